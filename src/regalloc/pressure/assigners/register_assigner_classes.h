// The assigners of the main registers and of the flag registers. The main class spills into memory through scratch
// messages, clears windows of consecutive registers for wide values and keeps a spare register per block for the copies at
// its end; the flag class spills into main registers through transfers.
#pragma once

#include "regalloc/pressure/assigners/register_assigner.h"
#include "regalloc/pressure/assigners/register_window.h"

namespace TARN
{

class CRegisterAssigner;

/// The assigner of a class: spill slots, main registers or flag registers. The setup's class, register count and `next`
/// are taken as given; only the main class takes the round-robin and half-selection flags and a history. Status 2 for
/// another class.
[[nodiscard]] ErrorCode CreateRegisterAssigner(INTERVAL_CLASS registerClass, const SAssignerServices& services,
                                               const CRegisterAssigner::SSetup& setup, bool createHistory,
                                               CRefPtr<CRegisterAssigner>& assigner);

/// The assigner of the main registers, as many as the register budget. It spills into memory through scratch messages,
/// clears a window of consecutive registers by moving values when the free registers lie apart, and keeps one register per
/// block that the copies at the block's end may use to break a cycle.
class CMainRegisterAssigner final : public CRegisterAssigner, public CWindowMovability
{
public:
    CMainRegisterAssigner(const SAssignerServices& services, const SSetup& setup);

    /// Clears a window of the interval's width before the walk's current instruction; -1 when none can be made.
    int32_t EvictForInterval(CLiveInterval& interval, ErrorCode& status) override;
    /// A scratch-message store of the value; the store counts as the definition of its slot.
    ErrorCode CreateSpillCopy(const CLiveInterval& source, const CLiveInterval& destination, CObjectPool& pool,
                              CIRInstructionRef& copy) override;
    ErrorCode CreateReloadCopy(const CLiveInterval& source, const CLiveInterval& destination, const CIRInstruction& user,
                               CObjectPool& pool, CIRInstructionRef& copy) override;

    /// At a block's end: reserves `width` free registers for the block's spare, spilling the cheapest window's occupants
    /// when `allowSpill` holds and none are free. `spilled` is set when none were free.
    [[nodiscard]] ErrorCode ReserveBlockEndRegisters(uint32_t width, CBasicBlock& block, bool allowSpill, bool& spilled);

    /// The spare register of a block, -1 for none or beyond the table.
    int32_t GetBlockWord(uint32_t blockId) const;
    /// Out of memory when the table cannot grow to the block.
    [[nodiscard]] ErrorCode SetBlockWord(uint32_t blockId, int32_t number);
    uint32_t GetBlockWordCount() const { return m_blockWords.Size(); }

    // The window routine's tests, at the walk's current instruction.
    bool LivesIntoForeignBlock(const CLiveInterval& active) const override;
    bool WindowTypeConflict(uint32_t start, const CLiveInterval& interval, const CLiveInterval& active) const override;
    using CRegisterAssigner::LivesIntoForeignBlock;
    using CRegisterAssigner::WindowTypeConflict;

private:
    friend ErrorCode CreateRegisterAssigner(INTERVAL_CLASS, const SAssignerServices&, const CRegisterAssigner::SSetup&, bool,
                                            CRefPtr<CRegisterAssigner>&);
    /// The base tables, then one spare word per block of the flow graph, each -1.
    [[nodiscard]] ErrorCode InitializeMain(bool createHistory);
    const CBasicBlock* CurrentBlock() const;

    CEvictionWorkspace m_eviction;
    CArray<int32_t> m_blockWords;
};

/// The assigner of the flag registers, as many as the second limit. It spills into the main registers through transfers.
class CSecondRegisterAssigner final : public CRegisterAssigner
{
public:
    CSecondRegisterAssigner(const SAssignerServices& services, const SSetup& setup);

    /// The flag spread over main registers.
    ErrorCode CreateSpillCopy(const CLiveInterval& source, const CLiveInterval& destination, CObjectPool& pool,
                              CIRInstructionRef& copy) override;
    /// The flag set again from main registers.
    ErrorCode CreateReloadCopy(const CLiveInterval& source, const CLiveInterval& destination, const CIRInstruction& user,
                               CObjectPool& pool, CIRInstructionRef& copy) override;

private:
    friend ErrorCode CreateRegisterAssigner(INTERVAL_CLASS, const SAssignerServices&, const CRegisterAssigner::SSetup&, bool,
                                            CRefPtr<CRegisterAssigner>&);
};

} // namespace TARN
