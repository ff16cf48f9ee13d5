#include "tests/translate/vec4/vec4_generations_bench.h"

namespace TARN
{

namespace
{

class Vec4LoomA : public testing::Test
{
protected:
    Vec4LoomA()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    std::string Text() const { return PrintInstructions(block); }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_A};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 4, map, shader.Get()};
    CVec4TranslatorLoomA vec4{target.GetWorkarounds(), target.GetPlatform(), 4, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
};

TEST_F(Vec4LoomA, ABlockPlacesBothLabelsWhereItCloses)
{
    // The compare reads register 7 through y; the inner block is inverted and reads z.
    ASSERT_SUCCEEDS(vec4.BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON::EQUAL, SShaderSwizzle{0x55}, 7, 3, block));
    ASSERT_SUCCEEDS(vec4.BeginConditionalBlock(SShaderSwizzle{0xAA}, true, block));
    ASSERT_SUCCEEDS(vec4.EndConditionalBlock(block));
    ASSERT_SUCCEEDS(vec4.EndConditionalBlock(block));
    const std::string flag = "f" + std::to_string(map.GetFlagRegister(0));
    // Labels count from 10: the inner block ends at the outer one's label 11; the outer one gets label 14 of its own.
    EXPECT_EQ(Text(), "VEC4_CMP_U32 (4) " + flag + " = r" + std::to_string(7) + " #0x3\n" + "IF (4) = #0xb #0xa " + flag +
                          "\nIF (4) inverted = #0xd #0xc " + flag +
                          "\nLABEL (0) = #0xd\nLABEL (0) = #0xc\nEND_IF (4) = #0xb\nLABEL (0) = #0xb\nLABEL (0) = #0xa\n"
                          "END_IF (4) = #0xe\nLABEL (0) = #0xe\n");
    EXPECT_TRUE(stage.branchLabels.empty());
    const auto& compare = static_cast<const CIRVec4SelectInstruction&>(*block.First());
    EXPECT_EQ(compare.GetCondition(), IL_COMPARISON::EQUAL);
    EXPECT_EQ(compare.Source(0).Swizzle(), 0x55);
    const CIRInstruction& inner = *++ ++block.begin();
    EXPECT_EQ(inner.FlagSource().Swizzle(), 0xAA);
}

TEST_F(Vec4LoomA, ASignedCompareWithoutAConditionKeepsTheDefault)
{
    ASSERT_SUCCEEDS(vec4.BeginConditionalBlockOnSignedCompare(IL_COMPARISON::NONE, SShaderSwizzle{0x00}, 5, 0, block));
    EXPECT_EQ(block.First()->Opcode(), IR_OPCODE::VEC4_CMP_I32);
    CRefPtr<CIRVec4SelectInstruction> fresh;
    ASSERT_SUCCEEDS(CreateVec4SelectInstruction(fresh, pool, IR_OPCODE::VEC4_CMP_I32, target.GetPlatform(), 4));
    EXPECT_EQ(static_cast<const CIRVec4SelectInstruction&>(*block.First()).GetCondition(), fresh->GetCondition());
}

TEST_F(Vec4LoomA, ClosingABlockThatIsNotOpenFails)
{
    EXPECT_EQ(vec4.EndConditionalBlock(block).word, ErrorCode::ERROR_FLAG);
}

TEST_F(Vec4LoomA, AsksTheStageLayerWhatItDoesNotKnow)
{
    EXPECT_EQ(vec4.GetResourceDeclReturnType(2), g_cUndeclaredReturnType);
    EXPECT_EQ(vec4.GetStageCode(), g_cDefaultStageCode);
    EXPECT_EQ(vec4.GetStageFlagValue(), 0u);
    EXPECT_FALSE(vec4.UsesProgramOptionFlags());
    EXPECT_SUCCEEDS(vec4.Initialize());
}

TEST_F(Vec4LoomA, TheResourceBaseRegisterIsWrittenOnlyWhereTheStageNeedsIt)
{
    ASSERT_SUCCEEDS(vec4.EmitProgramOptionSetup(block));
    EXPECT_TRUE(block.IsEmpty());
    EXPECT_FALSE(map.IsResourceBaseRegisterNumbered());
    stage.usesProgramOptions = true;
    ASSERT_SUCCEEDS(vec4.EmitProgramOptionSetup(block));
    EXPECT_EQ(Text(), "FIRST_ENABLED_LANE (4) nomask r" + std::to_string(map.GetResourceBaseRegister()) + " =\n");
}

TEST_F(Vec4LoomA, AShaderWithoutDeclaredModesLeavesThemAsTheThreadStarts)
{
    ASSERT_SUCCEEDS(vec4.EmitDenormModeSetup(*shader, block));
    EXPECT_TRUE(block.IsEmpty());
}

class Vec4LoomAHandlers : public testing::Test
{
protected:
    Vec4LoomAHandlers()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    ErrorCode Translate(std::string_view text)
    {
        block.Clear();
        list = TARN::Test::Assemble(text);
        return vec4.TranslateInstruction(0, *list, block);
    }
    const CIRInstruction& At(uint32_t index) const
    {
        for (const CIRInstruction& instruction : block)
        {
            if (index-- == 0)
                return instruction;
        }
        return *block.Last();
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_A};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CLoomAOnFirstLevelOperands vec4{target.GetWorkarounds(), target.GetPlatform(), 8, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

TEST_F(Vec4LoomAHandlers, ForwardAddsTheOffsetsAfterTheMatrixInTheChannelsOfTheMask)
{
    ASSERT_SUCCEEDS(Translate("RGB_TO_YCBCR r0.xy, r1, l(1)"));
    // The source and the old destination, then 1 + 3 × 5 + 3 instructions, then the store.
    ASSERT_EQ(block.Size(), 2 + 19 + 1u);
    std::vector<const CIRInstruction*> additions;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::VEC4_ADD_F32)
            additions.push_back(&instruction);
    }
    ASSERT_EQ(additions.size(), 3u);
    // The full-range standard has no luma offset; Cr lies outside the mask and is written nowhere.
    const std::vector<uint32_t> offsets = {0, std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(0.5f)};
    const std::vector<uint8_t> masks = {0x1, 0x2, 0x0};
    for (uint32_t index = 0; index < 3; ++index)
    {
        EXPECT_EQ(additions[index]->Source(1).Immediate(), offsets[index]);
        EXPECT_EQ(additions[index]->Destination(0).WriteMask(), masks[index]);
    }
    // The first row is the luma weights.
    EXPECT_EQ(At(3).Source(0).Immediate(), std::bit_cast<uint32_t>(0.299f));
}

TEST_F(Vec4LoomAHandlers, InverseTakesTheOffsetsAwayFirst)
{
    ASSERT_SUCCEEDS(Translate("YCBCR_TO_RGB r0.xyz, r1.zyxw, l(0)"));
    ASSERT_EQ(block.Size(), 2 + 19 + 1u);
    const std::vector<uint32_t> offsets = {std::bit_cast<uint32_t>(-0.0625f), std::bit_cast<uint32_t>(-0.5f),
                                           std::bit_cast<uint32_t>(-0.5f)};
    uint32_t index = 0;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() != IR_OPCODE::VEC4_ADD_F32)
            continue;
        EXPECT_EQ(instruction.Source(1).Immediate(), offsets[index]);
        EXPECT_EQ(instruction.Destination(0).WriteMask(), 1u << index);
        EXPECT_EQ(instruction.Source(0).Swizzle(), 0xC6);
        ++index;
    }
    EXPECT_EQ(index, 3u);
    // One move of the result under the IL mask.
    const CIRInstruction& result = At(20);
    EXPECT_EQ(result.Opcode(), IR_OPCODE::VEC4_MOV);
    EXPECT_EQ(result.Destination(0).WriteMask(), 0x7);
}

TEST_F(Vec4LoomAHandlers, AStandardWithoutAMatrixIsRefused)
{
    EXPECT_EQ(Translate("RGB_TO_YCBCR r0, r1, l(3)").word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_F(Vec4LoomAHandlers, AMaskedByteDifferenceSumTakesEachByteInTurn)
{
    ASSERT_SUCCEEDS(Translate("MASKED_SAD r0.xy, r1.yxzw, r2, r3"));
    // Three sources and the old destination, 6 + 3 × 8 instructions, then the store.
    ASSERT_EQ(block.Size(), 4 + 30 + 1u);
    const auto text = [](std::initializer_list<uint32_t> numbers) {
        std::string names;
        for (const uint32_t number : numbers)
            names += " r" + std::to_string(number);
        return names;
    };
    const uint32_t mine = map.GetPairTableRegister(0, 0);
    const uint32_t theirs = map.GetPairTableRegister(1, 0);
    const uint32_t sum = map.GetGridRegister(0, 0);
    const std::string flag = "f" + std::to_string(map.GetFlagRegister(0));
    // Every value the expansion computes lies in the channels of the IL mask (its compares set whole flags).
    std::vector<std::string> lines;
    for (const CIRInstruction& instruction : block)
    {
        if (lines.size() >= 4 && lines.size() < 34 && instruction.Opcode() != IR_OPCODE::VEC4_CMP_I32)
        {
            EXPECT_EQ(instruction.Destination(0).WriteMask(), 0x3);
        }
        lines.push_back(PrintInstruction(instruction) + "\n");
    }
    std::string lane0;
    for (uint32_t line = 4; line < 10; ++line)
        lane0 += lines[line];
    const std::string s0 = " r" + std::to_string(map.GetBankRegister(0, 0));
    const std::string s1 = " r" + std::to_string(map.GetBankRegister(0, 1));
    const std::string s2 = " r" + std::to_string(map.GetBankRegister(0, 2));
    EXPECT_EQ(lane0, "VEC4_AND (8)" + text({mine}) + " =" + s0 + " #0xff\nVEC4_AND (8)" + text({theirs}) + " =" + s1 +
                         " #0xff\nVEC4_CMP_I32 (8) " + flag + " =" + text({mine}) + " #0\nVEC4_SELECT (8)" + text({theirs}) +
                         " =" + text({theirs}) + " #0 " + flag + "\nVEC4_ADD_I32 (8)" + text({theirs}) + " =" + text({mine}) +
                         " -r" + std::to_string(theirs) + "\nVEC4_ADD_I32 (8)" + text({sum}) + " =" + s2 + " |r" +
                         std::to_string(theirs) + "|\n");
    EXPECT_EQ(lines[10], "VEC4_SHR (8)" + text({mine}) + " =" + s0 + " #0x8\n");
    // The first source is read through its swizzle in every lane.
    EXPECT_EQ(At(4).Source(0).Swizzle(), 0xE1);
    EXPECT_EQ(At(10).Source(0).Swizzle(), 0xE1);
}

TEST_F(Vec4LoomA, AnImmediatePairIsOnePackedMoveWhereItCanBe)
{
    using namespace Vec4Tokens;
    // 0.5 and 1.0 have vector-float forms: one move, x and z 0.5, y and w 1.0.
    ASSERT_SUCCEEDS(vec4.LoadImmediatePair(block, Destination(9), 0x3F000000, 0x3F800000));
    EXPECT_EQ(Text(), "VEC4_MOV_PACKED_IMM_F32 (4) r9 = #0x30203020\n");
    // The words of the smallest normal 64-bit value do not: two moves, the first even where the mask leaves it no channel.
    block.Clear();
    ASSERT_SUCCEEDS(vec4.LoadImmediatePair(block, Destination(9, SHADER_MASK::Y), 0, 0x00100000));
    EXPECT_EQ(Text(), "VEC4_MOV (4) r9 = #0\nVEC4_MOV (4) r9 = #0x100000\n");
    EXPECT_EQ(block.First()->Destination(0).WriteMask(), 0x0);
    EXPECT_EQ(block.Last()->Destination(0).WriteMask(), 0x2);
}

TEST_F(Vec4LoomAHandlers, ABufferLoadReadsItsAddressesAndMovesTheResultThroughTheResourceSwizzle)
{
    ASSERT_SUCCEEDS(Translate("LOAD_RAW r0, r1.y, t2"));
    const std::string loaded = "r" + std::to_string(map.GetGridRegister(1, 0));
    const std::string address = "r" + std::to_string(map.GetBankRegister(0, 0));
    const std::string result = "r" + std::to_string(map.GetGridRegister(0, 0));
    EXPECT_EQ(At(1).Opcode(), IR_OPCODE::VEC4_LOAD_BUFFER_RAW);
    EXPECT_EQ("r" + std::to_string(At(1).Destination(0).Register()), loaded);
    EXPECT_EQ("r" + std::to_string(At(1).Source(0).Register()), address);
    EXPECT_EQ(At(1).Source(0).Swizzle(), 0x55);
    EXPECT_EQ(At(1).GetResourceIndex(), 2u);
    EXPECT_EQ(PrintInstruction(At(2)), "COPY (8) " + result + " = " + loaded);

    // Two addresses; a partial mask and a swizzled resource move through the vec4 move.
    ASSERT_SUCCEEDS(Translate("LOAD_STRUCTURED r0.xy, r1.x, r2.z, t300.yxzw"));
    const CIRInstruction& read = At(3);
    EXPECT_EQ(read.Opcode(), IR_OPCODE::VEC4_LOAD_BUFFER_STRUCTURED);
    EXPECT_EQ(read.Source(1).Swizzle(), 0xAA);
    // Beyond the binding table the resource number is not recorded.
    EXPECT_EQ(read.GetResourceIndex(), 0u);
    const CIRInstruction& move = At(4);
    EXPECT_EQ(move.Opcode(), IR_OPCODE::VEC4_MOV);
    EXPECT_EQ(move.Source(0).Swizzle(), 0xE1);
    EXPECT_EQ(move.Destination(0).WriteMask(), 0x3);

    EXPECT_EQ(Translate("LOAD_RAW r0, r1.y, u2").word, ErrorCode::ERROR_FLAG);
}

TEST_F(Vec4LoomAHandlers, SixtyFourBitOperationsComputeIntoTheDestinationTemporary)
{
    const std::string result = "r" + std::to_string(map.GetGridRegister(0, 0));
    const std::string first = "r" + std::to_string(map.GetBankRegister(0, 0));
    const std::string second = "r" + std::to_string(map.GetBankRegister(0, 1));
    ASSERT_SUCCEEDS(Translate("ADD_F64.precise r0, r1, r2"));
    EXPECT_EQ(PrintInstruction(At(2)), "VEC4_ADD_F64 (8) " + result + " = " + first + " " + second);
    EXPECT_TRUE(At(2).HasFlag(INSTRUCTION_FLAG::PINNED));
    EXPECT_EQ(block.Size(), 4u);

    // A partial write loads the old destination after each source.
    ASSERT_SUCCEEDS(Translate("MAD_F64 r0.zw, r1, r2, r3"));
    uint32_t oldValueLoads = 0;
    for (const CIRInstruction& instruction : block)
        oldValueLoads +=
            instruction.Opcode() == IR_OPCODE::COPY && instruction.Destination(0).Register() == map.GetGridRegister(0, 0);
    EXPECT_EQ(oldValueLoads, 3u);
    EXPECT_EQ(At(6).Destination(0).WriteMask(), 0xC);

    // The select and the compare set flag register 0 beside their result; only the plain operations take the precise mark.
    ASSERT_SUCCEEDS(Translate("SELECT_F64.precise r0, r1, r2, r3"));
    EXPECT_EQ(At(3).Opcode(), IR_OPCODE::VEC4_SELECT_NONZERO_F64);
    EXPECT_EQ(At(3).FlagDestination().Register(), map.GetFlagRegister(0));
    EXPECT_FALSE(At(3).HasFlag(INSTRUCTION_FLAG::PINNED));
    ASSERT_SUCCEEDS(Translate("CMP_F64.le r0.x, r1, r2"));
    const auto& compare = static_cast<const CIRVec4SelectInstruction&>(At(4));
    EXPECT_EQ(compare.GetCondition(), IL_COMPARISON::LESS_EQUAL);
    EXPECT_EQ(compare.FlagDestination().Register(), map.GetFlagRegister(0));
    EXPECT_EQ(compare.Destination(0).WriteMask(), 0x1);

    // A narrowing writes the channels of the IL mask.
    ASSERT_SUCCEEDS(Translate("F64_TO_F32 r0.y, r1"));
    EXPECT_EQ(At(2).Opcode(), IR_OPCODE::VEC4_F64_TO_F32);
    EXPECT_EQ(At(2).Destination(0).WriteMask(), 0x2);
}

TEST_F(Vec4LoomAHandlers, A64BitComparisonWithoutAConditionIsRefused)
{
    EXPECT_EQ(Translate("CMP_F64 r0.x, r1, r2").word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_F(Vec4LoomAHandlers, ASwapSelectsBothWaysThroughAWorkRegister)
{
    using IR = IR_OPCODE;
    ASSERT_SUCCEEDS(Translate("SWAP_IF r0, r1, r2, r3, r4"));
    EXPECT_EQ(OpcodesOf(block), (std::vector<IR>{IR::COPY, IR::COPY, IR::COPY, IR::VEC4_CMP_I32, IR::VEC4_SELECT, IR::VEC4_SELECT,
                                                 IR::VEC4_MOV, IR::COPY, IR::COPY}));
    // Destination 0 takes source 2 where source 0 is set; destination 1, source 1.
    EXPECT_EQ(At(4).Source(0).Register(), map.GetBankRegister(0, 2));
    EXPECT_EQ(At(4).Destination(0).Register(), map.GetPairTableRegister(0, 0));
    EXPECT_EQ(At(5).Source(0).Register(), map.GetBankRegister(0, 1));
    EXPECT_EQ(At(5).Destination(0).Register(), map.GetGridRegister(1, 0));
    EXPECT_EQ(At(6).Destination(0).Register(), map.GetGridRegister(0, 0));
}

TEST_F(Vec4LoomAHandlers, APredicatedSwapMovesBothResultsUnderThePredicate)
{
    using IR = IR_OPCODE;
    ASSERT_SUCCEEDS(Translate("(p0.y) SWAP_IF r0.xy, r1, r2, r3, r4"));
    // Both old destinations are loaded, both selects go to work registers, and each result moves under the predicate,
    // loaded once.
    EXPECT_EQ(OpcodesOf(block),
              (std::vector<IR>{IR::COPY, IR::COPY, IR::COPY, IR::COPY, IR::COPY, IR::VEC4_CMP_I32, IR::VEC4_SELECT,
                               IR::VEC4_SELECT, IR::VEC4_CMP_I32, IR::VEC4_MOV, IR::VEC4_MOV, IR::COPY, IR::COPY}));
    EXPECT_EQ(At(7).Destination(0).Register(), map.GetPairTableRegister(0, 1));
    for (const uint32_t move : {9u, 10u})
    {
        EXPECT_TRUE(At(move).IsPredicated());
        EXPECT_EQ(At(move).FlagSource().Swizzle(), 0x55);
    }
    EXPECT_EQ(At(9).Destination(0).Register(), map.GetGridRegister(0, 0));
    EXPECT_EQ(At(9).Destination(0).WriteMask(), 0x3);
    EXPECT_EQ(At(10).Destination(0).Register(), map.GetGridRegister(1, 0));
}

TEST_F(Vec4LoomAHandlers, BitFieldsTakeThePredicateOrAMoveUnderIt)
{
    using IR = IR_OPCODE;
    // The extract has a predicate of its own.
    ASSERT_SUCCEEDS(Translate("(-p0.x) BITFIELD_EXTRACT_U32 r0, r1, r2, r3"));
    EXPECT_EQ(At(5).Opcode(), IR::VEC4_BITFIELD_EXTRACT_U32);
    EXPECT_TRUE(At(5).IsPredicated());
    EXPECT_TRUE(At(5).IsPredicateInverted());
    // The insert has none: it computes into a work register that moves under the predicate.
    ASSERT_SUCCEEDS(Translate("(p0.x) BITFIELD_INSERT r0, r1, r2, r3, r4"));
    EXPECT_EQ(OpcodesOf(block), (std::vector<IR>{IR::COPY, IR::COPY, IR::COPY, IR::COPY, IR::COPY, IR::VEC4_CMP_I32,
                                                 IR::VEC4_BITFIELD_INSERT, IR::VEC4_MOV, IR::COPY}));
    EXPECT_FALSE(At(6).IsPredicated());
    EXPECT_NE(At(6).Destination(0).Register(), map.GetGridRegister(0, 0));
    EXPECT_EQ(At(7).Source(0).Register(), At(6).Destination(0).Register());
    EXPECT_EQ(At(7).Destination(0).Register(), map.GetGridRegister(0, 0));
    EXPECT_TRUE(At(7).IsPredicated());
    ASSERT_SUCCEEDS(Translate("BITFIELD_INSERT r0, r1, r2, r3, r4"));
    EXPECT_EQ(At(4).Destination(0).Register(), map.GetGridRegister(0, 0));
}

TEST_F(Vec4LoomAHandlers, AnArrayInMemoryIsReachedByAPerLaneOffset)
{
    using IR = IR_OPCODE;
    map.SetArrayMemorySlot(2, 10);
    ASSERT_SUCCEEDS(Translate("LOAD_TEMP_ARRAY r0.y, r1.z, r2[0]"));
    // The source and the old destination, the seven steps of the offset, the read, the move and the store.
    const std::vector<IR> offset = {IR::VEC4_SHR, IR::VEC4_AND, IR::VEC4_SHL,    IR::VEC4_ADD_I32,
                                    IR::LANE_ID,  IR::VEC4_AND, IR::VEC4_ADD_I32};
    std::vector<IR> expected = {IR::COPY, IR::COPY};
    expected.insert(expected.end(), offset.begin(), offset.end());
    expected.insert(expected.end(), {IR::LOAD_STATELESS_PER_LANE, IR::VEC4_MOV, IR::COPY});
    EXPECT_EQ(OpcodesOf(block), expected);
    // The index is read through its swizzle; the lanes of the second vertex lie four slots on.
    EXPECT_EQ(At(2).Source(0).Swizzle(), 0xAA);
    EXPECT_EQ(At(2).Source(1).Immediate(), 2u);
    EXPECT_EQ(At(7).Source(1).Immediate(), 4u);
    EXPECT_EQ(At(9).Source(2).Immediate(), 10u);
    EXPECT_EQ(At(10).Destination(0).WriteMask(), 0x2);

    // A partial store reads the element first and merges the new channels into it; each store counts one write.
    ASSERT_SUCCEEDS(Translate("STORE_TEMP_ARRAY r2.xy, r1.z, r3"));
    expected = {IR::COPY, IR::COPY};
    expected.insert(expected.end(), offset.begin(), offset.end());
    expected.insert(expected.end(), {IR::LOAD_STATELESS_PER_LANE, IR::VEC4_MOV, IR::STORE_STATELESS_PER_LANE});
    EXPECT_EQ(OpcodesOf(block), expected);
    EXPECT_EQ(At(10).Destination(0).WriteMask(), 0x3);
    EXPECT_EQ(stage.temporaryWrites, 1u);
    ASSERT_SUCCEEDS(Translate("STORE_TEMP_ARRAY r2, r1.z, r3"));
    EXPECT_EQ(block.Size(), 2 + 7 + 2u);
    EXPECT_EQ(stage.temporaryWrites, 2u);
}

TEST_F(Vec4LoomA, TheTokenEmittersPutAnImmediateWhereASourceIsEmpty)
{
    using namespace Vec4Tokens;
    const SShaderSourceRegisterToken none = g_cInitShaderSourceRegisterToken;
    SShaderSourceRegisterToken negated = Source(3, SShaderSwizzle{0x1B});
    negated.negate = 1;
    SShaderDestinationRegisterToken saturated = Destination(9, SHADER_MASK::XY);
    saturated.saturate = 1;
    ASSERT_SUCCEEDS(vec4.EmitAlu(block, IR_OPCODE::VEC4_AND, saturated, negated, none, 0xFF));
    ASSERT_SUCCEEDS(vec4.EmitAluTwoSources(block, IR_OPCODE::VEC4_SHL, Destination(9), none, 4, Source(5)));
    ASSERT_SUCCEEDS(vec4.EmitAluImmediateOnly(block, IR_OPCODE::VEC4_NOT, Destination(9), 7));
    ASSERT_SUCCEEDS(vec4.EmitAlu(block, IR_OPCODE::VEC4_MAD_I32, Destination(9), Source(3), Source(5), 16));
    EXPECT_EQ(Text(), "VEC4_AND (4) r9:sat = -r3 #0xff\nVEC4_SHL (4) r9 = #0x4 r5\nVEC4_NOT (4) r9 = #0x7\n"
                      "VEC4_MAD_I32 (4) r9 = r3 #0x10 r5\n");
    EXPECT_EQ(block.First()->Source(0).Swizzle(), 0x1B);
    EXPECT_EQ(block.First()->Destination(0).WriteMask(), 0x3);
    EXPECT_TRUE(block.First()->Destination(0).IsSaturated());
    // A full mask keeps the instruction's own.
    EXPECT_EQ(block.Last()->Destination(0).WriteMask(), 0xF);
    // An opcode of another kind, or a vec4 one outside the emitter's sets, is refused and nothing is appended.
    const size_t made = block.Size();
    for (const IR_OPCODE refused : {IR_OPCODE::COPY, IR_OPCODE::VEC4_ADD_F32, IR_OPCODE::VEC4_SQRT_F32, IR_OPCODE::VEC4_MAD_F32})
        EXPECT_EQ(vec4.EmitAlu(block, refused, Destination(9), Source(3), Source(5), 0).word, ErrorCode::ERROR_FLAG)
            << static_cast<uint32_t>(refused);
    EXPECT_EQ(block.Size(), made);
}

TEST_F(Vec4LoomA, ACompareIntoATemporaryWritesItAndTheScratchFlag)
{
    using namespace Vec4Tokens;
    ASSERT_SUCCEEDS(vec4.EmitCompare(block, IR_OPCODE::VEC4_CMP_U32, IL_COMPARISON::LESS, Destination(9), Source(3), 32));
    const auto& compare = static_cast<const CIRVec4SelectInstruction&>(*block.First());
    EXPECT_TRUE(compare.WritesDestination());
    EXPECT_EQ(compare.Destination(0).Register(), 9u);
    EXPECT_EQ(compare.FlagDestination().Register(), map.GetFlagRegister(1));
    EXPECT_EQ(compare.GetCondition(), IL_COMPARISON::LESS);

    // Into a flag the compare writes that flag alone, under the token's mask.
    block.Clear();
    SShaderDestinationRegisterToken flag = Destination(map.GetFlagRegister(0), SHADER_MASK::X);
    flag.type = IL_REGISTER_TYPE::PREDICATE;
    ASSERT_SUCCEEDS(vec4.EmitCompare(block, IR_OPCODE::VEC4_CMP_U32, IL_COMPARISON::NONE, flag, Source(3), 32));
    const auto& onlyFlag = static_cast<const CIRVec4SelectInstruction&>(*block.First());
    EXPECT_FALSE(onlyFlag.WritesDestination());
    EXPECT_EQ(onlyFlag.FlagDestination().Register(), map.GetFlagRegister(0));
    EXPECT_EQ(onlyFlag.FlagDestination().WriteMask(), 0x1);
}

TEST_F(Vec4LoomAHandlers, ASamplePositionTakesTheStandardPatternOfTheSampleCount)
{
    target.Set(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE, false);
    ASSERT_SUCCEEDS(Translate("SAMPLE_POSITION r0, t0.yxzw, r1.x"));
    uint32_t moves = 0;
    uint32_t blocks = 0;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> lastPattern;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::VEC4_MOV && instruction.IsPredicated())
        {
            ++moves;
            lastPattern.push_back(instruction.Source(0).Immediate());
            // x of the result reads y of the position and y reads x, through the resource's swizzle.
            EXPECT_TRUE(instruction.Destination(0).WriteMask() == 0x1 || instruction.Destination(0).WriteMask() == 0x2);
        }
        if (instruction.Opcode() == IR_OPCODE::VEC4_CMP_U32)
            counts.push_back(instruction.Source(1).Immediate());
        blocks += instruction.Opcode() == IR_OPCODE::IF;
    }
    // Two moves for each sample of the patterns of four, eight and two samples.
    EXPECT_EQ(moves, 2 * (4 + 8 + 2u));
    // The code of the wider patterns, the counts 4 and 8 within it, then the code of two samples.
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 4, 8, 3}));
    EXPECT_EQ(blocks, 4u);
    EXPECT_TRUE(stage.branchLabels.empty());
    // The last sample of two: (-0.25, -0.25).
    EXPECT_EQ(lastPattern.back(), std::bit_cast<uint32_t>(-0.25f));
    EXPECT_EQ(block.Last()->Opcode(), IR_OPCODE::COPY);
}

TEST_F(Vec4LoomAHandlers, APatternCodeWorkaroundShiftsBothCodes)
{
    target.Set(WORKAROUND::SAMPLE_PATTERN_CODE_PLUS_ONE);
    ASSERT_SUCCEEDS(Translate("SAMPLE_POSITION r0.x, t0, r1.x"));
    std::vector<uint32_t> counts;
    uint32_t moves = 0;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::VEC4_CMP_U32)
            counts.push_back(instruction.Source(1).Immediate());
        moves += instruction.Opcode() == IR_OPCODE::VEC4_MOV && instruction.IsPredicated();
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 4, 8, 4}));
    // Only x is written: one move a sample.
    EXPECT_EQ(moves, 4 + 8 + 2u);
}

TEST_F(Vec4LoomA, ADoubleSplitsIntoMantissaAndExponent)
{
    using namespace Vec4Tokens;
    using IR = IR_OPCODE;
    ASSERT_SUCCEEDS(vec4.SplitDoubleExponent(block, Destination(20), Destination(21), Source(22)));
    std::vector<IR> opcodes;
    for (const CIRInstruction& instruction : block)
        opcodes.push_back(instruction.Opcode());
    EXPECT_EQ(opcodes, (std::vector<IR>{IR::VEC4_MOV, IR::VEC4_MOV, IR::VEC4_CMP_F64, IR::VEC4_MOV, IR::VEC4_MOV,
                                        IR::VEC4_MUL_F64, IR::VEC4_SELECT_F64, IR::VEC4_AND, IR::VEC4_SHR, IR::VEC4_ADD_I32,
                                        IR::VEC4_SELECT_F64, IR::VEC4_AND, IR::VEC4_OR}));
    const auto at = [&](uint32_t index) -> const CIRInstruction& {
        for (const CIRInstruction& instruction : block)
        {
            if (index-- == 0)
                return instruction;
        }
        return *block.Last();
    };
    const uint32_t flag = map.GetFlagRegister(0);
    // Below the smallest normal magnitude, by the absolute value; both selects read that flag.
    EXPECT_TRUE(at(2).Source(0).IsAbsolute());
    EXPECT_EQ(static_cast<const CIRVec4SelectInstruction&>(at(2)).GetCondition(), IL_COMPARISON::LESS);
    EXPECT_EQ(at(2).FlagDestination().Register(), flag);
    EXPECT_EQ(at(6).FlagSource().Register(), flag);
    EXPECT_EQ(at(10).FlagSource().Register(), flag);
    // The exponent of a scaled value is taken back by 52, in the high words alone.
    EXPECT_EQ(at(9).Source(1).Immediate(), 0u - 52);
    EXPECT_EQ(at(9).Destination(0).WriteMask(), 0xA);
    EXPECT_EQ(at(12).Source(1).Immediate(), 0x3FF00000u);
    EXPECT_EQ(at(12).Destination(0).Register(), 20u);
}

} // namespace
} // namespace TARN
