/*
 * Checks the bits that the message descriptor encoder packs for each kind of message. One shape is
 * passed to most calls, and constants for its lengths, header and end bits are ORed with the bits
 * of the message itself. The first two tests walk tables of data port reads and writes by
 * generation and port, the third covers fields that shift or appear from LOOM_C on, and the last
 * checks the remaining messages on LOOM_B.
 */
#include "native/encoding/message_descriptor.h"
#include "tests/support/compiler/test_target.h"

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;
using enum DATA_PORT;
using READ = DATA_PORT_READ;
using WRITE = DATA_PORT_WRITE;

// Length 2, response length 1, with header and end of thread. Some messages ignore part of it, so
// the expected values name the constants one by one.
constexpr SMessageShape g_cShape = {2, 1, true, true};
constexpr uint32_t g_cLengths = 2 << 25 | 1 << 20;
constexpr uint32_t g_cHeader = 1 << 19;
constexpr uint32_t g_cEnd = 1u << 31;

// The family has to be one with an encoder, as the result is dereferenced; RESERVED_13 has none.
CMessageDescriptorEncoder Packer(RENDER_CORE_FAMILY family)
{
    return *CreateMessageDescriptorEncoder(MakePlatform(family));
}

TEST(MessageDescriptor, DataPortReadsUseTheGenerationsTypeAndForm)
{
    // The first row is 5 at bit 14, the flag at bit 13, control 0x0A at bit 8 and index 0x12.
    // Control is cut to the width that the operation leaves for it: DUAL_BLOCK on LOOM_D keeps 3
    // of 0x1F.
    const struct
    {
        RENDER_CORE_FAMILY family;
        DATA_PORT port;
        READ operation;
        uint32_t control;
        uint32_t expected; ///< With the flag set and binding index 0x12.
    } cases[] = {
        {LOOM_A, MEMORY, READ::UNTYPED, 0x0A, 5 << 14 | 0x2A12},
        {LOOM_A, MEMORY, READ::RECTANGLE, 0, 15 << 14 | 0x2012},
        {LOOM_A, MEMORY, READ::WIDE_SCATTERED, 0, 0x2012},
        {LOOM_B, MEMORY, READ::SURFACE_INFO, 0, 15 << 14 | 0x2012},
        {LOOM_B, SURFACE, READ::UNTYPED, 0, 1 << 14 | 0x2012},
        {LOOM_C, RENDER, READ::RECTANGLE, 0, 31 << 14 | 0x2012},
        {LOOM_C, RENDER, READ::RENDER_TARGET, 0, 0x2012},
        {NEWEST, SURFACE, READ::WIDE_BLOCK, 0, 20 << 14 | 0x2012},
        {LOOM_D, MEMORY, READ::DUAL_BLOCK, 0x1F, 2 << 14 | 0x2312},
        {LOOM_D, MEMORY, READ::BYTE_SCATTERED, 0x3F, 4 << 14 | 0x0D12},
        {LOOM_D, RENDER, READ::RENDER_TARGET, 0x06, 13 << 14 | 0x2812},
        {LOOM_D, SURFACE, READ::TRANSPOSED, 0x3F, 0x0012},
        {LOOM_D, SCALED, READ::UNTYPED, 3, 1 << 15 | 0x03FF},
        {LOOM_D, SCALED, READ::WIDE_SCATTERED, 128 + 1, 2 << 15 | 0x2181},
    };
    // `test` has to be a reference into the array, because the failure message works out the row
    // number from its address.
    for (const auto& test : cases)
    {
        // Reads leave out the end bit although the shape asks for it.
        EXPECT_EQ(
            Packer(test.family).PackDataPortReadDescriptor(g_cShape, test.port, test.operation, test.control, 0x12, true).bits,
            g_cLengths | g_cHeader | test.expected)
            << &test - cases;
    }
    // A combination that cannot be packed gives 0 as a whole, without even the lengths.
    EXPECT_EQ(Packer(LOOM_D).PackDataPortReadDescriptor(g_cShape, RENDER, READ::BLOCK, 1, 1).bits, 0u);
}

TEST(MessageDescriptor, DataPortWritesUseTheGenerationsTypeAndForm)
{
    // Control 0x7F is wider than its field, and each row shows what is left: 0x3F at bit 8 before
    // LOOM_D, 0x07 for BLOCK on LOOM_D. FENCE also drops the binding index.
    const struct
    {
        RENDER_CORE_FAMILY family;
        DATA_PORT port;
        WRITE operation;
        bool category;
        uint32_t expected; ///< With control 0x7F and binding index 0x12.
    } cases[] = {
        {LOOM_A, NONE, WRITE::UNTYPED, true, 1 << 18 | 13 << 14 | 0x3F12},
        {LOOM_A, NONE, WRITE{6}, false, 15 << 14 | 0x3F12},
        {LOOM_A, NONE, WRITE::COUNTER_ATOMIC, false, 0x3F12},
        {LOOM_B, NONE, WRITE::UNTYPED_ATOMIC, false, 2 << 14 | 0x3F12},
        {LOOM_C, NONE, WRITE::WIDE_UNTYPED, true, 1 << 18 | 9 << 14 | 0x3F12},
        {LOOM_C, NONE, WRITE::FLOAT_ATOMIC, false, 0x3F12},
        {LOOM_D, MEMORY, WRITE::BLOCK, true, 8 << 14 | 0x0712},
        {LOOM_D, MEMORY, WRITE::FENCE, false, 7 << 14 | 0x3E00},
        {LOOM_D, SURFACE, WRITE::WIDE_SCATTERED, false, 26 << 14 | 0x1F12},
        {LOOM_D, SURFACE, WRITE::FLOAT_ATOMIC, false, 27 << 14 | 0x3B12},
        {LOOM_D, SCALED, WRITE::BYTE_SCATTERED, false, 12 << 15 | 0x0D80},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(
            Packer(test.family).PackDataPortWriteDescriptor(g_cShape, test.port, test.operation, 0x7F, 0x12, test.category).bits,
            g_cLengths | g_cHeader | g_cEnd | test.expected)
            << &test - cases;
    }
}

TEST(MessageDescriptor, FieldsThatMoveOrAppearWithLoomC)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        const CMessageDescriptorEncoder packer = Packer(family);
        const bool late = family >= LOOM_C;
        const uint32_t urb = g_cLengths | g_cHeader | g_cEnd;
        const SUrbAddress address = {0x805, true, true};
        // The offset 0x805 is cut to 5, and from LOOM_C on the offset and both flags sit one bit
        // higher.
        const uint32_t addressBits = late ? 5 << 4 | 1 << 15 | 1 << 17 : 5 << 3 | 1 << 14 | 1 << 16;

        // The shape asks for no header, but a URB write sets the bit all the same.
        EXPECT_EQ(packer.PackUrbWriteDescriptor({2, 1, false, true}, URB_ACCESS::HALF_REGISTERS, address).bits,
                  urb | addressBits | 1);
        EXPECT_EQ(packer.PackUrbReadDescriptor(g_cShape, URB_ACCESS::WHOLE_REGISTERS, {}, true).bits,
                  urb | 2 | (late ? 0 : 1 << 15));
        EXPECT_EQ(packer.PackUrbAtomicDescriptor(g_cShape, URB_ATOMIC::ADD, 5, true).bits, urb | 4 | 5 << 3 | 1 << 14);
        EXPECT_EQ(packer.PackUrbOperationDescriptor(g_cShape, URB_ATOMIC::ADD, 5, false).bits,
                  urb | 6 | (late ? 5 << 4 : 5 << 3));
        EXPECT_EQ(packer.PackRenderTargetWriteDescriptor(g_cShape, 0x20, 5, true).bits,
                  g_cEnd | 2 << 25 | g_cHeader | 12 << 14 | 0x2005 | (late ? 1 << 30 : 0));
        EXPECT_EQ(packer.PackSamplerDescriptor(g_cShape, {6, 0x11, 0x13, 7, true}).bits,
                  g_cLengths | g_cHeader | 2 << 17 | 0x11307 | (late ? 7u << 29 : 0));
        // Only LOOM_C and later have this header word; before that it is 0. The last field keeps
        // 22 bits, so ~0u becomes 0x3FFFFF.
        EXPECT_EQ(packer.PackSamplerHeaderWord(9, true, 1, 2, ~0u), late ? 9u << 28 | 1 << 27 | 1 << 25 | 2 << 23 | 0x3FFFFF : 0);
    }
}

TEST(MessageDescriptor, FieldsThatAreTheSameEverywhere)
{
    const CMessageDescriptorEncoder packer = Packer(LOOM_B);
    const uint32_t whole = g_cLengths | g_cHeader | g_cEnd;
    EXPECT_EQ(packer.PackScratchReadDescriptor(g_cShape, {true, 2, 1, 0x1234}).bits,
              whole | 1 << 18 | 1 << 16 | 2 << 14 | 0x1234);
    EXPECT_EQ(packer.PackScratchWriteDescriptor(g_cShape, {}).bits, whole | 3 << 17);
    // The last field takes three bits, so 12 becomes 4. The header and end bits of the shape are
    // left out.
    EXPECT_EQ(packer.PackGatewayDescriptor(g_cShape, 2, true, 12).bits, g_cLengths | 2 << 15 | 1 << 14 | 4);
    EXPECT_EQ(packer.PackGatewayEotDescriptor(g_cShape, 0, false, 1).bits, g_cLengths | g_cEnd | 1);
    EXPECT_EQ(packer.PackThreadSpawnerDescriptor(g_cShape, true, true, false).bits, whole | 0x12);
    EXPECT_EQ(packer.PackThreadSpawnerShortDescriptor(false, true, false, false, true).bits, g_cEnd | 1 << 25 | 1);
    // Each offset keeps four bits: 0xFE becomes 0xE, and 3 goes to bit 4, together 0x3E.
    EXPECT_EQ(packer.PackInterpolatorOffsetDescriptor(g_cShape, {true, false, 2, true}, 0xFE, 3).bits, g_cLengths | 0x683E);
    EXPECT_EQ(packer.PackInterpolatorSampleDescriptor(g_cShape, {false, true, 1, false}, 5).bits, g_cLengths | 0x11050);
    EXPECT_EQ(packer.PackIndexedDescriptor(g_cShape, 1, 2, 5, 3, 9).bits,
              g_cLengths | g_cHeader | 1 << 13 | 2 << 15 | 5 << 8 | 3 << 11 | 9);
    EXPECT_EQ(packer.PackFunctionDescriptor({2, 1}, true, 0x17).bits, g_cLengths | g_cHeader | 0x2007);
    EXPECT_FALSE(CreateMessageDescriptorEncoder(MakePlatform(RESERVED_13)));
}

} // namespace
} // namespace TARN
