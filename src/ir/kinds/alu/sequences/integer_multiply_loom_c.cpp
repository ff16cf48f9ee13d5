// Integer products from LoomC on. The accumulator follows every channel group here, and one multiply gives the low half.
#include "ir/kinds/alu/sequences/sequences.h"

#include <tarn/platform.h>

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

/// The product of sources 0 and 1. The instruction's last destination is scratch.
class CMultiplication
{
public:
    CMultiplication(const CLowering& lower, NATIVE_TYPE type)
        : m_lower(lower), m_instruction(lower.Instruction()), m_type(type), m_left(m_instruction.Source(0)),
          m_right(m_instruction.Source(1)), m_scratch(m_instruction.LastDestination())
    {
    }

    ErrorCode EmitPrologue();
    ErrorCode EmitWideProduct() const;
    ErrorCode EmitLowProduct(PRODUCT_FAMILY product) const;
    ErrorCode EmitFullMultiplyAdd() const;
    ErrorCode EmitNarrowMultiplyAdd() const;

private:
    ErrorCode EmitAccumulatedProduct(const CLowering& row, const CNativeEmitter& emit, const CNativeOperand& high) const;
    ErrorCode EmitAlternateLaneProduct() const;
    /// The multiplier wants the narrower factor second.
    ErrorCode EmitMultiply(const CLowering& piece, const CNativeOperand& product, const CNativeOperand& right,
                           bool isLeftNarrow) const;
    /// A source whose immediate is given in 16 bits if it fits.
    CNativeOperand Compact(const CLowering& piece, const SIROperand& source) const;
    bool HasFullFactor() const { return !m_left.HasSelector() || !m_right.HasSelector(); }

    const CLowering& m_lower;
    const CIRInstruction& m_instruction;
    NATIVE_TYPE m_type;
    SIROperand m_left;
    SIROperand m_right;
    SIROperand m_scratch;
};

ErrorCode CMultiplication::EmitPrologue()
{
    TARN_REQUIRE(m_lower.IsSimd8Or16());
    TARN_TRY(m_instruction.EmitDestinationMoves(m_lower.Kernel()));
    if (!m_right.HasModifier() || !m_lower.Has(WORKAROUND::COPY_MODIFIED_MULTIPLY_SOURCE))
        return ErrorCode::Ok();

    // Only a full-width negation is the same whatever the signedness.
    const NATIVE_TYPE readType = m_right.IsAbsolute() || m_right.HasSelector() ? m_type : UD;
    TARN_TRY(m_lower.Lanes().Mov(m_lower.Base(m_scratch).As(m_type), m_lower.Source(m_right, readType)));
    const OPERAND_SELECTOR selector = m_right.Selector();
    m_right = SIROperand::MakeSource(m_scratch.Register(), m_scratch.RegisterCount());
    m_right.SetSelector(selector);
    return ErrorCode::Ok();
}

ErrorCode CMultiplication::EmitAccumulatedProduct(const CLowering& row, const CNativeEmitter& emit,
                                                  const CNativeOperand& high) const
{
    const CNativeOperand left = row.Source(m_left, m_type);
    TARN_TRY(emit.Mul(Acc().As(m_type), left, row.Source(m_right, UW)));
    return emit.AccumulatorWrite().MacHigh(high, left, row.Source(m_right, m_type));
}

ErrorCode CMultiplication::EmitWideProduct() const
{
    const SIROperand &high = m_instruction.Destination(g_cHighHalf), &low = m_instruction.Destination(g_cLowHalf);
    for (const CLowering& row : m_lower.Halves())
    {
        TARN_TRY(
            EmitAccumulatedProduct(row, row.Predicated(), high.IsPresent() ? row.Destination(high, m_type) : Null().As(m_type)));
        if (low.IsPresent())
            TARN_TRY(row.Predicated().Mov(row.Destination(low, m_type), Acc().As(m_type)));
    }
    return ErrorCode::Ok();
}

ErrorCode CMultiplication::EmitMultiply(const CLowering& piece, const CNativeOperand& product, const CNativeOperand& right,
                                        bool isLeftNarrow) const
{
    const CNativeOperand left = piece.Source(m_left, m_type);
    const bool isSwapped = isLeftNarrow && !m_right.HasSelector() && !m_right.IsImmediate();
    return piece.Predicated().Mul(product, isSwapped ? right : left, isSwapped ? left : right);
}

// The low-power products multiply 32 by 32 bits only in every second lane, so neither the mask nor the predicate applies.
ErrorCode CMultiplication::EmitAlternateLaneProduct() const
{
    const CNativeOperand scratch = m_lower.Base(m_scratch).As(m_type);
    for (const uint32_t lane : {0u, 1u})
    {
        const auto alternate = [&](const SIROperand& source) {
            const CNativeOperand operand = m_lower.Source(source, m_type);
            return source.IsScalar() ? operand : operand.Element(lane).Region(8, 4, 2);
        };
        const CNativeEmitter all = m_lower.Lanes().Width(m_lower.Width() / 2).NoMask();
        TARN_TRY(all.Mul(scratch.Element(lane).Stride(2), alternate(m_left), alternate(m_right)));
    }
    return m_lower.Predicated().Mov(m_lower.Destination(g_cLowHalf, m_type), scratch);
}

ErrorCode CMultiplication::EmitLowProduct(PRODUCT_FAMILY product) const
{
    const bool lacksFullMultiplier =
        IsAnyOf(product, PRODUCT_FAMILY::ZUL, PRODUCT_FAMILY::JOV) && !m_left.HasSelector() && !m_right.HasSelector();
    if (lacksFullMultiplier && !IsWordImmediate(m_right))
        return EmitAlternateLaneProduct();

    const SIROperand& low = m_instruction.Destination(g_cLowHalf);
    for (const CLowering& piece : m_lower.Halves(low.IsPacked() && HasFullFactor()))
    {
        TARN_TRY(EmitMultiply(piece, piece.Destination(low, m_type), piece.Source(m_right, lacksFullMultiplier ? UW : m_type),
                              IsAnyOf(m_left.Selector(), OPERAND_SELECTOR::BITS16, OPERAND_SELECTOR::BITS8)));
    }
    return ErrorCode::Ok();
}

ErrorCode CMultiplication::EmitFullMultiplyAdd() const
{
    for (const CLowering& row : m_lower.Halves())
    {
        TARN_TRY(EmitAccumulatedProduct(row, row.Lanes(), Null().As(m_type)));
        TARN_TRY(row.Operation().Add(row.Destination(0, m_type), Acc().As(m_type), row.Source(2, m_type)));
    }
    return ErrorCode::Ok();
}

CNativeOperand CMultiplication::Compact(const CLowering& piece, const SIROperand& source) const
{
    if (!IsWordImmediate(source))
        return piece.Source(source, m_type);
    // A full-width value from 0x8000 on is positive, and would not be as a signed word.
    const bool isSigned = m_type == D && (source.HasSelector() || source.Immediate() <= INT16_MAX);
    return Imm(source.Immediate(), isSigned ? W : UW);
}

ErrorCode CMultiplication::EmitNarrowMultiplyAdd() const
{
    const SIROperand &result = m_instruction.Destination(0), &addend = m_instruction.Source(2);
    const auto productOf = [&](const CLowering& piece) {
        if (m_lower.Width() == 8 && !result.IsSaturated())
            return Acc().As(m_type);
        return piece.Base(result.HasSelector() ? m_scratch : result, piece.PieceIndex()).As(m_type);
    };

    const bool splitsMultiply = result.IsPacked() && HasFullFactor();
    for (const CLowering& piece : m_lower.Halves(splitsMultiply))
        TARN_TRY(EmitMultiply(piece, productOf(piece), Compact(piece, m_right), m_left.Selector() == OPERAND_SELECTOR::BITS16));
    for (const CLowering& piece : m_lower.Halves(splitsMultiply || (result.IsPacked() && !addend.HasSelector())))
        TARN_TRY(piece.Operation().Add(piece.Destination(result, m_type), productOf(piece), Compact(piece, addend)));
    return ErrorCode::Ok();
}

} // namespace

ErrorCode EmitTwoResultSequence(const CLowering& lower, NATIVE_TYPE type, PRODUCT_FAMILY product)
{
    const CIRInstruction& instruction = lower.Instruction();
    const SIROperand &high = instruction.Destination(g_cHighHalf), &low = instruction.Destination(g_cLowHalf);
    // The high half comes only from the accumulator pair, whose first step takes the low word of a full-width factor.
    TARN_REQUIRE(!high.IsPresent() || (!instruction.Source(0).HasSelector() && !instruction.Source(1).HasSelector()));

    CMultiplication multiplication(lower, type);
    TARN_TRY(multiplication.EmitPrologue());
    const bool hasLargeImmediate = instruction.Source(1).IsImmediate() && !IsWordImmediate(instruction.Source(1));
    const bool suitsOneMultiply = low.IsPresent() && !low.IsSaturated() && !lower.Has(WORKAROUND::NO_NARROW_I32_MULTIPLY);
    if (high.IsPresent() || (!instruction.HasOperandSelector() && !suitsOneMultiply && !hasLargeImmediate))
        return multiplication.EmitWideProduct();
    return low.IsPresent() ? multiplication.EmitLowProduct(product) : ErrorCode::Ok();
}

ErrorCode EmitThreeSourceSequence(const CLowering& lower, NATIVE_TYPE type)
{
    CMultiplication multiplication(lower, type);
    TARN_TRY(multiplication.EmitPrologue());

    const SIROperand &left = lower.Instruction().Source(0), &right = lower.Instruction().Source(1);
    const bool isNarrow = left.HasSelector() || right.HasSelector() || IsWordImmediate(right);
    return isNarrow ? multiplication.EmitNarrowMultiplyAdd() : multiplication.EmitFullMultiplyAdd();
}

} // namespace TARN
