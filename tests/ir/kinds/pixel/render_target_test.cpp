/*
 * Checks how render target messages gather their payload and which send they end in. Most tests
 * create a write, set its attributes and compare the lowered text, in which a source that already
 * sits in its payload slot causes no move. Others ask the instruction directly about tied sources,
 * lane groups and its 16-lane partner, answers that have to agree with the moves in the listings.
 * A sweep lowers the write opcodes on the test generations, and the read is checked apart because
 * it builds its header in the registers of its own response.
 */
#include "ir/kinds/pixel/render_target_read_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;
using CWrite = CIRRenderTargetWriteInstruction;

// The two flags change places on the way: this helper takes the header first, the factory takes
// the predicate first. Swapping them would still compile, since both are bool.
CRefPtr<CWrite> Create(CIRBench& bench, IR_OPCODE opcode, uint32_t width, bool hasHeader = false, bool isPredicated = false)
{
    return MADE(CreateRenderTargetWriteInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, 0, isPredicated,
                hasHeader);
}

TEST(RenderTargetWrite, AssemblesThePayloadOfEachForm)
{
    const struct
    {
        RENDER_CORE_FAMILY family;
        IR_OPCODE opcode;
        uint32_t width;
        bool hasHeader;
        const char* operands;
        // The m number has to equal the sum of the payload parts. In the first row the header
        // takes 2 registers, alpha 2, the mask 1, four colours at 16 lanes 8 and depth 2, which
        // makes 15. The colour in r37 is already in place and is not moved. The rows without
        // colour still count its slots: NOCOLOR8_DEPTH puts depth in r36, behind two header and
        // four colour registers.
        std::string code;
        // A plain function pointer, so the lambdas in the rows cannot capture anything. By default
        // the write stays as it was created.
        void (*prepare)(CWrite&) = [](CWrite&) {};
    } cases[] = {
        {LOOM_A, RT_WRITE_SIMD16_ALPHA_DEPTH_MASK, 16, true, "r30 = r2 r4 r6 r37 r8.1 #1.0 r10 r0 r1",
         Listing({"mov (16) r32:ud r2:ud", "mov (16) r34:uw r4<16;8,2>:uw {nomask}", "mov (16) r35:ud r6:ud",
                  "mov (16) r39:ud r8.1<0>:ud", "mov (16) r41:ud 0x3f800000:ud", "mov.sat (16) r43:f r10:f",
                  "mov (8) r31:ud r1:ud {nomask}", "mov (8) r30:ud r0:ud {nomask}", "or (1) r30:ud r30:ud 0x800:ud {nomask}",
                  "mov (1) r30.2:ud 0x3:ud {nomask}", "sendc.render (16) null:uw r30:uw m15 r0 h eot 0x31803"}),
         [](CWrite& write) {
             write.SetRenderTargetIndex(3);
             write.SetDepthClamp(true);
             write.SetLastRenderTarget();
             write.SetUpperSlotGroup();
             write.SetEndOfThread();
         }},
        {LOOM_C, RT_WRITE_SIMD8_STENCIL, 8, false, "r30 = r30 r31 r32 r33 r2",
         Listing({"mov (8) r34:ub r2<32;8,4>:ub", "sendc.render (8) null:uw r30:uw m5 r0 0x30400"}),
         [](CWrite& write) { write.SetUpperSlotGroup(); }},
        {LOOM_C, RT_WRITE_SIMD16, 16, false, "r30 = r30:16:packed:x1 r31:16:packed:x1 r32:16:packed:x1 r2:16:packed:x1",
         Listing({"mov (16) r33:uw r2:uw", "sendc.render (16) null:uw r30:uw m4 r0 0x40030000"})},
        {LOOM_B, RT_WRITE_DUAL_HIGH, 8, false, "r30 = r30 r31 r32 r33 r34 r35 r36 r9",
         Listing({"mov (8) r37:ud r9:ud {q1}", "sendc.render (8) null:uw r30:uw m8 r0 0x30300"})},
        {LOOM_A, RT_WRITE_REPLICATED, 16, false, "r30 = r2",
         Listing({"mov.sat (4) r30:f r2.3<8;2,4>:f {nomask}", "sendc.render (16) null:uw r30:uw m1 r0 0x30100"}),
         [](CWrite& write) { write.SetColorClamp(true); }},
        {LOOM_A, RT_WRITE_REPLICATED_DIRECT, 16, false, "r30 = r2",
         Listing({"mov (8) r30:ud r2:ud {nomask}", "sendc.render (16) null:uw r30:uw m1 r0 0x30100"})},
        {LOOM_A, RT_WRITE_NOCOLOR16, 16, false, "r30 =", Listing({"sendc.render (16) null:uw r120:uw m8 r0 0x30008"}),
         [](CWrite& write) { write.SetDedicatedEntry(); }},
        {LOOM_A, RT_WRITE_NOCOLOR_REPLICATED, 16, false, "", Listing({"sendc.render (16) null:uw r127:uw m1 r0 0x30100"})},
        {LOOM_D, RT_WRITE_NOCOLOR8_DEPTH, 8, true, "r30 = r2 r0 r1 r5.2",
         Listing({"mov (8) r36:ud r2:ud", "mov (8) r31:ud r1:ud {nomask}", "mov (8) r30:ud r0:ud {nomask}",
                  "and (1) r30:ud r30:ud 0xfffffc3f:ud {nomask}", "or (1) r30:ud r30:ud r5.2:ud {nomask}",
                  "sendc.render (8) null:uw r30:uw m7 r0 h 0x32400"}),
         [](CWrite& write) { write.SetWriteMode(TARN_SHADING_RATE::SAMPLE); }},
    };
    for (const auto& test : cases)
    {
        CIRBench bench(test.family);
        const auto write = Create(bench, test.opcode, test.width, test.hasHeader);
        // Has to come before lowering, since clamps change the moves and the target index changes
        // both header and send.
        test.prepare(*write);
        EXPECT_EQ(bench.Lower(write, test.operands), test.code);
    }
}

TEST(RenderTargetWrite, PredicatesTheMovesAndTheSend)
{
    CIRBench bench(LOOM_B);
    const auto write = Create(bench, RT_WRITE_SIMD8, 8, false, true);
    write->SetPredicateInverted(true);
    // The flag is the last source. Both the move and the send carry the inverted predicate, and
    // the three colours in place need no move.
    EXPECT_EQ(bench.Lower(write, "r30 = r2 r31 r32 r33 f2"),
              Listing({"(-f1.0) mov (8) r30:ud r2:ud", "(-f1.0) sendc.render (8) null:uw r30:uw m4 r0 0x30400"}));
}

TEST(RenderTargetWrite, TiesOnlyWhatItCopiesUnchanged)
{
    CIRBench bench(LOOM_D);
    const auto dual = Create(bench, RT_WRITE_DUAL_LOW_DEPTH_MASK_STENCIL, 8, true);
    // One mask, eight colours, depth, stencil, two header registers and the extra source make 14.
    // The payload has one register less, as the extra source is merged into the header and takes
    // no slot.
    EXPECT_EQ(dual->GetSourceCount(), 14u);
    EXPECT_EQ(dual->GetExtraSourceIndex(), 13u);
    EXPECT_EQ(dual->MessageLength(), 13u);
    // Offsets 0 and 1 are the header, 2 is the mask and 12 the stencil. The header is patched
    // after its copy, and mask and stencil are moved in a narrower type, so sharing a register
    // with the source would give wrong contents.
    for (const uint32_t offset : {0u, 1u, 2u, 12u})
        EXPECT_FALSE(dual->FindTiedSource(0, offset)) << offset;
    EXPECT_EQ(dual->FindTiedSource(0, 3), (SSourceRegister{1, 0}));
    // Clamping turns the colour moves into saturating ones, so the first colour can no longer
    // share its register. Depth at offset 11 has a clamp of its own and stays tied.
    dual->SetColorClamp(true);
    EXPECT_FALSE(dual->FindTiedSource(0, 3));
    EXPECT_EQ(dual->FindTiedSource(0, 11), (SSourceRegister{9, 0}));
    EXPECT_FALSE(Create(bench, RT_WRITE_REPLICATED, 16)->FindTiedSource(0, 0));
}

TEST(RenderTargetWrite, ReportsTheLanesThatItsMovesWrite)
{
    CIRBench bench;
    EXPECT_EQ(Create(bench, RT_WRITE_DUAL_LOW, 8)->GetExecutionGroupCode(0, 0), QuarterLanes(0));
    EXPECT_EQ(Create(bench, RT_WRITE_DUAL_HIGH, 8)->GetExecutionGroupCode(0, 0), QuarterLanes(1));
    // With a header, offset 1 is a header register. It is written without the execution mask, so
    // it counts for all lanes and not for the second quarter.
    EXPECT_EQ(Create(bench, RT_WRITE_DUAL_HIGH, 8, true)->GetExecutionGroupCode(0, 1), LANE_GROUP::ALL);
}

TEST(RenderTargetWrite, WidensToItsPartner)
{
    // The opcode and what it becomes at 16 lanes. A pair of equal opcodes stands for a write
    // without a partner: adapting it has to fail and leave the opcode as it was.
    const std::pair<IR_OPCODE, IR_OPCODE> cases[] = {{RT_WRITE_SIMD8_ALPHA_MASK, RT_WRITE_SIMD16_ALPHA_MASK},
                                                     {RT_WRITE_NOCOLOR8_DEPTH, RT_WRITE_NOCOLOR16_DEPTH},
                                                     {RT_WRITE_DUAL_LOW_MASK_STENCIL, RT_WRITE_DUAL_HIGH_MASK_STENCIL},
                                                     {RT_WRITE_SIMD8_STENCIL, RT_WRITE_SIMD8_STENCIL},
                                                     {RT_WRITE_REPLICATED_DIRECT, RT_WRITE_REPLICATED_DIRECT}};
    CIRBench bench;
    for (const auto& [opcode, partner] : cases)
    {
        const auto write = Create(bench, opcode, 8);
        EXPECT_EQ(write->AdaptToExecutionWidth(16).Succeeded(), opcode != partner);
        EXPECT_EQ(write->Opcode(), partner);
    }
}

TEST(RenderTargetWrite, EveryOpcodeLowers)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        EXPECT_FALSE(Create(bench, SAMPLE_INDEX_FROM_HEADER, 8));
        // The object is created, but a 16-lane form at 8 lanes is refused when it is lowered.
        EXPECT_EQ(bench.LowerAnywhere(MADE(CreateRenderTargetWriteInstruction, bench.pool, RT_WRITE_SIMD16, bench.Platform(), 8,
                                           2, 0, false, false)),
                  g_cNotLowered);
        for (auto number = static_cast<uint32_t>(RT_WRITE_SIMD16);
             number <= static_cast<uint32_t>(RT_WRITE_NOCOLOR8_ALPHA_DEPTH_MASK_STENCIL); ++number)
        {
            const auto opcode = static_cast<IR_OPCODE>(number);
            // Relies on the order of the forms: those up to REPLICATED are written with 16 lanes,
            // the later ones with 8. An opcode in the range without contents would stop the test
            // here.
            const uint32_t width = GetRenderTargetWriteContents(opcode).value().form <= RT_WRITE_FORM::REPLICATED ? 16 : 8;
            for (const bool hasHeader : {false, true})
            {
                // The header flag also switches the predicate, so the two are tested together or
                // not at all.
                const std::string code = bench.LowerAnywhere(Create(bench, opcode, width, hasHeader, hasHeader));
                EXPECT_TRUE(code.find("sendc.render") != std::string::npos && code.find("bits=") == std::string::npos)
                    << number << code;
            }
        }
    }
}

TEST(RenderTargetRead, BuildsItsHeaderInTheResponse)
{
    CIRBench bench(LOOM_D), older(LOOM_C);
    EXPECT_FALSE(MADE(CreateRenderTargetReadInstruction, older.pool, RT_READ_SIMD8, older.Platform(), 8, 1, 0));
    EXPECT_FALSE(MADE(CreateRenderTargetReadInstruction, bench.pool, RT_WRITE_SIMD8, bench.Platform(), 8, 1, 0));

    bench.target.Set(WORKAROUND::WAIT_AFTER_RENDER_TARGET_READ, false);
    // The 3 is the target index and returns as the last digit of 0x36803. Four channels at 16
    // lanes give a response of 8 registers, while the 8-lane read below gets 4. With none as the
    // third source the header is copied but not patched.
    const auto wide = MADE(CreateRenderTargetReadInstruction, bench.pool, RT_READ_SIMD16, bench.Platform(), 16, 2, 3);
    wide->SetChannelGroup(2);
    EXPECT_EQ(bench.Lower(wide, "r20 = r0 r1 none"), Listing({"mov (8) r21:ud r1:ud {nomask}", "mov (8) r20:ud r0:ud {nomask}",
                                                              "sendc.render (16) r20:uw r20:uw m2 r8 h 0x36803 {q2}"}));

    // Adds two instructions behind the send, an add that reads the first response register and a
    // move to n0. The register source replaces header bits 6 to 9, which the mask 0xfffffc3f
    // clears first.
    bench.target.Set(WORKAROUND::WAIT_AFTER_RENDER_TARGET_READ);
    EXPECT_EQ(
        bench.Lower(MADE(CreateRenderTargetReadInstruction, bench.pool, RT_READ_SIMD8, bench.Platform(), 8, 1, 0),
                    "r20 = r0 r1 r5.1"),
        Listing({"mov (8) r21:ud r1:ud {nomask}", "mov (8) r20:ud r0:ud {nomask}", "and (1) r20:ud r20:ud 0xfffffc3f:ud {nomask}",
                 "or (1) r20:ud r20:ud r5.1:ud {nomask}", "sendc.render (8) r20:ud r20:ud m2 r4 h 0x36100",
                 "add (8) r20:ud r20:ud 0x0:ud {nomask}", "mov (1) n0:ud 0x0:ud {nomask}"}));
}

} // namespace
} // namespace TARN
