// Rewrites that replace a small expression of selects, fractions, minimums and maximums by one instruction: a multiply-add
// of a 1.0/0.0 mask becomes a select, x minus its fraction a round-down, a clamp to a type's whole range a saturating move,
// and a select by a comparison with zero one conditional select.
#include "il/comparison.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"
#include "support/float_formats.h"

#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

bool HasSameRegister(const SIROperand& left, const SIROperand& right)
{
    return left.IsPresent() && right.IsPresent() && !left.IsImmediate() && !right.IsImmediate() &&
           left.Register() == right.Register() && left.Element() == right.Element() && left.View() == right.View() &&
           left.IsScalar() == right.IsScalar() && left.Swizzle() == right.Swizzle();
}

/// The bounds of a clamp to a type's whole range: the maximum's bound and the minimum's.
struct SClampRow
{
    IR_OPCODE maximum;
    IR_OPCODE minimum;
    uint32_t lower;
    uint32_t upper;
    bool comparesLowByte;
    bool isFloat;
    IR_TYPE type; ///< the saturating move's destination type
};

constexpr SClampRow g_cClampRows[] = {
    {MAX_F32, MIN_F32, 0x00000000, g_cFloatOne, false, true, IR_TYPE::F32},
    {MAX_I32, MIN_I32, 0x80000000, 0x7FFFFFFF, false, false, IR_TYPE::I32},
    {MAX_U32, MIN_U32, 0x00000000, 0xFFFFFFFF, false, false, IR_TYPE::U32},
    {MAX_I16, MIN_I16, 0xFFFF8000, 0x00007FFF, false, false, IR_TYPE::I16},
    {MAX_U16, MIN_U16, 0x00000000, 0x0000FFFF, false, false, IR_TYPE::U16},
    {MAX_I8, MIN_I8, 0x80, 0x7F, true, false, IR_TYPE::I8},
    {MAX_U8, MIN_U8, 0x00, 0xFF, true, false, IR_TYPE::U8},
    {VEC4_MAX_F32, VEC4_MIN_F32, 0x00000000, g_cFloatOne, false, true, IR_TYPE::F32},
    {VEC4_MAX_I32, VEC4_MIN_I32, 0x80000000, 0x7FFFFFFF, false, false, IR_TYPE::I32},
    {VEC4_MAX_U32, VEC4_MIN_U32, 0x00000000, 0xFFFFFFFF, false, false, IR_TYPE::U32},
};

bool BoundEquals(const SClampRow& row, uint32_t value, uint32_t bound)
{
    if (row.isFloat)
        return std::bit_cast<float>(value) == std::bit_cast<float>(bound);
    return row.comparesLowByte ? (value & 0xFF) == (bound & 0xFF) : value == bound;
}

/// The row of a clamp to a type's whole range, `outer` of `inner`: the maximum of a minimum or the other way round.
const SClampRow* FindClampPair(IR_OPCODE outer, IR_OPCODE inner, uint32_t outerBound, uint32_t innerBound)
{
    for (const SClampRow& row : g_cClampRows)
    {
        if (outer == row.maximum && inner == row.minimum)
            return BoundEquals(row, outerBound, row.lower) && BoundEquals(row, innerBound, row.upper) ? &row : nullptr;
        if (outer == row.minimum && inner == row.maximum)
            return BoundEquals(row, outerBound, row.upper) && BoundEquals(row, innerBound, row.lower) ? &row : nullptr;
    }
    return nullptr;
}

} // namespace

ErrorCode CPeepholePass::RewriteMaskMadToSelect(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& mad = *cursor;
    if (mad.Opcode() != MAD_F32 || mad.GetSourceCount() < 3 || !mad.Source(2).IsPresent() || KeepsOldValue(mad))
        return ErrorCode::Ok();
    const CIRInstruction* mask = GetDefinition(mad.Source(0));
    const CIRInstruction* difference = GetDefinition(mad.Source(1));
    if (!mask || mask->Opcode() != SELECT || !IsSourceConstant(*mask, 0, g_cFloatOne) || !IsSourceConstant(*mask, 1, 0) ||
        mask->GetFlagSourceCount() == 0 || !difference || difference->Opcode() != ADD_F32 || !difference->Source(1).IsPresent())
        return ErrorCode::Ok();
    if (!HasClearFlags(*difference) || !HasClearFlags(mad) || !HasClearFlags(*mask) || IsFixedForm(*difference) ||
        IsFixedForm(mad) || difference->Destination(0).IsSaturated() || mask->Destination(0).IsSaturated() ||
        mask->Width() != mad.Width())
        return ErrorCode::Ok();
    // The mask and the difference are read as they are: a negated or absolute mask or difference is another expression.
    if (mad.Source(0).HasModifier() || mad.Source(1).HasModifier() || mad.Source(2).IsAbsolute())
        return ErrorCode::Ok();
    const SIROperand& base = mad.Source(2);
    uint32_t k = 2;
    for (uint32_t index = 0; index < 2 && k == 2; ++index)
    {
        const SIROperand& term = difference->Source(index);
        if (HasSameRegister(term, base) && term.IsNegated() != base.IsNegated() && !term.IsAbsolute())
            k = index;
    }
    if (k == 2)
        return ErrorCode::Ok();
    // mask * (y - c) + c with mask = select(condition, 1.0, 0.0) is select(condition, y, c).
    const CIRBuilder ir =
        BuilderLike(block, cursor, *mask).Predicate(IRFlag(mask->FlagSource().Register()), mask->IsPredicateInverted());
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(ir.Alu(SELECT, mad.Destination(0), difference->Source(1 - k), base, &made));
    CopyInstructionHeader(*made, mad);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RewriteSubtractFractionToRoundDown(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& add = *cursor;
    if (add.Opcode() != ADD_F32 || add.GetSourceCount() < 2 || !HasClearFlags(add) || KeepsOldValue(add))
        return ErrorCode::Ok();
    const CIRInstruction* fraction = nullptr;
    for (uint32_t source = 0; source < 2 && !fraction; ++source)
    {
        const CIRInstruction* producer = FindProducerThroughMoves(GetDefinition(add.Source(source)), add.ChannelGroup());
        if (producer && producer->Opcode() == FRACT_F32 && producer->Source(0).IsPresent() && !producer->Source(0).IsNegated() &&
            !producer->Source(0).IsImmediate())
            fraction = producer;
    }
    if (!fraction || IsFixedForm(*fraction))
        return ErrorCode::Ok();
    // The value read beside the negated fraction is the fraction's own operand, modifiers and all: x - fract(|x|) is no
    // round-down of |x|.
    const SIROperand& value = fraction->Source(0);
    const uint32_t result = fraction->Destination(0).Register();
    const auto isNegatedFraction = [&](const SIROperand& operand) {
        return operand.IsPresent() && !operand.IsImmediate() && operand.Register() == result && operand.IsNegated() &&
               !operand.IsAbsolute() && !operand.HasSelector() && !operand.IsScalar();
    };
    const bool matches = (add.Source(0) == value && isNegatedFraction(add.Source(1))) ||
                         (isNegatedFraction(add.Source(0)) && add.Source(1) == value);
    if (!matches || value.Register() == 0 || result == 0 || add.Destination(0).Register() == 0)
        return ErrorCode::Ok();
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(BuilderLike(block, cursor, add).Alu(FLOOR_F32, add.Destination(0), value, &made));
    CopyInstructionHeader(*made, add);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

bool CPeepholePass::GetBound(const CIRInstruction& instruction, uint32_t& value) const
{
    if (instruction.Kind() != IR_KIND::VEC4_ALU)
        return GetSourceConstant(instruction, 1, value);
    // On the vec4 path every written channel has to see the same bound.
    const uint32_t mask = instruction.Destination(0).WriteMask();
    bool isKnown = false;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        uint32_t known = 0;
        if (!(mask >> channel & 1))
            continue;
        if (!GetSourceChannelConstant(instruction, 1, instruction.Source(1).SwizzleOf(channel), known) ||
            (isKnown && known != value) || instruction.Source(1).HasModifier())
            return false;
        value = known;
        isKnown = true;
    }
    return isKnown;
}

ErrorCode CPeepholePass::RewriteClampToSaturate(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& outer = *cursor;
    const bool isVec4 = outer.Kind() == IR_KIND::VEC4_ALU;
    if (!(isVec4 || outer.Kind() == IR_KIND::ALU) || outer.GetSourceCount() != 2 || KeepsOldValue(outer))
        return ErrorCode::Ok();
    const CIRInstruction* inner = GetDefinition(outer.Source(0));
    if (!inner || inner->Kind() != outer.Kind() || inner->GetDestinationCount() != 1 ||
        inner->GetSourceCount() != outer.GetSourceCount() || inner->Width() != outer.Width() ||
        inner->Destination(0).IsSaturated() || IsFixedForm(*inner) || !HasClearFlags(*inner))
        return ErrorCode::Ok();
    // The inner result is read as it stands: max(-min(x, 1), 0) is no saturation of x. On the vec4 path it is read in the
    // channels it is written, which the inner one has to write.
    const SIROperand& read = outer.Source(0);
    if (read.HasModifier() || read.IsScalar() || read.HasSelector() || read.Element() != inner->Destination(0).Element())
        return ErrorCode::Ok();
    if (isVec4 && (read.Swizzle() != g_cIdentitySwizzle ||
                   !MaskCoversChannels(inner->Destination(0).WriteMask(), outer.Destination(0).WriteMask())))
        return ErrorCode::Ok();
    uint32_t outerBound = 0;
    uint32_t innerBound = 0;
    if (!GetBound(outer, outerBound) || !GetBound(*inner, innerBound))
        return ErrorCode::Ok();
    const SClampRow* row = FindClampPair(outer.Opcode(), inner->Opcode(), outerBound, innerBound);
    // The move saturates in its destination's type, which has to be the one whose range the clamp spans.
    if (!row || outer.Destination(0).DataType() != row->type)
        return ErrorCode::Ok();
    // A minimum with 1.0 gives 1.0 for a NaN, which the maximum after it keeps, where a saturation gives 0.0: unless NaNs are
    // left out, only the maximum taken first saturates.
    if (row->isFloat && outer.Opcode() == row->maximum && (m_optionBits & ASSUMES_FINITE_MATH) == 0)
        return ErrorCode::Ok();
    const CIRBuilder ir = BuilderLike(block, cursor, outer).Saturate();
    CIRInstruction* made = nullptr;
    if (isVec4)
    {
        CRefPtr<CIRVec4AluInstruction> move;
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, outer.Destination(0), {inner->Source(0)}, &move));
        made = move.Get();
    }
    else
    {
        CRefPtr<CIRAluInstruction> move;
        TARN_TRY(ir.Mov(outer.Destination(0), inner->Source(0), &move));
        made = move.Get();
    }
    // The move saturates in the clamp's type, which the builder would leave to the move's default.
    made->Destination(0).SetDataType(row->type);
    CopyInstructionHeader(*made, outer);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RewriteSelectOfZeroCompare(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& select = *cursor;
    const IR_TYPE type = select.Destination(0).DataType();
    if (select.Opcode() != SELECT || select.GetFlagSourceCount() == 0 || !select.Source(0).IsPresent() || KeepsOldValue(select) ||
        !select.Source(1).IsPresent() ||
        !(IsFloatType(type) || IsAnyOf(type, IR_TYPE::UNTYPED, IR_TYPE::RAW8, IR_TYPE::RAW16, IR_TYPE::RAW32, IR_TYPE::RAW64)))
        return ErrorCode::Ok();
    const uint32_t flag = select.FlagSource().Register();
    const CIRInstruction* definition = Chains().GetDefinition(flag);
    if (!definition || definition->IsRemoved() || definition->Opcode() != CMP_F32 || IsFixedForm(*definition) ||
        definition->GetFlagDestinationCount() == 0 || !definition->FlagDestination().IsRegister(flag) ||
        definition->Width() != select.Width() || definition->ChannelGroup() != select.ChannelGroup() ||
        definition->IsNoMask() != select.IsNoMask())
        return ErrorCode::Ok();
    const auto& compare = static_cast<const CIRCompareInstruction&>(*definition);
    IL_COMPARISON condition = compare.GetCondition();
    uint32_t compared = 2;
    if (IsSourceConstant(compare, 0, 0))
    {
        compared = 1;
        condition = SwapConditionOperands(condition);
    }
    else if (IsSourceConstant(compare, 1, 0))
        compared = 0;
    if (compared == 2 || !compare.Source(compared).IsPresent())
        return ErrorCode::Ok();
    // The conditional select is a three-source operation, which reads registers only.
    if (select.Source(0).IsImmediate() || select.Source(1).IsImmediate() || compare.Source(compared).IsImmediate())
        return ErrorCode::Ok();
    // A comparison with -0.0 holds where one with 0.0 does, so the raw zero is all that is asked.
    const bool isInverted = select.IsPredicateInverted();
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(BuilderLike(block, cursor, select)
                 .Alu(SELECT_CMP, select.Destination(0), select.Source(isInverted ? 1 : 0), select.Source(isInverted ? 0 : 1),
                      compare.Source(compared), &made));
    // The condition is the comparison the select makes with zero; the builder only takes flag conditions.
    made->SetCondition(condition);
    CopyInstructionHeader(*made, select);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

} // namespace TARN
