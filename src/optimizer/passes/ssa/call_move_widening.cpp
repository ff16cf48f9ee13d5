/*
 * Finds how many registers of each value are read and widens one-register copies to match. A walk
 * over the source operands seeds a table indexed by register number; phis then pass their result's
 * count to their sources, and widened copies pass theirs to the register they read. Counts only
 * grow, and the last two steps repeat until no copy raises one. Seeding and spreading cover every
 * function with a flow graph, even when widening is limited to subroutine entries.
 */
#include "optimizer/passes/ssa/call_move_widening.h"

#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Every block of every function, the last first.
template <class Visit>
ErrorCode ForEachBlock(CAnalysisProgram& program, Visit visit)
{
    for (const CRefPtr<CFunctionRecord>& function : program.FunctionRecords())
    {
        const CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
        if (!graph)
            continue;
        // Going backwards lets one sweep carry a count from a phi's result through several phis in
        // earlier blocks.
        for (uint32_t index = graph->GetBlockCount(); index-- > 0;)
            TARN_TRY(visit(*graph->GetBlock(index)));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CCallMoveWideningPass::Raise(uint32_t number, uint32_t count, bool& changed)
{
    // An equal or smaller count must leave `changed` alone, or the loops that wait for a quiet
    // round would not end.
    if (CountOf(number) >= count)
        return ErrorCode::Ok();
    TARN_TRY_ALLOC(m_widths.Set(number, static_cast<uint8_t>(count)));
    changed = true;
    return ErrorCode::Ok();
}

ErrorCode CCallMoveWideningPass::Run(uint32_t width, bool widensEveryBlock)
{
    // The pass takes no fresh registers, so this size holds for the whole run.
    TARN_TRY_ALLOC(m_widths.Assign(m_context.registers.GetBase() + m_context.registers.GetAddedRegisterCount(), uint8_t{0}));
    TARN_TRY(Collect());
    for (bool changed = true; changed;)
    {
        // Spreading comes first because a move takes its width from the count of its destination,
        // which may reach it only through a phi.
        TARN_TRY(Spread());
        changed = false;
        for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
        {
            CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr;
            if (!graph)
                continue;
            if (widensEveryBlock)
            {
                for (uint32_t index = graph->GetBlockCount(); index-- > 0;)
                    TARN_TRY(Widen(*graph->GetBlock(index), width, changed));
            }
            else if (!function->IsMainFunction() && graph->GetEntry())
                TARN_TRY(Widen(*graph->GetEntry(), width, changed));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CCallMoveWideningPass::Collect()
{
    // Not read afterwards: the first round in Run happens whether or not a count was raised here.
    bool changed = false;
    return ForEachBlock(m_context.program, [&](CBasicBlock& block) {
        for (const CIRInstruction& instruction : block.Instructions())
        {
            for (const SIROperand& source : instruction.SourceSlots())
            {
                if (source.IsPresent())
                    TARN_TRY(Raise(source.Register(), source.RegisterCount(), changed));
            }
        }
        return ErrorCode::Ok();
    });
}

// Until a whole sweep changes nothing: each phi's sources are read as wide as its result.
ErrorCode CCallMoveWideningPass::Spread()
{
    for (bool changed = true; changed;)
    {
        changed = false;
        const ErrorCode status = ForEachBlock(m_context.program, [&](CBasicBlock& block) {
            for (const CIRInstruction* phi : block.Markers())
            {
                const uint32_t count = CountOf(phi->DestinationSlots()[0].Register());
                for (const SIROperand& source : phi->SourceSlots())
                    TARN_TRY(Raise(source.Register(), count, changed));
            }
            return ErrorCode::Ok();
        });
        TARN_TRY(status);
    }
    return ErrorCode::Ok();
}

ErrorCode CCallMoveWideningPass::Widen(CBasicBlock& block, uint32_t width, bool& changed)
{
    for (CIRInstruction& move : block.Instructions())
    {
        // The last test also passes over moves widened in an earlier round, so each is widened and
        // counted once.
        if (!IsCopyOpcode(move.Opcode()) || move.IsRemoved() || move.GetDestinationSlotCount() != 1 ||
            move.GetSourceSlotCount() == 0 || move.DestinationSlots()[0].RegisterCount() != 1)
            continue;
        SIROperand& destination = move.DestinationSlots()[0];
        SIROperand& source = move.SourceSlots()[0];
        uint32_t count = CountOf(destination.Register());
        if (const CIRInstruction* producer = m_context.chains.GetDefinition(source.Register()))
        {
            // This stands before the count test, so a move that stays one register wide takes it
            // over too.
            if (producer->IsNoMask())
                move.SetNoMask();
            // At sixteen lanes a value that its producer writes in two registers is copied whole even when nothing reads it
            // so.
            if (count == 1 && width == 16)
            {
                for (const SIROperand& written : producer->DestinationSlots())
                {
                    if (written.IsRegister(source.Register()))
                        count = std::max(count, written.RegisterCount());
                }
            }
        }
        if (count <= 1)
            continue;
        move.SetWidth(width);
        source.SetRegisterCount(count);
        destination.SetRegisterCount(count);
        ++m_changeCount;
        // With r8 read as two registers, a move from r5 to r8 raises r5 from 1 to 2; that forces
        // another round, in which a phi writing r5 passes the 2 to its sources.
        TARN_TRY(Raise(source.Register(), count, changed));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
