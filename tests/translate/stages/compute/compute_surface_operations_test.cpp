// The LoomC compute layer's operations on surface-message blocks and its surface messages, at sixteen lanes: one IR
// instruction of the opcode's own with the operands of its row. The loads of the IL sources are left out of the expected
// text.
#include "tests/translate/stages/compute/compute_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

// Translate gives back a vector of statuses, and the tests compare the whole vector with a single
// one of these, so a one-instruction program has to yield exactly one status.
constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

// The printed IR is compared as a whole, so the order of instructions, the register widths and the
// handling of channels that the operation does not write are all fixed here. A sixteen-lane value
// takes two registers, hence the :x2 on each channel and tmp:x8 for four channels combined.
TEST(ComputeSurfaceOperations, EachTakesTheOperandsOfItsRow)
{
    struct SCase
    {
        // The program given to Translate, one instruction long; it also labels the case in a
        // failure message.
        const char* il;
        // The exact text expected once the loads are left out; sN is the source at position N of
        // the IL operands, not the IL register rN.
        const char* ir;
    };
    // Sources are counted after the destinations, and resources, samplers and literals count too.
    // In SURFACE_MSG_PAIR r0, t0, t1, s0, r4 the operands t0, t1 and s0 are sources 0 to 2, so r4
    // prints as s3. For the long outputs, twelve registers are six channels: four fill r0 and two
    // fill r5.xy. In the pair form the MOV of 0 to r5.y has to follow the SPLIT, or the sixth
    // value would stay there.
    const SCase cases[] = {
        {"PARAM_INIT_WITH_MODES r0, r1, r2, r3",
         "PARAM_INIT_WITH_MODES (16) r0.x.0:x2 = s0.x.0:x2 s0.y.0:x2 s1.x.0:x2 s2.x.0:x2\n"
         "MOV (16) r0.y.0:x2 = #0\n"
         "MOV (16) r0.z.0:x2 = #0\n"
         "MOV (16) r0.w.0:x2 = #0\n"},
        {"PARAM_SET_FLAG_C r0, r1", "PARAM_SET_FLAG_C (16) r0.x.0:x2 = s0.x.0:x2\n"
                                    "COPY (16) r0.y.0:x2 = s0.y.0:x2\n"
                                    "COPY (16) r0.z.0:x2 = s0.z.0:x2\n"
                                    "COPY (16) r0.w.0:x2 = s0.w.0:x2\n"},
        {"PARAM_SET_TABLE r0, r1, r2, r3, r4",
         "PAIR_JOIN (16) tmp:x4 = s0.x.0:x2 s0.y.0:x2\n"
         "SPLIT (16) tmp:x2 tmp:x2 = tmp:x4\n"
         "PARAM_SET_TABLE (16) r0.x.0:x2 r0.y.0:x2 = tmp:x2 s1.x.0:x2 s1.y.0:x2 s2.x.0:x2 s3.x.0:x2 s3.y.0:x2\n"
         "COPY (16) r0.z.0:x2 = s3.z.0:x2\n"
         "COPY (16) r0.w.0:x2 = s3.w.0:x2\n"},
        // The selector is the literal that the lowering needs.
        {"RESULT_SELECT_NIBBLE r0, l(2), r2", "COMBINE (16) tmp:x8 = s1.x.0:x2 s1.y.0:x2 s1.z.0:x2 s1.w.0:x2\n"
                                              "RESULT_SELECT_NIBBLE (16) r0.x.0:x2 = #0x2 tmp:x8\n"},
        {"RESULT_SELECT_DWORDS r0.x, r1, r2, l(2), l(1)",
         "RESULT_SELECT_DWORDS (16) r0.x.0:x2 = s0.x.0:x2 s1.x.0:x2 s1.y.0:x2 #0x2 #0x1\n"},
        {"RESULT_SELECT_WORDS r0.x, r1, r2, l(0), l(0)",
         "RESULT_SELECT_WORDS (16) r0.x.0:x2 = s0.x.0:x2 s1.x.0:x2 s1.y.0:x2 #0 #0\n"},
        {"RESULT_LANE_WORDS r0.x, r1", "COMBINE (16) tmp:x8 = s0.x.0:x2 s0.y.0:x2 s0.z.0:x2 s0.w.0:x2\n"
                                       "RESULT_LANE_WORDS (16) r0.x.0:x2 = tmp:x8\n"},
        {"RESULT_QWORD_A r0.xy, r1", "COMBINE (16) tmp:x8 = s0.x.0:x2 s0.y.0:x2 s0.z.0:x2 s0.w.0:x2\n"
                                     "RESULT_QWORD_A (16) tmp:x4 = tmp:x8\n"
                                     "PAIR_SPLIT (16) r0.x.0:x2 r0.y.0:x2 = tmp:x4\n"},
        {"PARAM_PACK_BYTES r0, r1, r2, r3, r4, r5, r6, r7, r8",
         "PARAM_PACK_BYTES (16) r0.x.0:x2 r0.z.0:x2 r0.w.0:x2 = s0.x.0:x2 s1.x.0:x2 s2.x.0:x2 s3.x.0:x2 s4.x.0:x2 s5.x.0:x2 "
         "s6.x.0:x2 s7.x.0:x2 s7.z.0:x2\n"
         "COPY (16) r0.y.0:x2 = s7.y.0:x2\n"},
        {"HALF_SHIFT_ONE r0.x, r1, r2", "SPLIT (8) tmp tmp = s0.x.0:x2\n"
                                        "SPLIT (8) tmp tmp = s1.x.0:x2\n"
                                        "COMBINE (8) r0.x.0:x2 = tmp tmp\n"},
        {"HALF_SHIFT_TWO r0.xy, r1, r2", "SPLIT (8) tmp tmp = s0.x.0:x2\n"
                                         "SPLIT (8) tmp tmp = s1.x.0:x2\n"
                                         "SPLIT (8) tmp tmp = s1.y.0:x2\n"
                                         "COMBINE (8) r0.x.0:x2 = tmp tmp\n"
                                         "COMBINE (8) r0.y.0:x2 = tmp tmp\n"},
        {"SURFACE_MSG_PAIR r0, t0, t1, s0, r4", "SURFACE_MSG_PAIR (16) tmp:x8 tmp:x6 = s3.x.0:x2 s3.y.0:x2 s3.z.0:x2\n"
                                                "SPLIT (16) r0.x.0:x2 r0.y.0:x2 r0.z.0:x2 r0.w.0:x2 = tmp:x8\n"},
        {"SURFACE_MSG_PAIR_LONG_OUT r0, r5, t0, t1, s0, r4",
         "SURFACE_MSG_PAIR_LONG_OUT (16) tmp:x12 tmp:x6 = s3.x.0:x2 s3.y.0:x2 s3.z.0:x2\n"
         "SPLIT (16) r0.x.0:x2 r0.y.0:x2 r0.z.0:x2 r0.w.0:x2 r5.x.0:x2 r5.y.0:x2 = tmp:x12\n"
         "MOV (16) r5.y.0:x2 = #0\n"
         "MOV (16) r5.z.0:x2 = #0\n"
         "MOV (16) r5.w.0:x2 = #0\n"},
        {"SURFACE_MSG_TRIPLE_LONG_OUT r0, r5, t0, t1, t2, s0, r4",
         "SURFACE_MSG_TRIPLE_LONG_OUT (16) tmp:x12 tmp:x6 = s4.x.0:x2 s4.y.0:x2 s4.z.0:x2\n"
         "SPLIT (16) r0.x.0:x2 r0.y.0:x2 r0.z.0:x2 r0.w.0:x2 r5.x.0:x2 r5.y.0:x2 = tmp:x12\n"
         "MOV (16) r5.z.0:x2 = #0\n"
         "MOV (16) r5.w.0:x2 = #0\n"},
        {"SURFACE_MSG_C_SINGLE r0, t3, s1, r4",
         "SURFACE_MSG_C_SINGLE (16) tmp:x8 tmp:x8 = s2.x.0:x2 s2.y.0:x2 s2.z.0:x2 s2.w.0:x2\n"
         "SPLIT (16) r0.x.0:x2 r0.y.0:x2 r0.z.0:x2 r0.w.0:x2 = tmp:x8\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        // A new bench for each case starts with an empty block, so no text of an earlier case gets
        // into the comparison.
        SComputeBench bench(16, RENDER_CORE_FAMILY::LOOM_C);
        // ASSERT_EQ leaves the test function, so a failed translation ends the remaining cases
        // too, while a mere difference in text lets them run.
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(bench.PrintAfterLoads(), test.ir);
    }
}

// A result operation, a half shift and a surface message are each tried at both widths, so the
// refusal is checked for more than one kind of lowering.
TEST(ComputeSurfaceOperations, RefusesWidthsWhereTheBlocksDoNotFit)
{
    // Eight lanes make values of one register, and 32 lanes a second instance that would not be computed.
    for (const uint32_t width : {8u, 32u})
    {
        SCOPED_TRACE(width);
        for (const char* il : {"RESULT_WORD_A r0.x, r1", "HALF_SHIFT_ONE r0.x, r1, r2", "SURFACE_MSG_PAIR r0, t0, t1, s0, r4"})
        {
            SComputeBench bench(width, RENDER_CORE_FAMILY::LOOM_C);
            EXPECT_EQ(bench.Translate(il), std::vector<uint32_t>{g_cFailed});
            // The block has to stay empty: the width must be refused before the first instruction
            // is emitted, loads of the sources included.
            EXPECT_TRUE(bench.block.IsEmpty());
        }
    }
}

// Each selector position is tried by itself. Both DWORDS cases keep one literal and replace the
// other, so checking only the first or only the second selector would let one of them through.
TEST(ComputeSurfaceOperations, RefusesASelectorThatIsNotALiteral)
{
    // The lowering chooses the nibble, or the fields and the block they lie in, when compiling; a selector of the lanes'
    // values has no instruction.
    for (const char* il : {"RESULT_SELECT_NIBBLE r0, r1, r2", "RESULT_SELECT_DWORDS r0.x, r1, r2, r3, l(1)",
                           "RESULT_SELECT_DWORDS r0.x, r1, r2, l(1), r3.y", "RESULT_SELECT_WORDS r0.x, r1, r2, r3.z, l(0)"})
    {
        SCOPED_TRACE(il);
        SComputeBench bench(16, RENDER_CORE_FAMILY::LOOM_C);
        EXPECT_EQ(bench.Translate(il), std::vector<uint32_t>{g_cFailed});
        // An error status alone is not enough; nothing may have been emitted by the time the
        // selector is found not to be a literal.
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

} // namespace
} // namespace TARN
