/*
 * Checks the steps that turn an instruction into native code: operands become regions, split
 * instructions become pieces, tied values are copied, and messages get their payload, descriptor
 * and binding. Each test builds a small instruction, assigns operands from text, emits into a
 * kernel owned by the bench and compares the printed code. Asking the bench for a new kernel
 * starts an empty listing, whereas using its current kernel appends to what is there, so steps
 * that belong together must share one.
 */
#include "ir/lowering/message_lowering.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/test_instruction.h"

namespace TARN
{
namespace
{

using enum NATIVE_TYPE;

struct SAddCase
{
    uint32_t width;
    bool isSplit;
    NATIVE_TYPE type;
    const char* operands;
    std::string code;
};

TEST(Lowering, OperandsFollowTheirViewsAndPieces)
{
    // Regions follow from a 32-byte register and the size of each element. The upper eight
    // channels start 8 * 4 = 32 bytes on for a float, the next register; 8 * 2 = 16 bytes on for a
    // packed word, r10.8; and 8 * 8 = 64 bytes on for a double, two registers later. A single
    // component such as r4.3 is the same for all channels and does not advance. Components count
    // in dwords, so r2.1 read as words is r2.2. The byte immediate 0xfe is widened with its sign
    // to the word -2.
    const SAddCase cases[] = {
        {16, false, F, "r10:sat = -r2 |r4.3|", Listing({"add.sat (16) r10:f -r2:f |r4.3<0>|:f"})},
        {16, true, F, "r10 = r2 r4.3", Listing({"add (8) r10:f r2:f r4.3<0>:f", "add (8) r11:f r3:f r4.3<0>:f {q1}"})},
        {8, false, W, "r10 = r2.1 #-3", Listing({"add (8) r10<2>:w r2.2<0>:w -3:w"})},
        {8, false, B, "r10 = r2 #0xfe", Listing({"add (8) r10<4>:b r2<32;8,4>:b -2:w"})},
        {8, false, F, "r10:16 = r2:16 #0.5:16", Listing({"add (8) r10<2>:hf r2<16;8,2>:hf 0x3800:hf"})},
        {16, true, UD, "r10:16:packed = r2:16:packed r4",
         Listing({"add (8) r10:uw r2:uw r4:ud", "add (8) r10.8:uw r2.8:uw r5:ud {q1}"})},
        {16, true, UD, "r10 = r2:8:byte:e3:sext r4:8:byte:packed",
         Listing({"add (8) r10:ud r2.3<32;8,4>:b r4<16;8,2>:ub", "add (8) r11:ud r3.3<32;8,4>:b r4.16<16;8,2>:ub {q1}"})},
        {16, true, DF, "r10 = r2 r6.2",
         Listing({"add (8) r10:df r2<4;4,1>:df r6.2<0>:df", "add (8) r12:df r4<4;4,1>:df r6.2<0>:df {q1}"})},
    };
    for (const SAddCase& test : cases)
    {
        CIRBench bench;
        const auto add = MakeTestInstruction(bench.pool, IR_OPCODE::ADD_F32, {.sources = 2, .destinations = 1}, test.width);
        SetOperands(*add, test.operands);
        // Without a split there is one piece over the full width. With one, each half is emitted
        // separately and the second carries the next channel group.
        for (const CLowering& piece : CLowering(*add, bench.NewKernel()).Halves(test.isSplit))
            EXPECT_TRUE(piece.Operation()
                            .Add(piece.Destination(0, test.type), piece.Source(0, test.type), piece.Source(1, test.type))
                            .Succeeded());
        EXPECT_EQ(bench.Print(), test.code) << test.operands;
    }
}

// Channels the predicate turns off must keep the old value, which the tied source r6 holds. The
// copy therefore comes first and carries no predicate; emitted afterwards it would overwrite the
// new result.
TEST(Lowering, APredicatedInstructionFirstCopiesTheOldValueUnlessItIsInPlace)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        const auto move =
            MakeTestInstruction(bench.pool, IR_OPCODE::MOV, {.sources = 1, .flagSources = 1, .destinations = 1}, 16);
        move->isPredicated = move->isInverted = true;
        move->SetNoMask();
        SetOperands(*move, "r10 = r2 tied=r6 f1");
        EXPECT_TRUE(move->EmitDestinationMoves(bench.NewKernel()).Succeeded());
        const CLowering lower(*move, *bench.kernel);
        EXPECT_TRUE(lower.Operation().Mov(lower.Destination(0, F), lower.Source(0, F)).Succeeded());
        EXPECT_EQ(bench.Print(), Listing({"mov (16) r10:ud r6:ud {nomask}", "(-f0.1) mov (16) r10:f r2:f {nomask}"}));

        // Once the tied source is the destination register itself, the old value is already in
        // place and nothing is emitted.
        move->TiedSource(0).SetRegister(10);
        EXPECT_EQ(bench.Print(move->EmitDestinationMoves(bench.NewKernel())), "");
    }
}

// Register n maps to half of native register n / 2, so r11 becomes r5.4 and r7 becomes r3.4. The
// instruction writes only x and z, so the copy of the old value covers the remaining y and w. The
// repeated source r4 starts at r2 and gets a stride of zero.
TEST(Lowering, Vec4OperandsGoThroughTheRegisterMapping)
{
    CIRBench bench;
    bench.kernelKind = BENCH_KERNEL::VEC4_HALF_REGISTERS;
    const auto move =
        MakeTestInstruction(bench.pool, IR_OPCODE::VEC4_MOV, {.sources = 1, .flagSources = 1, .destinations = 1}, 4);
    move->isPredicated = true;
    SetOperands(*move, "r11.xz = -r4.wzyx:rep tied=r7.yw f0.y");
    EXPECT_TRUE(move->EmitTiedSourceCopy(bench.NewKernel(), 0).Succeeded());
    const CLowering lower(*move, *bench.kernel);
    EXPECT_TRUE(lower.Vec4Operation().Mov(lower.Vec4Destination(0, F), lower.Vec4Source(0, F)).Succeeded());
    EXPECT_EQ(bench.Print(), Listing({"mov (4) r5.4.yw:ud r3.4:ud {a16}", "(+f0.0.y) mov (4) r5.4.xz:f -r2<0>.wzyx:f {a16}"}));
}

// Groups count eight channels. The upper part moves on by its native width over eight: from group
// 2 at width 8 to 3, from group 0 at width 16 to 2. A single-channel operation does not move, nor
// does an instruction that is only eight wide.
TEST(Lowering, TheUpperPartOfASplitInstructionHasTheNextChannelGroup)
{
    CIRBench bench;
    const auto move = MakeTestInstruction(bench.pool, IR_OPCODE::MOV, {}, 16);
    move->SetChannelGroup(2);
    EXPECT_EQ(move->GetNativeChannelGroup(8, 0), 2u);
    EXPECT_EQ(move->GetNativeChannelGroup(8, 1), 3u);
    EXPECT_EQ(move->GetNativeChannelGroup(1, 1), 2u);
    move->SetChannelGroup(0);
    EXPECT_EQ(move->GetNativeChannelGroup(16, 1), 2u);
    move->SetWidth(8);
    EXPECT_EQ(move->GetNativeChannelGroup(8, 1), 0u);
}

TEST(Lowering, AnIndirectDescriptorClampsItsIndex)
{
    CIRBench bench;
    const auto sample = MakeTestInstruction(bench.pool, IR_OPCODE::SAMPLE, {.sources = 4});
    SetOperands(*sample, "= r4.1 r5.2 #40 #0x300");
    const SIROperand* sources = sample->Sources().data();
    const auto setUp = [&](const SIROperand* surface, const SIROperand* sampler) {
        return bench.Print(EmitIndirectDescriptor(CLowering(*sample, bench.NewKernel()), 0x10EF0, {surface, 31, sampler}));
    };
    // Each sum wraps within its field.
    EXPECT_EQ(setUp(&sources[2], &sources[3]), Listing({"mov (1) a0:ud 0x1010f:ud {nomask}"}));
    EXPECT_EQ(setUp(nullptr, &sources[1]), Listing({"add (1) a0:ud r5.2:ud 0x10ef0:ud {nomask}"}));
    // Registers are resolved at run time instead: the surface is clamped before the sampler is
    // added, so the limit applies to the surface index alone.
    EXPECT_EQ(setUp(&sources[0], &sources[1]),
              Listing({"sel.lt.f0.0 (1) acc0:ud r4.1:ud 0x1f:ud {nomask}", "add (1) acc0:ud acc0:ud r5.2:ud {nomask}",
                       "add (1) a0:ud acc0:ud 0x10ef0:ud {nomask}"}));
}

/// A read whose payload is a header from source 1, then source 0.
struct CTestRead : CTestInstructionOf<CIRMessageInstruction>
{
    using CTestInstructionOf::CTestInstructionOf;
    bool HasTiedOperands() const override { return true; }
    // Mirrors the order in which the payload is appended. Register 0 is the header and has no tied
    // source, and register n after it is register n - 1 of source 0. Changing one without the
    // other would tie a value to the wrong place.
    std::optional<SSourceRegister> FindTiedSource(uint32_t, uint32_t offset) const override
    {
        return offset == 0 ? std::nullopt : std::optional(SSourceRegister{0, offset - 1});
    }
    IL_REGISTER_TYPE GetResourceKind() const override { return resourceKind; }
    uint32_t GetResourceIndex() const override { return 3; }

    ErrorCode EmitNative(CNativeKernel& kernel) const override
    {
        CMessageLowering lower(*this, kernel);
        TARN_TRY(lower.AppendHeader(Source(1)));
        TARN_TRY(lower.AppendLanes(Source(0)));
        SResolvedBinding binding;
        // A kind without a binding stops the lowering here, after the payload moves were emitted
        // but before the send.
        TARN_TRY(ResolveBindingTableIndex(kernel, resourceKind, binding));
        return lower.Send(lower.Lanes(), SHARED_FUNCTION::SAMPLER, lower.DestinationBase(0),
                          {lower.MessageLength() << 25 | binding.index});
    }

    IL_REGISTER_TYPE resourceKind = IL_REGISTER_TYPE::RESOURCE;
};

CRefPtr<CTestRead> MakeRead(CIRBench& bench, IR_OPCODE opcode)
{
    CRefPtr<CTestRead> made;
    EXPECT_TRUE(Initialized(made, NewInstruction<CTestRead>(bench.pool, opcode, IR_KIND::MEMORY_ACCESS, 16u),
                            SOperandCounts{.sources = 2, .destinations = 2})
                    .Succeeded());
    return made;
}

// The payload r20 to r22 has its header in r20 and the lanes from r21 on. A source already in r21
// needs no move, while the header is copied in both cases.
TEST(MessageLowering, SourcesThatLieInThePayloadAreNotMoved)
{
    CIRBench bench;
    const auto read = MakeRead(bench, IR_OPCODE::LOAD_RAW);
    const std::string header = "mov (8) r20:ud r1:ud {nomask}", send = "send.sampler (16) r10:ud r20:ud m3 r0 0x63";
    EXPECT_EQ(bench.Lower(read, "r10 r20:x3 = r4 r1"), Listing({header, "mov (16) r21:ud r4:ud", send}));
    EXPECT_EQ(bench.Lower(read, "= r21"), Listing({header, send}));
    read->resourceKind = IL_REGISTER_TYPE::THREAD_ID;
    EXPECT_EQ(bench.Lower(read), Listing({header}) + g_cNotLowered);
}

TEST(MessageLowering, BindingsComeFromTheStageLayout)
{
    CIRBench bench;
    const auto read = MakeRead(bench, IR_OPCODE::LOAD_TYPED_2D);
    read->resourceKind = IL_REGISTER_TYPE::UAV;
    SResolvedBinding binding;
    // The argument is evaluated before the body, so the binding read here is the one the call has
    // just filled in. A failure becomes a pair of zeros.
    const auto resolved = [&](ErrorCode status) {
        return status.Succeeded() ? std::pair(binding.index, binding.bound) : std::pair(0u, 0u);
    };

    // The views lie at 32 to 63.
    EXPECT_EQ(resolved(read->ResolveBindingTableIndex(bench.NewKernel(), IL_REGISTER_TYPE::UAV, binding)), std::pair(35u, 31u));
    EXPECT_EQ(resolved(read->ResolveBindingTableIndex(*bench.kernel, IL_REGISTER_TYPE::UAV, binding, true)), std::pair(35u, 0u));
    EXPECT_EQ(resolved(read->ResolveBindingTableIndex(*bench.kernel, IL_REGISTER_TYPE::SHARED_MEMORY, binding)),
              std::pair(254u, 0u));
    // The table lookup bounds an index by the whole range, 63 - 32 = 31. The message binding
    // counts what is left after the resolved view, 63 - 35 = 28.
    EXPECT_EQ(resolved(read->ResolveMessageBinding(*bench.kernel, binding)), std::pair(35u, 28u));
    // View 3 now has a typed counterpart at 9, so the typed load resolves to 32 + 9 = 41 with 63 -
    // 41 = 22 left. The raw load below cannot use that view and fails.
    bench.program.typedViews = {{}, {}, {}, {true, 0, 0, 0, 9}};
    EXPECT_EQ(resolved(read->ResolveMessageBinding(bench.NewKernel(), binding)), std::pair(41u, 22u));
    read->SetOpcode(IR_OPCODE::LOAD_RAW);
    EXPECT_FALSE(read->ResolveMessageBinding(*bench.kernel, binding).Succeeded());
}

} // namespace
} // namespace TARN
