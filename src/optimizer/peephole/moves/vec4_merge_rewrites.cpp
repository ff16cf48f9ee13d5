// Vec4 merging: a float move into channels that already hold its value disappears, a later twin of a full-width
// instruction gives its readers to it, and two partial writes of one vector by the same operation on matching operands
// become one instruction that writes both channel sets.
#include "il/swizzle.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The channels that a source reads through its swizzle in the channels of `mask`.
constexpr uint32_t ReadChannels(uint8_t swizzle, uint32_t mask)
{
    uint32_t read = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) != 0)
            read |= 1u << (swizzle >> (2 * channel) & 3);
    }
    return read;
}

/// Whether the swizzle reads channel c in every channel c of `mask`.
constexpr bool IsIdentityOver(uint8_t swizzle, uint32_t mask)
{
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if ((mask >> channel & 1) != 0 && (swizzle >> (2 * channel) & 3) != channel)
            return false;
    }
    return true;
}

/// The dot products, which read channels whatever they write.
bool ReadsAcrossChannels(IR_OPCODE opcode)
{
    return opcode >= VEC4_DOT2_F32 && opcode <= VEC4_DOT_HOMOGENEOUS_F32;
}

/// The multiply-add, interpolation and bit-field forms, whose replicated sources keep one swizzle.
bool KeepsReplicateSwizzles(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, VEC4_MAD_F32, VEC4_LERP_F32, VEC4_MAD_F64, VEC4_BITFIELD_EXTRACT_U32, VEC4_BITFIELD_EXTRACT_I32,
                   VEC4_BITFIELD_MERGE);
}

/// The tied sources of the instruction that name registers.
uint32_t CountTiedRegisters(const CIRInstruction& instruction)
{
    uint32_t count = 0;
    for (const SIROperand& tied : instruction.TiedSources())
        count += tied.IsPresent() ? 1 : 0;
    return count;
}

/// The one tied source that names a register; null when there is none or more than one.
const SIROperand* FindOnlyTiedRegister(const CIRInstruction& instruction)
{
    if (CountTiedRegisters(instruction) != 1)
        return nullptr;
    for (const SIROperand& tied : instruction.TiedSources())
    {
        if (tied.IsPresent())
            return &tied;
    }
    return nullptr;
}

/// Two operands that are one but for their swizzles and the registers they read.
bool AgreeButForSwizzleAndRegister(SIROperand first, SIROperand second)
{
    first.SetSwizzle(g_cIdentitySwizzle);
    second.SetSwizzle(g_cIdentitySwizzle);
    second.SetRegister(first.Register());
    return first == second;
}

/// The channels that a reader other than a partial write on top sees of the register: through its swizzles over what it
/// writes, or, as a tied source, those it keeps. Every channel where that is not known.
uint32_t ChannelsReadOf(const CIRInstruction& reader, uint32_t number)
{
    if (reader.Kind() != IR_KIND::VEC4_ALU || ReadsAcrossChannels(reader.Opcode()) || reader.GetDestinationCount() != 1 ||
        reader.GetFlagSourceCount() != 0)
        return g_cAllChannels;
    uint32_t read = 0;
    for (uint32_t source = 0; source < reader.GetSourceCount(); ++source)
    {
        if (reader.Source(source).IsRegister(number))
            read |= ReadChannels(reader.Source(source).Swizzle(), reader.Destination(0).WriteMask());
    }
    for (const SIROperand& tied : reader.TiedSources())
    {
        if (tied.IsRegister(number))
            read |= tied.WriteMask();
    }
    return read;
}

/// Whether `block` is `ancestor` or lies below it in the dominator tree.
bool IsDominatedBy(const CBasicBlock* block, const CBasicBlock& ancestor)
{
    for (; block; block = block->Links().immediateDominator)
    {
        if (block == &ancestor)
            return true;
        if (block->Links().immediateDominator == block)
            break;
    }
    return false;
}

/// Whether `first` comes before `second` in the block that holds both.
bool ComesBefore(const CBasicBlock& block, const CIRInstruction& first, const CIRInstruction& second)
{
    for (const CIRInstruction& instruction : block)
    {
        if (&instruction == &first)
            return true;
        if (&instruction == &second)
            return false;
    }
    return false;
}

/// The write on top takes over the channels of the one below: its swizzles pick each channel from the source that writes
/// it, and its tied registers keep what neither writes.
void CombineWriteOnTop(const CIRInstruction& instruction, CIRInstruction& onTop)
{
    const uint32_t sourceCount = instruction.GetSourceCount();
    const uint32_t ownMask = instruction.Destination(0).WriteMask();
    SIROperand& merged = onTop.Destination(0);
    const uint32_t topMask = merged.WriteMask();
    for (uint32_t source = 0; source < sourceCount; ++source)
    {
        SIROperand& b = onTop.Source(source);
        const SIROperand& a = instruction.Source(source);
        if (b.IsImmediate() || a.Swizzle() == b.Swizzle())
            continue;
        uint32_t swizzle = 0;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            const uint32_t picked = (topMask >> channel & 1) != 0   ? b.SwizzleOf(channel)
                                    : (ownMask >> channel & 1) != 0 ? a.SwizzleOf(channel)
                                                                    : channel;
            swizzle |= picked << (2 * channel);
        }
        b.SetSwizzle(static_cast<uint8_t>(swizzle));
    }
    merged.SetWriteMask(ownMask | topMask);
    for (uint32_t index = 0; index < onTop.GetTiedSourceCount(); ++index)
    {
        SIROperand& tied = onTop.TiedSource(index);
        if (index < instruction.GetTiedSourceCount() && instruction.TiedSource(index).IsPresent())
        {
            tied = instruction.TiedSource(index);
            tied.SetWriteMask(~(ownMask | topMask) & g_cAllChannels);
        }
        else
        {
            tied.SetWriteMask(0);
            tied.SetRegisterCount(0);
        }
    }
}

} // namespace

ErrorCode CPeepholePass::MergeVec4Instructions(CBasicBlock& block, CIRPosition cursor, bool& isDone)
{
    isDone = false;
    CIRInstruction& instruction = *cursor;
    if (instruction.GetDestinationCount() == 0 || !instruction.Destination(0).IsPresent())
        return ErrorCode::Ok();
    bool isMoveDropped = false;
    TARN_TRY(DropRedundantVec4Move(instruction, isMoveDropped));
    if (isMoveDropped)
        return ErrorCode::Ok();

    const uint32_t result = instruction.Destination(0).Register();
    if (instruction.GetDestinationCount() != 1 || instruction.GetFlagDestinationCount() != 0 || IsFixedForm(instruction) ||
        ReadsAcrossChannels(instruction.Opcode()) || instruction.IsSixtyFourBit() || !Chains().HasMoreUsesThan(result, 0))
        return ErrorCode::Ok();
    if (instruction.Destination(0).WritesAllChannels())
        return GiveTwinReadersToInstruction(instruction, isDone);
    return MergeVec4ChannelWrites(block, cursor, isDone);
}

ErrorCode CPeepholePass::DropRedundantVec4Move(CIRInstruction& move, bool& isDropped)
{
    isDropped = false;
    const SIROperand& destination = move.Destination(0);
    if (move.Opcode() != VEC4_MOV || destination.DataType() != IR_TYPE::F32 || destination.IsSaturated() ||
        move.GetTiedSourceCount() != 1 || move.GetSourceCount() != 1 || move.GetFlagSourceCount() != 0 ||
        move.GetDestinationCount() != 1 || IsFixedForm(move))
        return ErrorCode::Ok();
    const SIROperand& source = move.Source(0);
    const SIROperand& kept = move.TiedSource(0);
    if (source.IsImmediate() || source.HasModifier() || !kept.IsPresent() ||
        !IsIdentityOver(source.Swizzle(), destination.WriteMask()) || kept.Register() == destination.Register())
        return ErrorCode::Ok();

    const CIRInstruction* sourceCopy = GetDefinition(source);
    const CIRInstruction* keptCopy = GetDefinition(kept);
    if (!keptCopy || keptCopy->Opcode() != BROADCAST_QUAD || keptCopy->GetSourceCount() == 0)
        return ErrorCode::Ok();
    const SIROperand& keptOrigin = keptCopy->Source(0);
    // Both registers copy the one quad: the move writes what the channels already hold.
    const bool copiesTheSameQuad = sourceCopy && sourceCopy->Opcode() == BROADCAST_QUAD && sourceCopy->GetSourceCount() != 0 &&
                                   sourceCopy->Source(0) == keptOrigin;
    // The kept register is a copy of what the move reads. The copy repeats one quad over every vertex, so the move must read
    // that quad for every vertex too.
    const bool copiesTheMovedValue = !copiesTheSameQuad && keptOrigin == source && source.IsReplicated();
    if (!copiesTheSameQuad && !copiesTheMovedValue)
        return ErrorCode::Ok();
    TARN_TRY(ReplaceAllUses(destination.Register(), kept.Register()));
    CountChange();
    RequestRepeat();
    isDropped = true;
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::GiveTwinReadersToInstruction(CIRInstruction& instruction, bool& isDone)
{
    if (CountTiedRegisters(instruction) != 0 || instruction.GetSourceCount() == 0 || instruction.GetFlagSourceCount() != 0)
        return ErrorCode::Ok();
    const SIROperand& first = instruction.Source(0);
    if (!first.IsPresent() || first.IsImmediate() || first.Register() >= Chains().GetRegisterCount())
        return ErrorCode::Ok();
    const uint32_t result = instruction.Destination(0).Register();
    const CBasicBlock* block = instruction.Block();
    if (!block)
        return ErrorCode::Ok();
    // The twins found first are rewired while the walk goes on, so the readers are collected before.
    CArray<CIRInstruction*> twins;
    for (CIRInstruction& user : Chains().BeginUses(first.Register()))
    {
        if (&user == &instruction || user.IsRemoved() || IsFixedForm(user) || user.GetDestinationCount() != 1 ||
            user.GetFlagDestinationCount() != 0 || !user.Destination(0).IsPresent() || user.Destination(0).Register() == result)
            continue;
        const uint32_t twin = user.Destination(0).Register();
        if (!IsDominatedBy(user.Block(), *block) || Chains().GetDefinition(twin) != &user ||
            !instruction.IsEquivalentInstruction(twin, true, true, Chains()))
            continue;
        if (user.Block() == block && !ComesBefore(*block, instruction, user))
            continue;
        TARN_TRY_ALLOC(twins.Append(&user));
    }
    for (CIRInstruction* twin : twins)
    {
        SIROperand& destination = instruction.Destination(0);
        destination.SetWriteMask(destination.WriteMask() | twin->Destination(0).WriteMask());
        TARN_TRY(ReplaceAllUses(twin->Destination(0).Register(), result));
        CountChange();
        isDone = true;
    }
    return ErrorCode::Ok();
}

bool CPeepholePass::MatchMergedSource(const CIRInstruction& first, const CIRInstruction& second, uint32_t source) const
{
    const SIROperand& a = first.Source(source);
    const SIROperand& b = second.Source(source);
    if (a.IsImmediate() || b.IsImmediate())
        return a == b;
    if (!AgreeButForSwizzleAndRegister(a, b))
        return false;
    if (!a.IsPresent() || a.Register() == b.Register())
        return true;
    // Another register: the second reads a partial write on top of what the first reads, and in the channels that the
    // first reads the write on top keeps what was below.
    const CIRInstruction* below = GetDefinition(a);
    const CIRInstruction* onTop = GetDefinition(b);
    if (!below || !onTop || below == onTop || below->GetDestinationCount() != 1 || onTop->GetDestinationCount() != 1 ||
        b.IsRegister(first.Destination(0).Register()))
        return false;
    const SIROperand* kept = FindOnlyTiedRegister(*onTop);
    if (!kept || !kept->IsRegister(below->Destination(0).Register()))
        return false;
    const uint32_t writtenBelow = below->Destination(0).WriteMask();
    const uint32_t writtenOnTop = onTop->Destination(0).WriteMask();
    const uint32_t readByFirst = ReadChannels(a.Swizzle(), first.Destination(0).WriteMask());
    const uint32_t readBySecond = ReadChannels(b.Swizzle(), second.Destination(0).WriteMask());
    return (writtenBelow & writtenOnTop) == 0 && (readByFirst & readBySecond) == 0 &&
           MaskCoversChannels(kept->WriteMask(), writtenBelow) && MaskCoversChannels(readBySecond, writtenOnTop) &&
           MaskCoversChannels(readByFirst, writtenBelow) && MaskCoversChannels(kept->WriteMask(), readByFirst);
}

ErrorCode CPeepholePass::MergeVec4ChannelWrites(CBasicBlock& block, CIRPosition cursor, bool& isDone)
{
    CIRInstruction& instruction = *cursor;
    const uint32_t result = instruction.Destination(0).Register();

    const bool isNextInstruction = Chains().HasMoreUsesThan(result, 1);
    CIRInstruction* onTop = FindWriteOnTop(block, cursor, isNextInstruction);
    if (!onTop || !MatchesWriteOnTop(instruction, *onTop))
        return ErrorCode::Ok();
    SIROperand& merged = onTop->Destination(0);
    const uint32_t topMask = merged.WriteMask();
    // The other readers of the result will read the merged one, which differs in the channels written on top. They are
    // collected first: each one that is redirected leaves the chain.
    CArray<CIRInstruction*> readers;
    if (isNextInstruction)
    {
        for (CIRInstruction& reader : Chains().BeginUses(result))
        {
            if (&reader == onTop)
                continue;
            if ((ChannelsReadOf(reader, result) & topMask) != 0)
                return ErrorCode::Ok();
            TARN_TRY_ALLOC(readers.Append(&reader));
        }
    }

    static_cast<void>(instruction.RemoveFromDefUse(Chains()));
    static_cast<void>(onTop->RemoveFromDefUse(Chains()));
    CombineWriteOnTop(instruction, *onTop);
    ErrorCode status = ErrorCode::Ok();
    for (uint32_t index = 0; index < readers.Size() && status.Succeeded(); ++index)
    {
        CIRInstruction& reader = *readers[index];
        static_cast<void>(reader.RemoveFromDefUse(Chains()));
        for (SIROperand& source : reader.SourceSlots())
        {
            if (source.IsRegister(result))
                source.SetRegister(merged.Register());
        }
        status = reader.RecordDefsAndUses(Chains());
    }
    // The first instruction stays while something reads it, and for the chains while its record is needed.
    const ErrorCode recorded = instruction.RecordDefsAndUses(Chains());
    if (status.Succeeded())
        status = recorded;
    if (status.Succeeded() && !Chains().HasMoreUsesThan(result, 0))
        RetireInstruction(instruction);
    isDone = true;
    CountChange();
    const ErrorCode merge = onTop->RecordDefsAndUses(Chains());
    return status.Succeeded() ? merge : status;
}

CIRInstruction* CPeepholePass::FindWriteOnTop(CBasicBlock& block, CIRPosition cursor, bool isNextInstruction) const
{
    const CIRInstruction& instruction = *cursor;
    const uint32_t result = instruction.Destination(0).Register();
    const uint32_t sourceCount = instruction.GetSourceCount();
    const uint32_t ownKept = CountTiedRegisters(instruction);
    // The partial write on top: the one reader, or, among several, the very next instruction.
    CIRInstruction* onTop = nullptr;
    if (!isNextInstruction)
    {
        onTop = Chains().GetUse(result, 0);
    }
    else if (ownKept == 0)
    {
        const CIRPosition next = block.SkipRemovedInstructions(cursor);
        if (next != block.end() && Chains().HasUse(result, *next))
            onTop = &*next;
    }
    if (!onTop || onTop->IsRemoved() || onTop == &instruction || sourceCount == 0 || onTop->Kind() != instruction.Kind() ||
        onTop->Opcode() != instruction.Opcode() || onTop->GetDestinationCount() != 1 || onTop->GetFlagDestinationCount() != 0 ||
        onTop->GetFlagSourceCount() != 0 || instruction.GetFlagSourceCount() != 0 || IsFixedForm(*onTop) ||
        onTop->Block() != &block || onTop->Width() != instruction.Width() ||
        onTop->ChannelGroup() != instruction.ChannelGroup() || !HaveEqualLowFlags(*onTop, instruction) ||
        onTop->GetSourceCount() != sourceCount)
        return nullptr;
    return onTop;
}

bool CPeepholePass::MatchesWriteOnTop(const CIRInstruction& instruction, CIRInstruction& onTop) const
{
    const uint32_t result = instruction.Destination(0).Register();
    const uint32_t sourceCount = instruction.GetSourceCount();
    const SIROperand* below = FindOnlyTiedRegister(onTop);
    SIROperand& merged = onTop.Destination(0);
    const SIROperand& own = instruction.Destination(0);
    if (!below || !below->IsRegister(result) || merged.IsSaturated() != own.IsSaturated() ||
        merged.DataType() != own.DataType() || merged.RegisterCount() != own.RegisterCount() || merged.View() != own.View() ||
        merged.Register() == result)
        return false;

    const uint32_t ownMask = own.WriteMask();
    const uint32_t topMask = merged.WriteMask();
    if ((ownMask & topMask) != 0 || !MaskCoversChannels(below->WriteMask(), ownMask))
        return false;
    for (uint32_t source = 0; source < sourceCount; ++source)
    {
        if (!MatchMergedSource(instruction, onTop, source))
            return false;
        const SIROperand& a = instruction.Source(source);
        if (KeepsReplicateSwizzles(instruction.Opcode()) && !a.IsImmediate() && a.IsReplicated() &&
            (!IsReplicateSwizzle(a.Swizzle()) || a.Swizzle() != onTop.Source(source).Swizzle()))
            return false;
    }
    return true;
}

} // namespace TARN
