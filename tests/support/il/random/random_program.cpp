#include "tests/support/il/random/random_program.h"

#include "il/opcode_properties.h"
#include "tests/support/il/text/il_text.h"

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace TARN::Test
{
namespace
{

using std::string;

constexpr uint32_t g_cMaxDepth = 4;
constexpr uint32_t g_cMaxLoopDepth = 3;
constexpr uint32_t g_cMaxSubroutines = 3;
constexpr uint32_t g_cDataRegisters = 5;
constexpr uint32_t g_cFirstCounter = 10;
constexpr uint32_t g_cMaxRecursiveCalls = 4;
static_assert(g_cSavedCounterArrayLength == g_cMaxRecursiveCalls * g_cMaxSubroutines * g_cMaxLoopDepth);

/// r0 to r2 hold integers, r3 floats, r4 the trace, r5 conditions and indices, r6 the number of recursive calls so far (x) and
/// of the counters kept in the saved-counter array (y), r7 and r8 the steps of a loop's exit test. Each level of loop in each
/// function has a counter of its own, and a recursive call keeps the counters around it.
class CProgramWriter
{
public:
    CProgramWriter(uint32_t seed, bool allowsRecursion, const SRandomProgramForm& form)
        : m_random(seed), m_allowsRecursion(allowsRecursion), m_usesPredicate(seed % 19 >= 14), m_form(form)
    {
    }

    string Write()
    {
        // Drawn only with accesses, so that a program without them is what its seed always gave.
        if (m_form.accessesMemory)
            m_accessShare = 2 + Below(5);
        m_subroutineCount = Below(g_cMaxSubroutines + 1);
        Line({"MOV r0, v0; MOV r1, ", Pick({"v1", "l(0, 1, 2, 3)"}), "; MOV r2, l(1); I32_TO_F32 r3, v2"});
        Line({"MOV r4, l(1); MOV r5, l(0); MOV r6, l(0); MOV o0, v3"});
        for (const char* element : {"0", "1", "2", "3"})
            Line({"MOV r32[", element, "], v3; MOV r33[", element, "], l(", element, ")"});
        if (m_usesPredicate)
            Line({"CMP_I32.lt p0, v0, v1"});
        const size_t prologueEnd = m_text.size();
        for (m_function = 0; m_function <= m_subroutineCount; ++m_function)
        {
            if (m_function != 0)
                Line({"LABEL label(", Number(m_function), ")"});
            m_statementsLeft = m_function == 0 ? 30 : 12;
            const size_t start = m_text.size();
            Block({}, 2 + Below(5));
            if (m_usesPredicate)
                ScatterPredicates(start);
            if (m_function == 0)
                Line({"MOV o1, r4; MOV o2, r0; MOV o3, r1; MOV o4, r2; MOV o5, r3; MOV o6, r32[1]; MOV o7, r33[2]"});
            Line({"RETURN"});
        }
        // Every counter that a recursive call keeps holds a value before the first one.
        if (m_recurses)
        {
            string counters;
            for (uint32_t function = 1; function <= m_subroutineCount; ++function)
                for (uint32_t loopDepth = 0; loopDepth < g_cMaxLoopDepth; ++loopDepth)
                    counters += Join({counters.empty() ? "" : "; ", "MOV ", CounterRegister(function, loopDepth), ", l(0)"});
            m_text.insert(prologueEnd, counters + "\n");
        }
        return m_text;
    }

private:
    struct SPlace
    {
        SPlace Inner() const
        {
            SPlace inner = *this;
            ++inner.depth;
            return inner;
        }

        uint32_t depth = 0;
        uint32_t loopDepth = 0;
        bool canBreak = false;
        bool canContinue = false;
        /// What a continue computes first: in a do-until loop the test that the lanes that continue take next.
        string beforeContinue;
        /// Every lane that reaches the construct around the place runs it: it is no loop or switch, and its conditions
        /// are the same for all lanes.
        bool runsForAllLanes = true;
    };

    // Text is always put together from braced lists, whose elements are evaluated in order on every compiler.
    static string Join(std::initializer_list<string> parts)
    {
        string text;
        for (const string& part : parts)
            text += part;
        return text;
    }
    void Line(std::initializer_list<string> parts) { m_text += Join(parts) + "\n"; }

    uint32_t Below(size_t bound) { return static_cast<uint32_t>(m_random() % bound); }
    bool OneIn(uint32_t count) { return Below(count) == 0; }
    string Pick(std::initializer_list<const char*> choices) { return choices.begin()[Below(choices.size())]; }
    static string Number(uint32_t value) { return std::to_string(value); }
    static string Immediate(uint32_t value) { return "l(" + Number(value) + ")"; }

    string Test() { return Pick({".z ", ".nz "}); }
    string Comparison() { return Pick({".eq ", ".ne ", ".eq ", ".ne ", ".lt ", ".le ", ".gt ", ".ge "}); }
    /// Few enough that conditions often meet again.
    string Scalar() { return Pick({"r0.x", "r0.x", "r0.x", "r0.y", "r1.x", "r1.z", "r2.x"}); }
    string Condition()
    {
        if (m_usesPredicate && OneIn(4))
            return Pick({"p0.x", "p0.y"});
        return OneIn(10) ? Immediate(Below(2)) : Scalar();
    }
    string Swizzle() { return Pick({"", "", ".x", ".y", ".yxwz", ".zwxy"}); }
    string Mask() { return Pick({"", ".x", ".x", ".y", ".z", ".xy", ".zw"}); }
    string Destination() { return Join({"r", Number(Below(3)), Mask()}); }

    string Source(const SPlace& place)
    {
        if (OneIn(4))
            return Immediate(Below(4));
        if (place.loopDepth != 0 && OneIn(4))
            return Counter(place.loopDepth - 1);
        return Join({Pick({"r0", "r0", "r1", "r1", "r2", "r2", "v0", "v1", "cb0[1]", "cb0[2]", "r32[1]", "r33[2]"}), Swizzle()});
    }
    string FloatSource() { return OneIn(3) ? Pick({"l(0.5)", "l(2.0)", "l(-3.0)"}) : Join({Pick({"r3", "-r3"}), Swizzle()}); }
    string Counter(uint32_t loopDepth) const { return CounterRegister(m_function, loopDepth) + ".x"; }
    static string CounterRegister(uint32_t function, uint32_t loopDepth)
    {
        return "r" + Number(g_cFirstCounter + function * g_cMaxLoopDepth + loopDepth);
    }

    /// Predicates some of the text from `start` on: flow control, and writes that no loop's end or index depends on.
    void ScatterPredicates(size_t start)
    {
        const std::vector<string> lines = SplitInstructions(m_text.substr(start));
        m_text.resize(start);
        for (const string& line : lines)
        {
            CShaderInstruction instruction;
            ParseInstruction(line, instruction);
            const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(0);
            const bool writesData = destination.type == IL_REGISTER_TYPE::TEMPORARY && destination.number < g_cDataRegisters;
            if (writesData && OneIn(8))
                Line({"CMP_I32", Comparison(), "p0", Mask(), ", r0, r1"});
            // A predicate selects one channel for all, or each channel its own: clients give no other swizzle, which the
            // machine's predicate control cannot follow.
            if ((writesData || IsFlowControlOpcode(instruction.GetOpcode())) && OneIn(4))
            {
                const string predicate = Pick({"(p0.x) ", "(-p0.x) ", "(p0) ", "(-p0.yyyy) "});
                // A counted loop's opening writes its counter, which the SIMD path refuses under a predicate; which channel
                // of a predicate a double of two channels follows is not said. They still draw one, so that the rest of
                // the program is what the seed always gave.
                const bool handlesDoubles = line.find("F64") != string::npos;
                if (instruction.GetOpcode() != IL_OPCODE::COUNTED_LOOP && !handlesDoubles &&
                    !IsTakenUnpredicated(instruction.GetOpcode()))
                    m_text += predicate;
            }
            Line({line});
        }
    }

    /// The queries of a resource's size and samples, the swap of two registers and the masked byte sums, which no client
    /// predicates and the translators take unpredicated only.
    static bool IsTakenUnpredicated(IL_OPCODE opcode)
    {
        using enum IL_OPCODE;
        constexpr IL_OPCODE g_cUnpredicated[] = {RESOURCE_SIZE_U32, RESOURCE_SIZE_F32, RESOURCE_SIZE_RCP_F32,
                                                 SAMPLE_COUNT_U32,  SAMPLE_COUNT_F32,  BUFFER_SIZE,
                                                 SWAP_IF,           MASKED_SAD};
        return std::find(std::begin(g_cUnpredicated), std::end(g_cUnpredicated), opcode) != std::end(g_cUnpredicated);
    }

    void Block(const SPlace& place, uint32_t length)
    {
        for (; length > 0 && m_statementsLeft > 0; --length)
        {
            --m_statementsLeft;
            if (m_accessShare != 0 && OneIn(m_accessShare))
            {
                Access(place);
                continue;
            }
            const uint32_t kind = Below(place.depth < g_cMaxDepth ? 20 : 12);
            if (kind < 5)
                Arithmetic(place);
            else if (kind < 8)
                Line({"MAD_U32 r4, r4, l(31), ", OneIn(2) ? Immediate(++m_traceMarks) : Source(place), "; MOV o1, r4"});
            else if (kind < 10)
                Jump(place);
            else if (kind < 12)
                Call();
            else if (kind < 16)
                If(place.Inner());
            else if (kind < 18 && place.loopDepth < g_cMaxLoopDepth)
                Loop(place);
            else
                Switch(place.Inner());
        }
    }

    void Arithmetic(const SPlace& place)
    {
        // Drawn only with extended arithmetic, so that other programs are what their seeds always gave.
        if (m_form.extendsArithmetic && OneIn(2))
            return ExtendedArithmetic(place);
        switch (Below(18))
        {
        case 0:
        case 1: return Line({"MOV ", Destination(), ", ", Source(place)});
        case 2:
            return Line({Pick({"CMP_I32", "CMP_U32"}), Comparison(), Destination(), ", ", Source(place), ", ", Source(place)});
        case 3: return Line({"SELECT", Test(), Destination(), ", ", Source(place), ", ", Source(place), ", ", Source(place)});
        case 4: return Line({Pick({"ADD", "MUL", "MIN", "MAX"}), " r3", Mask(), ", ", FloatSource(), ", ", FloatSource()});
        case 5: return Line({"MOV ", Pick({"r32[1]", "r33[2]", "r33[0]"}), Mask(), ", ", Source(place)});
        case 6:
            Line({"AND r5.y, ", Source(place), ", l(3)"});
            if (OneIn(2))
                return Line({"MOV r32[r5.y]", Mask(), ", ", Source(place)});
            return Line({"MOV ", Destination(), ", ", Pick({"r32[r5.y]", "cb0[r5.y + 1]"})});
        case 7: return Line({Pick({"NEG_I32 ", "NOT "}), Destination(), ", ", Source(place)});
        case 8:
            return Line({Pick({"SELECT_CMP_I32", "SELECT_CMP_U32"}), Comparison(), Destination(), ", ", Source(place), ", ",
                         Source(place), ", ", Source(place), ", ", Source(place)});
        case 9:
            return Line({Pick({"DIVREM_I32 r0", "DIVREM_U32 r0", "MUL_WIDE_I32 r0", "MUL_WIDE_U32 r0"}), Mask(), ", ",
                         Pick({"r1", "r2"}), Mask(), ", ", Source(place), ", ", Immediate(1 + Below(3))});
        case 10: return Idiom(place);
        case 11:
        case 12: return IndexByCounter(place);
        default:
            return Line({Pick({"ADD_I32 ", "ADD_I32 ", "AND ", "AND ", "OR ", "XOR ", "MIN_I32 ", "MAX_U32 ", "SHL ", "SHR "}),
                         Destination(), ", ", Source(place), ", ", Source(place)});
        }
    }

    /// Floats at the edges of what a conversion to an integer takes: beyond both ends, halves, the infinities and a NaN.
    string EdgeFloat()
    {
        if (OneIn(3))
            return FloatSource();
        return Pick({"l(3.0e9)", "l(-3.0e9)", "l(4294967296.0)", "l(2147483520.0)", "l(-2147483648.0)", "l(-0.75)", "l(2.5)",
                     "l(-1.0)", "l(0x7f800000)", "l(0xff800000)", "l(0x7fc00000)"});
    }
    /// A field's width or offset: often one that the opcode cuts to five bits, or an end of the word.
    string BitAmount(const SPlace& place)
    {
        return OneIn(2) ? Source(place) : Pick({"l(0)", "l(1)", "l(5)", "l(16)", "l(31)", "l(32)", "l(33)"});
    }
    /// Integers at the ends of the word, for the carries and the clamps.
    string EdgeSource(const SPlace& place)
    {
        return OneIn(3) ? Pick({"l(0xffffffff)", "l(0x80000000)", "l(0x7fffffff)", "l(-2)"}) : Source(place);
    }
    /// r3 as it is, negated or absolute.
    string RoundedSource()
    {
        const string modifier = Pick({"", "-", "|"});
        const string swizzled = Join({"r3", Swizzle()});
        return modifier == "|" ? Join({"|", swizzled, "|"}) : modifier + swizzled;
    }
    string IntegerDestination() { return Join({"r", Number(Below(3)), Mask()}); }
    string FloatScalar()
    {
        return OneIn(3) ? Pick({"l(0.5)", "l(2.0)", "l(-3.0)"}) : Join({Pick({"r3", "-r3"}), Pick({".x", ".y", ".z", ".w"})});
    }
    string EdgeScalar() { return OneIn(3) ? Pick({"l(0xffffffff)", "l(0x80000000)", "l(0x7fffffff)", "l(-2)"}) : Scalar(); }

    void ExtendedArithmetic(const SPlace& place)
    {
        switch (Below(m_form.drawsFurtherOpcodes ? 13 : 11))
        {
        case 11:
        case 12: return FurtherArithmetic(place);
        case 0: return Line({Pick({"DOT2", "DOT3", "DOT4"}), " r3", Mask(), ", ", FloatSource(), ", ", FloatSource()});
        case 1: {
            const string value = OneIn(3) ? Pick({"l(0.5, -0.5, 2.5, -2.5)", "l(-1.5, 1.5, -0.25, 3.75)"}) : RoundedSource();
            return Line({Pick({"FRACT", "FLOOR", "CEIL", "TRUNC", "ROUND_EVEN"}), " r3", Mask(), ", ", value});
        }
        case 2:
            if (OneIn(2))
                return Line({"MAD.sat r3", Mask(), ", ", FloatSource(), ", ", FloatSource(), ", ", FloatSource()});
            if (OneIn(3))
                return Line({"MOV.sat r3", Mask(), ", ", FloatSource()});
            return Line({Pick({"ADD.sat", "MUL.sat"}), " r3", Mask(), ", ", FloatSource(), ", ", FloatSource()});
        case 3:
            if (OneIn(2))
                return Line({"CLAMP r3", Mask(), ", ", FloatSource(), ", l(-1.0), l(", Pick({"1.0", "0.5"}), ")"});
            return Line({"SELECT_CMP_F32", Comparison(), "r3", Mask(), ", ", FloatSource(), ", ", FloatSource(), ", ",
                         FloatSource(), ", ", FloatSource()});
        case 4: return Line({Pick({"F32_TO_I32 ", "F32_TO_U32 "}), IntegerDestination(), ", ", EdgeFloat()});
        case 5:
            // Large integers become floats only to be converted back, so that the float registers stay exact.
            return Line({Pick({"I32_TO_F32 ", "U32_TO_F32 "}), "r9, ", EdgeSource(place), "; ",
                         Pick({"F32_TO_I32 ", "F32_TO_U32 "}), IntegerDestination(), ", r9", Swizzle()});
        case 6:
            if (OneIn(2))
                return Line({"BITFIELD_INSERT ", IntegerDestination(), ", ", BitAmount(place), ", ", BitAmount(place), ", ",
                             EdgeSource(place), ", ", EdgeSource(place)});
            return Line({Pick({"BITFIELD_EXTRACT_U32 ", "BITFIELD_EXTRACT_I32 "}), IntegerDestination(), ", ", BitAmount(place),
                         ", ", BitAmount(place), ", ", EdgeSource(place)});
        case 7:
            return Line({Pick({"COUNT_BITS ", "REVERSE_BITS ", "FIRST_BIT_LOW ", "FIRST_BIT_HIGH_U32 ", "FIRST_BIT_HIGH_I32 "}),
                         IntegerDestination(), ", ", EdgeSource(place)});
        case 8:
            return Line({Pick({"ADD_CARRY_U32 r0", "SUB_BORROW_U32 r0"}), Mask(), ", ", Pick({"r1", "r2"}), Mask(), ", ",
                         EdgeSource(place), ", ", EdgeSource(place)});
        case 9:
            if (OneIn(2))
                return Line({Pick({"MAD_I32 ", "CLAMP_I32 ", "CLAMP_U32 "}), IntegerDestination(), ", ", EdgeSource(place), ", ",
                             Source(place), ", ", EdgeSource(place)});
            return Line({Pick({"SUB_U32 ", "ASR ", "MIN_U32 ", "MAX_I32 ", "SHL_I32 ", "ASR_I32 "}), IntegerDestination(), ", ",
                         EdgeSource(place), ", ", Source(place)});
        default: return Doubles();
        }
    }

    /// The opcodes that the front ends give and the other families leave out: swaps under a condition, signs, cross
    /// products, masked sums of byte differences, halves in both directions at the edges of their range, and copies and
    /// comparisons of doubles.
    void FurtherArithmetic(const SPlace& place)
    {
        switch (Below(6))
        {
        case 0:
            return Line({"SWAP_IF r", Pick({"0", "1"}), Mask(), ", r2", Mask(), ", ", Source(place), ", ", Source(place), ", ",
                         Source(place)});
        case 1:
            if (OneIn(3))
                return Line({"CROSS_F32 r3.xyz, ", RoundedSource(), ", ", Pick({"r3.yzxw", "l(0.5, -2.0, 4.0, 0.0)"})});
            return Line({"SIGN_F32 r3", Mask(), ", ", RoundedSource()});
        case 2:
            return Line(
                {"MASKED_SAD ", IntegerDestination(), ", ", EdgeSource(place), ", ", EdgeSource(place), ", ", Source(place)});
        case 3:
            // Floats past the largest half, between halves and below the least: a conversion towards zero keeps the
            // largest finite half and flushes what lies below.
            return Line({"MOV r9, ", EdgeFloat(), "; MUL r9.y, r9.x, l(", Pick({"65504.0", "65536.0", "0.0001", "3.0e-8"}),
                         "); F32_TO_F16_RTZ r9, r9; F16_TO_F32 r3", Mask(), ", r9", Swizzle()});
        case 4:
            return Line({"F32_TO_F64 r9.xy, ", FloatScalar(), "; F32_TO_F64 r9.zw, ", FloatScalar(), "; CMP_F64", Comparison(),
                         "r", Number(Below(3)), Pick({".x", ".y", ".w"}), ", ", Pick({"r9.xy", "-r9.xy", "|r9.xy|"}), ", r9.zw"});
        default:
            return Line({"F32_TO_F64 r9.xy, ", FloatScalar(), "; MOV_F64 r9.zw, ", Pick({"r9.xy", "-r9.xy", "|r9.xy|"}),
                         "; F64_TO_F32 r3", Pick({".x", ".y", ".w"}), ", r9.zw"});
        }
    }

    /// Two doubles in r9 from floats or integers, one operation on them, and its result back as a float or an integer.
    void Doubles()
    {
        const string first = OneIn(2) ? Join({"F32_TO_F64 r9.xy, ", FloatScalar()})
                                      : Join({Pick({"I32_TO_F64", "U32_TO_F64"}), " r9.xy, ", EdgeScalar()});
        const string second = Join({"F32_TO_F64 r9.zw, ", FloatScalar()});
        string operation;
        switch (Below(4))
        {
        case 0:
            operation = Join({Pick({"ADD_F64", "MUL_F64", "MIN_F64", "MAX_F64"}), " r9.xy, ",
                              Pick({"r9.xy", "-r9.xy", "|r9.xy|"}), ", r9.zw"});
            break;
        case 1: operation = "MAD_F64 r9.xy, r9.xy, r9.zw, r9.zw"; break;
        case 2:
            operation = Join({Pick({"FLOOR_F64", "CEIL_F64", "TRUNC_F64", "FRACT_F64", "ROUND_EVEN_F64"}), " r9.xy, r9.xy"});
            break;
        default: operation = "SELECT_F64 r9.xy, r5.x, r9.xy, r9.zw"; break;
        }
        const string back =
            OneIn(2) ? Join({"F64_TO_F32 r3", Pick({".x", ".y", ".z"}), ", r9.xy"})
                     : Join({Pick({"F64_TO_I32 ", "F64_TO_U32 "}), "r", Number(Below(3)), Pick({".x", ".w"}), ", r9.xy"});
        Line({first, "; ", second, "; ", operation, "; ", back});
    }

    /// Runs of instructions that the peephole pass looks for, some of which it must leave alone.
    void Idiom(const SPlace& place)
    {
        if (OneIn(2))
            return Line({"MUL r3", Pick({"", ".x", ".xy"}), ", ", FloatSource(), ", ", FloatSource(), "; ADD r3",
                         Pick({"", ".x", ".xy"}), ", ", Pick({"r3", "-r3.x", "|r3.xyyy|"}), ", ", FloatSource()});
        const string destination = Destination();
        Line({"CMP_F32", Comparison(), "r5.x, r3", Swizzle(), ", l(0); IF", Test(), "r5.x; MOV ", destination, ", ",
              Source(place), "; ELSE; MOV ", destination, ", ", Source(place), "; END_IF"});
        if (OneIn(3))
            Line({"MOV r2.x, r5.x"});
    }

    /// What unrolling turns into a constant index.
    void IndexByCounter(const SPlace& place)
    {
        if (place.loopDepth == 0)
            return;
        const uint32_t loopDepth = Below(place.loopDepth);
        const string counter = Counter(loopDepth);
        if (m_countsFloats[loopDepth])
            return Line({"F32_TO_I32 r5.w, ", counter, "; ADD_I32 r4, r4, cb0[r5.w + 1]"});
        if (OneIn(2))
            return Line({"ADD_I32 r4, r4, cb0[", counter, "]"});
        Line({Pick({"ADD_I32 r5.w, ", "DIVREM_U32 r5.w, r5._, "}), counter, ", l(2); ADD_I32 r4, r4, cb0[r5.w + 1]"});
    }

    /// Offsets of one texel at most each way, for coordinates that lie a texel in from every edge.
    string Offsets() { return Join({" offset(", Pick({"-1", "0", "1"}), ", ", Pick({"-1", "0", "1"}), ", 0)"}); }

    /// A read of a resource, or in pixel and compute shaders an access to a view, at an address or coordinates that r9
    /// keeps inside. The texture's coordinates are whole texels from 0 to 3, or from 1 to 2 with offsets.
    void Access(const SPlace& place)
    {
        const bool hasViews = m_form.stage == SHADER_TYPE::PIXEL || m_form.stage == SHADER_TYPE::COMPUTE;
        const string inTexture = Join({"AND r9, ", Source(place), ", l(3, 3, 0, 0); "});
        const string offTheEdge = Join({"AND r9, ", Source(place), ", l(1, 1, 0, 0); ADD_I32 r9.xy, r9, l(1); "});
        // A shader with samples and constants alone draws among those, the samples twice as often.
        constexpr uint32_t g_cTextureAndConstantAccesses[] = {0, 4, 5};
        const uint32_t kind =
            m_form.readsOnlyTexturesAndConstants ? g_cTextureAndConstantAccesses[Below(3)] : Below(hasViews ? 10 : 6);
        if (m_form.drawsFurtherOpcodes && !m_form.readsOnlyTexturesAndConstants && OneIn(8))
            return ResourceQuery();
        if (m_form.drawsFurtherOpcodes && hasViews && !m_form.readsOnlyTexturesAndConstants && OneIn(8))
            return ClampedSample(place);
        switch (kind)
        {
        case 0: return Line({"AND r9.x, ", Source(place), ", l(63); MOV ", Destination(), ", cb0[r9.x + 1]"});
        case 1: return Line({"AND r9, ", Source(place), ", l(31, 0, 0, 0); LOAD_TEXEL ", Destination(), ", r9, t1", Swizzle()});
        case 2:
            return Line({"AND r9, ", Source(place), ", l(15, 0, 0, 0); SHL r9.x, r9.x, l(2); LOAD_RAW ", Destination(),
                         ", r9.x, t2", Swizzle()});
        case 3:
            if (OneIn(2))
                return Line({inTexture, "LOAD_TEXEL r3", Mask(), ", r9, t0", Swizzle()});
            return Line({offTheEdge, "LOAD_TEXEL r3", Mask(), ", r9, t0", Swizzle(), Offsets()});
        case 4:
        case 5: return Sample(place);
        default: return ViewAccess(place);
        }
    }

    /// The size of the texture, as integers, floats or their reciprocals, at one of its levels or past them all; the
    /// elements of a buffer. Not the samples of the texture, of one sample, whose count the model knows on LoomC and later
    /// only.
    void ResourceQuery()
    {
        const string level = Pick({"l(0)", "l(1)", "l(9)", "r5.y"});
        if (OneIn(2))
            return Line({Pick({"RESOURCE_SIZE_U32 ", "RESOURCE_SIZE_F32 ", "RESOURCE_SIZE_RCP_F32 "}), Destination(), ", ", level,
                         ", t0", Swizzle()});
        Line({"BUFFER_SIZE ", Destination(), ", ", Pick({"t1", "t2"}), Swizzle()});
    }

    /// A sample whose level is held at or above a least one: at derivatives, and in pixel shaders where the whole quad runs
    /// it at implicit ones, with a bias or without, at the coordinates that Sample draws. Only in pixel and compute shaders:
    /// the vec4 path of the other stages takes no clamped sample.
    void ClampedSample(const SPlace& place)
    {
        Line({"AND r9, ", Source(place), ", l(1, 1, 0, 0); ADD_I32 r9.xy, r9, l(1); I32_TO_F32 r9, r9; ",
              "MAD r9.xy, r9, l(0.25), l(0.125)"});
        const string head = Join({" r3", Mask(), ", r9, t0", Swizzle(), Pick({", s0", ", s1"})});
        const string least = Join({", l(", Pick({"0.0", "1.0", "0.5"}), ")"});
        const string offsets = OneIn(3) ? Offsets() : "";
        const uint32_t form = Below(m_form.stage == SHADER_TYPE::PIXEL ? 3 : 1);
        if (form == 0)
            return Line({"SAMPLE_GRAD_CLAMP", head, ", l(", Pick({"0.25", "2.0"}), ", 0, 0, 0), l(0, ", Pick({"0.25", "0.5"}),
                         ", 0, 0)", least, offsets});
        // The implicit level takes derivatives across the quad: where not every pixel of it surely runs the sample, the
        // same clamped sample at given derivatives instead, with the same draws, so that the rest of the program stays.
        const string bias = form == 2 ? Join({", l(", Pick({"0.5", "-1.0"}), ")"}) : "";
        if (!QuadIsWhole(place))
            return Line({"SAMPLE_GRAD_CLAMP", head, ", l(0.25, 0, 0, 0), l(0, 0.25, 0, 0)", least, offsets});
        return Line({form == 2 ? "SAMPLE_BIAS_CLAMP" : "SAMPLE_CLAMP", head, bias, least, offsets});
    }

    /// At a texel's centre, a quarter or three eighths into it: point and linear filtering, with offsets or without.
    void Sample(const SPlace& place)
    {
        Line({"AND r9, ", Source(place), ", l(1, 1, 0, 0); ADD_I32 r9.xy, r9, l(1); I32_TO_F32 r9, r9; ",
              "MAD r9.xy, r9, l(0.25), l(", Pick({"0.125", "0.0625", "0.09375"}), ")"});
        const string sampler = Pick({", s0", ", s1"});
        const string offsets = OneIn(3) ? Offsets() : "";
        const string head = Join({" r3", Mask(), ", r9, t0", Swizzle(), sampler});
        switch (Below(m_form.stage == SHADER_TYPE::PIXEL ? 4 : 3))
        {
        case 0: return Line({"SAMPLE_LOD", head, ", l(", Pick({"0.0", "1.0", "-1.0"}), ")", offsets});
        case 1:
            return Line({"SAMPLE_GRAD", head, ", l(", Pick({"0.25", "0.0", "2.0"}), ", 0, 0, 0), l(0, ", Pick({"0.25", "0.5"}),
                         ", 0, 0)", offsets});
        case 2: return Line({"SAMPLE_LOD", head, ", cb0[1].x", offsets});
        default:
            // Without every pixel of the quad at the sample, its derivatives are not defined: the same sample at the largest
            // level instead, drawing nothing more, so that the rest of the program is what the seed always gave.
            if (!QuadIsWhole(place))
                return Line({"SAMPLE_LOD", head, ", l(0.0)", offsets});
            return Line({"SAMPLE", head, offsets});
        }
    }

    /// Whether every pixel of a quad surely runs a statement at `place`, so that it may take derivatives across the quad: in
    /// the main program outside every loop and switch and every conditional but those on an immediate, and before any return
    /// there. A lane that returns leaves the others, and the pixels of a quad take their other branches apart; a predicate
    /// may fall on any conditional. Calls are no better: a subroutine runs for whichever
    /// lanes call it.
    bool QuadIsWhole(const SPlace& place) const
    {
        return m_function == 0 && place.runsForAllLanes && place.loopDepth == 0 && !m_mainMayHaveReturned;
    }

    /// Stores, loads and atomics with a result in the lane's own eight words of u0, at one of its first four; atomics without
    /// a result in u1, each operation at a word of its own, where every order in which the lanes land leaves the same.
    void ViewAccess(const SPlace& place)
    {
        const string address =
            Join({"AND r9, ", Source(place), ", l(3, 0, 0, 0); MAD_U32 r9.x, r38.x, l(8), r9.x; SHL r9.x, r9.x, l(2); "});
        const string result = Join({" r", Number(Below(3)), Pick({".x", ".y", ".z", ".w"}), ", u0, r9.x, "});
        switch (Below(5))
        {
        case 0: return Line({address, "STORE_RAW u0", Pick({"", ".x", ".xy", ".xyz"}), ", r9.x, ", Source(place)});
        case 1: return Line({address, "LOAD_RAW ", Destination(), ", r9.x, u0", Swizzle()});
        case 2:
            if (m_form.drawsFurtherOpcodes && OneIn(4))
                return Line({address, Pick({"ATOMIC_MIN_RETURN_I32", "ATOMIC_MAX_RETURN_U32"}), result, Source(place)});
            return Line({address,
                         Pick({"ATOMIC_ADD_RETURN", "ATOMIC_AND_RETURN", "ATOMIC_OR_RETURN", "ATOMIC_XOR_RETURN",
                               "ATOMIC_MAX_RETURN_I32", "ATOMIC_MIN_RETURN_U32", "ATOMIC_EXCHANGE_RETURN"}),
                         result, Source(place)});
        case 3: return Line({address, "ATOMIC_CMP_EXCHANGE_RETURN", result, Source(place), ", ", Source(place)});
        default: {
            constexpr std::array<const char*, 8> g_cCombining = {"ATOMIC_ADD",     "ATOMIC_AND",     "ATOMIC_OR",
                                                                 "ATOMIC_XOR",     "ATOMIC_MAX_I32", "ATOMIC_MIN_I32",
                                                                 "ATOMIC_MAX_U32", "ATOMIC_MIN_U32"};
            const uint32_t operation = Below(g_cCombining.size());
            return Line({g_cCombining[operation], " u1, ", Immediate(4 * operation), ", ", Source(place)});
        }
        }
    }

    void Jump(const SPlace& place)
    {
        const bool returns = !place.canBreak || OneIn(5);
        if (returns && m_function == 0)
            m_mainMayHaveReturned = true;
        const string opcode = returns ? "RETURN" : place.canContinue && OneIn(2) ? "CONTINUE" : "BREAK";
        const string first = opcode == "CONTINUE" && !place.beforeContinue.empty() ? place.beforeContinue + "; " : "";
        const uint32_t form = Below(6);
        if (form == 0 && place.depth != 0)
            Line({first, opcode});
        else if (form == 1 && opcode == "BREAK")
            Line({"BREAK_CMP_F32", Comparison(), "r3.x, l(2.0)"});
        else if (form == 3)
            Line({"IF", Test(), Scalar(), "; ", first, opcode, "; END_IF"});
        else if (form < 3)
            Line({"IF_CMP_I32.eq ", Scalar(), ", ", Immediate(Below(4)), "; ", first, opcode, "; END_IF"});
        else
            Line({first, opcode, "_IF", returns ? ".z " : Test(), Condition()});
    }

    void Call()
    {
        if (m_allowsRecursion && m_function != 0 && OneIn(2))
            return RecursiveCall(1 + Below(m_function));
        if (m_function == m_subroutineCount)
            return;
        const string label = " label(" + Number(m_function + 1 + Below(m_subroutineCount - m_function)) + ")";
        Line({OneIn(3) ? Join({"CALL_IF", Test(), Condition()}) : "CALL", label});
    }

    /// A call of a subroutine that may be running already. The copy that it starts, and the subroutines that the copy calls,
    /// count their loops in the registers of the running ones: the call keeps them in the saved-counter array, at the
    /// counters kept so far, and restores them after it.
    void RecursiveCall(uint32_t label)
    {
        m_recurses = true;
        string keeps;
        string restores;
        uint32_t kept = 0;
        for (uint32_t function = label; function <= m_subroutineCount; ++function)
        {
            for (uint32_t loopDepth = 0; loopDepth < g_cMaxLoopDepth; ++loopDepth, ++kept)
            {
                const string slot = Join({"r", Number(g_cSavedCounterArray), "[r6.y + ", Number(kept), "]"});
                keeps += Join({"MOV ", slot, ", ", CounterRegister(function, loopDepth), "; "});
                restores += Join({"; MOV ", CounterRegister(function, loopDepth), ", ", slot});
            }
        }
        Line({"IF_CMP_I32.lt r6.x, l(", Number(g_cMaxRecursiveCalls), "); ADD_I32 r6.x, r6.x, l(1); ", keeps,
              "ADD_I32 r6.y, r6.y, l(", Number(kept), "); CALL label(", Number(label), "); ADD_I32 r6.y, r6.y, l(-", Number(kept),
              ")", restores, "; END_IF"});
    }

    void If(const SPlace& place)
    {
        SPlace inner = place;
        inner.runsForAllLanes = false;
        switch (Below(6))
        {
        case 0:
        case 1: {
            const string test = Test();
            const string condition = Condition();
            inner.runsForAllLanes = place.runsForAllLanes && !m_usesPredicate && condition.starts_with("l(");
            Line({"IF", test, condition});
            break;
        }
        case 2:
            Line({"IF_CMP_F32", Comparison(), Pick({"r3.x", "r3.x", "-r3.x", "|r3.x|"}), ", ",
                  Pick({"l(0.0)", "l(-0.0)", "l(2.0)", "l(-2.0)", "r3.y"})});
            break;
        case 3: Line({"CMP_I32", Comparison(), "r5.x, ", Scalar(), ", ", Source(place), "; IF", Test(), "r5.x"}); break;
        default: Line({Pick({"IF_CMP_I32", "IF_CMP_U32"}), Comparison(), Scalar(), ", ", Immediate(Below(4))}); break;
        }
        Block(inner, Below(4));
        if (OneIn(2))
        {
            Line({"ELSE"});
            Block(inner, Below(3));
        }
        Line({"END_IF"});
    }

    void Loop(const SPlace& outside)
    {
        SPlace place = {outside.depth + 1, outside.loopDepth + 1, true, true, {}, false};
        const string counter = Counter(outside.loopDepth);
        const string start = Immediate(Below(2));
        const string bound = OneIn(3) ? "v0.w" : Immediate(Below(5));
        const string step = Immediate(OneIn(4) ? 2 : 1);
        const string advance = Join({"ADD_I32 ", counter, ", ", counter, ", ", step});
        const string isDone = Join({"CMP_I32.ge r5.z, ", counter, ", ", bound});
        const string exit =
            OneIn(2) ? isDone + "; BREAK_IF.nz r5.z" : Join({"CMP_I32.lt r5.z, ", counter, ", ", bound, "; BREAK_IF.z r5.z"});
        const string selectsExit = Join({"SELECT_CMP_I32.lt r7.x, ", counter, ", ", bound,
                                         ", l(1), l(0); SELECT_CMP_I32.eq r8.x, r7.x, l(0), l(1), l(0); BREAK_IF.nz r8.x"});
        // Programs that may recurse keep counting up, as they always did.
        const string countsDown =
            m_allowsRecursion
                ? exit + "; " + advance
                : Join({"ADD_I32 ", counter, ", ", counter, ", ", Pick({"l(-1)", "l(-2)"}), "; BREAK_IF.z ", counter});
        const string reset = Join({"MOV ", counter, ", ", start, "; "});

        struct SShape
        {
            string opening;
            string closing;
            bool survivesContinue;
            string beforeContinue = {};
        };
        const SShape shapes[] = {
            {Join({"COUNTED_LOOP ", counter, ", ", start, ", ", bound, ", ", step}), "END_COUNTED_LOOP", true},
            {reset + "LOOP; " + exit, advance + "; END_LOOP", false},
            {reset + "LOOP; " + exit + "; " + advance, "END_LOOP", true},
            {reset + "LOOP", advance + "; " + exit + "; END_LOOP", false},
            {"MOV " + counter + ", l(0); LOOP", "BREAK; END_LOOP", false},
            {reset + "DO; " + advance, isDone + "; UNTIL.nz r5.z", true, isDone},
            {reset + isDone + "; WHILE.z r5.z; " + advance, isDone + "; END_WHILE", false},
            {reset + "MOV r5.z, l(1); LOOP; BREAK_IF.z r5.z",
             Join({advance, "; CMP_I32.lt r5.z, ", counter, ", ", bound, "; END_LOOP"}), false},
            {reset + "LOOP; " + selectsExit, advance + "; END_LOOP", false},
            {"MOV " + counter + ", l(4); LOOP; " + countsDown, "END_LOOP", true},
        };
        // Towards a bound that the body cannot move; sums of 0.1 round.
        const string floatStep = Pick({"l(0.5)", "l(0.25)", "l(0.1)"});
        const string floatBound = Pick({"l(1.0)", "l(2.0)", "l(2.5)"});
        const string floatReset = Join({"MOV ", counter, ", ", Pick({"l(0.0)", "l(0.5)"}), "; "});
        const string floatAdvance = Join({"ADD ", counter, ", ", counter, ", ", floatStep});
        const string floatExit = OneIn(2) ? Join({"CMP_F32.ge r5.z, ", counter, ", ", floatBound, "; BREAK_IF.nz r5.z"})
                                          : Join({"CMP_F32.lt r5.z, ", counter, ", ", floatBound, "; BREAK_IF.z r5.z"});
        const SShape floatShapes[] = {
            {floatReset + "LOOP; " + floatExit, floatAdvance + "; END_LOOP", false},
            {floatReset + "LOOP; " + floatExit + "; " + floatAdvance, "END_LOOP", true},
            {floatReset + "LOOP", floatAdvance + "; " + floatExit + "; END_LOOP", false},
            {Join({"MOV ", counter, ", ", floatBound, "; LOOP; CMP_F32.gt r5.z, ", counter, ", l(0.0); BREAK_IF.z r5.z; ADD ",
                   counter, ", ", counter, ", l(-0.5)"}),
             "END_LOOP", true},
        };
        m_countsFloats[outside.loopDepth] = OneIn(6);
        const SShape& shape = m_countsFloats[outside.loopDepth] ? floatShapes[Below(std::size(floatShapes))]
                                                                : shapes[Below(OneIn(2) ? 3 : std::size(shapes))];
        place.canContinue = shape.survivesContinue;
        place.beforeContinue = shape.beforeContinue;
        Line({shape.opening});
        Block(place, 1 + Below(4));
        Line({shape.closing});
        if (OneIn(3))
            Line({"MAD_U32 r4, r4, l(31), ", counter});
    }

    void Switch(SPlace place)
    {
        place.canBreak = true;
        place.runsForAllLanes = false;
        Line({"SWITCH ", OneIn(5) ? Immediate(Below(4)) : Scalar()});
        std::vector<string> labels = {"DEFAULT", "CASE l(0)", "CASE l(1)", "CASE l(2)", "CASE l(3)"};
        for (uint32_t count = Below(5); count > 0; --count)
        {
            const auto label = labels.begin() + Below(labels.size());
            Line({*label});
            labels.erase(label);
            Block(place, Below(3));
            if (!OneIn(3))
                Line({"BREAK"});
        }
        Line({"END_SWITCH"});
    }

    std::mt19937 m_random;
    const bool m_allowsRecursion;
    const bool m_usesPredicate; ///< Not in all programs, as it rules out the predication of short conditionals.
    const SRandomProgramForm m_form;
    uint32_t m_accessShare = 0; ///< One statement in this many accesses memory; none with 0.
    string m_text;
    uint32_t m_subroutineCount = 0;
    uint32_t m_function = 0; ///< The label of the one being written; 0 for the main program.
    uint32_t m_statementsLeft = 0;
    uint32_t m_traceMarks = 0;
    bool m_recurses = false;                               ///< A recursive call has been written.
    bool m_mainMayHaveReturned = false;                    ///< Some lanes may have left the main program by now.
    std::array<bool, g_cMaxLoopDepth> m_countsFloats = {}; ///< Of the loops being written, by depth.
};

} // namespace

string MakeRandomProgram(uint32_t seed, bool allowsRecursion, const SRandomProgramForm& form)
{
    return CProgramWriter(seed, allowsRecursion, form).Write();
}

} // namespace TARN::Test
