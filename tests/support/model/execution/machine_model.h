// A model of the machine that runs finished kernels, so that a test can check what a kernel computes.
//
// The model reads each word through the library's decoder (and the compaction codec's expander for 8-byte words), but
// decides what the word does by its own code. Where it does not know the meaning of a field, a value or a message it stops
// the run with a message that names it; it never guesses and never crashes or hangs.
//
// A message whose answer the model cannot work out in some channels (the last two of a level-of-detail query, say) gives those
// channels as unknown instead: the thread marks the bytes of its registers that hold them, and every instruction that reads such
// a byte marks what it writes. An unknown value that would steer the thread (a predicate or a mask, an address, the payload of a
// message other than a render-target write's colours) stops the run, naming what it reached; one that only reaches an
// output leaves that output unknown, for a check to leave out.
//
//     CMachineModel model(RENDER_CORE_FAMILY::LOOM_C);
//     model.LoadCode(kernelBytes);                  // as the kernel holds them, 8- and 16-byte words mixed
//     model.Thread().SetDwords(2, {1, 2, 3, 4, 5, 6, 7, 8});
//     CEndOfThreadUnit endOfThread;                 // message_units.h; a unit serves the sends that it accepts
//     model.AddUnit(endOfThread);
//     const SModelRun run = model.Run();
//     EXPECT_TRUE(run.Finished()) << run.message;
//     EXPECT_EQ(model.Thread().Dword(3, 0), 2u);
#pragma once

#include "native/encoding/native_decoder.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TARN
{

class CModelThread;
class CThreadGroupModel;

inline constexpr uint32_t g_cModelRegisterCount = 128;
inline constexpr uint32_t g_cModelRegisterSize = 32;
/// The channels that one instruction can address.
inline constexpr uint32_t g_cModelChannels = 32;

/// What every stop names where a value that the model leaves unknown (a sample across a cube's edge, the last channels of a
/// level-of-detail query) would steer the run: a branch, a channel mask, a message's descriptor, header or address. Under other
/// inputs the same kernel may run through.
inline constexpr std::string_view g_cUnknownValue = "a value that the model does not know";

/// Whether a run stopped because such a value would have steered it.
inline bool StopsOnUnknownValue(std::string_view error)
{
    return error.find(g_cUnknownValue) != std::string_view::npos;
}

/// What every stop names where a sample of a cube takes a direction that points to no face (of length 0, or not finite):
/// the model does not know what the sampler answers there, and neither does the IL where its own direction has no face.
inline constexpr std::string_view g_cFacelessDirection = "whose direction points to no face of the cube";

/// Whether a run stopped on such a sample.
inline bool StopsOnFacelessDirection(std::string_view error)
{
    return error.find(g_cFacelessDirection) != std::string_view::npos;
}

/// What every stop names where a message that the machine takes carries values in units that the model does not know (the
/// offsets that a pixel interpolator message gives for each lane): no fault of the kernel, and under no inputs would the
/// model run it through, so the kernel is compiled but not run.
inline constexpr std::string_view g_cUnknownUnits = "in units that the model does not know";

/// Whether a run stopped on such a message.
inline bool StopsOnUnknownUnits(std::string_view error)
{
    return error.find(g_cUnknownUnits) != std::string_view::npos;
}

/// The leftovers seed that gives zeros: every register and memory that the dispatch does not write starts at 0.
inline constexpr uint32_t g_cZeroLeftovers = 0;

/// What a register or memory dword that the dispatch does not write holds in thread `thread` under a leftovers seed other
/// than `g_cZeroLeftovers`: a pattern of that seed, the thread and the dword's `place` that is never 0 and often a NaN, an
/// infinity, a huge float or all ones, as a value that an earlier thread left would be.
uint32_t LeftoverDword(uint32_t seed, uint32_t thread, uint32_t place);

/// The leftovers seed of runs whose inputs are drawn from `seed`: that seed, or all ones where it would give zeros.
constexpr uint32_t LeftoverSeedOf(uint32_t seed)
{
    return seed == g_cZeroLeftovers ? ~g_cZeroLeftovers : seed;
}

/// How a run ended.
enum class MODEL_END : uint8_t
{
    END_OF_THREAD, ///< Every thread sent its end of thread.
    STOPPED,       ///< The model met something it does not know, or a fault of the kernel.
};

struct SModelRun
{
    MODEL_END end = MODEL_END::STOPPED;
    std::string message; ///< Why the run stopped.
    uint32_t offset = 0; ///< Byte offset of the word that stopped it.
    uint64_t steps = 0;  ///< Words executed, over all threads.

    bool Finished() const { return end == MODEL_END::END_OF_THREAD; }
};

/// Whether `message`, why a run stopped, says that its threads ran out of the words that it may take.
bool SpendsRunBudget(std::string_view message);

/// The fields of a message that the model has read from a send.
struct SModelMessage
{
    SHARED_FUNCTION function = SHARED_FUNCTION::NONE;
    uint32_t descriptor = 0;
    uint32_t extendedDescriptor = 0; ///< LoomD.
    uint32_t messageLength = 0;      ///< Registers of the payload, the second payload of a split send included.
    uint32_t responseLength = 0;
    bool hasHeader = false;
    bool endsThread = false;
    uint32_t functionControl = 0; ///< The descriptor's low bits that only the unit reads.
    uint32_t execSize = 0;
    uint32_t firstChannel = 0;
    uint32_t channelMask = 0; ///< The enabled channels of the send, bit 0 for its first channel.
    std::vector<std::array<uint8_t, g_cModelRegisterSize>> payload;
    /// For each payload register, the dwords of it that hold a byte of unknown value (bit d for dword d); empty when none do.
    std::vector<uint8_t> unknownPayload;

    /// Whether any dword of payload registers [first, first + count) is unknown.
    bool HasUnknownIn(uint32_t first, uint32_t count) const;
    /// Whether a lane that runs reads an unknown dword in the payload registers from `first` on, where each register holds a
    /// dword for each of eight lanes, and `rows` registers hold an operand: the first eight lanes' and the second eight's.
    /// What a lane that is off leaves in its dwords never matters.
    bool HasUnknownInRunningLanes(uint32_t first, uint32_t rows) const;
};

/// What a unit returns: the response registers, or the reason it refused the message.
struct SModelResponse
{
    std::vector<std::array<uint8_t, g_cModelRegisterSize>> registers;
    /// For each response register, the dwords that the unit writes (bit d for dword d); empty when it writes all of them.
    std::vector<uint8_t> writtenDwords;
    /// For each response register, the written dwords whose value the model does not know (bit d for dword d); empty when it
    /// knows them all.
    std::vector<uint8_t> unknownDwords;
    std::string refusal; ///< Not empty: the run stops with it.
};

/// The response of a unit that refuses a message, and why.
inline SModelResponse Refuse(std::string reason)
{
    SModelResponse response;
    response.refusal = std::move(reason);
    return response;
}

/// A shared function of the machine. A test registers the units that its kernel talks to.
class IMessageUnit
{
public:
    virtual ~IMessageUnit() = default;

    /// Whether this unit serves the message. The first unit that accepts it handles it.
    virtual bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY family) const = 0;
    virtual SModelResponse Handle(CModelThread& thread, const SModelMessage& message) = 0;
    /// Whether the unit takes a message whose payload holds unknown dwords (`SModelMessage::unknownPayload`): only one
    /// that reads them as data, checks that its header and addresses are known, and marks what they reach. No unit does
    /// unless it says so.
    virtual bool TakesUnknownData(const SModelMessage& message, RENDER_CORE_FAMILY family) const
    {
        (void)message;
        (void)family;
        return false;
    }
};

/// One hardware thread: its registers, flags, channel state and scratch space.
class CModelThread
{
public:
    CModelThread(CThreadGroupModel& group, uint32_t index);

    uint32_t Index() const { return m_index; }
    CThreadGroupModel& Group() const { return *m_group; }

    // ---- General registers, for the test to set the payload and read results

    std::span<uint8_t, g_cModelRegisterSize> Register(uint32_t number);
    uint32_t Dword(uint32_t number, uint32_t element) const;
    void SetDword(uint32_t number, uint32_t element, uint32_t value);
    void SetDwords(uint32_t number, std::initializer_list<uint32_t> values);
    float Float(uint32_t number, uint32_t element) const;
    void SetFloats(uint32_t number, std::initializer_list<float> values);
    uint16_t Word(uint32_t number, uint32_t element) const;
    uint64_t Qword(uint32_t number, uint32_t element) const;
    void SetQword(uint32_t number, uint32_t element, uint64_t value);

    /// Bytes of the general register file, `offset` counted from r0.
    std::span<uint8_t> GeneralBytes() { return m_general; }

    /// The registers from r0 that the test wrote before the run, as the dispatch writes its payload: the last that it wrote
    /// ends them. Under a leftovers seed the registers past them start with leftovers (`CThreadGroupModel::SetLeftovers`),
    /// and so do those among them that the test did not write, but the header and the ones that `ExtendPayload` names: a
    /// register that a read of whole slots or pairs brings in beside what the thread is given holds what nothing defines.
    uint32_t PayloadEnd() const { return m_payloadEnd; }
    /// Counts registers [0, `end`) as the payload, where the dispatch fills registers that the test leaves at 0.
    void ExtendPayload(uint32_t end)
    {
        if (!m_hasStarted)
        {
            m_payloadEnd = std::max(m_payloadEnd, end);
            m_filledEnd = std::max(m_filledEnd, end);
        }
    }

    // ---- Values that the model does not know, by byte of the general registers, the address register and the accumulators
    // and by bit of the flag registers

    /// Whether any byte was ever marked unknown; until then nothing needs to be looked up.
    bool HoldsUnknown() const { return !m_unknown.empty(); }
    /// Whether any of the `size` bytes at `bytes`, which lie in the general registers, the address register, an accumulator
    /// or a flag register, is unknown.
    bool IsUnknown(const uint8_t* bytes, uint32_t size) const;
    /// Marks the `size` bytes at `bytes` known or unknown. Outside the general, address, accumulator and flag registers only
    /// the null register takes an unknown value: false where another architecture register would.
    [[nodiscard]] bool MarkUnknown(const uint8_t* bytes, uint32_t size, bool isUnknown);
    /// The dwords of register `number` that hold an unknown byte, bit d for dword d.
    uint8_t UnknownDwords(uint32_t number) const;
    /// Whether bit `bit` of flag register `index` is unknown.
    bool IsFlagUnknown(uint32_t index, uint32_t bit) const
    {
        return index < m_unknownFlags.size() && (m_unknownFlags[index] >> bit & 1) != 0;
    }
    void MarkFlagUnknown(uint32_t index, uint32_t bit, bool isUnknown);

    // ---- Architecture registers

    /// The register of number `number` (class in the upper nibble), or null for one that the model does not hold.
    uint8_t* ArchitectureRegister(uint32_t number);
    /// Flag register n / 2, subregister n % 2, as 16 bits.
    uint16_t FlagWord(uint32_t flag) const;
    void SetFlagWord(uint32_t flag, uint16_t value);
    /// Both halves of flag register `index`.
    uint32_t FlagRegister(uint32_t index) const;

    /// The channels that the thread was dispatched with; all 32 unless the test says otherwise.
    void SetDispatchMask(uint32_t mask) { m_dispatchMask = mask; }
    uint32_t DispatchMask() const { return m_dispatchMask; }

    // ---- Scratch space, for the scratch unit; it grows as it is written

    std::vector<uint8_t>& Scratch() { return m_scratch; }
    /// Grows the scratch space or the stateless memory (`memory`, one of the two) to `size` bytes; the bytes that it adds hold
    /// the thread's leftovers, zeros unless the group has a leftovers seed.
    void GrowMemory(std::vector<uint8_t>& memory, size_t size);
    /// For each dword of the scratch space, whether it holds a value that the model does not know.
    std::vector<bool>& ScratchUnknownDwords() { return m_scratchUnknownDwords; }

    // ---- The memory that the data port reaches without a binding-table entry, for the data-port unit; it grows as it is
    // written. The translators lay out an invocation's arrays there from address 0 in every thread, so each thread has its own.

    std::vector<uint8_t>& StatelessMemory() { return m_stateless; }

    // ---- Run state

    bool HasEnded() const { return m_hasEnded; }
    void EndThread() { m_hasEnded = true; }
    /// Notifications for the wait instruction; a unit (a barrier, say) adds them.
    void Notify() { ++m_notifications; }
    bool IsWaiting() const { return m_isWaiting; }

private:
    friend class CThreadGroupModel;
    friend class CInstructionRun;

    /// The marks of the architecture register of byte-wise marks that `bytes` lies in, from that byte to the end of the
    /// register's marks; empty for the others.
    std::span<uint8_t> ArchitectureMarks(const uint8_t* bytes);
    std::span<const uint8_t> ArchitectureMarks(const uint8_t* bytes) const
    {
        return const_cast<CModelThread*>(this)->ArchitectureMarks(bytes);
    }
    /// Notes that the test wrote register `number` before the run.
    void NoteWritten(uint32_t number);
    /// Gives the registers past the payload, the address register, the accumulators and the flag registers the leftovers of
    /// `seed`.
    void PlaceLeftovers(uint32_t seed);

    CThreadGroupModel* m_group;
    uint32_t m_index;
    std::vector<uint8_t> m_general;
    /// Every architecture register by its number, 32 bytes each; the model allows only the classes it knows.
    std::vector<uint8_t> m_architecture;
    std::vector<uint8_t> m_scratch;
    std::vector<bool> m_scratchUnknownDwords;
    std::vector<uint8_t> m_stateless;
    /// One byte for each byte of m_general, 1 where its value is unknown; empty until the first unknown byte.
    std::vector<uint8_t> m_unknown;
    /// The unknown bits of each flag register.
    std::array<uint32_t, 2> m_unknownFlags = {};
    /// One byte for each byte of the address register, 1 where its value is unknown.
    std::array<uint8_t, g_cModelRegisterSize> m_unknownAddress = {};
    /// The same for the two accumulators, one after the other.
    std::array<uint8_t, 2 * g_cModelRegisterSize> m_unknownAccumulators = {};
    uint32_t m_dispatchMask = ~0u;
    uint32_t m_payloadEnd = 0;
    /// The registers that the test wrote before the run, and the end of those that the dispatch fills whole.
    std::bitset<g_cModelRegisterCount> m_delivered;
    uint32_t m_filledEnd = 0;
    bool m_hasStarted = false;

    uint32_t m_offset = 0; ///< Byte offset of the next word.
    /// Per channel: the byte offset at which a channel that left the flow waits, or g_cRunning.
    std::array<uint32_t, g_cModelChannels> m_waits = {};
    /// Per waiting channel: the invocation in which it left the flow.
    std::array<uint32_t, g_cModelChannels> m_waitInvocations = {};
    /// An invocation of a subroutine: its number, and the byte offset to which its call returns.
    struct SInvocation
    {
        uint32_t number = 0;
        uint32_t returnOffset = 0;
    };
    /// The invocations of the calls taken and not yet returned from, innermost last; the main program is invocation 0.
    std::vector<SInvocation> m_invocations;
    uint32_t m_invocationCount = 0;
    uint32_t m_notifications = 0;
    bool m_isWaiting = false;
    bool m_hasEnded = false;
    uint64_t m_steps = 0;
};

/// Threads that share a block of shared memory and run together. A single thread is a group of one.
class CThreadGroupModel
{
public:
    CThreadGroupModel(RENDER_CORE_FAMILY family, uint32_t threadCount = 1, uint32_t sharedBytes = 0);
    CThreadGroupModel(const CThreadGroupModel&) = delete;
    CThreadGroupModel& operator=(const CThreadGroupModel&) = delete;

    RENDER_CORE_FAMILY Family() const { return m_platform.renderCoreFamily; }
    const PLATFORM_STR& Platform() const { return m_platform; }

    /// Copies the code: 16-byte words and 8-byte compacted ones, as a kernel holds them.
    void LoadCode(std::span<const uint8_t> code);
    /// The code of a kernel's buffer.
    void LoadCode(std::span<const SNativeWord> words);
    std::span<const uint8_t> Code() const { return m_code; }

    CModelThread& Thread(uint32_t index = 0) { return m_threads[index]; }
    uint32_t ThreadCount() const { return static_cast<uint32_t>(m_threads.size()); }
    std::vector<uint8_t>& SharedMemory() { return m_shared; }

    /// What the threads find where their dispatch writes nothing: the registers past each thread's payload, its address,
    /// accumulator and flag registers, its scratch space and stateless memory as they grow, and the shared memory. Zeros by
    /// default; under any other seed each thread starts with leftovers of its own (`LeftoverDword`), placed when the run starts.
    void SetLeftovers(uint32_t seed) { m_leftoverSeed = seed; }
    uint32_t Leftovers() const { return m_leftoverSeed; }

    /// Not owned: the unit has to outlive the runs.
    void AddUnit(IMessageUnit& unit) { m_units.push_back(&unit); }

    /// Runs every thread, one word at a time in turn, until all have ended or `budget` words have run.
    SModelRun Run(uint64_t budget = 1'000'000);

private:
    friend class CInstructionRun;

    IMessageUnit* FindUnit(const SModelMessage& message) const;

    PLATFORM_STR m_platform;
    std::vector<uint8_t> m_code;
    std::vector<CModelThread> m_threads;
    std::vector<uint8_t> m_shared;
    std::vector<IMessageUnit*> m_units;
    uint32_t m_leftoverSeed = g_cZeroLeftovers;
    bool m_hasPlacedLeftovers = false;
};

/// The usual case: one thread.
class CMachineModel : public CThreadGroupModel
{
public:
    explicit CMachineModel(RENDER_CORE_FAMILY family) : CThreadGroupModel(family) {}
};

} // namespace TARN
