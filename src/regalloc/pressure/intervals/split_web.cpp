#include "regalloc/pressure/intervals/split_web.h"

#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "regalloc/allocation_program.h"
#include "regalloc/pressure/intervals/move_affinity_graph.h"

namespace TARN
{

namespace
{

/// Instructions that the walk numbers: every instruction but the phis, which take the block's start.
uint32_t CountNumberedInstructions(const CBasicBlock& block)
{
    return block.Instructions().Size() - block.Markers().Size();
}

} // namespace

ErrorCode CSplitWeb::Create(uint32_t registerCount, CSplitWebClient& client, CRefPtr<CSplitWeb>& web)
{
    web.Reset();
    CRefPtr<CSplitWeb> made = MakeRef<CSplitWeb>(registerCount, client);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize());
    web = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode CSplitWeb::Initialize()
{
    TARN_TRY_ALLOC(m_live.Resize(m_registerCount));
    return ErrorCode::Ok();
}

ErrorCode CSplitWeb::BuildFunctionIntervals(const CFlowGraph& graph, const CDeclarationList* declarations, bool isFirstFunction)
{
    m_liveIn.Clear();
    m_isWalked.Clear();
    uint32_t numbered = 0;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        numbered += CountNumberedInstructions(*block);
    // Each block takes a position before its first instruction and one after its last, where what lives through its
    // edges starts and ends.
    m_position = numbered + 2 * graph.GetBlockCount();
    for (uint32_t index = graph.GetBlockCount(); index-- > 0;)
    {
        const CBasicBlock& block = *graph.GetBlock(index);
        const uint32_t counter = m_position;
        const SPositionPair start = {counter - CountNumberedInstructions(block) - 2, 0};
        TARN_TRY(m_client.SetBlockStart(block.Id(), start));
        TARN_TRY(m_client.SetBlockEnd(block.Id(), {counter - 1, 0}));
        m_position = counter - 1;
        TARN_TRY(BuildBlockIntervals(block, start));
        --m_position;
    }
    if (isFirstFunction && declarations)
    {
        // The payload arrives before the first instruction.
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations->Reversed())
        {
            m_position = 0;
            TARN_TRY(ProcessInstruction(*declaration, {0, 0}));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CSplitWeb::PrepareLiveOut(const CBasicBlock& block)
{
    m_live.Clear();
    for (uint32_t index = 0; index < block.GetSuccessorCount(); ++index)
    {
        const CBasicBlock& successor = *block.GetSuccessor(index);
        // A successor that is not walked yet closes a loop, whose liveness one backward walk cannot know.
        TARN_REQUIRE(m_isWalked.GetAt(successor.Id()));
        for (const uint32_t number : m_liveIn[successor.Id()])
            TARN_TRY_ALLOC(m_live.Insert(number));
        uint32_t way = 0;
        while (way < successor.GetPredecessorCount() && successor.GetPredecessor(way) != &block)
            ++way;
        for (const CIRInstruction* phi : successor.Markers())
        {
            if (way >= phi->GetSourceSlotCount())
                continue;
            const SIROperand& source = phi->Source(way);
            if (source.IsPresent() && !source.IsImmediate())
                TARN_TRY_ALLOC(m_live.Insert(source.Register()));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CSplitWeb::BuildBlockIntervals(const CBasicBlock& block, SPositionPair blockStart)
{
    TARN_TRY(PrepareLiveOut(block));
    const SPositionPair blockEnd = {m_position, 0};
    for (const uint32_t number : m_live)
        TARN_TRY(m_client.AddLiveRange(number, blockStart, blockEnd));
    const CIRInstructionList& instructions = block.Instructions();
    for (CIRPosition position = instructions.end(); position != instructions.begin();)
    {
        --position;
        if (IsPhiOpcode(position->Opcode()))
            continue;
        --m_position;
        TARN_TRY(ProcessInstruction(*position, blockStart));
    }
    TARN_TRY(ProcessMarkers(block, blockStart));

    // What is still live was live on entry.
    const uint32_t id = block.Id();
    if (id >= m_liveIn.Size())
    {
        TARN_TRY_ALLOC(m_liveIn.Resize(id + 1));
        TARN_TRY_ALLOC(m_isWalked.Resize(id + 1));
    }
    CWordArray& liveIn = m_liveIn[id];
    liveIn.Clear();
    TARN_TRY_ALLOC(liveIn.AppendRange({m_live.begin(), m_live.end()}));
    m_isWalked[id] = true;
    return ErrorCode::Ok();
}

ErrorCode CSplitWeb::ProcessMarkers(const CBasicBlock& block, SPositionPair blockStart)
{
    for (const CIRInstruction* phi : block.Markers())
    {
        m_client.NoteMarker(*phi);
        for (uint32_t index = phi->GetDestinationSlotCount(); index-- > 0;)
        {
            const SIROperand& destination = phi->Destination(index);
            if (!destination.IsPresent())
                continue;
            const bool isExtra = index >= phi->GetDestinationCount();
            TARN_TRY(m_client.AddDefinition({.number = destination.Register(),
                                             .registerClass = isExtra ? INTERVAL_CLASS::SECOND : INTERVAL_CLASS::MAIN,
                                             .width = destination.RegisterCount(),
                                             .position = blockStart},
                                            &m_live));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CSplitWeb::AddUses(std::span<const SIROperand> operands, SPositionPair blockStart, bool reachesPast)
{
    const SPositionPair position = {m_position, reachesPast ? 1u : 0u};
    for (size_t index = operands.size(); index-- > 0;)
    {
        const SIROperand& operand = operands[index];
        if (!operand.IsPresent() || operand.IsImmediate())
            continue;
        TARN_TRY(m_client.AddUse(operand.Register(), blockStart, position, &m_live));
    }
    return ErrorCode::Ok();
}

ErrorCode CSplitWeb::ProcessInstruction(const CIRInstruction& instruction, SPositionPair blockStart)
{
    const SPositionPair position = {m_position, 0};
    const std::span<const SIROperand> destinations = instruction.DestinationSlots();
    bool hasDestination = false;
    for (uint32_t index = instruction.GetDestinationSlotCount(); index-- > 0;)
    {
        const SIROperand& destination = destinations[index];
        if (!destination.IsPresent())
            continue;
        hasDestination = true;
        const bool isExtra = index >= instruction.GetDestinationCount();
        TARN_TRY(m_client.AddDefinition({.number = destination.Register(),
                                         .registerClass = isExtra ? INTERVAL_CLASS::SECOND : INTERVAL_CLASS::MAIN,
                                         .width = destination.RegisterCount(),
                                         .position = position},
                                        &m_live));
        if (isExtra && m_client.IsWide() && !IsUndefOpcode(instruction.Opcode()))
            m_client.NoteExtraDestination(instruction, destination.Register());
    }
    if (!hasDestination)
        TARN_TRY(m_client.NoteDestinationless(instruction, position));
    if (IsMoveAffinityCopy(instruction))
        m_client.NoteTiedCopy(instruction);
    // A predicated or partial write keeps what its destination held, so the old value is read here too. Where sources tied
    // to the destinations bring the old value, the lowering copies it into the destination before the instruction reads
    // its sources: the destination's value is then not read, but the sources must not share its registers.
    // A render-target write builds its payload in fresh registers, and its predicate holds back the send as well as the
    // moves that fill the payload: the lanes that it leaves are never read. Its payload's old value is not live, and reading
    // it here would let the payload share registers with the sources that its moves still have to read.
    const bool keepsOldValue = hasDestination && CAllocationProgram::KeepsDestinationValue(instruction) &&
                               instruction.Kind() != IR_KIND::RENDER_TARGET_WRITE;
    const bool readsOldValueTied = keepsOldValue && instruction.GetTiedSourceCount() != 0;
    if (keepsOldValue && !readsOldValueTied)
        TARN_TRY(AddUses(destinations, blockStart));
    const std::span<const SIROperand> sources = instruction.SourceSlots();
    TARN_TRY(AddUses(sources.first(instruction.GetSourceCount()), blockStart, readsOldValueTied));
    return AddUses(sources.subspan(instruction.GetSourceCount()), blockStart);
}

} // namespace TARN
