/*
 * Compiles a geometry shader to SIMD machine code and reports the layout facts that go with it.
 * The factory at the end clears the retry request, runs the driver and records the outcome on the
 * shader, where the selector reads it. A compile analyzes emits and cuts, then translates,
 * optimizes and emits the program, repeating with passes switched off when the optimizer asks.
 * Instanced shaders that rotate odd triangles may get a second variant, joined to the first behind
 * a short dispatch sequence. The register map, the analysis and the large-input decision are
 * shared state, settled by the main variant before the rotated one is built.
 */
#include "drivers/geometry/geometry_simd_driver.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/target/capabilities.h"
#include "drivers/geometry/geometry_emit_analysis.h"
#include "drivers/kernel_finishing.h"
#include "drivers/optimizer_retry.h"
#include "drivers/thread_header.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "native/emit/native_emitter.h"
#include "native/kernel/stage_kernels.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "regalloc/simd_maps/simd_geometry_register_map.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// Registers of the output entry in front of a vertex's outputs: the header and the position, and with clip or cull
/// distances the two clip groups.
constexpr uint32_t g_cHeaderLength = 1;
constexpr uint32_t g_cExtendedHeaderLength = 2;

// The combined emit-then-cut opcodes count here and in IsEmitOpcode, so AnalyzeList handles one
// such instruction first as an emit and then as a cut.
bool IsCutOpcode(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::CUT || opcode == IL_OPCODE::CUT_STREAM || opcode == IL_OPCODE::EMIT_THEN_CUT ||
           opcode == IL_OPCODE::EMIT_THEN_CUT_STREAM;
}

bool IsEmitOpcode(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::EMIT || opcode == IL_OPCODE::EMIT_STREAM || opcode == IL_OPCODE::EMIT_THEN_CUT ||
           opcode == IL_OPCODE::EMIT_THEN_CUT_STREAM;
}

// The plain opcodes carry no stream number, so AnalyzeList must ask this before it reads the
// stream operand; an emit or cut without one leaves the current stream as it is.
bool NamesStream(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::CUT_STREAM || opcode == IL_OPCODE::EMIT_STREAM || opcode == IL_OPCODE::EMIT_THEN_CUT_STREAM;
}

} // namespace

// Two or more invocations select the instanced layout, in which two inputs of a vertex share one
// payload register. The choice is fixed here because the payload size check, the register map, the
// translator settings and the variant decision must all agree on it.
CGeometryShaderSimdCompileDriver::CGeometryShaderSimdCompileDriver(const CTarget& target, CGeometryShader& shader,
                                                                   const SGeometryShaderKey& key)
    : CGeometryStageDriver(target, &shader), m_key(key), m_program(shader),
      m_instancedLayout(shader.GetGeometryData().invocationCount >= 2)
{
}

CGeometryShaderSimdCompileDriver::~CGeometryShaderSimdCompileDriver() = default;

// The constructor accepts only a CGeometryShader and hands that same object to the base class,
// which is what makes the static downcast valid.
CGeometryShader& CGeometryShaderSimdCompileDriver::Shader() const
{
    return static_cast<CGeometryShader&>(*m_shader);
}

// A true result has two effects: the payload carries the primitive id even if the shader does not
// declare it, and HasRotatedVariant may ask for a second variant.
bool CGeometryShaderSimdCompileDriver::RotatesOddTriangles() const
{
    return Shader().IsPrimitiveIDForced();
}

// The order matters: the kernel object must exist before CompileKernels writes through it, the
// instruction lists are compressed only after the last variant has been translated from them, and
// FillResults copies fields that the compile has set.
ErrorCode CGeometryShaderSimdCompileDriver::Initialize()
{
    m_nativeKernel = CreateSimdNativeKernel(m_target, m_program);
    TARN_TRY_ALLOC(m_nativeKernel);
    TARN_TRY(CompileKernels());
    TARN_TRY(m_shader->CompressInstructionLists());
    FillResults();
    return ErrorCode::Ok();
}

// Both variants of a rotated program end up in a single block of code with the dispatch sequence
// at its start, so the main kernel's offset is zero with or without rotation. The entries of the
// second kernel stay zero.
void CGeometryShaderSimdCompileDriver::FillResults()
{
    SGeometryDriverResults& results = m_results;
    results.kernelOffsets[SGeometryDriverResults::g_cSecondKernel] = 0;
    results.kernelOffsets[SGeometryDriverResults::g_cMainKernel] = 0;
    results.outputVertexSizes[SGeometryDriverResults::g_cSecondKernel] = 0;
    results.outputVertexSizes[SGeometryDriverResults::g_cMainKernel] = m_outputVertexSize;
    results.isLargeInput = IsLargeInput();
    results.usesStreamBits = m_controlDataFormat == GEOMETRY_CONTROL_DATA_FORMAT::STREAM_IDS;
    results.discardsAdjacency = m_inputPrimitiveFlag;
    results.reordersVertices = m_inputPrimitiveRead;
    results.controlDataSize = m_controlDataSize;
    // With stream ids in the control data the stream is given per vertex, so the single index is
    // reported as zero; otherwise it is the one that the analysis found.
    results.streamIndex = results.usesStreamBits ? 0 : m_analysis.streamIndex;
    results.dispatchMode = SGeometryDriverResults::g_cSimdDispatchMode;
    results.hasStaticVertexCount = m_hasStaticVertexCount;
    results.staticVertexCount = m_emittedVertexCount;
    results.vertexHeaderLength = m_outputHeaderLength;
    results.outputLength = m_outputDataLength;
}

// ---- The walk over the emits and cuts

void CGeometryShaderSimdCompileDriver::AnalyzeList(const CShaderInstructionList& list, bool& isUnderFlowControl,
                                                   SGeometrySimdEmitAnalysis& analysis, bool& anyStreamSeen,
                                                   bool& severalStreams) const
{
    // Nesting is tracked per list, while the flow control flag and the stream flags come in by
    // reference and carry over from the lists walked before.
    SGeometryEmitNesting nesting{.floorsDepthsAtZero = true};
    bool hasStream = false;
    uint32_t stream = 0;
    uint32_t cuts = 0;
    // Whether no cut came before the last emit.
    bool isCutFreeBeforeLastEmit = true;
    for (uint32_t index = 0; index < list.GetCount(); ++index)
    {
        const CShaderInstruction* il = list.GetAt(index);
        if (!il)
            break;
        const IL_OPCODE opcode = il->GetOpcode();
        const bool emits = IsEmitOpcode(opcode);
        const bool cuts_ = IsCutOpcode(opcode);
        if (!emits && !cuts_)
        {
            // Nesting is no longer followed once flow control has been established, because the
            // flag is never cleared again during the walk.
            if (!isUnderFlowControl)
                nesting.Step(opcode);
            continue;
        }
        if (NamesStream(opcode))
        {
            // The list's stream is the first one that it names; another one later is a change.
            const uint32_t named = il->GetAddressableStreamOutNo();
            if (!hasStream)
            {
                hasStream = true;
                stream = named;
            }
            else if (named != stream)
            {
                stream = named;
                severalStreams = severalStreams || anyStreamSeen;
                anyStreamSeen = true;
            }
        }
        if (emits)
        {
            // Cuts are counted after this test, so the cut inside an emit-then-cut belongs behind
            // its own emit. For emit, emit, emit-then-cut the count is still 0 at the last emit
            // and the flag stays true; for emit, cut, emit it is 1 and the flag turns false.
            isCutFreeBeforeLastEmit = cuts == 0;
            ++analysis.emitCount;
        }
        if (cuts_)
        {
            ++cuts;
            analysis.hasCut = true;
        }
        // The nesting depth matters only where an emit or a cut stands: a loop or branch that
        // contains neither leaves the vertex count known at compile time.
        isUnderFlowControl = isUnderFlowControl || nesting.IsUnderFlowControl();
    }
    // A count taken under flow control says nothing about how many vertices a thread emits, so it
    // is dropped, including what earlier lists added. The translator is then told to count at run
    // time.
    if (isUnderFlowControl)
        analysis.emitCount = 0;
    if (!severalStreams)
        analysis.streamIndex = stream;
    // A Direct3D strip that is only cut after its last emit needs no cut bits.
    const CLIENT client = m_shader->GetClient();
    if ((client == CLIENT::D3D10 || client == CLIENT::D3D12) && analysis.hasCut && isCutFreeBeforeLastEmit && !isUnderFlowControl)
        analysis.hasCut = false;
}

// Walks the function bodies first and the main list second, passing the same flags through both,
// so flow control found in a body also holds for the main program. The result is filled from
// scratch, and the stream change is kept only for topologies that support streams.
ErrorCode CGeometryShaderSimdCompileDriver::AnalyzeEmitsAndCuts(SGeometrySimdEmitAnalysis& analysis) const
{
    analysis = {};
    bool isUnderFlowControl = false;
    bool anyStreamSeen = false;
    bool severalStreams = false;
    const auto walk = [&](FUNCTION_LIST which, bool countsFunctions) -> ErrorCode {
        const CShaderFunctionList* functions = m_shader->GetFunctionList(which);
        uint32_t walked = 0;
        for (uint32_t index = 0; functions && index < functions->GetCount(); ++index)
        {
            CShaderFunction* function = functions->GetAt(index);
            // The functions that the main program reaches.
            if (!function || !(function->CallGraph().isVisited || function->GetKind() == FUNCTION_KIND::MAIN))
                continue;
            // Emits in more than one function depend on the calls.
            if (countsFunctions && ++walked >= 2)
                isUnderFlowControl = true;
            const CShaderInstructionList* list = function->GetInstructions();
            TARN_TRY_ALLOC(list);
            AnalyzeList(*list, isUnderFlowControl, analysis, anyStreamSeen, severalStreams);
        }
        return ErrorCode::Ok();
    };
    TARN_TRY(walk(FUNCTION_LIST::BODIES, false));
    TARN_TRY(walk(FUNCTION_LIST::MAIN, true));
    analysis.isUnderFlowControl = isUnderFlowControl;
    analysis.changesStream = anyStreamSeen && IsStreamTopology(Shader().GetGeometryData().outputTopology);
    return ErrorCode::Ok();
}

// ---- The compile

ErrorCode CGeometryShaderSimdCompileDriver::CheckLargeInput()
{
    m_largeInput = 0;
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    const uint32_t declared = CountUpToHighest(inputs);
    uint32_t size = RoundUp(declared, 2) * g_cChannelCount;
    if (m_instancedLayout)
        size /= 8;
    if (m_verticesPerPrimitive * size > g_cMaxPushedInputRegisters)
        m_largeInput = 1;
    if (m_largeInput != 0 && Shader().GetGeometryData().refusesLargeInput)
        return TARN_FAIL("the stage refuses a geometry shader whose inputs leave the payload");
    // The lanes of an instanced thread share one register of handles, a dword a vertex: a primitive of more vertices
    // would read the handles of others. Its compile fails here, and the selector takes the vec4 path.
    if (m_largeInput != 0 && m_instancedLayout && m_verticesPerPrimitive > g_cMaxInstancedHandles)
        return TARN_FAIL("the handles of an instanced primitive of more vertices than one register holds");
    return ErrorCode::Ok();
}

// Sizes the input part of the register map to match the payload. Pushed inputs are padded to an
// even count: three declarations add one element in the normal layout and become four in the
// instanced one, where an input-free shader still gets one. Inputs read through handles need no
// padding.
uint32_t CGeometryShaderSimdCompileDriver::GetInputElementCount() const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    const uint32_t elements = CountDeclared(inputs);
    const uint32_t count = CountDeclarations(inputs);
    if (m_largeInput != 0)
        return elements;
    if (m_instancedLayout)
        return std::max(RoundUp(count, 2), 1u);
    return elements + count % 2;
}

// Produces one variant in the given buffer, up to the resolved linkage. The buffer has to be set
// before the compile, since the kernel writes into it; the finishing passes work on the code that
// CompileVariant has left there.
ErrorCode CGeometryShaderSimdCompileDriver::FinishVariant(CChunkBuffer& code, bool isRotatedVariant, bool analyses)
{
    CNativeKernel& kernel = *m_nativeKernel;
    CGeometryShader& shader = Shader();
    kernel.SetBuffer(&code);
    kernel.BeginProgramPart(PROGRAM_PART::GEOMETRY);
    TARN_TRY(CompileVariant(isRotatedVariant, analyses));
    TARN_TRY(RunWidthFinishingPasses(kernel, shader, {.part = PROGRAM_PART::GEOMETRY}));
    TARN_TRY(RunKernelFinishingPasses(kernel, shader, 0, true));
    return ResolveShaderLinkage(kernel, shader);
}

// Valid only after the main variant has compiled, because it reads the flow control result of that
// analysis. Indexed inputs rule the variant out: rotation works by reassigning payload registers,
// which suits reads whose vertex is known at compile time.
bool CGeometryShaderSimdCompileDriver::HasRotatedVariant() const
{
    CGeometryShader& shader = Shader();
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const bool readsInputsDirectly = !(inputs && inputs->HasIndexing()) && !shader.GetInputAccessRegisterFlag();
    return m_instancedLayout && RotatesOddTriangles() && readsInputsDirectly && !m_analysis.isUnderFlowControl;
}

void CGeometryShaderSimdCompileDriver::ReadInputPrimitive()
{
    const SInputPrimitiveInfo info = Shader().GetInputPrimitiveInfo();
    m_inputPrimitiveFlag = info.isPlainList;
    m_inputPrimitiveRead = true;
    m_isPatchInput = info.isPatch;
    m_verticesPerPrimitive = info.vertexCount;
}

// Reads the input primitive first, since the vertex count feeds the size check, the map and the
// payload. The main variant runs the analyses and the rotated one reuses their results. The kernel
// buffer is replaced only after both variants, the join and the padding have succeeded.
ErrorCode CGeometryShaderSimdCompileDriver::CompileKernels()
{
    ReadInputPrimitive();
    m_nativeKernel->SetSimdWidth(CSimdStageTranslator::g_cStageSimdWidth);

    CChunkBuffer main;
    ErrorCode status = FinishVariant(main, false, true);
    CChunkBuffer* kept = &main;
    CChunkBuffer rotated;
    CChunkBuffer joined;
    if (status.Succeeded() && HasRotatedVariant())
    {
        // OpenGL's odd triangles: the same program reading every vertex one place on, chosen when the thread starts.
        status = FinishVariant(rotated, true, false);
        if (status.Succeeded())
            status = JoinVariantsSimd(rotated, main, joined);
        // Switched even when the join failed; the status checks below then keep the incomplete
        // buffer from being used.
        kept = &joined;
    }
    if (status.Succeeded())
    {
        ComputeBindingTableInfo();
        // The spill count is the larger one of the variants, so one scratch size serves whichever
        // of them a thread runs.
        SetScratchSizeFromSpill(m_spillRegisterCount, false);
        status = AppendKernelPadding(*kept);
    }
    if (status.Succeeded())
    {
        const uint8_t* code = kept->GetContiguousData();
        m_kernelBuffer.Reset();
        status = ErrorCode::Allocated(code && m_kernelBuffer.Append(code, kept->Size()));
    }
    // Runs on failure as well: the kernel still points at one of the local chunk buffers, which
    // are destroyed when this method returns.
    DetachKernelBuffer(*m_nativeKernel);
    return status;
}

// Builds a dispatch sequence followed by the rotated variant and then the main code. An odd
// primitive of a strip falls through into the variant, and anything else jumps over it. For a
// primitive id of 3 with both strip bits set, the scratch dword is 0x00050001, which equals the
// expected value, so no jump is taken; an id of 2 gives 0x00050000 and goes to the main code.
ErrorCode CGeometryShaderSimdCompileDriver::JoinVariantsSimd(CChunkBuffer& variant, CChunkBuffer& main, CChunkBuffer& joined)
{
    // The odd primitives of a strip: the primitive id's low bit (payload register 2) with the strip bits of the thread
    // header, packed into the low and high word of a scratch dword at the top of the register file, so that one compare
    // of the dword tests both.
    constexpr uint32_t g_cScratchRegister = 125;
    constexpr uint32_t g_cPrimitiveIdRegister = 2;
    constexpr uint32_t g_cOddLowBits = 0x00010001;
    constexpr uint32_t g_cStripBits = 0x00050005;
    constexpr uint32_t g_cAdjacencyStripBits = 0x000C000C;
    constexpr uint32_t g_cOddStripPrimitive = 0x00050001;
    constexpr uint32_t g_cOddAdjacencyStripPrimitive = 0x000C0001;
    // The conditional around the jump into the main code, and the jump over the conditional's end and the variant.
    constexpr uint32_t g_cIfJump = 32;
    // These distances are in bytes and hold only while the if, the add and the end-if take 16
    // bytes each. A failed condition moves 32 bytes from the if, past the add, and lands on the
    // end-if.
    constexpr uint32_t g_cEndIfJump = 16;
    constexpr uint32_t g_cJumpPastEndIf = 32;
    // The "if" tests the flag of the first channel.
    constexpr auto g_cFirstChannelPredicate = static_cast<PREDICATE_CONTROL>(2);

    const bool isAdjacency = Shader().GetGeometryData().inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY;
    CNativeKernel& kernel = *m_nativeKernel;
    kernel.SetBuffer(&joined);
    const CNativeEmitter emit(kernel);
    const CNativeEmitter single = emit.Single();
    const CNativeOperand scratch = Grf(g_cScratchRegister).UD();
    const CNativeOperand primitiveId = Grf(g_cPrimitiveIdRegister).UD();
    // The two word-sized writes together fill the whole scratch dword, so nothing left in the
    // register from before can reach the compare.
    TARN_TRY(single.And(scratch.LowWord(), primitiveId.LowWord().Scalar(), Imm(g_cOddLowBits, NATIVE_TYPE::UW)));
    TARN_TRY(single.And(scratch.HighWord(), ThreadHeaderField(THREAD_HEADER_WORD::PRIMITIVE_TOPOLOGY).Scalar(),
                        Imm(isAdjacency ? g_cAdjacencyStripBits : g_cStripBits, NATIVE_TYPE::UW)));
    CNativeEmitter compare = emit.Width(8).Condition(CONDITIONAL_MODIFIER::NOT_EQUAL, 0);
    if (kernel.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE))
        compare = compare.Thread(THREAD_CONTROL::SWITCH);
    // The test is for inequality, so the flag is set for primitives that must leave the variant. A
    // mismatch in either half is enough.
    TARN_TRY(compare.Cmp(Null().UD(), scratch.Scalar(), Imm(isAdjacency ? g_cOddAdjacencyStripPrimitive : g_cOddStripPrimitive)));
    TARN_TRY(emit.Width(8)
                 .Predicate(0, false, g_cFirstChannelPredicate)
                 .Branch(NATIVE_OPCODE::IF, SBranchTargets::Distances(g_cIfJump, g_cIfJump)));
    // The distance counts from the add itself: 16 bytes for the add and 16 for the end-if lead to
    // the variant, whose size then leads to the main code. A variant of 640 bytes gives an addend
    // of 672.
    TARN_TRY(single.Add(InstructionPointer().UD(), InstructionPointer().UD(),
                        Imm(static_cast<int32_t>(variant.Size() + g_cJumpPastEndIf))));
    TARN_TRY(emit.Width(8).Branch(NATIVE_OPCODE::END_IF, SBranchTargets::Distances(g_cEndIfJump)));
    // The variant has to come first, because the jump above skips exactly its size.
    for (CChunkBuffer* part : {&variant, &main})
    {
        const uint8_t* code = part->GetContiguousData();
        TARN_TRY_ALLOC(code && joined.Append(code, part->Size()));
    }
    return ErrorCode::Ok();
}

// Each round builds a fresh map, translator and optimizer, and ends the loop unless the result
// asks for a repeat. The fields set after the loop therefore come from the round that was
// accepted. With analyses off, the method relies on the emit analysis and input mode left by an
// earlier call.
ErrorCode CGeometryShaderSimdCompileDriver::CompileVariant(bool isRotatedVariant, bool analyses)
{
    CGeometryShader& shader = Shader();
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    if (analyses)
        TARN_TRY(AnalyzeEmitsAndCuts(m_analysis));
    // LoomC refuses a run that asks to be repeated; the later generations allocate anyway.
    const bool isLoomC = m_target.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_C;
    const uint32_t allocationParameters[2] = {0, capabilities.generalRegisterCount};

    SPassDisableSwitches switches;
    CRefPtr<CSimdRegisterMapGeometry> map;
    CRefPtr<CGeometryShaderSimdTranslator> translator;
    CRefPtr<COptimizer> optimizer;
    for (bool isRetry = true; isRetry;)
    {
        isRetry = false;
        // The optimizer and the translator work on the map by reference, so both are released
        // before the map is replaced.
        optimizer = nullptr;
        translator = nullptr;
        if (analyses)
            TARN_TRY(CheckLargeInput());
        // Pushed inputs need no handles. Otherwise the instanced layout keeps the handles of all
        // vertices in one register, a dword each, while the normal layout spends a register on
        // each vertex.
        const uint32_t handles = m_largeInput == 0 ? 0 : m_instancedLayout ? 1 : m_verticesPerPrimitive;
        map = MakeRef<CSimdRegisterMapGeometry>(CountDeclared(shader.GetTemporaryDeclarations()), GetInputElementCount(),
                                                m_verticesPerPrimitive, CountDeclared(shader.GetOutputDeclarations()),
                                                CountDeclared(shader.GetIndexedTemporaryArrayDeclarations()), handles);
        TARN_TRY_ALLOC(map);
        TARN_TRY(map->Initialize());
        map->SetOwner(this);
        // Set before the map is put to use, because AssignPayloadRegisters reads it to choose
        // between the plain and the rotated vertex order.
        m_isRotatedVariant = isRotatedVariant;
        TARN_TRY(ReserveSubroutinePayload(shader.GetFirstFunction(), 1, *map));
        const SGeometryLayerSettings settings = {.countsVerticesAtRunTime = m_analysis.isUnderFlowControl,
                                                 .requestsStreamIds = m_analysis.changesStream,
                                                 .requestsCutBits = m_analysis.hasCut,
                                                 .inputVertexCount = m_verticesPerPrimitive,
                                                 .emitCount = m_analysis.emitCount,
                                                 .inputMode = m_largeInput,
                                                 .isInstanced = m_instancedLayout};
        TARN_TRY(CreateGeometryShaderSimdTranslator(translator, m_target.GetWorkarounds(), m_target.GetPlatform(), shader,
                                                    capabilities.maxUserClipPlanes, m_key, *map, settings));
        TARN_TRY(COptimizer::Create(m_shader, *translator->GetOptimizerServices(), m_target.GetPlatform(), *map, optimizer));

        SOptimizerResult result;
        const SPipelineArguments arguments = {.mode = isLoomC ? PIPELINE_MODE::STOP_OVER_BUDGET : PIPELINE_MODE::ALLOCATE_ANYWAY,
                                              .switches = switches,
                                              .allocationParameters = allocationParameters,
                                              .budget = capabilities.generalRegisterCount,
                                              .allocatorParameter = capabilities.flagRegisterCount,
                                              .stage = SHADER_TYPE::GEOMETRY,
                                              .simdWidth = CSimdStageTranslator::g_cStageSimdWidth};
        const ErrorCode status = optimizer->Run(arguments, result);
        const SPassDisableSwitches requested = result.RequestedSwitches();
        const bool asksForRetry = result.isOverBudget;
        // True when the run is over budget and names no switch beyond those already in force, so
        // another round could not lower the demand. It is worked out before TakeRetrySwitches gets
        // access to the switches.
        m_vec4FallbackRequested = asksForRetry && !requested.AddsTo(switches);
        if (asksForRetry && isLoomC)
        {
            // The failure alone would already send the selector to the vec4 path; the request
            // recorded on the shader also states the reason, and the selector tests both.
            shader.RecordVec4RetryRequest(true);
            return TARN_FAIL("the program does not fit the registers of a SIMD geometry thread");
        }
        // The program is translated again without the passes that raised its demand.
        if (TakeRetrySwitches(result, switches))
        {
            isRetry = true;
            continue;
        }
        // The run's status is tested last, so a run that failed but offers new switches gets
        // another round instead of ending the compile.
        TARN_TRY(status);
    }

    m_outputVertexSize = translator->GetVertexSlotCount();
    m_controlDataSize = translator->GetControlDataRows();
    m_controlDataFormat = translator->GetControlDataFormat();
    m_hasStaticVertexCount = translator->HasStaticVertexCount();
    m_emittedVertexCount = translator->GetEmittedVertexCount();
    m_outputHeaderLength = shader.GetProgramData().hasClipCullOutput ? g_cExtendedHeaderLength : g_cHeaderLength;
    // Half the slot count less the header, held at zero so that the unsigned subtraction cannot
    // wrap. Six slots with a header of 1 give 3 - 1 = 2, and with the extended header 1; a single
    // slot gives 0.
    m_outputDataLength = m_outputVertexSize / 2 >= m_outputHeaderLength ? m_outputVertexSize / 2 - m_outputHeaderLength : 0;
    TARN_TRY(optimizer->EmitNative(*m_nativeKernel));
    m_kernelInfo = m_nativeKernel->GetUsedSurfaceMask();
    TARN_TRY(m_nativeKernel->ResolveBranches(0, &m_shader->GetOptions()));
    // The flag and the spill count accumulate over the variants, because both become part of one
    // kernel and its settings have to cover either.
    m_kernelFlag = m_kernelFlag || m_nativeKernel->UsesMemoryPort();
    m_spillRegisterCount = std::max(m_spillRegisterCount, map->MemoryLayout().Total() + map->GetSpillSlotCount());
    return ErrorCode::Ok();
}

// ---- The payload

ErrorCode CGeometryShaderSimdCompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    CGeometryShader& shader = Shader();
    // The layout starts over here, along with the lengths and masks below, since one driver lays
    // out the payload for more than one map when it retries or builds a second variant. The
    // entries that follow must be added in the order in which the thread receives them.
    TARN_TRY(StartPayloadLayout(map));
    m_outputEntryLength = 0;
    m_inputReadLength = 0;
    m_componentMasks = {};

    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::GEOMETRY_OUTPUT_HANDLE));
    const bool rotates = RotatesOddTriangles();
    // Rotation needs the id even when the shader ignores it: the dispatch sequence from
    // JoinVariantsSimd tests its low bit in register 2, right behind the header and the output
    // handle.
    if (shader.GetProgramData().declaresPrimitiveId || rotates)
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::GEOMETRY_PRIMITIVE_ID));
    const uint32_t vertices = m_verticesPerPrimitive;
    const bool isAdjacency = shader.GetGeometryData().inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY;
    if (m_largeInput != 0)
    {
        const uint32_t handles = static_cast<CSimdRegisterMap&>(map).GetSecondIndexCount();
        // In the kernel of odd triangles each handle stands for the vertex one place (two with adjacency) further on.
        uint32_t rotation = 0;
        if (m_isRotatedVariant && rotates && m_largeInput == 1)
            rotation = vertices == 6 && handles == 6 && isAdjacency ? 2 : 1;
        for (uint32_t vertex = 0; vertex < handles; ++vertex)
            TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::GEOMETRY_INPUT_HANDLE, (rotation + vertex) % handles));
    }
    // Taken at this point because the fixed entries and the handles are in place and the constants
    // and pushed inputs have yet to follow. An entry moved across this line would change the
    // reported start register.
    m_dispatchStartRegister = map.GetBase();

    // Two user clip planes a register, one entry each, as the layer declares them.
    const uint32_t planeRegisters = CountClipPlaneRegisters(m_key.clipPlaneMask);
    if (planeRegisters != 0)
    {
        m_payloadRegisterCount += planeRegisters;
        m_payloadFlags |= 1u << 1;
        for (uint32_t index = 0; index < planeRegisters; ++index)
            TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::GEOMETRY_CLIP_PLANES, index));
    }
    TARN_TRY(AddConstantPairPayload(map, PAYLOAD_USAGE::GEOMETRY_CONSTANT_PAIR, true));
    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, false, counts));
    m_inputReadOffset = shader.GetInputVertexHeaderLength();

    TARN_TRY(AddInputVertexEntries(map));
    return map.BindDeclarations();
}

// Lays out the pushed inputs vertex by vertex, and adds nothing when they are read through
// handles. Rotation leaves the number and order of the registers alone and changes only the keys
// under which the program finds them.
ErrorCode CGeometryShaderSimdCompileDriver::AddInputVertexEntries(CRegisterMap& map)
{
    CGeometryShader& shader = Shader();
    const bool rotates = RotatesOddTriangles();
    const uint32_t vertices = m_verticesPerPrimitive;
    const bool isAdjacency = shader.GetGeometryData().inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY;
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    if (m_largeInput != 0 || !inputs)
        return ErrorCode::Ok();
    const uint32_t count = inputs->GetCount();
    // Two inputs make one unit of read length, so three inputs read 2. The minimum of 1 also
    // applies to a declaration list without inputs, which then gets no entries.
    m_inputReadLength = std::max((count + 1) / 2, 1u);
    if (count == 0)
        return ErrorCode::Ok();

    // Keys of one vertex, and the rotation of the kernel of odd triangles.
    const uint32_t rotation = vertices == 6 && isAdjacency ? 2 : 1;
    const bool isRotated = m_isRotatedVariant && rotates;
    const uint32_t keysPerVertex = m_instancedLayout ? (count + 1) / 2 : 4 * count + (count % 2 != 0 ? 4 : 0);
    uint32_t slot = 0;
    uint32_t used = 0;
    const auto place = [&](uint32_t vertex) -> ErrorCode {
        uint32_t keyVertex = vertex;
        uint32_t keySlot = slot;
        if (isRotated)
        {
            // Both keys move on by the same number of vertices and wrap at the end of the
            // primitive. For an instanced triangle with three inputs a vertex has 2 keys: slot 0
            // of vertex 0 gets vertex 1 and key 2, while slot 5 of vertex 2 gets vertex 0 and key
            // (2 + 5) % 6 = 1.
            keyVertex = (vertex + rotation) % vertices;
            keySlot = (keysPerVertex * rotation + slot) % (vertices * keysPerVertex);
        }
        ++slot;
        return AddPayloadEntry(map, 1, PAYLOAD_USAGE::GEOMETRY_INPUT_VERTEX, keyVertex, keySlot);
    };
    const uint32_t registersPerInput = m_instancedLayout ? 1 : g_cChannelCount;
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); ++number)
        {
            if (!inputs->IsDeclared(number))
                continue;
            ++used;
            // Instanced, two inputs share a register: an even one places nothing.
            for (uint32_t part = 0; (!m_instancedLayout || used % 2 != 0) && part < registersPerInput; ++part)
                TARN_TRY(place(vertex));
            MarkInputRegister(m_componentMasks, number);
        }
        // An odd number of inputs is filled up to a pair. The normal layout adds the registers of
        // one more input; the instanced one has already placed the shared register and adjusts
        // only the count. Either way the count is even when the next vertex starts, which the
        // pairing test above depends on.
        if (used % 2 == 0)
            continue;
        for (uint32_t part = 0; !m_instancedLayout && part < g_cChannelCount; ++part)
            TARN_TRY(place(vertex));
        ++used;
    }
    return ErrorCode::Ok();
}

// ---- The factory

namespace
{

// The output reference is cleared before the first check, so a refusal for an empty program cannot
// leave an earlier driver in it.
ErrorCode MakeGeometrySimdDriver(const CTarget& target, CGeometryShader& shader, const SGeometryShaderKey& key,
                                 CRefPtr<CGeometryStageDriver>& driver)
{
    driver = nullptr;
    if (shader.IsMainListEmpty())
        return TARN_FAIL("a geometry shader without a program has nothing to translate");
    return MakeDriverIfServed<CGeometryShaderSimdCompileDriver>(
        g_cSimdCores, "the SIMD geometry driver serves LoomC, LoomD and the newest core", target, shader, key, driver);
}

} // namespace

// The retry request is cleared first because the compile may set it again, and a stale one would
// make the selector discard a good SIMD result. The status is recorded on the shader as well as
// returned: the selector ignores the return value and asks the shader instead.
ErrorCode CreateGeometryShaderSimdCompileDriver(const CTarget& target, CGeometryShader& shader, const SGeometryShaderKey& key,
                                                CRefPtr<CGeometryStageDriver>& driver)
{
    shader.RecordVec4RetryRequest(false);
    const ErrorCode status = MakeGeometrySimdDriver(target, shader, key, driver);
    shader.RecordCompileResult(status);
    return status;
}

} // namespace TARN
