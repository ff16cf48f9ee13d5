/*
 * Prints native instruction words as one line of text each, and counts the instructions and
 * general registers in a stream of code. A word goes through CWordPrinter, which takes each field
 * out of the word as it prints it and ends with the bits that nothing took and that differ from a
 * template. That bookkeeping is shared by its methods, so the order in which they run decides what
 * they print. The functions that walk a stream read the compacted bit of each word to find its
 * size, and step by the encoded size even where the word is expanded first.
 */
#include "tests/support/native/kernel_printer.h"

#include "native/compaction/compact_codec.h"
#include "native/encoding/native_decoder.h"
#include "native/kernel/native_kernel.h"
#include "native/scheduler/schedule_instruction.h"
#include "support/containers/chunk_buffer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace TARN
{
namespace
{

namespace FIELD = NATIVE_FIELD;
using std::string;
using std::to_string;

// An opcode that is not in the table still prints, as "op" and its decimal number, so a word with
// an unlisted opcode can be told apart from the others.
string Mnemonic(NATIVE_OPCODE opcode)
{
    using enum NATIVE_OPCODE;
    // clang-format off
    static const std::map<NATIVE_OPCODE, const char*> names = {
        {MOVE, "mov"}, {SELECT, "sel"}, {NOT, "not"}, {AND, "and"}, {OR, "or"}, {XOR, "xor"}, {SHIFT_RIGHT, "shr"},
        {SHIFT_LEFT, "shl"}, {SPECIAL_MOVE, "specialmov"}, {SHIFT_RIGHT_ARITHMETIC, "asr"}, {COMPARE, "cmp"},
        {COMPARE_NAN_AWARE, "cmpnan"}, {SELECT_BY_ZERO_COMPARE, "cmpsel"}, {F32_TO_F16, "tohalf"}, {F16_TO_F32, "fromhalf"},
        {REVERSE_BITS, "reversebits"}, {BITFIELD_EXTRACT, "bitextract"}, {BITFIELD_MASK, "bitmask"},
        {BITFIELD_MERGE, "bitmerge"}, {JUMP, "jump"}, {BRANCH_DIVERGING, "diverge"}, {IF, "if"},
        {BRANCH_CONVERGING, "converge"}, {ELSE, "else"}, {END_IF, "endif"}, {END_LOOP, "endloop"}, {BREAK, "break"},
        {CONTINUE, "continue"}, {HALT, "halt"}, {CALL, "call"}, {RETURN, "return"}, {JUMP_CHANNELS, "jumpchannels"},
        {REJOIN_CHANNELS, "rejoin"}, {WAIT, "wait"}, {SEND, "send"}, {SEND_CONDITIONAL, "sendc"}, {SEND_SPLIT, "splitsend"},
        {SEND_SPLIT_CONDITIONAL, "splitsendc"}, {MATH, "math"}, {ADD, "add"}, {MULTIPLY, "mul"}, {AVERAGE, "avg"},
        {FRACTION, "frac"}, {ROUND_UP, "ceil"}, {ROUND_DOWN, "floor"}, {ROUND_NEAREST_EVEN, "round"}, {ROUND_TO_ZERO, "trunc"},
        {MULTIPLY_ACCUMULATE, "mac"}, {MULTIPLY_ACCUMULATE_HIGH, "machigh"}, {COUNT_LEADING_ZEROS, "leadingzeros"},
        {FIRST_BIT_HIGH, "firsthigh"}, {FIRST_BIT_LOW, "firstlow"}, {COUNT_BITS, "countbits"}, {ADD_WITH_CARRY, "addcarry"},
        {SUBTRACT_WITH_BORROW, "subborrow"}, {DOT4, "dot4"}, {DOT_HOMOGENEOUS, "doth"}, {DOT3, "dot3"}, {DOT2, "dot2"},
        {PLANE_EQUATION, "plane"}, {MULTIPLY_ADD, "mad"}, {LINEAR_INTERPOLATE, "lerp"}, {MULTIPLY_ADD_REFINE, "madrefine"},
        {NOP, "nop"}};
    // clang-format on
    const auto found = names.find(opcode);
    return found != names.end() ? found->second : "op" + to_string(static_cast<uint32_t>(opcode));
}

// Each is indexed by a four-bit code.
using Names = const char* const[16];
// clang-format off
Names g_cMathFunctions = {nullptr, "rcp", "log", "exp", "sqrt", "rsq", "sin", "cos", "sincos", "div", "pow", "intdiv",
                          "quotient", "remainder", "divseed", "sqrtseed"};
// Entries without an initializer, here 14 and 15, are null, and Name prints a null entry as its
// decimal code.
Names g_cSharedFunctions = {nullptr, nullptr, "sampler", "gateway", "samplerport", "render", "urb", "spawner", "query",
                            "constant", "memory", "interpolator", "surface", "refine"};
Names g_cConditions = {nullptr, "eq", "ne", "gt", "ge", "lt", "le", "inc", "overflow", "unordered"};
Names g_cPredicates = {nullptr, nullptr, "x", "y", "z", "w", "any4", "all4", "any8", "all8", "any16", "all16", "any32", "all32"};
Names g_cTypes = {"ud", "d", "uw", "w", "ub", "b", "df", "f", "uq", "q", "hf"};
// The same code can mean another type for an immediate than for a register: 4 is "ub" in g_cTypes
// but "uv" here, and 10 is "hf" there but "df" here. Pick the table by the operand's file.
Names g_cImmediateTypes = {"ud", "d", "uw", "w", "uv", "vf", "v", "f", "uq", "q", "df", "hf"};
Names g_cRegisterClasses = {"null", "a", "acc", "f", "ce", "msg", "sp", "sr", "cr", "n", "ip", "dep", "tm", "flow", nullptr, "dbg"};
// clang-format on

template <typename TCode>
string Name(Names& names, TCode code)
{
    // The index is used as it is, so the code must be below 16. A null entry gives the number
    // itself: function 0 of g_cMathFunctions prints as "0".
    const uint32_t index = static_cast<uint32_t>(code);
    return names[index] ? names[index] : to_string(index);
}

string HexDigits(uint64_t value, size_t minimum = 1)
{
    // Sixteen characters hold the longest 64-bit value in hex. std::to_chars writes no terminator,
    // so the string is cut at the pointer that it returns. With a minimum of 4, 0x1f becomes
    // "001f"; longer values are not shortened.
    char text[16];
    const string digits(text, std::to_chars(text, text + sizeof(text), value, 16).ptr);
    return string(minimum > digits.size() ? minimum - digits.size() : 0, '0') + digits;
}

string Hex(uint64_t value)
{
    return "0x" + HexDigits(value);
}

// The shortest text that reads back as the same float. A NaN is shown as its raw bits, because its
// text would lose the sign and payload that tell two NaNs apart.
string FloatText(uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    char text[32];
    return std::isnan(value) ? Hex(bits) : string(text, std::to_chars(text, text + sizeof(text), value).ptr);
}

// Moves the field's sign bit up to bit 31 and shifts it back arithmetically. Bits above the width
// fall out, so the caller need not mask them. The width must be 1 to 32, as a shift by 32 is
// undefined. For example, 0x3F0 with width 10 gives -16.
int32_t SignExtend(uint32_t value, uint32_t width)
{
    return static_cast<int32_t>(value << (32 - width)) >> (32 - width);
}

string RegisterName(NATIVE_FILE file, uint32_t number)
{
    if (file == NATIVE_FILE::GENERAL)
        return "r" + to_string(number);
    if (file != NATIVE_FILE::ARCHITECTURE)
        return "file" + to_string(static_cast<uint32_t>(file)) + "_" + to_string(number);
    // An architecture register number holds the class in its upper four bits and the index in its
    // lower four: 0x21 prints as "acc1".
    const ARCHITECTURE_REGISTER registerClass = ArchitectureRegisterClass(number);
    // The null register and the instruction pointer drop an index of 0. Any other index is kept,
    // so that odd bits in the number stay visible.
    const bool isUnique =
        registerClass == ARCHITECTURE_REGISTER::NULL_REGISTER || registerClass == ARCHITECTURE_REGISTER::INSTRUCTION_POINTER;
    return Name(g_cRegisterClasses, number / 16) + (isUnique && number % 16 == 0 ? "" : to_string(number % 16));
}

// Turns a byte offset into a count of the type's units. With a unit of 4, offset 8 gives ".2",
// while offset 6 does not divide evenly and gives ".b6" in bytes. Offset 0 is left out, and a unit
// of 0 also falls back to bytes rather than dividing by it.
string SubregisterText(uint32_t byteOffset, NATIVE_TYPE type)
{
    const uint32_t unit = SubregisterUnit(type);
    if (byteOffset == 0)
        return "";
    return unit != 0 && byteOffset % unit == 0 ? "." + to_string(byteOffset / unit) : ".b" + to_string(byteOffset);
}

// The minus sign stands outside the bars, so both modifiers on r3 as a float give "-|r3|:f".
string WithModifiers(const string& operand, bool negate, bool abs, NATIVE_TYPE type)
{
    return (negate ? "-" : "") + (abs ? "|" + operand + "|" : operand) + ":" + Name(g_cTypes, type);
}

/// Notes each field that it prints, so that whatever is left over can be shown too.
class CWordPrinter
{
public:
    // Keeps references to the word and the layout, so both must outlive the printer. The opcode
    // comes from loading the word into m_decoder, which works because m_decoder is declared, and
    // so initialized, before m_opcode.
    CWordPrinter(const SNativeWord& word, const SNativeLayout& layout, PRODUCT_FAMILY product)
        : m_word(word), m_layout(layout), m_decoder(layout, product), m_opcode(m_decoder.Load(word))
    {
        // The template holds the bits that a word of this form is expected to have where nothing
        // is printed. Split sends compare against an all-zero word, so each set bit that they do
        // not print shows up.
        const SWordTemplates& templates = m_decoder.IsAlign16() ? layout.align16 : layout.align1;
        m_template = m_decoder.IsThreeSource() ? g_cThreeSourceTemplate
                     : m_decoder.IsSplitSend() ? SNativeWord{}
                     : m_decoder.IsSend()      ? templates.send
                                               : templates.nop;
        // From LoomC on, branches with immediate distances are expected to have an immediate
        // source 0. Without this, the file bits alone would make source 0 look like a real
        // operand.
        if (layout.IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) && HasImmediateDistances(m_opcode))
            m_template.Set(layout.sources[0].file, NATIVE_FILE::IMMEDIATE);
    }

    string Print()
    {
        // The operands come first: a wide immediate may cover the flag field.
        const string operands = m_decoder.IsThreeSource() ? ThreeSourceOperands()
                                : m_decoder.IsSplitSend() ? SplitSendOperands()
                                                          : TwoSourceOperands();
        // Head gets a statement of its own because the operands of + may be evaluated in either
        // order. Options has to run last: it prints the flag register if Head did not, and then
        // reports every bit that is still untaken.
        const string head = Head();
        return head + operands + Options();
    }

private:
    /// Bits that have been printed already read as 0.
    template <typename TValue = uint32_t>
    TValue Take(SBitField field)
    {
        // Masking with m_shown matters where fields overlap: the first caller gets the shared bits
        // and later ones see 0 there. A field whose value is needed twice must therefore be kept
        // by the caller.
        const uint32_t value = m_word.Get(field) & ~m_shown.Get(field);
        m_shown.Set(field, ~0u);
        return static_cast<TValue>(value);
    }

    // Joins the two parts with the low one at the bottom: a 4-bit low part of 0xA and a high part
    // of 1 give 0x1A. Both parts count as printed afterwards.
    uint32_t Take(SSplitField field) { return Take(field.low) | Take(field.high) << field.low.width; }

    // Tells whether the fields hold nothing worth printing. Bits that were taken earlier count as
    // untouched, so an operand whose bits were already printed in another form is not printed
    // again. Asking does not take the bits.
    bool IsUntouched(std::initializer_list<SBitField> fields) const
    {
        for (const SBitField field : fields)
        {
            if ((m_word.Get(field) ^ m_template.Get(field)) & ~m_shown.Get(field))
                return false;
        }
        return true;
    }

    string FlagText()
    {
        // The field can be taken once, since a second Take would read 0. The value is kept because
        // a predicate and a condition in one instruction both name it, and because Options checks
        // whether it has been printed.
        if (!m_flag)
            m_flag = Take(m_decoder.GetFlagRegisterField());
        // Two subregisters to a flag register: 3 prints as "f1.1".
        return 'f' + to_string(*m_flag / 2) + '.' + to_string(*m_flag % 2);
    }

    string Head()
    {
        string text;
        // The inverse bit is taken only along with a predicate. Set without one, it stays untaken
        // and is left for Options to report.
        if (const uint32_t predicate = Take(FIELD::PREDICATE_CONTROL))
        {
            text += (Take(FIELD::PREDICATE_INVERSE) ? "(-" : "(+") + FlagText();
            // A normal predicate prints as "(+f0.0) ", and others add their name, as in
            // "(+f0.0.any4) ".
            text += predicate == static_cast<uint32_t>(PREDICATE_CONTROL::NORMAL) ? ") "
                                                                                  : "." + Name(g_cPredicates, predicate) + ") ";
        }
        text += Mnemonic(Take<NATIVE_OPCODE>(FIELD::OPCODE));
        const uint32_t function = Take(FIELD::CONDITIONAL_MODIFIER);
        // Sends and math use the condition field for their function code, so it must not be read
        // as a condition for them. For these the name is printed even when the code is 0.
        if (m_decoder.IsSend() || m_opcode == NATIVE_OPCODE::MATH)
            text += "." + Name(m_decoder.IsSend() ? g_cSharedFunctions : g_cMathFunctions, function);
        else if (function != 0)
            text += "." + Name(g_cConditions, function) + "." + FlagText();
        if (Take(FIELD::SATURATE))
            text += ".sat";
        // The field holds the base-2 logarithm of the channel count: 3 prints as "(8)".
        return text + " (" + to_string(1u << Take(FIELD::EXEC_SIZE)) + ")";
    }

    string Options()
    {
        string text;
        const auto add = [&text](bool isSet, const string& option) { text += isSet ? " " + option : ""; };
        // The access mode of a three-source word is not taken here, because && stops first. It is
        // then compared with the template among the leftover bits.
        add(!m_decoder.IsThreeSource() && Take<bool>(FIELD::ACCESS_MODE), "a16");
        const uint32_t quarter = Take(FIELD::QUARTER_CONTROL);
        add(quarter != 0, "q" + to_string(quarter));
        add(Take<bool>(m_layout.nibbleControl), "nib");
        add(Take<bool>(m_layout.maskControl), "nomask");
        // The flag register was not needed by a predicate or condition, but it may still be set in
        // the word. It is taken here, and named only if it is not f0.0.
        if (!m_flag)
        {
            const string flag = FlagText();
            add(*m_flag != 0, flag);
        }
        // One bit has three meanings: reuse for sends, branch control for branches on layouts that
        // have that field, and accumulator write for the rest.
        const bool isBranchControl = IsBranch(m_opcode) && m_layout.branchControl.Exists();
        add(Take<bool>(FIELD::ACCUMULATOR_WRITE), m_decoder.IsSend() ? "reuse" : isBranchControl ? "branchctl" : "accwr");
        const uint32_t dependency = Take(m_layout.dependencyControl);
        add(dependency & static_cast<uint32_t>(DEPENDENCY_CONTROL::NO_CLEAR), "noclear");
        add(dependency & static_cast<uint32_t>(DEPENDENCY_CONTROL::NO_CHECK), "nocheck");
        const uint32_t thread = Take(FIELD::THREAD_CONTROL);
        add(thread & static_cast<uint32_t>(THREAD_CONTROL::ATOMIC), "atomic");
        add(thread & static_cast<uint32_t>(THREAD_CONTROL::SWITCH), "switch");
        add(Take<bool>(FIELD::ELSE_MARK), "mark");

        string leftOver;
        bool hasLeftOver = false;
        for (uint32_t index = 0; index < 4; ++index)
        {
            // What remains is each bit that differs from the template and was not taken. A new
            // field must be taken before this loop or it shows up here. All four dwords are
            // printed, lowest first, so that the position can be read off: bit 2 of dword 2 gives
            // "bits=0:0:4:0".
            const uint32_t bits = (m_word.dwords[index] ^ m_template.dwords[index]) & ~m_shown.dwords[index];
            hasLeftOver |= bits != 0;
            leftOver += (index == 0 ? "bits=" : ":") + HexDigits(bits);
        }
        add(hasLeftOver, leftOver);
        // Each option brings a leading space, and the first one is cut off: " {q1 nomask}".
        return text.empty() ? "" : " {" + text.substr(1) + "}";
    }

    bool UsesSpecialAccumulators() const
    {
        // The comparison relies on the divide and square root seeds being the last math functions,
        // as they are in g_cMathFunctions. The function is asked for only once the opcode is known
        // to be math.
        return m_opcode == NATIVE_OPCODE::MULTIPLY_ADD_REFINE ||
               (m_opcode == NATIVE_OPCODE::MATH && m_decoder.GetMathFunction() >= MATH_FUNCTION::DIVIDE_SEED);
    }

    // These instructions reuse the write mask and swizzle bits to name an accumulator. An empty
    // result tells MaskText and SwizzleText to print the bits in the ordinary way, which also
    // covers codes above the one for no accumulator.
    std::optional<string> SpecialAccumulatorText(uint32_t code) const
    {
        const uint32_t none = static_cast<uint32_t>(SPECIAL_ACCUMULATOR::NONE);
        if (!UsesSpecialAccumulators() || code > none)
            return std::nullopt;
        return code == none ? ".noacc" : ".acc" + to_string(code);
    }

    // Bit 0 is x and bit 3 is w, so 0b0101 prints as ".xz". A full mask is the default and prints
    // nothing, so an empty one needs the word ".none" to differ from it.
    string MaskText(uint32_t mask) const
    {
        string channels;
        for (uint32_t channel = 0; channel < 4; ++channel)
            channels += mask >> channel & 1 ? string(1, "xyzw"[channel]) : "";
        return SpecialAccumulatorText(mask).value_or(mask == g_cNativeFullWriteMask ? "" : mask == 0 ? ".none" : "." + channels);
    }

    // Each destination channel takes two bits, x lowest, that say which source channel it reads:
    // 0x1B prints as ".wzyx". The identity swizzle prints nothing.
    string SwizzleText(uint32_t swizzle) const
    {
        string channels = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            channels += "xyzw"[swizzle >> 2 * channel & 3];
        return SpecialAccumulatorText(swizzle).value_or(swizzle == g_cNativeIdentitySwizzle ? "" : channels);
    }

    string IndirectText(NATIVE_FILE file, const SOperandLayout& fields)
    {
        int32_t offset = 0;
        if (m_decoder.IsAlign16())
        {
            // In align16 the offset counts units of 16 bytes and has its own low part, while the
            // high part is shared with align1. Multiplying brings it to bytes before the sign is
            // extended: a joined value of 0x3F becomes 0x3F0, which is -16 in 10 bits.
            const SSplitField vectors = {fields.addressImmediateAlign16, fields.addressImmediate.high};
            offset = static_cast<int32_t>(Take(vectors) * 16);
        }
        else
            offset = static_cast<int32_t>(Take(fields.addressImmediate));
        offset = SignExtend(static_cast<uint32_t>(offset), 10);
        // A negative offset brings its own minus sign, so only a positive one needs the plus, and
        // 0 is left out.
        return (file == NATIVE_FILE::GENERAL ? "r" : "arf") + ("[a0." + to_string(Take(fields.addressSubregister))) +
               (offset > 0 ? "+" : "") + (offset != 0 ? to_string(offset) : "") + "]";
    }

    string Destination()
    {
        const SOperandLayout& fields = m_layout.destination;
        const bool isOptional = m_opcode == NATIVE_OPCODE::NOP || IsBranch(m_opcode);
        // A nop or a branch usually names no destination. The file, the type and the upper half of
        // dword 1 must all match the template before it is left out; one stray bit is enough to
        // print it in full.
        if (isOptional && IsUntouched({fields.file, fields.type, DwordBits(1, 16, 31)}))
            return "";
        const auto file = Take<NATIVE_FILE>(fields.file);
        const auto type = Take<NATIVE_TYPE>(fields.type);
        const bool align16 = m_decoder.IsAlign16();

        string text;
        if (Take(FIELD::DESTINATION_INDIRECT))
            text = IndirectText(file, fields);
        else
        {
            text = RegisterName(file, Take(FIELD::DESTINATION_REGISTER));
            text +=
                SubregisterText(align16 ? Take(FIELD::DESTINATION_UPPER_HALF) * 16 : Take(FIELD::DESTINATION_SUBREGISTER), type);
        }
        const uint32_t strideCode = Take(FIELD::DESTINATION_STRIDE);
        // The stride is left out when it is the expected one. In align16 that is whatever the
        // template holds; in align1 it is a stride of 1.
        if (strideCode != (align16 ? m_template.Get(FIELD::DESTINATION_STRIDE) : HorizontalStrideToCode(1)))
            text += "<" + to_string(HorizontalStrideFromCode(strideCode)) + ">";
        if (align16)
            text += MaskText(Take(FIELD::DESTINATION_WRITE_MASK));
        return WithModifiers(text, false, false, type);
    }

    string Immediate(NATIVE_TYPE type)
    {
        const string suffix = ':' + Name(g_cImmediateTypes, type);
        // Some of these bits were already printed as something else, so what remains is not the
        // value. The type is still shown, without a number.
        if (m_shown.Get(FIELD::IMMEDIATE) != 0)
            return "imm" + suffix;

        const uint32_t bits = Take(FIELD::IMMEDIATE);
        // From LoomC on the type tells whether the immediate is 64 bits wide. Before that it is
        // the opcode, as the types alone do not say so.
        const bool isWide = m_layout.IsAtLeast(RENDER_CORE_FAMILY::LOOM_C)
                                ? type == NATIVE_TYPE::UQ || type == NATIVE_TYPE::Q || type == NATIVE_TYPE::IMMEDIATE_DF
                                : m_opcode == NATIVE_OPCODE::SPECIAL_MOVE;
        // The ordinary immediate field is the upper half of a wide value, and the lower half comes
        // from a field of its own.
        if (isWide)
            return Hex(uint64_t{bits} << 32 | Take(FIELD::IMMEDIATE64_LOW)) + suffix;
        if (type == NATIVE_TYPE::UW || type == NATIVE_TYPE::W || type == NATIVE_TYPE::IMMEDIATE_HF)
        {
            // A 16-bit immediate is stored in both halves of the field. If they differ, all 32
            // bits are shown as raw, so that neither half is lost. 0xFFFEFFFE as a "w" prints as
            // -2.
            if (bits >> 16 != (bits & 0xFFFF))
                return "raw(" + Hex(bits) + ")" + suffix;
            return (type == NATIVE_TYPE::W ? to_string(SignExtend(bits, 16)) : Hex(bits >> 16)) + suffix;
        }
        return (type == NATIVE_TYPE::F   ? FloatText(bits)
                : type == NATIVE_TYPE::D ? to_string(SignExtend(bits, 32))
                                         : Hex(bits)) +
               suffix;
    }

    string RegionText(const FIELD::SSource& fields, bool isIndirect)
    {
        const uint32_t verticalCode = Take(fields.verticalStride);
        const string vertical = verticalCode == g_cAddressPerRowCode ? "*" : to_string(StrideFromCode(verticalCode));
        // An align16 operand has no width or horizontal stride, but a swizzle. The usual vertical
        // stride is 4 for a direct operand and 8 for an indirect one, and only another is printed.
        if (m_decoder.IsAlign16())
            return (verticalCode == StrideToCode(isIndirect ? 8 : 4) ? "" : "<" + vertical + ">") +
                   SwizzleText(Take(fields.swizzle));

        const SRegion region = {StrideFromCode(verticalCode), RegionWidthFromCode(Take(fields.width)),
                                HorizontalStrideFromCode(Take(fields.horizontalStride))};
        // The default region for the execution size prints nothing. The address-per-row code is
        // kept out of this test, so that its "*" shows up whatever stride its code decodes to.
        if (verticalCode != g_cAddressPerRowCode && region == RegionForExecSizeCode(m_decoder.GetExecSizeCode()))
            return "";
        if (verticalCode == 0 && region == g_cScalarRegion)
            return "<0>";
        return "<" + vertical + ";" + to_string(region.width) + "," + to_string(region.horizontalStride) + ">";
    }

    string Source(uint32_t source, bool withRegion = true)
    {
        const SOperandLayout& layout = m_layout.sources[source];
        const FIELD::SSource& fields = FIELD::SOURCES[source];
        // Unlike Destination, this applies to every opcode: a source that matches the template in
        // its file, its type and the low 25 bits of its dword is taken as absent. The caller gets
        // an empty string and decides whether to show a gap.
        if (IsUntouched({layout.file, layout.type, DwordBits(fields.number.dword, 0, 24)}))
            return "";
        const auto file = Take<NATIVE_FILE>(layout.file);
        const auto type = Take<NATIVE_TYPE>(layout.type);
        if (file == NATIVE_FILE::IMMEDIATE)
            return Immediate(type);

        const bool isIndirect = Take<bool>(fields.indirect);
        string text;
        if (isIndirect)
            text = IndirectText(file, layout);
        else
        {
            text = RegisterName(file, Take(fields.number));
            text += SubregisterText(m_decoder.IsAlign16() ? Take(fields.upperHalf) * 16 : Take(fields.subregister), type);
        }
        // The region is skipped when its bits were printed as an extended descriptor. They would
        // read as 0 by now and give a region that the word does not have.
        if (withRegion)
            text += RegionText(fields, isIndirect);
        return WithModifiers(text, Take<bool>(fields.negate), Take<bool>(fields.abs), type);
    }

    // The lengths and the two marks are taken first and the whole descriptor last, so bits of it
    // that were already printed read as 0. The hex value is therefore the remainder and not the
    // complete descriptor.
    string DescriptorText(uint32_t secondLength)
    {
        string text = " m" + to_string(Take(FIELD::MESSAGE_LENGTH)) + (secondLength != 0 ? "+" + to_string(secondLength) : "");
        text += " r" + to_string(Take(FIELD::RESPONSE_LENGTH));
        text += Take(FIELD::HEADER_PRESENT) ? " h" : "";
        text += Take(FIELD::END_OF_THREAD) ? " eot" : "";
        return text + " " + Hex(Take(FIELD::DESCRIPTOR));
    }

    /// Empty when the bits are just those of source 0's default region.
    string PlainExtendedDescriptor()
    {
        if (!m_layout.HasSplitSends() || !m_decoder.IsSend())
            return "";
        // Encodes register 0 with its default region at the same execution size, to see what the
        // shared bits would hold in a send without an extended descriptor. Only if some nibble
        // differs is the descriptor printed.
        CNativeEncoder plain(m_layout);
        plain.Word() = m_template;
        plain.SetExecSize(m_decoder.GetExecSize());
        if (m_decoder.IsAlign16())
            plain.SetSourceOperandAlign16(0, NATIVE_FILE::GENERAL, 0, 0, NATIVE_TYPE::UD);
        else
            plain.SetSourceOperand(0, NATIVE_FILE::GENERAL, 0, 0, NATIVE_TYPE::UD);

        bool isDefault = true;
        for (const SBitField nibble : FIELD::EXTENDED_DESCRIPTOR_NIBBLES)
            isDefault &= m_word.Get(nibble) == plain.Word().Get(nibble);
        if (isDefault)
            return "";
        // Marks the nibbles as printed, so that they do not turn up again in Options. The value
        // itself is read through the decoder.
        for (const SBitField nibble : FIELD::EXTENDED_DESCRIPTOR_NIBBLES)
            Take(nibble);
        return " ex=" + Hex(m_decoder.GetExtendedDescriptor());
    }

    // Prints the distances of a branch. It must run before the sources are printed: the distances
    // may lie in the source fields, and once they are taken those bits no longer look like an
    // operand. JUMP is left to the ordinary operand printing.
    string BranchTargets()
    {
        const auto isRegister = [this](uint32_t source) {
            return m_decoder.GetSourceRegisterFile(source) == NATIVE_FILE::GENERAL;
        };
        if (!HasImmediateDistances(m_opcode) || m_opcode == NATIVE_OPCODE::JUMP)
            return "";
        // From LoomC on the update field is all of source 0, and of source 1's file and type.
        const bool sharesSource0 = m_layout.IsAtLeast(RENDER_CORE_FAMILY::LOOM_C);
        const bool isSource0Free = !sharesSource0 || m_decoder.GetSourceRegisterFile(0) == NATIVE_FILE::IMMEDIATE;
        const bool hasUpdate = isSource0Free && !(sharesSource0 && m_opcode == NATIVE_OPCODE::CALL);
        // A target in a register is printed as an operand instead. Where the update distance
        // covers source 1's file bits, those bits are part of a number, so they must not be read
        // as a register file.
        if ((isRegister(0) && m_decoder.GetJumpDistance() == 0) || (isRegister(1) && !(sharesSource0 && hasUpdate)))
            return "";

        const string text = " jump=" + to_string(SignExtend(Take(m_layout.jumpDistance), m_layout.jumpDistance.width));
        const int32_t update = hasUpdate ? SignExtend(Take(m_layout.updateDistance), m_layout.updateDistance.width) : 0;
        return update != 0 ? text + " update=" + to_string(update) : text;
    }

    string TwoSourceOperands()
    {
        string tail = BranchTargets();
        const string extended = PlainExtendedDescriptor();
        // The order matters, and a braced list guarantees it from left to right: the distances and
        // the extended descriptor are taken first, then the destination, then source 0.
        std::vector<string> operands = {Destination(), Source(0, extended.empty())};
        if (m_decoder.IsSend() && m_decoder.GetSourceRegisterFile(1) == NATIVE_FILE::IMMEDIATE)
        {
            // The immediate in source 1 of a send is its message descriptor, so it is printed as
            // one. The file is taken for its effect alone; otherwise it could be reported as
            // leftover bits.
            Take(m_layout.sources[1].file);
            const auto type = Take<NATIVE_TYPE>(m_layout.sources[1].type);
            tail = DescriptorText(0) + (type != NATIVE_TYPE::UD ? ":" + Name(g_cImmediateTypes, type) : "");
        }
        else
            operands.push_back(Source(1));

        // Empty operands at the end are dropped, but one before a printed operand becomes "_", so
        // that a source cannot be mistaken for the destination.
        while (!operands.empty() && operands.back().empty())
            operands.pop_back();
        string text;
        for (const string& operand : operands)
            text += " " + (operand.empty() ? "_" : operand);
        return text + tail + extended;
    }

    string SplitSendOperands()
    {
        const auto type = Take<NATIVE_TYPE>(m_layout.destination.type);
        string text = RegisterName(Take<NATIVE_FILE>(FIELD::SPLIT_DESTINATION_FILE), Take(FIELD::DESTINATION_REGISTER));
        text = " " + WithModifiers(text + SubregisterText(Take(FIELD::DESTINATION_UPPER_HALF) * 16, type), false, false, type);
        text += " " + RegisterName(NATIVE_FILE::GENERAL, Take(FIELD::SOURCES[0].number));
        text += " " + RegisterName(Take<NATIVE_FILE>(FIELD::SPLIT_SOURCE1_FILE), Take(FIELD::SPLIT_SOURCE1_REGISTER));
        // What is left of the payload's type means nothing.
        Take(m_layout.sources[0].type);

        const uint32_t secondLength = Take(FIELD::SPLIT_SOURCE1_LENGTH);
        // With the descriptor in a register, the word gives just the second payload's length.
        // Descriptor bits are then left untaken, and any that are set appear in the leftover bits.
        text += Take(FIELD::SPLIT_DESCRIPTOR_IN_REGISTER) ? " a0 +" + to_string(secondLength) : DescriptorText(secondLength);
        const uint32_t extended = Take(FIELD::SPLIT_EXTENDED_DESCRIPTOR);
        return extended != 0 ? text + " ex=" + Hex(extended) : text;
    }

    string ThreeSourceOperands()
    {
        // Read as the encoder writes them: some products ignore the half-float bits.
        CNativeDecoder decoder(m_layout, PRODUCT_FAMILY::UNKNOWN);
        decoder.Load(m_word);

        const NATIVE_TYPE type = decoder.GetDestinationType();
        string text = RegisterName(NATIVE_FILE::GENERAL, Take(FIELD::DESTINATION3_REGISTER));
        text += SubregisterText(decoder.GetDestinationSubregister(), type) + MaskText(Take(FIELD::DESTINATION3_WRITE_MASK));
        text = " " + WithModifiers(text, false, false, type);
        // The subregister and type were read through the decoder, which does not mark them. They
        // are taken here and the values dropped, so that they are not reported as leftovers; the
        // sources do the same below.
        Take(FIELD::DESTINATION3_SUBREGISTER);
        Take(m_layout.destination3Type);

        for (uint32_t source = 0; source < 3; ++source)
        {
            const FIELD::SSource3& fields = FIELD::SOURCES3[source];
            const SSource3Layout& layout = m_layout.sources3[source];
            const NATIVE_TYPE sourceType = decoder.GetSourceType(source);
            string operand = RegisterName(NATIVE_FILE::GENERAL, Take(fields.number));
            operand += SubregisterText(decoder.GetSourceSubregister(source), sourceType) + (Take(fields.replicate) ? "<0>" : "");
            operand += SwizzleText(Take(fields.swizzle));
            text += ' ' + WithModifiers(operand, Take<bool>(layout.negate), Take<bool>(layout.abs), sourceType);
            Take(fields.subregister);
            Take(layout.oddWord);
            Take(layout.type);
            // The half-float bit is explained by the printed type only if that type is half float.
            // If it is set otherwise, it stays untaken and shows up among the leftover bits.
            if (sourceType == NATIVE_TYPE::HF)
                Take(layout.isHalfFloat);
        }
        return text;
    }

    const SNativeWord& m_word;
    const SNativeLayout& m_layout;
    CNativeDecoder m_decoder;
    NATIVE_OPCODE m_opcode;
    SNativeWord m_template;
    // Has a one for each bit that Take has handed out.
    SNativeWord m_shown;
    // The flag register number once it has been taken; empty until FlagText first runs.
    std::optional<uint32_t> m_flag;
};

/// Every register that an operand field can name.
constexpr uint32_t g_cGeneralRegisterFileSize = 128;

/// The registers up to the last byte that a direct align1 region reaches: `width` elements a row, `executionSize` in all.
uint32_t RegionEnd(uint32_t number, uint32_t byteOffset, SRegion region, uint32_t elementSize, uint32_t executionSize)
{
    // The execution size must be at least 1. For r10 with region <8;4,2>, 4-byte elements and 8
    // channels, the last row is 1 and the last element 8 + 3 * 2 = 14, so the region ends at byte
    // 60. With 32-byte registers that is two registers, and the result is 12.
    const uint32_t width = std::max(region.width, 1u);
    const uint32_t lastRow = (executionSize - 1) / width;
    const uint32_t lastElement = lastRow * region.verticalStride + (std::min(width, executionSize) - 1) * region.horizontalStride;
    const uint32_t endByte = byteOffset + (lastElement + 1) * elementSize;
    return number + (endByte + g_cNativeRegisterSize - 1) / g_cNativeRegisterSize;
}

/// One more than the highest general register that the loaded instruction names directly; 0 when it names none.
uint32_t RegistersUsedBy(const CScheduleInstruction& instruction)
{
    const CNativeDecoder& decoder = instruction.decoder;
    // A move into the null register that only lets another thread run names the last register of the file whatever the
    // program holds: nothing is read of it that the thread needs, so it takes no register.
    if (decoder.GetOpcode() == NATIVE_OPCODE::MOVE && decoder.GetThreadControl() == THREAD_CONTROL::SWITCH &&
        instruction.destination.IsFirst(ARCHITECTURE_REGISTER::NULL_REGISTER))
        return 0;
    // The exact extent of a region is known only for the plain align1 operands; sends and the other forms keep the
    // decoder's count, which is also what the scheduler orders them by.
    const bool hasAlign1Regions = !decoder.IsAlign16() && !decoder.IsThreeSource() && !instruction.isSend;
    // An indirect operand counts as 0, since its register depends on the address register's
    // contents at run time.
    const auto end = [](const SScheduleOperand& operand) {
        return operand.IsGeneral() && !operand.isIndirect ? uint32_t{operand.range.start} + operand.range.count : 0u;
    };
    uint32_t used = end(instruction.destination);
    if (hasAlign1Regions && used != 0)
    {
        // A destination has no rows, so it is described as one row as wide as the execution size.
        // The vertical stride then plays no part.
        const SRegion region = {0, decoder.GetExecSize(), HorizontalStrideFromCode(decoder.GetDestinationHorizontalStrideCode())};
        // The exact extent can raise the decoder's count but not lower it.
        used = std::max(used, RegionEnd(instruction.destination.number, decoder.GetDestinationSubregister(), region,
                                        decoder.GetDestinationElementSize(), decoder.GetExecSize()));
    }
    for (uint32_t slot = 0; slot < instruction.sources.size(); ++slot)
    {
        const SScheduleOperand& source = instruction.sources[slot];
        uint32_t sourceEnd = end(source);
        // A replicated source of a three-source word reads one element, in the register that it names; the decoder counts
        // the registers of a whole row of lanes for it.
        if (decoder.IsThreeSource() && sourceEnd != 0 && decoder.GetSourceReplicate(slot))
            sourceEnd = uint32_t{source.range.start} + 1;
        if (hasAlign1Regions && sourceEnd != 0)
            sourceEnd =
                std::max(sourceEnd, RegionEnd(source.number, decoder.GetSourceSubregister(slot), decoder.GetSourceRegion(slot),
                                              decoder.GetSourceElementSize(slot), decoder.GetExecSize()));
        used = std::max(used, sourceEnd);
    }
    return used;
}

} // namespace

std::string PrintWord(const SNativeWord& word, const PLATFORM_STR& platform)
{
    const SNativeLayout* layout = FindNativeLayout(platform.renderCoreFamily);
    if (!layout)
        return "unknown generation";
    // Checked before the word is read as a full one, because a compacted word fills just the first
    // two dwords. Its raw value is printed here; PrintCode expands it beforehand if asked to.
    if (word.Get<bool>(FIELD::COMPACTED))
        return "compact 0x" + HexDigits(uint64_t{word.dwords[1]} << 32 | word.dwords[0], 16);
    return word == SNativeWord{} ? "pad" : CWordPrinter(word, *layout, platform.productFamily).Print();
}

std::string PrintCode(std::span<const uint8_t> code, const PLATFORM_STR& platform, bool expandsCompacted)
{
    string text;
    // Without a codec, because none was asked for or none exists for the platform, compacted words
    // are still printed, as raw hex.
    const std::optional<CCompactInstructionCodec> codec =
        expandsCompacted ? CreateCompactInstructionCodec(platform) : std::nullopt;
    while (!code.empty())
    {
        SNativeWord word;
        // Near the end fewer bytes than a full word may remain, so the copy is limited to them.
        // The compacted bit then gives the real size, and the check below rejects a word that is
        // cut off, keeping the lines printed so far.
        std::memcpy(&word, code.data(), std::min(code.size(), sizeof(word)));
        const bool isCompacted = word.Get<bool>(FIELD::COMPACTED);
        const size_t size = isCompacted ? g_cCompactWordSize : g_cNativeWordSize;
        if (size > code.size())
            return text + "truncated\n";
        if (isCompacted && codec)
        {
            // Copies just the compacted word's own bytes. The first copy also holds the start of
            // the next instruction.
            SNativeWord compact = {};
            std::memcpy(&compact, code.data(), size);
            word = codec->Uncompact(compact);
        }
        text += PrintWord(word, platform) + "\n";
        code = code.subspan(size);
    }
    return text;
}

uint32_t CountInstructions(std::span<const uint8_t> code)
{
    uint32_t count = 0;
    while (!code.empty())
    {
        SNativeWord word;
        std::memcpy(&word, code.data(), std::min(code.size(), sizeof(word)));
        const size_t size = word.Get<bool>(FIELD::COMPACTED) ? g_cCompactWordSize : g_cNativeWordSize;
        // A word that is cut off at the end is stepped over and not refused, so the loop still
        // ends. It counts as an instruction unless it reads as all zero.
        code = code.subspan(std::min(size, code.size()));
        // The padding after the end of the program is no instruction.
        count += !(word == SNativeWord{});
    }
    return count;
}

uint32_t CountRegistersUsed(std::span<const uint8_t> code, const PLATFORM_STR& platform)
{
    std::optional<CNativeDecoder> decoder = CreateNativeDecoder(platform);
    const std::optional<CCompactInstructionCodec> codec = CreateCompactInstructionCodec(platform);
    // Returns 0 for a platform that has no decoder or codec, which a caller cannot tell from code
    // that uses no registers. The check also allows the codec to be used below without another
    // test.
    if (!decoder || !codec)
        return 0;
    const SLatencyModel latency = InitLatencyModel(platform, g_cGeneralRegisterFileSize);
    uint32_t used = 0;
    while (!code.empty())
    {
        SNativeWord word;
        std::memcpy(&word, code.data(), std::min(code.size(), sizeof(word)));
        const bool isCompacted = word.Get<bool>(FIELD::COMPACTED);
        const size_t size = isCompacted ? g_cCompactWordSize : g_cNativeWordSize;
        if (isCompacted)
        {
            SNativeWord compact = {};
            std::memcpy(&compact, code.data(), std::min(size, code.size()));
            word = codec->Uncompact(compact);
        }
        code = code.subspan(std::min(size, code.size()));
        // Padding has no operands, so it is skipped before the decoder sees it.
        if (word == SNativeWord{})
            continue;
        decoder->Load(word);
        CScheduleInstruction instruction(*decoder);
        // A word that cannot be analyzed adds nothing to the count, and the walk goes on.
        if (instruction.Analyze(latency).Succeeded())
            used = std::max(used, RegistersUsedBy(instruction));
    }
    return used;
}

std::string PrintKernel(const CNativeKernel& kernel, uint32_t fromOffset)
{
    // An offset at or past the end gives an empty text. This also keeps the subtraction below from
    // wrapping around.
    if (fromOffset >= kernel.GetCodeSize())
        return "";
    const uint8_t* code = kernel.GetBuffer()->GetContiguousData();
    return code ? PrintCode({code + fromOffset, kernel.GetCodeSize() - fromOffset}, kernel.GetPlatform()) : "out of memory\n";
}

// Ends every line, the last one included, with a newline, as PrintCode does, so that the two texts
// can be compared directly.
std::string Listing(std::initializer_list<std::string_view> lines)
{
    string text;
    for (const std::string_view line : lines)
        text.append(line).push_back('\n');
    return text;
}

} // namespace TARN
