// Hull and domain shaders over the forms that their declarations allow: every domain, partitioning and output topology,
// control-point counts from 1 to 32 with an output count apart from the input count, hulls with and without a control-point
// phase, fork phases with instance counts beside join phases that read what the forks wrote, factors read back, outputs
// with a gap, the maximum factor, factors packed in the channels of a register, and domain shaders that read the patch
// constants, the factors among them, and their control points and patch constants at a run-time index. Each form is compiled on
// every generation at both swept levels and run on the model of the machine against the IL evaluator.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

/// The tessellator's declarations as the token stream numbers them.
enum class DOMAIN : uint32_t
{
    ISOLINE = 1,
    TRIANGLE = 2,
    QUAD = 3,
};

enum class PARTITIONING : uint32_t
{
    INTEGER = 1,
    POWER_OF_TWO = 2,
    FRACTIONAL_ODD = 3,
    FRACTIONAL_EVEN = 4,
};

enum class TOPOLOGY : uint32_t
{
    POINT = 1,
    LINE = 2,
    TRIANGLE_CW = 3,
    TRIANGLE_CCW = 4,
};

/// The system values of the factors as the token stream numbers them: the first edge factor of each domain.
constexpr uint32_t g_cFirstQuadFactor = 11;
constexpr uint32_t g_cFirstTriangleFactor = 17;
constexpr uint32_t g_cFirstLineFactor = 21;

struct SFactorLayout
{
    uint32_t firstUsage;
    /// The edge factors, or for lines the detail and density factors.
    uint32_t edges;
    uint32_t insides;
};

SFactorLayout FactorsOf(DOMAIN domain)
{
    switch (domain)
    {
    case DOMAIN::QUAD: return {g_cFirstQuadFactor, 4, 2};
    case DOMAIN::TRIANGLE: return {g_cFirstTriangleFactor, 3, 1};
    default: return {g_cFirstLineFactor, 2, 0};
    }
}

/// How the patch-constant phases share the work of writing the factors and one more patch constant.
enum class PATCH_PHASES : uint8_t
{
    /// One fork phase writes everything.
    ONE_FORK,
    /// A fork phase of an instance for each edge writes the edges through an index range, a second one of an instance for
    /// each inside factor writes those, and a third the further constant.
    INSTANCED_FORKS,
    /// A fork phase writes the edges and the further constant; a join phase of two instances reads both back and writes the
    /// inside factors.
    FORK_THEN_JOIN,
    /// Fork phases write every factor; a join phase reads the inside factors and the edges back and writes the further
    /// constant from them.
    JOIN_READS_THE_FACTORS,
};

struct STessellationForm
{
    const char* item;
    DOMAIN domain;
    PARTITIONING partitioning;
    TOPOLOGY topology;
    uint32_t inputPoints;
    uint32_t outputPoints;
    bool hasControlPointPhase;
    PATCH_PHASES phases;
    /// Output registers leave one out: the second control-point output is o2, and the further patch constant stands one
    /// register past the factors.
    bool hasGap = false;
    /// The maximum factor that the hull declares, none when empty.
    const char* maxFactor = nullptr;
};

std::string Number(uint32_t value)
{
    return std::to_string(value);
}

/// The register of the second control-point value and of the further patch constant.
uint32_t SecondPointRegister(const STessellationForm& form)
{
    return form.hasGap ? 2 : 1;
}

uint32_t FurtherConstantRegister(const STessellationForm& form)
{
    const SFactorLayout factors = FactorsOf(form.domain);
    return factors.edges + factors.insides + (form.hasGap ? 1 : 0);
}

/// A factor at least 1 drawn from an input control point, so that each patch sees factors of its own.
std::string FactorFrom(const std::string& destination, const std::string& point, char channel)
{
    return "mad " + destination + ", |vicp[" + point + "][0]." + channel + "|, l(2.0), l(1.0); ";
}

std::string FactorDeclarations(const SFactorLayout& factors, uint32_t first, uint32_t count)
{
    std::string text;
    for (uint32_t number = first; number < first + count; ++number)
        text += "dcl_output_siv o" + Number(number) + ".x, " + Number(factors.firstUsage + number) + "; ";
    return text;
}

/// Writes factors `first` to `first + count` from the input control points, one phase instance each where `instanced`.
std::string FactorPhase(const STessellationForm& form, uint32_t first, uint32_t count, bool instanced)
{
    const SFactorLayout factors = FactorsOf(form.domain);
    const std::string points = "dcl_input vicp[" + Number(form.inputPoints) + "][0]; ";
    std::string text = "hs_fork_phase; ";
    if (!instanced)
    {
        text += points + FactorDeclarations(factors, first, count);
        for (uint32_t number = first; number < first + count; ++number)
            text += FactorFrom("o" + Number(number) + ".x", Number(number % form.inputPoints), "xyzw"[number % 4]);
        return text + "ret; ";
    }
    // Each instance reads the control point of its number, as far as the patch has them.
    text += "dcl_fork_instance_count " + Number(count) + "; dcl_input fork_instance_id; " + points +
            FactorDeclarations(factors, first, count) + "dcl_index_range o" + Number(first) + ".x, " + Number(count) +
            "; dcl_temps 1; udiv null, r0.x, fork_instance_id.x, l(" + Number(form.inputPoints) + "); ";
    text += "mad r0.y, |vicp[r0.x + 0][0].y|, l(2.0), l(1.0); mov r0.x, fork_instance_id.x; ";
    return text + "mov o[r0.x + " + Number(first) + "].x, r0.y; ret; ";
}

std::string HullText(const STessellationForm& form)
{
    const SFactorLayout factors = FactorsOf(form.domain);
    const std::string inputs = Number(form.inputPoints);
    const std::string further = Number(FurtherConstantRegister(form));
    std::string text = "hs_5_0; hs_decls; dcl_input_control_point_count.mode(" + inputs +
                       "); dcl_output_control_point_count.mode(" + Number(form.outputPoints) + "); dcl_tess_domain.mode(" +
                       Number(static_cast<uint32_t>(form.domain)) + "); dcl_tess_partitioning.mode(" +
                       Number(static_cast<uint32_t>(form.partitioning)) + "); dcl_tess_output_primitive.mode(" +
                       Number(static_cast<uint32_t>(form.topology)) + "); ";
    if (form.maxFactor)
        text += std::string("dcl_max_tess_factor ") + form.maxFactor + "; ";
    if (form.hasControlPointPhase)
    {
        // Each output point reads an input point at its own number, wrapped to the input count, and the last input point.
        const std::string second = Number(SecondPointRegister(form));
        text += "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[" + inputs + "][0]; dcl_input v[" +
                inputs + "][1]; dcl_output o0; dcl_output o" + second +
                "; dcl_temps 1; udiv null, r0.x, output_control_point_id, l(" + inputs +
                "); add o0, v[r0.x + 0][0], v[0][1]; utof r0.y, output_control_point_id; mad o" + second + ", v[" +
                Number(form.inputPoints - 1) + "][1], r0.yyyy, v[r0.x + 0][1]; ret; ";
    }
    const std::string furtherDeclaration = "dcl_output o" + further + "; ";
    // The further constant sums an input point and, where the hull has its own, an output point.
    const std::string furtherWrite =
        form.hasControlPointPhase
            ? "dcl_input vocp[" + Number(form.outputPoints) + "][0]; " + furtherDeclaration + "add o" + further +
                  ", vicp[0][1], vocp[" + Number(form.outputPoints - 1) + "][0]; "
            : furtherDeclaration + "mul o" + further + ", vicp[" + Number(form.inputPoints - 1) + "][1], l(0.5, 1.5, 2.5, 3.5); ";
    const std::string furtherInputs = "dcl_input vicp[" + inputs + "][1]; ";
    switch (form.phases)
    {
    case PATCH_PHASES::ONE_FORK:
        text += FactorPhase(form, 0, factors.edges + factors.insides, false) + "hs_fork_phase; " + furtherInputs + furtherWrite +
                "ret; ";
        break;
    case PATCH_PHASES::INSTANCED_FORKS:
        text += FactorPhase(form, 0, factors.edges, true);
        if (factors.insides)
            text += FactorPhase(form, factors.edges, factors.insides, true);
        text += "hs_fork_phase; " + furtherInputs + furtherWrite + "ret; ";
        break;
    case PATCH_PHASES::FORK_THEN_JOIN: {
        text += FactorPhase(form, 0, factors.edges, false) + "hs_fork_phase; " + furtherInputs + furtherWrite + "ret; ";
        // Two instances of the join: each writes an inside factor from an edge and the further constant, both read back.
        const uint32_t insides = factors.insides ? factors.insides : 0;
        if (insides == 0)
            break;
        text += "hs_join_phase; dcl_join_instance_count " + Number(insides) + "; dcl_input join_instance_id; dcl_input vpc" +
                further + "; ";
        for (uint32_t edge = 0; edge < factors.edges; ++edge)
            text += "dcl_input vpc" + Number(edge) + ".x; ";
        text += FactorDeclarations(factors, factors.edges, insides);
        if (insides > 1)
            text += "dcl_index_range o" + Number(factors.edges) + ".x, " + Number(insides) + "; ";
        text += "dcl_temps 1; mov r0.x, join_instance_id; add r0.y, vpc" + Number(factors.edges - 1) + ".x, |vpc" + further +
                ".y|; max r0.y, r0.y, vpc0.x; ";
        // A single inside factor is named directly: an output indexed at run time needs a range.
        text += (insides > 1 ? "mov o[r0.x + " + Number(factors.edges) + "].x" : "mov o" + Number(factors.edges) + ".x") +
                ", r0.y; ret; ";
        break;
    }
    case PATCH_PHASES::JOIN_READS_THE_FACTORS: {
        text += FactorPhase(form, 0, factors.edges, false);
        if (factors.insides)
            text += FactorPhase(form, factors.edges, factors.insides, false);
        text += "hs_join_phase; ";
        const uint32_t count = factors.edges + factors.insides;
        for (uint32_t number = 0; number < count; ++number)
            text += "dcl_input vpc" + Number(number) + ".x; ";
        text += furtherDeclaration + "dcl_temps 1; mov r0.x, vpc0.x; ";
        for (uint32_t number = 1; number < count; ++number)
            text += "mad r0.x, r0.x, l(0.5), vpc" + Number(number) + ".x; ";
        text += "mov o" + further + ", r0.xxxx; mov o" + further + ".y, vpc" + Number(count - 1) + ".x; ret; ";
        break;
    }
    }
    return text;
}

/// The signatures that the hull and domain rows share: two registers of each control point, the factors, then the further
/// constant.
void AddSignatures(const STessellationForm& form, bool isHull, SD3D10Shader& shader)
{
    const SFactorLayout factors = FactorsOf(form.domain);
    shader.inputs = {{{0, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    shader.outputs = isHull ? std::vector<SD3D11SignatureEntry>{{{0, 0, 0xF}, {}}, {{0, SecondPointRegister(form), 0xF}, {}}}
                            : std::vector<SD3D11SignatureEntry>{{{1, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
    for (uint32_t number = 0; number < factors.edges + factors.insides; ++number)
        shader.patchConstants.push_back({{factors.firstUsage + number, number, 1}, {}});
    shader.patchConstants.push_back({{0, FurtherConstantRegister(form), 0xF}, {}});
}

/// A domain shader of the hull's patch: it weighs its control points by the domain point, reads one at a run-time index,
/// and reads the factors back with the further constant.
std::string DomainText(const STessellationForm& form)
{
    const SFactorLayout factors = FactorsOf(form.domain);
    const std::string points = Number(form.outputPoints);
    const std::string further = Number(FurtherConstantRegister(form));
    const char* coordinates = form.domain == DOMAIN::TRIANGLE ? "xyz" : "xy";
    std::string text = "ds_5_0; dcl_input_control_point_count.mode(" + points + "); dcl_tess_domain.mode(" +
                       Number(static_cast<uint32_t>(form.domain)) + "); dcl_input domain_point." + coordinates +
                       "; dcl_input vicp[" + points + "][0]; dcl_input vicp[" + points + "][1]; ";
    const uint32_t count = factors.edges + factors.insides;
    for (uint32_t number = 0; number < count; ++number)
        text += "dcl_input_siv vpc" + Number(number) + ".x, " + Number(factors.firstUsage + number) + "; ";
    text += "dcl_input vpc" + further + "; dcl_output_siv o0, 1; dcl_output o1; dcl_temps 2; ";
    // The point that the domain point's first coordinate picks, whatever its sign or size.
    text += "mul r0.x, |domain_point.x|, l(" + points + ".0); ftou r0.x, r0.x; udiv null, r0.x, r0.x, l(" + points + "); ";
    text +=
        "mul r1, vicp[0][0], domain_point.xxxx; mad r1, vicp[" + Number(form.outputPoints - 1) + "][0], domain_point.yyyy, r1; ";
    if (form.domain == DOMAIN::TRIANGLE)
        text += "mad r1, vicp[" + Number(form.outputPoints / 2) + "][1], domain_point.zzzz, r1; ";
    text += "add o0, r1, vicp[r0.x + 0][1]; mov r0.y, vpc0.x; ";
    for (uint32_t number = 1; number < count; ++number)
        text += "add r0.y, r0.y, vpc" + Number(number) + ".x; ";
    return text + "mad o1, vpc" + further + ", r0.yyyy, vicp[r0.x + 0][0]; ret";
}

using enum DOMAIN;
using enum PARTITIONING;
using enum TOPOLOGY;
using enum PATCH_PHASES;

const STessellationForm g_cForms[] = {
    {"quads of integer factors, triangles clockwise, 4 points to 4", QUAD, INTEGER, TRIANGLE_CW, 4, 4, true, ONE_FORK},
    {"quads of powers of two, triangles counter-clockwise, 16 points to 16", QUAD, POWER_OF_TWO, TRIANGLE_CCW, 16, 16, true,
     INSTANCED_FORKS},
    {"quads of odd fractions, points, 32 points to 16", QUAD, FRACTIONAL_ODD, POINT, 32, 16, true, FORK_THEN_JOIN},
    {"quads of even fractions, 3 points to 4, factors read back", QUAD, FRACTIONAL_EVEN, TRIANGLE_CW, 3, 4, true,
     JOIN_READS_THE_FACTORS},
    {"quads, 16 points passed through", QUAD, INTEGER, TRIANGLE_CCW, 16, 16, false, INSTANCED_FORKS},
    {"quads, 1 point passed through, a maximum factor", QUAD, FRACTIONAL_ODD, TRIANGLE_CW, 1, 1, false, FORK_THEN_JOIN, false,
     "16.0"},
    {"quads, outputs with a gap, 4 points to 32", QUAD, INTEGER, TRIANGLE_CW, 4, 32, true, ONE_FORK, true},
    {"triangles of integer factors, 3 points to 3", TRIANGLE, INTEGER, TRIANGLE_CW, 3, 3, true, ONE_FORK},
    {"triangles of powers of two, points, 3 points to 1", TRIANGLE, POWER_OF_TWO, POINT, 3, 1, true, INSTANCED_FORKS},
    {"triangles of odd fractions, 1 point to 3", TRIANGLE, FRACTIONAL_ODD, TRIANGLE_CCW, 1, 3, true, FORK_THEN_JOIN},
    {"triangles of even fractions, 3 points passed through, factors read back", TRIANGLE, FRACTIONAL_EVEN, TRIANGLE_CW, 3, 3,
     false, JOIN_READS_THE_FACTORS},
    {"triangles, 32 points passed through, a maximum factor", TRIANGLE, INTEGER, TRIANGLE_CCW, 32, 32, false, ONE_FORK, false,
     "7.5"},
    {"triangles, outputs with a gap, 16 points to 3", TRIANGLE, FRACTIONAL_ODD, TRIANGLE_CW, 16, 3, true, INSTANCED_FORKS, true},
    {"lines of integer factors, lines, 4 points to 4", ISOLINE, INTEGER, LINE, 4, 4, true, ONE_FORK},
    {"lines of powers of two, points, 3 points to 16", ISOLINE, POWER_OF_TWO, POINT, 3, 16, true, INSTANCED_FORKS},
    {"lines of odd fractions, 1 point passed through, factors read back", ISOLINE, FRACTIONAL_ODD, LINE, 1, 1, false,
     JOIN_READS_THE_FACTORS},
    {"lines of even fractions, outputs with a gap, 32 points to 4", ISOLINE, FRACTIONAL_EVEN, LINE, 32, 4, true, FORK_THEN_JOIN,
     true},
};

class TessellationForms : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
};

constexpr OPTIMIZER_LEVEL g_cLevels[] = {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1};

/// `stop` is the reason that the model gives where it cannot run the kernel; empty where it runs it.
void ExpectComputesWhatItsILComputes(RENDER_CORE_FAMILY family, const std::string& item, const SD3D10Shader& shader,
                                     const std::string& stop = "")
{
    for (const OPTIMIZER_LEVEL level : g_cLevels)
    {
        SCOPED_TRACE(item + ", level " + Number(static_cast<uint32_t>(level)));
        SKernelCheck check;
        check.family = family;
        check.level = level;
        check.shader = SCheckedShader::FromD3D10(shader);
        CKernelModel model;
        const std::string difference = CheckKernel(check, &model).difference;
        if (stop.empty())
            EXPECT_EQ(difference, "");
        else
            EXPECT_EQ(difference, "the machine stops: not delivered: " + stop);
    }
}

TEST_P(TessellationForms, HullsComputeWhatTheirILComputes)
{
    for (const STessellationForm& form : g_cForms)
    {
        SD3D10Shader hull = AssembleD3D10(HullText(form));
        AddSignatures(form, true, hull);
        ExpectComputesWhatItsILComputes(GetParam(), std::string("hull: ") + form.item, hull);
    }
}

TEST_P(TessellationForms, DomainsComputeWhatTheirILComputes)
{
    for (const STessellationForm& form : g_cForms)
    {
        SD3D10Shader domain = AssembleD3D10(DomainText(form));
        AddSignatures(form, false, domain);
        ExpectComputesWhatItsILComputes(GetParam(), std::string("domain: ") + form.item, domain);
    }
}

/// Forms apart from the generated ones, with the patch constants' signature.
struct SWrittenForm
{
    const char* item;
    const char* text;
    std::vector<SD3D11SignatureEntry> patchConstants;
};

const SWrittenForm g_cWrittenForms[] = {
    {"hull: every quad factor packed in the channels of two registers, beside a further constant",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(4); dcl_output_control_point_count.mode(4);"
     "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_input vicp[4][0]; dcl_output_siv o0.x, 11; dcl_output_siv o0.y, 12; dcl_output_siv o0.z, 13;"
     "dcl_output_siv o0.w, 14; dcl_output_siv o1.x, 15; dcl_output_siv o1.y, 16; dcl_output o1.zw;"
     "mad o0, |vicp[1][0]|, l(2.0), l(1.0); mad o1, |vicp[2][0]|, l(3.0), l(1.0); ret",
     {{{11, 0, 1}, {}},
      {{12, 0, 2}, {}},
      {{13, 0, 4}, {}},
      {{14, 0, 8}, {}},
      {{15, 1, 1}, {}},
      {{16, 1, 2}, {}},
      {{0, 1, 12}, {}}}},
    // Inside factors far above the edges, which the factor checks flag where the generation has them.
    {"hull: packed quad factors of edges of 1 and inside factors of 20",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(4); dcl_output_control_point_count.mode(4);"
     "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_output_siv o0.x, 11; dcl_output_siv o0.y, 12; dcl_output_siv o0.z, 13; dcl_output_siv o0.w, 14;"
     "dcl_output_siv o1.x, 15; dcl_output_siv o1.y, 16; mov o0, l(1.0, 1.0, 1.0, 1.0); mov o1.xy, l(20.0, 20.0, 0, 0); ret",
     {{{11, 0, 1}, {}}, {{12, 0, 2}, {}}, {{13, 0, 4}, {}}, {{14, 0, 8}, {}}, {{15, 1, 1}, {}}, {{16, 1, 2}, {}}}},
    {"hull: fork phases read the output control points at a run-time index",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(4);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(3); dcl_tess_output_primitive.mode(3); hs_control_point_phase;"
     "dcl_input output_control_point_id; dcl_input v[3][0]; dcl_output o0; dcl_temps 1;"
     "utof r0.x, output_control_point_id; mul o0, v[1][0], r0.xxxx; ret; hs_fork_phase; dcl_fork_instance_count 3;"
     "dcl_input fork_instance_id; dcl_input vocp[4][0]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18;"
     "dcl_output_siv o2.x, 19; dcl_index_range o0.x, 3; dcl_temps 1; mov r0.x, fork_instance_id;"
     "mad r0.y, |vocp[r0.x + 1][0].x|, l(2.0), l(1.0); mov o[r0.x + 0].x, r0.y; ret; hs_fork_phase;"
     "dcl_output_siv o3.x, 20; dcl_input vocp[4][0]; mad o3.x, |vocp[3][0].y|, l(2.0), l(1.0); ret",
     {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}}},
    // Instances past the first return early: each instance writes its own edge and leaves the others' edges as they were,
    // and the first goes on to write a further constant.
    {"hull: instances of a fork phase that return early, each after its own edge",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_fork_instance_count 3; dcl_input fork_instance_id; dcl_input vicp[3][0]; dcl_output_siv o0.x, 17;"
     "dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_index_range o0.x, 3; dcl_output o4.x; dcl_temps 1;"
     "mov r0.x, fork_instance_id; mad r0.y, |vicp[r0.x + 0][0].y|, l(2.0), l(1.0); mov o[r0.x + 0].x, r0.y; retc r0.x;"
     "mov o4.x, l(5.0); ret; hs_fork_phase; dcl_input vicp[3][0]; dcl_output_siv o3.x, 20;"
     "mad o3.x, |vicp[1][0].x|, l(2.0), l(1.0); ret",
     {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 1}, {}}}},
    // The same, where the return lies in a loop, or in a switch in a loop: the return leaves the instance, not only the
    // construct around it.
    {"hull: instances of a fork phase that return early from a loop, each after its own edge",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_fork_instance_count 3; dcl_input fork_instance_id; dcl_input vicp[3][0]; dcl_output_siv o0.x, 17;"
     "dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_index_range o0.x, 3; dcl_output o4.x; dcl_temps 1;"
     "mov r0.x, fork_instance_id; mad r0.y, |vicp[r0.x + 0][0].y|, l(2.0), l(1.0); mov o[r0.x + 0].x, r0.y;"
     "loop; retc r0.x; break; endloop;"
     "mov o4.x, l(5.0); ret; hs_fork_phase; dcl_input vicp[3][0]; dcl_output_siv o3.x, 20;"
     "mad o3.x, |vicp[1][0].x|, l(2.0), l(1.0); ret",
     {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 1}, {}}}},
    {"hull: instances of a fork phase that return early from a switch in a loop, each after its own edge",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_fork_instance_count 3; dcl_input fork_instance_id; dcl_input vicp[3][0]; dcl_output_siv o0.x, 17;"
     "dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_index_range o0.x, 3; dcl_output o4.x; dcl_temps 1;"
     "mov r0.x, fork_instance_id; mad r0.y, |vicp[r0.x + 0][0].y|, l(2.0), l(1.0); mov o[r0.x + 0].x, r0.y;"
     "loop; switch r0.x; case l(0); break; default; ret; endswitch; break; endloop;"
     "mov o4.x, l(5.0); ret; hs_fork_phase; dcl_input vicp[3][0]; dcl_output_siv o3.x, 20;"
     "mad o3.x, |vicp[1][0].x|, l(2.0), l(1.0); ret",
     {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 1}, {}}}},
    {"hull: a line's detail factor from a fork phase, its density from a join phase that reads the detail back",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(1); dcl_output_control_point_count.mode(1);"
     "dcl_tess_domain.mode(1); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(2); hs_fork_phase;"
     "dcl_input vicp[1][0]; dcl_output_siv o0.x, 21; mad o0.x, |vicp[0][0].x|, l(2.0), l(1.0); ret; hs_join_phase;"
     "dcl_input vpc0.x; dcl_output_siv o1.x, 22; add o1.x, vpc0.x, l(1.0); ret",
     {{{21, 0, 1}, {}}, {{22, 1, 1}, {}}}},
    // The vec4 path starts each declared output at (0, 0, 0, 1); what the IL never writes has no value to compare.
    {"hull: a control-point output and a patch constant declared and never written",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_control_point_phase;"
     "dcl_input output_control_point_id; dcl_input v[3][0]; dcl_output o0; dcl_output o1; dcl_temps 1;"
     "utof r0.x, output_control_point_id; mul o0, v[1][0], r0.xxxx; ret; hs_fork_phase; dcl_output_siv o0.x, 17;"
     "dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20; dcl_output o4; dcl_input vicp[3][0];"
     "mad o0.x, |vicp[0][0].x|, l(2.0), l(1.0); mov o1.x, l(3.0); mov o2.x, l(4.0); mov o3.x, l(5.0); ret",
     {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 0xF}, {}}}},
    {"domain: patch constants read at a run-time index",
     "ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_input domain_point.xyz;"
     "dcl_input vicp[3][0]; dcl_input vpc4; dcl_input vpc5; dcl_input vpc6; dcl_index_range vpc4, 3;"
     "dcl_output_siv o0, 1; dcl_output o1; dcl_temps 1; ftou r0.x, |domain_point.x|; udiv null, r0.x, r0.x, l(3);"
     "mov o1, vpc[r0.x + 4]; mul o0, vicp[2][0], domain_point.zzzz; ret",
     {{{17, 0, 1}, {}},
      {{18, 1, 1}, {}},
      {{19, 2, 1}, {}},
      {{20, 3, 1}, {}},
      {{0, 4, 0xF}, {}},
      {{0, 5, 0xF}, {}},
      {{0, 6, 0xF}, {}}}},
};

TEST_P(TessellationForms, PackedFactorsAndRunTimeIndicesComputeWhatTheirILComputes)
{
    for (const SWrittenForm& form : g_cWrittenForms)
    {
        SD3D10Shader shader = AssembleD3D10(form.text);
        shader.inputs = {{{0, 0, 0xF}, {}}};
        shader.outputs = shader.GetStage() == SHADER_TYPE::HULL
                             ? std::vector<SD3D11SignatureEntry>{{{0, 0, 0xF}, {}}}
                             : std::vector<SD3D11SignatureEntry>{{{1, 0, 0xF}, {}}, {{0, 1, 0xF}, {}}};
        shader.patchConstants = form.patchConstants;
        ExpectComputesWhatItsILComputes(GetParam(), form.item, shader);
    }
}

/// Hulls whose signatures are given apart from the shared ones.
struct SSignedForm
{
    const char* item;
    const char* text;
    std::vector<SD3D11SignatureEntry> inputs;
    std::vector<SD3D11SignatureEntry> patchConstants;
};

const SSignedForm g_cSignedForms[] = {
    // The output control points are the input ones, whose signature leaves register 1 out.
    {"pass-through hull whose input signature leaves a gap",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_input vicp[3][0]; dcl_input vicp[3][2]; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19;"
     "dcl_output_siv o3.x, 20; mad o0.x, |vicp[0][0].x|, l(2.0), l(1.0); mad o1.x, |vicp[1][2].y|, l(2.0), l(1.0);"
     "mov o2.x, l(4.0); mad o3.x, |vicp[2][2].x|, l(2.0), l(1.0); ret",
     {{{0, 0, 0xF}, {}}, {{0, 2, 0xF}, {}}},
     {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}}},
    // Edges of 1 and inside factors of 20, which the factor checks flag, written by phases that read nothing of each other.
    {"quad edges from a fork phase, inside factors from a join phase that reads none of them",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(4); dcl_output_control_point_count.mode(4);"
     "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12; dcl_output_siv o2.x, 13; dcl_output_siv o3.x, 14;"
     "mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); ret; hs_join_phase;"
     "dcl_output_siv o4.x, 15; dcl_output_siv o5.x, 16; mov o4.x, l(20.0); mov o5.x, l(20.0); ret",
     {{{0, 0, 0xF}, {}}},
     {{{11, 0, 1}, {}}, {{12, 1, 1}, {}}, {{13, 2, 1}, {}}, {{14, 3, 1}, {}}, {{15, 4, 1}, {}}, {{16, 5, 1}, {}}}},
    {"quad edges from an instanced fork phase, inside factors from another fork phase",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(4); dcl_output_control_point_count.mode(4);"
     "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_fork_instance_count 4; dcl_input fork_instance_id; dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12;"
     "dcl_output_siv o2.x, 13; dcl_output_siv o3.x, 14; dcl_index_range o0.x, 4; dcl_temps 1; mov r0.x, fork_instance_id;"
     "mov o[r0.x + 0].x, l(1.0); ret; hs_fork_phase; dcl_output_siv o4.x, 15; dcl_output_siv o5.x, 16;"
     "mov o4.x, l(20.0); mov o5.x, l(20.0); ret",
     {{{0, 0, 0xF}, {}}},
     {{{11, 0, 1}, {}}, {{12, 1, 1}, {}}, {{13, 2, 1}, {}}, {{14, 3, 1}, {}}, {{15, 4, 1}, {}}, {{16, 5, 1}, {}}}},
    {"quad inside factors from a fork phase, edges from an instanced fork phase behind it",
     "hs_5_0; hs_decls; dcl_input_control_point_count.mode(4); dcl_output_control_point_count.mode(4);"
     "dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); hs_fork_phase;"
     "dcl_output_siv o4.x, 15; dcl_output_siv o5.x, 16; mov o4.x, l(20.0); mov o5.x, l(20.0); ret; hs_fork_phase;"
     "dcl_fork_instance_count 4; dcl_input fork_instance_id; dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12;"
     "dcl_output_siv o2.x, 13; dcl_output_siv o3.x, 14; dcl_index_range o0.x, 4; dcl_temps 1; mov r0.x, fork_instance_id;"
     "mov o[r0.x + 0].x, l(1.0); ret",
     {{{0, 0, 0xF}, {}}},
     {{{11, 0, 1}, {}}, {{12, 1, 1}, {}}, {{13, 2, 1}, {}}, {{14, 3, 1}, {}}, {{15, 4, 1}, {}}, {{16, 5, 1}, {}}}},
};

TEST_P(TessellationForms, HullsOfTheirOwnSignaturesComputeWhatTheirILComputes)
{
    for (const SSignedForm& form : g_cSignedForms)
    {
        SD3D10Shader shader = AssembleD3D10(form.text);
        shader.inputs = form.inputs;
        shader.outputs = form.inputs;
        shader.patchConstants = form.patchConstants;
        ExpectComputesWhatItsILComputes(GetParam(), form.item, shader);
    }
}

TEST_P(TessellationForms, InstancesThatReturnFromNestedFlowLeaveOnlyTheirOwnInstance)
{
    // Each instance writes its own edge; those past the first return from within the flow, and only the first comes on
    // to the further constant, which holds the number of the instance that writes it last. An instance whose return left
    // only the constructs around it would write its own number there.
    const struct
    {
        const char* item;
        const char* flow;
    } flows[] = {
        {"two loops deep", "loop; loop; retc.nz r0.x; break; endloop; break; endloop; "},
        {"a switch in a switch",
         "switch r0.x; case l(0); break; default; switch r0.x; case l(1); ret; default; ret; endswitch; break; endswitch; "},
        {"the round of a loop that the instance's number gives",
         "mov r0.z, l(0); loop; uge r0.w, r0.z, l(3); breakc.nz r0.w; ieq r0.w, r0.z, r0.x; and r0.w, r0.w, r0.x; "
         "retc.nz r0.w; iadd r0.z, r0.z, l(1); endloop; "},
    };
    for (const auto& flow : flows)
    {
        SD3D10Shader shader = AssembleD3D10(
            std::string("hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3); "
                        "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); "
                        "hs_fork_phase; dcl_fork_instance_count 3; dcl_input fork_instance_id; dcl_input vicp[3][0]; "
                        "dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_index_range o0.x, 3; "
                        "dcl_output o4.x; dcl_temps 2; mov r0.x, fork_instance_id; "
                        "mad r0.y, |vicp[r0.x + 0][0].y|, l(2.0), l(1.0); mov o[r0.x + 0].x, r0.y; ") +
            flow.flow +
            "utof r1.y, r0.x; add o4.x, r1.y, l(5.0); ret; hs_fork_phase; dcl_input vicp[3][0]; dcl_output_siv o3.x, 20; "
            "mad o3.x, |vicp[1][0].x|, l(2.0), l(1.0); ret");
        shader.inputs = {{{0, 0, 0xF}, {}}};
        shader.outputs = {{{0, 0, 0xF}, {}}};
        shader.patchConstants = {{{17, 0, 1}, {}}, {{18, 1, 1}, {}}, {{19, 2, 1}, {}}, {{20, 3, 1}, {}}, {{0, 4, 1}, {}}};
        ExpectComputesWhatItsILComputes(GetParam(), std::string("hull: instances that return from ") + flow.item, shader);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, TessellationForms, testing::ValuesIn(g_cTestGenerations),
                         [](const testing::TestParamInfo<RENDER_CORE_FAMILY>& generation) {
                             return std::string(GetGenerationName(generation.param));
                         });

} // namespace
} // namespace TARN::Test
