/*
 * Checks, by tables of cases, how a type narrows to the element that a view selects and how
 * execution sizes, region widths and strides turn into field codes.
 */
#include "native/encoding/field_codes.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

TEST(ElementNarrowing, GivesTheTypeAndStrideOfAView)
{
    using enum NATIVE_TYPE;
    constexpr SSignChange keep{}, toSigned{true, false}, toUnsigned{false, true};
    const struct
    {
        NATIVE_TYPE type;
        SElementView view;
        SSignChange sign;
        NATIVE_TYPE narrowed;
        uint32_t stride;
    } cases[] = {
        {UD, {0}, toSigned, UD, 1}, {UD, {1}, keep, UW, 2},      {D, {1}, keep, W, 2},         {F, {1}, keep, HF, 2},
        {F, {2}, keep, F, 1},       {D, {3}, keep, B, 4},        {UD, {2}, toSigned, B, 4},    {D, {1}, toUnsigned, UW, 2},
        {UW, {0}, toSigned, W, 1},  {B, {0}, toUnsigned, UB, 1}, {UD, {2, true}, keep, UB, 2}, {UD, {2, true, true}, keep, UB, 1},
    };
    // Each case is copied, since the call overwrites `type` with the narrowed type and returns the
    // stride in narrowed elements: UD with selector 1 becomes UW with stride 2.
    for (auto [type, view, sign, narrowed, stride] : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(type) << ", selector " << +view.selector);
        EXPECT_EQ(NarrowDataTypeSigned(type, view, sign), stride);
        EXPECT_EQ(type, narrowed);
    }
}

TEST(QuantityCodes, AreZeroForWhatTheHardwareCannotExpress)
{
    // Execution sizes and widths code as the base-2 logarithm and strides as one more: 16 gives 4,
    // 4 and 5. For the first two, zero therefore stands both for 1 and for a refused quantity such
    // as 3.
    const struct
    {
        uint32_t quantity, execSize, regionWidth, stride;
    } cases[] = {{0, 0, 0, 0},  {1, 0, 0, 1},  {3, 0, 0, 0},   {16, 4, 4, 5},
                 {32, 5, 0, 6}, {64, 0, 0, 7}, {256, 0, 0, 9}, {512, 0, 0, 0}};
    for (const auto& [quantity, execSize, regionWidth, stride] : cases)
    {
        EXPECT_EQ(ExecSizeToCode(quantity), execSize) << quantity;
        EXPECT_EQ(RegionWidthToCode(quantity), regionWidth) << quantity;
        EXPECT_EQ(StrideToCode(quantity), stride) << quantity;
    }
    EXPECT_EQ(EncodeModePair(1, 2), 3u);
    EXPECT_EQ(EncodeModePair(1, 1), 0u);
}

} // namespace
} // namespace TARN
