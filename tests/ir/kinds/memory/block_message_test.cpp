/*
 * Pins the exact code that block loads and stores lower to, one row for each combination of
 * platform, opcode and operands. The rows follow one path: copy the template r1 into the header
 * r20, write the offset, address or rectangle into it, move the data in behind it for a store, and
 * send. When one message is not enough, the header is stepped forward and sent again, and narrow
 * results of a load are spread out after the send. The last two tests cover refusals and a sweep
 * over the opcodes that checks just the general form of the code.
 */
#include "ir/kinds/memory/block_message_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

// Operands read as destinations = sources. A load names its result and then the payload r20, a
// store just r20, and the first source is the table index.
struct SCase
{
    RENDER_CORE_FAMILY family;
    IR_OPCODE opcode;
    uint32_t width;
    uint32_t dataRegisters;
    const char* operands;
    std::string code;
};

// A refused instruction reaches Lower as an empty reference and comes back as g_cNotCreated, so
// one comparison serves success and refusal alike. A new bench per row keeps rows independent.
void Check(std::initializer_list<SCase> cases)
{
    for (const SCase& test : cases)
    {
        CIRBench bench(test.family);
        // width / 8 is the number of registers one 32-bit value takes: 16 lanes need 2.
        const auto block = MADE(CreateBlockMessageInstruction, bench.pool, test.opcode, bench.Platform(), test.width,
                                test.width / 8, test.dataRegisters);
        EXPECT_EQ(bench.Lower(block, test.operands), test.code) << test.operands;
    }
}

// Both copy r1 into the header and differ in type alone. The float form goes with loads and with
// stores to 64-bit addresses, the integer form with the other stores.
const char* const g_cReadTemplate = "mov (8) r20:f r1:f {nomask}";
const char* const g_cWriteTemplate = "mov (8) r20:ud r1:ud {nomask}";

TEST(BlockMessage, ReadsAreCutIntoBlocks)
{
    // Seven registers are read as 4, 2 and 1, landing in r10, r14 and r16. The offset grows by the
    // bytes just read, 4 * 32 = 0x80 and then 2 * 32 = 0x40. In the 16-bit row both halves arrive
    // in r10, so r11 is filled first; spreading r10 over itself earlier would overwrite the words
    // r11 needs.
    Check({
        {LOOM_A, LOAD_BLOCK, 8, 7, "r10 r20 = #5 r2.1 r1",
         Listing({g_cReadTemplate, "mov (1) r20.2:f r2.1:f {nomask}", "send.memory (16) r10:uw r20:uw m1 r4 h 0x4405 {nomask}",
                  "add (1) r20.2:ud r20.2:ud 0x80:ud {nomask}", "send.memory (16) r14:uw r20:uw m1 r2 h 0x4305 {nomask}",
                  "add (1) r20.2:ud r20.2:ud 0x40:ud {nomask}", "send.memory (16) r16:uw r20:uw m1 r1 h 0x4205 {nomask}"})},
        {LOOM_D, LOAD_BLOCK, 8, 2, "r10:16 r20 = r3.1 r2 r1",
         Listing({g_cReadTemplate, "mov (1) r20.2:f r2:f {nomask}", "or (1) a0:ud r3.4:ub 0x2184200:ud {nomask}",
                  "send.memory (16) r10:uw r20:uw a0<0>:ud {nomask}", "mov (8) r11<2>:uw r10.8:uw {nomask}",
                  "mov (8) r10<2>:uw r10:uw {nomask}"})},
        {LOOM_C, LOAD_BLOCK_ADDR64, 8, 3, "r10 r20 = #255 r2 r1",
         Listing({g_cReadTemplate, "mov (1) r20:uq r2:uq {nomask}", "send.surface (16) r10:uw r20:uw m1 r2 h 0x503ff {nomask}",
                  "add (1) r20:uq r20:uq 0x40:ud {nomask}", "send.surface (16) r12:uw r20:uw m1 r1 h 0x502ff {nomask}"})},
    });
}

TEST(BlockMessage, WritesPutEachValueInOneBlock)
{
    // A value is not split between messages: r4 and r6.1 take two registers each and go out
    // together, and #9 follows in a second send that reuses r21. Four registers are 128 bytes, yet
    // the offset grows by 8, so it counts units of 16 bytes, unlike that of the loads. Three
    // 16-bit values of 16 bytes fill one register and then half of another.
    Check({
        {LOOM_B, STORE_BLOCK, 16, 6, "r20 = #5 #3 r1 r4 r6.1 #9",
         Listing({g_cWriteTemplate, "mov (1) r20.2:ud 0x3:ud {nomask}", "mov (16) r21:ud r4:ud {nomask}",
                  "mov (16) r23:ud r6.1<0>:ud {nomask}", "send.memory (16) null:uw r20:uw m5 r0 h 0x20405 {nomask}",
                  "add (1) r20.2:ud r20.2:ud 0x8:ud {nomask}", "mov (16) r21:ud 0x9:ud {nomask}",
                  "send.memory (16) null:uw r20:uw m3 r0 h 0x20305 {nomask}"})},
        {LOOM_D, STORE_BLOCK_ADDR64, 8, 3, "r20 = #255 r2 r1 r4:16 r6:16 r8:16",
         Listing({g_cReadTemplate, "mov (1) r20:uq r2:uq {nomask}", "mov (8) r21:uw r4<16;8,2>:uw {nomask}",
                  "mov (8) r21.8:uw r6<16;8,2>:uw {nomask}", "send.surface (16) null:uw r20:uw m2 r0 h 0x542ff {nomask}",
                  "add (1) r20:uq r20:uq 0x20:ud {nomask}", "mov (8) r21:uw r8<16;8,2>:uw {nomask}",
                  "send.surface (16) null:uw r20:uw m2 r0 h 0x540ff {nomask}"})},
    });
}

TEST(BlockMessage, Rectangles)
{
    // The three words are written from last to first: the fifth source goes to r20.2, then r3 to
    // r20.1 and r2 to r20.
    const std::string origin =
        Listing({"mov (1) r20.2:f 0:f {nomask}", "mov (1) r20.1:f r3:f {nomask}", "mov (1) r20:f r2:f {nomask}"});
    const std::string writeHeader =
        Listing({g_cWriteTemplate, "mov (1) r20.3:ud 0x0:ud {nomask}", "mov (1) r20.2:ud 0x1001f:ud {nomask}",
                 "mov (1) r20.1:ud r3:ud {nomask}", "mov (1) r20:ud r2:ud {nomask}"});
    // Narrow data shares registers in the message: three byte values of 16 lanes fill r21 and the
    // lower half of r22. For the packed 16-bit load the first eight words already lie in place in
    // r10, so just the upper eight move to r11.
    Check({
        {LOOM_A, LOAD_BLOCK_RECT, 16, 4, "r10 r20 = #5 r2 r3 r1 #0",
         Listing({g_cReadTemplate, "mov (1) r20.3:f 0:f {nomask}"}) + origin +
             Listing({"send.render (16) r10:uw r20:ud m1 r4 h 0x10005 {nomask}"})},
        {LOOM_C, LOAD_BLOCK_RECT, 8, 2, "r10:8 r20 = #5 r2 r3 r1 #0",
         Listing({g_cReadTemplate}) + origin +
             Listing({"send.surface (8) r10:ud r20:ud m1 r1 h 0x10005 {nomask}", "mov (8) r11<4>:ub r10.8:ub {nomask}",
                      "mov (8) r10<4>:ub r10:ub {nomask}"})},
        {LOOM_A, STORE_BLOCK_RECT, 8, 2, "r20 = #5 r2 r3 r1 #0x1001f r4 #7:16",
         writeHeader + Listing({"mov (8) r21:ud r4:ud", "mov (8) r22:ud 0x7:uw",
                                "send.render (8) null:ud r20:ud m3 r0 h 0x28005 {nomask}"})},
        {LOOM_D, STORE_BLOCK_RECT, 16, 6, "r20 = #5 r2 r3 r1 #0x1001f r4:8 r6:8 r8:8",
         writeHeader +
             Listing({"mov (16) r21:ub r4<32;8,4>:ub {nomask}", "mov (16) r21.16:ub r6<32;8,4>:ub {nomask}",
                      "mov (16) r22:ub r8<32;8,4>:ub {nomask}", "send.surface (8) null:ud r20:ud m3 r0 h 0x28005 {nomask}"})},
        // Packed bytes lie two apart in their registers, but side by side in the message.
        {LOOM_D, STORE_BLOCK_RECT, 16, 4, "r20 = #5 r2 r3 r1 #0x1001f r4:8:packed r6:8:packed",
         writeHeader + Listing({"mov (16) r21:ub r4<16;8,2>:ub {nomask}", "mov (16) r21.16:ub r6<16;8,2>:ub {nomask}",
                                "send.surface (8) null:ud r20:ud m2 r0 h 0x28005 {nomask}"})},
        {LOOM_C, LOAD_BLOCK_RECT, 8, 2, "r10:16:packed r20 = #5 r2 r3 r1 #0",
         Listing({g_cReadTemplate}) + origin +
             Listing({"send.surface (8) r10:ud r20:ud m1 r2 h 0x10005 {nomask}", "mov (8) r11:uw r10.8:uw {nomask}"})},
    });
}

TEST(BlockMessage, WhatCannotBeServedIsRefused)
{
    // The first three rows fail in the factory, for the platform, for three registers that do not
    // divide into pairs, and for an opcode that is no block message. The other four are created
    // and fail later, when lowering sees their operands or width.
    Check({
        {LOOM_B, LOAD_BLOCK_ADDR64, 8, 1, "", g_cNotCreated},
        {LOOM_A, STORE_BLOCK_RECT, 16, 3, "", g_cNotCreated},
        {LOOM_C, LOAD_RAW, 8, 1, "", g_cNotCreated},
        {LOOM_A, LOAD_BLOCK_RECT, 8, 1, "r10 r20 = r5 r2 r3 r1 #0", g_cNotLowered},
        {LOOM_C, STORE_BLOCK_ADDR64, 8, 1, "r20 = r5 r2 r1 r4", g_cNotLowered},
        {LOOM_C, STORE_BLOCK, 32, 4, "r20 = #5 r2 r1 r4", g_cNotLowered},
        {LOOM_C, STORE_BLOCK, 8, 1, "r20 = #5 r2 r1 r4:8", g_cNotLowered},
    });
    CIRBench bench;
    EXPECT_FALSE(MADE(CreateBlockMessageInstruction, bench.pool, LOAD_BLOCK, MakePlatform(NEWEST), 8, 1, 1));
}

TEST(BlockMessage, EveryOpcodeLowersOnItsGenerations)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const IR_OPCODE opcode :
             {LOAD_BLOCK, LOAD_BLOCK_RECT, STORE_BLOCK, STORE_BLOCK_RECT, LOAD_BLOCK_ADDR64, STORE_BLOCK_ADDR64})
        {
            const auto block = MADE(CreateBlockMessageInstruction, bench.pool, opcode, bench.Platform(), 16, 2, 6);
            // The comparison relies on the order of the enumeration, with the two 64-bit opcodes
            // after the other four.
            ASSERT_EQ(bool(block), opcode < LOAD_BLOCK_ADDR64 || family >= LOOM_C);
            if (!block)
                continue;
            AssignRegisters(*block);
            // A rectangle with its index in a register is refused, so an immediate index is set
            // for all opcodes.
            block->SetSourceImmediate(0, 5);
            if (IsAnyOf(opcode, LOAD_BLOCK_RECT, STORE_BLOCK_RECT))
                block->SetSourceImmediate(4, 0);
            const std::string code = bench.Lower(block->Clone());
            EXPECT_TRUE(code.find("send") != code.npos && code.find("status") == code.npos && code.find("bits=") == code.npos)
                << code;
        }
    }
}

} // namespace
} // namespace TARN
