// The loads, stores and atomics of compute shaders. The translator first writes them in a generic form, or with one operand for
// each channel, and later expands them into the forms that are one message each. compute_resource_opcodes.h lists the sources.
//
// A message has its result in destination 0 and builds its payload, [header] addresses data, in the last destination.
#pragma once

#include "ir/kinds/compute/compute_resource_opcodes.h"
#include "ir/message_instruction.h"

namespace TARN
{

enum class DATA_PORT : uint8_t;
enum class SHARED_FUNCTION : uint8_t;

struct SComputeResourceForm
{
    bool hasHeader = false;
    bool isPredicated = false;
    /// The address space that the shader named.
    IL_REGISTER_TYPE resourceFile = {};
    uint32_t channelMask = 1;
};

/// Where an opcode has its sources.
struct SResourceSources
{
    uint32_t bindingIndex;
    uint32_t address; ///< what differs from lane to lane
    uint32_t firstData;

    // Indexed accesses only
    uint32_t Base() const { return bindingIndex + 1; }
    uint32_t Stride() const { return address + 1; }
    uint32_t ConstantOffset() const { return address + 2; }
};

/// What goes around an atomic that one lane performs for all.
struct SAtomicExpansion
{
    CIRInstructionRef prefixSum; ///< before it: adds up the operands of the lanes
    CIRInstructionRef laneMask;  ///< before it, in the upper half of a 32-lane program: loads its predicate
    CIRInstructionRef recombine; ///< after it, if it has a result: gives each lane what it would have read
};

class CIRComputeResourceInstruction : public CIRMessageInstruction
{
public:
    CIRComputeResourceInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, const SComputeResourceForm& form)
        : CIRMessageInstruction(pool, IR_KIND::COMPUTE_RESOURCE, width, opcode), m_form(form)
    {
    }

    ErrorCode Initialize(uint32_t registerCount);

    SResourceOperation Operation() const { return DescribeResourceOpcode(Opcode()); }
    SResourceSources LocateSources() const;
    IL_REGISTER_TYPE GetResourceFile() const { return m_form.resourceFile; }
    uint32_t GetChannelMask() const { return m_form.channelMask; }
    void SetChannelMask(uint32_t mask) { m_form.channelMask = mask; }
    uint32_t GetChannelCount() const;
    /// The registers of one 32-bit value.
    uint32_t GetRegisterCount() const { return m_registerCount; }
    /// For a pass that halves the access into two of half the width; the operands are the pass's to resize.
    void SetRegisterCount(uint32_t count) { m_registerCount = count; }
    /// 1, 2 or 4 bytes.
    uint32_t GetAccessSize() const override { return m_accessSize; }
    void SetAccessSize(uint32_t bytes) { m_accessSize = bytes; }
    /// The bytes from one channel of an element to the next in memory: the access size.
    uint32_t GetElementStride() const { return m_accessSize; }
    /// A typed access: one of dword channels whose message can take them all at once.
    bool IsTypedAccess() const { return m_isTypedAccess; }
    void SetTypedAccess(bool isTyped = true) { m_isTypedAccess = isTyped; }

    /// Whether every address is a multiple of four.
    bool IsOffsetAligned() const { return m_isOffsetAligned; }
    void SetOffsetAligned(bool isAligned = true) { m_isOffsetAligned = isAligned; }
    /// Sets that if the registers that may not be multiples of four allow it. Fails unless the access is yet to be split.
    ErrorCode MarkAlignedOffset(const CBitVector& nonMultiples);

    /// Turns an add, increment or subtract at a uniform address into one access. Whatever has been created is in `expansion`,
    /// also after a failure; if only `recombine` could not be made, the instruction has been rewritten already.
    ErrorCode ExpandAtomicOperation(const PLATFORM_STR& platform, CRegisterNumbering& numbering, SAtomicExpansion& expansion);
    bool IsExpanded() const override { return m_isExpanded; }
    void SetExpanded(bool isExpanded) { m_isExpanded = isExpanded; }
    /// Predicates an atomic on whether any lane of a flag source is set.
    void SetPredicateSource(uint32_t slot);
    bool HasPredicateSource() const { return m_predicateSource.has_value(); }

    /// Rewrites an access with uniform operands for eight lanes. The source that reads `header`, if any, stays a whole register.
    void NarrowToSimd8(std::optional<uint32_t> header = {});

    ErrorCode AdaptToExecutionWidth(uint32_t width) override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;
    void PropagateRegisterBits(CBitVector& registers, bool& changed) const override;

    bool IsAtomic() const;
    bool HasSideEffects() const override;
    bool IsPredicated() const override { return m_form.isPredicated; }
    bool IsPlainInstruction() const override { return false; }
    bool IsPlainInstructionFor(bool) const override { return false; }
    bool IsHoistable() const override { return false; }
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
    bool IsPlainTransfer() const override;
    bool AcceptsUniformOperand() const override;

    bool IsResourceRead() const override { return Operation().access == RESOURCE_ACCESS::LOAD; }
    bool IsResourceWrite() const override { return Operation().access == RESOURCE_ACCESS::STORE; }
    bool IsResourceAccess() const override { return !Operation().IsMessage(); }
    bool IsResourceDataRead() const override;
    IL_REGISTER_TYPE GetResourceKind() const override;
    uint32_t GetFixedRegisterVersion() const override { return m_memoryVersion; }
    void SetFixedRegisterVersion(uint32_t version) override { m_memoryVersion = version; }

    bool HasMessageHeader() const override;
    bool IsDedicatedDestination(uint32_t destination) const override;
    bool HasTiedOperands() const override;
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    uint32_t GetPayloadBaseRegister() const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

protected:
    /// Whether the generation has the operation.
    virtual bool Supports(SResourceOperation operation) const { return operation.addressing == RESOURCE_ADDRESSING::GENERIC; }

    /// The registers of the per-lane addresses.
    uint32_t GetAddressRegisterCount() const;

private:
    /// The values for each lane that follow the addresses in the payload.
    uint32_t GetPayloadDataCount() const;
    uint32_t GetPayloadRegisterCount() const;
    uint32_t GetInitialSourceCount() const;
    void SetSourceRegisterCounts();

    void FoldSource(uint32_t index, const SFoldContext& context, bool acceptsNarrowValue);
    void SetAtomicOperation(DATA_PORT_ATOMIC operation);
    ErrorCode CreatePrefixSum(const PLATFORM_STR& platform, CRegisterNumbering& numbering, CIRInstructionRef& prefixSum) const;
    ErrorCode CreateRecombine(const PLATFORM_STR& platform, uint32_t result, SAtomicExpansion& expansion) const;

    SComputeResourceForm m_form;
    uint32_t m_accessSize = 4;
    uint32_t m_registerCount = 0;
    uint32_t m_memoryVersion = 0;
    std::optional<uint32_t> m_predicateSource;
    bool m_isOffsetAligned = false;
    bool m_isTypedAccess = false;
    bool m_isExpanded = false;
};

/// Messages at 32-bit offsets into a surface.
class CIRComputeResourceInstructionLoomA : public CIRComputeResourceInstruction
{
public:
    using CIRComputeResourceInstruction::CIRComputeResourceInstruction;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    /// The port that serves a load.
    virtual DATA_PORT GetDataReadCacheSelector() const;
    /// The port that the descriptor of a store or an atomic is packed for, and the unit that receives it.
    virtual DATA_PORT GetDataWriteTarget() const;
    virtual SHARED_FUNCTION GetDataWriteSharedFunction() const;

protected:
    bool Supports(SResourceOperation operation) const override;
};

/// Everything but the accesses of single elements and blocks has moved to the surface port.
class CIRComputeResourceInstructionLoomB : public CIRComputeResourceInstructionLoomA
{
public:
    using CIRComputeResourceInstructionLoomA::CIRComputeResourceInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    DATA_PORT GetDataReadCacheSelector() const override;
    SHARED_FUNCTION GetDataWriteSharedFunction() const override;
};

/// Adds 64-bit addresses.
class CIRComputeResourceInstructionLoomC : public CIRComputeResourceInstructionLoomB
{
public:
    using CIRComputeResourceInstructionLoomB::CIRComputeResourceInstructionLoomB;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    uint32_t GetPayloadPartRegister(uint32_t part) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    IR_TYPE GetSourceDataType(uint32_t source) const override;
    DATA_PORT GetDataReadCacheSelector() const override;
    SHARED_FUNCTION GetDataWriteSharedFunction() const override;

    /// Whether a destination register holds addresses, and so only four lanes.
    bool HoldsDoubleWidthLanes(uint32_t destination, uint32_t part) const;

protected:
    bool Supports(SResourceOperation operation) const override;
};

/// Adds indexed accesses and float atomics.
class CIRComputeResourceInstructionLoomD : public CIRComputeResourceInstructionLoomC
{
public:
    using CIRComputeResourceInstructionLoomC::CIRComputeResourceInstructionLoomC;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    IR_TYPE GetSourceDataType(uint32_t source) const override;
    DATA_PORT GetDataReadCacheSelector() const override;
    DATA_PORT GetDataWriteTarget() const override;
    SHARED_FUNCTION GetDataWriteSharedFunction() const override;

protected:
    bool Supports(SResourceOperation operation) const override;
};

/// `registerCount` is what one 32-bit value takes at this width.
ErrorCode CreateComputeResourceInstruction(CRefPtr<CIRComputeResourceInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                           const SComputeResourceForm& form);

/// The instruction as a compute resource message, or null for one of another kind.
inline CIRComputeResourceInstruction* AsComputeResource(CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::COMPUTE_RESOURCE ? static_cast<CIRComputeResourceInstruction*>(&instruction) : nullptr;
}

} // namespace TARN
