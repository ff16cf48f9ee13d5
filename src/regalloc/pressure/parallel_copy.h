// The copies that stand for a block's phis on one way in: all of them take place at once, so they are ordered into single
// moves that never overwrite a register before it has been read, joined into two-register moves where they can be, and
// cycles are broken through a spare register.
#pragma once

#include "support/containers/array.h"
#include "support/status.h"

#include <optional>

namespace TARN
{

class CIRInstruction;

/// Whether a move writes a destination of the main class or a flag register.
enum class MOVE_KIND : uint8_t
{
    EXPLICIT = 1,
    EXTRA = 2,
};

/// What a move into a register takes over from the phi that asked for it.
struct SMoveAttributes
{
    uint32_t halfClass = 0;
    uint8_t flagByte = 0;
    uint32_t executionWidth = 8;
    /// The sub-register selector of the source.
    uint8_t selector = 0;
    MOVE_KIND kind = MOVE_KIND::EXPLICIT;
    bool subRegisterFlag = false;

    /// The flag byte of a move that copies what `instruction` wrote: of its flags a move keeps only the no-mask bit.
    static uint8_t FlagByteOf(const CIRInstruction& instruction);
};

/// Makes the moves that the ordering decides on.
class CMoveEmitter
{
public:
    virtual ~CMoveEmitter() = default;
    [[nodiscard]] virtual ErrorCode EmitMove(uint32_t destination, uint32_t source, uint32_t registerCount,
                                             const SMoveAttributes& attributes) = 0;
};

class CParallelCopy
{
public:
    static constexpr int32_t NO_SPARE = -1;

    /// Room for registers below `registerCount` and for `moveCount` moves.
    [[nodiscard]] ErrorCode Initialize(uint32_t registerCount, uint32_t moveCount);
    /// Forgets every move and the spare register.
    void Reset();
    /// One register's move; `pairPosition` is the destination's place in its register pair. Status 2 when a register or
    /// the number of moves reaches the limits given to Initialize.
    [[nodiscard]] ErrorCode AddMove(uint32_t source, uint32_t destination, uint8_t pairPosition,
                                    const SMoveAttributes& attributes);
    void SetSpare(int32_t spare) { m_spare = spare; }
    uint32_t GetMoveCount() const { return m_moveCount; }

    /// Emits every move. Status 2 when a cycle needs the spare register and there is none.
    [[nodiscard]] ErrorCode Sequentialize(CMoveEmitter& sink);

private:
    static constexpr uint32_t DONE = UINT32_MAX;

    struct SPendingSingle
    {
        uint32_t destination = DONE;
        uint32_t source = 0;
    };

    [[nodiscard]] ErrorCode EmitWithPairing(CMoveEmitter& sink, uint32_t destination, uint32_t source);
    [[nodiscard]] ErrorCode FlushPending(CMoveEmitter& sink);
    [[nodiscard]] ErrorCode BreakCycle(CMoveEmitter& sink, uint32_t move);
    void MarkDone(uint32_t move);

    uint32_t m_registerCount = 0;
    uint32_t m_moveLimit = 0;
    uint32_t m_moveCount = 0;
    CArray<uint32_t> m_sources;
    /// DONE once the move is emitted.
    CArray<uint32_t> m_destinations;
    CArray<uint32_t> m_readCounts;
    CArray<uint32_t> m_writeCounts;
    /// The pending move that writes each register (a register is written once in a parallel copy).
    CArray<uint32_t> m_writers;
    CArray<uint8_t> m_pairPositions;
    CArray<SMoveAttributes> m_attributes;
    CArray<uint32_t> m_ready;
    SPendingSingle m_pending;
    int32_t m_spare = NO_SPARE;
};

} // namespace TARN
