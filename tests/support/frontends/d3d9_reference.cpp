/*
 * Interprets a decoded Direct3D 9 shader one instruction at a time in plain float arithmetic, so
 * that another implementation can be held against its results. RunD3D9Reference decodes the tokens
 * once, gives each lane its own CInvocation with its own registers, and gathers outputs, kills and
 * errors in lane order. Within an invocation, Run steps through the program, Execute handles flow
 * and hands the rest to the sampling, texture-stage and arithmetic functions, and their results
 * pass through Write and then Store. Pixel lanes run in groups of four, because dsx and dsy need
 * values from neighbouring lanes; RunQuad lets them meet there.
 */
#include "tests/support/frontends/d3d9_reference.h"

#include "tests/support/frontends/d3d9_reference_program.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace TARN::Test
{
namespace
{

using namespace D3D9Reference;
using enum D3D9_OPCODE;

constexpr uint32_t g_cRegisterCount = 256; ///< float constants, and the range of a relative index
constexpr float g_cLitPowerLimit = 127.9961f;

// The bits pass over unchanged, so the payload of a NaN and the sign of a zero survive the trip to
// SILValue and back.
SILValue ToValue(const SFloats& floats)
{
    return std::bit_cast<SILValue>(floats);
}

SFloats ToFloats(const SILValue& value)
{
    return std::bit_cast<SFloats>(value.bits);
}

SFloats Splat(float value)
{
    return {value, value, value, value};
}

// Functions such as exp2 and log2 are computed in double and brought to single here, in one final
// rounding, which keeps their error close to half a unit of a float.
float Rounded(double value)
{
    return static_cast<float>(value);
}

/// Whether an instruction computes in floats, and so reads and gives a denormal as a zero of its sign where the program's
/// denormal mode flushes them: every arithmetic instruction but those that pass a source on as it stands (mov, abs, min,
/// max, and the selection of cmp and cnd, whose condition alone flushes).
bool FlushesDenormals(D3D9_OPCODE opcode)
{
    // An opcode that is missing here keeps its denormals, both in what it reads and in what it
    // gives. Derivatives and texture instructions are among these.
    constexpr D3D9_OPCODE flushing[] = {
        D3DSIO_ADD,  D3DSIO_SUB, D3DSIO_MUL,  D3DSIO_MAD,  D3DSIO_LRP,    D3DSIO_DP3,  D3DSIO_DP4,  D3DSIO_DP2ADD,
        D3DSIO_RCP,  D3DSIO_RSQ, D3DSIO_EXP,  D3DSIO_LOG,  D3DSIO_POW,    D3DSIO_EXPP, D3DSIO_LOGP, D3DSIO_LIT,
        D3DSIO_DST,  D3DSIO_CRS, D3DSIO_NRM,  D3DSIO_FRC,  D3DSIO_SINCOS, D3DSIO_SLT,  D3DSIO_SGE,  D3DSIO_SGN,
        D3DSIO_SETP, D3DSIO_BEM, D3DSIO_M4x4, D3DSIO_M4x3, D3DSIO_M3x4,   D3DSIO_M3x3, D3DSIO_M3x2,
    };
    return std::ranges::count(flushing, opcode) != 0;
}

float Flushed(float value)
{
    // The sign is kept because a later reciprocal tells the zeros apart: -1e-40 becomes -0, whose
    // reciprocal is negative infinity.
    return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
}

SFloats Flushed(SFloats values)
{
    for (float& value : values)
        value = Flushed(value);
    return values;
}

/// The order of comparison codes of ifc, breakc and setp.
enum class COMPARISON : uint32_t
{
    GREATER = 1,
    EQUAL = 2,
    GREATER_EQUAL = 3,
    LESS = 4,
    NOT_EQUAL = 5,
    LESS_EQUAL = 6,
};

// With a NaN on either side every comparison is false except NOT_EQUAL, which is true. A control
// value outside the six codes falls through the switch and compares false.
bool Compare(COMPARISON comparison, float left, float right)
{
    switch (comparison)
    {
    case COMPARISON::GREATER: return left > right;
    case COMPARISON::EQUAL: return left == right;
    case COMPARISON::GREATER_EQUAL: return left >= right;
    case COMPARISON::LESS: return left < right;
    case COMPARISON::NOT_EQUAL: return left != right;
    case COMPARISON::LESS_EQUAL: return left <= right;
    }
    return false;
}

/// The sources that a flow instruction reads; arithmetic checks its own.
size_t CountFlowSources(D3D9_OPCODE opcode)
{
    switch (opcode)
    {
    case D3DSIO_IF:
    case D3DSIO_REP:
    case D3DSIO_CALL:
    case D3DSIO_BREAKP:
    case D3DSIO_DSX:
    case D3DSIO_DSY: return 1;
    case D3DSIO_IFC:
    case D3DSIO_BREAKC:
    case D3DSIO_LOOP:
    case D3DSIO_CALLNZ: return 2;
    default: return 0;
    }
}

// Run leaves an invocation either waiting or ended. Resume takes a waiting one back to RUNNING.
enum class RUN_STATE : uint8_t
{
    RUNNING,
    AT_DERIVATIVE,
    ENDED,
};

/// One invocation of the program, which runs until it ends or waits at a derivative for its quad.
class CInvocation
{
public:
    CInvocation(const SProgram& program, const SD3D9ReferenceRun& run, const SD3D9ReferenceLane& lane)
        : m_program(program), m_run(run), m_lane(lane)
    {
    }

    // Calling it again after the end returns ENDED at once, so RunQuad can call it for each lane
    // on every pass. The step count carries on across waits at derivatives, so the limit holds for
    // the whole run.
    RUN_STATE Run()
    {
        while (m_state == RUN_STATE::RUNNING)
        {
            // The position is tested first, so running off the end costs no step. With a limit of
            // 100 the hundredth instruction still executes, and the run fails only when it comes
            // to a hundred and first.
            if (m_pc >= m_program.instructions.size() || ++m_steps > m_run.stepLimit)
            {
                if (m_steps > m_run.stepLimit)
                    Fail("the run does not end");
                else if (m_program.IsPixel1x())
                    WriteFinalColor();
                m_state = RUN_STATE::ENDED;
                break;
            }
            const SInstruction& instruction = m_program.instructions[m_pc];
            // The first of a co-issued pair keeps its results until its partner has read the registers.
            m_isDeferring = m_pc + 1 < m_program.instructions.size() && m_program.instructions[m_pc + 1].isCoissued;
            Execute(instruction);
            m_isDeferring = false;
            // The partner has now read the old registers and stored its own results, so the held
            // ones may land. In a pair that moves r1 into r0.xyz and r0.w into r1.w, the second
            // move still sees the old r0.
            if (instruction.isCoissued)
                FlushDeferred();
        }
        return m_state;
    }

    /// What the instruction that the invocation waits at reads.
    const SFloats& Captured() const { return m_captured; }
    // Execute returns at a derivative without moving on, so this is the index of the dsx or dsy
    // itself. RunQuad compares it between lanes.
    uint32_t WaitingAt() const { return m_pc; }
    /// Ends the wait with the derivative that the quad worked out.
    void Resume(const SFloats& derivative)
    {
        // Going through Write gives the derivative the write mask, saturation and predicate of the
        // waiting instruction, as for an arithmetic result.
        Write(m_program.instructions[m_pc], derivative);
        m_state = RUN_STATE::RUNNING;
        // The step past the derivative is taken here because Execute left the position on it;
        // without it the same derivative would be met again.
        ++m_pc;
    }

    // Nothing is thrown, so the caller goes on until it returns and may fail again. Keeping the
    // first message preserves the cause, and not what followed from it.
    void Fail(const std::string& why)
    {
        if (m_result.error.empty())
            m_result.error = why;
        m_state = RUN_STATE::ENDED;
    }

    // Moves the result out, so it is to be called once, after the invocation has ended.
    SD3D9ReferenceResult TakeResult() { return std::move(m_result); }

private:
    // What the end of a loop needs in order to repeat or leave. A rep uses the same record but
    // leaves aL alone.
    struct SLoop
    {
        uint32_t opener = 0;
        int32_t remaining = 0;
        int32_t step = 0;
        int32_t outerCounter = 0; ///< aL of the loop around this one
    };

    // ---- Operands

    int32_t RelativeIndex(const SOperand& operand)
    {
        if (!operand.isRelative)
            return 0;
        if (operand.relativeType == TYPE::LOOP_COUNTER)
            return m_loopCounter;
        return m_address[operand.relativeComponent];
    }

    // A value that the shader defines takes precedence over one that the lane supplies, and a
    // constant that neither gives reads as zero. The integer and boolean constants follow the same
    // order.
    SFloats FloatConstant(uint32_t number)
    {
        if (const auto defined = m_program.floatDefinitions.find(number); defined != m_program.floatDefinitions.end())
        {
            if (!m_program.IsPixel1x())
                return defined->second;
            // Pixel 1.x holds its constants in [-1, 1]; what it defines out of range is clamped, NaN to -1.
            SFloats clamped = defined->second;
            // std::clamp hands a NaN back unchanged, because both of its comparisons fail, so the
            // NaN needs its own test.
            for (float& value : clamped)
                value = std::isnan(value) ? -1.0f : std::clamp(value, -1.0f, 1.0f);
            return clamped;
        }
        const auto given = m_lane.floatConstants.find(number);
        return given != m_lane.floatConstants.end() ? ToFloats(given->second) : SFloats{};
    }

    std::array<int32_t, 4> IntConstant(uint32_t number) const
    {
        if (const auto defined = m_program.intDefinitions.find(number); defined != m_program.intDefinitions.end())
            return defined->second;
        const auto given = m_lane.intConstants.find(number);
        return given != m_lane.intConstants.end() ? given->second : std::array<int32_t, 4>{};
    }

    bool BoolConstant(uint32_t number) const
    {
        if (const auto defined = m_program.boolDefinitions.find(number); defined != m_program.boolDefinitions.end())
            return defined->second;
        const auto given = m_lane.boolConstants.find(number);
        return given != m_lane.boolConstants.end() && given->second;
    }

    /// The register before swizzle and modifier.
    SFloats Fetch(const SOperand& operand, uint32_t offset = 0)
    {
        // The sum is signed and 64 bits wide, so a negative relative index shows as negative and
        // does not wrap around: c2 with an address of -3 gives -1, which the next test catches.
        const int64_t index = static_cast<int64_t>(operand.number) + offset + RelativeIndex(operand);
        if (index < 0 || index >= g_cRegisterCount)
        {
            // A read outside the registers is noted, the first one only, and gives zeros while the
            // run goes on. This differs from a write outside them, which ends the run in Store.
            if (m_result.outsideRead.empty())
                m_result.outsideRead =
                    "register " + std::to_string(index) + " of type " + std::to_string(static_cast<uint32_t>(operand.type));
            return {};
        }
        const uint32_t number = static_cast<uint32_t>(index);
        switch (operand.type)
        {
        // The general range above is wider than the temporary file, so the number is tested again;
        // a temporary past its end reads as zeros.
        case TYPE::TEMPORARY: return number < m_temporaries.size() ? m_temporaries[number] : SFloats{};
        case TYPE::CONSTANT: return FloatConstant(number);
        case TYPE::INT_CONSTANT: {
            const std::array<int32_t, 4> values = IntConstant(number);
            return {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]),
                    static_cast<float>(values[3])};
        }
        case TYPE::BOOL_CONSTANT: return Splat(BoolConstant(number) ? 1.0f : 0.0f);
        case TYPE::LOOP_COUNTER: return Splat(static_cast<float>(m_loopCounter));
        case TYPE::PREDICATE:
            return {m_predicate[0] ? 1.0f : 0.0f, m_predicate[1] ? 1.0f : 0.0f, m_predicate[2] ? 1.0f : 0.0f,
                    m_predicate[3] ? 1.0f : 0.0f};
        case TYPE::INPUT:
        case TYPE::MISCELLANEOUS: {
            // Inputs are looked up by type and number together, as an input register and a
            // miscellaneous register may share a number. One that the lane does not give reads as
            // zeros.
            const auto given = m_lane.inputs.find({operand.type, number});
            return given != m_lane.inputs.end() ? ToFloats(given->second) : SFloats{};
        }
        default:
            // Direct3D 9 gives address and texture registers the same type number, so the kind of
            // program has to tell them apart. With texture stages a t register holds what its
            // stage produced; in other pixel versions it is an interpolated input.
            if (operand.type == TYPE::TEXTURE && m_program.HasTextureStages())
                return number < m_stages.size() ? m_stages[number] : SFloats{};
            if (operand.type == TYPE::TEXTURE && m_program.IsPixel())
            {
                const auto given = m_lane.inputs.find({operand.type, number});
                return given != m_lane.inputs.end() ? ToFloats(given->second) : SFloats{};
            }
            Fail("a read of register type " + std::to_string(static_cast<uint32_t>(operand.type)));
            return {};
        }
    }

    // The swizzle selects first and the modifier then acts on the selected channel. The divide
    // modifiers and NOT are not handled here and would fail, so callers strip or interpret those
    // themselves. The offset steps to later registers, as the rows of a matrix need.
    SFloats Read(const SOperand& operand, uint32_t offset = 0)
    {
        const SFloats value = Fetch(operand, offset);
        SFloats result;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            float selected = value[operand.Selector(channel)];
            switch (operand.Modifier())
            {
            case D3D9_SOURCE_MODIFIER::NONE: break;
            case D3D9_SOURCE_MODIFIER::NEGATE: selected = -selected; break;
            case D3D9_SOURCE_MODIFIER::ABS: selected = std::fabs(selected); break;
            case D3D9_SOURCE_MODIFIER::ABS_NEGATE: selected = -std::fabs(selected); break;
            case D3D9_SOURCE_MODIFIER::BIAS: selected = selected - 0.5f; break;
            case D3D9_SOURCE_MODIFIER::BIAS_NEGATE: selected = -(selected - 0.5f); break;
            // Spreads the range 0 to 1 over -1 to 1: 0.75 becomes 0.5 and 0.25 becomes -0.5. BIAS
            // above only shifts, so there 0.75 becomes 0.25.
            case D3D9_SOURCE_MODIFIER::SIGN: selected = 2 * selected - 1; break;
            case D3D9_SOURCE_MODIFIER::SIGN_NEGATE: selected = -(2 * selected - 1); break;
            case D3D9_SOURCE_MODIFIER::COMPLEMENT: selected = 1 - selected; break;
            case D3D9_SOURCE_MODIFIER::TIMES_2: selected = 2 * selected; break;
            case D3D9_SOURCE_MODIFIER::TIMES_2_NEGATE: selected = -2 * selected; break;
            default: Fail("source modifier " + std::to_string(static_cast<uint32_t>(operand.Modifier())));
            }
            result[channel] = selected;
        }
        return result;
    }

    /// A boolean or predicate source of flow: its first selected channel, and not where the modifier asks.
    bool ReadCondition(const SOperand& operand)
    {
        bool value = false;
        if (operand.type == TYPE::BOOL_CONSTANT)
            value = BoolConstant(operand.number);
        else if (operand.type == TYPE::PREDICATE)
            value = m_predicate[operand.Selector(0)];
        else
            Fail("a condition of register type " + std::to_string(static_cast<uint32_t>(operand.type)));
        return operand.Modifier() == D3D9_SOURCE_MODIFIER::NOT ? !value : value;
    }

    float Scalar(const SOperand& operand) { return Read(operand)[0]; }

    // ---- Results

    /// Whether a predicated instruction acts on `channel`: where the predicate's channel that its swizzle selects is true,
    /// or false with not.
    bool IsEnabled(const SInstruction& instruction, uint32_t channel) const
    {
        if (!instruction.isPredicated)
            return true;
        const bool predicate = m_predicate[instruction.predicate.Selector(channel)];
        return instruction.predicate.Modifier() == D3D9_SOURCE_MODIFIER::NOT ? !predicate : predicate;
    }

    /// Whether expp and logp are the scalar exp and log (from version 2.0 on), not the four-channel forms of version 1.
    bool IsPartialPrecisionScalar() const { return m_program.Major() >= 2; }

    /// Colours that versions up to 2.0 write are clamped, as the fixed outputs were.
    bool ClampsOutput(TYPE type) const
    {
        // The high half 0xFFFE marks a vertex shader and the low half holds major and minor
        // version, so the comparison takes in 1.1 and 2.0 and leaves out 0xFFFE0201 and later.
        return !m_program.IsPixel() && type == TYPE::ATTRIBUTE_OUTPUT && m_program.version <= 0xFFFE0200;
    }

    /// Whether `instruction` reads and gives denormals as zeros.
    bool Flushes(const SInstruction& instruction) const { return m_run.flushesDenormals && FlushesDenormals(instruction.opcode); }

    // The path of instruction results into registers: denormals are flushed, the shift scales,
    // saturation clamps, and Store puts each remaining channel in its place. The caller may pass a
    // narrower mask than the destination's where an instruction does not define every channel.
    void Write(const SInstruction& instruction, SFloats value, uint32_t mask)
    {
        if (Flushes(instruction))
            value = Flushed(value);
        const SOperand& destination = *instruction.destination;
        const std::optional<float> scale = ShiftScale(static_cast<D3D9_RESULT_SHIFT>(destination.Shift()));
        if (!scale)
            return Fail("result shift " + std::to_string(destination.Shift()));
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            // A channel that is masked off or that the predicate disables is skipped entirely, so
            // the register keeps its former value there.
            if ((mask >> channel & 1) == 0 || !IsEnabled(instruction, channel))
                continue;
            // The shift scales the result before it saturates.
            float result = value[channel] * *scale;
            // A saturated zero is +0, whatever its sign before, as a clamp to the range of colours gives it.
            if (destination.Saturates() || ClampsOutput(destination.type))
                result = std::isnan(result) || result == 0.0f ? 0.0f : std::clamp(result, 0.0f, 1.0f);
            Store(destination, channel, result);
        }
    }

    void Write(const SInstruction& instruction, const SFloats& value)
    {
        Write(instruction, value, instruction.destination->WriteMask());
    }

    // Puts one finished channel into its register file. Mask, predicate, shift and saturation have
    // been dealt with by then, which is why FlushDeferred can call it directly for held results.
    void Store(const SOperand& destination, uint32_t channel, float value)
    {
        const int64_t index = static_cast<int64_t>(destination.number) + RelativeIndex(destination);
        if (index < 0 || index >= g_cRegisterCount)
            return Fail("a write outside the registers");
        const uint32_t number = static_cast<uint32_t>(index);
        const bool isStage = destination.type == TYPE::TEXTURE && m_program.HasTextureStages();
        // Temporaries and texture stages are what the partner of a co-issued pair could read too
        // early, so those writes wait and others go through.
        if (m_isDeferring && (destination.type == TYPE::TEMPORARY || isStage))
        {
            m_deferred.push_back({destination, channel, value});
            return;
        }
        if (isStage)
        {
            if (number >= m_stages.size())
                return Fail("a write to texture stage " + std::to_string(number));
            m_stages[number][channel] = value;
            return;
        }
        switch (destination.type)
        {
        case TYPE::TEMPORARY:
            if (number >= m_temporaries.size())
                return Fail("a write to temporary " + std::to_string(number));
            m_temporaries[number][channel] = value;
            return;
        // setp delivers 1 or 0 as a float, which becomes a truth value here.
        case TYPE::PREDICATE: m_predicate[channel] = value != 0.0f; return;
        case TYPE::RASTERIZER_OUTPUT:
        case TYPE::ATTRIBUTE_OUTPUT:
        case TYPE::OUTPUT:
        case TYPE::COLOR_OUTPUT:
        case TYPE::DEPTH_OUTPUT: {
            // The entry comes into being with the first channel written, and a later write to the
            // same channel replaces the earlier one. The mask tells a channel that was written as
            // zero from one that was not written.
            SD3D9WrittenRegister& output = m_result.outputs[{destination.type, number}];
            output.value.bits[channel] = std::bit_cast<uint32_t>(value);
            output.mask |= 1u << channel;
            return;
        }
        default:
            if (destination.type == TYPE::ADDRESS && !m_program.IsPixel())
            {
                // The value has already been made whole by mov or mova. The cast alone would round
                // towards zero and turn -1.5 into -1, where mov's rounding down gives -2.
                m_address[channel] = static_cast<int32_t>(value);
                return;
            }
            Fail("a write to register type " + std::to_string(static_cast<uint32_t>(destination.type)));
        }
    }

    // m_isDeferring must be off when this runs, as Run sees to, or Store would put the writes back
    // into the queue. The list is moved out first, so the member is empty and ready for the next
    // pair.
    void FlushDeferred()
    {
        const std::vector<SDeferredWrite> writes = std::move(m_deferred);
        m_deferred.clear();
        for (const SDeferredWrite& write : writes)
            Store(write.destination, write.channel, write.value);
    }

    // A shift that is not among the named ones gives an empty result, which Write turns into a
    // failure.
    static std::optional<float> ShiftScale(D3D9_RESULT_SHIFT shift)
    {
        switch (shift)
        {
        case D3D9_RESULT_SHIFT::NONE: return 1.0f;
        case D3D9_RESULT_SHIFT::TIMES_2: return 2.0f;
        case D3D9_RESULT_SHIFT::TIMES_4: return 4.0f;
        case D3D9_RESULT_SHIFT::TIMES_8: return 8.0f;
        case D3D9_RESULT_SHIFT::DIVIDE_2: return 0.5f;
        case D3D9_RESULT_SHIFT::DIVIDE_4: return 0.25f;
        case D3D9_RESULT_SHIFT::DIVIDE_8: return 0.125f;
        }
        return {};
    }

    /// Versions 1.x leave their colour in r0, which goes out saturated.
    void WriteFinalColor()
    {
        SOperand output;
        output.type = TYPE::COLOR_OUTPUT;
        // Store is called directly, since there is no instruction here to supply a mask or a
        // shift, so the clamp and its NaN test are repeated.
        for (uint32_t channel = 0; channel < 4; ++channel)
            Store(output, channel,
                  std::isnan(m_temporaries[0][channel]) ? 0.0f : std::clamp(m_temporaries[0][channel], 0.0f, 1.0f));
    }

    // ---- Pixel 1.x texture stages

    /// Texture coordinate set `number` as interpolated.
    SFloats Coordinates(uint32_t number)
    {
        const auto given = m_lane.inputs.find({TYPE::TEXTURE, number});
        return given != m_lane.inputs.end() ? ToFloats(given->second) : SFloats{};
    }

    /// What a texture-addressing instruction reads of tM: the stage's result with its modifier; the divides are the
    /// business of the instructions that project.
    SFloats ReadStage(const SOperand& operand)
    {
        SOperand plain = operand;
        const D3D9_SOURCE_MODIFIER modifier = operand.Modifier();
        // Clears the modifier field, bits 24 to 27 of the operand, because Read fails on a divide.
        // Other modifiers stay and are applied.
        if (modifier == D3D9_SOURCE_MODIFIER::DIVIDE_Z || modifier == D3D9_SOURCE_MODIFIER::DIVIDE_W)
            plain.word &= ~(0xFu << 24);
        return Read(plain);
    }

    // The stage number doubles as the sampler number. A sampler without a declaration is taken as
    // a 2D texture.
    SFloats SampleStage(uint32_t stage, const SFloats& coordinates)
    {
        SD3D9ReferenceSample sample;
        sample.sampler = stage;
        const auto declared = m_program.samplers.find(stage);
        sample.textureType = declared != m_program.samplers.end() ? declared->second : D3D9_TEXTURE_TYPE::TEXTURE_2D;
        sample.coordinates = ToValue(coordinates);
        return ToFloats(m_run.sample(sample));
    }

    static SFloats Projected(SFloats coordinates, uint32_t by)
    {
        // The divisor is copied first because the loop overwrites its channel as well. Dividing
        // {2, 4, 6, 2} by channel 3 gives {1, 2, 3, 1}; reading the divisor from the array each
        // time would work only while it comes last.
        const float divisor = coordinates[by];
        for (float& coordinate : coordinates)
            coordinate /= divisor;
        return coordinates;
    }

    SFloats LaneState(const std::map<uint32_t, SILValue>& values, uint32_t stage) const
    {
        const auto given = values.find(stage);
        return given != values.end() ? ToFloats(given->second) : SFloats{};
    }

    /// The coordinates (u + M00 du + M10 dv, v + M01 du + M11 dv) of a bump-environment stage.
    SFloats Bumped(const SFloats& coordinates, const SFloats& delta, uint32_t stage) const
    {
        // The lane holds the matrix in the order M00, M10, M01, M11. With {0.5, 0.25, 0, 1},
        // coordinates (0.5, 0.5) and delta (0.5, 1), u is 0.5 + (0.25 + 0.25) = 1 and v is 0.5 +
        // (0 + 1) = 1.5. The products are summed before the coordinate is added, which fixes the
        // rounding.
        const SFloats matrix = LaneState(m_lane.bumpMatrices, stage);
        return {coordinates[0] + (delta[0] * matrix[0] + delta[1] * matrix[1]),
                coordinates[1] + (delta[0] * matrix[2] + delta[1] * matrix[3]), 0.0f, 0.0f};
    }

    // Builds a write of its own with a full mask, no shift and no saturation, so the whole stage
    // is replaced. Passing through Write and Store keeps the check of the stage number.
    void SetStage(uint32_t stage, const SFloats& value)
    {
        SInstruction write;
        SOperand destination;
        destination.word = 0xFu << 16;
        destination.type = TYPE::TEXTURE;
        destination.number = stage;
        write.destination = destination;
        Write(write, value);
    }

    void ExecutePixel1xSample(const SInstruction& instruction);
    void ExecuteTextureAddress(const SInstruction& instruction);

    // ---- Instructions

    void Execute(const SInstruction& instruction);
    void ExecuteArithmetic(const SInstruction& instruction);
    void ExecuteSample(const SInstruction& instruction);
    void ExecuteMatrix(const SInstruction& instruction, uint32_t columns, uint32_t rows);
    // The caller must return straight after it, as Execute would otherwise set the position to the
    // next instruction.
    void Jump(uint32_t to) { m_pc = to; }

    // The program, the run and the lane are held by reference and must outlive the invocation.
    const SProgram& m_program;
    const SD3D9ReferenceRun& m_run;
    const SD3D9ReferenceLane& m_lane;
    SD3D9ReferenceResult m_result;
    RUN_STATE m_state = RUN_STATE::RUNNING;
    // An index into the decoded instructions, not into the tokens. Jump targets, loop openers and
    // return positions are all of this kind.
    uint32_t m_pc = 0;
    uint32_t m_steps = 0;
    // Filled at dsx or dsy and read by RunQuad while the lane waits.
    SFloats m_captured = {};

    std::array<SFloats, 32> m_temporaries = {};
    std::array<int32_t, 4> m_address = {};
    // The current aL. An inner loop overwrites it, and the outer value waits in SLoop until that
    // loop ends or is broken out of.
    int32_t m_loopCounter = 0;
    std::array<bool, 4> m_predicate = {};
    // The innermost loop is last. Loop ends and breaks act on that one.
    std::vector<SLoop> m_loops;
    // Where each active call goes on afterwards. An empty list means the main program is running,
    // so a ret ends the run.
    std::vector<uint32_t> m_returns;

    struct SDeferredWrite
    {
        SOperand destination;
        uint32_t channel = 0;
        float value = 0;
    };
    bool m_isDeferring = false;
    std::vector<SDeferredWrite> m_deferred;
    std::array<SFloats, 8> m_stages = {};
    /// The rows of a texm3x2 or texm3x3 group worked out so far, with the stages of its pads.
    std::vector<float> m_matrixRows;
    std::vector<uint32_t> m_matrixStages;
};

// A case that breaks moves on to the next instruction. A case that returns has set the position
// itself, has stopped the run, or waits at a derivative, and the position must then stay as it is.
void CInvocation::Execute(const SInstruction& instruction)
{
    const auto source = [&](size_t index) -> const SOperand& { return instruction.sources[index]; };
    const uint32_t next = m_pc + 1;
    if (instruction.sources.size() < CountFlowSources(instruction.opcode))
        return Fail("an instruction without its sources");
    switch (instruction.opcode)
    {
    case D3DSIO_NOP: break;
    case D3DSIO_IF:
        // match is the else or endif that belongs to this if, and execution resumes behind it.
        // With if at 3, else at 6 and endif at 9, a false condition continues at 7, the first
        // instruction of the else branch.
        if (!ReadCondition(source(0)))
            return Jump(instruction.match + 1);
        break;
    case D3DSIO_IFC:
        if (!Compare(static_cast<COMPARISON>(instruction.control), Scalar(source(0)), Scalar(source(1))))
            return Jump(instruction.match + 1);
        break;
    // Reached only by running through the taken branch, so it skips the other one: in the same
    // example it continues at 10.
    case D3DSIO_ELSE: return Jump(instruction.match + 1);
    case D3DSIO_ENDIF: break;
    case D3DSIO_REP:
    case D3DSIO_LOOP: {
        // The integer constant holds the count, the first value of aL and its step. loop names aL
        // as its first source and the constant as its second, while rep has just the constant.
        // With (3, 4, 2) the body sees aL as 4, 6 and 8.
        const std::array<int32_t, 4> counts = IntConstant(source(instruction.opcode == D3DSIO_LOOP ? 1 : 0).number);
        // A count of zero or less skips the body. No record has been pushed at this point, so the
        // jump also passes the end instruction, which would look for one.
        if (counts[0] <= 0)
            return Jump(instruction.match + 1);
        // The old aL is saved before the loop sets its own.
        m_loops.push_back({m_pc, counts[0], counts[2], m_loopCounter});
        if (instruction.opcode == D3DSIO_LOOP)
            m_loopCounter = counts[1];
        break;
    }
    case D3DSIO_ENDLOOP:
    case D3DSIO_ENDREP: {
        // The innermost record must belong to this very loop. A mismatch means control arrived
        // without passing the opener, and counting down would then change another loop.
        if (m_loops.empty() || m_loops.back().opener != instruction.match)
            return Fail("a loop end without its loop");
        SLoop& loop = m_loops.back();
        if (instruction.opcode == D3DSIO_ENDLOOP)
            m_loopCounter += loop.step;
        // Counts the pass just finished, so a count of 3 jumps back twice. The step has been added
        // to aL before the jump, and the outer value comes back only when the loop is left.
        if (--loop.remaining > 0)
            return Jump(loop.opener + 1);
        if (instruction.opcode == D3DSIO_ENDLOOP)
            m_loopCounter = loop.outerCounter;
        m_loops.pop_back();
        break;
    }
    case D3DSIO_BREAK:
    case D3DSIO_BREAKC:
    case D3DSIO_BREAKP: {
        const bool breaks = instruction.opcode == D3DSIO_BREAK ||
                            (instruction.opcode == D3DSIO_BREAKP
                                 ? ReadCondition(source(0))
                                 : Compare(static_cast<COMPARISON>(instruction.control), Scalar(source(0)), Scalar(source(1))));
        if (!breaks)
            break;
        if (m_loops.empty())
            return Fail("a break outside a loop");
        // The jump goes past the end instruction, so what that would have done on leaving,
        // restoring aL and dropping the record, has to happen here.
        if (m_program.instructions[m_loops.back().opener].opcode == D3DSIO_LOOP)
            m_loopCounter = m_loops.back().outerCounter;
        m_loops.pop_back();
        return Jump(instruction.match + 1);
    }
    case D3DSIO_CALL:
    case D3DSIO_CALLNZ: {
        if (instruction.opcode == D3DSIO_CALLNZ && !ReadCondition(source(1)))
            break;
        const auto label = m_program.labels.find(source(0).number);
        if (label == m_program.labels.end())
            return Fail("a call of a label that is not there");
        // Bounds the depth, so a subroutine that calls itself ends in an error before the list of
        // returns grows on.
        if (m_returns.size() >= 32)
            return Fail("calls nested too deep");
        m_returns.push_back(next);
        // The position must lie behind the label instruction, since executing a label ends the
        // run.
        return Jump(label->second);
    }
    case D3DSIO_RET:
        if (m_returns.empty())
        {
            m_state = RUN_STATE::ENDED;
            return;
        }
        Jump(m_returns.back());
        m_returns.pop_back();
        return;
    case D3DSIO_LABEL:
        // The main program runs into the first subroutine only where it has no ret.
        m_state = RUN_STATE::ENDED;
        return;
    case D3DSIO_TEXKILL: {
        if (m_program.IsPixel1x())
        {
            // Versions 1.x test x, y and z; t names the coordinates.
            const SOperand& target = *instruction.destination;
            SOperand read = target;
            read.word = (target.word & ~(0xFFu << 16)) | 0xE4u << 16;
            const SFloats value = target.type == TYPE::TEXTURE ? Coordinates(target.number) : Fetch(read);
            // A NaN and a negative zero are not below zero and do not kill. Killing sets a flag
            // and nothing else: the program runs on, its outputs are still recorded, and the lane
            // can still meet its quad at a derivative.
            if (value[0] < 0 || value[1] < 0 || value[2] < 0)
                m_result.isKilled = true;
            break;
        }
        const SOperand& target = *instruction.destination;
        SOperand read = target;
        read.word = (target.word & ~(0xFFu << 16)) | 0xE4u << 16;
        const SFloats value = Fetch(read);
        // An empty mask counts as all four channels.
        const uint32_t mask = target.WriteMask() != 0 ? target.WriteMask() : 0xF;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            if ((mask >> channel & 1) != 0 && value[channel] < 0 && IsEnabled(instruction, channel))
                m_result.isKilled = true;
        }
        break;
    }
    case D3DSIO_DSX:
    case D3DSIO_DSY:
        // The source is read with its swizzle and modifier now. The position stays here until
        // Resume writes the result and moves on.
        m_captured = Read(source(0));
        m_state = RUN_STATE::AT_DERIVATIVE;
        return;
    case D3DSIO_PHASE: break;
    case D3DSIO_TEXCOORD:
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML:
    case D3DSIO_TEXREG2AR:
    case D3DSIO_TEXREG2GB:
    case D3DSIO_TEXREG2RGB:
    case D3DSIO_TEXM3x2PAD:
    case D3DSIO_TEXM3x2TEX:
    case D3DSIO_TEXM3x2DEPTH:
    case D3DSIO_TEXM3x3PAD:
    case D3DSIO_TEXM3x3TEX:
    case D3DSIO_TEXM3x3:
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_TEXM3x3VSPEC:
    case D3DSIO_TEXDP3:
    case D3DSIO_TEXDP3TEX:
    case D3DSIO_TEXDEPTH: ExecuteTextureAddress(instruction); break;
    case D3DSIO_TEX:
        if (m_program.IsPixel1x())
        {
            ExecutePixel1xSample(instruction);
            break;
        }
        ExecuteSample(instruction);
        break;
    case D3DSIO_TEXLDL:
    case D3DSIO_TEXLDD: ExecuteSample(instruction); break;
    default: ExecuteArithmetic(instruction); break;
    }
    // A handler may have failed the run or ended it, and then the position is left where it
    // happened.
    if (m_state == RUN_STATE::RUNNING)
        m_pc = next;
}

// The sources are the coordinates, the sampler and, for texldd, the two gradients. The texel
// itself comes from the callback of the run, and this function prepares the request and
// distributes the answer.
void CInvocation::ExecuteSample(const SInstruction& instruction)
{
    if (instruction.sources.size() < 2)
        return Fail("a sample without its sampler");
    const SOperand& sampler = instruction.sources[1];
    SD3D9ReferenceSample sample;
    sample.sampler = sampler.number;
    const auto declared = m_program.samplers.find(sampler.number);
    sample.textureType = declared != m_program.samplers.end() ? declared->second : D3D9_TEXTURE_TYPE::TEXTURE_2D;
    SFloats coordinates = Read(instruction.sources[0]);
    const auto control = static_cast<D3D9_SAMPLE_CONTROL>(instruction.control);
    // The fourth coordinate carries the explicit level of texldl or the bias of the biased form.
    // Both go to the callback in the same field.
    if (instruction.opcode == D3DSIO_TEXLDL || (instruction.opcode == D3DSIO_TEX && control == D3D9_SAMPLE_CONTROL::BIAS))
        sample.level = coordinates[3];
    else if (instruction.opcode == D3DSIO_TEX && control == D3D9_SAMPLE_CONTROL::PROJECT)
    {
        // Copied before the loop, which divides the fourth channel too and leaves it at 1.
        const float w = coordinates[3];
        for (float& coordinate : coordinates)
            coordinate /= w;
    }
    else if (instruction.opcode == D3DSIO_TEXLDD)
    {
        if (instruction.sources.size() < 4)
            return Fail("a gradient sample without its gradients");
        sample.gradients = {ToValue(Read(instruction.sources[2])), ToValue(Read(instruction.sources[3]))};
    }
    sample.coordinates = ToValue(coordinates);
    const SFloats texel = ToFloats(m_run.sample(sample));
    // The sampler's swizzle rearranges the texel.
    SFloats result;
    for (uint32_t channel = 0; channel < 4; ++channel)
        result[channel] = texel[sampler.Selector(channel)];
    Write(instruction, result);
}

// Versions with texture stages name one register, which serves as stage, sampler and coordinate
// set at once. The later form names its coordinates apart, and the number of the destination still
// picks the sampler.
void CInvocation::ExecutePixel1xSample(const SInstruction& instruction)
{
    const SOperand& destination = *instruction.destination;
    if (m_program.HasTextureStages())
    {
        // tex tN samples stage N at coordinate set N; the legacy token may project, by z where it writes x, y and z.
        SFloats coordinates = Coordinates(destination.number);
        const bool projects = m_program.version == 0xFFFF0000 &&
                              static_cast<D3D9_SAMPLE_CONTROL>(instruction.control) == D3D9_SAMPLE_CONTROL::PROJECT;
        // Mask 0x7 is x, y and z. Copying z into the fourth place lets the same division serve:
        // (2, 4, 2, 8) becomes (2, 4, 2, 2) and then (1, 2, 1, 1), and the original w is not used.
        if (projects && destination.WriteMask() == 0x7)
            coordinates = Projected({coordinates[0], coordinates[1], coordinates[2], coordinates[2]}, 3);
        else if (projects)
            coordinates = Projected(coordinates, 3);
        return SetStage(destination.number, SampleStage(destination.number, coordinates));
    }
    // texld rK, source: sampler K, at a coordinate set or a register, divided by z or w where the source says.
    if (instruction.sources.empty())
        return Fail("a texld without its coordinates");
    const SOperand& source = instruction.sources[0];
    SOperand plain = source;
    // The divide is taken off before Read, which would fail on it, and carried out below. Any
    // modifier left over is refused.
    plain.word &= ~(0xFu << 24);
    SFloats coordinates = Read(plain);
    if (source.Modifier() == D3D9_SOURCE_MODIFIER::DIVIDE_Z)
        coordinates = Projected({coordinates[0], coordinates[1], coordinates[2], coordinates[2]}, 3);
    else if (source.Modifier() == D3D9_SOURCE_MODIFIER::DIVIDE_W)
        coordinates = Projected(coordinates, 3);
    else if (source.Modifier() != D3D9_SOURCE_MODIFIER::NONE)
        return Fail("texld with source modifier " + std::to_string(static_cast<uint32_t>(source.Modifier())));
    // This goes through Write with the instruction's own destination, so its mask and shift apply,
    // unlike the stage writes above.
    Write(instruction, SampleStage(destination.number, coordinates));
}

// Handles the texture instructions other than plain sampling. A matrix group spans several of
// them: each pad adds a row and the final instruction adds the last, takes the rows and uses them.
// The order of the group matters, because the rows are kept in the invocation between calls.
void CInvocation::ExecuteTextureAddress(const SInstruction& instruction)
{
    const SOperand& destination = *instruction.destination;
    const uint32_t stage = destination.number;
    const auto source = [&](size_t index) -> std::optional<SOperand> {
        if (index >= instruction.sources.size())
            return {};
        return instruction.sources[index];
    };
    const auto dot3 = [](const SFloats& x, const SFloats& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const bool isMatrixEnd = instruction.opcode == D3DSIO_TEXM3x2TEX || instruction.opcode == D3DSIO_TEXM3x2DEPTH ||
                             instruction.opcode == D3DSIO_TEXM3x3TEX || instruction.opcode == D3DSIO_TEXM3x3 ||
                             instruction.opcode == D3DSIO_TEXM3x3SPEC || instruction.opcode == D3DSIO_TEXM3x3VSPEC;
    // texcoord may come without a source, and texdepth reads the register named as its
    // destination. The others use their first source below without a further test.
    const bool needsSource = instruction.opcode != D3DSIO_TEXCOORD && instruction.opcode != D3DSIO_TEXDEPTH;
    if (needsSource && !source(0))
        return Fail("a texture instruction without its source");
    if (isMatrixEnd || instruction.opcode == D3DSIO_TEXM3x2PAD || instruction.opcode == D3DSIO_TEXM3x3PAD)
    {
        // Each row of the group is the dot product of the coordinates of its own stage with the source stage's result.
        m_matrixRows.push_back(dot3(Coordinates(stage), ReadStage(*source(0))));
        m_matrixStages.push_back(stage);
    }
    // The final instruction takes the rows and leaves the members empty, even where it then fails,
    // so no row reaches the next group. The copies also keep the stages of the pads for the eye
    // vector of texm3x3vspec.
    const std::vector<float> rows = isMatrixEnd ? std::move(m_matrixRows) : std::vector<float>{};
    const std::vector<uint32_t> stages = isMatrixEnd ? std::move(m_matrixStages) : std::vector<uint32_t>{};
    if (isMatrixEnd)
    {
        m_matrixRows.clear();
        m_matrixStages.clear();
    }
    const bool isThreeRows = instruction.opcode != D3DSIO_TEXM3x2TEX && instruction.opcode != D3DSIO_TEXM3x2DEPTH;
    // The final instruction has added its own row, so a 3x2 group needs one pad before it and a
    // 3x3 group two. Passing this test is what permits indexing rows and stages below.
    if (isMatrixEnd && rows.size() != (isThreeRows ? 3u : 2u))
        return Fail("a texture matrix without its pads");
    switch (instruction.opcode)
    {
    case D3DSIO_TEXCOORD: {
        if (m_program.HasTextureStages())
        {
            const SFloats coordinates = Coordinates(stage);
            // The test for NaN comes first because std::clamp would pass one through; it becomes 0
            // here.
            const auto saturated = [](float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); };
            return SetStage(stage, {saturated(coordinates[0]), saturated(coordinates[1]), saturated(coordinates[2]), 1.0f});
        }
        // texcrd rD, tN: the coordinates as the swizzle presents them, divided by z or w where the source says.
        if (!source(0))
            return Fail("a texcrd without its coordinates");
        SOperand plain = *source(0);
        plain.word &= ~(0xFu << 24);
        SFloats coordinates = Read(plain);
        // The divisor comes from the coordinate set as interpolated, so a swizzle on the source
        // does not change which channel divides.
        const SFloats raw = Coordinates(plain.number);
        if (source(0)->Modifier() == D3D9_SOURCE_MODIFIER::DIVIDE_Z || source(0)->Modifier() == D3D9_SOURCE_MODIFIER::DIVIDE_W)
        {
            const float reciprocal = 1.0f / raw[source(0)->Modifier() == D3D9_SOURCE_MODIFIER::DIVIDE_Z ? 2 : 3];
            for (float& coordinate : coordinates)
                coordinate *= reciprocal;
        }
        return Write(instruction, coordinates);
    }
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML: {
        // The legacy token takes the bump-environment state of the source's stage.
        const uint32_t bumpStage = m_program.version == 0xFFFF0000 ? source(0)->number : stage;
        SFloats coordinates = Coordinates(stage);
        const D3D9_SOURCE_MODIFIER modifier = source(0)->Modifier();
        if (m_program.version == 0xFFFF0000 &&
            (modifier == D3D9_SOURCE_MODIFIER::DIVIDE_Z || modifier == D3D9_SOURCE_MODIFIER::DIVIDE_W))
        {
            const float reciprocal = 1.0f / coordinates[modifier == D3D9_SOURCE_MODIFIER::DIVIDE_Z ? 2 : 3];
            coordinates[0] *= reciprocal;
            coordinates[1] *= reciprocal;
        }
        const SFloats delta = ReadStage(*source(0));
        SFloats texel = SampleStage(stage, Bumped(coordinates, delta, bumpStage));
        if (instruction.opcode == D3DSIO_TEXBEML)
        {
            const SFloats luminance = LaneState(m_lane.luminance, bumpStage);
            // The third channel of the bump texel is scaled and offset, then clamped, and
            // multiplies all four channels of the sampled colour. A delta of 0.5 with scale 1 and
            // offset 0.25 gives 0.75.
            const float scale = delta[2] * luminance[0] + luminance[1];
            const float clamped = std::isnan(scale) ? 0.0f : std::clamp(scale, 0.0f, 1.0f);
            for (float& channel : texel)
                channel *= clamped;
        }
        return SetStage(stage, texel);
    }
    case D3DSIO_TEXREG2AR: {
        const SFloats value = ReadStage(*source(0));
        // Alpha and red become the first two coordinates. The other two channels follow, in case
        // the texture type takes more than two.
        return SetStage(stage, SampleStage(stage, {value[3], value[0], value[1], value[2]}));
    }
    case D3DSIO_TEXREG2GB: {
        const SFloats value = ReadStage(*source(0));
        // Green and blue become the first two coordinates here.
        return SetStage(stage, SampleStage(stage, {value[1], value[2], value[0], value[3]}));
    }
    case D3DSIO_TEXREG2RGB: return SetStage(stage, SampleStage(stage, ReadStage(*source(0))));
    case D3DSIO_TEXDP3: return SetStage(stage, Splat(dot3(Coordinates(stage), ReadStage(*source(0)))));
    case D3DSIO_TEXDP3TEX:
        return SetStage(stage, SampleStage(stage, {dot3(Coordinates(stage), ReadStage(*source(0))), 0.0f, 0.0f, 1.0f}));
    case D3DSIO_TEXM3x2PAD:
    case D3DSIO_TEXM3x3PAD: return;
    case D3DSIO_TEXM3x2TEX: return SetStage(stage, SampleStage(stage, {rows[0], rows[1], 0.0f, 0.0f}));
    case D3DSIO_TEXM3x2DEPTH: {
        // The depth is z / w, and 1 where w is 0.
        const float depth = rows[1] == 0 ? 1.0f : rows[0] * (1.0f / rows[1]);
        SInstruction write;
        SOperand output;
        // Full write mask, and bit 20 for saturation, so the depth goes out within 0 to 1: rows of
        // 3 and 2 give 1.5, which is stored as 1.
        output.word = 0xFu << 16 | 1u << 20;
        output.type = TYPE::DEPTH_OUTPUT;
        write.destination = output;
        return Write(write, Splat(depth));
    }
    case D3DSIO_TEXM3x3TEX: return SetStage(stage, SampleStage(stage, {rows[0], rows[1], rows[2], 0.0f}));
    case D3DSIO_TEXM3x3: return SetStage(stage, {rows[0], rows[1], rows[2], 1.0f});
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_TEXM3x3VSPEC: {
        SFloats eye;
        if (instruction.opcode == D3DSIO_TEXM3x3SPEC)
        {
            if (!source(1))
                return Fail("a texm3x3spec without its eye vector");
            eye = Read(*source(1));
        }
        else
            eye = {Coordinates(stages[0])[3], Coordinates(stages[1])[3], Coordinates(stages[2])[3], 1.0f};
        const SFloats normal = {rows[0], rows[1], rows[2], 0.0f};
        const float twiceAlong = dot3(normal, eye) * 2.0f;
        const float length = dot3(normal, normal);
        SFloats reflected;
        // Computes 2(N.E)N - (N.N)E, the reflection scaled by the squared length of N, so the
        // normal need not have unit length. N = (0, 0, 2) and E = (1, 0, 1) give (-4, 0, 4), which
        // points the same way as (-1, 0, 1).
        for (uint32_t channel = 0; channel < 3; ++channel)
            reflected[channel] = -eye[channel] * length + twiceAlong * normal[channel];
        reflected[3] = 0.0f;
        return SetStage(stage, SampleStage(stage, reflected));
    }
    case D3DSIO_TEXDEPTH: {
        // oDepth = r.x / r.y, from the register that the instruction names.
        const SFloats value = Fetch(destination);
        SInstruction write;
        SOperand output;
        output.word = 0xFu << 16;
        output.type = TYPE::DEPTH_OUTPUT;
        write.destination = output;
        return Write(write, Splat(value[0] * (1.0f / value[1])));
    }
    default: return Fail("opcode " + std::to_string(static_cast<uint32_t>(instruction.opcode)) + " is not covered");
    }
}

// The rows are consecutive registers starting at the second source: m4x3 with c4 reads c4, c5 and
// c6. The result is gathered in full before it is written, so the destination may also hold the
// vector.
void CInvocation::ExecuteMatrix(const SInstruction& instruction, uint32_t columns, uint32_t rows)
{
    if (instruction.sources.size() < 2)
        return Fail("a matrix product without its matrix");
    const SFloats vector = Flushes(instruction) ? Flushed(Read(instruction.sources[0])) : Read(instruction.sources[0]);
    SFloats result = {};
    for (uint32_t row = 0; row < rows; ++row)
    {
        const SFloats read = Read(instruction.sources[1], row);
        const SFloats matrixRow = Flushes(instruction) ? Flushed(read) : read;
        float sum = vector[0] * matrixRow[0];
        // The products are added from left to right. Another order could round differently in the
        // last bit.
        for (uint32_t column = 1; column < columns; ++column)
            sum += vector[column] * matrixRow[column];
        result[row] = sum;
    }
    // One channel is written for each row: three rows give (1 << 3) - 1 = 7, which is x, y and z.
    Write(instruction, result, (1u << rows) - 1);
}

// Reads up to three sources, with zeros for those the instruction lacks, computes, and writes once
// at the end. The sources are copied before the write, so a destination that is also a source does
// no harm.
void CInvocation::ExecuteArithmetic(const SInstruction& instruction)
{
    if (!instruction.destination)
        return Fail("an instruction without a destination");
    const size_t count = instruction.sources.size();
    const auto read = [&](size_t index) {
        return index >= count         ? SFloats{}
               : Flushes(instruction) ? Flushed(Read(instruction.sources[index]))
                                      : Read(instruction.sources[index]);
    };
    SFloats a = read(0);
    const SFloats b = read(1);
    // The selected values of cmp and cnd pass on unflushed; only the tested one is flushed. With
    // flushing, cmp of -1e-40 tests -0 >= 0 and takes the second source, and without it the third.
    const SFloats c = read(2);
    // The condition of a selection is compared as a float.
    const auto condition = [&](float x) { return m_run.flushesDenormals ? Flushed(x) : x; };
    const auto each = [&](auto operation) {
        SFloats result;
        for (uint32_t channel = 0; channel < 4; ++channel)
            result[channel] = operation(a[channel], b[channel], c[channel]);
        Write(instruction, result);
    };
    const auto all = [&](float value) { Write(instruction, Splat(value)); };
    const auto dot = [&](uint32_t channels) {
        float sum = a[0] * b[0];
        for (uint32_t channel = 1; channel < channels; ++channel)
            sum += a[channel] * b[channel];
        return sum;
    };
    const float scalar = a[0];
    switch (instruction.opcode)
    {
    case D3DSIO_MOV:
        if (instruction.destination->type == TYPE::ADDRESS && !m_program.IsPixel())
        {
            // Versions 1.x take the address by rounding down; mova (below) rounds to nearest.
            for (float& value : a)
                value = std::floor(value);
        }
        return Write(instruction, a);
    case D3DSIO_MOVA:
        // In the default rounding mode a tie goes to the even number: 2.5 becomes 2 and 3.5
        // becomes 4.
        for (float& value : a)
            value = std::nearbyint(value);
        return Write(instruction, a);
    case D3DSIO_ADD: return each([](float x, float y, float) { return x + y; });
    case D3DSIO_SUB: return each([](float x, float y, float) { return x - y; });
    case D3DSIO_MUL: return each([](float x, float y, float) { return x * y; });
    case D3DSIO_MAD: return each([](float x, float y, float z) { return x * y + z; });
    // The published comparison leaves open what an unordered operand gives; the IL minimum and maximum, which the front end
    // translates these to, give the other operand, as the machines do.
    case D3DSIO_MIN: return each([](float x, float y, float) { return std::isnan(y) ? x : std::isnan(x) || y <= x ? y : x; });
    case D3DSIO_MAX: return each([](float x, float y, float) { return std::isnan(y) ? x : std::isnan(x) || y > x ? y : x; });
    case D3DSIO_SLT: return each([](float x, float y, float) { return x < y ? 1.0f : 0.0f; });
    case D3DSIO_SGE: return each([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; });
    case D3DSIO_ABS: return each([](float x, float, float) { return std::fabs(x); });
    // Rounding down keeps the fraction from being negative for negative input too: -0.25 gives
    // 0.75.
    case D3DSIO_FRC: return each([](float x, float, float) { return x - std::floor(x); });
    case D3DSIO_CMP: return each([&](float x, float y, float z) { return condition(x) >= 0 ? y : z; });
    // The order of operations counts for the last bit: x * y + (1 - x) * z is the same in exact
    // arithmetic but rounds differently.
    case D3DSIO_LRP: return each([](float x, float y, float z) { return x * (y - z) + z; });
    // Taken as 0.5 - x compared with zero: an unordered condition fails the compare and selects the first value.
    case D3DSIO_CND: return each([&](float x, float y, float z) { return condition(x) <= 0.5f ? z : y; });
    case D3DSIO_BEM: {
        // The number of the destination register picks the bump matrix, and the result covers x
        // and y alone, so the mask is cut to those two.
        const SFloats bumped = Bumped(a, b, instruction.destination->number);
        return Write(instruction, bumped, instruction.destination->WriteMask() & 3);
    }
    case D3DSIO_SGN: return each([](float x, float, float) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; });
    case D3DSIO_DP3: return all(dot(3));
    case D3DSIO_DP4: return all(dot(4));
    case D3DSIO_DP2ADD: return all(dot(2) + c[0]);
    case D3DSIO_RCP: return all(1.0f / scalar);
    // The absolute value lets a negative source through, so 4 and -4 both give 0.5. Zero gives
    // infinity.
    case D3DSIO_RSQ: return all(Rounded(1.0 / std::sqrt(std::fabs(static_cast<double>(scalar)))));
    case D3DSIO_EXP: return all(Rounded(std::exp2(static_cast<double>(scalar))));
    case D3DSIO_LOG: return all(Rounded(std::log2(std::fabs(static_cast<double>(scalar)))));
    // The base is taken without its sign: -2 to the power of 3 gives 8.
    case D3DSIO_POW: return all(Rounded(std::pow(std::fabs(static_cast<double>(scalar)), static_cast<double>(b[0]))));
    // From version 2.0 on the partial-precision forms give what exp and log give, in every channel.
    case D3DSIO_EXPP:
        if (IsPartialPrecisionScalar())
            return all(Rounded(std::exp2(static_cast<double>(scalar))));
        {
            // The version 1 form gives the power of the whole part, the fraction, the full power
            // and 1. A source of 2.5 gives 4, 0.5, about 5.657 and 1.
            const float whole = std::floor(scalar);
            return Write(instruction, {Rounded(std::exp2(static_cast<double>(whole))), scalar - whole,
                                       Rounded(std::exp2(static_cast<double>(scalar))), 1.0f});
        }
    case D3DSIO_LOGP:
        if (IsPartialPrecisionScalar())
            return all(Rounded(std::log2(std::fabs(static_cast<double>(scalar)))));
        {
            const float magnitude = std::fabs(scalar);
            // The logarithm of zero is negative infinity, and the mantissa below would then be
            // zero divided by zero. The lowest finite float and a mantissa of 1 stand in.
            if (magnitude == 0)
            {
                const float lowest = std::numeric_limits<float>::lowest();
                return Write(instruction, {lowest, 1.0f, lowest, 1.0f});
            }
            const float logarithm = Rounded(std::log2(static_cast<double>(magnitude)));
            const float exponent = std::floor(logarithm);
            // Exponent, mantissa, full logarithm and 1: for 10 these are 3, 10 / 8 = 1.25, about
            // 3.32 and 1.
            return Write(instruction, {exponent, magnitude / Rounded(std::exp2(static_cast<double>(exponent))), logarithm, 1.0f});
        }
    case D3DSIO_LIT: {
        // These values remain where the first source channel is zero, negative or NaN. The third
        // channel also stays 0 where the second source channel is not above zero, so the logarithm
        // below sees positive numbers only. A source of (0.5, 0.25, any, 2) gives (1, 0.5, 0.0625,
        // 1).
        SFloats result = {1.0f, 0.0f, 0.0f, 1.0f};
        // The limits are a maximum and then a minimum, each of which gives the other operand of a NaN.
        const float power = std::isnan(a[3]) ? -g_cLitPowerLimit : std::clamp(a[3], -g_cLitPowerLimit, g_cLitPowerLimit);
        if (a[0] > 0)
        {
            result[1] = a[0];
            // The power may be of lesser precision: it is taken through a base-2 logarithm and exponential, the logarithm and
            // its product with the exponent rounded to single, whose error grows with the size of that product.
            if (a[1] > 0)
                result[2] = Rounded(std::exp2(static_cast<double>(power * Rounded(std::log2(static_cast<double>(a[1]))))));
        }
        return Write(instruction, result);
    }
    // Meant for sources that hold the squared distance and its reciprocal: with a.y = a.z = 4 and
    // b.y = b.w = 0.5 the result is 1, 2, 4 and 0.5.
    case D3DSIO_DST: return Write(instruction, {1.0f, a[1] * b[1], a[2], b[3]});
    case D3DSIO_CRS:
        // A cross product has three channels, so the mask is cut to them and w keeps what it held.
        return Write(instruction, {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f},
                     instruction.destination->WriteMask() & 7);
    case D3DSIO_NRM: {
        // The length comes from x, y and z, yet the scale applies to w as well: (3, 0, 4, 5) has
        // length 5 and becomes about (0.6, 0, 0.8, 1).
        const float squares = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        const float scale = Rounded(1.0 / std::sqrt(static_cast<double>(squares)));
        return Write(instruction, {a[0] * scale, a[1] * scale, a[2] * scale, a[3] * scale});
    }
    case D3DSIO_SINCOS:
        // The cosine goes to x and the sine to y; the cut mask leaves z and w as they were.
        return Write(instruction,
                     {Rounded(std::cos(static_cast<double>(scalar))), Rounded(std::sin(static_cast<double>(scalar))), 0, 0},
                     instruction.destination->WriteMask() & 3);
    case D3DSIO_SETP: {
        const auto comparison = static_cast<COMPARISON>(instruction.control);
        return each([&](float x, float y, float) { return Compare(comparison, x, y) ? 1.0f : 0.0f; });
    }
    // The first number in a matrix opcode's name is the channels in each row, the second the rows.
    case D3DSIO_M4x4: return ExecuteMatrix(instruction, 4, 4);
    case D3DSIO_M4x3: return ExecuteMatrix(instruction, 4, 3);
    case D3DSIO_M3x4: return ExecuteMatrix(instruction, 3, 4);
    case D3DSIO_M3x3: return ExecuteMatrix(instruction, 3, 3);
    case D3DSIO_M3x2: return ExecuteMatrix(instruction, 3, 2);
    default: return Fail("opcode " + std::to_string(static_cast<uint32_t>(instruction.opcode)) + " is not covered");
    }
}

/// Runs the invocations of a quad, meeting at each derivative: a coarse one, from the quad's top row or left column, as
/// the published instructions leave the choice open.
void RunQuad(std::span<CInvocation> quad, const SProgram& program)
{
    // On each pass every lane runs until it ends or waits. A lane that has ended returns at once,
    // so it shows below as missing from the waiting ones.
    for (;;)
    {
        std::vector<CInvocation*> waiting;
        for (CInvocation& invocation : quad)
        {
            if (invocation.Run() == RUN_STATE::AT_DERIVATIVE)
                waiting.push_back(&invocation);
        }
        if (waiting.empty())
            return;
        const uint32_t at = waiting.front()->WaitingAt();
        // The four lanes must wait at the same instruction. If one has ended, or took another
        // branch to a different derivative, there is no matching value to subtract, and the
        // waiting lanes fail.
        const bool isUniform = waiting.size() == quad.size() &&
                               std::all_of(waiting.begin(), waiting.end(), [&](auto* lane) { return lane->WaitingAt() == at; });
        if (!isUniform)
        {
            for (CInvocation* invocation : waiting)
                invocation->Fail("a derivative that the quad does not reach together");
            return;
        }
        const bool inX = program.instructions[at].opcode == D3DSIO_DSX;
        const SFloats& from = quad[0].Captured();
        // Lanes 0 and 1 are the top row and lane 2 lies below lane 0. Captured values of 1, 3, 6
        // and 10 give 2 for dsx and 5 for dsy, and all four lanes receive the same result.
        const SFloats& to = quad[inX ? 1 : 2].Captured();
        SFloats derivative;
        for (uint32_t channel = 0; channel < 4; ++channel)
            derivative[channel] = to[channel] - from[channel];
        for (CInvocation& invocation : quad)
            invocation.Resume(derivative);
    }
}

} // namespace

std::vector<SD3D9ReferenceResult> RunD3D9Reference(const SD3D9ReferenceRun& run)
{
    const SProgram program = DecodeProgram(run.tokens);
    std::vector<SD3D9ReferenceResult> results(run.lanes.size());
    if (!program.error.empty())
    {
        // A program that does not decode is reported in each lane's result, and none of it runs.
        for (SD3D9ReferenceResult& result : results)
            result.error = program.error;
        return results;
    }
    std::vector<CInvocation> invocations;
    invocations.reserve(run.lanes.size());
    for (const SD3D9ReferenceLane& lane : run.lanes)
        invocations.emplace_back(program, run, lane);
    // Callers must order pixel lanes in fours: top left, top right, bottom left, bottom right.
    // Vertex lanes have no neighbours and run one by one.
    const size_t quadSize = program.IsPixel() ? 4 : 1;
    for (size_t first = 0; first < invocations.size(); first += quadSize)
    {
        // The last group may be short. Six pixel lanes give one quad and two lanes that run alone,
        // where reaching a derivative is an error.
        const std::span<CInvocation> quad = std::span(invocations).subspan(first, std::min(quadSize, invocations.size() - first));
        if (quad.size() == 4)
            RunQuad(quad, program);
        else
        {
            for (CInvocation& invocation : quad)
            {
                if (invocation.Run() == RUN_STATE::AT_DERIVATIVE)
                    invocation.Fail("a derivative outside a quad");
            }
        }
    }
    for (size_t lane = 0; lane < invocations.size(); ++lane)
        results[lane] = invocations[lane].TakeResult();
    return results;
}

// Lists only what the program declares, so a sampler that is used without a declaration is absent
// here, though a run samples it as 2D. The decoder's error text is not passed on.
std::map<uint32_t, D3D9_TEXTURE_TYPE> DeclaredD3D9Samplers(const std::vector<uint32_t>& tokens)
{
    return DecodeProgram(tokens).samplers;
}

// Gives a texel made from the request itself, so that a wrong coordinate, sampler or level shows
// in the colour. The first channels repeat the coordinates, the third being 0 unless the texture
// is a volume or cube, and the last adds sampler and level: sampler 2 at level 0.5 gives 2.5.
SILValue ReferenceTexel(const SD3D9ReferenceSample& sample)
{
    const SFloats coordinates = ToFloats(sample.coordinates);
    const bool hasDepth = sample.textureType == D3D9_TEXTURE_TYPE::VOLUME || sample.textureType == D3D9_TEXTURE_TYPE::CUBE;
    float level = sample.level;
    // The two gradients weigh differently, so exchanging them changes the result: 0.25 in x of the
    // first and 0.5 in y of the second give 0.25 + 2 * 0.5 = 1.25.
    if (sample.gradients)
        level = sample.gradients->first.Float(0) + 2 * sample.gradients->second.Float(1);
    return SILValue::Floats(coordinates[0], coordinates[1], hasDepth ? coordinates[2] : 0.0f,
                            static_cast<float>(sample.sampler) + level);
}

} // namespace TARN::Test
