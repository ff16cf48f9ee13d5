// What the merges of reads and writes share: the limits of a merged access, the rules of its addresses and channels, and
// the walk that gathers the accesses of a block between the instructions that they may not pass.
#pragma once

#include "optimizer/passes/read_merging/access_merging.h"

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/read_merging/memory_ordering.h"
#include "regalloc/register_map.h"

#include <algorithm>
#include <bit>

namespace TARN
{

/// A channel read takes at most four dwords, one a channel, each four bytes past the one before.
inline constexpr int32_t g_cMostDwords = 4;
inline constexpr uint32_t g_cDwordBytes = 4;
inline constexpr uint32_t g_cLanesPerRegister = 8;
/// The dimensions of a thread group.
inline constexpr uint32_t g_cDimensions = 3;
/// The largest shift whose factor the 16-bit multiplier of MAD_I32_BY_I16 holds.
inline constexpr uint32_t g_cLargestFactorShift = 14;

/// A source that reads a whole register as it stands.
inline bool IsPlainSource(const SIROperand& source)
{
    return source.IsPresent() && !source.IsImmediate() && !source.IsScalar() && !source.IsReplicated() && source.Element() == 0 &&
           !source.HasModifier() && !source.HasNarrowView() && !source.HasSelector();
}

/// Channels from the first on without a gap, as the loads of vectors read them.
inline bool IsLowRun(uint32_t mask)
{
    return mask != 0 && (mask & (mask + 1)) == 0;
}

/// Channels one after the other, from any first one: channel c reads the dword c past the address.
inline bool IsRun(uint32_t mask)
{
    return mask != 0 && IsLowRun(mask >> std::countr_zero(mask));
}

/// The source that holds the byte address of a read that the pass takes: of a structured read the offset into the
/// element, which comes after the element's index.
inline uint32_t GetAddressSource(const CIRInstruction& read)
{
    if (read.Kind() == IR_KIND::COMPUTE_RESOURCE)
        return static_cast<const CIRComputeResourceInstruction&>(read).LocateSources().address;
    return DescribeMemoryOpcode(read.Opcode()).GetAddressSourceCount() - 1;
}

/// An address that the pass can follow: whole dwords, or a register read as it stands.
inline bool IsDwordAddress(const SIROperand& address)
{
    return address.IsImmediate() ? address.Immediate() % g_cDwordBytes == 0 : IsPlainSource(address);
}

/// The memories that SIMD memory accesses reach: the thread group's shared memory, which nothing else reaches, and all
/// the others, which views may share.
enum class MEMORY_SPACE : uint32_t
{
    SHARED,
    OTHER,
};
inline constexpr uint32_t g_cMemorySpaceCount = 2;

/// The spaces that an access may reach, a bit each: none for an instruction of another kind than the SIMD memory kinds,
/// all for a compute resource access.
inline uint32_t GetAccessedSpaces(const CIRInstruction& instruction)
{
    using enum IR_OPCODE;
    constexpr uint32_t shared = 1u << static_cast<uint32_t>(MEMORY_SPACE::SHARED);
    constexpr uint32_t other = 1u << static_cast<uint32_t>(MEMORY_SPACE::OTHER);
    if (instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
        return shared | other;
    if (!IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE))
        return 0;
    const IL_REGISTER_TYPE resource = static_cast<const CIRSurfaceAccessInstruction&>(instruction).GetResourceKind();
    if (resource == IL_REGISTER_TYPE::SHARED_MEMORY ||
        IsAnyOf(instruction.Opcode(), LOAD_SHARED, STORE_SHARED, LOAD_SHARED_STRUCTURED, STORE_SHARED_STRUCTURED))
        return shared;
    return resource == IL_REGISTER_TYPE::UAV ? other : shared | other;
}

/// Grows with every access counted in a space that `spaces` names.
inline uint32_t GetEpoch(const uint32_t (&epochs)[g_cMemorySpaceCount], uint32_t spaces)
{
    uint32_t epoch = 0;
    for (uint32_t space = 0; space < g_cMemorySpaceCount; ++space)
        epoch += spaces >> space & 1 ? epochs[space] : 0;
    return epoch;
}

/// Counts an access to the spaces that it may reach.
inline void CountAccess(uint32_t (&epochs)[g_cMemorySpaceCount], uint32_t spaces)
{
    for (uint32_t space = 0; space < g_cMemorySpaceCount; ++space)
        epochs[space] += spaces >> space & 1;
}

/// What an instruction that no merge takes in means to the accesses gathered around it.
enum class ACCESS_FENCE : uint8_t
{
    NONE,  ///< they may move past it
    EPOCH, ///< it may reach their memory: only those on the same side of it merge
    END,   ///< none may move past it: those gathered so far are merged before it
};

/// For reads, a write or an atomic of memory begins an epoch of the spaces that it may reach; a barrier, and whatever else
/// orders memory, ends every merge.
inline ACCESS_FENCE ReadFence(const CIRInstruction& instruction)
{
    if (!OrdersMemory(instruction))
        return ACCESS_FENCE::NONE;
    return IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE) ? ACCESS_FENCE::EPOCH : ACCESS_FENCE::END;
}

template <typename TAccess>
inline uint32_t& EpochOf(TAccess& access)
{
    if constexpr (requires { access.member; })
        return access.member.epoch;
    else
        return access.epoch;
}

/// Walks the block and gathers into `open` what `describe` makes of each instruction, stamped with the epoch of the memory
/// that it may reach. `merge` takes what is gathered before each instruction at which `fenceOf` ends the merges, and at
/// the end of the block.
template <typename TAccess, typename TDescribe, typename TFence, typename TMerge>
inline ErrorCode GatherAndMerge(CBasicBlock& block, CArray<TAccess>& open, TDescribe describe, TFence fenceOf, TMerge merge)
{
    uint32_t epochs[g_cMemorySpaceCount] = {};
    for (CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        const uint32_t spaces = GetAccessedSpaces(instruction);
        if (std::optional<TAccess> access = describe(instruction))
        {
            EpochOf(*access) = GetEpoch(epochs, spaces);
            TARN_TRY_ALLOC(open.Append(*access));
            continue;
        }
        switch (fenceOf(instruction))
        {
        case ACCESS_FENCE::NONE: break;
        case ACCESS_FENCE::EPOCH: CountAccess(epochs, spaces); break;
        case ACCESS_FENCE::END: TARN_TRY(merge()); break;
        }
    }
    return merge();
}

/// Groups the reads gathered in `open`, in block order: each read that no group has taken yet leads a group and takes in
/// every later one that `joins` accepts beside the members so far; `merge` gets each group. Then `open` is emptied.
template <typename TAccess, typename TJoins, typename TMerge>
inline ErrorCode MergeReadGroups(CArray<TAccess>& open, TJoins joins, TMerge merge)
{
    CArray<bool> isTaken;
    TARN_TRY_ALLOC(isTaken.Assign(open.Size(), false));
    for (uint32_t leader = 0; leader < open.Size(); ++leader)
    {
        if (isTaken[leader])
            continue;
        CArray<TAccess> members;
        TARN_TRY_ALLOC(members.Append(open[leader]));
        for (uint32_t index = leader + 1; index < open.Size(); ++index)
        {
            if (isTaken[index] || !joins(std::span<const TAccess>(members), open[index]))
                continue;
            isTaken[index] = true;
            TARN_TRY_ALLOC(members.Append(open[index]));
        }
        TARN_TRY(merge(std::span<const TAccess>(members)));
    }
    open.Clear();
    return ErrorCode::Ok();
}

/// The first and the last dword that the channels of `mask` use, counted from dword `dword`.
inline int32_t FirstUsedDword(int32_t dword, uint32_t mask)
{
    return dword + std::countr_zero(mask);
}

inline int32_t LastUsedDword(int32_t dword, uint32_t mask)
{
    return dword + static_cast<int32_t>(std::bit_width(mask)) - 1;
}

/// The channels that a read or write of the pass reads or writes.
inline uint32_t GetAccessChannels(const CIRInstruction& access)
{
    if (access.Kind() == IR_KIND::COMPUTE_RESOURCE)
        return static_cast<const CIRComputeResourceInstruction&>(access).GetChannelMask();
    return static_cast<const CIRSurfaceAccessInstruction&>(access).GetChannelMask();
}

/// One past the last data source of a write, whose data follow its address, one source a channel.
inline uint32_t GetDataEnd(const CIRInstruction& write)
{
    return GetAddressSource(write) + 1 + static_cast<uint32_t>(std::popcount(GetAccessChannels(write)));
}

/// The surface and the way to it, as the SIMD memory kinds name them.
inline bool IsSameSurface(const CIRSimdMemoryInstruction& first, const CIRSimdMemoryInstruction& second)
{
    return first.GetResourceKind() == second.GetResourceKind() && first.GetResourceIndex() == second.GetResourceIndex() &&
           first.GetResourceRangeIndex() == second.GetResourceRangeIndex() && first.GetDataType() == second.GetDataType() &&
           first.GetOperandRegisterCount() == second.GetOperandRegisterCount() &&
           first.GetShaderStage() == second.GetShaderStage() && first.GetAlternateSendFlag() == second.GetAlternateSendFlag() &&
           first.SkipsBindingTable() == second.SkipsBindingTable() && first.IsSingleChannel() == second.IsSingleChannel();
}

inline void SetAccessChannels(CIRInstruction& access, uint32_t mask)
{
    if (access.Kind() == IR_KIND::COMPUTE_RESOURCE)
        static_cast<CIRComputeResourceInstruction&>(access).SetChannelMask(mask);
    else
        static_cast<CIRSurfaceAccessInstruction&>(access).SetChannelMask(mask);
}

/// The dwords that a read of the channels of `mask` reads, from `dword` on, as a mask from `firstDword` on. The channels
/// below `firstDword` are unused.
inline uint32_t ShiftDwords(uint32_t mask, int32_t dword, int32_t firstDword)
{
    return dword >= firstDword ? mask << (dword - firstDword) : mask >> (firstDword - dword);
}

} // namespace TARN
