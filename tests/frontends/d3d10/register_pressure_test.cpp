// Programs that keep more values live at once than the register file holds: read late in straight code, carried around
// loops, split between the arms of a branch, handed through a subroutine, held across loads and parked in an indexable
// array, with doubles among them, in each stage and at each width that the stage takes. Each is taken through the whole compile
// on every generation at both swept levels, its register allocation judged by the allocation checker, and run on the model of the
// machine against the IL evaluator.
#include "tests/frontends/uncommon_forms.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/regalloc/compile_allocation_check.h"

#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

std::string Number(uint32_t value)
{
    return std::to_string(value);
}

SCheckedShader FromText(const std::string& text)
{
    return SCheckedShader::FromD3D10(AssembleD3D10(text));
}

std::string Register(uint32_t number)
{
    return "r" + Number(number);
}

/// How the live values are used after they are made.
enum class USE : uint8_t
{
    /// Summed in the order opposite to the one that made them.
    LATE,
    /// Read and changed on each turn of a loop, then summed.
    IN_A_LOOP,
    /// Half read and changed in one arm of a branch, half in the other, then summed.
    ACROSS_A_BRANCH,
    /// Read and changed by a subroutine, then summed.
    ACROSS_A_CALL,
    /// Each changed by a load from a raw buffer at an address that it gives, then summed.
    ACROSS_LOADS,
    /// Half kept in an indexable array at run-time indices while the other half is read and changed, then read back; then
    /// all are summed.
    THROUGH_AN_ARRAY,
};

struct SPressure
{
    uint32_t live = 0;
    USE use = USE::LATE;
    /// The first two channels of each value hold a double, the last two an integer.
    bool hasDoubles = false;
};

/// The temporaries that a program of the pressure takes: r0 the seed, r1 the sum, the values and a counter.
uint32_t Temporaries(const SPressure& pressure)
{
    return pressure.live + 3;
}

/// The declarations, the main program's part and the subroutine of a program that starts with four small unsigned integers in r0
/// and leaves its result in r1.
struct SPressureText
{
    std::string declarations;
    std::string body;
    std::string subroutines;
};

/// Takes value `value` on into the sum: xor of integers, the sum of doubles.
std::string Accumulate(const SPressure& pressure, uint32_t value)
{
    if (pressure.hasDoubles)
        return "dadd r1.xy, r1.xyxy, " + Register(value) + ".xyxy; xor r1.zw, r1.zzzw, " + Register(value) + ".zzzw;";
    return "xor r1, r1, " + Register(value) + ";";
}

/// Changes value `value` by the sum so far, so that it stays live to its last read.
std::string Change(const SPressure& pressure, uint32_t value)
{
    if (pressure.hasDoubles)
        return "dadd " + Register(value) + ".xy, " + Register(value) + ".xyxy, l(1.0, 0, 0, 0); iadd " + Register(value) +
               ".zw, " + Register(value) + ".zzzw, r1.zzzw;";
    return "iadd " + Register(value) + ", " + Register(value) + ", r1;";
}

SPressureText MakePressure(const SPressure& pressure)
{
    const uint32_t first = 2;
    const uint32_t last = first + pressure.live - 1;
    const std::string counter = Register(last + 1);
    std::string body;
    if (pressure.hasDoubles)
    {
        body = "utof r1.xy, r0.xyxx; ftod r2.xy, r1.x; mov r2.zw, r0.zzzw; ftod r1.xy, r1.y; mov r1.zw, l(0, 0, 0, 0);";
        for (uint32_t value = first + 1; value <= last; ++value)
            body += "dadd " + Register(value) + ".xy, " + Register(value - 1) + ".xyxy, r1.xyxy; imad " + Register(value) +
                    ".zw, " + Register(value - 1) + ".zzzw, l(0, 0, 3, 5), r0.zzzw;";
        body += "mov r1, l(0, 0, 0, 0);";
    }
    else
    {
        body = "mov r2, r0;";
        for (uint32_t value = first + 1; value <= last; ++value)
            body += "imad " + Register(value) + ", " + Register(value - 1) + ", l(3, 5, 7, 9), r0.yzwx;";
        body += "mov r1, l(0, 0, 0, 0);";
    }
    std::string subroutines;
    std::string declarations;
    switch (pressure.use)
    {
    case USE::LATE: break;
    case USE::IN_A_LOOP:
        body += "and " + counter + ".x, r0.x, l(3); iadd " + counter + ".x, " + counter + ".x, l(1); loop; ieq " + counter +
                ".y, " + counter + ".x, l(0); breakc.nz " + counter + ".y;";
        for (uint32_t value = first; value <= last; ++value)
            body += Accumulate(pressure, value) + Change(pressure, value);
        body += "iadd " + counter + ".x, " + counter + ".x, l(-1); endloop;";
        break;
    case USE::ACROSS_A_BRANCH:
        body += "ult " + counter + ".x, r0.x, r0.y; if.nz " + counter + ".x;";
        for (uint32_t value = first; value <= last; value += 2)
            body += Accumulate(pressure, value) + Change(pressure, value);
        body += "else;";
        for (uint32_t value = first + 1; value <= last; value += 2)
            body += Accumulate(pressure, value) + Change(pressure, value);
        body += "endif;";
        break;
    case USE::ACROSS_LOADS:
        declarations = "dcl_resource_raw t0;";
        for (uint32_t value = first; value <= last; ++value)
            body += "and " + counter + ".x, " + Register(value) + ".w, l(60); ld_raw " + counter + ".x, " + counter +
                    ".x, t0.xxxx; xor " + Register(value) + ".w, " + Register(value) + ".w, " + counter + ".x;";
        break;
    case USE::THROUGH_AN_ARRAY:
        // r0.x is below 8.
        declarations = "dcl_indexable_temp 0, " + Number(pressure.live + 8) + ", 4;";
        for (uint32_t value = first; value <= last; value += 2)
            body += "mov x0[r0.x + " + Number(value - first) + "], " + Register(value) + ";";
        for (uint32_t value = first + 1; value <= last; value += 2)
            body += Accumulate(pressure, value) + Change(pressure, value);
        for (uint32_t value = first; value <= last; value += 2)
            body += "mov " + Register(value) + ", x0[r0.x + " + Number(value - first) + "];";
        break;
    case USE::ACROSS_A_CALL:
        body += "call label0;";
        subroutines = "label label0;";
        for (uint32_t value = last; value >= first; --value)
            subroutines += Accumulate(pressure, value) + Change(pressure, value);
        subroutines += "ret;";
        break;
    }
    for (uint32_t value = last; value >= first; --value)
        body += Accumulate(pressure, value);
    return {declarations, body, subroutines};
}

std::string PixelShader(const SPressure& pressure)
{
    const SPressureText text = MakePressure(pressure);
    return "ps_5_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps " + Number(Temporaries(pressure)) + ";" +
           text.declarations + "ftou r0, v0; and r0, r0, l(7, 7, 7, 7);" + text.body + "mov o0, r1; ret;" + text.subroutines;
}

std::string VertexShader(const SPressure& pressure)
{
    const SPressureText text = MakePressure(pressure);
    return "vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps " +
           Number(Temporaries(pressure)) + ";" + text.declarations + "ftou r0, v1; and r0, r0, l(7, 7, 7, 7);" + text.body +
           "mov o0, v0; mov o1, r1; ret;" + text.subroutines;
}

/// A compute shader of `lanes` threads along x, each of which stores its result in the raw view at its own place.
std::string ComputeShader(const SPressure& pressure, uint32_t lanes)
{
    const SPressureText text = MakePressure(pressure);
    return "cs_5_0; dcl_uav_raw u0; dcl_constant_buffer cb0[1]; dcl_input thread_id_in_group_flat; dcl_temps " +
           Number(Temporaries(pressure)) + "; dcl_thread_group " + Number(lanes) + ", 1, 1;" + text.declarations +
           "iadd r0, cb0[0], thread_id_in_group_flat.xxxx; and r0, r0, l(7, 7, 7, 7);" + text.body +
           "ishl r0.x, thread_id_in_group_flat, l(4); store_raw u0.xyzw, r0.x, r1; ret;" + text.subroutines;
}

/// A hull shader of `points` control points whose control-point phase and fork phase each keep the values live, with the
/// signatures that a driver gives with it: the control points' first register in and their two out, and beside the six
/// factors a patch constant for the result.
SCheckedShader HullShader(const SPressure& pressure, uint32_t points)
{
    const SPressureText text = MakePressure(pressure);
    const std::string count = Number(points);
    const std::string temporaries = Number(Temporaries(pressure));
    SD3D10Shader shader = AssembleD3D10(
        "hs_5_0; hs_decls; dcl_input_control_point_count.mode(" + count + "); dcl_output_control_point_count.mode(" + count +
        "); dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(1);"
        "hs_control_point_phase; dcl_input vicp[" +
        count + "][0].xyzw; dcl_input output_control_point_id; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps " + temporaries +
        ";" + text.declarations + "ftou r0, vicp[output_control_point_id][0]; and r0, r0, l(7, 7, 7, 7);" + text.body +
        "mov o0, vicp[output_control_point_id][0]; mov o1, r1; ret; hs_fork_phase; dcl_input vocp[" + count +
        "][0].xyzw; dcl_input vocp[" + count +
        "][1].xyzw; dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12; dcl_output_siv o2.x, 13; dcl_output_siv o3.x, 14;"
        "dcl_output_siv o4.x, 15; dcl_output_siv o5.x, 16; dcl_output o6.xyzw; dcl_temps " +
        temporaries + ";" + text.declarations + "ftou r0, vocp[" + Number(points - 1) + "][1]; and r0, r0, l(7, 7, 7, 7);" +
        text.body +
        "mov o0.x, l(2.0); mov o1.x, l(2.0); mov o2.x, l(2.0); mov o3.x, l(2.0); mov o4.x, l(2.0); mov o5.x, l(2.0);"
        "mov o6, r1; ret;" +
        text.subroutines);
    AddTessellationSignatures(shader, 2, 7);
    return SCheckedShader::FromD3D10(std::move(shader));
}

/// A domain shader that starts from a patch constant and the domain point.
SCheckedShader DomainShader(const SPressure& pressure)
{
    const SPressureText text = MakePressure(pressure);
    SD3D10Shader shader = AssembleD3D10(
        "ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(3); dcl_input domain_point.xy;"
        "dcl_input vicp[3][0].xyzw; dcl_input vpc6.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps " +
        Number(Temporaries(pressure)) + ";" + text.declarations + "ftou r0, vpc6; and r0, r0, l(7, 7, 7, 7);" + text.body +
        "mov o0, vicp[1][0]; mov o1, r1; ret;" + text.subroutines);
    AddTessellationSignatures(shader, 1, 7);
    return SCheckedShader::FromD3D10(std::move(shader));
}

/// A geometry shader that emits one point whose second output holds the result.
std::string GeometryShader(const SPressure& pressure)
{
    const SPressureText text = MakePressure(pressure);
    return "gs_5_0; dcl_stream m0; dcl_input_primitive.mode(1); dcl_output_topology.mode(1); dcl_max_output_vertex_count 1;"
           "dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps " +
           Number(Temporaries(pressure)) + ";" + text.declarations + "ftou r0, v[0][1]; and r0, r0, l(7, 7, 7, 7);" + text.body +
           "mov o0, v[0][0]; mov o1, r1; emit_stream m0; ret;" + text.subroutines;
}

struct SPressureRow
{
    const char* item;
    SPressure pressure;
};

const SPressureRow g_cPressures[] = {
    {"64 values read late", {64, USE::LATE}},
    {"128 values in a loop", {128, USE::IN_A_LOOP}},
    {"200 values in a loop", {200, USE::IN_A_LOOP}},
    {"128 values across a branch", {128, USE::ACROSS_A_BRANCH}},
    {"200 values across a call", {200, USE::ACROSS_A_CALL}},
    {"128 values across loads", {128, USE::ACROSS_LOADS}},
    {"200 values through an indexable array", {200, USE::THROUGH_AN_ARRAY}},
    {"64 values with doubles read late", {64, USE::LATE, true}},
    {"128 values with doubles in a loop", {128, USE::IN_A_LOOP, true}},
    {"128 values with doubles across a branch", {128, USE::ACROSS_A_BRANCH, true}},
    {"128 values with doubles across a call", {128, USE::ACROSS_A_CALL, true}},
    {"128 values with doubles through an indexable array", {128, USE::THROUGH_AN_ARRAY, true}},
};

struct SCheckedWidth
{
    uint32_t width;
    bool continuesFromSimd8;
};

/// `skipsOldWideLowest` leaves out the wide compiles of LoomA and LoomB at the lowest level.
void ExpectComputesTheSameAndAllocates(const SPressureRow& row, const SCheckedShader& shader,
                                       std::span<const SCheckedWidth> widths, bool skipsOldWideLowest = false)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const OPTIMIZER_LEVEL level : g_cFormLevels)
        {
            for (const SCheckedWidth& width : widths)
            {
                if (skipsOldWideLowest && width.width > 8 && level == OPTIMIZER_LEVEL::LEVEL_0 &&
                    (family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B))
                    continue;
                SCOPED_TRACE(std::string(row.item) + ", " + GetGenerationName(family) + ", level " +
                             std::to_string(static_cast<uint32_t>(level)) + ", " + Number(width.width) + " lanes" +
                             (width.continuesFromSimd8 ? " continued" : ""));
                SKernelCheck check;
                check.family = family;
                check.level = level;
                check.width = width.width;
                check.continuesFromSimd8 = width.continuesFromSimd8;
                check.shader = shader;
                check.drawsIntegers = true;
                CCompileAllocationCheck allocation;
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
                EXPECT_EQ(allocation.Faults(), std::vector<std::string>());
            }
        }
    }
}

constexpr SCheckedWidth g_cEightLanes[] = {{8, false}};

class D3D10RegisterPressure : public testing::TestWithParam<size_t>
{
};

TEST_P(D3D10RegisterPressure, PixelShaders)
{
    const SPressureRow& row = g_cPressures[GetParam()];
    ExpectComputesTheSameAndAllocates(row, FromText(PixelShader(row.pressure)), g_cEightLanes);
}

TEST_P(D3D10RegisterPressure, VertexShaders)
{
    const SPressureRow& row = g_cPressures[GetParam()];
    ExpectComputesTheSameAndAllocates(row, FromText(VertexShader(row.pressure)), g_cEightLanes);
}

TEST_P(D3D10RegisterPressure, GeometryShaders)
{
    const SPressureRow& row = g_cPressures[GetParam()];
    ExpectComputesTheSameAndAllocates(row, FromText(GeometryShader(row.pressure)), g_cEightLanes);
}

TEST_P(D3D10RegisterPressure, ComputeShaders)
{
    const SPressureRow& row = g_cPressures[GetParam()];
    for (const uint32_t lanes : {8u, 32u})
        ExpectComputesTheSameAndAllocates(row, FromText(ComputeShader(row.pressure, lanes)), g_cEightLanes);
}

TEST_P(D3D10RegisterPressure, HullShaders)
{
    const SPressureRow& row = g_cPressures[GetParam()];
    ExpectComputesTheSameAndAllocates(row, HullShader(row.pressure, 32), g_cEightLanes);
}

TEST_P(D3D10RegisterPressure, DomainShaders)
{
    const SPressureRow& row = g_cPressures[GetParam()];
    ExpectComputesTheSameAndAllocates(row, DomainShader(row.pressure), g_cEightLanes);
}

INSTANTIATE_TEST_SUITE_P(Rows, D3D10RegisterPressure, testing::Range<size_t>(0, std::size(g_cPressures)));

// A sixteen-lane pixel kernel is not kept where it does not fit the registers, nor tried after an eight-lane kernel that spills
// or nearly fills them, so these keep about as many values live as a sixteen-lane kernel still takes, both where only the
// wide kernel is asked for and where it continues the eight-lane compile. LoomA and LoomB compile no sixteen-lane kernel at
// the lowest level.
TEST(D3D10RegisterPressure, SixteenLanePixelShadersAtTheirRegisterFile)
{
    constexpr SCheckedWidth g_cSixteenLanes[] = {{16, false}, {16, true}};
    const SPressureRow rows[] = {
        {"14 values read late", {14, USE::LATE}},
        {"14 values in a loop", {14, USE::IN_A_LOOP}},
        {"12 values across a branch", {12, USE::ACROSS_A_BRANCH}},
        {"14 values across a call", {14, USE::ACROSS_A_CALL}},
        {"14 values across loads", {14, USE::ACROSS_LOADS}},
        {"8 values with doubles across a branch", {8, USE::ACROSS_A_BRANCH, true}},
        {"8 values with doubles in a loop", {8, USE::IN_A_LOOP, true}},
    };
    for (const SPressureRow& row : rows)
        ExpectComputesTheSameAndAllocates(row, FromText(PixelShader(row.pressure)), g_cSixteenLanes, true);
}

} // namespace
} // namespace TARN::Test
