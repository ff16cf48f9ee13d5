#include "tests/support/regalloc/compile_allocation_check.h"

#include "compiler/shader/stages/hull_shader.h"
#include "ir/basic_block.h"
#include "ir/flow_queries.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "ir/lanes/lane_group.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/register_map.h"
#include "tests/support/regalloc/kept_channel_reads.h"

#include <algorithm>
#include <memory>

namespace TARN::Test
{

namespace
{

/// The halves of slots that the message of a spill store writes, from the register of each: every write of the lowering
/// takes its data from the value's registers on and fills whole slots, so that what a narrow write leaves over is written
/// with what no value holds. Words spread over dwords fill two slots a register at sixteen lanes; the halves of 64-bit values
/// go in pairs of slots, the last of an odd count with the slot after it. Where registers are half registers no 64-bit
/// message is laid out (spill code sends such a value half by half as dwords, without the lane mask), so one there moves
/// nothing: its slots take what no value holds, and its registers are filled with nothing known.
std::vector<SScratchShare> StoreShares(const CIRScratchInstructionLoomA& store, bool hasHalfRegisters)
{
    const SIROperand& value = store.Source(1);
    const uint32_t first = value.Register();
    const uint32_t count = value.RegisterCount();
    const uint32_t slot = store.Source(2).Immediate();
    std::vector<SScratchShare> shares;
    const auto give = [&](uint32_t reg, uint32_t half) {
        for (SScratchShare& share : shares)
        {
            if (share.reg == reg)
                return share.halves.push_back(half);
        }
        shares.push_back({.reg = reg, .halves = {half}});
    };
    switch (store.GetDataSize())
    {
    case IR_TYPE_SIZE::BITS64:
        for (uint32_t row = 0; row < count; ++row)
        {
            const uint32_t slots = row + 1 == count && count % 2 != 0 ? 2 : 1;
            for (uint32_t half = 2 * (slot + row); half < 2 * (slot + row + slots); ++half)
                give(hasHalfRegisters ? SScratchShare::NO_REGISTER : first + row, half);
        }
        return shares;
    case IR_TYPE_SIZE::BITS16: {
        const uint32_t slotsPerRegister = store.Width() == 16 ? 2 : 1;
        for (uint32_t row = 0; row < count; ++row)
            for (uint32_t half = 2 * (slot + row * slotsPerRegister); half < 2 * (slot + (row + 1) * slotsPerRegister); ++half)
                give(first + row, half);
        return shares;
    }
    default: break;
    }
    // A write of sixteen lanes fills two slots from two registers; one of eight or four lanes fills one slot, in the first
    // half with four. Where registers are half registers each holds a half slot of data, else two.
    const uint32_t lanes = store.Width();
    const uint32_t slotsPerWrite = lanes == 16 ? 2 : 1;
    const uint32_t registersPerWrite = slotsPerWrite;
    const uint32_t halvesPerRegister = hasHalfRegisters ? 1 : 2;
    const bool isInPlace = store.GetDestinationCount() == 0;
    const uint32_t dataHalves = isInPlace ? 2 * slotsPerWrite : std::max(lanes / 4, 1u);
    for (uint32_t offset = 0; offset < count; offset += registersPerWrite)
    {
        const uint32_t firstHalf = 2 * (slot + offset / registersPerWrite * slotsPerWrite);
        for (uint32_t half = 0; half < 2 * slotsPerWrite; ++half)
        {
            const uint32_t reg = half < dataHalves ? first + offset + half / halvesPerRegister : SScratchShare::NO_REGISTER;
            give(reg, firstHalf + half);
        }
    }
    return shares;
}

/// The registers that the message of a reload writes, from the halves of slots of each: the inverse of a store of its
/// form. Where registers are half registers, a read of eight lanes fills the two of a native register from the two halves
/// of one slot; a read of four lanes fills one register, or the first half of a whole one, from the first half of a slot.
std::vector<SScratchShare> ReloadShares(const CIRScratchInstructionLoomA& reload, bool hasHalfRegisters)
{
    const SIROperand& value = reload.Destination(0);
    const uint32_t first = value.Register();
    const uint32_t count = value.RegisterCount();
    const uint32_t slot = reload.Source(1).Immediate();
    std::vector<SScratchShare> shares;
    const auto whole = [](uint32_t from, uint32_t slots) {
        std::vector<uint32_t> halves;
        for (uint32_t half = 2 * from; half < 2 * (from + slots); ++half)
            halves.push_back(half);
        return halves;
    };
    switch (reload.GetDataSize())
    {
    case IR_TYPE_SIZE::BITS64:
        for (uint32_t row = 0; row < count; ++row)
        {
            const uint32_t slots = row + 1 == count && count % 2 != 0 ? 2 : 1;
            shares.push_back(
                {.reg = first + row, .halves = hasHalfRegisters ? std::vector<uint32_t>() : whole(slot + row, slots)});
        }
        return shares;
    case IR_TYPE_SIZE::BITS16: {
        const uint32_t slotsPerRegister = reload.Width() == 16 ? 2 : 1;
        for (uint32_t row = 0; row < count; ++row)
            shares.push_back({.reg = first + row, .halves = whole(slot + row * slotsPerRegister, slotsPerRegister)});
        return shares;
    }
    default: break;
    }
    for (uint32_t row = 0; row < count; ++row)
    {
        if (reload.Width() == 4)
            shares.push_back({.reg = first + row, .halves = {2 * (slot + row)}, .keepsRegister = !hasHalfRegisters});
        else if (!hasHalfRegisters)
            shares.push_back({.reg = first + row, .halves = whole(slot + row, 1)});
        else if (row % 2 == 0)
        {
            shares.push_back({.reg = first + row, .halves = {2 * (slot + row)}});
            shares.push_back({.reg = first + row + 1, .halves = {2 * (slot + row) + 1}});
        }
    }
    return shares;
}

/// Whether the compiled program runs in lane 0 alone: a fork or join phase on the SIMD path where one thread runs one
/// patch, which the kernel runs under a mask of that lane only.
bool RunsInOneLane(const COptimizer& optimizer, const SPipelineArguments& arguments)
{
    // Every hull compile is of one phase.
    if (arguments.stage != SHADER_TYPE::HULL || optimizer.Translator().IsVec4Path() || !optimizer.Shader())
        return false;
    const auto& phase = static_cast<const CHullPhase&>(*optimizer.Shader());
    if (!IsAnyOf(phase.GetPhaseKind(), HULL_PHASE_KIND::FORK, HULL_PHASE_KIND::JOIN))
        return false;
    return optimizer.Platform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_C ||
           phase.GetHullShader().ChooseDispatchMode() == HULL_DISPATCH_MODE::SINGLE_PATCH;
}

/// Where the rows of a payload value put their lanes, as its declaration has them: the barycentric coordinates of the
/// second half of 16 lanes hold lanes 8 to 15. None when every row holds the first eight lanes one a dword.
std::vector<uint32_t> DeclaredArrangements(const CIRPayloadDeclarationInstruction& declaration)
{
    std::vector<uint32_t> arrangements;
    bool isOtherwise = false;
    for (uint32_t part = 0; part < declaration.Destination(0).RegisterCount(); ++part)
    {
        const uint32_t arrangement = ArrangementOfLanes(declaration.GetExecutionGroupCode(0, part));
        arrangements.push_back(arrangement);
        isOtherwise |= arrangement != SCheckedOperand::LANE_A_DWORD;
    }
    if (!isOtherwise)
        arrangements.clear();
    return arrangements;
}

} // namespace

std::vector<uint32_t> StoredArrangements(const CIRInstruction& store, bool hasHalfRegisters)
{
    std::vector<uint32_t> arrangements;
    if (store.Kind() != IR_KIND::SCRATCH || store.Opcode() != IR_OPCODE::STORE_SCRATCH || hasHalfRegisters || store.IsNoMask() ||
        static_cast<const CIRScratchInstructionLoomA&>(store).GetDataSize() != IR_TYPE_SIZE::BITS32)
        return arrangements;
    bool isOtherwise = false;
    for (uint32_t row = 0; row < store.Source(1).RegisterCount(); ++row)
    {
        const uint32_t arrangement = ArrangementOfLanes(LanesOfMessageRegister(store.Width(), store.ChannelGroup(), false, row));
        arrangements.push_back(arrangement);
        isOtherwise |= arrangement != SCheckedOperand::LANE_A_DWORD;
    }
    if (!isOtherwise)
        arrangements.clear();
    return arrangements;
}

bool ReadScratchMessage(const CIRInstruction& instruction, bool hasHalfRegisters, std::vector<SPlacedStep>& steps)
{
    const bool isStore = instruction.IsScratchWrite();
    if (!isStore && !instruction.IsScratchRead())
        return false;
    // A store's value is its second source and its slot the third; a fill's value is its first destination and its slot the
    // second source. Every other destination is the message's header or the buffer that takes its response.
    const uint32_t slotSource = isStore ? 2 : 1;
    if (instruction.GetSourceSlotCount() <= slotSource || !instruction.Source(slotSource).IsImmediate())
        return false;
    for (uint32_t destination = isStore ? 0 : 1; destination < instruction.GetDestinationCount(); ++destination)
    {
        const SIROperand& written = instruction.Destination(destination);
        if (written.IsPresent())
            steps.push_back({.kind = PLACED_STEP::CLOBBER, .to = written.Register(), .rows = written.RegisterCount()});
    }
    const uint32_t slot = instruction.Source(slotSource).Immediate();
    const SIROperand& header = instruction.Source(0);
    const uint32_t headerRegister = header.IsPresent() && !header.IsImmediate() ? header.Register() : SPlacedStep::NO_HEADER;
    // The plain messages say by their width and data size which parts of slots they move; those through a header move
    // whole slots.
    const bool isPlain = IsAnyOf(instruction.Opcode(), IR_OPCODE::STORE_SCRATCH, IR_OPCODE::LOAD_SCRATCH);
    const auto* scratch = instruction.Kind() == IR_KIND::SCRATCH && isPlain
                              ? static_cast<const CIRScratchInstructionLoomA*>(&instruction)
                              : nullptr;
    if (isStore)
    {
        const SIROperand& value = instruction.Source(1);
        steps.push_back({.kind = PLACED_STEP::SPILL,
                         .from = value.Register(),
                         .rows = value.RegisterCount(),
                         .slot = slot,
                         .arrangements = StoredArrangements(instruction, hasHalfRegisters),
                         .shares = scratch ? StoreShares(*scratch, hasHalfRegisters) : std::vector<SScratchShare>(),
                         .header = headerRegister});
    }
    else
    {
        const SIROperand& value = instruction.Destination(0);
        steps.push_back({.kind = PLACED_STEP::RELOAD,
                         .to = value.Register(),
                         .rows = value.RegisterCount(),
                         .slot = slot,
                         .shares = scratch ? ReloadShares(*scratch, hasHalfRegisters) : std::vector<SScratchShare>(),
                         .header = headerRegister});
    }
    return true;
}

CCompileAllocationCheck::CCompileAllocationCheck()
{
    SetPipelineObserver(this);
}

CCompileAllocationCheck::~CCompileAllocationCheck()
{
    SetPipelineObserver(nullptr);
}

void CCompileAllocationCheck::SeeStep(const COptimizer& optimizer, const SPipelineArguments& arguments, PIPELINE_STEP step)
{
    using enum PIPELINE_STEP;
    if (!IsAnyOf(step, PRESSURE_DRIVEN_ALLOCATION, SINGLE_BLOCK_ALLOCATION, GENERAL_ALLOCATION))
        return;
    m_hasAllocated = true;
    // The last allocator to run is the one whose assignment stands: the pressure-driven one hands over to the general
    // allocator when it gives up.
    m_lastAllocation = step;
    if (m_reader)
        return;
    m_blocks.clear();
    m_calls.clear();
    m_declarations.clear();
    m_restores.clear();
    m_flagHalves.clear();
    CRegisterMap& map = optimizer.RegisterMap();
    for (const CRegisterMap::SPayloadRestore& restore : map.PayloadRestores())
    {
        if (restore.copy && !restore.copy->IsRemoved() && restore.copy->GetDestinationSlotCount() != 0)
            m_restores.push_back({restore.usage, restore.copy->Destination(0).Register()});
    }
    if (const CDeclarationList* declarations = map.Declarations())
    {
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
        {
            if (declaration && !declaration->IsRemoved() && declaration->Item().usage != PAYLOAD_USAGE::UNBOUND_ALLOWED &&
                declaration->GetDestinationSlotCount() != 0)
                m_declarations.push_back(
                    {declaration->Item(), declaration->Destination(0).Register(), DeclaredArrangements(*declaration)});
        }
    }
    for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
    {
        if (!record || !record->GetFlowGraph())
            continue;
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            m_blocks.push_back(block.Get());
    }
    const auto indexOf = [&](const CBasicBlock* block) {
        return static_cast<uint32_t>(std::find(m_blocks.begin(), m_blocks.end(), block) - m_blocks.begin());
    };
    for (uint32_t index = 0; index < m_blocks.size(); ++index)
    {
        // Counted as the reader counts the program's instructions, without the phis.
        uint32_t position = 0;
        for (const CIRInstruction& instruction : m_blocks[index]->Instructions())
        {
            if (IsPhiOpcode(instruction.Opcode()))
                continue;
            if (instruction.IsSubroutineCall())
            {
                const CFunctionRecord* callee = optimizer.FindSubroutineById(GetCalleeId(instruction));
                if (callee && callee->GetFlowGraph())
                {
                    const CFlowGraph& graph = *callee->GetFlowGraph();
                    m_calls.push_back({index, position, indexOf(graph.GetEntry()), indexOf(graph.GetExit())});
                }
                else
                {
                    m_faults.push_back("run " + std::to_string(m_runs + 1) + ": block " + std::to_string(index) +
                                       " calls a routine that the program has not");
                }
            }
            ++position;
        }
    }
    SIRReadingOptions options;
    options.budget = {arguments.budget, arguments.allocatorParameter};
    options.followsFlagLanes = FollowsFlagLanes(map, arguments.simdWidth);
    options.readSpillCode = [hasHalfRegisters = map.HasHalfRegisters()](const CIRInstruction& instruction,
                                                                        std::vector<SPlacedStep>& steps) {
        if (SPlacedStep transfer; ReadFlagTransfer(instruction, transfer))
        {
            steps.push_back(transfer);
            return true;
        }
        return ReadScratchMessage(instruction, hasHalfRegisters, steps);
    };
    // The writes that keep nothing which is read, found by the check's own search: those only write. The general allocator
    // marks the writes that it takes so (the reader faults a mark where the search finds a kept channel read).
    std::vector<bool> returnsToCaller(m_blocks.size(), false);
    for (uint32_t function = 1; function < optimizer.FunctionRecords().Size(); ++function)
    {
        const CFunctionRecord* record = optimizer.FunctionRecords()[function].Get();
        if (record && record->GetFlowGraph())
        {
            const uint32_t exit = indexOf(record->GetFlowGraph()->GetExit());
            if (exit < returnsToCaller.size())
                returnsToCaller[exit] = true;
        }
    }
    options.keptChannels = std::make_shared<const SKeptChannelReads>(FindKeptChannelReads(m_blocks, returnsToCaller));
    m_reader = std::make_unique<CIRAllocationReader>(m_blocks, std::move(options));
    if (arguments.simdWidth >= 32)
        m_flagHalves = FindFlagHalves(m_blocks);
}

std::vector<SFlagHalf> FindFlagHalves(std::span<CBasicBlock* const> blocks)
{
    std::vector<SFlagHalf> halves;
    for (uint32_t block = 0; block < blocks.size(); ++block)
    {
        uint32_t index = 0;
        for (const CIRInstruction& instruction : blocks[block]->Instructions())
        {
            if (IsPhiOpcode(instruction.Opcode()))
                continue;
            // Channel groups 0 and 1 are the first half of 32 lanes, 2 and 3 the second.
            const uint32_t group = instruction.ChannelGroup();
            const bool isInHalf = group <= 3 && !IsUndefOpcode(instruction.Opcode());
            uint32_t checked = 0;
            for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
            {
                if (!instruction.Destination(slot).IsPresent())
                    continue;
                if (isInHalf && slot >= instruction.GetDestinationCount())
                    halves.push_back({block, index, checked, group >= 2});
                ++checked;
            }
            ++index;
        }
    }
    return halves;
}

void PlaceFlagHalves(std::span<const SFlagHalf> halves, SCheckedProgram& program)
{
    for (const SFlagHalf& half : halves)
    {
        SCheckedOperand& flag = program.blocks[half.block].instructions[half.instruction].destinations[half.destination];
        flag.alignment = 2;
        flag.alignmentOffset = half.isSecondHalf ? 1 : 0;
    }
}

void AlignPairs(SCheckedProgram& program)
{
    for (SCheckedBlock& block : program.blocks)
    {
        for (SCheckedInstruction& instruction : block.instructions)
        {
            for (auto* operands : {&instruction.destinations, &instruction.sources})
            {
                for (SCheckedOperand& operand : *operands)
                {
                    // The payload lies where its layout puts it.
                    if (operand.file == CHECKED_FILE::MAIN && operand.rows % 2 == 0 &&
                        !program.entryRegisters.contains(operand.value))
                        operand.alignment = 2;
                }
            }
        }
    }
}

void CCompileAllocationCheck::PlacePayload(const CRegisterMap& map, std::span<const SDeclaredValue> declarations,
                                           std::span<const SRestoredValue> restores, SCheckedProgram& program)
{
    for (const SRestoredValue& restored : restores)
    {
        const auto first = std::find_if(declarations.begin(), declarations.end(),
                                        [&](const SDeclaredValue& declared) { return declared.item.usage == restored.usage; });
        uint32_t bound = 0;
        if (first != declarations.end() &&
            map.FindBoundRegister(
                {first->item.usage, {first->item.parameters[0], first->item.parameters[1], first->item.parameters[2]}}, bound))
            program.exitRegisters[restored.value] = bound;
    }
    bool isAnyBound = false;
    for (const SDeclaredValue& declared : declarations)
    {
        const SPayloadItem& item = declared.item;
        uint32_t bound = 0;
        if (!map.FindBoundRegister({item.usage, {item.parameters[0], item.parameters[1], item.parameters[2]}}, bound))
            continue;
        isAnyBound = true;
        program.entryRegisters[declared.value] = bound;
        if (!declared.arrangements.empty())
            program.entryArrangements[declared.value] = declared.arrangements;
    }
    // Without declarations the registers below the base are the payload's, each under its own number.
    if (isAnyBound)
        return;
    for (const SCheckedBlock& block : program.blocks)
    {
        for (const SCheckedInstruction& instruction : block.instructions)
        {
            for (const auto* operands : {&instruction.destinations, &instruction.sources})
            {
                for (const SCheckedOperand& operand : *operands)
                {
                    if (operand.file == CHECKED_FILE::MAIN && operand.value < map.GetBase())
                        program.entryRegisters[operand.value] = operand.value;
                }
            }
        }
    }
}

void CCompileAllocationCheck::SeeRunEnd(const COptimizer& optimizer, const SPipelineArguments& arguments,
                                        const SOptimizerResult& result, const ErrorCode& status)
{
    ++m_runs;
    const std::unique_ptr<CIRAllocationReader> reader = std::move(m_reader);
    const std::vector<SDeclaredValue> declarations = std::exchange(m_declarations, {});
    const std::vector<SRestoredValue> restores = std::exchange(m_restores, {});
    const std::vector<SFlagHalf> flagHalves = std::exchange(m_flagHalves, {});
    const bool hasAllocated = std::exchange(m_hasAllocated, false);
    // A run that failed leaves the program as far as it got. An allocation that does not fit writes no register back
    // unless it is the last attempt, which a driver that stops over the budget never makes, nor one that gives the width up
    // or is asked to compile again without a pass: then the program is left unallocated for the driver to try again.
    const bool isLastAttempt = arguments.mode != PIPELINE_MODE::STOP_OVER_BUDGET && !result.givesUp && !result.HasAnyReport();
    if (!reader || !hasAllocated || !status.Succeeded() || (result.isOverBudget && !isLastAttempt))
        return;
    ++m_checkedRuns;
    std::vector<std::string> faults;
    SCheckedProgram program = reader->Program();
    SAllocation allocation = reader->ReadAllocation(&faults, m_lastAllocation == PIPELINE_STEP::GENERAL_ALLOCATION);
    PlacePayload(optimizer.RegisterMap(), declarations, restores, program);
    // The general and single-block allocators start every operand of an even number of registers at an even register; the
    // pressure-driven one puts the flags of each half of 32 lanes at their parity.
    if (m_lastAllocation != PIPELINE_STEP::PRESSURE_DRIVEN_ALLOCATION)
        AlignPairs(program);
    else
        PlaceFlagHalves(flagHalves, program);
    // Every allocator's scratch messages take the payload's first thread header as their header.
    const auto header = std::find_if(declarations.begin(), declarations.end(), [](const SDeclaredValue& declared) {
        return declared.item.usage == PAYLOAD_USAGE::THREAD_HEADER;
    });
    if (header != declarations.end())
        program.messageHeader = header->value;
    CRandomAllocationProgram::JoinCalls(m_calls, program, allocation);
    program.runsInOneLane = RunsInOneLane(optimizer, arguments);
    program.startsWithLanesOff = arguments.stage == SHADER_TYPE::PIXEL && arguments.simdWidth == 16;
    for (std::string& fault : CheckAllocation(program, allocation))
        faults.push_back(std::move(fault));
    for (const std::string& fault : faults)
        m_faults.push_back("run " + std::to_string(m_runs) + ": " + fault);
}

} // namespace TARN::Test
