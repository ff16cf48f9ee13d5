/*
 * Checks how the pixel translator stores output elements and turns them into render-target writes.
 * The element tests call the store, clamp and table lookup methods directly; the target tests
 * declare outputs, finalize them, run EmitRenderTargetWrites and examine the writes left in the
 * block. Which write is chosen depends on the outputs, the lane width and the pipeline state,
 * while discards, the client and the core family change the flags, the extra sources and the
 * instructions around the writes. Expected registers come from the bench's map, which the
 * translator shares, so the tests do not depend on the numbering.
 */
#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

// Covers three helpers: the lookup of a payload register by table, the copy of a working register
// into an output element, and the clamp of a conservative depth. For each it also tries an
// argument that the helper does not accept.
TEST(PixelElements, StoreAndClampThroughTheElementTables)
{
    using TABLE = CPixelShaderTranslator::PIXEL_TABLE;
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    SPixelBench bench(32);
    CPixelShaderTranslator& layer = *bench.layer;
    // The kinds of the fifth and seventh tables are not in table order.
    EXPECT_EQ(layer.GetPixelTableRegister(TABLE::BARYCENTRIC_D, 1, 2), bench.map.GetBarycentricRegister(GROUP::D, 1, 2));
    EXPECT_EQ(layer.GetPixelTableRegister(TABLE::BARYCENTRIC_C, 0, 3), bench.map.GetBarycentricRegister(GROUP::C, 0, 3));
    // A table value without registers gives 0, and so does component 4 in the next check, one past
    // the last component accepted above. The lookup reports no error, so a caller has to treat 0
    // as no register.
    EXPECT_EQ(layer.GetPixelTableRegister(TABLE{2}, 0, 0), 0u);
    EXPECT_EQ(layer.GetPixelTableRegister(TABLE::BARYCENTRIC_A, 0, 4), 0u);

    // Copies component 2 of working slot 1 into component 0 of output element 3. At 32 lanes this
    // takes two copies, the second marked g2 and using the registers of instance 1.
    ASSERT_TRUE(layer.StoreElementComponent(bench.block, 1, 2, CPixelShaderTranslator::ELEMENT_FILE::OUTPUT, 3, 0).Succeeded());
    const auto r = [](uint32_t number) { return "r" + std::to_string(number) + ":x2"; };
    EXPECT_EQ(PrintInstructions(bench.block), "COPY (16) " + r(bench.map.GetThirdTableElementRegister(3, 0, 0, 0)) + " = " +
                                                  r(bench.map.GetWorkingRegister(1, 2, 0)) + "\nCOPY (16) g2 " +
                                                  r(bench.map.GetThirdTableElementRegister(3, 0, 1, 0)) + " = " +
                                                  r(bench.map.GetWorkingRegister(1, 2, 1)) + "\n")
        << "an element that is not indexed has no memory copy";
    // A file value that the store does not handle is reported as a failure rather than ignored.
    EXPECT_FALSE(layer.StoreElementComponent(bench.block, 0, 0, CPixelShaderTranslator::ELEMENT_FILE{4}, 0, 0).Succeeded());

    // Empties the block so that the position 0 checked below is the start of the clamp and not of
    // the earlier copies.
    bench.block.Clear();
    // A depth declared less-or-equal may only move down, hence MIN; the greater-or-equal form in
    // the last test of the PixelTargets group uses MAX.
    ASSERT_TRUE(layer.EmitOutputValueOp(bench.block, 0, 0, SHADER_USAGE::DEPTH_LESS_EQUAL).Succeeded());
    const std::string clamps = PrintInstructions(bench.block);
    EXPECT_EQ(clamps.find("MIN_F32 (16) r"), 0u);
    EXPECT_NE(clamps.find("MIN_F32 (16) g2 r"), std::string::npos) << "each instance clamps its own depth:\n" << clamps;
    // A plain depth has no bound to respect, and asking for its operation is an error, so the
    // caller must choose by usage before calling.
    EXPECT_FALSE(layer.EmitOutputValueOp(bench.block, 0, 0, SHADER_USAGE::DEPTH).Succeeded());
}

// An output that the shader addresses by a run-time index needs a copy in memory besides its
// register, and StoreElementComponent writes both in one call.
TEST(PixelElements, AnIndexedOutputAlsoGoesToMemory)
{
    SPixelBench bench(16);
    bench.shader->GetOutputDeclarations()->SetIndexed(1, true);
    // A base other than 0 makes the check below notice when it is left out: component 2 of element
    // 1 lies at (2 + 4) * 2 = 12 rows, and the base moves it to 17.
    bench.map.MemoryLayout() = {.registerBase = 5};
    ASSERT_TRUE(
        bench.layer->StoreElementComponent(bench.block, 0, 0, CPixelShaderTranslator::ELEMENT_FILE::OUTPUT, 1, 2).Succeeded());
    // The memory store is the last instruction, after the register copy, so the end of the block
    // is the place to look for it.
    const CIRInstruction* store = bench.block.Last();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Opcode(), IR_OPCODE::STORE_STATELESS_BLOCK);
    // ((component 2 + 4 * element 1) * one instance + 0) * two rows, past the output area's base.
    EXPECT_EQ(store->Source(2).Immediate(), (2u + 4u) * 2u + 5u);
    // The translator counts these stores; one call at 16 lanes is one instance and therefore one
    // write.
    EXPECT_EQ(bench.layer->GetIndexedOutputWriteCount(), 1u);
}

// A table of output combinations with the opcodes expected for them, run for each tested core
// family with and without discards. The opcodes must not depend on either; the loop then checks
// what does, namely the live-pixel flag and the additional sample source.
TEST(PixelTargets, EachCombinationOfOutputsPicksItsWrite)
{
    using enum SHADER_USAGE;
    // Returns a set-up function. The count is captured by value because the function runs long
    // after this call has returned. Targets 0 to count - 1 take the elements of the same numbers,
    // so further outputs must be declared from element count on.
    const auto colors = [](uint32_t count) {
        return [count](SPixelBench& bench) {
            for (uint32_t target = 0; target < count; ++target)
                bench.shader->DeclareOutput(target, PRIMARY_COLOR, target, SHADER_MASK::XYZW);
        };
    };
    // Chains two set-ups in order and nests for more. Both are captured by value, since the
    // parameters end with this call.
    const auto with = [](std::function<void(SPixelBench&)> first, std::function<void(SPixelBench&)> second) {
        return [first, second](SPixelBench& bench) {
            first(bench);
            second(bench);
        };
    };
    // Serves any one-component output, the sample mask included. The element must not collide with
    // a colour: three colours take 0 to 2, so a depth goes to 3 and a mask to 4.
    const auto depth = [](SHADER_USAGE usage, uint32_t output) {
        return [usage, output](SPixelBench& bench) { bench.shader->DeclareOutput(output, usage, 0, SHADER_MASK::X); };
    };
    // Stencil is a flag of the pixel data here, not a declared output, and so takes no element
    // number.
    const auto stencil = [](SPixelBench& bench) { bench.shader->GetPixelData().writesStencil = true; };
    struct SCase
    {
        const char* name;
        uint32_t width;
        std::function<void(SPixelBench&)> setUp;
        bool isEarlyOut;
        /// The opcodes of the writes, in the order they are made.
        const char* opcodes;
    };
    // The single-source forms are regular. Depth adds 2 and the sample mask adds 4: at one row a
    // colour is 825, with depth 827, with the mask 829, with both 831. Carrying the first target's
    // alpha adds 1, as in 825 826 826. Dual-source forms step by 1 for depth and by 2 for the
    // mask: 817, 818, 819, 820. The table picks dual source for exactly two colours, and at two
    // instances lists all writes of a target before the next target's.
    const SCase cases[] = {
        {"no output, one row", 8, [](SPixelBench&) {}, false, "860"},
        {"no output, two rows", 16, [](SPixelBench&) {}, false, "850"},
        {"depth only", 16, depth(DEPTH, 0), false, "852"},
        {"depth only, one row", 8, depth(DEPTH, 2), false, "862"},
        {"one colour", 16, colors(1), false, "807"},
        {"colour and depth", 8, with(colors(1), depth(DEPTH, 1)), false, "827"},
        {"colour and sample mask", 8, with(colors(1), depth(OUTPUT_COVERAGE_MASK, 1)), false, "829"},
        {"a sample mask that the pipeline ignores", 8,
         with(with(colors(1), depth(OUTPUT_COVERAGE_MASK, 1)), [](SPixelBench& bench) { bench.state.ignoresCoverageOutput = 1; }),
         false, "825"},
        {"colour and stencil", 8, with(colors(1), stencil), false, "841"},
        {"one colour, one row", 8, colors(1), false, "825"},
        {"colour, depth and sample mask, one row", 8, with(with(colors(1), depth(DEPTH, 1)), depth(OUTPUT_COVERAGE_MASK, 2)),
         false, "831"},
        {"colour, depth and sample mask, two rows", 16, with(with(colors(1), depth(DEPTH, 1)), depth(OUTPUT_COVERAGE_MASK, 2)),
         false, "813"},
        {"colour, depth and stencil", 8, with(with(colors(1), depth(DEPTH, 1)), stencil), false, "843"},
        {"colour, stencil and sample mask", 8, with(with(colors(1), depth(OUTPUT_COVERAGE_MASK, 1)), stencil), false, "845"},
        {"colour, depth, stencil and sample mask", 8,
         with(with(with(colors(1), depth(DEPTH, 1)), depth(OUTPUT_COVERAGE_MASK, 2)), stencil), false, "847"},
        {"depth and sample mask without colour, one row", 8, with(depth(DEPTH, 0), depth(OUTPUT_COVERAGE_MASK, 1)), false, "866"},
        {"depth and sample mask without colour, two rows", 16, with(depth(DEPTH, 0), depth(OUTPUT_COVERAGE_MASK, 1)), false,
         "856"},
        {"stencil and depth without colour", 8, with(depth(DEPTH, 0), stencil), false, "870"},
        {"three targets and stencil carry the first alpha after the first", 8, with(colors(3), stencil), false, "841 842 842"},
        {"three targets carry the first alpha after the first", 8, colors(3), false, "825 826 826"},
        {"three targets without the first alpha", 8,
         with(colors(3), [](SPixelBench& bench) { bench.state.omitsSourceAlpha = 1; }), false, "825 825 825"},
        {"three targets with depth and mask, two rows", 16,
         with(with(colors(3), depth(DEPTH, 3)), depth(OUTPUT_COVERAGE_MASK, 4)), false, "813 814 814"},
        // The forms that carry the first alpha after the first target, at each width and with each further output.
        {"three targets with depth, one row", 8, with(colors(3), depth(DEPTH, 3)), false, "827 828 828"},
        {"three targets with the sample mask, one row", 8, with(colors(3), depth(OUTPUT_COVERAGE_MASK, 3)), false, "829 830 830"},
        {"three targets with depth and mask, one row", 8, with(with(colors(3), depth(DEPTH, 3)), depth(OUTPUT_COVERAGE_MASK, 4)),
         false, "831 832 832"},
        {"three targets with depth and stencil", 8, with(with(colors(3), depth(DEPTH, 3)), stencil), false, "843 844 844"},
        {"three targets with the sample mask and stencil", 8, with(with(colors(3), depth(OUTPUT_COVERAGE_MASK, 3)), stencil),
         false, "845 846 846"},
        {"three targets with depth, mask and stencil", 8,
         with(with(with(colors(3), depth(DEPTH, 3)), depth(OUTPUT_COVERAGE_MASK, 4)), stencil), false, "847 848 848"},
        {"colour and sample mask, two rows", 16, with(colors(1), depth(OUTPUT_COVERAGE_MASK, 1)), false, "811"},
        {"three targets with depth, two rows", 16, with(colors(3), depth(DEPTH, 3)), false, "809 810 810"},
        {"three targets with the sample mask, two rows", 16, with(colors(3), depth(OUTPUT_COVERAGE_MASK, 3)), false,
         "811 812 812"},
        {"the sample mask without colour, one row", 8, depth(OUTPUT_COVERAGE_MASK, 0), false, "864"},
        {"the sample mask without colour, two rows", 16, depth(OUTPUT_COVERAGE_MASK, 0), false, "854"},
        {"stencil without colour", 8, stencil, false, "868"},
        {"stencil and sample mask without colour", 8, with(depth(OUTPUT_COVERAGE_MASK, 0), stencil), false, "872"},
        {"stencil, depth and sample mask without colour", 8, with(with(depth(DEPTH, 0), depth(OUTPUT_COVERAGE_MASK, 1)), stencil),
         false, "874"},
        {"two colours are one dual-source write a row, then the second target", 16, colors(2), false, "817 821 808"},
        {"dual source with the sample mask", 16, with(colors(2), depth(OUTPUT_COVERAGE_MASK, 2)), false, "819 823 812"},
        {"dual source with depth and mask", 16, with(with(colors(2), depth(DEPTH, 2)), depth(OUTPUT_COVERAGE_MASK, 3)), false,
         "820 824 814"},
        {"dual source with stencil at one row", 8, with(colors(2), stencil), false, "833 842"},
        {"dual source with depth, mask and stencil at one row", 8,
         with(with(with(colors(2), depth(DEPTH, 2)), depth(OUTPUT_COVERAGE_MASK, 3)), stencil), false, "836 848"},
        {"dual source with depth", 16, with(colors(2), depth(DEPTH, 2)), false, "818 822 810"},
        {"dual source at one row", 8, colors(2), false, "817 826"},
        {"one colour, two instances", 32, colors(1), false, "807 807"},
        {"colour and depth, two instances", 32, with(colors(1), depth(DEPTH, 1)), false, "809 809"},
        {"three targets, two instances", 32, colors(3), false, "807 807 808 808 808 808"},
        {"dual source, two instances", 32, colors(2), false, "817 821 817 821 808 808"},
        {"the early-out form writes only the last target, without colour", 8, colors(3), true, "861"},
        {"the early-out form of one target", 16, colors(1), true, "850"},
        {"a replicated clear", 16,
         with(colors(1), [](SPixelBench& bench) { bench.shader->GetPixelData().clearShaderType = CLEAR_PS{1}; }), false, "815"},
        {"a clear straight from an attribute", 16,
         with(colors(1), [](SPixelBench& bench) { bench.shader->GetPixelData().clearShaderType = CLEAR_PS{2}; }), false, "849"},
    };
    // Every generation picks the same writes; LoomD's carry the sample that they write, here the pixel's.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const SCase& test : cases)
            for (const bool discards : {false, true})
            {
                SCOPED_TRACE(std::string(GetGenerationName(family)) + ": " + test.name + (discards ? ", discarding" : ""));
                // A new bench for every combination, because the set-up changes the declarations
                // and the pipeline state and the writes stay in the block.
                SPixelBench bench(test.width, family);
                // Has to come before the declarations are finalized, as most set-ups declare
                // outputs.
                test.setUp(bench);
                bench.shader->GetPixelData().discardsPixels = discards;
                ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
                EXPECT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, test.isEarlyOut).Succeeded());
                // Compares the complete list in order, so a missing, surplus or misplaced write
                // fails.
                EXPECT_EQ(PrintWriteOpcodes(bench.block), test.opcodes);
                // Where lanes may have been discarded a write takes the live pixels: as its predicate, or with a header as the
                // header's pixel mask.
                const auto live = [&](uint32_t half) {
                    return bench.map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::LIVE_PIXELS, half);
                };
                for (const CIRInstruction& instruction : bench.block)
                {
                    // The kind is tested before the cast below, which itself checks nothing.
                    if (instruction.Kind() != IR_KIND::RENDER_TARGET_WRITE)
                        continue;
                    const auto& write = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
                    // The live pixels are given in one of two places, not both: with a discard, a
                    // write without a header is predicated and a write with one masks its header
                    // pixels. Without a discard neither is set.
                    EXPECT_EQ(write.IsPredicated(), discards && !write.HasMessageHeader());
                    EXPECT_EQ(write.MasksHeaderPixels(), discards && write.HasMessageHeader());
                    // ASSERT, because FlagSource is read next and there has to be one.
                    ASSERT_EQ(write.GetFlagSourceCount(), discards ? 1u : 0u);
                    // The comparison with 2 counts channels in eights: groups 0 and 1 are the two
                    // halves of the first instance, as the dual-source writes use them, and lane
                    // 16 begins group 2.
                    if (discards)
                    {
                        // The second instance is the second group of sixteen lanes.
                        EXPECT_EQ(write.FlagSource().Register(), live(write.ChannelGroup() >= 2 ? 1 : 0));
                    }
                    ASSERT_EQ(write.GetExtraSourceCount(), family == RENDER_CORE_FAMILY::LOOM_D ? 1u : 0u);
                    if (family == RENDER_CORE_FAMILY::LOOM_D)
                    {
                        // Reached after the count of one additional source was asserted, so the
                        // index names an existing source. The immediate 0 is what a shader that
                        // runs once per pixel passes.
                        const SIROperand& sample = write.Source(write.GetExtraSourceIndex());
                        EXPECT_TRUE(sample.IsImmediate() && sample.Immediate() == 0);
                    }
                }
            }
}

// OpenGL with the alpha clamp: before each write that carries the first target's alpha, for each instance, the alpha of the
// element that the channel's usage index names is raised to the payload's bound.
TEST(PixelTargets, OpenGlRaisesTheCarriedAlphaToTheBoundOfThePayload)
{
    // One width with a single instance and one with two, since the bound must be applied in the
    // registers of each.
    for (const uint32_t width : {8u, 32u})
    {
        SCOPED_TRACE(width);
        SPixelBench bench(width, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
        // Leaves the alpha clamp as the only workaround in force, so no other one can add
        // instructions to the listing.
        bench.target.ClearWorkarounds();
        bench.target.Set(WORKAROUND::CLAMP_SOURCE_ALPHA);
        // Three targets, so that the second and the third carry the first alpha; the usage indexes differ from the elements.
        for (uint32_t target = 0; target < 3; ++target)
        {
            // Target 1 has usage index 5. A translator that looked the alpha up by the element
            // number 1 would raise a different register and fail the comparison.
            bench.shader->DeclareOutput(target, SHADER_USAGE::PRIMARY_COLOR, 4 + target, SHADER_MASK::XYZW);
            bench.shader->SetColourOutput(target, target);
        }
        bench.shader->SetColourOutputCount(3);
        // One bit for each of the three colours. A bit without a colour output would bring an
        // additional write, as the test of the left-out targets shows.
        bench.state.renderTargetMask = 0x7;
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
        CSimdRegisterMapPixel& map = bench.map;
        // The bound is component 0 of one payload register, shared by the lanes and by both
        // instances.
        const std::string bound = "r" + std::to_string(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_ALPHA_BOUND)) + ".0";
        std::string expected;
        // Starts at 1 because the first target writes its own alpha and does not carry another.
        for (const uint32_t element : {1u, 2u})
            for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            {
                // Component 3 is the alpha, so the second target expects (5, 3) and the third (6,
                // 3).
                const std::string alpha = "r" + std::to_string(map.GetThirdTableElementRegister(4 + element, 3, instance, 0));
                expected += std::string("MAX_F32 (") +
                            (width == 8      ? "8) "
                             : instance == 0 ? "16) "
                                             : "16) g2 ") +
                            alpha + (width == 8 ? "" : ":x2") + " = " + bound + " " + alpha + (width == 8 ? "" : ":x2") + "\n";
            }
        std::string raised;
        std::istringstream lines(PrintInstructions(bench.block));
        // Keeps just the MAX_F32 lines in their order. The copies and the writes between them
        // would otherwise make the text depend on more than the clamp.
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("MAX_F32"))
                raised += line + "\n";
        EXPECT_EQ(raised, expected);
        // Raising the alpha must not alter the choice of writes: they are the same as for three
        // plain targets at these widths.
        EXPECT_EQ(PrintWriteOpcodes(bench.block), width == 8 ? "825 826 826" : "807 807 808 808 808 808");
    }
}

// The targets that the state clamps saturate the four components of the colour slot of each instance before the write.
TEST(PixelTargets, TheClampedTargetsSaturateTheirColourSlot)
{
    SPixelBench bench(16);
    bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    // The flag and bit 0 of the mask are both set, so target 0 is one of the targets to be
    // clamped.
    bench.state.clampsColors = 1;
    bench.state.colorClampMask = 0x1;
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
    std::string expected;
    for (uint32_t component = 0; component < 4; ++component)
    {
        // The working slot is where the write takes its colour from, so the saturation is done in
        // place there and the output's own registers are not named.
        const std::string slot = "r" + std::to_string(bench.map.GetWorkingRegister(0, component, 0)) + ":x2";
        expected += "MOV (16) " + slot + ":sat = " + slot + "\n";
    }
    const std::string ir = PrintInstructions(bench.block);
    // Joined with RT_WRITE, the text matches only if the four moves stand directly in front of the
    // write with nothing between them.
    EXPECT_NE(ir.find(expected + "RT_WRITE"), std::string::npos) << ir;
}

// Under OpenGL the render-target mask decides which targets are written, even where the shader
// declares fewer colours.
TEST(PixelTargets, OpenGlWritesTheTargetsOfTheMaskThatTheShaderLeavesOut)
{
    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
    bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    bench.shader->SetColourOutput(0, 0);
    bench.shader->SetColourOutputCount(1);
    // Bits 0 and 1: target 0 has a colour output, target 1 has none.
    bench.state.renderTargetMask = 0x3;
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
    // Target 1 is in the mask but not among the shader's colours: it is written too, after the shader's own.
    EXPECT_EQ(PrintWriteOpcodes(bench.block), "825 826");
    std::vector<uint32_t> targets;
    std::vector<bool> endsThread;
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
        {
            // The opcodes do not tell which target is meant, so the indexes are collected as well,
            // in the order of the writes.
            targets.push_back(static_cast<const CIRRenderTargetWriteInstruction&>(instruction).GetRenderTargetIndex());
            // Gathered for each write because ending the thread on the first would lose the
            // second; the flag has to wait for the target that was added last.
            endsThread.push_back(instruction.EndsThread());
        }
    EXPECT_EQ(targets, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(endsThread, (std::vector<bool>{false, true})) << "only the last write ends the thread";
}

// Before the writes, a program that may discard has the SIMD path rebuild each instance's message header; in the forced
// mode the colour outputs that the front end added go out through the SIMD path's payload write.
TEST(PixelTargets, TheSimdPathSplitsTheInstancesOfADiscardingProgramAndWritesTheAddedOutputsOfTheForcedMode)
{
    // Three independent switches and the two counts that they should lead to.
    struct SCase
    {
        uint32_t width;
        bool discards;
        bool isForced;
        bool addsOutput;
        uint32_t splits;
        uint32_t payloadWrites;
    };
    // The first three rows vary the discard: 32 lanes still give one split, as a single call deals
    // with both instances. The last three show that the payload write needs both the forced mode
    // and an added output; either one alone gives none.
    const SCase cases[] = {
        {8, false, false, false, 0, 0}, {8, true, false, false, 1, 0},  {32, true, false, false, 1, 0},
        {16, false, true, true, 0, 1},  {16, false, true, false, 0, 0}, {16, false, false, true, 0, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.width << " " << test.discards << test.isForced << test.addsOutput);
        // The bench's SIMD object does the counting, so a fresh bench keeps the counts of one case
        // out of the next.
        SPixelBench bench(test.width);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        bench.shader->GetPixelData().discardsPixels = test.discards;
        bench.state.isForcedMode = test.isForced;
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        if (test.addsOutput)
        {
            ASSERT_TRUE(bench.shader->GetOutputDeclarations()->AddedColorOutputs().Add(1));
        }
        ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
        EXPECT_EQ(bench.simd->instanceSplits, test.splits);
        EXPECT_EQ(bench.simd->payloadWrites, test.payloadWrites);
    }
}

// Looks inside a single write with colour, conservative depth and discard: its sources, its flag
// and the settings of a last write. The end covers the one combination that has to be refused.
TEST(PixelTargets, TheWritesCarryTheirPayloadAndTheirSettings)
{
    using enum SHADER_USAGE;
    SPixelBench bench(8);
    bench.shader->DeclareOutput(0, PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, DEPTH_GREATER_EQUAL, 0, SHADER_MASK::X);
    bench.shader->GetPixelData().discardsPixels = true;
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
    const auto r = [](uint32_t number) { return "r" + std::to_string(number); };
    CSimdRegisterMapPixel& pixels = bench.map;
    const uint32_t depth = pixels.GetThirdTableElementRegister(1, 0, 0, 0);
    // The colours are read from working slot 0 in the order x, y, z, w, not from the output
    // element, so they must have been copied there first.
    const std::string colors = r(pixels.GetWorkingRegister(0, 0, 0)) + " " + r(pixels.GetWorkingRegister(0, 1, 0)) + " " +
                               r(pixels.GetWorkingRegister(0, 2, 0)) + " " + r(pixels.GetWorkingRegister(0, 3, 0));
    // The conservative depth is first raised to the pixel's own, then the write is predicated on the live pixels.
    const std::string ir = PrintInstructions(bench.block);
    // The element's register is both a source and the destination, so the raised depth is what the
    // later steps find there. Looking for the text anywhere in the listing leaves the surrounding
    // copies free to change.
    EXPECT_NE(ir.find("MAX_F32 (8) " + r(depth) + " = " + r(depth) + " " +
                      r(pixels.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PIXEL_DEPTH, 0))),
              std::string::npos)
        << ir;
    EXPECT_NE(ir.find("RT_WRITE_SIMD8_DEPTH (8) r"), std::string::npos) << ir;
    // The sources must follow in this order: four colours, the depth from working slot 1, then the
    // live-pixel flag.
    EXPECT_NE(ir.find("= " + colors + " " + r(pixels.GetWorkingRegister(1, 0, 0)) + " f" +
                      std::to_string(pixels.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::LIVE_PIXELS, 0))),
              std::string::npos)
        << ir;
    // The cast relies on the write being the last instruction of the block; anything emitted after
    // it would break this and the end of the thread.
    const auto& write = static_cast<const CIRRenderTargetWriteInstruction&>(*bench.block.Last());
    EXPECT_TRUE(write.IsLastRenderTarget());
    EXPECT_TRUE(write.IsPredicated());
    EXPECT_TRUE(write.EndsThread()) << "the last write of the last target ends the thread";
    EXPECT_EQ(write.GetGroupTag(), 1u) << "the first write sequence";

    // A stencil output has no write of two rows.
    SPixelBench wide(16);
    wide.shader->GetPixelData().writesStencil = true;
    // Stencil at 16 lanes is a failure, not a write without the stencil, and the block holds no
    // write afterwards. A shader that writes stencil therefore has to be translated at 8 lanes.
    EXPECT_FALSE(wide.layer->EmitRenderTargetWrites(wide.block, false).Succeeded());
    EXPECT_EQ(PrintWriteOpcodes(wide.block), "");
}

} // namespace
} // namespace TARN
