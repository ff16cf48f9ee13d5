// The start of a geometry thread: the run-time vertex count and control data, zeroed clip distances and OpenGL outputs, the
// rank tables of indexed inputs and outputs, the instance set-up, and OpenGL's rotation of the vertices of odd triangles.
#include "compiler/shader/stages/geometry_shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"
#include "translate/stages/geometry/geometry_simd_translator.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

/// The element of the thread header that the prologue clears.
constexpr uint32_t g_cClearedHeaderElement = 2;

// The odd primitives of a strip: the primitive id's low bit, with the header's strip bits of the input primitive. The
// header holds the topology of the draw in its element 2, which every lane reads.
constexpr uint32_t g_cTopologyHeaderElement = 2;
constexpr uint32_t g_cStripBits = 0x50000;
constexpr uint32_t g_cAdjacencyStripBits = 0xC0000;
constexpr uint32_t g_cOddStripPrimitive = 0x50001;
constexpr uint32_t g_cOddAdjacencyStripPrimitive = 0xC0001;

} // namespace

ErrorCode CGeometryShaderSimdTranslator::EmitIndexTable(CIRInstructionList& block, uint32_t table,
                                                        const CShaderDecl& declarations, uint32_t highest)
{
    const CIRBuilder ir = Ir(block);
    TARN_TRY(ir.Mov(IRRegister(table), IRImmediate(0u)));
    return EmitRankWords(ir, table, declarations, highest);
}

ErrorCode CGeometryShaderSimdTranslator::EmitGeometryPrologue(CIRInstructionList& block)
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    CGeometryShader& shader = GeometryShader();
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const CShaderOutputDecl* outputs = Outputs();
    const bool hasInputs = HasDeclarations(inputs);
    const bool hasOutputs = HasDeclarations(outputs);
    const bool hasIndexedInputs = hasInputs && inputs->HasIndexing();
    const bool hasIndexedOutputs = hasOutputs && outputs->HasIndexing();
    const bool hasDynamicControlData = !m_hasStaticVertexCount && m_controlDataFormat != GEOMETRY_CONTROL_DATA_FORMAT::NONE;
    const CIRBuilder ir = Ir(block);

    // The label that the early thread ends of a run-time count jump to.
    UpdateGeometryCounter();
    TARN_TRY(EmitProbeBegin(shader, PROBE_PATH::SIMD, 0, block));
    TARN_TRY(GetSimdTranslator().EmitProgramSetupStatus(shader, block));
    if (shader.IsPrimitiveIDForced() && hasInputs &&
        (!m_settings.isInstanced || hasIndexedInputs || shader.GetInputAccessRegisterFlag() || !m_hasStaticVertexCount))
        TARN_TRY(RotateInputVertices(block));
    if (hasIndexedInputs && GetInputCount() != GetMaxInputNumber() + 1)
        TARN_TRY(EmitIndexTable(block, map.GetAuxRegisterG(), *inputs, GetMaxInputNumber()));

    // Outputs of an OpenGL shader that the program leaves unwritten read as 0.
    const uint32_t zero = map.NewRegister();
    TARN_TRY(ir.Mov(IRRegister(zero), IRImmediate(0u)));
    if (shader.GetClient() == CLIENT::OPENGL)
        TARN_TRY(ZeroOutputs(ir, map, outputs, zero));
    if (hasIndexedOutputs && GetOutputCount() != GetMaxOutputNumber() + 1)
        TARN_TRY(EmitIndexTable(block, map.GetAuxRegisterH(), *outputs, GetMaxOutputNumber()));

    const CShaderIndexedTemporaryArrayDecl* arrays = shader.GetIndexedTemporaryArrayDeclarations();
    const bool hasArrays = HasDeclarations(arrays);
    if ((hasIndexedInputs && m_settings.inputMode != 1) || hasIndexedOutputs || hasArrays ||
        shader.GetInputAccessRegisterFlag() || hasDynamicControlData)
        TARN_TRY(GetSimdTranslator().EmitInstanceSetup(block));

    if (UsesClipDistances())
    {
        for (uint32_t group = 0; group < 2; ++group)
        {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                TARN_TRY(ir.Mov(IRRegister(map.GetClipGroupRegister(group, channel)), IRImmediate(0u)));
        }
    }
    if (!m_hasStaticVertexCount)
    {
        TARN_TRY(ir.Mov(IRRegister(map.GetWriteOffsetRegister()), IRImmediate(m_entryWriteOffset)));
        TARN_TRY(ir.Mov(IRRegister(map.GetVertexCountRegister()), IRImmediate(0u)));
        TARN_TRY(ir.Mov(IRRegister(map.GetSecondCounterRegister()), IRImmediate(0u)));
    }
    if (hasDynamicControlData)
    {
        for (uint32_t dword = 0; dword < m_controlDataDwords; ++dword)
            TARN_TRY(ir.Mov(IRRegister(map.GetControlDataRegister(dword)), IRImmediate(0u)));
        // Each lane updates its own dword of the control-data registers, at four bytes a lane.
        const SIRRegister laneOffset = IRRegister(map.GetControlDataHelperRegister());
        TARN_TRY(ir.Move(IR_OPCODE::LANE_ID, {laneOffset}, {}));
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, laneOffset, laneOffset, IRImmediate(2u)));
        // One value from here on, which the control-data updates address by the vertex index.
        if (m_controlDataDwords > 1)
        {
            const uint32_t rows = map.GetRowCount();
            CRefPtr<CIRCombineInstruction> combined;
            TARN_TRY(CreateCombineInstruction(combined, block.Pool(), IR_OPCODE::COMBINE, GetPlatform(), GetExecutionWidth(),
                                              rows, m_controlDataDwords * rows));
            combined->SetDestinationRegister(0, map.GetControlDataRegister(0));
            combined->SetDestinationRegisterCount(0, m_controlDataDwords * rows);
            for (uint32_t dword = 0; dword < m_controlDataDwords; ++dword)
                combined->Source(dword).SetRegister(map.GetControlDataRegister(dword));
            TARN_TRY(ir.Insert(CIRInstructionRef(combined)));
        }
    }
    // The header is one value of the whole thread, which messages read whole whichever lanes send them.
    TARN_TRY(ir.NoMask().Alu(IR_OPCODE::INSERT_ELEMENT, IRRegister(map.GetPayloadHeaderRegister()),
                             IRRegister(map.GetPayloadHeaderRegister()), IRImmediate(g_cClearedHeaderElement), IRImmediate(0u)));
    TARN_TRY(EmitCallStackSetup(block));
    return ErrorCode::Ok();
}

ErrorCode CGeometryShaderSimdTranslator::RotateInputVertices(CIRInstructionList& block)
{
    CSimdRegisterMapGeometry& map = *m_geometryMap;
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    TARN_REQUIRE(HasDeclarations(inputs));
    uint32_t vertices = 1;
    TARN_TRY(GetInputVerticesPerPrimitive(vertices));
    if (vertices != 3 && vertices != 6)
        return TARN_FAIL("only triangles, with or without adjacency, have their vertices rotated");
    const bool isAdjacency = GeometryData().inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY;

    // A := whether this is an odd primitive of a strip.
    const CIRBuilder ir = Ir(block);
    const uint32_t odd = map.NewRegister();
    const uint32_t strip = map.NewRegister();
    TARN_TRY(ir.Alu(IR_OPCODE::AND, IRRegister(odd), IRRegister(map.GetFile10Register()), IRImmediate(1u)));
    SIROperand header = SIROperand::MakeSource(map.GetFirstPayloadRegisterOrAlias());
    header.SetScalar();
    header.SetElement(g_cTopologyHeaderElement);
    TARN_TRY(ir.Alu(IR_OPCODE::AND, IRRegister(strip), header, IRImmediate(isAdjacency ? g_cAdjacencyStripBits : g_cStripBits)));
    TARN_TRY(ir.Alu(IR_OPCODE::OR, IRRegister(odd), IRRegister(odd), IRRegister(strip)));

    // The registers of the input vertices, in the order of their declarations.
    const uint32_t step = vertices == 3 ? 1 : 2;
    CArray<uint32_t> registers;
    uint32_t first = UINT32_MAX;
    uint32_t rotated = UINT32_MAX;
    const CDeclarationList* declarations = map.Declarations();
    TARN_REQUIRE(declarations);
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
    {
        const SPayloadItem& item = declaration->Item();
        if (item.usage != PAYLOAD_USAGE::GEOMETRY_INPUT_VERTEX && item.usage != PAYLOAD_USAGE::GEOMETRY_INPUT_HANDLE)
            continue;
        if (first == UINT32_MAX && item.parameters[0] == step)
            first = registers.Size();
        if (rotated == UINT32_MAX && item.parameters[0] == vertices - step)
            rotated = registers.Size();
        TARN_TRY_ALLOC(registers.Append(declaration->Destination(0).Register()));
    }
    if (registers.Size() == 0 || first == UINT32_MAX || rotated == UINT32_MAX)
        return TARN_FAIL("no input vertex registers to rotate");

    // In an odd primitive every vertex takes the registers of the one `step` places further on.
    const std::span<uint32_t> all = registers.Span();
    const uint32_t count = registers.Size();
    CArray<uint32_t> saved;
    TARN_TRY_ALLOC(saved.Reserve(first));
    for (uint32_t index = 0; index < first; ++index)
        TARN_TRY_ALLOC(saved.Append(map.NewRegister()));
    auto& loomC = static_cast<CSimdTranslatorLoomC&>(GetSimdTranslator());
    TARN_TRY(loomC.EmitCompareToSpecialRegister(IL_COMPARISON::EQUAL, IRRegister(odd),
                                                IRImmediate(isAdjacency ? g_cOddAdjacencyStripPrimitive : g_cOddStripPrimitive),
                                                block));
    const CIRBuilder move = ir.NoMask(m_settings.isInstanced);
    for (uint32_t index = 0; index < first && rotated + index < count; ++index)
        TARN_TRY(move.Copy(IRRegister(saved[index]), IRRegister(all[rotated + index])));
    for (uint32_t index = count; index-- > first;)
        TARN_TRY(move.Copy(IRRegister(all[index]), IRRegister(all[index - (count - rotated)])));
    for (uint32_t index = 0; index < first; ++index)
        TARN_TRY(move.Copy(IRRegister(all[index]), IRRegister(saved[index])));
    return loomC.EmitEndIf(block);
}

} // namespace TARN
