// Messages at 64-bit addresses. They have no header, and their binding index has to be a constant.
#include "ir/kinds/compute/resource_lowering.h"

namespace TARN
{

using enum RESOURCE_ACCESS;
using enum NATIVE_TYPE;

namespace
{

/// The addresses of eight lanes.
constexpr uint32_t g_cAddressRegisters = 2;

// LOAD and STORE at 64-bit addresses do not count, since they are yet to be split. EmitNative
// hands them to the base classes, where the check for 32-bit offsets refuses them.
bool IsWideMessage(SResourceOperation operation)
{
    return operation.addressing == RESOURCE_ADDRESSING::ADDRESS64 && operation.IsMessage();
}

// Appends the address of each lane as a 64-bit value, in pieces of two registers. The piece with
// index 1 reads its addresses two registers into the source.
ErrorCode AppendAddresses(CResourceLowering& lower, uint32_t lanes)
{
    const SIROperand& address = lower.Address();
    for (const CLowering& half : lower.Piece(lanes, 0).Halves())
    {
        // A constant has 32 bits, and the move widens it.
        const CNativeOperand value =
            address.IsImmediate() ? ImmediateOf(address) : lower.Plain(address, UQ, g_cAddressRegisters * half.PieceIndex());
        // A register holds four 64-bit values, hence rows of four. A scalar keeps its own region,
        // so that one address is repeated for all lanes.
        TARN_TRY(lower.Append(half.Lanes(), g_cAddressRegisters, value.IsScalar() ? value : value.Region(4, 4, 1), UQ));
    }
    return ErrorCode::Ok();
}

// Lowers loads and stores to one send, or to two for a 16-lane load on LoomC. LoomD inherits this
// function but sends all its lanes at once.
ErrorCode EmitTransfer(CResourceLowering& lower)
{
    // LoomC loads eight lanes at a time. Each half of the result then holds all channels of its lanes.
    const bool isSplit =
        lower.ResourceOperation().IsLaneLoad() && lower.Kernel().GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_C;
    // Sixteen lanes that are split give two sends of eight.
    const uint32_t lanes = isSplit ? 8 : lower.Width(), sends = lower.Width() / lanes;
    // The control describes one send, so it is taken for the lanes of a piece and not for the full
    // width.
    const std::optional<uint32_t> control = lower.GetTransferControl(lanes);
    TARN_REQUIRE(control && lower.HasMessageLanes());

    TARN_TRY(AppendAddresses(lower, lower.Width()));
    TARN_TRY(lower.AppendStoreData());
    // Equal shares work because the payload of a split load holds nothing but addresses. A 16-lane
    // load of four channels has 4 payload and 8 response registers, so each send takes 2 and
    // returns 4, and the second starts at payload register 2 and response register 4.
    const SMessageShape shape = {lower.MessageLength() / sends, lower.ResponseLength() / sends};
    for (const CLowering& piece : lower.Pieces(lanes))
    {
        const uint32_t index = piece.PieceIndex();
        TARN_TRY(piece.Lanes().Send(lower.Target(), lower.Response(lanes) + index * shape.responseLength,
                                    lower.Payload(index * shape.length), lower.PackTransfer(shape, *control)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitAtomic(CResourceLowering& lower)
{
    // The message has eight lanes, so of sixteen only the form that sends one of them fits.
    constexpr uint32_t lanes = 8;
    // An expanded atomic performs one access for all lanes, so it fits the 8-lane message even in
    // a 16-lane program.
    TARN_REQUIRE(lower.Width() == lanes || (lower.Width() == 2 * lanes && lower.Access().IsExpanded()));
    TARN_TRY(AppendAddresses(lower, lanes));
    TARN_TRY(lower.AppendAtomicData(lanes, UD));

    const bool isFloat = lower.ResourceOperation().access == FLOAT_ATOMIC;
    // Rounding up keeps a response of one register at one when the width is 16; plain division
    // would give zero and the control would no longer ask for the old value. A length of zero
    // stays zero.
    const SMessageShape shape = {lower.MessageLength(), DivideRoundingUp(lower.ResponseLength(), lower.Width() / lanes)};
    const SMessageDescriptor descriptor =
        lower.PackWrite(shape, isFloat ? DATA_PORT_WRITE::WIDE_FLOAT_ATOMIC : DATA_PORT_WRITE::WIDE_ATOMIC,
                        GetAtomicControl(lower.ResourceOperation().atomic, shape.responseLength != 0));
    return lower.SendMessage(lower.AtomicControls(), lower.Target(), lower.Response(lanes), descriptor);
}

} // namespace

bool CIRComputeResourceInstructionLoomC::Supports(SResourceOperation operation) const
{
    // Addresses of 64 bits come on top of what LoomB takes, so 32-bit offsets remain usable. Float
    // atomics at such addresses wait for LoomD.
    return (operation.addressing == RESOURCE_ADDRESSING::ADDRESS64 && operation.access != FLOAT_ATOMIC) ||
           CIRComputeResourceInstructionLoomB::Supports(operation);
}

ErrorCode CIRComputeResourceInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    if (!IsWideMessage(Operation()))
        return CIRComputeResourceInstructionLoomB::EmitNative(kernel);
    CResourceLowering lower(*this, kernel);
    TARN_REQUIRE(lower.BindingIndex().IsImmediate());
    return Operation().IsAtomic() ? EmitAtomic(lower) : EmitTransfer(lower);
}

uint32_t CIRComputeResourceInstructionLoomC::GetPayloadPartRegister(uint32_t part) const
{
    // Part 1 has a register only if the last destination is present. Both parts answer with the
    // same register, and parts from 2 on have none.
    const bool exists = GetDestinationCount() != 0 && (part == 0 || (part == 1 && LastDestination().IsPresent()));
    return exists ? LastDestination().Register() : g_cNoPayloadRegister;
}

bool CIRComputeResourceInstructionLoomC::HoldsDoubleWidthLanes(uint32_t destination, uint32_t part) const
{
    // Wide messages have no header, so the addresses are the first registers of the payload and
    // the part number can be compared with their count directly.
    return IsWideMessage(Operation()) && destination == GetPayloadDestinationIndex() && part < GetAddressRegisterCount();
}

// An address register covers four lanes instead of eight, so its lane group is counted in steps of
// four.
LANE_GROUP CIRComputeResourceInstructionLoomC::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    if (IsNoMask() || !HoldsDoubleWidthLanes(destination, part))
        return CIRComputeResourceInstructionLoomB::GetExecutionGroupCode(destination, part);
    // The channel group counts eights. For group 1 the first register gets code 2, lanes 8 to 11,
    // and the next one code 3, lanes 12 to 15.
    if (Width() != 16)
        return EighthLanes(2 * ChannelGroup() + (part != 0));
    // Sixteen lanes start at group 0 or 2 and have four address registers. Group 2 with part 3
    // gives code 7, lanes 28 to 31. Whatever does not fit this pattern claims all lanes.
    return IsAnyOf(ChannelGroup(), 0u, 2u) && part < 4 ? EighthLanes(2 * ChannelGroup() + part) : LANE_GROUP::ALL;
}

IR_TYPE CIRComputeResourceInstructionLoomC::GetSourceDataType(uint32_t source) const
{
    const SResourceOperation operation = Operation();
    // The test looks at the addressing alone, so LOAD and STORE that are yet to be split also
    // report a 64-bit address.
    const bool isAddress = operation.addressing == RESOURCE_ADDRESSING::ADDRESS64 && source == LocateSources().address;
    return isAddress && !operation.IsIntegerAtomic(DATA_PORT_ATOMIC::INCREMENT) ? IR_TYPE::RAW64 : IR_TYPE::UNTYPED;
}

DATA_PORT CIRComputeResourceInstructionLoomC::GetDataReadCacheSelector() const
{
    // Wide element loads use the surface port as well, unlike element loads at 32-bit offsets,
    // which LoomB leaves on the memory port.
    return IsWideMessage(Operation()) && IsResourceDataRead() ? DATA_PORT::SURFACE
                                                              : CIRComputeResourceInstructionLoomB::GetDataReadCacheSelector();
}

SHARED_FUNCTION CIRComputeResourceInstructionLoomC::GetDataWriteSharedFunction() const
{
    // Every wide access with side effects goes to the surface port, single-element stores
    // included.
    return IsWideMessage(Operation()) && HasSideEffects() ? SHARED_FUNCTION::SURFACE_PORT
                                                          : CIRComputeResourceInstructionLoomB::GetDataWriteSharedFunction();
}

} // namespace TARN
