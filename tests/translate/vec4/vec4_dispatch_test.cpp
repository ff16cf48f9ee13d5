/*
 * Feeds short textual IL programs to a vec4 translator whose handlers log their names, and checks
 * which handler an opcode reaches, which status comes back and how the nesting counters move.
 * Translate passes the instructions to the dispatcher one after another, while the stage layer
 * records the conditional and loop depths it is told of. Translator, stage and log live for one
 * test, so a test that translates several programs sees their effects add up unless it clears the
 * log. The last test sweeps the whole opcode range against a table of the opcodes that must be
 * refused.
 */
#include "compiler/shader/stages/vertex_shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/instrumentation/instrumentation_instruction.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/translate/test_translators.h"

#include <tarn/shader_instruction.h>

#include <set>

namespace TARN
{
namespace
{

using TARN::Test::CTestStageLayer;
using TARN::Test::CTestVec4Translator;

class Vec4Dispatch : public testing::Test
{
protected:
    // The body runs after all members are constructed, so stage and vec4 are handed the map before
    // Initialize has run on it. EXPECT is used because a fatal gtest assertion cannot stand in a
    // constructor.
    Vec4Dispatch() { EXPECT_TRUE(map.Initialize().Succeeded()); }

    /// Translates every instruction of the program; the statuses in order.
    std::vector<uint32_t> Translate(std::string_view program)
    {
        const CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(program);
        std::vector<uint32_t> statuses;
        // The loop goes on after a failure, so the result has one word per instruction and a test
        // sees the statuses on both sides of a refused one.
        for (uint32_t index = 0; index < list->GetCount(); ++index)
            statuses.push_back(vec4.TranslateInstruction(index, *list, block).word);
        return statuses;
    }

    // Declaration order is construction order: stage and vec4 take their arguments from target and
    // map, vec4 also takes stage, and block takes pool. Each member has to stay below the ones it
    // is built from.
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 4, map};
    CTestVec4Translator vec4{target.GetWorkarounds(), target.GetPlatform(), 4, stage, map};
    // The constructor leaves the pool uninitialized, and the test that reads emitted instructions
    // back from block initializes it first.
    CObjectPool pool;
    CIRInstructionList block{pool};
};

// Statuses are compared as whole words, so a success with an additional bit set would not pass as
// one.
constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

TEST_F(Vec4Dispatch, SendsEachGroupToItsHandler)
{
    struct SCase
    {
        const char* il;
        const char* handler;
    };
    // Each program is a single instruction. BREAK_CMP and CONTINUE_IF therefore stand outside a
    // loop here and still have to be dispatched with success.
    const SCase cases[] = {
        {"MOV r0, r1", "TranslateUnaryGroup"},
        {"NOT r0, r1", "TranslateUnaryGroup"},
        {"SELECT_CMP_U32.lt r0, r1, r2, r3, r4", "TranslateCompareSelect"},
        {"ADD r0, r1, r2", "TranslateBinaryGroup"},
        {"CMP_U32.ge r0, r1, r2", "TranslateBinaryGroup"},
        {"SQRT r0, r1", "TranslateMathGroup"},
        {"DIVREM_U32 r0, r1, r2, r3", "TranslateMathGroup"},
        {"CLAMP_I32 r0, r1, r2, r3", "TranslateClamp"},
        {"CROSS r0, r1, r2", "TranslateDotCrossGroup"},
        {"LERP r0, r1, r2, r3", "TranslateTernaryExtraGroup"},
        {"MAD_U32 r0, r1, r2, r3", "TranslateTernaryGroup"},
        {"MIN_U32 r0, r1, r2", "TranslateMinMax"},
        {"NORMALIZE3 r0, r1", "TranslateNormalize"},
        {"FLOOR r0, r1", "TranslateUnaryExtraGroup"},
        {"SIGN r0, r1", "TranslateSign"},
        {"MUL_WIDE_U32 r0, r1, r2, r3", "TranslateTwoResultGroup"},
        {"COUNT_TRAILING_ZEROS r0, r1", "TranslateUnsignedUnaryGroup"},
        {"BITCAST_F32 r0, r1", "TranslateConvertGroup"},
        {"BREAK_CMP.lt r0.x, r1.x", "TranslateCompareTest"},
        {"CONTINUE_IF.nz r0.x", "TranslateValueTest"},
        {"CALL label(3)", "TranslateFlowControl"},
        {"RESOURCE_SIZE_U32 r0, r1.x, t0", "TranslateResourceQuery"},
        {"SAMPLE_POSITION r0, rasterizer, r1.x", "TranslateSamplePosition"},
        {"LOAD_RAW r0, r1.x, t0", "TranslateBufferLoad"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        // One translator serves all rows, so the log is emptied to let the row prove that exactly
        // one handler ran.
        vec4.log.clear();
        EXPECT_EQ(Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(vec4.log, std::vector<std::string>{test.handler});
    }
}

TEST_F(Vec4Dispatch, CountsNestingBeforeTheHandlerRuns)
{
    EXPECT_EQ(Translate("IF.nz r0.x; LOOP; IF_CMP_F32.lt r0.x, r1.x; END_IF; END_LOOP; DO; UNTIL.z r0.x; END_IF"),
              std::vector<uint32_t>(8, g_cOk));
    // The stage sees a depth that already includes the structure being opened: IF records 1 and
    // the IF_CMP_F32 inside it records 2. LOOP and DO follow one another instead of nesting, so
    // both record a loop depth of 1.
    EXPECT_EQ(stage.conditionalDepths, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(stage.loopDepths, (std::vector<uint32_t>{1, 1}));
    // Zero at the end also shows that UNTIL closes its DO just as END_LOOP closes its LOOP.
    EXPECT_EQ(vec4.GetConditionalNesting(), 0u);
    EXPECT_EQ(vec4.GetLoopNesting(), 0u);
}

TEST_F(Vec4Dispatch, SampleWithDerivativesRecordsAConditionalWithoutOpeningOne)
{
    EXPECT_EQ(Translate("IF.nz r0.x; SAMPLE_GRAD r0, r1, t0, s0, r2, r3"), (std::vector<uint32_t>{g_cOk, g_cOk}));
    // IF raises the counter to 1. SAMPLE_GRAD then reports one level more, 2, to the stage but
    // leaves the counter at 1, as it has no END_IF that could lower it again.
    EXPECT_EQ(stage.conditionalDepths, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(vec4.GetConditionalNesting(), 1u);
    EXPECT_EQ(vec4.log.back(), "TranslateDerivativeSample");
}

TEST_F(Vec4Dispatch, StructureEndsGetTheInstructionThatOpenedThem)
{
    // The sources tell the opening instructions apart.
    EXPECT_EQ(Translate("COUNTED_LOOP r0, r1.x, r2.x, r3.x; WHILE.nz r4.x; WHILE.nz r5.x; "
                        "END_WHILE; END_WHILE; END_COUNTED_LOOP"),
              std::vector<uint32_t>(6, g_cOk));
    // The number behind an end handler's name is a register of the opening instruction. The inner
    // WHILE read r5 and is closed first, then the outer one with r4; the counted loop shows r1,
    // the operand after r0.
    EXPECT_EQ(vec4.log,
              (std::vector<std::string>{"TranslateCountedLoopBegin", "TranslateTestedLoopBegin", "TranslateTestedLoopBegin",
                                        "TranslateTestedLoopEnd 5", "TranslateTestedLoopEnd 4", "TranslateCountedLoopEnd 1"}));
    EXPECT_EQ(stage.loopDepths, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(vec4.GetLoopNesting(), 0u);
}

TEST_F(Vec4Dispatch, AnEndWithoutItsBeginFailsAndCallsNothing)
{
    EXPECT_EQ(Translate("END_WHILE"), std::vector<uint32_t>{g_cFailed});
    // An open loop of another kind does not satisfy END_COUNTED_LOOP. Both programs run on one
    // translator, so the loop counter goes from 0 to the wrapped -1 with END_WHILE, back to 0 with
    // WHILE and to -1 again here.
    EXPECT_EQ(Translate("WHILE.nz r0.x; END_COUNTED_LOOP"), (std::vector<uint32_t>{g_cOk, g_cFailed}));
    EXPECT_EQ(vec4.log, std::vector<std::string>{"TranslateTestedLoopBegin"});
    // The nesting counter moves all the same: it counts the IL's structure, not the handlers' success.
    EXPECT_EQ(vec4.GetLoopNesting(), static_cast<uint32_t>(-1));
}

TEST_F(Vec4Dispatch, AnIndexWithoutAnInstructionGivesAStatusWithoutFlags)
{
    const CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV r0, r1");
    // The list holds one instruction, so index 1 is just past its end. The word 0 is neither of
    // the two status constants above.
    EXPECT_EQ(vec4.TranslateInstruction(1, *list, block).word, 0u);
    EXPECT_TRUE(vec4.log.empty());
}

TEST_F(Vec4Dispatch, EndOfProgramEmitsNothing)
{
    EXPECT_EQ(Translate("END"), std::vector<uint32_t>{g_cOk});
    EXPECT_TRUE(vec4.log.empty());
    EXPECT_TRUE(block.IsEmpty());
}

/// The opcodes that the first vec4 level leaves to the generation classes, as ranges of first and last.
constexpr std::pair<uint32_t, uint32_t> g_cUnservedOpcodes[] = {
    {0, 0},     {10, 12},
    {31, 35},   {56, 86},
    {95, 95},   {103, 107},
    {109, 110}, {112, 150},
    {153, 156}, {158, 165},
    {167, 212}, {225, 226},
    {228, 230}, {237, 239},
    {248, 248}, {251, 251},
    {253, 253}, {255, 255},
    {262, 268}, {270, 273},
    {275, 275}, {277, 279},
    {281, 281}, {283, 284},
    {286, 286}, {288, 288},
    {296, 296}, {298, 298},
    {301, 373}, {375, 375},
    {377, 401}, {405, 409},
    {411, 565}, {570, g_cILOpcodeCount - 1},
};

/// The timing markers become the probes of their slots; the vec4 path has no markers of lanes or counts.
TEST_F(Vec4Dispatch, ProbeMarkersFillTheSlotsThatTheyName)
{
    ASSERT_TRUE(pool.Initialize());
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    // The fixture's stage was built without a shader, and probe opcodes fail there. This test
    // needs a stage and a translator of its own over a shader in a measuring mode.
    shader->SetInstrumentationMode(INSTRUMENTATION_MODE::TWO_REGISTERS);
    CTestStageLayer measured{target.GetWorkarounds(), target.GetPlatform(), 4, map, shader.Get()};
    CTestVec4Translator translator{target.GetWorkarounds(), target.GetPlatform(), 4, measured, map};
    const CRefPtr<CShaderInstructionList> list =
        TARN::Test::Assemble("PROBE_STORE_TIME\nPROBE_ACCUMULATE_TIME\nPROBE_AUX_TIME\nPROBE_INCREMENT");
    // The slots run from 10 to 13, so a probe that took the instruction's index for its slot would
    // show up as 0, 1 or 2.
    for (uint32_t index = 0; index < list->GetCount(); ++index)
        list->GetAt(index)->SetProfileInstructionIndex(10 + index);
    std::vector<std::pair<IR_OPCODE, uint32_t>> probes;
    for (uint32_t index = 0; index < list->GetCount(); ++index)
    {
        // Without the clearing, the probes of earlier rounds would be collected again.
        block.Clear();
        const ErrorCode status = translator.TranslateInstruction(index, *list, block);
        // Index 3 is PROBE_INCREMENT, which is refused and adds no fourth entry to probes.
        EXPECT_EQ(status.word, index == 3 ? g_cFailed : g_cOk) << index;
        for (const CIRInstruction& probe : block)
            probes.emplace_back(probe.Opcode(), static_cast<const CIRInstrumentationInstructionLoomA&>(probe).GetSlotIndex());
    }
    const std::vector<std::pair<IR_OPCODE, uint32_t>> expected = {
        {IR_OPCODE::PROBE_STORE_TIME, 10}, {IR_OPCODE::PROBE_ACCUMULATE_TIME, 11}, {IR_OPCODE::PROBE_STORE_AUX_TIME, 12}};
    EXPECT_EQ(probes, expected);
}

TEST_F(Vec4Dispatch, ServesExactlyTheOpcodesOfItsTable)
{
    std::set<uint32_t> unserved;
    // Both ends of a range belong to it: {10, 12} inserts 10, 11 and 12. The table itself skips
    // 566 to 569, of which the three probe markers are added below.
    for (const auto& [first, last] : g_cUnservedOpcodes)
        for (uint32_t opcode = first; opcode <= last; ++opcode)
            unserved.insert(opcode);
    // The probe markers go to the root's probe translation, which fails without a shader to measure.
    for (const uint32_t probe : {567u, 568u, 569u})
        unserved.insert(probe);

    // Every instruction is placed at the index equal to its opcode, which is why the second loop
    // can pass the opcode as the index.
    const CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(SHADER_VERSION_TYPE::VERSION_4);
    for (uint32_t opcode = 0; opcode < g_cILOpcodeCount; ++opcode)
    {
        CShaderInstruction* il = nullptr;
        ASSERT_TRUE(list->NewInstruction(il).Succeeded());
        il->GetHeader().opcode = static_cast<IL_OPCODE>(opcode);
    }
    for (uint32_t opcode = 0; opcode < g_cILOpcodeCount; ++opcode)
    {
        SCOPED_TRACE(opcode);
        // Opening a structure needs its end in the same order; the counters are not under test here.
        vec4.log.clear();
        const ErrorCode status = vec4.TranslateInstruction(opcode, *list, block);
        // A refused opcode must not reach a handler. The two loop ends are left unchecked below,
        // because their success depends on which loop the sweep opened last.
        if (unserved.contains(opcode))
        {
            EXPECT_EQ(status.word, g_cFailed);
            EXPECT_TRUE(vec4.log.empty());
        }
        else if (opcode != static_cast<uint32_t>(IL_OPCODE::END_WHILE) &&
                 opcode != static_cast<uint32_t>(IL_OPCODE::END_COUNTED_LOOP))
        {
            EXPECT_EQ(status.word, g_cOk);
            // END succeeds without a handler; the other served opcodes must log exactly one.
            EXPECT_EQ(vec4.log.size(), opcode == static_cast<uint32_t>(IL_OPCODE::END) ? 0u : 1u);
        }
    }
}

} // namespace
} // namespace TARN
