// The vertex compile driver of the vec4 path: LoomA and LoomB compile every vertex shader with it, and the selectors of
// LoomC and later fall back to it.
#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/workarounds.h"
#include "drivers/kernel_finishing.h"
#include "drivers/optimizer_retry.h"
#include "drivers/vertex/vertex_driver.h"
#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

} // namespace

CVertexShaderVec4CompileDriver::CVertexShaderVec4CompileDriver(const CTarget& target, CVertexShader& shader,
                                                               const SVertexShaderKey& key)
    : CVertexShaderPathCompileDriver(target, shader, key)
{
}

ErrorCode CVertexShaderVec4CompileDriver::Initialize()
{
    CRefPtr<CVec4NativeKernel> kernel = CreateVec4NativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(kernel);
    // Two vertices a thread, one in each half: an IR register is a whole native register, as the payload numbers them.
    kernel->SetModeFlag(true);
    m_nativeKernel = std::move(kernel);
    TARN_TRY(CompileKernel(CVec4StageTranslator::g_cStageVec4Width));
    TARN_TRY(m_shader->CompressInstructionLists());
    m_results.usesSimdPath = false;
    if (!IsLoomAGeneration())
    {
        m_results.vertexHeaderLength = HasExtendedOutputHeader() ? 2 : 1;
        const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
        m_results.outputLength = (CountDeclarations(outputs) + 1) / 2;
    }
    return ErrorCode::Ok();
}

void CVertexShaderVec4CompileDriver::SetEntrySizes(uint32_t inputRegisters)
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    const uint32_t total = CountDeclarations(outputs) + CountOutputHeaderRegisters(HasExtendedOutputHeader());
    m_inputReadLength = inputRegisters / 2;
    m_outputEntryLength = std::max((total + 1) / 2, m_inputReadLength);
    m_outputEntrySize = (m_outputEntryLength + 1) / 2;
}

void CVertexShaderVec4CompileDriver::SizeEntryForReadInputs()
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    // At least one pair, and whole pairs.
    const uint32_t read = std::max(CountDeclarations(inputs), 1u);
    SetEntrySizes(read + read % 2);
}

ErrorCode CVertexShaderVec4CompileDriver::TranslateAndOptimize()
{
    CVertexShader& shader = Shader();
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();

    CRefPtr<CVec4RegisterMapVertex> map;
    CRefPtr<CVertexShaderVec4Translator> translator;
    CRefPtr<COptimizer> optimizer;
    // One run: the register map and the translator, made afresh.
    const auto translate = [&] {
        TARN_TRY(CreateOwnedRegisterMap(
            map, CountDeclared(shader.GetTemporaryDeclarations()), CountDeclared(shader.GetInputDeclarations()),
            CountDeclared(shader.GetOutputDeclarations()), CountDeclared(shader.GetIndexedTemporaryArrayDeclarations())));
        return CreateVertexShaderVec4Translator(translator, m_target.GetWorkarounds(), m_target.GetPlatform(), shader,
                                                capabilities, m_key, *map);
    };
    TARN_TRY(TranslateAndRunOptimizer(m_shader, m_target, SHADER_TYPE::VERTEX, map, translator, optimizer, translate));

    // A refusal in emission or branch resolution keeps its own status, so that the caller learns which check refused.
    return EmitOptimizedKernel(*optimizer, *m_nativeKernel, *map, m_spillRegisterCount);
}

// ---- The payload

bool CVertexShaderVec4CompileDriver::IsInputRegisterPlaced(uint32_t number) const
{
    const auto& options = m_shader->GetOptions();
    // From LoomD on, the record of this path has the hardware fetch every channel of every declared input, so packing
    // may leave no input out of the payload there: every later input would be read from the register of the one before.
    const bool packs = !IsLoomAGeneration() && m_target.GetRenderCoreFamily() < RENDER_CORE_FAMILY::LOOM_D &&
                       options.IsOn(OPTION::PACK_INPUT_CHANNELS);
    const bool restricts = options.IsOn(OPTION::REMOVE_UNUSED_INPUTS) || packs;
    if (!restricts || number >= g_cMaskedRegisters)
        return true;
    // A read through an index range goes through the block of every declared input, counted from the first, and names only
    // that first register to the payload declarations: leaving out any input would move the registers that it reaches.
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    for (const uint32_t declared : DeclaredNumbers(inputs))
    {
        if (inputs->IsIndexed(declared))
            return true;
    }
    return std::any_of(m_componentMasks.begin(), m_componentMasks.end(),
                       [&](uint32_t mask) { return (mask >> number & 1) != 0; });
}

ErrorCode CVertexShaderVec4CompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    TARN_TRY(StartPayloadLayout(map));
    const SShaderProgramData& program = m_shader->GetProgramData();
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    const uint32_t rows = map.GetRowCount();

    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    // The record reports where the pushed data starts: after the header.
    m_dispatchStartRegister = map.GetBase();

    const auto addCounted = [&](uint32_t count, PAYLOAD_USAGE usage, uint32_t index) -> ErrorCode {
        ++m_payloadRegisterCount;
        return AddPayloadEntry(map, count, usage, index);
    };
    if (m_target.Has(WORKAROUND::CONVERT_VERTEX_INPUTS) && m_key.masksInputs)
    {
        const uint32_t blocks = inputs && inputs->GetCount() > g_cMaskedRegisters ? 2 : 1;
        for (uint32_t block = 0; block < blocks; ++block)
            TARN_TRY(addCounted(rows, PAYLOAD_USAGE::VERTEX_INPUT_MASK, block));
    }
    const uint32_t planeRegisters = CountClipPlaneRegisters(m_key.clipPlaneMask);
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(addCounted(1, PAYLOAD_USAGE::VERTEX_USER_CLIP_PLANES, index));
    if (m_key.offsetsVertexId && program.vertexIdInput.isDeclared)
        TARN_TRY(addCounted(1, PAYLOAD_USAGE::VERTEX_SPECIAL_INPUT, 0));
    for (uint32_t index = 0; m_key.transformsPosition && index < CVec4RegisterMapVertex::MATRIX_REGISTERS; ++index)
        TARN_TRY(addCounted(1, PAYLOAD_USAGE::VERTEX_TRANSFORM_MATRIX, index));
    for (uint32_t index = 0; m_key.transformsClipVertex && index < CVec4RegisterMapVertex::MATRIX_REGISTERS; ++index)
        TARN_TRY(addCounted(1, PAYLOAD_USAGE::VERTEX_CLIP_VERTEX_MATRIX, index));
    if (IsLoomAGeneration() && m_key.addsTextureCoordinate)
        TARN_TRY(addCounted(1, PAYLOAD_USAGE::VERTEX_VIEWPORT, 0));
    if (IsLoomAGeneration() && m_key.hasExtraPayload)
        TARN_TRY(addCounted(1, PAYLOAD_USAGE::VERTEX_VIEWPORT_DEPTH, 0));

    TARN_TRY(AddConstantPairPayload(map, PAYLOAD_USAGE::VERTEX_CONSTANT, true, true));
    if (m_target.Has(WORKAROUND::EVEN_PUSHED_REGISTER_COUNT) && (m_payloadRegisterCount + m_payloadPaddingCount) % 2 != 0)
    {
        // A pad register without an entry; numbers beyond the set's positions are left out of it.
        const CShaderFiniteDecl* constants = m_shader->GetConstantRegisterDeclarations();
        ++m_payloadPaddingCount;
        m_payloadInputSet.AddPair((HasDeclarations(constants) ? constants->GetMaxNumber() : 0) + 2);
        map.SetBase(map.GetBase() + 1);
        (void)map.TakeBoundRegisters(1);
    }
    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, false, counts));

    ComputeComponentMasks(map);
    m_inputReadOffset = 0;
    uint32_t placed = 0;
    for (uint32_t number = 0; HasDeclarations(inputs) && number <= inputs->GetMaxNumber(); ++number)
    {
        if (!inputs->IsDeclared(number) || !IsInputRegisterPlaced(number))
            continue;
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::VERTEX_INPUT, number));
        for (uint32_t& mask : m_componentMasks)
            mask |= number < g_cMaskedRegisters ? 1u << number : 0;
        ++placed;
    }
    // The input read takes whole pairs, and at least one.
    while (placed == 0 || placed % 2 != 0)
    {
        map.SetBase(map.GetBase() + 1);
        (void)map.TakeBoundRegisters(1);
        ++placed;
    }
    SetEntrySizes(placed);
    return map.BindDeclarations();
}

// ---- Factories

ErrorCode CreateVertexShaderCompileDriver(const CTarget& target, CVertexShader& shader, const SVertexShaderKey& key,
                                          CRefPtr<CVertexStageDriver>& driver)
{
    return MakeDriverIfServed<CVertexShaderCompileDriverLoomA>(
        g_cVec4Cores, "the vec4 vertex driver of LoomA serves LoomA and LoomB", target, shader, key, driver);
}

ErrorCode CreateVertexShaderVec4CompileDriver(const CTarget& target, CVertexShader& shader, const SVertexShaderKey& key,
                                              CRefPtr<CVertexStageDriver>& driver)
{
    return MakeInitialized<CVertexShaderCompileDriverLoomC>(driver, target, shader, key);
}

} // namespace TARN
