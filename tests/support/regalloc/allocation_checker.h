// An allocation checker that shares nothing with the allocators. It takes a program as it was before allocation (values
// in blocks, with their row counts, files and placement rules) and the program after it (the same instructions with a
// physical register for every operand, and the moves, spills and reloads put in between), and follows the contents of
// every register and spill slot along all paths: a location holds a value from the write that put it there until
// something else is written there, and where paths join it holds only what it holds on all of them. Every read then has
// to find the value it reads where it reads it. So two values live at once never share a register, rows of a pair or of
// a vector included; a reload brings back only what was stored to its slot and not overwritten since; a copy may
// vanish only where source and destination share the register. A register into which allocation loads a constant holds
// every value whose every definition loads that constant (or copies a value that does). Each operand also has to lie within the
// budget of its file, start at its alignment, and sit in its fixed register if it has one (a payload item's is its bound
// register). The values that the program finds in registers when it starts, its payload, are there and nowhere else; those
// that it must leave in registers are there at each of its ends.
// Slots are followed by halves, so that a store of half a slot leaves the other half as it was.
//
// Lanes part ways in branches and loops: a block that not every lane runs leaves the others waiting at the start of a
// later block, with their own values in the registers. A write there that reaches lanes outside the mask must not land
// on a register where those waiting lanes hold a value that they still read; nor may a write of the mask's lanes whose
// lanes lie in the register otherwise than the held value's (packed words, 64-bit halves; a flag spread into main
// registers holds a dword of each lane that the spread moves, from the first of them on, eight lanes a register), which puts a
// lane's data where the value has another lane's. A copy of the mask's lanes there hands a value written in every lane on in
// those lanes alone, so a reader of other lanes than its own (one element for every lane) does not find it in the copy's
// register. The blocks that every lane runs together (outside loops, on every way to the end) bound where they can wait: after
// the last such block before the write, up to the start of the next. A routine runs while the lanes that wait at its calls wait,
// so its writes that reach lanes outside the mask must spare what those lanes hold. A call through an interface table takes all
// of its lanes to one body, so no lane waits at the start of another body while one runs.
//
//     SCheckedProgram program = {.blocks = {{.instructions = {Def(1), Def(2), Use({1, 2})}}}, .budget = {4, 2}};
//     EXPECT_EQ(CheckAllocation(program, PlaceEverywhere(program, {{1, 0}, {2, 0}})), Errors({"..."}));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TARN::Test
{

enum class CHECKED_FILE : uint32_t
{
    MAIN = 0, ///< counts against the register budget
    FLAG = 1, ///< the second file, of the extra operands
};

struct SCheckedOperand
{
    static constexpr uint32_t NO_FIXED_REGISTER = UINT32_MAX;

    uint32_t value = 0;
    uint32_t rows = 1;
    CHECKED_FILE file = CHECKED_FILE::MAIN;
    /// The first register is a multiple of `alignment` plus `alignmentOffset`.
    uint32_t alignment = 1;
    uint32_t alignmentOffset = 0;
    uint32_t fixedRegister = NO_FIXED_REGISTER;
    /// A destination written in lanes that the instruction's mask leaves out too, such as a write regardless of the mask.
    bool reachesOtherLanes = false;
    /// A source read in lanes that need not be the reader's own, such as one element repeated over every lane.
    bool readsOtherLanes = false;
    /// Where each row puts its lanes, one entry a row (none: every row one lane a dword). Two writes of one arrangement put
    /// every lane in the same place.
    std::vector<uint32_t> arrangements = {};
    static constexpr uint32_t LANE_A_DWORD = 0;
    /// A row written by what names no lanes, such as the marker of an undefined value: it moves no lane's data and takes
    /// the arrangement of the value's other definitions.
    static constexpr uint32_t ANY_ARRANGEMENT = UINT32_MAX;
    /// A flag operand: the thread's lanes whose bits each row writes or reads, a bit a lane, one entry a row (none: every
    /// lane that the value holds). The lanes of a value are those of all its definitions.
    std::vector<uint32_t> flagLanes = {};
};

/// A row of a destination that takes the bits of a row of a source, as the parts of a split, the rows of a combine and the
/// payload rows that a message gathers do: the two may share a register.
struct SRowCopy
{
    uint32_t destination = 0;
    uint32_t row = 0;
    uint32_t source = 0;
    uint32_t sourceRow = 0;
};

struct SCheckedInstruction
{
    std::vector<SCheckedOperand> destinations = {};
    std::vector<SCheckedOperand> sources = {};
    /// Destination 0 takes the bits of source 0, so that the two may share registers and the copy may go.
    bool isCopy = false;
    /// Rows that take the bits of a source row; the instruction stays.
    std::vector<SRowCopy> rowCopies = {};
    /// Loads the constant of this key into every row of destination 0 and writes nothing else: where every definition of
    /// a value (or of the value that it copies) loads one constant, the load may go and be made again in front of readers.
    uint64_t constant = NO_CONSTANT;
    static constexpr uint64_t NO_CONSTANT = UINT64_MAX;
};

struct SCheckedBlock
{
    static constexpr uint32_t NO_RETURN = UINT32_MAX;

    std::vector<SCheckedInstruction> instructions = {};
    std::vector<uint32_t> successors = {};
    /// A block that ends in a call: where the call comes back. The lanes that make the call run the routine and come back
    /// here together, so for where lanes wait, the call leads there and the routine's blocks are left out.
    uint32_t returnsTo = NO_RETURN;
    /// The last block of a routine, from which calls come back.
    bool endsRoutine = false;
    /// Every lane that runs the block leaves it for the same successor, as a call through an interface table jumps by one
    /// distance for all of them: no lane waits at a block that only such blocks lead to.
    bool leavesTogether = false;
};

/// Registers of each file; an operand must end within them.
struct SCheckedBudget
{
    uint32_t mainRegisters = 0;
    uint32_t flagRegisters = 0;
};

/// The program before allocation. Block 0 is the entry.
struct SCheckedProgram
{
    std::vector<SCheckedBlock> blocks = {};
    SCheckedBudget budget = {};
    /// Whether writes that reach lanes outside the mask are checked against what the waiting lanes hold.
    bool checksOtherLanes = true;
    /// The program runs in one lane, whatever its branches and loops, as a hull thread's patch section does in lane 0: no
    /// lane waits anywhere while another runs, so a copy under the mask hands on all that a reader of that lane finds.
    bool runsInOneLane = false;
    /// The thread can start with some lanes off and lanes of the other eight on, as a 16-lane pixel thread whose last quads
    /// cover no pixel does: a copy under the mask must then move each row in the lanes whose data it holds.
    bool startsWithLanesOff = false;
    /// Values that the program finds in main registers when it starts, as a thread finds its payload: each value's first
    /// register. Any other value that some path reads before writing it may be anywhere.
    std::map<uint32_t, uint32_t> entryRegisters = {};
    /// Where the rows of such a value put their lanes, as SCheckedOperand::arrangements has it, for a value whose rows do
    /// not all hold the first eight lanes one a dword (such as coordinates that lie in a pair for each half of 16 lanes).
    std::map<uint32_t, std::vector<uint32_t>> entryArrangements = {};
    /// Values that the program must leave in main registers where it ends, for code after it that reads them there, as a
    /// payload register given its value back: each value's first register.
    std::map<uint32_t, uint32_t> exitRegisters = {};
    /// The value that every spill and reload reads as its message's header, as the thread header of the payload; none:
    /// their headers are not checked.
    std::optional<uint32_t> messageHeader = {};
};

enum class PLACED_STEP : uint32_t
{
    INSTRUCTION, ///< an instruction of the program, `instruction` its index in the block
    REMOVED,     ///< an instruction of the program that allocation dropped
    MOVE,        ///< `rows` registers from `from` to `to`
    SPILL,       ///< `rows` registers from `from` to the slots from `slot`
    RELOAD,      ///< `rows` slots from `slot` to the registers from `to`
    FLAG_SPREAD, ///< `rows` flags from `from` into runs of `stride` main registers, the first of each holding its row
    FLAG_GATHER, ///< `rows` flags into `to` from the first of each run of `stride` main registers
    LOAD,        ///< a load of `constant` into `rows` main registers from `to`, which allocation put in
    CLOBBER,     ///< `rows` main registers from `to` that spill code writes with what no value holds, as a message's header
};

/// What one register gives a scratch message or takes from it, in halves of slots: half 2s + h is half h of slot s, which
/// holds one register's 32 bytes. A store writes each half of `halves` with what the register holds (NO_REGISTER: with what
/// no value holds); a reload writes the register with what all of them hold, and with `keepsRegister` only what the register
/// held as well, since part of it stays as it was.
struct SScratchShare
{
    static constexpr uint32_t NO_REGISTER = UINT32_MAX;

    uint32_t reg = NO_REGISTER;
    std::vector<uint32_t> halves = {};
    bool keepsRegister = false;
};

struct SPlacedStep
{
    PLACED_STEP kind = PLACED_STEP::INSTRUCTION;
    uint32_t instruction = 0;
    /// The first physical register of each operand of the instruction.
    std::vector<uint32_t> destinations = {};
    std::vector<uint32_t> sources = {};
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t rows = 1;
    CHECKED_FILE file = CHECKED_FILE::MAIN;
    uint32_t slot = 0;
    /// A flag's transfer: the main registers of each row's run, which lie apart (none given: the runs follow one
    /// another from `to` or `from`).
    uint32_t stride = 1;
    std::vector<uint32_t> runs = {};
    /// A flag's transfer: the thread's lanes that each row moves, as SCheckedOperand::flagLanes has them (none: every
    /// lane). Where a row moves only some lanes of a value, the other lanes of the value are not where the transfer puts
    /// it, unless they were there already.
    std::vector<uint32_t> flagLanes = {};
    /// A load's key, as the program's instructions give it.
    uint64_t constant = SCheckedInstruction::NO_CONSTANT;
    /// A move, reload or load that allocation put in writes its registers in every lane, whatever the lane mask.
    bool reachesOtherLanes = false;
    /// Where a move's or a load's rows put their lanes, as SCheckedOperand::arrangements has it. A spill under the mask: the
    /// lanes by whose run each register's dwords reach the slot, arranged so. Where the thread can start with lanes off, a
    /// spill of a row whose data lie in lanes that may run while those lanes are off loses them (a quad of lanes runs only
    /// where the quads before it run).
    std::vector<uint32_t> arrangements = {};
    /// A spill or reload that moves other than whole slots, one a row: what each register gives or takes (none given: row
    /// k goes to or comes from slot `slot` + k whole).
    std::vector<SScratchShare> shares = {};
    /// A spill or reload: the main register that the message reads as its header (none: it reads no header).
    uint32_t header = NO_HEADER;
    static constexpr uint32_t NO_HEADER = UINT32_MAX;
};

/// The program after allocation: for each block, its steps in order.
struct SAllocation
{
    std::vector<std::vector<SPlacedStep>> blocks;
};

/// An assignment that keeps every value in one register for the whole program, without spill code: the register of each
/// value, which every operand of it takes (a value without an entry keeps its own number).
SAllocation PlaceEverywhere(const SCheckedProgram& program, const std::map<uint32_t, uint32_t>& registers);

/// Every fault found, each as one line that names the block, the step and the register; empty when the allocation is
/// right.
std::vector<std::string> CheckAllocation(const SCheckedProgram& program, const SAllocation& allocation);

} // namespace TARN::Test
