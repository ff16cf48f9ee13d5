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

/// Under the mask, the lanes by whose run each register of a spill store's value reaches its slot (see
/// SPlacedStep::arrangements): a store of eight lanes from the second group on takes every register in lanes 8 to 15, one of
/// sixteen its second register so. None for a store regardless of the mask, and for the stores whose registers do not hold
/// a dword a lane.
std::vector<uint32_t> StoredArrangements(const CIRInstruction& store, bool hasHalfRegisters);

/// Reads a scratch message that spill code put in: a store of its value's registers to their slots, or a fill of them,
/// with the header or buffer registers that the message writes besides as written with what no value holds (first, so that
/// a header built over the stored value is caught). The parts of slots that it moves follow from its width and data size
/// as its lowering has them, and from whether the program's registers are half registers. False for any other instruction.
bool ReadScratchMessage(const CIRInstruction& instruction, bool hasHalfRegisters, std::vector<SPlacedStep>& steps);

/// Every operand of an even number of main registers has to start at an even register, but those of the payload, which
/// lies where its layout puts it (the program's entry registers).
void AlignPairs(SCheckedProgram& program);

/// A flag that an instruction of a 32-lane program writes in one of its halves: the first half's flags lie in even flag
/// registers, the second half's in odd ones, as the pressure-driven allocator places them.
struct SFlagHalf
{
    uint32_t block = 0;
    uint32_t instruction = 0;
    /// The destination among the instruction's checked destinations.
    uint32_t destination = 0;
    bool isSecondHalf = false;
};

/// The flags that the instructions of the blocks write in a half, counted as the reader counts instructions and operands:
/// every extra destination of an instruction that runs in one half, but of the markers that only give a flag a value.
std::vector<SFlagHalf> FindFlagHalves(std::span<CBasicBlock* const> blocks);
void PlaceFlagHalves(std::span<const SFlagHalf> halves, SCheckedProgram& program);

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
        /// Where its rows put their lanes, as the declaration says (none: each row the first eight lanes one a dword).
        std::vector<uint32_t> arrangements = {};
    };

    /// A copy that gives a payload register its value back: the value that it names, and the usage of the register.
    struct SRestoredValue
    {
        PAYLOAD_USAGE usage = {};
        uint32_t value = 0;
    };

    /// The program starts with each declared payload value in its bound register; without declarations, each register
    /// below the base holds its own value. It ends with each restored value in the bound register of the first declaration
    /// of its usage.
    static void PlacePayload(const CRegisterMap& map, std::span<const SDeclaredValue> declarations,
                             std::span<const SRestoredValue> restores, SCheckedProgram& program);

    std::vector<CBasicBlock*> m_blocks;
    std::vector<SDeclaredValue> m_declarations;
    std::vector<SRestoredValue> m_restores;
    std::vector<SFlagHalf> m_flagHalves;
    PIPELINE_STEP m_lastAllocation = PIPELINE_STEP::GENERAL_ALLOCATION;
    std::vector<CRandomAllocationProgram::SCall> m_calls;
    std::unique_ptr<CIRAllocationReader> m_reader;
    bool m_hasAllocated = false;
    uint32_t m_runs = 0;
    uint32_t m_checkedRuns = 0;
    std::vector<std::string> m_faults;
};

} // namespace TARN::Test
