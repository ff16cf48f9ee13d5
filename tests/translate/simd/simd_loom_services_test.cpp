#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_loom_bench.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "ir/temporaries/emit_scope.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

using TARN::Test::CCommonChannels;
using TARN::Test::SLoomBench;

using CLoomABench = SLoomBench<CCommonChannels<CSimdTranslatorLoomA>>;

/// A predicated move through the operand flow of the generic levels: sources loaded, the destination's kept lanes loaded,
/// the move under the predicate's flag.
std::string TranslateMove(CLoomABench& bench, std::string_view text)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(text);
    const CShaderInstruction& il = *list->GetAt(0);
    CEmitScope scope(bench.map, bench.simd, bench.block, &il);
    CTemporary value(scope), result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    EXPECT_TRUE(bench.simd.LoadSource(0, value).Succeeded());
    EXPECT_TRUE(bench.simd.PrepareDestination(0, result, &predicate).Succeeded());
    EXPECT_TRUE(bench.simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, CSimdTranslator::SourceOf(il, 0, value))
                    .Succeeded());
    EXPECT_TRUE(bench.simd.StoreDestination(result).Succeeded());
    return PrintInstructions(bench.block);
}

TEST(SimdPredication, TheMoveRunsUnderATestOfThePredicateChannelOfEachInstance)
{
    // The predicate's channels are registers (r9, and r17 and r20 for the two instances of 32 lanes): each is tested into
    // a flag of the instruction's own, which the move runs under. This bench's compares need a destination.
    const std::pair<uint32_t, const char*> cases[] = {
        {8, "COPY (8) r0 = r1\nCOPY (8) r2 = r3\nCOPY (8) r4 = r5\nCOPY (8) r6 = r7\nCMP_I32 (8) r10 f8 = r9 #0\n"
            "COPY (8) r11 = r12\nCOPY (8) r14 = r15\nMOV (8) inverted r11 = r0 f8\nMOV (8) inverted r14 = r4 f8\n"},
        {16, "COPY (16) r0:x2 = r1:x2\nCOPY (16) r2:x2 = r3:x2\nCOPY (16) r4:x2 = r5:x2\nCOPY (16) r6:x2 = r7:x2\n"
             "CMP_I32 (16) r10:x2 f8 = r9:x2 #0\nCOPY (16) r11:x2 = r12:x2\nCOPY (16) r14:x2 = r15:x2\n"
             "MOV (16) inverted r11:x2 = r0:x2 f8\nMOV (16) inverted r14:x2 = r4:x2 f8\n"},
        // Two instances of sixteen lanes: each moves under its own flag.
        {32, "COPY (16) r0:x2 = r1:x2\nCOPY (16) g2 r2:x2 = r3:x2\nCOPY (16) r4:x2 = r5:x2\nCOPY (16) g2 r6:x2 = r7:x2\n"
             "COPY (16) r8:x2 = r9:x2\nCOPY (16) g2 r10:x2 = r11:x2\nCOPY (16) r12:x2 = r13:x2\nCOPY (16) g2 r14:x2 = r15:x2\n"
             "CMP_I32 (16) r18:x2 f16 = r17:x2 #0\nCMP_I32 (16) g2 r21:x2 f19 = r20:x2 #0\n"
             "COPY (16) r22:x2 = r23:x2\nCOPY (16) g2 r24:x2 = r25:x2\nCOPY (16) r28:x2 = r29:x2\nCOPY (16) g2 r30:x2 = r31:x2\n"
             "MOV (16) inverted r22:x2 = r0:x2 f16\nMOV (16) inverted r28:x2 = r8:x2 f16\n"
             "MOV (16) g2 inverted r24:x2 = r2:x2 f19\nMOV (16) g2 inverted r30:x2 = r10:x2 f19\n"},
    };
    for (const auto& [width, ir] : cases)
    {
        SCOPED_TRACE(width);
        CLoomABench bench(width);
        EXPECT_EQ(TranslateMove(bench, "(!p0.y) MOV r0.xz, r1"), ir);
        for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
            EXPECT_EQ(bench.map.GetFile8Register(1, instance), width == 32 ? 17 + 3 * instance : 9);
    }
}

TEST(SimdPredication, LoadsThePredicateOnceAndOnlyForAPredicatedInstruction)
{
    CLoomABench bench(16);
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("(p0.w) MOV r0, r1\nMOV r0, r1\n(p1.x) MOV r0, r1");
    {
        CEmitScope scope(bench.map, bench.simd, bench.block, list->GetAt(0));
        CTemporary predicate(scope, {.components = 1, .rows = 1});
        ASSERT_TRUE(bench.simd.LoadPredicate(*list->GetAt(0), predicate).Succeeded());
        EXPECT_FALSE(predicate.IsInverted());
        // One test of channel w serves every component.
        ASSERT_EQ(bench.block.Size(), 1u);
        const CIRInstruction& test = *bench.block.First();
        EXPECT_EQ(test.Source(0).Register(), bench.map.GetFile8Register(3, 0));
        for (uint32_t component = 0; component < 4; ++component)
            EXPECT_EQ(predicate.GetRegister(0, component, 0), test.FlagDestination().Register());
        // A second destination of the same instruction finds it loaded.
        predicate.SetFullRegister(0, 0, 0, 99);
        ASSERT_TRUE(bench.simd.LoadPredicate(*list->GetAt(0), predicate).Succeeded());
        EXPECT_EQ(predicate.GetRegister(0, 0, 0), 99u);
        EXPECT_EQ(bench.block.Size(), 1u);
    }
    bench.block.Clear();
    {
        CEmitScope scope(bench.map, bench.simd, bench.block, list->GetAt(1));
        CTemporary predicate(scope, {.components = 1, .rows = 1});
        ASSERT_TRUE(bench.simd.LoadPredicate(*list->GetAt(1), predicate).Succeeded());
        EXPECT_TRUE(predicate.HasNoRegisters());
    }
    {
        // Only p0 has registers.
        CEmitScope scope(bench.map, bench.simd, bench.block, list->GetAt(2));
        CTemporary predicate(scope, {.components = 1, .rows = 1});
        EXPECT_EQ(bench.simd.LoadPredicate(*list->GetAt(2), predicate).word, ErrorCode::ERROR_FLAG);
    }
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST(SimdLoomLabelKeys, NumberAKeyOnceAndDefineItOnce)
{
    CLoomABench bench(8);
    uint32_t first = 0, again = 0, other = 0;
    ASSERT_TRUE(bench.simd.MapLabelKey(7, 0, first).Succeeded());
    ASSERT_TRUE(bench.simd.MapLabelKey(7, 0, again).Succeeded());
    EXPECT_EQ(again, first);
    EXPECT_EQ(bench.stage.nextLabel, first + 1) << "no second label for a known key";
    EXPECT_FALSE(bench.simd.IsLabelKeyDefined(7));
    ASSERT_TRUE(bench.simd.MapLabelKey(7, 1, again).Succeeded());
    EXPECT_TRUE(bench.simd.IsLabelKeyDefined(7));
    EXPECT_EQ(bench.simd.MapLabelKey(7, 1, again).word, ErrorCode::ERROR_FLAG) << "defined twice";
    EXPECT_EQ(again, first);
    EXPECT_FALSE(bench.simd.IsLabelKeyDefined(5000));
    // A stage that refuses further labels refuses a new key.
    bench.stage.labelLimit = bench.stage.nextLabel;
    EXPECT_EQ(bench.simd.MapLabelKey(8, 0, other).word, ErrorCode::ERROR_FLAG);
}

TEST(SimdLoomSetUp, InstanceBasesAndOffsetsAtEachWidth)
{
    const std::pair<uint32_t, const char*> cases[] = {
        // The multiply's third destination stays as the kind lays it out.
        {8, "LANE_ID (8) nomask r0 =\nMUL_WIDE_U32 (8) nomask r1 r2 r0 = r0 #0x4\n"},
        {16, "LANE_ID (16) nomask r0:x2 =\nMUL_WIDE_U32 (16) nomask r1:x2 r2:x2 r0:x2 = r0:x2 #0x4\n"},
        {32,
         "LANE_ID (16) nomask r0:x2 =\nADD_U32 (16) nomask r1:x2 = r0:x2 #0x10\n"
         "MUL_WIDE_U32 (16) nomask r2:x2 r3:x2 r0:x2 = r0:x2 #0x4\nMUL_WIDE_U32 (16) nomask r4:x2 r5:x2 r0:x2 = r1:x2 #0x4\n"},
    };
    for (const auto& [width, ir] : cases)
    {
        SCOPED_TRACE(width);
        CLoomABench bench(width);
        ASSERT_TRUE(bench.simd.EmitInstanceSetup(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), ir);
    }
}

TEST(SimdLoomSetUp, AddressBaseAndProgramOptions)
{
    CLoomABench bench(16);
    ASSERT_TRUE(bench.simd.EmitProgramOptionSetup(bench.block).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty()) << "the program asks for no options";
    bench.stage.programOptions = true;
    ASSERT_TRUE(bench.simd.EmitProgramOptionSetup(bench.block).Succeeded());
    ASSERT_TRUE(bench.simd.InitAddressRegister(2, bench.block).Succeeded());
    // The base is read from the payload header, also once a program that makes calls has numbered the register of its call
    // stack, which holds only the stack and its return records.
    const uint32_t stack = bench.map.GetCachedRegister2();
    ASSERT_TRUE(bench.simd.InitAddressRegister(9, bench.block).Succeeded());
    EXPECT_EQ(stack, 3u);
    // Entry 2 of the address registers, then an entry beyond them, which writes register 0.
    EXPECT_EQ(PrintInstructions(bench.block), "FIRST_ENABLED_LANE (16) nomask r0 =\nINSERT_ELEMENT (8) nomask r1 = r2 #0x2 #0\n"
                                              "INSERT_ELEMENT (8) nomask r0 = r2 #0x2 #0\n");
}

TEST(SimdLoomSetUp, TheDoubleDenormalModeAndTheBarrierId)
{
    const std::tuple<uint32_t, TARN_FLOAT_DENORM_MODE, const char*> cases[] = {
        {8, TARN_FLOAT_DENORM_MODE::UNSPECIFIED, ""},
        {8, TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO, "CLEAR_DENORM_MODE (8) = #0x4\n"},
        {16, TARN_FLOAT_DENORM_MODE::RETAIN, "SET_DENORM_MODE (16) = #0x4\n"},
        {32, TARN_FLOAT_DENORM_MODE::RETAIN, "SET_DENORM_MODE (16) = #0x4\nSET_DENORM_MODE (16) g2 = #0x4\n"},
    };
    for (const auto& [width, mode, ir] : cases)
    {
        SCOPED_TRACE(width);
        CLoomABench bench(width);
        CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(bench.target);
        shader->SetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE, mode);
        // The single-precision mode has no control bit here.
        shader->SetFloatDenormMode(TARN_FLOAT_PRECISION::SINGLE, TARN_FLOAT_DENORM_MODE::RETAIN);
        EXPECT_TRUE(bench.simd.EmitProgramSetupStatus(*shader, bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), ir);
    }
    CLoomABench bench(16);
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SYNC");
    ASSERT_TRUE(bench.simd.LoadBarrierId(*list->GetAt(0), bench.block, 3).Succeeded());
    // Address register 3 of the first instance (numbered first) gets bits 24-27 of dword 2 of the payload header.
    EXPECT_EQ(PrintInstructions(bench.block), "AND (8) nomask r0 = r1.2 #0xf000000\n");
}

// LoomA writes the two words of a 64-bit constant into the halves of each channel pair and joins them; LoomB and later
// move the whole constant into each pair in one instruction, once per pair of the mask and per instance.
TEST(SimdLoomB, ADoubleConstantIsOneImmediateMovePerChannelPair)
{
    struct SCase
    {
        uint32_t width;
        uint32_t channels;
        size_t moves;
    };
    const SCase cases[] = {{8, 0xF, 2}, {16, 0x3, 1}, {32, 0xC, 2}, {32, 0xF, 4}};
    for (const SCase& c : cases)
    {
        SLoomBench<CSimdTranslatorLoomB> bench(c.width, RENDER_CORE_FAMILY::LOOM_B);
        CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
        CTemporary value(scope);
        COperandRef target(value);
        target.channels = static_cast<uint8_t>(c.channels);
        ASSERT_TRUE(bench.simd.MoveDoubleImmediate(target, 0x3FF0000000000001).Succeeded());
        const std::string ir = PrintInstructions(bench.block);
        size_t moves = 0;
        for (size_t at = ir.find("MOV_IMM_PAIR"); at != std::string::npos; at = ir.find("MOV_IMM_PAIR", at + 1))
            ++moves;
        EXPECT_EQ(moves, c.moves) << ir;
        EXPECT_NE(ir.find("= #0x1 #0x3ff00000\n"), std::string::npos) << ir;
        EXPECT_EQ(ir.find("PAIR_JOIN"), std::string::npos) << ir;
    }
}

} // namespace
} // namespace TARN
