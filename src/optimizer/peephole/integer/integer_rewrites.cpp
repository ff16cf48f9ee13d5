// Rewrites of integer code built from adds, shifts, masks and bit fields with constants: chains of constant adds fold,
// a left shift moves in front of the add that it scales, a shift or mask that picks out a byte or word becomes a
// widening conversion of that element, an extract of an extract becomes one extract, and a multiply whose only reader is
// an add becomes a multiply-add.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"

#include <algorithm>
#include <cstdint>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cBitsPerByte = 8;
constexpr uint32_t g_cDwordBits = 32;
constexpr uint32_t g_cShiftCountMask = 31;

/// A destination that writes a whole register without saturation.
bool IsPlainResult(const SIROperand& destination)
{
    return destination.IsPresent() && !destination.IsSaturated() && !destination.HasSelector() &&
           !destination.WritesSubElement() && !destination.HasNarrowView() && destination.Element() == 0;
}

bool IsPlainImmediate(const SIROperand& operand)
{
    return operand.IsImmediate() && !operand.HasModifier() && !operand.HasSelector();
}

/// The multiply that an integer add fuses with, the multiply-add it becomes, and the destination of the multiply that holds
/// the product's low bits.
struct SIntegerMadRow
{
    IR_OPCODE add;
    IR_OPCODE multiply;
    IR_OPCODE result;
    uint32_t productDestination;
};

constexpr SIntegerMadRow g_cIntegerMadRows[] = {
    {ADD_I32, MUL_WIDE_I32, MAD_I32, 1}, {ADD_U32, MUL_WIDE_U32, MAD_U32, 1}, {ADD_I16, MUL_I16, MAD_I16, 0},
    {ADD_U16, MUL_U16, MAD_U16, 0},      {ADD_I8, MUL_I8, MAD_I8, 0},         {ADD_U8, MUL_U8, MAD_U8, 0},
};

const SIntegerMadRow* FindIntegerMadRow(IR_OPCODE add)
{
    const auto found = std::ranges::find(g_cIntegerMadRows, add, &SIntegerMadRow::add);
    return found != std::end(g_cIntegerMadRows) ? found : nullptr;
}

OPERAND_SELECTOR Narrowest(std::initializer_list<OPERAND_SELECTOR> selectors)
{
    return std::min(selectors);
}

/// Whether the two instructions run on the same lanes: width, channel group and mask.
bool RunOnSameLanes(const CIRInstruction& first, const CIRInstruction& second)
{
    return first.Width() == second.Width() && first.ChannelGroup() == second.ChannelGroup() &&
           first.IsNoMask() == second.IsNoMask();
}

} // namespace

ErrorCode CPeepholePass::FoldAddConstantChain(CIRInstruction& add)
{
    if (add.GetSourceCount() != 2 || add.GetDestinationCount() != 1 || KeepsOldValue(add) || !IsPlainRead(add.Source(0)) ||
        !IsPlainImmediate(add.Source(1)) || !IsPlainResult(add.Destination(0)))
        return ErrorCode::Ok();
    CIRInstruction* inner = GetDefinition(add.Source(0));
    if (!inner || inner->Opcode() != add.Opcode() || inner->GetDestinationCount() != 1 || KeepsOldValue(*inner) ||
        !RunOnSameLanes(*inner, add) || !IsPlainResult(inner->Destination(0)) ||
        !inner->Destination(0).IsRegister(add.Source(0).Register()) || !Chains().HasUseCount(add.Source(0).Register(), 1) ||
        inner->Source(0).IsImmediate() || !IsPlainImmediate(inner->Source(1)))
        return ErrorCode::Ok();
    const int32_t first = static_cast<int32_t>(inner->Source(1).Immediate());
    const int32_t second = static_cast<int32_t>(add.Source(1).Immediate());
    const int64_t sum = int64_t{first} + second;
    // A 64-bit add extends its immediate: only sums that stay the same 32-bit pattern fold.
    if ((add.IsSixtyFourBit() && second < 0) || first < 0 || sum > INT32_MAX || sum < INT32_MIN)
        return ErrorCode::Ok();
    // The inner add takes the outer one's result and both constants.
    const SIROperand result = add.Destination(0);
    RetireInstruction(add);
    TARN_TRY(inner->RemoveFromDefUse(Chains()));
    inner->SetSourceImmediate(1, static_cast<uint32_t>(sum));
    inner->SetDestinationOperand(0, result);
    TARN_TRY(inner->RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::DistributeShiftOverAdd(CIRInstruction& shift)
{
    if (shift.GetSourceCount() != 2 || shift.GetDestinationCount() != 1 || KeepsOldValue(shift) ||
        !IsPlainRead(shift.Source(0)) || !IsPlainImmediate(shift.Source(1)) || !IsPlainResult(shift.Destination(0)))
        return ErrorCode::Ok();
    const bool isWide = shift.Opcode() == SHL_I64;
    const uint32_t amount = shift.Source(1).Immediate();
    // The machine takes the amount modulo the width; the constant is shifted here, so the two must agree.
    if (amount >= (isWide ? 2 * g_cDwordBits : g_cDwordBits))
        return ErrorCode::Ok();
    // The sum may reach the shift through copies that nothing else reads.
    CIRInstruction* sum = GetDefinition(shift.Source(0));
    while (sum && sum->Opcode() == COPY && sum->GetSourceCount() == 1 && IsPlainRead(sum->Source(0)) &&
           sum->GetDestinationCount() == 1 && Chains().HasUseCount(sum->Destination(0).Register(), 1) &&
           RunOnSameLanes(*sum, shift))
        sum = GetDefinition(sum->Source(0));
    if (!sum || sum->Kind() != IR_KIND::ALU || sum->GetSourceCount() != 2 || sum->GetDestinationCount() != 1 ||
        KeepsOldValue(*sum) || !RunOnSameLanes(*sum, shift) || !IsPlainResult(sum->Destination(0)) ||
        !Chains().HasUseCount(sum->Destination(0).Register(), 1))
        return ErrorCode::Ok();
    const bool isWideSum = IsAnyOf(sum->Opcode(), ADD_I64, ADD_U64);
    if (!(isWide ? isWideSum : IsAnyOf(sum->Opcode(), ADD_I32, ADD_U32)))
        return ErrorCode::Ok();
    const SIROperand& term = sum->Source(0);
    if (term.IsImmediate() || term.HasModifier() || !IsPlainImmediate(sum->Source(1)))
        return ErrorCode::Ok();
    const uint32_t constant = sum->Source(1).Immediate();
    uint64_t scaled = uint64_t{constant} << amount;
    // The immediate of a 64-bit add is extended from 32 bits: the scaled constant must keep its value there.
    if (isWide && (static_cast<int32_t>(constant) < 0 || scaled > 0x7FFFFFFF))
        return ErrorCode::Ok();
    scaled &= 0xFFFFFFFF;
    // (x + c) << s = (x << s) + (c << s): the sum becomes the shift and the shift the sum, the data flow as it was.
    const IR_OPCODE addOpcode = sum->Opcode();
    TARN_TRY(sum->RemoveFromDefUse(Chains()));
    TARN_TRY(shift.RemoveFromDefUse(Chains()));
    sum->SetOpcode(shift.Opcode());
    sum->SetSourceImmediate(1, amount);
    shift.SetOpcode(addOpcode);
    shift.SetSourceImmediate(1, static_cast<uint32_t>(scaled));
    TARN_TRY(sum->RecordDefsAndUses(Chains()));
    TARN_TRY(shift.RecordDefsAndUses(Chains()));
    m_result.asksForRedundancyPass = true;
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RewriteBitFieldExtract(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& shift = *cursor;
    uint32_t offset = 0;
    if (shift.GetSourceCount() != 2 || shift.GetDestinationCount() != 1 || KeepsOldValue(shift) ||
        !IsPlainRead(shift.Source(0)) || !GetSourceConstant(shift, 1, offset))
        return ErrorCode::Ok();
    const CIRInstruction* insert = GetDefinition(shift.Source(0));
    uint32_t width = 0;
    uint32_t insertOffset = 0;
    uint32_t base = 0;
    if (!insert || insert->Opcode() != BITFIELD_INSERT || insert->GetSourceCount() != 4 || KeepsOldValue(*insert) ||
        !RunOnSameLanes(*insert, shift) || !IsPlainResult(insert->Destination(0)) ||
        !Chains().HasUseCount(shift.Source(0).Register(), 1) || insert->Source(3).IsImmediate() ||
        insert->Source(2).HasModifier() || !GetSourceConstant(*insert, 0, width) ||
        !GetSourceConstant(*insert, 1, insertOffset) || !GetSourceConstant(*insert, 3, base))
        return ErrorCode::Ok();
    // The insert takes width and offset modulo 32, so a width of 32 inserts nothing; a field that runs past bit 31 is cut
    // there and would leave fewer bits than the mask keeps.
    if (insertOffset != offset || base != 0 || width == 0 || width >= g_cDwordBits || offset >= g_cDwordBits ||
        offset + width > g_cDwordBits)
        return ErrorCode::Ok();
    // (v << o masked to w bits) >> o keeps the low w bits of v.
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(BuilderLike(block, cursor, shift)
                 .Saturate(shift.Destination(0).IsSaturated())
                 .Alu(AND, shift.Destination(0), insert->Source(2), IRImmediate(0xFFFFFFFFu >> (g_cDwordBits - width)), &made));
    CopyInstructionHeader(*made, shift);
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

/// The value read is x shifted right by a whole number of bytes, which a byte view of x reads where only the low byte
/// counts.
ErrorCode CPeepholePass::RewriteShiftToByteConversion(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& shift = *cursor;
    uint32_t amount = 0;
    if (shift.GetSourceCount() != 2 || shift.GetDestinationCount() != 1 || KeepsOldValue(shift) ||
        !IsPlainRead(shift.Source(0)) || shift.Destination(0).IsSaturated() || !GetSourceConstant(shift, 1, amount))
        return ErrorCode::Ok();
    const CIRInstruction* definition = GetDefinition(shift.Source(0));
    // A byte beyond the dword has no view.
    if ((definition && definition->Opcode() == BROADCAST) || amount == 0 || amount % g_cBitsPerByte != 0 ||
        amount >= g_cDwordBits)
        return ErrorCode::Ok();
    m_visited.Clear();
    const bool readsLowByte = shift.UsesReadOnlyLowByte(0, Chains(), m_visited);
    m_visited.Clear();
    if (!readsLowByte)
        return ErrorCode::Ok();
    TARN_TRY(MakeElementConversion(block, cursor, U8_TO_U32, shift.Source(0), amount / g_cBitsPerByte, shift.Destination(0)));
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RewriteMaskedShiftToConversion(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& mask = *cursor;
    uint32_t bits = 0;
    if (mask.GetSourceCount() != 2 || mask.GetDestinationCount() != 1 || KeepsOldValue(mask) || !IsPlainRead(mask.Source(0)) ||
        !GetSourceConstant(mask, 1, bits) || !IsAnyOf(bits, g_cByteMask, g_cWordMask))
        return ErrorCode::Ok();
    const CIRInstruction* shift = GetDefinition(mask.Source(0));
    uint32_t amount = 0;
    if (!shift || shift->Kind() != IR_KIND::ALU || shift->Opcode() != SHR || shift->GetSourceCount() != 2 ||
        KeepsOldValue(*shift) || !RunOnSameLanes(*shift, mask) || !IsPlainResult(shift->Destination(0)) ||
        !IsPlainRead(shift->Source(0)) || !GetSourceConstant(*shift, 1, amount))
        return ErrorCode::Ok();
    const CIRInstruction* value = GetDefinition(shift->Source(0));
    if (value && value->Opcode() == BROADCAST)
        return ErrorCode::Ok();
    // (x >> 8k) & 0xFF is byte k of x, (x >> 16) & 0xFFFF its high word.
    const bool isByte = bits == g_cByteMask;
    if (isByte ? (amount == 0 || amount % g_cBitsPerByte != 0 || amount >= g_cDwordBits) : amount != g_cDwordBits / 2)
        return ErrorCode::Ok();
    TARN_TRY(MakeElementConversion(block, cursor, isByte ? U8_TO_U32 : U16_TO_U32, shift->Source(0),
                                   isByte ? amount / g_cBitsPerByte : 1, mask.Destination(0)));
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::MakeElementConversion(CBasicBlock& block, CIRPosition cursor, IR_OPCODE opcode, const SIROperand& whole,
                                               uint32_t element, const SIROperand& result)
{
    SIROperand part = whole;
    const bool isByte = opcode == U8_TO_U32;
    part.SetByteView(isByte);
    part.SetWordView(!isByte);
    part.SetElement(element);
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(BuilderLike(block, cursor, *cursor).Saturate(result.IsSaturated()).Alu(opcode, result, part, &made));
    CopyInstructionHeader(*made, *cursor);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::ComposeBitFieldExtracts(CBasicBlock& block, CIRPosition cursor)
{
    CIRInstruction& outer = *cursor;
    if (outer.GetSourceCount() != 3 || outer.GetDestinationCount() != 1 || IsFixedForm(outer) || !IsPlainRead(outer.Source(2)))
        return ErrorCode::Ok();
    const CIRInstruction* inner = GetDefinition(outer.Source(2));
    uint32_t innerWidth = 0, innerOffset = 0, outerWidth = 0, outerOffset = 0;
    if (!inner || inner->Kind() != IR_KIND::ALU || inner->Opcode() != outer.Opcode() || inner->GetSourceCount() != 3 ||
        KeepsOldValue(*inner) || !RunOnSameLanes(*inner, outer) || !IsPlainResult(inner->Destination(0)) ||
        inner->Source(2).IsImmediate() || !GetSourceConstant(*inner, 0, innerWidth) ||
        !GetSourceConstant(*inner, 1, innerOffset) || !GetSourceConstant(outer, 0, outerWidth) ||
        !GetSourceConstant(outer, 1, outerOffset))
        return ErrorCode::Ok();
    // The machine takes width and offset modulo 32 and cuts a field at bit 31: these are the bits that each extract keeps.
    innerOffset &= g_cShiftCountMask;
    outerOffset &= g_cShiftCountMask;
    innerWidth = std::min(innerWidth & g_cShiftCountMask, g_cDwordBits - innerOffset);
    outerWidth = std::min(outerWidth & g_cShiftCountMask, g_cDwordBits - outerOffset);
    const bool isSigned = outer.Opcode() == BITFIELD_EXTRACT_I32;
    uint32_t width = 0;
    uint32_t offset = 0;
    if (innerWidth != 0 && outerWidth != 0 && outerOffset < innerWidth)
    {
        // The outer field ends at the inner one's end at the latest: above it lie zeros, or copies of its sign, which a
        // shorter signed field gives as well.
        offset = innerOffset + outerOffset;
        width = std::min(outerWidth, innerWidth - outerOffset);
    }
    else if (isSigned && innerWidth != 0 && outerWidth != 0)
    {
        // Wholly above the inner field, a signed extract gives the inner field's sign in every bit.
        return ErrorCode::Ok();
    }
    // Three-source instructions take their width and offset from registers. Each lane writes them for itself and reads
    // its own: read as one element by every lane, they would have to be written on all lanes, and the kernel compiled
    // from that form was seen to lose an unrelated value (a random program, on every generation).
    const uint32_t rows = outer.Destination(0).RegisterCount();
    const uint32_t widthRegister = RegisterMap().NewAddedRegister();
    const uint32_t offsetRegister = RegisterMap().NewAddedRegister();
    const IR_TYPE type = isSigned ? IR_TYPE::I32 : IR_TYPE::U32;
    const CIRBuilder ir = BuilderLike(block, cursor, outer).Rows(rows);
    CRefPtr<CIRAluInstruction> widthMove;
    CRefPtr<CIRAluInstruction> offsetMove;
    TARN_TRY(ir.Mov(IRRegister(widthRegister).Typed(type), IRImmediate(width), &widthMove));
    TARN_TRY(ir.Mov(IRRegister(offsetRegister).Typed(type), IRImmediate(offset), &offsetMove));
    for (CIRAluInstruction* move : {widthMove.Get(), offsetMove.Get()})
        CopyInstructionHeader(*move, outer);
    const SIROperand value = inner->Source(2);
    TARN_TRY(outer.RemoveFromDefUse(Chains()));
    outer.Source(0) = SIROperand::MakeSource(widthRegister, rows);
    outer.Source(1) = SIROperand::MakeSource(offsetRegister, rows);
    outer.Source(2) = value;
    TARN_TRY(outer.RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::FuseIntegerMultiplyAdd(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    const CIRInstruction& add = *cursor;
    const SIntegerMadRow* row = FindIntegerMadRow(add.Opcode());
    const RENDER_CORE_FAMILY family = Platform().renderCoreFamily;
    // The later cores have no integer multiply-add of this form.
    if (!row || add.Width() != 8 || family >= RENDER_CORE_FAMILY::LOOM_C || add.GetSourceCount() != 2 ||
        add.GetDestinationCount() == 0 || KeepsOldValue(add) || IsFixedForm(add))
        return ErrorCode::Ok();
    const auto productOf = [&](uint32_t source) -> const CIRInstruction* {
        const CIRInstruction* definition = GetDefinition(add.Source(source));
        return definition && definition->Opcode() == row->multiply &&
                       definition->FindDestinationByRegister(add.Source(source).Register()) == row->productDestination
                   ? definition
                   : nullptr;
    };
    uint32_t productIndex = 0;
    const CIRInstruction* product = productOf(0);
    if (product)
    {
        if (add.Source(1).IsRegister(add.Source(0).Register()))
            return ErrorCode::Ok();
    }
    else if (add.Source(1).IsPresent() && (product = productOf(1)) != nullptr)
    {
        productIndex = 1;
    }
    if (!product || product->GetSourceCount() < 2 || KeepsOldValue(*product) || IsFixedForm(*product))
        return ErrorCode::Ok();
    const SIROperand& low = product->Destination(row->productDestination);
    if ((row->productDestination == 1 && product->Destination(0).IsPresent() &&
         Chains().HasMoreUsesThan(product->Destination(0).Register(), 0)) ||
        Chains().HasMoreUsesThan(low.Register(), 1))
        return ErrorCode::Ok();
    const SIROperand& read = add.Source(productIndex);
    const SIROperand& addend = add.Source(1 - productIndex);
    const OPERAND_SELECTOR productSelector =
        Narrowest({product->Source(0).Selector(), product->Source(1).Selector(), low.Selector()});
    const OPERAND_SELECTOR addSelector =
        Narrowest({add.Source(0).Selector(), add.Source(1).Selector(), add.Destination(0).Selector()});
    // The product is read as it was written, and the addend as a plain value of the add's size.
    if (!RunOnSameLanes(add, *product) || product->Stamp() != add.Stamp() || product->LaneState() != add.LaneState() ||
        read.HasModifier() || read.IsScalar() || read.HasNarrowView() || read.Element() != 0 || addend.IsScalar() ||
        addend.HasModifier() || addend.HasNarrowView() || addend.Element() != 0 || addend.Selector() != addSelector ||
        low.IsSaturated() || low.Selector() != productSelector || productSelector != addSelector)
        return ErrorCode::Ok();
    // The multiply-add enters the chains once its scratch result has a register of its own: entered as it is made, it
    // would be taken for the writer of the register that the unnumbered scratch names.
    CRefPtr<CIRAluInstruction> made;
    const bool isTracking = Chains().IsTracking();
    Chains().SetTracking(false);
    const ErrorCode built = BuilderLike(block, cursor, add)
                                .Saturate(add.Destination(0).IsSaturated())
                                .Alu(row->result, add.Destination(0), {product->Source(0), product->Source(1), addend}, &made);
    Chains().SetTracking(isTracking);
    TARN_TRY(built);
    made->AssignNewDestinationRegisters(RegisterMap());
    TARN_TRY(made->RecordDefsAndUses(Chains()));
    CopyInstructionHeader(*made, add);
    made->SetFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION,
                  add.HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION) && product->HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION));
    for (const INSTRUCTION_FLAG flag : {INSTRUCTION_FLAG::SIDE_EFFECTS, INSTRUCTION_FLAG::PINNED, INSTRUCTION_FLAG::PRE_MARKED})
        made->SetFlag(flag, add.HasFlag(flag) || product->HasFlag(flag));
    RetireReplaced(*cursor, isReplaced);
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::ReassociateLoopInvariantOperand(CIRInstruction& outer)
{
    if (outer.GetSourceCount() != 2 || outer.GetDestinationCount() != 1 || KeepsOldValue(outer))
        return ErrorCode::Ok();
    const std::optional<uint32_t> outerInvariant = outer.FindEarlierDefinedSource(Chains());
    if (!outerInvariant || *outerInvariant > 1)
        return ErrorCode::Ok();
    const uint32_t j = *outerInvariant;
    const uint32_t k = 1 - j;
    const SIROperand& read = outer.Source(k);
    CIRInstruction* inner = GetDefinition(read);
    if (read.IsImmediate() || read.IsAbsolute() || read.HasSelector() || read.IsScalar() || read.HasNarrowView() || !inner ||
        inner->Opcode() != outer.Opcode() || inner->Block() != outer.Block() || inner->GetSourceCount() != 2 ||
        KeepsOldValue(*inner) || !RunOnSameLanes(*inner, outer) || !IsPlainResult(inner->Destination(0)) ||
        !inner->Destination(0).IsRegister(read.Register()) || !Chains().HasUseCount(read.Register(), 1))
        return ErrorCode::Ok();
    const std::optional<uint32_t> innerInvariant = inner->FindEarlierDefinedSource(Chains());
    if (!innerInvariant || *innerInvariant > 1 || (inner->Source(*innerInvariant).IsImmediate() && outer.Source(j).IsImmediate()))
        return ErrorCode::Ok();
    const uint32_t jInner = *innerInvariant;
    const uint32_t kInner = 1 - jInner;
    // (b op c) op a becomes b op (c op a): the pair of invariants is computed by the inner instruction.
    TARN_TRY(inner->RemoveFromDefUse(Chains()));
    TARN_TRY(outer.RemoveFromDefUse(Chains()));
    std::swap(inner->Source(kInner), outer.Source(j));
    if (read.IsNegated())
    {
        // a - (b op c): both moved operands change sign, so that (-b) op -(c op -a) is what was computed.
        for (auto [instruction, index] : {std::pair{inner, kInner}, std::pair{&outer, j}})
        {
            if (instruction->Source(index).IsImmediate())
                instruction->NegateImmediateSource(index);
            else
                instruction->Source(index).SetNegated(!instruction->Source(index).IsNegated());
        }
    }
    // Immediates stay second.
    if (inner->Source(0).IsImmediate())
        inner->SwapSources(0, 1);
    if (outer.Source(0).IsImmediate())
        outer.SwapSources(0, 1);
    TARN_TRY(inner->RecordDefsAndUses(Chains()));
    TARN_TRY(outer.RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
