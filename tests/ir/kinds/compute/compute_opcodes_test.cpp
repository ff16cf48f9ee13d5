// Every opcode of the three compute kinds, on every generation.
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/compute/compute_resource_opcodes.h"
#include "ir/kinds/compute/surface_message_instruction.h"
#include "ir/opcode_set.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

/// The generations that have an opcode.
std::pair<RENDER_CORE_FAMILY, RENDER_CORE_FAMILY> GenerationsOf(IR_OPCODE opcode)
{
    // This opcode has to be asked for first. It also opens the second run of the third test, which
    // would otherwise place it on LOOM_B to LOOM_D instead of on LOOM_A alone.
    if (opcode == SURFACE_PAIR_QUERY)
        return {LOOM_A, LOOM_A};
    if (COpcodeSet{Run(MUL_HIGH_ADD_U32, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32), Run(GLOBAL_THREAD_ID, PARAM_TABLE_FROM_MODE)}
            .Contains(opcode))
        return {LOOM_A, LOOM_D};
    if (COpcodeSet{Run(PARAM_HEADER_ADJUST, RESULT_SPREAD_BY_PATTERN), Run(SURFACE_PAIR_QUERY, SURFACE_PAIR_CHECK_LONG)}.Contains(
            opcode))
        return {LOOM_B, LOOM_D};
    // Whatever the lists above leave over is told apart by its place in IR_OPCODE, so the order of
    // that enumeration matters: from COMPUTE_LOAD_INDEXED_ADDR32 on an opcode needs LOOM_D, before
    // it LOOM_C is enough. A new opcode falls into this default unless it joins a list.
    return {opcode >= COMPUTE_LOAD_INDEXED_ADDR32 ? LOOM_D : LOOM_C, LOOM_D};
}

/// Asks all three factories, of which at most one may answer.
CIRInstructionRef CreateWithOperands(CIRBench& bench, IR_OPCODE opcode, uint32_t width)
{
    const auto alu = MADE(CreateComputeAluInstruction, bench.pool, opcode, bench.Platform(), width, width / 8);
    const auto access =
        MADE(CreateComputeResourceInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, {.hasHeader = true});
    const auto message = MADE(CreateSurfaceMessageInstruction, bench.pool, opcode, bench.Platform(), width, width / 8);
    // The double negations turn the references into 0 or 1, so the sum counts the factories that
    // answered. Zero is allowed here, because the generation may lack the opcode; the caller holds
    // that against GenerationsOf.
    EXPECT_LE(!!alu + !!access + !!message, 1);
    const CIRInstructionRef made = alu ? CIRInstructionRef(alu) : access ? CIRInstructionRef(access) : CIRInstructionRef(message);
    if (!made)
        return nullptr;

    // Registers come first because the immediates below replace some of these sources again.
    AssignRegisters(*made);
    // The selectors that the lowering reads are immediates.
    if (opcode == RESULT_SELECT_NIBBLE)
        made->SetSourceImmediate(0, 1);
    if (IsAnyOf(opcode, RESULT_SELECT_DWORDS, RESULT_SELECT_WORDS))
    {
        made->SetSourceImmediate(3, 1);
        made->SetSourceImmediate(4, 0);
    }
    // The indices 1 and 2 make the surfaces consecutive; a message whose surfaces are not is
    // refused by the lowering, which would look like a missing opcode here.
    if (message)
    {
        message->SetSecondSurfaceIndex(1);
        message->SetThirdResource(2);
    }
    if (access)
    {
        // The position of the binding index depends on the opcode and on whether there is a
        // header, so it is looked up instead of written as a number.
        const SResourceSources sources = access->LocateSources();
        access->SetSourceImmediate(sources.bindingIndex, 5);
        access->SetNoMask(opcode == COMPUTE_LOAD_BLOCK_ADDR32);
        if (access->Operation().IsIndexed())
        {
            // An indexed message with a register as its constant offset is not lowered, hence the
            // immediate.
            access->SetSourceImmediate(sources.Stride(), 4);
            access->SetSourceImmediate(sources.ConstantOffset(), 0);
        }
    }
    return made;
}

// Walks generation, opcode and width, and holds creation against GenerationsOf and the lowered
// text against the two sets below.
TEST(ComputeOpcodes, EachIsCreatedAndLoweredExactlyWhereItExists)
{
    // These opcodes can be created but have no message of their own yet, so lowering them must be
    // refused. Run is qualified because a test body is a member of a class derived from
    // testing::Test, whose own Run would hide the function.
    const COpcodeSet unexpanded{TARN::Run(COMPUTE_RESOURCE_SIZE, COMPUTE_ATOMIC_CMP_EXCHANGE),
                                COMPUTE_LOAD_ADDR64,
                                COMPUTE_STORE_ADDR64,
                                COMPUTE_LOAD_INDEXED_ADDR32,
                                COMPUTE_STORE_INDEXED_ADDR32,
                                COMPUTE_LOAD_INDEXED_ADDR64,
                                COMPUTE_STORE_INDEXED_ADDR64};
    // At 16 lanes these can be created but not lowered as they stand; at 8 lanes they must give
    // code.
    const COpcodeSet eightLanesOnly{TARN::Run(COMPUTE_ATOMIC_ADD_ADDR64, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64),
                                    TARN::Run(COMPUTE_ATOMIC_MAX_ADDR64_F32, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32)};
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        CIRBench bench(family);
        bench.kernelKind = BENCH_KERNEL::COMPUTE;
        // Counting through the numbers relies on the three kinds filling this stretch of the
        // enumeration without gaps. The enumeration has no increment of its own, hence the casts.
        for (auto number = static_cast<uint32_t>(MUL_HIGH_ADD_U32); number <= static_cast<uint32_t>(SURFACE_PAIR_CHECK_LONG);
             ++number)
        {
            for (const uint32_t width : {8u, 16u})
            {
                SCOPED_TRACE(testing::Message() << number << " on " << static_cast<uint32_t>(family) << " at " << width);
                const auto opcode = static_cast<IR_OPCODE>(number);
                const CIRInstructionRef made = CreateWithOperands(bench, opcode, width);
                const auto [first, last] = GenerationsOf(opcode);
                // Both bounds count as included: SURFACE_PAIR_QUERY with {LOOM_A, LOOM_A} must be
                // made on LOOM_A and be null on the three others.
                ASSERT_EQ(!!made, family >= first && family <= last);
                if (!made)
                    continue;

                const std::string code = bench.Lower(made);
                // The clone is taken after the original was lowered, so equal text needs a
                // complete copy as well as a lowering that can be repeated.
                EXPECT_EQ(bench.Lower(made->Clone()), code);
                EXPECT_EQ(made->IsResourceAccess(), unexpanded.Contains(opcode));
                if (unexpanded.Contains(opcode) || (width == 16 && eightLanesOnly.Contains(opcode)))
                {
                    EXPECT_EQ(code, g_cNotLowered);
                    continue;
                }
                EXPECT_EQ(code.empty(), opcode == KEEP_ALIVE_PAIR);
                // Traces of an operand or message that was not filled in properly; m0, for one,
                // would be a send with a payload of no registers.
                for (const char* flaw : {"status", "bits=", " m0 "})
                    EXPECT_EQ(code.find(flaw), std::string::npos) << code;
            }
        }
    }
}

TEST(ComputeOpcodes, NewestCoreHasNoSurfaceMessagesAndUnknownCoresNothing)
{
    CIRBench bench;
    CObjectPool& pool = bench.pool;
    PLATFORM_STR platform = MakePlatform(LOOM_C);
    // The platform is built for LOOM_C and then changes its family alone, so a refusal can come
    // from nothing but the family.
    for (const RENDER_CORE_FAMILY family : {NEWEST, RENDER_CORE_FAMILY{13}})
    {
        platform.renderCoreFamily = family;
        EXPECT_EQ(!!MADE(CreateComputeAluInstruction, pool, PARAM_INIT, platform, 16, 2), family == NEWEST);
        EXPECT_EQ(!!MADE(CreateComputeResourceInstruction, pool, COMPUTE_LOAD_ADDR64, platform, 16, 2, {}), family == NEWEST);
        EXPECT_FALSE(MADE(CreateSurfaceMessageInstruction, pool, SURFACE_MSG_PAIR, platform, 16, 2));
    }
}

TEST(ComputeOpcodes, AnAtomicTakesAnotherOperationWithinItsAddressing)
{
    using ATOMIC = DATA_PORT_ATOMIC;
    struct SCase
    {
        IR_OPCODE opcode;
        ATOMIC operation;
        IR_OPCODE expected;
    };
    // A row with a float atomic shows that an integer operation leads to the integer opcode of the
    // same address width.
    const SCase cases[] = {
        {COMPUTE_ATOMIC_ADD, ATOMIC::INCREMENT, COMPUTE_ATOMIC_INC},
        {COMPUTE_ATOMIC_ADD_ADDR32, ATOMIC::COMPARE_EXCHANGE, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32},
        {COMPUTE_ATOMIC_XOR_ADDR64, ATOMIC::MIN_UNSIGNED, COMPUTE_ATOMIC_MIN_ADDR64_U32},
        {COMPUTE_ATOMIC_MAX_ADDR64_F32, ATOMIC::ADD, COMPUTE_ATOMIC_ADD_ADDR64},
        // No atomic of the kind decrements, and what is no atomic has no other operation: the opcode stays.
        {COMPUTE_ATOMIC_ADD_ADDR32, ATOMIC::DECREMENT, COMPUTE_ATOMIC_ADD_ADDR32},
        {COMPUTE_LOAD, ATOMIC::ADD, COMPUTE_LOAD},
    };
    for (const SCase& test : cases)
    {
        EXPECT_EQ(WithAtomicOperation(test.opcode, test.operation), test.expected) << static_cast<uint32_t>(test.opcode);
        // An opcode that did change must also describe itself as the integer atomic asked for;
        // rows where it stays are excused by the first half.
        EXPECT_TRUE(test.expected == test.opcode || DescribeResourceOpcode(test.expected).IsIntegerAtomic(test.operation));
    }
}

} // namespace
} // namespace TARN
