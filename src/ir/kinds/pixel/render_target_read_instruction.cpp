/*
 * Sets up, widens and lowers the message that reads pixels back from a render target. The
 * destination serves twice: its first two registers receive the header, the send takes them as its
 * payload, and the response then overwrites them. ClassifyOperandAccess reports that sharing as a
 * tie to the header sources. Initialize has to size the operands before EmitNative can use them.
 */
#include "ir/kinds/pixel/render_target_read_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/pixel/render_target_header.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cHeaderRegisters = 2;
constexpr uint32_t g_cSampleSource = 2;

// Bits of the message control.
constexpr uint32_t g_cSimd8 = 1, g_cUpperSlotGroup = 2, g_cPerSample = 4;

/// Zero, in the type that the source's selector gives.
CNativeOperand ZeroLike(const SIROperand& source)
{
    return RawImm(0, Imm(0u).Narrowed(ToElementView({source.Selector()})).Type());
}

} // namespace

ErrorCode CreateRenderTargetReadInstruction(CRefPtr<CIRRenderTargetReadInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                            const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                            uint32_t renderTargetIndex)
{
    using Classes = SGenerationClasses<CIRRenderTargetReadInstruction, void, void, void, CIRRenderTargetReadInstruction>;
    return Initialized(made, Classes::New(pool, platform, opcode, width, renderTargetIndex), registerCount);
}

CIRRenderTargetReadInstruction::CIRRenderTargetReadInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width,
                                                               uint32_t renderTargetIndex)
    : CIRMessageInstruction(pool, IR_KIND::RENDER_TARGET_READ, width, opcode), m_renderTargetIndex(renderTargetIndex)
{
}

ErrorCode CIRRenderTargetReadInstruction::Initialize(uint32_t registerCount)
{
    // The two widths of the read; the factory offers this class no other.
    TARN_REQUIRE(IsAnyOf(Opcode(), RT_READ_SIMD16, RT_READ_SIMD8));
    // The sample index gets a source slot in every read; EmitNative tests whether the slot was
    // filled.
    TARN_TRY(AllocateOperands({.sources = g_cHeaderRegisters + 1, .destinations = 1}, 1));
    // With two registers per channel this gives 4 * 2 = 8, the response length that EmitNative
    // requests for the wide read; with one it gives the 4 of the narrow read.
    Destination(0).SetRegisterCount(4 * registerCount);
    return ErrorCode::Ok();
}

ErrorCode CIRRenderTargetReadInstruction::AdaptToExecutionWidth(uint32_t)
{
    // Just the narrow read has a wider partner. The operands keep the sizes that Initialize gave
    // them, since only the opcode changes here.
    TARN_REQUIRE(Opcode() == RT_READ_SIMD8);
    SetOpcode(RT_READ_SIMD16);
    return ErrorCode::Ok();
}

SOperandTie CIRRenderTargetReadInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    // Register 0 of the destination goes with source 0 and register 1 with source 1, as EmitNative
    // fills them. Later registers hold nothing but response data.
    if (destination != 0 || offset >= g_cHeaderRegisters)
        return {};
    return {OPERAND_TIE::EXTRACTED_CHANGED, offset, 0};
}

ErrorCode CIRRenderTargetReadInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CNativeOperand response = lower.DestinationBase(0);
    // The whole header is copied first, because the sample index is then masked out and merged
    // into its first register in place.
    TARN_TRY(EmitRenderTargetHeader(lower, response, 0));
    if (Source(g_cSampleSource).IsPresent())
        TARN_TRY(EmitHeaderSampleIndex(lower, response, Source(g_cSampleSource)));

    const bool isWide = Opcode() == RT_READ_SIMD16;
    // A narrow read gives 4 | 1 = 5; a wide one gives 4, or 4 | 2 = 6 when its channel group is 2.
    const uint32_t control = g_cPerSample | (!isWide ? g_cSimd8 : ChannelGroup() == 2 ? g_cUpperSlotGroup : 0);
    const SMessageDescriptor descriptor = kernel.Descriptors().PackDataPortReadDescriptor(
        {g_cHeaderRegisters, isWide ? 8u : 4u, true}, DATA_PORT::RENDER, DATA_PORT_READ::RENDER_TARGET, control,
        kernel.GetPixelBindingIndex(m_renderTargetIndex));
    const CNativeEmitter emit = lower.Emit().Width(Width());
    const CNativeOperand typed = isWide ? response.UW() : response;
    TARN_TRY(
        emit.Quarter(isWide ? ChannelGroup() : 0).Conditional().Send(SHARED_FUNCTION::RENDER_PORT, typed, typed, descriptor));

    if (!lower.Has(WORKAROUND::WAIT_AFTER_RENDER_TARGET_READ))
        return ErrorCode::Ok();
    // Adding zero keeps the response as it is but has to read it, so this instruction depends on
    // the result of the send. It must stay ahead of the notification write.
    TARN_TRY(emit.NoMask().Add(response, response, ZeroLike(Source(1))));
    return lower.Single().Mov(Arf(ARCHITECTURE_REGISTER::NOTIFICATION), ZeroLike(Source(0)));
}

} // namespace TARN
