// Spill code of the general allocator. Every register of a spilled range gets a scratch slot; each instruction that reads a
// spilled value first fills a fresh value from its slots, and each one that writes it writes a fresh value that a scratch
// write then stores. The fresh values live only from the fill to the reader or from the writer to the store, and the next
// colouring attempt never spills them again. A flag cannot go to memory: a spilled flag is spread into general registers after
// each definition, and each instruction that reads it first sets a fresh flag from those registers.
#pragma once

#include "regalloc/allocation_program.h"
#include "regalloc/range_interference_table.h"
#include "regalloc/register_map.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CSpillCodeInserter
{
public:
    /// `headerRegister` is the payload register that scratch messages take as their header; it must be bound.
    CSpillCodeInserter(const CAllocationProgram& program, CRegisterMap& map, const PLATFORM_STR& platform,
                       uint32_t headerRegister)
        : m_program(program), m_map(map), m_platform(platform), m_headerRegister(headerRegister)
    {
    }

    /// Inserts the fills and stores of every range in `spilled`. `valueCount` grows by the fresh values, which
    /// `temporaries` gets; `fillCount` and `storeCount` count what was inserted.
    [[nodiscard]] ErrorCode InsertSpillCode(CRegisterRangeTable& table, const CBitVector& spilled, uint32_t& valueCount,
                                            CBitVector& temporaries);

    /// After write-back, in each block: a fill whose slots a register still holds, because it stored them or filled them
    /// before, becomes a copy from that register. `budget` main registers are followed; `reusedCount` counts the fills.
    [[nodiscard]] static ErrorCode ReuseFilledRegisters(const CAllocationProgram& program, const PLATFORM_STR& platform,
                                                        uint32_t budget, uint32_t& reusedCount);

    uint32_t GetFillCount() const { return m_fillCount; }
    uint32_t GetStoreCount() const { return m_storeCount; }
    /// Copies of spilled flags into general registers and back.
    uint32_t GetFlagCopyCount() const { return m_flagCopyCount; }

private:
    [[nodiscard]] ErrorCode PrepareSpillSlots(CRegisterRangeTable& table, const CBitVector& spilled, uint32_t& valueCount,
                                              CBitVector& temporaries);
    /// Copies every spilled flag that `instruction` reads into a fresh flag in front of it, gives every spilled flag that it
    /// writes a fresh flag, and spreads that one into the flag's general registers after it.
    [[nodiscard]] ErrorCode InsertFlagCopies(CBasicBlock& block, CIRPosition position, const CBitVector& spilled,
                                             uint32_t& valueCount, CBitVector& temporaries);
    [[nodiscard]] ErrorCode InsertBlockSpillCode(CBasicBlock& block, const CBitVector& spilled, uint32_t& valueCount,
                                                 CBitVector& temporaries);
    /// A scratch access of `count` registers from `value` to slot `slot`, or from the slot into the value; the registers
    /// that the message needs besides come from fresh values.
    [[nodiscard]] ErrorCode MakeScratchAccess(bool isStore, const CIRInstruction& near, uint32_t value, uint32_t count,
                                              uint32_t slot, uint32_t& valueCount, CBitVector& temporaries,
                                              CIRInstructionRef& made);
    /// Stores `count` registers of `fresh` to the slots of `value`, in front of `before`.
    [[nodiscard]] ErrorCode StoreAfter(CBasicBlock& block, const CIRInstruction& instruction, uint32_t value, uint32_t fresh,
                                       uint32_t count, CIRPosition before, uint32_t& valueCount, CBitVector& temporaries);
    /// Fresh values; spill code's own (`isTemporary`) are never spilled again.
    [[nodiscard]] ErrorCode NewValues(uint32_t count, uint32_t& valueCount, CBitVector& temporaries, uint32_t& first,
                                      bool isTemporary = true);
    /// The general registers that hold a flag of `flagCount` flag registers.
    uint32_t FlagCopyRegisterCount(uint32_t flagCount) const;
    /// A copy of the flag `flag` into the general registers from `registers` (`isToFlag`: the other way), at least as wide
    /// as `near` and in its channel group.
    [[nodiscard]] ErrorCode MakeFlagCopy(bool isToFlag, const CIRInstruction& near, uint32_t flag, uint32_t flagCount,
                                         uint32_t registers, CIRInstructionRef& made);

    const CAllocationProgram& m_program;
    CRegisterMap& m_map;
    PLATFORM_STR m_platform;
    uint32_t m_headerRegister;
    /// The first slot of each spilled value; NO_SLOT for the others.
    CWordArray m_slotOf;
    /// For each spilled flag, the first general register that holds it; NO_SLOT for the others.
    CWordArray m_copyOf;
    uint32_t m_fillCount = 0;
    uint32_t m_storeCount = 0;
    uint32_t m_flagCopyCount = 0;
    static constexpr uint32_t NO_SLOT = UINT32_MAX;
};

} // namespace TARN
