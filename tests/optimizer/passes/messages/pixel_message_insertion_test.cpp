#include "optimizer/passes/messages/pixel_message_insertion.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/optimizer/passes/pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cFirstNewRegister = 64;
constexpr uint32_t g_cHeader = 40;
constexpr uint32_t g_cShared = 41;

struct SMessageProgram
{
    explicit SMessageProgram(const char* text) { translator.text = text; }

    ErrorCode Create(bool declaresPayload = true)
    {
        shader = MakeTestShader<CPixelShader>(target);
        TARN_TRY_ALLOC(shader);
        translator.shader = shader.Get();
        TARN_TRY(CreatePassOptimizer(target.GetPlatform(), translator, g_cFirstNewRegister, map, optimizer));
        TARN_TRY(TrackAllInstructions(*optimizer));
        graph = optimizer->GetFirstFunctionRecord()->GetFlowGraph();
        if (!declaresPayload)
            return ErrorCode::Ok();
        for (const auto& [usage, number] :
             {std::pair{PAYLOAD_USAGE::THREAD_HEADER, g_cHeader}, std::pair{PAYLOAD_USAGE::SHARED_PAYLOAD, g_cShared}})
        {
            CRefPtr<CIRPayloadDeclarationInstruction> declaration;
            TARN_TRY(map->CreateRegisterDeclaration(usage, 1, number, 0, 0, &declaration));
            TARN_TRY(declaration->RecordDefsAndUses(optimizer->Chains()));
        }
        return ErrorCode::Ok();
    }
    /// An INSERT_ELEMENT that reads the shared payload, at the end of the block or in front of its flow.
    ErrorCode AddConsumer(uint32_t blockIndex, uint32_t from = g_cShared)
    {
        CBasicBlock& block = *graph->GetBlock(blockIndex);
        CRefPtr<CIRAluInstruction> insert;
        TARN_TRY(CreateAluInstruction(insert, optimizer->Pool(), INSERT_ELEMENT, target.GetPlatform(), 16, 2));
        insert->SetDestinationRegister(0, 50);
        insert->Source(0).SetRegister(from);
        insert->SetSourceImmediate(1, 0);
        insert->Source(2).SetRegister(51);
        const CIRInstruction* last = block.GetLastInstruction();
        const bool endsWithFlow = last && last->Kind() == IR_KIND::FLOW_CONTROL;
        return block.InsertInstructionBefore(endsWithFlow ? block.end().Previous() : block.end(), std::move(insert));
    }
    ErrorCode Run(const SClientPixelBlock& block) { return CPixelMessageInsertionPass(*optimizer).Run(block); }
    std::string Text() const
    {
        std::string text;
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            text += "B" + std::to_string(block->Id()) + ":\n" + PrintInstructions(block->Instructions());
        return text;
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CRefPtr<CPixelShader> shader;
    CTestTranslator translator{target, 16, false};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    CFlowGraph* graph = nullptr;
};

/// The pair of the first message equal to that of the second, or not.
constexpr SClientPixelBlock g_cSamePairs = {
    .flags = 2, .firstComparison = 3, .secondComparison = 3, .firstInversion = 1, .secondInversion = 1};
constexpr SClientPixelBlock g_cDifferentPairs = {.flags = 2, .firstComparison = 3, .secondComparison = 5, .firstInversion = 1};

// The registers of the sequence are numbered in the order of the pass from the first new register: seventeen values (64 to
// 80), four flags (81 to 84) and the two header registers (85, 86). The messages read the shared payload as a 16-bit value,
// which the printer shows as its element 0.

/// A flag that the first conditional branches on, set by a compare, in front of the program's text.
ErrorCode BuildWithFlag(CIRInstructionList& list, const PLATFORM_STR& platform, const char* text)
{
    TARN_TRY(CIRBuilder(list, platform).Width(16).Compare(CMP_I32, IRFlag(1), IRRegister(3), IRImmediate(0u)));
    return ParseIRInstructions(text, list.Pool(), platform, list);
}

struct SInsertionCase
{
    const char* name;
    const char* program;
    SClientPixelBlock parameters;
    uint32_t consumerBlock = UINT32_MAX; ///< the block, by index before the pass, that reads the shared payload
    bool startsWithFlag = false;
    /// Worked out by hand: the blocks in array order, and the edges by index.
    const char* blocks;
    const char* edges;
};

const SInsertionCase g_cInsertionCases[] = {
    // Nothing reads the shared payload, so the message follows the entry sequence at once.
    {"SamePairsMakeOneMessageAfterTheEntry", "r1 = ; store r1 ; end", g_cSamePairs, UINT32_MAX, false,
     "B1:\n"
     "LOAD_CONSTANT_BLOCK (8) nomask r85 r86 = r40 #0\n"
     "TILED_QUAD_OFFSETS (16) r72 r64:x2 r65:x2 r66:x2 r67:x2 r68:x2 r69:x2 f81 = r85 r41\n"
     "LOAD_LANE_BYTES (16) r73:x2 = r72\n"
     "B2:\n"
     "CMP_UPDATE_LANE_BYTES (16) r74:x2 r75:x2 r76:x2 f82 = r73:x2 r85.3 r41.0\n"
     "B0:\n"
     "ADD_I32 (8) r1 =\n"
     "ADD_I32 (8) = r1\n"
     "END_THREAD (8) =\n",
     "B0 -> B1; B1 -> B2; B2 ->"},
    // The then arm reads the payload. Its block's predecessor branches on a compare's flag, which the message's lanes copy;
    // the message goes past the join, in front of the block after it.
    {"AfterTheReaderWithTheBranchFlagCopied", "if L1 r1 ; r2 = r3 ; L1: ; endif ; r4 = r2 ; L3: ; store r4 ; end", g_cSamePairs,
     1, true,
     "B4:\n"
     "LOAD_CONSTANT_BLOCK (8) nomask r85 r86 = r40 #0\n"
     "TILED_QUAD_OFFSETS (16) r72 r64:x2 r65:x2 r66:x2 r67:x2 r68:x2 r69:x2 f81 = r85 r41\n"
     "LOAD_LANE_BYTES (16) r73:x2 = r72\n"
     "B0:\n"
     "CMP_I32 (16) f1 = r3:x2 #0\n"
     "IF (8) = #0x1 #0x1 f1\n"
     "B1:\n"
     "ADD_I32 (8) r2 = r3\n"
     "INSERT_ELEMENT (16) r50 = r41 #0 r51\n"
     "B2:\n"
     "LABEL (0) = #0x1\n"
     "END_IF (8) = none\n"
     "ADD_I32 (8) r4 = r2\n"
     "B5:\n"
     "FLAG_TO_WORD (8) nomask r70 = f1\n"
     "INSERT_ELEMENT (8) nomask r71 = r41 #0xe r70\n"
     "CMP_UPDATE_LANE_BYTES (16) r74:x2 r75:x2 r76:x2 f82 = r73:x2 r85.3 r71.0\n"
     "B3:\n"
     "LABEL (0) = #0x3\n"
     "ADD_I32 (8) = r4\n"
     "END_THREAD (8) =\n",
     "B0 -> B1; B1 -> B2 B3; B2 -> B3; B3 -> B4; B4 -> B5; B5 ->"},
    // Bit 15 of the header chooses the arm: the branch jumps to the second arm's label, the first arm jumps to the join, and
    // the join jumps on to where the program goes on. The labels are the translator's, from 100 on.
    {"DifferentPairsBranchOnTheHeader", "r1 = ; store r1 ; end", g_cDifferentPairs, UINT32_MAX, false,
     "B1:\n"
     "LOAD_CONSTANT_BLOCK (8) nomask r85 r86 = r40 #0\n"
     "TILED_QUAD_OFFSETS (16) r72 r64:x2 r65:x2 r66:x2 r67:x2 r68:x2 r69:x2 f81 = r85 r41\n"
     "LOAD_LANE_BYTES (16) r73:x2 = r72\n"
     "B2:\n"
     "AND (16) r80:x2 = r40.0 #0x8000\n"
     "CMP_I32 (16) f81 = r80:x2 #0x8000\n"
     "IF (16) = #0x65 #0x64 f81\n"
     "B3:\n"
     "CMP_UPDATE_LANE_BYTES (16) r74:x2 r75:x2 r76:x2 f82 = r73:x2 r85.3 r41.0\n"
     "ELSE (16) = #0x66\n"
     "B4:\n"
     "LABEL (0) = #0x65\n"
     "CMP_UPDATE_LANE_BYTES (16) r77:x2 r78:x2 r79:x2 f83 = r73:x2 r85.4 r41.0\n"
     "B5:\n"
     "LABEL (0) = #0x66\n"
     "LABEL (0) = #0x64\n"
     "END_IF (16) = #0x67\n"
     "B0:\n"
     "LABEL (0) = #0x67\n"
     "ADD_I32 (8) r1 =\n"
     "ADD_I32 (8) = r1\n"
     "END_THREAD (8) =\n",
     "B0 -> B1; B1 -> B2 B3; B2 -> B4; B3 -> B4; B4 -> B5; B5 ->"},
};

class PixelMessageInsertion : public testing::TestWithParam<SInsertionCase>
{
};

TEST_P(PixelMessageInsertion, BuildsTheSequenceOnTheChosenEdge)
{
    const SInsertionCase& test = GetParam();
    SMessageProgram program(test.program);
    if (test.startsWithFlag)
    {
        program.translator.build = [&](CIRInstructionList& list, const PLATFORM_STR& platform) {
            return BuildWithFlag(list, platform, test.program);
        };
    }
    ASSERT_TRUE(program.Create().Succeeded());
    if (test.consumerBlock != UINT32_MAX)
    {
        ASSERT_TRUE(program.AddConsumer(test.consumerBlock).Succeeded());
    }

    ASSERT_TRUE(program.Run(test.parameters).Succeeded());
    EXPECT_EQ(program.Text(), test.blocks);
    EXPECT_EQ(CIRProgram::Edges(*program.graph), test.edges);
    EXPECT_TRUE(program.translator.labels.empty());
}

INSTANTIATE_TEST_SUITE_P(Programs, PixelMessageInsertion, testing::ValuesIn(g_cInsertionCases),
                         [](const auto& test) { return test.param.name; });

TEST(PixelMessageInsertionCases, WithoutThePayloadNothingChanges)
{
    SMessageProgram program("r1 = ; store r1 ; end");
    ASSERT_TRUE(program.Create(false).Succeeded());
    const std::string before = program.Text();
    EXPECT_TRUE(program.Run(g_cDifferentPairs).Succeeded());
    EXPECT_EQ(program.Text(), before);
    EXPECT_EQ(program.map->GetAddedRegisterCount(), g_cFirstNewRegister);
}

/// The messages go to the entry after the views; without views, to the one after the views' first.
TEST(PixelMessageInsertionCases, MessagesTakeTheEntryAfterTheViews)
{
    for (const uint32_t views : {0u, 3u})
    {
        SMessageProgram program("r1 = ; store r1 ; end");
        ASSERT_TRUE(program.Create().Succeeded());
        for (uint32_t slot = 0; slot < views; ++slot)
            program.shader->DeclareUAVRaw(slot, {});
        ASSERT_TRUE(program.Run(g_cDifferentPairs).Succeeded());
        const uint32_t expected = MakeStageLayout().views.first + (views ? views : 1);
        uint32_t messages = 0;
        for (const CRefPtr<CBasicBlock>& block : program.graph->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (!IsAnyOf(instruction.Opcode(), LOAD_LANE_BYTES, CMP_UPDATE_LANE_BYTES))
                    continue;
                EXPECT_EQ(instruction.GetResourceIndex(), expected) << views;
                ++messages;
            }
        }
        EXPECT_EQ(messages, 3u);
    }
}

/// The block in front ends a conditional, so the message block takes over the label that it jumps to.
TEST(PixelMessageInsertionCases, TheMessageBlockTakesTheLabelOfAConditionalThatEndsInFront)
{
    constexpr const char* text = "if L1 r1 ; r2 = r3 ; L1: ; endif ; L3: ; store r2 ; end";
    SMessageProgram program(text);
    program.translator.build = [&](CIRInstructionList& list, const PLATFORM_STR& platform) {
        TARN_TRY(BuildWithFlag(list, platform, text));
        for (CIRInstruction& instruction : list)
        {
            if (instruction.Opcode() == END_IF)
                instruction.SetSourceImmediate(0, 3);
        }
        return ErrorCode::Ok();
    };
    ASSERT_TRUE(program.Create().Succeeded());
    ASSERT_TRUE(program.AddConsumer(1).Succeeded());
    ASSERT_TRUE(program.Run(g_cSamePairs).Succeeded());
    EXPECT_EQ(PrintInstructions(program.graph->FindBlockById(2)->Instructions()), "LABEL (0) = #0x1\nEND_IF (8) = #0x3\n");
    EXPECT_EQ(PrintInstructions(program.graph->FindBlockById(5)->Instructions()),
              "LABEL (0) = #0x3\n"
              "FLAG_TO_WORD (8) nomask r70 = f1\n"
              "INSERT_ELEMENT (8) nomask r71 = r41 #0xe r70\n"
              "CMP_UPDATE_LANE_BYTES (16) r74:x2 r75:x2 r76:x2 f82 = r73:x2 r85.3 r71.0\n");
    EXPECT_EQ(PrintInstructions(program.graph->FindBlockById(3)->Instructions()), "ADD_I32 (8) = r2\nEND_THREAD (8) =\n");
    EXPECT_EQ(CIRProgram::Edges(*program.graph), "B0 -> B1; B1 -> B2 B3; B2 -> B3; B3 -> B4; B4 -> B5; B5 ->");
}

/// A branch flag that no instruction writes as a flag cannot be copied; the client's comparison must be one the message
/// has. Both fail instead of reading past the operands or lowering a comparison that does not exist.
TEST(PixelMessageInsertionCases, UnusableInputFails)
{
    SMessageProgram copied("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; r4 = r2 ; L3: ; store r4 ; end");
    ASSERT_TRUE(copied.Create().Succeeded());
    ASSERT_TRUE(copied.AddConsumer(1).Succeeded());
    EXPECT_EQ(copied.Run(g_cSamePairs), ErrorCode::Failed());

    SMessageProgram compared("r1 = ; store r1 ; end");
    ASSERT_TRUE(compared.Create().Succeeded());
    EXPECT_EQ(compared.Run({.flags = 2, .firstComparison = 9, .secondComparison = 9}), ErrorCode::Failed());
}

TEST(PixelMessageInsertionUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SInsertionCase& test : g_cInsertionCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                SMessageProgram program(test.program);
                if (test.startsWithFlag)
                {
                    program.translator.build = [&](CIRInstructionList& list, const PLATFORM_STR& platform) {
                        return BuildWithFlag(list, platform, test.program);
                    };
                }
                TARN_TRY(program.Create());
                if (test.consumerBlock != UINT32_MAX)
                    TARN_TRY(program.AddConsumer(test.consumerBlock));
                return program.Run(test.parameters);
            },
            1, TARN::Test::REFUSAL_REPORT::OUT_OF_MEMORY);
    }
}

} // namespace
} // namespace TARN
