// LoomC's operand-channel operations as IR text at widths 8, 16 and 32, with the registers of the map named: where each
// source file is read from, which output registers are read and written in place, the stage values of the hull and domain
// stages, and the temporaries bound to the special registers.
#include "tests/translate/simd/loom_c/operand_channels_loom_c_bench.h"

namespace TARN
{

namespace
{

INSTANTIATE_TEST_SUITE_P(Widths, LoomCChannels, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(LoomCChannels, ReadTheStageValuesOfTheHullDomainAndGeometryStagesFromTheRegisterMap)
{
    struct SCase
    {
        SHADER_TYPE stage;
        const char* il;
        uint32_t channel;
        /// One line per instance: the register the value comes from, and the copy or typed move.
        const char* form;
        const char* from;
    };
    const SCase cases[] = {
        {SHADER_TYPE::HULL, "MOV r0, primitive_id", 0, "COPY", "primitive"},
        {SHADER_TYPE::HULL, "MOV r0, output_control_point_id", 2, "MOV", "point"},
        {SHADER_TYPE::HULL, "MOV r0, fork_instance_id", 1, "MOV", "phase"},
        {SHADER_TYPE::HULL, "MOV r0, join_instance_id", 0, "MOV", "phase"},
        {SHADER_TYPE::DOMAIN_SHADER, "MOV r0, domain_point.zyxw", 0, "MOV", "domain.w"},
        {SHADER_TYPE::DOMAIN_SHADER, "MOV r0, domain_point.zyxw", 1, "MOV", "domain.v"},
        // W has no register of its own: it reads U's.
        {SHADER_TYPE::DOMAIN_SHADER, "MOV r0, domain_point.zyxw", 3, "MOV", "domain.u"},
        // The geometry instance, out of the top five bits of the header's first dword, in every lane.
        {SHADER_TYPE::GEOMETRY, "MOV r0, geometry_instance_id.yyyy", 2, "SHR", "header.0 #0x1b"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(std::string(entry.il) + " channel " + std::to_string(entry.channel));
        SChannelBench bench(GetParam(), entry.stage);
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, il, 0, entry.channel, bench.block).Succeeded());
        bench.NameRegisters();
        const std::string channel(1, "xyzw"[entry.channel]);
        std::string expected;
        for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
            expected += std::string(entry.form) + " " + Lanes(GetParam()) + " s0" + channel + (instance ? "'" : "") + " = " +
                        entry.from + "\n";
        // The domain coordinates and the phase instance are one register row whatever the width.
        EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( (nomask|g\d))"), ""), expected);
    }
}

TEST_P(LoomCChannels, AnInstancedGeometryLaneAddsItsLaneNumberToTheThreadsFirstInvocation)
{
    // The lanes of an instanced thread run invocations of one primitive from the header's on, numbered on through the
    // instances; otherwise every lane runs its own primitive at the header's invocation.
    for (const bool isInstanced : {false, true})
    {
        SCOPED_TRACE(isInstanced);
        SChannelBench bench(GetParam(), SHADER_TYPE::GEOMETRY);
        bench.stage.isInstanced = isInstanced;
        const CShaderInstruction& il = bench.Assemble("MOV r0, geometry_instance_id.xxxx");
        uint8_t flags = 0;
        ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, il, 0, 0, bench.block).Succeeded());
        bench.NameRegisters();
        std::string expected;
        for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
        {
            const std::string lanes = Lanes(GetParam());
            const std::string to = std::string("s0x") + (instance ? "'" : "");
            expected += "SHR " + lanes + " " + to + " = header.0 #0x1b\n";
            if (!isInstanced)
                continue;
            expected += "LANE_ID " + lanes + " lane =\nADD_I32 " + lanes + " " + to + " = " + to + " lane\n";
            if (instance > 0)
                expected += "ADD_I32 " + lanes + " " + to + " = " + to + " #0x10\n";
        }
        EXPECT_EQ(std::regex_replace(std::regex_replace(bench.Listing(), std::regex(R"( (nomask|g\d))"), ""),
                                     std::regex(R"(\br\d+(:x2)?)"), "lane"),
                  expected);
    }
}

TEST_P(LoomCChannels, BroadcastThePrimitiveIdOfEachPatchOfADualPatchDomainThread)
{
    SChannelBench bench(GetParam(), SHADER_TYPE::DOMAIN_SHADER);
    bench.stage.isDualPatch = true;
    const CShaderInstruction& il = bench.Assemble("MOV r0, primitive_id");
    uint8_t flags = 0;
    ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, il, 0, 1, bench.block).Succeeded());
    bench.NameRegisters();
    EXPECT_EQ(bench.Listing(), "DUAL_PATCH_BROADCAST " + Lanes(GetParam()) + " s0y = primitive.0\n");
}

TEST_P(LoomCChannels, BindTemporariesToTheSpecialRegistersOfEachKind)
{
    SChannelBench bench(GetParam(), SHADER_TYPE::HULL);
    CSimdRegisterMap& map = bench.map;
    CEmitScope scope(map, bench.simd, bench.block, nullptr);
    // Kinds 0 to 3 take tables A to D, kind 5 table F and kind 6 table E, one register per component.
    const std::pair<uint32_t, uint32_t> tables[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 4}};
    for (const auto& [kind, table] : tables)
    {
        SCOPED_TRACE(kind);
        CTemporary value(scope);
        bench.simd.BindSpecialRegister(value, kind);
        for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
            for (uint32_t component = 0; component < 4; ++component)
                EXPECT_EQ(value.GetRegister(instance, 0, component), map.GetSpecialRegister(table, component));
    }
    // Kind 4: the rows of each instance follow its base register, alike for every component.
    CTemporary based(scope);
    bench.simd.BindSpecialRegister(based, 4);
    for (uint32_t instance = 0; instance < based.GetInstanceCount(); ++instance)
        for (uint32_t row = 0; row < based.GetRowCount(); ++row)
            for (uint32_t component = 0; component < 4; ++component)
                EXPECT_EQ(based.GetRegister(instance, row, component), map.GetInstanceBaseRegister(instance) + row);
    // Another kind only shares the registers the temporary already has.
    CTemporary other(scope);
    other.AllocateRegisters();
    const uint32_t before = other.GetRegister(0, 0, 1);
    bench.simd.BindSpecialRegister(other, 7);
    EXPECT_EQ(other.GetRegister(0, 0, 1), before);
    EXPECT_EQ(other.GetBinding(), TEMPORARY_BINDING::SHARED);
}

TEST_P(LoomCChannels, BroadcastAnInputElementPerPatchOrRefuseAnotherFile)
{
    struct SCase
    {
        IL_REGISTER_TYPE file;
        const char* from;
    };
    const SCase cases[] = {
        {IL_REGISTER_TYPE::INPUT, "input"},
        {IL_REGISTER_TYPE::PRIMITIVE_ID, "primitive"},
        {IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT, "constant"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.from);
        SChannelBench bench(GetParam(), SHADER_TYPE::DOMAIN_SHADER);
        ASSERT_TRUE(bench.simd.BroadcastInputElement(1, entry.file, 2, bench.block, 2, 3).Succeeded());
        bench.NameRegisters();
        bench.Name(bench.map.GetFile2ElementRegisterClamped(3, 0, 0, 0), "input");
        bench.Name(bench.map.GetFile13ElementRegister(3), "constant");
        // The source is the component's element, from which each patch's lanes read their half.
        EXPECT_EQ(bench.Listing(), "DUAL_PATCH_BROADCAST " + Lanes(GetParam()) + " s1z = " + entry.from + ".2\n");
    }
    SChannelBench bench(GetParam(), SHADER_TYPE::DOMAIN_SHADER);
    ClearFailedCheck();
    EXPECT_FALSE(bench.simd.BroadcastInputElement(0, IL_REGISTER_TYPE::OUTPUT, 0, bench.block, 0, 0).Succeeded());
    EXPECT_EQ(bench.block.Size(), 0u);
}

TEST_P(LoomCChannels, InsertIntoTheSecondAddressRegisterOnEveryLane)
{
    SChannelBench bench(GetParam(), SHADER_TYPE::HULL);
    ASSERT_TRUE(bench.simd.InsertSecondAddressElement(bench.block, 2).Succeeded());
    bench.Name(bench.map.GetAddressRegister(1, 0), "a1");
    EXPECT_EQ(bench.Listing(), "INSERT_ELEMENT " + Lanes(GetParam()) + " nomask a1 = a1 #0x6 #0x6\n");
}

TEST_P(LoomCChannels, WaitForTheOtherThreadsOnlyWhereTheShaderSynchronizesThem)
{
    struct SCase
    {
        bool synchronizes;
        const char* il;
        const char* listing;
    };
    const SCase cases[] = {
        {false, "SYNC control(1)", ""},
        {true, "SYNC control(1)", "SYNC (8) barrier = barrier\n"},
        // With the sampler flush, the barrier also fences the first scope and the flush sends the barrier's payload.
        {true, "SYNC control(33)", "SYNC (8) barrier = barrier\nSAMPLER_FLUSH (32) fence = barrier\n"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), SHADER_TYPE::HULL);
        CRefPtr<CHullShader> hull = MakeTestShader<CHullShader>(bench.target);
        hull->GetHullData().synchronizesPatch = entry.synchronizes;
        bench.stage.shader = hull.Get();
        const CShaderInstruction& il = bench.Assemble(entry.il);
        ASSERT_TRUE(bench.simd.TranslateSync(il, bench.block).Succeeded());
        bench.Name(bench.map.GetBarrierRegister(), "barrier");
        bench.Name(bench.map.GetFenceRegister(), "fence");
        EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( (nomask|\[\S+\]))"), ""), entry.listing);
        if (!entry.synchronizes)
            continue;
        const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
        EXPECT_TRUE(barrier.HasGatewayBarrier());
        EXPECT_TRUE(barrier.HasDataCacheFence());
        EXPECT_EQ(barrier.GetFenceMode(), bench.block.Size() == 2 ? FENCE_MODE::SCOPE_A : FENCE_MODE::NONE);
    }
}

TEST_P(LoomCChannels, ReadTheSamplePositionFromTheStandardTablesInSixteenths)
{
    for (const bool flipsY : {false, true})
    {
        SCOPED_TRACE(flipsY ? "y upwards" : "y downwards");
        SChannelBench bench(GetParam(), SHADER_TYPE::PIXEL);
        bench.stage.flipsY = flipsY;
        // Destination x takes the position's y, y its x, z the y again and w a channel without a position.
        const CShaderInstruction& il = bench.Assemble("SAMPLE_POSITION r0.xyw, rasterizer.yxyz, r1.x");
        ClearFailedCheck();
        ASSERT_TRUE(bench.simd.TranslateTablePosition(il, bench.block).Succeeded());
        bench.NameRegisters();
        const std::string listing = std::regex_replace(bench.Listing(), std::regex(R"( g\d)"), "");
        // The loads, the tables once, the query and its answers for each instance; then for each instance the word's offset,
        // the centre for a sample beyond the count, the two reads, and the scaled positions.
        const std::string sixteenth = "#0x3d800000";
        const std::string ySixteenth = flipsY ? "#0xbd800000" : sixteenth;
        const std::regex expected(
            "(COPY .*\\n)*SAMPLE_POSITION_TABLE_X .*\nSAMPLE_POSITION_TABLE_Y .*\n"
            "(SAMPLE_COUNT_RASTERIZER .*\nSPLIT .* = .*\n){" +
            std::to_string(bench.map.GetInstanceCount()) +
            "}"
            "(ADD_I32 .* r\\d+(:x2)? = s0x'? s1x'?\nADD_I32 .* r\\d+(:x2)? = s0w'? #0xffffffff\nMUL_I16 .* = .*\n"
            "CMP_U32 .* (f\\d+) = s1x'? s0x'?\nMOV .* = #0 f\\d+\nARRAY_READ .*\nARRAY_READ .*\nI16_TO_F32 .*\nI16_TO_F32 .*\n"
            "MUL_F32 .* d0x'? = r\\d+(:x2)? " +
            ySixteenth + "\nMUL_F32 .* d0y'? = r\\d+(:x2)? " + sixteenth + "\nMOV .* d0w'? = #0\n){" +
            std::to_string(bench.map.GetInstanceCount()) + "}");
        EXPECT_TRUE(std::regex_match(listing, expected)) << listing;
    }
}

TEST_P(LoomCChannels, PutTheSampleCountIntoTheChannelsThatSelectXAndZeroElsewhere)
{
    struct SCase
    {
        const char* il;
        /// The instructions of each instance after the query.
        const char* listing;
        /// The type that the moves of the count write.
        IR_TYPE countType;
    };
    const SCase cases[] = {
        {"SAMPLE_COUNT_F32 r0.xz, rasterizer.xyxw", "U32_TO_F32 d0x = s0x\nU32_TO_F32 d0z = s0x\n", IR_TYPE::F32},
        // The integer count is moved as an integer, which a float move could flush to zero.
        {"SAMPLE_COUNT_U32 r0.xyw, rasterizer.xxyw", "MOV d0x = s0x\nMOV d0y = s0x\nMOV d0w = #0\n", IR_TYPE::U32},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), SHADER_TYPE::PIXEL);
        const CShaderInstruction& il = bench.Assemble(entry.il);
        ClearFailedCheck();
        ASSERT_TRUE(bench.simd.TranslateSampleCount(il, bench.block).Succeeded());
        bench.NameRegisters();
        std::string listing = std::regex_replace(bench.Listing(), std::regex(R"( \(\d+\)| g\d)"), "");
        std::string expected;
        for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
            expected += instance == 0 ? entry.listing : std::regex_replace(entry.listing, std::regex(R"((d0\w|s0x))"), "$1'");
        // Loads, then the queries with their splits, then the channels of each instance.
        const size_t split = listing.rfind("SPLIT");
        ASSERT_NE(split, std::string::npos);
        EXPECT_EQ(listing.substr(listing.find('\n', split) + 1), expected);
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
        {
            const bool readsCount = position->GetSourceCount() > 0 && !position->Source(0).IsImmediate() &&
                                    position->Source(0).Register() == bench.map.GetSourceChannelRegister(0, 0, 0);
            if (readsCount && position->Opcode() != IR_OPCODE::SPLIT)
            {
                EXPECT_EQ(position->Destination(0).DataType(), entry.countType);
            }
        }
        EXPECT_EQ(std::regex_replace(listing, std::regex("[^\n]*(SAMPLE_COUNT_RASTERIZER)[^\n]*\n|[^\n]*\n"), "$1"),
                  bench.map.GetInstanceCount() == 2 ? "SAMPLE_COUNT_RASTERIZERSAMPLE_COUNT_RASTERIZER"
                                                    : "SAMPLE_COUNT_RASTERIZER");
    }
}

TEST_P(LoomCChannels, JumpPerLaneToTheLabelsThatTheStageKeepsAndRejoinThere)
{
    const uint32_t width = GetParam();
    const std::string lanes = "(" + std::to_string(width) + ")";
    const std::string flag = R"( f\d+(:x2)?)";
    const std::string rejoin = "LABEL (0) = #0x1\nJOIN " + lanes + " = #0x2\nLABEL (0) = #0x2\n";
    // Label 3 is 300 (0x12c); fresh labels count from 1.
    struct SCase
    {
        const char* il;
        bool isPlaced;
        /// After the compare of each instance (and the join of their flags at 32 lanes).
        std::string listing;
    };
    const SCase cases[] = {
        // A target that lies ahead: the flag of every lane, the jump that parks the lanes at the target, and the label
        // of the next instruction.
        {"GOTO label(3)", false, "GOTO_IF " + lanes + " = #0x1 #0x12c" + flag + "\nLABEL (0) = #0x1\n"},
        {"GOTO_IF.z r0.x label(3)", false, "GOTO_IF " + lanes + " = #0x1 #0x12c" + flag + "\nLABEL (0) = #0x1\n"},
        // One that lies behind, marked: the lanes that stay rejoin just after it. GOTO needs no compare.
        {"GOTO label(3)", true, "GOTO " + lanes + " = #0x1 #0x12c\n" + rejoin},
        {"GOTO_IF.z r0.x label(3)", true, "GOTO_IF " + lanes + " = #0x1 #0x12c" + flag + "\n" + rejoin},
        {"JOIN label(3)", false, "LABEL (0) = #0x12c\nJOIN " + lanes + " = #0x1\nLABEL (0) = #0x1\n"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il + std::string(entry.isPlaced ? ", placed" : ""));
        SChannelBench bench(width, SHADER_TYPE::PIXEL);
        if (entry.isPlaced)
            bench.stage.placedLabels.insert(3);
        const CShaderInstruction& il = bench.Assemble(entry.il);
        ClearFailedCheck();
        const bool isJoin = std::string(entry.il).starts_with("JOIN");
        const ErrorCode status = isJoin ? bench.simd.TranslateJoin(il, bench.block) : bench.simd.TranslateGoto(il, bench.block);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded());
        EXPECT_EQ(bench.stage.placedLabels.contains(3), entry.isPlaced || isJoin) << "a JOIN places its label";
        const std::string listing = std::regex_replace(PrintInstructions(bench.block), std::regex(R"( g\d)"), "");
        std::string pattern = std::regex_replace(entry.listing, std::regex(R"(\((\d+)\))"), "\\($1\\)");
        const bool compares = !isJoin && !(entry.isPlaced && entry.il[4] == ' ');
        const std::string prefix = compares ? "(COPY .*\n)*(CMP_(U|I)32 .*\n)+(COMBINE_FLAGS .*\n)?" : "";
        EXPECT_TRUE(std::regex_match(listing, std::regex(prefix + pattern))) << listing;
        // A jump to a target behind it is marked as such.
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
        {
            if (position->Opcode() == IR_OPCODE::GOTO || position->Opcode() == IR_OPCODE::GOTO_IF)
            {
                EXPECT_EQ(static_cast<const CIRLoopInstruction&>(*position).GetJumpControl(), entry.isPlaced);
            }
        }
    }
    SChannelBench twice(width, SHADER_TYPE::PIXEL);
    const CShaderInstruction& join = twice.Assemble("JOIN label(3)");
    ASSERT_TRUE(twice.simd.TranslateJoin(join, twice.block).Succeeded());
    EXPECT_FALSE(twice.simd.TranslateJoin(join, twice.block).Succeeded()) << "a label placed twice";

    // GOTO_IF tests against zero as its test says, whichever way it jumps; a test that no opcode has is refused.
    struct SCompareCase
    {
        const char* il;
        bool isPlaced;
        IL_COMPARISON condition;
    };
    for (const auto& [il, isPlaced, condition] : {SCompareCase{"GOTO_IF.z r0.x label(3)", false, IL_COMPARISON::EQUAL},
                                                  SCompareCase{"GOTO_IF.nz r0.x label(3)", false, IL_COMPARISON::NOT_EQUAL},
                                                  SCompareCase{"GOTO_IF.z r0.x label(3)", true, IL_COMPARISON::EQUAL},
                                                  SCompareCase{"GOTO_IF.nz r0.x label(3)", true, IL_COMPARISON::NOT_EQUAL}})
    {
        SCOPED_TRACE(il + std::string(isPlaced ? ", placed" : ""));
        SChannelBench bench(width, SHADER_TYPE::PIXEL);
        if (isPlaced)
            bench.stage.placedLabels.insert(3);
        ASSERT_TRUE(bench.simd.TranslateGoto(bench.Assemble(il), bench.block).Succeeded());
        uint32_t compares = 0;
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
        {
            if (position->Opcode() != IR_OPCODE::CMP_I32)
                continue;
            ++compares;
            EXPECT_EQ(static_cast<const CIRCompareInstruction&>(*position).GetCondition(), condition);
            EXPECT_TRUE(position->Source(1).IsImmediate());
            EXPECT_EQ(position->Source(1).Immediate(), 0u);
        }
        EXPECT_EQ(compares, bench.map.GetInstanceCount());
    }
    SChannelBench bench(width, SHADER_TYPE::PIXEL);
    bench.Assemble("GOTO_IF.z r0.x label(3)");
    bench.list->GetAt(0)->GetHeader().zeroTest = static_cast<IL_ZERO_TEST>(3);
    ClearFailedCheck();
    EXPECT_FALSE(bench.simd.TranslateGoto(*bench.list->GetAt(0), bench.block).Succeeded());
    EXPECT_EQ(bench.block.Size(), 0u);
}

} // namespace
} // namespace TARN
