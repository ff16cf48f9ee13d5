// Reads of constant buffers, through a data port or the sampler, and of stateless memory.
#include "ir/kinds/data_movement/movement_message.h"
#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{

using enum NATIVE_TYPE;
using enum DATA_PORT_READ;

namespace
{

/// The control bits of a dual-block read of one vector from each offset, and of four.
constexpr uint32_t g_cDualSingleControl = 0;
constexpr uint32_t g_cDualQuadControl = 2;

/// Fills the two halves of the offset row with one offset each.
ErrorCode MoveOffsetPair(const CMovementMessage& message, uint32_t first, std::optional<uint32_t> second)
{
    if (!second)
        return message.Lanes(8).NoMask().Mov(message.Offsets(), OffsetImm(first));
    TARN_TRY(message.Lanes(4).NoMask().Mov(message.Offsets(), OffsetImm(first)));
    return message.Lanes(4).NoMask().Mov(message.Offsets().D(4), OffsetImm(*second));
}

/// The offset source of a vec4 read.
CNativeOperand VectorOffsets(const CMovementMessage& message)
{
    const SIROperand& source = message.Instruction().Source(message.HeaderCount());
    return message.Base(source).D().Swizzle(source.Swizzle());
}

/// Fills half 0 or 1 of the offset row with the one offset of the source plus that half's immediate.
ErrorCode AddDualOffset(const CMovementMessage& message, uint32_t half)
{
    const std::span<const SIROperand> sources = message.Instruction().Sources().subspan(message.HeaderCount());
    return message.Lanes(4).NoMask().Add(message.Offsets().D(4 * half), message.Dword(sources[0]).D().Scalar(),
                                         OffsetImm(sources[1 + half].Immediate()));
}

ErrorCode SendStatelessDualRead(CMovementMessage& message, bool isUnmasked)
{
    TARN_TRY(message.Lanes(8).NoMask().Mov(message.Header().D(), message.SourceBase(0).D()));
    return message.Read(message.Emit().NoMask(isUnmasked), message.DestinationBase(0), {2, 1, true}, DUAL_BLOCK,
                        g_cDualSingleControl);
}

SMessageDescriptor PackSamplerLoad(const CMovementMessage& message, SMessageShape shape, SAMPLER_MODE mode, bool isHalf = false)
{
    return message.Kernel().Descriptors().PackSamplerDescriptor(shape,
                                                                {.simdMode = static_cast<uint32_t>(mode),
                                                                 .messageType = static_cast<uint32_t>(SAMPLER_MESSAGE::LOAD),
                                                                 .bindingIndex = message.BindingIndex(),
                                                                 .halfResponse = isHalf});
}

} // namespace

// ---- One dword for each lane

ErrorCode CIRDataMovementInstruction::EmitConstantRead(CMovementMessage& message) const
{
    const SLaneMessage lanes = {Width()};
    TARN_REQUIRE(lanes.IsValid());
    TARN_TRY(message.ResolveBinding());

    const CNativeEmitter emit = message.Lanes();
    TARN_TRY(emit.Mov(message.Offsets().UD(), OffsetImm(m_baseOffset + 4 * Source(0).Register())));
    TARN_TRY(message.CopyHeader(emit));
    return message.Read(emit, message.DestinationBase(0).As(lanes.Type()),
                        message.Shape(1 + lanes.Registers(), Destination(0).RegisterCount()), DWORD_SCATTERED,
                        lanes.ScatterControl());
}

ErrorCode CIRDataMovementInstruction::EmitOffsetRead(CMovementMessage& message) const
{
    const SLaneMessage lanes = SLaneMessage::For(Width());
    TARN_REQUIRE(lanes.IsValid());
    TARN_TRY(message.ResolveBinding());

    const uint32_t header = message.HeaderCount();
    const CNativeEmitter emit = message.Lanes(lanes.width);
    TARN_TRY(emit.Add(message.Offsets(), message.Plain(header, D), OffsetImm(m_baseOffset + 4 * Source(header + 1).Immediate())));
    TARN_TRY(message.CopyHeader(emit.Width(8)));
    if (HasHeaderSource())
        TARN_TRY(message.SetMessageHeaderAddress(message.Dword(Source(header + 2)), 0, HEADER_OFFSET_UNIT::DWORDS));
    return message.Read(emit, message.DestinationBase(0).As(lanes.Type()),
                        message.Shape(header + lanes.Registers(), lanes.Registers()), DWORD_SCATTERED, lanes.ScatterControl());
}

ErrorCode CIRDataMovementInstruction::EmitStatelessOffsetRead(CMovementMessage& message) const
{
    const SLaneMessage lanes = {8 * Destination(0).RegisterCount()};
    TARN_REQUIRE(lanes.IsValid());

    const CNativeEmitter emit = message.Lanes(lanes.width, lanes.width == 8 && IsSecondHalf());
    TARN_TRY(emit.Add(message.Offsets(), message.Plain(1, D), OffsetImm(8 * Source(2).Immediate())));
    TARN_TRY(emit.NoMask().Mov(message.Header().As(lanes.Type()), message.Plain(0, lanes.Type())));
    return message.Read(emit, message.DestinationBase(0).As(lanes.Type()),
                        message.Shape(1 + Source(1).RegisterCount(), lanes.Registers()), DWORD_SCATTERED, lanes.ScatterControl());
}

// ---- One vector for each half of a register

ErrorCode CIRDataMovementInstruction::EmitDualOffsetRead(CMovementMessage& message) const
{
    TARN_REQUIRE(Width() == 8);
    TARN_TRY(message.ResolveBinding());

    const uint32_t header = message.HeaderCount();
    TARN_TRY(MoveOffsetPair(message, Source(header).Immediate(),
                            m_isDualOffset ? std::optional(Source(header + 1).Immediate()) : std::nullopt));
    TARN_TRY(message.CopyHeader());
    if (HasHeaderSource())
        TARN_TRY(message.SetMessageHeaderAddress(message.Dword(Source(3)), 0, HEADER_OFFSET_UNIT::VECTORS));
    return message.Read(message.Emit().NoMask(IsNoMask() || m_isDualOffset), message.DestinationBase(0),
                        message.Shape(header + 1, 1), DUAL_BLOCK, g_cDualSingleControl);
}

ErrorCode CIRDataMovementInstruction::EmitStatelessDualOffsetRead(CMovementMessage& message) const
{
    const uint32_t offset = message.RowsToVectors(Source(1).Immediate());
    TARN_TRY(MoveOffsetPair(message, offset, Width() == 4 ? std::nullopt : std::optional(offset + 1)));
    return SendStatelessDualRead(message, Width() == 4);
}

ErrorCode CIRDataMovementInstruction::EmitStatelessDualOffsetReadIndexed(CMovementMessage& message) const
{
    const uint32_t offset = message.RowsToVectors(Source(2).Immediate());
    const CNativeEmitter half = message.Lanes(4).NoMask();
    const CNativeOperand second = message.Register(Source(1).Register(), Width() == 8 ? 4 : 0);
    TARN_TRY(half.Add(message.Offsets(), message.SourceBase(1).D(), OffsetImm(offset)));
    TARN_TRY(half.Add(message.Offsets().D(4), second.D(), OffsetImm(offset + 1)));
    return SendStatelessDualRead(message, false);
}

ErrorCode CIRDataMovementInstruction::EmitVectorDualOffsetRead(CMovementMessage& message) const
{
    const uint32_t rows = message.ResponseRows();
    TARN_REQUIRE((Width() == 4 || Width() == 8 || m_isDualOffset) && rows >= 1 && rows <= 4);
    TARN_TRY(message.ResolveBinding());

    const uint32_t header = message.HeaderCount();
    const uint32_t offset = Source(header + 1).Immediate();
    const CNativeEmitter vectors = message.Vec4Lanes();
    const CNativeOperand offsets = message.Offsets();
    const CNativeOperand source = VectorOffsets(message);
    const uint8_t swizzle = Source(header).Swizzle();
    if (m_isDualOffset)
    {
        TARN_TRY(AddDualOffset(message, 1));
        TARN_TRY(AddDualOffset(message, 0));
    }
    else if (offset != 0)
        TARN_TRY(vectors.Add(offsets, source, OffsetImm(offset)));
    else if (source.Number() != offsets.Number() || source.Subregister() != 0 || swizzle != g_cIdentitySwizzle)
        TARN_TRY(vectors.Mov(offsets, source));

    TARN_TRY(message.CopyHeader(vectors.Width(8)));
    if (HasHeaderSource())
        TARN_TRY(message.SetMessageHeaderAddress(message.Dword(Source(4)), 0, HEADER_OFFSET_UNIT::VECTORS));

    // There is no message for two or three registers.
    const bool isQuad = rows == 4;
    const SMessageShape shape = message.Shape(header + 1, isQuad ? 4 : 1);
    TARN_TRY(message.Read(vectors.Width(8).NoMask(IsNoMask() || m_isDualOffset), message.DestinationBase(0), shape, DUAL_BLOCK,
                          isQuad ? g_cDualQuadControl : g_cDualSingleControl));
    for (uint32_t row = shape.responseLength; row < rows; ++row)
    {
        TARN_TRY(vectors.Add(offsets, offsets.Swizzle(swizzle), OffsetImm(1)));
        TARN_TRY(message.Read(vectors.Width(8), message.DestinationBase(0) + row, shape, DUAL_BLOCK, g_cDualSingleControl));
    }
    return ErrorCode::Ok();
}

// ---- Whole registers

ErrorCode CIRDataMovementInstruction::EmitBlockRead(CMovementMessage& message) const
{
    const uint32_t rows = message.ResponseRows();
    TARN_REQUIRE(rows >= 1 && rows <= 4);
    TARN_TRY(message.ResolveBinding());

    TARN_TRY(message.CopyHeader());
    return ForEachBlockPiece(rows, IsLastRowHalf(), [&](const SBlockPiece& piece) -> ErrorCode {
        const uint32_t offset = Source(1).Immediate() + 2 * piece.first;
        if (HasHeaderSource())
            TARN_TRY(message.SetMessageHeaderAddress(message.Dword(Source(2)), offset, HEADER_OFFSET_UNIT::VECTORS));
        else
            TARN_TRY(message.Single().Mov(message.Header().D(g_cHeaderOffsetDword), OffsetImm(offset)));
        return message.Read(message.Emit().Width(16).NoMask(), message.DestinationBase(0).UW() + piece.first,
                            {1, piece.rows, true}, BLOCK, piece.control);
    });
}

ErrorCode CIRDataMovementInstruction::EmitBlockReadIndexed(CMovementMessage& message) const
{
    TARN_TRY(message.ResolveBinding());
    const CNativeEmitter single = message.Single();
    const CNativeOperand offset = message.Header().D(g_cHeaderOffsetDword);

    TARN_TRY(message.Emit().NoMask().Mov(message.Header(), message.Plain(0)));
    if (HasHeaderSource())
    {
        TARN_TRY(single.Shl(offset, message.Plain(1, D), OffsetImm(static_cast<uint32_t>(HEADER_OFFSET_UNIT::VECTORS))));
        TARN_TRY(single.Add(offset, offset, message.Plain(3, D)));
        TARN_TRY(message.SetMessageHeaderAddress(offset.UD(), Source(2).Immediate(), HEADER_OFFSET_UNIT::VECTORS));
    }
    else
    {
        TARN_TRY(single.Add(offset, message.Plain(1, D), OffsetImm(Source(2).Immediate())));
    }
    return message.Read(message.Emit().NoMask(), message.DestinationBase(0).UW(), {1, 1, true}, BLOCK, g_cSingleVectorControl);
}

// ---- Through the sampler

ErrorCode CIRDataMovementInstruction::EmitSamplerLoad(CMovementMessage& message) const
{
    const SLaneMessage lanes = SLaneMessage::For(Width());
    const uint32_t responseRows = Destination(0).RegisterCount();
    TARN_REQUIRE(lanes.IsValid() && IsAnyOf(responseRows, 4u, 8u));
    TARN_TRY(message.ResolveBinding());

    const uint32_t header = message.HeaderCount();
    const CNativeEmitter emit = message.Lanes(lanes.width);
    const CNativeOperand offset = OffsetImm(Source(header + 1).Immediate()).Narrowed(ToElementView({Source(0).Selector()}));
    TARN_TRY(emit.Add(message.Offsets(), message.Plain(header, D), offset));
    TARN_TRY(message.CopyHeader(emit));

    const SMessageDescriptor descriptor = PackSamplerLoad(message, message.Shape(header + lanes.Registers(), responseRows),
                                                          lanes.width == 16 ? SAMPLER_MODE::SIMD16 : SAMPLER_MODE::SIMD8,
                                                          Destination(0).Selector() == OPERAND_SELECTOR::BITS16);
    return message.SendFrom(emit, SHARED_FUNCTION::SAMPLER, message.DestinationBase(0).As(lanes.Type()), message.Header(),
                            descriptor);
}

ErrorCode CIRDataMovementInstruction::EmitSamplerLoadByOffsets(CMovementMessage& message) const
{
    TARN_TRY(message.ResolveBinding());
    const uint32_t header = message.HeaderCount();
    const uint32_t offset = Source(header + 1).Immediate();
    const CNativeEmitter vectors = message.Vec4Lanes();
    // Each vertex's half of a row gives the load u, v, r and the level; a constant buffer is one row of texels at level 0, so
    // the offset goes to u alone and the others are 0.
    const auto addOffsets = [&](const CNativeOperand& row, uint32_t immediate) -> ErrorCode {
        TARN_TRY(vectors.Add(row.Mask("x"), VectorOffsets(message), OffsetImm(immediate)));
        return vectors.Mov(row.Mask("yzw"), OffsetImm(0));
    };
    if (m_isDualOffset)
    {
        TARN_TRY(AddDualOffset(message, 0));
        TARN_TRY(AddDualOffset(message, 1));
    }
    else
    {
        TARN_TRY(addOffsets(message.Offsets(), offset));
    }
    if (header != 0)
        TARN_TRY(vectors.Width(8).NoMask().Mov(message.Header().D(), message.SourceBase(0).D()));

    const SMessageDescriptor descriptor = PackSamplerLoad(message, message.Shape(header + 1, 1), SAMPLER_MODE::TWO_VECTORS);
    TARN_TRY(message.SendFrom(vectors.Width(8).NoMask(IsNoMask() || m_isDualOffset), SHARED_FUNCTION::SAMPLER,
                              message.DestinationBase(0), message.Header(), descriptor));

    // A payload row of their own keeps the further messages from waiting for the first; a header rules that out.
    const bool hasSpareRow = header == 0 && LastDestination().RegisterCount() > message.Kernel().GetRegistersPerNativeRegister();
    for (uint32_t row = 1; row < message.ResponseRows(); ++row)
    {
        TARN_TRY(addOffsets(message.Row(header + hasSpareRow).D(), offset + row));
        TARN_TRY(message.SendFrom(vectors.Width(8), SHARED_FUNCTION::SAMPLER, message.DestinationBase(0) + row,
                                  message.Row(hasSpareRow), descriptor));
    }
    return ErrorCode::Ok();
}

// One SIMD8 message fetches four vectors for each of two vertices. The result holds its offsets, and the payload its response,
// which comes component by component and is transposed.
ErrorCode CIRDataMovementInstruction::EmitSamplerLoadFourRegisters(CMovementMessage& message) const
{
    TARN_REQUIRE(Width() == 8 && !m_isDualOffset && !HasMessageHeader());
    TARN_TRY(message.ResolveBinding());

    const CNativeEmitter bothVertices = message.Emit().Width(2).NoMask();
    const auto column = [](const CNativeOperand& row, uint32_t channel) {
        return row.Element(channel).Stride(4).Region(8, 2, 4);
    };
    const CNativeOperand result = message.DestinationBase(0).UD(0);
    const CNativeOperand response = message.Row(0);

    TARN_TRY(message.Vec4Lanes().NoMask().Add(result.D(), VectorOffsets(message), OffsetImm(Source(1).Immediate())));
    for (uint32_t vector = 1; vector < 4; ++vector)
        TARN_TRY(bothVertices.Add(column(result.D(), vector), column(result.D(), vector), OffsetImm(vector)));
    TARN_TRY(message.SendFrom(message.Emit().NoMask(), SHARED_FUNCTION::SAMPLER, response, result,
                              PackSamplerLoad(message, {1, 4}, SAMPLER_MODE::SIMD8)));
    for (uint32_t component = 0; component < 4; ++component)
    {
        for (uint32_t vector = 0; vector < 4; ++vector)
            TARN_TRY(bothVertices.Mov(column(result + vector, component), column(response + component, vector)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
