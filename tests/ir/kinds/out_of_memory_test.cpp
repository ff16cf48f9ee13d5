// Whichever allocation is refused, an instruction of any kind reports it, and what was there before stays usable.
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/memory/simd_memory_instruction.h"
#include "tests/ir/kinds/every_kind.h"
#include "tests/support/allocation_failure.h"

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// What a kernel's buffer allocates at a time.
constexpr uint32_t g_cChunkBytes = 4096;

std::vector<SIROperand> OperandsOf(CIRInstruction& instruction)
{
    std::vector<SIROperand> operands(instruction.DestinationSlots().begin(), instruction.DestinationSlots().end());
    operands.insert(operands.end(), instruction.SourceSlots().begin(), instruction.SourceSlots().end());
    return operands;
}

class KindsOutOfMemory : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
protected:
    /// Runs `attempt` with its first allocation refused, then its second, and so on, each time after `prepare`, which may
    /// allocate freely; `checkFailure` follows each refusal. Returns the number of allocations.
    uint32_t RefuseEachAllocation(auto prepare, auto attempt, auto checkFailure)
    {
        for (uint32_t permitted = 0;; ++permitted)
        {
            prepare();
            watch.FailAfter(permitted);
            const ErrorCode status = attempt();
            watch.StopFailing();
            const ErrorCode refused = recordsLinkage && status == ErrorCode::Failed() ? status : ErrorCode::OutOfMemory();
            EXPECT_EQ(status.word, (watch.HasFailed() ? refused : ErrorCode::Ok()).word) << "allocation " << permitted;
            if (!watch.HasFailed())
                return permitted;
            checkFailure();
        }
    }

    uint32_t RefuseEachAllocation(auto prepare, auto attempt)
    {
        return RefuseEachAllocation(prepare, attempt, [] {});
    }

    /// Lets the buffer run out at each machine instruction in turn, so that every append of a sequence gets to fail.
    void CheckLowering(const CIRInstruction& instruction)
    {
        if (!instruction.EmitNative(bench->NewKernel()).Succeeded())
            return;
        const uint32_t codeBytes = bench->buffer.Size();
        const auto lower = [&] { return instruction.EmitNative(*bench->kernel); };
        RefuseEachAllocation([&] { bench->NewKernel(); }, lower);
        for (uint32_t room = g_cNativeWordSize; room < codeBytes; room += g_cNativeWordSize)
        {
            const auto fillBuffer = [&] {
                bench->NewKernel();
                EXPECT_TRUE(bench->buffer.Allocate(g_cChunkBytes - room));
            };
            EXPECT_NE(RefuseEachAllocation(fillBuffer, lower), 0u);
        }
    }

    void CheckCreatingCloningAndLowering(const InstructionFactory& create)
    {
        CIRInstructionRef original, copy;
        EXPECT_NE(RefuseEachAllocation([] {}, [&] { return ErrorCode::Allocated(bool(original = create())); }), 0u);
        GiveOperands(*original);
        const std::vector<SIROperand> operands = OperandsOf(*original);
        RefuseEachAllocation([] {}, [&] { return ErrorCode::Allocated(bool(copy = original->Clone())); });
        EXPECT_EQ(OperandsOf(*original), operands);
        original.Reset();
        EXPECT_EQ(OperandsOf(*copy), operands);
        CheckLowering(*copy);
    }

    /// Calls `check(create)` for each way to make each opcode.
    void ForEachSample(auto check)
    {
        for (uint32_t number = 0; number < static_cast<uint32_t>(IR_OPCODE::NONE); ++number)
        {
            SCOPED_TRACE(testing::Message() << "opcode " << number);
            const auto opcode = static_cast<IR_OPCODE>(number);
            recordsLinkage = IsAnyOf(opcode, IR_OPCODE::CALL_INTERFACE, IR_OPCODE::CALL_INTERFACE_ALT, IR_OPCODE::LABEL_BODY);
            for (const uint32_t width : {8u, 16u})
                ForEachFactoryOf(*bench, bench->Platform(), opcode, width, check);
        }
    }

    /// An atomic in the upper half of a 32-lane program needs the most.
    static CIRInstructionRef InUpperHalf(CIRInstructionRef atomic)
    {
        GiveOperands(*atomic);
        atomic->SetChannelGroup(2);
        return atomic;
    }

    bool CheckExpansion(const InstructionFactory& create)
    {
        CIRInstructionRef atomic;
        SAtomicExpansion expansion;
        std::vector<SIROperand> operands;
        const auto prepare = [&] {
            atomic = InUpperHalf(create());
            operands = OperandsOf(*atomic);
            expansion = SAtomicExpansion{};
        };
        const auto expand = [&] {
            return static_cast<CIRComputeResourceInstruction&>(*atomic).ExpandAtomicOperation(bench->Platform(), bench->numbering,
                                                                                              expansion);
        };
        prepare();
        if (expand() == ErrorCode::Failed())
            return false;
        // Only the recombination is made after the atomic has been rewritten.
        RefuseEachAllocation(prepare, expand, [&] {
            EXPECT_FALSE(expansion.recombine);
            EXPECT_TRUE(atomic->IsExpanded() ? expansion.prefixSum && expansion.laneMask : OperandsOf(*atomic) == operands);
        });
        return true;
    }

    bool CheckSingleChannelRewrite(const InstructionFactory& create)
    {
        CIRInstructionRef atomic;
        SSingleChannelRewrite rewrite;
        std::vector<SIROperand> operands;
        const auto prepare = [&] {
            atomic = InUpperHalf(create());
            operands = OperandsOf(*atomic);
        };
        const auto attempt = [&] {
            return static_cast<CIRSimdMemoryInstruction&>(*atomic).PrepareSingleChannelAtomic(bench->Platform(), bench->numbering,
                                                                                              rewrite);
        };
        return RefuseEachAllocation(prepare, attempt, [&] {
                   EXPECT_FALSE(rewrite.prefixSum || atomic->IsNoMask());
                   EXPECT_EQ(OperandsOf(*atomic), operands);
               }) != 0;
    }

    TARN::Test::CAllocationWatch watch;
    std::optional<CIRBench> bench{GetParam()};
    /// A kernel whose linkage maps can't take an entry answers Failed, whatever the reason.
    bool recordsLinkage = false;
};

TEST_P(KindsOutOfMemory, EveryRefusalIsReportedAndNothingLeaks)
{
    uint32_t expansions = 0, rewrites = 0;
    ForEachSample([&](const InstructionFactory& create) {
        CheckCreatingCloningAndLowering(create);
        const IR_KIND kind = create()->Kind();
        expansions += kind == IR_KIND::COMPUTE_RESOURCE && CheckExpansion(create);
        rewrites += IsAnyOf(kind, IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE) && CheckSingleChannelRewrite(create);
    });
    EXPECT_NE(expansions, 0u);
    EXPECT_NE(rewrites, 0u);

    bench.reset();
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Generations, KindsOutOfMemory, testing::Values(LOOM_A, LOOM_B, LOOM_C, LOOM_D));

} // namespace
} // namespace TARN
