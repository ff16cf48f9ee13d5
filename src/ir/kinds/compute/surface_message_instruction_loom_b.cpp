// The messages that consist of a header block and the data that follows it.
#include "ir/kinds/compute/parameter_lowering.h"
#include "ir/kinds/compute/surface_message_instruction.h"
#include "ir/kinds/compute/surface_unit.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cResponseRegisters = 7;
/// What follows the header block in the first pass, and in the other messages.
constexpr uint32_t g_cFirstPassDataRegisters = 2;
constexpr uint32_t g_cDataRegisters = 4;
/// A check has a header block, its dwords, and these many further sources.
constexpr uint32_t g_cCheckFieldSources = 3;

/// header, table, x offset, y offset
ErrorCode EmitFirstPassData(const CParameterLowering& lower, const CNativeOperand& payload, const CNativeOperand& data)
{
    for (uint32_t word = 0; word < 2; ++word)
        TARN_TRY(lower.Single().Add(payload.W(word), payload.W(word), lower.SignedWord(2 + word)));
    return lower.CopyRegisters(data, 1);
}

/// header, response of the first pass
ErrorCode EmitSecondPassData(const CParameterLowering& lower, const CNativeOperand& payload, const CNativeOperand& data)
{
    const CNativeOperand response = lower.SourceBase(1);
    TARN_TRY(SetBits(lower.Single(), payload.UD(g_cBlockControlDword), Imm(0x00040000u)));
    TARN_TRY(lower.Single().Mov((payload + 2).UB(20), response.UB(0)));
    TARN_TRY(lower.Single().Mov((payload + 2).UB(21), response.UB(25)));
    for (uint32_t offset = 0; offset < g_cDataRegisters; offset += 2)
        TARN_TRY(lower.Emit().Width(16).NoMask().Mov(data + offset, response + (1 + offset)));
    return ErrorCode::Ok();
}

/// The value of the first lane.
CNativeOperand FirstDword(const CParameterLowering& lower, uint32_t source)
{
    const CNativeOperand value = lower.Dword(source);
    return value.IsScalar() ? value : value.Element(0);
}

/// Sources 1 to `count` fill one register. When the last is left out, the others take every second dword.
ErrorCode EmitCheckDwords(const CParameterLowering& lower, const CNativeOperand& dwords, uint32_t count)
{
    constexpr uint32_t registerDwords = 8;
    TARN_TRY(lower.ClearRegisters(dwords, 1));
    const bool isComplete = lower.IsGiven(count);
    if (isComplete && count == registerDwords)
        return lower.IsGiven(1) ? lower.Emit().NoMask().Mov(dwords, lower.Dword(1)) : ErrorCode::Ok();

    for (uint32_t source = 1; source <= count; ++source)
    {
        if (!lower.IsGiven(source))
            continue;
        const uint32_t element = (source - 1) * (isComplete ? 1 : 2);
        TARN_REQUIRE(element < registerDwords);
        TARN_TRY(lower.Single().Mov(dwords.UD(element), FirstDword(lower, source)));
    }
    return ErrorCode::Ok();
}

/// header, dwords..., mode, first edge, second edge. An edge is left out by giving it as the immediate 0.
ErrorCode EmitCheckData(const CParameterLowering& lower, const CNativeOperand& data)
{
    const uint32_t mode = lower.Instruction().GetSourceCount() - g_cCheckFieldSources;
    const uint32_t firstEdge = mode + 1, secondEdge = mode + 2;
    const CNativeEmitter emit = lower.Emit().NoMask();
    const CNativeOperand fields = data + 1;
    TARN_TRY(EmitCheckDwords(lower, data, mode - 1));
    TARN_TRY(lower.ClearRegisters(fields, g_cDataRegisters - 1));
    TARN_TRY(emit.Width(1).Mov(fields.UD(1), FirstDword(lower, mode)));

    if (!lower.IsZero(firstEdge))
    {
        TARN_REQUIRE(!lower.IsImmediate(firstEdge));
        const CNativeOperand edge = lower.SourceBase(firstEdge);
        TARN_TRY(emit.Width(4).Mov(fields.UD(2), edge.UD(1)));
        TARN_TRY(emit.Width(2).Mov(fields.UD(6), edge.UD(5)));
        TARN_TRY(emit.Width(1).Mov(fields.UB(7), edge.UB(3)));
    }
    if (!lower.IsZero(secondEdge))
    {
        TARN_REQUIRE(!lower.IsImmediate(secondEdge));
        // The top byte of each of sixteen dwords.
        for (uint32_t half = 0; half < 2; ++half)
            TARN_TRY(emit.Mov((fields + 1).UB(8 * half), lower.SourceBase(secondEdge, half).UB(3).Stride(4)));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CIRSurfaceMessageInstructionLoomB::Initialize(uint32_t registerCount)
{
    const uint32_t header = GetHeaderRegisterCount();
    const auto layOut = [&](uint32_t data, uint32_t sources, uint32_t sourceRegisters) {
        return LayOut(g_cResponseRegisters, header + data, header, 1 + sources, sourceRegisters);
    };
    switch (Opcode())
    {
    case SURFACE_PAIR_QUERY_FIRST_PASS: return layOut(g_cFirstPassDataRegisters, 3, 2);
    case SURFACE_PAIR_QUERY_SECOND_PASS: return layOut(g_cDataRegisters, 1, g_cResponseRegisters);
    case SURFACE_PAIR_CHECK_SHORT: return layOut(g_cDataRegisters, 2 + g_cCheckFieldSources, registerCount);
    case SURFACE_PAIR_CHECK_LONG: return layOut(g_cDataRegisters, 8 + g_cCheckFieldSources, registerCount);
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRSurfaceMessageInstructionLoomB::EmitNative(CNativeKernel& kernel) const
{
    // Besides the checks, the two passes of the pair query.
    if (!IsCheck() && !IsAnyOf(Opcode(), SURFACE_PAIR_QUERY_FIRST_PASS, SURFACE_PAIR_QUERY_SECOND_PASS))
        return CIRSurfaceMessageInstructionLoomA::EmitNative(kernel);
    const std::optional<uint32_t> bindingIndex = ResolveSurfaces(kernel, 2);
    TARN_REQUIRE(bindingIndex.has_value());

    const CParameterLowering lower(*this, kernel);
    const CNativeOperand payload = lower.DestinationBase(1), data = payload + GetHeaderRegisterCount();
    const auto send = [&](SSurfaceOperation operation, uint32_t dataRegisters) {
        const SMessageShape shape = {GetHeaderRegisterCount() + dataRegisters, g_cResponseRegisters, true};
        return lower.Emit().NoMask().Send(
            operation.unit, lower.DestinationBase(0), payload,
            kernel.Descriptors().PackIndexedDescriptor(shape, operation.messageType, 0, 0, 0, *bindingIndex));
    };

    TARN_TRY(EmitHeaderCopy(lower));
    switch (Opcode())
    {
    case SURFACE_PAIR_QUERY_FIRST_PASS:
        TARN_TRY(EmitFirstPassData(lower, payload, data));
        return send(g_cSurfaceFirstPass, Source(1).RegisterCount());
    case SURFACE_PAIR_QUERY_SECOND_PASS:
        TARN_TRY(EmitSecondPassData(lower, payload, data));
        return send(g_cSurfaceSecondPass, g_cDataRegisters);
    default: TARN_TRY(EmitCheckData(lower, data)); return send(g_cSurfaceCheck, g_cDataRegisters);
    }
}

ErrorCode CIRSurfaceMessageInstructionLoomB::EmitHeaderCopy(const CParameterLowering& lower) const
{
    for (uint32_t offset = 0; offset < Source(0).RegisterCount(); ++offset)
    {
        if (PayloadNeedsCopy(offset, 1))
            TARN_TRY(lower.Emit().NoMask().Mov(lower.DestinationBase(1, offset), lower.SourceBase(0, offset)));
    }
    return ErrorCode::Ok();
}

bool CIRSurfaceMessageInstructionLoomB::IsCheck() const
{
    // The two forms of the pair check, by the length of their data.
    return IsAnyOf(Opcode(), SURFACE_PAIR_CHECK_SHORT, SURFACE_PAIR_CHECK_LONG);
}

bool CIRSurfaceMessageInstructionLoomB::HasTiedOperands() const
{
    return IsCheck() || CIRSurfaceMessageInstructionLoomA::HasTiedOperands();
}

std::optional<SSourceRegister> CIRSurfaceMessageInstructionLoomB::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    // The passes change their header, so only a check can use it where it is.
    if (IsCheck() && destination == 1 && offset < Source(0).RegisterCount() && !Source(0).IsScalar())
        return SSourceRegister{0, offset};
    return std::nullopt;
}

} // namespace TARN
