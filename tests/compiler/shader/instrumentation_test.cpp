/*
 * Checks where profiling markers land in a shader's instruction list and which indices they carry.
 * Configure hands the shader a block of points, each an instruction number and a kind. Markers
 * then arrive in one of two ways: InstrumentNextInstruction adds them while a program is being
 * emitted, or InsertInstrumentation adds them to a finished list. Opcodes and At read the result
 * back.
 */
#include "tests/compiler/shader/bare_shader.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using KIND = INSTRUMENTATION_POINT_KIND;

class Instrumentation : public BareShaderTest
{
protected:
    void Configure(INSTRUMENTATION_MODE mode, const std::vector<std::pair<uint32_t, INSTRUMENTATION_POINT_KIND>>& points)
    {
        SInstrumentationBlock block = {.mode = mode};
        for (const auto& [instruction, kind] : points)
        {
            // The two arrays run in parallel, so the count moves on only after both are written.
            // Points keep the order they are given in, and that position is the profile index
            // tested below.
            block.pointInstructions[block.pointCount] = instruction;
            block.pointKinds[block.pointCount++] = kind;
        }
        shader->SetInstrumentationBlock(block);
    }

    std::vector<IL_OPCODE> Opcodes() const
    {
        std::vector<IL_OPCODE> opcodes;
        for (const CShaderInstruction* instruction : shader->GetMainList().Instructions())
            opcodes.push_back(instruction->GetOpcode());
        return opcodes;
    }
    const CShaderInstruction& At(uint32_t index) const { return *shader->GetMainList().GetAt(index); }
};

TEST_F(Instrumentation, FrontEndsGetMarkersAndSourceIndicesAsTheyGo)
{
    Configure(INSTRUMENTATION_MODE::THREE_REGISTERS, {{1, KIND::TIME}, {2, KIND::TIME}});
    for (const std::vector<IL_OPCODE>& translation : {std::vector{LOOP, BREAK}, {END_LOOP}, {RETURN}})
    {
        // Called once before each source instruction, however many instructions it turns into.
        // LOOP and BREAK both come from source 0, so the marker for point 1 lands after BREAK and
        // in front of END_LOOP.
        ASSERT_TRUE(shader->InstrumentNextInstruction().Succeeded());
        for (IL_OPCODE opcode : translation)
            Emit(opcode);
    }
    ASSERT_EQ(Opcodes(), (std::vector{LOOP, BREAK, PROBE_ACCUMULATE_TIME, END_LOOP, PROBE_ACCUMULATE_TIME, RETURN}));
    // A marker has no source instruction, so it does not disturb the numbering: BREAK has 0 and
    // END_LOOP has 1.
    EXPECT_EQ((Words{At(1).GetILInstructionIndex(), At(2).GetILInstructionIndex(), At(3).GetILInstructionIndex()}),
              (Words{0, g_cNoILInstructionIndex, 1}));
    EXPECT_EQ(At(4).GetProfileInstructionIndex(), 1u);
}

TEST_F(Instrumentation, FinishedProgramsGetAMarkerByKind)
{
    Emit(LOOP);
    Emit(END_LOOP);
    const CShaderInstructionList* original = &shader->GetMainList();
    // Neither point yields a marker: the first has a reserved kind, and instruction 7 lies past
    // the end of a two-instruction program. The list object itself then stays in place.
    Configure(INSTRUMENTATION_MODE::TWO_REGISTERS, {{0, KIND::RESERVED_32}, {7, KIND::TIME}});
    ASSERT_TRUE(shader->InsertInstrumentation().Succeeded());
    EXPECT_EQ(&shader->GetMainList(), original);

    Configure(INSTRUMENTATION_MODE::TWO_REGISTERS, {{1, KIND::INCREMENT}, {0, KIND::TIME}, {1, KIND::LANE_MASK}});
    ASSERT_TRUE(shader->InsertInstrumentation().Succeeded());
    // Points need not be sorted. The two for instruction 1 keep their block order, and the lane
    // mask marker has profile index 2 because it is third in the block, although it stands at
    // position 3 in the program.
    ASSERT_EQ(Opcodes(), (std::vector{PROBE_STORE_TIME, LOOP, PROBE_INCREMENT, PROBE_STORE_LANE_MASK, END_LOOP}));
    EXPECT_EQ(At(3).GetProfileInstructionIndex(), 2u);
}

TEST_F(Instrumentation, PointCountIsLimitedByTheRecordLayout)
{
    for (const auto& [mode, limit] :
         {std::pair{INSTRUMENTATION_MODE::TWO_REGISTERS, 26u}, {INSTRUMENTATION_MODE::THREE_REGISTERS, 20u}})
    {
        shader = CBareShader::Create(&target);
        Emit(RETURN);
        // The count is far above either limit. The instruction numbers are left at zero, so the
        // accepted points all go in front of RETURN, giving 26 + 1 or 20 + 1 instructions.
        SInstrumentationBlock block = {.mode = mode, .pointCount = 1000};
        std::ranges::fill(block.pointKinds, KIND::TIME);
        shader->SetInstrumentationBlock(block);
        ASSERT_TRUE(shader->InsertInstrumentation().Succeeded());
        EXPECT_EQ(shader->GetInstructionCount(), limit + 1);
    }
}

} // namespace
} // namespace TARN
