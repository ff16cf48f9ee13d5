// The root of all IR instructions: what every kind stores, the questions that passes ask, and their default answers.
//
// Operands lie in one block, in this order:
//
//     destinations | flag destinations | explicit sources | tied sources | implicit source | flag sources | tied flag sources
//                                        '------------------ counted sources -----------'
//
// A tied source carries the old value of a destination that is written only in part, and the implicit source (at most one)
// does the same for destination 0. Source(i) and Destination(i) index these rows straight through.
#pragma once

#include "ir/kind.h"
#include "ir/lanes/lane_group.h"
#include "ir/lanes/lane_use.h"
#include "ir/opcode.h"
#include "ir/operand.h"
#include "ir/operand_ties.h"
#include "support/pools/object_pool.h"
#include "support/ref_counted.h"
#include "support/status.h"

#include <cassert>
#include <optional>
#include <span>

namespace TARN
{

class CBasicBlock;
class CBitVector;
class CDefUseChains;
class CIRInstruction;
class CIRMessageInstruction;
class CIRPayloadDeclarationInstruction;
class CKnownConstantMap;
class CNativeEncoder;
class CNativeKernel;
class COperandRef;
class CRegisterAccessVisitor;
class CRegisterNumbering;
class CRegisterResolver;
class CShaderInstruction;
class CSparseIndexSet;
class CTemporary;
enum class CLIENT : uint32_t;
enum class IL_REGISTER_TYPE : uint32_t;
enum class PRODUCT_FAMILY : uint32_t;
struct PLATFORM_STR;
struct SFoldContext;
struct SHardwareWorkarounds;
struct SKnownConstant;
struct SOperandRecord;

using CIRInstructionRef = CRefPtr<CIRInstruction>;

enum class INSTRUCTION_FLAG : uint8_t
{
    PARTIAL_PRECISION = 1u << 0,
    SIDE_EFFECTS = 1u << 1, ///< together with PINNED, the mark of a precise operation
    PINNED = 1u << 2,       ///< never moved
    PRE_MARKED = 1u << 3,   ///< feeds a value that has to be computed exactly as written
    SECOND_HALF = 1u << 4,  ///< the upper eight lanes of a wider operation
    NO_MASK = 1u << 5,      ///< runs on every lane, enabled or not
};

/// Origins other than the index of an IL instruction.
inline constexpr uint32_t g_cOriginNone = 0xFFFFFFFF;
inline constexpr uint32_t g_cOriginPrologue = 0xFFFFFFFD;

// The pool's marks: each is raised when an instruction of the pool is made with, or given, an opcode of its group (the last
// one when an instruction is made or set predicated). Removing such an instruction, or changing its opcode again, leaves the
// mark, so that a clear mark tells without a walk that no instruction of the pool is of the group, and a pass that looks
// for nothing else can pass the program by.

/// An opcode that sets the rounding mode.
inline constexpr uint32_t g_cPoolMarkRoundingModeWrite = 1u << 0;
/// PAIR_JOIN or PAIR_SPLIT.
inline constexpr uint32_t g_cPoolMarkPairHalves = 1u << 1;
/// A broadcast move.
inline constexpr uint32_t g_cPoolMarkBroadcast = 1u << 2;
/// An instruction of the SIMD path whose result may be dropped in part.
inline constexpr uint32_t g_cPoolMarkDroppableResultParts = 1u << 3;
/// A call of a subroutine.
inline constexpr uint32_t g_cPoolMarkSubroutineCall = 1u << 4;
/// An instruction that was made predicated or set so, whatever its opcode.
inline constexpr uint32_t g_cPoolMarkPredicated = 1u << 5;
/// An opcode that writes the thread's state or saves or restores the control register, and so may change the float modes.
inline constexpr uint32_t g_cPoolMarkFloatModeChange = 1u << 6;

inline bool MayHoldRoundingModeWrites(const CObjectPool& pool)
{
    return pool.HasMark(g_cPoolMarkRoundingModeWrite);
}

inline bool MayHoldPairHalves(const CObjectPool& pool)
{
    return pool.HasMark(g_cPoolMarkPairHalves);
}

inline bool MayHoldBroadcasts(const CObjectPool& pool)
{
    return pool.HasMark(g_cPoolMarkBroadcast);
}

inline bool MayHoldDroppableResultParts(const CObjectPool& pool)
{
    return pool.HasMark(g_cPoolMarkDroppableResultParts);
}

inline bool MayHoldSubroutineCalls(const CObjectPool& pool)
{
    return pool.HasMark(g_cPoolMarkSubroutineCall);
}

inline bool MayHoldFloatModeChanges(const CObjectPool& pool)
{
    return pool.HasMark(g_cPoolMarkFloatModeChange);
}

/// Whether an instruction of the pool may answer IsPredicated from its own mark. The kinds that work the answer out from their
/// opcode or form keep no mark, so a clear one says nothing of them.
inline bool MayHoldPredicated(const CObjectPool& pool)
{
    return pool.HasMark(g_cPoolMarkPredicated);
}

struct SOperandCounts
{
    uint32_t sources = 0;
    uint32_t flagSources = 0;
    uint32_t destinations = 0;
    uint32_t flagDestinations = 0;
};

/// Each kind declares its own `Initialize`, which calls AllocateOperands; ir/factory.h builds and clones instructions.
class CIRInstruction : public CPooledObject
{
public:
    ~CIRInstruction() override;
    CIRInstruction& operator=(const CIRInstruction&) = delete;

    // ---- Identity and place

    IR_OPCODE Opcode() const { return static_cast<IR_OPCODE>(m_opcode); }
    void SetOpcode(IR_OPCODE opcode);
    IR_KIND Kind() const { return m_kind; }
    /// The execution width in lanes.
    uint32_t Width() const { return m_width; }
    void SetWidth(uint32_t width) { m_width = static_cast<uint8_t>(width); }
    /// The group of eight lanes, 0 to 3, at which the instruction starts.
    uint32_t ChannelGroup() const { return m_channelGroup; }
    void SetChannelGroup(uint32_t group) { m_channelGroup = static_cast<uint8_t>(group); }

    /// Null until the instruction is placed in a block.
    CBasicBlock* Block() const { return m_block; }
    void SetBlock(CBasicBlock* block) { m_block = block; }
    /// Whether the block lies inside a conditional or a loop, or in a function that calls enter, where a caller's
    /// conditional may have turned some channels off.
    bool IsInsideControlFlow() const;
    /// The index of the IL instruction that this was translated from.
    uint32_t Origin() const { return m_origin; }
    void SetOrigin(uint32_t origin) { m_origin = origin; }

    // ---- Flags and pass state

    bool HasFlag(INSTRUCTION_FLAG flag) const { return (m_flags & static_cast<uint8_t>(flag)) != 0; }
    void SetFlag(INSTRUCTION_FLAG flag, bool isOn = true);
    void CopyFlagsFrom(const CIRInstruction& other)
    {
        if (m_flags != other.m_flags)
            NoteMayBecomeDead();
        m_flags = other.m_flags;
    }
    bool IsNoMask() const { return HasFlag(INSTRUCTION_FLAG::NO_MASK); }
    void SetNoMask(bool isOn = true) { SetFlag(INSTRUCTION_FLAG::NO_MASK, isOn); }
    bool IsSecondHalf() const { return HasFlag(INSTRUCTION_FLAG::SECOND_HALF); }
    /// Whether either precision flag forbids floating-point identities.
    bool IsPrecise() const { return HasFlag(INSTRUCTION_FLAG::SIDE_EFFECTS) || HasFlag(INSTRUCTION_FLAG::PINNED); }
    /// Takes the precision controls of the IL instruction.
    void CopyOpcodeControls(const CShaderInstruction& instruction);

    LANE_STATE LaneState() const { return m_laneState; }
    /// Sets the lane state unless it is final.
    void MergeStateBits(LANE_STATE state) { m_laneState = m_laneState == LANE_STATE::NARROWED ? m_laneState : state; }
    LANE_USE LaneUse() const { return m_laneUse; }
    void SetLaneUse(LANE_USE use) { m_laneUse = use; }
    bool ScalesWithWidth() const { return m_laneUse >= LANE_USE::SCALING; }

    /// A removed instruction is dead and waits for its block to drop it.
    bool IsRemoved() const { return m_isRemoved; }
    void MarkRemoved(bool isRemoved = true)
    {
        m_isRemoved = isRemoved;
        if (isRemoved)
            NoteMayBecomeDead();
    }
    /// For an instruction that leaves its list at once, so that no walk has to drop it: removed, and its block left unmarked.
    void MarkTakenOut() { m_isRemoved = true; }
    /// Tells the instruction's block that the clean-up has to walk it again: the instruction may have lost its last reader
    /// or what kept it, or may be new there. An instruction still being built has no block to tell.
    void NoteMayBecomeDead() const
    {
        if (m_block)
            MarkBlockForCleanUp();
    }
    bool IsClone() const { return m_isClone; }
    /// The first register is coalesced only when the second one's source follows its source.
    bool NeedsAdjacentSources() const { return m_needsAdjacentSources; }
    void SetNeedsAdjacentSources(bool isOn = true) { m_needsAdjacentSources = isOn; }

    /// The register allocator's mark on a partial write that keeps no channel which anything reads after it: the write only
    /// writes its destinations. A copy of the instruction starts without it.
    bool KeepsNothingRead() const { return m_keepsNothingRead; }
    void SetKeepsNothingRead(bool isOn) { m_keepsNothingRead = isOn; }

    uint32_t Stamp() const { return m_stamp; }
    void SetStamp(uint32_t stamp) { m_stamp = stamp; }
    bool HasBlockStamp() const { return !IsAnyOf(m_stamp, g_cStampUniform, g_cStampUnset, g_cStampVarying); }
    /// Two words that mean something only while one pass runs.
    uint32_t& PassScratch(uint32_t index) { return m_passScratch[index]; }

    /// The registers of the message payload that the instruction builds in its last destination; 0 without one, and always
    /// 0 for a kind that sends no message.
    uint32_t MessageLength() const;
    /// Ignored by a kind that sends no message.
    void SetMessageLength(uint32_t length);

    // ---- Operand counts and slots

    /// The explicit sources.
    uint32_t GetSourceCount() const { return m_countedSourceCount - m_tiedSourceCount - m_hasImplicitSource; }
    uint32_t GetTiedSourceCount() const { return m_tiedSourceCount; }
    bool HasImplicitSource() const { return m_hasImplicitSource; }
    /// Explicit, tied and implicit sources; also the index of the first flag source.
    uint32_t GetCountedSourceCount() const { return m_countedSourceCount; }
    /// Tied flag sources included.
    uint32_t GetFlagSourceCount() const { return m_flagSourceCount; }
    uint32_t GetTiedFlagSourceCount() const { return m_tiedFlagSourceCount; }
    uint32_t GetSourceSlotCount() const { return m_countedSourceCount + m_flagSourceCount; }
    uint32_t GetDestinationCount() const { return m_destinationCount; }
    uint32_t GetFlagDestinationCount() const { return m_flagDestinationCount; }
    uint32_t GetDestinationSlotCount() const { return m_destinationCount + m_flagDestinationCount; }

    SIROperand& Source(uint32_t index) { return At(SourceSlots(), index); }
    const SIROperand& Source(uint32_t index) const { return At(SourceSlots(), index); }
    /// The last explicit source.
    SIROperand& LastSource() { return Source(GetSourceCount() - 1); }
    const SIROperand& LastSource() const { return Source(GetSourceCount() - 1); }
    /// Without tied sources, index 0 reaches the implicit source.
    SIROperand& TiedSource(uint32_t index) { return Source(GetExtraOperandIndex(index)); }
    const SIROperand& TiedSource(uint32_t index) const { return Source(GetExtraOperandIndex(index)); }
    SIROperand& FlagSource(uint32_t index = 0) { return Source(m_countedSourceCount + index); }
    const SIROperand& FlagSource(uint32_t index = 0) const { return Source(m_countedSourceCount + index); }
    SIROperand& Destination(uint32_t index) { return At(DestinationSlots(), index); }
    const SIROperand& Destination(uint32_t index) const { return At(DestinationSlots(), index); }
    /// The last destination that is no flag.
    SIROperand& LastDestination() { return Destination(m_destinationCount - 1u); }
    const SIROperand& LastDestination() const { return Destination(m_destinationCount - 1u); }
    SIROperand& FlagDestination(uint32_t index = 0) { return Destination(m_destinationCount + index); }
    const SIROperand& FlagDestination(uint32_t index = 0) const { return Destination(m_destinationCount + index); }
    SIROperand& Operand(SOperandSlot slot) { return slot.isSource ? Source(slot.index) : Destination(slot.index); }
    const SIROperand& Operand(SOperandSlot slot) const { return slot.isSource ? Source(slot.index) : Destination(slot.index); }

    std::span<SIROperand> Sources() { return {FirstSource(), GetSourceCount()}; }
    std::span<const SIROperand> Sources() const { return {FirstSource(), GetSourceCount()}; }
    std::span<SIROperand> TiedSources() { return {FirstSource() + GetSourceCount(), m_tiedSourceCount}; }
    std::span<const SIROperand> TiedSources() const { return {FirstSource() + GetSourceCount(), m_tiedSourceCount}; }
    std::span<SIROperand> CountedSources() { return {FirstSource(), m_countedSourceCount}; }
    std::span<const SIROperand> CountedSources() const { return {FirstSource(), m_countedSourceCount}; }
    std::span<SIROperand> FlagSources() { return {FirstSource() + m_countedSourceCount, m_flagSourceCount}; }
    std::span<const SIROperand> FlagSources() const { return {FirstSource() + m_countedSourceCount, m_flagSourceCount}; }
    std::span<SIROperand> SourceSlots() { return {FirstSource(), GetSourceSlotCount()}; }
    std::span<const SIROperand> SourceSlots() const { return {FirstSource(), GetSourceSlotCount()}; }
    std::span<SIROperand> Destinations() { return {m_operands, m_destinationCount}; }
    std::span<const SIROperand> Destinations() const { return {m_operands, m_destinationCount}; }
    std::span<SIROperand> DestinationSlots() { return {m_operands, GetDestinationSlotCount()}; }
    std::span<const SIROperand> DestinationSlots() const { return {m_operands, GetDestinationSlotCount()}; }

    /// The slot index of tied source `index`.
    uint32_t GetExtraOperandIndex(uint32_t index) const { return GetSourceCount() + index; }
    uint32_t GetExtraOperandRegister(uint32_t index, uint32_t offset = 0) const { return TiedSource(index).Register() + offset; }
    uint32_t GetExtraOperandRegisterCount(uint32_t index) const { return TiedSource(index).RegisterCount(); }
    uint8_t GetExtraOperandMask(uint32_t index) const { return TiedSource(index).WriteMask(); }
    uint32_t GetExtraSourceRegister(uint32_t index) const { return TiedSource(index).Register(); }
    void SetExtraSourceRegister(uint32_t index, uint32_t number) { TiedSource(index).SetRegister(number); }
    /// An absent tied source gets no channels.
    void SetExtraSourceSwizzle(uint32_t index, uint8_t channels);
    bool IsExtraSourceAbsent(uint32_t index) const { return !TiedSource(index).IsPresent(); }
    /// Whether a source slot is a tied source or a tied flag source.
    bool IsAppendedOperandIndex(uint32_t slot) const;

    // ---- Growing and shrinking the operand block. References to operands don't survive these.

    /// Adds a flag destination.
    ErrorCode AppendExtraDestination();
    /// Adds a tied source; nothing once every destination has one.
    void AppendExtraSource(uint32_t registerCount);
    /// Adds a tied flag source; nothing once every flag destination has one.
    void AppendTrailingOperand();
    /// Makes destinations that are written in part read their old values.
    void AppendImplicitDestinationReads();
    /// Fails when there is one already.
    ErrorCode AppendImplicitSource(SIROperand source);
    /// Moves the sources from `index` on up by one; the slot keeps its old content until it is overwritten.
    ErrorCode InsertSourceSlot(uint32_t index = 1);
    /// Adds a flag source in front of the others.
    ErrorCode InsertFlagSource(SIROperand source);
    /// Both take any slot and close the gap.
    void RemoveSource(uint32_t slot);
    void RemoveDestination(uint32_t slot);

    // ---- Setting operands

    void SetSourceImmediate(uint32_t index, uint32_t value) { Source(index).SetImmediate(value); }
    /// First withdraws the use from `chains`, if given.
    void ReplaceSourceWithImmediate(uint32_t index, uint32_t value, CDefUseChains* chains);
    /// Makes the source one element, read by every lane.
    void SetSourceRegister(uint32_t index, uint32_t number, uint32_t element);
    /// Makes the source a group of four elements. With `replicate`, the low two bits of `element` pick one channel of it.
    void SetSourceReplicated(uint32_t index, uint32_t number, uint32_t element, bool replicate);
    void SetSourceRegisterRun(uint32_t index, uint32_t registerCount, uint32_t number);
    SOperandView GetSourceSelector(uint32_t index) const { return Source(index).View(); }
    void SetSourceSelector(uint32_t index, SOperandView view) { Source(index).SetView(view); }
    void SetDestinationSelector(uint32_t index, SOperandView view) { Destination(index).SetView(view); }
    /// Every change of the registers that a destination names comes here: written to another register, the instruction may
    /// now have a result that nothing reads, so its block is marked for the clean-up, unless the chains of the block know a
    /// reader of the new register already. `index` counts as Destination's does.
    void SetDestinationOperand(uint32_t index, const SIROperand& operand)
    {
        SIROperand& destination = Destination(index);
        if (destination.RegisterCount() != operand.RegisterCount())
            NoteMayBecomeDead();
        else if (destination.Register() != operand.Register())
            NoteMayWriteUnread(operand.Register());
        destination = operand;
    }
    void SetDestinationRegister(uint32_t index, uint32_t number)
    {
        SIROperand operand = Destination(index);
        operand.SetRegister(number);
        SetDestinationOperand(index, operand);
    }
    void SetDestinationRegisterCount(uint32_t index, uint32_t count)
    {
        SIROperand operand = Destination(index);
        operand.SetRegisterCount(count);
        SetDestinationOperand(index, operand);
    }
    void SetLastDestinationRegister(uint32_t number) { SetDestinationRegister(m_destinationCount - 1u, number); }
    void SetFlagDestinationRegister(uint32_t number, uint32_t index = 0)
    {
        SetDestinationRegister(m_destinationCount + index, number);
    }
    /// Sets how much of each lane destination `index` takes, and whether the result is cut to that size.
    void SetDestinationRegionBits(uint32_t index, OPERAND_SELECTOR selector, bool isNarrowed)
    {
        Destination(index).SetSelector(selector);
        Destination(index).SetNarrowed(isNarrowed);
    }
    void SwapSources(uint32_t first, uint32_t second);
    /// Both fail for a slot that doesn't exist.
    ErrorCode CopySource(const CIRInstruction& other, uint32_t from, uint32_t to);
    ErrorCode CopyDestination(const CIRInstruction& other, uint32_t from, uint32_t to);
    /// Negates the value in the source's own data type.
    void NegateImmediateSource(uint32_t index);
    /// Lifts every constraint from the views of the tied sources.
    void MarkAppendedSourcesWide();
    /// Lowers the operand's selector to at most that of `view`.
    void NarrowOperandSelector(SOperandSlot slot, SOperandView view);

    // ---- Setting operands from the translators' temporaries (ir/temporaries/). With `atScopeChannel` the component is the
    // channel that the emission scope stands at.

    void SetSource(uint32_t index, const SOperandRecord& record, bool atScopeChannel = true, uint32_t component = 0);
    void SetDestination(uint32_t index, const COperandRef& reference, bool atScopeChannel = true, uint32_t component = 0);
    /// A 64-bit source in two components. It is absent unless the temporary has registers.
    void SetSourceFromTemp(uint32_t index, const SOperandRecord& record, bool atScopeChannel = true, uint32_t component = 0);
    /// Destination 0 as a 64-bit value in the pair of components at the scope's channel.
    void SetDestinationFromTemp(const COperandRef& reference);
    /// Destination 0 as the first component of the write mask.
    void SetDestinationFromFirstChannel(const COperandRef& reference);
    /// Sets the flag destination and returns its register.
    uint32_t SetHiddenDestination(const COperandRef& reference);
    /// Sets the flag source, and whether it is inverted, from a predicate.
    void SetTrailingFromTemp(CTemporary& predicate);
    void SetTrailingFromReference(const COperandRef& reference);
    /// Sets the flag source of a branch, which at width 32 spans both instances.
    void SetExtraSourceFromTemporary(const COperandRef& reference, uint32_t width);

    // ---- Numbering the dedicated destinations

    /// One new virtual register each.
    void AssignNewDestinationRegisters(CRegisterNumbering& numbering);
    /// Consecutive physical registers.
    void AssignDestinationRegistersFromCounter(CRegisterNumbering& numbering);
    /// Registers from a table that all instructions share, numbered on first use; 0 beyond its end.
    void MapDestinationsToFixedRegisters(CRegisterNumbering& numbering, std::span<uint32_t> table);

    // ---- Questions about the operands

    uint32_t CountImmediateSources() const;
    /// Both count flag operands too.
    uint32_t CountSourceRegisters() const;
    uint32_t CountDestinationRegisters() const;
    /// The register at a position in the registers of all slots laid end to end; 0 beyond them.
    uint32_t SourceRegisterAtOffset(uint32_t offset) const;
    uint32_t DestinationRegisterAtOffset(uint32_t offset) const;
    /// GetDestinationSlotCount() when there is none.
    uint32_t FindDestinationByRegister(uint32_t number) const;
    /// The destinations that are not dedicated.
    uint32_t CountOrdinaryDestinations() const;
    /// IsDedicatedDestination, safe for any index.
    bool QueryDestination(uint32_t index) const { return index < m_destinationCount && IsDedicatedDestination(index); }
    bool HasOperandSelector() const;
    /// At most BITS8.
    OPERAND_SELECTOR GetMinimumOperandSelector() const;
    bool SourceHasFileModifier(uint32_t index) const { return Source(index).HasNarrowView(); }
    bool HasSourceModifier() const;
    /// Whether an explicit source is scalar.
    bool HasFixedRegisterSource() const;
    bool HasPartialDestinationWrite() const;
    /// Whether some destination register is tied to the source.
    bool WritesRegister(uint32_t source) const;
    /// Whether a tied source keeps a channel that some destination writes.
    bool HasChannelConflict() const;
    /// The components that a source slot is read for.
    uint8_t ComputeSourceChannelMask(uint32_t index) const;
    /// The channels of the instruction whose results read an explicit source, before its swizzle picks the components.
    uint8_t ComputeChannelsReadingSource(uint32_t index) const;
    /// The same for a flag source.
    uint8_t GetExtraOperandChannelsRead(uint32_t index) const;
    /// Whether a commutative operation has its first two sources out of canonical order.
    bool ShouldSwapSources() const;
    /// Whether the source slot is read without regard to which lanes are enabled.
    bool IsSourceReplaceable(uint32_t index) const;
    /// True for a destination, and for a source that is neither scalar nor immediate.
    bool IsPlainSourceReference(SOperandSlot slot) const;
    /// Whether giving the operand this view would take a packed instruction out of its packed form.
    bool CanChangeOperandSelector(SOperandSlot slot, SOperandView view) const;
    /// A 32-bit move, or an AND or OR of a register with itself, that changes nothing.
    bool IsPlainCopy() const;
    /// Whether the operation reads its sources as signed or float values, or as unsigned ones. A MOV reads them as its
    /// destination's type.
    bool ReadsSignedOperands() const;
    bool ReadsUnsignedOperands() const;
    /// The vec4 opcode that does the same with a packed vector immediate.
    std::optional<IR_OPCODE> GetSelectVariantOpcode() const;

    /// Whether the source is known to be a multiple of `divisor`, given the registers that may not be.
    bool SourceFitsConstraint(uint32_t index, uint32_t divisor, const CBitVector& nonMultiples) const;
    /// Adds the register of a present destination to the set.
    ErrorCode MarkDestinationRegister(uint32_t index, CBitVector& registers, bool& changed) const;

    // ---- Constants (ir/known_constants.h)

    /// The value of an immediate or known source, with the modifiers applied in `type`.
    std::optional<SKnownConstant> GetConstantSourceValue(uint32_t index, IR_TYPE type, bool isAbsolute, bool isNegated,
                                                         const CKnownConstantMap& constants) const;
    /// The same with the source's own type and modifiers.
    std::optional<SKnownConstant> GetConstantSourceValue(uint32_t index, const CKnownConstantMap& constants) const;
    /// The same for one component of a vec4 register.
    std::optional<SKnownConstant> GetComponentConstantValue(uint32_t index, uint32_t component, IR_TYPE type, bool isAbsolute,
                                                            bool isNegated, const CKnownConstantMap& constants) const;
    /// What the destination holds after `constant` is written to it.
    SKnownConstant ConvertValueForDestination(uint32_t index, SKnownConstant constant) const;

    // ---- Def-use chains. The first four do nothing while tracking is off.

    ErrorCode RecordDefsAndUses(CDefUseChains& chains);
    /// Withdraws the use unless another slot reads the same register; true when it did.
    bool RemoveSourceUse(uint32_t index, CDefUseChains& chains);
    bool ClearSourceDefinition(uint32_t index, CDefUseChains& chains) const;
    bool ClearDestinationDefinition(uint32_t index, CDefUseChains& chains) const;

    /// Equal for instructions that IsEquivalentInstruction may accept.
    uint32_t ComputeValueHash() const;
    /// Whether the definition of a register computes the same value as this.
    bool IsEquivalentInstruction(uint32_t number, bool needsExactType, bool comparesMasks, const CDefUseChains& chains) const;
    /// Makes this and everything that feeds it run on all lanes.
    ErrorCode MarkDependencyCone(const CDefUseChains& chains);
    /// The same, stopping at instructions that are varying or unstamped.
    ErrorCode MarkLinkedDependencyCone(const CDefUseChains& chains);
    /// The one immediate that all moves reaching the source carry.
    std::optional<uint32_t> FindCommonMoveSource(const CDefUseChains& chains, uint32_t index) const;
    /// Whether the result becomes the offset of a per-lane constant read. Direct3D 12 also looks through 64-bit addressing.
    bool HasUserChain(CLIENT client, const CDefUseChains& chains) const;
    /// The first source slot that is an immediate, is payload, or is defined in a shallower loop.
    std::optional<uint32_t> FindEarlierDefinedSource(const CDefUseChains& chains) const;

    /// Whether no reader of the destination needs more than its low 16 bits, or 8 bits.
    bool UsesReadOnlyLowWord(uint32_t destination, const CDefUseChains& chains, CSparseIndexSet& visited) const;
    bool UsesReadOnlyLowByte(uint32_t destination, const CDefUseChains& chains, CSparseIndexSet& visited) const;
    /// Whether the value written fits in 16 bits, or 8 bits. A result that is merely stored narrow doesn't count for a reader
    /// that `isReadUnsigned`. The Start forms empty `visited` before and after.
    bool ValueFitsInWord(uint32_t destination, bool isReadUnsigned, const CDefUseChains& chains, CSparseIndexSet& visited) const;
    bool ValueFitsInByte(uint32_t destination, bool isReadUnsigned, const CDefUseChains& chains, CSparseIndexSet& visited) const;
    bool StartValueFitsInWord(uint32_t destination, bool isReadUnsigned, const CDefUseChains& chains,
                              CSparseIndexSet& visited) const;
    bool StartValueFitsInByte(uint32_t destination, bool isReadUnsigned, const CDefUseChains& chains,
                              CSparseIndexSet& visited) const;

    // ---- Lowering (ir/lowering/)

    /// Appends the instruction's machine code to the kernel.
    virtual ErrorCode EmitNative(CNativeKernel&) const { return TARN_FAIL("an instruction without machine code"); }
    /// The quarter control of a native instruction of `nativeWidth` lanes; `part` 1 is the upper half of a split one.
    uint32_t GetNativeChannelGroup(uint32_t nativeWidth, uint32_t part) const;
    /// Writes the quarter control into the word under construction, whose execution size is set.
    virtual void SetNativeChannelGroup(CNativeEncoder& encoder, uint32_t part) const;
    /// If predicated, copies each tied source into its destination unless they share registers.
    ErrorCode EmitDestinationMoves(CNativeKernel& kernel) const;
    /// The vec4 form: copies the kept channels of one destination.
    ErrorCode EmitTiedSourceCopy(CNativeKernel& kernel, uint32_t destination, bool isNoMask = false) const;
    /// Whether the 16-lane form has to be emitted as two halves.
    virtual bool MustSplitSimd16(const PLATFORM_STR&, const SHardwareWorkarounds&) const { return false; }

    // ---- Copying and rewriting

    /// A copy with operands of its own, or null. Each concrete class overrides it as `return CloneOf(*this);`.
    virtual CIRInstructionRef Clone() const = 0;
    /// Completes a copy-constructed object: gives it the operands of `original`, and whatever else has to be allocated.
    virtual ErrorCode ReinitializeAfterCopy(const CIRInstruction& original);
    /// Lets the kind follow when two instructions are merged into one of the given width.
    virtual ErrorCode AdaptToExecutionWidth(uint32_t /*width*/) { return ErrorCode::Ok(); }
    /// Withdraws the instruction's uses and the definitions that it still holds from the chains.
    virtual ErrorCode RemoveFromDefUse(CDefUseChains& chains);
    /// Folds known constants and records those that it writes. The caller puts `replacement`, if set, in this one's place.
    virtual ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context);
    /// Adds the destinations that may not be multiples of `divisor` to the set; by default all of them.
    virtual ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const;
    /// Takes the registers read out of the set, unless they are only copied to registers that are in it.
    virtual void PropagateRegisterBits(CBitVector& registers, bool& changed) const;

    // ---- What a pass may do with the instruction

    /// Must stay even when nothing reads its results.
    virtual bool HasSideEffects() const;
    /// Whether the value that source slot `source` reads is to be computed exactly as written when the instruction has
    /// side effects, so that the peephole pass leaves the instructions that make it alone: every register it reads.
    virtual bool TakesPartInPreMarking(uint32_t source) const;
    /// Nothing is moved across it.
    virtual bool IsFlowBoundary() const;
    /// Keeps its place among other ordered instructions: barriers, control-register writes, probes.
    virtual bool IsOrdered() const { return false; }
    /// A use that exists only to keep its sources alive.
    virtual bool IsKeepFlagSet() const { return false; }
    /// A pure function of its sources, which value numbering may reuse.
    virtual bool IsPlainInstruction() const;
    /// The same, and it writes its destinations whole. Some kinds tolerate a flag destination on request.
    virtual bool IsPlainInstructionFor(bool allowsFlagDestination) const;
    /// Whether `other`, of the same kind and opcode, has the same fields of that kind.
    virtual bool HasSameAttributes(const CIRInstruction& /*other*/) const { return false; }
    /// May be removed when nothing reads it, and moved out of a loop when its sources allow.
    virtual bool IsHoistable() const;
    /// May be moved down towards its readers.
    virtual bool IsSinkable() const { return IsHoistable(); }
    /// Neither reads nor writes a register when the program runs, so that register demand passes it by: an instruction
    /// marked removed that is still in its block.
    virtual bool IsLivenessNeutral() const { return IsRemoved(); }
    /// A message, or the glue around one, that is worth issuing early.
    virtual bool IsHoistCandidate() const;
    /// Two 8-lane copies may be merged into one 16-lane instruction.
    virtual bool IsWidenable() const { return !IsSixtyFourBit(); }
    /// Uniform sources give a uniform result.
    virtual bool IsPlainTransfer() const { return false; }
    /// The result can differ between lanes whatever the sources hold: lane numbers, interpolated inputs, per-lane atomics.
    virtual bool ProducesLaneVaryingResult() const;
    /// A uniform source may be read as a scalar without changing the result.
    virtual bool AcceptsUniformOperand() const { return false; }
    /// Its sources may be rewritten into scalar or immediate forms.
    virtual bool AcceptsScalarSources() const;
    /// Whether absolute value and negation may be folded into its sources on this hardware.
    virtual bool AcceptsSourceModifiers(const SHardwareWorkarounds&) const { return false; }
    /// Whether the source may be given a swizzle other than the identity.
    virtual bool AcceptsSourceSwizzle(uint32_t /*source*/) const { return false; }
    /// Whether sources may be read through a byte or word view.
    virtual bool SupportsNarrowSources(PRODUCT_FAMILY product) const;
    /// Whether the destination may be given a write mask that leaves channels out.
    virtual bool AcceptsDestinationWriteMask(uint32_t /*destination*/, bool /*includesDedicated*/) const { return false; }
    /// Whether channels that nobody reads may be dropped from the destination's write mask.
    virtual bool AllowsWriteMaskReduction(uint32_t destination, bool includesDedicated) const
    {
        return AcceptsDestinationWriteMask(destination, includesDedicated);
    }

    // ---- Operand types and register constraints

    /// The type in which the source is read; immediates are converted to it.
    virtual IR_TYPE GetSourceDataType(uint32_t /*source*/) const { return IR_TYPE::UNTYPED; }
    /// The type that AllocateOperands gives the destination.
    virtual IR_TYPE GetDefaultDestinationType(uint32_t /*destination*/) const { return IR_TYPE::UNTYPED; }
    /// Works on 64-bit data, two registers for each eight lanes.
    virtual bool IsSixtyFourBit() const { return false; }
    /// A 16-lane instruction all of whose operands are packed.
    virtual bool UsesPackedOperands() const { return false; }
    /// Destination 0 spans more than one register for a copy that the kind doesn't split.
    virtual bool HasWideDestination() const;
    /// Has results besides one destination and one flag.
    virtual bool HasHiddenDestination() const;
    /// A payload or scratch destination, which holds no result and gets registers of its own.
    virtual bool IsDedicatedDestination(uint32_t /*destination*/) const { return false; }
    /// Whether nothing of the destination's old value survives, in disabled lanes either.
    virtual bool IsDestinationFullyWritten(uint32_t destination) const;
    /// The lanes that register `part` of the destination holds.
    virtual LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const;
    /// Sources and destinations must not share registers.
    virtual bool NeedsSeparateOperands(const PLATFORM_STR& platform) const;
    /// Whether a source reads a channel that a partial write mask leaves out.
    virtual bool HasPartialChannelOverlap() const;
    /// Whether every destination register already is its source, as is or through `resolver`.
    virtual bool IsIdentityCopy(CRegisterResolver* resolver) const;
    /// Whether some destination register takes over the value of a source register.
    virtual bool HasTiedOperands() const { return IsPredicated() || HasPartialDestinationWrite(); }
    /// The source register that feeds a payload register unchanged.
    virtual std::optional<SSourceRegister> FindTiedSource(uint32_t /*destination*/, uint32_t /*offset*/) const { return {}; }
    /// Whether some destinations must sit at fixed places of the register file: at its top or in the special register.
    virtual bool HasPlacementRequirements() const { return NeedsTopRegisters(); }
    /// Whether the destinations go to the top of the register file, in the order that GetTopRegister gives.
    virtual bool NeedsTopRegisters() const { return false; }
    /// The register that must take the topmost (`index` 0) or the next (`index` 1) place, if any.
    virtual std::optional<uint32_t> GetTopRegister(uint32_t /*index*/) const { return {}; }
    /// The register whose value the allocator places at the top of the file ahead of the others, if any.
    virtual std::optional<uint32_t> GetSpecialRegister() const { return {}; }
    /// Whether destination elements are copies of source elements, which ClassifyOperandAccess names.
    virtual bool CopiesElements() const { return false; }
    /// Which source register, if any, a destination register may share, and how.
    virtual SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const;
    /// ReportRegisterAccesses describes the native reads and writes exactly.
    virtual bool HasRegisterAccessReport() const { return false; }
    /// Tells the visitor what each native instruction will read and write.
    virtual void ReportRegisterAccesses(CRegisterAccessVisitor&) const {}

    // ---- Predication. The predicate is the first flag source.

    /// Writes only the lanes that its flag source enables; the others keep their old values. A kind that keeps the mark
    /// keeps it in the first fields, which every walk reads anyway.
    virtual bool IsPredicated() const { return m_isPredicated; }
    /// Makes the first flag source a predicate, or a plain flag input.
    virtual void SetPredicated(bool) {}
    /// Whether the predicate may be inverted.
    virtual bool AcceptsInvertedFlag() const { return false; }
    /// Writes the lanes that the predicate disables.
    virtual bool IsPredicateInverted() const { return false; }
    /// Inverts the predicate, where the kind accepts that.
    virtual void SetPredicateInverted(bool) {}
    /// Each channel follows its own channel of the predicate.
    virtual bool IsPerChannelPredicate() const { return true; }

    // ---- Arithmetic and comparison

    /// A move of an immediate.
    virtual bool IsConstantLoad() const { return false; }
    /// MOV_IMM.
    virtual bool IsPlainMove() const { return false; }
    /// The first two sources may be exchanged.
    virtual bool IsCommutative() const { return false; }
    /// Combines the channels of its sources into one value.
    virtual bool IsDotProduct() const { return false; }
    /// Runs in the shared math unit: a transcendental function, a division or a power.
    virtual bool UsesMathUnit() const { return false; }
    /// Reads neighbouring lanes of the pixel quad.
    virtual bool UsesImplicitDerivatives() const { return false; }
    /// Reads neighbouring lanes of a source, so that its value must not be computed only in the lanes that run the reader.
    virtual bool IsSinkBarrierUser() const { return UsesImplicitDerivatives(); }
    /// Reads a register outside the general file, such as the timestamp.
    virtual bool ReadsArchitectureRegister() const { return false; }
    /// A float add or multiply that may be chained through the accumulator.
    virtual bool IsPlainFloatAddOrMul() const { return false; }
    /// A comparison that writes a flag.
    virtual bool IsCompare() const { return false; }
    /// Clears lanes of the pixel mask.
    virtual bool IsMaskUpdate() const { return false; }
    /// A control bit that the ALU and compare kinds keep for the passes.
    virtual bool GetCompareFlag() const { return false; }
    /// Sets that bit.
    virtual void SetCompareFlag(bool) {}
    /// A comparison that folding found never to hold.
    virtual bool IsKnownFalse() const { return false; }

    /// Its lowering needs the accumulator for itself.
    virtual bool IsAccumulatorOpcode() const { return false; }
    /// Makes the result go to the accumulator as well.
    virtual void SetAccumulatorDestination(bool) {}
    /// Makes the source be read from the accumulator.
    virtual void UseAccumulatorForSource(uint32_t /*source*/) {}
    /// Whether the source has been moved to the accumulator by a pass.
    virtual bool SourceTakenFromAccumulator(uint32_t /*source*/) const { return false; }
    /// The result goes to the accumulator as well.
    virtual bool WritesAccumulator() const { return m_writesAccumulator; }
    /// Whether the source is read from the accumulator.
    virtual bool SourceReadsAccumulator(uint32_t /*source*/) const { return false; }
    /// Some source is read from the accumulator.
    virtual bool ReadsAccumulator() const { return false; }

    // ---- Data movement

    /// Writes the control register that holds the rounding and denormal modes.
    virtual bool SetsRoundingMode() const { return false; }
    /// Fills the table of register addresses that indexed moves read.
    virtual bool BuildsRegisterAddresses() const { return false; }
    /// Reads an input register whose index is known only at run time.
    virtual bool IsIndexedRegisterRead() const { return false; }
    /// Copies a flag into a general register.
    virtual bool IsFlagToRegisterMove() const { return false; }
    /// Loads a flag from a general register.
    virtual bool IsRegisterToFlagMove() const { return false; }
    /// Spills registers to scratch memory.
    virtual bool IsScratchWrite() const { return false; }
    /// Fills registers from scratch memory.
    virtual bool IsScratchRead() const { return false; }
    /// Reads memory that has no binding-table entry.
    virtual bool IsStatelessRead() const { return false; }
    /// A constant block read.
    virtual bool IsHoistableLoad() const { return false; }
    /// A block read whose offset comes from a register.
    virtual bool IsRegisterOffsetRead() const { return false; }
    /// A read with one offset for each lane.
    virtual bool IsPerLaneOffsetRead() const { return false; }
    /// A per-lane read whose offsets are not known to be uniform.
    virtual bool IsIndirectRead() const { return false; }

    // ---- Control flow

    /// Any instruction of the flow-control kind.
    virtual bool IsLoopInstruction() const { return false; }
    /// LABEL_ROUTINE or CALL_ROUTINE.
    virtual bool IsLocalCallOrEntry() const { return false; }
    /// Any instruction of the call kind.
    virtual bool IsCallKind() const { return false; }
    /// CALL.
    virtual bool IsSubroutineCall() const { return false; }
    /// SUBROUTINE_ENTRY.
    virtual bool IsSubroutineEntry() const { return false; }
    /// A call through the table of interface functions.
    virtual bool IsFunctionTableCall() const { return false; }
    /// LABEL_BODY.
    virtual bool IsCallSiteRecord() const { return false; }
    /// The ids of the functions that an interface call may reach; the caller keeps them alive.
    virtual ErrorCode SetBranchTargets(std::span<const uint32_t> /*functionIds*/)
    {
        return TARN_FAIL("an instruction without branch targets");
    }
    /// What SetBranchTargets stored; fails without.
    virtual ErrorCode GetBranchTargets(std::span<const uint32_t>& functionIds) const;

    // ---- Markers

    /// A mark that subroutine markers keep for the passes.
    virtual void SetMarkerFlag(bool) {}
    /// That mark.
    virtual bool GetMarkerFlag() const { return false; }
    /// The payload declaration behind a register marker, or null.
    virtual CIRPayloadDeclarationInstruction* AsPayloadDeclaration() { return nullptr; }

    // ---- Messages (ir/message_instruction.h)

    /// Not null for every instruction of a message kind, whatever its opcode.
    virtual CIRMessageInstruction* AsMessage() { return nullptr; }
    const CIRMessageInstruction* AsMessage() const { return const_cast<CIRInstruction*>(this)->AsMessage(); }
    /// Lowers to a send.
    virtual bool IsMessage() const { return false; }
    /// Sends to the sampler or to the render-target unit.
    virtual bool IsSamplerOrRenderTarget() const { return false; }
    /// Any instruction of a sampler kind.
    virtual bool IsSamplerMessage() const { return false; }
    /// A sampler operation that only the later generations have.
    virtual bool IsExtendedSamplerOpcode() const { return false; }
    /// A texel fetch of the vec4 sampler.
    virtual bool IsVec4Load() const { return false; }
    /// The payload starts with a header register.
    virtual bool HasMessageHeader() const { return false; }
    /// The payload lies in the last two destinations.
    virtual bool UsesSplitPayload() const { return false; }
    /// The first register of payload part 0 or 1.
    virtual uint32_t GetPayloadPartRegister(uint32_t /*part*/) const { return 0; }
    /// The first register of the payload that the instruction builds.
    virtual uint32_t GetPayloadBaseRegister() const { return 0; }
    /// The send is issued only for the lanes of a flag.
    virtual bool UsesConditionalSend() const { return false; }
    /// A control bit of the send that the kind keeps, such as the atomic issue of an output write.
    virtual bool GetSendControlFlag() const { return false; }
    /// The send is the thread's last.
    virtual bool EndsThread() const { return false; }
    /// Whether an output message writes the given element.
    virtual bool IsElementEnabled(uint32_t /*element*/) const { return false; }
    /// An output write that carries the sample mask.
    virtual bool HasSampleMask() const { return false; }
    /// The response has a status register after the data.
    virtual bool ReturnsStatusRegister() const { return false; }
    /// The response is the status register alone.
    virtual bool ReturnsStatusOnly() const { return false; }
    /// A memory access that writes a response register.
    virtual bool IsReturningMemoryAccess() const { return false; }

    /// The register file of the resource accessed; NONE without one.
    virtual IL_REGISTER_TYPE GetResourceKind() const { return {}; }
    /// The declaration of the resource accessed.
    virtual uint32_t GetResourceIndex() const { return 0; }
    /// Whether the binding of the resource is looked up as a pair of binding records rather than one.
    virtual bool UsesBindingRecordPair() const { return false; }
    /// Orders accesses to one resource: those with equal versions see the same contents.
    virtual uint32_t GetFixedRegisterVersion() const { return 0; }
    /// Sets that version.
    virtual void SetFixedRegisterVersion(uint32_t) {}
    /// A compute load.
    virtual bool IsResourceRead() const { return false; }
    /// A compute store.
    virtual bool IsResourceWrite() const { return false; }
    /// Any compute access in the form that is expanded before lowering.
    virtual bool IsResourceAccess() const { return false; }
    /// A compute load that is one message.
    virtual bool IsResourceDataRead() const { return false; }
    /// Whether a compute access has been expanded.
    virtual bool IsExpanded() const { return false; }
    /// The bytes that each lane of a compute access reads or writes.
    virtual uint32_t GetAccessSize() const { return 4; }

protected:
    CIRInstruction(CObjectPool& pool, IR_KIND kind, uint32_t width, IR_OPCODE opcode);
    /// The copy has no operands until ReinitializeAfterCopy.
    CIRInstruction(const CIRInstruction& other);

    /// Lays out default operands: absent sources, and flag sources and destinations of one register. With a `registerCount`,
    /// all sources and destinations but the flags get that instead. Fails for counts that the instruction can't hold.
    ErrorCode AllocateOperands(SOperandCounts counts, std::optional<uint32_t> registerCount = {});

    /// Room for the operands inside the object, used as long as it has one spare slot for each destination.
    std::span<SIROperand> GetInlineOperandStorage() { return m_inlineOperands; }

    /// Ends the conversion to the form that computes a uniform value once: eight lanes, no mask, lane state final.
    void MarkNarrowedToSimd8();
    /// What IsPredicated and WritesAccumulator answer, for the kinds that keep these marks.
    void StorePredicated(bool isOn)
    {
        if (isOn)
            Pool().AddMarks(g_cPoolMarkPredicated);
        m_isPredicated = isOn;
    }
    void StoreWritesAccumulator(bool isOn)
    {
        if (!isOn && m_writesAccumulator)
            NoteMayBecomeDead();
        m_writesAccumulator = isOn;
    }

    template <class Class>
    static CIRInstructionRef CloneOf(const Class& original)
    {
        CIRInstructionRef copy = original.Pool().template Create<Class>(original);
        return copy && copy->ReinitializeAfterCopy(original).Succeeded() ? copy : nullptr;
    }

private:
    template <class Slot>
    static Slot& At(std::span<Slot> slots, uint32_t index)
    {
        assert(index < slots.size());
        return slots[index];
    }
    SIROperand* FirstSource() const { return m_operands + GetDestinationSlotCount(); }
    void MarkBlockForCleanUp() const;
    /// NoteMayBecomeDead for an instruction that now writes the register, unless the block's chains know a reader of it.
    void NoteMayWriteUnread(uint32_t number) const;
    uint32_t GetUsedSlotCount() const { return GetDestinationSlotCount() + GetSourceSlotCount(); }

    ErrorCode ReserveOperands(uint32_t capacity, uint32_t slotsToKeep);
    ErrorCode GrowOperands(uint32_t count);
    void FreeOperands();
    void InsertSlot(uint32_t position, SIROperand operand);
    void EraseSlot(uint32_t position);

    // What the walks over a program read of each instruction comes first and close together: its opcode and lane marks, its
    // operands, counts and flags, its stamp and block. The fields are ordered so that no padding lies between them: the opcode,
    // stored in 16 bits, and the two lane marks fill the end of the pooled object's fields, and the words at the end leave the
    // object on a multiple of eight bytes, so that a kind's first fields start right behind them.
    uint16_t m_opcode;
    LANE_STATE m_laneState = LANE_STATE::VARYING;
    LANE_USE m_laneUse = LANE_USE::SCALING;
    SIROperand* m_operands = nullptr;
    uint16_t m_countedSourceCount = 0;
    uint8_t m_tiedSourceCount = 0;
    uint8_t m_flagSourceCount = 0;
    uint8_t m_tiedFlagSourceCount = 0;
    uint8_t m_destinationCount = 0;
    uint8_t m_flagDestinationCount = 0;
    uint8_t m_flags = 0;
    IR_KIND m_kind;
    uint8_t m_width;
    uint8_t m_channelGroup = 0;
    bool m_hasImplicitSource : 1 = false;
    bool m_ownsOperands : 1 = false;
    bool m_isRemoved : 1 = false;
    bool m_isClone : 1 = false;
    bool m_needsAdjacentSources : 1 = false;
    bool m_isPredicated : 1 = false;
    bool m_writesAccumulator : 1 = false;
    bool m_keepsNothingRead : 1 = false;
    uint32_t m_stamp = g_cStampUnset;
    CBasicBlock* m_block = nullptr;
    // Most instructions need at most this many slots, spares included: theirs lie right behind the fields above, on the
    // cache line and the page that a walk reads anyway. Larger blocks come from the pool.
    static constexpr uint32_t INLINE_OPERAND_SLOTS = 5;
    SIROperand m_inlineOperands[INLINE_OPERAND_SLOTS];
    uint32_t m_capacity = 0;
    uint32_t m_origin = g_cOriginNone;
    uint32_t m_passScratch[2] = {};
};
static_assert(static_cast<uint32_t>(IR_OPCODE::NONE) <= UINT16_MAX, "every opcode fits the instruction's 16 bits");

} // namespace TARN
