/*
 * Runs the comparison-folding pass over one-block programs, in which a comparison with zero may
 * become a condition on the ALU instruction that computes its operand. One table of cases drives
 * three tests. The first compares the printed block with a text worked out by hand. The second
 * fills two lane evaluators with the same inputs, runs the unfolded program through one and the
 * folded program through the other, and compares flags and values. The third builds and folds each
 * case again while allocations are refused. The pass rewrites its block in place, so the tests
 * take the unfolded state before folding or from a second build.
 */
#include "optimizer/passes/values/compare_folding.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <string>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
// Being constexpr, these names serve both as arguments in the table and as case labels in
// CLaneEvaluator::Holds.
constexpr IL_COMPARISON GREATER = IL_COMPARISON::GREATER;
constexpr IL_COMPARISON EQUAL = IL_COMPARISON::EQUAL;
constexpr IL_COMPARISON GREATER_EQUAL = IL_COMPARISON::GREATER_EQUAL;
constexpr IL_COMPARISON LESS = IL_COMPARISON::LESS;
constexpr IL_COMPARISON NOT_EQUAL = IL_COMPARISON::NOT_EQUAL;
constexpr IL_COMPARISON LESS_EQUAL = IL_COMPARISON::LESS_EQUAL;

// The expected texts spell these two out, as `(16)`, `:x2` and `f2`, so a change to either means
// rewriting the table.
constexpr uint32_t g_cLanes = 16;
constexpr uint32_t g_cFlag = 2;
using CLaneValues = std::array<uint32_t, g_cLanes>;

/// Where a case builds its program: before the end of the one block, at sixteen lanes.
using CBuild = ErrorCode (*)(const CIRBuilder& ir);

/// r1 and r2 arrive with the thread; r10 is the value compared, f2 the flag, r20 a further reader's result.
struct SFoldCase
{
    const char* name;
    CBuild build;
    const char* folded; ///< worked out by hand; instructions a line, an ALU condition after `?`
    // Both numbers go to the pass unchanged. With a budget of 128, the scalar-read cases below
    // expect a wider producer at a demand of 63 and an unchanged program at 64.
    uint32_t demand = 0;
    uint32_t budget = 128;
};

/// A uniform value of eight lanes, computed at no mask, as the uniform-value pass leaves it.
ErrorCode NarrowUniformAdd(const CIRBuilder& ir, SIRRegister result = IRRegister(10))
{
    CRefPtr<CIRAluInstruction> add;
    // Both operands are the same for every lane, the source being element 0 of r1, so the result
    // can later be computed at sixteen lanes without changing its value.
    TARN_TRY(ir.Width(8).NoMask().Alu(ADD_F32, result, IRElement(1, 0), IRImmediate(1.0f), &add));
    // The builder does not mark the add, so the stamp and the state bit are set on the finished
    // instruction. LanesThatDifferStay builds an eight-lane add without them and expects it to
    // stay.
    add->SetStamp(g_cStampUniform);
    add->MergeStateBits(LANE_STATE::NARROWED);
    return ErrorCode::Ok();
}

// All sixteen lanes read element 0 of r10, which the narrow add already writes. The comparison is
// therefore complete without widening, unlike one that reads r10 as a whole register.
ErrorCode CompareScalar(const CIRBuilder& ir, IL_COMPARISON condition)
{
    return ir.Condition(condition).Compare(CMP_F32, IRFlag(g_cFlag), IRElement(10, 0), IRImmediate(0u));
}

// A case whose name says that something stays expects the text of the program as it was built;
// that is how the table states that the pass must decline.
const SFoldCase g_cFoldCases[] = {
    {"AddComparedWithZeroSetsTheFlag",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(10), IRRegister(1), IRRegister(2)));
         return ir.Condition(GREATER).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10), IRImmediate(0u));
     },
     "ADD_F32 (16) r10:x2 f2 = r1:x2 r2:x2 ?GREATER"},
    {"ZeroFirstSwapsTheCondition",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_I32, IRRegister(10), IRRegister(1), IRRegister(2)));
         // The operands change sides, so the condition is mirrored and not negated: 0 >= r10 is
         // r10 <= 0. For r10 = -5 both hold; the negation, LESS, would go wrong at r10 = 0.
         return ir.Condition(GREATER_EQUAL).Compare(CMP_I32, IRFlag(g_cFlag), IRImmediate(0u), IRRegister(10));
     },
     "ADD_I32 (16) r10:x2 f2 = r1:x2 r2:x2 ?LESS_EQUAL"},
    {"NegatedFloatSwapsTheCondition",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(MUL_F32, IRRegister(10), IRRegister(1), IRRegister(2)));
         // Negating a value turns its order against zero around: for r10 = 2.5, -2.5 < 0 holds and
         // so does 2.5 > 0.
         return ir.Condition(LESS).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10).Negated(), IRImmediate(0u));
     },
     "MUL_F32 (16) r10:x2 f2 = r1:x2 r2:x2 ?GREATER"},
    {"AbsoluteValueFoldsForEquality",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(10), IRRegister(1), IRRegister(2)));
         // |r10| is zero exactly when r10 is, so the modifier can be dropped for equality and
         // inequality.
         return ir.Condition(NOT_EQUAL).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10).Absolute(), IRImmediate(0u));
     },
     "ADD_F32 (16) r10:x2 f2 = r1:x2 r2:x2 ?NOT_EQUAL"},
    {"AbsoluteValueStaysForOrder",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(10), IRRegister(1), IRRegister(2)));
         // Order does not survive dropping the modifier: for r10 = -2, |r10| > 0 holds but r10 > 0
         // does not.
         return ir.Condition(GREATER).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10).Absolute(), IRImmediate(0u));
     },
     "ADD_F32 (16) r10:x2 = r1:x2 r2:x2\nCMP_F32 (16) f2 = |r10|:x2 #0"},
    {"ComparisonWithANonZeroStays",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(10), IRRegister(1), IRRegister(2)));
         // A condition on the add tests its result against zero, which cannot stand for this
         // comparison: 0.5 is above zero but not above 1.0.
         return ir.Condition(GREATER).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10), IRImmediate(1.0f));
     },
     "ADD_F32 (16) r10:x2 = r1:x2 r2:x2\nCMP_F32 (16) f2 = r10:x2 #0x3f800000"},
    {"ReadResultOfTheComparisonStays",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_I32, IRRegister(10), IRRegister(1), IRRegister(2)));
         // Besides the flag, this writes a mask into r11 that the next add reads. The first add
         // already has r10 as its result, so folding would leave r11 without a writer.
         TARN_TRY(ir.Condition(EQUAL).Compare(CMP_I32, IRRegister(11), IRFlag(g_cFlag), IRRegister(10), IRImmediate(0u)));
         return ir.Alu(ADD_I32, IRRegister(20), IRRegister(11), IRRegister(1));
     },
     "ADD_I32 (16) r10:x2 = r1:x2 r2:x2\nCMP_I32 (16) r11:x2 f2 = r10:x2 #0\nADD_I32 (16) r20:x2 = r11:x2 r1:x2"},
    // The second comparison finds the add with a condition already.
    {"OneConditionForEachProducer",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(ADD_F32, IRRegister(10), IRRegister(1), IRRegister(2)));
         TARN_TRY(ir.Condition(GREATER).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10), IRImmediate(0u)));
         return ir.Condition(LESS).Compare(CMP_F32, IRFlag(4), IRRegister(10), IRImmediate(0u));
     },
     "ADD_F32 (16) r10:x2 f2 = r1:x2 r2:x2 ?GREATER\nCMP_F32 (16) f4 = r10:x2 #0"},
    {"BitwiseAndTestsOnlyEquality",
     [](const CIRBuilder& ir) {
         TARN_TRY(ir.Alu(AND, IRRegister(10), IRRegister(1), IRRegister(2)));
         TARN_TRY(ir.Condition(GREATER).Compare(CMP_U32, IRFlag(g_cFlag), IRRegister(10), IRImmediate(0u)));
         // A second AND, with its own result and flag, keeps the two conditions apart: the first
         // shows that GREATER is declined, this one that EQUAL folds.
         TARN_TRY(ir.Alu(AND, IRRegister(11), IRRegister(1), IRRegister(2)));
         return ir.Condition(EQUAL).Compare(CMP_U32, IRFlag(4), IRRegister(11), IRImmediate(0u));
     },
     "AND (16) r10:x2 = r1:x2 r2:x2\nCMP_U32 (16) f2 = r10:x2 #0\nAND (16) r11:x2 f4 = r1:x2 r2:x2 ?EQUAL"},
    {"OnlyReaderWidensTheUniformInPlace",
     [](const CIRBuilder& ir) {
         TARN_TRY(NarrowUniformAdd(ir));
         // The comparison reads sixteen lanes of a value computed for eight. No other instruction
         // reads r10, so the add can be widened under the same register number.
         return ir.Condition(GREATER).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10), IRImmediate(0u));
     },
     "ADD_F32 (16) nomask r10:x2 f2 = r1.0 #0x3f800000 ?GREATER"},
    // r64 and r65 are the first registers that a pass may take.
    {"SharedUniformIsWidenedAndSplit",
     [](const CIRBuilder& ir) {
         TARN_TRY(NarrowUniformAdd(ir));
         TARN_TRY(ir.Condition(GREATER).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10), IRImmediate(0u)));
         // This reader still wants r10 as a single eight-lane register. The wide result therefore
         // goes to r64 and a split puts its lower half back into r10, leaving this add as it was.
         return ir.Width(8).NoMask().Alu(ADD_F32, IRRegister(20), IRRegister(10), IRRegister(10));
     },
     "ADD_F32 (16) nomask r64:x2 f2 = r1.0 #0x3f800000 ?GREATER\nSPLIT_HALVES (16) nomask r10 r65 = r64:x2\n"
     "ADD_F32 (8) nomask r20 = r10 r10"},
    {"ScalarReadWidensWithRoom",
     [](const CIRBuilder& ir) {
         TARN_TRY(NarrowUniformAdd(ir));
         return CompareScalar(ir, LESS);
     },
     "ADD_F32 (16) nomask r10:x2 f2 = r1.0 #0x3f800000 ?LESS", 63, 128},
    {"ScalarReadStaysUnderPressure",
     [](const CIRBuilder& ir) {
         TARN_TRY(NarrowUniformAdd(ir));
         return CompareScalar(ir, LESS);
     },
     "ADD_F32 (8) nomask r10 = r1.0 #0x3f800000\nCMP_F32 (16) f2 = r10.0 #0", 64, 128},
    {"LanesThatDifferStay",
     [](const CIRBuilder& ir) {
         // Here r1 and r2 vary by lane and the add covers lanes 0 to 7. Widening it would write
         // new values into the upper lanes that the comparison reads.
         TARN_TRY(ir.Width(8).Alu(ADD_F32, IRRegister(10), IRRegister(1), IRRegister(2)));
         return ir.Condition(GREATER).Compare(CMP_F32, IRFlag(g_cFlag), IRRegister(10), IRImmediate(0u));
     },
     "ADD_F32 (8) r10 = r1 r2\nCMP_F32 (16) f2 = r10:x2 #0"},
};

const char* ConditionName(IL_COMPARISON condition)
{
    // Indexed by the enumerator's number, so the names must keep the order of IL_COMPARISON and a
    // new condition needs an entry here. Print filters out NONE before calling.
    constexpr const char* g_cNames[] = {"NONE", "GREATER", "EQUAL", "GREATER_EQUAL", "LESS", "NOT_EQUAL", "LESS_EQUAL"};
    return g_cNames[static_cast<uint32_t>(condition)];
}

std::string Print(const CBasicBlock& block)
{
    std::string text;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        // This has to come before the cast below, because the end of the program reports the ALU
        // kind without being a CIRAluInstruction.
        if (instruction.Opcode() == END_THREAD)
            continue;
        std::string line = PrintInstruction(instruction);
        if (instruction.Kind() == IR_KIND::ALU)
        {
            // The condition is appended for ALU instructions alone. The texts of remaining
            // comparisons carry none, so a changed condition on one of those shows up in the
            // evaluator's test and not in this text.
            const IL_COMPARISON condition = static_cast<const CIRAluInstruction&>(instruction).GetCondition();
            if (condition != IL_COMPARISON::NONE)
                line += std::string(" ?") + ConditionName(condition);
        }
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

/// The lanes' values of a straight run of the opcodes that the cases use, written apart from the pass: a lane of a
/// register's value is its lane of the program, and a narrow result leaves the lanes above its width as they were.
class CLaneEvaluator
{
public:
    // Holds registers and flags alike, under the number that the operand's Register() gives.
    // Inputs must be filled in before Run. Looking up an absent number adds it with zeros in all
    // lanes, so reading an operand creates its entry too.
    std::map<uint32_t, CLaneValues> registers;

    void Run(const CBasicBlock& block)
    {
        for (const CIRInstruction& instruction : block.Instructions())
            Step(instruction);
    }

private:
    // `order` is the sign that Order returns, so a condition is decided the same way for the three
    // types.
    static bool Holds(IL_COMPARISON condition, int order)
    {
        switch (condition)
        {
        case GREATER: return order > 0;
        case EQUAL: return order == 0;
        case GREATER_EQUAL: return order >= 0;
        case LESS: return order < 0;
        case NOT_EQUAL: return order != 0;
        case LESS_EQUAL: return order <= 0;
        default: ADD_FAILURE() << "no such condition"; return false;
        }
    }

    /// -1, 0 or 1 as `left` is below, equal to or above `right`, read as the type.
    static int Order(uint32_t left, uint32_t right, IR_TYPE type)
    {
        // The sign of a difference decides the order. Integers are widened to 64 bits first:
        // INT32_MIN - 1 would overflow in 32 bits, and an unsigned 0 - 5 would wrap to a large
        // positive number.
        const auto sign = [](auto value) { return value < 0 ? -1 : value > 0 ? 1 : 0; };
        if (type == IR_TYPE::F32)
            return sign(std::bit_cast<float>(left) - std::bit_cast<float>(right));
        if (type == IR_TYPE::I32)
            return sign(int64_t{static_cast<int32_t>(left)} - static_cast<int32_t>(right));
        return sign(int64_t{left} - int64_t{right});
    }

    uint32_t Read(const SIROperand& source, uint32_t lane, IR_TYPE type)
    {
        // A scalar source gives lane 0 to every lane. The element's own number is not looked at,
        // which suits the cases because they use element 0.
        uint32_t value = source.IsImmediate() ? source.Immediate() : registers[source.Register()][source.IsScalar() ? 0 : lane];
        if (source.IsImmediate())
            return value;
        if (type == IR_TYPE::F32)
        {
            // The absolute value is taken before the negation, so a source with both reads as
            // -|x|. For floats both work on the sign bit alone: -2.0 is 0xC0000000 and becomes
            // 0x40000000, which is 2.0.
            if (source.IsAbsolute())
                value &= 0x7FFFFFFFu;
            if (source.IsNegated())
                value ^= 0x80000000u;
        }
        else
        {
            // Unsigned subtraction wraps, so INT32_MIN stays 0x80000000 instead of overflowing a
            // signed type.
            if (source.IsAbsolute() && static_cast<int32_t>(value) < 0)
                value = 0u - value;
            if (source.IsNegated())
                value = 0u - value;
        }
        return value;
    }

    // Takes and returns raw bits. The integer add is unsigned and wraps: the inputs below include
    // -1 + INT32_MIN, which gives 0x7FFFFFFF.
    static uint32_t Compute(IR_OPCODE opcode, uint32_t a, uint32_t b)
    {
        switch (opcode)
        {
        case ADD_F32: return std::bit_cast<uint32_t>(std::bit_cast<float>(a) + std::bit_cast<float>(b));
        case MUL_F32: return std::bit_cast<uint32_t>(std::bit_cast<float>(a) * std::bit_cast<float>(b));
        case ADD_I32: return a + b;
        case AND: return a & b;
        default: ADD_FAILURE() << "no evaluation for the opcode"; return 0;
        }
    }

    // The type decides how modifiers apply and how results compare with zero. AND and CMP_U32 fall
    // to the default and are read as unsigned.
    static IR_TYPE TypeOf(IR_OPCODE opcode)
    {
        switch (opcode)
        {
        case ADD_F32:
        case MUL_F32:
        case CMP_F32: return IR_TYPE::F32;
        case ADD_I32:
        case CMP_I32: return IR_TYPE::I32;
        default: return IR_TYPE::U32;
        }
    }

    void Step(const CIRInstruction& instruction)
    {
        // A channel group is eight lanes, so an eight-lane instruction in group 1 writes lanes 8
        // to 15. The execution mask is not modelled: each lane in the range is computed, with or
        // without NoMask.
        const uint32_t first = instruction.ChannelGroup() * 8;
        const IR_TYPE type = TypeOf(instruction.Opcode());
        if (instruction.Kind() == IR_KIND::SPLIT)
        {
            // Eight lanes a register: the halves of a sixteen-lane value.
            const CLaneValues whole = registers[instruction.Source(0).Register()];
            for (uint32_t lane = 0; lane < 8; ++lane)
            {
                registers[instruction.Destination(0).Register()][lane] = whole[lane];
                registers[instruction.Destination(1).Register()][lane] = whole[8 + lane];
            }
            return;
        }
        if (instruction.Kind() == IR_KIND::COMPARE)
        {
            const auto condition = static_cast<const CIRCompareInstruction&>(instruction).GetCondition();
            for (uint32_t lane = first; lane < first + instruction.Width(); ++lane)
            {
                const bool holds = Holds(
                    condition, Order(Read(instruction.Source(0), lane, type), Read(instruction.Source(1), lane, type), type));
                registers[instruction.FlagDestination().Register()][lane] = holds;
                // The register result is optional. Where present it is a mask, all ones for a lane
                // that holds, so an integer add reads it as -1.
                if (instruction.GetDestinationCount() > 0 && instruction.Destination(0).IsPresent())
                    registers[instruction.Destination(0).Register()][lane] = holds ? ~0u : 0u;
            }
            return;
        }
        // The end of the program is a test instruction, which only says that it is of the ALU kind.
        if (instruction.Kind() != IR_KIND::ALU || instruction.Opcode() == END_THREAD)
            return;
        const auto& alu = static_cast<const CIRAluInstruction&>(instruction);
        for (uint32_t lane = first; lane < first + instruction.Width(); ++lane)
        {
            const uint32_t result =
                Compute(instruction.Opcode(), Read(instruction.Source(0), lane, type), Read(instruction.Source(1), lane, type));
            registers[instruction.Destination(0).Register()][lane] = result;
            // This gives a folded condition its meaning: the result just computed, compared with
            // zero in the opcode's type. It must agree with what the separate comparison did in
            // the unfolded program.
            if (alu.GetCondition() != IL_COMPARISON::NONE)
                registers[instruction.FlagDestination().Register()][lane] = Holds(alu.GetCondition(), Order(result, 0, type));
        }
    }
};

ErrorCode Fold(COptimizer& optimizer, const SFoldCase& test)
{
    return RunPass<CCompareFoldPass>(
        optimizer, [](CCompareFoldPass& pass) { return pass.Run(); }, test.demand, test.budget, g_cLanes);
}

class CompareFolding : public testing::TestWithParam<SFoldCase>
{
};

TEST_P(CompareFolding, FoldsTheComparisonIntoItsProducer)
{
    const SFoldCase& test = GetParam();
    SOneBlockProgram built(g_cLanes);
    ASSERT_TRUE(built.Build(test.build).Succeeded());
    // Taken before the pass runs, to tell afterwards whether anything changed.
    const std::string before = Print(built.Block());
    ASSERT_TRUE(Fold(*built.optimizer, test).Succeeded());
    EXPECT_EQ(Print(built.Block()), test.folded);
    // The optimizer's mark must be right both ways: set after a fold, and clear where the case
    // expects the program to stay.
    EXPECT_EQ(built.optimizer->GetProgramFeatures().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED), Print(built.Block()) != before);
}

TEST_P(CompareFolding, ComputesTheSameFlagsAndValues)
{
    const SFoldCase& test = GetParam();
    SOneBlockProgram original(g_cLanes);
    // Built a second time from the same case, so that folding it leaves the original untouched for
    // comparison.
    SOneBlockProgram folded(g_cLanes);
    ASSERT_TRUE(original.Build(test.build).Succeeded());
    ASSERT_TRUE(folded.Build(test.build).Succeeded());
    ASSERT_TRUE(Fold(*folded.optimizer, test).Succeeded());

    // Values of either sign, zeros of both signs, and some that cancel.
    const float left[] = {-2.0f, -1.0f, 0.0f, 1.0f, 2.5f, -0.0f, 3.0f, -3.0f};
    // Lanes 8 to 15 use this list shifted by one, so the halves of a float sum differ: lane 3 adds
    // 1.0 and -1.0 to zero, while lane 11 adds 1.0 and -2.5 to -1.5.
    const float right[] = {1.0f, 1.0f, 0.0f, -1.0f, -2.5f, 0.0f, 0.5f, 4.0f};
    const int32_t integers[] = {-5, 0, 7, 1, -1, 2, 0, INT32_MIN};
    // Both input sets run for every case, whatever type its opcodes have, so float instructions
    // also meet the integers' bit patterns.
    for (const bool isFloat : {true, false})
    {
        CLaneEvaluator before;
        CLaneEvaluator after;
        for (uint32_t lane = 0; lane < g_cLanes; ++lane)
        {
            const uint32_t index = lane % 8;
            const uint32_t a = isFloat ? std::bit_cast<uint32_t>(left[index]) : static_cast<uint32_t>(integers[index]);
            const uint32_t b = isFloat ? std::bit_cast<uint32_t>(right[(index + lane / 8) % 8])
                                       : static_cast<uint32_t>(integers[(index + 3) % 8]);
            for (CLaneEvaluator* run : {&before, &after})
            {
                run->registers[1][lane] = a;
                run->registers[2][lane] = b;
            }
        }
        before.Run(original.Block());
        after.Run(folded.Block());
        for (const uint32_t read : {g_cFlag, 4u, 10u, 20u})
        {
            // Skips numbers that the original never touched, such as r20 in the cases without a
            // further reader. Registers that the pass added, such as r64, are not in the list, as
            // the original has nothing to compare them with.
            if (!before.registers.contains(read))
                continue;
            // Only the lanes that the original program computed are defined.
            const CLaneValues& expected = before.registers[read];
            // r10 and r20 are compared over eight lanes because some cases compute them at that
            // width. A widened add also fills lanes 8 to 15 of r10, which the original left alone.
            // Flags are compared over all sixteen.
            for (uint32_t lane = 0; lane < (read == 10 || read == 20 ? 8 : g_cLanes); ++lane)
                EXPECT_EQ(after.registers[read][lane], expected[lane]) << "r" << read << " lane " << lane << " float " << isFloat;
        }
    }
}

// GoogleTest builds the test names from these, so a case's name must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, CompareFolding, testing::ValuesIn(g_cFoldCases),
                         [](const auto& test) { return test.param.name; });

TEST(CompareFoldingUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    for (const SFoldCase& test : g_cFoldCases)
    {
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                // The program is built inside the callable, so each attempt starts from a fresh
                // one and destroys it before returning, even when the build or the fold stops
                // halfway.
                SOneBlockProgram built(g_cLanes);
                TARN_TRY(built.Build(test.build));
                return Fold(*built.optimizer, test);
            },
            1, TARN::Test::REFUSAL_REPORT::ANY_FAILURE);
    }
}

} // namespace
} // namespace TARN
