#include "tests/support/frontends/d3d9_random_program.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <utility>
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

/// The draws and the text that every generator shares.
class CRandomText
{
protected:
    explicit CRandomText(uint32_t seed) : m_random(seed) {}

    uint32_t Below(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(m_random); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const T (&choices)[N])
    {
        return choices[Below(static_cast<uint32_t>(N))];
    }
    template <typename T>
    const T& Pick(const std::vector<T>& choices)
    {
        return choices[Below(static_cast<uint32_t>(choices.size()))];
    }

    /// Four channels, each drawn from those that `letters` name.
    std::string AnySwizzle(std::string_view letters = "xyzw")
    {
        std::string swizzle = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            swizzle += letters[Below(4)];
        return swizzle;
    }

    /// A write mask of one to four channels, named by `letters`.
    std::string AnyMask(std::string_view letters = "xyzw")
    {
        const uint32_t mask = 1 + Below(15);
        std::string named = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (mask & 1u << channel)
                named += letters[channel];
        return named;
    }

    void Line(const std::string& line) { m_text += line + ";"; }

    /// Defines each of the first `count` float constants by a chance of `percent` in a hundred, with drawn values.
    void DefineConstants(uint32_t count, uint32_t percent)
    {
        for (uint32_t number = 0; number < count; ++number)
            if (Chance(percent))
                Line("def c" + std::to_string(number) + ", " + std::string(Pick(g_cFloats)) + ", " +
                     std::string(Pick(g_cFloats)) + ", " + std::string(Pick(g_cFloats)) + ", " + std::string(Pick(g_cFloats)));
    }

    std::mt19937 m_random;
    std::string m_text;
};

class CRandomProgram : CRandomText
{
public:
    explicit CRandomProgram(uint32_t seed) : CRandomText(seed), m_version(g_cVersions[seed % std::size(g_cVersions)]) {}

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
        DefineConstants(g_cConstants, 25);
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
        return AnySwizzle();
    }

    std::string Mask() { return AnyMask(); }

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

    const SVersion& m_version;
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

/// Versions 1.1 to 1.4: one vertex version and four pixel ones, by seed.
constexpr std::string_view g_cVersion1Names[] = {"vs_1_1", "ps_1_1", "ps_1_2", "ps_1_3", "ps_1_4"};

/// Pixel 1.x: the float constants c0 to c7.
constexpr uint32_t g_cPixel1Constants = 8;
/// Pixel 1.0 to 1.3 samples four texture stages, 1.4 six.
constexpr uint32_t g_cPixel1Stages = 4;
constexpr uint32_t g_cPixel14Stages = 6;
/// Pixel 1.0 to 1.3 computes in r0 and r1, 1.4 in r0 to r5.
constexpr uint32_t g_cPixel1Temps = 2;
constexpr uint32_t g_cPixel14Temps = 6;
/// Vertex 1.1 loads a0 with mov, which rounds down: these fractions give the indices 0 to 3, where rounding to the nearest
/// would not.
constexpr std::string_view g_cVertex1IndexConstant = "c20";
constexpr std::string_view g_cVertex1Indices = "0.5, 1.75, 2.25, 3.875";
/// Only the mask of all four channels.
constexpr uint32_t g_cAllChannels = 0xF;
constexpr uint32_t g_cAlpha = 0x8;

struct SPixel1Opcode
{
    std::string_view name;
    uint8_t sources;
    /// The first minor version of 1.x that has the opcode.
    uint8_t minor = 1;
    /// Reads the three or four channels of its sources into one sum, and so takes no part in a co-issued pair.
    bool isDot = false;
};

constexpr SPixel1Opcode g_cPixel1Opcodes[] = {
    {"mov", 1}, {"add", 2},          {"sub", 2},          {"mul", 2}, {"mad", 3},
    {"lrp", 3}, {"dp3", 2, 1, true}, {"dp4", 2, 2, true}, {"cnd", 3}, {"cmp", 3, 2},
};

/// Vertex opcodes of the later versions that version 1.1 lacks.
constexpr std::string_view g_cVertex1Missing[] = {"nrm", "pow", "abs", "lrp", "frc"};

/// Shaders of versions 1.1 to 1.4. Pixel shaders sample their texture stages first, each stage once and in order, with the
/// plain, coordinate and dependent texture instructions (the pads of a matrix on the stages before its last row), then
/// compute with the shifts and source modifiers of 1.x and co-issued pairs; 1.4 runs in one or two phases of texld and
/// texcrd. Vertex 1.1 has no flow control and loads a0 with mov. Every source is a register written whole, or in the
/// channels that the instruction reads.
class CRandomVersion1Program : CRandomText
{
public:
    explicit CRandomVersion1Program(uint32_t seed)
        : CRandomText(seed), m_name(g_cVersion1Names[seed % std::size(g_cVersion1Names)]), m_minor(m_name[5] - '0')
    {
    }

    std::string Program()
    {
        m_text = std::string(m_name) + ";";
        if (m_name.starts_with("vs"))
            Vertex();
        else if (m_minor == 4)
            Pixel14();
        else
            Pixel11();
        return m_text;
    }

private:
    bool IsPixel14() const { return m_name == "ps_1_4"; }

    // ---- Pixel

    void DefinePixelConstants()
    {
        // Out of [-1, 1] as well, which a 1.x shader sees clamped.
        DefineConstants(g_cPixel1Constants, 30);
    }

    void Write(const std::string& name, uint32_t mask) { m_written[name] |= mask; }
    bool IsWritten(const std::string& name, uint32_t channels) const
    {
        const auto written = m_written.find(name);
        return written != m_written.end() && (written->second & channels) == channels;
    }

    /// A stage of 1.0 to 1.3 that tex or texcoord wrote, which a dependent read may read; empty when there is none.
    std::string BaseStage()
    {
        std::vector<std::string> stages;
        for (uint32_t stage = 0; stage < g_cPixel1Stages; ++stage)
            if (m_baseStages & 1u << stage)
                stages.push_back("t" + std::to_string(stage));
        if (stages.empty())
            return "";
        return Pick(stages) + (Chance(25) ? "_bx2" : "");
    }

    /// The texture instructions of 1.0 to 1.3: each stage once, in order, or not at all.
    void PixelTextureStages()
    {
        uint32_t stage = 0;
        while (stage < g_cPixel1Stages)
        {
            const std::string t = "t" + std::to_string(stage);
            const std::string next = "t" + std::to_string(stage + 1);
            const uint32_t left = g_cPixel1Stages - stage;
            const std::string source = BaseStage();
            const uint32_t kind = Below(100);
            if (kind < 12)
            {
                ++stage;
                continue;
            }
            if (kind < 20)
            {
                // texkill reads the stage's coordinates and leaves no value.
                Line("texkill " + t);
                ++stage;
                continue;
            }
            if (kind < 45 || source.empty())
            {
                Line((Chance(70) ? "tex " : "texcoord ") + t);
                m_baseStages |= 1u << stage;
            }
            else if (kind < 57)
                Line((Chance(50) ? "texbem " : "texbeml ") + t + ", " + source);
            else if (kind < 67)
            {
                constexpr std::string_view forms[] = {"texreg2ar ", "texreg2gb ", "texreg2rgb "};
                Line(std::string(forms[Below(m_minor >= 2 ? 3 : 2)]) + t + ", " + source);
            }
            else if (kind < 74 && m_minor >= 2)
                Line((Chance(50) ? "texdp3tex " : "texdp3 ") + t + ", " + source);
            else if (kind < 86 && left >= 2)
            {
                Line("texm3x2pad " + t + ", " + source);
                ++stage;
                if (m_minor == 3 && !m_writesDepth && Chance(30))
                {
                    // The depth takes the stage, which nothing reads after.
                    Line("texm3x2depth " + next + ", " + source);
                    m_writesDepth = true;
                    ++stage;
                    continue;
                }
                Line("texm3x2tex " + next + ", " + source);
            }
            else if (left >= 3)
            {
                Line("texm3x3pad " + t + ", " + source);
                Line("texm3x3pad " + next + ", " + source);
                stage += 2;
                const std::string last = "t" + std::to_string(stage);
                const uint32_t end = Below(m_minor >= 2 ? 4 : 3);
                if (end == 0)
                    Line("texm3x3tex " + last + ", " + source);
                else if (end == 1)
                    Line("texm3x3spec " + last + ", " + source + ", c" + std::to_string(Below(g_cPixel1Constants)));
                else if (end == 2)
                    Line("texm3x3vspec " + last + ", " + source);
                else
                    Line("texm3x3 " + last + ", " + source);
            }
            else
            {
                Line("tex " + t);
                m_baseStages |= 1u << stage;
            }
            Write("t" + std::to_string(stage), g_cAllChannels);
            ++stage;
        }
    }

    /// The channels that a mask names, as bits.
    static uint32_t MaskBits(const std::string& mask)
    {
        if (mask.empty())
            return g_cAllChannels;
        uint32_t bits = 0;
        for (const char letter : mask.substr(1))
            bits |= 1u << std::string_view("rgba").find(letter);
        return bits;
    }

    /// A destination mask: 1.0 to 1.3 write colour, alpha or both; 1.4 any channels.
    std::string PixelMask()
    {
        if (!IsPixel14())
        {
            constexpr std::string_view masks[] = {"", ".rgb", ".a"};
            return std::string(Pick(masks));
        }
        return Chance(40) ? "" : AnyMask("rgba");
    }

    /// The registers of each kind, by the first letter of their names, that an instruction reads.
    using SReads = std::map<char, std::set<std::string>>;

    /// A source register that holds the channels that it is read in; `reads` are the registers of each kind read so far,
    /// which the read ports of 1.x hold to two.
    std::string PixelRegister(uint32_t channels, SReads& reads)
    {
        std::vector<std::string> choices;
        for (const auto& [name, mask] : m_written)
            if ((mask & channels) == channels)
                choices.push_back(name);
        for (uint32_t number = 0; number < g_cPixel1Constants; ++number)
            choices.push_back("c" + std::to_string(number));
        if (m_readsColours)
            for (const std::string_view colour : {"v0", "v1"})
                choices.emplace_back(colour);
        // A register read twice takes one port, so a third source of a kind can always repeat one of the two.
        std::string choice;
        do
            choice = Pick(choices);
        while (reads[choice[0]].size() >= 2 && !reads[choice[0]].contains(choice));
        reads[choice[0]].insert(choice);
        return choice;
    }

    /// A source with a swizzle and a modifier of 1.x; `channels` are those that the instruction reads of it.
    std::string PixelSource(uint32_t channels, SReads& reads)
    {
        std::string swizzle;
        if (IsPixel14() && Chance(20))
        {
            const uint32_t channel = Below(4);
            swizzle = std::string(".") + "rgba"[channel];
            channels = 1u << channel;
        }
        else if (Chance(15))
        {
            swizzle = ".a";
            channels = g_cAlpha;
        }
        const std::string name = PixelRegister(channels, reads) + swizzle;
        const uint32_t modifier = Below(100);
        if (modifier < 10)
            return "1-" + name;
        if (modifier < 20)
            return name + (Chance(30) ? "_bias" : "_bx2");
        if (modifier < 25)
            return "-" + name + "_bx2";
        if (modifier < 30 && IsPixel14())
            return (Chance(50) ? "-" : "") + name + "_x2";
        if (modifier < 40)
            return "-" + name;
        return name;
    }

    /// The result shift of 1.x and saturation.
    std::string PixelModifier()
    {
        constexpr std::string_view shifts[] = {"", "", "", "_x2", "_x4", "_d2", "_x8", "_d4", "_d8"};
        std::string modifier(shifts[Below(IsPixel14() ? 9 : 6)]);
        if (Chance(20))
            modifier += "_sat";
        return modifier;
    }

    /// One arithmetic instruction into `destination` with `mask`; the co-issued partner of a pair has the + prefix.
    void PixelArithmetic(const std::string& destination, const std::string& mask, const std::string& prefix = "")
    {
        const SPixel1Opcode* opcode = nullptr;
        do
            opcode = &Pick(g_cPixel1Opcodes);
        while (opcode->minor > m_minor || (opcode->isDot && (!prefix.empty() || mask == ".a")) ||
               (opcode->name == "cnd" && !IsPixel14() && !IsWritten("r0", g_cAlpha)));
        const uint32_t written = MaskBits(mask);
        uint32_t channels = opcode->name == "dp3" ? 0x7 : opcode->name == "dp4" ? g_cAllChannels : written;
        SReads reads;
        std::string line = prefix + std::string(opcode->name) + PixelModifier() + " " + destination + mask;
        for (uint32_t source = 0; source < opcode->sources; ++source)
        {
            if (opcode->name == "cnd" && source == 0 && !IsPixel14())
            {
                // Before 1.4 cnd asks for r0.a, which is written by then.
                line += ", r0.a";
                reads['r'].insert("r0");
                continue;
            }
            line += ", " + PixelSource(channels, reads);
        }
        Line(line);
        Write(destination, opcode->name == "dp3" && mask.empty() ? g_cAllChannels : written);
    }

    /// A few instructions, some of them co-issued pairs of colour and alpha.
    void PixelBody(uint32_t count, uint32_t temps)
    {
        for (uint32_t line = 0; line < count; ++line)
        {
            const std::string destination = "r" + std::to_string(Below(temps));
            if (Chance(20))
            {
                // A co-issued pair reads before either half writes.
                const std::map<std::string, uint32_t> before = m_written;
                PixelArithmetic(destination, ".rgb");
                const std::map<std::string, uint32_t> colour = std::exchange(m_written, before);
                PixelArithmetic("r" + std::to_string(Below(temps)), ".a", "+");
                for (const auto& [name, mask] : colour)
                    Write(name, mask);
            }
            else
                PixelArithmetic(destination, PixelMask());
        }
    }

    void Pixel11()
    {
        DefinePixelConstants();
        PixelTextureStages();
        m_readsColours = true;
        // r0 is the result and cnd reads its alpha: it is written whole first.
        PixelArithmetic("r0", "");
        PixelBody(1 + Below(8), g_cPixel1Temps);
    }

    /// The texture instructions of a phase of 1.4: each register once, sampled at a coordinate set or, after the phase
    /// marker, at a register that the first phase wrote.
    void Pixel14Textures(bool isSecond)
    {
        std::vector<uint32_t> registers(g_cPixel14Temps);
        for (uint32_t number = 0; number < g_cPixel14Temps; ++number)
            registers[number] = number;
        const uint32_t count = Below(5);
        std::map<std::string, uint32_t> before = m_written;
        for (uint32_t index = 0; index < count; ++index)
        {
            const uint32_t pick = Below(static_cast<uint32_t>(registers.size()));
            const std::string r = "r" + std::to_string(registers[pick]);
            registers.erase(registers.begin() + pick);
            const std::string t = "t" + std::to_string(Below(g_cPixel14Stages));
            constexpr std::string_view divides[] = {"", "", "_dz", "_dw"};
            std::vector<std::string> sources;
            for (const auto& [name, mask] : before)
                if (name[0] == 'r' && (mask & 0x7) == 0x7)
                    sources.push_back(name);
            if (Chance(50))
            {
                // texcrd writes x, y and z, or all four channels of an undivided set.
                const std::string divide(Pick(divides));
                const bool isWhole = divide.empty() && Chance(40);
                Line("texcrd " + r + (isWhole ? "" : ".rgb") + ", " + t + divide);
                Write(r, isWhole ? g_cAllChannels : 0x7);
            }
            else if (isSecond && !sources.empty() && Chance(50))
            {
                Line("texld " + r + ", " + Pick(sources) + (Chance(30) ? "_dz" : ""));
                Write(r, g_cAllChannels);
            }
            else
            {
                Line("texld " + r + ", " + t + (Chance(30) ? "_dz" : ""));
                Write(r, g_cAllChannels);
            }
        }
        if (!isSecond)
            return;
        if (Chance(15))
            Line("texkill t" + std::to_string(Below(g_cPixel14Stages)));
        std::vector<std::string> written;
        for (const auto& [name, mask] : m_written)
            if (name[0] == 'r' && (mask & 0x7) == 0x7)
                written.push_back(name);
        if (!written.empty() && Chance(15))
            Line("texkill " + Pick(written));
        if (IsWritten("r5", 0x3) && Chance(15))
        {
            // texdepth takes r5.r over r5.g as the depth.
            Line("texdepth r5");
            m_written.erase("r5");
        }
    }

    void Pixel14()
    {
        DefinePixelConstants();
        if (Chance(60))
        {
            Pixel14Textures(false);
            if (m_written.empty())
            {
                Line("texcrd r0.rgb, t0");
                Write("r0", 0x7);
            }
            PixelBody(Below(4), g_cPixel14Temps);
            // bem bumps the coordinates of a register by the stage of the same number, for the second phase to sample.
            std::vector<std::string> sources;
            for (const auto& [name, mask] : m_written)
                if ((mask & 0x7) == 0x7)
                    sources.push_back(name);
            if (Chance(30))
            {
                const std::string destination = Pick(sources);
                Line("bem " + destination + ".rg, " + destination + ", " + Pick(sources));
            }
            Line("phase");
        }
        Pixel14Textures(true);
        m_readsColours = true;
        PixelArithmetic("r0", "");
        PixelBody(1 + Below(8), g_cPixel14Temps);
    }

    // ---- Vertex

    std::string VertexTemp() { return "r" + std::to_string(Below(g_cDataTemps)); }

    /// A temporary or, at most once in an instruction (1.1 reads one constant register), a constant at a fixed index or
    /// relative to a0.x.
    std::string VertexSource(bool isScalar, bool& readsConstant)
    {
        std::string source = VertexTemp();
        if (!readsConstant && Chance(30))
        {
            readsConstant = true;
            source = Chance(30) ? "c[a0.x + " + std::to_string(Below(g_cConstants - 3)) + "]"
                                : "c" + std::to_string(Below(g_cConstants));
        }
        source += isScalar ? "." + std::string(1, "xyzw"[Below(4)]) : AnySwizzle();
        return Chance(20) ? "-" + source : source;
    }

    void VertexArithmetic()
    {
        const SOpcode* opcode = nullptr;
        do
            opcode = &Pick(g_cOpcodes);
        while (opcode->stages == STAGES::PIXEL ||
               std::ranges::find(g_cVertex1Missing, opcode->name) != std::end(g_cVertex1Missing));
        const uint32_t destination = Below(g_cDataTemps);
        std::string line = std::string(opcode->name) + " r" + std::to_string(destination);
        if (opcode->form == FORM::MATRIX)
        {
            const uint32_t vector = (destination + 1 + Below(g_cDataTemps - 1)) % g_cDataTemps;
            Line(line + std::string(opcode->matrixMask) + ", r" + std::to_string(vector) + AnySwizzle() + ", c" +
                 std::to_string(Below(g_cConstants - 4)));
            return;
        }
        line += AnyMask();
        bool readsConstant = false;
        for (uint32_t source = 0; source < opcode->sources; ++source)
            line += ", " + VertexSource(opcode->form == FORM::SCALAR, readsConstant);
        Line(line);
    }

    void Vertex()
    {
        Line("dcl_position v0");
        Line("dcl_normal v1");
        Line("dcl_texcoord0 v2");
        Line("dcl_color0 v3");
        DefineConstants(g_cConstants, 25);
        Line("def " + std::string(g_cVertex1IndexConstant) + ", " + std::string(g_cVertex1Indices));
        const std::string loadIndex = "mov a0.x, " + std::string(g_cVertex1IndexConstant) + ".";
        Line("mov r0, v0");
        Line("mov r1, v1");
        Line("mul r2, r0, v2");
        Line("add r3, r1, v3");
        Line("mad r4, r0.wzyx, r1, c" + std::to_string(Below(g_cConstants)));
        Line("mov r5, c" + std::to_string(Below(g_cConstants)));
        Line(loadIndex + "xyzw"[Below(4)]);
        Line("mov oT0, " + VertexTemp());
        Line("mov oD0, " + VertexTemp());
        for (uint32_t budget = 4 + Below(16); budget > 0; --budget)
        {
            if (Chance(8))
                Line(loadIndex + "xyzw"[Below(4)]);
            else
                VertexArithmetic();
        }
        Line("mov oPos, " + VertexTemp() + AnySwizzle());
        Line("mov oT0" + AnyMask() + ", " + VertexTemp() + AnySwizzle());
        Line("mov oD0" + AnyMask() + ", " + VertexTemp() + AnySwizzle());
        if (Chance(30))
            Line("mov oD1, " + VertexTemp() + AnySwizzle());
        if (Chance(30))
            Line("mov oFog, " + VertexTemp() + "." + "xyzw"[Below(4)]);
    }

    const std::string_view m_name;
    const uint32_t m_minor;
    /// Pixel: the channels of each register that hold a value, by the register's name.
    std::map<std::string, uint32_t> m_written;
    /// Pixel 1.0 to 1.3: the stages that tex or texcoord wrote, as bits.
    uint32_t m_baseStages = 0;
    bool m_writesDepth = false;
    /// Pixel 1.4 reads the colour inputs in its last phase only; 1.0 to 1.3 after the texture instructions.
    bool m_readsColours = false;
};

} // namespace

std::string RandomD3D9Program(uint32_t seed)
{
    return CRandomProgram(seed).Program();
}

std::string RandomD3D9Version1Program(uint32_t seed)
{
    return CRandomVersion1Program(seed).Program();
}

} // namespace TARN::Test
