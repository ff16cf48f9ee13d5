// Checks the register allocation of every compile on the calling thread, the drivers' own included, with the allocation
// checker: at the first allocation step of a run of the pipeline it reads the program of every function, and when the run
// has ended it reads what allocation made of it, spill and fill messages of the target included, and joins every call to
// the blocks of its routine, so that the checker follows what a routine does to the caller's registers.
//
//     CCompileAllocationCheck check;
//     ... compile ...
//     EXPECT_EQ(check.Faults(), std::vector<std::string>());
#pragma once

#include "optimizer/optimizer.h"
#include "tests/support/regalloc/ir_allocation_reader.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <memory>
#include <string>
#include <vector>

namespace TARN::Test
{

/// Reads a scratch message that spill code put in: a store of its value's registers to their slots, or a fill of them,
/// with the header or buffer registers that the message writes besides as written with what no value holds (first, so that
/// a header built over the stored value is caught). False for any other instruction.
bool ReadScratchMessage(const CIRInstruction& instruction, std::vector<SPlacedStep>& steps);

/// Installs itself as the thread's pipeline observer while it lives.
class CCompileAllocationCheck final : public CPipelineObserver
{
public:
    CCompileAllocationCheck();
    ~CCompileAllocationCheck();
    CCompileAllocationCheck(const CCompileAllocationCheck&) = delete;
    CCompileAllocationCheck& operator=(const CCompileAllocationCheck&) = delete;

    void SeeStep(const COptimizer& optimizer, const SPipelineArguments& arguments, PIPELINE_STEP step) override;
    void SeeRunEnd(const COptimizer& optimizer, const SPipelineArguments& arguments, const SOptimizerResult& result,
                   const ErrorCode& status) override;

    /// The runs whose allocation was checked.
    uint32_t CheckedRuns() const { return m_checkedRuns; }
    /// Every fault found, each line led by the run ("run 1: ...").
    const std::vector<std::string>& Faults() const { return m_faults; }

private:
    std::vector<CBasicBlock*> m_blocks;
    std::vector<CRandomAllocationProgram::SCall> m_calls;
    std::unique_ptr<CIRAllocationReader> m_reader;
    bool m_hasAllocated = false;
    uint32_t m_runs = 0;
    uint32_t m_checkedRuns = 0;
    std::vector<std::string> m_faults;
};

} // namespace TARN::Test
