#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "tests/translate/stages/geometry/geometry_vec4_bench.h"

namespace TARN
{

namespace
{

// ---- Whole programs

// The pieces of a whole program, each as the stage operation that emits it, with the bench's register names. Every URB
// write is printed with its payload block %1, the header first, then its bank slots.

/// IR immediates print as "#" and the value in hexadecimal, 0 as "#0".
std::string Immediate(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "#%#x", value);
    return text;
}

/// Header dwords of a URB write: the vertex count of each half, and the per-slot offsets of the two halves.
constexpr uint32_t g_cCountDword = 2;
constexpr uint32_t g_cLowerOffsetDword = 3;
constexpr uint32_t g_cUpperOffsetDword = 4;

std::string SetField(const std::string& header, uint32_t dword, uint32_t first, uint32_t bits, uint32_t value)
{
    return "VEC4_HEADER_FIELD_SET " + header + " = " + header + " [d" + std::to_string(dword) + ":" + std::to_string(first) +
           "+" + std::to_string(bits) + "=" + Immediate(value).substr(1) + "]\n";
}

/// Channel x of `source`, through its swizzle, into a field; " hi" when the field is the second half's.
std::string CopyField(const std::string& header, const std::string& source, uint32_t dword, uint32_t first, uint32_t bits,
                      bool isUpper)
{
    return "VEC4_HEADER_FIELD_COPY " + header + " = " + header + " " + source + " [d" + std::to_string(dword) + ":" +
           std::to_string(first) + "+" + std::to_string(bits) + "]" + (isUpper ? " hi" : "") + "\n";
}

/// Each operand with its row count where it spans the two rows of single dispatch.
std::string Rows(const std::string& name, uint32_t rows)
{
    return rows > 1 ? name + ":x" + std::to_string(rows) : name;
}

/// The scratch and each declared output start at (0, 0, 0, 1), packed a byte a channel: 1.0 is the byte 0x30.
std::string StartValues(uint32_t outputs)
{
    std::string text = "VEC4_MOV_PACKED_IMM_F32 t = #0x30000000\n";
    for (uint32_t number = 0; number < outputs; ++number)
        text += "VEC4_MOV_PACKED_IMM_F32 o" + std::to_string(number) + " = #0x30000000\n";
    return text;
}

/// Dword 2 of the thread header cleared; the URB header copied from it, the flags of dwords 0 and 1 (bits 27 to 31)
/// cleared and dword 5 bits 8 to 31 set to 0xff.
std::string UrbHeader(uint32_t rows = 1)
{
    const std::string thread = Rows("th", rows);
    const std::string urb = Rows("urb", rows);
    return SetField(thread, g_cCountDword, 0, 32, 0) + "COPY " + urb + " = " + thread + "\n" + SetField(urb, 0, 27, 5, 0) +
           SetField(urb, 1, 27, 5, 0) + SetField(urb, 5, 8, 24, 0xFF);
}

/// Header registers A and B, and the clip distances where the program writes them, start at 0.
std::string ClearHeader(bool hasClipDistances = false)
{
    return std::string("VEC4_MOV ha = #0\nVEC4_MOV hb = #0\n") +
           (hasClipDistances ? "VEC4_MOV clip0 = #0\nVEC4_MOV clip1 = #0\n" : "");
}

/// Run-time counters: the next URB offset in w starts at `offset`, the vertex count in x (and z) at 0.
std::string Counters(uint32_t offset)
{
    return "VEC4_MOV n.w:i32 = " + Immediate(offset) + "\nVEC4_MOV n.xz:i32 = #0\n";
}

/// Run-time control data of `units`: each of its two registers a unit set to k + 1, then given ~k, and all joined.
std::string ControlData(uint32_t units)
{
    std::string text;
    std::string joined;
    for (uint32_t index = 0; index < 2 * units; ++index)
    {
        const std::string data = "cd" + std::to_string(index);
        text += "VEC4_MOV " + data + " = " + Immediate(index + 1) + "\nVEC4_ADD_IMM_U32 " + data + " = " + data + " " +
                Immediate(~index) + "\n";
        joined += " " + data;
    }
    return text + "COMBINE cd0:x" + std::to_string(2 * units) + " =" + joined + "\n";
}

/// The one-bit masks of the bytes of a dword, 1, 2, 4, ..., 128, in channels x and y of the bit select.
const std::string g_cBitSelect = "VEC4_MOV sel.x = #0x8040201\nVEC4_MOV sel.y = #0x80402010\n";

/// IL "MOV o0, <input>" on the vec4 path, where the input is the payload register `entry`.
std::string MoveInput(const std::string& entry)
{
    return "COPY b0 = " + entry + "\nCOPY t0 = b0\nCOPY o0 = t0\n";
}

/// Header B from the position output o0.
const std::string g_cPositionHeader = "COPY b0 = o0\nVEC4_MOV hb:f32 = b0\n";

/// The registers into bank slots 0, 1, ...
std::string Slots(std::initializer_list<const char*> registers)
{
    std::string text;
    uint32_t slot = 0;
    for (const char* name : registers)
        text += "COPY b" + std::to_string(slot++) + " = " + name + "\n";
    return text;
}

std::string SlotList(uint32_t first, uint32_t count)
{
    std::string text;
    for (uint32_t slot = first; slot < first + count; ++slot)
        text += " b" + std::to_string(slot);
    return text;
}

/// A URB write of bank slots 0 to `slots` - 1 at `offset`, with `suffix` (" per-slot", " end").
std::string Write(uint32_t slots, uint32_t offset, const std::string& suffix = "")
{
    const std::string block = slots == 0 ? "%1" : "%1:x" + std::to_string(slots + 1);
    return "VEC4_URB_WRITE " + block + " = urb" + SlotList(0, slots) + " @" + std::to_string(offset) + suffix + "\n";
}

/// A vertex of `slots` written at the counter's offset, both halves' offsets from w; the offset advances by the units
/// of the write and the vertex count by 1.
std::string RunTimeWrite(uint32_t slots)
{
    return CopyField("urb", "n.wwww", g_cLowerOffsetDword, 0, 32, false) +
           CopyField("urb", "n.wwww", g_cUpperOffsetDword, 0, 32, true) + Write(slots, 0, " per-slot") + "VEC4_ADD_I32 n.w = n " +
           Immediate((slots + 1) / 2) + "\nVEC4_ADD_IMM_U32 n.x = n #0x1\n";
}

/// The count known at compile time, in both halves of dword 2.
std::string VertexCount(uint32_t vertices)
{
    return SetField("urb", g_cCountDword, 0, 32, vertices | vertices << 16);
}

/// The count of the counter's x, into the two halves of dword 2.
const std::string g_cRunTimeVertexCount =
    CopyField("urb", "n.xxxx", g_cCountDword, 0, 16, false) + CopyField("urb", "n.xxxx", g_cCountDword, 16, 16, true);

/// A block on a compare, with the labels of its else and its end and the join label after it.
std::string Block(const std::string& compare, uint32_t elseLabel, uint32_t endLabel, uint32_t joinLabel,
                  const std::string& inside)
{
    return "VEC4_CMP_U32." + compare + "\n(f.xxxx) IF = " + Immediate(elseLabel) + " " + Immediate(endLabel) + "\n" + inside +
           "LABEL = " + Immediate(elseLabel) + "\nLABEL = " + Immediate(endLabel) + "\nEND_IF = " + Immediate(joinLabel) +
           "\nLABEL = " + Immediate(joinLabel) + "\n";
}

/// The join at the end-of-emission label 0, taken before the function's blocks number theirs; LoomA places a nop behind
/// a label.
std::string EndLabel(RENDER_CORE_FAMILY family)
{
    return std::string("HALT = #0 #0\nLABEL = #0\n") + (family == LOOM_A ? "NOP =\n" : "");
}

/// The releasing reads of the input vertices.
std::string Release(uint32_t vertices)
{
    std::string text;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        text += "VEC4_SELECT_HANDLE rh = rh hnd [vertex " + std::to_string(vertex) + "]\nVEC4_URB_READ rr %1 = rh @0 release\n";
    return text;
}

/// The bench's shader with inputs 0 and 1 and the position o0, translated as one main function.
struct SProgramCase
{
    const char* name;
    GSHADER_INPUT_PRIMITIVE_TYPE input;
    PRIMITIVE_TOPOLOGY_TYPE output;
    uint32_t maxVertices;
    SGeometryVec4Modes modes;
    uint32_t invocations;
    const char* il;
    std::string ir;
};

TEST(GeometryVec4Program, EmitsCutsStreamsAndCountsOnEachGeneration)
{
    // Each shader declares inputs 0 and 1, so that input register r of vertex v is payload entry 2v + r, and writes the
    // position o0: a vertex is header A, header B and o0 (three slots, two units).
    using INPUT = GSHADER_INPUT_PRIMITIVE_TYPE;
    using OUTPUT = PRIMITIVE_TOPOLOGY_TYPE;
    const std::string prologue = StartValues(1) + UrbHeader() + ClearHeader();
    const std::string vertex = g_cPositionHeader + Slots({"ha", "hb", "o0"});
    const std::string controlData = ControlData(1) + g_cBitSelect;

    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        const SProgramCase cases[] = {
            // No control data: the vertex at offset 0, then the count of 1 alone ends the thread.
            {"one point emitted, counted at compile time",
             INPUT::POINT,
             OUTPUT::POINT_LIST,
             1,
             {.vertexLimit = 1},
             1,
             "MOV o0, v0{0}\nEMIT\nEND",
             prologue + MoveInput("v0") + vertex + Write(3, 0) + VertexCount(1) + Write(0, 0, " end")},
            // One unit of cut bits: the vertices at 1 and 3, the cut after the second sets bit 1, and the two
            // control-data registers go out at 0 with the count of 2.
            {"a strip cut after its vertices",
             INPUT::TRIANGLE,
             OUTPUT::TRIANGLE_STRIP,
             3,
             {.mayUseCutBits = true, .vertexLimit = 3},
             1,
             "MOV o0, v0{0}\nEMIT\nMOV o0, v0{1}\nEMIT_THEN_CUT\nEND",
             prologue + MoveInput("v0") + vertex + Write(3, 1) + MoveInput("v2") + vertex + Write(3, 3) +
                 "VEC4_MOV b0.x = #0x2\nVEC4_MOV b0.yzw = #0\nVEC4_MOV b1 = #0\n" + VertexCount(2) + Write(2, 0, " end")},
            // The vertex at the declared maximum ends the thread at once.
            {"a cut before any vertex",
             INPUT::TRIANGLE,
             OUTPUT::TRIANGLE_STRIP,
             1,
             {.mayUseCutBits = true, .vertexLimit = 1},
             1,
             "CUT\nMOV o0, v0{2}\nEMIT\nEND",
             prologue + MoveInput("v4") + vertex + Write(3, 1) + "VEC4_MOV b0 = #0\nVEC4_MOV b1 = #0\n" + VertexCount(1) +
                 Write(2, 0, " end")},
            // Streams 1, 2 and 3 in two bits a vertex: 1 | 2 << 2 | 3 << 4; the cut of the last emit changes no stream.
            {"points on three streams",
             INPUT::POINT,
             OUTPUT::POINT_LIST,
             3,
             {.mayUseStreamIds = true, .vertexLimit = 3},
             1,
             "MOV o0, v0{0}\nEMIT_STREAM stream(1)\nEMIT_STREAM stream(2)\nEMIT_THEN_CUT_STREAM stream(3)\nEND",
             prologue + MoveInput("v0") + vertex + Write(3, 1) + vertex + Write(3, 3) + vertex + Write(3, 5) +
                 "VEC4_MOV b0.x = " + Immediate(1 | 2 << 2 | 3 << 4) + "\nVEC4_MOV b0.yzw = #0\nVEC4_MOV b1 = #0\n" +
                 VertexCount(3) + Write(2, 0, " end")},
            // The offset and the count in the counter; the vertex that reaches the maximum leaves for the end label.
            {"a count known only at run time",
             INPUT::POINT,
             OUTPUT::POINT_LIST,
             2,
             {.emissionMode = 1, .mayUseCutBits = true},
             1,
             "MOV o0, v0{0}\nEMIT\nCUT\nEND",
             prologue + Counters(0) + g_cBitSelect + MoveInput("v0") + vertex + RunTimeWrite(3) +
                 Block("ge f = n.xxxx #0x2", 2, 1, 3, "HALT = #0x2 #0\n") + EndLabel(family) + g_cRunTimeVertexCount +
                 Write(0, 0, " end")},
            // Cut bits at run time: the cut sets the bit of vertex n - 1 once a vertex was emitted, and the control data
            // leave their registers for the final write.
            {"run-time cut bits",
             INPUT::TRIANGLE,
             OUTPUT::TRIANGLE_STRIP,
             4,
             {.emissionMode = 1, .mayUseCutBits = true},
             1,
             "MOV o0, v0{0}\nEMIT\nCUT\nEND",
             prologue + Counters(1) + controlData + MoveInput("v0") + vertex + RunTimeWrite(3) +
                 Block("ge f = n.xxxx #0x4", 2, 1, 3, "HALT = #0x2 #0\n") +
                 Block("ne f = n.xxxx #0", 5, 4, 6,
                       "VEC4_ADD_I32 t = n.xxxx #0xffffffff\nVEC4_SET_CUT_BIT cd0:x2 %1 %2 f = cd0:x2 t sel\n") +
                 EndLabel(family) + "SPLIT b0 b1 = cd0:x2\n" + g_cRunTimeVertexCount + Write(2, 0, " end")},
            // Stream ids at run time: the id of vertex n - 1, under a test that one was emitted, before the limit test.
            {"run-time stream ids",
             INPUT::POINT,
             OUTPUT::POINT_LIST,
             4,
             {.emissionMode = 1, .mayUseStreamIds = true},
             1,
             "MOV o0, v0{0}\nEMIT_STREAM stream(1)\nEND",
             prologue + Counters(1) + controlData + MoveInput("v0") + vertex + RunTimeWrite(3) +
                 Block("ne f = n.xxxx #0", 2, 1, 3,
                       "VEC4_ADD_I32 t = n.xxxx #0xffffffff\nVEC4_SET_STREAM_ID cd0:x2 %1 %2 f = cd0:x2 t ss #0x1\n") +
                 Block("ge f = n.xxxx #0x4", 5, 4, 6, "HALT = #0x5 #0\n") + EndLabel(family) + "SPLIT b0 b1 = cd0:x2\n" +
                 g_cRunTimeVertexCount + Write(2, 0, " end")},
            // Register 1 of vertex 5 of six is entry 5 * 2 + 1.
            {"triangles with adjacency",
             INPUT::TRIANGLE_ADJACENCY,
             OUTPUT::TRIANGLE_STRIP,
             1,
             {.vertexLimit = 1},
             1,
             "MOV o0, v1{5}\nEMIT\nEND",
             prologue + MoveInput("v11") + vertex + Write(3, 0) + VertexCount(1) + Write(0, 0, " end")},
            // Two invocations: the input through its handle, two rows in; the invocation that finds the counter at 1 or
            // above releases the three vertices.
            {"an instanced shader reads its vertices through their handles",
             INPUT::TRIANGLE,
             OUTPUT::POINT_LIST,
             1,
             {.vertexLimit = 1, .instancingMode = 1},
             2,
             "MOV o0, v0{1}\nEMIT\nEND",
             StartValues(1) + "COPY ah = th\nVEC4_MOV_MASKED ah.x = th.zzzz\n" + SetField("ah", g_cCountDword, 0, 32, 0) +
                 "VEC4_SHR n.y = th.zzzz #0x15\nVEC4_AND n.y = n #0x3ff8\n" + UrbHeader() + "COPY rh = urb\n" + ClearHeader() +
                 "VEC4_SELECT_HANDLE rh = rh hnd [vertex 1]\nVEC4_URB_READ rr %1 = rh @2\nCOPY b0 = rr\nCOPY t0 = b0\n"
                 "COPY o0 = t0\n" +
                 vertex + Write(3, 0) + "VEC4_URB_ATOMIC_RETURN rr %1 = ah n.yyyy @0\n" +
                 "VEC4_CMP_U32.ge f = rr.xxxx #0x1\n(f.xxxx) IF = #0x1 #0\n" + Release(3) +
                 "VEC4_URB_ATOMIC %1 = ah n.yyyy @0\nLABEL = #0x1\nLABEL = #0\nEND_IF = #0x2\nLABEL = #0x2\n" + VertexCount(1) +
                 Write(0, 0, " end")},
        };
        for (const SProgramCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SGeometryVec4Bench bench(family);
            bench.shader->DeclareInputPrimitive(test.input);
            bench.shader->DeclareOutputTopology(test.output);
            bench.shader->DeclareMaxOutputVertexCount(test.maxVertices);
            if (test.invocations > 1)
                bench.shader->DeclareInvocationCount(test.invocations);
            bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            bench.shader->DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
            bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            bench.modes.emissionMode = test.modes.emissionMode;
            bench.modes.mayUseCutBits = test.modes.mayUseCutBits;
            bench.modes.mayUseStreamIds = test.modes.mayUseStreamIds;
            bench.modes.vertexLimit = test.modes.vertexLimit;
            bench.modes.instancingMode = test.modes.instancingMode;
            ASSERT_TRUE(bench.TranslateMain(test.il).Succeeded());
            EXPECT_EQ(bench.Text(), test.ir);
        }
    }
}

/// A URB write of the single-register layout: bank slot 0 at `offset`.
std::string WriteSingle(uint32_t offset)
{
    return "VEC4_URB_WRITE_SINGLE %1:x2 = urb b0 @" + std::to_string(offset) + "\n";
}

TEST(GeometryVec4Program, BuildsTheHeaderReadsThroughHandlesAndKeepsEachLayout)
{
    // Each shader declares input 0, so that input register 0 of vertex v is payload entry v.
    struct SOutput
    {
        uint32_t number;
        SHADER_USAGE usage;
        SHADER_MASK mask;
    };
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family = LOOM_A;
        CLIENT client = CLIENT::D3D10;
        std::vector<SOutput> outputs = {{0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW}};
        GSHADER_INPUT_PRIMITIVE_TYPE input = GSHADER_INPUT_PRIMITIVE_TYPE::POINT;
        PRIMITIVE_TOPOLOGY_TYPE output = PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST;
        uint32_t maxVertices = 1;
        SGeometryVec4Modes modes = {.vertexLimit = 1, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT};
        bool writesPosition = false;
        bool hasClipDistances = false;
        uint32_t clipPlaneMask = 0;
        bool clampsColors = false;
        bool declaresPrimitiveId = false;
        bool needsEmptyThreadVertex = false;
        const char* il = "EMIT\nEND";
        std::string ir;
        /// URB rows of one vertex, as the driver reads them.
        uint32_t vertexSize = 4;
    };
    using INPUT = GSHADER_INPUT_PRIMITIVE_TYPE;
    using OUTPUT = PRIMITIVE_TOPOLOGY_TYPE;
    const std::string vertex = g_cPositionHeader + Slots({"ha", "hb", "o0"});
    const std::string cutBit = "VEC4_ADD_I32 t = n.xxxx #0xffffffff\nVEC4_SET_CUT_BIT cd0:x2 %1 %2 f = cd0:x2 t sel\n";
    // A read in single dispatch: both rows of the headers, the two result registers joined for the message and parted
    // after it.
    const auto readInHalves = [](uint32_t number, const std::string& access) {
        return "VEC4_SELECT_HANDLE rh:x2 = rh:x2 hnd:x2 [vertex " + std::to_string(number) +
               "]\nCOMBINE rr:x2 = rr rr2\nVEC4_URB_READ rr:x2 rh:x2 %3:x2 = rh:x2 " + access + "\nSPLIT_HALVES rr rr2 = rr:x2\n";
    };
    const std::string layerIndex = "COPY b0 = o1\nVEC4_CMP_I32.ge f = b0.xxxx #0\n(f) VEC4_SELECT t:i32 = b0.xxxx #0\n"
                                   "VEC4_CMP_I32.le f = t " +
                                   Immediate(CGeometryShaderVec4Translator::g_cMaxLayerIndex) +
                                   "\n(f) VEC4_SELECT ha.y:i32 = t " +
                                   Immediate(CGeometryShaderVec4Translator::g_cMaxLayerIndex) + "\n";

    const SCase cases[] = {
        // A Direct3D shader whose stage data ask for no position: the header goes out as the prologue left it.
        {.name = "LoomC takes the header as it is",
         .family = LOOM_C,
         .il = "MOV o0, v0{0}\nEMIT\nEND",
         .ir = StartValues(1) + UrbHeader() + ClearHeader() + MoveInput("v0") + Slots({"ha", "hb", "o0"}) + Write(3, 0) +
               VertexCount(1) + Write(0, 0, " end")},
        // The count's unit comes first, so that the vertices start behind it and one unit of cut bits, at 2; the final
        // write sends the count in slot 0 and the cut bits from slot 2.
        {.name = "LoomC puts the run-time count in front of the control data",
         .family = LOOM_C,
         .input = INPUT::TRIANGLE,
         .output = OUTPUT::TRIANGLE_STRIP,
         .maxVertices = 4,
         .modes = {.emissionMode = 1, .mayUseCutBits = true, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT},
         .writesPosition = true,
         .il = "MOV o0, v0{0}\nEMIT\nCUT\nEND",
         .ir = StartValues(1) + UrbHeader() + ClearHeader() + Counters(2) + ControlData(1) + g_cBitSelect + MoveInput("v0") +
               vertex + RunTimeWrite(3) + Block("ge f = n.xxxx #0x4", 2, 1, 3, "HALT = #0x2 #0\n") +
               Block("ne f = n.xxxx #0", 5, 4, 6, cutBit) + EndLabel(LOOM_C) + "VEC4_MOV b0 = n.xxxx\nSPLIT b2 b3 = cd0:x2\n" +
               g_cRunTimeVertexCount + Write(4, 0, " end")},
        // One output and no header: a register a vertex, in units of one register, so that the vertices start behind
        // twice the unit of cut bits.
        {.name = "one register a vertex",
         .outputs = {{0, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW}},
         .input = INPUT::TRIANGLE,
         .output = OUTPUT::TRIANGLE_STRIP,
         .maxVertices = 2,
         .modes = {.hasVertexHeader = false, .mayUseCutBits = true, .vertexLimit = 2, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT},
         .il = "MOV o0, v0{1}\nEMIT\nCUT\nEMIT\nEND",
         .ir = StartValues(1) + UrbHeader() + MoveInput("v1") + "COPY b0 = o0\n" + WriteSingle(2) + "COPY b0 = o0\n" +
               WriteSingle(3) + "VEC4_MOV b0.x = #0x1\nVEC4_MOV b0.yzw = #0\nVEC4_MOV b1 = #0\n" + VertexCount(2) +
               Write(2, 0, " end"),
         .vertexSize = 1},
        // Header A takes the layer clamped to 0 .. 2047 in y and the viewport in z; the clip distances follow header B.
        {.name = "the layer, the viewport and clip distances",
         .family = LOOM_B,
         .outputs = {{0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW},
                     {1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::X},
                     {2, SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::X},
                     {3, SHADER_USAGE::CLIP_DISTANCE, SHADER_MASK::XYZW}},
         .hasClipDistances = true,
         .ir = StartValues(4) + UrbHeader() + ClearHeader(true) + layerIndex + "COPY b0 = o2\nVEC4_MOV ha.z:i32 = b0.xxxx\n" +
               "VEC4_MOV clip0 = #0\nVEC4_MOV clip1 = #0\nCOPY b0 = o3\nVEC4_MOV clip0:f32 = b0\n" + g_cPositionHeader +
               Slots({"ha", "hb", "clip0", "clip1", "o0", "o1", "o2", "o3"}) + Write(8, 0) + VertexCount(1) + Write(0, 0, " end"),
         .vertexSize = 8},
        // Planes 0 and 2 measure the position into clip distances 0 and 2; the point size goes into header A's w, and
        // the colour is clamped in its slot.
        {.name = "OpenGL: a point size, a clamped colour and two user planes",
         .client = CLIENT::OPENGL,
         .outputs = {{0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW},
                     {1, SHADER_USAGE::POINT_SIZE, SHADER_MASK::X},
                     {2, SHADER_USAGE::PRIMARY_COLOR, SHADER_MASK::XYZW}},
         .writesPosition = true,
         .hasClipDistances = true,
         .clipPlaneMask = 0x5,
         .clampsColors = true,
         .ir = StartValues(3) + UrbHeader() + ClearHeader(true) +
               "VEC4_MOV clip0 = #0\nVEC4_MOV clip1 = #0\nCOPY b0 = o0\nVEC4_DOT4_F32 clip0.x = b0 plane0\n"
               "COPY b0 = o0\nVEC4_DOT4_F32 clip0.z = b0 plane0\n" +
               g_cPositionHeader + "COPY b0 = o1\nVEC4_MOV ha.w:f32 = b0.xxxx\n" +
               Slots({"ha", "hb", "clip0", "clip1", "o0", "o1", "o2"}) + "VEC4_MOV b6:f32:sat = b6\n" + Write(7, 0) +
               VertexCount(1) + Write(0, 0, " end"),
         .vertexSize = 8},
        // One primitive in each half: the primitive id is taken from the payload's halves, the URB header spans both
        // rows, and a read joins the two result registers and parts them again.
        {.name = "single dispatch reads through the handles in halves",
         .input = INPUT::TRIANGLE,
         .modes = {.vertexLimit = 1, .dispatchMode = VEC4_DISPATCH::SINGLE, .instancingMode = 1},
         .declaresPrimitiveId = true,
         .il = "MOV o0, v0{2}\nEMIT\nEND",
         .ir = "SPLIT %1 %2 = pid:x2\nVEC4_MOV prim:f32 = pid.xxxx\nCOMBINE pid:x2 = %1 %2\n" + StartValues(1) + UrbHeader(2) +
               "COPY rh:x2 = urb:x2\n" + ClearHeader() + readInHalves(2, "@2") + "COPY b0 = rr\nCOPY t0 = b0\nCOPY o0 = t0\n" +
               vertex + "VEC4_URB_WRITE %3:x6 = urb:x2 b0 b1 b2 @0\n" + readInHalves(0, "@0 release") +
               readInHalves(1, "@0 release") + readInHalves(2, "@0 release") +
               SetField("urb:x2", g_cCountDword, 0, 32, 1 | 1 << 16) + "VEC4_URB_WRITE %3:x2 = urb:x2 @0 end\n"},
        // The vertex index of the operand chooses the handle at run time.
        {.name = "a run-time vertex index",
         .family = LOOM_B,
         .input = INPUT::TRIANGLE,
         .modes = {.vertexLimit = 1, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT, .instancingMode = 1},
         .il = "MOV o0, v0{r0.x}\nEMIT\nEND",
         .ir = StartValues(1) + UrbHeader() + "COPY rh = urb\n" + ClearHeader() +
               "COPY vi = r0\nVEC4_SELECT_HANDLE_INDEXED rh vi = rh hnd vi.xxxx\nVEC4_URB_READ rr %1 = rh @2\nCOPY b0 = rr\n"
               "COPY t0 = b0\nCOPY o0 = t0\n" +
               vertex + Write(3, 0) + Release(3) + VertexCount(1) + Write(0, 0, " end")},
        // Nothing emitted: under a test of the count, the vertex goes out before the cut bits.
        {.name = "an empty thread writes one vertex where the hardware needs it",
         .family = LOOM_B,
         .input = INPUT::TRIANGLE,
         .output = OUTPUT::TRIANGLE_STRIP,
         .maxVertices = 4,
         .modes = {.emissionMode = 1, .mayUseCutBits = true, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT},
         .needsEmptyThreadVertex = true,
         .il = "END",
         .ir = StartValues(1) + UrbHeader() + ClearHeader() + Counters(1) + ControlData(1) + g_cBitSelect + EndLabel(LOOM_B) +
               Block("eq f = n.xxxx #0", 2, 1, 3, vertex + RunTimeWrite(3)) + "SPLIT b0 b1 = cd0:x2\n" + g_cRunTimeVertexCount +
               Write(2, 0, " end")},
        // One invocation: no counter, the thread releases its vertices at once.
        {.name = "one invocation releases its vertices without the counter",
         .input = INPUT::TRIANGLE,
         .modes = {.vertexLimit = 1, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT, .instancingMode = 1},
         .ir = StartValues(1) + UrbHeader() + "COPY rh = urb\n" + ClearHeader() + vertex + Write(3, 0) + Release(3) +
               VertexCount(1) + Write(0, 0, " end")},
        // No vertex declared: no body, and cut bits of no units leave the count alone to end the thread.
        {.name = "a shader that declares no vertices",
         .input = INPUT::TRIANGLE,
         .output = OUTPUT::TRIANGLE_STRIP,
         .maxVertices = 0,
         .modes = {.mayUseCutBits = true, .dispatchMode = VEC4_DISPATCH::DUAL_OBJECT},
         .ir = StartValues(1) + UrbHeader() + ClearHeader() + VertexCount(0) + Write(0, 0, " end"),
         .vertexSize = 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SGeometryVec4Bench bench(test.family, test.client);
        bench.target.Set(WORKAROUND::EMIT_VERTEX_FOR_EMPTY_THREAD, test.needsEmptyThreadVertex);
        bench.shader->DeclareInputPrimitive(test.input);
        bench.shader->DeclareOutputTopology(test.output);
        bench.shader->DeclareMaxOutputVertexCount(test.maxVertices);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        for (const SOutput& output : test.outputs)
            bench.shader->DeclareOutput(output.number, output.usage, 0, output.mask);
        if (test.declaresPrimitiveId)
            bench.shader->DeclarePrimitiveID();
        bench.shader->GetGeometryData().writesPosition = test.writesPosition;
        bench.shader->GetProgramData().hasClipCullOutput = test.hasClipDistances;
        bench.key.clipPlaneMask = test.clipPlaneMask;
        bench.key.clampsColors = test.clampsColors ? 1 : 0;
        bench.modes = test.modes;
        ASSERT_TRUE(bench.TranslateMain(test.il).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
        EXPECT_EQ(bench.layer->GetVertexSize(), test.vertexSize);
    }
}

} // namespace
} // namespace TARN
