/*
 * Folds one instruction channel by channel from what is known of its sources.
 * EvaluateKnownChannels turns each operand into per-channel facts with ReadSource, passes one
 * channel of all operands at a time to EvaluateChannel, and filters the outcome through Stored
 * before it is reported for a destination. An unknown fact is the common fallback, so a step that
 * cannot decide returns default facts instead of an error. GetMoveForResult is the gate: an opcode
 * for which it gives NONE is not evaluated at all. Nothing is kept between calls, and the caller's
 * facts are only read.
 */
#include "ilpasses/values/channel_evaluation.h"

#include "support/float_formats.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

// The compare-selects need four: two values to compare and two to pick from. Operand arrays of
// this size are indexed up to the instruction's source count, so an opcode admitted by
// GetMoveForResult must not have more sources.
constexpr uint32_t g_cMaxEvaluatedSources = 4;
// Only the low five bits of a shift count matter, so a shift by 33 shifts by 1. The mask also
// keeps the C++ shift defined, which it is not for counts of 32 and above.
constexpr uint32_t g_cShiftCountMask = 31;

/// One channel of each operand.
using SChannelSources = std::array<SChannelFact, g_cMaxEvaluatedSources>;
using SChannelResults = std::array<SChannelFact, g_cMaxEvaluatedDestinations>;

// Relies on the compare-select opcodes being consecutive enumerators.
bool IsCompareSelect(IL_OPCODE opcode)
{
    return opcode >= SELECT_CMP_F32 && opcode <= SELECT_CMP_U32;
}

/// Whether a narrow integer operand holds `value` unchanged. Folding is done in 32 bits and cannot follow a wrap-around.
bool FitsPrecision(uint32_t value, IL_OPERAND_TYPE type, IL_PRECISION precision)
{
    if (precision == IL_PRECISION::FULL || HasFloatSign(type))
        return true;
    const uint32_t range = precision == IL_PRECISION::BITS_16 ? 0x10000 : 0x100;
    // The bias moves the signed range to start at zero, so one unsigned comparison covers both
    // ends. With 16 bits, -1 becomes 0xFFFFFFFF + 0x8000 = 0x7FFF and fits, while 0x8000 becomes
    // 0x10000 and does not.
    return value + (type == IL_OPERAND_TYPE::I32 ? range / 2 : 0) < range;
}

SOperandFacts ReadSource(const CShaderInstruction& instruction, uint32_t index, const CChannelFacts& facts)
{
    // Stored facts describe a register before modifiers, so a modified operand supplies nothing.
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(index);
    if (token.HasModifier())
        return {};

    SOperandFacts supplied = facts.Of(token);
    for (SHADER_CHANNEL channel : g_cChannels)
    {
        // A copy found in a temporary is dropped. The copies that leave here therefore come from a
        // constant register that this operand reads directly, which EvaluateSelfComparison relies
        // on when it compares source tokens.
        SChannelFact& fact = supplied[ChannelIndex(channel)];
        if (token.IsImmediate())
            fact = SChannelFact::Constant(instruction.GetImmediateForChannel(index, channel));
        else if (token.type == IL_REGISTER_TYPE::CONSTANT_REGISTER && token.IsPlain())
            fact = SChannelFact::CopyOf(token.number, token.Select(channel));
        else if (fact.IsCopy())
            fact = SChannelFact();

        if (fact.IsConstant() &&
            !FitsPrecision(fact.value, GetOpcodeOperandType(instruction.GetOpcode(), index), token.precision))
            fact = SChannelFact();
    }
    return supplied;
}

SChannelResults Constants(uint32_t first)
{
    return {SChannelFact::Constant(first)};
}

SChannelResults Constants(uint32_t first, uint32_t second)
{
    return {SChannelFact::Constant(first), SChannelFact::Constant(second)};
}

// The quotient goes to the first destination and the remainder to the second; -7 / 2 gives -3 and
// -1. Division by zero and INT32_MIN / -1 are undefined in C++, so they stay unknown.
SChannelResults DivideSigned(int32_t dividend, int32_t divisor)
{
    if (divisor == 0 || (dividend == INT32_MIN && divisor == -1))
        return {};
    return Constants(static_cast<uint32_t>(dividend / divisor), static_cast<uint32_t>(dividend % divisor));
}

// Requires constants in all sources that the instruction has; the slots beyond them hold the
// default value 0. Results are in destination order, and one that is not set stays unknown.
SChannelResults EvaluateConstants(SShaderOpcodeToken header, const SChannelSources& sources)
{
    const uint32_t left = sources[0].value;
    const uint32_t right = sources[1].value;
    const auto holds = [&] { return ConstantsCompare(GetOpcodeOperandType(header.opcode, 0), header.comparison, left, right); };

    switch (header.opcode)
    {
    case MOV:
    case MOV_I32:
    case MOV_U32:
    case MOV_F32: return Constants(left);
    case SELECT_CMP_F32:
    case SELECT_CMP_I32:
    // Sources 0 and 1 are compared; source 2 is the value if the comparison holds, source 3 if it
    // does not.
    case SELECT_CMP_U32: return Constants(sources[holds() ? 2 : 3].value);
    case SELECT:
        if (header.zeroTest != IL_ZERO_TEST::ZERO && header.zeroTest != IL_ZERO_TEST::NON_ZERO)
            return {};
        // With a ZERO test and left = 0 both sides are true and source 1 is picked; with NON_ZERO
        // and left = 0 they differ and source 2 is picked.
        return Constants(sources[(left == 0) == (header.zeroTest == IL_ZERO_TEST::ZERO) ? 1 : 2].value);
    case DERIV_X:
    case DERIV_Y:
    case DERIV_X_COARSE:
    case DERIV_X_FINE:
    case DERIV_Y_COARSE:
    case DERIV_Y_FINE:
        // The difference of two infinities or NaNs is not zero.
        return header.precise && (left & g_cFloatExponentMask) == g_cFloatExponentMask ? SChannelResults() : Constants(0);
    case ADD_I32:
    case ADD_U32: return Constants(left + right);
    case DIVREM_I32: return DivideSigned(static_cast<int32_t>(left), static_cast<int32_t>(right));
    case DIVREM_U32: return right == 0 ? SChannelResults() : Constants(left / right, left % right);
    case MUL_WIDE_I32:
    // The second destination takes the low 32 bits, which are the same for signed and unsigned
    // factors. Nothing is claimed about the first.
    case MUL_WIDE_U32: return {SChannelFact(), SChannelFact::Constant(left * right)};
    // Unsigned subtraction wraps, so INT32_MIN maps to itself without signed overflow.
    case NEG_I32: return Constants(0 - left);
    case MAX_U32: return Constants(std::max(left, right));
    case MIN_U32: return Constants(std::min(left, right));
    case NOT: return Constants(~left);
    case SHL: return Constants(left << (right & g_cShiftCountMask));
    case SHR: return Constants(left >> (right & g_cShiftCountMask));
    case CMP_F32:
    case CMP_I32:
    case CMP_U32: return Constants(holds() ? UINT32_MAX : 0);
    default: return {};
    }
}

/// A select between immediates on the comparison of a constant register with itself.
SChannelResults EvaluateSelfComparison(const CShaderInstruction& select, const SChannelSources& sources, bool assumesNoNaN)
{
    if (!(select.GetSourceRegister(0) == select.GetSourceRegister(1)) || !select.GetSourceRegister(2).IsImmediate() ||
        !select.GetSourceRegister(3).IsImmediate())
        return {};

    const IL_COMPARISON comparison = select.GetHeader().comparison;
    const IL_OPERAND_TYPE type = GetOpcodeOperandType(select.GetOpcode(), 0);
    // The register's value is unknown, but a value compared with itself has the same outcome for
    // all numbers, so 0 can stand for them. Only a float NaN may differ: EQUAL holds for 0 and not
    // for NaN, so it is left undecided unless NaNs are ruled out, while LESS fails for both and
    // picks source 3.
    const bool holds = ConstantsCompare(type, comparison, 0, 0);
    if (!assumesNoNaN && holds != ConstantsCompare(type, comparison, g_cGpuFloatNaN, g_cGpuFloatNaN))
        return {};
    return {sources[holds ? 2 : 3]};
}

SChannelResults EvaluateChannel(const CShaderInstruction& instruction, const SChannelSources& sources, bool assumesNoNaN)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const auto used = std::span(sources).first(instruction.GetSourceCount());
    if (std::ranges::all_of(used, &SChannelFact::IsConstant))
        return EvaluateConstants(instruction.GetHeader(), sources);

    if (IsMoveOpcode(opcode) && sources[0].IsCopy())
    {
        // A move that widens is a conversion.
        const IL_PRECISION precision = instruction.GetSourceRegister(0).precision;
        if (precision == IL_PRECISION::FULL || precision == instruction.GetDestinationRegister(0).precision)
            return {sources[0]};
    }
    if (IsCompareSelect(opcode) && sources[0].IsCopy())
        return EvaluateSelfComparison(instruction, sources, assumesNoNaN);

    const auto isZero = [](const SChannelFact& fact) { return fact.IsConstant() && fact.value == 0; };
    // One zero factor settles both halves of the product, whatever the other factor is.
    if ((opcode == MUL_WIDE_I32 || opcode == MUL_WIDE_U32) && std::ranges::any_of(used, isZero))
        return Constants(0, 0);
    return {};
}

/// What a destination holds once `result` has been written to it.
SChannelFact Stored(SChannelFact result, const SShaderDestinationRegisterToken& destination, IL_OPERAND_TYPE resultType)
{
    // A constant that the destination cannot hold is forgotten, not truncated.
    if (!IsPlainTemporary(destination) || (destination.clientFlag && destination.precision != IL_PRECISION::FULL) ||
        (result.IsConstant() && !FitsPrecision(result.value, resultType, destination.precision)))
        return {};
    result.precision = destination.precision;
    return result;
}

} // namespace

SInstructionFacts EvaluateKnownChannels(const CShaderInstruction& instruction, const CChannelFacts& facts, bool assumesNoNaN)
{
    SInstructionFacts written;
    const IL_OPCODE move = GetMoveForResult(instruction.GetOpcode());
    // A predicated instruction may leave its destination as it was, so its result is not known
    // even with constant sources.
    if (move == NONE || instruction.IsPredicated())
        return written;

    SOperandFacts operands[g_cMaxEvaluatedSources];
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        operands[index] = ReadSource(instruction, index, facts);

    for (SHADER_CHANNEL channel : g_cChannels)
    {
        const uint32_t slot = ChannelIndex(channel);
        const SChannelSources sources = {operands[0][slot], operands[1][slot], operands[2][slot], operands[3][slot]};
        const SChannelResults results = EvaluateChannel(instruction, sources, assumesNoNaN);
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            // Channels outside the write mask stay unknown in the result, just like undecided
            // writes, so the caller needs the mask to tell them apart.
            if (const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(index);
                destination.Writes(channel))
                written[index][slot] = Stored(results[index], destination, GetOpcodeOperandType(move, 0));
        }
    }
    return written;
}

// An opcode handled in EvaluateConstants must also be listed here or it is never reached. The
// operand type of the returned move also decides how Stored checks the range of a result: ADD_I32
// is checked as signed, SELECT as unsigned.
IL_OPCODE GetMoveForResult(IL_OPCODE opcode)
{
    switch (opcode)
    {
    case MOV:
    case SELECT_CMP_F32:
    case CMP_F32:
    case DERIV_X:
    case DERIV_Y:
    case DERIV_X_COARSE:
    case DERIV_X_FINE:
    case DERIV_Y_COARSE:
    case DERIV_Y_FINE: return MOV;
    case MOV_I32:
    case SELECT_CMP_I32:
    case ADD_I32:
    case DIVREM_I32:
    case MUL_WIDE_I32:
    case NEG_I32:
    case CMP_I32: return MOV_I32;
    case MOV_U32:
    case SELECT_CMP_U32:
    case SELECT:
    case ADD_U32:
    case DIVREM_U32:
    case MAX_U32:
    case MIN_U32:
    case MUL_WIDE_U32:
    case NOT:
    case SHL:
    case SHR:
    case CMP_U32: return MOV_U32;
    case MOV_F32: return MOV_F32;
    default: return NONE;
    }
}

} // namespace TARN
