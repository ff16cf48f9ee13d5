#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

struct SCase
{
    RENDER_CORE_FAMILY family;
    IR_OPCODE opcode;
    uint32_t width;
    const char* operands;
    std::string code;
    void (*prepare)(CIRLoopInstruction&) = [](CIRLoopInstruction&) {};
};

void Check(decltype(CreateLoopInstruction) create, std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        CIRBench bench(test.family);
        CRefPtr<CIRLoopInstruction> branch;
        ASSERT_TRUE(create(branch, bench.pool, test.opcode, bench.Platform(), test.width).Succeeded());
        test.prepare(*branch);
        EXPECT_EQ(bench.Lower(branch->Clone(), test.operands), test.code);
    }
}

void Invert(CIRLoopInstruction& branch)
{
    branch.SetPredicateInverted(true);
}

void Group(CIRLoopInstruction& branch)
{
    branch.SetGroupPredicate(true);
}

void InvertGroup(CIRLoopInstruction& branch)
{
    Invert(branch);
    Group(branch);
}

TEST(LoopInstruction, ConditionalsAndLoopsCarryTheirLabels)
{
    Check(CreateLoopInstruction,
          {
              {LOOM_A, IF, 16, "= #3 #4 f1", Listing({"(-f0.1) if (16) jump=3 update=4"}), Invert},
              {LOOM_C, IF, 8, "= #3 #4 f2", Listing({"(+f1.0.all8) if (8) jump=3 update=4"}), Group},
              {LOOM_D, END_LOOP_IF, 32, "= #3 f0", Listing({"(-f0.0.any32) endloop (32) jump=3"}), InvertGroup},
              {LOOM_B, IF, 4, "= #3 #4 f0", g_cNotLowered, Group},
              {LOOM_B, ELSE, 8, "= #4", Listing({"else (8) jump=4"})},
              {LOOM_B, ELSE, 8, "= #4", Listing({"else (8) jump=4"}), [](auto& branch) { branch.SetStamp(g_cStampUniform); }},
              {LOOM_C, ELSE, 8, "= #4", Listing({"else (8) jump=4 {branchctl}"}), [](auto& branch) { branch.SetLoweringMark(); }},
              {LOOM_A, END_IF, 16, "= #5", Listing({"endif (16) jump=5 {q2}"}), [](auto& branch) { branch.SetChannelGroup(2); }},
              {LOOM_A, END_IF, 8, "= #65536", g_cNotLowered},
              {LOOM_A, LOOP, 8, "=", ""},
          });
}

TEST(LoopInstruction, LeavingBranchesNameTheInstructionPointerBeforeLoomC)
{
    Check(CreateLoopInstruction, {
                                     {LOOM_B, BREAK, 8, "= #3 #4", Listing({"break (8) _ ip<0>:ud imm:d jump=3 update=4"})},
                                     {LOOM_C, BREAK_IF, 16, "= #3 #4 f1", Listing({"(+f0.1) break (16) jump=3 update=4"}), Group},
                                     {LOOM_A, HALT, 8, "= #3 #4", Listing({"halt (8) ip:ud ip<0>:ud imm:d jump=3 update=4"})},
                                     {LOOM_D, HALT, 8, "= #3 #4", Listing({"halt (8) ip:ud jump=3 update=4"})},
                                 });
}

TEST(LoopInstruction, Vec4BranchesFollowOneChannelOfAReplicatedFlag)
{
    Check(CreateLoopInstructionVec4,
          {
              {LOOM_C, CONTINUE_IF, 8, "= #3 #4 f0.yyyy", Listing({"(+f0.0.y) continue (8) jump=3 update=4 {a16}"})},
              {LOOM_A, END_LOOP_IF, 8, "= #3 f1", Listing({"(+f0.1) endloop (8) jump=3 {a16}"}), Group},
          });
}

TEST(LoopInstruction, JumpsAndRoutineCalls)
{
    const std::string yield = "mov (8) null:ud r127:ud {nomask switch}";
    Check(CreateLoopInstruction,
          {
              {LOOM_C, GOTO_IF, 16, "= #3 #4 f1", Listing({"(-f0.1) jumpchannels (16) jump=3 update=4"}), Invert},
              {LOOM_D, GOTO, 8, "= #3 #4", Listing({"jumpchannels (8) jump=3 update=4 {branchctl}"}),
               [](auto& branch) { branch.SetJumpControl(true); }},
              {LOOM_C, JOIN, 8, "= #3", Listing({"rejoin (8) jump=3 {nomask}"}), [](auto& branch) { branch.SetNoMask(); }},
              {LOOM_A, LABEL_ROUTINE, 8, "= #9", Listing({yield})},
              {LOOM_B, CALL_ROUTINE, 16, "= #3 #0 r20:e2", Listing({"call (2) r20.2:d null:d imm:d jump=3", yield})},
              {LOOM_B, CALL_ROUTINE, 16, "= #3 #-1 r20", g_cNotLowered},
          });
}

TEST(LoopInstruction, EveryOpcodeLowersWhereItExistsAndNamesItsSuccessor)
{
    const struct
    {
        IR_OPCODE opcode;
        std::vector<uint32_t> targets; ///< Source i is label 10 + i.
        bool fallsThrough = true;
    } cases[] = {
        {IF, {10}},           {ELSE, {10}, false},     {END_IF, {}},        {LOOP, {}},           {END_LOOP, {10}, false},
        {END_LOOP_IF, {10}},  {CONTINUE, {11}, false}, {CONTINUE_IF, {11}}, {BREAK, {11}, false}, {BREAK_IF, {11}},
        {HALT, {11}},         {GOTO_IF, {10, 11}},     {GOTO, {10, 11}},    {JOIN, {10}},         {LABEL_ROUTINE, {}},
        {CALL_ROUTINE, {10}},
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const auto& test : cases)
        {
            for (const bool isVec4 : {false, true})
            {
                const auto create = isVec4 ? CreateLoopInstructionVec4 : CreateLoopInstruction;
                CRefPtr<CIRLoopInstruction> branch;
                const ErrorCode status = create(branch, bench.pool, test.opcode, bench.Platform(), 8);
                ASSERT_EQ(status.Succeeded(), static_cast<bool>(branch));
                ASSERT_EQ(!branch, IsAnyOf(test.opcode, GOTO_IF, GOTO, JOIN) && (isVec4 || family < LOOM_C));
                if (!branch)
                    continue;
                const std::string code = bench.LowerAnywhere(branch);
                EXPECT_TRUE(code.find("status") == code.npos && code.find("bits=") == code.npos) << code;

                for (uint32_t source = 0; source < branch->GetSourceCount(); ++source)
                    branch->SetSourceImmediate(source, 10 + source);
                std::vector<uint32_t> targets;
                for (uint32_t index = 0; index < branch->GetJumpTargetCount(); ++index)
                    targets.push_back(branch->GetJumpTargetLabel(index));
                EXPECT_EQ(targets, test.targets);
                EXPECT_EQ(branch->FallsThrough(), test.fallsThrough);
            }
        }
        EXPECT_FALSE(MADE(CreateLoopInstruction, bench.pool, FLOW_RESERVED, bench.Platform(), 8));
        EXPECT_EQ(MADE(CreateLoopInstruction, bench.pool, IF, bench.Platform(), 32)->FlagSource().RegisterCount(), 2u);
    }
}

TEST(Label, BecomesTheDistanceOfTheBranchesThatNameIt)
{
    CIRBench bench(LOOM_C);
    bench.Append(MADE(CreateLabelInstruction, bench.pool, bench.Platform()), "= #1");
    bench.Append(MADE(CreateLoopInstruction, bench.pool, BREAK_IF, bench.Platform(), 8), "= #2 #2 f0");
    bench.Append(MADE(CreateLoopInstruction, bench.pool, END_LOOP, bench.Platform(), 8), "= #1");
    bench.Append(MADE(CreateLabelInstruction, bench.pool, bench.Platform()), "= #2");
    bench.LowerBlock();
    EXPECT_EQ(bench.Print(bench.kernel->ResolveBranches()),
              Listing({"(+f0.0) break (8) jump=16 update=16", "endloop (8) jump=-16"}));
}

} // namespace
} // namespace TARN
