// The register allocator that serves every program: value numbers coloured on an interference graph of the whole call
// graph, with copy coalescing in the first round and spill code in the rounds after a colouring that did not fit.
//
//     CRefPtr<CGeneralRegisterAllocator> allocator;
//     TARN_TRY(CGeneralRegisterAllocator::Create(nullptr, false, platform, program, map, shader, allocator));
//     TARN_TRY(allocator->Allocate(request, chains, outcome));
//
// On success every operand names physical registers: main-class operands within the budget, flag operands within the
// second limit, payload registers (those below the register map's base) in their own places. A copy whose two sides got
// one register is removed. When the program does not fit and another compile may follow, the outcome says so and the
// operands are left as value numbers, for the stage driver to compile again from the start; unless all that did not fit
// holds constants, which one round may compute again in front of their readers instead. In the last attempt the first
// colouring that does not fit may give payload and scratch destinations that are read new numbers before anything spills.
#pragma once

#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/allocation_program.h"
#include "regalloc/allocation_request.h"
#include "regalloc/copy_coalescer.h"
#include "regalloc/register_map.h"
#include "regalloc/value_numbering.h"
#include "support/containers/bit_vector.h"

#include <tarn/platform.h>

namespace TARN
{

class CShader;
class CRangeInterferenceTable;
class CInterferenceBuilder;
class CRematerializationAnalysis;

/// What one allocation did, for tests and measurements.
struct SGeneralAllocationStatistics
{
    uint32_t rounds = 0;
    uint32_t spilledRanges = 0;
    uint32_t fills = 0;
    uint32_t stores = 0;
    /// Copies of spilled flags into general registers and back.
    uint32_t flagCopies = 0;
    /// Fills that became copies from a register that still held the slots.
    uint32_t reusedFills = 0;
    uint32_t coalescedCopies = 0;
    uint32_t removedCopies = 0;
    /// Spilled ranges that are computed again where they are read, the copies of their loads made for that, and the
    /// definitions that then went.
    uint32_t rematerializedRanges = 0;
    uint32_t recomputations = 0;
    uint32_t removedDefinitions = 0;
    /// Rounds that gave split definitions registers of their own, and the instructions whose destinations they renamed.
    uint32_t splitRounds = 0;
    uint32_t splitDefinitions = 0;
    /// Writes regardless of the lane mask that were given a value of their own apart from the phi that merges them.
    uint32_t separatedMergeWrites = 0;
    /// Messages' responses given a value of their own apart from a value that lanes waiting elsewhere hold.
    uint32_t separatedHeldWrites = 0;
};

class CGeneralRegisterAllocator : public CRefCounted
{
public:
    /// `allocationParameters` is the stage driver's budget record, whose second word is the base budget (none: the budget
    /// of each request). `hasSubroutines`: the program has routines that every function shares.
    [[nodiscard]] static ErrorCode Create(const uint32_t* allocationParameters, bool hasSubroutines, const PLATFORM_STR& platform,
                                          CAnalysisProgram& program, CRegisterMap& map, CShader* shader,
                                          CRefPtr<CGeneralRegisterAllocator>& allocator);

    [[nodiscard]] ErrorCode Allocate(const SAllocationRequest& request, CDefUseChains& chains, SAllocationOutcome& outcome);

    const SGeneralAllocationStatistics& Statistics() const { return m_statistics; }
    /// Switches copy coalescing on or off for a program without a shader object, whose options would say.
    void SetCoalescing(bool isOn) { m_coalesces = isOn; }
    /// Which instructions coalescing takes, for a program without a shader object.
    void SetCoalescingSwitches(const SCoalescingSwitches& switches) { m_coalescingSwitches = switches; }
    /// The same for rematerialisation, and for the last attempt's renaming of split definitions before it spills.
    void SetRematerialization(bool isOn) { m_rematerializes = isOn; }
    void SetSplitting(bool isOn) { m_splits = isOn; }

    /// Use Create.
    CGeneralRegisterAllocator(const PLATFORM_STR& platform, CAnalysisProgram& program, CRegisterMap& map, CShader* shader,
                              uint32_t baseBudget, bool hasSubroutines);

private:
    /// Rounds, besides one for each range that the first round may spill, after which a program that still does not fit
    /// is given up.
    static constexpr uint32_t MAX_ROUNDS = 24;

    /// One round: ranges, liveness, graph, costs and a colouring. `isDone` when the assignment was written back or the
    /// program did not fit.
    [[nodiscard]] ErrorCode RunRound(const SAllocationRequest& request, uint32_t round, SAllocationOutcome& outcome,
                                     bool& isDone);
    struct SRoundState;
    /// The round's ranges, liveness and interference graph, its copies coalesced in the first round.
    [[nodiscard]] ErrorCode BuildRoundGraph(const SAllocationRequest& request, uint32_t round, SRoundState& state);
    /// What each value is worth in registers: the values that can be computed again, the split candidates and the costs.
    [[nodiscard]] ErrorCode WeighRoundValues(uint32_t round, SAllocationOutcome& outcome, SRoundState& state);
    /// The colouring, tried again without banks and with what must stay spillable where the first one asks for it.
    [[nodiscard]] ErrorCode ColourRound(const SAllocationRequest& request, SAllocationOutcome& outcome, SRoundState& state);
    [[nodiscard]] ErrorCode ColourOnce(SRoundState& state);
    /// Whether the colouring spilled a value that must stay in registers whatever it costs.
    static bool SpillsWhatMustStay(const SRoundState& state);
    /// What the colouring leads to: split definitions renamed, the assignment written back, the attempt given up, or spill
    /// code for the next round.
    [[nodiscard]] ErrorCode FinishRound(const SAllocationRequest& request, SAllocationOutcome& outcome, SRoundState& state,
                                        bool& isDone);
    /// Which values are flags, and which may not be spilled: the bound registers below the base and the temporaries of
    /// spill code.
    [[nodiscard]] ErrorCode ClassifyValues(CRangeInterferenceTable& table, CBitVector& isFlagValue,
                                           CBitVector& unspillable) const;
    /// The ranges of the table that may be spilled, each of which may take a round of its own.
    static uint32_t CountSpillableRanges(CRangeInterferenceTable& table, const CBitVector& unspillable);
    /// Spill code for the ranges whose values the colouring spilled, counted in the statistics.
    [[nodiscard]] ErrorCode SpillRanges(CRangeInterferenceTable& table, const CBitVector& spilled,
                                        const CRematerializationAnalysis* rematerialization);
    /// The ranges' banks, from the pairs that the round's walk gathered.
    [[nodiscard]] ErrorCode AssignBanks(CRangeInterferenceTable& table, uint32_t registerScale, const SRoundState& state);
    /// Every operand gets the register of its value; copies onto themselves go.
    void WriteBackAssignment(std::span<const uint32_t> assignment);
    /// One walk of the program once the copies are joined: every operand takes the number of its value's root, the held
    /// sources are marked in the round's `unspillable`, the round's split candidates are found (none outside split
    /// mode), the search for values to compute again takes its first round where the round makes one, where the
    /// colouring prefers banks, the pairs that want different banks are gathered, and the round's spill costs are taken.
    [[nodiscard]] ErrorCode MarkRoundOperands(CRangeInterferenceTable& table, SRoundState& state) const;
    /// Notes the registers that the instruction reads in `isRead`, and in `splitCandidates` those of its payload and scratch
    /// destinations: of these, the ones that are read are the values whose definitions may take new numbers.
    void NoteSplitCandidates(const CIRInstruction& instruction, CBitVector& isRead, CBitVector& splitCandidates) const;
    /// Whether the instruction is a call, a return or a keep-alive, whose sources stay in the registers where it finds them.
    static bool HoldsSourcesInPlace(const CIRInstruction& instruction);
    /// Marks in `unspillable` every register that the instruction reads if it is a call, a return or a keep-alive: the
    /// return addresses and the call stack must stay where the calls and returns find them. So does the source that an
    /// instruction appends after its others.
    void MarkHeldSources(const CIRInstruction& instruction, CBitVector& unspillable) const;
    /// Gives every write regardless of the lane mask in a block that may run for some lanes only, of a value that a phi
    /// merges, a value of its own and a masked copy into the merged one after it. A phi's values share one register, so the
    /// write would otherwise land on what the lanes that skip the block hold of the same merge. Flags that a merge of flags
    /// takes are kept so too, with the pixel mask's whole word among such writes. The walk that finds the merged values
    /// measures the named runs for numbering too, and `runs` holds them for the program as it leaves. That walk also takes
    /// the instructions marked removed out of the lists, and leaves `chains` released.
    [[nodiscard]] ErrorCode SeparateOtherLaneWritesOfMerges(CDefUseChains& chains, uint32_t firstFreeName,
                                                            CValueNumbering::SNamedRuns& runs);
    /// After such a copy in `block` the readers of the merged registers read the write's own value instead, up to the next
    /// write of them, in that block and in the blocks that it dominates up to the merge: the copy hands on only the lanes
    /// that run, and a reader of one element for every lane, as a scalar operand is, found there what a left-out lane
    /// held, and so did a broadcast of one lane's data. Past the exit of a loop around the write only such readers do,
    /// and past a call: the call may come back into the write, whose new response every lane then holds and whose new
    /// copy only the lanes that ran it. A merge, a return or a call that reads the merged registers stops it, and so does
    /// a reader of them that keeps its destination's value. The copy after a held message's response hands it on the
    /// same way.
    [[nodiscard]] ErrorCode ReadWrittenValueAfterCopy(uint32_t block, CIRPosition copy, uint32_t merged,
                                                      const SIROperand& written);
    /// Which readers of the merged registers a walk lets read the written ones; each takes in those before it.
    enum class WRITTEN_VALUE_READERS : uint32_t
    {
        NONE,
        ONE_LANE, ///< the readers of one lane's data for every lane: a scalar operand, a broadcast
        ALL,
    };
    /// How a walk of `PassWrittenValueOn` ends.
    enum class WRITTEN_VALUE_WALK : uint32_t
    {
        STOPPED,     ///< something writes the merged registers or stops the renaming
        PASSED,      ///< it reached the end
        PASSED_CALL, ///< it reached the end past a call
    };
    /// Walks from `from` to `end` and lets `readers` read the written registers in place of the merged ones, past a call
    /// no more than the readers of one lane's data.
    static WRITTEN_VALUE_WALK PassWrittenValueOn(CIRPosition from, CIRPosition end, uint32_t merged, const SIROperand& written,
                                                 WRITTEN_VALUE_READERS readers);
    /// Gives every message under the lane mask in a block that may run for some lanes only, whose response comes back in
    /// whole registers, a value of its own and a masked copy after it, where the value that it writes is one that the
    /// lanes left out may hold: lanes that left a loop keep their last iteration's value, lanes that skipped a branch one
    /// that an earlier definition gave them, in the same register. Needs the value numbers; does nothing where
    /// `hasWholeRegisterWrite`, found as they were given, says that no instruction has such a response.
    [[nodiscard]] ErrorCode SeparateOtherLaneWritesOfHeldValues(bool hasWholeRegisterWrite);
    /// Whether destination `index` of the instruction is a response of a message under the lane mask that fills its whole
    /// registers, which `SeparateOtherLaneWritesOfHeldValues` looks at.
    bool WritesWholeRegisters(const CIRInstruction& instruction, uint32_t index) const;
    /// Finds, as the values are numbered, whether any instruction of the program has such a destination.
    class CWholeRegisterWriteFinder;
    /// Gives destination `index` of the instruction at `position` in `block` a value of its own and a masked copy into the
    /// held value after it.
    [[nodiscard]] ErrorCode SeparateHeldWrite(uint32_t block, CIRPosition position, uint32_t index);
    /// Fills m_entryQuarters from the payload declarations that bind the pinned values.
    [[nodiscard]] ErrorCode FindEntryQuarters(std::span<const SPinnedValue> pinned);
    /// Gives each instruction that writes a split candidate through a payload or scratch destination new numbers for all
    /// such destinations, and its readers with them. `liveness` says what each block leaves live.
    [[nodiscard]] ErrorCode RenameSplitDefinitions(const CBitVector& splitCandidates, const CInterferenceBuilder& liveness);

    PLATFORM_STR m_platform;
    CAnalysisProgram& m_program;
    CRegisterMap& m_map;
    CShader* m_shader;
    uint32_t m_baseBudget;
    bool m_hasSubroutines;
    bool m_coalesces = true;
    SCoalescingSwitches m_coalescingSwitches;
    bool m_rotates = false;
    bool m_preassignsBanks = false;
    bool m_rematerializes = false;
    bool m_splits = false;
    /// Cleared for good once the last attempt has renamed split definitions or spilled.
    bool m_isSplitMode = false;
    /// An attempt that another compile may follow has already been given values to compute again instead of failing.
    bool m_rematerializedOnce = false;
    /// The rounds that this allocation may take: see MAX_ROUNDS.
    uint32_t m_roundLimit = MAX_ROUNDS;

    CAllocationProgram m_blocks;
    uint32_t m_valueCount = 0;
    /// The values that spill code made; they are never spilled again.
    CBitVector m_temporaries;
    /// For each register below the base, the eight lanes that the payload value bound there holds (see
    /// CInterferenceBuilder::SetEntryQuarters).
    CWordArray m_entryQuarters;
    SGeneralAllocationStatistics m_statistics;
};

class CGeneralRegisterAllocator::CWholeRegisterWriteFinder final : public CValueNumbering::CNumberedInstructionVisitor
{
public:
    explicit CWholeRegisterWriteFinder(const CGeneralRegisterAllocator& allocator) : m_allocator(allocator) {}
    void Visit(const CIRInstruction& instruction) override;
    bool IsFound() const { return m_isFound; }

private:
    const CGeneralRegisterAllocator& m_allocator;
    bool m_isFound = false;
};

} // namespace TARN
