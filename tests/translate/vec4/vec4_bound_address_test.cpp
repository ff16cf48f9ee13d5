// The operands of a resource bound by a root address on the LoomB vec4 path: the low ten bits of the address join the
// byte offset, the rest becomes the message's header; and the regrouping of register rows around a message.
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"
#include "tests/translate/vec4/vec4_handler_bench.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "ir/instruction.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

namespace TARN
{
namespace
{

class Vec4BoundAddress : public testing::Test
{
protected:
    struct SBench
    {
        SBench(uint32_t width, uint32_t rows)
            : map(rows), stage(target.GetWorkarounds(), target.GetPlatform(), width, map, shader.Get()),
              loomB(target.GetWorkarounds(), target.GetPlatform(), width, SHADER_TYPE::VERTEX, stage, map)
        {
            EXPECT_TRUE(map.Initialize().Succeeded());
            EXPECT_TRUE(pool.Initialize());
        }

        CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        TARN::Test::CBenchVec4Map map;
        TARN::Test::CTestStageLayer stage;
        CVec4TranslatorLoomB loomB;
        CObjectPool pool;
        CIRInstructionList block{pool};
    };

    /// The root address in register 50, channel z; a selector of four or more names its upper vector.
    static SOperandDescriptor Root(uint32_t component)
    {
        SOperandDescriptor root;
        root.valueRegister = 50;
        root.valueComponent = component;
        return root;
    }
};

TEST_F(Vec4BoundAddress, TheLowBitsOfTheRootAddressJoinTheOffset)
{
    // The printer names register 40 r8 and 41 r9, as IL temporaries; the root address is %1.
    const struct
    {
        uint32_t width;
        uint32_t component;
        const char* ir;
        uint32_t copiedElement;
    } cases[] = {
        // At width 8 the vector that holds the address is first repeated over both halves.
        {8, 2, "BROADCAST_QUAD r8 = %1\nVEC4_AND r8 = r8.zzzz #0x3ff\nVEC4_ADD_I32 r8.xy = r8 r9.yyyy\n", 0},
        {8, 6, "BROADCAST_QUAD r8 = %1\nVEC4_AND r8 = r8.zzzz #0x3ff\nVEC4_ADD_I32 r8.xy = r8 r9.yyyy\n", 4},
        {4, 2, "VEC4_AND r8 = %1.zzzz #0x3ff\nVEC4_ADD_I32 r8.xy = r8 r9.yyyy\n", 0},
    };
    for (const auto& row : cases)
    {
        SBench bench(row.width, 1);
        ASSERT_SUCCEEDS(bench.loomB.EmitBoundAddress(40, SHADER_MASK::X | SHADER_MASK::Y, 41, SHADER_CHANNEL::Y,
                                                     Root(row.component), 0xFEFEFEFE, bench.block));
        EXPECT_EQ(TARN::Test::PrintVec4Block(bench.block, bench.map), row.ir) << row.width << " " << row.component;
        EXPECT_EQ(bench.block.First()->Source(0).Element(), row.copiedElement) << row.component;
    }
}

TEST_F(Vec4BoundAddress, TheHeaderIsTheAlignedAddressInOneRowOrAPair)
{
    // One row: a copy and an and in place.
    SBench single(8, 1);
    ASSERT_SUCCEEDS(single.loomB.EmitBoundAccessHeader(60, 0xFEFEFEFE, Root(1), single.block));
    EXPECT_EQ(TARN::Test::PrintVec4Block(single.block, single.map),
              "BROADCAST_QUAD %1 = %2\nVEC4_AND %1 = %1.yyyy #0xfffffc00\n");
    EXPECT_TRUE(single.block.Last()->HasFlag(INSTRUCTION_FLAG::NO_MASK));

    // Two rows: the aligned address in B, then written into the pair that A starts.
    SBench pair(8, 2);
    ASSERT_SUCCEEDS(pair.loomB.EmitBoundAccessHeader(60, 61, Root(1), pair.block));
    EXPECT_EQ(TARN::Test::PrintVec4Block(pair.block, pair.map),
              "VEC4_AND %1 = %2.yyyy #0xfffffc00\nUNDEF %3:x2 =\nVEC4_HEADER_FIELD_COPY %3:x2 = %3:x2 %1.yyyy\n");
    for (const CIRInstruction& instruction : pair.block)
        if (instruction.Opcode() != IR_OPCODE::UNDEF)
        {
            EXPECT_TRUE(instruction.HasFlag(INSTRUCTION_FLAG::NO_MASK));
        }
}

TEST_F(Vec4BoundAddress, RowsAreCombinedForAMessageAndSplitAfterIt)
{
    SBench bench(8, 2);
    CVec4RegisterMap& map = bench.map;
    ASSERT_SUCCEEDS(bench.loomB.CombineSourceBanks(2, bench.block));
    ASSERT_SUCCEEDS(bench.loomB.CombineDestinationRows(1, 2, bench.block));
    ASSERT_SUCCEEDS(bench.loomB.SplitDestinationRows(1, 2, bench.block));
    ASSERT_SUCCEEDS(bench.loomB.SplitSourceBanks(2, bench.block));
    const auto r = [](uint32_t number) { return "r" + std::to_string(number); };
    const std::string source = r(map.GetBankRegister(0, 0)), sourceRow = r(map.GetBankRegister(1, 0));
    const std::string row = r(map.GetGridRegister(1, 0)), rowCopy = r(map.GetGridRegister(1, 1));
    EXPECT_EQ(PrintInstructions(bench.block), "COMBINE_HALVES (8) " + source + ":x2 = " + source + " " + sourceRow + "\n" +
                                                  "COMBINE_HALVES (8) " + row + ":x2 = " + row + " " + rowCopy + "\n" +
                                                  "SPLIT_HALVES (8) " + row + " " + rowCopy + " = " + row + ":x2\n" +
                                                  "SPLIT_HALVES (8) " + source + " " + sourceRow + " = " + source + ":x2\n");
    // A single row has nothing to regroup.
    EXPECT_EQ(bench.loomB.SplitSourceBanks(1, bench.block).word, ErrorCode::ERROR_FLAG);
}

TEST_F(Vec4BoundAddress, AStructuredAddressFoldsAnImmediateIndexOfZeroOrOne)
{
    // Index in register 40 (channel x), offset in register 41 (channel y), result register 42, stride 16; the printer
    // names them r8, r9 and r10.
    const struct
    {
        const char* il;
        const char* ir;
    } cases[] = {
        {"LOAD_STRUCTURED r0, l(0), l(0, 12, 0, 0), t2", "VEC4_MOV r10 = #0xc\n"},
        {"LOAD_STRUCTURED r0, l(1), l(0, 12, 0, 0), t2", "VEC4_MOV r10 = #0x1c\n"},
        {"LOAD_STRUCTURED r0, l(0), r5, t2", "VEC4_MOV r10 = r9.yyyy\n"},
        {"LOAD_STRUCTURED r0, l(1), r5, t2", "VEC4_ADD_I32 r10 = r9.yyyy #0x10\n"},
        // A register index, or another immediate, takes one multiply-add, also with an immediate offset.
        {"LOAD_STRUCTURED r0, r4, l(0, 12, 0, 0), t2", "VEC4_MAD_I32 r10 = r8.xxxx #0x10 r9.yyyy\n"},
        {"LOAD_STRUCTURED r0, l(2), r5, t2", "VEC4_MAD_I32 r10 = r8.xxxx #0x10 r9.yyyy\n"},
    };
    for (const auto& row : cases)
    {
        SBench bench(8, 1);
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(row.il);
        uint32_t address = 0;
        ASSERT_SUCCEEDS(bench.loomB.ComputeStructuredAddress(address, 40, 41, 42, SHADER_CHANNEL::X, 1, SHADER_CHANNEL::Y, 16,
                                                             *list->GetAt(0), bench.block));
        EXPECT_EQ(TARN::Test::PrintVec4Block(bench.block, bench.map), row.ir) << row.il;
        EXPECT_EQ(address, 42u) << row.il;
    }
}

} // namespace
} // namespace TARN
