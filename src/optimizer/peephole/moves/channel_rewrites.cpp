// Rewrites of the packing moves, which build each lane from selected bytes or halves of their value sources: a value
// source that an extract produced reads the extract's own source at the extracted position, and a pack that puts every
// byte or half back where it was is the register it reads.
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The position an extract takes, or none for another opcode; bytes for the four-byte pack, halves for the two-half one.
std::optional<uint32_t> GetExtractedPosition(IR_OPCODE pack, IR_OPCODE producer)
{
    if (pack == PACK_U8 && producer >= EXTRACT_BYTE0 && producer <= EXTRACT_BYTE3)
        return static_cast<uint32_t>(producer) - static_cast<uint32_t>(EXTRACT_BYTE0);
    if (pack == PACK_U16 && producer >= EXTRACT_WORD0 && producer <= EXTRACT_WORD1)
        return static_cast<uint32_t>(producer) - static_cast<uint32_t>(EXTRACT_WORD0);
    return {};
}

/// A whole register, read as it stands in every lane.
bool IsPlainRegister(const SIROperand& operand)
{
    return operand.IsPresent() && !operand.IsImmediate() && !operand.HasModifier() && !operand.HasSelector() &&
           !operand.IsScalar() && !operand.HasNarrowView() && operand.Element() == 0;
}

} // namespace

ErrorCode CPeepholePass::SimplifyChannelCombine(CBasicBlock&, CIRPosition cursor)
{
    CIRInstruction& pack = *cursor;
    const uint32_t count = pack.Opcode() == PACK_U8 ? 4 : 2;
    if (pack.GetSourceCount() < 2 * count || pack.GetDestinationCount() == 0)
        return ErrorCode::Ok();
    for (uint32_t k = 0; k < count; ++k)
    {
        SIROperand& value = pack.Source(k);
        SIROperand& selector = pack.Source(count + k);
        if (!IsPlainRegister(value) || !selector.IsImmediate() || selector.Immediate() != 0)
            continue;
        const CIRInstruction* extract = GetDefinition(value);
        const std::optional<uint32_t> position = extract ? GetExtractedPosition(pack.Opcode(), extract->Opcode()) : std::nullopt;
        // The extract's source is read as a whole register, so the pack can pick from it as from its own.
        if (!position || IsFixedForm(*extract) || extract->Width() != pack.Width() || !IsPlainRegister(extract->Source(0)))
            continue;
        static_cast<void>(pack.RemoveSourceUse(k, Chains()));
        value = extract->Source(0);
        TARN_TRY(Chains().AddUse(value.Register(), pack));
        selector = SIROperand::MakeImmediate(*position);
        CountChange();
    }

    // A pack that puts every part back where it was is a copy of its source.
    const SIROperand& first = pack.Source(0);
    if (!IsPlainRegister(first) || IsFixedForm(pack) || pack.Destination(0).HasSelector() || pack.Destination(0).Element() != 0)
        return ErrorCode::Ok();
    for (uint32_t k = 0; k < count; ++k)
    {
        const SIROperand& selector = pack.Source(count + k);
        if (!(pack.Source(k) == first) || !selector.IsImmediate() || selector.Immediate() != k)
            return ErrorCode::Ok();
    }
    TARN_TRY(ReplaceAllUses(pack.Destination(0).Register(), first.Register()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::ForwardHalfCombineToUsers(CIRInstruction& combine)
{
    if (combine.Opcode() != IR_OPCODE::PACK_U16 || combine.GetSourceCount() < 4 || combine.GetDestinationCount() != 1 ||
        combine.Destination(0).IsPacked() || IsFixedForm(combine))
        return ErrorCode::Ok();
    // Both halves are packed 16-bit values, which the combine reads as they stand.
    for (uint32_t half = 0; half < 2; ++half)
    {
        const SIROperand& value = combine.Source(half);
        if (!value.IsPresent() || value.IsImmediate() || !value.IsPacked() || value.Selector() != OPERAND_SELECTOR::BITS16 ||
            value.IsScalar() || value.IsReplicated() || value.HasModifier() || value.HasNarrowView() || value.Element() != 0)
            return ErrorCode::Ok();
    }
    const uint32_t result = combine.Destination(0).Register();
    if (!Chains().HasMoreUsesThan(result, 0))
        return ErrorCode::Ok();
    // Every reader widens one half, or one byte of a half, of the combine; it may read that half itself.
    for (const CIRInstruction& user : Chains().BeginUses(result))
    {
        const bool readsWord = IsAnyOf(user.Opcode(), IR_OPCODE::U16_TO_I32, IR_OPCODE::U16_TO_U32);
        const bool readsByte = IsAnyOf(user.Opcode(), IR_OPCODE::U8_TO_I32, IR_OPCODE::U8_TO_U32);
        if ((!readsWord && !readsByte) || user.GetSourceCount() != 1 || IsFixedForm(user))
            return ErrorCode::Ok();
        const SIROperand& read = user.Source(0);
        const uint32_t elements = readsWord ? 2 : 4;
        if (!read.IsRegister(result) || read.HasModifier() || read.IsScalar() || read.IsReplicated() || read.HasSelector() ||
            read.IsPacked() || read.Element() >= elements || (read.IsWordView() && !readsWord) ||
            (read.IsByteView() && !readsByte) || (!read.HasNarrowView() && read.Element() != 0))
            return ErrorCode::Ok();
    }
    for (uint32_t index = Chains().CountUses(result); index-- > 0;)
    {
        CIRInstruction* user = Chains().GetUse(result, index);
        TARN_REQUIRE(user);
        const bool readsWord = IsAnyOf(user->Opcode(), IR_OPCODE::U16_TO_I32, IR_OPCODE::U16_TO_U32);
        const SIROperand read = user->Source(0);
        const uint32_t picked = read.HasNarrowView() ? read.Element() : 0;
        TARN_TRY(user->RemoveFromDefUse(Chains()));
        SIROperand forwarded = combine.Source(readsWord ? picked : picked / 2);
        forwarded.SetElement(readsWord ? 0 : picked & 1);
        forwarded.SetSelector(readsWord ? OPERAND_SELECTOR::BITS16 : OPERAND_SELECTOR::BITS8);
        forwarded.SetPacked();
        user->Source(0) = forwarded;
        user->SetOpcode(IR_OPCODE::U32_TO_I32);
        TARN_TRY(user->RecordDefsAndUses(Chains()));
    }
    RetireInstruction(combine);
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
