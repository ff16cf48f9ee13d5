// LoomC's sample count: the query's sample count into the channels that select x, as a float (SAMPLE_COUNT_F32) or as it
// stands (SAMPLE_COUNT_U32, moved as an integer: a float move of so small a number could flush it to zero); every other
// written channel is 0.
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslatorLoomC::TranslateSampleCount(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    TARN_REQUIRE(opcode == IL_OPCODE::SAMPLE_COUNT_F32 || opcode == IL_OPCODE::SAMPLE_COUNT_U32);
    SRegisterReference reference;
    TARN_TRY(ResolveQueriedResource(il, reference));

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SShaderSourceRegisterToken& resource = GetSourceToken(il, 0);
    const auto mask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    uint8_t flags = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) != 0)
            TARN_TRY(LoadDestinationChannel(flags, il, 0, channel, block));
    }
    if (resource.type != IL_REGISTER_TYPE::RASTERIZER && resource.hasIndirectRegister)
        TARN_TRY(LoadSourceChannel(flags, il, 0, 0, block));
    TARN_TRY(EmitSampleCountQuery(il, reference, block));

    const bool isFloat = opcode == IL_OPCODE::SAMPLE_COUNT_F32;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        const SIRRegister count = IRRegister(map.GetSourceChannelRegister(0, 0, instance));
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            if ((mask >> channel & 1) == 0)
                continue;
            const SIRRegister result = IRRegister(map.GetDestinationChannelRegister(0, channel, instance));
            if (resource.Select(g_cChannels[channel]) != SHADER_CHANNEL::X)
                TARN_TRY(ir.Mov(result.Typed(IR_TYPE::I32), IRImmediate(0u)));
            else if (isFloat)
                TARN_TRY(ir.Alu(IR_OPCODE::U32_TO_F32, result.Typed(IR_TYPE::F32), count));
            else
                TARN_TRY(ir.Mov(result.Typed(IR_TYPE::U32), count));
        }
    }

    return WriteMaskedDestination(flags, il, block);
}

} // namespace TARN
