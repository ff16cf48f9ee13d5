// The preparation of a shader's IL: everything that happens to it between the front end and the translators.
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader_compiler.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"
#include "support/skipped_walks.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// The instructions that a call costs beyond the body of the subroutine.
constexpr uint32_t g_cCallOverhead = 4;

/// Direct3D geometry shaders of these lengths are identified by the hash of their IL, not by the client's.
constexpr uint32_t g_cRehashedGeometryShaderLengths[] = {91, 284};

// Sets only the guards that follow from switches. Those for conditional calls, nested returns,
// call lowering and continues in do loops keep their defaults until ScanFlowOpcodes is handed the
// guards.
SPassGuards GetInitialGuards(const SSwitchTable& switches, const SShaderProgramData& program)
{
    return {
        // An invariant output has to be computed alike in every shader, however its loops look.
        .optimizeLoops = switches.IsOn(SWITCH::UNROLL_LOOPS) && !program.hasInvariantOutput,
        .predicationBlockLimit = switches.Value(SWITCH::PREDICATION_BLOCK_LIMIT),
        .expandSwitches = switches.IsOn(SWITCH::EXPAND_SWITCHES),
        .simplifySwitches = switches.IsOn(SWITCH::SIMPLIFY_SWITCHES),
        .removeEmptyIfElse = switches.IsOn(SWITCH::REMOVE_EMPTY_CONDITIONALS),
        .inlineSubroutines = switches.IsOn(SWITCH::INLINE_SUBROUTINES),
        .convertSubroutines = switches.IsOn(SWITCH::CONVERT_SUBROUTINES),
        .foldKnownConditions = switches.IsOn(SWITCH::FOLD_KNOWN_CONDITIONS),
        .expandPrintf = switches.IsOn(SWITCH::EXPAND_PRINTF),
        .expandRelativeIndices = switches.IsOn(SWITCH::EXPAND_RELATIVE_INDICES),
    };
}

/// One run of the passes over one shader.
class CPreparation
{
public:
    CPreparation(CShaderCompiler& compiler, CShader& shader)
        : m_compiler(compiler), m_shader(shader), m_program(shader.GetProgramData()), m_switches(shader.GetSwitches()),
          m_guards(GetInitialGuards(m_switches, m_program))
    {
    }

    // The first step that fails ends the run, so FinalizeShader writes the instruction stream only
    // after all of them have succeeded. The order matters: LowerCalls needs the functions, the
    // call graph and the guards from FormFunctions, and the second loop run expects the control
    // flow to be simplified already.
    ErrorCode Run()
    {
        TARN_TRY(PrepareMainList());
        TARN_TRY(FormFunctions());
        TARN_TRY(LowerCalls());
        TARN_TRY(OptimizeInstructions());
        TARN_TRY(PrepareAccesses());
        TARN_TRY(SimplifyControlFlow());
        TARN_TRY(LowerAndOptimizeAgain());
        TARN_TRY(PlaceConstants());
        return m_compiler.FinalizeShader(m_shader);
    }

private:
    bool IsOn(SWITCH which) const { return m_switches.IsOn(which); }
    bool IsPixelShader() const { return m_shader.GetStage() == SHADER_TYPE::PIXEL; }

    ErrorCode PrepareMainList()
    {
        if (m_shader.HasLocationInfo())
            TARN_TRY(m_compiler.AssignMissingILIndices(m_shader));
        if (m_shader.GetInstrumentationMode() != INSTRUMENTATION_MODE::OFF && m_compiler.GetClient() == CLIENT::OPENCL)
            TARN_TRY(m_shader.InsertInstrumentation());
        // Runs after the instrumentation, so inserted instructions are validated too, and before
        // SettlePrecision, which relies on the `usesPrecision` it records.
        TARN_TRY(m_compiler.ValidateShader(m_shader));
        TARN_TRY(SettlePrecision());
        m_shader.RecordInputUses();
        if (m_program.hasExpandableDoubleOpcodes)
            TARN_TRY(ExpandDoublePrecisionOpcodes(m_shader));
        if (IsOn(SWITCH::LOWER_PRECISION_VARIANTS) && m_program.hasPrecisionVariantOpcodes)
            TARN_TRY(LowerPrecisionVariants(m_shader));
        return ErrorCode::Ok();
    }

    // Resets, marks or keeps the precision of the instructions. A Direct3D 10 shader below LoomC
    // has any reduced precision reset, while on LoomD it is marked for partial precision. An
    // OpenCL shader keeps what it has on either. An invariant output leads to the reset on every
    // generation.
    ErrorCode SettlePrecision()
    {
        const RENDER_CORE_FAMILY family = m_compiler.GetRenderCoreFamily();
        const bool honoursPrecision = m_compiler.GetClient() == CLIENT::OPENCL || family >= RENDER_CORE_FAMILY::LOOM_C;
        // Validation has just recorded whether any instruction asks for less than full precision; where none does, there is
        // nothing to reset, and a long program is not walked for it.
        if (!honoursPrecision || m_program.hasInvariantOutput)
        {
            if (m_program.usesPrecision)
                return m_shader.ResetPrecision();
            // With `g_cChecksSkippedWalks` set, the walk is made after all, and an instruction
            // that does ask for reduced precision makes the step fail. Without it the loop ends
            // before its first round.
            for (uint32_t index = 0; g_cChecksSkippedWalks && index < m_shader.GetInstructionCount(); ++index)
            {
                CShaderInstruction* instruction = nullptr;
                TARN_TRY(m_shader.GetInstruction(index, instruction));
                TARN_REQUIRE(!instruction->UsesPrecision());
            }
            return ErrorCode::Ok();
        }

        const bool gainsFromHalfFloats =
            m_compiler.GetProductFamily() == PRODUCT_FAMILY::ZUL || family >= RENDER_CORE_FAMILY::LOOM_D;
        return gainsFromHalfFloats && IsD3D10OrLater(m_compiler.GetClient()) ? m_shader.MarkPartialPrecision() : ErrorCode::Ok();
    }

    // The call graph is built over the functions, so the split comes first.
    ErrorCode FormFunctions()
    {
        TARN_TRY(SplitIntoFunctions(m_shader));
        TARN_TRY(BuildCallGraph(m_shader));
        if (IsOn(SWITCH::LOWER_SHADER_EXTENSIONS))
            TARN_TRY(LowerShaderExtensions(m_compiler, m_shader));
        if (IsOn(SWITCH::REMOVE_UNUSED_OUTPUTS))
        {
            TARN_TRY(RemoveUnusedOutputs(m_shader));
            m_shader.PruneUnconsumedOutputs();
        }
        // Placed after the extensions are lowered and unused outputs removed, so the guards
        // describe the code that LowerCalls will actually meet.
        TARN_TRY(ScanFlowOpcodes(m_shader, m_guards));
        if (IsPixelShader())
            m_program.allowsPixelEarlyOut = IsOn(SWITCH::PIXEL_EARLY_OUT);
        return ErrorCode::Ok();
    }

    ErrorCode LowerCalls()
    {
        if (m_guards.expandConditionalCalls)
            TARN_TRY(ExpandConditionalCalls(m_shader));
        if (m_guards.lowerNestedReturns)
            TARN_TRY(LowerNestedReturns(m_shader));
        if (m_guards.lowerCalls)
        {
            TARN_TRY(LimitCallDepth(m_shader));
            TARN_TRY(m_compiler.LowerInterfaceCalls(m_shader));
        }
        if (m_guards.inlineSubroutines)
        {
            // Inlining goes first and is told whether a conversion of subroutines follows. Both
            // passes change which calls exist, so the call graph is rebuilt after each; the
            // conversion would otherwise work from an outdated one.
            TARN_TRY(InlineSubroutines(m_compiler, m_shader, m_guards.convertSubroutines, g_cCallOverhead));
            TARN_TRY(BuildCallGraph(m_shader));
        }
        if (m_guards.convertSubroutines)
        {
            TARN_TRY(ConvertSubroutines(m_shader));
            TARN_TRY(BuildCallGraph(m_shader));
        }
        return ErrorCode::Ok();
    }

    ErrorCode OptimizeInstructions()
    {
        if (IsOn(SWITCH::COMBINE_INSTRUCTIONS))
            TARN_TRY(CombineInstructions(m_shader));
        if (IsOn(SWITCH::RESOLVE_CONSTANT_BUFFER_LOADS))
            TARN_TRY(ResolveConstantBufferLoads(m_shader));
        // Values that are known before the loops are examined can settle their bounds, which
        // unrolling depends on.
        TARN_TRY(PropagateKnownValues());
        return OptimizeLoops(true);
    }

    ErrorCode PrepareAccesses()
    {
        if (IsPixelShader() && IsOn(SWITCH::MARK_ORDERED_ACCESS))
            TARN_TRY(MarkOrderedAccessAfterMarker(m_shader));
        if (IsPixelShader() && IsD3D10OrLater(m_compiler.GetClient()))
            TARN_TRY(MarkRasterizerOrderedViews(m_shader));
        if (IsOn(SWITCH::SCALARIZE_INDEXED_TEMPORARIES))
            TARN_TRY(ScalarizeIndexedTemporaries(m_shader));
        // Has to follow the scalarization, which changes the indexed temporaries, and precede the
        // promotion and the expansion of relative indices, so that these work with current
        // results.
        TARN_TRY(AnalyzeRegisterIndexing(m_shader));
        if (IsOn(SWITCH::PROMOTE_INDEXED_TEMPORARIES))
            m_compiler.PromoteIndexedTemporaryArrays(m_shader);
        return m_guards.expandRelativeIndices ? ExpandRelativeIndices(m_shader) : ErrorCode::Ok();
    }

    ErrorCode SimplifyControlFlow()
    {
        // A folded condition makes values known, which may decide further conditions. With propagation on, a round that
        // makes nothing new known ends the repetition; without it, a round that folds nothing.
        bool changed = m_guards.foldKnownConditions;
        // `changed` starts as the guard itself, so with folding disabled the loop is not entered
        // at all.
        while (changed)
        {
            changed = false;
            TARN_TRY(FoldKnownConditions(m_shader, changed));
            // With propagation off, `changed` stays true from the folding, and another round
            // follows. If the first round folds something and the second nothing, the loop ends
            // after two.
            if (changed)
                TARN_TRY(PropagateKnownValues(changed));
        }
        if (m_guards.simplifySwitches)
            TARN_TRY(SimplifySwitches(m_shader));
        if (m_guards.removeEmptyIfElse)
            TARN_TRY(RemoveEmptyIfElse(m_shader));
        // Simplified switches and removed branches can leave further conditions decidable, hence
        // one more folding. `changed` only serves as an argument here and is not read again.
        return m_guards.foldKnownConditions ? FoldKnownConditions(m_shader, changed) : ErrorCode::Ok();
    }

    ErrorCode LowerAndOptimizeAgain()
    {
        // A limit of zero turns the conversion off.
        if (m_guards.predicationBlockLimit != 0)
            TARN_TRY(ConvertShortIfElse(m_shader, m_guards.predicationBlockLimit));
        if (m_guards.expandSwitches)
            TARN_TRY(ExpandSwitches(m_shader));
        if (m_guards.expandPrintf)
            TARN_TRY(ExpandPrintf(m_shader));
        // The expansions above create new instructions; propagating now lets the second loop run
        // start from simplified code.
        TARN_TRY(PropagateKnownValues());
        if (m_compiler.GetClient() == CLIENT::OPENGL && m_shader.GetStage() == SHADER_TYPE::HULL)
        {
            bool changed = false;
            TARN_TRY(RewriteHullShaderOpcodes(m_shader, changed));
        }
        TARN_TRY(OptimizeLoops(false));
        // Continues are lowered only after the last loop run, so OptimizeLoops still sees the
        // loops in their original shape.
        return m_guards.lowerDoLoopContinues ? LowerDoLoopContinues(m_shader) : ErrorCode::Ok();
    }

    ErrorCode PlaceConstants()
    {
        // The highest buffer number is recorded ahead of the early return, so a pixel shader has
        // it even when no constants are pushed.
        const CShaderConstantBufferDecl& buffers = *m_shader.GetConstantBufferDeclarations();
        if (CPixelShader* pixelShader = CPixelShader::From(m_shader))
            pixelShader->GetPixelData().highestConstantBuffer = buffers.GetMaxNumber();
        if (!IsOn(SWITCH::PUSH_CONSTANT_BUFFERS) || !m_shader.CheckInputPayload())
            return ErrorCode::Ok();

        // The switch counts pairs and the budget single registers, hence the factor of two. With
        // 40 free registers and a limit of 16 pairs the result is min(40, 32) = 32.
        const uint32_t limit =
            std::min(m_compiler.GetFreeRegisterBudget(m_shader), 2 * m_switches.Value(SWITCH::PUSH_REGISTER_PAIR_LIMIT));
        if (buffers.GetCount() != 0)
            TARN_TRY(PushConstantBuffers(m_shader, limit));
        // One more than the highest number, so gaps count as well: a highest register of 11 gives
        // 12. This is stored even if the shader has no constant buffers.
        m_shader.SetPreparedConstantRegisterCount(m_shader.GetConstantRegisterDeclarations()->GetMaxNumber() + 1);
        return ErrorCode::Ok();
    }

    /// With its switch off this leaves `changed` as it is.
    ErrorCode PropagateKnownValues(bool& changed)
    {
        if (!IsOn(SWITCH::PROPAGATE_KNOWN_VALUES))
            return ErrorCode::Ok();
        return SimplifyInstructions(m_shader, IsOn(SWITCH::SUBSTITUTE_IMMEDIATES), changed);
    }

    ErrorCode PropagateKnownValues()
    {
        bool changed = false;
        return PropagateKnownValues(changed);
    }

    // Called twice in a run, with `isFirstRun` telling the pass which call it is. With the guard
    // off, as for a shader with an invariant output, both calls do nothing.
    ErrorCode OptimizeLoops(bool isFirstRun)
    {
        if (!m_guards.optimizeLoops)
            return ErrorCode::Ok();
        const SLoopPassSettings settings = {
            .unrollSizeLimit = m_switches.Value(SWITCH::UNROLL_SIZE_LIMIT),
            .codeBudgetBytes = m_compiler.GetCapabilities().unrollCodeBudgetBytes,
            .propagatesKnownValues = IsOn(SWITCH::PROPAGATE_KNOWN_VALUES),
            .substitutesImmediates = IsOn(SWITCH::SUBSTITUTE_IMMEDIATES),
            .partialUnrollFactor = m_switches.Value(SWITCH::PARTIAL_UNROLL_FACTOR),
            .isFirstRun = isFirstRun,
        };
        bool changed = false;
        TARN_TRY(OptimizeWithFolding(m_shader, settings, changed));
        // Unrolled copies can turn loop counters into known values, so a change is followed by
        // another propagation.
        return changed ? PropagateKnownValues() : ErrorCode::Ok();
    }

    CShaderCompiler& m_compiler;
    CShader& m_shader;
    SShaderProgramData& m_program;
    const SSwitchTable
        m_switches; ///< As they were at the start; what a pass stores in the shader's table does not steer the sequence.
    // Initialized from `m_program` and `m_switches`. Members are initialized in the order of
    // declaration, so this one has to stay below both.
    SPassGuards m_guards;
};

} // namespace

ErrorCode CShaderCompiler::PrepareShader(CShader& shader)
{
    // A final or empty shader counts as success and keeps its switch table as it is.
    if (shader.IsFinal() || shader.IsMainListEmpty())
        return ErrorCode::Ok();

    // CPreparation copies the table when it is constructed, so both the build and the override
    // below have to be finished before that.
    BuildSwitchTable(*this, shader.GetStage(), shader.GetOptimizerLevel(), shader.GetStageOverrides(), shader.GetSwitches());
    if (shader.GetProgramData().hasOptionOverride)
        shader.GetSwitches().Set(SWITCH::FUSE_MAD, false);
    // The status is held back instead of returned at once, so the spare blocks are freed after a
    // failed run as well.
    const ErrorCode status = CPreparation(*this, shader).Run();
    FreeSpareInstructionBlocks(shader);
    return status;
}

ErrorCode CShaderCompiler::AssignMissingILIndices(CShader& shader) const
{
    TARN_TRY(shader.GetMainList().Expand());
    const CShaderInstruction* previous = nullptr;
    for (CShaderInstruction* instruction : shader.GetMainList().Instructions())
    {
        // Each gap continues from its predecessor: 7, none, none, 10 becomes 7, 8, 9, 10. Indices
        // need not end up unique, as 7, none, 8 becomes 7, 8, 8. An instruction at the start or
        // behind an empty slot has no predecessor and is left alone.
        if (instruction && previous && instruction->GetILInstructionIndex() == g_cNoILInstructionIndex)
            instruction->SetILInstructionIndex(previous->GetILInstructionIndex() + 1);
        previous = instruction;
    }
    return ErrorCode::Ok();
}

ErrorCode CShaderCompiler::ValidateShader(CShader& shader) const
{
    // A hull shader builds its table itself, once for all phases.
    const bool needsFormatTable = (m_client == CLIENT::OPENGL || m_client == CLIENT::D3D10) &&
                                  shader.GetStage() != SHADER_TYPE::HULL && GetRenderCoreFamily() < RENDER_CORE_FAMILY::LOOM_D;
    // The table is built only for a valid program. The hash and the front-end flag below are
    // updated even after a failure, and the first error is what the caller receives.
    ErrorCode status = shader.ValidateProgram();
    if (status.Succeeded() && needsFormatTable)
        status = shader.BuildTypedUAVFormatTable();

    if (IsD3D10OrLater(m_client) && shader.GetStage() == SHADER_TYPE::GEOMETRY &&
        std::ranges::count(g_cRehashedGeometryShaderLengths, shader.GetInstructionCount()) != 0)
        shader.UpdateHash();
    if (m_client == CLIENT::OPENGL)
        shader.SetFrontEndFlag(true);
    return status;
}

// The stream is written from the finalized declarations and the uncompressed list, so compression
// has to stay last.
ErrorCode CShaderCompiler::FinalizeShader(CShader& shader) const
{
    TARN_TRY(shader.FinalizeDeclarations());
    TARN_TRY(shader.WriteMainListStream());
    return shader.CompressMainList();
}

ErrorCode CShaderCompiler::LowerInterfaceCalls(CShader& shader) const
{
    bool changed = false;
    TARN_TRY(RewriteInterfaceCalls(shader, changed));
    // Rebuilds the call graph only if a call was rewritten. LowerCalls counts on this, since it
    // goes on to inline without a rebuild of its own in between.
    return changed ? BuildCallGraph(shader) : ErrorCode::Ok();
}

} // namespace TARN
