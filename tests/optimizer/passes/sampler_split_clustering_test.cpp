#include "optimizer/passes/sampler_split_clustering.h"

#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

/// One instruction of a block, by name: `sN` a sampler message writing rN and reading r(N + 20), `pN` a split of rN,
/// `cN` the computation of rN from r1, `x` a store that nothing depends on.
struct SClusterCase
{
    const char* name;
    std::vector<std::string> block;
    const char* clustered; ///< worked out by hand
    bool moves;
};

const SClusterCase g_cClusterCases[] = {
    {"ClusteredMessagesStay", {"s10", "s11", "s12", "x", "p10", "p11", "p12"}, "s10 s11 s12 x p10 p11 p12", false},
    // The splits follow their messages, and the messages the computation of their coordinates.
    {"SplitsMoveUpWithTheirSources",
     {"s10", "p10", "x", "c31", "s11", "p11", "x", "c32", "s12", "p12"},
     "s10 p10 c31 s11 p11 c32 s12 p12 x x",
     true},
    // The fifth split opens a group of its own, and the sixth joins it.
    {"FourToAGroup",
     {"s10", "p10", "x", "s11", "p11", "s12", "p12", "s13", "p13", "x", "s14", "p14", "x", "s15", "p15"},
     "s10 p10 s11 p11 s12 p12 s13 p13 x x s14 p14 s15 p15 x",
     true},
    // A split of a value that is no sampler result is not grouped.
    {"OtherSplitsStay", {"s10", "p10", "x", "c11", "p11"}, "s10 p10 x c11 p11", false},
};

class SamplerSplitClustering : public testing::TestWithParam<SClusterCase>
{
};

TEST_P(SamplerSplitClustering, BringsTheMessagesOfAGroupTogether)
{
    const SClusterCase& test = GetParam();
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    CTestTranslator translator(target, 8, false);
    translator.text = "end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    std::map<const CIRInstruction*, std::string> names;
    std::vector<CIRInstructionRef> made;
    optimizer->Chains().SetTracking(true);
    CBasicBlock& block = *optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
    for (const std::string& name : test.block)
    {
        const std::string number = name.substr(1);
        CIRInstructionRef instruction;
        if (name[0] == 's')
        {
            CRefPtr<CIRSamplerInstruction> sample;
            ASSERT_TRUE(CreateSamplerInstruction(sample, optimizer->Pool(), target.GetWorkarounds(), target.GetPlatform(),
                                                 {.opcode = IR_OPCODE::SAMPLE, .coordinateCount = 2})
                            .Succeeded());
            for (SIROperand& source : sample->SourceSlots())
                source.SetRegisterCount(0);
            sample->Destination(0).SetRegister(std::stoul(number));
            sample->Source(0) = SIROperand::MakeSource(std::stoul(number) + 20);
            instruction = sample;
        }
        else if (name[0] == 'p')
        {
            instruction =
                MakeTestInstruction(optimizer->Pool(), IR_OPCODE::SPLIT, {.sources = 1, .destinations = 2}, 8, IR_KIND::SPLIT);
            SetOperands(*instruction, "r4" + number + " r5" + number + " = r" + number);
        }
        else if (name[0] == 'c')
        {
            instruction = MakeTestInstruction(optimizer->Pool(), IR_OPCODE::ADD_F32, {.sources = 1, .destinations = 1});
            SetOperands(*instruction, "r" + number + " = r1");
        }
        else
        {
            instruction = MakeTestInstruction(optimizer->Pool(), IR_OPCODE::STORE_RAW, {.sources = 1}, 8, IR_KIND::MEMORY_WRITE);
            SetOperands(*instruction, "= r1");
        }
        ASSERT_TRUE(instruction);
        names[instruction.Get()] = name;
        made.push_back(instruction);
        ASSERT_TRUE(block.InsertInstructionBefore(block.end().Previous(), instruction).Succeeded());
    }

    bool moved = false;
    ASSERT_TRUE(RunPass<CSamplerSplitClusteringPass>(*optimizer, [&](CSamplerSplitClusteringPass& pass) {
                    pass.Run(moved);
                    return ErrorCode::Ok();
                }).Succeeded());
    std::string order;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (names.contains(&instruction))
            order += (order.empty() ? "" : " ") + names[&instruction];
    }
    EXPECT_EQ(order, test.clustered);
    EXPECT_EQ(moved, test.moves);
    // Only places change: every instruction is still in the block and in the chains.
    EXPECT_EQ(block.Instructions().Size(), test.block.size() + 1);
    for (const CIRInstructionRef& instruction : made)
    {
        if (instruction->GetDestinationCount() > 0)
        {
            EXPECT_EQ(optimizer->Chains().GetDefinition(instruction->Destination(0).Register()), instruction.Get());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, SamplerSplitClustering, testing::ValuesIn(g_cClusterCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
