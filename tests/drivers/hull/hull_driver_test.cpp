#include "tests/drivers/hull/hull_driver_bench.h"

namespace TARN
{

namespace
{

/// A triangle patch of three control points: the control points pass their position on, one fork phase writes the factors.
Test::SD3D10Shader TrianglePatch()
{
    Test::SD3D10Shader source = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret
        hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret)");
    source.inputs = {{{0, 0, 0xF}, {}}};
    source.outputs = {{{0, 0, 0xF}, {}}};
    source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}};
    return source;
}

TEST(HullSimdDriver, CompilesATrianglePatchOnLoomC)
{
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
    {
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.level = level;
        check.shader = SCheckedShader::FromD3D10(TrianglePatch());
        uint32_t kernelSize = 0;
        EXPECT_EQ(CompileKernel(check, &kernelSize), "");
        EXPECT_NE(kernelSize, 0u);
    }
}

/// Keeps the hull record of the compile and runs nothing.
class CRecordCapture final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        if (const auto* hull = static_cast<const SCompilerOutputHullShader_LoomC*>(run.output))
            record = *hull;
        kernelSize = static_cast<uint32_t>(run.kernel.size());
        kernel.assign(run.kernel.begin(), run.kernel.end());
        return {.error = "captured", .lanes = {}};
    }

    SCompilerOutputHullShader_LoomC record = {};
    uint32_t kernelSize = 0;
    std::vector<uint8_t> kernel;
};

TEST(HullSimdDriver, KernelsComputeOnTheKernelModelWhatTheirShadersSay)
{
    // The control points must lie in the payload and the output control points in their slots of the patch's entry, and
    // every pair of patch-constant registers must leave the patch section in its own lane, with the factors in the header.
    TARN::Test::SD3D10Shader computed = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(4)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0
        dcl_output o1; dcl_temps 1
        utof r0.xyzw, output_control_point_id; add o0, v[0][0], r0.wzyx; mul o1, v[2][1], v[1][0]; ret
        hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][1]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18
        dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; dcl_output o4.xy
        add o0.x, vicp[0][0].x, l(1.0); mov o1.x, vicp[1][1].y; mul o2.x, vicp[2][0].z, l(2.0); mov o3.x, vicp[0][1].w
        mov o4.xy, vicp[1][0].yzyy; ret)");
    computed.inputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    computed.outputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    computed.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 3}, {}}};
    // Inputs 0 and 3: the thread is sent pairs 0 and 1 of each control point, the registers between included.
    TARN::Test::SD3D10Shader gap = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_input v[3][3]; dcl_output o0; dcl_output o1
        add o0, v[0][0], v[2][3]; mov o1, v[1][3]; ret
        hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][3]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18
        dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        add o0.x, vicp[1][3].x, l(1.0); mov o1.x, vicp[2][3].w; mov o2.x, vicp[0][0].y; mov o3.x, l(2.0); ret)");
    gap.inputs = {{{0, 0, 0xF}, {}}, {{0, 3, 0xF}, {}}};
    gap.outputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    gap.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}};
    // Inputs 2 and 3 only, of a control point chosen at run time: a control point's stride counts the pairs from 0, which
    // the thread is sent whether declared or not.
    TARN::Test::SD3D10Shader highInputs = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][2]; dcl_input v[3][3]; dcl_output o0
        dcl_output o1; dcl_temps 1
        iadd r0.x, output_control_point_id, l(1); and r0.x, r0.x, l(1); mov o0, v[r0.x + 1][3]; mov o1, v[r0.x + 0][2]; ret
        hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret)");
    highInputs.inputs = {{{0, 2, 0xF}, {}}, {{0, 3, 0xF}, {}}};
    highInputs.outputs = gap.outputs;
    highInputs.patchConstants = gap.patchConstants;
    const auto withPatchValue = [](const char* decls, const char* code) {
        TARN::Test::SD3D10Shader shader = TARN::Test::AssembleD3D10(std::string(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret
        hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20
        mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret
        hs_fork_phase; dcl_input primitive_id; dcl_output o4.x; dcl_temps 1; )") +
                                                                    decls + "; " + code + "; ret");
        shader.inputs = {{{0, 0, 0xF}, {}}};
        shader.outputs = {{{0, 0, 0xF}, {}}};
        shader.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 1}, {}}};
        return shader;
    };
    const struct
    {
        const char* what;
        TARN::Test::SD3D10Shader source;
    } cases[] = {{"a patch constant of the primitive id", withPatchValue("", "mov o4.x, primitive_id")},
                 {"a constant far into its buffer at a row read from a buffer at the primitive id",
                  withPatchValue("dcl_constant_buffer cb0[4096]; dcl_constant_buffer cb3[1]; dcl_resource.mode(1) t0, 0x4444",
                                 "iadd r0.x, primitive_id, cb3[0].x; ishl r0.x, r0.x, l(1); ld r0.x, r0.xxxx, t0.xyzw;"
                                 "iadd r0.x, r0.x, l(-3); mov o4.x, cb0[r0.x + 1024].x")},
                 {"factors written as constants", TrianglePatch()},
                 {"control points and patch constants computed", computed},
                 {"inputs with a gap in the signature", gap},
                 {"inputs above 0 only, of a control point chosen at run time", highInputs}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.what);
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.shader = SCheckedShader::FromD3D10(entry.source);
        CKernelModel model;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
    }
}

/// A hull shader of the triangle domain whose phases the test gives, with the signatures of their registers: the input and
/// output control points whole, the patch constants as {usage, register, mask}.
Test::SD3D10Shader TrianglePhases(const std::string& outputControlPoints, const std::string& phases,
                                  const std::vector<uint32_t>& inputs, const std::vector<uint32_t>& outputs,
                                  const std::vector<std::array<uint32_t, 3>>& patchConstants)
{
    Test::SD3D10Shader source = AssembleD3D10(
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(" + outputControlPoints +
        ")\ndcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
        "dcl_max_tess_factor 64.0\n" +
        phases);
    for (const uint32_t number : inputs)
        source.inputs.push_back({{0, number, 0xF}, {}});
    for (const uint32_t number : outputs)
        source.outputs.push_back({{0, number, 0xF}, {}});
    for (const auto& [usage, number, mask] : patchConstants)
        source.patchConstants.push_back({{usage, number, static_cast<uint8_t>(mask)}, {}});
    return source;
}

TEST(HullSimdDriver, PatchesOfManyControlPointsAndSparsePatchConstantsComputeOnTheKernelModel)
{
    // More output control points than a thread has lanes, with an odd count of outputs: the last message carries one. A
    // short control-point phase runs the whole patch in one thread, looping over groups of eight output control points; a
    // long one has a thread for each eight, which meet at a barrier.
    const std::string controlPoints =
        "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0;"
        "dcl_output o1; dcl_output o2; dcl_temps 1\n"
        "utof r0.xyzw, output_control_point_id; add o0, v[0][0], r0.wzyx; mul o1, v[2][1], r0.xxyy; mov o2, r0; ret\n";
    std::string longControlPoints =
        "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; dcl_output o0;"
        "dcl_output o1; dcl_output o2; dcl_temps 1\nutof r0.xyzw, output_control_point_id; ";
    for (uint32_t step = 0; step < 70; ++step)
        longControlPoints +=
            "mad r0, r0, l(0.5, 0.25, 0.75, 1.0), v[" + std::to_string(step % 3) + "][" + std::to_string(step % 2) + "]; ";
    longControlPoints += "add o0, v[0][0], r0.wzyx; mul o1, v[2][1], r0.xxyy; mov o2, r0; ret\n";
    const std::string plainControlPoints = "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n";
    const std::string factors = "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; "
                                "dcl_output_siv o3.x, 20\n";
    const std::string factorValues = "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0)\n";
    const std::vector<std::array<uint32_t, 3>> factorSignature = {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}};
    std::vector<std::pair<std::string, TARN::Test::SD3D10Shader>> cases;
    for (const char* count : {"9", "12", "16", "32"})
    {
        cases.emplace_back(std::string(count) + " output control points",
                           TrianglePhases(count, controlPoints + "hs_fork_phase; " + factors + factorValues + "ret", {0, 1},
                                          {0, 1, 2}, factorSignature));
        cases.emplace_back(std::string(count) + " output control points, a thread for each eight",
                           TrianglePhases(count, longControlPoints + "hs_fork_phase; " + factors + factorValues + "ret", {0, 1},
                                          {0, 1, 2}, factorSignature));
    }
    // After the factors (lanes 0 and 1), patch constants 5, 8 and 9, and 12 take lanes 2 (with the undeclared 4), 3 and 4 of
    // one message: a lane holds an even register and the next.
    std::vector<std::array<uint32_t, 3>> sparse = factorSignature;
    sparse.insert(sparse.end(), {{0, 5, 3}, {0, 8, 1}, {0, 9, 0xF}, {0, 12, 0xF}});
    cases.emplace_back("sparse patch constants",
                       TrianglePhases("3",
                                      plainControlPoints + "hs_fork_phase; dcl_input vicp[3][0]; " + factors +
                                          "dcl_output o5.xy; dcl_output o8.x; dcl_output o9; dcl_output o12\n" + factorValues +
                                          "mov o5.xy, vicp[1][0].yzyy; mov o8.x, vicp[2][0].w; mov o9, vicp[0][0].wzyx;"
                                          "add o12, vicp[1][0], vicp[2][0]; ret",
                                      {0}, {0}, sparse));
    // Twenty registers: a full message of sixteen and a last one of four.
    std::vector<std::array<uint32_t, 3>> many = factorSignature;
    std::string declarations;
    std::string code;
    for (uint32_t number = 4; number < 20; ++number)
    {
        const std::string output = "o" + std::to_string(number);
        many.push_back({0, number, 0xF});
        declarations += "dcl_output " + output + "; ";
        code += "add " + output + ", vicp[" + std::to_string(number % 3) + "][0], l(" + std::to_string(number) +
                ".0, 1.0, 2.0, 3.0); ";
    }
    cases.emplace_back("twenty patch constants", TrianglePhases("3",
                                                                plainControlPoints + "hs_fork_phase; dcl_input vicp[3][0]; " +
                                                                    factors + declarations + "\n" + factorValues + code + "ret",
                                                                {0}, {0}, many));
    // A patch constant written at a run-time index.
    std::vector<std::array<uint32_t, 3>> indexed = factorSignature;
    indexed.insert(indexed.end(), {{0, 4, 0xF}, {0, 5, 0xF}, {0, 6, 0xF}, {0, 7, 0xF}});
    cases.emplace_back("a patch constant at a run-time index",
                       TrianglePhases("3",
                                      plainControlPoints + "hs_fork_phase; dcl_input vicp[3][0]; " + factors +
                                          "dcl_output o4; dcl_output o5; dcl_output o6; dcl_output o7; dcl_index_range o4, 4;"
                                          "dcl_temps 1\n" +
                                          factorValues +
                                          "mov o4, l(0, 0, 0, 0); mov o5, l(0, 0, 0, 0); mov o6, l(0, 0, 0, 0);"
                                          "mov o7, l(0, 0, 0, 0); ftoi r0.x, |vicp[1][0].x|; and r0.x, r0.x, l(3);"
                                          "mov o[r0.x + 4].yz, vicp[2][0]; ret",
                                      {0}, {0}, indexed));
    for (const auto& [what, source] : cases)
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << what << " at level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = RENDER_CORE_FAMILY::LOOM_C;
            check.level = level;
            check.shader = SCheckedShader::FromD3D10(source);
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(HullSimdDriver, JoinPhasesFindTheirThreadsInstanceAfterAForkPhaseOfAnotherInstance)
{
    // Patch-constant phases too long to merge: three fork phases and two join phases. Threads 1 and 2 of the patch run the
    // second and third fork phases; then threads 0 and 1 run one join phase each and thread 2 none. A patch-constant phase
    // clears the instance in its header, and only lane 0 runs the patch section, yet the join phases' dispatch reads the
    // header's instance again: were it left cleared, thread 1 would take the first join phase and the second join's patch
    // constant would never be written.
    const auto phase = [](const char* kind, const std::string& declarations, const std::string& writes) {
        std::string body = std::string(kind) + "; " + declarations + "; dcl_temps 1; mov r0.x, l(1.0); ";
        for (uint32_t step = 0; step < 16; ++step)
            body += "add r0.x, r0.x, l(0.5); ";
        return body + writes + "; ret\n";
    };
    // A control-point phase too long for one thread to run every phase of a patch.
    std::string controlPoints = "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ";
    for (uint32_t step = 0; step < 64; ++step)
        controlPoints += "add o0, o0, v[0][0]; ";
    controlPoints += "ret\n";
    const std::string phases =
        controlPoints +
        phase("hs_fork_phase",
              "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20",
              "mov o0.x, r0.x; mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0)") +
        phase("hs_fork_phase", "dcl_input vocp[3][0]; dcl_output o4.x", "mul o4.x, r0.x, vocp[1][0].y") +
        phase("hs_fork_phase", "dcl_input vocp[3][0]; dcl_output o5.x", "mul o5.x, r0.x, vocp[2][0].z") +
        phase("hs_join_phase", "dcl_output o6.x", "mul o6.x, r0.x, l(6.0)") +
        phase("hs_join_phase", "dcl_output o7.x", "mul o7.x, r0.x, l(7.0)");
    const TARN::Test::SD3D10Shader source = TrianglePhases(
        "3", phases, {0}, {0}, {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}, {0, 7, 1}});
    for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
    {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<uint32_t>(level));
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.level = level;
        check.shader = SCheckedShader::FromD3D10(source);
        CRecordCapture capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not ", 0), std::string::npos) << difference;
        EXPECT_EQ(capture.record.instanceCount, 3u);
        CKernelModel model;
        EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
    }
}

TEST(HullSimdDriver, APatchConstantPhaseTranslatedAgainOverTheBudgetComputesOnTheKernelModel)
{
    // A hundred and twenty values live at once: the patch-constant phase is over its budget, and the product that only one
    // branch reads was sunk into that branch, so the phase is translated again without sinking. The program of the first
    // run is freed before its register map, which kept the copy that gives the header back.
    constexpr uint32_t count = 120;
    const std::string sum = "r" + std::to_string(count);
    const std::string product = "r" + std::to_string(count + 1);
    const std::string sunk = "r" + std::to_string(count + 2);
    std::string fork = "hs_fork_phase; dcl_input vocp[3][0]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; "
                       "dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; dcl_output o4.x; dcl_temps " +
                       std::to_string(count + 3) + "; mul " + sunk + ".x, vocp[1][0].y, l(3.0); ";
    for (uint32_t value = 0; value < count; ++value)
        fork += "mad r" + std::to_string(value) + ", vocp[" + std::to_string(value % 3) + "][0], l(" + std::to_string(value + 1) +
                ", 0.5, 0.25, 2.0), vocp[" + std::to_string((value + 1) % 3) + "][0].wzyx; ";
    // Each value is read once on the way up and once on the way down, so none can move to its only reader.
    fork += "mov " + sum + ", r0; ";
    for (uint32_t value = 1; value < count; ++value)
        fork += "add " + sum + ", " + sum + ", r" + std::to_string(value) + "; ";
    fork += "mov " + product + ", r" + std::to_string(count - 1) + "; ";
    for (uint32_t value = count - 1; value-- > 0;)
        fork += "mul " + product + ", " + product + ", r" + std::to_string(value) + "; ";
    fork += "lt " + sum + ".y, l(0.0), " + sum + ".x; if.nz " + sum + ".y; add o4.x, " + product + ".x, " + sunk +
            ".x; else; mov o4.x, " + sum +
            ".z; endif; mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret\n";
    const TARN::Test::SD3D10Shader source =
        TrianglePhases("3", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n" + fork, {0}, {0},
                       {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}, {0, 4, 1}});
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(source);
    CKernelModel model;
    EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
}

TEST(HullSimdDriver, TheRecordOfATrianglePatchComesFromThePhases)
{
    // A short control-point phase: one thread runs the patch. Three control points of one register each are pushed, a
    // pair of registers a register; the four factors take patch-constant registers 0 to 3, two pairs.
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(TrianglePatch());
    CRecordCapture capture;
    const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
    ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
    const SCompilerOutputHullShader_LoomC& record = capture.record;
    EXPECT_NE(capture.kernelSize, 0u);
    EXPECT_EQ(record.instanceCount, 1u);
    EXPECT_EQ(record.includesVertexHandles, 0u);
    EXPECT_EQ(record.pullsInputs, 0u);
    EXPECT_EQ(record.dispatchStartRegister, 1u);
    EXPECT_EQ(record.inputReadOffset, 1u);
    EXPECT_EQ(record.inputReadLength, 1u);
    EXPECT_EQ(record.outputEntryLength, 1u);
    EXPECT_EQ(record.patchConstantPairCount, 2u);
    EXPECT_EQ(record.outputControlPointCount, 3u);
    EXPECT_EQ(record.domain, TESSELLATOR_DOMAIN_TYPE::TRIANGLE);
}

TEST(HullSimdDriver, TheKernelWritesThePatchThatTheRecordDescribes)
{
    // Worked out by hand. Each lane writes its output control point through its own slot offset (global offset 0); the
    // patch constants leave from slot 2 on, behind the header, a pair of registers a lane, through lane offsets and channel
    // masks. With one thread a patch the header words wait for the thread's end, a plain write of the header at slot 0;
    // with two threads the phase writes the header itself under a mask of the words it wrote, and the thread ends with an
    // empty masked write. The record's pairs of patch constants put the control points behind them.
    struct SCase
    {
        const char* name;
        uint32_t outputControlPoints;
        std::vector<std::string> messages;
        uint32_t instances;
    };
    const SCase cases[] = {
        {"one thread a patch", 3, {"@0+", "@2+ mask", "write @0 end"}, 1},
        {"two threads a patch", 16, {"@0+", "@0 mask", "@2+ mask", "@0 mask end"}, 2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::SD3D10Shader source = TrianglePatch();
        if (test.outputControlPoints != 3)
        {
            // A control-point phase too long for one thread to run all the control points of a patch.
            std::string body;
            for (uint32_t step = 0; step < 64; ++step)
                body += "add o0, o0, v[0][0]; ";
            const std::string points = std::to_string(test.outputControlPoints);
            source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3);"
                                   "dcl_output_control_point_count.mode(" +
                                   points +
                                   ")\n"
                                   "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);"
                                   "dcl_max_tess_factor 64.0\n"
                                   "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; " +
                                   body +
                                   "ret\n"
                                   "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
                                   "dcl_output_siv o3.x, 20; mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0);"
                                   "mov o3.x, l(4.0); ret");
            source.inputs = TrianglePatch().inputs;
            source.outputs = TrianglePatch().outputs;
            source.patchConstants = TrianglePatch().patchConstants;
        }
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.shader = SCheckedShader::FromD3D10(source);
        CRecordCapture capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not ", 0), std::string::npos) << difference;
        EXPECT_EQ(TARN::Test::PrintUrbMessages(capture.kernel, MakePlatform(check.family)), test.messages);
        EXPECT_EQ(capture.record.instanceCount, test.instances);
        EXPECT_EQ(capture.record.outputControlPointCount, test.outputControlPoints);
        // Patch constants 0 to 3: two pairs, slots 2 to 5.
        EXPECT_EQ(capture.record.patchConstantPairCount, 2u);
    }
}

TEST(HullSimdDriver, EachRefusedAllocationOfACompileLeaksNothing)
{
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(TrianglePatch());
    uint32_t failedCompiles = 0;
    for (uint64_t permitted = 0;; ++permitted)
    {
        TARN::Test::CAllocationWatch watch;
        watch.FailAfter(permitted);
        const bool isCompiled = CompileKernel(check).empty();
        const bool hasFailed = watch.HasFailed();
        watch.StopFailing();
        ASSERT_EQ(watch.LiveBlocks(), 0) << "refusing allocation " << permitted;
        if (!hasFailed)
        {
            EXPECT_TRUE(isCompiled);
            break;
        }
        failedCompiles += !isCompiled;
    }
    EXPECT_GT(failedCompiles, 0u);
}

TEST(HullSimdDriver, ThePayloadHoldsTheInputsOrOneHandleRegisterForEachEight)
{
    struct SCase
    {
        uint32_t controlPoints;
        std::vector<uint32_t> inputRegisters;
        bool isLarge;
        uint32_t dispatchStart; ///< the header and the handle registers
        uint32_t readLength;    ///< register pairs of one control point, or 1 without pushed inputs
        uint32_t payloadSize;   ///< pushed pairs, the patch header register of a lone thread, the dispatch start
    };
    const auto registers = [](uint32_t count) {
        std::vector<uint32_t> numbers(count);
        std::iota(numbers.begin(), numbers.end(), 0u);
        return numbers;
    };
    // Pushed inputs stay below 128 registers: 4 registers of 3 control points do, 16 of 9 and 8 of 32 do not. Inputs 0 and 3
    // alone still fill two pairs of each control point, the second holding input 3: the payload numbers the pairs of a
    // control point up to its highest input, and the thread must be sent all of them.
    const SCase cases[] = {
        {3, registers(4), false, 1, 2, 3 * 2 + 1 + 1},
        {3, {0, 3}, false, 1, 2, 3 * 2 + 1 + 1},
        {9, registers(16), true, 3, 1, 1 + 3},
        {32, registers(8), true, 5, 1, 1 + 5},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.controlPoints);
        const std::string count = std::to_string(test.controlPoints);
        TARN::Test::SD3D10Shader source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(" + count +
                                                        "); dcl_output_control_point_count.mode(" + count +
                                                        ")\nhs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret");
        for (const uint32_t number : test.inputRegisters)
            source.inputs.push_back({{0, number, 0xF}, {}});
        const TARN::Test::CTranslatedShader translated(source);
        ASSERT_TRUE(translated.Succeeded());
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
        const SHullShaderKey key = {};
        CAssemblyBench bench(target, translated.Get<CHullShader>(), key);
        bench.ComputePayloadLayout();
        EXPECT_EQ(bench.IsInputPayloadLarge(), test.isLarge);
        EXPECT_EQ(bench.GetDispatchStartRegister(), test.dispatchStart);
        EXPECT_EQ(bench.GetInputReadLength(), test.readLength);
        EXPECT_EQ(bench.GetPayloadSize(), test.payloadSize);
        EXPECT_EQ(bench.GetInstanceCount(), 1u) << "LoomC counts every control-point phase as short";
    }
}

TEST(HullSimdDriver, APairThatTheSignatureLeavesOutKeepsItsPayloadRegister)
{
    // Inputs 0 and 5 of three control points: each is sent its pairs 0 to 2, pair 1 holding nothing that the shader reads,
    // and the pair numbers run on across the control points. The kernel reads input 5 of control point 1 from pair 5.
    TARN::Test::SD3D10Shader source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); "
                                                    "dcl_output_control_point_count.mode(3)\n"
                                                    "hs_control_point_phase; dcl_output o0; mov o0, l(0.0); ret");
    source.inputs = {{{0, 0, 0xF}, {}}, {{0, 5, 0xF}, {}}};
    const TARN::Test::CTranslatedShader translated(source);
    ASSERT_TRUE(translated.Succeeded());
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_C);
    const SHullShaderKey key = {};
    CAssemblyBench bench(target, translated.Get<CHullShader>(), key);
    bench.ComputePayloadLayout();
    EXPECT_EQ(bench.GetInputReadLength(), 3u);
    CRefPtr<CSimdRegisterMapHull> map;
    ASSERT_TRUE(CreateRegisterMap(map, 1u, 3u * 6, 1u, 0u, 0u, 0u, 0u, 0u).Succeeded());
    ASSERT_TRUE(map->ResetUnionFind().Succeeded());
    ASSERT_TRUE(bench.BuildControlPointPayloadMap(*map).Succeeded());
    const struct
    {
        uint32_t controlPoint;
        uint32_t pair;
        uint32_t payloadRegister;
    } pushed[] = {{0, 0, 1}, {0, 2, 3}, {1, 3, 4}, {1, 5, 6}, {2, 6, 7}, {2, 8, 9}};
    for (const auto& entry : pushed)
    {
        uint32_t number = UINT32_MAX;
        EXPECT_TRUE(map->FindBoundRegister({PAYLOAD_USAGE::HULL_PUSHED_INPUT, {entry.controlPoint, entry.pair, 0}}, number));
        EXPECT_EQ(number, entry.payloadRegister) << entry.controlPoint << ", " << entry.pair;
    }
    uint32_t unused = 0;
    EXPECT_FALSE(map->FindBoundRegister({PAYLOAD_USAGE::HULL_PUSHED_INPUT, {0, 1, 0}}, unused));
    EXPECT_EQ(map->GetBase(), 1u + 3 * 3);
}

TEST(HullSimdDriver, WhatAllocationPutsBeforeTheHeaderWordsOfOneThreadAPatchLeavesThePayloadAsTheThreadEndSendsIt)
{
    // One thread a patch, whose fork phase writes the four factors first and then keeps 163 values live at once: the phase
    // spills, and the values that go into the header words are filled or copied in front of the moves that hand the words
    // to the thread end. Where the payload was kept alive only up to those moves, such a copy took r0, whose header the
    // thread end sends: its patch header went to another patch, and this patch's kept zeros.
    constexpr uint32_t count = 163;
    const std::string sum = "r" + std::to_string(count);
    std::string fork = "hs_fork_phase; dcl_input vocp[3][0]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; "
                       "dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; dcl_output o4.x; dcl_temps " +
                       std::to_string(count + 1) +
                       "; add o0.x, vocp[0][0].x, l(2.0); add o1.x, vocp[1][0].y, l(3.0); "
                       "add o2.x, vocp[2][0].z, l(4.0); add o3.x, vocp[0][0].w, l(5.0); ";
    for (uint32_t value = 0; value < count; ++value)
        fork += "mad r" + std::to_string(value) + ", vocp[" + std::to_string(value % 3) + "][0], l(" + std::to_string(value + 1) +
                ", 0.5, 0.25, 2.0), vocp[" + std::to_string((value + 1) % 3) + "][0].wzyx; ";
    // Each value is read once on the way up and once on the way down, so none can move to its only reader.
    fork += "mov " + sum + ", r0; ";
    for (uint32_t value = 1; value < count; ++value)
        fork += "add " + sum + ", " + sum + ", r" + std::to_string(value) + "; ";
    for (uint32_t value = count; value-- > 0;)
        fork += "mul " + sum + ", " + sum + ", r" + std::to_string(value) + "; ";
    fork += "mov o4.x, " + sum + ".x; ret\n";
    const TARN::Test::SD3D10Shader source =
        TrianglePhases("3", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n" + fork, {0}, {0},
                       {{17, 0, 1}, {18, 1, 1}, {19, 2, 1}, {20, 3, 1}, {0, 4, 1}});
    // LoomC's SIMD path; the other generations compute it too.
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = SCheckedShader::FromD3D10(source);
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "")
                << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level);
        }
    }
}

TEST(HullSimdDriver, PatchConstantPhasesGiveTheWholeHeaderBackInItsRegister)
{
    // The code after the phases reads all of r0, which the patch-constant phase changes: the last write to it before the
    // thread end copies every lane back from the register that the header was saved in with a copy of every lane, whatever
    // the phase placed in r0 meanwhile.
    const std::regex wholeCopy(R"(^mov \(8\) (r\d+):ud (r\d+):ud \{nomask\}$)");
    const std::regex writesR0(R"(^(\(\S+\) )?\S+ \(\d+\) r0[.:])");
    SKernelCheck check;
    check.family = RENDER_CORE_FAMILY::LOOM_C;
    check.shader = SCheckedShader::FromD3D10(TrianglePatch());
    CRecordCapture capture;
    const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
    ASSERT_EQ(difference.rfind("not ", 0), std::string::npos) << difference;
    std::vector<std::string> lines;
    std::istringstream code(PrintCode(capture.kernel, MakePlatform(check.family), true));
    for (std::string line; std::getline(code, line);)
        lines.push_back(line);
    const auto end = std::find(lines.begin(), lines.end(), "mov (8) r118:ud r0:ud {nomask}");
    ASSERT_NE(end, lines.end());
    const auto restore = std::find_if(std::make_reverse_iterator(end), lines.rend(),
                                      [&](const std::string& line) { return std::regex_search(line, writesR0); });
    std::smatch back;
    ASSERT_NE(restore, lines.rend());
    ASSERT_TRUE(std::regex_match(*restore, back, wholeCopy)) << *restore;
    const std::string saved = back[2];
    // The saved register's last write before the copy back copies r0 whole.
    const auto save = std::find_if(std::next(restore), lines.rend(),
                                   [&](const std::string& line) { return line.find(") " + saved + ":") != std::string::npos; });
    ASSERT_NE(save, lines.rend());
    EXPECT_EQ(*save, "mov (8) " + saved + ":ud r0:ud {nomask}");
}

} // namespace
} // namespace TARN
