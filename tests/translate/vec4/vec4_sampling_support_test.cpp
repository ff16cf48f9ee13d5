/*
 * Runs single support operations of the second-level vec4 translators and compares the IR they
 * append to `block` with expected text, operands and write masks. The fixtures build a target, a
 * test shader, a register map and a stage layer, and hand them to the translator under test.
 * Expected register names are asked of that same map, so the tests pin the role of a register and
 * not a fixed number. The parameterized fixture runs its tests on LoomA and on LoomB, while the
 * second one uses LoomB with a geometry map. Output of successive calls gathers in `block`, so a
 * test clears it before it checks the IR of another case.
 */
#include "regalloc/vec4_maps/vec4_geometry_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/register_layout.h"
#include "compiler/target/stage_binding_info.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// The second level's support operations, through the LoomA and LoomB classes, on a vertex shader at width 4.
class Vec4SamplingSupport : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
protected:
    Vec4SamplingSupport()
    {
        // EXPECT is used because a constructor cannot return early: a failed setup is reported,
        // but the rest of the constructor still runs.
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        // The LoomB object is held through the LoomA pointer, so the tests reach both generations
        // by the same calls. Only the LoomB constructor also takes the shader type.
        if (GetParam() == RENDER_CORE_FAMILY::LOOM_A)
            vec4 = MakeRef<CVec4TranslatorLoomA>(target.GetWorkarounds(), target.GetPlatform(), 4, stage, map);
        else
            vec4 =
                MakeRef<CVec4TranslatorLoomB>(target.GetWorkarounds(), target.GetPlatform(), 4, SHADER_TYPE::VERTEX, stage, map);
    }

    std::string R(uint32_t number) const { return "r" + std::to_string(number); }
    // Names the register of bank entry `source` in row 0, the only row this fixture checks.
    std::string S(uint32_t source) { return R(map.GetBankRegister(0, source)); }
    std::string Text() const { return PrintInstructions(block); }
    const CShaderInstruction& Instruction(std::string_view text)
    {
        // `list` keeps the assembled instructions alive behind the returned reference. The next
        // call replaces the list, so a reference must not be kept across two calls.
        list = TARN::Test::Assemble(text);
        return *list->GetAt(0);
    }

    // Members are built in this order and several take earlier ones: the shader needs the target,
    // the stage layer needs the map and the shader, and `block` needs the pool. `vec4` stays null
    // until the constructor body picks the class.
    CTestTarget target{GetParam()};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 4, map, shader.Get()};
    CRefPtr<CVec4TranslatorLoomA> vec4;
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

// Each TEST_P of this suite runs twice, so an expectation that differs between the generations has
// to ask GetParam().
INSTANTIATE_TEST_SUITE_P(Generations, Vec4SamplingSupport,
                         testing::Values(RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B));

/// The swizzles of source `source` of the instructions of `block` that have it.
std::vector<uint8_t> Swizzles(const CIRInstructionList& block, uint32_t source)
{
    std::vector<uint8_t> swizzles;
    for (const CIRInstruction& instruction : block)
    {
        // An instruction with too few sources is skipped, not padded. For sources 1 and 2 the
        // result can therefore be shorter than the block, and its positions no longer match those
        // of the instructions.
        if (source < instruction.GetSourceCount())
            swizzles.push_back(instruction.Source(source).Swizzle());
    }
    return swizzles;
}

TEST_P(Vec4SamplingSupport, ArrayIndicesAreClampedInTheChannelOfTheirType)
{
    // The array index follows the coordinates, so it sits in y (mask 0x2) for 1D, z (0x4) for 2D
    // and w (0x8) for cubes. Read as F32 bits, 0x43ff8000 is 511.0 and 0x42a80000 is 84.0.
    const struct
    {
        SHADER_RESOURCE_TYPE type;
        uint8_t channel;
        const char* limit;
    } cases[] = {
        {SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY, 0x2, "#0x43ff8000"},
        {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, 0x4, "#0x43ff8000"},
        {SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY, 0x8, "#0x42a80000"},
    };
    for (const auto& row : cases)
    {
        block.Clear();
        ASSERT_SUCCEEDS(vec4->ClampArrayIndex(row.type, block));
        const std::string flag = "f" + std::to_string(map.GetFlagRegister(0));
        EXPECT_EQ(Text(), "VEC4_CMP_F32 (4) " + flag + " = " + S(0) + " " + row.limit + "\nVEC4_SELECT (4) " + S(0) + " = " +
                              S(0) + " " + row.limit + " " + flag + "\n");
        // The expected text shows neither the comparison, the write mask nor the type, so these
        // are checked on the instructions themselves. A wrong mask would overwrite coordinates
        // next to the index.
        EXPECT_EQ(static_cast<const CIRVec4SelectInstruction&>(*block.First()).GetCondition(), IL_COMPARISON::LESS);
        EXPECT_EQ(block.Last()->Destination(0).WriteMask(), row.channel);
        EXPECT_EQ(block.Last()->Destination(0).DataType(), IR_TYPE::F32);
    }
    block.Clear();
    // A type without an array index is refused, and nothing may have been emitted by then. The
    // Clear before the call is what makes the emptiness check meaningful.
    EXPECT_EQ(vec4->ClampArrayIndex(SHADER_RESOURCE_TYPE::TEXTURE_2D, block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_P(Vec4SamplingSupport, CubeGradientsCarryTheSignsOfTheFaceInEveryTerm)
{
    // Face 3 (-y): the major axis y is not negated, s is x as it is, t is -z.
    ASSERT_SUCCEEDS(vec4->EmitCubeFaceGradients(g_cCubeFaces[3], block));
    // The two moves gather s and t in entry 8. Each gradient, in entries 3 and 4, then gets two
    // multiply-adds into entries 6 and 7: gradient.y * x + gradient.x for s, and gradient.y * -z +
    // -gradient.z for t.
    EXPECT_EQ(Text(), "VEC4_MOV (4) " + S(8) + " = " + S(0) + "\nVEC4_MOV (4) " + S(8) + " = -" + S(0) + "\n" +
                          "VEC4_MAD_F32 (4) " + S(6) + " = " + S(3) + " " + S(0) + " " + S(3) + "\n" + "VEC4_MAD_F32 (4) " +
                          S(6) + " = " + S(3) + " -" + S(0) + " -" + S(3) + "\n" + "VEC4_MAD_F32 (4) " + S(7) + " = " + S(4) +
                          " " + S(0) + " " + S(4) + "\n" + "VEC4_MAD_F32 (4) " + S(7) + " = " + S(4) + " -" + S(0) + " -" + S(4) +
                          "\n");
    // A swizzle holds two bits per channel, so 0x00 reads x in all four, 0x55 reads y and 0xAA
    // reads z. The moves read x and z, and the four multiply-adds read the major axis y.
    EXPECT_EQ(Swizzles(block, 0), (std::vector<uint8_t>{0x00, 0xAA, 0x55, 0x55, 0x55, 0x55}));
    // Four entries for six instructions: the two moves have no source 1 or 2. The s terms read x
    // and the t terms read z, in the factor and in the addend alike.
    const std::vector<uint8_t> axes = {0x00, 0xAA, 0x00, 0xAA};
    for (const uint32_t source : {1u, 2u})
    {
        EXPECT_EQ(Swizzles(block, source), axes);
    }
    std::vector<uint8_t> masks;
    for (const CIRInstruction& instruction : block)
        masks.push_back(instruction.Destination(0).WriteMask());
    // Results for s go to x (0x1) and those for t to y (0x2), so the second write of each pair
    // leaves the first intact.
    EXPECT_EQ(masks, (std::vector<uint8_t>{0x1, 0x2, 0x1, 0x2, 0x1, 0x2}));

    // Face 2 (+y) negates the major axis in the product terms alone.
    block.Clear();
    ASSERT_SUCCEEDS(vec4->EmitCubeFaceGradients(g_cCubeFaces[2], block));
    // Third instruction of the block, the first multiply-add after the two moves. Its source 0 is
    // the major axis of the gradient.
    const CIRInstruction& product = *++ ++block.begin();
    EXPECT_TRUE(product.Source(0).IsNegated());
    EXPECT_FALSE(product.Source(1).IsNegated());
    EXPECT_FALSE(product.Source(2).IsNegated());
}

TEST_P(Vec4SamplingSupport, ASamplerHeaderPointsAtTheGroupOfTheSampler)
{
    // Sampler 37 lies in group 2 (512 bytes on) at index 5; the extended range would double the number.
    SSamplerHeader header;
    // Entry 9 is scratch for the moved state pointer and the header goes to the entry after it. A
    // group has 16 samplers of 16 bytes: 37 / 16 = 2 gives 2 * 256 = 0x200, and 37 % 16 = 5.
    ASSERT_SUCCEEDS(vec4->BuildSamplerHeader(block, 9, 0, SRegisterReference::Of(IL_REGISTER_TYPE::SAMPLER, 37), false, header));
    const std::string base = R(map.GetCachedRegister1());
    EXPECT_EQ(Text(), "VEC4_ADD_I32 (4) nomask " + S(9) + " = " + base + " #0x200\nVEC4_HEADER_FIELD_COPY (4) nomask " + S(10) +
                          " = " + base + " " + S(9) + "\n");
    EXPECT_EQ(header.headerRegister, map.GetBankRegister(0, 10));
    EXPECT_EQ(header.samplerIndex, 5u);
    // 0xFF reads w in every channel: the pointer is taken from w of the payload register and
    // copied from w of the scratch register.
    EXPECT_EQ(block.First()->Source(0).Swizzle(), 0xFF);
    EXPECT_EQ(block.Last()->Source(1).Swizzle(), 0xFF);

    // A sampler picked at run time adds its index register, read in x, and leaves the index within the group at 0.
    block.Clear();
    ASSERT_SUCCEEDS(vec4->BuildSamplerHeader(block, 5, map.GetBankRegister(0, 2),
                                             SRegisterReference::Of(IL_REGISTER_TYPE::SAMPLER, 3), true, header));
    EXPECT_EQ(block.First()->Source(1).Register(), map.GetBankRegister(0, 2));
    EXPECT_EQ(block.First()->Source(1).Swizzle(), 0x00);
    // `header` still held 5 from the first call, so this also shows that the index is written
    // anew.
    EXPECT_EQ(header.samplerIndex, 0u);
    EXPECT_EQ(header.headerRegister, map.GetBankRegister(0, 6));
}

TEST_P(Vec4SamplingSupport, OnlyLoomBHeadersSamplersBeyondTheFirstSixteen)
{
    const bool isLoomB = GetParam() == RENDER_CORE_FAMILY::LOOM_B;
    // Operand 2 of SAMPLE is the sampler. 20 is past the first group of 16, and 15 below is the
    // last number inside it; LoomA reports false for both.
    EXPECT_EQ(vec4->IsHighSamplerIndex(Instruction("SAMPLE r0, r1, t0, s20"), 2), isLoomB);
    EXPECT_FALSE(vec4->IsHighSamplerIndex(Instruction("SAMPLE r0, r1, t0, s15"), 2));
}

TEST_P(Vec4SamplingSupport, TheExtendedRangeDoublesTheSamplerNumber)
{
    // A shader that indexes samplers and declares more than sixteen of them.
    shader->GetProgramData().indexesSamplers = true;
    shader->DeclareSampler(20, SHADER_SAMPLER_TYPE::DEFAULT);
    // Stops the test here if the setup does not switch the range on, since each number below rests
    // on the doubling.
    ASSERT_TRUE(shader->UsesExtendedSamplerRange());
    const bool isLoomB = GetParam() == RENDER_CORE_FAMILY::LOOM_B;
    // Sampler 9 becomes 18, beyond the first group; a sampler picked at run time always needs the header.
    EXPECT_EQ(vec4->IsHighSamplerIndex(Instruction("SAMPLE r0, r1, t0, s9"), 2), isLoomB);
    // Sampler 7 becomes 14, which still fits the first sixteen.
    EXPECT_FALSE(vec4->IsHighSamplerIndex(Instruction("SAMPLE r0, r1, t0, s7"), 2));
    EXPECT_EQ(vec4->IsHighSamplerIndex(Instruction("SAMPLE r0, r1, t0, s[r2.x]"), 2), isLoomB);
    // Sampler 37 is 74: group 4 (1024 bytes on), index 10.
    SSamplerHeader header;
    ASSERT_SUCCEEDS(vec4->BuildSamplerHeader(block, 9, 0, SRegisterReference::Of(IL_REGISTER_TYPE::SAMPLER, 37), false, header));
    EXPECT_EQ(block.First()->Source(1).Immediate(), 1024u);
    EXPECT_EQ(header.samplerIndex, 10u);
}

TEST_P(Vec4SamplingSupport, UnderARegisterLayoutTheSamplerStateLiesBehindAPayloadTable)
{
    // The shader's binding info refers to this layout, so it has to live through the translator
    // calls below.
    CShaderRegisterLayout layout;
    layout.Settings().pushesInlineData = true;
    layout.Settings().samplerStride = 2;
    ASSERT_TRUE(layout.AppendConstantRange({.slot = 0, .firstRegister = 0, .space = 0, .count = 8, .offset = 0}));
    shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(layout));
    // Every sampler operand takes the header, on either generation.
    EXPECT_TRUE(vec4->IsHighSamplerIndex(Instruction("SAMPLE r0, r1, t0, s0"), 2));

    SSamplerHeader header;
    ASSERT_SUCCEEDS(vec4->BuildSamplerHeader(block, 9, 0, SRegisterReference::Of(IL_REGISTER_TYPE::SAMPLER, 3), false, header));
    std::vector<IR_OPCODE> opcodes;
    for (const CIRInstruction& instruction : block)
        opcodes.push_back(instruction.Opcode());
    // One instruction more than without a layout: the move that fills entry 10 comes first,
    // because the field copy at the end reads that entry as its base.
    EXPECT_EQ(opcodes, (std::vector<IR_OPCODE>{IR_OPCODE::VEC4_MOV, IR_OPCODE::VEC4_ADD_I32, IR_OPCODE::VEC4_HEADER_FIELD_COPY}));
    // The header starts from an empty register, two entries on; the state lies 3 × 2 entries behind the table.
    EXPECT_EQ(block.First()->Destination(0).Register(), map.GetBankRegister(0, 10));
    EXPECT_EQ((*++block.begin()).Source(1).Immediate(), 6u);
    EXPECT_EQ(header.headerRegister, map.GetBankRegister(0, 11));
    EXPECT_EQ(block.Last()->Source(0).Register(), map.GetBankRegister(0, 10));

    // A sampler picked at run time has no place in the layout, and nor has a sampler outside its ranges.
    block.Clear();
    EXPECT_EQ(vec4->BuildSamplerHeader(block, 9, 0, SRegisterReference::Of(IL_REGISTER_TYPE::SAMPLER, 3), true, header).word,
              ErrorCode::ERROR_FLAG);
    EXPECT_EQ(vec4->BuildSamplerHeader(block, 9, 0, SRegisterReference::Of(IL_REGISTER_TYPE::SAMPLER, 30), false, header).word,
              ErrorCode::ERROR_FLAG);
    // Neither refused call may leave instructions behind; the block is not cleared between them,
    // so one check covers both.
    EXPECT_TRUE(block.IsEmpty());
}

TEST_P(Vec4SamplingSupport, TheSecondLevelAsksTheOwnerForStrides)
{
    // The test stage layer keeps the root's answer.
    EXPECT_EQ(vec4->GetResourceStride(0, IL_REGISTER_TYPE::RESOURCE), g_cDefaultResourceStride);
    EXPECT_SUCCEEDS(vec4->Initialize());
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// A geometry map whose values take two rows.
class Vec4TwoRows : public testing::Test
{
protected:
    Vec4TwoRows()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    std::string Text() const { return PrintInstructions(block); }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    // The stage layer and the translator below take this map, so it has to be declared before
    // them.
    CVec4RegisterMapGeometry map{2, 16, 4, 3, 16, 4, 0, GEOMETRY_TABLE_MODE{}};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 4, map, shader.Get()};
    CVec4TranslatorLoomB vec4{target.GetWorkarounds(), target.GetPlatform(), 4, SHADER_TYPE::GEOMETRY, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
};

TEST_F(Vec4TwoRows, AHeaderInPairModeSplitsThePayloadHeaderFirst)
{
    // The expected text holds only for two rows, where an entry has one register in row 0 and
    // another in row 1.
    ASSERT_EQ(map.GetRowCount(), 2u);
    SSamplerHeader header;
    // Entry 5 is scratch, entry 6 takes the split payload header and entry 7 the new header, so a
    // caller must leave three entries free. Sampler 20 gives 20 / 16 = 1, hence 0x100, and 20 % 16
    // = 4.
    ASSERT_SUCCEEDS(vec4.BuildSamplerHeader(block, 5, 0, SRegisterReference::Of(IL_REGISTER_TYPE::SAMPLER, 20), false, header));
    const auto r = [](uint32_t number) { return "r" + std::to_string(number); };
    const std::string copy = r(map.GetBankRegister(0, 6));
    EXPECT_EQ(Text(), "SPLIT_HALVES (4) " + copy + " " + r(map.GetBankRegister(1, 6)) + " = " + r(map.GetCachedRegister1()) +
                          ":x2\nVEC4_ADD_I32 (4) nomask " + r(map.GetBankRegister(0, 5)) + " = " + copy + " #0x100\n" +
                          "VEC4_HEADER_FIELD_COPY (4) nomask " + r(map.GetBankRegister(0, 7)) +
                          ":x2 = " + r(map.GetCachedRegister1()) + ":x2 " + r(map.GetBankRegister(0, 5)) + "\n");
    // The header lies two entries on, after the copy of the payload header.
    EXPECT_EQ(header.headerRegister, map.GetBankRegister(0, 7));
    EXPECT_EQ(header.samplerIndex, 4u);
}

TEST_F(Vec4TwoRows, AValueReadFromMemoryIsJoinedBeforeAndSplitAfter)
{
    // Bit 1 marks output o1 as indexed, which makes the source a memory read instead of a register
    // copy.
    stage.indexedOutputs = 1u << 1;
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV r0, o1");
    SHADER_MASK mask = SHADER_MASK::XYZW;
    // The qualified name calls the CVec4Translator version directly, whatever the derived classes
    // define.
    ASSERT_SUCCEEDS(vec4.CVec4Translator::TranslateSourceOperand(0, *list->GetAt(0), 0, &mask, block));
    std::vector<IR_OPCODE> opcodes;
    for (const CIRInstruction& instruction : block)
        opcodes.push_back(instruction.Opcode());
    EXPECT_EQ(opcodes, (std::vector<IR_OPCODE>{IR_OPCODE::COMBINE, IR_OPCODE::LOAD_STATELESS_DUAL, IR_OPCODE::SPLIT_HALVES}));
    // Both rows of the source's banks take part.
    EXPECT_EQ(block.First()->Source(1).Register(), map.GetBankRegister(1, 0));
    // Destination 1 of the split is the row 1 register of entry 0, the same one that the join took
    // as its second source.
    EXPECT_EQ(block.Last()->Destination(1).Register(), map.GetBankRegister(1, 0));
}

} // namespace
} // namespace TARN
