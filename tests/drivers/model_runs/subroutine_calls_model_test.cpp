// Subroutine calls that the IL passes leave in place (recursive ones, which they cannot inline), compiled for vertex, pixel,
// compute and geometry shaders on every generation at the lowest and the highest level, and run on the model of the machine
// against the IL evaluator. The programs keep to the registers of the random programs: r6 counts the calls made so far, which
// bounds the recursion, and every register that a callee reads is written before the first call.
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/random/random_kernel.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/regalloc/compile_allocation_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

struct SCallProgram
{
    const char* name;
    const char* text;
};

/// Calls itself while r6.x is below four, adding r1 to r0 on the way down and r0 to r1 on the way back.
constexpr const char* g_cRecursiveAdder = "LABEL label(1)\n"
                                          "IF_CMP_I32.lt r6.x, l(4)\n"
                                          "ADD_I32 r6.x, r6.x, l(1)\n"
                                          "ADD_I32 r0, r0, r1\n"
                                          "CALL label(1)\n"
                                          "ADD_I32 r1, r1, r0.yzwx\n"
                                          "END_IF\n"
                                          "RETURN\n";

const SCallProgram g_cPrograms[] = {
    // Four calls deep and back; r2 lives across the calls, which never touch it.
    {"RecursionFourDeep", "MOV r0, v0\nMOV r1, v1\nMOV r2, v2\nMOV r6, l(0)\nCALL label(1)\n"
                          "MOV o1, r0\nMOV o2, r1\nMOV o3, r6\nMOV o4, r2\nRETURN\n"},
    // The main program never calls the second subroutine, whose call of the first is conditional.
    {"ConditionalCallInASubroutineThatMainNeverCalls",
     "MOV r0, v0\nMOV r1, v1\nMOV r6, l(1)\nCALL label(1)\nMOV o1, r0\nMOV o2, r1\nRETURN\n"
     "LABEL label(2)\nCALL_IF.nz r0.x label(1)\nRETURN\n"},
    // The lanes part at the branch, and each arm calls with values of its own.
    {"CallsInBothArmsOfABranch", "MOV r0, v0\nMOV r1, v1\nMOV r2, v2\nMOV r6, l(1)\n"
                                 "IF_CMP_I32.lt r0.x, r1.x\nADD_I32 r0, r0, l(5)\nCALL label(1)\nADD_I32 r2, r2, r0\n"
                                 "ELSE\nADD_I32 r1, r1, l(7)\nMOV r6, l(2)\nCALL label(1)\nADD_I32 r2, r2, r1\nEND_IF\n"
                                 "MOV o1, r0\nMOV o2, r1\nMOV o3, r2\nMOV o4, r6\nRETURN\n"},
    // Each trip of the loop calls, with the values of the trip before; the lanes leave after trips of their own.
    {"CallsFromALoop",
     "MOV r0, v0\nMOV r1, v1\nAND r7.x, v2.x, l(3)\nMOV r10, l(0)\n"
     "LOOP\nCMP_I32.lt r5.z, r10.x, r7.x\nBREAK_IF.z r5.z\nMOV r6, l(2)\nCALL label(1)\nADD_I32 r10.x, r10.x, l(1)\nEND_LOOP\n"
     "MOV o1, r0\nMOV o2, r1\nMOV o3, r10\nRETURN\n"},
    // Two subroutines that call each other, each changing a value that the other reads; the first one is never called.
    {"MutualRecursion",
     "MOV r0, v0\nMOV r1, v1\nMOV r6, l(0)\nCALL label(2)\nMOV o1, r0\nMOV o2, r1\nMOV o3, r6\nRETURN\n"
     "LABEL label(2)\nIF_CMP_I32.lt r6.x, l(5)\nADD_I32 r6.x, r6.x, l(1)\nADD_I32 r0, r0, l(3)\nCALL label(3)\nEND_IF\nRETURN\n"
     "LABEL label(3)\nIF_CMP_I32.lt r6.x, l(5)\nADD_I32 r6.x, r6.x, l(1)\nADD_I32 r1, r1, r0\nCALL label(2)\n"
     "ADD_I32 r0, r0, r1.yxwz\nEND_IF\nRETURN\n"},
    // The subroutine calls itself with r1.x set to what r0.x was on entry, and r0.x one more: the copies that hand the
    // values over in front of the call write r0.x before they read it for r1.x, unless that value is kept apart first.
    {"RecursionHandsOnAValueItWasGiven", "MOV r0, v0\nMOV r1, v1\nMOV r6, l(0)\nCALL label(2)\nMOV o2, r0\nRETURN\n"
                                         "LABEL label(2)\nMOV o1, r1\nMOV r1.x, r0.x\nADD_I32 r0.x, r0.x, l(1)\n"
                                         "IF_CMP_I32.lt r6.x, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(2)\nEND_IF\nRETURN\n"},
    // The same through a second subroutine, which only the first calls and which reads the first one's entry values.
    {"MutualRecursionHandsOnAValueItWasGiven",
     "MOV r0, v0\nMOV r1, v1\nMOV r6, l(0)\nCALL label(2)\nMOV o2, r0\nRETURN\n"
     "LABEL label(2)\nMOV o1, r1\nCALL label(3)\nRETURN\n"
     "LABEL label(3)\nMOV r1.x, r0.x\nADD_I32 r0.x, r0.x, l(1)\n"
     "IF_CMP_I32.lt r6.x, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(2)\nEND_IF\nRETURN\n"},
    // The subroutine swaps r0 and r1 before it calls itself: each copy in front of the call reads what the other writes.
    {"RecursionSwapsTwoValues",
     "MOV r0, v0\nMOV r1, v1\nMOV r2, l(0)\nMOV r6, l(0)\nCALL label(2)\nMOV o3, r0\nMOV o4, r1\nRETURN\n"
     "LABEL label(2)\nMOV o1, r0\nMOV o2, r1\nMOV r2, r0\nMOV r0, r1\nMOV r1, r2\n"
     "IF_CMP_I32.lt r6.x, l(2)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(2)\nEND_IF\nRETURN\n"},
    // Three values go round: each register takes the next one's value.
    {"RecursionRotatesThreeValues",
     "MOV r0, v0\nMOV r1, v1\nMOV r2, v2\nMOV r6, l(0)\nCALL label(2)\nMOV o3, r0\nMOV o4, r2\nRETURN\n"
     "LABEL label(2)\nMOV o1, r0\nMOV o2, r1\nMOV r3, r0\nMOV r0, r1\nMOV r1, r2\nMOV r2, r3\n"
     "IF_CMP_I32.lt r6.x, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(2)\nEND_IF\nRETURN\n"},
    // A chain: r2 takes r1, r1 takes r0, and r0 a new value.
    {"RecursionHandsOnAChain", "MOV r0, v0\nMOV r1, v1\nMOV r2, v2\nMOV r6, l(0)\nCALL label(2)\nMOV o3, r1\nMOV o4, r2\nRETURN\n"
                               "LABEL label(2)\nMOV o1, r2\nMOV r2, r1\nMOV r1, r0\nADD_I32 r0, r0, l(1)\n"
                               "IF_CMP_I32.lt r6.x, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(2)\nEND_IF\nMOV o2, r0\nRETURN\n"},
    // One entry value handed over in two registers, and the two components of one register swapped.
    {"RecursionHandsOneValueToTwo",
     "MOV r0, v0\nMOV r1, v1\nMOV r2, v2\nMOV r6, l(0)\nCALL label(2)\nMOV o3, r1\nMOV o4, r2\nRETURN\n"
     "LABEL label(2)\nMOV o1, r1\nMOV o2, r2\nMOV r2.yx, r0.xy\nMOV r1.x, r0.x\nMOV r3.x, r0.x\nMOV r0.x, r0.y\n"
     "MOV r0.y, r3.x\nIF_CMP_I32.lt r6.x, l(3)\nADD_I32 r6.x, r6.x, l(1)\nCALL label(2)\nEND_IF\nRETURN\n"},
};

struct SCallingStage
{
    SHADER_TYPE stage;
    uint32_t width;
    const char* name;
};

/// The stages that the calls are compiled for, and the widths beyond eight lanes that compute kernels take: there the
/// copies that hand values to a subroutine move more than one register of lanes. Each stage's entry sets up the call stack
/// that the returns read.
constexpr SCallingStage g_cCallingStages[] = {{SHADER_TYPE::VERTEX, 8, "vertex"},
                                              {SHADER_TYPE::PIXEL, 8, "pixel"},
                                              {SHADER_TYPE::COMPUTE, 8, "compute"},
                                              {SHADER_TYPE::COMPUTE, 16, "compute at 16 lanes"},
                                              {SHADER_TYPE::COMPUTE, 32, "compute at 32 lanes"},
                                              {SHADER_TYPE::GEOMETRY, 8, "geometry"}};

TEST(SubroutineCallsOnTheModel, ComputeWhatTheirILComputes)
{
    for (const SCallProgram& program : g_cPrograms)
    {
        const std::string text = std::string(program.text) + g_cRecursiveAdder;
        for (const auto& [stage, width, stageName] : g_cCallingStages)
            for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.width = width;
                    uint32_t undefined = 0;
                    EXPECT_EQ(CheckRandomKernel(
                                  check, text, stage, 1, 3, [] { return std::make_unique<CKernelModel>(); }, g_cRandomGroupLanes,
                                  &undefined),
                              "")
                        << program.name << ", " << stageName << ", " << GetGenerationName(family) << ", level "
                        << static_cast<uint32_t>(level);
                    EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
                }
    }
}

/// Some lanes call again from inside the subroutine while the others wait at the end of the branch that holds the call;
/// the thread reaches that end first in the deeper invocation, where only that invocation's lanes join.
TEST(SubroutineCallsOnTheModel, LanesWaitingInAnInvocationThatIsEnteredAgainJoinTheirOwn)
{
    const std::string text = "MOV r0, v0\nMOV r1, v1\nMOV r6, l(0)\nCALL label(1)\nMOV o1, r0\nMOV o2, r1\nMOV o3, r6\nRETURN\n"
                             "LABEL label(1)\nIF_CMP_I32.lt r6.x, l(3)\nADD_I32 r6.x, r6.x, l(1)\nAND r5.x, r0.x, l(1)\n"
                             "IF.nz r5.x\nADD_I32 r0.x, r0.x, l(2)\nCALL label(1)\nEND_IF\nADD_I32 r1.x, r1.x, r6.x\nEND_IF\n"
                             "RETURN\n";
    for (const SHADER_TYPE stage : {SHADER_TYPE::VERTEX, SHADER_TYPE::PIXEL})
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            {
                SKernelCheck check;
                check.family = family;
                check.level = level;
                uint32_t undefined = 0;
                EXPECT_EQ(CheckRandomKernel(
                              check, text, stage, 1, 3, [] { return std::make_unique<CKernelModel>(); }, g_cRandomGroupLanes,
                              &undefined),
                          "")
                    << (stage == SHADER_TYPE::PIXEL ? "pixel" : "vertex") << ", " << GetGenerationName(family) << ", level "
                    << static_cast<uint32_t>(level);
                EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
            }
}

/// A random program of seed 102136, cut down: the lanes of one vertex part from the other's before a call, and the
/// subroutine loads an element of a constant buffer, which comes back in the half of the register that every lane reads,
/// whichever lanes asked. Once coalescing had left it to be spilled, its store took the mask of the calling lanes and lost
/// that half where they were the second vertex's; a store of a response goes to memory whatever the mask, as the response
/// came. The allocation checker, which follows what a store of the mask's lanes leaves in memory, finds no fault either.
TEST(SubroutineCallsOnTheModel, SpillAUniformLoadInACallThatOneVertexMakes)
{
    const std::string text = "MOV r0, v0\n"
                             "MOV r1, l(0, 1, 2, 3)\n"
                             "MOV r2, l(1)\n"
                             "MOV r4, l(1)\n"
                             "MOV r5, l(0)\n"
                             "MOV r6, l(0)\n"
                             "MOV r32[0], v3\n"
                             "MOV r33[0], l(0)\n"
                             "MOV r32[1], v3\n"
                             "MOV r33[1], l(1)\n"
                             "MOV r32[2], v3\n"
                             "MOV r33[2], l(2)\n"
                             "MOV r32[3], v3\n"
                             "MOV r33[3], l(3)\n"
                             "MOV r10.x, l(0.0)\n"
                             "LOOP\n"
                             "CMP_F32.lt r5.z, r10.x, l(2.0)\n"
                             "BREAK_IF.z r5.z\n"
                             "ADD r10.x, r10.x, l(0.1)\n"
                             "MOV r11.x, l(0)\n"
                             "LOOP\n"
                             "CMP_I32.lt r5.z, r11.x, v0.w\n"
                             "BREAK_IF.z r5.z\n"
                             "ADD_I32 r11.x, r11.x, l(1)\n"
                             "END_LOOP\n"
                             "CMP_U32.eq r0.zw, r10.x, l(1)\n"
                             "END_LOOP\n"
                             "IF_CMP_I32.gt r0.x, l(3)\n"
                             "SWITCH r0.y\n"
                             "DEFAULT\n"
                             "IF_CMP_U32.le r0.x, l(0)\n"
                             "IF.nz r1.x\n"
                             "END_IF\n"
                             "COUNTED_LOOP r10.x, l(1), l(3), l(1)\n"
                             "CALL_IF.z r1.x label(1)\n"
                             "MOV r1.xy, l(0)\n"
                             "END_COUNTED_LOOP\n"
                             "IF.z r0.x\n"
                             "END_IF\n"
                             "END_IF\n"
                             "END_SWITCH\n"
                             "IF.z r5.x\n"
                             "IF_CMP_I32.ne r2.x, l(0)\n"
                             "IF_CMP_I32.eq r2.x, l(0)\n"
                             "END_IF\n"
                             "CALL label(1)\n"
                             "END_IF\n"
                             "END_IF\n"
                             "END_IF\n"
                             "MOV o2, r0\n"
                             "LABEL label(1)\n"
                             "IF_CMP_I32.lt r6.x, l(4)\n"
                             "ADD_I32 r6.x, r6.x, l(1)\n"
                             "CALL label(1)\n"
                             "END_IF\n"
                             "DIVREM_I32 r0.z, r1.z, cb0[2].yxwz, l(1)\n"
                             "IF.z r5.x\n"
                             "IF.nz r5.x\n"
                             "MOV r2.z, l(2)\n"
                             "END_IF\n"
                             "SWITCH r2.x\n"
                             "END_SWITCH\n"
                             "END_IF\n"
                             "IF.nz r0.x\n"
                             "IF_CMP_I32.lt r6.x, l(4)\n"
                             "ADD_I32 r6.x, r6.x, l(1)\n"
                             "END_IF\n"
                             "END_IF\n"
                             "RETURN\n"
                             "MOV r32[1], l(2)\n"
                             "MOV r16.x, l(1)\n"
                             "LOOP\n"
                             "MOV r17.x, l(0.5)\n"
                             "LOOP\n"
                             "IF.nz r5.x\n"
                             "END_IF\n"
                             "END_LOOP\n"
                             "END_LOOP\n";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SKernelCheck check;
        check.family = family;
        check.level = OPTIMIZER_LEVEL::LEVEL_3;
        CCompileAllocationCheck allocation;
        uint32_t undefined = 0;
        EXPECT_EQ(CheckRandomKernel(
                      check, text, SHADER_TYPE::VERTEX, 102136, 2, [] { return std::make_unique<CKernelModel>(); },
                      g_cRandomGroupLanes, &undefined),
                  "")
            << GetGenerationName(family);
        EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
        EXPECT_GT(allocation.CheckedRuns(), 0u);
        EXPECT_EQ(allocation.Faults(), std::vector<std::string>()) << GetGenerationName(family);
    }
}

} // namespace
} // namespace TARN::Test
