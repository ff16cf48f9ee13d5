#include "optimizer/passes/scheduling/accumulator_chaining.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SChainCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    /// Per instruction of the first block that takes part: its opcode, "->acc" where it writes the accumulator and
    /// "acc+" where its first source reads it; worked out by hand.
    const char* chained;
    /// With the chains' tracking off, as after the pipeline stops it, only the live sets tell a result read elsewhere.
    bool tracksUses = true;
};

/// Inserts before the first store of the first block, so that the store reads what is built.
CIRBuilder BeforeStore(const SValueProgram& program)
{
    CBasicBlock& block = program.Block(0);
    CIRPosition position = block.begin();
    while (position != block.end() && position->Opcode() != ADD_I32)
        ++position;
    return CIRBuilder(block).Before(position).Width(8);
}

/// r10 = r1 * r2, then the readers that `readers` builds.
CBlockBuild Product(std::function<ErrorCode(const SValueProgram&)> readers, IR_OPCODE producer = MUL_F32)
{
    return [=](SValueProgram& program) {
        TARN_TRY(BeforeStore(program).Alu(producer, IRRegister(10), IRRegister(1), IRRegister(2)));
        return readers(program);
    };
}

const SChainCase g_cChainCases[] = {
    {"ProductFeedsTwoSums", "store r11 r12 ; end", Product([](const SValueProgram& program) {
         TARN_TRY(BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3)));
         return BeforeStore(program).Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(4));
     }),
     "MUL_F32->acc ADD_F32(acc+) ADD_F32(acc+)"},
    // A commuting sum that reads the product second takes it first.
    {"SecondSourceIsSwappedIn", "store r11 ; end", Product([](const SValueProgram& program) {
         return BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(3), IRRegister(10));
     }),
     "MUL_F32->acc ADD_F32(acc+)"},
    {"OtherReaderKeepsTheRegister", "store r11 r12 ; end", Product([](const SValueProgram& program) {
         TARN_TRY(BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3)));
         return BeforeStore(program).Alu(MUL_F32, IRRegister(12), IRRegister(4), IRRegister(10));
     }),
     "MUL_F32 ADD_F32 MUL_F32"},
    // The accumulator operand takes no modifier: a negated read keeps the register.
    {"NegatedReadKeepsTheRegister", "store r11 ; end", Product([](const SValueProgram& program) {
         return BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10).Negated(), IRRegister(3));
     }),
     "MUL_F32 ADD_F32"},
    {"ResultReadInAnotherBlockStays", "store r11 ; if L1 r5 ; store r10 ; L1: ; endif ; end",
     Product([](const SValueProgram& program) {
         return BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3));
     }),
     "MUL_F32 ADD_F32"},
    // A wide multiplication computes in the accumulator: a sum after it cannot read the product there.
    {"AccumulatorOpcodeBetweenGivesUp", "store r11 r13 ; end", Product([](const SValueProgram& program) {
         TARN_TRY(BeforeStore(program).Alu(MUL_WIDE_I32, IRRegister(13), IRRegister(5), IRRegister(6)));
         return BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3));
     }),
     "MUL_F32 MUL_WIDE_I32 ADD_F32"},
    // A flag that the allocator sets back in front of its reader passes through the accumulator: no chain reaches past
    // a predicated instruction, and a predicated sum reads the register.
    {"PredicatedProductBetweenGivesUp", "store r11 r13 ; end", Product([](const SValueProgram& program) {
         TARN_TRY(BeforeStore(program).Predicate(IRFlag(0)).Alu(MUL_F32, IRRegister(13), IRRegister(5), IRRegister(6)));
         return BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3));
     }),
     "MUL_F32 MUL_F32 ADD_F32"},
    {"PredicatedSumKeepsTheRegister", "store r11 ; end", Product([](const SValueProgram& program) {
         return BeforeStore(program).Predicate(IRFlag(0)).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3));
     }),
     "MUL_F32 ADD_F32"},
    // Found from the end: the second sum chains to the first, whose own chain then stops short of the last reader of the
    // product.
    {"LaterChainBarsAnEarlierOne", "store r12 r13 ; end", Product([](const SValueProgram& program) {
         TARN_TRY(BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3)));
         TARN_TRY(BeforeStore(program).Alu(ADD_F32, IRRegister(12), IRRegister(11), IRRegister(4)));
         return BeforeStore(program).Alu(ADD_F32, IRRegister(13), IRRegister(10), IRRegister(4));
     }),
     "MUL_F32 ADD_F32->acc ADD_F32(acc+) ADD_F32"},
    {"SumChainsIntoASum", "store r12 ; end",
     Product(
         [](const SValueProgram& program) {
             TARN_TRY(BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3)));
             return BeforeStore(program).Alu(ADD_F32, IRRegister(12), IRRegister(11), IRRegister(4));
         },
         ADD_F32),
     "ADD_F32->acc ADD_F32(acc+)->acc ADD_F32(acc+)"},
    // Untracked, the product read in the arm is live out of its block: the register stays.
    {"UntrackedResultLiveOutStays", "store r11 ; if L1 r5 ; store r10 ; L1: ; endif ; end",
     Product([](const SValueProgram& program) {
         return BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3));
     }),
     "MUL_F32 ADD_F32", false},
    // Untracked, the arm writes r10 before it reads it: the product is dead past its block and chains. (Tracked, the arm's
    // read would count as a use of r10 and keep it.)
    {"UntrackedResultDeadPastTheBlockChains", "store r11 ; if L1 r5 ; r10 = ; store r10 ; L1: ; endif ; end",
     Product([](const SValueProgram& program) {
         return BeforeStore(program).Alu(ADD_F32, IRRegister(11), IRRegister(10), IRRegister(3));
     }),
     "MUL_F32->acc ADD_F32(acc+)", false},
};

std::string DescribeChains(const CBasicBlock& block)
{
    std::string text;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved() || instruction.Kind() != IR_KIND::ALU || IsAnyOf(instruction.Opcode(), ADD_I32, END_THREAD))
            continue;
        const std::string printed = PrintInstruction(instruction);
        text += (text.empty() ? "" : " ") + printed.substr(0, printed.find(' '));
        if (instruction.SourceReadsAccumulator(0))
            text += instruction.Source(0).IsPresent() ? "(acc+r)" : "(acc+)";
        if (instruction.WritesAccumulator())
            text += instruction.Destination(0).IsPresent() ? "->acc+r" : "->acc";
    }
    return text;
}

ErrorCode Chain(SValueProgram& program)
{
    CFlowGraph& graph = program.Graph();
    TARN_TRY(graph.ComputePostDominators());
    TARN_TRY(ComputeLiveness(program));
    return RunPass<CAccumulatorChainingPass>(*program.optimizer, [](CAccumulatorChainingPass& pass) { return pass.Run(); });
}

class AccumulatorChaining : public testing::TestWithParam<SChainCase>
{
};

TEST_P(AccumulatorChaining, HandsResultsOnThroughTheAccumulator)
{
    const SChainCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    program.optimizer->Chains().SetTracking(test.tracksUses);
    ASSERT_TRUE(Chain(program).Succeeded());
    EXPECT_EQ(DescribeChains(program.Block(0)), test.chained);
}

INSTANTIATE_TEST_SUITE_P(Programs, AccumulatorChaining, testing::ValuesIn(g_cChainCases),
                         [](const auto& test) { return test.param.name; });

// A producer that writes only the accumulator has no register that anything reads; the clean-up and liveness keep it.
TEST(AccumulatorChaining, ChainedProducerOutlivesTheCleanUp)
{
    const SChainCase& test = g_cChainCases[0];
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(Chain(program).Succeeded());
    ASSERT_TRUE(RunPass<CAccumulatorChainingPass>(*program.optimizer, [](CAccumulatorChainingPass& pass) {
                    return pass.RemoveDeadCode();
                }).Succeeded());
    ASSERT_TRUE(ComputeLiveness(program).Succeeded());
    EXPECT_EQ(DescribeChains(program.Block(0)), test.chained);
}

TEST(AccumulatorChainingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    const SChainCase& test = g_cChainCases[0];
    TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
        SValueProgram program;
        TARN_TRY(program.Build(test.text, test.build));
        return Chain(program);
    });
}

} // namespace
} // namespace TARN
