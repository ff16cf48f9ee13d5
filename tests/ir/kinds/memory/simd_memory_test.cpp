/*
 * Checks the per-lane loads, stores, atomics and counters from creation to the exact text they
 * lower to, and then the facts they report to other passes. Make turns a settings record into an
 * instruction through one of two factories, and Check lowers it on a bench without workarounds and
 * compares the listing. Sweeps over opcodes and generations add what the hand-written rows leave
 * out. The final tests cover the rewrite that replaces one atomic per lane by a single one, with a
 * prefix sum before it and a recombination after it, including its undo and its behaviour when
 * memory runs out.
 */
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

constexpr SHADER_TYPE g_cPixel = SHADER_TYPE::PIXEL;

/// The resource is view 3, at index 0x23 of the binding table.
struct SSettings
{
    uint32_t width = 8;
    SHADER_TYPE stage = SHADER_TYPE::COMPUTE;
    // Counted in steps of eight lanes: group 1 starts at lane 8 and prints as {q1}.
    uint32_t group = 0;
    // One bit per channel, so 5 selects the first and third. A store has as many data sources as
    // there are bits set.
    uint32_t mask = 1;
    bool isDynamic = false;
    bool hasHeader = false;
    bool isNoMask = false;
    bool isSingle = false;
    bool isAlternate = false;
    IL_REGISTER_TYPE kind = IL_REGISTER_TYPE::UAV;
    SHADER_RESOURCE_RETURN_TYPE format = SHADER_RESOURCE_RETURN_TYPE::UINT;
    // Empty means none at all, because Check clears those of the bench first.
    std::optional<WORKAROUND> workaround = {};
};

// Tries the access factory first and falls back on the write factory when that one refuses, so
// callers need not know which of them owns an opcode. The result is empty when both refuse.
CRefPtr<CIRSimdMemoryInstruction> Make(CIRBench& bench, IR_OPCODE opcode, const SSettings& settings = {})
{
    CRefPtr<CIRSimdMemoryInstruction> made;
    // The channel count goes to the write factory alone, since a store needs one source per
    // channel; a load learns its channels from SetChannelMask below.
    const uint32_t rows = settings.width / 8, channels = static_cast<uint32_t>(std::popcount(settings.mask));
    if (const auto access = MADE(CreateMemoryAccessInstruction, bench.pool, opcode, bench.Platform(), settings.width, rows,
                                 settings.isDynamic, settings.stage, settings.hasHeader))
    {
        access->SetResourceFlag(access->Operation().IsCounter());
        made = access;
    }
    else
    {
        made = MADE(CreateMemoryWriteInstruction, bench.pool, opcode, bench.Platform(), settings.width, rows, settings.isDynamic,
                    settings.stage, channels, settings.hasHeader);
    }
    // Returned before the setters, which would otherwise be called through an empty reference.
    // Check expects the refusal as text, and the sweep tests for it.
    if (!made)
        return made;
    made->SetResourceKind(settings.kind);
    made->SetSurfaceIndex(3);
    made->SetDataType(settings.format);
    made->SetChannelMask(settings.mask);
    made->SetChannelGroup(settings.group);
    // A single-channel message is sent without the lane mask, so isSingle implies no-mask here
    // even if the caller did not ask for it.
    made->SetNoMask(settings.isNoMask || settings.isSingle);
    made->SetSingleChannelFlag(settings.isSingle);
    made->SetAlternateSendFlag(settings.isAlternate);
    return made;
}

// The cast is unchecked, so pass just instructions made by the access factory. An instruction from
// the write factory would be treated as a type it does not have.
CIRMemoryAccessInstructionLoomA& AsAccess(const CRefPtr<CIRSimdMemoryInstruction>& instruction)
{
    return static_cast<CIRMemoryAccessInstructionLoomA&>(*instruction);
}

struct SCase
{
    RENDER_CORE_FAMILY family;
    IR_OPCODE opcode;
    SSettings settings;
    const char* operands;
    std::string code;
};

void Check(std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        CIRBench bench(test.family);
        // Workarounds that the bench may set for its family would change the listings, so a row
        // gets none but the one it names.
        bench.target.ClearWorkarounds();
        if (test.settings.workaround)
            bench.target.Set(*test.settings.workaround);
        EXPECT_EQ(bench.Lower(Make(bench, test.opcode, test.settings), test.operands), test.code)
            << "opcode " << static_cast<uint32_t>(test.opcode) << ": " << test.operands;
    }
}

// Typed accesses outside pixel shaders switch on their eight lanes in this way, while pixel shader
// rows mostly copy the header from r1.
const char* const g_cAllLanes = "mov (1) r20.7:ud 0xff:ud {nomask}";
const char* const g_cHeaderCopy = "mov (8) r20:ud r1:ud {nomask}";

// The last field of a send is the message type times 0x4000, the control times 0x100, and the binding-table index.

TEST(SimdMemory, Loads)
{
    // The low digit of the control has a bit for each channel left out. Mask 5 gives 0xa in
    // 0x15a63, which is 5 * 0x4000 + 0x1a * 0x100 + 0x63, and mask 1 gives 0xe in 0x16e23. The
    // response length follows from mask and width: two channels of 16 lanes are 2 * 2 registers,
    // hence r4.
    Check({
        {LOOM_A,
         LOAD_RAW_RESOURCE,
         {.width = 16, .mask = 5, .kind = IL_REGISTER_TYPE::RESOURCE},
         "r10 r20 = r2",
         Listing({"mov (16) r20:ud r2:ud", "send.memory (16) r10:uw r20:uw m2 r4 0x15a63"})},
        {LOOM_B,
         LOAD_STRUCTURED,
         {.mask = 5, .isAlternate = true},
         "r10 r20 = r20 #4:16",
         Listing({"mov (8) r21:ud 0x4:uw", "sendc.surface (8) r10:ud r20:ud m2 r2 0x6a23"})},
        {LOOM_A,
         LOAD_RAW,
         {.group = 1, .hasHeader = true, .workaround = WORKAROUND::SPLIT_SIMD16_MEMORY_MESSAGES},
         "r10 r20 = r2.3 r1",
         Listing({g_cHeaderCopy, "shr (8) r20:ud r20:ud 0x8:ud {nomask}", "mov (8) r21:ud r2.3<0>:ud {q1}",
                  "send.memory (8) r10:ud r20:ud m2 r1 h 0x16e23 {q1}"})},
        {LOOM_B,
         LOAD_RAW,
         {.isDynamic = true},
         "r10 r20 = r20 r4.1",
         Listing({"sel.lt.f0.0 (1) acc0:ud r4.1:ud 0x1c:ud {nomask}", "add (1) a0:ud acc0:ud 0x2106e23:ud {nomask}",
                  "send.surface (8) r10:ud r20:ud a0:ud"})},
        {LOOM_A,
         LOAD_TYPED_2D,
         {.mask = 7},
         "r10 r20 = r2 r22",
         Listing({g_cAllLanes, "mov (8) r21:ud r2:ud", "send.render (8) r10:ud r20:ud m3 r3 h 0x14823"})},
        {LOOM_C,
         LOAD_TYPED_1D,
         {.mask = 15},
         "r10 r20 = r21",
         Listing({g_cAllLanes, "send.surface (8) r10:ud r20:ud m2 r4 h 0x15023"})},
        {LOOM_B,
         LOAD_TYPED_1D,
         {.stage = g_cPixel, .group = 1, .mask = 15},
         "r10 r20 = r21 r1",
         Listing({g_cHeaderCopy, "send.surface (8) r10:ud r20:ud m2 r4 h 0x16023 {q1}"})},
        {LOOM_C,
         LOAD_ADDR64,
         {.mask = 11},
         "r10 r20 = r2",
         Listing({"mov (8) r20:uq r2<4;4,1>:uq", "send.surface (8) r10:ud r20:ud m2 r3 0x464ff"})},
        {LOOM_D,
         LOAD_TYPED_MARKED_2D,
         {.mask = 15},
         "r10 r20 = r21 r22 r23",
         Listing(
             {g_cAllLanes, "mov (8) r24:ud 0x0:ud", "mov (8) r25:ud 0x0:ud", "send.surface (8) r10:ud r20:ud m6 r4 h 0x15023"})},
        {LOOM_D,
         LOAD_SHARED_STRUCTURED,
         {.kind = IL_REGISTER_TYPE::SHARED_MEMORY},
         "r10 r20 = r20 #4 #16",
         Listing({"send.samplerport (8) r10:ud r20:ud m1 r1 0xae8f ex=0x4"})},
    });
}

// The payload is the header if there is one, then the address, then the data: the first row has 1
// + 2 + 2 registers, hence m5. An atomic on 64-bit addresses in a pixel shader has no header and
// is predicated instead; flag register f1 prints as f0.1.
TEST(SimdMemory, ReturningAtomics)
{
    // The low digit of the control follows the operation: the adds here end in 7 and the
    // compare-exchanges in 0xe. A single-channel counter turns into such an add, 0x1b743 instead
    // of 0x1b543, with its amount taken from the last lane. At 16 lanes that is lane 15 of r4,
    // which is r5.7; at 8 lanes it is r4.7.
    Check({
        {LOOM_A,
         ATOMIC_ADD_RETURN_RAW,
         {.width = 16, .stage = g_cPixel, .isNoMask = true},
         "r10 r20 = r2 r4 r1",
         Listing({g_cHeaderCopy, "mov (16) r21:ud r2:ud", "mov (16) r23:ud r4:ud",
                  "send.memory (16) r10:uw r20:uw m5 r2 h 0x1a723"})},
        {LOOM_B,
         ATOMIC_MAX_RETURN_STRUCTURED_I32,
         {},
         "r10 r20 = r20 r21 r22",
         Listing({"send.surface (8) r10:d r20:d m3 r1 0xba23"})},
        {LOOM_C,
         ATOMIC_CMP_EXCHANGE_RETURN_SHARED,
         {.kind = IL_REGISTER_TYPE::SHARED_MEMORY},
         "r10 r20 = r20 r3 #9",
         Listing({"mov (8) r21:ud r3:ud", "mov (8) r22:ud 0x9:ud", "send.surface (8) r10:ud r20:ud m3 r1 0xbefe"})},
        {LOOM_A,
         ATOMIC_MAX_RETURN_TYPED_3D_I32,
         {.stage = g_cPixel, .group = 1},
         "r10 r20 = r21 r22 r23 r24 r1",
         Listing({g_cHeaderCopy, "send.render (8) r10:d r20:d m5 r1 h 0x1ba23 {q1}"})},
        // A counter is the first word of the view's surface in the counter range, 32 entries past the view's own.
        {LOOM_A,
         COUNTER_INCREMENT,
         {},
         "r10 r20 = r2 r3",
         Listing({"mov (8) r20:ud r2:ud", "send.memory (8) r10:ud r20:ud m1 r1 0x1b543"})},
        {LOOM_A,
         COUNTER_INCREMENT,
         {.width = 16, .stage = g_cPixel, .isSingle = true},
         "r10 r20 = #0 r4 r1",
         Listing({g_cAllLanes, "mov (8) r21:ud 0x0:ud {nomask}", "mov (1) r22:ud r5.7:ud {nomask}",
                  "send.memory (1) r10:ud r20:ud m3 r1 h 0x1b743 {nomask}"})},
        {LOOM_B,
         COUNTER_DECREMENT,
         {.width = 16},
         "r10 =",
         Listing({"mov (1) r10.7:ud 0xffff:ud {nomask}", "send.surface (16) r10:uw r10:uw m1 r2 h 0x2ef23"})},
        {LOOM_C,
         COUNTER_INCREMENT,
         {.stage = g_cPixel},
         "r10 r20 = r1",
         Listing({"send.surface (8) r10:ud r1:ud m1 r1 h 0x2f523"})},
        {LOOM_C,
         ATOMIC_CMP_EXCHANGE_RETURN_ADDR64,
         {.stage = g_cPixel},
         "r10 r20 = r20 r4 r23 f1",
         Listing({"mov (8) r22:ud r4:ud", "(+f0.1) send.surface (8) r10:ud r20:ud m4 r1 0x4aeff"})},
        {LOOM_C,
         ATOMIC_ADD_RETURN_ADDR64,
         {.isSingle = true},
         "r10 r20 = r2.2 r4",
         Listing({"mov (8) r20:uq r2.2<0>:uq {nomask}", "mov (1) r22:ud r4.7:ud {nomask}",
                  "send.surface (1) r10:ud r20:ud m3 r1 0x4a7ff {nomask}"})},
    });
}

// These have no response, so the destination is null and the length reads r0. The data follows the
// address channel by channel: the first row has a header, two registers of addresses and two
// channels of two registers, which makes m7.
TEST(SimdMemory, StoresAndAtomicsWithoutResult)
{
    // STORE_TYPED_EXTRA_1D fills the gap between its coordinate in r21 and its extra parameter in
    // r24 with zeros, so the data starts at r25. A 16-wide single-channel atomic still sends one
    // register of addresses and one of data, m2, since just one lane takes part.
    Check({
        {LOOM_A,
         STORE_RAW,
         {.width = 16, .stage = g_cPixel, .mask = 3},
         "r20 = r21 r4 r25 r1",
         Listing({g_cHeaderCopy, "mov (16) r23:ud r4:ud", "send.memory (16) null:uw r20:uw m7 r0 h 0x35c23"})},
        // The index is the source in front of the header, and is clamped to the last view.
        {LOOM_B,
         STORE_RAW,
         {.isDynamic = true, .hasHeader = true},
         "r20 = r21 r22 #40 r1",
         Listing({g_cHeaderCopy, "mov (1) a0:ud 0x60a6e3f:ud {nomask}", "send.surface (8) null:ud r20:ud a0:ud"})},
        {LOOM_B,
         STORE_TYPED_EXTRA_1D,
         {.mask = 3, .format = SHADER_RESOURCE_RETURN_TYPE::FLOAT},
         "r20 = r21 r24 r25 #0.5",
         Listing({g_cAllLanes, "mov (8) r22:ud 0x0:ud", "mov (8) r23:ud 0x0:ud", "mov (8) r26:f 0.5:f",
                  "send.surface (8) null:ud r20:ud m7 r0 h 0x35c23"})},
        // A 16-bit immediate takes the type of the view: words for integers, a half float for floats.
        {LOOM_B,
         STORE_TYPED_1D,
         {.format = SHADER_RESOURCE_RETURN_TYPE::SINT},
         "r20 = r21 #-3:16",
         Listing({g_cAllLanes, "mov (8) r22:d -3:w", "send.surface (8) null:ud r20:ud m3 r0 h 0x35e23"})},
        {LOOM_C,
         STORE_TYPED_1D,
         {.format = SHADER_RESOURCE_RETURN_TYPE::FLOAT},
         "r20 = r21 #1.5:16",
         Listing({g_cAllLanes, "mov (8) r22:f 0x3e00:hf", "send.surface (8) null:ud r20:ud m3 r0 h 0x35e23"})},
        {LOOM_A, ATOMIC_MAX_RAW_I32, {.width = 16}, "r20 = r20 r22", Listing({"send.memory (16) null:w r20:w m4 r0 0x18a23"})},
        {LOOM_B,
         ATOMIC_ADD_RAW,
         {.width = 16, .isSingle = true},
         "r20 = #8 r4",
         Listing({"mov (8) r20:ud 0x8:ud {nomask}", "mov (1) r21:ud r5.7:ud {nomask}",
                  "send.surface (1) null:ud r20:ud m2 r0 0x9723 {nomask}"})},
        {LOOM_A,
         ATOMIC_CMP_STORE_TYPED_2D,
         {.isAlternate = true},
         "r20 = r21 r22 r23 r5",
         Listing({g_cAllLanes, "mov (8) r24:ud r5:ud", "send.render (8) null:ud r20:ud m5 r0 h 0x18e23"})},
        {LOOM_C,
         STORE_ADDR64,
         {.mask = 3, .isAlternate = true},
         "r20 = r2 r22 r5",
         Listing({"mov (8) r20:uq r2<4;4,1>:uq", "mov (8) r23:ud r5:ud", "sendc.surface (8) null:ud r20:ud m4 r0 0x66cff"})},
        {LOOM_D,
         ATOMIC_MIN_ADDR64_I32,
         {.stage = g_cPixel},
         "r20 = r20 r22 f2",
         Listing({"(+f1.0) send.surface (8) null:d r20:d m3 r0 0x48bff"})},
        {LOOM_D,
         ATOMIC_CMP_STORE_RAW_F32,
         {},
         "r20 = r20 r21 r5",
         Listing({"mov (8) r22:ud r5:ud", "send.surface (8) null:ud r20:ud m3 r0 0x6d323"})},
        {LOOM_D,
         STORE_SHARED_STRUCTURED,
         {.width = 16, .mask = 3, .kind = IL_REGISTER_TYPE::SHARED_MEMORY},
         "r20 = r20 #4 r22 r6 #16",
         Listing({"mov (16) r24:ud r6:ud", "send.samplerport (16) null:uw r20:uw m6 r0 0x49c8f ex=0x4"})},
    });
}

// The descriptor is built in a0 when the view is chosen at run time. An index in a register is
// clamped by code, while an immediate is resolved during lowering: #2 gives entry 0x23 + 2 = 0x25
// and #1 gives 0x24. The payload length is part of the value too, with 0x2000000 for each
// register, so 0x4106e23 has two and 0x6026e25 three.
TEST(SimdMemory, StructuredAccessesAndAtomicsFollowARunTimeIndex)
{
    // The limit 0x1c is the distance from entry 0x23 to the last view at 0x3f. The comparison is
    // unsigned, so large values are clamped as well.
    const char* const clamp = "sel.lt.f0.0 (1) acc0:ud r4.2:ud 0x1c:ud {nomask}";
    const char* const write = "send.surface (8) null:ud r20:ud a0:ud";
    Check({
        {LOOM_B,
         LOAD_STRUCTURED,
         {.isDynamic = true},
         "r10 r20 = r20 r21 r4.2",
         Listing({clamp, "add (1) a0:ud acc0:ud 0x4106e23:ud {nomask}", "send.surface (8) r10:ud r20:ud a0:ud"})},
        {LOOM_B,
         STORE_STRUCTURED,
         {.isDynamic = true},
         "r20 = r20 r21 r22 #2",
         Listing({"mov (1) a0:ud 0x6026e25:ud {nomask}", write})},
        {LOOM_B,
         ATOMIC_OR_RAW,
         {.stage = g_cPixel, .isDynamic = true},
         "r20 = r21 r22 #1 r1",
         Listing({g_cHeaderCopy, "mov (1) a0:ud 0x6089224:ud {nomask}", write})},
        {LOOM_B,
         ATOMIC_ADD_TYPED_1D,
         {.isDynamic = true},
         "r20 = r21 r22 r4.2",
         Listing({g_cAllLanes, clamp, "add (1) a0:ud acc0:ud 0x6098723:ud {nomask}", write})},
    });
}

TEST(SimdMemory, AnImmediateRunTimeIndexStopsAtTheLastView)
{
    // View 3 is entry 0x23 of a table whose views end 0x1c entries later.
    for (const auto& [index, entry] : {std::pair(0u, 0x23u),
                                       {1u, 0x24u},
                                       {0x1bu, 0x3eu},
                                       {0x1cu, 0x3fu},
                                       {0x1du, 0x3fu},
                                       {0x80000000u, 0x3fu},
                                       {0xffffffffu, 0x3fu}})
    {
        // The rows go around the limit: 0x1b gives 0x3e, while 0x1c and 0x1d both give 0x3f.
        // 0x80000000 would pass a signed comparison as a negative number, and 0xffffffff would
        // wrap round to entry 0x22 if it were added before clamping.
        CIRBench bench(LOOM_B);
        const std::string operands = "r20 = r20 r21 r22 #" + std::to_string(index);
        char descriptor[64];
        snprintf(descriptor, sizeof descriptor, "mov (1) a0:ud 0x6026e%02x:ud {nomask}", entry);
        EXPECT_EQ(bench.Lower(Make(bench, STORE_STRUCTURED, {.isDynamic = true}), operands.c_str()),
                  Listing({descriptor, "send.surface (8) null:ud r20:ud a0:ud"}))
            << index;
    }
}

TEST(SimdMemory, TypedWritesGoOutLaneByLaneUnderTheWorkaround)
{
    const WORKAROUND perLane = WORKAROUND::TYPED_WRITE_PER_LANE;
    // Builds the expected text of eight header and send pairs. The header argument is a printf
    // format with one %x for the lane mask, so it must hold exactly that one conversion.
    const auto repeated = [](const char* header, uint32_t firstLane, uint32_t livePixels, const char* send) {
        std::string code;
        for (uint32_t lane = 0; lane < 8; ++lane)
        {
            char line[64];
            // The shift binds tighter than the &, so this is one bit of livePixels or zero. With
            // 0x33 the lanes give 0x1, 0x2, 0x0, 0x0, 0x10, 0x20, 0x0 and 0x0.
            snprintf(line, sizeof line, header, livePixels & 1u << (firstLane + lane));
            code += Listing({line, send});
        }
        return code;
    };
    // Group 1 starts at lane 8, so its masks run from 0x100 to 0x8000. In the last row the live
    // pixels are an immediate, and a dead lane still gets its send, with an empty mask.
    Check({
        {LOOM_A,
         ATOMIC_OR_TYPED_1D,
         {.workaround = perLane},
         "r20 = r21 r22",
         repeated("mov (1) r20.7:ud 0x%x:ud {nomask}", 0, ~0u, "send.render (8) null:ud r20:ud m3 r0 h 0x18223")},
        {LOOM_A,
         STORE_TYPED_1D,
         {.stage = g_cPixel, .group = 1, .workaround = perLane},
         "r20 = r21 r22 r1",
         repeated("and (8) r20:ud r1:ud 0x%x:ud {nomask}", 8, ~0u, "send.render (8) null:ud r20:ud m3 r0 h 0x36e23 {q1}")},
        {LOOM_A,
         STORE_TYPED_1D,
         {.stage = g_cPixel, .workaround = perLane},
         "r20 = r21 r22 #0x33",
         repeated("mov (8) r20:ud 0x%x:ud {nomask}", 0, 0x33, "send.render (8) null:ud r20:ud m3 r0 h 0x34e23")},
    });
}

TEST(SimdMemory, CountersInTheUrbAndLaneBytes)
{
    CIRBench bench(LOOM_B);
    bench.program.bindings.stageLayout.views = {160, 191};
    const std::string clear = "mov (1) r20:ud 0x0:ud {nomask}", send = "send.urb (8) r10:ud r20:ud m1 r1 h 0x1e {nomask}";
    const auto counter = Make(bench, COUNTER_DECREMENT_URB, {.width = 16});
    // The amount comes from the last of the 16 lanes of r2, which is r3.7, and is negated because
    // this counter counts down.
    EXPECT_EQ(bench.Lower(counter, "r10 r20 = r2 r4"), Listing({clear, "mov (1) r20.2:d -r3.7:d {nomask}", send}));
    // This text sets just the source, so the instruction keeps r10 and r20 from the lowering
    // before.
    EXPECT_EQ(bench.Lower(counter, "= #5"), Listing({clear, "mov (1) r20.2:d -5:d {nomask}", send}));
    // Lowering records view 3 as used, although its binding-table entry does not appear in the
    // message.
    EXPECT_EQ(bench.kernel->GetUsedSurfaceMask(), 1u << 3);

    EXPECT_EQ(bench.Lower(Make(bench, LOAD_LANE_BYTES), "r10 = r10"),
              Listing({"sendc.surface (8) r11:ud r10:ud m1 r1 0x6e03 {nomask}"}));
    const auto update = Make(bench, CMP_UPDATE_LANE_BYTES);
    // GREATER becomes cmp.gt with the reference value on the left: r12 holds r4.3 under the mask
    // r4.1, and r11 holds the stored value under the same mask.
    AsAccess(update).SetComparison(LANE_BYTE_COMPARISON::GREATER);
    // The bytes of r3 are widened to dwords in r10 for the comparison and packed back into r3
    // afterwards, so that r2 and r3 go out as the two registers of the message.
    EXPECT_EQ(
        bench.Lower(update, "r10 r11 r12 f1 = r2 r4.3 r5"),
        Listing({"mov (8) r10:ud r3:ub {nomask}", "and (8) r11:ud r10:ud r4.1<0>:ud", "and (8) r12:ud r4.3<0>:ud r4.1<0>:ud",
                 "cmp.gt.f0.1 (8) null:ud r12:ud r11:ud", "(-f0.1) and (1) r10:ud r4.2:ud r4.3:ud",
                 "mov (8) r3:ub r10<32;8,4>:ub", "sendc.surface (8) null:ud r2:ud m2 r0 0x26e03 {nomask}"}));
}

TEST(SimdMemory, ALoadCanWaitForItsResponse)
{
    CIRBench bench;
    const auto load = Make(bench, LOAD_RAW, {.width = 16}), other = Make(bench, LOAD_RAW, {.width = 16, .stage = g_cPixel});
    // The two loads differ in shader stage alone, which does not count as an attribute. Waiting
    // for the response does, so the flag set next makes them differ.
    EXPECT_TRUE(load->HasSameAttributes(*other));
    AsAccess(load).SetWaitForResponse(true);
    EXPECT_FALSE(load->HasSameAttributes(*other));
    // The wait is a move of r10 to null: reading the register the send writes holds the thread
    // until the response has arrived.
    EXPECT_EQ(bench.Lower(load, "r10 r20 = r20"),
              Listing({"send.surface (16) r10:uw r20:uw m2 r2 0x5e23", "mov (16) null:ud r10:ud {nomask}"}));
}

TEST(SimdMemory, WhatCannotBeServedIsRefused)
{
    // 32 lanes are too wide for a raw load, and 16 lanes are refused for typed accesses and
    // atomics on 64-bit addresses. A load may skip a channel, but a store with mask 5 is refused.
    // The last two rows fail after the header was emitted, so their text is that header followed
    // by the refusal.
    Check({
        {LOOM_A, LOAD_RAW, {.width = 32}, "r10 r20 = r20", g_cNotLowered},
        {LOOM_C, LOAD_TYPED_1D, {.width = 16}, "r10 r20 = r21", g_cNotLowered},
        {LOOM_C, ATOMIC_OR_RETURN_ADDR64, {.width = 16}, "r10 r20 = r20 r24", g_cNotLowered},
        {LOOM_C, ATOMIC_OR_ADDR64, {.width = 16}, "r20 = r20 r24", g_cNotLowered},
        {LOOM_C, LOAD_ADDR64, {.isDynamic = true}, "r10 r20 = r20 r4", g_cNotLowered},
        {LOOM_A, COUNTER_DECREMENT, {.isDynamic = true}, "r10 r20 = r20", g_cNotLowered},
        {LOOM_B, STORE_RAW, {.mask = 5}, "r20 = r20 r21 r22", g_cNotLowered},
        {LOOM_B, STORE_RAW, {.kind = IL_REGISTER_TYPE::RESOURCE}, "r20 = r20 r21", g_cNotLowered},
        // LoomA and LoomB have no half-float type.
        {LOOM_A,
         STORE_TYPED_1D,
         {.format = SHADER_RESOURCE_RETURN_TYPE::FLOAT},
         "r20 = r21 #1.5:16",
         Listing({g_cAllLanes}) + g_cNotLowered},
        {LOOM_B,
         STORE_TYPED_1D,
         {.format = SHADER_RESOURCE_RETURN_TYPE::RAW},
         "r20 = r21 r22",
         Listing({g_cAllLanes}) + g_cNotLowered},
    });
}

TEST(SimdMemory, EveryOpcodeExistsOnItsGenerationsAndLowers)
{
    const auto within = [](IR_OPCODE opcode, IR_OPCODE first, IR_OPCODE last) { return opcode >= first && opcode <= last; };
    // States which opcode each generation has. The first matching range decides, and ranges go by
    // position in IR_OPCODE, so an opcode added or moved within a range changes what is expected
    // here.
    const auto exists = [&](IR_OPCODE opcode, RENDER_CORE_FAMILY family) {
        if (within(opcode, COUNTER_INCREMENT_URB, COUNTER_DECREMENT_URB) ||
            within(opcode, LOAD_LANE_BYTES, CMP_UPDATE_LANE_BYTES))
            return family != LOOM_A;
        // The returning atomics and the loads on 64-bit addresses exist on LOOM_C alone, whereas
        // the stores and atomics without result below also exist on later generations.
        if (within(opcode, ATOMIC_ADD_RETURN_ADDR64, ATOMIC_CMP_EXCHANGE_RETURN_ADDR64) ||
            within(opcode, LOAD_RESOURCE_ADDR64, LOAD_ADDR64))
            return family == LOOM_C;
        if (within(opcode, ATOMIC_ADD_ADDR64, ATOMIC_XOR_ADDR64) || opcode == STORE_ADDR64)
            return family >= LOOM_C;
        if (within(opcode, LOAD_SHARED_STRUCTURED, STORE_TYPED_MARKED_2D_ARRAY) ||
            within(opcode, ATOMIC_MAX_RAW_F32, ATOMIC_CMP_STORE_SHARED_F32))
            return family == LOOM_D;
        return within(opcode, LOAD_RAW_RESOURCE, ATOMIC_XOR_TYPED_3D);
    };

    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        // The loop includes NONE and opcodes of quite different instructions, so it also proves
        // that both factories turn those down.
        for (uint32_t number = 0; number <= static_cast<uint32_t>(IR_OPCODE::NONE); ++number)
        {
            for (const SHADER_TYPE stage : {g_cPixel, SHADER_TYPE::COMPUTE})
            {
                const auto made = Make(bench, IR_OPCODE{number}, {.stage = stage});
                ASSERT_EQ(bool(made), exists(IR_OPCODE{number}, family)) << number << GetGenerationName(family);
                if (!made)
                    continue;
                AssignRegisters(*made);
                // Scaled accesses get an immediate offset and stride, the form their rows in the
                // tests above use, instead of the registers that AssignRegisters hands out.
                if (made->Operation().IsScaled())
                {
                    made->SetSourceImmediate(1, 0);
                    made->SetSourceImmediate(made->GetStrideSourceIndex(), 4);
                }
                // Lowering a clone covers copying as well. Just the presence of a send and the
                // absence of the two marker words are checked, since exact listings would be
                // needed for each opcode.
                const std::string code = bench.Lower(made->Clone());
                EXPECT_TRUE(code.find("send") != code.npos && code.find("status") == code.npos && code.find("bits=") == code.npos)
                    << number << GetGenerationName(family) << code;
            }
        }
    }
}

TEST(SimdMemory, SettersKeepToTheLimitsOfTheOpcode)
{
    CIRBench bench(LOOM_C);
    for (const auto& [opcode, limit] :
         {std::pair(LOAD_SHARED, 1u), {ATOMIC_XOR_SHARED, 1u}, {LOAD_RAW, 127u}, {STORE_ADDR64, 252u}, {LOAD_LANE_BYTES, 255u}})
    {
        const auto made = Make(bench, opcode);
        made->SetSurfaceIndex(limit);
        // The setter returns the index in force. One step past the limit must leave the limit
        // itself, for example 127 for LOAD_RAW and 252 for STORE_ADDR64.
        EXPECT_EQ(made->SetSurfaceIndex(limit + 1), limit);
        EXPECT_EQ(made->GetResourceIndex(), limit);
    }
    const SSettings constants = {.kind = IL_REGISTER_TYPE::CONSTANT_BUFFER};
    EXPECT_EQ(Make(bench, LOAD_RAW, constants)->GetResourceKind(), constants.kind);
    // A constant buffer can be read but not written, so the store does not take over the kind.
    EXPECT_NE(Make(bench, STORE_RAW, constants)->GetResourceKind(), constants.kind);

    // A format is one of the seven that a view can have.
    const auto typed = Make(bench, STORE_RAW);
    for (const auto format : {SHADER_RESOURCE_RETURN_TYPE::FLOAT, SHADER_RESOURCE_RETURN_TYPE::STRUCTURED})
    {
        // NONE and the value 8 are both ignored rather than stored, so the format set before them
        // is still there at the end.
        typed->SetDataType(format);
        typed->SetDataType(SHADER_RESOURCE_RETURN_TYPE::NONE);
        typed->SetDataType(SHADER_RESOURCE_RETURN_TYPE{8});
        EXPECT_EQ(typed->GetDataType(), format);
    }
}

TEST(SimdMemory, OnlyTheLoadsOfTheFirstGenerationMayBeReused)
{
    // The first entry has to name std::tuple, because the element type is deduced from it and the
    // braced entries are converted to it. LOAD_TYPED_3D is plain even on LOOM_D: what counts is
    // the generation that introduced the opcode, not the one the bench runs on.
    for (const auto& [family, opcode, isPlain] : {std::tuple(LOOM_A, LOAD_RAW_RESOURCE, true),
                                                  {LOOM_D, LOAD_TYPED_3D, true},
                                                  {LOOM_A, ATOMIC_ADD_RETURN_RAW, false},
                                                  {LOOM_B, LOAD_LANE_BYTES, false},
                                                  {LOOM_C, LOAD_ADDR64, false},
                                                  {LOOM_D, LOAD_SHARED_STRUCTURED, false},
                                                  {LOOM_D, LOAD_TYPED_MARKED_2D_ARRAY, false}})
    {
        CIRBench bench(family);
        EXPECT_EQ(Make(bench, opcode)->IsPlainInstruction(), isPlain) << static_cast<uint32_t>(opcode);
    }
}

TEST(SimdMemory, OnlyThePlainTypedStoresTypeTheirSources)
{
    // A plain typed store reads unsigned coordinates and data in the view's format. A store to a marked image pads its
    // coordinates with zeros up to five parameters, and its sources stay untyped; so do those of a typed atomic.
    using enum IR_TYPE;
    const SSettings floats = {.format = SHADER_RESOURCE_RETURN_TYPE::FLOAT};
    for (const auto& [opcode, coordinate, data] : {std::tuple(STORE_TYPED_2D, U32, F32),
                                                   {STORE_TYPED_EXTRA_3D, U32, F32},
                                                   {STORE_TYPED_MARKED_2D, UNTYPED, UNTYPED},
                                                   {STORE_TYPED_MARKED_2D_ARRAY, UNTYPED, UNTYPED},
                                                   {ATOMIC_ADD_TYPED_2D, UNTYPED, UNTYPED}})
    {
        SCOPED_TRACE(static_cast<uint32_t>(opcode));
        CIRBench bench(LOOM_D);
        const auto store = Make(bench, opcode, floats);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->GetSourceDataType(0), coordinate);
        // The data follows the address sources, so their count is also the index of the first data
        // source.
        EXPECT_EQ(store->GetSourceDataType(store->Operation().GetAddressSourceCount()), data);
    }
}

TEST(SimdMemory, PayloadRegistersKnowTheirLanes)
{
    CIRBench bench(LOOM_C);
    // Collects one code for each register of the payload, which is the last destination whether or
    // not a result comes before it.
    const auto groups = [&](IR_OPCODE opcode, const SSettings& settings) {
        const auto made = Make(bench, opcode, settings);
        std::vector<int> codes;
        for (uint32_t part = 0; part < made->LastDestination().RegisterCount(); ++part)
            codes.push_back(static_cast<int>(made->GetExecutionGroupCode(made->GetDestinationCount() - 1, part)));
        return codes;
    };
    // The header has code 1, and the address and data of 16 lanes from group 2 have 4 and 5. A
    // register holds four 64-bit addresses, so group 1 needs two codes for its address, 14 and 15,
    // but just 3 for its data. A single-channel message ties neither of its registers to a group.
    EXPECT_EQ(groups(ATOMIC_OR_RETURN_RAW, {.width = 16, .stage = g_cPixel, .group = 2}), (std::vector{1, 4, 5, 4, 5}));
    EXPECT_EQ(groups(ATOMIC_OR_ADDR64, {.group = 1}), (std::vector{14, 15, 3}));
    EXPECT_EQ(groups(ATOMIC_ADD_RAW, {.isSingle = true}), (std::vector{1, 1}));
}

TEST(SimdMemory, AccessesTellTheLanesOfTheirFirstResponseRegister)
{
    CIRBench bench(LOOM_A);
    // At 16 lanes the first register covers the first eight, so group 2 gives quarter 2. An odd
    // group at that width and an access without lane mask both give ALL.
    for (const auto& [opcode, settings, lanes] :
         {std::tuple(LOAD_RAW_RESOURCE, SSettings{.group = 0}, LANE_GROUP::FIRST_QUARTER),
          {LOAD_RAW_RESOURCE, {.group = 3}, QuarterLanes(3)},
          {LOAD_RAW_RESOURCE, {.width = 16, .group = 2}, QuarterLanes(2)},
          {LOAD_RAW_RESOURCE, {.width = 16, .group = 1}, LANE_GROUP::ALL},
          {LOAD_RAW_RESOURCE, {.isNoMask = true}, LANE_GROUP::ALL},
          // A store has no response: its first register is that of the payload, the header in a pixel shader.
          {STORE_RAW, {.group = 1}, QuarterLanes(1)},
          {STORE_RAW, {.stage = g_cPixel, .group = 1}, LANE_GROUP::ALL}})
    {
        EXPECT_EQ(Make(bench, opcode, settings)->GetAccessLanes(), lanes)
            << static_cast<uint32_t>(opcode) << " width " << settings.width << " group " << settings.group;
    }
}

TEST(SimdMemory, ARunTimeIndexKeepsAnAccessFromMergingAndAnAtomicFromDroppingItsResult)
{
    CIRBench bench(LOOM_A);
    // The instructions are alike except for the run-time index, so a differing answer can come
    // from nothing else.
    for (const bool isDynamic : {false, true})
    {
        EXPECT_EQ(Make(bench, LOAD_RAW_RESOURCE, {.isDynamic = isDynamic})->IsExcludedFromMerging(), isDynamic);
        EXPECT_EQ(Make(bench, STORE_RAW, {.isDynamic = isDynamic})->IsExcludedFromMerging(), isDynamic);
        EXPECT_EQ(Make(bench, ATOMIC_ADD_RETURN_TYPED_1D, {.isDynamic = isDynamic})->KeepsResult(), isDynamic);
    }
}

TEST(SimdMemory, KnownValuesBecomeImmediatesExceptInAtomicAdds)
{
    CIRBench bench;
    ExpectOk(bench.constants.RecordRegisterConstant(2, {7, false, OPERAND_SELECTOR::BITS16}));
    // Gives back whether the address became an immediate and whether the data took over the 16-bit
    // constant. The calls share a bench, so each text defines registers of its own.
    const auto folded = [&](IR_OPCODE opcode, const char* operands) {
        CIRInstruction& instruction = bench.Append(Make(bench, opcode), operands);
        bench.Fold(instruction);
        return std::pair(instruction.Source(0).IsImmediate(), instruction.Source(1).Selector() == OPERAND_SELECTOR::BITS16);
    };
    // r2 is known to be 7. The OR takes it for both sources, the add with a result for neither,
    // and the add without a result for its data alone.
    EXPECT_EQ(folded(ATOMIC_OR_RETURN_RAW, "r10 r20 = r2 r2"), std::pair(true, true));
    EXPECT_EQ(folded(ATOMIC_ADD_RETURN_RAW, "r11 r21 = r2 r2"), std::pair(false, false));
    EXPECT_EQ(folded(ATOMIC_ADD_RAW, "r22 = r2 r2"), std::pair(false, true));
}

/// Destinations, then sources; # marks an immediate and s a scalar.
std::string Describe(const CIRInstructionRef& instruction)
{
    // For example, "r10 r20 = r2 #4 r6 r1" is described as "10 20 = 2 #4 6 1". The signs are
    // exclusive and an immediate comes first, so a negated immediate shows just #.
    std::string text;
    for (const SIROperand& destination : instruction->Destinations())
        text += std::to_string(destination.Register()) + " ";
    text += "=";
    for (const SIROperand& source : instruction->Sources())
        text += (source.IsImmediate() ? " #"
                 : source.IsNegated() ? " -"
                                      : " ") +
                std::to_string(source.Register()) + (source.IsScalar() ? "s" : "");
    return text;
}

// Follows the new registers, which are numbered from 100: 100 is the first live lane, 101 the
// address read in that lane, 102 the lane ids, 103 to 105 the results of the prefix sum, 106 the
// result of the single atomic, and 107 a second destination of the recombination.
TEST(SingleChannelAtomic, APixelAtomicReadsItsAddressesInTheFirstLiveLane)
{
    CIRBench bench(LOOM_B);
    const auto atomic = Make(bench, ATOMIC_ADD_RETURN_STRUCTURED, {.width = 16, .stage = g_cPixel});
    SetOperands(*atomic, "r10 r20 = r2 #4 r6 r1");
    SSingleChannelRewrite rewrite;
    ExpectOk(atomic->PrepareSingleChannelAtomic(bench.Platform(), bench.numbering, rewrite));

    EXPECT_EQ(Describe(rewrite.firstLane), "100 =");
    EXPECT_EQ(Describe(rewrite.addresses[0]), "101 = 2 100");
    // The second address is the immediate 4, the same in all lanes, so there is nothing to read.
    EXPECT_FALSE(rewrite.addresses[1]);
    EXPECT_EQ(Describe(rewrite.laneIds), "102 =");
    EXPECT_EQ(rewrite.prefixSum->Opcode(), PREFIX_SUM_MASKED);
    EXPECT_EQ(Describe(rewrite.prefixSum), "103 104 105 = 6 102 1");
    // The atomic now adds the prefix sum in 103 instead of r6 and writes to 106, because r10 is to
    // be written by the recombination.
    EXPECT_EQ(Describe(atomic), "106 20 = 101s #4 103 1");
    EXPECT_EQ(rewrite.recombine->Opcode(), PREFIX_RECOMBINE_MASKED);
    EXPECT_EQ(Describe(rewrite.recombine), "10 107 = 103 106 6 105");
    EXPECT_TRUE(atomic->IsNoMask() && atomic->IsSingleChannel() && rewrite.prefixSum->IsNoMask());

    atomic->UndoSingleChannelAtomic(rewrite);
    // Undoing restores the result register, the data and the masking, but the address remains
    // 101s. The instruction that reads it in the first live lane is therefore still needed in
    // front of the atomic.
    EXPECT_EQ(Describe(atomic), "10 20 = 101s #4 6 1");
    EXPECT_FALSE(atomic->IsNoMask() || atomic->IsSingleChannel());
}

TEST(SingleChannelAtomic, RunningOutOfMemoryLeavesTheAtomicAsItWas)
{
    TARN::Test::CAllocationWatch watch;
    // Each pass allows one more allocation than the last, so each point of failure is met in turn.
    // The loop ends with the first pass in which none fails.
    for (uint64_t permitted = 0;; ++permitted)
    {
        CIRBench bench(LOOM_B);
        const auto atomic = Make(bench, ATOMIC_ADD_RETURN_STRUCTURED, {.stage = g_cPixel});
        SetOperands(*atomic, "r10 r20 = r2 r4 r6 r1");
        SSingleChannelRewrite rewrite;
        // Failures are switched on just around the call under test, after the bench and the atomic
        // have been built and before the checks, which allocate strings themselves.
        watch.FailAfter(permitted);
        const ErrorCode status = atomic->PrepareSingleChannelAtomic(bench.Platform(), bench.numbering, rewrite);
        watch.StopFailing();
        if (!watch.HasFailed())
        {
            // Success with no allocation permitted would mean that no failure had been tried at
            // all.
            EXPECT_TRUE(status.Succeeded() && permitted != 0);
            break;
        }
        EXPECT_EQ(status.word, ErrorCode::OutOfMemory().word);
        // After a failure the operands and the single-channel state are unchanged and no prefix
        // sum is left behind, so the caller can go on with the plain atomic.
        EXPECT_EQ(Describe(atomic), "10 20 = 2 4 6 1");
        EXPECT_FALSE(rewrite.prefixSum || atomic->IsSingleChannel());
    }
}

TEST(SingleChannelAtomic, CountersCountLanesAndOtherOperationsStay)
{
    CIRBench bench(LOOM_B);
    // One rewrite serves all the calls below, so the checks for an empty member also prove that
    // preparing clears what an earlier call left.
    SSingleChannelRewrite rewrite;
    const auto prepare = [&](IR_OPCODE opcode, const SSettings& settings, const char* operands) {
        const auto atomic = Make(bench, opcode, settings);
        SetOperands(*atomic, operands);
        // Starts the new registers at 100 again, so that the expected numbers do not depend on the
        // calls before.
        bench.numbering.SetAddedRegisterCount(0);
        ExpectOk(atomic->PrepareSingleChannelAtomic(bench.Platform(), bench.numbering, rewrite));
        return Describe(atomic);
    };

    // There is no address to read, so 100 holds the lane ids, 101 to 103 the results of the prefix
    // count, and 104 the result of the counter.
    EXPECT_EQ(prepare(COUNTER_DECREMENT_URB, {.stage = g_cPixel}, "r10 r20 = r2 r3 r1"), "104 20 = 101 3 1");
    EXPECT_EQ(rewrite.prefixSum->Opcode(), PREFIX_COUNT_MASKED);
    EXPECT_EQ(Describe(rewrite.prefixSum), "101 102 103 = 100 1 #1");
    // A counter changes by 1 per lane, hence the #1, and the count of a decrement enters with a
    // minus sign.
    EXPECT_EQ(Describe(rewrite.recombine), "10 105 = -101 104 103 #1");

    EXPECT_EQ(prepare(ATOMIC_ADD_RAW, {}, "r20 = #0 #5"), "20 = #0 100");
    // Outside pixel shaders the prefix sum needs neither lane ids nor a header, just the data, and
    // it has two destinations instead of three.
    EXPECT_EQ(Describe(rewrite.prefixSum), "100 101 = #5");
    EXPECT_FALSE(rewrite.recombine);

    // An atomic without result in a pixel shader reads both addresses in the first live lane and needs no recombination.
    EXPECT_EQ(prepare(ATOMIC_ADD_STRUCTURED, {.stage = g_cPixel}, "r20 = r2 r4 r6 r1"), "20 = 101s 102s 104 1");
    EXPECT_EQ(rewrite.prefixSum->Opcode(), PREFIX_SUM_MASKED);
    // 100 to 102 went to the first live lane and the two addresses, and 103 to the lane ids, so
    // the prefix sum starts at 104.
    EXPECT_EQ(Describe(rewrite.prefixSum), "104 105 106 = 6 103 1");
    EXPECT_FALSE(rewrite.recombine);

    EXPECT_EQ(prepare(ATOMIC_OR_RAW, {}, "r20 = #0 #5"), "20 = #0 #5");
    // An OR is not rewritten: its operands stay as they were, and the prefix sum of the call
    // before is gone.
    EXPECT_FALSE(rewrite.prefixSum);
}

} // namespace
} // namespace TARN
