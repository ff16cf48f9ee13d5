/*
 * Checks which colour channels of each render target a program writes: a pass walks hand-built IR
 * and fills an array of four masks, one per target. Each test builds a one-block program, inserts
 * writes or a sampler into it, runs the pass and compares the masks with values known in advance.
 * The table-driven test covers render-target writes, and the two tests after it cover samplers
 * that send to the target and a target number out of range.
 */
#include "optimizer/passes/output_masks.h"

#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// One render-target write appended to the program's one block.
struct SWrite
{
    IR_OPCODE opcode;
    uint32_t target;
    // Operand text with destinations left of the equals sign and sources right of it. A source
    // given as none still takes up its position, so the channels after it keep their numbers.
    const char* operands;
};

/// Registers r1 to r4 hold values, r5 and r6 are undefined; r9 has no definition at all (it arrives with the thread).
struct SMaskCase
{
    const char* name;
    std::vector<SWrite> writes;
    // The index is the render target and bit n stands for channel n, so 0x7 at index 1 means
    // target 1 gets its first three channels.
    std::array<uint32_t, 4> masks; ///< worked out by hand
};

// An immediate and a register without a definition count as values, while none and an undefined
// register do not: "none #1.0 none r9" sets bits 1 and 3, which is 0xA. With two leading operands,
// "r1 r2 r5 r6 r3 r5" has the colour r5 r6 r3 r5, so bit 2 alone is set, 0x4.
const SMaskCase g_cMaskCases[] = {
    {"AllFourChannels", {{RT_WRITE_SIMD8, 0, "= r1 r2 r3 r4"}}, {0xF, 0, 0, 0}},
    {"UndefinedAlphaLeavesBit3Clear", {{RT_WRITE_SIMD8, 1, "= r1 r2 r3 r5"}}, {0, 0x7, 0, 0}},
    {"TwoHalvesMakeAWhole", {{RT_WRITE_SIMD8, 2, "= r1 r2 r5 r6"}, {RT_WRITE_SIMD8, 2, "= r6 r5 r3 r4"}}, {0, 0, 0xF, 0}},
    {"AbsentAndImmediateSources", {{RT_WRITE_SIMD8, 3, "= none #1.0 none r9"}}, {0, 0, 0, 0xA}},
    // Source alpha and the sample mask come before the colour.
    {"LeadingOperandsAreSkipped", {{RT_WRITE_SIMD16_ALPHA_MASK, 0, "= r1 r2 r5 r6 r3 r5"}}, {0x4, 0, 0, 0}},
    {"ReplicatedColourIsAllChannels", {{RT_WRITE_REPLICATED, 1, "= r1"}, {RT_WRITE_REPLICATED, 2, "= r5"}}, {0, 0xF, 0, 0}},
    {"WriteWithoutColourAddsNothing", {{RT_WRITE_NOCOLOR16, 0, "_"}}, {0, 0, 0, 0}},
};

class OutputMasks : public testing::TestWithParam<SMaskCase>
{
};

TEST_P(OutputMasks, RecordTheChannelsThatHoldValues)
{
    CIRProgram program(RENDER_CORE_FAMILY::LOOM_D);
    program.chains->SetTracking(true);
    CFunctionRecord& main = program.AddFunction("r1 = ; r2 = ; r3 = ; r4 = ; end");
    // AddFunction returns a reference, so a failed build shows up in the status, which is checked
    // before the flow graph is used.
    ASSERT_TRUE(program.status.Succeeded());
    CBasicBlock& block = *main.GetFlowGraph()->GetBlock(0);
    // The markers go to the front of the block, ahead of the writes that read r5 and r6.
    for (const uint32_t undefined : {5u, 6u})
        ASSERT_TRUE(block.InsertRegisterMarkerBefore(1, undefined, block.begin()).Succeeded());
    for (const SWrite& write : GetParam().writes)
    {
        CRefPtr<CIRRenderTargetWriteInstruction> made;
        ASSERT_TRUE(CreateRenderTargetWriteInstruction(made, program.pool, write.opcode, program.target.GetPlatform(), 8, 1,
                                                       write.target, false, false)
                        .Succeeded());
        SetOperands(*made, write.operands);
        // Inserting before the last instruction keeps the thread's end last and the writes in
        // table order.
        ASSERT_TRUE(block.InsertInstructionBefore(block.end().Previous(), std::move(made)).Succeeded());
    }

    std::array<uint32_t, 4> masks = {};
    ASSERT_TRUE(COutputMaskPass(program.program, *program.chains, masks).Run().Succeeded());
    EXPECT_EQ(masks, GetParam().masks);
}

INSTANTIATE_TEST_SUITE_P(Writes, OutputMasks, testing::ValuesIn(g_cMaskCases), [](const auto& test) { return test.param.name; });

TEST(OutputMasksOfSamplers, ASamplerThatWritesTheTargetFillsTargetZero)
{
    CIRProgram program(RENDER_CORE_FAMILY::LOOM_D);
    program.chains->SetTracking(true);
    CFunctionRecord& main = program.AddFunction("r1 = ; end");
    ASSERT_TRUE(program.status.Succeeded());
    CBasicBlock& block = *main.GetFlowGraph()->GetBlock(0);
    for (const bool sendsToTarget : {false, true})
    {
        CRefPtr<CIRSamplerInstruction> sample;
        ASSERT_TRUE(CreateSamplerInstruction(sample, program.pool, program.target.GetWorkarounds(), program.target.GetPlatform(),
                                             {.opcode = SAMPLE, .coordinateCount = 2})
                        .Succeeded());
        sample->SetNoResponse(sendsToTarget);
        // Nonzero starting masks show that the pass adds bits to what is there: target 0 goes from
        // 0x1 to 0xF or stays, and target 1 keeps 0x2.
        std::array<uint32_t, 4> masks = {0x1, 0x2, 0, 0};
        ASSERT_TRUE(block.InsertInstructionBefore(block.begin(), sample).Succeeded());
        ASSERT_TRUE(COutputMaskPass(program.program, *program.chains, masks).Run().Succeeded());
        EXPECT_EQ(masks, (std::array<uint32_t, 4>{sendsToTarget ? 0xFu : 0x1u, 0x2, 0, 0})) << sendsToTarget;
        // Takes the sampler out again, so that the second round sees its own alone.
        block.RemoveInstruction(block.begin());
    }
}

TEST(OutputMasksOfTargets, ATargetBeyondTheMasksFails)
{
    CIRProgram program(RENDER_CORE_FAMILY::LOOM_D);
    CFunctionRecord& main = program.AddFunction("r1 = ; end");
    ASSERT_TRUE(program.status.Succeeded());
    CBasicBlock& block = *main.GetFlowGraph()->GetBlock(0);
    CRefPtr<CIRRenderTargetWriteInstruction> made;
    // Target 4 is one past the last mask, index 3.
    ASSERT_TRUE(CreateRenderTargetWriteInstruction(made, program.pool, RT_WRITE_SIMD8, program.target.GetPlatform(), 8, 1, 4,
                                                   false, false)
                    .Succeeded());
    SetOperands(*made, "= r1 r1 r1 r1");
    ASSERT_TRUE(block.InsertInstructionBefore(block.begin(), std::move(made)).Succeeded());
    std::array<uint32_t, 4> masks = {};
    EXPECT_EQ(COutputMaskPass(program.program, *program.chains, masks).Run(), ErrorCode::Failed());
    // The failed run leaves the masks as they were, although all four sources hold values.
    EXPECT_EQ(masks, (std::array<uint32_t, 4>{}));
}

} // namespace
} // namespace TARN
