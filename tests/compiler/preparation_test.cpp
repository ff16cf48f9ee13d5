/*
 * Builds small vertex and pixel shaders instruction by instruction, prepares them and inspects the
 * instructions and flags that result. MakeLoopingShader supplies a program whose call and loop
 * disappear once inlining and unrolling have run, and CountInMainProgram measures that. The last
 * two tests use one compiler from four threads, with a separate shader for each run. The final one
 * calls SplitIntoFunctions and ChainPixelPhases directly instead of going through PrepareShader.
 */
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "ilpasses/lowering/pixel_phases.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"
#include "tests/support/compiler/test_compiler.h"

#include <thread>
#include <vector>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using enum RENDER_CORE_FAMILY;
using IL::Output;
using IL::Temp;

/// Adds a constant-buffer row to the position three times over, through a subroutine that is called from a loop.
CRefPtr<CVertexShader> MakeLoopingShader(CShaderCompiler& compiler)
{
    const auto shader = MakeTestShader<CVertexShader>(compiler);
    shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader->DeclareTemporaryRegisters(3);
    shader->DeclareConstantBufferUsed(0);

    CILEmitter emit(*shader);
    emit.Mov(Temp(0), IL::Input(0));
    emit.Mov(Temp(1).X(), IL::Imm(0));
    emit(LOOP);
    // Temp(1).x counts 0, 1, 2. At 3 the comparison sets Temp(2).x and the loop ends before the
    // call, so the row is added three times.
    emit(IL::Op(CMP_I32).Compare(IL_COMPARISON::GREATER_EQUAL), Temp(2).X(), Temp(1).X(), IL::Imm(3));
    emit.BreakIf(Temp(2).X());
    emit(IL::Op(CALL).Label(1));
    emit(ADD_I32, Temp(1).X(), Temp(1).X(), IL::Imm(1));
    emit(END_LOOP);
    emit.Mov(Output(0), Temp(0));
    // Ends the main program, which would otherwise run on into the subroutine at label 1.
    emit(RETURN);
    emit(IL::Op(LABEL).Label(1));
    emit(ADD_F32, Temp(0), Temp(0), IL::ConstantBuffer(0, 2));
    emit(RETURN);
    emit(END);
    EXPECT_TRUE(emit.Status().Succeeded());
    return shader;
}

// Looks at the first function only, so an instruction that still sits in a subroutine is not
// counted. The shader must already have a function, because the pointer is used unchecked.
uint32_t CountInMainProgram(const CShader& shader, IL_OPCODE opcode)
{
    uint32_t count = 0;
    for (const CShaderInstruction* instruction : shader.GetFirstFunction()->GetInstructions()->Instructions())
        count += instruction->GetOpcode() == opcode;
    return count;
}

TEST(Preparation, AnEmptyShaderIsLeftAlone)
{
    const auto compiler = MakeTestCompiler();
    const auto shader = MakeTestShader<CVertexShader>(*compiler);
    // Having nothing to prepare counts as success, but the switches are not built and the shader
    // is not marked final.
    EXPECT_TRUE(compiler->PrepareShader(*shader).Succeeded());
    EXPECT_FALSE(shader->GetSwitches().isBuilt);
    EXPECT_FALSE(shader->IsFinal());
}

TEST(Preparation, AnInvalidShaderStopsIt)
{
    const auto compiler = MakeTestCompiler();
    const auto shader = MakeTestShader<CVertexShader>(*compiler);
    shader->SetOptionOverride();
    CILEmitter emit(*shader);
    // The shader declares no temporary registers, so a write to register 9 cannot be valid.
    emit.Mov(Temp(9), IL::Imm(0));
    EXPECT_EQ(compiler->PrepareShader(*shader).word, ErrorCode::Failed().word);
    EXPECT_FALSE(shader->IsFinal());
    EXPECT_FALSE(shader->GetSwitches().IsOn(SWITCH::FUSE_MAD));
}

TEST(Preparation, InlinesUnrollsAndPushesOnce)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        const auto compiler = MakeTestCompiler(family);
        const auto shader = MakeLoopingShader(*compiler);
        // The second run has to leave the finished shader as it is. Pushing the constants again,
        // for example, could raise the declaration count above the prepared one.
        for (int run = 0; run < 2; ++run)
        {
            ASSERT_TRUE(compiler->PrepareShader(*shader).Succeeded());
            EXPECT_TRUE(shader->IsFinal());
            EXPECT_EQ(CountInMainProgram(*shader, CALL) + CountInMainProgram(*shader, LOOP), 0u);
            // The subroutine's single ADD_F32 times three iterations. Finding all three in the
            // main program also shows that the body was inlined and not just dropped.
            EXPECT_EQ(CountInMainProgram(*shader, ADD_F32), 3u);
            EXPECT_EQ(shader->GetConstantRegisterDeclarations()->GetCount(), shader->GetPreparedConstantRegisterCount());
        }
    }
}

TEST(Preparation, AnInvariantOutputOrTheClientKeepsLoops)
{
    const auto compiler = MakeTestCompiler();
    const auto invariant = MakeLoopingShader(*compiler);
    invariant->SetOutputInvariant(0);
    const auto switchedOff = MakeLoopingShader(*compiler);
    switchedOff->SetCompilerSwitch(SWITCH::UNROLL_LOOPS, 0);
    // Either setting alone is enough to keep the loop. The raw pointers are borrowed from the two
    // CRefPtr objects above, which outlive this list.
    for (CShader* shader : {invariant.Get(), switchedOff.Get()})
    {
        ASSERT_TRUE(compiler->PrepareShader(*shader).Succeeded());
        EXPECT_EQ(CountInMainProgram(*shader, LOOP), 1u);
    }
}

TEST(Preparation, PartialPrecisionIsUsedOnlyWhereItPays)
{
    // Both calls prepare the same instruction for the same client, so only the generation can
    // change the answer.
    const auto usesPrecision = [](RENDER_CORE_FAMILY family, CLIENT client) {
        const auto compiler = MakeTestCompiler(family, client);
        const auto shader = MakeTestShader<CPixelShader>(*compiler);
        shader->DeclareTemporaryRegisters(1);
        CILEmitter emit(*shader);
        emit(IL::Op(ADD_F32).PartialPrecision(), Temp(0), Temp(0), Temp(0));
        emit(END);
        EXPECT_TRUE(compiler->PrepareShader(*shader).Succeeded());
        return shader->GetProgramData().usesPrecision;
    };
    EXPECT_TRUE(usesPrecision(LOOM_D, CLIENT::D3D10));
    EXPECT_FALSE(usesPrecision(LOOM_B, CLIENT::D3D10));

    // An operand that asks for a reduced precision keeps it only where the generation honours it.
    const auto keepsReducedOperand = [](RENDER_CORE_FAMILY family) {
        const auto compiler = MakeTestCompiler(family, CLIENT::D3D10);
        const auto shader = MakeTestShader<CPixelShader>(*compiler);
        shader->DeclareTemporaryRegisters(1);
        CILEmitter emit(*shader);
        emit(ADD_F32, Temp(0), Temp(0), Temp(0).X().WithPrecision(IL_PRECISION::BITS_16));
        emit(END);
        EXPECT_TRUE(compiler->PrepareShader(*shader).Succeeded());
        bool isReduced = false;
        // One instruction that still uses a reduced precision is enough for a true result.
        for (const CShaderInstruction* instruction : shader->GetFirstFunction()->GetInstructions()->Instructions())
            isReduced |= instruction->UsesPrecision();
        return isReduced;
    };
    EXPECT_TRUE(keepsReducedOperand(LOOM_D));
    EXPECT_FALSE(keepsReducedOperand(LOOM_B));
}

TEST(Preparation, ThreadsShareAContext)
{
    const auto compiler = MakeTestCompiler();
    std::vector<std::thread> threads;
    for (int count = 0; count < 4; ++count)
    {
        // The lambda holds the compiler by reference, so the threads have to be joined before it
        // goes out of scope. Each run makes a shader of its own, kept alive by the temporary
        // CRefPtr until PrepareShader returns; only the compiler is shared.
        threads.emplace_back([&] {
            for (int run = 0; run < 20; ++run)
                EXPECT_TRUE(compiler->PrepareShader(*MakeLoopingShader(*compiler)).Succeeded());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(Preparation, ThreadsReplaceAndJoinEachOthersHeldPhase)
{
    const auto compiler = MakeTestCompiler(LOOM_D);
    // Returns how many phase functions a one-move pixel shader has after chaining. The split comes
    // first, and the && skips the chaining if it fails.
    const auto chain = [&](TARN_SHADING_RATE rate, uint32_t ownId, uint32_t linkedId) {
        const auto shader = MakeTestShader<CPixelShader>(*compiler);
        shader->DeclareTemporaryRegisters(1);
        CILEmitter emit(*shader);
        emit.Mov(Temp(0), IL::Imm(1));
        emit(END);
        SPixelShaderData& data = shader->GetPixelData();
        data.shadingRate = rate;
        data.ownPhaseId = ownId;
        data.linkedPhaseId = linkedId;
        EXPECT_TRUE(SplitIntoFunctions(*shader).Succeeded() && ChainPixelPhases(*compiler, *shader).Succeeded());
        return shader->GetFunctionCount(FUNCTION_LIST::PHASES);
    };

    std::vector<std::thread> threads;
    for (int count = 0; count < 4; ++count)
    {
        threads.emplace_back([&] {
            for (int run = 0; run < 20; ++run)
            {
                // The pixel-rate shader offers phase 7, and its own count is ignored. The
                // sample-rate shader then links to 7 and has to end up with one phase, whichever
                // thread's phase is held at that moment; this works because all threads use the
                // same id.
                chain(TARN_SHADING_RATE::PIXEL, 7, g_cNoPhaseId);
                EXPECT_EQ(chain(TARN_SHADING_RATE::SAMPLE, g_cNoPhaseId, 7), 1u);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace
} // namespace TARN
