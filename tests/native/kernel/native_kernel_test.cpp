// Appending, block ends, the stage classes and the instruction-origin recorder.
#include "compiler/target/register_layout.h"
#include "native/kernel/instruction_origin_recorder.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/native/test_kernel.h"

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;
using Values = std::vector<uint32_t>;
constexpr uint32_t g_cUnknown = CInstructionOriginRecorder::g_cUnknownOrigin;

Values ToValues(std::span<const uint32_t> values)
{
    return {values.begin(), values.end()};
}

TEST(KernelAppend, AppliesTheControlRegisterAndChannelGroupRules)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        STestKernel test(family);
        const CNativeOperand control = Arf(ARCHITECTURE_REGISTER::CONTROL);
        // Flag 3 prints as f1.1 and flag 2 as f1.0, so a changed flag shows in the listing. The
        // cmp in quarter 2 and the mad in quarter 3 turn the requested flag 3 into 2, while the
        // mov in quarter 1 keeps it.
        const CNativeEmitter upper = test.emit.Quarter(2).Flag(3);
        for (const ErrorCode status : {test.emit.Thread(THREAD_CONTROL::ATOMIC).Mov(control, Grf(1)),
                                       test.emit.Mov(Grf(1), control), test.emit.And(Grf(1), Grf(2), control),
                                       test.emit.Mov(Grf(128), Grf(128)), test.emit.Branch(NATIVE_OPCODE::ELSE, {1}, control),
                                       upper.Cmp(Null(), Grf(1), Grf(2)), upper.Quarter(1).Mov(Grf(1), Grf(2)),
                                       upper.Quarter(3).Mad(Grf(1), Grf(2), Grf(3), Grf(4)), upper.SpecialMov(Grf(1), Grf(2))})
            EXPECT_TRUE(status.Succeeded());
        // Flag 2 with the same quarter and opcode is refused, and the count of nine at the end
        // shows that a refused append leaves no word behind.
        EXPECT_EQ(upper.Flag(2).Cmp(Null(), Grf(1), Grf(2)).word, ErrorCode::Failed().word);

        // A mov or an and that touches cr0 comes out with a thread switch, even the first one,
        // which asked for atomic. The else takes cr0 without it, and r128 of the general file does
        // not set it off.
        EXPECT_EQ(test.Print(),
                  Listing({
                      "mov (8) cr0:ud r1:ud {switch}",
                      "mov (8) r1:ud cr0:ud {switch}",
                      "and (8) r1:ud r2:ud cr0:ud {switch}",
                      "mov (8) r128:ud r128:ud",
                      "else (8) cr0:ud jump=1",
                      "cmp (8) null:ud r1:ud r2:ud {q2 f1.0}",
                      "mov (8) r1:ud r2:ud {q1 f1.1}",
                      "mad (8) r1:ud r2:ud r3:ud r4:ud {q3 f1.0}",
                      family < LOOM_C ? "specialmov (8) r1:ud r2:ud {q2 f1.1}" : "specialmov (8) r1:ud r2:ud {q2 f1.0}",
                  }));
        EXPECT_EQ(test.kernel.GetInstructionCount(), 9u);
    }
}

TEST(KernelAppend, NotesSendsToMemoryPorts)
{
    using enum SHARED_FUNCTION;
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        for (const SHARED_FUNCTION function : {SAMPLER, SAMPLER_PORT, MEMORY_PORT, SURFACE_PORT})
        {
            STestKernel test(family);
            ASSERT_TRUE(test.emit.Send(function, Null(), Grf(1), Imm(0u)).Succeeded());
            // The comparison goes by enumerator value, so it depends on the declared order of
            // SHARED_FUNCTION. The second half adds SAMPLER_PORT for LOOM_D alone.
            EXPECT_EQ(test.kernel.UsesMemoryPort(), function >= MEMORY_PORT || (function == SAMPLER_PORT && family == LOOM_D));
        }
    }
}

TEST(KernelAppend, FailsWithoutABufferOrMemory)
{
    STestKernel test(LOOM_A);
    {
        // The inner scope ends the watch before the next append, so that one fails for want of a
        // buffer and not of memory. The two causes have different error codes.
        TARN::Test::CAllocationWatch watch;
        watch.FailAll();
        EXPECT_EQ(test.emit.Nop().word, ErrorCode::OutOfMemory().word);
    }
    test.kernel.SetBuffer(nullptr);
    EXPECT_EQ(test.emit.Nop().word, ErrorCode::Failed().word);
    EXPECT_EQ(test.kernel.GetInstructionCount(), 0u);
}

TEST(KernelBlockEnds, EachVariantRecordsEachEndOnce)
{
    STestKernel test(LOOM_B);
    EXPECT_FALSE(test.kernel.SplitBlockEnds(16, 1).Succeeded());
    test.kernel.SetProgramPart(PROGRAM_PART::PIXEL_SIMD8);
    // Parentheses make this sixteen zeros, which the list holds right after the part is set. It
    // has to be cleared before recorded ends can be compared alone.
    EXPECT_EQ(ToValues(test.kernel.GetBlockEnds()->Ends()), Values(16, 0));

    test.kernel.GetBlockEnds()->Clear();
    // The kernel holds 0, 1, 3 and 3 words at the four calls. An end is the index of a block's
    // last word, so one word gives 0 and three give 2; a call without new words adds no entry of
    // its own.
    for (const uint32_t words : {0, 1, 2, 0})
    {
        for (uint32_t word = 0; word < words; ++word)
            ASSERT_TRUE(test.emit.Nop().Succeeded());
        ASSERT_TRUE(test.kernel.RecordBlockEnd().Succeeded());
    }
    EXPECT_EQ(ToValues(test.kernel.GetBlockEnds()->Ends()), (Values{0, 2}));

    // A variant that ends where the previous one did still gets its block.
    test.kernel.SetProgramPart(PROGRAM_PART::PIXEL_SIMD16);
    test.kernel.GetBlockEnds()->Clear();
    ASSERT_TRUE(test.kernel.RecordBlockEnd().Succeeded());
    EXPECT_EQ(ToValues(test.kernel.GetBlockEnds()->Ends()), Values{2});
}

TEST(KernelBlockEnds, SplittingMakesRoomForInsertedWords)
{
    // The list starts as {1, 5, 9}. Ends at or past the position move up by the count, and the
    // word before the position becomes an end: two words at 4 give 3, 5 + 2 = 7 and 9 + 2 = 11.
    // Next to an old end the cut is finer: at position 6, old word 5 and inserted word 6 each get
    // a block. Position 0 has no word before it, so the ends only shift.
    const struct
    {
        uint32_t position, count;
        Values expected;
    } cases[] = {
        {4, 2, {1, 3, 7, 11}}, {5, 1, {1, 3, 4, 6, 10}}, {6, 1, {1, 4, 5, 6, 10}}, {1, 2, {0, 3, 7, 11}}, {0, 1, {2, 6, 10}}};
    for (const auto& test : cases)
    {
        CBlockEndList list;
        ASSERT_TRUE(list.Append(1) && list.Append(5) && list.Append(9) && list.Split(test.position, test.count));
        EXPECT_EQ(ToValues(list.Ends()), test.expected) << test.position;
    }
}

TEST(StageKernels, Vec4RegistersShareANativeOneUnlessTheModeFlagIsSet)
{
    const CTestTarget target(LOOM_A);
    const STestKernelProgram program;
    const CRefPtr<CVec4NativeKernel> kernel = CreateVec4NativeKernel(target, program);
    // Two four-component registers fit in a native one: 5 / 2 = 2 is the register and 5 % 2 * 4 =
    // 4 the component. With the flag set each takes a whole register, so 5 maps to 5 and 0.
    EXPECT_EQ(std::pair(kernel->MapRegister(5), kernel->MapSubRegister(5)), std::pair(2u, 4u));
    kernel->SetModeFlag(true);
    EXPECT_EQ(std::pair(kernel->MapRegister(5), kernel->MapSubRegister(5)), std::pair(5u, 0u));
}

TEST(StageKernels, BindingQueriesFollowTheLayoutAndTheClient)
{
    STestKernelProgram program;
    program.bindings.stageLayout.renderTargets.first = 2;
    program.bindings.stageLayout.sampleInfoIndex = 230;
    program.typedViews = {{true, 0, 0, 0, 7}, {false, 0, 0, 0, 8}};
    program.indexedInputs = {false, true};

    const CTestTarget openGL(LOOM_C, CLIENT::OPENGL);
    CRefPtr<CPixelNativeKernel> kernel = CreatePixelNativeKernel(openGL, program);
    // Pixel binding 3 counts from the first render target, 2 + 3 = 5, and the base is the sample
    // info index.
    EXPECT_EQ((Values{kernel->GetPixelBindingIndex(3), kernel->GetPixelBindingBase(), kernel->GetBindingTableSize(),
                      kernel->GetBindingIndex(IL_REGISTER_TYPE::CONSTANT_BUFFER, 2)}),
              (Values{5, 230, 254, 18}));
    EXPECT_EQ((Values{kernel->GetResourceWord(0), kernel->GetResourceWord(1), kernel->GetResourceWord(2)}),
              (Values{7, ~0u, ~0u}));
    EXPECT_EQ((Values{kernel->IsPixelSlotUsed(0), kernel->IsPixelSlotUsed(1), kernel->IsPixelSlotUsed(2)}), (Values{0, 1, 0}));

    const CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
    layout->Settings().nullRenderTargetIndex = 40;
    program.bindings = SStageBindingInfo::FromRegisterLayout(*layout);
    program.hasRenderTargets = false;
    const CTestTarget d3d12(LOOM_C, CLIENT::D3D12);
    kernel = CreatePixelNativeKernel(d3d12, program);
    EXPECT_EQ((Values{kernel->GetPixelBindingBase(), kernel->GetBindingIndex(IL_REGISTER_TYPE::CONSTANT_BUFFER, 2),
                      kernel->GetResourceWord(0)}),
              (Values{40, 40, ~0u}));
}

TEST(StageKernels, CreationFailsCleanly)
{
    STestKernelProgram program;
    program.wantsOrigins = true;
    program.typedViews = {{}};
    const CTestTarget newest(NEWEST), target(LOOM_D);
    EXPECT_FALSE(CreateNativeKernel(newest) || CreatePixelNativeKernel(newest, program));
    EXPECT_EQ(CreateSimdNativeKernel(target, program)->GetOriginRecorder(), nullptr);
    TARN::Test::FailEachAllocationInTurn([&] { return static_cast<bool>(CreateComputeNativeKernel(target, program)); });
}

class OriginRecorder : public testing::Test, protected STestKernel
{
protected:
    OriginRecorder() : STestKernel(LOOM_C) {}

    /// One IR instruction that writes each of these registers.
    void Lower(CInstructionOriginRecorder& recorder, uint32_t origin, const Values& registers)
    {
        // The origin goes to each word appended between this call and RecordInstruction. Words
        // that write the same register are identical, which the hull test needs for its repeated
        // matches.
        recorder.BeginInstruction();
        for (const uint32_t number : registers)
            ASSERT_TRUE(emit.Mov(Grf(number), Grf(0)).Succeeded());
        ASSERT_TRUE(recorder.RecordInstruction(origin).Succeeded());
    }
};

TEST_F(OriginRecorder, FollowsTheScheduleAndKeepsTheFirstCommit)
{
    CInstructionOriginRecorder recorder(kernel, SHADER_TYPE::GEOMETRY);
    Lower(recorder, 5, {1, 2});
    Lower(recorder, 6, {});
    Lower(recorder, 7, {3});
    EXPECT_FALSE(recorder.FollowSchedule({}).Succeeded());
    // Each entry is the old index of the word now at that place. The recorded origins are {5, 5,
    // 7}, as origin 6 has no words, so 2, 0, 3, 1 gives 7, 5, unknown and 5; index 3 lies past the
    // recorded words.
    ASSERT_TRUE(recorder.FollowSchedule(Values{2, 0, 3, 1}).Succeeded());
    ASSERT_TRUE(recorder.CommitVariant(1).Succeeded());
    // Variant 1 is already committed and variant 2 is out of range for this shader type. Both
    // commits succeed, drop the new origin 8 and still empty the current values.
    for (const uint32_t variant : {1, 2})
    {
        Lower(recorder, 8, {4});
        ASSERT_TRUE(recorder.CommitVariant(variant).Succeeded());
        EXPECT_TRUE(recorder.GetCurrentValues().empty());
    }

    void* arrays[3] = {};
    uint32_t sizes[3] = {};
    ASSERT_TRUE(recorder.CopyOutVariants(arrays, sizes).Succeeded());
    EXPECT_EQ(ToValues(sizes), (Values{0, 16, 0})) << "a geometry shader has two variants";
    EXPECT_EQ(ToValues({static_cast<uint32_t*>(arrays[1]), 4}), (Values{7, 5, g_cUnknown, 5}));
    FreeMemory(arrays[1]);
}

TEST_F(OriginRecorder, FindsTheWordsOfHullPhasesInTheFinalCode)
{
    CInstructionOriginRecorder recorder(kernel, SHADER_TYPE::HULL);
    Lower(recorder, 10, {1, 2});
    ASSERT_TRUE(recorder.CommitVariant(0).Succeeded());
    buffer.Reset();
    Lower(recorder, 20, {3, 1});
    ASSERT_TRUE(recorder.CommitVariant(1).Succeeded());

    buffer.Reset();
    Lower(recorder, 0, {9, 1, 3, 1, 1, 2, 2});
    ASSERT_TRUE(recorder.RematchFinalCode(buffer).Succeeded());
    // A recorded word is matched once at most, and an earlier phase is served first. The first r1
    // takes 10 from phase 0, the second takes 20 from phase 1, and the third finds none left.
    // Likewise the second r2 stays unknown, and r9 was never recorded. The result is read as
    // variant 0.
    EXPECT_EQ(ToValues(recorder.GetVariantValues(0)), (Values{g_cUnknown, 10, 20, 20, g_cUnknown, 10, g_cUnknown}));
}

} // namespace
} // namespace TARN
