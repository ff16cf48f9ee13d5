/*
 * Checks the IR that the vec4 translator appends for destination operands, predicates, indexed
 * temporary arrays and cube coordinates. Tests assemble an IL instruction or declare arrays on the
 * shader, call translator methods directly, and compare the printed block or single operand fields
 * with values built from the register map. Shader, map, stage, translator and block are shared
 * through the fixture, so successive calls in a test append to one block and the expected text
 * follows call order. Both suites run at widths 4 and 8.
 */
#include "il/indexed_temporary_decl.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"

#include "compiler/shader/stages/vertex_shader.h"

#include <tarn/shader_instruction.h>

#include <initializer_list>
#include <iterator>

namespace TARN
{
namespace
{

/// `pattern` with {n} replaced by argument n.
std::string Fill(std::string pattern, std::initializer_list<std::string> arguments)
{
    uint32_t number = 0;
    for (const std::string& argument : arguments)
    {
        const std::string field = "{" + std::to_string(number++) + "}";
        // The search resumes behind the inserted argument, so an argument that contains its own
        // field cannot loop forever. Fields are filled in argument order: "{0} {1} {0}" with a and
        // b gives "a b a".
        for (size_t at = pattern.find(field); at != std::string::npos; at = pattern.find(field, at + argument.size()))
            pattern.replace(at, field.size(), argument);
    }
    return pattern;
}

/// A vertex shader translated at width 4 or 8. Expected IR names its registers through the map, so that it says which
/// entry each register is and not which number it happened to get.
class Vec4Operands : public testing::TestWithParam<uint32_t>
{
protected:
    // The stage and the translator already hold the map when this body initializes it, so nothing
    // may be translated before the body has run. The checks are EXPECT because a fatal assertion
    // cannot return from a constructor.
    Vec4Operands()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    uint32_t Width() const { return GetParam(); }
    // The reference points into `list`, which the next call replaces, so finish with one
    // instruction before asking for another.
    const CShaderInstruction& Instruction(std::string_view text)
    {
        list = TARN::Test::Assemble(text);
        return *list->GetAt(0);
    }
    std::string Text() const { return PrintInstructions(block); }
    std::string R(uint32_t number) const { return "r" + std::to_string(number); }

    // Members are built in this order and each uses those above it: the shader needs the target,
    // the translator needs the stage and the map, and the block needs the pool. Keep the order
    // when adding one.
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), Width(), map, shader.Get()};
    TARN::Test::CTestVec4Translator vec4{target.GetWorkarounds(), target.GetPlatform(), Width(), stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

INSTANTIATE_TEST_SUITE_P(Widths, Vec4Operands, testing::Values(4u, 8u));

TEST_P(Vec4Operands, PlainDestinationsLoadAndStoreByCopyOrMaskedMove)
{
    const CShaderInstruction& il = Instruction("MOV r3.xy, r1");
    ASSERT_SUCCEEDS(vec4.LoadDestinationOperand(0, il, 0, block));
    // The mask argument picks the form, not the .xy of the IL text: XYZW gives a plain COPY, while
    // XY gives a VEC4_MOV that leaves z and w of r3 alone.
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW));
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XY));
    const std::string file1 = R(map.GetFile1Register(3));
    const std::string temporary = R(map.GetGridRegister(0, 0));
    const std::string width = std::to_string(Width());
    EXPECT_EQ(Text(), Fill("COPY ({0}) {1} = {2}\nCOPY ({0}) {2} = {1}\nVEC4_MOV ({0}) {2} = {1}\n", {width, temporary, file1}));
    // The printed text shows neither the write mask nor the type, so both are read from the move
    // itself.
    EXPECT_EQ(block.Last()->Destination(0).WriteMask(), static_cast<uint8_t>(SHADER_MASK::XY));
    EXPECT_EQ(block.Last()->Destination(0).DataType(), IR_TYPE::F32);
}

TEST_P(Vec4Operands, ThePredicateIsLoadedAndStoredAsARegisterAndTestedIntoAFlag)
{
    // A write keeps what its mask leaves out, as a temporary's does; a read by a predicated instruction tests it.
    const CShaderInstruction& il = Instruction("(p0.y) MOV p0.xz, r1");
    ASSERT_SUCCEEDS(vec4.LoadDestinationOperand(0, il, 0, block));
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW));
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XZ));
    ASSERT_SUCCEEDS(vec4.LoadPredicate(0, il, 1, block));
    const std::string predicate = R(map.GetPredicateRegister());
    const std::string temporary = R(map.GetGridRegister(0, 0));
    EXPECT_EQ(Text(),
              Fill("COPY ({0}) {1} = {2}\nCOPY ({0}) {2} = {1}\nVEC4_MOV ({0}) {2} = {1}\nVEC4_CMP_I32 ({0}) f{3} = {2} #0\n",
                   {std::to_string(Width()), temporary, predicate, std::to_string(map.GetFlagRegister(1))}));
    const CIRInstruction& test = *block.Last();
    // The condition is not part of the printed text. Comparing with 0 for NOT_EQUAL sets the flag
    // wherever the predicate is nonzero, and the flag is written in all channels although the
    // instruction reads only p0.y.
    EXPECT_EQ(static_cast<const CIRVec4SelectInstruction&>(test).GetCondition(), IL_COMPARISON::NOT_EQUAL);
    EXPECT_EQ(test.FlagDestination().WriteMask(), g_cAllChannels);
}

TEST_P(Vec4Operands, RefusesFilesThatHaveNoDestinationForm)
{
    const CShaderInstruction& il = Instruction("MOV null, r1");
    // Both directions refuse before they append anything, which the empty block confirms.
    EXPECT_EQ(vec4.LoadDestinationOperand(0, il, 0, block).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_P(Vec4Operands, ArrayElementStoresCountOneWriteEach)
{
    map.SetArrayMemorySlot(2, 10);
    const CShaderInstruction& constant = Instruction("MOV r2[3], r1");
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, constant, 0, block, SHADER_MASK::XYZW));
    EXPECT_EQ(stage.temporaryWrites, 1u);
    const CShaderInstruction& relative = Instruction("MOV r2[r4.y + 1], r1");
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, relative, 0, block, SHADER_MASK::XYZW));
    // The relative store takes three instructions, the index copy, the shift and the store, yet
    // adds only one to the count. Its constant part stays in the immediate, 10 + 1 = 11 or 0xb, so
    // only r4.y goes through the shift: at width 8 an index of 5 becomes 10.
    EXPECT_EQ(stage.temporaryWrites, 2u);

    const std::string width = std::to_string(Width());
    const std::string header = R(map.GetCachedRegister1());
    const std::string temporary = R(map.GetGridRegister(0, 0));
    const std::string index = R(map.GetPairTableRegister(0, 0));
    const std::string scaled = R(map.GetBankRegister(0, 0));
    // Slot 13 is the array's base 10 and the element 3; the index scales by 2 at width 8. The writes' first destination
    // and the counts of their sources are the kind's message layout.
    const std::string header2 = Width() == 4 ? header + ":x2" : header;
    const std::string payload = Width() == 4 ? "r0:x6" : "r0:x3";
    EXPECT_EQ(Text(), Fill("STORE_STATELESS_DUAL ({0}) {8} = {7} {2} #0xd\n"
                           "COPY ({0}) {3} = {4}\n"
                           "VEC4_SHL ({0}) {5} = {3} #{6}\n"
                           "STORE_STATELESS_DUAL_INDEXED ({0}) {8} = {7} {5} {2} #0xb\n",
                           {width, header, temporary, index, R(map.GetFile1Register(4)), scaled, Width() == 4 ? "0" : "0x1",
                            header2, payload}));
    // The index is read from the channel that its token names.
    const CIRInstruction& shift = *++ ++block.begin();
    // A swizzle holds two bits per channel with x lowest, so y, which is 1, in all four channels
    // gives 0x55.
    EXPECT_EQ(shift.Source(0).Swizzle(), 0x55);
}

TEST_P(Vec4Operands, AnIndexOfAnotherFileIsRefused)
{
    // The operand rules refuse this, so it is parsed without them.
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("MOV r2[o4.y], r1", il));
    EXPECT_EQ(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_P(Vec4Operands, AWriteThatCoversTheArrayNeedsNoOldValueUnlessPredicated)
{
    shader->DeclareIndexedTemporaryArray(2, 8);
    shader->AddIndexedTemporaryArrayMask(2, SHADER_MASK::XY);
    // The array uses only x and y and the write covers both, so no old value has to survive. The
    // temporary is marked UNDEF instead of being loaded from memory.
    ASSERT_SUCCEEDS(vec4.LoadDestinationOperand(0, Instruction("MOV r2[3].xy, r1"), 0, block));
    EXPECT_EQ(Text(), "UNDEF (0) " + R(map.GetGridRegister(0, 0)) + " =\n");
}

TEST_P(Vec4Operands, ArraysInMemoryFollowOneAnotherAfterTheOtherRegions)
{
    shader->DeclareIndexedTemporaryArray(0, 4);
    shader->DeclareIndexedTemporaryArray(2, 3);
    map.MemoryLayout() = {.registerBase = 10, .fourth = 2};
    vec4.LayoutDeclaredArraysVec4();
    // The arrays start behind the base and the fourth region, 10 + 2 = 12. Array 0 takes slots 12
    // to 15, array 2 follows at 16, and the area is 4 + 3 = 7. Array 1 was not declared, so it
    // takes no slot and its count stays unassigned.
    EXPECT_EQ(map.GetArrayMemorySlot(0), 12u);
    EXPECT_EQ(map.GetArrayMemorySlot(2), 16u);
    EXPECT_EQ(map.MemoryLayout().arrayArea, 7u);
    EXPECT_EQ(map.GetArrayElementCount(0), 4u);
    EXPECT_EQ(map.GetArrayElementCount(1), REGISTER_UNASSIGNED);
    EXPECT_EQ(map.GetArrayElementCount(2), 3u);
}

TEST_P(Vec4Operands, ArraysPromotedOnThePathTakeConsecutiveRegisters)
{
    shader->DeclareIndexedTemporaryArray(1, 5);
    shader->MarkIndexedTemporaryArrayChannel(1, static_cast<uint32_t>(PROMOTION_ROW::VEC4), SHADER_CHANNEL::Y);
    // Read before the layout call, because that call moves the end. Were the end 40, the five
    // elements would take registers 40 to 44 and the new end would be 45, with nothing left for
    // the memory area.
    const uint32_t first = map.GetTranslatedRegisterEnd();
    vec4.LayoutDeclaredArraysVec4();
    EXPECT_EQ(map.GetArrayBaseRegister(1), first);
    EXPECT_EQ(map.GetTranslatedRegisterEnd(), first + 5);
    EXPECT_EQ(map.MemoryLayout().arrayArea, 0u);
}

class CubeCoordinates : public Vec4Operands
{
protected:
    std::string Normalized(std::string_view il, bool isProjective)
    {
        // A fatal assertion cannot be used in a function that returns a value, so a failure is
        // recorded and the text is returned anyway.
        EXPECT_SUCCEEDS(vec4.NormalizeCubeCoordinates(Instruction(il), isProjective, block));
        return Text();
    }
    // Gives one entry per instruction, so an index here is the instruction's place in the block.
    // An instruction without that source slot gives 0, which is also the swizzle that reads x in
    // all channels.
    std::vector<uint8_t> Channels(uint32_t source) const
    {
        std::vector<uint8_t> channels;
        for (const CIRInstruction& instruction : block)
            channels.push_back(source < instruction.GetSourceSlotCount() ? instruction.Source(source).Swizzle() : 0);
        return channels;
    }
};

// googletest treats a derived fixture as a suite of its own, so it needs its own instantiation;
// the tests of the base fixture do not run again under it.
INSTANTIATE_TEST_SUITE_P(Widths, CubeCoordinates, testing::Values(4u, 8u));

TEST_P(CubeCoordinates, DivideByTheLargestAbsoluteChannel)
{
    const std::string width = std::to_string(Width());
    const std::string c = R(map.GetBankRegister(0, 0));
    const std::string t = R(map.GetGridRegister(1, 0));
    // The coordinates are rewritten in place in their source register, with no load emitted here.
    // For (3, -4, 2) the maxima are 4 and again 4, the reciprocal is 0.25, and the product is
    // (0.75, -1, 0.5).
    EXPECT_EQ(Normalized("SAMPLE r0, r1, t0, s0 type(TEXTURE_CUBE)", false), Fill("VEC4_MAX_F32 ({0}) {2} = |{1}| |{1}|\n"
                                                                                  "VEC4_MAX_F32 ({0}) {2} = |{2}| |{1}|\n"
                                                                                  "VEC4_RCP_F32 ({0}) {2} = {2}\n"
                                                                                  "VEC4_MUL_F32 ({0}) {1} = {1} {2}\n",
                                                                                  {width, c, t}));
    // x and y, then z, each in all channels.
    EXPECT_EQ(Channels(0), (std::vector<uint8_t>{0x00, 0x00, g_cIdentitySwizzle, g_cIdentitySwizzle}));
    // The third entry only says that the reciprocal has no second source; the fourth is real,
    // since the multiply replicates the reciprocal from x.
    EXPECT_EQ(Channels(1), (std::vector<uint8_t>{0x55, 0xAA, 0, 0x00}));
}

TEST_P(CubeCoordinates, ApplyTheSwizzleOnceAfterTheReciprocal)
{
    const std::string text = Normalized("SAMPLE r0, r1.wzyx, t0, s0 type(TEXTURE_CUBE)", false);
    EXPECT_NE(text.find("VEC4_RCP_F32"), std::string::npos);
    EXPECT_LT(text.find("VEC4_RCP_F32"), text.find("VEC4_MOV"));
    // The comparisons read w and z through the swizzle, then y.
    EXPECT_EQ(Channels(0)[0], 0xFF);
    EXPECT_EQ(Channels(1)[0], 0xAA);
    EXPECT_EQ(Channels(1)[1], 0x55);
    // Instruction 3, behind two maxima and the reciprocal, carries the whole swizzle: 3 + (2 << 2)
    // + (1 << 4) + 0 = 0x1B. The maxima come before it, so they have to select their channels
    // through the swizzle themselves.
    EXPECT_EQ(Channels(0)[3], 0x1B);
}

TEST_P(CubeCoordinates, AProjectiveCoordinateTakesTheSignOfW)
{
    const std::string text = Normalized("SAMPLE r0, -r1, t0, s0 type(TEXTURE_CUBE)", true);
    EXPECT_NE(text.find("VEC4_CMP_F32"), std::string::npos);
    EXPECT_NE(text.find("VEC4_SELECT"), std::string::npos);
    // The compare is the third instruction, behind the two maxima. Setting a value against its own
    // negation reveals its sign: 3 gives -3 and 3, while -3 gives 3 and -3.
    const CIRInstruction& compare = *++ ++block.begin();
    // The two sides differ in the negation alone.
    EXPECT_TRUE(compare.Source(0).IsNegated());
    EXPECT_FALSE(compare.Source(1).IsNegated());
    EXPECT_EQ(compare.Source(0).Swizzle(), compare.Source(1).Swizzle());
    EXPECT_EQ(compare.Source(0).IsAbsolute(), compare.Source(1).IsAbsolute());
}

} // namespace
} // namespace TARN
