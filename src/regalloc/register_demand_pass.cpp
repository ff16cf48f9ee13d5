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

/// Marks a register whose rows the measure has not asked for yet.
constexpr uint32_t g_cRowsNotLearned = UINT32_MAX;

class CDemandMeasure
{
public:
    CDemandMeasure(const CSparseBitSet* excluded, CSparseBitSet& live, SRegisterDemand& demand)
        : m_excluded(excluded), m_live(live), m_demand(demand), m_otherRows(&live), m_scratch(&live)
    {
    }

    /// Makes room for the rows of `registerCount` registers.
    [[nodiscard]] ErrorCode Prepare(uint32_t registerCount)
    {
        m_otherRows.Resize(registerCount);
        return ErrorCode::Allocated(m_rows.Assign(registerCount, 0) && m_otherRows.HasSize(registerCount));
    }

    bool HasFailed() const { return m_live.HasFailed() || m_otherRows.HasFailed() || m_scratch.HasFailed(); }

    /// The walk from the block's end back to its first phi, or its first instruction.
    void MeasureBlock(CBasicBlock& block)
    {
        const CDefUseChains& chains = block.Chains();
        uint32_t count = 0;
        if (const CBlockLiveness* liveness = FindBlockLiveness(block))
        {
            const CSparseBitSet& liveOut = liveness->liveOut;
            // A set of the same size is copied over the walk's own, which keeps its blocks from one block to the next;
            // emptied and united, it would give them back and take new ones for every block.
            if (liveOut.Size() == m_live.Size())
                m_live.Assign(liveOut);
            else
            {
                m_live.ClearAll();
                m_live.UnionWith(liveOut);
            }
            if (m_excluded)
                m_live.SubtractWith(*m_excluded);
            count = SumRows(chains);
        }
        else
            m_live.ClearAll();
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
    /// The rows of the live registers not met before, and the set of those whose rows are not 1; learned again when a block
    /// has other chains than the one before. Only registers that are live are asked: the chains may still name, for a
    /// register that nothing reads any more, a definition that has been removed.
    void LearnRows(const CDefUseChains& chains)
    {
        if (&chains != m_rowsChains)
        {
            m_rowsChains = &chains;
            m_otherRows.ClearAll();
            std::fill(m_rows.begin(), m_rows.end(), g_cRowsNotLearned);
        }
        for (const uint32_t number : m_live)
        {
            if (number >= m_rows.Size())
                break;
            if (m_rows[number] != g_cRowsNotLearned)
                continue;
            m_rows[number] = RowsOfLiveRegister(chains, number);
            if (m_rows[number] != 1)
                m_otherRows.Set(number);
        }
    }

    /// The rows of the registers of the live set: one each, counted a word at a time, and the difference for the few whose
    /// rows are not 1. Live sets that hold much of the program are summed without a walk over their members.
    uint32_t SumRows(const CDefUseChains& chains)
    {
        LearnRows(chains);
        int64_t sum = m_live.Count();
        // Most programs have no register of other rows than 1: then nothing is added, and the copy is not made.
        if (!m_otherRows.IsEmpty())
        {
            m_scratch.Assign(m_live);
            m_scratch.IntersectWith(m_otherRows);
            for (const uint32_t number : m_scratch)
                sum += int64_t{m_rows[number]} - 1;
        }
        for (const uint32_t number : m_live.MembersFrom(m_rows.Size()))
            sum += int64_t{RowsOfLiveRegister(chains, number)} - 1;
        return static_cast<uint32_t>(sum);
    }

    const CSparseBitSet* m_excluded;
    CSparseBitSet& m_live;
    SRegisterDemand& m_demand;
    CWordArray m_rows;
    CSparseBitSet m_otherRows;
    CSparseBitSet m_scratch;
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
                if (measure.HasFailed())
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
