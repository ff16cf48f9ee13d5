#include "translate/stages/hull/hull_vec4_translator.h"

#include "tests/translate/stages/hull/hull_vec4_bench.h"

namespace TARN
{

namespace
{

TEST(HullVec4Layers, TheFactoriesServeTheVec4Generations)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST, RESERVED_13})
    {
        SHullVec4Bench bench;
        bench.BeginControlPoints();
        bench.Map(1, false);
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        CRefPtr<CHullControlPointVec4Translator> made;
        const ErrorCode status =
            CreateHullControlPointVec4Translator(made, bench.target.GetWorkarounds(), platform,
                                                 *bench.hull->GetControlPointPhase(), nullptr, *bench.map, 1, false, true);
        EXPECT_EQ(status.Succeeded(), family != RESERVED_13);
        EXPECT_EQ(made != nullptr, family != RESERVED_13);
        EXPECT_EQ(made ? made->GetStageCode() : 2u, 2u);
    }
}

// ---- Whole programs

TEST(HullVec4Program, EachPhaseRunsItsBodyBetweenItsPrologueAndItsWrites)
{
    // Three control points of position o0 in and out; the patch-constant phases write a triangle's factors.
    struct SCase
    {
        const char* name;
        HULL_PHASE_KIND phase;
        uint32_t instances;
        const char* il;
        std::string ir;
    };
    const auto familyShift = [](RENDER_CORE_FAMILY family, uint32_t loomA) {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "#%#x", family == LOOM_A ? loomA : loomA + 1);
        return std::string(digits);
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        // The control-point phase: o0 starts at (0, 0, 0, 1); the write header is the payload's with channel y taken from
        // x; the second half runs the next control point; the saved header goes back at the end.
        const std::string start = "VEC4_MOV_PACKED_IMM_F32 t0 = #0x30000000\nCOPY o0 = t0\nVEC4_MOV mh0 = h.xxzw\n";
        const std::string body = "BROADCAST_QUAD s0 = v1\nCOPY t0 = s0\nCOPY o0 = t0\n";
        // Control point c's block is at c * (0 / 2 + 1) + 1 + 0 pairs: one pair of patch header, no patch constants.
        const std::string write = "VEC4_MAD_U32 q0 = idx #0x1 #0x1\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 q0 #0 #0xff00\n"
                                  "COPY s0 = o0\nVEC4_URB_WRITE %1:x2 = mh0 s0 @0 per-slot\n";
        // The patch-constant phases: the four factor outputs and both patch-header rows start at the default, the
        // instance is the 7 bits of dword 2 of the header from bit 16 (LoomA) or 17 (LoomB), dword 2 is cleared.
        const std::string patchStart = "VEC4_MOV_PACKED_IMM_F32 dflt = #0x30000000\nCOPY o0 = dflt\nCOPY o1 = dflt\n"
                                       "COPY o2 = dflt\nCOPY o3 = dflt\nCOPY mh0:x2 = h:x2\nCOPY row1 = dflt\n"
                                       "COPY row0 = dflt\nSPLIT_HALVES %1 %2 = h:x2\nVEC4_SHR inst = %1.zzzz " +
                                       familyShift(family, 16) +
                                       "\nVEC4_AND inst = inst #0x7f\nCOPY saved:x2 = h:x2\n"
                                       "VEC4_HEADER_FIELD_SET h:x2 = h:x2 [d2:0+32=0]\n";
        const auto factor = [](const char* output, const char* value) {
            return std::string("VEC4_MOV s0 = #") + value + "\nCOPY t0 = " + output + "\nVEC4_MOV t0.x:f32 = s0\nCOPY " + output +
                   " = t0\n";
        };
        // Registers 0 to 3 share mask x: one block at pair (0 + 2) / 2 with enables (1 << 4 | 1) << 8; then the factors
        // edge U, V, W and inside go to dwords 7, 6, 5 and 4, row 1 w to x.
        const std::string outputs = "SPLIT_HALVES mh0 mh1 = mh0:x2\nVEC4_AND mh1.y = mh1.yyyy #0xff\n"
                                    "VEC4_OR mh1.y = mh1.yyyy #0x1100\nVEC4_MOV mh0.w = #0x1\nCOMBINE mh0:x2 = mh0 mh1\n"
                                    "COPY s0 = o0\nCOPY s1 = o1\nCOPY s2 = o2\nCOPY s3 = o3\n"
                                    "VEC4_URB_WRITE %3:x6 = mh0:x2 s0 s1 s2 s3 @0 per-slot\n"
                                    "COPY s3 = o3\nCOPY s2 = o2\nCOPY s1 = o1\nCOPY s0 = o0\n"
                                    "VEC4_MOV row1.x:f32 = s3.xxxx\nVEC4_MOV row1.y:f32 = s2.xxxx\n"
                                    "VEC4_MOV row1.z:f32 = s1.xxxx\nVEC4_MOV row1.w:f32 = s0.xxxx\n";
        // Several threads write the patch header at offset 0, enables (0xf << 4 | 0) << 8; one thread of a Direct3D
        // patch hands row 1 back through the payload instead.
        const std::string header = "SPLIT_HALVES mh0 mh1 = mh0:x2\nVEC4_AND mh1.y = mh1.yyyy #0xff\n"
                                   "VEC4_OR mh1.y = mh1.yyyy #0xf000\nVEC4_MOV mh0.w = #0\nCOMBINE mh0:x2 = mh0 mh1\n"
                                   "VEC4_URB_WRITE %3:x4 = mh0:x2 row0 row1 @0 release\n";
        const SCase cases[] = {
            // An odd count of control points in two threads: the second half of the last thread is guarded off.
            {"control points, two threads", HULL_PHASE_KIND::CONTROL_POINT, 2, "MOV o0, v0{1}\nEND",
             start + "VEC4_SHR idx = h.zzzz " + familyShift(family, 15) +
                 "\nVEC4_AND idx = idx #0x7e\nBROADCAST_QUAD idx = idx\nVEC4_HULL_ADD_TO_SECOND_HALF idx = idx #0x1\n"
                 "COPY saved = h\nVEC4_CMP_U32.lt f0 = idx #0x3\n(f0) IF = #0x1 #0\n" +
                 body + write + "LABEL = #0x1\nLABEL = #0\nEND_IF = #0x2\nLABEL = #0x2\nCOPY h = saved\n"},
            // One thread loops over the pairs 0/1 and 2/3 until the index reaches 3.
            {"control points, one thread", HULL_PHASE_KIND::CONTROL_POINT, 1, "MOV o0, v0{1}\nEND",
             start + "VEC4_MOV idx = #0\nVEC4_HULL_ADD_TO_SECOND_HALF idx = idx #0x1\nCOPY saved = h\nLOOP =\nLABEL = #0\n" +
                 body + write +
                 "VEC4_ADD_IMM_U32 idx = idx #0x2\nLABEL = #0x1\nLABEL = #0x3\nVEC4_CMP_U32.lt f0 = idx #0x3\n"
                 "(f0) END_LOOP_IF = #0\nLABEL = #0x2\nCOPY h = saved\n"},
            {"the factors", HULL_PHASE_KIND::FORK, 1,
             "MOV o0.x, l(1.0)\nMOV o1.x, l(2.0)\nMOV o2.x, l(3.0)\nMOV o3.x, l(4.0)\nEND",
             patchStart + factor("o0", "0x3f800000") + factor("o1", "0x40000000") + factor("o2", "0x40400000") +
                 factor("o3", "0x40800000") + outputs + "COPY h:x2 = saved:x2\n" +
                 "VEC4_HULL_WRITE_FIXED_REGISTER = ret1 row1 #0xf\n"},
            {"an instanced fork phase", HULL_PHASE_KIND::FORK, 3, "MOV o0.x, fork_instance_id.x\nMOV o3.x, l(4.0)\nEND",
             patchStart + "VEC4_MOV s0:f32 = inst.xxxx\nCOPY t0 = o0\nVEC4_MOV t0.x:f32 = s0.xxxx\nCOPY o0 = t0\n" +
                 factor("o3", "0x40800000") + outputs + header + "COPY h:x2 = saved:x2\n"},
            {"an instanced join phase", HULL_PHASE_KIND::JOIN, 2, "MOV o0.x, join_instance_id.x\nMOV o3.x, l(4.0)\nEND",
             patchStart + "VEC4_MOV s0:f32 = inst.xxxx\nCOPY t0 = o0\nVEC4_MOV t0.x:f32 = s0.xxxx\nCOPY o0 = t0\n" +
                 factor("o3", "0x40800000") + outputs + header + "COPY h:x2 = saved:x2\n"},
        };
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(test.name);
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SHullVec4Bench bench(CLIENT::D3D10, family);
            bench.hull->DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE::TRIANGLE);
            bench.BeginControlPoints();
            bench.hull->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
            if (test.phase == HULL_PHASE_KIND::CONTROL_POINT)
            {
                ASSERT_TRUE(bench.TranslatePhase(bench.ControlPoints(test.instances), test.il).Succeeded());
                EXPECT_EQ(bench.StageText(), test.ir);
                continue;
            }
            const bool isJoin = test.phase == HULL_PHASE_KIND::JOIN;
            ASSERT_TRUE((isJoin ? bench.hull->BeginJoinPhase() : bench.hull->BeginForkPhase()).Succeeded());
            const SHADER_USAGE factors[] = {SHADER_USAGE::TESS_TRIANGLE_EDGE_U, SHADER_USAGE::TESS_TRIANGLE_EDGE_V,
                                            SHADER_USAGE::TESS_TRIANGLE_EDGE_W, SHADER_USAGE::TESS_TRIANGLE_INSIDE};
            for (uint32_t number = 0; number < 4; ++number)
                bench.hull->DeclareOutput(number, factors[number], 0, SHADER_MASK::X);
            if (test.instances > 1 && isJoin)
            {
                bench.hull->DeclareJoinPhaseInstanceCount(test.instances);
                bench.hull->DeclareJoinInstanceID();
            }
            else if (test.instances > 1)
            {
                bench.hull->DeclareForkPhaseInstanceCount(test.instances);
                bench.hull->DeclareForkInstanceID();
            }
            CHullPatchConstantPhase& phase = isJoin ? *bench.hull->GetJoinPhase(0) : *bench.hull->GetForkPhase(0);
            CRefPtr<CHullPatchConstantVec4Translator> layer;
            ASSERT_TRUE(CreateHullPatchConstantVec4Translator(layer, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                              phase, &bench.key, bench.Map(2, true), false, test.instances == 1)
                            .Succeeded());
            bench.fork = layer;
            ASSERT_TRUE(bench.TranslatePhase(*layer, test.il).Succeeded());
            EXPECT_EQ(bench.StageText(), test.ir);
        }
    }
}

TEST(HullVec4Program, AnOpenGLControlPointProgramWritesItsPatchOutputAndThePatchHeader)
{
    // Three output control points in two threads (the last half guarded off); the program writes patch output 0, the
    // triangle's inside factor, in x. The prologue also zeroes the two header rows and the output's bank-A register. The
    // write is flushed at END to its row 2 with the enables of x in both halves; after its control points the thread
    // meets the others at the barrier, and the lane of control point 0 reads the factor back from the entry into header
    // row 1 x and writes the header.
    SHullVec4Bench bench(CLIENT::OPENGL, LOOM_B);
    bench.BeginControlPoints();
    bench.hull->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CShaderOutputDecl* outputs = nullptr;
    ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
    outputs->Declare(0);
    outputs->SetMask(0, SHADER_MASK::X);
    outputs->SetUsage(0, SHADER_CHANNEL::X, SHADER_USAGE::TESS_TRIANGLE_INSIDE, 0);
    bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
    ASSERT_TRUE(
        bench.TranslatePhase(bench.ControlPoints(2), "MOV output_patch_constant0.x, l(1.0)\nMOV o0, v0{1}\nEND").Succeeded());
    const std::string prologue =
        "VEC4_MOV_PACKED_IMM_F32 t0 = #0x30000000\nCOPY o0 = t0\nVEC4_MOV row0 = #0\n"
        "VEC4_MOV row1 = #0\nVEC4_MOV pa0 = #0\nVEC4_MOV mh0 = h.xxzw\nVEC4_SHR idx = h.zzzz #0x10\n"
        "VEC4_AND idx = idx #0x7e\nBROADCAST_QUAD idx = idx\nVEC4_HULL_ADD_TO_SECOND_HALF idx = idx #0x1\n"
        "COPY saved = h\nVEC4_CMP_U32.lt f0 = idx #0x3\n(f0) IF = #0x1 #0\n";
    // A write of some channels first reads the old value: nothing of it is written here, so from the entry's row 2.
    const std::string body = "VEC4_MOV s0 = #0x3f800000\nVEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n"
                             "VEC4_URB_READ t0 %1 = mh0 @2\nVEC4_MOV t0.x:f32 = s0\nCOPY pa0 = t0\n"
                             "BROADCAST_QUAD s0 = v1\nCOPY t0 = s0\nCOPY o0 = t0\n"
                             "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0x1100]\nCOPY t0 = pa0\n"
                             "VEC4_URB_WRITE_SINGLE %1:x2 = mh0 t0 @2\n";
    const std::string controlPoints =
        "VEC4_MAD_U32 q0 = idx #0x1 #0x1\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 q0 #0 #0xff00\n"
        "COPY s0 = o0\nVEC4_URB_WRITE %1:x2 = mh0 s0 @0 per-slot\n"
        "LABEL = #0x1\nLABEL = #0\nEND_IF = #0x2\nLABEL = #0x2\n";
    const std::string barrier = "VEC4_MOV s0 = #0x2\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 s0 #0 #0xff00\n"
                                "VEC4_URB_READ s0 %1 = mh0 @0 per-slot\nVEC4_MOV t0 = s0.zwxy\nKEEP_ALIVE = t0\n"
                                "SYNC_HULL bar = saved #0x2\n";
    const std::string header =
        "VEC4_CMP_U32.eq f0 = idx.xxxx #0\n(f0) IF = #0x4 #0x3\n"
        "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\nVEC4_URB_READ s0 %1 = mh0 @2\n"
        "VEC4_MOV row1.x:f32 = s0.xxxx\nVEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n"
        "VEC4_URB_WRITE %1:x3 = mh0 row0 row1 @0\nLABEL = #0x4\nLABEL = #0x3\nEND_IF = #0x5\nLABEL = #0x5\n";
    EXPECT_EQ(bench.StageText(), prologue + body + controlPoints + barrier + header + "KEEP_ALIVE = h\nCOPY h = saved\n");
}

TEST(HullVec4Program, OneThreadOfAnOpenGLPatchWritesItsPatchOutputsToTheEntryAtEachPair)
{
    // The program of the multi-thread case above, run by one thread that loops over the control points in pairs. As there,
    // the write goes to bank A and reaches the patch's entry at END, for the lanes that run; after the loop the lane whose
    // index reached 4 (past the last pair) reads the factor back from the entry into the header.
    SHullVec4Bench bench(CLIENT::OPENGL, LOOM_B);
    bench.BeginControlPoints();
    bench.hull->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.hull->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    CShaderOutputDecl* outputs = nullptr;
    ASSERT_TRUE(CShaderOutputDecl::Create(32, outputs).Succeeded());
    outputs->Declare(0);
    outputs->SetMask(0, SHADER_MASK::X);
    outputs->SetUsage(0, SHADER_CHANNEL::X, SHADER_USAGE::TESS_TRIANGLE_INSIDE, 0);
    bench.hull->GetControlPointPhase()->GetPhaseData().patchConstantOutputs.Reset(outputs);
    ASSERT_TRUE(
        bench.TranslatePhase(bench.ControlPoints(1), "MOV output_patch_constant0.x, l(1.0)\nMOV o0, v0{1}\nEND").Succeeded());
    const std::string prologue = "VEC4_MOV_PACKED_IMM_F32 t0 = #0x30000000\nCOPY o0 = t0\nVEC4_MOV row0 = #0\n"
                                 "VEC4_MOV row1 = #0\nVEC4_MOV pa0 = #0\nVEC4_MOV mh0 = h.xxzw\nVEC4_MOV idx = #0\n"
                                 "VEC4_HULL_ADD_TO_SECOND_HALF idx = idx #0x1\nCOPY saved = h\nLOOP =\nLABEL = #0\n";
    // The old value comes from the entry, nothing having been written since the last flush.
    const std::string body = "VEC4_MOV s0 = #0x3f800000\nVEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\n"
                             "VEC4_URB_READ t0 %1 = mh0 @2\nVEC4_MOV t0.x:f32 = s0\nCOPY pa0 = t0\n"
                             "BROADCAST_QUAD s0 = v1\nCOPY t0 = s0\nCOPY o0 = t0\n"
                             "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0x1100]\nCOPY t0 = pa0\n"
                             "VEC4_URB_WRITE_SINGLE %1:x2 = mh0 t0 @2\n";
    const std::string loop = "VEC4_MAD_U32 q0 = idx #0x1 #0x1\nVEC4_HULL_SET_HEADER_OFFSETS mh0.xyw = mh0 q0 #0 #0xff00\n"
                             "COPY s0 = o0\nVEC4_URB_WRITE %1:x2 = mh0 s0 @0 per-slot\nVEC4_ADD_IMM_U32 idx = idx #0x2\n"
                             "LABEL = #0x1\nLABEL = #0x3\nVEC4_CMP_U32.lt f0 = idx #0x3\n(f0) END_LOOP_IF = #0\nLABEL = #0x2\n";
    const std::string patch = "VEC4_CMP_U32.eq f0 = idx.xxxx #0x4\n(f0) IF = #0x5 #0x4\n"
                              "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\nVEC4_URB_READ s0 %1 = mh0 @2\n"
                              "VEC4_MOV row1.x:f32 = s0.xxxx\n"
                              "VEC4_HEADER_FIELD_SET mh0 = mh0 [d5:0+32=0xff00]\nVEC4_URB_WRITE %1:x3 = mh0 row0 row1 @0\n"
                              "LABEL = #0x5\nLABEL = #0x4\nEND_IF = #0x6\nLABEL = #0x6\n";
    EXPECT_EQ(bench.StageText(), prologue + body + loop + patch + "KEEP_ALIVE = h\nCOPY h = saved\n");
}

} // namespace
} // namespace TARN
