// The register allocator that serves every program: value numbers coloured on an interference graph of the whole call
// graph, with copy coalescing in the first round and spill code in the rounds after a colouring that did not fit.
//
//     CRefPtr<CGeneralRegisterAllocator> allocator;
//     TARN_TRY(CGeneralRegisterAllocator::Create(nullptr, false, platform, program, map, shader, allocator));
//     TARN_TRY(allocator->Allocate(request, chains, outcome));
//
// On success every operand names physical registers: main-class operands within the budget, flag operands within the
// second limit, payload registers (those below the register map's base) in their own places. A copy whose two sides got
// one register is removed. When the program does not fit and another compile may follow, the outcome says so and the
// operands are left as value numbers, for the stage driver to compile again from the start.
#pragma once

#include "ir/def_use.h"
#include "optimizer/analysis/function_record.h"
#include "regalloc/allocation_program.h"
#include "regalloc/allocation_request.h"
#include "regalloc/register_map.h"
#include "support/containers/bit_vector.h"

#include <tarn/platform.h>

namespace TARN
{

class CShader;
class CRangeInterferenceTable;

/// What one allocation did, for tests and measurements.
struct SGeneralAllocationStatistics
{
    uint32_t rounds = 0;
    uint32_t spilledRanges = 0;
    uint32_t fills = 0;
    uint32_t stores = 0;
    /// Copies of spilled flags into general registers and back.
    uint32_t flagCopies = 0;
    /// Fills that became copies from a register that still held the slots.
    uint32_t reusedFills = 0;
    uint32_t coalescedCopies = 0;
    uint32_t removedCopies = 0;
};

class CGeneralRegisterAllocator : public CRefCounted
{
public:
    /// `allocationParameters` is the stage driver's budget record, whose second word is the base budget (none: the budget
    /// of each request). `hasSubroutines`: the program has routines that every function shares.
    [[nodiscard]] static ErrorCode Create(const uint32_t* allocationParameters, bool hasSubroutines, const PLATFORM_STR& platform,
                                          CAnalysisProgram& program, CRegisterMap& map, CShader* shader,
                                          CRefPtr<CGeneralRegisterAllocator>& allocator);

    [[nodiscard]] ErrorCode Allocate(const SAllocationRequest& request, CDefUseChains& chains, SAllocationOutcome& outcome);

    const SGeneralAllocationStatistics& Statistics() const { return m_statistics; }
    /// Switches copy coalescing on or off for a program without a shader object, whose options would say.
    void SetCoalescing(bool isOn) { m_coalesces = isOn; }

    /// Use Create.
    CGeneralRegisterAllocator(const PLATFORM_STR& platform, CAnalysisProgram& program, CRegisterMap& map, CShader* shader,
                              uint32_t baseBudget, bool hasSubroutines);

private:
    /// Rounds after which a program that still does not fit is given up.
    static constexpr uint32_t MAX_ROUNDS = 24;

    /// One round: ranges, liveness, graph, costs and a colouring. `isDone` when the assignment was written back or the
    /// program did not fit.
    [[nodiscard]] ErrorCode RunRound(const SAllocationRequest& request, uint32_t round, SAllocationOutcome& outcome,
                                     bool& isDone);
    [[nodiscard]] ErrorCode AssignBanks(CRangeInterferenceTable& table, uint32_t registerScale);
    /// Every operand gets the register of its value; copies onto themselves go.
    void WriteBackAssignment(std::span<const uint32_t> assignment);

    PLATFORM_STR m_platform;
    CAnalysisProgram& m_program;
    CRegisterMap& m_map;
    CShader* m_shader;
    uint32_t m_baseBudget;
    bool m_hasSubroutines;
    bool m_coalesces = true;
    bool m_rotates = false;
    bool m_preassignsBanks = false;

    CAllocationProgram m_blocks;
    uint32_t m_valueCount = 0;
    /// The values that spill code made; they are never spilled again.
    CBitVector m_temporaries;
    SGeneralAllocationStatistics m_statistics;
};

} // namespace TARN
