/*
 * Compares the complete printed code of small vertex programs with text written out in full. Each
 * case declares its inputs and outputs, sets the clip flag and the plane mask, translates a short
 * IL program and then checks the printed result as one string. The order of the instructions and
 * the register numbers are therefore part of the expectation. A change to the prologue, the body,
 * the header values or the messages can alter these strings.
 */
#include "translate/stages/vertex/vertex_simd_translator.h"

#include "tests/translate/stages/vertex/vertex_simd_bench.h"

namespace TARN
{
namespace
{

// Output copies need not survive as moves. After MOV o0, v0 the messages read v0 directly, and
// o1.z or o1.w appears by its own name only where nothing was written to that channel.
TEST(VertexSimdProgram, TheHeaderAndTheOutputsFollowTheBodyOnEachGeneration)
{
    // r0 is the zero that the prologue makes for temporaries and OpenGL outputs. Every message is the handle and two slots
    // of four channels, nine registers; a message at an even slot with one slot only is still padded to nine. Messages go
    // out two slots apart from slot 0: the header and the position, the clip groups when the program writes distances, then
    // the declared outputs in order, the position among them; only the last ends the thread.
    struct SDeclaration
    {
        bool isOutput;
        uint32_t number;
        SHADER_USAGE usage;
        // Full unless a case says otherwise, so most declarations can leave it out.
        SHADER_MASK mask = SHADER_MASK::XYZW;
    };
    struct SCase
    {
        const char* name;
        std::vector<SDeclaration> declarations;
        // Becomes the key's clipPlaneMask, one bit for each enabled user plane.
        uint32_t clipPlanes;
        // Becomes hasClipCullOutput. The case with user planes sets it although no CLIP_DISTANCE
        // output is declared, because the plane distances need the clip groups as well.
        bool clipDistances;
        // Instructions separated by line breaks, closed by END.
        const char* il;
        std::string ir;
    };
    // The clip channels are cleared ahead of the body because both groups are sent whole, even
    // where just two distances are written. With planes 0 and 1 the products read elements 0 to 3
    // and 4 to 7 of one register and end in clip0.x and clip0.y. With clip distances, the header
    // takes slot 0 and the clip groups slot 2, so three outputs go to slots 4 and 6; the last
    // message carries o2 alone yet keeps its nine registers. The literal 2.0 prints as its bit
    // pattern 0x40000000.
    const SCase cases[] = {
        {"a pass-through position",
         {{false, 0, SHADER_USAGE::POSITION}, {true, 0, SHADER_USAGE::POSITION}},
         0,
         false,
         "MOV o0, v0\nEND",

         "MOV (8) r0 = #0\n"
         "MOV (8) pos.x = v0.x\n"
         "MOV (8) pos.y = v0.y\n"
         "MOV (8) pos.z = v0.z\n"
         "MOV (8) pos.w = v0.w\n"
         "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) msg:x9 = handle v0.x v0.y v0.z v0.w @2 end\n"},
        {"a position, a coordinate and two user planes",
         {{false, 0, SHADER_USAGE::POSITION},
          {false, 1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY}},
         0b11,
         true,
         "MOV o0, v0\nMOV o1.xy, v1\nEND",

         "MOV (8) r0 = #0\n"
         "MOV (8) clip0.x = #0\n"
         "MOV (8) clip0.y = #0\n"
         "MOV (8) clip0.z = #0\n"
         "MOV (8) clip0.w = #0\n"
         "MOV (8) clip1.x = #0\n"
         "MOV (8) clip1.y = #0\n"
         "MOV (8) clip1.z = #0\n"
         "MOV (8) clip1.w = #0\n"
         "MOV (8) pos.x = v0.x\n"
         "MOV (8) pos.y = v0.y\n"
         "MOV (8) pos.z = v0.z\n"
         "MOV (8) pos.w = v0.w\n"
         "BROADCAST (8) r20 = plane0.0\n"
         "BROADCAST (8) r21 = plane0.1\n"
         "BROADCAST (8) r22 = plane0.2\n"
         "BROADCAST (8) r23 = plane0.3\n"
         "MUL_F32 (8) r24 = r20 v0.x\n"
         "MAD_F32 (8) r24 = r23 v0.w r24\n"
         "MAD_F32 (8) r24 = r22 v0.z r24\n"
         "MAD_F32 (8) r24 = r21 v0.y r24\n"
         "MOV (8) clip0.x = r24\n"
         "BROADCAST (8) r25 = plane0.4\n"
         "BROADCAST (8) r26 = plane0.5\n"
         "BROADCAST (8) r27 = plane0.6\n"
         "BROADCAST (8) r28 = plane0.7\n"
         "MUL_F32 (8) r29 = r25 v0.x\n"
         "MAD_F32 (8) r29 = r28 v0.w r29\n"
         "MAD_F32 (8) r29 = r27 v0.z r29\n"
         "MAD_F32 (8) r29 = r26 v0.y r29\n"
         "MOV (8) clip0.y = r29\n"
         "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) msg:x9 = handle clip0.x clip0.y clip0.z clip0.w clip1.x clip1.y clip1.z clip1.w @2\n"
         "OUTPUT_WRITE (8) msg:x9 = handle v0.x v0.y v0.z v0.w v1.x v1.y o1.z o1.w @4 end\n"},
        {"clip distances and a point size",
         {{false, 0, SHADER_USAGE::POSITION},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::CLIP_DISTANCE, SHADER_MASK::XY},
          {true, 2, SHADER_USAGE::POINT_SIZE, SHADER_MASK::X}},
         0,
         true,
         "MOV o0, v0\nMOV o1.xy, v0.zw\nMOV o2.x, l(2.0)\nEND",
         "MOV (8) r0 = #0\n"
         "MOV (8) clip0.x = #0\n"
         "MOV (8) clip0.y = #0\n"
         "MOV (8) clip0.z = #0\n"
         "MOV (8) clip0.w = #0\n"
         "MOV (8) clip1.x = #0\n"
         "MOV (8) clip1.y = #0\n"
         "MOV (8) clip1.z = #0\n"
         "MOV (8) clip1.w = #0\n"
         "MOV (8) o2.x = #0x40000000\n"
         "MOV (8) pos.x = v0.x\n"
         "MOV (8) pos.y = v0.y\n"
         "MOV (8) pos.z = v0.z\n"
         "MOV (8) pos.w = v0.w\n"
         "MOV (8) hdr.w = o2.x\n"
         "MOV (8) clip0.x = v0.z\n"
         "MOV (8) clip0.y = v0.w\n"
         "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) msg:x9 = handle clip0.x clip0.y clip0.z clip0.w clip1.x clip1.y clip1.z clip1.w @2\n"
         "OUTPUT_WRITE (8) msg:x9 = handle v0.x v0.y v0.z v0.w v0.z v0.w o1.z o1.w @4\n"
         "OUTPUT_WRITE (8) msg:x9 = handle o2.x o2.y o2.z o2.w @6 end\n"},
        // The array index is held to 0 .. 2047 on its way into the header's y, the viewport goes to z and the point size to
        // w; the three outputs are written as outputs besides.
        {"the header values of a layered vertex",
         {{false, 0, SHADER_USAGE::POSITION},
          {true, 0, SHADER_USAGE::POSITION},
          {true, 1, SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX, SHADER_MASK::X},
          {true, 2, SHADER_USAGE::VIEWPORT_INDEX, SHADER_MASK::X},
          {true, 3, SHADER_USAGE::POINT_SIZE, SHADER_MASK::X}},
         0,
         false,
         "MOV o0, v0\nMOV o1.x, l(3)\nMOV o2.x, l(1)\nMOV o3.x, l(2.0)\nEND",
         "MOV (8) r0 = #0\n"
         "MOV (8) o1.x = #0x3\n"
         "MOV (8) o2.x = #0x1\n"
         "MOV (8) o3.x = #0x40000000\n"
         "MOV (8) pos.x = v0.x\n"
         "MOV (8) pos.y = v0.y\n"
         "MOV (8) pos.z = v0.z\n"
         "MOV (8) pos.w = v0.w\n"
         "MOV (8) hdr.w = o3.x\n"
         "COPY (8) s.x = o1.x\n"
         "CMP_I32 (8) flag = s.x #0\n"
         "SELECT (8) b.x = s.x #0 flag\n"
         "CMP_I32 (8) flag = b.x #0x7ff\n"
         "SELECT (8) hdr.y = b.x #0x7ff flag\n"
         "MOV (8) hdr.z = o2.x\n"
         "OUTPUT_WRITE (8) msg:x9 = handle hdr.x hdr.y hdr.z hdr.w pos.x pos.y pos.z pos.w @0\n"
         "OUTPUT_WRITE (8) msg:x9 = handle v0.x v0.y v0.z v0.w o1.x o1.y o1.z o1.w @2\n"
         "OUTPUT_WRITE (8) msg:x9 = handle o2.x o2.y o2.z o2.w o3.x o3.y o3.z o3.w @4 end\n"},
    };
    // Both generations are held to the same text, so a difference between them fails the case for
    // one family and not for the other.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            // Direct3D 10 keeps other clients' rules out of the expected text: outputs are not
            // zeroed as for OpenGL, and no slots are skipped as Direct3D 9 does for three or four
            // outputs.
            SVertexBench bench(CLIENT::D3D10, family);
            for (const SDeclaration& declaration : test.declarations)
            {
                if (declaration.isOutput)
                    bench.shader->DeclareOutput(declaration.number, declaration.usage, 0, declaration.mask);
                else
                    bench.shader->DeclareInput(declaration.number, declaration.usage, declaration.mask);
            }
            // The flag and the mask have to be in place before TranslateMain, which decides from
            // them whether clip groups are cleared, filled and sent.
            bench.shader->GetProgramData().hasClipCullOutput = test.clipDistances;
            bench.key.clipPlaneMask = test.clipPlanes;
            // A failed translation ends the whole test here, so an incomplete block is never
            // compared and the remaining cases do not run.
            ASSERT_TRUE(bench.TranslateMain(test.il).Succeeded());
            // An exact match, down to spaces, temporaries such as r20 and the final line break.
            EXPECT_EQ(bench.Text(), test.ir);
        }
    }
}

} // namespace
} // namespace TARN
