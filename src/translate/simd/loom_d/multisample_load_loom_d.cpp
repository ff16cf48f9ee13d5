// LoomD's load of one sample of a multisampled resource: a first message fetches the two control words of the texel,
// which the load then sends after the sample number, with the level where the instruction gives one. The mapping status
// follows the returned channels.
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// The channels of the control words that the first message returns.
constexpr uint8_t g_cControlWordMask = 0x3;
constexpr uint32_t g_cControlWords = 2;

} // namespace

ErrorCode CSimdTranslatorLoomD::TranslateMultisampleLoadPair(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::LOAD_TEXEL_MS && opcode != IL_OPCODE::LOAD_TEXEL_MS_LOD)
        return TARN_FAIL("not a multisample load");
    const bool hasLevel = opcode == IL_OPCODE::LOAD_TEXEL_MS_LOD;
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(1);
    const SShaderDestinationRegisterToken& written = il.GetDestinationRegister(0);

    CTemporary coordinates(scope);
    CTemporary resourceIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary sample(scope, {.components = 1});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary destination(scope);
    CTemporary status(scope, {.components = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary control(scope), result(scope);
    CTemporary statusByHalf(scope, {.components = 1});
    CTemporary level(scope, {.components = 1});
    CTemporary header(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    BindToRegister(header, map.GetCachedRegister1());

    TARN_TRY(LoadSource(0, coordinates));
    TARN_TRY(LoadSourceScalar(1, resourceIndex));
    TARN_TRY(LoadSourceComponent(2, 3, sample));
    if (hasLevel)
        TARN_TRY(LoadSourceComponent(3, 0, level));
    TARN_TRY(PrepareDestination(0, destination, &predicate));
    SRegisterReference resolved;
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, 1, resolved));

    const SHADER_RESOURCE_TYPE type = GetResourceOperandType(il, resource);
    if (type != SHADER_RESOURCE_TYPE::TEXTURE_2D && type != SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY)
        return TARN_FAIL("a multisample load of a resource that is neither 2D nor a 2D array");
    SSamplerMessageRecord message{.offsets = GetTexelOffsetsOf(il, type), .resourceType = type};

    const uint32_t statusChannel = GetMappingStatusChannel(il);
    const bool returnsStatus = il.ReturnsMappingStatus();
    if (returnsStatus)
        TARN_TRY(PrepareDestinationChannel(1, statusChannel, status, &predicate));
    // The status of an array's wide load comes by halves and is joined afterwards.
    const bool statusByHalves =
        returnsStatus && type == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY && !scope.IsSplit() && map.GetRowCount() > 1;

    // The control words.
    SSamplerMessageRecord first = message;
    first.destinationMask = g_cControlWordMask;
    TARN_TRY(EmitMessage(hasLevel ? IR_OPCODE::LOAD_MS_CONTROL_LOD : IR_OPCODE::LOAD_MS_CONTROL, COperandRef(control), first,
                         SOperandRecord(coordinates), SOperandRecord(resourceIndex), resource.number, resolved,
                         hasLevel ? SOperandRecord(level) : SOperandRecord(), SOperandRecord(header)));

    // The sample, through a temporary where its channels are swizzled, saturated or predicated, or where the destination
    // takes only some of them: the message's response fills all four.
    const bool isThroughTemporary = resource.swizzle != g_cIdentitySwizzle || il.IsPredicated() || written.saturate != 0 ||
                                    written.writeMask != SHADER_MASK::XYZW;
    const auto mask = static_cast<uint32_t>(written.writeMask);
    message.destinationMask = static_cast<uint8_t>(isThroughTemporary ? g_cAllChannels : mask);
    message.returnsFeedback = returnsStatus;
    const COperandRef loaded = isThroughTemporary ? COperandRef(result) : COperandRef::InitWithSwizzleByte(destination, mask);
    const COperandRef feedback(statusByHalves ? statusByHalf : status);
    const SOperandRecord levelRecord(level);
    TARN_TRY(EmitMultisampleLoad(hasLevel ? IR_OPCODE::LOAD_TEXEL_MS_WIDE_LOD : IR_OPCODE::LOAD_TEXEL_MS_WIDE, loaded, message,
                                 SOperandRecord(sample), SOperandRecord(control), SOperandRecord(coordinates),
                                 SOperandRecord(resourceIndex), resolved, SOperandRecord(header), g_cControlWords,
                                 hasLevel ? &levelRecord : nullptr, returnsStatus ? &feedback : nullptr));
    if (isThroughTemporary)
        TARN_TRY(EmitMov(DestinationOf(il, 0, destination), {}, SOperandRecord(&result, static_cast<uint8_t>(resource.swizzle)),
                         IR_TYPE::F32));
    TARN_TRY(StoreDestination(destination));
    if (returnsStatus)
    {
        if (statusByHalves)
            TARN_TRY(EmitSelfCombineBy8(COperandRef(status), g_cAllLanes, SOperandRecord(statusByHalf)));
        TARN_TRY(StoreDestinationChannel(status, statusChannel));
    }
    return scope.Status();
}

} // namespace TARN
