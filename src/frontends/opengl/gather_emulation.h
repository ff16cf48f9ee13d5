// The sampler of LoomA cannot gather from integer textures. These sequences work out the four addresses of the footprint and
// load the texels one by one. They overwrite predicate register 0.
#pragma once

#include "il/instruction_builder.h"

#include <tarn/opengl_records.h>

namespace TARN
{

struct SIntegerGather
{
    const CShaderInstruction& instruction;
    bool isArray;
    SHADER_CHANNEL channel; ///< the one that is collected from each texel

    // Temporaries.
    CILOperand size;    ///< holds the width, height and layer count of the resource
    CILOperand texel;   ///< for the position of the current texel, which may lie outside the resource
    CILOperand address; ///< for where it is loaded from
    CILOperand scratch;
};

struct SGatherAddressing
{
    TEXTURE_ADDRESS_MODE modeX = TEXTURE_ADDRESS_MODE::REPEAT;
    TEXTURE_ADDRESS_MODE modeY = TEXTURE_ADDRESS_MODE::REPEAT;
    uint32_t border = 0; ///< of the collected channel
};

void EmitGather2D(CILEmitter& emit, const SIntegerGather& gather, const SGatherAddressing& addressing);
/// A texel beyond an edge of its face comes from the neighbouring face.
void EmitGatherCube(CILEmitter& emit, const SIntegerGather& gather);

} // namespace TARN
