/*
 * Describes a comparison to the passes around it: its operands, the lanes it writes, the registers
 * it touches and what constants make of it. Initialize fixes one of three operand layouts by
 * opcode, and the other methods rely on the resulting order of result, scratch and flag. Folding
 * works in place: it turns sources into immediates, swaps them together with the condition, or
 * records that the flag is 0.
 */
#include "ir/kinds/compare/compare_instruction.h"

#include "il/comparison.h"
#include "ir/basic_block.h"
#include "ir/kinds/alu/folding/alu_evaluation.h"
#include "ir/kinds/alu/split_rules.h"
#include "ir/register_access.h"

#include <bit>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

/// False also when the answer hangs on a NaN, but for equality.
template <class Value>
bool Fails(IL_COMPARISON comparison, Value left, Value right)
{
    // Each case tests the opposite relation, so true means that the comparison surely fails: 1 > 2
    // fails because 1 <= 2. With a NaN the opposite ordering is false too, which leaves the answer
    // open. Conditions without a case count as open as well.
    switch (comparison)
    {
    case IL_COMPARISON::GREATER: return left <= right;
    case IL_COMPARISON::EQUAL: return left != right;
    case IL_COMPARISON::GREATER_EQUAL: return left < right;
    case IL_COMPARISON::LESS: return left >= right;
    case IL_COMPARISON::NOT_EQUAL: return left == right;
    case IL_COMPARISON::LESS_EQUAL: return left > right;
    default: return false;
    }
}

struct SRegisterRange
{
    // Counted from the first register of the operand, not from register 0 of the file.
    uint32_t first;
    uint32_t count;
};

/// The registers of an operand that hold some of its lanes. Values of every type lie in 32-bit lanes unless they are packed.
SRegisterRange RegistersOfLanes(const SIROperand& operand, bool isSource, uint32_t firstLane, uint32_t lanes)
{
    if (!operand.IsPresent())
        return {0, 0};
    // All lanes of a scalar source come from one register, whichever lanes are asked for.
    if (isSource && operand.IsScalar())
        return {0, 1};
    const SRegisterPosition start =
        AdvanceRegisterOffset({0, operand.Element()}, firstLane, operand.View(), isSource && operand.IsByteView());
    // Both values are clamped to stay inside the operand. For lanes 8 to 15 of an unpacked operand
    // of 2 registers, first is 1 and the count is at most 2 - 1 = 1.
    const uint32_t first = std::min(start.number, operand.RegisterCount() - 1);
    return {first, std::min(RegisterCountForElements(4, lanes, false, operand.View()), operand.RegisterCount() - first)};
}

} // namespace

CIRCompareInstruction::CIRCompareInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                                             bool hasResult, bool isPredicated)
    : CIRInstruction(pool, IR_KIND::COMPARE, width, opcode), m_platform(platform), m_hasResult(hasResult)
{
    StorePredicated(isPredicated);
}

ErrorCode CIRCompareInstruction::Initialize(uint32_t registerCount)
{
    if (IsPlainComparison())
    {
        // The result comes first and the scratch of a predicated comparison after it. With both
        // the scratch is destination 1, without a result it is destination 0, and
        // IsDedicatedDestination and ReportFlagMerge depend on this order.
        const uint32_t destinations = uint32_t{m_hasResult} + IsPredicated();
        return AllocateOperands(
            {.sources = 2, .flagSources = IsPredicated(), .destinations = destinations, .flagDestinations = 1}, registerCount);
    }
    if (Opcode() == DISCARD)
        return AllocateOperands({.sources = 1, .destinations = 2, .flagDestinations = 1}, 1);

    TARN_REQUIRE(IsMaskUpdate());
    const uint32_t sources = Opcode() == MOV_PIXEL_MASK ? 2 : 3;
    TARN_TRY(AllocateOperands({.sources = sources, .destinations = 1, .flagDestinations = 1}, registerCount));
    // The allocation gave all operands the same register count, but the last source and the
    // destination are single registers, so they are cut down afterwards.
    LastSource().SetRegisterCount(1);
    Destination(0).SetRegisterCount(1);
    return ErrorCode::Ok();
}

void CIRCompareInstruction::ChangeCompareType(IR_OPCODE opcode)
{
    // An unsigned comparison may only become a float or signed one of the same width.
    if (Opcode() == CMP_U32 && IsAnyOf(opcode, CMP_F32, CMP_I32))
        SetOpcode(opcode);
}

bool CIRCompareInstruction::IsMaskUpdateWithoutCompare() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::DISCARD_COMPARISON) || Opcode() == DISCARD;
}

bool CIRCompareInstruction::WritesResultRegister() const
{
    // The scratch of a predicated comparison is not a result. With the scratch alone the test is 1
    // > 1 and fails; with a result as well it is 2 > 1.
    return GetDestinationCount() > uint32_t{IsPredicated()} && Destination(0).IsPresent();
}

IR_TYPE CIRCompareInstruction::GetSourceDataType(uint32_t) const
{
    switch (Opcode())
    {
    case CMP_F32:
    case CMP_NAN_F32:
    case DISCARD_CMP_F32: return IR_TYPE::F32;
    case CMP_I32:
    case DISCARD_CMP_I32: return IR_TYPE::I32;
    case CMP_U32:
    case DISCARD_CMP_U32:
    case MOV_PIXEL_MASK:
    case DISCARD: return IR_TYPE::U32;
    case CMP_I16: return IR_TYPE::I16;
    case CMP_U16: return IR_TYPE::U16;
    case CMP_I8: return IR_TYPE::I8;
    case CMP_U8: return IR_TYPE::U8;
    default: return IR_TYPE::UNTYPED;
    }
}

bool CIRCompareInstruction::AcceptsSourceModifiers(const SHardwareWorkarounds&) const
{
    // Of the comparisons, only the float and signed ones of 32 bits take source modifiers.
    return IsAnyOf(Opcode(), CMP_F32, CMP_NAN_F32, CMP_I32, DISCARD_CMP_F32, DISCARD_CMP_I32);
}

bool CIRCompareInstruction::IsPlainInstructionFor(bool allowsFlagDestination) const
{
    if (allowsFlagDestination && IsPlainComparison())
        return !HasPartialDestinationWrite() && IsPlainInstruction();
    return CIRInstruction::IsPlainInstructionFor(false);
}

bool CIRCompareInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    // The cast below is valid just for an instruction of this kind, so the kind has to be compared
    // first.
    if (other.Kind() != Kind())
        return false;
    const auto& compare = static_cast<const CIRCompareInstruction&>(other);
    return m_condition == compare.m_condition && IsPredicated() == compare.IsPredicated() &&
           m_isPredicateInverted == compare.m_isPredicateInverted && m_hasResult == compare.m_hasResult &&
           m_isResultTied == compare.m_isResultTied && m_compareFlag == compare.m_compareFlag &&
           m_isKnownFalse == compare.m_isKnownFalse;
}

bool CIRCompareInstruction::IsDedicatedDestination(uint32_t destination) const
{
    if (IsPlainComparison())
        return IsPredicated() && destination == uint32_t{m_hasResult};
    return Opcode() == DISCARD && destination == 1;
}

// Unlike other kinds, a comparison writes its scratch destination by lanes too.
LANE_GROUP CIRCompareInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    const SIROperand& operand = Destination(destination);
    const uint32_t group = ChannelGroup();
    // SIMD16 spans two quarters and can start at group 0 or 2. At another group, as at width 32 or
    // without a mask, the write is taken to concern all lanes.
    if (IsNoMask() || !operand.IsPresent() || Width() == 32 || (Width() == 16 && !IsAnyOf(group, 0u, 2u)))
        return LANE_GROUP::ALL;
    if (Width() == 8)
        return operand.IsPacked() ? PackedQuarterLanes(group) : QuarterLanes(group);
    // In group 2 an unpacked result has quarter 2 in its even parts and quarter 3 in its odd ones.
    // A packed one holds all sixteen lanes in a register, here the half with number 2 / 2 = 1.
    if (Width() == 16)
        return operand.IsPacked() ? PackedHalfLanes(group / 2) : QuarterLanes(group + part % 2);
    return QuarterLanes(0);
}

SOperandTie CIRCompareInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    // The flag takes over the predicate.
    if (IsPredicated() && destination == 1u + m_hasResult)
        return {OPERAND_TIE::COPIED, GetCountedSourceCount(), 0};
    if (destination == 0 && GetDestinationCount() != 0 && !Source(0).IsScalar())
        return {Source(0).RegisterCount() == 1 ? OPERAND_TIE::EXTRACTED_CHANGED : OPERAND_TIE::PLACED_CHANGED, 0, 0};
    return CIRInstruction::ClassifyOperandAccess(destination, offset);
}

bool CIRCompareInstruction::MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const
{
    // The workaround comes first because it also covers the mask updates, which the next test
    // turns away.
    if (workarounds.Has(WORKAROUND::SPLIT_SIMD16_COMPARE))
        return true;
    if (!IsPlainComparison())
        return false;
    const CSplitRules rules(*this, 2, platform, workarounds);
    // A float comparison that widens splits just under a workaround and with a destination,
    // whereas the other types split for restricted widening even if they set nothing but a flag.
    if (GetSourceDataType(0) == IR_TYPE::F32)
        return rules.Packs() || (GetDestinationCount() != 0 && rules.WidensWithWorkaround());
    return rules.Packs() || rules.WidensRestricted();
}

void CIRCompareInstruction::ReportFlagMerge(CRegisterAccessVisitor& visitor) const
{
    // The scratch is the last destination, with or without a result. Three steps follow: it is
    // written, written again while the old flag is read, and then read to write the new flag. The
    // groups keep that order.
    const uint32_t scratch = GetDestinationCount() - 1;
    visitor.AddDestinationWrite(scratch);
    visitor.EndAccessGroup();
    visitor.AddDestinationWrite(scratch);
    visitor.AddExtraSourceRead();
    visitor.EndAccessGroup();
    visitor.AddDestinationRead(scratch);
    visitor.AddExtraDestinationWrite();
    visitor.EndAccessGroup();
}

void CIRCompareInstruction::ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const
{
    if (!IsPlainComparison())
        return;
    if (GetTiedFlagSourceCount() == 1)
    {
        visitor.AddExtraSourceRead();
        visitor.AddExtraDestinationWrite();
        visitor.EndTiedAccessGroup();
    }
    // The flag destination is numbered after the ordinary ones, so the count of these is its
    // index. If the visitor excludes it, the merge is left out of the report.
    if (IsPredicated() && !visitor.IsDestinationPartExcluded(GetDestinationCount(), 0))
        ReportFlagMerge(visitor);

    // The workarounds are found through the block, so an instruction that is in no block is
    // reported as unsplit.
    const bool isSplit = Width() == 16 && Block() && MustSplitSimd16(Platform(), Block()->Workarounds());
    const uint32_t lanes = isSplit ? 8 : Width();
    // A split comparison gives two access groups, for lanes 0 to 7 and 8 to 15. Otherwise the loop
    // runs once with the full width.
    for (uint32_t firstLane = 0; firstLane < Width(); firstLane += lanes)
    {
        visitor.AddExtraDestinationWrite();
        if (WritesResultRegister())
        {
            const SRegisterRange written = RegistersOfLanes(Destination(0), false, firstLane, lanes);
            visitor.AddDestinationWriteRange(0, written.first, written.count);
        }
        for (const uint32_t source : {0u, 1u})
        {
            const SRegisterRange read = RegistersOfLanes(Source(source), true, firstLane, lanes);
            visitor.AddSourceReadRange(source, read.first, read.count);
        }
        visitor.EndAccessGroup();
    }
}

bool CIRCompareInstruction::IsCompareFalse(uint32_t left, uint32_t right) const
{
    // The same bits are read by the type of the opcode. With left 0xFFFFFFFF, right 1 and GREATER,
    // the signed comparison sees -1 and fails, while the unsigned one holds. For opcodes not
    // listed, false means that nothing is known.
    switch (Opcode())
    {
    case CMP_F32: return Fails(m_condition, std::bit_cast<float>(left), std::bit_cast<float>(right));
    case CMP_I32: return Fails(m_condition, static_cast<int32_t>(left), static_cast<int32_t>(right));
    case CMP_U32: return Fails(m_condition, left, right);
    default: return false;
    }
}

// Records a flag of 0 if the comparison surely fails. One that surely holds is left alone, as is
// one without its single flag destination or without m_compareFlag.
ErrorCode CIRCompareInstruction::RecordKnownFalse(uint32_t left, SKnownConstant right, const SFoldContext& context)
{
    // The lanes that an inverted predicate skips keep a set flag.
    if (GetFlagDestinationCount() != 1 || !m_compareFlag || (IsPredicated() && m_isPredicateInverted) ||
        !IsCompareFalse(left, right.value))
        return ErrorCode::Ok();
    // The comparison as a whole is marked false, and counted if the caller keeps a counter, just
    // when the right constant is known for the full register.
    if (right.selector == OPERAND_SELECTOR::FULL)
    {
        m_isKnownFalse = true;
        if (context.knownFalseCompares)
            ++*context.knownFalseCompares;
    }
    return context.constants.RecordRegisterConstant(FlagDestination().Register(), {0, false, OPERAND_SELECTOR::FULL});
}

// Changes the comparison in place and leaves replacement empty, so the caller keeps this
// instruction even when its outcome is known.
ErrorCode CIRCompareInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    if (!IsPlainComparison() && !HasOpcodeTrait(Opcode(), SIROpcodeRow::DISCARD_COMPARISON))
        return ErrorCode::Ok();
    // This comparison has no mirror image.
    const bool keepsFirst = m_condition == IL_COMPARISON::RESERVED_7 && !Source(0).IsImmediate();
    const std::optional<SKnownConstant> left = keepsFirst ? std::nullopt : ReadOperandConstant(*this, 0, context.constants);
    const std::optional<SKnownConstant> right = ReadOperandConstant(*this, 1, context.constants);
    const bool isMaskKnown = GetSourceCount() > 2 && ReadOperandConstant(*this, 2, context.constants);
    // The comparisons of bytes are folded by bytes.
    const bool isOfBytes = IsAnyOf(Opcode(), CMP_I8, CMP_U8);

    // An immediate belongs in source 1. For bytes it is put there just when the left value is
    // known too, as one known byte operand is not enough for this fold.
    if (right && (left || !isOfBytes))
        MakeSourceImmediate(*this, 1, *right, context.chains);
    if (left && right)
        return RecordKnownFalse(left->value, *right, context);
    // At this point the right source is unknown, so the constant on the left can move over.
    // Swapping the sources needs the mirrored condition: 5 < x becomes x > 5. A known mask, bytes
    // and CMP_NAN_F32 are left as they are.
    if (left && !isMaskKnown && !isOfBytes && Opcode() != CMP_NAN_F32)
    {
        MakeSourceImmediate(*this, 0, *left, context.chains);
        SwapSources(0, 1);
        m_condition = SwapConditionOperands(m_condition);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
