#include "tests/support/frontends/d3d10_random_program.h"

#include <array>
#include <random>
#include <ranges>
#include <string_view>

namespace TARN::Test
{
namespace
{

enum class STAGE : uint8_t
{
    VERTEX,
    PIXEL,
    COMPUTE,
    GEOMETRY,
    HULL,
    DOMAIN_SHADER,
};

/// How an opcode reads its sources and what its destinations are.
enum class FORM : uint8_t
{
    FLOAT,
    /// Float arithmetic whose results the math functions give, within a few ulp.
    FLOAT_SCALAR,
    INTEGER,
    /// Integer arithmetic whose sources may be negated.
    SIGNED_INTEGER,
    /// Reads floats, writes integers or masks.
    FLOAT_TO_INTEGER,
    /// Reads integers, writes floats.
    INTEGER_TO_FLOAT,
};

struct SOpcode
{
    std::string_view name;
    FORM form;
    uint8_t sources;
    /// Destinations before the sources; a first destination of "null" where `writesNullFirst`.
    uint8_t destinations = 1;
    bool writesNullFirst = false;
    /// Only from model 5.0 on.
    bool isModel5 = false;
};

constexpr SOpcode g_cOpcodes[] = {
    {"add", FORM::FLOAT, 2},
    {"mul", FORM::FLOAT, 2},
    {"mad", FORM::FLOAT, 3},
    {"min", FORM::FLOAT, 2},
    {"max", FORM::FLOAT, 2},
    {"div", FORM::FLOAT, 2},
    {"dp2", FORM::FLOAT, 2},
    {"dp3", FORM::FLOAT, 2},
    {"dp4", FORM::FLOAT, 2},
    {"frc", FORM::FLOAT, 1},
    {"round_ne", FORM::FLOAT, 1},
    {"round_ni", FORM::FLOAT, 1},
    {"round_pi", FORM::FLOAT, 1},
    {"round_z", FORM::FLOAT, 1},
    {"mov", FORM::FLOAT, 1},
    {"movc", FORM::INTEGER, 3},
    {"sqrt", FORM::FLOAT_SCALAR, 1},
    {"rsq", FORM::FLOAT_SCALAR, 1},
    {"rcp", FORM::FLOAT_SCALAR, 1, 1, false, true},
    {"exp", FORM::FLOAT_SCALAR, 1},
    {"log", FORM::FLOAT_SCALAR, 1},
    {"sincos", FORM::FLOAT_SCALAR, 1, 2},
    {"eq", FORM::FLOAT_TO_INTEGER, 2},
    {"ne", FORM::FLOAT_TO_INTEGER, 2},
    {"lt", FORM::FLOAT_TO_INTEGER, 2},
    {"ge", FORM::FLOAT_TO_INTEGER, 2},
    {"ftoi", FORM::FLOAT_TO_INTEGER, 1},
    {"ftou", FORM::FLOAT_TO_INTEGER, 1},
    {"f32tof16", FORM::FLOAT_TO_INTEGER, 1, 1, false, true},
    {"itof", FORM::SIGNED_INTEGER, 1},
    {"utof", FORM::INTEGER_TO_FLOAT, 1},
    {"f16tof32", FORM::INTEGER_TO_FLOAT, 1, 1, false, true},
    {"iadd", FORM::SIGNED_INTEGER, 2},
    {"imul", FORM::SIGNED_INTEGER, 2, 2, true},
    {"umul", FORM::INTEGER, 2, 2},
    {"imad", FORM::SIGNED_INTEGER, 3},
    {"udiv", FORM::INTEGER, 2, 2},
    {"uaddc", FORM::INTEGER, 2, 2, false, true},
    {"usubb", FORM::INTEGER, 2, 2, false, true},
    {"ishl", FORM::INTEGER, 2},
    {"ishr", FORM::SIGNED_INTEGER, 2},
    {"ushr", FORM::INTEGER, 2},
    {"and", FORM::INTEGER, 2},
    {"or", FORM::INTEGER, 2},
    {"xor", FORM::INTEGER, 2},
    {"not", FORM::INTEGER, 1},
    {"ineg", FORM::SIGNED_INTEGER, 1},
    {"imin", FORM::SIGNED_INTEGER, 2},
    {"imax", FORM::SIGNED_INTEGER, 2},
    {"umin", FORM::INTEGER, 2},
    {"umax", FORM::INTEGER, 2},
    {"ieq", FORM::SIGNED_INTEGER, 2},
    {"ine", FORM::SIGNED_INTEGER, 2},
    {"ilt", FORM::SIGNED_INTEGER, 2},
    {"ige", FORM::SIGNED_INTEGER, 2},
    {"ult", FORM::INTEGER, 2},
    {"uge", FORM::INTEGER, 2},
    {"bfrev", FORM::INTEGER, 1, 1, false, true},
    {"countbits", FORM::INTEGER, 1, 1, false, true},
    {"firstbit_hi", FORM::INTEGER, 1, 1, false, true},
    {"firstbit_lo", FORM::INTEGER, 1, 1, false, true},
    {"firstbit_shi", FORM::INTEGER, 1, 1, false, true},
    {"ubfe", FORM::INTEGER, 3, 1, false, true},
    {"ibfe", FORM::SIGNED_INTEGER, 3, 1, false, true},
    {"bfi", FORM::INTEGER, 4, 1, false, true},
};

/// A texture that samples read, with the coordinates that its dimension reads.
struct STexture
{
    std::string_view name;
    uint8_t coordinates;
    /// Offsets apply along these axes.
    uint8_t offsetAxes;
    bool isArray = false;
};

constexpr STexture g_cTextures[] = {
    {"t4", 2, 2},
    {"t5", 3, 2, true},
    {"t6", 3, 3},
    {"t7", 1, 1},
};

/// The double precision opcodes, by what they read and write.
enum class DOUBLE_FORM : uint8_t
{
    DOUBLES,
    /// Reads doubles, writes one 32-bit channel for each.
    FROM_DOUBLES,
    /// Reads floats, writes a double for each.
    TO_DOUBLES,
};

struct SDoubleOpcode
{
    std::string_view name;
    DOUBLE_FORM form;
    uint8_t sources;
};

constexpr SDoubleOpcode g_cDoubleOpcodes[] = {
    {"dadd", DOUBLE_FORM::DOUBLES, 2},      {"dmul", DOUBLE_FORM::DOUBLES, 2},     {"dmin", DOUBLE_FORM::DOUBLES, 2},
    {"dmax", DOUBLE_FORM::DOUBLES, 2},      {"dmov", DOUBLE_FORM::DOUBLES, 1},     {"deq", DOUBLE_FORM::FROM_DOUBLES, 2},
    {"dne", DOUBLE_FORM::FROM_DOUBLES, 2},  {"dlt", DOUBLE_FORM::FROM_DOUBLES, 2}, {"dge", DOUBLE_FORM::FROM_DOUBLES, 2},
    {"dtof", DOUBLE_FORM::FROM_DOUBLES, 1}, {"ftod", DOUBLE_FORM::TO_DOUBLES, 1},
};

/// Words that conversions and comparisons meet at their edges: zeros of both signs, infinities, a NaN, denormals, the
/// largest float, the ends and the middle of the integers, and floats past them.
constexpr std::string_view g_cEdgeWords[] = {"0",          "0x80000000", "0x7f800000", "0xff800000", "0x7fc00000",
                                             "1",          "0x807fffff", "0x7f7fffff", "0x7fffffff", "0xffffffff",
                                             "0x4f000000", "0xcf000000", "0x4f800000", "0x477fe000", "0x387fc000"};
constexpr std::string_view g_cFloats[] = {"0.5", "-1.0", "2.0", "0.25", "-3.5", "100.0", "-0.0", "1.5", "0.125", "7.0"};
constexpr std::string_view g_cIntegers[] = {"0", "1", "2", "3", "-1", "-7", "31", "32", "255", "0x10000", "5", "12"};

/// Temporaries that the body computes with; the others belong to the frame.
constexpr uint32_t g_cDataTemps = 6;
constexpr std::string_view g_cCounters[] = {"r6", "r7"};
/// Holds computed indices, cut to their arrays.
constexpr std::string_view g_cIndex = "r8";
/// In a compute shader: x the thread's first byte of t0, y of u0, z its number.
constexpr std::string_view g_cAddresses = "r9";

constexpr uint32_t g_cConstantRows = 8;
/// The interface array of two instances, of which each call site of a body picks one: two types, each a table of a body for
/// each of the two call sites.
constexpr uint32_t g_cCallSites = 2;
constexpr uint32_t g_cFunctionBodies = 4;
/// The elements of the inputs of the stages that read several vertices or control points.
constexpr uint32_t g_cInputVertices = 3;
constexpr uint32_t g_cInputElements = 2;
/// Stands for the most vertices that a geometry shader emits until its body is drawn.
constexpr std::string_view g_cVertexCountMark = "$vertices";
/// A geometry shader emits at most this many vertices from its body, besides its last.
constexpr uint32_t g_cMostEmits = 6;
constexpr uint32_t g_cImmediateRows = 8;
constexpr uint32_t g_cIndexableRows = 4;

class CRandomProgram
{
public:
    explicit CRandomProgram(uint32_t seed) : m_random(seed), m_stage(static_cast<STAGE>(seed % 6))
    {
        m_isModel5 = m_stage == STAGE::COMPUTE || m_stage == STAGE::HULL || m_stage == STAGE::DOMAIN_SHADER || Chance(50);
        m_samples = Chance(60);
        m_computesDoubles = m_isModel5 && Chance(25);
        // Class linkage needs calls, which the phases of a hull shader do not make.
        m_callsInterfaces = m_isModel5 && m_stage != STAGE::HULL && Chance(25);
    }

    std::string Program()
    {
        Prologue();
        m_budget = 8 + Below(24);
        Block(0);
        Epilogue();
        m_inSubroutine = true;
        if (m_callsSubroutine)
            Subroutine("label0");
        for (uint32_t body = 0; m_callsInterfaces && body < g_cFunctionBodies; ++body)
            Subroutine("fb" + std::to_string(body));
        if (m_stage == STAGE::GEOMETRY)
        {
            // The most vertices that the program emits, known only now.
            const size_t at = m_text.find(g_cVertexCountMark);
            m_text.replace(at, g_cVertexCountMark.size(), std::to_string(m_emits));
        }
        if (m_stage == STAGE::HULL)
            PatchConstantPhase();
        return m_text;
    }

private:
    uint32_t Below(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(m_random); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const T (&choices)[N])
    {
        return choices[Below(static_cast<uint32_t>(N))];
    }

    void Line(const std::string& line) { m_text += line + ";"; }

    void Prologue()
    {
        switch (m_stage)
        {
        case STAGE::VERTEX:
            m_text = m_isModel5 ? "vs_5_0;" : "vs_4_0;";
            Line(m_computesDoubles ? "dcl_global_flags.mode(3)" : "dcl_global_flags.mode(1)");
            m_text += "dcl_input v0.xyzw; dcl_input v1.xyzw;";
            break;
        case STAGE::PIXEL:
            m_text = m_isModel5 ? "ps_5_0;" : "ps_4_0;";
            m_text += "dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(1) v1.xyzw;";
            break;
        case STAGE::COMPUTE:
            m_text = "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_uav_structured u1, 16; dcl_uav_typed.mode(1) u2, 0x4444;"
                     "dcl_tgsm_raw g0, 132; dcl_input thread_id_in_group_flat; dcl_input thread_id.xyz;"
                     "dcl_input thread_group_id.xyz; dcl_thread_group 8, 1, 1;";
            break;
        case STAGE::GEOMETRY:
            // A triangle in, a strip out.
            m_text = m_isModel5 ? "gs_5_0; dcl_stream m0;" : "gs_4_0;";
            m_text += "dcl_input_primitive.mode(3); dcl_output_topology.mode(5); dcl_max_output_vertex_count " +
                      std::string(g_cVertexCountMark) + "; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;";
            m_readsPrimitiveId = Chance(30);
            if (m_readsPrimitiveId)
                m_text += "dcl_input primitive_id;";
            break;
        case STAGE::HULL:
            // Patches of three control points in and out, on the triangle domain.
            m_text = "hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3);"
                     "dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3);";
            break;
        case STAGE::DOMAIN_SHADER:
            m_text = "ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_input domain_point.xyz;"
                     "dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc0.xyzw;";
            break;
        }
        if (m_stage == STAGE::PIXEL && m_isModel5)
            m_text += "dcl_input_ps.mode(4) v2.xyzw; dcl_input_ps.mode(3) v3.xyzw;";
        if (m_computesDoubles && m_stage != STAGE::VERTEX)
            Line("dcl_global_flags.mode(2)");
        if (m_samples)
            m_text += "dcl_sampler s0; dcl_sampler.mode(1) s1; dcl_resource.mode(3) t4, 0x5555; dcl_resource.mode(8) t5, 0x5555;"
                      "dcl_resource.mode(5) t6, 0x5555; dcl_resource.mode(2) t7, 0x5555;";
        if (m_stage == STAGE::PIXEL && m_isModel5)
            m_text += "dcl_resource.mode(4) t8, 0x5555;";
        if (m_callsInterfaces)
        {
            m_text += "dcl_function_body 0; dcl_function_body 1; dcl_function_body 2; dcl_function_body 3;"
                      "dcl_function_table 0, 2, 0, 2; dcl_function_table 1, 2, 1, 3; dcl_interface 0, 2, 0x20002, 0, 1;";
        }
        m_text += "dcl_constant_buffer.mode(1) cb0[8]; dcl_resource.mode(1) t2, 0x5555; dcl_resource.mode(3) t3, 0x3333;";
        if (m_isModel5)
            m_text += "dcl_resource_structured t1, 16;";
        if (m_stage == STAGE::HULL)
            m_text +=
                "hs_control_point_phase; dcl_input output_control_point_id; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw;";
        if (m_stage != STAGE::COMPUTE)
            m_text += "dcl_output o0.xyzw; dcl_output o1.xyzw;";
        m_text += "dcl_temps 10; dcl_indexable_temp 0, 4, 4;";
        m_text += "icb";
        for (uint32_t word = 0; word < 4 * g_cImmediateRows; ++word)
            m_text += std::string(word == 0 ? " " : ", ") + std::string(Chance(30)   ? Pick(g_cEdgeWords)
                                                                        : Chance(50) ? Pick(g_cFloats)
                                                                                     : Pick(g_cIntegers));
        m_text += ";";

        // Every temporary starts from the inputs, so that no program reads a value it never wrote.
        if (m_stage == STAGE::COMPUTE)
        {
            const std::string a(g_cAddresses);
            Line("ishl " + a + ".x, thread_id_in_group_flat.x, l(4)");
            Line("ishl " + a + ".y, thread_id_in_group_flat.x, l(5)");
            Line("mov " + a + ".z, thread_id_in_group_flat.x");
            Line("ld_raw r0, " + a + ".x, t0");
            Line("ld_raw r1, " + a + ".x, t0.yzwx");
            // Shared memory starts undefined: each invocation writes its own words, and the first the word they share.
            Line("store_raw g0.xyzw, " + a + ".x, r1");
            Line("if " + a + ".z");
            Line("store_raw g0.x, l(128), r0.x");
            Line("endif");
            Line("sync.mode(3)");
        }
        else if (m_stage == STAGE::GEOMETRY || m_stage == STAGE::HULL)
        {
            Line("mov r0, v[0][0]");
            Line("add r1, v[1][1], v[2][0].yzwx");
        }
        else if (m_stage == STAGE::DOMAIN_SHADER)
        {
            Line("mad r0, vicp[0][0], domain_point.xxxx, vicp[1][0]");
            Line("mad r1, vicp[2][1], domain_point.yzyz, vpc0");
        }
        else
        {
            Line("mov r0, v0");
            Line("mov r1, v1");
        }
        Line("mul r2, r0, r1.yzwx");
        Line("ftoi r3, r1");
        Line("xor r4, r3, r0");
        Line("add r5, r0.wzyx, l(1.0, -2.0, 0.5, 3.0)");
        for (uint32_t row = 0; row < g_cIndexableRows; ++row)
            Line("mov x0[" + std::to_string(row) + "], r" + std::to_string(row + 2));
        Line("mov " + std::string(g_cIndex) + ", l(0, 0, 0, 0)");
        for (std::string_view counter : g_cCounters)
            Line("mov " + std::string(counter) + ", l(0, 0, 0, 0)");
        if (m_stage != STAGE::COMPUTE)
        {
            // Written first, so that a program that returns early leaves no output unwritten.
            Line("mov o0, r0");
            Line("mov o1, r1");
        }
    }

    void Epilogue()
    {
        if (m_stage == STAGE::COMPUTE)
        {
            const std::string a(g_cAddresses);
            Line("store_raw u0.xyzw, " + a + ".y, " + Temp() + Swizzle());
            Line("iadd " + std::string(g_cIndex) + ".x, " + a + ".y, l(16)");
            Line("store_raw u0.xyzw, " + std::string(g_cIndex) + ".x, " + Temp() + Swizzle());
        }
        else if (m_stage == STAGE::GEOMETRY)
        {
            Emit();
            if (Chance(50))
                Line(m_isModel5 ? "cut_stream m0" : "cut");
        }
        else
        {
            Line(std::string(Chance(25) ? "mov.sat" : "mov") + " o0" + Mask() + ", " + Temp() + Swizzle());
            Line(std::string(Chance(25) ? "mov.sat" : "mov") + " o1" + Mask() + ", " + Temp() + Swizzle());
        }
        Line("ret");
    }

    /// Writes every output of a geometry shader, which an emit leaves undefined, and emits a vertex.
    void Emit()
    {
        Line(std::string(Chance(25) ? "mov.sat" : "mov") + " o0, " + Temp() + Swizzle());
        Line("mov o1, " + Temp() + Swizzle());
        Line(m_isModel5 ? (Chance(20) ? "emit_then_cut_stream m0" : "emit_stream m0") : (Chance(20) ? "emit_then_cut" : "emit"));
        ++m_emits;
    }

    /// A subroutine or a function body after the main program.
    void Subroutine(const std::string& label)
    {
        m_text += "label " + label + ";";
        m_budget = 3 + Below(6);
        Block(1);
        m_text += "ret;";
    }

    /// The patch constants of a hull shader: the factors of the triangle's edges and inside, from its first control point,
    /// and a constant of the patch from another.
    void PatchConstantPhase()
    {
        m_text += "hs_fork_phase; dcl_input vicp[3][0]; dcl_input vicp[3][1]; dcl_output_siv o0.x, 17; dcl_output_siv o0.y, 18;"
                  "dcl_output_siv o0.z, 19; dcl_output_siv o0.w, 20; dcl_output o1.xyzw; dcl_temps 1;";
        Line("add r0, |vicp[0][0]" + Swizzle() + "|, l(1.0, 1.0, 1.0, 1.0)");
        Line("min o0, r0, l(16.0, 16.0, 16.0, 16.0)");
        Line("mad o1, vicp[" + std::to_string(Below(g_cInputVertices)) + "][1]" + Swizzle() + ", cb0[" +
             std::to_string(Below(g_cConstantRows)) + "], vicp[" + std::to_string(Below(g_cInputVertices)) + "][0]");
        Line("ret");
    }

    std::string Temp() { return "r" + std::to_string(Below(g_cDataTemps)); }

    /// Four channels drawn from `channels`, those that the register has.
    std::string Swizzle(std::string_view channels = "xyzw")
    {
        std::string swizzle = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            swizzle += channels[Below(static_cast<uint32_t>(channels.size()))];
        return swizzle;
    }

    std::string Mask()
    {
        const uint32_t mask = 1 + Below(15);
        std::string letters = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (mask & 1u << channel)
                letters += "xyzw"[channel];
        return letters;
    }

    std::string Scalar() { return Temp() + "." + "xyzw"[Below(4)]; }

    std::string Literal(FORM form)
    {
        const bool readsFloats = form == FORM::FLOAT || form == FORM::FLOAT_SCALAR || form == FORM::FLOAT_TO_INTEGER;
        std::string literal = "l(";
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            const std::string_view word = Chance(20) ? Pick(g_cEdgeWords) : readsFloats ? Pick(g_cFloats) : Pick(g_cIntegers);
            literal += std::string(channel == 0 ? "" : ", ") + std::string(word);
        }
        return literal + ")";
    }

    /// Cuts a scalar of the body into an index below `rows` in the index register, and gives the index register.
    std::string Index(uint32_t rows)
    {
        const std::string index = std::string(g_cIndex) + "." + "xyzw"[m_indexChannel++ % 4];
        Line("and " + index + ", " + Scalar() + ", l(" + std::to_string(rows - 1) + ")");
        return index;
    }

    std::string Source(FORM form)
    {
        std::string source;
        const uint32_t kind = Below(100);
        if (kind < 12)
            source = Literal(form);
        else if (kind < 18)
            source = "cb0[" + std::to_string(Below(g_cConstantRows)) + "]" + Swizzle();
        else if (kind < 22)
            source = "cb0[" + Index(g_cConstantRows / 2) + " + " + std::to_string(Below(g_cConstantRows / 2)) + "]" + Swizzle();
        else if (kind < 26)
            source = "icb[" + Index(g_cImmediateRows) + " + 0]" + Swizzle();
        else if (kind < 30)
            source = "x0[" + Index(g_cIndexableRows) + " + 0]" + Swizzle();
        else if (kind < 33 && m_stage == STAGE::COMPUTE)
        {
            // Ids of the invocation in the dispatch and of its group, of which the x counts.
            const std::string swizzle = Swizzle("xyz");
            source = std::string(Chance(60) ? "thread_id" : "thread_group_id") + swizzle;
        }
        else if (kind < 33 && (m_stage == STAGE::GEOMETRY || m_stage == STAGE::HULL || m_stage == STAGE::DOMAIN_SHADER))
        {
            // An element of a vertex or control point of the input, at a fixed or a computed vertex; in a domain shader also
            // the point in the domain, whose three coordinates are all it has.
            if (m_stage == STAGE::DOMAIN_SHADER && Chance(30))
                return "domain_point" + Swizzle("xyz");
            // Ids of one component, which every channel reads.
            if (m_stage == STAGE::HULL && Chance(20))
                return "output_control_point_id";
            if (m_readsPrimitiveId && Chance(20))
                return "primitive_id";
            const std::string inputs = m_stage == STAGE::DOMAIN_SHADER ? "vicp" : "v";
            const std::string element = "[" + std::to_string(Below(g_cInputElements)) + "]";
            std::string vertex = std::to_string(Below(g_cInputVertices));
            if (Chance(30))
            {
                vertex = Index(4);
                Line("umin " + vertex + ", " + vertex + ", l(" + std::to_string(g_cInputVertices - 1) + ")");
                vertex += " + 0";
            }
            source = inputs + "[" + vertex + "]" + element + Swizzle();
        }
        else
            source = Temp() + Swizzle();
        if (source.starts_with("l("))
            return source;
        const bool readsFloats = form == FORM::FLOAT || form == FORM::FLOAT_SCALAR || form == FORM::FLOAT_TO_INTEGER;
        const uint32_t modifier = Below(100);
        if (readsFloats && modifier < 10)
            return "|" + source + "|";
        if (readsFloats && modifier < 15)
            return "-|" + source + "|";
        if ((readsFloats || form == FORM::SIGNED_INTEGER) && modifier < 25)
            return "-" + source;
        return source;
    }

    void Arithmetic()
    {
        const SOpcode* drawn = &Pick(g_cOpcodes);
        while (drawn->isModel5 && !m_isModel5)
            drawn = &Pick(g_cOpcodes);
        const SOpcode& opcode = *drawn;
        const bool saturates =
            (opcode.form == FORM::FLOAT || opcode.form == FORM::FLOAT_SCALAR || opcode.form == FORM::INTEGER_TO_FLOAT) &&
            Chance(15);
        // Sources are drawn first: a computed index is written before the instruction that reads it.
        m_indexChannel = 0;
        std::vector<std::string> sources;
        for (uint32_t source = 0; source < opcode.sources; ++source)
            sources.push_back(Source(opcode.form));
        const std::string mask = Mask();
        std::string line = std::string(opcode.name) + (saturates ? ".sat " : " ");
        // Of two results at most one is dropped, and they go to different temporaries, whose order the stream leaves open.
        const uint32_t first = Below(g_cDataTemps);
        const uint32_t second = (first + 1 + Below(g_cDataTemps - 1)) % g_cDataTemps;
        const uint32_t dropped = opcode.destinations == 1               ? 2
                                 : opcode.writesNullFirst && Chance(50) ? 0
                                 : Chance(15)                           ? Below(2)
                                                                        : 2;
        for (uint32_t destination = 0; destination < opcode.destinations; ++destination)
        {
            const uint32_t temp = destination == 0 ? first : second;
            line += (destination == 0 ? "" : ", ") +
                    (destination == dropped ? std::string("null") : "r" + std::to_string(temp) + mask);
        }
        for (const std::string& source : sources)
            line += ", " + source;
        Line(line);
    }

    void Load()
    {
        uint32_t kind = Below(m_stage == STAGE::COMPUTE ? 4 : 3);
        if (kind == 2 && !m_isModel5)
            kind = 0;
        const std::string destination = Temp() + Mask();
        if (kind == 0)
        {
            m_indexChannel = 0;
            const std::string index = Index(8);
            Line("ld " + destination + ", " + index + std::string(3, index.back()) + ", t2" + Swizzle());
        }
        else if (kind == 1)
        {
            const std::string index(g_cIndex);
            Line("and " + index + ".xy, " + Temp() + Swizzle() + ", l(3, 3, 0, 0)");
            Line("mov " + index + ".zw, l(0, 0, 0, 0)");
            Line("ld " + destination + ", " + index + ".xyzw, t3" + Swizzle());
        }
        else if (kind == 2)
        {
            m_indexChannel = 0;
            const std::string index = Index(8);
            Line("ld_structured " + destination + ", " + index + ", l(" + std::to_string(4 * Below(4)) + "), t1" + Swizzle());
        }
        else
        {
            const std::string index = std::string(g_cIndex) + ".x";
            Line("and " + index + ", " + Scalar() + ", l(0x70)");
            Line("ld_raw " + destination + ", " + index + ", t0" + Swizzle());
        }
    }

    /// Texel offsets along `axes`, as an extension of the opcode, or nothing.
    std::string Offsets(uint32_t axes)
    {
        if (!Chance(30))
            return "";
        std::string offsets = ".offset(";
        for (uint32_t axis = 0; axis < 3; ++axis)
            offsets += (axis == 0 ? "" : ", ") + std::to_string(axis < axes ? static_cast<int32_t>(Below(16)) - 8 : 0);
        return offsets + ")";
    }

    /// Writes coordinates from -0.5 to 1 into the index register from the mantissas of a temporary, and gives them.
    std::string Coordinates()
    {
        const std::string index(g_cIndex);
        Line("and " + index + ", " + Temp() + Swizzle() + ", l(0x007fffff, 0x007fffff, 0x007fffff, 0x007fffff)");
        Line("or " + index + ", " + index + ", l(0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000)");
        Line("mad " + index + ", " + index + ", l(1.5, 1.5, 1.5, 1.5), l(-2.0, -2.0, -2.0, -2.0)");
        return index + ".xyzw";
    }

    /// A sample, a gather or the size of a texture. Samples that take their level of detail from the derivatives run only
    /// where the pixels of a quad run together.
    void Sample(bool runsWithQuad)
    {
        const STexture& texture = Pick(g_cTextures);
        const std::string destination = Temp() + Mask();
        const std::string resource = std::string(texture.name) + Swizzle();
        // The other sources are temporaries, so that no index overwrites the coordinates.
        const auto other = [&] { return Temp() + "." + "xyzw"[Below(4)]; };
        const bool derives = m_stage == STAGE::PIXEL && runsWithQuad;
        const bool gathers = m_isModel5 && texture.coordinates == 2 + (texture.isArray ? 1 : 0) && texture.offsetAxes == 2;
        const uint32_t kind = Below(gathers ? 9 : 5);
        if (kind == 0)
        {
            const uint32_t mode = Below(3);
            const std::string level = Chance(50) ? "l(" + std::to_string(Below(3)) + ")" : other();
            Line("resinfo" + (mode == 0 ? std::string() : ".mode(" + std::to_string(mode) + ")") + " " + destination + ", " +
                 level + ", " + resource);
            return;
        }
        const std::string offsets = Offsets(texture.offsetAxes);
        const std::string at = Coordinates();
        if (kind == 1)
        {
            if (derives && Chance(50))
                Line("sample" + offsets + " " + destination + ", " + at + ", " + resource + ", s0");
            else if (derives)
                Line("sample_b" + offsets + " " + destination + ", " + at + ", " + resource + ", s0, " + other());
            else
                Line("sample_l" + offsets + " " + destination + ", " + at + ", " + resource + ", s0, " + other());
        }
        else if (kind == 2)
            Line("sample_d" + offsets + " " + destination + ", " + at + ", " + resource + ", s0, " + Temp() + Swizzle() + ", " +
                 Temp() + Swizzle());
        else if (kind == 3 || kind == 4)
        {
            // Comparisons read depth textures, of one or two dimensions.
            if (texture.coordinates == 3 && !texture.isArray)
                return Line("sample_l " + destination + ", " + at + ", " + resource + ", s0, l(0)");
            Line(std::string(derives && kind == 3 ? "sample_c" : "sample_c_lz") + offsets + " " + destination + ", " + at + ", " +
                 std::string(texture.name) + ".x, s1, " + other());
        }
        else if (kind == 5)
            Line("gather4" + offsets + " " + destination + ", " + at + ", " + resource + ", s0." + "xyzw"[Below(4)]);
        else if (kind == 6)
            Line("gather4_c" + offsets + " " + destination + ", " + at + ", " + resource + ", s1.x, " + other());
        else
        {
            // The offsets come from a temporary, whose low six bits each one takes.
            const std::string offset = Temp() + Swizzle();
            if (kind == 7)
                Line("gather4_po " + destination + ", " + at + ", " + offset + ", " + resource + ", s0." + "xyzw"[Below(4)]);
            else
                Line("gather4_po_c " + destination + ", " + at + ", " + offset + ", " + resource + ", s1.x, " + other());
        }
    }

    /// The level of detail of a sample; the count and the positions of the samples of a multisampled texture or of the
    /// rasterizer; the inputs interpolated at the centroid, at a sample or at an offset from the pixel's centre. The level of
    /// detail comes from the derivatives, only where the pixels of a quad run together.
    void SampleQuery(bool runsWithQuad)
    {
        m_indexChannel = 0;
        const std::string destination = Temp() + Mask();
        // v0 is interpolated with perspective, v2 without and v3 at the centroid.
        constexpr std::string_view g_cInterpolated[] = {"v0", "v2", "v3"};
        const std::string input = std::string(Pick(g_cInterpolated)) + Swizzle();
        const std::string samples = Chance(50) ? "t8" + Swizzle() : "rasterizer" + Swizzle();
        const uint32_t kind = Below(runsWithQuad && m_samples ? 6 : 5);
        if (kind == 0)
            Line("eval_centroid " + destination + ", " + input);
        else if (kind == 1)
            // Past the samples of the pipeline, the index picks none of them.
            Line("eval_sample_index " + destination + ", " + input + ", " + Index(8));
        else if (kind == 2)
            // The offset is the low four bits of x and y, in sixteenths of a pixel.
            Line("eval_snapped " + destination + ", " + input + ", " + Temp() + Swizzle());
        else if (kind == 3)
            Line(std::string(Chance(50) ? "sample_info" : "sample_info.mode(1)") + " " + destination + ", " + samples);
        else if (kind == 4)
            Line("sample_pos " + destination + ", " + samples + ", " + Index(8));
        else
        {
            const STexture& texture = Pick(g_cTextures);
            const std::string at = Coordinates();
            Line("lod " + destination + ", " + at + ", " + std::string(texture.name) + Swizzle() + ", s0");
        }
    }

    /// A call through the interface array, at a fixed or a computed instance, at one of its call sites. A call chooses one
    /// body for the whole thread, so a computed instance is the same in every invocation: it comes from a constant.
    void InterfaceCall()
    {
        m_indexChannel = 0;
        std::string instance;
        if (Chance(50))
            instance = std::to_string(Below(2));
        else
        {
            instance = std::string(g_cIndex) + ".x";
            Line("and " + instance + ", cb0[" + std::to_string(Below(g_cConstantRows)) + "]." + "xyzw"[Below(4)] + ", l(1)");
            instance += " + 0";
        }
        Line("fcall " + std::to_string(Below(g_cCallSites)) + ", fp0[" + instance + "]");
    }

    /// A mask of the first one to four channels, as stores to buffers write them.
    std::string LeadingMask(uint32_t most) { return std::string(".xyzw").substr(0, 2 + Below(most)); }

    /// Loads and stores of the views of a compute shader, and atomics on them and on shared memory. Each invocation loads and
    /// stores its own element of u1 and of u2; atomics with a result take its own words, the others also a word that every
    /// invocation shares, whatever their order.
    void ViewAccess()
    {
        const std::string a(g_cAddresses);
        const std::string index(g_cIndex);
        const uint32_t kind = Below(6);
        if (kind == 0)
        {
            const uint32_t offset = Below(4);
            Line("store_structured u1" + LeadingMask(4 - offset) + ", " + a + ".z, l(" + std::to_string(4 * offset) + "), " +
                 Temp() + Swizzle());
        }
        else if (kind == 1)
        {
            // The channels read lie inside the element: a word past it is the next invocation's, which that one may not
            // have stored yet. The draws come in the order that keep the other programs of their seeds as they were.
            std::string swizzle = Swizzle();
            const uint32_t offset = Below(4);
            const std::string mask = Mask();
            const std::string destination = Temp() + mask;
            for (char& letter : swizzle | std::views::drop(1))
                letter = "xyzw"[(letter == 'w' ? 3 : letter - 'x') % (4 - offset)];
            Line("ld_structured " + destination + ", " + a + ".z, l(" + std::to_string(4 * offset) + "), u1" + swizzle);
        }
        else if (kind == 2)
            Line("store_uav_typed u2.xyzw, " + a + ".zzzz, " + Temp() + Swizzle());
        else if (kind == 3)
            Line("ld_uav_typed " + Temp() + Mask() + ", " + a + ".zzzz, u2.xxxx");
        else
        {
            constexpr std::string_view g_cShared[] = {"atomic_iadd", "atomic_and",  "atomic_or",   "atomic_xor",
                                                      "atomic_imax", "atomic_imin", "atomic_umax", "atomic_umin"};
            constexpr std::string_view g_cOwn[] = {"imm_atomic_iadd", "imm_atomic_and",      "imm_atomic_or",   "imm_atomic_xor",
                                                   "imm_atomic_imax", "imm_atomic_imin",     "imm_atomic_umax", "imm_atomic_umin",
                                                   "imm_atomic_exch", "imm_atomic_cmp_exch", "atomic_cmp_store"};
            const bool onShared = Chance(30);
            const bool sharesWord = kind == 4;
            const std::string_view opcode = sharesWord ? Pick(g_cShared) : Pick(g_cOwn);
            // A word of the invocation's own in g0, or its element of u1; or, past every invocation's own, word 0 of element 8
            // of u1 or the last word of g0.
            std::string address;
            if (onShared)
                address = sharesWord ? "l(128)" : a + ".x";
            else
            {
                Line("mov " + index + ".x, " + (sharesWord ? "l(8)" : a + ".z"));
                Line("mov " + index + ".y, l(" + std::to_string(4 * Below(4)) + ")");
                address = index + ".xy";
            }
            std::string line = std::string(opcode) + " ";
            if (opcode.starts_with("imm_"))
                line += Temp() + "." + "xyzw"[Below(4)] + ", ";
            line += (onShared ? "g0, " : "u1, ") + address + ", " + Scalar();
            if (opcode.ends_with("cmp_exch") || opcode.ends_with("cmp_store"))
                line += ", " + Scalar();
            Line(line);
        }
    }

    /// Double precision arithmetic, comparisons and conversions over the pairs of the temporaries.
    void DoubleArithmetic()
    {
        const SDoubleOpcode& opcode = Pick(g_cDoubleOpcodes);
        constexpr std::string_view g_cPairs[] = {".xyzw", ".zwxy", ".xyxy", ".zwzw"};
        constexpr std::string_view g_cDoubleMasks[] = {".xy", ".zw", ".xyzw"};
        const auto doubleSource = [&] {
            const std::string source = Temp() + std::string(Pick(g_cPairs));
            const uint32_t modifier = Below(100);
            return modifier < 10 ? "|" + source + "|" : modifier < 20 ? "-" + source : source;
        };
        std::string line = std::string(opcode.name) + " ";
        if (opcode.form == DOUBLE_FORM::FROM_DOUBLES)
        {
            constexpr std::string_view g_cNarrowMasks[] = {".x", ".y", ".z", ".w", ".xy", ".zw", ".xz", ".yw"};
            line += Temp() + std::string(Pick(g_cNarrowMasks));
        }
        else
            line += Temp() + std::string(Pick(g_cDoubleMasks));
        for (uint32_t source = 0; source < opcode.sources; ++source)
            line += ", " + (opcode.form == DOUBLE_FORM::TO_DOUBLES ? Temp() + Swizzle() : doubleSource());
        Line(line);
    }

    /// Each invocation writes its own words of shared memory, waits for the group and reads those of another.
    void SharedMemory()
    {
        const std::string a(g_cAddresses);
        const std::string index = std::string(g_cIndex) + ".x";
        Line("store_raw g0.xyzw, " + a + ".x, " + Temp() + Swizzle());
        Line("sync.mode(3)");
        Line("xor " + index + ", " + a + ".z, l(" + std::to_string(1 + Below(7)) + ")");
        Line("ishl " + index + ", " + index + ", l(4)");
        Line("ld_raw " + Temp() + Mask() + ", " + index + ", g0" + Swizzle());
        Line("sync.mode(3)");
    }

    std::string Condition()
    { // Without .nz the test is for zero.
        return std::string(Chance(50) ? ".nz " : " ") + Scalar();
    }

    void Block(uint32_t depth)
    {
        while (m_budget > 0)
        {
            --m_budget;
            const uint32_t kind = Below(100);
            const bool nests = depth < 3;
            if (kind < 8 && nests)
            {
                Line("if" + Condition());
                Block(depth + 1);
                if (Chance(50))
                {
                    Line("else");
                    Block(depth + 1);
                }
                Line("endif");
            }
            else if (kind < 14 && nests && m_loops < std::size(g_cCounters))
                Loop(depth);
            else if (kind < 18 && nests)
                Switch(depth);
            else if (kind < 20 && !m_inSubroutine && depth == 0 && m_callsInterfaces && Chance(60))
                InterfaceCall();
            else if (kind < 20 && !m_inSubroutine && depth == 0 && m_stage != STAGE::HULL)
            {
                Line("call label0");
                m_callsSubroutine = true;
            }
            else if (kind < 22 && (m_inSubroutine || m_stage != STAGE::COMPUTE))
                Line("retc" + Condition());
            else if (kind < 24 && m_stage == STAGE::PIXEL)
                Line("discard" + Condition());
            else if (kind < 26 && m_stage == STAGE::PIXEL && depth == 0 && !m_inSubroutine)
                Line(std::string(Chance(50) || !m_isModel5 ? "deriv_rtx " : "deriv_rty_coarse ") + Temp() + Mask() + ", " +
                     Temp() + Swizzle());
            else if (kind < 28 && m_stage == STAGE::COMPUTE && depth == 0 && !m_inSubroutine)
                SharedMemory();
            else if (kind < 36)
                Load();
            else if (kind < 40 && m_samples)
                Sample(depth == 0 && !m_inSubroutine);
            else if (kind < 42 && m_stage == STAGE::COMPUTE)
                ViewAccess();
            else if (kind < 44 && m_computesDoubles)
                DoubleArithmetic();
            else if (kind < 46 && m_stage == STAGE::GEOMETRY && depth == 0 && !m_inSubroutine && m_emits < g_cMostEmits)
                Emit();
            else if (kind < 47 && m_stage == STAGE::GEOMETRY)
                Line(m_isModel5 ? "cut_stream m0" : "cut");
            else if (kind < 48 && m_stage == STAGE::PIXEL && m_isModel5)
                SampleQuery(depth == 0 && !m_inSubroutine);
            else if (kind < 50)
            {
                m_indexChannel = 0;
                Line("mov x0[" + Index(g_cIndexableRows) + " + 0]" + Mask() + ", " + Temp() + Swizzle());
            }
            else
                Arithmetic();
            if (depth > 0 && Chance(15))
                return;
        }
    }

    void Loop(uint32_t depth)
    {
        const std::string counter = std::string(g_cCounters[m_loops++]) + ".x";
        Line("mov " + counter + ", l(" + std::to_string(1 + Below(4)) + ")");
        Line("loop");
        Line("breakc " + counter);
        Line("iadd " + counter + ", " + counter + ", l(-1)");
        if (Chance(30))
            Line("breakc" + Condition());
        Block(depth + 1);
        if (Chance(30))
            Line("continuec" + Condition());
        Block(depth + 1);
        Line("endloop");
        --m_loops;
    }

    void Switch(uint32_t depth)
    {
        m_indexChannel = 0;
        const std::string selector = Index(4);
        Line("switch " + selector);
        const uint32_t cases = 1 + Below(3);
        for (uint32_t value = 0; value < cases; ++value)
        {
            Line("case l(" + std::to_string(value) + ")");
            if (Chance(70))
            {
                Block(depth + 1);
                if (Chance(80))
                    Line("break");
            }
        }
        if (Chance(60))
        {
            Line("default");
            Block(depth + 1);
        }
        Line("break");
        Line("endswitch");
    }

    std::mt19937 m_random;
    STAGE m_stage;
    bool m_isModel5 = true;
    /// The program declares samplers and the textures that they sample.
    bool m_samples = false;
    bool m_computesDoubles = false;
    /// The program declares an interface array and calls the bodies of its instances.
    bool m_callsInterfaces = false;
    bool m_readsPrimitiveId = false;
    /// The vertices that a geometry shader emits at most.
    uint32_t m_emits = 0;
    std::string m_text;
    uint32_t m_budget = 0;
    uint32_t m_loops = 0;
    bool m_callsSubroutine = false;
    bool m_inSubroutine = false;
    /// The next channel of the index register: each index of one instruction has its own.
    uint32_t m_indexChannel = 0;
};

} // namespace

std::string RandomD3D10Program(uint32_t seed)
{
    return CRandomProgram(seed).Program();
}

} // namespace TARN::Test
