/*
 * Builds a shader object out of a driver's description of one Direct3D shader. Translate first
 * turns the pipeline layout into a register layout, derives the binding information from that, and
 * then picks the shader and translator classes of the stage. TranslateStage creates the shader,
 * applies what must be known ahead of the program, runs the translator over the tokens, and adds
 * what comes after it. The shader is stored in the object only when every step has succeeded.
 */
#include "frontends/d3d10/shader_object.h"

#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/shader_compiler.h"
#include "frontends/d3d10/client_array.h"
#include "frontends/d3d10/stage_linkage.h"
#include "frontends/d3d10/translator/stage_translators.h"
#include "frontends/d3d10/translator/value_maps.h"

namespace TARN
{
namespace
{

/// Passes the register, usage and mask of each entry to a member of `target`.
template <class Target, class Member>
ErrorCode DeclareSignature(const SD3D10SignatureList& list, SIGNATURE_FORM form, Target& target, Member declare)
{
    // A null array is accepted only together with a count of zero.
    TARN_REQUIRE(list.entries || list.count == 0);
    for (uint32_t index = 0; index < list.count; ++index)
    {
        // The two forms have different element sizes, so the form must match the array or every
        // index after the first lands in the wrong place. A long entry carries the short one as
        // its head, which lets the rest of the loop treat both alike.
        const SD3D10SignatureEntry& entry = form == SIGNATURE_FORM::LONG_ENTRIES
                                                ? static_cast<const SD3D11SignatureEntry*>(list.entries)[index].head
                                                : static_cast<const SD3D10SignatureEntry*>(list.entries)[index];
        (target.*declare)(entry.registerNumber, D3D10::MapSystemValue(entry.systemValue), MaskFromBits(entry.mask));
    }
    return ErrorCode::Ok();
}

/// Hull and domain shaders share their patches through memory, whose layout the signatures give.
template <class Shader>
ErrorCode ApplyPatchSignature(Shader& shader, const SD3D10ShaderSource& source)
{
    // These two stages cannot do without a signature, so a missing one fails the translation.
    TARN_REQUIRE(source.signature);
    // Bound by position: the names here must stay in the order of the signature's members.
    const auto& [inputs, outputs, patchConstants] = *source.signature;
    TARN_TRY(DeclareSignature(inputs, source.signatureForm, shader, &Shader::DeclareInputSignature));
    TARN_TRY(DeclareSignature(outputs, source.signatureForm, shader, &Shader::DeclareOutputSignature));
    return DeclareSignature(patchConstants, source.signatureForm, shader, &Shader::DeclarePatchConstantSignature);
}

// Direct3D 10 entries name no stream and therefore get stream 0.
SStreamOutputEntry ConvertEntry(const SD3D10StreamOutputEntry& entry, uint32_t stream = 0)
{
    return {entry.outputSlot, entry.registerNumber, MaskFromBits(entry.mask), stream};
}

SStreamOutputEntry ConvertEntry(const SD3D11StreamOutputEntry& entry)
{
    return ConvertEntry(entry.target, entry.stream);
}

template <class Entry>
ErrorCode AttachStreamOutput(CGeometryShader& shader, const SD3D10ShaderSource& source, std::span<const Entry> entries,
                             std::span<const uint32_t> strides, uint32_t rasterizedStream)
{
    // The signature is required because both register lists of the stream output are declared from
    // it below.
    TARN_REQUIRE(source.signature && strides.size() <= CStreamOutput::g_cBufferCount);
    const auto entryCount = static_cast<uint32_t>(entries.size());
    // The reference is local until the object is complete, so an early return drops it and the
    // shader never sees one that is half filled.
    const CRefPtr<CStreamOutput> output =
        CStreamOutput::Create(shader.GetTarget(), shader.GetBindingInfo(), entryCount, strides, rasterizedStream);
    TARN_TRY_ALLOC(output);
    for (uint32_t index = 0; index < entryCount; ++index)
        TARN_TRY(output->SetEntry(index, ConvertEntry(entries[index])));

    TARN_TRY(DeclareSignature(source.signature->inputs, source.signatureForm, *output, &CStreamOutput::DeclareInput));
    TARN_TRY(DeclareSignature(source.signature->outputs, source.signatureForm, *output, &CStreamOutput::DeclareOutput));
    shader.SetStreamOutput(output.Get());
    return ErrorCode::Ok();
}

ErrorCode ApplyStreamOutput(CGeometryShader& shader, const SD3D10ShaderSource& source)
{
    // The single form has one stride, passed as a span of length one, and rasterizes stream 0.
    // Without entries it falls through to the other form.
    if (const SD3D10StreamOutput* single = source.singleStreamOutput; single && single->entries)
        return AttachStreamOutput(shader, source, std::span(single->entries, single->entryCount), {&single->stride, 1}, 0);

    const SD3D11StreamOutput* record = source.streamOutput;
    // A geometry shader without stream output, or with a record that lists no entries, is valid
    // and stays as it was translated.
    if (!record || !record->entries)
        return ErrorCode::Ok();
    std::span<const uint32_t> strides;
    TARN_TRY(GetClientArray(record->strides, record->strideCount, strides));
    return AttachStreamOutput(shader, source, std::span(record->entries, record->entryCount), strides, record->rasterizedStream);
}

} // namespace

template <class Shader, class Translator>
ErrorCode CD3D10ShaderObject::TranslateStage(CShaderCompiler& compiler, const SStageBindingInfo& bindingInfo,
                                             const SD3D10ShaderSource& source)
{
    // Creation already reads the tokens for the version and type, which is why Translate checks
    // them for null before it comes here.
    const CRefPtr<Shader> shader = Shader::Create(&compiler, bindingInfo, CD3D10TokenReader::GetVersionType(source.tokens));
    TARN_TRY_ALLOC(shader);
    // The bit cast requires the driver's record and the block to be of equal size, so changing one
    // of them alone stops the build.
    if (source.driverRecord)
        shader->SetInstrumentationBlock(std::bit_cast<SInstrumentationBlock>(*source.driverRecord));
    if constexpr (std::is_same_v<Shader, CHullShader> || std::is_same_v<Shader, CDomainShader>)
        TARN_TRY(ApplyPatchSignature(*shader, source));
    shader->SetFrontEndFlag(true);

    TARN_TRY(Translator(*shader).Translate(source.tokens));
    if constexpr (std::is_same_v<Shader, CGeometryShader>)
        TARN_TRY(ApplyStreamOutput(*shader, source));
    // Whether there are immediate constants is known only once the tokens are translated. The
    // setting is changed in place, in the same layout object that the binding information was made
    // from.
    if (m_registerLayout)
        m_registerLayout->Settings().hasFirstRegion = shader->GetImmediateConstantCount() != 0;
    // Assigned last, so that a failure above leaves the null from Translate's reset and not a
    // partly translated shader.
    m_shader = shader;
    return ErrorCode::Ok();
}

ErrorCode CD3D10ShaderObject::Translate(CShaderCompiler& compiler, SHADER_TYPE stage, const SD3D10ShaderSource& source)
{
    m_shader.Reset();
    // Without a pipeline layout this succeeds and leaves the register layout null, so later uses
    // have to allow for that.
    TARN_TRY(BuildStageLinkage(source.pipelineLayout, stage, compiler, m_registerLayout));
    // Drivers bind a geometry shader with stream output by the last of their layouts.
    const bool hasStreamOutput = source.singleStreamOutput || source.streamOutput;
    // The presence of a record decides here, even if it lists no entries. The register layout
    // above is still built for the shader's own stage.
    const SStageBindingInfo bindingInfo =
        GetStageBindingLayout(&compiler, hasStreamOutput ? SHADER_TYPE::COMPUTE : stage, m_registerLayout.Get());
    TARN_REQUIRE(bindingInfo.HasLayout() && source.tokens);

    switch (stage)
    {
    case SHADER_TYPE::VERTEX: return TranslateStage<CVertexShader, CD3D10VertexTranslator>(compiler, bindingInfo, source);
    case SHADER_TYPE::GEOMETRY: return TranslateStage<CGeometryShader, CD3D10GeometryTranslator>(compiler, bindingInfo, source);
    case SHADER_TYPE::PIXEL: return TranslateStage<CPixelShader, CD3D10PixelTranslator>(compiler, bindingInfo, source);
    case SHADER_TYPE::HULL: return TranslateStage<CHullShader, CD3D10HullTranslator>(compiler, bindingInfo, source);
    case SHADER_TYPE::DOMAIN_SHADER: return TranslateStage<CDomainShader, CD3D10DomainTranslator>(compiler, bindingInfo, source);
    case SHADER_TYPE::COMPUTE: return TranslateStage<CComputeShader, CD3D10ComputeTranslator>(compiler, bindingInfo, source);
    }
    // Reached only by a value outside the enumerators above. The switch has no default, which lets
    // compilers warn about a stage that is added but not handled.
    return TARN_FAIL("no such stage");
}

} // namespace TARN
