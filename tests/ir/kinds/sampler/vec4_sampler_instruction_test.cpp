/*
 * Checks the messages that vec4 threads send to the sampler: which payload channel a parameter
 * lands in, the control word in the header and the message descriptor. A test makes an
 * instruction, sets its modifiers, places operands from a short text with the destinations in
 * front of the equals sign, and compares the lowered code with a listing. The payload is the
 * second destination, r30 in these texts, with the header first and the parameters behind it. The
 * generic class is set up directly and checked for its register counts, as it lowers to nothing.
 */
#include "ir/factory.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;
using CSampler = CIRVec4SamplerInstructionCommon;

// Copies r0, the last operand of the texts below, into the first payload register. It has to come
// before the control word: a copy of the whole register after it would overwrite r30.z.
constexpr const char* g_cHeader = "mov (8) r30:ud r0:ud {a16 nomask}";
/// The header's control word without offsets or a gather channel: the thread's header holds other things there.
constexpr const char* g_cPlainControl = "mov (4) r30.z:ud 0x0:ud {a16 nomask}";

// A parameter that already lies in its payload register needs no move: coordinates given as r31
// stay there, while r2.yxzw is moved with its swizzle. A scalar is spread from the first channel
// of its swizzle, so r3.wzyx reaches r32.x as r3.wwww. The length counts the header: r30, r31 and
// r32 make m3.
TEST(Vec4Sampler, PlacesEachParameterInItsChannel)
{
    // In the derivative row the two sources interleave: r3.x, r4.x, r3.y and r4.y fill r32.xyzw,
    // after the workaround has cleared that register. In the negated texel load the w channel is
    // moved a second time without the sign, since the negation is meant for the coordinates.
    const struct
    {
        RENDER_CORE_FAMILY family;
        IR_OPCODE opcode;
        const char* operands;
        std::string code;
        // Does nothing by default, so rows without special settings can leave it out and the loop
        // can call it without a check.
        void (*prepare)(CSampler&, CIRBench&) = [](CSampler&, CIRBench&) {};
    } cases[] = {
        {LOOM_A, VEC4_SAMPLE_COUNT, "r20 r30 = r0",
         Listing({g_cHeader, g_cPlainControl, "send.sampler (8) r20:ud r30:ud m1 r1 h 0xb060 {a16}"})},
        {LOOM_A, VEC4_SAMPLE_LOD, "r20 r30 = r2.yxzw r3.wzyx r0",
         Listing({"mov (8) r31:ud r2.yxzw:ud {a16}", "mov (8) r32.x:ud r3.wwww:ud {a16}", g_cHeader, g_cPlainControl,
                  "send.sampler (8) r20:ud r30:ud m3 r1 h 0x2060 {a16}"})},
        {LOOM_B, VEC4_SAMPLE_CMP_LOD_ZERO, "r20 r30 = r31 r3.y r0",
         Listing({"mov (8) r32.x:f -r3.yyyy:f {a16}", "mov (8) r32.y:ud 0x0:ud {a16 nomask}", g_cHeader, g_cPlainControl,
                  "send.sampler (8) r20:ud r30:ud m3 r1 h 0x6060 {a16}"}),
         [](CSampler& sampler, CIRBench&) { sampler.SetReferenceModifiers({.isNegated = true}); }},
        {LOOM_A, VEC4_LOAD_TEXEL, "r20 r30 = r2 r0",
         Listing({"mov (8) r31:ud -r2:ud {a16}", "mov (8) r31.w:ud r2.wwww:ud {a16}", g_cHeader, g_cPlainControl,
                  "send.sampler (8) r20:ud r30:ud m2 r1 h 0x7060 {a16}"}),
         [](CSampler& sampler, CIRBench&) { sampler.SetCoordinateModifiers({.isNegated = true}); }},
        {LOOM_A, VEC4_SAMPLE_GRAD, "r20 r30 = r31 r3 r4 r0",
         Listing({"mov (8) r32:ud 0x0:ud {a16}", "mov (8) r32.x:ud r3.xxxx:ud {a16}", "mov (8) r32.y:ud r4.xxxx:ud {a16}",
                  "mov (8) r32.z:ud r3.yyyy:ud {a16}", "mov (8) r32.w:ud r4.yyyy:ud {a16}", g_cHeader, g_cPlainControl,
                  "send.sampler (8) r20:ud r30:ud m3 r1 h 0x4060 {a16}"}),
         [](CSampler&, CIRBench& bench) { bench.target.Set(WORKAROUND::PAD_SAMPLE_DERIVATIVES); }},
        {LOOM_C, VEC4_GATHER4_OFFSET_CMP, "r20 r30 = r2 r3 r4.x r0",
         Listing({"mov (8) r31:ud r2:ud {a16}", "mov (8) r32.x:ud r3:ud {a16}", "mov (8) r32.y:ud r3:ud {a16}",
                  "mov (8) r31.w:ud r4.xxxx:ud {a16}", g_cHeader, "mov (4) r30.z:ud 0x10f20:ud {a16 nomask}",
                  "send.sampler (8) r20:ud r30:ud m3 r1 h 0x12060 {a16}"}),
         [](CSampler& sampler, CIRBench&) {
             sampler.SetChannelSelectFlag(true);
             sampler.SetChannelSelect(1);
             // The offsets become four-bit fields from bit 8 down, -1 as f, then 2 and 0, and
             // channel select 1 goes to bit 16: together 0x10f20 in the control word.
             sampler.SetTexelOffsets({-1, 2, 0});
             EXPECT_FALSE(sampler.FindTiedSource(1, 1));
         }},
        {LOOM_B, VEC4_LOAD_TEXEL_MS, "r20 r30 = r31 r3 r4 r0",
         Listing({"mov (8) r32.x:ud r3.xxxx:ud {a16}", "mov (8) r32.y:ud r4.xxxx:ud {a16}", g_cHeader, g_cPlainControl,
                  "send.sampler (8) r20:ud r30:ud m3 r1 h 0x1e060 {a16}"})},
        {LOOM_D, VEC4_LOAD_TEXEL_MS, "r20 r30 = r31 r3 r4 r0",
         Listing({"mov (8) r32.x:ud r3.xxxx:ud {a16}", "mov (8) r32.yz:ud r4.xxyy:ud {a16}", g_cHeader,
                  "mov (4) r30.z:ud 0x400000:ud {a16 nomask}", "send.sampler (8) r20:ud r30:ud m3 r1 h 0x1c060 {a16}"})},
    };
    for (const auto& test : cases)
    {
        // A bench for each row keeps the workaround that one row switches on from changing the
        // code of the rows after it.
        CIRBench bench(test.family);
        bench.kernelKind = BENCH_KERNEL::VEC4;
        const auto sampler =
            MADE(CreateVec4SamplerInstruction, bench.pool, test.opcode, bench.Platform(), 2, false, 8, 1, false, false);
        test.prepare(*sampler, bench);
        EXPECT_EQ(bench.Lower(sampler, test.operands), test.code);
    }
}

TEST(Vec4Sampler, AddsRunTimeIndicesToTheDescriptor)
{
    CIRBench bench(LOOM_B);
    bench.kernelKind = BENCH_KERNEL::VEC4;
    const auto gather =
        MADE(CreateVec4SamplerInstruction, bench.pool, VEC4_GATHER4, bench.Platform(), 2, false, 8, 1, true, true);
    // The constant index 2 is folded into the immediate, which ends in 62 where the descriptors
    // without an index end in 60, so r5 is all that is left to add at run time.
    EXPECT_EQ(bench.Lower(gather, "r20 r30 = r31 #2 r5 r0"),
              Listing({g_cHeader, g_cPlainControl, "add (1) a0:ud r5:ud 0x4188062:ud {nomask}",
                       "send.sampler (8) r20:ud r30:ud a0:ud {a16}"}));
    // With neither flag this load takes two operands, coordinates and header. Setting both adds
    // one source, not two as for the gather above.
    EXPECT_EQ(MADE(CreateVec4SamplerInstruction, bench.pool, VEC4_LOAD_TEXEL, bench.Platform(), 2, false, 8, 1, true, true)
                  ->GetSourceCount(),
              3u);
}

TEST(Vec4Sampler, EveryMessageLowersAndNothingElseIsCreated)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const uint32_t width : {4u, 8u})
        {
            bench.kernelKind = width == 4 ? BENCH_KERNEL::VEC4_HALF_REGISTERS : BENCH_KERNEL::VEC4;
            uint32_t created = 0;
            for (auto number = static_cast<uint32_t>(VEC4_LOAD_TEXEL); number <= static_cast<uint32_t>(VEC4_LOAD_MS_CONTROL);
                 ++number)
            {
                const auto sampler = MADE(CreateVec4SamplerInstruction, bench.pool, static_cast<IR_OPCODE>(number),
                                          bench.Platform(), 3, false, width, 1, true, true);
                // The range also holds opcodes that the factory refuses. They are skipped here,
                // and the count after the loop keeps a message from dropping out unnoticed.
                if (!sampler)
                    continue;
                ++created;
                const std::string code = bench.LowerAnywhere(sampler);
                EXPECT_TRUE(code.find("status") == std::string::npos && code.find("bits=") == std::string::npos) << code;
                // The payload is counted in the registers of the kernel: a message of three native
                // registers takes 3 * 8 / 8 = 3 at width 8, but 3 * 8 / 4 = 6 half registers at
                // width 4.
                EXPECT_EQ(sampler->Destination(1).RegisterCount(), sampler->MessageLength() * 8 / width);
            }
            EXPECT_EQ(created, 16u);
        }
    }
}

TEST(Vec4Sampler, TheMergedLoadOnlyHoldsOperands)
{
    CIRBench bench;
    const auto merged = MADE(CreateMergedTexelLoadInstruction, bench.pool, bench.Platform(), 8, 2);
    EXPECT_EQ(merged->GetSourceCount(), 6u);
    EXPECT_EQ(merged->Destination(0).RegisterCount(), 8u);
    EXPECT_EQ(bench.LowerAnywhere(merged), g_cNotLowered);

    const CIRInstructionRef copy = merged->Clone();
    EXPECT_TRUE(merged->HasSameAttributes(*copy));
    // The clone was taken before this change, so the two must now differ: the offsets count as an
    // attribute, and the clone holds a copy of its own.
    merged->SetTexelOffsets({0, 0, 1});
    EXPECT_FALSE(merged->HasSameAttributes(*copy));
}

// The generic class lays out the first messages: a register for each source but the last, which takes as many as the response,
// and all of them count in the message length.
TEST(Vec4Sampler, TheGenericClassLaysOutTheFirstMessages)
{
    CIRBench bench;
    // A texel load with a response of 2 has two sources, so its length is 1 + 2 = 3; the
    // comparison with a response of 4 has three, so 2 + 4 = 6. The merged load departs from this
    // rule: six sources, but a length of 4 and eight destination registers.
    const struct
    {
        IR_OPCODE opcode;
        uint32_t responseRegisters;
        // Zero marks an opcode for which Initialize must fail; the two counts after it are then
        // not looked at.
        uint32_t sources;
        uint32_t messageLength;
        uint32_t destinationRegisters;
    } cases[] = {
        {VEC4_LOAD_TEXEL, 2, 2, 3, 2},          {VEC4_SAMPLE_LOD, 1, 2, 2, 1},          {VEC4_RESOURCE_SIZE, 4, 2, 5, 4},
        {VEC4_SAMPLE_CMP_LOD_ZERO, 4, 3, 6, 4}, {VEC4_SAMPLE_GRAD, 4, 4, 7, 4},         {VEC4_LOAD_TEXEL_MERGED, 2, 6, 4, 8},
        {VEC4_SAMPLE_PROJ_LOD, 1, 0, 0, 0},     {VEC4_SAMPLE_PROJ_CMP_LOD, 1, 0, 0, 0}, {VEC4_GATHER4, 1, 0, 0, 0},
    };
    for (const auto& test : cases)
    {
        const auto sampler = NewInstruction<CIRVec4SamplerInstruction>(bench.pool, test.opcode, 8u).instruction;
        const ErrorCode status = sampler->Initialize(test.responseRegisters);
        SCOPED_TRACE(static_cast<uint32_t>(test.opcode));
        if (test.sources == 0)
        {
            EXPECT_EQ(status.word, ErrorCode::Failed().word);
            continue;
        }
        ASSERT_TRUE(status.Succeeded());
        EXPECT_EQ(sampler->GetSourceCount(), test.sources);
        EXPECT_EQ(sampler->MessageLength(), test.messageLength);
        EXPECT_EQ(sampler->Destination(0).RegisterCount(), test.destinationRegisters);
        EXPECT_EQ(sampler->GetChannelMask(), 15u);
        EXPECT_EQ(sampler->GetResourceIndex(), 0u);
        EXPECT_EQ(bench.LowerAnywhere(sampler), g_cNotLowered);
    }
}

TEST(Vec4Sampler, AMultisampleLoadKeepsItsControlWordApartFromIndexAndHeader)
{
    CIRBench bench(LOOM_B);
    bench.kernelKind = BENCH_KERNEL::VEC4;
    const auto load =
        MADE(CreateVec4SamplerInstruction, bench.pool, VEC4_LOAD_TEXEL_MS, bench.Platform(), 2, false, 8, 1, true, false);
    // The descriptor in a0 carries what the inline form prints apart: length 3 at bit 25, response
    // 1 at bit 20 and the header flag at bit 19, then 0x1e060 as in the table row of the same
    // message, plus index 2. That makes 0x619e062.
    EXPECT_EQ(bench.Lower(load, "r20 r30 = r31 r3 r4 #2 r0"),
              Listing({"mov (8) r32.x:ud r3.xxxx:ud {a16}", "mov (8) r32.y:ud r4.xxxx:ud {a16}", g_cHeader, g_cPlainControl,
                       "mov (1) a0:ud 0x619e062:ud {nomask}", "send.sampler (8) r20:ud r30:ud a0:ud {a16}"}));
}

} // namespace
} // namespace TARN
