#include "support/bit_field.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

TEST(WordField, ReadsAndPlacesAgainstHandWorkedWords)
{
    constexpr uint32_t word = 0xA5C30F12;
    const struct
    {
        SWordField field;
        uint32_t value;
    } cases[] = {
        {{0, 4}, 0x2},  {{4, 8}, 0xF1}, {{12, 4}, 0x0},  {{16, 16}, 0xA5C3},
        {{28, 4}, 0xA}, {{31, 1}, 1},   {{0, 32}, word}, {{5, 0}, 0},
    };
    for (const auto& [field, value] : cases)
    {
        SCOPED_TRACE(testing::Message() << "bits " << int{field.shift} << ", width " << int{field.width});
        EXPECT_EQ(field.Extract(word), value);
        // Placing what was read and the rest of the word gives the word back.
        EXPECT_EQ(field.Place(value) | (word & ~field.Place(~0u)), word);
    }

    // A value too wide for its field is cut, and leaves the bits beside it alone.
    EXPECT_EQ((SWordField{4, 4}.Place(0x1F)), 0xF0u);
    EXPECT_EQ((SWordField{8, 0}.Place(0xFF)), 0u);
    EXPECT_TRUE((SWordField{31, 1}.Extract<bool>(word)));
}

} // namespace
} // namespace TARN
