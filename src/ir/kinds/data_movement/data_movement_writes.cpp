// Writes to stateless memory, where the indexable arrays lie that don't fit in registers.
#include "ir/kinds/data_movement/movement_message.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

/// The payload is the header, the offsets and one row of data.
ErrorCode SendDualWrite(CMovementMessage& message, const CNativeEmitter& emit, const CNativeOperand& data)
{
    // Row 2 follows the header and the offsets, which the caller must already have put in row 1.
    // The lanes of `emit` govern both the copy of the data and the send.
    TARN_TRY(emit.Mov(message.Row(2), data));
    TARN_TRY(message.CopyHeader());
    return message.Write(emit, UD, 3, DATA_PORT_WRITE::DUAL_BLOCK, g_cSingleVectorControl);
}

} // namespace

// The sources are the header, an offset for each lane, the data and a row number. The offsets
// count dwords and a row holds eight, so row 3 adds 24 to the offset of each lane.
ErrorCode CIRDataMovementInstruction::EmitStatelessOffsetWrite(CMovementMessage& message) const
{
    const SLaneMessage lanes = SLaneMessage::For(message.Kernel().GetSimdWidth());
    TARN_REQUIRE(lanes.IsValid());

    const CNativeEmitter emit = message.Lanes(lanes.width);
    TARN_TRY(emit.Add(message.Offsets(), message.Plain(1, D), OffsetImm(8 * Source(3).Immediate())));
    TARN_TRY(emit.Mov(message.Row(1 + lanes.Registers()).D(), message.Plain(2, D)));
    TARN_TRY(message.CopyHeader(emit.Quarter(0)));
    // The payload is one header row, then a register of offsets and a register of data for each 8
    // lanes: 3 rows at 8 lanes, 5 at 16.
    return message.Write(emit, lanes.Type(), 1 + 2 * lanes.Registers(), DATA_PORT_WRITE::DWORD_SCATTERED, lanes.ScatterControl());
}

ErrorCode CIRDataMovementInstruction::EmitStatelessDualOffsetWrite(CMovementMessage& message) const
{
    // At widths other than 4, row 3 begins at vector 6, and the halves of the message go to
    // vectors 6 and 7.
    const uint32_t offset = message.RowsToVectors(Source(2).Immediate());
    const CNativeEmitter unmasked = message.Emit().NoMask();
    if (Width() == 4 && m_dataRegisterCount == 1)
    {
        // Both halves of the message write the one vector.
        TARN_TRY(unmasked.Mov(message.Offsets(), OffsetImm(offset)));
        // The region repeats the first four dwords in both halves of the row, to match their equal
        // offsets.
        return SendDualWrite(message, unmasked, message.SourceBase(1).Region(0, 4, 1));
    }
    TARN_TRY(unmasked.Width(4).Mov(message.Offsets(), OffsetImm(offset)));
    TARN_TRY(unmasked.Width(4).Mov(message.Offsets().D(4), OffsetImm(offset + 1)));
    return SendDualWrite(message, message.Lanes(8), message.SourceBase(1));
}

ErrorCode CIRDataMovementInstruction::EmitStatelessDualOffsetWriteIndexed(CMovementMessage& message) const
{
    const uint32_t offset = message.RowsToVectors(Source(3).Immediate());
    const CNativeEmitter half = message.Emit().Width(4).NoMask();
    TARN_TRY(half.Add(message.Offsets(), message.SourceBase(1).D(), OffsetImm(offset)));
    // Dwords 4 to 7 of the index register serve the second vector of the row, which lies one
    // further on.
    if (Width() != 4)
        TARN_TRY(half.Add(message.Offsets().D(4), message.Register(Source(1).Register(), 4).D(), OffsetImm(offset + 1)));
    return SendDualWrite(message, message.Lanes(8), message.SourceBase(2));
}

// Splits the data into blocks and sends each from the same payload rows. With 7 registers at width
// 8 and row 3, blocks of 4, 2 and 1 registers start at vectors 6, 14 and 18.
ErrorCode CIRDataMovementInstruction::EmitStatelessBlockWrite(CMovementMessage& message) const
{
    const bool isIndexed = Opcode() == IR_OPCODE::STORE_STATELESS_BLOCK_INDEXED;
    const CNativeOperand headerOffset = message.Header().D(g_cHeaderOffsetDword);
    const uint32_t total = m_dataRegisterCount;
    // A larger block is made of whole registers, and at width 4 the data has only halves.
    TARN_REQUIRE(Width() != 4 || total <= 1);

    for (uint32_t done = 0; done < total; done += GetBlockRegisters(total - done))
    {
        const CNativeOperand offset = OffsetImm(message.RowsToVectors(Source(isIndexed ? 3 : 2).Immediate() + done));
        // The header is copied anew for each block, and before the offset goes in, as the copy
        // overwrites that dword too.
        TARN_TRY(message.Emit().NoMask().Mov(message.Header(), message.Plain(0)));
        TARN_TRY(isIndexed ? message.Single().Add(headerOffset, message.Plain(2), offset)
                           : message.Single().Mov(headerOffset, offset));

        const uint32_t block = GetBlockRegisters(total - done);
        // Sixteen dwords fill two registers, so a block of 4 takes two moves, into rows 1 and 3.
        const CNativeEmitter data = block == 1 ? message.Lanes() : message.Lanes(16);
        for (uint32_t row = 0; row < block; row += 2)
            TARN_TRY(data.Mov(message.Row(1 + row), message.Plain(1, UD, done + row)));

        const bool isOneVector = isIndexed && block == 1 && Width() == 4;
        TARN_TRY(message.Write(message.Lanes(16), UW, 1 + block, DATA_PORT_WRITE::BLOCK,
                               isOneVector ? g_cSingleVectorControl : GetBlockControl(block)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
