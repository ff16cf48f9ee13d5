/*
 * Runs the compute layer's pointer handlers and compares the printed IR with expected text for
 * programs of 8, 16 and 32 lanes. A table case holds IL text, the handler to run and its expected
 * lines as templates; Check runs it on a bench of the fixture's width and PerInstance fills the
 * templates in for that width, so one table serves all three. One test reads the register map
 * instead of the text, and the last stands outside the fixture to call handlers on IL without a
 * condition.
 */
#include "tests/translate/stages/compute/compute_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;
using Handler = ErrorCode (CComputeShaderTranslator::*)(const CShaderInstruction&, CIRInstructionList&);

/// Each line once for every instance: "{w}" stands for the width and channel group of the instance, "{i}" for the
/// instance, and "{x2}" for the second register of a value of sixteen lanes.
std::string PerInstance(std::initializer_list<std::string_view> steps, uint32_t programWidth)
{
    const uint32_t instances = programWidth == 32 ? 2 : 1;
    const std::string width = programWidth == 8 ? "(8)" : "(16)";
    std::string text;
    for (const std::string_view step : steps)
    {
        // Both instances of a step come before the next step. With the loops swapped only the text
        // for 32 lanes would change, since the other widths have one instance.
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            // For example, "COPY {w} off0.{i}{x2} = off1.{i}{x2}" gives "COPY (8) off0.0 = off1.0"
            // at 8 lanes; at 32 it gives "COPY (16) off0.0:x2 = off1.0:x2" and then "COPY (16) g2
            // off0.1:x2 = off1.1:x2".
            std::string line(step);
            const auto replace = [&](const std::string& from, const std::string& to) {
                for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
                    line.replace(at, from.size(), to);
            };
            replace("{w}", instance == 0 ? width : width + " g2");
            replace("{i}", std::to_string(instance));
            replace("{x2}", programWidth == 8 ? "" : ":x2");
            text += line + "\n";
        }
    }
    return text;
}

struct SPointerCase
{
    const char* il;
    Handler handler;
    // Refers to an array made by the table's braces and owns no copy, so a case must not be kept
    // beyond the table that spells it out.
    std::initializer_list<std::string_view> steps;
};

class ComputePointers : public testing::TestWithParam<uint32_t>
{
protected:
    // Each case gets a bench of its own, so no registers or instructions carry over from the one
    // before. A handler that fails ends the table at that case, while a mismatch in the text is
    // reported and the next case still runs.
    void Check(std::initializer_list<SPointerCase> cases)
    {
        for (const SPointerCase& test : cases)
        {
            SCOPED_TRACE(test.il);
            SComputeBench bench(GetParam());
            ASSERT_TRUE(bench.Run(test.handler, test.il).Succeeded());
            EXPECT_EQ(bench.Print(), PerInstance(test.steps, GetParam()));
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Widths, ComputePointers, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(ComputePointers, DifferenceAndAddWorkOnTheOffsets)
{
    // The result is expected in d0.x, the destination's value register, and r0.xz costs no second
    // ADD_I32. An added pointer keeps the surface of its source; the minus of -r3.x is left off
    // the load and appears on the ADD_I32 operand.
    Check({
        {"DIFF_PTR r0.x, ptr1, ptr2",
         &CComputeShaderTranslator::TranslatePointerDifference,
         {"ADD_I32 {w} d0.x.{i}{x2} = off1.{i}{x2} -off2.{i}{x2}"}},
        {"DIFF_PTR r0.xz, ptr1, ptr2",
         &CComputeShaderTranslator::TranslatePointerDifference,
         {"ADD_I32 {w} d0.x.{i}{x2} = off1.{i}{x2} -off2.{i}{x2}"}},
        {"ADD_PTR ptr0, ptr1, r3.x",
         &CComputeShaderTranslator::TranslatePointerAdd,
         {"COPY {w} s1.x.{i}{x2} = r3.x.{i}{x2}", "COPY {w} surf0.{i}{x2} = surf1.{i}{x2}",
          "ADD_I32 {w} off0.{i}{x2} = off1.{i}{x2} s1.x.{i}{x2}"}},
        {"ADD_PTR ptr0, ptr1, -r3.x",
         &CComputeShaderTranslator::TranslatePointerAdd,
         {"COPY {w} s1.x.{i}{x2} = r3.x.{i}{x2}", "COPY {w} surf0.{i}{x2} = surf1.{i}{x2}",
          "ADD_I32 {w} off0.{i}{x2} = off1.{i}{x2} -s1.x.{i}{x2}"}},
    });
}

TEST_P(ComputePointers, EveryWrittenChannelTakesTheResult)
{
    // Without operand addressing the IL temporary's channels are pointed at the value register.
    SComputeBench bench(GetParam());
    ASSERT_TRUE(bench.Run(&CComputeShaderTranslator::TranslatePointerDifference, "DIFF_PTR r0.xz, ptr1, ptr2").Succeeded());
    for (uint32_t instance = 0; instance < bench.Instances(); ++instance)
    {
        const uint32_t value = bench.map.GetDestinationChannelRegister(0, 0, instance);
        EXPECT_EQ(bench.map.GetFile1ElementRegister(0, 0, instance), value);
        EXPECT_EQ(bench.map.GetFile1ElementRegister(0, 2, instance), value);
        // Channel y is not in the mask .xz, so it must not be pointed at the result in either
        // instance.
        EXPECT_NE(bench.map.GetFile1ElementRegister(0, 1, instance), value);
    }
}

TEST_P(ComputePointers, MovesAndSelectsCopyBothParts)
{
    // For -p0.x the compare is still .ne and the minus becomes "inverted" on both moves: a lane
    // with p0.x = 0 has a clear flag and takes ptr1. In a select .nz and .z change only the
    // compare, to .ne or .eq, while ptr1 and ptr2 keep their places. One flag drives both parts,
    // so surface and offset come from the same pointer.
    Check({
        {"MOV ptr0, ptr1",
         &CComputeShaderTranslator::TranslatePointerMove,
         {"COPY {w} surf0.{i}{x2} = surf1.{i}{x2}", "COPY {w} off0.{i}{x2} = off1.{i}{x2}"}},
        // The predicated form moves through the move temporaries, and the predicate, tested into a flag, picks the lanes
        // that take them.
        {"(-p0.x) MOV ptr0, ptr1",
         &CComputeShaderTranslator::TranslatePointerMove,
         {"CMP_I32 {w} tmp{x2} f0.{i} = p.x.{i}{x2} #0 .ne", "COPY {w} mov1.{i}{x2} = surf1.{i}{x2}",
          "COPY {w} mov2.{i}{x2} = off1.{i}{x2}", "MOV {w} inverted surf0.{i}{x2} = mov1.{i}{x2} f0.{i}",
          "MOV {w} inverted off0.{i}{x2} = mov2.{i}{x2} f0.{i}"}},
        {"SELECT.nz ptr0, r2.x, ptr1, ptr2",
         &CComputeShaderTranslator::TranslatePointerSelect,
         {"COPY {w} s0.x.{i}{x2} = r2.x.{i}{x2}", "CMP_U32 {w} s0.x.{i}{x2} f1.{i} = s0.x.{i}{x2} #0 .ne",
          "SELECT {w} surf0.{i}{x2} = surf1.{i}{x2} surf2.{i}{x2} f1.{i}",
          "SELECT {w} off0.{i}{x2} = off1.{i}{x2} off2.{i}{x2} f1.{i}"}},
        {"SELECT.z ptr3, r2.y, ptr1, ptr2",
         &CComputeShaderTranslator::TranslatePointerSelect,
         {"COPY {w} s0.x.{i}{x2} = r2.y.{i}{x2}", "CMP_U32 {w} s0.x.{i}{x2} f1.{i} = s0.x.{i}{x2} #0 .eq",
          "SELECT {w} surf3.{i}{x2} = surf1.{i}{x2} surf2.{i}{x2} f1.{i}",
          "SELECT {w} off3.{i}{x2} = off1.{i}{x2} off2.{i}{x2} f1.{i}"}},
    });
}

// For .ge the surfaces are compared with .gt, because .ge there would let equal surfaces pass
// whatever the offsets. With surfaces 0x20 and 0x20 and offsets 4 and 8, mov3 is false, mov2 true
// and mov1 false, so the result is false; with surfaces 0x21 and 0x20 mov3 alone makes it true.
// The second compare can reuse f1 because the joins read the mov registers, not the flags.
TEST_P(ComputePointers, ComparesTheSurfacesFirst)
{
    // An ordered comparison holds where the surfaces compare strictly, or where they are equal and the offsets compare.
    // The last join writes the destination's value register, from which every written channel takes the result.
    Check({
        {"CMP_PTR.ge r0.x, ptr1, ptr2",
         &CComputeShaderTranslator::TranslatePointerCompare,
         {"CMP_I32 {w} mov3.{i}{x2} f0.{i} = surf1.{i}{x2} surf2.{i}{x2} .gt",
          "CMP_I32 {w} mov2.{i}{x2} f1.{i} = surf1.{i}{x2} surf2.{i}{x2} .eq",
          "CMP_I32 {w} mov1.{i}{x2} f1.{i} = off1.{i}{x2} off2.{i}{x2} .ge", "AND {w} mov1.{i}{x2} = mov1.{i}{x2} mov2.{i}{x2}",
          "OR {w} d0.x.{i}{x2} = mov1.{i}{x2} mov3.{i}{x2}"}},
        {"CMP_PTR.lt r0.y, ptr1, ptr2",
         &CComputeShaderTranslator::TranslatePointerCompare,
         {"CMP_I32 {w} mov3.{i}{x2} f0.{i} = surf1.{i}{x2} surf2.{i}{x2} .lt",
          "CMP_I32 {w} mov2.{i}{x2} f1.{i} = surf1.{i}{x2} surf2.{i}{x2} .eq",
          "CMP_I32 {w} mov1.{i}{x2} f1.{i} = off1.{i}{x2} off2.{i}{x2} .lt", "AND {w} mov1.{i}{x2} = mov1.{i}{x2} mov2.{i}{x2}",
          "OR {w} d0.x.{i}{x2} = mov1.{i}{x2} mov3.{i}{x2}"}},
        // Equality needs both parts equal; inequality either part unequal. Neither compares strictly.
        {"CMP_PTR.eq r0.x, ptr1, ptr2",
         &CComputeShaderTranslator::TranslatePointerCompare,
         {"CMP_I32 {w} mov2.{i}{x2} f1.{i} = surf1.{i}{x2} surf2.{i}{x2} .eq",
          "CMP_I32 {w} mov1.{i}{x2} f1.{i} = off1.{i}{x2} off2.{i}{x2} .eq", "AND {w} d0.x.{i}{x2} = mov1.{i}{x2} mov2.{i}{x2}"}},
        {"CMP_PTR.ne r0.x, ptr1, ptr2",
         &CComputeShaderTranslator::TranslatePointerCompare,
         {"CMP_I32 {w} mov2.{i}{x2} f1.{i} = surf1.{i}{x2} surf2.{i}{x2} .ne",
          "CMP_I32 {w} mov1.{i}{x2} f1.{i} = off1.{i}{x2} off2.{i}{x2} .ne", "OR {w} d0.x.{i}{x2} = mov1.{i}{x2} mov2.{i}{x2}"}},
    });
}

TEST(ComputePointerErrors, ACompareOrSelectWithoutAConditionEmitsNothing)
{
    const SPointerCase cases[] = {
        {"CMP_PTR r0.x, ptr1, ptr2", &CComputeShaderTranslator::TranslatePointerCompare, {}},
        {"SELECT ptr0, r1.x, ptr1, ptr2", &CComputeShaderTranslator::TranslatePointerSelect, {}},
    };
    for (const SPointerCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(16);
        // The IL's rules refuse these, so they are parsed without them.
        CShaderInstruction il;
        ASSERT_TRUE(TARN::Test::ParseInstruction(test.il, il));
        EXPECT_EQ(((*bench.layer).*test.handler)(il, bench.block).word, ErrorCode::ERROR_FLAG);
        // Instructions of other kinds, such as loads of the sources, pass this loop, and so does
        // an empty block; what is pinned is the error and the absence of a compare.
        for (const CIRInstruction& instruction : bench.block)
            EXPECT_NE(instruction.Kind(), IR_KIND::COMPARE) << "nothing is compared";
    }
}

} // namespace
} // namespace TARN
