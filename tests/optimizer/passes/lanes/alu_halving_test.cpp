#include "optimizer/passes/lanes/alu_halving.h"

#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SHalvingCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    const char* halved; ///< worked out by hand
};

/// r10 and r11 are combines of halves r1, r2 and r3, r4; `body` reads them.
CBlockBuild Combined(std::function<ErrorCode(const CIRBuilder&)> body)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Combine(COMBINE_HALVES, IRRegister(10), {IRRegister(1), IRRegister(2)}, 1));
        TARN_TRY(ir.Combine(COMBINE_HALVES, IRRegister(11), {IRRegister(3), IRRegister(4)}, 1));
        return body(ir);
    };
}

const SHalvingCase g_cHalvingCases[] = {
    // The halves read the combined parts and write the parts that the split made; combines and split go.
    {"CombinedSourcesAndASplitResult", "store r13 r14 ; end", Combined([](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(11)));
         return ir.Split(SPLIT_HALVES, {IRRegister(13), IRRegister(14)}, IRRegister(12), 1);
     }),
     "B0: ADD_I32 (8) = r12 r64 ; ADD_F32 (8) r12 = r1 r3 ; ADD_F32 (8) g1 r64 = r2 r4 ; END_THREAD (8) ="},
    // A source from another producer is split in front; an immediate goes to both halves as it is; a 16-lane reader of
    // the whole result reads a combine of the halves.
    {"OtherSourceIsSplitAndAWholeReaderCombines", "store r13 r14 r15 ; end", Combined([](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(MUL_F32, IRRegister(9), IRRegister(5), IRRegister(6)));
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(9)));
         TARN_TRY(ir.Split(SPLIT_HALVES, {IRRegister(13), IRRegister(14)}, IRRegister(12), 1));
         TARN_TRY(ir.Split(SPLIT_HALVES, {IRRegister(16), IRRegister(17)}, IRRegister(12), 1));
         TARN_TRY(ir.Alu(MUL_F32, IRRegister(15), IRRegister(12), IRImmediate(2.0f)));
         return ErrorCode::Ok();
     }),
     "B0: ADD_I32 (8) = r12 r66 r15 ; MUL_F32 (16) r9:x2 = r5:x2 r6:x2 ; SPLIT_HALVES (16) r64 r65 = r9:x2 ; "
     "ADD_F32 (8) r12 = r1 r64 ; ADD_F32 (8) g1 r66 = r2 r65 ; COMBINE_HALVES (16) r67:x2 = r12 r66 ; "
     "MUL_F32 (16) r15:x2 = r67:x2 #0x40000000 ; END_THREAD (8) ="},
    // The split hands out the other source as it stands: only the halves read it negated, as the wide instruction did.
    {"NegatedSourceIsSplitAsItStands", "store r13 r14 ; end", Combined([](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(MUL_F32, IRRegister(9), IRRegister(5), IRRegister(6)));
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(9).Negated()));
         return ir.Split(SPLIT_HALVES, {IRRegister(13), IRRegister(14)}, IRRegister(12), 1);
     }),
     "B0: ADD_I32 (8) = r12 r66 ; MUL_F32 (16) r9:x2 = r5:x2 r6:x2 ; SPLIT_HALVES (16) r64 r65 = r9:x2 ; "
     "ADD_F32 (8) r12 = r1 -r64 ; ADD_F32 (8) g1 r66 = r2 -r65 ; END_THREAD (8) ="},
    // One reader whole and one through a split: no gain, nothing changes.
    {"ScoreOfZeroStays", "store r13 r14 r15 ; end", Combined([](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(12), IRRegister(5), IRRegister(6)));
         TARN_TRY(ir.Split(SPLIT_HALVES, {IRRegister(13), IRRegister(14)}, IRRegister(12), 1));
         return ir.Alu(MUL_F32, IRRegister(15), IRRegister(12), IRRegister(5));
     }),
     "B0: ADD_I32 (8) = r13 r14 r15 ; COMBINE_HALVES (16) r10:x2 = r1 r2 ; COMBINE_HALVES (16) r11:x2 = r3 r4 ; "
     "ADD_F32 (16) r12:x2 = r5:x2 r6:x2 ; SPLIT_HALVES (16) r13 r14 = r12:x2 ; MUL_F32 (16) r15:x2 = r12:x2 r5:x2 ; "
     "END_THREAD (8) ="},
    // A combine that something else reads stays; the halves still read its parts.
    {"SharedCombineStays", "store r13 r14 r10 ; end", Combined([](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(12), IRRegister(10), IRRegister(11)));
         return ir.Split(SPLIT_HALVES, {IRRegister(13), IRRegister(14)}, IRRegister(12), 1);
     }),
     "B0: ADD_I32 (8) = r12 r64 r10 ; COMBINE_HALVES (16) r10:x2 = r1 r2 ; ADD_F32 (8) r12 = r1 r3 ; ADD_F32 (8) g1 r64 = r2 r4 "
     "; "
     "END_THREAD (8) ="},
    // A lane of a shuffle reads the lane that its offset names, which may lie in the other half: the shuffle stays whole.
    {"ShuffleStaysWhole", "store r13 r14 ; end", Combined([](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(LANE_SHUFFLE, IRRegister(12), IRRegister(10), IRRegister(11)));
         return ir.Split(SPLIT_HALVES, {IRRegister(13), IRRegister(14)}, IRRegister(12), 1);
     }),
     "B0: ADD_I32 (8) = r13 r14 ; COMBINE_HALVES (16) r10:x2 = r1 r2 ; COMBINE_HALVES (16) r11:x2 = r3 r4 ; "
     "LANE_SHUFFLE (16) r12:x2 = r10:x2 r11:x2 ; SPLIT_HALVES (16) r13 r14 = r12:x2 ; END_THREAD (8) ="},
};

class AluHalving : public testing::TestWithParam<SHalvingCase>
{
};

ErrorCode HalveAlu(SValueProgram& program)
{
    return RunPass<CAluHalvingPass>(*program.optimizer, [](CAluHalvingPass& pass) { return pass.Run(); });
}

TEST_P(AluHalving, HalvesWideInstructionsWhoseOperandsTravelInHalves)
{
    const SHalvingCase& test = GetParam();
    SValueProgram program(16);
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(HalveAlu(program).Succeeded());
    EXPECT_EQ(program.Print(), test.halved);
}

INSTANTIATE_TEST_SUITE_P(Programs, AluHalving, testing::ValuesIn(g_cHalvingCases),
                         [](const auto& test) { return test.param.name; });

TEST(AluHalvingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SHalvingCase& test : g_cHalvingCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
            SValueProgram program(16);
            TARN_TRY(program.Build(test.text, test.build));
            return HalveAlu(program);
        });
    }
}

} // namespace
} // namespace TARN
