/*
 * Follows the outputs of a vec4 vertex shader from their declarations to the writes that end the
 * thread. ScanVertexOutputs records which registers hold the position, the point size, the indices
 * and the clip distances; BuildVertexHeader, GatherClipDistances and EmitVertexEpilogue are then
 * run on that record and emit into the bench's block. ComputeUserClipDistances and
 * TranslateFunctionlessBlock are called here without a scan. Declarations, program data and the
 * key are set before Layer() makes the layer, and results are compared as printed instructions or
 * as one line for each write.
 */
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include "tests/translate/stages/vertex/vertex_vec4_bench.h"

namespace TARN
{
namespace
{

// ---- The output scan

TEST(VertexVec4Outputs, TheScanFindsThePositionThePointSizeAndTheDistances)
{
    SVertexVec4Bench bench;
    CVertexShader& shader = *bench.shader;
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZ); // not the full mask: no position
    shader.DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(2, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::ZW);
    shader.DeclareOutput(3, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::YZ); // a later register replaces the earlier
    // A mask with a gap: the distances are channels x and z, and y must not be counted between
    // them.
    shader.DeclareOutput(4, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XZ);
    shader.DeclareOutput(5, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::W);
    shader.DeclareOutput(6, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, 0, SHADER_MASK::Y);
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    const SVertexOutputScan& scan = layer.GetOutputScan();
    EXPECT_EQ(scan.positionRegister, 1u);
    // A pair is the register and the lowest channel in its mask. YZ on register 3 gives {3, 1};
    // the earlier ZW on register 2 would have given {2, 2}.
    EXPECT_EQ(scan.pointSize, (SRegisterChannel{3, 1}));
    EXPECT_TRUE(scan.hasRenderTargetArrayIndex);
    EXPECT_EQ(scan.renderTargetArrayIndex, (SRegisterChannel{6, 1})) << "a later one replaces an earlier one";
    const std::vector<SRegisterChannel> distances(layer.GetClipDistances().begin(), layer.GetClipDistances().end());
    // One entry for each declared channel, in rising order, so the place in this list is the
    // number of the distance: o4.x is distance 0 and o4.z distance 1.
    EXPECT_EQ(distances, (std::vector<SRegisterChannel>{{4, 0}, {4, 2}}));
}

TEST(VertexVec4Outputs, DistancesBeyondTheCapacityAreLeftOut)
{
    SVertexVec4Bench bench;
    // Three outputs of four channels offer twelve distances. The scan still succeeds and simply
    // stops recording at the capacity.
    for (uint32_t output = 0; output < 3; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::CLIP_DISTANCE, output, SHADER_MASK::XYZW);
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    EXPECT_EQ(layer.GetClipDistances().size(), bench.target.GetCapabilities().maxUserClipPlanes);
}

// ---- The vertex header

TEST(VertexVec4Header, BuildsTheHeaderFromTheSpecialOutputs)
{
    struct SCase
    {
        const char* name;
        std::vector<std::pair<SHADER_USAGE, SHADER_MASK>> outputs;
        std::string ir;
    };
    // Rows are zeroed before they are filled, so a field that no output sets stays 0. Each output
    // is copied to a bank slot first and then placed: the array index in y, the viewport index in
    // z, the point size in w. The clamp is two compares, each with a select that takes its first
    // source where the flag is set: an index of -5 fails "ge 0" and becomes 0, while 3000 passes
    // that, fails "le 0x7ff" and becomes 2047.
    const SCase cases[] = {
        {"a position",
         {{SHADER_USAGE::POSITION, SHADER_MASK::XYZW}},
         "VEC4_MOV hdr = #0\nVEC4_MOV pos = #0\nCOPY b0 = o0\nCOPY pos = b0\n"},
        {"a point size in channel z reaches w of the header",
         {{SHADER_USAGE::POINT_SIZE, SHADER_MASK::Z}},
         "VEC4_MOV hdr = #0\nCOPY b0 = o0\nVEC4_MOV hdr.w:f32 = b0.zzzz\n"},
        {"the render-target array index is held to 0 .. 2047",
         {{SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::Y}},
         "VEC4_MOV hdr = #0\nCOPY b0 = o0\nVEC4_CMP_I32.ge f0 = b0.yyyy #0\n(f0) VEC4_SELECT t0:i32 = b0.yyyy #0\n"
         "VEC4_CMP_I32.le f0 = t0 #0x7ff\n(f0) VEC4_SELECT hdr.y:i32 = t0 #0x7ff\n"},
        {"the viewport index",
         {{SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::W}},
         "VEC4_MOV hdr = #0\nCOPY b0 = o0\nVEC4_MOV hdr.z:i32 = b0.wwww\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench;
        for (uint32_t output = 0; output < test.outputs.size(); ++output)
            bench.shader->DeclareOutput(output, test.outputs[output].first, 0, test.outputs[output].second);
        CVertexShaderVec4Translator& layer = bench.Layer();
        // The header is built from the registers and channels the scan recorded, so the scan has
        // to come first.
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        ASSERT_TRUE(layer.BuildVertexHeader(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

TEST(VertexVec4Header, GathersClipDistancesOneMoveARunOfOneOutput)
{
    SVertexVec4Bench bench;
    // Distances 0-2 in o1, 3 and 4 in o2: distance 4 starts the second clip register.
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZ);
    // The distances sit in z and w, away from the channels they are bound for, so both moves from
    // this output need a swizzle.
    bench.shader->DeclareOutput(2, SHADER_USAGE::CLIP_DISTANCE, 1, SHADER_MASK::ZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    ASSERT_TRUE(layer.GatherClipDistances(bench.block).Succeeded());
    // A move ends where the source output or the clip register changes, which makes three here.
    // Distances 0 to 2 already sit in their channels. Distance 3 is o2.z and goes to clip0.w, so
    // the swizzle xyzz brings z into the last lane; distance 4 is o2.w and goes to clip1.x, so
    // wyzz brings w into the first.
    EXPECT_EQ(bench.Text(), "COPY b0 = o1\nVEC4_MOV clip0.xyz:f32 = b0\n"
                            "COPY b0 = o2\nVEC4_MOV clip0.w:f32 = b0.xyzz\n"
                            "COPY b0 = o2\nVEC4_MOV clip1.x:f32 = b0.wyzz\n");
}

TEST(VertexVec4Header, UserPlanesMeasureTheClipVertexOrThePosition)
{
    struct SCase
    {
        const char* name;
        bool hasClipVertex;
        bool hasPosition;
        std::string ir;
    };
    // The clip vertex is preferred: the first case declares both it and the position, and only o1
    // is measured.
    const SCase cases[] = {
        {"the clip vertex", true, true,
         "COPY b0 = o1\nVEC4_DOT4_F32 clip0.x = b0 plane0\nCOPY b0 = o1\nVEC4_DOT4_F32 clip0.w = b0 plane0\n"},
        {"the position", false, true,
         "COPY b0 = o0\nVEC4_DOT4_F32 clip0.x = b0 plane0\nCOPY b0 = o0\nVEC4_DOT4_F32 clip0.w = b0 plane0\n"},
        // Nothing to measure: the distances keep their zero.
        {"neither", false, false, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench;
        // Output 0 is declared in all three cases; without a position it has no usage, so it is
        // there but gives nothing to measure.
        bench.shader->DeclareOutput(0, test.hasPosition ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        if (test.hasClipVertex)
            bench.shader->DeclareOutput(1, SHADER_USAGE::CLIP_VERTEX, 0, SHADER_MASK::XYZW);
        // Enables planes 0 and 3. A distance goes to the channel of its plane's number, here x and
        // w, and y and z are not written. The planes themselves are packed by rank, which is why
        // both dot products read plane0.
        bench.key.clipPlaneMask = 0b1001;
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ComputeUserClipDistances(bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
        // The payload packs the two enabled planes into one register: plane 3, the second, is its upper half.
        if (!bench.block.IsEmpty())
        {
            // The text prints plane0 for both planes, so which half is read shows only in the
            // element. The block is empty in the last case and then has no last instruction to
            // look at.
            EXPECT_EQ(bench.block.Last()->Source(1).Element(), 4u);
        }
    }
}

// ---- The output write

TEST(VertexVec4OutputWrite, WritesFourteenSlotsAMessageAndEndsWithTheLast)
{
    struct SCase
    {
        const char* name;
        uint32_t outputs;
        bool clipDistances;
        std::vector<std::string> writes;
    };
    // The payload header h leads each message and is not one of the fourteen slots. hdr, pos and
    // twelve outputs make exactly fourteen; a thirteenth output makes fifteen and opens a second
    // message. Offsets count pairs of slots, so that message starts at 14 / 2 = 7. Bank slots keep
    // counting across messages, hence b12 and not b0.
    const SCase cases[] = {
        {"the header and two outputs", 2, false, {"@0 h hdr pos b0 b1 end"}},
        {"with clip distances", 1, true, {"@0 h hdr pos clip0 clip1 b0 end"}},
        {"twelve outputs fill one message", 12, false, {"@0 h hdr pos b0 b1 b2 b3 b4 b5 b6 b7 b8 b9 b10 b11 end"}},
        {"thirteen take a second of one slot", 13, false, {"@0 h hdr pos b0 b1 b2 b3 b4 b5 b6 b7 b8 b9 b10 b11", "@7 h b12 end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench;
        for (uint32_t output = 0; output < test.outputs; ++output)
            bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        // This flag alone brings the rows clip0 and clip1 into the header, even with no distance
        // declared; they take two of the fourteen slots.
        bench.shader->GetProgramData().hasClipCullOutput = test.clipDistances;
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes);
    }
}

TEST(VertexVec4OutputWrite, AnInvariantOutputMarksItsSourceInItsOwnMessage)
{
    SVertexVec4Bench bench;
    for (uint32_t output = 0; output < 13; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
    // Outputs 0 and 12 are picked because they land in different messages, so a mark counted over
    // all outputs and not within its message would show.
    bench.shader->GetOutputDeclarations()->SetInvariant(0);
    bench.shader->GetOutputDeclarations()->SetInvariant(12);
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
    ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
    std::vector<std::vector<uint32_t>> marked;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE)
            continue;
        const auto& write = static_cast<const CIRUrbInstruction&>(instruction);
        // Each write gets its list even when nothing in it is marked, so the result also tells how
        // many messages there were.
        marked.emplace_back();
        // Sources are counted with the payload header as source 0. That puts hdr at 1, pos at 2
        // and output 0 at 3, and output 12 right after the header of the second message.
        for (uint32_t source = 0; source < write.GetSourceCount(); ++source)
            if (write.IsInvariantSource(source))
                marked.back().push_back(source);
    }
    // Output 0 follows the header and the position; output 12 is the second message's only slot.
    EXPECT_EQ(marked, (std::vector<std::vector<uint32_t>>{{3}, {1}}));
}

TEST(VertexVec4OutputWrite, PlaneDistancesTakeTheClipRegistersOfEachMessage)
{
    // With user planes the distance outputs send the plane distances of the header in their place: the first of a message
    // the low register, any later one the high, counted again in each message.
    struct SCase
    {
        const char* name;
        uint32_t coordinates;
        std::vector<std::string> writes;
    };
    // In the first case the position is b0 and the two distance outputs are replaced by clip0 and
    // clip1, seven slots in all. In the second, four header rows and b0 to b9 fill the first
    // message, and b10 to b12 and the two distances are left for offset 7. Both messages therefore
    // name clip0 and clip1: the first as header rows, the second as the outputs.
    const SCase cases[] = {
        {"one message", 0, {"@0 h hdr pos clip0 clip1 b0 clip0 clip1 end"}},
        // Four header rows, the position and twelve coordinates: nineteen slots, the distances in the second message.
        {"the distances in the second message",
         12,
         {"@0 h hdr pos clip0 clip1 b0 b1 b2 b3 b4 b5 b6 b7 b8 b9", "@7 h b10 b11 b12 clip0 clip1 end"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexVec4Bench bench;
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        for (uint32_t number = 1; number <= test.coordinates; ++number)
            bench.shader->DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, number, SHADER_MASK::XYZW);
        // Declared after the coordinates, so their number decides which message the distances fall
        // into.
        bench.shader->DeclareOutput(test.coordinates + 1, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(test.coordinates + 2, SHADER_USAGE::CLIP_DISTANCE, 1, SHADER_MASK::XYZW);
        bench.shader->GetProgramData().hasClipCullOutput = true;
        // Any enabled plane makes the plane distances stand in for the shader's own distance
        // outputs; the two declared above are then never copied to the bank.
        bench.key.clipPlaneMask = 0x3;
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
        EXPECT_EQ(bench.PrintWrites(), test.writes);
    }
}

TEST(VertexVec4OutputWrite, ADirect3D9PositionThatIsTheLastOutputStaysInTheHeader)
{
    for (const CLIENT client : {CLIENT::D3D9, CLIENT::D3D10})
    {
        SCOPED_TRACE(static_cast<uint32_t>(client));
        SVertexVec4Bench bench(LOOM_B, client);
        bench.shader->DeclareOutput(0, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY);
        // The position is the highest output on purpose: the Direct3D 9 case rests on it being the
        // last.
        bench.shader->DeclareOutput(1, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
        // For Direct3D 9 the position is sent only as the header's pos row. The other client gets
        // it a second time as the ordinary output b1.
        const std::string expected = client == CLIENT::D3D9 ? "@0 h hdr pos b0 end" : "@0 h hdr pos b0 b1 end";
        EXPECT_EQ(bench.PrintWrites(), std::vector<std::string>{expected});
    }
}

TEST(VertexVec4OutputWrite, APassThroughVertexOnLoomAAndLoomB)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SVertexVec4Bench bench(family);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        CVertexShaderVec4Translator& layer = bench.Layer();
        ASSERT_TRUE(layer.ScanVertexOutputs().Succeeded());
        // Taken before the epilogue, so that only what the epilogue adds is compared below.
        const std::string body = bench.Text();
        ASSERT_TRUE(layer.EmitVertexEpilogue(bench.block).Succeeded());
        const std::string text = bench.Text().substr(body.size());
        // The position is read from o0 twice: the first copy fills the pos row of the header, the
        // second fills b0 for the slot of output 0. The field of h is set before the write because
        // h is the write's first source.
        EXPECT_EQ(text, "VEC4_MOV hdr = #0\nVEC4_MOV pos = #0\nCOPY b0 = o0\nCOPY pos = b0\nCOPY b0 = o0\n"
                        "VEC4_HEADER_FIELD_SET h = h [d5:8+8=0xff]\nVEC4_URB_WRITE %1:x4 = h hdr pos b0 @0 end\n");
        EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 h hdr pos b0 end"}));
    }
}

TEST(VertexVec4OutputWrite, TheFunctionlessBlockWritesTheHeaderAndThePosition)
{
    SVertexVec4Bench bench;
    CVertexShaderVec4Translator& layer = bench.Layer();
    ASSERT_TRUE(layer.TranslateFunctionlessBlock(bench.block).Succeeded());
    // With no function and no outputs, a single write still has to end the thread. Here h follows
    // hdr and pos, whereas in the epilogue's writes it is the first source.
    EXPECT_EQ(bench.PrintWrites(), (std::vector<std::string>{"@0 hdr pos h end"}));
}

} // namespace
} // namespace TARN
