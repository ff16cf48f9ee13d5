// The end of the pipeline: whether the program fits the register budget, whether the compile is worth keeping at this width,
// and which allocator gives the registers.
#include "compiler/shader/shader.h"
#include "ir/def_use.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/pipeline_run.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/pressure/pressure_driven_allocator.h"
#include "regalloc/single_block/single_block_register_allocator.h"

#include <cmath>

namespace TARN
{
namespace
{

/// Past this many temporaries, or this loop-weighted mean excess over the budget, allocation at this width would only spill.
constexpr uint32_t g_cGiveUpTemporaries = 7500;
constexpr float g_cGiveUpExcess = 20.0f;
/// After allocation: the loop-weighted share of scratch traffic past which the width is not worth keeping.
constexpr float g_cGiveUpScratchShare = 0.0825f;

/// Blocks in loops weigh four times more for each loop, and half as much for each conditional around them.
float LoopWeight(const CBasicBlock& block)
{
    const int32_t exponent = 2 * static_cast<int32_t>(block.Depths().loop) - static_cast<int32_t>(block.Depths().conditional);
    return std::ldexp(1.0f, exponent);
}

/// Instructions that lower to code of their own.
bool IsCounted(const CIRInstruction& instruction)
{
    const IR_KIND kind = instruction.Kind();
    return kind != IR_KIND::COMBINE && kind != IR_KIND::SPLIT && kind != IR_KIND::LABEL && !IsCopyOpcode(instruction.Opcode());
}

bool MovesThroughScratch(const CIRInstruction& instruction)
{
    return instruction.IsScratchWrite() || instruction.IsScratchRead() || instruction.IsFlagToRegisterMove() ||
           instruction.IsRegisterToFlagMove() || instruction.Opcode() == IR_OPCODE::SPLIT_HALVES ||
           instruction.Opcode() == IR_OPCODE::SPLIT;
}

template <class Visit>
void ForEachWeightedBlock(const CAnalysisProgram& program, Visit visit)
{
    for (const CRefPtr<CFunctionRecord>& record : program.FunctionRecords())
    {
        if (!record || !record->GetFlowGraph())
            continue;
        const std::span<const CRefPtr<CBasicBlock>> blocks = record->GetFlowGraph()->Blocks();
        for (size_t index = blocks.size(); index-- > 0;)
            visit(*blocks[index], LoopWeight(*blocks[index]));
    }
}

} // namespace

float CPipelineRun::ComputeRegisterExcess(uint32_t budget) const
{
    float weightedExcess = 0.0f;
    float weight = 0.0f;
    ForEachWeightedBlock(m_optimizer, [&](const CBasicBlock& block, float blockWeight) {
        uint32_t counted = 0;
        for (const CIRInstruction& instruction : block.Instructions())
            counted += IsCounted(instruction);
        const uint32_t excess = block.RegisterDemand() > budget ? block.RegisterDemand() - budget : 0;
        weightedExcess += static_cast<float>(excess) * static_cast<float>(counted) * blockWeight;
        weight += static_cast<float>(counted) * blockWeight;
    });
    return weight > 0.0f ? weightedExcess / weight : 0.0f;
}

float CPipelineRun::ComputeScratchTrafficRatio() const
{
    float weightedTraffic = 0.0f;
    float weight = 0.0f;
    ForEachWeightedBlock(m_optimizer, [&](const CBasicBlock& block, float blockWeight) {
        uint32_t counted = 0;
        uint32_t traffic = 0;
        for (const CIRInstruction& instruction : block.Instructions())
        {
            counted += IsCounted(instruction);
            traffic += MovesThroughScratch(instruction);
        }
        weightedTraffic += static_cast<float>(traffic) * blockWeight;
        weight += static_cast<float>(counted) * blockWeight;
    });
    return weight > 0.0f ? weightedTraffic / weight : 0.0f;
}

ErrorCode CPipelineRun::ChoosePressureAllocator(std::span<const uint32_t>)
{
    using enum PROGRAM_FEATURE;
    const bool isOneBlock = IsOneBlockProgram();
    const CFunctionRecord* first = m_optimizer.GetFirstFunctionRecord();
    const CFlowGraph* graph = first ? first->GetFlowGraph() : nullptr;
    const CShader* shader = m_optimizer.Shader();
    const uint32_t width = m_arguments.simdWidth;
    const bool isEligible =
        m_optimizer.IsPressureAllocatorAllowed() && IsOn(OPTION::USE_PRESSURE_ALLOCATOR) && m_optimizer.IsStructured() &&
        m_optimizer.FunctionRecords().Size() == 1 && graph && !graph->Flags().hasWideMoves &&
        graph->StructuralAnalysis().IsFullyReduced() &&
        !(Has(HAS_NARROW_SELECTORS) && width > 8 && m_arguments.mode != PIPELINE_MODE::STOP_OVER_BUDGET) && !Has(HAS_LOOPS) &&
        (!Has(HAS_COMPARE_AND_MASK) || isOneBlock) && m_arguments.stage == SHADER_TYPE::PIXEL &&
        (!IsOn(OPTION::PRESSURE_ALLOCATOR_SINGLE_BLOCK_ONLY) || isOneBlock) &&
        (!IsOn(OPTION::PRESSURE_ALLOCATOR_SIMD8_ONLY) || width == 8) && (!shader || shader->GetInterfaceSlotCount() == 0) &&
        !(Has(HAS_EARLY_THREAD_END) && Has(HAS_FLAGGED_FINAL_TARGET_WRITE));
    Set(CONDITION::PRESSURE_ALLOCATOR, isEligible);
    if (!isEligible)
        m_optimizer.DisallowPressureAllocator();
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::ChooseSingleBlockAllocator(std::span<const uint32_t>)
{
    const bool isOpenCL = m_facts.Contains(CONDITION::OPENCL);
    const uint32_t budget = m_arguments.budget;
    const bool isOneBlock = IsOneBlockProgram();
    bool isSingleBlock = !IsReported(CONDITION::PRESSURE_ALLOCATOR) && isOneBlock && m_secondDemand < budget / 2;
    if (isOpenCL)
        isSingleBlock = isSingleBlock && m_demand < budget && m_arguments.simdWidth < 32;
    Set(CONDITION::SINGLE_BLOCK_ALLOCATOR, isSingleBlock);
    Set(CONDITION::HEADROOM_SKIP, isSingleBlock || (isOpenCL && isOneBlock && m_demand < budget));
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::MeasureFinalDemand(std::span<const uint32_t>)
{
    return Measure(m_demand);
}

ErrorCode CPipelineRun::CheckBudget(std::span<const uint32_t>)
{
    if (m_demand <= m_arguments.budget)
        return ErrorCode::Ok();
    if (m_arguments.mode == PIPELINE_MODE::GIVE_UP_VERDICT)
    {
        const uint32_t temporaries = m_optimizer.RegisterMap().GetTranslatedRegisterEnd();
        const bool givesUp = temporaries >= g_cGiveUpTemporaries || ComputeRegisterExcess(m_arguments.budget) >= g_cGiveUpExcess;
        m_result.givesUp = givesUp;
        Set(CONDITION::CONTINUES_OVER_BUDGET, !givesUp);
    }
    m_result.isOverBudget = true;
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::LimitTypeHistory(std::span<const uint32_t>)
{
    // Without flow control no block can interfere with another.
    Set(CONDITION::TYPE_HISTORY, false);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::StopOverBudget(std::span<const uint32_t>)
{
    m_isStopped = true;
    return ErrorCode::Ok();
}

SAllocationRequest CPipelineRun::MakeAllocationRequest() const
{
    // A driver that goes on over the budget tries no other width, unless a report asks it to retry without the passes that
    // raised the demand; only then may the allocator answer that the program does not fit rather than spill.
    return {
        .isFinalAttempt = IsReported(CONDITION::CONTINUES_OVER_BUDGET) && !m_result.HasAnyReport(),
        .stage = m_arguments.stage,
        .budget = m_arguments.budget,
        .secondLimit = m_arguments.allocatorParameter,
        .isWide = m_isWide,
        .keepsTypeHistory = IsReported(CONDITION::TYPE_HISTORY),
        .isOpenCL = m_facts.Contains(CONDITION::OPENCL),
    };
}

ErrorCode CPipelineRun::AllocateByPressure(std::span<const uint32_t>)
{
    const uint32_t budget = m_arguments.budget;
    const SPressureSettings settings = {
        .preassignsBanks = IsOn(OPTION::PREASSIGN_REGISTER_BANKS),
        .isDemandModerate = IsOn(OPTION::ROTATE_REGISTER_SEARCH) && m_demand <= budget * 75 / 100,
        .isDemandLow = m_demand < budget * 40 / 100,
    };
    const SAllocationRequest request = MakeAllocationRequest();
    CRefPtr<CPressureDrivenAllocator> allocator;
    TARN_TRY(CPressureDrivenAllocator::Create(m_optimizer, m_optimizer.RegisterMap(), m_optimizer.Chains(),
                                              m_optimizer.Platform(), m_arguments.simdWidth, request.budget, request.secondLimit,
                                              request.isWide, allocator));
    SAllocationOutcome outcome;
    const ErrorCode status = allocator->Run(settings, request, outcome);
    if (!status.Succeeded())
    {
        // Once registers were written back there is nothing to roll back to: the compile fails.
        if (status.IsOutOfMemory() || !allocator->CanRollBack())
            return status;
        TARN_TRY(allocator->Rollback());
        Set(CONDITION::PRESSURE_FELL_BACK);
        Set(CONDITION::PRESSURE_ALLOCATOR, false);
        Set(CONDITION::SINGLE_BLOCK_ALLOCATOR, false);
        m_optimizer.DisallowPressureAllocator();
        return ErrorCode::Ok();
    }
    m_optimizer.Chains().SetTracking(false);
    TakeAllocationOutcome(outcome);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::AllocateSingleBlock(std::span<const uint32_t>)
{
    CRefPtr<CSingleBlockRegisterAllocator> allocator;
    TARN_TRY(CSingleBlockRegisterAllocator::Create(m_arguments.allocationParameters, m_optimizer, m_optimizer.RegisterMap(),
                                                   m_optimizer.Platform(), m_optimizer.Shader(), allocator));
    allocator->SetRotateSearch(IsOn(OPTION::ROTATE_REGISTER_SEARCH));
    SAllocationOutcome outcome;
    TARN_TRY(allocator->Allocate(MakeAllocationRequest(), m_optimizer.Chains(), outcome));
    TakeAllocationOutcome(outcome);
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::AllocateGeneral(std::span<const uint32_t>)
{
    ReleaseBlockLiveness();
    // Nothing reads the control trees from here on, and the general allocator's tables are the largest of the compile. An
    // 8-lane run that the 16-lane one continues keeps them for it.
    if (IsOn(OPTION::RUN_STRUCTURAL_ANALYSIS) && !m_facts.Contains(CONDITION::SIMD16_FROM_SIMD8))
        TARN_TRY(ReleaseRegionGraphs());
    CRefPtr<CGeneralRegisterAllocator> allocator;
    TARN_TRY(CGeneralRegisterAllocator::Create(m_arguments.allocationParameters, m_hasSubroutines, m_optimizer.Platform(),
                                               m_optimizer, m_optimizer.RegisterMap(), m_optimizer.Shader(), allocator));
    SAllocationOutcome outcome;
    TARN_TRY(allocator->Allocate(MakeAllocationRequest(), m_optimizer.Chains(), outcome));
    TakeAllocationOutcome(outcome);
    // The peak that the first colouring round measured replaces the demand pass's figure.
    m_result.registerDemand = outcome.demand;
    return ErrorCode::Ok();
}

void CPipelineRun::TakeAllocationOutcome(const SAllocationOutcome& outcome)
{
    m_result.registersUsed = outcome.registersUsed;
    m_result.secondLimitUsed = outcome.secondLimitUsed;
    m_result.isOverBudget = m_result.isOverBudget || outcome.doesNotFit;
}

ErrorCode CPipelineRun::MergePromotionVerdict(std::span<const uint32_t>)
{
    m_result.isOverBudget = m_result.isOverBudget || m_promotionGrew;
    return ErrorCode::Ok();
}

ErrorCode CPipelineRun::JudgeScratchTraffic(std::span<const uint32_t>)
{
    m_result.givesUp = ComputeScratchTrafficRatio() > g_cGiveUpScratchShare;
    return ErrorCode::Ok();
}

} // namespace TARN
