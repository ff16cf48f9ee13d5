// Moves between registers, flags and memory: copies, constant reads, stateless reads and writes, register arrays and the
// control register. Every object is of the LoomA class or of one derived from it (data_movement_generations.h).
//
// The sources of a constant read are, in this order: the header if it has one, the offsets, the register with the buffer's
// address if it has a header source, and the run-time binding index if it has one.
#pragma once

#include "ir/message_instruction.h"

#include <initializer_list>

namespace TARN
{

class CMovementMessage;
enum class DATA_PORT : uint8_t;
enum class SHARED_FUNCTION : uint8_t;

/// What a constant read reads; reads with equal records and offsets give equal values.
struct SReadAddress
{
    uint32_t resourceIndex = 0;
    uint32_t resourceRangeIndex = 0;
    /// Whether a register adds to the offset, and which.
    bool isIndirect = false;
    uint32_t indirectRegister = 0;
    uint32_t indexRegister = 0; ///< starts as the same register; a pass may trace the other one back
    uint8_t swizzle = g_cIdentitySwizzle;
    uint8_t indirectElement = 0;
    /// Whether a register adds to the binding-table index, and which.
    bool hasBindingRegister = false;
    uint32_t bindingRegister = 0;
    uint32_t bindingElement = 0;
    /// Of a per-lane read: the immediate in whole vectors, while the offset is the component.
    uint32_t vectorOffset = 0;
};

/// The copies that TraceAddressChain looks through.
struct SAddressChainOptions
{
    bool throughSplit = true;
    bool throughHalves = true; ///< COMBINE_HALVES and SPLIT_HALVES
};

/// A 64-bit address of the form `buffer + (index << shift) + 16 * offset`.
struct SAddressChain
{
    CIRInstruction* shift = nullptr;
    int32_t offset = 0;
    SRegisterLocator buffer;
};

/// The translator's running counts of memory accesses when it made this one. Accesses that differ here are never merged.
struct SAccessCounters
{
    uint32_t counterA = 0;
    uint32_t counterB = 0;
    uint32_t counterC = 0;

    friend constexpr bool operator==(const SAccessCounters&, const SAccessCounters&) = default;
};

class CIRDataMovementInstruction : public CIRMessageInstruction
{
public:
    /// `registerCount` is the size of the data. `arraySize` counts the registers of an array or the inputs of an address table,
    /// and `tableSize` the registers of such a table for each register of data.
    virtual ErrorCode Initialize(uint32_t registerCount, uint32_t arraySize, uint32_t tableSize, bool hasHeaderSource);

    /// Rewrites an instruction with a uniform result for eight lanes.
    void ConvertToScalarForm();

    // ---- Attributes

    void SetResourceIndex(uint32_t index) { m_resourceIndex = index; }
    void SetResourceRangeIndex(uint32_t index) { m_resourceRangeIndex = index; }
    /// The dwords that a per-lane read adds to its offsets.
    uint32_t GetBaseOffset() const { return m_baseOffset; }
    void SetBaseOffset(uint32_t offset) { m_baseOffset = offset; }
    /// The two halves of the response come from two immediate offsets.
    bool IsDualOffset() const { return m_isDualOffset; }
    void SetDualOffset(bool isOn = true) { m_isDualOffset = isOn; }
    SAccessCounters& AccessCounters() { return m_counters; }
    const SAccessCounters& AccessCounters() const { return m_counters; }
    void SetKeepFlag(bool isOn = true) { m_hasKeepFlag = isOn; }
    /// A 16-lane copy of a value that lies as two halves of eight lanes, the first half of its registers holding lanes 0 to 7
    /// and the second lanes 8 to 15, as the pixel coordinates do; a 16-lane value puts lanes 8 to 15 in the second register of
    /// each pair instead. Each half moves under its own eight lanes.
    bool IsLaidOutPerHalf() const { return m_isLaidOutPerHalf; }
    void SetLaidOutPerHalf(bool isOn = true) { m_isLaidOutPerHalf = isOn; }
    /// A block read whose last register takes one element, in its lower half: the buffer ends there, and at an address that
    /// nothing bounds a read of the whole register would reach past it.
    bool IsLastRowHalf() const { return m_isLastRowHalf; }
    void SetLastRowHalf(bool isOn = true) { m_isLastRowHalf = isOn; }
    /// The data elements of a read or write; 0 at width 4.
    uint32_t GetDataCount() const { return m_dataCount; }

    // ---- Reads and writes

    /// A read of a constant buffer.
    virtual bool IsDataPortMessage() const;
    /// The last source adds to the binding-table index.
    virtual bool HasDynamicBindingIndex() const { return false; }
    /// The index of the last explicit source.
    virtual uint32_t GetLastSourceIndex() const { return 0; }
    /// Describes a read at an immediate offset and returns the register of that offset.
    virtual uint32_t DescribeBlockAddress(SReadAddress& address) const;
    /// Describes a read whose offset comes from a register and returns the offset.
    virtual uint32_t DescribeMessageAddress(SReadAddress& address) const;
    /// Takes apart the address of a LOAD_CONSTANT_PER_LANE_ADDR64. On failure `chain` holds what was found so far.
    virtual ErrorCode TraceAddressChain(const CDefUseChains& chains, SAddressChainOptions options, SAddressChain& chain) const;
    /// The port that serves a read.
    virtual DATA_PORT GetDataPortMessageClass(const CNativeKernel& kernel) const;
    /// The port that the descriptor of a write is packed for, and the unit that receives it.
    virtual DATA_PORT GetDataPortFamily() const;
    /// The unit that a write is sent to.
    virtual SHARED_FUNCTION GetSharedFunctionId() const;

    // ---- CIRInstruction

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    ErrorCode PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const override;

    bool HasSideEffects() const override;
    bool IsFlowBoundary() const override { return Opcode() == IR_OPCODE::KEEP_ALIVE; }
    bool IsKeepFlagSet() const override { return m_hasKeepFlag; }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool IsHoistable() const override;
    bool IsPlainTransfer() const override;
    bool AcceptsUniformOperand() const override { return !IsPredicated(); }
    bool AcceptsScalarSources() const override;
    bool AcceptsSourceSwizzle(uint32_t source) const override;

    IR_TYPE GetSourceDataType(uint32_t source) const override;
    IR_TYPE GetDefaultDestinationType(uint32_t destination) const override;
    bool IsSixtyFourBit() const override;
    bool UsesPackedOperands() const override;
    bool HasHiddenDestination() const override;
    bool IsDedicatedDestination(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool NeedsSeparateOperands(const PLATFORM_STR& platform) const override;
    bool HasTiedOperands() const override;
    bool CopiesElements() const override;
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;

    bool BuildsRegisterAddresses() const override { return Opcode() == IR_OPCODE::BUILD_ADDRESS_TABLE; }
    bool IsIndexedRegisterRead() const override { return Opcode() == IR_OPCODE::READ_INPUT_INDEXED; }
    bool IsFlagToRegisterMove() const override { return Opcode() == IR_OPCODE::FLAG_TO_LANES; }
    bool IsRegisterToFlagMove() const override;
    bool IsStatelessRead() const override;
    bool IsHoistableLoad() const override;
    bool IsRegisterOffsetRead() const override;
    bool IsPerLaneOffsetRead() const override;
    bool IsIndirectRead() const override { return Stamp() != g_cStampUniform && IsPerLaneOffsetRead(); }

    bool IsMessage() const override;
    bool HasMessageHeader() const override;
    IL_REGISTER_TYPE GetResourceKind() const override;
    uint32_t GetResourceIndex() const override { return m_resourceIndex; }
    uint32_t GetResourceRangeIndex() const override { return m_resourceRangeIndex; }
    bool SkipsBindingTable() const override { return m_skipsBindingTable; }
    void SetSkipsBindingTable(bool skips) override { m_skipsBindingTable = skips; }
    ErrorCode GetMessageSourceRegister(const CDefUseChains& chains, SRegisterLocator& locator) const override;

protected:
    using RegisterCounts = std::initializer_list<uint32_t>;

    CIRDataMovementInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, bool isPredicated)
        : CIRMessageInstruction(pool, IR_KIND::DATA_MOVEMENT, width, opcode)
    {
        StorePredicated(isPredicated);
    }

    /// Allocates the operands and gives the first slots of each row these register counts; 0 is for an immediate.
    ErrorCode LayOut(SOperandCounts counts, RegisterCounts sources, RegisterCounts destinations);
    /// Makes the last destination a payload of that many IR registers.
    ErrorCode ReservePayload(uint32_t length);
    /// A stateless write: a header, then `sources`, of which one is `registerCount` registers of data.
    ErrorCode LayOutWrite(RegisterCounts sources, uint32_t registerCount, uint32_t payloadLength);
    /// The IR registers of a whole native one: at width 4 they are halves.
    uint32_t GetHeaderRegisterCount() const { return Width() == 4 ? 2 : 1; }

    // The marks come first, so that they fill the bytes behind the message length.
    /// One more source whose value goes into the message header: the surface address of a read, on the newer cores its 64-bit
    /// base. Reads of constants that have it go through the memory port; the wide-address reads require it.
    bool m_hasHeaderSource = false;
    bool m_skipsBindingTable = false;
    bool m_isPredicateInverted = false;
    uint32_t m_dataCount = 0;

private:
    ErrorCode InitializeIndexedWrite(uint32_t registerCount);

    // data_movement_reads.cpp
    ErrorCode EmitConstantRead(CMovementMessage& message) const;
    ErrorCode EmitOffsetRead(CMovementMessage& message) const;
    ErrorCode EmitStatelessOffsetRead(CMovementMessage& message) const;
    ErrorCode EmitDualOffsetRead(CMovementMessage& message) const;
    ErrorCode EmitStatelessDualOffsetRead(CMovementMessage& message) const;
    ErrorCode EmitStatelessDualOffsetReadIndexed(CMovementMessage& message) const;
    ErrorCode EmitVectorDualOffsetRead(CMovementMessage& message) const;
    ErrorCode EmitBlockRead(CMovementMessage& message) const;
    ErrorCode EmitBlockReadIndexed(CMovementMessage& message) const;
    ErrorCode EmitSamplerLoad(CMovementMessage& message) const;
    ErrorCode EmitSamplerLoadByOffsets(CMovementMessage& message) const;
    ErrorCode EmitSamplerLoadFourRegisters(CMovementMessage& message) const;
    // data_movement_writes.cpp
    ErrorCode EmitStatelessOffsetWrite(CMovementMessage& message) const;
    ErrorCode EmitStatelessDualOffsetWrite(CMovementMessage& message) const;
    ErrorCode EmitStatelessDualOffsetWriteIndexed(CMovementMessage& message) const;
    ErrorCode EmitStatelessBlockWrite(CMovementMessage& message) const;

    uint32_t m_resourceIndex = 0;
    uint32_t m_resourceRangeIndex = 0;
    uint32_t m_baseOffset = 0;
    uint32_t m_dataRegisterCount = 0;
    SAccessCounters m_counters;
    bool m_hasKeepFlag = false;
    bool m_isDualOffset = false;
    bool m_isLaidOutPerHalf = false;
    bool m_isLastRowHalf = false;
};

/// What the factories tell the constructor.
struct SDataMovementForm
{
    bool hasDynamicBindingIndex = false;
    bool isPredicated = false;
    uint32_t arrayRegisterCount = 0;
};

/// How ARRAY_READ, ARRAY_READ_LIST and ARRAY_WRITE see an element.
struct SArrayElement
{
    uint32_t size = 4; ///< 1, 2 or 4 bytes
    uint32_t byteOffset = 0;
    bool isSigned = false;

    friend constexpr bool operator==(const SArrayElement&, const SArrayElement&) = default;
};

class CIRDataMovementInstructionLoomA : public CIRDataMovementInstruction
{
public:
    CIRDataMovementInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, SDataMovementForm form)
        : CIRDataMovementInstruction(pool, opcode, width, form.isPredicated), m_arrayRegisterCount(form.arrayRegisterCount),
          m_hasDynamicBindingIndex(form.hasDynamicBindingIndex)
    {
    }
    ErrorCode Initialize(uint32_t registerCount, uint32_t arraySize, uint32_t tableSize, bool hasHeaderSource) override;
    /// Lays out a STORE_STATELESS_BLOCK anew; layouts 1 and 2 have one payload register more.
    ErrorCode InitializeWithPayloadLayout(uint32_t registerCount, uint32_t payloadLayout, bool hasHeaderSource);
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    void SetElementSize(uint32_t bytes) { m_element.size = bytes; }
    void SetElementByteOffset(uint32_t offset) { m_element.byteOffset = offset; }
    void SetSignedElements(bool isSigned) { m_element.isSigned = isSigned; }
    SArrayElement GetElement() const { return m_element; }
    /// The size of the array of an ARRAY_INSERT.
    uint32_t GetRegisterCount() const { return m_arrayRegisterCount; }
    void SetRegisterCount(uint32_t count) { m_arrayRegisterCount = count; }

    bool HasDynamicBindingIndex() const override { return m_hasDynamicBindingIndex; }
    uint32_t GetLastSourceIndex() const override { return GetSourceCount() - 1; }
    uint32_t DescribeBlockAddress(SReadAddress& address) const override;
    uint32_t DescribeMessageAddress(SReadAddress& address) const override;
    DATA_PORT GetDataPortMessageClass(const CNativeKernel& kernel) const override;
    SHARED_FUNCTION GetSharedFunctionId() const override;

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool SetsRoundingMode() const override;
    bool IsOrdered() const override;
    bool IsPlainInstruction() const override;
    bool IsPlainInstructionFor(bool allowsFlagDestination) const override;
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool IsPredicateInverted() const override { return m_isPredicateInverted; }
    void SetPredicateInverted(bool isInverted) override { m_isPredicateInverted = isInverted; }

    IR_TYPE GetSourceDataType(uint32_t source) const override;
    bool IsDedicatedDestination(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    bool HasTiedOperands() const override;
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;

    bool HasMessageHeader() const override;
    uint32_t GetPayloadPartRegister(uint32_t part) const override;
    uint32_t GetPayloadBaseRegister() const override;
    bool HasHeaderSource() const override { return m_hasHeaderSource; }
    uint32_t GetMessageSourceIndex() const override { return GetLastSourceIndex() - m_hasDynamicBindingIndex; }
    bool HasIndirectDescriptor() const override { return m_hasDynamicBindingIndex; }
    ErrorCode EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor, uint32_t bound) const override;

private:
    ErrorCode InitializeRead(uint32_t registerCount);
    ErrorCode LayOutRead(uint32_t headerRegisters, RegisterCounts offsets, uint32_t resultRegisters, uint32_t payloadLength);
    void AddBindingRegister(SReadAddress& address) const;
    /// Whether the offsets of a LOAD_CONSTANT_DUAL_INDEXED are laid out like its whole payload.
    bool OffsetsCanBePayload() const;

    SArrayElement m_element;
    uint32_t m_arrayRegisterCount;
    uint32_t m_payloadLayout = 0;
    bool m_hasDynamicBindingIndex;
};

using CIRDataMovementRef = CRefPtr<CIRDataMovementInstructionLoomA>;

// The counts are those of CIRDataMovementInstruction::Initialize. Only CreateArrayInsertInstruction serves the newest core.

ErrorCode CreateDataMovementInstruction(CIRDataMovementRef& made, CObjectPool& pool, IR_OPCODE opcode,
                                        const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                        bool hasHeaderSource = false);
/// With the registers of an array or an address table, and whether the binding-table index comes from a register.
ErrorCode CreateDataMovementInstructionWithArray(CIRDataMovementRef& made, CObjectPool& pool, IR_OPCODE opcode,
                                                 const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                                 bool hasDynamicBindingIndex, uint32_t arraySize, uint32_t tableSize,
                                                 bool hasHeaderSource = false);
ErrorCode CreatePredicatedDataMovementInstruction(CIRDataMovementRef& made, CObjectPool& pool, IR_OPCODE opcode,
                                                  const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                                  bool isPredicated);
/// For ARRAY_INSERT, whose class keeps the size of the array.
ErrorCode CreateArrayInsertInstruction(CIRDataMovementRef& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, uint32_t arraySize,
                                       bool isPredicated);

} // namespace TARN
