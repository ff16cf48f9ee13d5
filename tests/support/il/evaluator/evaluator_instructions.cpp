// The instructions of an invocation that are neither flow nor accesses: arithmetic with its fused products, and the loads
// of constants.
#include "tests/support/il/evaluator/evaluator.h"

#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/opcode_properties.h"
#include "il/output_decl.h"
#include "support/float_formats.h"
#include "tests/support/il/evaluator/evaluator_invocation.h"
#include "tests/support/il/evaluator/evaluator_values.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <ostream>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using TYPE = IL_REGISTER_TYPE;

// Destinations count as operands here too, so a full-precision lerp that writes a register of
// lower precision answers true, just as one that reads such a register does.
bool HasLowPrecisionOperand(const CShaderInstruction& instruction)
{
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (instruction.GetDestinationRegister(index).precision != IL_PRECISION::FULL)
            return true;
    }
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        if (instruction.GetSourceRegister(index).precision != IL_PRECISION::FULL)
            return true;
    }
    return false;
}

} // namespace

// ---- Other instructions

void CILInvocation::Execute(const CShaderInstruction& instruction)
{
    // Opcodes that need a path of their own leave early. The others have their sources read, a
    // plain result evaluated, and that result then changed in place by the steps that the
    // environment switches on. Bookkeeping that depends on the sources is worked out before Write
    // and stored after it, since the destination may be one of the sources.
    const IL_OPCODE opcode = instruction.GetOpcode();
    constexpr IL_OPCODE inert[] = {NONE, END_IF, LOOP, DO, CASE, DEFAULT, END_SWITCH, JOIN, BEGIN_ORDERED_ACCESS};
    // These opcodes leave before any source is read, so they write no register and put nothing
    // into the result of the run.
    if (std::ranges::count(inert, opcode) != 0 || IsBetween(opcode, PROBE_STORE_TIME, PROBE_INCREMENT))
        return;
    // Results are gathered with or, so a discard taken by an earlier instruction stays taken when
    // a later one does not hold. The form for any channel tests four channels, the others just the
    // first.
    if (IsBetween(opcode, DISCARD_CMP_F32, DISCARD_CMP_ANY_F32))
    {
        // The NaN test reads two sources as floats, so it asks for exactly two sources of a float
        // type; the words of an integer compare may look like a NaN without being one.
        const bool comparesFloats = instruction.GetSourceCount() == 2 && GetOpcodeOperandType(opcode, 0) == IL_OPERAND_TYPE::F32;
        for (uint32_t channel = 0; channel < (opcode == DISCARD_CMP_ANY_F32 ? g_cChannelCount : 1); ++channel)
        {
            const bool holds = Holds(instruction, channel);
            const bool comparesNaN = comparesFloats && (std::isnan(Read(instruction, 0).Float(channel)) ||
                                                        std::isnan(Read(instruction, 1).Float(channel)));
            m_result.isDiscarded |= holds;
            m_result.discardComparedNaN |= comparesNaN;
            // This is decided by channel. Where x holds on a NaN and y holds on plain numbers,
            // discardComparedNaN and discardHeldWithoutNaN are both set, which tells that the
            // discard would have happened without the NaN.
            m_result.discardHeldWithoutNaN |= holds && !comparesNaN;
        }
        return;
    }
    if (IsDerivative(opcode))
        return Derive(instruction);
    if (IsLaneOperation(opcode) || opcode == LANE_COUNT || opcode == LANE_ID)
        return ReadLanes(instruction);
    // The header's word is written by the thread's dispatch and the state register by the machine; no input of a run
    // gives either.
    if (ReadsMachineState(opcode))
        return Fail(OpcodeText(opcode) + ", which reads a value that the machine gives its thread");
    if (IsBetween(opcode, EVAL_AT_OFFSET, EVAL_AT_CENTROID))
        return EvaluateAt(instruction);
    if (opcode == LOAD_RAW && instruction.GetSourceRegister(1).type == TYPE::CONSTANT_BUFFER)
        return LoadConstants(instruction, Resolve(instruction.GetSource(1)));
    // The address of a constant has its byte offset in the low word and the number of its buffer in the high word.
    if (opcode == ADDRESS_OF && instruction.GetSourceRegister(0).type == TYPE::CONSTANT_BUFFER)
    {
        // The address is given twice, in x and y and again in z and w, so a destination that
        // writes either pair gets a whole one. For buffer 3 the words are 0, 3, 0, 3.
        const uint32_t buffer = Resolve(instruction.GetSource(0)).number;
        return Write(instruction, {SArithmeticResult::INTEGERS, {SILValue::Bits(0, buffer, 0, buffer), {}}});
    }
    // This takes apart what ADDRESS_OF put together: the second word of the pointer names the
    // buffer, and LoadConstants reads the byte offset from the first word of the same source.
    if (opcode == LOAD_PTR && instruction.GetSourceRegister(1).type == TYPE::CONSTANT_BUFFER)
        return LoadConstants(instruction, {TYPE::CONSTANT_BUFFER, Read(instruction, 0).bits[1]});
    // Emit does not end the instruction: control goes on to the test for queries and effects and,
    // where that fails, to the arithmetic below.
    if (IsEmission(opcode))
        Emit(instruction);
    if (IsQuery(opcode) || IsEffect(opcode))
        return Access(instruction);

    // All sources are read, modifiers taken, before anything is written. An instruction such as
    // add r0.xy, r0.yx, r1.xy therefore sees the old r0 in both channels, and the steps below
    // share one set of values.
    CILSources read(instruction.GetSourceCount());
    const std::span<const SILValue> sources = read.Values();
    for (uint32_t index = 0; index < sources.size(); ++index)
        read[index] = Read(instruction, index);
    NoteOpenQuotients(instruction, sources);
    NoteOpenNarrowedNaNs(instruction, sources);
    // Just DropKnownZeroDotProducts sets these factors. Without the reset, those of an earlier dot
    // product would be kept further down as the product of this instruction.
    m_loneDotFactors.reset();
    SArithmeticMode mode = ArithmeticMode(m_environment.flushesDenormals);
    // The mode is changed for this one instruction. A lerp whose registers are all of full
    // precision keeps the form of interpolation that the environment asks for.
    if (opcode == LERP_F32 && !m_environment.weighsLowPrecisionInterpolations && HasLowPrecisionOperand(instruction))
        mode.interpolatesByWeights = false;
    std::optional<SArithmeticResult> result =
        EvaluateArithmetic(instruction.GetHeader(), sources, instruction.GetDestinationRegister(0).writeMask, mode);
    if (!result)
        return Fail("unknown opcode " + OpcodeText(opcode));
    // This replaces the whole result, so it has to come before the steps that change single
    // channels; run later, it would undo their work.
    if (m_environment.sumsKnownOneLast)
        SumKnownOneLast(instruction, sources, *result);
    // Where only additions of zero drop, or a known one moves to the end of a dot product, the compile still knows the
    // constants that moves carry.
    const SHADER_MASK writeMask = instruction.GetDestinationRegister(0).writeMask;
    // The mask has to be taken before the write, as it asks what is known of the sources and the
    // destination may be one of them. Of the three terms joined for dropped products, just the
    // first changes the result; the others look at the sources, so the order in which they are
    // evaluated does not matter.
    const SHADER_MASK known = m_environment.dropsZeroProducts ? DropKnownZeroProducts(instruction, sources, *result) |
                                                                    KnownAbsorbedChannels(instruction, sources, writeMask) |
                                                                    KnownFoldedChannels(instruction, writeMask)
                              : m_environment.dropsZeroAddends || m_environment.sumsKnownOneLast
                                  ? KnownMoveChannels(instruction, sources)
                                  : SHADER_MASK::NONE;
    // This looks for channels that came out as +0, so it runs after the dropping of products,
    // which may have put the addend of a multiply-add, or a zero, into the result.
    if (m_environment.dropsZeroAddends)
        DropKnownZeroAddends(instruction, sources, *result);
    if (m_environment.fusesExpLogToPower && opcode == EXP2_F32)
        FuseExpLogToPower(instruction, *result);
    // The parts are read from the sources' entries now and stored after the write. A product
    // written over its own logarithm, as mul r0.x, r0.x, r1.x, still finds the logarithm that way.
    const std::optional<SPowerParts> powerParts =
        m_environment.fusesExpLogToPower ? PowerPartsOf(instruction, sources) : std::nullopt;
    constexpr IL_OPCODE toHalf[] = {F32_TO_F16, F32_TO_F16_RTZ, F32_TO_F16_RTP, F32_TO_F16_RTN};
    if (std::ranges::count(toHalf, opcode) != 0 && !sources.empty())
    {
        for (const SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
        {
            // Numbers and infinities keep what the conversion gave; just NaNs have a choice of
            // bits to settle.
            if (!std::isnan(sources[0].Float(ChannelIndex(channel))))
                continue;
            m_result.convertedNaNToHalf = true;
            uint32_t& half = result->values[0].bits[ChannelIndex(channel)];
            // Without this setting the evaluated NaN stands. In both cases its bits go into the
            // set below, so that a later look at a half can recognize a NaN that came from a
            // conversion.
            if (m_environment.halvesNaNsAsTheMachine)
            {
                constexpr uint32_t quietHalfNaN = 0x7E00;
                constexpr uint32_t floatMantissa = 0x007FFFFF;
                constexpr uint32_t droppedMantissaBits = 13;
                const uint32_t bits = sources[0].bits[ChannelIndex(channel)];
                // The sign moves from bit 31 to bit 15, the top ten mantissa bits are kept, and
                // the quiet bit is forced. For 0xFFA02000 the sign gives 0x8000 and the mantissa
                // 0x202000 >> 13 gives 0x101, so the half is 0xFF01.
                half = (bits >> 16 & 0x8000) | quietHalfNaN | (bits & floatMantissa) >> droppedMantissaBits;
            }
            m_convertedHalfNaNs.insert(half);
        }
    }
    // The pair in x and y takes the first source channel, the one in z and w the second.
    if (opcode == F32_TO_F64 && !sources.empty())
    {
        const SHADER_MASK written = instruction.GetDestinationRegister(0).writeMask;
        for (uint32_t pair = 0; pair < g_cChannelCount / 2; ++pair)
        {
            // A double fills two channels, and writing either of them is enough for its NaN to
            // matter. Both words are then replaced; the write mask still decides which of them
            // reaches the register.
            const bool isWritten = HasChannel(written, g_cChannels[2 * pair]) || HasChannel(written, g_cChannels[2 * pair + 1]);
            const uint32_t bits = sources[0].bits[pair];
            if (!isWritten || !std::isnan(std::bit_cast<float>(bits)))
                continue;
            // The note is made whether or not the bits are replaced, so a run learns that it
            // widened a NaN even when it keeps the evaluator's own.
            m_result.widenedNaN = true;
            if (!m_environment.widensNaNsAsTheMachine)
                continue;
            // The sign and the mantissa, moved up to the top of the double's and made quiet.
            constexpr uint32_t floatQuietBit = 1u << (g_cFloatMantissaBits - 1);
            constexpr uint32_t addedMantissaBits = g_cDoubleMantissaBits - g_cFloatMantissaBits;
            // The exponent is set to all ones, and the float's mantissa moves up by the difference
            // of the two widths, 52 - 23 = 29 bits. The float 0x7F800001 becomes quiet as mantissa
            // 0x400001 and widens to 0x7FF8000020000000, so x gets 0x20000000 and y gets
            // 0x7FF80000.
            const uint64_t widened = DoubleBitsOfHigh((bits & g_cFloatSignBit) | g_cDoubleHighExponentMask) |
                                     uint64_t{(bits | floatQuietBit) & g_cFloatMantissaMask} << addedMantissaBits;
            result->values[0].bits[2 * pair] = static_cast<uint32_t>(widened);
            result->values[0].bits[2 * pair + 1] = static_cast<uint32_t>(widened >> 32);
        }
    }
    // A precise instruction takes no part in fusing, neither as the add nor as the multiply, since
    // this flag guards both FuseProducts here and the keeping of products at the end.
    const bool fuses =
        m_environment.addsProductsUnrounded && !instruction.GetHeader().precise && result->format == SArithmeticResult::FLOATS;
    if (fuses && opcode == ADD_F32)
        FuseProducts(instruction, sources, *result);
    // Taken before the write, so that mov r0.xy, r0.yx exchanges the products of its two channels
    // instead of reading one that it has just replaced.
    const auto carried = CarriedProducts(instruction);
    if (m_environment.foldsReciprocalsOfRoots)
        FoldReciprocalsOfRoots(instruction, sources, *result);
    // The fraction of a tiny negative number rounds up to one: for -1e-10, x - floor(x) is 1 -
    // 1e-10, which as a float is 1.0. The largest float below one, 0x3F7FFFFF, takes its place.
    if (m_environment.keepsFractionsBelowOne && opcode == FRACT_F32 && result->format == SArithmeticResult::FLOATS)
    {
        for (uint32_t& bits : result->values[0].bits)
            bits = bits == std::bit_cast<uint32_t>(1.0f) ? std::bit_cast<uint32_t>(std::nextafter(1.0f, 0.0f)) : bits;
    }
    const auto roots = m_environment.foldsReciprocalsOfRoots ? CarriedRoots(instruction, sources) : std::nullopt;
    // This compares the result as it stands after the folds above with an evaluation that keeps
    // denormals, and may put a denormal back, so it must come before the write.
    if (m_environment.flushesDenormals && result->format == SArithmeticResult::FLOATS)
        NoteFlushedIdentities(instruction, sources, *result);
    const bool isSingleExtreme = (opcode == MIN_F32 || opcode == MAX_F32) && result->format == SArithmeticResult::FLOATS;
    const bool isDoubleExtreme = (opcode == MIN_F64 || opcode == MAX_F64) && result->format == SArithmeticResult::DOUBLES;
    const bool isSingleClamp = opcode == CLAMP_F32 && result->format == SArithmeticResult::FLOATS;
    const bool isDoubleClamp = opcode == CLAMP_F64 && result->format == SArithmeticResult::DOUBLES;
    // The counts are checked because NoteExchangedExtremes tells an extreme from a clamp by the
    // number of sources alone: two for a minimum or maximum, three for a clamp.
    if (((isSingleExtreme || isDoubleExtreme) && sources.size() == 2) ||
        ((isSingleClamp || isDoubleClamp) && sources.size() == 3))
        NoteExchangedExtremes(instruction, sources, *result);
    const bool keepsChains =
        m_environment.reassociatesParallelChains || m_environment.factorsMultiplyAddChains || m_environment.regroupsSharedFactors;
    SRegroupedFactors regrouped = {};
    // The three steps on chains share one result and run in this order, so a later one starts from
    // what an earlier one left there. The regrouped factors are held back until there is a chain
    // write to carry them.
    if (m_environment.regroupsSharedFactors)
        regrouped = RegroupSharedFactor(instruction, sources, *result);
    if (m_environment.reassociatesParallelChains)
        ReassociateParallelChains(instruction, sources, *result);
    if (m_environment.factorsMultiplyAddChains)
        FactorMultiplyAddChain(instruction, sources, *result);
    // Built from the sources before the write and handed on after it, like the products, roots and
    // power parts.
    const std::shared_ptr<SChainWrite> chainWrite = keepsChains ? MakeChainWrite(instruction, sources) : nullptr;
    if (chainWrite)
        chainWrite->regroupedFactors = regrouped;
    Write(instruction, *result, RoundedResults(instruction, sources, *result));
    if (chainWrite)
        KeepChainWrite(instruction, chainWrite);
    NoteKnownChannels(instruction, 0, known);
    // The low half of a wide product goes to the second destination.
    const bool isWideProduct = opcode == MUL_WIDE_I32 || opcode == MUL_WIDE_U32;
    // The first destination is covered by the mask noted above. The second has a write mask of its
    // own, and a product with a zero factor is zero in both halves, so the same test is asked
    // again with that mask.
    if (m_environment.dropsZeroProducts && isWideProduct && instruction.GetDestinationCount() > 1 &&
        instruction.GetDestination(1).token.type == TYPE::TEMPORARY)
    {
        NoteKnownChannels(instruction, 1,
                          KnownAbsorbedChannels(instruction, sources, instruction.GetDestinationRegister(1).writeMask));
    }
    // The entries for products, roots and power parts go in after the write and describe the value
    // that the destination now holds. Each was computed from the entries as they stood before it.
    if (carried)
        m_products[Resolve(instruction.GetDestination(0))] = *carried;
    if (roots)
        m_roots[Resolve(instruction.GetDestination(0))] = *roots;
    if (powerParts)
        m_powerParts[Resolve(instruction.GetDestination(0))] = *powerParts;
    // A saturated result is clamped and no longer equals the product of its factors, so nothing is
    // kept for it. A saturated add may still have fused above, because there the clamp comes after
    // the sum.
    if (!fuses || instruction.GetDestinationRegister(0).saturate)
        return;
    if (opcode == MUL_F32)
        KeepProducts(instruction, sources);
    // A normalization multiplies each channel by the reciprocal root, and that product fuses as one of a multiply.
    if (IsNormalizeOpcode(opcode) && sources.size() == 1)
    {
        // The length is the number of components that enter the root. The product is kept for
        // every channel written, whichever of them took part in the sum.
        const uint32_t length = opcode == NORMALIZE2_F32 ? 2 : opcode == NORMALIZE3_F32 ? 3 : 4;
        const SILValue factors[] = {sources[0], SILValue::Splat(std::bit_cast<uint32_t>(NormalizationScale(
                                                    sources[0], length, m_environment.keepsDotProductsRounded)))};
        KeepProducts(instruction, factors);
    }
    // With one product left, the dot product is simply that product, and an add that reads it can
    // fuse it. The factors are spread over the four channels because a dot product gives each
    // written channel the same value.
    if (m_loneDotFactors)
    {
        const SILValue factors[] = {SILValue::Splat(std::bit_cast<uint32_t>((*m_loneDotFactors)[0])),
                                    SILValue::Splat(std::bit_cast<uint32_t>((*m_loneDotFactors)[1]))};
        KeepProducts(instruction, factors);
    }
    // A quotient taken as a product with the reciprocal fuses as a product does, unless the compile fuses only the
    // multiplies that it was given.
    if (opcode == DIV_F32 && m_environment.dividesByReciprocal && !m_environment.keepsQuotientsUnfused && sources.size() == 2)
    {
        // The reciprocal is rounded to a float before it becomes a factor; just its product with
        // the dividend stays unrounded. For 5 / 3 the kept factors are 5 and the float nearest to
        // 1/3, not the exact quotient.
        SILValue reciprocals = sources[1];
        for (uint32_t& bits : reciprocals.bits)
            bits = std::bit_cast<uint32_t>(1 / std::bit_cast<float>(bits));
        const SILValue factors[] = {sources[0], reciprocals};
        KeepProducts(instruction, factors);
    }
}

void CILInvocation::NoteOpenQuotients(const CShaderInstruction& instruction, std::span<const SILValue> sources)
{
    // The IL's folding leaves a signed divide by zero, and the lowest integer divided by -1, unknown: no rule of the IL
    // gives their quotient or remainder, and a compile gives what the machine's divide gives. A narrow divide reads its
    // sources at its width.
    const IL_OPCODE opcode = instruction.GetOpcode();
    const uint32_t width = opcode == DIVREM_I8 ? 8 : opcode == DIVREM_I16 ? 16 : opcode == DIVREM_I32 ? 32 : 0;
    // The first open result is the one reported, so later divides are not looked at once a text is
    // there. The evaluated result itself stays as it is.
    if (width == 0 || sources.size() != 2 || !m_openResult.empty())
        return;
    SHADER_MASK written = instruction.GetDestinationRegister(0).writeMask;
    // A divide may write a quotient, a remainder or both, and either one is open in the cases
    // below, so a channel counts when any destination writes it.
    if (instruction.GetDestinationCount() > 1)
        written = written | instruction.GetDestinationRegister(1).writeMask;
    // The shift left drops the bits above the width, and the signed shift right brings the sign
    // back down. At 8 bits the word 0x000000FF becomes 0xFF000000 and then -1, while 0x00000180
    // becomes -128.
    const auto atWidth = [&](uint32_t word) {
        const uint32_t unused = 32 - width;
        return static_cast<int64_t>(static_cast<int32_t>(word << unused) >> unused);
    };
    for (const SHADER_CHANNEL channel : ChannelsOf(written & EnabledChannels(instruction)))
    {
        const int64_t dividend = atWidth(sources[0].bits[ChannelIndex(channel)]);
        const int64_t divisor = atWidth(sources[1].bits[ChannelIndex(channel)]);
        // The lowest integer has no positive counterpart at its width: at 8 bits, -128 / -1 would
        // be 128, and 127 is the highest. The values are held in 64 bits so that the negation is
        // exact at 32 bits too.
        if (divisor == 0 || (divisor == -1 && dividend == -(int64_t{1} << (width - 1))))
        {
            m_openResult = OpcodeText(opcode) + " of " + std::to_string(dividend) + " by " + std::to_string(divisor) +
                           ", whose quotient and remainder the IL leaves open";
            return;
        }
    }
}

void CILInvocation::NoteOpenNarrowedNaNs(const CShaderInstruction& instruction, std::span<const SILValue> sources)
{
    // No rule of the IL says which float NaN a double NaN narrows to: the IL's own is the NaN of float arithmetic, a compile
    // gives what the machine's conversion makes of the double's sign and payload, and an integer or bit instruction that
    // reads the word may tell the two apart. The written channels take the pairs in turn.
    if (instruction.GetOpcode() != F64_TO_F32 || sources.empty() || !m_result.openNarrowedNaN.empty())
        return;
    uint32_t pair = 0;
    for (const SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
    {
        // Disabled channels are passed over because their result reaches no register; the first
        // NaN found settles the note.
        if (HasChannel(EnabledChannels(instruction), channel) && std::isnan(sources[0].Double(pair)))
        {
            m_result.openNarrowedNaN = OpcodeText(F64_TO_F32) + " of a NaN, whose float NaN the IL leaves open";
            return;
        }
        // The pair moves on for each written channel, enabled or not, since the mask fixes which
        // double a channel takes. With the mask xz, x takes the first double and z the second;
        // with xyzw, z takes the first again.
        pair ^= 1;
    }
}

void CILInvocation::FuseProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                 SArithmeticResult& result)
{
    // A product fuses only into an add that is its one reader. Where the channels are taken apart, each channel of the IL add
    // is an add of its own, and one that reads a product in two of its channels, or in both sources of one, leaves it
    // rounded; a channel that adds a value to its own negation reads nothing there, as a compile that ignores signed zeros
    // and takes x - x as 0 leaves it.
    const SHADER_MASK enabled = instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction);
    // Counts how many reads this add makes of each register channel. The count has to be complete
    // before any channel is fused, because a later channel may read the same product as an earlier
    // one.
    std::map<std::pair<SILRegister, uint32_t>, uint32_t> reads;
    // Names the register channel behind a source, after the swizzle. Immediates and predicates
    // give nothing, as no kept product can stand behind them.
    const auto productRead = [&](uint32_t index, SHADER_CHANNEL channel) -> std::optional<std::pair<SILRegister, uint32_t>> {
        const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
        if (token.IsImmediate() || token.type == TYPE::PREDICATE)
            return std::nullopt;
        return std::pair{Resolve(instruction.GetSource(index)), ChannelIndex(token.Swizzle().Select(channel))};
    };
    // Both sources must name the same register channel and differ in sign alone, as in add r1.x,
    // r0.x, -r0.x. With an absolute value on one side the two are no longer opposites for a
    // negative x, so both sides have to agree on it.
    const auto cancels = [&](SHADER_CHANNEL channel) {
        const SShaderSourceRegisterToken first = instruction.GetSourceRegister(0);
        const SShaderSourceRegisterToken second = instruction.GetSourceRegister(1);
        const auto read = productRead(0, channel);
        return m_environment.fusesChannelsApart && read && read == productRead(1, channel) && first.negate != second.negate &&
               first.absolute == second.absolute;
    };
    // In add r1.xy, r0.xx, r2.xy both channels read r0.x, so its count is 2 and neither fuses
    // where channels are taken apart. With r0.xy in its place each count is 1 and both may fuse.
    for (const SHADER_CHANNEL channel : ChannelsOf(enabled))
    {
        for (uint32_t index = 0; index < 2 && !cancels(channel); ++index)
        {
            if (const auto read = productRead(index, channel))
                ++reads[*read];
        }
    }
    for (const SHADER_CHANNEL channel : ChannelsOf(enabled))
    {
        // Of two products the first source's is taken.
        for (uint32_t index = 0; index < 2 && !cancels(channel); ++index)
        {
            const auto read = productRead(index, channel);
            // A product that is read twice does not end the search: the other source of the
            // channel may still hold one that fuses.
            if (!read || (m_environment.fusesChannelsApart && reads[*read] != 1))
                continue;
            const auto found = m_products.find(read->first);
            if (found == m_products.end() || !found->second[read->second])
                continue;
            const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
            // Where the machine flushes denormals, it flushes the factors, the addend and the sum.
            const auto flushed = [&](float value) {
                return m_environment.flushesDenormals && std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value)
                                                                                                : value;
            };
            // The modifiers of the add's source apply to the product, so they are moved to its
            // factors: the absolute value to both, as |a * b| = |a| * |b|, and the negation to
            // one. The absolute value comes first, which makes -|a * b| come out right.
            auto [left, right] = *found->second[read->second];
            if (token.absolute)
                left = std::fabs(left), right = std::fabs(right);
            if (token.negate)
                left = -left;
            // The product enters the sum exactly and there is a single rounding. For a = 1 +
            // 2^-12, the rounded a * a is 1 + 2^-11, and adding -(1 + 2^-11) gives 0; fused, the
            // sum is 2^-24. If the other source is a product as well, it enters as its rounded
            // value.
            const float sum = std::fma(flushed(left), flushed(right), flushed(sources[1 - index].Float(ChannelIndex(channel))));
            result.values[0].bits[ChannelIndex(channel)] = std::bit_cast<uint32_t>(flushed(sum));
            // One channel fuses one product. Going on to the second source would overwrite this
            // sum with another one.
            break;
        }
    }
}

std::optional<CILInvocation::SProductChannels> CILInvocation::CarriedProducts(const CShaderInstruction& instruction)
{
    // A compile that folds a move into its reader fuses what the move passes on, its modifiers taken into the factors.
    const bool isMove = instruction.GetOpcode() == MOV || instruction.GetOpcode() == MOV_F32;
    // A precise move is left out, and so is a saturated one, whose clamp changes the value that
    // the factors stand for.
    if (!m_environment.addsProductsUnrounded || !isMove || instruction.GetHeader().precise ||
        instruction.GetDestinationRegister(0).saturate || instruction.GetSourceCount() != 1)
        return std::nullopt;
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(0);
    if (token.IsImmediate() || token.type == TYPE::PREDICATE)
        return std::nullopt;
    const auto found = m_products.find(Resolve(instruction.GetSource(0)));
    if (found == m_products.end())
        return std::nullopt;
    // The entry starts from what the destination already has, so that a move to x leaves the
    // product noted for y in place.
    SProductChannels products = {};
    const SILRegister destination = Resolve(instruction.GetDestination(0));
    if (const auto kept = m_products.find(destination); kept != m_products.end())
        products = kept->second;
    const SHADER_MASK written = instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction);
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
    {
        // An empty channel of the source is copied as empty, which removes a product that the
        // destination channel had before. Otherwise a later add would fuse factors that its
        // register no longer holds.
        std::optional<std::array<float, 2>> product = found->second[ChannelIndex(token.Swizzle().Select(channel))];
        if (product && token.absolute)
            *product = {std::fabs((*product)[0]), std::fabs((*product)[1])};
        if (product && token.negate)
            (*product)[0] = -(*product)[0];
        products[ChannelIndex(channel)] = product;
    }
    return products;
}

std::optional<CILInvocation::SRootChannels> CILInvocation::CarriedRoots(const CShaderInstruction& instruction,
                                                                        std::span<const SILValue> sources)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool isRoot = opcode == SQRT_F32 || opcode == RSQ_F32;
    const bool isMove = opcode == MOV || opcode == MOV_F32;
    const SShaderDestinationRegisterToken destination = instruction.GetDestinationRegister(0);
    // Only the reciprocal's own marking keeps it apart from its root: a precise root still folds into one that is not.
    if ((!isRoot && !isMove) || sources.size() != 1 || destination.saturate)
        return std::nullopt;
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(0);
    const SILRegister name = Resolve(instruction.GetDestination(0));
    // As with products, channels that this instruction does not write keep the roots noted for
    // them earlier.
    SRootChannels roots = {};
    if (const auto kept = m_roots.find(name); kept != m_roots.end())
        roots = kept->second;
    const SHADER_MASK written = destination.writeMask & EnabledChannels(instruction);
    if (isRoot)
    {
        // The root's source as the instruction read it, its modifiers taken.
        for (const SHADER_CHANNEL channel : ChannelsOf(written))
            roots[ChannelIndex(channel)] = SRoot{opcode, sources[0].bits[ChannelIndex(channel)]};
        return roots;
    }
    // A move passes on the roots that it copies unchanged; one with modifiers gives other bits.
    const auto found = token.IsImmediate() || token.absolute || token.negate || token.type == TYPE::PREDICATE
                           ? m_roots.end()
                           : m_roots.find(Resolve(instruction.GetSource(0)));
    // A move from something that holds no root clears the channels it writes, so that no root
    // outlives the value it described.
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
        roots[ChannelIndex(channel)] =
            found != m_roots.end() ? found->second[ChannelIndex(token.Swizzle().Select(channel))] : std::nullopt;
    return roots;
}

void CILInvocation::FoldReciprocalsOfRoots(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                           SArithmeticResult& result)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool isReciprocal = opcode == RCP_F32 && sources.size() == 1;
    const bool isQuotient = opcode == DIV_F32 && sources.size() == 2 && m_environment.dividesByReciprocal;
    if ((!isReciprocal && !isQuotient) || instruction.GetHeader().precise || result.format != SArithmeticResult::FLOATS)
        return;
    // The last source is the one under the reciprocal: the sole operand of RCP_F32, or the divisor
    // of DIV_F32.
    const uint32_t index = static_cast<uint32_t>(sources.size()) - 1;
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
    // A negated or absolute root is a different value from the one in the entry, so it is left as
    // evaluated.
    if (token.IsImmediate() || token.absolute || token.negate || token.type == TYPE::PREDICATE)
        return;
    const auto found = m_roots.find(Resolve(instruction.GetSource(index)));
    if (found == m_roots.end())
        return;
    const SHADER_MASK written = instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction);
    const SArithmeticMode mode = ArithmeticMode(m_environment.flushesDenormals);
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
    {
        // Channels fold one by one; a channel without a root keeps the result that it came with.
        const std::optional<SRoot>& root = found->second[ChannelIndex(token.Swizzle().Select(channel))];
        if (!root)
            continue;
        // rcp(sqrt(x)) is rsqrt(x), and rcp(rsqrt(x)) is sqrt(x).
        SShaderOpcodeToken header = instruction.GetHeader();
        // The header is a copy with just the opcode changed, so its other settings hold for the
        // folded evaluation too.
        header.opcode = root->opcode == SQRT_F32 ? RSQ_F32 : SQRT_F32;
        // The root may come from another channel through the swizzle, so its operand is spread
        // over all four and the result is picked from the channel being written.
        const SILValue operand = SILValue::Bits(root->source, root->source, root->source, root->source);
        std::optional<SArithmeticResult> folded = EvaluateArithmetic(header, {&operand, 1}, written, mode);
        // A quotient needs one more step: a / sqrt(x) becomes a * rsqrt(x), evaluated as a
        // multiply in the same mode. For a = 6 and x = 4 that is 6 * 0.5 = 3.
        if (folded && isQuotient)
        {
            header.opcode = MUL_F32;
            const SILValue factors[] = {sources[0], folded->values[0]};
            folded = EvaluateArithmetic(header, factors, written, mode);
        }
        if (folded)
            result.values[0].bits[ChannelIndex(channel)] = folded->values[0].bits[ChannelIndex(channel)];
    }
}

void CILInvocation::FuseExpLogToPower(const CShaderInstruction& instruction, SArithmeticResult& result)
{
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(0);
    // The source must be the kept product as it stands. A modifier on it, a saturation or a
    // precise marking leaves the evaluated exponential in place.
    if (instruction.GetHeader().precise || instruction.GetDestinationRegister(0).saturate ||
        result.format != SArithmeticResult::FLOATS || token.IsImmediate() || token.type == TYPE::PREDICATE || token.negate ||
        token.absolute)
        return;
    const auto found = m_powerParts.find(Resolve(instruction.GetSource(0)));
    if (found == m_powerParts.end())
        return;
    for (const SHADER_CHANNEL channel :
         ChannelsOf(instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction)))
    {
        // The power can differ from the steps it replaces in more than rounding. For a base of 0
        // and an exponent of 0, log2 gives minus infinity, its product with 0 is NaN, and so is
        // the exponential, while std::pow(0, 0) is 1.
        if (const auto& power = found->second[ChannelIndex(token.Swizzle().Select(channel))].power)
            result.values[0].bits[ChannelIndex(channel)] = std::bit_cast<uint32_t>(std::pow((*power)[0], (*power)[1]));
    }
}

// Follows the three steps of a power through registers. A logarithm notes its operand, a multiply
// that reads a noted logarithm notes base and exponent, and FuseExpLogToPower uses the pair when
// an exponential reads it. For log2(a) in r0.x, mul r1.x, r0.x, 3 notes {a, 3} for r1.x.
std::optional<CILInvocation::SPowerParts> CILInvocation::PowerPartsOf(const CShaderInstruction& instruction,
                                                                      std::span<const SILValue> sources)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool isMove = opcode == MOV || opcode == MOV_F32;
    if ((opcode != LOG2_F32 && opcode != MUL_F32 && !isMove) || instruction.GetHeader().precise ||
        instruction.GetDestinationRegister(0).saturate || sources.size() != (opcode == MUL_F32 ? 2u : 1u))
        return std::nullopt;
    const auto isPlain = [&](uint32_t index) {
        const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
        return !token.negate && !token.absolute && token.type != TYPE::PREDICATE;
    };
    // What a register source holds, by the channel of the instruction's result that reads it.
    const auto partsRead = [&](uint32_t index, SHADER_CHANNEL channel) -> const SPowerPart* {
        // The pointer leads into m_powerParts and not into the copy built below, so a multiply or
        // move whose destination is also its source reads the entries from before it.
        const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
        if (token.IsImmediate() || !isPlain(index))
            return nullptr;
        const auto found = m_powerParts.find(Resolve(instruction.GetSource(index)));
        return found != m_powerParts.end() ? &found->second[ChannelIndex(token.Swizzle().Select(channel))] : nullptr;
    };
    SPowerParts parts = {};
    if (const auto kept = m_powerParts.find(Resolve(instruction.GetDestination(0))); kept != m_powerParts.end())
        parts = kept->second;
    for (const SHADER_CHANNEL channel :
         ChannelsOf(instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction)))
    {
        SPowerPart& part = parts[ChannelIndex(channel)];
        // The channel is about to be overwritten, so its old part goes first. Where no case below
        // applies, as for a product of two plain numbers, it stays empty.
        part = {};
        // An immediate operand is accepted here, because the value is taken from the sources
        // already read and needs no entry of its own.
        if (opcode == LOG2_F32 && isPlain(0))
            part.logarithmOf = sources[0].Float(ChannelIndex(channel));
        else if (isMove)
        {
            if (const SPowerPart* read = partsRead(0, channel))
                part = *read;
        }
        else if (opcode == MUL_F32)
        {
            // The first factor is taken for the logarithm where both are.
            for (uint32_t index = 0; index < 2 && !part.power; ++index)
            {
                const SPowerPart* read = partsRead(index, channel);
                // The exponent is the other factor's value as the instruction read it, its
                // modifiers included; just the factor that holds the logarithm has to be plain.
                if (read && read->logarithmOf)
                    part.power = std::array{*read->logarithmOf, sources[1 - index].Float(ChannelIndex(channel))};
            }
        }
    }
    return parts;
}

void CILInvocation::KeepProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources)
{
    // Creates the entry if the register has none and replaces the channels written now, leaving
    // the rest. The caller passes at least two values, which need not be the instruction's own
    // sources: a normalize, a lone dot product and a quotient pass factors made for them.
    auto& products = m_products[Resolve(instruction.GetDestination(0))];
    const SHADER_MASK written = instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction);
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
        products[ChannelIndex(channel)] =
            std::array{sources[0].Float(ChannelIndex(channel)), sources[1].Float(ChannelIndex(channel))};
}

void CILInvocation::SumKnownOneLast(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                    SArithmeticResult& result)
{
    if (instruction.GetOpcode() != IL_OPCODE::DOT4_F32 || instruction.GetHeader().precise || sources.size() != 2 ||
        result.format != SArithmeticResult::FLOATS)
        return;
    // A modifier rules the factor out even where the value read is 1, as for the negation of a
    // known -1.
    const auto isKnownOne = [&](uint32_t index, uint32_t channel) {
        const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
        return !token.negate && !token.absolute && sources[index].Float(channel) == 1.0f &&
               IsKnown(instruction, index, g_cChannels[channel]);
    };
    constexpr uint32_t last = g_cChannelCount - 1;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if (!isKnownOne(0, channel) && !isKnownOne(1, channel))
            continue;
        // The first known one decides. If it is already in the last channel the order stands, and
        // the evaluated result is kept.
        if (channel == last)
            return;
        // Both sources exchange the same two channels, so the factors stay paired and just the
        // order of the sum changes. For (a, 1, c, d) and (e, f, g, h) the sum becomes a*e + d*h +
        // c*g + f.
        SILValue exchanged[] = {sources[0], sources[1]};
        for (SILValue& factor : exchanged)
            std::swap(factor.bits[channel], factor.bits[last]);
        if (const std::optional<SArithmeticResult> summed =
                EvaluateArithmetic(instruction.GetHeader(), exchanged, instruction.GetDestinationRegister(0).writeMask,
                                   ArithmeticMode(m_environment.flushesDenormals)))
            result = *summed;
        return;
    }
}

// Tells whether the compile knows the value that this source channel reads at the current step. It
// says nothing of what the value is; callers look at the sources for that. The channel is the one
// before the swizzle.
bool CILInvocation::IsKnown(const CShaderInstruction& instruction, uint32_t index, SHADER_CHANNEL channel)
{
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
    if (token.IsImmediate())
        return true;
    // Only temporaries named directly are followed: with an address in the name, the register read
    // depends on the run. The code must also have its stretches laid out, since ReachesUnchanged
    // indexes them.
    if (token.type != TYPE::TEMPORARY || token.HasAddressing() || !m_step.code || m_step.code->stretchEnds.empty())
        return false;
    const SILRegister name = Resolve(instruction.GetSource(index));
    const SHADER_CHANNEL read = token.Select(channel);
    const auto found = m_known.find(name);
    if (found == m_known.end() || !found->second[ChannelIndex(read)])
        return false;
    // An entry in m_known says where the channel was written as a known value, which is not yet
    // enough: control flow between that write and this read may have mixed in another value.
    return ReachesUnchanged(*found->second[ChannelIndex(read)], name.number, read, *m_step.code, m_step.position,
                            m_environment.unrollsLoops);
}

// Decides whether a known write still holds at a position of the same code. The position has to
// lie in the stretch that the write opens, or in the next pass of an unrolled loop, and no loop
// entered in between may write the channel again, apart from unrolled loops that do so on each
// pass.
bool CILInvocation::ReachesUnchanged(const SKnownWrite& write, uint32_t number, SHADER_CHANNEL channel, const SILCode& code,
                                     uint32_t position, bool unrollsLoops)
{
    // Positions mean something within one code alone, so a write noted in another code does not
    // count until CarryKnownWrites has restated it here.
    if (write.code != &code || position >= code.instructions.size())
        return false;
    const uint32_t writeLoop = code.enclosingLoops[write.position];
    // An unrolled loop's passes follow one another as straight code: a value that one pass leaves at the end of the body
    // reaches the next pass up to where the body writes the channel again.
    const bool carriesToTheNextPass =
        unrollsLoops && write.position >= position && writeLoop != g_cNoLoop && writeLoop < position &&
        IsLoopEndOpcode(code.instructions[code.stretchEnds[write.position]]->GetOpcode()) &&
        position < code.stretchEnds[write.position] && WritesOnlyEveryPass(code, writeLoop, number, channel);
    // In straight code a write at 3 whose stretch ends at 9 holds for reads at 4 to 8, not at 3
    // itself and not at 9.
    if (!carriesToTheNextPass && (write.position >= position || position >= code.stretchEnds[write.position]))
        return false;
    // At the start of a loop that writes the channel again the compile merges the value from before it with the loop's own,
    // unless it unrolls the loop and every pass writes the channel on its one way through.
    const uint32_t outermost = carriesToTheNextPass ? writeLoop : write.position;
    // Walks outward from the read through the loops that begin after the write, or after the start
    // of the write's own loop when the value comes from the pass before. Loops further out contain
    // both the write and the read and need no look.
    for (uint32_t loop = code.enclosingLoops[position]; loop != g_cNoLoop && loop > outermost; loop = code.enclosingLoops[loop])
    {
        const auto written = code.loopWrites.find(loop);
        if (written == code.loopWrites.end())
            continue;
        const auto channels = written->second.find(number);
        // With the write at 3, a loop at 5 and the read at 7, another write of the channel at 8
        // reaches 7 from the second pass on, so the value from 3 is no longer the one known there.
        if (channels != written->second.end() && HasChannel(channels->second, channel) &&
            !(unrollsLoops && WritesOnlyEveryPass(code, loop, number, channel)))
            return false;
    }
    return true;
}

// True where the writes of the channel in this loop all lie on the one straight way through its
// body. A loop without such a write passes as well, so callers ask this just of loops that they
// know to write the channel.
bool CILInvocation::WritesOnlyEveryPass(const SILCode& code, uint32_t loop, uint32_t number, SHADER_CHANNEL channel)
{
    const uint32_t body = loop + 1;
    // An empty body has no instruction of its own loop at this position, and neither has a body
    // that opens another loop scope at once.
    if (body >= code.instructions.size() || code.enclosingLoops[body] != loop)
        return false;
    // The first instruction's stretch has to last until the loop's end. If it stops earlier, a
    // pass may take more than one way through the body.
    const uint32_t end = code.stretchEnds[body];
    if (!IsLoopEndOpcode(code.instructions[end]->GetOpcode()))
        return false;
    for (uint32_t position = body; position < end; ++position)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            const SShaderDestinationRegisterToken destination = instruction.GetDestinationRegister(index);
            if (destination.type != TYPE::TEMPORARY || destination.number != number ||
                !HasChannel(destination.writeMask, channel))
                continue;
            // A write in an inner loop, in a stretch that ends elsewhere or under a predicate may
            // be skipped or repeated within a pass, and one such write is enough to refuse the
            // loop.
            if (code.enclosingLoops[position] != loop || code.stretchEnds[position] != end || instruction.IsPredicated())
                return false;
        }
    }
    return true;
}

// Takes known values over from one code to another. Writes that still hold at the place left are
// restated as if made at the place entered; the rest keep their old code, and ReachesUnchanged
// then refuses them in the new one.
void CILInvocation::CarryKnownWrites(const SILCode& code, uint32_t from, const SILCode& to, uint32_t at)
{
    for (auto& [name, writes] : m_known)
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            std::optional<SKnownWrite>& write = writes[channel];
            if (write && ReachesUnchanged(*write, name.number, g_cChannels[channel], code, from, m_environment.unrollsLoops))
                write = SKnownWrite{&to, at};
        }
    }
}

// Works on what the compile knows and not on the values alone: a factor that merely happens to be
// zero in this run drops nothing. It changes the result in place and returns the channels whose
// new value the compile knows in turn.
SHADER_MASK CILInvocation::DropKnownZeroProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                                 SArithmeticResult& result)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    // A quotient that the compile takes as the dividend times the divisor's reciprocal is such a product as well, its zero
    // factor the dividend, or the reciprocal of a divisor known as an infinity, which the compile folds to zero.
    const bool isQuotient = opcode == DIV_F32 && sources.size() == 2 && m_environment.dividesByReciprocal;
    const bool isProduct =
        ((opcode == MUL_F32 && sources.size() == 2) || (opcode == MAD_F32 && sources.size() == 3) || isQuotient) &&
        !instruction.GetHeader().precise && result.format == SArithmeticResult::FLOATS;
    // A normalize is taken as each channel times the reciprocal root of the sum of squares: a channel known as zero makes a
    // zero product even where the sum is zero and the IL's quotient NaN.
    const bool isNormalize = IsNormalizeOpcode(opcode) && sources.size() == 1 && !instruction.GetHeader().precise &&
                             result.format == SArithmeticResult::FLOATS;
    const bool isMove = IsMoveOpcode(opcode) && sources.size() == 1;
    const uint32_t dotLength = opcode == DOT2_F32 ? 2 : opcode == DOT3_F32 ? 3 : opcode == DOT4_F32 ? 4 : 0;
    // Dot products sum over components and so cannot be treated channel by channel as below.
    if (dotLength != 0 && sources.size() == 2 && !instruction.GetHeader().precise && result.format == SArithmeticResult::FLOATS)
        return DropKnownZeroDotProducts(instruction, sources, dotLength, result);
    if (isMove)
        return KnownMoveChannels(instruction, sources);
    if (!isProduct && !isNormalize)
        return SHADER_MASK::NONE;
    SHADER_MASK known = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
    {
        const uint32_t slot = ChannelIndex(channel);
        // The comparison is made on floats, so -0 counts as zero as well.
        const auto isKnownZero = [&](uint32_t index) {
            return sources[index].Float(slot) == 0 && IsKnown(instruction, index, channel);
        };
        if (isNormalize)
        {
            if (isKnownZero(0))
            {
                // The sign of the channel is dropped with the product: a known -0 also gives +0.
                result.values[0].bits[slot] = 0;
                known |= ChannelMask(channel);
            }
            continue;
        }
        const bool isKnownInfiniteDivisor = isQuotient && std::isinf(sources[1].Float(slot)) && IsKnown(instruction, 1, channel);
        // For a quotient a zero divisor drops nothing, as its reciprocal is an infinity and not a
        // zero. A zero dividend does, so 0 / 0 with a known dividend becomes +0 where the division
        // would give NaN.
        if (!isKnownZero(0) && !isKnownInfiniteDivisor && (isQuotient || !isKnownZero(1)))
            continue;
        // With the product gone, a multiply-add passes on its addend bit for bit and the others
        // give +0, whatever the other factor was: 0 times infinity is 0 here and not NaN.
        result.values[0].bits[slot] = opcode == MAD_F32 ? sources[2].bits[slot] : 0;
        // A zero is known in itself, but the multiply-add now equals its addend, so it is known
        // just where the addend is.
        if (opcode != MAD_F32 || IsKnown(instruction, 2, channel))
            known |= ChannelMask(channel);
    }
    // A predicated write leaves the compile a choice between the old value and the new.
    return instruction.IsPredicated() ? SHADER_MASK::NONE : known;
}

SHADER_MASK CILInvocation::KnownMoveChannels(const CShaderInstruction& instruction, std::span<const SILValue> sources)
{
    // A predicated write leaves the compile a choice between the old value and the new.
    if (!IsMoveOpcode(instruction.GetOpcode()) || sources.size() != 1 || instruction.IsPredicated())
        return SHADER_MASK::NONE;
    SHADER_MASK known = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
    {
        // A known value stays known through a chain of moves, since each of them is noted as a
        // write of its own at its own position.
        if (IsKnown(instruction, 0, channel))
            known |= ChannelMask(channel);
    }
    return known;
}

// Records the current step as the place where these channels were written with known values, which
// is what IsKnown later measures from. An empty mask adds no entry.
void CILInvocation::NoteKnownChannels(const CShaderInstruction& instruction, uint32_t destination, SHADER_MASK channels)
{
    for (const SHADER_CHANNEL channel : ChannelsOf(channels))
        m_known[Resolve(instruction.GetDestination(destination))][ChannelIndex(channel)] =
            SKnownWrite{m_step.code, m_step.position};
}

SHADER_MASK CILInvocation::KnownFoldedChannels(const CShaderInstruction& instruction, SHADER_MASK written)
{
    // These are taken as folded when all of their sources are known, whatever the values are; one
    // unknown source is enough to leave the channel out.
    constexpr IL_OPCODE folded[] = {ADD_F32, MUL_F32, MAD_F32};
    if (std::ranges::count(folded, instruction.GetOpcode()) == 0 || instruction.IsPredicated())
        return SHADER_MASK::NONE;
    SHADER_MASK known = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
    {
        bool isKnown = true;
        for (uint32_t index = 0; index < instruction.GetSourceCount() && isKnown; ++index)
            isKnown = IsKnown(instruction, index, channel);
        if (isKnown)
            known |= ChannelMask(channel);
    }
    return known;
}

// A zero that the compile knows settles these operations whatever the other source holds, so the
// result counts as known too. The evaluated result is already zero there and needs no change.
SHADER_MASK CILInvocation::KnownAbsorbedChannels(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                                 SHADER_MASK written)
{
    constexpr IL_OPCODE absorbing[] = {AND, MUL_WIDE_I32, MUL_WIDE_U32};
    if (std::ranges::count(absorbing, instruction.GetOpcode()) == 0 || sources.size() != 2 || instruction.IsPredicated())
        return SHADER_MASK::NONE;
    SHADER_MASK known = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
    {
        const auto isKnownZero = [&](uint32_t index) {
            // The whole word must be zero: these are integer and bit operations, and the pattern
            // of a float -0 has a bit set.
            return sources[index].bits[ChannelIndex(channel)] == 0 && IsKnown(instruction, index, channel);
        };
        if (isKnownZero(0) || isKnownZero(1))
            known |= ChannelMask(channel);
    }
    return known;
}

void CILInvocation::DropKnownZeroAddends(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                         SArithmeticResult& result)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool isSum = (opcode == ADD_F32 && sources.size() == 2) || (opcode == MAD_F32 && sources.size() == 3);
    if (!isSum || instruction.GetHeader().precise || result.format != SArithmeticResult::FLOATS)
        return;
    constexpr uint32_t negativeZero = 0x80000000u;
    for (const SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
    {
        const uint32_t slot = ChannelIndex(channel);
        uint32_t& bits = result.values[0].bits[slot];
        // Adding +0 changes nothing but the sign of a -0, which then comes out +0.
        if (bits != 0)
            continue;
        // The comparison is on bits, so -0 is left out: adding -0 changes no value, and dropping
        // it makes no difference.
        const auto isKnownPositiveZero = [&](uint32_t index) {
            return sources[index].bits[slot] == 0 && IsKnown(instruction, index, channel);
        };
        // For an add, -0 + +0 is +0, and with the known +0 dropped the -0 remains. For a
        // multiply-add the sign of the product decides: -1 * 0 + 0 comes out +0, and the product
        // alone is -0.
        const bool leavesNegativeZero =
            opcode == ADD_F32 ? (isKnownPositiveZero(1) && sources[0].bits[slot] == negativeZero) ||
                                    (isKnownPositiveZero(0) && sources[1].bits[slot] == negativeZero)
                              : isKnownPositiveZero(2) && std::signbit(sources[0].Float(slot) * sources[1].Float(slot));
        if (leavesNegativeZero)
            bits = negativeZero;
    }
}

SHADER_MASK CILInvocation::DropKnownZeroDotProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                                    uint32_t length, SArithmeticResult& result)
{
    // The products with a factor known as zero drop out; the others add up in order, each rounded, of the sources as the
    // run flushes them, and a dot product of none left is +0, which the compile then knows.
    const bool flushes = m_environment.flushesDenormals;
    const SILValue left = flushes ? FlushedSingles(sources[0]) : sources[0];
    const SILValue right = flushes ? FlushedSingles(sources[1]) : sources[1];
    bool dropsAProduct = false;
    bool dropsEvery = true;
    // An empty sum differs from a sum of zero. Starting from +0 would turn a first product of -0
    // into +0, and the case where nothing is left could not be told apart.
    std::optional<float> sum;
    uint32_t productsLeft = 0;
    for (uint32_t component = 0; component < length; ++component)
    {
        const auto channel = static_cast<SHADER_CHANNEL>(component);
        // The test reads the sources before the flush. A denormal that flushes to zero is not a
        // known zero, so its product stays in the sum.
        const bool isZero = (sources[0].Float(component) == 0 && IsKnown(instruction, 0, channel)) ||
                            (sources[1].Float(component) == 0 && IsKnown(instruction, 1, channel));
        dropsAProduct |= isZero;
        dropsEvery = dropsEvery && isZero;
        if (isZero)
            continue;
        const float product = left.Float(component) * right.Float(component);
        sum = sum ? *sum + product : product;
        // Overwritten by each product that stays, so it means something just when one is left; the
        // check after the loop clears it otherwise. The factors are kept unflushed, and
        // FuseProducts flushes them itself where the run does so.
        m_loneDotFactors = std::array{sources[0].Float(component), sources[1].Float(component)};
        ++productsLeft;
    }
    if (!dropsAProduct || productsLeft != 1)
        m_loneDotFactors.reset();
    // Nothing dropped means that the evaluated result stands, with whatever fusing or rounding the
    // mode gave it.
    if (!dropsAProduct)
        return SHADER_MASK::NONE;
    SILValue value = SILValue::Splat(sum ? std::bit_cast<uint32_t>(*sum) : 0);
    if (flushes)
        value = FlushedSingles(value);
    for (const SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
        result.values[0].bits[ChannelIndex(channel)] = value.bits[ChannelIndex(channel)];
    // The result is known just where all products dropped: if one stays, its factors depend on the
    // run.
    return dropsEvery && !instruction.IsPredicated() ? instruction.GetDestinationRegister(0).writeMask : SHADER_MASK::NONE;
}

// Finds results that were flushed to zero though the instruction merely passed a denormal source
// through, as a maximum of 1e-40 and -1 does. A compile that reduces such an instruction to a move
// would keep the denormal.
void CILInvocation::NoteFlushedIdentities(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                          SArithmeticResult& flushed)
{
    constexpr uint32_t signBit = 0x80000000u;
    const auto isDenormal = [](uint32_t bits) { return std::fpclassify(std::bit_cast<float>(bits)) == FP_SUBNORMAL; };
    const SHADER_MASK written = instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction);
    bool readsDenormal = false;
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
        readsDenormal |=
            std::ranges::any_of(sources, [&](const SILValue& source) { return isDenormal(source.bits[ChannelIndex(channel)]); });
    // Without a denormal among the sources there is none to pass on, and the second evaluation is
    // saved.
    if (!readsDenormal)
        return;
    const std::optional<SArithmeticResult> kept = EvaluateArithmetic(
        instruction.GetHeader(), sources, instruction.GetDestinationRegister(0).writeMask, ArithmeticMode(false));
    if (!kept || kept->format != SArithmeticResult::FLOATS)
        return;
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
    {
        const uint32_t index = ChannelIndex(channel);
        const uint32_t given = flushed.values[0].bits[index];
        const uint32_t unflushed = kept->values[0].bits[index];
        // Only a source passed on whole, or negated, as a move would pass it.
        const bool isSource = std::ranges::any_of(
            sources, [&](const SILValue& source) { return (source.bits[index] & ~signBit) == (unflushed & ~signBit); });
        // All three must hold: the flushed result is a zero of either sign, the unflushed one is a
        // denormal, and its magnitude is that of a source. A denormal that the arithmetic itself
        // produced fails the last test and stays flushed.
        if ((given & ~signBit) != 0 || !isDenormal(unflushed) || !isSource)
            continue;
        m_result.flushedIdentities.insert(unflushed);
        if (m_environment.keepsDenormalsThroughIdentities)
            flushed.values[0].bits[index] = unflushed;
    }
}

void CILInvocation::NoteExchangedExtremes(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                          SArithmeticResult& given)
{
    const SShaderOpcodeToken header = instruction.GetHeader();
    const SHADER_MASK mask = instruction.GetDestinationRegister(0).writeMask;
    const SArithmeticMode mode = ArithmeticMode(m_environment.flushesDenormals);
    // What the instruction gives with the operands of its extremes taken in other orders: a minimum or maximum has one other
    // order; a clamp is a maximum with the lower bound and then a minimum with the upper, each of which may be exchanged.
    // The last is the one with every order exchanged.
    std::vector<SArithmeticResult> others;
    // An order that evaluates to nothing, or to another format, cannot be compared word by word
    // and is left out.
    const auto keep = [&](const std::optional<SArithmeticResult>& other) {
        if (other && other->format == given.format)
            others.push_back(*other);
    };
    // The orders can differ for operands that compare equal but have other bits, such as +0 and
    // -0, where the order may decide which one is given.
    if (sources.size() == 2)
    {
        const SILValue exchanged[] = {sources[1], sources[0]};
        keep(EvaluateArithmetic(header, exchanged, mask, mode));
    }
    else
    {
        const bool isDouble = given.format == SArithmeticResult::DOUBLES;
        SShaderOpcodeToken greater = header, lesser = header;
        greater.opcode = isDouble ? IL_OPCODE::MAX_F64 : IL_OPCODE::MAX_F32;
        lesser.opcode = isDouble ? IL_OPCODE::MIN_F64 : IL_OPCODE::MIN_F32;
        // Lower and upper exchanges run through four combinations, of which the first is the order
        // of the instruction itself and is skipped. The false-then-true order of both loops puts
        // the fully exchanged one last, and the end of this method relies on that.
        for (const bool exchangesLower : {false, true})
        {
            const SILValue lower[] = {sources[exchangesLower ? 1 : 0], sources[exchangesLower ? 0 : 1]};
            const std::optional<SArithmeticResult> raised = EvaluateArithmetic(greater, lower, mask, mode);
            if (!raised || raised->format != given.format)
                continue;
            for (const bool exchangesUpper : {false, true})
            {
                if (!exchangesLower && !exchangesUpper)
                    continue;
                const SILValue upper[] = {exchangesUpper ? sources[2] : raised->values[0],
                                          exchangesUpper ? raised->values[0] : sources[2]};
                keep(EvaluateArithmetic(lesser, upper, mask, mode));
            }
        }
    }
    if (others.empty())
        return;
    const SHADER_MASK written = mask & EnabledChannels(instruction);
    // The note holds what the destination keeps of either order: a saturated one clamps both, and may make them one.
    const auto kept = [&](const SILValue& value) {
        return instruction.GetDestinationRegister(0).saturate ? SaturatedFloats(value, given.format == SArithmeticResult::DOUBLES)
                                                              : value;
    };
    const SILValue givenKept = kept(given.values[0]);
    for (const SArithmeticResult& other : others)
    {
        const SILValue otherKept = kept(other.values[0]);
        for (const SHADER_CHANNEL channel : ChannelsOf(written))
        {
            const uint32_t index = ChannelIndex(channel);
            // Pairs are of single words: two doubles that differ in their high halves alone add
            // one pair, made of those halves.
            if (givenKept.bits[index] != otherKept.bits[index])
                m_result.exchangedExtremes.insert({givenKept.bits[index], otherKept.bits[index]});
        }
    }
    // The differences are noted in any case; the result changes just for a run that asks for the
    // exchanged orders.
    if (!m_environment.exchangesExtremes)
        return;
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
        given.values[0].bits[ChannelIndex(channel)] = others.back().values[0].bits[ChannelIndex(channel)];
}

// The values are given by position, so their order has to follow the members of SArithmeticMode.
// Flushing is a parameter and not read from the environment, because NoteFlushedIdentities
// evaluates the same instruction a second time without it.
SArithmeticMode CILInvocation::ArithmeticMode(bool flushesDenormals) const
{
    return {flushesDenormals,
            m_environment.roundsMultiplyAddOnce,
            m_environment.keepsDotProductsRounded,
            m_environment.dividesByReciprocal,
            m_environment.exponentiatesInBaseTwo,
            m_environment.takesWideBitFieldsWhole,
            m_environment.takesPowerBaseMagnitudes,
            m_environment.interpolatesByWeights,
            m_environment.interpolatesEqualEndsExactly,
            m_environment.flushesDotProductSteps,
            m_environment.normalizesByReciprocalRoot,
            m_environment.roundsFunctionsExactly};
}

// The name gives the buffer, and its row is replaced for each word loaded. The byte offset comes
// from the first word of source 0, for an offset and for a pointer alike.
void CILInvocation::LoadConstants(const CShaderInstruction& load, SILRegister name)
{
    SArithmeticResult result;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // Words are counted through the buffer, so a load may start inside a row and run into the
        // next. A byte offset of 24 gives the words 6 to 9: z and w of row 1, then x and y of row
        // 2.
        const uint32_t word = Read(load, 0).bits[0] / 4 + channel;
        name.row = word / g_cChannelCount;
        result.values[0].bits[channel] = Fetch(name).bits[word % g_cChannelCount];
    }
    // The swizzle picks among the four words loaded and not among the channels of a row, so it can
    // be applied only after all of them are there.
    result.values[0] = Swizzled(result.values[0], load.GetSourceRegister(1).Swizzle());
    Write(load, result);
}

} // namespace TARN
