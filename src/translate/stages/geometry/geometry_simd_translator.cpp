/*
 * Fixes the compile-time decisions of the geometry stage and routes each IL instruction to the
 * vertex, cut or common SIMD code. Initialize settles the output topology, vertex limit,
 * control-data format and size, and the first vertex's write offset, in that order because each
 * step reads members set by earlier ones. It then scans the output declarations for the channels
 * that need special treatment. The prologue, payload and vertex code read the resulting members,
 * so nothing may be emitted before Initialize has succeeded. During the body, emits and cuts are
 * handled here and other opcodes go to the base class.
 */
#include "translate/stages/geometry/geometry_simd_translator.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// Output topology codes of triangles that no front-end name covers.
constexpr uint32_t g_cTriangleTopologyCodes[] = {19, 20, 21};
/// Dwords in a 32-byte register row.
constexpr uint32_t g_cRowsPerDword = 8;

} // namespace

// The key is held by reference and the register map by raw pointer, so both must outlive the
// translator; the settings are copied. The vertex limit starts as the driver's emit count, which
// Initialize replaces when vertices are counted at run time. The thread-end label is given up only
// for an OpenGL shader that ends its thread late.
CGeometryShaderSimdTranslator::CGeometryShaderSimdTranslator(const SHardwareWorkarounds& workarounds,
                                                             const PLATFORM_STR& platform, CGeometryShader& shader,
                                                             uint32_t clipDistanceCapacity, const SGeometryShaderKey& key,
                                                             CSimdRegisterMapGeometry& registerMap,
                                                             const SGeometryLayerSettings& settings)
    : CSimdStageTranslator(workarounds, platform, SHADER_TYPE::GEOMETRY, shader, &key, registerMap, settings.inputMode),
      m_key(key), m_geometryMap(&registerMap), m_settings(settings), m_clipDistanceCapacity(clipDistanceCapacity),
      m_hasStaticVertexCount(!settings.countsVerticesAtRunTime), m_vertexLimit(settings.emitCount),
      m_useThreadEndLabel(!(shader.GetClient() == CLIENT::OPENGL && shader.GetGeometryData().endsThreadLate))
{
}

CGeometryShader& CGeometryShaderSimdTranslator::GeometryShader() const
{
    // The downcast holds because the constructor accepts only a CGeometryShader and hands that
    // object to the base class.
    return static_cast<CGeometryShader&>(Shader());
}

const SGeometryShaderData& CGeometryShaderSimdTranslator::GeometryData() const
{
    return GeometryShader().GetGeometryData();
}

const CShaderOutputDecl* CGeometryShaderSimdTranslator::Outputs() const
{
    return Shader().GetOutputDeclarations();
}

uint32_t CGeometryShaderSimdTranslator::MaxOutputVertexCount() const
{
    // This is the limit that the shader declares. It can differ from m_vertexLimit, which holds
    // the counted emits when the count is static.
    return GeometryData().maxOutputVertexCount;
}

bool CGeometryShaderSimdTranslator::UsesClipDistances() const
{
    return Shader().GetProgramData().hasClipCullOutput;
}

bool CGeometryShaderSimdTranslator::EndsThreadLate() const
{
    return GeometryData().endsThreadLate;
}

// ---- The decisions of the compile

ErrorCode CGeometryShaderSimdTranslator::Initialize()
{
    // An output topology that makes no primitive leaves no vertex count to compare the limit with: nothing is translated.
    (void)ClassifyOutputTopology();
    // This has to come before the control data is sized and checked, since both work from the
    // vertex limit.
    if (!m_hasStaticVertexCount)
        m_vertexLimit = MaxOutputVertexCount();
    ChooseControlDataFormat();
    if (m_controlDataFormat != GEOMETRY_CONTROL_DATA_FORMAT::NONE)
        ComputeControlDataSize();
    // The words of the control data hold 2048 cut bits or 1024 stream ids; a larger limit has no room for its bits.
    const uint32_t bitsPerVertex = m_controlDataFormat == GEOMETRY_CONTROL_DATA_FORMAT::STREAM_IDS ? 2 : 1;
    // The product is taken in 64 bits so that a huge vertex limit cannot wrap around and pass.
    // With stream ids, 1024 vertices need 2048 bits and fit, while 1025 need 2050 and fail.
    if (m_controlDataFormat != GEOMETRY_CONTROL_DATA_FORMAT::NONE &&
        static_cast<uint64_t>(m_vertexLimit) * bitsPerVertex > 32 * g_cControlDataWords)
        return TARN_FAIL("the vertex limit takes more control data than a thread holds");
    m_staticControlData.fill(0);
    // Vertices start behind the control data, at two slots a row, and a run-time count moves them
    // two slots further. For 300 vertices with cut bits there are 2 rows, so the offset is 4 with
    // a static count and 6 with a run-time one. The prologue loads this value into the
    // write-offset register.
    m_entryWriteOffset = 2 * m_controlDataRows + (m_hasStaticVertexCount ? 0 : 2);
    TARN_TRY(ScanOutputDeclarations());
    // The base class is initialized last, once the size check and the output scan have succeeded.
    return CSimdStageTranslator::Initialize();
}

// On failure m_outputPrimitiveVertices keeps its initial 0. Initialize ignores the error on
// purpose, and TranslatesInstructions later reads that 0 as a reason to translate no body
// instruction.
ErrorCode CGeometryShaderSimdTranslator::ClassifyOutputTopology()
{
    const auto code = static_cast<uint32_t>(GeometryData().outputTopology);
    switch (GeometryData().outputTopology)
    {
    case PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST: m_outputPrimitiveVertices = 1; return ErrorCode::Ok();
    case PRIMITIVE_TOPOLOGY_TYPE::LINE_LIST:
    case PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP: m_outputPrimitiveVertices = 2; return ErrorCode::Ok();
    case PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_LIST:
    case PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP: m_outputPrimitiveVertices = 3; return ErrorCode::Ok();
    default: break;
    }
    // These topologies have no enumerator to switch on, so they are matched by their numeric code.
    if (std::find(std::begin(g_cTriangleTopologyCodes), std::end(g_cTriangleTopologyCodes), code) !=
        std::end(g_cTriangleTopologyCodes))
    {
        m_outputPrimitiveVertices = 3;
        return ErrorCode::Ok();
    }
    return TARN_FAIL("an output topology that makes no points, lines or triangles");
}

ErrorCode CGeometryShaderSimdTranslator::GetInputVerticesPerPrimitive(uint32_t& vertices) const
{
    using enum GSHADER_INPUT_PRIMITIVE_TYPE;
    const GSHADER_INPUT_PRIMITIVE_TYPE type = GeometryData().inputPrimitive;
    // Set before the switch so that the caller gets 1 even when the type is rejected.
    vertices = 1;
    switch (type)
    {
    case POINT: vertices = 1; return ErrorCode::Ok();
    case LINE: vertices = 2; return ErrorCode::Ok();
    case TRIANGLE:
    case RESERVED_6: vertices = 3; return ErrorCode::Ok();
    case LINE_ADJACENCY:
    case RESERVED_5: vertices = 4; return ErrorCode::Ok();
    case TRIANGLE_ADJACENCY: vertices = 6; return ErrorCode::Ok();
    default: break;
    }
    // A patch of n control points.
    const auto code = static_cast<uint32_t>(type);
    // Patch types are numbered consecutively, so the distance from PATCH_1 plus one is the control
    // point count: PATCH_3 gives 2 + 1 = 3.
    if (type >= PATCH_1 && type <= PATCH_32)
    {
        vertices = code - static_cast<uint32_t>(PATCH_1) + 1;
        return ErrorCode::Ok();
    }
    return TARN_FAIL("an input primitive of no known vertex count");
}

void CGeometryShaderSimdTranslator::ChooseControlDataFormat()
{
    const PRIMITIVE_TOPOLOGY_TYPE topology = GeometryData().outputTopology;
    const bool isPointOutput = topology == PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST || topology == PRIMITIVE_TOPOLOGY_TYPE::RESERVED_1;
    // Stream ids take precedence but exist only for point output. Points never get cut bits, and a
    // request for stream ids with lines or triangles is passed over, leaving the cut-bit request
    // to decide.
    if (m_settings.requestsStreamIds && isPointOutput)
        m_controlDataFormat = GEOMETRY_CONTROL_DATA_FORMAT::STREAM_IDS;
    else if (isPointOutput || !m_settings.requestsCutBits)
        m_controlDataFormat = GEOMETRY_CONTROL_DATA_FORMAT::NONE;
    else
        m_controlDataFormat = GEOMETRY_CONTROL_DATA_FORMAT::CUT_BITS;
}

void CGeometryShaderSimdTranslator::ComputeControlDataSize()
{
    const uint32_t vertices = m_hasStaticVertexCount ? m_vertexLimit : MaxOutputVertexCount();
    // A 32-byte row holds eight dwords: 256 cut bits or 128 stream ids.
    const uint32_t perDword = m_controlDataFormat == GEOMETRY_CONTROL_DATA_FORMAT::STREAM_IDS ? 16 : 32;
    // Dwords and rows are rounded up separately from the vertex count. For 300 vertices, cut bits
    // take 10 dwords in 2 rows, and stream ids take 19 dwords in 3 rows. The prologue clears
    // registers by the dword count, while the entry offset follows the row count.
    m_controlDataDwords = DivideRoundingUp(vertices, perDword);
    m_controlDataRows = DivideRoundingUp(vertices, perDword * g_cRowsPerDword);
}

ErrorCode CGeometryShaderSimdTranslator::ScanOutputDeclarations()
{
    const CShaderOutputDecl* outputs = Outputs();
    const bool isOpenGL = Shader().GetClient() == CLIENT::OPENGL;
    // HasDeclarations is tested first in the condition, so a shader without outputs skips the loop
    // before the maximum number is read.
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        bool isPosition = true;
        bool isClipRegister = false;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL(channel));
            // A register counts as the position only if all its channels have that usage; one
            // channel with another usage rules it out.
            isPosition = isPosition && usage == SHADER_USAGE::POSITION;
            switch (usage)
            {
            case SHADER_USAGE::CLIP_DISTANCE:
            case SHADER_USAGE::CULL_DISTANCE:
                if (!isClipRegister)
                {
                    // The test comes before the store, so a third clip or cull register fails
                    // instead of writing past the two-element arrays.
                    if (m_clipDistanceCount == g_cClipDistanceRegisters)
                        return TARN_FAIL("more than two output registers carry clip or cull distances");
                    m_clipDistanceRegisters[m_clipDistanceCount] = number;
                    m_clipDistanceMasks[m_clipDistanceCount] = 0;
                    isClipRegister = true;
                }
                // m_clipDistanceCount is still the index of the current register here, because it
                // is raised only after the channel loop. Clip distances in channels 0 and 1 with a
                // cull distance in channel 2 give the mask 1 | 2 | 4 = 7.
                m_clipDistanceMasks[m_clipDistanceCount] |= 1u << channel;
                break;
            // If several channels carry this usage the last one scanned wins, as with the viewport
            // index; the point size below keeps the first.
            case SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX: m_headerYOutput = {true, number, channel}; break;
            case SHADER_USAGE::VIEWPORT_INDEX: m_headerZOutput = {true, number, channel}; break;
            case SHADER_USAGE::POINT_SIZE:
                // Point size is recorded only for OpenGL, and only if the register's mask includes
                // the channel.
                if (isOpenGL && !m_pointSizeOutput.isFound && (MaskBits(outputs->GetMask(number)) >> channel & 1) != 0)
                    m_pointSizeOutput = {true, number, channel};
                break;
            default: break;
            }
        }
        if (isClipRegister)
            ++m_clipDistanceCount;
        if (isPosition)
            m_positionOutput = {true, number, 0};
    }
    // A missing position is an error only for a shader that is marked as writing one.
    if (GeometryData().writesPosition && !m_positionOutput.isFound)
        return TARN_FAIL("the shader has to write a position, and no output register holds one");
    return ErrorCode::Ok();
}

// ---- What the SIMD path asks

uint32_t CGeometryShaderSimdTranslator::GetInputCount() const
{
    const uint32_t count = CSimdStageTranslator::GetInputCount();
    // The padding matches the payload, where each vertex's pushed inputs are filled up to an even
    // count: 3 inputs are reported as 4. When the payload carries handles the count stays as it
    // is.
    return count + (m_settings.inputMode == 0 && count % 2 != 0 ? 1 : 0);
}

uint32_t CGeometryShaderSimdTranslator::GetMaxInputNumber() const
{
    const uint32_t count = CSimdStageTranslator::GetInputCount();
    // The padding input is numbered right after the highest real one. Count and maximum must grow
    // together, because the prologue compares them to decide whether indexed inputs need a rank
    // table: inputs 0 to 2 become count 4 and maximum 3, which still reads as gapless.
    return CSimdStageTranslator::GetMaxInputNumber() + (m_settings.inputMode == 0 && count % 2 != 0 ? 1 : 0);
}

bool CGeometryShaderSimdTranslator::IsInputDeclared(uint32_t input) const
{
    // The register that pairs up an odd count of pushed inputs.
    const uint32_t count = CSimdStageTranslator::GetInputCount();
    // GetMaxInputNumber is the padded version here, so with inputs 0, 1 and 5 declared it returns
    // 6, and input 6 is reported as declared.
    const bool isPadding = m_settings.inputMode == 0 && count % 2 != 0 && input == GetMaxInputNumber();
    return CSimdStageTranslator::IsInputDeclared(input) || isPadding;
}

void CGeometryShaderSimdTranslator::UpdateGeometryCounter()
{
    // Without a label to take, m_threadEndLabel keeps its initial 0. Each call that gets past this
    // test allocates a new label, so the prologue makes the call once, before it emits code.
    if (m_hasStaticVertexCount || !m_useThreadEndLabel)
        return;
    m_threadEndLabel = AllocateLabelNumber();
}

bool CGeometryShaderSimdTranslator::TranslatesInstructions() const
{
    const uint32_t limit = MaxOutputVertexCount();
    // A triangle strip limited to 2 vertices, for example, can never complete a primitive, so its
    // body is dropped. The second test covers a topology that could not be classified.
    return limit != 0 && m_outputPrimitiveVertices != 0 && limit >= m_outputPrimitiveVertices;
}

ErrorCode CGeometryShaderSimdTranslator::TranslateBodyInstruction(uint32_t index, const CShaderInstructionList& list,
                                                                  CIRInstructionList& block)
{
    return TranslatesInstructions() ? TranslateInstruction(index, list, block) : ErrorCode::Ok();
}

ErrorCode CGeometryShaderSimdTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                              CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    switch (il->GetOpcode())
    {
    case IL_OPCODE::CUT:
    case IL_OPCODE::CUT_STREAM:
        block.SetId(il->GetProfileInstructionIndex());
        TARN_TRY(EmitCut(block));
        break;
    case IL_OPCODE::EMIT:
    case IL_OPCODE::EMIT_STREAM:
        block.SetId(il->GetProfileInstructionIndex());
        TARN_TRY(EmitVertex(*il, block));
        break;
    case IL_OPCODE::EMIT_THEN_CUT:
    case IL_OPCODE::EMIT_THEN_CUT_STREAM:
        block.SetId(il->GetProfileInstructionIndex());
        // The vertex has to be emitted first, since a cut records its bit for the vertex emitted
        // last.
        TARN_TRY(EmitVertex(*il, block));
        TARN_TRY(EmitCut(block));
        break;
    // This path returns at once, so the operand invalidation below the switch applies only to the
    // emits and cuts handled here.
    default: return CSimdStageTranslator::TranslateInstruction(index, list, block);
    }
    GetSimdTranslator().InvalidateOperandRegisters(*il);
    return ErrorCode::Ok();
}

// ---- The factory

ErrorCode CreateGeometryShaderSimdTranslator(CRefPtr<CGeometryShaderSimdTranslator>& made,
                                             const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                             CGeometryShader& shader, uint32_t clipDistanceCapacity,
                                             const SGeometryShaderKey& key, CSimdRegisterMapGeometry& registerMap,
                                             const SGeometryLayerSettings& settings)
{
    // Cleared first, so that an unsupported core family does not leave the caller holding an
    // earlier translator.
    made.Reset();
    if (!IsSimdStageFamily(platform.renderCoreFamily))
        return TARN_FAIL("the SIMD geometry layer serves LoomC, LoomD and the newest core");
    return MakeInitialized<CGeometryShaderSimdTranslator>(made, workarounds, platform, shader, clipDistanceCapacity, key,
                                                          registerMap, settings);
}

} // namespace TARN
