/*
 * Walks the blocks of each function, sends each live instruction by its kind to the rewrites
 * allowed in this run, and holds the small helpers those rewrites share. A table turns compile
 * options, math permissions and the run's mode into gates, which are built anew for each walk of a
 * block. A rewrite can ask for its block again, so one block may be walked many times before the
 * next one starts. Rewrites retire instructions by marking them, and the walk steps over the
 * marked ones. Dead code is removed once, after the last function, and only when a change was
 * counted.
 */
#include "optimizer/peephole/peephole_pass.h"

#include "compiler/shader/shader.h"
#include "compiler/target/workarounds.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "support/containers/small_stack.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// What, besides the option, opens a gate.
enum class GATE_CONDITION : uint8_t
{
    ALWAYS,
    MIDDLE_RUN,
    UNSAFE_MATH,
    // A block whose workarounds expand powers keeps this shut, since a fused power would only have
    // to be taken apart again.
    UNSAFE_MATH_WITHOUT_POWER_EXPANSION,
    SMALL_PIXEL_SHADER,
    UNSAFE_MATH_IN_MIDDLE_RUN,
    FINITE_AND_UNSAFE_MATH_IN_MIDDLE_RUN,
    FUSES_MULTIPLY_ADD,
};

// The row covers each option from `first` to `last`, both included, in the order of the OPTION
// enumerators. An enumerator added or moved inside such a span changes its gate without any edit
// here. An option that no row covers stays shut.
struct SGateRow
{
    OPTION first;
    OPTION last;
    GATE_CONDITION condition;
    // False shuts the row in the late run even when its condition holds and its options are on.
    bool staysInLateRun;
};

using enum OPTION;
using C = GATE_CONDITION;

/// One row a run of options with the same gate. The gates of the middle run's own rewrites stay shut in the other runs.
constexpr SGateRow g_cGateRows[] = {
    {FOLD_NARROW_VIEWS, FOLD_NARROW_VIEWS, C::ALWAYS, true},
    {PACK_VEC4_CHANNELS, PACK_VEC4_CHANNELS, C::ALWAYS, false},
    {FUSE_EXP_LOG_TO_POWER, FUSE_EXP_LOG_TO_POWER, C::UNSAFE_MATH_WITHOUT_POWER_EXPANSION, false},
    {FORWARD_SAMPLE_TO_TARGET, FORWARD_SAMPLE_TO_TARGET, C::SMALL_PIXEL_SHADER, false},
    {SIMPLIFY_COMPARES, REUSE_CONDITION_FLAGS, C::ALWAYS, false},
    {REASSOCIATE_PARALLEL_CHAINS, REASSOCIATE_PARALLEL_CHAINS, C::UNSAFE_MATH_IN_MIDDLE_RUN, false},
    {FACTOR_MAD_CHAINS, FACTOR_MAD_CHAINS, C::ALWAYS, false},
    {FOLD_RECIPROCAL_OF_ROOT, FOLD_RECIPROCAL_OF_ROOT, C::UNSAFE_MATH, false},
    {MULTIPLY_BY_RECIPROCAL_TO_DIVIDE, MULTIPLY_BY_RECIPROCAL_TO_DIVIDE, C::FINITE_AND_UNSAFE_MATH_IN_MIDDLE_RUN, false},
    {SIMPLIFY_SELECTS, DROP_ZERO_DOT_CHANNELS, C::ALWAYS, false},
    {FUSE_MAD, FUSE_MAD, C::FUSES_MULTIPLY_ADD, false},
    {COMPOSE_BIT_FIELD_EXTRACTS, SIMPLIFY_LERP, C::ALWAYS, false},
    {SIMPLIFY_LERP_OF_ONE, SIMPLIFY_LERP_OF_ONE, C::UNSAFE_MATH, false},
    {SHIFTED_INSERT_TO_MASK, FUSE_HOMOGENEOUS_DOT, C::ALWAYS, false},
    {SIMPLIFY_CHANNEL_COMBINES, SIMPLIFY_CHANNEL_COMBINES, C::ALWAYS, true},
    {SUBTRACT_FRACTION_TO_FLOOR, SUBTRACT_FRACTION_TO_FLOOR, C::UNSAFE_MATH, false},
    {EXPAND_CONSTANT_POWER, FOLD_ADD_OF_SCALED_SELF, C::UNSAFE_MATH, false},
    {REGROUP_SHARED_FACTOR, REGROUP_SHARED_FACTOR, C::UNSAFE_MATH_IN_MIDDLE_RUN, false},
    {PACK_F16_IMMEDIATES, SKIP_INTERMEDIATE_CONVERSION, C::ALWAYS, false},
    {COLLAPSE_SUBREGISTER_ROUND_TRIP, COLLAPSE_SUBREGISTER_ROUND_TRIP, C::ALWAYS, false},
    {FORWARD_HALF_COMBINES, FORWARD_HALF_COMBINES, C::ALWAYS, true},
    {NARROW_SATURATING_PRODUCER, NARROW_SATURATING_PRODUCER, C::ALWAYS, false},
    {FORWARD_BYTE_CONVERSION_SOURCE, FORWARD_HALF_SOURCE, C::ALWAYS, true},
    {NARROW_INTEGER_RESULTS, NARROW_INTEGER_RESULTS, C::ALWAYS, false},
};

uint32_t Index(OPTION option)
{
    return static_cast<uint32_t>(option);
}

// Judges only the condition; the option's own switch and the late-run rule are applied by the
// gates' constructor. With `bits` equal to 4 (unsafe math alone), UNSAFE_MATH holds, but the
// finite-math condition needs 6, which adds ASSUMES_FINITE_MATH, and the middle run as well.
bool HoldsCondition(GATE_CONDITION condition, uint32_t bits, PEEPHOLE_MODE mode, bool isSmallPixelShader,
                    const SHardwareWorkarounds& workarounds)
{
    const bool isMiddle = mode == PEEPHOLE_MODE::MIDDLE;
    const bool isUnsafe = (bits & ALLOWS_UNSAFE_MATH) != 0;
    switch (condition)
    {
    case C::ALWAYS: return true;
    case C::MIDDLE_RUN: return isMiddle;
    case C::UNSAFE_MATH: return isUnsafe;
    case C::UNSAFE_MATH_WITHOUT_POWER_EXPANSION: return isUnsafe && !workarounds.Has(WORKAROUND::EXPAND_POWER);
    case C::SMALL_PIXEL_SHADER: return isSmallPixelShader;
    case C::UNSAFE_MATH_IN_MIDDLE_RUN: return isUnsafe && isMiddle;
    case C::FINITE_AND_UNSAFE_MATH_IN_MIDDLE_RUN: return isUnsafe && isMiddle && (bits & ASSUMES_FINITE_MATH) != 0;
    case C::FUSES_MULTIPLY_ADD: return (bits & FUSES_MULTIPLY_ADD) != 0;
    }
    // Reached only by a value outside the enumeration, which keeps the gate shut.
    return false;
}

} // namespace

CPeepholeGates::CPeepholeGates(const SOptionTable& options, uint32_t optionBits, PEEPHOLE_MODE mode, bool isSmallPixelShader,
                               const SHardwareWorkarounds& workarounds)
{
    const bool isLate = mode == PEEPHOLE_MODE::LATE;
    for (const SGateRow& row : g_cGateRows)
    {
        const bool holds = HoldsCondition(row.condition, optionBits, mode, isSmallPixelShader, workarounds);
        // Three things must agree: the condition, the run and the option's switch. In the late run
        // with all options on, FOLD_NARROW_VIEWS opens because its row stays, while
        // PACK_VEC4_CHANNELS shuts although its condition is ALWAYS. Where rows overlap, the later
        // row decides.
        for (uint32_t option = Index(row.first); option <= Index(row.last); ++option)
            m_open[option] = holds && (row.staysInLateRun || !isLate) && options.IsOn(static_cast<OPTION>(option));
    }
    // Kept apart from the table because the ordinary gate of the same option also opens in the
    // early run; a caller that must tell the two runs apart asks this one.
    m_channelPackingInMiddleRun = mode == PEEPHOLE_MODE::MIDDLE && options.IsOn(PACK_VEC4_CHANNELS);
}

bool CPeepholeGates::IsOpen(OPTION option) const
{
    // The bound is tested first, so an option past the table reads as shut instead of reading
    // outside the array.
    return Index(option) < m_open.size() && m_open[Index(option)];
}

CPeepholePass::CPeepholePass(COptimizer& optimizer, uint32_t optionBits, bool dropsUnusedAtomicResults)
    : CPass(optimizer), m_optionBits(optionBits), m_dropsUnusedAtomicResults(dropsUnusedAtomicResults)
{
}

ErrorCode CPeepholePass::Run(PEEPHOLE_MODE mode, bool isSmallPixelShader)
{
    // A rewrite that asks for its block again on every walk gets it this many times and no more.
    constexpr uint32_t g_cMaximumWalks = 201;
    // Room for the registers that the rewrites add.
    constexpr uint32_t g_cAddedRegisterRoom = 150;
    // Sized from the register count before any rewrite. Registers made during the run take numbers
    // above that count, which is why the set gets spare room.
    TARN_TRY_ALLOC(m_visited.Resize(Chains().GetRegisterCount() + g_cAddedRegisterRoom));
    const ErrorCode walked = ForEachFunctionBackward([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        TARN_REQUIRE(graph != nullptr);
        const CShader* shader = Translator().GetShader();
        // Marks go in before the first block of the function is rewritten, so the rewrites that
        // test for the mark already see it. Without a shader, the step is skipped.
        if (shader && shader->GetProgramData().preMarksSideEffectInputs)
            TARN_TRY(PreMarkSideEffectInputs(*graph));
        return graph->ForEachBlockInReverseDominatorOrder(
            [&](CBasicBlock& block) {
                // A block that asks again on its first two walks gets three. Reaching the limit is
                // no error: the block is left as the last walk made it, and the run goes on.
                for (uint32_t walks = 0; walks < g_cMaximumWalks; ++walks)
                {
                    // Cleared before each walk, so that a request from the walk before can't cause
                    // another one.
                    m_repeatsBlock = false;
                    TARN_TRY(RewriteBlock(block, mode, isSmallPixelShader));
                    if (!m_repeatsBlock)
                        break;
                }
                return ErrorCode::Ok();
            },
            CFlowGraph::MISSING_BLOCK::FAILS);
    });
    TARN_TRY(walked);
    // A rewrite that forgets to count its change can therefore leave its dead instructions behind.
    if (!HasChanged())
        return ErrorCode::Ok();
    return RemoveDeadCodeAndDeclarations();
}

ErrorCode CPeepholePass::PreMarkSideEffectInputs(const CFlowGraph& graph)
{
    const CArray<uint32_t>& order = graph.PostDominatorOrder();
    // The test reads the index before lowering it: a size of 3 visits 2, 1 and 0, and an empty
    // order visits nothing, with no unsigned wraparound inside the loop.
    for (uint32_t index = order.Size(); index-- > 0;)
    {
        const CBasicBlock* block = graph.FindBlockById(order[index]);
        TARN_REQUIRE(block != nullptr);
        for (CIRInstruction& instruction : *block)
        {
            if (instruction.IsRemoved() || !instruction.HasSideEffects())
                continue;
            for (uint32_t source = instruction.GetSourceSlotCount(); source-- > 0;)
            {
                if (!instruction.TakesPartInPreMarking(source))
                    continue;
                instruction.SetFlag(INSTRUCTION_FLAG::PRE_MARKED);
                // For a store that reads r7, where r7 = r3 + r4, this marks the add and then
                // whatever defines r3 and r4. The store itself was marked just above.
                TARN_TRY(PreMarkDefinitionCone(instruction.SourceSlots()[source].Register()));
            }
        }
    }
    return ErrorCode::Ok();
}

// A depth-first walk with an explicit stack instead of recursion. The mark doubles as the visited
// set, so loops in the data flow end and cones that overlap are not walked twice. The first
// definition is taken even if already marked, but its marked sources are not followed again.
ErrorCode CPeepholePass::PreMarkDefinitionCone(uint32_t number)
{
    const auto isPending = [](const CIRInstruction* instruction) {
        return instruction && !instruction->HasFlag(INSTRUCTION_FLAG::PRE_MARKED);
    };
    CSmallStack<CIRInstruction*> pending;
    // A number outside the chains, or a register with no single definition to return, leaves
    // nothing to walk, which counts as success.
    CIRInstruction* instruction = number < Chains().GetRegisterCount() ? Chains().GetDefinition(number) : nullptr;
    while (instruction && instruction->Opcode() != IR_OPCODE::DECLARE_PAYLOAD)
    {
        instruction->SetFlag(INSTRUCTION_FLAG::PRE_MARKED);
        // A value made under a conditional also depends on the conditional's flag.
        const CBasicBlock* block = instruction->Block();
        const CBasicBlock* header = block ? block->Links().immediateDominator : nullptr;
        // A block without a dominator, or one that is its own, has no conditional above it to
        // mark.
        if (header && header != block)
        {
            CIRInstruction* opening = header->GetFirstInstruction();
            if (opening && opening->Opcode() == IR_OPCODE::IF && isPending(opening))
            {
                // Marked before it is pushed, so another value under the same conditional doesn't
                // push it a second time.
                opening->SetFlag(INSTRUCTION_FLAG::PRE_MARKED);
                TARN_TRY_ALLOC(pending.Push(opening));
            }
        }
        const std::span<const SIROperand> sources = std::as_const(*instruction).SourceSlots();
        for (uint32_t source = static_cast<uint32_t>(sources.size()); source-- > 0;)
        {
            const SIROperand& operand = sources[source];
            if (!operand.IsPresent() || operand.IsImmediate() || operand.Register() >= Chains().GetRegisterCount())
                continue;
            CIRInstruction* definition = Chains().GetDefinition(operand.Register());
            // Definitions are marked only when popped, so the stack is searched too; an
            // instruction that reads one register twice would otherwise push its definition twice.
            if (isPending(definition) && !pending.Contains(definition))
                TARN_TRY_ALLOC(pending.Push(definition));
        }
        instruction = pending.IsEmpty() ? nullptr : pending.Pop();
    }
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RewriteBlock(CBasicBlock& block, PEEPHOLE_MODE mode, bool isSmallPixelShader)
{
    // The gates live on this frame and `m_gates` points at them, so members that read `m_gates`
    // may run only during this walk. They are built per block because the workarounds come from
    // the block.
    const CPeepholeGates gates(Optimizer().Options(), m_optionBits, mode, isSmallPixelShader, block.Workarounds());
    m_gates = &gates;
    m_mode = mode;
    // A forwarded sample is remembered within one walk only; a later sample must not be paired
    // with one from another block.
    m_forwardedSample = nullptr;
    // Sample forwarding is for the middle run of the products after RIQ.
    const bool forwardsSamples = mode == PEEPHOLE_MODE::MIDDLE && gates.IsOpen(OPTION::FORWARD_SAMPLE_TO_TARGET) &&
                                 static_cast<int32_t>(Platform().productFamily) > static_cast<int32_t>(PRODUCT_FAMILY::RIQ);
    ErrorCode status = ErrorCode::Ok();
    // The header has no step of its own. A dispatcher that takes the cursor by reference may leave
    // it on a replacement and clear `advances`, and the next turn then looks at that instruction.
    // A failure ends the loop.
    for (CIRPosition cursor = block.begin(); cursor != block.end() && status.Succeeded();)
    {
        bool advances = true;
        if (!cursor->IsRemoved())
        {
            switch (cursor->Kind())
            {
            case IR_KIND::DATA_MOVEMENT: status = DispatchDataMovement(block, cursor, advances); break;
            case IR_KIND::VEC4_ALU: status = DispatchVec4Alu(block, cursor, advances); break;
            case IR_KIND::ALU: status = DispatchAlu(block, cursor, advances); break;
            case IR_KIND::COMPARE: status = DispatchCompare(*cursor); break;
            case IR_KIND::FLOW_CONTROL:
            case IR_KIND::VEC4_COMPARE: status = DispatchFlags(*cursor); break;
            case IR_KIND::MEMORY_ACCESS:
            case IR_KIND::VEC4_MEMORY_ACCESS:
                // Governed by the constructor's argument and not by a gate, so this one runs in
                // all three modes.
                status = m_dropsUnusedAtomicResults ? DropUnusedAtomicResult(block, cursor) : ErrorCode::Ok();
                break;
            case IR_KIND::BLOCK_MESSAGE:
                status = m_gates->IsOpen(OPTION::TYPE_SPLIT_READ_MOVES) ? TypeSplitReadMoves(*cursor) : ErrorCode::Ok();
                break;
            case IR_KIND::SAMPLER:
                if (forwardsSamples && IsSamplerRewriteCandidate(*cursor))
                {
                    bool isMoved = false;
                    status = ForwardSampleToRenderTargetWrite(block, cursor, isMoved);
                    // After a move the cursor already stands on what followed the sample, so
                    // advancing would skip an instruction.
                    advances = !isMoved;
                }
                break;
            case IR_KIND::PAIR_JOIN:
            case IR_KIND::PAIR_SPLIT: status = DispatchPairs(block, cursor); break;
            default:
                // A merge is made as the phi kind or as a register marker.
                if (cursor->Opcode() == IR_OPCODE::PHI)
                    status = ForwardUniformMarker(*cursor);
                break;
            }
        }
        if (status.Succeeded() && advances)
            cursor = block.SkipRemovedInstructions(cursor);
    }
    // Reached on failure as well, so no pointer to the local gates outlives the walk.
    m_gates = nullptr;
    m_forwardedSample = nullptr;
    return status;
}

// ---- Shared helpers

bool CPeepholePass::IsFixedForm(const CIRInstruction& instruction)
{
    return instruction.Opcode() != SELECT && instruction.IsPredicated();
}

bool CPeepholePass::HasClearFlags(const CIRInstruction& instruction)
{
    return !instruction.HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS) && !instruction.HasFlag(INSTRUCTION_FLAG::PINNED) &&
           !instruction.HasFlag(INSTRUCTION_FLAG::PRE_MARKED);
}

bool CPeepholePass::HaveEqualLowFlags(const CIRInstruction& first, const CIRInstruction& second)
{
    using enum INSTRUCTION_FLAG;
    for (const INSTRUCTION_FLAG flag : {PARTIAL_PRECISION, SIDE_EFFECTS, PINNED, PRE_MARKED, SECOND_HALF, NO_MASK})
    {
        if (first.HasFlag(flag) != second.HasFlag(flag))
            return false;
    }
    return true;
}

bool CPeepholePass::KeepsOldValue(const CIRInstruction& instruction)
{
    // A predicated instruction leaves the lanes it skips untouched, and a tied source is the old
    // value itself.
    if (IsFixedForm(instruction) || instruction.GetTiedSourceCount() != 0)
        return true;
    // An absent destination keeps nothing, whatever its mask says.
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = instruction.Destination(index);
        if (destination.IsPresent() && !destination.WritesAllChannels() && !instruction.IsDedicatedDestination(index))
            return true;
    }
    return false;
}

// Sets position, lanes and origin only; flags, stamp and lane state come from
// CopyInstructionHeader.
CIRBuilder CPeepholePass::BuilderLike(CBasicBlock& block, CIRPosition cursor, const CIRInstruction& model)
{
    return CIRBuilder(block).Before(cursor).Width(model.Width()).ChannelGroup(model.ChannelGroup()).Origin(model.Origin());
}

void CPeepholePass::CopyInstructionHeader(CIRInstruction& target, const CIRInstruction& source)
{
    target.SetOrigin(source.Origin());
    target.CopyFlagsFrom(source);
    target.SetStamp(source.Stamp());
    target.SetChannelGroup(source.ChannelGroup());
    // State bits are merged into those the target already has, while the stamp and channel group
    // above are overwritten.
    target.MergeStateBits(source.LaneState());
}

// The instruction stays linked in its block, so a cursor on it remains usable until the walk steps
// past it.
void CPeepholePass::RetireInstruction(CIRInstruction& instruction)
{
    // Leaving the chains takes no memory, so it can't fail.
    static_cast<void>(instruction.RemoveFromDefUse(Chains()));
    instruction.MarkRemoved();
}

// The replacement must already be in place, because this takes the old instruction out of the
// chains.
void CPeepholePass::RetireReplaced(CIRInstruction& instruction, bool& isReplaced)
{
    RetireInstruction(instruction);
    isReplaced = true;
    CountChange();
}

// Null stands for an absent source, an immediate, a register newer than the chains, or a
// definition already retired, so callers need only one test.
CIRInstruction* CPeepholePass::GetDefinition(const SIROperand& source) const
{
    if (!source.IsPresent() || source.IsImmediate() || source.Register() >= Chains().GetRegisterCount())
        return nullptr;
    CIRInstruction* definition = Chains().GetDefinition(source.Register());
    return definition && !definition->IsRemoved() ? definition : nullptr;
}

bool CPeepholePass::IsSourceConstant(const CIRInstruction& instruction, uint32_t source, uint32_t value) const
{
    uint32_t known = 0;
    // `known` counts only when the lookup succeeds. The comparison is on raw bits: asking for 0
    // does not match a float -0.0, which is 0x80000000.
    return source < instruction.GetSourceCount() && GetSourceConstant(instruction, source, known) && known == value;
}

} // namespace TARN
