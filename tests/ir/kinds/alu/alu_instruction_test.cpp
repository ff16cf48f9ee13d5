/*
 * Builds ALU instructions through CreateAluInstruction and checks what they tell the rest of the
 * compiler about themselves. A test either makes a lone instruction from the bench's pool and
 * queries it, or calls Add, which also binds operands written as text and appends the instruction
 * to the bench's block. Expected values sit in tables whose rows pair an opcode and a generation
 * or operands with the answer. A few tests go on to LowerBlock and compare the emitted text, to
 * show that a change to the instruction reaches the code. Nothing is shared between tests, since
 * the fixture with its bench is built anew for each TEST_F.
 */
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "support/containers/bit_vector.h"
#include "tests/support/ir/access_recorder.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// The block in the bench keeps what Add appended, so LowerBlock prints the instructions of the
// running test alone, in the order in which they were added.
struct AluInstruction : testing::Test
{
    // The register count is width / 8, so 16 lanes give 2 registers. The division rounds down and
    // a width below 8 would give 0, which is why the callers pass 8 or 16. The result is a
    // reference into the bench, so a test can change the instruction after it was appended and see
    // the change in LowerBlock.
    CIRAluInstruction& Add(IR_OPCODE opcode, const char* operands, uint32_t width = 8, bool isPredicated = false)
    {
        return bench.Append(MADE(CreateAluInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, isPredicated),
                            operands);
    }
    CIRBench bench;
};

/// The register counts of the sources, "+n" for n flag sources, then "->" and the same for the destinations.
std::string DescribeLayout(const CIRInstruction& instruction)
{
    std::string layout;
    // Every piece is appended with a space in front. Flags are counted apart from the operands, so
    // a predicated ADD_F32 on two registers reads "2 2 +1 -> 2" and its flag does not show up as a
    // third source.
    const auto describe = [&](std::span<const SIROperand> operands, uint32_t flags) {
        for (const SIROperand& operand : operands)
            layout += " " + std::to_string(operand.RegisterCount());
        // No flags leave no mark at all, so an expected layout never holds "+0".
        if (flags != 0)
            layout += " +" + std::to_string(flags);
    };
    describe(instruction.Sources(), instruction.GetFlagSourceCount());
    layout += " ->";
    describe(instruction.Destinations(), instruction.GetFlagDestinationCount());
    // Drops the space in front of the first piece. The arrow is always appended, so the text is
    // never empty here and substr(1) cannot throw, even for an instruction without operands.
    return layout.substr(1);
}

// The instructions keep the platform record and their condition in a shorter form of their own; every field that means
// something comes back, in copies too, on every generation.
TEST(AluAndCompareInstruction, KeepEveryFieldOfThePlatformTheyAreMadeFor)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        PLATFORM_STR platform = MakePlatform(family);
        // Two flags at once, so a shortened form that has room for only one of them is noticed.
        platform.flags = static_cast<uint32_t>(PLATFORM_FLAG::VARIANT_A) | static_cast<uint32_t>(PLATFORM_FLAG::VARIANT_B);
        // The two revisions differ, so a swap shows, and both have their top bit of 16 set, so a
        // field that lost high bits or extended the sign would not compare equal.
        platform.revision = 0xBEEF;
        platform.companionRevision = 0xCAFE;
        // Both factories are handed the bench's platform, so the record is filled in before the
        // bench is built from it.
        CIRBench bench(platform);

        const auto alu = MADE(CreateAluInstruction, bench.pool, ADD_F32, bench.Platform(), 16, 2, true);
        const auto compare = MADE(CreateCompareInstruction, bench.pool, CMP_F32, bench.Platform(), 16, 2, true);
        // Every code, the reserved one too, comes back from the instruction and from its clone.
        for (uint32_t code = 0; code <= static_cast<uint32_t>(IL_COMPARISON::RESERVED_7); ++code)
        {
            const auto condition = static_cast<IL_COMPARISON>(code);
            SCOPED_TRACE(code);
            // The same two instructions take every code in turn, so the setter has to replace the
            // old bits. One that only added bits would return 3 for code 2, because code 1 was
            // stored before it.
            alu->SetCondition(condition);
            compare->SetCondition(condition);
            // Cloned inside the loop and after the setters, so each copy has to carry the code of
            // this round.
            const CIRInstructionRef aluCopy = alu->Clone();
            const CIRInstructionRef compareCopy = compare->Clone();
            ASSERT_TRUE(aluCopy && compareCopy);
            // The cast is unchecked and relies on Clone returning an object of the same class as
            // its original.
            const auto& aluClone = static_cast<const CIRAluInstruction&>(*aluCopy);
            const auto& compareClone = static_cast<const CIRCompareInstruction&>(*compareCopy);

            // The braces make a list that holds copies of the four records and lives as long as
            // the loop, so the reference stays valid.
            for (const PLATFORM_STR& kept : {alu->Platform(), compare->Platform(), aluClone.Platform(), compareClone.Platform()})
            {
                EXPECT_EQ(kept.productFamily, platform.productFamily);
                EXPECT_EQ(kept.renderCoreFamily, family);
                EXPECT_EQ(kept.flags, platform.flags);
                EXPECT_EQ(kept.revision, 0xBEEF);
                EXPECT_EQ(kept.companionRevision, 0xCAFE);
            }
            EXPECT_EQ(alu->GetCondition(), condition);
            EXPECT_EQ(compare->GetCondition(), condition);
            EXPECT_EQ(aluClone.GetCondition(), condition);
            EXPECT_EQ(compareClone.GetCondition(), condition);
            // Asked again after every SetCondition: storing a condition must not disturb the
            // predication of the one or the result of the other.
            EXPECT_TRUE(aluClone.IsPredicated() && compareClone.HasResult());
        }
    }
}

// The bench lends only its pool here; the platform comes from each row. A wrong layout fails its
// own row and the loop goes on, while an opcode that is not created ends the test, because the
// next statement dereferences it.
TEST_F(AluInstruction, OperandsAreLaidOutByOpcode)
{
    using enum RENDER_CORE_FAMILY;
    struct SLayout
    {
        IR_OPCODE opcode;
        // A request to the factory, which it may ignore: MAX_F32, SHL_I32 and ADD_F16X2 ask for it
        // and still show no flag source. In the other direction SELECT and ADD_CARRY_IN have a
        // flag without asking, since it is an operand of the operation.
        bool isPredicated;
        const char* layout; ///< for two registers, or three for MOV_IMM_LANES
        RENDER_CORE_FAMILY family = LOOM_C;
    };
    const SLayout cases[] = {
        {MOV_IMM, true, "0 +1 -> 2"},
        {ADD_F32, true, "2 2 +1 -> 2"},
        {MERGE_PIXEL_MASKS, false, "1 1 1 1 1 -> 1"},
        {PLANE, false, "1 4 -> 2"},
        {DOT4_F32, false, "2 2 2 2 2 2 2 2 -> 2"},
        {SELECT, false, "2 2 +1 -> 2"},
        {ADD_CARRY_OUT, false, "2 2 -> 2 +1"},
        {ADD_CARRY_IN, false, "2 2 +1 -> 2"},
        // The shared layer: rounding without a flag, minimum and maximum never predicated.
        {CEIL_F32, true, "2 +1 -> 2"},
        {MAX_F32, true, "2 2 -> 2"},
        {LERP_F32, true, "2 2 2 +1 -> 2"},
        // LoomA on
        {MUL_WIDE_I32, false, "2 2 -> 2 2 2", LOOM_A},
        {MAD_I32, true, "2 2 2 +1 -> 2 2", LOOM_A},
        {LANE_SHUFFLE_DOWN, false, "4 2 -> 2", LOOM_A},
        {F32_TO_F16, true, "2 +1 -> 2", LOOM_B},
        {SHL_I32, true, "2 2 -> 2", LOOM_B},
        {INSERT_ELEMENT, false, "1 0 1 -> 1"},
        {MOV_IMM_LANES, false, "0 0 0 -> 1"},
        {WIDEN_WORDS, false, "1 -> 2"},
        {RESCALE_THREAD_OFFSET, false, "1 -> 1"},
        {PREFIX_COUNT, false, "0 -> 2 2"},
        {PREFIX_SUM_MASKED, false, "2 2 1 -> 2 2 2"},
        {PREFIX_COUNT_MASKED, false, "2 1 2 -> 2 2 2"},
        {READ_THREAD_HEADER_ID, false, "1 -> 2"},
        {TILED_QUAD_OFFSETS, false, "1 1 -> 1 2 2 2 2 2 2 +1", LOOM_D},
        // LoomC on
        {ADD_F16X2, true, "2 2 -> 2"},
        {SELECT_CMP, true, "2 2 2 +1 -> 2"},
        {MAD_MACRO_STEP, false, "2 2 2 -> 2", LOOM_D},
        {DIV_ESTIMATE, false, "2 2 -> 2 +1"},
        {RSQ_ESTIMATE, false, "2 -> 2 +1"},
        {WRITE_FIXED_REGISTER, false, "2 2 ->"},
    };
    for (const SLayout& test : cases)
    {
        // MOV_IMM_LANES has three sources at a count of three, "0 0 0", all immediates without
        // registers, and its destination stays at one register.
        const uint32_t registers = test.opcode == MOV_IMM_LANES ? 3 : 2;
        const auto instruction =
            MADE(CreateAluInstruction, bench.pool, test.opcode, MakePlatform(test.family), 16, registers, test.isPredicated);
        ASSERT_TRUE(instruction) << static_cast<uint32_t>(test.opcode);
        EXPECT_EQ(DescribeLayout(*instruction), test.layout) << static_cast<uint32_t>(test.opcode);
    }
}

// Each row lists every answer that holds, so an answer that newly becomes true fails the row just
// as a lost one does. The first two rows differ in predication alone: ADD_F32 then loses
// "transfer", "uniform" and "hoist" but keeps "scalars" and "plain".
TEST_F(AluInstruction, PassesMayMoveAndReshapeWhatDependsOnItsSourcesAlone)
{
    using enum RENDER_CORE_FAMILY;
    const auto describe = [](const CIRInstruction& instruction) {
        // The order of this table is the order of the words in the expected strings; moving an
        // entry here means changing the rows below.
        const std::pair<bool, const char*> answers[] = {
            {instruction.IsPlainTransfer(), "transfer"},
            {instruction.AcceptsUniformOperand(), "uniform"},
            {instruction.IsHoistable(), "hoist"},
            {instruction.AcceptsScalarSources(), "scalars"},
            {instruction.IsPlainInstruction(), "plain"},
            {instruction.UsesImplicitDerivatives(), "derivatives"},
            {instruction.ReadsArchitectureRegister(), "arch"},
            {instruction.HasSideEffects(), "side"},
        };
        std::string text;
        // The space goes in front of a name only once there is text, so the result neither starts
        // nor ends with one. An instruction for which nothing holds gives an empty string.
        for (const auto& [holds, name] : answers)
            text += holds ? std::string(text.empty() ? "" : " ") + name : "";
        return text;
    };
    const std::tuple<IR_OPCODE, RENDER_CORE_FAMILY, bool, const char*> cases[] = {
        {ADD_F32, LOOM_C, false, "transfer uniform hoist scalars plain"},
        {ADD_F32, LOOM_C, true, "scalars plain"},
        {SQRT_F32, LOOM_C, false, "transfer uniform hoist scalars plain"},
        {DIV_I32, LOOM_C, false, "transfer uniform hoist plain"},
        {MOV_IMM, LOOM_C, false, "transfer uniform scalars plain"},
        {DERIV_X_COARSE, LOOM_C, false, "transfer uniform scalars plain derivatives"},
        {DERIV_Y_FINE, LOOM_A, false, "transfer hoist plain derivatives"},
        {F32_TO_F16, LOOM_B, false, "uniform hoist scalars plain"},
        // What reads other lanes stays in its loop and takes no uniform operand for its own value.
        {LANE_WINDOW, LOOM_A, false, "transfer scalars plain"},
        {WIDEN_WORDS, LOOM_A, false, "transfer plain"},
        {INSERT_ELEMENT, LOOM_B, false, "transfer hoist plain"},
        {PREFIX_SUM, LOOM_C, false, "scalars"},
        {READ_NUMBERED_REGISTER, LOOM_D, false, "uniform scalars arch"},
        {SELECT_CMP, LOOM_C, false, "transfer uniform hoist scalars plain"},
        {DIV_ESTIMATE, LOOM_C, false, "transfer"},
        {WRITE_FIXED_REGISTER, LOOM_D, false, "transfer uniform scalars side"},
    };
    for (const auto& [opcode, family, isPredicated, expected] : cases)
    {
        const auto instruction = MADE(CreateAluInstruction, bench.pool, opcode, MakePlatform(family), 8, 1, isPredicated);
        ASSERT_TRUE(instruction) << static_cast<uint32_t>(opcode);
        EXPECT_EQ(describe(*instruction), expected) << static_cast<uint32_t>(opcode);
    }
}

TEST_F(AluInstruction, OneProductKeepsAMultiplyAddWithASelectorOffScalarSources)
{
    using enum RENDER_CORE_FAMILY;
    using PRODUCT_FAMILY::QOR, PRODUCT_FAMILY::RIQ, PRODUCT_FAMILY::WYN;
    // The rows isolate the two conditions. RIQ without a selector still accepts scalars, so the
    // product alone does not decide, and QOR with the same "r3:16" accepts them, so the selector
    // alone does not either. The LOOM_D pair repeats this with the selector on the first source.
    const std::tuple<RENDER_CORE_FAMILY, PRODUCT_FAMILY, const char*, bool> cases[] = {
        {LOOM_C, RIQ, "r1 = r2 r3 r4", true},    {LOOM_C, RIQ, "r1 = r2 r3:16 r4", false},
        {LOOM_C, QOR, "r1 = r2 r3:16 r4", true}, {LOOM_D, RIQ, "r1 = r2:8 r3 r4", false},
        {LOOM_D, WYN, "r1 = r2:8 r3 r4", true},
    };
    for (const auto& [family, product, operands, acceptsScalars] : cases)
    {
        const auto multiplyAdd = MADE(CreateAluInstruction, bench.pool, MAD_F32, MakePlatform(family, product, 9), 8, 1);
        ASSERT_TRUE(multiplyAdd);
        // The answer depends on the selectors of the sources, so the operands are bound before the
        // question is asked.
        SetOperands(*multiplyAdd, operands);
        EXPECT_EQ(multiplyAdd->AcceptsScalarSources(), acceptsScalars) << operands << static_cast<uint32_t>(product);
    }
}

// In the expected text "d0.1" is register 1 of destination 0 and "s" the same for a source. "="
// closes the copy of an old value and ";" closes a piece. The order matters, since a register
// allocator may only let operands overlap where the write does not come before the last read.
TEST_F(AluInstruction, ReportsAccessesPieceByPiece)
{
    // At 16 lanes the operands span two registers, but r3.1 is a scalar, so source 1 is read at
    // register 0 only.
    EXPECT_EQ(PrintRegisterAccesses(Add(ADD_F32, "r1 = r2 r3.1", 16)), "d0.1 d0.0 s0.1 s0.0 s1.0;");
    // The 16 lanes run in two halves. The tied old value, source 1, is copied one register at a
    // time before the first half, and the flag, source 2, is read by both.
    EXPECT_EQ(PrintRegisterAccesses(Add(I8_TO_I32, "r4 = r2 tied=r5 f6", 16, true)),
              "d0.0 s1.0= d0.1 s1.1= d0.0 s0.0 s2.0; d0.1 s0.1 s2.0;");
    // A two-source instruction copies the old value in one go.
    EXPECT_EQ(PrintRegisterAccesses(Add(ADD_I16, "r7 = r2 #1 tied=r5 f6", 16, true)),
              "d0.1 d0.0 s2.1 s2.0= d0.0 s0.0 s3.0; d0.1 s0.1 s3.0;");
    EXPECT_EQ(PrintRegisterAccesses(Add(MOV, "r8 = r2 implicit=r5")), "d0.0 s1.0= d0.0 s0.0;");
    // The immediate is source 1 and causes no access, which makes the flag source 2. The second
    // piece reads destination 0 back, because it adds the carry to the sum that the first piece
    // wrote.
    EXPECT_EQ(PrintRegisterAccesses(Add(ADD_CARRY_IN, "r9 = r2 #1 f6")), "d0.0 s0.0; d0.0 r0.0 s2.0;");
}

TEST_F(AluInstruction, ConversionsNarrowTheirSource)
{
    // The opcode; then as word, byte, unsigned word and unsigned byte.
    const IR_OPCODE cases[][5] = {
        {I32_TO_F32, I16_TO_F32, I8_TO_F32, U16_TO_F32, U8_TO_F32},   {U32_TO_F32, U16_TO_F32, U8_TO_F32, U16_TO_F32, U8_TO_F32},
        {U32_TO_I32, U16_TO_I32, U8_TO_I32, U16_TO_I32, U8_TO_I32},   {I32_TO_U32, I16_TO_U32, I8_TO_U32, U16_TO_U32, U8_TO_U32},
        {I16_TO_I32, I16_TO_I32, I16_TO_I32, U16_TO_I32, I16_TO_I32}, {I8_TO_I32, I8_TO_I32, I8_TO_I32, I8_TO_I32, U8_TO_I32},
        {F32_TO_I32, F32_TO_I32, F32_TO_I32, F32_TO_I32, F32_TO_I32},
    };
    // One instruction serves all rows, since every opcode in the table takes one source and gives
    // one result.
    CIRAluInstruction& conversion = Add(I32_TO_F32, "r1 = r2");
    for (const auto& opcodes : cases)
    {
        // Starts at the opcode itself and is advanced before each comparison, so the four calls
        // meet columns 1 to 4. The member functions below therefore have to stay in the order of
        // the columns.
        const IR_OPCODE* expected = opcodes;
        for (const auto narrow :
             {&CIRAluInstruction::NarrowConversionSourceToWord, &CIRAluInstruction::NarrowConversionSourceToByte,
              &CIRAluInstruction::NarrowConversionSourceToUnsignedWord, &CIRAluInstruction::NarrowConversionSourceToUnsignedByte})
        {
            // Each call changes the opcode, so it is put back first. Otherwise I32_TO_F32,
            // narrowed to I16_TO_F32, would be the starting point of the byte case.
            conversion.SetOpcode(opcodes[0]);
            (conversion.*narrow)();
            EXPECT_EQ(conversion.Opcode(), *++expected);
        }
    }
}

// The emitted mad names the addend first, so "r3 r2 r3" stands for the sources r2, r3 and r3, that
// is r2 * r3 + r3. The flag f2 prints as f1.0, as flags are numbered in pairs: n becomes n / 2 and
// n % 2. No move comes before it, since the tied old value is already in r1.
TEST_F(AluInstruction, AnAddGrowsIntoAMultiplyAddUnderItsPredicate)
{
    CIRAluInstruction& add = Add(ADD_F32, "r1 = r2 r3 tied=r1 f2", 8, true);
    ASSERT_TRUE(add.InsertSourceAndRemapOpcode().Succeeded());
    EXPECT_EQ(add.GetOpcodeClass(), OPCODE_ARITY::THREE_SOURCES);
    EXPECT_EQ(bench.LowerBlock(), Listing({"(+f1.0) mad (8) r1:f r3:f r2:f r3:f"}));
}

TEST_F(AluInstruction, ItsPredicateAndAccumulatorMarksFollowEveryChangeAndPassToAClone)
{
    CIRAluInstruction& add = Add(ADD_F32, "r1 = r2 r3 tied=r1 f2", 8, true);
    EXPECT_TRUE(add.IsPredicated() && !add.AcceptsUniformOperand() && !add.IsPlainTransfer() && !add.WritesAccumulator());
    add.SetAccumulatorDestination(true);
    // Taken while both marks are set. The original is changed afterwards, and the last check shows
    // that the copy keeps its own marks.
    const CIRInstructionRef copy = add.Clone();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->IsPredicated() && copy->WritesAccumulator() && copy->HasSameAttributes(add));

    // The answers below turn around with the mark, so they have to be worked out from the present
    // state and not be fixed when the instruction is made.
    add.SetPredicated(false);
    add.SetAccumulatorDestination(false);
    EXPECT_TRUE(!add.IsPredicated() && add.AcceptsUniformOperand() && add.IsPlainTransfer() && !add.WritesAccumulator());
    EXPECT_TRUE(copy->IsPredicated() && copy->WritesAccumulator() && !copy->HasSameAttributes(add));
}

TEST_F(AluInstruction, OnlyCommutativeOperationsSwapARegisterToTheFront)
{
    EXPECT_TRUE(Add(ADD_I32, "r1 = r2 r3").MakeRegisterFirstSource(3));
    // r4 = f0 ? r2 : r3 equals r4 = !f0 ? r3 : r2, so the swap also inverts the predicate and the
    // code shows (-f0.0).
    EXPECT_TRUE(Add(SELECT, "r4 = r2 r3 f0").MakeRegisterFirstSource(3));
    // Lowered before the refused cases are added, so the listing holds the two swapped
    // instructions only.
    EXPECT_EQ(bench.LowerBlock(), Listing({"add (8) r1:d r3:d r2:d", "(-f0.0) sel (8) r4:ud r3:ud r2:ud"}));
    // Order counts in a difference: 5 - 3 is not 3 - 5.
    EXPECT_FALSE(Add(SUB_U32, "r5 = r2 r3").MakeRegisterFirstSource(3));
    // r3 is in front already. False means that nothing was swapped, not that the register is
    // missing from the front.
    EXPECT_FALSE(Add(ADD_I32, "r6 = r3 r3").MakeRegisterFirstSource(3));
    // An address keeps its base first, which is taken as aligned where its offset is not.
    EXPECT_FALSE(Add(ADD_ADDRESS_I32, "r7 = r2 r3").MakeRegisterFirstSource(3));
}

TEST_F(AluInstruction, ASelectIsNotCommutative)
{
    // Its sources trade places only with the flag inverted, as MakeRegisterFirstSource does above.
    EXPECT_FALSE(MADE(CreateAluInstruction, bench.pool, SELECT, bench.Platform(), 8, 1, false)->IsCommutative());
    // The missing trait and the flag select test belong together: code that goes by the trait
    // alone leaves a select as it is, and code that wants to swap one has to invert its flag.
    for (const IR_OPCODE opcode : {SELECT, SELECT_F64, VEC4_SELECT, VEC4_SELECT_F64})
        EXPECT_TRUE(!HasOpcodeTrait(opcode, SIROpcodeRow::COMMUTATIVE) && IsFlagSelectOpcode(opcode));
}

TEST_F(AluInstruction, TheUniformFormReadsScalarsWhereItMay)
{
    // The 16-lane add becomes one of 8 lanes. r2<0> repeats one element for all of them, and
    // {nomask} lets it run whichever lanes are active, so the uniform value is written even if
    // some are off.
    Add(ADD_F32, "r1 = r2 #1.0", 16).DemoteToSimd8Form();
    EXPECT_EQ(bench.LowerBlock(), Listing({"add (8) r1:f r2<0>:f 1:f {nomask}"}));
    CIRAluInstruction& divide = Add(DIV_U32, "r3 = r2 r4", 16);
    divide.DemoteToSimd8Form();
    // One register for each of the two sources and the result makes 3; before the change each had
    // two, which would make 6.
    EXPECT_EQ(divide.CountSourceRegisters() + divide.CountDestinationRegisters(), 3u);
    EXPECT_FALSE(divide.HasFixedRegisterSource());
}

TEST_F(AluInstruction, AConditionOfTheResultFitsWhereTheOperationSetsFlagsByIt)
{
    using enum IL_COMPARISON;
    // The answer depends on opcode and comparison together: AND takes EQUAL and NOT_EQUAL but
    // refuses GREATER, while ADD_F32 takes GREATER.
    const std::tuple<IR_OPCODE, IL_COMPARISON, bool> cases[] = {
        {AND, EQUAL, true},        {AND, NOT_EQUAL, true},       {AND, GREATER, false}, {SHL, LESS, false},
        {ASR, EQUAL, false},       {ADD_F32, GREATER, true},     {SUB_U8, LESS, true},  {PLANE, LESS_EQUAL, true},
        {MUL_I16, GREATER, false}, {MUL_WIDE_I32, EQUAL, false},
    };
    for (const auto& [opcode, comparison, accepts] : cases)
    {
        const auto instruction = MADE(CreateAluInstruction, bench.pool, opcode, bench.Platform(), 8, 1);
        EXPECT_EQ(instruction->AcceptsConditionCode(comparison), accepts) << static_cast<uint32_t>(opcode);
    }
}

TEST_F(AluInstruction, SourceModifiersReachTheMathUnitFromLoomB)
{
    using enum RENDER_CORE_FAMILY;
    SHardwareWorkarounds workarounds;
    // Captures the workarounds by reference, so a workaround set further down counts for the calls
    // after it. UNTYPED leaves the destination type as the factory made it; only MOV needs
    // another, because it accepts modifiers as F32 and refuses them as U32.
    const auto accepts = [&](IR_OPCODE opcode, RENDER_CORE_FAMILY family, IR_TYPE result = IR_TYPE::UNTYPED) {
        const auto instruction = MADE(CreateAluInstruction, bench.pool, opcode, MakePlatform(family), 8, 1);
        if (result != IR_TYPE::UNTYPED)
            instruction->Destination(0).SetDataType(result);
        return instruction->AcceptsSourceModifiers(workarounds);
    };
    EXPECT_FALSE(accepts(SQRT_F32, LOOM_A));
    EXPECT_TRUE(accepts(SQRT_F32, LOOM_B));
    EXPECT_TRUE(accepts(DIV_I32, LOOM_D));
    EXPECT_TRUE(accepts(ADD_I32, LOOM_A));
    EXPECT_FALSE(accepts(ADD_U32, LOOM_A));
    EXPECT_TRUE(accepts(MOV, LOOM_C, IR_TYPE::F32));
    EXPECT_FALSE(accepts(MOV, LOOM_C, IR_TYPE::U32));
    // Stays set for the rest of the test, so the checks without it have to come first. DIV_I32 was
    // accepted on LOOM_D above and is now refused, while DIV_F32 is not affected.
    workarounds.Set(WORKAROUND::DIVIDE_MODIFIERS_BY_MOVE);
    EXPECT_FALSE(accepts(DIV_I32, LOOM_D));
    EXPECT_TRUE(accepts(DIV_F32, LOOM_D));
}

TEST_F(AluInstruction, TheAccumulatorServesTheFirstThreeSources)
{
    CIRAluInstruction& multiplyAdd = Add(MAD_F32, "r1 = r2 r3 r4");
    // Counts from 0, so this is the addend r4. The register operand is taken out, which is why
    // Source(2) is no longer present below.
    multiplyAdd.UseAccumulatorForSource(2);
    EXPECT_TRUE(multiplyAdd.SourceReadsAccumulator(2) && multiplyAdd.SourceTakenFromAccumulator(2));
    // Index 3 lies past the last source of an unpredicated multiply-add and is answered with
    // false.
    EXPECT_FALSE(multiplyAdd.SourceReadsAccumulator(1) || multiplyAdd.SourceReadsAccumulator(3));
    EXPECT_FALSE(multiplyAdd.Source(2).IsPresent());
    EXPECT_TRUE(multiplyAdd.ReadsAccumulator());
}

TEST_F(AluInstruction, AResultThatMergesIntoASourceMayShareItsRegister)
{
    CIRAluInstruction& insert = Add(INSERT_ELEMENT, "r1 = r2 #3 r4");
    // The arguments name a destination and its register, the tie names a source and its register:
    // r1 may share with r2, source 0.
    EXPECT_EQ(insert.ClassifyOperandAccess(0, 0), (SOperandTie{OPERAND_TIE::COPIED_CHANGED, 0, 0}));
    insert.SetAccessMarkFlag(false);
    EXPECT_EQ(insert.ClassifyOperandAccess(0, 0), (SOperandTie{OPERAND_TIE::COPIED, 0, 0}));
    // An immediate has no register to share, so there is no tie and the result converts to false.
    EXPECT_FALSE(Add(INSERT_ELEMENT, "r5 = #1 #3 r4").ClassifyOperandAccess(0, 0));
    // r2 and r3 are sources 0 and 1, so the implicit old value r7 is source 2, and it is the one
    // the result ties to.
    EXPECT_EQ(Add(AND, "r6 = r2 r3 implicit=r7").ClassifyOperandAccess(0, 0), (SOperandTie{OPERAND_TIE::COPIED, 2, 0}));
}

TEST_F(AluInstruction, MultiplesOfSixteenAreTracked)
{
    // Register 2 is a multiple and register 3 is none.
    const std::tuple<IR_OPCODE, const char*, bool> cases[] = {
        {MOV_IMM, "r1 = #32", true},
        {MOV_IMM, "r1 = #8", false},
        {MOV, "r1 = r2", true},
        {MOV, "r1:f32 = r2", false},
        {ADD_I32, "r1 = r2 #16", true},
        {ADD_I32, "r1 = r2 r3", false},
        {AND, "r1 = r3 #-16", true},
        {SHL, "r1 = r3 #4", true},
        {SHL, "r1 = r3 #3", false},
        {MUL_WIDE_U32, "r5 r1 = r3 r3", false},
        {MUL_WIDE_U32, "r5 r1 = r3 r2", true},
        {MAD_I32, "r1 = r3 #16 r2", true},
        {MAD_I32, "r1 = r2 r2 r3", false},
        {ADD_ADDRESS_I32, "r1 = r3 #16", true},
        {XOR, "r1 = r2 r2", false},
    };
    for (const auto& [opcode, operands, isMultiple] : cases)
    {
        // Made anew for each case, since a mark left on register 1 would hide whether the next
        // instruction sets it.
        CBitVector nonMultiples;
        ASSERT_TRUE(nonMultiples.Set(3));
        // Has to start as false, because the call reports only that it added a mark.
        bool changed = false;
        EXPECT_TRUE(Add(opcode, operands).PropagateNonMultiple(16, nonMultiples, changed).Succeeded());
        EXPECT_EQ(nonMultiples.Test(1), !isMultiple) << operands;
        // The high result of a wide product, r5, is of any value.
        const bool isWide = opcode == MUL_WIDE_U32;
        EXPECT_EQ(nonMultiples.Test(5), isWide) << operands;
        // For "r5 r1 = r3 r2" the low result r1 stays unmarked, yet r5 is marked, so the call has
        // to report a change.
        EXPECT_EQ(changed, !isMultiple || isWide) << operands;
    }
}

} // namespace
} // namespace TARN
