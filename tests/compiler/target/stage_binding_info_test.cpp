/*
 * Checks how shader registers resolve to binding descriptors, first from a fixed stage layout of
 * table ranges and then from a register layout built up range by range. In both cases an
 * SStageBindingInfo is made from the layout and asked for the descriptor of a register reference.
 * A descriptor is either a binding-table entry or a place in the payload, and a register that no
 * range covers gives an invalid one. The last test asks the layout itself for sampler ranges.
 */
#include "compiler/target/register_layout.h"
#include "compiler/target/stage_binding_info.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum BINDING_KIND;
constexpr auto Ref = SRegisterReference::Of;
constexpr auto Entry = SBindingDescriptor::TableEntry;
constexpr auto g_cBuffer = IL_REGISTER_TYPE::CONSTANT_BUFFER;
constexpr auto g_cResource = IL_REGISTER_TYPE::RESOURCE;
constexpr auto g_cSampler = IL_REGISTER_TYPE::SAMPLER;
constexpr SRegisterReference g_cImmediateConstants = {g_cBuffer, 15, 0, REGISTER_CLASS::IMMEDIATE_CONSTANTS};

TEST(StageBindingInfo, StageLayoutOffsetsRegistersIntoTheirRanges)
{
    SStageBindingTableLayout layout = {};
    layout.resources = {20, 27};
    layout.resourceCount = 8;
    layout.constantBuffers = {2, 17};
    layout.constantBufferCount = 5;
    layout.views = {40, 47};
    layout.immediateConstantBufferOffset = 4;
    const SStageBindingInfo info = SStageBindingInfo::FromStageLayout(layout);

    // A table entry is the start of the range plus the register number: 20 + 2 = 22 here, 2 + 1 =
    // 3 for the buffer and 40 + 3 = 43 for the view.
    EXPECT_EQ(info.BuildOperandDescriptor(Ref(g_cResource, 2, 0)), Entry(22, 8));
    EXPECT_EQ(info.BuildOperandDescriptor(Ref(g_cBuffer, 1, 0)), Entry(3, 15));
    EXPECT_EQ(info.BuildOperandDescriptor(Ref(IL_REGISTER_TYPE::UAV, 3, 0)), Entry(43, 7));
    EXPECT_EQ(info.BuildOperandDescriptor(Ref(g_cSampler, 3, 0)), Entry(0, 0));
    // A register past the bound of its range would take an entry of the range that follows.
    EXPECT_EQ(info.BuildOperandDescriptor(Ref(IL_REGISTER_TYPE::UAV, 7, 0)), Entry(47, 7));
    EXPECT_FALSE(info.BuildOperandDescriptor(Ref(IL_REGISTER_TYPE::UAV, 8, 0)).IsValid());
    EXPECT_FALSE(info.BuildOperandDescriptor(Ref(g_cResource, 9, 0)).IsValid());
    EXPECT_FALSE(info.BuildOperandDescriptor(Ref(g_cBuffer, 16, 0)).IsValid());
    // The immediate constants lie at their own entry, whichever register names them: a model 5 shader names register 0
    // of their range, an earlier one their slot.
    for (const uint32_t number : {0u, 4u})
        EXPECT_EQ(info.BuildOperandDescriptor({g_cBuffer, number, 0, REGISTER_CLASS::IMMEDIATE_CONSTANTS}), Entry(6, 15));
    EXPECT_FALSE(info.BuildOperandDescriptor({}).IsValid());
    // An info made from no layout resolves nothing, but can still be asked for its immediate
    // constant buffer slot.
    EXPECT_FALSE(SStageBindingInfo().BuildOperandDescriptor(Ref(g_cResource, 0, 0)).IsValid());
    EXPECT_EQ(SStageBindingInfo().GetImmediateConstantBufferSlot(), 0u);
}

class RegisterLayout : public testing::Test
{
protected:
    RegisterLayout()
    {
        layout.Settings().descriptorWords = 2;
        layout.Settings().constantSlotWords = 4;
    }
    SBindingDescriptor Resolve(const SRegisterReference& reference) const
    {
        // The info is made anew on each call, so ranges and settings that a test changes between
        // two calls take effect.
        return SStageBindingInfo::FromRegisterLayout(layout).BuildOperandDescriptor(reference);
    }

    CShaderRegisterLayout layout;
};

TEST_F(RegisterLayout, TakesTheFirstRangeWithAnAddressableEntry)
{
    // The fields after the kind are the first register, the register space, the register count and
    // the first table entry. This range covers registers 2 to 5 of space 0 from entry 249.
    ASSERT_TRUE(layout.AppendConstantBufferRange({TABLE_ENTRY, 2, 0, 4, 249}));
    ASSERT_TRUE(layout.AppendConstantBufferRange({TABLE_ENTRY, 2, 0, 4, 10}));
    ASSERT_TRUE(layout.AppendResourceRange({INLINE_DESCRIPTOR, 7, 1, 5, 0}));

    EXPECT_EQ(Resolve(Ref(g_cBuffer, 2, 0)), Entry(249, 3));
    // In the first range register 3 would need entry 250, which is not accepted, so the second
    // range serves it: 10 + 1 = 11, with two registers left after it.
    EXPECT_EQ(Resolve(Ref(g_cBuffer, 3, 0)), Entry(11, 2));
    EXPECT_FALSE(Resolve(Ref(g_cBuffer, 6, 0)).IsValid());
    EXPECT_FALSE(Resolve(Ref(g_cBuffer, 3, 1)).IsValid());
    // The pair is a payload register and a word in it. Five descriptors of two words come to word
    // 10, which is register 1, word 2 at eight words to a register.
    EXPECT_EQ(Resolve(Ref(g_cResource, 7, 1)), SBindingDescriptor::InPayload(INLINE_DESCRIPTOR, {1, 2}));
    EXPECT_EQ(layout.CountInlineDescriptors(), 1u);

    uint32_t last = 0;
    EXPECT_TRUE(layout.FindConstantBufferLastRegister(Ref(g_cBuffer, 3, 0), last).Succeeded());
    EXPECT_EQ(last, 5u);
    // A failed search still writes the output: it gets the number of the register asked for, not
    // the earlier 5.
    EXPECT_EQ(layout.FindViewLastRegister(Ref(IL_REGISTER_TYPE::UAV, 9, 0), last), ErrorCode::Failed());
    EXPECT_EQ(last, 9u);
}

TEST_F(RegisterLayout, ImmediateConstantsLieBehindTheLowestRangeOrInThePayload)
{
    layout.Settings().immediateConstantBufferSlot = 15;
    EXPECT_FALSE(Resolve(g_cImmediateConstants).IsValid());
    ASSERT_TRUE(layout.AppendConstantBufferRange({TABLE_ENTRY, 0, 1, 1, 3}));
    ASSERT_TRUE(layout.AppendConstantBufferRange({TABLE_ENTRY, 0, 0, 1, 10}));
    // The range in space 0 is the base although it was appended second: 10 + slot 15 = 25. The
    // range in space 1 would have given 18.
    EXPECT_EQ(Resolve(g_cImmediateConstants), Entry(25, 0));

    layout.Settings().pushesInlineData = true;
    EXPECT_FALSE(layout.HasConstantData());
    layout.Settings().hasFirstRegion = true;
    layout.Settings().firstRegionOffset = 40;
    EXPECT_TRUE(layout.HasConstantData());
    EXPECT_EQ(layout.GetConstantUsage().first.size, 64u);
    // The payload now wins over the table ranges, which are still there. Byte 40 is one register
    // of 32 bytes and two words more.
    EXPECT_EQ(Resolve(g_cImmediateConstants), SBindingDescriptor::InPayload(FIRST_INLINE_REGION, {1, 2}));
}

TEST_F(RegisterLayout, AppendedSamplerRangesContinueOnlyWithinTheirTable)
{
    constexpr uint32_t follows = SConstantRange::g_cFollowsPrevious;
    ASSERT_TRUE(layout.AppendConstantRange({0, 0, 0, 3, 10}));
    // A following range starts where the previous one of its table ends: 10 + 3 = 13, so register
    // 5 lies at 14. The next range opens table 1 and starts again at 0, so its register 9 lies at
    // 1.
    ASSERT_TRUE(layout.AppendConstantRange({0, 4, 0, 2, follows}));
    ASSERT_TRUE(layout.AppendConstantRange({1, 8, 1, UINT32_MAX, follows}));
    ASSERT_TRUE(layout.AppendConstantRecord({20, 0, 6}));

    EXPECT_EQ(layout.FindConstantRange(Ref(g_cSampler, 5, 0)), SBindingDescriptor::InPayload(INLINE_CONSTANT, {0, 0}, 14));
    EXPECT_EQ(layout.FindConstantRange(Ref(g_cSampler, 9, 1)), SBindingDescriptor::InPayload(INLINE_CONSTANT, {0, 1}, 1));
    EXPECT_EQ(layout.FindConstantRange(Ref(g_cSampler, 20, 0)), SBindingDescriptor::InPayload(INLINE_CONSTANT, {1, 1}, 6));
    // Register 3 falls in the gap between registers 0 to 2 and 4 to 5.
    EXPECT_FALSE(layout.FindConstantRange(Ref(g_cSampler, 3, 0)).IsValid());

    uint32_t last = 0;
    EXPECT_TRUE(layout.FindConstantLastRegister(Ref(g_cSampler, 9, 1), last).Succeeded());
    // The last register saturates for an unbounded range: 8 + UINT32_MAX - 1 would wrap round to 6
    // in 32 bits.
    EXPECT_EQ(last, UINT32_MAX);
}

} // namespace
} // namespace TARN
