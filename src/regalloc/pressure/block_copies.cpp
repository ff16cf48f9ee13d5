#include "regalloc/pressure/block_copies.h"

#include "ir/opcode_groups.h"

namespace TARN
{

namespace
{

/// The lane group of one register of a merge's value: a merge of 16 lanes whose value is not packed runs its first register
/// on the lower eight lanes of its half and the second on the upper eight.
uint32_t RegisterHalf(const CIRInstruction& marker, bool isPacked, uint32_t registerInStep)
{
    const uint32_t half = marker.ChannelGroup();
    if (isPacked || marker.Width() != 16 || (half != 0 && half != 2))
        return half;
    return half + registerInStep;
}

bool IsHandledBy(const CIRInstruction& marker, BLOCK_COPY_PASS pass)
{
    return (marker.GetDestinationCount() > 0) == (pass == BLOCK_COPY_PASS::REGISTERS);
}

/// The transfers of every merge of the pass on the way in from predecessor `way`.
ErrorCode GatherMoves(const CBasicBlock& block, uint32_t way, BLOCK_COPY_PASS pass, uint32_t limit, CParallelCopy& copy)
{
    for (const CIRInstruction* marker : block.Markers())
    {
        if (marker->IsRemoved() || !IsHandledBy(*marker, pass))
            continue;
        const bool hasRegisters = marker->GetDestinationCount() > 0;
        const std::span<const SIROperand> sources = marker->SourceSlots();
        if (way >= sources.size())
            return TARN_FAIL("a merge has no source for a way into its block");
        const SIROperand& destination = marker->DestinationSlots()[0];
        const SIROperand& source = sources[way];
        const uint32_t count = destination.RegisterCount();
        if (destination.Register() >= limit || source.Register() >= limit || copy.GetMoveCount() + count > limit)
            return TARN_FAIL("a block copy lies beyond the registers of the parallel copy");
        const bool isPacked = hasRegisters && destination.IsPacked();
        for (uint32_t element = 0; element < count;)
        {
            const uint32_t step = count - element >= 2 && marker->Width() != 8 ? 2 : 1;
            for (uint32_t inStep = 0; inStep < step; ++inStep)
            {
                const SMoveAttributes attributes = {
                    .halfClass = RegisterHalf(*marker, isPacked, inStep),
                    .flagByte = SMoveAttributes::FlagByteOf(*marker),
                    .executionWidth = std::max(marker->Width() / step, 1u),
                    .selector = static_cast<uint8_t>(source.Selector()),
                    .kind = hasRegisters ? MOVE_KIND::EXPLICIT : MOVE_KIND::EXTRA,
                    .subRegisterFlag = isPacked,
                };
                const uint32_t offset = element + inStep;
                TARN_TRY(copy.AddMove(source.Register() + offset, destination.Register() + offset,
                                      static_cast<uint8_t>(offset % 2), attributes));
            }
            element += step;
        }
    }
    return ErrorCode::Ok();
}

int32_t SpareFor(const SBlockCopySetup& setup, const CBasicBlock& predecessor)
{
    const auto spareOf = [&](const CBasicBlock& block) {
        return block.Id() < setup.spares.size() ? setup.spares[block.Id()] : CParallelCopy::NO_SPARE;
    };
    int32_t spare = spareOf(predecessor);
    if (spare == CParallelCopy::NO_SPARE && predecessor.GetPredecessorCount() > 0)
        spare = spareOf(*predecessor.GetPredecessor(0));
    return spare;
}

void RemoveResolvedMarkers(CBasicBlock& block, BLOCK_COPY_PASS pass)
{
    // The other pass's merges stay for it.
    const IR_OPCODE kept = pass == BLOCK_COPY_PASS::REGISTERS ? IR_OPCODE::PHI_FLAG : IR_OPCODE::PHI;
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        if (IsPhiOpcode(position->Opcode()) && position->Opcode() != kept)
            position = block.RemoveInstruction(position);
        else
            ++position;
    }
}

} // namespace

ErrorCode ResolveBlockCopies(const SBlockCopySetup& setup, BLOCK_COPY_PASS pass)
{
    CParallelCopy copy;
    TARN_TRY(copy.Initialize(setup.registerLimit, setup.registerLimit));
    // Blocks put on edges here shift the blocks behind them; the merges' blocks are taken first.
    CArray<CBasicBlock*> merging;
    for (const CRefPtr<CBasicBlock>& block : setup.graph.Blocks())
    {
        if (block && !block->Markers().IsEmpty())
            TARN_TRY_ALLOC(merging.Append(block.Get()));
    }
    for (CBasicBlock* block : merging)
    {
        for (uint32_t way = 0; way < block->GetPredecessorCount(); ++way)
        {
            copy.Reset();
            TARN_TRY(GatherMoves(*block, way, pass, setup.registerLimit, copy));
            if (copy.GetMoveCount() == 0)
                continue;
            CBasicBlock& predecessor = *block->GetPredecessor(way);
            copy.SetSpare(SpareFor(setup, predecessor));
            CBlockEndMoveEmitter sink(setup.graph.Platform(), predecessor, predecessor.FindInsertionPointBeforeTerminator(),
                                      *block, setup.splitter);
            TARN_TRY(copy.Sequentialize(sink));
        }
        RemoveResolvedMarkers(*block, pass);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
