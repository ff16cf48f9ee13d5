// What passes ask of sources through the def-use chains: whether a source is a known constant, and which instruction
// really produces a value once copies are looked through.
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/pass.h"
#include "support/float_formats.h"

#include <algorithm>
#include <bit>

namespace TARN
{
namespace
{

/// A saturated constant: the float clamped to [0, 1], NaN and negatives to 0.
uint32_t Saturate(uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    if (value > 1.0f)
        return std::bit_cast<uint32_t>(1.0f);
    if (value >= 0.0f)
        return bits;
    return std::bit_cast<uint32_t>(0.0f);
}

/// The source's absolute value and negation, in the type that the instruction reads it as.
uint32_t ApplyModifiers(const SIROperand& source, IR_TYPE type, uint32_t value)
{
    constexpr uint32_t g_cSignBit = 0x80000000;
    if (type == IR_TYPE::F32)
    {
        if (source.IsAbsolute())
            value &= ~g_cSignBit;
        if (source.IsNegated())
            value ^= g_cSignBit;
    }
    else if (type == IR_TYPE::I32)
    {
        if (source.IsAbsolute() && (value & g_cSignBit) != 0)
            value = 0u - value;
        if (source.IsNegated())
            value = 0u - value;
    }
    return value;
}

/// The sources after the explicit ones: tied sources and the implicit one, which carry the old value through.
uint32_t CountPassThroughSources(const CIRInstruction& instruction)
{
    return instruction.GetCountedSourceCount() - instruction.GetSourceCount();
}

/// Bounds a walk from definition to definition. Each step of a walk that ends reaches the definition of another register,
/// so it takes no more steps than there are registers. A register that a function writes only in part, or copies onto
/// itself, while its old value comes from the caller or from the last time round a loop, is its own definition's old
/// value: such a walk would go round for ever, and what it asks about has no one producer.
class CDefinitionWalk
{
public:
    explicit CDefinitionWalk(const CDefUseChains& chains) : m_stepsLeft(chains.GetRegisterCount()) {}

    /// False once the walk has taken more steps than there are registers.
    bool Step()
    {
        if (m_stepsLeft == 0)
            return false;
        --m_stepsLeft;
        return true;
    }

private:
    uint32_t m_stepsLeft;
};

/// The readers that go on reading a value spread over the lanes: moves, combines and splits, no-operations, merges and header
/// copies, the sends, whose payload lies in registers of their own, and the address table of indexed inputs, which takes where
/// each source lies: an element of another register would send the indexed read to that register's start.
bool KeepsReadingTheValue(const CIRInstruction& reader)
{
    return reader.BuildsRegisterAddresses() || IsCopyOpcode(reader.Opcode()) || IsBroadcastOpcode(reader.Opcode()) ||
           reader.Opcode() == IR_OPCODE::BROADCAST_QUAD || IsPhiOpcode(reader.Opcode()) ||
           IsAnyOf(reader.Kind(), IR_KIND::COMBINE, IR_KIND::SPLIT, IR_KIND::NOP) ||
           reader.Opcode() == IR_OPCODE::VEC4_HEADER_FIELD_COPY || reader.IsMessage() || reader.IsResourceAccess() ||
           reader.IsSixtyFourBit() || !reader.AcceptsScalarSources();
}

/// Whether the reader may read one element in place of the value at this slot.
bool MayReadElementInPlace(const CIRInstruction& reader, uint32_t slot, const SIROperand& value)
{
    const SIROperand& read = reader.Source(slot);
    if (read.IsImmediate() || read.HasNarrowView() || read.HasSelector() || read.IsReplicated())
        return false;
    // A scalar read of any element of the value finds the one value there; a read of every lane must read all of it.
    if (!read.IsScalar() && (read.Element() != 0 || read.RegisterCount() != value.RegisterCount()))
        return false;
    return reader.FindDestinationByRegister(read.Register()) == reader.GetDestinationSlotCount();
}

/// The immediate that a read of a register of one immediate a lane finds: the lane's own for a read of one element, else
/// the one value that every lane that the read takes holds. False when those lanes hold different values.
bool FindLaneImmediate(const CIRInstruction& reader, const SIROperand& read, const CIRInstruction& lanes, uint32_t& loaded)
{
    const uint32_t count = lanes.CountImmediateSources();
    loaded = read.Element();
    if (read.IsScalar())
        return loaded < count;
    if (read.RegisterCount() > 1)
        return false;
    // A replicated read takes four elements; any other read one a lane, of eight lanes a register.
    constexpr uint32_t replicated = 4, lanesPerRegister = 8;
    const uint32_t taken = read.IsReplicated() ? replicated : std::min(reader.Width(), lanesPerRegister);
    if (loaded + taken > count)
        return false;
    for (uint32_t lane = loaded + 1; lane < loaded + taken; ++lane)
    {
        if (lanes.Source(lane).Immediate() != lanes.Source(loaded).Immediate())
            return false;
    }
    return true;
}

enum class SOURCE_FORM
{
    IMMEDIATE,
    REGISTER, ///< an explicit source that reads a register
    NONE,     ///< absent, or past the explicit sources
};

/// What a source is; an immediate's value goes to `value` as it stands, without its modifiers.
SOURCE_FORM ClassifySource(const CIRInstruction& instruction, uint32_t source, uint32_t& value)
{
    if (source >= instruction.GetSourceSlotCount())
        return SOURCE_FORM::NONE;
    const SIROperand& operand = instruction.Source(source);
    if (operand.IsImmediate())
    {
        value = operand.Immediate();
        return SOURCE_FORM::IMMEDIATE;
    }
    return operand.IsPresent() && source < instruction.GetSourceCount() ? SOURCE_FORM::REGISTER : SOURCE_FORM::NONE;
}

/// The channels of its registers that a source takes: those that its swizzle selects for the channels the instruction writes,
/// or for all four where it writes none.
uint32_t ChannelsTaken(const CIRInstruction& reader, const SIROperand& read)
{
    const uint32_t written = reader.GetDestinationCount() > 0 ? reader.Destination(0).WriteMask() : g_cAllChannels;
    uint32_t taken = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((written >> channel & 1) != 0)
            taken |= 1u << read.SwizzleOf(channel);
    }
    return taken;
}

/// Whether the constant load writes all that the read takes, in the layout in which it is read: a load of some lanes,
/// channels or bytes of its register leaves the rest of it to another writer, and a read of a narrow part of a lane does not
/// find the whole constant there.
bool DefinitionCoversRead(const CIRInstruction& reader, const SIROperand& read, const CIRInstruction& definition)
{
    if (definition.GetDestinationCount() == 0 || CountPassThroughSources(definition) != 0)
        return false;
    const SIROperand& written = definition.Destination(0);
    if (!written.IsRegister(read.Register()) || written.HasNarrowView() || written.WritesSubElement() || read.HasNarrowView() ||
        written.View() != read.View() || read.RegisterCount() > written.RegisterCount())
        return false;
    if (!written.WritesAllChannels() &&
        (read.IsScalar() || read.IsReplicated() || !MaskCoversChannels(written.WriteMask(), ChannelsTaken(reader, read))))
        return false;
    // The elements read, from the first on, lie among those written, one for each lane of the load.
    constexpr uint32_t replicatedElements = 4;
    const uint32_t elements = read.IsScalar() ? 1 : read.IsReplicated() ? replicatedElements : reader.Width();
    return read.Element() >= written.Element() && read.Element() + elements <= written.Element() + definition.Width();
}

} // namespace

bool CPass::GetSourceConstant(const CIRInstruction& instruction, uint32_t source, uint32_t& value, bool* isVector) const
{
    const SOURCE_FORM form = ClassifySource(instruction, source, value);
    if (form != SOURCE_FORM::REGISTER)
        return form == SOURCE_FORM::IMMEDIATE;
    const SIROperand& operand = instruction.Source(source);
    const CIRInstruction* definition = Chains().GetDefinition(operand.Register());
    if (!definition || !definition->IsConstantLoad() || definition->IsPredicated() || definition->GetSourceCount() == 0 ||
        !DefinitionCoversRead(instruction, operand, *definition))
        return false;

    uint32_t loaded = 0;
    if (definition->Opcode() == IR_OPCODE::MOV_IMM_LANES && !FindLaneImmediate(instruction, operand, *definition, loaded))
        return false;
    if (loaded >= definition->GetSourceCount())
        return false;
    uint32_t constant = definition->Source(loaded).Immediate();
    const bool isPacked = definition->Opcode() == IR_OPCODE::VEC4_MOV_PACKED_IMM_F32;
    if (isVector)
        *isVector = isPacked;
    if (definition->GetDestinationCount() > 0 && definition->Destination(0).IsSaturated())
    {
        if (isPacked)
            return false;
        constant = Saturate(constant);
    }
    value = ApplyModifiers(operand, instruction.GetSourceDataType(source), constant);
    return true;
}

bool CPass::GetSourceChannelConstant(const CIRInstruction& instruction, uint32_t source, uint32_t channel, uint32_t& value) const
{
    const SOURCE_FORM form = ClassifySource(instruction, source, value);
    if (form != SOURCE_FORM::REGISTER)
        return form == SOURCE_FORM::IMMEDIATE;
    return FindChannelConstant(instruction.Source(source), instruction.ChannelGroup(), channel, value);
}

bool CPass::FindChannelConstant(const SIROperand& operand, uint32_t group, uint32_t channel, uint32_t& value) const
{
    if (operand.IsImmediate())
    {
        value = operand.Immediate();
        return true;
    }
    const CIRInstruction* producer = Chains().GetDefinition(operand.Register());
    CDefinitionWalk walk(Chains());
    while (producer)
    {
        if (!walk.Step() || producer->ChannelGroup() != group || CountPassThroughSources(*producer) > 1)
            return false;
        const bool isCopy = IsCopyOpcode(producer->Opcode()) && producer->GetSourceCount() > 0;
        const bool writesChannel =
            producer->GetDestinationCount() > 0 && (producer->Destination(0).WriteMask() >> channel & 1) != 0;
        // A predicated write leaves the old value in the lanes that its predicate disables: what it writes is not the
        // channel's value in every lane.
        if (producer->IsPredicated() && (isCopy || writesChannel))
            return false;
        if (isCopy)
        {
            producer = Chains().GetDefinition(producer->Source(0).Register());
            continue;
        }
        if (writesChannel)
            break;
        if (CountPassThroughSources(*producer) != 1)
            return false;
        // A partial write passes the channel through from the old value.
        const SIROperand& passed = producer->TiedSource(0);
        if ((passed.WriteMask() >> channel & 1) == 0)
            return false;
        producer = Chains().GetDefinition(passed.Register());
    }
    if (!producer || producer->GetSourceCount() == 0 || !producer->Source(0).IsImmediate())
        return false;
    if (producer->Opcode() == IR_OPCODE::VEC4_MOV)
    {
        value = producer->Source(0).Immediate();
        return true;
    }
    if (producer->Opcode() == IR_OPCODE::VEC4_MOV_PACKED_IMM_F32)
    {
        value = std::bit_cast<uint32_t>(UnpackVectorFloatImmediate(producer->Source(0).Immediate())[channel & 3]);
        return true;
    }
    return false;
}

bool CPass::GetScalarConstant(const CIRInstruction& instruction, std::optional<uint32_t>& value) const
{
    value.reset();
    if (instruction.GetDestinationCount() != 0 || instruction.GetSourceCount() > 1 ||
        instruction.GetFlagDestinationCount() == 0 || instruction.GetSourceSlotCount() < 2)
        return false;
    const uint8_t mask = instruction.FlagDestination(0).WriteMask();
    const SIROperand& source = instruction.Source(1);
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) == 0)
            continue;
        uint32_t bits = 0;
        if (!FindChannelConstant(source, instruction.ChannelGroup(), source.SwizzleOf(channel), bits))
            return false;
        // Compared as floats: the two zeros match, NaN matches nothing.
        if (value && !(std::bit_cast<float>(*value) == std::bit_cast<float>(bits)))
            return false;
        value = bits;
    }
    return true;
}

const CIRInstruction* CPass::FindProducerThroughMoves(const CIRInstruction* instruction, uint32_t channelGroup) const
{
    CDefinitionWalk walk(Chains());
    while (instruction)
    {
        if (!IsCopyOpcode(instruction->Opcode()))
            return instruction;
        if (!walk.Step() || instruction->ChannelGroup() != channelGroup || instruction->GetSourceCount() == 0)
            return nullptr;
        instruction = Chains().GetDefinition(instruction->Source(0).Register());
    }
    return nullptr;
}

namespace
{

uint8_t SelectorOf(uint8_t swizzle, uint32_t channel)
{
    return swizzle >> (2 * channel) & 3;
}

/// Makes every position of `swizzle` that picks channel `from` pick `to`.
uint8_t RetargetSwizzle(uint8_t swizzle, uint8_t original, uint32_t from, uint32_t to)
{
    for (uint32_t position = 0; position < 4; ++position)
    {
        if (SelectorOf(original, position) == from)
            swizzle = static_cast<uint8_t>((swizzle & ~(3u << (2 * position))) | to << (2 * position));
    }
    return swizzle;
}

/// Whether `written` has every channel that `mask` reads through `selectors`; the caller's swizzle follows.
bool Compose(uint8_t mask, uint8_t selectors, uint8_t written, uint8_t& swizzle)
{
    const uint8_t original = swizzle;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) == 0)
            continue;
        const uint32_t picked = SelectorOf(selectors, channel);
        if ((written >> picked & 1) == 0)
            return false;
        swizzle = RetargetSwizzle(swizzle, original, channel, picked);
    }
    return true;
}

/// A float move that changes nothing of the value, which the trace looks through.
bool IsPlainFloatMove(const CIRInstruction& instruction)
{
    if (instruction.Opcode() != IR_OPCODE::VEC4_MOV || instruction.IsPredicated() || instruction.GetSourceCount() == 0 ||
        instruction.GetDestinationCount() == 0)
        return false;
    const SIROperand& source = instruction.Source(0);
    const SIROperand& destination = instruction.Destination(0);
    return destination.DataType() == IR_TYPE::F32 && !source.IsImmediate() && source.IsPresent() && !source.HasModifier() &&
           !destination.IsSaturated();
}

} // namespace

const CIRInstruction* CPass::TraceSourceThroughMoves(const CIRInstruction& instruction, uint32_t source, uint8_t& swizzle,
                                                     bool isExact) const
{
    if (source >= instruction.GetSourceSlotCount() || !instruction.Source(source).IsPresent() ||
        instruction.Source(source).IsImmediate())
        return nullptr;
    constexpr uint8_t g_cAllChannelsMask = 0xF;
    uint8_t mask = instruction.GetDestinationCount() > 0 ? instruction.Destination(0).WriteMask() : g_cAllChannelsMask;
    uint8_t selectors = instruction.Source(source).Swizzle();
    const uint32_t group = instruction.ChannelGroup();
    const auto isProducer = [&](const CIRInstruction& producer, uint8_t needed) {
        const uint8_t written = producer.GetDestinationCount() > 0 ? producer.Destination(0).WriteMask() : 0;
        return producer.ChannelGroup() == group && (!isExact || written == needed) && (written & needed) == needed;
    };

    const CIRInstruction* definition = Chains().GetDefinition(instruction.Source(source).Register());
    CDefinitionWalk walk(Chains());
    while (definition)
    {
        if (!walk.Step() || definition->ChannelGroup() != group || CountPassThroughSources(*definition) > 1)
            return nullptr;
        if (definition->IsPredicated())
            return isProducer(*definition, g_cAllChannelsMask) ? definition : nullptr;
        if (IsCopyOpcode(definition->Opcode()) && definition->GetSourceCount() > 0)
        {
            definition = Chains().GetDefinition(definition->Source(0).Register());
            continue;
        }
        const uint8_t written = definition->GetDestinationCount() > 0 ? definition->Destination(0).WriteMask() : 0;
        uint8_t composed = swizzle;
        if (Compose(mask, selectors, written, composed))
        {
            swizzle = composed;
            if (!IsPlainFloatMove(*definition) || (isExact && written != mask))
            {
                uint8_t needed = 0;
                for (uint32_t channel = 0; channel < 4; ++channel)
                {
                    if ((mask >> channel & 1) != 0)
                        needed |= static_cast<uint8_t>(1u << SelectorOf(selectors, channel));
                }
                return isProducer(*definition, needed) ? definition : nullptr;
            }
            // Read on through the move: its channels come from its source's, as its swizzle picks them.
            mask = written;
            selectors = definition->Source(0).Swizzle();
            definition = Chains().GetDefinition(definition->Source(0).Register());
            continue;
        }
        if (CountPassThroughSources(*definition) != 1)
            return nullptr;
        const SIROperand& passed = definition->TiedSource(0);
        if (!Compose(mask, selectors, passed.WriteMask(), swizzle))
            return nullptr;
        definition = Chains().GetDefinition(passed.Register());
    }
    return nullptr;
}

ErrorCode CPass::ReplaceUsesWithOperand(uint32_t number, const SIROperand& operand, bool& isComplete)
{
    isComplete = true;
    for (uint32_t index = Chains().CountUses(number); index-- > 0;)
    {
        CIRInstruction* user = Chains().GetUse(number, index);
        TARN_REQUIRE(user);
        if (operand.HasModifier() && !user->AcceptsSourceModifiers(Optimizer().Workarounds()))
        {
            isComplete = false;
            continue;
        }
        for (uint32_t source = user->GetSourceSlotCount(); source-- > 0;)
        {
            SIROperand& slot = user->Source(source);
            if (!slot.IsRegister(number) || slot.IsImmediate())
                continue;
            // The operand takes the slot's place whole: only an ordinary source that reads the whole register as it stands
            // reads the same value through it. A modifier, a part of the register or a tied old value stays as it is.
            if (source >= user->GetSourceCount() || slot.HasModifier() || slot.IsScalar() || slot.IsReplicated() ||
                slot.HasSelector() || slot.IsPacked() || slot.HasNarrowView() || slot.Element() != 0 ||
                slot.Swizzle() != g_cIdentitySwizzle)
            {
                isComplete = false;
                continue;
            }
            user->RemoveSourceUse(source, Chains());
            slot = operand;
            if (!operand.IsImmediate())
                TARN_TRY(Chains().AddUse(operand.Register(), *user));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CPass::PropagateOperandToUses(const SIROperand& value, uint32_t number, uint32_t element, bool& isComplete)
{
    isComplete = true;
    const uint32_t replaced = value.Register();
    for (uint32_t index = Chains().CountUses(replaced); index-- > 0;)
    {
        CIRInstruction* reader = Chains().GetUse(replaced, index);
        TARN_REQUIRE(reader);
        if (KeepsReadingTheValue(*reader))
        {
            isComplete = false;
            continue;
        }
        bool keepsARead = false;
        for (uint32_t slot = 0; slot < reader->GetCountedSourceCount(); ++slot)
        {
            const SIROperand& read = reader->Source(slot);
            if (!read.IsRegister(replaced))
                continue;
            // Tied and implicit sources carry old values of destinations, whole registers.
            if (slot >= reader->GetSourceCount() || !MayReadElementInPlace(*reader, slot, value))
            {
                keepsARead = true;
                continue;
            }
            // The reader's own modifiers stay.
            reader->RemoveSourceUse(slot, Chains());
            reader->SetSourceRegister(slot, number, element);
            TARN_TRY(Chains().AddUse(number, *reader));
        }
        for (const SIROperand& flag : reader->FlagSources())
            keepsARead = keepsARead || flag.IsRegister(replaced);
        isComplete = isComplete && !keepsARead;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
