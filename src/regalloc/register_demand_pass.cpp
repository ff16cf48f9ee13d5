#include "regalloc/register_demand_pass.h"

#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/liveness/block_liveness.h"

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

/// Whether a register's rows are counted as it becomes live or dies: when it has a definition. The parts that a split
/// makes count as any other value: they hold registers of their own once the split has read its source, so that leaving
/// them out would miss every value read through a split from there on, while the live-out count includes them.
bool IsCountedDefinition(const CDefUseChains& chains, uint32_t number)
{
    return chains.GetDefinition(number) != nullptr;
}

/// Marks a register whose rows the measure has not asked for yet.
constexpr uint32_t g_cRowsNotLearned = UINT32_MAX;

class CDemandMeasure
{
public:
    CDemandMeasure(const CSparseBitSet* excluded, SRegisterDemand& demand) : m_excluded(excluded), m_demand(demand) {}

    /// Makes room for the rows and the walk's marks of `registerCount` registers.
    [[nodiscard]] ErrorCode Prepare(uint32_t registerCount)
    {
        return ErrorCode::Allocated(m_rows.Assign(registerCount, 0) && m_marks.Assign(registerCount, 0));
    }

    bool HasFailed() const { return m_hasFailed; }

    /// The walk from the block's end back to its first phi, or its first instruction.
    void MeasureBlock(CBasicBlock& block)
    {
        const CDefUseChains& chains = block.Chains();
        StartBlock();
        uint32_t count = 0;
        if (const CBlockLiveness* liveness = FindBlockLiveness(block))
            count = MarkLiveOut(chains, liveness->liveOut);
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
                if (Unmark(destination->Register()) && IsCountedDefinition(chains, destination->Register()))
                    count -= std::min(count, rows);
            }
            const std::span<const SIROperand> sources = instruction.SourceSlots();
            for (auto source = sources.rbegin(); source != sources.rend(); ++source)
            {
                const uint32_t rows = source->RegisterCount();
                if (rows == 0 || source->IsImmediate())
                    continue;
                operandRows += rows;
                if (!Mark(source->Register()))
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
    /// The walk's live registers are those marked with its block's stamp: a block starts with none, with no set to empty.
    void StartBlock()
    {
        if (++m_stamp != 0)
            return;
        std::ranges::fill(m_marks, 0);
        m_stamp = 1;
    }

    /// Whether the register was not live before; it is afterwards. A register beyond the marks widens them.
    bool Mark(uint32_t number)
    {
        if (number >= m_marks.Size() && !m_marks.Resize(number + 1))
        {
            m_hasFailed = true;
            return false;
        }
        if (m_marks[number] == m_stamp)
            return false;
        m_marks[number] = m_stamp;
        return true;
    }

    /// Whether the register was live; it is not afterwards.
    bool Unmark(uint32_t number)
    {
        if (number >= m_marks.Size() || m_marks[number] != m_stamp)
            return false;
        m_marks[number] = 0;
        return true;
    }

    /// Marks the live-out registers that are not excluded, and gives the sum of their rows. The rows of a register are
    /// learned the first time it is live, and learned again when a block has other chains than the one before. Only
    /// registers that are live are asked: the chains may still name, for a register that nothing reads any more, a
    /// definition that has been removed.
    uint32_t MarkLiveOut(const CDefUseChains& chains, const CSparseBitSet& liveOut)
    {
        if (&chains != m_rowsChains)
        {
            m_rowsChains = &chains;
            std::ranges::fill(m_rows, g_cRowsNotLearned);
        }
        int64_t sum = 0;
        for (const uint32_t number : liveOut)
        {
            if (m_excluded && m_excluded->Test(number))
                continue;
            Mark(number);
            if (number >= m_rows.Size())
            {
                sum += RowsOfLiveRegister(chains, number);
                continue;
            }
            if (m_rows[number] == g_cRowsNotLearned)
                m_rows[number] = RowsOfLiveRegister(chains, number);
            sum += m_rows[number];
        }
        return static_cast<uint32_t>(sum);
    }

    const CSparseBitSet* m_excluded;
    SRegisterDemand& m_demand;
    CWordArray m_rows;
    CWordArray m_marks;
    uint32_t m_stamp = 0;
    bool m_hasFailed = false;
    const CDefUseChains* m_rowsChains = nullptr;
};

} // namespace

ErrorCode MeasureRegisterDemand(CAnalysisProgram& program, const CRegisterMap& map, SRegisterDemand& demand,
                                const CSparseBitSet* excluded)
{
    demand = {};
    CDemandMeasure measure(excluded, demand);
    ErrorCode status = measure.Prepare(map.GetBase() + map.GetAddedRegisterCount());
    for (const CRefPtr<CFunctionRecord>& function : program.FunctionRecords())
    {
        const CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
        if (!graph)
            continue;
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
    return status;
}

} // namespace TARN
