/*
 * Walks the program's one block from front to back and renumbers it in place, with m_current
 * holding the latest value of each old register number. Reads are replaced by the current value
 * and recorded as uses, each write takes a new number and becomes its definition, and foldable
 * copies vanish by passing their source's value on. With no branches to leave, values go straight
 * into m_current, without the undo entries and phis of the whole-program renaming.
 */
#include "optimizer/passes/ssa/ssa_construction.h"

#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/ssa/ssa_construction/copy_rules.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// A whole copy of one register into another, which renaming folds away: its destination takes the source's value.
bool IsFoldableCopy(const CIRInstruction& instruction)
{
    // A merging copy also depends on its destination's old content, so one source number cannot
    // stand for it. The single slot on each side matters because removing the copy would drop
    // whatever a second slot carries. A narrowed destination keeps its copy here even where
    // IsFoldableMove would accept a matching producer.
    return IsCopyOpcode(instruction.Opcode()) && !instruction.IsNoMask() && !IsMergingCopy(instruction) &&
           instruction.GetDestinationSlotCount() == 1 && instruction.GetSourceSlotCount() == 1 &&
           instruction.SourceSlots()[0].IsPresent() &&
           !(instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsNarrowed());
}

} // namespace

// ---- One block alone

ErrorCode CSsaConstructionPass::RunSingleBlock()
{
    const CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    const CFlowGraph* graph = functions.IsEmpty() || !functions[0] ? nullptr : functions[0]->GetFlowGraph();
    TARN_REQUIRE(graph);
    TARN_REQUIRE(functions.Size() == 1 || graph->GetBlockCount() == 1);
    TARN_TRY_ALLOC(m_current.Assign(m_registerCount, SRegisterValue{}));
    TARN_TRY(RenumberDeclarations());
    // Seeding must follow the reset of m_current: a declared register read before the block writes
    // it then finds its declared number instead of becoming undefined.
    for (const SDeclaredValue& declared : m_declared)
    {
        if (declared.variable < m_registerCount)
            m_current[declared.variable] = declared.value;
    }
    CBasicBlock* block = graph->GetBlock(0);
    TARN_REQUIRE(block);
    const auto valueOf = [&](uint32_t variable, CIRInstruction& reader, CIRPosition position, uint32_t slot,
                             SRegisterValue& value) {
        TARN_REQUIRE(variable < m_registerCount);
        // The marker's value is stored in m_current, so later reads of the same variable share it
        // until a write replaces it.
        if (!m_current[variable].IsSet())
            TARN_TRY(DefineUndefinedValue(m_context, *graph, *block, position, reader, slot, m_current[variable]));
        value = m_current[variable];
        return ErrorCode::Ok();
    };
    for (CIRPosition position = block->begin(); position != block->end();)
    {
        CIRInstruction& instruction = *position;
        // Such a marker already carries its final number, which must not be looked up as an old
        // register.
        const bool isMadeHere = IsUndefOpcode(instruction.Opcode()) && instruction.GetDestinationSlotCount() > 0 &&
                                m_context.chains.GetDefinition(instruction.DestinationSlots()[0].Register()) == &instruction;
        if (isMadeHere)
        {
            ++position;
            continue;
        }
        if (IsFoldableCopy(instruction))
        {
            const SIROperand& source = instruction.SourceSlots()[0];
            const SIROperand& destination = instruction.DestinationSlots()[0];
            SRegisterValue value;
            TARN_TRY(valueOf(source.Register(), instruction, position, 0, value));
            TARN_REQUIRE(destination.Register() < m_registerCount);
            if (instruction.GetCountedSourceCount() > 0)
                value.selector = std::max({source.Selector(), value.selector, destination.Selector()});
            // With register 3 at value 40, a copy into 5 makes later reads of 5 use 40. They still
            // do after 3 is rewritten as 41, since the entry holds the value and not the register.
            m_current[destination.Register()] = value;
            position = block->RemoveInstruction(position);
            continue;
        }
        // Sources go before destinations, so an instruction that reads and writes register 3 reads
        // the old value.
        std::span<SIROperand> sources = instruction.SourceSlots();
        for (uint32_t slot = 0; slot < sources.size(); ++slot)
        {
            if (!sources[slot].IsPresent())
                continue;
            SRegisterValue value;
            TARN_TRY(valueOf(sources[slot].Register(), instruction, position, slot, value));
            if (slot < instruction.GetCountedSourceCount())
                sources[slot].SetSelector(WiderSelector(sources[slot].Selector(), value.selector));
            sources[slot].SetRegister(value.number);
            TARN_TRY(m_context.chains.AddUse(value.number, instruction));
        }
        instruction.SetBlock(block);
        std::span<SIROperand> destinations = instruction.DestinationSlots();
        for (uint32_t slot = 0; slot < destinations.size(); ++slot)
        {
            SIROperand& destination = destinations[slot];
            if (!destination.IsPresent())
                continue;
            TARN_REQUIRE(destination.Register() < m_registerCount);
            const uint32_t number = NewDestinationNumber(instruction, slot);
            m_current[destination.Register()] = {number, OPERAND_SELECTOR::FULL};
            instruction.SetDestinationRegister(slot, number);
            TARN_TRY(m_context.chains.SetDefinition(number, &instruction));
        }
        ++position;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
