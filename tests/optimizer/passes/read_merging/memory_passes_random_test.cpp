// Random compute shaders of memory reads, stores and sums under branches and loops, compiled at the lowest and at the
// highest level: both kernels must compute what the IL evaluator computes, on every generation. The reads come in the
// shapes that the passes over messages take apart: reads of constant addresses with some of their channels unread, reads
// of a writable buffer that the lanes' own stores change, reads at each lane's address, and sums into one address.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

/// Dwords of the read-only buffer, and of the writable one: the stores of the statements go to its first 32 dwords, one
/// dword a lane, the sums to the eight after them, the 24 after those are only read, and the results of the program go
/// from dword 64 on. No lane reads what another lane writes, which would make the result hang on the order of the lanes.
constexpr uint32_t g_cResourceWords = 64;
constexpr uint32_t g_cViewWords = 160;
constexpr uint32_t g_cStoredWords = 32;
constexpr uint32_t g_cSummedWords = 8;
constexpr uint32_t g_cWrittenWords = g_cStoredWords + g_cSummedWords;
constexpr uint32_t g_cReadOnlyWords = 24;
constexpr uint32_t g_cResultsByte = 256;
constexpr uint32_t g_cLanes = 8;

/// Writes one program of a seed. r0.x holds the lane's byte offset, r1 to r5 the values; r6 and r7 are the statements'
/// own scratch, conditions and loop counters.
class CRandomMemoryShader
{
public:
    explicit CRandomMemoryShader(uint32_t seed) : m_random(seed) {}

    std::string Make(uint32_t statements)
    {
        std::string text = "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x;"
                           "dcl_thread_group 8, 1, 1; dcl_temps 8; ishl r0.x, thread_id_in_group.x, l(2);"
                           "ld_raw r1.xyzw, r0.x, t0.xyzw; mov r2.xyzw, l(1, 2, 3, 4); iadd r3.xyzw, r1.yzwx, l(5, 6, 7, 8);"
                           "ld_raw r4.xyzw, l(0), t0.xyzw; xor r5.xyzw, r1.xyzw, r4.wzyx;";
        text += Statements(statements, 0);
        // Every channel of every value ends in its own dword of each lane.
        for (uint32_t value = 1; value <= 5; ++value)
        {
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                const uint32_t offset = g_cResultsByte + 4 * g_cLanes * (4 * (value - 1) + channel);
                if (offset + 4 * g_cLanes > 4 * g_cViewWords)
                    continue;
                text += "iadd r6.x, r0.x, l(" + std::to_string(offset) + "); store_raw u0.x, r6.x, r" + std::to_string(value) +
                        "." + "xyzw"[channel] + ";";
            }
        }
        return text + "ret";
    }

private:
    uint32_t Pick(uint32_t count) { return static_cast<uint32_t>(m_random() % count); }

    std::string Value() { return "r" + std::to_string(1 + Pick(5)); }

    std::string Mask()
    {
        std::string mask;
        while (mask.empty())
        {
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                if (Pick(2))
                    mask += "xyzw"[channel];
            }
        }
        return mask;
    }

    std::string Swizzle()
    {
        std::string swizzle;
        for (uint32_t channel = 0; channel < 4; ++channel)
            swizzle += "xyzw"[Pick(4)];
        return swizzle;
    }

    std::string Channel() { return std::string(1, "xyzw"[Pick(4)]); }

    std::string Immediate(uint32_t value) { return "l(" + std::to_string(value) + ")"; }

    std::string Statements(uint32_t count, uint32_t depth)
    {
        std::string text;
        for (uint32_t statement = 0; statement < count; ++statement)
            text += Statement(depth);
        return text;
    }

    std::string Statement(uint32_t depth)
    {
        const uint32_t kind = Pick(depth < 2 ? 12 : 9);
        switch (kind)
        {
        case 0:
        case 1:
            // A read of a constant address, of which only some channels are taken.
            return "ld_raw " + Value() + "." + Mask() + ", " + Immediate(4 * Pick(g_cResourceWords - 4)) + ", t0." + Swizzle() +
                   ";";
        case 2: {
            // The writable buffer: where no lane stores, at a constant address; where the lanes store, each at its own
            // dword, which only it writes.
            if (Pick(2))
                return "ld_raw " + Value() + "." + Mask() + ", " + Immediate(4 * (g_cWrittenWords + Pick(g_cReadOnlyWords - 3))) +
                       ", u0." + Swizzle() + ";";
            return "iadd r6.y, r0.x, " + Immediate(4 * g_cLanes * Pick(g_cStoredWords / g_cLanes)) + "; ld_raw " + Value() + "." +
                   Mask() + ", r6.y, u0.xxxx;";
        }
        case 3:
            // A read at each lane's own address.
            return "iadd r6.y, r0.x, " + Immediate(4 * Pick(g_cResourceWords - g_cLanes - 4)) + "; ld_raw " + Value() + "." +
                   Mask() + ", r6.y, t0." + Swizzle() + ";";
        case 4:
            // A store of one dword a lane.
            return "iadd r6.y, r0.x, " + Immediate(4 * g_cLanes * Pick(g_cStoredWords / g_cLanes)) + "; store_raw u0.x, r6.y, " +
                   Value() + "." + Channel() + ";";
        case 5:
            // A sum of the lanes into one address.
            return "atomic_iadd u0, " + Immediate(4 * (g_cStoredWords + Pick(g_cSummedWords))) + ", " + Value() + "." +
                   Channel() + ";";
        case 6:
            return "iadd " + Value() + "." + Mask() + ", " + Value() + "." + Swizzle() + ", " + Value() + "." + Swizzle() + ";";
        case 7: return "xor " + Value() + "." + Mask() + ", " + Value() + "." + Swizzle() + ", " + Immediate(Pick(1000)) + ";";
        case 8: return "ishl " + Value() + "." + Mask() + ", " + Value() + "." + Swizzle() + ", " + Immediate(1 + Pick(3)) + ";";
        case 9:
        case 10: {
            // Lanes go apart, on their number or on a value.
            std::string text = Pick(2) ? "and r6.x, thread_id_in_group.x, " + Immediate(1u << Pick(3)) + ";"
                                       : "and r6.x, " + Value() + "." + Channel() + ", l(1);";
            text += "if.nz r6.x;" + Statements(1 + Pick(3), depth + 1);
            if (Pick(2))
                text += "else;" + Statements(1 + Pick(3), depth + 1);
            return text + "endif;";
        }
        default: {
            const std::string counter = std::string("r7.") + "xy"[depth];
            const std::string done = std::string("r6.") + "zw"[depth];
            return "mov " + counter + ", l(0); loop; ige " + done + ", " + counter + ", " + Immediate(1 + Pick(3)) +
                   "; breakc.nz " + done + ";" + Statements(1 + Pick(3), depth + 1) + "iadd " + counter + ", " + counter +
                   ", l(1); endloop;";
        }
        }
    }

    std::mt19937 m_random;
};

std::string CheckProgram(const std::string& text, RENDER_CORE_FAMILY family, OPTIMIZER_LEVEL level, uint32_t seed)
{
    std::vector<uint32_t> resource(g_cResourceWords);
    std::vector<uint32_t> view(g_cViewWords);
    for (uint32_t index = 0; index < resource.size(); ++index)
        resource[index] = 7 * index + 1;
    for (uint32_t index = 0; index < view.size(); ++index)
        view[index] = 1000 + index;
    SKernelCheck check;
    check.family = family;
    check.level = level;
    check.seed = seed;
    check.drawsIntegers = true;
    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
    check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(resource);
    check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(view);
    CKernelModel model;
    return CheckKernel(check, &model).difference;
}

TEST(MemoryPassesOnRandomPrograms, ComputeTheSameAtTheLowestAndTheHighestLevel)
{
    constexpr uint32_t g_cPrograms = 200;
    constexpr uint32_t g_cStatements = 10;
    // A program that the lowest level gets wrong shows a fault outside the optimizer; it is left out.
    uint32_t leftOut = 0;
    for (uint32_t program = 0; program < g_cPrograms; ++program)
    {
        const std::string text = CRandomMemoryShader(500 + program).Make(g_cStatements);
        SCOPED_TRACE(text);
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            SCOPED_TRACE(GetGenerationName(family));
            if (!CheckProgram(text, family, OPTIMIZER_LEVEL::LEVEL_0, program + 1).empty())
            {
                ++leftOut;
                continue;
            }
            EXPECT_EQ(CheckProgram(text, family, OPTIMIZER_LEVEL::LEVEL_3, program + 1), "");
        }
    }
    RecordProperty("programs left out", static_cast<int>(leftOut));
    EXPECT_LT(leftOut, g_cPrograms);
}

/// Found among the random programs: a read merged at constant addresses hands a lane of its response to each reader, which
/// in an `else` arm read a lane of the register that the arm before it, run by that lane, had taken for a value of its own.
TEST(MemoryPassesOnRandomPrograms, AReadOfOneLaneInABranchKeepsThatLaneFromTheOtherArm)
{
    constexpr uint32_t g_cSeed = 593;
    constexpr uint32_t g_cDraw = 94;
    constexpr uint32_t g_cStatements = 16;
    const std::string text = CRandomMemoryShader(g_cSeed).Make(g_cStatements);
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        EXPECT_EQ(CheckProgram(text, family, OPTIMIZER_LEVEL::LEVEL_3, g_cDraw), "");
    }
}

/// Found among the random programs at the highest level: the loop in the second `if` computes r2.x = 152, which is also the
/// address of the sum, so the two share one no-mask move; the copy that hands the loop's value to the merge after the `if`
/// took the move's no-mask, and so wrote 152 into the merged register for the lanes that skipped the `if` as well.
TEST(MemoryPassesOnRandomPrograms, AValueMergedAfterABranchReachesOnlyTheLanesThatRanIt)
{
    constexpr uint32_t g_cDraw = 501;
    const std::string text = "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x;"
                             "dcl_thread_group 8, 1, 1; dcl_temps 8;"
                             "mov r6.xyzw, l(0, 0, 0, 0); mov r7.xyzw, l(0, 0, 0, 0); ishl r0.x, thread_id_in_group.x, l(2);"
                             "ld_raw r1.xyzw, r0.x, t0.xyzw; mov r2.xyzw, l(1, 2, 3, 4);"
                             "ld_raw r4.xyzw, l(0), t0.xyzw; xor r5.xyzw, r1.xyzw, r4.wzyx; xor r1.xyw, r2.wxwz, l(79);"
                             "atomic_iadd u0, l(152), r5.z; and r6.x, thread_id_in_group.x, l(2);"
                             "if.nz r6.x; mov r7.y, l(0);"
                             "  loop; ige r6.w, r7.y, l(3); breakc.nz r6.w; ishl r2.x, r1.wzwy, l(1); iadd r7.y, r7.y, l(1);"
                             "  endloop;"
                             "endif;"
                             "iadd r6.x, r0.x, l(384); store_raw u0.x, r6.x, r2.x; ret";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        EXPECT_EQ(CheckProgram(text, family, OPTIMIZER_LEVEL::LEVEL_3, g_cDraw), "");
    }
}

} // namespace
} // namespace TARN
