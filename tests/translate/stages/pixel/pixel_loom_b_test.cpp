/*
 * Checks what the pixel translator emits by running it on a fresh SPixelBench for each case and
 * comparing the printed listing of the bench's block with exact text. The fence test sends an
 * assembled instruction through Translate, while the other two call methods of the LoomB layer
 * directly. Expected register numbers follow the order in which registers are handed out, so
 * changing that order changes the strings even where the logic stays the same. Properties that the
 * listing does not print are read from the instructions or through PrintConditions.
 */
#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

// The listing is the same for each case, so the options are read from the barrier itself. Control
// 8 gives a plain data cache fence, 16 a conditional one and 0x28 a committed one, while 4 leaves
// the data cache alone.
TEST(PixelLoomB, FencesTheDataCacheWhateverTheViews)
{
    struct SCase
    {
        uint32_t control;
        bool dataCache;
        bool commit;
        bool conditional;
        // Expected value of a mark kept in the program data rather than on the barrier; of these
        // controls only 0x28 sets it.
        bool committedFence;
    };
    const SCase cases[] = {
        {4, false, false, false, false},
        {8, true, false, false, false},
        {16, true, false, true, false},
        // The whole field is compared with 8: only the committed fence applies.
        {0x28, true, true, false, true},
    };
    // Both widths must give a single SYNC (8): the fence is not repeated for the second instance
    // of a 32-lane program.
    for (const SCase& test : cases)
        for (const uint32_t width : {16u, 32u})
        {
            SCOPED_TRACE(std::to_string(test.control) + " at " + std::to_string(width));
            SPixelBench bench(width);
            bench.shader->GetViewDeclarations()->Declare(0);
            EXPECT_EQ(bench.Translate("SYNC control(" + std::to_string(test.control) + ")"), std::vector<uint32_t>{g_cOk});
            // Stops the test on an empty block, because First() is dereferenced below.
            ASSERT_EQ(bench.block.Size(), 1u);
            EXPECT_EQ(PrintInstructions(bench.block), "SYNC (8) = r0\n");
            const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
            EXPECT_FALSE(barrier.HasRenderCacheFence());
            EXPECT_EQ(barrier.HasDataCacheFence(), test.dataCache);
            EXPECT_EQ(barrier.CommitsFence(), test.commit);
            EXPECT_EQ(barrier.IsConditionalSend(), test.conditional);
            EXPECT_EQ(bench.shader->GetProgramData().hasPixelCommittedFence, test.committedFence);
        }
}

// Each lane turns its sample index into one bit and ANDs that with its payload mask, writing the
// result back to the mask's own register. A lane with index 2 and mask 0xF computes 1 << 2 = 4 and
// keeps 0xF & 4 = 4.
TEST(PixelLoomB, NarrowsThePayloadMaskToTheLanesSample)
{
    struct SCase
    {
        const char* name;
        uint32_t width;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        const char* ir;
    };
    // At 32 lanes the sequence runs twice at 16, the second time marked g2 with its own
    // temporaries and mask register (r11 instead of r4), while both runs read the same r5 and r6.
    // The payload form needs r5 alone.
    const SCase cases[] = {
        {"the index from the header", 8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         "SAMPLE_INDEX_FROM_HEADER (8) r0 = r5 r6\n"
         "MOV (8) r1 = #0x1\n"
         "SHL (8) r0 = r1 r0\n"
         "AND (8) r4 = r0 r4\n"},
        {"the second instance in the upper channel group", 32, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         "SAMPLE_INDEX_FROM_HEADER (16) r0:x2 = r5 r6\n"
         "MOV (16) r1:x2 = #0x1\n"
         "SHL (16) r0:x2 = r1:x2 r0:x2\n"
         "AND (16) r4:x2 = r0:x2 r4:x2\n"
         "SAMPLE_INDEX_FROM_HEADER (16) g2 r7:x2 = r5 r6\n"
         "MOV (16) g2 r8:x2 = #0x1\n"
         "SHL (16) g2 r7:x2 = r8:x2 r7:x2\n"
         "AND (16) g2 r11:x2 = r7:x2 r11:x2\n"},
        {"the indices from the payload from LoomC on", 8, RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENGL,
         "SAMPLE_INDEX_FROM_PAYLOAD (8) r0 = r5\n"
         "MOV (8) r1 = #0x1\n"
         "SHL (8) r0 = r1 r0\n"
         "AND (8) r4 = r0 r4\n"},
        {"and on LoomD", 8, RENDER_CORE_FAMILY::LOOM_D, CLIENT::OPENGL,
         "SAMPLE_INDEX_FROM_PAYLOAD (8) r0 = r5\n"
         "MOV (8) r1 = #0x1\n"
         "SHL (8) r0 = r1 r0\n"
         "AND (8) r4 = r0 r4\n"},
        {"nothing for a Direct3D client", 8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(test.width, test.family, test.client);
        // Sets the flag directly, so no input has to be declared. Without it the method still
        // succeeds but emits nothing, as the bench after the loop shows.
        bench.shader->GetPixelData().declaresSampleRateInput = true;
        EXPECT_TRUE(bench.loomB->EmitSpecialOutputValue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        // The header's form reads the sample table that the payload declares.
        if (test.family == RENDER_CORE_FAMILY::LOOM_B && test.client == CLIENT::OPENGL)
        {
            EXPECT_EQ(bench.map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS), 5u);
        }
    }

    // Width, family and client are those of the first case, so the unset flag alone accounts for
    // the empty block.
    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
    EXPECT_TRUE(bench.loomB->EmitSpecialOutputValue(bench.block).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty()) << "a shader that runs per pixel";
}

// A lane's ticket is the first set bit of its mask times 16: mask 0b1100 gives 2 << 4 = 0x20. The
// evaluation takes one ticket for all the lanes it serves, so lanes with different tickets take
// turns. With tickets 0x20, 0x20 and 0x30, the first round serves two lanes and the second the
// last one. The ticket comes from a lane still in the loop, so each round retires at least that
// lane and the loop ends. An empty mask has no first bit, hence the test in front.
TEST(PixelLoomB, TheSpinWaitLoopAsksForTheCentroidOneTicketAtATime)
{
    struct SCase
    {
        uint32_t width;
        bool isNonPerspective;
        const char* ir;
    };
    // r0 (and r1) the payload mask of each half, r1 (r2) the register read, r2 (r3, r4) the centroid coordinates of each
    // half; the gate opens the block, the two compares (5, not equal) keep the full and the empty masks out, and the loop
    // compare (2, equal) picks the lanes of the ticket read, which get their coordinates and leave. The lane read writes
    // the ticket once, so the compare takes that one element in every lane: read as a row of lanes, the others hold whatever
    // the register held before, and the lanes that find no match loop on. At 32 lanes the flags of the two instances are
    // joined before each branch.
    const SCase cases[] = {
        {8, false,
         "WORD_TO_FLAG (8) f7 = r6\n"
         "IF (8) = #0x2 #0x1 f7\n"
         "CMP_U32 (8) r3 f8 = r0 #0xffff\n"
         "CMP_U32 (8) r4 f9 = r0 #0\n"
         "AND (8) r10 = r3 r4\n"
         "LANES_TO_FLAG (8) r11 f7 = r10\n"
         "IF (8) = #0x4 #0x3 f7\n"
         "FIRST_BIT_LOW (8) r12 = r0\n"
         "SHL (8) r12 = r12 #0x4\n"
         "LOOP (8) =\n"
         "LABEL (0) = #0x5\n"
         "FIRST_ENABLED_LANE (8) nomask r1 =\n"
         "READ_LANE (8) nomask r5 = r12 r1\n"
         "CMP_U32 (8) r14 f13 = r12 r5.0\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (8) r2:x2 = r5 f13\n"
         "BREAK_IF (8) = #0x7 #0x7 f13\n"
         "LABEL (0) = #0x8\n"
         "END_LOOP (8) = #0x5\n"
         "LABEL (0) = #0x7\n"
         "LABEL (0) = #0x4\n"
         "LABEL (0) = #0x3\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "END_IF (8) = #0x9\n"
         "LABEL (0) = #0x9\n"},
        {16, true,
         "WORD_TO_FLAG (16) f8 = r7\n"
         "IF (16) = #0x2 #0x1 f8\n"
         "CMP_U32 (16) r3:x2 f9 = r0:x2 #0xffff\n"
         "CMP_U32 (16) r4:x2 f10 = r0:x2 #0\n"
         "AND (16) r11:x2 = r3:x2 r4:x2\n"
         "LANES_TO_FLAG (16) r12:x2 f8 = r11:x2\n"
         "IF (16) = #0x4 #0x3 f8\n"
         "FIRST_BIT_LOW (16) r13:x2 = r0:x2\n"
         "SHL (16) r13:x2 = r13:x2 #0x4\n"
         "LOOP (16) =\n"
         "LABEL (0) = #0x5\n"
         "FIRST_ENABLED_LANE (16) nomask r1 =\n"
         "READ_LANE (16) nomask r5 = r13:x2 r1\n"
         "CMP_U32 (16) r15:x2 f14 = r13:x2 r5.0\n"
         "EVAL_AT_SAMPLE_NOPERSPECTIVE (16) r2:x4 = r5 f14\n"
         "BREAK_IF (16) = #0x7 #0x7 f14\n"
         "LABEL (0) = #0x8\n"
         "END_LOOP (16) = #0x5\n"
         "LABEL (0) = #0x7\n"
         "LABEL (0) = #0x4\n"
         "LABEL (0) = #0x3\n"
         "END_IF (16) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "END_IF (16) = #0x9\n"
         "LABEL (0) = #0x9\n"},
        {32, false,
         "WORD_TO_FLAG (16) f12 = r11\n"
         "WORD_TO_FLAG (16) g2 f13 = r11\n"
         "COMBINE_FLAGS (16) r16:x2 f14:x2 = f12 f13\n"
         "IF (32) = #0x2 #0x1 f14:x2\n"
         "CMP_U32 (16) r5:x2 f17 = r0:x2 #0xffff\n"
         "CMP_U32 (16) g2 r6:x2 f20 = r1:x2 #0xffff\n"
         "CMP_U32 (16) r7:x2 f21 = r0:x2 #0\n"
         "CMP_U32 (16) g2 r8:x2 f24 = r1:x2 #0\n"
         "AND (16) r25:x2 = r5:x2 r7:x2\n"
         "AND (16) g2 r26:x2 = r6:x2 r8:x2\n"
         "LANES_TO_FLAG (16) r27:x2 f12 = r25:x2\n"
         "LANES_TO_FLAG (16) g2 r28:x2 f13 = r26:x2\n"
         "COMBINE_FLAGS (16) r31:x2 f29:x2 = f12 f13\n"
         "IF (32) = #0x4 #0x3 f29:x2\n"
         "FIRST_BIT_LOW (16) r32:x2 = r0:x2\n"
         "FIRST_BIT_LOW (16) g2 r33:x2 = r1:x2\n"
         "SHL (16) r32:x2 = r32:x2 #0x4\n"
         "SHL (16) g2 r33:x2 = r33:x2 #0x4\n"
         "LOOP (32) =\n"
         "LABEL (0) = #0x5\n"
         "FIRST_ENABLED_LANE (32) nomask r2 =\n"
         "READ_LANE (32) nomask r9 r34:x4 = r32:x2 r33:x2 r2\n"
         "CMP_U32 (16) r37:x2 f35 = r32:x2 r9.0\n"
         "CMP_U32 (16) g2 r55:x2 f36 = r33:x2 r9.0\n"
         "COMBINE_FLAGS (16) r71:x2 f69:x2 = f35 f36\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (16) r3:x4 = r9 f69\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (16) g2 r4:x4 = r9 f70\n"
         "BREAK_IF (32) = #0x7 #0x7 f69:x2\n"
         "LABEL (0) = #0x8\n"
         "END_LOOP (32) = #0x5\n"
         "LABEL (0) = #0x7\n"
         "LABEL (0) = #0x4\n"
         "LABEL (0) = #0x3\n"
         "END_IF (32) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "END_IF (32) = #0x9\n"
         "LABEL (0) = #0x9\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width);
        // Nothing names the scope again, but it must stay a named local: it works through its
        // lifetime, which has to cover the emission below.
        CEmitScope scope(bench.map, *bench.simd, bench.block, nullptr);
        ASSERT_TRUE(bench.loomB->EmitSpinWaitLoop(bench.block, test.isNonPerspective).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        // The listing leaves out the compare conditions, so they are checked apart, one number for
        // each compare in block order. At 32 lanes the three compares are emitted once per
        // instance, which makes six.
        EXPECT_EQ(PrintConditions(bench.block), test.width == 32 ? "5 5 5 5 2 2 " : "5 5 2 ");
    }
}

} // namespace
} // namespace TARN
