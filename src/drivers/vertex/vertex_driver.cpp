/*
 * Compiles a vertex shader into a native kernel and works out the thread payload and buffer entry
 * sizes that go with it. A selector's SelectAndCompile tries the SIMD path first if its rule
 * allows, and turns to the vec4 path when no SIMD driver is left. On the SIMD path, Initialize
 * runs CompileKernel, which translates and optimizes, and FillResults then copies the outcome into
 * m_results. AssignPayloadRegisters fills in the dispatch payload and computes the component
 * masks, and the input counts and entry sizes depend on those masks. The two paths tell the
 * selector how they ended through the compile result recorded on the shader.
 */
#include "drivers/vertex/vertex_driver.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "drivers/kernel_finishing.h"
#include "drivers/optimizer_retry.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "regalloc/simd_maps/simd_vertex_register_map.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"
#include "translate/stages/vertex/vertex_simd_translator.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// Channels that one register of an input read delivers, one for each lane.
constexpr uint32_t g_cChannelsPerReadRegister = 8;
/// Indexed outputs beyond this many channels make the SIMD path keep them in memory.
constexpr uint32_t g_cRegisterOutputChannels = 32;

} // namespace

// ---- What both paths share

CVertexShaderPathCompileDriver::CVertexShaderPathCompileDriver(const CTarget& target, CVertexShader& shader,
                                                               const SVertexShaderKey& key)
    : CVertexStageDriver(target, &shader), m_key(key), m_program(shader)
{
}

CVertexShaderPathCompileDriver::~CVertexShaderPathCompileDriver() = default;

// The cast is unchecked. It holds because the constructor takes a CVertexShader and hands that
// same object to the base class.
CVertexShader& CVertexShaderPathCompileDriver::Shader() const
{
    return static_cast<CVertexShader&>(*m_shader);
}

// Clip or cull outputs lengthen the vertex header from 1 to 2 in AssignPayloadRegisters and also
// enter the register total in SetEntrySizes, so both have to ask here to stay in agreement.
bool CVertexShaderPathCompileDriver::HasExtendedOutputHeader() const
{
    return m_shader->GetProgramData().hasClipCullOutput;
}

// Sets up the kernel, lets the derived driver fill it through TranslateAndOptimize, then finishes
// it. Width, buffer and program part are set before translation starts.
ErrorCode CVertexShaderPathCompileDriver::CompileKernel(uint32_t width)
{
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetSimdWidth(width);
    kernel.SetBuffer(&m_kernelBuffer);
    kernel.SetProgramPart(PROGRAM_PART::VERTEX);
    // The status is kept rather than returned at once, so FinishSingleKernel receives a failure
    // too, and the mask step below runs either way.
    const ErrorCode status = TranslateAndOptimize();
    if (m_shader->GetOptions().IsOn(OPTION::REMOVE_UNUSED_INPUTS))
    {
        // The component masks exist only after translation, so the shader's inputs are narrowed
        // here and the entry is sized again afterwards.
        m_shader->RestrictInputMasks(m_componentMasks);
        SizeEntryForReadInputs();
    }
    return FinishSingleKernel(status, kernel, PROGRAM_PART::VERTEX, m_spillRegisterCount);
}

// ---- The SIMD-path driver

CVertexShaderSimdCompileDriver::CVertexShaderSimdCompileDriver(const CTarget& target, CVertexShader& shader,
                                                               const SVertexShaderKey& key)
    : CVertexShaderPathCompileDriver(target, shader, key)
{
}

// The whole compile happens here, so a driver that initializes without error already holds its
// kernel. FillResults comes last because CompileKernel may still change the header length and
// entry sizes; an earlier failure returns before m_results is filled here.
ErrorCode CVertexShaderSimdCompileDriver::Initialize()
{
    m_nativeKernel = CreateSimdNativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(m_nativeKernel);
    TARN_TRY(CompileKernel(CSimdStageTranslator::g_cStageSimdWidth));
    TARN_TRY(m_shader->CompressInstructionLists());
    FillResults();
    return ErrorCode::Ok();
}

void CVertexShaderSimdCompileDriver::FillResults()
{
    m_results.usesSimdPath = true;
    m_results.simdDispatchMode = static_cast<uint32_t>(m_dispatchMode);
    m_results.vertexHeaderLength = m_vertexHeaderLength;
    m_results.outputLength = m_outputLength;
}

// Repeats the entry sizing of AssignPayloadRegisters with the current masks. Only the entry
// length, entry size and input read length are rewritten; m_outputLength and the payload layout
// stay as they were.
void CVertexShaderSimdCompileDriver::SizeEntryForReadInputs()
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    const uint32_t declared = CountDeclarations(outputs);
    SetEntrySizes(AdjustOutputCountForPosition(declared), CountUsedInputChannels());
}

ErrorCode CVertexShaderSimdCompileDriver::TranslateAndOptimize()
{
    CVertexShader& shader = Shader();
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();

    // These live outside the lambda because the steps after the retries need the map, translator
    // and optimizer that the last run left.
    CRefPtr<CSimdRegisterMapVertex> map;
    CRefPtr<CVertexShaderSimdTranslator> translator;
    CRefPtr<COptimizer> optimizer;
    // One run: the register map and the translator, made afresh.
    const auto translate = [&] {
        // The mode has to be settled before the translator is made, since the translator receives
        // it as an argument.
        const CShaderInputDecl* inputs = shader.GetInputDeclarations();
        // Once the inputs have left the payload they stay out of it in every later run.
        if (inputs && inputs->GetCount() > g_cMaxPayloadInputRegisters)
            m_dispatchMode = VERTEX_DISPATCH_MODE::INPUTS_NOT_IN_PAYLOAD;
        const CShaderDecl* outputs = shader.GetOutputDeclarations();
        const CShaderDecl* arrays = shader.GetIndexedTemporaryArrayDeclarations();
        TARN_TRY(CreateOwnedRegisterMap(map, CountDeclared(shader.GetTemporaryDeclarations()), CountDeclared(inputs),
                                        CountDeclared(outputs), CountDeclared(arrays)));
        return CreateVertexShaderSimdTranslator(translator, m_target.GetWorkarounds(), m_target.GetPlatform(), shader,
                                                capabilities, m_key, *map, static_cast<uint32_t>(m_dispatchMode));
    };
    TARN_TRY(TranslateAndRunOptimizer(m_shader, m_target, SHADER_TYPE::VERTEX, map, translator, optimizer, translate));

    TARN_TRY(EmitOptimizedKernel(*optimizer, *m_nativeKernel, *map, m_spillRegisterCount));
    // Added once, after all runs. AssignPayloadRegisters sets the header length afresh, so an
    // increment made before it would be lost.
    if (translator->HasOutputGap())
        ++m_vertexHeaderLength;
    return ErrorCode::Ok();
}

// ---- The payload

uint32_t CVertexShaderSimdCompileDriver::AdjustOutputCountForPosition(uint32_t count) const
{
    // Drops the last output register from the count when it holds nothing but the position. For a
    // D3D9 shader with count 5 whose highest output is a full xyzw position, the result is 4; a
    // partial mask or one channel of another usage keeps 5. The test for a zero count also keeps
    // the subtraction at the end from wrapping around.
    const CLIENT client = m_shader->GetClient();
    if (!(client == CLIENT::D3D9 || (client == CLIENT::OPENGL && m_key.positionOnlyInHeader)))
        return count;
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    if (!HasDeclarations(outputs) || count == 0)
        return count;
    const uint32_t last = outputs->GetMaxNumber();
    if (outputs->GetMask(last) != SHADER_MASK::XYZW)
        return count;
    for (const SHADER_CHANNEL channel : g_cChannels)
    {
        if (outputs->GetUsage(last, channel) != SHADER_USAGE::POSITION)
            return count;
    }
    return count - 1;
}

// A register is live if its bit is set in the mask of at least one channel: with bit 2 set only in
// the second mask, register 2 is live. Registers from g_cMaskedRegisters on have no bit and count
// as live, as does every register while unused inputs are not removed.
bool CVertexShaderSimdCompileDriver::IsInputRegisterLive(uint32_t number) const
{
    if (!m_shader->GetOptions().IsOn(OPTION::REMOVE_UNUSED_INPUTS) || number >= g_cMaskedRegisters)
        return true;
    return std::any_of(m_componentMasks.begin(), m_componentMasks.end(),
                       [&](uint32_t mask) { return (mask >> number & 1) != 0; });
}

// Without channel packing a live register counts with all its channels, even those the shader does
// not read. With packing, only channels whose mask has the register's bit count.
bool CVertexShaderSimdCompileDriver::IsInputChannelCounted(uint32_t number, uint32_t channel) const
{
    if (!m_shader->GetOptions().IsOn(OPTION::PACK_INPUT_CHANNELS) || number >= g_cMaskedRegisters)
        return true;
    return (m_componentMasks[channel] >> number & 1) != 0;
}

// Visits registers in rising order and the channels within each, and stops at the first error.
// Both the payload layout and CountUsedInputChannels go through here, so they apply the same rule.
// The masks must be computed before the call.
template <class Visit>
ErrorCode CVertexShaderSimdCompileDriver::ForEachCountedInputChannel(Visit visit) const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    // HasDeclarations stands first in the condition so that a shader without inputs never reaches
    // GetMaxNumber.
    for (uint32_t number = 0; HasDeclarations(inputs) && number <= inputs->GetMaxNumber(); ++number)
    {
        if (!inputs->IsDeclared(number) || !IsInputRegisterLive(number))
            continue;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (IsInputChannelCounted(number, channel))
                TARN_TRY(visit(number, channel));
        }
    }
    return ErrorCode::Ok();
}

uint32_t CVertexShaderSimdCompileDriver::CountUsedInputChannels() const
{
    uint32_t channels = 0;
    // Counting fails nowhere.
    (void)ForEachCountedInputChannel([&](uint32_t, uint32_t) {
        ++channels;
        return ErrorCode::Ok();
    });
    return channels;
}

// Derives the entry sizes from output registers and input channels. With 7 registers including the
// header and 18 channels, the outputs need 4 pairs and the inputs 3 read registers, so the entry
// length is 4 and the entry size 2. The larger of the two needs wins.
void CVertexShaderSimdCompileDriver::SetEntrySizes(uint32_t outputRegisters, uint32_t channels)
{
    const uint32_t total = outputRegisters + CountOutputHeaderRegisters(HasExtendedOutputHeader());
    const uint32_t read = DivideRoundingUp(channels, g_cChannelsPerReadRegister);
    m_outputEntryLength = std::max((total + 1) / 2, read);
    m_outputEntrySize = (m_outputEntryLength + 1) / 2;
    // Inputs outside the payload make the read length 0, yet they still count toward the entry
    // length above.
    m_inputReadLength = m_dispatchMode == VERTEX_DISPATCH_MODE::INPUTS_NOT_IN_PAYLOAD ? 0 : read;
}

ErrorCode CVertexShaderSimdCompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    TARN_TRY(StartPayloadLayout(map));

    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::VERTEX_OUTPUT_HANDLE));
    // Taken after the thread header and the output handle, so the dispatch start lies just behind
    // those two registers.
    m_dispatchStartRegister = map.GetBase();

    // Counts each register it adds in m_payloadRegisterCount; the header and handle above bypass
    // it.
    const auto addCounted = [&](PAYLOAD_USAGE usage, uint32_t index) -> ErrorCode {
        ++m_payloadRegisterCount;
        return AddPayloadEntry(map, 1, usage, index);
    };
    const uint32_t planeRegisters = CountClipPlaneRegisters(m_key.clipPlaneMask);
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(addCounted(PAYLOAD_USAGE::VERTEX_CLIP_PLANES, index));
    if (m_key.offsetsVertexId && m_shader->GetProgramData().vertexIdInput.isDeclared)
        TARN_TRY(addCounted(PAYLOAD_USAGE::VERTEX_ID_BASE, 0));
    // The flag sits in the loop condition, so a key without the transform adds no matrix
    // registers.
    for (uint32_t index = 0; m_key.transformsPosition && index < CSimdRegisterMapVertex::MATRIX_REGISTERS; ++index)
        TARN_TRY(addCounted(PAYLOAD_USAGE::VERTEX_POSITION_MATRIX, index));
    for (uint32_t index = 0; m_key.transformsClipVertex && index < CSimdRegisterMapVertex::MATRIX_REGISTERS; ++index)
        TARN_TRY(addCounted(PAYLOAD_USAGE::VERTEX_CLIP_MATRIX, index));

    TARN_TRY(AddConstantPairPayload(map, PAYLOAD_USAGE::VERTEX_CONSTANT_PAIR, true));
    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, false, counts));
    // Has to precede the input walk below, which reads these masks to decide what counts.
    ComputeComponentMasks(map);

    m_inputReadOffset = 0;
    uint32_t channels = 0;
    TARN_TRY(ForEachCountedInputChannel([&](uint32_t number, uint32_t channel) {
        // Channels are counted in every dispatch mode because SetEntrySizes needs the number, but
        // only CHANNELS_IN_PAYLOAD gives each one a payload register.
        ++channels;
        if (m_dispatchMode != VERTEX_DISPATCH_MODE::CHANNELS_IN_PAYLOAD)
            return ErrorCode::Ok();
        return AddPayloadEntry(map, 1, PAYLOAD_USAGE::VERTEX_INPUT_CHANNEL, number, channel);
    }));

    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    const uint32_t outputRegisters = AdjustOutputCountForPosition(CountDeclarations(outputs));
    m_vertexHeaderLength = HasExtendedOutputHeader() ? 2 : 1;
    // Output registers go in pairs, rounded up and without the header: 5 registers give 3.
    m_outputLength = (outputRegisters + 1) / 2;
    SetEntrySizes(outputRegisters, channels);
    return map.BindDeclarations();
}

// ---- The selectors

bool HasTooManyIndexedOutputs(const CShaderOutputDecl* outputs)
{
    // The extent runs from register 0 to the highest number, gaps included. At four channels per
    // register, a highest number of 7 gives 32 and passes, while 8 gives 36 and is too many.
    return HasDeclarations(outputs) && outputs->HasIndexing() &&
           (outputs->GetMaxNumber() + 1) * g_cChannelCount > g_cRegisterOutputChannels;
}

// The rule holds when indexed outputs stay within the limit and no indexed array needs memory. One
// array of size 16 with two unmarked channels adds 32 and breaks it; numbers without an element
// add nothing.
bool IsVertexRuleSatisfied(const CShaderOutputDecl* outputs, const CShaderIndexedTemporaryArrayDecl* arrays)
{
    if (HasTooManyIndexedOutputs(outputs))
        return false;
    if (!HasDeclarations(arrays))
        return true;
    uint32_t memoryRegisters = 0;
    for (uint32_t number = arrays->GetMinNumber(); number <= arrays->GetMaxNumber(); ++number)
    {
        const CShaderIndexedTemporaryArrayDecl::SElement* element = arrays->GetElement(number);
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            // A channel that the SIMD8 promotion leaves out stays in memory.
            if (!element || !arrays->IsChannelMarked(number, static_cast<uint32_t>(PROMOTION_ROW::SIMD8), channel))
                memoryRegisters += element ? element->size : 0;
        }
    }
    return memoryRegisters == 0;
}

CVertexShaderCompileDriverSelector::CVertexShaderCompileDriverSelector(const CTarget& target, CVertexShader& shader)
    : CVertexStageDriver(target, &shader), m_vertexShader(shader)
{
}

CVertexStageDriver* CVertexShaderCompileDriverSelector::GetKeptDriver()
{
    if (m_simdDriver)
        return m_simdDriver.Get();
    return m_vec4Driver.Get();
}

bool CVertexShaderCompileDriverSelector::PrefersSimdPath() const
{
    return IsVertexRuleSatisfied(m_vertexShader.GetOutputDeclarations(), m_vertexShader.GetIndexedTemporaryArrayDeclarations());
}

// OpenGL shaders try the SIMD path even where the common rule refuses it. They can still end on
// the vec4 path if that attempt fails.
bool CVertexShaderCompileDriverSelectorLoomD::PrefersSimdPath() const
{
    return m_vertexShader.GetClient() == CLIENT::OPENGL || CVertexShaderCompileDriverSelector::PrefersSimdPath();
}

ErrorCode CVertexShaderCompileDriverSelector::SelectAndCompile(const SVertexShaderKey& key)
{
    if (PrefersSimdPath())
    {
        // A failed SIMD compile leaves nothing behind; the vec4 path decides.
        (void)CreateVertexShaderSimdCompileDriver(m_target, m_vertexShader, key, m_simdDriver);
        // Success is read from the shader's record, which the SIMD factory has just written.
        // Clearing the driver is what opens the vec4 branch and keeps GetKeptDriver from returning
        // the failed one.
        if (!m_vertexShader.HasCompileSucceeded())
            m_simdDriver = nullptr;
    }
    ErrorCode status = ErrorCode::Ok();
    if (!m_simdDriver)
        status = CreateVertexShaderVec4CompileDriver(m_target, m_vertexShader, key, m_vec4Driver);
    CVertexStageDriver* kept = GetKeptDriver();
    // Without a driver, the vec4 error is passed on; a success status with no driver becomes an
    // error of its own.
    if (!kept)
        return status.Succeeded() ? TARN_FAIL("no inner vertex driver compiled") : status;
    // The masks are copied from the kept driver because the selector itself never computes any.
    m_componentMasks = kept->GetComponentMasks();
    m_secondComponentMasks = kept->GetSecondComponentMasks();
    return ErrorCode::Ok();
}

// ---- Factories

ErrorCode CreateVertexShaderSimdCompileDriver(const CTarget& target, CVertexShader& shader, const SVertexShaderKey& key,
                                              CRefPtr<CVertexStageDriver>& driver)
{
    const ErrorCode status = MakeInitialized<CVertexShaderSimdCompileDriver>(driver, target, shader, key);
    // SelectAndCompile ignores the returned status and relies on this record, so it must be
    // written on failure as well.
    shader.RecordCompileResult(status);
    return status;
}

namespace
{

constexpr const char* g_cSelectorRefusal = "the vertex selectors serve LoomC, LoomD and the newest core";

} // namespace

ErrorCode CreateVertexShaderCompileDriverSelector(const CTarget& target, CVertexShader& shader, const SVertexShaderKey& key,
                                                  CRefPtr<CVertexStageDriver>& driver)
{
    return MakeDriverIfServed<CVertexShaderCompileDriverSelector>(g_cSimdCores, g_cSelectorRefusal, target, shader, key, driver);
}

ErrorCode CreateVertexShaderCompileDriverSelectorLoomD(const CTarget& target, CVertexShader& shader, const SVertexShaderKey& key,
                                                       CRefPtr<CVertexStageDriver>& driver)
{
    // Written last, so that it tells the final outcome and not that of a SIMD attempt the vec4 path replaced.
    const ErrorCode status = MakeDriverIfServed<CVertexShaderCompileDriverSelectorLoomD>(g_cSimdCores, g_cSelectorRefusal, target,
                                                                                         shader, key, driver);
    shader.RecordCompileResult(status);
    return status;
}

} // namespace TARN
