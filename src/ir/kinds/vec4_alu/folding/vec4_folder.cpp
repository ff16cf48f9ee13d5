// The folding rules, by the number of sources.
#include "ir/kinds/vec4_alu/folding/vec4_folder.h"

#include "ir/def_use.h"
#include "ir/kinds/vec4_alu/folding/vec4_evaluation.h"
#include "ir/opcode_set.h"
#include "support/constant_folding.h"
#include "support/float_formats.h"

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cChannels = CKnownConstantMap::CHANNELS;
constexpr uint32_t g_cMinusOne = 0xFFFFFFFF;
constexpr uint32_t g_cAddend = 2;

/// Tells later instructions what a constant load writes.
ErrorCode RecordImmediateMove(const CIRInstruction& load, CKnownConstantMap& constants)
{
    const SIROperand &source = load.Source(0), &destination = load.Destination(0);
    if (load.IsPredicated() || !source.IsImmediate() || destination.IsSaturated())
        return ErrorCode::Ok();

    const std::array<float, 4> unpacked = UnpackVectorFloatImmediate(source.Immediate());
    for (uint32_t channel = 0; channel < g_cChannels; ++channel)
    {
        if (!(destination.WriteMask() >> channel & 1))
            continue;
        const uint32_t value = load.Opcode() == VEC4_MOV ? source.Immediate() : std::bit_cast<uint32_t>(unpacked[channel]);
        const SKnownConstant constant =
            load.ConvertValueForDestination(0, {value, IsFloatType(destination.DataType()), OPERAND_SELECTOR::FULL});
        // The rows of a vec4 value are the halves of its one register: the number after it is another value, which a
        // message may define without a record.
        TARN_TRY(constants.RecordRegisterChannelConstant(destination.Register(), channel, constant));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CIRVec4AluInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    if (IsConstantLoad())
        return RecordImmediateMove(*this, context.constants);
    if (m_opcodeGroup == OPCODE_ARITY::OTHER)
        return ErrorCode::Ok();

    CVec4Folder folder(*this, context);
    TARN_TRY(folder.Run());
    replacement = folder.TakeReplacement();
    return replacement && replacement->IsConstantLoad() ? RecordImmediateMove(*replacement, context.constants) : ErrorCode::Ok();
}

CVec4Folder::CVec4Folder(CIRVec4AluInstruction& instruction, const SFoldContext& context)
    : m_alu(instruction), m_context(context), m_result(IsVec4WideMultiplyOpcode(instruction.Opcode()) ? 1 : 0)
{
}

ErrorCode CVec4Folder::Run()
{
    const CDefUseChains& chains = m_context.chains;
    const SIROperand& highHalf = m_alu.Destination(0);
    const bool needsHighHalf =
        m_result != 0 && highHalf.IsPresent() && !(chains.IsTracking() && chains.HasUseCount(highHalf.Register(), 0));
    if (Result().WriteMask() == 0 || needsHighHalf)
        return ErrorCode::Ok();

    uint32_t knownCount = 0;
    for (uint32_t source = 0; source < std::min(m_alu.GetSourceCount(), MAX_SOURCES); ++source)
    {
        m_constants[source] = ReadVec4Constant(m_alu, source, Result().WriteMask(), m_context.constants);
        knownCount += IsKnown(source);
    }
    if (knownCount == m_alu.GetSourceCount())
        return FoldAllConstant();
    if (m_alu.GetOpcodeClass() == OPCODE_ARITY::TWO_SOURCES && m_alu.GetSourceCount() == 2)
        return knownCount == 0 ? SimplifyIdenticalOperands() : SimplifyBinary();
    if (m_alu.Opcode() == VEC4_MAD_F32)
        return SimplifyMultiplyAdd();
    if (m_alu.Opcode() == VEC4_LERP_F32 && knownCount == 1)
        return SimplifyInterpolation();

    constexpr uint32_t fieldOffset = 1;
    if (m_alu.Opcode() == VEC4_BITFIELD_INSERT && Uniform(fieldOffset))
        m_alu.ReplaceSourceWithImmediate(fieldOffset, *Uniform(fieldOffset), &m_context.chains);
    return ErrorCode::Ok();
}

bool CVec4Folder::IsZero(uint32_t source) const
{
    return Uniform(source) && IsFloatZero(*Uniform(source));
}

bool CVec4Folder::TakesProductAsZero() const
{
    const auto isSpecial = [&](uint32_t source) {
        if (!IsKnown(source))
            return false;
        const SVec4Constant& constant = *m_constants[source];
        for (uint32_t channel = 0; channel < constant.values.size(); ++channel)
        {
            if (constant.Has(channel) && IsFloatInfinityOrNaN(constant.values[channel]))
                return true;
        }
        return false;
    };
    return DropsZeroProducts() && ((IsZero(0) && !isSpecial(1)) || (IsZero(1) && !isSpecial(0)));
}

bool CVec4Folder::IsUnitFactor(uint32_t source) const
{
    return Uniform(source) && (*Uniform(source) & ~g_cFloatSignBit) == g_cFloatOne;
}

std::optional<SVec4Constant> CVec4Folder::Evaluate() const
{
    SVec4Constant result{Result().WriteMask()};
    for (uint32_t channel = 0; channel < g_cChannels; ++channel)
    {
        if (!result.Has(channel))
            continue;
        std::array<uint32_t, MAX_SOURCES> sources = {};
        for (uint32_t source = 0; source < m_alu.GetSourceCount(); ++source)
            sources[source] = m_constants[source]->values[channel];
        const std::optional<uint32_t> value =
            EvaluateVec4Channel(m_alu.Opcode(), sources, Result(), KeepsDenormals(), m_context.rounding);
        if (!value)
            return {};
        result.values[channel] = *value;
    }
    return result;
}

ErrorCode CVec4Folder::FoldAllConstant()
{
    const IR_OPCODE opcode = m_alu.Opcode();
    if (const std::optional<SVec4Constant> result = Evaluate())
    {
        const IR_TYPE type = opcode == VEC4_MOV ? Result().DataType() : m_alu.GetDefaultDestinationType(m_result);
        return CreateConstantMove(*result, type == IR_TYPE::F32 || opcode == VEC4_BITFIELD_INSERT);
    }
    if (opcode != VEC4_SELECT)
        return ErrorCode::Ok();

    // A select keeps one of its constants in a register.
    for (const uint32_t known : {0u, 1u})
    {
        if (!m_replacement && !m_alu.Source(1).IsImmediate())
            TARN_TRY(PlaceImmediate(known));
    }
    return ErrorCode::Ok();
}

ErrorCode CVec4Folder::SimplifyIdenticalOperands()
{
    const SIROperand &left = m_alu.Source(0), &right = m_alu.Source(1);
    const bool hasElement = left.IsScalar() || left.IsReplicated();
    if (left.Register() != right.Register() || left.RegisterCount() != right.RegisterCount() ||
        left.IsScalar() != right.IsScalar() || left.IsReplicated() != right.IsReplicated() ||
        (hasElement && left.Element() != right.Element()) || left.Swizzle() != right.Swizzle() ||
        left.IsAbsolute() != right.IsAbsolute())
        return ErrorCode::Ok();

    const IR_OPCODE opcode = m_alu.Opcode();
    const bool isOpposite = left.IsNegated() != right.IsNegated();
    // An operation with itself gives the value back only for these two.
    if (!isOpposite && IsAnyOf(opcode, VEC4_AND, VEC4_OR))
        return ForwardSourceToDestination(0, IR_TYPE::I32);
    const bool cancels =
        isOpposite ? opcode == VEC4_ADD_I32 || (opcode == VEC4_ADD_F32 && DropsZeroAddends()) : opcode == VEC4_XOR;
    return cancels ? CreateTypedImmediateMove(0) : ErrorCode::Ok();
}

ErrorCode CVec4Folder::SimplifyBinary()
{
    if (m_alu.Opcode() == VEC4_DIV_F32)
        return SimplifyFloatDivide();
    if (m_alu.UsesMathUnit() || m_alu.Opcode() == VEC4_BITFIELD_MASK || m_alu.Source(1).IsImmediate())
        return ErrorCode::Ok();
    return SimplifyWithConstantOperand(IsKnown(0) ? 0 : 1);
}

ErrorCode CVec4Folder::SimplifyFloatDivide()
{
    if (Uniform(0) == g_cFloatOne)
        return CreateReplacement(VEC4_RCP_F32, {m_alu.Source(1)});
    if (IsUnitFactor(1))
        return ForwardSourceToDestination(0, IR_TYPE::F32, IsNegative(1));
    if (!Uniform(1) || !Reassociates() || m_alu.HasFlag(INSTRUCTION_FLAG::PRE_MARKED))
        return ErrorCode::Ok();
    const float reciprocal = FoldFloatDiv(KeepsDenormals(), 1.0f, std::bit_cast<float>(*Uniform(1)));
    return CreateReplacement(VEC4_MUL_F32, {m_alu.Source(0), SIROperand::MakeImmediate(std::bit_cast<uint32_t>(reciprocal))});
}

ErrorCode CVec4Folder::SimplifyWithConstantOperand(uint32_t known)
{
    const std::optional<ErrorCode> status = Uniform(known) ? ApplyIdentity(known, *Uniform(known)) : std::nullopt;
    return status ? *status : PlaceImmediate(known);
}

std::optional<ErrorCode> CVec4Folder::ApplyIdentity(uint32_t known, uint32_t value)
{
    const IR_OPCODE opcode = m_alu.Opcode();
    const uint32_t other = 1 - known;
    if (opcode == VEC4_ADD_F32 && IsZero(known) && DropsZeroAddends())
        return ForwardSourceToDestination(other, IR_TYPE::F32);
    if (opcode == VEC4_ADD_I32 && value == 0)
        return ForwardSourceToDestination(other, IR_TYPE::I32);
    if (opcode == VEC4_MUL_F32 && IsZero(known) && DropsZeroProducts())
        return CreateTypedImmediateMove(0);
    if (opcode == VEC4_MUL_F32 && IsUnitFactor(known))
        return ForwardSourceToDestination(other, IR_TYPE::F32, IsNegative(known));
    if (HasOpcodeTrait(opcode, SIROpcodeRow::VEC4_SHIFT) && value == 0)
        return known == 0 ? CreateTypedImmediateMove(0) : ForwardSourceToDestination(0, IR_TYPE::I32);
    if (!IsVec4WideMultiplyOpcode(opcode))
        return {};

    const bool isSigned = opcode == VEC4_MUL_WIDE_I32;
    if (value == 0)
        return CreateTypedImmediateMove(0);
    if (value == 1 || (isSigned && value == g_cMinusOne))
        return ForwardSourceToDestination(other, IR_TYPE::I32, value != 1);
    // The multiplier takes a 16-bit factor in one step.
    if (value < UINT16_MAX)
        return CreateReplacement(isSigned ? VEC4_MUL_IMM_I32 : VEC4_MUL_IMM_U32,
                                 {m_alu.Source(other), SIROperand::MakeImmediate(value)});
    return {};
}

// Only source 1 can be an immediate, and a select whose sources change places needs the opposite predicate.
ErrorCode CVec4Folder::PlaceImmediate(uint32_t known)
{
    const bool isSelect = IsFlagSelectOpcode(m_alu.Opcode());
    const bool isInverted = m_alu.IsPredicateInverted() != (known == 0 && isSelect);
    if (const std::optional<uint32_t> value = Uniform(known))
    {
        if (known == 0 && !m_alu.IsCommutative() && !isSelect)
            return ErrorCode::Ok();
        m_alu.ReplaceSourceWithImmediate(known, *value, &m_context.chains);
        if (known == 0)
            m_alu.SwapFirstSources();
        m_alu.SetPredicateInverted(isInverted);
        return ErrorCode::Ok();
    }

    const std::optional<IR_OPCODE> packedOpcode = m_alu.GetSelectVariantOpcode();
    const std::optional<uint32_t> packed = m_constants[known]->Packed();
    if (!packedOpcode || !packed)
        return ErrorCode::Ok();
    TARN_TRY(CreateReplacement(*packedOpcode, {m_alu.Source(1 - known), SIROperand::MakeImmediate(*packed)}));
    m_replacement->SetPredicateInverted(isInverted);
    return ErrorCode::Ok();
}

ErrorCode CVec4Folder::SimplifyMultiplyAdd()
{
    if (TakesProductAsZero())
        return IsKnown(g_cAddend) ? CreateConstantMove(*m_constants[g_cAddend], true)
                                  : ForwardSourceToDestination(g_cAddend, IR_TYPE::F32);
    if (IsKnown(0) && IsKnown(1))
        return SimplifyMadConstantProduct();

    // Unless a factor is known, these are simply the two factors.
    const uint32_t known = IsKnown(0) ? 0 : 1, other = 1 - known;
    const bool dropsAddend = IsZero(g_cAddend) && DropsZeroAddends();
    if (IsUnitFactor(known))
    {
        if (dropsAddend)
            return ForwardSourceToDestination(other, IR_TYPE::F32, IsNegative(known));
        const SIROperand term = NegatedIf(other, IsNegative(known));
        return IsKnown(g_cAddend) ? CreateImmediateOperation(VEC4_ADD_F32, term, *m_constants[g_cAddend])
                                  : CreateReplacement(VEC4_ADD_F32, {term, m_alu.Source(g_cAddend)});
    }
    if (!dropsAddend)
        return ErrorCode::Ok();
    return IsKnown(known) ? CreateImmediateOperation(VEC4_MUL_F32, m_alu.Source(other), *m_constants[known])
                          : CreateReplacement(VEC4_MUL_F32, {m_alu.Source(0), m_alu.Source(1)});
}

ErrorCode CVec4Folder::SimplifyMadConstantProduct()
{
    if (!Reassociates())
        return ErrorCode::Ok();
    SVec4Constant product = *m_constants[0];
    for (uint32_t channel = 0; channel < g_cChannels; ++channel)
        product.values[channel] = FoldFloatMultiply(KeepsDenormals(), product.values[channel], m_constants[1]->values[channel]);
    return CreateImmediateOperation(VEC4_ADD_F32, m_alu.Source(g_cAddend), product);
}

ErrorCode CVec4Folder::SimplifyInterpolation()
{
    if (!IsKnown(0) || !Result().WritesAllChannels())
        return ErrorCode::Ok();
    if (std::ranges::all_of(m_constants[0]->values, IsFloatZero))
        return ForwardSourceToDestination(2, IR_TYPE::F32);
    return Uniform(0) == g_cFloatOne ? ForwardSourceToDestination(1, IR_TYPE::F32) : ErrorCode::Ok();
}

} // namespace TARN
