/*
 * Compares each lowered program with the optimizer run that came just before it. SeeRunEnd keeps
 * the optimizer's address, whether it succeeded and the registers it used; SeeLowering then
 * decodes the words and compares them with that record. The order matters: a lowering is checked
 * only if the last run seen was a successful one of the same optimizer.
 */
#include "tests/support/regalloc/register_count_check.h"

#include "native/kernel/native_kernel.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/containers/chunk_buffer.h"
#include "tests/support/native/kernel_printer.h"

#include <algorithm>

namespace TARN::Test
{

CRegisterCountCheck::CRegisterCountCheck() : m_previous(GetPipelineObserver())
{
    SetPipelineObserver(this);
}

CRegisterCountCheck::~CRegisterCountCheck()
{
    // Puts back the observer found at construction, so nested checks have to end in reverse order
    // of their making.
    SetPipelineObserver(m_previous);
}

void CRegisterCountCheck::SeeStep(const COptimizer& optimizer, const SPipelineArguments& arguments, PIPELINE_STEP step)
{
    if (m_previous)
        m_previous->SeeStep(optimizer, arguments, step);
}

void CRegisterCountCheck::SeeRunEnd(const COptimizer& optimizer, const SPipelineArguments& arguments,
                                    const SOptimizerResult& result, const ErrorCode& status)
{
    if (m_previous)
        m_previous->SeeRunEnd(optimizer, arguments, result, status);
    m_lastOptimizer = &optimizer;
    m_hasLastResult = status.Succeeded();
    m_lastRegistersUsed = result.registersUsed;
}

void CRegisterCountCheck::SeeLowering(const COptimizer& optimizer, const CNativeKernel& kernel, uint32_t firstByte)
{
    if (m_previous)
        m_previous->SeeLowering(optimizer, kernel, firstByte);
    if (&optimizer != m_lastOptimizer || !m_hasLastResult)
    {
        ++m_unpairedPrograms;
        return;
    }
    // A kernel without a buffer, or whose words can't be had in one piece, becomes a fault rather
    // than a silent pass.
    const uint8_t* code = kernel.GetBuffer() ? kernel.GetBuffer()->GetContiguousData() : nullptr;
    if (!code || firstByte > kernel.GetCodeSize())
    {
        m_faults.push_back("the lowered words of a program could not be read");
        return;
    }
    const uint32_t end = CountRegistersUsed({code + firstByte, kernel.GetCodeSize() - firstByte}, optimizer.Platform());
    ++m_checkedPrograms;
    m_largestEnd = std::max(m_largestEnd, end);
    // The count is of the program's registers, of which one register of the machine may hold several.
    const uint32_t perNative = kernel.GetRegistersPerNativeRegister();
    // Rounds up, since a partly used machine register is still needed: 5 registers at 2 per
    // machine register give (5 + 2 - 1) / 2 = 3.
    const uint32_t reported = (m_lastRegistersUsed + perNative - 1) / perNative;
    if (end > reported)
        m_faults.push_back("program " + std::to_string(m_checkedPrograms) + ": the run reports " +
                           std::to_string(m_lastRegistersUsed) + " registers used (" + std::to_string(reported) +
                           " of the machine), its words touch " + std::to_string(end));
}

} // namespace TARN::Test
