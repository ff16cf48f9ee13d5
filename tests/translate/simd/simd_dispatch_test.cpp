/*
 * Feeds assembled IL text to a SIMD translator one instruction at a time and checks the status
 * that comes back, the handler that was reached and the open loops and conditionals. The bench
 * records what happens: the translator logs handler names and the openers its loop ends were
 * paired with, the stage logs nesting depths and outermost ends, and the block holds the emitted
 * instructions. These records grow over a test's translations, so a test that translates several
 * programs clears the log or counts on the sum. The last test builds a translator with a null
 * stage pointer and checks the answers it gives alone.
 */
#include "tests/translate/simd/simd_test_translator.h"

#include "il/instruction_list.h"

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;

// Tests compare these with the whole status word, so a status with further bits set would not
// match either one.
constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

class SimdDispatch : public testing::Test
{
protected:
    /// Translates every instruction of the program; the statuses in order.
    std::vector<uint32_t> Translate(std::string_view program)
    {
        // The list is a member, so the instructions outlive this call, until the next program
        // replaces them.
        list = TARN::Test::Assemble(program);
        std::vector<uint32_t> statuses;
        // The loop goes on after a failed status, so the result has one entry per instruction and
        // a test can place the failure.
        for (uint32_t index = 0; index < list->GetCount(); ++index)
            statuses.push_back(bench.simd.TranslateInstruction(index, *list, bench.block).word);
        return statuses;
    }

    // Sixteen lanes. A fresh fixture per test means that nesting left open by one test cannot
    // reach another.
    SSimdBench bench{16};
    CRefPtr<CShaderInstructionList> list;
};

TEST_F(SimdDispatch, SendsEachFlowAndResourceOpcodeToItsHandler)
{
    struct SCase
    {
        const char* il;
        const char* handler;
    };
    const SCase cases[] = {
        {"IF_CMP_F32.lt r0.x, r1.x", "TranslateCompareFlow"},
        {"IF_CMP_U32.ge r0.x, r1.x", "TranslateCompareFlow"},
        {"BREAK_CMP_F32.eq r0.x, r1.x", "TranslateCompareFlow"},
        {"IF.nz r0.x", "TranslateConditionalFlow"},
        {"CONTINUE_IF.z r0.x", "TranslateConditionalFlow"},
        {"BREAK_IF.nz r0.x", "TranslateConditionalFlow"},
        {"RETURN_IF.nz r0.x", "TranslateConditionalFlow"},
        {"ELSE", "TranslateFlowControl"},
        {"CONTINUE", "TranslateFlowControl"},
        {"BREAK", "TranslateFlowControl"},
        {"CALL label(3)", "TranslateFlowControl"},
        {"LABEL label(3)", "TranslateFlowControl"},
        {"RETURN", "TranslateFlowControl"},
        {"RETURN_ROUTINE label(2)", "TranslateFlowControl"},
        {"SWITCH r0.x", "TranslateSwitch"},
        {"DEFAULT", "TranslateDefault"},
        {"SAMPLE_EXTRA_RESPONSE r0, v1, t0, s0", "TranslateSample"},
        {"SAMPLE_COUNT_F32 r0, t0", "TranslateSampleInfo"},
        {"SAMPLE_COUNT_U32 r0, t0", "TranslateSampleInfo"},
        {"SAMPLE_POSITION r0, t0, l(1)", "TranslateSamplePosition"},
        {"SYNC", "TranslateSync"},
        {"PROBE_INCREMENT profile(2)", "TranslateProbeInstruction"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        // The bench serves every case of the loop; without this the log would still name the
        // handlers of earlier cases.
        bench.simd.log.clear();
        EXPECT_EQ(Translate(test.il), std::vector<uint32_t>{g_cOk});
        // Comparing the whole log also catches a second handler reached by the same instruction.
        EXPECT_EQ(bench.simd.log, std::vector<std::string>{test.handler});
    }
}

TEST_F(SimdDispatch, RefusesWhatTheGenerationsServe)
{
    // The ALU opcodes, the switch cases (removed before translation), unstructured jumps and samples are not this level's.
    for (const char* il : {"MOV r0, r1", "ADD r0, r1, r2", "CASE l(1)", "END_SWITCH", "GOTO label(1)", "LOAD_TEXEL r0, r1, t0"})
    {
        SCOPED_TRACE(il);
        EXPECT_EQ(Translate(il), std::vector<uint32_t>{g_cFailed});
    }
    // The log is not cleared in the loop, so this covers all six refused opcodes at once.
    EXPECT_TRUE(bench.simd.log.empty());
    EXPECT_EQ(Translate("END\nBEGIN_ORDERED_ACCESS"), (std::vector<uint32_t>{g_cOk, g_cOk}));
    EXPECT_TRUE(bench.block.IsEmpty()) << "the end and the ordering mark emit nothing";
}

TEST_F(SimdDispatch, AnIndexWithoutInstructionGivesNoFlag)
{
    list = TARN::Test::Assemble("RETURN");
    // The list has one instruction, at index 0, so index 1 is the first past the end. The expected
    // word 0 is neither the success nor the failure status.
    EXPECT_EQ(bench.simd.TranslateInstruction(1, *list, bench.block).word, 0u);
    EXPECT_TRUE(bench.simd.log.empty());
}

TEST_F(SimdDispatch, KeepsTheNestingAndTellsTheStageOfEachOutermostEnd)
{
    const auto statuses = Translate("LOOP\n"
                                    "IF.nz r0.x\n"
                                    "END_IF\n"
                                    "WHILE.nz r0.x\n"
                                    "END_WHILE\n"
                                    "END_LOOP\n"
                                    "IF_CMP_I32.eq r0.x, r1.x\n"
                                    "END_IF");
    EXPECT_EQ(statuses, std::vector<uint32_t>(8, g_cOk));
    // LOOP opens depth 1 and WHILE, inside it, depth 2. Conditionals are counted apart from loops:
    // the IF inside the LOOP is at conditional depth 1, as is the later IF_CMP_I32. The two
    // outermost ends are END_LOOP and the last END_IF.
    EXPECT_EQ(bench.stage.loopDepths, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(bench.stage.conditionalDepths, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(bench.stage.topLevelEnds, 2u) << "the END_IF inside the loop closes no outermost construct";
    EXPECT_EQ(bench.simd.GetConditionalNesting(), 0u);
    EXPECT_EQ(bench.simd.GetLoopNesting(), 0u);
    EXPECT_EQ(bench.simd.GetCurrentScope(), nullptr);
}

TEST_F(SimdDispatch, PairsEachLoopEndWithItsOwnBegin)
{
    // The profile index stands for the instruction's identity.
    const auto statuses = Translate("COUNTED_LOOP r0, l(0), l(4), l(1) profile(1)\n"
                                    "WHILE.nz r1.x profile(2)\n"
                                    "COUNTED_LOOP r2, l(0), l(4), l(1) profile(3)\n"
                                    "END_COUNTED_LOOP\n"
                                    "END_WHILE\n"
                                    "END_COUNTED_LOOP");
    EXPECT_EQ(statuses, std::vector<uint32_t>(6, g_cOk));
    // Ends meet the innermost open loop first, so the openers come out in reverse: profile 3, then
    // 2, then 1. The last end alone closes an outermost construct.
    EXPECT_EQ(bench.simd.openers, (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(bench.stage.topLevelEnds, 1u);
}

TEST_F(SimdDispatch, ALoopEndWithoutItsBeginFails)
{
    EXPECT_EQ(Translate("END_WHILE"), std::vector<uint32_t>{g_cFailed});
    // A loop is open here, but of the other kind: END_WHILE must not close a COUNTED_LOOP.
    EXPECT_EQ(Translate("COUNTED_LOOP r0, l(0), l(4), l(1)\nEND_WHILE"), (std::vector<uint32_t>{g_cOk, g_cFailed}));
    // Neither failed end reached a logged handler; the log holds the one begin that succeeded.
    EXPECT_EQ(bench.simd.log, std::vector<std::string>{"TranslateCountedLoopBegin"});
}

TEST(SimdTranslator, WithoutStageLayerGivesTheRootAnswers)
{
    SSimdBench bench(8);
    // The bench lends its target and register map; the null pointer stands where a stage would be
    // passed.
    TARN::Test::CSimdTestTranslator alone(bench.target.GetWorkarounds(), bench.target.GetPlatform(), 8, nullptr, bench.map);
    EXPECT_TRUE(alone.IsMainFunction());
    EXPECT_EQ(alone.AllocateLabelNumber(), g_cNoLabel);
    EXPECT_EQ(alone.CheckLabelLimit().word, g_cFailed);
    EXPECT_EQ(alone.PushLoopLabels().word, g_cFailed);
    EXPECT_EQ(alone.GetShader(), nullptr);
    uint32_t first = 0;
    uint32_t second = 0;
    // Both outputs start at 0, so reading 5 from each shows that both were written, with the
    // input's own number.
    alone.MapPixelInput(5, first, second);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, 5u);
    EXPECT_EQ(alone.GetLaneCount(), 8u);
    EXPECT_EQ(alone.InitAddressRegister(1, bench.block).word, g_cFailed) << "the generations fill address registers";
    EXPECT_EQ(SSimdBench(32).simd.GetLaneCount(), 32u);
}

} // namespace
} // namespace TARN
