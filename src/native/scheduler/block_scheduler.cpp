#include "native/scheduler/block_scheduler.h"

#include "native/kernel/instruction_origin_recorder.h"
#include "native/scheduler/list_scheduler.h"
#include "support/status.h"

#include <algorithm>
#include <numeric>

namespace TARN
{

ErrorCode ScheduleKernelBlocks(CNativeKernel& kernel, const SOptionTable& options, uint32_t* ratio)
{
    if (!options.IsOn(OPTION::SCHEDULE_NATIVE_BLOCKS) || !kernel.GetBlockEnds() || kernel.GetBlockEnds()->IsEmpty())
        return ErrorCode::Ok();
    CBlockScheduler scheduler(kernel);
    const ErrorCode status = scheduler.Run();
    if (ratio)
        *ratio = scheduler.ScheduleRatio();
    return status;
}

CBlockScheduler::CBlockScheduler(CNativeKernel& kernel)
    : m_kernel(kernel), m_latency(InitLatencyModel(kernel.GetPlatform(), kernel.GetCapabilities().generalRegisterCount))
{
}

ErrorCode CBlockScheduler::Run()
{
    std::span<SNativeWord> code;
    TARN_TRY_ALLOC(m_kernel.GetBuffer());
    TARN_TRY(m_kernel.GetWords(code));
    CWordArray oldIndices;
    TARN_TRY_ALLOC(oldIndices.Resize(static_cast<uint32_t>(code.size())));
    std::iota(oldIndices.begin(), oldIndices.end(), 0u);

    size_t start = 0;
    for (const uint32_t lastWord : m_kernel.GetBlockEnds() ? m_kernel.GetBlockEnds()->Ends() : std::span<uint32_t>())
    {
        if (start == code.size())
            break;
        const size_t end = std::min(size_t{lastWord} + 1, code.size());
        TARN_REQUIRE(end >= start);
        const std::span<const SNativeWord> block = code.subspan(start, end - start);
        TARN_TRY(AnalyzeBlock(block));
        if (!KeepsItsOrder(block, end == code.size()))
            TARN_TRY(ReorderBlock(oldIndices.Span().subspan(start, block.size())));
        start = end;
    }
    // What follows the last block only counts toward the ratio.
    TARN_TRY(AnalyzeBlock(code.subspan(start)));
    return WriteBack(code, oldIndices.Span());
}

ErrorCode CBlockScheduler::AnalyzeBlock(std::span<const SNativeWord> block)
{
    m_instructions.Clear();
    for (const SNativeWord& word : block)
    {
        CScheduleInstruction* instruction = m_instructions.Emplace(m_kernel.Decode(word));
        TARN_TRY_ALLOC(instruction && instruction->Analyze(m_latency).Succeeded());
        m_issueSlots += instruction->IssueSlots();
    }
    return ErrorCode::Ok();
}

bool CBlockScheduler::KeepsItsOrder(std::span<const SNativeWord> block, bool isLast) const
{
    constexpr size_t smallestScheduledBlock = 3;
    if (block.size() < smallestScheduledBlock)
        return true;
    return isLast && m_kernel.GetProgramPart() == PROGRAM_PART::GEOMETRY && m_kernel.Has(WORKAROUND::NOP_AFTER_LABEL) &&
           block.front().Opcode() == NATIVE_OPCODE::NOP;
}

ErrorCode CBlockScheduler::ReorderBlock(std::span<uint32_t> oldIndices)
{
    const std::span<const CScheduleInstruction> instructions = m_instructions.Span();
    TARN_TRY(FormUnits(instructions, m_latency, m_kernel.Has(WORKAROUND::WAIT_AFTER_RENDER_TARGET_READ), m_graph.units));
    TARN_TRY(BuildDependencyGraph(instructions, m_latency, m_graph));
    TARN_TRY(ScheduleBlock(instructions, m_latency, m_graph, m_unitOrder));
    m_issueCycles += m_graph.units[m_unitOrder.Back()].issue;

    const uint32_t blockStart = oldIndices.front();
    auto place = oldIndices.begin();
    for (const uint32_t number : m_unitOrder)
    {
        const SScheduleUnit& unit = m_graph.units[number];
        for (uint32_t member = 0; member < unit.count; ++member)
            *place++ = blockStart + unit.index + member;
    }
    return ErrorCode::Ok();
}

ErrorCode CBlockScheduler::WriteBack(std::span<SNativeWord> code, std::span<const uint32_t> oldIndices)
{
    CArray<SNativeWord> oldCode;
    TARN_TRY_ALLOC(oldCode.Assign(code));
    if (CInstructionOriginRecorder* recorder = m_kernel.GetOriginRecorder(); recorder && !code.empty())
        TARN_TRY(recorder->FollowSchedule(oldIndices));
    for (uint32_t index = 0; index < code.size(); ++index)
        code[index] = oldCode[oldIndices[index]];
    return ErrorCode::Ok();
}

} // namespace TARN
