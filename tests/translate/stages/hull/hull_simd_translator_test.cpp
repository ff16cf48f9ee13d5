/*
 * Checks how hull shader phases become SIMD instructions: first the memory layout of a phase's
 * outputs and temporary arrays, then the full instruction text of whole phases. Both tests build a
 * shader from text, wrap it in an SHullBench and take the translator layer of the control-point
 * phase or of fork phase 0. The layout test declares by hand and reads the bench's map; the
 * program test gives the phase a main function, begins it in the bench's block and compares the
 * printed text with a table. A phase must be complete before its layer runs, and each pass has its
 * own bench, so no register number carries over.
 */
#include "translate/stages/hull/hull_control_point_simd.h"

#include "tests/translate/stages/hull/hull_simd_bench.h"

namespace TARN
{

namespace
{

// The same declarations go to a control-point phase and to a fork phase, and the same numbers are
// expected of both, so the two kinds of layer must agree on the order: outputs first, array
// second. No phase body is translated here; the layout call alone has to fill the map.
TEST(HullSimdArrays, ManyIndexedOutputsOpenTheArrayMemoryAndTheArraysFollowInBothPhases)
{
    // Nine outputs of the phase, one of them indexed, live in memory from its start, four registers each; the array of
    // three elements follows them. Without the layout the array had no elements and began at 0, under the outputs.
    const auto declare = [](CShader& phase) {
        // The nine outputs take registers 0 to 8 without gaps and with full masks, so their memory
        // is 9 x 4 = 36 slots, numbered 0 to 35.
        for (uint32_t output = 0; output < 9; ++output)
            phase.DeclareOutput(output, SHADER_USAGE::NONE, output, SHADER_MASK::XYZW);
        // Only output 0 is marked as indexed, yet the expected numbers count all nine outputs. One
        // such mark is enough to move the whole set into memory.
        phase.GetOutputDeclarations()->SetIndexed(0, true);
        // The index 0 given here is the one that the map is asked about below, and 3 is the
        // element count it has to report.
        phase.DeclareIndexedTemporaryArray(0, 3);
        // The mask names X alone, but the expected total still counts four slots for each element.
        // The array therefore takes 3 x 4 = 12 slots, not 3.
        phase.AddIndexedTemporaryArrayMask(0, SHADER_MASK::X);
    };
    // A failed ASSERT in the control-point pass returns from the test, so the patch-constant pass
    // then does not run; a failed EXPECT lets it go on.
    for (const bool isControlPointPhase : {true, false})
    {
        SCOPED_TRACE(isControlPointPhase ? "control points" : "patch constants");
        // The shader holds both phases with empty bodies, so either branch below finds its phase
        // in the same text. The bench is built anew in each pass, which keeps the declarations of
        // the first pass out of the map of the second.
        SHullBench bench(HullShader("hs_control_point_phase; ret\nhs_fork_phase; ret"));
        // The two accessors are for different kinds of layer; a pointer to CSimdStageTranslator
        // lets the checks after the branch be written once.
        CSimdStageTranslator* layer = nullptr;
        if (isControlPointPhase)
        {
            // The declarations go into the phase before its layer is fetched and before the layout
            // is asked for, so the layout sees all of them.
            declare(*bench.Hull().GetControlPointPhase());
            layer = &bench.ControlPointLayer();
        }
        else
        {
            declare(*bench.Hull().GetForkPhase(0));
            layer = &bench.ForkLayer(0);
        }
        // The map values below have a meaning only after a layout that succeeded, so a failure
        // ends the test here instead of adding misleading mismatches.
        ASSERT_TRUE(layer->LayoutDeclaredArrays().Succeeded());
        // Both counts are unsigned, so a product of 1 means that each of them is 1. The expected
        // slots below rely on it: they are plain register counts with no factor for instances or
        // rows.
        ASSERT_EQ(bench.map.GetInstanceCount() * bench.map.GetRowCount(), 1u);
        EXPECT_EQ(bench.map.GetArrayElementCount(0), 3u);
        // The array begins right behind the outputs: they fill slots 0 to 35, so its first slot is
        // 36. A start of 0 would make a write to element 0 overwrite output 0.
        EXPECT_EQ(bench.map.GetArrayMemorySlot(0), 9u * 4);
        // 36 slots of outputs and 12 of the array make 48. The total also shows that nothing else
        // was given memory and that there is no padding between the two parts.
        EXPECT_EQ(bench.map.MemoryLayout().Total(), 9u * 4 + 3 * 4);
    }
}

// ---- Whole programs

TEST(HullSimdProgram, EachPhaseRunsItsBodyBetweenItsPrologueAndItsWrites)
{
    // Two input control points of registers 0 to 3, pushed as pairs in0 .. in3; three output control points of o0 unless a
    // row says otherwise. A control-point thread saves the payload header, gives each lane its output control point id
    // (the thread's instance, bits 17 to 23 of header element 2, times 8, plus the lane), runs the body for the lanes
    // below the count and writes the lane's o0 at slot P + 2 + A x id = 2 + 2 id. A patch-constant thread takes its
    // instance and its patch's handle from the header, zeroes its outputs and the header rows, stages the factors into
    // header words 7 to 4 (the checks of the rounded factors follow under the workaround) and sends each pair of outputs in
    // a lane of its own from slot 2; every write of an output gives the output a fresh register, so a zeroed register that
    // the body replaced keeps its number.
    struct SCase
    {
        // Appears in the trace of a failed check, which is how a failure in the shared loop is
        // matched to its row.
        const char* name;
        // Assembly text of the phases. Each row holds exactly one phase, so for a patch-constant
        // row the fork phase is always number 0.
        const char* phases;
        // Picks the fork layer and fork phase when true, and the control-point ones when false. It
        // has to agree with the phase that the text opens with.
        bool isPatchConstant;
        // When false, a control-point thread computes its ids from the header: a shift by 14 moves
        // bits 17 to 23 down to bits 3 to 9, and the mask 0x3f8 keeps them, which is already the
        // instance times 8. Instance 1 gives 8, so its lanes get ids 8 to 15. When true, the id is
        // the lane number alone. For the fork rows the flag changes the end: true writes the
        // header words to fixed registers, false sends them with an OUTPUT_WRITE of their own.
        bool singleInstance;
        // The complete expected text, line breaks included. Register numbers are part of it: the
        // first row reads its input into r13 and the one-thread row into r12, because only the
        // first spends r8 on the lane number. An added or dropped temporary thus shifts the
        // numbers after it. A std::string rather than a literal, as one row is joined from parts.
        std::string ir;
        // Set in one row only. Its expected text has no compare of the ids against the count and
        // no o0 registers, since the message is filled straight from the pushed pairs.
        bool passesThrough = false;
        // Three fit into the eight lanes of one thread, so the body sits in an IF that lets ids 0
        // to 2 through. Twelve do not fit, and with a single thread the body sits in a loop
        // instead: the first round has ids 0 to 7, the second 8 to 15 with 8 to 11 active, and the
        // next step to 16 and above ends it.
        uint32_t outputControlPoints = 3;
    };
    // The control-point prologue up to the body: the zero, the declared temporary, the header's element 1, the ids of a
    // thread that runs eight lanes of the patch, the saved header and the handle from it.
    const std::string controlPointEntry = "MOV (8) r0 = #0\n"
                                          "COPY (8) t0.x = r0\n"
                                          "COPY (8) t0.y = r0\n"
                                          "COPY (8) t0.z = r0\n"
                                          "COPY (8) t0.w = r0\n"
                                          "BROADCAST (8) src = h.1\n"
                                          "BROADCAST (8) id = h.2\n"
                                          "SHR (8) id = id #0xe\n"
                                          "AND (8) id = id #0x3f8\n"
                                          "LANE_ID (8) r8 =\n"
                                          "ADD_I32 (8) id = r8 id\n"
                                          "COPY (8) nomask saved = h\n"
                                          "BROADCAST (8) handle = saved.0\n";
    // Pair t of the pushed control points goes to lane t, rows 0 to 7 of the message, which lands at slot 2 + 2t.
    const std::string passedPairs = [] {
        // The MOV puts 2 into every lane, which is already the right slot for lane 0. That is why
        // the loop below starts at lane 1.
        std::string text = "MOV (8) offs = #0x2\n";
        // One buffer serves both loops. The longest line is about half its size, and snprintf
        // would cut a longer one, which would then show up as a mismatch.
        char line[96];
        // All eight lanes get an offset, although only four pairs follow; lane 3 gets 2 + 2 x 3 =
        // 8 and lane 7 gets 16, printed as 0x10.
        for (uint32_t lane = 1; lane < 8; ++lane)
        {
            std::snprintf(line, sizeof(line), "INSERT_ELEMENT (8) nomask offs = offs #%#x #%#x\n", lane, 2 + 2 * lane);
            text += line;
        }
        // Two control points of four registers make eight registers, hence four pairs, two for
        // each control point. Control point 1 therefore starts at in2, which is also where the
        // other control-point rows read vicp[1][0].
        for (uint32_t pair = 0; pair < 4; ++pair)
        {
            // A pair has eight rows because it is two registers of four components. The pair is
            // the outer loop as the order of lines counts: all eight rows of in0 come before the
            // first of in1.
            for (uint32_t row = 0; row < 8; ++row)
            {
                // The # flag of the format leaves a zero without its 0x, so pair 0 prints as #0,
                // just as the expected text writes zeros elsewhere. Pair 1 with row 2 gives: m2 =
                // m2 #0x1 in1.2.
                std::snprintf(line, sizeof(line), "INSERT_ELEMENT (8) nomask m%u = m%u #%#x in%u.%u\n", row, row, pair, pair,
                              row);
                text += line;
            }
        }
        // The text has 40 lines: one MOV, seven offsets and 4 x 8 = 32 rows. Building it in a
        // lambda called on the spot lets the result be const.
        return text;
    }();
    // Rows are filled by position, and the two flags after the phases are both bool, so swapping
    // them still compiles. The last row must spell out false for passesThrough to reach the count
    // of 12. In the factors row o0.x to o3.x go to words 7 down to 4, so 1.0 ends in hp.7 and 4.0
    // in hp.4. Its outputs travel as o0 and o1 in lane 0, o2 and o3 in lane 1. The instanced row
    // lacks o1 and o2, yet o3 keeps m4 of lane 1: the place follows the register number.
    const SCase cases[] = {
        {"control points, lanes 0 to 2 of each thread",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_output o0.xyzw; mov o0.xyzw, vicp[1][0].xyzw; ret", false, false,
         "MOV (8) r0 = #0\n"
         "COPY (8) t0.x = r0\n"
         "COPY (8) t0.y = r0\n"
         "COPY (8) t0.z = r0\n"
         "COPY (8) t0.w = r0\n"
         "BROADCAST (8) src = h.1\n"
         "BROADCAST (8) id = h.2\n"
         "SHR (8) id = id #0xe\n"
         "AND (8) id = id #0x3f8\n"
         "LANE_ID (8) r8 =\n"
         "ADD_I32 (8) id = r8 id\n"
         "COPY (8) nomask saved = h\n"
         "BROADCAST (8) handle = saved.0\n"
         "CMP_U32 (8) flag = id #0x3\n"
         "IF (8) = #0x1 #0x1 flag\n"
         "BROADCAST (8) r13 = in2.0\n"
         "BROADCAST (8) r14 = in2.1\n"
         "BROADCAST (8) r15 = in2.2\n"
         "BROADCAST (8) r16 = in2.3\n"
         "COPY (8) o0.x = r13\n"
         "COPY (8) o0.y = r14\n"
         "COPY (8) o0.z = r15\n"
         "COPY (8) o0.w = r16\n"
         "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
         "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n"
         "LABEL (0) = #0x1\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "COPY (8) nomask h = saved\n"},
        {"control points, one thread",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_output o0.xyzw; mov o0.xyzw, vicp[1][0].xyzw; ret", false, true,
         "MOV (8) r0 = #0\n"
         "COPY (8) t0.x = r0\n"
         "COPY (8) t0.y = r0\n"
         "COPY (8) t0.z = r0\n"
         "COPY (8) t0.w = r0\n"
         "BROADCAST (8) src = h.1\n"
         "LANE_ID (8) id =\n"
         "COPY (8) nomask saved = h\n"
         "BROADCAST (8) handle = saved.0\n"
         "CMP_U32 (8) flag = id #0x3\n"
         "IF (8) = #0x1 #0x1 flag\n"
         "BROADCAST (8) r12 = in2.0\n"
         "BROADCAST (8) r13 = in2.1\n"
         "BROADCAST (8) r14 = in2.2\n"
         "BROADCAST (8) r15 = in2.3\n"
         "COPY (8) o0.x = r12\n"
         "COPY (8) o0.y = r13\n"
         "COPY (8) o0.z = r14\n"
         "COPY (8) o0.w = r15\n"
         "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
         "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n"
         "LABEL (0) = #0x1\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "COPY (8) nomask h = saved\n"},
        {"the factors",
         "hs_fork_phase; dcl_output_siv o0.x, 17; dcl_output_siv o1.x, 18; dcl_output_siv o2.x, 19; dcl_output_siv o3.x, 20;"
         "mov o0.x, l(1.0); mov o1.x, l(2.0); mov o2.x, l(3.0); mov o3.x, l(4.0); ret",
         true, true,
         "MOV (8) r0 = #0\n"
         "MOV (8) o0.y = #0\n"
         "MOV (8) o0.z = #0\n"
         "MOV (8) o0.w = #0\n"
         "MOV (8) r4 = #0\n"
         "MOV (8) o1.y = #0\n"
         "MOV (8) o1.z = #0\n"
         "MOV (8) o1.w = #0\n"
         "MOV (8) r8 = #0\n"
         "MOV (8) o2.y = #0\n"
         "MOV (8) o2.z = #0\n"
         "MOV (8) o2.w = #0\n"
         "MOV (8) r12 = #0\n"
         "MOV (8) o3.y = #0\n"
         "MOV (8) o3.z = #0\n"
         "MOV (8) o3.w = #0\n"
         "MOV (8) hdr1.x = #0\n"
         "MOV (8) hdr1.y = #0\n"
         "MOV (8) hdr1.z = #0\n"
         "MOV (8) hdr1.w = #0\n"
         "MOV (8) hdr0.x = #0\n"
         "MOV (8) hdr0.y = #0\n"
         "MOV (8) hdr0.z = #0\n"
         "MOV (8) hdr0.w = #0\n"
         "BROADCAST (8) src = h.1\n"
         "BROADCAST (8) inst = h.2\n"
         "SHR (8) inst = inst #0x11\n"
         "AND (8) nomask inst = inst #0x7f\n"
         "BROADCAST (8) handle = h.0\n"
         "AND (8) handle = handle #0xffff\n"
         "COPY (8) nomask saved = h\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "MOV (8) o0.x = #0x3f800000\n"
         "MOV (8) o1.x = #0x40000000\n"
         "MOV (8) o2.x = #0x40400000\n"
         "MOV (8) o3.x = #0x40800000\n"
         "COPY (8) d4.x = o3.x\n"
         "COPY (8) d5.x = o2.x\n"
         "COPY (8) d6.x = o1.x\n"
         "COPY (8) d7.x = o0.x\n"
         "MOV (8) hdr1.x = d4.x\n"
         "MOV (8) hdr1.y = d5.x\n"
         "MOV (8) hdr1.z = d6.x\n"
         "MOV (8) hdr1.w = d7.x\n"
         "CEIL_F32 (8) r49 = hdr0.x\n"
         "F32_TO_U32 (8) r49 = r49\n"
         "CEIL_F32 (8) r51 = hdr0.y\n"
         "F32_TO_U32 (8) r51 = r51\n"
         "CEIL_F32 (8) r53 = hdr0.z\n"
         "F32_TO_U32 (8) r53 = r53\n"
         "CEIL_F32 (8) r55 = hdr0.w\n"
         "F32_TO_U32 (8) r55 = r55\n"
         "CEIL_F32 (8) r50 = hdr1.x\n"
         "F32_TO_U32 (8) r50 = r50\n"
         "CEIL_F32 (8) r52 = hdr1.y\n"
         "F32_TO_U32 (8) r52 = r52\n"
         "CEIL_F32 (8) r54 = hdr1.z\n"
         "F32_TO_U32 (8) r54 = r54\n"
         "CEIL_F32 (8) r56 = hdr1.w\n"
         "F32_TO_U32 (8) r56 = r56\n"
         "MAX_U32 (8) r53 = r53 #0x2\n"
         "MAX_U32 (8) r55 = r55 #0x2\n"
         "MIN_U32 (8) r49 = r53 r55\n"
         "CMP_U32 (8) f57 = r49 #0x2\n"
         "IF (8) = #0x1 #0x1 f57\n"
         "CMP_U32 (8) f58 = r53 r55\n"
         "ADD_U32 (8) r50 = r50 #0x1 f58\n"
         "AND (8) r50 = r50 #0xfffffffe f58\n"
         "ADD_U32 (8) r52 = r52 #0x1 f58\n"
         "AND (8) r52 = r52 #0xfffffffe f58\n"
         "ADD_U32 (8) r54 = r54 #0x1 f58\n"
         "AND (8) r54 = r54 #0xfffffffe f58\n"
         "ADD_U32 (8) r56 = r56 #0x1 f58\n"
         "AND (8) r56 = r56 #0xfffffffe f58\n"
         "MAX_U32 (8) r49 = r50 r54\n"
         "MAX_U32 (8) r51 = r52 r56\n"
         "ADD_U32 (8) r49 = r50 r54 f58\n"
         "ADD_U32 (8) r51 = r52 r56 f58\n"
         "ADD_U32 (8) r49 = r49 r51\n"
         "CMP_U32 (8) f59 = r49 #0xb\n"
         "FLAG_TO_LANES (8) r60 = f59\n"
         "LANES_TO_FLAG (8) none flag = r60\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "ELSE (8) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "ADD_I32 (8) r49 = r53 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r62 r49 fix0 = r49 #0x3\n"
         "ADD_I32 (8) r51 = r55 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r63 r51 fix0 = r51 #0x3\n"
         "CMP_I32 (8) f59 = r50 r51\n"
         "CMP_I32 (8) f58 = r52 r49\n"
         "CMP_I32 (8) f64 = r54 r51\n"
         "CMP_I32 (8) f65 = r56 r49\n"
         "FLAG_TO_LANES (8) r66 = f59\n"
         "LANES_TO_FLAG (8) none flag = r66\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r67 = f58\n"
         "LANES_TO_FLAG (8) none flag = r67\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r68 = f64\n"
         "LANES_TO_FLAG (8) none flag = r68\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r69 = f65\n"
         "LANES_TO_FLAG (8) none flag = r69\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "CMP_U32 (8) f57 = hdr0.x #0\n"
         "IF (8) = #0x3 #0x3 f57\n"
         "ADD_I32 (8) r49 = r53 #0xfffffffe\n"
         "ADD_I32 (8) r51 = r55 #0xfffffffe\n"
         "ADD_I32 (8) r50 = r50 #0x1\n"
         "MUL_WIDE_I32 (8) r72 r50 fix0 = r50 #0x4\n"
         "ADD_I32 (8) r52 = r52 #0x1\n"
         "MUL_WIDE_I32 (8) r73 r52 fix0 = r52 #0x4\n"
         "ADD_I32 (8) r54 = r54 #0x1\n"
         "MUL_WIDE_I32 (8) r74 r54 fix0 = r54 #0x4\n"
         "ADD_I32 (8) r56 = r56 #0x1\n"
         "MUL_WIDE_I32 (8) r75 r56 fix0 = r56 #0x4\n"
         "CMP_I32 (8) f76 = r51 r50\n"
         "CMP_I32 (8) f77 = r49 r52\n"
         "CMP_I32 (8) f78 = r51 r54\n"
         "CMP_I32 (8) f79 = r49 r56\n"
         "FLAG_TO_LANES (8) r80 = f76\n"
         "LANES_TO_FLAG (8) none flag = r80\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r81 = f77\n"
         "LANES_TO_FLAG (8) none flag = r81\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r82 = f78\n"
         "LANES_TO_FLAG (8) none flag = r82\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r83 = f79\n"
         "LANES_TO_FLAG (8) none flag = r83\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "LABEL (0) = #0x3\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "END_IF (8) = #0x4\n"
         "LABEL (0) = #0x4\n"
         "BROADCAST (8) nomask handle = handle.0\n"
         "MOV (8) nomask m0 = #0\n"
         "MOV (8) nomask m1 = #0\n"
         "MOV (8) nomask m2 = #0\n"
         "MOV (8) nomask m3 = #0\n"
         "MOV (8) nomask m4 = #0\n"
         "MOV (8) nomask m5 = #0\n"
         "MOV (8) nomask m6 = #0\n"
         "MOV (8) nomask m7 = #0\n"
         "INSERT_ELEMENT (8) nomask m0 = m0 #0 o0.x.0\n"
         "INSERT_ELEMENT (8) nomask m4 = m4 #0 o1.x.0\n"
         "INSERT_ELEMENT (8) nomask m0 = m0 #0x1 o2.x.0\n"
         "INSERT_ELEMENT (8) nomask m4 = m4 #0x1 o3.x.0\n"
         "MOV (8) nomask r92 = #0\n"
         "INSERT_ELEMENT (8) nomask r92 = r92 #0 #0xff0000\n"
         "INSERT_ELEMENT (8) nomask r92 = r92 #0x1 #0xff0000\n"
         "MOV (8) nomask offs = #0\n"
         "INSERT_ELEMENT (8) nomask offs = offs #0 #0\n"
         "INSERT_ELEMENT (8) nomask offs = offs #0x1 #0x2\n"
         "OUTPUT_WRITE (8) nomask fix0:x11 = handle offs r92 m0 m1 m2 m3 m4 m5 m6 m7 @2 last\n"
         "COPY (8) nomask h = saved\n"
         "WRITE_FIXED_REGISTER (8) = hp.0 hdr0.x\n"
         "WRITE_FIXED_REGISTER (8) = hp.4 hdr1.x\n"
         "WRITE_FIXED_REGISTER (8) = hp.5 hdr1.y\n"
         "WRITE_FIXED_REGISTER (8) = hp.6 hdr1.z\n"
         "WRITE_FIXED_REGISTER (8) = hp.7 hdr1.w\n"},
        {"an instanced phase",
         "hs_fork_phase; dcl_fork_instance_count 3; dcl_input fork_instance_id; dcl_output_siv o0.x, 17;"
         "dcl_output_siv o3.x, 20; utof o0.x, fork_instance_id; mov o3.x, l(4.0); ret",
         true, false,
         "MOV (8) r0 = #0\n"
         "MOV (8) o0.y = #0\n"
         "MOV (8) o0.z = #0\n"
         "MOV (8) o0.w = #0\n"
         "MOV (8) r4 = #0\n"
         "MOV (8) o3.y = #0\n"
         "MOV (8) o3.z = #0\n"
         "MOV (8) o3.w = #0\n"
         "MOV (8) hdr1.x = #0\n"
         "MOV (8) hdr1.y = #0\n"
         "MOV (8) hdr1.z = #0\n"
         "MOV (8) hdr1.w = #0\n"
         "MOV (8) hdr0.x = #0\n"
         "MOV (8) hdr0.y = #0\n"
         "MOV (8) hdr0.z = #0\n"
         "MOV (8) hdr0.w = #0\n"
         "BROADCAST (8) src = h.1\n"
         "BROADCAST (8) inst = h.2\n"
         "SHR (8) inst = inst #0x11\n"
         "AND (8) nomask inst = inst #0x7f\n"
         "BROADCAST (8) handle = h.0\n"
         "AND (8) handle = handle #0xffff\n"
         "COPY (8) nomask saved = h\n"
         "INSERT_ELEMENT (8) nomask h = h #0x2 #0\n"
         "MOV (8) r21 = inst\n"
         "MOV (8) r22 = inst\n"
         "MOV (8) r23 = inst\n"
         "MOV (8) r24 = inst\n"
         "U32_TO_F32 (8) o0.x = r21\n"
         "MOV (8) o3.x = #0x40800000\n"
         "COPY (8) d4.x = o3.x\n"
         "COPY (8) d7.x = o0.x\n"
         "MOV (8) hdr1.x = d4.x\n"
         "MOV (8) hdr1.w = d7.x\n"
         "CEIL_F32 (8) r35 = hdr0.x\n"
         "F32_TO_U32 (8) r35 = r35\n"
         "CEIL_F32 (8) r37 = hdr0.y\n"
         "F32_TO_U32 (8) r37 = r37\n"
         "CEIL_F32 (8) r39 = hdr0.z\n"
         "F32_TO_U32 (8) r39 = r39\n"
         "CEIL_F32 (8) r41 = hdr0.w\n"
         "F32_TO_U32 (8) r41 = r41\n"
         "CEIL_F32 (8) r36 = hdr1.x\n"
         "F32_TO_U32 (8) r36 = r36\n"
         "CEIL_F32 (8) r38 = hdr1.y\n"
         "F32_TO_U32 (8) r38 = r38\n"
         "CEIL_F32 (8) r40 = hdr1.z\n"
         "F32_TO_U32 (8) r40 = r40\n"
         "CEIL_F32 (8) r42 = hdr1.w\n"
         "F32_TO_U32 (8) r42 = r42\n"
         "MAX_U32 (8) r39 = r39 #0x2\n"
         "MAX_U32 (8) r41 = r41 #0x2\n"
         "MIN_U32 (8) r35 = r39 r41\n"
         "CMP_U32 (8) f43 = r35 #0x2\n"
         "IF (8) = #0x1 #0x1 f43\n"
         "CMP_U32 (8) f44 = r39 r41\n"
         "ADD_U32 (8) r36 = r36 #0x1 f44\n"
         "AND (8) r36 = r36 #0xfffffffe f44\n"
         "ADD_U32 (8) r38 = r38 #0x1 f44\n"
         "AND (8) r38 = r38 #0xfffffffe f44\n"
         "ADD_U32 (8) r40 = r40 #0x1 f44\n"
         "AND (8) r40 = r40 #0xfffffffe f44\n"
         "ADD_U32 (8) r42 = r42 #0x1 f44\n"
         "AND (8) r42 = r42 #0xfffffffe f44\n"
         "MAX_U32 (8) r35 = r36 r40\n"
         "MAX_U32 (8) r37 = r38 r42\n"
         "ADD_U32 (8) r35 = r36 r40 f44\n"
         "ADD_U32 (8) r37 = r38 r42 f44\n"
         "ADD_U32 (8) r35 = r35 r37\n"
         "CMP_U32 (8) f45 = r35 #0xb\n"
         "FLAG_TO_LANES (8) r46 = f45\n"
         "LANES_TO_FLAG (8) none flag = r46\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "ELSE (8) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "ADD_I32 (8) r35 = r39 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r48 r35 fix0 = r35 #0x3\n"
         "ADD_I32 (8) r37 = r41 #0xffffffff\n"
         "MUL_WIDE_I32 (8) r49 r37 fix0 = r37 #0x3\n"
         "CMP_I32 (8) f45 = r36 r37\n"
         "CMP_I32 (8) f44 = r38 r35\n"
         "CMP_I32 (8) f50 = r40 r37\n"
         "CMP_I32 (8) f51 = r42 r35\n"
         "FLAG_TO_LANES (8) r52 = f45\n"
         "LANES_TO_FLAG (8) none flag = r52\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r53 = f44\n"
         "LANES_TO_FLAG (8) none flag = r53\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r54 = f50\n"
         "LANES_TO_FLAG (8) none flag = r54\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r55 = f51\n"
         "LANES_TO_FLAG (8) none flag = r55\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "CMP_U32 (8) f43 = hdr0.x #0\n"
         "IF (8) = #0x3 #0x3 f43\n"
         "ADD_I32 (8) r35 = r39 #0xfffffffe\n"
         "ADD_I32 (8) r37 = r41 #0xfffffffe\n"
         "ADD_I32 (8) r36 = r36 #0x1\n"
         "MUL_WIDE_I32 (8) r58 r36 fix0 = r36 #0x4\n"
         "ADD_I32 (8) r38 = r38 #0x1\n"
         "MUL_WIDE_I32 (8) r59 r38 fix0 = r38 #0x4\n"
         "ADD_I32 (8) r40 = r40 #0x1\n"
         "MUL_WIDE_I32 (8) r60 r40 fix0 = r40 #0x4\n"
         "ADD_I32 (8) r42 = r42 #0x1\n"
         "MUL_WIDE_I32 (8) r61 r42 fix0 = r42 #0x4\n"
         "CMP_I32 (8) f62 = r37 r36\n"
         "CMP_I32 (8) f63 = r35 r38\n"
         "CMP_I32 (8) f64 = r37 r40\n"
         "CMP_I32 (8) f65 = r35 r42\n"
         "FLAG_TO_LANES (8) r66 = f62\n"
         "LANES_TO_FLAG (8) none flag = r66\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r67 = f63\n"
         "LANES_TO_FLAG (8) none flag = r67\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r68 = f64\n"
         "LANES_TO_FLAG (8) none flag = r68\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "FLAG_TO_LANES (8) r69 = f65\n"
         "LANES_TO_FLAG (8) none flag = r69\n"
         "OR (8) hdr0.x = hdr0.x #0x1 flag\n"
         "LABEL (0) = #0x3\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "END_IF (8) = #0x4\n"
         "LABEL (0) = #0x4\n"
         "MOV (8) r70 = #0x910000\n"
         "OUTPUT_WRITE (8) fix0:x10 = handle r70 hdr0.x hdr0.y hdr0.z hdr0.w hdr1.x hdr1.y hdr1.z hdr1.w @0\n"
         "BROADCAST (8) nomask handle = handle.0\n"
         "MOV (8) nomask m0 = #0\n"
         "MOV (8) nomask m1 = #0\n"
         "MOV (8) nomask m2 = #0\n"
         "MOV (8) nomask m3 = #0\n"
         "MOV (8) nomask m4 = #0\n"
         "MOV (8) nomask m5 = #0\n"
         "MOV (8) nomask m6 = #0\n"
         "MOV (8) nomask m7 = #0\n"
         "INSERT_ELEMENT (8) nomask m0 = m0 #0 o0.x.0\n"
         "INSERT_ELEMENT (8) nomask m4 = m4 #0x1 o3.x.0\n"
         "MOV (8) nomask r79 = #0\n"
         "INSERT_ELEMENT (8) nomask r79 = r79 #0 #0xff0000\n"
         "INSERT_ELEMENT (8) nomask r79 = r79 #0x1 #0xff0000\n"
         "MOV (8) nomask offs = #0\n"
         "INSERT_ELEMENT (8) nomask offs = offs #0 #0\n"
         "INSERT_ELEMENT (8) nomask offs = offs #0x1 #0x2\n"
         "OUTPUT_WRITE (8) nomask fix0:x11 = handle offs r79 m0 m1 m2 m3 m4 m5 m6 m7 @2 last\n"
         "COPY (8) nomask h = saved\n"},
        // A phase that passes its control points through copies the pushed pairs, eight to a message, behind the header.
        {"control points passed through",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_input vicp[2][1].xyzw; dcl_input vicp[2][2].xyzw;"
         "dcl_input vicp[2][3].xyzw; ret",
         false, false,
         controlPointEntry + passedPairs +
             "OUTPUT_WRITE (8) fix0:x10 = handle offs m0 m1 m2 m3 m4 m5 m6 m7 @0 last\n"
             "COPY (8) nomask h = saved\n",
         true},
        // One thread runs twelve output control points as two rounds of eight lanes: the loop takes labels 1 to 3 and the
        // conditional label 4, steps the ids by 8 and goes back to label 1 while an id is below 12, the compare's flag.
        {"twelve control points in one thread",
         "hs_control_point_phase; dcl_input vicp[2][0].xyzw; dcl_output o0.xyzw; mov o0.xyzw, vicp[1][0].xyzw; ret", false, true,
         "MOV (8) r0 = #0\n"
         "COPY (8) t0.x = r0\n"
         "COPY (8) t0.y = r0\n"
         "COPY (8) t0.z = r0\n"
         "COPY (8) t0.w = r0\n"
         "BROADCAST (8) src = h.1\n"
         "LANE_ID (8) id =\n"
         "COPY (8) nomask saved = h\n"
         "BROADCAST (8) handle = saved.0\n"
         "LOOP (8) =\n"
         "LABEL (0) = #0x1\n"
         "BROADCAST (8) r11 = in2.0\n"
         "BROADCAST (8) r12 = in2.1\n"
         "BROADCAST (8) r13 = in2.2\n"
         "BROADCAST (8) r14 = in2.3\n"
         "COPY (8) o0.x = r11\n"
         "COPY (8) o0.y = r12\n"
         "COPY (8) o0.z = r13\n"
         "COPY (8) o0.w = r14\n"
         "MAD_U32 (8) offs fix0 = id #0x2 #0x2\n"
         "OUTPUT_WRITE (8) fix0:x6 = handle offs o0.x o0.y o0.z o0.w @0\n"
         "ADD_I32 (8) id = id #0x8\n"
         "LABEL (0) = #0x2\n"
         "LABEL (0) = #0x4\n"
         "CMP_U32 (8) loop flag = id #0xc\n"
         "END_LOOP_IF (8) = #0x1 flag\n"
         "LABEL (0) = #0x3\n"
         "COPY (8) nomask h = saved\n",
         false, 12},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new bench for each row makes register and label numbers start afresh, so the rows can
        // be reordered or run alone without changing their expected text.
        SHullBench bench(HullShader(test.phases, test.outputControlPoints));
        // The row's text has only input declarations and a ret, so the flag is set by hand. It is
        // set before the layer is fetched and before BeginFunction, which has to see it.
        if (test.passesThrough)
            bench.Hull().GetControlPointPhase()->GetPhaseData().isPayloadPassThrough = true;
        // The cast to CHullShaderSimdTranslator gives both branches of the conditional one
        // reference type, so layer refers to the bench's own object and not to a copy.
        CHullShaderSimdTranslator& layer =
            test.isPatchConstant ? static_cast<CHullShaderSimdTranslator&>(bench.ForkLayer(0, 0, test.singleInstance))
                                 : bench.ControlPointLayer(1, test.singleInstance);
        // The same phase that the chosen layer translates. Here both operands are cast, as the two
        // phase types meet only in their base CHullPhase.
        CHullPhase& phase = test.isPatchConstant ? static_cast<CHullPhase&>(*bench.Hull().GetForkPhase(0))
                                                 : static_cast<CHullPhase&>(*bench.Hull().GetControlPointPhase());
        // The phase's instructions as the main function that the compile gives the layer.
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        // Create reports failure through an empty pointer, and main is dereferenced in the
        // following lines, so the check has to be an ASSERT.
        ASSERT_TRUE(main);
        // The phase's main list is printed and assembled again, so the function's instructions
        // come from text and not from the phase's own list.
        main->SetInstructions(*TARN::Test::Assemble(TARN::Test::PrintIL(phase.GetMainList())));
        // The phase has to know the function before the layer begins it; a failure ends the test
        // because the text would then say nothing about the layer.
        ASSERT_TRUE(phase.AddFunction(*main).Succeeded());
        // This is the last call before the comparison and the only one that hands the body to the
        // layer. Prologue, body, output writes and the restored header must therefore all be in
        // the block when it returns.
        ASSERT_TRUE(layer.BeginFunction(*main, bench.block).Succeeded());
        // The whole text is compared at once, so the order of instructions counts as well as their
        // presence: the header is restored only after the output writes, and the fixed registers
        // are written after that. EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

} // namespace
} // namespace TARN
