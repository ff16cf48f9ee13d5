#include "tests/support/model/alu/model_alu.h"
#include "tests/support/model/execution/instruction_run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace TARN
{

namespace
{

using enum NATIVE_OPCODE;

} // namespace

bool CInstructionRun::ExecuteDotProduct(uint32_t components)
{
    // Each group of four channels is one vector; every enabled channel of the group receives the product. Every channel
    // reads its sources before any result is written.
    std::optional<float> sums[g_cModelChannels];
    const MODEL_ROUNDING rounding = RoundingMode();
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        const uint32_t first = i / 4 * 4;
        const uint32_t count = components == 0 ? 4 : components;
        // The sum starts from the first product, not from a zero: products that are all -0 sum to -0.
        float sum = 0.0f;
        for (uint32_t k = 0; k < count; ++k)
        {
            const std::optional<SModelValue> x = ReadSource(0, first + k);
            const std::optional<SModelValue> y = ReadSource(1, first + k);
            if (!x || !y)
                return false;
            if (x->kind != VALUE_KIND::FLOAT || y->kind != VALUE_KIND::FLOAT)
                return Stop("a dot product works on singles only");
            // The homogeneous product takes source 0's w as 1.
            const float left = components == 0 && k == 3 ? 1.0f : Flushed(*x, m_sources[0].type).single;
            // Each product and each partial sum round on their own.
            const float product = RoundedOperation(ROUNDED_OPERATION::MULTIPLY, rounding, ROUNDED_USE::KEPT, left,
                                                   Flushed(*y, m_sources[1].type).single);
            const float partial =
                k == 0 ? product : RoundedOperation(ROUNDED_OPERATION::ADD, rounding, ROUNDED_USE::KEPT, sum, product);
            sum = CanonicalNan(Flushed(SModelValue::Single(partial), NATIVE_TYPE::F).single);
        }
        EndChannelReads(i);
        sums[i] = sum;
    }
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!sums[i])
            continue;
        const SModelValue sum = SModelValue::Single(*sums[i]);
        if (!WriteResult(i, sum, m_decoder.GetSaturate()) || !ApplyCondition(i, sum))
            return false;
    }
    return true;
}

/// The channels whose coordinates a plane reads from one pair of registers.
constexpr uint32_t g_cPlaneHalfChannels = 8;

bool CInstructionRun::ExecutePlane()
{
    // Source 0 is one half of an attribute's set-up register: the slopes along the two coordinates in its elements 0 and 1
    // and the constant term in element 3, which is also what a flat attribute reads. Source 1 spans twice the registers of
    // the destination, as the pixel payload delivers coordinates: for each eight channels a register of their first
    // coordinate and then one of their second.
    if (m_sources[0].file != NATIVE_FILE::GENERAL || m_sources[0].isIndirect)
        return Stop("a plane's coefficients come from a general register");
    if (m_sources[0].type != NATIVE_TYPE::F || m_sources[1].type != NATIVE_TYPE::F)
        return Stop("a plane works on singles only");
    const SModelOperand coefficients = m_sources[0];
    const auto coefficient = [&](uint32_t element) -> std::optional<float> {
        m_sources[0] = coefficients;
        m_sources[0].subregister += element * static_cast<uint32_t>(sizeof(float));
        m_sources[0].region = {0, 1, 0};
        const std::optional<SModelValue> value = ReadSource(0, 0);
        m_sources[0] = coefficients;
        if (!value)
            return std::nullopt;
        return Flushed(*value, NATIVE_TYPE::F).single;
    };
    const std::optional<float> slopeU = coefficient(0);
    const std::optional<float> slopeV = coefficient(1);
    const std::optional<float> constant = coefficient(3);
    if (!slopeU || !slopeV || !constant)
        return false;
    // Every channel reads the coefficients.
    const bool hasUnknownCoefficients = m_readUnknown;
    float results[g_cModelChannels] = {};
    bool isEnabled[g_cModelChannels] = {};
    const MODEL_ROUNDING rounding = RoundingMode();
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        const uint32_t half = std::min(m_execSize, g_cPlaneHalfChannels);
        const uint32_t first = i / half * 2 * half + i % half;
        m_readUnknown = hasUnknownCoefficients;
        const std::optional<SModelValue> u = ReadSource(1, first);
        const std::optional<SModelValue> v = ReadSource(1, first + half);
        if (!u || !v)
            return false;
        EndChannelReads(i);
        // Each product and each sum round on their own, in the mode of the control register.
        const auto step = [&](ROUNDED_OPERATION operation, float left, float right) {
            return RoundedOperation(operation, rounding, ROUNDED_USE::KEPT, left, right);
        };
        const float sum = step(ROUNDED_OPERATION::ADD,
                               step(ROUNDED_OPERATION::MULTIPLY, *slopeU, Flushed(*u, NATIVE_TYPE::F).single), *constant);
        const float plane =
            step(ROUNDED_OPERATION::ADD, step(ROUNDED_OPERATION::MULTIPLY, *slopeV, Flushed(*v, NATIVE_TYPE::F).single), sum);
        results[i] = CanonicalNan(Flushed(SModelValue::Single(plane), NATIVE_TYPE::F).single);
        isEnabled[i] = true;
    }
    // Every channel reads its coordinates before any result is written.
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (isEnabled[i] && (!WriteResult(i, SModelValue::Single(results[i]), m_decoder.GetSaturate()) ||
                             !ApplyCondition(i, SModelValue::Single(results[i]))))
            return false;
    }
    return true;
}

bool CInstructionRun::ExecuteMultiplyHigh()
{
    // The full product of two 32-bit integers: its high half to the destination, its low half to the accumulator.
    return ExecuteWithAccumulator([this](SModelValue a, SModelValue b) -> std::optional<SAccumulatedResult> {
        if (a.IsFloat() || b.IsFloat())
            return Stop("works on integers only"), std::nullopt;
        if (a.isSigned || b.isSigned)
        {
            const int64_t product = int64_t{static_cast<int32_t>(a.integer)} * static_cast<int32_t>(b.integer);
            return SAccumulatedResult{SModelValue::Signed(product >> 32), static_cast<uint32_t>(product)};
        }
        const uint64_t product = (a.integer & 0xFFFFFFFF) * (b.integer & 0xFFFFFFFF);
        return SAccumulatedResult{SModelValue::Unsigned(product >> 32), static_cast<uint32_t>(product)};
    });
}

bool CInstructionRun::ExecuteCarry()
{
    // The carry of the unsigned add, or the borrow of the unsigned subtract, goes to the accumulator as 0 or 1.
    const bool isAdd = m_opcode == ADD_WITH_CARRY;
    return ExecuteWithAccumulator([this, isAdd](SModelValue a, SModelValue b) -> std::optional<SAccumulatedResult> {
        if (a.IsFloat() || b.IsFloat() || m_destination.type != NATIVE_TYPE::UD)
            return Stop("works on unsigned doublewords only"), std::nullopt;
        const uint64_t x = a.integer & 0xFFFFFFFF, y = b.integer & 0xFFFFFFFF;
        const uint64_t result = isAdd ? x + y : x - y;
        return SAccumulatedResult{SModelValue::Unsigned(result & 0xFFFFFFFF),
                                  isAdd ? static_cast<uint32_t>(result >> 32) : static_cast<uint32_t>(x < y)};
    });
}

bool CInstructionRun::ExecuteWithAccumulator(
    const std::function<std::optional<SAccumulatedResult>(SModelValue, SModelValue)>& compute)
{
    // Every channel reads its sources before any result is written.
    std::optional<SAccumulatedResult> results[g_cModelChannels];
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        const std::optional<SModelValue> a = ReadSource(0, i);
        const std::optional<SModelValue> b = ReadSource(1, i);
        if (!a || !b)
            return false;
        EndChannelReads(i);
        results[i] = compute(*a, *b);
        if (!results[i])
            return false;
    }
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!results[i] || !IsWritten(i))
            continue;
        const auto accumulatorNumber = static_cast<uint32_t>(ARCHITECTURE_REGISTER::ACCUMULATOR);
        uint8_t* accumulator = ImplicitAccumulatorElement(i, 4);
        uint8_t* bytes = DestinationElement(i, m_destination.type);
        if (!accumulator || !bytes || !MarkWritten(accumulator, 4, IsUnknownChannel(i), accumulatorNumber) ||
            !MarkWritten(bytes, RegisterFormat(m_destination.type).size, IsUnknownChannel(i), m_destination.number))
            return false;
        WriteElement(accumulator, NATIVE_TYPE::UD, SModelValue::Unsigned(results[i]->accumulator), false);
        WriteElement(bytes, m_destination.type, results[i]->value, m_decoder.GetSaturate());
        if (!ApplyCondition(i, results[i]->value))
            return false;
    }
    return true;
}

bool CInstructionRun::ExecuteLoad64()
{
    if (m_family == RENDER_CORE_FAMILY::LOOM_B)
    {
        // LoomB: the 64-bit immediate of D2 and D3 into every enabled channel of a 64-bit destination.
        if (RegisterFormat(m_destination.type).size != 8)
            return Stop("loads a 64-bit immediate into a destination of type " + std::string(TypeName(m_destination.type)));
        const uint64_t bits = uint64_t{m_word.dwords[3]} << 32 | m_word.dwords[2];
        for (uint32_t i = 0; i < m_execSize; ++i)
        {
            if (!IsEnabled(i))
            {
                if (!m_stop.empty())
                    return false;
                continue;
            }
            if (!IsWritten(i))
                continue;
            uint8_t* bytes = DestinationElement(i, m_destination.type);
            if (!bytes || !MarkWritten(bytes, sizeof(bits), IsUnknownChannel(i), m_destination.number))
                return false;
            std::memcpy(bytes, &bits, sizeof(bits));
        }
        return true;
    }
    // LoomC and later: source 0 moves into the channels whose bit in source 1 is set. Every channel reads its sources
    // before any result is written.
    std::optional<SModelValue> values[g_cModelChannels];
    for (uint32_t i = 0; i < m_execSize; ++i)
    {
        if (!IsEnabled(i))
        {
            if (!m_stop.empty())
                return false;
            continue;
        }
        const std::optional<SModelValue> mask = ReadSource(1, i);
        if (!mask)
            return false;
        if (mask->IsFloat())
            return Stop("takes its channel mask from a float");
        if (m_readUnknown)
            return Stop("takes its channel mask from " + std::string(g_cUnknownValue));
        if ((mask->integer >> (m_firstChannel + i) & 1) == 0)
            continue;
        values[i] = ReadSource(0, i);
        if (!values[i])
            return false;
        EndChannelReads(i);
    }
    for (uint32_t i = 0; i < m_execSize; ++i)
        if (values[i] && !WriteResult(i, *values[i], m_decoder.GetSaturate()))
            return false;
    return true;
}

bool CInstructionRun::ExecuteWait()
{
    // A wait takes one notification, or holds the thread at this word until a unit sends one.
    if (m_thread.m_notifications == 0)
    {
        m_thread.m_isWaiting = true;
        m_thread.m_offset = m_offset;
        return true;
    }
    --m_thread.m_notifications;
    m_thread.m_isWaiting = false;
    m_thread.m_offset = m_next;
    return true;
}

} // namespace TARN
