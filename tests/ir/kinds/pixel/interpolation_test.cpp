/*
 * Compares the native code for pixel-shader inputs, such as pixel coordinates, fog factors, sample
 * indices and interpolator messages, with expected listings as plain text. A test makes an
 * instruction through a factory, sets its attributes and hands it with a line of operand text to
 * the bench, whose listing or refusal marker is then matched. Attributes have to be set before
 * lowering, because the emitted words depend on them. The sweep over the generations looks for
 * failure markers instead of exact listings, and the allocation test calls the emitter directly on
 * a prepared buffer.
 */
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/pixel/interpolator_message_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// Gives an empty reference where the factory refuses the opcode for the bench's family, which the
// sweep below relies on. The last argument is one for each eight lanes, so 32 lanes pass 4.
CRefPtr<CIRInterpolationInstruction> Create(CIRBench& bench, IR_OPCODE opcode, uint32_t width)
{
    return MADE(CreateInterpolationInstruction, bench.pool, opcode, bench.Platform(), width, width / 8);
}

TEST(Interpolation, DerivesValuesFromThePayload)
{
    const struct
    {
        IR_OPCODE opcode;
        uint32_t width;
        // A subregister in this text counts dwords and makes the operand a scalar: r4.2 is read as
        // word r4.4, and r2.1 as r2.1<0>. Flags count 16-bit halves, so f1 is listed as f0.1 and
        // f3 as f1.1.
        const char* operands;
        // The arithmetic can be traced by hand. For SAMPLE_OFFSET_Y a byte of 0x38 splits into 3
        // and 8, and 3 + 8 * 0.0625 gives 3.5. For SAMPLE_INDEX_FROM_HEADER at 16 lanes a header
        // value of 0x80, masked with 0xc0 and shifted right by 5, gives a start index of 4, to
        // which the bytes of r3 are added.
        std::string code;
        // The one workaround that a row turns on. SPLIT_IMM64_MOVE, for instance, keeps the value
        // of the row before it but writes 0x703f9fbfd05ff01 as 0xfd05ff01 to r10 and 0x703f9fb to
        // r10.1.
        std::optional<WORKAROUND> workaround = {};
    } cases[] = {
        {PIXEL_Y, 16, "r10 r12 = r1",
         Listing({"add (16) r12:uw r1.5<2;4,0>:uw 0x11001100:v {nomask}", "mov (16) r10:f r12:uw {nomask}"})},
        {PIXEL_X, 8, "r10 r12 = r1.0", g_cNotLowered},
        {SAMPLE_OFFSET_Y, 8, "r10 r12 = r2",
         Listing({"and (8) r10<2>:b r2.1<16;8,2>:b -16:w", "shr (8) r10<2>:b r10<16;8,2>:b 4:w", "mov (8) r10:f r10<16;8,2>:b",
                  "and (8) r12<2>:b r2.1<16;8,2>:b 15:w", "mov (8) r12:f r12<16;8,2>:b", "mul (8) r12:f r12:f 0.0625:f",
                  "add (8) r10:f r10:f r12:f"})},
        {FOG_LINEAR, 16, "r10 = r2 r5",
         Listing({"add (8) acc0:f r5.4<0>:f 0:f", "add (8) acc1:f r5.4<0>:f 0:f {q1}", "mac.sat (16) r10:f |r2|:f -r5.5<0>:f"}),
         WORKAROUND::SPLIT_SIMD16_ACCUMULATOR},
        {FOG_EXP, 8, "r10 = r2 r5", Listing({"mul (8) r10:f |r2|:f -r5.6<0>:f", "math.exp.sat (8) r10:f r10:f null:f"})},
        {FOG_EXP_SQUARED, 8, "r10 = r2.1 r5",
         Listing({"mul (8) r10:f r2.1<0>:f r5.7<0>:f", "mul (8) r10:f r10:f -r10:f", "math.exp.sat (8) r10:f r10:f null:f"})},
        {FOG_EXP, 32, "r10 = r2 r8", g_cNotLowered},
        {FRONT_FACE_TO_FLAG, 16, "f1 = r0", Listing({"cmp.ge.f0.1 (16) null:w r0<0>:w 0:w {switch}"}),
         WORKAROUND::THREAD_SWITCH_ON_COMPARE},
        {PIXEL_MASK_TO_FLAG, 32, "f2 = r1", Listing({"mov (1) f1:uw r1.14:uw {nomask}"})},
        {PIXEL_MASK_OR_WORD_TO_FLAG, 8, "f3 = r1 r4.2", Listing({"or (1) f1.1:uw r1.14:uw r4.4:uw {nomask}"})},
        {SAMPLE_INDEX_FROM_HEADER, 16, "r10 = r3 r0",
         Listing({"and (8) r10:ud r0<0>:ud 0xc0:ud {nomask}", "shr (8) r10:ud r10:ud 0x5:ud {nomask}",
                  "add (4) r10.4:ud r10:ud r3.1<4;4,0>:ub {nomask}", "add (8) r11:ud r10.4<8;8,0>:ud r3.1<1;4,0>:ub {nomask}"})},
        {SAMPLE_INDEX_FROM_HEADER, 32, "r10 = r3 r0",
         Listing({"mov (8) r10:ud r3<1;4,0>:ub {nomask}", "mov (8) r11:ud r3.2<1;4,0>:ub {nomask}"})},
        {SAMPLE_INDEX_FROM_PAYLOAD, 16, "r10 = r1",
         Listing({"shr (8) r10:uw r1<0>:uw 0xc080400:uv {nomask}", "and (16) r10:ud r10<1;4,0>:ud 0xf:ud {nomask}"})},
        {SAMPLE_POSITION_TABLE, 8, "r10 = #4",
         Listing({"mov (1) r10:ud 0x2fa06fe:ud {nomask}", "mov (1) r10.4:ud 0x602fefa:ud {nomask}"})},
        {SAMPLE_POSITION_TABLE, 8, "r10 = #8",
         Listing({"mov (1) r10:uq 0x703f9fbfd05ff01:uq {nomask}", "mov (1) r10.4:uq 0xf907ff05fb0103fd:uq {nomask}"})},
        {SAMPLE_POSITION_TABLE, 8, "r10 = #8",
         Listing({"mov (1) r10<2>:ud 0xfd05ff01:ud {nomask}", "mov (1) r10.1<2>:ud 0x703f9fb:ud {nomask}",
                  "mov (1) r10.4<2>:ud 0xfb0103fd:ud {nomask}", "mov (1) r10.5<2>:ud 0xf907ff05:ud {nomask}"}),
         WORKAROUND::SPLIT_IMM64_MOVE},
        {SAMPLE_POSITION_TABLE, 8, "r10 = #1", g_cNotLowered},
        {SAMPLE_POSITION_LOOKUP, 8, "r10 = r2 r4",
         Listing({"add (1) a0:uw r2:uw 0x80:uw {nomask}", "mov (8) r10:f r[a0.0]<0>:b {nomask}",
                  "add (1) a0:uw a0:uw 0x10:uw {nomask}", "mov (8) r11:f r[a0.0]<0>:b {nomask}",
                  "mul (8) r10:f r10:f 0.0625:f {nomask}", "mul (8) r11:f r11:f 0.0625:f {nomask}"})},
    };
    for (const auto& test : cases)
    {
        CIRBench bench(LOOM_D);
        // Starts from no workarounds, so that a listing depends on the family and the row alone.
        // The bench is made anew for each row, which keeps one row's workaround out of the next.
        bench.target.ClearWorkarounds();
        if (test.workaround)
            bench.target.Set(*test.workaround);
        EXPECT_EQ(bench.Lower(Create(bench, test.opcode, test.width), test.operands), test.code);
    }
}

TEST(Interpolation, ReservesWhatItWrites)
{
    CIRBench bench(LOOM_D);
    // The second destination holds intermediate values, r12 in the table above. Eight floats fill
    // a register, so 16 lanes need two; with fewer reserved, the upper lanes would overwrite a
    // neighbouring value.
    EXPECT_EQ(Create(bench, SAMPLE_OFFSET_X, 16)->Destination(1).RegisterCount(), 2u);
    // Two registers even at 8 lanes, because the lookup writes one coordinate to r10 and the other
    // to r11.
    EXPECT_EQ(Create(bench, SAMPLE_POSITION_LOOKUP, 8)->Destination(0).RegisterCount(), 2u);
}

TEST(Interpolation, ParameterAndByteCopyTellOperationsApart)
{
    CIRBench bench(LOOM_A);
    const auto setup = Create(bench, SAMPLE_INDEX_FROM_HEADER, 8);
    setup->SetParameter(7);
    const auto same = Create(bench, SAMPLE_INDEX_FROM_HEADER, 8);
    same->SetParameter(7);
    EXPECT_TRUE(setup->HasSameAttributes(*same));
    same->SetCopiesSampleBytes(true);
    EXPECT_FALSE(setup->HasSameAttributes(*same));
    // Back to the first state, so that the parameter is the only difference left for the last
    // check.
    same->SetCopiesSampleBytes(false);
    same->SetParameter(8);
    EXPECT_FALSE(setup->HasSameAttributes(*same));
}

TEST(Interpolation, EveryOpcodeLowersWhereItExists)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        const auto expectLowers = [&](const CIRInstructionRef& instruction) {
            const std::string code = bench.LowerAnywhere(instruction);
            // An instruction that was not created also fails here. The code is printed on failure
            // because the number of the opcode is not.
            EXPECT_TRUE(instruction && code.find("status") == std::string::npos && code.find("bits=") == std::string::npos)
                << code;
        };
        for (const uint32_t width : {8u, 16u})
        {
            // Walks the opcodes by value, so it depends on the order of the enumeration: one added
            // between these two is covered without a change here, one outside them is not.
            for (auto number = static_cast<uint32_t>(PIXEL_X); number <= static_cast<uint32_t>(PIXEL_MASK_OR_WORD_TO_FLAG);
                 ++number)
                expectLowers(Create(bench, static_cast<IR_OPCODE>(number), width));
            expectLowers(Create(bench, SAMPLE_INDEX_FROM_HEADER, width));
            if (family >= LOOM_C)
                expectLowers(Create(bench, SAMPLE_INDEX_FROM_PAYLOAD, width));
            for (const IR_OPCODE opcode : {EVAL_AT_LANE_OFFSET, EVAL_AT_OFFSET, EVAL_AT_SAMPLE, EVAL_AT_CENTROID})
                expectLowers(MADE(CreateInterpolatorMessageInstruction, bench.pool, opcode, bench.Platform(), width, width / 8,
                                  true, false));
        }
        EXPECT_EQ(bool(Create(bench, SAMPLE_INDEX_FROM_PAYLOAD, 8)), family >= LOOM_C);
        EXPECT_EQ(bool(Create(bench, SAMPLE_POSITION_TABLE, 8)), family == LOOM_D);
        // The message opcodes lowered above come from another factory, and this one has to refuse
        // them.
        EXPECT_FALSE(Create(bench, EVAL_AT_CENTROID, 8));
    }
}

TEST(Interpolation, SampleIndicesStopAtTheFirstWordThatFails)
{
    // The buffer is full, so the first word needs a new chunk, which is refused; a second word would get one.
    const struct
    {
        uint32_t width;
        // At 16 lanes this picks between two ways of getting the indices, and both have to stop at
        // their first word.
        bool copiesBytes;
    } cases[] = {{8, false}, {16, false}, {16, true}, {32, false}};
    for (const auto& test : cases)
    {
        CIRBench bench(LOOM_B);
        const auto setup = Create(bench, SAMPLE_INDEX_FROM_HEADER, test.width);
        setup->SetCopiesSampleBytes(test.copiesBytes);
        SetOperands(*setup, "r10 = r3 r0");
        bench.NewKernel();
        ASSERT_TRUE(bench.buffer.Allocate(4096));
        TARN::Test::CAllocationWatch watch;
        // Refuses the very next allocation, so it has to follow the setup, which may allocate as
        // well.
        watch.FailAfter(0);
        const ErrorCode status = setup->EmitNative(*bench.kernel);
        // Ends the refusals before the checks below, which may need memory themselves.
        watch.StopFailing();
        EXPECT_TRUE(watch.HasFailed());
        EXPECT_EQ(status.word, ErrorCode::OutOfMemory().word) << test.width;
        // An unchanged size shows that nothing was emitted after the refusal. Had the first error
        // been ignored, a second word would have been stored and the size would have grown.
        EXPECT_EQ(bench.buffer.Size(), 4096u) << test.width;
    }
}

TEST(InterpolatorMessage, SaysWhereToEvaluate)
{
    const struct
    {
        IR_OPCODE opcode;
        uint32_t width;
        const char* operands;
        // The last number of the send is built from the attributes set below. The immediate sample
        // operand is added to the index already in place: 0x20 for index 2 plus 0x30 makes the
        // 0x50 in 0x1850. Dropping the perspective correction adds 0x4000, which turns 0x2800 into
        // 0x6800.
        std::string code;
        bool isNonPerspective = false;
    } cases[] = {
        {EVAL_AT_LANE_OFFSET, 16, "r20 r30 = r30 r4.1",
         Listing({"mov (16) r32:ud r4.1<0>:ud", "send.interpolator (16) r20:uw r30:uw m4 r4 0x13800"})},
        {EVAL_AT_OFFSET, 8, "r20 =", Listing({"send.interpolator (8) r20:ud r20:ud m1 r2 0x8f3"})},
        {EVAL_AT_CENTROID, 8, "r20 =", Listing({"send.interpolator (8) r20:ud r20:ud m1 r2 0x2800"})},
        {EVAL_AT_SAMPLE, 8, "r20 = #0x30", Listing({"send.interpolator (8) r20:ud r20:ud m1 r2 0x1850"})},
        {EVAL_AT_SAMPLE, 8, "r20 = r4.2",
         Listing({"add (1) a0:ud r4.2:ud 0x2201820:ud {nomask}", "send.interpolator (8) r20:ud r4:ud a0:ud"})},
        {EVAL_AT_CENTROID, 32, "r20 =", g_cNotLowered},
        // The coordinates without the perspective correction.
        {EVAL_AT_CENTROID, 8, "r20 =", Listing({"send.interpolator (8) r20:ud r20:ud m1 r2 0x6800"}), true},
        {EVAL_AT_OFFSET, 8, "r20 =", Listing({"send.interpolator (8) r20:ud r20:ud m1 r2 0x48f3"}), true},
    };
    CIRBench bench(LOOM_B);
    for (const auto& test : cases)
    {
        const auto message = MADE(CreateInterpolatorMessageInstruction, bench.pool, test.opcode, bench.Platform(), test.width,
                                  test.width / 8, true, true);
        message->SetNonPerspective(test.isNonPerspective);
        // The index and the offsets are set for all rows, so the centroid rows also show that they
        // leave no trace where they do not apply.
        message->SetSampleIndex(2);
        message->SetOffsetX(3);
        // Minus one, of which the message keeps four bits: with 3 for the other offset the low
        // byte becomes 0xf3.
        message->SetOffsetY(~0u);
        EXPECT_EQ(bench.Lower(message, test.operands), test.code);
    }
}

} // namespace
} // namespace TARN
