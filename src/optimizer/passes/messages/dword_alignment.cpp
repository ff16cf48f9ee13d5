/*
 * Run keeps one bit per register, set when the register may hold a value that is not a multiple of
 * four. SeedOutsideValues sets the first bits, PropagateToFixedPoint spreads them through the
 * instructions, and MarkBlock then reads them to mark loads and stores. The order matters, because
 * a clear bit is only an assumption until a whole sweep adds nothing more. No step here clears a
 * bit again.
 */
#include "optimizer/passes/messages/dword_alignment.h"

#include "compiler/target/option_list.h"
#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{
namespace
{

constexpr uint32_t g_cDwordBytes = 4;

} // namespace

ErrorCode CDwordAlignmentPass::Run()
{
    const SOptionTable& options = Optimizer().Options();
    // The general option switches on both tests. With MARK_ALIGNED_LOADS alone, loads are tested
    // and stores are not.
    const bool checksAll = options.IsOn(OPTION::MARK_ALIGNED_ACCESSES);
    const bool checksLoads = checksAll || options.IsOn(OPTION::MARK_ALIGNED_LOADS);
    const bool checksStores = checksAll || options.IsOn(OPTION::MARK_ALIGNED_STORES);
    if (!checksLoads && !checksStores)
        return ErrorCode::Ok();

    // Every register that an instruction names must have its bit: a number past the end would read as a known multiple.
    CBitVector nonMultiples;
    // The largest of three bounds is taken. With 90 translated registers, 110 in the chains, a
    // base of 100 and 20 added registers, the set gets max(90, 110, 120) = 120 bits.
    const uint32_t registerCount = std::max({RegisterMap().GetTranslatedRegisterEnd(), Chains().GetRegisterCount(),
                                             RegisterMap().GetBase() + RegisterMap().GetAddedRegisterCount()});
    TARN_TRY_ALLOC(nonMultiples.Resize(registerCount));
    TARN_TRY(SeedOutsideValues(nonMultiples));
    TARN_TRY(PropagateToFixedPoint(nonMultiples));
    return ForEachFunction([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            TARN_TRY(MarkBlock(*block, checksLoads, checksStores, nonMultiples));
        return ErrorCode::Ok();
    });
}

// Sets the starting bits from three sources: all numbers below the base, registers without a
// definition or defined by a payload declaration, and every register that the declarations'
// destinations cover.
ErrorCode CDwordAlignmentPass::SeedOutsideValues(CBitVector& nonMultiples) const
{
    // The registers bound to the payload, and those that the translator made before numbering started over.
    for (uint32_t number = 0; number < RegisterMap().GetBase(); ++number)
        nonMultiples.Assign(number, true);
    for (uint32_t number = 0; number < nonMultiples.Size(); ++number)
    {
        const CIRInstruction* definition = Chains().GetDefinition(number);
        if (!definition || definition->Opcode() == IR_OPCODE::DECLARE_PAYLOAD)
            nonMultiples.Assign(number, true);
    }
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        for (const SIROperand& destination : declaration->DestinationSlots())
        {
            // A destination can span several registers: one at 12 with a count of 3 sets bits 12,
            // 13 and 14. An absent destination runs the loop zero times.
            for (uint32_t offset = 0; destination.IsPresent() && offset < destination.RegisterCount(); ++offset)
            {
                const uint32_t number = destination.Register() + offset;
                // A declaration may name a register past the computed end, so the set grows before
                // the bit is assigned.
                if (number >= nonMultiples.Size())
                    TARN_TRY_ALLOC(nonMultiples.Resize(number + 1));
                nonMultiples.Assign(number, true);
            }
        }
    }
    return ErrorCode::Ok();
}

// One sweep is not enough where a loop carries a value backwards. If an instruction early in the
// loop computes r5 from r9 and a later one makes r9 a non-multiple, the first sweep can set r9,
// the second r5, and the third finds nothing new and ends the search.
ErrorCode CDwordAlignmentPass::PropagateToFixedPoint(CBitVector& nonMultiples)
{
    // The set only grows, so this ends after at most one sweep a register.
    const auto sweep = [&](bool& changed) {
        return ForEachFunction([&](CFunctionRecord& function) {
            const CFlowGraph* graph = function.GetFlowGraph();
            if (!graph)
                return ErrorCode::Ok();
            for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            {
                for (const CIRInstruction& instruction : block->Instructions())
                {
                    if (!instruction.IsRemoved())
                        TARN_TRY(instruction.PropagateNonMultiple(g_cDwordBytes, nonMultiples, changed));
                }
            }
            return ErrorCode::Ok();
        });
    };
    for (bool changed = true; changed;)
    {
        // Reset before each sweep, so that the flag reports only what this sweep added.
        changed = false;
        TARN_TRY(sweep(changed));
    }
    return ErrorCode::Ok();
}

// Needs the finished set; with bits still to come, an access could be marked on an assumption that
// a later sweep overturns.
ErrorCode CDwordAlignmentPass::MarkBlock(CBasicBlock& block, bool checksLoads, bool checksStores,
                                         const CBitVector& nonMultiples) const
{
    for (CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved() || instruction.Kind() != IR_KIND::COMPUTE_RESOURCE)
            continue;
        // Only the plain load and store opcodes are considered, each under its own switch; other
        // instructions of the same kind pass unmarked.
        const bool isChecked = (instruction.Opcode() == IR_OPCODE::COMPUTE_LOAD && checksLoads) ||
                               (instruction.Opcode() == IR_OPCODE::COMPUTE_STORE && checksStores);
        if (isChecked)
            TARN_TRY(static_cast<CIRComputeResourceInstruction&>(instruction).MarkAlignedOffset(nonMultiples));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
