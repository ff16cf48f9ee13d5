#include "tests/support/regalloc/compile_allocation_check.h"

#include "ir/basic_block.h"
#include "ir/flow_queries.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph.h"

#include <algorithm>

namespace TARN::Test
{

bool ReadScratchMessage(const CIRInstruction& instruction, std::vector<SPlacedStep>& steps)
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
    if (isStore)
    {
        const SIROperand& value = instruction.Source(1);
        steps.push_back({.kind = PLACED_STEP::SPILL, .from = value.Register(), .rows = value.RegisterCount(), .slot = slot});
    }
    else
    {
        const SIROperand& value = instruction.Destination(0);
        steps.push_back({.kind = PLACED_STEP::RELOAD, .to = value.Register(), .rows = value.RegisterCount(), .slot = slot});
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
    if (m_reader)
        return;
    m_blocks.clear();
    m_calls.clear();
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
    options.readSpillCode = [](const CIRInstruction& instruction, std::vector<SPlacedStep>& steps) {
        if (SPlacedStep transfer; ReadFlagTransfer(instruction, transfer))
        {
            steps.push_back(transfer);
            return true;
        }
        return ReadScratchMessage(instruction, steps);
    };
    m_reader = std::make_unique<CIRAllocationReader>(m_blocks, std::move(options));
}

void CCompileAllocationCheck::SeeRunEnd(const COptimizer&, const SPipelineArguments&, const SOptimizerResult& result,
                                        const ErrorCode& status)
{
    ++m_runs;
    const std::unique_ptr<CIRAllocationReader> reader = std::move(m_reader);
    const bool hasAllocated = std::exchange(m_hasAllocated, false);
    // A run that failed leaves the program as far as it got; one that reports a pass for the driver to compile again
    // without leaves it unallocated.
    if (!reader || !hasAllocated || !status.Succeeded() || (result.isOverBudget && result.HasAnyReport()))
        return;
    ++m_checkedRuns;
    std::vector<std::string> faults;
    SCheckedProgram program = reader->Program();
    SAllocation allocation = reader->ReadAllocation(&faults);
    CRandomAllocationProgram::JoinCalls(m_calls, program, allocation);
    for (std::string& fault : CheckAllocation(program, allocation))
        faults.push_back(std::move(fault));
    for (const std::string& fault : faults)
        m_faults.push_back("run " + std::to_string(m_runs) + ": " + fault);
}

} // namespace TARN::Test
