/*
 * Pins down how the outputs of a vertex shader are found and sent: which registers count as
 * position, point size, array indices and distances, and which messages carry them. The
 * declarations, the key and the target are filled in before any translation, because the emitted
 * code depends on them. The two scan tests call ScanVertexOutputs and read the result from the
 * layer; the others run TranslateEmptyMain and inspect what it left behind, either as printed
 * message strings or instruction by instruction in bench.block. Expected registers are looked up
 * through bench.map, so the tests do not rest on fixed register numbers.
 */
#include "translate/stages/vertex/vertex_simd_translator.h"

#include "tests/translate/stages/vertex/vertex_simd_bench.h"

namespace TARN
{
namespace
{

// ---- The output scan

TEST(VertexSimdOutputs, TheScanFindsTheSpecialOutputs)
{
    SVertexBench bench;
    CVertexShader& shader = *bench.shader;
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZ); // not the full mask: no position
    shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    // Mask Y puts the value in channel 1, hence the expected {2, 1}. The point size declared after
    // it in o3 must not replace it.
    shader.DeclareOutput(2, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::Y);
    shader.DeclareOutput(3, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::X);
    shader.DeclareOutput(4, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZW);
    // Channels 2 and 3 of o5 join the list behind the four of o4, so clip and cull distances share
    // one sequence: {4, 0} is distance 0 and {5, 2} is distance 4.
    shader.DeclareOutput(5, SHADER_USAGE::CULL_DISTANCE, 0, SHADER_MASK::ZW);
    shader.DeclareOutput(6, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::W);
    shader.DeclareOutput(7, SHADER_USAGE::VIEWPORT_INDEX, 0, SHADER_MASK::Z);
    CVertexShaderSimdTranslator& layer = bench.Layer();
    // The scan has to run before its results are read below, and a failure stops the test here
    // because nothing after it would mean anything.
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    const SVertexOutputScan& scan = layer.GetOutputScan();
    EXPECT_EQ(scan.positionRegister, 1u);
    EXPECT_EQ(scan.pointSize, (SRegisterChannel{2, 1})) << "only the first point size counts";
    EXPECT_TRUE(scan.hasRenderTargetArrayIndex);
    EXPECT_EQ(scan.renderTargetArrayIndex, (SRegisterChannel{6, 3}));
    EXPECT_EQ(scan.viewportArrayIndex, (SRegisterChannel{7, 2}));
    const std::vector<SRegisterChannel> distances(layer.GetClipCullChannels().begin(), layer.GetClipCullChannels().end());
    EXPECT_EQ(distances, (std::vector<SRegisterChannel>{{4, 0}, {4, 1}, {4, 2}, {4, 3}, {5, 2}, {5, 3}}));
}

// Too many distances are no error: the scan still succeeds and the list simply ends at the
// target's limit.
TEST(VertexSimdOutputs, DistancesBeyondTheCapacityAreLeftOut)
{
    SVertexBench bench;
    const uint32_t capacity = bench.target.GetCapabilities().maxUserClipPlanes;
    // Two outputs more than the rounded-down quotient exceed the limit whatever it is. A capacity
    // of 8 would give 4 outputs with 16 channels, of which 8 may stay.
    for (uint32_t output = 0; output < capacity / 4 + 2; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::CLIP_DISTANCE, output, SHADER_MASK::XYZW);
    CVertexShaderSimdTranslator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    EXPECT_EQ(layer.GetClipCullChannels().size(), capacity);
}

// ---- The output write: the messages of the entry, worked out by hand

TEST(VertexSimdOutputWrite, SendsTheHeaderGroupsAndThenEveryOutputTwoSlotsAMessage)
{
    struct SOutput
    {
        uint32_t number;
        SHADER_USAGE usage;
        SHADER_MASK mask;
    };
    struct SCase
    {
        const char* name;
        CLIENT client;
        std::vector<SOutput> outputs;
        // Copied into hasClipCullOutput. The test sets that flag by hand, so a case with a
        // CLIP_DISTANCE output has to ask for the clip groups here as well.
        bool clipCull;
        // One string a message, in sending order: the slot behind the @, the groups that the
        // message carries, and "end" on the one that finishes the thread.
        std::vector<std::string> writes;
        // True when slots 2 and 3 are skipped, so that the first output goes to slot 4.
        bool hasGap;
    };
    constexpr SHADER_USAGE position = SHADER_USAGE::POSITION;
    constexpr SHADER_USAGE colour = SHADER_USAGE::PRIMARY_COLOR;
    constexpr SHADER_USAGE plain = SHADER_USAGE::TEXTURE_COORDINATE;
    constexpr SHADER_MASK all = SHADER_MASK::XYZW;
    // A message holds up to two groups and the slots advance by two, so five outputs behind a
    // header take slots 2, 4 and 6, the last with o4 alone. With three or four outputs Direct3D 9
    // starts them at slot 4 instead. A lone Direct3D 9 position is also the highest output, so it
    // is not sent again and the header message has to carry the end itself.
    const SCase cases[] = {
        {"the position is written again as an output",
         CLIENT::D3D10,
         {{0, position, all}, {1, colour, all}},
         false,
         {"@0 hdr pos", "@2 o0 o1 end"},
         false},
        {"Direct3D 9 keeps a position that is not the highest output",
         CLIENT::D3D9,
         {{0, position, all}, {1, colour, all}},
         false,
         {"@0 hdr pos", "@2 o0 o1 end"},
         false},
        {"Direct3D 9 drops a position in the highest output",
         CLIENT::D3D9,
         {{0, colour, all}, {1, position, all}},
         false,
         {"@0 hdr pos", "@2 o0 end"},
         false},
        {"Direct3D 9 with three outputs leaves a gap behind the first message",
         CLIENT::D3D9,
         {{0, position, all}, {1, colour, all}, {2, plain, all}},
         false,
         {"@0 hdr pos", "@4 o0 o1", "@6 o2 end"},
         true},
        {"without header values the outputs start at slot 2",
         CLIENT::D3D10,
         {{0, plain, all}, {1, plain, all}, {2, plain, all}},
         false,
         {"@2 o0 o1", "@4 o2 end"},
         false},
        {"clip distances add the two clip groups",
         CLIENT::D3D10,
         {{0, position, all}, {1, SHADER_USAGE::CLIP_DISTANCE, all}},
         true,
         {"@0 hdr pos", "@2 clip0 clip1", "@4 o0 o1 end"},
         false},
        {"a vertex without outputs still ends its thread", CLIENT::D3D10, {}, false, {"@0 hdr end"}, false},
        {"Direct3D 9 with four outputs leaves a gap too",
         CLIENT::D3D9,
         {{0, position, all}, {1, colour, all}, {2, plain, all}, {3, plain, all}},
         false,
         {"@0 hdr pos", "@4 o0 o1", "@6 o2 o3 end"},
         true},
        {"Direct3D 9 with five outputs leaves none",
         CLIENT::D3D9,
         {{0, position, all}, {1, colour, all}, {2, plain, all}, {3, plain, all}, {4, plain, all}},
         false,
         {"@0 hdr pos", "@2 o0 o1", "@4 o2 o3", "@6 o4 end"},
         false},
        {"a Direct3D 9 position alone takes no gap", CLIENT::D3D9, {{0, position, all}}, false, {"@0 hdr pos end"}, false},
    };
    // The later generations, the newest core among them, write the vertex as LoomC does.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(std::string(test.name) + " on family " + std::to_string(static_cast<uint32_t>(family)));
            // A new bench for each case and family keeps the declarations and the emitted code of
            // one run out of the next.
            SVertexBench bench(test.client, family);
            for (const SOutput& output : test.outputs)
                bench.shader->DeclareOutput(output.number, output.usage, 0, output.mask);
            bench.shader->GetProgramData().hasClipCullOutput = test.clipCull;
            bench.TranslateEmptyMain();
            EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
            // Has to agree with the printed slots: a gap goes together with a jump from @0 to @4.
            EXPECT_EQ(bench.Layer().HasOutputGap(), test.hasGap);
        }
    }
}

// The mark belongs to the output, not to the value: with o0 invariant, its group in the message at
// slot 2 is marked, while the same position beside the header stays unmarked.
TEST(VertexSimdOutputWrite, AnInvariantOutputMarksItsGroupInItsMessage)
{
    // The header and the position are never marked; an output's group is, in whichever half of its message it lands.
    struct SCase
    {
        std::vector<uint32_t> invariant;
        // A star behind a group shows the invariant mark.
        std::vector<std::string> writes;
    };
    const SCase cases[] = {
        {{}, {"@0 hdr pos", "@2 o0 o1", "@4 o2 end"}},
        {{1}, {"@0 hdr pos", "@2 o0 o1*", "@4 o2 end"}},
        {{0, 2}, {"@0 hdr pos", "@2 o0* o1", "@4 o2* end"}},
    };
    for (const SCase& test : cases)
    {
        // The number of invariant outputs is 0, 1 or 2, which is enough to tell the three cases
        // apart in a failure report.
        SCOPED_TRACE(test.invariant.size());
        SVertexBench bench(CLIENT::D3D10);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(2, SHADER_USAGE::TEXTURE_COORDINATE, 1, SHADER_MASK::XYZW);
        for (const uint32_t number : test.invariant)
            bench.shader->SetOutputInvariant(number);
        bench.TranslateEmptyMain();
        EXPECT_EQ(bench.PrintOutputWrites(), test.writes);
    }
}

TEST(VertexSimdOutputWrite, ClipPlanesAreReadByTheRankOfTheirEnabledBit)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    // The hole at bit 1 makes rank and bit number differ. Plane 2 has rank 1, so its elements
    // start at 4 * 1 = 4, but its distance still goes to the channel of its bit number, 2.
    bench.key.clipPlaneMask = 0b101;
    bench.TranslateEmptyMain();

    // Planes 0 and 2 are the first two enabled ones: channels 0-3 and 4-7 of the one plane register. Their distances go
    // to channels 0 and 2 of the first clip group.
    const uint32_t planes = bench.map.GetClipPlaneRegister(0);
    std::vector<uint32_t> elements;
    std::vector<uint32_t> distances;
    for (const CIRInstruction& instruction : bench.block)
    {
        // The elements are gathered in the order of emission, so the expected 0 to 7 also demands
        // that plane 0 is handled before plane 2.
        if (instruction.Opcode() == IR_OPCODE::BROADCAST && instruction.Source(0).Register() == planes)
            elements.push_back(instruction.Source(0).Element());
        // The clip channels are first cleared with immediate zeros. Leaving those moves out keeps
        // just the copies of computed distances. The destination count is tested first because
        // Destination(0) is read below.
        if (instruction.Opcode() == IR_OPCODE::MOV && instruction.GetDestinationCount() != 0 &&
            !instruction.Source(0).IsImmediate())
        {
            for (uint32_t channel = 0; channel < 4; ++channel)
                if (instruction.Destination(0).Register() == bench.map.GetClipGroupRegister(0, channel))
                    distances.push_back(channel);
        }
    }
    EXPECT_EQ(elements, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(distances, (std::vector<uint32_t>{0, 2}));
}

// The declared mask decides which channel a distance is read from, and its place among the
// distances decides which clip channel it goes to.
TEST(VertexSimdOutputWrite, ClipDistancesTakeTheChannelThatTheyAreDeclaredIn)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::ZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    bench.TranslateEmptyMain();
    // o1.z and o1.w are distances 0 and 1.
    std::vector<std::pair<uint32_t, uint32_t>> copies;
    // Each pair is the clip channel written and the channel of o1 that it comes from. A copy from
    // another register adds no pair, so a wrong source shows up as a missing entry.
    for (const CIRInstruction& instruction : bench.block)
    {
        // Skips the zeros that the clip channels start with.
        if (instruction.Opcode() != IR_OPCODE::MOV || instruction.Source(0).IsImmediate())
            continue;
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (instruction.Destination(0).Register() == bench.map.GetClipGroupRegister(0, channel))
                for (uint32_t from = 0; from < 4; ++from)
                    if (instruction.Source(0).Register() == bench.map.GetThirdTableElementRegister(1, from, 0, 0))
                        copies.emplace_back(channel, from);
    }
    EXPECT_EQ(copies, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 3}}));
}

TEST(VertexSimdOutputWrite, TheRenderTargetArrayIndexIsClampedIntoTheHeader)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::X);
    bench.TranslateEmptyMain();
    std::vector<std::string> clamp;
    // The clamp is two compare-and-select pairs, one for each bound, recorded with the immediate
    // that each uses. An index of -5 leaves the first pair as 0, and 3000 passes it and leaves the
    // second as 2047.
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::CMP_I32 || instruction.Opcode() == IR_OPCODE::SELECT)
            clamp.push_back(std::string(instruction.Opcode() == IR_OPCODE::CMP_I32 ? "CMP_I32 " : "SELECT ") +
                            std::to_string(instruction.Source(1).IsImmediate() ? instruction.Source(1).Immediate() : 0));
    }
    EXPECT_EQ(clamp, (std::vector<std::string>{"CMP_I32 0", "SELECT 0", "CMP_I32 2047", "SELECT 2047"}));
    bool writesHeaderIndex = false;
    // The SELECT that ends the clamp has to write the index's header register itself, without a
    // move behind it.
    for (const CIRInstruction& instruction : bench.block)
        writesHeaderIndex = writesHeaderIndex || (instruction.Opcode() == IR_OPCODE::SELECT &&
                                                  instruction.Destination(0).Register() == bench.map.GetHeaderRegister(1));
    EXPECT_TRUE(writesHeaderIndex);
}

// ---- The end of the program

TEST(VertexSimdOutputWrite, OpenGLColoursAreClampedWhenTheKeyAsks)
{
    for (const bool clamps : {false, true})
    {
        SVertexBench bench(CLIENT::OPENGL);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        // Only x and y are declared, so z and w must not turn up among the saturated moves even
        // when the key asks for clamping.
        bench.shader->DeclareOutput(1, SHADER_USAGE::BACK_SECONDARY_COLOR, 0, SHADER_MASK::XY);
        bench.key.clampsColors = clamps;
        bench.TranslateEmptyMain();
        std::vector<uint32_t> saturated;
        for (const CIRInstruction* move : Select(bench.block, IR_OPCODE::MOV))
        {
            // Clamping shows as the saturate flag on a move into the output's own register; moves
            // without the flag are of no interest here.
            if (!move->Destination(0).IsSaturated())
                continue;
            for (uint32_t channel = 0; channel < 4; ++channel)
                if (move->Destination(0).Register() == bench.map.GetThirdTableElementRegister(1, channel, 0, 0))
                    saturated.push_back(channel);
        }
        EXPECT_EQ(saturated, clamps ? (std::vector<uint32_t>{0, 1}) : (std::vector<uint32_t>{}));
    }
}

TEST(VertexSimdOutputWrite, IndexedOutputsOfALargeSetAreReadBackFromMemory)
{
    SVertexBench bench;
    // Nine outputs of four channels make the 36 loads expected below.
    for (uint32_t output = 0; output < 9; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
    bench.shader->DeclareIndexedOutput(0, 8);
    bench.TranslateEmptyMain();
    const std::vector<const CIRInstruction*> loads = Select(bench.block, IR_OPCODE::LOAD_STATELESS_PER_LANE);
    // Has to hold before the loops, which take the place of a load in this list as its element
    // number.
    ASSERT_EQ(loads.size(), 36u);
    // Each read's offsets start from the lane numbers in its own register.
    std::set<uint32_t> laneNumbers;
    // Gathered in a set because the reads may have a LANE_ID each; a load may start from the
    // result of any of them.
    for (const CIRInstruction* lanes : Select(bench.block, IR_OPCODE::LANE_ID))
        laneNumbers.insert(lanes->Destination(0).Register());
    for (const CIRInstruction* load : loads)
        EXPECT_TRUE(laneNumbers.contains(load->Source(1).Register()));
    // Channel c of output r lies at element c + 4r of the output area.
    const uint32_t base = bench.map.GetOutputBaseOffset();
    // The loads must come output by output, x to w. Load 9 is channel 1 of output 2, as 1 + 4 * 2
    // = 9, and reads at base + 9.
    for (uint32_t index = 0; index < loads.size(); ++index)
    {
        EXPECT_EQ(loads[index]->Source(2).Immediate(), base + index);
        EXPECT_EQ(loads[index]->Source(0).Register(), bench.map.GetPayloadHeaderRegister());
    }
}

TEST(VertexSimdOutputWrite, TheWorkaroundKeepsThePayloadHeaderAliveToTheEnd)
{
    for (const bool isOn : {false, true})
    {
        SVertexBench bench;
        bench.target.Set(WORKAROUND::KEEP_HEADER_ALIVE_AT_END, isOn);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        bench.TranslateEmptyMain();
        const std::vector<const CIRInstruction*> uses = Select(bench.block, IR_OPCODE::KEEP_ALIVE);
        // Without the workaround no such instruction may appear; with it, the count guards the
        // access to uses[0].
        ASSERT_EQ(uses.size(), isOn ? 1u : 0u);
        if (isOn)
        {
            EXPECT_EQ(uses[0]->Source(0).Register(), bench.map.GetPayloadHeaderRegister());
            // Compares addresses: the use has to be the very last instruction of the block, so
            // that the header register stays live through the message that ends the thread.
            EXPECT_EQ(bench.block.Last(), uses[0]) << "after the last message";
        }
    }
}

// Neither a position nor a clip vertex output is declared, so the enabled plane has no vector to
// be multiplied with and no product may be emitted.
TEST(VertexSimdOutputWrite, WithoutAClipVectorTheDistancesStayZero)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    bench.key.clipPlaneMask = 0b1;
    bench.TranslateEmptyMain();
    EXPECT_TRUE(Select(bench.block, IR_OPCODE::MUL_F32).empty());
    // The clip groups are still sent because the flag asks for them. No header message goes out
    // ahead of them, so they take slot 2 and o0 follows at slot 4.
    EXPECT_EQ(bench.PrintOutputWrites(), (std::vector<std::string>{"@2 clip0 clip1", "@4 o0 end"}));
}

TEST(VertexSimdOutputWrite, TheClipVectorIsTheClipVertexOutputOrTheTransformedInputPosition)
{
    struct SCase
    {
        const char* name;
        bool hasClipVertexOutput;
        bool transformsClipVertex;
        uint32_t matrixReads;          ///< broadcasts of the clip matrix
        uint32_t vectorRegisterOutput; ///< output register whose channels the plane products read, or 9 for none
    };
    // The first case asks for the clip matrix too and still expects no matrix reads: a declared
    // clip vertex output takes precedence. The third reads four rows of four elements, which makes
    // 16.
    const SCase cases[] = {
        {"the clip vertex output", true, true, 0, 1},
        {"the position output", false, false, 0, 0},
        {"the input position through the clip matrix", false, true, 16, 9},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexBench bench;
        // Present in all three cases, so the second one shows that the position output is
        // preferred even though an input position exists.
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        if (test.hasClipVertexOutput)
            bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_VERTEX, 0, SHADER_MASK::XYZW);
        bench.shader->GetProgramData().hasClipCullOutput = true;
        bench.key.clipPlaneMask = 0b1;
        bench.key.transformsClipVertex = test.transformsClipVertex;
        bench.TranslateEmptyMain();
        uint32_t matrixReads = 0;
        for (const CIRInstruction* broadcast : Select(bench.block, IR_OPCODE::BROADCAST))
        {
            const uint32_t number = broadcast->Source(0).Register();
            // The matrix is spread over two registers, so a broadcast from either adds 1 to the
            // count.
            matrixReads += number == bench.map.GetClipMatrixRegister(0) || number == bench.map.GetClipMatrixRegister(1);
        }
        EXPECT_EQ(matrixReads, test.matrixReads);
        // The plane's product starts from channel x of the vector.
        const std::vector<const CIRInstruction*> products = Select(bench.block, IR_OPCODE::MUL_F32);
        ASSERT_FALSE(products.empty());
        // With one plane enabled the last MUL_F32 is the plane's, because any products with the
        // matrix have to come before it. Source 0 is the plane's element and source 1 the channel
        // of the vector.
        const uint32_t vector = products.back()->Source(1).Register();
        const bool readsOutput = test.vectorRegisterOutput < 9;
        // The remainder turns the marker 9 into output 0, which is declared, so the lookup stays
        // valid; the comparison is then expected to be false.
        EXPECT_EQ(vector == bench.map.GetThirdTableElementRegister(test.vectorRegisterOutput % 9, 0, 0, 0), readsOutput);
    }
}

} // namespace
} // namespace TARN
