// The register allocator of a program of one function with one block: every value gets a live interval in instruction
// order, copies whose values do not overlap are joined, and one walk from the block's end places each range of values whole,
// in a ladder of configurations from the loosest to the tightest (banks first where they are preassigned). Values that do not
// fit are spilled and the allocation repeats on the program with its spill code; from the second round of a final attempt on,
// values that spilling would not help stay in registers.
//
//     CRefPtr<CSingleBlockRegisterAllocator> allocator;
//     TARN_TRY(CSingleBlockRegisterAllocator::Create(nullptr, program, map, platform, shader, allocator));
//     TARN_TRY(allocator->Allocate(request, chains, outcome));
#pragma once

#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/allocation_program.h"
#include "regalloc/allocation_request.h"
#include "regalloc/copy_coalescer.h"
#include "regalloc/register_map.h"
#include "support/containers/bit_vector.h"

#include <tarn/platform.h>

namespace TARN
{

class CBlockAssignmentWalk;
class CIntervalRangeTable;
class CShader;
struct SBlockWalkOutcome;

struct SSingleBlockStatistics
{
    uint32_t iterations = 0;
    uint32_t spilledValues = 0;
    /// Fills that became copies from a register that still held the slots.
    uint32_t reusedFills = 0;
    uint32_t coalescedCopies = 0;
    /// Copies whose two values got one register, taken out at write-back.
    uint32_t removedCopies = 0;
    /// Walks of the configuration ladder, over every round.
    uint32_t attempts = 0;
    /// Instructions whose payload and scratch destinations took new value numbers after the first round.
    uint32_t renumberedDefinitions = 0;
};

class CSingleBlockRegisterAllocator : public CRefCounted
{
public:
    /// `allocationParameters`, when given, holds the driver's base register budget in its second word.
    [[nodiscard]] static ErrorCode Create(const uint32_t* allocationParameters, CAnalysisProgram& program, CRegisterMap& map,
                                          const PLATFORM_STR& platform, CShader* shader,
                                          CRefPtr<CSingleBlockRegisterAllocator>& allocator);

    /// Fails (2) for a program of more than one block or function, with nothing changed. A program that does not fit,
    /// on an attempt that is not the final one, reports it in `outcome` with value numbers left in its operands.
    [[nodiscard]] ErrorCode Allocate(const SAllocationRequest& request, CDefUseChains& chains, SAllocationOutcome& outcome);

    /// Each range's search starts past the last range placed.
    void SetRotateSearch(bool isOn) { m_rotatesSearch = isOn; }
    /// Copies are joined in the first round; on unless the shader's options say otherwise.
    void SetCoalescing(bool isOn) { m_coalesces = isOn; }
    /// Which instructions coalescing takes, for a program without a shader object.
    void SetCoalescingSwitches(const SCoalescingSwitches& switches) { m_coalescingSwitches = switches; }
    /// The ranges get banks before the walk, and the first attempts keep to them.
    void SetPreassignBanks(bool isOn) { m_preassignsBanks = isOn; }
    const SSingleBlockStatistics& Statistics() const { return m_statistics; }

    /// Use Create.
    CSingleBlockRegisterAllocator(CAnalysisProgram& program, CRegisterMap& map, const PLATFORM_STR& platform, uint32_t baseBudget)
        : m_program(program), m_map(map), m_platform(platform), m_baseBudget(baseBudget)
    {
    }

private:
    /// One numbering of the values, ranges and intervals, and the attempts of the configuration ladder on it.
    [[nodiscard]] ErrorCode RunIteration(const SAllocationRequest& request, bool isFirst, SAllocationOutcome& outcome,
                                         bool& isDone);
    /// Attempts from the loosest configuration to the tightest, until one places every range.
    [[nodiscard]] ErrorCode RunLadder(const SAllocationRequest& request, CIntervalRangeTable& table, CBitVector& spilled,
                                      const CBitVector& pinned, SBlockWalkOutcome& walk, CArray<uint32_t>& assignment);
    void WriteBack(std::span<const uint32_t> assignment);
    /// Gives the payload and scratch destinations new value numbers, with the readers that each definition reaches;
    /// `isRenumbered` when one was renamed.
    [[nodiscard]] ErrorCode RenumberDestinations(bool& isRenumbered);

    CAnalysisProgram& m_program;
    CRegisterMap& m_map;
    PLATFORM_STR m_platform;
    uint32_t m_baseBudget;
    CAllocationProgram m_blocks;
    CBasicBlock* m_block = nullptr;
    uint32_t m_valueCount = 0;
    /// The values of spill code, never spilled again.
    CBitVector m_temporaries;
    bool m_rotatesSearch = false;
    bool m_coalesces = true;
    SCoalescingSwitches m_coalescingSwitches;
    /// The first round joins the parts of splits and combines; cleared when that left no room, for the round again.
    bool m_joinsParts = true;
    bool m_repeatsFirst = false;
    /// The operands as they were before the first round joined parts.
    CWordArray m_operandsBeforeJoins;
    bool m_preassignsBanks = false;
    SSingleBlockStatistics m_statistics;
};

} // namespace TARN
