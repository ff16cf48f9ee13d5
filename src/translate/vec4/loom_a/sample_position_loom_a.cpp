// The position of one sample of a multisampled resource: a resource-information message gives the resource's sample
// count (and, on LoomA and LoomB, its pattern code), and a conditional block for each standard pattern writes the position
// of the sample that source 1 names. A count without a pattern, or a sample beyond the count, leaves the position
// (0, 0, 0, 0).
#include "ir/builder.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/sample_positions.h"
#include "translate/vec4/loom_c/vec4_translator_loom_c.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{
namespace
{

/// The pattern codes of the resource-information message: two samples, and the patterns of four and eight.
constexpr uint32_t g_cTwoSampleCode = 3;
constexpr uint32_t g_cWiderPatternCode = 1;

} // namespace

// Emits one compare whose only result here is flag 0. The predicated moves of EmitSamplePositions
// read that flag, and the next call overwrites it, so the instructions that depend on a compare
// must be emitted before another one is.
ErrorCode CVec4TranslatorLoomA::EmitFlagEquality(IR_OPCODE opcode, const SIRRegister& value, uint32_t immediate,
                                                 CIRInstructionList& block)
{
    CRefPtr<CIRVec4SelectInstruction> compare;
    TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    TARN_TRY(CIRSource(value).Fill(*compare, 0));
    TARN_TRY(CIRSource(IRImmediate(immediate)).Fill(*compare, 1));
    compare->SetFlagDestinationRegister(GetVec4RegisterMap().GetFlagRegister(0));
    compare->SetCondition(IL_COMPARISON::EQUAL);
    return block.AppendInstruction(std::move(compare));
}

// Emits, for each position in the table of `samples`, one compare of the sample index and at most
// two moves under its flag. No move fires for an index that matches no position, so the result
// keeps the zeros that EmitSampleCountMessage wrote; that method must therefore have run first.
ErrorCode CVec4TranslatorLoomA::EmitSamplePositions(const CShaderInstruction& il, uint32_t samples, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const SShaderSourceRegisterToken& index = il.GetSourceRegister(1);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(0);
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    // Source 1 as EmitSampleCountMessage loaded it. It was loaded whole and unmodified, so its
    // swizzle, negate and absolute are applied here, on the operand of the compare.
    const SIRRegister sample = IRRegister(map.GetBankRegister(0, 1))
                                   .Channels(static_cast<uint8_t>(index.swizzle))
                                   .Negated(index.negate != 0)
                                   .Absolute(index.absolute != 0);
    // The predicate limits every move to the channels whose compare just matched. Saturation also
    // belongs on these moves, since they produce the final value: a negative coordinate becomes 0
    // when the destination saturates.
    const CIRBuilder move = CIRBuilder(block, GetPlatform())
                                .Width(GetExecutionWidth())
                                .Rows(1)
                                .Saturate(destination.saturate != 0)
                                .Predicate(IRFlag(map.GetFlagRegister(0)));
    const std::span<const SSamplePosition> positions = GetSamplePositions(samples);
    for (uint32_t position = 0; position < positions.size(); ++position)
    {
        // The channels of the result that read x, and those that read y, through the resource's swizzle.
        TARN_TRY(EmitFlagEquality(IR_OPCODE::VEC4_CMP_I32, sample, position, block));
        // Coordinate 0 stands for x and 1 for y. A channel whose resource swizzle picks z or w
        // matches neither pass and keeps its zero.
        for (uint32_t coordinate = 0; coordinate < 2; ++coordinate)
        {
            uint8_t channels = 0;
            for (const SHADER_CHANNEL channel : g_cChannels)
            {
                // With a write mask of xyz and a resource swizzle of xyxx, the first pass gathers
                // x and z, and the second gathers y. One move then serves all the channels that
                // share a coordinate.
                if (destination.Writes(channel) && static_cast<uint32_t>(resource.Select(channel)) == coordinate)
                    channels |= static_cast<uint8_t>(ChannelMask(channel));
            }
            // No written channel reads this coordinate, so there is nothing to move.
            if (channels == 0)
                continue;
            const float value = coordinate == 0 ? positions[position].x : positions[position].y;
            // The immediate carries the bits of the float. A plain conversion to an integer would
            // turn 0.25 into 0, where the bit cast passes 0x3E800000.
            TARN_TRY(move.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetGridRegister(0, 0)).Channels(channels),
                                  {IRImmediate(std::bit_cast<uint32_t>(value))}));
        }
    }
    return ErrorCode::Ok();
}

// Does the work that both versions of TranslateSamplePosition start with: loads the operands,
// zeroes the result in grid register (0, 0) and leaves the answer of the message in grid register
// (1, 0). The callers find both by those positions, so the numbers must agree with theirs.
ErrorCode CVec4TranslatorLoomA::EmitSampleCountMessage(const CShaderInstruction& il, CIRInstructionList& block)
{
    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, 0, reference));
    TARN_TRY(RefusePayloadDescriptor(reference, "a resource whose descriptor lies in the payload"));
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    // The callers write the temporary back with a full mask. With a partial write mask, the
    // channels outside it must first hold the destination's old value, or the write-back would
    // replace them.
    if (destination.writeMask != SHADER_MASK::XYZW)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    SHADER_MASK mask = SHADER_MASK::XYZW;
    TARN_TRY(TranslateSourceOperand(0, il, 1, &mask, block));
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(0);
    const bool isIndexed = resource.hasIndirectRegister != 0;
    // A resource chosen by an indirect register needs its index loaded as well; the message reads
    // it below from bank register (0, 0).
    if (isIndexed)
        TARN_TRY(TranslateSourceOperand(0, il, 0, &mask, block));

    // The position of a count without a pattern, or of a sample beyond the count.
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(1);
    // Clears just the channels in the write mask, so those loaded above survive. It has to follow
    // that load, which would otherwise overwrite the zeros.
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV_PACKED_IMM_F32,
                        IRRegister(map.GetGridRegister(0, 0)).Channels(static_cast<uint8_t>(destination.writeMask)),
                        {IRImmediate(0u)}));
    const uint32_t info = map.GetGridRegister(1, 0);
    const auto row = [&](uint32_t index) { return IRRegister(map.GetGridRegister(1, index)); };
    // Row 0 of the answer is `info` itself, so the two rows are joined in place under the number
    // that the message writes.
    if (rows >= 2 && destination.writeMask != SHADER_MASK::XYZW)
        TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, IRRegister(info), {row(0), row(1)}, 1));

    CRefPtr<CIRVec4SamplerInstructionCommon> message;
    TARN_TRY(CreateVec4SamplerInstruction(message, block.Pool(), IR_OPCODE::VEC4_SAMPLE_COUNT, GetPlatform(), 0, false,
                                          GetExecutionWidth(), rows, isIndexed, false));
    TARN_TRY(CIRDestination(IRRegister(info)).Fill(*message, 0));
    // The payload that the message builds takes registers of its own, apart from the zeroed result.
    message->SetDestinationRegister(1, map.NewRegisters(message->Destination(1).RegisterCount()));
    if (isIndexed)
    {
        // The index is replicated because the message takes a single resource index for all of its
        // lanes.
        SIROperand indexOperand = SIROperand::MakeSource(map.GetBankRegister(0, 0));
        indexOperand.SetReplicated();
        TARN_TRY(CIRSource(indexOperand).Fill(*message, message->GetResourceSourceIndex()));
    }
    TARN_TRY(CIRSource(IRRegister(map.GetCachedRegister1())).Fill(*message, message->GetHeaderSourceIndex()));
    message->SetResource(resource.number, reference.number);
    CopyOpcodeFlags(il, *message);
    TARN_TRY(block.AppendInstruction(std::move(message)));
    // The message writes its rows as one group under `info`. After the split that number means row
    // 0 alone, which is how the compares of the callers read it.
    if (rows >= 2)
        TARN_TRY(ir.Split(IR_OPCODE::SPLIT_HALVES, {row(0), row(1)}, IRRegister(info), 1));
    return ErrorCode::Ok();
}

// The choice is made when the shader runs: code for all three patterns is emitted, each inside its
// own conditional block. With code 1 in w and a count of 8 in x, the first block is entered, the
// test for 4 fails, the test for 8 passes, and the two-sample test fails because w is not 3.
ErrorCode CVec4TranslatorLoomA::TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY(EmitSampleCountMessage(il, block));
    const uint32_t info = GetVec4RegisterMap().GetGridRegister(1, 0);

    // The patterns of four and eight samples share one code in w; two samples have a code of their own.
    const uint32_t shift = GetWorkarounds().Has(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE) ? 1 : 0;
    // A swizzle holds two bits for each channel: 0xFF repeats w in all four, and 0x00 repeats x.
    const SShaderSwizzle inW{0xFF};
    const SShaderSwizzle inX{0x00};
    TARN_TRY(EmitFlagEquality(IR_OPCODE::VEC4_CMP_U32, IRRegister(info).Channels(inW.value), g_cWiderPatternCode + shift, block));
    TARN_TRY(BeginConditionalBlock(inW, false, block));
    // The count is tested only under a matching code. A resource of four samples with another code
    // in w therefore keeps the zero position.
    for (const uint32_t samples : {4u, 8u})
    {
        TARN_TRY(EmitFlagEquality(IR_OPCODE::VEC4_CMP_U32, IRRegister(info).Channels(inX.value), samples, block));
        TARN_TRY(BeginConditionalBlock(inX, false, block));
        TARN_TRY(EmitSamplePositions(il, samples, block));
        TARN_TRY(EndConditionalBlock(block));
    }
    TARN_TRY(EndConditionalBlock(block));
    // This test stands after the first block has been closed. Nested inside it, w would already be
    // known to hold the other code, and the test could not pass.
    TARN_TRY(EmitFlagEquality(IR_OPCODE::VEC4_CMP_U32, IRRegister(info).Channels(inW.value), g_cTwoSampleCode + shift, block));
    TARN_TRY(BeginConditionalBlock(inW, false, block));
    TARN_TRY(EmitSamplePositions(il, 2, block));
    TARN_TRY(EndConditionalBlock(block));
    // A full mask is right even for a partial write, because the remaining channels were loaded at
    // the start.
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

// No pattern code is tested, so one level of blocks is enough, and 16 samples joins the list. A
// count of 1 equals none of the four and leaves the zeros in place.
ErrorCode CVec4TranslatorLoomC::TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block)
{
    // The message gives the sample count alone, which picks the pattern.
    TARN_TRY(EmitSampleCountMessage(il, block));
    const SIRRegister count = IRRegister(GetVec4RegisterMap().GetGridRegister(1, 0)).Channels(0x00);
    for (const uint32_t samples : {2u, 4u, 8u, 16u})
    {
        TARN_TRY(EmitFlagEquality(IR_OPCODE::VEC4_CMP_U32, count, samples, block));
        TARN_TRY(BeginConditionalBlock(SShaderSwizzle{0x00}, false, block));
        TARN_TRY(EmitSamplePositions(il, samples, block));
        TARN_TRY(EndConditionalBlock(block));
    }
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

} // namespace TARN
