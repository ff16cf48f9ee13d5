#include "tests/support/frontends/d3d9_random_program.h"

#include <random>
#include <string_view>
#include <vector>

namespace TARN::Test
{
namespace
{

/// What a version allows beyond the arithmetic that every version has.
struct SVersion
{
    std::string_view name;
    bool isPixel;
    uint32_t major;
    /// 2.x: predicates, branches and breaks on comparisons, and in a pixel shader static flow control and derivatives.
    bool isExtended;
};

constexpr SVersion g_cVersions[] = {
    {"vs_2_0", false, 2, false}, {"vs_2_x", false, 2, true}, {"vs_3_0", false, 3, true},
    {"ps_2_0", true, 2, false},  {"ps_2_x", true, 2, true},  {"ps_3_0", true, 3, true},
};

/// How an opcode reads its sources and masks its destination.
enum class FORM : uint8_t
{
    VECTOR,
    /// Reads the first channel of a replicated swizzle and writes it to every channel of the mask.
    SCALAR,
    /// Writes x, y and z at most.
    THREE_CHANNEL,
    /// Reads a row of constants for each channel that it writes, from the register that its second source names.
    MATRIX,
};

enum class STAGES : uint8_t
{
    BOTH,
    VERTEX,
    PIXEL,
};

struct SOpcode
{
    std::string_view name;
    FORM form;
    uint8_t sources;
    STAGES stages = STAGES::BOTH;
    /// For a matrix, the mask that it writes.
    std::string_view matrixMask = "";
    /// The last source is a scalar, read through a replicated swizzle.
    bool endsWithScalar = false;
};

constexpr SOpcode g_cOpcodes[] = {
    {"mov", FORM::VECTOR, 1},
    {"add", FORM::VECTOR, 2},
    {"sub", FORM::VECTOR, 2},
    {"mul", FORM::VECTOR, 2},
    {"mad", FORM::VECTOR, 3},
    {"min", FORM::VECTOR, 2},
    {"max", FORM::VECTOR, 2},
    {"dp3", FORM::VECTOR, 2},
    {"dp4", FORM::VECTOR, 2},
    {"frc", FORM::VECTOR, 1},
    {"abs", FORM::VECTOR, 1},
    {"lrp", FORM::VECTOR, 3},
    {"nrm", FORM::THREE_CHANNEL, 1},
    {"rcp", FORM::SCALAR, 1},
    {"rsq", FORM::SCALAR, 1},
    {"exp", FORM::SCALAR, 1},
    {"log", FORM::SCALAR, 1},
    {"pow", FORM::SCALAR, 2},
    {"slt", FORM::VECTOR, 2, STAGES::VERTEX},
    {"sge", FORM::VECTOR, 2, STAGES::VERTEX},
    {"lit", FORM::VECTOR, 1, STAGES::VERTEX},
    {"dst", FORM::VECTOR, 2, STAGES::VERTEX},
    {"expp", FORM::SCALAR, 1, STAGES::VERTEX},
    {"logp", FORM::SCALAR, 1, STAGES::VERTEX},
    {"cmp", FORM::VECTOR, 3, STAGES::PIXEL},
    {"dp2add", FORM::VECTOR, 3, STAGES::PIXEL, "", true},
    {"m4x4", FORM::MATRIX, 2, STAGES::BOTH, ".xyzw"},
    {"m4x3", FORM::MATRIX, 2, STAGES::BOTH, ".xyz"},
    {"m3x4", FORM::MATRIX, 2, STAGES::BOTH, ".xyzw"},
    {"m3x3", FORM::MATRIX, 2, STAGES::BOTH, ".xyz"},
    {"m3x2", FORM::MATRIX, 2, STAGES::BOTH, ".xy"},
};

constexpr std::string_view g_cFloats[] = {"0.5", "-1", "2", "0.25", "-3.5", "100", "-0", "1.5", "0.125", "7", "0", "1"};
constexpr std::string_view g_cComparisons[] = {"gt", "eq", "ge", "lt", "ne", "le"};

/// Temporaries that the body computes with.
constexpr uint32_t g_cDataTemps = 6;
/// Constants c0 to c15 are the runtime's, and the shader defines some of them; a relative index stays below 16.
constexpr uint32_t g_cConstants = 16;
/// Defined: the integers 0 to 3 that a0 is loaded from, and the two rows that sincos reads before version 3.0.
constexpr std::string_view g_cIndexConstant = "c20";
constexpr std::string_view g_cSineConstants = "c21, c22";
/// Defined: a turn and minus half of one, which take a fraction to an angle of sincos.
constexpr std::string_view g_cTurnConstant = "c23";
/// Holds the angle of sincos.
constexpr std::string_view g_cAngleTemp = "r6";
/// Integer constants: the loop counts of i0 and i1 are the shader's, of i2 and i3 the runtime's (0 to 4).
constexpr uint32_t g_cIntConstants = 4;
constexpr uint32_t g_cBoolConstants = 4;
constexpr uint32_t g_cSamplers = 3;

class CRandomProgram
{
public:
    explicit CRandomProgram(uint32_t seed) : m_random(seed), m_version(g_cVersions[seed % std::size(g_cVersions)]) {}

    std::string Program()
    {
        Prologue();
        m_budget = 8 + Below(20);
        Block(0);
        Epilogue();
        if (m_callsSubroutine)
        {
            Line("ret");
            for (uint32_t label = 0; label < 2; ++label)
            {
                Line("label l" + std::to_string(label));
                m_budget = 2 + Below(5);
                m_inSubroutine = true;
                Block(1);
                Line("ret");
            }
        }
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

    bool IsPixel() const { return m_version.isPixel; }
    bool IsThree() const { return m_version.major == 3; }
    bool HasPredicates() const { return m_version.isExtended; }
    bool HasStaticFlow() const { return !IsPixel() || m_version.isExtended; }
    bool HasLoops() const { return !IsPixel() || IsThree(); }
    bool HasDerivatives() const { return IsPixel() && m_version.isExtended; }
    bool HasSaturation() const { return IsPixel() || IsThree(); }

    void Prologue()
    {
        m_text = std::string(m_version.name) + ";";
        for (uint32_t sampler = 0; sampler < g_cSamplers; ++sampler)
            if (IsPixel() || IsThree())
                Line(std::string(sampler == 1   ? "dcl_cube"
                                 : sampler == 2 ? "dcl_volume"
                                                : "dcl_2d") +
                     " s" + std::to_string(sampler));
        if (!IsPixel())
        {
            Line("dcl_position v0");
            Line("dcl_normal v1");
            Line("dcl_texcoord0 v2");
            Line("dcl_color0 v3");
        }
        else if (IsThree())
        {
            Line("dcl_texcoord0 v0");
            Line(std::string(Chance(50) ? "dcl_texcoord1_centroid" : "dcl_texcoord1") + " v1");
            Line("dcl_color0 v2");
            Line("dcl_texcoord2 v3");
            m_readsPosition = Chance(50);
            m_readsFace = Chance(50);
            if (m_readsPosition)
                Line("dcl vPos.xy");
            if (m_readsFace)
                Line("dcl vFace");
        }
        else
        {
            for (uint32_t number = 0; number < 2; ++number)
                Line("dcl t" + std::to_string(number));
            Line("dcl v0");
            Line("dcl v1");
        }
        if (!IsPixel() && IsThree())
        {
            Line("dcl_position o0");
            Line("dcl_texcoord0 o1");
            Line("dcl_color0 o2");
            Line("dcl_fog o3.x");
        }
        // Some of the runtime's constants are the shader's own.
        for (uint32_t number = 0; number < g_cConstants; ++number)
            if (Chance(25))
                Line("def c" + std::to_string(number) + ", " + std::string(Pick(g_cFloats)) + ", " +
                     std::string(Pick(g_cFloats)) + ", " + std::string(Pick(g_cFloats)) + ", " + std::string(Pick(g_cFloats)));
        Line("def " + std::string(g_cIndexConstant) + ", 0, 1, 2, 3");
        Line("def c21, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668");
        Line("def c22, -0.020833334, -0.125, 1, 0.5");
        Line("def " + std::string(g_cTurnConstant) + ", 6.2831855, -3.1415927, 0, 0");
        if (HasLoops() || HasStaticFlow())
        {
            // A count of 1 to 4, a start of 0 to 3 and a step of 0 to 2: aL stays below 10.
            for (uint32_t number = 0; number < 2; ++number)
                Line("defi i" + std::to_string(number) + ", " + std::to_string(1 + Below(4)) + ", " + std::to_string(Below(4)) +
                     ", " + std::to_string(Below(3)) + ", 0");
            if (Chance(50))
                Line("defb b" + std::to_string(Below(g_cBoolConstants)) + ", " + (Chance(50) ? "true" : "false"));
        }

        // Every temporary starts from the inputs, so that no program reads a value it never wrote.
        const std::string first = IsPixel() && !IsThree() ? "t0" : "v0";
        const std::string second = IsPixel() && !IsThree() ? "t1" : "v1";
        Line("mov r0, " + first);
        Line("mov r1, " + second);
        Line("mul r2, r0, " + std::string(IsPixel() && !IsThree() ? "v0" : "v2"));
        Line("add r3, r1, " + std::string(IsPixel() && !IsThree() ? "v1" : "v3"));
        Line("mad r4, r0.wzyx, r1, c" + std::to_string(Below(g_cConstants)));
        Line("mov r5, c" + std::to_string(Below(g_cConstants)));
        if (!IsPixel())
            Line("mova a0, " + std::string(g_cIndexConstant) + Swizzle());
        if (m_readsPosition)
            Line("add r5.xy, r5, vPos");
        if (m_readsFace)
            Line("cmp r4.w, vFace, r4.w, -r4.w");
        // The outputs that the end writes in part are written whole first, so that no channel is left unwritten.
        if (!IsPixel())
        {
            Line("mov " + std::string(IsThree() ? "o1" : "oT0") + ", " + Temp());
            Line("mov " + std::string(IsThree() ? "o2" : "oD0") + ", " + Temp());
        }
        if (HasPredicates())
            Line("setp_" + std::string(Pick(g_cComparisons)) + " p0, " + Temp() + Swizzle() + ", " + Temp() + Swizzle());
    }

    void Epilogue()
    {
        if (IsPixel())
        {
            Line(std::string(Chance(25) ? "mov_sat" : "mov") + " oC0, " + Temp() + Swizzle());
            if (IsThree() && Chance(30))
                Line("mov oC1, " + Temp() + Swizzle());
            if (Chance(20))
                Line("mov oDepth, " + Scalar());
            return;
        }
        const std::string saturate = HasSaturation() && Chance(25) ? "mov_sat" : "mov";
        if (IsThree())
        {
            Line("mov o0, " + Temp() + Swizzle());
            Line(saturate + " o1" + Mask() + ", " + Temp() + Swizzle());
            Line("mov o2" + Mask() + ", " + Temp() + Swizzle());
            Line("mov o3.x, " + Scalar());
            return;
        }
        Line("mov oPos, " + Temp() + Swizzle());
        Line("mov oT0" + Mask() + ", " + Temp() + Swizzle());
        Line("mov oD0" + Mask() + ", " + Temp() + Swizzle());
        if (Chance(30))
            Line("mov oFog, " + Scalar());
    }

    std::string Temp() { return "r" + std::to_string(Below(g_cDataTemps)); }

    std::string Swizzle()
    {
        if (IsPixel() && !m_version.isExtended)
        {
            // Without the extended caps a pixel shader has these swizzles only.
            constexpr std::string_view swizzles[] = {"", ".x", ".y", ".z", ".w", ".yzxw", ".zxyw", ".wzyx"};
            return std::string(Pick(swizzles));
        }
        std::string swizzle = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            swizzle += "xyzw"[Below(4)];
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

    /// A float constant, at a fixed index or relative to a0 or, in a loop, to aL.
    std::string Constant()
    {
        const uint32_t kind = Below(100);
        if (kind < 20 && !IsPixel())
            return "c[a0." + std::string(1, "xyzw"[Below(4)]) + " + " + std::to_string(Below(g_cConstants - 3)) + "]";
        if (kind < 35 && m_countsWithAL)
            return "c[aL + " + std::to_string(Below(g_cConstants - 9)) + "]";
        return "c" + std::to_string(Below(g_cConstants));
    }

    std::string Source(FORM form)
    {
        std::string source = Chance(25) ? Constant() : Temp();
        source += form == FORM::SCALAR ? "." + std::string(1, "xyzw"[Below(4)]) : Swizzle();
        const uint32_t modifier = Below(100);
        if (IsThree() && modifier < 10)
            return source + "_abs";
        if (IsThree() && modifier < 14)
            return "-" + source + "_abs";
        if (modifier < 25)
            return "-" + source;
        return source;
    }

    std::string Predication()
    {
        if (!HasPredicates() || !Chance(15))
            return "";
        const std::string swizzle = Chance(50) ? "" : "." + std::string(1, "xyzw"[Below(4)]);
        return std::string(Chance(30) ? "(!p0" : "(p0") + swizzle + ") ";
    }

    void Arithmetic()
    {
        const SOpcode* opcode = nullptr;
        do
            opcode = &Pick(g_cOpcodes);
        while (opcode->stages == (IsPixel() ? STAGES::VERTEX : STAGES::PIXEL));
        const std::string saturate = HasSaturation() && Chance(15) ? "_sat" : "";
        const uint32_t destination = Below(g_cDataTemps);
        std::string line = Predication() + std::string(opcode->name) + saturate + " r" + std::to_string(destination);
        if (opcode->form == FORM::MATRIX)
        {
            // The vector is another temporary than the result; the rows follow one another from a fixed constant.
            const uint32_t vector = (destination + 1 + Below(g_cDataTemps - 1)) % g_cDataTemps;
            Line(line + std::string(opcode->matrixMask) + ", r" + std::to_string(vector) + Swizzle() + ", c" +
                 std::to_string(Below(g_cConstants - 4)));
            return;
        }
        std::string mask = Mask();
        if (opcode->form == FORM::THREE_CHANNEL)
            mask = Chance(50) ? ".xyz" : ".xy";
        line += mask;
        for (uint32_t source = 0; source < opcode->sources; ++source)
            line += ", " + Source(opcode->endsWithScalar && source + 1 == opcode->sources ? FORM::SCALAR : opcode->form);
        Line(line);
    }

    /// The argument is brought into [-pi, pi], where the results are defined, in a temporary of its own.
    void SinCos()
    {
        const std::string angle = std::string(g_cAngleTemp) + ".x";
        Line("frc " + angle + ", " + Scalar());
        Line("mad " + angle + ", " + angle + ", " + std::string(g_cTurnConstant) + ".x, " + std::string(g_cTurnConstant) + ".y");
        const std::string masks[] = {".x", ".y", ".xy"};
        std::string line = "sincos r" + std::to_string(Below(g_cDataTemps)) + Pick(masks) + ", " + angle;
        if (!IsThree())
            line += ", " + std::string(g_cSineConstants);
        Line(line);
    }

    void Sample(uint32_t depth)
    {
        const uint32_t sampler = Below(g_cSamplers);
        const std::string destination = Temp();
        const std::string coordinates = IsPixel() && !IsThree() && Chance(30) ? "t" + std::to_string(Below(2)) : Temp();
        const std::string s = ", s" + std::to_string(sampler);
        const uint32_t kind = Below(100);
        if (!IsPixel())
            Line(Predication() + "texldl " + destination + Mask() + ", " + coordinates + s);
        else if (kind < 15 && IsThree())
            Line("texldl " + destination + ", " + coordinates + s);
        else if (kind < 30 && m_version.isExtended)
            Line("texldd " + destination + ", " + coordinates + s + ", " + Temp() + ", " + Temp());
        else if (depth > 0 || m_inSubroutine)
            // Where the lanes of a quad may part, only the sample that gives its level has one.
            Line(IsThree() ? "texldl " + destination + ", " + coordinates + s
                           : "texldd " + destination + ", " + coordinates + s + ", " + Temp() + ", " + Temp());
        else if (kind < 45)
            Line("texldp " + destination + ", " + coordinates + s);
        else if (kind < 60)
            Line("texldb " + destination + ", " + coordinates + s);
        else
            Line("texld " + destination + ", " + coordinates + s);
    }

    std::string Comparison() { return "_" + std::string(Pick(g_cComparisons)) + " " + Scalar() + ", " + Scalar(); }

    /// The condition of an if or a callnz: a boolean constant, a predicate channel, or (for if) a comparison.
    std::string Condition(bool allowsComparison)
    {
        const uint32_t kind = Below(100);
        if (HasPredicates() && kind < 30)
            return std::string(Chance(30) ? " !p0." : " p0.") + "xyzw"[Below(4)];
        if (HasPredicates() && allowsComparison && kind < 60)
            return Comparison();
        return std::string(" b") + std::to_string(Below(g_cBoolConstants));
    }

    void Block(uint32_t depth)
    {
        while (m_budget > 0)
        {
            --m_budget;
            const uint32_t kind = Below(100);
            const bool nests = depth < 3;
            if (kind < 8 && nests && HasStaticFlow())
            {
                Line("if" + Condition(true));
                Block(depth + 1);
                if (Chance(50))
                {
                    Line("else");
                    Block(depth + 1);
                }
                Line("endif");
            }
            else if (kind < 14 && nests && HasStaticFlow() && m_loops == 0)
                Loop(depth);
            else if (kind < 17 && m_loops > 0 && HasPredicates())
                Line(Chance(50) ? "break" + Comparison()
                                : std::string(Chance(50) ? "breakp p0." : "breakp !p0.") + "xyzw"[Below(4)]);
            else if (kind < 20 && !m_inSubroutine && HasStaticFlow())
            {
                Line(Chance(50) ? "call l" + std::to_string(Below(2))
                                : "callnz l" + std::to_string(Below(2)) + "," + Condition(false));
                m_callsSubroutine = true;
            }
            else if (kind < 22 && HasPredicates() && !m_inSubroutine)
                Line("setp_" + std::string(Pick(g_cComparisons)) + " p0" + Mask() + ", " + Temp() + Swizzle() + ", " +
                     Source(FORM::VECTOR));
            else if (kind < 25 && IsPixel())
                Line("texkill " + Temp() + (IsThree() || m_version.isExtended ? Mask() : ""));
            else if (kind < 28 && HasDerivatives() && depth == 0 && !m_inSubroutine)
                Line(std::string(Chance(50) ? "dsx " : "dsy ") + Temp() + Mask() + ", " + Temp() + Swizzle());
            else if (kind < 36 && (IsPixel() || IsThree()))
                Sample(depth);
            else if (kind < 40)
                SinCos();
            else if (kind < 44 && !IsPixel())
                Line("mova a0" + Mask() + ", " + std::string(g_cIndexConstant) + Swizzle());
            else
                Arithmetic();
            if (depth > 0 && Chance(15))
                return;
        }
    }

    void Loop(uint32_t depth)
    {
        ++m_loops;
        const bool countsWithAL = HasLoops() && Chance(60);
        const std::string counter = "i" + std::to_string(Below(g_cIntConstants));
        if (countsWithAL)
            Line("loop aL, i" + std::to_string(Below(2)));
        else
            Line("rep " + counter);
        m_countsWithAL = countsWithAL;
        Block(depth + 1);
        m_countsWithAL = false;
        Line(countsWithAL ? "endloop" : "endrep");
        --m_loops;
    }

    std::mt19937 m_random;
    const SVersion& m_version;
    std::string m_text;
    uint32_t m_budget = 0;
    uint32_t m_loops = 0;
    bool m_callsSubroutine = false;
    bool m_inSubroutine = false;
    /// Pixel 3.0: whether the shader declares and reads the position and the face registers.
    bool m_readsPosition = false;
    bool m_readsFace = false;
    /// Inside a loop over aL, which relative indices may use.
    bool m_countsWithAL = false;
};

} // namespace

std::string RandomD3D9Program(uint32_t seed)
{
    return CRandomProgram(seed).Program();
}

} // namespace TARN::Test
