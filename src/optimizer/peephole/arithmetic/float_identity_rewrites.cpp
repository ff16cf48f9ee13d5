// Float identities and a select of one operand: exp2 of a logarithm times a factor is a power, a linear interpolation with
// a known end point or weight is a move or a multiply-add, an interpolation from or to 1.0 is a multiply-add with a shared
// 1 - w, a select between one operand and itself is that operand, and a vec4 reciprocal of a root is the other root.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"
#include "support/float_formats.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Whether two destinations lie alike in their registers: neither narrowed, or both with the same selector.
bool HasSameRegion(const SIROperand& first, const SIROperand& second)
{
    return (!first.IsNarrowed() && !second.IsNarrowed()) || first.Selector() == second.Selector();
}

/// An ALU instruction with one plain ordinary result and nothing appended.
bool IsSimpleAlu(const CIRInstruction& instruction, IR_OPCODE opcode)
{
    return instruction.Kind() == IR_KIND::ALU && instruction.Opcode() == opcode && instruction.GetTiedSourceCount() == 0 &&
           instruction.GetFlagSourceCount() == 0 && instruction.GetDestinationCount() == 1 &&
           !instruction.Destination(0).IsSaturated() && !CPeepholePass::KeepsOldValue(instruction);
}

} // namespace

ErrorCode CPeepholePass::FuseExpLogToPower(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& exponential = *cursor;
    // exp2(log2(b) * a) is no power where it is NaN: for a negative b, and for a zero or infinite b with a zero a, the power
    // is a number. Only where the program promises finite values does that not arise.
    if ((m_optionBits & ASSUMES_FINITE_MATH) == 0 || !IsSimpleAlu(exponential, EXP2_F32) || exponential.GetSourceCount() != 1 ||
        exponential.Source(0).HasModifier() || exponential.Source(0).IsImmediate())
        return ErrorCode::Ok();
    const uint32_t group = exponential.ChannelGroup();
    const CIRInstruction* product = FindProducerThroughMoves(GetDefinition(exponential.Source(0)), group);
    if (!product || !IsSimpleAlu(*product, MUL_F32) || product->GetSourceCount() != 2 ||
        !HasSameRegion(product->Destination(0), exponential.Destination(0)))
        return ErrorCode::Ok();
    const auto logarithmOf = [&](uint32_t source) -> const CIRInstruction* {
        const SIROperand& factor = product->Source(source);
        if (factor.IsImmediate() || factor.HasModifier())
            return nullptr;
        const CIRInstruction* producer = FindProducerThroughMoves(GetDefinition(factor), group);
        return producer && producer->Opcode() == LOG2_F32 ? producer : nullptr;
    };
    uint32_t logarithmIndex = 0;
    const CIRInstruction* logarithm = logarithmOf(0);
    if (!logarithm)
    {
        logarithmIndex = 1;
        logarithm = logarithmOf(1);
    }
    if (!logarithm || !IsSimpleAlu(*logarithm, LOG2_F32) || logarithm->GetSourceCount() != 1 ||
        !HasSameRegion(logarithm->Destination(0), exponential.Destination(0)))
        return ErrorCode::Ok();
    // log2(|b|) or log2(-b) is the logarithm of another value than b.
    const SIROperand& base = logarithm->Source(0);
    const SIROperand& factor = product->Source(1 - logarithmIndex);
    if (base.HasModifier() || (factor.IsScalar() && factor.Element() != 0 && factor.HasSelector()))
        return ErrorCode::Ok();
    const CIRBuilder ir = BuilderLike(block, cursor, exponential);
    // The power's second source is a register of its own where the factor is an immediate or carries a modifier.
    SIROperand exponent = factor;
    if (factor.IsImmediate() || factor.HasModifier())
    {
        // A factor read as one element is copied once for eight lanes, on all of them, so that element 0 holds it.
        const uint32_t copy = RegisterMap().NewAddedRegister();
        const CIRBuilder moves = factor.IsScalar() ? ir.Width(8).Rows(1).NoMask() : ir;
        SIROperand destination = product->Destination(0);
        destination.SetRegister(copy);
        destination.SetDataType(IR_TYPE::F32);
        if (factor.IsScalar())
            destination.SetRegisterCount(1);
        CRefPtr<CIRAluInstruction> move;
        TARN_TRY(moves.Mov(destination, factor, &move));
        CopyInstructionHeader(*move, exponential);
        move->SetNoMask(factor.IsScalar() || exponential.IsNoMask());
        exponent = SIROperand::MakeSource(copy, destination.RegisterCount());
        if (factor.IsScalar())
            exponent.SetScalar();
        CountReport();
    }
    CRefPtr<CIRAluInstruction> power;
    TARN_TRY(
        ir.Saturate(exponential.Destination(0).IsSaturated()).Math(POW_F32, exponential.Destination(0), base, exponent, &power));
    CopyInstructionHeader(*power, exponential);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::SimplifyLerp(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& lerp = *cursor;
    // A weight or end point that is infinite turns the products into NaN, which the simpler forms don't give.
    if ((m_optionBits & ASSUMES_FINITE_MATH) == 0 || lerp.GetSourceCount() != 3 || lerp.GetDestinationCount() != 1 ||
        lerp.GetFlagDestinationCount() != 0 || KeepsOldValue(lerp))
        return ErrorCode::Ok();
    const SIROperand& weight = lerp.Source(0);
    const SIROperand& from = lerp.Source(1);
    const SIROperand& to = lerp.Source(2);
    const auto isZero = [&](const SIROperand& operand) {
        const CIRInstruction* definition = GetDefinition(operand);
        return definition && definition->Opcode() == MOV && definition->GetSourceCount() == 1 && !KeepsOldValue(*definition) &&
               definition->Source(0).IsImmediate() && definition->Source(0).Immediate() == 0;
    };
    // w * a + (1 - w) * a rounds twice, as does (1 - w) * b, which the multiply-add rounds once.
    const bool changesRounding = (m_optionBits & ALLOWS_UNSAFE_MATH) != 0;
    const CIRBuilder ir = BuilderLike(block, cursor, lerp).Saturate(lerp.Destination(0).IsSaturated());
    CRefPtr<CIRAluInstruction> made;
    if ((changesRounding && to == from && !from.IsImmediate()) || isZero(weight))
    {
        // lerp(w, a, a) = a; lerp(0, a, b) = b.
        TARN_TRY(ir.Mov(lerp.Destination(0), to, &made));
    }
    else if (changesRounding && isZero(from))
    {
        // lerp(w, 0, b) = (1 - w) * b = -w * b + b.
        SIROperand negatedWeight = weight;
        negatedWeight.SetNegated(!weight.IsNegated());
        TARN_TRY(ir.Alu(MAD_F32, lerp.Destination(0), {negatedWeight, to, to}, &made));
    }
    else
    {
        return ErrorCode::Ok();
    }
    CopyInstructionHeader(*made, lerp);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RewriteLerpOfOne(CIRInstruction& one)
{
    if (one.Opcode() != MOV || one.GetSourceCount() != 1 || one.GetDestinationCount() != 1 || KeepsOldValue(one) ||
        !one.Source(0).IsImmediate() || one.Source(0).Immediate() != g_cFloatOne || one.Destination(0).IsSaturated() ||
        GetDataTypeSizeCode(one.Destination(0).DataType()) != IR_TYPE_SIZE::BITS32 || one.Destination(0).HasSelector())
        return ErrorCode::Ok();
    const uint32_t number = one.Destination(0).Register();
    // One 1 - w serves every interpolation with the same weight at the same lanes; each weight met gets its own.
    for (bool hasOtherWeight = true; hasOtherWeight;)
    {
        hasOtherWeight = false;
        const CIRInstruction* first = nullptr;
        uint32_t complement = 0;
        for (uint32_t index = Chains().CountUses(number); index-- > 0;)
        {
            CIRInstruction* lerp = Chains().GetUse(number, index);
            TARN_REQUIRE(lerp);
            if (lerp->IsRemoved() || lerp->Opcode() != LERP_F32 || lerp->GetSourceCount() != 3 || KeepsOldValue(*lerp) ||
                lerp->Destination(0).IsSaturated())
                continue;
            const bool readsOneFirst = lerp->Source(1).IsRegister(number);
            const bool readsOneLast = lerp->Source(2).IsRegister(number);
            if (lerp->Source(0).IsRegister(number))
                return ErrorCode::Ok();
            // The one is read as 1.0, as it was written.
            const SIROperand& read = lerp->Source(readsOneFirst ? 1 : 2);
            const CIRInstruction* weighting = GetDefinition(lerp->Source(0));
            if (readsOneFirst == readsOneLast || read.HasModifier() || read.HasSelector() || read.HasNarrowView() || !weighting ||
                !weighting->Block())
                continue;
            if (first && (!(lerp->Source(0) == first->Source(0)) || lerp->Width() != first->Width() ||
                          lerp->ChannelGroup() != first->ChannelGroup()))
            {
                hasOtherWeight = true;
                continue;
            }
            if (!first)
            {
                first = lerp;
                TARN_TRY(MakeComplement(*lerp, one, complement));
            }
            // lerp(w, a, 1) = w * a + (1 - w); lerp(w, 1, b) = (1 - w) * b + w.
            const SIROperand weight = lerp->Source(0);
            SIROperand rest = SIROperand::MakeSource(complement, lerp->Source(0).RegisterCount());
            const SIROperand other = lerp->Source(readsOneFirst ? 2 : 1);
            CBasicBlock& lerpBlock = *lerp->Block();
            const CIRPosition position = FindInstructionPosition(lerpBlock, *lerp);
            TARN_REQUIRE(position != lerpBlock.end());
            CRefPtr<CIRAluInstruction> mad;
            const CIRBuilder ir = BuilderLike(lerpBlock, position, *lerp);
            if (readsOneLast)
                TARN_TRY(ir.Alu(MAD_F32, lerp->Destination(0), {weight, other, rest}, &mad));
            else
                TARN_TRY(ir.Alu(MAD_F32, lerp->Destination(0), {rest, other, weight}, &mad));
            CopyInstructionHeader(*mad, *lerp);
            RetireInstruction(*lerp);
            CountChange();
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::MakeComplement(const CIRInstruction& lerp, const CIRInstruction& one, uint32_t& complement)
{
    const SIROperand& weight = lerp.Source(0);
    CIRInstruction* definition = GetDefinition(weight);
    TARN_REQUIRE(definition && definition->Block());
    // After the weight is written, where it dominates every interpolation that reads it; a payload register is there from
    // the start of the program.
    CBasicBlock* block = definition->Block();
    CIRPosition position = FindInstructionPosition(*block, *definition).Next();
    if (definition->Kind() == IR_KIND::REGISTER_MARKER)
    {
        block = Optimizer().GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
        position = block->begin();
    }
    complement = RegisterMap().NewAddedRegister();
    SIROperand negated = weight;
    negated.SetNegated(!weight.IsNegated());
    SIROperand destination = lerp.Destination(0);
    destination.SetRegister(complement);
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(BuilderLike(*block, position, lerp).Alu(ADD_F32, destination, negated, one.Source(0), &made));
    CopyInstructionHeader(*made, one);
    made->SetChannelGroup(lerp.ChannelGroup());
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::SimplifySelect(CBasicBlock& block, CIRPosition cursor, bool& isReplaced, bool& isDone)
{
    CIRInstruction& select = *cursor;
    if (select.GetSourceCount() != 2 || select.GetDestinationCount() != 1 || select.HasSourceModifier() ||
        select.GetTiedSourceCount() != 0 || select.HasPartialDestinationWrite())
        return ErrorCode::Ok();
    const SIROperand& value = select.Source(0);
    const SIROperand& result = select.Destination(0);
    // A saturating select clamps what it passes on; one that writes a part of its register keeps the rest.
    if (value.IsImmediate() || !value.IsPresent() || !(select.Source(1) == value) || result.IsSaturated() ||
        result.HasSelector() || result.WritesSubElement() || result.HasNarrowView() || result.Element() != 0)
        return ErrorCode::Ok();
    if (!value.IsScalar())
    {
        // Every reader reads the value itself, in the lanes and at the place it had in the select's result.
        if (value.HasSelector() || value.HasNarrowView() || value.Element() != 0 || value.IsReplicated() || value.IsPacked() ||
            value.RegisterCount() != result.RegisterCount())
            return ErrorCode::Ok();
        TARN_TRY(ReplaceAllUses(result.Register(), value.Register()));
        CountChange();
        isDone = true;
        return ErrorCode::Ok();
    }
    bool isComplete = false;
    TARN_TRY(PropagateScalarToUses(result.Register(), value, isComplete));
    CountChange();
    isDone = true;
    if (isComplete)
        return ErrorCode::Ok();
    // Some reader can't read one element for every lane: a broadcast writes the result that it reads.
    TARN_TRY(BuilderLike(block, cursor, select).Move(BROADCAST, {result}, {value}));
    CopyInstructionHeader(*cursor.Previous(), select);
    RetireInstruction(select);
    CountReport();
    isReplaced = true;
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::PropagateScalarToUses(uint32_t number, const SIROperand& element, bool& isComplete)
{
    isComplete = true;
    for (uint32_t index = Chains().CountUses(number); index-- > 0;)
    {
        CIRInstruction* user = Chains().GetUse(number, index);
        TARN_REQUIRE(user);
        // The reader takes the element in place of the whole register only where it reads that register plainly.
        bool takes = user->AcceptsScalarSources();
        for (uint32_t source = 0; source < user->GetSourceSlotCount() && takes; ++source)
        {
            const SIROperand& slot = user->Source(source);
            if (slot.IsRegister(number) && !slot.IsImmediate())
                takes = source < user->GetSourceCount() && !slot.HasModifier() && !slot.IsScalar() && !slot.IsReplicated() &&
                        !slot.HasNarrowView() && !slot.HasSelector() && slot.Element() == 0;
        }
        if (!takes || (element.HasModifier() && !user->AcceptsSourceModifiers(Optimizer().Workarounds())))
        {
            isComplete = false;
            continue;
        }
        TARN_TRY(user->RemoveFromDefUse(Chains()));
        for (uint32_t source = 0; source < user->GetSourceCount(); ++source)
        {
            if (user->Source(source).IsRegister(number) && !user->Source(source).IsImmediate())
                user->Source(source) = element;
        }
        TARN_TRY(user->RecordDefsAndUses(Chains()));
    }
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::FoldVec4ReciprocalOfRoot(CIRInstruction& reciprocal)
{
    if (reciprocal.Opcode() != IR_OPCODE::VEC4_RCP_F32 || reciprocal.GetSourceCount() != 1 ||
        reciprocal.GetDestinationCount() == 0 || IsFixedForm(reciprocal) || reciprocal.Source(0).HasModifier() ||
        reciprocal.Source(0).IsImmediate())
        return ErrorCode::Ok();
    uint8_t traced = g_cIdentitySwizzle;
    const CIRInstruction* root = TraceSourceThroughMoves(reciprocal, 0, traced, false);
    if (!root || root->Kind() != IR_KIND::VEC4_ALU || IsFixedForm(*root) || root->GetSourceCount() != 1 ||
        !IsAnyOf(root->Opcode(), IR_OPCODE::VEC4_SQRT_F32, IR_OPCODE::VEC4_RSQ_F32) || root->GetDestinationCount() == 0 ||
        root->Destination(0).IsSaturated() || root->Source(0).IsImmediate())
        return ErrorCode::Ok();
    // 1 / sqrt(x) is rsq(x), 1 / rsq(x) is sqrt(x), each channel reading what the root read for it. The reciprocal
    // changes in place, so that what it keeps of its register's old value stays.
    SIROperand value = root->Source(0);
    value.SetSwizzle(ComposeSwizzleThrough(value.Swizzle(), traced, reciprocal.Destination(0).WriteMask()));
    TARN_TRY(reciprocal.RemoveFromDefUse(Chains()));
    reciprocal.SetOpcode(root->Opcode() == IR_OPCODE::VEC4_SQRT_F32 ? IR_OPCODE::VEC4_RSQ_F32 : IR_OPCODE::VEC4_SQRT_F32);
    reciprocal.Source(0) = value;
    TARN_TRY(reciprocal.RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::FuseVec4ExpLogToPower(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& exponential = *cursor;
    const auto isPlainVec4 = [](const CIRInstruction& instruction, IR_OPCODE opcode, uint32_t sources) {
        return instruction.Kind() == IR_KIND::VEC4_ALU && instruction.Opcode() == opcode &&
               instruction.GetSourceCount() == sources && instruction.GetDestinationCount() == 1 &&
               !instruction.Destination(0).IsSaturated() && !KeepsOldValue(instruction);
    };
    // As on the SIMD path: only where the program promises finite values is the power what exp2 of the product gives.
    if ((m_optionBits & ASSUMES_FINITE_MATH) == 0 || !isPlainVec4(exponential, IR_OPCODE::VEC4_EXP2_F32, 1) ||
        exponential.Source(0).HasModifier() || exponential.Source(0).IsImmediate())
        return ErrorCode::Ok();
    uint8_t productChannels = g_cIdentitySwizzle;
    const CIRInstruction* product = TraceSourceThroughMoves(exponential, 0, productChannels, false);
    if (!product || !isPlainVec4(*product, IR_OPCODE::VEC4_MUL_F32, 2))
        return ErrorCode::Ok();
    uint32_t logarithmIndex = 2;
    const CIRInstruction* logarithm = nullptr;
    uint8_t logarithmChannels = g_cIdentitySwizzle;
    for (uint32_t index = 0; index < 2 && !logarithm; ++index)
    {
        const SIROperand& factor = product->Source(index);
        if (factor.IsImmediate() || factor.HasModifier())
            continue;
        logarithmChannels = g_cIdentitySwizzle;
        const CIRInstruction* traced = TraceSourceThroughMoves(*product, index, logarithmChannels, false);
        if (traced && isPlainVec4(*traced, IR_OPCODE::VEC4_LOG2_F32, 1))
        {
            logarithm = traced;
            logarithmIndex = index;
        }
    }
    // log2(|b|) or log2(-b) is the logarithm of another value than b.
    if (!logarithm || logarithm->Source(0).HasModifier() || logarithm->Source(0).IsImmediate())
        return ErrorCode::Ok();
    // Channel c of the result is exp2(log2(b) * a) of the product's channel that it reads: b through both traces, a
    // through the first.
    const uint32_t written = exponential.Destination(0).WriteMask();
    SIROperand base = logarithm->Source(0);
    SIROperand exponent = product->Source(1 - logarithmIndex);
    const uint8_t logarithmThroughProduct = ComposeSwizzleThrough(logarithmChannels, productChannels, written);
    base.SetSwizzle(ComposeSwizzleThrough(base.Swizzle(), logarithmThroughProduct, written));
    if (!exponent.IsImmediate())
        exponent.SetSwizzle(ComposeSwizzleThrough(exponent.Swizzle(), productChannels, written));
    const CIRBuilder ir = BuilderLike(block, cursor, exponential).Vec4();
    if (exponent.IsImmediate() || exponent.HasModifier())
    {
        // The power takes its exponent from a register of its own.
        const uint32_t copy = RegisterMap().NewAddedRegister();
        SIROperand destination = exponential.Destination(0);
        destination.SetRegister(copy);
        destination.SetDataType(IR_TYPE::F32);
        CRefPtr<CIRVec4AluInstruction> move;
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, destination, {exponent}, &move));
        CopyInstructionHeader(*move, exponential);
        exponent = SIROperand::MakeSource(copy, destination.RegisterCount());
        CountReport();
    }
    CRefPtr<CIRVec4AluInstruction> power;
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_POW_F32, exponential.Destination(0), {base, exponent}, &power));
    CopyInstructionHeader(*power, exponential);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

} // namespace TARN
