/*
 * Chooses operand views one instruction at a time, first for declarations and then for the blocks
 * of the selector functions. An instruction may have its immediate narrowed; then its destination
 * selectors are saved, its immediates and unread compare result adjusted, and its instruction
 * record applied. Afterwards the saved selectors are compared with the outcome: a narrowed
 * destination whose selector changed either gets a move that writes the old view or loses its
 * narrowed mark. The save area is a member reused across instructions, so it is cleared for each
 * one.
 */
#include "optimizer/passes/views/operand_view_queries.h"

#include "compiler/target/client.h"
#include "compiler/target/workarounds.h"
#include "ir/kind.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPERAND_SELECTOR;
using enum OPERAND_RELATION;

/// Gives the immediate the narrowest view, no wider than `limit` for signed operands, that holds its value as the
/// instruction reads it.
void NarrowImmediate(SIROperand& immediate, const CIRInstruction& instruction, OPERAND_SELECTOR limit)
{
    const auto value = static_cast<int32_t>(immediate.Immediate());
    if (instruction.ReadsSignedOperands())
    {
        // Under a BITS8 limit 100 becomes BITS8 while 300 keeps its selector; under a BITS16 limit
        // both become BITS16.
        if (limit == BITS8 && value >= -128 && value <= 127)
            immediate.SetSelector(BITS8);
        else if (limit == BITS16 && value >= -32768 && value <= 32767)
            immediate.SetSelector(BITS16);
    }
    else if (instruction.ReadsUnsignedOperands())
    {
        // The limit plays no part here: 200 becomes BITS8, 300 becomes BITS16 and 70000 stays as
        // it is.
        if (immediate.Immediate() < 256)
            immediate.SetSelector(BITS8);
        else if (immediate.Immediate() < 65536)
            immediate.SetSelector(BITS16);
    }
}

} // namespace

// ---- View selection

void COperandViewPass::NarrowImmediateSources(CIRInstruction& instruction)
{
    // The sources ahead of the immediate decide how narrow it may become. The limit starts at
    // BITS8 and only moves toward wider selectors; once it is FULL the immediate is left alone.
    const IR_OPCODE opcode = instruction.Opcode();
    const bool keepsWideMultiply = Optimizer().Workarounds().Has(WORKAROUND::NO_NARROW_I32_MULTIPLY);
    const bool isWideMultiply = IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32);
    auto isUnread = [&](uint32_t index) {
        const SIROperand& destination = instruction.Destination(index);
        return destination.IsPresent() && !Chains().HasMoreUsesThan(destination.Register(), 0);
    };

    OPERAND_SELECTOR limit = BITS8;
    if (isWideMultiply && !keepsWideMultiply && instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsPresent() &&
        !isUnread(0))
        limit = FULL;
    if (instruction.CountOrdinaryDestinations() > 0 && instruction.GetDestinationCount() > 0 &&
        instruction.Destination(0).IsPresent() && IsFloatType(instruction.Destination(0).DataType()))
        limit = FULL;

    const SIROperand* stop = nullptr;
    bool isRefused = false;
    for (uint32_t index = 0; index < instruction.GetSourceCount() && limit != FULL; ++index)
    {
        const SIROperand& source = instruction.Source(index);
        // A source without registers ends the walk, and it is the only one that can be narrowed;
        // sources after it are not looked at.
        if (source.RegisterCount() == 0)
        {
            stop = &source;
            break;
        }
        if (source.IsByteView())
            continue;
        if (source.IsWordView())
        {
            limit = std::min(limit, BITS16);
            continue;
        }
        if (IsFloatType(instruction.GetSourceDataType(index)))
        {
            isRefused = true;
            break;
        }
        if (source.Selector() != FULL && source.Selector() < limit)
        {
            limit = source.Selector();
            continue;
        }
        // A whole-register source still allows BITS16 if its definition shows that the value fits
        // in a word. Without a usable definition the narrowing is refused.
        const CIRInstruction* definition =
            source.Register() < Chains().GetRegisterCount() ? Chains().GetDefinition(source.Register()) : nullptr;
        const uint32_t written = definition ? FindWrittenDestination(*definition, source.Register()) : 0;
        if (!definition || written >= definition->GetDestinationCount() ||
            !definition->StartValueFitsInWord(written, instruction.ReadsUnsignedOperands(), Chains(), m_visited))
        {
            isRefused = true;
            break;
        }
        limit = std::min(limit, BITS16);
    }

    // `stop` points at one of this instruction's own sources, and the instruction is passed as
    // mutable, so casting const away is valid.
    if (!isRefused && limit != FULL && stop && stop->IsImmediate())
        NarrowImmediate(const_cast<SIROperand&>(*stop), instruction, limit);

    if (isWideMultiply && !keepsWideMultiply && instruction.GetDestinationCount() >= 3)
    {
        for (uint32_t index : {0u, 2u})
        {
            if (!isUnread(index))
                continue;
            // The definition has to leave the chains while the operand still names its register,
            // since the next line overwrites that number.
            static_cast<void>(instruction.ClearDestinationDefinition(index, Chains()));
            instruction.SetDestinationRegister(index, 0);
            instruction.SetDestinationRegisterCount(index, 0);
        }
        const SIROperand& high = instruction.Destination(1);
        // With both neighbours absent, their slots take the selector and narrowed mark of
        // destination 1, so the three agree.
        if (high.Selector() != FULL && !instruction.Destination(0).IsPresent() && !instruction.Destination(2).IsPresent())
        {
            for (uint32_t index : {0u, 2u})
            {
                instruction.Destination(index).SetSelector(high.Selector());
                instruction.Destination(index).SetNarrowed(high.IsNarrowed());
            }
        }
    }
}

void COperandViewPass::AdjustImmediateViews(CIRInstruction& instruction) const
{
    // Ends up as the widest view among the destinations and the non-immediate sources, since
    // std::min favours wider selectors. Immediates are left out because they are fitted to it.
    OPERAND_SELECTOR narrowest = ANY;
    for (const SIROperand& destination : instruction.Destinations())
        narrowest = std::min(narrowest, destination.Selector());
    bool hasImmediate = false;
    for (const SIROperand& source : instruction.Sources())
    {
        hasImmediate = hasImmediate || source.IsImmediate();
        if (!source.IsImmediate())
            narrowest = std::min(narrowest, source.Selector());
    }
    if (!hasImmediate)
        return;
    const bool keepsSecondWhole = Optimizer().Workarounds().Has(WORKAROUND::WHOLE_IMMEDIATE_SECOND_SOURCE);
    const bool isMad = IsAnyOf(instruction.Opcode(), MAD_I32, MAD_U32);
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        SIROperand& source = instruction.Source(index);
        if (!source.IsImmediate())
            continue;
        // Under this workaround source 1 is forced to FULL, as is source 2 of an integer MAD, even
        // if the value would fit in 16 bits.
        if (keepsSecondWhole && (index == 1 || (isMad && index == 2)))
        {
            source.SetSelector(FULL);
            continue;
        }
        const bool fits = ImmediateFitsView(source.Immediate(), instruction.GetSourceDataType(index), BITS16);
        // An integer 5 with a FULL selector becomes BITS16 if no other operand is FULL. The way
        // back needs a value that does not fit, such as an I32 of 70000 beside a FULL operand; a
        // narrow immediate that fits keeps its view.
        if (source.Selector() == FULL && narrowest != FULL && fits)
            source.SetSelector(BITS16);
        else if (source.Selector() != FULL && narrowest == FULL && !fits)
            source.SetSelector(FULL);
    }
}

// Sets an unread FULL compare result to BITS16 when one of the first two sources has a selector.
// No instruction reads the register, so no reader has to follow.
void COperandViewPass::WidenUnusedCompareResult(CIRInstruction& instruction) const
{
    const IR_OPCODE opcode = instruction.Opcode();
    // CMP_F64 is named separately because the enum range does not cover it.
    if (!IsBetween(opcode, CMP_F32, CMP_U8) && opcode != CMP_F64)
        return;
    const bool hasNarrowSource = (instruction.GetSourceCount() > 0 && instruction.Source(0).HasSelector()) ||
                                 (instruction.GetSourceCount() > 1 && instruction.Source(1).HasSelector());
    if (!hasNarrowSource || instruction.GetDestinationCount() == 0)
        return;
    SIROperand& destination = instruction.Destination(0);
    if (destination.IsPresent() && destination.Selector() == FULL && !Chains().HasMoreUsesThan(destination.Register(), 0))
        destination.SetSelector(BITS16);
}

// Lets the instruction write its current view to a fresh register and adds a move that writes the
// saved view to the original one. Readers keep both their register and the view they were set up
// for.
ErrorCode COperandViewPass::InsertViewConversion(CIRInstruction& instruction, uint32_t index, IR_TYPE type, SOperandView saved)
{
    CBasicBlock* block = instruction.Block() ? instruction.Block() : EntryBlock();
    TARN_REQUIRE(block);
    // An instruction outside any block, as a declaration may be, has its move placed at the start
    // of the entry block.
    const CIRPosition position = instruction.Block() ? FindPosition(*block, instruction) : block->begin();
    SIROperand& destination = instruction.Destination(index);
    const SOperandView current = destination.View();
    // An F32 move with an 8-bit view on either side is typed U32, while one between BITS16 and
    // FULL stays F32.
    const IR_TYPE moveType = type == IR_TYPE::F32 && (current.selector == BITS8 || saved.selector == BITS8) ? IR_TYPE::U32 : type;
    // A width of 0 falls back to 8 per destination register, so two registers give 16.
    const uint32_t width = instruction.Width() != 0 ? instruction.Width() : 8 * destination.RegisterCount();

    CRefPtr<CIRAluInstruction> move;
    TARN_TRY(CreateAluInstruction(move, Pool(), MOV, Platform(), width, destination.RegisterCount()));
    // Done before the register changes, so that the definition removed is the one recorded under
    // the old number.
    TARN_TRY(instruction.RemoveFromDefUse(Chains()));
    const SIROperand original = destination;
    if (destination.IsPresent())
    {
        const uint32_t written = destination.Register();
        const uint32_t fresh = NewRegister(destination.RegisterCount());
        instruction.SetDestinationRegister(index, fresh);
        move->Source(0).SetRegister(fresh);
        move->Source(0).SetView(current);
        move->SetDestinationRegister(0, written);
        move->Destination(0).SetView(saved);
    }
    if (destination.IsNarrowed())
    {
        // The narrowing now happens in the move, which also copies the saturation flag; the
        // instruction itself writes its plain view.
        destination.SetNarrowed(false);
        move->Destination(0).SetNarrowed();
        move->Destination(0).SetSaturated(destination.IsSaturated());
    }
    move->Destination(0).SetDataType(moveType);
    move->SetOrigin(instruction.Origin());
    move->SetChannelGroup(instruction.ChannelGroup());
    move->SetNoMask(instruction.IsNoMask());
    const ErrorCode inserted =
        instruction.Block() ? block->InsertInstructionAfter(position, move) : block->InsertInstructionBefore(position, move);
    // Without its move the instruction writes its own register again.
    if (!inserted.Succeeded())
        destination = original;
    // Recorded before the insertion status is passed on, so the instruction is back on the chains
    // even when the move could not be inserted.
    TARN_TRY(instruction.RecordDefsAndUses(Chains()));
    TARN_TRY(inserted);
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::SelectInstructionViews(CIRInstruction& instruction)
{
    const PRODUCT_FAMILY product = Platform().productFamily;
    if (IsAnyOf(instruction.Kind(), IR_KIND::ALU, IR_KIND::COMPARE) &&
        IsAnyOf(product, PRODUCT_FAMILY::RIQ, PRODUCT_FAMILY::WYN) && Optimizer().GetClient() == CLIENT::OPENCL)
        NarrowImmediateSources(instruction);

    m_savedSelectors.Clear();
    // Taken before the adjustments and the instruction record, which may change the selectors that
    // the last loop compares against.
    for (const SIROperand& destination : instruction.Destinations())
        TARN_TRY_ALLOC(m_savedSelectors.Append(static_cast<uint32_t>(destination.Selector())));

    AdjustImmediateViews(instruction);
    if (instruction.IsCompare())
        WidenUnusedCompareResult(instruction);
    ApplyInstructionRecord(instruction);

    for (uint32_t index = 0; index < instruction.GetDestinationCount() && index < m_savedSelectors.Size(); ++index)
    {
        SIROperand& destination = instruction.Destination(index);
        const auto saved = static_cast<OPERAND_SELECTOR>(m_savedSelectors[index]);
        if (!destination.IsPresent() || !destination.IsNarrowed() || destination.Selector() == saved)
            continue;
        const IR_TYPE type = destination.DataType();
        // An integer result saved as BITS16 that is now FULL gets a move back to an unpacked
        // BITS16. Float results get one only on extended platforms; otherwise the narrowed mark is
        // dropped and the new selector stands.
        if ((IsFloatTypeCode(type) && m_isExtendedPlatform) || IsIntegerType(type))
            TARN_TRY(InsertViewConversion(instruction, index, type, {saved, false}));
        else
            destination.SetNarrowed(false);
    }
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::SelectViews()
{
    TARN_TRY(ForEachDeclaration([&](CIRInstruction& declaration) { return SelectInstructionViews(declaration); }));
    // The status is held back so that the scratch storage is released even when this walk fails.
    const ErrorCode status = ForEachSelectorFunction([&](CBasicBlock& block) -> ErrorCode {
        // The conversion moves that an instruction gets are not visited.
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            const CIRPosition next = position.Next();
            TARN_TRY(SelectInstructionViews(*position));
            position = next;
        }
        return ErrorCode::Ok();
    });
    m_savedSelectors.FreeStorage();
    return status;
}

} // namespace TARN
