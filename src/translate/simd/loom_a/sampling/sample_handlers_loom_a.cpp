// The sample, gather and load handler of the SIMD path, with the sequences that it shares with the other sampling
// handlers: texel offsets moved into the coordinates, cube coordinates divided by their major axis, and the return
// conversion of a sampled value (channel order and YUV to RGB).
//
// One instruction makes exactly one sampler message, or one for each part of a planar resource. The handler gathers the
// operands of the message into temporaries, rewrites the coordinates where the message can't take them as the IL gives
// them, and post-processes the response before it reaches the destination.
#include "compiler/shader/shader.h"
#include "compiler/target/client.h"
#include "support/float_formats.h"
#include "translate/simd/loom_a/alu/alu_operands.h"
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

#include <array>

namespace TARN
{

using enum IR_OPCODE;
using SimdAlu::ImmediateFloat;

namespace
{

/// An operand of a sample besides its coordinates: channel `channel` of source `source`.
struct SSampleOperand
{
    // Source 0 is a valid source, so absence needs a value of its own.
    static constexpr uint8_t NONE = 0xFF;
    uint8_t source = NONE;
    uint8_t channel = 0;

    constexpr bool IsPresent() const { return source != NONE; }
};

constexpr SSampleOperand g_cNone = {};
constexpr SSampleOperand g_cSource0W = {0, 3};
constexpr SSampleOperand g_cSource3X = {3, 0};
constexpr SSampleOperand g_cSource4X = {4, 0};

/// What one IL sampling opcode loads and how it is sent.
struct SSampleForm
{
    // The fields besides the opcode default to a plain sample that uses a sampler, so a table row
    // names just what differs from that.
    IL_OPCODE opcode;
    // These four are the optional operands. One left at g_cNone isn't loaded, and its temporary
    // goes into the message without a value.
    SSampleOperand reference = g_cNone;
    SSampleOperand bias = g_cNone;
    SSampleOperand lod = g_cNone;
    SSampleOperand clamp = g_cNone;
    bool isProjective = false; ///< the coordinates are divided by w of source 0
    // The reference is divided by the same w as the coordinates.
    bool dividesReference = false;
    // The level is zero without being read from a source.
    bool forcesLevelZero = false;
    // When false, the sampler operand is neither resolved nor loaded.
    bool usesSampler = true;
    bool isGather = false;
    bool hasOffsetOperand = false; ///< source 1 holds programmable offsets; resource and sampler follow
    // The answer has meaning in x and y only, and TranslateSample sets z and w to zero.
    bool isLodQuery = false;
    bool takesSecondResponse = false; ///< may become the sample with the extra response
};

// An operand's place depends on the opcode. In SAMPLE_PROJ_CMP the reference is source 3, but in
// SAMPLE_PROJ_CMP_BIAS source 3 is the bias and the reference moves to source 4. SAMPLE_CMP_BIAS
// and SAMPLE_CMP_LOD take their extra value from w of the coordinates.
constexpr SSampleForm g_cSampleForms[] = {
    {.opcode = IL_OPCODE::LOAD_TEXEL, .lod = g_cSource0W, .usesSampler = false},
    {.opcode = IL_OPCODE::SAMPLE, .takesSecondResponse = true},
    {.opcode = IL_OPCODE::SAMPLE_CLAMP, .clamp = g_cSource3X},
    {.opcode = IL_OPCODE::SAMPLE_BIAS, .bias = g_cSource3X},
    {.opcode = IL_OPCODE::SAMPLE_BIAS_CLAMP, .bias = g_cSource3X, .clamp = g_cSource4X},
    {.opcode = IL_OPCODE::SAMPLE_LOD, .lod = g_cSource3X},
    {.opcode = IL_OPCODE::SAMPLE_PROJ, .isProjective = true, .takesSecondResponse = true},
    {.opcode = IL_OPCODE::SAMPLE_CMP, .reference = g_cSource3X},
    {.opcode = IL_OPCODE::SAMPLE_CMP_CLAMP, .reference = g_cSource3X, .clamp = g_cSource4X},
    {.opcode = IL_OPCODE::SAMPLE_CMP_LOD_ZERO, .reference = g_cSource3X, .forcesLevelZero = true},
    {.opcode = IL_OPCODE::SAMPLE_CMP_BIAS, .reference = g_cSource3X, .bias = g_cSource0W},
    {.opcode = IL_OPCODE::SAMPLE_CMP_LOD, .reference = g_cSource3X, .lod = g_cSource0W},
    {.opcode = IL_OPCODE::SAMPLE_PROJ_CMP, .reference = g_cSource3X, .isProjective = true, .dividesReference = true},
    {.opcode = IL_OPCODE::SAMPLE_PROJ_BIAS, .bias = g_cSource3X, .isProjective = true},
    {.opcode = IL_OPCODE::SAMPLE_PROJ_LOD, .lod = g_cSource3X, .isProjective = true},
    {.opcode = IL_OPCODE::SAMPLE_PROJ_CMP_BIAS,
     .reference = g_cSource4X,
     .bias = g_cSource3X,
     .isProjective = true,
     .dividesReference = true},
    {.opcode = IL_OPCODE::SAMPLE_PROJ_CMP_LOD,
     .reference = g_cSource4X,
     .lod = g_cSource3X,
     .isProjective = true,
     .dividesReference = true},
    {.opcode = IL_OPCODE::SAMPLE_EXTRA_RESPONSE},
    {.opcode = IL_OPCODE::GATHER4, .isGather = true},
    {.opcode = IL_OPCODE::QUERY_LOD, .isLodQuery = true},
    {.opcode = IL_OPCODE::GATHER4_CMP, .reference = g_cSource3X},
    {.opcode = IL_OPCODE::GATHER4_OFFSET, .isGather = true, .hasOffsetOperand = true},
    {.opcode = IL_OPCODE::GATHER4_OFFSET_CMP, .reference = g_cSource4X, .isGather = true, .hasOffsetOperand = true},
    {.opcode = IL_OPCODE::LOAD_TYPED_VIA_SAMPLER, .lod = g_cSource0W, .usesSampler = false},
};

// Returns null for an opcode without a row. The pointer refers to the constant table, so callers
// may keep it.
const SSampleForm* FindSampleForm(IL_OPCODE opcode)
{
    for (const SSampleForm& form : g_cSampleForms)
        if (form.opcode == opcode)
            return &form;
    return nullptr;
}

/// One part of a planar resource: the binding it is read from (0-2 of the resource's three), the channels of its
/// response and where they land in the result.
struct SPlanePart
{
    uint32_t binding;
    // The mask serves twice: as the destination mask of the part's message and as the write mask
    // of the move into the result.
    uint8_t mask;
};

struct SPlaneLayout
{
    // Only the first `count` entries are used; the others are filler.
    std::array<SPlanePart, 3> parts;
    uint32_t count;
    // Applied to the part's response when it is moved into the result. 0xC1 reads y for x, x for
    // y, x for z and w for w.
    uint8_t swizzle;
    // Makes DeliverSampledValue convert with mode 1, whatever mode the sampler's state gives.
    bool forcesSwizzleMode;
};

// The index is the layout number, and 0 means a resource that isn't planar. Layouts 2 and 3 read
// the same parts and differ only in the forced mode, which exchanges x and z before the colour
// conversion.
constexpr SPlaneLayout g_cPlaneLayouts[] = {
    {{{{0, 0x0F}}}, 1, g_cIdentitySwizzle, false},
    {{{{0, 0x2}, {1, 0x1}, {2, 0x4}}}, 3, g_cIdentitySwizzle, false},
    {{{{0, 0x2}, {1, 0x5}}}, 2, 0xC1, false},
    {{{{0, 0x2}, {1, 0x5}}}, 2, 0xC1, true},
};

// A number past the table falls back to the layout with a single part.
const SPlaneLayout& GetPlaneLayout(uint32_t layout)
{
    return layout < std::size(g_cPlaneLayouts) ? g_cPlaneLayouts[layout] : g_cPlaneLayouts[0];
}

/// Whether the operand reads a channel of an input that the shader declares without that channel: it then reads 0.
bool ReadsUndeliveredInput(const CShader* shader, const SShaderSourceRegisterToken& token)
{
    // Without a shader or for another register type nothing is known about the channels, so the
    // answer is no.
    if (!shader || token.type != IL_REGISTER_TYPE::INPUT)
        return false;
    const CShaderInputDecl* inputs = shader->GetInputDeclarations();
    if (!inputs || !inputs->IsDeclared(token.number))
        return false;
    // The answer is given only for a swizzle that selects one channel throughout. With swizzle
    // 0xFF the channel is 3, and an input mask of 0x7 lacks it, so the operand reads 0. The
    // identity swizzle selects four different channels and is answered with no.
    const uint32_t selected = token.swizzle & 3;
    for (uint32_t channel = 1; channel < g_cChannelCount; ++channel)
        if ((token.swizzle >> 2 * channel & 3) != selected)
            return false;
    return (static_cast<uint32_t>(inputs->GetMask(token.number)) >> selected & 1) == 0;
}

} // namespace

// Points all instances of the temporary at one register that already exists, and binds it as
// shared, so no register is allocated for it.
void BindToRegister(CTemporary& value, uint32_t number)
{
    for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
        value.SetFullRegister(instance, 0, 0, number);
    value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
}

// Gives the declarations only for a sampler that resolved to a sampler register; any other kind
// yields null.
const CShaderSamplerDecl* GetSamplerDeclarationOf(const CShader* shader, const SRegisterReference& sampler)
{
    return shader && sampler.type == IL_REGISTER_TYPE::SAMPLER ? shader->GetSamplerDeclarations() : nullptr;
}

// The cases fall through from the type with the most axes to the one with the fewest, so a 3D
// texture collects r, v and u, and a 1D texture u alone. Cubes and buffers reach the default and
// take no offsets from the instruction.
STexelOffsets GetTexelOffsetsOf(const CShaderInstruction& il, SHADER_RESOURCE_TYPE type)
{
    STexelOffsets offsets;
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_3D: offsets.r = il.GetSourceAddressOffsetW(); [[fallthrough]];
    case SHADER_RESOURCE_TYPE::TEXTURE_2D:
    case SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY: offsets.v = il.GetSourceAddressOffsetV(); [[fallthrough]];
    case SHADER_RESOURCE_TYPE::TEXTURE_1D:
    case SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY: offsets.u = il.GetSourceAddressOffsetU(); break;
    default: break;
    }
    return offsets;
}

// The loop goes on after a match, so the highest written channel wins: a mask of x and z gives 2.
// With no channel written the result is g_cChannelCount.
uint32_t GetMappingStatusChannel(const CShaderInstruction& il)
{
    uint32_t found = g_cChannelCount;
    const SShaderDestinationRegisterToken& token = il.GetDestinationRegister(1);
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (token.Writes(g_cChannels[channel]))
            found = channel;
    return found;
}

ErrorCode ConvertSampledValue(CSimdTranslatorLoomA& translator, uint32_t mode, uint32_t sampler, CTemporary& value, uint32_t mask,
                              bool saturates)
{
    const CShaderSamplerDecl* samplers = translator.GetStageSamplerDeclarations();
    // Without sampler declarations the type is 0.
    const uint32_t samplerType = samplers ? static_cast<uint32_t>(samplers->GetSamplerType(sampler)) : 0;
    return translator.EmitMovSequence(mode, samplerType, value, sampler, mask, saturates);
}

/// The temporaries of one sample, made in this order: the coordinates and what rewrites them, the indices, the operands
/// besides the coordinates, the destination and the result, the mapping status, the second response and the header.
struct SSampleTemporaries
{
    // Members are initialised in the order of their declarations, so a new temporary's place among
    // them decides when it is made.
    explicit SSampleTemporaries(CEmitScope& scope)
        : coordinates(scope), rewritten(scope), offsets(scope),
          resourceIndex(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true}),
          samplerIndex(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true}),
          predicate(scope, {.components = 1, .rows = 1}), reference(scope, {.components = 1}), lod(scope, {.components = 1}),
          clamp(scope, {.components = 1}), bias(scope, {.components = 1}), divisor(scope, {.components = 1}),
          dividedReference(scope, {.components = 1}), zeroLod(scope, {.components = 1}), destination(scope), result(scope),
          status(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true}), statusByHalf(scope, {.components = 1}),
          secondResponse(scope, {.components = 1}), header(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true})
    {
    }

    CTemporary coordinates, rewritten, offsets;
    CTemporary resourceIndex, samplerIndex, predicate;
    CTemporary reference, lod, clamp, bias, divisor, dividedReference, zeroLod;
    CTemporary destination, result;
    CTemporary status, statusByHalf, secondResponse, header;
    /// The coordinates that the message takes: the loaded ones, or the rewritten ones once a rewrite has run.
    CTemporary* current = &coordinates;
};

/// What one sample asks of the sampler: the IL operands, the form after the sampler's stage state has spoken, the IR opcode
/// and the message record, and how the response is routed.
struct SSampleRequest
{
    // The members up to the write mask are set when the request is made. The later ones are filled
    // by the steps of TranslateSample, each of which relies on what the step before it has set.
    uint32_t resourceSource;
    uint32_t samplerSource;
    const SShaderSourceRegisterToken& resourceToken;
    const SShaderSourceRegisterToken& samplerToken;
    const SShaderDestinationRegisterToken& written;
    uint32_t samplerRegister;
    uint32_t writeMask;

    IL_OPCODE opcode = IL_OPCODE{};
    // Points into g_cSampleForms once ChooseSampleForm has run, and must not be used before that.
    const SSampleForm* form = nullptr;
    bool usesSecondResponse = false;
    bool convertsReturn = false;
    bool saturatesByMove = false;
    SHADER_RESOURCE_TYPE type = {};
    IR_OPCODE irOpcode = {};
    // Starts as the form's level operand but can be dropped, so the loading step reads this one
    // and not the form's.
    SSampleOperand lodOperand = {};
    // Set for a form that forces level zero, and for a view load in an OpenGL shader.
    bool isLevelZero = false;
    bool rewritesOffsets = false;
    SRegisterReference resolvedResource = {};
    SRegisterReference resolvedSampler = {};
    uint32_t statusChannel = g_cChannelCount;
    // Makes the message take the immediate zero instead of the loaded level.
    bool isLodKnownZero = false;
    bool isArray = false;
    bool statusByHalves = false;
    SSamplerMessageRecord record = {};
    uint32_t planeLayout = 0;
    bool isPlanar = false;
    bool isDirect = false;
};

// The order of the steps matters. The form decides which operands are loaded, resolving the
// resource decides whether offsets are rewritten, the record gives the coordinate count that the
// rewrites need, and a rewrite can change both the opcode and the record that the message is then
// sent with.
ErrorCode CSimdTranslatorLoomA::TranslateSample(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const SSampleForm* found = FindSampleForm(il.GetOpcode());
    if (!found)
        return TARN_FAIL("not a sampling opcode");
    // An offset operand takes source 1 and pushes the resource to 2 and the sampler to 3.
    const uint32_t resourceSource = found->hasOffsetOperand ? 2 : 1;
    const SShaderSourceRegisterToken& samplerToken = GetSourceToken(il, resourceSource + 1);
    const SShaderDestinationRegisterToken& written = GetDestinationToken(il, 0);
    SSampleRequest request = {.resourceSource = resourceSource,
                              .samplerSource = resourceSource + 1,
                              .resourceToken = GetSourceToken(il, resourceSource),
                              .samplerToken = samplerToken,
                              .written = written,
                              .samplerRegister = samplerToken.number,
                              .writeMask = static_cast<uint32_t>(written.writeMask)};
    SSampleTemporaries values(scope);
    BindToRegister(values.header, GetSimdRegisterMap().GetCachedRegister1());

    ChooseSampleForm(il, request);
    TARN_TRY(LoadSampleOperands(il, request, values));
    DescribeSampleMessage(il, request);
    TARN_TRY(RewriteSampleCoordinates(il, request, values));
    TARN_TRY(SendSampleMessages(il, request, values));

    // The mask is inverted only for an ordinary sample whose sampler state has mode 1; an explicit
    // extra response opcode keeps its sense.
    if (request.usesSecondResponse)
        TARN_TRY(EmitSecondResponseMask(values.secondResponse, request.opcode != IL_OPCODE::SAMPLE_EXTRA_RESPONSE &&
                                                                   GetSamplerSecondResponseMode(request.samplerRegister) == 1));
    // `isDirect` is settled in SendSampleMessages, so the answer can't be picked earlier than
    // this.
    CTemporary& answer = request.isDirect ? values.destination : values.result;
    // Mask 0xC is z and w, which a query of the level of detail doesn't deliver.
    if (request.form->isLodQuery)
        TARN_TRY(EmitMov(COperandRef::InitWithSwizzleByte(answer, 0xC), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::F32));
    // A planar resource is converted even if its sampler asks for nothing, since its parts hold
    // luma and chroma and not colours.
    TARN_TRY(DeliverSampledValue(il, {.answer = answer,
                                      .destination = values.destination,
                                      .result = values.result,
                                      .status = values.status,
                                      .statusByHalf = values.statusByHalf,
                                      .convertsReturn = request.convertsReturn || request.isPlanar,
                                      .forcesSwizzleMode = request.planeLayout < std::size(g_cPlaneLayouts) &&
                                                           GetPlaneLayout(request.planeLayout).forcesSwizzleMode,
                                      .isSeparate = !request.isDirect,
                                      .saturatesByMove = request.saturatesByMove,
                                      .statusByHalves = request.statusByHalves,
                                      .statusChannel = request.statusChannel,
                                      .samplerRegister = request.samplerRegister,
                                      .resourceSwizzle = static_cast<uint8_t>(request.resourceToken.swizzle),
                                      .moveType = IR_TYPE::F32}));
    return scope.Status();
}

// Settles the opcode first and then looks up its form, so everything derived here and later
// follows the replaced opcode. The lookup succeeds because TranslateSample has found a row for the
// original opcode, and the only replacement, SAMPLE, has one too.
void CSimdTranslatorLoomA::ChooseSampleForm(const CShaderInstruction& il, SSampleRequest& request)
{
    const CShader* shader = GetShader();
    const bool isOpenGL = shader && shader->GetClient() == CLIENT::OPENGL;
    // The sampler's stage state may replace the opcode, ask for the second response or for a return conversion.
    IL_OPCODE opcode = il.GetOpcode();
    request.usesSecondResponse = opcode == IL_OPCODE::SAMPLE_EXTRA_RESPONSE || UsesSamplerSecondResponse(request.samplerRegister);
    // With such a sampler, a bias or an explicit level has no effect, so the plain form is used
    // and source 3 isn't loaded.
    if (IgnoresSamplerLevelOfDetail(request.samplerRegister) &&
        IsAnyOf(opcode, IL_OPCODE::SAMPLE_BIAS, IL_OPCODE::SAMPLE_BIAS_CLAMP, IL_OPCODE::SAMPLE_LOD))
        opcode = IL_OPCODE::SAMPLE;
    request.opcode = opcode;
    request.form = FindSampleForm(opcode);
    const SSampleForm& form = *request.form;
    request.convertsReturn = SamplerNeedsReturnConversion(request.samplerRegister);
    request.saturatesByMove = !request.convertsReturn && request.written.saturate != 0;

    SSamplerMessageRecord& record = request.record;
    record.isSplit = request.usesSecondResponse;
    // A view load takes its resource type from the view and not from the operand's resource.
    const bool isView = opcode == IL_OPCODE::LOAD_TYPED_VIA_SAMPLER;
    SHADER_RESOURCE_TYPE type =
        isView ? GetViewResourceType(request.resourceToken.number) : GetResourceOperandType(il, request.resourceToken);
    record.isView = isView;
    IR_OPCODE irOpcode = GetIROpcode(opcode);
    SSampleOperand lodOperand = form.lod;
    if (opcode == IL_OPCODE::LOAD_TEXEL)
    {
        // A texel load addresses single texels and not directions, so a cube is read as a 2D
        // array.
        if (IsAnyOf(type, SHADER_RESOURCE_TYPE::TEXTURE_CUBE, SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY))
            type = SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
        else if (type == SHADER_RESOURCE_TYPE::BUFFER)
        {
            // A buffer has no mip levels, so its load has an opcode of its own and w of the
            // coordinates isn't read.
            irOpcode = LOAD_TEXEL_BUFFER;
            lodOperand = g_cNone;
        }
    }
    bool isLevelZero = form.forcesLevelZero;
    // In an OpenGL shader, a view load ignores the level in w and reads level zero.
    if (isView && isOpenGL)
    {
        lodOperand = g_cNone;
        isLevelZero = true;
    }
    // Only forms marked for it become the sample with the extra response; the others keep their
    // opcode even if the sampler's state asks for the response.
    if (form.takesSecondResponse && request.usesSecondResponse)
        irOpcode = SAMPLE_EXTRA_RESPONSE;
    request.type = type;
    request.irOpcode = irOpcode;
    request.lodOperand = lodOperand;
    request.isLevelZero = isLevelZero;
}

// The resource is resolved first because the decision about the offsets needs its binding. The
// rest follows the form, and an operand that the form lacks leaves its temporary empty.
ErrorCode CSimdTranslatorLoomA::LoadSampleOperands(const CShaderInstruction& il, SSampleRequest& request,
                                                   SSampleTemporaries& values)
{
    CEmitScope& scope = Scope();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SSampleForm& form = *request.form;
    const IR_OPCODE irOpcode = request.irOpcode;
    const bool canTakeOffsets = IsAnyOf(irOpcode, GATHER4, GATHER4_CMP, GATHER4_OFFSET, GATHER4_OFFSET_CMP) ||
                                request.opcode == IL_OPCODE::SAMPLE_CMP_LOD_ZERO;
    // An opcode with an offset operand counts as having offsets whatever the register holds,
    // because its value isn't known during translation.
    const bool hasOffsets = il.GetSourceAddressOffsetU() != 0 || il.GetSourceAddressOffsetV() != 0 ||
                            il.GetSourceAddressOffsetW() != 0 || IsAnyOf(irOpcode, GATHER4_OFFSET, GATHER4_OFFSET_CMP);

    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, request.resourceSource, request.resolvedResource));
    // The scale register holds texel sizes for a single resource. The rewrite is possible only
    // when both the register number and the resolved binding of this resource match the one the
    // map keeps.
    request.rewritesOffsets = canTakeOffsets && hasOffsets && GetWorkarounds().Has(WORKAROUND::TEXEL_OFFSETS_INTO_COORDINATES) &&
                              map.GetCoordinateScaleResource() == request.resourceToken.number &&
                              map.GetCoordinateScaleBinding() == request.resolvedResource.number;

    // The operands of the opcode.
    const auto load = [&](SSampleOperand operand, CTemporary& value) -> ErrorCode {
        // An absent operand emits nothing and passes on the scope's status, so the calls below
        // need no conditions of their own.
        return operand.IsPresent() ? LoadSourceComponent(operand.source, operand.channel, value) : scope.Status();
    };
    TARN_TRY(load(form.reference, values.reference));
    TARN_TRY(load(form.bias, values.bias));
    TARN_TRY(load(request.lodOperand, values.lod));
    TARN_TRY(load(form.clamp, values.clamp));
    // w of the coordinates is loaded into a scalar of its own, since the rewrites replace the
    // coordinates while w is still needed as the divisor.
    if (form.isProjective)
        TARN_TRY(LoadSourceComponent(0, 3, values.divisor));
    if (form.hasOffsetOperand)
        TARN_TRY(LoadSource(1, values.offsets));
    TARN_TRY(LoadSource(0, values.coordinates));
    TARN_TRY(LoadSourceScalar(request.resourceSource, values.resourceIndex));
    TARN_TRY(PrepareDestination(0, values.destination, &values.predicate));

    // Forms without a sampler, and sampler operands of another kind, keep the empty reference;
    // GetSamplerDeclarationOf answers that with null.
    if (scope.IsOk() && request.samplerToken.type == IL_REGISTER_TYPE::SAMPLER && form.usesSampler)
        scope.SetStatus(ResolveSourceOperand(il, request.samplerSource, request.resolvedSampler));
    // A resource that resolves to registers isn't accepted here and fails the translation.
    if (IsResourceInRegisters(request.resolvedResource))
        scope.UpdateOkBit(true);

    // The mapping status goes to the highest channel of destination 1's mask.
    request.statusChannel = GetMappingStatusChannel(il);
    if (il.ReturnsMappingStatus())
    {
        // Uses the same predicate as destination 0, so both results are written under one
        // condition.
        TARN_TRY(PrepareDestinationChannel(1, request.statusChannel, values.status, &values.predicate));
        request.record.returnsFeedback = true;
    }

    // A level of detail that reads an input channel the shader isn't given is known to be zero.
    const bool isLevelZeroSample = SelectLevelZeroSample(values.lod, request.irOpcode, request.isLevelZero);
    if (request.lodOperand.IsPresent() && ReadsUndeliveredInput(GetShader(), GetSourceToken(il, request.lodOperand.source)))
    {
        values.zeroLod.SetImmediate(0, 0);
        request.isLodKnownZero = true;
    }
    values.result.SetSelector(values.destination.GetSelector());
    if (form.usesSampler)
        TARN_TRY(LoadSourceScalar(request.samplerSource, values.samplerIndex));
    // Where SelectLevelZeroSample hasn't settled the level, it is sent as an operand of 0.0. This
    // comes after the loads, so it is the value that remains in `lod`.
    if (request.isLevelZero && !isLevelZeroSample)
        TARN_TRY(EmitMov(COperandRef(values.lod), {}, ImmediateFloat(0.0f), IR_TYPE::F32));
    return ErrorCode::Ok();
}

// Runs after the loads and before the rewrites: ApplyTexelOffsets takes the offsets and the
// coordinate count from this record and clears the offsets that it has moved into the coordinates.
void CSimdTranslatorLoomA::DescribeSampleMessage(const CShaderInstruction& il, SSampleRequest& request)
{
    const SSampleForm& form = *request.form;
    SSamplerMessageRecord& record = request.record;
    GetResourceCoordinateCount(request.type, record.coordinateCount, request.isArray);
    record.isArray = request.isArray;
    record.resourceType = request.type;
    record.offsets = GetTexelOffsetsOf(il, request.type);
    record.isGather = form.isGather;
    // For a gather, the low two bits of the sampler's swizzle name the channel to gather: 0 for x
    // up to 3 for w.
    record.gatherChannel = form.isGather ? request.samplerToken.swizzle & 3 : 0;
    record.hasClamp = form.clamp.IsPresent();
    // A comparing gather with an offset operand goes through halves only with more than two
    // coordinates. A 2D texture has two and stays whole, while a 2D array has three, so its status
    // is combined later.
    request.statusByHalves = il.ReturnsMappingStatus() && request.opcode == IL_OPCODE::GATHER4_OFFSET_CMP &&
                             record.coordinateCount > 2 && !Scope().IsSplit() && GetSimdRegisterMap().GetRowCount() > 1;
}

// Up to three rewrites run in a fixed order: the offsets, the cube normalization and the division
// by w. Each reads `current`, so it builds on the one before, and the loaded coordinates are left
// as they were.
ErrorCode CSimdTranslatorLoomA::RewriteSampleCoordinates(const CShaderInstruction& il, SSampleRequest& request,
                                                         SSampleTemporaries& values)
{
    const SSampleForm& form = *request.form;
    SSamplerMessageRecord& record = request.record;
    // Each rewrite writes the rewritten temporary, which is then the one sent.
    CTemporary*& current = values.current;
    const auto rewrite = [&] {
        values.rewritten.SetSelector(values.coordinates.GetSelector());
        current = &values.rewritten;
    };
    if (request.rewritesOffsets)
    {
        TARN_TRY(ApplyTexelOffsets(record, values.offsets, *current, values.rewritten, request.irOpcode));
        rewrite();
    }
    const bool isCube = IsAnyOf(request.type, SHADER_RESOURCE_TYPE::TEXTURE_CUBE, SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY);
    if (isCube)
    {
        // Source and target may be the same temporary here. That works because the major magnitude
        // is computed into its own temporary before any channel is overwritten.
        TARN_TRY(NormalizeCubeCoordinates(values.rewritten, *current));
        rewrite();
    }
    if (!form.isProjective)
        return ErrorCode::Ok();
    SOperandRecord w(values.divisor);
    // The divisor was loaded as a bare component, so the negate and absolute modifiers of source 0
    // are put on it here.
    w.isNegated = GetSourceToken(il, 0).negate != 0;
    w.isAbsolute = GetSourceToken(il, 0).absolute != 0;
    if (isCube)
    {
        // Dividing a direction by w changes only where it points when w is negative, so a negative w turns it round.
        CTemporary flag(Scope(), {.components = 1, .rows = 1});
        TARN_TRY(EmitCompare(CMP_F32, COperandRef(flag), {.comparison = IL_COMPARISON::LESS}, w, ImmediateFloat(0.0f)));
        // The move writes x, y and z only in lanes with a negative w. The direction (1, 0, 0) with
        // w = -2 becomes (-1, 0, 0); with w = 2 it stays.
        COperandRef turned = COperandRef::InitWithSwizzleByte(*current, 0x7);
        turned.predicate = &flag;
        SOperandRecord direction(*current);
        direction.isNegated = true;
        TARN_TRY(EmitMov(turned, {}, direction, IR_TYPE::F32));
        // The coordinates of a cube are finished here, and only a reference still needs the
        // reciprocal.
        if (!form.dividesReference)
            return ErrorCode::Ok();
    }
    // The array index isn't divided, because it names a layer and is no position.
    const uint32_t divided = record.coordinateCount - (request.isArray ? 1 : 0);
    CTemporary reciprocal(Scope(), {.components = 1});
    TARN_TRY(EmitUnaryLegalized(RCP_F32, COperandRef(reciprocal), {}, w));
    if (!isCube)
    {
        const SOperandRecord from =
            current == &values.coordinates ? SourceOf(il, 0, values.coordinates) : SOperandRecord(*current);
        // The write mask covers just the divided coordinates: two give 0x3 and three give 0x7.
        TARN_TRY(EmitBinary(MUL_F32, COperandRef::InitWithSwizzleByte(values.rewritten, (1u << divided) - 1), {}, from,
                            InitOperandRecordReplicated(&reciprocal, 0)));
        // The index sits in the channel after the divided ones, z for a 2D array, and must be
        // copied because the message will read the rewritten temporary.
        if (request.isArray)
            TARN_TRY(EmitMovDirect(COperandRef::InitWithSwizzle(values.rewritten, divided), {},
                                   InitOperandRecordReplicated(current, divided)));
        // The switch comes after both instructions, since they still read the earlier coordinates
        // through `current`.
        rewrite();
    }
    // The quotient has a temporary of its own, which SendSampleMessages picks by the same flag of
    // the form.
    if (form.dividesReference)
        TARN_TRY(EmitBinary(MUL_F32, COperandRef(values.dividedReference), {}, SOperandRecord(values.reference),
                            InitOperandRecordReplicated(&reciprocal, 0)));
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomA::SendSampleMessages(const CShaderInstruction& il, SSampleRequest& request,
                                                   SSampleTemporaries& values)
{
    // The response goes straight to the destination where nothing is done to it afterwards.
    if (values.resourceIndex.IsImmediate())
        request.planeLayout = GetPixelInputMode(values.resourceIndex.GetImmediate(0));
    request.isPlanar = request.planeLayout != 0;
    // A return conversion doesn't prevent the direct way, since it works in place. A planar
    // resource does, because its parts are put together in `result`.
    request.isDirect = request.resourceToken.swizzle == g_cIdentitySwizzle && request.writeMask == g_cAllChannels &&
                       !il.IsPredicated() && !request.saturatesByMove && !request.isPlanar;
    CTemporary& answer = request.isDirect ? values.destination : values.result;
    SSamplerMessageRecord& record = request.record;
    record.destinationMask = static_cast<uint8_t>(request.isDirect ? request.writeMask : g_cAllChannels);

    const SSampleForm& form = *request.form;
    const SRegisterReference& resolvedSampler = request.resolvedSampler;
    // Built after the rewrites, so that offsets already moved into the coordinates are gone from
    // their temporary by now.
    const SSampleOperands operands = {
        .surfaceIndex = SOperandRecord(values.resourceIndex),
        .surfaceNumber = request.resourceToken.number,
        .resource = request.resolvedResource,
        .offsets = SOperandRecord(values.offsets),
        .samplerIndex = SOperandRecord(values.samplerIndex),
        .samplerRegister = request.samplerRegister,
        .sampler = resolvedSampler,
        .samplerDeclaration = GetSamplerDeclarationOf(GetShader(), resolvedSampler),
        .declarationIndex = request.samplerRegister,
        .reference = SOperandRecord(form.dividesReference ? values.dividedReference : values.reference),
        .bias = SOperandRecord(values.bias),
        .lod = SOperandRecord(request.isLodKnownZero ? values.zeroLod : values.lod),
        .clamp = SOperandRecord(values.clamp),
        .header = SOperandRecord(values.header),
    };
    // The temporary named here must be the one that DeliverSampledValue stores or combines by the
    // same flag.
    const COperandRef feedback(request.statusByHalves ? values.statusByHalf : values.status);
    // Coordinates that weren't rewritten are read through source 0's token, rewritten ones
    // plainly.
    const SOperandRecord sent =
        values.current == &values.coordinates ? SourceOf(il, 0, values.coordinates) : SOperandRecord(*values.current);
    if (!request.isPlanar)
        return EmitSampleMessage(request.irOpcode, COperandRef(answer), feedback, values.secondResponse, record, sent, operands);

    // Each part of a planar resource is a message of its own binding; its channels land in the result by the layout.
    const SPlaneLayout& layout = GetPlaneLayout(request.planeLayout);
    // The first binding is the resource itself. The other two start as all ones and are passed to
    // MapPixelInput together with it.
    std::array<uint32_t, 3> bindings = {values.resourceIndex.GetImmediate(0), ~0u, ~0u};
    MapPixelInput(bindings[0], bindings[1], bindings[2]);
    CTemporary part(Scope());
    for (uint32_t index = 0; index < layout.count; ++index)
    {
        const SPlanePart& plane = layout.parts[index];
        const uint32_t binding = bindings[plane.binding];
        record.destinationMask = plane.mask;
        // The copy keeps the sampler, level and reference, and changes what identifies the
        // surface. Index, number and resolved reference must all name the part's binding.
        SSampleOperands partOperands = operands;
        partOperands.surfaceIndex = SOperandRecord::InitImmediateBits(binding);
        partOperands.surfaceNumber = binding;
        partOperands.resource = SRegisterReference::Of(IL_REGISTER_TYPE::RESOURCE, binding);
        partOperands.samplerRegister = resolvedSampler.number;
        TARN_TRY(
            EmitSampleMessage(request.irOpcode, COperandRef(part), feedback, values.secondResponse, record, sent, partOperands));
        // `part` is reused for each message, so its channels must be moved into the result before
        // the next one is sent. In layout 2 the second part fills x from its y and z from its x.
        TARN_TRY(EmitMov(COperandRef::InitWithSwizzleByte(values.result, plane.mask), {},
                         InitOperandRecordSwizzled(&part, layout.swizzle), IR_TYPE::F32));
    }
    // No part of layouts 1 to 3 writes w, so alpha is set to 1.0 here.
    return EmitMov(COperandRef::InitWithSwizzle(values.result, 3), {}, SOperandRecord::InitImmediateBits(g_cFloatOne),
                   IR_TYPE::F32);
}

// Shared end of the sample translations: convert the answer in place, move it to the destination
// if it is separate, store it, then store the mapping status. A direct answer already lies in the
// destination, so the move is left out.
ErrorCode CSimdTranslatorLoomA::DeliverSampledValue(const CShaderInstruction& il, const SSampleDelivery& delivery)
{
    const SShaderDestinationRegisterToken& written = GetDestinationToken(il, 0);
    const uint32_t samplerRegister = delivery.samplerRegister;
    if (delivery.convertsReturn)
    {
        const uint32_t mode = delivery.forcesSwizzleMode ? 1 : GetSamplerReturnSwizzleMode(samplerRegister);
        TARN_TRY(ConvertSampledValue(*this, mode, samplerRegister, delivery.answer, static_cast<uint32_t>(written.writeMask),
                                     written.saturate != 0));
    }
    // The resource's swizzle is applied in this move, after the conversion, so the conversion sees
    // the channels in the order of the response. A direct answer has the identity swizzle and
    // loses nothing by skipping it.
    if (delivery.isSeparate)
    {
        COperandRef target = DestinationOf(il, 0, delivery.destination);
        target.saturates = delivery.saturatesByMove;
        TARN_TRY(EmitMov(target, {}, InitOperandRecordSwizzled(&delivery.result, delivery.resourceSwizzle), delivery.moveType));
    }
    TARN_TRY(StoreDestination(delivery.destination));
    if (il.ReturnsMappingStatus())
    {
        // The status was collected in `statusByHalf`, so it has to be combined into `status`
        // before that is stored.
        if (delivery.statusByHalves)
            TARN_TRY(EmitSelfCombineBy8(COperandRef(delivery.status), g_cAllLanes, SOperandRecord(delivery.statusByHalf)));
        TARN_TRY(StoreDestinationChannel(delivery.status, delivery.statusChannel));
    }
    return ErrorCode::Ok();
}

// Narrows the flag in the message extra register to the lanes that the second response leaves
// standing. The flag is expanded to one value for each lane, some lanes are cleared under a
// predicate, and a comparison packs the rest into a flag again.
ErrorCode CSimdTranslatorLoomA::EmitSecondResponseMask(CTemporary& response, bool isInverted)
{
    CEmitScope& scope = Scope();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    if (isInverted)
        TARN_TRY(EmitUnary(NOT, COperandRef(response), g_cAllLanes, SOperandRecord(response)));
    const uint32_t instances = map.GetInstanceCount();
    CTemporary lanes(scope, {.components = 1, .instances = 2, .rows = 2, .isPrivate = true});
    CTemporary kept(scope, {.components = 1, .instances = 2, .rows = 1, .isPrivate = true});
    CTemporary flag(scope, {.components = 1, .instances = instances, .rows = 1, .isPrivate = true});
    CTemporary extra(scope, {.components = 1, .instances = instances, .rows = 1, .isPrivate = true});
    // `extra` isn't a new value but a name for the registers that the map already keeps, one for
    // each instance, so the final comparison changes those registers directly.
    for (uint32_t instance = 0; instance < instances; ++instance)
        extra.SetFullRegister(instance, 0, 0, map.GetMessageExtraRegister(instance));
    extra.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);

    // The lanes that the extra response keeps, as a flag that predicates the clear of the others.
    TARN_TRY(EmitUnaryKind0(FLAG_TO_LANES, COperandRef(lanes), g_cAllLanes, SOperandRecord(extra)));
    flag.AllocateRegisters();
    TARN_TRY(EmitCompare338(COperandRef(kept), g_cAllLanes, SOperandRecord(response)));
    TARN_TRY(EmitIndirectRead(COperandRef(flag), g_cAllLanes, SOperandRecord(kept)));
    COperandRef cleared(lanes);
    cleared.predicate = &flag;
    // The AND with 0 writes zero in the lanes that the predicate selects; the others keep their
    // expanded value.
    TARN_TRY(EmitBinary(AND, cleared, g_cAllLanes, SOperandRecord(lanes), SOperandRecord::InitImmediateBits(0)));
    // A lane ends up set only if it was set before and hasn't been cleared.
    return EmitCompare(CMP_U32, COperandRef(extra), {.comparison = IL_COMPARISON::EQUAL}, SOperandRecord(lanes),
                       SOperandRecord::InitImmediateBits(1));
}

// Adds to each coordinate its offset in texels times the size of a texel, and then removes the
// offsets from the operand, the opcode and the record, so that the message doesn't apply them a
// second time. Example: with a texel size of 1/256 and an offset of 3, the coordinate grows by
// 3/256.
ErrorCode CSimdTranslatorLoomA::ApplyTexelOffsets(SSamplerMessageRecord& record, CTemporary& offsets, CTemporary& coordinates,
                                                  CTemporary& destination, IR_OPCODE& opcode)
{
    CEmitScope& scope = Scope();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    // The array index takes no offset and is handled after the loop.
    const uint32_t count = record.coordinateCount - (record.isArray ? 1 : 0);
    CTemporary scale(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    // A single register holds the texel sizes, one component for each axis.
    BindToRegister(scale, map.GetCoordinateScaleRegister());
    CTemporary step(scope, {.components = 1}), offset(scope, {.components = 1});
    // An offset operand is recognised by its temporary, which stays empty for forms that don't
    // load one.
    const bool hasOperand = !offsets.HasNoRegisters() || offsets.IsImmediate();
    const std::array<int32_t, 3> fixed = {record.offsets.u, record.offsets.v, record.offsets.r};

    for (uint32_t channel = 0; channel < count && channel < fixed.size(); ++channel)
    {
        const COperandRef target = COperandRef::InitWithSwizzle(destination, channel);
        const SOperandRecord source = InitOperandRecordReplicated(&coordinates, channel);
        // The channel is copied even without an offset, because the message will read the
        // destination and no longer the source coordinates.
        if (fixed[channel] == 0 && !hasOperand)
        {
            TARN_TRY(EmitMov(target, g_cAllLanes, source, IR_TYPE::F32));
            continue;
        }
        // The size of one texel along the axis, times the offset in texels.
        TARN_TRY(EmitUnaryKind0(BROADCAST, COperandRef(step), g_cAllLanes, InitOperandRecord(&scale, channel)));
        SOperandRecord texels = ImmediateFloat(static_cast<float>(fixed[channel]));
        // An offset from a register replaces the fixed one; the two aren't added.
        if (hasOperand)
        {
            // A register offset is the signed six-bit field at the bottom of its channel.
            TARN_TRY(EmitBinary(SHL, COperandRef(offset), g_cAllLanes, InitOperandRecordReplicated(&offsets, channel),
                                SOperandRecord::InitImmediateBits(26)));
            TARN_TRY(
                EmitBinary(ASR, COperandRef(offset), g_cAllLanes, SOperandRecord(offset), SOperandRecord::InitImmediateBits(26)));
            TARN_TRY(EmitUnary(I32_TO_F32, COperandRef(offset), g_cAllLanes, SOperandRecord(offset)));
            texels = SOperandRecord(offset);
        }
        TARN_TRY(EmitBinary(MUL_F32, COperandRef(step), g_cAllLanes, SOperandRecord(step), texels));
        TARN_TRY(EmitBinary(ADD_F32, target, g_cAllLanes, source, SOperandRecord(step)));
    }
    if (record.isArray)
        TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(destination, count), g_cAllLanes,
                         InitOperandRecordReplicated(&coordinates, count), IR_TYPE::F32));
    // Emptied so that the operands built later carry no offset.
    if (hasOperand)
        offsets.Reset();
    // The opcode belongs to the caller's request, so the message is sent as a gather without an
    // offset operand.
    if (opcode == GATHER4_OFFSET)
        opcode = GATHER4;
    else if (opcode == GATHER4_OFFSET_CMP)
        opcode = GATHER4_CMP;
    // The same cases as in GetTexelOffsetsOf, so each offset that was read there is cleared here.
    switch (record.resourceType)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_3D: record.offsets.r = 0; [[fallthrough]];
    case SHADER_RESOURCE_TYPE::TEXTURE_2D:
    case SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY: record.offsets.v = 0; [[fallthrough]];
    case SHADER_RESOURCE_TYPE::TEXTURE_1D:
    case SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY: record.offsets.u = 0; break;
    default: break;
    }
    return scope.Status();
}

// Divides x, y and z by the largest of their magnitudes and keeps w. The direction (1, -4, 2) has
// the major magnitude 4 and becomes (0.25, -1, 0.5): signs survive, and the major component ends
// at 1 or -1.
ErrorCode CSimdTranslatorLoomA::NormalizeCubeCoordinates(CTemporary& result, CTemporary& coordinates)
{
    CEmitScope& scope = Scope();
    CTemporary major(scope, {.components = 1});
    const auto axis = [&](uint32_t channel) {
        SOperandRecord value = InitOperandRecordReplicated(&coordinates, channel);
        value.isAbsolute = true;
        return value;
    };
    TARN_TRY(EmitBinary(MAX_F32, COperandRef(major), {}, axis(0), axis(1)));
    // The running maximum is both read and written, so the third axis must come after the first
    // two.
    TARN_TRY(EmitBinary(MAX_F32, COperandRef(major), {}, SOperandRecord(major), axis(2)));
    TARN_TRY(EmitUnaryLegalized(RCP_F32, COperandRef(major), {}, SOperandRecord(major)));
    TARN_TRY(EmitBinary(MUL_F32, COperandRef::InitWithSwizzleByte(result, 0x7), {}, SOperandRecord(coordinates),
                        InitOperandRecordReplicated(&major, 0)));
    return EmitMov(COperandRef::InitWithSwizzle(result, 3), {}, InitOperandRecordSwizzled(&coordinates, 0xFF), IR_TYPE::F32);
}

// Mode 1 first exchanges x and z. A sampler of the rotated type then only reorders its channels
// and returns; any other type goes on to the conversion from YUV, which sees the exchanged
// channels.
ErrorCode CSimdTranslatorLoomA::EmitMovSequence(uint32_t mode, uint32_t samplerType, CTemporary& value, uint32_t samplerRegister,
                                                uint32_t mask, bool saturates)
{
    CEmitScope& scope = Scope();
    CTemporary work(scope);
    work.SetSelector(value.GetSelector());
    // The channels of the value into the work temporary in the order given, w to 1.0, and back over the mask.
    const auto reorder = [&](std::array<uint32_t, 3> from, std::array<uint32_t, 3> order) -> ErrorCode {
        // The channels go through `work` because a reorder in place would overwrite one that is
        // still to be read.
        for (const uint32_t channel : order)
            TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(work, channel), {}, InitOperandRecordReplicated(&value, from[channel]),
                             IR_TYPE::F32));
        TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(work, 3), {}, ImmediateFloat(1.0f), IR_TYPE::F32));
        return EmitMov(COperandRef::InitWithSwizzleByte(value, mask), {}, SOperandRecord(work), IR_TYPE::F32);
    };
    // x takes z and z takes x, while y stays.
    if (mode == 1)
        TARN_TRY(reorder({2, 1, 0}, {0, 1, 2}));
    // x takes y, y takes z and z takes x.
    if (samplerType == static_cast<uint32_t>(SHADER_SAMPLER_TYPE::ROTATED_CHANNELS))
        return reorder({1, 2, 0}, {0, 2, 1});
    return ConvertYuvToRgb(saturates, GetSamplerYuvStandard(samplerRegister), value);
}

namespace
{

/// The coefficients of one colour standard for YUV to RGB, as 32-bit float bit patterns.
struct SYuvStandard
{
    // Added to luma before the scale is applied.
    uint32_t lumaOffset;
    uint32_t lumaScale;
    uint32_t crIntoR;
    uint32_t cbIntoG;
    uint32_t crIntoG;
    uint32_t cbIntoB;
};

// In the limited ranges, white at 235/255 is about 0.9216; less 0.0625 and times 1.164, this gives
// about 1.0. The full range has the offset 0 and the scale 1, so its luma passes unchanged. The
// row's index is the number that GetSamplerYuvStandard returns.
constexpr SYuvStandard g_cYuvStandards[] = {
    {0xBD800000, 0x3F94FDF4, 0x3FCC49BA, 0xBEC8B439, 0xBF5020C5, 0x40011687}, // BT.601, limited range
    {0xBD800000, 0x3F94FDF4, 0x3FE58106, 0xBE5A1CAC, 0xBF0872B0, 0x40072B02}, // BT.709, limited range
    {0x00000000, 0x3F800000, 0x3FB374BC, 0xBEB02DE0, 0xBF36CF42, 0x3FE2D0E5}, // BT.601, full range
};
// Moves chroma from the range 0 to 1 to one that is centred on zero, so that 0.5 adds no colour.
constexpr uint32_t g_cChromaOffset = 0xBF000000; // -0.5

} // namespace

// Example in the full range of BT.601: luma 0.5, Cr 1.0 and Cb 0.5 give a centred Cr of 0.5 and a
// Cb of 0. Red is 0.5 + 0.5 * 1.402 = 1.201, saturated to 1; green is 0.5 - 0.5 * 0.714, about
// 0.143; blue stays at 0.5.
ErrorCode CSimdTranslatorLoomA::ConvertYuvToRgb(bool saturatesAlpha, uint32_t standard, CTemporary& value)
{
    CEmitScope& scope = Scope();
    // A standard past the table marks the scope as failed, and the return below must come before
    // the table is indexed.
    scope.UpdateOkBit(standard >= std::size(g_cYuvStandards));
    if (!scope.IsOk())
        return scope.Status();
    const SYuvStandard& k = g_cYuvStandards[standard];
    CTemporary work(scope);
    work.SetSelector(value.GetSelector());
    const auto at = [](CTemporary& target, uint32_t channel) { return COperandRef::InitWithSwizzle(target, channel); };
    const auto read = [](CTemporary& source, uint32_t channel) { return InitOperandRecordReplicated(&source, channel); };
    const auto bits = [](uint32_t pattern) { return SOperandRecord::InitImmediateBits(pattern); };
    // Saturation is put on the last addition of each colour only. A chroma product or a partial
    // sum may be negative or above 1 and still lead to a colour in range.
    const auto saturated = [&](uint32_t channel) {
        COperandRef target = at(value, channel);
        target.saturates = true;
        return target;
    };
    // x holds Cr, y luma, z Cb; work.x the scaled luma, work.z and work.y the centred Cr and Cb.
    TARN_TRY(EmitBinary(ADD_F32, at(work, 0), {}, read(value, 1), bits(k.lumaOffset)));
    // All three inputs are taken into `work` before the first write to `value`, which then serves
    // as scratch space for the products.
    TARN_TRY(EmitBinary(ADD_F32, at(work, 2), {}, read(value, 0), bits(g_cChromaOffset)));
    TARN_TRY(EmitBinary(ADD_F32, at(work, 1), {}, read(value, 2), bits(g_cChromaOffset)));
    TARN_TRY(EmitBinary(MUL_F32, at(work, 0), {}, read(work, 0), bits(k.lumaScale)));
    TARN_TRY(EmitBinary(MUL_F32, at(value, 0), {}, read(work, 2), bits(k.crIntoR)));
    TARN_TRY(EmitBinary(ADD_F32, saturated(0), {}, read(work, 0), read(value, 0)));
    TARN_TRY(EmitBinary(MUL_F32, at(value, 2), {}, read(work, 1), bits(k.cbIntoB)));
    TARN_TRY(EmitBinary(ADD_F32, saturated(2), {}, read(work, 0), read(value, 2)));
    // The centred Cb and Cr are overwritten by their shares of green here, so blue and red must
    // have used them before.
    TARN_TRY(EmitBinary(MUL_F32, at(work, 1), {}, read(work, 1), bits(k.cbIntoG)));
    TARN_TRY(EmitBinary(MUL_F32, at(work, 2), {}, read(work, 2), bits(k.crIntoG)));
    TARN_TRY(EmitBinary(ADD_F32, at(value, 1), {}, read(work, 1), read(work, 0)));
    TARN_TRY(EmitBinary(ADD_F32, saturated(1), {}, read(work, 2), read(value, 1)));
    // The colours are saturated in any case, so the flag concerns alpha alone.
    if (saturatesAlpha)
        TARN_TRY(EmitMov(saturated(3), {}, read(value, 3), IR_TYPE::F32));
    return scope.Status();
}

} // namespace TARN
