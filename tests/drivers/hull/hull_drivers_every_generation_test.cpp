#include "tests/drivers/hull/hull_driver_bench.h"

namespace TARN
{

namespace
{

TEST(HullDrivers, ControlPointsReadThroughTheirHandlesComputeOnTheKernelModelOnEveryGeneration)
{
    // Too many inputs to push: the control points are read from the entries that their handles name, at constant and at
    // run-time control points and registers, by both phases. Twenty control points take three registers of handles.
    // With `indexedOutputs` the control-point phase has nine output registers, one written at a run-time index, which
    // keep the LoomC selector off the SIMD path: the vec4 control-point phase reads the inputs through the handles.
    const auto pulled = [](uint32_t points, const std::vector<uint32_t>& inputs, bool indexedOutputs, uint32_t outputPoints = 4) {
        const std::string count = std::to_string(points);
        const std::string last = std::to_string(points - 1);
        // The k-th input of the signature, from the first again past its end.
        const auto in = [&](uint32_t k) { return std::to_string(inputs[k % inputs.size()]); };
        const std::string high = std::to_string(inputs.back());
        std::string declarations;
        std::string patchDeclarations;
        for (const uint32_t number : inputs)
        {
            declarations += "dcl_input v[" + count + "][" + std::to_string(number) + "]; ";
            patchDeclarations += "dcl_input vicp[" + count + "][" + std::to_string(number) + "]; ";
        }
        const uint32_t outputCount = indexedOutputs ? 9 : 2;
        std::string outputs;
        std::string writes;
        for (uint32_t number = 0; number < outputCount; ++number)
        {
            outputs += "dcl_output o" + std::to_string(number) + "; ";
            if (number >= 2)
                writes += "mov o" + std::to_string(number) + ", v[" + std::to_string((3 * number + 1) % points) + "][" +
                          in(5 * number) + "]; ";
        }
        // A control-point phase this long takes a thread for each pair of output control points.
        for (uint32_t step = 0; outputPoints > 4 && step < 64; ++step)
            writes += "add o1, o1, v[" + std::to_string(step % points) + "][" + in(step) + "]; ";
        if (indexedOutputs)
        {
            outputs += "dcl_index_range o0, 9; ";
            writes += "mov o[r0.x + 4], v[r0.x + 2][" + in(3) + "]; ";
        }
        TARN::Test::SD3D10Shader source = AssembleD3D10(
            "hs_5_0; hs_decls; dcl_input_control_point_count.mode(" + count + "); dcl_output_control_point_count.mode(" +
            std::to_string(outputPoints) +
            ")\ndcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); "
            "dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0\n"
            "hs_control_point_phase; dcl_input output_control_point_id; " +
            declarations + outputs + "dcl_temps 1\n" + "add o0, v[" + last + "][" + high + "], v[0][" + in(1) +
            "]; and r0.x, output_control_point_id, l(3); mov o1, v[r0.x + 1][" + in(2) + "]; add o1, o1, v[r0.x + 5][" + high +
            "]; " + writes +
            "ret\n"
            "hs_fork_phase; " +
            patchDeclarations +
            "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; "
            "dcl_output o4\nadd o0.x, vicp[" +
            last + "][" + in(0) + "].x, l(1.0); mov o1.x, vicp[1][" + high + "].y; mov o2.x, vicp[2][" + in(3) +
            "].z; mov o3.x, l(3.0); add o4, vicp[" + std::to_string(points / 2) + "][" + in(2) + "], vicp[0][" + high + "]; ret");
        for (const uint32_t number : inputs)
            source.inputs.push_back({{0, number, 0xF}, {}});
        for (uint32_t number = 0; number < outputCount; ++number)
            source.outputs.push_back({{0, number, 0xF}, {}});
        source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 0xF}, {}}};
        return source;
    };
    const auto dense = [](uint32_t count) {
        std::vector<uint32_t> inputs(count);
        std::iota(inputs.begin(), inputs.end(), 0u);
        return inputs;
    };
    // A sparse signature: the stage before writes only the declared registers, in order, behind its vertex header.
    const std::vector<uint32_t> sparse = {0, 3, 7};
    const struct
    {
        const char* what;
        TARN::Test::SD3D10Shader source;
        bool vec4;
    } cases[] = {{"20 control points of 8 inputs", pulled(20, dense(8), false), false},
                 {"9 control points of 16 inputs", pulled(9, dense(16), false), false},
                 {"20 control points of inputs 0, 3 and 7", pulled(20, sparse, false), false},
                 {"20 control points of 8 inputs, 9 indexed outputs", pulled(20, dense(8), true), true},
                 {"9 control points of 16 inputs, 9 indexed outputs", pulled(9, dense(16), true), true},
                 {"20 control points of inputs 0, 3 and 7, 9 indexed outputs", pulled(20, sparse, true), true},
                 // Three and four vec4 threads a patch: only the last of them to count itself hands the entries back.
                 {"9 control points of 16 inputs, 5 output control points", pulled(9, dense(16), true, 5), true},
                 {"20 control points of 8 inputs, 8 output control points", pulled(20, dense(8), true, 8), true}};
    // On LoomA and LoomB the last thread of a patch to arrive hands the input control points' entries back. LoomD threads of
    // several patches find each patch's handles in the payload.
    for (const auto& entry : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << entry.what << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(entry.source);
            CKernelModel model;
            const std::string difference = TARN::Test::CheckKernel(check, &model).difference;
            EXPECT_EQ(difference, "");
        }
    }
}

TEST(HullDrivers, PulledControlPointsOfOnePatchAThreadComputeOnTheKernelModel)
{
    // Twenty control points of eight inputs, too many to push and too many for two patches a thread: LoomD runs the LoomC
    // kernel, one patch a thread, and both phases read the control points through the three registers of handles. The
    // fork phase reads control points of every handle register; without a control-point phase of its own the shader gets
    // one that copies each input control point through its handle, which LoomC compiles on the vec4 path.
    std::string copyPhase = "hs_control_point_phase; dcl_input output_control_point_id; dcl_temps 1; ";
    for (uint32_t number = 0; number < 8; ++number)
    {
        const std::string input = "[" + std::to_string(number) + "]";
        copyPhase += "dcl_input v[20]" + input + "; dcl_output o" + std::to_string(number) + "; ";
    }
    copyPhase += "mov r0.x, output_control_point_id; ";
    for (uint32_t number = 0; number < 8; ++number)
        copyPhase += "mov o" + std::to_string(number) + ", v[r0.x + 0][" + std::to_string(number) + "]; ";
    copyPhase += "ret\n";
    const std::vector<uint32_t> dense = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto hull = [&](const char* outputControlPoints, const std::string& controlPointPhase,
                          const std::vector<uint32_t>& inputs) {
        // The k-th input of the signature, from the first again past its end.
        const auto in = [&](uint32_t k) { return std::to_string(inputs[k % inputs.size()]); };
        const std::string high = std::to_string(inputs.back());
        std::string forkInputs;
        for (const uint32_t number : inputs)
            forkInputs += "dcl_input vicp[20][" + std::to_string(number) + "]; ";
        TARN::Test::SD3D10Shader source = AssembleD3D10(
            std::string("hs_5_0; hs_decls; dcl_input_control_point_count.mode(20); dcl_output_control_point_count.mode(") +
            outputControlPoints +
            ")\ndcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
            "dcl_max_tess_factor 64.0\n" +
            controlPointPhase + "hs_fork_phase; " + forkInputs +
            "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; "
            "dcl_output o4\nadd o0.x, vicp[19][" +
            in(0) + "].x, l(1.0); mov o1.x, vicp[1][" + high + "].y; mov o2.x, vicp[9][" + in(3) +
            "].z; mov o3.x, l(3.0); add o4, vicp[10][" + in(2) + "], vicp[0][" + high + "]; ret");
        for (const uint32_t number : inputs)
        {
            source.inputs.push_back({{0, number, 0xF}, {}});
            source.outputs.push_back({{0, number, 0xF}, {}});
        }
        source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 0xF}, {}}};
        return source;
    };
    const struct
    {
        const char* what;
        TARN::Test::SD3D10Shader source;
    } cases[] = {{"no control-point phase", hull("20", "", dense)},
                 // The signature's gaps are filled: the control points pass on every register up to the highest.
                 {"no control-point phase, inputs 0, 3 and 7", hull("20", "", {0, 3, 7})},
                 {"4 output control points copied at a run-time control point", hull("4", copyPhase, dense)},
                 {"20 output control points copied at a run-time control point", hull("20", copyPhase, dense)}};
    for (const auto& entry : cases)
    {
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            SCOPED_TRACE(testing::Message() << entry.what << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(entry.source);
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

/// A control-point phase of three points, long enough that a patch is given a thread for each pair of them.
std::string LongControlPointPhase()
{
    std::string phase = "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ";
    for (uint32_t step = 0; step < 70; ++step)
        phase += "add o0, o0, v[1][0]; ";
    return phase;
}

/// Checks `phases` behind a fork phase that writes the two factors of an isoline, whose first patch constant is register
/// 2 and whose last is `lastPatchConstant`, on every generation, where a patch is given one thread and several.
void ExpectPhasesComputeOnOneThreadAndOnSeveral(const std::string& what, const std::string& phases, uint32_t lastPatchConstant)
{
    const struct
    {
        const char* what;
        std::string phase;
    } controlPointPhases[] = {
        {"a thread for each pair of control points", LongControlPointPhase()},
        // A short control-point phase gives the patch one thread, which runs every phase in turn.
        {"one thread", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; "},
    };
    for (const auto& controlPoints : controlPointPhases)
    {
        TARN::Test::SD3D10Shader source =
            AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
                          "dcl_tess_domain.mode(1); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(1)\n" +
                          controlPoints.phase +
                          "ret\nhs_fork_phase; dcl_output_siv o0.x, 21; dcl_output_siv o1.x, 22; "
                          "mov o0.x, l(1.0); mov o1.x, l(2.0); ret\n" +
                          phases);
        source.inputs = {{{0, 0, 0xF}, {}}};
        source.outputs = {{{0, 0, 0xF}, {}}};
        source.patchConstants = {{{21, 0, 1}, {}}, {{22, 1, 1}, {}}};
        for (uint32_t number = 2; number <= lastPatchConstant; ++number)
            source.patchConstants.push_back({{0, number, 1}, {}});
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
            {
                SCOPED_TRACE(testing::Message() << what << ", " << controlPoints.what << ", on " << GetGenerationName(family)
                                                << " at level " << static_cast<uint32_t>(level));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.shader = SCheckedShader::FromD3D10(source);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(HullDrivers, TheTessellationFactorWorkaroundsComputeOnTheKernelModel)
{
    // LoomC's main product asks for the factor checks: the factors are rounded as the partitioning rounds them, and header
    // word 0 is flagged where small inside factors meet edges that sum past 11, where an edge exceeds what the inside
    // factors allow or where the inside factors exceed what an edge allows. The model works the flag out from the header
    // and compares. With a control-point phase of its own the hull takes the SIMD path on LoomC; without, the vec4 path.
    // LoomB's and LoomC's products both raise small inside factors of quad patches of integer partitioning, which the
    // model works out from the patch constants. LoomD's product asks for neither: its header holds the factors as given.
    struct SFactors
    {
        const char* what;
        uint32_t domain;       // as the shader declares it: 2 triangle, 3 quad
        uint32_t partitioning; // 1 integer, 3 odd, 4 even
        std::vector<std::string> values;
    };
    const std::string nan = "0x7FC00000";
    // Triangles: the three edges, then the inside factor; quads: the four edges, then the two inside factors.
    const SFactors cases[] = {
        {"a small triangle inside factor, edges within the sum", 2, 1, {"2.0", "3.0", "4.0", "1.5"}},
        {"a small triangle inside factor, edges past the sum", 2, 1, {"4.0", "4.0", "4.5", "2.0"}},
        {"a triangle edge past four times the inside factor less one", 2, 1, {"9.0", "2.0", "3.0", "3.0"}},
        {"a triangle inside factor past four times an edge", 2, 1, {"1.0", "6.0", "6.0", "20.0"}},
        {"a NaN triangle inside factor and a negative edge", 2, 1, {"-3.0", "5.0", "6.0", nan}},
        {"odd partitioning of small triangle factors", 2, 3, {"9.0", "2.0", "1.0", "1.0"}},
        {"even partitioning of a triangle inside factor", 2, 4, {"3.0", "2.5", "1.0", "3.5"}},
        {"even partitioning of a zero triangle inside factor", 2, 4, {"3.0", "2.5", "1.0", "0.0"}},
        {"even partitioning of a negative triangle inside factor", 2, 4, {"6.0", "5.0", "2.0", "-1.0"}},
        {"even partitioning of a NaN triangle inside factor", 2, 4, {"1.0", "1.0", "1.0", nan}},
        {"equal small quad inside factors", 3, 1, {"3.0", "3.0", "3.0", "3.0", "2.0", "1.5"}},
        {"unequal quad inside factors, edges within the sum", 3, 1, {"5.0", "5.0", "5.0", "5.0", "2.0", "5.0"}},
        {"unequal quad inside factors, edges past the sum", 3, 1, {"6.0", "6.0", "6.0", "6.0", "5.0", "2.0"}},
        {"a quad edge past three times its inside factor less one", 3, 1, {"3.0", "13.0", "3.0", "3.0", "5.0", "5.0"}},
        {"quad inside factors past four times the edges", 3, 1, {"1.0", "1.0", "1.0", "1.0", "20.0", "20.0"}},
        {"odd partitioning of quad factors", 3, 3, {"20.0", "3.0", "3.0", "3.0", "3.0", "3.0"}},
        {"even partitioning of NaN quad inside factors", 3, 4, {"1.0", "2.0", "3.0", "4.0", nan, nan}},
        // Inside factors that the workaround raises: one of 1.0 beside edges above 1.0 on both paths, one below 1.0 on the
        // vec4 path alone, none where every factor is 1.0.
        {"quad inside factors of 1.0 beside edges above it", 3, 1, {"3.0", "3.0", "3.0", "3.0", "1.0", "1.0"}},
        {"a quad inside factor below 1.0 beside edges above it", 3, 1, {"3.0", "3.0", "3.0", "3.0", "0.5", "4.0"}},
        {"quad factors that are all 1.0", 3, 1, {"1.0", "1.0", "1.0", "1.0", "1.0", "1.0"}},
    };
    // No control-point phase, a short one, and one too long for one thread to run every phase of a patch.
    const std::string longControlPoints = LongControlPointPhase();
    const struct
    {
        const char* what;
        std::string phase;
    } controlPointPhases[] = {
        {"without a control-point phase", ""},
        {"with a control-point phase", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n"},
        {"with a thread for each pair of control points", longControlPoints + "ret\n"},
    };
    for (const SFactors& factors : cases)
    {
        const bool isQuad = factors.domain == 3;
        const uint32_t firstUsage = isQuad ? 11 : 17;
        std::string declarations;
        std::string writes;
        std::vector<std::array<uint32_t, 3>> signature;
        for (uint32_t number = 0; number < factors.values.size(); ++number)
        {
            const std::string output = "o" + std::to_string(number);
            declarations += "dcl_output_siv " + output + ".x, " + std::to_string(firstUsage + number) + "; ";
            writes += "mov " + output + ".x, l(" + factors.values[number] + "); ";
            signature.push_back({firstUsage + number, number, 1});
        }
        for (const auto& controlPoints : controlPointPhases)
        {
            TARN::Test::SD3D10Shader source = AssembleD3D10(
                "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
                "dcl_tess_domain.mode(" +
                std::to_string(factors.domain) + "); dcl_tess_partitioning.mode(" + std::to_string(factors.partitioning) +
                "); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 64.0\n" + controlPoints.phase + "hs_fork_phase; " +
                declarations + "\n" + writes + "ret");
            source.inputs = {{{0, 0, 0xF}, {}}};
            source.outputs = {{{0, 0, 0xF}, {}}};
            for (const auto& [usage, number, mask] : signature)
                source.patchConstants.push_back({{usage, number, static_cast<uint8_t>(mask)}, {}});
            for (const RENDER_CORE_FAMILY family :
                 {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
            {
                SCOPED_TRACE(testing::Message()
                             << factors.what << " on " << GetGenerationName(family) << " " << controlPoints.what);
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(source);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(HullDrivers, TheFactorChecksSeeTheFactorsOfEveryPhase)
{
    // LoomC and LoomD check the factors of a quad patch of integer partitioning. Where one phase writes the edges and another
    // the inside factors, the flag in header word 0 must come from all six, whichever path and threads the hull takes:
    // the vec4 path and the SIMD path, each with one thread a patch and with several, whose join phase waits for a fork
    // phase that runs on another thread, and whose phases of one kind would run side by side on threads of their own.
    // A long phase is not merged with the others of its kind, and runs on a thread of its own, unless it writes factors.
    std::string padding;
    for (uint32_t step = 0; step < 16; ++step)
        padding += "add r0.x, r0.x, l(0.5); ";
    // The factors of o0 to o5 are those of usages 11 to 16 in their order: the four edges, then the two inside factors.
    // Where the inside factors come first, they take o0 and o1 and the edges o2 to o5.
    const auto usageOf = [](uint32_t number, bool areInsidesFirst) {
        return areInsidesFirst ? (number < 2 ? 15 + number : 9 + number) : 11 + number;
    };
    const auto phase = [&](const char* kind, uint32_t first, const std::vector<std::string>& values, bool isLong,
                           bool areInsidesFirst = false) {
        std::string declarations;
        std::string writes;
        for (uint32_t index = 0; index < values.size(); ++index)
        {
            const std::string output = "o" + std::to_string(first + index);
            declarations += "dcl_output_siv " + output + ".x, " + std::to_string(usageOf(first + index, areInsidesFirst)) + "; ";
            writes += "mov " + output + ".x, l(" + values[index] + "); ";
        }
        return std::string(kind) + "; " + declarations + "dcl_temps 1; mov r0.x, l(1.0); " + (isLong ? padding : "") + writes +
               "ret\n";
    };
    const std::vector<std::string> wide = {"20.0", "20.0", "20.0", "20.0"};
    const std::vector<std::string> narrow = {"1.0", "1.0", "1.0", "1.0"};
    const std::vector<std::string> insides = {"20.0", "20.0"};
    // A long fork phase without factors comes first, so that the edges' fork phase runs on another thread than the join.
    // That one computes a long sum from its control points besides, so that its thread writes the edges well after the
    // other thread has come to the join phase.
    const std::string otherFork =
        "hs_fork_phase; dcl_output o6.x; dcl_temps 1; mov r0.x, l(1.0); " + padding + "mov o6.x, r0.x; ret\n";
    std::string sum = "dcl_input vocp[3][0]; dcl_output o7.x; mov r0.x, vocp[0][0].x; ";
    for (uint32_t step = 0; step < 48; ++step)
        sum += "mad r0.x, r0.x, vocp[1][0].y, vocp[2][0].z; ";
    sum += "mov o7.x, r0.x; ";
    const auto slowFork = [&](const std::vector<std::string>& values) {
        std::string text = phase("hs_fork_phase", 0, values, true);
        return text.replace(text.find("dcl_temps"), 0, sum);
    };
    const auto packedEdges = [&](const char* values, bool isLong) {
        return std::string("hs_fork_phase; dcl_output_siv o2.x, 11; dcl_output_siv o2.y, 12; dcl_output_siv o2.z, 13; "
                           "dcl_output_siv o2.w, 14; dcl_temps 1; mov r0.x, l(1.0); ") +
               (isLong ? padding : "") + "mov o2, l(" + values + "); ret\n";
    };
    const auto earlyReturn = [](std::string text) { return text.insert(text.rfind("ret"), "retc r0.x; "); };
    const std::string otherJoin = "hs_join_phase; dcl_output o6.x; mov o6.x, l(2.0); ret\n";
    const struct
    {
        const char* what;
        std::string phases;
        bool hasOtherOutputs;
        bool areInsidesFirst = false;
        /// The edges lie in the four channels of o2, after the inside factors in o0 and o1.
        bool packsEdges = false;
    } splits[] = {
        {"edges of 20 in a fork phase, inside factors of 20 in a join phase",
         phase("hs_fork_phase", 0, wide, false) + phase("hs_join_phase", 4, insides, false), false},
        {"edges of 1 in a fork phase, inside factors of 20 in a join phase",
         phase("hs_fork_phase", 0, narrow, false) + phase("hs_join_phase", 4, insides, false), false},
        {"edges of 20 in a fork phase, inside factors of 20 in a second fork phase",
         phase("hs_fork_phase", 0, wide, false) + phase("hs_fork_phase", 4, insides, false), false},
        {"edges of 20 in a fork phase of a thread of its own, inside factors of 20 in a join phase",
         otherFork + slowFork(wide) + phase("hs_join_phase", 4, insides, false), true},
        {"edges of 1 in a fork phase of a thread of its own, inside factors of 20 in a join phase",
         otherFork + slowFork(narrow) + phase("hs_join_phase", 4, insides, false), true},
        // Long phases of one kind would run side by side on threads of their own where the control points take several.
        {"edges of 20 in a long fork phase, inside factors of 20 in a second long fork phase",
         phase("hs_fork_phase", 0, wide, true) + phase("hs_fork_phase", 4, insides, true), false},
        {"edges of 1 in a long fork phase, inside factors of 20 in a second long fork phase",
         phase("hs_fork_phase", 0, narrow, true) + phase("hs_fork_phase", 4, insides, true), false},
        {"edges of 20 in a long join phase, inside factors of 20 in a second long join phase",
         phase("hs_join_phase", 0, wide, true) + phase("hs_join_phase", 4, insides, true), false},
        {"edges of 1 in a long fork phase, inside factors of 20 in two long join phases",
         phase("hs_fork_phase", 0, narrow, true) + phase("hs_join_phase", 4, {insides[0]}, true) +
             phase("hs_join_phase", 5, {insides[1]}, true),
         false},
        // An instanced join phase that does not read its instance stays one phase of two instances.
        {"edges of 20 in a fork phase, inside factors of 20 in a join phase of two instances",
         phase("hs_fork_phase", 0, wide, true) + phase("hs_join_phase; dcl_join_instance_count 2", 4, insides, false), false},
        // Phases that may return early, beside a join phase that writes no factor.
        {"edges of 20 in a long fork phase that may return early, inside factors of 20 in a second one, and a join phase",
         earlyReturn(phase("hs_fork_phase", 0, wide, true)) + phase("hs_fork_phase", 4, insides, true) + otherJoin, true},
        {"edges of 1 in a long fork phase that may return early, inside factors of 20 in a second one, and a join phase",
         earlyReturn(phase("hs_fork_phase", 0, narrow, true)) + phase("hs_fork_phase", 4, insides, true) + otherJoin, true},
        // Without a join phase the writers that may return early are merged all the same, their returns made breaks.
        {"edges of 1 in a long fork phase that may return early, inside factors of 20 in a second one, and no join phase",
         earlyReturn(phase("hs_fork_phase", 0, narrow, true)) + phase("hs_fork_phase", 4, insides, true), false},
        {"edges of 1 in a long join phase that may return early, inside factors of 20 in a second one",
         earlyReturn(phase("hs_join_phase", 0, narrow, true)) + phase("hs_join_phase", 4, insides, true), false},
        {"edges of 1 and inside factors of 20 in two long join phases that may both return early",
         earlyReturn(phase("hs_join_phase", 0, narrow, true)) + earlyReturn(phase("hs_join_phase", 4, insides, true)), false},
        {"edges of 1 split over two long fork phases that may both return early, the second with the inside factors of 20",
         earlyReturn(phase("hs_fork_phase", 0, {"1.0", "1.0"}, true)) +
             earlyReturn(phase("hs_fork_phase", 2, {"1.0", "1.0", "20.0", "20.0"}, true)),
         false},
        // A writer of several instances that does not read its instance runs them in turn, so that it is merged likewise.
        {"edges of 1 in a long fork phase of two instances, inside factors of 20 in a second long fork phase",
         phase("hs_fork_phase; dcl_fork_instance_count 2", 0, narrow, true) + phase("hs_fork_phase", 4, insides, true), false},
        {"edges of 1 in a long join phase, inside factors of 20 in a long join phase of three instances",
         phase("hs_join_phase", 0, narrow, true) + phase("hs_join_phase; dcl_join_instance_count 3", 4, insides, true), false},
        {"edges of 1 in a long fork phase of two instances that may return early, inside factors of 20 in a second one",
         earlyReturn(phase("hs_fork_phase; dcl_fork_instance_count 2", 0, narrow, true)) +
             phase("hs_fork_phase", 4, insides, true),
         false},
        // One phase writes every factor and checks them; the join phase, which writes none, leaves the flag as it was set.
        {"every factor in a fork phase, edges of 1 and inside factors of 20, and a join phase that writes none",
         phase("hs_fork_phase", 0, {"1.0", "1.0", "1.0", "1.0", "20.0", "20.0"}, false) + otherJoin, true},
        // The edges are written at a run-time index: the phase still declares each of them, and the join reads them back.
        {"edges of 1 written in a loop at a run-time index in a fork phase, inside factors of 20 in a join phase",
         "hs_fork_phase; dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12; dcl_output_siv o2.x, 13; dcl_output_siv o3.x, 14; "
         "dcl_index_range o0.x, 4; dcl_temps 1; mov r0.x, l(0); loop; uge r0.y, r0.x, l(4); breakc r0.y; "
         "mov o[r0.x + 0].x, l(1.0); iadd r0.x, r0.x, l(1); endloop; ret\n" +
             phase("hs_join_phase", 4, insides, false),
         false},
        // One register holds all four edges: it is read back once, and each edge from its channel.
        {"edges of 20 in o2 of a fork phase, inside factors of 20 in o0 and o1 of a join phase",
         packedEdges("20.0, 20.0, 20.0, 20.0", false) + phase("hs_join_phase", 0, insides, false, true), false, true, true},
        {"edges of 20, 1, 1 and 1 in o2 of a long fork phase, inside factors of 20 in o0 and o1 of a join phase",
         packedEdges("20.0, 1.0, 1.0, 1.0", true) + phase("hs_join_phase", 0, insides, false, true), false, true, true},
        // The fork phase's factors lie in registers above every register of the join phase that reads them back.
        {"edges of 20 in o2 to o5 of a fork phase, inside factors of 20 in o0 and o1 of a join phase",
         phase("hs_fork_phase", 2, wide, false, true) + phase("hs_join_phase", 0, insides, false, true), false, true},
        {"edges of 1 in o2 to o5 of a long fork phase, inside factors of 20 in o0 and o1 of a join phase",
         phase("hs_fork_phase", 2, narrow, true, true) + phase("hs_join_phase", 0, insides, false, true), false, true},
    };
    const std::string longControlPoints = LongControlPointPhase();
    // Nine outputs, one written at a run-time index, keep the LoomC selector off the SIMD path.
    std::string indexedControlPoints =
        "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_temps 1; ";
    for (uint32_t number = 0; number < 9; ++number)
        indexedControlPoints += "dcl_output o" + std::to_string(number) + "; ";
    indexedControlPoints += "dcl_index_range o0, 9; ";
    for (uint32_t number = 0; number < 9; ++number)
        indexedControlPoints += "mov o" + std::to_string(number) + ", v[" + std::to_string(number % 3) + "][0]; ";
    indexedControlPoints += "and r0.x, output_control_point_id, l(3); mov o[r0.x + 4], v[1][0]; ";
    for (uint32_t step = 0; step < 70; ++step)
        indexedControlPoints += "add o0, o0, v[1][0]; ";
    const struct
    {
        const char* what;
        std::string phase;
        uint32_t outputs;
    } controlPointPhases[] = {
        {"without a control-point phase", "", 1},
        {"with a control-point phase", "hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; mov o0, v[0][0]; ret\n", 1},
        {"with a thread for each pair of control points", longControlPoints + "ret\n", 1},
        {"with a long control-point phase of the vec4 path", indexedControlPoints + "ret\n", 9},
    };
    for (const auto& split : splits)
    {
        for (const auto& controlPoints : controlPointPhases)
        {
            SCOPED_TRACE(testing::Message() << split.what << " " << controlPoints.what);
            TARN::Test::SD3D10Shader source =
                AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
                              "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
                              "dcl_max_tess_factor 64.0\n" +
                              controlPoints.phase + split.phases);
            source.inputs = {{{0, 0, 0xF}, {}}};
            for (uint32_t number = 0; number < controlPoints.outputs; ++number)
                source.outputs.push_back({{0, number, 0xF}, {}});
            for (uint32_t number = 0; number < 6; ++number)
            {
                if (split.packsEdges && number >= 2)
                    source.patchConstants.push_back({{9 + number, 2, static_cast<uint8_t>(1u << (number - 2))}, {}});
                else
                    source.patchConstants.push_back({{usageOf(number, split.areInsidesFirst), number, 1}, {}});
            }
            for (uint32_t number = 6; split.hasOtherOutputs && number < 8; ++number)
                source.patchConstants.push_back({{0, number, 1}, {}});
            for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
            {
                SCOPED_TRACE(family == RENDER_CORE_FAMILY::LOOM_C ? "LoomC" : "LoomD");
                SKernelCheck check;
                check.family = family;
                check.shader = SCheckedShader::FromD3D10(source);
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
    }
}

TEST(HullDrivers, EveryInstanceOfEveryPhaseRunsWhereAPhaseHasSeveral)
{
    // Each phase writes a patch constant of its own, so that a phase that no thread comes to leaves its register unwritten.
    // A phase of several instances that does not read its instance stays one phase of that many instances, where the threads
    // of a patch can run them all, and the phases after it are run by the instances past its last.
    const auto phase = [](const std::string& kind, uint32_t instances, uint32_t output, const char* value) {
        const std::string o = "o" + std::to_string(output);
        return "hs_" + kind + "_phase; dcl_" + kind + "_instance_count " + std::to_string(instances) + "; dcl_output " + o +
               ".x; mov " + o + ".x, l(" + value + "); ret\n";
    };
    const struct
    {
        const char* what;
        std::string phases;
        uint32_t lastPatchConstant;
    } rows[] = {
        {"a fork phase of two instances, then a fork phase", phase("fork", 2, 2, "3.0") + phase("fork", 1, 3, "4.0"), 3},
        {"a fork phase, a fork phase of three instances, then a fork phase",
         phase("fork", 1, 2, "3.0") + phase("fork", 3, 3, "4.0") + phase("fork", 1, 4, "5.0"), 4},
        // More instances than a patch is given threads: the phases run them in turn.
        {"a fork phase of twenty instances, then a fork phase", phase("fork", 20, 2, "3.0") + phase("fork", 1, 3, "4.0"), 3},
        {"a join phase of twenty instances, then a join phase", phase("join", 20, 2, "3.0") + phase("join", 1, 3, "4.0"), 3},
        {"a join phase of two instances, then a join phase", phase("join", 2, 2, "3.0") + phase("join", 1, 3, "4.0"), 3},
        {"a fork phase of two instances, a fork phase, a join phase of three instances and a join phase",
         phase("fork", 2, 2, "3.0") + phase("fork", 1, 3, "4.0") + phase("join", 3, 4, "5.0") + phase("join", 1, 5, "6.0"), 5},
        // A phase of no instances never runs, on one thread as on several: the register it would write holds what an
        // earlier phase wrote.
        {"a fork phase of no instances, then a fork phase", phase("fork", 0, 2, "3.0") + phase("fork", 1, 3, "4.0"), 3},
        {"a fork phase, then a fork phase of no instances that writes its register",
         phase("fork", 1, 2, "3.0") + phase("fork", 0, 2, "7.0"), 2},
        {"a join phase, then a join phase of no instances that writes its register",
         phase("join", 1, 2, "3.0") + phase("join", 0, 2, "7.0"), 2},
    };
    for (const auto& row : rows)
        ExpectPhasesComputeOnOneThreadAndOnSeveral(row.what, row.phases, row.lastPatchConstant);
}

TEST(HullDrivers, SubroutinesReadTheInstanceIdOfTheInstanceThatCallsThem)
{
    // The subroutine reads the id, and each instance writes what it gives to the register that its id names. Where the
    // calling phase does not read the id itself, its instances are still run each with its own.
    const auto fork = [](uint32_t instances, const char* id) {
        const std::string count = std::to_string(instances);
        return "hs_fork_phase; dcl_fork_instance_count " + count + "; " + id +
               "dcl_output o2.x; dcl_output o3.x; dcl_output o4.x; dcl_index_range o2.x, 3; dcl_temps 2; "
               "mov r0.x, l(0); call label0; mov o[r0.x + 2].x, r1.x; ret\n";
    };
    const struct
    {
        const char* what;
        std::string phase;
    } rows[] = {
        {"a fork phase of two instances that reads its id", fork(2, "dcl_input fork_instance_id; ")},
        {"a fork phase of three instances that does not read its id", fork(3, "")},
    };
    const std::string subroutine = "label label0; mov r0.x, fork_instance_id; utof r1.x, r0.x; add r1.x, r1.x, l(5.0); ret\n";
    for (const auto& row : rows)
        ExpectPhasesComputeOnOneThreadAndOnSeveral(row.what, row.phase + subroutine, 4);
}

TEST(HullDrivers, InputRegistersIndexedAtRunTimeAcrossAGapReadTheirRanks)
{
    // Registers 3 and 4 of the control points are indexed, by both phases, with register 2 left out below them and without
    // a gap; the control-point phase also writes its indexed outputs at a run-time index. (Preparing the shader fills the
    // gaps of its signatures, so the phases see every register below the highest.)
    for (const bool hasGap : {true, false})
    {
        std::vector<uint32_t> numbers = {0, 1, 3, 4};
        if (!hasGap)
            numbers.insert(numbers.begin() + 2, 2);
        std::string inputs;
        std::string patchInputs;
        std::string outputs;
        for (const uint32_t number : numbers)
        {
            inputs += "dcl_input v[3][" + std::to_string(number) + "]; ";
            patchInputs += "dcl_input vicp[3][" + std::to_string(number) + "]; ";
        }
        for (uint32_t number = 0; number < 5; ++number)
            outputs += "dcl_output o" + std::to_string(number) + "; ";
        TARN::Test::SD3D10Shader source = AssembleD3D10(
            "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
            "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
            "dcl_max_tess_factor 64.0\n"
            "hs_control_point_phase; dcl_input output_control_point_id; " +
            inputs + "dcl_index_range v[3][3], 2; " + outputs +
            "dcl_index_range o3, 2; dcl_temps 1\n"
            "and r0.x, output_control_point_id, l(1); mov o0, v[0][0]; mov o1, v[1][r0.x + 3]; mov o3, v[2][1]; "
            "mov o4, v[0][1].wzyx; mov o[r0.x + 3], v[2][r0.x + 3].zwxy; " +
            "mov o2, v[1][0].yxwz; ret\n"
            "hs_fork_phase; " +
            patchInputs +
            "dcl_index_range vicp[3][3], 2; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; "
            "dcl_output_siv o3.x, 20; dcl_output o4; dcl_temps 1\n"
            "and r0.x, vicp[0][0].x, l(1); add o0.x, vicp[2][r0.x + 3].y, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); "
            "mov o3.x, l(4.0); mov o4, vicp[1][r0.x + 3].wzyx; ret");
        for (const uint32_t number : numbers)
            source.inputs.push_back({{0, number, 0xF}, {}});
        for (uint32_t number = 0; number < 5; ++number)
            source.outputs.push_back({{0, number, 0xF}, {}});
        source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 0xF}, {}}};
        const SCheckedShader checked = SCheckedShader::FromD3D10(source);
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                SCOPED_TRACE(testing::Message() << (hasGap ? "a gap" : "no gap") << ", " << GetGenerationName(family)
                                                << ", level " << static_cast<uint32_t>(level));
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

/// Runs a hull shader on the kernel model on every generation, at levels 0 and 1, against what its IL computes.
void ExpectEveryGenerationComputesIt(const SCheckedShader& checked, const std::string& what)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << what << ", " << GetGenerationName(family) << ", level "
                                            << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.drawsIntegers = true;
            check.shader = checked;
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
}

TEST(HullDrivers, PatchConstantsAcrossAGapReachTheirSlots)
{
    // Behind the four factors, patch constants 5 and 6 with register 4 left out below them (the preparation fills no gap of
    // the patch constants), or 4 to 6 without a gap; the fork phase writes them at a run-time index, which the output table
    // turns into their ranks, or each by its own number.
    const struct
    {
        const char* what;
        const char* writes;
        bool isIndexed;
    } forms[] = {
        {"at a run-time index", "mov o[r0.x + 5], vicp[2][0].wzyx; mov o[r0.y + 5], vicp[1][0].yxwz; ", true},
        {"each by its number", "mov o5, vicp[2][0].wzyx; mov o6, vicp[1][0].yxwz; ", false},
    };
    for (const auto& [what, writes, isIndexed] : forms)
        for (const bool hasGap : {true, false})
        {
            std::vector<uint32_t> numbers = {5, 6};
            if (!hasGap)
                numbers.insert(numbers.begin(), 4);
            std::string declarations;
            for (const uint32_t number : numbers)
                declarations += "dcl_output o" + std::to_string(number) + "; ";
            if (isIndexed)
                declarations += "dcl_index_range o5, 2; ";
            TARN::Test::SD3D10Shader source =
                AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
                              "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
                              "dcl_max_tess_factor 64.0\n"
                              "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_output o0; "
                              "mov o0, v[0][0]; ret\n"
                              "hs_fork_phase; dcl_input vicp[3][0]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; "
                              "dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; " +
                              declarations +
                              "dcl_temps 1\n"
                              // The index is 0 or 1, another in each patch.
                              "and r0.x, vicp[0][0].x, l(1); xor r0.y, r0.x, l(1); mov o0.x, l(1.0); mov o1.x, l(2.0); "
                              "mov o2.x, l(3.0); mov o3.x, l(4.0); " +
                              (hasGap ? std::string() : std::string("mov o4, vicp[0][0].zwxy; ")) + writes + "ret");
            source.inputs = {{{0, 0, 0xF}, {}}};
            source.outputs = {{{0, 0, 0xF}, {}}};
            source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}};
            for (const uint32_t number : numbers)
                source.patchConstants.push_back({{0, number, 0xF}, {}});
            ExpectEveryGenerationComputesIt(SCheckedShader::FromD3D10(source),
                                            std::string(what) + (hasGap ? ", a gap" : ", no gap"));
        }
}

TEST(HullDrivers, AnOutputControlPointThatFillsAGapIsNotCompared)
{
    // The preparation declares output register 2, which the shader never writes: the IL leaves it undefined, and the
    // registers on each side of it reach the slots of their numbers, where the domain stage reads them and where the fork
    // phase reads them back.
    TARN::Test::SD3D10Shader source =
        AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)\n"
                      "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
                      "dcl_max_tess_factor 64.0\n"
                      "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0]; dcl_input v[3][1]; "
                      "dcl_output o0; dcl_output o1; dcl_output o3\n"
                      "mov o0, v[0][0]; mov o1, v[1][1].wzyx; mov o3, v[2][0].yxwz; ret\n"
                      "hs_fork_phase; dcl_input vocp[3][1]; dcl_input vocp[3][3]; dcl_output_siv o0.x, 17; "
                      "dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; dcl_output o4\n"
                      "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); add o4, vocp[2][3], vocp[1][1]; "
                      "ret");
    source.inputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    source.outputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}, {{0, 3, 0xF}, {}}};
    source.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 0xF}, {}}};
    ExpectEveryGenerationComputesIt(SCheckedShader::FromD3D10(source), "a gap at output 2");
}

} // namespace
} // namespace TARN
