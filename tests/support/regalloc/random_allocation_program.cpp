/*
 * Writes a random program as fixture text and, in `Build`, turns that text into sized IR. The
 * constructor does the random choosing: `Statements` recurses through branches and loops, while
 * `Statement` and `FlagStatement` write straight-line code and keep the lists of live values and
 * flags. Lists of sizes, 64-bit values and no-mask values carry what that text leaves out, and
 * `Shape` looks them up by register number. The static methods serve the check of an allocation:
 * `FindCalls` locates calls by block and position, and `JoinCalls` links the routine's blocks in
 * at those places.
 */
#include "tests/support/regalloc/random_allocation_program.h"

#include "ir/kinds/scratch/scratch_instruction.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/compile_allocation_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace TARN::Test
{

namespace
{

/// Registers between two values' first registers: room for the widest.
constexpr uint32_t g_cValueStride = 32;
// `NewValue` numbers values from here up, which keeps them apart from the payload registers below.
constexpr uint32_t g_cFirstValue = 32;

/// The number that an environment variable holds, if it is set.
std::optional<uint32_t> NumberFromEnvironment(const char* name)
{
    const char* text = std::getenv(name);
    if (!text)
        return std::nullopt;
    // Text that does not start with a number reads as 0, not as unset, so it replaces the default.
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

} // namespace

// A variable that is not set leaves the default of `first` or `count` in place, and leaves `width`
// empty.
SRandomAllocationRange SRandomAllocationRange::FromEnvironment()
{
    SRandomAllocationRange range;
    range.first = NumberFromEnvironment("TARN_RANDOM_ALLOCATION_FIRST").value_or(range.first);
    range.count = NumberFromEnvironment("TARN_RANDOM_ALLOCATIONS").value_or(range.count);
    range.width = NumberFromEnvironment("TARN_RANDOM_ALLOCATION_WIDTH");
    return range;
}

CRandomAllocationProgram::CRandomAllocationProgram(const SRandomProgramShape& shape) : m_shape(shape), m_random(shape.seed)
{
    std::vector<SValue> live;
    for (uint32_t payload = 0; payload < PAYLOAD_REGISTERS; ++payload)
        Line(m_main, "r" + std::to_string(payload) + " =");
    if (m_shape.hasCalls)
    {
        // Taken before any statement is written, because the main program's text names this
        // register after each call while the subroutine's text is what defines it.
        m_result = NewValue();
        Line(m_subroutine, "r" + std::to_string(NewValue().number) + " = r1 r2");
        Line(m_subroutine, Name(m_result) + " = r3 r1");
        Line(m_subroutine, "ret");
    }
    Statements(m_main, 0, m_shape.statements, live);
    // A fixed output (which would write a payload register again), and the payload read once more at the end.
    if (!live.empty() && !m_shape.isSingleAssignment)
        Line(m_main, "r3 = " + Name(live[Pick(static_cast<uint32_t>(live.size()))]));
    Line(m_main, "store r1 r2 r3");
    for (const SValue& value : live)
        Line(m_main, "store " + Name(value));
    // With an empty list to go back to, every flag still live gets a last read here.
    EndFlagsSince(m_main, {});
}

// Undoes the numbering of `NewValue`: r96 gives (96 - 32) / 32 = 2, the third entry of `m_rows`. A
// number inside a value's stride, such as r100, finds the same entry. Payload registers and
// numbers past the last value count as one register.
uint32_t CRandomAllocationProgram::RowsOf(uint32_t number) const
{
    if (number < g_cFirstValue)
        return 1;
    const uint32_t index = (number - g_cFirstValue) / g_cValueStride;
    return index < m_rows.size() ? m_rows[index] : 1;
}

// Numbers a value by its place in `m_rows`, so each call must add exactly one entry: with two
// values made, the next is 32 + 2 * 32 = r96. At width 16 an element takes two registers, so a
// value of three elements takes six.
CRandomAllocationProgram::SValue CRandomAllocationProgram::NewValue()
{
    // A vec4 register holds the four channels of a value.
    const uint32_t rowsPerElement = std::max(m_shape.width / 8, 1u);
    uint32_t elements = 1;
    if (m_shape.hasWideValues && m_shape.width != VEC4_WIDTH)
    {
        const uint32_t kind = Pick(8);
        // Of eight equally weighted picks, five give one element and one each gives two, three or
        // four.
        elements = kind < 5 ? 1 : kind == 5 ? 2 : kind == 6 ? 3 : 4;
    }
    const SValue value{g_cFirstValue + static_cast<uint32_t>(m_rows.size()) * g_cValueStride, elements * rowsPerElement};
    m_rows.push_back(value.rows);
    // Two elements of 32 bits hold one 64-bit value.
    if (m_shape.hasSixtyFourBitValues && elements % 2 == 0 && m_shape.width != VEC4_WIDTH && Pick(2) == 0)
        m_sixtyFourBitValues.push_back(value.number);
    return value;
}

// Picks among four kinds of statement. With nothing live the choice is 0, a new value, since the
// other kinds need a value to work on. Choices 0 and 1 make a new value however many are live; 2
// to 5 do so only below the `liveValues` limit and otherwise fall through to the copy, which keeps
// the number of live values from growing as fast.
void CRandomAllocationProgram::Statement(std::string& text, std::vector<SValue>& live)
{
    const auto any = [&] { return live[Pick(static_cast<uint32_t>(live.size()))]; };
    const uint32_t choice = live.empty() ? 0 : Pick(10);
    if (choice < 2 || (choice < 6 && live.size() < m_shape.liveValues))
    {
        // A new value, from nothing or from others.
        const SValue value = NewValue();
        std::string line = Name(value) + " =";
        const uint32_t sources = live.empty() ? 0 : Pick(3);
        // The sources are picked before the new value joins `live`, so it can't read itself.
        for (uint32_t source = sources; source > 0; --source)
            line += " " + Name(any());
        // A few constants, which several values may share.
        if (sources == 0 && m_shape.hasConstants)
            line += " #" + std::to_string(Pick(4));
        else if (m_shape.hasNoMaskWrites && (m_depth == 0 || !m_shape.keepsNoMaskWritesOutside) && Pick(4) == 0)
            m_noMaskValues.push_back(value.number);
        Line(text, line);
        live.push_back(value);
        return;
    }
    if (choice < 8)
    {
        // A copy into a new value of the same shape, which may take the source's place when that dies.
        const SValue source = any();
        SValue copy = NewValue();
        // `NewValue` has already drawn a size of its own, so both the recorded entry and the local
        // value take the source's size. If they differed, `Shape` would give the two sides
        // different register counts and the line would not become a copy.
        m_rows.back() = source.rows;
        copy.rows = source.rows;
        // The copy has the source's layout.
        std::erase(m_sixtyFourBitValues, copy.number);
        if (IsSixtyFourBit(source.number))
            m_sixtyFourBitValues.push_back(copy.number);
        Line(text, Name(copy) + " = " + Name(source));
        live.push_back(copy);
        if (Pick(2) == 0)
        {
            // The source leaves the list here and is stored after the copy, so both values are
            // live across that store.
            live.erase(std::find_if(live.begin(), live.end(), [&](const SValue& v) { return v.number == source.number; }));
            Line(text, "store " + Name(source));
        }
        return;
    }
    // A redefinition of a live value, or its last read.
    const uint32_t index = Pick(static_cast<uint32_t>(live.size()));
    if (choice == 8 && m_shape.isSingleAssignment)
    {
        // A new value of the same shape in its place, made from it; the value itself lives on.
        const SValue from = live[index];
        SValue made = NewValue();
        m_rows.back() = from.rows;
        made.rows = from.rows;
        std::erase(m_sixtyFourBitValues, made.number);
        if (IsSixtyFourBit(from.number))
            m_sixtyFourBitValues.push_back(made.number);
        Line(text, Name(made) + " = " + Name(from) + " " + Name(any()));
        live.push_back(made);
        return;
    }
    if (choice == 8)
    {
        // On the vec4 path, now and then into some channels only, which leaves the others as they were.
        std::string channels;
        if (m_shape.width == VEC4_WIDTH && Pick(2) == 0)
        {
            // Gives 1 to 14, so the mask is never empty and never all four channels. A mask of 5
            // has bits 0 and 2 set and becomes ".xz".
            const uint32_t mask = 1 + Pick(14);
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                if ((mask >> channel & 1) != 0)
                    channels += "xyzw"[channel];
            }
            channels = "." + channels;
        }
        // The value is among its own sources, so the old contents are read even when the write
        // covers all channels.
        Line(text, Name(live[index]) + channels + " = " + Name(live[index]) + " " + Name(any()));
        return;
    }
    Line(text, "store " + Name(live[index]));
    live.erase(live.begin() + index);
}

// Lists the names a new flag may take. At width 32 a flag spans two names, so the walk goes in
// steps of two and a name must have its second half below the end too. In single assignment the
// list shrinks with every flag written and may run out, which the callers must expect.
std::vector<uint32_t> CRandomAllocationProgram::FreeFlagNames() const
{
    const uint32_t stride = m_shape.width == 32 ? 2 : 1;
    std::vector<uint32_t> free;
    for (uint32_t name = FIRST_FLAG; name + stride <= FLAG_NAME_END; name += stride)
    {
        // In single assignment a flag's name is never written again.
        const std::vector<uint32_t>& taken = m_shape.isSingleAssignment ? m_writtenFlags : m_liveFlags;
        if (std::find(taken.begin(), taken.end(), name) == taken.end())
            free.push_back(name);
    }
    return free;
}

// Reuses a live flag when no name is free, and otherwise in one case of three if there is one;
// returns nothing when there is neither a live flag nor a free name. A new name is noted as
// written but not as live: the caller decides whether it outlives its branch.
std::optional<CRandomAllocationProgram::SCondition> CRandomAllocationProgram::PickCondition()
{
    const std::vector<uint32_t> free = FreeFlagNames();
    if (!m_liveFlags.empty() && (free.empty() || Pick(3) == 0))
        return SCondition{m_liveFlags[Pick(static_cast<uint32_t>(m_liveFlags.size()))], false};
    if (free.empty())
        return std::nullopt;
    const uint32_t name = free[Pick(static_cast<uint32_t>(free.size()))];
    m_writtenFlags.push_back(name);
    return SCondition{name, true};
}

// Writes the line that sets a new flag, so it has to run before the caller writes the branch that
// reads it. Without a condition it names the first live value as a placeholder operand, which
// `Shape` replaces with the common flag; `live` must therefore not be empty.
std::string CRandomAllocationProgram::ConditionOperand(std::string& text, const std::vector<SValue>& live,
                                                       const std::optional<SCondition>& condition)
{
    if (!condition)
        return Name(live[0]);
    const std::string flag = "f" + std::to_string(condition->name);
    if (condition->isNew)
        Line(text, flag + " = " + Name(live[Pick(static_cast<uint32_t>(live.size()))]));
    return flag;
}

// Either reads a live flag or sets a new one. It may write nothing at all, when no flag is live
// and there is no free name or no value to compare, so a block can end up with fewer lines than
// its statement count.
void CRandomAllocationProgram::FlagStatement(std::string& text, const std::vector<SValue>& live)
{
    const std::vector<uint32_t> free = FreeFlagNames();
    if (!m_liveFlags.empty() && (free.empty() || live.empty() || Pick(2) == 0))
    {
        const uint32_t index = Pick(static_cast<uint32_t>(m_liveFlags.size()));
        const std::string reader = live.empty() ? "r1" : Name(live[Pick(static_cast<uint32_t>(live.size()))]);
        Line(text, "store " + reader + " f" + std::to_string(m_liveFlags[index]));
        // Half of the reads leave the flag live, so that one flag can have several readers.
        if (Pick(2) == 0)
            m_liveFlags.erase(m_liveFlags.begin() + index);
        return;
    }
    if (free.empty() || live.empty())
        return;
    // A compare, now and then regardless of the lane mask, which sets every lane's bit.
    const uint32_t name = free[Pick(static_cast<uint32_t>(free.size()))];
    const bool isNoMask = m_shape.hasNoMaskWrites && (m_depth == 0 || !m_shape.keepsNoMaskWritesOutside) && Pick(3) == 0;
    Line(text, std::string(isNoMask ? "nomask " : "") + "f" + std::to_string(name) + " = " +
                   Name(live[Pick(static_cast<uint32_t>(live.size()))]));
    m_liveFlags.push_back(name);
    m_writtenFlags.push_back(name);
}

// Closes a branch arm or loop body for flags. Those that became live inside get a read there, and
// the list returns to `before`, which also brings back flags whose last read was picked inside:
// the code after the join may still read them.
void CRandomAllocationProgram::EndFlagsSince(std::string& text, const std::vector<uint32_t>& before)
{
    for (const uint32_t flag : m_liveFlags)
    {
        if (std::find(before.begin(), before.end(), flag) == before.end())
            Line(text, "store r1 f" + std::to_string(flag));
    }
    m_liveFlags = before;
}

void CRandomAllocationProgram::Statements(std::string& text, uint32_t depth, uint32_t count, std::vector<SValue>& live)
{
    // `Statement` and `FlagStatement` look at this depth to decide on no-mask writes. A nested
    // call leaves it one deeper, which is why it is set again after each branch and loop body.
    m_depth = depth;
    for (uint32_t statement = 0; statement < count; ++statement)
    {
        // Of sixteen choices, 13 to 15 go to flags, 0 to a call, 1 to a branch and 2 to a loop. A
        // choice that the shape does not allow becomes an ordinary statement. Since `depth` must
        // be below 3 to open a branch or loop, nesting stops at three levels.
        const uint32_t choice = Pick(16);
        if (choice >= 13 && m_shape.hasFlagWrites)
            FlagStatement(text, live);
        else if (choice == 0 && m_shape.hasCalls)
        {
            Line(text, "call " + std::to_string(SUBROUTINE_ID));
            // Reads the routine's result right after the call, so the value defined in the callee
            // is live across the return.
            Line(text, "store " + Name(m_result));
        }
        else if (choice == 1 && m_shape.hasBranches && depth < 3 && !live.empty())
        {
            // Values made inside an arm die there, so that every read after the join has a definition on all paths.
            const std::optional<SCondition> condition = m_shape.definesConditions ? PickCondition() : std::nullopt;
            if (m_shape.definesConditions && !condition)
            {
                Statement(text, live);
                continue;
            }
            const std::string operand = ConditionOperand(text, live, condition);
            // A new condition now and then lives on through both arms and past the join.
            if (condition && condition->isNew && Pick(2) == 0)
                m_liveFlags.push_back(condition->name);
            const uint32_t otherwise = m_nextLabel++;
            const uint32_t join = m_nextLabel++;
            // Each arm works on a copy of the list. A value whose last read falls in one arm stays
            // in `live`, as the other arm and the code after the join may still read it.
            std::vector<SValue> inside = live;
            const std::vector<uint32_t> flags = m_liveFlags;
            // With labels 4 and 5 the text runs "if L4", first arm, "else L5", "L4:", second arm,
            // "L5:", "endif".
            Line(text, "if L" + std::to_string(otherwise) + " " + operand);
            Statements(text, depth + 1, 1 + Pick(4), inside);
            for (size_t value = live.size(); value < inside.size(); ++value)
                Line(text, "store " + Name(inside[value]));
            EndFlagsSince(text, flags);
            Line(text, "else L" + std::to_string(join));
            Line(text, "L" + std::to_string(otherwise) + ":");
            // Starts again from the outer values, because what the first arm defined is not
            // defined on the way through the second.
            inside = live;
            Statements(text, depth + 1, 1 + Pick(4), inside);
            for (size_t value = live.size(); value < inside.size(); ++value)
                Line(text, "store " + Name(inside[value]));
            EndFlagsSince(text, flags);
            Line(text, "L" + std::to_string(join) + ":");
            Line(text, "endif");
            m_depth = depth;
        }
        else if (choice == 2 && m_shape.hasLoops && depth < 3 && !live.empty())
        {
            // The condition's name is taken before the body, which sets it again on every turn just before the exit.
            const std::optional<SCondition> condition = m_shape.definesConditions ? PickCondition() : std::nullopt;
            if (m_shape.definesConditions && !condition)
            {
                Statement(text, live);
                continue;
            }
            const uint32_t head = m_nextLabel++;
            const uint32_t exit = m_nextLabel++;
            std::vector<SValue> inside = live;
            const std::vector<uint32_t> flags = m_liveFlags;
            Line(text, "loop");
            Line(text, "L" + std::to_string(head) + ":");
            Statements(text, depth + 1, 1 + Pick(6), inside);
            for (size_t value = live.size(); value < inside.size(); ++value)
                Line(text, "store " + Name(inside[value]));
            EndFlagsSince(text, flags);
            m_depth = depth;
            inside.resize(live.size());
            // Placed after the body and given `live`, not `inside`, so the compare reads a value
            // that was defined before the loop.
            const std::string operand = ConditionOperand(text, live, condition);
            Line(text, "break_if L" + std::to_string(exit) + " " + operand);
            Line(text, "endloop L" + std::to_string(head));
            Line(text, "L" + std::to_string(exit) + ":");
        }
        else
            Statement(text, live);
    }
}

// Parses the stored text into `program` and then shapes each instruction. The text and lists are
// not changed, so one object can build the same program several times, for instance once to
// allocate and once to compare. A failed parse makes the assertion return early, with nothing
// shaped.
void CRandomAllocationProgram::Build(CIRProgram& program) const
{
    program.AddFunction(m_main);
    if (m_shape.hasCalls)
        program.AddFunction(m_subroutine, SUBROUTINE_ID);
    ASSERT_TRUE(program.status.Succeeded());
    for (CBasicBlock* block : Blocks(program))
    {
        for (CIRInstruction& instruction : block->Instructions())
            Shape(instruction);
    }
}

// Adds what the text does not carry. Register counts are set for all kinds of instruction; the
// width, no-mask, 64-bit type and copy opcode are set for ALU instructions alone.
void CRandomAllocationProgram::Shape(CIRInstruction& instruction) const
{
    for (SIROperand& operand : instruction.DestinationSlots())
    {
        if (operand.IsPresent())
            operand.SetRegisterCount(RowsOf(operand.Register()));
    }
    for (SIROperand& operand : instruction.CountedSources())
    {
        if (operand.IsPresent() && !operand.IsImmediate())
            operand.SetRegisterCount(RowsOf(operand.Register()));
    }
    // Where the program sets no conditions, every condition reads one flag, live all through, whose number no general
    // register has. The program's own flags are a register of bits for each sixteen lanes.
    const bool hasOwnFlags = instruction.Kind() == IR_KIND::ALU || m_shape.definesConditions;
    for (SIROperand& operand : instruction.FlagSources())
    {
        if (operand.IsPresent() && !hasOwnFlags)
            operand.SetRegister(CONDITION_FLAG);
        else if (operand.IsPresent())
            operand.SetRegisterCount(m_shape.width == 32 ? 2 : 1);
    }
    for (uint32_t index = 0; hasOwnFlags && index < instruction.GetFlagDestinationCount(); ++index)
        instruction.FlagDestination(index).SetRegisterCount(m_shape.width == 32 ? 2 : 1);
    if (instruction.Kind() != IR_KIND::ALU)
        return;
    instruction.SetWidth(m_shape.width);
    // A write of some channels keeps the others, which it reads as a translated program's does.
    if (m_shape.width == VEC4_WIDTH)
        instruction.AppendImplicitDestinationReads();
    // The mark is kept by the value's first register, so it is matched against the destination and
    // not against a place in the text.
    if (instruction.GetDestinationCount() == 1 &&
        std::find(m_noMaskValues.begin(), m_noMaskValues.end(), instruction.Destination(0).Register()) != m_noMaskValues.end())
        instruction.SetNoMask();
    if (instruction.GetDestinationCount() == 1 && IsSixtyFourBit(instruction.Destination(0).Register()))
        static_cast<CTestInstruction&>(instruction).destinationType = IR_TYPE::F64;
    // Any one-source line with equal sizes qualifies, not just those written as copies: "r3 = r96"
    // becomes one when r96 takes a single register, and keeps its opcode when r96 takes two.
    if (instruction.GetDestinationCount() == 1 && instruction.GetSourceCount() == 1 && !instruction.Source(0).IsImmediate() &&
        RowsOf(instruction.Source(0).Register()) == RowsOf(instruction.Destination(0).Register()))
        instruction.SetOpcode(IR_OPCODE::COPY);
}

// The order, function by function and block by block, is what the indices in `SCall` refer to. The
// pointers don't own the blocks, so `program` must outlive them.
std::vector<CBasicBlock*> CRandomAllocationProgram::Blocks(CIRProgram& program)
{
    std::vector<CBasicBlock*> blocks;
    for (const CRefPtr<CFunctionRecord>& record : program.program.FunctionRecords())
    {
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            blocks.push_back(block.Get());
    }
    return blocks;
}

SIRReadingOptions CRandomAllocationProgram::ReadingOptions(uint32_t budget, uint32_t flagBudget)
{
    SIRReadingOptions options;
    options.budget = {budget, flagBudget};
    options.evenPairs = true;
    // Payload registers are bound to their own numbers.
    options.fixedRegister = [](const CIRInstruction& instruction, uint32_t destination) {
        const uint32_t number = instruction.Destination(destination).Register();
        return number < PAYLOAD_REGISTERS ? number : SCheckedOperand::NO_FIXED_REGISTER;
    };
    options.readSpillCode = [](const CIRInstruction& instruction, std::vector<SPlacedStep>& steps) {
        // Halves of 64-bit values go to slots of their own, which the message's own reading follows.
        const auto* scratch =
            instruction.Kind() == IR_KIND::SCRATCH ? static_cast<const CIRScratchInstructionLoomA*>(&instruction) : nullptr;
        // Handled before a step is added below, as `ReadScratchMessage` is handed the whole list
        // to fill.
        if (scratch && scratch->GetDataSize() == IR_TYPE_SIZE::BITS64)
            return ReadScratchMessage(instruction, false, steps);
        SPlacedStep& step = steps.emplace_back();
        if (instruction.IsScratchWrite())
        {
            // A scratch write has the header, the data and the slot as its sources 0, 1 and 2. A
            // scratch read has no data source, so its slot is source 1.
            step = {.kind = PLACED_STEP::SPILL,
                    .from = instruction.Source(1).Register(),
                    .rows = instruction.Source(1).RegisterCount(),
                    .slot = instruction.Source(2).Immediate(),
                    .arrangements = StoredArrangements(instruction, false),
                    .header = instruction.Source(0).Register()};
            return true;
        }
        if (ReadFlagTransfer(instruction, step))
            return true;
        if (instruction.IsScratchRead())
        {
            step = {.kind = PLACED_STEP::RELOAD,
                    .to = instruction.Destination(0).Register(),
                    .rows = instruction.Destination(0).RegisterCount(),
                    .slot = instruction.Source(1).Immediate(),
                    .header = instruction.Source(0).Register()};
            return true;
        }
        return false;
    };
    return options;
}

std::vector<CRandomAllocationProgram::SCall> CRandomAllocationProgram::FindCalls(CIRProgram& program)
{
    std::vector<SCall> calls;
    const std::vector<CBasicBlock*> blocks = Blocks(program);
    const auto indexOf = [&](const CBasicBlock* block) {
        // A block that is not in the list gives `blocks.size()`, one past the last valid index.
        return static_cast<uint32_t>(std::find(blocks.begin(), blocks.end(), block) - blocks.begin());
    };
    for (uint32_t index = 0; index < blocks.size(); ++index)
    {
        uint32_t position = 0;
        for (const CIRInstruction& instruction : blocks[index]->Instructions())
        {
            if (instruction.Opcode() == IR_OPCODE::CALL)
            {
                const CFunctionRecord* callee = program.program.FindSubroutineById(instruction.Source(0).Immediate());
                EXPECT_TRUE(callee);
                // The expectation above records a failure but goes on, so the pointer is tested
                // again before use.
                if (callee)
                {
                    const CFlowGraph& graph = *callee->GetFlowGraph();
                    calls.push_back({index, position, indexOf(graph.GetEntry()), indexOf(graph.GetExit())});
                }
            }
            // Counts every instruction, removed ones included, because `JoinCalls` uses the
            // position as an index into the checked block's instructions.
            ++position;
        }
    }
    return calls;
}

// Cuts the block after each call and runs control through the routine: the head leads to the
// callee's entry, the callee's exit to the tail. `program.blocks` and `allocation.blocks` must
// have the same length and order as the list that `FindCalls` numbered, since one index is used
// for both and each gains its tail at the end.
void CRandomAllocationProgram::JoinCalls(const std::vector<SCall>& calls, SCheckedProgram& program, SAllocation& allocation)
{
    // Later calls of a block first, so that each split leaves the earlier ones in the head.
    std::vector<SCall> ordered = calls;
    // Take a block of eight instructions with calls at 2 and 5. Cutting at 5 first leaves 0 to 5
    // in the head, so 2 is still a valid position there; the second cut then moves 3 to 5 into a
    // tail of its own, which inherits the link to the routine and the return to the first tail. In
    // the other order, position 5 would no longer be in the head.
    std::sort(ordered.begin(), ordered.end(), [](const SCall& a, const SCall& b) {
        return a.block != b.block ? a.block < b.block : a.instruction > b.instruction;
    });
    for (const SCall& call : ordered)
    {
        const auto tail = static_cast<uint32_t>(program.blocks.size());
        // This reference is good only until the `push_back` below, which may move the blocks.
        SCheckedBlock& head = program.blocks[call.block];
        SCheckedBlock rest;
        rest.instructions.assign(head.instructions.begin() + call.instruction + 1, head.instructions.end());
        head.instructions.resize(call.instruction + 1);
        // The tail takes over the old successors and return before the head's are overwritten.
        rest.successors = head.successors;
        rest.returnsTo = head.returnsTo;
        head.successors = {call.entry};
        head.returnsTo = tail;
        // A routine called from several places gathers one successor per call here; `returnsTo` of
        // the calling block tells which of them belongs to that call.
        program.blocks[call.exit].successors.push_back(tail);
        program.blocks[call.exit].endsRoutine = true;
        program.blocks.push_back(std::move(rest));

        std::vector<SPlacedStep>& steps = allocation.blocks[call.block];
        // The call may stand in the steps as placed or as removed. The kind is tested first, so
        // that a spill or reload step is not taken for it by its `instruction` number.
        const auto isCall = [&](const SPlacedStep& step) {
            return (step.kind == PLACED_STEP::INSTRUCTION || step.kind == PLACED_STEP::REMOVED) &&
                   step.instruction == call.instruction;
        };
        const auto at = std::find_if(steps.begin(), steps.end(), isCall);
        EXPECT_TRUE(at != steps.end());
        // All steps after the call go to the tail, reloads and other inserted steps too, so they
        // come after the return. If the call was not found, nothing moves and the tail gets an
        // empty list.
        std::vector<SPlacedStep> moved(at == steps.end() ? steps.end() : at + 1, steps.end());
        steps.erase(at == steps.end() ? steps.end() : at + 1, steps.end());
        for (SPlacedStep& step : moved)
        {
            if (step.kind == PLACED_STEP::INSTRUCTION || step.kind == PLACED_STEP::REMOVED)
                step.instruction -= call.instruction + 1;
        }
        allocation.blocks.push_back(std::move(moved));
    }
}

} // namespace TARN::Test
