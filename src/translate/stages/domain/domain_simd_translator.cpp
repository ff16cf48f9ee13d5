/*
 * Declares the registers that a domain thread starts with and emits the code that runs before the
 * shader's main function, for LoomC and for LoomD. BuildPayloadDeclarations lays out the common
 * registers and leaves the patch data to a virtual step, which LoomC packs in pairs and LoomD
 * spreads to one register each. The prologue also scans the output declarations into m_scan and
 * m_clipCullChannels; the output write reads both, so the prologue has to be emitted before the
 * epilogue. The stage driver word decides whether the control points are in the payload.
 */
#include "translate/stages/domain/domain_simd_translator.h"

#include "compiler/shader/stages/domain_shader.h"
#include "compiler/target/capabilities.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/stage/stage_moves.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

#include <bit>

namespace TARN
{
namespace
{

// BuildPayloadDeclarations adds 1 before it divides by this, which rounds up for a value of 2 and
// for no larger one, so the two have to change together.
constexpr uint32_t g_cPlanesPerRegister = 2;
/// The element of the thread header that holds the primitive id.
constexpr uint32_t g_cHeaderPrimitiveIdElement = 1;

} // namespace

// The key is held by reference and the register map by pointer, neither of them owned, so both
// must outlive the translator. The clip plane limit is copied out of the capabilities.
CDomainShaderSimdTranslatorLoomC::CDomainShaderSimdTranslatorLoomC(const SHardwareWorkarounds& workarounds,
                                                                   const PLATFORM_STR& platform, CDomainShader& shader,
                                                                   const SHardwareCapabilities& capabilities,
                                                                   const SDomainShaderKey& key,
                                                                   CSimdRegisterMapDomain& registerMap, uint32_t stageDriverWord)
    : CSimdStageTranslator(workarounds, platform, SHADER_TYPE::DOMAIN_SHADER, shader, &key, registerMap, stageDriverWord),
      m_key(key), m_domainMap(&registerMap), m_clipCullCapacity(capabilities.maxUserClipPlanes)
{
}

ErrorCode CDomainShaderSimdTranslatorLoomC::Initialize()
{
    // The base sets up first. The room reserved next equals the limit handed to the output scan,
    // and a failed allocation comes back as the error.
    TARN_TRY(CSimdStageTranslator::Initialize());
    return ErrorCode::Allocated(m_clipCullChannels.Reserve(m_clipCullCapacity));
}

CDomainShader& CDomainShaderSimdTranslatorLoomC::DomainShader() const
{
    return static_cast<CDomainShader&>(Shader());
}

const CShaderOutputDecl* CDomainShaderSimdTranslatorLoomC::Outputs() const
{
    return Shader().GetOutputDeclarations();
}

bool CDomainShaderSimdTranslatorLoomC::HasClipDistances() const
{
    return Shader().GetProgramData().hasClipCullOutput;
}

uint32_t CDomainShaderSimdTranslatorLoomC::GetControlPointCount() const
{
    // A count of 0 in the key counts as not given, and the shader's own count holds. The result
    // sets how many control points the payload loops walk, so it shapes the register layout.
    if (Shader().GetClient() == CLIENT::OPENGL && m_key.inputControlPointCount != 0)
        return m_key.inputControlPointCount;
    return DomainShader().GetDomainData().inputControlPointCount;
}

// ---- Declarations

uint32_t CDomainShaderSimdTranslatorLoomC::GetInputCount() const
{
    const CShaderOutputDecl* signature = Shader().GetInputSignature();
    return CountDeclarations(signature);
}

uint32_t CDomainShaderSimdTranslatorLoomC::GetMaxInputNumber() const
{
    const CShaderOutputDecl* signature = Shader().GetInputSignature();
    return signature ? signature->GetMaxNumber() : 0;
}

uint32_t CDomainShaderSimdTranslatorLoomC::GetPatchConstantCount() const
{
    const CShaderOutputDecl* signature = DomainShader().GetDomainData().patchConstantSignature.Get();
    return CountDeclarations(signature);
}

uint32_t CDomainShaderSimdTranslatorLoomC::GetPatchConstantSpan() const
{
    return CountUpToHighest(DomainShader().GetDomainData().patchConstantSignature.Get());
}

bool CDomainShaderSimdTranslatorLoomC::IsPatchConstantDeclared(uint32_t input) const
{
    const CShaderOutputDecl* signature = DomainShader().GetDomainData().patchConstantSignature.Get();
    return signature && signature->IsDeclared(input);
}

// ---- The payload

ErrorCode CDomainShaderSimdTranslatorLoomC::BuildPayloadDeclarations()
{
    CSimdRegisterMapDomain& map = *m_domainMap;
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_POINT_U, 1, map.GetDomainPointRegister(0), 0, 0));
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_POINT_V, 1, map.GetDomainPointRegister(1), 0, 0));
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_POINT_W, 1, map.GetDomainPointRegister(2), 0, 0));
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_OUTPUT_HANDLE, 1, map.GetOutputHandleRegister(), 0, 0));
    if (GetPlatform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_D && IsDualPatchDispatch())
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_SPLIT_HEADER, 1, map.GetSplitHeaderRegister(), 0, 0));
    // Enabled planes are packed by rank, two to a register.
    const uint32_t planeRegisters = static_cast<uint32_t>(std::popcount(m_key.clipPlaneMask) + 1) / g_cPlanesPerRegister;
    // A mask of 0b10110 enables three planes, which need (3 + 1) / 2 = 2 registers. A mask of 0
    // gives 1 / 2 = 0, and no register is declared.
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_CLIP_PLANES, 1, map.GetClipPlaneRegister(index), index, 0));

    TARN_TRY(DeclareConstantPairs(PAYLOAD_USAGE::DOMAIN_CONSTANT_PAIR));
    TARN_TRY(DeclareLayoutPayloadRegisters(nullptr));
    // A virtual call: LoomD replaces this part alone and keeps the declarations above.
    return BuildPatchDataPayload();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::BuildPatchDataPayload()
{
    CSimdRegisterMapDomain& map = *m_domainMap;
    const SDomainShaderData& data = DomainShader().GetDomainData();
    const CShaderOutputDecl* constants = data.patchConstantSignature.Get();
    // Nothing is pushed when the shader reads no patch constant; the payload follows the signature's layout.
    if (HasDeclarations(data.patchConstantInputs.Get()) && HasDeclarations(constants))
    {
        for (uint32_t number = 0; number <= constants->GetMaxNumber(); number += 2)
        {
            // A skipped pair keeps its place, since the index comes from the register number:
            // registers 6 and 7 belong to pair 3 even with nothing declared below them.
            if (!IsPairDeclared(*constants, number))
                continue;
            const uint32_t pair = number / 2;
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_PATCH_CONSTANT, 1, map.GetFile13ElementRegister(pair),
                                                   pair, 0));
        }
    }

    const CShaderOutputDecl* inputs = Shader().GetInputSignature();
    if (GetStageDriverWord() != 0 || !HasDeclarations(inputs))
        return ErrorCode::Ok();
    // The pairs are counted over every pair of every control point, declared or not.
    uint32_t element = 0;
    for (uint32_t point = 0; point < GetControlPointCount(); ++point)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); number += 2, ++element)
        {
            // The continue still steps `element`. With 4 as the highest register a control point
            // takes three pairs, so registers 2 and 3 of point 2 are at 2 x 3 + 1 = 7.
            if (!IsPairDeclared(*inputs, number))
                continue;
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_CONTROL_POINT, 1,
                                                   map.GetFile2ElementRegisterClamped(element, 0, 0, 0), point, number / 2));
        }
    }
    return ErrorCode::Ok();
}

// ---- The output scan

ErrorCode CDomainShaderSimdTranslatorLoomC::ScanOutputDeclaration()
{
    // This emits no code: it fills m_scan and the distance list, within the capacity that
    // Initialize reserved, for PrepareVertexHeader to read.
    return ScanVertexOutputs(Outputs(), POINT_SIZE_CHOICE::FIRST_OF_LAST_REGISTER, m_clipCullCapacity, m_scan,
                             m_clipCullChannels);
}

// ---- The prologue

ErrorCode CDomainShaderSimdTranslatorLoomC::ZeroOutputs(CIRInstructionList& block, uint32_t zero)
{
    return TARN::ZeroOutputs(Ir(block), *m_domainMap, Outputs(), zero);
}

ErrorCode CDomainShaderSimdTranslatorLoomC::ZeroHeaderGroup(CIRInstructionList& block, uint32_t group, uint32_t zero)
{
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // Groups 2 and 3 of the vertex header are clip groups 0 and 1, hence the subtraction.
        // Callers must stay within 0 to 3.
        const uint32_t target = group == 0   ? m_domainMap->GetHeaderRegister(channel)
                                : group == 1 ? m_domainMap->GetPositionRegister(channel)
                                             : m_domainMap->GetClipGroupRegister(group - 2, channel);
        TARN_TRY(Ir(block).Copy(IRRegister(target), IRRegister(zero)));
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::EmitIndexingSetup(CIRInstructionList& block)
{
    CShader& shader = Shader();
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const CShaderOutputDecl* outputs = Outputs();
    const CShaderInputDecl* patchConstants = DomainShader().GetDomainData().patchConstantInputs.Get();
    const CShaderIndexedTemporaryArrayDecl* arrays = shader.GetIndexedTemporaryArrayDeclarations();
    const bool readsInputs = GetStageDriverWord() != 1;
    const bool hasIndexedInputs = readsInputs && inputs && inputs->HasIndexing();
    const bool hasIndexedOutputs = outputs && outputs->HasIndexing();
    // Indexed access to any one of the inputs, outputs, patch constants or temporary arrays calls
    // for the set-up, which is emitted once however many of them need it.
    if (hasIndexedInputs || hasIndexedOutputs || (patchConstants && patchConstants->HasIndexing()) || (HasDeclarations(arrays)))
        TARN_TRY(GetSimdTranslator().EmitInstanceSetup(block));

    // A table is needed where the numbering has gaps: registers 0, 1 and 3 give a count of 3
    // against 3 + 1 = 4. Registers 0, 1 and 2 give 3 against 3, and the number is already the
    // rank.
    if (hasIndexedInputs && GetInputCount() != GetMaxInputNumber() + 1)
        TARN_TRY(EmitRankTable(block, m_domainMap->GetInputCompactionRegister(), *inputs, GetMaxInputNumber()));
    if (hasIndexedOutputs && GetOutputCount() != GetMaxOutputNumber() + 1)
        TARN_TRY(EmitRankTable(block, m_domainMap->GetOutputCompactionRegister(), *outputs, GetMaxOutputNumber()));
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomC::EmitDomainPrologue(CIRInstructionList& block)
{
    CShader& shader = Shader();
    CSimdRegisterMapDomain& map = *m_domainMap;
    TARN_TRY(EmitProbeBegin(shader, PROBE_PATH::SIMD, 0, block));
    if (block.Id() == g_cOriginNone)
        block.SetId(g_cOriginPrologue);
    TARN_TRY(GetSimdTranslator().EmitProgramSetupStatus(shader, block));
    const CIRBuilder ir = Ir(block);
    const uint32_t zero = map.NewRegister();
    TARN_TRY(ir.Mov(IRRegister(zero), IRImmediate(0u)));
    // Outputs of an OpenGL shader that the program leaves unwritten read as 0.
    if (shader.GetClient() == CLIENT::OPENGL)
        TARN_TRY(ZeroOutputs(block, zero));
    // The thread header holds the primitive id in a single element; the broadcast spreads it over
    // the lanes, in as many rows as the map has.
    TARN_TRY(ir.Rows(map.GetRowCount())
                 .Move(IR_OPCODE::BROADCAST, {IRRegister(map.GetFile10Register())},
                       {IRElement(map.GetPayloadHeaderRegister(), g_cHeaderPrimitiveIdElement)}));
    TARN_TRY(ScanOutputDeclaration());
    // Both clip groups are sent whole, so a distance that the epilogue leaves unwritten must hold
    // 0 by then. With three declared distances and no user planes, channel 3 of the first group
    // and all of the second keep it.
    if (HasClipDistances())
    {
        TARN_TRY(ZeroHeaderGroup(block, 2, zero));
        TARN_TRY(ZeroHeaderGroup(block, 3, zero));
    }
    TARN_TRY(EmitCallStackSetup(block));
    return EmitIndexingSetup(block);
}

// ---- LoomD

ErrorCode CDomainShaderSimdTranslatorLoomD::BuildPatchDataPayload()
{
    CSimdRegisterMapDomain& map = DomainMap();
    // The payload delivers the primitive id straight into the register that the LoomC prologue
    // fills by a broadcast, so the LoomD prologue has none.
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_PRIMITIVE_ID, 1, map.GetFile10Register(), 0, 0));
    const SDomainShaderData& data = DomainShader().GetDomainData();
    const CShaderOutputDecl* constants = data.patchConstantSignature.Get();
    if (HasDeclarations(data.patchConstantInputs.Get()) && HasDeclarations(constants))
    {
        // The index is the register number itself here, with no halving; an undeclared constant
        // gets no declaration, and the ones after it do not move up.
        for (uint32_t number = 0; number <= constants->GetMaxNumber(); ++number)
        {
            if (constants->IsDeclared(number))
                TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_PATCH_CONSTANT, 1,
                                                       map.GetFile13ElementRegister(number), number, 0));
        }
    }

    const CShaderOutputDecl* inputs = Shader().GetInputSignature();
    if (GetStageDriverWord() != 0 || !HasDeclarations(inputs))
        return ErrorCode::Ok();
    // Element k of control point p and register r is p x (highest register + 1) + r.
    uint32_t element = 0;
    for (uint32_t point = 0; point < GetControlPointCount(); ++point)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); ++number, ++element)
        {
            // With 4 as the highest register, register 3 of point 2 is element 2 x 5 + 3 = 13;
            // undeclared registers are counted but not declared.
            if (inputs->IsDeclared(number))
                TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::DOMAIN_CONTROL_POINT, 1,
                                                       map.GetFile2ElementRegisterClamped(element, 0, 0, 0), point, number));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CDomainShaderSimdTranslatorLoomD::EmitHeaderSplit(CIRInstructionList& block)
{
    CSimdRegisterMapDomain& map = DomainMap();
    CRefPtr<CIRDualPatchCopyInstruction> split;
    // The instruction is made from the block's pool but joins the block only when it is appended,
    // after its destination and source are set.
    TARN_TRY(CreateDualPatchCopyInstruction(split, block.Pool(), IR_OPCODE::DUAL_PATCH_SPREAD_HANDLES, GetExecutionWidth(),
                                            map.GetRowCount()));
    split->SetDestinationRegister(0, map.GetSplitHeaderRegister());
    split->Source(0).SetRegister(map.GetPayloadHeaderRegister());
    return block.AppendInstruction(CIRInstructionRef(split));
}

// Replaces the LoomC prologue and does not call it, so a step that both need has to be added in
// both.
ErrorCode CDomainShaderSimdTranslatorLoomD::EmitDomainPrologue(CIRInstructionList& block)
{
    CShader& shader = Shader();
    CSimdRegisterMapDomain& map = DomainMap();
    if (block.Id() == g_cOriginNone)
        block.SetId(g_cOriginPrologue);
    TARN_TRY(GetSimdTranslator().EmitProgramSetupStatus(shader, block));
    const uint32_t zero = map.NewRegister();
    TARN_TRY(Ir(block).Mov(IRRegister(zero), IRImmediate(0u)));
    // Outputs are cleared for every client here, where LoomC clears them for OpenGL alone.
    TARN_TRY(ZeroOutputs(block, zero));
    // The first output message sends the header and position groups whether or not the shader
    // writes them; clearing them makes an absent point size, array index or viewport index go out
    // as 0.
    TARN_TRY(ZeroHeaderGroup(block, 0, zero));
    TARN_TRY(ZeroHeaderGroup(block, 1, zero));
    TARN_TRY(ScanOutputDeclaration());
    // HasClipDistances is private to the base class, so the flag that it returns is read here
    // directly.
    if (shader.GetProgramData().hasClipCullOutput)
    {
        TARN_TRY(ZeroHeaderGroup(block, 2, zero));
        TARN_TRY(ZeroHeaderGroup(block, 3, zero));
    }
    TARN_TRY(EmitCallStackSetup(block));
    TARN_TRY(EmitHeaderSplit(block));
    return EmitIndexingSetup(block);
}

// ---- The factories

ErrorCode CreateDomainShaderSimdTranslator(CRefPtr<CDomainShaderSimdTranslatorLoomC>& made,
                                           const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                           const SHardwareCapabilities& capabilities, const SDomainShaderKey& key,
                                           CSimdRegisterMapDomain& registerMap, CDomainShader& shader, uint32_t stageDriverWord)
{
    // Cleared first, so that a refused family leaves the caller with an empty pointer and not with
    // an earlier translator.
    made.Reset();
    if (!IsSimdStageFamily(platform.renderCoreFamily))
        return TARN_FAIL("the SIMD domain layer serves LoomC, LoomD and the newest core");
    // This makes the LoomC class for each accepted family, LoomD included; the one-register layout
    // and dual-patch dispatch come from the factory below. The arguments follow the constructor's
    // order, with the shader third, and not this function's.
    return MakeInitialized<CDomainShaderSimdTranslatorLoomC>(made, workarounds, platform, shader, capabilities, key, registerMap,
                                                             stageDriverWord);
}

ErrorCode CreateDomainShaderSimdTranslatorLoomD(CRefPtr<CDomainShaderSimdTranslatorLoomC>& made,
                                                const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                const SHardwareCapabilities& capabilities, const SDomainShaderKey& key,
                                                CSimdRegisterMapDomain& registerMap, CDomainShader& shader,
                                                uint32_t stageDriverWord,
                                                CDomainShaderSimdTranslatorLoomD::DISPATCH_MODE dispatchMode)
{
    made.Reset();
    if (platform.renderCoreFamily != RENDER_CORE_FAMILY::LOOM_D)
        return TARN_FAIL("the LoomD domain layer serves LoomD only");
    // The caller holds a pointer to the LoomC base; the patch data payload, the prologue and
    // IsDualPatchDispatch reach LoomD's versions through virtual calls.
    return MakeInitialized<CDomainShaderSimdTranslatorLoomD>(made, workarounds, platform, shader, capabilities, key, registerMap,
                                                             stageDriverWord, dispatchMode);
}

} // namespace TARN
