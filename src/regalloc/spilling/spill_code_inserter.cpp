#include "regalloc/spilling/spill_code_inserter.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "ir/lanes/lane_group.h"
#include "ir/opcode_groups.h"
#include "regalloc/pressure/allocation_emitters.h"

#include <algorithm>

namespace TARN
{

namespace
{

/// The definitions that make no code: they name a value that nothing has written yet.
constexpr bool IsCodelessDefinition(IR_OPCODE opcode)
{
    return IsUndefOpcode(opcode) || opcode == IR_OPCODE::UNDEF_AT_BLOCK_ENTRY;
}

/// The lanes of dwords that a register holds, which is also the lanes of a channel group.
constexpr uint32_t g_cDwordRowLanes = 8;
/// The lanes of 64-bit values that a register holds: a pair of registers holds a channel group.
constexpr uint32_t g_cSixtyFourBitRowLanes = 4;

/// Where register `row` of a destination lies among the registers of the instruction's lanes: a part of a split lies where
/// the register of the whole that it copies lies, as the later half of a value holds the upper lanes in its first register.
uint32_t PlaceAmongLanes(const CIRInstruction& instruction, uint32_t destination, uint32_t row)
{
    if (instruction.Kind() != IR_KIND::SPLIT)
        return row;
    const SOperandTie tie = instruction.ClassifyOperandAccess(destination, row);
    return tie.code == OPERAND_TIE::COPIED ? tie.offset : row;
}

} // namespace

uint32_t CSpillCodeInserter::ScratchWidth(IR_TYPE_SIZE layout, bool isFill, uint32_t width, uint32_t count, bool hasSelector,
                                          bool hasHalfRegisters)
{
    // Code of four lanes keeps its width where its registers are half registers: a message of eight lanes would carry the
    // neighbouring half as well. Where they are whole, as in a vec4 thread of two objects, such code reads and writes
    // either half of a register, so that its value goes to memory and back whole.
    if (width == 4 && hasHalfRegisters)
        return 4;
    // Where they are half registers, each slot holds one in its first half. A store of eight lanes writes each half from its
    // own register on; a fill reads each half alone, whatever lanes its store ran with, so that it reaches no register
    // behind the value.
    if (hasHalfRegisters && layout == IR_TYPE_SIZE::BITS32)
        return isFill || count == 1 ? 4 : 8;
    // A register holds sixteen words, eight dwords or four 64-bit values; a fill is sized by what its reader names.
    const uint32_t lanesPerRegister = isFill                           ? (hasSelector ? 16 : 8)
                                      : layout == IR_TYPE_SIZE::BITS16 ? 16
                                      : layout == IR_TYPE_SIZE::BITS64 ? 4
                                                                       : 8;
    uint32_t lanes = std::min(width != 0 ? width : 8, count * lanesPerRegister);
    lanes = std::max(lanes, 8u);
    if (layout == IR_TYPE_SIZE::BITS32 && lanes >= 16 && count % 2 != 0)
        lanes = 8;
    if (layout == IR_TYPE_SIZE::BITS16 && lanes == 32 && count % 2 != 0)
        lanes = 16;
    // No scratch message carries more than sixteen lanes.
    return std::min(lanes, 16u);
}

uint32_t CSpillCodeInserter::FlagCopyWidth(uint32_t width, uint32_t registerCount, bool hasHalfRegisters)
{
    // Every lane that the flag holds has to travel, whatever width the instruction beside it runs at. Half registers hold
    // four lanes each, and all the lanes of their code: a wider copy would reach into the register behind its own.
    return hasHalfRegisters ? registerCount * 4 : std::max(width, registerCount * 8);
}

uint32_t CSpillCodeInserter::FlagCopyChannelGroup(uint32_t channelGroup, uint32_t width)
{
    // A copy wider than the instruction beside it moves the lanes of the whole flag, which start at a multiple of its width:
    // from the instruction's own group on it would take the lanes of the next flag, or lanes past the program's.
    const uint32_t groups = std::max(width / g_cLanesPerGroup, 1u);
    return channelGroup - channelGroup % groups;
}

uint32_t CSpillCodeInserter::SlotsPerRegister(const SSpillForm& form)
{
    // Sixteen words spread over dwords fill two slots.
    return form.layout == IR_TYPE_SIZE::BITS16 && form.width == 16 ? 2 : 1;
}

CSpillCodeInserter::SSpillForm CSpillCodeInserter::FormOfDefinition(const CIRInstruction& instruction, uint32_t destination) const
{
    SSpillForm form;
    const SIROperand& written = instruction.Destination(destination);
    // A part of a split holds its share of the lanes of the whole, as the halves of a 16-lane value hold eight each.
    uint32_t lanes = instruction.Width();
    const uint32_t wholeRegisters = instruction.Kind() == IR_KIND::SPLIT ? instruction.Source(0).RegisterCount() : 0;
    if (wholeRegisters > written.RegisterCount() && lanes > 8)
        lanes = std::max(lanes * written.RegisterCount() / wholeRegisters, 8u);
    // An instruction that gives its destination no type of its own, such as a split, moves what the operand holds.
    IR_TYPE type = instruction.GetDefaultDestinationType(destination);
    if (type == IR_TYPE::UNTYPED)
        type = written.DataType();
    if (instruction.Width() != 4)
    {
        // Packed words and 64-bit values keep their lanes apart from the dwords of a register. The messages of 64-bit lanes
        // gather from whole registers and spread over them, so where registers are half registers such a value goes half by
        // half as dwords do, and would otherwise be read and written past its end. Its dwords are then not its lanes, and a
        // lane mask would keep the wrong ones.
        const bool isSixtyFourBit = GetDataTypeSizeCode(type) == IR_TYPE_SIZE::BITS64;
        // A register of the vec4 path holds the 64-bit pairs of both objects, fewer values than its code has lanes: it goes
        // as dwords, each object's in the lanes that its code runs them in. In the 64-bit layout the first four lanes
        // would hold the values of both objects, so that a store under the mask of one object wrote the other's and left
        // its own, and the upper four would be gathered from the register behind it, past the file behind the last one.
        const bool holdsFewerThanItsLanes = written.RegisterCount() * g_cSixtyFourBitRowLanes < lanes;
        if (isSixtyFourBit && m_map.HasHalfRegisters())
            form.storesEveryLane = true;
        else if (isSixtyFourBit && !holdsFewerThanItsLanes)
            form.layout = IR_TYPE_SIZE::BITS64;
        else if (written.View() == SOperandView{OPERAND_SELECTOR::BITS16, true})
            form.layout = IR_TYPE_SIZE::BITS16;
    }
    form.width = ScratchWidth(form.layout, false, lanes, written.RegisterCount(), false, m_map.HasHalfRegisters());
    form.channelGroup = instruction.ChannelGroup();
    return form;
}

ErrorCode CSpillCodeInserter::FindSpillForms(const CBitVector& spilled)
{
    // A definition without code runs in no lanes, so it says nothing of where the value lies: at 32 lanes the upper
    // instance's value would take the lower lanes from it and be stored there. Such a definition gives the form only of a
    // value that has no other.
    for (const bool takesCodelessDefinitions : {false, true})
        TARN_TRY(FindSpillForms(spilled, takesCodelessDefinitions));
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::FindSpillForms(const CBitVector& spilled, bool takesCodelessDefinitions)
{
    for (const CAllocationProgram::SBlock& block : m_program.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            if (instruction.IsRemoved() || (IsCodelessDefinition(instruction.Opcode()) && !takesCodelessDefinitions))
                continue;
            for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
            {
                const SIROperand& destination = instruction.Destination(index);
                const uint32_t first = destination.Register();
                if (!destination.IsPresent() || first >= m_formOf.Size() || !spilled.Test(first))
                    continue;
                const uint32_t rows = std::min(destination.RegisterCount(), m_formOf.Size() - first);
                // A value goes to memory in the form of its whole, its widest definition with code, whichever comes
                // first: a part of it written before, in fewer lanes, would otherwise give it fewer slots and narrower
                // messages, and the lanes outside the part would never reach memory. A definition that is not wider keeps
                // the layout and width of the value's first registers, so that its slots hold one arrangement, and gives
                // only the registers that it writes first a form, in the lanes that they hold in it.
                SSpillForm form = FormOfDefinition(instruction, index);
                const SSpillForm& held = m_formOf[first];
                const bool isWhole = held.width == 0 || (!takesCodelessDefinitions && form.width > held.width);
                if (!isWhole)
                {
                    form.layout = held.layout;
                    form.width = held.width;
                    form.storesEveryLane = held.storesEveryLane;
                }
                // A register of dwords, packed words or 64-bit values holds the next lanes of the one before it, up to
                // the width, so a store of a later register (or pair of them) alone, after a definition of it, keeps to
                // those lanes.
                const uint32_t rowLanes = m_map.HasHalfRegisters()              ? 0
                                          : form.layout == IR_TYPE_SIZE::BITS32 ? g_cDwordRowLanes
                                          : form.layout == IR_TYPE_SIZE::BITS16 ? 2 * g_cDwordRowLanes
                                                                                : g_cSixtyFourBitRowLanes;
                const uint32_t rowsOfLanes = rowLanes != 0 ? std::max(instruction.Width() / rowLanes, 1u) : 1;
                for (uint32_t row = 0; row < rows; ++row)
                {
                    if (!isWhole && m_formOf[first + row].width != 0)
                        continue;
                    m_formOf[first + row] = form;
                    // A part of a split holds the lanes of the register that it takes, not those of its own place: the
                    // second half of a 16-lane value, split into its halves, holds lanes 8 to 15 in its one register, and
                    // that of a 64-bit one lanes 8 to 11 and 12 to 15 in its two.
                    const uint32_t quarter = form.layout == IR_TYPE_SIZE::BITS32 && rowLanes != 0
                                                 ? CAllocationProgram::FindLaneQuarter(instruction, index, row)
                                                 : CAllocationProgram::NOT_FOUND;
                    const uint32_t place = PlaceAmongLanes(instruction, index, row);
                    m_formOf[first + row].channelGroup =
                        quarter != CAllocationProgram::NOT_FOUND
                            ? quarter
                            : instruction.ChannelGroup() + place % rowsOfLanes * rowLanes / g_cDwordRowLanes;
                }
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::PrepareSpillSlots(CRegisterRangeTable& table, const CBitVector& spilled, uint32_t& valueCount,
                                                CBitVector& temporaries)
{
    m_recomputed.FreeStorage();
    TARN_TRY_ALLOC(m_slotOf.Assign(table.GetRegisterCount(), NO_SLOT) && m_copyOf.Assign(table.GetRegisterCount(), NO_SLOT) &&
                   m_formOf.Assign(table.GetRegisterCount(), SSpillForm{}) && m_recomputed.Resize(table.GetRegisterCount()));
    TARN_TRY(FindSpillForms(spilled));
    for (uint32_t id = 0; id < table.GetRangeCount(); ++id)
    {
        const CRegisterRangeEntry* range = table.GetRange(id);
        if (!range || !spilled.Test(range->first))
            continue;
        if (range->tag == RANGE_TAG::EXTRA)
        {
            // The general registers are ordinary values: they may go to memory in a later attempt. Each flag register of
            // the range has its own part of them, since an instruction of one instance names only its own flag register.
            const uint32_t registers = FlagCopyRegisterCount(range->count);
            uint32_t first = 0;
            TARN_TRY(NewValues(registers, valueCount, temporaries, first, false));
            for (uint32_t row = 0; row < range->count; ++row)
                m_copyOf[range->first + row] = first + row * (registers / range->count);
            continue;
        }
        TARN_REQUIRE(range->tag == RANGE_TAG::ORDINARY);
        if (IsRecomputed(m_rematerialization, *range))
        {
            for (uint32_t row = 0; row < range->count; ++row)
                m_recomputed.Assign(range->first + row, true);
            continue;
        }
        const SSpillForm& form = m_formOf[range->first];
        const uint32_t perRegister = SlotsPerRegister(form);
        const uint32_t first = m_map.GetNextSpillSlot();
        for (uint32_t row = 0; row < range->count; ++row)
            m_slotOf[range->first + row] = first + row * perRegister;
        // The halves of 64-bit values go in whole pairs of slots.
        const uint32_t slots = form.layout == IR_TYPE_SIZE::BITS64 ? RoundUp(range->count, 2) : range->count * perRegister;
        m_map.SetSpillSlotCount(m_map.GetSpillSlotCount() + slots);
    }
    // Slots are not shared between spilled values, so a program can spill more than a scratch message reaches.
    if (m_map.GetNextSpillSlot() > g_cAddressableScratchSlots)
        return TARN_FAIL("the spilled values need more scratch slots than a scratch message can address");
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::NewValues(uint32_t count, uint32_t& valueCount, CBitVector& temporaries, uint32_t& first,
                                        bool isTemporary)
{
    first = valueCount;
    valueCount += count;
    if (temporaries.Size() < valueCount)
        TARN_TRY_ALLOC(temporaries.Resize(std::max(valueCount, temporaries.Size() * 2)));
    for (uint32_t value = first; isTemporary && value < valueCount; ++value)
        TARN_TRY_ALLOC(temporaries.Set(value));
    return ErrorCode::Ok();
}

uint32_t CSpillCodeInserter::FlagCopyRegisterCount(uint32_t flagCount) const
{
    // A flag of 32 lanes is two flag registers spread over two pairs; a narrower one takes one row of general registers.
    return flagCount >= 2 ? 4 : std::clamp(m_map.GetRowCount(), 1u, 2u);
}

ErrorCode CSpillCodeInserter::MakeFlagCopy(bool isToFlag, const CIRInstruction& near, uint32_t channelGroup, uint32_t flag,
                                           uint32_t flagCount, uint32_t registers, CIRInstructionRef& made)
{
    const uint32_t registerCount = FlagCopyRegisterCount(flagCount);
    const uint32_t width = FlagCopyWidth(near.Width(), registerCount, m_map.HasHalfRegisters());
    CIRDataMovementRef copy;
    TARN_TRY(CreateDataMovementInstruction(copy, near.Block()->Pool(),
                                           isToFlag ? IR_OPCODE::LANES_TO_FLAG : IR_OPCODE::FLAG_TO_LANES, m_platform, width,
                                           registerCount));
    const uint32_t parts = isToFlag ? copy->GetCountedSourceCount() : copy->GetDestinationCount();
    TARN_REQUIRE(parts != 0 && registerCount % parts == 0);
    for (uint32_t part = 0; part < parts; ++part)
    {
        SIROperand& side = isToFlag ? copy->Source(part) : copy->Destination(part);
        side.SetRegister(registers + part * (registerCount / parts));
    }
    (isToFlag ? copy->FlagDestination() : copy->FlagSource()).SetRegister(flag);
    copy->SetChannelGroup(FlagCopyChannelGroup(channelGroup, width));
    // Both run under the mask of the instruction beside them, over the lanes of the whole flag where that is wider than the
    // instruction. A spread writes only the enabled lanes, so that definitions on other ways keep their lanes; the flag set for
    // a reader changes only the bits of the enabled lanes, since the lanes that wait elsewhere may keep another value in the
    // same flag register.
    copy->SetNoMask(near.IsNoMask());
    copy->SetOrigin(near.Origin());
    made = std::move(copy);
    ++m_flagCopyCount;
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::InsertFlagCopies(CBasicBlock& block, CIRPosition position, const CBitVector& spilled,
                                               uint32_t& valueCount, CBitVector& temporaries)
{
    CIRInstruction& instruction = *position;
    const CIRPosition next = position.Next();
    // Which flag destinations keep part of their own old value, told before the sources below are renamed.
    const uint32_t flagDestinations = instruction.GetFlagDestinationCount();
    TARN_REQUIRE(flagDestinations <= 32);
    uint32_t keepsOwnValue = 0;
    for (uint32_t index = 0; index < flagDestinations; ++index)
    {
        if (m_program.ReadsOldValue(instruction, instruction.GetDestinationCount() + index))
            keepsOwnValue |= 1u << index;
    }
    struct SCopy
    {
        uint32_t flag;
        uint32_t fresh;
    };
    CArray<SCopy> copies;
    // Reads (and the old value that a predicated or partial write keeps of its own) come back into one fresh flag per spilled
    // flag.
    auto bringIn = [&](SIROperand& operand, uint32_t channelGroup, uint32_t& fresh) -> ErrorCode {
        for (const SCopy& copy : copies)
        {
            if (copy.flag == operand.Register())
            {
                fresh = copy.fresh;
                return ErrorCode::Ok();
            }
        }
        // Copies are made for a flag range as a whole; an operand that names only part of one is not copied.
        TARN_REQUIRE(m_copyOf[operand.Register()] != NO_SLOT);
        TARN_TRY(NewValues(operand.RegisterCount(), valueCount, temporaries, fresh));
        CIRInstructionRef made;
        TARN_TRY(
            MakeFlagCopy(true, instruction, channelGroup, fresh, operand.RegisterCount(), m_copyOf[operand.Register()], made));
        TARN_TRY(block.InsertInstructionBefore(position, std::move(made)));
        return ErrorCode::Allocated(copies.Append(SCopy{operand.Register(), fresh}));
    };
    for (uint32_t index = 0; index < instruction.GetFlagSourceCount(); ++index)
    {
        SIROperand& source = instruction.FlagSource(index);
        if (!source.IsPresent() || source.IsImmediate() || source.RegisterCount() == 0 || !spilled.Test(source.Register()))
            continue;
        uint32_t fresh = 0;
        const SOperandRole role{.isSource = true, .isFlag = true, .index = instruction.GetCountedSourceCount() + index};
        TARN_TRY(bringIn(source, CAllocationProgram::FlagChannelGroup(instruction, role), fresh));
        source.SetRegister(fresh);
    }
    for (uint32_t index = 0; index < flagDestinations; ++index)
    {
        SIROperand& destination = instruction.FlagDestination(index);
        if (!destination.IsPresent() || destination.RegisterCount() == 0 || !spilled.Test(destination.Register()))
            continue;
        const uint32_t flag = destination.Register();
        TARN_REQUIRE(m_copyOf[flag] != NO_SLOT);
        uint32_t fresh = 0;
        if (keepsOwnValue & (1u << index))
            TARN_TRY(bringIn(destination, instruction.ChannelGroup(), fresh));
        else
            TARN_TRY(NewValues(destination.RegisterCount(), valueCount, temporaries, fresh));
        instruction.SetFlagDestinationRegister(fresh, index);
        CIRInstructionRef made;
        TARN_TRY(MakeFlagCopy(false, instruction, instruction.ChannelGroup(), fresh, destination.RegisterCount(), m_copyOf[flag],
                              made));
        TARN_TRY(block.InsertInstructionBefore(next, std::move(made)));
    }
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::MakeScratchAccess(bool isStore, const CIRInstruction& near, const SSpillForm& form, uint32_t value,
                                                uint32_t count, uint32_t slot, bool isEveryLane, uint32_t& valueCount,
                                                CBitVector& temporaries, CIRInstructionRef& made)
{
    // Words and 64-bit values keep the width of their definition, 64-bit values within the lanes of the registers moved, so
    // that an access of a later pair alone moves that pair's lanes and no register past it; dwords are sized by the
    // instruction beside the access.
    uint32_t width = ScratchWidth(IR_TYPE_SIZE::BITS32, !isStore, near.Width(), count, false, m_map.HasHalfRegisters());
    if (form.layout == IR_TYPE_SIZE::BITS64 && form.width != 0)
        width = std::min(form.width, std::max(count * g_cSixtyFourBitRowLanes, g_cDwordRowLanes));
    else if (form.layout != IR_TYPE_SIZE::BITS32 && form.width != 0)
        width = form.width;
    CRefPtr<CIRScratchInstructionLoomA> access;
    // A store builds its message in registers of its own: the value may lie anywhere, register 0 or a half register included.
    TARN_TRY(CreateScratchInstruction(access, near.Block()->Pool(), isStore ? IR_OPCODE::STORE_SCRATCH : IR_OPCODE::LOAD_SCRATCH,
                                      m_platform, width, 8, count, form.layout, false));
    access->Source(0).SetRegister(m_headerRegister);
    if (m_map.HasHalfRegisters())
        access->SpreadPayloadOverHalfRegisters();
    if (isStore)
    {
        access->Source(1).SetRegister(value);
        access->SetSourceImmediate(2, slot);
        // A store writes the lanes that its definition wrote: one written regardless of the mask, a message's response
        // among them, holds data in lanes that this block may not run, such as the elements of a uniform load that every
        // lane reads.
        if (form.width != 0)
            access->SetChannelGroup(form.channelGroup);
        if (isEveryLane || form.storesEveryLane)
            access->SetNoMask();
    }
    else
    {
        access->SetDestinationRegister(0, value);
        access->SetSourceImmediate(1, slot);
        // A fill has to reach every lane, enabled or not.
        access->SetNoMask();
    }
    // The message payload of a store and the buffer of a fill are fresh values.
    for (uint32_t index = isStore ? 0 : 1; index < access->GetDestinationCount(); ++index)
    {
        SIROperand& buffer = access->Destination(index);
        uint32_t first = 0;
        TARN_TRY(NewValues(buffer.RegisterCount(), valueCount, temporaries, first));
        buffer.SetRegister(first);
    }
    access->SetOrigin(near.Origin());
    made = std::move(access);
    return ErrorCode::Ok();
}

bool CSpillCodeInserter::IsCopyOfSpilledValueOntoItself(const CIRInstruction& instruction, const CBitVector& spilled)
{
    // Splits and combines onto their own registers stay: each part is a value of its own.
    if (!IsCopyOpcode(instruction.Opcode()) || instruction.GetDestinationCount() != 1 || instruction.HasSideEffects() ||
        !instruction.IsIdentityCopy(nullptr))
        return false;
    const SIROperand& destination = instruction.Destination(0);
    return destination.IsPresent() && destination.Register() < spilled.Size() && spilled.Test(destination.Register());
}

bool CSpillCodeInserter::DefinesOnlyRecomputed(const CIRInstruction& instruction) const
{
    if (instruction.HasSideEffects())
        return false;
    bool writesAny = false;
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        for (uint32_t row = 0; destination.IsPresent() && row < destination.RegisterCount(); ++row)
        {
            if (!m_recomputed.Test(destination.Register() + row))
                return false;
            writesAny = true;
        }
    }
    return writesAny;
}

ErrorCode CSpillCodeInserter::MakeRecomputation(const CRematerializationAnalysis::SDefinition& definition, uint32_t registers,
                                                uint32_t& valueCount, CBitVector& temporaries, CIRInstructionRef& made)
{
    made = definition.load->Clone();
    TARN_TRY_ALLOC(made);
    for (uint32_t slot = 0; slot < made->GetDestinationSlotCount(); ++slot)
    {
        SIROperand& destination = made->Destination(slot);
        if (!destination.IsPresent())
            continue;
        uint32_t first = registers;
        if (slot != definition.slot)
            TARN_TRY(NewValues(destination.RegisterCount(), valueCount, temporaries, first));
        made->SetDestinationRegister(slot, first);
    }
    // The load's sources are immediates, so its copy computes the same wherever it runs; it reaches every lane, as a fill
    // does, since the reader may read lanes that the load's own lanes left out.
    made->SetNoMask();
    ++m_recomputationCount;
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::InsertRecomputation(CBasicBlock& block, CIRPosition before, const CIRInstruction& reader,
                                                  const SIROperand& operand, uint32_t& fresh, uint32_t& valueCount,
                                                  CBitVector& temporaries)
{
    CArray<CRematerializationAnalysis::SLoadRun> runs;
    bool isRebuilt = false;
    TARN_TRY(m_rematerialization->FindLoadRuns(operand.Register(), operand.RegisterCount(), runs, isRebuilt));
    // The analysis refused every value that some operand reads in a way that copies of loads cannot give.
    TARN_REQUIRE(isRebuilt);
    if (runs.Size() == 1)
    {
        // One load, of which the operand may read a part: the copy writes all of it.
        const CRematerializationAnalysis::SDefinition& definition = runs[0].definition;
        uint32_t registers = 0;
        TARN_TRY(NewValues(definition.load->Destination(definition.slot).RegisterCount(), valueCount, temporaries, registers));
        CIRInstructionRef made;
        TARN_TRY(MakeRecomputation(definition, registers, valueCount, temporaries, made));
        made->SetOrigin(reader.Origin());
        TARN_TRY(block.InsertInstructionBefore(before, std::move(made)));
        fresh = registers + definition.part;
        return ErrorCode::Ok();
    }
    // Loads side by side, each of the whole of its destination.
    TARN_TRY(NewValues(operand.RegisterCount(), valueCount, temporaries, fresh));
    for (const CRematerializationAnalysis::SLoadRun& run : runs)
    {
        CIRInstructionRef made;
        TARN_TRY(MakeRecomputation(run.definition, fresh + run.offset, valueCount, temporaries, made));
        made->SetOrigin(reader.Origin());
        TARN_TRY(block.InsertInstructionBefore(before, std::move(made)));
    }
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::InsertBlockSpillCode(CBasicBlock& block, const CBitVector& spilled, uint32_t& valueCount,
                                                   CBitVector& temporaries)
{
    CIRInstructionList& instructions = block.Instructions();
    for (CIRPosition position = instructions.begin(); position != instructions.end();)
    {
        const CIRPosition next = position.Next();
        CIRInstruction& instruction = *position;
        if (instruction.IsRemoved())
        {
            position = next;
            continue;
        }
        // A definition of values that are computed again where they are read has no reader left; it goes, but only once
        // every copy of its load has been made.
        if (DefinesOnlyRecomputed(instruction))
        {
            TARN_TRY_ALLOC(m_removals.Append(SRemoval{&block, position}));
            position = next;
            continue;
        }
        // A copy of a spilled value onto itself, which coalescing leaves where it joined the two sides, moves nothing:
        // filled, copied and stored again, it would take the value through memory and back for no change.
        if (IsCopyOfSpilledValueOntoItself(instruction, spilled))
        {
            TARN_TRY_ALLOC(m_removals.Append(SRemoval{&block, position}));
            ++m_droppedCopies;
            position = next;
            continue;
        }
        TARN_TRY(InsertFlagCopies(block, position, spilled, valueCount, temporaries));

        // Fills for the sources (and for destinations that keep part of their own old value); one fill serves every
        // operand of the instruction that reads the same registers.
        CArray<SFill> fills;
        TARN_TRY(InsertFills(block, position, instruction, spilled, valueCount, temporaries, fills));

        // Stores after the definitions, from fresh values; a destination that keeps part of its own old value writes into
        // the value its fill brought.
        TARN_TRY(InsertStores(block, instruction, fills, next, spilled, valueCount, temporaries));
        position = next;
    }
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::InsertFills(CBasicBlock& block, CIRPosition position, CIRInstruction& instruction,
                                          const CBitVector& spilled, uint32_t& valueCount, CBitVector& temporaries,
                                          CArray<SFill>& fills)
{
    ErrorCode status = ErrorCode::Ok();
    CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole role) {
        if (!status.Succeeded() || role.isFlag || (!role.isSource && !m_program.ReadsOldValue(instruction, role.index)) ||
            !spilled.Test(operand.Register()))
            return;
        for (const SFill& fill : fills)
        {
            if (fill.value == operand.Register() && fill.count == operand.RegisterCount())
            {
                operand.SetRegister(fill.fresh);
                return;
            }
        }
        SFill fill{operand.Register(), operand.RegisterCount(), 0};
        const bool isRecomputed = m_recomputed.Test(fill.value);
        if (isRecomputed)
            status = InsertRecomputation(block, position, instruction, operand, fill.fresh, valueCount, temporaries);
        else
        {
            status = NewValues(fill.count, valueCount, temporaries, fill.fresh);
            if (status.Succeeded())
                status = InsertScratchAccesses(false, block, position, instruction, fill.value, fill.fresh, fill.count, false,
                                               valueCount, temporaries);
        }
        if (status.Succeeded())
            status = ErrorCode::Allocated(fills.Append(fill));
        if (status.Succeeded())
        {
            operand.SetRegister(fill.fresh);
            m_fillCount += !isRecomputed;
        }
    });
    return status;
}

ErrorCode CSpillCodeInserter::InsertStores(CBasicBlock& block, CIRInstruction& instruction, const CArray<SFill>& fills,
                                           CIRPosition next, const CBitVector& spilled, uint32_t& valueCount,
                                           CBitVector& temporaries)
{
    CIRPosition storeAt = next;
    for (uint32_t index = instruction.GetDestinationCount(); index-- > 0;)
    {
        SIROperand& destination = instruction.Destination(index);
        if (!destination.IsPresent())
            continue;
        // The fill renamed such an operand already; find which spilled value it stands for.
        const SFill* filled = nullptr;
        for (const SFill& fill : fills)
        {
            if (fill.fresh == destination.Register())
            {
                filled = &fill;
                break;
            }
        }
        if (filled)
        {
            TARN_TRY(StoreAfter(block, instruction, index, filled->value, filled->fresh, filled->count, storeAt, valueCount,
                                temporaries));
            continue;
        }
        const uint32_t value = destination.Register();
        if (!spilled.Test(value))
            continue;
        uint32_t fresh = 0;
        TARN_TRY(NewValues(destination.RegisterCount(), valueCount, temporaries, fresh));
        instruction.SetDestinationRegister(index, fresh);
        // A recomputed value needs no store: its readers compute it again. What the instruction writes there is dead.
        if (m_recomputed.Test(value))
            continue;
        TARN_TRY(
            StoreAfter(block, instruction, index, value, fresh, destination.RegisterCount(), storeAt, valueCount, temporaries));
    }
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::InsertScratchAccesses(bool isStore, CBasicBlock& block, CIRPosition before,
                                                    const CIRInstruction& near, uint32_t value, uint32_t fresh, uint32_t count,
                                                    bool isEveryLane, uint32_t& valueCount, CBitVector& temporaries)
{
    TARN_REQUIRE(value + count <= m_formOf.Size());
    const SSpillForm& form = m_formOf[value];
    // A message of 64-bit values covers one component: two registers of eight lanes, or four of sixteen. Each goes in the
    // lanes of the registers that it moves.
    const uint32_t step = form.layout == IR_TYPE_SIZE::BITS64 && form.width != 0 ? form.width / g_cSixtyFourBitRowLanes : count;
    for (uint32_t offset = 0; offset < count; offset += step)
    {
        const uint32_t slot = m_slotOf[value + offset];
        TARN_REQUIRE(slot != NO_SLOT);
        CIRInstructionRef made;
        TARN_TRY(MakeScratchAccess(isStore, near, m_formOf[value + offset], fresh + offset, std::min(step, count - offset), slot,
                                   isEveryLane, valueCount, temporaries, made));
        TARN_TRY(block.InsertInstructionBefore(before, std::move(made)));
    }
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::StoreAfter(CBasicBlock& block, const CIRInstruction& instruction, uint32_t destination,
                                         uint32_t value, uint32_t fresh, uint32_t count, CIRPosition before, uint32_t& valueCount,
                                         CBitVector& temporaries)
{
    const bool isEveryLane = CAllocationProgram::WritesEveryLane(instruction, destination);
    TARN_TRY(InsertScratchAccesses(true, block, before, instruction, value, fresh, count, isEveryLane, valueCount, temporaries));
    ++m_storeCount;
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::InsertSpillCode(CRegisterRangeTable& table, const CBitVector& spilled, uint32_t& valueCount,
                                              CBitVector& temporaries, const CRematerializationAnalysis* rematerialization)
{
    m_rematerialization = rematerialization;
    m_removals.Clear();
    m_droppedCopies = 0;
    TARN_TRY(PrepareSpillSlots(table, spilled, valueCount, temporaries));
    for (const CAllocationProgram::SBlock& block : m_program.Blocks())
        TARN_TRY(InsertBlockSpillCode(*block.block, spilled, valueCount, temporaries));
    for (const SRemoval& removal : m_removals)
        removal.block->RemoveInstruction(removal.position);
    m_removedDefinitionCount += m_removals.Size() - m_droppedCopies;
    m_removals.FreeStorage();
    m_slotOf.FreeStorage();
    m_copyOf.FreeStorage();
    m_formOf.FreeStorage();
    m_recomputed.FreeStorage();
    m_rematerialization = nullptr;
    return ErrorCode::Ok();
}

namespace
{

/// For each main register, the scratch slot whose data it holds, within one block.
class CSlotCopies
{
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    explicit CSlotCopies(CWordArray& slots) : m_slots(slots) {}

    void Forget(uint32_t first, uint32_t count)
    {
        for (uint32_t row = 0; row < count && first + row < m_slots.Size(); ++row)
            m_slots[first + row] = NONE;
    }
    void ForgetAll()
    {
        for (uint32_t& slot : m_slots.Span())
            slot = NONE;
    }
    /// `first` holds `count` registers' slots from `slot`, `stride` slots to a register; no other register holds them any
    /// more.
    void Hold(uint32_t first, uint32_t slot, uint32_t count, uint32_t stride)
    {
        for (uint32_t& held : m_slots.Span())
            held = held != NONE && held >= slot && held - slot < count * stride ? NONE : held;
        for (uint32_t row = 0; row < count && first + row < m_slots.Size(); ++row)
            m_slots[first + row] = slot + row * stride;
    }
    /// The first of `count` registers that hold the slots from `slot` and do not overlap the `count` from `avoid`, or NONE.
    uint32_t Find(uint32_t slot, uint32_t count, uint32_t avoid, uint32_t stride) const
    {
        for (uint32_t first = 0; first + count <= m_slots.Size(); ++first)
        {
            bool holds = first + count <= avoid || avoid + count <= first;
            for (uint32_t row = 0; holds && row < count; ++row)
                holds = m_slots[first + row] == slot + row * stride;
            if (holds)
                return first;
        }
        return NONE;
    }

private:
    CWordArray& m_slots;
};

/// The slots that a register of the access's value takes: two for sixteen words spread over dwords.
uint32_t SlotStride(const CIRInstruction& access, const SIROperand& value)
{
    return access.Width() == 16 && value.View() == SOperandView{OPERAND_SELECTOR::BITS16, true} ? 2 : 1;
}

} // namespace

ErrorCode CSpillCodeInserter::ReuseFilledRegisters(const CAllocationProgram& program, const PLATFORM_STR& platform,
                                                   uint32_t budget, uint32_t& reusedCount)
{
    CWordArray slots;
    TARN_TRY_ALLOC(slots.Resize(budget));
    CSlotCopies copies(slots);
    for (const CAllocationProgram::SBlock& entry : program.Blocks())
    {
        CBasicBlock& block = *entry.block;
        copies.ForgetAll();
        CIRInstructionList& instructions = block.Instructions();
        for (CIRPosition position = instructions.begin(); position != instructions.end();)
        {
            CIRInstruction& instruction = *position;
            // The message payload of a write and the buffer of a fill are overwritten, whatever they held.
            for (uint32_t index = instruction.IsScratchRead() ? 1 : 0;
                 (instruction.IsScratchWrite() || instruction.IsScratchRead()) && index < instruction.GetDestinationCount();
                 ++index)
            {
                const SIROperand& buffer = instruction.Destination(index);
                if (buffer.IsPresent())
                    copies.Forget(buffer.Register(), buffer.RegisterCount());
            }
            if (instruction.IsScratchWrite())
            {
                const SIROperand& value = instruction.Source(1);
                copies.Hold(value.Register(), instruction.Source(2).Immediate(), value.RegisterCount(),
                            SlotStride(instruction, value));
                position = position.Next();
                continue;
            }
            if (!instruction.IsScratchRead())
            {
                // A routine that a call enters may write any register that no value lives in across the call.
                if (instruction.Opcode() == IR_OPCODE::CALL)
                    copies.ForgetAll();
                // Flags never hold a slot's data.
                for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
                {
                    const SIROperand& destination = instruction.Destination(index);
                    if (destination.IsPresent())
                        copies.Forget(destination.Register(), destination.RegisterCount());
                }
                position = position.Next();
                continue;
            }
            const SIROperand& target = instruction.Destination(0);
            const uint32_t slot = instruction.Source(1).Immediate();
            const uint32_t count = target.RegisterCount();
            const uint32_t stride = SlotStride(instruction, target);
            const uint32_t holder = copies.Find(slot, count, target.Register(), stride);
            copies.Hold(target.Register(), slot, count, stride);
            if (holder == CSlotCopies::NONE)
            {
                position = position.Next();
                continue;
            }
            // The fill reaches every lane, and so does the copy that replaces it; packed words are copied as such.
            const SMoveAttributes attributes{.halfClass = instruction.ChannelGroup(),
                                             .flagByte = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK),
                                             .executionWidth = instruction.Width(),
                                             .selector = static_cast<uint8_t>(target.Selector()),
                                             .kind = MOVE_KIND::EXPLICIT,
                                             .subRegisterFlag = target.IsPacked()};
            CIRInstructionRef move;
            TARN_TRY(CreateBlockCopyMove(platform, block.Pool(), target.Register(), holder, count, attributes, move));
            move->SetOrigin(instruction.Origin());
            TARN_TRY(block.InsertInstructionBefore(position, std::move(move)));
            position = block.RemoveInstruction(position);
            ++reusedCount;
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
