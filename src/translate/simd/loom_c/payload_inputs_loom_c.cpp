// The inputs of a vertex-pipeline stage that reads them from the payload (fetch mode 0): input elements (file 2) and, in
// the domain stage, patch constants (file 13). Elements are counted over the inputs of each vertex, the second index
// naming the vertex. A stage that runs as instances packs two elements to a register, the second in its upper four
// channels; one that also runs two patches a thread broadcasts each patch's element to its own lanes.
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorLoomC::LoadPayloadInputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                        IL_REGISTER_TYPE file, uint32_t channel, CIRInstructionList& block)
{
    if (file != IL_REGISTER_TYPE::INPUT && file != IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT)
        return TARN_FAIL("a register file that the payload does not hold");
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    if (token.hasIndirectRegister || token.hasAccessRegister)
        return TARN_FAIL("an input of the payload indexed at run time is not read on this generation");
    const bool isInput = file == IL_REGISTER_TYPE::INPUT;
    const uint32_t count = isInput ? GetInputCount() : GetPatchConstantCount();
    const uint32_t stride = count + (count & 1);
    const uint32_t first = token.number + (token.hasIndirectOffset ? il.GetSourceIndirectOffset(source) : 0);
    const uint32_t vertex = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0;
    const auto component = static_cast<uint32_t>(token.Select(g_cChannels[channel & 3]));
    const bool isInstanced = IsInstancedStage();
    const bool isDualPatch = IsDualPatchDispatch();
    const bool isDomain = GetStage() == SHADER_TYPE::DOMAIN_SHADER;
    const uint32_t inputsPerVertex = GetMaxInputNumber() + 1;

    // The element's index among the elements of the payload.
    uint32_t element = vertex * inputsPerVertex + first;
    if (!(isDomain && isDualPatch))
    {
        const uint32_t vertexStride = isInput && (isInstanced || GetStage() == SHADER_TYPE::HULL) ? stride : inputsPerVertex;
        element = vertex * vertexStride + first;
        // Packed elements leave out the inputs that the shader does not use.
        if (isInstanced && isInput && first >= 2)
        {
            uint32_t used = 0;
            for (uint32_t input = 0; input < first; ++input)
                used += IsInputDeclared(input) ? 1 : 0;
            element = vertex * vertexStride + used;
        }
    }

    CSimdRegisterMap& map = GetSimdRegisterMap();
    if (isInstanced && isDualPatch)
        return BroadcastInputElement(source, file, channel, block, component, element);
    if (isInstanced)
    {
        const uint32_t packed =
            isInput ? map.GetFile2ElementRegisterClamped(element / 2, 0, 0, 0) : map.GetFile13ElementRegister(element / 2);
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            CIRDataMovementRef made;
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Move(IR_OPCODE::BROADCAST, {IRRegister(map.GetSourceChannelRegister(source, channel, instance))},
                               {IRElement(packed, component + (element & 1 ? 4 : 0))}, &made));
            Finish(made.Get(), {.flags = flags});
        }
        return ErrorCode::Ok();
    }
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        CIRDataMovementRef made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Copy(IRRegister(map.GetSourceChannelRegister(source, channel, instance)),
                           IRRegister(map.GetFile2ElementRegisterClamped(element, component, instance, 0)), &made));
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

} // namespace TARN
