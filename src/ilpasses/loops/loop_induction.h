// What is known about one IL loop: where it lies, what it holds, and how its counter and the values derived from the counter
// change from pass to pass.
#pragma once

#include "il/instruction_list.h"
#include "ilpasses/operand_queries.h"
#include "support/containers/hash_map.h"

#include <optional>

namespace TARN
{

inline constexpr uint32_t g_cNoLoopPosition = UINT32_MAX;

/// Where a walk through a function last saw each channel written. One record serves all its loops, however deep they nest.
class CWrittenChannels
{
public:
    explicit CWrittenChannels(uint32_t instructionCount) : m_lastWrites(instructionCount) {}

    /// A call counts as a write of every channel.
    ErrorCode RecordWrittenChannels(const CShaderInstruction& instruction, uint32_t position);
    bool IsWrittenAfter(STemporaryChannel channel, uint32_t position) const;
    bool HasCallAfter(uint32_t position) const { return m_lastCall > position; }

private:
    CHashMap<STemporaryChannel, uint32_t> m_lastWrites;
    uint32_t m_lastCall = 0;
};

/// A channel that rises by a constant step, or that is derived from such a channel.
struct CLoopInductionValue
{
    STemporaryChannel location = {};
    bool isValid = false;
    uint32_t definitionPosition = g_cNoLoopPosition; ///< Of its one write in the loop.
    IL_OPCODE opcode = IL_OPCODE::NONE;              ///< Of that write, in a derived value.
    IL_OPERAND_TYPE kind = IL_OPERAND_TYPE::NONE;
    uint32_t step = 0; ///< In a derived value, the constant that was added or divided by.
    CLoopInductionValue* parent = nullptr;

    /// The value before the loop: an immediate, a constant register or a fixed place in a constant buffer.
    std::optional<SShaderSourceOperand> initialValue = {};
    /// The counter's limit; after PropagateAndPrune, what an integer holds once the loop has run out.
    std::optional<uint32_t> bound = {};
    IL_COMPARISON comparison = IL_COMPARISON::NONE; ///< The loop goes on while the counter compares so with its limit.

    bool IsDefined() const { return definitionPosition != g_cNoLoopPosition; }
    bool IsInteger() const { return kind == IL_OPERAND_TYPE::I32 || kind == IL_OPERAND_TYPE::U32; }
    std::optional<uint32_t> GetInitialConstant() const;
    void CopyFrom(const CLoopInductionValue& ancestor);
};

/// How many times `value` passes `comparison` with `bound` while it changes by `step`; nothing if it never fails it. With
/// `stepsFirst`, the first pass is untested and the step precedes each test.
std::optional<uint32_t> CountLoopPasses(IL_OPERAND_TYPE type, uint32_t value, uint32_t step, IL_COMPARISON comparison,
                                        uint32_t bound, bool stepsFirst);

class CLoopInductionAnalysis
{
public:
    // Positions in the function.
    uint32_t start = g_cNoLoopPosition;
    uint32_t end = g_cNoLoopPosition;
    uint32_t exitTest = g_cNoLoopPosition; ///< The counter's test, or else the first unconditional break.
    uint32_t compare = g_cNoLoopPosition;  ///< What feeds the counter's test.

    CLoopInductionAnalysis* parent = nullptr;
    uint32_t depthBelow = 0;      ///< How deep loops nest inside.
    uint32_t innerBodyLength = 0; ///< Of the deepest of them.

    bool isCounted = false; ///< A COUNTED_LOOP.
    bool exitTestFound = false;
    bool firstBreakFound = false;
    bool isConditionPreset = false; ///< The compare is at the bottom, and a move before the loop lets the first pass in.
    bool hasBreak = false;          ///< Other than the counter's test.
    bool hasContinue = false;
    bool hasInterfaceCall = false;
    bool hasSamplerInstruction = false;
    bool hasJump = false; ///< An unstructured jump or its label lies inside, at any depth.
    bool isCounterRead = false;
    bool isConditionRead = false; ///< By more than the counter's test.
    bool counterIndexes = false;

    /// The source of the compare that holds the limit, if nothing in the loop changes it.
    std::optional<uint32_t> boundSource;
    std::optional<uint32_t> tripCount;

    /// A temporary that the loop does not write and multiplies by an induction value; none while the mask is empty.
    uint32_t partnerRegister = 0;
    SHADER_MASK partnerMask = SHADER_MASK::NONE;
    IL_PRECISION partnerPrecision = IL_PRECISION::FULL;

    // What is to be done with the loop.
    bool isSinglePass = false;
    bool isVersioned = false;
    bool isUnrolled = false;
    bool isPartiallyUnrolled = false;

    CLoopInductionValue& GetMainValue() { return m_counter; }
    const CLoopInductionValue& GetMainValue() const { return m_counter; }
    /// Null for a channel that is not followed.
    CLoopInductionValue* FindValue(STemporaryChannel channel);
    const CLoopInductionValue* FindValue(STemporaryChannel channel) const;
    uint32_t GetIncrementIndex() const { return m_counter.definitionPosition; }

    /// For each instruction that runs in every pass, before `written` learns of it.
    ErrorCode AnalyzeInstruction(const CShaderInstruction& instruction, uint32_t position, const CWrittenChannels& written);

    // At the end of the loop, in this order.
    void InvalidateInductionVariables(const CWrittenChannels& written);
    void ComputeTripCount();
    void PropagateAndPrune(const CShaderInstructionList& list, const CWrittenChannels& written);

    /// Whether the loop samples, has a partner register, and has its counter set right before it: it is worth versioning.
    bool IsInitializedBeforeLoop(const CShaderInstructionList& list) const;
    /// Whether the rounding of a float counter's sums leaves the trip count as calculated. Takes a step for each pass.
    bool IsTripCountExact() const;

private:
    struct SInstructionSite
    {
        const CShaderInstruction& instruction;
        uint32_t position;
        const CWrittenChannels& written;
    };

    bool IsCurrent(const CLoopInductionValue& value, const CWrittenChannels& written) const;
    CLoopInductionValue* FindCurrentValue(STemporaryChannel channel, const CWrittenChannels& written);
    bool IsChannelTracked(STemporaryChannel channel, const CWrittenChannels& written) const;
    /// Does nothing for a channel that has a value already.
    ErrorCode NewValue(const CLoopInductionValue& value);
    void DefineCounter(uint32_t position, IL_OPERAND_TYPE kind, uint32_t step);

    ErrorCode AnalyzeCopy(const SInstructionSite& site);
    ErrorCode AnalyzeAddition(const SInstructionSite& site);
    ErrorCode AnalyzeDivision(const SInstructionSite& site);
    void AnalyzeProduct(const SInstructionSite& site);
    void RecordPartnerChannel(const SShaderSourceRegisterToken& source, SHADER_CHANNEL channel);

    void FindInitialValue(CLoopInductionValue& value, const CShaderInstructionList& list) const;
    bool HasCountableShape() const;

    CLoopInductionValue m_counter;
    CArray<COwnedPtr<CLoopInductionValue>> m_values; ///< The others; each comes after its parent.
    CHashMap<STemporaryChannel, CLoopInductionValue*> m_valueByChannel;
};

} // namespace TARN
