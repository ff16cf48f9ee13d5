// The folding rules, by the number of sources.
#include "ir/kinds/alu/folding/alu_folder.h"

#include "compiler/target/client.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_opcodes.h"
#include "ir/kinds/alu/folding/alu_evaluation.h"
#include "support/constant_folding.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cAllBits = 0xFFFFFFFF;

/// Tells later instructions what a constant load writes.
ErrorCode RecordConstantDefinitions(const CIRInstruction& load, CKnownConstantMap& constants)
{
    // A predicated load may leave old values in its destination, so its immediate can't be
    // recorded. The loop below pairs sources and destinations by index, which needs one immediate
    // for each destination.
    if (load.IsPredicated() || load.CountImmediateSources() != load.GetDestinationCount())
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < load.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = load.Destination(index);
        if (!destination.IsPresent())
            continue;
        SKnownConstant constant{load.Source(index).Immediate(), IsFloatType(destination.DataType()),
                                load.Source(index).Selector()};
        // A raw move saturates as a float move does.
        if (destination.IsSaturated() && GetDataTypeKind(destination.DataType()) == IR_TYPE_KIND::RAW)
            constant.value = SaturateFloat(constant.value);
        // Recorded in the form that the destination holds, after the saturation above.
        TARN_TRY(constants.RecordRegisterConstant(destination.Register(), load.ConvertValueForDestination(index, constant)));
    }
    return ErrorCode::Ok();
}

// The argument must have exactly one bit set: 8 gives 3, while 0 would give 32, which is no valid
// shift count.
uint32_t Log2OfPowerOfTwo(uint32_t value)
{
    return static_cast<uint32_t>(std::countr_zero(value));
}

SIROperand MakeImmediateOperand(uint32_t value, OPERAND_SELECTOR selector)
{
    SIROperand immediate = SIROperand::MakeImmediate(value);
    immediate.SetSelector(selector);
    return immediate;
}

} // namespace

// An instruction leaves here in one of three ways: untouched, edited in place, or with a
// replacement for the caller to put in. A constant load only records what it writes.
ErrorCode CIRAluInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    // Cleared first, so that the early returns don't leave an old replacement behind.
    replacement.Reset();
    // These forms have operands that folding doesn't see.
    if (m_opcodeClass == OPCODE_ARITY::OTHER || HasImplicitSource() || ReadsAccumulator() || WritesAccumulator())
        return ErrorCode::Ok();
    if (IsConstantLoad())
        return RecordConstantDefinitions(*this, context.constants);

    CAluFolder folder(*this, context);
    TARN_TRY(folder.Run());
    replacement = folder.TakeReplacement();
    // A fold into a constant load is recorded at once, so that instructions after it can fold on
    // the result without another visit.
    return replacement && replacement->IsConstantLoad() ? RecordConstantDefinitions(*replacement, context.constants)
                                                        : ErrorCode::Ok();
}

// Reads the constants of all sources before any rule runs, as every rule looks at m_constants and
// not at the operands. The order of the tests matters: two-source operations are simplified even
// with tied sources, the others are not. Three-source operations that write a flag are left alone
// too, while the unary and binary rules make that test themselves.
ErrorCode CAluFolder::Run()
{
    for (uint32_t source = 0; source < std::min(m_alu.GetSourceCount(), MAX_SOURCES); ++source)
        m_constants[source] = ReadOperandConstant(m_alu, source, m_context.constants);

    if (m_alu.GetOpcodeClass() == OPCODE_ARITY::TWO_SOURCES)
        return SimplifyBinary();
    if (m_alu.GetTiedSourceCount() != 0)
        return ErrorCode::Ok();
    if (m_alu.GetOpcodeClass() == OPCODE_ARITY::ONE_SOURCE)
        return SimplifyUnary();
    if (WritesFlag())
        return ErrorCode::Ok();
    switch (m_alu.Opcode())
    {
    case MAD_F32: return SimplifyFloatMultiplyAdd();
    case MAD_I32:
    case MAD_I32_BY_I16:
    case MAD_U32: return SimplifyIntegerMultiplyAdd();
    case BITFIELD_INSERT: return SimplifyBitfieldInsert();
    default: return ErrorCode::Ok();
    }
}

// A known source uses the selector recorded with its constant, which may differ from the one on
// the operand.
OPERAND_SELECTOR CAluFolder::SelectorOf(uint32_t source) const
{
    return IsKnown(source) ? m_constants[source]->selector : m_alu.Source(source).Selector();
}

// Takes the lowest selector among destination 0 and the sources. Lower values stand for wider
// elements, so one narrow operand can't narrow the result.
OPERAND_SELECTOR CAluFolder::CommonSelector() const
{
    OPERAND_SELECTOR selector = m_alu.Destination(0).Selector();
    for (uint32_t source = 0; source < m_alu.GetSourceCount(); ++source)
        selector = std::min(selector, SelectorOf(source));
    return selector;
}

// For the float rules; the integer rules compare the value with 0 directly.
bool CAluFolder::IsZero(uint32_t source) const
{
    return IsKnown(source) && IsFloatZero(Value(source));
}

// Zero times an infinity or a NaN is a NaN, so the product isn't dropped when the other factor is
// known to be one. An unknown factor doesn't prevent it, as DropsZeroProducts() has to allow the
// step in any case.
bool CAluFolder::TakesProductAsZero() const
{
    const auto isSpecial = [&](uint32_t source) { return IsKnown(source) && IsFloatInfinityOrNaN(Value(source)); };
    return DropsZeroProducts() && ((IsZero(0) && !isSpecial(1)) || (IsZero(1) && !isSpecial(0)));
}

// True for 1.0 and for -1.0, because the sign bit is masked off. Callers ask IsNegative as well
// and move the sign to the other operand. A precise instruction has no unit factors.
bool CAluFolder::IsUnitFactor(uint32_t source) const
{
    return IsKnown(source) && (Value(source) & ~g_cFloatSignBit) == g_cFloatOne && !m_alu.IsPrecise();
}

// A use count means something only while the chains are tracking; otherwise a destination that is
// present counts as used.
bool CAluFolder::IsUnused(const SIROperand& destination) const
{
    return !destination.IsPresent() || (m_context.chains.IsTracking() && m_context.chains.HasUseCount(destination.Register(), 0));
}

SIROperand CAluFolder::ImmediateFor(uint32_t source) const
{
    return MakeImmediateOperand(Value(source), SelectorOf(source));
}

// Folds when the only source is known. Instructions that need their operation, such as those
// writing a flag, get at most an immediate source.
ErrorCode CAluFolder::SimplifyUnary()
{
    if (!IsKnown(0))
        return ErrorCode::Ok();
    TARN_REQUIRE(m_alu.Opcode() != WIDEN_WORDS);
    // These keep their operation, and a known source becomes only an immediate.
    if (m_alu.Opcode() == ROUND_EVEN_F32 || (WritesFlag() && IsAnyOf(m_alu.Opcode(), CEIL_F32, TRUNC_F32)))
        return MakeImmediate(0);
    // The difference of two infinities is no zero.
    const bool isFinite = (Value(0) & g_cFloatExponentMask) != g_cFloatExponentMask;
    // A constant would replace only the value, so a flag writer stays. For a precise derivative
    // the exponent test above rules out infinities and NaNs, whose difference isn't 0.
    if (WritesFlag() || (m_alu.UsesImplicitDerivatives() && m_alu.IsPrecise() && !isFinite))
        return ErrorCode::Ok();
    const std::optional<uint32_t> result = EvaluateUnary(m_alu.Opcode(), *m_constants[0], m_alu.Destination(0), KeepsDenormals());
    return result ? ReplaceWithConstant(*result, CommonSelector()) : ErrorCode::Ok();
}

// Folds completely only when all four sources are known. Otherwise only the offset is turned into
// an immediate, and with an unknown offset nothing happens.
ErrorCode CAluFolder::SimplifyBitfieldInsert()
{
    constexpr uint32_t width = 0, offset = 1, field = 2, base = 3;
    if (!IsKnown(offset))
        return ErrorCode::Ok();
    if (!IsKnown(width) || !IsKnown(field) || !IsKnown(base))
        return MakeImmediate(offset);
    return ReplaceWithConstant(InsertBitField(Value(width), Value(offset), Value(field), Value(base)), CommonSelector());
}

// Adding zero quiets a NaN before a minimum or maximum sees it.
bool CAluFolder::IsProtectedZeroAdd() const
{
    // The value is compared as bits, so only a positive zero in source 1 is protected; 0x80000000
    // is not.
    if (m_alu.Opcode() != ADD_F32 || m_context.client != CLIENT::OPENCL || !m_context.keepsZeroAddBeforeMinMax || !IsKnown(1) ||
        Value(1) != 0 || !m_alu.Destination(0).IsPresent())
        return false;
    // One protected reader among the uses is enough to keep the addition.
    for (const CIRInstruction& user : m_context.chains.BeginUses(m_alu.Destination(0).Register()))
    {
        // The float minimum and maximum are the readers that the added zero protects.
        if (IsAnyOf(user.Opcode(), MAX_F32, MIN_F32))
            return true;
    }
    return false;
}

ErrorCode CAluFolder::SimplifyBinary()
{
    const IR_OPCODE opcode = m_alu.Opcode();
    // These keep their form for the passes that read them as they are.
    if (IsAnyOf(opcode, SCALE_INDEX, SUB_BORROW_OUT, BITFIELD_MASK) || IsProtectedZeroAdd())
        return ErrorCode::Ok();
    // The offset of a per-lane constant read keeps its shape for the pass that merges such reads.
    if (IsAnyOf(opcode, SHL, MUL_WIDE_I32) && m_alu.HasUserChain(m_context.client, m_context.chains))
        return ErrorCode::Ok();
    // Without a constant, only operations of a register with itself can be simplified, and these
    // would lose a flag result.
    if (!IsKnown(0) && !IsKnown(1))
        return WritesFlag() ? ErrorCode::Ok() : SimplifyEqualSources();

    // Comes before the evaluation and the placement of immediates, which look at the instruction
    // as this step leaves it.
    DropUnusedCarry();
    if (IsKnown(0) && IsKnown(1))
        return EvaluateBinaryConstants();
    // Exactly one source is known from here on, so 1 - known is the index of the unknown one.
    const uint32_t known = IsKnown(1) ? 1 : 0;
    return WritesFlag() ? PlaceImmediate(known) : SimplifyWithOneConstant(known);
}

ErrorCode CAluFolder::EvaluateBinaryConstants()
{
    const bool isWide = HasOpcodeTrait(m_alu.Opcode(), IR_KIND::ALU, SIROpcodeRow::WIDE_MULTIPLICATION);
    // EvaluateBinary gives the low half of a wide product, which belongs to destination 1. The
    // fold is possible only if nobody needs destination 0.
    if (isWide && !IsUnused(m_alu.Destination(0)))
        return ErrorCode::Ok();
    // The operation has to stay for its flag, so only source 1 becomes an immediate.
    if (WritesFlag())
        return MakeImmediate(1);
    const std::optional<uint32_t> result =
        EvaluateBinary(m_alu.Opcode(), Value(0), Value(1), m_alu.Destination(0).IsSaturated(), KeepsDenormals());
    if (result)
        return ReplaceWithConstant(*result, std::min(SelectorOf(0), SelectorOf(1)), isWide ? 1 : 0);
    // Reached by a selection between two different constants, which still depends on its
    // predicate.
    return m_alu.Opcode() == SELECT ? MakeImmediate(1) : ErrorCode::Ok();
}

// Needs both operands to read the same elements of the same register; only their negation may
// differ.
ErrorCode CAluFolder::SimplifyEqualSources()
{
    const SIROperand &left = m_alu.Source(0), &right = m_alu.Source(1);
    if (!left.IsPresent() || left.Register() != right.Register() || left.RegisterCount() != right.RegisterCount() ||
        left.IsScalar() != right.IsScalar() || left.Element() != right.Element() || left.IsAbsolute() != right.IsAbsolute() ||
        left.HasNarrowView() || right.HasNarrowView())
        return ErrorCode::Ok();

    const IR_OPCODE opcode = m_alu.Opcode();
    const bool isOpposite = left.IsNegated() != right.IsNegated();
    // An operation with itself gives the value back only for these.
    if (!isOpposite && IsAnyOf(opcode, AND, OR, AVG_I32, AVG_U32))
        return ReplaceWithSourceMove(0);
    // A value and its negation cancel in an addition and an average; a value and itself in an exclusive or.
    const bool cancels =
        isOpposite ? IsAnyOf(opcode, ADD_I32, AVG_I32) || (opcode == ADD_F32 && DropsZeroAddends()) : opcode == XOR;
    // For AVG_I32, x and -x give (0 + 1) >> 1, which is 0. The float sum also needs
    // DropsZeroAddends(), because an infinity and its negation add up to a NaN.
    return cancels ? ReplaceWithConstant(0, CommonSelector()) : ErrorCode::Ok();
}

// Tries the identities that belong to one opcode. Cases without a rule of their own go to
// PlaceImmediate, which tests the identities of addition and multiplication.
ErrorCode CAluFolder::SimplifyWithOneConstant(uint32_t known)
{
    switch (m_alu.Opcode())
    {
    case ASR:
    case SHL:
    case SHR:
    case SHL_I32:
    case ASR_I32:
        if (Value(known) != 0)
            return PlaceImmediate(known);
        // A shifted zero stays zero, and a shift by zero is a move of source 0.
        return known == 0 ? ReplaceWithConstant(0, SelectorOf(0)) : ReplaceWithSourceMove(0);
    case AND:
    case MIN_U32: return SimplifyLattice(known, g_cAllBits, 0);
    case MIN_U16: return SimplifyLattice(known, UINT16_MAX, 0);
    case MIN_U8: return SimplifyLattice(known, UINT8_MAX, 0);
    case OR:
    case MAX_U32: return SimplifyLattice(known, 0, g_cAllBits);
    case MAX_U16: return SimplifyLattice(known, 0, UINT16_MAX);
    case MAX_U8: return SimplifyLattice(known, 0, UINT8_MAX);
    case XOR: return Value(known) == 0 ? ReplaceWithSourceMove(1 - known) : PlaceImmediate(known);
    // The math operations take an immediate only where MathTakesImmediates() allows it; elsewhere
    // the source stays a register.
    case POW_F32:
    case REM_I32:
    case REM_U32: return MathTakesImmediates() ? PlaceImmediate(known) : ErrorCode::Ok();
    case DIV_I32:
    case DIV_U32: return SimplifyIntegerDivide(known);
    case DIV_F32: return SimplifyFloatDivide(known);
    case MAX_I16:
    case MAX_I8:
    case MIN_I16:
    case MIN_I8: return ErrorCode::Ok();
    default: return PlaceImmediate(known);
    }
}

// The absorbing value decides the result alone, the neutral one returns the other source. For AND
// these are 0 and all ones, for OR the reverse; MIN_U16 uses 0xFFFF as neutral, so the constant
// must be stored without extra upper bits.
ErrorCode CAluFolder::SimplifyLattice(uint32_t known, uint32_t neutral, uint32_t absorbing)
{
    if (Value(known) == absorbing)
        return ReplaceWithConstant(absorbing, SelectorOf(known));
    return Value(known) == neutral ? ReplaceWithSourceMove(1 - known) : PlaceImmediate(known);
}

ErrorCode CAluFolder::SimplifyIntegerDivide(uint32_t known)
{
    const bool isSigned = m_alu.Opcode() == DIV_I32;
    // An unsigned divide by zero gives all ones, so a zero dividend gives 0 only where the divisor, unknown here, is not 0.
    if (known == 0)
        return Value(0) == 0 && isSigned ? ReplaceWithConstant(0, SelectorOf(0)) : ErrorCode::Ok();
    const uint32_t divisor = Value(1);
    // All ones is -1 in a signed divide, so the move is negated. In an unsigned divide it is the
    // largest divisor and isn't handled here. A later case turns an unsigned divide by 8 into a
    // shift by 3.
    if (divisor == 1 || (isSigned && divisor == g_cAllBits))
        return ReplaceWithSourceMove(0, divisor != 1);
    // An arithmetic shift would round negative dividends the wrong way.
    if (!isSigned && std::has_single_bit(divisor))
        return ReplaceWithOperation(SHR, {m_alu.Source(0), MakeImmediateOperand(Log2OfPowerOfTwo(divisor), SelectorOf(1))});
    // A known zero divisor is left in its register, and the divide is not changed.
    return divisor != 0 && MathTakesImmediates() ? PlaceImmediate(1) : ErrorCode::Ok();
}

ErrorCode CAluFolder::SimplifyFloatDivide(uint32_t known)
{
    // 1.0 / x becomes a reciprocal. A dividend of -1.0 is left as it is.
    if (known == 0)
        return IsUnitFactor(0) && !IsNegative(0) ? ReplaceWithOperation(RCP_F32, {m_alu.Source(1)}) : ErrorCode::Ok();
    if (IsUnitFactor(1))
        return ReplaceWithSourceMove(0, IsNegative(1));
    // x / 4.0 becomes x * 0.25. For a divisor such as 3.0 the reciprocal is itself rounded and the
    // result may differ in its last bit, hence the need for Reassociates().
    if (Reassociates() && !m_alu.HasFlag(INSTRUCTION_FLAG::PRE_MARKED))
    {
        const float reciprocal = FoldFloatDiv(KeepsDenormals(), 1.0f, std::bit_cast<float>(Value(1)));
        return ReplaceWithOperation(MUL_F32,
                                    {m_alu.Source(0), MakeImmediateOperand(std::bit_cast<uint32_t>(reciprocal), SelectorOf(1))});
    }
    return MathTakesImmediates() ? PlaceImmediate(1) : ErrorCode::Ok();
}

// Only source 1 can be an immediate.
ErrorCode CAluFolder::PlaceImmediate(uint32_t known)
{
    const bool isSelect = IsFlagSelectOpcode(m_alu.Opcode());
    // A known source 0 has to move to source 1, which is possible only if the operands may trade
    // places: in a commutative operation, or in a selection whose predicate can be inverted.
    if (known == 0 && !m_alu.IsCommutative() && !isSelect)
        return ErrorCode::Ok();
    TARN_TRY(MakeImmediate(known));
    // An identity gives a replacement and ends the work, so the swap below is skipped. Flag
    // writers don't try, since a move would not produce their flag.
    if (const std::optional<ErrorCode> status = WritesFlag() ? std::nullopt : ApplyIdentity(known))
        return *status;
    if (known == 0)
    {
        // The swap comes last, because m_constants and the index used by the rules above refer to
        // the old positions.
        m_alu.SwapSources(0, 1);
        // The predicate chooses between the two sources, so after the swap it must choose the
        // opposite one.
        if (isSelect)
            m_alu.SetPredicateInverted(!m_alu.IsPredicateInverted());
    }
    return ErrorCode::Ok();
}

// Returns no value when no identity fits, which tells PlaceImmediate to go on; any status, even a
// successful one, means that the instruction has been dealt with.
std::optional<ErrorCode> CAluFolder::ApplyIdentity(uint32_t known)
{
    const IR_OPCODE opcode = m_alu.Opcode();
    const uint32_t other = 1 - known;
    if ((IsIntegerAddOpcode(opcode) && Value(known) == 0) || (opcode == ADD_F32 && IsZero(known) && DropsZeroAddends()))
        return ReplaceWithSourceMove(other);
    if (opcode == MUL_F32 && IsZero(known) && DropsZeroProducts())
        return ReplaceWithConstant(0, SelectorOf(known));
    if (opcode == MUL_F32 && IsUnitFactor(known))
        return ReplaceWithSourceMove(other, IsNegative(known));
    // Only the low half of the product follows these identities, so a wide multiplication
    // qualifies when destination 0 is absent, and the result goes to destination 1.
    if (HasOpcodeTrait(opcode, IR_KIND::ALU, SIROpcodeRow::WIDE_MULTIPLICATION) && !m_alu.Destination(0).IsPresent())
        return ApplyProductIdentity(known, 1);
    return IsNarrowMultiplyOpcode(opcode) ? ApplyProductIdentity(known, 0) : std::nullopt;
}

std::optional<ErrorCode> CAluFolder::ApplyProductIdentity(uint32_t known, uint32_t destination)
{
    const uint32_t factor = Value(known);
    if (factor == 0)
        return ReplaceWithConstant(0, SelectorOf(known), destination);
    // All ones counts as -1 only in a signed type and becomes a negated move; as an unsigned
    // factor it is just a large number.
    if (factor == 1 || (factor == g_cAllBits && GetDataTypeKind(m_alu.GetSourceDataType(known)) == IR_TYPE_KIND::SIGNED))
        return ReplaceWithSourceMove(1 - known, factor != 1, destination);
    return {};
}

// Sources 0 and 1 are the factors, source 2 is the addend. The cases run from most to least known,
// and later ones rely on earlier ones having returned.
ErrorCode CAluFolder::SimplifyFloatMultiplyAdd()
{
    constexpr uint32_t addend = 2;
    const bool dropsAddend = IsZero(addend) && DropsZeroAddends();
    if (IsKnown(0) && IsKnown(1) && IsKnown(addend))
    {
        // Where denormals are not kept, the machine flushes the operands and the result.
        const auto flushed = [&](uint32_t bits) { return KeepsDenormals() ? bits : FlushDenormalBits(bits); };
        const auto asFloat = [&](uint32_t source) { return std::bit_cast<float>(flushed(Value(source))); };
        // The result is flushed as well as the operands, since the product and sum of normal
        // floats can still be denormal.
        return ReplaceWithConstant(flushed(std::bit_cast<uint32_t>(FoldFloatMad(asFloat(0), asFloat(1), asFloat(addend)))),
                                   CommonSelector());
    }
    // With a product of zero only the addend is left, either as a constant or as a move.
    if (TakesProductAsZero())
        return IsKnown(addend) ? ReplaceWithConstant(Value(addend), SelectorOf(addend)) : ReplaceWithSourceMove(addend);
    if (IsKnown(0) && IsKnown(1))
    {
        const SIROperand product =
            MakeImmediateOperand(FoldFloatMultiply(KeepsDenormals(), Value(0), Value(1)), CommonSelector());
        // The addend is unknown here, as the case of three constants has returned above. Rounding
        // the product before the addition can change the result, so this too needs Reassociates().
        return Reassociates() ? ReplaceWithOperation(ADD_F32, {m_alu.Source(addend), product}) : ErrorCode::Ok();
    }

    // Unless a factor is known, these are simply the two factors.
    const uint32_t known = IsKnown(0) ? 0 : 1, other = 1 - known;
    const auto operandFor = [&](uint32_t source) { return IsKnown(source) ? ImmediateFor(source) : m_alu.Source(source); };
    // 1.0 * x + c becomes x + c, and -1.0 * x + c becomes -x + c; with a droppable zero addend
    // just the move of x or -x is left.
    if (IsUnitFactor(known))
    {
        return dropsAddend ? ReplaceWithSourceMove(other, IsNegative(known))
                           : ReplaceWithOperation(ADD_F32, {NegatedIf(other, IsNegative(known)), operandFor(addend)});
    }
    // x * k + 0 becomes x * k. This also applies when neither factor is known, with both staying
    // registers.
    return dropsAddend ? ReplaceWithOperation(MUL_F32, {m_alu.Source(other), operandFor(known)}) : ErrorCode::Ok();
}

ErrorCode CAluFolder::SimplifyIntegerMultiplyAdd()
{
    constexpr uint32_t addend = 2;
    // The multiplier of MAD_I32_BY_I16 reads only the low 16 bits of the second factor, with their sign.
    uint32_t secondFactor = IsKnown(1) ? Value(1) : 0;
    // The cast keeps the low half and extends its sign: 0x0001FFFF becomes -1, stored as
    // 0xFFFFFFFF.
    if (m_alu.Opcode() == MAD_I32_BY_I16)
        secondFactor = static_cast<uint32_t>(static_cast<int16_t>(secondFactor));
    if (IsKnown(0) && IsKnown(1))
    {
        // Unsigned arithmetic wraps modulo 2 to the power 32 without undefined behaviour, and
        // gives the same low bits as a signed product. Factors 3 and 5 with an addend of 2 fold to
        // 17.
        const uint32_t product = Value(0) * secondFactor;
        if (IsKnown(addend))
            return ReplaceWithConstant(product + Value(addend), CommonSelector());
        if (m_alu.GetDestinationCount() == 2 && m_alu.CountOrdinaryDestinations() == 1)
            DropDestination(1);
        return ReplaceWithOperation(m_alu.Opcode() == MAD_I32 ? ADD_I32 : ADD_U32,
                                    {m_alu.Source(addend), MakeImmediateOperand(product, CommonSelector())});
    }
    if (IsKnown(0))
    {
        // Only 16 bits of the second factor count there.
        if (m_alu.Opcode() == MAD_I32_BY_I16 && !std::in_range<int16_t>(static_cast<int32_t>(Value(0))))
            return IsKnown(addend) ? MakeImmediate(addend) : ErrorCode::Ok();
        const SIROperand last = IsKnown(addend) ? ImmediateFor(addend) : m_alu.Source(addend);
        return ReplaceWithOperation(m_alu.Opcode(), {m_alu.Source(1), ImmediateFor(0), last});
    }
    // With neither factor known, a known addend can still become an immediate.
    if (!IsKnown(1))
        return IsKnown(addend) ? MakeImmediate(addend) : ErrorCode::Ok();
    if (!IsKnown(addend))
        return MakeImmediate(1);
    // A multiplication by a power of two with a zero addend is a shift: x * 8 + 0 becomes x
    // shifted left by 3. Other known factors leave the instruction as it is, and a factor of 0
    // fails the single-bit test.
    if (Value(addend) != 0 || !std::has_single_bit(secondFactor))
        return ErrorCode::Ok();
    return ReplaceWithOperation(SHL_I32, {m_alu.Source(0), MakeImmediateOperand(Log2OfPowerOfTwo(secondFactor), SelectorOf(1))});
}

} // namespace TARN
