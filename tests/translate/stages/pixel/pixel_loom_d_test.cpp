#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

TEST(PixelLoomD, ReadsTheRenderTargetThatTheIndexNames)
{
    // The generations before LoomD have no such read: they refuse it rather than leave the destination unwritten.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::NEWEST})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SPixelBench bench(16, family);
        EXPECT_EQ(bench.Translate("LOAD_RENDER_TARGET r0, r1; LOAD_RENDER_TARGET_MS r0, r1, r2"),
                  (std::vector<uint32_t>{g_cFailed, g_cFailed}));
        EXPECT_TRUE(bench.block.IsEmpty());
    }

    // The reads of a literal target, one for each instance, and the chain over the eight targets of an index in a
    // register: eight compares and conditionals, seven of them with an other arm.
    struct SCase
    {
        uint32_t width;
        const char* program;
        const char* opcode;
        std::vector<uint32_t> targets;
        uint32_t compares;
        bool readsSample;
    };
    const SCase cases[] = {
        {16, "LOAD_RENDER_TARGET r0, l(3)", "RT_READ_SIMD16", {3}, 0, false},
        {32, "LOAD_RENDER_TARGET r0, l(3)", "RT_READ_SIMD16", {3, 3}, 0, false},
        {8, "LOAD_RENDER_TARGET r0, r1", "RT_READ_SIMD8", {0, 1, 2, 3, 4, 5, 6, 7}, 8, false},
        {16, "LOAD_RENDER_TARGET_MS r0, l(5), r2", "RT_READ_SIMD16", {5}, 0, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.program);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_D);
        EXPECT_EQ(bench.Translate(test.program), std::vector<uint32_t>{g_cOk});
        std::vector<uint32_t> targets;
        std::map<std::string, uint32_t> counts;
        for (const CIRInstruction& made : bench.block)
        {
            const std::string line = PrintInstruction(made);
            ++counts[line.substr(0, line.find(' '))];
            if (made.Kind() != IR_KIND::RENDER_TARGET_READ)
                continue;
            const auto& read = static_cast<const CIRRenderTargetReadInstruction&>(made);
            targets.push_back(read.GetRenderTargetIndex());
            EXPECT_EQ(line.substr(0, line.find(' ')), test.opcode);
            EXPECT_EQ(read.Width(), test.width == 8 ? 8u : 16u);
            EXPECT_EQ(read.Source(2).IsPresent(), test.readsSample);
        }
        EXPECT_EQ(targets, test.targets);
        EXPECT_EQ(counts["CMP_U32"], test.compares);
        EXPECT_EQ(counts["IF"], test.compares);
        EXPECT_EQ(counts["ELSE"], test.compares == 0 ? 0 : test.compares - 1);
        EXPECT_EQ(counts["END_IF"], test.compares);
        EXPECT_EQ(counts["SHL_I32"], test.readsSample ? 1u : 0u);
        EXPECT_EQ(counts["SPLIT"], targets.size());
        EXPECT_EQ(bench.simd->instanceSplits, 1u);
    }
}

/// A LoomD layer from the factory, with the SIMD-path translator of its own, over a program of a main function and one
/// phase function that shades each sample.
struct SPhaseBench
{
    explicit SPhaseBench(uint32_t programWidth, bool readsPosition = true, bool readsSamplePosition = false)
        : bench(programWidth, RENDER_CORE_FAMILY::LOOM_D)
    {
        using MODE = SHADER_INTERPOLATION_MODE;
        CPixelShader& shader = *bench.shader;
        shader.GetPixelData().shadingRate = TARN_SHADING_RATE::PIXEL;
        if (readsPosition)
            shader.DeclareInput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW, MODE::LINEAR_NO_PERSPECTIVE);
        if (readsSamplePosition)
            shader.DeclareInput(3, SHADER_USAGE::SAMPLE_POSITION, 0, SHADER_MASK::XY, MODE::CONSTANT);
        shader.DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY, MODE::LINEAR_SAMPLE);
        shader.DeclareInput(2, SHADER_USAGE::SAMPLE_INDEX, 0, SHADER_MASK::X, MODE::CONSTANT);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        EXPECT_TRUE(shader.FinalizeDeclarations().Succeeded());
        main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        phase = CShaderFunction::CreatePhase(0, 1, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        for (CShaderFunction* function : {main.Get(), phase.Get()})
        {
            function->SetInstructions(*TARN::Test::Assemble("MOV o0, v1"));
            EXPECT_TRUE(shader.AddFunction(*function).Succeeded());
        }
        for (uint32_t phaseIndex = 1; phaseIndex < g_cShadingPhaseCount; ++phaseIndex)
            shader.GetPixelData().phaseOutputMasks[phaseIndex] = 1;
        EXPECT_TRUE(CreatePixelShaderTranslator(made, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                programWidth == 32 ? 16 : programWidth, shader, bench.state, bench.map)
                        .Succeeded());
        layer = static_cast<CPixelShaderTranslatorLoomD*>(made.Get());
        EXPECT_TRUE(layer->LayoutDeclaredArrays().Succeeded());
    }

    /// The lines of the listing of the function that hold `text`.
    std::vector<std::string> LinesWith(std::string_view text) const
    {
        std::vector<std::string> lines;
        for (const CIRInstruction& instruction : bench.block)
            if (const std::string line = PrintInstruction(instruction); line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    SPixelBench bench;
    CRefPtr<CShaderFunction> main;
    CRefPtr<CShaderFunction> phase;
    CRefPtr<CInstructionTranslator> made;
    CPixelShaderTranslatorLoomD* layer = nullptr;
};

TEST(PixelLoomD, APhaseFunctionLoopsOverTheSamplesOfThePixel)
{
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(width);
        SPhaseBench phases(width);
        CPixelShaderTranslatorLoomD& layer = *phases.layer;
        const uint32_t counter = layer.GetSampleLoopCounter();
        const uint32_t table = layer.GetSamplePositionTable();
        ASSERT_NE(counter, REGISTER_UNASSIGNED);
        ASSERT_NE(table, REGISTER_UNASSIGNED);
        ClearFailedCheck();
        ASSERT_TRUE(layer.BeginFunction(*phases.phase, phases.bench.block).Succeeded())
            << GetFirstFailedCheck().file << ":" << GetFirstFailedCheck().line << " " << GetFirstFailedCheck().reason << "\n"
            << PrintInstructions(phases.bench.block);
        EXPECT_TRUE(layer.IsSampleLoopComponent(0) && layer.IsSampleLoopComponent(1) && !layer.IsSampleLoopComponent(2));
        const std::string listing = PrintInstructions(phases.bench.block);
        const std::string r = "r" + std::to_string(counter);

        // The counter starts at 0 before the loop and goes up by one at its end, after the write of the sample.
        const size_t start = listing.find("MOV (8) nomask " + r + " = #0");
        const size_t loop = listing.find("\nLOOP");
        const size_t exit = listing.find("BREAK_IF");
        const size_t write = listing.find("RT_WRITE");
        const size_t next = listing.find("ADD_U32 (8) nomask " + r + " = " + r + " #0x1");
        const size_t end = listing.find("END_LOOP");
        EXPECT_TRUE(start < loop && loop < exit && exit < write && write < next && next < end && end != std::string::npos)
            << listing;
        // The standard positions of each count that has them, under its own condition.
        const std::vector<std::string> tables = phases.LinesWith("SAMPLE_POSITION_TABLE (8)");
        ASSERT_EQ(tables.size(), 4u);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_NE(tables[k].find("#0x" + std::to_string(2u << k == 16 ? 10 : 2u << k)), std::string::npos) << tables[k];
        EXPECT_EQ(phases.LinesWith("SAMPLE_COUNT_RASTERIZER").size(), 1u);
        // The interpolator's coordinates of the current sample for the input that interpolates with perspective.
        EXPECT_EQ(phases.LinesWith("EVAL_AT_SAMPLE_PERSPECTIVE").size(), width == 32 ? 2u : 1u);
        EXPECT_EQ(phases.LinesWith("EVAL_AT_SAMPLE_NOPERSPECTIVE").size(), width == 32 ? 2u : 1u);
        // x and y of the position are the pixel's centre plus the sample's two offsets; z and w keep their payload.
        const std::vector<std::string> lookups = phases.LinesWith("SAMPLE_POSITION_LOOKUP");
        ASSERT_EQ(lookups.size(), 2u);
        EXPECT_NE(lookups[0].find(":x2 = " + r + " r" + std::to_string(table)), std::string::npos) << lookups[0];
        const std::vector<std::string> splits = phases.LinesWith("SPLIT (8) nomask");
        ASSERT_EQ(splits.size(), 2u);
        const std::vector<std::string> adds = phases.LinesWith("ADD_F32");
        ASSERT_EQ(adds.size(), width == 32 ? 8u : 4u);
        const auto offsetOf = [](const std::string& split, uint32_t part) {
            std::vector<std::string> words;
            for (size_t at = split.find(") nomask ") + 9; at < split.find(" ="); at = split.find(' ', at) + 1)
                words.push_back(split.substr(at, split.find(' ', at) - at));
            return words[part];
        };
        EXPECT_NE(adds[1].find(offsetOf(splits[0], 0) + ".0"), std::string::npos) << adds[1];
        EXPECT_NE(adds.back().find(offsetOf(splits[1], 1) + ".0"), std::string::npos) << adds.back();
        // The sample index is the counter; the write of the sample phase names the sample.
        EXPECT_EQ(phases.LinesWith("BROADCAST").size() >= (width == 32 ? 2u : 1u), true);
        EXPECT_NE(listing.find("BROADCAST (" + std::to_string(width == 8 ? 8 : 16) + ") "), std::string::npos);
        const std::vector<std::string> writes = phases.LinesWith("RT_WRITE");
        ASSERT_FALSE(writes.empty());
        for (const CIRInstruction& instruction : phases.bench.block)
            if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
            {
                const auto& written = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
                EXPECT_EQ(written.GetWriteMode(), TARN_SHADING_RATE::SAMPLE);
                EXPECT_FALSE(written.EndsThread());
                // The sample is the counter, shifted into the header's field, in front of the write.
                const SIROperand& sample = written.Source(written.GetExtraSourceIndex());
                ASSERT_FALSE(sample.IsImmediate());
                const size_t shift = listing.find("SHL (8) nomask r" + std::to_string(sample.Register()) + " = " + r + " #0x6");
                EXPECT_LT(shift, listing.find(PrintInstruction(instruction)));
            }
    }
}

TEST(PixelLoomD, TheSamplePositionOfAPhaseIsThePixelsPositionMovedByTheSampleOffset)
{
    struct SCase
    {
        bool isAtCentre;
        bool invertsY;
        const char* x; ///< what follows x's PIXEL_X up to the lookup: $P the position, $O the lookup's x
        const char* y; ///< what follows y's PIXEL_Y up to z's copy: $O the lookup's y, $F the usage-14 register
    };
    // The table's offsets are from the pixel's centre: a program that puts its positions at the centre moves there first.
    // A flipped y runs from the usage-14 register downwards, and so the sample's offset goes the other way too.
    const SCase cases[] = {
        {true, false, "ADD_F32 (8) $P = $P #0x3f000000\nADD_F32 (8) $P = $P $O.0\n",
         "ADD_F32 (8) $P = $P #0x3f000000\nADD_F32 (8) $P = $P $O.0\n"},
        {false, false, "ADD_F32 (8) $P = $P $O.0\n", "ADD_F32 (8) $P = $P $O.0\n"},
        {true, true, "ADD_F32 (8) $P = $P #0x3f000000\nADD_F32 (8) $P = $P $O.0\n",
         "ADD_F32 (8) $P = $F.0 -$P\nADD_F32 (8) $P = $P #0x3f000000\nADD_F32 (8) $P = $P -$O.0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.isAtCentre << test.invertsY);
        SPhaseBench phases(8);
        phases.bench.shader->GetPixelData().isPositionAtPixelCentre = test.isAtCentre;
        phases.bench.state.invertsY = test.invertsY;
        ASSERT_TRUE(phases.layer->BeginFunction(*phases.phase, phases.bench.block).Succeeded());
        const std::string listing = PrintInstructions(phases.bench.block);
        const std::vector<std::string> splits = phases.LinesWith("SPLIT (8) nomask");
        ASSERT_EQ(splits.size(), 2u);
        // The lookup's x or y, as the split of that component names them.
        const auto partOf = [](const std::string& split, uint32_t part) {
            std::vector<std::string> words;
            for (size_t at = split.find(") nomask ") + 9; at < split.find(" ="); at = split.find(' ', at) + 1)
                words.push_back(split.substr(at, split.find(' ', at) - at));
            return words[part];
        };
        const auto expected = [&](std::string text, uint32_t component) {
            const std::pair<std::string, std::string> names[] = {
                {"$P", "r" + std::to_string(phases.bench.map.GetOutputRegister(0, component, 0, 0))},
                {"$O", partOf(splits[component], component)},
                {"$F", "r" + std::to_string(phases.bench.map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_CLIENT_INPUT))}};
            for (const auto& [name, value] : names)
                for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
                    text.replace(at, name.size(), value);
            return text;
        };
        const auto between = [&](std::string_view from, std::string_view to) {
            const size_t start = listing.find('\n', listing.find(from)) + 1;
            return listing.substr(start, listing.find(to, start) - start);
        };
        EXPECT_EQ(between("PIXEL_X", "SAMPLE_POSITION_LOOKUP"), expected(test.x, 0)) << listing;
        EXPECT_EQ(between("PIXEL_Y", "COPY"), expected(test.y, 1)) << listing;
    }
}

TEST(PixelLoomD, TheSamplePositionOfAPhaseIsThatOfTheLoopsSample)
{
    // The main function shades the pixel's sample of the payload; a phase function the sample its loop has reached.
    for (const bool isPhase : {false, true})
        for (const uint32_t width : {8u, 16u, 32u})
        {
            SCOPED_TRACE(testing::Message() << isPhase << " " << width);
            SPhaseBench phases(width, false, true);
            ASSERT_TRUE(phases.layer->BeginFunction(isPhase ? *phases.phase : *phases.main, phases.bench.block).Succeeded());
            // The table's word is found by the count and the sample, the sample written by the instruction before.
            std::map<uint32_t, const CIRInstruction*> writers;
            uint32_t lookups = 0;
            for (const CIRInstruction& instruction : phases.bench.block)
            {
                if (instruction.Opcode() == IR_OPCODE::ADD_I32)
                {
                    ++lookups;
                    const CIRInstruction* sample = writers[instruction.Source(1).Register()];
                    ASSERT_TRUE(sample);
                    EXPECT_EQ(sample->Opcode(), isPhase ? IR_OPCODE::BROADCAST : IR_OPCODE::SAMPLE_INDEX_FROM_PAYLOAD);
                    if (isPhase)
                    {
                        EXPECT_EQ(sample->Source(0).Register(), phases.layer->GetSampleLoopCounter());
                    }
                }
                for (uint32_t destination = 0; destination < instruction.GetDestinationCount(); ++destination)
                    writers[instruction.Destination(destination).Register()] = &instruction;
            }
            // x and y, for each instance.
            EXPECT_EQ(lookups, 2 * phases.bench.map.GetInstanceCount());
        }
}

TEST(PixelLoomD, AProgramWithoutPhasesWritesItsPixelAndReservesNoLoop)
{
    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_D);
    bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    auto& layer = static_cast<CPixelShaderTranslatorLoomD&>(*bench.layer);
    ASSERT_TRUE(layer.LayoutDeclaredArrays().Succeeded());
    EXPECT_EQ(layer.GetSampleLoopCounter(), REGISTER_UNASSIGNED);
    ASSERT_TRUE(layer.EmitRenderTargetWrites(bench.block, false).Succeeded());
    uint32_t writes = 0;
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
        {
            const auto& written = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
            ++writes;
            EXPECT_EQ(written.GetWriteMode(), TARN_SHADING_RATE::DEFAULT);
            EXPECT_TRUE(written.Source(written.GetExtraSourceIndex()).IsImmediate());
            EXPECT_TRUE(written.EndsThread());
        }
    EXPECT_EQ(writes, 1u);
}

TEST(PixelLoomD, TheMainFunctionEndsTheThreadAfterThePhases)
{
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(width);
        SPhaseBench phases(width, false);
        EXPECT_EQ(phases.layer->GetSamplePositionTable(), REGISTER_UNASSIGNED);
        ASSERT_TRUE(phases.layer->BeginFunction(*phases.main, phases.bench.block).Succeeded());
        EXPECT_FALSE(phases.layer->IsSampleLoopComponent(0));
        EXPECT_TRUE(phases.LinesWith("LOOP").empty());
        // The writes of the function end nothing; one write of its own ends the thread.
        const CIRInstruction* last = nullptr;
        uint32_t ends = 0;
        for (const CIRInstruction& instruction : phases.bench.block)
            if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
            {
                const auto& written = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
                ends += written.EndsThread();
                EXPECT_EQ(written.GetWriteMode(), TARN_SHADING_RATE::PIXEL);
                EXPECT_TRUE(written.Source(written.GetExtraSourceIndex()).IsImmediate());
                last = &instruction;
            }
        ASSERT_TRUE(last);
        EXPECT_EQ(ends, 1u);
        EXPECT_EQ(PrintInstruction(*last).substr(0, 20), width == 8 ? "RT_WRITE_NOCOLOR8 (8" : "RT_WRITE_NOCOLOR16 (");
        EXPECT_TRUE(last->EndsThread());
    }
}

TEST(PixelLoomD, TheStencilOutputIsCopiedFromTheRegisterOfItsInstance)
{
    using SOURCE = CPixelShaderTranslator::WORKING_SOURCE;
    const auto r = [](uint32_t number) { return "r" + std::to_string(number) + ":x2"; };
    SPixelBench bench(32, RENDER_CORE_FAMILY::LOOM_D);
    ASSERT_TRUE(bench.layer->LoadElementToWorkingTable(bench.block, SOURCE::STENCIL, 0, 0, 2, 1).Succeeded());
    EXPECT_EQ(PrintInstructions(bench.block), "COPY (16) " + r(bench.map.GetWorkingRegister(2, 1, 0)) + " = " +
                                                  r(bench.map.GetFile38Register(0, 0)) + "\nCOPY (16) g2 " +
                                                  r(bench.map.GetWorkingRegister(2, 1, 1)) + " = " +
                                                  r(bench.map.GetFile38Register(1, 0)) + "\n");
    EXPECT_NE(bench.map.GetFile38Register(0, 0), bench.map.GetFile38Register(1, 0));

    // A map switched to one instance copies that instance's register.
    SPixelBench single(32, RENDER_CORE_FAMILY::LOOM_D);
    single.map.SetOverrideFlag();
    single.map.SetOverrideInstance(1);
    ASSERT_TRUE(single.layer->LoadElementToWorkingTable(single.block, SOURCE::STENCIL, 0, 0, 2, 1).Succeeded());
    EXPECT_EQ(PrintInstructions(single.block),
              "COPY (16) " + r(single.map.GetWorkingRegister(2, 1, 0)) + " = " + r(single.map.GetFile38Register(1, 0)) + "\n");
    EXPECT_EQ(single.map.GetFile38Register(0, 0), single.map.GetFile38Register(1, 0));
}

} // namespace
} // namespace TARN
