// The instructions that the pressure-driven allocator adds while it places values: the move of a value between a general
// register and a flag register in either direction, the store of a value into its spill slot and its reload, and the copies
// that stand for a block's merges on one way in or that move an already placed value out of a register window. Rolling an
// allocation back knows exactly these forms and turns them into plain copies again.
#pragma once

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/instruction.h"
#include "regalloc/pressure/intervals/live_interval.h"
#include "regalloc/pressure/parallel_copy.h"
#include "regalloc/pressure/transfer_width.h"
#include "regalloc/register_map.h"

namespace TARN
{

/// What the allocator's builders of added instructions work with.
struct SEmitSetup
{
    const PLATFORM_STR& platform;
    /// The register map, whose row count is the register count of a flag value.
    const CRegisterMap& map;
    const CDefUseChains& chains;
    /// The lanes of the program.
    uint32_t simdWidth = 8;
    /// The virtual register that scratch messages take as their header.
    uint32_t headerRegister = 0;
};

/// Builds the four instructions that move a value between register classes and memory. None is inserted; each names the
/// virtual registers of the intervals that it joins.
class CEmitContext
{
public:
    explicit CEmitContext(const SEmitSetup& setup) : m_setup(setup) {}

    /// A flag set from the interval's general registers, into the flag interval `target`, for the reader `user`.
    [[nodiscard]] ErrorCode CreateTransferOut(const CLiveInterval& interval, const CLiveInterval& target,
                                              const CIRInstruction& user, CObjectPool& pool, CIRInstructionRef& made) const;
    /// The interval's flag spread over the general registers of `target`.
    [[nodiscard]] ErrorCode CreateTransferIn(const CLiveInterval& interval, const CLiveInterval& target, CObjectPool& pool,
                                             CIRInstructionRef& made) const;
    /// The store of the interval's registers into the memory interval `slot`.
    [[nodiscard]] ErrorCode CreateSpillStore(const CLiveInterval& interval, const CLiveInterval& slot, CObjectPool& pool,
                                             CIRInstructionRef& made) const;
    /// The reload of the memory interval `slot` into the interval's registers, for the reader `user`.
    [[nodiscard]] ErrorCode CreateSpillLoad(const CLiveInterval& slot, const CLiveInterval& interval, const CIRInstruction& user,
                                            CObjectPool& pool, CIRInstructionRef& made) const;

    const SEmitSetup& Setup() const { return m_setup; }

private:
    /// The lanes, instruction flags and lane group that a value takes over from its definition.
    struct SDefinitionWidth
    {
        uint32_t executionWidth = 8;
        const CIRInstruction* flagsFrom = nullptr;
        uint32_t half = 0;
    };
    SDefinitionWidth WidthFromDefinition(const CLiveInterval& interval) const;

    SEmitSetup m_setup;
};

/// Lets a block-end move emitter put a block on an edge whose predecessor has several successors, so that copies meant for
/// one way in run on that way only.
class CEdgeSplitter
{
public:
    virtual ~CEdgeSplitter() = default;
    /// `predecessor` becomes the block into which moves go: itself, or a block put on its edge into `block`.
    [[nodiscard]] virtual ErrorCode SplitEdgeForMarker(CBasicBlock*& predecessor, CBasicBlock& block) = 0;
};

/// The copies of one way into a block, put at the end of its predecessor before the branch.
class CBlockEndMoveEmitter final : public CMoveEmitter
{
public:
    /// The moves go into `predecessor` before `before`; `splitter`, when there is one, may first put a block on the edge into
    /// `block`, whose end then takes the moves.
    CBlockEndMoveEmitter(const PLATFORM_STR& platform, CBasicBlock& predecessor, CIRPosition before, CBasicBlock& block,
                         CEdgeSplitter* splitter)
        : m_platform(platform), m_predecessor(&predecessor), m_before(before), m_block(block), m_splitter(splitter)
    {
    }

    ErrorCode EmitMove(uint32_t destination, uint32_t source, uint32_t registerCount, const SMoveAttributes& attributes) override;

    /// The block that received the moves, once one was emitted.
    CBasicBlock* GetTarget() const { return m_predecessor; }
    uint32_t GetMoveCount() const { return m_moveCount; }

private:
    const PLATFORM_STR& m_platform;
    CBasicBlock* m_predecessor;
    CIRPosition m_before;
    CBasicBlock& m_block;
    CEdgeSplitter* m_splitter;
    uint32_t m_moveCount = 0;
};

/// Copies between values that are already placed: each move gets two new intervals, assigned the given registers, so that
/// write-back turns its virtual registers into exactly those.
class CAssignedMoveEmitter final : public CMoveEmitter
{
public:
    /// `map` numbers the new registers; `executionWidth` and `spare` are those of the copy that the emitter serves.
    CAssignedMoveEmitter(const PLATFORM_STR& platform, CSplitWebTable& intervals, CRegisterMap& map, CBasicBlock& block,
                         CIRPosition before, uint32_t executionWidth, int32_t spare)
        : m_platform(platform), m_intervals(intervals), m_map(map), m_block(block), m_before(before),
          m_executionWidth(executionWidth), m_spare(spare)
    {
    }

    ErrorCode EmitMove(uint32_t destination, uint32_t source, uint32_t registerCount, const SMoveAttributes& attributes) override;

    uint32_t GetExecutionWidth() const { return m_executionWidth; }
    int32_t GetSpare() const { return m_spare; }
    uint32_t GetMoveCount() const { return m_moveCount; }
    /// The destination interval of the last move, or null.
    CLiveInterval* GetLastDestination() const { return m_lastDestination; }

private:
    [[nodiscard]] ErrorCode NewAssignedInterval(uint32_t registerNumber, uint32_t width, INTERVAL_CLASS registerClass,
                                                CLiveInterval*& made);

    const PLATFORM_STR& m_platform;
    CSplitWebTable& m_intervals;
    CRegisterMap& m_map;
    CBasicBlock& m_block;
    CIRPosition m_before;
    uint32_t m_executionWidth;
    int32_t m_spare;
    uint32_t m_moveCount = 0;
    CLiveInterval* m_lastDestination = nullptr;
};

/// The data-movement instruction of one block-copy move: a register copy for a general register, a flag copy otherwise.
[[nodiscard]] ErrorCode CreateBlockCopyMove(const PLATFORM_STR& platform, CObjectPool& pool, uint32_t destination,
                                            uint32_t source, uint32_t registerCount, const SMoveAttributes& attributes,
                                            CIRInstructionRef& made);

} // namespace TARN
