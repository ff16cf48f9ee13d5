#include "translate/stages/domain/domain_vec4_translator.h"

#include "compiler/shader/stages/domain_shader.h"
#include "compiler/target/capabilities.h"
#include "il/output_decl.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "support/float_formats.h"
#include "support/memory.h"
#include "translate/initialized_object.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cPlanesPerRegister = 2;
/// Units 0 and 1 of the patch's entry are the patch header.
constexpr uint32_t g_cPatchHeaderUnits = 2;
/// Header dwords of the URB messages: the per-slot offsets and the slot mask.
constexpr uint32_t g_cFirstSlotOffsetDword = 3;
constexpr uint32_t g_cSecondSlotOffsetDword = 4;
constexpr uint32_t g_cSlotMaskDword = 5;
constexpr uint32_t g_cSlotMaskValue = 0xFF;
/// Channel w of the patch-handle register: the handle in the lower half, the primitive id in the upper one.
constexpr uint32_t g_cHandleChannel = 3;

/// Channel `channel` of the lower or the upper half of register `number`, in every channel of both halves.
SIROperand HalfChannel(uint32_t number, bool isUpper, uint32_t channel)
{
    SIROperand source = SIROperand::MakeSource(number);
    source.SetElement(isUpper ? 4 : 0);
    source.SetReplicated();
    source.SetSwizzle(Replicated(channel));
    return source;
}

} // namespace

CDomainShaderVec4Translator::CDomainShaderVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                         const SHardwareCapabilities& capabilities,
                                                         CVec4RegisterMapDomain& registerMap, CDomainShader& shader,
                                                         const SDomainShaderKey& key, bool inputsPulled)
    : CVec4StageTranslator(workarounds, platform, SHADER_TYPE::DOMAIN_SHADER, &shader, &key, registerMap), m_key(key),
      m_domainMap(&registerMap), m_clipCullCapacity(capabilities.maxUserClipPlanes), m_inputsPulled(inputsPulled)
{
}

ErrorCode CDomainShaderVec4Translator::Initialize()
{
    TARN_TRY(CVec4StageTranslator::Initialize());
    TARN_TRY_ALLOC(m_clipCullChannels.Reserve(m_clipCullCapacity));
    FindLayerOutputs();
    return ErrorCode::Ok();
}

CDomainShader& CDomainShaderVec4Translator::DomainShader() const
{
    return static_cast<CDomainShader&>(*GetShader());
}

const CShaderOutputDecl* CDomainShaderVec4Translator::Outputs() const
{
    return GetShader()->GetOutputDeclarations();
}

bool CDomainShaderVec4Translator::HasClipDistances() const
{
    return GetShader()->GetProgramData().hasClipCullOutput;
}

uint32_t CDomainShaderVec4Translator::GetControlPointCount() const
{
    if (GetShader()->GetClient() == CLIENT::OPENGL && m_key.inputControlPointCount != 0)
        return m_key.inputControlPointCount;
    return DomainShader().GetDomainData().inputControlPointCount;
}

uint32_t CDomainShaderVec4Translator::GetInputCount() const
{
    return CountDeclarations(GetShader()->GetInputSignature());
}

uint32_t CDomainShaderVec4Translator::GetMaxInputNumber() const
{
    const CShaderOutputDecl* signature = GetShader()->GetInputSignature();
    return signature ? signature->GetMaxNumber() : 0;
}

uint32_t CDomainShaderVec4Translator::GetPatchConstantUnits() const
{
    // The hull stage writes the control points behind a block of the highest patch constant + 1 rows, rounded up to even:
    // a signature with a gap has fewer declared registers than that.
    const CShaderOutputDecl* signature = DomainShader().GetDomainData().patchConstantSignature.Get();
    return RoundUp(CountUpToHighest(signature), 2u);
}

uint32_t CDomainShaderVec4Translator::GetControlPointUnits() const
{
    return RoundUp(GetMaxInputNumber() + 1, 2u);
}

void CDomainShaderVec4Translator::FindLayerOutputs()
{
    const CShaderOutputDecl* outputs = Outputs();
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        for (uint32_t channel = 0; outputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
        {
            // A later channel replaces an earlier one.
            switch (outputs->GetUsage(number, SHADER_CHANNEL(channel)))
            {
            case SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX:
                m_scan.hasRenderTargetArrayIndex = true;
                m_scan.renderTargetArrayIndex = {number, channel};
                break;
            case SHADER_USAGE::VIEWPORT_INDEX:
                m_scan.hasViewportArrayIndex = true;
                m_scan.viewportArrayIndex = {number, channel};
                break;
            default: break;
            }
        }
    }
}

// ---- The payload

ErrorCode CDomainShaderVec4Translator::DeclareFixedPayload()
{
    CVec4RegisterMapDomain& map = *m_domainMap;
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_PATCH_HANDLES, 1, map.GetPatchHandleRegister(), 0, 0));
    // Enabled planes are numbered by their rank, two to a register.
    const uint32_t planeRegisters = static_cast<uint32_t>(std::popcount(m_key.clipPlaneMask) + 1) / g_cPlanesPerRegister;
    for (uint32_t index = 0; index < planeRegisters; ++index)
    {
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_USER_CLIP_PLANES, map.GetRowCount(),
                                               map.GetClipPlaneRegister(index), index, 0));
    }
    // Both constants of a pair are declared, each in its own register, which the layout binds to one payload register.
    if (const CShaderFiniteDecl* constants = GetShader()->GetConstantRegisterDeclarations(); HasDeclarations(constants))
    {
        for (uint32_t number = 0; number <= constants->GetMaxNumber(); number += 2)
        {
            if (!IsPairDeclared(*constants, number))
                continue;
            for (const uint32_t member : {number, number + 1})
            {
                const uint32_t value = member < g_cFile7RegisterCount ? map.GetFile7Register(member) : 0;
                TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_CONSTANT, 1, value, member, 0));
            }
        }
    }
    return DeclareLayoutPayloadRegisters(nullptr);
}

ErrorCode CDomainShaderVec4Translator::DeclarePatchConstantPairs()
{
    CVec4RegisterMapDomain& map = *m_domainMap;
    const SDomainShaderData& data = DomainShader().GetDomainData();
    const CShaderOutputDecl* signature = data.patchConstantSignature.Get();
    // Nothing is pushed when the shader reads no patch constant; the payload follows the signature's layout.
    if (!HasDeclarations(data.patchConstantInputs.Get()) || !HasDeclarations(signature))
        return ErrorCode::Ok();
    for (uint32_t number = 0; number <= signature->GetMaxNumber(); number += 2)
    {
        if (!IsPairDeclared(*signature, number))
            continue;
        const uint32_t pair = number / 2;
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_PATCH_CONSTANT_PAIR, 1, map.GetPatchConstantRegister(pair),
                                               pair, 0));
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderVec4Translator::BuildPayloadDeclarations()
{
    TARN_TRY(DeclareFixedPayload());
    TARN_TRY(DeclarePatchConstantPairs());
    const CShaderOutputDecl* inputs = GetShader()->GetInputSignature();
    if (m_inputsPulled || !HasDeclarations(inputs))
        return ErrorCode::Ok();
    CVec4RegisterMapDomain& map = *m_domainMap;
    // The pairs are counted over every pair of every control point, declared or not.
    uint32_t pair = 0;
    uint32_t declared = 0;
    uint32_t first = 0;
    for (uint32_t point = 0; point < GetControlPointCount(); ++point)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); number += 2, ++pair)
        {
            if (!IsPairDeclared(*inputs, number))
                continue;
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_CONTROL_POINT_PAIR, 1, map.GetFile2RegisterClamped(pair),
                                                   pair, 0));
            first = declared++ == 0 ? pair : first;
        }
    }
    if (declared == 0)
        return ErrorCode::Ok();
    TARN_TRY(
        map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_CONTROL_POINT_PAIR, declared, map.GetInputBlockRegister(), first, 0));
    map.SetInputBlockCount(declared);
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderVec4TranslatorLoomC::BuildPayloadDeclarations()
{
    TARN_TRY(DeclareFixedPayload());
    TARN_TRY(DeclarePatchConstantPairs());
    const CShaderOutputDecl* inputs = GetShader()->GetInputSignature();
    if (AreInputsPulled() || !HasDeclarations(inputs))
        return ErrorCode::Ok();
    CVec4RegisterMapDomain& map = DomainMap();
    // Each pair is keyed by its control point and its first register; the registers count every pair of every control point.
    uint32_t pair = 0;
    uint32_t declared = 0;
    uint32_t firstPoint = 0;
    uint32_t firstNumber = 0;
    for (uint32_t point = 0; point < GetControlPointCount(); ++point)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); number += 2, ++pair)
        {
            if (!IsPairDeclared(*inputs, number))
                continue;
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_CONTROL_POINT_PAIR, 1, map.GetFile2RegisterClamped(pair),
                                                   point, number));
            if (declared++ == 0)
            {
                firstPoint = point;
                firstNumber = number;
            }
        }
    }
    if (declared == 0)
        return ErrorCode::Ok();
    // The block takes the key of its first pair, so that it binds where that pair is.
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_CONTROL_POINT_PAIR, declared, map.GetInputBlockRegister(),
                                           firstPoint, firstNumber));
    map.SetInputBlockCount(declared);
    return ErrorCode::Ok();
}

// ---- The prologue

void CDomainShaderVec4Translator::ScanOutputDeclarations()
{
    m_scan.positionRegister = SVertexOutputScan::g_cNone;
    m_scan.pointSize = {SVertexOutputScan::g_cNone, SVertexOutputScan::g_cNone};
    m_clipCullChannels.Clear();
    const CShaderOutputDecl* outputs = Outputs();
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        const uint32_t mask = MaskBits(outputs->GetMask(number));
        bool isPosition = mask == 0xF;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            isPosition = isPosition && outputs->GetUsage(number, SHADER_CHANNEL(channel)) == SHADER_USAGE::POSITION;
        if (isPosition)
            m_scan.positionRegister = number;
        bool hasPointSize = false;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if ((mask >> channel & 1) == 0)
                continue;
            const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL(channel));
            if (usage == SHADER_USAGE::POINT_SIZE && !hasPointSize)
            {
                m_scan.pointSize = {number, channel};
                hasPointSize = true;
            }
            // The list holds as many distances as the hardware has; the further ones are not written.
            if ((usage == SHADER_USAGE::CLIP_DISTANCE || usage == SHADER_USAGE::CULL_DISTANCE) &&
                m_clipCullChannels.Size() < m_clipCullCapacity)
                (void)m_clipCullChannels.Append({number, channel});
        }
    }
}

ErrorCode CDomainShaderVec4Translator::SetHeaderField(CIRInstructionList& block, uint32_t header, uint32_t dword,
                                                      uint32_t firstBit, uint32_t bitCount, uint32_t value)
{
    const SHeaderField field = {
        .value = value, .dword = dword, .firstBit = firstBit, .bitCount = bitCount, .dispatch = VEC4_DISPATCH::DUAL_INSTANCE};
    return CVec4StageTranslator::SetHeaderField(header, field, nullptr, block);
}

ErrorCode CDomainShaderVec4Translator::InitializePatchReadHeader(CIRInstructionList& block)
{
    CVec4RegisterMapDomain& map = *m_domainMap;
    const uint32_t header = map.GetUrbReadHeaderRegister();
    TARN_TRY(Ir(block).Rows(map.GetRowCount()).NoMask().Copy(IRRegister(header), IRRegister(map.GetPayloadHeaderRegister())));
    // Both slots of a read address the same patch.
    TARN_TRY(Ir(block).Width(2).NoMask().Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(header).Channels(0x3).Typed(IR_TYPE::F32),
                                                 {HalfChannel(map.GetPatchHandleRegister(), false, g_cHandleChannel)}));
    return SetHeaderField(block, header, g_cSlotMaskDword, 8, 24, g_cSlotMaskValue);
}

ErrorCode CDomainShaderVec4Translator::EmitPrologue(CIRInstructionList& block)
{
    CShader& shader = *GetShader();
    CVec4RegisterMapDomain& map = *m_domainMap;
    TARN_TRY(EmitProbeBegin(shader, PROBE_PATH::VEC4, 0, block));
    TARN_TRY(GetVec4Translator().EmitDenormModeSetup(shader, block));
    ScanOutputDeclarations();

    // Every declared output starts as (0, 0, 0, 1).
    uint32_t packed = 0;
    TARN_REQUIRE(PackVectorFloatImmediate(packed, {0.0F, 0.0F, 0.0F, 1.0F}));
    TARN_TRY(
        Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, IRRegister(map.GetStartValueRegister()), {IRImmediate(packed)}));
    const CShaderOutputDecl* outputs = Outputs();
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        if (outputs->IsDeclared(number))
            TARN_TRY(Ir(block).Copy(IRRegister(map.GetThirdTableRegister(number)), IRRegister(map.GetStartValueRegister())));
    }

    const CShaderInputDecl* patchConstants = DomainShader().GetDomainData().patchConstantInputs.Get();
    if (m_inputsPulled || (patchConstants && patchConstants->HasIndexing()))
        TARN_TRY(InitializePatchReadHeader(block));
    const CIRBuilder header = Ir(block).NoMask();
    TARN_TRY(header.Copy(IRRegister(map.GetUrbWriteHeaderRegister()), IRRegister(map.GetPayloadHeaderRegister())));
    // The primitive id is a value of the shader's, not a header field: a plain move.
    if (shader.GetProgramData().declaresPrimitiveId)
    {
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetVec4File10Register()).Typed(IR_TYPE::F32),
                                   {HalfChannel(map.GetPatchHandleRegister(), true, g_cHandleChannel)}));
    }
    TARN_TRY(header.Copy(IRRegister(map.GetAuxRegisterB()), IRRegister(map.GetPatchHandleRegister())));
    TARN_TRY(EmitCallStackSetup(block));

    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    if (inputs && inputs->HasIndexing() && GetInputCount() != GetMaxInputNumber() + 1)
    {
        const CShaderOutputDecl* signature = shader.GetInputSignature();
        TARN_TRY(EmitCompactionTable(
            block, GetMaxInputNumber(), [&](uint32_t number) { return signature && signature->IsDeclared(number); },
            {map.GetInputRankRegister(0), map.GetInputRankRegister(1)}, IR_TYPE::I32));
    }
    if (outputs && outputs->HasIndexing())
    {
        TARN_TRY(EmitCompactionTable(
            block, outputs->GetMaxNumber(), [&](uint32_t number) { return outputs->IsIndexed(number); },
            {map.GetOutputRankRegister(0), map.GetOutputRankRegister(1)}, IR_TYPE::I32));
    }
    return ErrorCode::Ok();
}

// ---- The patch reads

ErrorCode CDomainShaderVec4Translator::LoadStageInputSource(uint8_t flags, const CShaderInstruction& instruction, uint32_t source,
                                                            CIRInstructionList& block)
{
    CVec4RegisterMapDomain& map = *m_domainMap;
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    const auto checkPointIndex = [](const SShaderSourceRegisterToken& index) {
        TARN_REQUIRE(index.type == IL_REGISTER_TYPE::TEMPORARY || index.type == IL_REGISTER_TYPE::INPUT ||
                     index.type == IL_REGISTER_TYPE::CONSTANT_REGISTER);
        return ErrorCode::Ok();
    };
    SElementSource read;
    TARN_TRY(LoadElementSourceIndices(flags, instruction, source, checkPointIndex, read, block));
    TARN_TRY(EmitPatchRead(block, token.hasIndirectRegister, token.hasAccessRegister,
                           token.type == IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT, read.number, read.element, read.registerSwizzle,
                           read.elementSwizzle));
    CIRDataMovementRef moved;
    TARN_TRY(Ir(block).Copy(IRRegister(map.GetSlotRegister(source)), IRRegister(map.GetOperandTemporary(0)), &moved));
    ApplyFlags(*moved, flags);
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderVec4Translator::EmitPatchRead(CIRInstructionList& block, bool isRegisterRelative, bool isPointRelative,
                                                     bool isPatchConstant, uint32_t number, uint32_t point,
                                                     uint8_t registerSwizzle, uint8_t pointSwizzle)
{
    CVec4RegisterMapDomain& map = *m_domainMap;
    uint32_t offset = g_cPatchHeaderUnits + (isPatchConstant ? 0 : GetPatchConstantUnits());
    if (!isPointRelative && !isPatchConstant)
        offset += GetControlPointUnits() * point;
    if (!isRegisterRelative)
        offset += number;
    const uint32_t header = map.GetUrbReadHeaderRegister();
    if (!isRegisterRelative && !isPointRelative)
    {
        TARN_TRY(SetHeaderField(block, header, g_cFirstSlotOffsetDword, 0, 32, 0));
        TARN_TRY(SetHeaderField(block, header, g_cSecondSlotOffsetDword, 0, 32, 0));
    }
    else
    {
        TARN_TRY(SetPatchReadOffsets(block, isRegisterRelative, isPointRelative, number, point, registerSwizzle, pointSwizzle));
    }
    return Ir(block).AccessUrb(IR_OPCODE::VEC4_URB_READ,
                               {.offset = offset, .perSlotOffsets = true, .dispatch = VEC4_DISPATCH::DUAL_INSTANCE},
                               {IRRegister(map.GetOperandTemporary(0))}, {IRRegister(header)});
}

ErrorCode CDomainShaderVec4Translator::SetPatchReadOffsets(CIRInstructionList& block, bool isRegisterRelative,
                                                           bool isPointRelative, uint32_t number, uint32_t point,
                                                           uint8_t registerSwizzle, uint8_t pointSwizzle)
{
    CVec4RegisterMapDomain& map = *m_domainMap;
    const uint32_t registerIndex = map.GetOperandTemporary(0);
    const uint32_t pointIndex = map.GetOperandTemporary(1);
    const CIRBuilder ir = Ir(block);
    if (isPointRelative)
    {
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(pointIndex).Channels(0x1).Typed(IR_TYPE::I32),
                            {IRRegister(pointIndex).Channels(pointSwizzle), IRImmediate(point)}));
        const uint32_t scaled = isRegisterRelative ? pointIndex : registerIndex;
        TARN_TRY(ir.Rows(map.GetRowCount())
                     .NoMask()
                     .Vec4Alu(IR_OPCODE::VEC4_MUL_IMM_I32, IRRegister(scaled).Channels(0x1).Typed(IR_TYPE::I32),
                              {IRRegister(pointIndex).Channels(0x00), IRImmediate(GetControlPointUnits())}));
    }
    if (isRegisterRelative)
    {
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(registerIndex).Channels(0x1).Typed(IR_TYPE::I32),
                            {IRRegister(registerIndex).Channels(registerSwizzle), IRImmediate(number)}));
        if (isPointRelative)
        {
            TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(registerIndex).Channels(0x1).Typed(IR_TYPE::I32),
                                {IRRegister(registerIndex).Channels(0x00), IRRegister(pointIndex).Channels(0x00)}));
        }
    }
    // The offset of each slot, from the lower and the upper half of the index.
    const uint32_t header = map.GetUrbReadHeaderRegister();
    for (const bool isUpper : {false, true})
    {
        const SHeaderField field = {.dword = isUpper ? g_cSecondSlotOffsetDword : g_cFirstSlotOffsetDword,
                                    .dispatch = VEC4_DISPATCH::DUAL_INSTANCE,
                                    .fromUpperHalf = isUpper};
        CRefPtr<CIRHeaderFieldInstruction> copy;
        TARN_TRY(CreateHeaderFieldInstruction(copy, block.Pool(), IR_OPCODE::VEC4_HEADER_FIELD_COPY, GetPlatform(),
                                              GetExecutionWidth(), 2, field));
        copy->SetNoMask();
        copy->SetDestinationRegister(0, header);
        copy->Source(0).SetRegister(header);
        copy->Source(1).SetRegister(registerIndex);
        TARN_TRY(block.AppendInstruction(std::move(copy)));
    }
    return ErrorCode::Ok();
}

// ---- The factories

namespace
{

template <class Layer>
ErrorCode MakeLayer(CRefPtr<CDomainShaderVec4Translator>& made, const SHardwareWorkarounds& workarounds,
                    const PLATFORM_STR& platform, const SHardwareCapabilities& capabilities, CVec4RegisterMapDomain& registerMap,
                    CDomainShader& shader, const SDomainShaderKey& key, bool inputsPulled)
{
    return MakeInitialized<Layer>(made, workarounds, platform, capabilities, registerMap, shader, key, inputsPulled);
}

} // namespace

ErrorCode CreateDomainShaderVec4Translator(CRefPtr<CDomainShaderVec4Translator>& made, const SHardwareWorkarounds& workarounds,
                                           const PLATFORM_STR& platform, const SHardwareCapabilities& capabilities,
                                           CVec4RegisterMapDomain& registerMap, CDomainShader& shader,
                                           const SDomainShaderKey& key, bool inputsPulled)
{
    made = nullptr;
    if (platform.renderCoreFamily != RENDER_CORE_FAMILY::LOOM_A && platform.renderCoreFamily != RENDER_CORE_FAMILY::LOOM_B)
        return TARN_FAIL("the vec4 domain layer serves LoomA and LoomB");
    return MakeLayer<CDomainShaderVec4Translator>(made, workarounds, platform, capabilities, registerMap, shader, key,
                                                  inputsPulled);
}

ErrorCode CreateDomainShaderVec4TranslatorLoomC(CRefPtr<CDomainShaderVec4Translator>& made,
                                                const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                const SHardwareCapabilities& capabilities, CVec4RegisterMapDomain& registerMap,
                                                CDomainShader& shader, const SDomainShaderKey& key, bool inputsPulled)
{
    made = nullptr;
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST: break;
    default: return TARN_FAIL("the LoomC vec4 domain layer serves LoomC, LoomD and the newest core");
    }
    return MakeLayer<CDomainShaderVec4TranslatorLoomC>(made, workarounds, platform, capabilities, registerMap, shader, key,
                                                       inputsPulled);
}

} // namespace TARN
