/*
 * Translates three small vertex shader bodies on LOOM_A and LOOM_B and compares the printed IR of
 * the main function with one expected text. Each case goes from a table through a new bench: its
 * registers are declared, the clip settings are stored, and the IL is translated. Both families
 * are held to the same text, so a difference between them fails the test.
 */
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include "tests/translate/stages/vertex/vertex_vec4_bench.h"

namespace TARN
{
namespace
{

/// A declared input (number, usage) or output (number, usage, semantic index).
struct SVertexDeclaration
{
    // Decides in the test loop whether the entry goes to DeclareOutput or to DeclareInput.
    bool isOutput;
    uint32_t number;
    SHADER_USAGE usage;
    // Entries that leave this out declare all four channels.
    SHADER_MASK mask = SHADER_MASK::XYZW;
};

TEST(VertexVec4Program, TheHeaderAndTheOutputsFollowTheBodyOnEachGeneration)
{
    struct SCase
    {
        const char* name;
        std::vector<SVertexDeclaration> declarations;
        // A bit mask that becomes the key's clipPlaneMask: 0b11 enables two planes, which show up
        // as one dot product into clip0.x and one into clip0.y.
        uint32_t clipPlanes;
        // Stored as hasClipCullOutput. Where it is true, clip0 and clip1 are cleared and stand
        // between pos and the outputs in the URB write; the first case has it false and shows
        // neither.
        bool clipDistances;
        const char* il;
        // The length printed after %1 equals the number of registers in the URB write: x4 covers
        // h, hdr, pos and b0, while two clip registers and two more outputs make it x8.
        std::string ir;
    };
    // A masked write such as MOV o1.xy first copies o1 into t0, changes two channels and copies t0
    // back, so the other channels keep their values. The point size goes from o2.x to hdr.w.
    const SCase cases[] = {
        {"a pass-through position",
         {{false, 0, SHADER_USAGE::POSITION}, {true, 0, SHADER_USAGE::POSITION}},
         0,
         false,
         "MOV o0, v0\nEND",

         "COPY b0 = v0\n"
         "COPY t0 = b0\n"
         "COPY o0 = t0\n"
         "VEC4_MOV hdr = #0\n"
         "VEC4_MOV pos = #0\n"
         "COPY b0 = o0\n"
         "COPY pos = b0\n"
         "COPY b0 = o0\n"
         "VEC4_HEADER_FIELD_SET h = h [d5:8+8=0xff]\n"
         "VEC4_URB_WRITE %1:x4 = h hdr pos b0 @0 end\n"},
        {"a position, a coordinate and two user planes",
         {{false, 0, SHADER_USAGE::POSITION},
          {false, 1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY}},
         0b11,
         true,
         "MOV o0, v0\nMOV o1.xy, v1\nEND",

         "COPY b0 = v0\n"
         "COPY t0 = b0\n"
         "COPY o0 = t0\n"
         "COPY b0 = v1\n"
         "COPY t0 = o1\n"
         "VEC4_MOV t0.xy:f32 = b0\n"
         "COPY o1 = t0\n"
         "VEC4_MOV hdr = #0\n"
         "VEC4_MOV pos = #0\n"
         "COPY b0 = o0\n"
         "COPY pos = b0\n"
         "VEC4_MOV clip0 = #0\n"
         "VEC4_MOV clip1 = #0\n"
         "COPY b0 = o0\n"
         "VEC4_DOT4_F32 clip0.x = b0 plane0\n"
         "COPY b0 = o0\n"
         "VEC4_DOT4_F32 clip0.y = b0 plane0\n"
         "COPY b0 = o0\n"
         "COPY b1 = o1\n"
         "VEC4_HEADER_FIELD_SET h = h [d5:8+8=0xff]\n"
         "VEC4_URB_WRITE %1:x7 = h hdr pos clip0 clip1 b0 b1 @0 end\n"},
        {"clip distances and a point size",
         {{false, 0, SHADER_USAGE::POSITION},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::CLIP_DISTANCE, SHADER_MASK::XY},
          {true, 2, SHADER_USAGE::POINT_SIZE, SHADER_MASK::X}},
         0,
         true,
         "MOV o0, v0\nMOV o1.xy, v0.zw\nMOV o2.x, l(2.0)\nEND",
         "VEC4_MOV_PACKED_IMM_F32 o1 = #0x30000000\n"
         "COPY b0 = v0\n"
         "COPY t0 = b0\n"
         "COPY o0 = t0\n"
         "COPY b0 = v0\n"
         "COPY t0 = o1\n"
         "VEC4_MOV t0.xy:f32 = b0.zwww\n"
         "COPY o1 = t0\n"
         "VEC4_MOV b0 = #0x40000000\n"
         "COPY t0 = o2\n"
         "VEC4_MOV t0.x:f32 = b0\n"
         "COPY o2 = t0\n"
         "VEC4_MOV hdr = #0\n"
         "VEC4_MOV pos = #0\n"
         "COPY b0 = o0\n"
         "COPY pos = b0\n"
         "COPY b0 = o2\n"
         "VEC4_MOV hdr.w:f32 = b0.xxxx\n"
         "VEC4_MOV clip0 = #0\n"
         "VEC4_MOV clip1 = #0\n"
         "COPY b0 = o1\n"
         "VEC4_MOV clip0.xy:f32 = b0\n"
         "COPY b0 = o0\n"
         "COPY b1 = o1\n"
         "COPY b2 = o2\n"
         "VEC4_HEADER_FIELD_SET h = h [d5:8+8=0xff]\n"
         "VEC4_URB_WRITE %1:x8 = h hdr pos clip0 clip1 b0 b1 b2 @0 end\n"},
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            // A new bench for each pair keeps declarations, key and emitted instructions of one
            // case out of the next.
            SVertexVec4Bench bench(family);
            for (const SVertexDeclaration& declaration : test.declarations)
            {
                if (declaration.isOutput)
                    bench.shader->DeclareOutput(declaration.number, declaration.usage, 0, declaration.mask);
                else
                    bench.shader->DeclareInput(declaration.number, declaration.usage, declaration.mask);
            }
            // Both clip settings must be in place before TranslateMain, because the clip lines of
            // the expected text depend on them.
            bench.shader->GetProgramData().hasClipCullOutput = test.clipDistances;
            bench.key.clipPlaneMask = test.clipPlanes;
            ASSERT_TRUE(bench.TranslateMain(test.il).Succeeded());
            EXPECT_EQ(bench.Text(), test.ir);
        }
    }
}

} // namespace
} // namespace TARN
