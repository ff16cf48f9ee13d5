/*
 * Run joins four independent heuristics into one verdict, and each that is switched on measures
 * the program afresh, keeping nothing in the pass. They walk the blocks through
 * ForEachBlockBackward and mostly weigh what they find by loop depth, doubling for each level.
 * HasHeavyLoops depends on the order of that walk, because it recognises loop nests by the change
 * of depth from one block to the next. HasDenseBlocks judges each function alone, while the
 * sampler and loop counts run over the whole program.
 */
#include "optimizer/passes/records/simd32_profitability.h"

#include "ir/basic_block.h"
#include "ir/kinds/compute/compute_resource_instruction.h"

#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "support/containers/array.h"
#include <tarn/il_register_type.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// A loop region of fewer instructions than this that accesses shared memory counts for nothing.
constexpr uint32_t g_cShortLoopInstructions = 24;
// Caps the weight of one sampler message at 16, however deep its loop is.
constexpr uint32_t g_cMaxSamplerDepth = 4;
constexpr uint32_t g_cSamplerWeightLimit = 32;
// With a budget of 128, a demand of 96 is still accepted and 97 is rejected.
constexpr double g_cDemandShare = 0.75;

// The limits of HasDenseBlocks. Work is counted in units of one full-width instruction, before
// weighting by loop depth; the averages are weighted.
constexpr uint32_t g_cDenseMinimumWork = 65;
constexpr uint32_t g_cDenseLoopBlockWork = 10;
constexpr double g_cDenseLightLoopShare = 0.35;
constexpr uint32_t g_cDenseFewLightLoops = 4;
constexpr uint32_t g_cDenseHighAverage = 30;
constexpr uint32_t g_cDenseLowAverage = 10;
// One 64-bit-address lane load weighs 2 outside loops, 4 at depth 1 and 8 at depth 2, so at depth
// 2 a single one already breaks this limit.
constexpr uint32_t g_cDenseReadLimit = 5;

/// A load of one element or of masked channels for each lane, already in the form of one message.
bool IsLaneLoad(IR_OPCODE opcode, RESOURCE_ADDRESSING addressing)
{
    const SResourceOperation operation = DescribeResourceOpcode(opcode);
    return operation.addressing == addressing &&
           (operation.access == RESOURCE_ACCESS::LOAD_ELEMENT || operation.access == RESOURCE_ACCESS::LOAD_CHANNELS);
}

/// Code that takes part in the count of work: no label, split, phi or flow control.
bool CountsAsWork(const CIRInstruction& instruction)
{
    return instruction.Kind() != IR_KIND::LABEL && instruction.Kind() != IR_KIND::SPLIT && !IsPhiOpcode(instruction.Opcode()) &&
           instruction.Kind() != IR_KIND::FLOW_CONTROL;
}

} // namespace

template <class Visit>
void CSimd32ProfitabilityPass::ForEachBlockBackward(const CFlowGraph& graph, Visit visit)
{
    // No visit fails, and a missing block is passed over.
    (void)graph.ForEachBlockInReverseDominatorOrder(
        [&](const CBasicBlock& block) {
            visit(block);
            return ErrorCode::Ok();
        },
        CFlowGraph::MISSING_BLOCK::IS_SKIPPED);
}

bool CSimd32ProfitabilityPass::HasSharedMemoryAccess(const CBasicBlock& block)
{
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.Kind() == IR_KIND::COMPUTE_RESOURCE &&
            static_cast<const CIRComputeResourceInstruction&>(instruction).GetResourceFile() == IL_REGISTER_TYPE::SHARED_MEMORY)
            return true;
    }
    return false;
}

bool CSimd32ProfitabilityPass::HasManySamplerMessages() const
{
    uint32_t weight = 0;
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        ForEachBlockBackward(graph, [&](const CBasicBlock& block) {
            const uint32_t depth = std::min(GetLoopDepth(block), g_cMaxSamplerDepth);
            // A message inside two loops weighs 1 << 2 = 4, one outside all loops weighs 1.
            for (const CIRInstruction& instruction : block.Instructions())
                weight += instruction.IsSamplerMessage() ? 1u << depth : 0;
        });
    }
    // Two messages at depth 4 weigh exactly 32 and pass; one more message anywhere makes the
    // heuristic fire.
    return weight > g_cSamplerWeightLimit;
}

bool CSimd32ProfitabilityPass::HasHeavyLoops() const
{
    uint32_t newNests = 0;
    uint32_t continuedNests = 0;
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        // The walk state starts again for each function, so no nest reaches across two functions;
        // only the two totals carry on.
        uint32_t previous = 0;
        uint32_t peak = 0;
        uint32_t instructions = 0;
        uint32_t lastStamp = 0;
        bool isNewRegion = false;
        bool isShortSharedLoop = false;
        ForEachBlockBackward(graph, [&](const CBasicBlock& block) {
            const uint32_t depth = GetLoopDepth(block);
            if (depth > previous)
            {
                if (previous == 0)
                {
                    // Only entry from depth 0 starts a new count. Going deeper inside a nest keeps
                    // counting, so the instructions of all its levels are taken together.
                    instructions = 0;
                    isShortSharedLoop = false;
                }
                // The blocks of one region share their control stamp; another stamp opens another region.
                if (lastStamp != block.ControlStamp())
                    isNewRegion = true;
                peak = std::max(peak, depth);
            }
            // A nest is added to a total only here, once the walk gets back to depth 0. Depths 1,
            // 2, 1, 0 add the peak, 2, to a single total. The instruction count does not yet
            // include the current block, which lies outside the nest.
            if (depth == 0 && previous > 0)
            {
                // An outermost loop nest ends. A short loop around shared memory is cheap at any width.
                if (isShortSharedLoop && instructions < g_cShortLoopInstructions)
                    peak = 0;
                (isNewRegion ? newNests : continuedNests) += peak;
                isNewRegion = false;
                peak = 0;
            }
            // Updated for every block, inside loops or not, so the comparison above is with the
            // block visited just before.
            lastStamp = block.ControlStamp();
            instructions += block.Instructions().Size() - block.Markers().Size();
            // The count already includes this block and only grows within a nest. Once it reaches
            // the limit the nest can no longer count as short, so the search for shared memory is
            // skipped.
            if (depth > 0 && instructions < g_cShortLoopInstructions && !isShortSharedLoop)
                isShortSharedLoop = HasSharedMemoryAccess(block);
            previous = depth;
        });
    }
    // Equal totals do not fire, which covers a program without loops.
    return continuedNests < newNests;
}

bool CSimd32ProfitabilityPass::HasDenseBlocks(const CFlowGraph& graph) const
{
    // How many phi sources each block defines: values that flow into other blocks.
    CArray<uint32_t> phiReads;
    // Without room for the counts the function is reported as not dense, so this heuristic rejects
    // nothing.
    if (!phiReads.Resize(graph.GetBlockCount()))
        return false;
    // This walk must finish before the next one starts: a phi can read values from blocks on
    // either side of it in the order, as around a loop, so a block's count is complete only at the
    // end.
    ForEachBlockBackward(graph, [&](const CBasicBlock& block) {
        for (const CIRInstruction* marker : block.Markers())
        {
            if (!IsPhiOpcode(marker->Opcode()))
                continue;
            const bool isFlag = marker->Opcode() == IR_OPCODE::PHI_FLAG;
            // In a flag phi the flag sources follow the counted ones: with 2 counted and 2 flag
            // sources, indices 2 and 3 are read. Other phis are read from source 0 to the end.
            const uint32_t first = isFlag ? marker->GetCountedSourceCount() : 0;
            const uint32_t end = isFlag ? first + marker->GetFlagSourceCount() : marker->GetSourceCount();
            for (uint32_t index = first; index < end; ++index)
            {
                const SIROperand& source = marker->Source(index);
                const CIRInstruction* definition = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
                const uint32_t defining =
                    definition && definition->Block() ? graph.IndexOf(*definition->Block()) : CFlowGraph::NOT_FOUND;
                // Sources without a definition in this function carry NOT_FOUND; this test keeps
                // them from being used as an index.
                if (defining < phiReads.Size())
                    ++phiReads[defining];
            }
        }
    });

    uint32_t weights = 0;
    uint32_t work = 0;
    uint64_t weightedWork = 0;
    uint32_t loopWeight = 0;
    uint32_t lightLoopWeight = 0;
    uint32_t readWeight = 0;
    ForEachBlockBackward(graph, [&](const CBasicBlock& block) {
        // The cap keeps the shift within 32 bits.
        const uint32_t weight = 1u << std::min(GetLoopDepth(block), 31u);
        uint32_t units = 0;
        for (const CIRInstruction& instruction : block.Instructions())
        {
            if (!CountsAsWork(instruction))
                continue;
            if (instruction.LaneState() != LANE_STATE::NARROWED)
            {
                units += 4;
                continue;
            }
            // Work done once for all lanes costs little, except where it is wide or reads memory.
            if (IsLaneLoad(instruction.Opcode(), RESOURCE_ADDRESSING::ADDRESS64))
            {
                units += 1;
                readWeight += 2 * weight;
            }
            else if (instruction.IsSixtyFourBit())
                units += 1;
            else
            {
                units += 2;
                if (IsLaneLoad(instruction.Opcode(), RESOURCE_ADDRESSING::OFFSET32))
                    readWeight += weight;
            }
        }
        const uint32_t index = graph.IndexOf(block);
        // Four units make one full-width instruction, and the division rounds down. Three
        // full-width and three plain narrowed instructions give 12 + 6 = 18 units, so 4, and 2 phi
        // sources bring the block to 6.
        const uint32_t amount = units / 4 + (index < phiReads.Size() ? phiReads[index] : 0);
        // Leaves empty blocks out of the weights, where they would pull the average down.
        if (amount == 0)
            return;
        weights += weight;
        work += amount;
        // Widened before multiplying, since a weight can be as large as 1 << 31.
        weightedWork += uint64_t{amount} * weight;
        if (weight >= 2)
        {
            // Halved so that a block at depth 1 counts 1 and one at depth 2 counts 2; blocks
            // outside loops are left out of both sums.
            loopWeight += weight / 2;
            if (amount < g_cDenseLoopBlockWork)
                lightLoopWeight += weight / 2;
        }
    });
    // No block had countable work; this also guards the division below.
    if (weights == 0)
        return false;
    // A block of 8 at depth 0 and one of 40 at depth 1 give (8 + 80) / 3 = 29, though the plain
    // work is only 48.
    const uint64_t average = weightedWork / weights;
    // One of the three conditions is enough. In a function without loops the share test compares 0
    // with 0 and fails, but a light weight of 0 is below the fixed limit, so the result is true.
    const bool fewLightLoops = static_cast<double>(lightLoopWeight) < g_cDenseLightLoopShare * loopWeight ||
                               lightLoopWeight < g_cDenseFewLightLoops || average >= g_cDenseHighAverage;
    return work >= g_cDenseMinimumWork && fewLightLoops && readWeight < g_cDenseReadLimit && average >= g_cDenseLowAverage;
}

bool CSimd32ProfitabilityPass::HasDenseBlocks() const
{
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        // One dense function decides for the whole program; small functions are not added up to
        // reach the minimum work.
        if (HasDenseBlocks(graph))
            return true;
    }
    return false;
}

void CSimd32ProfitabilityPass::Run(uint32_t demand, uint32_t budget, bool& rejects) const
{
    if (rejects)
        return;
    const SOptionTable& options = Optimizer().Options();
    // Each option is tested before its heuristic, so one that is switched off costs no walk, and
    // the first that fires spares the rest.
    rejects = (options.IsOn(OPTION::REJECT_WIDE_FOR_HEAVY_LOOPS) && HasHeavyLoops()) ||
              (options.IsOn(OPTION::REJECT_WIDE_FOR_MANY_SAMPLERS) && HasManySamplerMessages()) ||
              (options.IsOn(OPTION::REJECT_WIDE_FOR_HIGH_DEMAND) && demand > g_cDemandShare * budget) ||
              (options.IsOn(OPTION::REJECT_WIDE_FOR_DENSE_BLOCKS) && HasDenseBlocks());
}

} // namespace TARN
