/*
 * Checks that types flow onto instructions that only move or regroup values, either from the
 * source's own type or back from the types that readers require. A program is a list of text
 * lines; the shared helper turns it into instructions in a one-block flow graph, runs the pass and
 * hands back one type per line. The tests compare that list with hand-worked types, or with a
 * second run that sweeps the whole block in a plain loop. The helper needs def-use tracking on
 * before the lines go in, since readers' requirements are found through the instructions' recorded
 * uses.
 */
#include "optimizer/passes/values/type_inference.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// One instruction of the program, in order; `required` is the type that it requires of its sources.
struct SLine
{
    IR_OPCODE opcode;
    SOperandCounts counts;
    // Not owned: the text has to outlive the line, which matters where it is built at run time
    // instead of being a literal.
    const char* operands;
    // Has no effect on a MOV line, whose requirement comes from its own destination type; `counts`
    // is ignored there too.
    IR_TYPE required = IR_TYPE::UNTYPED;
};

constexpr SOperandCounts g_cMove = {.sources = 1, .destinations = 1};
constexpr SOperandCounts g_cRead = {.sources = 1};

struct STypeCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there.
    const char* name;
    std::vector<SLine> lines;
    /// Worked out by hand: the type of each line's destination 0 afterwards, untyped for a line without one.
    std::vector<IR_TYPE> types;
};

using enum IR_TYPE;

// A raw type settles only the size. A raw32 value read as U32 lets the move between them become
// U32, while raw16 read as I32 leaves the move untyped. A concrete type on the value wins over its
// reader: I32 from the add reaches the move although the store requires U32.
const STypeCase g_cTypeCases[] = {
    {"MoveTakesTheTypeOfItsValue",
     {{ADD_I32, g_cMove, "r1:i32 = r9"}, {MOV, g_cMove, "r2 = r1"}, {STORE_RAW, g_cRead, "= r2", U32}},
     {I32, I32, UNTYPED}},
    {"RawValueGivesWayToTheReaders",
     {{COPY, g_cMove, "r1:raw32 = r9"}, {MOV, g_cMove, "r2 = r1"}, {STORE_RAW, g_cRead, "= r2", U32}},
     {RAW32, U32, UNTYPED}},
    {"ReadersThatDisagreeLeaveItUntyped",
     {{COPY, g_cMove, "r1 = r9"}, {MOV, g_cMove, "r2 = r1"}, {STORE_RAW, g_cRead, "= r2", U8}, {STORE_RAW, g_cRead, "= r2", U32}},
     {UNTYPED, UNTYPED, UNTYPED, UNTYPED}},
    {"ValueOfAnotherSizeConflicts",
     {{COPY, g_cMove, "r1:raw16 = r9"}, {MOV, g_cMove, "r2 = r1"}, {STORE_RAW, g_cRead, "= r2", I32}},
     {RAW16, UNTYPED, UNTYPED}},
    {"SplitDestinationsTakeTheirReadersTypes",
     {{SPLIT, {.sources = 1, .destinations = 2}, "r1 r2 = r9"},
      {STORE_RAW, g_cRead, "= r1", F32},
      {STORE_RAW, g_cRead, "= r2", I16}},
     {F32, UNTYPED, UNTYPED}},
    {"DataPortReadTakesItsReadersType",
     {{LOAD_CONSTANT_PER_LANE, g_cMove, "r1 = r9"}, {STORE_RAW, g_cRead, "= r1", U16}},
     {U16, UNTYPED}},
    {"ComputingInstructionsStayUntyped", {{ADD_F32, g_cMove, "r1 = r9"}, {STORE_RAW, g_cRead, "= r1", F32}}, {UNTYPED, UNTYPED}},
};

class TypeInference : public testing::TestWithParam<STypeCase>
{
};

// Looks at destination 0 alone, so the type that a split's second destination receives does not
// show in the results.
IR_TYPE TypeOf(const CIRInstruction& instruction)
{
    return instruction.GetDestinationCount() > 0 ? instruction.Destination(0).DataType() : IR_TYPE::UNTYPED;
}

/// Builds the lines before the end of a one-block program and types it; `isPlain` types it instead by walking the whole
/// block in every sweep, as long as a sweep types something.
/// Moves are real ones, which require of their source the type of their destination; the rest are test instructions.
void TypeProgram(const std::vector<SLine>& lines, bool isVec4, std::vector<IR_TYPE>& types, bool isPlain = false)
{
    CTestTarget target;
    CTestTranslator translator(target, 8, isVec4);
    translator.text = "end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    // The instructions die before their program.
    std::vector<CIRInstructionRef> made;
    optimizer->Chains().SetTracking(true);
    CFlowGraph& graph = *optimizer->GetFirstFunctionRecord()->GetFlowGraph();
    ASSERT_TRUE(graph.ComputeDominators().Succeeded());
    CBasicBlock& block = *graph.GetBlock(0);
    for (const SLine& line : lines)
    {
        CIRInstructionRef instruction;
        if (line.opcode == MOV)
        {
            CRefPtr<CIRAluInstruction> move;
            // Going in just before the block's last instruction keeps the lines in program order,
            // ahead of the end of the thread. The r0 operands are placeholders.
            ASSERT_TRUE(CIRBuilder(block).Before(block.end().Previous()).Mov(IRRegister(0), IRRegister(0), &move).Succeeded());
            // The chains still hold the placeholder r0 here. The move leaves them before its
            // operands are overwritten and is recorded again afterwards, so that they describe the
            // registers of the line.
            ASSERT_TRUE(move->RemoveFromDefUse(optimizer->Chains()).Succeeded());
            SetOperands(*move, line.operands);
            // Clears any type left by the builder or the text, so a type found on a move
            // afterwards was put there by the pass.
            move->Destination(0).SetDataType(UNTYPED);
            ASSERT_TRUE(move->RecordDefsAndUses(optimizer->Chains()).Succeeded());
            instruction = move;
        }
        else
        {
            CRefPtr<CTestInstruction> test = MakeTestInstruction(optimizer->Pool(), line.opcode, line.counts);
            ASSERT_TRUE(test);
            SetOperands(*test, line.operands);
            test->sourceType = line.required;
            ASSERT_TRUE(block.InsertInstructionBefore(block.end().Previous(), test).Succeeded());
            instruction = test;
        }
        made.push_back(instruction);
    }
    // Set beforehand so that the check after the run means something: the flag must have been
    // cleared, not merely never set.
    optimizer->Features().Set(PROGRAM_FEATURE::LAST_PASS_CHANGED);
    ASSERT_TRUE(RunPass<CTypeInferencePass>(*optimizer, [&](CTypeInferencePass& pass) {
                    if (!isPlain)
                        return pass.Run();
                    bool typed = true;
                    // `typed` starts true to let the first sweep run, and is reset before each
                    // one, so the loop ends after a sweep without progress or at the pass's own
                    // limit.
                    for (uint32_t sweep = 0; sweep < CTypeInferencePass::g_cMaxSweeps && typed; ++sweep)
                    {
                        typed = false;
                        pass.TypeBlock(block, typed);
                    }
                    return ErrorCode::Ok();
                }).Succeeded());
    // Typing changes no computation: the pass counts no change.
    EXPECT_FALSE(optimizer->GetProgramFeatures().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
    for (const CIRInstructionRef& instruction : made)
        types.push_back(TypeOf(*instruction));
}

TEST_P(TypeInference, TypesTheDestinationsOfMovesAndRegroupings)
{
    std::vector<IR_TYPE> types;
    TypeProgram(GetParam().lines, false, types);
    EXPECT_EQ(types, GetParam().types);
}

INSTANTIATE_TEST_SUITE_P(Programs, TypeInference, testing::ValuesIn(g_cTypeCases),
                         [](const auto& test) { return test.param.name; });

TEST(TypeInferenceOfChains, CarriesAReadersTypeBackOneMoveASweep)
{
    // Ten moves in a chain, the last read by a store: each sweep types the move before the last one typed.
    std::vector<SLine> lines;
    const char* const moves[] = {"r11 = r10", "r12 = r11", "r13 = r12", "r14 = r13", "r15 = r14",
                                 "r16 = r15", "r17 = r16", "r18 = r17", "r19 = r18", "r20 = r19"};
    for (const char* move : moves)
        lines.push_back({MOV, g_cMove, move});
    lines.push_back({STORE_RAW, g_cRead, "= r20", I32});
    std::vector<IR_TYPE> types;
    TypeProgram(lines, false, types);
    // Sweep 1 types r20 from the store, sweep 2 types r19 from the move into r20, and so on down
    // to r13 in sweep 8. The limit is then reached, and r12 and r11 stay untyped. A change of the
    // sweep limit changes this list.
    EXPECT_EQ(types, (std::vector<IR_TYPE>{UNTYPED, UNTYPED, I32, I32, I32, I32, I32, I32, I32, I32, UNTYPED}));
}

TEST(TypeInferenceOfChains, RandomProgramsTypeAsWholeBlockSweepsDo)
{
    // Moves, copies and splits that read earlier values or inputs, and stores that require a type: readers' types travel
    // back over several sweeps, and some chains are longer than the sweeps allow.
    constexpr IR_TYPE required[] = {UNTYPED, I32, U32, F32, U16, RAW32};
    constexpr const char* written[] = {"", ":i32", ":f32", ":raw32", ":u16"};
    // The fixed seed repeats the same draws on a rerun. All programs share the generator, so a
    // later one is reproduced only by drawing those before it.
    std::mt19937 random(16);
    for (uint32_t program = 0; program < 200; ++program)
    {
        std::vector<std::string> texts;
        std::vector<SLine> shapes;
        uint32_t next = 1;
        const auto value = [&] {
            // With `next` at 5, picks 0 to 4 name r1 to r5, and picks 5 and 6 name the inputs r90
            // and r91. Forty lines write at most r1 to r80, so the inputs are never overwritten;
            // many more lines would reach them.
            const uint32_t pick = random() % (next + 2);
            return "r" + std::to_string(pick < next ? pick + 1 : 90 + pick - next);
        };
        for (uint32_t line = 0; line < 40; ++line)
        {
            switch (random() % 5)
            {
            case 0:
            case 1:
                shapes.push_back({MOV, g_cMove, nullptr});
                texts.push_back("r" + std::to_string(next++) + " = " + value());
                break;
            case 2:
                shapes.push_back({COPY, g_cMove, nullptr});
                texts.push_back("r" + std::to_string(next++) + written[random() % std::size(written)] + " = " + value());
                break;
            case 3:
                shapes.push_back({SPLIT, {.sources = 1, .destinations = 2}, nullptr});
                texts.push_back("r" + std::to_string(next) + " r" + std::to_string(next + 1) + " = " + value());
                next += 2;
                break;
            default:
                shapes.push_back({STORE_RAW, g_cRead, nullptr, required[random() % std::size(required)]});
                texts.push_back("= " + value());
                break;
            }
        }
        // The pointers are taken only once `texts` has stopped growing: a reallocation moves the
        // strings, and pointers into short ones would dangle.
        for (size_t line = 0; line < shapes.size(); ++line)
            shapes[line].operands = texts[line].c_str();
        std::vector<IR_TYPE> fast;
        std::vector<IR_TYPE> plain;
        TypeProgram(shapes, false, fast);
        // Builds everything afresh from the same lines, so no type from the first run carries
        // over.
        TypeProgram(shapes, false, plain, true);
        ASSERT_EQ(fast, plain) << "program " << program;
    }
}

TEST(TypeInferenceOfVec4, LeavesTheVec4PathAlone)
{
    std::vector<IR_TYPE> types;
    TypeProgram({{ADD_I32, g_cMove, "r1:i32 = r9"}, {MOV, g_cMove, "r2 = r1"}}, true, types);
    // The I32 is the one written on the add. The move, which would take it outside vec4 mode,
    // stays untyped.
    EXPECT_EQ(types, (std::vector<IR_TYPE>{I32, UNTYPED}));
}

} // namespace
} // namespace TARN
