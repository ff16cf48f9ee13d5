/*
 * Moves the ranges marked as spilled to scratch memory. InsertSpillCode first gives the registers
 * of those ranges their slots, for the whole program at once because the blocks share that table.
 * It then rewrites block by block: an operand that reads a spilled value is renamed to a fresh
 * value filled just before the instruction, and a destination to one stored just after it. Fresh
 * numbers extend the caller's value count and are marked in its set of temporaries, so the two
 * belong together.
 */
#include "regalloc/spill_code_inserter.h"

#include "ir/kinds/scratch/scratch_instruction.h"

#include <algorithm>

namespace TARN
{

// `spilled` is tested at a range's first value alone, so a range gets slots whole or not at all.
// Its registers take slots one by one in row order, because a scratch access of several registers
// names just the slot of the first.
ErrorCode CSpillCodeInserter::PrepareSpillSlots(CRegisterRangeTable& table, const CBitVector& spilled)
{
    TARN_TRY_ALLOC(m_slotOf.Assign(table.GetRegisterCount(), NO_SLOT));
    for (uint32_t id = 0; id < table.GetRangeCount(); ++id)
    {
        const CRegisterRangeEntry* range = table.GetRange(id);
        if (!range || !spilled.Test(range->first))
            continue;
        // Flag values would travel through copies into general registers, which this allocator does not make.
        TARN_REQUIRE(range->tag == RANGE_TAG::ORDINARY);
        for (uint32_t row = 0; row < range->count; ++row)
        {
            m_slotOf[range->first + row] = m_map.GetNextSpillSlot();
            m_map.SetSpillSlotCount(m_map.GetSpillSlotCount() + 1);
        }
    }
    return ErrorCode::Ok();
}

// Hands out consecutive numbers from the end of the numbering. With 100 values, a set of 100 bits
// and a count of 2, `first` is 100, the value count becomes 102 and the set grows to max(102, 200)
// = 200 bits; doubling spares later calls a resize each time.
ErrorCode CSpillCodeInserter::NewValues(uint32_t count, uint32_t& valueCount, CBitVector& temporaries, uint32_t& first)
{
    first = valueCount;
    valueCount += count;
    if (temporaries.Size() < valueCount)
        TARN_TRY_ALLOC(temporaries.Resize(std::max(valueCount, temporaries.Size() * 2)));
    for (uint32_t value = first; value < valueCount; ++value)
        TARN_TRY_ALLOC(temporaries.Set(value));
    return ErrorCode::Ok();
}

// Beside a 16-wide instruction, two registers go at width 16 and three at width 8; beside an
// 8-wide one, both go at width 8.
ErrorCode CSpillCodeInserter::MakeScratchAccess(bool isStore, const CIRInstruction& near, uint32_t value, uint32_t count,
                                                uint32_t slot, CIRInstructionRef& made)
{
    // Sixteen lanes move two registers at once; an odd count goes eight lanes at a time.
    const uint32_t width = count % 2 == 0 && near.Width() >= 16 ? 16 : 8;
    CRefPtr<CIRScratchInstructionLoomA> access;
    TARN_TRY(CreateScratchInstruction(access, near.Block()->Pool(), isStore ? IR_OPCODE::STORE_SCRATCH : IR_OPCODE::LOAD_SCRATCH,
                                      m_platform, width, 8, count, IR_TYPE_SIZE::BITS32, isStore));
    access->Source(0).SetRegister(m_headerRegister);
    if (isStore)
    {
        access->Source(1).SetRegister(value);
        access->SetSourceImmediate(2, slot);
    }
    else
    {
        access->Destination(0).SetRegister(value);
        access->SetSourceImmediate(1, slot);
        // A fill has to reach every lane, enabled or not.
        access->SetNoMask();
    }
    access->SetOrigin(near.Origin());
    made = std::move(access);
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::InsertBlockSpillCode(CBasicBlock& block, const CBitVector& spilled, uint32_t& valueCount,
                                                   CBitVector& temporaries)
{
    CIRInstructionList& instructions = block.Instructions();
    for (CIRPosition position = instructions.begin(); position != instructions.end();)
    {
        // Taken before anything is inserted: fills go in front of `position` and stores in front
        // of `next`, so the loop does not visit the new accesses or spill their operands again.
        const CIRPosition next = position.Next();
        CIRInstruction& instruction = *position;
        if (instruction.IsRemoved())
        {
            position = next;
            continue;
        }
        const bool isTied = CAllocationProgram::KeepsDestinationValue(instruction);

        // Fills for the sources (and for destinations that keep part of their old value); one fill serves every operand
        // of the instruction that reads the same registers.
        struct SFill
        {
            uint32_t value;
            uint32_t count;
            uint32_t fresh;
        };
        CArray<SFill> fills;
        // The callback cannot return an error, so the first failure is kept here and the remaining
        // operands are passed over.
        ErrorCode status = ErrorCode::Ok();
        CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole role) {
            if (!status.Succeeded() || role.isFlag || (!role.isSource && !isTied) || !spilled.Test(operand.Register()))
                return;
            for (const SFill& fill : fills)
            {
                // Both the first register and the count have to match: reads of one and of two
                // registers from the same value get separate fills.
                if (fill.value == operand.Register() && fill.count == operand.RegisterCount())
                {
                    operand.SetRegister(fill.fresh);
                    return;
                }
            }
            SFill fill{operand.Register(), operand.RegisterCount(), 0};
            status = NewValues(fill.count, valueCount, temporaries, fill.fresh);
            CIRInstructionRef made;
            if (status.Succeeded())
                status = MakeScratchAccess(false, instruction, fill.fresh, fill.count, m_slotOf[fill.value], made);
            if (status.Succeeded())
                status = block.InsertInstructionBefore(position, std::move(made));
            if (status.Succeeded())
                status = ErrorCode::Allocated(fills.Append(fill));
            if (status.Succeeded())
            {
                operand.SetRegister(fill.fresh);
                ++m_fillCount;
            }
        });
        TARN_TRY(status);

        // Stores after the definitions, from fresh values; a tied destination writes into the value its fill brought.
        CIRPosition storeAt = next;
        for (uint32_t index = instruction.GetDestinationCount(); index-- > 0;)
        {
            SIROperand& destination = instruction.Destination(index);
            if (!destination.IsPresent())
                continue;
            const uint32_t value = isTied ? UINT32_MAX : destination.Register();
            // A tied operand already carries the fill's fresh number, which `spilled` does not
            // describe, so it is looked up in the fills instead; no match means that the
            // destination was not spilled.
            if (isTied)
            {
                // The fill renamed the operand already; find which spilled value it stands for.
                for (const SFill& fill : fills)
                {
                    if (fill.fresh == destination.Register())
                    {
                        TARN_TRY(StoreAfter(block, instruction, fill.value, fill.fresh, fill.count, storeAt));
                        break;
                    }
                }
                continue;
            }
            if (!spilled.Test(value))
                continue;
            // An untied destination needs none of its old contents, so a fresh value without a
            // fill is enough.
            uint32_t fresh = 0;
            TARN_TRY(NewValues(destination.RegisterCount(), valueCount, temporaries, fresh));
            destination.SetRegister(fresh);
            TARN_TRY(StoreAfter(block, instruction, value, fresh, destination.RegisterCount(), storeAt));
        }
        position = next;
    }
    return ErrorCode::Ok();
}

// `value` serves only to find the slots; the data comes from `fresh`.
ErrorCode CSpillCodeInserter::StoreAfter(CBasicBlock& block, const CIRInstruction& instruction, uint32_t value, uint32_t fresh,
                                         uint32_t count, CIRPosition before)
{
    CIRInstructionRef made;
    TARN_TRY(MakeScratchAccess(true, instruction, fresh, count, m_slotOf[value], made));
    TARN_TRY(block.InsertInstructionBefore(before, std::move(made)));
    ++m_storeCount;
    return ErrorCode::Ok();
}

ErrorCode CSpillCodeInserter::InsertSpillCode(CRegisterRangeTable& table, const CBitVector& spilled, uint32_t& valueCount,
                                              CBitVector& temporaries)
{
    TARN_TRY(PrepareSpillSlots(table, spilled));
    for (const CAllocationProgram::SBlock& block : m_program.Blocks())
        TARN_TRY(InsertBlockSpillCode(*block.block, spilled, valueCount, temporaries));
    // The slots belong to this numbering, and the next call assigns the table anew.
    m_slotOf.FreeStorage();
    return ErrorCode::Ok();
}

} // namespace TARN
