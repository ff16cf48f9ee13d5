/*
 * Runs the native code of a thread group word by word over byte arrays that stand for the
 * registers and memories. Each thread holds its general registers, architecture registers and
 * marks of unknown values, and the group holds the code, the shared memory and the message units.
 * Registers written before the run are recorded as delivered, and Run places leftovers in the rest
 * once, under a seed other than zero, before the first word. Run then takes the threads in turn,
 * fetches and expands one word and hands it to a CInstructionRun, until all threads have ended or
 * something stops the run. Threads keep their position and registers between calls of Run, so a
 * run that spent its budget can be carried on by another call.
 */
#include "tests/support/model/execution/machine_model.h"

#include "native/compaction/compact_codec.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/model/execution/instruction_run.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace TARN
{

namespace
{

/// The architecture registers are held by their 8-bit number.
constexpr uint32_t g_cArchitectureNumbers = 256;

/// Where the leftovers of each store of a thread are drawn, so that no two share a pattern: a dword's place is its index
/// in the store plus the store's base.
enum LEFTOVER_STORE : uint32_t
{
    // The bases lie 2^20 dwords apart, which is 4 MiB of each store. The general registers take
    // 1024 of these places and the architecture registers 2048.
    GENERAL_STORE = 0,
    ARCHITECTURE_STORE = 1u << 20,
    SCRATCH_STORE = 2u << 20,
    STATELESS_STORE = 3u << 20,
    SHARED_STORE = 4u << 20,
};

/// The architecture registers that the dispatch leaves as the last thread had them.
constexpr ARCHITECTURE_REGISTER g_cLeftoverArchitecture[] = {ARCHITECTURE_REGISTER::ADDRESS, ARCHITECTURE_REGISTER::ACCUMULATOR,
                                                             ARCHITECTURE_REGISTER::FLAG};
/// The registers of each of those classes that the model holds.
constexpr uint32_t g_cLeftoverRegistersPerClass = 2;

/// The thread's header, which the dispatch always writes.
constexpr uint32_t g_cHeaderRegister = 0;

/// A thread of the group for the leftovers of the memory that the whole group shares.
constexpr uint32_t g_cGroupThread = ~0u;

/// How the message of a run that spent its budget ends, after the budget's words.
constexpr std::string_view g_cRunBudgetSpent = " words is spent: the kernel loops for ever or runs too long";

/// Fills bytes [from, to) of `bytes` with the leftovers of thread `thread`, the dword at byte b taking place `base + b / 4`.
void FillLeftovers(std::span<uint8_t> bytes, size_t from, uint32_t seed, uint32_t thread, uint32_t base)
{
    // Going byte by byte lets memory grow from a size that is no multiple of four and still
    // continue its pattern: byte 6 takes bits 16 to 23 of the dword at place base + 1.
    for (size_t at = from; at < bytes.size(); ++at)
    {
        const uint32_t dword = LeftoverDword(seed, thread, base + static_cast<uint32_t>(at / sizeof(uint32_t)));
        bytes[at] = static_cast<uint8_t>(dword >> (8 * (at % sizeof(uint32_t))));
    }
}

} // namespace

// Looks only for the fixed ending, since the number of words before it changes with the budget.
// Run builds its message from the same constant, so the two cannot drift apart.
bool SpendsRunBudget(std::string_view message)
{
    return message.find(g_cRunBudgetSpent) != std::string_view::npos;
}

uint32_t LeftoverDword(uint32_t seed, uint32_t thread, uint32_t place)
{
    // The products wrap by design. For g_cGroupThread, thread + 1 wraps to 0 and the thread's term
    // drops out, which happens for no other thread number.
    uint32_t hash = seed * 0x9E3779B9u ^ (thread + 1) * 0x85EBCA6Bu ^ place * 0xC2B2AE35u;
    hash ^= hash >> 16;
    hash *= 0x7FEB352Du;
    hash ^= hash >> 15;
    hash *= 0x846CA68Bu;
    hash ^= hash >> 16;
    // The low three bits of the hash choose the kind of value: 0 to 3 give the special patterns, 4
    // to 7 the hash as it is. The top bit serves as the sign of the floats.
    const uint32_t sign = hash & 0x80000000u;
    switch (hash & 7)
    {
    // The last bit is forced on because a mantissa of 0 under this exponent would be an infinity.
    case 0: return sign | 0x7F800000u | ((hash >> 8 & 0x7FFFFFu) | 1u); // a NaN, quiet or signalling
    // The largest magnitude here is 0x7EFFFFFF, below the infinity at 0x7F800000, so the value
    // stays finite until arithmetic overflows it.
    case 1: return sign | 0x7E000000u | (hash >> 8 & 0xFFFFFFu);        // a float near the largest
    case 2: return ~0u;
    case 3: return sign | 0x7F800000u; // an infinity
    default: return hash != 0 ? hash : 0xA5A5A5A5u;
    }
}

CModelThread::CModelThread(CThreadGroupModel& group, uint32_t index)
    : m_group(&group), m_index(index), m_general(g_cModelRegisterCount * g_cModelRegisterSize),
      m_architecture(g_cArchitectureNumbers * g_cModelRegisterSize)
{
    // Zero would not do as the idle value, as it is also the byte offset of the first word.
    m_waits.fill(g_cRunning);
}

// Records a write only until the run starts, so that what the kernel writes never counts as
// payload. A write to r2 alone gives a payload end of 3 but delivers only r2, and r1 still gets
// leftovers.
void CModelThread::NoteWritten(uint32_t number)
{
    if (m_hasStarted)
        return;
    m_payloadEnd = std::max(m_payloadEnd, number % g_cModelRegisterCount + 1);
    m_delivered.set(number % g_cModelRegisterCount);
}

void CModelThread::PlaceLeftovers(uint32_t seed)
{
    for (uint32_t reg = 0; reg < g_cModelRegisterCount; ++reg)
    {
        // Tests each register by itself and not against the payload's end, so a gap between two
        // delivered registers is filled too.
        if (reg == g_cHeaderRegister || reg < m_filledEnd || m_delivered.test(reg))
            continue;
        FillLeftovers(std::span(m_general).subspan(size_t{reg} * g_cModelRegisterSize, g_cModelRegisterSize), 0, seed, m_index,
                      GENERAL_STORE + reg * g_cModelRegisterSize / static_cast<uint32_t>(sizeof(uint32_t)));
    }
    // Writes to these registers before the run are not recorded, so under a leftovers seed a flag
    // that a test set beforehand is overwritten here.
    for (const ARCHITECTURE_REGISTER number : g_cLeftoverArchitecture)
    {
        const uint32_t first = static_cast<uint32_t>(number) * g_cModelRegisterSize;
        const std::span<uint8_t> bytes(m_architecture.data() + first, g_cLeftoverRegistersPerClass * g_cModelRegisterSize);
        FillLeftovers(bytes, 0, seed, m_index, ARCHITECTURE_STORE + first / sizeof(uint32_t));
    }
}

// Only ever grows; a smaller size changes nothing. Growing may move the buffer, so pointers and
// spans into it must be taken again afterwards.
void CModelThread::GrowMemory(std::vector<uint8_t>& memory, size_t size)
{
    const size_t from = memory.size();
    if (size <= from)
        return;
    memory.resize(size);
    if (const uint32_t seed = m_group->Leftovers(); seed != g_cZeroLeftovers)
        FillLeftovers(memory, from, seed, m_index, &memory == &m_scratch ? SCRATCH_STORE : STATELESS_STORE);
}

std::span<uint8_t, g_cModelRegisterSize> CModelThread::Register(uint32_t number)
{
    // The span can be written through, and the model cannot see whether the caller does, so before
    // the run even a look at a register by this method counts it as delivered.
    NoteWritten(number);
    return std::span<uint8_t, g_cModelRegisterSize>(m_general.data() + number % g_cModelRegisterCount * g_cModelRegisterSize,
                                                    g_cModelRegisterSize);
}

// An element past 7 runs on into the following registers, and the offset wraps at the end of the
// file: Dword(3, 9) reads byte 132, dword 1 of r4, and Dword(127, 8) reads r0.
uint32_t CModelThread::Dword(uint32_t number, uint32_t element) const
{
    uint32_t value = 0;
    std::memcpy(&value, m_general.data() + (number * g_cModelRegisterSize + element * 4) % m_general.size(), 4);
    return value;
}

// Changes the value but not its marks: a byte marked unknown stays so until MarkUnknown clears it.
void CModelThread::SetDword(uint32_t number, uint32_t element, uint32_t value)
{
    // Notes the register that the dword falls in, not the one named: number 2 with element 9
    // delivers r3.
    NoteWritten(number + element * 4 / g_cModelRegisterSize);
    std::memcpy(m_general.data() + (number * g_cModelRegisterSize + element * 4) % m_general.size(), &value, 4);
}

// Fills eight dwords to a register and goes on in the next, so nine values from r2 end in r3. The
// last register counts as delivered even when partly filled, and the dwords left over keep what
// they held.
void CModelThread::SetDwords(uint32_t number, std::initializer_list<uint32_t> values)
{
    uint32_t element = 0;
    for (const uint32_t value : values)
        SetDword(number + element / 8, element % 8, value), ++element;
}

float CModelThread::Float(uint32_t number, uint32_t element) const
{
    return std::bit_cast<float>(Dword(number, element));
}

void CModelThread::SetFloats(uint32_t number, std::initializer_list<float> values)
{
    uint32_t element = 0;
    for (const float value : values)
        SetDword(number + element / 8, element % 8, std::bit_cast<uint32_t>(value)), ++element;
}

uint16_t CModelThread::Word(uint32_t number, uint32_t element) const
{
    uint16_t value = 0;
    std::memcpy(&value, m_general.data() + (number * g_cModelRegisterSize + element * 2) % m_general.size(), 2);
    return value;
}

uint64_t CModelThread::Qword(uint32_t number, uint32_t element) const
{
    // The low half lies in the even dword, the order in which SetQword stores it.
    return uint64_t{Dword(number, 2 * element + 1)} << 32 | Dword(number, 2 * element);
}

void CModelThread::SetQword(uint32_t number, uint32_t element, uint64_t value)
{
    SetDword(number, 2 * element, static_cast<uint32_t>(value));
    SetDword(number, 2 * element + 1, static_cast<uint32_t>(value >> 32));
}

uint8_t* CModelThread::ArchitectureRegister(uint32_t number)
{
    return number < g_cArchitectureNumbers ? m_architecture.data() + number * g_cModelRegisterSize : nullptr;
}

// Each flag register takes 32 bytes of the store but uses the first four. Flag 3 is therefore
// bytes 2 and 3 of the second register.
uint16_t CModelThread::FlagWord(uint32_t flag) const
{
    uint16_t value = 0;
    std::memcpy(&value,
                m_architecture.data() + (static_cast<uint32_t>(ARCHITECTURE_REGISTER::FLAG) + flag / 2) * g_cModelRegisterSize +
                    flag % 2 * 2,
                2);
    return value;
}

void CModelThread::SetFlagWord(uint32_t flag, uint16_t value)
{
    std::memcpy(m_architecture.data() + (static_cast<uint32_t>(ARCHITECTURE_REGISTER::FLAG) + flag / 2) * g_cModelRegisterSize +
                    flag % 2 * 2,
                &value, 2);
}

uint32_t CModelThread::FlagRegister(uint32_t index) const
{
    return FlagWord(2 * index) | static_cast<uint32_t>(FlagWord(2 * index + 1)) << 16;
}

bool SModelMessage::HasUnknownIn(uint32_t first, uint32_t count) const
{
    // Stopping at the size of unknownPayload also covers the empty vector, which means that
    // everything is known.
    for (uint32_t index = first; index < first + count && index < unknownPayload.size(); ++index)
    {
        if (unknownPayload[index] != 0)
            return true;
    }
    return false;
}

// `rows` must be 1 to 4, as it divides and the shift has to stay below 32. With first 1 and rows
// 2, register 1 is held against mask bits 0 to 7, register 2 against bits 8 to 15, and register 3
// against bits 0 to 7 again.
bool SModelMessage::HasUnknownInRunningLanes(uint32_t first, uint32_t rows) const
{
    for (uint32_t index = first; index < unknownPayload.size(); ++index)
    {
        const uint32_t running = channelMask >> ((index - first) % rows * 8) & 0xFFu;
        if ((unknownPayload[index] & running) != 0)
            return true;
    }
    return false;
}

// Finds the register by comparing addresses within m_architecture. A hit always leaves at least
// one mark in the span, so callers can take an empty one to mean that the bytes lie elsewhere.
std::span<uint8_t> CModelThread::ArchitectureMarks(const uint8_t* bytes)
{
    const std::pair<ARCHITECTURE_REGISTER, std::span<uint8_t>> registers[] = {
        {ARCHITECTURE_REGISTER::ADDRESS, m_unknownAddress},
        {ARCHITECTURE_REGISTER::ACCUMULATOR, m_unknownAccumulators},
    };
    for (const auto& [number, marks] : registers)
    {
        const uint8_t* first = m_architecture.data() + static_cast<uint32_t>(number) * g_cModelRegisterSize;
        if (bytes >= first && bytes < first + marks.size())
            return marks.subspan(static_cast<size_t>(bytes - first));
    }
    return {};
}

bool CModelThread::IsUnknown(const uint8_t* bytes, uint32_t size) const
{
    if (bytes >= m_general.data() && bytes < m_general.data() + m_general.size())
    {
        // Until the first mark the vector has no elements, so it must not be indexed.
        if (m_unknown.empty())
            return false;
        const size_t offset = static_cast<size_t>(bytes - m_general.data());
        // Unlike the dword accessors this does not wrap: the bytes must end within the register
        // file.
        return std::any_of(m_unknown.begin() + offset, m_unknown.begin() + offset + size, [](uint8_t mark) { return mark != 0; });
    }
    if (const std::span<const uint8_t> marks = ArchitectureMarks(bytes); !marks.empty())
        return std::ranges::any_of(marks.first(std::min<size_t>(size, marks.size())), [](uint8_t mark) { return mark != 0; });
    const uint8_t* flags = m_architecture.data() + static_cast<uint32_t>(ARCHITECTURE_REGISTER::FLAG) * g_cModelRegisterSize;
    if (bytes < flags || bytes >= flags + m_unknownFlags.size() * g_cModelRegisterSize)
        return false;
    const auto offset = static_cast<uint32_t>(bytes - flags);
    const uint32_t byte = offset % g_cModelRegisterSize;
    if (byte >= sizeof(uint32_t))
        return false;
    // Turns the bytes into a mask of flag bits: two bytes from byte 2 give 0xFFFF0000. Sizes of
    // four and more are taken apart because a shift by 32 is undefined.
    const uint32_t bits = (size >= sizeof(uint32_t) ? ~0u : (1u << (8 * size)) - 1) << (8 * byte);
    return (m_unknownFlags[offset / g_cModelRegisterSize] & bits) != 0;
}

bool CModelThread::MarkUnknown(const uint8_t* bytes, uint32_t size, bool isUnknown)
{
    if (bytes >= m_general.data() && bytes < m_general.data() + m_general.size())
    {
        if (m_unknown.empty())
        {
            // With no marks held everything is already known, so runs without unknown values never
            // allocate them.
            if (!isUnknown)
                return true;
            m_unknown.resize(m_general.size());
        }
        const size_t offset = static_cast<size_t>(bytes - m_general.data());
        NoteWritten(static_cast<uint32_t>((offset + size - 1) / g_cModelRegisterSize));
        std::fill_n(m_unknown.begin() + offset, size, static_cast<uint8_t>(isUnknown));
        return true;
    }
    if (const std::span<uint8_t> marks = ArchitectureMarks(bytes); !marks.empty())
    {
        if (isUnknown && m_unknown.empty())
            m_unknown.resize(m_general.size()); // so that HoldsUnknown tells the runs to look
        std::ranges::fill(marks.first(std::min<size_t>(size, marks.size())), static_cast<uint8_t>(isUnknown));
        return true;
    }
    const uint8_t* flags = m_architecture.data() + static_cast<uint32_t>(ARCHITECTURE_REGISTER::FLAG) * g_cModelRegisterSize;
    if (bytes >= flags && bytes < flags + m_unknownFlags.size() * g_cModelRegisterSize)
    {
        const auto offset = static_cast<uint32_t>(bytes - flags);
        // Flags are marked by bit, so each byte becomes eight marks: two bytes from byte 2 cover
        // bits 16 to 31. Bytes past the fourth hold no flags and are passed over.
        for (uint32_t byte = offset % g_cModelRegisterSize; byte < offset % g_cModelRegisterSize + size; ++byte)
        {
            for (uint32_t bit = 0; bit < 8 && byte < sizeof(uint32_t); ++bit)
                MarkFlagUnknown(offset / g_cModelRegisterSize, 8 * byte + bit, isUnknown);
        }
        return true;
    }
    const uint8_t* null =
        m_architecture.data() + static_cast<uint32_t>(ARCHITECTURE_REGISTER::NULL_REGISTER) * g_cModelRegisterSize;
    // Marking bytes as known succeeds anywhere, as there is nothing to keep. An unknown value is
    // accepted only in the sixteen registers from the null register on, where its mark may be
    // dropped; false tells the caller that the mark would be lost.
    return !isUnknown || (bytes >= null && bytes < null + 16 * g_cModelRegisterSize);
}

// One unknown byte makes its whole dword unknown: a mark on byte 13 sets bit 3, giving 0x08.
uint8_t CModelThread::UnknownDwords(uint32_t number) const
{
    uint8_t dwords = 0;
    if (m_unknown.empty() || number >= g_cModelRegisterCount)
        return dwords;
    for (uint32_t dword = 0; dword < g_cModelRegisterSize / sizeof(uint32_t); ++dword)
    {
        const auto first = m_unknown.begin() + number * g_cModelRegisterSize + dword * sizeof(uint32_t);
        if (std::any_of(first, first + sizeof(uint32_t), [](uint8_t mark) { return mark != 0; }))
            dwords |= static_cast<uint8_t>(1u << dword);
    }
    return dwords;
}

void CModelThread::MarkFlagUnknown(uint32_t index, uint32_t bit, bool isUnknown)
{
    // Besides bounding the index, this keeps the shifts below within 32 bits.
    if (index >= m_unknownFlags.size() || bit >= 32)
        return;
    if (isUnknown && m_unknown.empty())
        m_unknown.resize(m_general.size()); // so that HoldsUnknown tells the runs to look
    m_unknownFlags[index] = (m_unknownFlags[index] & ~(1u << bit)) | static_cast<uint32_t>(isUnknown) << bit;
}

CThreadGroupModel::CThreadGroupModel(RENDER_CORE_FAMILY family, uint32_t threadCount, uint32_t sharedBytes)
    : m_platform(MakePlatform(family)), m_shared(sharedBytes)
{
    m_threads.reserve(threadCount);
    // A thread's index is its position in m_threads, which Run relies on when it works out whose
    // turn is next.
    for (uint32_t index = 0; index < threadCount; ++index)
        m_threads.emplace_back(*this, index);
}

// Replaces the code alone; the threads keep their offsets and registers.
void CThreadGroupModel::LoadCode(std::span<const uint8_t> code)
{
    m_code.assign(code.begin(), code.end());
}

void CThreadGroupModel::LoadCode(std::span<const SNativeWord> words)
{
    m_code.resize(words.size_bytes());
    std::memcpy(m_code.data(), words.data(), words.size_bytes());
}

IMessageUnit* CThreadGroupModel::FindUnit(const SModelMessage& message) const
{
    // Units are asked in the order in which they were added, so a narrow unit has to be added
    // before a broader one that would also accept its messages.
    for (IMessageUnit* unit : m_units)
    {
        if (unit->Accepts(message, Family()))
            return unit;
    }
    return nullptr;
}

SModelRun CThreadGroupModel::Run(uint64_t budget)
{
    // The end starts as STOPPED, so each early return below needs only its message.
    SModelRun run;
    const std::optional<CCompactInstructionCodec> codec = CreateCompactInstructionCodec(m_platform);
    if (!codec || !FindNativeLayout(m_platform.renderCoreFamily))
    {
        run.message = "the model knows no generation of this family";
        return run;
    }
    if (m_leftoverSeed != g_cZeroLeftovers && !m_hasPlacedLeftovers)
    {
        for (CModelThread& thread : m_threads)
            thread.PlaceLeftovers(m_leftoverSeed);
        // Covers the whole shared memory, including anything put there before the first run.
        FillLeftovers(m_shared, 0, m_leftoverSeed, g_cGroupThread, SHARED_STORE);
    }
    // Set under the zero seed as well, so a seed chosen after the first run no longer reaches the
    // registers or the shared memory, only memory that grows later.
    m_hasPlacedLeftovers = true;
    for (CModelThread& thread : m_threads)
        thread.m_hasStarted = true;
    uint32_t next = 0;
    while (true)
    {
        // The next thread in turn that can run; a thread that waits for a notification runs once it has one.
        CModelThread* thread = nullptr;
        bool anyAlive = false;
        // Tries each thread at most once, starting after the last one that ran. With three threads
        // and next at 2 the order is 2, 0, 1; if 2 has ended and 0 can run, next becomes 1.
        for (uint32_t tried = 0; tried < ThreadCount() && !thread; ++tried)
        {
            CModelThread& candidate = m_threads[(next + tried) % ThreadCount()];
            anyAlive |= !candidate.m_hasEnded;
            if (!candidate.m_hasEnded && (!candidate.m_isWaiting || candidate.m_notifications > 0))
            {
                thread = &candidate;
                next = (candidate.m_index + 1) % ThreadCount();
            }
        }
        // Comes before the budget check, so a kernel whose last word uses up the budget still
        // finishes. A group without threads ends here at once.
        if (!anyAlive)
        {
            run.end = MODEL_END::END_OF_THREAD;
            return run;
        }
        // Threads are left but none can execute a word, so going round again would never end.
        if (!thread)
        {
            run.message = "every thread that has not ended waits for a notification that nothing sends";
            return run;
        }
        // The budget counts words over all threads and is checked before the fetch, so a budget of
        // 0 stops at the first word.
        if (run.steps == budget)
        {
            run.message = "the run budget of " + std::to_string(budget) + std::string(g_cRunBudgetSpent);
            run.offset = thread->m_offset;
            return run;
        }

        const uint32_t offset = thread->m_offset;
        run.offset = offset;
        // The first comparison guards the subtraction, which is unsigned and would wrap for an
        // offset past the end.
        if (offset > m_code.size() || m_code.size() - offset < g_cCompactWordSize)
        {
            run.message = "thread " + std::to_string(thread->m_index) + " ran past the end of the code at byte " +
                          std::to_string(offset) + " without an end of thread";
            return run;
        }
        // The first eight bytes are enough to tell the word's length. With 24 bytes of code, a
        // word at byte 16 is accepted if compacted and reported as cut off if not.
        SNativeWord word;
        std::memcpy(word.dwords, m_code.data() + offset, g_cCompactWordSize);
        const bool isCompacted = word.Get<bool>(NATIVE_FIELD::COMPACTED);
        const uint32_t size = isCompacted ? g_cCompactWordSize : g_cNativeWordSize;
        if (m_code.size() - offset < size)
        {
            run.message = "the word at byte " + std::to_string(offset) + " is cut off by the end of the code";
            return run;
        }
        std::memcpy(word.dwords, m_code.data() + offset, size);
        // Only the fields are expanded; `size` stays the length that the word has in the code.
        if (isCompacted)
            word = codec->Uncompact(word);

        // Counted before execution, so the steps include a word that stops the run.
        ++run.steps;
        ++thread->m_steps;
        CInstructionRun instruction(*this, *thread, word, offset, size);
        // An empty string means carry on. Nothing in this loop moves the thread's offset, so that
        // is left to the instruction.
        if (std::string stop = instruction.Execute(); !stop.empty())
        {
            run.message = stop + " (at byte " + std::to_string(offset) + ")";
            return run;
        }
    }
}

} // namespace TARN
