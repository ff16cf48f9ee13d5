// The operands of the SIMD ALU, its answers to the passes, and the rewrites that they make in place.
#include "ir/kinds/alu/alu_instruction.h"

#include "compiler/target/workarounds.h"
#include "ir/kinds/alu/alu_opcodes.h"
#include "ir/opcode_set.h"
#include "support/containers/bit_vector.h"

#include <algorithm>
#include <bit>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// m_accumulatorSources has a bit for each source but uses just the lowest three.
// UseAccumulatorForSource asserts this bound, and SourceReadsAccumulator answers false beyond it.
constexpr uint32_t g_cMaxAccumulatorSources = 3;

/// The conversions to one destination type, by the type that they read.
struct SConversionFamily
{
    // NarrowConversion takes a pointer to one of these members, so one function serves both the
    // word and the byte rewrites.
    struct SWidths
    {
        IR_OPCODE dword, word, byte;
    };
    SWidths fromSigned;
    SWidths fromUnsigned;
};

// NONE stands for the conversion of a type to itself.
constexpr SConversionFamily g_cConversionFamilies[] = {
    {{I32_TO_F32, I16_TO_F32, I8_TO_F32}, {U32_TO_F32, U16_TO_F32, U8_TO_F32}},
    {{NONE, I16_TO_I32, I8_TO_I32}, {U32_TO_I32, U16_TO_I32, U8_TO_I32}},
    {{I32_TO_U32, I16_TO_U32, I8_TO_U32}, {NONE, U16_TO_U32, U8_TO_U32}},
};

// Finds the family by the opcode and returns its member of the wanted width. With `width` at word,
// I32_TO_F32 becomes I16_TO_F32, or U16_TO_F32 if `toUnsigned` is set.
IR_OPCODE NarrowConversion(IR_OPCODE opcode, IR_OPCODE SConversionFamily::SWidths::*width, bool toUnsigned)
{
    for (const auto& [fromSigned, fromUnsigned] : g_cConversionFamilies)
    {
        // This test has to come before the signed one, which would otherwise catch I32_TO_F32
        // first and keep it signed. With `toUnsigned` set, a signed conversion that already has
        // the wanted width also changes sign: I8_TO_F32 becomes U8_TO_F32.
        if (opcode == fromUnsigned.dword || (toUnsigned && IsAnyOf(opcode, fromSigned.dword, fromSigned.*width)))
            return fromUnsigned.*width;
        if (opcode == fromSigned.dword)
            return fromSigned.*width;
    }
    // Other opcodes come back as they are, among them conversions that are narrow already:
    // U16_TO_F32 does not go on to U8_TO_F32.
    return opcode;
}

/// Whether the result is a multiple of `divisor`; nothing for an operation that has no rule.
std::optional<bool> YieldsMultiple(const CIRAluInstruction& alu, uint32_t divisor, const CBitVector& nonMultiples)
{
    const auto fits = [&](uint32_t source) { return alu.SourceFitsConstraint(source, divisor, nonMultiples); };
    // A divisor of zero is caught before the remainder, which would be undefined; no immediate
    // counts as its multiple.
    const auto valueFits = [&](const SIROperand& source) { return divisor != 0 && source.Immediate() % divisor == 0; };
    // MOV_IMM_LANES holds a value for each lane, so one misfit spoils the result: 0, 4, 8, 12 fit
    // a divisor of 4, but 0, 4, 6 do not. Other constant loads are judged by source 0 alone.
    if (alu.IsConstantLoad())
        return std::ranges::all_of(alu.CountedSources().first(alu.Opcode() == MOV_IMM_LANES ? alu.CountImmediateSources() : 1),
                                   valueFits);
    if (HasOpcodeTrait(alu.Opcode(), SIROpcodeRow::MULTIPLE_OF_BOTH_SOURCES))
        return fits(0) && fits(1);

    switch (alu.Opcode())
    {
    // A MOV of an immediate was answered above, so source 0 is no immediate here. For a
    // destination type outside this list the answer is a firm false, not "no rule".
    case MOV:
        return IsAnyOf(alu.Destination(0).DataType(), IR_TYPE::UNTYPED, IR_TYPE::RAW32, IR_TYPE::I32, IR_TYPE::U32) && fits(0) &&
               (alu.GetCountedSourceCount() == 1 || fits(1));
    case SELECT: return IsAnyOf(alu.Destination(0).DataType(), IR_TYPE::I32, IR_TYPE::U32) && fits(0) && fits(1);
    case AND:
    case MUL_WIDE_I32:
    case MUL_WIDE_U32: return fits(0) || fits(1);
    // One fitting factor is enough for the product, but the addend must fit as well: for a divisor
    // of 4, 8 * x + 4 passes and 8 * x + 3 does not.
    case MAD_I32:
    case MAD_U32: return (fits(0) || fits(1)) && fits(2);
    // The machine shifts a 32-bit value by its count modulo 32.
    case SHL:
        // A shift left by n clears the lowest n bits. For a divisor of 8 the count must be at
        // least 3; a count of 35 acts as 3 and passes, while 32 acts as 0 and fails.
        return fits(0) || (alu.Source(1).IsImmediate() && std::has_single_bit(divisor) &&
                           alu.Source(1).Immediate() % 32 >= static_cast<uint32_t>(std::countr_zero(divisor)));
    // The base of an address is taken to be aligned.
    case ADD_ADDRESS_I32: return !alu.Source(1).IsImmediate() || valueFits(alu.Source(1));
    // The empty answer differs from false: it makes PropagateNonMultiple use the rule of the base
    // class.
    default: return {};
    }
}

} // namespace

// The arity is read from the opcode once, here. SetOpcode does not refresh it, so a rewrite that
// changes the number of sources must store the new class itself.
CIRAluInstruction::CIRAluInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                                     bool isPredicated)
    : CIRInstruction(pool, IR_KIND::ALU, width, opcode), m_platform(platform), m_opcodeClass(GetOpcodeArity(opcode, IR_KIND::ALU))
{
    // This must be settled before Initialize, which counts the flag source from IsPredicated().
    StorePredicated(isPredicated);
}

// The predicate takes a flag source of its own, one or none, and does not count among `sources`.
ErrorCode CIRAluInstruction::AllocatePredicable(uint32_t sources, uint32_t registerCount, uint32_t destinations)
{
    return AllocateOperands({.sources = sources, .flagSources = IsPredicated(), .destinations = destinations}, registerCount);
}

ErrorCode CIRAluInstruction::Initialize(uint32_t registerCount)
{
    // A source count in the opcode's row means the usual layout with one destination. Zero means
    // that the row does not settle it and the switch has to.
    if (const uint32_t sources = GetIROpcodeRow(Opcode()).sources; sources != 0)
        return AllocatePredicable(sources, registerCount);

    switch (Opcode())
    {
    case MOV_IMM:
        TARN_TRY(AllocatePredicable(1, registerCount));
        // The immediate lies in the instruction, so source 0 occupies no register.
        Source(0).SetRegisterCount(0);
        return ErrorCode::Ok();
    case MOV_IMM_BITS: return AllocateOperands({.sources = 1, .destinations = 1}, registerCount);
    // The predicated form gets a second ordinary source besides the flag source.
    // CIRAluInstructionCommon lays these three opcodes out with one source and no flag
    // destination, so its objects do not come here.
    case ROUND_EVEN_F32:
    case CEIL_F32:
    case TRUNC_F32:
        return AllocateOperands(
            {.sources = 1u + IsPredicated(), .flagSources = IsPredicated(), .destinations = 1, .flagDestinations = 1},
            registerCount);
    case MERGE_PIXEL_MASKS: return AllocateOperands({.sources = 5, .destinations = 1}, 1);
    case MUL_WIDE_I32:
    case MUL_WIDE_U32: return AllocatePredicable(2, registerCount, 2);
    case DOT3_F32: return AllocatePredicable(6, registerCount);
    case DOT4_F32: return AllocatePredicable(8, registerCount);
    // The flag is an operand of the operation itself, so it is allocated whether or not the
    // instruction is predicated.
    case SELECT:
    case ADD_CARRY_IN:
    case SUB_BORROW_IN: return AllocateOperands({.sources = 2, .flagSources = 1, .destinations = 1}, registerCount);
    case ADD_CARRY_OUT:
    case SUB_BORROW_OUT: return AllocateOperands({.sources = 2, .destinations = 1, .flagDestinations = 1}, registerCount);
    // The sources depart from the common count: with a `registerCount` of 2, source 0 has one
    // register and source 1 has four.
    case PLANE:
        TARN_TRY(AllocateOperands({.sources = 2, .destinations = 1}, registerCount));
        Source(0).SetRegisterCount(1);
        Source(1).SetRegisterCount(2 * registerCount);
        return ErrorCode::Ok();
    default: return TARN_FAIL("no case for this opcode");
    }
}

IR_TYPE CIRAluInstruction::GetSourceDataType(uint32_t source) const
{
    // Moves and selects have no type of their own and take that of destination 0, so a change of
    // the destination's type also changes how the sources are read.
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::MOVE_OR_SELECT))
        return Destination(0).DataType();
    // Source 0 of these is the condition.
    if (IsAnyOf(Opcode(), SELECT_NONZERO_F64, SELECT_NONZERO_I64) && source == 0)
        return IR_TYPE::U32;
    return Opcode() == MOV_IMM && source != 0 ? IR_TYPE::F64 : GetAluTypes(Opcode()).source;
}

IR_TYPE CIRAluInstruction::GetDefaultDestinationType(uint32_t) const
{
    return GetAluTypes(Opcode()).destination;
}

bool CIRAluInstruction::IsCrossLaneOpcode() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::READS_OTHER_LANES);
}

bool CIRAluInstruction::UsesImplicitDerivatives() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::COARSE_DERIVATIVE);
}

bool CIRAluInstruction::IsConstantLoad() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::MOVES_IMMEDIATE) || (Opcode() == MOV && Source(0).IsImmediate());
}

bool CIRAluInstruction::IsAccumulatorOpcode() const
{
    return HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::WIDE_MULTIPLICATION) ||
           HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::DOT_PRODUCT);
}

bool CIRAluInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    // The cast below is valid only after this test, since `other` may be an instruction of any
    // kind.
    if (other.Kind() != Kind())
        return false;
    const auto& alu = static_cast<const CIRAluInstruction&>(other);
    return IsPredicated() == alu.IsPredicated() && m_isPredicateInverted == alu.m_isPredicateInverted &&
           m_condition == alu.m_condition && m_compareFlag == alu.m_compareFlag;
}

bool CIRAluInstruction::IsHoistable() const
{
    return CIRInstruction::IsHoistable() && Opcode() != MOV_IMM && !HasOpcodeTrait(Opcode(), SIROpcodeRow::COARSE_DERIVATIVE);
}

bool CIRAluInstruction::AcceptsUniformOperand() const
{
    // These read or build per-lane values that a uniform operand cannot stand for, and so do the readers of other lanes:
    // a prefix scan of a shared value differs in every lane.
    return !IsPredicated() && !IsCrossLaneOpcode() &&
           !IsAnyOf(Opcode(), DERIV_Y_FINE, INSERT_ELEMENT, MOV_IMM_LANES, RESCALE_THREAD_OFFSET);
}

bool CIRAluInstruction::AcceptsScalarSources() const
{
    if (m_opcodeClass == OPCODE_ARITY::ONE_SOURCE && Source(0).IsPresent() && Source(0).HasNarrowView())
        return false;
    return CIRInstruction::AcceptsScalarSources();
}

bool CIRAluInstruction::AcceptsSourceModifiers(const SHardwareWorkarounds& workarounds) const
{
    // Math opcodes are decided here in full and do not reach the tests below.
    if (UsesMathUnit())
    {
        return Platform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_B &&
               !(IsIntegerDivideOpcode(Opcode()) && workarounds.Has(WORKAROUND::DIVIDE_MODIFIERS_BY_MOVE));
    }
    // The opcode of a move or select says nothing about the type, so the destination has to
    // decide.
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::MOVE_OR_SELECT))
        return IsAnyOf(Destination(0).DataType(), IR_TYPE::F32, IR_TYPE::I32);
    return HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::SOURCE_MODIFIERS);
}

bool CIRAluInstruction::AcceptsConditionCode(IL_COMPARISON comparison) const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::FLAG_OF_ANY_COMPARISON) ||
           (HasOpcodeTrait(Opcode(), SIROpcodeRow::FLAG_OF_EQUALITY) &&
            IsAnyOf(comparison, IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL));
}

bool CIRAluInstruction::UsesPackedOperands() const
{
    // Holds for more than eight lanes when the destinations are packed and each counted source is
    // packed, scalar or immediate. An operand without a selector makes the answer false, except
    // for a dedicated destination, which is skipped.
    if (Width() <= 8)
        return false;
    for (uint32_t index = 0; index < GetDestinationCount(); ++index)
    {
        if (!IsDedicatedDestination(index) && !(Destination(index).HasSelector() && Destination(index).IsPacked()))
            return false;
    }
    return std::ranges::all_of(CountedSources(), [](const SIROperand& source) {
        return source.HasSelector() && (source.IsPacked() || source.IsScalar() || source.IsImmediate());
    });
}

bool CIRAluInstruction::IsPlainFloatAdd() const
{
    return Opcode() == ADD_F32 && !HasOperandSelector();
}

bool CIRAluInstruction::IsPlainFloatAddOrMul() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::FLOAT_ADD_OR_MUL) && !HasPartialChannelOverlap() &&
           GetFlagDestinationCount() == 0 && GetTiedSourceCount() == 0 && !HasOperandSelector();
}

bool CIRAluInstruction::HasTiedOperands() const
{
    return Opcode() == INSERT_ELEMENT || HasImplicitSource() || CIRInstruction::HasTiedOperands();
}

SOperandTie CIRAluInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    // The implicit source is the last of the counted ones: with three of them, destination 0 is
    // tied to source 2.
    if (HasImplicitSource() && destination == 0 && HasOpcodeTrait(Opcode(), SIROpcodeRow::MERGES_INTO_ELEMENT))
        return {OPERAND_TIE::COPIED, GetCountedSourceCount() - 1, offset};
    return CIRInstruction::ClassifyOperandAccess(destination, offset);
}

// Marks the source as coming from the accumulator and takes its registers away. For source 2 the
// mask gains the value 4. Bits are only ever added, so a source can't be turned back.
void CIRAluInstruction::UseAccumulatorForSource(uint32_t source)
{
    assert(source < g_cMaxAccumulatorSources);
    m_accumulatorSources = static_cast<uint8_t>(m_accumulatorSources | 1u << source);
    Source(source).SetRegisterCount(0);
}

bool CIRAluInstruction::SourceReadsAccumulator(uint32_t source) const
{
    // The bound is tested first, so a caller may ask about any index without an oversized shift. A
    // mask of 5 answers true for sources 0 and 2 and false for 1.
    return source < g_cMaxAccumulatorSources && (m_accumulatorSources >> source & 1) != 0;
}

ErrorCode CIRAluInstruction::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const
{
    const std::optional<bool> isMultiple = YieldsMultiple(*this, divisor, nonMultiples);
    // Tests whether there is a rule at all, not what it says.
    if (!isMultiple)
        return CIRInstruction::PropagateNonMultiple(divisor, nonMultiples, changed);
    // A result that is a multiple marks nothing; otherwise the register of destination 0 joins the
    // set and `changed` can report it to the caller.
    if (!HasOpcodeTrait(Opcode(), IR_KIND::ALU, SIROpcodeRow::WIDE_MULTIPLICATION))
        return *isMultiple ? ErrorCode::Ok() : MarkDestinationRegister(0, nonMultiples, changed);
    // The rule speaks of the low result alone: a multiple of four times anything has high bits of any value.
    constexpr uint32_t g_cLowResult = 1;
    for (uint32_t index = 0; index < GetDestinationCount(); ++index)
    {
        // Even if the rule holds, destinations other than 1 are marked; if it fails, destination 1
        // is too.
        if (index != g_cLowResult || !*isMultiple)
            TARN_TRY(MarkDestinationRegister(index, nonMultiples, changed));
    }
    return ErrorCode::Ok();
}

void CIRAluInstruction::PropagateRegisterBits(CBitVector& registers, bool& changed) const
{
    const auto isMarked = [&](const SIROperand& destination) {
        return !destination.IsPresent() || registers.Test(destination.Register());
    };
    // A reader of the carry adds nothing once its present destinations are all marked; absent ones
    // count as marked. In other cases the base class decides.
    if (!HasOpcodeTrait(Opcode(), SIROpcodeRow::READS_CARRY) || !std::ranges::all_of(DestinationSlots(), isMarked))
        CIRInstruction::PropagateRegisterBits(registers, changed);
}

// Changes the instruction only when it returns true. A register in source 0 alone needs no change,
// one in source 1 alone needs a swap that keeps the meaning, and one in both or neither gives
// false.
bool CIRAluInstruction::MakeRegisterFirstSource(uint32_t number)
{
    // Accumulator bits name sources by index and SwapSources would leave them behind, so such
    // instructions are refused.
    if (ReadsAccumulator() || !IsAnyOf(GetSourceCount(), 1u, 2u))
        return false;
    const bool isFirst = Source(0).IsRegister(number);
    const bool isSecond = GetSourceCount() == 2 && Source(1).IsRegister(number);
    const bool isSelect = IsFlagSelectOpcode(Opcode());
    if (isSecond && !isFirst && (IsCommutative() || isSelect))
    {
        // For register 5, a select of r7 and r5 becomes one of r5 and r7 with the predicate
        // inverted, which picks the same value in each lane.
        SwapSources(0, 1);
        // A select commutes only together with its predicate.
        if (isSelect)
            m_isPredicateInverted = !m_isPredicateInverted;
        return true;
    }
    return isFirst && !isSecond;
}

void CIRAluInstruction::DemoteToSimd8Form()
{
    // Asked before the register counts shrink, so that the answer describes the instruction as it
    // came in.
    const bool makesScalars = AcceptsScalarSources();
    // The minimum lowers counts and never raises them: 4 and 2 become 1, while an operand without
    // registers stays at 0.
    for (SIROperand& destination : DestinationSlots())
        destination.SetRegisterCount(std::min(destination.RegisterCount(), 1u));
    for (SIROperand& source : SourceSlots())
        source.SetRegisterCount(std::min(source.RegisterCount(), 1u));
    for (uint32_t index = 0; index < GetCountedSourceCount(); ++index)
    {
        if (makesScalars && Source(index).IsPresent())
            SetSourceRegister(index, Source(index).Register(), Source(index).Element());
    }
    MarkNarrowedToSimd8();
}

// Keeps the sign of the old conversion, so the value must fit the narrower type. GetSourceDataType
// looks up the new opcode and follows by itself.
void CIRAluInstruction::NarrowConversionSourceToWord()
{
    SetOpcode(NarrowConversion(Opcode(), &SConversionFamily::SWidths::word, false));
}

void CIRAluInstruction::NarrowConversionSourceToByte()
{
    SetOpcode(NarrowConversion(Opcode(), &SConversionFamily::SWidths::byte, false));
}

// For sources known to be nonnegative: 40000 survives as an unsigned word, but a signed word with
// the same bits reads as -25536.
void CIRAluInstruction::NarrowConversionSourceToUnsignedWord()
{
    SetOpcode(NarrowConversion(Opcode(), &SConversionFamily::SWidths::word, true));
}

void CIRAluInstruction::NarrowConversionSourceToUnsignedByte()
{
    SetOpcode(NarrowConversion(Opcode(), &SConversionFamily::SWidths::byte, true));
}

void CIRAluInstruction::ReplaceDivideByMultiply()
{
    // Other opcodes keep theirs, so the caller must not invert a source unless the opcode is a
    // float division.
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::FLOAT_DIVISION))
        SetOpcode(Opcode() == DIV_F32 ? MUL_F32 : MUL_F64);
}

// The opcode must be a float add: anything but ADD_F32 turns into MAD_F64. Afterwards a + b reads
// a * b + b, so the caller still has to put the two factors into sources 0 and 1.
ErrorCode CIRAluInstruction::InsertSourceAndRemapOpcode()
{
    // The slot comes first, so a failure returns with opcode and class unchanged.
    TARN_TRY(InsertSourceSlot(1));
    m_opcodeClass = OPCODE_ARITY::THREE_SOURCES;
    SetOpcode(Opcode() == ADD_F32 ? MAD_F32 : MAD_F64);
    return ErrorCode::Ok();
}

} // namespace TARN
