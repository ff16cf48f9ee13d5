#include "regalloc/register_demand_pass.h"

#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/block_liveness.h"
#include "optimizer/analysis/flow_graph.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// The rows that a register live at the end of a block stands for: those of the destination that defines it, else those of
/// the last source of its first reader that names it, else none.
uint32_t RowsOfLiveRegister(const CDefUseChains& chains, uint32_t number)
{
    if (const CIRInstruction* definition = chains.GetDefinition(number))
    {
        const uint32_t index = definition->FindDestinationByRegister(number);
        return index < definition->GetDestinationSlotCount() ? definition->Destination(index).RegisterCount() : 0;
    }
    const CIRInstruction* reader = chains.GetUse(number, 0);
    if (!reader)
        return 0;
    const std::span<const SIROperand> sources = reader->SourceSlots();
    for (auto source = sources.rbegin(); source != sources.rend(); ++source)
    {
        if (source->IsPresent() && !source->IsImmediate() && source->Register() == number)
            return source->RegisterCount();
    }
    return 0;
}

/// Whether a register's rows are counted as it becomes live or dies: when it has a definition that is not a split, whose
/// destinations only name parts of its source.
bool IsCountedDefinition(const CDefUseChains& chains, uint32_t number)
{
    const CIRInstruction* definition = chains.GetDefinition(number);
    return definition && definition->Kind() != IR_KIND::SPLIT;
}

class CDemandMeasure
{
public:
    CDemandMeasure(const CSparseBitSet* excluded, CSparseBitSet& live, SRegisterDemand& demand)
        : m_excluded(excluded), m_live(live), m_demand(demand)
    {
    }

    /// Makes room for remembering the rows of `registerCount` registers.
    [[nodiscard]] ErrorCode Prepare(uint32_t registerCount)
    {
        return ErrorCode::Allocated(m_rows.Assign(registerCount, UNKNOWN));
    }

    /// The walk from the block's end back to its first phi, or its first instruction.
    void MeasureBlock(CBasicBlock& block)
    {
        const CDefUseChains& chains = block.Chains();
        m_live.ClearAll();
        uint32_t count = 0;
        if (const CBlockLiveness* liveness = FindBlockLiveness(block))
        {
            const CSparseBitSet& liveOut = liveness->liveOut;
            m_live.UnionWith(liveOut);
            if (m_excluded)
                m_live.SubtractWith(*m_excluded);
            for (const uint32_t number : liveOut)
            {
                if (!m_excluded || !m_excluded->Test(number))
                    count += RowsOf(chains, number);
            }
        }
        uint32_t peak = count;
        for (CIRPosition position = block.end(); position != block.begin();)
        {
            const CIRInstruction& instruction = *--position;
            if (instruction.IsLivenessNeutral())
                continue;
            if (IsPhiOpcode(instruction.Opcode()))
                break;
            uint32_t operandRows = 0;
            const std::span<const SIROperand> destinations = instruction.DestinationSlots();
            for (auto destination = destinations.rbegin(); destination != destinations.rend(); ++destination)
            {
                const uint32_t rows = destination->RegisterCount();
                if (rows == 0)
                    continue;
                operandRows += rows;
                if (m_live.TestAndClear(destination->Register()) && IsCountedDefinition(chains, destination->Register()))
                    count -= std::min(count, rows);
            }
            const std::span<const SIROperand> sources = instruction.SourceSlots();
            for (auto source = sources.rbegin(); source != sources.rend(); ++source)
            {
                const uint32_t rows = source->RegisterCount();
                if (rows == 0 || source->IsImmediate())
                    continue;
                operandRows += rows;
                if (m_live.TestAndSet(source->Register()))
                    continue;
                if (IsCountedDefinition(chains, source->Register()))
                    count += rows;
                peak = std::max(peak, count);
            }
            m_demand.operandRows = std::max(m_demand.operandRows, operandRows);
        }
        block.SetRegisterDemand(peak);
        m_demand.demand = std::max(m_demand.demand, peak);
    }

private:
    static constexpr uint32_t UNKNOWN = UINT32_MAX;

    /// The rows of a live register, remembered: a register live through many blocks is looked up once. The chains stay as
    /// they are during a measure; blocks of other chains start the memory afresh.
    uint32_t RowsOf(const CDefUseChains& chains, uint32_t number)
    {
        if (&chains != m_rowsChains)
        {
            std::fill(m_rows.begin(), m_rows.end(), UNKNOWN);
            m_rowsChains = &chains;
        }
        if (number >= m_rows.Size())
            return RowsOfLiveRegister(chains, number);
        if (m_rows[number] == UNKNOWN)
            m_rows[number] = RowsOfLiveRegister(chains, number);
        return m_rows[number];
    }

    const CSparseBitSet* m_excluded;
    CSparseBitSet& m_live;
    SRegisterDemand& m_demand;
    CWordArray m_rows;
    const CDefUseChains* m_rowsChains = nullptr;
};

} // namespace

ErrorCode MeasureRegisterDemand(CAnalysisProgram& program, const CRegisterMap& map, SRegisterDemand& demand,
                                const CSparseBitSet* excluded)
{
    demand = {};
    CSparseBitSet live(&program.SetOwner());
    CDemandMeasure measure(excluded, live, demand);
    const uint32_t registerCount = map.GetBase() + map.GetAddedRegisterCount();
    ErrorCode status = measure.Prepare(registerCount);
    for (const CRefPtr<CFunctionRecord>& function : program.FunctionRecords())
    {
        const CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
        if (!graph)
            continue;
        if (status.Succeeded())
        {
            live.Resize(registerCount);
            if (!live.HasSize(registerCount))
                status = ErrorCode::OutOfMemory();
        }
        for (uint32_t index = graph->GetBlockCount(); index-- > 0;)
        {
            CBasicBlock& block = *graph->GetBlock(index);
            if (status.Succeeded())
            {
                measure.MeasureBlock(block);
                if (live.HasFailed())
                    status = ErrorCode::OutOfMemory();
            }
            else
                block.SetRegisterDemand(0);
        }
        if (!status.Succeeded())
            break;
    }
    live.Resize(0);
    return status;
}

} // namespace TARN
