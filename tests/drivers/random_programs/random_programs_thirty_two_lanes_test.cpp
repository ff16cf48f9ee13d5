#include "tests/drivers/random_programs/random_program_checks.h"

namespace TARN::Test
{

namespace
{

/// Compiles a random compute shader of the program with a thread group of 1024 lanes and a barrier on every generation at both
/// levels; each kernel must compute what the IL computes. The group is more than LoomC and LoomD can hold in threads of
/// sixteen, so their drivers compile 32 lanes, as two instances of sixteen; LoomA and LoomB try 32 lanes first and may keep
/// sixteen. Each compile runs `draws` draws, each of its own inputs.
void ExpectSameAtThirtyTwoLanes(const std::string& program, uint32_t seed, uint32_t draws = 1)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            std::vector<uint32_t> widths;
            uint32_t undefined = 0;
            EXPECT_EQ(CheckRandomKernel(
                          check, program, SHADER_TYPE::COMPUTE, seed, draws,
                          [&widths] { return std::make_unique<CWidthWatchingModel>(widths); }, g_cMaxGroupLanes, &undefined),
                      "");
            EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
            if (family >= LOOM_C)
            {
                EXPECT_EQ(widths, std::vector<uint32_t>(draws, 32));
            }
        }
    }
}

/// Each half of a flag register serves one instance, so the compares of the upper sixteen lanes must write odd flags: the
/// allocators gave the flags of both instances any flag register, and the lowering refused the compile.
TEST(RandomProgramsOnTheModel, ThirtyTwoLaneComputeKernelsCompareIntoTheFlagsOfTheirHalves)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, l(0)\nMOV r16.x, l(1)\nLOOP\nCMP_I32.lt r5.z, r16.x, v0.x\nBREAK_IF.z r5.z\n"
                               "ADD_I32 r16.x, r16.x, l(1)\nEND_LOOP\nCMP_I32.lt r5.x, v0.y, v1.x\nIF.z r5.x\n"
                               "MOV o2, l(1)\nEND_IF\nSELECT_CMP_I32.ne r0.z, l(1), v1.y, v0, l(2)\nMOV o1, r0\n"
                               "MOV o3, r16.x\n",
                               1);
}

/// The two instances name the same registers as lanes 0-15 and 16-31. A case of a switch that only some lanes run wrote a
/// temporary of the lower instance into the register of the upper instance's r0, which the case writes again: the upper
/// lanes that skipped the case found the lower lanes' temporary there (seed 10 of random_programs --group 1024, reduced).
TEST(RandomProgramsOnTheModel, AThirtyTwoLaneWriteInABlockOfSomeLanesKeepsOffTheOtherInstancesValues)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, v0\n"
                               "MOV r1, v1\n"
                               "MOV r2, l(1)\n"
                               "I32_TO_F32 r3, v2\n"
                               "MOV r4, l(1)\n"
                               "MOV r5, l(0)\n"
                               "MOV r6, l(0)\n"
                               "MOV o0, v3\n"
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
                               "AND r9, r32[1].y, l(1, 1, 0, 0)\n"
                               "ADD r10.x, r10.x, l(0.1)\n"
                               "BREAK_IF.z r5.z\n"
                               "END_LOOP\n"
                               "MAD_U32 r4, r4, l(31), r10.x\n"
                               "SWITCH r0.x\n"
                               "CASE l(3)\n"
                               "AND r9, l(3), l(31, 0, 0, 0)\n"
                               "LOAD_TEXEL r1.z, r9, t1.y\n"
                               "BREAK\n"
                               "CASE l(2)\n"
                               "AND r9.x, r32[1].yxwz, l(63)\n"
                               "MOV r0, cb0[r9.x + 1]\n"
                               "END_SWITCH\n"
                               "IF.nz r5.x\n"
                               "END_IF\n"
                               "MOV o2, r0\n"
                               "MOV o3, r1\n"
                               "MOV o4, r2\n"
                               "MOV o5, r3\n"
                               "MOV o6, r32[1]\n"
                               "MOV o7, r33[2]\n"
                               "SWITCH r1.x\n"
                               "COUNTED_LOOP r13.x, l(0), v0.w, l(1)\n"
                               "END_COUNTED_LOOP\n"
                               "END_SWITCH\n",
                               10);
}

/// The upper instance's flag of a compare that both instances make goes to its own general registers when the flag is
/// spilled, and comes back from them alone where the instruction that joins the flags of both instances reads it; that
/// instruction runs in the lower lanes, so the copy back has to run in the upper ones (seed 27 of random_programs --group
/// 1024, reduced; refused before, and computed wrongly with the copy in the lower lanes).
TEST(RandomProgramsOnTheModel, ASpilledFlagOfTheUpperInstanceComesBackInItsOwnLanes)
{
    ExpectSameAtThirtyTwoLanes("MOV r1, l(0)\n"
                               "MOV r4, l(0)\n"
                               "MOV r5, l(0)\n"
                               "MOV r10, l(0)\n"
                               "MOV r0, v0\n"
                               "MOV r2, l(1)\n"
                               "LOOP\n"
                               "CMP_I32.lt r5.z, r10.x, v0.w\n"
                               "BREAK_IF.z r5.z\n"
                               "IF_CMP_U32.ne r0.y, l(3)\n"
                               "ADD_I32 r4, r4, cb0[r10.x]\n"
                               "IF_CMP_I32.lt r1.x, l(3)\n"
                               "END_IF\n"
                               "END_IF\n"
                               "ADD_I32 r10.x, r10.x, l(1)\n"
                               "END_LOOP\n"
                               "RETURN_IF.z r2.x\n"
                               "IF.nz r5.x\n"
                               "RETURN_IF.z r0.x\n"
                               "END_IF\n"
                               "SWITCH r1.z\n"
                               "SWITCH l(2)\n"
                               "END_SWITCH\n"
                               "END_SWITCH\n"
                               "MOV o1, r4\n",
                               27);
}

/// An indexed write under a condition makes a new value of the whole array for each instance, and the upper instance's one
/// is written in the upper lanes. Spilled, it was stored in the lanes of its first definition, one that makes no code and
/// so names no lanes: the upper instance's array went to memory in the lower lanes, and an upper lane that skipped the
/// condition took back the array of the lower lane beside it (seed 94 of random_programs --group 1024, reduced). The
/// group's shape follows the length of the program.
TEST(RandomProgramsOnTheModel, ASpilledArrayOfTheUpperInstanceGoesToMemoryInItsOwnLanes)
{
    if constexpr (sizeof(void*) < 8)
    {
        // The evaluator's state for this group's 1,024 lanes and the memory its atomic reaches pass what a 32-bit process
        // can hold.
        GTEST_SKIP() << "the evaluator's state for 1,024 lanes does not fit a 32-bit process";
    }
    ExpectSameAtThirtyTwoLanes("MOV r0, v0\n"
                               "MOV r1, v1\n"
                               "MOV r2, l(1)\n"
                               "I32_TO_F32 r3, v2\n"
                               "MOV r4, l(1)\n"
                               "MOV r5, l(0)\n"
                               "MOV r6, l(0)\n"
                               "MOV o0, v3\n"
                               "MOV r32[0], v3\n"
                               "MOV r33[0], l(0)\n"
                               "MOV r32[1], v3\n"
                               "MOV r33[1], l(1)\n"
                               "MOV r32[2], v3\n"
                               "MOV r33[2], l(2)\n"
                               "MOV r32[3], v3\n"
                               "MOV r33[3], l(3)\n"
                               "CMP_I32.lt p0, v0, v1\n"
                               "IF_CMP_F32.le r3.x, l(0.0)\n"
                               "AND r5.y, r2.x, l(3)\n"
                               "MOV r32[r5.y].x, r1.yxwz\n"
                               "(-p0.yyyy) RETURN_IF.z p0.x\n"
                               "END_IF\n"
                               "MOV o6, r32[1]\n"
                               "AND r9.x, l(2), l(63)\n"
                               "(p0) MOV r1.x, cb0[r9.x + 1]\n"
                               "MOV o1, r4\n"
                               "AND r9, r32[1], l(3, 0, 0, 0)\n"
                               "MAD_U32 r9.x, r38.x, l(8), r9.x\n"
                               "SHL r9.x, r9.x, l(2)\n"
                               "ATOMIC_AND_RETURN r1.z, u0, r9.x, v1.y\n",
                               94);
}

/// A value of sixteen lanes takes two registers, and an instruction of eight lanes may write either of them alone. Spilled,
/// the second register was stored after such a write in the lanes of the first, lanes 0 to 7 (16 to 23 in the upper
/// instance), though it holds the eight after them (seed 89 of random_programs --group 1024, reduced).
TEST(RandomProgramsOnTheModel, TheSecondRegisterOfASpilledSixteenLaneValueGoesToMemoryInItsOwnLanes)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, v0\n"
                               "MOV r1, v1\n"
                               "MOV r2, l(1)\n"
                               "I32_TO_F32 r3, v2\n"
                               "MOV r4, l(1)\n"
                               "MOV r5, l(0)\n"
                               "MOV r6, l(0)\n"
                               "MOV o0, v3\n"
                               "MOV r32[0], v3\n"
                               "MOV r33[0], l(0)\n"
                               "MOV r32[1], v3\n"
                               "MOV r33[1], l(1)\n"
                               "MOV r32[2], v3\n"
                               "MOV r33[2], l(2)\n"
                               "MOV r32[3], v3\n"
                               "MOV r33[3], l(3)\n"
                               "CMP_I32.eq r5.x, r2.x, cb0[1].zwxy\n"
                               "IF.z r5.x\n"
                               "CALL_IF.nz r0.x label(1)\n"
                               "AND r9, r1, l(15, 0, 0, 0)\n"
                               "SHL r9.x, r9.x, l(2)\n"
                               "RETURN_IF.z r2.x\n"
                               "SWITCH r2.x\n"
                               "CASE l(0)\n"
                               "AND r9, v0.y, l(15, 0, 0, 0)\n"
                               "SHL r9.x, r9.x, l(2)\n"
                               "CASE l(1)\n"
                               "CALL_IF.nz r0.x label(2)\n"
                               "AND r9.x, l(3), l(63)\n"
                               "MOV r1.xy, cb0[r9.x + 1]\n"
                               "END_SWITCH\n"
                               "END_IF\n"
                               "MOV o2, r0\n"
                               "MOV o3, r1\n"
                               "MOV o5, r3\n"
                               "MOV o6, r32[1]\n"
                               "MOV o7, r33[2]\n"
                               "RETURN\n"
                               "LABEL label(1)\n"
                               "AND r9, r2.zwxy, l(1, 1, 0, 0)\n"
                               "ADD_I32 r9.xy, r9, l(1)\n"
                               "RETURN_IF.z r1.x\n"
                               "RETURN\n"
                               "LABEL label(2)\n"
                               "SWITCH l(3)\n"
                               "CASE l(3)\n"
                               "MAD_U32 r4, r4, l(31), r33[2]\n"
                               "MOV o1, r4\n"
                               "AND r9, r32[1].x, l(1, 1, 0, 0)\n"
                               "ADD_I32 r9.xy, r9, l(1)\n"
                               "I32_TO_F32 r9, r9\n"
                               "MAD r9.xy, r9, l(0.25), l(0.0625)\n"
                               "SAMPLE_GRAD r3, r9, t0.zwxy, s1, l(2.0, 0, 0, 0), l(0, 0.25, 0, 0) offset(0, 1, 0)\n"
                               "END_SWITCH\n"
                               "RETURN\n",
                               89);
}

/// Splitting a value of sixteen lanes into its halves gives the second half one register, which holds lanes 8 to 15 although
/// the split names no lanes but its own first ones. Spilled, that half went to memory in lanes 0 to 7: where the divergent
/// lanes of the case that computes the sample's coordinates differed between the two quarters, the multiply-add of lanes 8
/// to 15 read back a factor that its own lanes had never stored (seed 9590040 of random_programs --group 1024, reduced).
TEST(RandomProgramsOnTheModel, TheSecondHalfOfASpilledSplitGoesToMemoryInItsOwnLanes)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, v0\n"
                               "MOV r1, l(0, 1, 2, 3)\n"
                               "MOV r2, l(1)\n"
                               "I32_TO_F32 r3, v2\n"
                               "MOV r5, l(0)\n"
                               "MOV r32[1], v3\n"
                               "MOV r32[2], v3\n"
                               "CMP_I32.lt p0, v0, v1\n"
                               "CMP_I32.ge r5.x, r2.x, cb0[1].y\n"
                               "IF.z r5.x\n"
                               "(-p0.yyyy) ELSE\n"
                               "CALL label(1)\n"
                               "(p0.x) END_IF\n"
                               "SWITCH r0.x\n"
                               "CASE l(2)\n"
                               "AND r9, r2, l(31, 0, 0, 0)\n"
                               "I32_TO_F32 r9, r9\n"
                               "MAD r9.xy, r9, l(0.25), l(0.0625)\n"
                               "(-p0.x) SAMPLE_GRAD r3.y, r9, t0, s1, l(0.0, 0, 0, 0), l(0, 0.5, 0, 0)\n"
                               "BREAK\n"
                               "CASE l(1)\n"
                               "SUB_BORROW_U32 r0.zw, r1.xy, l(-2), l(0x80000000)\n"
                               "DEFAULT\n"
                               "(-p0.yyyy) END_SWITCH\n"
                               "MOV o2, r0\n"
                               "MOV o3, r1\n"
                               "MOV o5, r3\n"
                               "MOV o6, r32[1]\n"
                               "RETURN\n"
                               "LABEL label(1)\n"
                               "IF_CMP_I32.ne r0.x, l(2)\n"
                               "CALL label(2)\n"
                               "ELSE\n"
                               "END_IF\n"
                               "IF_CMP_U32.ge r1.z, l(1)\n"
                               "MOV r1.zw, r32[r5.y]\n"
                               "END_IF\n"
                               "RETURN\n"
                               "LABEL label(2)\n"
                               "(-p0.yyyy) IF_CMP_I32.eq r1.x, l(0)\n"
                               "RETURN\n"
                               "END_IF\n"
                               "(-p0.x) SAMPLE_GRAD r3.zw, r9, t0, s0, l(2.0, 0, 0, 0), l(0, 0.5, 0, 0) offset(0, 1, 0)\n"
                               "RETURN\n",
                               9590040, g_cDrawsPerCompile);
}

/// At 32 lanes a condition's two flags of sixteen lanes are joined into one flag of two registers. The flag that the OR gives
/// the inner IF (for each instance) lives across the compares and the join of the outer IF; renamed, the join's flag took
/// one number, and the lower instance's flag of the OR the next, which the join's second register also is: the join wrote
/// it before the inner IF read it (seed 48 of random_programs --group 1024, reduced; the allocation check finds it).
TEST(RandomProgramsOnTheModel, AJoinedThirtyTwoLaneFlagKeepsOffTheFlagNamedAfterIt)
{
    const std::string program = "MOV r0, l(0)\n"
                                "MOV r5, l(0)\n"
                                "MOV r6, l(0)\n"
                                "MOV r10, l(0)\n"
                                "IF_CMP_I32.ne r0.x, l(3)\n"
                                "END_IF\n"
                                "LOOP\n"
                                "CMP_I32.ge r5.z, r10.x, v0.w\n"
                                "BREAK_IF.nz r5.z\n"
                                "ADD_I32 r10.x, r10.x, l(1)\n"
                                "END_LOOP\n"
                                "MOV o2, r0\n"
                                "OR r0, cb0[2], cb0[1]\n"
                                "IF.nz r5.x\n"
                                "IF.nz r0.x\n"
                                "RETURN\n"
                                "END_IF\n"
                                "END_IF\n"
                                "IF_CMP_I32.lt r6.x, l(4)\n"
                                "END_IF\n";
    ExpectSameOnLoomCAndDAtOneWidth(program, 48, g_cMaxGroupLanes, 32);
}

/// A routine hands its registers back through copies at its end, and takes them in through copies in front of each call. At
/// 32 lanes those of the upper instance's registers ran in the lower sixteen lanes: the store of a spilled result kept the
/// upper lane 16 + k's value only where lane k was still running at the return, and a value handed in reached the upper
/// lanes only where their lower lanes made the call. Here the lanes leave a recursion at different depths, so the upper
/// lanes came back with a stale depth and index, and read the stack outside its surface; with the results mended alone,
/// they were handed a stale depth and recursed for ever (seed 116 of random_programs --group 1024, reduced).
TEST(RandomProgramsOnTheModel, ARoutineHandsTheUpperInstancesRegistersOverInItsOwnLanes)
{
    ExpectSameAtThirtyTwoLanes("MOV r0, v0; MOV r1, v1; MOV r2, l(1); I32_TO_F32 r3, v2\n"
                               "MOV r4, l(1); MOV r5, l(0); MOV r6, l(0); MOV o0, v3\n"
                               "MOV r32[0], v3; MOV r33[0], l(0)\n"
                               "MOV r32[1], v3; MOV r33[1], l(1)\n"
                               "MOV r32[2], v3; MOV r33[2], l(2)\n"
                               "MOV r32[3], v3; MOV r33[3], l(3)\n"
                               "MOV r13, l(0); MOV r14, l(0); MOV r15, l(0); MOV r16, l(0); MOV r17, l(0); MOV r18, l(0); "
                               "MOV r19, l(0); MOV r20, l(0); MOV r21, l(0)\n"
                               "CMP_I32.eq r5.x, r0.x, l(1); IF.nz r5.x\n"
                               "RETURN_IF.z r0.y\n"
                               "CALL label(3)\n"
                               "END_IF\n"
                               "MOV o1, r4; MOV o2, r0; MOV o3, r1; MOV o4, r2; MOV o5, r3; MOV o6, r32[1]; MOV o7, r33[2]\n"
                               "MOV r13.x, l(1); MOV r5.z, l(1); LOOP; BREAK_IF.z r5.z\n"
                               "IF_CMP_F32.ge -r3.x, l(0.0)\n"
                               "IF.nz r2.x\n"
                               "IF.z r0.x\n"
                               "END_IF\n"
                               "END_IF\n"
                               "END_IF\n"
                               "ADD_I32 r13.x, r13.x, l(1); CMP_I32.lt r5.z, r13.x, l(2); END_LOOP\n"
                               "LABEL label(3)\n"
                               "IF_CMP_I32.lt r6.x, l(4); ADD_I32 r6.x, r6.x, l(1); MOV r31[r6.y + 0], r19; "
                               "MOV r31[r6.y + 1], r20; MOV r31[r6.y + 2], r21; ADD_I32 r6.y, r6.y, l(3); CALL label(3); "
                               "ADD_I32 r6.y, r6.y, l(-3); MOV r19, r31[r6.y + 0]; MOV r20, r31[r6.y + 1]; "
                               "MOV r21, r31[r6.y + 2]; END_IF\n"
                               "IF_CMP_I32.eq r0.y, l(1); RETURN; END_IF\n",
                               116);
}

} // namespace
} // namespace TARN::Test
