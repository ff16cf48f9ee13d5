/*
 * Declares the payload registers that a vertex thread starts with and emits the code that runs
 * ahead of the main function. The vertex id base and the position matrix are declared under the
 * same key bits that later make the prologue read them, so the two conditions have to change
 * together. The prologue also scans the declared outputs into m_scan and m_clipCullChannels and
 * zeroes the clip groups; the epilogue relies on all three, so the prologue must be emitted first.
 * TransformPosition serves both matrices: the position matrix in the prologue, and the clip matrix
 * when the epilogue needs a clip vector.
 */
#include "translate/stages/vertex/vertex_simd_translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/capabilities.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "ir/kinds/flow/call_instruction.h"

#include <tarn/shader_input_decl.h>

#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cPlanesPerRegister = 2;

} // namespace

// The key is held by reference and the register map by pointer, so both have to outlive the
// translator.
CVertexShaderSimdTranslator::CVertexShaderSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                         CVertexShader& shader, const SHardwareCapabilities& capabilities,
                                                         const SVertexShaderKey& key, CSimdRegisterMapVertex& registerMap,
                                                         uint32_t stageDriverWord)
    : CSimdStageTranslator(workarounds, platform, SHADER_TYPE::VERTEX, shader, &key, registerMap, stageDriverWord), m_key(key),
      m_vertexMap(&registerMap), m_clipCullCapacity(capabilities.maxUserClipPlanes)
{
}

ErrorCode CVertexShaderSimdTranslator::Initialize()
{
    TARN_TRY(CSimdStageTranslator::Initialize());
    // The list gets its whole capacity here, and a failed reservation is returned as an error. The
    // scan later leaves out distances beyond that capacity.
    return ErrorCode::Allocated(m_clipCullChannels.Reserve(m_clipCullCapacity));
}

CVertexShader& CVertexShaderSimdTranslator::VertexShader() const
{
    // The cast is valid because the constructor accepts nothing but a CVertexShader.
    return static_cast<CVertexShader&>(Shader());
}

const CShaderOutputDecl* CVertexShaderSimdTranslator::Outputs() const
{
    // The result can be null, so callers test it, or use HasDeclarations, before they read from
    // it.
    return Shader().GetOutputDeclarations();
}

bool CVertexShaderSimdTranslator::UsesClipPlanes() const
{
    // The answer comes from the program data and not from the key: a nonzero plane mask alone
    // neither zeroes the clip groups nor sends them.
    return Shader().GetProgramData().hasClipCullOutput;
}

// ---- The payload

ErrorCode CVertexShaderSimdTranslator::BuildPayloadDeclarations()
{
    CSimdRegisterMapVertex& map = *m_vertexMap;
    const SShaderProgramData& program = Shader().GetProgramData();
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_OUTPUT_HANDLE, 1, map.GetOutputHandleRegister(), 0, 0));
    // The enabled planes are counted, two to a register and rounded up: three planes give (3 + 1)
    // / 2 = 2 registers, none gives 1 / 2 = 0. The position of the bits does not matter, so a mask
    // of 0b1001 takes one register.
    const uint32_t planeRegisters = static_cast<uint32_t>(std::popcount(m_key.clipPlaneMask) + 1) / g_cPlanesPerRegister;
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_CLIP_PLANES, 1, map.GetClipPlaneRegister(index), index, 0));
    // CopySpecialInput reads this register under the same two conditions.
    if (m_key.offsetsVertexId && program.vertexIdInput.isDeclared)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_ID_BASE, 1, map.GetVertexIdBaseRegister(), 0, 0));
    const uint32_t rows = map.GetRowCount();
    for (uint32_t index = 0; m_key.transformsPosition && index < CSimdRegisterMapVertex::MATRIX_REGISTERS; ++index)
    {
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_POSITION_MATRIX, rows, map.GetPositionMatrixRegister(index),
                                               index, 0));
    }
    for (uint32_t index = 0; m_key.transformsClipVertex && index < CSimdRegisterMapVertex::MATRIX_REGISTERS; ++index)
        TARN_TRY(
            map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_CLIP_MATRIX, rows, map.GetClipMatrixRegister(index), index, 0));

    TARN_TRY(DeclareConstantPairs(PAYLOAD_USAGE::VERTEX_CONSTANT_PAIR));
    TARN_TRY(DeclareLayoutPayloadRegisters(nullptr));

    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    // Any driver word other than 0 leaves the input channels out, whereas the prologue skips its
    // input work for the value 1 alone.
    if (GetStageDriverWord() != 0 || !HasDeclarations(inputs))
        return ErrorCode::Ok();
    for (uint32_t number = 0; number <= inputs->GetMaxNumber(); ++number)
    {
        // A declared input gets all four channels, whichever of them its declaration uses.
        // Undeclared numbers get none.
        for (uint32_t channel = 0; inputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
        {
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_INPUT_CHANNEL, 1, InputRegister(number, channel), number,
                                                   channel));
        }
    }
    return ErrorCode::Ok();
}

// ---- The output scan

ErrorCode CVertexShaderSimdTranslator::ScanVertexOutputs()
{
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return TARN::ScanVertexOutputs(Outputs(), POINT_SIZE_CHOICE::FIRST_CHANNEL, m_clipCullCapacity, m_scan, m_clipCullChannels);
}

// ---- The prologue

ErrorCode CVertexShaderSimdTranslator::CopySpecialInput(uint32_t input, CIRInstructionList& block, uint32_t fallbackRegister)
{
    const SSystemValueInput& vertexId = Shader().GetProgramData().vertexIdInput;
    // An unsuitable input is no error, so a caller may pass any register number and nothing is
    // emitted for it.
    if (!m_key.offsetsVertexId || !vertexId.isDeclared || vertexId.registerNumber != input)
        return ErrorCode::Ok();
    // The lowest bit of the mask gives the channel: a mask of 0b0010 gives channel 1.
    const uint32_t channel = vertexId.mask != 0 ? static_cast<uint32_t>(std::countr_zero(vertexId.mask & 0xF)) : g_cChannelCount;
    // The fallback register counts only for driver word 1. EmitPrologueBody does not make the call
    // in that case, so the 0 that it passes goes unused.
    const uint32_t value = GetStageDriverWord() == 1 ? fallbackRegister : InputRegister(input, channel);
    // The sum replaces the id in its own register, so code behind this reads the id with the base
    // added. A second call for the same input would add the base twice.
    return Ir(block).Alu(IR_OPCODE::ADD_I32, IRRegister(value), IRElement(m_vertexMap->GetVertexIdBaseRegister(), 0),
                         IRRegister(value));
}

ErrorCode CVertexShaderSimdTranslator::EmitVertexPrologue(CIRInstructionList& block)
{
    TARN_TRY(EmitProbeBegin(Shader(), PROBE_PATH::SIMD, 0, block));
    TARN_TRY(GetSimdTranslator().EmitProgramSetupStatus(Shader(), block));
    return EmitPrologueBody(block);
}

ErrorCode CVertexShaderSimdTranslator::EmitPrologueBody(CIRInstructionList& block)
{
    const CIRBuilder ir = Ir(block);
    CShader& shader = Shader();
    const SShaderProgramData& program = shader.GetProgramData();
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const CShaderOutputDecl* outputs = Outputs();
    const bool loadsInputs = GetStageDriverWord() != 1;

    // A set has gaps when its count differs from its highest number plus 1: inputs 0, 1 and 4 give
    // 3 against 5, inputs 0, 1 and 2 give 3 against 3. The table is emitted only if the inputs are
    // indexed as well.
    const bool hasInputGaps = inputs && inputs->HasIndexing() && inputs->GetCount() != inputs->GetMaxNumber() + 1;
    if (loadsInputs)
    {
        if (hasInputGaps)
            TARN_TRY(EmitRankTable(block, m_vertexMap->GetInputCompactionRegister(), *inputs));
        const SSystemValueInput& vertexId = program.vertexIdInput;
        // Without a declared vertex id the number 0 is a mere filler, as the callee returns before
        // it compares numbers.
        TARN_TRY(CopySpecialInput(vertexId.isDeclared ? vertexId.registerNumber : 0, block, 0));
    }

    // Outputs of an OpenGL shader that the program leaves unwritten read as 0, and temporaries start as 0 everywhere.
    const uint32_t zero = m_vertexMap->NewRegister();
    TARN_TRY(ir.Mov(IRRegister(zero), IRImmediate(0u)));
    if (shader.GetClient() == CLIENT::OPENGL)
        TARN_TRY(ZeroOutputs(ir, *m_vertexMap, outputs, zero));
    if (const CShaderDecl* temporaries = shader.GetTemporaryDeclarations(); HasDeclarations(temporaries))
    {
        for (uint32_t number = 0; number <= temporaries->GetMaxNumber(); ++number)
        {
            for (uint32_t channel = 0; temporaries->IsDeclared(number) && channel < g_cChannelCount; ++channel)
                TARN_TRY(ir.Copy(IRRegister(m_vertexMap->GetFile1ElementRegister(number, channel, 0)), IRRegister(zero)));
        }
    }

    // The same test as for the inputs, but it does not depend on the driver word.
    const bool hasOutputGaps = outputs && outputs->HasIndexing() && outputs->GetCount() != outputs->GetMaxNumber() + 1;
    if (hasOutputGaps)
        TARN_TRY(EmitRankTable(block, m_vertexMap->GetOutputCompactionRegister(), *outputs));
    const CShaderIndexedTemporaryArrayDecl* arrays = shader.GetIndexedTemporaryArrayDeclarations();
    const bool hasArrays = HasDeclarations(arrays);
    if ((loadsInputs && inputs && inputs->HasIndexing()) || (outputs && outputs->HasIndexing()) || hasArrays)
        TARN_TRY(GetSimdTranslator().EmitInstanceSetup(block));

    // The scan emits no code from the main function's results; it works on the declarations, so it
    // can run this early. FinishSpecialOutputs and KeepsPositionOutput read what it leaves behind.
    TARN_TRY(ScanVertexOutputs());
    if (UsesClipPlanes())
    {
        // Both groups are cleared because the epilogue sends both, however few distances there
        // are. With three declared distances, channels 0 to 2 of group 0 are overwritten later and
        // the other five stay 0.
        for (uint32_t group = 0; group < 2; ++group)
        {
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                TARN_TRY(ir.Mov(IRRegister(m_vertexMap->GetClipGroupRegister(group, channel)), IRImmediate(0u)));
        }
    }
    TARN_TRY(EmitCallStackSetup(block));
    // This must come after ZeroOutputs, which would otherwise clear the transformed position in an
    // OpenGL shader.
    if (m_key.transformsPosition)
        TARN_TRY(TransformPositionByMatrix(block));
    return ErrorCode::Ok();
}

// ---- Positions and matrices

bool CVertexShaderSimdTranslator::FindPositionInput(uint32_t& number) const
{
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    // HasDeclarations stands first in the condition so that a null pointer is not read. The lowest
    // matching number wins, and `number` is left alone when there is no match.
    for (uint32_t candidate = 0; HasDeclarations(inputs) && candidate <= inputs->GetMaxNumber(); ++candidate)
    {
        if (inputs->IsDeclared(candidate) && inputs->GetUsage(candidate, SHADER_CHANNEL::X) == SHADER_USAGE::POSITION)
        {
            number = candidate;
            return true;
        }
    }
    return false;
}

bool CVertexShaderSimdTranslator::FindFirstOutputOfUsage(SHADER_USAGE usage, uint32_t& number) const
{
    return TARN::FindFirstOutputOfUsage(Outputs(), usage, number);
}

ErrorCode CVertexShaderSimdTranslator::LoadMatrixRow(CIRInstructionList& block, uint32_t matrixRegister, uint32_t row,
                                                     std::span<const uint32_t, 4> result)
{
    // Each matrix register holds two rows of four elements. Row 3 is in the second register, which
    // the caller selects with 3 / 2 = 1, and starts at element 4 * (3 % 2) = 4.
    const uint32_t first = g_cChannelCount * (row % 2);
    // Each matrix element is one value for the whole thread, so it is broadcast to give every lane
    // its own copy for the dot product.
    for (uint32_t column = 0; column < g_cChannelCount; ++column)
        TARN_TRY(Ir(block).Move(IR_OPCODE::BROADCAST, {IRRegister(result[column])}, {IRElement(matrixRegister, first + column)}));
    return ErrorCode::Ok();
}

template <class MatrixOf, class ResultOf>
ErrorCode CVertexShaderSimdTranslator::TransformPosition(CIRInstructionList& block, MatrixOf matrixOf, ResultOf resultOf)
{
    uint32_t input = 0;
    // The check comes before any instruction is emitted, so a shader without a position input
    // fails with the block unchanged by this function.
    TARN_REQUIRE(FindPositionInput(input));
    const std::array<uint32_t, 4> position = {InputRegister(input, 0), InputRegister(input, 1), InputRegister(input, 2),
                                              InputRegister(input, 3)};
    // Each row's result is written before the next row reads the position again. The registers
    // from `resultOf` must therefore differ from the input registers, or later rows would use a
    // partly transformed position.
    for (uint32_t row = 0; row < g_cChannelCount; ++row)
    {
        const std::array<uint32_t, 4> matrixRow = {m_vertexMap->NewRegister(), m_vertexMap->NewRegister(),
                                                   m_vertexMap->NewRegister(), m_vertexMap->NewRegister()};
        TARN_TRY(LoadMatrixRow(block, matrixOf(row / 2), row, matrixRow));
        TARN_TRY(EmitPlaneDistance(Ir(block), *m_vertexMap, resultOf(row), matrixRow, position));
    }
    return ErrorCode::Ok();
}

ErrorCode CVertexShaderSimdTranslator::TransformPositionByMatrix(CIRInstructionList& block)
{
    uint32_t output = 0;
    (void)FindFirstOutputOfUsage(SHADER_USAGE::POSITION, output);
    // Row j goes straight into channel j of the output, without a temporary, so the main function
    // starts with the transformed position in place.
    return TransformPosition(
        block, [&](uint32_t index) { return m_vertexMap->GetPositionMatrixRegister(index); },
        [&](uint32_t row) { return OutputRegister(output, row); });
}

ErrorCode CVertexShaderSimdTranslator::TransformInputPosition(CIRInstructionList& block, std::span<const uint32_t, 4> result)
{
    // Only the matrix and the target differ from TransformPositionByMatrix. The fixed extent of
    // `result` matches the four rows.
    return TransformPosition(
        block, [&](uint32_t index) { return m_vertexMap->GetClipMatrixRegister(index); },
        [&](uint32_t row) { return result[row]; });
}

// ---- The factory

ErrorCode CreateVertexShaderSimdTranslator(CRefPtr<CVertexShaderSimdTranslator>& made, const SHardwareWorkarounds& workarounds,
                                           const PLATFORM_STR& platform, CVertexShader& shader,
                                           const SHardwareCapabilities& capabilities, const SVertexShaderKey& key,
                                           CSimdRegisterMapVertex& registerMap, uint32_t stageDriverWord)
{
    // The reference is cleared first, so a caller whose family is refused gets an empty one back
    // and not an earlier translator.
    made.Reset();
    if (!IsSimdStageFamily(platform.renderCoreFamily))
        return TARN_FAIL("the SIMD vertex layer serves LoomC, LoomD and the newest core");
    return MakeInitialized<CVertexShaderSimdTranslator>(made, workarounds, platform, shader, capabilities, key, registerMap,
                                                        stageDriverWord);
}

} // namespace TARN
