// The geometry compile drivers of the vec4 path: LoomA and LoomB compile every geometry shader with the first, and the
// selectors of LoomC and later fall back to the second.
#include "compiler/shader/stages/geometry_shader.h"
#include "drivers/geometry/geometry_driver.h"
#include "drivers/geometry/geometry_emit_analysis.h"
#include "drivers/kernel_finishing.h"
#include "drivers/optimizer_retry.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "regalloc/vec4_maps/vec4_geometry_register_map.h"
#include "support/status.h"
#include "translate/stages/geometry/geometry_vec4_translator.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

#include <bit>

namespace TARN
{
namespace
{

/// The vertices of a primitive above which one thread runs a single primitive.
constexpr uint32_t g_cMaxDualObjectVertices = 16;
/// Patch lists whose input registers would fill more of the payload than this are read through their handles.
constexpr uint32_t g_cMaxPushedInputRegisters = 64;
// With the workaround that pulls large patches, a patch of 4 vertices still goes through the
// register count below, while one of 5 is read through handles whatever its inputs take.
constexpr uint32_t g_cMaxPulledPatchVertices = 4;
/// LoomC and later keep four registers out of the allocator's reach.
constexpr uint32_t g_cLoomCReservedRegisters = 4;

// Relies on the enumerators from PATCH_1 to PATCH_32 being contiguous, so two comparisons cover
// every patch size.
bool IsPatchList(GSHADER_INPUT_PRIMITIVE_TYPE primitive)
{
    return primitive >= GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_1 && primitive <= GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_32;
}

/// The walk of one function's instructions: the depth of the constructs around each emit or cut.
class CEmitWalk
{
public:
    // The analysis and the two stream flags belong to the caller and accumulate over all functions
    // walked, while the nesting state starts fresh with each walk. Build one walk per function,
    // call Step for its instructions in order, then Finish once.
    explicit CEmitWalk(SGeometryEmitAnalysis& analysis, bool& seesNonZeroStream, bool& seesSeveralStreams)
        : m_analysis(analysis), m_seesNonZeroStream(seesNonZeroStream), m_seesSeveralStreams(seesSeveralStreams)
    {
    }

    // Emits and cuts fall out of the switch to the flow control test at the end. Every other
    // opcode only moves the nesting state and returns, so a loop or branch that holds no emit or
    // cut does not mark the program as being under flow control.
    void Step(const CShaderInstruction& instruction)
    {
        using enum IL_OPCODE;
        const IL_OPCODE opcode = instruction.GetOpcode();
        switch (opcode)
        {
        case CUT: m_analysis.hasCut = true; break;
        case CUT_STREAM:
            CheckStream(instruction.GetAddressableStreamOutNo());
            m_analysis.hasCut = true;
            break;
        case EMIT: ++m_analysis.emitCount; break;
        case EMIT_STREAM:
            CheckStream(instruction.GetAddressableStreamOutNo());
            ++m_analysis.emitCount;
            break;
        // One instruction counts as both a cut and an emitted vertex, so it has to update both
        // fields.
        case EMIT_THEN_CUT:
            m_analysis.hasCut = true;
            ++m_analysis.emitCount;
            break;
        case EMIT_THEN_CUT_STREAM:
            CheckStream(instruction.GetAddressableStreamOutNo());
            m_analysis.hasCut = true;
            ++m_analysis.emitCount;
            break;
        default:
            // Nothing during the walk clears the flag once it is set, so the nesting depth no
            // longer matters from then on and is not tracked further.
            if (!m_analysis.isUnderFlowControl)
                m_nesting.Step(opcode);
            return;
        }
        m_analysis.isUnderFlowControl = m_analysis.isUnderFlowControl || m_nesting.IsUnderFlowControl();
    }

    /// At the end of the function.
    void Finish()
    {
        // A static count means nothing once any emit depends on flow, so the total is dropped,
        // including what earlier functions added. Four emits in the first main function and one in
        // a second give 5, then 0, because the caller sets the flag before it walks the second.
        if (m_analysis.isUnderFlowControl)
            m_analysis.emitCount = 0;
        if (!m_seesSeveralStreams && m_seesNonZeroStream)
            m_analysis.streamIndex = m_stream;
    }

private:
    // Compares with the last stream named in this function, which starts as 0. Naming stream 0
    // from the start therefore changes nothing. Naming 2 sets the non-zero flag, and naming 1
    // after that sets the flag for several streams.
    void CheckStream(uint32_t stream)
    {
        if (stream == m_stream)
            return;
        m_stream = stream;
        if (m_seesNonZeroStream)
            m_seesSeveralStreams = true;
        m_seesNonZeroStream = true;
    }

    SGeometryEmitAnalysis& m_analysis;
    bool& m_seesNonZeroStream;
    bool& m_seesSeveralStreams;
    uint32_t m_stream = 0;
    SGeometryEmitNesting m_nesting;
};

} // namespace

CGeometryShaderCompileDriver::CGeometryShaderCompileDriver(const CTarget& target, CGeometryShader& shader,
                                                           const SGeometryShaderKey& key)
    : CGeometryStageDriver(target, &shader), m_key(key), m_program(shader)
{
}

CGeometryShaderCompileDriver::~CGeometryShaderCompileDriver() = default;

CGeometryShader& CGeometryShaderCompileDriver::Shader() const
{
    // The constructor takes a CGeometryShader and hands it to the base as m_shader, which is what
    // makes this downcast valid.
    return static_cast<CGeometryShader&>(*m_shader);
}

// Translates the internal mode to the number reported in the results: 1 and 2 change places and 0
// stays. Code in this driver tests m_dispatchMode, never this value, so the two numberings must
// not be mixed.
uint32_t CGeometryShaderCompileDriver::GetDispatchMode() const
{
    switch (m_dispatchMode)
    {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

bool CGeometryShaderCompileDriver::AcceptsClientFlag(bool value) const
{
    // Clients other than OpenGL accept either value; OpenGL accepts only true.
    return Shader().GetClient() != CLIENT::OPENGL || value;
}

// The order matters. The kernels must exist before the binding table, the scratch size and the
// results are derived from what compiling them recorded. The instruction lists are compressed only
// after the last kernel, since the analysis expands them and each variant translates the program
// again.
ErrorCode CGeometryShaderCompileDriver::Initialize()
{
    m_nativeKernel = CreateVec4NativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(m_nativeKernel);
    TARN_TRY(CompileKernels());
    ComputeBindingTableInfo();
    // The spill count is the largest over all compiled kernels, so one scratch size serves each of
    // them.
    SetScratchSizeFromSpill(m_spillRegisterCount, false);
    TARN_TRY(m_shader->CompressInstructionLists());
    FillResults();
    return ErrorCode::Ok();
}

// Copies the members that the compile left behind into the results. Run it after CompileKernels,
// as before that the sizes, offsets and modes do not yet describe this shader.
void CGeometryShaderCompileDriver::FillResults()
{
    using Results = SGeometryDriverResults;
    m_results.kernelOffsets[Results::g_cSecondKernel] = m_kernelOffsetSecond;
    m_results.kernelOffsets[Results::g_cMainKernel] = m_kernelOffsetMain;
    m_results.outputVertexSizes[Results::g_cSecondKernel] = m_outputVertexSizeSecond;
    m_results.outputVertexSizes[Results::g_cMainKernel] = m_outputVertexSizeMain;
    m_results.isLargeInput = IsLargeInput();
    m_results.usesStreamBits = UsesStreamBits();
    m_results.discardsAdjacency = m_inputPrimitiveFlag;
    m_results.reordersVertices = m_inputPrimitiveRead;
    m_results.controlDataSize = m_controlDataSize;
    m_results.streamIndex = GetStreamIndex();
    m_results.dispatchMode = GetDispatchMode();
}

// ---- Before translation

void CGeometryShaderCompileDriver::ReadInputPrimitive()
{
    const SInputPrimitiveInfo info = Shader().GetInputPrimitiveInfo();
    m_verticesPerPrimitive = info.vertexCount;
    if (Shader().GetGeometryData().inputPrimitive <= GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_32)
        m_inputPrimitiveFlag = info.isPlainList;
    m_inputPrimitiveRead = true;
}

// Walks the visited functions of the body list first, then the main list, adding everything into
// one analysis. It starts from a cleared analysis, so a repeated call does not count vertices
// twice. Each list is expanded before it is read by index.
ErrorCode CGeometryShaderCompileDriver::AnalyzeEmitsAndCuts()
{
    m_analysis = {};
    bool seesNonZeroStream = false;
    bool seesSeveralStreams = false;
    const auto walk = [&](CShaderFunction& function) -> ErrorCode {
        CShaderInstructionList* list = function.GetInstructions();
        TARN_TRY_ALLOC(list);
        TARN_TRY(list->Expand());
        CEmitWalk emits(m_analysis, seesNonZeroStream, seesSeveralStreams);
        for (uint32_t index = 0; index < list->GetCount(); ++index)
        {
            // A missing instruction ends the walk of its list.
            const CShaderInstruction* instruction = list->GetAt(index);
            if (!instruction)
                break;
            emits.Step(*instruction);
        }
        emits.Finish();
        return ErrorCode::Ok();
    };
    for (CShaderFunction& function : m_shader->Functions(FUNCTION_LIST::BODIES))
    {
        // A body that the call graph never reached cannot emit at run time, so its emits must not
        // raise the count.
        if (function.CallGraph().isVisited)
            TARN_TRY(walk(function));
    }
    uint32_t used = 0;
    for (CShaderFunction& function : m_shader->Functions(FUNCTION_LIST::MAIN))
    {
        // The main program counts as used.
        if (used != 0 && !function.CallGraph().isVisited)
            continue;
        // Emits in a second function are under the flow of its calls.
        if (++used > 1)
            m_analysis.isUnderFlowControl = true;
        TARN_TRY(walk(function));
    }
    // The stream flag is kept only for an output topology that has streams. With another topology
    // the translator is told that stream ids are not needed, even if an instruction names a stream
    // other than 0.
    m_analysis.usesNonZeroStream = seesNonZeroStream && IsStreamTopology(Shader().GetGeometryData().outputTopology);
    return ErrorCode::Ok();
}

// Decides how primitives share a thread, then whether patch inputs are pushed or read through
// handles. The second step needs the first, because the registers an input takes depend on the
// mode. ReadInputPrimitive must have set the vertex count before, and only patch lists can end
// with m_largeInput at 1.
void CGeometryShaderCompileDriver::ChooseDispatchMode()
{
    CGeometryShader& shader = Shader();
    const SGeometryShaderData& data = shader.GetGeometryData();
    m_dispatchMode = 0;
    m_largeInput = 0;
    if (shader.GetProgramData().declaresInvocationId || data.invocationCount > 1)
        m_dispatchMode = 2;
    else
        m_dispatchMode = m_verticesPerPrimitive > g_cMaxDualObjectVertices ? 0 : 1;
    // The workarounds come after the normal choice because they override it, even for a shader
    // with several invocations.
    if (m_target.Has(WORKAROUND::GEOMETRY_PRIMITIVE_ID_HALF_DISPATCH) && shader.GetProgramData().declaresPrimitiveId)
        m_dispatchMode = 0;
    if (m_target.Has(WORKAROUND::GEOMETRY_ADJACENCY_HALF_DISPATCH) &&
        data.inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY)
        m_dispatchMode = 0;
    if (!IsPatchList(data.inputPrimitive))
        return;
    if (m_target.Has(WORKAROUND::GEOMETRY_PULL_LARGE_PATCHES) && m_verticesPerPrimitive > g_cMaxPulledPatchVertices)
    {
        m_largeInput = 1;
        return;
    }
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    uint32_t used = 0;
    for (uint32_t number = 0; HasDeclarations(inputs) && number <= inputs->GetMaxNumber(); ++number)
        used += inputs->IsDeclared(number) ? 1 : 0;
    // Mode 1 takes two registers for each declared input; the other modes round the number of
    // inputs up to an even one. Nine inputs make 18 registers in mode 1 and 10 otherwise. For a
    // patch of 4 vertices that is 72, above the limit of 64, so handles are used, against 40,
    // which is pushed. Exactly 64 is still pushed.
    const uint32_t registers = m_dispatchMode == 1 ? 2 * used : used + used % 2;
    m_largeInput = m_verticesPerPrimitive * registers > g_cMaxPushedInputRegisters ? 1 : 0;
}

// True only for OpenGL, and only where a workaround asks for it. The first workaround covers plain
// triangles and triangles with adjacency, the second only those with adjacency. The vertex count
// has to agree with the declared primitive as well.
bool CGeometryShaderCompileDriver::IsRotatedPrimitive() const
{
    const GSHADER_INPUT_PRIMITIVE_TYPE primitive = Shader().GetGeometryData().inputPrimitive;
    const bool isTriangle = primitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE && m_verticesPerPrimitive == 3;
    const bool isAdjacent = primitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY && m_verticesPerPrimitive == 6;
    return Shader().GetClient() == CLIENT::OPENGL &&
           ((m_target.Has(WORKAROUND::ROTATE_TRIANGLE_VERTICES) && (isTriangle || isAdjacent)) ||
            (m_target.Has(WORKAROUND::ROTATE_ADJACENCY_TRIANGLE_VERTICES) && isAdjacent));
}

// Reads the analysis and the dispatch mode, so ask only after the main kernel has been compiled
// with analysis. Indexed inputs, mode 1 and emits under flow control all rule the second variant
// out.
bool CGeometryShaderCompileDriver::CompilesRotatedVariant() const
{
    CGeometryShader& shader = Shader();
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const bool isIndexed = (inputs && inputs->HasIndexing()) || shader.GetGeometryData().selectsInputByRegister;
    return IsRotatedPrimitive() && !isIndexed && m_dispatchMode != 1 && !m_analysis.isUnderFlowControl;
}

// ---- One compile run

ErrorCode CGeometryShaderCompileDriver::CreateTranslator(CRefPtr<CGeometryShaderVec4Translator>& made, uint32_t executionWidth,
                                                         CVec4RegisterMapGeometry& map, const SGeometryVec4Modes& modes) const
{
    return CreateGeometryShaderVec4Translator(made, m_target.GetWorkarounds(), executionWidth, m_target.GetPlatform(), Shader(),
                                              m_target.GetCapabilities(), &m_key, map, modes);
}

uint32_t CGeometryShaderCompileDriver::GetRegisterBudget() const
{
    const uint32_t budget = m_target.GetCapabilities().generalRegisterCount;
    // Mode 0 runs at width 4 and doubles the budget: with 128 general registers it is 256, and 128
    // in the other modes. The register map gets 2 instead of 1 for the same mode, so the two must
    // change together.
    return m_dispatchMode == 0 ? 2 * budget : budget;
}

void CGeometryShaderCompileDriver::TakeTranslatorResults(const CGeometryShaderVec4Translator& translator, bool)
{
    m_controlDataSize = translator.GetControlDataSize();
    m_controlDataFormat = static_cast<uint32_t>(translator.GetControlDataMode());
    // The size goes with the kernel being compiled. A shader without a position compiles its main kernel without the
    // vertex header too, and the main kernel's size must not stay 0: the output entry is sized from it.
    (m_compiledKernel == SGeometryDriverResults::g_cMainKernel ? m_outputVertexSizeMain : m_outputVertexSizeSecond) =
        translator.GetVertexSize();
}

// Compiles one kernel into the buffer that the caller attached. With `analyses` set it also finds
// the emits and chooses the modes. Later kernels of the same shader pass false and reuse those
// members, so that all kernels agree on the one dispatch mode reported.
ErrorCode CGeometryShaderCompileDriver::CompileVariant(bool isMainOutput, bool isVariant, bool analyses)
{
    CGeometryShader& shader = Shader();
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    if (analyses)
        TARN_TRY(AnalyzeEmitsAndCuts());

    // Declared outside the loop so that what one run asks to switch off is still off in the next.
    SPassDisableSwitches switches;
    CRefPtr<CVec4RegisterMapGeometry> map;
    CRefPtr<CGeometryShaderVec4Translator> translator;
    CRefPtr<COptimizer> optimizer;
    for (bool isRetry = true; isRetry;)
    {
        isRetry = false;
        if (analyses)
            ChooseDispatchMode();
        // Released from user to used: the optimizer was built on the translator and the map, and
        // the translator on the map.
        optimizer = nullptr;
        translator = nullptr;
        map = nullptr;
        const bool isSingle = m_dispatchMode == 0;
        const uint32_t executionWidth = isSingle ? 4 : 8;
        m_nativeKernel->SetSimdWidth(executionWidth);
        static_cast<CStageNativeKernel&>(*m_nativeKernel).SetModeFlag(!isSingle);
        TARN_TRY(CreateRegisterMap(map, isSingle ? 2u : 1u, CountDeclared(shader.GetTemporaryDeclarations()),
                                   CountDeclared(shader.GetInputDeclarations()), m_verticesPerPrimitive,
                                   CountDeclared(shader.GetOutputDeclarations()),
                                   CountDeclared(shader.GetIndexedTemporaryArrayDeclarations()), m_dispatchMode,
                                   static_cast<GEOMETRY_TABLE_MODE>(m_largeInput)));
        m_isVariant = isVariant;
        map->SetOwner(this);
        TARN_TRY(ReserveSubroutinePayload(shader.GetFirstFunction(), map->GetRowCount(), *map));
        map->SetGeometryBindingRecord(!analyses);

        // Under flow control the emission mode is 1 and the vertex limit is 0, because the
        // analysis cleared its count. Otherwise the mode is 0 and the limit is the exact number of
        // emits.
        const SGeometryVec4Modes modes = {.hasVertexHeader = isMainOutput,
                                          .emissionMode = m_analysis.isUnderFlowControl ? 1u : 0u,
                                          .mayUseStreamIds = m_analysis.usesNonZeroStream,
                                          .mayUseCutBits = m_analysis.hasCut,
                                          .vertexLimit = m_analysis.emitCount,
                                          .dispatchMode = static_cast<VEC4_DISPATCH>(m_dispatchMode),
                                          .instancingMode = m_largeInput};
        TARN_TRY(CreateTranslator(translator, executionWidth, *map, modes));
        TARN_TRY(COptimizer::Create(m_shader, *translator->GetOptimizerServices(), m_target.GetPlatform(), *map, optimizer));

        const uint32_t allocationParameters[2] = {0, capabilities.generalRegisterCount};
        SOptimizerResult result;
        const SPipelineArguments arguments = {.mode = PIPELINE_MODE::ALLOCATE_ANYWAY,
                                              .switches = switches,
                                              .allocationParameters = allocationParameters,
                                              .budget = GetRegisterBudget(),
                                              .allocatorParameter = capabilities.flagRegisterCount,
                                              .stage = SHADER_TYPE::GEOMETRY,
                                              .simdWidth = 0};
        TARN_TRY(optimizer->Run(arguments, result));
        // The switches are updated for the next pass, and the return value decides whether there
        // is one. Each pass rebuilds the map, translator and optimizer, so nothing of a rejected
        // run reaches emission.
        isRetry = TakeRetrySwitches(result, switches);
    }

    m_isSingleBlockProgram = optimizer->IsSingleBlockProgram();
    TakeTranslatorResults(*translator, isMainOutput);
    // A refusal in emission or branch resolution keeps its own status, so that the caller learns which check refused.
    TARN_TRY(optimizer->EmitNative(*m_nativeKernel));
    m_kernelInfo = m_nativeKernel->GetUsedSurfaceMask();
    TARN_TRY(m_nativeKernel->ResolveBranches(0, &shader.GetOptions()));
    m_kernelFlag = m_kernelFlag || m_nativeKernel->UsesMemoryPort();
    TARN_REQUIRE(m_nativeKernel->GetBuffer());
    // Takes the maximum and not the last value, since several kernels are compiled in turn and
    // share one scratch size.
    m_spillRegisterCount = std::max(m_spillRegisterCount, map->MemoryLayout().Total() + map->GetSpillSlotCount());
    return ErrorCode::Ok();
}

// ---- The kernels of LoomA and LoomB

ErrorCode CGeometryShaderCompileDriver::FinishVariantCode(bool patchesKernelType, uint32_t kernelIndex)
{
    CNativeKernel& kernel = *m_nativeKernel;
    TARN_TRY(RunWidthFinishingPasses(kernel, *m_shader, {.part = PROGRAM_PART::GEOMETRY, .widthIndex = kernelIndex}));
    TARN_TRY(RunKernelFinishingPasses(kernel, *m_shader, kernelIndex, patchesKernelType));
    return ResolveShaderLinkage(kernel, *m_shader);
}

// The joined code replaces the contents of `main`, so callers go on with a single buffer whether
// or not a variant was compiled. JoinVariants needs the old contents, hence the reset only after
// it.
ErrorCode CGeometryShaderCompileDriver::JoinRotatedVariant(CChunkBuffer& variant, CChunkBuffer& main)
{
    CChunkBuffer rotated;
    TARN_TRY(JoinVariants(variant, main, rotated));
    main.Reset();
    uint32_t size = 0;
    return AppendAlignedKernel(main, rotated, 1, size);
}

ErrorCode CGeometryShaderCompileDriver::CompileKernels()
{
    CNativeKernel& kernel = *m_nativeKernel;
    const bool isOpenGL = Shader().GetClient() == CLIENT::OPENGL;
    const bool hasHeader = Shader().GetGeometryData().writesPosition;
    ReadInputPrimitive();

    CChunkBuffer second;
    CChunkBuffer main;
    CChunkBuffer joined;
    const auto compile = [&](CChunkBuffer& buffer, uint32_t record, bool isMainOutput, bool isVariant, bool analyses,
                             bool patchesKernelType) -> ErrorCode {
        kernel.SetBuffer(&buffer);
        kernel.BeginProgramPart(PROGRAM_PART::GEOMETRY);
        kernel.SetLinkageRecordIndex(record);
        // Must be set before CompileVariant, because TakeTranslatorResults uses it to choose which
        // kernel's vertex size to store.
        m_compiledKernel = record == 0 ? SGeometryDriverResults::g_cMainKernel : SGeometryDriverResults::g_cSecondKernel;
        TARN_TRY(CompileVariant(isMainOutput, isVariant, analyses));
        return FinishVariantCode(patchesKernelType,
                                 record == 0 ? SGeometryDriverResults::g_cMainKernel : SGeometryDriverResults::g_cSecondKernel);
    };
    // The main kernel goes first and is the only one that analyses; the test for a rotated variant
    // and the later compiles depend on what it finds. Errors are carried in `status` instead of
    // returned, so that the buffer is detached on every path.
    ErrorCode status = compile(main, 0, hasHeader, false, true, true);
    if (status.Succeeded() && CompilesRotatedVariant())
    {
        CChunkBuffer variant;
        status = compile(variant, 0, hasHeader, true, false, false);
        if (status.Succeeded())
            status = JoinRotatedVariant(variant, main);
    }
    if (status.Succeeded() && !isOpenGL)
        status = compile(second, 1, false, false, false, true);
    if (status.Succeeded())
        status = AppendKernelPadding(main);
    if (status.Succeeded() && !isOpenGL)
        status = AppendKernelPadding(second);
    if (status.Succeeded())
    {
        m_kernelOffsetSecond = 0;
        m_kernelOffsetMain = 0;
        // The second kernel sits at offset 0 and the main kernel follows it, so the length
        // reported here becomes the main kernel's offset. For OpenGL there is no second kernel and
        // both offsets stay 0.
        if (!isOpenGL)
            status = AppendAlignedKernel(joined, second, m_target.GetCapabilities().kernelAlignment, m_kernelOffsetMain);
    }
    uint32_t size = 0;
    if (status.Succeeded())
        status = AppendAlignedKernel(joined, main, 1, size);
    if (status.Succeeded())
        status = AppendAlignedKernel(m_kernelBuffer, joined, 1, size);
    // The native kernel still points at a buffer local to this function, so it has to let go
    // before the function returns, on failure too.
    DetachKernelBuffer(kernel);
    return status;
}

// ---- LoomC and later

ErrorCode CGeometryShaderVec4CompileDriver::CreateTranslator(CRefPtr<CGeometryShaderVec4Translator>& made,
                                                             uint32_t executionWidth, CVec4RegisterMapGeometry& map,
                                                             const SGeometryVec4Modes& modes) const
{
    return CreateGeometryShaderVec4TranslatorLoomC(made, m_target.GetWorkarounds(), executionWidth, m_target.GetPlatform(),
                                                   Shader(), m_target.GetCapabilities(), &m_key, map, modes);
}

uint32_t CGeometryShaderVec4CompileDriver::GetRegisterBudget() const
{
    // Taken from the budget after any doubling: with 128 general registers, mode 0 leaves 252 and
    // the other modes 124.
    return CGeometryShaderCompileDriver::GetRegisterBudget() - g_cLoomCReservedRegisters;
}

void CGeometryShaderVec4CompileDriver::TakeTranslatorResults(const CGeometryShaderVec4Translator& translator, bool)
{
    const auto& layer = static_cast<const CGeometryShaderVec4TranslatorLoomC&>(translator);
    m_outputVertexSizeMain = layer.GetVertexSize();
    m_outputVertexSizeSecond = 0;
    m_controlDataSize = layer.GetControlDataSize();
    m_controlDataFormat = static_cast<uint32_t>(layer.GetControlDataMode());
    m_translatorFlag = layer.GetModeFlag() != 0;
    m_translatorCount = layer.GetCompileTimeVertexCount();
    m_outputHeaderLength = Shader().GetProgramData().hasClipCullOutput ? 2 : 1;
    // The header's rows are part of the vertex; a vertex too short for them has no data.
    const uint32_t pairs = m_outputVertexSizeMain / 2;
    // A vertex size of 10 makes 5 pairs; a header of 1 leaves 4 for data, and one of 2 leaves 3.
    // The comparison keeps the unsigned subtraction from wrapping when the header takes
    // everything.
    m_outputDataLength = pairs > m_outputHeaderLength ? pairs - m_outputHeaderLength : 0;
}

// Builds one main kernel, with the rotated variant joined in front when needed, and no second
// kernel for any client. The vertex header is always requested here, whether or not the shader
// writes a position.
ErrorCode CGeometryShaderVec4CompileDriver::CompileKernels()
{
    CNativeKernel& kernel = *m_nativeKernel;
    const SInputPrimitiveInfo info = Shader().GetInputPrimitiveInfo();
    m_verticesPerPrimitive = info.vertexCount;
    m_inputPrimitiveFlag = info.isPlainList;
    m_inputPrimitiveRead = true;
    m_isPatchInput = info.isPatch;

    CChunkBuffer main;
    const auto compile = [&](CChunkBuffer& buffer, bool isVariant, bool analyses) -> ErrorCode {
        kernel.SetBuffer(&buffer);
        kernel.BeginProgramPart(PROGRAM_PART::GEOMETRY);
        kernel.SetLinkageRecordIndex(0);
        TARN_TRY(CompileVariant(true, isVariant, analyses));
        return FinishVariantCode(!isVariant, SGeometryDriverResults::g_cMainKernel);
    };
    ErrorCode status = compile(main, false, true);
    if (status.Succeeded() && CompilesRotatedVariant())
    {
        CChunkBuffer variant;
        status = compile(variant, true, false);
        if (status.Succeeded())
            status = JoinRotatedVariant(variant, main);
    }
    if (status.Succeeded())
        status = AppendKernelPadding(main);
    m_kernelOffsetSecond = 0;
    m_kernelOffsetMain = 0;
    uint32_t size = 0;
    if (status.Succeeded())
        status = AppendAlignedKernel(m_kernelBuffer, main, m_target.GetCapabilities().kernelAlignment, size);
    DetachKernelBuffer(kernel);
    // These four results exist only on this path and are filled here on success; FillResults later
    // sets the shared ones and leaves these alone.
    if (status.Succeeded())
    {
        m_results.hasStaticVertexCount = m_translatorFlag;
        m_results.staticVertexCount = m_translatorCount;
        m_results.vertexHeaderLength = m_outputHeaderLength;
        m_results.outputLength = m_outputDataLength;
    }
    return status;
}

// ---- Factories

ErrorCode CreateGeometryShaderCompileDriver(const CTarget& target, CGeometryShader& shader, const SGeometryShaderKey& key,
                                            CRefPtr<CGeometryStageDriver>& driver)
{
    // Cleared first, so a caller that reuses its pointer does not keep an earlier driver when the
    // check below refuses the shader.
    driver = nullptr;
    // Without a program there is no shader to translate.
    TARN_REQUIRE(!shader.IsMainListEmpty());
    return MakeDriverIfServed<CGeometryShaderCompileDriver>(
        g_cVec4Cores, "the vec4 geometry driver of LoomA serves LoomA and LoomB", target, shader, key, driver);
}

ErrorCode CreateGeometryShaderVec4CompileDriver(const CTarget& target, CGeometryShader& shader, const SGeometryShaderKey& key,
                                                CRefPtr<CGeometryStageDriver>& driver)
{
    driver = nullptr;
    TARN_REQUIRE(!shader.IsMainListEmpty());
    // Unlike the factory above, this one passes no list of cores, so choosing it for the right
    // core is up to the caller.
    return MakeInitialized<CGeometryShaderVec4CompileDriver>(driver, target, shader, key);
}

} // namespace TARN
