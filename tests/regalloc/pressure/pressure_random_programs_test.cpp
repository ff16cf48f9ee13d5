#include "ir/opcode_groups.h"
#include "regalloc/pressure/pressure_driven_allocator.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

/// How one random program came out of the pressure-driven allocator.
enum class PRESSURE_RESULT
{
    ACCEPTED,
    /// It gave up before anything was written back, as it may (a fill where only some lanes run, among others): the
    /// general allocator takes such programs.
    GAVE_UP,
};

struct SPressureRun
{
    PRESSURE_RESULT result = PRESSURE_RESULT::ACCEPTED;
    bool spills = false;
};

/// The registers that the program's operands reach, for the map's count of added registers.
uint32_t RegisterEnd(CIRProgram& ir)
{
    uint32_t end = CRandomAllocationProgram::PAYLOAD_REGISTERS;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& operand : instruction.DestinationSlots())
                end = operand.IsPresent() ? std::max(end, operand.Register() + operand.RegisterCount()) : end;
            for (const SIROperand& operand : instruction.SourceSlots())
            {
                if (operand.IsPresent() && !operand.IsImmediate())
                    end = std::max(end, operand.Register() + operand.RegisterCount());
            }
        }
    }
    return end;
}

/// An instruction of the program as it stood before allocation, field by field.
struct SInstructionFields
{
    const CIRInstruction* instruction = nullptr;
    IR_OPCODE opcode{};
    uint32_t width = 0;
    uint32_t channelGroup = 0;
    uint32_t flags = 0;
    bool isPredicated = false;
    bool isPredicateInverted = false;
    uint32_t origin = 0;
    uint32_t destinationCount = 0;
    uint32_t countedSourceCount = 0;
    std::vector<SIROperand> destinations;
    std::vector<SIROperand> sources;

    explicit SInstructionFields(const CIRInstruction& of)
        : instruction(&of), opcode(of.Opcode()), width(of.Width()), channelGroup(of.ChannelGroup()),
          isPredicated(of.IsPredicated()), isPredicateInverted(of.IsPredicateInverted()), origin(of.Origin()),
          destinationCount(of.GetDestinationCount()), countedSourceCount(of.GetCountedSourceCount()),
          destinations(of.DestinationSlots().begin(), of.DestinationSlots().end()),
          sources(of.SourceSlots().begin(), of.SourceSlots().end())
    {
        for (const INSTRUCTION_FLAG flag :
             {INSTRUCTION_FLAG::PARTIAL_PRECISION, INSTRUCTION_FLAG::SIDE_EFFECTS, INSTRUCTION_FLAG::PINNED,
              INSTRUCTION_FLAG::PRE_MARKED, INSTRUCTION_FLAG::SECOND_HALF, INSTRUCTION_FLAG::NO_MASK})
            flags |= of.HasFlag(flag) ? static_cast<uint32_t>(flag) : 0;
    }
};

/// The program's blocks and their instructions, as they stand.
std::vector<std::vector<SInstructionFields>> SnapshotProgram(const std::vector<CBasicBlock*>& blocks)
{
    std::vector<std::vector<SInstructionFields>> program;
    for (const CBasicBlock* block : blocks)
    {
        program.emplace_back();
        for (const CIRInstruction& instruction : block->Instructions())
            program.back().emplace_back(instruction);
    }
    return program;
}

/// What a rollback left that differs from the program before allocation: the blocks are the same, every instruction of
/// the program stands where it stood with each field as it was, and every other instruction is a plain copy, or a merge
/// whose every way brings the same value through copies. An operand may name another register only where copies lead from
/// one of the two to the other, row by row, along every way.
std::vector<std::string> DifferencesAfterRollback(const std::vector<std::vector<SInstructionFields>>& before,
                                                  const std::vector<CBasicBlock*>& blocks)
{
    std::vector<std::string> differences;
    if (blocks.size() != before.size())
        return {"the program has " + std::to_string(blocks.size()) + " blocks, not " + std::to_string(before.size())};
    std::set<const CIRInstruction*> original;
    for (const std::vector<SInstructionFields>& block : before)
    {
        for (const SInstructionFields& fields : block)
            original.insert(fields.instruction);
    }
    // Every register, row by row, that copies into a register took its value from: a value split across the arms of a branch
    // is copied into the same register on each way, from whatever register that way holds it in.
    std::map<uint32_t, std::set<uint32_t>> copySources;
    std::vector<std::pair<uint32_t, uint32_t>> copied;
    std::vector<std::pair<uint32_t, const CIRInstruction*>> merges;
    const auto rowsOf = [](const SIROperand& operand) { return std::max(operand.RegisterCount(), 1u); };
    for (const CBasicBlock* block : blocks)
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (original.contains(&instruction))
                continue;
            if (IsPhiOpcode(instruction.Opcode()))
            {
                merges.emplace_back(block->Id(), &instruction);
                continue;
            }
            const bool isFlagCopy = instruction.Opcode() == IR_OPCODE::COPY_FLAG;
            if (!isFlagCopy && instruction.Opcode() != IR_OPCODE::COPY)
            {
                differences.push_back("block " + std::to_string(block->Id()) + " keeps an inserted instruction of opcode " +
                                      std::to_string(static_cast<uint32_t>(instruction.Opcode())));
                continue;
            }
            const SIROperand& to = isFlagCopy ? instruction.FlagDestination() : instruction.Destination(0);
            const SIROperand& from = isFlagCopy ? instruction.FlagSource() : instruction.Source(0);
            // Each copy makes a value of its own, whose registers no other value names.
            for (const auto& [first, count] : copied)
            {
                if (first != to.Register() && first < to.Register() + rowsOf(to) && to.Register() < first + count)
                    differences.push_back("the copies into r" + std::to_string(first) + " of " + std::to_string(count) +
                                          " and into r" + std::to_string(to.Register()) + " of " +
                                          std::to_string(to.RegisterCount()) + " share registers");
            }
            copied.emplace_back(to.Register(), rowsOf(to));
            for (uint32_t row = 0; row < rowsOf(to); ++row)
                copySources[to.Register() + row].insert(from.Register() + row);
        }
    }
    // The registers that copies first took a register's value from, along every way: a register that no copy writes is its
    // own origin.
    const auto origins = [&](uint32_t number) {
        std::set<uint32_t> found;
        std::set<uint32_t> seen;
        std::vector<uint32_t> pending{number};
        while (!pending.empty())
        {
            const uint32_t next = pending.back();
            pending.pop_back();
            if (!seen.insert(next).second)
                continue;
            const auto sources = copySources.find(next);
            if (sources == copySources.end())
                found.insert(next);
            else
                pending.insert(pending.end(), sources->second.begin(), sources->second.end());
        }
        return found;
    };
    // A merge that the splitting of a value left behind joins copies of that value: it is one more copy. It is one value
    // only where, row by row, every way brings the value from the same origin.
    for (const auto& [id, merge] : merges)
    {
        const std::span<const SIROperand> sources = merge->SourceSlots();
        const SIROperand& to = merge->DestinationSlots()[0];
        bool isOneValue = !sources.empty();
        for (uint32_t row = 0; isOneValue && row < rowsOf(to); ++row)
        {
            std::set<uint32_t> joined;
            for (const SIROperand& source : sources)
                joined.merge(origins(source.Register() + row));
            isOneValue = joined.size() == 1;
        }
        if (!isOneValue)
        {
            differences.push_back("block " + std::to_string(id) + " keeps an inserted merge of different values into r" +
                                  std::to_string(to.Register()));
            continue;
        }
        for (uint32_t row = 0; row < rowsOf(to); ++row)
        {
            for (const SIROperand& source : sources)
                copySources[to.Register() + row].insert(source.Register() + row);
        }
    }
    // Whether every way from the register `from` leads through copies to the register `to`.
    std::set<uint32_t> visiting;
    std::function<bool(uint32_t, uint32_t)> leadsTo = [&](uint32_t from, uint32_t to) {
        if (from == to)
            return true;
        const auto sources = copySources.find(from);
        if (sources == copySources.end() || !visiting.insert(from).second)
            return false;
        const bool leads = std::ranges::all_of(sources->second, [&](uint32_t source) { return leadsTo(source, to); });
        visiting.erase(from);
        return leads;
    };
    // Whether copies lead, row by row, from one of the two operands to the other.
    const auto copiesJoin = [&](const SIROperand& now, const SIROperand& was) {
        const auto leadsRowByRow = [&](const SIROperand& from, const SIROperand& to) {
            for (uint32_t row = 0; row < rowsOf(to); ++row)
            {
                if (!leadsTo(from.Register() + row, to.Register() + row))
                    return false;
            }
            return true;
        };
        return leadsRowByRow(now, was) || leadsRowByRow(was, now);
    };
    // The first operand that differs, told as it was and as it is; empty where none does.
    const auto changedOperand = [&](const char* kind, const std::vector<SIROperand>& was,
                                    std::span<const SIROperand> now) -> std::string {
        if (was.size() != now.size())
            return std::string(kind) + " slots " + std::to_string(was.size()) + " became " + std::to_string(now.size());
        for (size_t index = 0; index < was.size(); ++index)
        {
            SIROperand operand = now[index];
            if (operand.IsPresent() && !operand.IsImmediate() && was[index].IsPresent() && !was[index].IsImmediate() &&
                copiesJoin(operand, was[index]))
                operand.SetRegister(was[index].Register());
            if (!(operand == was[index]))
                return std::string(kind) + " " + std::to_string(index) + ": r" + std::to_string(was[index].Register()) + " of " +
                       std::to_string(was[index].RegisterCount()) + " became r" + std::to_string(now[index].Register()) + " of " +
                       std::to_string(now[index].RegisterCount());
        }
        return {};
    };
    for (size_t index = 0; index < blocks.size(); ++index)
    {
        size_t next = 0;
        for (const CIRInstruction& instruction : blocks[index]->Instructions())
        {
            if (!original.contains(&instruction))
                continue;
            const std::string where = "block " + std::to_string(index) + ", instruction " + std::to_string(next);
            if (next == before[index].size() || before[index][next].instruction != &instruction)
            {
                differences.push_back(where + " stands elsewhere");
                return differences;
            }
            const SInstructionFields& was = before[index][next++];
            const SInstructionFields now(instruction);
            if (now.opcode != was.opcode || now.width != was.width || now.channelGroup != was.channelGroup ||
                now.flags != was.flags || now.isPredicated != was.isPredicated ||
                now.isPredicateInverted != was.isPredicateInverted || now.origin != was.origin ||
                now.destinationCount != was.destinationCount || now.countedSourceCount != was.countedSourceCount ||
                instruction.IsRemoved())
                differences.push_back(where + " changed its controls");
            for (const std::string& changed : {changedOperand("destination", was.destinations, instruction.DestinationSlots()),
                                               changedOperand("source", was.sources, instruction.SourceSlots())})
            {
                if (!changed.empty())
                    differences.push_back(where + ", " + changed);
            }
        }
        if (next != before[index].size())
            differences.push_back("block " + std::to_string(index) + " lost instructions from " + std::to_string(next) + " on");
    }
    // A value is a flag or lies in general registers, wherever it is named: a copy of general registers out of a flag copy's
    // result reads registers that nothing writes.
    std::set<uint32_t> flags;
    std::set<uint32_t> general;
    for (const CBasicBlock* block : blocks)
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            const bool isMerge = IsPhiOpcode(instruction.Opcode());
            const bool mergesFlags = instruction.Opcode() == IR_OPCODE::PHI_FLAG;
            const auto name = [&](const SIROperand& operand, bool isFlag) {
                if (operand.IsPresent() && !operand.IsImmediate())
                    (isFlag ? flags : general).insert(operand.Register());
            };
            for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
                name(instruction.DestinationSlots()[slot], isMerge ? mergesFlags : slot >= instruction.GetDestinationCount());
            for (uint32_t slot = 0; slot < instruction.GetSourceSlotCount(); ++slot)
                name(instruction.SourceSlots()[slot], isMerge ? mergesFlags : slot >= instruction.GetCountedSourceCount());
        }
    }
    for (const uint32_t number : flags)
    {
        if (general.contains(number))
            differences.push_back("r" + std::to_string(number) + " is named as a flag and as general registers");
    }
    return differences;
}

/// The last source in the program that names register `number`.
SIROperand& LastSourceNaming(const std::vector<CBasicBlock*>& blocks, uint32_t number)
{
    SIROperand* found = nullptr;
    for (CBasicBlock* block : blocks)
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            for (SIROperand& source : instruction.SourceSlots())
                found = source.IsPresent() && !source.IsImmediate() && source.Register() == number ? &source : found;
        }
    }
    EXPECT_NE(found, nullptr) << "r" << number;
    static SIROperand none;
    return found ? *found : none;
}

// A rollback may leave the copies and merges that splitting put in for a value, where every way brings that value. The
// comparison takes them as such only where, row by row, all the ways that reach a merge or a renamed reader bring the same
// value; copies from different values into one register on different ways are no such thing.
TEST(PressureDrivenAllocator, TheRollbackComparisonTakesOnlyCopiesOfOneValueAsLeftByASplit)
{
    using FChange = std::function<void(const std::vector<CBasicBlock*>&)>;
    struct SCase
    {
        const char* what;
        SHandProgram program;
        FChange change;
        std::vector<std::string> differences;
    };
    const std::vector<std::string> differentMerge = {"block 3 keeps an inserted merge of different values into r60"};
    const auto arms = [](const std::string& then, const std::string& otherwise, const std::string& after) {
        return "r40 = ; r41 = ; r45 = ; r46 = ; if L1 r40 ; " + then + " ; else L2 ; L1: ; " + otherwise + " ; L2: ; endif ; " +
               after;
    };
    const auto rename = [](uint32_t from, uint32_t to, uint32_t rows) {
        return [=](const std::vector<CBasicBlock*>& blocks) {
            SIROperand& source = LastSourceNaming(blocks, from);
            source.SetRegister(to);
            source.SetRegisterCount(rows);
        };
    };
    // Way A copies both rows of r40 into r50; way B copies r40's first row into r52 and its second from `secondRow`.
    const auto secondRowCase = [&](const char* what, uint32_t secondRow, const std::vector<std::string>& differences) {
        return SCase{what,
                     {arms("r50 = r40", "r52 = r46 ; r53 = r45", "phi r60 = r50 r52 ; store r60"), {{40, 2}, {50, 2}, {60, 2}}},
                     [=](const std::vector<CBasicBlock*>& blocks) {
                         rename(46, 40, 1)(blocks);
                         rename(45, secondRow, 1)(blocks);
                         rename(52, 52, 2)(blocks);
                     },
                     differences};
    };
    const SCase cases[] = {
        {"the ways copy different values into different registers",
         {arms("r50 = r40", "r51 = r41", "phi r60 = r50 r51 ; store r60")},
         {},
         differentMerge},
        {"the ways copy one value into different registers",
         {arms("r50 = r40", "r51 = r40", "phi r60 = r50 r51 ; store r60")},
         {},
         {}},
        {"the ways copy different values into one register",
         {arms("r50 = r40", "r50 = r41", "phi r60 = r50 r50 ; store r60")},
         {},
         differentMerge},
        secondRowCase("the ways agree on the first row and bring different values in the second", 45, differentMerge),
        secondRowCase("the ways agree on both rows", 41, {}),
        {"a reader renamed to a register that the ways copy different values into",
         {arms("r50 = r40", "r50 = r41", "store r41")},
         rename(41, 50, 1),
         {"block 3, instruction 2, source 0: r41 of 1 became r50 of 1"}},
        {"a reader renamed to a register that the ways copy its value into",
         {arms("r50 = r41", "r50 = r41", "store r41")},
         rename(41, 50, 1),
         {}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CIRProgram ir;
        BuildHandProgram(test.program, ir);
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(ir);
        // The program before allocation has none of the copies and merges, as though the allocator had put them in.
        std::vector<std::vector<SInstructionFields>> before = SnapshotProgram(blocks);
        for (std::vector<SInstructionFields>& block : before)
        {
            std::erase_if(block, [](const SInstructionFields& fields) {
                return fields.opcode == IR_OPCODE::COPY || fields.opcode == IR_OPCODE::COPY_FLAG || IsPhiOpcode(fields.opcode);
            });
        }
        if (test.change)
            test.change(blocks);
        EXPECT_EQ(DifferencesAfterRollback(before, blocks), test.differences);
    }
}

/// Allocates a built program with the pressure-driven allocator as the final attempt and has the checker judge what it
/// assigned; a failure other than a give-up is a fault of the test. `text` is the program's, for the messages.
SPressureRun AllocateAndCheck(CIRProgram& ir, const std::string& text, uint32_t width, uint32_t budget, uint32_t flagBudget)
{
    ir.chains->SetTracking(true);
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (CIRInstruction& instruction : block->Instructions())
            EXPECT_TRUE(instruction.RecordDefsAndUses(*ir.chains).Succeeded());
    }
    for (const CRefPtr<CFunctionRecord>& function : ir.program.FunctionRecords())
        EXPECT_TRUE(function->GetFlowGraph()->ComputeDominators().Succeeded());
    CRefPtr<CVec4RegisterMapVertex> map;
    EXPECT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
    if (!map)
        return {};
    map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
    map->SetAddedRegisterCount(RegisterEnd(ir) - CRandomAllocationProgram::PAYLOAD_REGISTERS);
    map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);

    const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(ir);
    SIRReadingOptions options = CRandomAllocationProgram::ReadingOptions(budget, flagBudget);
    // This allocator aligns no register pairs of its own accord, and takes the payload's definitions on entry for values
    // of its own, which it may place anywhere.
    options.evenPairs = false;
    options.fixedRegister = {};
    options.followsFlagLanes = FollowsFlagLanes(*map, width);
    const CIRAllocationReader reader(blocks, options);
    const std::vector<CRandomAllocationProgram::SCall> calls = CRandomAllocationProgram::FindCalls(ir);

    CRefPtr<CPressureDrivenAllocator> allocator;
    EXPECT_TRUE(CPressureDrivenAllocator::Create(ir.program, *map, *ir.chains, ir.target.GetPlatform(), width, budget, flagBudget,
                                                 false, allocator)
                    .Succeeded());
    if (!allocator)
        return {};
    const std::vector<std::vector<SInstructionFields>> before = SnapshotProgram(blocks);
    const uint32_t spillSlotsBefore = map->GetSpillSlotCount();
    const uint32_t payloadSizeBefore = map->GetPayloadSize();
    SAllocationOutcome outcome;
    ClearFailedCheck();
    const ErrorCode status = allocator->Run(
        {}, {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = budget, .secondLimit = flagBudget}, outcome);
    if (!status.Succeeded())
    {
        // Only a run that wrote nothing back may give up, and it leaves what a rollback restores.
        EXPECT_EQ(status.word, ErrorCode::Failed().word) << DescribeFailedCheck(GetFirstFailedCheck()) << "\n" << text;
        EXPECT_TRUE(allocator->CanRollBack()) << text;
        EXPECT_TRUE(allocator->Rollback().Succeeded());
        EXPECT_EQ(DifferencesAfterRollback(before, CRandomAllocationProgram::Blocks(ir)), std::vector<std::string>()) << text;
        EXPECT_EQ(map->GetSpillSlotCount(), spillSlotsBefore);
        EXPECT_EQ(map->GetPayloadSize(), payloadSizeBefore);
        return {.result = PRESSURE_RESULT::GAVE_UP};
    }
    // The thread is given the registers that the run reports: every register that an operand names has to lie below them.
    EXPECT_GE(outcome.registersUsed, RegisterEnd(ir)) << text;
    SCheckedProgram checked = reader.Program();
    // Scratch messages take the payload's thread header, value 0, as their header. A payload value that the program does
    // not define comes in its own register, the header in register 0.
    checked.messageHeader = 0;
    for (uint32_t payload = 0; payload < CRandomAllocationProgram::PAYLOAD_REGISTERS; ++payload)
    {
        const bool isDefined = std::ranges::any_of(checked.blocks, [&](const SCheckedBlock& block) {
            return std::ranges::any_of(block.instructions, [&](const SCheckedInstruction& instruction) {
                return std::ranges::any_of(instruction.destinations,
                                           [&](const SCheckedOperand& destination) { return destination.value == payload; });
            });
        });
        if (!isDefined)
            checked.entryRegisters.try_emplace(payload, payload);
    }
    SAllocation allocation = reader.ReadAllocation();
    CRandomAllocationProgram::JoinCalls(calls, checked, allocation);
    EXPECT_EQ(CheckAllocation(checked, allocation), std::vector<std::string>()) << text;
    SPressureRun run;
    for (CBasicBlock* block : blocks)
    {
        for (const CIRInstruction& instruction : block->Instructions())
            run.spills = run.spills || instruction.IsScratchWrite() || instruction.IsScratchRead();
    }
    return run;
}

// A flag that finds the flag file full puts out the one there into general registers, and where those are full as well,
// the general value there goes to memory first: its store has to come before the copy that overwrites its register, whether
// the flag is new or reloaded for a reader.
TEST(PressureDrivenAllocator, AFlagPutOutIntoGeneralRegistersLeavesWhatTheyHeldStored)
{
    struct SCase
    {
        const char* what;
        const char* text;
    };
    const SCase cases[] = {
        {"the flag that a new flag puts out",
         "r32 = ; r33 = ; r34 = ; r35 = ; f8 = r32 ; f9 = r33 ; f10 = r34 ; store r32 f10 ; store r33 f9 ; store r34 f8 ; "
         "store r32 r33 r34 r35"},
        {"the flag that a reloaded flag puts out",
         "r32 = ; r33 = ; r34 = ; f8 = r32 ; f9 = r33 ; f10 = r34 ; store r32 f8 ; store r33 f9 ; store r32 f8 ; "
         "store r34 f10 ; store r32 r33 r34"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CIRProgram ir;
        BuildHandProgram({test.text}, ir);
        // Two flag registers and five general ones, which the payload's header and the values fill, or all but one that the
        // first flag put out takes: a flag put out finds none free.
        const SPressureRun run = AllocateAndCheck(ir, test.text, 8, 5, 2);
        EXPECT_EQ(run.result, PRESSURE_RESULT::ACCEPTED);
        EXPECT_TRUE(run.spills);
    }
}

// Values of one register leave registers 1 and 3 of five free when a value of two needs a window; the header in register 0
// would be the cheapest to move, but the spill messages made after the window read the header where the payload brought it.
TEST(PressureDrivenAllocator, AWindowLeavesTheThreadHeaderWhereSpillMessagesReadIt)
{
    constexpr const char* TEXT = "r32 = ; r33 = ; r34 = ; r35 = ; store r32 r34 ; r40 = ; r41 = ; store r41 ; store r33 r35 r40";
    CIRProgram ir;
    BuildHandProgram({TEXT, {{40, 2}}}, ir);
    const SPressureRun run = AllocateAndCheck(ir, TEXT, 8, 5, 2);
    EXPECT_EQ(run.result, PRESSURE_RESULT::ACCEPTED);
    EXPECT_TRUE(run.spills);
}

// An instruction that writes two values into a full register file: when the second is placed, the first has a register
// already, but nothing in it yet that a spill in front of the instruction could save. The second evicts one of the values
// from before instead, whichever of the two destinations is read last.
TEST(PressureDrivenAllocator, AnInstructionsOtherDestinationIsNotEvictedForItsSecond)
{
    for (const char* text : {"r32 = ; r33 = ; r34 = ; r40 r41 = r34 ; store r41 ; store r32 r33 r34 ; store r40",
                             "r32 = ; r33 = ; r34 = ; r40 r41 = r34 ; store r40 ; store r32 r33 r34 ; store r41"})
    {
        SCOPED_TRACE(text);
        CIRProgram ir;
        BuildHandProgram({text}, ir);
        const SPressureRun run = AllocateAndCheck(ir, text, 8, 5, 2);
        EXPECT_EQ(run.result, PRESSURE_RESULT::ACCEPTED);
        EXPECT_TRUE(run.spills);
    }
}

// A payload register that the program only reads holds its value from the start; where pressure sends it to memory, its
// store and its reload name that register, not the thread header's.
TEST(PressureDrivenAllocator, APayloadValueOnlyReadIsStoredFromItsOwnRegister)
{
    constexpr const char* TEXT = "store r1 ; r32 = ; r33 = ; r34 = ; r35 = ; store r32 r33 r34 r35 ; store r1";
    CIRProgram ir;
    BuildHandProgram({TEXT}, ir);
    const SPressureRun run = AllocateAndCheck(ir, TEXT, 8, 5, 2);
    EXPECT_EQ(run.result, PRESSURE_RESULT::ACCEPTED);
    EXPECT_TRUE(run.spills);
}

// A merge of flags whose one way the flag file could not hold lives in general registers, where the other way's flag is put
// out too. The copies of the merges' ways are flag copies, which cannot move it there: where the ways leave it in different
// general registers the allocator gives the program up.
TEST(PressureDrivenAllocator, AFlagMergeInGeneralRegistersThatNeedsCopiesIsGivenUp)
{
    constexpr const char* TEXT = "r32 = ; r33 = ; r34 = ; r35 = ; f7 = r35 ; if L1 r32 ; f8 = r32 ; f9 = r33 ; f13 = r34 ; "
                                 "store r33 f9 ; store r34 f13 ; else L2 ; L1: ; f10 = r34 ; L2: ; endif ; phi f11 = f10 f8 ; "
                                 "store r32 f11 ; store r32 r33 ; store r34 r35";
    for (const uint32_t budget : {5u, 6u})
    {
        SCOPED_TRACE(testing::Message() << budget << " general registers");
        CIRProgram ir;
        BuildHandProgram({TEXT}, ir);
        EXPECT_EQ(AllocateAndCheck(ir, TEXT, 8, budget, 2).result, PRESSURE_RESULT::GAVE_UP);
    }
}

// A flag put out into general registers has its merge there, with an explicit destination, whose copies are copies of
// general registers. Where each arm brings the flag back into the flag file for a reader, the merge lives there too, and
// where the arms leave it in different flag registers, those copies cannot move it: the allocator gives the program up.
TEST(PressureDrivenAllocator, AMergeOfAFlagPutOutThatTheArmsBringBackIntoDifferentFlagRegistersIsGivenUp)
{
    constexpr const char* TEXT =
        "r32 = #0 ; r64 = r32 r32 ; f11 = r32 ; r96 = r64 ; f12 = r96 ; r128 = r32 ; r160 = r128 ; "
        "f29 = r160 ; r224 = r96 r96 ; r288 = #2 ; store r224 f12 ; r352 = #1 ; f19 = r352 ; if L1 f19 ; "
        "store r160 f11 ; else L2 ; L1: ; f20 = r288 ; store r96 f11 ; store r1 f20 ; L2: ; endif ; "
        "store r1 f11";
    CIRProgram ir;
    BuildHandProgram({TEXT}, ir);
    EXPECT_EQ(AllocateAndCheck(ir, TEXT, 8, 8, 2).result, PRESSURE_RESULT::GAVE_UP);
}

// A flag that an arm reads from general registers into the flag file goes back out into general registers at the arm's end
// for its merge, on its way to memory where the merge lies there. The register walk may take a register as free there where
// the other arm sent the value that it held to memory, while on this way the value still comes in it and is stored or copied
// only after the flag's copy: that copy must keep off it.
TEST(PressureDrivenAllocator, AFlagPutBackOutForItsMergeKeepsOffTheRegistersOfTheOtherMergesValues)
{
    struct SCase
    {
        const char* what;
        const char* text;
        std::vector<uint32_t> budgets;
    };
    const SCase cases[] = {
        {"the then-arm's end sends r32 to memory; f9's merge lies in general registers",
         "r32 = ; r33 = ; f8 = r32 ; f9 = r33 ; f10 = r32 ; f11 = r33 ; if L1 f11 ; store r33 f8 ; else L2 ; L1: ; "
         "store r32 f9 ; L2: ; endif ; store r1 f8 ; store r1 f9 ; store r1 f10 ; store r32 r33",
         {5, 6}},
        {"the then-arm sends f10 to memory, where its merge lies; f11 comes on the else-arm's way in general registers",
         "f8 = ; r32 = ; r33 = ; f9 = ; r34 = ; r35 = ; r36 = ; r37 = ; f10 = ; f11 = ; f12 = ; store r36 f8 ; r38 = ; r39 = ; "
         "r40 = ; r41 = ; f13 = ; if L1 f13 ; r42 = ; r43 = r39 ; store r37 f11 ; store r42 ; else L2 ; L1: ; store r34 f10 ; "
         "L2: ; endif ; store r40 ; r44 = r32 ; r45 = r37 ; store r38 ; r46 = r33 ; store r34 ; store r35 ; store r41 ; "
         "store r1 f9 ; store r1 f10 ; store r1 f11",
         {15}},
    };
    for (const SCase& test : cases)
    {
        for (const uint32_t budget : test.budgets)
        {
            SCOPED_TRACE(testing::Message() << test.what << ", " << budget << " general registers");
            CIRProgram ir;
            BuildHandProgram({test.text}, ir);
            const SPressureRun run = AllocateAndCheck(ir, test.text, 8, budget, 2);
            EXPECT_EQ(run.result, PRESSURE_RESULT::ACCEPTED);
            EXPECT_TRUE(run.spills);
        }
    }
}

// At sixteen lanes the second register of a value holds lanes 8 to 15, a one-register value lanes 0 to 7. An arm that some
// lanes run writes such a second register under the mask into a register where the lanes waiting at the other arm or at the
// join keep a one-register value: a payload register, or a flag put out into general registers. Each lane's write lands on
// another lane's place there, so the allocator gives such an assignment up.
TEST(PressureDrivenAllocator, ASecondRegisterWrittenInOneArmGivesUpWhereOtherLanesHoldAOneRegisterValue)
{
    struct SCase
    {
        const char* what;
        SHandProgram program;
        uint32_t budget;
        uint32_t flagBudget;
    };
    const SCase cases[] = {
        {"r416 takes the payload's r3 in the then-arm, which the else-arm stores",
         {"r224 = ; r256 = ; r288 = ; r320 = ; f11 = ; if L3 f11 ; r352 = #1 ; r384 = ; r416 = ; store r352 ; store r384 ; "
          "else L4 ; L3: ; f10 = ; L4: ; r736 = r224 r288 ; r768 = r256 ; store r1 r3 ; store r320",
          {{224, 6}, {256, 6}, {288, 8}, {320, 2}, {352, 4}, {384, 8}, {416, 8}, {736, 2}, {768, 6}}},
         44,
         4},
        {"a value of eight registers takes the then-arm's put-out flags' registers, which the else-arm stores",
         {"r32 = #0 ; f22 = ; r64 = #0 ; r96 = ; f20 = ; r224 = ; r256 = ; r288 = ; r320 = ; r352 = ; r384 = #1 ; r416 = ; "
          "r448 = ; f24 = ; r480 = ; f25 = ; if L3 f25 ; r672 = ; r704 = r256 ; r736 = r352 ; store r672 ; store r704 ; "
          "else L4 ; L3: ; if L5 f20 ; L5: ; L4: ; f19 = r320 ; r896 = r384 ; r928 = r288 r64 ; r960 = r416 ; f28 = r448 ; "
          "store r224 f22 ; store r96 f28 ; r1248 = r480 ; store r1 r2 r3 ; store r32 ; store r1 f24",
          {{32, 2},
           {64, 2},
           {96, 2},
           {224, 2},
           {256, 2},
           {288, 8},
           {320, 8},
           {352, 2},
           {384, 6},
           {416, 2},
           {448, 2},
           {480, 2},
           {672, 2},
           {704, 2},
           {736, 8},
           {896, 2},
           {928, 2},
           {960, 4},
           {1248, 2}}},
         56,
         2},
        {"the else-arm's r1312 takes r3, where the then-lanes wait at the join with f9's merge",
         {"f22 = ; f9 = ; r640 = ; r704 = ; f30 = ; r832 = r640 ; f23 = ; store r704 f22 ; if L7 f23 ; if L9 f30 ; else L10 ; "
          "L9: ; L10: ; endif ; else L8 ; L7: ; store r704 f9 ; r1312 = ; L8: ; endif ; store r832 f9 ; f13 = ; store r1 f13",
          {{640, 2}, {704, 6}, {832, 2}, {1312, 2}}},
         112,
         3},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CIRProgram ir;
        BuildHandProgram(test.program, ir);
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                if (instruction.Kind() == IR_KIND::ALU)
                    instruction.SetWidth(16);
            }
        }
        EXPECT_EQ(AllocateAndCheck(ir, test.program.text, 16, test.budget, test.flagBudget).result, PRESSURE_RESULT::GAVE_UP);
    }
}

// The programs that this allocator serves: loop-free pixel programs of one function in single assignment, of eight and
// sixteen lanes, straight or with branches, with values of several registers and flags. Pressure grows with the index, as in
// the other allocators' random tests. A program that it gives up on goes to the general allocator; the test counts those.
// A compare sets each branch's flag, so that the branches reach the block ends, merges and edges rather than a give-up.
TEST(PressureDrivenAllocator, CheckerAcceptsEveryAssignmentOfRandomPrograms)
{
    const SRandomAllocationRange range = SRandomAllocationRange::FromEnvironment();
    for (const uint32_t width : {8u, 16u})
    {
        if (!range.Covers(width))
            continue;
        uint32_t spilling = 0;
        uint32_t givenUp = 0;
        for (uint32_t index = range.first; index < range.End(); ++index)
        {
            const SRandomProgramShape shape{.seed = index * 7 + width,
                                            .width = width,
                                            .statements = 20 + index % 40,
                                            .liveValues = 2 + index % 24,
                                            .hasBranches = index % 3 != 0,
                                            .hasLoops = false,
                                            .hasCalls = false,
                                            .hasWideValues = index % 2 == 0,
                                            .hasSixtyFourBitValues = index % 4 == 2,
                                            .hasConstants = index % 3 != 2,
                                            .hasNoMaskWrites = index % 4 == 3,
                                            .hasFlagWrites = index % 3 == 1,
                                            .definesConditions = true,
                                            .isSingleAssignment = true};
            // Room for the widest instruction: three operands of four elements, and the payload.
            const uint32_t budget = std::min(128u, (20 + index * 7 % 40) * width / 8);
            // Two flag registers, as the machine has, or three or four: the flags beyond them go into general registers.
            const uint32_t flagBudget = shape.hasFlagWrites ? 2 + index / 3 % 3 : 2;
            SCOPED_TRACE(testing::Message() << "width " << width << ", program " << index);
            const CRandomAllocationProgram random(shape);
            CIRProgram ir;
            random.Build(ir);
            const SPressureRun run = AllocateAndCheck(ir, random.MainText(), width, budget, flagBudget);
            spilling += run.result == PRESSURE_RESULT::ACCEPTED && run.spills;
            givenUp += run.result == PRESSURE_RESULT::GAVE_UP;
        }
        std::printf("width %u: %u of %u programs spill, %u given up\n", width, spilling, range.count, givenUp);
        EXPECT_GT(spilling, 0u) << "width " << width;
        EXPECT_LT(spilling + givenUp, range.count) << "width " << width;
    }
}

} // namespace
} // namespace TARN::Test
