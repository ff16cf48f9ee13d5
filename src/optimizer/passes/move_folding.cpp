#include "optimizer/passes/move_folding.h"

#include "ir/basic_block.h"
#include "ir/data_types.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"
#include "optimizer/peephole/operand_builders.h"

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

/// A reader whose sources may be renamed: sends build their payloads from registers of their own, and an instruction whose
/// destinations take over the values of its sources ties their registers.
bool MayRenameSources(const CIRInstruction& reader)
{
    return !reader.IsMessage() && !reader.IsResourceAccess() && !reader.HasTiedOperands();
}

/// A vec4 move of all four channels of its source, through a swizzle and nothing else, under the mask of its lanes: each
/// channel that a reader takes is one channel of the source.
bool IsVec4ChannelCopy(const CIRInstruction& move)
{
    if (move.Opcode() != VEC4_MOV || move.Kind() != IR_KIND::VEC4_ALU || move.GetSourceCount() != 1 ||
        move.GetDestinationSlotCount() != 1 || move.IsNoMask() || !MayLookThrough(move))
        return false;
    const SIROperand& source = move.Source(0);
    const SIROperand& destination = move.Destination(0);
    const IR_TYPE read = move.GetSourceDataType(0);
    return source.IsPresent() && !source.IsImmediate() && !source.IsScalar() && !source.IsReplicated() &&
           !source.HasNarrowView() && !source.HasSelector() && source.Element() == 0 && !source.IsPacked() &&
           !source.HasModifier() && IsWholeDestination(destination) && !destination.IsSaturated() && !destination.IsNarrowed() &&
           destination.WritesAllChannels() && source.RegisterCount() == destination.RegisterCount() &&
           source.Register() != destination.Register() &&
           (read == IR_TYPE::UNTYPED || destination.DataType() == IR_TYPE::UNTYPED || read == destination.DataType());
}

bool IsThirtyTwoBitMove(const CIRInstruction& move)
{
    const IR_TYPE type = move.Destination(0).DataType();
    return move.Opcode() != MOV || type == IR_TYPE::UNTYPED || GetDataTypeSizeCode(type) == IR_TYPE_SIZE::BITS32;
}

} // namespace

bool CMoveFoldingPass::IsNonNegative(const SIROperand& source) const
{
    const CIRInstruction* producer = Chains().GetDefinition(source.Register());
    if (!producer || producer->IsPredicated() || producer->GetSourceCount() < 2)
        return false;
    const SIROperand& first = producer->Source(0);
    const SIROperand& second = producer->Source(1);
    // A square: a value multiplied by itself, read alike. A multiply-add of a square is no square: its addend may be negative.
    if (producer->Opcode() == MUL_F32)
        return !first.IsImmediate() && first == second;
    // The maximum with a constant that is not below zero.
    if (producer->Opcode() == MAX_F32)
    {
        uint32_t value = 0;
        for (const uint32_t index : {0u, 1u})
        {
            if (GetSourceConstant(*producer, index, value) && (value & 0x80000000u) == 0 && (value & 0x7FFFFFFFu) <= 0x7F800000u)
                return true;
        }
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
        source.IsAbsolute() && !source.IsNegated() && move.GetSourceDataType(0) == IR_TYPE::F32 && IsNonNegative(source);
    const bool takesModifiers = isOrdinary && reader.AcceptsSourceModifiers(Optimizer().Workarounds()) &&
                                reader.GetSourceDataType(slot) == move.GetSourceDataType(0) &&
                                reader.GetSourceDataType(slot) != IR_TYPE::UNTYPED;
    if (source.HasModifier() && !isNonNegative && !takesModifiers)
        return ErrorCode::Ok();
    bool isAbsolute = read.IsAbsolute();
    bool isNegated = read.IsNegated();
    if (!isNonNegative && !read.IsAbsolute())
        isAbsolute = source.IsAbsolute();
    // |x| read through a negation, or a negated value, flips the reader's sign.
    if (source.IsNegated() && !read.IsAbsolute())
        isNegated = !isNegated;
    reader.RemoveSourceUse(slot, Chains());
    read.SetRegister(source.Register());
    read.SetAbsolute(isAbsolute);
    read.SetNegated(isNegated);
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
    const CIRInstruction* producer = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
    if (!producer || producer->Opcode() == DECLARE_PAYLOAD || !MayLookThrough(*producer) || !IsWholeRegisterOperand(source) ||
        source.HasModifier() || !IsWholeDestination(destination) || !IsWholeRegisterOperand(read) ||
        source.RegisterCount() != destination.RegisterCount() || read.RegisterCount() != destination.RegisterCount())
        return ErrorCode::Ok();
    const uint32_t written = producer->FindDestinationByRegister(source.Register());
    if (written >= producer->GetDestinationCount())
        return ErrorCode::Ok();
    // Only a raw move that changes neither type nor view can be read through.
    const SIROperand& produced = producer->Destination(written);
    if (!IsWholeDestination(produced) || produced.DataType() != destination.DataType() ||
        produced.IsNarrowed() != destination.IsNarrowed())
        return ErrorCode::Ok();
    reader.RemoveSourceUse(slot, Chains());
    read.SetRegister(source.Register());
    TARN_TRY(Chains().AddUse(source.Register(), reader));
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
    if (!IsWholeRegisterOperand(source) || source.HasModifier() || !IsWholeDestination(destination) ||
        destination.IsSaturated() || destination.IsNarrowed() || !IsThirtyTwoBitMove(move) ||
        source.RegisterCount() != destination.RegisterCount())
        return ErrorCode::Ok();
    CIRInstruction* producer = Chains().GetDefinition(source.Register());
    // The producer writes the move's destination in its place: the same lanes under the same mask, in the same type.
    if (!producer || producer->Kind() != IR_KIND::ALU || !MayLookThrough(*producer) || producer->GetDestinationSlotCount() != 1 ||
        producer->Width() != move.Width() || producer->ChannelGroup() != move.ChannelGroup() ||
        producer->IsNoMask() != move.IsNoMask() || producer->Opcode() == MOV_IMM_PAIR)
        return ErrorCode::Ok();
    const SIROperand& produced = producer->Destination(0);
    if (!produced.IsRegister(source.Register()) || !IsWholeDestination(produced) || produced.IsSaturated() ||
        produced.DataType() != destination.DataType() || produced.RegisterCount() != destination.RegisterCount() ||
        producer->CountDestinationRegisters() != move.CountDestinationRegisters())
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
        TARN_TRY(Chains().AddUse(destination.Register(), *reader));
    }
    TARN_TRY(producer->RemoveFromDefUse(Chains()));
    producer->Destination(0) = destination;
    TARN_TRY(producer->RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::FoldVec4Move(CIRInstruction& move)
{
    if (!IsVec4ChannelCopy(move))
        return ErrorCode::Ok();
    const SIROperand& copied = move.Source(0);
    const SIROperand& destination = move.Destination(0);
    CArray<CIRInstruction*> readers;
    for (CIRInstruction& reader : Chains().BeginUses(destination.Register()))
    {
        if (!readers.Contains(&reader))
            TARN_TRY_ALLOC(readers.Append(&reader));
    }
    for (CIRInstruction* reader : readers)
    {
        // Only the vec4 arithmetic of the move's lanes reads a channel through a swizzle; sends keep their payloads.
        if (reader->Kind() != IR_KIND::VEC4_ALU || !MayRenameSources(*reader) || reader->Width() != move.Width() ||
            reader->ChannelGroup() != move.ChannelGroup())
            continue;
        for (uint32_t slot = 0; slot < reader->GetSourceCount(); ++slot)
        {
            SIROperand& read = reader->Source(slot);
            if (!read.IsRegister(destination.Register()) || read.RegisterCount() != destination.RegisterCount() ||
                read.IsScalar() || read.IsReplicated() || read.HasNarrowView() || read.HasSelector() || read.Element() != 0 ||
                read.IsPacked())
                continue;
            const uint8_t composed = ComposeSwizzleThrough(copied.Swizzle(), read.Swizzle(), g_cAllChannels);
            if (composed != g_cIdentitySwizzle && !reader->AcceptsSourceSwizzle(slot))
                continue;
            reader->RemoveSourceUse(slot, Chains());
            read.SetRegister(copied.Register());
            read.SetSwizzle(composed);
            TARN_TRY(Chains().AddUse(copied.Register(), *reader));
            CountChange();
        }
    }
    DropWhenUnread(move);
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::FoldInstruction(CIRInstruction& instruction)
{
    if (!MayRenameSources(instruction))
        return Coalesce(instruction);
    for (uint32_t slot = instruction.GetSourceCount(); slot-- > 0;)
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
            TARN_TRY(m_isVec4Path ? FoldVec4Move(*position) : FoldInstruction(*position));
        position = block.SkipRemovedInstructions(position);
    }
    return ErrorCode::Ok();
}

ErrorCode CMoveFoldingPass::Run()
{
    const ErrorCode status = ForEachFunctionBackward([this](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        const CArray<uint32_t>& order = graph->DominatorOrder();
        for (uint32_t index = 0; index < order.Size(); ++index)
        {
            CBasicBlock* block = graph->FindBlockById(order[index]);
            TARN_REQUIRE(block);
            TARN_TRY(FoldBlock(*block));
        }
        return ErrorCode::Ok();
    });
    TARN_TRY(status);
    return HasChanged() ? RemoveDeadCodeAndDeclarations() : ErrorCode::Ok();
}

} // namespace TARN
