// Reads of one channel made scalar: a lane read at a known place of a register run becomes a read of that element by
// every reader, and a broadcast of a packed eight-lane move reads what the move copied.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cLanesPerRegister = 8;
constexpr uint32_t g_cBytesPerLane = 4;
/// A broadcast of a packed move pays only where it feeds few readers, most of them at eight lanes.
constexpr uint32_t g_cMostPackedMoveReaders = 2;

} // namespace

ErrorCode CPeepholePass::ResolveConstantChannelRead(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    CIRInstruction& read = *cursor;
    if (read.GetSourceCount() != 2 || read.GetDestinationCount() != 1 || KeepsOldValue(read))
        return ErrorCode::Ok();
    const SIROperand& run = read.Source(0);
    const SIROperand& result = read.Destination(0);
    if (result.IsSaturated() || result.Selector() != run.Selector() || run.IsPacked())
        return ErrorCode::Ok();
    const CIRBuilder ir = BuilderLike(block, cursor, read);
    uint32_t value = 0;
    if (GetSourceConstant(read, 0, value))
    {
        // The same value in every lane of the run: any lane read gives it.
        CRefPtr<CIRAluInstruction> move;
        TARN_TRY(ir.Mov(result, IRImmediate(value), &move));
        CopyInstructionHeader(*move, read);
        RetireReplaced(read, isReplaced);
        return ErrorCode::Ok();
    }
    uint32_t offset = 0;
    if (!(run.IsScalar() || GetSourceConstant(read, 1, offset)) || run.HasModifier() || run.IsImmediate() ||
        run.HasNarrowView() || run.IsReplicated())
        return ErrorCode::Ok();
    if (CIRInstruction* definition = GetDefinition(run))
        definition->SetFlag(INSTRUCTION_FLAG::PINNED);
    const uint32_t rows = run.RegisterCount();
    uint32_t channel = run.IsScalar() ? run.Element() : offset / g_cBytesPerLane;
    if (channel >= rows * g_cLanesPerRegister)
        channel = 0;
    SIROperand element = run;
    if (!run.IsScalar())
    {
        uint32_t number = run.Register();
        if (rows > 1)
        {
            // A run of several registers is cut into one register each, so that the element is one register's.
            CRefPtr<CIRSplitInstruction> split;
            TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT, Platform(), read.Width(), rows, 1));
            const uint32_t first = RegisterMap().NewAddedRegister();
            for (uint32_t part = 1; part < rows; ++part)
                static_cast<void>(RegisterMap().NewAddedRegister());
            for (uint32_t part = 0; part < rows; ++part)
                split->SetDestinationOperand(part, SIROperand::MakeDestination(first + part));
            split->Source(0) = SIROperand::MakeSource(run.Register(), rows);
            if (const CIRInstruction* definition = GetDefinition(run))
                CopyInstructionHeader(*split, *definition);
            else
                CopyInstructionHeader(*split, read);
            TARN_TRY(ir.Insert(split));
            m_result.asksForRedundancyPass = true;
            number = first + channel / g_cLanesPerRegister;
        }
        element = SIROperand::MakeSource(number);
        element.SetScalar();
        element.SetElement(channel % g_cLanesPerRegister);
        element.SetSelector(run.Selector());
    }
    bool isComplete = false;
    TARN_TRY(PropagateScalarToUses(result.Register(), element, isComplete));
    CountChange();
    if (isComplete)
        return ErrorCode::Ok();
    // A reader that can't take one element for every lane reads a broadcast of it.
    TARN_TRY(ir.Move(BROADCAST, {result}, {element}));
    CopyInstructionHeader(*cursor.Previous(), read);
    RetireInstruction(read);
    CountReport();
    isReplaced = true;
    return ErrorCode::Ok();
}

bool CPeepholePass::IsNarrowMoveUseSafe(const CIRInstruction& move) const
{
    const SIROperand& result = move.Destination(0);
    if (result.Selector() != OPERAND_SELECTOR::BITS16 || Chains().HasMoreUsesThan(result.Register(), g_cMostPackedMoveReaders))
        return false;
    uint32_t wideReaders = 0;
    for (const CIRInstruction& user : Chains().BeginUses(result.Register()))
    {
        if (user.Opcode() != BROADCAST || user.GetDestinationCount() == 0)
            return false;
        const uint32_t broadcast = user.Destination(0).Register();
        // The broadcast stays needed only where its one reader can't read the element itself.
        const CIRInstruction* reader = Chains().HasUseCount(broadcast, 1) ? Chains().GetUse(broadcast, 0) : nullptr;
        if (!reader || reader->AcceptsScalarSources())
            return false;
        wideReaders += user.Width() == 2 * g_cLanesPerRegister ? 1 : 0;
    }
    return wideReaders < 2;
}

ErrorCode CPeepholePass::RewriteBroadcastOfPackedMove(CBasicBlock& block, CIRPosition cursor, bool& isReplaced)
{
    CIRInstruction& broadcast = *cursor;
    if (broadcast.GetSourceCount() != 1 || broadcast.GetDestinationCount() != 1 || KeepsOldValue(broadcast))
        return ErrorCode::Ok();
    const SIROperand& read = broadcast.Source(0);
    const CIRInstruction* move = GetDefinition(read);
    if (!move || move->Opcode() != MOV || move->Width() != g_cLanesPerRegister || !move->IsNoMask() || IsFixedForm(*move) ||
        move->GetSourceCount() != 1 || move->GetDestinationCount() != 1 || KeepsOldValue(*move))
        return ErrorCode::Ok();
    const SIROperand& written = move->Destination(0);
    const SIROperand& copied = move->Source(0);
    const SIROperand& result = broadcast.Destination(0);
    if ((written.IsNarrowed() && written.Selector() != result.Selector()) || !IsNarrowMoveUseSafe(*move))
        return ErrorCode::Ok();
    // The move hands its source on as it stands: no saturation, no change of type under a modifier, the element it wrote
    // read as it was written.
    if (written.IsSaturated() || (copied.HasModifier() && written.DataType() != result.DataType()) || copied.IsPacked() ||
        copied.HasNarrowView() || copied.IsReplicated() || read.HasModifier() || read.Selector() != written.Selector() ||
        (!copied.IsImmediate() && copied.Selector() != written.Selector()))
        return ErrorCode::Ok();
    SIROperand source = copied;
    if (!copied.IsImmediate())
    {
        source.SetElement(copied.IsScalar() ? copied.Element() : read.Element());
        source.SetScalar();
        source.SetRegisterCount(1);
    }
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(BuilderLike(block, cursor, broadcast).Mov(result, source, &made));
    CopyInstructionHeader(*made, broadcast);
    made->SetDestinationRegionBits(0, std::min(result.Selector(), written.Selector()),
                                   result.IsNarrowed() || written.IsNarrowed());
    made->SetFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION,
                  broadcast.HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION) && move->HasFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION));
    for (const INSTRUCTION_FLAG flag : {INSTRUCTION_FLAG::SIDE_EFFECTS, INSTRUCTION_FLAG::PINNED})
        made->SetFlag(flag, broadcast.HasFlag(flag) || move->HasFlag(flag));
    RetireReplaced(broadcast, isReplaced);
    return ErrorCode::Ok();
}

} // namespace TARN
