#include "tests/optimizer/peephole/arithmetic/peephole_float_bench.h"

namespace TARN
{
namespace
{

/// x·p·B + x·q·E + x·2·r is x · (p·B + q·E + 2·r): the chain keeps its shape without x, and one multiply by x follows it.
TEST(PeepholeMadChain, MultipliesByTheSharedFactorOnce)
{
    SValueProgram program;
    ASSERT_TRUE(BuildAndRun(MadChainCase(0, ALLOWS_UNSAFE_MATH), program, nullptr).Succeeded());
    std::vector<std::string> lines;
    const CIRInstruction* scaled = nullptr;
    for (const CIRInstruction& instruction : program.Block(0).Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        lines.push_back(PrintInstruction(instruction));
        if (instruction.Opcode() == MUL_F32 && instruction.Source(1).IsRegister(11))
            scaled = &instruction;
    }
    ASSERT_NE(scaled, nullptr);
    const std::string product = "r" + std::to_string(scaled->Destination(0).Register());
    const std::vector<std::string> expected = {
        "ADD_I32 (8) = " + product,    "MUL_F32 (8) r7 = r8 #0x40000000",      "MAD_F32 (8) r9 = r3 r10 r7",
        "MAD_F32 (8) r11 = r2 r12 r9", "MUL_F32 (8) " + product + " = r1 r11", "END_THREAD (8) =",
    };
    EXPECT_EQ(lines, expected);
}

/// Every member of the chain is read by the next one alone and saturates nothing; otherwise the chain stays as it is.
TEST(PeepholeMadChain, StaysWhenAMemberIsReadElsewhereOrSaturates)
{
    for (const uint32_t member : {4u, 5u, 6u, 7u, 9u})
    {
        SCOPED_TRACE(member);
        ExpectRewriteOrDecline(MadChainCase(member, ALLOWS_UNSAFE_MATH));
        ExpectRewriteOrDecline(MadChainCase(0, ALLOWS_UNSAFE_MATH, member));
    }
    ExpectRewriteOrDecline(MadChainCase(0, ALLOWS_UNSAFE_MATH, 11));
}

/// A product read elsewhere keeps x; without the liberty of unsafe math the rounding of the regrouped sum is another.
TEST(PeepholeMadChain, StaysWhenAProductIsReadElsewhereOrWithoutUnsafeMath)
{
    for (const SPeepholeCase& test : {MadChainCase(4, ALLOWS_UNSAFE_MATH), MadChainCase(0, 0)})
        ExpectRewriteOrDecline(test);
}

TEST(PeepholeMadChainUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    const SPeepholeCase cases[] = {MadChainCase(0, ALLOWS_UNSAFE_MATH)};
    ExpectRefusalsReported(cases);
}

} // namespace
} // namespace TARN
