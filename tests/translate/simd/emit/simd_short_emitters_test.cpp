// The short emitters of the stage classes from LoomC on.
#include "support/failed_check.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;
using enum IR_OPCODE;

// Fixture at width 16 only, which is enough to tell apart the emitters that run at the program's
// width from those that always use eight lanes. `shared` and `second` are bound as shared
// registers and `own` isn't, so the cases can offer an emitter both sorts.
struct SimdShortEmitters : testing::Test
{
    std::string Text() const { return PrintInstructions(bench.block); }
    std::string Reg(CTemporary& value) const { return "r" + std::to_string(value.GetRegister(0, 0, 0)); }

    SSimdBench bench{16};
    CEmitScope scope{bench.map, bench.simd, bench.block, nullptr};
    CTemporary a{scope, {.components = 1}}, b{scope, {.components = 1}}, c{scope, {.components = 1}};
    CTemporary shared{scope, {.components = 1}}, own{scope, {.components = 1}}, second{scope, {.components = 1}};

    void SetUp() override
    {
        for (CTemporary* value : {&a, &b, &c, &shared, &own, &second})
            value->AllocateRegisters();
        // Binding comes after the allocation: it marks the registers that the temporary already
        // has and keeps their numbers.
        shared.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
        second.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
        ClearFailedCheck();
    }
};

TEST_F(SimdShortEmitters, TheNarrowOperationsRunAtEightLanesAndOneRow)
{
    // The program has 16 lanes, yet every line expected below has 8 and no register count.
    ASSERT_TRUE(bench.simd.EmitMovFromValues(COperandRef(own), SOperandRecord(a)).Succeeded());
    SOperandRecord negated(b);
    negated.isNegated = true;
    ASSERT_TRUE(bench.simd.EmitOpcode772(COperandRef(shared), SOperandRecord(a), negated, SOperandRecord(c)).Succeeded());
    // The divisor goes in by pointer because it is optional; a null pointer leaves the operation
    // with a single source.
    const SOperandRecord divisor(b);
    // The second result is a flag, so its register number is printed with an f. The expected text
    // cuts the r off the name for that reason.
    ASSERT_TRUE(
        bench.simd.EmitBinaryTwoDestinations(DIV_ESTIMATE, COperandRef(shared), SOperandRecord(a), &divisor, COperandRef(second))
            .Succeeded());
    ASSERT_TRUE(bench.simd.EmitOpcode126(COperandRef(own)).Succeeded());
    ASSERT_TRUE(bench.simd.EmitOpcode127(SOperandRecord(a)).Succeeded());
    EXPECT_EQ(Text(), "MOV (8) " + Reg(own) + " = " + Reg(a) + "\n" +                                                  //
                          "MAD_MACRO_STEP (8) " + Reg(shared) + " = " + Reg(a) + " -" + Reg(b) + " " + Reg(c) + "\n" + //
                          "DIV_ESTIMATE (8) " + Reg(shared) + " f" + Reg(second).substr(1) + " = " + Reg(a) + " " + Reg(b) +
                          "\n" +                                                    //
                          "SAVE_CONTROL_REGISTER (8) nomask " + Reg(own) + " =\n" + //
                          "RESTORE_CONTROL_REGISTER (8) nomask = " + Reg(a) + "\n");
}

TEST_F(SimdShortEmitters, TheStepsOfTheMacroWriteOnlyRegistersTheyShare)
{
    // `own` has registers but isn't bound as shared, and that alone makes the step fail.
    EXPECT_EQ(bench.simd.EmitOpcode772(COperandRef(own), SOperandRecord(a), SOperandRecord(b), SOperandRecord(c)).word,
              ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());
    // DIV_ESTIMATE's early-out flag has to share its registers too.
    CEmitScope again(bench.map, bench.simd, bench.block, nullptr);
    // These belong to a new scope, as the refusal above has ended the use of the fixture's one.
    // Otherwise the second error would prove nothing about the flag.
    CTemporary first(again, {.components = 1}), flag(again, {.components = 1}), value(again, {.components = 1});
    for (CTemporary* temporary : {&first, &flag, &value})
        temporary->AllocateRegisters();
    // Only the first destination is shared, so the flag is the one operand left to refuse.
    first.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    EXPECT_EQ(
        bench.simd.EmitBinaryTwoDestinations(DIV_ESTIMATE, COperandRef(first), SOperandRecord(value), nullptr, COperandRef(flag))
            .word,
        ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST_F(SimdShortEmitters, AnOutputReadTakesItsResponseIntoTheResult)
{
    const CIRSource header = IRRegister(7);
    const CIRSource offsets = IRRegister(8);
    // The offset 3 isn't part of the printed line, so the comparison below covers the operands and
    // the width only.
    const SOutputMessageInfo info = {.firstGroupCount = 2, .offset = 3};
    SOutputMessageParts parts;
    parts.header = header;
    parts.slotOffsets = offsets;
    ASSERT_TRUE(bench.simd.EmitOutputReadMessage(bench.block, IRRegister(20), info, parts).Succeeded());
    EXPECT_EQ(Text(), "OUTPUT_READ (16) r20:x2 r0:x2 = r7 r8\n");
}

} // namespace
} // namespace TARN
