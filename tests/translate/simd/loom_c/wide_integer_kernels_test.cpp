// The 64-bit integer instructions that LoomC's dispatcher adds to the SIMD path run end to end: each pixel of a pixel
// shader builds two 64-bit values from its interpolated input, combines them and writes the words out; what the kernel
// writes on the model of the machine is held against the IL evaluator on LoomC and LoomD, for a few seeds.
#include "tests/support/compiler/test_target.h"
#include "tests/translate/simd/simd_pixel_kernels.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN::Test
{
namespace
{

TEST(WideIntegerKernels, SixtyFourBitOperationsComputeTheirPairsOnTheModel)
{
    // r1 and r2 hold two 64-bit values each, from words of the input with high words of every sign.
    const char* const bodies[] = {
        "ADD_I64 r3, r1, r2",
        "SUB_U64 r3, r1.zwxy, r2",
        "AND_I64 r3, r1, r2.zwzw; OR_I64 r0, r1, r2; XOR_I64 r3.zw, r0.xyxy, r3.xyxy",
        "I32_TO_I64 r3, r1.yw; ADD_I64 r3, r3, r2",
        "U32_TO_I64 r3, r2.xz; SUB_U64 r3, r1, r3",
        // Widenings from every narrower integer, narrowings to every one, and the conversions between the 64-bit integers
        // and the floats.
        "I16_TO_I64 r3, r1.yw",
        "U16_TO_I64 r3, r1.yw",
        "I8_TO_I64 r3, r1.yw",
        "U8_TO_I64 r3, r1.yw",
        "I32_TO_U64 r3, r1.yw",
        "I16_TO_U64 r3, r1.yw",
        "U16_TO_U64 r3, r1.yw",
        "I8_TO_U64 r3, r1.yw",
        "U8_TO_U64 r3, r1.yw",
        "I64_TO_I16 r3, r1",
        "I64_TO_U16 r3, r1",
        "I64_TO_I8 r3, r1",
        "I64_TO_U8 r3, r1",
        "U64_TO_I32 r3, r1",
        "U64_TO_U32 r3, r1",
        "U64_TO_I16 r3, r1",
        "U64_TO_U16 r3, r1",
        "U64_TO_I8 r3, r1",
        "U64_TO_U8 r3, r1",
        "U64_TO_I64 r3, r1",
        "I64_TO_U64 r3, r1.zwxy",
        "MOV_I64 r3.zw, r1",
        "SELECT_I64 r3, r2, r1, r1.zwxy",
        "F32_TO_U64 r3, r0",
        "F32_TO_I64 r3, r0.wz",
        "I64_TO_F32 r3, r1",
        "U64_TO_F32 r3, r1",
        "I32_TO_F64 r2, r1.yw; F64_TO_I64 r3, r2",
        "F32_TO_F64 r2, r0.xw; F64_TO_U64 r3, r2",
        "I64_TO_F64 r3, r1",
        "U64_TO_F64 r3, r1",
        // A modifier takes the two's complement of the whole 64-bit integer.
        "I64_TO_F64 r3, -r1",
        "I64_TO_I32 r3, |r1|",
        "ADD_I64 r3, -|r1|, r2",
    };
    for (const char* body : bodies)
    {
        const std::string program = "MUL r0, v1, l(65536.0, -3000.0, 0.75, -131072.0); F32_TO_I32 r1, r0;"
                                    "F32_TO_I32 r2, r0.wzyx; ADD_I32 r1.yw, r1.yyww, l(0, 7, 0, -9); MOV r3, l(0, 0, 0, 0);" +
                                    std::string(body) + "; MOV o0, r3; END";
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        {
            SCOPED_TRACE(testing::Message() << body << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = PixelProgramOfOneInput(program);
            ExpectKernelAgreesForEachSeed(check);
        }
    }
}

// The conversions between doubles and the narrow integers belong to every generation's SIMD path.
TEST(WideIntegerKernels, DoublesConvertToAndFromNarrowIntegersOnTheModel)
{
    const char* const bodies[] = {
        "F32_TO_F64 r2, r0.xw; F64_TO_I16 r3, r2",
        "F32_TO_F64 r2, r0.yz; F64_TO_U16 r3, r2",
        "F32_TO_F64 r2, r0.xw; F64_TO_I8 r3, r2",
        "F32_TO_F64 r2, r0.zy; F64_TO_U8 r3, r2",
        "I16_TO_F64 r3, r1.yw",
        "U16_TO_F64 r3, r1.yw",
        "I8_TO_F64 r3, r1.yw",
        "U8_TO_F64 r3, r1.yw",
        // A narrow integer's modifiers go by its own sign.
        "I16_TO_F64 r3, -r1.yw",
        "I8_TO_F64 r3, |r1.yw|",
    };
    for (const char* body : bodies)
    {
        const std::string program = "MUL r0, v1, l(65536.0, -3000.0, 0.75, -131072.0); F32_TO_I32 r1, r0;"
                                    "ADD_I32 r1.yw, r1.yyww, l(0, 7, 0, -9); MOV r3, l(0, 0, 0, 0);" +
                                    std::string(body) + "; MOV o0, r3; END";
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(testing::Message() << body << " on " << GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = PixelProgramOfOneInput(program);
            ExpectKernelAgreesForEachSeed(check);
        }
    }
}

} // namespace
} // namespace TARN::Test
