// Vertex kernels of both paths run on the kernel model against what their shaders compute.
#include "tests/drivers/vertex/vertex_driver_bench.h"

namespace TARN
{
namespace
{

TEST(VertexSimdDriver, KernelsComputeOnTheKernelModelWhatTheirShadersSay)
{
    // The inputs and the pushed constants must lie where the payload puts them, and every output in the slot of the entry
    // where the output write puts it: after the header and position slots, a Direct3D 9 position that is the last output in
    // the position slot alone, and the outputs of a vertex without special outputs from slot 2 on.
    const std::vector<SCheckedShader> shaders = {
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_constant_buffer cb0[2]; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, 1;"
            "dcl_output o1.xyzw; dcl_output o2.xy; dcl_temps 1; mul o0.xyzw, v0.xyzw, cb0[0].xyzw;"
            "add o1.xyzw, v1.xyxy, cb0[1].wzyx; mov o2.xy, v0.wzww; ret")),
        SCheckedShader::FromD3D10(
            TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_output o2.xyzw;"
                                      "mov o0.xyzw, v0.yzwx; add o1.xyzw, v0.xyzw, v0.xyzw; mul o2.xyzw, v0.xyzw, v0.xxxx; ret")),
        // The compile moves a lone vertex id into another register; the machine finds it where the compile put it.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_input_sgv v0.x, 6; dcl_output_siv o0.xyzw, 1; dcl_temps 1; ushr r0.x, v0.x, l(1);"
            "utof r0.y, r0.x; and r0.x, v0.x, l(1); utof r0.x, r0.x; mov o0.xyzw, r0.xyxy; ret")),
        SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; dcl_texcoord v1; mul oT0, v1, c3; mov oT1, v0;"
                                              "add oPos, v0, c0")),
        SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0")),
        // An input at an index that differs between lanes: each lane reads its own dword of the registers it picks.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_index_range v0.xyzw, 3;"
            "dcl_output_siv o0.xyzw, 1; dcl_temps 1; and r0.x, v0.x, l(1); mov o0.xyzw, v[r0.x + 1].xyzw; ret")),
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (size_t index = 0; index < shaders.size(); ++index)
        {
            SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(family) << ", shader " << index);
            SKernelCheck check;
            check.family = family;
            check.shader = shaders[index];
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

/// `count` temporaries from v0 that are all live at once, summed up into r0.
std::string SpilledTemporaries(uint32_t count)
{
    std::string text = "dcl_temps " + std::to_string(count) + "; mov r0, v0;";
    for (uint32_t value = 1; value < count; ++value)
        text += "add r" + std::to_string(value) + ", r" + std::to_string(value - 1) + ", l(1.0, 2.0, 0.5, -1.0);";
    for (uint32_t value = count - 1; value-- > 0;)
        text += "add r" + std::to_string(value) + ", r" + std::to_string(value) + ", r" + std::to_string(value + 1) + ";";
    return text;
}

/// A Direct3D vertex shader of `count` outputs, the position first, each another swizzle of the input.
std::string ManyOutputs(uint32_t count)
{
    static const char* const swizzles[] = {"xyzw", "yzwx", "zwxy", "wxyz"};
    std::string text = "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1;";
    for (uint32_t number = 1; number < count; ++number)
        text += " dcl_output o" + std::to_string(number) + ".xyzw;";
    for (uint32_t number = 0; number < count; ++number)
        text += " mov o" + std::to_string(number) + ".xyzw, v0." + swizzles[number % 4] + ";";
    return text + " ret";
}

TEST(VertexVec4Driver, KernelsComputeOnTheKernelModelWhatTheirShadersSay)
{
    // Two vertices a thread, one native register each: the inputs are read whole from the registers behind the header, and
    // the channels that several masked writes give one output all reach its slot.
    const std::vector<SCheckedShader> shaders = {
        SCheckedShader::FromD3D10(
            TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; mov o0.xyzw, v0.yzwx; ret")),
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw;"
            "mov o0.xy, v0.xyxx; mov o0.zw, v1.xxxy; mov o1.x, v1.w; mov o1.y, v0.z; mov o1.z, v1.y; mov o1.w, v0.x; ret")),
        SCheckedShader::FromD3D10(
            TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_temps 1;"
                                      "mov r0.xy, v0.xyxx; mov r0.zw, v1.xxxy; add o0.xyzw, r0.xyzw, r0.wzyx; ret")),
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_constant_buffer cb0[2]; dcl_input v0.xyzw; dcl_input v1.xy; dcl_output_siv o0.xyzw, 1;"
            "dcl_output o1.xyzw; dcl_output o2.xy; dcl_temps 1; mul o0.xyzw, v0.xyzw, cb0[0].xyzw;"
            "add o1.xyzw, v1.xyxy, cb0[1].wzyx; mov o2.xy, v0.wzww; ret")),
        SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; dcl_texcoord v1; mul oT0, v1, c3; mov oT1, v0;"
                                              "add oPos, v0, c0")),
        SCheckedShader::FromD3D9(AssembleD3D9("vs_2_0; dcl_position v0; mov oPos, v0")),
        // The clip distances take the two registers behind the header, ahead of the outputs.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output_siv o1.xyzw, 2; dcl_output o2.xyzw;"
            "mov o0.xyzw, v0.xyzw; mov o1.xyzw, v0.wzyx; mov o2.xyzw, v0.yxwz; ret")),
        // A comparing sample of two vertices a thread sends its reference behind the coordinates, where a texel above
        // 100 or below -100 would be needed to pass or fail both.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(
            "vs_4_0; dcl_sampler.mode(1) s0; dcl_resource.mode(3) t0, 0x5555; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1;"
            "dcl_temps 1; sample_c_lz r0.x, l(0.3, 0.6, 0, 0), t0.x, s0, l(100.0);"
            "sample_c_lz r0.y, l(0.3, 0.6, 0, 0), t0.x, s0, l(-100.0); mov o0.xy, r0.xyxx; mov o0.zw, v0.zzzw; ret")),
        // Seventeen slots go out in two writes, the second at the pair behind the first's fourteen registers.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(ManyOutputs(15))),
        // More temporaries live at once than the thread has registers: they go to scratch and come back.
        SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; " +
                                                            SpilledTemporaries(160) + " mov o0.xyzw, r0; ret")),
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            for (size_t index = 0; index < shaders.size(); ++index)
            {
                SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(family) << ", level " << static_cast<uint32_t>(level)
                                                << ", shader " << index);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = shaders[index];
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(VertexDrivers, TheThreadsOfARunWriteTheViewsOfOneMemory)
{
    // Each vertex stores, counts and takes an old value, all of which the order of the vertices leaves the same; the
    // threads of a run share the views, as the IL's vertices do. The vec4 path sends its two-lane messages (LoomB), the
    // SIMD path its own (LoomC and LoomD).
    const std::string declarations = "vs_5_0; dcl_uav_raw u1; dcl_uav_typed.mode(1) u2, 0x4444; dcl_uav_structured u3, 16;"
                                     "dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_temps 1\n";
    for (const char* const body :
         {"atomic_iadd u1, l(4), l(1); store_raw u1.x, l(8), l(3); ld_raw r0.xyzw, l(16), u1; mov o0, r0;",
          "store_uav_typed u2.xyzw, l(1, 0, 0, 0), l(5, 6, 7, 8); imm_atomic_or r0.z, u3, l(0, 8, 0, 0), l(0); mov o0, r0.zzzz;"})
    {
        for (const RENDER_CORE_FAMILY family :
             {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            SCOPED_TRACE(testing::Message() << body << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(TARN::Test::AssembleD3D10(declarations + body + " ret"));
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(VertexDrivers, RegistersIndexedAtRunTimeAcrossAGapReadAndWriteTheirRanks)
{
    // The payload and the output entry hold the declared registers alone, in order: a register picked at run time is turned
    // into its rank among them, through the tables that the prologue builds. Registers 3 and 4 are indexed, with register 2
    // left out below them and without a gap; the index's base is the register or a constant offset from register 0.
    const struct
    {
        const char* what;
        const char* program;
    } programs[] = {
        {"based on the register",
         "MOV o1, v3[r0.x]; MOV o3, v1.wzyx; MOV o4, v0.yxwz; MOV o3[r0.x], v4[r0.x].zwxy; MOV o2, v1.yyxx; END"},
        {"offset from register 0",
         "MOV o1, v[r0.x + 3]; MOV o3, v1.wzyx; MOV o4, v0.yxwz; MOV o[r0.x + 3], v[r0.x + 4].zwxy; MOV o2, v1.yyxx; END"},
    };
    for (const auto& [what, program] : programs)
        for (const bool hasGap : {true, false})
        {
            const SCheckedShader checked = SCheckedShader::FromIL(SHADER_TYPE::VERTEX, [&, hasGap](CShader& shader) {
                for (uint32_t number = 0; number < 5; ++number)
                {
                    if (hasGap && number == 2)
                        continue;
                    shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                    shader.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, number,
                                         SHADER_MASK::XYZW);
                }
                shader.DeclareIndexedInput(3, 4);
                shader.DeclareIndexedOutput(3, 4);
                shader.DeclareTemporaryRegisters(1);
                // The index is 0 or 1, another in each lane.
                const std::string text = std::string("AND r0.x, v0.x, l(1); MOV o0, v0; ") + program;
                return TARN::Test::AssembleInto(shader, hasGap ? text.substr(0, text.find(" MOV o2")) + " END" : text);
            });
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
                {
                    SCOPED_TRACE(testing::Message() << what << ", " << (hasGap ? "a gap" : "no gap") << ", "
                                                    << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.drawsIntegers = true;
                    check.shader = checked;
                    CKernelModel model;
                    EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
                }
        }
}

TEST(VertexDrivers, OutputsThatLeaveAGapReachTheirSlots)
{
    // The front end declares the register of the gap, which the shader never writes: the entry holds a slot for it, and the
    // outputs behind it lie one slot further on.
    const SCheckedShader checked = SCheckedShader::FromD3D10(
        TARN::Test::AssembleD3D10("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_output o3.xyzw;"
                                  "mov o0.xyzw, v0.xyzw; mov o1.xyzw, v0.yzwx; mov o3.xyzw, v0.zwxy; ret"));
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = checked;
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
}

} // namespace
} // namespace TARN
