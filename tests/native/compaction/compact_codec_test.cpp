#include "native/compaction/compact_codec.h"
#include "tests/support/native/test_kernel.h"

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// Spreads a table entry over runs of bits of the whole word, given as first and last bit.
void Spread(SNativeWord& word, uint64_t entry, std::initializer_list<std::pair<uint32_t, uint32_t>> runs)
{
    for (const auto& [first, last] : runs)
    {
        for (uint32_t bit = first; bit <= last; ++bit, entry >>= 1)
            word.dwords[bit / 32] |= static_cast<uint32_t>(entry & 1) << bit % 32;
    }
}

uint32_t Bits(const SNativeWord& compact, uint32_t first, uint32_t count)
{
    return (uint64_t{compact.dwords[1]} << 32 | compact.dwords[0]) >> first & ((1u << count) - 1);
}

SNativeWord WordOfEntries(bool isEarly, uint32_t control, uint32_t dataType, uint32_t subregister, uint32_t source)
{
    SNativeWord word = {{0x53000040, 0x55u << 21, 0x66u << 5, 0x77u << 5}};
    if (isEarly)
    {
        Spread(word, g_cCompactControlTable[control], {{8, 23}, {31, 31}, {89, 90}});
        Spread(word, g_cCompactDataTypeTableLoomA[dataType], {{32, 46}, {61, 63}});
    }
    else
    {
        Spread(word, g_cCompactControlTable[control], {{8, 8}, {34, 34}, {9, 10}, {12, 23}, {31, 33}});
        Spread(word, g_cCompactDataTypeTableLoomC[dataType], {{35, 46}, {89, 94}, {61, 63}});
    }
    Spread(word, g_cCompactSubregisterTable[subregister], {{48, 52}, {64, 68}, {96, 100}});
    Spread(word, g_cCompactSourceTable[source], {{77, 88}});
    Spread(word, g_cCompactSourceTable[source], {{109, 120}});
    return word;
}

TEST(CompactCodec, EveryTwoSourceTableEntryRoundTrips)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        const CCompactInstructionCodec codec = *CreateCompactInstructionCodec(MakePlatform(family));
        for (uint32_t index = 0; index < 32; ++index)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " entry " << index);
            SNativeWord word = WordOfEntries(family < LOOM_C, index, 18, index, index);
            const SNativeWord compact = codec.Compact(word).value_or(SNativeWord());
            EXPECT_EQ(compact.dwords[0], 0x238000C0 | index << 8 | 18 << 13 | index << 18 | index << 30);
            EXPECT_EQ(compact.dwords[1], 0x77665500 | index << 3 | index >> 2);
            if (family < LOOM_C && (word.dwords[0] & 0x100))
                word.dwords[1] &= ~0x60000000u; // The stride of an align16 destination is not restored there.
            EXPECT_EQ(codec.Uncompact(compact), word);

            word = WordOfEntries(family < LOOM_C, 0, index, 0, 0);
            const SNativeWord typed = codec.Compact(word).value_or(SNativeWord());
            EXPECT_EQ(Bits(typed, 13, 5), index);
            EXPECT_EQ(codec.Uncompact(typed), word);
        }
    }
}

TEST(CompactCodec, EveryThreeSourceTableEntryRoundTrips)
{
    const std::pair<PLATFORM_STR, uint32_t> platforms[] = {
        {MakePlatform(LOOM_C), 0x8021}, {MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 0), 0x8041}, {MakePlatform(LOOM_D), 0x8041}};
    for (const auto& [platform, lastControl] : platforms)
    {
        const CCompactInstructionCodec codec = *CreateCompactInstructionCodec(platform);
        const uint32_t controls[] = {0x806001, 0x6001, 0x8001, lastControl};
        const uint32_t sources[] = {0x0720F000, 0x0720F002, 0x0720F008, 0x0720F020};
        for (uint32_t index = 0; index < 4; ++index)
        {
            SNativeWord word = {{0x8000005B, 0x11u << 24, 0x22u << 12 | 1, 0x33u << 1 | 0x44u << 22 | 5u << 19}};
            Spread(word, controls[index], {{8, 28}, {32, 34}});
            Spread(word, sources[index], {{37, 55}, {65, 72}});
            Spread(word, 0xE4E4, {{86, 93}, {107, 114}});
            const SNativeWord compact = codec.Compact(word).value_or(SNativeWord());
            EXPECT_EQ(compact.dwords[0], 0xB001105B | index << 8 | index << 10);
            EXPECT_EQ(compact.dwords[1], 5u << 8 | 0x22u << 11 | 0x33u << 18 | 0x44u << 25);
            EXPECT_EQ(codec.Uncompact(compact), word);

            EXPECT_FALSE(CreateCompactInstructionCodec(MakePlatform(LOOM_B))->Compact(word));
            word.dwords[1] |= 0x10;
            EXPECT_FALSE(codec.Compact(word)) << "a half-float source";
        }
    }
}

TEST(CompactCodec, AWordThatNoTableCoversStaysWhole)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        STestKernel test(family);
        const CCompactInstructionCodec codec = *CreateCompactInstructionCodec(MakePlatform(family));
        const auto compacts = [&](ErrorCode appended) {
            const SNativeWord word = test.Words().back();
            const std::optional<SNativeWord> compact = codec.Compact(word);
            EXPECT_TRUE(appended.Succeeded());
            EXPECT_EQ(codec.Uncompact(compact.value_or(word)), word);
            return compact.has_value();
        };
        const CNativeEmitter& emit = test.emit;
        EXPECT_TRUE(compacts(emit.Add(Grf(1).D(), Grf(2).D(), Imm(4095))));
        EXPECT_FALSE(compacts(emit.Add(Grf(1).D(), Grf(2).D(), Imm(4096))));
        EXPECT_EQ(compacts(emit.Add(Grf(1).D(), Grf(2).D(), Imm(-4096))), family >= LOOM_C);
        EXPECT_FALSE(compacts(emit.Add(Grf(1).D(), Grf(2).D(), Imm(-4097))));
        EXPECT_TRUE(compacts(emit.Mov(Grf(1), Grf(2))));
        EXPECT_FALSE(compacts(emit.SecondNibble().Mov(Grf(1), Grf(2))));
        EXPECT_FALSE(compacts(emit.Width(2).Mov(Grf(1), Grf(2))));
        EXPECT_FALSE(compacts(emit.Mov(Grf(1).B(), Grf(2))));
        EXPECT_FALSE(compacts(emit.Mov(Grf(1).UD(3), Grf(2))));
        EXPECT_FALSE(compacts(emit.Mov(Grf(1), Grf(2).Stride(4))));
        for (const NATIVE_OPCODE opcode : {NATIVE_OPCODE::END_IF, NATIVE_OPCODE::JUMP_CHANNELS, NATIVE_OPCODE::REJOIN_CHANNELS})
            EXPECT_FALSE(compacts(emit.Op(opcode, Grf(1), Imm(16u))));
    }
}

} // namespace
} // namespace TARN
