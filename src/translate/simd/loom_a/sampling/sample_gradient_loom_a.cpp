// Samples with explicit derivatives on the SIMD path. A cube direction and its derivatives are projected onto the face
// that the major axis picks, since the message takes face coordinates and their derivatives; where the target can't
// compare at derivatives, the comparison form becomes a compare sample at the level of detail that the derivatives give.
#include "translate/simd/loom_a/alu/alu_operands.h"
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"

#include <tarn/shader_instruction.h>

#include <array>
#include <utility>

namespace TARN
{

using enum IR_OPCODE;
using SimdAlu::ImmediateBits;

namespace
{

// The channel is replicated across the operand, so one channel of a temporary can feed an
// instruction whichever channel its target has. The sign is a source modifier on the record: no
// instruction is emitted for it, and the temporary keeps its value.
SOperandRecord Channel(CTemporary& value, uint32_t channel, bool isNegated = false)
{
    SOperandRecord record = InitOperandRecordReplicated(&value, channel);
    record.isNegated = isNegated;
    return record;
}

// The absolute value is a source modifier too, so SelectCubeFace can compare the lengths of the
// axes while the signed components stay in the temporary for the later choice between the two
// faces of an axis.
SOperandRecord Magnitude(CTemporary& value, uint32_t channel)
{
    SOperandRecord record = InitOperandRecordReplicated(&value, channel);
    record.isAbsolute = true;
    return record;
}

} // namespace

/// The temporaries of one sample with derivatives, made in this order.
struct SGradientTemporaries
{
    // C++ initialises members in the order of their declarations, whatever the order in this list,
    // so the declarations below are what fixes the order of creation.
    explicit SGradientTemporaries(CEmitScope& scope)
        : coordinates(scope), dx(scope), dy(scope), destination(scope), result(scope), empty(scope),
          resourceIndex(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true}),
          samplerIndex(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true}), reference(scope, {.components = 1}),
          clamp(scope, {.components = 1}), unused(scope, {.components = 1}), predicate(scope, {.components = 1, .rows = 1}),
          status(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true}), statusByHalf(scope, {.components = 1}),
          header(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true})
    {
    }

    // No load fills `empty`. It stands in the message calls for an operand that the opcode doesn't
    // have, such as the offset operand or the clamp.
    CTemporary coordinates, dx, dy, destination, result, empty;
    CTemporary resourceIndex, samplerIndex;
    // `unused` fills the second response argument of EmitSampleMessage, and no later step reads
    // it.
    CTemporary reference, clamp, unused, predicate;
    CTemporary status, statusByHalf, header;
};

/// A cube direction and its derivatives projected onto the face that the major axis picks, and what the message takes:
/// the projected values for a cube, the loaded ones otherwise.
struct SCubeGradients
{
    // The three sent pointers start at the loaded operands and move to the projected ones at the
    // end of ProjectGradientsOntoFace. They point into this object or into `values`, so both must
    // live until the message has been emitted.
    explicit SCubeGradients(CEmitScope& scope, SGradientTemporaries& values)
        : normalized(scope), scaledX(scope), scaledY(scope), face(scope, {.components = 1}), faceCoordinates(scope),
          projectedX(scope), projectedY(scope), sent(&values.coordinates), sentX(&values.dx), sentY(&values.dy)
    {
    }

    // `normalized` also serves SampleAtDerivativeLevel, which fills it itself because the
    // projection is skipped on that path.
    CTemporary normalized, scaledX, scaledY, face;
    CTemporary faceCoordinates, projectedX, projectedY;
    CTemporary* sent;
    CTemporary* sentX;
    CTemporary* sentY;
};

/// What one sample with derivatives asks: its form, its resource and the message record.
struct SGradientRequest
{
    const SShaderSourceRegisterToken& resourceToken;
    bool isCompare = false;
    bool hasClamp = false;
    bool isCube = false;
    bool isAtComputedLevel = false; ///< the comparison form becomes a compare sample at the level the derivatives give
    SSamplerMessageRecord record = {};
    bool isArray = false;
    SRegisterReference resolvedResource = {};
    SRegisterReference resolvedSampler = {};
    // g_cChannelCount is one past the last channel and stands for no status channel.
    uint32_t statusChannel = g_cChannelCount;
    // When set, the message reports its status into `statusByHalf`, and DeliverSampledValue
    // combines that into `status` before the store.
    bool statusByHalves = false;
};

// Sources 0 to 4 are the coordinates, the resource, the sampler and the two derivatives. Source 5
// is the reference of the comparison form or the clamp of the clamped form. The operands are
// loaded first, a cube is then projected, the sample is emitted, and DeliverSampledValue takes the
// answer to the destination.
ErrorCode CSimdTranslatorLoomA::TranslateSampleGradient(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const IL_OPCODE opcode = il.GetOpcode();
    // A true argument marks the scope as failed, so an opcode outside these three ends in an error
    // status.
    scope.UpdateOkBit(!IsAnyOf(opcode, IL_OPCODE::SAMPLE_GRAD, IL_OPCODE::SAMPLE_GRAD_CLAMP, IL_OPCODE::SAMPLE_GRAD_CMP));
    SGradientRequest request = {.resourceToken = GetSourceToken(il, 1),
                                .isCompare = opcode == IL_OPCODE::SAMPLE_GRAD_CMP,
                                .hasClamp = opcode == IL_OPCODE::SAMPLE_GRAD_CLAMP};
    const SShaderSourceRegisterToken& resourceToken = request.resourceToken;
    const SShaderDestinationRegisterToken& written = GetDestinationToken(il, 0);
    const uint32_t samplerRegister = GetSourceToken(il, 2).number;
    const uint32_t writeMask = static_cast<uint32_t>(written.writeMask);

    SGradientTemporaries values(scope);
    BindToRegister(values.header, map.GetCachedRegister1());

    const bool convertsReturn = SamplerNeedsReturnConversion(samplerRegister);
    // The return conversion is handed the saturate flag itself, so the final move saturates only
    // where no conversion runs.
    const bool saturatesByMove = !convertsReturn && written.saturate != 0;
    // The answer goes to `result` when something must still happen between the response and the
    // destination: a resource swizzle, predication, a saturating move or a partial write mask. A
    // return conversion alone is no reason, since it works in place on whichever temporary holds
    // the answer.
    const bool isSeparate =
        resourceToken.swizzle != g_cIdentitySwizzle || il.IsPredicated() || saturatesByMove || writeMask != g_cAllChannels;

    SSamplerMessageRecord& record = request.record;
    record.resourceType = GetResourceOperandType(il, resourceToken);
    // The count includes the array index. Code that works on derivatives takes it off again,
    // because an index has no derivative.
    GetResourceCoordinateCount(record.resourceType, record.coordinateCount, request.isArray);
    record.isArray = request.isArray;
    record.offsets = GetTexelOffsetsOf(il, record.resourceType);
    request.isCube = IsAnyOf(record.resourceType, SHADER_RESOURCE_TYPE::TEXTURE_CUBE, SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY);
    request.isAtComputedLevel = request.isCompare && GetWorkarounds().Has(WORKAROUND::SAMPLE_GRAD_CMP_AS_LOD);

    // This must run before the operands below are put together: it fills the resolved references,
    // the record's clamp and feedback flags, and `statusByHalves`, which the following lines read.
    TARN_TRY(LoadGradientOperands(il, request, values));
    SCubeGradients cube(scope, values);
    // The computed level works from the derivatives along the direction's own axes and normalizes
    // the direction itself, so only the path that sends derivatives needs the projection.
    if (request.isCube && !request.isAtComputedLevel)
        TARN_TRY(ProjectGradientsOntoFace(values, cube, block));

    CTemporary& answer = isSeparate ? values.result : values.destination;
    // A partial write mask makes the answer separate, so the mask is full in the direct case as
    // well.
    record.destinationMask = static_cast<uint8_t>(isSeparate ? g_cAllChannels : writeMask);
    const COperandRef feedback(request.statusByHalves ? values.statusByHalf : values.status);
    const SSampleOperands operands = {
        .surfaceIndex = SOperandRecord(values.resourceIndex),
        .surfaceNumber = resourceToken.number,
        .resource = request.resolvedResource,
        .offsets = SOperandRecord(values.empty),
        .samplerIndex = SOperandRecord(values.samplerIndex),
        .samplerRegister = samplerRegister,
        .sampler = request.resolvedSampler,
        .samplerDeclaration = GetSamplerDeclarationOf(GetShader(), request.resolvedSampler),
        .declarationIndex = samplerRegister,
        .reference = SOperandRecord(values.reference),
        .header = SOperandRecord(values.header),
    };
    // Loaded coordinates are read through the token of source 0, projected ones plainly from their
    // own temporary.
    const SOperandRecord coordinatesSent =
        cube.sent == &values.coordinates ? SourceOf(il, 0, values.coordinates) : SOperandRecord(*cube.sent);

    if (request.isAtComputedLevel)
        TARN_TRY(SampleAtDerivativeLevel(request, values, cube.normalized, COperandRef(answer), coordinatesSent, operands));
    else
        TARN_TRY(EmitDerivativeSampleMessage(GetIROpcode(opcode), COperandRef(answer),
                                             request.isCompare ? COperandRef(values.empty) : feedback, record, coordinatesSent,
                                             operands, SOperandRecord(*cube.sentX), SOperandRecord(*cube.sentY),
                                             request.isCompare ? SOperandRecord(values.reference) : SOperandRecord(values.empty),
                                             request.hasClamp ? SOperandRecord(values.clamp) : SOperandRecord(values.empty)));

    TARN_TRY(DeliverSampledValue(il, {.answer = answer,
                                      .destination = values.destination,
                                      .result = values.result,
                                      .status = values.status,
                                      .statusByHalf = values.statusByHalf,
                                      .convertsReturn = convertsReturn,
                                      .isSeparate = isSeparate,
                                      .saturatesByMove = saturatesByMove,
                                      .statusByHalves = request.statusByHalves,
                                      .statusChannel = request.statusChannel,
                                      .samplerRegister = samplerRegister,
                                      .resourceSwizzle = static_cast<uint8_t>(resourceToken.swizzle)}));
    // Failures that were noted on the scope without an early return reach the caller here.
    return scope.Status();
}

// Fills the temporaries together with those parts of the request that depend on the operands. It
// works on the scope that the caller opened, so an error stays on record there even where this
// function goes on.
ErrorCode CSimdTranslatorLoomA::LoadGradientOperands(const CShaderInstruction& il, SGradientRequest& request,
                                                     SGradientTemporaries& values)
{
    CEmitScope& scope = Scope();
    TARN_TRY(LoadSource(0, values.coordinates));
    TARN_TRY(LoadSourceScalar(1, values.resourceIndex));
    TARN_TRY(LoadSourceScalar(2, values.samplerIndex));
    TARN_TRY(LoadSource(3, values.dx));
    TARN_TRY(LoadSource(4, values.dy));
    // The check keeps an error that the scope already holds from being replaced by the status of
    // the next step.
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, 1, request.resolvedResource));
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, 2, request.resolvedSampler));
    // A resource that resolves to registers isn't accepted for this message, so it fails the
    // translation.
    if (IsResourceInRegisters(request.resolvedResource))
        scope.UpdateOkBit(true);
    // Source 5 is read as the reference or as the clamp, never as both, since one opcode sets at
    // most one of the two flags.
    if (request.isCompare)
        TARN_TRY(LoadSourceComponent(5, 0, values.reference));
    if (request.hasClamp)
    {
        TARN_TRY(LoadSourceComponent(5, 0, values.clamp));
        request.record.hasClamp = true;
    }
    TARN_TRY(PrepareDestination(0, values.destination, &values.predicate));

    request.statusChannel = GetMappingStatusChannel(il);
    if (il.ReturnsMappingStatus())
    {
        TARN_TRY(PrepareDestinationChannel(1, request.statusChannel, values.status, &values.predicate));
        request.record.returnsFeedback = true;
        // Only an unsplit instruction on a map with more than one row takes the detour through
        // `statusByHalf`.
        request.statusByHalves = !scope.IsSplit() && GetSimdRegisterMap().GetRowCount() > 1;
    }
    return ErrorCode::Ok();
}

// The face can differ between lanes, so one IF block is emitted for each entry of g_cCubeFaces,
// and a lane takes the block whose index equals its face number. The table must follow the
// numbering of SelectCubeFace: 0 and 1 for x, 2 and 3 for y, 4 and 5 for z, with the odd number
// for the negative direction.
ErrorCode CSimdTranslatorLoomA::ProjectGradientsOntoFace(SGradientTemporaries& values, SCubeGradients& cube,
                                                         CIRInstructionList& block)
{
    TARN_TRY(SelectCubeFace(values.coordinates, cube.normalized, values.dx, cube.scaledX, values.dy, cube.scaledY, cube.face));
    // These values are written one channel at a time and inside branches, so each is marked before
    // its first partial write.
    for (CTemporary* value : {&cube.faceCoordinates, &cube.projectedX, &cube.projectedY})
        TARN_TRY(EmitRegisterMarker(COperandRef(*value), {}, 0));
    CTemporary isFace(Scope(), {.components = 1, .rows = 1});
    for (uint32_t index = 0; index < std::size(g_cCubeFaces); ++index)
    {
        // A lane with face 3 fails the comparison in every block but the one for index 3, so its
        // face coordinates are written once.
        TARN_TRY(EmitCompare(CMP_U32, COperandRef(isFace), {.comparison = IL_COMPARISON::EQUAL}, SOperandRecord(cube.face),
                             ImmediateBits(index)));
        TARN_TRY(EmitIf(isFace, false, 0));
        TARN_TRY(ProjectCubeGradients(cube.normalized, cube.scaledX, cube.scaledY, cube.faceCoordinates, cube.projectedX,
                                      cube.projectedY, g_cCubeFaces[index]));
        TARN_TRY(EmitEndIf(block));
    }
    // The face number becomes the third coordinate, as a float like the two face coordinates
    // before it.
    TARN_TRY(EmitUnary(I32_TO_F32, COperandRef::InitWithSwizzle(cube.faceCoordinates, 2), {}, SOperandRecord(cube.face)));
    // Swizzle 0xFF reads w for every channel, which carries the coordinate after the direction,
    // the index of a cube array, over unchanged.
    TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(cube.faceCoordinates, 3), {},
                     InitOperandRecordSwizzled(&values.coordinates, 0xFF), IR_TYPE::F32));
    // The third coordinate is now a face number, which doesn't vary across the face, so its
    // derivatives are zero.
    for (CTemporary* value : {&cube.projectedX, &cube.projectedY})
        TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(*value, 2), {}, ImmediateBits(0), IR_TYPE::F32));
    // The pointers move last, once all channels of the projected values have been written.
    cube.sent = &cube.faceCoordinates;
    cube.sentX = &cube.projectedX;
    cube.sentY = &cube.projectedY;
    return ErrorCode::Ok();
}

// Example for a 256 by 256 texture: dx = (1/64, 0) and dy = (0, 1/128) are 4 and 2 texels long,
// their squares are 16 and 4, the logarithm of the larger is 4, and the level is 2. Half the
// logarithm of a square equals the logarithm of the length, so no square root is needed.
ErrorCode CSimdTranslatorLoomA::SampleAtDerivativeLevel(const SGradientRequest& request, SGradientTemporaries& values,
                                                        CTemporary& normalized, const COperandRef& answer,
                                                        const SOperandRecord& coordinatesSent, const SSampleOperands& operands)
{
    // The level is half the logarithm of the larger squared length of the derivatives in texels, at level 0's size.
    CEmitScope& scope = Scope();
    // `size` becomes scratch space once both derivatives are scaled: x and y take the squared
    // lengths, z the larger of them and w its logarithm. The multiplications that read the texture
    // size must therefore stay ahead of the loop.
    CTemporary size(scope), scaledDx(scope), scaledDy(scope);
    CTemporary level0(scope, {.components = 1}), lod(scope, {.components = 1});
    SSamplerMessageRecord sizeRecord;
    sizeRecord.resourceType = request.record.resourceType;
    TARN_TRY(EmitRegisterMarker(COperandRef(size), {}, 0));
    TARN_TRY(EmitMov(COperandRef(level0), {}, ImmediateBits(0), IR_TYPE::F32));
    // The size query has a record of its own that sets just the resource type, so the offsets and
    // flags of the sample don't reach it.
    TARN_TRY(EmitMessage405(COperandRef(size), sizeRecord, SOperandRecord(level0), SOperandRecord(values.resourceIndex),
                            request.resourceToken.number, request.resolvedResource, SOperandRecord(values.header)));
    TARN_TRY(EmitUnary(U32_TO_F32, COperandRef(size), {}, SOperandRecord(size)));
    // A 2D array has three coordinates but only two that are derived.
    const uint32_t derived = request.record.coordinateCount - (request.isArray ? 1 : 0);
    // Swizzle 0x00 reads the width for every axis. The faces of a cube are square, so the
    // derivatives along x, y and z all take the same edge length.
    const SOperandRecord sizes = InitOperandRecordSwizzled(&size, request.isCube ? 0x00 : g_cIdentitySwizzle);
    TARN_TRY(EmitBinary(MUL_F32, COperandRef(scaledDx), {}, SOperandRecord(values.dx), sizes));
    TARN_TRY(EmitBinary(MUL_F32, COperandRef(scaledDy), {}, SOperandRecord(values.dy), sizes));
    for (const auto& [into, from] :
         {std::pair<uint32_t, CTemporary*>(0, &scaledDx), std::pair<uint32_t, CTemporary*>(1, &scaledDy)})
    {
        const COperandRef length = COperandRef::InitWithSwizzle(size, into);
        // Axis 0 overwrites the length channel and the later axes add to it, so this product must
        // come first. The loop's bound of 3 keeps w out of the sum.
        TARN_TRY(EmitBinary(MUL_F32, length, {}, Channel(*from, 0), Channel(*from, 0)));
        for (uint32_t axis = 1; axis < derived && axis < 3; ++axis)
            TARN_TRY(EmitTernary(MAD_F32, length, {}, Channel(*from, axis), Channel(*from, axis), Channel(size, into)));
    }
    TARN_TRY(EmitBinary(MAX_F32, COperandRef::InitWithSwizzle(size, 2), {}, Channel(size, 1), Channel(size, 0)));
    TARN_TRY(EmitUnaryLegalized(LOG2_F32, COperandRef::InitWithSwizzle(size, 3), {}, Channel(size, 2)));
    TARN_TRY(EmitBinary(MUL_F32, COperandRef(lod), {}, Channel(size, 3), ImmediateBits(0x3F000000)));
    SOperandRecord atLevel = coordinatesSent;
    if (request.isCube)
    {
        // For a cube the message gets the direction divided by its major axis in place of the
        // coordinates that the caller chose.
        TARN_TRY(NormalizeCubeCoordinates(normalized, values.coordinates));
        atLevel = SOperandRecord(normalized);
    }
    // The caller's operands are constant and hold no level, so a copy takes it. The reference
    // value is already among them.
    SSampleOperands levelOperands = operands;
    levelOperands.lod = SOperandRecord(lod);
    return EmitSampleMessage(SAMPLE_CMP_LOD, answer, COperandRef(values.status), values.unused, request.record, atLevel,
                             levelOperands);
}

// Example: for the direction (0.5, -2, 1), y beats z and then x, which gives face 2 with a major
// component of -2. Its negative sign moves the face to 3. The scale is 1/2, so the direction
// becomes (0.25, -1, 0.5), and both derivatives are halved as well.
ErrorCode CSimdTranslatorLoomA::SelectCubeFace(CTemporary& direction, CTemporary& normalized, CTemporary& derivativesX,
                                               CTemporary& scaledX, CTemporary& derivativesY, CTemporary& scaledY,
                                               CTemporary& face)
{
    CEmitScope& scope = Scope();
    CTemporary isLarger(scope, {.components = 1, .rows = 1});
    CTemporary major(scope, {.components = 1}), next(scope, {.components = 1});
    const SEmitModifiers greater = {.comparison = IL_COMPARISON::GREATER};
    const SOperandRecord flag(isLarger);
    // The choice starts at face 4, the positive z face, and is replaced when y or x wins.
    TARN_TRY(EmitMov(COperandRef(face), {}, ImmediateBits(4), IR_TYPE::I32));
    // Ties go to the earlier axis: y over z, x over the larger of those.
    TARN_TRY(EmitCompare(CMP_F32, COperandRef(isLarger), greater, Magnitude(direction, 2), Magnitude(direction, 1)));
    // The flag picks the first value where it is set and the second elsewhere: z where it is
    // strictly longer, y otherwise. The face number below is picked with the same flag, so the two
    // stay in step.
    TARN_TRY(EmitOp381(IR_TYPE::F32, COperandRef(major), {}, flag, Channel(direction, 2), Channel(direction, 1)));
    TARN_TRY(EmitOp381(IR_TYPE::U32, COperandRef(face), {}, flag, SOperandRecord(face), ImmediateBits(2)));
    // The record names the temporary and not its present value, so the same operand later reads
    // the magnitude of whichever axis has won.
    SOperandRecord majorMagnitude(major);
    majorMagnitude.isAbsolute = true;
    TARN_TRY(EmitCompare(CMP_F32, COperandRef(isLarger), greater, majorMagnitude, Magnitude(direction, 0)));
    TARN_TRY(EmitOp381(IR_TYPE::F32, COperandRef(major), {}, flag, SOperandRecord(major), Channel(direction, 0)));
    TARN_TRY(EmitOp381(IR_TYPE::U32, COperandRef(face), {}, flag, SOperandRecord(face), ImmediateBits(0)));
    // A negative major component takes the odd face of its axis.
    TARN_TRY(EmitBinary(ADD_I32, COperandRef(next), {}, SOperandRecord(face), ImmediateBits(1)));
    // The sign has to be tested before the major component is replaced by its magnitude below.
    TARN_TRY(EmitCompare(CMP_F32, COperandRef(isLarger), {.comparison = IL_COMPARISON::LESS}, SOperandRecord(major),
                         ImmediateBits(0)));
    TARN_TRY(EmitOp381(IR_TYPE::U32, COperandRef(face), {}, flag, SOperandRecord(next), SOperandRecord(face)));
    TARN_TRY(EmitMov(COperandRef(major), {}, majorMagnitude, IR_TYPE::F32));
    // The reciprocal is of the magnitude, so scaling keeps the sign of each component.
    TARN_TRY(EmitUnaryLegalized(RCP_F32, COperandRef(major), {}, SOperandRecord(major)));
    const SOperandRecord scale = InitOperandRecordReplicated(&major, 0);
    TARN_TRY(EmitBinary(MUL_F32, COperandRef::InitWithSwizzleByte(normalized, 0x7), {}, SOperandRecord(direction), scale));
    // w isn't part of the direction, so it is copied and not scaled.
    TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(normalized, 3), {}, Channel(direction, 3), IR_TYPE::F32));
    // The derivatives take the same factor as the direction, which lets ProjectCubeGradients apply
    // the quotient rule without another division.
    TARN_TRY(EmitBinary(MUL_F32, COperandRef::InitWithSwizzleByte(scaledX, 0x7), {}, SOperandRecord(derivativesX), scale));
    return EmitBinary(MUL_F32, COperandRef::InitWithSwizzleByte(scaledY, 0x7), {}, SOperandRecord(derivativesY), scale);
}

// `direction` must already be divided by its major magnitude, and the derivatives scaled by the
// same factor. The face's entry names the two axes that span it, the major axis and the signs of
// all three.
ErrorCode CSimdTranslatorLoomA::ProjectCubeGradients(CTemporary& direction, CTemporary& scaledX, CTemporary& scaledY,
                                                     CTemporary& faceCoordinates, CTemporary& projectedX, CTemporary& projectedY,
                                                     const SCubeFace& axes)
{
    // After the normalization the face coordinates lie between -1 and 1; they are sent in that
    // range.
    TARN_TRY(
        EmitMov(COperandRef::InitWithSwizzle(faceCoordinates, 0), {}, Channel(direction, axes.s, axes.negatesS), IR_TYPE::F32));
    TARN_TRY(
        EmitMov(COperandRef::InitWithSwizzle(faceCoordinates, 1), {}, Channel(direction, axes.t, axes.negatesT), IR_TYPE::F32));
    // Each derivative on the face: the major axis' derivative times the face coordinate, plus the axis' own derivative,
    // with the face's signs.
    for (CTemporary* pair : {&scaledX, &scaledY})
    {
        CTemporary& projected = pair == &scaledX ? projectedX : projectedY;
        const std::array<std::pair<uint32_t, bool>, 2> faceAxes = {{{axes.s, axes.negatesS}, {axes.t, axes.negatesT}}};
        for (uint32_t into = 0; into < faceAxes.size(); ++into)
        {
            const auto [axis, negates] = faceAxes[into];
            // Example with only the major axis negated: the direction (2, 1, 0) and the derivative
            // (0.4, 0.6, 0) arrive as (1, 0.5, 0) and (0.2, 0.3, 0). For the y axis this gives
            // -0.2 * 0.5 + 0.3 = 0.2, which equals (0.6 * 2 - 1 * 0.4) / 4, the derivative of y /
            // x.
            TARN_TRY(EmitTernary(MAD_F32, COperandRef::InitWithSwizzle(projected, into), {},
                                 Channel(*pair, axes.major, axes.negatesMajor), Channel(direction, axis, negates),
                                 Channel(*pair, axis, negates)));
        }
    }
    return Scope().Status();
}

} // namespace TARN
