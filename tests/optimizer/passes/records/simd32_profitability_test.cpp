#include "optimizer/passes/records/simd32_profitability.h"

#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"

#include "tests/optimizer/optimizer_fixture.h"
#include <tarn/il_register_type.h>

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

/// An optimizer over a program of one function, its dominators computed.
struct SProgram
{
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_D};
    CTestTranslator translator{target, 16, false};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;

    explicit SProgram(const std::string& text)
    {
        translator.text = text;
        EXPECT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
        EXPECT_TRUE(Graph().ComputeDominators().Succeeded());
    }
    CFlowGraph& Graph() const { return *optimizer->GetFirstFunctionRecord()->GetFlowGraph(); }
    CBasicBlock& Block(uint32_t index) const { return *Graph().GetBlock(index); }

    bool Rejects(uint32_t demand = 0, uint32_t budget = 128)
    {
        bool rejects = false;
        EXPECT_TRUE(RunPass<CSimd32ProfitabilityPass>(*optimizer, [&](CSimd32ProfitabilityPass& pass) {
                        pass.Run(demand, budget, rejects);
                        return ErrorCode::Ok();
                    }).Succeeded());
        return rejects;
    }
};

/// Instructions of the ALU kind, each four units of work.
std::string Instructions(uint32_t count)
{
    std::string text;
    for (uint32_t index = 0; index < count; ++index)
        text += "r" + std::to_string(1 + index % 40) + " = ; ";
    return text;
}

TEST(Simd32Profitability, WithoutItsOptionsNothingIsRejected)
{
    SProgram program(Instructions(100) + "end");
    EXPECT_FALSE(program.Rejects(127, 128));
}

TEST(Simd32Profitability, DemandAboveThreeQuartersOfTheBudget)
{
    SProgram program("end");
    program.optimizer->Options().Set(OPTION::REJECT_WIDE_FOR_HIGH_DEMAND, 1);
    EXPECT_TRUE(program.Rejects(76, 100));
    EXPECT_FALSE(program.Rejects(75, 100));
}

TEST(Simd32Profitability, SamplerMessagesWeighByTheirLoopDepthUpToFour)
{
    for (const uint32_t messages : {2u, 3u})
    {
        SProgram program("end");
        program.optimizer->Options().Set(OPTION::REJECT_WIDE_FOR_MANY_SAMPLERS, 1);
        CBasicBlock& block = program.Block(0);
        block.Depths().loop = 5;
        for (uint32_t index = 0; index < messages; ++index)
        {
            CRefPtr<CIRSamplerInstruction> sample;
            ASSERT_TRUE(CreateSamplerInstruction(sample, program.optimizer->Pool(), program.target.GetWorkarounds(),
                                                 program.target.GetPlatform(),
                                                 {.opcode = IR_OPCODE::SAMPLE, .coordinateCount = 2})
                            .Succeeded());
            ASSERT_TRUE(block.InsertInstructionBefore(block.begin(), sample).Succeeded());
        }
        // Sixteen for each message: 32 is not above the limit, 48 is.
        EXPECT_EQ(program.Rejects(), messages == 3) << messages;
    }
}

/// Three blocks in a row, the middle one inside a loop.
struct SLoopCase
{
    const char* name;
    bool sharesTheStamp; ///< the loop continues the region of the block after it
    bool accessesShared; ///< the loop body accesses shared memory
    uint32_t bodyLength; ///< instructions in the loop body besides the access
    bool isHeavy;        ///< worked out by hand
};

const SLoopCase g_cLoopCases[] = {
    {"LoopOfANewRegionIsHeavy", false, false, 4, true},
    {"LoopThatContinuesARegionIsNot", true, false, 4, false},
    {"ShortLoopAroundSharedMemoryCountsNothing", false, true, 4, false},
    {"LongLoopAroundSharedMemoryCounts", false, true, 30, true},
};

class HeavyLoops : public testing::TestWithParam<SLoopCase>
{
};

TEST_P(HeavyLoops, JudgesLoopNestsByTheirRegions)
{
    const SLoopCase& test = GetParam();
    SProgram program("r1 = ; L1: ; " + Instructions(test.bodyLength) + "L2: ; end");
    program.optimizer->Options().Set(OPTION::REJECT_WIDE_FOR_HEAVY_LOOPS, 1);
    ASSERT_EQ(program.Graph().GetBlockCount(), 3u);
    CBasicBlock& body = program.Block(1);
    body.Depths().loop = 1;
    body.SetControlStamp(7);
    // The walk meets one neighbour of the loop before the loop: both neighbours say whether the region goes on.
    program.Block(0).SetControlStamp(test.sharesTheStamp ? 7 : 3);
    program.Block(2).SetControlStamp(test.sharesTheStamp ? 7 : 3);
    if (test.accessesShared)
    {
        CRefPtr<CIRComputeResourceInstruction> access;
        ASSERT_TRUE(CreateComputeResourceInstruction(access, program.optimizer->Pool(), IR_OPCODE::COMPUTE_LOAD,
                                                     program.target.GetPlatform(), 16, 2,
                                                     {.resourceFile = IL_REGISTER_TYPE::SHARED_MEMORY})
                        .Succeeded());
        ASSERT_TRUE(body.InsertInstructionBefore(body.end(), access).Succeeded());
    }
    EXPECT_EQ(program.Rejects(), test.isHeavy);
}

INSTANTIATE_TEST_SUITE_P(Loops, HeavyLoops, testing::ValuesIn(g_cLoopCases), [](const auto& test) { return test.param.name; });

TEST(Simd32Profitability, ManyBlocksOfWorkAreDense)
{
    // One block at depth 0: the work is a quarter of four units for each instruction, the end included.
    for (const uint32_t instructions : {63u, 64u})
    {
        SProgram program(Instructions(instructions) + "end");
        program.optimizer->Options().Set(OPTION::REJECT_WIDE_FOR_DENSE_BLOCKS, 1);
        EXPECT_EQ(program.Rejects(), instructions + 1 >= 65) << instructions;
    }
    SProgram empty("L1: ; L2:");
    empty.optimizer->Options().Set(OPTION::REJECT_WIDE_FOR_DENSE_BLOCKS, 1);
    EXPECT_FALSE(empty.Rejects());
}

} // namespace
} // namespace TARN
