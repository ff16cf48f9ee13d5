#include "tests/support/failed_check.h"
#include "tests/translate/vec4/loom_a/loom_a_bench.h"

#include "compiler/target/register_layout.h"
#include "il/indexed_temporary_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"

namespace TARN
{
namespace
{

using Bench = TARN::Test::CLoomABench<CVec4TranslatorLoomA>;
using enum RENDER_CORE_FAMILY;

/// A bench whose temporary 2 is an indexed array of three registers kept in registers.
struct SArrayBench : Bench
{
    explicit SArrayBench(uint32_t width = 8) : Bench(LOOM_A, 1, CLIENT::D3D10, width)
    {
        shader->DeclareIndexedTemporaryArray(2, 3);
        shader->MarkIndexedTemporaryArrayChannel(2, static_cast<uint32_t>(PROMOTION_ROW::VEC4), SHADER_CHANNEL::X);
        vec4.LayoutDeclaredArraysVec4();
    }
};

TEST(Vec4LoomAOperands, ArraysInRegistersAreReadByOneIndexedReadOverTheirRun)
{
    struct SCase
    {
        const char* il;
        const char* ir;
    };
    const SCase cases[] = {
        // The index is converted to an integer from the channel that its token names.
        {"MOV r3, r2[r4.y + 1]", "COPY w0.0 = r4\nVEC4_MOV s0:i32 = w0.0.yyyy\nCOMBINE a2.0:x3 = a2.0 a2.1 a2.2\n"
                                 "VEC4_ARRAY_READ s0 = a2.0:x3 s0.xxxx #0x1\nSPLIT a2.0 a2.1 a2.2 = a2.0:x3\n"},
        // A constant element is one move of its register.
        {"MOV r3, r2[2]", "COPY s0 = a2.2\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SArrayBench bench;
        SHADER_MASK mask = SHADER_MASK::XYZW;
        ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, bench.Instruction(test.il), 0, &mask, bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

TEST(Vec4LoomAOperands, ArrayElementsInRegistersAreLoadedAndStoredWhole)
{
    SArrayBench bench;
    const CShaderInstruction& il = bench.Instruction("MOV r2[r4.x].xy, r1");
    ASSERT_SUCCEEDS(bench.vec4.LoadDestinationOperand(0, il, 0, bench.block));
    ASSERT_SUCCEEDS(bench.vec4.TranslateDestinationOperand(0, il, 0, bench.block, SHADER_MASK::XY));
    // At width 8 the write takes a second destination of its own; the whole element is written.
    EXPECT_EQ(bench.Text(), "COPY w0.0 = r4\nVEC4_MOV d0:i32 = w0.0.xxxx\nCOMBINE a2.0:x3 = a2.0 a2.1 a2.2\n"
                            "VEC4_ARRAY_READ d0 = a2.0:x3 d0.xxxx #0\nSPLIT a2.0 a2.1 a2.2 = a2.0:x3\n"
                            "COPY w0.0 = r4\nVEC4_MOV s0:i32 = w0.0.xxxx\nCOMBINE a2.0:x3 = a2.0 a2.1 a2.2\n"
                            "VEC4_ARRAY_WRITE a2.0:x3 s1 = a2.0:x3 s0.xxxx d0 #0\nSPLIT a2.0 a2.1 a2.2 = a2.0:x3\n");

    SArrayBench constant;
    const CShaderInstruction& element = constant.Instruction("MOV r2[1].x, r1");
    ASSERT_SUCCEEDS(constant.vec4.LoadDestinationOperand(0, element, 0, constant.block));
    ASSERT_SUCCEEDS(constant.vec4.TranslateDestinationOperand(0, element, 0, constant.block, SHADER_MASK::XYZW));
    EXPECT_EQ(constant.Text(), "COPY d0 = a2.1\nCOPY a2.1 = d0\n");
}

TEST(Vec4LoomAOperands, ResourceAndSamplerIndicesAreScaledOnlyForSamplers)
{
    struct SCase
    {
        const char* il;
        uint32_t source;
        const char* ir;
    };
    const SCase cases[] = {
        {"SAMPLE r0, r1, t[r3.z], s0 type(TEXTURE_2D)", 1, "COPY w0.0 = r3\nVEC4_MOV w0.0:f32 = w0.0.zzzz\nCOPY s1 = w0.0\n"},
        {"SAMPLE r0, r1, t0, s[r3.x + 2] type(TEXTURE_2D)", 2,
         "COPY w0.0 = r3\nVEC4_MOV w0.0:f32 = w0.0.xxxx\nVEC4_ADD_I32 s2 = w0.0 #0x2\nVEC4_SHL s2 = s2 #0x8\n"},
        {"SAMPLE r0, r1, t0, s[r3.x] type(TEXTURE_2D)", 2,
         "COPY w0.0 = r3\nVEC4_MOV w0.0:f32 = w0.0.xxxx\nVEC4_SHL s2 = w0.0 #0x8\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        SHADER_MASK mask = SHADER_MASK::XYZW;
        ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, bench.Instruction(test.il), test.source, &mask, bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

TEST(Vec4LoomAOperands, ConstantInputsAndOutputsAreMovesFromTheirTables)
{
    struct SCase
    {
        const char* il;
        uint32_t stageCode;
        const char* ir;
    };
    // The highest input is 4: a vertex takes 5 registers, or 6 where two instances share each register.
    const SCase cases[] = {
        {"MOV r3, v2", 0, "COPY s0 = v2\n"},
        {"MOV r3, v1{2}", 1, "COPY s0 = v11\n"},
        {"MOV r3, v3", 2, "BROADCAST_QUAD s0 = v1:e4\n"},
        {"MOV r3, v2{1}", 2, "BROADCAST_QUAD s0 = v4\n"},
        {"MOV r3, o2", 0, "COPY s0 = o2\n"},
        {"MOV r3, geometry_instance_id", 2, "VEC4_EXTRACT_INSTANCE_ID s0 = h\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        bench.stage.maxInput = 4;
        bench.stage.stageCode = test.stageCode;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        SHADER_MASK mask = SHADER_MASK::XYZW;
        ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, il, 0, &mask, bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

TEST(Vec4LoomAOperands, AnInputReadModeOfTheStageOrOfNoKnownKindIsNotThisLoaders)
{
    for (const uint32_t mode : {1u, 2u})
    {
        Bench bench(LOOM_A);
        bench.stage.inputReadMode = mode;
        SHADER_MASK mask = SHADER_MASK::XYZW;
        // The bench's stage has no loader of its own.
        EXPECT_EQ(bench.vec4.TranslateSourceOperand(0, bench.Instruction("MOV r3, v2"), 0, &mask, bench.block).word,
                  ErrorCode::ERROR_FLAG);
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

TEST(Vec4LoomAOperands, InputsAtARunTimeIndexAreReadFromTheInputBlock)
{
    struct SCase
    {
        const char* il;
        uint32_t inputCount;
        uint32_t stageCode;
        const char* ir;
    };
    // The declared inputs are 0 to 4 (five, a vertex of six registers), or three of them with gaps.
    const SCase cases[] = {
        // The constant part is added into the index; inputs without gaps need no remap.
        {"MOV r3, v[r4.y + 1]", 5, 0,
         "COPY w0.0 = r4\nVEC4_ADD_I32 s0 = w0.0.yyyy #0x1\nVEC4_ARRAY_READ s0 = vb:x9 s0.xxxx #0\n"},
        // With gaps the register index becomes its place among the declared inputs.
        {"MOV r3, v[r4.x + 2]", 3, 0,
         "COPY w0.0 = r4\nVEC4_ADD_I32 s0 = w0.0.xxxx #0x2\nVEC4_ARRAY_READ_BYTE s0 = qi:x2 s0.xxxx\n"
         "VEC4_ARRAY_READ s0 = vb:x9 s0.xxxx #0\n"},
        // A constant vertex goes into the read's offset, a register one is multiplied in after its own constant is added.
        {"MOV r3, v[r4.x]{2}", 5, 0, "COPY w0.0 = r4\nVEC4_ADD_I32 s0 = w0.0.xxxx #0\nVEC4_ARRAY_READ s0 = vb:x9 s0.xxxx #0xc\n"},
        {"MOV r3, v[r4.x + 1]{r5.z + 1}", 5, 0,
         "COPY w0.0 = r4\nVEC4_ADD_I32 s0 = w0.0.xxxx #0x1\nCOPY w0.0 = r5\nVEC4_ADD_I32 w0.0 = w0.0.zzzz #0x1\n"
         "VEC4_MAD_I32 s0 = w0.0.zzzz #0x6 s0.xxxx\nVEC4_ARRAY_READ s0 = vb:x9 s0.xxxx #0\n"},
        {"MOV r3, v3{r5.w}", 5, 0,
         "COPY w0.0 = r5\nVEC4_ADD_I32 w0.0 = w0.0.wwww #0\nVEC4_MUL_IMM_I32 s0 = w0.0.wwww #0x6\n"
         "VEC4_ARRAY_READ s0 = vb:x9 s0.xxxx #0x3\n"},
        // Where both instances share each register the packed read is taken.
        {"MOV r3, v[r4.y]", 5, 2,
         "COPY w0.0 = r4\nVEC4_ADD_I32 s0 = w0.0.yyyy #0\nVEC4_ARRAY_READ_PACKED s0 = vb:x9 s0.xxxx #0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        bench.stage.inputCount = test.inputCount;
        bench.stage.maxInput = 4;
        bench.stage.stageCode = test.stageCode;
        bench.map.SetInputBlockCount(9);
        SHADER_MASK mask = SHADER_MASK::XYZW;
        ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, bench.Instruction(test.il), 0, &mask, bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

TEST(Vec4LoomAOperands, AnIndexedInputReadFailsWithoutABlockOrWithAVertexIndexOfAFileThatGivesNone)
{
    const char* const reads[] = {"MOV r3, v[r4.y]", "MOV r3, v2{s1.x}"};
    const uint32_t blocks[] = {0, 9};
    for (uint32_t test = 0; test < 2; ++test)
    {
        SCOPED_TRACE(reads[test]);
        Bench bench(LOOM_A);
        bench.stage.inputCount = 5;
        bench.stage.maxInput = 4;
        bench.map.SetInputBlockCount(blocks[test]);
        SHADER_MASK mask = SHADER_MASK::XYZW;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(reads[test], il));
        EXPECT_EQ(bench.vec4.TranslateSourceOperand(0, il, 0, &mask, bench.block).word, ErrorCode::ERROR_FLAG);
    }
}

TEST(Vec4LoomAOperands, HullFilesAreReadAndWrittenThroughTheStageWithTheirIndicesPrepared)
{
    struct SCase
    {
        const char* il;
        bool isStore;
        uint32_t stageCode;
        const char* ir;
        const char* calls;
    };
    // A control point takes 6 rows; the patch-constant reads land past the instruction's two sources and are split into
    // the source's own register.
    const SCase cases[] = {
        {"MOV r0, output_control_point3{2}", false, 0, "SPLIT_HALVES s0 = s1\n", "control point row 15 into s1\n"},
        {"MOV r0, output_control_point[r4.y + 1]{r5.x}", false, 0,
         "COPY w0.0 = r4\nVEC4_MOV s0:i32 = w0.0.yyyy\nCOPY w0.0 = r5\nVEC4_MAD_I32 s0 = w0.0.xxxx #0x6 s0.yyyy\n"
         "SPLIT_HALVES s0 = s1\n",
         "control point row 1 relative s0 into s1\n"},
        // The constant block follows the two rows of the patch header.
        {"MOV r0, input_patch_constant3", false, 0, "SPLIT_HALVES s0 = s1\n", "constant row 5 into s1\n"},
        {"MOV r0, input_patch_constant[r4.z + 1]", false, 0,
         "COPY w0.0 = r4\nVEC4_MOV s0:i32 = w0.0.zzzz\nSPLIT_HALVES s0 = s1\n", "constant row 3 relative s0 into s1\n"},
        // Outputs of another control point are rows of the patch entry; this control point's own stay registers.
        {"MOV r0, o1{2}", false, 2, "", "output row 13 into s0\n"},
        {"MOV r0, o[r4.x + 1]{r5.y}", false, 2,
         "COPY w0.0 = r4\nVEC4_ADD_I32 s0 = w0.0.xxxx #0x1\nCOPY w0.0 = r5\nVEC4_MAD_I32 s0 = w0.0.yyyy #0x6 s0.xxxx\n",
         "output row 0 relative into s0\n"},
        {"MOV r0, o1{output_control_point_id.x}", false, 2, "COPY s0 = o1\n", ""},
        {"MOV r0, output_patch_constant[r4.w + 2]", false, 2, "COPY w0.0 = r4\nVEC4_MOV s0:i32 = w0.0.wwww\n",
         "patch output 2 relative into s0\n"},
        {"MOV output_patch_constant3.xy, r0", false, 2, "", "patch output 3 into d0\n"},
        {"MOV output_patch_constant[r4.x + 1].z, r0", true, 2, "COPY w0.0 = r4\nVEC4_MOV s0:i32 = w0.0.xxxx\n",
         "write 1 relative mask 4 row 0 flags 0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A);
        bench.stage.controlPointRows = 6;
        bench.stage.stageCode = test.stageCode;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        SHADER_MASK mask = SHADER_MASK::XYZW;
        if (test.isStore)
            ASSERT_SUCCEEDS(bench.vec4.TranslateDestinationOperand(0, il, 0, bench.block, SHADER_MASK::Z));
        else if (il.GetDestinationRegister(0).type == IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT)
            ASSERT_SUCCEEDS(bench.vec4.LoadDestinationOperand(0, il, 0, bench.block));
        else
            ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, il, 0, &mask, bench.block));
        EXPECT_EQ(bench.Text(), test.ir);
        EXPECT_EQ(bench.stage.hullCalls, test.calls);
    }
}

TEST(Vec4LoomAOperands, AnotherControlPointsOutputIsNotIndexedByTheControlPointId)
{
    // The vertex register of another control point's output must be a temporary, an input or a constant register.
    Bench bench(LOOM_A);
    bench.stage.stageCode = 2;
    SHADER_MASK mask = SHADER_MASK::XYZW;
    CShaderInstruction il;
    ASSERT_TRUE(TARN::Test::ParseInstruction("MOV r0, o1{output_control_point_id.x + 1}", il));
    EXPECT_EQ(bench.vec4.TranslateSourceOperand(0, il, 0, &mask, bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.stage.hullCalls.empty());
}

TEST(Vec4LoomAOperands, IndexedOutputsAreAccessedAsOneRunThroughTheirRemappedIndex)
{
    Bench bench(LOOM_A);
    // Outputs 1, 2 and 4 are declared indexed; output 3 is not indexed.
    bench.stage.declaredOutputs = 0b11110;
    bench.stage.indexedOutputs = 0b10110;
    SHADER_MASK mask = SHADER_MASK::XYZW;
    const CShaderInstruction& il = bench.Instruction("MOV o[r5.y + 1], o[r4.x + 2]");
    ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, il, 0, &mask, bench.block));
    ASSERT_SUCCEEDS(bench.vec4.LoadDestinationOperand(0, il, 0, bench.block));
    ASSERT_SUCCEEDS(bench.vec4.TranslateDestinationOperand(0, il, 0, bench.block, SHADER_MASK::XYZW));
    // The constant is added into the index before the remap, so the access itself takes none.
    EXPECT_EQ(bench.Text(),
              "COPY w0.0 = r4\nVEC4_ADD_I32 s0 = w0.0.xxxx #0x2\nVEC4_ARRAY_READ_BYTE s0 = q:x2 s0.xxxx\n"
              "COMBINE o1:x3 = o1 o2 o4\nVEC4_ARRAY_READ s0 = o1:x3 s0.xxxx #0\nSPLIT o1 o2 o4 = o1:x3\n"
              "COPY w0.0 = r5\nVEC4_ADD_I32 d0 = w0.0.yyyy #0x1\nVEC4_ARRAY_READ_BYTE d0 = q:x2 d0.yyyy\n"
              "COMBINE o1:x3 = o1 o2 o4\nVEC4_ARRAY_READ d0 = o1:x3 d0.xxxx #0\nSPLIT o1 o2 o4 = o1:x3\n"
              "COPY w0.0 = r5\nVEC4_ADD_I32 s0 = w0.0.yyyy #0x1\nVEC4_ARRAY_READ_BYTE s0 = q:x2 s0.yyyy\n"
              "COMBINE o1:x3 = o1 o2 o4\nVEC4_ARRAY_WRITE o1:x3 s1 = o1:x3 s0.xxxx d0 #0\nSPLIT o1 o2 o4 = o1:x3\n");
}

TEST(Vec4LoomAOperands, AConstantBufferChosenByAConstantIsTheFirstLevelsRead)
{
    Bench loomA(LOOM_A);
    Bench firstLevel(LOOM_A);
    SHADER_MASK mask = SHADER_MASK::XY;
    ASSERT_SUCCEEDS(loomA.vec4.TranslateSourceOperand(0, loomA.Instruction("MOV r3.xy, cb1[2]"), 0, &mask, loomA.block));
    ASSERT_SUCCEEDS(firstLevel.vec4.CVec4Translator::TranslateSourceOperand(0, firstLevel.Instruction("MOV r3.xy, cb1[2]"), 0,
                                                                            &mask, firstLevel.block));
    EXPECT_FALSE(loomA.block.IsEmpty());
    EXPECT_EQ(loomA.Text(), firstLevel.Text());
}

TEST(Vec4LoomAOperands, PushedConstantsAreReadFromTheirPayloadRegister)
{
    // Buffer 1 has eight values pushed from dword 2 of the layout's second payload register; the block starts at 4000.
    CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
    ASSERT_TRUE(layout);
    layout->Settings().pushesInlineData = true;
    ASSERT_TRUE(layout->AppendRegisterRecord({.registerNumber = 1, .space = 0, .valueCount = 8, .location = {1, 2}}));
    struct SCase
    {
        const char* il;
        uint32_t width;
        const char* ir; ///< Empty where the read is refused.
    };
    // Element 1 is dword 14 of the block: register 4001, dword 6, or at width 4 the IR register 4003.
    const SCase cases[] = {
        {"MOV r3, cb1[1].xyzw", 8, "BROADCAST_QUAD s0 = %4001:e6\n"},
        {"MOV r3, cb1[1].xyzw", 4, "COPY s0 = %4003\n"},
        {"MOV r3, cb1[0].w", 8, "BROADCAST_QUAD s0 = %4001:e2\n"},
        // Channel w of element 1 is the last pushed value, channel x of element 2 beyond them.
        {"MOV r3, cb1[2].x", 8, ""},
        {"MOV r3, cb1[r4.x]", 8, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        Bench bench(LOOM_A, 1, CLIENT::D3D12, test.width);
        bench.shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(*layout));
        bench.map.SetPushedConstantBase(4000);
        SHADER_MASK mask = SHADER_MASK::XYZW;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        const ErrorCode status = bench.vec4.TranslateSourceOperand(0, il, 0, &mask, bench.block);
        if (*test.ir == 0)
        {
            EXPECT_EQ(status.word, ErrorCode::ERROR_FLAG);
            continue;
        }
        ASSERT_SUCCEEDS(status);
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

TEST(Vec4LoomAOperands, AConstantBufferThatARegisterSelectsIsReadWithItsIndexAsTheBindingIndex)
{
    // The buffer index is taken from the channel that its token names and set up on every lane; it goes last in the read.
    const char* const index = "COPY w0.0 = r5\nVEC4_MOV w0.0:f32 = w0.0:e1\n";
    const char* const behindElement = "COPY w1.0 = r5\nVEC4_MOV w1.0:f32 = w1.0:e1\nVEC4_ADD_I32 w1.0:f32 = w1.0 #0\n";
    const std::string cases[][2] = {
        // Outside a conditional a block read, spread over both halves; inside one, the read of the enabled lanes.
        {"MOV r3, cb1[2]{r5.y + 1}",
         std::string(index) +
             "VEC4_ADD_I32 w0.0:f32 = w0.0 #0x1\nLOAD_CONSTANT_BLOCK s0 s0 = h #0x2 w0.0\nBROADCAST_QUAD s0 = s0\n"},
        {"MOV r3, cb1[2]{r5.y + 1}",
         std::string(index) + "VEC4_ADD_I32 w0.0:f32 = w0.0 #0x1\nLOAD_CONSTANT_DUAL s0 s0 = #0x2 none w0.0\n"},
        // A run-time element takes work register 0, the buffer index work register 1; LoomA reads through the sampler.
        {"MOV r3, cb1[r4.z + 2]{r5.y}",
         std::string(behindElement) + "COPY w0.0 = r4\nLOAD_CONSTANT_VIA_SAMPLER s0 s0 = w0.0.zzzz #0x2 none w1.0\n"},
        // At width 4 the read lands past the instruction's sources, or in the source joined, and is split into its rows.
        {"MOV r3, cb1[r4.z + 2]{r5.y}", std::string(behindElement) +
                                            "COPY w0.0 = r4\nLOAD_CONSTANT_DUAL_INDEXED s1:x2 s0:x2 = w0.0.zzzz #0x2 none w1.0\n"
                                            "SPLIT_HALVES s0 = s1\n"},
        {"MOV r3, cb1[2]{r5.y}", std::string(index) + "VEC4_ADD_I32 w0.0:f32 = w0.0 #0\nCOMBINE s0 = s0\n"
                                                      "LOAD_CONSTANT_BLOCK s0:x2 s0:x2 = h:x2 #0x2 w0.0\nSPLIT_HALVES s0 = s0\n"},
    };
    const uint32_t widths[] = {8, 8, 8, 4, 4};
    const uint32_t nestings[] = {0, 1, 0, 0, 0};
    for (uint32_t test = 0; test < std::size(cases); ++test)
    {
        SCOPED_TRACE(cases[test][0]);
        Bench bench(LOOM_A, 1, CLIENT::D3D10, widths[test]);
        // An open conditional block: its own code comes first.
        std::string opened;
        if (nestings[test] != 0)
        {
            const CRefPtr<CShaderInstructionList> condition = TARN::Test::Assemble("IF.nz r0.x");
            ASSERT_SUCCEEDS(bench.vec4.TranslateInstruction(0, *condition, bench.block));
            opened = bench.Text();
        }
        SHADER_MASK mask = SHADER_MASK::XYZW;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(cases[test][0], il));
        ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, il, 0, &mask, bench.block));
        EXPECT_EQ(bench.Text().substr(opened.size()), cases[test][1]);
    }
}

TEST(Vec4LoomAOperands, ARowOfASelectedBufferInThePayloadIsReadByItsLowerHalfAtTheBuffersLastElement)
{
    // Buffer 1, of four rows, is reached through a descriptor in the payload, where nothing bounds the read's address.
    CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
    ASSERT_TRUE(layout);
    ASSERT_TRUE(layout->AppendConstantBufferRange({BINDING_KIND::INLINE_DESCRIPTOR, 1, 0, 0, 0}));
    struct SCase
    {
        const char* il;
        uint32_t width;
        bool isLastRowHalf;
    };
    const SCase cases[] = {
        {"MOV r3, cb1[3]{r5.y}", 8, true},
        {"MOV r3, cb1[3]{r5.y}", 4, true},
        {"MOV r3, cb1[2]{r5.y}", 8, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.il) + " at width " + std::to_string(test.width));
        Bench bench(LOOM_A, 1, CLIENT::D3D12, test.width);
        bench.shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(*layout));
        bench.shader->DeclareConstantBufferRange(1, {.lower = 1, .upper = 1}, 4);
        SHADER_MASK mask = SHADER_MASK::XYZW;
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, il, 0, &mask, bench.block));
        const CIRInstruction* read = nullptr;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (IsAnyOf(instruction.Opcode(), IR_OPCODE::LOAD_CONSTANT_BLOCK, IR_OPCODE::LOAD_CONSTANT_BLOCK_ADDR64))
                read = &instruction;
        }
        ASSERT_NE(read, nullptr) << bench.Text();
        EXPECT_EQ(static_cast<const CIRDataMovementInstruction*>(read)->IsLastRowHalf(), test.isLastRowHalf) << bench.Text();
    }
}

TEST(Vec4LoomAOperands, AStageThatNeedsItCombinesResourceIndicesWithTheResourceBase)
{
    Bench bench(LOOM_A);
    bench.stage.usesResourceBase = true;
    SHADER_MASK mask = SHADER_MASK::XYZW;
    ASSERT_SUCCEEDS(bench.vec4.TranslateSourceOperand(0, bench.Instruction("SAMPLE r0, r1, t[r3.z], s0 type(TEXTURE_2D)"), 1,
                                                      &mask, bench.block));
    const std::string base = "%" + std::to_string(bench.map.GetResourceBaseRegister());
    const std::string text = bench.Text();
    EXPECT_EQ(text.find("COPY w0.0 = r3\n"), 0u) << text;
    EXPECT_NE(text.find("READ_LANE w0.0 = w0.0.zzzz " + base + "\nCOPY s1 = w0.0\n"), std::string::npos) << text;
}

TEST(Vec4LoomAOperands, AViewIndexOfADestinationIsSetUpOnEveryLane)
{
    // The message takes the index of one lane, so lanes that the flow switched off must hold it too.
    Bench bench(LOOM_B, 1, CLIENT::D3D10, 4);
    const CShaderInstruction& il = bench.Instruction("STORE_RAW u[r4.y + 5], r1.x, r5");
    ASSERT_SUCCEEDS(bench.vec4.LoadDestinationOperand(0, il, 0, bench.block));
    EXPECT_EQ(bench.Text(), "COPY w0.0 = r4\nVEC4_MOV w0.0:f32 = w0.0:e1\nVEC4_ADD_I32 d0 = w0.0 #0x5\n");
    auto position = bench.block.begin();
    ++position;
    const CIRInstruction& move = *position;
    EXPECT_TRUE(move.IsNoMask());
    EXPECT_EQ(move.Width(), 8u);
}

TEST(Vec4LoomAOperands, AnOutputStoreMovesOnlyTheChannelsOfItsMask)
{
    Bench bench(LOOM_B);
    const CShaderInstruction& il = bench.Instruction("MOV o1.xy, r1");
    ASSERT_SUCCEEDS(bench.vec4.TranslateDestinationOperand(0, il, 0, bench.block, SHADER_MASK::XY));
    ASSERT_SUCCEEDS(bench.vec4.TranslateDestinationOperand(0, il, 0, bench.block, SHADER_MASK::XYZW));
    EXPECT_EQ(bench.Text(), "VEC4_MOV o1.xy:f32 = d0\nCOPY o1 = d0\n");
}

} // namespace
} // namespace TARN
