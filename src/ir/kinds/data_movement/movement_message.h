// What the reads and writes of the data-movement kind share: the rows of the payload, the header, the binding and the send.
#pragma once

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/lowering/message_lowering.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{

/// A message with one dword for each of 8 or 16 lanes.
struct SLaneMessage
{
    /// Width 32 runs as 16.
    static constexpr SLaneMessage For(uint32_t width) { return {width == 32 ? 16 : width}; }

    constexpr bool IsValid() const { return width == 8 || width == 16; }
    constexpr uint32_t Registers() const { return width / 8; }
    /// The type in which the lanes cover one register.
    constexpr NATIVE_TYPE Type() const { return width == 16 ? NATIVE_TYPE::UW : NATIVE_TYPE::UD; }
    /// The control bits of a dword-scattered access.
    constexpr uint32_t ScatterControl() const { return width == 16 ? 3 : 2; }

    uint32_t width;
};

/// The unit in which a header counts its offset, as a power of two of bytes.
enum class HEADER_OFFSET_UNIT : uint32_t
{
    DWORDS = 2,
    VECTORS = 4,
};

class CMovementMessage : public CMessageLowering
{
public:
    CMovementMessage(const CIRDataMovementInstruction& instruction, CNativeKernel& kernel)
        : CMessageLowering(instruction, kernel), m_instruction(instruction)
    {
    }

    /// A whole native register of the payload.
    CNativeOperand Row(uint32_t row) const { return Payload(row * Kernel().GetRegistersPerNativeRegister()).Element(0); }
    CNativeOperand Header() const { return Row(0); }
    /// 0 or 1: the row of the offsets, and also the index of their source.
    uint32_t HeaderCount() const { return m_instruction.HasMessageHeader(); }
    CNativeOperand Offsets() const { return Row(HeaderCount()).D(); }
    /// The native registers of destination 0.
    uint32_t ResponseRows() const { return m_instruction.Destination(0).RegisterCount() / (Width() == 4 ? 2 : 1); }
    /// One dword of a source, without a region of its own.
    CNativeOperand Dword(const SIROperand& source) const { return Register(source.Register(), source.Element()); }
    /// The vectors up to row `row` of stateless memory: a row holds one vector at width 4, else two.
    uint32_t RowsToVectors(uint32_t row) const { return Width() == 4 ? row : 2 * row; }

    /// Copies source 0 to the header, if there is one; `emit` has 8 or 16 lanes.
    ErrorCode CopyHeader(const CNativeEmitter& emit) const;
    ErrorCode CopyHeader() const { return CopyHeader(Emit()); }
    /// Splits a byte address into the header's 1 KB-aligned base and its offset, to which `offset` is added.
    ErrorCode SetMessageHeaderAddress(const CNativeOperand& address, uint32_t offset, HEADER_OFFSET_UNIT unit) const;

    /// Finds the constant buffer in the binding table. Until then the message is stateless.
    ErrorCode ResolveBinding();
    uint32_t BindingIndex() const;
    /// A message of up to `rows` rows that has the instruction's header.
    SMessageShape Shape(uint32_t rows, uint32_t responseRows) const;

    /// Sends from `payload`. An indirect descriptor is loaded unless the address register still holds it.
    ErrorCode SendFrom(const CNativeEmitter& emit, SSendTarget target, const CNativeOperand& response,
                       const CNativeOperand& payload, SMessageDescriptor descriptor);
    ErrorCode Read(const CNativeEmitter& emit, const CNativeOperand& response, SMessageShape shape, DATA_PORT_READ operation,
                   uint32_t control);
    ErrorCode Write(const CNativeEmitter& emit, NATIVE_TYPE type, uint32_t rows, DATA_PORT_WRITE operation, uint32_t control);

private:
    const CIRDataMovementInstruction& m_instruction;
    std::optional<SResolvedBinding> m_binding;
    std::optional<SMessageDescriptor> m_loadedDescriptor;
};

/// One message of a block read: `rows` native rows of the response from row `first` on, and the control bits that say so.
struct SBlockPiece
{
    uint32_t first = 0;
    uint32_t rows = 0;
    uint32_t control = 0;
};

/// Sends the messages of a block read of `rows` rows, four, two or one whole rows at a time. Where the buffer ends in the
/// lower half of the last row, that half comes by a message of its own, so that no message reaches past the buffer.
template <typename SEND>
ErrorCode ForEachBlockPiece(uint32_t rows, bool isLastRowHalf, SEND&& send)
{
    const uint32_t whole = rows - (isLastRowHalf ? 1 : 0);
    for (uint32_t row = 0; row < whole; row += GetBlockRegisters(whole - row))
    {
        const uint32_t block = GetBlockRegisters(whole - row);
        TARN_TRY(send(SBlockPiece{row, block, GetBlockControl(block)}));
    }
    if (isLastRowHalf)
        TARN_TRY(send(SBlockPiece{whole, 1, g_cSingleVectorControl}));
    return ErrorCode::Ok();
}

/// An immediate of type D.
constexpr CNativeOperand OffsetImm(uint32_t offset)
{
    return Imm(offset, NATIVE_TYPE::D);
}

} // namespace TARN
