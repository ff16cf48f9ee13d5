#include "regalloc/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/il_text.h"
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
    Vec4Operands()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    uint32_t Width() const { return GetParam(); }
    const CShaderInstruction& Instruction(std::string_view text)
    {
        list = TARN::Test::Assemble(text);
        return *list->GetAt(0);
    }
    std::string Text() const { return PrintInstructions(block); }
    std::string R(uint32_t number) const { return "r" + std::to_string(number); }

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
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW));
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XY));
    const std::string file1 = R(map.GetFile1Register(3));
    const std::string temporary = R(map.GetGridRegister(0, 0));
    const std::string width = std::to_string(Width());
    EXPECT_EQ(Text(), Fill("COPY ({0}) {1} = {2}\nCOPY ({0}) {2} = {1}\nVEC4_MOV ({0}) {2} = {1}\n", {width, temporary, file1}));
    EXPECT_EQ(block.Last()->Destination(0).WriteMask(), static_cast<uint8_t>(SHADER_MASK::XY));
    EXPECT_EQ(block.Last()->Destination(0).DataType(), IR_TYPE::F32);
}

TEST_P(Vec4Operands, PredicateStoreCopiesFlagZero)
{
    const CShaderInstruction& il = Instruction("MOV p0, r1");
    ASSERT_SUCCEEDS(vec4.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW));
    EXPECT_EQ(Text(), Fill("COPY_FLAG ({0}) f{1} = f{2}\n", {std::to_string(Width()), std::to_string(map.GetPredicateRegister()),
                                                             std::to_string(map.GetFlagRegister(0))}));
}

TEST_P(Vec4Operands, RefusesFilesThatHaveNoDestinationForm)
{
    const CShaderInstruction& il = Instruction("MOV null, r1");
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
    ASSERT_SUCCEEDS(vec4.LoadDestinationOperand(0, Instruction("MOV r2[3].xy, r1"), 0, block));
    EXPECT_EQ(Text(), "UNDEF (0) " + R(map.GetGridRegister(0, 0)) + " =\n");
}

} // namespace
} // namespace TARN
