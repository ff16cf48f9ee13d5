// The machine code of the ALU opcodes that are the same on every generation.
#include "ir/kinds/alu/alu_instruction.h"

#include "ir/kinds/alu/alu_opcodes.h"
#include "ir/kinds/alu/split_rules.h"
#include "ir/lowering/lowering.h"

namespace TARN
{

namespace
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

// The horizontal stride of 0 makes lanes 0 to 3 all read one element, and the vertical stride of 4
// moves on to the next quad, so lanes 4 to 7 read the element four further on.
constexpr SRegion g_cQuadRegion = {4, 4, 0};
// Lane numbers within a quad, counted from lane 0, which is the one that both derivatives
// subtract.
constexpr uint32_t g_cRightNeighbour = 1, g_cLowerNeighbour = 2;

// Depends on the order of the NATIVE_TYPE enumerators: those up to B are accepted by position, and
// F by name. A type inserted before B would be accepted too.
constexpr bool IsLaneType(NATIVE_TYPE type)
{
    return type <= B || type == F;
}

bool HasNativeWidth(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Width(), 8u, 16u);
}

/// The split rule of the instructions that have one source.
bool MustSplitUnary(const CLowering& lower)
{
    // Touching the accumulator, as destination or through source 0, is a second reason to halve,
    // but only on hardware with that workaround.
    const CIRInstruction& alu = lower.Instruction();
    const bool usesAccumulator = alu.WritesAccumulator() || alu.SourceReadsAccumulator(0);
    return lower.MustSplit() || (usesAccumulator && lower.Has(WORKAROUND::SPLIT_SIMD16_ACCUMULATOR));
}

/// Gives the lanes that the predicate skips their old value, unless it is in place.
ErrorCode EmitOldValueCopy(const CLowering& lower, bool isSplit, NATIVE_TYPE type)
{
    const CIRInstruction& alu = lower.Instruction();
    // An old value exists only as a source beyond the counted ones. Without a predicate every
    // enabled lane is written, so there is nothing to keep.
    if (!alu.IsPredicated() || alu.GetCountedSourceCount() == alu.GetSourceCount())
        return ErrorCode::Ok();
    const SIROperand& destination = alu.Destination(0);
    SIROperand old = alu.TiedSource(0);
    // An immediate has no register that could match the destination, so it always needs the move.
    if (!old.IsImmediate() && (!old.IsPresent() || old.Register() == destination.Register()))
        return ErrorCode::Ok();
    // An old value without a view of its own takes that of the destination, so that both name the
    // same part of each lane.
    if (old.Selector() == OPERAND_SELECTOR::ANY)
        old.SetView(destination.View());
    // These moves have to come before the predicated operation, which then overwrites just the
    // lanes that its predicate lets through. The caller passes its own split decision, so copy and
    // operation are cut alike.
    for (const CLowering& piece : lower.Halves(isSplit))
        TARN_TRY(piece.Lanes().Mov(piece.Destination(destination, type), piece.Source(old, type)));
    return ErrorCode::Ok();
}

/// Source 1, negated for a subtraction, in which its own modifiers don't count.
CNativeOperand SecondSource(const CLowering& piece, NATIVE_TYPE type)
{
    const CIRInstruction& alu = piece.Instruction();
    // Subtractions are emitted as ADD, so the sign change happens here. An immediate is negated
    // modulo 2^32: 5 becomes 0xFFFFFFFB, and adding that to 7 gives 2. Types other than UD and D
    // take the negated immediate as a word.
    if (!HasOpcodeTrait(alu.Opcode(), SIROpcodeRow::SUBTRACTION))
        return piece.Source(1, type);
    // An immediate has no modifiers.
    if (alu.Source(1).IsImmediate())
        return Imm(0 - alu.Source(1).Immediate(), type == UD || type == D ? type : W);
    return piece.Source(1, type).Abs(false).Negate();
}

/// Where regions are restricted, only align16 can pack the results of float arithmetic on whole lanes.
bool NeedsAlign16(const CIRAluInstruction& alu, const CNativeKernel& kernel)
{
    // Every condition must hold: a float add or multiply, a product with restricted regions, a
    // packed result that isn't the accumulator, no scalar source, and at least one whole-lane
    // source. With all sources packed like the result, the answer is false.
    if (!HasOpcodeTrait(alu.Opcode(), SIROpcodeRow::FLOAT_ADD_OR_MUL) ||
        !HasRestrictedRegions(kernel.GetPlatform().productFamily) || alu.WritesAccumulator() || !alu.Destination(0).IsPacked())
        return false;
    const auto fitsAlign16 = [](const SIROperand& source) {
        return !source.IsScalar() && (!source.HasSelector() || source.IsPacked());
    };
    const auto hasWholeLanes = [](const SIROperand& source) { return !source.HasSelector() && !source.IsImmediate(); };
    return std::ranges::all_of(alu.Sources(), fitsAlign16) && std::ranges::any_of(alu.Sources(), hasWholeLanes);
}

} // namespace

ErrorCode CIRAluInstruction::EmitNative(CNativeKernel& kernel) const
{
    using Native = NATIVE_OPCODE;
    // Conversions have different source and destination types, so they leave before the single
    // type used by the switch is worked out.
    if (IsConversionOpcode(Opcode()))
        return EmitConversion(kernel);

    // The type implied by the opcode. It also carries the signedness, which is why DIV_I32 and
    // DIV_U32, or the signed and unsigned averages, can share a case.
    const NATIVE_TYPE type = DataTypeToHardwareType(GetDefaultDestinationType(0));
    switch (Opcode())
    {
    case MOV_IMM: return EmitOneSource(kernel, Native::MOVE, UD);
    case MOV_IMM_BITS: return EmitImmediateLoad(kernel);
    // A plain move implies no type of its own, so the destination operand decides.
    case MOV: return EmitOneSource(kernel, Native::MOVE, DataTypeToHardwareType(Destination(0).DataType()));
    case COUNT_LEADING_ZEROS: return EmitOneSource(kernel, Native::COUNT_LEADING_ZEROS, type);
    case FRACT_F32: return EmitOneSource(kernel, Native::FRACTION, type);
    case FLOOR_F32: return EmitOneSource(kernel, Native::ROUND_DOWN, type);
    case NOT: return EmitOneSource(kernel, Native::NOT, type);
    case ROUND_EVEN_F32: return EmitRounding(kernel, Native::ROUND_NEAREST_EVEN);
    case CEIL_F32: return EmitRounding(kernel, Native::ROUND_UP);
    case TRUNC_F32: return EmitRounding(kernel, Native::ROUND_TO_ZERO);
    case DERIV_X_COARSE: return EmitDerivative(kernel, g_cRightNeighbour);
    case DERIV_Y_COARSE: return EmitDerivative(kernel, g_cLowerNeighbour);

    case COS_F32: return EmitMathFunction(kernel, MATH_FUNCTION::COS);
    case EXP2_F32: return EmitMathFunction(kernel, MATH_FUNCTION::EXP);
    case LOG2_F32: return EmitMathFunction(kernel, MATH_FUNCTION::LOG);
    case RCP_F32: return EmitMathFunction(kernel, MATH_FUNCTION::RECIPROCAL);
    case RSQ_F32: return EmitMathFunction(kernel, MATH_FUNCTION::RECIPROCAL_SQRT);
    case SIN_F32: return EmitMathFunction(kernel, MATH_FUNCTION::SIN);
    case SQRT_F32: return EmitMathFunction(kernel, MATH_FUNCTION::SQRT);
    case POW_F32: return EmitMathFunction2(kernel, MATH_FUNCTION::POWER, type);
    case DIV_I32:
    case DIV_U32: return EmitMathFunction2(kernel, MATH_FUNCTION::INTEGER_QUOTIENT, type);
    case REM_I32:
    case REM_U32: return EmitMathFunction2(kernel, MATH_FUNCTION::INTEGER_REMAINDER, type);

    case AND: return EmitTwoSource(kernel, Native::AND, type);
    case OR: return EmitTwoSource(kernel, Native::OR, type);
    case XOR: return EmitTwoSource(kernel, Native::XOR, type);
    case ASR: return EmitTwoSource(kernel, Native::SHIFT_RIGHT_ARITHMETIC, type);
    case SHL: return EmitTwoSource(kernel, Native::SHIFT_LEFT, type);
    case SHR: return EmitTwoSource(kernel, Native::SHIFT_RIGHT, type);
    case AVG_I32:
    case AVG_U32: return EmitTwoSource(kernel, Native::AVERAGE, type);
    case ADD_F32:
    case ADD_I32:
    case ADD_U32:
    case ADD_I16:
    case ADD_U16:
    case ADD_I8:
    case ADD_U8:
    case ADD_ADDRESS_I32:
    // Subtractions share the native ADD with the additions; SecondSource negates source 1 for
    // them.
    case SUB_U32:
    case SUB_U16:
    case SUB_U8: return EmitTwoSource(kernel, Native::ADD, type);
    case MUL_F32:
    case MUL_I16:
    case MUL_U16:
    case MUL_I8:
    case MUL_U8: return EmitTwoSource(kernel, Native::MULTIPLY, type);

    case MAD_F32: return EmitThreeSourceOperation(kernel, Native::MULTIPLY_ADD);
    case MERGE_PIXEL_MASKS: return EmitMaskMerge(kernel);
    case SCALE_INDEX: return EmitScale(kernel);
    case SELECT: return EmitFlagSelect(kernel);
    case ADD_CARRY_OUT:
    case SUB_BORROW_OUT: return EmitIntegerAddSubCarryOut(kernel);
    case ADD_CARRY_IN:
    case SUB_BORROW_IN: return EmitIntegerAddSubCarry(kernel);
    case PLANE: return EmitPlane(kernel);
    // These only group their sources, and have no code of their own.
    case DOT3_F32:
    case DOT4_F32: return ErrorCode::Ok();
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRAluInstruction::EmitOneSource(CNativeKernel& kernel, NATIVE_OPCODE opcode, NATIVE_TYPE type) const
{
    // One lane, as in the two-source emitter: folding a scalar instruction of the message headers to a constant leaves a
    // move of that width.
    TARN_REQUIRE((HasNativeWidth(*this) || Width() == 1) && IsLaneType(type));
    const SIROperand& destination = Destination(0);
    // The opcode fixes the size and the operand the signedness, which matters for saturation and
    // for widening.
    type = WithSignednessOf(type, destination.DataType());
    // Raw data has no sign or range, so a raw move that saturates or has a source modifier is done
    // as a float move, where these have a meaning.
    const bool isRawMove = Opcode() == MOV && GetDataTypeKind(destination.DataType()) == IR_TYPE_KIND::RAW;
    if (isRawMove && (destination.IsSaturated() || HasSourceModifier()))
        type = F;
    // A constant keeps its bits exactly, be it a denormal or a NaN.
    if (IsConstantLoad() && IsAnyOf(type, F, D) && !destination.IsSaturated() && !destination.HasSelector() &&
        !Source(0).HasSelector() && GetCondition() == IL_COMPARISON::NONE)
        type = UD;

    const CLowering lower(*this, kernel);
    // A packed result fed by whole lanes is split too, whatever the general rule says.
    const bool isSplit = MustSplitUnary(lower) || (destination.IsPacked() && !Source(0).HasSelector());
    // The old value is moved as UD instead of F so that its bits arrive unchanged, even if they
    // are a denormal or a NaN.
    TARN_TRY(EmitOldValueCopy(lower, isSplit, type == F ? UD : type));
    for (const CLowering& piece : lower.Halves(isSplit))
        TARN_TRY(piece.Operation(GetCondition()).Op(opcode, piece.Destination(0, type), piece.Source(0, type)));
    return ErrorCode::Ok();
}

ErrorCode CIRAluInstruction::EmitConversion(CNativeKernel& kernel) const
{
    TARN_REQUIRE(HasNativeWidth(*this));
    // Both types come from the opcode; the destination operand may change only the signedness. The
    // move itself converts, because its two operands have different types.
    const SAluTypes types = GetAluTypes(Opcode());
    const NATIVE_TYPE from = DataTypeToHardwareType(types.source);
    const NATIVE_TYPE to = WithSignednessOf(DataTypeToHardwareType(types.destination), Destination(0).DataType());

    const CLowering lower(*this, kernel);
    const bool isSplit = MustSplitUnary(lower);
    // D stands in for F here because the old value is already in the destination format and must
    // be copied, not treated as a number.
    TARN_TRY(EmitOldValueCopy(lower, isSplit, to == F ? D : to));
    for (const CLowering& piece : lower.Halves(isSplit))
        TARN_TRY(piece.Operation(GetCondition()).Mov(piece.Destination(0, to), piece.Source(0, from)));
    return ErrorCode::Ok();
}

ErrorCode CIRAluInstruction::EmitTwoSource(CNativeKernel& kernel, NATIVE_OPCODE opcode, NATIVE_TYPE type) const
{
    // Native two-source instructions take an immediate only as their last source, so a constant
    // has to be in source 1 by the time this runs.
    TARN_REQUIRE((HasNativeWidth(*this) || Width() == 1) && IsLaneType(type) && !Source(0).IsImmediate());
    type = WithSignednessOf(type, Destination(0).DataType());
    TARN_TRY(EmitDestinationMoves(kernel));

    const CLowering lower(*this, kernel);
    for (const CLowering& piece : lower.Halves(lower.MustSplit()))
    {
        // The align16 choice looks at the whole instruction, not at the piece, so both halves use
        // the same mode.
        const CNativeEmitter emit = piece.Operation(GetCondition()).Align16(NeedsAlign16(*this, kernel));
        TARN_TRY(emit.Op(opcode, piece.Destination(0, type), piece.Source(0, type), SecondSource(piece, type)));
    }
    return ErrorCode::Ok();
}

// The flag tells which lanes still have to be incremented.
ErrorCode CIRAluInstruction::EmitRounding(CNativeKernel& kernel, NATIVE_OPCODE opcode) const
{
    // The destination isn't the final rounded value yet: the flagged increment has to be added by
    // a later instruction. The flag is required for that reason, and the condition slot is taken
    // by ROUND_INCREMENT, so no comparison can be attached.
    TARN_REQUIRE(HasNativeWidth(*this) && GetFlagDestinationCount() != 0);
    TARN_TRY(EmitDestinationMoves(kernel));
    const CLowering lower(*this, kernel);
    return lower.Operation()
        .Condition(CONDITIONAL_MODIFIER::ROUND_INCREMENT, FlagDestination().Register())
        .Op(opcode, lower.Destination(0, F), lower.Source(0, F));
}

ErrorCode CIRAluInstruction::EmitImmediateLoad(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    for (const CLowering& piece : lower.Halves(lower.MustSplit()))
        TARN_TRY(piece.Lanes().Mov(piece.Destination(Destination(0), UD), ImmediateOf(Source(0))));
    return ErrorCode::Ok();
}

ErrorCode CIRAluInstruction::EmitScale(CNativeKernel& kernel) const
{
    TARN_REQUIRE(!Source(0).IsImmediate());
    TARN_TRY(EmitDestinationMoves(kernel));
    // From 16 lanes on, each element of the array takes two registers.
    const uint32_t scale = Source(1).Immediate() * (kernel.GetSimdWidth() >= 16 ? 2 : 1);
    SIROperand shift = Source(1);
    // Turns the scale into a shift, so it has to be a nonzero power of two. A scale of 32 in a
    // 16-lane kernel becomes 64, whose bit width is 7, and the shift is 6; with 8 lanes it is 5.
    shift.SetImmediate(static_cast<uint32_t>(std::bit_width(scale)) - 1);

    const CLowering lower(*this, kernel);
    for (const CLowering& piece : lower.Halves(lower.MustSplit()))
        TARN_TRY(piece.Operation(GetCondition()).Shl(piece.Destination(0, UD), piece.Source(0, UD), ImmediateOf(shift)));
    return ErrorCode::Ok();
}

// The last source gives the register, and the four before it are masks that may repeat.
ErrorCode CIRAluInstruction::EmitMaskMerge(CNativeKernel& kernel) const
{
    constexpr uint32_t maskCount = 4;
    TARN_REQUIRE(HasNativeWidth(*this));
    const CLowering lower(*this, kernel);
    // The whole register is copied regardless of the enabled lanes, because only one word of it is
    // replaced below. The copy is left out if the value is in place already.
    if (Destination(0).Register() != Source(maskCount).Register())
        TARN_TRY(lower.Lanes(8).NoMask().Mov(lower.DestinationBase(0), lower.SourceBase(maskCount)));

    // The mask is a single word rather than a value per lane, so it must be written even if the
    // first lane is disabled.
    const CNativeEmitter single = lower.Lanes(1).NoMask();
    const auto maskOf = [&](uint32_t source) { return lower.SourceBase(source).UW(GetElementSubregister()); };
    const CNativeOperand merged = lower.DestinationBase(0).UW(GetElementSubregister());
    bool isStarted = false;
    for (uint32_t source = 1; source < maskCount; ++source)
    {
        // Skips a mask equal to its predecessor. Registers A, A, B, B need one AND, of B with A;
        // A, B, A, A need two, the second harmlessly repeating A. If all four are equal, no AND is
        // emitted and the final move copies the mask.
        if (Source(source).Register() == Source(source - 1).Register())
            continue;
        TARN_TRY(single.And(merged, maskOf(source), isStarted ? merged : maskOf(source - 1)));
        isStarted = true;
    }
    return isStarted ? ErrorCode::Ok() : single.Mov(merged, maskOf(0));
}

ErrorCode CIRAluInstruction::EmitPlane(CNativeKernel& kernel) const
{
    TARN_REQUIRE(HasNativeWidth(*this));
    const CLowering lower(*this, kernel);
    // Source 0 is a scalar region that points at the plane's coefficients, and source 1 is taken
    // from its base register on. LoomC diverts planes with operand selectors before they get here.
    return lower.Operation(GetCondition())
        .Plane(lower.Destination(Destination(0), F), lower.Plain(0, F).Scalar(), lower.SourceBase(1).F());
}

ErrorCode CIRAluInstruction::EmitDerivative(CNativeKernel& kernel, uint32_t neighbour) const
{
    TARN_REQUIRE(HasNativeWidth(*this) && !Source(0).IsImmediate());
    TARN_TRY(EmitDestinationMoves(kernel));
    const CLowering lower(*this, kernel);
    // Makes a whole quad read one of its lanes. A scalar source has the same value in every lane
    // and keeps its region, so its derivative is the value minus itself.
    const auto laneOfQuad = [&](uint32_t lane) {
        SIROperand source = Source(0);
        if (source.IsScalar())
            return lower.Source(source, F);
        source.SetElement(lane);
        return lower.Source(source, F).ScaledRegion(g_cQuadRegion);
    };
    // For the x direction, lanes 0 to 3 all get element 1 minus element 0, and lanes 4 to 7
    // element 5 minus element 4; for y, elements 2 and 6 take the place of 1 and 5.
    return lower.Operation().Add(lower.Destination(Destination(0), F), laneOfQuad(neighbour), -laneOfQuad(0));
}

// The plain 32-bit sum or difference, without any carry. It serves the low half when its carry is
// unused, and is the first step of the high half.
ErrorCode CIRAluInstruction::EmitIntegerAddSub(CNativeKernel& kernel) const
{
    TARN_REQUIRE(HasNativeWidth(*this) && !Source(0).IsImmediate());
    const CLowering lower(*this, kernel);
    return lower.Lanes()
        .Saturate(Destination(0).IsSaturated())
        .Add(lower.Destination(0, UD), lower.Source(0, UD), SecondSource(lower, UD));
}

// The low halves of a 64-bit add or subtract: the carry (or borrow) goes to the accumulator, and from there to the flag that
// the high halves read.
ErrorCode CIRAluInstruction::EmitIntegerAddSubCarryOut(CNativeKernel& kernel) const
{
    // A pass drops the flag that nothing reads.
    if (GetFlagDestinationCount() == 0)
        return EmitIntegerAddSub(kernel);
    TARN_REQUIRE(HasNativeWidth(*this) && !Source(0).IsImmediate());
    const CLowering lower(*this, kernel);
    const NATIVE_OPCODE opcode = Opcode() == ADD_CARRY_OUT ? NATIVE_OPCODE::ADD_WITH_CARRY : NATIVE_OPCODE::SUBTRACT_WITH_BORROW;
    // The right operand isn't negated as in SecondSource, since the native borrow instruction
    // subtracts by itself.
    const SIROperand& right = Source(1);
    TARN_TRY(lower.Lanes()
                 .Saturate(Destination(0).IsSaturated())
                 .AccumulatorWrite()
                 .Op(opcode, lower.Destination(0, UD), lower.Source(0, UD),
                     right.IsImmediate() ? Imm(right.Immediate()) : lower.Source(1, UD)));
    // Must directly follow the operation, before anything else writes the accumulator. For
    // 0xFFFFFFFF + 1 the low result is 0 and the accumulator holds 1, so the lane's flag is set;
    // without a carry it holds 0 and the flag is cleared.
    return lower.Lanes()
        .Condition(CONDITIONAL_MODIFIER::NOT_EQUAL, FlagDestination().Register())
        .Cmp(Null().UD(), Acc().UD(), Imm(0u));
}

ErrorCode CIRAluInstruction::EmitIntegerAddSubCarry(CNativeKernel& kernel) const
{
    // The sum is formed in all lanes first, and the predicated second add then corrects those
    // whose flag is set. High halves 2 and 3 give 5, and 6 with a carry; 7 minus 2 gives 5, and 4
    // with a borrow.
    TARN_TRY(EmitIntegerAddSub(kernel));
    const CLowering lower(*this, kernel);
    const CNativeOperand sum = lower.Destination(0, UD);
    return lower.Lanes()
        .Saturate(Destination(0).IsSaturated())
        .Predicate(FlagSource().Register())
        .Add(sum, sum, Imm(Opcode() == ADD_CARRY_IN ? 1 : -1));
}

ErrorCode CIRAluInstruction::EmitFlagSelect(CNativeKernel& kernel) const
{
    const NATIVE_TYPE type = DataTypeToHardwareType(Destination(0).DataType());
    TARN_REQUIRE(HasNativeWidth(*this) && IsLaneType(type) && !Source(0).IsImmediate());
    const CLowering lower(*this, kernel);
    for (const CLowering& piece : lower.Halves(lower.MustSplit()))
    {
        // The predicate chooses a source here instead of switching lanes off: a set flag takes
        // source 0 and a clear one source 1, or the reverse if inverted. Each enabled lane is
        // written either way, so no old value has to be copied first.
        const CNativeEmitter emit = piece.Operation().Predicate(FlagSource().Register(), m_isPredicateInverted);
        TARN_TRY(emit.Sel(piece.Destination(0, type), piece.Source(0, type), piece.Source(1, type)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
