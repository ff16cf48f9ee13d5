#include "regalloc/pressure/allocation_emitters.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "ir/lanes/lane_group.h"
#include "regalloc/pressure/allocation_records.h"

#include <algorithm>
#include <bit>

namespace TARN
{

namespace
{

/// The lanes that one flag register holds.
constexpr uint32_t FLAG_LANES = 16;

/// No more lanes than the registers of a value hold: eight dwords a register, four where the map's registers are half
/// registers, so that nothing added writes or reads the registers behind the value.
uint32_t FitToRegisters(uint32_t width, uint32_t registerCount, const CRegisterMap& map)
{
    return map.HasHalfRegisters() ? std::min(width, std::bit_floor(4 * std::max(registerCount, 1u))) : width;
}

/// A scratch message moves sixteen lanes only over an even number of registers. Where registers are half registers each
/// slot holds one of them in its first half: a store writes each half from its own register on, eight lanes at most, and a
/// reload reads each half alone, whatever lanes its store ran with.
uint32_t FitScratchWidth(uint32_t width, uint32_t registerCount, const CRegisterMap& map, bool isFill)
{
    if (map.HasHalfRegisters())
        return isFill ? 4 : std::min(FitToRegisters(width, registerCount, map), 8u);
    return width >= 16 && registerCount % 2 != 0 ? 8 : std::min(width, 16u);
}

/// Where both halves of a wider instruction write one value of general registers, the chains name the last half, and the
/// value holds its registers from the first, which writes it earlier in the same block: the earliest half of the same
/// width, within the program's lanes, that writes the register. The definition itself when no other half writes it.
const CIRInstruction& FirstHalfWriting(const CIRInstruction& definition, uint32_t number, uint32_t simdWidth)
{
    const uint32_t lanes = definition.Width();
    const uint32_t groupsPerProgram = std::max(simdWidth / g_cLanesPerGroup, 1u);
    const uint32_t group = definition.ChannelGroup();
    if (lanes == 0 || lanes >= simdWidth || group % groupsPerProgram == 0 || !definition.Block())
        return definition;
    const CIRInstruction* first = &definition;
    for (const CIRInstruction& earlier : definition.Block()->Instructions())
    {
        if (&earlier == &definition)
            break;
        const uint32_t earlierGroup = earlier.ChannelGroup();
        if (earlier.Width() != lanes || earlierGroup >= first->ChannelGroup() ||
            earlierGroup / groupsPerProgram != group / groupsPerProgram)
            continue;
        if (std::ranges::any_of(earlier.DestinationSlots(),
                                [&](const SIROperand& destination) { return destination.IsRegister(number); }))
            first = &earlier;
    }
    return *first;
}

} // namespace

CEmitContext::SDefinitionWidth CEmitContext::WidthFromDefinition(const CLiveInterval& interval) const
{
    SDefinitionWidth width;
    const CIRInstruction* definition = m_setup.chains.GetDefinition(interval.virtualRegister);
    if (interval.registerClass == INTERVAL_CLASS::MAIN)
    {
        LANE_LAYOUT layout = LANE_LAYOUT::DWORD;
        uint32_t limit = m_setup.simdWidth;
        if (definition)
        {
            for (const SIROperand& destination : definition->DestinationSlots())
            {
                if (destination.IsRegister(interval.virtualRegister))
                {
                    layout = GetLaneLayout(destination);
                    break;
                }
            }
            limit = definition->Width() != 0 ? definition->Width() : limit;
        }
        width.executionWidth = GetLaneWidth(interval.width, layout, limit, m_setup.simdWidth);
    }
    else
    {
        width.executionWidth = m_setup.simdWidth;
    }
    if (!definition)
        return width;
    width.flagsFrom = definition;
    width.half = definition->ChannelGroup();
    // A value that an earlier half writes as well moves in that half's lanes, where it took its registers.
    if (interval.registerClass == INTERVAL_CLASS::MAIN)
        width.half = FirstHalfWriting(*definition, interval.virtualRegister, m_setup.simdWidth).ChannelGroup();
    // Where the halves of a wider instruction write one flag, each its own lanes, the chains name the last half; the flag
    // holds the lanes of every half, so a move of it starts at the first lane of its flag register.
    if (interval.registerClass == INTERVAL_CLASS::SECOND)
    {
        const uint32_t groupsPerFlag = std::min(width.executionWidth, FLAG_LANES) / g_cLanesPerGroup;
        width.half -= width.half % std::max(groupsPerFlag, 1u);
    }
    // A flag spread over two registers writes the second one with the upper half of the lanes.
    if (definition->Opcode() == IR_OPCODE::FLAG_TO_LANES && definition->GetSourceSlotCount() > 0 &&
        definition->FlagSource().RegisterCount() == 2 && definition->GetDestinationCount() > 1 &&
        definition->Destination(1).IsRegister(interval.virtualRegister))
        width.half = 2;
    return width;
}

namespace
{

/// The flags of the definition, or every lane for a value that nothing defines.
void TakeOverFlags(CIRInstruction& made, const CIRInstruction* flagsFrom)
{
    if (flagsFrom)
        made.CopyFlagsFrom(*flagsFrom);
    else
        made.SetNoMask();
}

} // namespace

ErrorCode CEmitContext::CreateTransferOut(const CLiveInterval& interval, const CLiveInterval& target, const CIRInstruction& user,
                                          CObjectPool& pool, CIRInstructionRef& made) const
{
    made.Reset();
    const uint32_t rowCount = m_setup.map.GetRowCount();
    STransferWidth width = GetTransferWidth(interval, user, rowCount, m_setup.simdWidth);
    // The flag set here serves every later reader of the value, not only `user`, and those may run more lanes or another
    // half: the move takes every lane that the flag register holds, from its first.
    width.executionWidth = std::max(width.executionWidth, std::min(m_setup.simdWidth, FLAG_LANES));
    const uint32_t groupsPerFlag = std::min(width.executionWidth, FLAG_LANES) / g_cLanesPerGroup;
    width.half -= width.half % std::max(groupsPerFlag, 1u);
    CIRDataMovementRef transfer;
    TARN_TRY(CreateDataMovementInstruction(transfer, pool, IR_OPCODE::LANES_TO_FLAG, m_setup.platform,
                                           FitToRegisters(width.executionWidth, interval.width, m_setup.map), rowCount));
    // A flag of 32 lanes is set from two registers, each a value of its own; the intervals hold one register run each.
    if (transfer->GetCountedSourceCount() != 1)
        return TARN_FAIL("a flag of 32 lanes is not moved from general registers");
    transfer->Source(0).SetRegister(interval.virtualRegister);
    transfer->Source(0).SetPacked(width.isPacked);
    transfer->SetFlagDestinationRegister(target.virtualRegister);
    transfer->SetChannelGroup(width.half);
    made = std::move(transfer);
    return ErrorCode::Ok();
}

ErrorCode CEmitContext::CreateTransferIn(const CLiveInterval& interval, const CLiveInterval& target, CObjectPool& pool,
                                         CIRInstructionRef& made) const
{
    made.Reset();
    const uint32_t registerCount =
        interval.registerClass == INTERVAL_CLASS::SECOND ? m_setup.map.GetRowCount() : std::max<uint32_t>(interval.width, 1);
    const SDefinitionWidth width = WidthFromDefinition(interval);
    CIRDataMovementRef transfer;
    TARN_TRY(CreateDataMovementInstruction(transfer, pool, IR_OPCODE::FLAG_TO_LANES, m_setup.platform,
                                           FitToRegisters(width.executionWidth, registerCount, m_setup.map), registerCount));
    if (transfer->GetDestinationCount() != 1)
        return TARN_FAIL("a flag of 32 lanes is not spread into general registers");
    transfer->SetDestinationRegister(0, target.virtualRegister);
    transfer->FlagSource().SetRegister(interval.virtualRegister);
    transfer->SetChannelGroup(width.half);
    TakeOverFlags(*transfer, width.flagsFrom);
    made = std::move(transfer);
    return ErrorCode::Ok();
}

ErrorCode CEmitContext::CreateSpillStore(const CLiveInterval& interval, const CLiveInterval& slot, CObjectPool& pool,
                                         CIRInstructionRef& made) const
{
    made.Reset();
    const uint32_t registerCount = std::max<uint32_t>(interval.width, 1);
    const SDefinitionWidth width = WidthFromDefinition(interval);
    CRefPtr<CIRScratchInstructionLoomA> store;
    TARN_TRY(CreateScratchInstruction(store, pool, IR_OPCODE::STORE_SCRATCH, m_setup.platform,
                                      FitScratchWidth(width.executionWidth, registerCount, m_setup.map, false), m_setup.simdWidth,
                                      registerCount, IR_TYPE_SIZE::BITS32, false));
    if (m_setup.map.HasHalfRegisters())
        store->SpreadPayloadOverHalfRegisters();
    store->Source(0).SetRegister(m_setup.headerRegister);
    store->Source(1).SetRegister(interval.virtualRegister);
    // The slot is named by its memory interval until write-back turns it into the slot number.
    store->Source(2) = SIROperand::MakeSource(slot.virtualRegister, registerCount);
    store->SetChannelGroup(width.half);
    TakeOverFlags(*store, width.flagsFrom);
    made = std::move(store);
    return ErrorCode::Ok();
}

ErrorCode CEmitContext::CreateSpillLoad(const CLiveInterval& slot, const CLiveInterval& interval, const CIRInstruction& user,
                                        CObjectPool& pool, CIRInstructionRef& made) const
{
    made.Reset();
    const uint32_t registerCount = std::max<uint32_t>(interval.width, 1);
    const STransferWidth width = GetTransferWidth(interval, user, m_setup.map.GetRowCount(), m_setup.simdWidth);
    CRefPtr<CIRScratchInstructionLoomA> load;
    TARN_TRY(CreateScratchInstruction(load, pool, IR_OPCODE::LOAD_SCRATCH, m_setup.platform,
                                      FitScratchWidth(width.executionWidth, registerCount, m_setup.map, true), m_setup.simdWidth,
                                      registerCount, IR_TYPE_SIZE::BITS32, false));
    load->Source(0).SetRegister(m_setup.headerRegister);
    load->SetDestinationRegister(0, interval.virtualRegister);
    load->Source(1) = SIROperand::MakeSource(slot.virtualRegister, registerCount);
    load->SetChannelGroup(width.half);
    // A reload has to reach every lane, enabled or not.
    load->SetNoMask();
    made = std::move(load);
    return ErrorCode::Ok();
}

ErrorCode CreateBlockCopyMove(const PLATFORM_STR& platform, CObjectPool& pool, uint32_t destination, uint32_t source,
                              uint32_t registerCount, const SMoveAttributes& attributes, CIRInstructionRef& made)
{
    made.Reset();
    const bool isRegisterCopy = attributes.kind == MOVE_KIND::EXPLICIT;
    CIRDataMovementRef move;
    TARN_TRY(CreateDataMovementInstruction(move, pool, isRegisterCopy ? IR_OPCODE::COPY : IR_OPCODE::COPY_FLAG, platform,
                                           attributes.executionWidth, registerCount));
    move->SetChannelGroup(attributes.halfClass);
    if (attributes.flagByte & static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK))
        move->SetNoMask();
    SIROperand& to = isRegisterCopy ? move->Destination(0) : move->FlagDestination();
    SIROperand& from = isRegisterCopy ? move->Source(0) : move->FlagSource();
    to.SetRegister(destination);
    from.SetRegister(source);
    if (isRegisterCopy)
    {
        const OPERAND_SELECTOR selector = static_cast<OPERAND_SELECTOR>(attributes.selector);
        to.SetView({selector, attributes.subRegisterFlag});
        from.SetView({selector, attributes.subRegisterFlag});
    }
    made = std::move(move);
    return ErrorCode::Ok();
}

ErrorCode CBlockEndMoveEmitter::EmitMove(uint32_t destination, uint32_t source, uint32_t registerCount,
                                         const SMoveAttributes& attributes)
{
    if (m_moveCount == 0 && m_splitter && m_predecessor->GetSuccessorCount() > 1)
    {
        CBasicBlock* target = m_predecessor;
        TARN_TRY(m_splitter->SplitEdgeForMarker(target, m_block));
        if (target != m_predecessor)
        {
            m_predecessor = target;
            m_before = target->FindInsertionPointBeforeTerminator();
        }
    }
    CIRInstructionRef move;
    TARN_TRY(CreateBlockCopyMove(m_platform, m_predecessor->Pool(), destination, source, registerCount, attributes, move));
    if (const CIRInstruction* last = m_predecessor->GetLastInstruction())
        move->SetOrigin(last->Origin());
    TARN_TRY(m_predecessor->InsertInstructionBefore(m_before, std::move(move)));
    ++m_moveCount;
    return ErrorCode::Ok();
}

ErrorCode CAssignedMoveEmitter::NewAssignedInterval(uint32_t registerNumber, uint32_t width, INTERVAL_CLASS registerClass,
                                                    CLiveInterval*& made)
{
    TARN_TRY(CreateNumberedInterval(m_intervals, m_map, width, registerClass, made));
    made->assigned = static_cast<int32_t>(registerNumber);
    made->state = INTERVAL_STATE::ACTIVE;
    return ErrorCode::Ok();
}

ErrorCode CAssignedMoveEmitter::EmitMove(uint32_t destination, uint32_t source, uint32_t registerCount,
                                         const SMoveAttributes& attributes)
{
    const INTERVAL_CLASS registerClass = attributes.kind == MOVE_KIND::EXPLICIT ? INTERVAL_CLASS::MAIN : INTERVAL_CLASS::SECOND;
    CLiveInterval* from = nullptr;
    CLiveInterval* to = nullptr;
    TARN_TRY(NewAssignedInterval(source, registerCount, registerClass, from));
    TARN_TRY(NewAssignedInterval(destination, registerCount, registerClass, to));
    SMoveAttributes widened = attributes;
    if (widened.executionWidth == 0)
        widened.executionWidth = m_executionWidth;
    CIRInstructionRef move;
    TARN_TRY(CreateBlockCopyMove(m_platform, m_block.Pool(), to->virtualRegister, from->virtualRegister, registerCount, widened,
                                 move));
    TARN_TRY(m_block.InsertInstructionBefore(m_before, std::move(move)));
    m_lastDestination = to;
    ++m_moveCount;
    return ErrorCode::Ok();
}

} // namespace TARN
