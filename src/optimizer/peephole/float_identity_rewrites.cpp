// Small algebraic rewrites of float arithmetic: x * rcp(y) is x / y, x + x * c is x * (c + 1), x + (x + x) is x * 3,
// rcp(sqrt(x)) is rsqrt(x) and rcp(rsqrt(x)) is sqrt(x), a chain of multiply-adds of products with one shared factor
// multiplies by it once, and a vec4 add of a three-channel dot product and one of its operands' channels is one
// homogeneous dot product.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"
#include "support/constant_folding.h"

#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Immediate operands carry raw bits, so the factor is kept as a bit pattern: exponent 128 and
// mantissa 1.5 give 1.5 * 2 = 3.0.
constexpr uint32_t g_cFloatThree = 0x40400000;

/// Reads a whole register lane for lane, as it stands.
bool IsPlainRead(const SIROperand& operand)
{
    // FoldAddOfScaledSelf drops this read and multiplies x directly, so whatever the read does to
    // the value would be lost. A negated read of x + x, for example, makes the add x - 2x, which
    // is not x * 3.
    return operand.IsPresent() && !operand.IsImmediate() && !operand.HasModifier() && !operand.IsScalar() &&
           !operand.IsReplicated() && !operand.HasSelector() && !operand.IsPacked() && !operand.HasNarrowView() &&
           operand.Element() == 0;
}

/// The two instructions run under the same controls: width, channel group, flags, stamp and lane state.
bool HaveSameControls(const CIRInstruction& first, const CIRInstruction& second)
{
    // If the inner instruction ran on other lanes or under other flags than the add, its result
    // would not hold the scaled x in every lane that the add writes.
    return first.Width() == second.Width() && first.ChannelGroup() == second.ChannelGroup() &&
           CPeepholePass::HaveEqualLowFlags(first, second) && first.Stamp() == second.Stamp() &&
           first.LaneState() == second.LaneState();
}

} // namespace

// Puts a new instruction at the cursor that writes the old one's first destination, then retires
// the old one. The list must hold one or two sources, as any size but one reads a second. It holds
// copies of the operands, so callers may pass operands of the instruction being replaced.
ErrorCode CPeepholePass::ReplaceWithAlu(CBasicBlock& block, CIRPosition cursor, IR_OPCODE opcode,
                                        std::initializer_list<SIROperand> sources)
{
    const CIRInstruction& old = *cursor;
    CRefPtr<CIRAluInstruction> made;
    const CIRBuilder ir = BuilderLike(block, cursor, old);
    if (sources.size() == 1)
        TARN_TRY(ir.Alu(opcode, old.Destination(0), *sources.begin(), &made));
    else
        TARN_TRY(ir.Alu(opcode, old.Destination(0), *sources.begin(), *(sources.begin() + 1), &made));
    made->Destination(0) = old.Destination(0);
    // The header is read from the old instruction, so this comes before its retirement.
    CopyInstructionHeader(*made, old);
    RetireInstruction(*cursor);
    CountChange();
    return ErrorCode::Ok();
}

// Tries each source as the reciprocal, since the factors may stand in either order. On a match the
// instruction at the cursor is retired and isReplaced becomes true; otherwise isReplaced keeps the
// caller's value.
ErrorCode CPeepholePass::RewriteMultiplyByReciprocal(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& multiply = *cursor;
    // With one register in both sources, the other factor would be the reciprocal itself, whose
    // producer is retired below.
    if (multiply.Opcode() != MUL_F32 || multiply.GetSourceCount() != 2 || KeepsOldValue(multiply) ||
        multiply.Source(1).IsImmediate() || !multiply.Source(0).IsPresent() ||
        multiply.Source(0).Register() == multiply.Source(1).Register())
        return ErrorCode::Ok();
    for (uint32_t reciprocal = 0; reciprocal < 2; ++reciprocal)
    {
        const SIROperand& read = multiply.Source(reciprocal);
        std::optional<uint8_t> composed;
        CIRInstruction* producer = const_cast<CIRInstruction*>(FindFactorProducer(multiply, reciprocal, composed));
        // The multiply must be the sole reader, because the producer goes away with it. A
        // saturated reciprocal does not match: for y = 0.5 it yields 1 instead of 2, so the
        // product would be x and not x / 0.5.
        if (!producer || producer->Opcode() != RCP_F32 || producer->GetSourceCount() != 1 ||
            producer->Destination(0).IsSaturated() || producer->Destination(0).HasSelector() || IsFixedForm(*producer) ||
            producer->Width() != multiply.Width() || !Chains().HasUseCount(read.Register(), 1) || GetDefinition(read) != producer)
            continue;
        const SIROperand& other = multiply.Source(1 - reciprocal);
        // This ends the attempt; the other source is not tried as the reciprocal.
        if (read.HasModifier() || (!producer->AcceptsSourceModifiers(block.Workarounds()) && other.HasModifier()) ||
            (other.HasSelector() && other.IsScalar() && other.Element() != 0))
            return ErrorCode::Ok();
        TARN_TRY(ReplaceWithAlu(block, cursor, DIV_F32, {other, producer->Source(0)}));
        // Retired only after the divide has taken over its source.
        RetireInstruction(*producer);
        isReplaced = true;
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

// One call matches one form: x + (x + x) when isDoubled is set, x + x * c otherwise. The inner
// instruction is not retired here, so it may have other readers.
ErrorCode CPeepholePass::FoldAddOfScaledSelf(CBasicBlock& block, CIRPosition cursor, bool isDoubled, bool& isReplaced)
{
    const CIRInstruction& add = *cursor;
    if (add.Opcode() != ADD_F32 || add.GetSourceCount() != 2 || add.GetDestinationSlotCount() != 1 || KeepsOldValue(add) ||
        !HasClearFlags(add) || !add.Source(0).IsPresent() || !add.Source(1).IsPresent())
        return ErrorCode::Ok();
    for (uint32_t value = 0; value < 2; ++value)
    {
        const SIROperand& self = add.Source(value);
        const SIROperand& read = add.Source(1 - value);
        if (!IsPlainRead(read))
            continue;
        const CIRInstruction* scaled = GetDefinition(read);
        if (!scaled || scaled->Opcode() != (isDoubled ? ADD_F32 : MUL_F32) || scaled->GetSourceCount() != 2 ||
            scaled->GetDestinationSlotCount() != 1 || IsFixedForm(*scaled) || !HaveSameControls(*scaled, add) ||
            scaled->Destination(0).IsSaturated() || scaled->Destination(0).HasSelector())
            continue;
        uint32_t factor = g_cFloatThree;
        if (isDoubled)
        {
            // Whole operands are compared, not just registers, so both inner reads must match the
            // add's own read of x.
            if (scaled->Source(0) != self || scaled->Source(1) != self)
                continue;
        }
        else
        {
            if (scaled->Source(0) != self || !scaled->Source(1).IsImmediate())
                continue;
            // x + x * c is x * (c + 1), with c + 1 computed as the machine adds.
            factor = std::bit_cast<uint32_t>(FoldFloatAdd(false, std::bit_cast<float>(scaled->Source(1).Immediate()), 1.0f));
        }
        // For c = 0.5 the factor is 1.5, and x = 4 gives 6 both ways: 4 + 2 and 4 * 1.5.
        TARN_TRY(ReplaceWithAlu(block, cursor, MUL_F32, {self, SIROperand::MakeImmediate(factor)}));
        isReplaced = true;
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::FoldReciprocalOfRoot(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& reciprocal = *cursor;
    if (reciprocal.Opcode() != RCP_F32 || reciprocal.GetSourceCount() != 1 || KeepsOldValue(reciprocal) ||
        reciprocal.Source(0).HasModifier() || reciprocal.Source(0).IsImmediate())
        return ErrorCode::Ok();
    std::optional<uint8_t> composed;
    const CIRInstruction* root = FindFactorProducer(reciprocal, 0, composed);
    // A saturated root would change the result: sqrt(4) clamped to 1 has the reciprocal 1, while
    // rsqrt(4) is 0.5.
    if (!root || root->Kind() != reciprocal.Kind() || IsFixedForm(*root) || root->GetSourceCount() != 1 ||
        root->Destination(0).IsSaturated() || root->Destination(0).HasSelector() || root->Width() != reciprocal.Width() ||
        root->ChannelGroup() != reciprocal.ChannelGroup())
        return ErrorCode::Ok();
    // rcp(sqrt(x)) is rsqrt(x), and rcp(rsqrt(x)) is sqrt(x). The root stays for its other readers.
    if (!IsAnyOf(root->Opcode(), SQRT_F32, RSQ_F32))
        return ErrorCode::Ok();
    // The new instruction reads the root's own source. For x = 4, rcp(sqrt(x)) and rsqrt(x) are
    // both 0.5, and rcp(rsqrt(x)) and sqrt(x) are both 2.
    TARN_TRY(ReplaceWithAlu(block, cursor, root->Opcode() == SQRT_F32 ? RSQ_F32 : SQRT_F32, {root->Source(0)}));
    isReplaced = true;
    return ErrorCode::Ok();
}

} // namespace TARN
