// Direct3D 10 and later shaders as text, close to their usual assembly form.
//
//     ps_5_0; dcl_input_ps.mode(2) v1.xy; dcl_output o0; dcl_temps 1
//     mad.sat o0.xy, -|v1.yx|, cb2[r0.x + 4], l(1.0, 2.0, 0, 0)
//
// Opcodes     the names of D3D10_OPCODE in lower case; "icb" takes the words of an immediate constant buffer
// Controls    .sat .nz .precise; .mode(n) for the field that starts the controls; the extensions .offset(u, v, w) and .dim(n)
// Registers   r v o x s t u g cb icb label null fb fp this vicp vocp vpc m; others by D3D10_OPERAND_TYPE in lower case.
//             A number after the name is the first index. Without an index or channels, a register has one component.
// Channels    a mask in destinations and declarations; otherwise a swizzle that repeats its last letter
// Suffixes    :f16 :i16 :u16 :nonuniform
// Words       a bare number among the operands is stored as it is
//
// Text that does not parse fails the running test.
#pragma once

#include "tests/support/frontends/d3d10_container.h"

#include <string_view>

namespace TARN::Test
{

/// The signatures are left empty; the declared ones are those that a runtime would derive from the declarations.
SD3D10Shader AssembleD3D10(std::string_view text);

} // namespace TARN::Test
