/*
 * Checks small helpers that translators share: the colour conversion matrices, scaled offsets, the
 * stage state mask and a test for one group of atomics. The matrix and the atomic test are free
 * functions called directly; the others are methods of the translator base, reached through a test
 * stage layer whose platform and key the test controls.
 */
#include "translate/translator_support.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/translate/test_translators.h"

#include <tarn/shader_instruction.h>
#include <tarn/stage_keys.h>

#include <bit>

namespace TARN
{
namespace
{

using TARN::Test::CTestStageLayer;

// Returns the matrix as bit patterns, so that comparisons are exact. The standard travels as the
// literal source of an instruction, l(2) for standard 2, and `answer` receives the function's
// return value.
std::array<uint32_t, 9> MatrixBits(uint32_t standard, bool inverse, uint32_t& answer)
{
    const CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("ADD r0, r1, l(" + std::to_string(standard) + ")");
    std::array<float, 9> matrix;
    // Fills all nine entries with -1.0, bits 0xBF800000, so that an entry the function didn't
    // write can be recognized.
    matrix.fill(-1.0f);
    answer = FillColorConversionMatrix(matrix, *list->GetAt(0), inverse);
    std::array<uint32_t, 9> bits;
    std::transform(matrix.begin(), matrix.end(), bits.begin(), [](float value) { return std::bit_cast<uint32_t>(value); });
    return bits;
}

TEST(TranslatorSupport, FillsTheMatrixOfEachColourStandard)
{
    uint32_t answer = 0;
    const std::array<uint32_t, 9> forward601 = MatrixBits(0, false, answer);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(forward601[0], 0x3E8379B7u);
    EXPECT_EQ(forward601[8], 0xBD924852u);
    const std::array<uint32_t, 9> inverseFull = MatrixBits(1, true, answer);
    EXPECT_EQ(inverseFull[0], std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(inverseFull[1], 0u);
    EXPECT_EQ(inverseFull[7], 0x3FE2D0E5u);
    // The two limited-range standards keep their own luma factor.
    EXPECT_EQ(MatrixBits(2, true, answer)[3], 0x3F950A67u);
    // Differs from the factor of standard 2 by 26 in the last places (0x81 against 0x67), which a
    // comparison with a tolerance could miss.
    EXPECT_EQ(MatrixBits(0, true, answer)[3], 0x3F950A81u);
    // A word that names no standard leaves the matrix alone and comes back for the caller to refuse.
    const std::array<uint32_t, 9> untouched = MatrixBits(3, false, answer);
    EXPECT_EQ(answer, 3u);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint32_t bits) { return bits == 0xBF800000u; }));
}

TEST(TranslatorSupport, ScalesOffsetsAndReadsTheStageStateMask)
{
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    ASSERT_TRUE(map.Initialize().Succeeded());
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST, RENDER_CORE_FAMILY::RESERVED_13})
    {
        PLATFORM_STR platform = target.GetPlatform();
        platform.renderCoreFamily = family;
        CTestStageLayer stage{target.GetWorkarounds(), platform, 8, map};
        // RESERVED_13 is the one family in this list without access modes, and the same arguments
        // scale to a different offset there.
        const bool hasModes = family != RENDER_CORE_FAMILY::RESERVED_13;
        EXPECT_EQ(stage.ComputeScaledOffset(1, 1), hasModes ? 20u : 40u);
        EXPECT_EQ(stage.ComputeScaledOffset(0, 0), 0u);
        EXPECT_EQ(stage.GetModeUnitCount(3), 0u);
    }

    CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map};
    // Without a key the mask reads as empty instead of failing.
    EXPECT_EQ(stage.GetStageStateMask(), 0u);
    EXPECT_FALSE(stage.HasStageStateMask());
    SStageKey key = {};
    // 0x24 has bits 2 and 5 set; keeping the low five bits leaves 0x4.
    key.unitMask = 0x24;
    stage.stageKey = &key;
    // Bits from 5 up are not part of the mask.
    EXPECT_EQ(stage.GetStageStateMask(), 0x4u);
    EXPECT_TRUE(stage.StageStateMaskHasBit(2) && !stage.StageStateMaskHasBit(5) && stage.HasStageStateMask());
    // The layer holds a pointer to the key, so this change takes effect at once. Bit 5 alone
    // leaves an empty mask although the word isn't 0.
    key.unitMask = 0x20;
    EXPECT_FALSE(stage.HasStageStateMask());
}

TEST(TranslatorSupport, KnowsTheReturningMultisampleAtomicsAfterAnd)
{
    // The AND form itself lies outside the group, which takes in the OR and the exchange forms.
    EXPECT_FALSE(IsReturningMultisampleAtomicAfterAnd(IL_OPCODE::ATOMIC_AND_RETURN_MS));
    EXPECT_TRUE(IsReturningMultisampleAtomicAfterAnd(IL_OPCODE::ATOMIC_OR_RETURN_MS));
    EXPECT_TRUE(IsReturningMultisampleAtomicAfterAnd(IL_OPCODE::ATOMIC_EXCHANGE_RETURN_MS));
    EXPECT_FALSE(IsReturningMultisampleAtomicAfterAnd(static_cast<IL_OPCODE>(423)));
}

} // namespace
} // namespace TARN
