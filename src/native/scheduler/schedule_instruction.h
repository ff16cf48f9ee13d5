// One machine instruction as the scheduler sees it: which resources it touches, and what it costs.
#pragma once

#include "native/scheduler/latency_model.h"
#include "native/scheduler/message_info.h"

#include <tarn/error_code.h>

namespace TARN
{

/// Consecutive resources: general registers, 8-channel groups of the flag registers, or kinds of architecture register.
struct SResourceRange
{
    RESOURCE_CLASS resourceClass = RESOURCE_CLASS::NONE;
    uint8_t start = 0;
    uint8_t count = 0;
};

inline constexpr SResourceRange g_cAccumulatorRange = {RESOURCE_CLASS::ACCUMULATOR, 2, 1};

struct SScheduleOperand
{
    bool Is(ARCHITECTURE_REGISTER registerClass) const
    {
        return isPresent && file == NATIVE_FILE::ARCHITECTURE && ArchitectureRegisterClass(number) == registerClass;
    }
    /// The register with index 0 of its class.
    bool IsFirst(ARCHITECTURE_REGISTER registerClass) const
    {
        return Is(registerClass) && number == static_cast<uint8_t>(registerClass);
    }
    bool IsGeneral() const { return isPresent && file == NATIVE_FILE::GENERAL; }
    bool IsImmediate() const { return isPresent && file == NATIVE_FILE::IMMEDIATE; }

    bool isPresent = false;
    bool isIndirect = false;
    NATIVE_FILE file = NATIVE_FILE::IMMEDIATE;
    uint8_t number = 0;
    uint8_t subregister = 0;  ///< In elements.
    uint32_t channelMask = 0; ///< Sixteen bits for each of its first two registers.
    SResourceRange range;
};

class CScheduleInstruction
{
public:
    /// The word that `loaded` looks at has to outlive the instruction.
    explicit CScheduleInstruction(const CNativeDecoder& loaded) : decoder(loaded) {}

    /// Fills the members below. Fails for an execution size above 32.
    ErrorCode Analyze(const SLatencyModel& latency);

    NATIVE_OPCODE Opcode() const { return decoder.GetOpcode(); }
    bool IsFlowControl() const;
    bool WritesAccumulator() const { return writesAccumulatorImplicitly || destination.Is(ARCHITECTURE_REGISTER::ACCUMULATOR); }
    bool ReadsAccumulator() const;

    /// The cycles that a dependent instruction has to wait for this one.
    uint32_t Latency(const SLatencyModel& latency, DEPENDENCY_KIND kind, RESOURCE_CLASS resourceClass) const;
    uint32_t IssueCost(const SLatencyModel& latency) const;
    /// A measure of its width alone.
    uint32_t IssueSlots() const { return decoder.GetExecSize() <= 4 ? 1 : decoder.GetExecSize() / 4; }

    CNativeDecoder decoder;
    std::array<SScheduleOperand, 3> sources;
    SScheduleOperand destination;
    SResourceRange implicitFlag; ///< Read by the predicate, written by the conditional modifier.
    CMessageInfo message;
    bool isSend = false;
    bool isOpaque = false; ///< It may touch resources that its operands do not show.
    bool isPredicated = false;
    bool writesFlag = false;
    bool writesAccumulatorImplicitly = false;
    bool readsAccumulatorImplicitly = false;

private:
    void AnalyzeSource(uint32_t slot, const SLatencyModel& latency);
    void AnalyzeDestination(const SLatencyModel& latency);
    void LocateOperand(SScheduleOperand& operand, uint32_t byteOffset, uint32_t elementSize, uint32_t registerCount,
                       const SLatencyModel& latency);
    uint32_t ChannelMask(uint32_t swizzle) const;
    SResourceRange ImplicitFlagRange() const;
    bool IsPackedHalfFloat() const;
};

} // namespace TARN
