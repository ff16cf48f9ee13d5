// The single-block allocator's one walk over its block, from the last instruction to the first: a value gets registers where
// it is last read and gives them back where it is written. Bound values sit in the registers of their numbers, and the two
// top ranges in the highest registers of the file, before the walk. When no
// registers are left the walk gives up the attempt, or on a final attempt evicts the assigned value that lives longest, which
// is then spilled.
#pragma once

#include "ir/basic_block.h"
#include "regalloc/single_block/register_file_state.h"

namespace TARN
{

struct SBlockWalkSettings
{
    uint32_t granularity = 1;
    /// Values from 0 below this are bound to the registers of their number.
    uint32_t boundCount = 0;
    bool isFinalAttempt = false;
    /// Each range's search starts past the last range placed, wrapping.
    bool rotatesSearch = false;
    /// Ranges try their bank first.
    bool usesBanks = false;
};

struct SBlockWalkOutcome
{
    /// Every range got registers; else the attempt failed.
    bool isDone = true;
    bool hasEvicted = false;
    bool hasEvictedSecondary = false;
    /// A range did not fit, or a spilled value was met.
    bool doesNotFit = false;
};

class CBlockAssignmentWalk
{
public:
    /// `spilled` gets the values evicted; values in `pinned` are never evicted.
    CBlockAssignmentWalk(const SBlockWalkSettings& settings, CIntervalRangeTable& table, CRegisterFileState& file,
                         CBitVector& spilled, const CBitVector& pinned)
        : m_settings(settings), m_table(table), m_file(file), m_spilled(spilled), m_pinned(pinned)
    {
    }

    [[nodiscard]] ErrorCode AssignBlock(const CBasicBlock& block, SBlockWalkOutcome& outcome);

private:
    struct SValueSets
    {
        CArray<uint32_t> definitions;
        CArray<uint32_t> extraDefinitions;
        CArray<uint32_t> uses;
        CArray<uint32_t> extraUses;
    };

    [[nodiscard]] ErrorCode PlaceBoundValues();
    /// Fails (2) for a top range without values, or more of them than the file holds.
    [[nodiscard]] ErrorCode PlaceTopRanges();
    [[nodiscard]] static ErrorCode Collect(const CIRInstruction& instruction, SValueSets& sets);
    /// `releases`: a definition that starts here frees its register at once.
    [[nodiscard]] ErrorCode AssignDefinitions(const CArray<uint32_t>& definitions, const CArray<uint32_t>& uses, bool isExtra,
                                              bool releases, int32_t position, SBlockWalkOutcome& outcome, bool& isOk);
    [[nodiscard]] ErrorCode AssignUses(const CArray<uint32_t>& uses, const CArray<uint32_t>& definitions, bool isExtra,
                                       SBlockWalkOutcome& outcome, bool& isOk);
    /// Finds registers for the range of `value`, evicting where the settings allow.
    [[nodiscard]] ErrorCode FindRegisters(uint32_t value, bool isExtra, SBlockWalkOutcome& outcome, bool& isOk);
    void ReleaseDefinitions(const CArray<uint32_t>& definitions, const CArray<uint32_t>& uses, bool isExtra, int32_t position);
    /// The assigned, unpinned, unbound value of the file whose interval is longest (the highest value on a tie), or none.
    bool PickEvictionVictim(bool isRegular, uint32_t& victim) const;
    [[nodiscard]] ErrorCode EvictForRange(uint32_t value, bool isExtra, SRegisterChoice& choice, bool& hasVictim);

    SBlockWalkSettings m_settings;
    CIntervalRangeTable& m_table;
    CRegisterFileState& m_file;
    CBitVector& m_spilled;
    const CBitVector& m_pinned;
    uint32_t m_rotation = 0;
};

} // namespace TARN
