// Shaders with 64-bit integer arithmetic whose values fit in 32 bits, or of which only one half is kept, compiled with the
// narrowing and without: both kernels must compute what the shader says on the model of the machine.
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

using namespace Test;
using enum RENDER_CORE_FAMILY;

struct SNarrowingShader
{
    const char* name;
    /// v0 and v1 are drawn; the literals are the edge values: 0, -1, the signed limits, and values with high bits set.
    const char* program;
    /// Whether the kernel gets shorter; the later passes remove the masks that the byte step drops anyway.
    bool shortens = true;
};

const SNarrowingShader g_cShaders[] = {
    {"ZeroExtendedOrAndSum",
     "U32_TO_I64 r0.xy, v0.xy; U32_TO_I64 r0.zw, l(0xFFFFFFFF, 0x80000000, 0, 0); OR_I64 r1.xy, r0.xy, r0.zw;"
     "AND_I64 r1.zw, r0.xy, r0.zw; I64_TO_I32 r2.xy, r1.xyzw; MOV o0, r2; ADD_I64 r3.xy, r0.xy, r0.zw;"
     "XOR_I64 r3.zw, r0.xy, r0.zw; I64_TO_U32 o1.xy, r3.xyzw; END"},
    {"LowHalvesOfSumsAndDifferences",
     "U32_TO_I64 r0.xy, v0.xy; I32_TO_I64 r0.zw, l(0xFFFFFFFF, 0x7FFFFFFF, 0, 0); ADD_I64 r1.xy, r0.xy, r0.zw;"
     "SUB_U64 r1.zw, r0.xy, r0.zw; I64_TO_I32 o0.xy, r1.xyzw; I32_TO_I64 r2.xy, v1.xy; I32_TO_I64 r2.zw, l(0x80000000, 0, 0, 0);"
     "SUB_U64 r3.xy, r2.zw, r2.xy; ADD_U64 r3.zw, r2.xy, r2.xy; I64_TO_U32 o1.xy, r3.xyzw; END"},
    // Only the low words of the sum and of the exclusive or are kept.
    {"OnlyLowWordsKept",
     "I32_TO_I64 r0.xy, v0.xy; I32_TO_I64 r0.zw, v1.xy; ADD_I64 r1.xy, r0.xy, r0.zw; XOR_I64 r1.zw, r0.xy, r0.zw;"
     "SUB_U64 r2.xy, r1.xy, r1.zw; MOV o0.xz, r1.xz; MOV o1.x, r2.x; MOV o1.yzw, v0; END"},
    // Bytes masked twice, and the top byte of a value masked.
    {"RedundantByteMasks",
     "AND r0.x, v0.x, l(255); AND r0.y, r0.x, l(255); SHR r0.z, v0.y, l(24); AND r0.w, r0.z, l(255);"
     "ADD_I32 r1, r0, r0; AND r1.x, r1.x, l(255); MOV o0, r1; MOV o1, r0; END",
     false},
    // Maxima, minima and sums of bytes.
    {"ArithmeticOfBytes",
     "AND r0.x, v0.x, l(255); AND r0.y, v0.y, l(255); AND r0.z, v0.z, l(127); MAX_U32 r1.x, r0.x, r0.y;"
     "MIN_I32 r1.y, r0.x, r0.z; ADD_I32 r1.z, r0.y, l(0); MAX_I32 r1.w, r0.z, r0.y; U32_TO_F32 o0, r1;"
     "MIN_U32 r2, r0.xyzx, r0.yxyz; U32_TO_F32 o1, r2; END",
     false},
    // Shifts of zero-extended values by whole bytes and by 32 or more, at immediate counts and at a count in a register.
    {"ShiftsOfZeroExtendedValues",
     "U32_TO_I64 r0.xy, v0.xy; SHL_I64 r1.xy, r0.xy, l(8); SHL_I64 r1.zw, r0.xy, l(32); I64_TO_U32 o0.xy, r1.xyzw;"
     "SHR_I64 r2.xy, r1.zw, l(40); SHR_I64 r2.zw, r1.zw, l(24); I64_TO_U32 o0.zw, r2.xyzw; SHL_I64 r3.xy, r0.xy, l(40);"
     "ASR_I64 r3.zw, r3.xy, l(36); I64_TO_U32 o1.xy, r3.xyzw; SHR_I64 r3.xy, r1.xy, l(8); I64_TO_U32 o1.zw, r3.xyzw; END"},
    {"ShiftsByACountInARegister",
     "U32_TO_I64 r0.xy, v0.xy; AND r2.x, v1.x, l(63); SHL_I64 r1.xy, r0.xy, r2.x; SHR_I64 r1.zw, r0.xy, r2.x;"
     "I64_TO_U32 o0.xy, r1.xyzw; ASR_I64 r1.xy, r0.xy, r2.x; SHL_I64 r1.zw, r1.zw, l(31); I64_TO_U32 o0.zw, r1.xyzw;"
     "MOV o1, v0; END"},
    // Signed and unsigned maxima and minima of zero- and sign-extended values, and of a constant with bit 31 set.
    {"MaximaAndMinimaOfExtendedValues",
     "U32_TO_I64 r0.xy, v0.xy; I32_TO_I64 r0.zw, v1.xy; MAX_I64 r1.xy, r0.xy, r0.zw; MIN_I64 r1.zw, r0.xy, r0.zw;"
     "I64_TO_U32 o0.xy, r1.xyzw; MAX_U64 r2.xy, r0.xy, r0.zw; MIN_U64 r2.zw, r0.xy, r0.zw; I64_TO_U32 o0.zw, r2.xyzw;"
     "U32_TO_I64 r3.xy, l(0xFFFFFFFF, 5, 0, 0); MAX_I64 r3.zw, r0.xy, r3.xy; MIN_U64 r2.xy, r3.xy, r0.xy;"
     "I64_TO_U32 o1.xy, r3.zwxy; I64_TO_U32 o1.zw, r2.xyzw; END"},
    {"ComplementOfAZeroExtendedValue",
     "U32_TO_I64 r0.xy, v0.xy; NOT_I64 r1.xy, r0.xy; AND_I64 r1.zw, r1.xy, r0.xy; I64_TO_U32 o0.xy, r1.xyzw;"
     "NOT_I64 r2.xy, r1.xy; I64_TO_U32 o0.zw, r2.xyxy; MOV o1, v1; END"},
    // Bytes from a mask and a shift by 24, combined, shifted back and masked again.
    {"CombinedBytes",
     "AND r0.x, v0.x, l(255); SHR r0.y, v0.y, l(24); MAX_U32 r1.x, r0.x, r0.y; SHL r1.y, r1.x, l(8); ADD_I32 r1.z, r1.x, l(0);"
     "MIN_I32 r1.w, r0.x, v1.x; MOV o0, r1; AND r2.x, r1.x, l(255); SHR r2.y, r1.y, l(8); OR r2.z, r1.x, r0.y; ADD_I32 r2.w, "
     "r0.x, r0.y; MOV o1, r2; END",
     false},
};

ErrorCode BuildShader(CShader& shader, const char* program)
{
    for (uint32_t number = 0; number < 2; ++number)
        shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    shader.DeclareTemporaryRegisters(4);
    return AssembleInto(shader, program);
}

TEST(IntegerNarrowingOnTheModel, ComputesTheSameWithAndWithoutNarrowing)
{
    for (const SNarrowingShader& test : g_cShaders)
    {
        // The earlier generations have no 64-bit integer instructions for the pass to narrow.
        for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
        {
            uint32_t counts[2] = {};
            for (const bool isOn : {true, false})
            {
                for (const uint32_t seed : {1u, 2u, 3u})
                {
                    SCOPED_TRACE(std::string(test.name) + (isOn ? " narrowed" : " as written") + ", " +
                                 GetGenerationName(family) + ", seed " + std::to_string(seed));
                    SKernelCheck check;
                    check.family = family;
                    check.seed = seed;
                    check.level = OPTIMIZER_LEVEL::LEVEL_3;
                    check.shader = SCheckedShader::FromIL(SHADER_TYPE::VERTEX,
                                                          [&](CShader& shader) { return BuildShader(shader, test.program); });
                    for (const OPTION option :
                         {OPTION::NARROW_I64_OPERATIONS, OPTION::NARROW_TO_BYTES, OPTION::NARROW_ZERO_HIGH_HALF,
                          OPTION::NARROW_BY_HALF_USE, OPTION::SPLIT_REGISTER_PAIRS})
                        check.options.emplace_back(option, isOn ? 1 : 0);
                    // Counted apart from the uniform values, which change the lengths of both kernels.
                    check.options.emplace_back(OPTION::SCALARIZE_UNIFORM_VALUES, 0);
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                    EXPECT_EQ(CompileKernel(check, nullptr, &counts[isOn]), "");
                }
            }
            // The narrowing did its work: the kernel is shorter with it.
            if (test.shortens)
            {
                EXPECT_LT(counts[true], counts[false]) << test.name << ", " << GetGenerationName(family);
            }
        }
    }
}

} // namespace
} // namespace TARN
