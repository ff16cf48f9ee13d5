// The access status of LoomD's typed, raw and structured loads: a texel load of the resource through the sampler that
// asks for the status after the data. A raw or structured access also asks at its last byte, and the two statuses join.
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// The last byte of a dword access, where the second status is asked.
constexpr uint32_t g_cLastByteOffset = 3;

/// The coordinates that a texel load of a resource of `type` sends, and whether the last is an array index.
std::pair<uint32_t, bool> GetTexelCoordinates(SHADER_RESOURCE_TYPE type)
{
    using enum SHADER_RESOURCE_TYPE;
    switch (type)
    {
    case TEXTURE_1D_ARRAY: return {2, true};
    case TEXTURE_2D: return {2, false};
    case TEXTURE_2D_ARRAY: return {3, true};
    case TEXTURE_3D:
    case TEXTURE_CUBE: return {3, false};
    case TEXTURE_CUBE_ARRAY: return {4, true};
    default: return {1, false};
    }
}

} // namespace

ErrorCode CSimdTranslatorLoomD::TranslateLoadStatus(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_OPCODE;
    const IL_OPCODE opcode = il.GetOpcode();
    const bool isStructured = opcode == LOAD_STRUCTURED;
    if ((opcode != LOAD_TYPED && opcode != LOAD_RAW && !isStructured) || il.GetDestinationCount() != 2 ||
        !il.ReturnsMappingStatus() || il.GetSourceCount() != (isStructured ? 3u : 2u))
        return TARN_FAIL("not a load that returns its access status");
    const uint32_t resourceSource = isStructured ? 2 : 1;
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(resourceSource);

    CTemporary address(scope), data(scope), secondData(scope), unused(scope, {.components = 1});
    CTemporary resourceIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary status(scope, {.components = 1});
    CTemporary header(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    BindToRegister(header, map.GetCachedRegister1());

    // A view's type from its declaration, a resource's from the instruction when it is indexed.
    SSamplerMessageRecord message;
    SHADER_RESOURCE_TYPE type = SHADER_RESOURCE_TYPE::NONE;
    if (resource.type == IL_REGISTER_TYPE::UAV)
    {
        type = GetViewResourceType(resource.number);
        message.isView = true;
    }
    else
        type = GetResourceOperandType(il, resource);
    const IR_OPCODE load = type == SHADER_RESOURCE_TYPE::BUFFER ? IR_OPCODE::LOAD_TEXEL_BUFFER : IR_OPCODE::LOAD_TEXEL;
    const auto [coordinates, isArray] = GetTexelCoordinates(type);
    message.resourceType = type;
    message.coordinateCount = coordinates;
    message.isArray = isArray;
    message.offsets = GetTexelOffsetsOf(il, type);
    message.returnsFeedback = true;

    TARN_TRY(LoadSource(0, address));
    TARN_TRY(LoadSourceScalar(resourceSource, resourceIndex));
    const uint32_t statusChannel = GetMappingStatusChannel(il);
    TARN_TRY(PrepareDestinationChannel(1, statusChannel, status, &predicate));
    SRegisterReference resolved;
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, resourceSource, resolved));

    // A structured access asks at the element's address.
    CTemporary offset(scope, {.components = 1}), elementAddress(scope, {.components = 1});
    CTemporary* asked = &address;
    if (isStructured)
    {
        TARN_TRY(LoadSourceComponent(1, 0, offset));
        bool isAddressFinal = false;
        IR_OPCODE access = load;
        asked = &ComputeStructuredAddress(address, 0, offset, 0, GetResourceStride(resource.number, resource.type), 0,
                                          elementAddress, isAddressFinal, access);
        TARN_TRY(scope.Status());
    }

    // A texel load sends level 0; a buffer has no levels.
    CTemporary levelZero(scope, {.components = 1});
    if (load == IR_OPCODE::LOAD_TEXEL)
        TARN_TRY(EmitMov(COperandRef(levelZero), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32));
    const SSampleOperands operands = {
        .surfaceIndex = SOperandRecord(resourceIndex),
        .surfaceNumber = resource.number,
        .resource = resolved,
        .lod = load == IR_OPCODE::LOAD_TEXEL ? SOperandRecord(levelZero) : SOperandRecord(),
        .header = SOperandRecord(header),
    };
    TARN_TRY(EmitSampleMessage(load, COperandRef(data), COperandRef(status), unused, message, SOperandRecord(*asked), operands));
    if (opcode != LOAD_TYPED)
    {
        CTemporary last(scope), lastStatus(scope, {.components = 1});
        const auto sent = static_cast<uint8_t>((1u << coordinates) - 1);
        TARN_TRY(EmitBinary(IR_OPCODE::ADD_U32, COperandRef::InitWithSwizzleByte(last, sent), {}, SOperandRecord(*asked),
                            SOperandRecord::InitImmediateBits(g_cLastByteOffset)));
        TARN_TRY(EmitSampleMessage(load, COperandRef(secondData), COperandRef(lastStatus), unused, message, SOperandRecord(last),
                                   operands));
        TARN_TRY(EmitBinary(IR_OPCODE::OR, COperandRef(status), {}, SOperandRecord(status), SOperandRecord(lastStatus)));
    }
    TARN_TRY(StoreDestinationChannel(status, statusChannel));
    return scope.Status();
}

} // namespace TARN
