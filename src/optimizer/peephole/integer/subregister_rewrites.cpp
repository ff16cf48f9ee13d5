// Rewrites that remove a copy step around a part of a register: the producer of a value that is only copied into the low
// bytes or half of another register writes that part itself, a widening conversion reads the half that its producer only
// copied, a saturating narrowing lets its producer saturate into the narrow part, and a part moved into a register and
// widened back is one move.
#include "compiler/target/client.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Operations whose low bits depend on the low bits of their sources alone, so that writing only those bits is the
/// same as cutting the whole result.
bool KeepsLowBitsOfSources(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, ADD_I32, ADD_U32, SUB_U32, AND, OR, XOR, NOT, SHL, MOV);
}

} // namespace

ErrorCode CPeepholePass::FoldSubRegisterMoveIntoProducer(CIRInstruction& move)
{
    if (move.Opcode() != BITCAST || move.GetSourceCount() == 0 || move.GetDestinationCount() != 1 || KeepsOldValue(move))
        return ErrorCode::Ok();
    const SIROperand& part = move.Destination(0);
    const SIROperand& whole = move.Source(0);
    if (!part.HasSelector() || IsFloatType(part.DataType()) || whole.HasSelector() || whole.HasModifier() ||
        whole.IsImmediate() || whole.IsScalar() || whole.HasNarrowView() || whole.Element() != 0 ||
        !Chains().HasUseCount(whole.Register(), 1))
        return ErrorCode::Ok();
    CIRInstruction* producer = GetDefinition(whole);
    if (!producer || producer->Kind() != IR_KIND::ALU || !KeepsLowBitsOfSources(producer->Opcode()) || IsFixedForm(*producer) ||
        producer->Width() != move.Width() || producer->ChannelGroup() != move.ChannelGroup() ||
        producer->IsNoMask() != move.IsNoMask() || producer->GetDestinationCount() != 1)
        return ErrorCode::Ok();
    const SIROperand& written = producer->Destination(0);
    if (!written.IsRegister(whole.Register()) || written.IsSaturated() || IsFloatType(written.DataType()) ||
        written.HasSelector() || written.Element() != 0)
        return ErrorCode::Ok();
    const SIROperand target = part;
    RetireInstruction(move);
    static_cast<void>(producer->RemoveFromDefUse(Chains()));
    producer->SetDestinationOperand(0, target);
    TARN_TRY(producer->RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

namespace
{

using enum IR_OPCODE;

/// The part of each lane that a widening conversion reads.
OPERAND_SELECTOR GetConvertedPart(IR_OPCODE conversion)
{
    return IsAnyOf(conversion, U16_TO_I32, U16_TO_U32) ? OPERAND_SELECTOR::BITS16 : OPERAND_SELECTOR::BITS8;
}

/// A source read whole from the start of its lanes: no modifier, view, element, scalar mark, packing or immediate.
bool IsWholeLaneRead(const SIROperand& operand)
{
    return operand.IsPresent() && !operand.IsImmediate() && !operand.HasModifier() && !operand.IsScalar() &&
           !operand.IsReplicated() && !operand.HasNarrowView() && operand.Element() == 0 && !operand.IsPacked();
}

/// How the checks of a narrowing producer go: which sources, and for which destination selector the values must fit a
/// word or a byte.
struct SNarrowProducerRow
{
    std::initializer_list<IR_OPCODE> opcodes;
    bool checksFirstSourceOnly;
    OPERAND_SELECTOR wordCheck;
    OPERAND_SELECTOR byteCheck;
    bool readsUnsigned;
};

const SNarrowProducerRow g_cNarrowProducerRows[] = {
    {{NOT, AND, OR, XOR}, false, OPERAND_SELECTOR::BITS16, OPERAND_SELECTOR::BITS8, true},
    {{ASR, SHR}, true, OPERAND_SELECTOR::BITS16, OPERAND_SELECTOR::BITS8, true},
    {{MOV, AVG_I32, AVG_U32}, false, OPERAND_SELECTOR::BITS16, OPERAND_SELECTOR::BITS8, false},
    {{ADD_I32, ADD_U32, SUB_U32}, false, OPERAND_SELECTOR::FULL, OPERAND_SELECTOR::BITS16, false},
};

const SNarrowProducerRow* FindNarrowProducerRow(IR_OPCODE opcode)
{
    for (const SNarrowProducerRow& row : g_cNarrowProducerRows)
    {
        if (std::ranges::find(row.opcodes, opcode) != row.opcodes.end())
            return &row;
    }
    return nullptr;
}

} // namespace

ErrorCode CPeepholePass::ForwardHalfSourceThroughProducer(CIRInstruction& conversion)
{
    return ForwardNarrowSourceThroughProducer(conversion, false);
}

ErrorCode CPeepholePass::ForwardByteConversionSource(CIRInstruction& conversion)
{
    return ForwardNarrowSourceThroughProducer(conversion, true);
}

std::optional<CPeepholePass::SElementRange> CPeepholePass::FindForwardedElements(const CIRInstruction& producer, bool isByte)
{
    const SIROperand& copied = producer.Source(0);
    // A source of packed elements would have to be read in another layout, which these forms leave alone.
    if (copied.IsImmediate() || !copied.IsPresent() || copied.HasModifier() || copied.IsScalar() || copied.IsReplicated() ||
        copied.IsPacked())
        return std::nullopt;
    const bool isPlain = !copied.HasNarrowView() && !copied.HasSelector() && copied.Element() == 0;
    // The elements of the producer's own source, bytes or words, that the low word of its result holds.
    const uint32_t unitsPerWord = isByte ? 2 : 1;
    const auto word = [&](uint32_t index) {
        return SElementRange{index * unitsPerWord, index * unitsPerWord + unitsPerWord - 1};
    };
    switch (producer.Opcode())
    {
    case MOV:
        if (copied.HasNarrowView() || copied.Element() != 0)
            return std::nullopt;
        if (copied.Selector() == OPERAND_SELECTOR::BITS16)
            return word(0);
        if (isByte && copied.Selector() == OPERAND_SELECTOR::BITS8)
            return SElementRange{0, 0};
        return std::nullopt;
    case EXTRACT_WORD0:
    case EXTRACT_WORD1: return isPlain ? std::optional(word(producer.Opcode() == EXTRACT_WORD1 ? 1 : 0)) : std::nullopt;
    case U16_TO_I32:
    case U16_TO_U32:
        // The half is the one that the producer's own source names, which the widening only repeats.
        if (copied.IsByteView() || copied.HasSelector() || (!copied.IsWordView() && copied.Element() != 0))
            return std::nullopt;
        return word(copied.IsWordView() ? copied.Element() : 0);
    case EXTRACT_BYTE0:
    case EXTRACT_BYTE1:
    case EXTRACT_BYTE2:
    case EXTRACT_BYTE3: {
        // One byte and no more: its neighbour is not what the result holds above it.
        const uint32_t index = static_cast<uint32_t>(producer.Opcode()) - static_cast<uint32_t>(EXTRACT_BYTE0);
        return isByte && isPlain ? std::optional(SElementRange{index, index}) : std::nullopt;
    }
    case U8_TO_I32:
    case U8_TO_U32: {
        if (!isByte || copied.IsWordView() || copied.HasSelector() || (!copied.IsByteView() && copied.Element() != 0))
            return std::nullopt;
        const uint32_t index = copied.IsByteView() ? copied.Element() : 0;
        return SElementRange{index, index};
    }
    default: return std::nullopt;
    }
}

ErrorCode CPeepholePass::ForwardNarrowSourceThroughProducer(CIRInstruction& conversion, bool isByte)
{
    if (conversion.GetSourceCount() != 1 || conversion.GetDestinationCount() != 1 || conversion.HasSourceModifier() ||
        IsFixedForm(conversion))
        return ErrorCode::Ok();
    // A byte conversion may read a byte of its source other than the first; that byte is looked up in the producer's.
    SIROperand& read = conversion.Source(0);
    const bool readsByte = isByte && read.IsByteView() && !read.IsWordView();
    SIROperand whole = read;
    whole.SetByteView(false);
    whole.SetElement(readsByte ? 0 : read.Element());
    if (!IsWholeLaneRead(whole) || read.HasSelector())
        return ErrorCode::Ok();
    const uint32_t offset = readsByte ? read.Element() : 0;
    CIRInstruction* producer = GetDefinition(read);
    if (!producer || producer->GetDestinationCount() != 1 || producer->GetSourceCount() == 0 || KeepsOldValue(*producer) ||
        producer->Destination(0).IsSaturated() || producer->Destination(0).IsPacked() ||
        producer->Width() != conversion.Width() || producer->ChannelGroup() != conversion.ChannelGroup())
        return ErrorCode::Ok();
    const std::optional<SElementRange> range = FindForwardedElements(*producer, isByte);
    if (!range || range->low + offset > range->high)
        return ErrorCode::Ok();
    const SIROperand copied = producer->Source(0);
    TARN_TRY(conversion.RemoveFromDefUse(Chains()));
    read.SetRegister(copied.Register());
    read.SetRegisterCount(copied.RegisterCount());
    read.SetSelector(OPERAND_SELECTOR::FULL);
    read.SetByteView(isByte);
    read.SetWordView(!isByte);
    read.SetElement(range->low + offset);
    TARN_TRY(conversion.RecordDefsAndUses(Chains()));
    if (Chains().HasUseCount(producer->Destination(0).Register(), 0))
        RetireInstruction(*producer);
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::NarrowSaturatingConversionProducer(CIRInstruction& conversion)
{
    if (conversion.GetSourceCount() != 1 || conversion.GetDestinationCount() != 1 || conversion.HasSourceModifier() ||
        KeepsOldValue(conversion) || !IsWholeLaneRead(conversion.Source(0)))
        return ErrorCode::Ok();
    const SIROperand& result = conversion.Destination(0);
    const SIROperand& read = conversion.Source(0);
    if (!result.IsSaturated() || result.Selector() <= read.Selector() || !Chains().HasUseCount(read.Register(), 1))
        return ErrorCode::Ok();
    CIRInstruction* producer = GetDefinition(read);
    const SNarrowProducerRow* row = producer ? FindNarrowProducerRow(producer->Opcode()) : nullptr;
    if (!row || producer->Kind() != IR_KIND::ALU || KeepsOldValue(*producer) || producer->Width() != conversion.Width() ||
        producer->ChannelGroup() != conversion.ChannelGroup())
        return ErrorCode::Ok();
    const uint32_t written = producer->FindDestinationByRegister(read.Register());
    if (written >= producer->GetDestinationCount() || producer->Destination(written).IsSaturated())
        return ErrorCode::Ok();
    // The producer may saturate into the narrow part itself only where all that it computes from fits that part's
    // neighbour: then its exact result is what the conversion clamped.
    const OPERAND_SELECTOR selector = producer->Destination(written).Selector();
    const bool fitsWord = selector == row->wordCheck;
    if (!fitsWord && selector != row->byteCheck)
        return ErrorCode::Ok();
    const uint32_t checked = row->checksFirstSourceOnly ? 1 : producer->GetSourceCount();
    for (uint32_t index = 0; index < checked; ++index)
    {
        const SIROperand& source = producer->Source(index);
        if (source.IsImmediate())
        {
            if (source.Immediate() > (fitsWord ? 0xFFFFu : 0xFFu))
                return ErrorCode::Ok();
            continue;
        }
        if (!source.IsPresent() || source.HasSelector() || (!fitsWord && source.Selector() >= OPERAND_SELECTOR::BITS8))
            continue;
        const CIRInstruction* definition = GetDefinition(source);
        if (!definition || (fitsWord && definition->CountOrdinaryDestinations() != 1))
            return ErrorCode::Ok();
        const uint32_t destination = definition->FindDestinationByRegister(source.Register());
        const bool isReadUnsigned = row->readsUnsigned || producer->ReadsUnsignedOperands();
        const bool fits = fitsWord ? definition->StartValueFitsInWord(destination, isReadUnsigned, Chains(), m_visited)
                                   : definition->StartValueFitsInByte(destination, isReadUnsigned, Chains(), m_visited);
        if (!fits)
            return ErrorCode::Ok();
    }
    const SIROperand target = result;
    RetireInstruction(conversion);
    TARN_TRY(producer->RemoveFromDefUse(Chains()));
    producer->SetDestinationOperand(written, target);
    TARN_TRY(producer->RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::CollapseSubRegisterRoundTrip(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    CIRInstruction& conversion = *cursor;
    if (conversion.GetSourceCount() != 1 || conversion.GetDestinationCount() != 1 || KeepsOldValue(conversion) ||
        conversion.Source(0).HasNarrowView() || conversion.Source(0).HasModifier() || conversion.Source(0).IsImmediate())
        return ErrorCode::Ok();
    const OPERAND_SELECTOR part = GetConvertedPart(conversion.Opcode());
    CIRInstruction* cast = GetDefinition(conversion.Source(0));
    if (!cast || cast->Kind() != IR_KIND::DATA_MOVEMENT || cast->Opcode() != BITCAST || cast->GetSourceCount() == 0 ||
        KeepsOldValue(*cast) || cast->Width() != conversion.Width() ||
        !Chains().HasUseCount(conversion.Source(0).Register(), 1) || cast->Source(0).Selector() != part ||
        cast->Source(0).HasModifier())
        return ErrorCode::Ok();
    // A move of the result into a part of a register at least as wide as the one read becomes the target.
    SIROperand target = conversion.Destination(0);
    CIRInstruction* user = nullptr;
    const uint32_t result = target.Register();
    if (Chains().HasUseCount(result, 1))
    {
        CIRInstruction* reader = Chains().GetUse(result, 0);
        if (reader && reader->Opcode() == BITCAST && reader->GetDestinationCount() == 1 && !KeepsOldValue(*reader) &&
            reader->Width() == conversion.Width() && IsWholeLaneRead(reader->Source(0)))
        {
            if (reader->Destination(0).Selector() > part)
                return ErrorCode::Ok();
            user = reader;
            target = reader->Destination(0);
        }
    }
    // Widening the part and cutting it back gives the part again, zero-extended: one move of the part does both. The
    // zero-extended part fits whatever the target keeps of it, so nothing needs cutting.
    target.SetDataType(IR_TYPE::U32);
    CRefPtr<CIRAluInstruction> move;
    TARN_TRY(BuilderLike(block, cursor, conversion).Saturate(target.IsSaturated()).Mov(target, cast->Source(0), &move));
    CopyInstructionHeader(*move, conversion);
    RetireInstruction(conversion);
    if (Chains().HasUseCount(cast->Destination(0).Register(), 0))
        RetireInstruction(*cast);
    if (user)
        RetireInstruction(*user);
    isReplaced = true;
    CountChange();
    return ErrorCode::Ok();
}

CIRPosition CPeepholePass::SkipToInstance(CBasicBlock& block, uint32_t channelGroup, CIRPosition cursor) const
{
    cursor = block.SkipRemovedInstructions(cursor);
    // OpenCL programs interleave the instances of their halves: the walk goes on to the next one of the same instance.
    if (Optimizer().GetClient() != CLIENT::OPENCL)
        return cursor;
    while (cursor != block.end() && cursor->ChannelGroup() != channelGroup)
        cursor = block.SkipRemovedInstructions(cursor);
    return cursor;
}

} // namespace TARN
