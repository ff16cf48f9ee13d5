// The execution of one machine word on one thread of the model: operands, channels, and what each opcode does.
#pragma once

#include "tests/support/model/alu/model_values.h"
#include "tests/support/model/execution/machine_model.h"

#include <functional>
#include <optional>
#include <string>

namespace TARN
{

/// A channel of an instruction that waits nowhere.
inline constexpr uint32_t g_cRunning = UINT32_MAX;

/// Where an operand lies, as the model reads the decoder's fields.
struct SModelOperand
{
    NATIVE_FILE file = NATIVE_FILE::GENERAL;
    NATIVE_TYPE type = NATIVE_TYPE::UD;
    uint32_t number = 0;      ///< Register number; of an architecture register, class and index.
    uint32_t subregister = 0; ///< In bytes.
    bool isIndirect = false;
    bool isAddressPerRow = false;
    uint32_t addressSubregister = 0;
    int32_t addressOffset = 0; ///< In bytes.
    SRegion region = {};
    uint32_t horizontalStride = 1; ///< Of a destination.
    uint32_t swizzle = 0xE4;
    uint32_t writeMask = 0xF;
    bool abs = false;
    bool negate = false;
    bool replicate = false;
};

class CInstructionRun
{
public:
    CInstructionRun(CThreadGroupModel& group, CModelThread& thread, const SNativeWord& word, uint32_t offset, uint32_t size);

    /// Runs the word and moves the thread on. Empty, or why the run stops.
    std::string Execute();

private:
    // ---- Channels (instruction_run.cpp)
    uint32_t FirstChannel() const { return m_firstChannel; }
    bool IsRunning(uint32_t channel) const;
    /// Whether instruction channel `i` is enabled by the masks and the predicate. A predicate read from a flag of unknown
    /// value enables the channel and makes its results unknown, where `mayBeUnknown`; otherwise it stops the run.
    bool IsEnabled(uint32_t i, bool mayBeUnknown = true);
    /// The thread's channel of the instruction's channel i: its mask, predicate and flag bit. Paired dword channels share
    /// the channel of their double.
    /// An align16 double takes the channel of its pair within its vector: the first pair x, the second y, so that a dword
    /// compare with the swizzle x, y, x, y gives each pair its own condition and each vector keeps its own four channels.
    uint32_t Channel(uint32_t i) const
    {
        if (m_hasVectorDoubles)
        {
            const uint32_t dword = m_pairsChannels ? i : 2 * i;
            return m_firstChannel + dword / 4 * 4 + dword % 4 / 2;
        }
        return m_firstChannel + (m_pairsChannels ? i / 2 : i);
    }
    /// The dword channel of a vector operand where instruction channel `i` of elements of `size` bytes starts: a 64-bit
    /// element fills a pair of dword channels, x with y and z with w. LoomA already counts such channels in dwords.
    /// An instruction with such an element counts its channels in them, also those of its 32-bit operands.
    uint32_t VectorDword(uint32_t i) const { return m_stepsDwordPairs ? 2 * i : i; }
    /// The bytes a vector operand's swizzle, stride and channel count in: dwords once doubles take part.
    /// In align16 every channel takes a dword at least: a 16-bit or 8-bit element lies in the low bits of its channel's
    /// dword. The three-source form packs narrow elements.
    uint32_t VectorUnit(uint32_t size) const
    {
        return m_stepsDwordPairs || m_pairsChannels || (m_isAlign16 && !m_isThreeSource && size < 4) ? 4 : size;
    }
    /// Whether the destination's write mask takes instruction channel `i`; a 64-bit element goes by its first dword.
    bool IsInWriteMask(uint32_t i) const { return (m_destination.writeMask >> (VectorDword(i) % 4) & 1) != 0; }
    /// Whether the instruction writes channel `i` of its destination and its flag: a vector destination only the channels
    /// of its write mask, a destination of align1 every channel.
    bool IsWritten(uint32_t i) const { return !(m_isAlign16 || m_isThreeSource) || IsInWriteMask(i); }
    /// The predicate of instruction channel `i`. One read from a flag of unknown value stops the run, unless `isUnknown` is
    /// given: it then tells so.
    std::optional<bool> PredicateOf(uint32_t i, bool* isUnknown = nullptr);
    /// A flag bit that steers the thread. One of unknown value stops the run, unless `isUnknown` is given: it is then set.
    bool FlagBit(uint32_t flag, uint32_t bit, bool* isUnknown = nullptr);
    void SetFlagBit(uint32_t flag, uint32_t bit, bool value, bool isUnknown = false);

    // ---- Unknown values (instruction_run.cpp): the sources that a channel reads decide whether what it writes is known
    /// Ends the reads of instruction channel `i`: its results are unknown where any byte that it read was.
    void EndChannelReads(uint32_t i)
    {
        m_unknownChannels |= static_cast<uint32_t>(m_readUnknown) << i;
        m_readUnknown = false;
    }
    bool IsUnknownChannel(uint32_t i) const { return ((m_unknownChannels | m_unknownPredicates) >> i & 1) != 0; }
    /// Marks the `size` bytes written at `bytes` as the value that they take is known or not. An unknown value stops the run
    /// where it would reach an architecture register (number `architectureNumber`) other than a flag, the address or the
    /// null register.
    bool MarkWritten(const uint8_t* bytes, uint32_t size, bool isUnknown, uint32_t architectureNumber);

    // ---- Operands (instruction_run.cpp)
    bool ReadOperands(uint32_t sourceCount);
    SModelOperand DecodeSource(uint32_t source) const;
    SModelOperand DecodeDestination() const;
    uint8_t* Locate(NATIVE_FILE file, uint32_t number, uint32_t byteOffset, uint32_t size, bool isWrite);
    std::optional<uint32_t> AddressRegister(uint32_t subregister);
    std::optional<SModelValue> ReadSource(uint32_t source, uint32_t i, bool applyModifiers = true);
    std::optional<uint32_t> SourceByteOffset(const SModelOperand& operand, uint32_t i);
    uint8_t* DestinationElement(uint32_t i, NATIVE_TYPE type);
    /// Where channel `i` of an instruction with the accumulator-write bit leaves its second result of `size` bytes.
    uint8_t* ImplicitAccumulatorElement(uint32_t i, uint32_t size);
    bool WriteResult(uint32_t i, SModelValue value, bool saturate);
    bool ApplyCondition(uint32_t i, SModelValue result);
    std::optional<bool> Compare(CONDITIONAL_MODIFIER condition, SModelValue a, SModelValue b);

    // ---- Opcodes (model_alu.cpp, model_alu_compute.cpp, model_alu_forms.cpp)
    bool ExecuteAlu();
    /// Whether the control register keeps the denormals of a float type; it flushes them by default.
    bool KeepsDenormals(NATIVE_TYPE type);
    /// The rounding field of the control register, which conversions and the once-rounded float operations follow.
    MODEL_ROUNDING RoundingMode();
    /// Stops the run, naming `what`, unless the rounding field asks for rounding to nearest even.
    bool RoundsToNearest(const char* what);
    /// How the last rounding of a result computed as `kind` serves the destination.
    ROUNDED_USE FinalUse(VALUE_KIND kind);
    /// A float of `type` flushed to a zero of its sign when it is a denormal that the control register does not keep.
    SModelValue Flushed(SModelValue value, NATIVE_TYPE type);
    std::optional<SModelValue> Compute(uint32_t i, const SModelValue* sources, uint32_t count);
    std::optional<SModelValue> ComputeMath(const SModelValue* sources);
    /// A math instruction of an integer quotient or remainder.
    bool IsIntegerDivide();
    bool ExecuteDotProduct(uint32_t components);
    bool ExecuteMultiplyHigh();
    bool ExecuteCarry();
    /// A result and the low dword that goes to the accumulator with it.
    struct SAccumulatedResult
    {
        SModelValue value;
        uint32_t accumulator;
    };
    /// Two sources a channel into a destination and the accumulator; `compute` stops the run where it returns nothing.
    bool ExecuteWithAccumulator(const std::function<std::optional<SAccumulatedResult>(SModelValue, SModelValue)>& compute);
    bool ExecuteLoad64();
    bool ExecutePlane();
    bool ExecuteWait();

    // ---- Flow control (model_flow.cpp)
    bool IsFlowOpcode() const;
    bool ExecuteFlow();
    /// The branch of an interface call, to the body whose distance the channels hold, and the branch back from it.
    bool ExecuteDivergingBranch();
    bool ExecuteConvergingBranch();
    int32_t JumpDistance() const;
    int32_t UpdateDistance() const;
    /// Sends the running channels of the instruction whose predicate is `condition` to wait at `target`.
    bool Park(uint32_t target, bool condition);
    /// Sends one channel to wait at `target`, in the invocation that runs now.
    void Wait(uint32_t channel, uint32_t target);
    /// Takes back the channels that wait at this word in the invocation that runs now; those of another one wait on.
    void Rejoin();
    uint32_t CurrentInvocation() const;
    uint32_t WordSizeAt(uint32_t offset) const;
    bool AnyRunning() const;
    /// Whether any channel of the thread runs, within the instruction's execution size or not.
    bool AnyThreadChannelRunning() const;
    /// Whether a channel of the instruction waits at a byte offset in [first, end) in the invocation that runs now.
    bool AnyWaitingBetween(uint32_t first, uint32_t end) const;

    // ---- Messages (model_send.cpp)
    bool ExecuteSend();

    bool Stop(const std::string& message);
    /// Stops on channels from the first to `lastChannel` that lie past the thread's.
    bool StopPastTheThread(uint32_t lastChannel);
    std::string OpcodeName() const;

    CThreadGroupModel& m_group;
    CModelThread& m_thread;
    SNativeWord m_word;
    CNativeDecoder m_decoder;
    uint32_t m_offset;
    uint32_t m_next;
    NATIVE_OPCODE m_opcode;
    RENDER_CORE_FAMILY m_family;
    uint32_t m_execSize = 1;
    uint32_t m_firstChannel = 0;
    bool m_isAlign16 = false;
    bool m_isThreeSource = false;
    /// LoomA counts the channels of an instruction with a double operand in dwords: each even channel and the next one
    /// form one double channel, and the regions of double operands step in dwords.
    bool m_pairsChannels = false;
    /// An align16 two-source instruction with a 64-bit register operand.
    bool m_hasVectorDoubles = false;
    /// A vector instruction with a 64-bit register operand after LoomA: each channel is a double, a pair of dwords.
    bool m_stepsDwordPairs = false;
    bool m_noMask = false;
    uint32_t m_sourceCount = 0;
    SModelOperand m_sources[3];
    SModelOperand m_destination;
    /// Whether a source byte read since the last EndChannelReads was unknown.
    bool m_readUnknown = false;
    /// The instruction channels whose results are unknown.
    uint32_t m_unknownChannels = 0;
    /// The instruction channels whose predicate is unknown, and so whether they write.
    uint32_t m_unknownPredicates = 0;
    std::string m_stop;
};

const char* ArchitectureRegisterName(uint32_t registerClass);

} // namespace TARN
