/*
 * Brings the writer of a register and its readers to one operand selector, walking functions
 * backward and the blocks of each in reverse dominator order. An instruction's narrow destinations
 * are matched with their readers first; then its narrow sources are followed through the def-use
 * chains to their writer, which is matched the same way. Where a fixed narrow destination has both
 * integer and float readers, the readers are given BITCAST copies instead of a new selector. The
 * comparisons rely on wider selectors ordering below narrower ones, so std::min picks the wider of
 * two.
 */
#include "optimizer/passes/views/operand_view_queries.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/opcode_groups.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPERAND_SELECTOR;
using enum OPERAND_RELATION;

} // namespace

// ---- Direct unification

void COperandViewPass::NarrowImmediateMove(CIRInstruction& instruction) const
{
    if (instruction.GetDestinationCount() == 0 || instruction.GetSourceCount() == 0)
        return;
    SIROperand& destination = instruction.Destination(0);
    SIROperand& source = instruction.Source(0);
    // An 8-bit view on either side, or a destination already marked narrowed, is left as chosen.
    // The source has to be an immediate because it has no writer that would need to change with
    // it.
    if (destination.IsNarrowed() || source.Selector() == BITS8 || destination.Selector() == BITS8 || !source.IsImmediate())
        return;
    if (ImmediateFitsView(source.Immediate(), destination.DataType(), BITS16))
    {
        // Both sides change together, so the move stays a same-width copy.
        destination.SetSelector(BITS16);
        source.SetSelector(BITS16);
    }
}

void COperandViewPass::EqualizeSplitViews(CIRInstruction& instruction) const
{
    // std::min makes this the widest source view, which all destinations then take: sources of
    // BITS16 and FULL give FULL. At least one source is needed to replace the starting ANY.
    OPERAND_SELECTOR widest = ANY;
    for (const SIROperand& source : instruction.Sources())
        widest = std::min(widest, source.Selector());
    for (SIROperand& destination : instruction.Destinations())
        destination.SetSelector(widest);
}

// Gives one source of a reader its own BITCAST copy of the value, typed the way that reader
// interprets it, and points the source at the copy. The copy keeps the destination's selector.
// Cases that cannot be typed or placed return Ok and leave the reader on the original register.
ErrorCode COperandViewPass::InsertUseConversion(CIRInstruction& instruction, uint32_t index, CIRInstruction& user,
                                                uint32_t source)
{
    const IR_TYPE type = user.GetSourceDataType(source);
    if (!IsAnyOf(type, IR_TYPE::I32, IR_TYPE::U32, IR_TYPE::F32))
        return ErrorCode::Ok();
    uint32_t width = 0;
    uint32_t channelGroup = 0;
    bool isNoMask = false;
    if (!GetDestinationElementLayout(instruction, index, width, channelGroup, isNoMask))
        return ErrorCode::Ok();
    if (instruction.Opcode() == UNDEF)
        width = user.Width();

    CBasicBlock* block = user.Block();
    if (!block)
        return ErrorCode::Ok();
    CIRPosition position;
    if (IsPhiOpcode(user.Opcode()))
    {
        // A phi takes source 1 from predecessor 1, so the copy belongs before that block's
        // terminator; beside the phi it would run too late to feed it.
        CBasicBlock* predecessor = block->GetPredecessor(source);
        if (!predecessor)
            return ErrorCode::Ok();
        const CIRInstruction* last = predecessor->GetLastInstruction();
        if (last && IsAnyOf(last->Opcode(), END_LOOP, END_LOOP_IF))
            return ErrorCode::Ok();
        block = predecessor;
        position = FindPositionBeforeTerminator(*predecessor);
    }
    else
    {
        position = FindPosition(*block, user);
    }

    const SIROperand& destination = instruction.Destination(index);
    CIRDataMovementRef conversion;
    TARN_TRY(CreateDataMovementInstruction(conversion, Pool(), BITCAST, Platform(), width, user.Source(source).RegisterCount()));
    const uint32_t fresh = NewRegister(user.Source(source).RegisterCount());
    conversion->SetDestinationRegister(0, fresh);
    conversion->Destination(0).SetSelector(destination.Selector());
    conversion->Destination(0).SetNarrowed();
    conversion->Destination(0).SetDataType(type);
    conversion->Source(0).SetRegister(destination.Register());
    conversion->Source(0).SetSelector(destination.Selector());
    conversion->SetOrigin(user.Origin());
    conversion->SetChannelGroup(0);
    // The copy goes in before the reader is switched, so a failed insertion leaves the reader on
    // its old register.
    TARN_TRY(block->InsertInstructionBefore(position, conversion));
    return ReplaceSourceRegister(user, source, fresh);
}

// Settles one selector for a destination and its readers. A fixed destination imposes its selector
// on them, while a free one may narrow to the widest selector its non-move readers use, or return
// to FULL when integer and float readers mix. For example, a free FULL destination read by integer
// instructions as BITS16 and as BITS8 becomes BITS16, and both reads follow.
ErrorCode COperandViewPass::UnifyDestinationWithUses(uint32_t index, CIRInstruction& instruction)
{
    SIROperand& destination = instruction.Destination(index);
    if (!destination.IsPresent())
        return ErrorCode::Ok();
    const uint32_t number = destination.Register();
    OPERAND_SELECTOR selector = destination.Selector();
    const IR_TYPE type = destination.DataType();
    const bool isFixed = destination.IsNarrowed() || instruction.Opcode() == DECLARE_PAYLOAD;

    bool sawFloat = false;
    bool sawInteger = false;
    bool isMismatched = false;
    OPERAND_SELECTOR narrowestRead = ANY;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        for (uint32_t source = 0; source < user.CountedSources().size(); ++source)
        {
            const SIROperand& operand = user.Source(source);
            if (!operand.IsRegister(number))
                continue;
            const IR_TYPE read = user.GetSourceDataType(source);
            sawFloat = sawFloat || IsFloatTypeCode(read);
            sawInteger = sawInteger || IsIntegerType(read);
            // Moves do not hold the destination back from narrowing, yet they still count as
            // mismatched and are rewritten with the other readers.
            if (!IsMoveLike(user))
                narrowestRead = std::min(narrowestRead, operand.Selector());
            isMismatched = isMismatched || operand.Selector() != selector;
        }
    }
    // Mixed readers would push a free destination to FULL. This one cannot widen, so its readers
    // get copies in their own types.
    if (IsUntypedOrRaw(type) && selector != FULL && isFixed && sawInteger && sawFloat)
        return ConvertEachUse(instruction, index);
    if (isFixed)
        return isMismatched ? SetReaderSelectors(number, selector) : ErrorCode::Ok();
    if (narrowestRead != ANY && selector < narrowestRead)
    {
        selector = narrowestRead;
        isMismatched = true;
    }
    // FULL has to win over the narrowing just above, so this test comes second.
    if (sawInteger && sawFloat && selector != FULL)
    {
        selector = FULL;
        isMismatched = true;
    }
    if (!isMismatched)
        return ErrorCode::Ok();
    if (destination.Selector() != selector)
    {
        destination.SetSelector(selector);
        if (selector == FULL)
            destination.SetPacked(false);
        CountChange();
    }
    return SetReaderSelectors(number, selector);
}

// Only selectors change, not register numbers, so the use chain stays intact while it is walked. A
// switch to FULL also drops the packed flag, and operands that already match are not counted as
// changes.
ErrorCode COperandViewPass::SetReaderSelectors(uint32_t number, OPERAND_SELECTOR to)
{
    for (CIRInstruction& user : Chains().BeginUses(number))
    {
        for (SIROperand& operand : user.CountedSources())
        {
            if (operand.IsRegister(number) && operand.Selector() != to)
            {
                operand.SetSelector(to);
                if (to == FULL)
                    operand.SetPacked(false);
                CountChange();
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::ConvertEachUse(CIRInstruction& instruction, uint32_t index)
{
    const uint32_t number = instruction.Destination(index).Register();
    // Each conversion reads the value and takes its reader off the chain, so the readers are listed first.
    CArray<CIRInstruction*> users;
    for (CIRInstruction& user : Chains().BeginUses(number))
        TARN_TRY_ALLOC(users.Append(&user));
    for (CIRInstruction* user : users)
    {
        // Indices run from the last source down to 0, such as 2, 1, 0 for three sources; testing
        // before the decrement ends the loop before the unsigned counter is used wrapped. A reader
        // that names the register twice is handled once for each source.
        for (uint32_t source = static_cast<uint32_t>(user->CountedSources().size()); source-- > 0;)
        {
            if (user->Source(source).IsRegister(number))
                TARN_TRY(InsertUseConversion(instruction, index, *user, source));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::UnifyBlockViews(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        // The successor is taken first, because a conversion may be inserted directly after this
        // instruction and would otherwise be walked next.
        const CIRPosition next = position.Next();
        CIRInstruction& instruction = *position;
        if (IsNarrowPlatform() && instruction.Opcode() == MOV && !instruction.IsPredicated())
            NarrowImmediateMove(instruction);
        // Done ahead of the destination loop so that unification starts from the equalized
        // selectors.
        if (IsAnyOf(instruction.Opcode(), PHI, SPLIT_HALVES))
            EqualizeSplitViews(instruction);
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            // A FULL destination is skipped here, but a narrow reader still reaches it through the
            // source loop, which looks up its definition.
            if (instruction.Destination(index).IsPresent() && instruction.Destination(index).Selector() != FULL)
                TARN_TRY(UnifyDestinationWithUses(index, instruction));
        }
        for (uint32_t index = 0; index < instruction.CountedSources().size(); ++index)
        {
            SIROperand& source = instruction.Source(index);
            if (!source.IsPresent() || source.Selector() == FULL)
                continue;
            CIRInstruction* definition =
                source.Register() < Chains().GetRegisterCount() ? Chains().GetDefinition(source.Register()) : nullptr;
            if (!definition)
            {
                // With no known definition there is no writer to agree with, so the read falls
                // back to a whole, unpacked view.
                source.SetView({FULL, false});
                continue;
            }
            const uint32_t written = FindWrittenDestination(*definition, source.Register());
            if (written < definition->GetDestinationCount() && definition->Destination(written).Selector() != source.Selector())
                TARN_TRY(UnifyDestinationWithUses(written, *definition));
        }
        position = next;
    }
    return ErrorCode::Ok();
}

ErrorCode COperandViewPass::RunDirect()
{
    if (Translator().IsVec4Path())
        return ErrorCode::Ok();
    return ForEachFunctionBackward([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        if (!graph || !graph->Flags().hasOperandSelectors)
            return ErrorCode::Ok();
        return graph->ForEachBlockInReverseDominatorOrder([this](CBasicBlock& block) { return UnifyBlockViews(block); },
                                                          CFlowGraph::MISSING_BLOCK::FAILS);
    });
}

} // namespace TARN
