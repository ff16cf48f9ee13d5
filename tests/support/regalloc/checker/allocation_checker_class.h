// The allocation checker itself: one class, whose parts lie in allocation_checker.cpp and in the sources of this folder
// (the walk of each block that follows what every location holds, the lanes that wait elsewhere, spill code and the
// program's instructions).
#pragma once

#include "tests/support/regalloc/allocation_checker.h"
#include "tests/support/regalloc/checker/allocation_checker_flow_graph.h"
#include "tests/support/regalloc/checker/allocation_checker_state.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace TARN::Test::Checking
{

class CChecker
{
public:
    CChecker(const SCheckedProgram& program, const SAllocation& allocation) : m_program(program), m_allocation(allocation) {}

    std::vector<std::string> Run();

private:
    /// Each instruction of the program appears once, in order, with an operand for each of its operands.
    bool CheckShape();

    bool Fail(uint32_t block, uint32_t step, const std::string& message);

    void Report(const std::string& message);

    /// Numbers every value row of the program in order: a value's rows, from row 0 to the most that an operand of it has,
    /// follow one another.
    void NumberRows();

    /// The number of a value row, if the program has it.
    std::optional<uint32_t> NumberOf(SValueRow row) const;

    /// The number of a row of an operand of the program.
    uint32_t RowNumber(uint32_t value, uint32_t row) const { return m_firstRowOf.at(value) + row; }

    /// Every value row is undefined where the program starts, but those that its entry registers hold.
    SState EntryState() const;

    /// The blocks in reverse postorder from the entry, those that it does not reach after them.
    std::vector<uint32_t> ReversePostorder() const;

    /// Runs the blocks until what each holds at its entry no longer changes. The states only shrink, so the blocks waiting
    /// to run are taken earliest in reverse postorder first, each once however many of its predecessors changed: a loop's
    /// blocks run again only once its back edges have changed its start.
    void FindEntryStates();

    /// The blocks that the lanes leaving a block go to next: a call's own return, not the routine.
    std::vector<uint32_t> LaneSuccessors(uint32_t block) const;

    /// The value rows that each block's start holds for later reads, before allocation.
    void FindLiveValues();

    /// For each block that not every lane runs, the blocks at whose start the lanes that it leaves out may wait.
    void FindWaitingPlaces();

    /// The blocks of the routine that a calling block enters, its calls' routines left out.
    std::vector<uint32_t> RoutineBlocks(uint32_t call) const;

    /// The lanes that wait while a call runs wait while every block of its routine runs, and so on into the routine's calls.
    void AddWaitingDuringRoutines();

    /// For each block, the spans of blocks that may run while lanes wait at its start, in order and apart. The lanes that a
    /// branch leaves out wait at its target, which lies further on (an IF's at its ELSE or end, an ELSE's at the end, a break's
    /// or continue's at the loop's end), and the others run on in the order of the blocks until they reach it; a loop goes back
    /// only with the lanes that are still in it. So lanes that left a block for a later one wait there while the blocks between
    /// the two run, and, where a loop goes back from among those to before them, the whole loop from its start. No lane waits at
    /// the start of a block laid out before the one that runs, such as the first arm of a conditional while the second
    /// runs, nor at a block that no branch reaches over the one that runs, such as a loop's start in a conditional's second
    /// arm while the first runs.
    static std::vector<std::vector<SBlockSpan>> FindBlocksRunWhileLanesWait(const SuccessorLists& successors);

    /// Where each value row puts its lanes: the arrangements of its definitions, a copy's those of what it copies.
    void FindArrangements();

    /// The lanes of each flag row whose every definition names its lanes: all that they write, a copy's those of what it
    /// copies.
    void FindFlagLanes();

    /// The lanes of a row that the operand gives, if it gives them.
    static std::optional<uint32_t> FlagLanesOf(const SCheckedOperand& operand, uint32_t row);

    /// The values that every definition writes in every lane, whatever the mask, and that some reader reads in lanes other
    /// than its own: the data of lanes outside a mask matter to the lanes inside it. One that some definition writes with
    /// the mask holds in the lanes outside it what they had, which a store of the mask's lanes leaves in the slots too.
    void FindValuesWrittenInEveryLane();

    /// A store of the mask's lanes, where lanes outside the mask may wait, leaves in its slots the data of those lanes that
    /// were there before. A value written in every lane has data there that such a store does not take along, such as the
    /// elements of a uniform load that every lane reads: the slots hold it only where they held it before.
    void KeepOtherLanes(const std::vector<CRowSet>& before, SState& state, const std::vector<SLocation>& halves);

    /// Whether some write gives the row lanes' data: none where only markers of undefined values define it.
    bool HasData(SValueRow row) const;
    /// A value row that nothing defines holds its lanes one a dword.
    std::set<uint32_t> ArrangementsOf(SValueRow row) const;
    /// Where the row numbered `number` puts its lanes in `location`: a flag row that spreads put in a main register holds a
    /// dword of each lane that they moved there, from the first of them on; any other row as ArrangementsOf has it.
    std::set<uint32_t> ArrangementsAt(SLocation location, uint32_t number) const;

    static uint32_t ArrangementOf(const SCheckedOperand& operand, uint32_t row);

    /// A write of `written` into `location` in the current block, in every lane or in the mask's lanes arranged as
    /// `arrangement` says: the lanes waiting elsewhere must hold nothing there that they read later and that such a write
    /// reaches. A write of the mask's lanes reaches no value whose lanes lie as its own do.
    void CheckOtherLanes(SLocation location, const std::set<uint32_t>& written, bool isEveryLane = true,
                         uint32_t arrangement = SCheckedOperand::LANE_A_DWORD);

    /// A copy under the mask moves each row in the lanes that its own arrangement gives. Where the thread can start with
    /// lane 8 + k off while lane k runs, a row whose data lie otherwise loses the data of lanes that run: a 16-lane copy of
    /// coordinates that lie half by half moves lane k's second coordinate only where lane 8 + k runs.
    void CheckCopiedLanes(const SCheckedOperand& destination, const SCheckedOperand& source);

    /// A spill under the mask stores each register's dwords in the lanes that its arrangement gives: where the thread can
    /// start with lanes off, every row held there must keep the data of the lanes that may run.
    void CheckStoredLanes(const SPlacedStep& step, const SState& state);

    /// The values that a location holds, for a write of every lane from it.
    std::set<uint32_t> ValuesOf(const CRowSet& rows) const;

    /// A step that allocation put in, writing the registers from `to` with what lies from `from` (a load: its constant).
    void CheckInsertedWrite(const SPlacedStep& step, const SState& state, std::optional<SLocation> from, SLocation to);

    void RunBlock(uint32_t block, SState& state);

    void RunStep(const SCheckedBlock& block, const SPlacedStep& step, SState& state);

    /// A scratch message reads its header before it moves anything: the register must hold the header's value then.
    void CheckMessageHeader(const SPlacedStep& step, const SState& state);

    /// What each register of a spill or reload gives or takes: the step's own shares, or its rows to or from whole slots.
    static std::vector<SScratchShare> SharesOf(const SPlacedStep& step);

    static SLocation HalfSlot(uint32_t half) { return {LOCATION_KIND::SLOT, half}; }

    /// The rows that `location` holds only in the lanes of a masked copy.
    static CRowSet MaskLanesOnly(const SState& state, SLocation location);

    /// Of `partial`, what `location` still holds is held there only in the lanes of a masked copy.
    static void MarkMaskLanesOnly(SState& state, SLocation location, CRowSet partial);

    /// Every half that the store writes takes what its register held before the store, in the lanes where it held it.
    void RunSpill(const SPlacedStep& step, SState& state);

    /// A register that a reload writes holds what every half that it comes from holds: one half that holds something else
    /// leaves part of it wrong. What one of them holds only in the lanes of a masked copy, the register holds so too.
    void RunReload(const SPlacedStep& step, SState& state);

    /// The constant that every definition of each value loads, directly or through copies of whole values; values that
    /// some definition gives anything else have none.
    void FindConstantValues();

    /// A flag's lanes travel through main registers: its row k goes to (or comes from) the first of the k-th run of
    /// `stride` registers, and a spread overwrites the rest of the run. A row that moves only some lanes of a value puts the
    /// value there without the others, unless the destination held them already.
    void RunFlagTransfer(const SPlacedStep& step, SState& state);

    static void Transfer(SState& state, SLocation from, SLocation to, uint32_t rows);

    /// A copy of the mask's lanes, where lanes outside the mask may wait, hands a value written in every lane on in those
    /// lanes alone: a reader of other lanes than its own does not find it there.
    void KeepOtherLanesOfCopy(SState& state, SLocation to, uint32_t rows);

    bool CheckRange(CHECKED_FILE file, uint32_t first, uint32_t rows);

    bool CheckOperand(const SCheckedOperand& operand, uint32_t placed);

    void RunInstruction(const SCheckedInstruction& instruction, const SPlacedStep& step, SState& state);

    /// Each source of an instruction is read where it is placed.
    void CheckSources(const SCheckedInstruction& instruction, const SPlacedStep& step, const SState& state);

    /// What the registers of a copy's source hold, row by row.
    std::vector<CRowSet> CopiedRows(const SCheckedInstruction& instruction, const SPlacedStep& step, const SState& state) const;

    /// For each destination and row that takes the bits of a source row, what that row's register holds.
    using RowCopySources = std::map<std::pair<uint32_t, uint32_t>, CRowSet>;
    RowCopySources RowCopySourcesOf(const SCheckedInstruction& instruction, const SPlacedStep& step, const SState& state) const;

    /// The placed destinations take their rows, and with them the bits that they take from the sources.
    void WriteDestinations(const SCheckedInstruction& instruction, const SPlacedStep& step, const std::vector<bool>& isPlaced,
                           const std::vector<CRowSet>& copied, const RowCopySources& rowSources, SState& state);

    void RunRemovedCopy(const SCheckedInstruction& instruction, SState& state);

    /// Where the program ends, each value that it must leave in registers is there, every row.
    void CheckExitRegisters(const SState& state);

    /// A read of the row in `lanes` (none: in every lane that the row has).
    void CheckRead(const SState& state, SValueRow read, SLocation location, bool readsOtherLanes,
                   std::optional<uint32_t> lanes = std::nullopt);

    const SCheckedProgram& m_program;
    const SAllocation& m_allocation;
    std::vector<std::optional<SState>> m_entries;
    /// Every value row of the program, by its number.
    std::vector<SValueRow> m_rows;
    std::unordered_map<uint32_t, uint32_t> m_firstRowOf;
    std::vector<CRowSet> m_liveIn;
    std::vector<std::vector<uint32_t>> m_waitingPlaces;
    /// For each value whose definitions all load one constant, its key (none while unknown).
    std::map<uint32_t, uint64_t> m_constantOf;
    std::map<uint32_t, uint32_t> m_rowsOfValue;
    /// For each constant, the rows of the values that always hold it.
    std::map<uint64_t, CRowSet> m_rowsOfConstant;
    std::map<SValueRow, std::set<uint32_t>> m_arrangementsOf;
    /// By row number, the lanes of each flag row whose lanes are known.
    std::map<uint32_t, uint32_t> m_flagLanesOf;
    /// By main register and flag row, how the spreads that put the row there arranged its lanes.
    std::map<std::pair<SLocation, uint32_t>, std::set<uint32_t>> m_spreadArrangements;
    /// The value rows that some write gives lanes' data, itself or through copies; the others only markers of undefined
    /// values define. The entry registers' values have data as well.
    std::set<SValueRow> m_rowsWithData;
    /// The values that every definition writes in every lane and some reader reads in other lanes than its own.
    std::set<uint32_t> m_writtenInEveryLane;
    CRowSet m_rowsWrittenInEveryLane;
    /// Whether some write puts its lanes otherwise than one a dword, so that writes of the mask's lanes are checked too.
    bool m_hasOtherArrangements = false;
    std::vector<std::string> m_errors;
    bool m_recording = false;
    uint32_t m_block = 0;
    uint32_t m_step = 0;
};

} // namespace TARN::Test::Checking
