#include "tests/translate/simd/loom_c/operand_channels_loom_c_bench.h"

namespace TARN
{

namespace
{

TEST_P(LoomCChannels, ReadAndWriteOutputRegistersInPlaceWhereTheStageAllowsIt)
{
    struct SCase
    {
        SHADER_TYPE stage;
        uint32_t outputCount;
        bool isOutputInPlace;
        /// Whether the source is read from the output register in place, and whether the write goes there.
        bool readsInPlace;
        bool writesInPlace;
    };
    const bool isEight = GetParam() == 8;
    const SCase cases[] = {
        {SHADER_TYPE::VERTEX, 4, true, true, true},
        {SHADER_TYPE::HULL, 4, false, true, false},
        // More than 32 output channels: an output that the stage marks is no longer addressed in place.
        {SHADER_TYPE::GEOMETRY, 9, true, false, false},
        {SHADER_TYPE::GEOMETRY, 9, false, true, false},
        // The pixel stage only at eight lanes; the compute stage never.
        {SHADER_TYPE::PIXEL, 4, true, isEight, isEight},
        {SHADER_TYPE::COMPUTE, 4, true, false, false},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(testing::Message() << "stage " << static_cast<uint32_t>(entry.stage) << ", " << entry.outputCount
                                        << " outputs" << (entry.isOutputInPlace ? ", marked" : ""));
        SChannelBench bench(GetParam(), entry.stage);
        bench.stage.outputCount = entry.outputCount;
        if (entry.isOutputInPlace)
            bench.stage.inPlaceOutputs.insert(2);
        const CShaderInstruction& il = bench.Assemble("ADD o2.xyzw, o2.wzyx, o2");
        uint8_t flags = 0;
        const ErrorCode read = bench.simd.LoadSourceChannel(flags, il, 0, 1, bench.block);
        EXPECT_EQ(read.Succeeded(), entry.readsInPlace);
        bench.NameRegisters();
        if (entry.readsInPlace)
        {
            std::string expected;
            for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
                expected +=
                    "COPY " + Lanes(GetParam()) + " s0y" + (instance ? "'" : "") + " = o2z" + (instance ? "'" : "") + "\n";
            EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( g\d)"), ""), expected);
        }

        SChannelBench writer(GetParam(), entry.stage);
        writer.stage.outputCount = entry.outputCount;
        if (entry.isOutputInPlace)
            writer.stage.inPlaceOutputs.insert(2);
        const CShaderInstruction& write = writer.Assemble("ADD o2.xyzw, o2.wzyx, o2");
        ASSERT_TRUE(writer.simd.WriteDestinationChannel(flags, write, 0, 3, 1, writer.block).Succeeded());
        writer.NameRegisters();
        if (entry.writesInPlace)
        {
            std::string expected;
            for (uint32_t instance = 0; instance < writer.map.GetInstanceCount(); ++instance)
                expected +=
                    "COPY " + Lanes(GetParam()) + " o2y" + (instance ? "'" : "") + " = d0w" + (instance ? "'" : "") + "\n";
            EXPECT_EQ(std::regex_replace(writer.Listing(), std::regex(R"( g\d)"), ""), expected);
        }
    }
}

TEST_P(LoomCChannels, KeepTheOldValueOfAnOutputOnlyWhereTheWriteNamesItsRegister)
{
    // A constant offset names another output register; a run-time index leaves nothing to keep.
    struct SCase
    {
        const char* il;
        const char* kept;
    };
    const SCase cases[] = {
        {"MOV o1.y, r0", "o1y"},
        {"MOV o1[2].y, r0", "o3y"},
        {"MOV o[r1.x].y, r0", nullptr},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), SHADER_TYPE::VERTEX);
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ASSERT_TRUE(bench.simd.LoadDestinationChannel(flags, il, 0, 1, bench.block).Succeeded());
        bench.NameRegisters();
        std::string expected;
        for (uint32_t instance = 0; entry.kept && instance < bench.map.GetInstanceCount(); ++instance)
            expected +=
                "COPY " + Lanes(GetParam()) + " d0y" + (instance ? "'" : "") + " = " + entry.kept + (instance ? "'" : "") + "\n";
        EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( g\d)"), ""), expected);
    }
}

TEST_P(LoomCChannels, RefuseWhatThisGenerationDoesNotReadInPlace)
{
    struct SCase
    {
        SHADER_TYPE stage;
        uint32_t fetchMode;
        const char* il;
    };
    const SCase cases[] = {
        // Neither of the two fetch modes of a vertex-pipeline stage's inputs.
        {SHADER_TYPE::VERTEX, 2, "MOV r0, v1"},
        {SHADER_TYPE::GEOMETRY, 7, "MOV r0, v1"},
        // An output read through a run-time index in a shader that declares no outputs.
        {SHADER_TYPE::VERTEX, 0, "MOV r0, o[r1.x]"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), entry.stage);
        bench.stage.fetchMode = entry.fetchMode;
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ClearFailedCheck();
        EXPECT_FALSE(bench.simd.LoadSourceChannel(flags, il, 0, 0, bench.block).Succeeded());
        EXPECT_EQ(bench.block.Size(), 0u);
    }
    SChannelBench bench(GetParam(), SHADER_TYPE::VERTEX);
    const CShaderInstruction& il = bench.Assemble("MOV o[r1.x], r0");
    uint8_t flags = 0;
    bench.stage.inPlaceOutputs.insert(0);
    EXPECT_FALSE(bench.simd.WriteDestinationChannel(flags, il, 0, 0, 0, bench.block).Succeeded());
    EXPECT_EQ(bench.block.Size(), 0u);
}

TEST_P(LoomCChannels, HandTheHullStagesPatchOutputsToTheStageAndKeepTheirOldValues)
{
    SChannelBench bench(GetParam(), SHADER_TYPE::HULL);
    const CShaderInstruction& il = bench.Assemble("MOV output_patch_constant1.z, r0");
    uint8_t flags = 0;
    ASSERT_TRUE(bench.simd.WriteDestinationChannel(flags, il, 0, 0, 2, bench.block).Succeeded());
    EXPECT_EQ(bench.stage.hullWrites, (std::vector<std::array<uint32_t, 3>>{{0, 0, 2}}));
    ASSERT_TRUE(bench.simd.LoadDestinationChannel(flags, il, 0, 2, bench.block).Succeeded());
    bench.NameRegisters();
    // The patch output is one register for every instance, a row wide.
    std::string expected;
    for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
        expected += "COPY " + Lanes(GetParam()) + " d0z" + (instance ? "'" : "") + " = patch1.z\n";
    EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( g\d)"), ""), expected);

    // Another stage has no patch outputs.
    SChannelBench vertex(GetParam(), SHADER_TYPE::VERTEX);
    const CShaderInstruction& write = vertex.Assemble("MOV output_patch_constant1.z, r0");
    ClearFailedCheck();
    EXPECT_FALSE(vertex.simd.WriteDestinationChannel(flags, write, 0, 0, 2, vertex.block).Succeeded());
    EXPECT_TRUE(vertex.stage.hullWrites.empty());
}

TEST_P(LoomCChannels, ReachAnOutputRegisterIndexedAtRunTimeThroughTheArrayOfTheUsedOutputs)
{
    const uint32_t rows = GetParam() == 8 ? 1 : 2;
    const std::string shift = rows == 1 ? "#0x7" : "#0x8";
    const std::string channelY = rows == 1 ? "#0x20" : "#0x40";
    struct SCase
    {
        SHADER_TYPE stage;
        uint32_t outputCount;
        const char* il;
        bool isWrite;
        /// The address arithmetic after the index is loaded (a read then adds each lane's byte offset), the outputs
        /// joined, and the access of the array.
        std::string address;
        std::string outputs;
        std::string array;
        std::string access;
    };
    const std::string used = "o0x o0y o0z o0w o1x o1y o1z o1w o3x o3y o3z o3w";
    const std::string all = "o0x o0y o0z o0w o1x o1y o1z o1w o2x o2y o2z o2w o3x o3y o3z o3w";
    const std::string compactedArray = "o0x:x" + std::to_string(12 * rows);
    const std::string wholeArray = "o0x:x" + std::to_string(16 * rows);
    const SCase cases[] = {
        // Outputs 0, 1 and 3 used of 3 declared: the index, plus the register, is made the place among the used outputs
        // through the stage's table, then the byte offset of channel y of that element.
        {SHADER_TYPE::HULL, 3, "MOV r0, o1[r1.x].yxzw", false,
         "ADD_I32 a0 = a0 #0x1\nARRAY_READ a0 = a0 places\nSHL a0 = a0 " + shift + "\nADD_U32 a0 = a0 " + channelY + "\n", used,
         compactedArray, "ARRAY_READ s0x = a0 " + compactedArray + "\n"},
        // The pixel stage takes the index as the place among all outputs up to the highest; a write of channel z from the
        // value's x replaces one element.
        {SHADER_TYPE::PIXEL, 3, "MOV o[r1.x].z, r0", true,
         "SHL a0 = a0 " + shift + "\nADD_U32 a0 = a0 " + (rows == 1 ? "#0x40" : "#0x80") + "\n", all, wholeArray,
         "ARRAY_INSERT " + wholeArray + " = " + wholeArray + " a0 d0x\n"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), entry.stage);
        bench.stage.outputCount = entry.outputCount;
        bench.stage.declaredOutputs = {0, 1, 3};
        bench.stage.inPlaceOutputs = {0};
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ClearFailedCheck();
        const ErrorCode status =
            entry.isWrite ? bench.simd.StoreOutputRegisterChannel(flags, il, 0, IL_REGISTER_TYPE::OUTPUT, 0, 2, bench.block)
                          : bench.simd.LoadSourceChannel(flags, il, 0, 0, bench.block);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded());
        bench.Name(bench.map.GetAddressRegister(0, 0), "a0");
        bench.Name(bench.map.GetAuxRegisterH(), "places");
        for (uint32_t output = 2; output < 4; ++output)
            for (uint32_t channel = 0; channel < 4; ++channel)
                bench.Name(bench.map.GetThirdTableElementRegister(output, channel, 0, 0),
                           "o" + std::to_string(output) + "xyzw"[channel]);
        bench.NameRegisters();
        std::string listing = std::regex_replace(bench.Listing(), std::regex(R"( \(\d+\)| g\d)"), "");
        if (bench.map.GetInstanceCount() == 2)
            listing = listing.substr(0, listing.find("'") == std::string::npos ? listing.size() : listing.find("COPY a0'"));
        // After the index's load: the address, the outputs joined, the access, and the split back.
        const size_t start = listing.find(entry.address.substr(0, 7));
        ASSERT_NE(start, std::string::npos) << listing;
        std::string laneOffsets;
        if (!entry.isWrite)
        {
            std::smatch lane;
            ASSERT_TRUE(std::regex_search(listing, lane, std::regex(R"(LANE_ID (\S+) =)"))) << listing;
            laneOffsets = "LANE_ID " + lane.str(1) + " =\nSHL " + lane.str(1) + " = " + lane.str(1) + " #0x2\nADD_U32 a0 = a0 " +
                          lane.str(1) + "\n";
        }
        const std::string expected = entry.address + laneOffsets + "COMBINE " + entry.array + " = " + entry.outputs + "\n" +
                                     entry.access + "SPLIT " + entry.outputs + " = " + entry.array + "\n";
        EXPECT_EQ(listing.substr(start, expected.size()), expected) << listing;
    }
}

TEST_P(LoomCChannels, KeepAndWriteTheChannelsOfARegisterResidentArrayThroughTheArray)
{
    // Array r2 of four elements uses x and y; x lives in registers at every width, y in memory.
    const auto arrayBench = [&]() {
        auto bench = std::make_unique<SChannelBench>(GetParam(), SHADER_TYPE::PIXEL);
        bench->shader->DeclareIndexedTemporaryArray(2, 4);
        bench->shader->AddIndexedTemporaryArrayMask(2, SHADER_MASK::XY);
        for (const PROMOTION_ROW row : {PROMOTION_ROW::SIMD8, PROMOTION_ROW::SIMD16, PROMOTION_ROW::SIMD32})
            bench->shader->MarkIndexedTemporaryArrayChannel(2, static_cast<uint32_t>(row), SHADER_CHANNEL::X);
        bench->simd.LayoutDeclaredArraysSimd();
        return bench;
    };
    const auto opcodes = [](const CIRInstructionList& block) {
        std::string text;
        std::istringstream lines(PrintInstructions(block));
        for (std::string line; std::getline(lines, line);)
            text += (text.empty() ? "" : " ") + line.substr(0, line.find(' '));
        return text;
    };
    const std::string twice = GetParam() == 32 ? " ARRAY_INSERT" : "";
    uint8_t flags = 0;
    {
        // A write of the resident channel replaces its element in the array's registers.
        auto bench = arrayBench();
        ASSERT_TRUE(
            bench->simd.WriteDestinationChannel(flags, bench->Assemble("MOV r2[1].x, r0"), 0, 0, 0, bench->block).Succeeded());
        EXPECT_EQ(opcodes(bench->block), "ARRAY_INSERT" + twice);
    }
    {
        // The channel in memory is written as on the first level, not into registers.
        auto bench = arrayBench();
        ASSERT_TRUE(
            bench->simd.WriteDestinationChannel(flags, bench->Assemble("MOV r2[1].y, r0"), 0, 1, 1, bench->block).Succeeded());
        EXPECT_EQ(opcodes(bench->block).find("ARRAY_INSERT"), std::string::npos);
        EXPECT_NE(bench->block.Size(), 0u);
    }
    {
        // The old value of a resident channel at a constant element is kept; at a run-time element nothing is.
        auto bench = arrayBench();
        ASSERT_TRUE(
            bench->simd.LoadDestinationChannel(flags, bench->Assemble("MOV r2[1].x, r0"), 0, 0, bench->block).Succeeded());
        EXPECT_EQ(opcodes(bench->block), GetParam() == 32 ? "ARRAY_READ ARRAY_READ" : "ARRAY_READ");
        auto indexed = arrayBench();
        ASSERT_TRUE(indexed->simd.LoadDestinationChannel(flags, indexed->Assemble("MOV r2[r1.x].x, r0"), 0, 0, indexed->block)
                        .Succeeded());
        EXPECT_EQ(indexed->block.Size(), 0u);
    }
}

} // namespace
} // namespace TARN
