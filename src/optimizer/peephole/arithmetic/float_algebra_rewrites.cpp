// Small algebraic rewrites of float arithmetic: x * rcp(y) is x / y, x + x * c is x * (c + 1), x + (x + x) is x * 3,
// rcp(sqrt(x)) is rsqrt(x) and rcp(rsqrt(x)) is sqrt(x), a chain of multiply-adds of products with one shared factor
// multiplies by it once, and a vec4 add of a three-channel dot product and one of its operands' channels is one
// homogeneous dot product.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"
#include "support/constant_folding.h"

#include <bit>
#include <initializer_list>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Immediates are passed as raw bits, so 3.0f is kept as its pattern: exponent field 128 gives 2,
// the mantissa gives 1.5, and 2 * 1.5 is 3.
constexpr uint32_t g_cFloatThree = 0x40400000;

/// The two instructions run under the same controls: width, channel group, flags, stamp and lane state.
bool HaveSameControls(const CIRInstruction& first, const CIRInstruction& second)
{
    return first.Width() == second.Width() && first.ChannelGroup() == second.ChannelGroup() &&
           CPeepholePass::HaveEqualLowFlags(first, second) && first.Stamp() == second.Stamp() &&
           first.LaneState() == second.LaneState();
}

} // namespace

// Builds the new instruction at the cursor with the old one's destination, then retires the old
// one. The list must hold one or two operands, since every size but one takes the two-source path
// and reads the second element. The list holds copies, so callers may pass operands of the
// instruction that is retired here.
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
    made->SetDestinationOperand(0, old.Destination(0));
    CopyInstructionHeader(*made, old);
    // Retired only now, because old refers to this instruction and its destination and header are
    // read up to the line above.
    RetireInstruction(*cursor);
    CountChange();
    return ErrorCode::Ok();
}

// Tries each factor as the reciprocal. With r = rcp(y), both r * x and x * r become div(x, y), and
// the reciprocal goes away together with the multiply.
ErrorCode CPeepholePass::RewriteMultiplyByReciprocal(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& multiply = *cursor;
    // A register multiplied by itself is left alone: with r * r the other factor is the reciprocal
    // too, and the division would read a register whose producer is retired.
    if (multiply.Opcode() != MUL_F32 || multiply.GetSourceCount() != 2 || KeepsOldValue(multiply) ||
        multiply.Source(1).IsImmediate() || !multiply.Source(0).IsPresent() ||
        multiply.Source(0).Register() == multiply.Source(1).Register())
        return ErrorCode::Ok();
    for (uint32_t reciprocal = 0; reciprocal < 2; ++reciprocal)
    {
        const SIROperand& read = multiply.Source(reciprocal);
        std::optional<uint8_t> composed;
        CIRInstruction* producer = const_cast<CIRInstruction*>(FindFactorProducer(multiply, reciprocal, composed));
        // The reciprocal is retired below, so this multiply must be its one reader and must read
        // it directly. A saturated reciprocal is clamped and no longer equals 1 / y.
        if (!producer || producer->Opcode() != RCP_F32 || producer->GetSourceCount() != 1 ||
            producer->Destination(0).IsSaturated() || producer->Destination(0).HasSelector() || IsFixedForm(*producer) ||
            producer->Width() != multiply.Width() || !Chains().HasUseCount(read.Register(), 1) || GetDefinition(read) != producer)
            continue;
        const SIROperand& other = multiply.Source(1 - reciprocal);
        // These cases end the whole attempt instead of moving on to the second factor. The
        // reciprocal instruction is what is asked whether a modifier on the dividend would be
        // accepted.
        if (read.HasModifier() || (!producer->AcceptsSourceModifiers(block.Workarounds()) && other.HasModifier()) ||
            (other.HasSelector() && other.IsScalar() && other.Element() != 0))
            return ErrorCode::Ok();
        // The dividend comes first and the divisor second, whichever order the multiply had. The
        // reciprocal's operand is taken before the reciprocal itself is retired.
        TARN_TRY(ReplaceWithAlu(block, cursor, DIV_F32, {other, producer->Source(0)}));
        RetireInstruction(*producer);
        isReplaced = true;
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

// Looks for an inner addition whose two sources both equal the other addend, so the factor is
// fixed at 3.
ErrorCode CPeepholePass::FoldAddOfDoubledSelf(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    return FoldAddOfMultipleOfSelf(block, cursor, true, isReplaced);
}

// Looks for an inner multiply by an immediate in its second source: x + x * 0.5 becomes x * 1.5.
ErrorCode CPeepholePass::FoldAddOfScaledSelf(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    return FoldAddOfMultipleOfSelf(block, cursor, false, isReplaced);
}

// Both orders of the addition are tried, x + m and m + x, where m is the multiple of x. Just the
// addition is replaced. The instruction that computes m stays for its other readers, so no use
// count is checked.
ErrorCode CPeepholePass::FoldAddOfMultipleOfSelf(CBasicBlock& block, CIRPosition cursor, bool isDoubled, bool& isReplaced)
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
        // A clamped multiple can't be folded: for x = 2 and c = 1, x + sat(x * c) is 3 while x *
        // (c + 1) is 4.
        if (!scaled || scaled->Opcode() != (isDoubled ? ADD_F32 : MUL_F32) || scaled->GetSourceCount() != 2 ||
            scaled->GetDestinationSlotCount() != 1 || IsFixedForm(*scaled) || !HaveSameControls(*scaled, add) ||
            scaled->Destination(0).IsSaturated() || scaled->Destination(0).HasSelector())
            continue;
        uint32_t factor = g_cFloatThree;
        if (isDoubled)
        {
            // The operands are compared whole and not by register number alone, because self
            // becomes the source of the new multiply.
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
        TARN_TRY(ReplaceWithAlu(block, cursor, MUL_F32, {self, SIROperand::MakeImmediate(factor)}));
        isReplaced = true;
        return ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

// Replaces the reciprocal by the opposite root, which reads the root's own operand directly. A
// modifier on the reciprocal's source is refused, since rcp(-sqrt(x)) is -rsqrt(x) and that sign
// has no place on x under the root.
ErrorCode CPeepholePass::FoldReciprocalOfRoot(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& reciprocal = *cursor;
    if (reciprocal.Opcode() != RCP_F32 || reciprocal.GetSourceCount() != 1 || KeepsOldValue(reciprocal) ||
        reciprocal.Source(0).HasModifier() || reciprocal.Source(0).IsImmediate())
        return ErrorCode::Ok();
    std::optional<uint8_t> composed;
    const CIRInstruction* root = FindFactorProducer(reciprocal, 0, composed);
    // The new instruction reads x in the reciprocal's lanes, so width and channel group must match
    // the root's. A saturated root gives another value: rcp(sat(sqrt(4))) is 1, while rsqrt(4) is
    // 0.5.
    if (!root || root->Kind() != reciprocal.Kind() || IsFixedForm(*root) || root->GetSourceCount() != 1 ||
        root->Destination(0).IsSaturated() || root->Destination(0).HasSelector() || root->Width() != reciprocal.Width() ||
        root->ChannelGroup() != reciprocal.ChannelGroup())
        return ErrorCode::Ok();
    // rcp(sqrt(x)) is rsqrt(x), and rcp(rsqrt(x)) is sqrt(x). The root stays for its other readers.
    if (!IsAnyOf(root->Opcode(), SQRT_F32, RSQ_F32))
        return ErrorCode::Ok();
    TARN_TRY(ReplaceWithAlu(block, cursor, root->Opcode() == SQRT_F32 ? RSQ_F32 : SQRT_F32, {root->Source(0)}));
    isReplaced = true;
    return ErrorCode::Ok();
}

// Turns the addition itself into the homogeneous product, so its destination stays as it is. The
// dot product is kept for other readers. The addition must write exactly one channel, and the dot
// product exactly the channel read for it.
ErrorCode CPeepholePass::RewriteVec4AddOfOpcode180(CIRInstruction& add)
{
    using enum IR_OPCODE;
    if (add.Opcode() != VEC4_ADD_F32 || add.GetSourceCount() != 2 || add.GetDestinationCount() != 1 || IsFixedForm(add))
        return ErrorCode::Ok();
    for (const SIROperand& source : add.Sources())
    {
        if (!source.IsPresent() || source.IsImmediate() || source.IsNegated())
            return ErrorCode::Ok();
    }
    // Index of the addition's source that reads the dot product. Source 1 is looked at only when
    // source 0 is not defined by one.
    uint32_t product = 0;
    CIRInstruction* dot = GetDefinition(add.Source(0));
    if (!dot || dot->Opcode() != VEC4_DOT3_F32)
    {
        product = 1;
        dot = GetDefinition(add.Source(1));
    }
    if (!dot || dot->Opcode() != VEC4_DOT3_F32 || dot->GetSourceCount() != 2 || IsFixedForm(*dot) ||
        dot->Destination(0).IsSaturated() || dot->Width() != add.Width() || dot->ChannelGroup() != add.ChannelGroup() ||
        add.Source(product).IsAbsolute())
        return ErrorCode::Ok();
    // dp3(a, b) + b.c is the homogeneous product of a and b whose fourth term is b.c.
    const SIROperand& other = add.Source(1 - product);
    // Index of the dot product's factor that the other addend also reads, or 2 for none. Swizzles
    // are not compared, because the fourth channel is set below. Modifiers must agree, since the
    // fourth term is read through the same operand as the first three.
    uint32_t matched = 2;
    for (uint32_t index = 0; index < 2 && matched == 2; ++index)
    {
        const SIROperand& factor = dot->Source(index);
        if (factor.IsRegister(other.Register()) && factor.Element() == other.Element() && factor.View() == other.View() &&
            factor.IsScalar() == other.IsScalar() && factor.IsReplicated() == other.IsReplicated() &&
            factor.IsAbsolute() == other.IsAbsolute() && factor.IsNegated() == other.IsNegated())
            matched = index;
    }
    // The add reads the matched factor as the product reads it.
    if (matched == 2)
        return ErrorCode::Ok();
    // One homogeneous product supplies one fourth term, while an addition that writes several
    // channels could need a different one for each.
    const uint8_t written = add.Destination(0).WriteMask();
    if (std::popcount(static_cast<uint32_t>(written)) != 1)
        return ErrorCode::Ok();
    // Turns the one-bit mask into an index: mask 0x4 is channel 2. The addend's swizzle at that
    // index then names the channel that becomes the fourth term.
    const uint32_t channel = static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(written)));
    const uint32_t picked = other.SwizzleOf(channel);
    // For a write to channel 1 whose product swizzle picks channel 0 there, read is 1 << 0, and
    // the dot product must write mask 0x1 and nothing else.
    const uint32_t read = 1u << add.Source(product).SwizzleOf(channel);
    if (dot->Destination(0).WriteMask() != read)
        return ErrorCode::Ok();
    const SIROperand kept = dot->Source(1 - matched);
    SIROperand fourth = dot->Source(matched);
    // A swizzle has two bits for each channel, so 0x3F keeps the first three and the top two bits
    // take the fourth. For swizzle 0xE4 and picked 1 this is 0x24 | 0x40, which is 0x64.
    const auto withFourth = [&](uint8_t swizzle) { return static_cast<uint8_t>((swizzle & 0x3F) | picked << 6); };
    SIROperand first = kept;
    first.SetSwizzle(withFourth(kept.Swizzle()));
    fourth.SetSwizzle(withFourth(fourth.Swizzle()));
    // The uses are dropped while the old sources are still in place and recorded again once the
    // new ones are set, so the chains match the operands.
    TARN_TRY(add.RemoveFromDefUse(Chains()));
    // The order matters: the homogeneous product takes its fourth term from the second operand
    // alone, so the matched factor must be source 1. The variable other refers into the addition
    // and is stale from here on.
    add.Source(0) = first;
    add.Source(1) = fourth;
    static_cast<CIRVec4AluInstruction&>(add).ConvertToHomogeneousDotProduct();
    CountChange();
    return add.RecordDefsAndUses(Chains());
}

// Matches t1 = x * p, t2 = x * q, t3 = x * s, u = t3 * r, v = t2 * E + u, o = t1 * B + v. It
// leaves u = s * r, v = q * E + u, o = p * B + v and a new x * o, four instructions instead of
// six.
ErrorCode CPeepholePass::FactorMultiplyAddChain(CBasicBlock& block, CIRPosition cursor, bool& isDone)
{
    using enum IR_OPCODE;
    CIRInstruction& outer = *cursor;
    if (outer.Opcode() != MAD_F32 || outer.GetSourceCount() != 3 || KeepsOldValue(outer) || outer.Destination(0).IsSaturated() ||
        outer.Destination(0).HasSelector())
        return ErrorCode::Ok();
    // Every instruction of the chain is read only by the next one, computes under the same controls and saturates
    // nothing, so that regrouping it changes no other value.
    const auto link = [&](const SIROperand& read, IR_OPCODE opcode) -> CIRInstruction* {
        // Negation is the one modifier not refused here, because withoutShared can carry it over
        // to the remaining factor.
        if (!read.IsPresent() || read.IsImmediate() || read.IsScalar() || read.IsReplicated() || read.IsAbsolute() ||
            read.HasSelector() || read.HasNarrowView() || read.Element() != 0 || !Chains().HasUseCount(read.Register(), 1))
            return nullptr;
        CIRInstruction* definition = GetDefinition(read);
        return definition && definition->Opcode() == opcode && definition->GetDestinationCount() == 1 &&
                       !KeepsOldValue(*definition) && HasClearFlags(*definition) && HaveSameControls(*definition, outer) &&
                       !definition->Destination(0).IsSaturated() && !definition->Destination(0).HasSelector() &&
                       definition->Source(0).IsPresent() &&
                       (definition->Source(1).IsPresent() || definition->Source(1).IsImmediate())
                   ? definition
                   : nullptr;
    };
    // If both factors were the same product, x would enter twice, and replacing source 0 alone
    // would leave source 1 reading a retired instruction.
    if (outer.Source(0).Register() == outer.Source(1).Register())
        return ErrorCode::Ok();
    CIRInstruction* firstProduct = link(outer.Source(0), MUL_F32);
    CIRInstruction* inner = link(outer.Source(2), MAD_F32);
    if (!firstProduct || !inner || inner->Source(0).Register() == inner->Source(1).Register())
        return ErrorCode::Ok();
    CIRInstruction* secondProduct = link(inner->Source(0), MUL_F32);
    CIRInstruction* third = link(inner->Source(2), MUL_F32);
    if (!secondProduct || !third ||
        (!third->Source(1).IsImmediate() && third->Source(0).Register() == third->Source(1).Register()))
        return ErrorCode::Ok();
    CIRInstruction* thirdProduct = link(third->Source(0), MUL_F32);
    if (!thirdProduct)
        return ErrorCode::Ok();
    // x is read plainly by all three products.
    const SIROperand& shared = firstProduct->Source(0);
    for (const CIRInstruction* product : {firstProduct, secondProduct, thirdProduct})
    {
        const SIROperand& factor = product->Source(0);
        if (factor.IsImmediate() || factor.HasModifier() || factor.IsScalar() || factor.IsReplicated() || factor != shared)
            return ErrorCode::Ok();
    }
    // x·p·B + x·q·E + x·s·r is x · (p·B + q·E + s·r): each product gives up x, its negation moving onto the other factor.
    const auto withoutShared = [](const CIRInstruction& product, const SIROperand& read) {
        SIROperand factor = product.Source(1);
        // Two negations cancel: reading -(x * -p) leaves p, and reading -(x * p) leaves -p.
        factor.SetNegated(factor.IsNegated() != read.IsNegated());
        return factor;
    };
    const auto replaceSource = [&](CIRInstruction& instruction, uint32_t source, const SIROperand& operand) -> ErrorCode {
        TARN_TRY(instruction.RemoveFromDefUse(Chains()));
        instruction.Source(source) = operand;
        return instruction.RecordDefsAndUses(Chains());
    };
    // The outer multiply-add keeps its register, which now holds the sum without x. The full
    // result goes to a new register.
    SIROperand product = SIROperand::MakeDestination(RegisterMap().NewAddedRegister(), outer.Destination(0).RegisterCount());
    product.SetDataType(IR_TYPE::F32);
    SIROperand sum = SIROperand::MakeSource(outer.Destination(0).Register(), outer.Destination(0).RegisterCount());
    TARN_TRY(replaceSource(*third, 0, withoutShared(*thirdProduct, third->Source(0))));
    // An immediate s goes second, where the multiply takes one.
    if (third->Source(0).IsImmediate())
        third->SwapSources(0, 1);
    TARN_TRY(replaceSource(*inner, 0, withoutShared(*secondProduct, inner->Source(0))));
    TARN_TRY(replaceSource(outer, 0, withoutShared(*firstProduct, outer.Source(0))));
    // Must come before the new multiply is built. Otherwise that multiply's read of the sum would
    // be redirected too, and it would read its own result.
    TARN_TRY(ReplaceAllUses(outer.Destination(0).Register(), product.Register()));
    CRefPtr<CIRAluInstruction> made;
    // Placed right after the outer multiply-add, since it reads the sum written there.
    TARN_TRY(BuilderLike(block, cursor.Next(), *thirdProduct).Alu(MUL_F32, product, shared, sum, &made));
    made->SetDestinationOperand(0, product);
    CopyInstructionHeader(*made, outer);
    // The chain has given up its reads of the three products, and shared has been used for the
    // last time, so they can go.
    RetireInstruction(*firstProduct);
    RetireInstruction(*secondProduct);
    RetireInstruction(*thirdProduct);
    CountChange();
    // The instruction at the cursor was changed and not replaced, so this reports isDone where the
    // other rewrites report isReplaced.
    isDone = true;
    return ErrorCode::Ok();
}

} // namespace TARN
