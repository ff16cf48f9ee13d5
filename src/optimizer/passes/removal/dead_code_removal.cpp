#include "optimizer/passes/removal/dead_code_removal.h"

#include "compiler/shader/shader.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "ir/read_destinations.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/containers/array.h"

#include <tarn/shader_input_decl.h>

#include <span>

namespace TARN
{
namespace
{

[[gnu::always_inline]] inline bool HasReadResult(const CIRInstruction& instruction, const CDefUseChains& chains)
{
    if (HasReadDestination(instruction, chains))
        return true;
    // A result left in the accumulator is read by the instructions after it, which the chains do not record. Asked only of
    // a result that no chain reads: the answer lies in the kind's own fields, past those that the walk reads of every
    // instruction, and a large program's walk would fetch them from memory for each one.
    return instruction.WritesAccumulator();
}

/// Kept inline, with what it asks of the chains: the walk asks this of every instruction that it passes.
[[gnu::always_inline]] inline bool IsDeadCode(const CIRInstruction& instruction, const CDefUseChains& chains)
{
    // Most results are read: that test, the cheaper one, comes before the question of effects.
    return instruction.IsRemoved() ||
           (instruction.GetDestinationSlotCount() != 0 && !HasReadResult(instruction, chains) && !instruction.HasSideEffects());
}

/// Whether a walk of the block would change it: remove an instruction or tell one its block.
bool HoldsDeadCode(const CBasicBlock& block, const CDefUseChains& chains)
{
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (IsCleanUpWork(instruction, block, chains))
            return true;
    }
    return false;
}

/// Whether the walk of the block that read `released` last, and removed their readers, left an instruction dead behind it.
/// A walk clears its block's mark before it starts, and every removal marks the block again for the block's producers whose
/// last reader it was. Those ahead of the walk it meets still; only one that it has passed, whose value a reader before it
/// takes round a loop, can be left dead, and is the latest writer still recorded.
bool LeavesDeadCodeBehind(const CBasicBlock& block, std::span<const uint32_t> released, const CDefUseChains& chains)
{
    for (const uint32_t number : released)
    {
        const CIRInstruction* definition = chains.GetDefinition(number);
        if (definition && definition->Block() == &block && IsDeadCode(*definition, chains))
            return true;
    }
    return false;
}

/// An input that the shader declares with the edge flag usage stays declared, read or not.
bool IsKeptInput(const CIRPayloadDeclarationInstruction& declaration, const CShaderInputDecl* inputs)
{
    const SPayloadItem& item = declaration.Item();
    if (item.usage != PAYLOAD_USAGE::ATTRIBUTE_INPUT || !inputs)
        return false;
    const uint32_t input = item.parameters[0];
    return inputs->IsDeclared(input) &&
           inputs->GetUsage(input, static_cast<SHADER_CHANNEL>(item.parameters[1])) == SHADER_USAGE::EDGE_FLAG;
}

} // namespace

bool IsCleanUpWork(const CIRInstruction& instruction, const CBasicBlock& block, const CDefUseChains& chains)
{
    return instruction.Block() != &block || IsDeadCode(instruction, chains);
}

ErrorCode CPass::RemoveDeadCode()
{
    return ForEachFunction([this](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        TARN_REQUIRE(graph);
        // Readers tend to come after what they read: from the exit side, one walk clears a block's chains of dead code.
        const CArray<uint32_t>& order = graph->PostDominatorOrder();
        const uint32_t count = order.Size();
        for (uint32_t step = 0; step < count; ++step)
        {
            const uint32_t position = order.Size() - 1 - step;
            CBasicBlock* block = graph->FindBlockById(order.GetAt(position));
            TARN_REQUIRE(block);
            // A block that nothing has marked since its last walk holds no dead code: its instructions were all live then,
            // and whatever can leave one dead marks the block.
            if (!block->MayHoldDeadCode())
            {
                TARN_REQUIRE(!g_cChecksSkippedWalks || !HoldsDeadCode(*block, Chains()));
                continue;
            }
            block->NoteCleanUpWalk();
            TARN_TRY(RemoveDeadInBlock(block));
        }
        return ErrorCode::Ok();
    });
}

ErrorCode CPass::RemoveDeadInBlock(CBasicBlock* block)
{
    TARN_REQUIRE(block);
    CIRInstructionList& instructions = block->Instructions();
    if (instructions.IsEmpty())
        return ErrorCode::Ok();
    // Backwards, so that removing a reader lets its producers be found dead in the same walk.
    CIRPosition position = instructions.end().Previous();
    // The registers that the removed instructions read. Without chains to ask, the block stays marked.
    CArray<uint32_t> released;
    const bool isTracking = Chains().IsTracking();
    for (;;)
    {
        CIRInstruction& instruction = *position;
        const bool isFirst = position == instructions.begin();
        const CIRPosition previous = position.Previous();
        // Written only where it differs, so that a walk over a large program leaves the instructions it passes unwritten.
        if (instruction.Block() != block)
            instruction.SetBlock(block);
        if (IsDeadCode(instruction, Chains()))
        {
            for (const SIROperand& source : instruction.SourceSlots())
                TARN_TRY_ALLOC(!isTracking || !source.IsPresent() || released.Append(source.Register()));
            block->RemoveInstruction(position);
            ++m_cleanedCount;
        }
        if (isFirst)
            break;
        position = previous;
    }
    if (isTracking && !LeavesDeadCodeBehind(*block, released.Span(), Chains()))
        instructions.ClearMayHoldDeadCode();
    return ErrorCode::Ok();
}

ErrorCode CPass::RemoveUnusedDeclarations()
{
    const CShader* shader = Translator().GetShader();
    const CShaderInputDecl* inputs = shader ? shader->GetInputDeclarations() : nullptr;
    CDeclarationList& declarations = Optimizer().Declarations();
    for (auto cell = declarations.begin(); cell != declarations.end();)
    {
        CIRPayloadDeclarationInstruction& declaration = **cell;
        const uint32_t number = declaration.Destination(0).Register();
        if (Chains().HasMoreUsesThan(number, 0) || declaration.Item().usage == PAYLOAD_USAGE::THREAD_HEADER ||
            IsKeptInput(declaration, inputs))
        {
            ++cell;
            continue;
        }
        TARN_TRY(declaration.RemoveFromDefUse(Chains()));
        cell = declarations.Remove(cell);
        ++m_cleanedCount;
    }
    return ErrorCode::Ok();
}

ErrorCode CPass::RemoveDeadCodeAndDeclarations()
{
    TARN_TRY(RemoveDeadCode());
    return RemoveUnusedDeclarations();
}

ErrorCode RunCleanupPair(COptimizer& optimizer, uint32_t& runs)
{
    bool hasRemoved = false;
    return RunCleanupPair(optimizer, runs, hasRemoved);
}

ErrorCode RunCleanupPair(COptimizer& optimizer, uint32_t& runs, bool& hasRemoved)
{
    ++runs;
    hasRemoved = false;
    return RunPass<CPass>(optimizer, [&](CPass& pass) {
        const ErrorCode status = pass.RemoveDeadCodeAndDeclarations();
        hasRemoved = pass.GetCleanedCount() != 0;
        return status;
    });
}

ErrorCode RemoveSelfCopies(CBasicBlock* block)
{
    TARN_REQUIRE(block);
    for (CIRPosition position = block->begin(); position != block->end();)
    {
        const CIRInstruction& instruction = *position;
        const bool isSelfCopy = IsCopyOpcode(instruction.Opcode()) && instruction.GetDestinationCount() > 0 &&
                                instruction.GetSourceCount() > 0 &&
                                instruction.Source(0).Register() == instruction.Destination(0).Register();
        position = isSelfCopy ? block->RemoveInstruction(position) : position.Next();
    }
    return ErrorCode::Ok();
}

} // namespace TARN
