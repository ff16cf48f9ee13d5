// Merges the dword reads of compute programs: the channel reads of the compute resource kind and the untyped reads of
// the SIMD memory kind. Reads of one view whose addresses are one register plus constants that lie within four dwords of
// each other, with no write, atomic or barrier between them, become one read of the channels that any of them uses, put
// where the first of them stood; a split hands each channel to the readers of the read that asked for it. Writes of
// neighbouring dwords of one view with nothing between them that reads or writes memory become one write, where the last
// of them stood.
#pragma once

#include "optimizer/pass.h"

namespace TARN
{

class CFlowGraph;
class CIRBuilder;

/// How the pipeline runs the pass, one setting for each of its steps.
struct SAccessMergingRun
{
    bool isForward = true;      ///< reads, first to last; else writes, last to first
    bool isMemoryOnly = false;  ///< only the memory reads and writes of the SIMD path, for strided reads
    bool mergesUniform = false; ///< reads that every lane makes at one address become one read for all lanes
    SHADER_TYPE stage = SHADER_TYPE::VERTEX;
    /// The lanes of the compile.
    uint32_t simdWidth = 8;
};

class CAccessMergingPass final : public CPass
{
public:
    CAccessMergingPass(COptimizer& optimizer, const SAccessMergingRun& run) : CPass(optimizer), m_run(run) {}

    /// Nothing outside compute programs. A change is a read fewer.
    [[nodiscard]] ErrorCode Run();
    /// Whether a merged resource read of a 32-lane compile runs for every lane, narrowed for good.
    bool IsFound() const { return m_isFound; }

private:
    /// Where a channel read reads: dword `dword` past the address that `base` holds.
    struct SDwordAddress
    {
        SIROperand base;
        int32_t dword = 0;
        /// The bytes by which the address moves when the base moves by one: `base` is multiplied by it.
        uint32_t scale = 1;

        bool HasSameBase(const SDwordAddress& other) const { return base == other.base && scale == other.scale; }
    };

    struct SMember
    {
        CIRInstruction* read = nullptr;
        SDwordAddress address;
        /// The channels whose values are used, each a dword past the one before.
        uint32_t mask = 0;
        /// The registers of one channel.
        uint32_t rows = 0;
        /// The registers that hold each channel in `mask`, by channel.
        uint32_t values[4] = {};
        /// How many writes that may reach the same memory came before it in the block.
        uint32_t epoch = 0;
    };

    /// The address of a read that can be merged, and the registers of its channels; none for any other.
    std::optional<SMember> DescribeRead(CIRInstruction& instruction) const;
    std::optional<SMember> DescribeResourceRead(CIRInstruction& instruction) const;
    std::optional<SMember> DescribeMemoryRead(CIRInstruction& instruction) const;
    /// Finds the registers of the channels of `mask` that the read's first destination hands to its readers, one
    /// split or, for the first channel alone, the readers themselves; false when they take it otherwise.
    bool FindChannelValues(SMember& member, uint32_t mask) const;
    /// Follows copies back from `value`, which then reads the register that they copy: that register's definition when it
    /// writes the whole register once, unpredicated and unsaturated; none for anything else.
    const CIRInstruction* FindPlainDefinition(SIROperand& value) const;
    /// Follows copies and additions of a multiple of four back from an address register, and last a multiply-add of an
    /// immediate factor and a multiple of four.
    SDwordAddress DecomposeAddress(const SIROperand& address) const;
    /// When the member's address is a constant added to its base, or the addend of the multiply-add that scales it, and
    /// nothing else reads it, makes that constant `bytes`; the member is going.
    bool TryMoveAddressConstant(const SIROperand& ownAddress, const SDwordAddress& own, uint32_t bytes) const;
    /// Writes into `target` the address of dword `firstDword` past the base of `own`: `own`'s own address where it starts
    /// there, else the base scaled, plus the bytes to it, computed by an instruction that `ir` makes. Without `reusesOwn`
    /// neither `own`'s address nor the instruction that computes it is taken.
    [[nodiscard]] ErrorCode FormFirstDwordAddress(const CIRBuilder& ir, const SIROperand& ownAddress, const SDwordAddress& own,
                                                  int32_t firstDword, SIROperand& target, bool reusesOwn = true);
    /// Whether two reads read the same view in the same way, addresses and channels apart; with `ignoresIndex`, the element
    /// indices of structured reads apart too.
    static bool IsSameAccess(const CIRInstruction& read, const CIRInstruction& other, bool ignoresIndex = false);

    /// A write of the SIMD memory kind or the compute resource kind that can be merged.
    struct SWrite
    {
        CIRInstruction* write = nullptr;
        SDwordAddress address;
        /// The channels written, from the first on; one data source each.
        uint32_t mask = 0;
        /// How many other accesses that may reach the same memory came before it in the block.
        uint32_t epoch = 0;
        /// The registers of one data source.
        uint32_t rows = 0;
    };

    std::optional<SWrite> DescribeWrite(CIRInstruction& instruction) const;
    /// Whether two writes write the same view in the same way, addresses and data apart.
    static bool IsSameWrite(const CIRInstruction& write, const CIRInstruction& other);
    /// Whether a write may move down over the instruction: it touches no memory and does not leave the thread.
    static bool IsMemoryFree(const CIRInstruction& instruction);
    [[nodiscard]] ErrorCode MergeWritesInBlock(CBasicBlock& block);
    /// One write of the dwords from `firstDword` on that `mask` names, after the last of the members, in place of them.
    [[nodiscard]] ErrorCode MergeWriteMembers(CBasicBlock& block, std::span<const SWrite> members, int32_t firstDword,
                                              uint32_t mask);

    /// A read of each lane's element of a row of elements, one a lane, `scale` bytes each, at the thread's index along a
    /// dimension whose threads run along the lanes.
    struct SStridedMember
    {
        SMember member;
        /// Where the first used channel starts, in bytes past the base times the scale.
        int32_t offset = 0;
        /// The used channels, moved down to the first: the same for every member of a group.
        uint32_t rowMask = 0;
        /// How far they were moved.
        uint32_t channelShift = 0;
        /// A structured read: its element index is the base plus `offset` elements (the scale is one element), and every
        /// member of a group reads at the same byte offset into its element.
        bool isStructured = false;
        uint32_t elementOffset = 0;
    };
    /// The register that an element index adds whole elements to, and how many; the index itself when it adds none.
    struct SElementIndex
    {
        SIROperand base;
        int32_t element = 0;
    };
    SElementIndex DecomposeElementIndex(const SIROperand& index) const;
    std::optional<SStridedMember> DescribeStridedRead(CIRInstruction& instruction) const;
    /// The dimension along which the register holds the thread's index within its group, lane by lane; none for any
    /// other register.
    std::optional<uint32_t> FindThreadIndexDimension(uint32_t number) const;
    [[nodiscard]] ErrorCode MergeStridedInBlock(CBasicBlock& block);
    /// Reads each row of elements that the members read once, in front of the first of them, and gives every member's
    /// readers that member's lanes of the rows. Nothing changes when the members span as many rows as they are.
    [[nodiscard]] ErrorCode RebuildStridedRows(CBasicBlock& block, std::span<const SStridedMember> members);
    /// Reads one row for every lane before `position`, split into a register for each channel where it has several.
    [[nodiscard]] ErrorCode ReadStridedRow(const CIRBuilder& ir, CBasicBlock& block, CIRPosition position,
                                           const SStridedMember& anchor, uint32_t row, int32_t smallest,
                                           CArray<uint32_t>& registers);
    /// A member that starts a row reads it; any other takes the lanes that follow its own from the row and the next.
    [[nodiscard]] ErrorCode HandOutStridedLanes(const CIRBuilder& ir, std::span<const SStridedMember> members, int32_t smallest,
                                                const CArray<uint32_t>& registers);

    /// Whether a compute resource read is the same in every lane: uniform, narrowed for good, eight lanes wide and run
    /// for every lane, and so is what computes its address.
    bool IsUniformRead(const CIRInstruction& read) const;
    [[nodiscard]] ErrorCode MergeUniformInBlock(CBasicBlock& block);
    /// One eight-lane read in place of uniform members within 32 dwords from `firstDword` on: lane j reads the channels
    /// from dword `firstDword` + j x channels on, and each member takes its dword from one lane of one channel.
    [[nodiscard]] ErrorCode MergeUniformMembers(CBasicBlock& block, std::span<const SMember> members, int32_t firstDword,
                                                uint32_t dwords);
    /// Puts before `position` the merged read of `channels` dwords a lane, lane j's run `channels` dwords after the one
    /// before, from `firstDword` on, into `result`.
    [[nodiscard]] ErrorCode InsertUniformRead(const CIRBuilder& ir, CBasicBlock& block, CIRPosition position,
                                              const SMember& leader, int32_t firstDword, uint32_t channels, uint32_t& result);
    /// One register a channel of the merged result; lane j of channel k holds dword k + j x channels.
    [[nodiscard]] ErrorCode SplitUniformChannels(CBasicBlock& block, CIRPosition position, const CIRInstruction& first,
                                                 uint32_t result, uint32_t channels, CArray<uint32_t>& parts);
    /// Every member's dword goes to all lanes again, where the member stood, for its readers.
    [[nodiscard]] ErrorCode SpreadMemberDwords(CBasicBlock& block, std::span<const SMember> members, int32_t firstDword,
                                               uint32_t channels, const CArray<uint32_t>& parts);
    /// Dwords from `low` to `high`, both included.
    struct SDwordRange
    {
        int32_t low = 0;
        int32_t high = 0;
    };
    /// The dwords that the members use.
    static SDwordRange GetUsedDwords(std::span<const SMember> members);
    /// Whether `other` reads as the members do, from the same base in the same epoch, and keeps the dwords that the group
    /// uses within `mostDwords`.
    static bool JoinsReadGroup(std::span<const SMember> members, const SMember& other, int32_t mostDwords);
    [[nodiscard]] ErrorCode MergeInFunction(const CFlowGraph& graph);
    [[nodiscard]] ErrorCode MergeInBlock(CBasicBlock& block);
    /// One read of the dwords from `firstDword` on that `mask` names, in place of the members.
    [[nodiscard]] ErrorCode MergeMembers(CBasicBlock& block, std::span<const SMember> members, int32_t firstDword, uint32_t mask);

    SAccessMergingRun m_run;
    bool m_isFound = false;
};

} // namespace TARN
