#include "optimizer/passes/scheduling/interpolation_sinking.h"

#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SSinkingCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    bool isRelaxed;
    const char* sunk; ///< worked out by hand
};

/// r20 is the plane evaluation of r2 at the coordinates r3, in block `block`.
ErrorCode Evaluate(SValueProgram& program, uint32_t block, uint32_t result = 20)
{
    return program.Ir(block).Alu(PLANE, IRRegister(result), IRRegister(2), IRRegister(3));
}

/// r21, read at the join, is a coarse derivative of r20 in the first arm, which only some lanes reach when `isDivergent`.
CBlockBuild DerivativeInArm(bool isDivergent)
{
    return [=](SValueProgram& program) {
        TARN_TRY(Evaluate(program, 0));
        TARN_TRY(program.Ir(1).Alu(DERIV_X_COARSE, IRRegister(21), IRRegister(20)));
        if (isDivergent)
            program.Block(1).SetControlStamp(1);
        return ErrorCode::Ok();
    };
}

/// r21, read at the join, is a sample at the coordinates r20 in the first arm, which works out its level of detail from the
/// neighbouring lanes.
ErrorCode SampleInArm(SValueProgram& program)
{
    TARN_TRY(Evaluate(program, 0));
    CRefPtr<CIRSamplerInstruction> sample;
    TARN_TRY(CreateSamplerInstruction(sample, program.optimizer->Pool(), program.target.GetWorkarounds(),
                                      program.target.GetPlatform(), {.opcode = SAMPLE, .coordinateCount = 2}));
    for (SIROperand& source : sample->SourceSlots())
        source.SetRegisterCount(0);
    sample->SetDestinationRegister(0, 21);
    sample->Source(0) = SIROperand::MakeSource(20);
    CBasicBlock& block = program.Block(1);
    return block.InsertInstructionBefore(block.end().Previous(), sample);
}

/// Puts the second instruction of block `block` between a write of rounding toward zero and one of the default.
ErrorCode BracketSecondInstruction(SValueProgram& program, uint32_t block)
{
    CBasicBlock& target = program.Block(block);
    const CIRPosition reader = target.begin().Next();
    TARN_TRY(
        target.InsertInstructionBefore(reader, MakeTestInstruction(program.optimizer->Pool(), SET_ROUNDING_RTZ, {.sources = 0})));
    return target.InsertInstructionAfter(reader,
                                         MakeTestInstruction(program.optimizer->Pool(), SET_ROUNDING_RTE, {.sources = 0}));
}

constexpr const char* g_cReadInFirstArm = "if L1 r9 ; store r20 ; else L2 ; L1: ; store r12 ; L2: ; endif ; store r13 ; end";
constexpr const char* g_cDerivativeInFirstArm =
    "if L1 r9 ; store r11 ; else L2 ; L1: ; store r12 ; L2: ; endif ; store r21 ; end";
const SSinkingCase g_cSinkingCases[] = {
    {"SinksIntoTheArmThatReadsIt", g_cReadInFirstArm, [](SValueProgram& program) { return Evaluate(program, 0); }, false,
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: PLANE (8) r20 = r2 r3:x2 ; ADD_I32 (8) = r20 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; END_THREAD (8) ="},
    {"ReadersInTwoBlocksKeepItInPlace", "if L1 r9 ; store r20 ; else L2 ; L1: ; store r20 ; L2: ; endif ; store r13 ; end",
     [](SValueProgram& program) { return Evaluate(program, 0); }, false,
     "B0: PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r20 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r20\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; END_THREAD (8) ="},
    // The second reader of the same block doesn't move it again; another evaluation of the entry moves with it.
    {"GoesRightBeforeTheFirstReader",
     "if L1 r9 ; store r12 ; else L2 ; L1: ; L2: ; endif ; store r13 ; store r21 r20 ; store r20 ; end",
     [](SValueProgram& program) {
         TARN_TRY(Evaluate(program, 0));
         return Evaluate(program, 0, 21);
     },
     false,
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r12 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; "
     "PLANE (8) r21 = r2 r3:x2 ; PLANE (8) r20 = r2 r3:x2 ; ADD_I32 (8) = r21 r20 ; ADD_I32 (8) = r20 ; END_THREAD (8) ="},
    // A derivative reads the neighbouring lanes, which a block that only some lanes reach doesn't compute.
    {"DerivativeReaderKeepsItInPlace", g_cDerivativeInFirstArm, DerivativeInArm(false), false,
     "B0: PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; DERIV_X_COARSE (8) r21 = r20 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r21 ; END_THREAD (8) ="},
    {"RelaxedDerivativeReaderInAUniformBlock", g_cDerivativeInFirstArm, DerivativeInArm(false), true,
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; PLANE (8) r20 = r2 r3:x2 ; DERIV_X_COARSE (8) r21 = r20 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r21 ; END_THREAD (8) ="},
    {"RelaxedDerivativeReaderInADivergentBlock", g_cDerivativeInFirstArm, DerivativeInArm(true), true,
     "B0: PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; DERIV_X_COARSE (8) r21 = r20 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r21 ; END_THREAD (8) ="},
    {"SampleReaderKeepsItInPlace", g_cDerivativeInFirstArm, SampleInArm, false,
     "B0: PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r11 ; SAMPLE (8) r21:x4 r0:x3 = r20 none none ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r21 ; END_THREAD (8) ="},
    // An entry that only sets the denormal mode: its successor's evaluations are the ones that move.
    {"EvaluationsAfterTheModeChange", "store r1 ; L5: ; if L1 r9 ; store r20 ; else L2 ; L1: ; L2: ; endif ; end",
     [](SValueProgram& program) {
         TARN_TRY(Evaluate(program, 1));
         return program.Block(0).AppendInstruction(
             MakeTestInstruction(program.optimizer->Pool(), SET_DENORM_MODE, {.sources = 0}));
     },
     false,
     "B0: ADD_I32 (8) = r1 ; SET_DENORM_MODE (8) =\n"
     "B1: LABEL (0) = #0x5 ; IF (8) = #0x1 #0x1 f9\n"
     "B2: PLANE (8) r20 = r2 r3:x2 ; ADD_I32 (8) = r20 ; ELSE (8) = #0x2\n"
     "B3: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; END_THREAD (8) ="},
    {"EvaluationsAfterAnotherEntryStay", "store r1 ; L5: ; if L1 r9 ; store r20 ; else L2 ; L1: ; L2: ; endif ; end",
     [](SValueProgram& program) { return Evaluate(program, 1); }, false,
     "B0: ADD_I32 (8) = r1\n"
     "B1: LABEL (0) = #0x5 ; PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B2: ADD_I32 (8) = r20 ; ELSE (8) = #0x2\n"
     "B3: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; END_THREAD (8) ="},
    // The reader converts toward zero between two writes of the rounding mode: the evaluation goes before the first of
    // them, where it rounds to the nearest as it did in the entry.
    {"StaysOutOfARoundingBracket", "if L1 r9 ; store r12 ; store r20 ; store r13 ; else L2 ; L1: ; L2: ; endif ; end",
     [](SValueProgram& program) {
         TARN_TRY(Evaluate(program, 0));
         return BracketSecondInstruction(program, 1);
     },
     false,
     "B0: IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r12 ; PLANE (8) r20 = r2 r3:x2 ; SET_ROUNDING_RTZ (8) = ; ADD_I32 (8) = r20 ; "
     "SET_ROUNDING_RTE (8) = ; ADD_I32 (8) = r13 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; END_THREAD (8) ="},
    // A block that some block leaves under another rounding may start under it: an evaluation read there before any
    // write of the mode stays.
    {"StaysWhereTheRoundingIsNotKnown", "if L1 r9 ; store r20 ; store r12 ; else L2 ; L1: ; L2: ; endif ; end",
     [](SValueProgram& program) {
         TARN_TRY(Evaluate(program, 0));
         return program.Block(1).InsertInstructionBefore(
             program.Block(1).begin().Next(), MakeTestInstruction(program.optimizer->Pool(), SET_ROUNDING_RTZ, {.sources = 0}));
     },
     false,
     "B0: PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r20 ; SET_ROUNDING_RTZ (8) = ; ADD_I32 (8) = r12 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; END_THREAD (8) ="},
    // An evaluation never moves past a reader of the block that read it where it stood: here the evaluation r21, which
    // reads r20, moves ahead of its reader, and r20 stays ahead of r21.
    {"StaysAheadOfAnEvaluationThatReadsIt", "if L1 r9 ; store r21 ; store r20 ; else L2 ; L1: ; L2: ; endif ; end",
     [](SValueProgram& program) {
         TARN_TRY(Evaluate(program, 0));
         return program.Ir(0).Alu(PLANE, IRRegister(21), IRRegister(20), IRRegister(3));
     },
     false,
     "B0: PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: PLANE (8) r21 = r20 r3:x2 ; ADD_I32 (8) = r21 ; ADD_I32 (8) = r20 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; END_THREAD (8) ="},
    // The first reader finds r20 kept in the entry by r21, which moves in later; r20 still may not pass that reader.
    {"StaysBehindAReaderThatFoundItKept", "if L1 r9 ; store r20 ; store r21 ; store r20 ; else L2 ; L1: ; L2: ; endif ; end",
     [](SValueProgram& program) {
         TARN_TRY(Evaluate(program, 0));
         return program.Ir(0).Alu(PLANE, IRRegister(21), IRRegister(20), IRRegister(3));
     },
     false,
     "B0: PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r20 ; PLANE (8) r21 = r20 r3:x2 ; ADD_I32 (8) = r21 ; ADD_I32 (8) = r20 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; LABEL (0) = #0x2 ; END_IF (8) = none ; END_THREAD (8) ="},
    // The else arm leaves the rounding toward zero, so no block's start is known to round to the nearest: the first reader
    // reads r20 where it is, and the second, past the write of the default, may not take it past the first.
    {"StaysBehindAReaderUnderAnUnknownRounding",
     "if L1 r9 ; store r20 ; store r20 ; else L2 ; L1: ; store r12 ; L2: ; endif ; store r13 ; end",
     [](SValueProgram& program) {
         TARN_TRY(Evaluate(program, 0));
         CBasicBlock& arm = program.Block(1);
         TARN_TRY(arm.InsertInstructionBefore(arm.begin().Next(),
                                              MakeTestInstruction(program.optimizer->Pool(), SET_ROUNDING_RTE, {.sources = 0})));
         return program.Block(2).AppendInstruction(
             MakeTestInstruction(program.optimizer->Pool(), SET_ROUNDING_RTZ, {.sources = 0}));
     },
     false,
     "B0: PLANE (8) r20 = r2 r3:x2 ; IF (8) = #0x1 #0x1 f9\n"
     "B1: ADD_I32 (8) = r20 ; SET_ROUNDING_RTE (8) = ; ADD_I32 (8) = r20 ; ELSE (8) = #0x2\n"
     "B2: LABEL (0) = #0x1 ; ADD_I32 (8) = r12 ; SET_ROUNDING_RTZ (8) =\n"
     "B3: LABEL (0) = #0x2 ; END_IF (8) = none ; ADD_I32 (8) = r13 ; END_THREAD (8) ="},
};

class InterpolationSinking : public testing::TestWithParam<SSinkingCase>
{
};

TEST_P(InterpolationSinking, MovesEvaluationsToTheirReaders)
{
    const SSinkingCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    const std::string before = program.Print();
    bool changed = false;
    ASSERT_TRUE(RunPass<CInterpolationSinkingPass>(*program.optimizer, [&](CInterpolationSinkingPass& pass) {
                    const ErrorCode status = pass.Run(test.isRelaxed);
                    changed = pass.HasChanged();
                    return status;
                }).Succeeded());
    EXPECT_EQ(program.Print(), test.sunk);
    EXPECT_EQ(changed, program.Print() != before);
    // Every instruction names the block that holds it, and the chains still know each definition.
    for (const CRefPtr<CBasicBlock>& block : program.Graph().Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
            EXPECT_EQ(instruction.Block(), block.Get());
    }
    EXPECT_EQ(program.optimizer->Chains().GetDefinition(20)->Opcode(), PLANE);
}

INSTANTIATE_TEST_SUITE_P(Programs, InterpolationSinking, testing::ValuesIn(g_cSinkingCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
