// Checks the register allocation of every compile on the calling thread, the drivers' own included, with the allocation
// checker: at the first allocation step of a run of the pipeline it reads the program of every function, and when the run
// has ended it reads what allocation made of it, spill and fill messages of the target included, and joins every call to
// the blocks of its routine, so that the checker follows what a routine does to the caller's registers.
//
//     CCompileAllocationCheck check;
//     ... compile ...
//     EXPECT_EQ(check.Faults(), std::vector<std::string>());
#pragma once

#include "ir/kinds/markers/register_marker_instruction.h"
#include "optimizer/optimizer.h"
#include "tests/support/regalloc/ir_allocation_reader.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace TARN::Test
{

/// Reads a scratch message that spill code put in: a store of its value's registers to their slots, or a fill of them,
/// with the header or buffer registers that the message writes besides as written with what no value holds (first, so that
/// a header built over the stored value is caught). The parts of slots that it moves follow from its width and data size
/// as its lowering has them, and from whether the program's registers are half registers. False for any other instruction.
bool ReadScratchMessage(const CIRInstruction& instruction, bool hasHalfRegisters, std::vector<SPlacedStep>& steps);

/// Every operand of an even number of main registers has to start at an even register, but those of the payload, which
/// lies where its layout puts it (the program's entry registers).
void AlignPairs(SCheckedProgram& program);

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
    /// What a payload declaration declares, and the value that it names in the program before allocation.
    struct SDeclaredValue
    {
        SPayloadItem item;
        uint32_t value = 0;
    };

    /// The program starts with each declared payload value in its bound register; without declarations, each register
    /// below the base holds its own value.
    static void PlacePayload(const CRegisterMap& map, std::span<const SDeclaredValue> declarations, SCheckedProgram& program);

    std::vector<CBasicBlock*> m_blocks;
    std::vector<SDeclaredValue> m_declarations;
    PIPELINE_STEP m_lastAllocation = PIPELINE_STEP::GENERAL_ALLOCATION;
    std::vector<CRandomAllocationProgram::SCall> m_calls;
    std::unique_ptr<CIRAllocationReader> m_reader;
    bool m_hasAllocated = false;
    uint32_t m_runs = 0;
    uint32_t m_checkedRuns = 0;
    std::vector<std::string> m_faults;
};

} // namespace TARN::Test
