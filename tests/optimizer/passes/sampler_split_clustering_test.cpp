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
/// `cN` the computation of rN from r1, `cN=A` from rA, `cN=A+B` from rA and rB, `x` a store that nothing depends on.
struct SClusterCase
{
    const char* name;
    std::vector<std::string> block;
    std::string clustered; ///< worked out by hand
    bool moves;
};

/// `depth` diamonds stacked on r100: level k computes two values from the level below and joins them in r(100 + 3k), so
/// r100 is reached along 2^depth paths; r31, the coordinate of s11, is computed from the top. The two values of a level
/// stand in the block in the order opposite to the one in which they are read.
std::vector<std::string> MakeDiamonds(uint32_t depth)
{
    std::vector<std::string> chain = {"c100"};
    for (uint32_t level = 1; level <= depth; ++level)
    {
        const std::string below = std::to_string(100 + 3 * level - 3);
        const std::string left = std::to_string(100 + 3 * level - 2);
        const std::string right = std::to_string(100 + 3 * level - 1);
        chain.push_back("c" + right + "=" + below);
        chain.push_back("c" + left + "=" + below);
        chain.push_back("c" + std::to_string(100 + 3 * level) + "=" + left + "+" + right);
    }
    chain.push_back("c31=" + std::to_string(100 + 3 * depth));
    return chain;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> joined;
    for (const std::vector<std::string>& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

/// The diamonds as the walk moves them: sources in the order in which they are read, each once.
std::string MovedDiamonds(uint32_t depth)
{
    std::vector<std::string> chain = MakeDiamonds(depth);
    for (size_t level = 1; level + 2 < chain.size(); level += 3)
        std::swap(chain[level], chain[level + 1]);
    std::string text;
    for (const std::string& name : chain)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

constexpr uint32_t g_cDiamondDepth = 40;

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
    // The split after a message that stands at the anchor is met by the anchor while its message is walked, and stays.
    {"MessagesInPlaceStay", {"s10", "p10", "s11", "p11", "x", "s12", "p12"}, "s10 p10 s11 p11 s12 p12 x", true},
    // Each instruction of the chain is walked once however many paths reach it: walked once per path, these 40 levels
    // would take 2^40 walks of r100, and the test would never end. The chain keeps the order in which its values are read.
    {"SharedSourcesMoveOnce", Joined({{"s10", "p10", "x"}, MakeDiamonds(g_cDiamondDepth), {"s11", "p11"}}),
     "s10 p10 " + MovedDiamonds(g_cDiamondDepth) + " s11 p11 x", true},
    // A loop's counter read by its own update: the walk ends there and the update moves.
    {"SelfReadingSourceMoves", {"s10", "p10", "x", "c31=31", "s11", "p11"}, "s10 p10 c31=31 s11 p11 x", true},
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
            const size_t equals = name.find('=');
            const size_t plus = name.find('+');
            const bool isJoin = plus != std::string::npos;
            instruction =
                MakeTestInstruction(optimizer->Pool(), IR_OPCODE::ADD_F32, {.sources = isJoin ? 2u : 1u, .destinations = 1});
            std::string sources = "r1";
            if (equals != std::string::npos)
            {
                sources = isJoin ? "r" + name.substr(equals + 1, plus - equals - 1) + " r" + name.substr(plus + 1)
                                 : "r" + name.substr(equals + 1);
            }
            SetOperands(*instruction, "r" + name.substr(1, equals - 1) + " = " + sources);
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
