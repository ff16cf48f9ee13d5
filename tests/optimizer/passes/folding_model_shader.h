// The shader that the model tests of the folding passes wrap their programs in.
#pragma once

#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/il/text/il_text.h"

#include <cstdint>
#include <string>

namespace TARN::Test
{

/// The program in a vertex or a pixel shader of one input, three outputs and the given number of temporaries; o0 takes the
/// input, o1 and o2 take r0 and r1.
inline ErrorCode BuildThreeOutputShader(CShader& shader, SHADER_TYPE stage, const char* program, uint32_t temporaries)
{
    if (stage == SHADER_TYPE::PIXEL)
    {
        static_cast<CPixelShader&>(shader).DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                                        SHADER_INTERPOLATION_MODE::LINEAR);
        for (uint32_t target = 0; target < 3; ++target)
            shader.DeclareOutput(target, SHADER_USAGE::PRIMARY_COLOR, target, SHADER_MASK::XYZW);
    }
    else
    {
        shader.DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        shader.DeclareOutput(2, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    }
    shader.DeclareTemporaryRegisters(temporaries);
    return AssembleInto(shader, std::string(program) + "; MOV o0, v0; MOV o1, r0; MOV o2, r1; END");
}

} // namespace TARN::Test
