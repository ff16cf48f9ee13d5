/*
 * Completes a sampler message that the caller has already created. The sampler is settled first,
 * since it decides whether the message reads a header built here or the cached one; offsets,
 * modifiers and resource follow. Everything that changes the message has to happen before it is
 * appended, because the block takes it over there. The row split and the write-back come
 * afterwards and read its result.
 */
#include "translate/vec4/loom_a/sampler_frame_loom_a.h"

#include "compiler/target/binding_descriptor.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode FinishSamplerMessage(CVec4TranslatorLoomA& translator, const CShaderInstruction& il, const SSamplerShape& shape,
                               const SSamplerMessageOperands& operands, CRefPtr<CIRVec4SamplerInstructionCommon> message,
                               CIRInstructionList& block)
{
    CVec4RegisterMap& map = translator.GetVec4RegisterMap();
    const SShaderSourceRegisterToken& sampler = il.GetSourceRegister(operands.sampler);
    const bool isSamplerRelative = sampler.hasIndirectRegister != 0;
    const uint32_t samplerIndex = map.GetBankRegister(0, operands.sampler);

    std::optional<SSamplerHeader> header;
    if (translator.IsHighSamplerIndex(il, operands.sampler))
    {
        SSamplerHeader built;
        TARN_TRY(translator.BuildSamplerHeader(block, operands.headerSlot, samplerIndex, operands.samplerReference,
                                               isSamplerRelative, built));
        header = built;
        // A relative sampler has no fixed IL number to give, so the built index stands in both
        // places.
        message->SetSampler(isSamplerRelative ? built.samplerIndex : sampler.number, built.samplerIndex);
    }
    else
    {
        // The state index counts entries, not samplers: with two entries for each sampler, sampler
        // 3 starts at entry 6.
        message->SetSampler(sampler.number, operands.samplerEntries * operands.samplerReference.number);
    }
    if (message->HasDynamicSamplerIndex())
        TARN_TRY(CIRSource(MessageIndex(samplerIndex)).Fill(*message, message->GetSamplerSourceIndex()));
    TARN_TRY(CIRSource(IRRegister(header ? header->headerRegister : map.GetCachedRegister1()))
                 .Fill(*message, message->GetHeaderSourceIndex()));

    const SShaderSourceRegisterToken& address = il.GetSourceRegister(0);
    // Offsets beyond those of the resource type are passed as 0, whatever the instruction carries;
    // a 1D array passes U alone.
    message->SetTexelOffsets({shape.offsets >= 1 ? il.GetSourceAddressOffsetU() : 0,
                              shape.offsets >= 2 ? il.GetSourceAddressOffsetV() : 0,
                              shape.offsets >= 3 ? il.GetSourceAddressOffsetW() : 0});
    message->SetCoordinateModifiers({address.negate != 0, address.absolute != 0});
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(operands.resource);
    message->SetResource(resource.number, operands.resourceReference.number);
    translator.CopyOpcodeFlags(il, *message);
    TARN_TRY(block.AppendInstruction(std::move(message)));

    if (map.GetRowCount() > 1)
    {
        const CIRBuilder one = CIRBuilder(block, translator.GetPlatform(), &translator.GetWorkarounds())
                                   .Width(translator.GetExecutionWidth())
                                   .Rows(1);
        // `results[0]` names the whole result before the split and just its first row after it.
        TARN_TRY(one.Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(operands.results[0]), IRRegister(operands.results[1])},
                           IRRegister(operands.results[0]), 1));
        // The built header is dead after the message.
        if (header)
            TARN_TRY(one.Undefined(IR_OPCODE::UNDEF, IRRegister(header->headerRegister)));
    }
    return WriteBackSampledResult(translator, il, operands.results[0], resource.Swizzle(), true, block);
}

} // namespace TARN
