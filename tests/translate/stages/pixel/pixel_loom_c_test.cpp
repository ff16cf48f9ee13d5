/*
 * Checks the pixel code of LoomC and, for fences and the sample index, also of LoomD and the
 * newest core. The tests that use inputs or outputs declare them on a fresh bench, finalize the
 * declarations, let the layer emit into the block, and then inspect both the listing and the
 * registers that the map reports. Some expected listings are literal text, others are assembled
 * from the map's registers or from a numbering rule, so a change in allocation order affects them
 * differently.
 */
#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

// ---- LoomC, LoomD and the newest core

constexpr RENDER_CORE_FAMILY g_cLaterFamilies[] = {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D,
                                                   RENDER_CORE_FAMILY::NEWEST};

// Bits 8, 16 and 32 each ask for the data cache fence; 16 also makes it conditional, and 32
// commits it and adds the sampler flush. Control 40 is 32 + 8 and behaves as 32 does. Controls 0
// and 4 request no data cache fence and keep the commit that is set from the start.
TEST(PixelLoomC, FencesWithTheOptionsOfTheTokenAndFlushesTheSamplerAfterACommit)
{
    struct SCase
    {
        uint32_t control;
        bool dataCache;
        bool conditional;
        // The columns are ordered differently from LoomB's fence table: here the conditional flag
        // comes before the commit.
        bool commit;
        bool flushes;
    };
    const SCase cases[] = {
        // The commit starts out set on these generations; the dispatcher's argument clears it for the view fences.
        {0, false, false, true, false}, {4, false, false, true, false}, {8, true, false, false, false},
        {16, true, true, false, false}, {32, true, false, true, true},  {40, true, false, true, true},
    };
    for (const RENDER_CORE_FAMILY family : g_cLaterFamilies)
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(std::to_string(static_cast<uint32_t>(family)) + " control " + std::to_string(test.control));
            SPixelBench bench(16, family);
            // The view is needed for the fence to appear at all; the bench after the loops shows
            // that without one the block stays empty.
            bench.shader->GetViewDeclarations()->Declare(0);
            // The newest core has no sampler messages, so its flush is refused.
            const bool isRefused = test.flushes && family == RENDER_CORE_FAMILY::NEWEST;
            EXPECT_EQ(bench.Translate("SYNC control(" + std::to_string(test.control) + ")"),
                      std::vector<uint32_t>{isRefused ? ErrorCode::ERROR_FLAG : g_cOk});
            // A refused flush does not take back the fence: on the newest core the SYNC is already
            // in the block when the error is returned. The flush is 32 wide although the program
            // has 16 lanes.
            EXPECT_EQ(PrintInstructions(bench.block),
                      test.flushes && !isRefused ? "SYNC (8) r0 = r0\nSAMPLER_FLUSH (32) r0 = r0\n" : "SYNC (8) r0 = r0\n");
            const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
            EXPECT_FALSE(barrier.HasRenderCacheFence());
            EXPECT_EQ(barrier.HasDataCacheFence(), test.dataCache);
            EXPECT_EQ(barrier.IsConditionalSend(), test.conditional);
            EXPECT_EQ(barrier.CommitsFence(), test.commit);
            EXPECT_FALSE(bench.shader->GetProgramData().hasPixelCommittedFence) << "LoomB's mark is not set";
        }

    // Control 32 would both fence and flush with a view declared, so this covers the two
    // instructions at once, and skipping them is reported as success.
    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_C);
    EXPECT_EQ(bench.Translate("SYNC control(32)"), std::vector<uint32_t>{g_cOk});
    EXPECT_TRUE(bench.block.IsEmpty()) << "a shader without views fences nothing";
}

// The expected text is built from the registers that the map reports after the prologue, so the
// test pins which payload register feeds which instance, not particular numbers.
TEST(PixelLoomC, TheSampleIndexIsSpreadFromThePayloadForEachInstanceAndHalf)
{
    for (const RENDER_CORE_FAMILY family : g_cLaterFamilies)
        for (const uint32_t width : {8u, 16u, 32u})
        {
            SCOPED_TRACE(std::to_string(static_cast<uint32_t>(family)) + " SIMD" + std::to_string(width));
            SPixelBench bench(width, family);
            bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_INDEX, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::CONSTANT);
            ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
            ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
            const auto half = [&](uint32_t instance) {
                return bench.map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PAYLOAD, instance);
            };
            // Despite the getter's name this is where the declared input's value lands: element 0,
            // component 0 of the given instance.
            const auto input = [&](uint32_t instance) { return bench.map.GetOutputRegister(0, 0, instance, 0); };
            const std::string rows = width == 8 ? "" : ":x2";
            // A 32-lane program is emitted as two 16-wide instructions, so the printed width never
            // goes above 16, and a value of 16 lanes takes two registers (:x2).
            const std::string w = width == 8 ? "8" : "16";
            std::string expected = "SAMPLE_INDEX_FROM_PAYLOAD (" + w + ") r" + std::to_string(input(0)) + rows + " = r" +
                                   std::to_string(half(0)) + "\n";
            if (width == 32)
                expected += "SAMPLE_INDEX_FROM_PAYLOAD (16) g2 r" + std::to_string(input(1)) + rows + " = r" +
                            std::to_string(half(1)) + "\n";
            EXPECT_EQ(PrintInstructions(bench.block), expected);
            // The parameter follows the program's width, not the instance: at 32 lanes both
            // instructions carry 1.
            for (const CIRInstruction& instruction : bench.block)
                EXPECT_EQ(static_cast<const CIRInterpolationInstruction&>(instruction).GetParameter(), width == 32 ? 1u : 0u);
        }
}

// Loads one component of an output into the working table, then stores it back. With no reason to
// copy, the load emits nothing and the table simply points at the output's own register.
TEST(PixelLoomC, OutputsAreReadInPlaceOrFromMemoryAsTheProgramAllows)
{
    using SOURCE = CPixelShaderTranslator::WORKING_SOURCE;
    struct SCase
    {
        const char* what;
        uint32_t width;
        bool isIndexed;
        bool hasInvariantOutput;
        const char* opcodes; ///< of the instructions emitted, or "" where the output is read in place
    };
    // Indexing alone does not move an output to memory: at 8 lanes it stays in registers, and from
    // 16 lanes on it is loaded by lane. At 32 lanes the lane numbers of both instances are made
    // before either load.
    const SCase cases[] = {
        {"in place", 8, false, false, ""},
        {"indexed, but small enough for registers", 8, true, false, ""},
        {"indexed at two rows", 16, true, false, "LANE_ID LOAD_STATELESS_PER_LANE "},
        {"indexed at two instances", 32, true, false, "LANE_ID LANE_ID LOAD_STATELESS_PER_LANE LOAD_STATELESS_PER_LANE "},
        {"copied elsewhere", 16, false, true, "COPY "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_C);
        bench.shader->DeclareOutput(1, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        bench.shader->GetOutputDeclarations()->SetIndexed(1, test.isIndexed);
        bench.shader->GetProgramData().hasInvariantOutput = test.hasInvariantOutput;
        // Takes component 2 of output 1 into component 0 of working entry 3; the register checks
        // and the store below use the same four numbers.
        ASSERT_TRUE(bench.layer->LoadElementToWorkingTable(bench.block, SOURCE::OUTPUT, 1, 2, 3, 0).Succeeded());
        // The first word of each line of the listing.
        std::string opcodes;
        const std::string listing = PrintInstructions(bench.block);
        // Each step jumps past the next newline. The loop ends because the listing closes with a
        // newline, which puts the last position at its size; without one, npos + 1 would wrap to 0
        // and start over. Each word is followed by a space, which is why the expected strings end
        // in one.
        for (size_t line = 0; line < listing.size(); line = listing.find('\n', line) + 1)
            opcodes += listing.substr(line, listing.find(' ', line) - line) + " ";
        EXPECT_EQ(opcodes, test.opcodes);
        if (*test.opcodes == '\0')
        {
            for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
                EXPECT_EQ(bench.map.GetWorkingRegister(3, 0, instance),
                          bench.map.GetThirdTableElementRegister(1, 2, instance, 0));
        }

        // The store back follows the same rule: only an output kept in memory gets its memory copy.
        bench.block.Clear();
        ASSERT_TRUE(bench.layer->StoreElementComponent(bench.block, 3, 0, CPixelShaderTranslator::ELEMENT_FILE::OUTPUT, 1, 2)
                        .Succeeded());
        // True just for the indexed cases at 16 and 32 lanes. The block was cleared after the
        // load, so the last instruction belongs to the store.
        EXPECT_EQ(bench.block.Last()->Opcode() == IR_OPCODE::STORE_STATELESS_BLOCK, test.isIndexed && test.width != 8);
    }

    // A source value that the loader does not handle must come back as a failure, not as a success
    // that loaded nothing.
    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_C);
    EXPECT_FALSE(bench.layer->LoadElementToWorkingTable(bench.block, SOURCE{4}, 0, 0, 0, 0).Succeeded());
}

// Starting each count's entries at the index equal to the count packs the tables for 1, 2, 4, 8
// and 16 samples without overlap: 4 samples use entries 4 to 7, 8 samples 8 to 15. Sample 2 of 4
// reads byte (4 + 2) * 2 = 12. A word of -2 becomes -2 / 16 + 0.5 = 0.375. The move of 0 has to
// follow the shift, since it overrides the computed offset for one sample.
TEST(PixelLoomC, TheSamplePositionIsLookedUpInTheStandardTableByCountAndIndex)
{
    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_C);
    bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_POSITION, 0, SHADER_MASK::XY, SHADER_INTERPOLATION_MODE::CONSTANT);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
    // Per axis: the table (r0 for x, r12 for y), the sample count (r2), the lane's sample index (r6), the byte offset
    // (count + index) * 2 of its signed word, 0 for one sample, then sixteenths into [0, 1).
    const auto axis = [](const char* table, uint32_t t, uint32_t first, uint32_t gap) {
        // The payload's sample-index register is numbered within the first axis; `gap` skips it.
        const auto r = [&](uint32_t offset) { return "r" + std::to_string(first + (offset > 6 ? offset - 1 + gap : offset)); };
        // Offset 7 gives r8 on the first axis (1 + 6 + 1) and r19 on the second (13 + 6 + 0).
        // Offset 8 is not used for a register because the flag takes that number: f9 and f20.
        return std::string(table) + " (16) r" + std::to_string(t) + ":x2 =\n" + "SAMPLE_COUNT_RASTERIZER (16) " + r(0) +
               ":x8 r0 = r0\n" + "SPLIT (16) " + r(1) + ":x2 " + r(2) + ":x2 " + r(3) + ":x2 " + r(4) + ":x2 = " + r(0) +
               ":x8\n" + "SAMPLE_INDEX_FROM_PAYLOAD (16) " + r(5) + ":x2 = r7\n" + "ADD_I32 (16) " + r(7) + ":x2 = " + r(1) +
               ":x2 " + r(5) + ":x2\n" + "SHL (16) " + r(7) + ":x2 = " + r(7) + ":x2 #0x1\n" + "CMP_U32 (16) f" +
               std::to_string(first + 7 + gap) + " = " + r(1) + ":x2 #0x1\n" + "MOV (16) " + r(7) + ":x2 = #0 f" +
               std::to_string(first + 7 + gap) + "\n" + "ARRAY_READ (16) " + r(9) + ":x2 = " + r(7) + ":x2 r" +
               std::to_string(t) + ":x2\n" + "I16_TO_F32 (16) " + r(9) + ":x2 = " + r(9) + ":x2\n" + "MUL_F32 (16) " + r(9) +
               ":x2 = " + r(9) + ":x2 #0x3d800000\n" + "ADD_F32 (16) " + r(10) + ":x2 = " + r(9) + ":x2 #0x3f000000\n";
    };
    // The second axis has no gap because the payload register r7 was numbered during the first and
    // is reused.
    EXPECT_EQ(PrintInstructions(bench.block),
              axis("SAMPLE_POSITION_TABLE_X", 0, 1, 1) + axis("SAMPLE_POSITION_TABLE_Y", 12, 13, 0));
    EXPECT_EQ(bench.map.GetOutputRegister(0, 0, 0, 0), 11u);
    EXPECT_EQ(bench.map.GetOutputRegister(0, 1, 0, 0), 22u);
    EXPECT_EQ(PrintConditions(bench.block), "2 2 ") << "equal";
    // The read indexes the table (its array, two registers) by the offsets, whose register the move of 0 wrote.
    uint32_t offsets = REGISTER_UNASSIGNED;
    // Counted so that the loop cannot pass without having met a read; one is expected for each
    // axis.
    uint32_t reads = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::MOV)
            offsets = instruction.Destination(0).Register();
        if (instruction.Opcode() != IR_OPCODE::ARRAY_READ)
            continue;
        ++reads;
        EXPECT_EQ(instruction.Source(0).Register(), offsets);
        EXPECT_EQ(instruction.Source(1).RegisterCount(), 2u);
    }
    EXPECT_EQ(reads, 2u);
}

// The same look-up at 8 lanes, where the rasterizer's answer takes four registers, and at 32, where each instance reads the
// one table with the sample indices of its own half.
TEST(PixelLoomC, TheSamplePositionOfEachInstanceIsLookedUpInTheOneTable)
{
    struct SCase
    {
        uint32_t width;
        const char* ir;
        /// The registers of x and y of each instance.
        std::vector<std::pair<uint32_t, uint32_t>> positions;
    };
    // At 32 lanes each axis names its table once, and the g2 read goes back to that same register
    // (r0 for x, r23 for y). The sample count is asked for again per instance, and the sample
    // index comes from r7 for the first half and r18 for the second.
    const SCase cases[] = {
        {8,
         "SAMPLE_POSITION_TABLE_X (8) r0:x2 =\n"
         "SAMPLE_COUNT_RASTERIZER (8) r1:x4 r0 = r0\n"
         "SPLIT (8) r2 r3 r4 r5 = r1:x4\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (8) r6 = r7\n"
         "ADD_I32 (8) r8 = r2 r6\n"
         "SHL (8) r8 = r8 #0x1\n"
         "CMP_U32 (8) f9 = r2 #0x1\n"
         "MOV (8) r8 = #0 f9\n"
         "ARRAY_READ (8) r10 = r8 r0:x2\n"
         "I16_TO_F32 (8) r10 = r10\n"
         "MUL_F32 (8) r10 = r10 #0x3d800000\n"
         "ADD_F32 (8) r11 = r10 #0x3f000000\n"
         "SAMPLE_POSITION_TABLE_Y (8) r12:x2 =\n"
         "SAMPLE_COUNT_RASTERIZER (8) r13:x4 r0 = r0\n"
         "SPLIT (8) r14 r15 r16 r17 = r13:x4\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (8) r18 = r7\n"
         "ADD_I32 (8) r19 = r14 r18\n"
         "SHL (8) r19 = r19 #0x1\n"
         "CMP_U32 (8) f20 = r14 #0x1\n"
         "MOV (8) r19 = #0 f20\n"
         "ARRAY_READ (8) r21 = r19 r12:x2\n"
         "I16_TO_F32 (8) r21 = r21\n"
         "MUL_F32 (8) r21 = r21 #0x3d800000\n"
         "ADD_F32 (8) r22 = r21 #0x3f000000\n",
         {{11, 22}}},
        {32,
         "SAMPLE_POSITION_TABLE_X (16) r0:x2 =\n"
         "SAMPLE_COUNT_RASTERIZER (16) r1:x8 r0 = r0\n"
         "SPLIT (16) r2:x2 r3:x2 r4:x2 r5:x2 = r1:x8\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (16) r6:x2 = r7\n"
         "ADD_I32 (16) r8:x2 = r2:x2 r6:x2\n"
         "SHL (16) r8:x2 = r8:x2 #0x1\n"
         "CMP_U32 (16) f9 = r2:x2 #0x1\n"
         "MOV (16) r8:x2 = #0 f9\n"
         "ARRAY_READ (16) r10:x2 = r8:x2 r0:x2\n"
         "I16_TO_F32 (16) r10:x2 = r10:x2\n"
         "MUL_F32 (16) r10:x2 = r10:x2 #0x3d800000\n"
         "ADD_F32 (16) r11:x2 = r10:x2 #0x3f000000\n"
         "SAMPLE_COUNT_RASTERIZER (16) g2 r12:x8 r0 = r0\n"
         "SPLIT (16) g2 r13:x2 r14:x2 r15:x2 r16:x2 = r12:x8\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (16) g2 r17:x2 = r18\n"
         "ADD_I32 (16) g2 r19:x2 = r13:x2 r17:x2\n"
         "SHL (16) g2 r19:x2 = r19:x2 #0x1\n"
         "CMP_U32 (16) g2 f20 = r13:x2 #0x1\n"
         "MOV (16) g2 r19:x2 = #0 f20\n"
         "ARRAY_READ (16) g2 r21:x2 = r19:x2 r0:x2\n"
         "I16_TO_F32 (16) g2 r21:x2 = r21:x2\n"
         "MUL_F32 (16) g2 r21:x2 = r21:x2 #0x3d800000\n"
         "ADD_F32 (16) g2 r22:x2 = r21:x2 #0x3f000000\n"
         "SAMPLE_POSITION_TABLE_Y (16) r23:x2 =\n"
         "SAMPLE_COUNT_RASTERIZER (16) r24:x8 r0 = r0\n"
         "SPLIT (16) r25:x2 r26:x2 r27:x2 r28:x2 = r24:x8\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (16) r29:x2 = r7\n"
         "ADD_I32 (16) r30:x2 = r25:x2 r29:x2\n"
         "SHL (16) r30:x2 = r30:x2 #0x1\n"
         "CMP_U32 (16) f31 = r25:x2 #0x1\n"
         "MOV (16) r30:x2 = #0 f31\n"
         "ARRAY_READ (16) r32:x2 = r30:x2 r23:x2\n"
         "I16_TO_F32 (16) r32:x2 = r32:x2\n"
         "MUL_F32 (16) r32:x2 = r32:x2 #0x3d800000\n"
         "ADD_F32 (16) r33:x2 = r32:x2 #0x3f000000\n"
         "SAMPLE_COUNT_RASTERIZER (16) g2 r34:x8 r0 = r0\n"
         "SPLIT (16) g2 r35:x2 r36:x2 r37:x2 r38:x2 = r34:x8\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (16) g2 r39:x2 = r18\n"
         "ADD_I32 (16) g2 r40:x2 = r35:x2 r39:x2\n"
         "SHL (16) g2 r40:x2 = r40:x2 #0x1\n"
         "CMP_U32 (16) g2 f41 = r35:x2 #0x1\n"
         "MOV (16) g2 r40:x2 = #0 f41\n"
         "ARRAY_READ (16) g2 r42:x2 = r40:x2 r23:x2\n"
         "I16_TO_F32 (16) g2 r42:x2 = r42:x2\n"
         "MUL_F32 (16) g2 r42:x2 = r42:x2 #0x3d800000\n"
         "ADD_F32 (16) g2 r43:x2 = r42:x2 #0x3f000000\n",
         {{11, 33}, {22, 43}}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_C);
        bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_POSITION, 0, SHADER_MASK::XY, SHADER_INTERPOLATION_MODE::CONSTANT);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        CSimdRegisterMapPixel& map = bench.map;
        // The sample index registers of the two halves as they appear in the listings; at 8 lanes
        // only the first is looked at.
        const uint32_t indices[] = {7, 18};
        // The map gives one instance at 8 lanes and two at 32, and each case must list as many
        // position pairs, since the vector is indexed without a bounds check.
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            EXPECT_EQ(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PAYLOAD, instance), indices[instance]);
            EXPECT_EQ(map.GetOutputRegister(0, 0, instance, 0), test.positions[instance].first);
            EXPECT_EQ(map.GetOutputRegister(0, 1, instance, 0), test.positions[instance].second);
        }
    }
}

} // namespace
} // namespace TARN
