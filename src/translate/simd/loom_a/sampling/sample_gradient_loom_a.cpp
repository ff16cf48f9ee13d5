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

SOperandRecord Channel(CTemporary& value, uint32_t channel, bool isNegated = false)
{
    SOperandRecord record = InitOperandRecordReplicated(&value, channel);
    record.isNegated = isNegated;
    return record;
}

SOperandRecord Magnitude(CTemporary& value, uint32_t channel)
{
    SOperandRecord record = InitOperandRecordReplicated(&value, channel);
    record.isAbsolute = true;
    return record;
}

} // namespace

ErrorCode CSimdTranslatorLoomA::TranslateSampleGradient(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const IL_OPCODE opcode = il.GetOpcode();
    scope.UpdateOkBit(!IsAnyOf(opcode, IL_OPCODE::SAMPLE_GRAD, IL_OPCODE::SAMPLE_GRAD_CLAMP, IL_OPCODE::SAMPLE_GRAD_CMP));
    const bool isCompare = opcode == IL_OPCODE::SAMPLE_GRAD_CMP;
    const bool hasClamp = opcode == IL_OPCODE::SAMPLE_GRAD_CLAMP;
    const SShaderSourceRegisterToken& resourceToken = GetSourceToken(il, 1);
    const SShaderSourceRegisterToken& samplerToken = GetSourceToken(il, 2);
    const SShaderDestinationRegisterToken& written = GetDestinationToken(il, 0);
    const uint32_t samplerRegister = samplerToken.number;
    const uint32_t writeMask = static_cast<uint32_t>(written.writeMask);

    CTemporary coordinates(scope), dx(scope), dy(scope), destination(scope), result(scope), empty(scope);
    CTemporary resourceIndex(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary samplerIndex(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary reference(scope, {.components = 1}), clamp(scope, {.components = 1}), unused(scope, {.components = 1});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary status(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary statusByHalf(scope, {.components = 1});
    CTemporary header(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    BindToRegister(header, map.GetCachedRegister1());

    const bool convertsReturn = SamplerNeedsReturnConversion(samplerRegister);
    const bool saturatesByMove = !convertsReturn && written.saturate != 0;
    const bool isSeparate =
        resourceToken.swizzle != g_cIdentitySwizzle || il.IsPredicated() || saturatesByMove || writeMask != g_cAllChannels;

    SSamplerMessageRecord record;
    record.resourceType = GetResourceOperandType(il, resourceToken);
    bool isArray = false;
    GetResourceCoordinateCount(record.resourceType, record.coordinateCount, isArray);
    record.isArray = isArray;
    record.offsets = GetTexelOffsetsOf(il, record.resourceType);
    const bool isCube =
        IsAnyOf(record.resourceType, SHADER_RESOURCE_TYPE::TEXTURE_CUBE, SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY);
    const bool isAtComputedLevel = isCompare && GetWorkarounds().Has(WORKAROUND::SAMPLE_GRAD_CMP_AS_LOD);

    TARN_TRY(LoadSource(0, coordinates));
    TARN_TRY(LoadSourceScalar(1, resourceIndex));
    TARN_TRY(LoadSourceScalar(2, samplerIndex));
    TARN_TRY(LoadSource(3, dx));
    TARN_TRY(LoadSource(4, dy));
    SRegisterReference resolvedResource, resolvedSampler = {};
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, 1, resolvedResource));
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, 2, resolvedSampler));
    if (IsResourceInRegisters(resolvedResource))
        scope.UpdateOkBit(true);
    if (isCompare)
        TARN_TRY(LoadSourceComponent(5, 0, reference));
    if (hasClamp)
    {
        TARN_TRY(LoadSourceComponent(5, 0, clamp));
        record.hasClamp = true;
    }
    TARN_TRY(PrepareDestination(0, destination, &predicate));

    const uint32_t statusChannel = GetMappingStatusChannel(il);
    bool statusByHalves = false;
    if (il.ReturnsMappingStatus())
    {
        TARN_TRY(PrepareDestinationChannel(1, statusChannel, status, &predicate));
        record.returnsFeedback = true;
        statusByHalves = !scope.IsSplit() && map.GetRowCount() > 1;
    }

    // A cube is sampled on one face: its coordinates and the derivatives projected onto it.
    CTemporary normalized(scope), scaledX(scope), scaledY(scope), face(scope, {.components = 1});
    CTemporary faceCoordinates(scope), projectedX(scope), projectedY(scope);
    CTemporary* sent = &coordinates;
    CTemporary* sentX = &dx;
    CTemporary* sentY = &dy;
    if (isCube && !isAtComputedLevel)
    {
        TARN_TRY(SelectCubeFace(coordinates, normalized, dx, scaledX, dy, scaledY, face));
        for (CTemporary* value : {&faceCoordinates, &projectedX, &projectedY})
            TARN_TRY(EmitRegisterMarker(COperandRef(*value), {}, 0));
        CTemporary isFace(scope, {.components = 1, .rows = 1});
        for (uint32_t index = 0; index < std::size(g_cCubeFaces); ++index)
        {
            TARN_TRY(EmitCompare(CMP_U32, COperandRef(isFace), {.comparison = IL_COMPARISON::EQUAL}, SOperandRecord(face),
                                 ImmediateBits(index)));
            TARN_TRY(EmitIf(isFace, false, 0));
            TARN_TRY(
                ProjectCubeGradients(normalized, scaledX, scaledY, faceCoordinates, projectedX, projectedY, g_cCubeFaces[index]));
            TARN_TRY(EmitEndIf(block));
        }
        TARN_TRY(EmitUnary(I32_TO_F32, COperandRef::InitWithSwizzle(faceCoordinates, 2), {}, SOperandRecord(face)));
        TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(faceCoordinates, 3), {}, InitOperandRecordSwizzled(&coordinates, 0xFF),
                         IR_TYPE::F32));
        for (CTemporary* value : {&projectedX, &projectedY})
            TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(*value, 2), {}, ImmediateBits(0), IR_TYPE::F32));
        sent = &faceCoordinates;
        sentX = &projectedX;
        sentY = &projectedY;
    }

    CTemporary& answer = isSeparate ? result : destination;
    record.destinationMask = static_cast<uint8_t>(isSeparate ? g_cAllChannels : writeMask);
    const COperandRef feedback(statusByHalves ? statusByHalf : status);
    const SSampleOperands operands = {
        .surfaceIndex = SOperandRecord(resourceIndex),
        .surfaceNumber = resourceToken.number,
        .resource = resolvedResource,
        .offsets = SOperandRecord(empty),
        .samplerIndex = SOperandRecord(samplerIndex),
        .samplerRegister = samplerRegister,
        .samplerDeclaration = GetSamplerDeclarationOf(GetShader(), resolvedSampler),
        .declarationIndex = resolvedSampler.number,
        .reference = SOperandRecord(reference),
        .header = SOperandRecord(header),
    };
    const SOperandRecord coordinatesSent = sent == &coordinates ? SourceOf(il, 0, coordinates) : SOperandRecord(*sent);

    if (isAtComputedLevel)
    {
        // The level is half the logarithm of the larger squared length of the derivatives in texels, at level 0's size.
        CTemporary size(scope), scaledDx(scope), scaledDy(scope);
        CTemporary level0(scope, {.components = 1}), lod(scope, {.components = 1});
        SSamplerMessageRecord sizeRecord;
        sizeRecord.resourceType = record.resourceType;
        TARN_TRY(EmitRegisterMarker(COperandRef(size), {}, 0));
        TARN_TRY(EmitMov(COperandRef(level0), {}, ImmediateBits(0), IR_TYPE::F32));
        TARN_TRY(EmitMessage405(COperandRef(size), sizeRecord, SOperandRecord(level0), SOperandRecord(resourceIndex),
                                resourceToken.number, resolvedResource, SOperandRecord(header)));
        TARN_TRY(EmitUnary(U32_TO_F32, COperandRef(size), {}, SOperandRecord(size)));
        const uint32_t derived = record.coordinateCount - (isArray ? 1 : 0);
        const SOperandRecord sizes = InitOperandRecordSwizzled(&size, isCube ? 0x00 : g_cIdentitySwizzle);
        TARN_TRY(EmitBinary(MUL_F32, COperandRef(scaledDx), {}, SOperandRecord(dx), sizes));
        TARN_TRY(EmitBinary(MUL_F32, COperandRef(scaledDy), {}, SOperandRecord(dy), sizes));
        for (const auto& [into, from] :
             {std::pair<uint32_t, CTemporary*>(0, &scaledDx), std::pair<uint32_t, CTemporary*>(1, &scaledDy)})
        {
            const COperandRef length = COperandRef::InitWithSwizzle(size, into);
            TARN_TRY(EmitBinary(MUL_F32, length, {}, Channel(*from, 0), Channel(*from, 0)));
            for (uint32_t axis = 1; axis < derived && axis < 3; ++axis)
                TARN_TRY(EmitTernary(MAD_F32, length, {}, Channel(*from, axis), Channel(*from, axis), Channel(size, into)));
        }
        TARN_TRY(EmitBinary(MAX_F32, COperandRef::InitWithSwizzle(size, 2), {}, Channel(size, 1), Channel(size, 0)));
        TARN_TRY(EmitUnaryLegalized(LOG2_F32, COperandRef::InitWithSwizzle(size, 3), {}, Channel(size, 2)));
        TARN_TRY(EmitBinary(MUL_F32, COperandRef(lod), {}, Channel(size, 3), ImmediateBits(0x3F000000)));
        SOperandRecord atLevel = coordinatesSent;
        if (isCube)
        {
            TARN_TRY(NormalizeCubeCoordinates(normalized, coordinates));
            atLevel = SOperandRecord(normalized);
        }
        SSampleOperands levelOperands = operands;
        levelOperands.lod = SOperandRecord(lod);
        TARN_TRY(
            EmitSampleMessage(SAMPLE_CMP_LOD, COperandRef(answer), COperandRef(status), unused, record, atLevel, levelOperands));
    }
    else
        TARN_TRY(EmitDerivativeSampleMessage(GetIROpcode(opcode), COperandRef(answer), isCompare ? COperandRef(empty) : feedback,
                                             record, coordinatesSent, operands, SOperandRecord(*sentX), SOperandRecord(*sentY),
                                             isCompare ? SOperandRecord(reference) : SOperandRecord(empty),
                                             hasClamp ? SOperandRecord(clamp) : SOperandRecord(empty)));

    if (convertsReturn)
        TARN_TRY(ConvertSampledValue(*this, GetSamplerReturnSwizzleMode(samplerRegister), samplerRegister, answer, writeMask,
                                     written.saturate != 0));
    if (isSeparate)
    {
        COperandRef target = DestinationOf(il, 0, destination);
        target.saturates = saturatesByMove;
        TARN_TRY(EmitMov(target, {}, InitOperandRecordSwizzled(&result, static_cast<uint8_t>(resourceToken.swizzle))));
    }
    TARN_TRY(StoreDestination(destination));
    if (il.ReturnsMappingStatus())
    {
        if (statusByHalves)
            TARN_TRY(EmitSelfCombineBy8(COperandRef(status), {.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)},
                                        SOperandRecord(statusByHalf)));
        TARN_TRY(StoreDestinationChannel(status, statusChannel));
    }
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomA::SelectCubeFace(CTemporary& direction, CTemporary& normalized, CTemporary& derivativesX,
                                               CTemporary& scaledX, CTemporary& derivativesY, CTemporary& scaledY,
                                               CTemporary& face)
{
    CEmitScope& scope = Scope();
    CTemporary isLarger(scope, {.components = 1, .rows = 1});
    CTemporary major(scope, {.components = 1}), next(scope, {.components = 1});
    const SEmitModifiers greater = {.comparison = IL_COMPARISON::GREATER};
    const SOperandRecord flag(isLarger);
    TARN_TRY(EmitMov(COperandRef(face), {}, ImmediateBits(4), IR_TYPE::I32));
    // Ties go to the earlier axis: y over z, x over the larger of those.
    TARN_TRY(EmitCompare(CMP_F32, COperandRef(isLarger), greater, Magnitude(direction, 2), Magnitude(direction, 1)));
    TARN_TRY(EmitOp381(IR_TYPE::F32, COperandRef(major), {}, flag, Channel(direction, 2), Channel(direction, 1)));
    TARN_TRY(EmitOp381(IR_TYPE::U32, COperandRef(face), {}, flag, SOperandRecord(face), ImmediateBits(2)));
    SOperandRecord majorMagnitude(major);
    majorMagnitude.isAbsolute = true;
    TARN_TRY(EmitCompare(CMP_F32, COperandRef(isLarger), greater, majorMagnitude, Magnitude(direction, 0)));
    TARN_TRY(EmitOp381(IR_TYPE::F32, COperandRef(major), {}, flag, SOperandRecord(major), Channel(direction, 0)));
    TARN_TRY(EmitOp381(IR_TYPE::U32, COperandRef(face), {}, flag, SOperandRecord(face), ImmediateBits(0)));
    // A negative major component takes the odd face of its axis.
    TARN_TRY(EmitBinary(ADD_I32, COperandRef(next), {}, SOperandRecord(face), ImmediateBits(1)));
    TARN_TRY(EmitCompare(CMP_F32, COperandRef(isLarger), {.comparison = IL_COMPARISON::LESS}, SOperandRecord(major),
                         ImmediateBits(0)));
    TARN_TRY(EmitOp381(IR_TYPE::U32, COperandRef(face), {}, flag, SOperandRecord(next), SOperandRecord(face)));
    TARN_TRY(EmitMov(COperandRef(major), {}, majorMagnitude, IR_TYPE::F32));
    TARN_TRY(EmitUnaryLegalized(RCP_F32, COperandRef(major), {}, SOperandRecord(major)));
    const SOperandRecord scale = InitOperandRecordReplicated(&major, 0);
    TARN_TRY(EmitBinary(MUL_F32, COperandRef::InitWithSwizzleByte(normalized, 0x7), {}, SOperandRecord(direction), scale));
    TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(normalized, 3), {}, Channel(direction, 3), IR_TYPE::F32));
    TARN_TRY(EmitBinary(MUL_F32, COperandRef::InitWithSwizzleByte(scaledX, 0x7), {}, SOperandRecord(derivativesX), scale));
    return EmitBinary(MUL_F32, COperandRef::InitWithSwizzleByte(scaledY, 0x7), {}, SOperandRecord(derivativesY), scale);
}

ErrorCode CSimdTranslatorLoomA::ProjectCubeGradients(CTemporary& direction, CTemporary& scaledX, CTemporary& scaledY,
                                                     CTemporary& faceCoordinates, CTemporary& projectedX, CTemporary& projectedY,
                                                     const SCubeFace& axes)
{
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
            TARN_TRY(EmitTernary(MAD_F32, COperandRef::InitWithSwizzle(projected, into), {},
                                 Channel(*pair, axes.major, axes.negatesMajor), Channel(direction, axis, negates),
                                 Channel(*pair, axis, negates)));
        }
    }
    return Scope().Status();
}

} // namespace TARN
