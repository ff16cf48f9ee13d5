/*
 * Checks the pass that counts whether a compute program uses the x or the y component of its
 * thread ids more, and records the answer in two program flags, one for reads and one for writes.
 * The test declares the payload registers, builds global thread ids and a split from them, appends
 * the lines of the case, and runs the pass over flags that were set beforehand. The pass has to
 * trace an operand back through its definitions to a declared component, so the chains must be
 * tracking before anything is declared or inserted.
 */
#include "optimizer/passes/records/thread_layout_census.h"

#include "compiler/target/client.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// One instruction put before the program's end.
struct SLine
{
    IR_OPCODE opcode;
    IR_KIND kind;
    // Has to agree with the operand text, where "none" takes up a source slot as well.
    SOperandCounts counts;
    const char* operands;
};

/// The program declares r40 as the x component of the local thread id, r41 as y, r42 as z, and r43 as the thread header; r10
/// to r13 are global thread ids built from them in that order, and r14 and r15 split r11 into two registers.
struct SCensusCase
{
    const char* name;
    CLIENT client;
    std::vector<SLine> lines;
    // Set only if x is strictly ahead of y; a tie, or no count at all, leaves it clear.
    bool readsFavourX; ///< worked out by hand
    bool writesFavourX;
};

constexpr SOperandCounts g_cOneSource = {.sources = 1};
constexpr SOperandCounts g_cTwoSources = {.sources = 2};
constexpr SOperandCounts g_cThreeSources = {.sources = 3};
constexpr SOperandCounts g_cThreadId = {.sources = 2, .destinations = 1};

// The opcode is a mere filler here: the kind is what makes the instruction count as a read.
const SLine g_cReadX = {NOP, IR_KIND::THREAD_ID_CONSUMER, g_cOneSource, "= r10"};
const SLine g_cReadY = {NOP, IR_KIND::THREAD_ID_CONSUMER, g_cOneSource, "= r11"};

// In EveryPresentSourceCounts x leads 2 to 1; one count for each instruction would give a tie. In
// OnlyDirectReadsForConsumers the split registers are ignored, so x leads 1 to 0. In
// WritesLookThroughSplits r14 and r15 lead back to r11, so y leads 3 to 1; if splits were ignored,
// x would win. In WritesCountApart two x writes set the write flag, while the one y read keeps the
// read flag clear.
const SCensusCase g_cCensusCases[] = {
    {"NothingCountedClearsBoth", CLIENT::D3D10, {}, false, false},
    {"MoreXReadsThanY", CLIENT::D3D10, {g_cReadX, g_cReadX, g_cReadY}, true, false},
    {"EqualCountsClearTheBit", CLIENT::D3D10, {g_cReadX, g_cReadY}, false, false},
    {"EveryPresentSourceCounts",
     CLIENT::D3D10,
     {{NOP, IR_KIND::THREAD_ID_CONSUMER, g_cThreeSources, "= r10 none r10"}, g_cReadY},
     true,
     false},
    {"OnlyDirectReadsForConsumers",
     CLIENT::D3D10,
     {{NOP, IR_KIND::THREAD_ID_CONSUMER, g_cTwoSources, "= r14 r15"}, g_cReadX},
     true,
     false},
    {"ZAndOtherDeclarationsCountNothing",
     CLIENT::D3D10,
     {{NOP, IR_KIND::THREAD_ID_CONSUMER, g_cTwoSources, "= r12 r13"}, g_cReadY},
     false,
     false},
    {"WritesCountApart",
     CLIENT::D3D10,
     {{STORE_TYPED_2D, IR_KIND::MEMORY_WRITE, g_cTwoSources, "= r10 r10"}, g_cReadY},
     false,
     true},
    // The split's first source decides, whichever of its parts is read.
    {"WritesLookThroughSplits",
     CLIENT::D3D10,
     {{STORE_TYPED_EXTRA_3D, IR_KIND::MEMORY_WRITE, g_cThreeSources, "= r14 r15 r15"},
      {STORE_TYPED_3D, IR_KIND::MEMORY_WRITE, g_cOneSource, "= r10"}},
     false,
     false},
    {"WritesOfOneCoordinateCountNothing",
     CLIENT::D3D10,
     {{STORE_TYPED_1D, IR_KIND::MEMORY_WRITE, g_cOneSource, "= r10"},
      {STORE_TYPED_EXTRA_1D, IR_KIND::MEMORY_WRITE, g_cOneSource, "= r10"},
      {STORE_RAW, IR_KIND::MEMORY_WRITE, g_cOneSource, "= r10"}},
     false,
     false},
    {"OtherClientsCountNothing",
     CLIENT::OPENCL,
     {g_cReadX, {STORE_TYPED_2D, IR_KIND::MEMORY_WRITE, g_cOneSource, "= r10"}},
     false,
     false},
};

class ThreadLayoutCensus : public testing::TestWithParam<SCensusCase>
{
};

TEST_P(ThreadLayoutCensus, FlagsTheDimensionThatIsReadMore)
{
    const SCensusCase& test = GetParam();
    CTestTarget target;
    CTestTranslator translator(target, 16, false);
    translator.text = "r30 = ; end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    optimizer->SetClient(test.client);
    // Comes before the declarations and insertions below, so that their definitions and uses reach
    // the chains.
    optimizer->Chains().SetTracking(true);

    // The position in this list gives the register, 40 + index, and the second value is the
    // component. The header has component 0 just as x does, so only the usage tells them apart.
    const std::pair<PAYLOAD_USAGE, uint32_t> declared[] = {{PAYLOAD_USAGE::LOCAL_THREAD_ID, 0},
                                                           {PAYLOAD_USAGE::LOCAL_THREAD_ID, 1},
                                                           {PAYLOAD_USAGE::LOCAL_THREAD_ID, 2},
                                                           {PAYLOAD_USAGE::THREAD_HEADER, 0}};
    for (uint32_t index = 0; index < std::size(declared); ++index)
    {
        CRefPtr<CIRPayloadDeclarationInstruction> declaration;
        ASSERT_TRUE(map->CreateRegisterDeclaration(declared[index].first, 1, 40 + index, declared[index].second, 0, &declaration)
                        .Succeeded());
        // A declaration is made through the map and is not inserted into the block here, so it is
        // entered in the chains by hand.
        ASSERT_TRUE(declaration->RecordDefsAndUses(optimizer->Chains()).Succeeded());
    }

    CBasicBlock& block = *optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
    std::vector<SLine> lines = {{GLOBAL_THREAD_ID, IR_KIND::COMPUTE_ALU, g_cThreadId, "r10 = r30 r40"},
                                {GLOBAL_THREAD_ID, IR_KIND::COMPUTE_ALU, g_cThreadId, "r11 = r30 r41"},
                                {GLOBAL_THREAD_ID, IR_KIND::COMPUTE_ALU, g_cThreadId, "r12 = r30 r42"},
                                {GLOBAL_THREAD_ID, IR_KIND::COMPUTE_ALU, g_cThreadId, "r13 = r30 r43"},
                                {SPLIT, IR_KIND::SPLIT, {.sources = 1, .destinations = 2}, "r14 r15 = r11"}};
    // The case's lines follow the shared ones, so r10 to r15 are defined before they are read.
    lines.insert(lines.end(), test.lines.begin(), test.lines.end());
    for (const SLine& line : lines)
    {
        CRefPtr<CTestInstruction> made = MakeTestInstruction(optimizer->Pool(), line.opcode, line.counts, 16, line.kind);
        ASSERT_TRUE(made);
        SetOperands(*made, line.operands);
        // Inserting before the final instruction keeps the lines in their order and the end of the
        // thread last.
        ASSERT_TRUE(block.InsertInstructionBefore(block.end().Previous(), std::move(made)).Succeeded());
    }

    // Stale bits from an earlier run must go as well as come.
    optimizer->Features().Set(PROGRAM_FEATURE::READS_FAVOUR_FIRST_DIMENSION);
    optimizer->Features().Set(PROGRAM_FEATURE::WRITES_FAVOUR_FIRST_DIMENSION);
    optimizer->Features().Set(PROGRAM_FEATURE::LAST_PASS_CHANGED);
    // This flag is no concern of the pass and has to survive it, which shows that the others are
    // cleared one by one and not by a general reset.
    optimizer->Features().Set(PROGRAM_FEATURE::HAS_ALU);
    {
        // The scope ends the pass object before the flags are read, so the checks also cover what
        // its destructor does.
        CThreadLayoutCensusPass pass(*optimizer);
        ASSERT_TRUE(pass.Run().Succeeded());
    }
    const CProgramFeatures& features = optimizer->GetProgramFeatures();
    EXPECT_EQ(features.Has(PROGRAM_FEATURE::READS_FAVOUR_FIRST_DIMENSION), test.readsFavourX);
    EXPECT_EQ(features.Has(PROGRAM_FEATURE::WRITES_FAVOUR_FIRST_DIMENSION), test.writesFavourX);
    EXPECT_TRUE(features.Has(PROGRAM_FEATURE::HAS_ALU));
    EXPECT_FALSE(features.Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
}

INSTANTIATE_TEST_SUITE_P(Programs, ThreadLayoutCensus, testing::ValuesIn(g_cCensusCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
