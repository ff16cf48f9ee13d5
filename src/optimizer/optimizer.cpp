#include "optimizer/optimizer.h"

#include "compiler/shader/shader.h"
#include "ir/def_use.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "native/emit/native_emitter.h"
#include "native/kernel/native_kernel.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/skipped_walks.h"

namespace TARN
{
namespace
{

/// The registers of the header block that the whole program keeps, and of the call stack: twice as many for a translator
/// four lanes wide.
constexpr uint32_t g_cHeaderBlockRegisterCount = 9;
constexpr uint32_t g_cHeaderBlockRegisterCountVec4 = 18;

} // namespace

COptimizer::COptimizer(const PLATFORM_STR& platform, CTranslatorServices& translator, CRegisterMap& registerMap)
    : m_platform(platform), m_translator(&translator), m_registerMap(&registerMap)
{
}

COptimizer::~COptimizer()
{
    // Everything that holds IR goes before the pool that the IR lives in, the register map's records too: the map may
    // outlive the optimizer. The instruction lists may leave their instructions to the pool.
    m_pool.BeginTeardown();
    m_registerMap->ClearDeclarationContext(m_declarations);
    FunctionRecords().Clear();
    m_thirdListRecords.Clear();
    m_subroutines.Clear();
    m_declarations.Clear();
    m_secondDeclarations.Clear();
    m_chains.Reset();
}

ErrorCode COptimizer::Create(CShader* shader, CTranslatorServices& translator, const PLATFORM_STR& platform,
                             CRegisterMap& registerMap, CRefPtr<COptimizer>& optimizer)
{
    optimizer.Reset();
    CRefPtr<COptimizer> made = MakeRef<COptimizer>(platform, translator, registerMap);
    TARN_TRY_ALLOC(made);
    TARN_TRY(made->Initialize(shader));
    optimizer = std::move(made);
    return ErrorCode::Ok();
}

ErrorCode COptimizer::Initialize(CShader* shader)
{
    m_shader = shader;
    m_translator->PrepareStageNumbering();
    TARN_TRY_ALLOC(m_pool.Initialize());
    m_registerMap->SetDeclarationContext(m_pool, m_declarations);

    const bool isVec4 = m_translator->IsVec4Path();
    if (shader)
    {
        m_options = &shader->GetOptions();
        SetClient(shader->GetClient());
        if (const CTarget* target = shader->GetTarget())
        {
            const SOptionFacts facts = {shader->GetStage(), shader->GetOptimizerLevel(), isVec4,
                                        shader->GetProgramData().isRefactoringForbidden};
            BuildOptionTable(*target, facts, shader->GetStageOverrides(), *m_options);
        }
        // Inputs may leave the payload only where the stage lays out exactly the inputs that the code reads.
        const uint32_t stageValue = isVec4 ? m_translator->GetVec4StageValue() : m_translator->GetSimdStageValue();
        if (m_options->IsOn(OPTION::PACK_INPUT_CHANNELS) || stageValue != 0)
            m_options->Set(OPTION::REMOVE_UNUSED_INPUTS, 0);
        if (shader->GetProgramData().hasOptionOverride)
            m_options->Set(OPTION::FUSE_MAD, 0);
    }
    // Every vec4 instruction may have result channels that nothing reads.
    Features().Set(PROGRAM_FEATURE::HAS_TRIMMABLE_RESULTS, isVec4);

    ErrorCode status = m_translator->BuildPayloadDeclarations();
    if (status.Succeeded())
        status = DeclareReservedRegisters();
    // The arrays are laid out whatever became of the declarations.
    const ErrorCode arrays = m_translator->LayoutDeclaredArrays();
    TARN_TRY(status);
    TARN_TRY(arrays);

    m_chains = CDefUseChains::Create(0);
    TARN_TRY_ALLOC(m_chains);
    TARN_TRY(CreateFunctionRecords());
    // Every function is translated now. Its IL instructions are read again only by another translation, which expands them;
    // until then their memory serves the passes.
    return shader ? shader->SetAsideFunctionLists() : ErrorCode::Ok();
}

ErrorCode COptimizer::DeclareReservedRegisters()
{
    // The registers that the whole program keeps are defined at its entry, so that no pass takes them for undefined; their
    // declarations need no payload binding.
    CRegisterMap& map = *m_registerMap;
    const uint32_t blockCount =
        m_translator->GetExecutionWidth() == 4 ? g_cHeaderBlockRegisterCountVec4 : g_cHeaderBlockRegisterCount;
    if (map.IsHeaderBlockRequested())
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::UNBOUND_ALLOWED, blockCount, map.GetHeaderBlockRegister(), 0, 0));
    // The call stack lives in registers that its set-up at the thread's start only points into: one value for the whole
    // program, which every call and return reads. So is each register of the table of return addresses: a call writes the
    // address into its callee's slot there and the callee's return reads it back, though both only read the register.
    if (map.GetReservedBlockCount() != 0)
    {
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::UNBOUND_ALLOWED, blockCount, map.GetCachedRegister2(), 0, 0));
        for (uint32_t index = 0; index < map.GetReservedBlockCount(); ++index)
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::UNBOUND_ALLOWED, 1, map.GetReservedBlockStart() + index, 0, 0));
    }
    const uint32_t extraCount = map.GetExtraRegisterCount();
    const uint32_t firstExtra = extraCount != 0 ? map.GetFirstExtraRegister() : 0;
    for (uint32_t index = 0; index < extraCount; ++index)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::UNBOUND_ALLOWED, 1, firstExtra + index, 0, 0));
    return ErrorCode::Ok();
}

ErrorCode COptimizer::CreateFunctionRecord(CShaderFunction* function, CRefPtr<CFunctionRecord>& record)
{
    record = MakeRef<CFunctionRecord>(*this, function);
    TARN_TRY_ALLOC(record);
    CRefPtr<CFlowGraph> graph;
    TARN_TRY(CFlowGraph::Create(m_pool, m_platform, Workarounds(), *this, record.Get(), graph));
    record->SetFlowGraph(graph);
    return TranslateRecord(*record);
}

ErrorCode COptimizer::TranslateRecord(CFunctionRecord& record)
{
    COwnedPtr<CIRInstructionList> instructions = CreateInstructionList(m_pool);
    TARN_TRY_ALLOC(instructions);
    CShaderFunction* function = record.GetShaderFunction();
    if (!function)
    {
        TARN_TRY(m_translator->TranslateFunctionlessBlock(*instructions));
    }
    else
    {
        TARN_TRY(m_translator->TranslateFunction(*function, *instructions));
        // The routines of the fourth list are translated into every function that they serve.
        for (CShaderFunction& routine : m_shader->Functions(FUNCTION_LIST::ROUTINES))
            TARN_TRY(m_translator->TranslateFunction(routine, *instructions));
        m_translator->GetStageExtraValue();
    }
    // A vec4 instruction writes the channels of its mask, and in the lanes of its predicate: the rest of the register keeps
    // its old value, which the instruction therefore reads. So does a predicated operation of the SIMD path in the lanes
    // that its predicate leaves alone; messages place their operands by position and keep theirs.
    // The ALU kind answers IsPredicated from its mark, so where the pool holds no predicated instruction the SIMD path has
    // none to extend and a long program is not walked for nothing.
    const bool isVec4 = m_translator->IsVec4Path();
    const bool mayHoldPredicated = MayHoldPredicated(instructions->Pool());
    if (isVec4 || mayHoldPredicated || g_cChecksSkippedWalks)
    {
        for (CIRInstruction& instruction : *instructions)
        {
            if (!isVec4 && !(instruction.IsPredicated() && instruction.Kind() == IR_KIND::ALU))
                continue;
            TARN_REQUIRE(isVec4 || mayHoldPredicated);
            instruction.AppendImplicitDestinationReads();
        }
    }
    return record.GetFlowGraph()->BuildFlowGraph(*instructions, *m_chains, true);
}

ErrorCode COptimizer::CreateFunctionRecords()
{
    CArray<CRefPtr<CFunctionRecord>>& records = FunctionRecords();
    if (!m_shader)
    {
        CRefPtr<CFunctionRecord> record;
        TARN_TRY(CreateFunctionRecord(nullptr, record));
        TARN_TRY_ALLOC(records.Append(std::move(record)));
        return ErrorCode::Ok();
    }

    // The bodies, callees first: each sweep takes the functions whose callees all have records already. A cycle of
    // calls leaves its functions without records.
    for (bool hasMadeRecord = true; hasMadeRecord;)
    {
        hasMadeRecord = false;
        for (CShaderFunction& function : m_shader->Functions(FUNCTION_LIST::BODIES))
        {
            if (m_subroutines.Find(function.GetId()))
                continue;
            bool areCalleesReady = true;
            for (const CShaderFunction* callee : function.CallGraph().callees)
            {
                TARN_REQUIRE(callee);
                if (callee->GetKind() == function.GetKind() && !m_subroutines.Find(callee->GetId()))
                    areCalleesReady = false;
            }
            if (!areCalleesReady)
                continue;
            CRefPtr<CFunctionRecord> record;
            TARN_TRY(CreateFunctionRecord(&function, record));
            TARN_TRY_ALLOC(m_subroutines.Insert(function.GetId(), std::move(record)));
            hasMadeRecord = true;
        }
    }
    for (CShaderFunction& function : m_shader->Functions(FUNCTION_LIST::PHASES))
    {
        CRefPtr<CFunctionRecord> record;
        TARN_TRY(CreateFunctionRecord(&function, record));
        TARN_TRY_ALLOC(m_thirdListRecords.Append(std::move(record)));
    }
    // A subroutine that the main program never reaches is left out: nothing calls it, and what it reads would count as
    // live into the program.
    for (CShaderFunction& function : m_shader->Functions(FUNCTION_LIST::MAIN))
    {
        if (!m_shader->IsReachedFromMain(function))
            continue;
        CRefPtr<CFunctionRecord> record;
        TARN_TRY(CreateFunctionRecord(&function, record));
        TARN_TRY_ALLOC(records.Append(std::move(record)));
    }
    return ErrorCode::Ok();
}

CFunctionRecord* COptimizer::FindSubroutineRecord(uint32_t id) const
{
    const CRefPtr<CFunctionRecord>* record = const_cast<CHashMap<uint32_t, CRefPtr<CFunctionRecord>>&>(m_subroutines).Find(id);
    return record ? record->Get() : nullptr;
}

CFunctionRecord* COptimizer::FindFunctionBody(uint32_t number) const
{
    if (CFunctionRecord* record = CAnalysisProgram::FindFunctionBody(number))
        return record;
    CFunctionRecord* record = FindSubroutineRecord(number);
    return record && record->IsFunctionBody() ? record : nullptr;
}

bool COptimizer::IsSingleBlockProgram() const
{
    const CFunctionRecord* first = GetFirstFunctionRecord();
    return FunctionRecords().Size() == 1 && first && first->GetFlowGraph() && first->GetFlowGraph()->GetBlockCount() == 1;
}

void COptimizer::ClearSummaryFlags()
{
    for (uint32_t index = FunctionRecords().Size(); index-- > 0;)
    {
        if (CFunctionRecord* record = FunctionRecords()[index].Get())
            record->Summaries().areSummariesBuilt = false;
    }
}

void COptimizer::ContinueWith(CTranslatorServices& translator, CRegisterMap& registerMap)
{
    m_translator = &translator;
    m_registerMap = &registerMap;
    registerMap.SetDeclarationContext(m_pool, m_declarations);
    registerMap.SetAddedRegisterCount(m_pixelRegisterCount - registerMap.GetBase());
    m_isContinuation = true;
}

void COptimizer::MarkDimension(uint32_t dimension)
{
    if (dimension >= 4)
        return;
    m_markedDimensions[dimension] = true;
    m_lowestMarkedDimension = std::min(m_lowestMarkedDimension, dimension);
}

ErrorCode COptimizer::EmitNative(CNativeKernel& kernel)
{
    const CArray<CRefPtr<CFunctionRecord>>& records = FunctionRecords();
    // The blocks of this program are recorded afresh, whatever an earlier lowering into the same part left.
    kernel.ClearBlockEnds();
    const uint32_t firstByte = kernel.GetCodeSize();
    std::optional<uint32_t> endLabel;
    for (uint32_t index = 0; index < records.Size(); ++index)
    {
        const CFunctionRecord* record = records[index].Get();
        if (!record)
            continue;
        TARN_REQUIRE(record->GetFlowGraph());
        TARN_TRY(record->GetFlowGraph()->EmitNative(kernel));
        if (index != 0 || records.Size() < 2)
            continue;
        // The hull phases follow the control-point program, which jumps over them to the end.
        if (m_shader && m_shader->GetStage() == SHADER_TYPE::HULL)
        {
            endLabel = kernel.NewLabelId();
            TARN_REQUIRE(*endLabel > CNativeKernel::g_cLastProgramLabelId && *endLabel != UINT32_MAX);
            TARN_TRY(kernel.EmitJumpToLabel(*endLabel));
        }
        // Elsewhere the functions after the main program are set apart from it where the stepping needs it.
        else if (Workarounds().Has(WORKAROUND::DUMMY_CALL_AT_THREAD_END))
            TARN_TRY(CNativeEmitter(kernel).ThreadEndCall(Workarounds().Has(WORKAROUND::THREAD_SWITCH_ON_CALL)));
    }
    if (endLabel)
        TARN_TRY(kernel.AddLabel(*endLabel));
    if (CPipelineObserver* observer = GetPipelineObserver())
        observer->SeeLowering(*this, kernel, firstByte);
    return ErrorCode::Ok();
}

} // namespace TARN
