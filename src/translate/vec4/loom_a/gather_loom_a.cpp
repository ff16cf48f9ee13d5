// The LoomA vec4 gathers: one channel of the four texels around an address, plain, with a comparison reference, with an
// offset operand and with both. The other sampling forms are the second level's. The channel to gather is the x selector
// of the sampler operand's swizzle; the coordinate channel after those of a 1D, 2D or cube address is cleared, since the
// message reads it.
#include "compiler/shader/shader.h"
#include "compiler/target/binding_descriptor.h"
#include "ir/builder.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/vec4/loom_a/sampler_frame_loom_a.h"

#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cNoSource = 0xFFFFFFFF;
/// The first source register that a sampler header built for a gather may take.
constexpr uint32_t g_cGatherHeaderSlot = 5;

/// The operands of a gather form; the address is source 0.
struct SGatherForm
{
    IL_OPCODE il;
    IR_OPCODE message;
    uint32_t resource;
    uint32_t sampler;
    uint32_t reference = g_cNoSource;
    uint32_t offsets = g_cNoSource;
};

constexpr SGatherForm g_cGatherForms[] = {
    {IL_OPCODE::GATHER4, VEC4_GATHER4, 1, 2},
    {IL_OPCODE::GATHER4_CMP, VEC4_GATHER4_CMP, 1, 2, 3},
    {IL_OPCODE::GATHER4_OFFSET, VEC4_GATHER4_OFFSET, 2, 3, g_cNoSource, 1},
    {IL_OPCODE::GATHER4_OFFSET_CMP, VEC4_GATHER4_OFFSET_CMP, 2, 3, 4, 1},
};

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateSample(const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto form = std::ranges::find(g_cGatherForms, il.GetOpcode(), &SGatherForm::il);
    if (form == std::end(g_cGatherForms))
        return CVec4TranslatorEx::TranslateSample(il, block);

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder one = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
    const SShaderSourceRegisterToken& address = il.GetSourceRegister(0);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(form->resource);
    const SShaderSourceRegisterToken& sampler = il.GetSourceRegister(form->sampler);
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    const bool isResourceRelative = resource.hasIndirectRegister != 0;
    const bool isSamplerRelative = sampler.hasIndirectRegister != 0;
    const bool isPartial = il.IsPredicated() || destination.writeMask != SHADER_MASK::XYZW;
    const auto source = [&](uint32_t index) { return map.GetBankRegister(0, index); };
    const auto load = [&](uint32_t index) {
        SHADER_MASK mask = SHADER_MASK::XYZW;
        return TranslateSourceOperand(0, il, index, &mask, block);
    };

    SRegisterReference resourceReference;
    SRegisterReference samplerReference;
    TARN_TRY(ResolveSourceOperand(il, form->resource, resourceReference));
    TARN_TRY(ResolveSourceOperand(il, form->sampler, samplerReference));
    TARN_TRY(RefusePayloadDescriptor(resourceReference, "a gather from a resource whose descriptor lies in the payload"));

    const SHADER_RESOURCE_TYPE type = GetResourceOperandType(il, resource);
    const auto shape = std::ranges::find(g_cSamplerShapes, type, &SSamplerShape::type);
    if (shape == std::end(g_cSamplerShapes))
        return TARN_FAIL("a gather from a resource type that has no coordinates");

    TARN_TRY(load(0));
    if (form->reference != g_cNoSource)
        TARN_TRY(load(form->reference));
    if (isPartial)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    if (isResourceRelative)
        TARN_TRY(load(form->resource));
    if (isSamplerRelative)
        TARN_TRY(load(form->sampler));
    if (form->offsets != g_cNoSource)
        TARN_TRY(load(form->offsets));
    if (IsCubeResource(type))
        TARN_TRY(NormalizeCubeCoordinates(il, false, block));

    // The message writes every row of the result; a partial write keeps the rows' old values together.
    uint32_t results[2] = {map.GetGridRegister(1, 0), rows > 1 ? map.GetGridRegister(1, 1) : 0};
    if (rows > 1 && isPartial)
        TARN_TRY(one.Combine(COMBINE, IRRegister(results[0]), {IRRegister(results[0]), IRRegister(results[1])}, 1));
    if (GetWorkarounds().Has(WORKAROUND::CLAMP_ARRAY_INDEX) && shape->isArray)
        TARN_TRY(ClampArrayIndex(type, block));

    // A 1D or 2D address is swizzled before its next channel is cleared; a cube's was by its normalization.
    const uint32_t coordinates = source(0);
    bool isSwizzleApplied = IsCubeResource(type);
    if (shape->clearedChannel)
    {
        if (!IsCubeResource(type) && address.swizzle != g_cIdentitySwizzle)
            TARN_TRY(one.Vec4Alu(VEC4_MOV, IRRegister(coordinates).Typed(IR_TYPE::F32),
                                 {IRRegister(coordinates).Channels(static_cast<uint8_t>(address.swizzle))}));
        isSwizzleApplied = true;
        TARN_TRY(one.Vec4Alu(VEC4_MOV, IRRegister(coordinates).Channels(*shape->clearedChannel), {IRImmediate(0u)}));
    }

    CRefPtr<CIRVec4SamplerInstructionCommon> message;
    TARN_TRY(CreateVec4SamplerInstruction(message, block.Pool(), form->message, GetPlatform(), shape->coordinates, shape->isArray,
                                          GetExecutionWidth(), rows, isResourceRelative, isSamplerRelative));
    TARN_TRY(CIRDestination(IRRegister(results[0])).Fill(*message, 0));
    TARN_TRY(
        CIRSource(IRRegister(coordinates).Channels(isSwizzleApplied ? g_cIdentitySwizzle : static_cast<uint8_t>(address.swizzle)))
            .Fill(*message, 0));
    uint32_t next = 1;
    SParameterModifiers parameterModifiers;
    for (const uint32_t parameter : {form->offsets, form->reference})
    {
        if (parameter == g_cNoSource)
            continue;
        const SShaderSourceRegisterToken& token = il.GetSourceRegister(parameter);
        TARN_TRY(CIRSource(IRRegister(source(parameter)).Channels(static_cast<uint8_t>(token.swizzle))).Fill(*message, next++));
        parameterModifiers = {token.negate != 0, token.absolute != 0};
    }
    if (message->HasDynamicResourceIndex())
        TARN_TRY(CIRSource(MessageIndex(source(form->resource))).Fill(*message, message->GetResourceSourceIndex()));

    message->SetChannelSelectFlag(true);
    message->SetChannelSelect(sampler.swizzle & 3);
    message->SetReferenceModifiers(parameterModifiers);
    return FinishSamplerMessage(*this, il, *shape,
                                {.resource = form->resource,
                                 .sampler = form->sampler,
                                 .headerSlot = g_cGatherHeaderSlot,
                                 .samplerReference = samplerReference,
                                 .resourceReference = resourceReference,
                                 .results = {results[0], results[1]}},
                                std::move(message), block);
}

} // namespace TARN
