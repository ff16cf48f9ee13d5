// Messages at 32-bit offsets into a surface, and the ports that serve them on LoomA and LoomB.
#include "ir/kinds/compute/resource_lowering.h"
#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{

using enum RESOURCE_ACCESS;
using enum NATIVE_TYPE;

namespace
{

// Asks the sampler for the size of the resource. The payload is the header, with the channel mask
// patched in, and then the mip level for each lane.
ErrorCode EmitSizeQuery(CResourceLowering& lower)
{
    // Keeping only X makes the response one value for each lane, which is what
    // Response(lower.Width()) expects below.
    constexpr uint32_t returnsOnlyX = PackSamplerControlWord({.disabledChannels = GetDisabledChannels(0x1)});
    TARN_TRY(lower.AppendHeaderIfAny());
    // This has to follow the append of the header, because it overwrites one dword inside it.
    TARN_TRY(lower.Single().Mov(lower.Payload().UD(g_cSamplerControlDword), Imm(returnsOnlyX)));
    const SIROperand& level = lower.Address();
    // The level takes one register for 8 lanes and two for 16. A constant level is spread to all
    // lanes by the same move.
    TARN_TRY(lower.Append(lower.Lanes(), lower.Width() / 8, level.IsImmediate() ? Imm(level.Immediate()) : lower.Plain(level)));

    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackSamplerDescriptor(
        lower.Shape(), {.simdMode = lower.Width() / 8,
                        .messageType = static_cast<uint32_t>(SAMPLER_MESSAGE::RESOURCE_SIZE),
                        .bindingIndex = lower.ConstantBindingIndex()});
    return lower.SendMessage(lower.Predicated(), SHARED_FUNCTION::SAMPLER, lower.Response(lower.Width()), descriptor);
}

/// The width is the number of dwords read.
ErrorCode EmitBlockLoad(CResourceLowering& lower)
{
    // An aligned block read counts its offset in units of this many bytes.
    constexpr uint32_t alignment = 16;
    const uint32_t dwords = lower.Width();
    // The width counts dwords here, not lanes, so the execution mask must be off: a disabled lane
    // would otherwise lose part of the block.
    TARN_REQUIRE(IsAnyOf(dwords, 4u, 8u, 16u) && lower.BindingIndex().IsImmediate() && lower.Access().IsNoMask());
    TARN_TRY(lower.AppendHeaderIfAny());

    const SIROperand& offset = lower.Address();
    // Only a constant can be proved aligned. A constant offset of 32 goes out as 2 with the BLOCK
    // message, while an offset in a register goes out unchanged with UNALIGNED_BLOCK.
    const bool isAligned = offset.IsImmediate() && offset.Immediate() % alignment == 0;
    TARN_TRY(lower.Lanes().Width(1).Mov(lower.Payload().UD(g_cHeaderOffsetDword),
                                        isAligned ? Imm(offset.Immediate() / alignment) : lower.Plain(offset).Scalar()));

    // Sixteen dwords are 64 bytes and fill two registers. Eight fill one and four only half of
    // one, which is why four need a control of their own below.
    const uint32_t registers = dwords == 16 ? 2 : 1;
    const SMessageDescriptor descriptor =
        lower.PackRead({1, registers, true}, isAligned ? DATA_PORT_READ::BLOCK : DATA_PORT_READ::UNALIGNED_BLOCK,
                       dwords == 4 ? g_cSingleVectorControl : GetBlockControl(registers));
    // The send spans whole registers, so a read of four dwords still runs at width 8.
    return lower.SendMessage(lower.Emit().Width(8 * registers).NoMask(), lower.Target(), lower.Response(dwords), descriptor);
}

// Lowers the loads and stores of elements and channels to one message: header if any, addresses,
// then data.
ErrorCode EmitTransfer(CResourceLowering& lower)
{
    const SResourceOperation operation = lower.ResourceOperation();
    const std::optional<uint32_t> control = lower.GetTransferControl(lower.Width());
    // A combination that has no control encoding at this width is refused before anything has been
    // emitted.
    TARN_REQUIRE(control.has_value());

    TARN_TRY(lower.AppendHeaderIfAny());
    // The branches append the same address and differ only in the register types passed along.
    if (operation.access == STORE_ELEMENT)
        TARN_TRY(lower.AppendValue(lower.Address(), D, UD, D));
    else if (operation.access == STORE_CHANNELS)
        TARN_TRY(lower.AppendValue(lower.Address(), D, D));
    else
        TARN_TRY(lower.AppendValue(lower.Address()));
    // The data has to come after the addresses, as that is the order in which the port reads the
    // payload.
    TARN_TRY(lower.AppendStoreData());
    return lower.SendMessage(lower.Predicated(), lower.Target(), lower.Response(lower.Width()),
                             lower.PackTransfer(lower.Shape(), *control));
}

ErrorCode EmitAtomic(CResourceLowering& lower)
{
    const bool isFloat = lower.ResourceOperation().access == FLOAT_ATOMIC;
    // A float atomic is accepted only with a constant binding index; an integer one may have it in
    // a register.
    TARN_REQUIRE(!isFloat || lower.BindingIndex().IsImmediate());
    TARN_TRY(lower.AppendHeaderIfAny());
    TARN_TRY(lower.AppendValue(lower.Address(), D, D));
    TARN_TRY(lower.AppendAtomicData(lower.Width(), D));

    // The control asks for the old value only if the instruction has a response, and tells the
    // 8-lane form from the 16-lane one.
    const SMessageDescriptor descriptor =
        lower.PackWrite(lower.Shape(), isFloat ? DATA_PORT_WRITE::FLOAT_ATOMIC : DATA_PORT_WRITE::UNTYPED_ATOMIC,
                        GetAtomicControl(lower.ResourceOperation().atomic, lower.ResponseLength() != 0, lower.Width() == 8));
    const CNativeOperand response = lower.Response(lower.Width());
    return lower.SendMessage(lower.AtomicControls(), lower.Target(), response, descriptor, response.Type());
}

} // namespace

bool CIRComputeResourceInstructionLoomA::Supports(SResourceOperation operation) const
{
    // Float atomics at 32-bit offsets are left out here and come back in LoomD's override.
    return (operation.addressing == RESOURCE_ADDRESSING::OFFSET32 && operation.access != FLOAT_ATOMIC) ||
           CIRComputeResourceInstruction::Supports(operation);
}

ErrorCode CIRComputeResourceInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const SResourceOperation operation = Operation();
    // Generic opcodes pass Supports but not this check, so they must have been expanded before
    // emission.
    TARN_REQUIRE(operation.addressing == RESOURCE_ADDRESSING::OFFSET32);
    CResourceLowering lower(*this, kernel);
    // Block loads leave before the lane check, because their width is a number of dwords and may
    // be 4.
    if (operation.access == LOAD_BLOCK)
        return EmitBlockLoad(lower);

    TARN_REQUIRE(lower.HasMessageLanes());
    if (operation.access == SIZE)
        return EmitSizeQuery(lower);
    return operation.IsAtomic() ? EmitAtomic(lower) : EmitTransfer(lower);
}

DATA_PORT CIRComputeResourceInstructionLoomA::GetDataReadCacheSelector() const
{
    return DATA_PORT::MEMORY;
}

DATA_PORT CIRComputeResourceInstructionLoomA::GetDataWriteTarget() const
{
    // LoomB and LoomC inherit this, so up to LoomC only the shared function tells where a write
    // goes. LoomD names a real port.
    return DATA_PORT::NONE;
}

SHARED_FUNCTION CIRComputeResourceInstructionLoomA::GetDataWriteSharedFunction() const
{
    return SHARED_FUNCTION::MEMORY_PORT;
}

DATA_PORT CIRComputeResourceInstructionLoomB::GetDataReadCacheSelector() const
{
    // Among the reads only channel loads move to the surface port. Single elements and blocks stay
    // on the memory port.
    return Operation().access == LOAD_CHANNELS ? DATA_PORT::SURFACE : DATA_PORT::MEMORY;
}

SHARED_FUNCTION CIRComputeResourceInstructionLoomB::GetDataWriteSharedFunction() const
{
    const SResourceOperation operation = Operation();
    // IsMessage keeps generic atomics out: COMPUTE_ATOMIC_ADD gets the memory port,
    // COMPUTE_ATOMIC_ADD_ADDR32 the surface port. Channel loads are listed too, although they
    // write nothing.
    const bool isSurface =
        operation.IsMessage() && (operation.IsAtomic() || IsAnyOf(operation.access, LOAD_CHANNELS, STORE_CHANNELS));
    return isSurface ? SHARED_FUNCTION::SURFACE_PORT : SHARED_FUNCTION::MEMORY_PORT;
}

} // namespace TARN
