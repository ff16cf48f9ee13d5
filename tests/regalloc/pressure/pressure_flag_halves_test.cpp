#include "regalloc/pressure/pressure_driven_allocator.h"
#include "regalloc/simd_maps/simd_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/regalloc/compile_allocation_check.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace TARN::Test
{
namespace
{

/// Reads a one-block program, gives each instruction its lanes with `shape`, and records its definitions and uses.
void ReadProgram(CIRProgram& ir, const char* text, const std::function<void(CIRInstruction&)>& shape, CFlowGraph*& graph)
{
    CFunctionRecord& function = ir.AddFunction(text);
    ASSERT_TRUE(ir.status.Succeeded());
    graph = function.GetFlowGraph();
    ASSERT_TRUE(graph->ComputeDominators().Succeeded());
    ir.chains->SetTracking(true);
    for (CIRInstruction& instruction : graph->GetEntry()->Instructions())
    {
        shape(instruction);
        ASSERT_TRUE(instruction.RecordDefsAndUses(*ir.chains).Succeeded());
    }
}

/// The allocator's lanes and the general and flag registers that it may take.
struct SAllocationSetting
{
    uint32_t simdWidth;
    uint32_t budget;
    uint32_t flags;
};

/// Allocates the program's block with the pressure-driven allocator and has the allocation checker judge the outcome;
/// `adjust` adds to what the checker is told of the program.
void AllocateAndCheck(CIRProgram& ir, CFlowGraph& graph, CRegisterMap& map, const SAllocationSetting& setting,
                      const std::function<void(std::span<CBasicBlock* const>, SCheckedProgram&)>& adjust = {})
{
    CBasicBlock* blocks[] = {graph.GetEntry()};
    SIRReadingOptions options = CRandomAllocationProgram::ReadingOptions(setting.budget, setting.flags);
    options.evenPairs = false;
    const CIRAllocationReader reader(blocks, options);
    SCheckedProgram program = reader.Program();
    if (adjust)
        adjust(blocks, program);

    CRefPtr<CPressureDrivenAllocator> allocator;
    ASSERT_TRUE(CPressureDrivenAllocator::Create(ir.program, map, *ir.chains, graph.Platform(), setting.simdWidth, setting.budget,
                                                 setting.flags, true, allocator)
                    .Succeeded());
    SAllocationOutcome outcome;
    ClearFailedCheck();
    ASSERT_TRUE(
        allocator
            ->Run({},
                  {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = setting.budget, .secondLimit = setting.flags},
                  outcome)
            .Succeeded())
        << DescribeFailedCheck(GetFirstFailedCheck());
    EXPECT_EQ(CheckAllocation(program, reader.ReadAllocation()), std::vector<std::string>())
        << CIRProgram::Instructions(*graph.GetEntry());
}

// In a program of 32 lanes each half of an instruction writes its own flag: the pressure-driven allocator puts the flags of
// the first half in even flag registers and those of the second half in odd ones, as the allocation checker holds it to.
TEST(PressureFlagHalves, TheFlagsOfEachHalfOfThirtyTwoLanesLieAtTheirParity)
{
    struct SCase
    {
        const char* what;
        std::vector<uint32_t> halves;
    };
    // Four flags live at once: taken in order, the middle two would lie at the wrong parity.
    const SCase cases[] = {
        {"first, first, second, second", {0, 0, 2, 2}},
        {"second, first, first, second", {2, 0, 0, 2}},
        {"the quarters of each half", {1, 0, 3, 2}},
    };
    constexpr uint32_t budget = 16;
    constexpr uint32_t flags = 8;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CIRProgram ir;
        CFlowGraph* graph = nullptr;
        uint32_t written = 0;
        ReadProgram(
            ir,
            "r4 = ; r5 = ; f10 = r4 r5 ; f11 = r4 r5 ; f12 = r4 r5 ; f13 = r4 r5 ; store r4 f10 ; store r4 f11 ; store r5 f12 ; "
            "store r5 f13",
            [&](CIRInstruction& instruction) {
                instruction.SetWidth(16);
                if (instruction.GetFlagDestinationCount() != 0)
                    instruction.SetChannelGroup(test.halves.at(written++));
            },
            graph);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(written, 4u);
        CRefPtr<CVec4RegisterMapVertex> map;
        ASSERT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->SetAddedRegisterCount(16);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
        AllocateAndCheck(ir, *graph, *map, {.simdWidth = 32, .budget = budget, .flags = flags},
                         [](std::span<CBasicBlock* const> blocks, SCheckedProgram& program) {
                             PlaceFlagHalves(FindFlagHalves(blocks), program);
                         });
    }
}

// At sixteen lanes both eight-lane halves of an instruction write one flag, each its own lanes, and the definition chains
// name the second half. With every flag register taken, the flag that makes room has to leave before the first half writes;
// and where the flag of both halves is itself the one that leaves, what it takes along are all sixteen of its lanes.
TEST(PressureFlagHalves, BothHalvesOfSixteenLanesWriteOneFlag)
{
    struct SCase
    {
        const char* what;
        uint32_t flags;
        const char* program;
    };
    const SCase cases[] = {
        {"an occupant makes room for it", 4,
         "r4 = ; r5 = ; f10 = r4 r5 ; f11 = r4 r5 ; f12 = r4 r5 ; f13 = r4 r5 ; f14 = r4 r5 ; f14 = r5 r4 ; store r4 f14 ; "
         "store r4 f10 ; store r4 f11 ; store r5 f12 ; store r5 f13"},
        {"it makes room for a later flag", 2,
         "r4 = ; r5 = ; f10 = r4 r5 ; f14 = r4 r5 ; f14 = r5 r4 ; f11 = r4 r5 ; store r4 f11 ; store r4 f10 ; "
         "store r5 f14"},
    };
    constexpr uint32_t budget = 16;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CIRProgram ir;
        CFlowGraph* graph = nullptr;
        uint32_t half = 0;
        ReadProgram(
            ir, test.program,
            [&](CIRInstruction& instruction) {
                const bool isHalf = instruction.GetFlagDestinationCount() != 0 && instruction.FlagDestination(0).Register() == 14;
                instruction.SetWidth(isHalf ? 8 : 16);
                if (isHalf)
                    instruction.SetChannelGroup(half++);
            },
            graph);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(half, 2u);
        // Sixteen lanes a dword take two registers, a row each.
        CRefPtr<CSimdRegisterMap> map;
        ASSERT_TRUE(CreateRegisterMap(map, 1u, 2u, 1u, 1u, 1u, 0u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->SetAddedRegisterCount(16);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
        AllocateAndCheck(ir, *graph, *map, {.simdWidth = 16, .budget = budget, .flags = test.flags});
        ASSERT_FALSE(HasFatalFailure());
        // Every flag moves whole, from the first lane on.
        for (const CIRInstruction& instruction : graph->GetEntry()->Instructions())
        {
            if (instruction.Opcode() == IR_OPCODE::FLAG_TO_LANES || instruction.Opcode() == IR_OPCODE::LANES_TO_FLAG)
            {
                EXPECT_EQ(std::pair(instruction.Width(), instruction.ChannelGroup()), std::pair(16u, 0u))
                    << CIRProgram::Instructions(*graph->GetEntry());
            }
        }
    }
}

// Both eight-lane halves of a sixteen-lane instruction write one value of general registers, each its own lanes, as they
// write one flag, and the definition chains name the second half. The value holds its registers from the first half on: a
// source that the second half reads last may not hand its registers to it, a value that makes room for it has to leave
// before the first half writes, and where it is itself spilled its store keeps the first half's lanes, which a thread that
// starts with its second eight lanes off runs alone.
TEST(PressureFlagHalves, BothHalvesOfSixteenLanesWriteOneValue)
{
    struct SCase
    {
        const char* what;
        /// The general registers above the payload.
        uint32_t added;
        const char* program;
    };
    const SCase cases[] = {
        {"the second half reads the last of a source", 4,
         "r32:x2 = ; r64:x2 = ; r160:x2 = r32:x2 r64:x2 ; r160:x2 = r32:x2 r64:x2 ; store r160:x2"},
        {"an occupant makes room for it", 4,
         "r32:x2 = ; r64:x2 = ; r96:x2 = ; r160:x2 = r32:x2 r64:x2 ; r160:x2 = r64:x2 r32:x2 ; store r160:x2 ; store r96:x2 ; "
         "store r32:x2"},
        {"it is spilled", 4,
         "r32:x2 = ; r64:x2 = ; r160:x2 = r32:x2 r64:x2 ; r160:x2 = r32:x2 r64:x2 ; r96:x2 = r32:x2 ; r98:x2 = r64:x2 ; "
         "store r96:x2 ; store r98:x2 ; store r32:x2 ; store r64:x2 ; store r160:x2"},
    };
    constexpr uint32_t halvesValue = 160;
    constexpr uint32_t flags = 2;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CIRProgram ir;
        CFlowGraph* graph = nullptr;
        uint32_t half = 0;
        ReadProgram(
            ir, test.program,
            [&](CIRInstruction& instruction) {
                const bool isHalf =
                    instruction.GetDestinationCount() != 0 && instruction.Destination(0).Register() == halvesValue;
                instruction.SetWidth(isHalf ? 8 : 16);
                if (isHalf)
                    instruction.SetChannelGroup(half++);
            },
            graph);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(half, 2u);
        CRefPtr<CSimdRegisterMap> map;
        ASSERT_TRUE(CreateRegisterMap(map, 1u, 2u, 1u, 1u, 1u, 0u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->SetAddedRegisterCount(2 * halvesValue);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
        const uint32_t budget = CRandomAllocationProgram::PAYLOAD_REGISTERS + test.added;
        AllocateAndCheck(ir, *graph, *map, {.simdWidth = 16, .budget = budget, .flags = flags},
                         [](std::span<CBasicBlock* const>, SCheckedProgram& program) {
                             // Spill code takes the thread header, which the payload brings in register 0, as its
                             // messages' header.
                             program.messageHeader = 0;
                             program.entryRegisters[0] = 0;
                             program.startsWithLanesOff = true;
                         });
    }
}

} // namespace
} // namespace TARN::Test
