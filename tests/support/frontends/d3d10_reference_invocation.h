// One invocation of the reference: its register files, the memory it shares with the other invocations of its draw, and the
// meaning of each instruction that it runs.
#pragma once

#include "tests/support/frontends/d3d10_reference.h"
#include "tests/support/frontends/d3d10_reference_numbers.h"
#include "tests/support/frontends/d3d10_reference_program.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

namespace TARN::Test::D3D10Reference
{

using TYPE = IL_REGISTER_TYPE;

constexpr uint32_t g_cSaturateBit = 13;
constexpr uint32_t g_cTestNonZeroBit = 18;
constexpr uint32_t g_cSyncThreadsBit = 11;
constexpr uint32_t g_cDepthOutput = 8;
constexpr uint32_t g_cCoverageOutput = 9;
constexpr uint32_t g_cGpuNaN = 0x7FFFFFFF;
constexpr uint64_t g_cGpuDoubleNaN = 0x7FFFFFFFFFFFFFFF;

/// How an instruction reads its sources: which modifiers mean what, and whether saturation applies.
enum class KIND : uint8_t
{
    FLOAT,
    INTEGER,
    DOUBLE,
};

struct SSurfaces
{
    std::map<SILBinding, SILSurface> surfaces;
    std::set<SILBinding> written;
};

class CInvocation
{
public:
    CInvocation(const SProgram& program, const SILEnvironment& environment, SSurfaces& surfaces, SStop& stop, uint32_t flatId,
                std::array<int32_t, 2> pixel, const SHullPhase* phase = nullptr)
        : m_program(program), m_environment(environment), m_surfaces(surfaces), m_stop(stop), m_flatId(flatId), m_pixel(pixel)
    {
        m_temporaries.resize(phase ? phase->temporaryCount : program.temporaryCount);
        m_pc = phase ? phase->start : 0;
        for (const auto& [number, shape] : program.arrays)
            m_arrays[number].resize(shape.first);
        const auto& size = program.groupSize;
        m_threadInGroup = {flatId % size[0], flatId / size[0] % size[1], flatId / (size[0] * size[1])};
    }

    /// Runs up to the next barrier of the thread group or to the end; whether the invocation has ended.
    bool RunToBarrier()
    {
        while (!HasEnded())
        {
            if (Step())
                return false;
        }
        return true;
    }

    /// Runs one instruction; whether it is a barrier of the thread group.
    bool Step()
    {
        if (m_pc >= m_program.instructions.size())
        {
            m_hasEnded = true;
            return false;
        }
        if (++m_result.steps > m_environment.stepLimit)
        {
            m_stop.Stop("a program that does not end");
            return false;
        }
        return Execute(m_program.instructions[m_pc++]);
    }

    bool HasEnded() const { return m_hasEnded || m_stop.HasStopped(); }

    const SInstruction& NextInstruction() const { return m_program.instructions.at(m_pc); }
    /// The source of a derivative, which the pixels of a quad read together before any writes.
    SILValue DerivativeSource() const { return FlushedIfAsked(Source(NextInstruction(), 1, KIND::FLOAT)); }
    /// Ends the derivative that `DerivativeSource` began.
    void FinishDerivative(const SILValue& difference)
    {
        ++m_result.steps;
        Write(m_program.instructions[m_pc++], 0, WithGpuNaNs(FlushedIfAsked(difference)), KIND::FLOAT);
    }
    /// The coordinates of a level-of-detail query, which the pixels of a quad read together before any writes.
    SILValue LevelOfDetailCoordinates() const { return Source(NextInstruction(), 1, KIND::FLOAT); }
    /// Ends the query that `LevelOfDetailCoordinates` began, with the coordinates of the quad's pixels.
    void FinishLevelOfDetail(const std::array<SILValue, 4>& quad)
    {
        ++m_result.steps;
        LevelOfDetail(m_program.instructions[m_pc++], quad);
    }
    uint32_t Pc() const { return m_pc; }
    SILResult& Result() { return m_result; }

private:
    // ---- Registers ----

    uint32_t IndexValue(const SIndex& index) const
    {
        uint32_t value = index.offset;
        if (index.relative >= 0)
        {
            const SOperand& relative = m_program.relatives[static_cast<uint32_t>(index.relative)];
            value += Swizzled(relative, ReadRegister(relative)).bits[0];
        }
        return value;
    }

    SILValue Interpolated(uint32_t number) const
    {
        const auto plane = m_environment.pixel.planes.find(number);
        if (plane == m_environment.pixel.planes.end())
        {
            const auto input = m_environment.inputs.find(number);
            return input != m_environment.inputs.end() ? input->second : SILValue();
        }
        const auto declared = m_program.pixelModes.find(number);
        const PIXEL_MODE mode = declared != m_program.pixelModes.end() ? declared->second : PIXEL_MODE::LINEAR;
        // An input whose declaration names no mode is not interpolated either.
        const bool isConstant = mode == PIXEL_MODE::CONSTANT || mode == PIXEL_MODE::UNDEFINED;
        SILValue value = plane->second.origin;
        const auto [x, y] = m_evaluationPoint.value_or(PointOf(mode));
        for (uint32_t channel = 0; channel < 4 && !isConstant; ++channel)
        {
            if (plane->second.ddx[channel] == 0 && plane->second.ddy[channel] == 0)
                continue;
            value.bits[channel] =
                AsBits(plane->second.origin.Float(channel) + x * plane->second.ddx[channel] + y * plane->second.ddy[channel]);
        }
        return value;
    }

    std::array<float, 2> PixelCentre() const
    {
        return {static_cast<float>(m_pixel[0]) + 0.5f, static_cast<float>(m_pixel[1]) + 0.5f};
    }

    /// The pixel's centre moved by `offset`, or the centre itself where there is none.
    std::array<float, 2> AtOffset(const std::optional<std::array<float, 2>>& offset) const
    {
        const auto [offsetX, offsetY] = offset.value_or(std::array<float, 2>{});
        const auto [centreX, centreY] = PixelCentre();
        return {centreX + offsetX, centreY + offsetY};
    }

    /// Where an input of `mode` is interpolated: at the sample that the invocation runs for, at the centroid of the covered
    /// samples, or at the pixel's centre.
    std::array<float, 2> PointOf(PIXEL_MODE mode) const
    {
        const SILPixel& pixel = m_environment.pixel;
        switch (mode)
        {
        case PIXEL_MODE::LINEAR_SAMPLE:
        case PIXEL_MODE::LINEAR_NO_PERSPECTIVE_SAMPLE: return AtOffset(SampleOffset(pixel.sampleCount, pixel.sampleIndex));
        case PIXEL_MODE::LINEAR_CENTROID:
        case PIXEL_MODE::LINEAR_NO_PERSPECTIVE_CENTROID: return AtOffset(CentroidOffset());
        default: return PixelCentre();
        }
    }

    /// The centroid of the covered samples, from the pixel's centre: for a pixel covered in part its first covered sample,
    /// and none for a pixel covered whole or not at all.
    std::optional<std::array<float, 2>> CentroidOffset() const
    {
        const SILPixel& pixel = m_environment.pixel;
        const uint32_t all = pixel.sampleCount >= 32 ? ~0u : (1u << pixel.sampleCount) - 1;
        const uint32_t covered = pixel.coverage & all;
        if (covered == all || covered == 0)
            return std::nullopt;
        return SampleOffset(pixel.sampleCount, static_cast<uint32_t>(std::countr_zero(covered)));
    }

    /// Of sample `sample` of the standard pattern of `count` samples, the offset from the pixel's centre in pixels; none past
    /// the pattern or for a count that has none, and the centre itself for a single sample.
    static std::optional<std::array<float, 2>> SampleOffset(uint32_t count, uint32_t sample)
    {
        // In sixteenths of a pixel, x then y.
        static constexpr int8_t g_cTwo[][2] = {{4, 4}, {-4, -4}};
        static constexpr int8_t g_cFour[][2] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
        static constexpr int8_t g_cEight[][2] = {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
        static constexpr int8_t g_cSixteen[][2] = {{1, 1},  {-1, -3}, {-3, 2},  {4, -1}, {-5, -2}, {2, 5},  {5, 3}, {3, -5},
                                                   {-2, 6}, {0, -7},  {-4, -6}, {-6, 4}, {-8, 0},  {7, -4}, {6, 7}, {-7, -8}};
        std::span<const int8_t[2]> pattern;
        switch (count)
        {
        case 1: return sample == 0 ? std::optional(std::array<float, 2>{0, 0}) : std::nullopt;
        case 2: pattern = g_cTwo; break;
        case 4: pattern = g_cFour; break;
        case 8: pattern = g_cEight; break;
        case 16: pattern = g_cSixteen; break;
        default: return std::nullopt;
        }
        if (sample >= pattern.size())
            return std::nullopt;
        return std::array{static_cast<float>(pattern[sample][0]) / 16, static_cast<float>(pattern[sample][1]) / 16};
    }

    float PrimitiveDepth() const
    {
        if (!m_environment.pixel.depth)
            return 0;
        const SILPlane& depth = *m_environment.pixel.depth;
        return depth.origin.Float(0) + (static_cast<float>(m_pixel[0]) + 0.5f) * depth.ddx[0] +
               (static_cast<float>(m_pixel[1]) + 0.5f) * depth.ddy[0];
    }

    SILValue ReadRegister(const SOperand& operand) const
    {
        const auto first = [&] { return operand.indexCount > 0 ? IndexValue(operand.indices[0]) : 0; };
        const auto second = [&] { return operand.indexCount > 1 ? IndexValue(operand.indices[1]) : 0; };
        const auto other = [&](TYPE type) {
            const auto found = m_environment.otherRegisters.find(SILRegister{type});
            return found != m_environment.otherRegisters.end() ? found->second : SILValue();
        };
        const auto& group = m_program.groupSize;
        switch (operand.type)
        {
        case OPERAND::IMMEDIATE32: return {operand.immediate};
        case OPERAND::TEMP: {
            const uint32_t number = first();
            if (number >= m_temporaries.size())
                return Stopped("a temporary past the declared ones");
            return m_temporaries[number];
        }
        case OPERAND::INDEXABLE_TEMP: {
            const auto array = m_arrays.find(first());
            if (array == m_arrays.end())
                return Stopped("an undeclared indexable temporary");
            const uint32_t element = second();
            return element < array->second.size() ? array->second[element] : SILValue();
        }
        case OPERAND::INPUT: {
            // A geometry shader names the vertex first and the register second.
            if (operand.indexCount == 2)
            {
                const auto found = m_environment.otherRegisters.find(SILRegister{TYPE::INPUT, second(), first()});
                return found != m_environment.otherRegisters.end() ? found->second : SILValue();
            }
            const uint32_t number = first();
            if (m_program.stage == D3D10_PROGRAM_TYPE::PIXEL)
                return Interpolated(number);
            const auto input = m_environment.inputs.find(number);
            return input != m_environment.inputs.end() ? input->second : SILValue();
        }
        case OPERAND::OUTPUT: {
            const auto output = m_result.outputs.find(first());
            return output != m_result.outputs.end() ? output->second : SILValue();
        }
        case OPERAND::CONSTANT_BUFFER: {
            // A buffer of a range is given by its space and register; one in space 0 may be given by its number alone.
            const std::vector<SILValue>* rows = nullptr;
            if (const auto ranged = m_environment.constantBufferRanges.find({TYPE::CONSTANT_BUFFER, operand.space, first()});
                ranged != m_environment.constantBufferRanges.end())
                rows = &ranged->second;
            else if (const auto buffer = m_environment.constantBuffers.find(first());
                     operand.space == 0 && buffer != m_environment.constantBuffers.end())
                rows = &buffer->second;
            if (!rows)
                return Stopped("a constant buffer that the environment does not give");
            const uint32_t row = second();
            return row < rows->size() ? (*rows)[row] : SILValue();
        }
        case OPERAND::IMMEDIATE_CONSTANT_BUFFER: {
            const uint32_t row = first();
            SILValue value;
            for (uint32_t channel = 0; channel < 4; ++channel)
                if (4 * static_cast<uint64_t>(row) + channel < m_program.immediateConstants.size())
                    value.bits[channel] = m_program.immediateConstants[4 * row + channel];
            return value;
        }
        case OPERAND::THREAD_ID: {
            SILValue value;
            for (uint32_t axis = 0; axis < 3; ++axis)
                value.bits[axis] = m_environment.group.id[axis] * group[axis] + m_threadInGroup[axis];
            return value;
        }
        case OPERAND::THREAD_GROUP_ID:
            return SILValue::Bits(m_environment.group.id[0], m_environment.group.id[1], m_environment.group.id[2], 0);
        case OPERAND::THREAD_ID_IN_GROUP: return SILValue::Bits(m_threadInGroup[0], m_threadInGroup[1], m_threadInGroup[2], 0);
        case OPERAND::THREAD_ID_IN_GROUP_FLAT: return SILValue::Splat(m_flatId);
        case OPERAND::PRIMITIVE_ID: return other(TYPE::PRIMITIVE_ID);
        case OPERAND::GS_INSTANCE_ID: return other(TYPE::GEOMETRY_INSTANCE_ID);
        // A domain shader reads the control points of its patch, the patch constants and where in the domain it lies.
        case OPERAND::INPUT_CONTROL_POINT: {
            const auto found = m_environment.otherRegisters.find(SILRegister{TYPE::INPUT, second(), first()});
            return found != m_environment.otherRegisters.end() ? found->second : SILValue();
        }
        case OPERAND::INPUT_PATCH_CONSTANT: {
            const auto found = m_environment.otherRegisters.find(SILRegister{TYPE::INPUT_PATCH_CONSTANT, first()});
            return found != m_environment.otherRegisters.end() ? found->second : SILValue();
        }
        case OPERAND::DOMAIN_POINT: return other(TYPE::DOMAIN_POINT);
        // A hull phase reads its instance, and the control points and patch constants that earlier phases wrote.
        case OPERAND::OUTPUT_CONTROL_POINT_ID: return other(TYPE::OUTPUT_CONTROL_POINT_ID);
        case OPERAND::FORK_INSTANCE_ID: return other(TYPE::FORK_INSTANCE_ID);
        case OPERAND::JOIN_INSTANCE_ID: return other(TYPE::JOIN_INSTANCE_ID);
        case OPERAND::OUTPUT_CONTROL_POINT: {
            const auto found = m_environment.otherRegisters.find(SILRegister{TYPE::OUTPUT_CONTROL_POINT, second(), first()});
            return found != m_environment.otherRegisters.end() ? found->second : SILValue();
        }
        case OPERAND::INPUT_COVERAGE_MASK: return SILValue::Splat(m_environment.pixel.coverage);
        // The record of an interface instance, which the client writes into the rows of the call buffer.
        case OPERAND::THIS_POINTER: {
            const auto buffer = m_environment.constantBuffers.find(m_program.interfaceBuffer);
            const uint32_t row = first();
            return buffer != m_environment.constantBuffers.end() && row < buffer->second.size() ? buffer->second[row]
                                                                                                : SILValue();
        }
        default: return Stopped("a source register of type " + std::to_string(static_cast<uint32_t>(operand.type)));
        }
    }

    static SILValue Swizzled(const SOperand& operand, const SILValue& value)
    {
        SILValue swizzled;
        for (uint32_t channel = 0; channel < 4; ++channel)
            swizzled.bits[channel] = operand.componentCount == 1 && operand.type == OPERAND::IMMEDIATE32
                                         ? value.bits[0]
                                         : value.bits[operand.swizzle[channel]];
        return swizzled;
    }

    /// The NaN that float arithmetic gives is the GPU's; the stream leaves its bits open.
    static SILValue WithGpuNaNs(SILValue value)
    {
        for (uint32_t& bits : value.bits)
            if (std::isnan(AsFloat(bits)))
                bits = g_cGpuNaN;
        return value;
    }

    SILValue FlushedIfAsked(SILValue value) const
    {
        if (!m_environment.flushesDenormals)
            return value;
        for (uint32_t& bits : value.bits)
            if ((bits & 0x7F800000) == 0)
                bits &= 0x80000000;
        return value;
    }

    /// Source `position` among the instruction's operands, swizzled, its modifiers applied as the kind reads them.
    SILValue Source(const SInstruction& instruction, uint32_t position, KIND kind) const
    {
        const SOperand& operand = instruction.operands.at(position);
        SILValue value = Swizzled(operand, ReadRegister(operand));
        const bool isAbsolute = operand.modifier == D3D10_MODIFIER::ABS || operand.modifier == D3D10_MODIFIER::NEGATED_ABS;
        const bool isNegated = operand.modifier == D3D10_MODIFIER::NEGATE || operand.modifier == D3D10_MODIFIER::NEGATED_ABS;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            uint32_t& bits = value.bits[channel];
            if (kind == KIND::INTEGER)
            {
                // The token's absolute value reaches the IL as it stands, where an integer takes its magnitude.
                if (isAbsolute && (bits & 0x80000000) != 0)
                    bits = 0u - bits;
                if (isNegated)
                    bits = 0u - bits;
                continue;
            }
            // A double keeps its sign in the high word, the odd channel.
            if (kind == KIND::DOUBLE && channel % 2 == 0)
                continue;
            if (isAbsolute)
                bits &= 0x7FFFFFFF;
            if (isNegated)
                bits ^= 0x80000000;
        }
        return value;
    }

    uint32_t DestinationMask(const SOperand& operand) const
    {
        if (operand.type == OPERAND::NULL_REGISTER)
            return 0;
        return operand.componentCount == 4 ? operand.mask : 1;
    }

    /// Writes the channels of `value` that the destination's mask names.
    void Write(const SInstruction& instruction, uint32_t position, SILValue value, KIND kind)
    {
        const SOperand& operand = instruction.operands.at(position);
        const uint32_t mask = DestinationMask(operand);
        if (mask == 0)
            return;
        if (kind == KIND::FLOAT && Bits(instruction.token, g_cSaturateBit, 1) != 0)
            for (uint32_t& bits : value.bits)
                bits = AsBits(AsFloat(bits) > 0 ? std::min(AsFloat(bits), 1.0f) : 0.0f); // NaN and -0 give +0
        SILValue* target = nullptr;
        const uint32_t first = operand.indexCount > 0 ? IndexValue(operand.indices[0]) : 0;
        switch (operand.type)
        {
        case OPERAND::TEMP:
            if (first >= m_temporaries.size())
                return m_stop.Stop("a temporary past the declared ones");
            target = &m_temporaries[first];
            break;
        case OPERAND::INDEXABLE_TEMP: {
            auto array = m_arrays.find(first);
            if (array == m_arrays.end())
                return m_stop.Stop("an undeclared indexable temporary");
            const uint32_t element = IndexValue(operand.indices[1]);
            if (element >= array->second.size())
                return;
            target = &array->second[element];
            break;
        }
        case OPERAND::OUTPUT: target = &m_result.outputs[first]; break;
        case OPERAND::OUTPUT_DEPTH_GREATER_EQUAL:
        case OPERAND::OUTPUT_DEPTH_LESS_EQUAL:
            // A conservative depth stays on its side of the primitive's own depth at the pixel.
            for (uint32_t& bits : value.bits)
            {
                const float own = PrimitiveDepth();
                const bool isGreater = operand.type == OPERAND::OUTPUT_DEPTH_GREATER_EQUAL;
                const bool keeps = isGreater ? MaximumTakesFirst(AsFloat(bits), own) : MinimumTakesFirst(AsFloat(bits), own);
                bits = keeps ? bits : AsBits(own);
            }
            target = &m_result.outputs[g_cDepthOutput];
            break;
        case OPERAND::OUTPUT_DEPTH: target = &m_result.outputs[g_cDepthOutput]; break;
        case OPERAND::OUTPUT_COVERAGE_MASK: target = &m_result.outputs[g_cCoverageOutput]; break;
        default: return m_stop.Stop("a destination register of type " + std::to_string(static_cast<uint32_t>(operand.type)));
        }
        for (uint32_t channel = 0; channel < 4; ++channel)
            if ((mask >> channel & 1) != 0)
                target->bits[channel] = value.bits[channel];
    }

    bool Test(const SInstruction& instruction, uint32_t position) const
    {
        const bool isNonZero = Source(instruction, position, KIND::INTEGER).bits[0] != 0;
        return isNonZero == (Bits(instruction.token, g_cTestNonZeroBit, 1) != 0);
    }

    // ---- Arithmetic by channel ----

    template <class Function>
    void FloatMap(const SInstruction& instruction, uint32_t sourceCount, Function function)
    {
        std::array<SILValue, 3> sources;
        for (uint32_t source = 0; source < sourceCount; ++source)
            sources[source] = FlushedIfAsked(Source(instruction, 1 + source, KIND::FLOAT));
        SILValue result;
        for (uint32_t channel = 0; channel < 4; ++channel)
            result.bits[channel] =
                AsBits(function(sources[0].Float(channel), sources[1].Float(channel), sources[2].Float(channel)));
        Write(instruction, 0, WithGpuNaNs(FlushedIfAsked(result)), KIND::FLOAT);
    }

    /// A minimum or maximum compares its sources flushed where the program asks, but gives the chosen source as it was: the
    /// IL's minimum and maximum count denormals as zero and pass the operand on, denormal or not.
    void FloatChoice(const SInstruction& instruction, bool isMaximum)
    {
        const SILValue a = Source(instruction, 1, KIND::FLOAT);
        const SILValue b = Source(instruction, 2, KIND::FLOAT);
        const SILValue flushedA = FlushedIfAsked(a);
        const SILValue flushedB = FlushedIfAsked(b);
        SILValue result;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            // A denormal that counts as zero has no sign: between it and another zero the maximum keeps the first, the
            // minimum the second.
            const float first = flushedA.Float(channel);
            const float second = flushedB.Float(channel);
            const bool isDenormalZero = first == 0 && second == 0 &&
                                        (a.bits[channel] != flushedA.bits[channel] || b.bits[channel] != flushedB.bits[channel]);
            const bool takesFirst = isDenormalZero ? isMaximum
                                    : isMaximum    ? MaximumTakesFirst(first, second)
                                                   : MinimumTakesFirst(first, second);
            result.bits[channel] = takesFirst ? a.bits[channel] : b.bits[channel];
        }
        // The result is the operand that it takes as it stands: of two NaNs the second, with its payload and sign.
        Write(instruction, 0, result, KIND::FLOAT);
    }

    /// A comparison reads denormals as they are, flushed or not: its result is no float to flush, and the machine's
    /// comparison keeps them.
    template <class Function>
    void FloatCompare(const SInstruction& instruction, Function function)
    {
        const SILValue a = Source(instruction, 1, KIND::FLOAT);
        const SILValue b = Source(instruction, 2, KIND::FLOAT);
        SILValue result;
        for (uint32_t channel = 0; channel < 4; ++channel)
            result.bits[channel] = Truth(function(a.Float(channel), b.Float(channel)));
        Write(instruction, 0, result, KIND::INTEGER);
    }

    /// `firstSource` is the operand position of the first source; results go to destination 0.
    template <class Function>
    void IntegerMap(const SInstruction& instruction, uint32_t sourceCount, Function function, uint32_t firstSource = 1,
                    KIND sourceKind = KIND::INTEGER, uint32_t destination = 0)
    {
        std::array<SILValue, 4> sources;
        for (uint32_t source = 0; source < sourceCount; ++source)
            sources[source] = Source(instruction, firstSource + source, sourceKind);
        SILValue result;
        for (uint32_t channel = 0; channel < 4; ++channel)
            result.bits[channel] =
                function(sources[0].bits[channel], sources[1].bits[channel], sources[2].bits[channel], sources[3].bits[channel]);
        Write(instruction, destination, result, KIND::INTEGER);
    }

    /// Two results of two sources, both worked out before either is written: a destination may be a source.
    template <class Function>
    void IntegerPair(const SInstruction& instruction, Function function)
    {
        const SILValue a = Source(instruction, 2, KIND::INTEGER);
        const SILValue b = Source(instruction, 3, KIND::INTEGER);
        SILValue first;
        SILValue second;
        for (uint32_t channel = 0; channel < 4; ++channel)
            std::tie(first.bits[channel], second.bits[channel]) = function(a.bits[channel], b.bits[channel]);
        Write(instruction, 0, first, KIND::INTEGER);
        Write(instruction, 1, second, KIND::INTEGER);
    }

    /// The sources and the sum flush where the run flushes denormals; the products and partial sums are the instruction's
    /// own and keep theirs, as those of every other instruction do until its result.
    void DotProduct(const SInstruction& instruction, uint32_t channels)
    {
        const SILValue a = FlushedIfAsked(Source(instruction, 1, KIND::FLOAT));
        const SILValue b = FlushedIfAsked(Source(instruction, 2, KIND::FLOAT));
        float sum = a.Float(0) * b.Float(0);
        for (uint32_t channel = 1; channel < channels; ++channel)
            sum += a.Float(channel) * b.Float(channel);
        Write(instruction, 0, WithGpuNaNs(FlushedIfAsked(SILValue::Splat(AsBits(sum)))), KIND::FLOAT);
    }

    /// The pairs of a double destination: result pair p from source pair p of each source.
    template <class Function>
    void DoubleMap(const SInstruction& instruction, uint32_t sourceCount, Function function)
    {
        std::array<SILValue, 3> sources;
        for (uint32_t source = 0; source < sourceCount; ++source)
            sources[source] = Source(instruction, 1 + source, KIND::DOUBLE);
        SILValue result;
        for (uint32_t pair = 0; pair < 2; ++pair)
        {
            std::array<double, 3> values = {};
            for (uint32_t source = 0; source < sourceCount; ++source)
                values[source] = AsDouble(sources[source].bits[2 * pair], sources[source].bits[2 * pair + 1]);
            const double value = function(values[0], values[1], values[2]);
            // As for floats, a NaN that the arithmetic gives is the GPU's; a minimum or maximum gives an operand's bits.
            const bool givesOperand = instruction.opcode == OPCODE::DMIN || instruction.opcode == OPCODE::DMAX;
            const uint64_t bits = std::isnan(value) && !givesOperand ? g_cGpuDoubleNaN : std::bit_cast<uint64_t>(value);
            result.bits[2 * pair] = static_cast<uint32_t>(bits);
            result.bits[2 * pair + 1] = static_cast<uint32_t>(bits >> 32);
        }
        Write(instruction, 0, result, KIND::INTEGER);
    }

    /// A 32-bit result of each double: the written channels in order take the source's doubles in order. A float result
    /// is flushed where the shader asks and its NaN is the GPU's, as those of the other float instructions are.
    template <class Function>
    void FromDoubles(const SInstruction& instruction, uint32_t sourceCount, Function function, KIND kind = KIND::INTEGER)
    {
        std::array<SILValue, 2> sources;
        for (uint32_t source = 0; source < sourceCount; ++source)
            sources[source] = Source(instruction, 1 + source, KIND::DOUBLE);
        SILValue result;
        const uint32_t mask = DestinationMask(instruction.operands[0]);
        for (uint32_t channel = 0, pair = 0; channel < 4; ++channel)
        {
            if ((mask >> channel & 1) == 0 || pair >= 2)
                continue;
            result.bits[channel] = function(AsDouble(sources[0].bits[2 * pair], sources[0].bits[2 * pair + 1]),
                                            AsDouble(sources[1].bits[2 * pair], sources[1].bits[2 * pair + 1]));
            ++pair;
        }
        Write(instruction, 0, kind == KIND::FLOAT ? WithGpuNaNs(FlushedIfAsked(result)) : result, kind);
    }

    /// A double of each 32-bit source channel: the pair in x and y takes the first swizzled channel, the pair in z and w the
    /// second, whichever of them is written.
    template <class Function>
    void ToDoubles(const SInstruction& instruction, KIND kind, Function function)
    {
        const SILValue source = Source(instruction, 1, kind);
        SILValue result;
        const uint32_t mask = DestinationMask(instruction.operands[0]);
        for (uint32_t pair = 0; pair < 2; ++pair)
        {
            if ((mask >> (2 * pair) & 3) == 0)
                continue;
            const double value = function(source.bits[pair]);
            const uint64_t bits = std::isnan(value) ? g_cGpuDoubleNaN : std::bit_cast<uint64_t>(value);
            result.bits[2 * pair] = static_cast<uint32_t>(bits);
            result.bits[2 * pair + 1] = static_cast<uint32_t>(bits >> 32);
        }
        Write(instruction, 0, result, KIND::INTEGER);
    }

    // ---- Memory ----

    SILBinding BindingOf(const SOperand& operand) const
    {
        const uint32_t number = operand.indexCount > 0 ? IndexValue(operand.indices[0]) : 0;
        switch (operand.type)
        {
        case OPERAND::RESOURCE: return {TYPE::RESOURCE, operand.space, number};
        case OPERAND::UAV: return {TYPE::UAV, operand.space, number};
        case OPERAND::SHARED_MEMORY: return {TYPE::SHARED_MEMORY, 0, number};
        default:
            m_stop.Stop("a memory operand of type " + std::to_string(static_cast<uint32_t>(operand.type)));
            return {TYPE::NONE, 0, number};
        }
    }

    const SResourceDecl& DeclarationOf(const SILBinding& binding) const
    {
        const auto& declarations = binding.type == TYPE::RESOURCE ? m_program.resources
                                   : binding.type == TYPE::UAV    ? m_program.views
                                                                  : m_program.sharedMemory;
        const auto found = declarations.find({binding.space, binding.number});
        if (found == declarations.end())
        {
            m_stop.Stop("an undeclared resource, view or shared memory");
            return m_noDeclaration;
        }
        return found->second;
    }

    SILSurface& SurfaceOf(const SILBinding& binding)
    {
        auto found = m_surfaces.surfaces.find(binding);
        if (found != m_surfaces.surfaces.end())
            return found->second;
        const auto words = m_program.sharedWords.find(binding.number);
        if (binding.type != TYPE::SHARED_MEMORY || words == m_program.sharedWords.end())
        {
            m_stop.Stop("a surface that the environment does not give");
            m_noSurface = {};
            return m_noSurface;
        }
        return m_surfaces.surfaces[binding] = SILSurface::Words(std::vector<uint32_t>(words->second));
    }

    /// The word that a raw or structured access starts at: a byte address, or an element and the byte in it.
    uint64_t FirstWord(const SResourceDecl& declaration, uint32_t address, uint32_t byteInElement) const
    {
        if (declaration.stride == 0)
            return address / 4;
        if (byteInElement >= declaration.stride)
            return std::numeric_limits<uint32_t>::max();
        return (static_cast<uint64_t>(address) * declaration.stride + byteInElement) / 4;
    }

    void LoadWords(const SInstruction& instruction, uint32_t addressCount)
    {
        const SOperand& memory = instruction.operands.at(1 + addressCount);
        const SILBinding binding = BindingOf(memory);
        const SResourceDecl& declaration = DeclarationOf(binding);
        const uint32_t address = Source(instruction, 1, KIND::INTEGER).bits[0];
        const uint32_t byte = addressCount == 2 ? Source(instruction, 2, KIND::INTEGER).bits[0] : 0;
        const uint64_t first = FirstWord(declaration, address, byte);
        const SILSurface& surface = SurfaceOf(binding);
        SILValue words;
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (first + channel < surface.words.size())
                words.bits[channel] = surface.words[first + channel];
        Write(instruction, 0, Swizzled(memory, words), KIND::INTEGER);
    }

    void StoreWords(const SInstruction& instruction, uint32_t addressCount)
    {
        const SOperand& memory = instruction.operands.at(0);
        const SILBinding binding = BindingOf(memory);
        const SResourceDecl& declaration = DeclarationOf(binding);
        const uint32_t address = Source(instruction, 1, KIND::INTEGER).bits[0];
        const uint32_t byte = addressCount == 2 ? Source(instruction, 2, KIND::INTEGER).bits[0] : 0;
        const SILValue value = Source(instruction, 1 + addressCount, KIND::INTEGER);
        const uint64_t first = FirstWord(declaration, address, byte);
        SILSurface& surface = SurfaceOf(binding);
        m_surfaces.written.insert(binding);
        for (uint32_t channel = 0; channel < 4; ++channel)
            if ((memory.mask >> channel & 1) != 0 && first + channel < surface.words.size())
                surface.words[first + channel] = value.bits[channel];
    }

    /// The texel that an address names in a texture, buffer or typed view of the declared dimension; none outside.
    std::optional<uint32_t> Texel(const SILSurface& surface, D3D10_RESOURCE_DIMENSION dimension, const SILValue& address,
                                  bool hasLevel, std::array<int32_t, 3> offsets, uint32_t sample)
    {
        using enum D3D10_RESOURCE_DIMENSION;
        const auto at = [&](uint32_t channel) { return address.Int(channel); };
        std::array<int32_t, 3> position = {at(0), 0, 0};
        uint32_t layer = 0;
        uint32_t coordinates = 1;
        switch (dimension)
        {
        case BUFFER: break;
        case TEXTURE_1D: break;
        case TEXTURE_1D_ARRAY: layer = address.bits[1]; break;
        case TEXTURE_2D:
        case TEXTURE_2D_MS: coordinates = 2; break;
        case TEXTURE_2D_ARRAY:
        case TEXTURE_2D_MS_ARRAY:
            coordinates = 2;
            layer = address.bits[2];
            break;
        case TEXTURE_3D: coordinates = 3; break;
        default:
            m_stop.Stop("an access to a texture of dimension " + std::to_string(static_cast<uint32_t>(dimension)));
            return {};
        }
        for (uint32_t axis = 1; axis < coordinates; ++axis)
            position[axis] = at(axis);
        const uint32_t layerChannels =
            dimension == TEXTURE_1D_ARRAY || dimension == TEXTURE_2D_ARRAY || dimension == TEXTURE_2D_MS_ARRAY;
        uint32_t level = 0;
        const bool isMultisampled = dimension == TEXTURE_2D_MS || dimension == TEXTURE_2D_MS_ARRAY;
        if (hasLevel && dimension != BUFFER && !isMultisampled)
            level = address.bits[coordinates + layerChannels];
        for (uint32_t axis = 0; axis < coordinates; ++axis)
            position[axis] += offsets[axis];
        return surface.TexelIndex(level, layer, position, sample);
    }

    void LoadTexel(const SInstruction& instruction, bool isView, bool isMultisampled)
    {
        const SOperand& memory = instruction.operands.at(2);
        const SILBinding binding = BindingOf(memory);
        const SResourceDecl& declaration = DeclarationOf(binding);
        const SILValue address = Source(instruction, 1, KIND::INTEGER);
        const uint32_t sample = isMultisampled ? Source(instruction, 3, KIND::INTEGER).bits[0] : 0;
        const SILSurface& surface = SurfaceOf(binding);
        const std::optional<uint32_t> texel = Texel(surface, declaration.dimension, address, !isView,
                                                    isView ? std::array<int32_t, 3>{} : instruction.offsets, sample);
        Write(instruction, 0, Swizzled(memory, texel ? surface.texels[*texel] : SILValue()), KIND::INTEGER);
    }

    void StoreTexel(const SInstruction& instruction)
    {
        const SOperand& memory = instruction.operands.at(0);
        const SILBinding binding = BindingOf(memory);
        const SResourceDecl& declaration = DeclarationOf(binding);
        SILSurface& surface = SurfaceOf(binding);
        m_surfaces.written.insert(binding);
        const std::optional<uint32_t> texel =
            Texel(surface, declaration.dimension, Source(instruction, 1, KIND::INTEGER), false, {}, 0);
        if (texel)
            surface.texels[*texel] = Source(instruction, 2, KIND::INTEGER);
    }

    /// The word of a view or of shared memory that an atomic works on, or none outside.
    uint32_t* AtomicWord(const SOperand& memory, const SILValue& address)
    {
        const SILBinding binding = BindingOf(memory);
        const SResourceDecl& declaration = DeclarationOf(binding);
        SILSurface& surface = SurfaceOf(binding);
        m_surfaces.written.insert(binding);
        if (declaration.isRaw || declaration.stride != 0 || binding.type == TYPE::SHARED_MEMORY)
        {
            const uint64_t word = FirstWord(declaration, address.bits[0], address.bits[1]);
            return word < surface.words.size() ? &surface.words[word] : nullptr;
        }
        const std::optional<uint32_t> texel = Texel(surface, declaration.dimension, address, false, {}, 0);
        return texel ? &surface.texels[*texel].bits[0] : nullptr;
    }

    /// An atomic that writes `operation` of the old word and its sources; its result is the old word.
    template <class Function>
    void Atomic(const SInstruction& instruction, bool givesResult, Function operation)
    {
        const uint32_t memory = givesResult ? 1 : 0;
        uint32_t* word = AtomicWord(instruction.operands.at(memory), Source(instruction, memory + 1, KIND::INTEGER));
        const uint32_t first = Source(instruction, memory + 2, KIND::INTEGER).bits[0];
        const uint32_t second =
            instruction.operands.size() > memory + 3 ? Source(instruction, memory + 3, KIND::INTEGER).bits[0] : 0;
        const uint32_t old = word ? *word : 0;
        if (word)
            *word = operation(old, first, second);
        if (givesResult)
            Write(instruction, 0, SILValue::Splat(old), KIND::INTEGER);
    }

    void Counter(const SInstruction& instruction, bool isAllocation)
    {
        const SILBinding binding = BindingOf(instruction.operands.at(1));
        SILSurface& surface = SurfaceOf(binding);
        m_surfaces.written.insert(binding);
        const uint32_t value = isAllocation ? surface.counter++ : --surface.counter;
        Write(instruction, 0, SILValue::Splat(value), KIND::INTEGER);
    }

    // ---- Samples ----

    /// The level of detail that a sample at the quad's coordinates takes, clamped to the sampler's range and the texture's
    /// levels, and as the derivatives give it with the sampler's bias: half the base-2 logarithm of the longer squared
    /// length, in texels, of the differences across x and across y of the quad's first row and column.
    void LevelOfDetail(const SInstruction& instruction, const std::array<SILValue, 4>& quad)
    {
        const SOperand& resource = instruction.operands.at(2);
        const SILBinding binding = BindingOf(resource);
        const SResourceDecl& declaration = DeclarationOf(binding);
        const SILSurface& surface = SurfaceOf(binding);
        const SILSampler& sampler = SamplerOf(instruction.operands.at(3));
        const std::optional<std::pair<uint32_t, bool>> shape = SampledShape(declaration.dimension);
        if (!shape || m_stop.HasStopped())
            return;
        const std::array<uint32_t, 3> extent = surface.Extent(0);
        float longest = 0;
        for (const uint32_t neighbour : {1u, 2u})
        {
            float squared = 0;
            for (uint32_t axis = 0; axis < shape->first; ++axis)
            {
                const float texels = (quad[neighbour].Float(axis) - quad[0].Float(axis)) * static_cast<float>(extent[axis]);
                squared += texels * texels;
            }
            longest = std::max(longest, squared);
        }
        const float biased = 0.5f * std::log2(longest) + sampler.lodBias;
        float clamped =
            std::isnan(biased) ? sampler.minLod : std::clamp(biased, sampler.minLod, std::max(sampler.minLod, sampler.maxLod));
        clamped = std::clamp(clamped, 0.0f, static_cast<float>(std::max(surface.levels, 1u) - 1));
        Write(instruction, 0, Swizzled(resource, SILValue::Floats(clamped, biased, 0, 0)), KIND::FLOAT);
    }

    const SILSampler& SamplerOf(const SOperand& operand) const
    {
        const uint32_t number = operand.indexCount > 0 ? IndexValue(operand.indices[0]) : 0;
        const auto found = m_environment.samplers.find(SILBinding{TYPE::SAMPLER, operand.space, number});
        return found != m_environment.samplers.end() ? found->second : m_defaultSampler;
    }

    /// A texel index along an axis of `size` texels, the sampler's address mode applied; none for a border texel.
    static std::optional<int32_t> Addressed(int32_t index, int32_t size, SIL_ADDRESS_MODE mode)
    {
        switch (mode)
        {
        case SIL_ADDRESS_MODE::WRAP: return ((index % size) + size) % size;
        case SIL_ADDRESS_MODE::MIRROR: {
            const int32_t period = ((index % (2 * size)) + 2 * size) % (2 * size);
            return period < size ? period : 2 * size - 1 - period;
        }
        case SIL_ADDRESS_MODE::CLAMP: return std::clamp(index, 0, size - 1);
        case SIL_ADDRESS_MODE::BORDER: return index >= 0 && index < size ? std::optional(index) : std::nullopt;
        }
        return index;
    }

    /// The texture's shape as a sample reads it: how many coordinates address a texel, and which channel names the layer.
    std::optional<std::pair<uint32_t, bool>> SampledShape(D3D10_RESOURCE_DIMENSION dimension) const
    {
        using enum D3D10_RESOURCE_DIMENSION;
        switch (dimension)
        {
        case TEXTURE_1D: return std::pair{1u, false};
        case TEXTURE_1D_ARRAY: return std::pair{1u, true};
        case TEXTURE_2D: return std::pair{2u, false};
        case TEXTURE_2D_ARRAY: return std::pair{2u, true};
        case TEXTURE_3D: return std::pair{3u, false};
        default:
            m_stop.Stop("a sample of a texture of dimension " + std::to_string(static_cast<uint32_t>(dimension)));
            return std::nullopt;
        }
    }

    /// The texel that a point sample at `coordinates` reads from the first level, offsets added in texels.
    SILValue PointTexel(const SILSurface& surface, const SILSampler& sampler, std::pair<uint32_t, bool> shape,
                        const SILValue& coordinates, std::array<int32_t, 3> at)
    {
        const std::array<uint32_t, 3> extent = surface.Extent(0);
        std::array<int32_t, 3> texel = {};
        for (uint32_t axis = 0; axis < shape.first; ++axis)
        {
            const auto size = static_cast<int32_t>(extent[axis]);
            const std::optional<int32_t> index = Addressed(at[axis], size, sampler.address[axis]);
            if (!index)
                return sampler.border;
            texel[axis] = *index;
        }
        uint32_t layer = 0;
        if (shape.second)
        {
            const float rounded = std::nearbyint(coordinates.Float(shape.first));
            layer = static_cast<uint32_t>(std::clamp(rounded, 0.0f, static_cast<float>(surface.layers - 1)));
        }
        const std::optional<uint32_t> index = surface.TexelIndex(0, layer, texel);
        return index ? surface.texels[*index] : SILValue();
    }

    /// A sample with point filtering from a texture of one level, which every level of detail reads; `reference` for a
    /// comparison, whose result is 1 where the reference passes against the texel and 0 where it fails.
    void Sample(const SInstruction& instruction, std::optional<uint32_t> referenceOperand)
    {
        const SOperand& resource = instruction.operands.at(2);
        const SILBinding binding = BindingOf(resource);
        const SResourceDecl& declaration = DeclarationOf(binding);
        const SILSurface& surface = SurfaceOf(binding);
        const SILSampler& sampler = SamplerOf(instruction.operands.at(3));
        const std::optional<std::pair<uint32_t, bool>> shape = SampledShape(declaration.dimension);
        if (!shape)
            return;
        if (surface.levels != 1 || sampler.filter != SIL_FILTER::POINT)
            return m_stop.Stop("a sample with filtering or of several levels");
        const SILValue coordinates = Source(instruction, 1, KIND::FLOAT);
        const std::array<uint32_t, 3> extent = surface.Extent(0);
        std::array<int32_t, 3> at = {};
        for (uint32_t axis = 0; axis < shape->first; ++axis)
            at[axis] = static_cast<int32_t>(std::floor(coordinates.Float(axis) * static_cast<float>(extent[axis]))) +
                       instruction.offsets[axis];
        SILValue texel = PointTexel(surface, sampler, *shape, coordinates, at);
        if (referenceOperand)
        {
            const float reference = Source(instruction, *referenceOperand, KIND::FLOAT).Float(0);
            texel = SILValue::Splat(Passes(sampler.comparison, reference, texel.Float(0)) ? AsBits(1.0f) : 0);
        }
        Write(instruction, 0, Swizzled(resource, texel), KIND::FLOAT);
    }

    static bool Passes(SIL_COMPARISON comparison, float reference, float texel)
    {
        switch (comparison)
        {
        case SIL_COMPARISON::NEVER: return false;
        case SIL_COMPARISON::LESS: return reference < texel;
        case SIL_COMPARISON::EQUAL: return reference == texel;
        case SIL_COMPARISON::LESS_EQUAL: return reference <= texel;
        case SIL_COMPARISON::GREATER: return reference > texel;
        case SIL_COMPARISON::NOT_EQUAL: return reference != texel;
        case SIL_COMPARISON::GREATER_EQUAL: return reference >= texel;
        case SIL_COMPARISON::ALWAYS: return true;
        }
        return false;
    }

    /// A gather: one channel (the sampler operand's) of the four texels that a bilinear sample would weigh, counter-clockwise
    /// from the lower left; offsets from the extension or from `offsetOperand`.
    void Gather(const SInstruction& instruction, std::optional<uint32_t> offsetOperand, std::optional<uint32_t> referenceOperand)
    {
        const uint32_t first = offsetOperand ? 3 : 2;
        const SOperand& resource = instruction.operands.at(first);
        const SOperand& samplerOperand = instruction.operands.at(first + 1);
        const SILBinding binding = BindingOf(resource);
        const SResourceDecl& declaration = DeclarationOf(binding);
        const SILSurface& surface = SurfaceOf(binding);
        const SILSampler& sampler = SamplerOf(samplerOperand);
        const std::optional<std::pair<uint32_t, bool>> shape = SampledShape(declaration.dimension);
        if (!shape)
            return;
        if (shape->first != 2)
            return m_stop.Stop("a gather from a texture that is not two-dimensional");
        const SILValue coordinates = Source(instruction, 1, KIND::FLOAT);
        std::array<int32_t, 3> offsets = instruction.offsets;
        if (offsetOperand)
        {
            const SILValue given = Source(instruction, *offsetOperand, KIND::INTEGER);
            // The offsets of the programmable form wrap within six bits.
            for (uint32_t axis = 0; axis < 2; ++axis)
                offsets[axis] = static_cast<int32_t>(given.bits[axis] << 26) >> 26;
        }
        const std::array<uint32_t, 3> extent = surface.Extent(0);
        std::array<int32_t, 2> corner = {};
        for (uint32_t axis = 0; axis < 2; ++axis)
            corner[axis] = static_cast<int32_t>(std::floor(coordinates.Float(axis) * static_cast<float>(extent[axis]) - 0.5f)) +
                           offsets[axis];
        constexpr std::array<std::array<int32_t, 2>, 4> g_cFootprint = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};
        const uint32_t channel = samplerOperand.swizzle[0];
        SILValue result;
        for (uint32_t texel = 0; texel < 4; ++texel)
        {
            const std::array<int32_t, 3> at = {corner[0] + g_cFootprint[texel][0], corner[1] + g_cFootprint[texel][1], 0};
            const SILValue value = PointTexel(surface, sampler, *shape, coordinates, at);
            result.bits[texel] = value.bits[channel];
            if (referenceOperand)
            {
                const float reference = Source(instruction, *referenceOperand, KIND::FLOAT).Float(0);
                result.bits[texel] = Passes(sampler.comparison, reference, value.Float(0)) ? AsBits(1.0f) : 0;
            }
        }
        Write(instruction, 0, Swizzled(resource, result), KIND::FLOAT);
    }

    /// The size of a texture's level, its layers and its levels, as floats, their reciprocals or integers.
    void ResourceInfo(const SInstruction& instruction)
    {
        using enum D3D10_RESOURCE_DIMENSION;
        const SOperand& resource = instruction.operands.at(2);
        const SILBinding binding = BindingOf(resource);
        const SResourceDecl& declaration = DeclarationOf(binding);
        const SILSurface& surface = SurfaceOf(binding);
        const uint32_t level = Source(instruction, 1, KIND::INTEGER).bits[0];
        const std::array<uint32_t, 3> extent = surface.Extent(level);
        std::array<uint32_t, 3> size = {};
        uint32_t dimensions = 0;
        switch (declaration.dimension)
        {
        case TEXTURE_1D: dimensions = 1; break;
        case TEXTURE_1D_ARRAY:
            size[1] = surface.layers;
            dimensions = 1;
            break;
        case TEXTURE_2D:
        case TEXTURE_2D_MS:
        case TEXTURE_CUBE: dimensions = 2; break;
        case TEXTURE_2D_ARRAY:
        case TEXTURE_2D_MS_ARRAY:
            size[2] = surface.layers;
            dimensions = 2;
            break;
        case TEXTURE_CUBE_ARRAY:
            size[2] = surface.layers / 6;
            dimensions = 2;
            break;
        case TEXTURE_3D: dimensions = 3; break;
        default: return m_stop.Stop("the size of a buffer");
        }
        for (uint32_t axis = 0; axis < dimensions; ++axis)
            size[axis] = extent[axis];
        if (level >= surface.levels)
            size = {};
        const auto form = static_cast<D3D10_RESINFO_RESULT>(Bits(instruction.token, 11, 2));
        SILValue result;
        for (uint32_t axis = 0; axis < 3; ++axis)
        {
            // Only the extents take reciprocals: the layer count, and 0 for a dimension that the texture does not have, stay
            // as they are.
            const auto value = static_cast<float>(size[axis]);
            const bool takesReciprocal = form == D3D10_RESINFO_RESULT::RECIPROCAL && axis < dimensions;
            result.bits[axis] = form == D3D10_RESINFO_RESULT::UINT ? size[axis] : AsBits(takesReciprocal ? 1.0f / value : value);
        }
        result.bits[3] = form == D3D10_RESINFO_RESULT::UINT ? surface.levels : AsBits(static_cast<float>(surface.levels));
        Write(instruction, 0, Swizzled(resource, result), KIND::INTEGER);
    }

    // ---- Samples ----

    /// The sample count of a multisampled resource, or of the rasterizer: that of the render target.
    uint32_t SampleCountOf(const SOperand& operand)
    {
        if (operand.type == OPERAND::RASTERIZER)
            return m_environment.pixel.sampleCount;
        return SurfaceOf(BindingOf(operand)).samples;
    }

    void SampleInfo(const SInstruction& instruction)
    {
        const SOperand& samples = instruction.operands.at(1);
        const uint32_t count = SampleCountOf(samples);
        const bool isUnsigned = Bits(instruction.token, 11, 2) == 1;
        const SILValue result =
            isUnsigned ? SILValue::Bits(count, 0, 0, 0) : SILValue::Floats(static_cast<float>(count), 0, 0, 0);
        Write(instruction, 0, Swizzled(samples, result), isUnsigned ? KIND::INTEGER : KIND::FLOAT);
    }

    /// A sample past the pattern, or of a count that has none, lies at no offset.
    void SamplePosition(const SInstruction& instruction)
    {
        const SOperand& samples = instruction.operands.at(1);
        const uint32_t count = SampleCountOf(samples);
        const auto [x, y] = SampleOffset(count, Source(instruction, 2, KIND::INTEGER).bits[0]).value_or(std::array<float, 2>{});
        Write(instruction, 0, Swizzled(samples, SILValue::Floats(x, y, 0, 0)), KIND::FLOAT);
    }

    /// An input interpolated at another point than the pixel's centre: at an offset in sixteenths of a pixel (the low four
    /// bits of x and y, signed), at a sample of the render target's pattern, or at the centroid of the covered samples, which
    /// for a pixel covered in part is its first covered sample. A sample that the pattern does not have leaves the centre.
    void EvaluateAt(const SInstruction& instruction)
    {
        if (m_program.stage != D3D10_PROGRAM_TYPE::PIXEL)
            return m_stop.Stop("an evaluation outside a pixel shader");
        std::optional<std::array<float, 2>> offset;
        if (instruction.opcode == OPCODE::EVAL_SNAPPED)
        {
            const SILValue snapped = Source(instruction, 2, KIND::INTEGER);
            const auto sixteenths = [](uint32_t bits) { return static_cast<float>(static_cast<int32_t>(bits << 28) >> 28) / 16; };
            offset = {sixteenths(snapped.bits[0]), sixteenths(snapped.bits[1])};
        }
        else if (instruction.opcode == OPCODE::EVAL_SAMPLE_INDEX)
            offset = SampleOffset(m_environment.pixel.sampleCount, Source(instruction, 2, KIND::INTEGER).bits[0]);
        else
            offset = CentroidOffset();
        m_evaluationPoint = AtOffset(offset);
        const SILValue value = Source(instruction, 1, KIND::FLOAT);
        m_evaluationPoint.reset();
        Write(instruction, 0, value, KIND::FLOAT);
    }

    void BufferInfo(const SInstruction& instruction)
    {
        const SILBinding binding = BindingOf(instruction.operands.at(1));
        const SResourceDecl& declaration = DeclarationOf(binding);
        const SILSurface& surface = SurfaceOf(binding);
        uint32_t size = surface.width;
        if (declaration.isRaw)
            size = static_cast<uint32_t>(surface.words.size() * 4);
        else if (declaration.stride != 0)
            size = static_cast<uint32_t>(surface.words.size() * 4 / declaration.stride);
        Write(instruction, 0, SILValue::Splat(size), KIND::INTEGER);
    }

    // ---- Vertices of a geometry shader ----

    /// Emits the outputs as they are, and ends the strip after it where `cuts`.
    void Emit(const SInstruction& instruction, bool emits, bool cuts, bool hasStream)
    {
        const uint32_t stream = hasStream ? instruction.operands.at(0).indices[0].offset : 0;
        const auto emitted = static_cast<uint32_t>(
            std::ranges::count_if(m_result.emissions, [](const SILEmission& emission) { return !emission.isCut; }));
        if (emits && (m_program.maximumVertices == 0 || emitted < m_program.maximumVertices))
            m_result.emissions.push_back({stream, false, m_result.outputs});
        if (cuts)
            m_result.emissions.push_back({stream, true, {}});
    }

    // ---- Flow ----

    void Jump(uint32_t target) { m_pc = target; }

    void Return()
    {
        if (m_calls.empty())
        {
            m_hasEnded = true;
            return;
        }
        m_pc = m_calls.back();
        m_calls.pop_back();
    }

    void Call(const SInstruction& instruction, uint32_t labelOperand)
    {
        const auto label = m_program.labels.find(instruction.operands.at(labelOperand).indices[0].offset);
        if (label == m_program.labels.end())
            return m_stop.Stop("a call of a missing label");
        Enter(label->second);
    }

    /// Enters the body that the function table bound to the called instance gives for the call site. The instance is the
    /// interface operand's array element past the one that it names: at a fixed index or at a register's value.
    void CallThroughInterface(const SInstruction& instruction)
    {
        const SOperand& pointer = instruction.operands.at(0);
        const uint32_t named = pointer.indices[0].offset;
        const uint32_t instance = named + (pointer.indexCount > 1 ? IndexValue(pointer.indices[1]) : 0);
        const uint32_t callSite = instruction.extra.at(0);
        const auto declared = std::ranges::find_if(m_program.interfaces, [named](const SInterfaceDecl& interface) {
            return named - interface.firstNumber < interface.arraySize;
        });
        if (declared == m_program.interfaces.end() || instance - declared->firstNumber >= declared->arraySize)
            return m_stop.Stop("an interface call outside its declared array");
        const auto bound = m_environment.boundTables.find(instance);
        const uint32_t choice = bound != m_environment.boundTables.end() ? bound->second : 0;
        const auto table = choice < declared->tables.size() ? m_program.functionTables.find(declared->tables[choice])
                                                            : m_program.functionTables.end();
        if (table == m_program.functionTables.end() || callSite >= table->second.size() || callSite >= declared->callSites)
            return m_stop.Stop("an interface call whose bound table has no body for its call site");
        const auto body = m_program.bodies.find(table->second[callSite]);
        if (body == m_program.bodies.end())
            return m_stop.Stop("an interface call of a body without its label");
        Enter(body->second);
    }

    void Enter(uint32_t start)
    {
        if (m_calls.size() > 32)
            return m_stop.Stop("calls nested too deep");
        m_calls.push_back(m_pc);
        m_pc = start;
    }

    void Switch(const SInstruction& instruction)
    {
        const uint32_t selector = Source(instruction, 0, KIND::INTEGER).bits[0];
        std::optional<uint32_t> fallback;
        for (const uint32_t label : instruction.extra)
        {
            const SInstruction& entry = m_program.instructions[label];
            if (entry.opcode == OPCODE::DEFAULT)
                fallback = label + 1;
            else if (Source(entry, 0, KIND::INTEGER).bits[0] == selector)
                return Jump(label + 1);
        }
        Jump(fallback.value_or(instruction.target));
    }

    /// Runs one instruction; whether the invocation stops at a barrier of its thread group.
    bool Execute(const SInstruction& instruction);

    SILValue Stopped(std::string message) const
    {
        m_stop.Stop(std::move(message));
        return {};
    }

    const SProgram& m_program;
    const SILEnvironment& m_environment;
    SSurfaces& m_surfaces;
    SStop& m_stop;
    SResourceDecl m_noDeclaration;
    SILSampler m_defaultSampler;
    SILSurface m_noSurface;
    uint32_t m_flatId = 0;
    std::array<int32_t, 2> m_pixel = {};
    std::array<uint32_t, 3> m_threadInGroup = {};
    std::vector<SILValue> m_temporaries;
    std::map<uint32_t, std::vector<SILValue>> m_arrays;
    std::vector<uint32_t> m_calls;
    /// Where an evaluation reads its input, in place of the pixel's centre.
    std::optional<std::array<float, 2>> m_evaluationPoint;
    uint32_t m_pc = 0;
    bool m_hasEnded = false;
    SILResult m_result;
};

} // namespace TARN::Test::D3D10Reference
