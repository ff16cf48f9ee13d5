// The pipeline steps that the optimizer does itself, and the queries of the stage drivers.
#include "compiler/shader/shader.h"
#include "ir/def_use.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"

#include <algorithm>
#include <cassert>

namespace TARN
{
namespace
{

constexpr uint32_t g_cDimensionX = 0;
constexpr uint32_t g_cDimensionY = 1;
/// The elements of the thread header that hold the thread's x and y ids.
constexpr uint32_t g_cThreadIdElementX = 1;
constexpr uint32_t g_cThreadIdElementY = 6;
/// A program this long, over three quarters of which is 64-bit integer arithmetic, counts as such.
constexpr uint32_t g_cLongProgram = 1000;
constexpr float g_cMostlyShare = 0.75f;

template <class Visit>
void ForEachBlock(const CAnalysisProgram& program, Visit visit)
{
    for (const CRefPtr<CFunctionRecord>& record : program.FunctionRecords())
    {
        if (!record || !record->GetFlowGraph())
            continue;
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
            visit(*block);
    }
}

/// Whether some block holds an instruction of the opcode: the walk that a kept fact stands in for, in a debug build.
[[maybe_unused]] bool HoldsOpcode(const CAnalysisProgram& program, IR_OPCODE opcode)
{
    bool holds = false;
    ForEachBlock(program, [&](const CBasicBlock& block) {
        for (const CIRInstruction& instruction : block.Instructions())
            holds = holds || instruction.Opcode() == opcode;
    });
    return holds;
}

/// Every source of every reader of `number` that reads it.
template <class Visit>
void ForEachReadingSource(const CDefUseChains& chains, uint32_t number, Visit visit)
{
    for (CIRInstruction& user : chains.BeginUses(number))
    {
        for (SIROperand& source : user.SourceSlots())
        {
            if (source.IsRegister(number) && !source.IsImmediate())
                visit(source);
        }
    }
}

bool IsWideInteger(IR_TYPE type)
{
    return type == IR_TYPE::I64 || type == IR_TYPE::U64;
}

} // namespace

ErrorCode COptimizer::ChooseThreadLayout()
{
    m_isThreadLayoutSwapped = false;
    const CProgramFeatures& features = GetProgramFeatures();
    const SThreadGroupShape shape = m_translator->GetThreadGroupShape();
    const uint32_t width = m_translator->GetExecutionWidth();
    const auto isMultipleOfWidth = [&](uint32_t dimension) { return width != 0 && shape.size[dimension] % width == 0; };

    if (features.Has(PROGRAM_FEATURE::READS_FAVOUR_FIRST_DIMENSION))
    {
        // The threads of a group lie along y: every reader of the thread ids reads x where it read y, and y for x.
        m_isThreadLayoutSwapped = true;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : m_declarations)
        {
            if (declaration->Item().usage != PAYLOAD_USAGE::THREAD_HEADER)
                continue;
            ForEachReadingSource(*m_chains, declaration->Destination(0).Register(), [](SIROperand& source) {
                if (source.Element() == g_cThreadIdElementX)
                    source.SetElement(g_cThreadIdElementY);
                else if (source.Element() == g_cThreadIdElementY)
                    source.SetElement(g_cThreadIdElementX);
            });
        }
        m_threadLayoutDimension = g_cDimensionY;
    }
    else if (features.Has(PROGRAM_FEATURE::WRITES_FAVOUR_FIRST_DIMENSION) && shape.layoutWord == 0)
    {
        m_threadLayoutDimension = g_cDimensionY;
        if (shape.isDeclared && isMultipleOfWidth(g_cDimensionY))
            MarkDimension(g_cDimensionY);
    }
    else if (shape.isDeclared)
    {
        m_threadLayoutDimension = 0;
        for (uint32_t dimension = g_cDimensionX; dimension < shape.size.size(); ++dimension)
        {
            if (isMultipleOfWidth(dimension))
            {
                MarkDimension(dimension);
                m_threadLayoutDimension = dimension;
                break;
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode COptimizer::RecordPixelInputReads()
{
    CBitVector& reads = m_registerMap->InputReads();
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : m_declarations)
    {
        const SPayloadItem& item = declaration->Item();
        if (item.usage != PAYLOAD_USAGE::ATTRIBUTE_INPUT)
            continue;
        bool readsElement = false;
        bool readsOther = false;
        ForEachReadingSource(*m_chains, declaration->Destination(0).Register(), [&](const SIROperand& source) {
            // A source that is not scalar reads the input's whole register.
            if (!source.IsScalar())
                readsElement = readsOther = true;
            else if (source.Element() < 4)
                readsElement = true;
            else
                readsOther = true;
        });
        const uint32_t bit = 4 * item.parameters[0] + item.parameters[1];
        if (readsElement)
            TARN_TRY_ALLOC(reads.Set(bit));
        if (readsOther)
            TARN_TRY_ALLOC(reads.Set(bit + 1));
    }
    return ErrorCode::Ok();
}

ErrorCode COptimizer::PrepareInterfaceBranches()
{
    // The flow-graph builder expands every interface call into the bodies that it may reach, and fails where it finds no
    // record of one; no step before this one makes an interface call. So where the optimizer has no record of a body (the
    // records of the shader's bodies, and any function record that is one, are all that it finds them in), no block holds an
    // interface call, and the blocks are walked without their instructions. While a pipeline observer is installed every
    // instruction is walked, so that a test can compare the two.
    const bool mayHoldCalls =
        (m_shader && m_shader->GetFunctionCount(FUNCTION_LIST::BODIES) > 0) ||
        std::ranges::any_of(FunctionRecords(),
                            [](const CRefPtr<CFunctionRecord>& record) { return record && record->IsFunctionBody(); }) ||
        GetPipelineObserver();
    assert(mayHoldCalls || !HoldsOpcode(*this, IR_OPCODE::CALL_INTERFACE));
    for (uint32_t index = FunctionRecords().Size(); index-- > 0;)
    {
        const CFunctionRecord* record = FunctionRecords()[index].Get();
        if (!record)
            continue;
        const CFlowGraph* graph = record->GetFlowGraph();
        TARN_REQUIRE(graph);
        const ErrorCode marked = graph->ForEachBlockInReverseDominatorOrder(
            [this, mayHoldCalls](CBasicBlock& block) {
                if (!mayHoldCalls)
                    return ErrorCode::Ok();
                for (CIRInstruction& instruction : block.Instructions())
                {
                    if (instruction.Opcode() == IR_OPCODE::CALL_INTERFACE)
                        TARN_TRY(instruction.MarkDependencyCone(*m_chains));
                }
                return ErrorCode::Ok();
            },
            CFlowGraph::MISSING_BLOCK::FAILS);
        TARN_TRY(marked);
    }
    return ErrorCode::Ok();
}

/// Records and blocks in array order. A group that could not be tracked is left unmarked, which only costs speed.
ErrorCode COptimizer::MarkSendGroups()
{
    for (const CRefPtr<CFunctionRecord>& record : FunctionRecords())
    {
        if (!record || !record->GetFlowGraph())
            continue;
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
        {
            if (block)
                block->MarkSendGroups();
        }
    }
    return ErrorCode::Ok();
}

bool COptimizer::IsMostly64BitInteger() const
{
    uint32_t total = 0;
    uint32_t wide = 0;
    ForEachBlock(*this, [&](const CBasicBlock& block) {
        for (const CIRInstruction& instruction : block.Instructions())
        {
            ++total;
            if (instruction.GetDestinationCount() > 0 && IsWideInteger(instruction.Destination(0).DataType()) &&
                IsWideInteger(instruction.GetSourceDataType(0)))
                ++wide;
        }
    });
    return total > g_cLongProgram && static_cast<float>(wide) / static_cast<float>(total) > g_cMostlyShare;
}

void COptimizer::SetBlockLoweringFlag()
{
    ForEachBlock(*this, [](CBasicBlock& block) { block.MarkSplitsWideLogic(); });
}

uint32_t COptimizer::FindBarrierRegister(uint32_t number) const
{
    for (uint32_t index = FunctionRecords().Size(); index-- > 0;)
    {
        const CFunctionRecord* record = FunctionRecords()[index].Get();
        if (!record || !record->GetFlowGraph())
            continue;
        uint32_t found = number;
        record->GetFlowGraph()->FindFirstBarrierSecondDestination(found);
        if (found != number)
            return found;
    }
    return number;
}

} // namespace TARN
