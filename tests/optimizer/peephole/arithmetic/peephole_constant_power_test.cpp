#include "tests/optimizer/peephole/arithmetic/peephole_float_bench.h"

namespace TARN
{
namespace
{

/// The opcodes of the block after the pass, and the source and destination of its last instruction before the end.
std::string ExpandPower(SIROperand base, uint32_t exponent, uint32_t cost, std::string* last = nullptr,
                        std::string* first = nullptr)
{
    SPeepholeCase test = {"",
                          "store r5 ; end",
                          Power(base, exponent, cost),
                          {OPTION::EXPAND_CONSTANT_POWER},
                          PEEPHOLE_MODE::EARLY,
                          ALLOWS_UNSAFE_MATH,
                          ""};
    SValueProgram program;
    EXPECT_TRUE(BuildAndRun(test, program, nullptr).Succeeded());
    std::string opcodes;
    const CIRInstruction* final = nullptr;
    for (const CIRInstruction& instruction : program.Block(0).Instructions())
    {
        if (instruction.IsRemoved() || IsAnyOf(instruction.Opcode(), ADD_I32, END_THREAD))
            continue;
        opcodes +=
            (opcodes.empty() ? "" : " ") + PrintInstruction(instruction).substr(0, PrintInstruction(instruction).find(' '));
        if (first && !final)
            *first = PrintInstruction(instruction);
        final = &instruction;
    }
    if (last && final)
        *last = PrintInstruction(*final);
    return opcodes;
}

constexpr uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

/// Each exponent's chain, worked out by squaring by hand: x^4 = (x^2)^2, x^5.5 = x^4 * sqrt(x) * x, x^-3 = 1 / (x^2 * x).
TEST(PeepholeConstantPower, ExpandsWithinTheCost)
{
    struct SCase
    {
        float exponent;
        uint32_t cost;
        const char* expected; ///< empty: the power stays
    };
    const SCase cases[] = {
        {4.0f, 2, "MOV MUL_F32 MUL_F32 MOV MOV"},
        {4.0f, 1, "POW_F32"},
        {5.5f, 6, "MOV MUL_F32 MUL_F32 MOV SQRT_F32 MUL_F32 MUL_F32 MOV"},
        {5.5f, 5, "POW_F32"},
        {-3.0f, 5, "MOV MUL_F32 MOV MUL_F32 RCP_F32 MOV"},
        {0.5f, 2, "MOV SQRT_F32 MOV"},
        {-0.5f, 0, "MOV RSQ_F32 MOV"},
        {0.0f, 0, "MOV"},
        {-0.0f, 0, "MOV"},
        {1024.0f, 10, "MOV MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MUL_F32 MOV MOV"},
        {1024.5f, 100, "POW_F32"},
        {2000.0f, 100, "POW_F32"},
        {3.25f, 100, "POW_F32"},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(ExpandPower(SIROperand::MakeSource(1), Bits(test.exponent), test.cost), test.expected) << test.exponent;
}

/// The chain starts from |x| and ends in the power's destination; a constant base of 1, -1 or 0 is a move.
TEST(PeepholeConstantPower, ReadsTheMagnitudeAndWritesTheDestination)
{
    SIROperand negated = SIROperand::MakeSource(1);
    negated.SetNegated();
    std::string last;
    std::string first;
    EXPECT_EQ(ExpandPower(negated, Bits(1.0f), 0, &last, &first), "MOV MOV MOV");
    EXPECT_NE(first.find("= |r1|"), std::string::npos) << first;
    EXPECT_EQ(last.substr(0, last.find('=')), "MOV (8) r5 ");
    EXPECT_EQ(ExpandPower(SIROperand::MakeImmediate(Bits(-1.0f)), Bits(7.0f), 0, &last), "MOV");
    EXPECT_EQ(last, "MOV (8) r5 = #0x3f800000");
    EXPECT_EQ(ExpandPower(SIROperand::MakeImmediate(Bits(0.0f)), Bits(2.0f), 0, &last), "MOV");
    EXPECT_EQ(last, "MOV (8) r5 = #0");
    // 0 to the power 0 is 1, and to a negative power infinite: not 0.
    EXPECT_EQ(ExpandPower(SIROperand::MakeImmediate(Bits(0.0f)), Bits(0.0f), 0), "MOV");
    EXPECT_EQ(ExpandPower(SIROperand::MakeImmediate(Bits(0.0f)), Bits(-2.0f), 0), "POW_F32");
}

} // namespace
} // namespace TARN
