/*
 * Replaces instructions whose result can be worked out from known values, block by block in
 * reverse dominator order. Registers are numbered for the whole program first, because the folding
 * is given these positions as its register order. Each function then gets a new constant map and a
 * context with its float options and starting rounding. ProcessBlock follows the rounding through
 * the block and lets each instruction that may fold under it propose its own replacement.
 */
#include "optimizer/passes/values/constant_propagation.h"

#include "compiler/shader/shader.h"
#include "ir/basic_block.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/known_constants.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/rounding_brackets.h"

namespace TARN
{
namespace
{

/// A position that no definition has: later than every instruction.
constexpr uint32_t g_cNoPosition = 0xFFFFFFFF;

// Each precision is asked about separately, since a shader can keep denormals in one and flush
// them in another.
SDenormalModes GetDenormalModes(const CShader* shader, RENDER_CORE_FAMILY family)
{
    if (!shader)
        return {};
    const auto keeps = [&](TARN_FLOAT_PRECISION precision) { return shader->KeepsFloatDenormals(precision, family); };
    return {keeps(TARN_FLOAT_PRECISION::HALF), keeps(TARN_FLOAT_PRECISION::SINGLE), keeps(TARN_FLOAT_PRECISION::DOUBLE)};
}

} // namespace

ErrorCode CConstantPropagationPass::NumberPositions()
{
    TARN_TRY_ALLOC(m_positions.Resize(RegisterMap().GetTranslatedRegisterEnd()));
    for (uint32_t& position : m_positions)
        position = g_cNoPosition;
    const auto place = [this](uint32_t number, uint32_t position) {
        // Numbers at or past the end of the table are passed over instead of written out of
        // bounds. A register placed more than once keeps the last position.
        if (number < m_positions.Size())
            m_positions[number] = position;
    };
    uint32_t declarations = 0;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        const CIRInstruction& instruction = *declaration;
        if (instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsPresent())
            place(instruction.Destination(0).Register(), declarations);
        // Counted even without a destination. With three declarations they take 0, 1 and 2, and
        // the first instruction walked in each function gets 3.
        ++declarations;
    }
    // Positions start again after the declarations in each function, and are compared only within one.
    return ForEachFunctionBackward([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        uint32_t position = declarations;
        return graph->ForEachBlockInReverseDominatorOrder(
            [&](CBasicBlock& block) {
                for (const CIRInstruction& instruction : block.Instructions())
                {
                    // Flag destinations get no position.
                    for (const SIROperand& destination : instruction.Destinations())
                    {
                        if (destination.IsPresent())
                            place(destination.Register(), position);
                    }
                    // Moves on once an instruction, not once a destination, so two results of the
                    // same instruction share a position.
                    ++position;
                }
                return ErrorCode::Ok();
            },
            CFlowGraph::MISSING_BLOCK::FAILS);
    });
}

ErrorCode CConstantPropagationPass::Run()
{
    // Done once, ahead of all folding; replacements made later do not renumber anything.
    TARN_TRY(NumberPositions());
    return ForEachFunctionBackward([this](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        return graph ? FoldFunction(*graph) : ErrorCode::Ok();
    });
}

ErrorCode CConstantPropagationPass::FoldFunction(const CFlowGraph& graph)
{
    CRefPtr<CKnownConstantMap> constants;
    TARN_TRY(CKnownConstantMap::Create(constants));
    SOptionTable& options = Optimizer().Options();
    SFoldContext context{Chains(), *constants, RegisterMap(), Optimizer().GetClient()};
    context.denormals = GetDenormalModes(Optimizer().Shader(), Platform().renderCoreFamily);
    context.relaxation = {.ignoresSignedZeros = options.IsOn(OPTION::IGNORE_SIGNED_ZEROS),
                          .ignoresSpecialProducts = options.IsOn(OPTION::ASSUME_FINITE_MATH),
                          .reassociates = options.IsOn(OPTION::ALLOW_UNSAFE_MATH)};
    // The add of zero in front of an OpenCL minimum or maximum flushes denormals as the language asks.
    context.keepsZeroAddBeforeMinMax = true;
    context.registerOrder = GetPositions();
    context.knownFalseCompares = &m_knownFalseCompares;
    context.rounding = GetBlockStartRounding(graph);
    // If the pool cannot hold writes of the rounding mode, ProcessBlock skips the tracking, and
    // the rounding at the block's start holds for the whole block.
    m_followsRounding = MayHoldRoundingModeWrites(graph.Pool());
    return graph.ForEachBlockInReverseDominatorOrder([&](CBasicBlock& block) { return ProcessBlock(block, context); },
                                                     CFlowGraph::MISSING_BLOCK::FAILS);
}

bool CConstantPropagationPass::FoldsUnder(const CIRInstruction& instruction, FLOAT_ROUNDING rounding)
{
    // The folding evaluates for the default rounding; of what the directed roundings bracket, only the conversions to half
    // toward zero have a folding of their own.
    if (rounding == FLOAT_ROUNDING::NEAREST_EVEN)
        return true;
    // An addition is left alone under toward zero, because an inexact sum may round differently
    // there than to nearest. Under the remaining directed roundings nothing is folded.
    return rounding == FLOAT_ROUNDING::TOWARD_ZERO &&
           IsAnyOf(instruction.Opcode(), IR_OPCODE::F32_TO_F16_RTZ, IR_OPCODE::VEC4_F32_TO_F16);
}

// The context is taken by value on purpose of its rounding: a mode change followed in this block
// must not reach the next one, which begins again with the rounding that FoldFunction set.
ErrorCode CConstantPropagationPass::ProcessBlock(CBasicBlock& block, SFoldContext context)
{
    for (CIRPosition position = block.begin(); position != block.end(); ++position)
    {
        // Has to come before the skips below, or a mode change made by an instruction that is not
        // folded would be lost for those after it. The instruction itself is judged under the
        // rounding that holds after it.
        if (m_followsRounding)
            context.rounding = GetRoundingAfter(*position, context.rounding);
        if (!FoldsUnder(*position, context.rounding))
            continue;
        CIRInstructionRef replacement;
        // An empty replacement means that the instruction stays; a failure is reported separately,
        // through the status.
        TARN_TRY(position->PropagateKnownValues(replacement, context));
        if (!replacement)
            continue;
        CountChange();
        // The block takes the old instruction out of the chains and enters the new one.
        TARN_TRY(block.ReplaceInstruction(position, std::move(replacement)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
