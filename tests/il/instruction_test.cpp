/*
 * Tests a single instruction: the bit layout of its tokens, its operand slots, changes of sign and
 * precision, validation, and hashing. Most tests parse a line of text into an SParsed, call one
 * operation, and compare the printed text or a stored field. Compile both validates an instruction
 * and measures its record, so GetLength is read after it. The remaining tests cover opcode
 * properties, nesting depth and the lookup of source positions.
 */
#include "il/debug_location_info.h"
#include "il/hash.h"
#include "il/opcode_properties.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/il/text/il_text.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <tuple>

namespace TARN::Test
{
namespace
{

struct SParsed : CShaderInstruction
{
    // The result can be ignored because ParseInstruction also raises a test failure when it
    // refuses a text, so a mistyped case does not pass unnoticed.
    explicit SParsed(std::string_view text) { ParseInstruction(text, *this); }
};

constexpr auto g_cVersion = SHADER_VERSION_TYPE::VERSION_4;
// Accepts access indices on bindings such as cb0{1}, which g_cVersion refuses.
constexpr auto g_cRangeVersion = SHADER_VERSION_TYPE::VERSION_5;

TEST(Tokens, FieldsLieAtTheirBits)
{
    EXPECT_EQ(getInitShaderOpcodeToken().Bits(), 0u);
    // The upper half holds the identity swizzle, 0xE4 << 6 = 0x3900. The destination below has all
    // four write mask bits set in the same place, 0xF << 6 = 0x3C0.
    EXPECT_EQ(getInitShaderSourceRegisterToken().Bits(), 0x3900ull << 32);
    EXPECT_EQ(getInitShaderDestinationRegisterToken().Bits(), 0x3C0ull << 32);

    const SParsed select(
        "(p0) SELECT.le.nz.precise.status r7[r0.x].yw:sat:8:nonuniform, -r9{3}.wzyx:16:nonuniform, |r1[2]|, r0 control(33)");
    EXPECT_EQ(select.GetHeader().Bits(), 8u | 6 << 10 | 2 << 13 | 1 << 16 | 33 << 18 | 1 << 25 | 1 << 26);
    // The register number fills the low half. The mask yw is 2 + 8 = 0xA. In the source below,
    // each swizzle letter takes two bits from the lowest up, so wzyx is 3 + (2 << 2) + (1 << 4) =
    // 0x1B.
    EXPECT_EQ(select.GetDestinationRegister(0).Bits(), (1ull | 0xA << 6 | 1 << 10 | 1 << 11 | 2 << 13 | 1 << 16) << 32 | 7);
    EXPECT_EQ(select.GetSourceRegister(0).Bits(), (1ull | 0x1B << 6 | 1 << 14 | 1 << 20 | 1 << 21 | 1 << 23) << 32 | 9);
    EXPECT_EQ(select.GetSourceRegister(1).Bits(), (1ull | 0xE4 << 6 | 1 << 15 | 1 << 18) << 32 | 1);
}

// An IL destination has no second index; the text of one is refused, not dropped.
TEST(Tokens, ADestinationTakesNoAccessIndex)
{
    for (const char* text : {"MOV u1[1]{1}, r0", "MOV u1{1}, r0"})
    {
        // The parser raises a non-fatal failure as well as returning false. This macro catches
        // that failure and checks its message; without it the expected refusal would fail the
        // test.
        EXPECT_NONFATAL_FAILURE(
            {
                CShaderInstruction instruction;
                EXPECT_FALSE(ParseInstruction(text, instruction));
            },
            "a destination with an access index");
    }
    CShaderInstruction instruction;
    EXPECT_TRUE(ParseInstruction("MOV u1[1], r0{1}", instruction));
}

TEST(Instruction, SlotsBeyondTheCountReadSlotZeroAndIgnoreWrites)
{
    SParsed move("MOV r0, r5[3]");
    // Slots 0 to 7 exist, so this write to slot 8 is dropped. Reading register 8 then falls back
    // to slot zero and gives r5, but its offset reads 0, not the 3 of r5[3].
    move.SetSource(8, IL::Temp(6).Offset(9).AsSource());
    EXPECT_EQ(move.GetSourceRegister(8).number, 5u);
    EXPECT_EQ(move.GetSourceIndirectOffset(8), 0);
    EXPECT_EQ(PrintIL(move), "MOV r0, r5[3]");

    ASSERT_TRUE(move.InitVariable(5, 12).Succeeded());
    EXPECT_EQ(move.GetSourceRegister(11), g_cInitShaderSourceRegisterToken);
    EXPECT_EQ(move.GetDestinationRegister(4), g_cInitShaderDestinationRegisterToken);
    EXPECT_EQ(move.GetPrintfDataSize(11), -1);

    // Each addressing keeps its own register and offsets, in an inline slot and an extended one alike.
    const auto token = [](uint32_t number) {
        SShaderSourceRegisterToken indexRegister = g_cInitShaderSourceRegisterToken;
        indexRegister.number = number;
        return indexRegister;
    };
    // Slot 2 is inline and slot 11 is the last extended one of twelve. The six values differ, so a
    // setter that wrote to a neighbouring field would show. The destinations below do the same
    // with slots 1 and 4, as four are inline.
    for (const uint32_t index : {2u, 11u})
    {
        move.SetSourceIndirectRegister(index, token(21));
        move.SetSourceIndirectRegisterOffset(index, 22);
        move.SetSourceIndirectOffset(index, 23);
        move.SetSourceAccessRegister(index, token(31));
        move.SetSourceAccessRegisterOffset(index, 32);
        move.SetSourceAccessOffset(index, 33);
        EXPECT_EQ(std::tuple(move.GetSourceIndirectRegister(index).number, move.GetSourceIndirectRegisterOffset(index),
                             move.GetSourceIndirectOffset(index), move.GetSourceAccessRegister(index).number,
                             move.GetSourceAccessRegisterOffset(index), move.GetSourceAccessOffset(index)),
                  std::tuple(21u, 22, 23, 31u, 32, 33))
            << "source " << index;
    }
    for (const uint32_t index : {1u, 4u})
    {
        move.SetDestinationIndirectRegister(index, token(41));
        move.SetDestinationIndirectRegisterOffset(index, 42);
        move.SetDestinationIndirectOffset(index, 43);
        EXPECT_EQ(std::tuple(move.GetDestinationIndirectRegister(index).number, move.GetDestinationIndirectRegisterOffset(index),
                             move.GetDestinationIndirectOffset(index)),
                  std::tuple(41u, 42, 43))
            << "destination " << index;
    }
    // Slots 12 and 5 are one past the last source and destination. Dropping the extended storage
    // then brings the counts back to the inline eight and four.
    EXPECT_EQ(move.GetSourceAccessOffset(12), 0);
    EXPECT_EQ(move.GetDestinationIndirectRegisterOffset(5), 0);
    move.DeallocateExtendedRegisters();
    EXPECT_EQ(move.GetNumSources(), 8u);
    EXPECT_EQ(move.GetNumDestinations(), 4u);
}

TEST(Instruction, FailedSizingKeepsTheOldSlots)
{
    FailEachAllocationInTurn([] {
        CShaderInstruction instruction;
        const ErrorCode status = instruction.InitVariable(6, 12);
        EXPECT_EQ(instruction.GetNumSources(), status.Succeeded() ? 12u : 8u);
        return status;
    });
    // A count this large must be reported as out of memory, not wrap round to a small size that
    // could be allocated.
    EXPECT_EQ(CShaderInstruction().InitVariable(2, 0xFFFFFFFF), ErrorCode::OutOfMemory());

    // A copy that cannot be sized reports it, and is not left with slots that have no storage.
    SParsed print("PRINTF r0, u0, r1:INT, r2:INT, r3:INT, r4:INT, r5:INT, r6:INT, r7:INT, r8:INT, r9:FLOAT");
    FailEachAllocationInTurn([&] {
        CShaderInstruction copy;
        const ErrorCode status = copy.CopyInstruction(print);
        EXPECT_EQ(copy.GetNumSources(), status.Succeeded() ? 9u : 8u);
        // Entry 8 is the ninth source, r9:FLOAT. After a failed copy there are eight slots, so it
        // reads NONE.
        EXPECT_EQ(copy.GetPrintfDataType(8), status.Succeeded() ? PRINTF_DATA_TYPE::FLOAT : PRINTF_DATA_TYPE::NONE);
        return status;
    });
}

TEST(Instruction, SignChangesFollowTheOperandType)
{
    // Float values flip their sign bit, so 0.0 becomes -0.0. Integers are negated in two's
    // complement, where 0 and 0x80000000 are their own negatives. MOV gives its immediate no
    // numeric type, so just the top bit changes and 1 becomes 0x80000001. A register changes its
    // modifiers instead.
    const struct
    {
        const char* before;
        const char* negated;
        const char* negative;
        const char* positive;
    } cases[] = {
        {"RCP r0, l(1.0, -2.0, 0.0, 3.0)", "l(-1.0, 2.0, -0.0, -3.0)", "l(-1.0, -2.0, -0.0, -3.0)", "l(1.0, 2.0, 0.0, 3.0)"},
        {"NEG_I32 r0, l(5, -7, 0, 0x80000000)", "l(-5, 7, 0, 0x80000000)", "l(-5, -7, 0, 0x80000000)", "l(5, 7, 0, 0x80000000)"},
        {"MOV r0, l(1)", "l(0x80000001)", "l(0x80000001)", "l(1)"},
        {"MOV r0, -r1", "r1", "-|r1|", "|r1|"},
    };
    for (const auto& row : cases)
    {
        // Each change gets a newly parsed instruction, so the three do not build on each other.
        // The text after the first comma is the only source.
        const auto after = [&](void (CShaderInstruction::*change)(uint32_t)) {
            SParsed instruction(row.before);
            (instruction.*change)(0);
            const std::string text = PrintIL(instruction);
            return text.substr(text.find(", ") + 2);
        };
        EXPECT_EQ(after(&CShaderInstruction::NegateSource), row.negated);
        EXPECT_EQ(after(&CShaderInstruction::ForceNegativeSource), row.negative);
        EXPECT_EQ(after(&CShaderInstruction::ForcePositiveSource), row.positive);
    }
}

TEST(Instruction, PrecisionIsFoundAndClearedInEveryToken)
{
    // The suffix sits in turn on the destination, the source, the index register of each, and the
    // access register. ProcessPartialPrecision returns false for all of them, as none has .pp.
    for (const char* text :
         {"MOV r0:16, r1", "MOV r0, r1:8", "MOV r0[r2.x:16], r1", "MOV r0, r1[r2.x:16]", "MOV r0, v1{r2.x:16}"})
    {
        SParsed instruction(text);
        EXPECT_TRUE(instruction.UsesPrecision()) << text;
        EXPECT_FALSE(instruction.ProcessPartialPrecision());
        instruction.ResetPrecision();
        EXPECT_EQ(PrintIL(instruction).find(':'), std::string::npos) << text;
    }
    SParsed partial("SINCOS.pp r0, r1, r2");
    EXPECT_TRUE(partial.ProcessPartialPrecision());
    EXPECT_EQ(PrintIL(partial), "SINCOS_F32.pp r0:16, r1:16, r2");
}

TEST(Instruction, FindsItsSourcePosition)
{
    CShaderDebugLocationInfo locations;
    uint32_t entry = 0;
    ASSERT_TRUE(locations.AddLocation({9 << 24 | 120, 3}, entry).Succeeded());
    locations.Finalize();
    const SParsed end("END il(0)");
    EXPECT_EQ(end.GetILLineNumber(&locations), 120u);
    EXPECT_EQ(end.GetILColumnNumber(&locations), 9u);
    EXPECT_EQ(end.GetILFileIndex(&locations), 3u);
    EXPECT_EQ(end.GetILLineNumber(nullptr), 0u);
}

TEST(Validation, AcceptsAndMeasures)
{
    // Lengths are in bytes. A bare instruction takes 12 and each plain register token 8, so MOV
    // null, r1 takes 12 + 2 * 8 = 28. Four immediate values add 16 to that, which gives 44.
    const std::pair<const char*, uint32_t> cases[] = {
        {"NONE", 12},
        {"LOOP.single_pass", 13},
        {"CALL label(2)", 16},
        {"EMIT_STREAM stream(1)", 16},
        {"MOV null, r1", 28},
        {"MOV r0, l(1, 2, 3, 4)", 44},
        {"(-p0.x) MOV o0[c1[1].x + 2], -c0", 52},
        {"MOV r0, cb0[primitive_id.x]{cb1[2].y + 1}", 52},
        {"MOV r0, cycle_counter.yxzw", 28},
        {"IF.z p0.y", 20},
        {"SELECT.nz ptr0, r0, ptr1, ptr2", 44},
        {"SAMPLE_COUNT_U32 r0, rasterizer", 28},
        {"SAMPLE r0, v0, t0[r1.x + 1], s1 type(TEXTURE_2D) offset(0, 1, 0)", 72},
        {"LOAD_TYPED.status r0, r1, r2, u0", 44},
        {"PRINTF r0, u0, r1:INT, ptr2:POINTER(8)", 64},
    };
    for (const auto& [text, length] : cases)
    {
        SParsed instruction(text);
        EXPECT_EQ(instruction.Compile(g_cVersion), ErrorCode::Ok()) << text;
        EXPECT_EQ(instruction.GetLength(), length) << text;
    }
}

TEST(Validation, RefusesEachBrokenRule)
{
    // Some rows are one detail away from a text that is accepted above: IF.z p0 lacks the
    // component of IF.z p0.y, and POINTER(-2) has a negative size where POINTER(8) passes.
    const char* const cases[] = {
        "CMP r0, r1, r2",
        "IF r0.x",
        "(r0.x) MOV r0, r1",
        "MOV v0, r1",
        "MOV u0, r1",
        "ADD ptr0, r1, r2",
        "MOV r0[cb0.x], r1",
        "MOV r0, none",
        "MOV r0, null",
        "MOV r0, l(1, 2)",
        "MOV r0, r1[r2.xy]",
        "MOV r0, r1[o2.x]",
        "MOV r0, v1{primitive_id.x}",
        "MOV r0, c0[1]",
        "MOV r0, p0.x",
        "IF.z p0",
        "MOV r0, primitive_id[1]",
        "MOV r0, cycle_counter.xz",
        "MOV r0, rasterizer",
        "ADD_U32 r0, -r1, r2",
        "ADD_I16 r0, -c1, r2",
        "SELECT.nz r0, ptr0, r1, r2",
        "LOAD_RAW r0, u0, r1",
        "SAMPLE r0, v0, s0, t0",
        "SAMPLE r0, v0, t0[r1.x], s0",
        "SAMPLE r0, v0, t1[r1.x], s0 type(TEXTURE_2D)",
        "SAMPLE r0, v0, t0, s0[1]",
        "PRINTF r0, u0, r1",
        "PRINTF r0, u0, r1:INT(4)",
        "PRINTF r0, u0, r1:POINTER",
        "PRINTF r0, u0, ptr1:POINTER(-2)",
    };
    for (const char* text : cases)
        EXPECT_EQ(SParsed(text).Compile(g_cRangeVersion), ErrorCode::Failed()) << text;
}

TEST(Validation, AccessIndicesOnBindingsNeedRanges)
{
    for (const char* text : {"MOV r0, cb0{1}", "MOV r0, cb1{r0.x}", "SAMPLE r0, v0, t0{1}, s0", "SAMPLE r0, v0, t0, s0{r1.x}"})
    {
        EXPECT_EQ(SParsed(text).Compile(g_cRangeVersion), ErrorCode::Ok()) << text;
        EXPECT_EQ(SParsed(text).Compile(g_cVersion), ErrorCode::Failed()) << text;
    }
}

TEST(Validation, AnImmediateLosesItsSwizzleEvenWhenThatFails)
{
    // Compile changes the instruction it checks. It resets the swizzle to identity in both cases,
    // but succeeds only for xxxx, which repeats one component. After a failure the swizzle that
    // caused it can no longer be read back.
    for (const SShaderSwizzle swizzle : {SShaderSwizzle::Named("xxxx"), SShaderSwizzle::Named("wzyx")})
    {
        SParsed move("MOV r0, l(1)");
        move.GetSourceRegister(0).SetSwizzle(swizzle);
        EXPECT_EQ(move.Compile(g_cVersion).Succeeded(), swizzle.IsReplicate());
        EXPECT_TRUE(move.GetSourceRegister(0).Swizzle().IsIdentity());
    }
}

TEST(OpcodeProperties, ANumberPastTheTableHasNone)
{
    CShaderInstruction instruction;
    // With no entry in the table, no operand is expected and no rule is broken, so Compile accepts
    // it at the bare 12 bytes.
    instruction.SetOpcode(static_cast<IL_OPCODE>(1023));
    EXPECT_FALSE(instruction.SupportsPredicate());
    EXPECT_EQ(GetOpcodeOperandType(instruction.GetOpcode(), 0), IL_OPERAND_TYPE::NONE);
    EXPECT_EQ(instruction.Compile(g_cVersion), ErrorCode::Ok());
    EXPECT_EQ(instruction.GetLength(), 12u);

    // It breaks no operand rule, but nothing takes it in.
    uint8_t record[12];
    EXPECT_EQ(instruction.WriteToStream(record, sizeof(record)), ErrorCode::Ok());
    EXPECT_EQ(CShaderInstruction().ReadFromStream(record, g_cVersion), ErrorCode::Failed());
    EXPECT_EQ(Assemble("")->Append(instruction), ErrorCode::Failed());
}

TEST(OpcodeProperties, NestingCountsASwitchAsAConditional)
{
    SILNestingDepth depth;
    // DO opens a loop. SWITCH adds one to both conditionals and switches, IF_CMP_I32 adds a second
    // conditional, and ELSE changes nothing: 1, 2, 1. The closing opcodes below undo these from
    // the inside out.
    for (IL_OPCODE opcode : {IL_OPCODE::DO, IL_OPCODE::SWITCH, IL_OPCODE::IF_CMP_I32, IL_OPCODE::ELSE})
        UpdateIlNestingDepth(opcode, depth);
    EXPECT_EQ(std::tuple(depth.loops, depth.conditionals, depth.switches), std::tuple(1, 2, 1));
    for (IL_OPCODE opcode : {IL_OPCODE::END_IF, IL_OPCODE::END_SWITCH, IL_OPCODE::UNTIL})
        UpdateIlNestingDepth(opcode, depth);
    EXPECT_TRUE(depth.IsTopLevel() && depth.switches == 0);
}

// The long values come from a separate implementation of the formulas.
TEST(Hash, MatchesReferenceValues)
{
    EXPECT_EQ(HashWords({}), 0x71374491B5C0FBCFu);
    EXPECT_EQ(SParsed("ADD.precise.sat r3[-2].xy:16, -cb1[r2.y + 4].yxzw:8, l(1.0)").Hash(), 0xC633D1B8A6345D3Du);
    // Six bytes do not divide into whole four-byte words, so this input has an uneven tail.
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(HashInstructionBuffer(bytes, true), 0xEFB3C1FA777CBCEDu);
}

TEST(Hash, IgnoresDestinationNumbersAndIndices)
{
    // Equal hashes do not mean equal instructions: the destination number, nonuniform on either
    // operand, and the il and profile indices are all left out. The source number and the
    // single_pass flag do count.
    EXPECT_EQ(SParsed("MOV r0, r1").Hash(), SParsed("MOV r7:nonuniform, r1:nonuniform il(3) profile(4)").Hash());
    EXPECT_NE(SParsed("MOV r0, r1").Hash(), SParsed("MOV r0, r2").Hash());
    EXPECT_NE(SParsed("LOOP").Hash(), SParsed("LOOP.single_pass").Hash());
}

} // namespace
} // namespace TARN::Test
