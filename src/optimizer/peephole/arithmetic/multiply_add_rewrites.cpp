// Rewrites that fuse a multiply into the instruction that reads it: an add of a product that nothing else reads becomes a
// multiply-add, and a multiply-add whose factor is a difference against its own addend a linear interpolation. Both change
// the instruction in place; the multiply or the difference is left to the dead-code removal.
#include "il/swizzle.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// An add, the multiply whose product it may take, and the multiply-add it becomes.
struct SFusionRow
{
    IR_OPCODE add;
    IR_OPCODE multiply;
};

constexpr SFusionRow g_cFusionRows[] = {
    {ADD_F32, MUL_F32},
    {ADD_F64, MUL_F64},
    {VEC4_ADD_F32, VEC4_MUL_F32},
    {VEC4_ADD_F64, VEC4_MUL_F64},
};

/// A multiply-add and the linear interpolation it becomes, with the add that makes the difference.
struct SLerpRow
{
    IR_OPCODE mad;
    IR_OPCODE add;
    IR_OPCODE lerp;
};

constexpr SLerpRow g_cLerpRows[] = {
    {MAD_F32, ADD_F32, LERP_F32},
    {VEC4_MAD_F32, VEC4_ADD_F32, VEC4_LERP_F32},
};

/// Whether field c of the two swizzles agree for every channel c of the mask.
bool AgreeOverMask(uint8_t left, uint8_t right, uint8_t mask)
{
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) != 0 && (left >> (2 * channel) & 3) != (right >> (2 * channel) & 3))
            return false;
    }
    return true;
}

/// A multiply of the row's opcode, of the add's kind and lanes, writing its whole result plainly from two registers.
bool IsFusableMultiply(const CIRInstruction* multiply, const CIRInstruction& add, IR_OPCODE opcode)
{
    if (!multiply || !(multiply->Kind() == IR_KIND::ALU || multiply->Kind() == IR_KIND::VEC4_ALU) ||
        multiply->Kind() != add.Kind() || multiply->Opcode() != opcode || CPeepholePass::IsFixedForm(*multiply) ||
        multiply->Width() != add.Width() || multiply->ChannelGroup() != add.ChannelGroup() || multiply->GetSourceCount() != 2 ||
        multiply->GetDestinationCount() != 1)
        return false;
    const SIROperand& result = multiply->Destination(0);
    if (result.IsSaturated() || result.HasSelector() || result.WritesSubElement() || multiply->Source(0).IsImmediate() ||
        multiply->Source(1).IsImmediate() || !multiply->Source(0).IsPresent() || !multiply->Source(1).IsPresent())
        return false;
    return true;
}

} // namespace

bool CPeepholePass::AllowsScalarSelectorSources() const
{
    const RENDER_CORE_FAMILY family = Platform().renderCoreFamily;
    return Platform().productFamily == PRODUCT_FAMILY::ZUL ||
           IsAnyOf(family, RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::RESERVED_13, RENDER_CORE_FAMILY::NEWEST);
}

const CIRInstruction* CPeepholePass::FindFactorProducer(const CIRInstruction& instruction, uint32_t source,
                                                        std::optional<uint8_t>& composed) const
{
    const SIROperand& read = instruction.Source(source);
    if (!read.IsPresent() || read.IsImmediate())
        return nullptr;
    if (instruction.Kind() == IR_KIND::VEC4_ALU)
    {
        uint8_t swizzle = g_cIdentitySwizzle;
        const CIRInstruction* producer = TraceSourceThroughMoves(instruction, source, swizzle, false);
        composed = swizzle;
        return producer && !producer->IsRemoved() ? producer : nullptr;
    }
    // On the SIMD path the product is read whole, lane for lane, through copies that read it the same way: a scalar or a
    // part of the register is another value than the one the factors make.
    composed.reset();
    const auto isWholeRead = [&](const SIROperand& operand) {
        return !operand.IsScalar() && !operand.IsReplicated() && !operand.HasSelector() && !operand.IsPacked() &&
               !operand.HasNarrowView() && operand.Element() == 0;
    };
    if (!isWholeRead(read))
        return nullptr;
    const CIRInstruction* producer = GetDefinition(read);
    while (producer && IsCopyOpcode(producer->Opcode()))
    {
        if (producer->GetSourceCount() == 0 || producer->Width() != instruction.Width() || IsFixedForm(*producer) ||
            producer->ChannelGroup() != instruction.ChannelGroup() || !isWholeRead(producer->Source(0)) ||
            producer->Source(0).HasModifier())
            return nullptr;
        producer = GetDefinition(producer->Source(0));
    }
    return producer;
}

bool CPeepholePass::HasOtherReader(const CIRInstruction& producer, const CIRInstruction& reader) const
{
    const SIROperand& result = producer.Destination(0);
    for (const CIRInstruction& user : Chains().BeginUses(result.Register()))
    {
        if (&user == &reader)
            continue;
        for (const SIROperand& source : user.Sources())
        {
            if (!source.IsRegister(result.Register()) || source.IsImmediate())
                continue;
            // On the vec4 path a reader of other channels than the producer writes reads another value.
            if (producer.Kind() != IR_KIND::VEC4_ALU || user.Kind() != IR_KIND::VEC4_ALU)
                return true;
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                if ((result.WriteMask() >> source.SwizzleOf(channel) & 1) != 0)
                    return true;
            }
        }
    }
    return false;
}

ErrorCode CPeepholePass::FuseMultiplyAdd(CIRInstruction& add)
{
    const bool isVec4 = add.Kind() == IR_KIND::VEC4_ALU;
    const SFusionRow* row = nullptr;
    for (const SFusionRow& candidate : g_cFusionRows)
    {
        if (candidate.add == add.Opcode())
            row = &candidate;
    }
    if (!row || add.GetSourceCount() != 2 || add.GetDestinationCount() != 1 || IsFixedForm(add) || !HasClearFlags(add))
        return ErrorCode::Ok();
    const SIROperand& first = add.Source(0);
    const SIROperand& second = add.Source(1);
    if (first.IsImmediate() || second.IsImmediate() || !first.IsPresent() || !second.IsPresent() ||
        first.Register() == second.Register())
        return ErrorCode::Ok();
    // A vec4 source that stands for one value in every lane is read by the multiply-add only as one channel.
    const auto needsReplicate = [&](const SIROperand& operand) {
        const CIRInstruction* definition = GetDefinition(operand);
        return operand.IsReplicated() || (definition && definition->Opcode() == BROADCAST_QUAD);
    };
    if (isVec4)
    {
        for (const SIROperand* operand : {&first, &second})
        {
            if (needsReplicate(*operand) && !IsReplicateSwizzle(operand->Swizzle()))
                return ErrorCode::Ok();
        }
    }
    for (uint32_t product = 0; product < 2; ++product)
    {
        std::optional<uint8_t> composed;
        const CIRInstruction* multiply = FindFactorProducer(add, product, composed);
        if (!IsFusableMultiply(multiply, add, row->multiply))
            continue;
        if (RefusesScalarOperands(*multiply, add))
            return ErrorCode::Ok();
        // On the vec4 path the multiply-add reads a factor that stands for one group of four channels for every vertex only
        // through a replicate swizzle. A copy of the group serves one such factor read through another swizzle.
        std::optional<uint32_t> fixedFactor;
        if (isVec4 && !FindFixedFactor(*multiply, fixedFactor))
            continue;
        if (HasOtherReader(*multiply, add))
            continue;

        const SIROperand productRead = add.Source(product);
        const SIROperand addend = add.Source(1 - product);
        TARN_TRY(add.RemoveFromDefUse(Chains()));
        const ErrorCode remapped = isVec4 ? static_cast<CIRVec4AluInstruction&>(add).InsertSourceAndRemapOpcode()
                                          : static_cast<CIRAluInstruction&>(add).InsertSourceAndRemapOpcode();
        if (!remapped.Succeeded())
        {
            static_cast<void>(add.RecordDefsAndUses(Chains()));
            return remapped;
        }
        CountChange();
        TARN_TRY(BuildMadOperands(*multiply, productRead, addend, composed, add, Chains()));
        return fixedFactor ? FixMadRegisterSource(add, *fixedFactor, *multiply) : ErrorCode::Ok();
    }
    return ErrorCode::Ok();
}

bool CPeepholePass::RefusesScalarOperands(const CIRInstruction& multiply, const CIRInstruction& add) const
{
    const auto isScalarMarked = [](const SIROperand& operand) { return operand.IsPresent() && operand.IsScalar(); };
    // A scalar-marked operand can't stand in the three-source form of a 64-bit operation, nor, before LoomD and the
    // ZUL product, with a part of a register.
    for (uint32_t index = 0; index < 2; ++index)
    {
        for (const SIROperand* operand : std::initializer_list<const SIROperand*>{&multiply.Source(index), &add.Source(index)})
        {
            if ((multiply.IsSixtyFourBit() || add.IsSixtyFourBit()) && isScalarMarked(*operand))
                return true;
            if (!AllowsScalarSelectorSources() && isScalarMarked(*operand) && operand->HasSelector())
                return true;
        }
    }
    return false;
}

bool CPeepholePass::FindFixedFactor(const CIRInstruction& multiply, std::optional<uint32_t>& fixedFactor) const
{
    bool isRefused = false;
    for (uint32_t index = 0; index < 2; ++index)
    {
        const SIROperand& factor = multiply.Source(index);
        const CIRInstruction* definition = GetDefinition(factor);
        if (IsReplicateSwizzle(factor.Swizzle()))
            continue;
        if ((definition && definition->Opcode() == BROADCAST_QUAD) || (factor.IsReplicated() && fixedFactor))
            isRefused = true;
        else if (factor.IsReplicated())
            fixedFactor = index;
    }
    return !isRefused;
}

ErrorCode CPeepholePass::RewriteMadToLerp(CIRInstruction& mad)
{
    const SLerpRow* row = nullptr;
    for (const SLerpRow& candidate : g_cLerpRows)
    {
        if (candidate.mad == mad.Opcode())
            row = &candidate;
    }
    if (!row || mad.GetSourceCount() != 3 || mad.GetDestinationCount() != 1 || mad.Destination(0).IsSaturated() ||
        IsFixedForm(mad))
        return ErrorCode::Ok();
    for (const SIROperand& source : mad.Sources())
    {
        if (!source.IsPresent() || source.IsImmediate())
            return ErrorCode::Ok();
    }
    if (mad.Source(0).Register() == mad.Source(1).Register() || mad.Source(0).Register() == mad.Source(2).Register() ||
        mad.Source(1).Register() == mad.Source(2).Register())
        return ErrorCode::Ok();
    const bool isVec4 = mad.Kind() == IR_KIND::VEC4_ALU;
    const SIROperand& base = mad.Source(2);
    const uint8_t mask = mad.Destination(0).WriteMask();
    for (uint32_t factor = 0; factor < 2; ++factor)
    {
        std::optional<uint8_t> composed;
        const CIRInstruction* add = FindFactorProducer(mad, factor, composed);
        if (!add || add->Kind() != mad.Kind() || add->Opcode() != row->add || IsFixedForm(*add))
            continue;
        // The first factor whose producer is the add decides.
        if (add->GetSourceCount() != 2 || add->GetDestinationCount() != 1 || add->Width() != mad.Width() ||
            add->ChannelGroup() != mad.ChannelGroup())
            return ErrorCode::Ok();
        uint32_t constant = 2;
        for (uint32_t index = 0; index < 2 && constant == 2; ++index)
        {
            const SIROperand& term = add->Source(index);
            if (term.IsImmediate() || !term.IsPresent())
                return ErrorCode::Ok();
            // c as the multiply-add reads it: the same value in every channel it writes, with the opposite sign.
            const bool sameChannels =
                isVec4 ? AgreeOverMask(ComposeSwizzleThrough(term.Swizzle(), *composed, mask), base.Swizzle(), mask)
                       : term.Swizzle() == base.Swizzle();
            if (term.Register() == base.Register() && term.IsAbsolute() == base.IsAbsolute() &&
                term.IsNegated() != base.IsNegated() && sameChannels && term.IsScalar() == base.IsScalar() &&
                term.IsReplicated() == base.IsReplicated() && term.Element() == base.Element())
                constant = index;
        }
        if (constant == 2 || mad.Source(factor).HasModifier() || add->Destination(0).IsSaturated() ||
            add->Source(1 - constant).IsImmediate())
            return ErrorCode::Ok();
        if (isVec4)
        {
            for (const SIROperand& term : add->Sources())
            {
                const CIRInstruction* definition = GetDefinition(term);
                if ((term.IsReplicated() || (definition && definition->Opcode() == BROADCAST_QUAD)) &&
                    !IsReplicateSwizzle(term.Swizzle()))
                    return ErrorCode::Ok();
            }
        }
        if (HasOtherReader(*add, mad))
            return ErrorCode::Ok();
        for (const SIROperand* operand :
             std::initializer_list<const SIROperand*>{&mad.Destination(0), &mad.Source(0), &mad.Source(1), &mad.Source(2),
                                                      &add->Destination(0), &add->Source(0), &add->Source(1)})
        {
            if (operand->HasSelector())
                return ErrorCode::Ok();
        }
        const SIROperand other = mad.Source(1 - factor);
        const SIROperand addend = mad.Source(2);
        TARN_TRY(mad.RemoveFromDefUse(Chains()));
        mad.SetOpcode(row->lerp);
        CountChange();
        return BuildLerpOperands(*add, constant, other, addend, composed, mad, Chains());
    }
    return ErrorCode::Ok();
}

} // namespace TARN
