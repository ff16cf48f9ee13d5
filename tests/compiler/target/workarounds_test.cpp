/*
 * Pins the workaround words and the capabilities that a target derives from its product, revision
 * and adapter info. The first three tests go through Build, which makes a target and returns its
 * workarounds, and look at whole words or at named bits. The capability tests make their targets
 * directly, since there the render core family is an input of its own. The last test shows
 * workarounds of early steppings reducing capabilities.
 */
#include "tests/support/compiler/test_target.h"

#include <array>

namespace TARN
{
namespace
{

using enum PRODUCT_FAMILY;

// Accepts an enumerator of any type, so that adapter flags can be combined as plain bits and
// products and workarounds can be printed as numbers.
constexpr uint32_t Flag(auto flag)
{
    return static_cast<uint32_t>(flag);
}

SHardwareWorkarounds Build(PRODUCT_FAMILY product, uint16_t revision, uint32_t adapterFlags = 0, uint32_t extraFlags = 0)
{
    _STarnAdapterInfo adapter = {};
    adapter.flags = adapterFlags;
    adapter.extraFlags = extraFlags;
    // The family is chosen from the order of the product enumerators alone: products before RIQ
    // get LOOM_A, all others LOOM_C. No expectation that goes through Build therefore covers
    // LOOM_B or LOOM_D, and reordering the enumerators could change the family of a row.
    const RENDER_CORE_FAMILY family = product < RIQ ? RENDER_CORE_FAMILY::LOOM_A : RENDER_CORE_FAMILY::LOOM_C;
    // The target is a temporary, so the workarounds have to be returned by value.
    return CTestTarget(MakePlatform(family, product, revision), adapter).GetWorkarounds();
}

TEST(Workarounds, RuleWordsFollowProductSteppingAndAdapter)
{
    constexpr uint32_t alternate = Flag(ADAPTER_FLAG::ALTERNATE_RULE_SETS);
    constexpr uint32_t smallest = Flag(ADAPTER_FLAG::CONFIG_SMALLEST);
    constexpr uint32_t large = Flag(ADAPTER_FLAG::CONFIG_LARGE);
    constexpr uint32_t smallestVariant = smallest | Flag(ADAPTER_FLAG::SMALLEST_CONFIG_VARIANT);
    // Rows that differ in one input isolate the bits it controls. For RIQ, word 10 goes from
    // 0x0FF50024 at revision 0 to 0x0BF50024 at revision 1, so only bit 26 changes. For QOR at
    // revision 2, the alternate rule sets clear the top two bits of word 16.
    const struct
    {
        PRODUCT_FAMILY product;
        uint16_t revision;
        // The rows give these as adapter flags, word index and expected word. The ~0u rows set
        // every adapter flag to show how much of it reaches word 0: QOR ends up with the low 18
        // bits, 0x0003FFFF.
        uint32_t adapterFlags, word, expected;
    } cases[] = {
        {RESERVED_13, 0, alternate, 9, 0xE4CBCDFB},
        {RESERVED_13, 0, 0, 9, 0xE4CACDFB},
        {RESERVED_13, 2, 0, 9, 0xE4C9C469},
        {RESERVED_13, 1, 0, 10, 0x0000009E},
        {RESERVED_13, 1, smallest, 10, 0x0000008E},
        {RESERVED_13, 0, smallestVariant, 34, 0x0428882A},
        {QOR, 0, 0, 6, 0},
        {QOR, 32, 0, 6, 0x80000000}, // the full revision counts here, not its index
        {QOR, 2, alternate, 16, 0x0080C004},
        {QOR, 2, 0, 16, 0xC080C004},
        {QOR, 2, 0, 33, 0x007F8140},
        {QOR, 16, 0, 33, 0x007E8140},
        {QOR, 0, large, 37, 0x02A00007},
        {RESERVED_15, 11, 0, 35, 0xC0000000},
        {RIQ, 0, 0, 10, 0x0FF50024},
        {RIQ, 1, 0, 10, 0x0BF50024},
        {RIQ, 20, 0, 10, 0x0FFF0024},
        {RIQ, 30, 0, 10, 0x0BFD0024},
        {RIQ, 0, large, 14, 0xE1076F5D},
        {NEWEST, 0, 0, 13, 0xD7A5DB82},
        {RIQ, 0, ~0u, 0, 0x001BBFFF},
        {QOR, 0, ~0u, 0, 0x0003FFFF},
        {ZUL, 130, 0, 13, 0x14004A3A}, // stepping 2
        {ZUL, 60, 0, 13, 0x14004202},  // no stepping: index 28
        {WYN, 9, large, 15, 0x03FA090C},
        {WYN, 10, large | smallest, 15, 0x037A090C},
        {WYN, 10, smallest, 15, 0x02FA090C},
        {RESERVED_19, 0, large, 34, 0x06C00000},
        {JOV, 1, 0, 15, 0x00720768},
        {JOV, 3, 0, 27, 0x01800000},
        {JOV, 6, 0, 40, 0x03C00043},
        {JOV, 33, 0, 15, 0x00700908},
    };
    for (const auto& test : cases)
    {
        // The index is used as it stands, so a new row must name a word that exists in the array.
        EXPECT_EQ(Build(test.product, test.revision, test.adapterFlags).words[test.word], test.expected)
            << "product " << Flag(test.product) << " revision " << test.revision << " word " << test.word;
    }
}

TEST(Workarounds, NamedBitsFollowTheirSteppingsAndConfigurations)
{
    constexpr uint32_t smallest = Flag(ADAPTER_FLAG::CONFIG_SMALLEST);
    // Most workarounds appear with a revision or configuration on each side of their condition.
    // EXPAND_POWER holds at revisions 0 and 17 but not at 1 or 28, so a single upper bound on the
    // revision would not describe it.
    const struct
    {
        PRODUCT_FAMILY product;
        uint16_t revision;
        uint32_t adapterFlags;
        WORKAROUND workaround;
        bool isSet;
    } cases[] = {
        {RESERVED_13, 0, 0, WORKAROUND::EXPAND_POWER, true}, // the first stepping only
        {RESERVED_13, 1, 0, WORKAROUND::EXPAND_POWER, false},
        {RESERVED_13, 17, 0, WORKAROUND::EXPAND_POWER, true}, // a late index
        {RESERVED_13, 28, 0, WORKAROUND::EXPAND_POWER, false},
        {RESERVED_13, 0, 0, WORKAROUND::CONSTANT_READ_VIA_SAMPLER, true},
        {RESERVED_13, 0, smallest, WORKAROUND::CONSTANT_READ_VIA_SAMPLER, false},
        {QOR, 2, 0, WORKAROUND::GEOMETRY_ADJACENCY_HALF_DISPATCH, true},
        {QOR, 3, 0, WORKAROUND::GEOMETRY_ADJACENCY_HALF_DISPATCH, false},
        {QOR, 2, smallest, WORKAROUND::GEOMETRY_ADJACENCY_HALF_DISPATCH, false},
        {RESERVED_15, 0, 0, WORKAROUND::EXPAND_UNIFORM_ATOMICS, false}, // from the second stepping on
        {RESERVED_15, 31, 0, WORKAROUND::EXPAND_UNIFORM_ATOMICS, true},
        {RIQ, 0, 0, WORKAROUND::NO_FLAG_SAVE_REGISTER, true},
        {RIQ, 1, 0, WORKAROUND::NO_FLAG_SAVE_REGISTER, false},
    };
    for (const auto& test : cases)
    {
        EXPECT_EQ(Build(test.product, test.revision, test.adapterFlags).Has(test.workaround), test.isSet)
            << "product " << Flag(test.product) << " revision " << test.revision << " workaround " << Flag(test.workaround);
    }
}

TEST(Workarounds, AdapterRequestsReachTheProductsThatKnowThem)
{
    // The request goes in as the extra flags, the fourth argument. The value 3 is the same for RIQ
    // and QOR, yet RIQ reports compare-sampled resources and QOR does not: the product decides
    // what a request means.
    EXPECT_TRUE(Build(RIQ, 9, 0, 3).Has(WORKAROUND::REPORT_COMPARE_SAMPLED_RESOURCES));
    EXPECT_FALSE(Build(QOR, 9, 0, 3).Has(WORKAROUND::REPORT_COMPARE_SAMPLED_RESOURCES));
    EXPECT_TRUE(Build(QOR, 9, 0, 3).Has(WORKAROUND::FORBID_REFACTORING_BY_DEFAULT));
    EXPECT_TRUE(Build(WYN, 1, Flag(ADAPTER_FLAG::NEEDS_FENCE_RESPONSE)).Has(WORKAROUND::FENCE_WAITS_ON_RESPONSE));
    // The adapter flag is still set, but from revision 1 to 2 the workaround is gone, so the flag
    // alone is not enough.
    EXPECT_FALSE(Build(WYN, 2, Flag(ADAPTER_FLAG::NEEDS_FENCE_RESPONSE)).Has(WORKAROUND::FENCE_WAITS_ON_RESPONSE));
}

TEST(Capabilities, UnitCountsFollowConfigurationAndReport)
{
    using enum RENDER_CORE_FAMILY;
    using Counts = std::array<uint32_t, 5>; // units, fewest and most per subslice, subslices, threads
    constexpr uint32_t smallest = Flag(ADAPTER_FLAG::CONFIG_SMALLEST);
    constexpr uint32_t large = Flag(ADAPTER_FLAG::CONFIG_LARGE);
    // The adapter's fields are positional: flags, then reported units and threads, with the
    // reported subslices fifth. LOOM_C takes the reported 24 units and 168 threads over, while the
    // LOOM_B row reports 9 of each and still gets 40 and 280. A reported subslice count is not
    // always kept either: with 48 units at 8 per subslice, the reported 7 becomes 6.
    const struct
    {
        RENDER_CORE_FAMILY family;
        PRODUCT_FAMILY product;
        _STarnAdapterInfo adapter;
        Counts expected;
    } cases[] = {
        {LOOM_A, PRODUCT_FAMILY::RESERVED_13, {smallest, 0, 0, 0, 0, {}, 0}, {6, 6, 6, 1, 36}},
        {LOOM_A, RESERVED_15, {smallest, 0, 0, 0, 0, {}, 0}, {4, 4, 4, 1, 32}},
        {LOOM_B, QOR, {large, 9, 9, 0, 0, {}, 0}, {40, 10, 10, 4, 280}},
        {LOOM_C, ZUL, {0, 24, 168, 0, 0, {}, 0}, {24, 12, 12, 2, 168}},
        {LOOM_C, RIQ, {large, 40, 280, 0, 5, {}, 0}, {40, 8, 8, 5, 280}},
        {LOOM_C, RIQ, {large, 48, 336, 0, 7, {}, 0}, {48, 8, 8, 6, 336}},
        {LOOM_D, WYN, {}, {47, 7, 8, 6, 329}},
        {LOOM_D, WYN, {0, 23, 161, 1, 3, {}, 0}, {23, 7, 8, 3, 161}},
        {LOOM_D, WYN, {smallest | large, 0, 0, 0, 0, {}, 0}, {12, 6, 6, 2, 84}},
        {LOOM_D, JOV, {Flag(ADAPTER_FLAG::SIX_THREAD_CONFIG_MEDIUM), 0, 0, 0, 0, {}, 0}, {18, 6, 6, 3, 108}},
    };
    for (const auto& test : cases)
    {
        const SHardwareCapabilities caps =
            CTestTarget(MakePlatform(test.family, test.product, 9), test.adapter).GetCapabilities();
        // All five are plain 32-bit counts, so a swapped pair would still compile; the order must
        // be that of the expected rows.
        const Counts counts = {caps.executionUnitCount, caps.minUnitsPerSubslice, caps.maxUnitsPerSubslice, caps.subsliceCount,
                               caps.hardwareThreads};
        EXPECT_EQ(counts, test.expected) << "case " << &test - cases;
    }
}

TEST(Capabilities, EarlySteppingsLoseWhatTheirWorkaroundsForbid)
{
    // The lambda returns the capabilities by value, since its target dies with the call. The empty
    // adapter reports nothing and sets no flag, which leaves the revision as the only difference
    // within a pair of checks.
    const auto build = [](RENDER_CORE_FAMILY family, PRODUCT_FAMILY product, uint16_t revision) {
        return CTestTarget(MakePlatform(family, product, revision), {}).GetCapabilities();
    };
    EXPECT_EQ(build(RENDER_CORE_FAMILY::LOOM_A, RESERVED_13, 0).groupRegisterPool, 480u);
    EXPECT_EQ(build(RENDER_CORE_FAMILY::LOOM_A, RESERVED_13, 1).groupRegisterPool, 1984u);
    // Matches NO_FLAG_SAVE_REGISTER, which the test of the named bits finds set for RIQ at
    // revision 0 and clear at revision 1.
    EXPECT_EQ(build(RENDER_CORE_FAMILY::LOOM_C, RIQ, 0).hasFlagSaveRegister, 0u);
    EXPECT_EQ(build(RENDER_CORE_FAMILY::LOOM_C, RIQ, 1).hasFlagSaveRegister, 1u);
    EXPECT_EQ(build(RENDER_CORE_FAMILY::LOOM_D, WYN, 1).geometryMinThreads, 8u);
}

} // namespace
} // namespace TARN
