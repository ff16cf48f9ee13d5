/*
 * Checks how CMemoryAccessExpansionPass replaces an atomic add that every lane makes at one
 * address with a prefix sum, a single add of the total and a step that gives each lane its own old
 * value. The builders insert the atomic ahead of the store of r20, the pass runs, and the printed
 * program is compared with the expected text. Cases with a varying address, a pixel shader or an
 * atomic or have to come out with the atomic as it was. The last test repeats all the cases while
 * allocations fail.
 */
#include "optimizer/passes/messages/memory_access_expansion.h"

#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

struct SExpansionCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    // The whole program as printed after the pass; where the atomic stays, it still writes r20
    // itself.
    const char* expanded; ///< worked out by hand
    // What to expect of the instruction that defines the address r1: an ADD_I32 has to be PINNED,
    // a MOV_IMM has to run without the mask.
    bool pinsProducer = false;
};

/// r20 takes what an atomic of `opcode` at `address` of binding 7 read before it added r6; its payload is r30.
CBlockBuild Atomic(IR_OPCODE opcode, CIRSource address, uint32_t addressStamp = g_cStampUnset)
{
    // Only some cases define r1, hence the test for a producer. The stamp is all that separates
    // the uniform case from the varying one: both compute r1 = r2 + r2, and the default stamp
    // leaves it varying.
    return [opcode, address, addressStamp](SValueProgram& program) {
        if (CIRInstruction* producer = program.optimizer->Chains().GetDefinition(1))
            producer->SetStamp(addressStamp);
        // The atomic goes in front of the store, which reads the r20 defined here.
        return program.BeforeStore(0).AccessResource(opcode, {}, {IRRegister(20), IRRegister(30)},
                                                     {IRImmediate(7u), address, IRRegister(6)});
    };
}

/// r20 takes what a raw view's atomic add at `address` read before it added r6; its payload is r30.
CBlockBuild DataPortAtomic(CIRSource address, SHADER_TYPE stage = SHADER_TYPE::COMPUTE)
{
    // Unlike in Atomic, the address is the first source, as there is no binding. For a pixel
    // shader the atomic also reads r0, and its payload at r30 takes three registers instead of
    // two.
    return [address, stage](SValueProgram& program) {
        CRefPtr<CIRMemoryAccessInstructionLoomA> atomic;
        TARN_TRY(program.BeforeStore(0).Load(ATOMIC_ADD_RETURN_RAW, {.stage = stage}, {IRRegister(20), IRRegister(30)},
                                             {address, IRRegister(6)}, &atomic));
        // The kind of the resource is not among the options passed above, so it is set on the
        // instruction once that exists.
        atomic->SetResourceKind(IL_REGISTER_TYPE::UAV);
        return ErrorCode::Ok();
    };
}

/// r1 = 8 in every lane.
CBlockBuild MoveEightThen(const CBlockBuild& build)
{
    return [build](SValueProgram& program) {
        // Goes to the very start of block 0, before `build` adds the atomic, so that r1 is defined
        // ahead of its reader.
        TARN_TRY(program.Ir(0).Before(program.Block(0).begin()).Alu(MOV_IMM, IRRegister(1), IRImmediate(8u)));
        return build(program);
    };
}

// With operands 3, 5 and 2 in three lanes and an old value of 100, memory ends at 110 and the
// lanes get 100, 103 and 108, as if they had added one after the other. This holds only if all the
// lanes use the same address, since the total goes to one place. In the expanded programs r64
// feeds the atomic, and r66 takes the old value in place of r20.
const SExpansionCase g_cExpansionCases[] = {
    // One lane adds the sum of the lanes' operands; each lane gets the old value plus the sum of the lanes before it.
    {"AtomicAtAnImmediateAddressExpands", "store r20 ; end", Atomic(COMPUTE_ATOMIC_ADD_ADDR32, IRImmediate(0u)),
     "B0: PREFIX_SUM (8) nomask r64 r65 = r6 ; COMPUTE_ATOMIC_ADD_ADDR32 (8) nomask r66 r30:x2 = #0x7 #0 r64 ; "
     "PREFIX_RECOMBINE (8) r20 = r64 r66 r6 ; ADD_I32 (8) = r20 ; END_THREAD (8) ="},
    {"AtomicAtAUniformAddressExpands", "r1 = r2 r2 ; store r20 ; end",
     Atomic(COMPUTE_ATOMIC_ADD_ADDR32, IRRegister(1), g_cStampUniform),
     "B0: ADD_I32 (8) r1 = r2 r2 ; PREFIX_SUM (8) nomask r64 r65 = r6 ; "
     "COMPUTE_ATOMIC_ADD_ADDR32 (8) nomask r66 r30:x2 = #0x7 r1 r64 ; PREFIX_RECOMBINE (8) r20 = r64 r66 r6 ; "
     "ADD_I32 (8) = r20 ; END_THREAD (8) =",
     true},
    {"AtomicAtAVaryingAddressStays", "r1 = r2 r2 ; store r20 ; end", Atomic(COMPUTE_ATOMIC_ADD_ADDR32, IRRegister(1)),
     "B0: ADD_I32 (8) r1 = r2 r2 ; COMPUTE_ATOMIC_ADD_ADDR32 (8) r20 r30:x2 = #0x7 r1 r6 ; ADD_I32 (8) = r20 ; END_THREAD (8) ="},
    {"DataPortAtomicAtAnImmediateAddressExpands", "store r20 ; end", DataPortAtomic(IRImmediate(0u)),
     "B0: PREFIX_SUM (8) nomask r64 r65 = r6 ; ATOMIC_ADD_RETURN_RAW (8) nomask r66 r30:x2 = #0 r64 ; "
     "PREFIX_RECOMBINE (8) r20 = r64 r66 r6 ; ADD_I32 (8) = r20 ; END_THREAD (8) ="},
    // The lane that sends may be a disabled one: the move of the address runs on every lane.
    {"DataPortAtomicAtAMovedImmediateExpands", "store r20 ; end", MoveEightThen(DataPortAtomic(IRRegister(1))),
     "B0: MOV_IMM (8) nomask r1 = #0x8 ; PREFIX_SUM (8) nomask r64 r65 = r6 ; "
     "ATOMIC_ADD_RETURN_RAW (8) nomask r66 r30:x2 = r1 r64 ; PREFIX_RECOMBINE (8) r20 = r64 r66 r6 ; ADD_I32 (8) = r20 ; "
     "END_THREAD (8) =",
     true},
    {"DataPortAtomicAtAVaryingAddressStays", "r1 = r2 r2 ; store r20 ; end", DataPortAtomic(IRRegister(1)),
     "B0: ADD_I32 (8) r1 = r2 r2 ; ATOMIC_ADD_RETURN_RAW (8) r20 r30:x2 = r1 r6 ; ADD_I32 (8) = r20 ; END_THREAD (8) ="},
    {"PixelAtomicStays", "store r20 ; end", DataPortAtomic(IRImmediate(0u), SHADER_TYPE::PIXEL),
     "B0: ATOMIC_ADD_RETURN_RAW (8) r20 r30:x3 = #0 r6 r0 ; ADD_I32 (8) = r20 ; END_THREAD (8) ="},
    // An or of all the lanes' operands is no sum.
    {"AtomicOrStays", "store r20 ; end", Atomic(COMPUTE_ATOMIC_OR_ADDR32, IRImmediate(0u)),
     "B0: COMPUTE_ATOMIC_OR_ADDR32 (8) r20 r30:x2 = #0x7 #0 r6 ; ADD_I32 (8) = r20 ; END_THREAD (8) ="},
};

class MemoryAccessExpansion : public testing::TestWithParam<SExpansionCase>
{
};

TEST_P(MemoryAccessExpansion, SumsTheLanesOfAtomicsAtOneAddress)
{
    const SExpansionCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    ASSERT_TRUE(RunPass<CMemoryAccessExpansionPass>(*program.optimizer, [](CMemoryAccessExpansionPass& pass) {
                    return pass.Run();
                }).Succeeded());
    EXPECT_EQ(program.Print(), test.expanded);
    // The store of r20 is an ADD_I32 too, but one without a destination. The count keeps it out of
    // the check in the cases that compute no r1.
    if (const CIRInstruction* producer = program.Find(0, ADD_I32); producer && producer->GetDestinationCount() != 0)
    {
        // Of the two cases that compute r1 by an addition, the uniform one expects the flag and
        // the varying one expects it to be absent.
        EXPECT_EQ(producer->HasFlag(INSTRUCTION_FLAG::PINNED), test.pinsProducer);
    }
    // Only the case built with MoveEightThen has such a move; the others skip this check.
    if (const CIRInstruction* producer = program.Find(0, MOV_IMM))
    {
        EXPECT_EQ(producer->IsNoMask(), test.pinsProducer);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryAccessExpansion, testing::ValuesIn(g_cExpansionCases),
                         [](const auto& test) { return test.param.name; });

TEST(MemoryAccessExpansionUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    // Goes through the cases that stay unexpanded as well, so failures on the way to leaving an
    // atomic alone are covered too.
    for (const SExpansionCase& test : g_cExpansionCases)
    {
        // Names the case in a failure message, which the loop would otherwise hide.
        SCOPED_TRACE(test.name);
        TARN::Test::FailEachAllocationInTurn(
            [&]() -> ErrorCode {
                // Built anew for each attempt, so that a program left half rewritten by a refused
                // allocation is never used again.
                SValueProgram program;
                TARN_TRY(program.Build(test.text, test.build));
                return RunPass<CMemoryAccessExpansionPass>(*program.optimizer,
                                                           [](CMemoryAccessExpansionPass& pass) { return pass.Run(); });
            },
            1, TARN::Test::REFUSAL_REPORT::ANY_FAILURE);
    }
}

} // namespace
} // namespace TARN
