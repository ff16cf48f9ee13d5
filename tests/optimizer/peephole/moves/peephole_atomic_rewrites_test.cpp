// The atomic rewrite of the peephole pass: an atomic whose returned value nothing reads loses its response.
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// r6, the old value of the raw atomic add at address r1 of r2, with its payload in r7; with `readsResult` r6 is stored.
ErrorCode BuildAtomic(SValueProgram& program, IR_OPCODE opcode, bool readsResult)
{
    TARN_TRY(program.Build(readsResult ? "store r6 ; end" : "end", nullptr));
    CRefPtr<CIRMemoryAccessInstructionLoomA> atomic;
    TARN_TRY(CreateMemoryAccessInstruction(atomic, program.optimizer->Pool(), opcode, program.target.GetPlatform(), 8, 1, false,
                                           SHADER_TYPE::COMPUTE, false));
    TARN_REQUIRE(atomic);
    for (SIROperand& source : atomic->Sources())
        source = SIROperand::MakeSource(&source == &atomic->Source(0) ? 1 : 2);
    atomic->SetDestinationOperand(0, SIROperand::MakeDestination(6));
    atomic->SetDestinationOperand(1, SIROperand::MakeDestination(7, atomic->Destination(1).RegisterCount()));
    atomic->SetSurfaceIndex(3);
    return program.Ir(0).Insert(std::move(atomic));
}

ErrorCode RunWithLateMemory(SValueProgram& program, bool dropsUnusedResults)
{
    return RunPass<CPeepholePass>(
        *program.optimizer, [](CPeepholePass& pass) { return pass.Run(PEEPHOLE_MODE::EARLY, false); }, 0u, dropsUnusedResults);
}

/// Nothing reads the old value: the atomic without a response takes its place, with its address, data and binding.
TEST(PeepholeUnusedAtomicResult, BecomesTheAtomicWithoutResponse)
{
    SValueProgram program;
    ASSERT_TRUE(BuildAtomic(program, ATOMIC_ADD_RETURN_RAW, false).Succeeded());
    ASSERT_TRUE(RunWithLateMemory(program, true).Succeeded());
    EXPECT_EQ(program.Find(0, ATOMIC_ADD_RETURN_RAW), nullptr);
    const auto* write = static_cast<const CIRMemoryWriteInstructionLoomA*>(program.Find(0, ATOMIC_ADD_RAW));
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->GetDestinationCount(), 1u);
    EXPECT_TRUE(write->Destination(0).IsRegister(7));
    EXPECT_TRUE(write->Source(0).IsRegister(1));
    EXPECT_EQ(write->GetResourceIndex(), 3u);
}

/// A read old value, an atomic without counterpart, or the pass's late-memory flag clear: the atomic stays.
TEST(PeepholeUnusedAtomicResult, StaysWhenReadOrWithoutCounterpart)
{
    struct SCase
    {
        IR_OPCODE opcode;
        bool readsResult;
        bool dropsUnusedResults;
    };
    for (const SCase& test : {SCase{ATOMIC_ADD_RETURN_RAW, true, true}, SCase{ATOMIC_DEC_RETURN_RAW, false, true},
                              SCase{ATOMIC_ADD_RETURN_RAW, false, false}})
    {
        SValueProgram program;
        ASSERT_TRUE(BuildAtomic(program, test.opcode, test.readsResult).Succeeded());
        ASSERT_TRUE(RunWithLateMemory(program, test.dropsUnusedResults).Succeeded());
        EXPECT_NE(program.Find(0, test.opcode), nullptr) << static_cast<uint32_t>(test.opcode);
    }
}

/// The counterparts of the first opcode of each run, and an opcode without one.
TEST(PeepholeUnusedAtomicResult, PairsEachAtomicWithItsCounterpart)
{
    EXPECT_EQ(GetAtomicNoReturnOpcode(ATOMIC_ADD_RETURN_RAW), ATOMIC_ADD_RAW);
    EXPECT_EQ(GetAtomicNoReturnOpcode(ATOMIC_MAX_RETURN_RAW_I32), ATOMIC_MAX_RAW_I32);
    EXPECT_EQ(GetAtomicNoReturnOpcode(ATOMIC_XOR_RETURN_TYPED_3D), ATOMIC_XOR_TYPED_3D);
    EXPECT_EQ(GetAtomicNoReturnOpcode(VEC4_ATOMIC_ADD_RETURN_RAW), VEC4_ATOMIC_ADD_RAW);
    EXPECT_EQ(GetAtomicNoReturnOpcode(VEC4_ATOMIC_MAX_RETURN_RAW_I32), VEC4_ATOMIC_MAX_RAW_I32);
    EXPECT_EQ(GetAtomicNoReturnOpcode(VEC4_ATOMIC_AND_RETURN_RAW), VEC4_ATOMIC_AND_RAW);
    EXPECT_FALSE(GetAtomicNoReturnOpcode(ATOMIC_DEC_RETURN_RAW));
    EXPECT_FALSE(GetAtomicNoReturnOpcode(ATOMIC_EXCHANGE_RETURN_RAW));
}

TEST(PeepholeUnusedAtomicResultUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    TARN::Test::FailEachAllocationInTurn([]() -> ErrorCode {
        SValueProgram program;
        TARN_TRY(BuildAtomic(program, ATOMIC_ADD_RETURN_RAW, false));
        return RunWithLateMemory(program, true);
    });
}

} // namespace
} // namespace TARN
