/*
 * Checks the pass that records which colour channels of four render targets receive values, as one
 * mask for each target with bit 0 for the first channel. SPixelProgram builds a one-block program,
 * takes render-target writes given as operand text, and hands the pass a set of starting masks
 * that it adds bits to. Undefined registers are made with markers, because a register that merely
 * lacks a definition counts as a value. Separate tests cover samplers that write straight to a
 * target and a target number past the last mask.
 */
#include "optimizer/passes/records/output_masks.h"

#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/optimizer/passes/pass_fixture.h"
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
    const char* operands;
};

/// Registers r1 to r4 hold values, r5 and r6 are undefined; r9 has no definition at all (it arrives with the thread).
struct SMaskCase
{
    const char* name;
    std::vector<SWrite> writes;
    std::array<uint32_t, 4> masks; ///< worked out by hand
};

// Bits from several writes to one target are joined: in TwoHalvesMakeAWhole the first write gives
// 0x3, the second 0xC, together 0xF. In AbsentAndImmediateSources the immediate gives 0x2 and r9
// gives 0x8, hence 0xA. In LeadingOperandsAreSkipped r1 and r2 are passed over, and of the colour
// r5 r6 r3 r5 only the third channel holds a value, hence 0x4.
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

/// A pixel program of one block on LoomD, every instruction in the chains.
struct SPixelProgram
{
    explicit SPixelProgram(const char* text)
    {
        translator.text = text;
        EXPECT_TRUE(CreatePassOptimizer(target.GetPlatform(), translator, 64, map, optimizer).Succeeded());
        EXPECT_TRUE(TrackAllInstructions(*optimizer).Succeeded());
        block = optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
    }
    ErrorCode AddWrite(IR_OPCODE opcode, uint32_t renderTarget, const char* operands, CIRPosition before)
    {
        CRefPtr<CIRRenderTargetWriteInstruction> made;
        TARN_TRY(CreateRenderTargetWriteInstruction(made, optimizer->Pool(), opcode, target.GetPlatform(), 8, 1, renderTarget,
                                                    false, false));
        SetOperands(*made, operands);
        return block->InsertInstructionBefore(before, std::move(made));
    }
    // The parameter is both the starting value and the result: the pass updates this local copy,
    // which is then returned. The change flag has to stay clear on failure too.
    std::array<uint32_t, 4> Run(std::array<uint32_t, 4> masks, ErrorCode expected = ErrorCode::Ok())
    {
        EXPECT_EQ(COutputMaskPass(*optimizer, masks).Run(), expected);
        EXPECT_FALSE(optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
        return masks;
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_D};
    CTestTranslator translator{target, 8, false};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    CBasicBlock* block = nullptr;
};

class OutputMasks : public testing::TestWithParam<SMaskCase>
{
};

TEST_P(OutputMasks, RecordTheChannelsThatHoldValues)
{
    SPixelProgram program("r1 = ; r2 = ; r3 = ; r4 = ; end");
    CBasicBlock& block = *program.block;
    // Without these markers r5 and r6 would be like r9, with no definition, and would count as
    // values.
    for (const uint32_t undefined : {5u, 6u})
        ASSERT_TRUE(block.InsertRegisterMarkerBefore(1, undefined, block.begin()).Succeeded());
    // Placing each write before the final instruction keeps the case's order and puts it after the
    // definitions and markers.
    for (const SWrite& write : GetParam().writes)
        ASSERT_TRUE(program.AddWrite(write.opcode, write.target, write.operands, block.end().Previous()).Succeeded());
    EXPECT_EQ(program.Run({}), GetParam().masks);
}

INSTANTIATE_TEST_SUITE_P(Writes, OutputMasks, testing::ValuesIn(g_cMaskCases), [](const auto& test) { return test.param.name; });

TEST(OutputMasksOfSamplers, ASamplerThatWritesTheTargetFillsTargetZero)
{
    SPixelProgram program("r1 = ; end");
    CBasicBlock& block = *program.block;
    for (const bool sendsToTarget : {false, true})
    {
        CRefPtr<CIRSamplerInstruction> sample;
        ASSERT_TRUE(CreateSamplerInstruction(sample, program.optimizer->Pool(), program.target.GetWorkarounds(),
                                             program.target.GetPlatform(), {.opcode = SAMPLE, .coordinateCount = 2})
                        .Succeeded());
        sample->SetNoResponse(sendsToTarget);
        ASSERT_TRUE(block.InsertInstructionBefore(block.begin(), sample).Succeeded());
        // The non-zero start shows that bits are added and not replaced: the ordinary sampler
        // leaves 0x1 and 0x2 alone, the one without a response raises target 0 to 0xF and still
        // leaves target 1 at 0x2.
        EXPECT_EQ(program.Run({0x1, 0x2, 0, 0}), (std::array<uint32_t, 4>{sendsToTarget ? 0xFu : 0x1u, 0x2, 0, 0}))
            << sendsToTarget;
        // Takes the sampler out again, so that the second round sees only its own.
        block.RemoveInstruction(block.begin());
    }
}

TEST(OutputMasksOfTargets, ATargetBeyondTheMasksFails)
{
    SPixelProgram program("r1 = ; end");
    // Target 4 is the first past the four masks. Creating the write succeeds; it is the pass that
    // fails, and it leaves the masks at zero.
    ASSERT_TRUE(program.AddWrite(RT_WRITE_SIMD8, 4, "= r1 r1 r1 r1", program.block->begin()).Succeeded());
    EXPECT_EQ(program.Run({}, ErrorCode::Failed()), (std::array<uint32_t, 4>{}));
}

} // namespace
} // namespace TARN
