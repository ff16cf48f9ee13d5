// The 8- and 16-bit opcodes become 32-bit opcodes whose operands carry a precision. Between instructions every value is kept in
// its full-width form, so sources are repacked on the way in and destinations on the way out.
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <algorithm>
#include <array>
#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using enum IL_PRECISION;

/// The sources that hold narrow data rather than an address, a lane number or a full-width value.
struct SNarrowSources
{
    uint32_t first = 0;
    uint32_t skippedAtEnd = 0;
};

constexpr SNarrowSources SourcesFrom(uint32_t first)
{
    return {first, 0};
}

constexpr SNarrowSources g_cNoSources = SourcesFrom(CShaderInstruction::InlineSources);
constexpr SNarrowSources g_cAllButLastSource = {0, 1};
/// The destinations keep the precision that the client gave them.
constexpr std::optional<IL_PRECISION> g_cAsWritten;

struct SVariant
{
    IL_OPCODE variant;
    IL_OPCODE base;
    std::optional<IL_PRECISION> destinationPrecision;
    IL_PRECISION sourcePrecision;
    IL_OPCODE sourceConversion;
    IL_OPCODE destinationConversion;
    SNarrowSources narrowSources = {};
};

constexpr SVariant g_cBitCounts[] = {
    {COUNT_LEADING_ZEROS_U16, COUNT_LEADING_ZEROS, FULL, BITS_16, BITCAST_U32, BITCAST_U32},
    {COUNT_LEADING_ZEROS_U8, COUNT_LEADING_ZEROS, FULL, BITS_8, BITCAST_U32, BITCAST_U32},
    {COUNT_TRAILING_ZEROS_U16, COUNT_TRAILING_ZEROS, FULL, FULL, MOV, MOV},
    {COUNT_TRAILING_ZEROS_U8, COUNT_TRAILING_ZEROS, FULL, FULL, MOV, MOV},
    {COUNT_BITS_U8, COUNT_BITS, BITS_8, BITS_8, BITCAST_U32, BITCAST_U32},
    {COUNT_BITS_U16, COUNT_BITS, BITS_16, BITS_16, BITCAST_U32, BITCAST_U32},
};

/// One integer operation at 8 and 16 bits of each signedness and the 32-bit opcode that runs it; NONE where the IL has no such
/// form.
struct SIntegerFamily
{
    struct SForms
    {
        IL_OPCODE bits8;
        IL_OPCODE bits16;
        IL_OPCODE base;
    };
    SForms isSigned;
    SForms isUnsigned;
};

/// In the order of the narrow opcodes within each width and signedness.
constexpr SIntegerFamily g_cIntegerFamilies[] = {
    {{ADD_I8, ADD_I16, ADD_I32}, {ADD_U8, ADD_U16, ADD_U32}},
    {{NONE, NONE, NONE}, {SUB_U8, SUB_U16, SUB_U32}},
    {{DIVREM_I8, DIVREM_I16, DIVREM_I32}, {DIVREM_U8, DIVREM_U16, DIVREM_U32}},
    {{MAD_I8, MAD_I16, MAD_I32}, {MAD_U8, MAD_U16, MAD_U32}},
    {{MAX_I8, MAX_I16, MAX_I32}, {MAX_U8, MAX_U16, MAX_U32}},
    {{MIN_I8, MIN_I16, MIN_I32}, {MIN_U8, MIN_U16, MIN_U32}},
    {{MUL_I8, MUL_I16, MUL_WIDE_I32}, {MUL_U8, MUL_U16, MUL_WIDE_U32}},
    {{NEG_I8, NEG_I16, NEG_I32}, {NONE, NONE, NONE}},
};

/// Sources and destinations are repacked at the operation's own width and signedness: an unsigned result is zero-extended
/// into its full-width form, a signed one sign-extended.
constexpr IL_OPCODE IntegerRepacking(bool isSigned)
{
    return isSigned ? BITCAST_I32 : BITCAST_U32;
}

/// Gives `visit` the row of every narrow form in opcode order: the signed 8-bit forms, the unsigned ones, then those of 16 bits.
template <typename Visit>
constexpr void ForEachIntegerVariant(Visit visit)
{
    for (const IL_PRECISION precision : {BITS_8, BITS_16})
        for (const bool isSigned : {true, false})
            for (const SIntegerFamily& family : g_cIntegerFamilies)
            {
                const SIntegerFamily::SForms& forms = isSigned ? family.isSigned : family.isUnsigned;
                const IL_OPCODE variant = precision == BITS_8 ? forms.bits8 : forms.bits16;
                const IL_OPCODE repacking = IntegerRepacking(isSigned);
                if (variant != NONE)
                    visit(SVariant{variant, forms.base, precision, precision, repacking, repacking});
            }
}

constexpr size_t g_cIntegerVariantCount = [] {
    size_t count = 0;
    ForEachIntegerVariant([&](const SVariant&) { ++count; });
    return count;
}();

/// Conversions, comparisons, lane shuffles and block messages.
constexpr SVariant g_cOtherVariants[] = {
    {F32_TO_I16, F32_TO_I32, BITS_16, FULL, BITCAST_F32, BITCAST_I32, g_cAllButLastSource},
    {F32_TO_U16, F32_TO_U32, BITS_16, FULL, BITCAST_F32, BITCAST_U32, g_cAllButLastSource},
    {F32_TO_I8, F32_TO_I32, BITS_8, FULL, BITCAST_F32, BITCAST_I32, g_cAllButLastSource},
    {F32_TO_U8, F32_TO_U32, BITS_8, FULL, BITCAST_F32, BITCAST_U32, g_cAllButLastSource},
    {I32_TO_I16, MOV_I32, BITS_16, FULL, BITCAST_I32, BITCAST_I32},
    {I32_TO_U16, I32_TO_U32, BITS_16, FULL, BITCAST_I32, BITCAST_U32},
    {I32_TO_I8, MOV_I32, BITS_8, FULL, BITCAST_I32, BITCAST_I32},
    {I32_TO_U8, I32_TO_U32, BITS_8, FULL, BITCAST_I32, BITCAST_U32},
    {U32_TO_I16, U32_TO_I32, BITS_16, FULL, BITCAST_U32, BITCAST_I32},
    {U32_TO_U16, MOV_U32, BITS_16, FULL, BITCAST_U32, BITCAST_U32},
    {U32_TO_I8, U32_TO_I32, BITS_8, FULL, BITCAST_U32, BITCAST_I32},
    {U32_TO_U8, MOV_U32, BITS_8, FULL, BITCAST_U32, BITCAST_U32},
    {I16_TO_F32, I32_TO_F32, g_cAsWritten, BITS_16, BITCAST_I32, BITCAST_F32},
    {I16_TO_I32, MOV_I32, FULL, BITS_16, BITCAST_I32, BITCAST_I32},
    {I16_TO_U32, I32_TO_U32, FULL, BITS_16, BITCAST_I32, BITCAST_U32},
    {I16_TO_U16, I32_TO_U32, BITS_16, BITS_16, BITCAST_I32, BITCAST_U32},
    {I16_TO_I8, MOV_I32, BITS_8, BITS_16, BITCAST_I32, BITCAST_I32},
    {I16_TO_U8, I32_TO_U32, BITS_8, BITS_16, BITCAST_I32, BITCAST_U32},
    {U16_TO_F32, U32_TO_F32, g_cAsWritten, BITS_16, BITCAST_U32, BITCAST_F32},
    {U16_TO_I32, U32_TO_I32, FULL, BITS_16, BITCAST_U32, BITCAST_I32},
    {U16_TO_U32, MOV_U32, FULL, BITS_16, BITCAST_U32, BITCAST_U32},
    {U16_TO_I16, U32_TO_I32, BITS_16, BITS_16, BITCAST_U32, BITCAST_I32},
    {U16_TO_I8, U32_TO_I32, BITS_8, BITS_16, BITCAST_U32, BITCAST_I32},
    {U16_TO_U8, MOV_U32, BITS_8, BITS_16, BITCAST_U32, BITCAST_U32},
    {I8_TO_F32, I32_TO_F32, g_cAsWritten, BITS_8, BITCAST_I32, BITCAST_F32},
    {I8_TO_I32, MOV_I32, FULL, BITS_8, BITCAST_I32, BITCAST_I32},
    {I8_TO_U32, I32_TO_U32, FULL, BITS_8, BITCAST_I32, BITCAST_U32},
    {I8_TO_I16, MOV_I32, BITS_16, BITS_8, BITCAST_I32, BITCAST_I32},
    {I8_TO_U16, I32_TO_U32, BITS_16, BITS_8, BITCAST_I32, BITCAST_U32},
    {I8_TO_U8, I32_TO_U32, BITS_8, BITS_8, BITCAST_I32, BITCAST_U32},
    {U8_TO_F32, U32_TO_F32, g_cAsWritten, BITS_8, BITCAST_U32, BITCAST_F32},
    {U8_TO_I32, U32_TO_I32, FULL, BITS_8, BITCAST_U32, BITCAST_I32},
    {U8_TO_U32, MOV_U32, FULL, BITS_8, BITCAST_U32, BITCAST_U32},
    {U8_TO_I16, U32_TO_I32, BITS_16, BITS_8, BITCAST_U32, BITCAST_I32},
    {U8_TO_U16, MOV_U32, BITS_16, BITS_8, BITCAST_U32, BITCAST_U32},
    {U8_TO_I8, U32_TO_I32, BITS_8, BITS_8, BITCAST_U32, BITCAST_I32},
    {CMP_I16, CMP_I32, FULL, BITS_16, BITCAST_I32, BITCAST_I32},
    {CMP_I8, CMP_I32, FULL, BITS_8, BITCAST_I32, BITCAST_I32},
    {CMP_U16, CMP_U32, FULL, BITS_16, BITCAST_U32, BITCAST_U32},
    {CMP_U8, CMP_U32, FULL, BITS_8, BITCAST_U32, BITCAST_U32},
    {LANE_SHUFFLE_U16, LANE_SHUFFLE, BITS_16, BITS_16, BITCAST_U32, BITCAST_U32, g_cAllButLastSource},
    {LANE_SHUFFLE_DOWN_U16, LANE_SHUFFLE_DOWN, BITS_16, BITS_16, BITCAST_U32, BITCAST_U32, g_cAllButLastSource},
    {LANE_SHUFFLE_U8, LANE_SHUFFLE, BITS_8, BITS_8, BITCAST_U32, BITCAST_U32, g_cAllButLastSource},
    {LANE_SHUFFLE_DOWN_U8, LANE_SHUFFLE_DOWN, BITS_8, BITS_8, BITCAST_U32, BITCAST_U32, g_cAllButLastSource},
    {LOAD_BLOCK_IMAGE_X4_U16, LOAD_BLOCK_IMAGE_X4, BITS_16, FULL, MOV, BITCAST_U32, g_cNoSources},
    {LOAD_BLOCK_IMAGE_X8_U16, LOAD_BLOCK_IMAGE_X8, BITS_16, FULL, MOV, BITCAST_U32, g_cNoSources},
    {LOAD_BLOCK_BUFFER_X4_U16, LOAD_BLOCK_BUFFER_X4, BITS_16, FULL, MOV, BITCAST_U32, g_cNoSources},
    {LOAD_BLOCK_BUFFER_X8_U16, LOAD_BLOCK_BUFFER_X8, BITS_16, FULL, MOV, BITCAST_U32, g_cNoSources},
    {STORE_BLOCK_IMAGE_X4_U16, STORE_BLOCK_IMAGE_X4, FULL, BITS_16, BITCAST_U32, NONE},
    {STORE_BLOCK_IMAGE_X8_U16, STORE_BLOCK_IMAGE_X8, FULL, BITS_16, BITCAST_U32, NONE},
    {STORE_BLOCK_BUFFER_X4_U16, STORE_BLOCK_BUFFER_X4, g_cAsWritten, BITS_16, BITCAST_U32, NONE, SourcesFrom(1)},
    {STORE_BLOCK_BUFFER_X8_U16, STORE_BLOCK_BUFFER_X8, g_cAsWritten, BITS_16, BITCAST_U32, NONE, SourcesFrom(1)},
    {LOAD_BLOCK_RECT_X4_U8, LOAD_BLOCK_RECT_X4, BITS_8, FULL, MOV, BITCAST_U32, g_cNoSources},
    {LOAD_BLOCK_RECT_X8_U8, LOAD_BLOCK_RECT_X8, BITS_8, FULL, MOV, BITCAST_U32, g_cNoSources},
    {LOAD_BLOCK_RECT_X16_U8, LOAD_BLOCK_RECT_X16, BITS_8, FULL, MOV, BITCAST_U32, g_cNoSources},
    {LOAD_BLOCK_RECT_X4_U16, LOAD_BLOCK_RECT_X4, BITS_16, FULL, MOV, BITCAST_U32, g_cNoSources},
    {LOAD_BLOCK_RECT_X8_U16, LOAD_BLOCK_RECT_X8, BITS_16, FULL, MOV, BITCAST_U32, g_cNoSources},
    {LOAD_BLOCK_RECT_X16_U16, LOAD_BLOCK_RECT_X16, BITS_16, FULL, MOV, BITCAST_U32, g_cNoSources},
    {STORE_BLOCK_RECT_X4_U8, STORE_BLOCK_RECT_X4, g_cAsWritten, BITS_8, BITCAST_U32, NONE, SourcesFrom(3)},
    {STORE_BLOCK_RECT_X8_U8, STORE_BLOCK_RECT_X8, g_cAsWritten, BITS_8, BITCAST_U32, NONE, SourcesFrom(3)},
    {STORE_BLOCK_RECT_X16_U8, STORE_BLOCK_RECT_X16, g_cAsWritten, BITS_8, BITCAST_U32, NONE, SourcesFrom(3)},
    {STORE_BLOCK_RECT_X4_U16, STORE_BLOCK_RECT_X4, g_cAsWritten, BITS_16, BITCAST_U32, NONE, SourcesFrom(3)},
    {STORE_BLOCK_RECT_X8_U16, STORE_BLOCK_RECT_X8, g_cAsWritten, BITS_16, BITCAST_U32, NONE, SourcesFrom(3)},
    {STORE_BLOCK_RECT_X16_U16, STORE_BLOCK_RECT_X16, g_cAsWritten, BITS_16, BITCAST_U32, NONE, SourcesFrom(3)},
};

/// Sorted by the narrow opcode, which finds its row.
constexpr auto g_cVariants = [] {
    std::array<SVariant, std::size(g_cBitCounts) + g_cIntegerVariantCount + std::size(g_cOtherVariants)> variants{};
    auto next = std::ranges::copy(g_cBitCounts, variants.begin()).out;
    ForEachIntegerVariant([&](const SVariant& variant) { *next++ = variant; });
    std::ranges::copy(g_cOtherVariants, next);
    return variants;
}();
static_assert(std::ranges::is_sorted(g_cVariants, {}, &SVariant::variant));

const SVariant* FindVariant(IL_OPCODE opcode)
{
    const auto found = std::ranges::lower_bound(g_cVariants, opcode, {}, &SVariant::variant);
    return found != g_cVariants.end() && found->variant == opcode ? &*found : nullptr;
}

/// The translators expect the client flag on every register that takes part in a narrow operation.
CILOperand Flagged(const CILOperand& destination)
{
    SShaderDestinationOperand operand = destination.AsDestination();
    operand.token.clientFlag = 1;
    return operand;
}

class CPrecisionVariantLowering
{
public:
    CPrecisionVariantLowering(CShader& shader, SRewrite& rewrite) : m_shader(shader), m_rewrite(rewrite), m_emit(rewrite.emit) {}

    ErrorCode Run()
    {
        for (const CShaderInstruction* original : m_rewrite.input.Instructions())
        {
            const SVariant* variant = FindVariant(original->GetOpcode());
            if (!variant && !IsNarrowMove(*original))
            {
                m_emit.Copy(*original);
                continue;
            }

            m_rewrite.changed = true;
            TARN_TRY(m_instruction.CopyInstruction(*original));
            if (variant)
            {
                Lower(*variant);
            }
            else
            {
                m_instruction.SetOpcode(MOV_F32);
                m_emit.Copy(m_instruction);
            }
        }
        return ErrorCode::Ok();
    }

private:
    /// An untyped move cannot change the width; one that has a precision moves a float.
    static bool IsNarrowMove(const CShaderInstruction& instruction)
    {
        return instruction.GetOpcode() == MOV &&
               (instruction.GetDestinationRegister(0).precision != FULL || instruction.GetSourceRegister(0).precision != FULL);
    }

    /// An added instruction counts as part of the one being lowered.
    CILOperation Op(IL_OPCODE opcode) const { return IL::Op(opcode).ILIndex(m_instruction.GetILInstructionIndex()); }
    CILOperand Source(uint32_t index) const { return IL::SourceOf(m_instruction, index); }
    CILOperand Destination(uint32_t index) const { return IL::DestinationOf(m_instruction, index); }
    CILOperand FreshTemporary() { return IL::Temp(DeclareFreshTemporary(m_shader)); }

    void Lower(const SVariant& variant)
    {
        ConvertSources(variant);
        m_instruction.SetOpcode(variant.base);
        for (uint32_t index = 0; index < m_instruction.GetDestinationCount(); ++index)
        {
            SShaderDestinationRegisterToken& destination = m_instruction.GetDestinationRegister(index);
            destination.precision = variant.destinationPrecision.value_or(IL_PRECISION{destination.precision});
            destination.clientFlag = 1;
        }
        EmitOperation(variant.variant);
        if (variant.destinationPrecision.value_or(FULL) != FULL)
            ConvertDestinationsBack(variant.destinationConversion);
    }

    /// The whole register is repacked; the swizzle and the modifiers stay with the operation.
    void ConvertSources(const SVariant& variant)
    {
        const uint32_t end = m_instruction.GetSourceCount() - variant.narrowSources.skippedAtEnd;
        for (uint32_t index = end; index-- > variant.narrowSources.first;)
        {
            SShaderSourceRegisterToken& token = m_instruction.GetSourceRegister(index);
            if (!token.IsImmediate())
            {
                const CILOperand narrow = FreshTemporary();
                m_emit(Op(variant.sourceConversion), Flagged(narrow.WithPrecision(variant.sourcePrecision)),
                       Source(index).WithoutModifiers().WithSwizzle({}));
                const CILOperand swizzled = narrow.WithSwizzle(token.Swizzle());
                IL::SetSource(m_instruction, index, (token.absolute ? swizzled.Absolute() : swizzled).Negated(token.negate));
            }
            token.precision = variant.sourcePrecision;
        }
    }

    void ConvertDestinationsBack(IL_OPCODE conversion)
    {
        for (uint32_t index = m_instruction.GetDestinationCount(); index-- > 0;)
        {
            const CILOperand narrow = Destination(index).Saturated(false);
            if (narrow.Mask() != SHADER_MASK::NONE && narrow.Type() != IL_REGISTER_TYPE::NULL_REGISTER)
                m_emit(Op(conversion), Flagged(narrow.WithPrecision(FULL)), narrow);
        }
    }

    void EmitOperation(IL_OPCODE variant)
    {
        switch (variant)
        {
        case COUNT_LEADING_ZEROS_U16: return EmitLeadingZeros(16);
        case COUNT_LEADING_ZEROS_U8: return EmitLeadingZeros(8);
        case COUNT_TRAILING_ZEROS_U16: return EmitTrailingZeros(16);
        case COUNT_TRAILING_ZEROS_U8: return EmitTrailingZeros(8);
        case DIVREM_I8:
        case DIVREM_I16: return EmitDivision(MOV_I32);
        case DIVREM_U8:
        case DIVREM_U16: return EmitDivision(MOV_U32);
        case MUL_I8:
        case MUL_U8:
        case MUL_I16:
        case MUL_U16: return EmitLowProduct();
        default: return m_emit.Copy(m_instruction);
        }
    }

    /// The count is taken of the whole register, so it includes the bits above the value. A converted register holds none;
    /// an immediate is cut to its width the same way, so that both read as the machine and the folding count them.
    void EmitLeadingZeros(int32_t width)
    {
        if (Source(0).IsImmediate())
        {
            for (const SHADER_CHANNEL channel : g_cChannels)
            {
                const uint32_t cut = m_instruction.GetSourceImmediateValue(0, channel) & ~(~0u << width);
                m_instruction.SetSourceImmediateValue(0, channel, &cut);
            }
        }
        m_emit.Copy(m_instruction);
        const CILOperand count = Destination(0);
        m_emit(Op(ADD_I32).PredicatedLike(m_instruction), count, count, IL::Imm(width - 32));
    }

    /// With the bits above the value set, the count of a zero stops at its width.
    void EmitTrailingZeros(uint32_t width)
    {
        const CILOperand padded = FreshTemporary();
        m_emit(Op(OR), padded, Source(0), IL::Imm(~0u << width));
        IL::SetSource(m_instruction, 0, padded);
        m_emit.Copy(m_instruction);
    }

    /// The wide multiply has the low half in its second destination.
    void EmitLowProduct()
    {
        m_instruction.SetDestination(1, m_instruction.GetDestination(0));
        m_instruction.GetDestinationRegister(0).writeMask = SHADER_MASK::NONE;
        m_emit.Copy(m_instruction);
    }

    /// The hardware divides 32-bit values only, so `move` widens the operands and narrows the results.
    void EmitDivision(IL_OPCODE move)
    {
        if (!m_divisionTemporaries)
            m_divisionTemporaries = {{FreshTemporary(), FreshTemporary(), FreshTemporary(), FreshTemporary()}};
        const auto& [dividend, divisor, quotient, remainder] = *m_divisionTemporaries;

        m_emit(Op(move), dividend, Source(0).WithSwizzle({}));
        m_emit(Op(move), divisor, Source(1).WithSwizzle({}));
        m_emit(IL::OpOf(m_instruction), Flagged(quotient), remainder,
               dividend.WithSwizzle(m_instruction.GetSourceRegister(0).Swizzle()),
               divisor.WithSwizzle(m_instruction.GetSourceRegister(1).Swizzle()));
        m_emit(Op(move).PredicatedLike(m_instruction), Destination(0), quotient);
        m_emit(Op(move).PredicatedLike(m_instruction), Destination(1), remainder);
    }

    CShader& m_shader;
    SRewrite& m_rewrite;
    CILEmitter& m_emit;
    CShaderInstruction m_instruction;                               ///< The one being lowered.
    std::optional<std::array<CILOperand, 4>> m_divisionTemporaries; ///< Shared by all divisions of the shader.
};

} // namespace

ErrorCode LowerPrecisionVariants(CShader& shader)
{
    const auto lower = [&](SRewrite& rewrite) { return CPrecisionVariantLowering(shader, rewrite).Run(); };
    return RewriteMainList(shader, lower, &shader.GetProgramData().usesPrecision);
}

} // namespace TARN
