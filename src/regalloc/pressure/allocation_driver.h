// The linear scan of one function for the pressure-driven allocator. It walks the blocks in program order and, in each,
// the instructions in order, keeping its position in step with the numbering of the live intervals. At every point it tells
// the three assigners which intervals end, start, go into a lifetime hole or come back, and asks the right one for a
// register whenever an interval is defined. It also moves the values of block-entry merges that live in another register
// class than the merge, and places the values that must sit at the top of the register file.
#pragma once

#include "ir/register_access.h"
#include "regalloc/pressure/allocation_emitters.h"
#include "regalloc/pressure/assigners/placement_scratch.h"
#include "regalloc/pressure/assigners/register_assigner_classes.h"
#include "regalloc/pressure/pressure_driven_allocator.h"

#include <array>
#include <bitset>
#include <span>

namespace TARN
{

/// What the driver's assigners are told.
struct SDriverSettings
{
    /// A run of the final attempt spills rather than report that the program does not fit.
    bool isFinalAttempt = false;
    /// The message window stays open for the whole function.
    bool isDemandModerate = false;
    bool isDemandLow = false;
    /// The main registers keep a history of the lanes last written into them.
    bool keepsTypeHistory = false;
};

class CAllocationDriver final : public CRefCounted, public CBlockEnds, public CEdgeSplitter
{
public:
    [[nodiscard]] static ErrorCode Create(CPressureDrivenAllocator& allocator, CFlowGraph& graph, const SDriverSettings& settings,
                                          CRefPtr<CAllocationDriver>& driver);
    CAllocationDriver(CPressureDrivenAllocator& allocator, CFlowGraph& graph, const SDriverSettings& settings);
    ~CAllocationDriver() override;
    CAllocationDriver(const CAllocationDriver&) = delete;
    CAllocationDriver& operator=(const CAllocationDriver&) = delete;

    /// Gives the declared registers their fixed registers, and a value that may stay unbound a definition of its own at
    /// the function's entry; then places the values that go to the top of the register file.
    [[nodiscard]] ErrorCode BindDeclaredRegisters();
    /// Walks the function. `doesNotFit` is set when a value found no register; without the final attempt the walk then
    /// stops.
    [[nodiscard]] ErrorCode AllocateFunction(bool& doesNotFit);
    /// Status 2 when a merge needs copies on the way from a predecessor with several successors that no block can be put
    /// on: they would run on the other ways as well; or when a merge of a value written regardless of the mask needs copies
    /// on a way that some lanes only take. Checked before write-back, while the allocation can still be given up.
    /// `inMemory` holds the intervals sent to memory that have a slot, by register.
    [[nodiscard]] ErrorCode CheckCopiesPlaceable(std::span<CLiveInterval* const> inMemory) const;
    /// Status 2 when two values in memory that no merge joins share a slot while both live: merges that joined slots may
    /// have put them together. `memory` as `inMemory` of `CheckCopiesPlaceable`.
    [[nodiscard]] ErrorCode CheckSlotsApart(std::span<CLiveInterval* const> memory) const;
    /// Status 2 when the copies of a way into the block form a cycle through the spare register of the way.
    [[nodiscard]] ErrorCode CheckCycleSpare(const CBasicBlock& block, uint32_t way) const;
    /// Turns the block-entry merges into copies, general registers first; the operands must hold physical registers.
    [[nodiscard]] ErrorCode ResolveCopies();
    /// Places the values that go to the top of the register file, below the budget.
    void PlaceTopIntervals();

    CRegisterAssigner& Assigner(INTERVAL_CLASS registerClass) const { return *m_assigners[static_cast<uint32_t>(registerClass)]; }
    CMainRegisterAssigner& Main() const { return static_cast<CMainRegisterAssigner&>(Assigner(INTERVAL_CLASS::MAIN)); }

    // CBlockEnds
    CIRPosition InsertionPointBeforeTerminator(const CBasicBlock& block) const override
    {
        return block.FindInsertionPointBeforeTerminator();
    }
    SPositionPair TakeNextEndPosition(const CBasicBlock& block) override;
    // CEdgeSplitter
    ErrorCode SplitEdgeForMarker(CBasicBlock*& predecessor, CBasicBlock& block) override;

private:
    /// The record of which registers an instruction reads and writes in each of its native steps.
    class CAccessOrderVisitor final : public CRegisterAccessVisitor
    {
    public:
        explicit CAccessOrderVisitor(const CIRInstruction& instruction) : CRegisterAccessVisitor(instruction) {}
        void EndAccessGroup() override;
        void EndTiedAccessGroup() override { EndAccessGroup(); }

        struct SRecord
        {
            SRegisterAccess access;
            uint32_t group = 0;
        };
        CArray<SRecord> records;
        uint32_t groupCount = 0;
    };

    [[nodiscard]] ErrorCode Initialize();
    void BindPayloadRegisters();
    [[nodiscard]] ErrorCode AssignDeclared(const CIRInstruction& declaration);
    [[nodiscard]] ErrorCode HandleBlock(CBasicBlock& block);
    [[nodiscard]] ErrorCode HandleInstruction(CBasicBlock& block, CIRPosition node);
    [[nodiscard]] ErrorCode CheckSources(CIRInstruction& instruction, CIRPosition node);
    [[nodiscard]] ErrorCode AssignDefinitions(CIRInstruction& instruction, CIRPosition node, const CAccessOrderVisitor* visitor);
    /// Gives the value that the instruction defines its register, as the `defined`th destination waiting for release.
    [[nodiscard]] ErrorCode AssignDefinition(CLiveInterval& interval, CIRInstruction& instruction, CIRPosition node,
                                             const CAccessOrderVisitor* visitor, uint32_t& defined);
    /// A value that two instructions write, such as a flag or a register that both halves of a sixteen-lane pair write,
    /// holds its register from the first of them, which the definition chains do not name: its register is taken there,
    /// before the value is written, so that what makes room for it leaves first.
    [[nodiscard]] ErrorCode AssignEarlyWrites(CIRInstruction& instruction, CIRPosition node, const CAccessOrderVisitor* visitor,
                                              uint32_t& defined);
    [[nodiscard]] ErrorCode HandleMarker(CBasicBlock& block, CIRInstruction& marker);
    /// Moves the value of a merge's source into the merge's class at the end of the way in.
    [[nodiscard]] ErrorCode MoveSourceIntoClass(CBasicBlock& block, uint32_t way, CIRInstruction& marker,
                                                INTERVAL_CLASS markerClass);
    /// Keeps the main assigner off the registers in which the block's other merges' values come on the way, until its
    /// excluded registers are cleared.
    void ExcludeWayRegisters(const CBasicBlock& block, uint32_t way, const CIRInstruction& marker);
    /// The block's other merges that read register `number` on the way.
    [[nodiscard]] static ErrorCode FindOtherMergesOnWay(CBasicBlock& block, uint32_t way, const CIRInstruction& marker,
                                                        uint32_t number, CArray<CIRInstruction*>& others);
    /// Gives the merges of `others` back the original value on the way, where the use rewriter gave them the new version.
    [[nodiscard]] ErrorCode KeepOtherMergesOnWay(std::span<CIRInstruction* const> others, uint32_t way,
                                                 const CLiveInterval& original, const CLiveInterval& version);
    [[nodiscard]] ErrorCode HandleBlockEnd(CBasicBlock& block);
    /// Expires the pending intervals that have ended at `position`; whether any did.
    bool ReleaseEnded(SPositionPair position);
    void AddPending(uint32_t entry, uint32_t number);
    /// Forbids the starts at which a destination register would be written before a source register that an earlier step
    /// does not read yet.
    [[nodiscard]] ErrorCode MarkForbiddenByAccessOrder(const CIRInstruction& instruction, const CLiveInterval& interval,
                                                       const CAccessOrderVisitor& visitor);
    /// For a move of several destinations: forbids the registers inside each source of the defined value's width, so that
    /// the value lines up with a source or lies apart from it.
    bool MarkPartialOverlaps(const CIRInstruction& instruction, const CLiveInterval& interval);
    void MoveSlot(CLiveInterval& interval, int32_t slot, uint32_t depth);
    bool IsStopped(bool doesNotFit) const { return doesNotFit && !m_settings.isFinalAttempt; }

    static constexpr SPositionPair UNNUMBERED = {UINT32_MAX, UINT32_MAX};
    static constexpr uint32_t PENDING_LIMIT = 128;
    /// Past a message, the message window stays open this many positions.
    static constexpr uint32_t MESSAGE_WINDOW_LENGTH = 15;

    CPressureDrivenAllocator& m_allocator;
    CFlowGraph& m_graph;
    SDriverSettings m_settings;
    SWalkCursor m_cursor;
    SPositionPair m_position;
    CLiveInterval* m_definitionCursor = nullptr;
    /// The values that took their register at an earlier writer than their definition.
    CWordArray m_earlyWrites;
    std::bitset<PENDING_LIMIT> m_pending;
    std::array<uint32_t, PENDING_LIMIT> m_pendingRegisters = {};
    bool m_doesNotFit = false;
    COwnedPtr<CEmitContext> m_emitContext;
    SAssignerServices m_services;
    std::array<CRefPtr<CRegisterAssigner>, 3> m_assigners;
    COwnedPtr<CPlacementScratch> m_scratch;
};

} // namespace TARN
