/*
 * Builds small instructions through their factories and checks the text they lower to, the facts
 * they report and the constants they pass on. The register and output markers lower to an empty
 * listing, a phi refuses to lower, and the copy, timestamp and nop cases yield real code. MADE
 * gives an empty reference when a factory refuses its arguments, which the EXPECT_FALSE lines rely
 * on. The steps of one test share a bench with its pool, register constants and block, so the
 * order of appending, recording and folding matters.
 */
#include "ir/kinds/markers/block_copy_instruction.h"
#include "ir/kinds/markers/nop_instruction.h"
#include "ir/kinds/markers/output_marker_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/kinds/markers/timestamp_instruction.h"
#include "support/containers/bit_vector.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

constexpr SKnownConstant Known(uint32_t value)
{
    return {value, false, OPERAND_SELECTOR::FULL};
}

TEST(RegisterMarker, DefinesOneOperandThatACloneDoesNotShare)
{
    CIRBench bench;
    for (const IR_OPCODE opcode : {UNDEF, UNDEF_FLAG, UNDEF_AT_BLOCK_ENTRY, DECLARE_PAYLOAD})
    {
        CIRInstructionRef marker = MADE(CreateRegisterMarkerInstruction, bench.pool, opcode, 3);
        marker->SetDestinationRegister(0, 7);
        // The clone is taken between the two writes and outlives the marker, so it can still hold
        // register 7 only if it owns its operand.
        const CIRInstructionRef clone = marker->Clone();
        marker->SetDestinationRegister(0, 8);
        marker.Reset();

        EXPECT_EQ(clone->Destination(0), SIROperand::MakeDestination(7, 3));
        EXPECT_EQ(clone->GetFlagDestinationCount(), opcode == UNDEF_FLAG ? 1u : 0u);
        EXPECT_EQ(clone->AsPayloadDeclaration() != nullptr, opcode == DECLARE_PAYLOAD);
        EXPECT_EQ(bench.Lower(clone), "");
    }
    // PHI is made by CreateSubroutineMarkerInstruction, so this factory must turn it down.
    EXPECT_FALSE(MADE(CreateRegisterMarkerInstruction, bench.pool, PHI, 1));
}

TEST(RegisterMarker, PixelPayloadKnowsTheLanesOfEachRegister)
{
    // The 1 that ends each row belongs to the register after those that hold lanes. Barycentrics
    // repeat a code over two registers, 2 2 3 3, while depth uses one register per code. The depth
    // rows set the channel group against the item: group 2 still gives 2 and 3, and the item with
    // {1} gives 4 and 5 at group 0, so there the item decides.
    const struct
    {
        SPayloadItem item;
        uint32_t channelGroup;
        std::vector<uint32_t> codes;
    } cases[] = {
        {{PAYLOAD_USAGE::FIRST_BARYCENTRICS}, 0, {2, 2, 3, 3, 1}},
        {{PAYLOAD_USAGE::LAST_BARYCENTRICS}, 2, {4, 4, 5, 5, 1}},
        {{PAYLOAD_USAGE::PIXEL_DEPTH}, 2, {2, 3, 1}},
        {{PAYLOAD_USAGE::PIXEL_DEPTH, {1}}, 0, {4, 5, 1}},
    };
    CIRBench bench;
    for (const auto& test : cases)
    {
        const auto marker = MADE(CreateRegisterMarkerInstruction, bench.pool, DECLARE_PAYLOAD, 4);
        marker->AsPayloadDeclaration()->SetItem(test.item);
        marker->SetChannelGroup(test.channelGroup);
        for (uint32_t part = 0; part < test.codes.size(); ++part)
            EXPECT_EQ(static_cast<uint32_t>(marker->Clone()->GetExecutionGroupCode(0, part)), test.codes[part]);
    }
}

TEST(Phi, IsConstantOnlyWhenAllSourcesAgreeAndAreDefinedBeforeIt)
{
    const struct
    {
        const char* operands;
        bool isKnown;
    } cases[] = {
        {"r10 = r1 r2 r3", true},   {"r10 = r1 r2 r4", false}, // another value
        {"r10 = r1 r2 r20", false},                            // comes round a loop
        {"r10 = r1 r2 r5", false},                             // has no definition
        {"r10 = #1 r2 r3", false},                             // an immediate is no register number
    };
    for (const auto& test : cases)
    {
        CIRBench bench;
        for (const uint32_t number : {1, 2, 3, 4, 5, 20})
        {
            // Register 5 gets a constant below but no defining instruction, which alone sets its
            // row apart from the first.
            if (number != 5)
                bench.Append(MADE(CreateRegisterMarkerInstruction, bench.pool, UNDEF, 1), "r" + std::to_string(number) + " =");
            // r4 holds 6 and the others 5. r20 is defined ahead of the phi just as r1 is, with the
            // same constant; what sets it apart is its number, which is above the phi's own 10.
            ExpectOk(bench.constants.RecordRegisterConstant(number, Known(number == 4 ? 6 : 5)));
        }
        // Fold returns false even for the row that succeeds, because the phi itself is not
        // rewritten. What was learned appears as the constant of r10.
        EXPECT_FALSE(bench.Fold(
            bench.Append(MADE(CreateSubroutineMarkerInstruction, bench.pool, PHI, bench.Platform(), 3, 10), test.operands)));
        EXPECT_EQ(bench.constants.FindRegisterConstant(10), test.isKnown ? std::optional(Known(5)) : std::nullopt)
            << test.operands;
    }
}

TEST(Phi, PassesRegisterPropertiesBothWays)
{
    CIRBench bench;
    const auto phi = MADE(CreateSubroutineMarkerInstruction, bench.pool, PHI, bench.Platform(), 2, 10);
    SetOperands(*phi, "r10 = #12 r3");
    CBitVector registers;
    bool changed = false;
    // 12 is a multiple of 4, so nothing is recorded. Divided by 8 it leaves 4, so the next call
    // marks r10.
    ExpectOk(phi->PropagateNonMultiple(4, registers, changed));
    EXPECT_FALSE(changed);
    ExpectOk(phi->PropagateNonMultiple(8, registers, changed));
    EXPECT_TRUE(changed && registers.Test(10));

    // This direction runs from the destination to the sources: r3 keeps its mark while r10 is
    // marked, and loses it once r10 is cleared.
    ASSERT_TRUE(registers.Set(3));
    phi->PropagateRegisterBits(registers, changed);
    EXPECT_TRUE(registers.Test(3));
    registers.Assign(10, false);
    phi->PropagateRegisterBits(registers, changed);
    EXPECT_FALSE(registers.Test(3));
}

TEST(Phi, NarrowsButNeverLowers)
{
    CIRBench bench;
    const auto phi = MADE(CreateSubroutineMarkerInstruction, bench.pool, PHI, bench.Platform(), 2, 10);
    phi->SetWidth(16);
    phi->SetOperandRegisterCounts(2);
    // Two sources of two registers shrink to one register each, which makes 2 in total.
    phi->NarrowToSimd8();
    EXPECT_EQ(phi->CountSourceRegisters(), 2u);
    EXPECT_EQ(phi->CountDestinationRegisters(), 1u);
    EXPECT_TRUE(phi->Width() == 8 && phi->IsNoMask() && phi->AcceptsUniformOperand());
    EXPECT_EQ(bench.Lower(phi), g_cNotLowered);

    EXPECT_EQ(MADE(CreateSubroutineMarkerInstruction, bench.pool, PHI_FLAG, bench.Platform(), 3, 0)->GetFlagSourceCount(), 3u);
    EXPECT_FALSE(MADE(CreateSubroutineMarkerInstruction, bench.pool, PHI_FLAG, bench.Platform(), 256, 0));
    EXPECT_FALSE(MADE(CreateSubroutineMarkerInstruction, bench.pool, UNDEF, bench.Platform(), 2, 0));
}

TEST(OutputMarker, TakesSourcesWhoseChannelsHoldOneConstantAsImmediates)
{
    CIRBench bench(LOOM_B);
    // r2 holds 3, 3, 4, 3. Read plainly it includes the 4 and stays a register; the swizzle xyww
    // reads channels 0, 1, 3 and 3 and finds a single value.
    for (uint32_t channel = 0; channel < 4; ++channel)
        ExpectOk(bench.constants.RecordRegisterChannelConstant(2, channel, Known(channel == 2 ? 4 : 3)));
    auto& marker = bench.Append(MADE(CreateOutputMarkerInstruction, bench.pool, bench.Platform(), 3), "= r1 r2 -r2.xyww #9:16");
    bench.Fold(marker);

    EXPECT_TRUE(marker.Source(1).IsRegister(2) && bench.chains->HasUse(2, marker));
    EXPECT_TRUE(marker.Source(2).IsImmediate() && !marker.Source(2).IsNegated());
    // The negation is folded into the value by flipping the top bit: 3 becomes 0x80000003, not the
    // integer -3, which would be 0xfffffffd.
    EXPECT_EQ(marker.Source(2).Immediate(), 0x80000003u);
    EXPECT_EQ(marker.Source(3).Selector(), OPERAND_SELECTOR::BITS16);
    // The count given to the factory leaves out the first source, so 3 gives a length of 4.
    EXPECT_EQ(marker.MessageLength(), 4u);
    EXPECT_EQ(bench.LowerBlock(), "");

    EXPECT_TRUE(MADE(CreateOutputMarkerInstruction, bench.pool, bench.Platform(), 14));
    EXPECT_FALSE(MADE(CreateOutputMarkerInstruction, bench.pool, bench.Platform(), 15));
    EXPECT_FALSE(MADE(CreateOutputMarkerInstruction, bench.pool, MakePlatform(LOOM_C), 1));
}

TEST(BlockCopy, CopiesOverlappingRunsInTheSafeDirection)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        const auto lower = [&](uint32_t width, uint32_t registers, const char* operands) {
            return bench.Lower(MADE(CreateBlockCopyInstruction, bench.pool, width, 1, {8, registers, 32}), operands);
        };
        // 32 bytes into r10 is r11, one register below the destination. The upper pair moves
        // first, since writing r12 and r13 first would destroy r13 before it is read.
        EXPECT_EQ(lower(16, 4, "r12 = #32 r10"), Listing({"mov (16) r14:ud r13:ud", "mov (16) r12:ud r11:ud"}));
        // At 96 bytes the source starts at r13, above the destination, so the copy runs upwards.
        // At 64 it starts at r12 itself and needs no code.
        EXPECT_EQ(lower(8, 2, "r12 = #96 r10"), Listing({"mov (8) r12:ud r13:ud", "mov (8) r13:ud r14:ud"}));
        EXPECT_EQ(lower(8, 2, "r12 = #64 r10"), "");
        EXPECT_EQ(lower(8, 2, "r12 = r2 r10"), g_cNotLowered);
        // A 16-wide move fills two registers, so three registers cannot be made up of such moves.
        EXPECT_EQ(lower(16, 3, "r12 = #0 r10"), g_cNotLowered);
        EXPECT_EQ(lower(4, 2, "r12 = #0 r10"), g_cNotLowered);
    }

    CIRBench bench;
    const auto copy = MADE(CreateBlockCopyInstruction, bench.pool, 8, 1, {8, 2, 32});
    SetOperands(*copy, "r12 = #96 r10");
    // The 4 is 96 / 32 + 1: the second register copied comes from r14, four past r10.
    EXPECT_EQ(copy->ClassifyOperandAccess(0, 1), (SOperandTie{OPERAND_TIE::EXTRACTED, 1, 4}));
    EXPECT_FALSE(MADE(CreateBlockCopyInstruction, bench.pool, 8, 1, {8, 2, 0}));
}

TEST(Timestamp, ReadsAtMostEightChannelsAfterRestoringTheOthers)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        EXPECT_EQ(bench.Lower(MADE(CreateTimestampInstruction, bench.pool, 16, 2), "r10 ="),
                  Listing({"mov (8) r10:ud tm0<0>:ud {a16 nomask}"}));

        // Register numbers now count half registers: r11 becomes r5.4, since 11 / 2 is 5 with a
        // half left over, and r7 becomes r3.4.
        bench.kernelKind = BENCH_KERNEL::VEC4_HALF_REGISTERS;
        const auto read = MADE(CreateTimestampInstruction, bench.pool, 4, 1);
        read->SetSwizzle(PackSwizzle(1, 0, 0, 0));
        // The tied z and w are copied first, then the read fills x and y. Lowering a clone also
        // shows that the swizzle is carried over.
        EXPECT_EQ(bench.Lower(read->Clone(), "r11.xy = tied=r7.zw"),
                  Listing({"mov (4) r5.4.zw:ud r3.4:ud {a16 nomask}", "mov (4) r5.4.xy:ud tm0<0>.yxxx:ud {a16 nomask}"}));
    }
}

TEST(Nop, IsOneWordOnEveryKnownGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        EXPECT_EQ(bench.Lower(MADE(CreateNopInstruction, bench.pool, bench.Platform())->Clone()), Listing({"nop (8)"}));
        EXPECT_FALSE(MADE(CreateNopInstruction, bench.pool, MakePlatform(RENDER_CORE_FAMILY{13})));
    }
}

} // namespace
} // namespace TARN
