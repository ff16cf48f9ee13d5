#include "ir/kinds/pixel/interpolator_message_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cSampleShift = 4;

constexpr std::optional<uint32_t> GetMessageType(IR_OPCODE opcode)
{
    switch (opcode)
    {
    case EVAL_AT_OFFSET: return 0;
    case EVAL_AT_SAMPLE: return 1;
    case EVAL_AT_CENTROID: return 2;
    case EVAL_AT_LANE_OFFSET: return 3;
    default: return {};
    }
}

} // namespace

ErrorCode CreateInterpolatorMessageInstruction(CRefPtr<CIRInterpolatorMessageInstruction>& made, CObjectPool& pool,
                                               IR_OPCODE opcode, const PLATFORM_STR& platform, uint32_t width,
                                               uint32_t registerCount, bool hasOffsetSource, bool isSecondSlotGroup)
{
    return Initialized(made,
                       SEveryGeneration<CIRInterpolatorMessageInstruction>::New(pool, platform, opcode, width, hasOffsetSource),
                       registerCount, isSecondSlotGroup);
}

CIRInterpolatorMessageInstruction::CIRInterpolatorMessageInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width,
                                                                     bool hasOffsetSource)
    : CIRMessageInstruction(pool, IR_KIND::INTERPOLATION, width, opcode),
      m_hasOffsetSource(hasOffsetSource && opcode == EVAL_AT_SAMPLE)
{
}

ErrorCode CIRInterpolatorMessageInstruction::Initialize(uint32_t registerCount, bool isSecondSlotGroup)
{
    TARN_REQUIRE(GetMessageType(Opcode()).has_value());
    m_registersPerChannel = registerCount;
    m_isSecondSlotGroup = isSecondSlotGroup;

    const bool hasPayload = Opcode() == EVAL_AT_LANE_OFFSET;
    TARN_TRY(
        AllocateOperands({.sources = hasPayload ? 2u : m_hasOffsetSource, .destinations = 1u + hasPayload}, 2 * registerCount));
    for (SIROperand& source : Sources())
        source.SetRegisterCount(hasPayload ? registerCount : 1);
    return ErrorCode::Ok();
}

ErrorCode CIRInterpolatorMessageInstruction::AdaptToExecutionWidth(uint32_t width)
{
    if (width > 8 && ScalesWithWidth())
        m_registersPerChannel = 2;
    return ErrorCode::Ok();
}

std::optional<SSourceRegister> CIRInterpolatorMessageInstruction::FindTiedSource(uint32_t destination, uint32_t offset) const
{
    if (!HasTiedOperands() || destination != 1 || offset >= 2 * m_registersPerChannel)
        return {};
    const SSourceRegister tied = {offset / m_registersPerChannel, offset % m_registersPerChannel};
    if (Source(tied.source).IsScalar() || Source(tied.source).IsImmediate())
        return {};
    return tied;
}

uint32_t CIRInterpolatorMessageInstruction::GetPayloadPartRegister(uint32_t part) const
{
    return part == 0 && HasTiedOperands() ? GetPayloadBaseRegister() : g_cNoPayloadRegister;
}

ErrorCode CIRInterpolatorMessageInstruction::EmitNative(CNativeKernel& kernel) const
{
    CMessageLowering lower(*this, kernel);
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CNativeEmitter emit = lower.Lanes().NoMask(false);
    const uint32_t pairRegisters = 2 * Width() / 8;
    const CNativeOperand response = lower.DestinationBase(0);

    // A message without a payload still has to send one register, whichever.
    CNativeOperand payload = m_hasOffsetSource && Source(0).IsPresent() ? lower.SourceBase(0) : response;
    SMessageShape shape = {1, pairRegisters};
    if (Opcode() == EVAL_AT_LANE_OFFSET)
    {
        for (const SIROperand& offsets : Sources())
            TARN_TRY(lower.Append(emit, m_registersPerChannel, lower.Plain(offsets)));
        payload = lower.Payload();
        shape.length = pairRegisters;
    }

    const SInterpolatorMessage message = {.secondSlotGroup = m_isSecondSlotGroup,
                                          .simd16 = Width() == 16,
                                          .mode = *GetMessageType(Opcode()),
                                          .linear = m_isNonPerspective};
    const CMessageDescriptorEncoder& descriptors = kernel.Descriptors();
    CNativeOperand descriptor = descriptors.PackInterpolatorDescriptor(shape, message);
    if (Opcode() == EVAL_AT_OFFSET)
        descriptor = descriptors.PackInterpolatorOffsetDescriptor(shape, message, m_offsetX, m_offsetY);
    if (Opcode() == EVAL_AT_SAMPLE)
    {
        const uint32_t addend = m_hasOffsetSource && Source(0).IsImmediate() ? Source(0).Immediate() >> g_cSampleShift : 0;
        descriptor = descriptors.PackInterpolatorSampleDescriptor(shape, message, m_sampleIndex + addend);
    }
    if (m_hasOffsetSource && !Source(0).IsImmediate())
    {
        TARN_TRY(lower.Single().Add(AddressRegister(), lower.Plain(0), descriptor));
        descriptor = AddressRegister();
    }

    const NATIVE_TYPE type = Width() == 16 ? NATIVE_TYPE::UW : NATIVE_TYPE::UD;
    return emit.Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, response.As(type), payload.As(type), descriptor);
}

} // namespace TARN
