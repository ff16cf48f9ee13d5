// Each optimizing pass, on shaders whose code it rewrites, compiled with the pass and without it: both kernels must compute
// what the shader says on the model of the machine, for several draws of the inputs.
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include "compiler/shader/stages/compute_shader.h"
#include "tests/support/il/text/il_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

struct SModelCase
{
    const char* name;
    const char* shader;
    /// The options that let the passes run; the second compile has them off.
    std::vector<OPTION> options;
    bool drawsIntegers = false;
    /// Whether the passes make the kernel shorter; some only trade registers for other operands, others only move code.
    bool shortens = true;
};

const SModelCase g_cModelCases[] = {
    {"FoldedFloatConstants",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mov r0.xyzw, l(1.5, 2.0, -3.0, 0.25); mul r1.xyzw, r0.xyzw, l(2.0, 2.0, 2.0, 2.0); add r1.xyzw, r1.xyzw, v0.xyzw;"
     "mov o0.xyzw, r1.xyzw; ret",
     {OPTION::PROPAGATE_CONSTANTS}},
    {"FoldedIntegerConstants",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mov r0.x, l(7); ishl r0.y, r0.x, l(2); iadd r0.z, r0.y, l(-3); xor r0.w, r0.z, r0.x; itof r1.xyzw, r0.xyzw;"
     "mul o0.xyzw, r1.xyzw, v0.xyzw; ret",
     {OPTION::PROPAGATE_CONSTANTS}},
    {"BranchOnAKnownComparison",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mov r0.x, l(3); ieq r0.y, r0.x, l(2); if.nz r0.y; mov r1.xyzw, v0.xyzw; else; mul r1.xyzw, v0.xyzw, l(2.0, 2.0, 2.0, 2.0);"
     "endif; mov o0.xyzw, r1.xyzw; ret",
     {OPTION::PROPAGATE_CONSTANTS, OPTION::REMOVE_UNREACHABLE_CODE}},
    {"BranchOnAKnownFloatComparison",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mov r0.x, l(0.5); lt r0.y, r0.x, l(1.0); if r0.y; mov r1.xyzw, v0.xyzw; else; add r1.xyzw, v0.xyzw, l(1.0, 1.0, 1.0, 1.0);"
     "endif; mov o0.xyzw, r1.xyzw; ret",
     {OPTION::PROPAGATE_CONSTANTS, OPTION::REMOVE_UNREACHABLE_CODE}},
    // Branch regions, with their option on and off: a comparison that never holds and one that holds. The step runs only
    // where the folding has found a comparison that never holds; the unreachable-code pass removes the same arm in both.
    {"BranchRegionOfAComparisonThatNeverHolds",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mov r0.x, l(3); ieq r0.y, r0.x, l(2); if.nz r0.y; mov r1.xyzw, v0.xyzw; else; mul r1.xyzw, v0.xyzw, l(2.0, 2.0, 2.0, 2.0);"
     "endif; add r1.xyzw, r1.xyzw, l(0.5, 0.5, 0.5, 0.5); mov o0.xyzw, r1.xyzw; ret",
     {OPTION::REMOVE_FALSE_BRANCH_REGIONS},
     false,
     false},
    {"BranchRegionOfAComparisonThatHolds",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mov r0.x, l(2); ieq r0.y, r0.x, l(2); if.nz r0.y; mov r1.xyzw, v0.xyzw; else; mul r1.xyzw, v0.xyzw, l(2.0, 2.0, 2.0, 2.0);"
     "endif; add r1.xyzw, r1.xyzw, l(0.5, 0.5, 0.5, 0.5); mov o0.xyzw, r1.xyzw; ret",
     {OPTION::REMOVE_FALSE_BRANCH_REGIONS},
     false,
     false},
    // The counter starts known and comes round the loop changed: the merge at the loop head is no constant.
    {"CounterThatComesRoundALoop",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mov r0.x, l(0); mov r1.xyzw, l(0, 0, 0, 0); loop; ige r0.y, r0.x, l(3); breakc.nz r0.y; add r1.xyzw, r1.xyzw, v0.xyzw;"
     "iadd r0.x, r0.x, l(1); endloop; mov o0.xyzw, r1.xyzw; ret",
     {OPTION::PROPAGATE_CONSTANTS, OPTION::REMOVE_UNREACHABLE_CODE}},
    // Moves with modifiers read through by readers that take them, and a square read through an absolute value.
    {"MovesWithModifiersReadThrough",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 4;"
     "mov r0.xyzw, -v0.xyzw; mul r1.xyzw, r0.xyzw, r0.xyzw; mov r2.xyzw, |r1.xyzw|; mov r3.xyzw, -|r0.yxwz|;"
     "add r2.xyzw, r2.xyzw, -r0.xyzw; mul r3.xyzw, r3.xyzw, r2.xyzw; add o0.xyzw, r3.xyzw, -r0.wzyx; ret",
     {OPTION::FOLD_MOVES}},
    // Swizzling moves of a vertex kernel, which LoomA and LoomB run on the vec4 path: their readers read what they move,
    // through both swizzles; a dot product reads only some channels of it. The kernels come out no shorter.
    {"SwizzlingMovesReadThrough",
     "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 4;"
     "add r0.xyzw, v0.xyzw, v1.wzyx; mov r1.xyzw, r0.yzwx; mul r2.xyzw, r1.xywz, v0.xyzw; mov r3.xyzw, r2.wxzy;"
     "dp3 r0.x, r3.zxyw, r1.xyzw; mad r2.xyzw, r3.xxyz, r1.wzyx, r2.xyzw; add o1.xyzw, r2.xyzw, r0.xxxx; mov o0.xyzw, v0.xyzw;"
     "ret",
     {OPTION::FOLD_MOVES},
     false,
     false},
    {"RecomputedSumsAndProducts",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 4;"
     "add r0.xyzw, v0.xyzw, v1.xyzw; add r1.xyzw, v1.xyzw, v0.xyzw; mul r2.xyzw, r0.xyzw, v0.xyzw; mul r3.xyzw, r1.xyzw, v0.xyzw;"
     "add o0.xyzw, r2.xyzw, r3.xyzw; ret",
     {OPTION::ELIMINATE_REDUNDANCY}},
    {"PushedConstantsSpreadOverTheLanes",
     "ps_4_0; dcl_constant_buffer cb0[2]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "mul r0.xyzw, v0.xyzw, cb0[0].xyzw; mad o0.xyzw, r0.xyzw, cb0[1].wzyx, cb0[0].xxxx; ret",
     {OPTION::PROPAGATE_COPIES}},
    // Products and sums handed on through the accumulator take as many instructions, but fewer registers.
    {"SumsReadTheAccumulator",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mul r0.xyzw, v0.xyzw, v1.xyzw; add r1.xyzw, r0.xyzw, v0.xyzw; add r1.xyzw, v1.xyzw, r1.xyzw; add o0.xyzw, r1.xyzw, r0.wzyx;"
     "ret",
     {OPTION::CHAIN_ACCUMULATOR},
     false,
     false},
    // Chains of sums one channel at a time, each sum the producer of the next, with the other channels' sums between.
    {"InterleavedChainsOfSums",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
     "add r0.x, v0.x, v1.x; add r0.y, v0.y, v1.y; add r0.z, v0.z, v1.z; add r1.x, r0.x, v1.w; add r1.y, r0.y, v0.w;"
     "add r1.z, r0.z, v0.x; add r2.x, r1.x, v0.y; add r2.y, r1.y, v1.z; add r2.z, r1.z, v1.y; add o0.x, r2.x, v1.x;"
     "mov o0.yzw, r2.yzzy; ret",
     {OPTION::CHAIN_ACCUMULATOR},
     false,
     false},
    // The second input is read in one arm of a branch that the lanes take apart: its evaluation moves into that arm.
    {"InputReadInOneArm",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 1;"
     "lt r0.x, v0.x, l(0.5); if.nz r0.x; mul o0.xyzw, v1.xyzw, l(2.0, 2.0, 2.0, 2.0); else; mov o0.xyzw, v0.wzyx; endif; ret",
     {OPTION::SINK_INTERPOLATION},
     false,
     false},
    // Products and sums read only in one arm of a branch that the lanes take apart move into that arm, and one read
    // in both arms or after the join stays.
    {"ValuesReadInOneArm",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 4;"
     "mul r1.xyzw, v1.xyzw, v0.wzyx; add r2.xyzw, r1.xyzw, l(1.0, 2.0, 3.0, 4.0); mul r3.xyzw, v0.xyzw, v1.xyzw;"
     "lt r0.x, v0.x, l(0.5); if.nz r0.x; mul r0.xyzw, r2.xyzw, r3.xyzw; else; add r0.xyzw, v0.wzyx, r3.xyzw; endif;"
     "mov o0.xyzw, r0.xyzw; ret",
     {OPTION::SINK_INSTRUCTIONS},
     false,
     false},
    // Two levels deep, with a loop in the inner arm whose rounds an input counts: the sum stops in front of the loop.
    {"ValueReadInALoopOfAnInnerArm",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 4;"
     "add r1.xyzw, v0.xyzw, v1.wzyx; mov r0.xyzw, v1.xyzw; lt r3.x, v0.x, l(0.5); if.nz r3.x; lt r3.y, v0.y, l(0.5);"
     "if.nz r3.y; ftoi r3.z, v1.w; and r3.z, r3.z, l(3); mov r3.w, l(0); loop; ige r2.x, r3.w, r3.z; breakc.nz r2.x;"
     "add r0.xyzw, r0.xyzw, r1.xyzw; iadd r3.w, r3.w, l(1); endloop; endif; endif; mov o0.xyzw, r0.xyzw; ret",
     {OPTION::SINK_INSTRUCTIONS},
     false,
     false},
    {"VertexValuesReadInOneArm",
     "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 3;"
     "mul r1.xyzw, v1.xyzw, v0.wzyx; add r1.xyzw, r1.xyzw, l(1.0, 2.0, 3.0, 4.0); lt r0.x, v0.x, l(0.5); if.nz r0.x;"
     "mul r2.xyzw, r1.xyzw, v0.xyzw; else; mov r2.xyzw, v1.wzyx; endif; mov o0.xyzw, v0.xyzw; mov o1.xyzw, r2.xyzw; ret",
     {OPTION::SINK_INSTRUCTIONS},
     false,
     false},
    // The components of an element at an index that every lane shares come from one block read of the element: one
    // message in place of four, which takes as many instructions as the reads with the pick of the lane.
    {"ComponentsAtAUniformIndexShareOneRead",
     "ps_4_0; dcl_constant_buffer cb0[8]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "ftoi r0.x, cb0[0].x; and r0.x, r0.x, l(3); mul r1.xyzw, v0.xyzw, cb0[r0.x + 2].xyzw; add o0.xyzw, r1.xyzw,"
     "cb0[r0.x + 2].wzyx; ret",
     {OPTION::READ_COMBINING_MODE},
     false,
     false},
    // Indices one apart, an addition that the element offsets take in: one read of each element.
    {"ComponentsAtAnIndexPlusAConstant",
     "ps_4_0; dcl_constant_buffer cb0[12]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
     "ftoi r0.x, cb0[0].x; and r0.x, r0.x, l(3); iadd r0.y, r0.x, l(1); mul r1.xyzw, v0.xyzw, cb0[r0.x + 2].xyzw;"
     "add r1.xyzw, r1.xyzw, cb0[r0.y + 1].wzyx; add r1.xyzw, r1.xyzw, cb0[r0.y + 2].yyxx; add o0.xyzw, r1.xyzw,"
     "cb0[r0.x + 3].zxxx; ret",
     {OPTION::READ_COMBINING_MODE}},
    // The same in a branch that some lanes skip: the index is taken from a lane that computed it.
    {"ComponentsAtAUniformIndexInABranch",
     "ps_4_0; dcl_constant_buffer cb0[8]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
     "mov r1.xyzw, v0.xyzw; lt r2.x, v0.x, l(0.5); if.nz r2.x; ftoi r0.x, cb0[0].x; and r0.x, r0.x, l(3);"
     "mul r1.xyzw, v0.xyzw, cb0[r0.x + 2].xyzw; add r1.xyzw, r1.xyzw, cb0[r0.x + 2].wzyx; endif; mov o0.xyzw, r1.xyzw; ret",
     {OPTION::READ_COMBINING_MODE},
     false,
     false},
    // The sample's coordinates are inputs: it moves up above the arithmetic whose result it is combined with.
    {"SampleAfterArithmetic",
     "ps_4_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xy;"
     "dcl_output o0.xyzw; dcl_temps 2; mul r0.xyzw, v0.xyzw, v0.wzyx; add r0.xyzw, r0.xyzw, l(1.0, 2.0, 3.0, 4.0);"
     "sample r1.xyzw, v1.xyxx, t0, s0; mul o0.xyzw, r1.xyzw, r0.xyzw; ret",
     {OPTION::HOIST_SAMPLER_MESSAGES},
     false,
     false},
    // A vertex kernel of the vec4 path whose partial writes keep channels that later readers read.
    {"PartialWriteChains",
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 3; mov r0.xyzw, v0.xyzw;"
     "mov r0.x, l(1.0); add r1.xyzw, r0.yyyy, v0.xyzw; mov r0.z, r1.x; mov r2.xyzw, r0.xyzw; mov r2.w, l(2.0);"
     "add o1.xyzw, r2.xyzw, r0.wwww; mul o0.xyzw, r0.xyzw, r1.xyzw; ret",
     {OPTION::CHAIN_PARTIAL_WRITES},
     false,
     false},
    // A compute kernel that loads four channels and reads two, and multiplies wide for the low half only.
    {"DeadChannels",
     "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
     "ishl r0.x, thread_id.x, l(4); ld_raw r1.xyzw, r0.x, t0.xyzw; umul r2.x, r2.y, r1.x, r1.w;"
     "iadd r2.y, r2.y, r1.x; ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r2.y; ret",
     {OPTION::REMOVE_DEAD_CHANNELS},
     true,
     false},
    // Samples read in two and in three channels: the response loses the channels that nothing reads, or the header that
    // the sample does not need; one reader takes the whole response.
    {"DeadSamplerChannels",
     "ps_4_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_input_ps.mode(2) v1.xy; dcl_output o0.xyzw;"
     "dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 3; sample r0.xyzw, v1.xyxx, t0, s0; sample r1.xyzw, v1.yxxx, t0, s0;"
     "sample r2.xyzw, v1.xxxx, t0, s0; add o0.xyzw, r0.xxxx, r0.yyyy; mul o1.xyzw, r1.xyzz, r1.zxyx; mov o2.xyzw, r2.xyzw; ret",
     {OPTION::REMOVE_DEAD_CHANNELS}},
    // A vertex kernel whose product is read in one channel.
    {"DeadVec4Channels",
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_temps 2; mul r0.xyzw, v0.xyzw, v0.wzyx;"
     "add r1.xyzw, r0.yyyy, v0.xyzw; mov o0.xyzw, v0.xyzw; mov o1.xyzw, r1.xyzw; ret",
     {OPTION::REMOVE_DEAD_CHANNELS},
     false,
     false},
    // A product and a sum of the inputs computed afresh in every round of a loop: they move in front of it. The rounds
    // are counted by an input, so that the loop is no unrolled one.
    {"InvariantArithmeticInALoop",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
     "ftoi r0.z, v0.w; and r0.z, r0.z, l(3); mov r0.x, l(0); mov r1.xyzw, l(0, 0, 0, 0); loop; ige r0.y, r0.x, r0.z;"
     "breakc.nz r0.y;"
     "mul r2.xyzw, v0.xyzw, v1.wzyx; add r2.xyzw, r2.xyzw, l(1.0, 2.0, 3.0, 4.0); add r1.xyzw, r1.xyzw, r2.xyzw;"
     "iadd r0.x, r0.x, l(1); endloop; mov o0.xyzw, r1.xyzw; ret",
     {OPTION::HOIST_LOOP_INVARIANTS},
     false,
     false},
    // Two loops, one in the other: the product of the inputs leaves both, the conversion of the outer counter the inner.
    {"InvariantsOfNestedLoops",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 4;"
     "ftoi r3.y, v0.w; and r3.y, r3.y, l(3); mov r0.x, l(0); mov r1.xyzw, l(0, 0, 0, 0); loop; ige r0.y, r0.x, r3.y;"
     "breakc.nz r0.y; mov r0.z, l(0); loop; ige r0.w, r0.z, r3.y; breakc.nz r0.w; mul r2.xyzw, v0.xyzw, v1.yxwz; itof r3.x, r0.x;"
     "mad r1.xyzw, r2.xyzw, r3.xxxx, r1.xyzw; iadd r0.z, r0.z, l(1); endloop; iadd r0.x, r0.x, l(1); endloop;"
     "mov o0.xyzw, r1.xyzw; ret",
     {OPTION::HOIST_LOOP_INVARIANTS},
     false,
     false},
    // A loop that reads a view and writes it back: the read of the view stays in the loop, the read of the resource,
    // which nothing writes, may leave it.
    {"ViewWrittenInTheLoop",
     "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 4;"
     "ishl r0.x, thread_id.x, l(2); and r1.z, thread_id.x, l(3); mov r1.x, l(0); loop; ige r1.y, r1.x, r1.z; breakc.nz r1.y; "
     "ld_raw r3.x, r0.x, t0.x;"
     "ld_raw r3.y, r0.x, u0.x; iadd r3.z, r3.x, r3.y; store_raw u0.x, r0.x, r3.z; iadd r1.x, r1.x, l(1); endloop; ret",
     {OPTION::HOIST_LOOP_INVARIANTS},
     true,
     false},
    // The loop may run no round: the product that leaves it must not stand for the value it had before the loop.
    {"InvariantReadAfterALoopThatMayNotRun",
     "ps_4_0; dcl_input_ps.mode(2) v0.xyzw; dcl_input_ps.mode(2) v1.xyzw; dcl_output o0.xyzw; dcl_temps 4;"
     "ftoi r0.z, v0.w; and r0.z, r0.z, l(1); mov r0.x, l(0); mov r2.xyzw, l(1.0, 2.0, 3.0, 4.0); mov r1.xyzw, l(0, 0, 0, 0);"
     "loop; ige r0.y, r0.x, r0.z; breakc.nz r0.y; mul r2.xyzw, v0.xyzw, v1.wzyx; add r1.xyzw, r1.xyzw, r2.xyzw;"
     "iadd r0.x, r0.x, l(1); endloop; add o0.xyzw, r1.xyzw, r2.xyzw; ret",
     {OPTION::HOIST_LOOP_INVARIANTS},
     false,
     false},
    // Immediates that both arms of a branch read: the pool is loaded before the branch, whichever lanes take an arm.
    {"PooledImmediatesInBothArms",
     "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3; ishl r0.x, thread_id.x, l(2);"
     "utof r1.x, thread_id.x; and r2.x, thread_id.x, l(1); if.nz r2.x; mul r1.y, r1.x, l(1.5); add r1.y, r1.y, l(-1.5);"
     "mul r1.y, r1.y, l(2.5); else; mul r1.y, r1.x, l(2.5); add r1.y, r1.y, l(1.5); mad r1.y, r1.y, l(-2.5), l(1.5); endif;"
     "mad r1.y, r1.y, l(1.5), l(2.5); add r1.y, r1.y, l(-2.5); ftoi r1.y, r1.y; store_raw u0.x, r0.x, r1.y; ret",
     {OPTION::POOL_IMMEDIATES, OPTION::POOL_OPERAND_IMMEDIATES, OPTION::IMMEDIATE_POOL_THRESHOLD},
     false,
     false},
    // Sums and products of doubles, whose halves are split and joined around every operation.
    {"DoublePrecisionHalves",
     "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3; ishl r0.x, thread_id.x, l(2);"
     "utof r0.y, thread_id.x; ftod r1.xy, r0.y; dadd r1.xy, r1.xyxy, r1.xyxy; dmul r1.zw, r1.xyxy, r1.xyxy;"
     "dadd r1.xy, r1.zwzw, r1.xyxy; dtof r2.x, r1.xy; ftoi r2.x, r2.x; store_raw u0.x, r0.x, r2.x; ret",
     {OPTION::FUSE_PAIR_JOINS, OPTION::FOLD_PAIR_JOINS, OPTION::PROPAGATE_PAIR_MOVES, OPTION::SPLIT_REGISTER_PAIRS}},
    // A compute kernel that loads 1.5 and reads it as an operand again and again: the pool holds it in one register.
    {"PooledImmediates",
     "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 2; ishl r0.x, thread_id.x, l(2);"
     "utof r1.x, thread_id.x; mul r1.y, r1.x, l(1.5); add r1.y, r1.y, l(1.5); mul r1.y, r1.y, l(1.5);"
     "add r1.y, r1.y, l(-1.5); mad r1.y, r1.y, l(1.5), l(1.5); mul r1.y, r1.y, l(1.5); add r1.y, r1.y, l(-1.5);"
     "store_raw u0.x, r0.x, r1.y; ret",
     {OPTION::POOL_IMMEDIATES, OPTION::POOL_OPERAND_IMMEDIATES},
     false,
     false},
    // Values that every lane shares, computed once and read as scalars; at eight lanes that saves registers, not
    // instructions.
    {"UniformValuesFromConstants",
     "ps_4_0; dcl_constant_buffer cb0[2]; dcl_input_ps.mode(2) v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
     "mul r0.x, cb0[0].x, l(2.0); add r0.y, r0.x, cb0[1].y; mul r0.z, r0.y, r0.x; mul r1.xyzw, v0.xyzw, r0.zzzz;"
     "add o0.xyzw, r1.xyzw, r0.yyyy; ret",
     {OPTION::SCALARIZE_UNIFORM_VALUES},
     false,
     false},
    {"UniformValuesBeforeAStore",
     "cs_5_0; dcl_constant_buffer cb0[1]; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 2;"
     "ishl r0.x, thread_id.x, l(2); iadd r1.x, cb0[0].x, l(3); ishl r1.y, r1.x, l(1); iadd r1.y, r1.y, thread_id.x;"
     "store_raw u0.x, r0.x, r1.y; ret",
     {OPTION::SCALARIZE_UNIFORM_VALUES},
     true,
     false},
};

TEST(OptimizingPassesOnTheModel, ComputeTheSameWithAndWithoutThePasses)
{
    for (const SModelCase& test : g_cModelCases)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            uint32_t withPasses = 0;
            uint32_t withoutPasses = 0;
            for (const bool isOn : {true, false})
            {
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    SCOPED_TRACE(std::string(test.name) + (isOn ? " with" : " without") + " its passes, " +
                                 GetGenerationName(family) + ", seed " + std::to_string(seed));
                    SKernelCheck check;
                    check.family = family;
                    check.seed = seed;
                    check.drawsIntegers = test.drawsIntegers;
                    check.shader = SCheckedShader::FromD3D10(AssembleD3D10(test.shader));
                    for (const OPTION option : test.options)
                        check.options.emplace_back(option, isOn ? 1 : 0);
                    // The peephole pass fuses a product into the add that reads it, rounding once where the IL rounds
                    // twice; these compiles compare the passes, not that liberty.
                    check.options.emplace_back(OPTION::FUSE_MAD, 0);
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    uint32_t& instructions = isOn ? withPasses : withoutPasses;
                    EXPECT_EQ(CompileKernel(check, nullptr, &instructions), "");
                }
            }
            // The passes did their work: the kernel is shorter with them.
            if (test.shortens)
            {
                EXPECT_LT(withPasses, withoutPasses) << test.name << ", " << GetGenerationName(family);
            }
        }
    }
}

// At sixteen lanes a sample's response loses the channels that nothing reads, in place of its header. The model runs
// compute threads of sixteen lanes, not pixel threads; it has no LoomD message for the sample at a level, and LoomB's
// sixteen-lane compute samples come out wrong with the pass and without it.
TEST(OptimizingPassesOnTheModel, SixteenLaneSamplesOfFewerChannelsComputeTheSame)
{
    const char* shader =
        "cs_5_0; dcl_sampler s0; dcl_resource.mode(3) t0, 0x5555; dcl_uav_raw u0; dcl_input thread_id.x;"
        "dcl_thread_group 16, 1, 1; dcl_temps 4; utof r0.x, thread_id.x; mul r0.xy, r0.xxxx, l(0.0625, 0.03125, 0, 0);"
        "sample_l r1.xyzw, r0.xyxx, t0, s0, l(0); sample_l r2.xyzw, r0.yxxx, t0, s0, l(0); add r3.x, r1.x, r1.y;"
        "mul r3.y, r2.z, r2.x; add r3.x, r3.x, r3.y; ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r3.x; ret";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_C})
    {
        for (const bool isOn : {true, false})
        {
            for (const uint32_t seed : {1u, 2u})
            {
                SCOPED_TRACE(std::string(isOn ? "with" : "without") + " dead channels, " + GetGenerationName(family) + ", seed " +
                             std::to_string(seed));
                SKernelCheck check;
                check.family = family;
                check.seed = seed;
                check.width = 16;
                check.drawsIntegers = true;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(shader));
                check.options.emplace_back(OPTION::REMOVE_DEAD_CHANNELS, isOn ? 1 : 0);
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

/// A compute shader of eight threads that reads a view of words 1, 2, 3... and writes a view, compiled with its passes'
/// options on and off, computes what its IL computes, and is shorter with them.
void CheckComputeShaderPasses(const char* text, std::initializer_list<OPTION> options, uint32_t resourceStride = 0,
                              std::initializer_list<RENDER_CORE_FAMILY> families = {LOOM_A, LOOM_B, LOOM_C, LOOM_D},
                              bool savesSendsOnly = false)
{
    std::vector<uint32_t> words(128);
    for (uint32_t index = 0; index < words.size(); ++index)
        words[index] = index + 1;
    for (const RENDER_CORE_FAMILY family : families)
    {
        uint32_t withPasses = 0;
        uint32_t withoutPasses = 0;
        uint32_t sendsWith = 0;
        uint32_t sendsWithout = 0;
        for (const bool isOn : {true, false})
        {
            for (const uint32_t seed : {1u, 2u})
            {
                SCOPED_TRACE(std::string(isOn ? "with" : "without") + " its passes, " + GetGenerationName(family) + ", seed " +
                             std::to_string(seed));
                SKernelCheck check;
                check.family = family;
                check.seed = seed;
                check.drawsIntegers = true;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
                check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(words, resourceStride);
                check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(128));
                for (const OPTION option : options)
                    check.options.emplace_back(option, isOn ? 1 : 0);
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
                EXPECT_EQ(CompileKernel(check, nullptr, isOn ? &withPasses : &withoutPasses, isOn ? &sendsWith : &sendsWithout),
                          "");
            }
        }
        if (savesSendsOnly)
            EXPECT_LT(sendsWith, sendsWithout) << GetGenerationName(family);
        else
            EXPECT_LT(withPasses, withoutPasses) << GetGenerationName(family);
    }
}

// Compute shaders read their constants from the buffer: four neighbouring elements come from one read of two rows, an
// odd element from the upper half of a row.
TEST(OptimizingPassesOnTheModel, CoalescedConstantReadsComputeTheSame)
{
    CheckComputeShaderPasses(
        "cs_5_0; dcl_constant_buffer cb0[6]; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 2;"
        "ishl r0.x, thread_id.x, l(2); iadd r1.x, cb0[1].x, cb0[2].y; iadd r1.x, r1.x, cb0[3].w; iadd r1.x, r1.x, cb0[4].z;"
        "iadd r1.x, r1.x, thread_id.x; store_raw u0.x, r0.x, r1.x; ret",
        {OPTION::COALESCE_CONSTANT_READS_EARLY, OPTION::COALESCE_CONSTANT_READS_LATE});
}

// An odd element read before a branch holds the next one in the upper half of its row: the read of that element in the
// branch, which the first read's block dominates, takes it from there. In the second shader the branch reads a row of its
// own, and the read after the join takes its element from the read before the branch.
TEST(OptimizingPassesOnTheModel, ConstantReadsOfADominatedBranchComputeTheSame)
{
    CheckComputeShaderPasses(
        "cs_5_0; dcl_constant_buffer cb0[8]; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id.x, l(2); iadd r1.x, cb0[1].x, thread_id.x; and r2.x, thread_id.x, l(1); if.nz r2.x;"
        "iadd r1.x, r1.x, cb0[2].y; endif; store_raw u0.x, r0.x, r1.x; ret",
        {OPTION::COALESCE_CONSTANT_READS_EARLY, OPTION::COALESCE_CONSTANT_READS_LATE});
    CheckComputeShaderPasses(
        "cs_5_0; dcl_constant_buffer cb0[8]; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 16, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id.x, l(2); iadd r1.x, cb0[3].x, thread_id.x; and r2.x, thread_id.x, l(1); if.nz r2.x;"
        "iadd r1.x, r1.x, cb0[4].w; iadd r1.x, r1.x, cb0[5].z; endif; iadd r1.x, r1.x, cb0[2].y; store_raw u0.x, r0.x, r1.x; ret",
        {OPTION::COALESCE_CONSTANT_READS_EARLY, OPTION::COALESCE_CONSTANT_READS_LATE});
}

// Direct3D compute shaders read whole vectors of a raw buffer and use one dword of each: neighbouring dwords come from one
// read of two channels.
TEST(OptimizingPassesOnTheModel, MergedRawReadsComputeTheSame)
{
    CheckComputeShaderPasses(
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id.x, l(3); ld_raw r1.x, r0.x, t0.xxxx; iadd r2.x, r0.x, l(4); ld_raw r1.y, r2.x, t0.xxxx;"
        "iadd r1.x, r1.x, r1.y; ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r1.x; ret",
        {OPTION::MERGE_READS});
    // Reads of one channel each, the second and third of one address, which read those channels alone: one read of both
    // at that address, a message fewer.
    CheckComputeShaderPasses(
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id.x, l(3); ld_raw r1.y, r0.x, t0.yyyy; ld_raw r1.z, r0.x, t0.zzzz; iadd r1.x, r1.y, r1.z;"
        "imul null, r1.x, r1.x, r1.z; ishl r0.x, thread_id.x, l(2); store_raw u0.x, r0.x, r1.x; ret",
        {OPTION::MERGE_READS}, 0, {LOOM_A, LOOM_B, LOOM_C, LOOM_D}, true);
}

// Each lane reads dwords of threads five and ten further on: the three reads come from two reads of rows of the threads'
// dwords, and the lanes of the further threads are taken from them. That saves messages, not instructions. The second
// shader has eight threads of two dwords each.
TEST(OptimizingPassesOnTheModel, StridedReadsComputeTheSame)
{
    const char* const texts[] = {
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 16, 1, 1;"
        "dcl_temps 3; ishl r0.x, thread_id_in_group.x, l(2); ld_raw r1.x, r0.x, t0.xxxx; iadd r2.x, r0.x, l(20);"
        "ld_raw r1.y, r2.x, t0.xxxx; iadd r2.y, r0.x, l(40); ld_raw r1.z, r2.y, t0.xxxx; iadd r1.x, r1.x, r1.y;"
        "iadd r1.x, r1.x, r1.z; store_raw u0.x, r0.x, r1.x; ret",
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 3; ishl r0.x, thread_id_in_group.x, l(3); ld_raw r1.x, r0.x, t0.xxxx; iadd r2.x, r0.x, l(24);"
        "ld_raw r1.y, r2.x, t0.xxxx; iadd r2.y, r0.x, l(48); ld_raw r1.z, r2.y, t0.xxxx; iadd r1.x, r1.x, r1.y;"
        "iadd r1.x, r1.x, r1.z; ishl r0.x, thread_id_in_group.x, l(2); store_raw u0.x, r0.x, r1.x; ret",
        // Lanes whose thread skips the reads still read the rows for their neighbours.
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 3; ishl r0.x, thread_id_in_group.x, l(2); and r0.w, thread_id_in_group.x, l(1); if.nz r0.w;"
        "iadd r0.z, r0.x, l(4); ld_raw r1.x, r0.z, t0.xxxx; iadd r2.x, r0.x, l(24); ld_raw r1.y, r2.x, t0.xxxx;"
        "iadd r2.y, r0.x, l(32); ld_raw r1.z, r2.y, t0.xxxx; iadd r1.x, r1.x, r1.y; iadd r1.x, r1.x, r1.z;"
        "store_raw u0.x, r0.x, r1.x; endif; ret",
    };
    for (const char* text : texts)
        CheckComputeShaderPasses(text, {OPTION::MERGE_STRIDED_READS, OPTION::CHOOSE_THREAD_LAYOUT}, 0,
                                 {LOOM_A, LOOM_B, LOOM_C, LOOM_D}, true);
    // Structured reads of the thread's element and the next two, at one offset into them: two rows of elements.
    const char* const structured[] = {
        "cs_5_0; dcl_resource_structured t0, 16; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 3; ld_structured r1.x, thread_id_in_group.x, l(4), t0.xxxx; iadd r0.y, thread_id_in_group.x, l(1);"
        "ld_structured r1.y, r0.y, l(4), t0.xxxx; iadd r0.z, thread_id_in_group.x, l(2); ld_structured r1.z, r0.z, l(4), t0.xxxx;"
        "iadd r1.x, r1.x, r1.y; iadd r1.x, r1.x, r1.z; ishl r0.x, thread_id_in_group.x, l(2); store_raw u0.x, r0.x, r1.x; ret",
        "cs_5_0; dcl_resource_structured t0, 16; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 16, 1, 1;"
        "dcl_temps 3; iadd r0.y, thread_id_in_group.x, l(3); ld_structured r1.xy, r0.y, l(0), t0.xyxx;"
        "iadd r0.z, thread_id_in_group.x, l(1); ld_structured r1.zw, r0.z, l(0), t0.xxxy; ld_structured r2.xy, "
        "thread_id_in_group.x, l(0), t0.xyxx; iadd r1.x, r1.x, r1.w; iadd r1.x, r1.x, r2.y; imul null, r1.y, r1.y, r1.z;"
        "iadd r1.x, r1.x, r1.y; iadd r1.x, r1.x, r2.x; ishl r0.x, thread_id_in_group.x, l(2); store_raw u0.x, r0.x, r1.x; ret",
    };
    for (const char* text : structured)
        CheckComputeShaderPasses(text, {OPTION::MERGE_STRIDED_READS, OPTION::CHOOSE_THREAD_LAYOUT}, 16,
                                 {LOOM_A, LOOM_B, LOOM_C, LOOM_D}, true);
}

// Elements of 20 bytes of shared memory, addressed by a multiply-add of the thread's index: the read at byte 16 and the
// one at byte 0 are 16 bytes apart, no whole element, and share no row; the read of byte 16 and the second dword of the
// read at byte 12 share theirs.
TEST(OptimizingPassesOnTheModel, StridedReadsOfElementsApartByLessThanAnElementComputeTheSame)
{
    const char* const text =
        "cs_5_0; dcl_uav_raw u0; dcl_tgsm_structured g1, 20, 8; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 3; imul null, r1.x, thread_id_in_group.x, l(3); iadd r1.y, thread_id_in_group.x, l(100);"
        "store_structured g1.x, thread_id_in_group.x, l(0), r1.x; store_structured g1.x, thread_id_in_group.x, l(16), r1.y;"
        "sync.mode(3); ishl r0.x, thread_id_in_group.x, l(2); ld_structured r2.x, thread_id_in_group.x, l(16), g1.xxxx;"
        "ld_structured r2.y, thread_id_in_group.x, l(0), g1.xxxx; ld_structured r1.zw, thread_id_in_group.x, l(12), g1.xxxy;"
        "imul null, r2.x, r2.x, l(7); iadd r2.x, r2.x, r1.w;"
        "imul null, r2.y, r2.y, l(1000); iadd r2.x, r2.x, r2.y; iadd r0.y, r0.x, l(64); store_raw u0.x, r0.y, r2.x; ret";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C})
    {
        for (const bool isOn : {true, false})
        {
            SCOPED_TRACE(std::string(isOn ? "with" : "without") + " its passes, " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.drawsIntegers = true;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(128));
            for (const OPTION option : {OPTION::MERGE_STRIDED_READS, OPTION::CHOOSE_THREAD_LAYOUT})
                check.options.emplace_back(option, isOn ? 1 : 0);
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

// Members of one structure, read by element index and offset, and shared memory that the group wrote before a barrier.
TEST(OptimizingPassesOnTheModel, MergedStructuredAndSharedReadsComputeTheSame)
{
    CheckComputeShaderPasses(
        "cs_5_0; dcl_resource_structured t0, 16; dcl_uav_raw u0; dcl_tgsm_raw g0, 256; dcl_input thread_id.x;"
        "dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ld_structured r1.x, thread_id.x, l(4), t0.xxxx; ld_structured r1.y, thread_id.x, l(8), t0.xxxx;"
        "ld_structured r1.z, thread_id.x, l(0), t0.xxxx; ishl r0.x, thread_id.x, l(2); iadd r2.x, r1.x, r1.y;"
        "store_raw g0.x, r0.x, r2.x; iadd r2.y, r0.x, l(32); store_raw g0.x, r2.y, r1.z; sync.mode(3);"
        "ld_raw r1.x, r0.x, g0.xxxx; iadd r0.y, r0.x, l(32); ld_raw r1.y, r0.y, g0.xxxx; iadd r1.x, r1.x, r1.y;"
        "store_raw u0.x, r0.x, r1.x; ret",
        {OPTION::MERGE_READS}, 16);
}

// Structured shared memory, addressed by a multiply-add of the index. The model does not run LoomD's structured
// shared-memory writes.
TEST(OptimizingPassesOnTheModel, MergedStructuredSharedReadsComputeTheSame)
{
    CheckComputeShaderPasses(
        "cs_5_0; dcl_uav_raw u0; dcl_tgsm_structured g1, 16, 8; dcl_input thread_id.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 3; iadd r1.x, thread_id.x, l(3); imul null, r1.y, thread_id.x, l(5);"
        "store_structured g1.xy, thread_id.x, l(4), r1.xyxx; sync.mode(3); xor r0.x, thread_id.x, l(1);"
        "ld_structured r2.x, r0.x, l(4), g1.xxxx; ld_structured r2.y, r0.x, l(8), g1.xxxx; iadd r2.x, r2.x, r2.y;"
        "ishl r0.y, thread_id.x, l(2); store_raw u0.x, r0.y, r2.x; ret",
        {OPTION::MERGE_READS}, 0, {LOOM_A, LOOM_B, LOOM_C});
}

// At sixteen lanes each dword takes two registers.
TEST(OptimizingPassesOnTheModel, MergedSixteenLaneAccessesComputeTheSame)
{
    CheckComputeShaderPasses(
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 16, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id.x, l(3); ld_raw r1.x, r0.x, t0.xxxx; iadd r2.x, r0.x, l(4); ld_raw r1.y, r2.x, t0.xxxx;"
        "store_raw u0.x, r2.x, r1.x; store_raw u0.x, r0.x, r1.y; ret",
        {OPTION::MERGE_READS, OPTION::MERGE_WRITES});
}

// Writes of neighbouring dwords become one write where the last of them stood; a read between keeps the last two apart.
TEST(OptimizingPassesOnTheModel, MergedWritesComputeTheSame)
{
    CheckComputeShaderPasses(
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id.x, l(4); iadd r1.x, thread_id.x, l(5); imul null, r1.y, thread_id.x, thread_id.x;"
        "iadd r0.y, r0.x, l(4); store_raw u0.x, r0.y, r1.y; store_raw u0.x, r0.x, r1.x; iadd r0.z, r0.x, l(8);"
        "store_raw u0.x, r0.z, l(7); ld_raw r2.x, r0.x, u0.xxxx; iadd r0.w, r0.x, l(12); store_raw u0.x, r0.w, r2.x; ret",
        {OPTION::MERGE_WRITES});
}

// Atomics of one address for all the threads of a kernel built through the IL: one lane adds the sum of the operands,
// and each thread gets the value that it would have read. The IL's evaluation has no pointer atomics, so the kernels are
// only compiled, with the expansion and without it.
TEST(OptimizingPassesOnTheModel, AtomicsOfOneAddressCompile)
{
    const char* const program =
        "MOV r1, l(0, 0, 0, 0); ATOMIC_ADD_PTR r0.x, u0, r1.xy, l(3); SHL r2.x, thread_id_in_group_flat.x, l(2);"
        "ADD_I32 r2.x, r2.x, l(16); STORE_RAW u0.x, r2.x, r0.x; END";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        uint32_t withExpansion = 0;
        uint32_t withoutExpansion = 0;
        for (const bool isOn : {true, false})
        {
            SCOPED_TRACE(std::string(isOn ? "with" : "without") + " the expansion, " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(8, 1, 1);
                shader.DeclareUAVRaw(0, {});
                shader.DeclareTemporaryRegisters(3);
                return AssembleInto(shader, program);
            });
            check.options.emplace_back(OPTION::EXPAND_UNIFORM_ATOMICS, isOn ? 1 : 0);
            EXPECT_EQ(CompileKernel(check, nullptr, isOn ? &withExpansion : &withoutExpansion), "");
        }
        // The sum and the share of each lane are instructions of their own.
        EXPECT_GT(withExpansion, withoutExpansion) << GetGenerationName(family);
    }
}

// Atomic adds of one address in a compute shader: one lane adds the sum of the operands, and each lane gets the value
// that its own atomic would have read. A pixel shader's atomics stay as they are. Dword 0 counts the lanes, dword 4 sums their
// indices, dword 8 takes threes without a result; every compute lane writes what it got.
TEST(OptimizingPassesOnTheModel, DataPortAtomicsOfOneAddressComputeTheSame)
{
    const char* const shaders[] = {
        "cs_5_0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "imm_atomic_iadd r0.x, u0, l(0), l(1); imm_atomic_iadd r0.y, u0, l(4), thread_id.x; atomic_iadd u0, l(8), l(3);"
        "ishl r1.x, thread_id.x, l(3); iadd r1.x, r1.x, l(16); store_raw u0.xy, r1.x, r0.xyxx; ret",
        "ps_5_0; dcl_uav_raw u1; dcl_input_ps.mode(2) v0.xy; dcl_output o0.xyzw; dcl_temps 2; ftoi r1.x, v0.x;"
        "imm_atomic_iadd r0.x, u1, l(0), r1.x; atomic_iadd u1, l(4), l(2); utof o0.xyzw, r0.xxxx; ret",
    };
    for (const char* shader : shaders)
    {
        for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
        {
            uint32_t withExpansion = 0;
            uint32_t withoutExpansion = 0;
            for (const bool isOn : {true, false})
            {
                SCOPED_TRACE(std::string(shader).substr(0, 6) + (isOn ? " with" : " without") + " the expansion, " +
                             GetGenerationName(family));
                SKernelCheck check;
                check.family = family;
                check.drawsIntegers = true;
                check.shader = SCheckedShader::FromD3D10(AssembleD3D10(shader));
                check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(128));
                check.options.emplace_back(OPTION::EXPAND_UNIFORM_ATOMICS, isOn ? 1 : 0);
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
                EXPECT_EQ(CompileKernel(check, nullptr, isOn ? &withExpansion : &withoutExpansion), "");
            }
            // The sums and the shares of the lanes are instructions of their own; a pixel shader keeps its atomics.
            if (shader == shaders[0])
            {
                EXPECT_GT(withExpansion, withoutExpansion) << GetGenerationName(family);
            }
            else
            {
                EXPECT_EQ(withExpansion, withoutExpansion) << GetGenerationName(family);
            }
        }
    }
}

} // namespace
} // namespace TARN
