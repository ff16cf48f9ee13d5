/*
 * Tests the tables a shader hands on after compilation. A CConstantPushTable records which
 * constant-buffer channels sit in which slots of a constant register, and BuildGatherConstantTable
 * turns those mappings into packed 16-bit entries that fetch them. The last test covers the
 * records for typed views that are replaced by another format. The built arrays are owned by the
 * caller, so each test copies them out and frees them before comparing.
 */
#include "tests/compiler/shader/bare_shader.h"

#include <tarn/output_common.h>

namespace TARN
{
namespace
{

TEST(ConstantPushTable, JoinsConsecutiveChannelsAndLooksUpWithinOneRegister)
{
    CConstantPushTable table;
    const SConstantRow row = {2, 5};
    ASSERT_TRUE(table.AddMapping(row, 1, 7, 0, 1).Succeeded());
    ASSERT_TRUE(table.AddMapping(row, 2, 7, 1, 2).Succeeded());
    ASSERT_TRUE(table.AddMapping(row, 0, 8, 3, 1).Succeeded());
    // Channel y in slot 0 and channels z and w in slots 1 and 2 are consecutive, so they form one
    // run of three.
    EXPECT_EQ(table.Entries()[7].slots[0].run, 3u);
    // Two channels from slot 3 on would need a fifth slot.
    EXPECT_EQ(table.AddMapping(row, 0, 7, 3, 2), ErrorCode::Failed());
    EXPECT_EQ(table.AddMapping(row, 0, 96, 0, 1), ErrorCode::Failed());

    uint32_t found = 0;
    SShaderSwizzle swizzle;
    ASSERT_TRUE(table.Lookup(row, SShaderSwizzle::Named("wyzy"), found, swizzle));
    EXPECT_EQ(found, 7u);
    // Register 7 holds y, z, w in its slots x, y, z, so w, y, z, y is read as z, x, y, x.
    EXPECT_EQ(swizzle, SShaderSwizzle::Named("zxyx"));
    // The identity also needs channel x, which is only in register 8, and a lookup has to be met
    // by a single register.
    EXPECT_FALSE(table.Lookup(row, SShaderSwizzle::Identity(), found, swizzle));
    EXPECT_FALSE(table.Lookup({2, 5, 1}, SShaderSwizzle::Named("yyyy"), found, swizzle));
}

TEST(ConstantPushTable, ReachesAsFarAsTheHighestRegisterMapped)
{
    CConstantPushTable table;
    EXPECT_TRUE(table.Entries().empty());
    ASSERT_TRUE(table.AddMapping({0, 1}, 0, 5, 0, 4).Succeeded());
    // The entries are indexed by register, so register 5 needs six of them, and those in between
    // stay unused.
    EXPECT_EQ(table.Entries().size(), 6u);
    // A lower register keeps the entries above it.
    ASSERT_TRUE(table.AddMapping({0, 2}, 0, 2, 0, 4).Succeeded());
    ASSERT_EQ(table.Entries().size(), 6u);
    EXPECT_TRUE(table.Entries()[5].isUsed && table.Entries()[2].isUsed);
    EXPECT_FALSE(table.Entries()[4].isUsed || table.Entries()[0].isUsed);
}

TEST(GatherConstantTable, FillsEveryRegisterWithFourChannels)
{
    struct SMapping
    {
        SConstantRow row;
        uint32_t firstChannel, constantRegister, firstSlot, count;
    };
    // Mappings in the order of AddMapping's arguments, with the table expected from them. In the
    // expected entries 0x05F2 is row 5, all four channels, buffer 2, and the buffer mask then has
    // bit 2 set, which is 4.
    struct SCase
    {
        const char* name;
        std::vector<SMapping> mappings;
        Words entries; ///< Row, channel mask and buffer, from the highest digit down.
        uint32_t bufferMask, registerCount;
        CLIENT client = CLIENT::D3D10;
    };
    // An entry delivers its channels in ascending order. To put w in slot 0, the first entry takes
    // w alone (mask 8) and the second fills the other three slots with x, y, z (mask 7). For the
    // same reason z, w before x, y needs two entries. In the gap case register 5 repeats the entry
    // of register 4, and a zero entry makes the number even, giving two entries for each register
    // counted. Row 300 is 256 + 44, so its entry has row 0x2C and the next buffer digit, 3.
    const SCase cases[] = {
        {"nothing", {}, {}, 0, 0},
        {"whole row", {{{2, 5}, 0, 0, 0, 4}}, {0x05F2, 0}, 4, 1},
        {"long buffer", {{{2, 300}, 0, 0, 0, 4}}, {0x2CF3, 0}, 1, 1, CLIENT::D3D9},
        {"padded in place", {{{1, 0}, 0, 0, 0, 2}}, {0x00F1, 0}, 2, 1},
        {"padded from the start", {{{1, 9}, 3, 0, 0, 1}}, {0x0981, 0x0971}, 2, 1},
        {"ascending groups share an entry",
         {{{1, 9}, 0, 0, 0, 1}, {{1, 9}, 2, 0, 1, 1}, {{3, 4}, 0, 0, 2, 2}},
         {0x0951, 0x0433},
         10,
         1},
        {"descending groups do not", {{{1, 9}, 2, 0, 0, 2}, {{1, 9}, 0, 0, 2, 2}}, {0x09C1, 0x0931}, 2, 1},
        {"gap", {{{1, 9}, 0, 4, 0, 4}, {{0, 3}, 0, 6, 0, 4}}, {0x09F1, 0x09F1, 0x03F0, 0}, 3, 2},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_B, test.client);
        const CRefPtr<CShader> shader = CBareShader::Create(&target);
        for (const auto& [row, firstChannel, constantRegister, firstSlot, count] : test.mappings)
            ASSERT_TRUE(shader->GetConstantBufferLayouts()
                            ->AddMapping(row, firstChannel, constantRegister, firstSlot, count)
                            .Succeeded());

        SGatherConstantTable table;
        ASSERT_TRUE(shader->BuildGatherConstantTable(table));
        Words entries;
        for (const SGatherConstantEntry entry : std::span(table.entries, table.entryCount))
            entries.push_back(std::bit_cast<uint16_t>(entry));
        FreeAligned(table.entries);
        EXPECT_EQ(entries, test.entries);
        EXPECT_EQ(table.bufferMask, test.bufferMask);
        EXPECT_EQ(table.registerCount, test.registerCount);
    }
}

// The binding table holds a range's registers, not its number: its pushed rows are gathered from the register noted for it.
TEST(GatherConstantTable, GathersARangeFromTheRegisterNotedForItAndTheImmediateConstantsFromTheirSlot)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D12);
    const CRefPtr<CShader> shader = CBareShader::Create(&target, SHADER_VERSION_TYPE::VERSION_5);
    ASSERT_TRUE(shader);
    constexpr uint32_t range = 1;
    const uint32_t immediates = shader->GetImmediateConstantBufferSlot();
    CConstantPushTable& pushTable = *shader->GetConstantBufferLayouts();
    ASSERT_TRUE(pushTable.AddMapping({range, 4}, 0, 0, 0, 4).Succeeded());
    ASSERT_TRUE(pushTable.AddMapping({immediates, 0}, 0, 1, 0, 4).Succeeded());
    // Has to come before the table is built, which then uses buffer 3 where the mapping says 1.
    pushTable.NoteGatheredBuffer(range, 3);

    SGatherConstantTable table;
    ASSERT_TRUE(shader->BuildGatherConstantTable(table));
    Words entries;
    for (const SGatherConstantEntry entry : std::span(table.entries, table.entryCount))
        entries.push_back(std::bit_cast<uint16_t>(entry));
    FreeAligned(table.entries);
    // The buffer digit has only four bits, so the slot of the immediate constants is cut to fit,
    // while the buffer mask below uses the whole number.
    EXPECT_EQ(entries, (Words{0x04F3, 0x00F0 | (immediates & 0xF)}));
    EXPECT_EQ(table.bufferMask, (1u << 3) | (1u << immediates));
}

using TypedViewFormats = BareShaderTest;

TEST_F(TypedViewFormats, ReplacedViewsGetSlotsBehindTheDeclaredOnes)
{
    // Slot 2 is left out on purpose: the table is indexed by slot, so it still gets a record, an
    // untouched one.
    for (const auto& [slot, format] : {std::pair{0u, 2u}, {1, 28}, {3, 65}, {4, 10}, {5, 0}})
        shader->DeclareUAVTyped(slot, {.surfaceFormat = SURFACE_FORMAT{format}}, {});
    ASSERT_TRUE(shader->BuildTypedUAVFormatTable().Succeeded());

    uint32_t count = 0;
    STypedUAVFormat* records = nullptr;
    ASSERT_TRUE(shader->CopyTypedUAVFormatTable(count, records));
    std::vector<Words> table;
    for (const STypedUAVFormat& record : std::span(records, count))
        table.push_back({record.isReplaced, record.isWideFormat, record.replacementFormat, record.extraSlot});
    FreeAligned(records);
    const Words untouched = {0, 0, 0, 0};
    // Each extra slot here is the view's own slot plus 5, so slots 1, 3 and 4 get 6, 8 and 9, all
    // above the highest declared slot. The views in slots 0 and 5 keep their formats.
    EXPECT_EQ(table, (std::vector{untouched, {1, 0, 50, 6}, untouched, {1, 0, 66, 8}, {1, 1, 50, 9}, untouched}));
}

} // namespace
} // namespace TARN
