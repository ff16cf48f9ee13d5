/*
 * Covers what a vec4 vertex shader receives and what runs ahead of its own instructions.
 * BuildPayloadDeclarations turns the declared inputs, the constants and the key into the list of
 * payload registers that the bench prints. EmitVertexPrologue then emits only the steps that the
 * client, the key and the declarations call for, and is compared as text, with separate checks for
 * operand details the text does not show. The position transform and the attribute conversions are
 * also called directly, through a cast to CVertexShaderVec4TranslatorLoomA that needs a bench of a
 * matching family.
 */
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include "tests/translate/stages/vertex/vertex_vec4_bench.h"

namespace TARN
{
namespace
{

// ---- The payload

TEST(VertexVec4Payload, DeclaresWhatTheKeyAndTheShaderAskFor)
{
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        uint32_t clipPlanes;
        bool transforms;
        std::string declarations;
    };
    // Inputs 0, 3 and 7, then their block; constant 5 brings its pair.
    const std::string inputs = "30(0,0) 30(3,0) 30(7,0) 30(0,0)x3 ";
    const std::string constants = "29(4,0) 29(5,0) ";
    // The order is fixed: the first entry, clip planes, transform registers, constants, inputs.
    // Two planes share a register, so the count is rounded up: one plane takes one, three take
    // two, eight take four. On LoomC the same key bits add nothing.
    const SCase cases[] = {
        {"plain", LOOM_A, 0, false, "0(0,0) " + constants + inputs},
        {"one plane", LOOM_A, 0x01, false, "0(0,0) 23(0,0) " + constants + inputs},
        {"three planes take two registers", LOOM_B, 0x07, false, "0(0,0) 23(0,0) 23(1,0) " + constants + inputs},
        {"eight planes take four", LOOM_A, 0xFF, false, "0(0,0) 23(0,0) 23(1,0) 23(2,0) 23(3,0) " + constants + inputs},
        {"the transform payload", LOOM_A, 0, true,
         "0(0,0) 25(0,0) 25(1,0) 26(0,0) 26(1,0) 27(0,0) 28(0,0) " + constants + inputs},
        {"no transform payload from LoomC on", LOOM_C, 0, true, "0(0,0) " + constants + inputs},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench(test.family);
        for (const uint32_t input : {0u, 3u, 7u})
            bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareConstantRegister(5);
        bench.key.clipPlaneMask = test.clipPlanes;
        // The four bits are switched together, so the transform case shows the entries of all of
        // them and their order.
        bench.key.transformsPosition = test.transforms;
        bench.key.transformsClipVertex = test.transforms;
        bench.key.addsTextureCoordinate = test.transforms;
        bench.key.hasExtraPayload = test.transforms;
        ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
        // Counts the declared inputs, not the range they span: 0, 3 and 7 give 3 and not 8. It
        // matches the x3 of the input block.
        EXPECT_EQ(bench.map.GetInputBlockCount(), 3u);
        EXPECT_NE(bench.map.GetFile7Register(4), bench.map.GetFile7Register(5)) << "each constant has its own register";
    }
}

TEST(VertexVec4Payload, WithoutInputsThereIsNoInputBlock)
{
    SVertexVec4Bench bench;
    // An arbitrary count set beforehand, to show that a shader without inputs leaves the map's
    // count alone and does not reset it to 0.
    bench.map.SetInputBlockCount(9);
    ASSERT_TRUE(bench.Layer().BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) ");
    EXPECT_EQ(bench.map.GetInputBlockCount(), 9u);
}

// ---- The prologue

TEST(VertexVec4Prologue, IndexSelectorsHoldTheCompactRanks)
{
    SVertexVec4Bench bench;
    // The gap between 1 and 5 is what makes a selector necessary: input 5 is stored third, so its
    // number and its rank differ.
    for (const uint32_t input : {0u, 1u, 5u})
        bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.shader->GetInputDeclarations()->SetIndexed(5, true);
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.EmitVertexPrologue(bench.block).Succeeded());
    const std::string text = bench.Text();
    // The selector is a table with one byte for each input number, four to a channel, holding the
    // rank. isel0.x covers inputs 0 to 3: byte 1 holds rank 1 for input 1, giving 0x100. isel0.y
    // covers 4 to 7: byte 1 holds rank 2 for input 5, giving 0x200. Nothing is written past the
    // channel of the highest input, and the two registers are then joined so that they can be
    // indexed as one.
    EXPECT_NE(text.find("VEC4_MOV isel0.x = #0x100\nVEC4_MOV isel0.y = #0x200\nCOMBINE isel0:x2 = isel0 isel1\n"),
              std::string::npos)
        << text;
}

TEST(VertexVec4Prologue, EachStepRunsForTheClientTheKeyAndTheDeclarationsThatAskForIt)
{
    // The prologue's steps one at a time: the input masks of OpenGL, the pipeline's base added to the vertex id, the outputs
    // that start at (0, 0, 0, 1), and the index selectors. The mode set-up, the probe and the call stack emit nothing here.
    struct SCase
    {
        const char* name;
        CLIENT client;
        std::function<void(SVertexVec4Bench&)> set;
        std::string ir;
    };
    // All the conditions of the mask tests at once: the workaround, the key's bit and two inputs.
    // Used under OpenGL it gives code; the cases after it take away the client or the bit and
    // expect none.
    const auto masked = [](SVertexVec4Bench& bench) {
        bench.target.Set(WORKAROUND::CONVERT_VERTEX_INPUTS);
        bench.key.masksInputs = 1;
        bench.shader->DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInput(6, SHADER_USAGE::NONE, SHADER_MASK::XY);
    };
    // Each input reads the byte of its rank from the mask register's channel of its number, then converts where the code
    // says it arrived as a signed or unsigned integer.
    const std::string maskTests = "VEC4_MOV_SCALAR_BYTE S = mask0.xxxx\nVEC4_CMP_U32.eq T = S.xxxx #0x44\n"
                                  "(T) VEC4_I32_TO_F32 v0 = v0\nVEC4_CMP_U32.eq T = S.xxxx #0x88\n(T) VEC4_U32_TO_F32 v0 = v0\n"
                                  "VEC4_MOV_SCALAR_BYTE S = mask0.zzzz\nVEC4_CMP_U32.eq T = S.xxxx #0x44\n"
                                  "(T) VEC4_I32_TO_F32 v6 = v6\nVEC4_CMP_U32.eq T = S.xxxx #0x88\n(T) VEC4_U32_TO_F32 v6 = v6\n";
    const SCase cases[] = {
        {"OpenGL inputs test their masks", CLIENT::OPENGL, masked, maskTests},
        {"other clients test none", CLIENT::D3D10, masked, ""},
        {"the mask tests need the key's bit", CLIENT::OPENGL,
         [&](SVertexVec4Bench& bench) {
             // Starts from the full set-up and clears one bit, so the empty result can only come
             // from that bit.
             masked(bench);
             bench.key.masksInputs = 0;
         },
         ""},
        {"the vertex id takes the base in its first declared channel", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             // The mask ZW makes z the first declared channel, so the base goes to z alone and w
             // is left as it arrived.
             bench.key.offsetsVertexId = 1;
             bench.shader->DeclareInput(1, SHADER_USAGE::VERTEX_ID, SHADER_MASK::ZW);
         },
         "VEC4_ADD_I32 v1.z = base.xxxx v1.zzzz\n"},
        {"without the key's bit the vertex id is left", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) { bench.shader->DeclareInput(1, SHADER_USAGE::VERTEX_ID, SHADER_MASK::Y); }, ""},
        {"clip distances whatever their mask and whole texture coordinates start at (0, 0, 0, 1)", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             // Outputs 0 and 2 are set and 1 and 3 are not: a texture coordinate must have all
             // four channels, a clip distance needs just one, and a position is never preset.
             bench.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
             bench.shader->DeclareOutput(1, SHADER_USAGE::TEXTURE_COORDINATE, 1, SHADER_MASK::XYZ);
             bench.shader->DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::X);
             bench.shader->DeclareOutput(3, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
         },
         "VEC4_MOV_PACKED_IMM_F32 o0 = #0x30000000\nVEC4_MOV_PACKED_IMM_F32 o2 = #0x30000000\n"},
        {"dense indexed inputs need no selector", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             // Inputs 0 to 3 have ranks equal to their numbers, so an index can be used as it is
             // and no table is built, although input 2 is indexed.
             for (uint32_t input = 0; input < 4; ++input)
                 bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
             bench.shader->GetInputDeclarations()->SetIndexed(2, true);
         },
         ""},
        {"inputs from 32 on have no entry", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             // Input 2 has rank 1, which is byte 2 of isel0.x: 0x10000. Input 33 lies past the 32
             // bytes of the two registers, so the table is written to its full eight channels and
             // the input itself gets no byte.
             for (const uint32_t input : {0u, 2u, 33u})
                 bench.shader->DeclareInput(input, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
             bench.shader->GetInputDeclarations()->SetIndexed(33, true);
         },
         "VEC4_MOV isel0.x = #0x10000\nVEC4_MOV isel0.y = #0\nVEC4_MOV isel0.z = #0\nVEC4_MOV isel0.w = #0\n"
         "VEC4_MOV isel1.x = #0\nVEC4_MOV isel1.y = #0\nVEC4_MOV isel1.z = #0\nVEC4_MOV isel1.w = #0\n"
         "COMBINE isel0:x2 = isel0 isel1\n"},
        {"the output selector ranks the indexed outputs only", CLIENT::D3D10,
         [](SVertexVec4Bench& bench) {
             // Ranks count the indexed outputs alone. Output 1 is the first, rank 0, so osel0.x
             // stays 0; output 5 is the second, rank 1, in byte 1 of osel0.y: 0x100. Counted over
             // all outputs, the ranks would be 1 and 3.
             for (const uint32_t output : {0u, 1u, 3u, 5u})
                 bench.shader->DeclareOutput(output, SHADER_USAGE::NONE, output, SHADER_MASK::XYZW);
             bench.shader->GetOutputDeclarations()->SetIndexed(1, true);
             bench.shader->GetOutputDeclarations()->SetIndexed(5, true);
         },
         "VEC4_MOV osel0.x = #0\nVEC4_MOV osel0.y = #0x100\nCOMBINE osel0:x2 = osel0 osel1\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench(LOOM_A, test.client);
        test.set(bench);
        ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
        // The mask byte of an input is the element of its rank, read by one lane whatever the mask.
        uint32_t rank = 0;
        // The element, the width and the no-mask state are not part of the printed text. Cases
        // without mask tests hold no such instruction and pass through untouched.
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.Opcode() != IR_OPCODE::VEC4_MOV_SCALAR_BYTE)
                continue;
            EXPECT_EQ(instruction.Source(0).Element(), rank++);
            EXPECT_EQ(instruction.Width(), 1u);
            EXPECT_TRUE(instruction.IsNoMask());
        }
    }
}

TEST(VertexVec4Prologue, ThePositionTransformNeedsAPositionInAndOut)
{
    SVertexVec4Bench bench;
    // Input 2 and output 1 have different numbers, so a mix-up of the two registers would show in
    // the text.
    bench.shader->DeclareInput(2, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    // The cast is not checked at run time; it holds because the bench is built with its default
    // family, LOOM_A.
    auto& layer = static_cast<CVertexShaderVec4TranslatorLoomA&>(bench.Layer());
    ASSERT_TRUE(layer.EmitPositionTransform(bench.block).Succeeded());
    EXPECT_EQ(bench.Text(), "VEC4_DOT4_F32 o1.x = matrix0 v2\nVEC4_DOT4_F32 o1.y = matrix0 v2\n"
                            "VEC4_DOT4_F32 o1.z = matrix1 v2\nVEC4_DOT4_F32 o1.w = matrix1 v2\n");
    // A matrix register holds two rows: the odd rows are its elements 4 to 7, read by every instance alike.
    std::vector<uint32_t> elements;
    for (const CIRInstruction& instruction : bench.block)
    {
        elements.push_back(instruction.Source(0).Element());
        EXPECT_TRUE(instruction.Source(0).IsReplicated());
    }
    // Rows 0 and 1 come from matrix0 and rows 2 and 3 from matrix1, so the element starts again at
    // 0 for z.
    EXPECT_EQ(elements, (std::vector<uint32_t>{0, 4, 0, 4}));

    SVertexVec4Bench missing;
    missing.shader->DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    auto& without = static_cast<CVertexShaderVec4TranslatorLoomA&>(missing.Layer());
    // Without a position input the step has to fail before it emits anything; a partly written
    // transform would leave the output with only some of its channels.
    EXPECT_EQ(without.EmitPositionTransform(missing.block).word, ErrorCode::Failed().word);
    EXPECT_TRUE(missing.block.IsEmpty());
}

TEST(VertexVec4Prologue, LoomCRefusesAPositionTransformItHasNoMatrixFor)
{
    SVertexVec4Bench bench(LOOM_C);
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    // The position is declared on both sides, so the refusal comes from the family: on LoomC the
    // payload holds no matrix registers, and the prologue reports an error instead of dropping the
    // transform.
    bench.key.transformsPosition = true;
    EXPECT_EQ(bench.Layer().EmitVertexPrologue(bench.block).word, ErrorCode::Failed().word);
}

TEST(VertexVec4Prologue, OpenGLAttributesAreConvertedAsTheirFormatSays)
{
    struct SCase
    {
        uint32_t format;
        SHADER_MASK mask;
        std::string ir;
    };
    // For 0x11, shifting left and then arithmetically right by the same amount extends the sign:
    // 0x3ff in x shifted by 22 both ways gives -1, as does 3 in w shifted by 30. For 0x13 only w
    // changes: S becomes 1.0 above 0.3, and above 0.5 the select takes -S, so 0, 1/3, 2/3 and 1
    // become 0, 1, -1 and -1. Without w in the mask nothing is left to do.
    const SCase cases[] = {
        {0x10, SHADER_MASK::XYZW, "VEC4_U32_TO_F32 v0 = v0\n"},
        {0x11, SHADER_MASK::XYZW,
         "VEC4_MOV S.xyz = #0x16\nVEC4_MOV S.w = #0x1e\nVEC4_SHL v0 = v0 S\nVEC4_ASR v0 = v0 S\nVEC4_I32_TO_F32 v0 = v0\n"},
        {0x13, SHADER_MASK::XYZW,
         "VEC4_MOV S = #0\nVEC4_CMP_F32.gt T = v0.wwww #0x3e99999a\n(T) VEC4_MOV S = #0x3f800000\n"
         "VEC4_CMP_F32.gt T = v0.wwww #0x3f000000\n(T) VEC4_SELECT v0.w:f32 = -S.xxxx S.xxxx\n"},
        {0x13, SHADER_MASK::XYZ, ""},
        {0x18, SHADER_MASK::XYZW, "VEC4_MOV v0:i32 = v0.zyxw\nVEC4_U32_TO_F32 v0 = v0\n"},
        {0x20 | 0x3 << 6, SHADER_MASK::X, "VEC4_I32_TO_F32 v0.x = v0\nVEC4_MUL_F32 v0.x = v0 #0x37800000\n"},
        {0x33, SHADER_MASK::XYZW,
         "VEC4_MOV_PACKED_IMM_F32 S = #0x7e746400\nVEC4_F32_TO_U32 S = S\nVEC4_SHL U = v0.xxxx S\nVEC4_MOV S.xyz = #0x16\n"
         "VEC4_ASR v0 = U S\nVEC4_I32_TO_F32 v0 = v0\nVEC4_MUL_F32 v0.xyz = v0 #0x3b004020\n"
         "VEC4_CMP_F32.gt T = v0 #0xbf800000\n(T) VEC4_SELECT v0:f32 = v0 #0xbf800000\n"},
    };
    // In the 0x20 case the factor 0x37800000 is 1/65536, so an integer 65536 becomes 1.0. In the
    // 0x33 case all channels are unpacked from x. The second move into S writes only xyz, so w is
    // shifted right by the amount it was shifted left. Then xyz is multiplied by 1/511, and the
    // last select holds the lowest values to -1: -512 / 511 lies just below it, and a w of -2 is
    // raised as well.
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.format);
        SVertexVec4Bench bench(LOOM_A, CLIENT::OPENGL);
        // The declared mask limits what is converted: the case with mask X writes v0.x only.
        bench.shader->DeclareInput(0, SHADER_USAGE::NONE, test.mask);
        bench.key.attributes[0] = {.isConverted = 1, .conversion = test.format};
        auto& layer = static_cast<CVertexShaderVec4TranslatorLoomA&>(bench.Layer());
        // Called directly and not through the prologue, so the text holds the conversions alone.
        ASSERT_TRUE(layer.EmitAttributeConversions(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

} // namespace
} // namespace TARN
