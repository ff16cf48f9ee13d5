#include "ir/kinds/flow/call_instruction.h"
#include "native/kernel/branch_words.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

CRefPtr<CIRCallInstructionBranching> Create(CIRBench& bench, IR_OPCODE opcode)
{
    return MADE(CreateCallInstruction, bench.pool, opcode, bench.Platform(), 16, 1, 0);
}

std::string Lower(RENDER_CORE_FAMILY family, IR_OPCODE opcode, const char* operands, bool switchesThread = false)
{
    CIRBench bench(family);
    bench.target.Set(WORKAROUND::THREAD_SWITCH_ON_CALL, switchesThread);
    return bench.Lower(Create(bench, opcode), operands);
}

TEST(CallInstruction, KeepsTheReturnAddressInASaveSlot)
{
    EXPECT_EQ(Lower(LOOM_B, CALL, "= #7 #2 r20"), Listing({"call (2) r20.2:d null:d imm:d jump=7"}));
    EXPECT_EQ(Lower(LOOM_C, CALL, "= #7 #0 r20", true),
              Listing({"call (16) r20:d null:d imm:d jump=7", "mov (8) null:ud r127:ud {nomask switch}"}));
    EXPECT_EQ(Lower(LOOM_A, RETURN, "= #2 r20"), Listing({"return (2) null:d r20.2:d"}));
    EXPECT_EQ(Lower(LOOM_D, RETURN_ROUTINE, "= #2 r20"), Listing({"return (16) null:d r20.2<2;2,1>:d"}));
}

TEST(CallInstruction, KeepsTheReturnAddressOnTheStack)
{
    EXPECT_EQ(Lower(LOOM_A, INIT_CALL_STACK, "= r20"), Listing({"mov (1) r20:uw 0x288:ud"}));
    EXPECT_EQ(Lower(LOOM_A, CALL, "= #7 #-1 r20", true),
              Listing({"mov (1) a0.7:uw r20:uw {nomask}", "add (1) r20:uw r20:uw 0x8:uw {nomask}",
                       "call (2) r[a0.7]:d null:d imm:d jump=7 {switch}"}));
    EXPECT_EQ(Lower(LOOM_C, RETURN, "= #-1 r20"), Listing({"add (1) r20:w r20:w -8:w {nomask}", "mov (1) a0.7:uw r20:uw {nomask}",
                                                           "return (2) null:d r[a0.7]:d", "add (1) r20:w r20:w 8:w {nomask}"}));

    // In the upper half of a register the pointer must stay out of the lower one.
    CIRBench bench(LOOM_A);
    bench.kernelKind = BENCH_KERNEL::VEC4_HALF_REGISTERS;
    EXPECT_EQ(bench.Lower(Create(bench, INIT_CALL_STACK), "= r41"), Listing({"mov (1) r20.8:uw 0x298:ud"}));
}

TEST(CallInstruction, InterfaceBranchesByRegister)
{
    EXPECT_EQ(Lower(LOOM_B, CALL_INTERFACE, "= r5:e3 #1 #2"), Listing({"diverge (1) ip:ud r5.3:d {switch}"}));
    EXPECT_EQ(Lower(LOOM_C, CALL_INTERFACE_ALT, "= r5 #1 #2"), Listing({"diverge (16) ip:ud r5<0>:d"}));
    EXPECT_EQ(Lower(LOOM_A, RETURN_BODY, "r9 = #7"),
              Listing({"mov (1) r9:ud 0x7:ud {nomask}", "converge (1) ip:ud r9:d {switch}"}));
    EXPECT_EQ(Lower(LOOM_B, RETURN_BODY, "r9 = #7"),
              Listing({"mov (2) r9:ud 0x7:ud {nomask}", "converge (2) ip:ud r9:d {switch}"}));
    EXPECT_EQ(Lower(LOOM_D, RETURN_BODY, "r9 = #7"),
              Listing({"mov (2) r9:ud 0x7:ud {nomask}", "converge (16) ip:ud r9<2;2,1>:d"}));
}

TEST(CallInstruction, ANearConvergingBranchLosesItsRegisterAndResolvesBothTargets)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        auto& branch = bench.Append(Create(bench, RETURN_BODY), "r9 = #7");
        bench.Append(Create(bench, SUBROUTINE_ENTRY), "=");
        branch.SetSpan(1366);
        bench.Fold(branch);
        EXPECT_EQ(branch.GetDestinationCount(), 1u);
        branch.SetSpan(1365);
        bench.Fold(branch);
        EXPECT_TRUE(branch.GetDestinationCount() == 0 && !bench.chains->GetDefinition(9));

        bench.LowerBlock();
        ExpectOk(bench.kernel->AddLabel(7));
        ExpectOk(bench.kernel->ResolveBranches());
        std::span<SNativeWord> code;
        ExpectOk(bench.kernel->GetWords(code));
        const std::optional<SBranchOffsets> targets = GetBranchFormat(*bench.kernel).ReadTargets(code[0], 0);
        EXPECT_TRUE(targets && targets->jump == 32 && targets->update == 32) << bench.Print();
    }
}

TEST(CallInstruction, AConvergingBranchStartsWithoutASpan)
{
    CIRBench bench;
    auto& branch = bench.Append(Create(bench, RETURN_BODY), "r9 = #7");
    EXPECT_EQ(branch.GetSpan(), 0u);
    bench.Fold(branch);
    EXPECT_EQ(branch.GetDestinationCount(), 0u);
}

TEST(CallInstruction, OnlyInterfaceCallsHaveBranchTargets)
{
    CIRBench bench;
    const uint32_t functions[] = {4, 5};
    std::span<const uint32_t> found;
    const auto call = Create(bench, CALL_INTERFACE);
    EXPECT_FALSE(call->GetBranchTargets(found).Succeeded());
    ExpectOk(call->SetBranchTargets(functions));
    ExpectOk(call->Clone()->GetBranchTargets(found));
    EXPECT_TRUE(found.data() == functions && found.size() == 2);
    EXPECT_FALSE(Create(bench, CALL)->SetBranchTargets(functions).Succeeded());
}

TEST(CallInstruction, EveryOpcodeLowersOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const IR_OPCODE opcode : {INIT_CALL_STACK, CALL, SUBROUTINE_ENTRY, RETURN, RETURN_ROUTINE, CALL_INTERFACE,
                                       CALL_INTERFACE_ALT, RETURN_BODY, LABEL_BODY})
        {
            const std::string code = bench.LowerAnywhere(Create(bench, opcode)->Clone());
            EXPECT_TRUE(code.find("status") == code.npos && code.empty() == (opcode == LABEL_BODY)) << code;
        }
        EXPECT_FALSE(Create(bench, CALL_ROUTINE));
    }
}

} // namespace
} // namespace TARN
