// The life of an instruction and of its operand block.
#include "ir/instruction.h"

#include "ir/opcode_groups.h"
#include "ir/opcode_table.h"
#include "ir/register_numbering.h"

#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{

namespace
{

/// Raises the pool's marks of the groups that an instruction of `kind` with `opcode` belongs to. Every opcode that an
/// instruction ever has passes here, and an instruction's kind never changes.
void NoteOpcode(CObjectPool& pool, IR_KIND kind, IR_OPCODE opcode)
{
    const SIROpcodeRow& row = GetIROpcodeRow(opcode);
    uint32_t marks = 0;
    if (row.Has(SIROpcodeRow::SETS_ROUNDING_MODE))
        marks |= g_cPoolMarkRoundingModeWrite;
    if (IsPairHalvesOpcode(opcode))
        marks |= g_cPoolMarkPairHalves;
    if (IsBroadcastOpcode(opcode))
        marks |= g_cPoolMarkBroadcast;
    if (HasDroppableResultParts(kind, opcode))
        marks |= g_cPoolMarkDroppableResultParts;
    // Only the call kind takes the opcode for a subroutine call; in any other the mark merely costs a walk.
    if (opcode == IR_OPCODE::CALL)
        marks |= g_cPoolMarkSubroutineCall;
    if (row.Has(SIROpcodeRow::WRITES_THREAD_STATE) || row.Has(SIROpcodeRow::SAVES_CONTROL_REGISTER))
        marks |= g_cPoolMarkFloatModeChange;
    if (marks != 0)
        pool.AddMarks(marks);
}

} // namespace

CIRInstruction::CIRInstruction(CObjectPool& pool, IR_KIND kind, uint32_t width, IR_OPCODE opcode)
    : CPooledObject(pool), m_opcode(static_cast<uint16_t>(opcode)), m_kind(kind), m_width(static_cast<uint8_t>(width))
{
    NoteOpcode(pool, kind, opcode);
}

// Counts, capacity and operand pointer keep their empty defaults, so destroying a copy whose
// ReinitializeAfterCopy failed early frees nothing of the original's. The block pointer is copied,
// so the copy's clean-up notes reach the original's block until SetBlock changes it.
CIRInstruction::CIRInstruction(const CIRInstruction& other)
    : CPooledObject(other), m_opcode(other.m_opcode), m_laneState(other.m_laneState), m_laneUse(other.m_laneUse),
      m_flags(other.m_flags), m_kind(other.m_kind), m_width(other.m_width), m_channelGroup(other.m_channelGroup),
      m_isRemoved(other.m_isRemoved), m_isClone(true), m_needsAdjacentSources(other.m_needsAdjacentSources),
      m_isPredicated(other.m_isPredicated), m_writesAccumulator(other.m_writesAccumulator), m_stamp(other.m_stamp),
      m_block(other.m_block), m_origin(other.m_origin), m_passScratch{other.m_passScratch[0], other.m_passScratch[1]}
{
    NoteOpcode(Pool(), Kind(), Opcode());
}

CIRInstruction::~CIRInstruction()
{
    FreeOperands();
}

void CIRInstruction::SetOpcode(IR_OPCODE opcode)
{
    NoteOpcode(Pool(), Kind(), opcode);
    // The comparison needs the old opcode, so it comes before the store. An instruction kept for
    // what its old opcode did may no longer be needed under the new one.
    if (Opcode() != opcode)
        NoteMayBecomeDead();
    m_opcode = static_cast<uint16_t>(opcode);
}

void CIRInstruction::SetFlag(INSTRUCTION_FLAG flag, bool isOn)
{
    const auto bit = static_cast<uint8_t>(flag);
    const auto flags = static_cast<uint8_t>(isOn ? m_flags | bit : m_flags & ~bit);
    // Setting a flag to the value it already has leaves the block unmarked, which spares the
    // clean-up a walk.
    if (flags != m_flags)
        NoteMayBecomeDead();
    m_flags = flags;
}

void CIRInstruction::CopyOpcodeControls(const CShaderInstruction& instruction)
{
    const SShaderOpcodeToken token = instruction.GetHeader();
    // Each call also clears: a token without `precise` takes SIDE_EFFECTS and PINNED away again,
    // while PRE_MARKED, SECOND_HALF and NO_MASK stay as they were.
    SetFlag(INSTRUCTION_FLAG::PARTIAL_PRECISION, token.partialPrecision);
    SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS, token.precise);
    SetFlag(INSTRUCTION_FLAG::PINNED, token.precise);
}

void CIRInstruction::MarkNarrowedToSimd8()
{
    SetNoMask();
    SetWidth(8);
    // Written directly, and from here on MergeStateBits leaves the state as it is.
    m_laneState = LANE_STATE::NARROWED;
    // A flag operand is addressed through the channel group.
    if (m_flagSourceCount == 0 && m_flagDestinationCount == 0)
        m_channelGroup = 0;
}

void CIRInstruction::FreeOperands()
{
    // Inline slots are part of the object and must never reach the pool's Free. The pointer isn't
    // reset here, so a caller that goes on using the instruction has to replace it at once.
    if (m_ownsOperands)
        Pool().Free(m_operands);
}

// Every reservation includes one spare slot for each destination, so that adding tied sources never needs memory.
ErrorCode CIRInstruction::ReserveOperands(uint32_t capacity, uint32_t slotsToKeep)
{
    // Capacity never shrinks, and a request for no slots leaves the operand pointer null.
    if (capacity <= m_capacity)
        return ErrorCode::Ok();

    // The inline slots are a candidate only for the first reservation. Later requests exceed the
    // current capacity, which is at least the inline size by then, so they go to the pool. With
    // five inline slots, three sources and one destination take 3 + 2 = 5 and stay inline; a
    // fourth source makes 6 and needs a pool block.
    std::span<SIROperand> storage = m_operands ? std::span<SIROperand>() : GetInlineOperandStorage();
    const bool isInline = storage.size() >= capacity;
    if (!isInline)
    {
        // A failed allocation returns before any member changes, so the instruction keeps its old
        // operands.
        void* block = Pool().Allocate(capacity * sizeof(SIROperand));
        TARN_TRY_ALLOC(block);
        storage = {static_cast<SIROperand*>(block), capacity};
    }
    // The copy has to come before the old block is freed. On a first reservation the pointer is
    // null and `slotsToKeep` is 0, so nothing is read.
    std::copy_n(m_operands, slotsToKeep, storage.data());
    FreeOperands();
    m_operands = storage.data();
    // The whole storage counts, not just the request: asking for 3 slots inline records 5, and
    // later growth up to 5 costs nothing.
    m_capacity = static_cast<uint32_t>(storage.size());
    m_ownsOperands = !isInline;
    return ErrorCode::Ok();
}

ErrorCode CIRInstruction::AllocateOperands(SOperandCounts counts, std::optional<uint32_t> registerCount)
{
    // The limits leave room for the tied sources.
    TARN_REQUIRE(counts.destinations <= UINT8_MAX && counts.flagDestinations <= UINT8_MAX);
    // Tied sources are counted in the same fields as the ordinary ones, so the sum of sources and
    // destinations has to fit the field: 16 bits for counted sources, 8 bits for flag sources.
    TARN_REQUIRE(counts.sources <= UINT16_MAX - counts.destinations && counts.flagSources <= UINT8_MAX - counts.flagDestinations);
    TARN_REQUIRE(registerCount.value_or(0) <= UINT8_MAX);
    // Each destination counts twice, once for itself and once for its spare. One source, one flag
    // source, one destination and one flag destination need 2 + 2 * 2 = 6 slots. Nothing of an
    // earlier layout is kept.
    TARN_TRY(ReserveOperands(counts.sources + counts.flagSources + 2 * (counts.destinations + counts.flagDestinations), 0));

    // The counts have to be set before the fills below, because the spans take their bounds from
    // them.
    m_countedSourceCount = static_cast<uint16_t>(counts.sources);
    m_flagSourceCount = static_cast<uint8_t>(counts.flagSources);
    m_destinationCount = static_cast<uint8_t>(counts.destinations);
    m_flagDestinationCount = static_cast<uint8_t>(counts.flagDestinations);
    m_tiedSourceCount = m_tiedFlagSourceCount = 0;
    m_hasImplicitSource = false;

    std::ranges::fill(DestinationSlots(), SIROperand::MakeDestination());
    std::ranges::fill(Sources(), SIROperand::MakeSource(0, registerCount.value_or(0)));
    std::ranges::fill(FlagSources(), SIROperand::MakeSource(0));
    for (uint32_t index = 0; index < counts.destinations; ++index)
    {
        Destination(index).SetRegisterCount(registerCount.value_or(1));
        // This is a virtual call that has to reach the concrete kind, so operands can't be
        // allocated from the base constructor.
        Destination(index).SetDataType(GetDefaultDestinationType(index));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRInstruction::ReinitializeAfterCopy(const CIRInstruction& original)
{
    const uint32_t tiedSlots = original.m_tiedSourceCount + original.m_tiedFlagSourceCount;
    // Spares are owed only to destinations without a tied source: two destination slots and one
    // tied source leave one. The maximum keeps the unsigned subtraction from wrapping when
    // RemoveDestination has left more tied sources than destinations.
    const uint32_t spareSlots = std::max(original.GetDestinationSlotCount(), tiedSlots) - tiedSlots;
    TARN_TRY(ReserveOperands(std::max(original.m_capacity, original.GetUsedSlotCount() + spareSlots), 0));
    std::copy_n(original.m_operands, original.GetUsedSlotCount(), m_operands);
    m_countedSourceCount = original.m_countedSourceCount;
    m_tiedSourceCount = original.m_tiedSourceCount;
    m_flagSourceCount = original.m_flagSourceCount;
    m_tiedFlagSourceCount = original.m_tiedFlagSourceCount;
    m_destinationCount = original.m_destinationCount;
    m_flagDestinationCount = original.m_flagDestinationCount;
    m_hasImplicitSource = original.m_hasImplicitSource;
    return ErrorCode::Ok();
}

// Both leave the counts to the caller.
void CIRInstruction::InsertSlot(uint32_t position, SIROperand operand)
{
    assert(GetUsedSlotCount() < m_capacity);
    // The ranges overlap, so the move runs from the back. With 4 slots used and position 1, slots
    // 1 to 3 move to 2 to 4. The count must still be the old one here, so callers raise it
    // afterwards.
    std::copy_backward(m_operands + position, m_operands + GetUsedSlotCount(), m_operands + GetUsedSlotCount() + 1);
    m_operands[position] = operand;
}

void CIRInstruction::EraseSlot(uint32_t position)
{
    // Callers lower the count only after this, since it marks the end of the range to move.
    // Erasing the last slot moves nothing.
    std::copy(m_operands + position + 1, m_operands + GetUsedSlotCount(), m_operands + position);
}

/// Makes room for `count` more slots, besides the spare ones.
ErrorCode CIRInstruction::GrowOperands(uint32_t count)
{
    return ReserveOperands(GetUsedSlotCount() + GetDestinationSlotCount() + count, GetUsedSlotCount());
}

ErrorCode CIRInstruction::AppendExtraDestination()
{
    TARN_REQUIRE(m_flagDestinationCount + m_flagSourceCount < UINT8_MAX);
    // One slot is for the flag destination itself, the other is the spare for its tied flag
    // source.
    TARN_TRY(GrowOperands(2));
    InsertSlot(GetDestinationSlotCount(), SIROperand::MakeDestination());
    ++m_flagDestinationCount;
    NoteMayBecomeDead();
    return ErrorCode::Ok();
}

void CIRInstruction::AppendExtraSource(uint32_t registerCount)
{
    if (m_tiedSourceCount >= m_destinationCount)
        return;
    // This lands behind the existing tied sources and ahead of an implicit source. With one
    // destination and two explicit sources, the first tied source goes to slot 1 + 2 + 0 = 3. It
    // is built as a destination because its write mask tells which old channels it carries.
    InsertSlot(GetDestinationSlotCount() + GetExtraOperandIndex(m_tiedSourceCount),
               SIROperand::MakeDestination(0, registerCount));
    // Both counts rise together, so the number of explicit sources, which is their difference,
    // stays the same.
    ++m_countedSourceCount;
    ++m_tiedSourceCount;
}

void CIRInstruction::AppendTrailingOperand()
{
    if (m_tiedFlagSourceCount >= m_flagDestinationCount)
        return;
    InsertSlot(GetUsedSlotCount(), SIROperand::MakeDestination());
    ++m_flagSourceCount;
    ++m_tiedFlagSourceCount;
}

void CIRInstruction::AppendImplicitDestinationReads()
{
    // Tied sources from an earlier call would be duplicated, so a second call does nothing.
    if (m_tiedSourceCount != 0 || m_tiedFlagSourceCount != 0)
        return;
    const bool isPredicated = IsPredicated();
    const auto isPartial = [](const SIROperand& destination) { return !destination.WritesAllChannels(); };
    if (!isPredicated && !HasPartialDestinationWrite() &&
        std::ranges::none_of(DestinationSlots().subspan(m_destinationCount), isPartial))
        return;

    // A predicated write leaves disabled lanes untouched, so every channel of the old value
    // matters. Otherwise only the unwritten channels do: a write mask of 0b0011 out of 0b1111
    // keeps 0b1100.
    const auto keptChannels = [&](const SIROperand& destination) {
        return isPredicated ? g_cAllChannels : ~destination.WriteMask() & g_cAllChannels;
    };
    for (uint32_t flag = 0; flag < m_flagDestinationCount; ++flag)
    {
        AppendTrailingOperand();
        // The new operand is the last flag source. It is filled in at once, because the insertions
        // that follow move the slots and the reference would then name another operand.
        SIROperand& tied = FlagSources().back();
        tied.SetRegister(FlagDestination(flag).Register());
        tied.SetWriteMask(keptChannels(FlagDestination(flag)));
    }
    for (uint32_t index = 0; index < m_destinationCount; ++index)
    {
        // Skipped destinations make the two numberings drift apart: if destination 1 is dedicated,
        // tied source 1 belongs to destination 2.
        if (IsDedicatedDestination(index))
            continue;
        // This reference survives the insertion below, which uses a spare slot without
        // reallocating and moves only slots behind the destinations.
        const SIROperand& destination = Destination(index);
        const uint32_t kept = destination.IsPresent() ? keptChannels(destination) : 0;
        // A destination that keeps nothing still gets a tied source, of zero registers, so that
        // the later ones stay at their places.
        AppendExtraSource(kept != 0 ? destination.RegisterCount() : 0);
        TiedSources().back().SetRegister(destination.Register());
        TiedSources().back().SetWriteMask(kept);
    }
}

ErrorCode CIRInstruction::AppendImplicitSource(SIROperand source)
{
    TARN_REQUIRE(!m_hasImplicitSource && m_countedSourceCount + m_destinationCount < UINT16_MAX);
    TARN_TRY(GrowOperands(1));
    // The implicit source goes last among the counted sources, and RemoveSource recognizes it by
    // that place.
    InsertSlot(GetDestinationSlotCount() + m_countedSourceCount, source);
    ++m_countedSourceCount;
    m_hasImplicitSource = true;
    return ErrorCode::Ok();
}

ErrorCode CIRInstruction::InsertSourceSlot(uint32_t index)
{
    TARN_REQUIRE(index <= GetSourceCount() && m_countedSourceCount + m_destinationCount < UINT16_MAX);
    TARN_TRY(GrowOperands(1));
    // The source is read after the growth, which may have moved the block, and passed by value, so
    // that shifting the slots can't change it. At the end of the explicit sources there is nothing
    // to repeat, and a default operand goes in.
    InsertSlot(GetDestinationSlotCount() + index, index < GetSourceCount() ? Source(index) : SIROperand());
    ++m_countedSourceCount;
    return ErrorCode::Ok();
}

ErrorCode CIRInstruction::InsertFlagSource(SIROperand source)
{
    TARN_REQUIRE(m_flagDestinationCount + m_flagSourceCount < UINT8_MAX);
    TARN_TRY(GrowOperands(1));
    // The new flag source becomes number 0, the place of the predicate, and the tied flag sources
    // stay at the end.
    InsertSlot(GetDestinationSlotCount() + m_countedSourceCount, source);
    ++m_flagSourceCount;
    return ErrorCode::Ok();
}

void CIRInstruction::RemoveSource(uint32_t slot)
{
    assert(slot < GetSourceSlotCount());
    // This must be answered before the counts change, since they define the tied ranges.
    const bool isTied = IsAppendedOperandIndex(slot);
    EraseSlot(GetDestinationSlotCount() + slot);
    if (slot >= m_countedSourceCount)
    {
        --m_flagSourceCount;
        m_tiedFlagSourceCount -= isTied;
        return;
    }
    // An implicit source can only be the last counted one. With two explicit, one tied and the
    // implicit source, the count is 4 and slot 3 is the implicit one. Without one the mark is
    // clear already.
    if (slot + 1 == m_countedSourceCount)
        m_hasImplicitSource = false;
    --m_countedSourceCount;
    m_tiedSourceCount -= isTied;
}

void CIRInstruction::RemoveDestination(uint32_t slot)
{
    assert(slot < GetDestinationSlotCount());
    EraseSlot(slot);
    --(slot < m_destinationCount ? m_destinationCount : m_flagDestinationCount);
    NoteMayBecomeDead();
}

bool CIRInstruction::IsAppendedOperandIndex(uint32_t slot) const
{
    // With two explicit sources, one tied and an implicit one, only slot 2 of the counted slots 0
    // to 3 is tied. Of the flag slots behind them, the last `m_tiedFlagSourceCount` are.
    if (slot < m_countedSourceCount)
        return slot >= GetSourceCount() && slot < GetSourceCount() + m_tiedSourceCount;
    return slot >= GetSourceSlotCount() - m_tiedFlagSourceCount;
}

void CIRInstruction::SetExtraSourceSwizzle(uint32_t index, uint8_t channels)
{
    TiedSource(index).SetSwizzle(TiedSource(index).IsPresent() ? channels : 0);
}

void CIRInstruction::SetSourceRegister(uint32_t index, uint32_t number, uint32_t element)
{
    SIROperand& source = Source(index);
    source.ClearImmediate();
    source.SetRegister(number);
    source.SetRegisterCount(1);
    source.SetElement(element);
    source.SetScalar();
}

void CIRInstruction::SetSourceReplicated(uint32_t index, uint32_t number, uint32_t element, bool replicate)
{
    SIROperand& source = Source(index);
    if (replicate)
    {
        // The channel is taken before the element is rounded down to its group of four: element 6
        // replicates channel 2 of the group that starts at 4.
        source.SetSwizzle(SShaderSwizzle::Replicate(g_cChannels[element % 4]).value);
        element -= element % 4;
    }
    source.ClearImmediate();
    source.SetRegister(number);
    source.SetRegisterCount(1);
    source.SetElement(element);
    source.SetReplicated();
}

void CIRInstruction::SetSourceRegisterRun(uint32_t index, uint32_t registerCount, uint32_t number)
{
    // The whole operand is replaced, so nothing of its former view, swizzle or modifiers remains.
    Source(index) = SIROperand::MakeSource(number, registerCount);
}

void CIRInstruction::SwapSources(uint32_t first, uint32_t second)
{
    std::swap(Source(first), Source(second));
}

ErrorCode CIRInstruction::CopySource(const CIRInstruction& other, uint32_t from, uint32_t to)
{
    TARN_REQUIRE(from < other.GetSourceSlotCount() && to < GetSourceSlotCount());
    Source(to) = other.Source(from);
    return ErrorCode::Ok();
}

ErrorCode CIRInstruction::CopyDestination(const CIRInstruction& other, uint32_t from, uint32_t to)
{
    TARN_REQUIRE(from < other.GetDestinationSlotCount() && to < GetDestinationSlotCount());
    // A plain assignment would bypass the clean-up note that a change of destination register
    // needs.
    SetDestinationOperand(to, other.Destination(from));
    return ErrorCode::Ok();
}

void CIRInstruction::NegateImmediateSource(uint32_t index)
{
    const IR_TYPE type = GetSourceDataType(index);
    uint32_t value = Source(index).Immediate();
    // Float types get their sign bit flipped, so 0x3C00 becomes 0xBC00 as F16 and zero becomes
    // negative zero. Signed and raw integers wrap as two's complement: 5 becomes 0xFFFFFFFB. Under
    // any other type the value is stored back unchanged.
    if (type == IR_TYPE::F16)
        value = (value ^ 0x8000) & 0xFFFF;
    else if (type == IR_TYPE::F32)
        value ^= 0x80000000;
    else if (IsTyped(type) && IsAnyOf(GetDataTypeKind(type), IR_TYPE_KIND::SIGNED, IR_TYPE_KIND::RAW))
        value = 0 - value;
    SetSourceImmediate(index, value);
}

void CIRInstruction::MarkAppendedSourcesWide()
{
    for (SIROperand& source : TiedSources())
        source.SetView({OPERAND_SELECTOR::ANY, true});
}

void CIRInstruction::NarrowOperandSelector(SOperandSlot slot, SOperandView view)
{
    SIROperand& operand = Operand(slot);
    // A view with selector ANY skips the lowering and replaces the operand's view as it is.
    if (view.selector != OPERAND_SELECTOR::ANY)
    {
        // There are no byte immediates.
        const bool isImmediate = slot.isSource && operand.IsImmediate();
        view.selector = std::min({view.selector, operand.Selector(), isImmediate ? OPERAND_SELECTOR::BITS16 : view.selector});
        // This tests the selector just lowered, not the one passed in. Below full size, a scalar
        // or immediate source counts as packed whatever the caller asked; at full size nothing
        // does.
        view.isPacked = view.selector != OPERAND_SELECTOR::FULL && (view.isPacked || !IsPlainSourceReference(slot));
    }
    operand.SetView(view);
}

void CIRInstruction::AssignNewDestinationRegisters(CRegisterNumbering& numbering)
{
    for (uint32_t index = 0; index < m_destinationCount; ++index)
    {
        if (IsDedicatedDestination(index) && Destination(index).IsPresent())
            SetDestinationRegister(index, numbering.NewAddedRegister());
    }
}

void CIRInstruction::AssignDestinationRegistersFromCounter(CRegisterNumbering& numbering)
{
    for (uint32_t index = 0; index < m_destinationCount; ++index)
    {
        if (IsDedicatedDestination(index) && Destination(index).IsPresent())
            SetDestinationRegister(index, numbering.TakeBoundRegisters(Destination(index).RegisterCount()));
    }
}

void CIRInstruction::MapDestinationsToFixedRegisters(CRegisterNumbering& numbering, std::span<uint32_t> table)
{
    // The entry runs on across destinations: dedicated ones of two registers and one register use
    // entries 0 and 1, then 2.
    uint32_t entry = 0;
    for (uint32_t index = 0; index < m_destinationCount; ++index)
    {
        if (!IsDedicatedDestination(index))
            continue;
        for (uint32_t part = 0; part < Destination(index).RegisterCount(); ++part, ++entry)
        {
            // Each part's entry is numbered, though only the first part's number is stored as the
            // destination's register.
            const uint32_t number = entry < table.size() ? numbering.GetOrAssign(table[entry]) : 0;
            if (part == 0)
                SetDestinationRegister(index, number);
        }
    }
}

} // namespace TARN
