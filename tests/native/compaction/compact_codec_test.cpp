/*
 * Tests the codec that packs a 128-bit instruction word into 64 bits by replacing groups of fields
 * with row numbers of fixed tables, and that expands it again. Spread and Place build words bit by
 * bit, and Bits and FullBits read fields back. One test takes its words from the codec's own
 * tables and the next from a separate copy, so an error made alike in both directions cannot
 * cancel out. The others cover three-source words, emitted instructions that must or must not
 * compact, and random compact words.
 */
#include "native/compaction/compact_codec.h"
#include "tests/support/native/test_kernel.h"

#include <random>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// Spreads a table entry over runs of bits of the whole word, given as first and last bit.
void Spread(SNativeWord& word, uint64_t entry, std::initializer_list<std::pair<uint32_t, uint32_t>> runs)
{
    // The entry is used up from its lowest bit, and the shift carries on from one run to the next,
    // so the order of the runs is part of the layout. With {8, 23}, {31, 31}, {89, 90}, entry bits
    // 0 to 15 go to bits 8 to 23, bit 16 to bit 31, and bits 17 and 18 to bits 89 and 90.
    for (const auto& [first, last] : runs)
    {
        // Bits are only ORed in, so the target bits have to be clear beforehand; `bit / 32` lets a
        // run cross from one dword into the next.
        for (uint32_t bit = first; bit <= last; ++bit, entry >>= 1)
            word.dwords[bit / 32] |= static_cast<uint32_t>(entry & 1) << bit % 32;
    }
}

// Reads a field of a compact word, whose 64 bits lie in the first two dwords; joining them first
// lets a field straddle bit 32. `count` has to stay below 32, or the shift that builds the mask is
// undefined.
uint32_t Bits(const SNativeWord& compact, uint32_t first, uint32_t count)
{
    return (uint64_t{compact.dwords[1]} << 32 | compact.dwords[0]) >> first & ((1u << count) - 1);
}

SNativeWord WordOfEntries(bool isEarly, uint32_t control, uint32_t dataType, uint32_t subregister, uint32_t source)
{
    // The fields that no table holds: 0x40 in the low seven bits, 3 at bit 24, single bits 28 and
    // 30, and the registers 0x55, 0x66 and 0x77 at bits 53, 69 and 101. They sit outside the runs
    // spread below, since an overlap would OR two values together.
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
            // Data type row 18 names a register for both sources: by the hardware tables below it
            // is 0xF7BD or 0x5D75D, whose two file fields hold 1, not the 3 of an immediate. D3
            // therefore keeps its source fields, and every index can be checked.
            SNativeWord word = WordOfEntries(family < LOOM_C, index, 18, index, index);
            const SNativeWord compact = codec.Compact(word).value_or(SNativeWord());
            // The first source's row number is split: its low two bits go to bits 30 and 31, where
            // the shift drops the rest, and its high three to bits 32 to 34. Row 21 gives 1 and 5;
            // the second source has it whole at bit 35.
            EXPECT_EQ(compact.dwords[0], 0x238000C0 | index << 8 | 18 << 13 | index << 18 | index << 30);
            EXPECT_EQ(compact.dwords[1], 0x77665500 | index << 3 | index >> 2);
            if (family < LOOM_C && (word.dwords[0] & 0x100))
                word.dwords[1] &= ~0x60000000u; // The stride of an align16 destination is not restored there.
            EXPECT_EQ(codec.Uncompact(compact), word);

            // Some data type rows name an immediate, and then D3, here 0x77 << 5 or 0xEE0, packs
            // as row 14 and byte 0xE0 in place of row 0 and 0x77. So only the data type index is
            // checked by itself, and the round trip covers the rest.
            word = WordOfEntries(family < LOOM_C, 0, index, 0, 0);
            const SNativeWord typed = codec.Compact(word).value_or(SNativeWord());
            EXPECT_EQ(Bits(typed, 13, 5), index);
            EXPECT_EQ(codec.Uncompact(typed), word);
        }
    }
}

// The tables of the compact form as the hardware knows them, written out here apart from the codec's own, so that a slip
// in one of the codec's rows shows as a wrong field of the expanded word.
constexpr uint32_t g_cHardwareControl[32] = {0x2,    0x4000, 0x4001,  0x4002,  0x4003,  0x4004,  0x4005,  0x4007,
                                             0x4008, 0x4009, 0x400d,  0x6000,  0x6001,  0x6002,  0x6003,  0x6004,
                                             0x6005, 0x6007, 0x6009,  0x600d,  0x6010,  0x6100,  0x8000,  0x8002,
                                             0x8004, 0x8100, 0x16000, 0x16010, 0x18000, 0x18100, 0x28000, 0x28100};
// Entry bits 0 to 14 land on bits 32 to 46 and the next three on bits 61 to 63, so 0x8001 sets
// bits 32 and 61.
constexpr uint32_t g_cHardwareDataTypeEarly[32] = {0x8001, 0x8020, 0x8021, 0x8061, 0x80bd, 0x82fd, 0x83a1, 0x83a5,
                                                   0x83bd, 0x8421, 0x8c20, 0x8c21, 0x94a5, 0x9ca4, 0x9ca5, 0xf3bd,
                                                   0xf79d, 0xf7bc, 0xf7bd, 0xffbc, 0x20c,  0x803d, 0x80a5, 0x8420,
                                                   0x94a4, 0x9c84, 0xa509, 0xdfbd, 0xffbd, 0xbdac, 0xa528, 0xad28};
// Twelve bits go to bits 35 to 46, six to bits 89 to 94 and three to bits 61 to 63, so 0x40001
// sets bits 35 and 61.
constexpr uint32_t g_cHardwareDataTypeLater[32] = {0x40001, 0x40040, 0x40041, 0x400c1, 0x4015d, 0x405dd, 0x40741, 0x40745,
                                                   0x4075d, 0x41041, 0x43040, 0x43041, 0x45145, 0x47144, 0x47145, 0x5c75d,
                                                   0x5d71d, 0x5d75c, 0x5d75d, 0x5f75c, 0x40c,   0x4005d, 0x40145, 0x41040,
                                                   0x45144, 0x47104, 0x49209, 0x5775d, 0x5f75d, 0x4f34c, 0x49248, 0x4b248};
// Three 5-bit sub-registers, from the lowest bits up for the destination, source 0 and source 1:
// 0x1081 holds 1, 4 and 4.
constexpr uint32_t g_cHardwareSubregister[32] = {0x0,    0x1,    0x8,    0xf,    0x10,   0x80,   0x100,  0x180,
                                                 0x200,  0x210,  0x280,  0x1000, 0x1001, 0x1081, 0x1082, 0x1083,
                                                 0x1084, 0x1087, 0x1088, 0x108e, 0x108f, 0x1180, 0x11e8, 0x2000,
                                                 0x2180, 0x3000, 0x3c87, 0x4000, 0x5000, 0x6000, 0x7000, 0x701c};
constexpr uint32_t g_cHardwareSource[32] = {0x0,   0x2,   0x10,  0x12,  0x18,  0x20,  0x28,  0x48,  0x50,  0x70,  0x78,
                                            0x300, 0x302, 0x308, 0x310, 0x312, 0x320, 0x328, 0x338, 0x340, 0x342, 0x348,
                                            0x350, 0x360, 0x368, 0x370, 0x371, 0x378, 0x468, 0x469, 0x46a, 0x588};

/// `count` bits of `value` at bit `first` of a word whose bits are numbered across its dwords.
void Place(SNativeWord& word, uint32_t first, uint32_t count, uint64_t value)
{
    // Bits of `value` above `count` are dropped. `count` has to be at least 1, as the last bit is
    // worked out by unsigned subtraction.
    Spread(word, value, {{first, first + count - 1}});
}

uint32_t FullBits(const SNativeWord& word, uint32_t first, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t bit = 0; bit < count; ++bit)
        value |= (word.dwords[(first + bit) / 32] >> (first + bit) % 32 & 1) << bit;
    return value;
}

TEST(CompactCodec, ExpandsEveryIndexAsTheHardwareTablesGiveIt)
{
    constexpr uint32_t opcode = 1, conditionalModifier = 5, destination = 0x55, source0 = 0x66, source1 = 0x77;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        const bool isEarly = family < LOOM_C;
        const CCompactInstructionCodec codec = *CreateCompactInstructionCodec(MakePlatform(family));
        for (uint32_t index = 0; index < 32; ++index)
        {
            // Each table walks its rows at a stride of its own, so that the rows meet in many combinations.
            const uint32_t control = index, dataType = (index * 7 + 3) % 32, subregister = (index * 11 + 5) % 32,
                           sourceIndex0 = (index * 13 + 1) % 32, sourceIndex1 = (index * 17 + 9) % 32;
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " control " << control << " type " << dataType
                                            << " subregister " << subregister << " sources " << sourceIndex0 << ", "
                                            << sourceIndex1);
            SNativeWord compact;
            Place(compact, 0, 7, opcode);
            Place(compact, 7, 1, 1);
            Place(compact, 8, 5, control);
            Place(compact, 13, 5, dataType);
            Place(compact, 18, 5, subregister);
            Place(compact, 23, 1, 1);
            Place(compact, 24, 4, conditionalModifier);
            Place(compact, 29, 1, 1);
            Place(compact, 30, 2, sourceIndex0 & 3);
            Place(compact, 32, 3, sourceIndex0 >> 2);
            Place(compact, 35, 5, sourceIndex1);
            Place(compact, 40, 8, destination);
            Place(compact, 48, 8, source0);
            Place(compact, 56, 8, source1);

            SNativeWord expected;
            Place(expected, 0, 7, opcode);
            Place(expected, 30, 1, 1);
            Place(expected, 28, 1, 1);
            Place(expected, 24, 4, conditionalModifier);
            if (isEarly)
            {
                Spread(expected, g_cHardwareControl[control], {{8, 23}, {31, 31}, {89, 90}});
                Spread(expected, g_cHardwareDataTypeEarly[dataType], {{32, 46}, {61, 63}});
            }
            else
            {
                // Both layouts spread the same 19-bit control entry, but from LOOM_C on entry bit
                // 1 lands on bit 34, and bit 11 of the word is in no run. Row 0, 0x2, thus sets
                // bit 9 in an early word and bit 34 in a later one.
                Spread(expected, g_cHardwareControl[control], {{8, 8}, {34, 34}, {9, 10}, {12, 23}, {31, 31}, {32, 33}});
                Spread(expected, g_cHardwareDataTypeLater[dataType], {{35, 46}, {89, 94}, {61, 63}});
            }
            Spread(expected, g_cHardwareSubregister[subregister], {{48, 52}, {64, 68}, {96, 100}});
            Spread(expected, g_cHardwareSource[sourceIndex0], {{77, 88}});
            Spread(expected, g_cHardwareSource[sourceIndex1], {{109, 120}});
            Place(expected, 53, 8, destination);
            Place(expected, 69, 8, source0);
            Place(expected, 101, 8, source1);
            // An align16 destination of the early generations has no horizontal stride.
            if (isEarly && FullBits(expected, 8, 1) != 0)
                expected.dwords[1] &= ~(3u << 29);
            // A source of the immediate file: the 13-bit immediate of the compact word, sign-extended, is the whole of D3.
            constexpr uint32_t immediateFile = 3;
            // Reads the file fields out of the expected word, so it has to follow the data type
            // spread. Bits 89 and 90 hold a source's file only from LOOM_C on; before that they
            // come from the control entry.
            const bool hasImmediate =
                isEarly ? FullBits(expected, 37, 2) == immediateFile || FullBits(expected, 42, 2) == immediateFile
                        : FullBits(expected, 41, 2) == immediateFile || FullBits(expected, 89, 2) == immediateFile;
            if (hasImmediate)
            {
                // The source row gives the upper five bits and the register byte the lower eight.
                // Shifting by 19 puts bit 12 in the sign place: row 16 with 0x77 is 0x1077 and
                // becomes 0xFFFFF077. D3 is assigned, not ORed, since source fields were already
                // placed there.
                const uint32_t immediate = sourceIndex1 << 8 | source1;
                expected.dwords[3] = static_cast<uint32_t>(static_cast<int32_t>(immediate << 19) >> 19);
            }
            EXPECT_EQ(codec.Uncompact(compact), expected);
        }
    }
}

TEST(CompactCodec, EveryThreeSourceTableEntryRoundTrips)
{
    // The last control row depends on the product as well as the family: plain LOOM_C has entry
    // bit 5 set, ZUL and LOOM_D have bit 6.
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
            // The compact word has no field for these two groups; expansion has to bring back 0xE4
            // in each, the value that the source rows also put at bits 65 to 72.
            Spread(word, 0xE4E4, {{86, 93}, {107, 114}});
            const SNativeWord compact = codec.Compact(word).value_or(SNativeWord());
            EXPECT_EQ(compact.dwords[0], 0xB001105B | index << 8 | index << 10);
            EXPECT_EQ(compact.dwords[1], 5u << 8 | 0x22u << 11 | 0x33u << 18 | 0x44u << 25);
            EXPECT_EQ(codec.Uncompact(compact), word);

            EXPECT_FALSE(CreateCompactInstructionCodec(MakePlatform(LOOM_B))->Compact(word));
            // Bit 36 lies between the control run, which ends at 34, and the source run, which
            // starts at 37, so no row can carry it.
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
        // The emitter call runs as the argument, before the body, so the last word is the one just
        // appended. If it does not compact, the full word itself goes through Uncompact, which has
        // to hand it back unchanged.
        const auto compacts = [&](ErrorCode appended) {
            const SNativeWord word = test.Words().back();
            const std::optional<SNativeWord> compact = codec.Compact(word);
            EXPECT_TRUE(appended.Succeeded());
            EXPECT_EQ(codec.Uncompact(compact.value_or(word)), word);
            return compact.has_value();
        };
        const CNativeEmitter& emit = test.emit;
        // The limits of a signed 13-bit immediate: 4095 is 0xFFF, while 4096 would set bit 12 and
        // expand as -4096. The generations before LOOM_C refuse -4096 as well.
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

TEST(CompactCodec, RandomCompactWordsExpandToWordsThatCompactBackAlike)
{
    // Random compact words reach every row of every table in many combinations, and each key in both directions.
    std::vector<PLATFORM_STR> platforms;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        platforms.push_back(MakePlatform(family));
    platforms.push_back(MakePlatform(LOOM_C, PRODUCT_FAMILY::ZUL, 0));
    std::mt19937 random(27);
    for (const PLATFORM_STR& platform : platforms)
    {
        const CCompactInstructionCodec codec = *CreateCompactInstructionCodec(platform);
        uint32_t compacted = 0;
        constexpr uint32_t count = 4000;
        for (uint32_t index = 0; index < count; ++index)
        {
            SNativeWord compact = {{static_cast<uint32_t>(random()) | 1u << 29, static_cast<uint32_t>(random())}};
            const SNativeWord word = codec.Uncompact(compact);
            const std::optional<SNativeWord> again = codec.Compact(word);
            if (!again)
                continue;
            ++compacted;
            // An immediate first source keeps no source index, so the register fields of that source are not kept either.
            if (word.Get<NATIVE_FILE>(codec.Layout().sources[0].file) == NATIVE_FILE::IMMEDIATE)
                EXPECT_EQ(codec.Compact(codec.Uncompact(*again)), again);
            else
                EXPECT_EQ(codec.Uncompact(*again), word) << std::hex << compact.dwords[0] << " " << compact.dwords[1];
        }
        // Words that do not compact back are skipped, so this keeps the loop from passing with
        // next to nothing checked: at least 1334 of the 4000 have to get through.
        EXPECT_GT(compacted, count / 3);
    }
}

} // namespace
} // namespace TARN
