#include "optimizer/passes/values/move_folding.h"

#include "ir/basic_block.h"
#include "ir/data_types.h"
#include "ir/def_use.h"
#include "ir/kinds/vec4_alu/vec4_alu64_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"

#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

bool IsSimdMove(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, MOV, MOV_F64, MOV_I64);
}

/// An operand that names its registers whole: no immediate, no scalar or replicated read, no narrow view or selector, no
/// element offset.
bool IsWholeRegisterOperand(const SIROperand& operand)
{
    return operand.IsPresent() && !operand.IsImmediate() && !operand.IsScalar() && !operand.IsReplicated() &&
           !operand.HasNarrowView() && !operand.HasSelector() && operand.Element() == 0 && !operand.IsPacked();
}

/// A destination that writes its registers whole, in its own type.
bool IsWholeDestination(const SIROperand& destination)
{
    return destination.IsPresent() && !destination.HasNarrowView() && !destination.WritesSubElement() &&
           !destination.HasSelector() && !destination.IsPacked() && destination.Element() == 0;
}

/// A definition that a reader may look through: computed for every lane that it covers, free of side effects, not pinned.
bool MayLookThrough(const CIRInstruction& definition)
{
    return !definition.IsRemoved() && !definition.IsPredicated() && !definition.HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS) &&
           !definition.HasFlag(INSTRUCTION_FLAG::PINNED) && definition.GetFlagSourceCount() == 0 &&
           definition.GetTiedSourceCount() == 0 && !definition.HasImplicitSource();
}

bool IsVec4Move(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::VEC4_ALU && IsAnyOf(instruction.Opcode(), VEC4_MOV, VEC4_MOV_F64);
}

/// Whether source `slot` of a vec4 instruction holds 64-bit values, which it reads a pair at a time: not the 32-bit
/// values that a conversion widens, nor the condition of a select.
bool ReadsVec4Pairs(const CIRInstruction& reader, uint32_t slot)
{
    if (!reader.IsSixtyFourBit() || (reader.Kind() != IR_KIND::VEC4_ALU && reader.Kind() != IR_KIND::VEC4_COMPARE))
        return false;
    if (IsAnyOf(reader.Opcode(), VEC4_F32_TO_F64, VEC4_U32_TO_F64, VEC4_I32_TO_F64))
        return false;
    return reader.Opcode() != VEC4_SELECT_NONZERO_F64 || slot != 0;
}

/// The one destination of a vec4 instruction, unpredicated and written in its own lanes, that a reader may read through.
bool HasPlainVec4Result(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::VEC4_ALU && !instruction.IsRemoved() && !instruction.IsPredicated() &&
           !instruction.HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS) && !instruction.HasFlag(INSTRUCTION_FLAG::PINNED) &&
           instruction.GetDestinationCount() == 1 && instruction.GetFlagDestinationCount() == 0 &&
           instruction.GetFlagSourceCount() == 0 && !instruction.HasImplicitSource() && instruction.GetTiedSourceCount() <= 1 &&
           IsWholeDestination(instruction.Destination(0)) && !instruction.Destination(0).IsNarrowed();
}

/// The source that keeps the channels that a partial write leaves out; null where they are not kept.
const SIROperand* FindKeptChannels(const CIRInstruction& instruction)
{
    if (instruction.GetTiedSourceCount() != 1 || !instruction.TiedSource(0).IsPresent())
        return nullptr;
    return &instruction.TiedSource(0);
}

/// Whether one of the instruction's own sources, not the channels that it keeps, reads register `number`.
bool ComputesFrom(const CIRInstruction& instruction, uint32_t number)
{
    for (uint32_t slot = 0; slot < instruction.GetSourceCount(); ++slot)
    {
        if (instruction.Source(slot).IsRegister(number))
            return true;
    }
    return false;
}

/// The channels of a vec4 move's destination that hold the same channels of its source register: those that the move
/// copies without changing their place, and those that it keeps from that register.
uint8_t FindChannelsInPlace(const CIRInstruction& move)
{
    const SIROperand& source = move.Source(0);
    const uint8_t written = move.Destination(0).WriteMask();
    uint8_t inPlace = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((written >> channel & 1) != 0 && source.SwizzleOf(channel) == channel)
            inPlace |= static_cast<uint8_t>(1u << channel);
    }
    const SIROperand* kept = FindKeptChannels(move);
    if (kept && kept->Register() == source.Register() && kept->RegisterCount() == source.RegisterCount())
        inPlace |= static_cast<uint8_t>(kept->WriteMask() & ~written);
    return inPlace;
}

/// The components of the source register that the channels read through the source's swizzle.
uint8_t ComponentsReadThrough(const SIROperand& source, uint8_t channels)
{
    uint8_t components = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((channels >> channel & 1) != 0)
            components |= static_cast<uint8_t>(1u << source.SwizzleOf(channel));
    }
    return components;
}

/// Gives `read`, which reads a move's destination, the modifiers of reading the move's `source` in its place. An absolute
/// value of what cannot be negative needs none; a negation under the reader's own absolute value is lost in it.
void MergeModifiers(SIROperand& read, const SIROperand& source, bool isNonNegative)
{
    bool isAbsolute = read.IsAbsolute();
    bool isNegated = read.IsNegated();
    if (!isNonNegative && !read.IsAbsolute())
        isAbsolute = source.IsAbsolute();
    // |x| read through a negation, or a negated value, flips the reader's sign.
    if (source.IsNegated() && !read.IsAbsolute())
        isNegated = !isNegated;
    read.SetAbsolute(isAbsolute);
    read.SetNegated(isNegated);
}

/// A constant that leaves the maximum with it without a sign bit, whatever the other value: a float number no smaller
/// than the least normal one (the machine takes zeros and denormals of either sign for equal and keeps the first operand)
/// or a signed integer not below zero. NaN is no number.
bool IsPositiveBound(IR_TYPE type, uint32_t value)
{
    constexpr uint32_t signBit = 0x80000000u, leastNormal = 0x00800000u, infinity = 0x7F800000u;
    if ((value & signBit) != 0)
        return false;
    return type == IR_TYPE::F32 ? value >= leastNormal && value <= infinity : true;
}

bool IsThirtyTwoBitMove(const CIRInstruction& move)
{
    const IR_TYPE type = move.Destination(0).DataType();
    return move.Opcode() != MOV || type == IR_TYPE::UNTYPED || GetDataTypeSizeCode(type) == IR_TYPE_SIZE::BITS32;
}

} // namespace

bool CMoveFoldingPass::IsNonNegative(const SIROperand& source, uint8_t channels) const
{
    const CIRInstruction* producer = Chains().GetDefinition(source.Register());
    if (!producer || producer->IsRemoved() || producer->IsPredicated() || producer->GetSourceCount() < 2 ||
        producer->GetDestinationCount() == 0)
        return false;
    const bool isVec4 = producer->Kind() == IR_KIND::VEC4_ALU;
    // On the vec4 path the channels read must all be the producer's own results, not channels that it keeps.
    if (isVec4 && !MaskCoversChannels(producer->Destination(0).WriteMask(), ComponentsReadThrough(source, channels)))
        return false;
    const SIROperand& first = producer->Source(0);
    const SIROperand& second = producer->Source(1);
    // A square: a value multiplied by itself, read alike. A multiply-add of a square is no square: its addend may be
    // negative.
    if (isVec4 ? producer->IsDotProduct() : producer->Opcode() == MUL_F32)
        return !first.IsImmediate() && first == second;
    IR_TYPE type = IR_TYPE::F32;
    if (IsAnyOf(producer->Opcode(), MAX_I32, VEC4_MAX_I32))
        type = IR_TYPE::I32;
    else if (!IsAnyOf(producer->Opcode(), MAX_F32, VEC4_MAX_F32))
        return false;
    // The maximum with a bound that keeps the sign bit clear, in each channel read. An unsigned maximum may well have its
    // top bit set.
    for (const uint32_t index : {0u, 1u})
    {
        if (producer->Source(index).HasModifier())
            continue;
        bool isBounded = true;
        for (uint32_t channel = 0; channel < 4 && isBounded; ++channel)
        {
            if (isVec4 && (channels >> channel & 1) == 0)
                continue;
            const uint32_t component = isVec4 ? producer->Source(index).SwizzleOf(source.SwizzleOf(channel)) : 0;
            uint32_t value = 0;
            isBounded = (isVec4 ? GetSourceChannelConstant(*producer, index, component, value)
                                : GetSourceConstant(*producer, index, value)) &&
                        IsPositiveBound(type, value);
            if (!isVec4)
                break;
        }
        if (isBounded)
            return true;
    }
    return false;
}

void CMoveFoldingPass::DropWhenUnread(CIRInstruction& move) const
{
    if (!move.IsRemoved() && Chains().HasUseCount(move.Destination(0).Register(), 0))
    {
        static_cast<void>(move.RemoveFromDefUse(Chains()));
        move.MarkRemoved();
    }
}

ErrorCode CMoveFoldingPass::FoldForward(CIRInstruction& reader, uint32_t slot, CIRInstruction& move)
{
    if (move.GetSourceCount() != 1 || move.GetDestinationCount() != 1 || move.GetFlagDestinationCount() != 0)
        return ErrorCode::Ok();
    const SIROperand& source = move.Source(0);
    const SIROperand& destination = move.Destination(0);
    SIROperand& read = reader.Source(slot);
    // A move of a part of a register, or into one, changes the elements that a reader finds where.
    if (!IsThirtyTwoBitMove(move) || !IsWholeRegisterOperand(source) || !IsWholeDestination(destination) ||
        destination.IsSaturated() || destination.IsNarrowed() || !IsWholeRegisterOperand(read) ||
        read.RegisterCount() != destination.RegisterCount() || source.RegisterCount() != destination.RegisterCount() ||
        reader.FindDestinationByRegister(source.Register()) != reader.GetDestinationSlotCount())
        return ErrorCode::Ok();

    // The move's modifiers go into the reader where it reads in the move's type; an absolute value of what cannot be
    // negative needs none.
    const bool isOrdinary = slot < reader.GetSourceCount();
    // A float absolute value, which leaves the bits of what is not negative as they are.
    const bool isNonNegative =
        source.IsAbsolute() && !source.IsNegated() && move.GetSourceDataType(0) == IR_TYPE::F32 && IsNonNegative(source, 1);
    const bool takesModifiers = isOrdinary && reader.AcceptsSourceModifiers(Optimizer().Workarounds()) &&
                                reader.GetSourceDataType(slot) == move.GetSourceDataType(0) &&
                                reader.GetSourceDataType(slot) != IR_TYPE::UNTYPED;
    if (source.HasModifier() && !isNonNegative && !takesModifiers)
        return ErrorCode::Ok();
    reader.RemoveSourceUse(slot, Chains());
    read.SetRegister(source.Register());
    MergeModifiers(read, source, isNonNegative);
    TARN_TRY(Chains().AddUse(source.Register(), reader));
    CountChange();
    DropWhenUnread(move);
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::FoldRawMove(CIRInstruction& reader, uint32_t slot, const CIRInstruction& move)
{
    if (move.GetSourceCount() != 1 || move.GetDestinationCount() != 1)
        return ErrorCode::Ok();
    const SIROperand& source = move.Source(0);
    const SIROperand& destination = move.Destination(0);
    SIROperand& read = reader.Source(slot);
    CIRInstruction* producer = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
    if (!producer || producer->Opcode() == DECLARE_PAYLOAD || !MayLookThrough(*producer) || !IsWholeRegisterOperand(source) ||
        source.HasModifier() || !IsWholeDestination(destination) || !IsWholeRegisterOperand(read) ||
        source.RegisterCount() != destination.RegisterCount() || read.RegisterCount() != destination.RegisterCount())
        return ErrorCode::Ok();
    const uint32_t written = producer->FindDestinationByRegister(source.Register());
    if (written >= producer->GetDestinationCount())
        return ErrorCode::Ok();
    // Only a raw move that changes neither type nor view can be read through. Where the copy's view is fixed, the
    // producer's becomes so, for its reader now reads the producer's result.
    SIROperand& produced = producer->Destination(written);
    if (!IsWholeDestination(produced) || produced.DataType() != destination.DataType())
        return ErrorCode::Ok();
    reader.RemoveSourceUse(slot, Chains());
    read.SetRegister(source.Register());
    TARN_TRY(Chains().AddUse(source.Register(), reader));
    if (destination.IsNarrowed())
        produced.SetNarrowed();
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::Coalesce(CIRInstruction& move)
{
    if (move.Opcode() != MOV || move.IsRemoved() || !MayLookThrough(move) || move.GetSourceCount() != 1 ||
        move.GetDestinationSlotCount() != 1)
        return ErrorCode::Ok();
    const SIROperand source = move.Source(0);
    const SIROperand destination = move.Destination(0);
    if (!IsWholeRegisterOperand(source) || source.HasModifier() || !IsWholeDestination(destination) || destination.IsNarrowed() ||
        !IsThirtyTwoBitMove(move) || source.RegisterCount() != destination.RegisterCount())
        return ErrorCode::Ok();
    CIRInstruction* producer = Chains().GetDefinition(source.Register());
    // The producer writes the move's destination in its place: the same lanes under the same mask, in the same type.
    if (!producer || producer->Kind() != IR_KIND::ALU || !MayLookThrough(*producer) || producer->GetDestinationSlotCount() != 1 ||
        producer->Width() != move.Width() || producer->ChannelGroup() != move.ChannelGroup() ||
        producer->IsNoMask() != move.IsNoMask() || producer->Opcode() == MOV_IMM_PAIR)
        return ErrorCode::Ok();
    const SIROperand& produced = producer->Destination(0);
    if (!produced.IsRegister(source.Register()) || !IsWholeDestination(produced) ||
        produced.DataType() != destination.DataType() || produced.RegisterCount() != destination.RegisterCount() ||
        producer->CountDestinationRegisters() != move.CountDestinationRegisters())
        return ErrorCode::Ok();
    // The clamp of a float result is the clamp of the rounded value, wherever it is made; an integer operation that
    // saturates clamps what would overflow instead.
    const bool isSaturated = destination.IsSaturated() || produced.IsSaturated();
    if (isSaturated && (destination.DataType() != IR_TYPE::F32 || producer->Opcode() == MAD_MACRO_STEP))
        return ErrorCode::Ok();
    if (m_restrictsCoalescing && producer->IsSixtyFourBit())
        return ErrorCode::Ok();
    // Every other reader of the source is a move alike, which then copies from the move's destination.
    for (const CIRInstruction& reader : Chains().BeginUses(source.Register()))
    {
        if (&reader == &move)
            continue;
        if (reader.Opcode() != MOV || reader.GetSourceCount() != 1 || !(reader.Source(0) == source) ||
            reader.Destination(0).IsSaturated() != destination.IsSaturated() || reader.IsPredicated())
            return ErrorCode::Ok();
    }
    TARN_TRY(move.RemoveFromDefUse(Chains()));
    move.MarkRemoved();
    for (uint32_t index = Chains().CountUses(source.Register()); index-- > 0;)
    {
        CIRInstruction* reader = Chains().GetUse(source.Register(), index);
        TARN_REQUIRE(reader);
        reader->RemoveSourceUse(0, Chains());
        reader->Source(0).SetRegister(destination.Register());
        // The value that they copy is clamped already.
        reader->Destination(0).SetSaturated(false);
        TARN_TRY(Chains().AddUse(destination.Register(), *reader));
    }
    TARN_TRY(producer->RemoveFromDefUse(Chains()));
    producer->SetDestinationOperand(0, destination);
    producer->Destination(0).SetSaturated(isSaturated);
    TARN_TRY(producer->RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::FoldVec4Source(CIRInstruction& reader, uint32_t slot)
{
    SIROperand& read = reader.Source(slot);
    if (!IsWholeRegisterOperand(read))
        return ErrorCode::Ok();
    CIRInstruction* move = Chains().GetDefinition(read.Register());
    if (!move || move == &reader || !IsVec4Move(*move) || !HasPlainVec4Result(*move) || move->GetSourceCount() != 1 ||
        move->Width() != reader.Width() || move->ChannelGroup() != reader.ChannelGroup())
        return ErrorCode::Ok();
    const SIROperand& source = move->Source(0);
    const SIROperand& destination = move->Destination(0);
    if (!IsWholeRegisterOperand(source) || source.Register() == destination.Register() || destination.IsSaturated() ||
        source.RegisterCount() != destination.RegisterCount() || read.RegisterCount() != destination.RegisterCount())
        return ErrorCode::Ok();
    // A 64-bit move is read through only where it copies its source whole.
    if (move->Opcode() == VEC4_MOV_F64 && (source.Swizzle() != g_cIdentitySwizzle || !destination.WritesAllChannels() ||
                                           source.HasModifier() || FindKeptChannels(*move)))
        return ErrorCode::Ok();

    // Each channel read must be one that the move wrote, or one that it kept from its own source in place; then the new
    // selector is the move's selector of that channel, or the channel itself.
    const uint8_t channels = reader.ComputeChannelsReadingSource(slot);
    const uint8_t written = destination.WriteMask();
    const uint8_t inPlace = FindChannelsInPlace(*move);
    uint8_t composed = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        const uint32_t component = read.SwizzleOf(channel);
        const bool isWritten = (written >> component & 1) != 0;
        const bool isRead = (channels >> channel & 1) != 0;
        // A kept channel takes none of the move's modifiers.
        if (isRead && !isWritten && ((inPlace >> component & 1) == 0 || source.HasModifier()))
            return ErrorCode::Ok();
        const uint32_t selector = isWritten ? source.SwizzleOf(component) : component;
        composed = static_cast<uint8_t>(composed | selector << (2 * channel));
    }
    if (composed != g_cIdentitySwizzle && !reader.AcceptsSourceSwizzle(slot))
        return ErrorCode::Ok();
    // A move that gathers dwords into the pairs of a 64-bit reader stays where the reader could not name them itself. A
    // pair that the reader leaves out still reads two dwords, which the selectors of the pair that it keeps name whole.
    if (ReadsVec4Pairs(reader, slot))
    {
        if (!NamesWholePairs(composed, channels))
            return ErrorCode::Ok();
        composed = RepeatKeptPair(composed, channels);
    }

    const bool isOrdinary = slot < reader.GetSourceCount();
    const IR_TYPE moved = move->GetSourceDataType(0);
    const bool isNonNegative = source.IsAbsolute() && !source.IsNegated() && moved == IR_TYPE::F32 &&
                               IsNonNegative(source, ComponentsReadThrough(read, channels) & written);
    const bool takesModifiers = isOrdinary && reader.AcceptsSourceModifiers(Optimizer().Workarounds()) &&
                                reader.GetSourceDataType(slot) == moved && moved != IR_TYPE::UNTYPED;
    if (source.HasModifier() && !isNonNegative && !takesModifiers)
        return ErrorCode::Ok();
    reader.RemoveSourceUse(slot, Chains());
    read.SetRegister(source.Register());
    read.SetSwizzle(composed);
    MergeModifiers(read, source, isNonNegative);
    TARN_TRY(Chains().AddUse(source.Register(), reader));
    CountChange();
    DropWhenUnread(*move);
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::FoldVec4KeptChannels(CIRInstruction& reader, uint32_t slot)
{
    SIROperand& kept = reader.Source(slot);
    if (!kept.IsPresent() || kept.IsImmediate())
        return ErrorCode::Ok();
    CIRInstruction* move = Chains().GetDefinition(kept.Register());
    if (!move || move == &reader || !IsVec4Move(*move) || !HasPlainVec4Result(*move) || move->GetSourceCount() != 1 ||
        move->GetTiedSourceCount() != 1 || move->Width() != reader.Width() || move->ChannelGroup() != reader.ChannelGroup())
        return ErrorCode::Ok();
    const SIROperand& source = move->Source(0);
    const SIROperand& destination = move->Destination(0);
    // The kept channels are channels that the move copied in place, unchanged.
    if (!IsWholeRegisterOperand(source) || source.HasModifier() || destination.IsSaturated() ||
        source.Register() == destination.Register() || source.RegisterCount() != kept.RegisterCount() ||
        destination.RegisterCount() != kept.RegisterCount() ||
        !MaskCoversChannels(FindChannelsInPlace(*move) & destination.WriteMask(), kept.WriteMask()))
        return ErrorCode::Ok();
    reader.RemoveSourceUse(slot, Chains());
    kept.SetRegister(source.Register());
    TARN_TRY(Chains().AddUse(source.Register(), reader));
    CountChange();
    DropWhenUnread(*move);
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::FoldVec4Sources(CIRInstruction& reader)
{
    for (uint32_t slot = reader.GetSourceCount(); slot-- > 0;)
        TARN_TRY(FoldVec4Source(reader, slot));
    for (uint32_t index = reader.GetTiedSourceCount(); index-- > 0;)
        TARN_TRY(FoldVec4KeptChannels(reader, reader.GetExtraOperandIndex(index)));
    return ErrorCode::Ok();
}

CIRInstruction* CMoveFoldingPass::FindSoleReaderDefinition(uint32_t number, const CIRInstruction& reader) const
{
    CIRInstruction* definition = Chains().GetDefinition(number);
    if (!definition)
        return nullptr;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        if (&user != &reader)
            return nullptr;
    }
    return definition;
}

ErrorCode CMoveFoldingPass::FoldVec4Saturation(CIRInstruction& move)
{
    // The value comes to the move through copies of its lanes, which nothing else reads.
    const CIRInstruction* reader = &move;
    uint32_t number = move.Source(0).Register();
    CIRInstruction* producer = FindSoleReaderDefinition(number, *reader);
    while (producer && producer->Opcode() == COPY && producer->ChannelGroup() == move.ChannelGroup() &&
           producer->GetTiedSourceCount() < 2 && producer->GetSourceCount() == 1 && MayLookThrough(*producer) &&
           IsWholeRegisterOperand(producer->Source(0)) && !producer->Source(0).HasModifier())
    {
        reader = producer;
        number = producer->Source(0).Register();
        producer = FindSoleReaderDefinition(number, *reader);
    }
    // The float results that make up the channels that the move reads, each read by the next alone: the last writer and
    // the partial writers before it whose channels it keeps.
    std::array<CIRInstruction*, 4> producers = {};
    uint32_t count = 0;
    uint8_t produced = 0;
    while (producer && count < producers.size() && HasPlainVec4Result(*producer) &&
           producer->GetSourceDataType(0) == IR_TYPE::F32 && producer->Destination(0).DataType() == IR_TYPE::F32 &&
           producer->Destination(0).IsRegister(number) && producer->ChannelGroup() == move.ChannelGroup())
    {
        producers[count++] = producer;
        produced |= producer->Destination(0).WriteMask();
        const SIROperand* kept = FindKeptChannels(*producer);
        // A partial write that computes from the register whose channels it keeps would read them clamped: the clamp
        // stops at it.
        if (!kept || ComputesFrom(*producer, kept->Register()))
            break;
        reader = producer;
        number = kept->Register();
        producer = FindSoleReaderDefinition(number, *reader);
    }
    if (count == 0 || produced != move.ComputeSourceChannelMask(0))
        return ErrorCode::Ok();
    // Clamping each producer's channels clamps every channel that the move reads.
    for (uint32_t index = 0; index < count; ++index)
        producers[index]->Destination(0).SetSaturated();
    move.Destination(0).SetSaturated(false);
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::RecreateVec4Producer(CIRInstruction& move, CIRInstructionRef& replacement)
{
    const SIROperand& source = move.Source(0);
    const SIROperand& destination = move.Destination(0);
    CIRInstruction* producer = Chains().GetDefinition(source.Register());
    // A result of one channel, which the move alone reads, and only in that channel.
    if (!producer || !HasPlainVec4Result(*producer) || IsVec4Move(*producer) || producer->Width() != move.Width() ||
        producer->ChannelGroup() != move.ChannelGroup() || producer->IsNoMask() != move.IsNoMask() ||
        producer->Destination(0).WriteMask() != 1 || move.ComputeSourceChannelMask(0) != 1 ||
        FindSoleReaderDefinition(source.Register(), move) != producer ||
        producer->Destination(0).RegisterCount() != destination.RegisterCount() ||
        !producer->AcceptsDestinationWriteMask(0, false))
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < producer->GetSourceCount(); ++index)
    {
        const SIROperand& read = producer->Source(index);
        if (read.IsPresent() && !read.IsImmediate() && (!IsWholeRegisterOperand(read) || !producer->AcceptsSourceSwizzle(index)))
            return ErrorCode::Ok();
    }
    // The new result must mean in the move's type what the producer's means in its own; a clamp needs a float result.
    const IR_TYPE producedType = producer->Destination(0).DataType();
    if ((destination.DataType() != IR_TYPE::UNTYPED && producedType != destination.DataType()) ||
        (destination.IsSaturated() &&
         (producedType != IR_TYPE::F32 || !producer->AcceptsSourceModifiers(Optimizer().Workarounds()))))
        return ErrorCode::Ok();
    const SIROperand* kept = FindKeptChannels(move);
    const bool keepsProducer = kept && kept->Register() == source.Register();
    if (kept && kept->RegisterCount() != producer->Destination(0).RegisterCount())
        return ErrorCode::Ok();
    if (keepsProducer && producer->GetTiedSourceCount() != 1)
        return ErrorCode::Ok();
    // The copy clamps every channel that it writes: a clamping move that keeps the producer's own channel unwritten would
    // clamp it too.
    const auto keptOfProducer = static_cast<uint8_t>(producer->Destination(0).WriteMask() & ~destination.WriteMask());
    if (keepsProducer && keptOfProducer != 0 && destination.IsSaturated() && !producer->Destination(0).IsSaturated())
        return ErrorCode::Ok();

    CIRInstructionRef made = producer->Clone();
    TARN_TRY_ALLOC(made);
    made->SetOrigin(move.Origin());
    made->SetStamp(move.Stamp());
    made->MarkRemoved(false);
    uint8_t written = destination.WriteMask();
    // Where the move keeps the producer's channels, the copy computes the producer's own channel too and keeps the others
    // from where the producer kept them.
    if (keepsProducer)
        written |= producer->Destination(0).WriteMask();
    if (!producer->IsDotProduct())
    {
        for (uint32_t index = 0; index < producer->GetSourceCount(); ++index)
        {
            SIROperand& copied = made->Source(index);
            if (!copied.IsPresent() || copied.IsImmediate())
                continue;
            const SIROperand& original = producer->Source(index);
            uint8_t swizzle = original.Swizzle();
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                if ((destination.WriteMask() >> channel & 1) == 0)
                    continue;
                const uint32_t selector = original.SwizzleOf(source.SwizzleOf(channel));
                swizzle = static_cast<uint8_t>((swizzle & ~(3u << (2 * channel))) | selector << (2 * channel));
            }
            copied.SetSwizzle(swizzle);
        }
    }
    const bool isSaturated = destination.IsSaturated() || producer->Destination(0).IsSaturated();
    made->SetDestinationOperand(0, destination);
    made->Destination(0).SetWriteMask(written);
    made->Destination(0).SetSaturated(isSaturated);
    if (made->GetTiedSourceCount() == 1)
    {
        SIROperand& madeKept = made->TiedSource(0);
        madeKept = keepsProducer ? producer->TiedSource(0) : kept ? *kept : SIROperand();
        const uint8_t keptChannels = madeKept.IsPresent() ? madeKept.WriteMask() & ~written : 0;
        if (keptChannels == 0)
            madeKept = SIROperand();
        madeKept.SetWriteMask(keptChannels);
    }
    else if (kept)
        return ErrorCode::Ok();
    replacement = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::FoldVec4Move(CBasicBlock& block, CIRPosition position)
{
    CIRInstruction& move = *position;
    if (move.Opcode() != VEC4_MOV || !HasPlainVec4Result(move) || move.GetSourceCount() != 1)
        return ErrorCode::Ok();
    const SIROperand& source = move.Source(0);
    const SIROperand& destination = move.Destination(0);
    if (!IsWholeRegisterOperand(source) || source.HasModifier() || source.Register() == destination.Register() ||
        source.RegisterCount() != destination.RegisterCount())
        return ErrorCode::Ok();
    if (destination.DataType() == IR_TYPE::F32 && destination.IsSaturated() && !FindKeptChannels(move))
        TARN_TRY(FoldVec4Saturation(move));

    CIRInstructionRef replacement;
    TARN_TRY(RecreateVec4Producer(move, replacement));
    if (replacement)
    {
        TARN_TRY(block.ReplaceInstruction(position, std::move(replacement)));
        CountChange();
        return ErrorCode::Ok();
    }
    // A plain copy: its readers read its source instead. Without kept channels the channels that it doesn't write hold
    // nothing that a reader may rely on.
    if (source.Swizzle() != g_cIdentitySwizzle || destination.IsSaturated() || FindKeptChannels(move))
        return ErrorCode::Ok();
    TARN_TRY(Chains().ReplaceAllUses(destination.Register(), source.Register()));
    TARN_TRY(move.RemoveFromDefUse(Chains()));
    move.MarkRemoved();
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::FoldInstruction(CIRInstruction& instruction)
{
    // The explicit sources and the tied ones, which take no modifiers.
    for (uint32_t slot = instruction.GetSourceCount() + instruction.GetTiedSourceCount(); slot-- > 0;)
    {
        const SIROperand& read = instruction.Source(slot);
        if (!read.IsPresent() || read.IsImmediate())
            continue;
        CIRInstruction* definition = Chains().GetDefinition(read.Register());
        if (!definition || definition == &instruction || !MayLookThrough(*definition))
            continue;
        if (IsSimdMove(definition->Opcode()))
            TARN_TRY(FoldForward(instruction, slot, *definition));
        else if (definition->Opcode() == BITCAST)
            TARN_TRY(FoldRawMove(instruction, slot, *definition));
    }
    return Coalesce(instruction);
}

ErrorCode CMoveFoldingPass::FoldBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        if (!position->IsRemoved())
        {
            if (!m_isVec4Path)
                TARN_TRY(FoldInstruction(*position));
            else
            {
                TARN_TRY(FoldVec4Sources(*position));
                if (!position->IsRemoved())
                    TARN_TRY(FoldVec4Move(block, position));
            }
        }
        position = block.SkipRemovedInstructions(position);
    }
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::Run()
{
    const ErrorCode status = ForEachFunctionGraphBackward([this](const CFlowGraph& graph) {
        return graph.ForEachBlockInReverseDominatorOrder([this](CBasicBlock& block) { return FoldBlock(block); },
                                                         CFlowGraph::MISSING_BLOCK::FAILS);
    });
    TARN_TRY(status);
    return HasChanged() ? RemoveDeadCodeAndDeclarations() : ErrorCode::Ok();
}

} // namespace TARN
