// The payload of a vec4 geometry thread, and the kernel that carries a variant with rotated input vertices.
//
// The payload: the thread header, the primitive id, the input handles or the registers of every input vertex, the user
// clip planes and the constant registers, in this order:
//
//     header          a register each instance
//     primitive id    where the shader declares it or the rotation of odd triangles needs it
//     handles         when the inputs are read through their URB handles
//     clip planes     two planes a register
//     constants       a register a pair of them, two in single dispatch
//     inputs          vertex by vertex, each an even number of registers (at least two) but in dual-instance dispatch,
//                     where a register holds two input registers
#include "compiler/shader/stages/geometry_shader.h"
#include "drivers/geometry/geometry_driver.h"
#include "drivers/kernel_finishing.h"
#include "native/emit/native_emitter.h"
#include "regalloc/vec4_maps/vec4_geometry_register_map.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

/// The selection prologue's scratch register, and the thread-header fields it tests.
constexpr uint32_t g_cScratchRegister = 125;
constexpr uint32_t g_cPrimitiveIdRegister = 1;
constexpr uint32_t g_cOddBitsSubregister = 5;
constexpr uint32_t g_cPrimitiveIdLowBit = 0x00010001;
constexpr uint32_t g_cOddTriangleBits = 0x00050005;
constexpr uint32_t g_cOddAdjacentTriangleBits = 0x000C000C;
constexpr uint32_t g_cOddTriangle = 0x00050001;
constexpr uint32_t g_cOddAdjacentTriangle = 0x000C0001;
/// The words of the prologue from the jump over the variant on: the jump itself and the end of the conditional.
constexpr int32_t g_cJumpOverPrologueEnd = 32;

/// Leaves the next payload register empty.
void SkipPayloadRegister(CRegisterMap& map)
{
    map.SetBase(map.GetBase() + 1);
    (void)map.TakeBoundRegisters(1);
}

} // namespace

ErrorCode CGeometryShaderCompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    auto& geometryMap = static_cast<CVec4RegisterMapGeometry&>(map);
    CGeometryShader& shader = Shader();
    TARN_TRY(StartPayloadLayout(map));
    m_componentMasks = {};
    const uint32_t rows = m_dispatchMode == 0 ? 2 : 1;

    TARN_TRY(AddPayloadEntry(map, rows, PAYLOAD_USAGE::THREAD_HEADER));
    if (shader.GetProgramData().declaresPrimitiveId || IsRotatedPrimitive())
        TARN_TRY(AddPayloadEntry(map, rows, PAYLOAD_USAGE::GEOMETRY_VEC4_PRIMITIVE_ID));
    if (m_largeInput == 1 || m_largeInput == 2)
        TARN_TRY(AddPayloadEntry(map, geometryMap.GetInputVertexTableLength(), PAYLOAD_USAGE::GEOMETRY_VEC4_INPUT_HANDLES));
    m_dispatchStartRegister = m_dispatchMode == 0 ? (map.GetBase() + 1) / 2 : map.GetBase();

    if (const uint32_t planeMask = m_key.clipPlaneMask; planeMask != 0)
    {
        const uint32_t planeRegisters = CountClipPlaneRegisters(planeMask);
        for (uint32_t index = 0; index < planeRegisters; ++index)
        {
            ++m_payloadRegisterCount;
            TARN_TRY(AddPayloadEntry(map, rows, PAYLOAD_USAGE::GEOMETRY_USER_CLIP_PLANES, index));
        }
        m_payloadFlags |= 1u << 1;
    }
    // Both constants of a pair share a register of two halves, but in single dispatch.
    TARN_TRY(AddConstantPairPayload(map, PAYLOAD_USAGE::GEOMETRY_CONSTANT, true, true, m_dispatchMode == 0));
    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, m_dispatchMode == 0, counts));

    TARN_TRY(AddInputVertexEntries(map));

    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    const uint32_t outputRegisters =
        CountDeclarations(outputs) + CountOutputHeaderRegisters(shader.GetProgramData().hasClipCullOutput);
    m_outputEntryLength = (outputRegisters + 1) / 2;
    m_outputEntrySize = (m_outputEntryLength + 1) / 2;
    if (m_dispatchMode == 0 && map.GetBase() % 2 != 0)
        SkipPayloadRegister(map);
    return map.BindDeclarations();
}

ErrorCode CGeometryShaderCompileDriver::AddInputVertexEntries(CRegisterMap& map)
{
    CGeometryShader& shader = Shader();
    m_inputReadOffset = shader.GetInputVertexHeaderLength();
    const uint32_t inputStart = map.GetBase();
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const bool hasInputs = HasDeclarations(inputs);
    const uint32_t length = hasInputs ? inputs->GetMaxNumber() + 1 : 0;
    const uint32_t vertices = m_verticesPerPrimitive;
    const GSHADER_INPUT_PRIMITIVE_TYPE primitive = shader.GetGeometryData().inputPrimitive;
    const uint32_t rotation = vertices == 6 && primitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY ? 2 : 1;
    const bool rotates = m_isVariant && IsRotatedPrimitive();
    uint32_t slot = 0;
    for (uint32_t vertex = 0; m_largeInput == 0 && vertex < vertices; ++vertex)
    {
        uint32_t placed = 0;
        if (m_dispatchMode == 2)
        {
            for (uint32_t number = 0; number < length; number += 2, ++slot)
            {
                if (!IsPairDeclared(*inputs, number))
                    continue;
                TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::GEOMETRY_VEC4_INPUT, vertex, slot));
                ++placed;
                MarkInputRegister(m_componentMasks, number);
                MarkInputRegister(m_componentMasks, number + 1);
            }
        }
        else
        {
            for (uint32_t number = 0; number < length; ++number, ++slot)
            {
                if (!inputs->IsDeclared(number))
                    continue;
                ++placed;
                // The rotated variant finds vertex v's registers where it asks for vertex v + rotation.
                if (rotates)
                    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::GEOMETRY_VEC4_INPUT, (vertex + rotation) % vertices,
                                             (length * rotation + slot) % (vertices * length)));
                else
                    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::GEOMETRY_VEC4_INPUT, vertex, slot));
                MarkInputRegister(m_componentMasks, number);
            }
        }
        if (placed == 0)
        {
            SkipPayloadRegister(map);
            placed = 1;
        }
        if (m_dispatchMode != 2 && placed % 2 != 0)
            SkipPayloadRegister(map);
    }
    m_inputReadLength = vertices != 0 ? (map.GetBase() - inputStart) / vertices : 0;
    if (m_dispatchMode != 2)
        m_inputReadLength = (m_inputReadLength + 1) / 2;
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderCompileDriver::JoinVariants(CChunkBuffer& variant, CChunkBuffer& main, CChunkBuffer& joined)
{
    CNativeKernel& kernel = *m_nativeKernel;
    const bool isAdjacent = Shader().GetGeometryData().inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY;
    const bool isLoomC = kernel.GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C;
    const CNativeEmitter emit(kernel);
    const auto append = [&](const SNativeWord& word) {
        return ErrorCode::Allocated(joined.Append(word.dwords, sizeof(word.dwords)));
    };

    // The primitive id's low bit, and the thread-header bits of an odd primitive, side by side in the scratch register.
    const CNativeEmitter single = emit.Single();
    TARN_TRY(append(single
                        .Encode(NATIVE_OPCODE::AND, Grf(g_cScratchRegister, 0).UW(), Grf(g_cPrimitiveIdRegister, 0).UW(),
                                Imm(g_cPrimitiveIdLowBit, NATIVE_TYPE::UW))
                        .Word()));
    TARN_TRY(append(single
                        .Encode(NATIVE_OPCODE::AND, Grf(g_cScratchRegister, 1).UW(), Grf(0, g_cOddBitsSubregister).UW(),
                                Imm(isAdjacent ? g_cOddAdjacentTriangleBits : g_cOddTriangleBits, NATIVE_TYPE::UW))
                        .Word()));
    CNativeEmitter compare = emit.Width(m_dispatchMode == 0 ? 4 : 8).Condition(CONDITIONAL_MODIFIER::NOT_EQUAL);
    if (kernel.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE))
        compare = compare.Thread(THREAD_CONTROL::SWITCH);
    TARN_TRY(append(compare
                        .Encode(NATIVE_OPCODE::COMPARE, Null().UD(), Grf(g_cScratchRegister, 0).UD(),
                                Imm(isAdjacent ? g_cOddAdjacentTriangle : g_cOddTriangle, NATIVE_TYPE::UD))
                        .Word()));
    // Where the flag is set the add jumps over the end of the conditional and the variant, into the main code.
    CNativeEncoder& branch = emit.Width(8).Predicate(0, false, PREDICATE_CONTROL::CHANNEL_X).Encode(NATIVE_OPCODE::IF);
    branch.SetJumpDistance(isLoomC ? 32 : 4);
    branch.SetUpdateDistance(isLoomC ? 32 : 4);
    TARN_TRY(append(branch.Word()));
    TARN_TRY(append(single
                        .Encode(NATIVE_OPCODE::ADD, InstructionPointer(), InstructionPointer().UD(),
                                Imm(static_cast<int32_t>(variant.Size()) + g_cJumpOverPrologueEnd))
                        .Word()));
    CNativeEncoder& end = emit.Width(8).Encode(NATIVE_OPCODE::END_IF);
    end.SetJumpDistance(isLoomC ? 16 : 2);
    TARN_TRY(append(end.Word()));

    uint32_t size = 0;
    TARN_TRY(AppendAlignedKernel(joined, variant, 1, size));
    return AppendAlignedKernel(joined, main, 1, size);
}

} // namespace TARN
