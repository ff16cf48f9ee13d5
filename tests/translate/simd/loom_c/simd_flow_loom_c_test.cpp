// LoomC's loop markers between the stage layer's flow labels and hooks, as IR text at widths 8, 16 and 32.
#include "support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_loom_bench.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace TARN
{
namespace
{

/// A stage layer whose flow labels are 0xA to 0xD and whose hooks log their calls; one hook may fail.
class CFlowStage final : public CInstructionTranslator
{
public:
    // No input state and no shader are supplied here, so the tests that use this stage work from
    // its labels, hooks and fetch mode.
    CFlowStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map)
        : CInstructionTranslator(workarounds, platform, width, map)
    {
    }

    SStageInputState GetStageInputState() const override { return {}; }
    CShader* GetShader() const override { return nullptr; }
    // Each label is a distinct constant, so an operand in the printed text shows which getter it
    // came from: `#0xd` can only be label D. The list argument is ignored, so asking for a label
    // adds no instruction to the block.
    uint32_t GetFlowLabelA(CIRInstructionList&) override { return 0xA; }
    uint32_t GetFlowLabelB(CIRInstructionList&) override { return 0xB; }
    uint32_t GetFlowLabelC(CIRInstructionList&) override { return 0xC; }
    uint32_t GetFlowLabelD(CIRInstructionList&) override { return 0xD; }
    ErrorCode FlowHookA() override { return Hook('A'); }
    ErrorCode FlowHookB() override { return Hook('B'); }
    ErrorCode FlowHookC() override { return Hook('C'); }
    ErrorCode FlowHookD() override { return Hook('D'); }
    uint32_t GetInputFetchMode() const override { return fetchMode; }

    // Grows over the whole life of the stage and is not reset between calls, so a later
    // expectation also holds the letters of earlier ones.
    std::string hooks;
    // Zero matches none of the letters A to D, so by default each hook succeeds.
    char failing = 0;
    uint32_t fetchMode = 0;

private:
    ErrorCode Hook(char name)
    {
        // Logged before the result is chosen, so a failing hook still shows up in the log.
        hooks += name;
        return name == failing ? ErrorCode::Failed() : ErrorCode::Ok();
    }
};

struct SFlowBench
{
    // The first two map arguments follow the width: 8 gives (1, 1), 16 gives (1, 2) and 32 gives
    // (2, 2).
    explicit SFlowBench(uint32_t programWidth, SHADER_TYPE shaderStage = SHADER_TYPE::COMPUTE)
        : target(RENDER_CORE_FAMILY::LOOM_C), map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(target.GetWorkarounds(), target.GetPlatform(), Test::SSimdBench::SimdWidth(programWidth), map),
          simd(target.GetWorkarounds(), target.GetPlatform(), Test::SSimdBench::SimdWidth(programWidth), shaderStage, &stage, map)
    {
        // The fatal ASSERT macros return from the function and cannot be used in a constructor,
        // hence EXPECT; a test goes on even if this setup fails.
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    // Declaration order is construction order and must stay: the stage needs the target and the
    // map, the translator takes the stage's address, and the block is built on the pool.
    // Destruction runs backwards, so the block goes before its pool.
    CTestTarget target;
    CSimdRegisterMap map;
    CFlowStage stage;
    CSimdTranslatorLoomC simd;
    CObjectPool pool;
    CIRInstructionList block{pool};
};

class LoomCLoopControls : public testing::TestWithParam<uint32_t>
{
protected:
    /// The printed width of a marker: a 32-lane program runs its loops as two instances of sixteen.
    std::string Width() const { return GetParam() == 8 ? "(8)" : "(16)"; }
};

INSTANTIATE_TEST_SUITE_P(Widths, LoomCLoopControls, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(LoomCLoopControls, OpenCloseAndBreakBetweenTheStagesLabelsAndHooks)
{
    SFlowBench bench(GetParam());
    ASSERT_TRUE(bench.simd.EmitLoopControl54(3, bench.block).Succeeded());
    EXPECT_EQ(bench.stage.hooks, "AC");
    // The breaks run no hook: the log goes from "AC" after the opening to "ACDB" after the close,
    // which adds D and then B.
    ASSERT_TRUE(bench.simd.EmitLoopControl58(bench.block, 0x42, false).Succeeded());
    ASSERT_TRUE(bench.simd.EmitLoopControl58(bench.block, 0x42, true).Succeeded());
    ASSERT_TRUE(bench.simd.EmitLoopControl55(bench.block).Succeeded());
    EXPECT_EQ(bench.stage.hooks, "ACDB");
    const std::string w = Width();
    // The loop's end names 0xa, the label placed right after LOOP. Labels D and B stand before the
    // end and C after it.
    EXPECT_EQ(PrintInstructions(bench.block), "LOOP " + w + " =\nLABEL (0) = #0xa\n" +
                                                  // The break's second label is the value, or with the flag label C.
                                                  "BREAK " + w + " = #0xd #0x42\nBREAK " + w + " = #0xd #0xc\n" +
                                                  "LABEL (0) = #0xd\nLABEL (0) = #0xb\nEND_LOOP " + w +
                                                  " = #0xa\nLABEL (0) = #0xc\n");
}

TEST_P(LoomCLoopControls, StopAtTheFirstHookThatFails)
{
    SFlowBench bench(GetParam());
    bench.stage.failing = 'A';
    // Hook A fails before anything is emitted, so the block stays empty and C is not reached.
    EXPECT_FALSE(bench.simd.EmitLoopControl54(0, bench.block).Succeeded());
    EXPECT_EQ(bench.stage.hooks, "A");
    EXPECT_EQ(PrintInstructions(bench.block), "");
    // The closing hooks come after the loop's end: a failing first one skips the second.
    bench.stage.failing = 'D';
    // The A in the expected log is left from the failed opening above; only D is new, and B is
    // missing because D failed.
    EXPECT_FALSE(bench.simd.EmitLoopControl55(bench.block).Succeeded());
    EXPECT_EQ(bench.stage.hooks, "AD");

    // Without a stage layer the hooks answer "not ok".
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
    // Fixed at eight lanes whatever the test's parameter, since only the null stage matters here.
    CSimdRegisterMap map(1, 1, 8, 8, 8, 4);
    ASSERT_TRUE(map.Initialize().Succeeded());
    CSimdTranslatorLoomC alone(target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::COMPUTE, nullptr, map);
    EXPECT_FALSE(alone.EmitLoopControl54(0, bench.block).Succeeded());
}

TEST_P(LoomCLoopControls, StepTheAddressRegisterToTheSecondPatch)
{
    SFlowBench bench(GetParam());
    ASSERT_TRUE(bench.simd.OffsetAddressToSecondPatch(bench.block).Succeeded());
    ASSERT_TRUE(bench.simd.OffsetAddressToSecondPatch(bench.block).Succeeded());
    // Width 32 prints the same as 16: one sixteen-lane instruction per call on a register pair,
    // not one for each instance.
    const std::string registers = GetParam() == 8 ? "r0 = r0" : "r0:x2 = r0:x2";
    const std::string one = "DUAL_PATCH_OFFSET_SECOND_HALF " + Width() + " " + registers + "\n";
    // The same register, in place, each time.
    EXPECT_EQ(PrintInstructions(bench.block), one + one);
}

TEST(LoomCSourceBinding, LeavesInputsFetchedThroughHandlesUnbound)
{
    SFlowBench bench(16, SHADER_TYPE::VERTEX);
    bench.stage.fetchMode = 1;
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV r0, v1");
    CEmitScope scope(bench.map, bench.simd, bench.block, list->GetAt(0));
    CTemporary value(scope);
    // Clears any check recorded earlier, so that the null file below speaks for this bind alone.
    // The refusal is an ordinary answer: no check is recorded, the scope stays ok and no
    // instruction is emitted.
    ClearFailedCheck();
    EXPECT_FALSE(bench.simd.BindSourceChannel(*list->GetAt(0), 0, 0, value, false));
    EXPECT_EQ(GetFirstFailedCheck().file, nullptr);
    EXPECT_TRUE(scope.IsOk());
    EXPECT_EQ(PrintInstructions(bench.block), "");
}

} // namespace
} // namespace TARN
