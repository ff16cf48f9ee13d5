// What the pipeline hands to a register allocator, and what it gets back.
#pragma once

#include <tarn/shader_type.h>

#include <cstdint>

namespace TARN
{

/// The stage driver's allocation parameter record holds its base register budget in its second word; without a record
/// there is none (0).
inline uint32_t GetBaseBudget(const uint32_t* allocationParameters)
{
    constexpr uint32_t baseBudgetWord = 1;
    return allocationParameters ? allocationParameters[baseBudgetWord] : 0;
}

struct SAllocationRequest
{
    /// No other compile of the shader follows, so the allocator spills rather than report that the program does not fit.
    bool isFinalAttempt = false;
    SHADER_TYPE stage = SHADER_TYPE::VERTEX;
    uint32_t budget = 0;
    /// The stage driver's second register limit.
    uint32_t secondLimit = 0;
    /// SIMD32 on a generation that has it.
    bool isWide = false;
    /// Every definition keeps the type of its register, and blocks that call each other interfere.
    bool keepsTypeHistory = false;
    /// The program comes from an OpenCL client: what a kernel finds in registers when it starts is kept there.
    bool isOpenCL = false;
};

struct SAllocationOutcome
{
    uint32_t registersUsed = 0;
    uint32_t secondLimitUsed = 0;
    uint32_t demand = 0;
    /// The program does not fit in the budget.
    bool doesNotFit = false;
};

} // namespace TARN
