// Indexed messages, in which the port computes base + index * stride + offset. LoomD's float atomics differ from the integer
// ones only in their message type, and are lowered with them.
#include "ir/kinds/compute/resource_lowering.h"

namespace TARN
{

using enum RESOURCE_ACCESS;

namespace
{

// The dword of the header that takes the stride, stored less one.
constexpr uint32_t g_cHeaderStrideDword = 0;

// Both the stride in the header and the constant part in the extended descriptor are 16-bit
// fields.
constexpr uint32_t g_cLowWord = 0xFFFF;

bool IsIndexedMessage(SResourceOperation operation)
{
    // Indexed LOAD and STORE are left out until they are split. EmitNative passes them down to the
    // base classes, which refuse them.
    return operation.IsIndexed() && operation.IsMessage();
}

bool HasWideBase(const CResourceLowering& lower)
{
    return lower.ResourceOperation().addressing == RESOURCE_ADDRESSING::INDEXED64;
}

// Fills in the stride and the base, which are the same for all lanes. The header is appended
// first, because the moves then overwrite single dwords of it.
ErrorCode BuildMessageHeader(CResourceLowering& lower, const SIROperand& base, uint32_t stride)
{
    TARN_TRY(lower.AppendHeaderIfAny());
    const CNativeOperand header = lower.Payload();
    // Storing the stride less one lets 65536 fit: it becomes 0xFFFF.
    TARN_TRY(lower.Single().Mov(header.UD(g_cHeaderStrideDword), Imm((stride - 1) & g_cLowWord)));

    // A 64-bit base also takes the dword in front of the usual one.
    const uint32_t dwords = HasWideBase(lower) ? 2 : 1;
    for (uint32_t dword = 0; dword < dwords; ++dword)
    {
        // A constant base has 32 bits, so its upper dword is zero.
        const CNativeOperand value =
            base.IsImmediate() ? Imm(dword == 0 ? base.Immediate() : 0) : lower.Register(base.Register(), base.Element() + dword);
        // A 32-bit base lands in the usual dword. For a 64-bit one the low half goes one dword in
        // front and the high half into the usual place.
        TARN_TRY(lower.Single().Mov(header.UD(g_cHeaderBaseAddressDword + 1 - dwords + dword), value));
    }
    return ErrorCode::Ok();
}

// Sends one message in which only the index differs from lane to lane. Base and stride travel in
// the header if there is one, otherwise in the descriptors.
ErrorCode EmitIndexedTransfer(CResourceLowering& lower)
{
    const CIRComputeResourceInstruction& access = lower.Access();
    const SIROperand& base = access.Source(lower.Sources().Base());
    const SIROperand& stride = access.Source(lower.Sources().Stride());
    const SIROperand& offset = access.Source(lower.Sources().ConstantOffset());
    std::optional<uint32_t> control = lower.GetTransferControl(lower.Width());
    TARN_REQUIRE(control && lower.HasMessageLanes());
    // These values are encoded in the message itself, so none of them may come from a register.
    TARN_REQUIRE(lower.BindingIndex().IsImmediate() && stride.IsImmediate() && offset.IsImmediate());
    // Without a header, the only place for the base is the extended descriptor.
    TARN_REQUIRE(access.HasMessageHeader() || base.IsImmediate());

    if (access.HasMessageHeader())
        TARN_TRY(BuildMessageHeader(lower, base, stride.Immediate()));
    else
        *control |= stride.Immediate() << g_cScaledStrideShift;
    TARN_TRY(lower.AppendValue(lower.Address()));
    TARN_TRY(lower.AppendStoreData());

    // With a header the base is already in it, and adding it here would count it twice. Without
    // one, an offset of 8 and a base of 32 give 40.
    const uint32_t constantPart = offset.Immediate() + (access.HasMessageHeader() ? 0 : base.Immediate());
    // Only the low 16 bits of the constant part reach the message.
    return lower.SendMessage(lower.Lanes().ExtendedDescriptor(constantPart & g_cLowWord), lower.Target(),
                             lower.Response(lower.Width()), lower.PackTransfer(lower.Shape(), *control));
}

} // namespace

bool CIRComputeResourceInstructionLoomD::Supports(SResourceOperation operation) const
{
    // Float atomics are accepted here whatever their addressing. Those at 32-bit offsets are then
    // emitted by LoomA's code and those at 64-bit addresses by LoomC's.
    return operation.IsIndexed() || operation.access == FLOAT_ATOMIC || CIRComputeResourceInstructionLoomC::Supports(operation);
}

ErrorCode CIRComputeResourceInstructionLoomD::EmitNative(CNativeKernel& kernel) const
{
    if (!IsIndexedMessage(Operation()))
        return CIRComputeResourceInstructionLoomC::EmitNative(kernel);
    CResourceLowering lower(*this, kernel);
    return EmitIndexedTransfer(lower);
}

LANE_GROUP CIRComputeResourceInstructionLoomD::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // Other widths, such as the 4 dwords of a block load, do not stand for a group of lanes, so
    // they claim all of them.
    return IsAnyOf(Width(), 8u, 16u) ? CIRComputeResourceInstructionLoomC::GetExecutionGroupCode(destination, part)
                                     : LANE_GROUP::ALL;
}

IR_TYPE CIRComputeResourceInstructionLoomD::GetSourceDataType(uint32_t source) const
{
    const SResourceOperation operation = Operation();
    // Only the base has 64 bits in this form. The index, the stride, the offset and the data are
    // 32-bit values.
    if (operation.addressing == RESOURCE_ADDRESSING::INDEXED64)
        return source == LocateSources().Base() ? IR_TYPE::RAW64 : IR_TYPE::RAW32;
    // Must come before the call to LoomC, which would leave the operands of a float atomic
    // untyped.
    if (operation.addressing == RESOURCE_ADDRESSING::ADDRESS64 && operation.access == FLOAT_ATOMIC)
        return source == LocateSources().address ? IR_TYPE::RAW64 : IR_TYPE::RAW32;
    return CIRComputeResourceInstructionLoomC::GetSourceDataType(source);
}

DATA_PORT CIRComputeResourceInstructionLoomD::GetDataReadCacheSelector() const
{
    // Any indexed addressing passes the first test, not just indexed messages.
    return Operation().IsIndexed() && IsResourceDataRead() ? DATA_PORT::SCALED
                                                           : CIRComputeResourceInstructionLoomC::GetDataReadCacheSelector();
}

DATA_PORT CIRComputeResourceInstructionLoomD::GetDataWriteTarget() const
{
    // An access without side effects gets the memory port here, where the base class answers NONE.
    if (!HasSideEffects())
        return DATA_PORT::MEMORY;
    if (IsIndexedMessage(Operation()))
        return DATA_PORT::SCALED;
    // Derived from the shared function so that port and unit agree: an element store goes to
    // MEMORY at a 32-bit offset and to SURFACE at a 64-bit address.
    return GetDataWriteSharedFunction() == SHARED_FUNCTION::SURFACE_PORT ? DATA_PORT::SURFACE : DATA_PORT::MEMORY;
}

SHARED_FUNCTION CIRComputeResourceInstructionLoomD::GetDataWriteSharedFunction() const
{
    // An indexed store is sent to the unit called SAMPLER_PORT, while its descriptor is packed for
    // SCALED; the two must be read together.
    if (IsIndexedMessage(Operation()))
        return HasSideEffects() ? SHARED_FUNCTION::SAMPLER_PORT : SHARED_FUNCTION::MEMORY_PORT;
    return CIRComputeResourceInstructionLoomC::GetDataWriteSharedFunction();
}

} // namespace TARN
