// What the messages of compute loads, stores and atomics have in common, whichever way they are addressed.
#pragma once

#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/lowering/data_port_operands.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

class CResourceLowering : public CMessageLowering
{
public:
    CResourceLowering(const CIRComputeResourceInstructionLoomA& access, CNativeKernel& kernel)
        : CMessageLowering(access, kernel), m_access(&access), m_operation(access.Operation()), m_sources(access.LocateSources())
    {
    }

    const CIRComputeResourceInstructionLoomA& Access() const { return *m_access; }
    SResourceOperation ResourceOperation() const { return m_operation; }
    SResourceSources Sources() const { return m_sources; }
    const SIROperand& BindingIndex() const { return m_access->Source(m_sources.bindingIndex); }
    const SIROperand& Address() const { return m_access->Source(m_sources.address); }

    /// A message starts at its own first lane, and has eight or sixteen.
    bool HasMessageLanes() const { return IsSimd8Or16() && !m_access->IsSecondHalf(); }

    // ---- The payload

    /// Copies source 0, if the message has a header.
    ErrorCode AppendHeaderIfAny();
    /// One dword for each lane. The types are those in which the source is read, by whether it is a register or an immediate.
    ErrorCode AppendValue(const SIROperand& source, NATIVE_TYPE registerType = NATIVE_TYPE::UD,
                          NATIVE_TYPE immediateType = NATIVE_TYPE::UD, NATIVE_TYPE payloadType = NATIVE_TYPE::UD);
    /// The data of a store.
    ErrorCode AppendStoreData();
    /// The operands of an atomic, for `lanes` lanes.
    ErrorCode AppendAtomicData(uint32_t lanes, NATIVE_TYPE immediateType);

    // ---- The descriptor

    /// The control bits of a load or store of `lanes` lanes; nothing for an element size that no message has.
    std::optional<uint32_t> GetTransferControl(uint32_t lanes) const;
    uint32_t ResponseLength() const { return m_operation.IsLaneStore() ? 0 : m_access->Destination(0).RegisterCount(); }
    SMessageShape Shape() const { return {MessageLength(), ResponseLength(), m_access->HasMessageHeader()}; }
    /// Both take the binding index from its source if that is an immediate, and leave it 0 otherwise.
    SMessageDescriptor PackRead(SMessageShape shape, DATA_PORT_READ operation, uint32_t control) const;
    SMessageDescriptor PackWrite(SMessageShape shape, DATA_PORT_WRITE operation, uint32_t control) const;
    /// The descriptor of a load or store of elements or channels.
    SMessageDescriptor PackTransfer(SMessageShape shape, uint32_t control) const;
    uint32_t ConstantBindingIndex() const { return GetConstantBindingIndex(BindingIndex()); }

    // ---- The send

    SSendTarget Target() const;
    /// Destination 0, or null without a response, in the type that a send of `lanes` lanes wants.
    CNativeOperand Response(uint32_t lanes) const;
    /// One lane if the atomic has been expanded, and its predicate.
    CNativeEmitter AtomicControls() const;
    /// A binding index in a register is merged into the descriptor first.
    ErrorCode SendMessage(const CNativeEmitter& emit, SSendTarget target, const CNativeOperand& response,
                          SMessageDescriptor descriptor, NATIVE_TYPE payloadType = NATIVE_TYPE::UD) const;

private:
    const CIRComputeResourceInstructionLoomA* m_access;
    SResourceOperation m_operation;
    SResourceSources m_sources;
};

} // namespace TARN
