// Watches what the invocations of a thread group do to the memory that they share, from one barrier that orders it to the
// next, for the first pair of accesses whose order the program leaves open: a race. The evaluator runs the invocations in
// turn, and the machine runs the lanes of a thread together; where the program races, both orders are ones that it allows,
// and what it computes under one says nothing of the other.
//
// A barrier orders the accesses before it against those after it only where every invocation waits at it and it fences
// that memory: shared memory for a synchronisation of the threads with a fence of shared memory, a view for one with a
// fence of views.
#pragma once

#include "tests/support/il/evaluator/evaluator.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TARN
{

/// How an invocation reaches a word of memory.
enum class IL_WORD_ACCESS : uint8_t
{
    READ,
    WRITE,
    ATOMIC, ///< reads and writes it in one step, which no other atomic comes between
};

class CILRaceWatch
{
public:
    /// Notes an access of the group's invocation `invocation` to word `word` of the memory of `binding`, and keeps it where
    /// it is the first that races with what another invocation did to the word since the last barrier that orders it. A
    /// write that `keepsValue`, storing the value that the word holds, races with no other write: the two leave the same
    /// word in either order.
    void Note(const SILBinding& binding, uint32_t word, uint32_t invocation, IL_WORD_ACCESS access,
              const CShaderInstruction& instruction, bool keepsValue = false);
    /// Every invocation of the group has come to a barrier of these synchronisation flags: in the memory that it fences,
    /// what they did before it no longer races with what they do after it.
    void PassBarrier(uint32_t syncFlags);
    /// "invocation 3 reads shared word 17 that invocation 4 wrote with no barrier between", and the instruction; empty
    /// while there is none.
    const std::string& FirstRace() const { return m_firstRace; }

    /// Whether the watch looks for races in the memory of `type`: shared memory, where every access counts, and a view, where
    /// an atomic races with what other invocations read, write or update atomically, but the plain reads and writes of two
    /// invocations are not watched.
    static bool IsWatched(IL_REGISTER_TYPE type);

private:
    /// Two of the invocations that have reached a word in one way: enough to name one other than any given invocation.
    struct SAccessors
    {
        void Add(uint32_t invocation);
        std::optional<uint32_t> OtherThan(uint32_t invocation) const;

        std::optional<uint32_t> first;
        std::optional<uint32_t> second;
    };
    /// What the invocations have done to a word since the last barrier that orders it.
    struct SWordUses
    {
        /// By `IL_WORD_ACCESS`: who has read the word, who has written it and who has changed it atomically.
        std::array<SAccessors, 3> accessors;
        /// The operation of the first atomic on the word, and whether every later one was the same.
        IL_OPCODE atomicOpcode = IL_OPCODE::NONE;
        bool areAtomicsAlike = true;
    };

    std::map<SILBinding, std::vector<SWordUses>> m_uses;
    std::string m_firstRace;
};

} // namespace TARN
