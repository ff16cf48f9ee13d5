#include "tests/support/il/evaluator/evaluator_races.h"

#include "tests/support/il/text/il_text.h"

#include <tarn/shader_tokens.h>

#include <algorithm>
#include <iterator>

namespace TARN
{
namespace
{

constexpr size_t Kind(IL_WORD_ACCESS access)
{
    return static_cast<size_t>(access);
}

/// Two accesses of different invocations to one word race unless both only read. Atomics race too, unless they commute.
constexpr bool Conflict(IL_WORD_ACCESS access, IL_WORD_ACCESS earlier)
{
    return !(access == IL_WORD_ACCESS::READ && earlier == IL_WORD_ACCESS::READ);
}

/// The atomics that give no result and whose effects on a word commute: invocations that apply only one of them to a word
/// leave it the same in any order. Any other atomic, one that returns the word it found, compares or exchanges, leaves
/// something that depends on the order.
constexpr bool Commutes(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    constexpr IL_OPCODE commuting[] = {ATOMIC_AND,     ATOMIC_OR,      ATOMIC_XOR,     ATOMIC_ADD,
                                       ATOMIC_MAX_I32, ATOMIC_MIN_I32, ATOMIC_MAX_U32, ATOMIC_MIN_U32};
    return std::ranges::find(commuting, opcode) != std::end(commuting);
}

struct SAccessVerbs
{
    const char* present;
    const char* past;
};

SAccessVerbs VerbsOf(IL_WORD_ACCESS access)
{
    switch (access)
    {
    case IL_WORD_ACCESS::READ: return {"reads", "read"};
    case IL_WORD_ACCESS::WRITE: return {"writes", "wrote"};
    case IL_WORD_ACCESS::ATOMIC: return {"atomically updates", "atomically updated"};
    }
    return {"", ""};
}

const char* MemoryName(IL_REGISTER_TYPE type)
{
    return type == IL_REGISTER_TYPE::SHARED_MEMORY ? "shared" : "view";
}

/// Whether a barrier of these synchronisation flags, which every invocation waits at, orders the memory of `type`.
bool Orders(uint32_t syncFlags, IL_REGISTER_TYPE type)
{
    if ((syncFlags & g_cSyncThreads) == 0)
        return false;
    if (type == IL_REGISTER_TYPE::SHARED_MEMORY)
        return (syncFlags & g_cSyncSharedMemory) != 0;
    return (syncFlags & (g_cSyncGroupViews | g_cSyncGlobalViews)) != 0;
}

} // namespace

bool CILRaceWatch::IsWatched(IL_REGISTER_TYPE type)
{
    return type == IL_REGISTER_TYPE::SHARED_MEMORY || type == IL_REGISTER_TYPE::UAV;
}

void CILRaceWatch::SAccessors::Add(uint32_t invocation)
{
    if (!first)
        first = invocation;
    else if (*first != invocation && !second)
        second = invocation;
}

std::optional<uint32_t> CILRaceWatch::SAccessors::OtherThan(uint32_t invocation) const
{
    return first && *first != invocation ? first : second;
}

void CILRaceWatch::Note(const SILBinding& binding, uint32_t word, uint32_t invocation, IL_WORD_ACCESS access,
                        const CShaderInstruction& instruction, bool keepsValue)
{
    // Past the first race the order of the run is already one of several; what follows says nothing more.
    if (!m_firstRace.empty() || !IsWatched(binding.type))
        return;
    std::vector<SWordUses>& words = m_uses[binding];
    if (word >= words.size())
        words.resize(word + 1);
    SWordUses& uses = words[word];
    const IL_OPCODE opcode = instruction.GetOpcode();
    // An atomic commutes with the others on the word where all, its own too, are one operation that commutes.
    const bool isCommutingAtomic = access == IL_WORD_ACCESS::ATOMIC && Commutes(opcode) && uses.areAtomicsAlike &&
                                   (uses.atomicOpcode == IL_OPCODE::NONE || uses.atomicOpcode == opcode);
    // A write is named before an atomic and an atomic before a read, the access that most plainly decides the word.
    for (const IL_WORD_ACCESS earlier : {IL_WORD_ACCESS::WRITE, IL_WORD_ACCESS::ATOMIC, IL_WORD_ACCESS::READ})
    {
        const std::optional<uint32_t> other = uses.accessors[Kind(earlier)].OtherThan(invocation);
        const bool isSameWrite = keepsValue && access == IL_WORD_ACCESS::WRITE && earlier == IL_WORD_ACCESS::WRITE;
        const bool areCommutingAtomics = isCommutingAtomic && earlier == IL_WORD_ACCESS::ATOMIC;
        // Of a view only an atomic is watched against the others: the plain reads and writes of two invocations are not.
        const bool arePlainViewAccesses =
            binding.type == IL_REGISTER_TYPE::UAV && access != IL_WORD_ACCESS::ATOMIC && earlier != IL_WORD_ACCESS::ATOMIC;
        if (!other || !Conflict(access, earlier) || isSameWrite || areCommutingAtomics || arePlainViewAccesses)
            continue;
        m_firstRace = "invocation " + std::to_string(invocation) + " " + VerbsOf(access).present + " " +
                      MemoryName(binding.type) + " word " + std::to_string(word) + " that invocation " + std::to_string(*other) +
                      " " + VerbsOf(earlier).past + " with no barrier between: " + Test::PrintIL(instruction);
        return;
    }
    uses.accessors[Kind(access)].Add(invocation);
    if (access != IL_WORD_ACCESS::ATOMIC)
        return;
    if (uses.atomicOpcode == IL_OPCODE::NONE)
        uses.atomicOpcode = opcode;
    uses.areAtomicsAlike = uses.areAtomicsAlike && uses.atomicOpcode == opcode;
}

void CILRaceWatch::PassBarrier(uint32_t syncFlags)
{
    for (auto& [binding, words] : m_uses)
    {
        if (Orders(syncFlags, binding.type))
            words.clear();
    }
}

} // namespace TARN
