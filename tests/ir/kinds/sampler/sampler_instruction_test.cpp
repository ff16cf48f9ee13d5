/*
 * Checks how sampler messages order their parameters, when they carry a header and which send they
 * produce. A request describes the message, the factory turns it into an instruction, and lowering
 * fills the payload, patches the header and sends. Most listings come from a bench with its
 * workarounds cleared, so that a test can switch on the one it is about. Folding, ties and
 * attribute comparison are tested on the instruction itself, and a sweep over opcodes and
 * generations checks the bounds of the payload. The last test packs the header's control word
 * without any instruction.
 */
#include "ir/kinds/sampler/sampler_codes.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// Takes the request by value, so a caller can use the same one again. A register count set by the
// caller is overwritten with one for each eight lanes.
CRefPtr<CIRSamplerInstruction> Create(CIRBench& bench, SSamplerRequest request)
{
    request.registerCount = request.width / 8;
    return MADE(CreateSamplerInstruction, bench.pool, bench.Workarounds(), bench.Platform(), request);
}

struct SCleanBench : CIRBench
{
    // A template, so that a bare family and a full platform description both reach the matching
    // base constructor.
    template <class Platform>
    explicit SCleanBench(Platform platform) : CIRBench(platform)
    {
        target.ClearWorkarounds();
    }
};

struct SCase
{
    RENDER_CORE_FAMILY family;
    SSamplerRequest request;
    // Destinations come first, the response and then the payload, followed by the sources in the
    // order of the request. The payload may use another order.
    const char* operands;
    std::string code;
    // Drops the header unless a row brings its own function, so most rows need no header operand
    // and show the parameters from the first payload register on.
    void (*prepare)(CIRSamplerInstruction&) = [](CIRSamplerInstruction& sampler) { sampler.SetHasHeader(false); };
};

// Replaces the default above for rows whose header must stay as the factory set it.
void KeepHeader(CIRSamplerInstruction&) {}

void Check(std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        SCleanBench bench(test.family);
        const auto sampler = Create(bench, test.request);
        // Leaves the whole function, not just this row, because the lines below use the
        // instruction.
        ASSERT_TRUE(sampler);
        test.prepare(*sampler);
        EXPECT_EQ(bench.Lower(sampler, test.operands), test.code) << test.operands;
    }
}

TEST(Sampler, FillsThePayloadInTheHardwaresOrder)
{
    // Sources are listed by meaning and moved to their slots. SAMPLE_LOD puts its last source
    // first, so #7 goes to r30, and SAMPLE_GRAD places both derivatives of a coordinate right
    // behind it: r2, r4, r5, r3. Zeros at the end are cut, so LOAD_TEXEL with r2 #0 #0 sends one
    // register. On LOOM_D it keeps a slot for the second coordinate, so one coordinate and a level
    // take three registers there and two on LOOM_C.
    Check({
        {LOOM_A,
         {SAMPLE, 2},
         "r20 r30 = r2 r3.1 r0",
         Listing({"mov (8) r31:f r2:f", "mov (8) r32:f r3.1<0>:f", "mov (8) r30:ud r0:ud {nomask}",
                  "mov (1) r30.2:d 0:d {nomask}", "send.sampler (8) r20:ud r30:ud m3 r4 h 0x20060"}),
         KeepHeader},
        {LOOM_B,
         {.opcode = SAMPLE_LOD, .coordinateCount = 2, .width = 16},
         "r20 r30 = r2 r4 #7",
         Listing({"mov (16) r30:ud 0x7:ud", "mov (16) r32:ud r2:ud", "mov (16) r34:ud r4:ud",
                  "send.sampler (16) r20:uw r30:uw m6 r8 0x42060"})},
        // Slots before the lowest level are zero; a source in place needs no move.
        {LOOM_C,
         {SAMPLE, 2, true},
         "r20 r30 = r30 #0.5:16 r5",
         Listing({"mov (8) r31:f 0x3800:hf", "mov (8) r32:f 0x0:ud", "mov (8) r33:f 0x0:ud", "mov (8) r34:f r5:f",
                  "send.sampler (8) r20:ud r30:ud m5 r4 0x20060"})},
        {LOOM_A,
         {LOAD_TEXEL, 2},
         "r20 r30 = r2 #0 #0",
         Listing({"mov (8) r30:ud r2:ud", "send.sampler (8) r20:ud r30:ud m1 r4 0x27060"})},
        {LOOM_C,
         {LOAD_TEXEL, 1},
         "r20 r30 = r2 r3",
         Listing({"mov (8) r30:ud r2:ud", "mov (8) r31:ud r3:ud", "send.sampler (8) r20:ud r30:ud m2 r4 0x27060"})},
        {LOOM_D,
         {LOAD_TEXEL, 1},
         "r20 r30 = r2 r3",
         Listing({"mov (8) r30:ud r2:ud", "mov (8) r31:ud 0x0:ud", "mov (8) r32:ud r3:ud",
                  "send.sampler (8) r20:ud r30:ud m3 r4 0x27060"})},
        {LOOM_A,
         {SAMPLE_GRAD, 2, false, true},
         "r20 r30 = r2 r3 r4 r5",
         Listing({"mov (8) r30:ud r2:ud", "mov (8) r31:ud r4:ud", "mov (8) r32:ud r5:ud", "mov (8) r33:ud r3:ud",
                  "send.sampler (8) r20:ud r30:ud m4 r4 0x24060"})},
        {LOOM_B,
         {GATHER4_OFFSET_CMP, 2},
         "r20 r30 = r31 r32 r33 r34 r9",
         Listing({"mov (8) r30:f r9:f", "send.sampler (8) r20:ud r30:ud m5 r4 0x32060"})},
        {LOOM_A,
         {SAMPLE_CMP_ALT, 1},
         "r20 r30 = #0 r30",
         Listing({"mov (8) r31:f 0:f", "send.sampler (8) r20:ud r30:ud m2 r4 0x23060"})},
        {LOOM_D,
         {LOAD_TEXEL_MS_WIDE, 2},
         "r20 r30 = r33 r34 r30 r31 r32",
         Listing({"send.sampler (8) r20:ud r30:ud m5 r4 0x3c060"})},
        {LOOM_C,
         {.opcode = SAMPLE, .coordinateCount = 2, .width = 16},
         "r20:16:packed r30 = r2:16:packed:x1 r31:16:packed:x1",
         Listing({"mov (16) r30:hf r2:hf", "send.sampler (16) r20:uw r30:uw m2 r4 0x60040060"})},
        // An immediate is held as a 32-bit float, also where the other parameters are moved raw.
        {LOOM_C,
         {SAMPLE_LOD, 1},
         "r20 r30:16 = r2:16:packed #1.0:16",
         Listing({"mov (8) r30:hf 0x3c00:hf", "mov (8) r31:uw r2:uw", "send.sampler (8) r20:ud r30:ud m2 r4 0x20022060"})},
        {LOOM_A,
         {RESOURCE_SIZE_UNIFORM},
         "r20 r30 =",
         Listing({"mov (8) r30:d 0:d {nomask}", "send.sampler (8) r20:ud r30:ud m1 r1 0xa060 {a16 nomask}"})},
        {LOOM_A,
         {LOAD_TYPED_VIA_SAMPLER, 1},
         "r20 r30 = r30 #0",
         Listing({"send.sampler (8) r20:ud r30:ud m1 r4 0x27060", "mov (8) r20:ud r20:ud"})},
        // The modifier has to be applied even to a source that is in place.
        {LOOM_A,
         {SAMPLE_EXTRA_RESPONSE, 1},
         "r20 r30 = r30",
         Listing({"mov (8) r30:f -r30:f", "send.sampler (8) r20:ud r30:ud m1 r5 0x2c060"}),
         [](CIRSamplerInstruction& sampler) {
             sampler.SetHasHeader(false);
             sampler.SetCoordinateModifiers({.isNegated = true});
         }},
    });
}

TEST(Sampler, TakesIndicesAndHeaderFromBehindTheParameters)
{
    // A register index sends the whole descriptor through a0. In 0x2420063 the message length 1
    // starts at bit 25, the response length 4 at bit 20, and the surface index 3 has been added to
    // 0x60. In the next row the offsets 1, 2 and -1 become the nibbles 1, 2 and f of 0x12f, which
    // the header move shows as 303.
    Check({
        {LOOM_B,
         {.opcode = SAMPLE, .coordinateCount = 1, .hasSurfaceSource = true, .hasSamplerSource = true},
         "r20 r30 = r30 #3 r5.1",
         Listing({"add (1) a0:ud r5.1:ud 0x2420063:ud {nomask}", "send.sampler (8) r20:ud r30:ud a0:ud"})},
        {LOOM_B,
         {.opcode = SAMPLE, .coordinateCount = 1, .hasLodParameter = true, .offsets = {1, 2, -1}},
         "r20 r30 = r31 #0 r7",
         Listing({"mov (8) r30:ud r7:ud {nomask}", "mov (1) r30.2:d 303:d {nomask}",
                  "send.sampler (8) r20:ud r30:ud m2 r4 h 0x20060"}),
         KeepHeader},
        // The header is the last source, behind the lowest level, however few parameters the message counts.
        {LOOM_A,
         {SAMPLE_CMP_ALT, 1, true},
         "r20 r30 = r2 r3 r4 r5",
         Listing({"mov (8) r31:f r3:f", "mov (8) r32:f r2:f", "mov (8) r33:f 0x0:ud", "mov (8) r34:f 0x0:ud",
                  "mov (8) r35:f 0x0:ud", "mov (8) r36:f r4:f", "mov (8) r30:ud r5:ud {nomask}", "mov (1) r30.2:d 0:d {nomask}",
                  "send.sampler (8) r20:ud r30:ud m7 r4 h 0x23060"}),
         KeepHeader},
        {LOOM_A,
         {LOAD_RENDER_TARGET_MS_CONTROL, 2},
         "r20 r30 = r30 r31",
         Listing({"send.sampler (8) r20:ud r30:ud m2 r4 0x3d005"}),
         [](CIRSamplerInstruction& sampler) {
             sampler.SetHasHeader(false);
             sampler.SetResource(0, 5);
         }},
        {LOOM_C,
         {SAMPLE, 1},
         "none r30 = r31 r0",
         Listing({"mov (8) r30:ud r0:ud {nomask}", "mov (1) r30.2:d 0:d {nomask}",
                  "sendc.sampler (8) null:ud r30:ud m2 r0 h eot 0x20362"}),
         [](CIRSamplerInstruction& sampler) {
             sampler.SetResource(2, 0);
             // Index 3 appears as 0x300 in the 0x20362 of the send.
             sampler.SetSampler(3, 3);
             sampler.SetNoResponse(true);
             sampler.SetDescriptorHighFlag(true);
         }},
    });
}

TEST(Sampler, DisabledChannelsShortenTheResponseAsTheGenerationAllows)
{
    const struct
    {
        PLATFORM_STR platform;
        uint32_t width;
        // The first flag switches on NO_SAMPLER_CHANNEL_DISABLE. It holds the response of LOOM_C
        // at 8 registers but leaves LOOM_D at 4.
        bool keepsChannels, returnsStatus;
        // The control value holds the gather component from bit 16 and the disabled channels from
        // bit 12: component 2 with the upper two channels off gives 0x20000 + 0xC000. Two channels
        // at 16 lanes return 4 registers, and the status adds one. LOOM_A returns 4 at 8 lanes as
        // well, so nothing is saved there.
        uint32_t control, response;
    } cases[] = {
        {MakePlatform(LOOM_A), 16, false, false, 0x2C000, 4},
        {MakePlatform(LOOM_A), 8, false, false, 0x2C000, 4},
        {MakePlatform(LOOM_C), 8, false, false, 0x2C000, 2},
        {MakePlatform(LOOM_C), 16, true, false, 0x20000, 8},
        {MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 9), 16, true, false, 0x2C000, 8},
        {MakePlatform(LOOM_D), 16, true, false, 0x2C000, 4},
        {MakePlatform(LOOM_D), 16, false, true, 0x82C000, 5},
    };
    for (const auto& test : cases)
    {
        SCleanBench bench(test.platform);
        bench.target.Set(WORKAROUND::NO_SAMPLER_CHANNEL_DISABLE, test.keepsChannels);
        const auto gather = Create(bench, {.opcode = GATHER4,
                                           .coordinateCount = 2,
                                           .width = test.width,
                                           .hasGatherComponent = true,
                                           .gatherComponent = 2,
                                           .returnsStatus = test.returnsStatus});
        // Counted before the mask is set: four channels of width / 8 registers each, plus one for
        // the status, so 16 lanes with a status reserve 9.
        EXPECT_EQ(gather->Destination(0).RegisterCount(), test.width / 2 + test.returnsStatus);
        gather->SetChannelMask(0b0011);
        const std::string code = bench.LowerAnywhere(gather);
        // The listing shows this word in decimal, so 0x2C000 is looked for as 180224. The space
        // before it and the type behind it keep part of a longer number from matching.
        EXPECT_NE(code.find(" " + std::to_string(test.control) + ":d"), std::string::npos) << code;
        EXPECT_NE(code.find(" r" + std::to_string(test.response) + " h "), std::string::npos) << code;
    }
}

TEST(Sampler, KnowsWhenItNeedsTheHeader)
{
    SCleanBench loomC(LOOM_C), loomD(LOOM_D);
    EXPECT_FALSE(Create(loomC, {SAMPLE, 2})->NeedsMessageHeader());
    EXPECT_TRUE(Create(loomC, {SAMPLE_COUNT})->NeedsMessageHeader());

    const auto compute = Create(loomC, {.opcode = SAMPLE_LOD, .coordinateCount = 2, .shaderStage = SHADER_TYPE::COMPUTE});
    EXPECT_FALSE(compute->NeedsMessageHeader());
    // Set after the instruction was created and still noticed, so the answer follows the bench's
    // current workarounds and not a copy from creation.
    loomC.target.Set(WORKAROUND::INDIRECT_READ_FOLLOW_UP);
    EXPECT_TRUE(compute->NeedsMessageHeader());

    for (CIRBench* bench : {&loomC, &loomD})
    {
        const auto sample = Create(*bench, {SAMPLE, 2});
        sample->SetChannelMask(0b0011);
        // The mask of disabled channels travels in the header's control word. Without a header
        // LOOM_C has to refuse the message, while LOOM_D still lowers it.
        sample->SetHasHeader(false);
        EXPECT_EQ(bench->LowerAnywhere(sample) == g_cNotLowered, bench == &loomC);
    }
}

TEST(Sampler, TiesOnlyWholeSourcesAndComparesItsAttributes)
{
    SCleanBench bench(LOOM_C);
    const SSamplerRequest request = {.opcode = SAMPLE_BIAS, .coordinateCount = 2, .width = 16};
    const auto sample = Create(bench, request);
    // The payload is the header, two registers of bias, two of u and two of v. Offset 2 is
    // therefore the second register of the bias, source 2, and offset 5 the first of v, source 1.
    // Offset 3 belongs to u, whose r2.0 is a scalar that has to be spread over the lanes, and
    // offset 0 is a header that gets patched; neither can be tied.
    SetOperands(*sample, "r20 r30 = r2.0 r4 r6 r0");
    EXPECT_FALSE(sample->FindTiedSource(1, 0));
    EXPECT_EQ(sample->FindTiedSource(1, 2), (SSourceRegister{2, 1}));
    EXPECT_FALSE(sample->FindTiedSource(1, 3));
    EXPECT_EQ(sample->FindTiedSource(1, 5), (SSourceRegister{1, 0}));
    EXPECT_EQ(sample->GetExecutionGroupCode(1, 0), LANE_GROUP::ALL);
    // Offset 2 holds lanes 8 to 15 of the bias, hence the second quarter.
    EXPECT_EQ(sample->GetExecutionGroupCode(1, 2), QuarterLanes(1));

    SSamplerRequest shifted = request;
    // The third offset counts as an attribute even though the request has two coordinates.
    shifted.offsets.r = 1;
    EXPECT_TRUE(sample->HasSameAttributes(*sample->Clone()));
    EXPECT_FALSE(sample->HasSameAttributes(*Create(bench, shifted)));
    const auto view = Create(bench, request);
    view->SetUseAlternateResource(true);
    EXPECT_FALSE(sample->HasSameAttributes(*view));
}

TEST(Sampler, AKnownLevelOfZeroGivesTheShorterMessageOnLoomD)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        SCleanBench bench(family);
        // Makes r4, the level, a known zero, which is what lets the fold below turn it into an
        // immediate.
        ExpectOk(bench.constants.RecordRegisterConstant(4, {0}));
        auto& sample = bench.Append(Create(bench, {.opcode = SAMPLE_LOD, .coordinateCount = 2, .hasSamplerSource = true}),
                                    "r20 r30 = r30 r31 r4 #0x200 r0");
        sample.SetHasHeader(false);
        // The source becomes an immediate on both families, but a replacement comes back on LOOM_D
        // alone. On LOOM_C the reference is empty, which the bench reports as g_cNotCreated.
        const CIRInstructionRef replacement = bench.Fold(sample);
        EXPECT_TRUE(sample.Source(2).IsImmediate());
        // The replacement sends two registers, the coordinates without the level. In 0x4438260
        // these are the 2 at bit 25 and the response of 4 at bit 20, and the sampler operand 0x200
        // is part of the rest.
        EXPECT_EQ(bench.Lower(replacement),
                  family == LOOM_C ? g_cNotCreated
                                   : Listing({"mov (1) a0:ud 0x4438260:ud {nomask}", "send.sampler (8) r20:ud r30:ud a0:ud"}));
    }
}

// These messages do not use the common parameter order: they clear a second register and fill
// single dwords of it. For SAMPLER_FUNC_F the source #3 is shifted left by 4 to 0x30 and joined
// with r4.1 in the first dword. The flush sends r0 itself as its payload, then copies the first
// response register onto itself. SAMPLER_FUNC_C_HIGH_ROW also rearranges its response, with r40 as
// scratch.
TEST(Sampler, FilterFunctionsAndTheFlushBuildTheirOwnPayload)
{
    // The kernel adds the thread switch: these immediates look like the control register to it.
    Check({
        {LOOM_C,
         {SAMPLER_FUNC_C_HIGH_ROW},
         "r20 r30 r40 = r2.1 #5 r0",
         Listing({"mov (8) r30:ud r0:ud {nomask}", "mov (1) r30.2:ud 0x8d000:ud {nomask switch}",
                  "mov (8) r31:ud 0x0:ud {nomask}", "mov (1) r31.2:ud r2.1:ud {nomask}", "mov (1) r31.3:ud 0x5:ud {nomask}",
                  "and (1) r31.7:ud r0.5:ud 0x3ffff:ud {nomask}", "or (1) r31.7:ud r31.7:ud 0x3ca00000:ud {nomask}",
                  "send.sampler (8) r20:uw r30:ud m2 r1 h 0x6b460 {nomask}", "shr (8) r40:ud r20:ud 0x8:ud {nomask}",
                  "mov (8) r20<4>:uw r20.1<16;8,2>:uw {nomask}", "mov (8) r20.2<4>:uw r40.1<16;8,2>:uw {nomask}"}),
         [](CIRSamplerInstruction& sampler) {
             sampler.SetFunctionSelection(1);
             sampler.SetSampler(1, 1);
         }},
        {LOOM_D,
         {SAMPLER_FUNC_F},
         "r20 r30 = #1 #2 r4.1 #3 r0",
         Listing({"mov (8) r30:ud r0:ud {nomask}", "mov (1) r30.2:ud 0xd000:ud {nomask switch}", "mov (8) r31:ud 0x0:ud {nomask}",
                  "mov (1) r31:ud 0x3:ud {nomask}", "shl (1) r31:ud r31:ud 0x4:ud {nomask}",
                  "or (1) r31:ud r31:ud r4.1:ud {nomask}", "mov (1) r31.2:ud 0x1:ud {nomask}", "mov (1) r31.3:ud 0x2:ud {nomask}",
                  "and (1) r31.7:ud r0.5:ud 0x3ffff:ud {nomask}", "or (1) r31.7:ud r31.7:ud 0x6c000000:ud {nomask}",
                  "send.sampler (8) r20:uw r30:ud m2 r2 h 0x6b060 {nomask}"}),
         KeepHeader},
        {LOOM_C,
         {.opcode = SAMPLER_FLUSH, .width = 32},
         "r20 = r0",
         Listing({"send.sampler (16) r20:uw r0:ud m1 r1 h 0x7f000 {nomask}", "mov (8) r20:ud r20:ud {nomask}"}),
         KeepHeader},
    });
}

TEST(Sampler, EveryOpcodeLowersWithinItsPayloadWhereItExists)
{
    const struct
    {
        IR_OPCODE first, last;
        // The first family on which the run has to lower; earlier ones must refuse it. NEWEST
        // marks an opcode that the swept families refuse, as a plain SAMPLE cannot even be created
        // on NEWEST.
        RENDER_CORE_FAMILY since;
    } runs[] = {{LOAD_TEXEL_BUFFER, SAMPLE_LOD, LOOM_A},
                {SAMPLE_CMP, SAMPLE_CMP, LOOM_A},
                {SAMPLE_CMP_BIAS, SAMPLE_CMP_LOD, LOOM_A},
                {SAMPLE_EXTRA_RESPONSE, SAMPLE_COUNT_RASTERIZER, LOOM_A},
                {GATHER4, QUERY_LOD, LOOM_A},
                {RESOURCE_SIZE_UNIFORM, LOAD_RENDER_TARGET_MS_CONTROL, LOOM_A},
                {SAMPLE_LOD_ZERO, LOAD_MS_CONTROL_LOD, LOOM_D},
                {GATHER4_CMP, LOAD_MS_CONTROL, LOOM_A},
                {SAMPLE_GRAD_CMP, LOAD_TYPED_VIA_SAMPLER, LOOM_A},
                {SAMPLER_FUNC_A_TO_MEMORY, SAMPLER_FUNC_F_ALT, LOOM_C},
                {SAMPLER_FLUSH, SAMPLER_FLUSH, LOOM_C},
                {SAMPLE_RESERVED_NO_OPERANDS, SAMPLE_RESERVED_NO_OPERANDS, NEWEST}};
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const auto& run : runs)
        {
            // Runs over the numeric values between two opcodes, so moving an entry in the
            // enumeration changes what is covered.
            for (auto number = static_cast<uint32_t>(run.first); number <= static_cast<uint32_t>(run.last); ++number)
            {
                for (uint32_t variant = 0; variant < 16; ++variant)
                {
                    // The bits of the variant choose two or three coordinates, two optional parts
                    // and the width. Variant 13, binary 1101, means three coordinates, the first
                    // option off, the second on, and 16 lanes.
                    const auto sampler = Create(bench, {static_cast<IR_OPCODE>(number), 2 + (variant & 1), (variant & 2) != 0,
                                                        (variant & 4) != 0, variant & 8 ? 16u : 8u});
                    const std::string code = bench.LowerAnywhere(sampler);
                    // The assertions below end the test at the first failure, so the trace has to
                    // name the opcode, the generation and the code.
                    SCOPED_TRACE(std::to_string(number) + " " + GetGenerationName(family) + "\n" + code);
                    // Checked in both directions: a send on a family before the first one is as
                    // wrong as a missing send later.
                    ASSERT_EQ(code.find("send.sampler") != std::string::npos, family >= run.since);
                    ASSERT_EQ(code.find("status") == std::string::npos, family >= run.since);
                    ASSERT_EQ(code.find("bits="), std::string::npos);
                    // Parameters have to fit into what the header leaves of the message: 5
                    // registers with a header leave 4. The minimum keeps the unsigned subtraction
                    // from wrapping when the length is zero, and 0u turns the flag into an
                    // unsigned number so that both arguments have one type.
                    ASSERT_LE(sampler->GetParameterLength(),
                              sampler->MessageLength() - std::min(sampler->MessageLength(), 0u + sampler->HasMessageHeader()));
                }
            }
        }
    }
}

TEST(Sampler, RefusesWhatTheHardwareHasNoMessageFor)
{
    CIRBench newest(NEWEST), bench(LOOM_B);
    EXPECT_FALSE(Create(newest, {SAMPLE, 2}));
    // Unlike the case above, this message and the next are refused at lowering: 32 lanes are too
    // wide for a plain sample, and a gather needs more than one coordinate.
    EXPECT_EQ(bench.LowerAnywhere(Create(bench, {.opcode = SAMPLE, .coordinateCount = 2, .width = 32})), g_cNotLowered);
    EXPECT_EQ(bench.LowerAnywhere(Create(bench, {GATHER4, 1})), g_cNotLowered);
    // The compute stage makes the flush on LoomB as well, where it only has to exist.
    const auto flush = Create(bench, {.opcode = SAMPLER_FLUSH, .width = 32});
    // Follows the general rule of four channels, 4 * 32 / 8, although the flush on LOOM_C gets one
    // register back.
    EXPECT_EQ(flush->Destination(0).RegisterCount(), 16u);
    EXPECT_EQ(flush->Destination(1).RegisterCount(), 1u);
    EXPECT_EQ(bench.LowerAnywhere(flush), g_cNotLowered);
}

TEST(Sampler, TheFactoriesMakeOnlyTheirOwnOpcodes)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const IR_OPCODE opcode : {LABEL, ADD_F32, VEC4_SAMPLE_LOD})
        {
            CRefPtr<CIRSamplerInstruction> sample;
            // Called without the helper because the error code itself is checked. The reference
            // has to stay empty, so that a caller cannot go on with a half-made instruction.
            EXPECT_EQ(CreateSamplerInstruction(sample, bench.pool, bench.Workarounds(), bench.Platform(),
                                               {.opcode = opcode, .coordinateCount = 2})
                          .word,
                      ErrorCode::Failed().word);
            EXPECT_FALSE(sample);
        }
        // Includes the scalar twin of a vec4 opcode, just as the loop above includes the vec4 twin
        // of a scalar one.
        for (const IR_OPCODE opcode : {LABEL, VEC4_ADD_F32, SAMPLE_LOD})
        {
            CRefPtr<CIRVec4SamplerInstructionCommon> sample;
            EXPECT_EQ(
                CreateVec4SamplerInstruction(sample, bench.pool, opcode, bench.Platform(), 2, false, 8, 1, false, false).word,
                ErrorCode::Failed().word);
            EXPECT_FALSE(sample);
        }
    }
}

TEST(Sampler, APredicatedMessageFillsItsPayloadAndPredicatesTheSend)
{
    SCleanBench bench(LOOM_B);
    const auto sample = Create(bench, {SAMPLE, 1});
    sample->SetHasHeader(false);
    sample->SetPredicated(true);
    sample->SetPredicateInverted(true);
    // Adds the place for the flag behind the other sources. The empty operand is filled from the
    // text below, where f2 comes last.
    ExpectOk(sample->InsertFlagSource(SIROperand()));
    // The move into the payload has no predicate, unlike in a render target write. It writes a
    // register of its own, so filling the disabled lanes too does not change the result.
    EXPECT_EQ(bench.Lower(sample, "r20 r30 = r2 f2"),
              Listing({"mov (8) r30:f r2:f", "(-f1.0) send.sampler (8) r20:ud r30:ud m1 r4 0x20060"}));
}

TEST(Sampler, TheControlWordKeepsEachFieldInItsOwnBits)
{
    const SSamplerControl ones = {.offsets = {1, 1, 1},
                                  .disabledChannels = 0xF,
                                  .gatherChannel = 1,
                                  .isVec4 = true,
                                  .returnsStatus = true,
                                  .renderTarget = 1};
    // From the low end: three offset nibbles 111, the disabled channels F at bit 12, the gather
    // channel at bit 16, the vec4 and status flags at bits 22 and 23, which make the C, and the
    // target at bit 24. A field that moved would change another digit.
    EXPECT_EQ(PackSamplerControlWord(ones), 0x01C1F111u);
    // Offsets are four-bit two's complement in the order r, v, u; only eight bits of the target fit.
    const SSamplerControl wide = {.offsets = {-1, 2, -8}, .gatherChannel = 7, .renderTarget = 0x1AB};
    // The gather channel keeps two bits, so 7 becomes 3 and does not run into the flags above it.
    // The offsets -8, 2 and -1 give the nibbles 8, 2 and F.
    EXPECT_EQ(PackSamplerControlWord(wide), 0xAB030F28u);
}

} // namespace
} // namespace TARN
