// Checks the register count that a run of the optimizer reports against the machine code that its program became: every
// general register that an operand of the lowered words names, with the registers it spans (the payloads and response of a
// message included), has to lie below the count, or the hardware would give the thread too few. The words are read with the
// native decoder (`CountRegistersUsed`); nothing of the allocator's own records is used. An indirect operand counts no
// register, since which it reaches is known only at run time, nor does the move that only lets another thread run, which
// names the last register of the file in any program.
//
//     CRegisterCountCheck check;
//     ... compile ...
//     EXPECT_EQ(check.Faults(), std::vector<std::string>());
//
// It installs itself as the thread's pipeline observer while it lives and hands every event on to the observer that was
// installed before it, so that it runs beside the allocation checker.
#pragma once

#include "optimizer/optimizer.h"

#include <string>
#include <vector>

namespace TARN::Test
{

class CRegisterCountCheck final : public CPipelineObserver
{
public:
    CRegisterCountCheck();
    ~CRegisterCountCheck();
    CRegisterCountCheck(const CRegisterCountCheck&) = delete;
    CRegisterCountCheck& operator=(const CRegisterCountCheck&) = delete;

    void SeeStep(const COptimizer& optimizer, const SPipelineArguments& arguments, PIPELINE_STEP step) override;
    void SeeRunEnd(const COptimizer& optimizer, const SPipelineArguments& arguments, const SOptimizerResult& result,
                   const ErrorCode& status) override;
    void SeeLowering(const COptimizer& optimizer, const CNativeKernel& kernel, uint32_t firstByte) override;

    /// Lowered programs whose words were compared with their run's count.
    uint32_t CheckedPrograms() const { return m_checkedPrograms; }
    /// The highest end that the words of any checked program reached, in registers of the machine.
    uint32_t LargestEnd() const { return m_largestEnd; }
    /// Lowered programs of an optimizer whose run the check did not see end well: nothing to compare them with.
    uint32_t UnpairedPrograms() const { return m_unpairedPrograms; }
    /// One line for each program whose words reach past the count.
    const std::vector<std::string>& Faults() const { return m_faults; }

private:
    CPipelineObserver* m_previous = nullptr;
    /// The last run's result of the optimizer that lowers next, and whether that run ended well.
    const COptimizer* m_lastOptimizer = nullptr;
    uint32_t m_lastRegistersUsed = 0;
    bool m_hasLastResult = false;
    uint32_t m_checkedPrograms = 0;
    uint32_t m_largestEnd = 0;
    uint32_t m_unpairedPrograms = 0;
    std::vector<std::string> m_faults;
};

} // namespace TARN::Test
