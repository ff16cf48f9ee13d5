#include "ir/kinds/compute/surface_message_instruction.h"

#include "compiler/target/stage_binding_info.h"
#include "ir/factory.h"
#include "ir/kinds/compute/parameter_lowering.h"

namespace TARN
{
namespace
{

constexpr SMessageShape g_cQueryShape = {.length = 5, .responseLength = 6, .header = true};
constexpr uint32_t g_cQueryHeaderRegisters = 3;

uint32_t BindingIndexOf(const SStageBindingInfo& bindings, uint32_t resource)
{
    const SBindingDescriptor found =
        bindings.BuildOperandDescriptor(SRegisterReference::Of(IL_REGISTER_TYPE::RESOURCE, resource));
    return found.IsValid() ? found.tableIndex : bindings.GetNullRenderTargetIndex();
}

} // namespace

ErrorCode CreateSurfaceMessageInstruction(CRefPtr<CIRSurfaceMessageInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                          const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount)
{
    using LoomA = CIRSurfaceMessageInstructionLoomA;
    using LoomC = CIRSurfaceMessageInstructionLoomC;
    using SClasses = SGenerationClasses<LoomA, LoomA, CIRSurfaceMessageInstructionLoomB, LoomC, LoomC, void>;
    return Initialized(made, SClasses::New(pool, platform, opcode, width), registerCount);
}

ErrorCode CIRSurfaceMessageInstructionLoomA::LayOut(uint32_t response, uint32_t payload, uint32_t header, uint32_t sources,
                                                    uint32_t registerCount)
{
    TARN_TRY(AllocateOperands({.sources = sources, .destinations = 2}, registerCount));
    Destination(0).SetRegisterCount(response);
    Destination(1).SetRegisterCount(payload);
    if (header != 0)
        Source(0).SetRegisterCount(header);
    return ErrorCode::Ok();
}

std::optional<uint32_t> CIRSurfaceMessageInstructionLoomA::ResolveSurfaces(const CNativeKernel& kernel, uint32_t count) const
{
    const uint32_t first = BindingIndexOf(kernel.GetBindingInfo(), m_surfaces[0]);
    for (uint32_t surface = 1; surface < count; ++surface)
    {
        if (BindingIndexOf(kernel.GetBindingInfo(), m_surfaces[surface]) != first + surface)
            return std::nullopt;
    }
    return first;
}

ErrorCode CIRSurfaceMessageInstructionLoomA::Initialize(uint32_t registerCount)
{
    TARN_REQUIRE(Opcode() == IR_OPCODE::SURFACE_PAIR_QUERY);
    return LayOut(g_cQueryShape.responseLength, g_cQueryShape.length, g_cQueryHeaderRegisters, 5, registerCount);
}

ErrorCode CIRSurfaceMessageInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const std::optional<uint32_t> bindingIndex = ResolveSurfaces(kernel, 2);
    const uint32_t header = Source(0).RegisterCount();
    TARN_REQUIRE(Opcode() == IR_OPCODE::SURFACE_PAIR_QUERY && bindingIndex && header <= g_cQueryShape.length);

    const CParameterLowering lower(*this, kernel);
    const CNativeOperand payload = lower.DestinationBase(1);
    TARN_TRY(lower.CopyRegisters(payload, 0));
    TARN_TRY(lower.ClearRegisters(payload + header, g_cQueryShape.length - header));
    for (uint32_t source = 1; const uint32_t word : {4u, 5u, 0u, 1u})
        TARN_TRY(lower.AddToWord(payload.W(word), source++));

    const SMessageDescriptor descriptor =
        kernel.Descriptors().PackIndexedDescriptor(g_cQueryShape, 1, 0, m_subtype, 3, *bindingIndex);
    return lower.Emit().NoMask().Send(SHARED_FUNCTION::SURFACE_QUERY, lower.DestinationBase(0), payload, descriptor);
}

} // namespace TARN
