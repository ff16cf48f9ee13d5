#include "ir/kinds/stage/header_instructions.h"

#include "ir/factory.h"
#include "ir/kinds/stage/vec4_registers.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cHandleBytes = 4;

/// The x channel of both vectors of a register.
constexpr SRegion g_cFirstChannels = {8, 2, 4};

} // namespace

// ---- Header fields

ErrorCode CreateHeaderFieldInstruction(CRefPtr<CIRHeaderFieldInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t width, uint32_t sourceCount,
                                       const SHeaderField& field)
{
    return Initialized(made, SEveryGeneration<CIRHeaderFieldInstruction>::New(pool, platform, opcode, width, field), sourceCount);
}

ErrorCode CIRHeaderFieldInstruction::Initialize(uint32_t sourceCount)
{
    // The two header-field instructions of this class.
    TARN_REQUIRE(IsAnyOf(Opcode(), VEC4_HEADER_FIELD_SET, VEC4_HEADER_FIELD_COPY));
    const bool hasValueSource = Opcode() == VEC4_HEADER_FIELD_COPY;
    TARN_REQUIRE(sourceCount >= 1u + hasValueSource && sourceCount <= UINT8_MAX);
    TARN_TRY(AllocateOperands({.sources = sourceCount, .destinations = 1}, RowsPerNativeRegister(m_field.dispatch)));
    for (SIROperand& source : Sources().subspan(1))
        source.SetRegisterCount(1);
    return ErrorCode::Ok();
}

bool CIRHeaderFieldInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    return m_field == static_cast<const CIRHeaderFieldInstruction&>(other).m_field;
}

SOperandTie CIRHeaderFieldInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    if (offset < Source(0).RegisterCount() && !Source(0).IsReplicated() && !Source(0).IsImmediate())
        return {OPERAND_TIE::COPIED_CHANGED, 0, offset};
    return CIRInstruction::ClassifyOperandAccess(destination, offset);
}

bool CIRHeaderFieldInstruction::NeedsSeparateOperands(const PLATFORM_STR& platform) const
{
    // Were the header to take the register of the value, the copy would overwrite the value before the insert reads it.
    return Opcode() == VEC4_HEADER_FIELD_COPY || CIRInstruction::NeedsSeparateOperands(platform);
}

ErrorCode CIRHeaderFieldInstruction::EmitNative(CNativeKernel& kernel) const
{
    // The two header-field instructions of this class.
    TARN_REQUIRE(IsAnyOf(Opcode(), VEC4_HEADER_FIELD_SET, VEC4_HEADER_FIELD_COPY));
    TARN_REQUIRE(m_field.bitCount == 32 || (m_field.bitCount < 32 && m_field.firstBit < 32));
    const CLowering lower(*this, kernel);
    TARN_TRY(EmitHeaderCopy(lower));
    return Opcode() == VEC4_HEADER_FIELD_SET ? EmitImmediateFieldInsert(lower) : EmitRegisterFieldInsert(lower);
}

ErrorCode CIRHeaderFieldInstruction::EmitImmediateFieldInsert(const CLowering& lower) const
{
    const CNativeOperand dword = lower.Register(Destination(0).Register(), m_field.dword);
    if (m_field.bitCount == 32)
        return lower.Single().Mov(dword, Imm(m_field.value));

    const uint32_t allOnes = (1u << m_field.bitCount) - 1;
    const uint32_t mask = allOnes << m_field.firstBit;
    const uint32_t bits = m_field.value << m_field.firstBit;
    if (m_field.value != 0)
        TARN_TRY(lower.Single().Or(dword, dword, Imm(bits & mask)));
    return m_field.value == allOnes ? ErrorCode::Ok() : lower.Single().And(dword, dword, Imm(bits | ~mask));
}

ErrorCode CIRHeaderFieldInstruction::EmitRegisterFieldInsert(const CLowering& lower) const
{
    TARN_REQUIRE(Source(1).IsPresent());
    const CNativeOperand dword = lower.Register(Destination(0).Register(), m_field.dword);
    const CNativeOperand value =
        lower.Register(Source(1).Register(), m_field.fromUpperHalf * g_cVectorChannels + Source(1).SwizzleOf(0));
    if (m_field.bitCount == 32)
        return lower.Single().Mov(dword, value);

    TARN_REQUIRE(m_field.bitCount == 16 && m_field.firstBit % 16 == 0);
    return lower.Single().Mov(WordOf(dword, m_field.firstBit / 16), WordOf(value));
}

// ---- Vertex handles

ErrorCode CreateHandleSelectInstruction(CRefPtr<CIRHandleSelectInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                        uint32_t width, VEC4_DISPATCH dispatch, uint32_t blockRows, uint32_t vertex)
{
    return Initialized(made, NewInstruction<CIRHandleSelectInstruction>(pool, opcode, width, dispatch, vertex), blockRows);
}

ErrorCode CIRHandleSelectInstruction::Initialize(uint32_t blockRows)
{
    // The two handle selects of this class, by whether the handle is indexed.
    TARN_REQUIRE(IsAnyOf(Opcode(), VEC4_SELECT_HANDLE, VEC4_SELECT_HANDLE_INDEXED) && blockRows <= UINT8_MAX);
    const bool isIndexed = Opcode() == VEC4_SELECT_HANDLE_INDEXED;
    TARN_TRY(AllocateOperands({.sources = 2u + isIndexed, .destinations = 1u + isIndexed}, 1));
    Source(0).SetRegisterCount(RowsPerNativeRegister(m_dispatch));
    Source(1).SetRegisterCount(blockRows);
    Destination(0).SetRegisterCount(RowsPerNativeRegister(m_dispatch));
    return ErrorCode::Ok();
}

bool CIRHandleSelectInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    const auto& select = static_cast<const CIRHandleSelectInstruction&>(other);
    return m_dispatch == select.m_dispatch && m_vertex == select.m_vertex;
}

ErrorCode CIRHandleSelectInstruction::EmitNative(CNativeKernel& kernel) const
{
    // The two handle selects of this class, by whether the handle is indexed.
    TARN_REQUIRE(IsAnyOf(Opcode(), VEC4_SELECT_HANDLE, VEC4_SELECT_HANDLE_INDEXED));
    const CLowering lower(*this, kernel);
    TARN_TRY(EmitHeaderCopy(lower));
    return Opcode() == VEC4_SELECT_HANDLE ? EmitBlockReadConstant(lower) : EmitBlockReadIndexed(lower);
}

ErrorCode CIRHandleSelectInstruction::EmitBlockReadConstant(const CLowering& lower) const
{
    const CNativeEmitter single = lower.Single();
    const uint32_t block = ByteAddressOf(lower.SourceBase(1));
    if (m_dispatch != VEC4_DISPATCH::DUAL_OBJECT)
    {
        TARN_TRY(single.Mov(AddressRegister(), Imm(block + m_vertex * g_cHandleBytes)));
        return single.Width(m_dispatch == VEC4_DISPATCH::SINGLE ? 1 : 2).Mov(lower.DestinationBase(0), Indirect().Scalar());
    }

    // Each half of a register holds four handles of its own primitive.
    const uint32_t first =
        block + m_vertex / g_cVectorChannels * g_cNativeRegisterSize + m_vertex % g_cVectorChannels * g_cHandleBytes;
    for (uint32_t half = 0; half < 2; ++half)
    {
        TARN_TRY(single.Mov(AddressRegister(), Imm(first + half * g_cVectorBytes)));
        TARN_TRY(single.Mov(lower.Register(Destination(0).Register(), half), Indirect().Scalar()));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRHandleSelectInstruction::EmitBlockReadIndexed(const CLowering& lower) const
{
    TARN_REQUIRE(Source(2).IsPresent());
    const bool isSingle = m_dispatch == VEC4_DISPATCH::SINGLE;
    const CNativeEmitter emit = lower.Emit().NoMask();
    const CNativeOperand offsets = lower.DestinationBase(1).UD();
    // The addresses are made for both halves, and the index of a half that the thread does not run holds what its register
    // held before; an index past the handles would reach registers behind them. Each index is kept to the last handle of
    // the block (as unsigned, so a negative one too), which leaves every index within the block as it is.
    const CNativeEmitter rows = emit.Align16().Width(isSingle ? 4 : 8);
    TARN_TRY(rows.Condition(CONDITIONAL_MODIFIER::LESS)
                 .Sel(offsets, lower.SourceBase(2).UD().Swizzle(Source(2).Swizzle()), Imm(LastIndexInBlock())));
    TARN_TRY(rows.Mul(offsets, offsets, Imm(g_cHandleBytes)));

    const CNativeOperand start = Imm(ByteAddressOf(lower.SourceBase(1)) + m_vertex * g_cHandleBytes);
    if (isSingle)
        TARN_TRY(lower.Single().Add(AddressRegister(), offsets, start));
    else if (m_dispatch == VEC4_DISPATCH::DUAL_INSTANCE)
        TARN_TRY(emit.Width(2).Add(AddressRegister(), offsets.Region(g_cFirstChannels), start));
    else
        TARN_TRY(EmitDualObjectAddresses(lower));

    // The addresses were written as dwords, so they lie two address words apart.
    for (uint32_t half = 0; half < (isSingle ? 1 : 2); ++half)
        TARN_TRY(lower.Single().Mov(lower.Register(Destination(0).Register(), half), Indirect(2 * half).Scalar()));
    return ErrorCode::Ok();
}

uint32_t CIRHandleSelectInstruction::LastIndexInBlock() const
{
    // A thread of two primitives holds four handles of each in each register of the block, any other eight of its own.
    const uint32_t registers = Source(1).RegisterCount() / RowsPerNativeRegister(m_dispatch);
    const uint32_t perRegister =
        m_dispatch == VEC4_DISPATCH::DUAL_OBJECT ? g_cVectorChannels : g_cNativeRegisterSize / g_cHandleBytes;
    const uint32_t handles = registers * perRegister;
    return handles > m_vertex ? handles - 1 - m_vertex : 0;
}

/// Splits each byte offset into its register, in x, and its place within the primitive's half of that register, in y.
ErrorCode CIRHandleSelectInstruction::EmitDualObjectAddresses(const CLowering& lower) const
{
    const CNativeEmitter emit = lower.Emit().NoMask();
    const CNativeOperand offsets = lower.DestinationBase(1);
    const CNativeOperand places = lower.Register(Destination(1).Register(), 1);
    const CNativeOperand secondOffsets = lower.Register(Destination(1).Register(), g_cVectorChannels);
    TARN_TRY(emit.Add(offsets, offsets, Imm(m_vertex * g_cHandleBytes)));
    TARN_TRY(emit.Align16().And(offsets.Mask("y"), offsets, Imm(g_cVectorBytes - 1)));
    TARN_TRY(emit.Align16().Shl(offsets.Mask("x"), offsets, Imm(1u)));
    TARN_TRY(emit.Align16().And(offsets.Mask("x"), offsets, Imm(~(g_cNativeRegisterSize - 1))));
    TARN_TRY(emit.Align16().Width(4).Or(secondOffsets.Mask("x"), secondOffsets, Imm(g_cVectorBytes)));
    TARN_TRY(emit.Width(2).Or(AddressRegister(), offsets.Region(g_cFirstChannels), places.Region(g_cFirstChannels)));
    return emit.Width(2).Add(AddressRegister(), AddressRegister(), Imm(ByteAddressOf(lower.SourceBase(1))));
}

// ---- Instance ids

ErrorCode CreateInstanceIdInstruction(CRefPtr<CIRInstanceIdInstruction>& made, CObjectPool& pool, uint32_t width,
                                      VEC4_DISPATCH dispatch)
{
    return Initialized(made, NewInstruction<CIRInstanceIdInstruction>(pool, width, dispatch));
}

ErrorCode CIRInstanceIdInstruction::Initialize()
{
    TARN_TRY(AllocateOperands({.sources = 1, .destinations = 1}, 1));
    Source(0).SetRegisterCount(RowsPerNativeRegister(m_dispatch));
    return ErrorCode::Ok();
}

bool CIRInstanceIdInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    return m_dispatch == static_cast<const CIRInstanceIdInstruction&>(other).m_dispatch;
}

ErrorCode CIRInstanceIdInstruction::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Opcode() == VEC4_EXTRACT_INSTANCE_ID &&
                 IsAnyOf(m_dispatch, VEC4_DISPATCH::SINGLE, VEC4_DISPATCH::DUAL_INSTANCE));
    const CLowering lower(*this, kernel);
    const auto extract = [&](uint32_t instance) {
        return lower.Single()
            .Width(g_cVectorChannels)
            .Shr(lower.Register(Destination(0).Register(), instance * g_cVectorChannels),
                 lower.Register(Source(0).Register(), instance).Scalar(), Imm(g_cHeaderInstanceIdShift));
    };
    // The second instance goes first: in place, the first one's result would overwrite its dword.
    if (m_dispatch == VEC4_DISPATCH::DUAL_INSTANCE)
        TARN_TRY(extract(1));
    return extract(0);
}

} // namespace TARN
