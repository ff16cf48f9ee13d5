// Spill code of the general allocator. Every register of a spilled range gets a scratch slot; each instruction that reads a
// spilled value first fills a fresh value from its slots, and each one that writes it writes a fresh value that a scratch
// write then stores. The fresh values live only from the fill to the reader or from the writer to the store, and the next
// colouring attempt never spills them again. A flag cannot go to memory: a spilled flag is spread into general registers after
// each definition, and each instruction that reads it first sets a fresh flag from those registers.
//
// A value that always holds one constant, as the rematerialisation analysis finds, takes no slot: a copy of its load is made
// in front of each reader, into fresh values, and its definitions go.
//
// A slot holds one dword for each lane, and a store writes only the lanes that run. So a value goes to memory in the layout
// in which its definition writes its lanes: as dwords, as 16-bit words packed sixteen to a register, or as 64-bit values whose
// low and high halves take slots of their own. Every store and fill of a value uses the layout and width of its first
// definition, so that its slots always hold the same arrangement; one of a later register or pair alone keeps to the lanes
// that it holds.
#pragma once

#include "regalloc/allocation_program.h"
#include "regalloc/general/range_interference_table.h"
#include "regalloc/register_map.h"
#include "regalloc/spilling/rematerialization_analysis.h"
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
    /// `temporaries` gets; `fillCount` and `storeCount` count what was inserted. The ranges that a usable
    /// `rematerialization` lets compute again are computed again.
    [[nodiscard]] ErrorCode InsertSpillCode(CRegisterRangeTable& table, const CBitVector& spilled, uint32_t& valueCount,
                                            CBitVector& temporaries,
                                            const CRematerializationAnalysis* rematerialization = nullptr);
    /// Whether a spilled range is computed again rather than sent to memory.
    static bool IsRecomputed(const CRematerializationAnalysis* rematerialization, const CRegisterRangeEntry& range)
    {
        return rematerialization && rematerialization->IsUsable() && range.tag == RANGE_TAG::ORDINARY &&
               rematerialization->IsRangeRematerializable(range.first, range.count);
    }

    /// After write-back, in each block: a fill whose slots a register still holds, because it stored them or filled them
    /// before, becomes a copy from that register. `budget` main registers are followed; `reusedCount` counts the fills.
    [[nodiscard]] static ErrorCode ReuseFilledRegisters(const CAllocationProgram& program, const PLATFORM_STR& platform,
                                                        uint32_t budget, uint32_t& reusedCount);

    uint32_t GetFillCount() const { return m_fillCount; }
    uint32_t GetStoreCount() const { return m_storeCount; }
    /// Copies of spilled flags into general registers and back.
    uint32_t GetFlagCopyCount() const { return m_flagCopyCount; }
    /// Copies of loads made in front of readers, and the definitions of recomputed values removed.
    uint32_t GetRecomputationCount() const { return m_recomputationCount; }
    uint32_t GetRemovedDefinitionCount() const { return m_removedDefinitionCount; }

    /// The width of a scratch access of `count` registers in `layout` beside an instruction of `width` lanes (0: none); a fill
    /// names its value through a sub-register selector when `hasSelector`. `hasHalfRegisters` where two registers of the
    /// program share a native one.
    static uint32_t ScratchWidth(IR_TYPE_SIZE layout, bool isFill, uint32_t width, uint32_t count, bool hasSelector,
                                 bool hasHalfRegisters);
    /// The width of the copy of a flag into `registerCount` general registers or back, beside an instruction of `width`
    /// lanes.
    static uint32_t FlagCopyWidth(uint32_t width, uint32_t registerCount, bool hasHalfRegisters);
    /// The first group of eight lanes of a flag copy of `width` lanes beside an instruction that runs from `channelGroup` on.
    static uint32_t FlagCopyChannelGroup(uint32_t channelGroup, uint32_t width);

private:
    /// How a spilled value lies in its slots.
    struct SSpillForm
    {
        IR_TYPE_SIZE layout = IR_TYPE_SIZE::BITS32;
        /// The lanes of its accesses; 0 until a definition has been seen.
        uint32_t width = 0;
        uint32_t channelGroup = 0;
        /// The value goes to memory as dwords although its lanes are wider, so its stores write every lane.
        bool storesEveryLane = false;
    };

    /// Finds the form of every spilled value from its widest definition that has code (the first of them), or else from its
    /// first definition.
    [[nodiscard]] ErrorCode FindSpillForms(const CBitVector& spilled);
    /// Gives each register of a spilled value without a form the form of its first definition, of those without code only
    /// where `takesCodelessDefinitions`; a definition with code that is wider than the form of its first register gives its
    /// own form to every register that it writes.
    [[nodiscard]] ErrorCode FindSpillForms(const CBitVector& spilled, bool takesCodelessDefinitions);
    /// The form of a value that the destination `destination` of `instruction` defines, in the lanes of its first register.
    SSpillForm FormOfDefinition(const CIRInstruction& instruction, uint32_t destination) const;
    /// The slots that one register of a value of this form takes.
    static uint32_t SlotsPerRegister(const SSpillForm& form);
    [[nodiscard]] ErrorCode PrepareSpillSlots(CRegisterRangeTable& table, const CBitVector& spilled, uint32_t& valueCount,
                                              CBitVector& temporaries);
    /// Copies every spilled flag that `instruction` reads into a fresh flag in front of it, gives every spilled flag that it
    /// writes a fresh flag, and spreads that one into the flag's general registers after it.
    [[nodiscard]] ErrorCode InsertFlagCopies(CBasicBlock& block, CIRPosition position, const CBitVector& spilled,
                                             uint32_t& valueCount, CBitVector& temporaries);
    [[nodiscard]] ErrorCode InsertBlockSpillCode(CBasicBlock& block, const CBitVector& spilled, uint32_t& valueCount,
                                                 CBitVector& temporaries);
    /// A fill of `count` registers of the spilled `value` into the fresh values from `fresh` on.
    struct SFill
    {
        uint32_t value;
        uint32_t count;
        uint32_t fresh;
    };
    /// Fills, in front of `position`, for the sources of `instruction` (and for destinations that keep part of their own
    /// old value) that read spilled values, each operand renamed to its fill; one fill, listed in `fills`, serves every
    /// operand that reads the same registers.
    [[nodiscard]] ErrorCode InsertFills(CBasicBlock& block, CIRPosition position, CIRInstruction& instruction,
                                        const CBitVector& spilled, uint32_t& valueCount, CBitVector& temporaries,
                                        CArray<SFill>& fills);
    /// Stores, in front of `next`, of the spilled values that `instruction` defines, from fresh values; a destination that
    /// keeps part of its own old value writes into the value that its fill of `fills` brought.
    [[nodiscard]] ErrorCode InsertStores(CBasicBlock& block, CIRInstruction& instruction, const CArray<SFill>& fills,
                                         CIRPosition next, const CBitVector& spilled, uint32_t& valueCount,
                                         CBitVector& temporaries);
    /// A scratch access of `count` registers from `value` to slot `slot`, or from the slot into the value; the registers
    /// that the message needs besides come from fresh values. A store with `isEveryLane` runs regardless of the mask.
    [[nodiscard]] ErrorCode MakeScratchAccess(bool isStore, const CIRInstruction& near, const SSpillForm& form, uint32_t value,
                                              uint32_t count, uint32_t slot, bool isEveryLane, uint32_t& valueCount,
                                              CBitVector& temporaries, CIRInstructionRef& made);
    /// Inserts in front of `before` the accesses that move `count` registers of `fresh` to the slots of the spilled registers
    /// from `value` on, or back; a 64-bit value goes one component at a time. Stores with `isEveryLane` run regardless of the
    /// mask.
    [[nodiscard]] ErrorCode InsertScratchAccesses(bool isStore, CBasicBlock& block, CIRPosition before,
                                                  const CIRInstruction& near, uint32_t value, uint32_t fresh, uint32_t count,
                                                  bool isEveryLane, uint32_t& valueCount, CBitVector& temporaries);
    /// Computes the `operand`'s registers, all of recomputed values, again in front of `before` into fresh values, the first
    /// of which the operand then reads at `fresh`.
    [[nodiscard]] ErrorCode InsertRecomputation(CBasicBlock& block, CIRPosition before, const CIRInstruction& reader,
                                                const SIROperand& operand, uint32_t& fresh, uint32_t& valueCount,
                                                CBitVector& temporaries);
    /// A copy of the load of `definition`, its destination `definition.slot` at `registers` and the others at fresh values,
    /// which reaches every lane.
    [[nodiscard]] ErrorCode MakeRecomputation(const CRematerializationAnalysis::SDefinition& definition, uint32_t registers,
                                              uint32_t& valueCount, CBitVector& temporaries, CIRInstructionRef& made);
    /// Whether every register that the instruction writes belongs to a recomputed value, so that it can go.
    bool DefinesOnlyRecomputed(const CIRInstruction& instruction) const;
    /// Whether the instruction copies a spilled value onto itself, so that it can go.
    static bool IsCopyOfSpilledValueOntoItself(const CIRInstruction& instruction, const CBitVector& spilled);
    /// Stores `count` registers of `fresh`, which the instruction's destination `destination` wrote, to the slots of `value`,
    /// in front of `before`.
    [[nodiscard]] ErrorCode StoreAfter(CBasicBlock& block, const CIRInstruction& instruction, uint32_t destination,
                                       uint32_t value, uint32_t fresh, uint32_t count, CIRPosition before, uint32_t& valueCount,
                                       CBitVector& temporaries);
    /// Fresh values; spill code's own (`isTemporary`) are never spilled again.
    [[nodiscard]] ErrorCode NewValues(uint32_t count, uint32_t& valueCount, CBitVector& temporaries, uint32_t& first,
                                      bool isTemporary = true);
    /// The general registers that hold a flag of `flagCount` flag registers.
    uint32_t FlagCopyRegisterCount(uint32_t flagCount) const;
    /// A copy of the flag `flag` into the general registers from `registers` (`isToFlag`: the other way), at least as wide
    /// as `near`, in channel group `channelGroup`.
    [[nodiscard]] ErrorCode MakeFlagCopy(bool isToFlag, const CIRInstruction& near, uint32_t channelGroup, uint32_t flag,
                                         uint32_t flagCount, uint32_t registers, CIRInstructionRef& made);

    const CAllocationProgram& m_program;
    CRegisterMap& m_map;
    PLATFORM_STR m_platform;
    uint32_t m_headerRegister;
    /// The first slot of each spilled value; NO_SLOT for the others.
    CWordArray m_slotOf;
    /// For each register of a spilled flag, the first general register that holds it; NO_SLOT for the others.
    CWordArray m_copyOf;
    /// For each register of a spilled value, the form of the value.
    CArray<SSpillForm> m_formOf;
    const CRematerializationAnalysis* m_rematerialization = nullptr;
    /// The registers of the ranges that are computed again.
    CBitVector m_recomputed;
    /// Definitions of recomputed values, removed once every reader has its copy of the load.
    struct SRemoval
    {
        CBasicBlock* block;
        CIRPosition position;
    };
    CArray<SRemoval> m_removals;
    /// Of the removals, the copies of spilled values onto themselves, which are no definitions of recomputed values.
    uint32_t m_droppedCopies = 0;
    uint32_t m_recomputationCount = 0;
    uint32_t m_removedDefinitionCount = 0;
    uint32_t m_fillCount = 0;
    uint32_t m_storeCount = 0;
    uint32_t m_flagCopyCount = 0;
    static constexpr uint32_t NO_SLOT = UINT32_MAX;
};

} // namespace TARN
