// The geometry layer on the vec4 path: its modes, decided once for a compile, the scan of the special outputs, the function
// driver and the dispatch of the emits and cuts, and the factories of both generations.
#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "translate/initialized_object.h"

namespace TARN
{
namespace
{

/// Cut bits a 256-bit unit, and stream ids.
constexpr uint32_t g_cCutBitsPerUnit = 256;
// A stream id takes two bits, so a 256-bit unit holds half as many ids as cut bits.
constexpr uint32_t g_cStreamIdsPerUnit = 128;
/// The largest vertex limits that the control-data registers hold.
constexpr uint32_t g_cMaxCutBitVertices = 2048;
// 1024 ids of two bits make 2048 bits, the same room that 2048 cut bits need, so both limits come
// to 8 units.
constexpr uint32_t g_cMaxStreamIdVertices = 1024;
/// The declared maxima from which the control data of one instance fill more than half a register.
constexpr uint32_t g_cWideCutBitVertices = 128;
// 64 ids of two bits are 128 bits, as are 128 cut bits: half of a 256-bit register. The
// constructor compares with >=, so the exact half already counts as wide.
constexpr uint32_t g_cWideStreamIdVertices = 64;
/// A cut after every third vertex: word i of the pattern is entry i mod 3.
constexpr uint32_t g_cEveryThirdVertex[] = {0x24924924, 0x49249249, 0x92492492};

// The reserved code is handled exactly like a point list. Every choice between stream ids and cut
// bits goes through this test.
bool IsPointTopology(PRIMITIVE_TOPOLOGY_TYPE topology)
{
    return topology == PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST || topology == PRIMITIVE_TOPOLOGY_TYPE::RESERVED_1;
}

} // namespace

// The shader, the key and the register map are kept as pointers and must outlive the translator.
// The modes are copied, so Initialize can replace the vertex limit without touching the caller's
// struct.
CGeometryShaderVec4Translator::CGeometryShaderVec4Translator(const SHardwareWorkarounds& workarounds, uint32_t executionWidth,
                                                             const PLATFORM_STR& platform, CGeometryShader& shader,
                                                             const SHardwareCapabilities& capabilities,
                                                             const SGeometryShaderKey* key, CVec4RegisterMapGeometry& registerMap,
                                                             const SGeometryVec4Modes& modes)
    : CVec4StageTranslator(workarounds, platform, executionWidth, SHADER_TYPE::GEOMETRY, &shader, key, registerMap),
      m_geometryShader(&shader), m_key(key), m_geometryMap(&registerMap), m_modes(modes),
      m_userClipPlaneCount(capabilities.maxUserClipPlanes)
{
    const uint32_t declaredMaximum = shader.GetGeometryData().maxOutputVertexCount;
    // Any other emission mode keeps the member defaults: compile-time counters and no run-time cut
    // bits.
    if (modes.emissionMode == 1)
    {
        m_hasRunTimeCutBits = true;
        m_hasCompileTimeCounters = false;
        m_hasRunTimeCounters = true;
        // Decided from the declared maximum and the permissions alone, because the control-data
        // mode is not selected until Initialize. In dual dispatch a maximum of 128 with cut bits
        // allowed sets it and 127 does not; single dispatch never sets it.
        m_hasWideControlData = IsDualDispatch() && ((declaredMaximum >= g_cWideCutBitVertices && modes.mayUseCutBits) ||
                                                    (declaredMaximum >= g_cWideStreamIdVertices && modes.mayUseStreamIds));
    }
    // Where the label is not allowed, UpdateGeometryCounter allocates none and the label number
    // stays 0.
    m_isEndLabelAllowed = !(IsOpenGL() && shader.GetGeometryData().endsThreadLate);
}

CGeometryShaderVec4Translator::~CGeometryShaderVec4Translator() = default;

bool CGeometryShaderVec4Translator::IsOpenGL() const
{
    return Shader().GetClient() == CLIENT::OPENGL;
}

uint32_t CGeometryShaderVec4Translator::GetInstanceRows() const
{
    return GeometryMap().GetRowCount();
}

// The order of the steps matters: the vertex limit decides the control-data size, the header
// source decides the single-register layout, and the URB offset needs both results. The scan comes
// last since its final check reads the header source.
ErrorCode CGeometryShaderVec4Translator::Initialize()
{
    TARN_TRY(CVec4StageTranslator::Initialize());
    const SGeometryShaderData& data = Shader().GetGeometryData();
    // With run-time counters the number of emits is unknown here, so the declared maximum stands
    // in as the upper bound. This must come before the sizes below are computed from the limit.
    if (m_hasRunTimeCounters)
        m_modes.vertexLimit = data.maxOutputVertexCount;

    SelectControlDataMode();
    switch (m_controlDataMode)
    {
    case GEOMETRY_CONTROL_DATA_MODE::CUT_BITS:
        // The control-data registers and the cut pattern hold no more.
        TARN_REQUIRE(m_modes.vertexLimit <= g_cMaxCutBitVertices);
        // Rounds up to whole units: a limit of 256 gives 1, 257 gives 2, and 0 gives 0, which
        // leaves no room for control data in the entry.
        m_controlDataSize = (m_modes.vertexLimit + g_cCutBitsPerUnit - 1) / g_cCutBitsPerUnit;
        break;
    case GEOMETRY_CONTROL_DATA_MODE::STREAM_IDS:
        TARN_REQUIRE(m_modes.vertexLimit <= g_cMaxStreamIdVertices);
        // The same rounding with 128 ids a unit: a limit of 128 gives 1, 129 gives 2 and the
        // largest, 1024, gives 8.
        m_controlDataSize = (m_modes.vertexLimit + g_cStreamIdsPerUnit - 1) / g_cStreamIdsPerUnit;
        break;
    case GEOMETRY_CONTROL_DATA_MODE::NONE: break;
    }
    // Depends on the shader data alone, not on the control-data mode selected above.
    if (data.emitsStripsWithViewport)
        FillCutPattern();
    else
        m_cutPattern.fill(0);

    // A virtual call: LoomC and later decide this without regard to the client. The test for the
    // single-register layout and the check that ends the scan both read the result.
    SelectVertexHeaderSource();
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    // One output register and no header make a vertex that fits a single register. An OpenGL
    // shader that takes the header as it is keeps the ordinary layout.
    if (!m_modes.hasVertexHeader && outputs && outputs->GetCount() == 1)
        m_isSingleRegisterVertex = !(IsOpenGL() && m_takesHeaderAsIs);
    InitializeUrbOffset();
    if (m_modes.hasVertexHeader)
        TARN_TRY(ScanOutputDeclarations());
    return ErrorCode::Ok();
}

void CGeometryShaderVec4Translator::SelectControlDataMode()
{
    // Points never get cut bits: they get stream ids if allowed, else nothing. Other topologies
    // never get stream ids, so a strip with only stream ids allowed ends with no control data, and
    // one with both allowed gets cut bits.
    const PRIMITIVE_TOPOLOGY_TYPE topology = Shader().GetGeometryData().outputTopology;
    if (m_modes.mayUseStreamIds && IsPointTopology(topology))
        m_controlDataMode = GEOMETRY_CONTROL_DATA_MODE::STREAM_IDS;
    else if (IsPointTopology(topology) || !m_modes.mayUseCutBits)
        m_controlDataMode = GEOMETRY_CONTROL_DATA_MODE::NONE;
    else
        m_controlDataMode = GEOMETRY_CONTROL_DATA_MODE::CUT_BITS;
}

void CGeometryShaderVec4Translator::FillCutPattern()
{
    // Three words are 96 bits, a multiple of 3, so the pattern repeats exactly. Word 0 sets bits
    // 2, 5 .. 29; word 1 starts at bit 0, which is vertex 32; word 2 starts at bit 1, vertex 65;
    // word 3 is at bit 2 again, vertex 98.
    for (uint32_t word = 0; word < g_cCutPatternWords; ++word)
        m_cutPattern[word] = g_cEveryThirdVertex[word % std::size(g_cEveryThirdVertex)];
    // The cuts are now fixed at compile time, so this takes back what the constructor set for
    // emission mode 1.
    m_hasRunTimeCutBits = false;
}

void CGeometryShaderVec4Translator::SelectVertexHeaderSource()
{
    m_takesHeaderAsIs = IsOpenGL() && !Shader().GetGeometryData().writesPosition;
}

void CGeometryShaderVec4Translator::InitializeUrbOffset()
{
    // The size counts 256-bit units, but the single-register layout counts offsets in single
    // registers, two to a unit. One unit of control data therefore puts the first vertex at offset
    // 2 there, and at 1 otherwise.
    m_urbOffset = m_isSingleRegisterVertex ? 2 * m_controlDataSize : m_controlDataSize;
}

ErrorCode CGeometryShaderVec4Translator::ScanOutputDeclarations()
{
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    // The maximum number is itself a register, hence the inclusive bound; gaps in the numbering
    // are skipped below.
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        const uint32_t mask = MaskBits(outputs->GetMask(number));
        // Starts true and is cleared by the first channel with another usage, so a register counts
        // as the position only if all its channels have that usage.
        bool isPosition = true;
        bool hasPointSize = false;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL(channel));
            isPosition = isPosition && usage == SHADER_USAGE::POSITION;
            switch (usage)
            {
            case SHADER_USAGE::CLIP_DISTANCE:
            case SHADER_USAGE::CULL_DISTANCE: {
                uint32_t index = 0;
                // Looks for the register among those already recorded, so that several channels of
                // one register share an entry. Clip distances in x and y of register 3 give one
                // entry with mask 0x3; a distance in register 4 then opens the second.
                while (index < m_clipDistanceCount && m_clipDistanceRegisters[index] != number)
                    ++index;
                if (index == m_clipDistanceCount)
                {
                    // Two registers of distances are all that the vertex header has room for.
                    TARN_REQUIRE(m_clipDistanceCount < g_cMaxClipDistanceRegisters);
                    m_clipDistanceRegisters[m_clipDistanceCount++] = number;
                }
                m_clipDistanceMasks[index] |= static_cast<uint8_t>(1u << channel);
                break;
            }
            case SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX:
                m_hasLayer = true;
                // A later channel or register with this usage overwrites an earlier one; the
                // viewport index below behaves the same way.
                m_layerRegister = number;
                m_layerChannel = channel;
                break;
            case SHADER_USAGE::VIEWPORT_INDEX:
                m_hasViewport = true;
                m_viewportRegister = number;
                m_viewportChannel = channel;
                break;
            case SHADER_USAGE::POINT_SIZE:
                // Within a register the first channel that is in the mask wins. The flag starts
                // anew for each register, so a later register with a point size replaces an
                // earlier one.
                if (IsOpenGL() && (mask >> channel & 1) != 0 && !hasPointSize)
                {
                    hasPointSize = true;
                    m_hasPointSize = true;
                    m_pointSizeRegister = number;
                    m_pointSizeChannel = channel;
                }
                break;
            default: break;
            }
        }
        if (isPosition)
        {
            m_hasPosition = true;
            m_positionRegister = number;
        }
    }
    // Without a position there is nothing to build header B from, so this is accepted only when
    // the header is taken as it is.
    TARN_REQUIRE(m_hasPosition || m_takesHeaderAsIs);
    return ErrorCode::Ok();
}

// ---- Stage questions

uint32_t CGeometryShaderVec4Translator::GetStageInstanceCount() const
{
    // This question cannot return an error, so the code of the lookup is dropped and the count
    // starts from a defined value.
    uint32_t count = 1;
    (void)GetVerticesPerPrimitive(count);
    return count;
}

uint32_t CGeometryShaderVec4Translator::GetInputCount() const
{
    return CountInputPlaces(Shader().GetInputDeclarations(), Dispatch() == VEC4_DISPATCH::DUAL_INSTANCE);
}

uint32_t CGeometryShaderVec4Translator::GetInputPlace(uint32_t number) const
{
    // Uses the same declarations and the same pairing flag as GetInputCount; the two must stay
    // alike, or places and count would describe different blocks.
    return CountInputPlaces(Shader().GetInputDeclarations(), Dispatch() == VEC4_DISPATCH::DUAL_INSTANCE, number);
}

void CGeometryShaderVec4Translator::UpdateGeometryCounter()
{
    // With compile-time counters there is no label and its number stays 0. Each call that passes
    // the test takes a fresh number and replaces the last.
    if (m_hasRunTimeCounters && m_isEndLabelAllowed)
        m_endLabel = AllocateLabelNumber();
}

ErrorCode CGeometryShaderVec4Translator::LoadStageInputSource(uint8_t flags, const CShaderInstruction& instruction,
                                                              uint32_t source, CIRInstructionList& block)
{
    return TranslateIndexedInputSource(flags, instruction, source, block);
}

// ---- Translation

ErrorCode CGeometryShaderVec4Translator::TranslateBodyInstruction(uint32_t index, const CShaderInstructionList& list,
                                                                  CIRInstructionList& block)
{
    // A shader that declares no vertices gets its prologue and epilogue only.
    if (Shader().GetGeometryData().maxOutputVertexCount == 0)
        return ErrorCode::Ok();
    return TranslateInstruction(index, list, block);
}

ErrorCode CGeometryShaderVec4Translator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                              CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    // Set before the dispatch, so that the block carries the id of this IL instruction whichever
    // branch translates it.
    block.SetId(il->GetProfileInstructionIndex());
    switch (il->GetOpcode())
    {
    case IL_OPCODE::CUT:
    // CutPrimitive receives only the block, so a stream operand of the cut is not read; an emit
    // gets the whole instruction.
    case IL_OPCODE::CUT_STREAM: return CutPrimitive(block);
    case IL_OPCODE::EMIT:
    case IL_OPCODE::EMIT_STREAM: return EmitVertex(*il, block);
    case IL_OPCODE::EMIT_THEN_CUT:
    // The emit must come first, since the cut belongs to the vertex just emitted: the run-time
    // update marks the one before the counter. If the emit fails, no cut follows.
    case IL_OPCODE::EMIT_THEN_CUT_STREAM: TARN_TRY(EmitVertex(*il, block)); return CutPrimitive(block);
    default: return GetVec4Translator().TranslateInstruction(index, list, block);
    }
}

// ---- LoomC and later

CGeometryShaderVec4TranslatorLoomC::CGeometryShaderVec4TranslatorLoomC(
    const SHardwareWorkarounds& workarounds, uint32_t executionWidth, const PLATFORM_STR& platform, CGeometryShader& shader,
    const SHardwareCapabilities& capabilities, const SGeometryShaderKey* key, CVec4RegisterMapGeometry& registerMap,
    const SGeometryVec4Modes& modes)
    : CGeometryShaderVec4Translator(workarounds, executionWidth, platform, shader, capabilities, key, registerMap, modes),
      m_modeFlag(modes.emissionMode == 1 ? 0 : 1)
{
    // Bank slot 0 is taken by the vertex count that BeforeFinalWrite puts there, so the control
    // data cannot start at the base layer's slot 0.
    SetControlDataStart(2);
}

void CGeometryShaderVec4TranslatorLoomC::SelectVertexHeaderSource()
{
    // With no test of the client, a shader without a position passes the check at the end of the
    // scan for every client here.
    SetTakesHeaderAsIs(!Shader().GetGeometryData().writesPosition);
}

// Adds to the offset already stored, which is 0 when Initialize makes its one call; a second call
// would add the sizes again. Two units of control data with run-time counters give 3, with
// compile-time counters 2.
void CGeometryShaderVec4TranslatorLoomC::InitializeUrbOffset()
{
    // Never doubled; the vertex count takes the first unit when it is only known at run time.
    SetCompileTimeUrbOffset(GetCompileTimeUrbOffset() + GetControlDataSize() + (HasRunTimeCounters() ? 1 : 0));
}

ErrorCode CGeometryShaderVec4TranslatorLoomC::BeforeFinalWrite(CIRInstructionList& block)
{
    CVec4RegisterMapGeometry& map = GeometryMap();
    // The swizzle 0x00 spreads x of the counter register, the vertex count, over the channels; the
    // next URB offset in w is left out.
    return Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(map.GetBankRegister(0, 0)),
                             {IRRegister(map.GetCounterRegister()).Channels(0x00)});
}

// ---- The factories

namespace
{

// Shared by both factories; Layer must derive from the base translator, since the result is handed
// out through a reference to that type.
template <class Layer>
ErrorCode CreateGeometryLayer(CRefPtr<CGeometryShaderVec4Translator>& made, const SHardwareWorkarounds& workarounds,
                              uint32_t executionWidth, const PLATFORM_STR& platform, CGeometryShader& shader,
                              const SHardwareCapabilities& capabilities, const SGeometryShaderKey* key,
                              CVec4RegisterMapGeometry& registerMap, const SGeometryVec4Modes& modes)
{
    return MakeInitialized<Layer>(made, workarounds, executionWidth, platform, shader, capabilities, key, registerMap, modes);
}

} // namespace

ErrorCode CreateGeometryShaderVec4Translator(CRefPtr<CGeometryShaderVec4Translator>& made,
                                             const SHardwareWorkarounds& workarounds, uint32_t executionWidth,
                                             const PLATFORM_STR& platform, CGeometryShader& shader,
                                             const SHardwareCapabilities& capabilities, const SGeometryShaderKey* key,
                                             CVec4RegisterMapGeometry& registerMap, const SGeometryVec4Modes& modes)
{
    // Cleared first, so that a family refused below leaves no earlier object in the caller's
    // reference.
    made = nullptr;
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
    case RENDER_CORE_FAMILY::LOOM_B:
        return CreateGeometryLayer<CGeometryShaderVec4Translator>(made, workarounds, executionWidth, platform, shader,
                                                                  capabilities, key, registerMap, modes);
    default: return TARN_FAIL("the geometry layer of LoomA serves LoomA and LoomB");
    }
}

ErrorCode CreateGeometryShaderVec4TranslatorLoomC(CRefPtr<CGeometryShaderVec4Translator>& made,
                                                  const SHardwareWorkarounds& workarounds, uint32_t executionWidth,
                                                  const PLATFORM_STR& platform, CGeometryShader& shader,
                                                  const SHardwareCapabilities& capabilities, const SGeometryShaderKey* key,
                                                  CVec4RegisterMapGeometry& registerMap, const SGeometryVec4Modes& modes)
{
    made = nullptr;
    // The two factories accept disjoint families, because the layers place the vertex count and
    // the first vertex differently in the URB entry.
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST:
        // The caller holds the object by its base type and reaches the overrides through virtual
        // calls; GetModeFlag is not virtual and needs the derived type.
        return CreateGeometryLayer<CGeometryShaderVec4TranslatorLoomC>(made, workarounds, executionWidth, platform, shader,
                                                                       capabilities, key, registerMap, modes);
    default: return TARN_FAIL("the geometry layer of LoomC serves LoomC, LoomD and the newest core");
    }
}

} // namespace TARN
