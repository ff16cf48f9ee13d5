#include "optimizer/passes/scheduling/loop_hoisting.h"

#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/scheduling/instruction_sinking.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <tarn/il_register_type.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace TARN
{
namespace
{

struct SHoistCase
{
    const char* name;
    const char* text;
    uint32_t budget;
    /// The program after the pass, worked out by hand.
    const char* hoisted;
    uint32_t changes;
    /// The register demand that the blocks are given, by block index, as the demand pass measured it.
    std::vector<uint32_t> demands = {};
};

constexpr uint32_t g_cRoomy = 100;

const SHoistCase g_cHoistCases[] = {
    {"InvariantRisesBeforeTheLoop", "r1 = ; r2 = ; loop ; L1: ; r3 = r1 r2 ; break_if L2 r3 ; endloop L1 ; L2: ; store r3",
     g_cRoomy,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; ADD_I32 (8) r3 = r1 r2 ; LOOP (8) =\n"
     "B1: LABEL (0) = #0x1 ; BREAK_IF (8) = #0x2 #0x2 f3\nB2: END_LOOP (8) = #0x1\nB3: LABEL (0) = #0x2 ; ADD_I32 (8) = r3",
     1},
    // The second reads what the first computes: once the first has risen the second follows it.
    {"ChainOfInvariantsRisesInOrder", "r1 = ; loop ; L1: ; r2 = r1 ; r3 = r2 r1 ; break_if L2 r3 ; endloop L1 ; L2: ; store r3",
     g_cRoomy,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = r1 ; ADD_I32 (8) r3 = r2 r1 ; LOOP (8) =\n"
     "B1: LABEL (0) = #0x1 ; BREAK_IF (8) = #0x2 #0x2 f3\nB2: END_LOOP (8) = #0x1\nB3: LABEL (0) = #0x2 ; ADD_I32 (8) = r3",
     2},
    {"SourceWrittenInTheLoopHoldsIt",
     "r1 = ; r2 = ; loop ; L1: ; r4 = r1 ; r1 = r4 r2 ; break_if L2 r1 ; endloop L1 ; L2: ; store r1", g_cRoomy,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; LOOP (8) =\n"
     "B1: LABEL (0) = #0x1 ; ADD_I32 (8) r4 = r1 ; ADD_I32 (8) r1 = r4 r2 ; BREAK_IF (8) = #0x2 #0x2 f1\n"
     "B2: END_LOOP (8) = #0x1\nB3: LABEL (0) = #0x2 ; ADD_I32 (8) = r1",
     0},
    // The sum's register is written again after the loop: moved ahead of the loop, the sum would no longer be its only write.
    {"InvariantWhoseRegisterIsWrittenAgainStays",
     "r1 = ; r2 = ; loop ; L1: ; r3 = r1 r2 ; break_if L2 r3 ; endloop L1 ; L2: ; r3 = r1 ; store r3", g_cRoomy,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; LOOP (8) =\n"
     "B1: LABEL (0) = #0x1 ; ADD_I32 (8) r3 = r1 r2 ; BREAK_IF (8) = #0x2 #0x2 f3\nB2: END_LOOP (8) = #0x1\n"
     "B3: LABEL (0) = #0x2 ; ADD_I32 (8) r3 = r1 ; ADD_I32 (8) = r3",
     0},
    {"StoreStays", "r1 = ; loop ; L1: ; store r1 ; break_if L2 r1 ; endloop L1 ; L2: ; store r1", g_cRoomy,
     "B0: ADD_I32 (8) r1 = ; LOOP (8) =\nB1: LABEL (0) = #0x1 ; ADD_I32 (8) = r1 ; BREAK_IF (8) = #0x2 #0x2 f1\n"
     "B2: END_LOOP (8) = #0x1\nB3: LABEL (0) = #0x2 ; ADD_I32 (8) = r1",
     0},
    // From the innermost of three loops to the front of the outermost; one defined in the middle loop rises one loop.
    {"RisesThroughNestedLoops",
     "r1 = ; loop ; L1: ; loop ; L3: ; r5 = r8 ; r8 = r5 r5 ; loop ; L5: ; r2 = r1 r1 ; r6 = r5 r1 ; break_if L6 r2 ; "
     "endloop L5 ; L6: ; "
     "break_if L4 r6 ; endloop L3 ; L4: ; break_if L2 r5 ; endloop L1 ; L2: ; store r2 r6",
     g_cRoomy,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = r1 r1 ; LOOP (8) =\nB1: LABEL (0) = #0x1 ; LOOP (8) =\n"
     "B2: LABEL (0) = #0x3 ; ADD_I32 (8) r5 = r8 ; ADD_I32 (8) r8 = r5 r5 ; ADD_I32 (8) r6 = r5 r1 ; LOOP (8) =\n"
     "B3: LABEL (0) = #0x5 ; BREAK_IF (8) = #0x6 #0x6 f2\nB4: END_LOOP (8) = #0x5\n"
     "B5: LABEL (0) = #0x6 ; BREAK_IF (8) = #0x4 #0x4 f6\nB6: END_LOOP (8) = #0x3\n"
     "B7: LABEL (0) = #0x4 ; BREAK_IF (8) = #0x2 #0x2 f5\nB8: END_LOOP (8) = #0x1\nB9: LABEL (0) = #0x2 ; ADD_I32 (8) = r2 r6",
     4},
    {"NoRoomInTheBudget", "r1 = ; r2 = ; loop ; L1: ; r3 = r1 r2 ; break_if L2 r3 ; endloop L1 ; L2: ; store r3", 0,
     "B0: ADD_I32 (8) r1 = ; ADD_I32 (8) r2 = ; LOOP (8) =\n"
     "B1: LABEL (0) = #0x1 ; ADD_I32 (8) r3 = r1 r2 ; BREAK_IF (8) = #0x2 #0x2 f3\nB2: END_LOOP (8) = #0x1\n"
     "B3: LABEL (0) = #0x2 ; ADD_I32 (8) = r3",
     0},
    // The outer loop's demand fills the budget: the sum leaves the inner loop only.
    {"BudgetStopsAtTheInnerLoop",
     "r1 = ; loop ; L1: ; loop ; L3: ; r2 = r1 r1 ; break_if L4 r2 ; endloop L3 ; L4: ; break_if L2 r1 ; endloop L1 ; L2: ; "
     "store r2",
     10,
     "B0: ADD_I32 (8) r1 = ; LOOP (8) =\nB1: LABEL (0) = #0x1 ; ADD_I32 (8) r2 = r1 r1 ; LOOP (8) =\n"
     "B2: LABEL (0) = #0x3 ; BREAK_IF (8) = #0x4 #0x4 f2\nB3: END_LOOP (8) = #0x3\n"
     "B4: LABEL (0) = #0x4 ; BREAK_IF (8) = #0x2 #0x2 f1\nB5: END_LOOP (8) = #0x1\nB6: LABEL (0) = #0x2 ; ADD_I32 (8) = r2",
     1,
     {0, 10}},
};

/// With `counts`, the pass is given them in place of counting the definitions itself.
ErrorCode Hoist(SValueProgram& program, uint32_t budget, uint32_t& changes, const SFixedRegisterSets& sets = {},
                CArray<uint32_t>* counts = nullptr)
{
    CFunctionRecord& function = *program.optimizer->GetFirstFunctionRecord();
    CRefPtr<CFixedRegisterVersions> versions;
    TARN_TRY(CFixedRegisterVersions::Create(function, sets, versions));
    const CRefPtr<CFixedRegisterVersions> records[] = {versions};
    return RunPass<CLoopHoistingPass>(
        *program.optimizer,
        [&](CLoopHoistingPass& pass) {
            if (counts)
                pass.GiveDefinitionCounts(std::move(*counts));
            const ErrorCode status = pass.Run(records);
            changes = pass.GetChangeCount();
            return status;
        },
        budget, false);
}

class LoopHoisting : public testing::TestWithParam<SHoistCase>
{
};

TEST_P(LoopHoisting, MovesInvariantsOutOfLoops)
{
    const SHoistCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, nullptr).Succeeded());
    for (uint32_t index = 0; index < test.demands.size(); ++index)
        program.Block(index).SetRegisterDemand(test.demands[index]);
    uint32_t changes = 0;
    ASSERT_TRUE(Hoist(program, test.budget, changes).Succeeded());
    EXPECT_EQ(program.Print(), test.hoisted);
    EXPECT_EQ(changes, test.changes);
}

/// Runs instruction sinking and keeps the definition counts that it read.
ErrorCode Sink(SValueProgram& program, CArray<uint32_t>& counts)
{
    CFunctionRecord& function = *program.optimizer->GetFirstFunctionRecord();
    CRefPtr<CFixedRegisterVersions> versions;
    TARN_TRY(CFixedRegisterVersions::Create(function, {}, versions));
    const CRefPtr<CFixedRegisterVersions> records[] = {versions};
    return RunPass<CLiveComponentCountPass>(*program.optimizer, [&](CLiveComponentCountPass& pass) {
        const ErrorCode status = pass.Run(records);
        counts = pass.TakeDefinitionCounts();
        return status;
    });
}

// The pipeline hands the counts that sinking read to the hoisting right after it: after the sinking the program has to
// hoist with them as it does with counts of its own.
TEST_P(LoopHoisting, HoistsWithTheCountsOfTheSinkingBeforeIt)
{
    const SHoistCase& test = GetParam();
    std::string results[2];
    uint32_t changes[2] = {};
    for (const bool isHandedOver : {false, true})
    {
        SValueProgram program;
        ASSERT_TRUE(program.Build(test.text, nullptr).Succeeded());
        for (uint32_t index = 0; index < test.demands.size(); ++index)
            program.Block(index).SetRegisterDemand(test.demands[index]);
        CArray<uint32_t> counts;
        ASSERT_TRUE(Sink(program, counts).Succeeded());
        ASSERT_FALSE(counts.IsEmpty());
        ASSERT_TRUE(Hoist(program, test.budget, changes[isHandedOver], {}, isHandedOver ? &counts : nullptr).Succeeded());
        results[isHandedOver] = program.Print();
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(changes[1], changes[0]);
}

INSTANTIATE_TEST_SUITE_P(Programs, LoopHoisting, testing::ValuesIn(g_cHoistCases),
                         [](const auto& test) { return test.param.name; });

/// A read (or a write, which has a side effect) of view 0.
class CViewAccess final : public CTestInstructionOf<CIRInstruction>
{
public:
    using CTestInstructionOf::CTestInstructionOf;

    IL_REGISTER_TYPE GetResourceKind() const override { return IL_REGISTER_TYPE::UAV; }
    bool HasSideEffects() const override { return isWrite; }

    bool isWrite = false;
};

/// The loop's `r3 = r1` becomes a read of the view; with `writesView` the loop also writes the view.
ErrorCode PlaceViewAccesses(SValueProgram& program, bool writesView)
{
    CBasicBlock& body = program.Block(1);
    CIRPosition position = body.begin();
    while (position != body.end() && position->Opcode() != IR_OPCODE::ADD_I32)
        position = position.Next();
    TARN_REQUIRE(position != body.end());
    CRefPtr<CViewAccess> read;
    TARN_TRY(Initialized(read, NewInstruction<CViewAccess>(program.optimizer->Pool(), IR_OPCODE::LOAD_RAW, IR_KIND::ALU, 8u),
                         SOperandCounts{.sources = 1, .destinations = 1}));
    read->Source(0) = position->Source(0);
    read->SetDestinationOperand(0, position->Destination(0));
    TARN_TRY(body.ReplaceInstruction(position, read));
    if (!writesView)
        return ErrorCode::Ok();
    CRefPtr<CViewAccess> write;
    TARN_TRY(Initialized(write, NewInstruction<CViewAccess>(program.optimizer->Pool(), IR_OPCODE::STORE_RAW, IR_KIND::ALU, 8u),
                         SOperandCounts{.sources = 1}));
    write->isWrite = true;
    write->Source(0) = read->Source(0);
    return body.InsertInstructionBefore(position.Next(), write);
}

// A read of a view rises only out of a loop that doesn't write the view.
TEST(LoopHoisting, ViewReadStaysInALoopThatWritesTheView)
{
    for (const bool writesView : {false, true})
    {
        SCOPED_TRACE(writesView ? "the loop writes the view" : "nothing writes the view");
        SValueProgram program;
        ASSERT_TRUE(
            program.Build("r1 = ; loop ; L1: ; r3 = r1 ; break_if L2 r3 ; endloop L1 ; L2: ; store r3", nullptr).Succeeded());
        ASSERT_TRUE(PlaceViewAccesses(program, writesView).Succeeded());
        uint32_t changes = 0;
        ASSERT_TRUE(Hoist(program, g_cRoomy, changes, {.viewCount = 1}).Succeeded());
        EXPECT_EQ(changes, writesView ? 0u : 1u);
        EXPECT_EQ(program.Find(0, IR_OPCODE::LOAD_RAW) != nullptr, !writesView);
    }
}

// The conversion to half rounds toward zero between two writes of the rounding mode; risen alone in front of the loop it
// would round to nearest.
TEST(LoopHoisting, AConversionUnderARoundingOfItsOwnStaysInItsLoop)
{
    const char* const text = "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_temps 3; mov r0, l(0, 0, 0, 0);"
                             "mov r1.x, l(1); mul r2, v0, l(0.3, 0.7, 1.1, 1.3); loop; breakc r1.x; iadd r1.x, r1.x, l(-1);"
                             "f32tof16 r0, r2; endloop; mov o0, r0; ret";
    using namespace Test;
    CKernelModel model;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", level " + std::to_string(static_cast<uint32_t>(level)));
            SKernelCheck check;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            check.family = family;
            check.level = level;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

} // namespace
} // namespace TARN
