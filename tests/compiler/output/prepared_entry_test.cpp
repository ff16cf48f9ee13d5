// The compile entries on shaders with programs: what the preparation finds has to reach the driver and the record.
#include "compiler/output/stage_entries.h"
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "support/status.h"
#include "tests/compiler/output/compile_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/il/text/il_text.h"

namespace TARN::Test
{
namespace
{

void Write(CShader& shader, std::string_view text)
{
    ASSERT_TRUE(AssembleInto(shader, text).Succeeded());
}

uint32_t CountOpcode(const CShader& shader, IL_OPCODE opcode)
{
    uint32_t count = 0;
    for (const CShaderFunction& function : shader.Functions())
    {
        EXPECT_TRUE(function.GetInstructionList().Expand().Succeeded());
        for (const CShaderInstruction* instruction : function.GetInstructionList().Instructions())
            count += instruction->GetOpcode() == opcode;
    }
    return count;
}

TEST(PreparedVertexShader, ReportsTheInstanceIdWhereValidationPutIt)
{
    SCompile<CVertexShader, SVertexDriverResults> compile(FAMILY::LOOM_C);
    CVertexShader& shader = *compile.shader;
    shader.DeclareInput(0, USAGE::NONE, MASK::XYZW);
    shader.DeclareInput(1, USAGE::TEXTURE_COORDINATE, MASK::XYZ);
    shader.DeclareInput(3, USAGE::INSTANCE_ID, MASK::X);
    shader.DeclareOutput(0, USAGE::POSITION, 0, MASK::XYZW);
    Write(shader, "ADD_I32 o0, v0, v3.x; RETURN; END");

    // The second compile finds the shader prepared.
    for (int run = 0; run < 2; ++run)
    {
        SOutput<SCompilerOutputVertexShader_LoomC> output;
        auto& factory = decltype(compile)::Driver::Create<CVertexShader, const SVertexShaderKey&>;
        ASSERT_TRUE(CompileVertexShader(shader, g_cLevel, {}, factory, output.record).Succeeded());
        EXPECT_EQ(output->instanceIdRegister, 1u);
        EXPECT_EQ(output->instanceIdChannel, 3u);
        EXPECT_EQ(output->inputElementCount, 2u);
        EXPECT_EQ(output->inputRegisterMask, 0b11u);
    }
}

TEST(PreparedVertexShader, OnlyAValidProgramThatWritesSomethingReachesTheDriver)
{
    const struct
    {
        const char* program;
        bool succeeds;
        bool hasKernel;
    } cases[] = {
        {"STORE_RAW u0.x, l(0), l(7); RETURN; END", true, true},
        {"MOV r0, l(7); RETURN; END", true, false},
        {"MOV r0, v5; RETURN; END", false, false},
    };
    for (const auto& [program, succeeds, hasKernel] : cases)
    {
        SCOPED_TRACE(program);
        SCompile<CVertexShader, SVertexDriverResults> compile(FAMILY::LOOM_B);
        compile.shader->DeclareUAVRaw(0, {});
        compile.shader->DeclareTemporaryRegisters(1);
        Write(*compile.shader, program);
        SOutput<SCompilerOutputVertexShader_LoomA> output;
        auto& factory = decltype(compile)::Driver::Create<CVertexShader, const SVertexShaderKey&>;
        EXPECT_EQ(CompileVertexShader(*compile.shader, g_cLevel, {}, factory, output.record).word,
                  ErrorCode::FromBool(succeeds).word);
        ASSERT_EQ(output.record != nullptr, succeeds);
        EXPECT_EQ(succeeds && output->kernel.code, hasKernel);
    }
}

TEST(PreparedGeometryShader, EmitsAreStaticUnlessFlowControlDecidesThem)
{
    const struct
    {
        const char* program;
        bool isStatic;
    } cases[] = {
        {"MOV o0, v0; EMIT; EMIT; CUT; RETURN; END", true},
        {"MOV o0, v0; IF.nz v0.x; EMIT; END_IF; RETURN; END", false},
        {"MOV o0, v0; LOOP; EMIT; BREAK_IF.nz v0.x; END_LOOP; RETURN; END", false},
    };
    for (const auto& [program, isStatic] : cases)
    {
        SCOPED_TRACE(program);
        SCompile<CGeometryShader, SGeometryDriverResults> compile(FAMILY::LOOM_C);
        compile.shader->DeclareInput(0, USAGE::POSITION, MASK::XYZW);
        compile.shader->DeclareOutput(0, USAGE::POSITION, 0, MASK::XYZW);
        Write(*compile.shader, program);
        SOutput<SCompilerOutputGeometryShader_LoomC> output;
        auto& factory = decltype(compile)::Driver::Create<CGeometryShader, const SGeometryShaderKey&>;
        ASSERT_TRUE(CompileGeometryShader(*compile.shader, g_cLevel, {}, factory, output.record).Succeeded());
        EXPECT_EQ(compile.shader->GetGeometryData().hasStaticEmits, isStatic);
        EXPECT_TRUE(compile.shader->GetGeometryData().writesPosition);
    }
}

TEST(PreparedGeometryShader, ShaderWithNothingToSayEmitsOneVertex)
{
    SCompile<CGeometryShader, SGeometryDriverResults> compile(FAMILY::LOOM_C);
    Write(*compile.shader, "END");
    SOutput<SCompilerOutputGeometryShader_LoomC> output;
    auto& factory = decltype(compile)::Driver::Create<CGeometryShader, const SGeometryShaderKey&>;
    ASSERT_TRUE(CompileGeometryShader(*compile.shader, g_cLevel, {}, factory, output.record).Succeeded());
    EXPECT_EQ(output->outputRegisterCount, 1u);
    EXPECT_EQ(CountOpcode(*compile.shader, IL_OPCODE::EMIT), 1u);
}

TEST(PreparedDomainShader, InputsHaveNoGaps)
{
    SCompile<CDomainShader, SDomainDriverResults> compile(FAMILY::LOOM_B, CLIENT::OPENGL);
    CDomainShader& shader = *compile.shader;
    shader.DeclareInput(2, USAGE::NONE, MASK::XYZW);
    shader.DeclarePatchConstantInput(1, USAGE::NONE, MASK::X);
    shader.DeclareOutput(0, USAGE::POSITION, 0, MASK::XYZW);
    Write(shader, "MAD o0, v2{1}, domain_point.x, input_patch_constant1.x; RETURN; END");
    SDomainShaderInputState state = {};
    state.clipPlaneMask = 3;

    SOutput<SCompilerOutputDomainShader_LoomA> output;
    auto& factory = decltype(compile)::Driver::Create<CDomainShader, const SDomainShaderKey&>;
    ASSERT_TRUE(CompileDomainShader(shader, g_cLevel, state, factory, output.record).Succeeded());
    EXPECT_EQ(output->inputRegisterMask, 0b111u);
    EXPECT_EQ(output->clipDistanceMask, 3u);
    EXPECT_EQ(output->attributeReadOffset, 2u);
}

TEST(PreparedPixelShader, RecordSaysWhatTheProgramDoes)
{
    SCompile<CPixelShader, SPixelDriverResults> compile(FAMILY::LOOM_B);
    using Driver = decltype(compile)::Driver;
    CPixelShader& shader = *compile.shader;
    shader.DeclareInput(0, USAGE::TEXTURE_COORDINATE, 0, MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
    shader.DeclareOutput(0, USAGE::PRIMARY_COLOR, 2, MASK::XYZW);
    shader.DeclareUAVRaw(0, {});
    Write(shader, "DERIV_X o0, v0; STORE_RAW u0.x, l(0), input_coverage_mask.x; RETURN; END");
    Driver::s_script = [](Driver& driver) { driver.m_results.widths[0] = {true, 6, 2}; };

    SOutput<SCompilerOutputPixelShader_LoomA> output;
    auto& factory = Driver::Create<CPixelShader, SIMD_LEVEL, const SPixelShaderKey&, const SPixelShaderInputState&>;
    ASSERT_TRUE(CompilePixelShader(shader, g_cLevel, SIMD_LEVEL::ALL_WIDTHS, {}, factory, output.record).Succeeded());
    EXPECT_TRUE(output->usesDerivatives && output->writesViews && output->readsCoverageMask && output->accessesViews);
    EXPECT_EQ(output->renderTargetMask, 1u << 2);
    EXPECT_EQ(output->writesOnlyViews, 0u);
    EXPECT_EQ(output->earlyDepthStencilMode, TARN_EARLY_DEPTH_STENCIL_TEST_MODE::LATE);
}

TEST(PreparedComputeShader, GetsItsSharedMemoryAndALocalId)
{
    SCompile<CComputeShader, SComputeDriverResults> compile(FAMILY::LOOM_C);
    using Driver = decltype(compile)::Driver;
    CComputeShader& shader = *compile.shader;
    shader.DeclareThreadGroupSize(8, 1, 1);
    shader.DeclareTGSMStructuredSlot(0, 100, 50);
    shader.DeclareInput(0, USAGE::THREAD_ID_IN_GROUP, MASK::X);
    Write(shader, "STORE_STRUCTURED g0.x, thread_id_in_group.x, l(0), l(7); RETURN; END");
    Driver::s_script = [](Driver& driver) {
        driver.m_results.simdWidth = driver.m_results.threadGroupTotal = 8;
        driver.m_results.payloadReadLength = 1;
        driver.m_results.walkOrder = THREAD_WALK_ORDER::X_FIRST;
    };

    SOutput<SCompilerOutputComputeShader_LoomC> output;
    auto& factory = Driver::Create<CComputeShader, const SComputeDispatchRecord&, const SComputeShaderKey&>;
    ASSERT_TRUE(CompileComputeShader(shader, {}, g_cLevel, {}, factory, output.record).Succeeded());
    EXPECT_EQ(output->sharedMemorySize, 8192u);
    ASSERT_EQ(output->threadPayloadSize, 32u);
    EXPECT_EQ(static_cast<const uint32_t*>(output->threadPayload)[7], 7u);
}

struct SHullCompile : SCompile<CHullShader, SHullDriverResults>
{
    explicit SHullCompile(FAMILY family, CLIENT client = CLIENT::D3D10) : SCompile(family, client) {}

    /// A fork phase that writes a factor for each instance through a subroutine, and a join phase that reads one of them.
    ErrorCode AddPatchConstantPhases()
    {
        TARN_TRY(shader->BeginForkPhase());
        shader->DeclareForkPhaseInstanceCount(3);
        shader->DeclareForkInstanceID();
        shader->DeclareTemporaryRegisters(2);
        for (uint32_t edge = 0; edge < 3; ++edge)
            shader->DeclareOutput(edge, USAGE::NONE, 0, MASK::X);
        shader->DeclareIndexedOutput(0, 2);
        TARN_TRY(AssembleInto(*shader, "MOV r0.x, fork_instance_id.x; CALL label(1); MOV o0[r0.x].x, r1.x; RETURN"));

        TARN_TRY(shader->BeginJoinPhase());
        shader->DeclarePatchConstantInput(0, USAGE::NONE, MASK::X);
        shader->DeclareOutput(3, USAGE::TESS_TRIANGLE_INSIDE, 0, MASK::X);
        return AssembleInto(*shader, "MOV o3.x, input_patch_constant0.x; RETURN; LABEL label(1); MOV r1.x, l(4.0); RETURN; END");
    }

    void DeclarePatch(uint32_t controlPoints)
    {
        shader->DeclareInputControlPointCount(controlPoints);
        shader->DeclareOutputControlPointCount(controlPoints);
        shader->DeclareInputSignature(4, USAGE::NONE, MASK::XY);
    }

    template <class Record>
    ErrorCode Run(SOutput<Record>& output)
    {
        return CompileHullShader(*shader, g_cLevel, {}, Driver::Create<CHullShader, const SHullShaderKey&>, output.record);
    }
};

TEST(PreparedHullShader, EveryPhaseIsPreparedOnce)
{
    for (const FAMILY family : g_cTestGenerations)
    {
        // The generated control-point phase copies the inputs of a large patch only.
        for (const uint32_t controlPoints : {3u, 32u})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", " << controlPoints << " control points");
            SHullCompile compile(family);
            compile.DeclarePatch(controlPoints);
            ASSERT_TRUE(compile.AddPatchConstantPhases().Succeeded());
            compile.shader->SetFrontEndFlag(true);

            SOutput<SCompilerOutputHullShader_LoomC> first, second;
            ASSERT_TRUE(compile.Run(first).Succeeded() && compile.Run(second).Succeeded());
            EXPECT_EQ(second->outputControlPointCount, controlPoints);
            const CHullShader& hull = *compile.shader;
            EXPECT_TRUE(hull.IsFinal());
            EXPECT_TRUE(hull.ForEachPhase([](CHullPhase& phase) { return ErrorCode::FromBool(phase.IsFinal()); }).Succeeded());
            EXPECT_EQ(hull.GetControlPointPhase()->GetInputAccessRegisterFlag(), controlPoints == 32);
            EXPECT_TRUE(hull.GetForkPhase(0)->GetFrontEndFlag() && hull.GetJoinPhase(0)->GetFrontEndFlag());
            EXPECT_EQ(hull.GetHullData().patchConstantThreadCount, 1u);
        }
    }
}

TEST(PreparedHullShader, TakesOverWhatItsPhasesUse)
{
    SHullCompile compile(FAMILY::LOOM_C);
    compile.DeclarePatch(3);
    CHullShader& hull = *compile.shader;
    hull.DeclareSampler(0, {});
    hull.DeclareResource(0, SHADER_RESOURCE_TYPE::TEXTURE_2D, {});
    ASSERT_TRUE(hull.BeginControlPointPhase().Succeeded());
    hull.DeclareInput(1, USAGE::INSTANCE_ID, MASK::Y);
    hull.DeclareOutput(0, USAGE::POSITION, 0, MASK::XYZW);
    hull.DeclareTemporaryRegisters(1);
    Write(hull, "MOV r0, v1.y; SAMPLE_LOD o0, r0, t0, s[r0.x], l(0.0) type(TEXTURE_2D); RETURN; END");

    SOutput<SCompilerOutputHullShader_LoomC> output;
    ASSERT_TRUE(compile.Run(output).Succeeded());
    EXPECT_EQ(output->hasInstanceId, 1u);
    EXPECT_EQ(output->instanceIdRegister, 1u);
    EXPECT_EQ(output->instanceIdMask, 0b10u);
    // An indexed sampler may be any of sixteen, four to a group.
    EXPECT_EQ(output->samplerGroups, 4u);
}

TEST(PreparedHullShader, OpenGLWritesPatchConstantsInTheControlPointPhase)
{
    SHullCompile compile(FAMILY::LOOM_B, CLIENT::OPENGL);
    compile.DeclarePatch(3);
    CHullShader& hull = *compile.shader;
    ASSERT_TRUE(hull.BeginControlPointPhase().Succeeded());
    hull.DeclareInput(0, USAGE::NONE, MASK::XYZW);
    hull.DeclareOutput(0, USAGE::POSITION, 0, MASK::XYZW);
    hull.DeclarePatchConstantOutput(1, USAGE::NONE, MASK::X);
    Write(hull, "MOV o0, v0{1}; MOV output_patch_constant1.x, l(2.0); RETURN; END");

    SOutput<SCompilerOutputHullShader_LoomA> output;
    EXPECT_TRUE(compile.Run(output).Succeeded());
    EXPECT_TRUE(hull.GetControlPointPhase()->IsFinal());
}

TEST(PreparedHullShader, FailsWithoutControlPointsOrWithAnInvalidPhase)
{
    for (const bool hasControlPoints : {false, true})
    {
        SHullCompile compile(FAMILY::LOOM_C);
        compile.DeclarePatch(hasControlPoints ? 3 : 0);
        ASSERT_TRUE(compile.shader->BeginJoinPhase().Succeeded());
        Write(*compile.shader, hasControlPoints ? "MOV o7, l(1); RETURN" : "RETURN");
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            SOutput<SCompilerOutputHullShader_LoomC> output;
            EXPECT_EQ(compile.Run(output).word, ErrorCode::Failed().word);
            EXPECT_FALSE(output.record);
        }
    }
}

TEST(PreparedHullShader, RunningOutOfMemoryLeaksNothing)
{
    // Building the shader is not under test, so only the compile is refused memory.
    for (uint64_t permitted = 0;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        CAllocationWatch watch;
        {
            SHullCompile compile(FAMILY::LOOM_C);
            compile.DeclarePatch(32);
            ASSERT_TRUE(compile.AddPatchConstantPhases().Succeeded());
            watch.FailAfter(permitted);
            SOutput<SCompilerOutputHullShader_LoomC> output;
            // A declaration that cannot be shrunk keeps its storage, so not every refusal ends the compile.
            const ErrorCode status = compile.Run(output);
            if (status.Succeeded())
                EXPECT_EQ(CountOpcode(*compile.shader->GetControlPointPhase(), IL_OPCODE::MOV), 2u);
            else
                EXPECT_TRUE(watch.HasFailed() && status.word == ErrorCode::Failed().word);
        }
        ASSERT_EQ(watch.LiveBlocks(), 0);
        if (!watch.HasFailed())
            return;
    }
}

} // namespace
} // namespace TARN::Test
