/*
 * Checks which compute loads and stores CDwordAlignmentPass marks as having an address that is a
 * multiple of four. Each case joins a program text to a builder that adds accesses to it; Mark
 * then sets the case's options and runs the pass, and DescribeMarks turns the marks into one
 * string to compare with the expected one. The builders take their addresses from the values that
 * Moves puts into block 0, so Moves has to run before the accesses are added. A last test repeats
 * the first case while allocations fail.
 */
#include "optimizer/passes/messages/dword_alignment.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SAlignmentCase
{
    // Becomes the suffix of the test's name, so it has to be unique in the table and free of
    // blanks.
    const char* name;
    // The stores named here get no letter in `marked`: KnownMultiplesAreMarked stores r20 and r21,
    // yet expects three letters, for the two loads and the one store of its builder.
    const char* text;
    CBlockBuild build;
    /// For each load and store of the first blocks in order: "A" where its address is marked aligned, "-" where not; worked
    /// out by hand.
    const char* marked;
    // Left out, it has loads and stores both tested. A case that gives `{}` replaces it with an
    // empty list.
    std::vector<OPTION> options = {OPTION::MARK_ALIGNED_ACCESSES};
};

ErrorCode Load(const CIRBuilder& ir, uint32_t result, CIRSource address)
{
    // The address is the third source, after r1 and #7, and Store puts it in the same place.
    return ir.AccessResource(COMPUTE_LOAD, {}, {IRRegister(result)}, {IRRegister(1), IRImmediate(7u), address});
}

ErrorCode Store(const CIRBuilder& ir, CIRSource address, uint32_t value)
{
    return ir.AccessResource(COMPUTE_STORE, {}, {}, {IRRegister(1), IRImmediate(7u), address, IRRegister(value)});
}

/// r10 = #8 and r11 = #6, each copied on, then added to.
CBlockBuild Moves()
{
    return [](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0);
        TARN_TRY(ir.Mov(IRRegister(10), IRImmediate(8u)));
        TARN_TRY(ir.Mov(IRRegister(11), IRImmediate(6u)));
        // r12 is 8 by way of r10, a multiple of four that can be known only by following the copy;
        // r13 is 8 + 2 = 10, which is none.
        TARN_TRY(ir.Mov(IRRegister(12), IRRegister(10)));
        TARN_TRY(ir.Alu(ADD_I32, IRRegister(13), IRRegister(12), IRImmediate(2u)));
        return ErrorCode::Ok();
    };
}

CBlockBuild Accesses(std::function<ErrorCode(const CIRBuilder&)> accesses)
{
    // Captures by copy, because the builder runs long after this call has returned.
    return [=](SValueProgram& program) {
        TARN_TRY(Moves()(program));
        return accesses(program.Ir(0));
    };
}

const SAlignmentCase g_cAlignmentCases[] = {
    {"KnownMultiplesAreMarked", "store r20 r21 ; end", Accesses([](const CIRBuilder& ir) {
         // The addresses are 8 through a copy, 16 as an immediate and 8 from its own move.
         TARN_TRY(Load(ir, 20, IRRegister(12)));
         TARN_TRY(Load(ir, 21, IRImmediate(16u)));
         return Store(ir, IRRegister(10), 2);
     }),
     "A A A"},
    {"OtherValuesAreNot", "store r20 r21 r22 ; end", Accesses([](const CIRBuilder& ir) {
         // The values are 6, 6 and 10, and each leaves 2 when divided by four.
         TARN_TRY(Load(ir, 20, IRRegister(11)));
         TARN_TRY(Load(ir, 21, IRImmediate(6u)));
         TARN_TRY(Load(ir, 22, IRRegister(13)));
         // A register with no definition comes from outside the program.
         return Store(ir, IRRegister(5), 2);
     }),
     "- - - -"},
    {"OnlyLoadsAreTested",
     "store r20 ; end",
     Accesses([](const CIRBuilder& ir) {
         // Load and store share the address 8, so only the option can make their marks differ.
         TARN_TRY(Load(ir, 20, IRRegister(12)));
         return Store(ir, IRRegister(12), 2);
     }),
     "A -",
     {OPTION::MARK_ALIGNED_LOADS}},
    {"OnlyStoresAreTested",
     "store r20 ; end",
     Accesses([](const CIRBuilder& ir) {
         TARN_TRY(Load(ir, 20, IRRegister(12)));
         return Store(ir, IRRegister(12), 2);
     }),
     "- A",
     {OPTION::MARK_ALIGNED_STORES}},
    {"NothingIsTestedWithoutTheOptions",
     "store r20 ; end",
     Accesses([](const CIRBuilder& ir) { return Load(ir, 20, IRRegister(12)); }),
     "-",
     {}},
    // A wide product of 8 has a low result that is a multiple of four, but a high result of any value.
    {"OnlyTheLowResultOfAWideProductIsAMultiple", "store r20 r21 r22 ; end",
     [](SValueProgram& program) {
         TARN_TRY(Moves()(program));
         const CIRBuilder ir = program.Ir(0);
         // Destination 0 is the high result and destination 1 the low one. Factor 10 gives 8 * r5
         // in r16 (high) and r26 (low); factor 11 gives 6 * r5 in r17 and r27. Only r26 is sure to
         // be a multiple of four, whatever r5 holds.
         for (const uint32_t factor : {10u, 11u})
         {
             CRefPtr<CIRAluInstruction> product;
             TARN_TRY(ir.Alu(MUL_WIDE_U32, IRRegister(factor + 6), {IRRegister(factor), IRRegister(5)}, &product));
             // The product leaves the chains before its second destination changes and is recorded
             // again afterwards, so that they list it under the new register.
             TARN_TRY(product->RemoveFromDefUse(program.optimizer->Chains()));
             product->SetDestinationRegister(1, factor + 16);
             TARN_TRY(product->RecordDefsAndUses(program.optimizer->Chains()));
         }
         TARN_TRY(Load(ir, 20, IRRegister(16)));
         TARN_TRY(Load(ir, 21, IRRegister(26)));
         return Load(ir, 22, IRRegister(27));
     },
     "- A -"},
    // A shift by 2 makes a multiple of four; one by 33 is a shift by 1.
    {"ShiftCountsAreTakenModulo32", "store r20 r21 ; end", Accesses([](const CIRBuilder& ir) {
         // r16 is 6 << 2 = 24 and r17 is 6 << 1 = 12. The second is a multiple of four as well,
         // yet stays unmarked: a "-" says that there is no mark, not that the address is
         // misaligned.
         TARN_TRY(ir.Alu(SHL, IRRegister(16), IRRegister(11), IRImmediate(2u)));
         TARN_TRY(ir.Alu(SHL, IRRegister(17), IRRegister(11), IRImmediate(33u)));
         TARN_TRY(Load(ir, 20, IRRegister(16)));
         return Load(ir, 21, IRRegister(17));
     }),
     "A -"},
    // The address comes round the loop from an addition of 2: the fixed point sees it, sweep after sweep.
    {"ValueCarriedRoundALoop", "store r20 ; loop ; L1: ; break_if L2 r5 ; endloop L1 ; L2: ; end",
     [](SValueProgram& program) {
         TARN_TRY(Moves()(program));
         TARN_TRY(Load(program.Ir(0), 20, IRRegister(14)));
         // r14 and r15 depend on each other, so neither can be judged alone. The addition of 2
         // rules out r15, and through the move r14, which the load in block 0 has as its address.
         TARN_TRY(program.Ir(1).Mov(IRRegister(14), IRRegister(15)));
         return program.Ir(1).Alu(ADD_I32, IRRegister(15), IRRegister(14), IRImmediate(2u));
     },
     "-"},
};

std::string DescribeMarks(const SValueProgram& program)
{
    std::string text;
    for (const CRefPtr<CBasicBlock>& block : program.Graph().Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            // The test of the kind is what makes the cast below valid.
            if (instruction.Kind() == IR_KIND::COMPUTE_RESOURCE)
                text += std::string(text.empty() ? "" : " ") +
                        (static_cast<const CIRComputeResourceInstruction&>(instruction).IsOffsetAligned() ? "A" : "-");
        }
    }
    return text;
}

ErrorCode Mark(SValueProgram& program, const std::vector<OPTION>& options)
{
    // The options have to be in place before the pass runs; an empty list leaves them as the
    // program was built.
    for (const OPTION option : options)
        program.optimizer->Options().Set(option, 1);
    return RunPass<CDwordAlignmentPass>(*program.optimizer, [](CDwordAlignmentPass& pass) { return pass.Run(); });
}

class DwordAlignment : public testing::TestWithParam<SAlignmentCase>
{
};

TEST_P(DwordAlignment, MarksAddressesKnownToBeMultiplesOfFour)
{
    const SAlignmentCase& test = GetParam();
    SValueProgram program(8, RENDER_CORE_FAMILY::LOOM_D);
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(Mark(program, test.options).Succeeded());
    EXPECT_EQ(DescribeMarks(program), test.marked);
    // Marking an address does not count as a change to the program, even in the cases where marks
    // are set.
    EXPECT_FALSE(program.optimizer->Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
}

INSTANTIATE_TEST_SUITE_P(Programs, DwordAlignment, testing::ValuesIn(g_cAlignmentCases),
                         [](const auto& test) { return test.param.name; });

TEST(DwordAlignmentUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    const SAlignmentCase& test = g_cAlignmentCases[0];
    TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
        // Each attempt builds a program of its own, so nothing carries over from a failed one, and
        // the allocations of the build are refused in turn too.
        SValueProgram program(8, RENDER_CORE_FAMILY::LOOM_D);
        TARN_TRY(program.Build(test.text, test.build));
        return Mark(program, test.options);
    });
}

} // namespace
} // namespace TARN
