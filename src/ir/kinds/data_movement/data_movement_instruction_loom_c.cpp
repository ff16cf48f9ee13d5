// What LoomC and LoomD add: reads at 64-bit addresses, the gather, the sample positions and the whole control register.
#include "ir/kinds/data_movement/data_movement_generations.h"
#include "ir/kinds/data_movement/movement_message.h"
#include "ir/kinds/data_movement/register_moves.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/lowering/sample_positions.h"
#include "ir/opcode_table.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// The immediate offsets of these reads count in vectors of this size, as do the steps from one row
// to the next.
constexpr uint32_t g_cVectorBytes = 16;

/// The two addresses of a dual read lie side by side in its header, as the reads with one index per vertex write them.
constexpr uint32_t g_cSecondAddress = 1;

// The control bits of the messages.
constexpr uint32_t g_cWideDwordControl = 0x01;
constexpr uint32_t g_cWideDualSingleControl = 0x11;
constexpr uint32_t g_cWideDualQuadControl = 0x13;

// Writes a table of 32 words over two registers, eight words from each packed value. Groups 0 and
// 1 fill words 0 to 7 and 8 to 15 of the first register, groups 2 and 3 those of the second.
ErrorCode EmitSamplePositions(const CLowering& lower, std::span<const uint32_t, 4> positions)
{
    for (uint32_t group = 0; group < positions.size(); ++group)
    {
        // The moves are unmasked so that the table is complete whichever lanes are running.
        TARN_TRY(lower.Lanes(8).NoMask().Mov(lower.DestinationBase(0, group / 2).W(8 * (group % 2)),
                                             RawImm(positions[group], NATIVE_TYPE::IMMEDIATE_V)));
    }
    return ErrorCode::Ok();
}

/// The byte offset that an immediate source, and `more` vectors, stand for.
CNativeOperand VectorBytes(const CMovementMessage& message, uint32_t source, uint32_t more = 0)
{
    // An immediate of 3 with 2 more vectors gives 80 bytes.
    return Imm((message.Instruction().Source(source).Immediate() + more) * g_cVectorBytes);
}

// Reads the source as one 64-bit scalar, so the same buffer address is added in each lane of the
// instruction that uses it.
CNativeOperand BufferAddress(const CMovementMessage& message, uint32_t source)
{
    return message.Dword(message.Instruction().Source(source)).UQ().Scalar();
}

ErrorCode ClearHeader(const CMovementMessage& message, const CNativeEmitter& emit)
{
    // The address code fills in just the first one or two 64-bit elements, and the rest of the
    // header must be zero. This is why it runs before the addresses are written, and unmasked.
    return emit.NoMask().Mov(message.Header(), Imm(0));
}

/// The source is the payload, so there is one message for every eight lanes.
ErrorCode EmitWidePerLaneRead(CMovementMessage& message)
{
    const CIRInstruction& read = message.Instruction();
    // The read splits itself into halves, so it must be given as a whole and with at least eight
    // lanes.
    TARN_REQUIRE(!read.IsSecondHalf() && read.Width() >= 8);
    // Eight lanes send two registers of 64-bit addresses and get one register of dwords back. Each
    // half has the same shape, so they share the descriptor.
    const SMessageDescriptor descriptor = message.Kernel().Descriptors().PackDataPortReadDescriptor(
        {2, 1}, DATA_PORT::SURFACE, DATA_PORT_READ::WIDE_SCATTERED, g_cWideDwordControl, message.BindingIndex());

    for (const CLowering& half : message.Halves())
    {
        // Finds where a half begins within an operand. At 16 lanes with 4 registers of addresses
        // and 2 of results, the half from lane 8 starts at address register 2 and result register
        // 1.
        const auto shareOf = [&](const SIROperand& operand) {
            return message.Base(operand, operand.RegisterCount() * half.FirstLane() / read.Width());
        };
        TARN_TRY(half.Lanes().Send(DATA_PORT::SURFACE, shareOf(read.Destination(0)),
                                   shareOf(read.Source(0)).Scalar(read.Source(0).IsScalar()), descriptor));
    }
    return ErrorCode::Ok();
}

// Reads one to four rows at a fixed offset, in as many messages as ForEachBlockPiece makes of
// them. The header is cleared once, and each piece then writes a fresh address into it.
ErrorCode EmitWideBlockRead(CMovementMessage& message, bool isLastRowHalf)
{
    const uint32_t rows = message.ResponseRows();
    TARN_REQUIRE(rows >= 1 && rows <= 4);
    TARN_TRY(ClearHeader(message, message.Emit()));
    return ForEachBlockPiece(rows, isLastRowHalf, [&](const SBlockPiece& piece) -> ErrorCode {
        // A row holds two vectors, hence the factor 2. With an immediate of 1, a piece that starts
        // at row 2 lies (1 + 4) * 16 = 80 bytes into the buffer. The sum starts from the buffer
        // address each time, so the pieces do not accumulate.
        TARN_TRY(
            message.Single().Add(message.Header().UQ(), BufferAddress(message, 2), VectorBytes(message, 1, 2 * piece.first)));
        return message.Read(message.Emit().Width(16).NoMask(), message.DestinationBase(0).UW() + piece.first,
                            {1, piece.rows, true}, DATA_PORT_READ::WIDE_BLOCK, piece.control);
    });
}

// Reads one vector at buffer + index * 16 + offset * 16, built up in the header itself. An index
// of 3 and an offset of 2 give 48 + 32 = 80 bytes past the buffer address.
ErrorCode EmitWideBlockReadIndexed(CMovementMessage& message)
{
    const CNativeEmitter single = message.Single();
    const CNativeOperand address = message.Header().UQ();
    TARN_TRY(ClearHeader(message, message.Emit()));
    // The shift overwrites the address element, so it has to come before the two adds.
    TARN_TRY(single.Shl(address, message.Dword(message.Instruction().Source(1)), Imm(4u)));
    TARN_TRY(single.Add(address, address, BufferAddress(message, 3)));
    TARN_TRY(single.Add(address, address, VectorBytes(message, 2)));
    return message.Read(message.Emit().NoMask(), message.DestinationBase(0).UW(), {1, 1, true}, DATA_PORT_READ::WIDE_BLOCK,
                        g_cSingleVectorControl);
}

/// Puts the two addresses of LOAD_CONSTANT_DUAL_ADDR64 into the header, `row` vectors on.
ErrorCode SetDualAddresses(const CMovementMessage& message, bool isDualOffset, uint32_t row)
{
    const CNativeOperand addresses = message.Header().UQ();
    const CNativeOperand buffer = BufferAddress(message, 3);
    // With a single offset both addresses are equal, and one add over two lanes writes the pair.
    if (!isDualOffset)
        return message.Lanes(2).NoMask().Add(addresses, buffer, VectorBytes(message, 1, row));
    // With two offsets, source 2 belongs to the second address and source 1 to the first, each
    // written by an add of one lane.
    TARN_TRY(message.Lanes(1).NoMask().Add(addresses.UQ(g_cSecondAddress), buffer, VectorBytes(message, 2, row)));
    return message.Lanes(1).NoMask().Add(addresses, buffer, VectorBytes(message, 1, row));
}

/// The same for LOAD_CONSTANT_DUAL_INDEXED_ADDR64, which has an index for each vertex unless it has two offsets.
ErrorCode SetIndexedDualAddresses(const CMovementMessage& message, bool isDualOffset, uint32_t row)
{
    const CIRInstruction& read = message.Instruction();
    const SIROperand& index = read.Source(1);
    // A read of width 4 with one offset has a single vertex and so needs one address; the other
    // forms need two.
    const CNativeEmitter vertices = message.Lanes(read.Width() == 4 && !isDualOffset ? 1 : 2).NoMask();
    const CNativeOperand addresses = message.Header().UQ();
    // With two offsets, both addresses start from the same scalar index. Otherwise the region
    // steps four dwords from one lane to the next, which picks the chosen component of each
    // vertex.
    const CNativeOperand indices =
        isDualOffset ? message.Dword(index).Scalar() : message.Register(index.Register(), index.SwizzleOf(0)).Region(8, 2, 4);

    // The shift starts the addresses anew from the index on each call, so a call for row 2 does
    // not contain what was added for row 1.
    TARN_TRY(vertices.Shl(addresses, indices, Imm(4u)));
    TARN_TRY(vertices.Add(addresses, addresses.Region(2, 2, 1), BufferAddress(message, 4)));
    // The offsets differ here, so each address gets its own one-lane add in place of the common
    // one below.
    if (isDualOffset)
    {
        const CNativeOperand second = addresses.UQ(g_cSecondAddress);
        TARN_TRY(vertices.Width(1).Add(second, second, VectorBytes(message, 3, row)));
        return vertices.Width(1).Add(addresses, addresses, VectorBytes(message, 2, row));
    }
    // Both parts are unsigned counts of vectors, so a sum of zero leaves nothing to add. An offset
    // of 0 skips the add for row 0 but needs it for row 1.
    if (read.Source(2).Immediate() + row == 0)
        return ErrorCode::Ok();
    return vertices.Add(addresses, addresses.Region(2, 2, 1), VectorBytes(message, 2, row));
}

// Reads one to four registers, each made of one vector from either address. Moving on by a row
// therefore moves both addresses by one vector.
ErrorCode EmitWideDualRead(CMovementMessage& message, bool isDualOffset)
{
    const bool isIndexed = message.Instruction().Opcode() == LOAD_CONSTANT_DUAL_INDEXED_ADDR64;
    const uint32_t rows = message.ResponseRows();
    // Width 4 is accepted just for the indexed read. The two-offset form of that read is let
    // through at other widths, since its lanes are set explicitly.
    TARN_REQUIRE(message.Width() == 8 || (isIndexed && (message.Width() == 4 || isDualOffset)));
    TARN_REQUIRE(rows >= 1 && rows <= 4);

    // There is no message for two or three registers.
    const uint32_t rowsPerMessage = rows == 4 ? 4 : 1;
    // Once is enough, as the loop rewrites just the address elements.
    TARN_TRY(ClearHeader(message, message.Lanes(8)));
    for (uint32_t row = 0; row < rows; row += rowsPerMessage)
    {
        TARN_TRY((isIndexed ? SetIndexedDualAddresses : SetDualAddresses)(message, isDualOffset, row));
        // With two offsets the read is unmasked, so both vectors come back whichever lanes are
        // running.
        TARN_TRY(message.Read(message.Lanes(8).NoMask(isDualOffset), message.DestinationBase(0) + row, {1, rowsPerMessage, true},
                              DATA_PORT_READ::WIDE_BLOCK, rows == 4 ? g_cWideDualQuadControl : g_cWideDualSingleControl));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CIRDataMovementInstructionLoomC::Initialize(uint32_t registerCount, uint32_t arraySize, uint32_t tableSize,
                                                      bool hasHeaderSource)
{
    m_hasHeaderSource = hasHeaderSource;
    // Kept for ARRAY_INSERT, whose per-lane write in EmitNative is given this count as the size of
    // the array.
    SetRegisterCount(arraySize);
    switch (Opcode())
    {
    case SAMPLE_POSITION_TABLE_X:
    // Two registers hold the 32 words that EmitSamplePositions writes.
    case SAMPLE_POSITION_TABLE_Y: return AllocateOperands({.destinations = 1}, 2);
    case SAVE_CONTROL_REGISTER: return AllocateOperands({.destinations = 1}, 1);
    case RESTORE_CONTROL_REGISTER: return AllocateOperands({.sources = 1}, 1);
    case LOAD_CONSTANT_GATHER: {
        // Four components come back for each register of addresses.
        TARN_REQUIRE(IsAnyOf(registerCount, 4u, 8u));
        // A result of 4 registers needs 1 register of addresses and keeps a data count of 4; a
        // result of 8 needs 2 and has a data count of 2.
        const uint32_t addresses = registerCount / 4;
        m_dataCount = registerCount == 8 ? 2 : registerCount;
        // Source 1 is the immediate offset and takes no register. The last count is for the
        // binding index, which is as large as the addresses here, and is unused without one.
        TARN_TRY(
            LayOut({.sources = 2u + HasDynamicBindingIndex(), .destinations = 2}, {addresses, 0, addresses}, {registerCount}));
        return ReservePayload(addresses);
    }
    default: return CIRDataMovementInstructionLoomB::Initialize(registerCount, arraySize, tableSize, hasHeaderSource);
    }
}

bool CIRDataMovementInstructionLoomC::SetsRoundingMode() const
{
    // Restoring replaces the whole control register, and the rounding field with it.
    return Opcode() == RESTORE_CONTROL_REGISTER || CIRDataMovementInstructionLoomB::SetsRoundingMode();
}

bool CIRDataMovementInstructionLoomC::IsOrdered() const
{
    // Moving a save or restore past a change of the control register would keep or bring back the
    // wrong modes.
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::SAVES_CONTROL_REGISTER) || CIRDataMovementInstructionLoomB::IsOrdered();
}

bool CIRDataMovementInstructionLoomC::AcceptsDestinationWriteMask(uint32_t, bool) const
{
    return Opcode() == SAVE_CONTROL_REGISTER;
}

bool CIRDataMovementInstructionLoomC::HasTiedOperands() const
{
    // The per-lane stateless accesses tie their operands on this generation.
    return IsAnyOf(Opcode(), LOAD_STATELESS_PER_LANE, STORE_STATELESS_PER_LANE) ||
           CIRDataMovementInstructionLoomB::HasTiedOperands();
}

bool CIRDataMovementInstructionLoomC::HasMessageHeader() const
{
    // The constant reads at 64-bit addresses that carry a header, which this generation adds.
    return IsAnyOf(Opcode(), LOAD_CONSTANT_DUAL_ADDR64, LOAD_CONSTANT_DUAL_INDEXED_ADDR64, LOAD_CONSTANT_BLOCK_ADDR64,
                   LOAD_CONSTANT_BLOCK_INDEXED_ADDR64) ||
           CIRDataMovementInstructionLoomB::HasMessageHeader();
}

ErrorCode CIRDataMovementInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    CMovementMessage lower(*this, kernel);
    switch (Opcode())
    {
    case LOAD_CONSTANT_PER_LANE_ADDR64:
    case LOAD_CONSTANT_DUAL_ADDR64:
    case LOAD_CONSTANT_DUAL_INDEXED_ADDR64:
    case LOAD_CONSTANT_BLOCK_ADDR64:
    case LOAD_CONSTANT_BLOCK_INDEXED_ADDR64: return EmitWideAddressRead(lower);
    case LOAD_CONSTANT_GATHER: return EmitGather(lower);
    case ARRAY_INSERT:
        // An index known while lowering writes its element directly; otherwise the lanes may each
        // name a different element.
        return Source(1).IsImmediate() ? EmitConstantIndexWrite(lower) : EmitPerLaneIndexWrite(lower, GetRegisterCount());
    case SAMPLE_POSITION_TABLE_X: return EmitSamplePositions(lower, g_cSamplePositionsX);
    case SAMPLE_POSITION_TABLE_Y: return EmitSamplePositions(lower, g_cSamplePositionsY);
    case SAVE_CONTROL_REGISTER: return lower.Single().Mov(lower.DestinationBase(0), Arf(ARCHITECTURE_REGISTER::CONTROL));
    case RESTORE_CONTROL_REGISTER: return lower.Single().Mov(Arf(ARCHITECTURE_REGISTER::CONTROL), lower.Dword(Source(0)));
    default: return CIRDataMovementInstructionLoomB::EmitNative(kernel);
    }
}

ErrorCode CIRDataMovementInstructionLoomC::EmitWideAddressRead(CMovementMessage& message) const
{
    // The header source carries the 64-bit buffer address of the block and dual reads, and these
    // emitters build a descriptor that is fixed while lowering, so an indirect one is refused.
    TARN_REQUIRE(HasHeaderSource() && !HasIndirectDescriptor());
    // Has to precede the emitters, which put the binding into their descriptors.
    TARN_TRY(message.ResolveBinding());
    switch (Opcode())
    {
    case LOAD_CONSTANT_PER_LANE_ADDR64: return EmitWidePerLaneRead(message);
    case LOAD_CONSTANT_BLOCK_ADDR64: return EmitWideBlockRead(message, IsLastRowHalf());
    case LOAD_CONSTANT_BLOCK_INDEXED_ADDR64: return EmitWideBlockReadIndexed(message);
    // What is left are the two dual reads, which EmitWideDualRead tells apart by opcode.
    default: return EmitWideDualRead(message, IsDualOffset());
    }
}

ErrorCode CIRDataMovementInstructionLoomC::EmitGather(CMovementMessage& message) const
{
    const SLaneMessage lanes = SLaneMessage::For(Width());
    const uint32_t responseRows = Destination(0).RegisterCount();
    // The sizes match those that Initialize accepts, so a result whose register count has since
    // changed is refused here.
    TARN_REQUIRE(lanes.IsValid() && IsAnyOf(responseRows, 4u, 8u) && IsIndirectRead());
    TARN_TRY(message.ResolveBinding());

    const CNativeEmitter emit = message.Lanes(lanes.width);
    // The base offset counts dwords and the immediate counts vectors. A base of 3 and an immediate
    // of 2 give 12 + 32 = 44 bytes.
    const uint32_t byteOffset = 4 * GetBaseOffset() + g_cVectorBytes * Source(1).Immediate();
    // The add writes the payload, so it must come before the read that sends it, and it leaves the
    // source addresses unchanged.
    TARN_TRY(emit.Add(message.Offsets(), message.Plain(0, NATIVE_TYPE::D),
                      NarrowedImmediate(byteOffset, NATIVE_TYPE::D, ToElementView({Source(0).Selector()}))));
    return message.Read(emit, message.DestinationBase(0).As(lanes.Type()), {lanes.Registers(), responseRows},
                        DATA_PORT_READ::UNTYPED, GetUntypedControl(g_cAllChannels, lanes.width));
}

// Gives the same port for every opcode, without looking at the instruction.
DATA_PORT CIRDataMovementInstructionLoomD::GetDataPortFamily() const
{
    return DATA_PORT::MEMORY;
}

} // namespace TARN
