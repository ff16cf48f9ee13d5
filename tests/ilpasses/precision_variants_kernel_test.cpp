// The narrow integer opcodes of an OpenCL client, lowered and compiled, against what the IL means; the narrow shuffles too, and
// the narrowing conversions that the translator keeps.
#include "compiler/shader/stages/compute_shader.h"
#include "ilpasses/passes.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace TARN::Test
{
namespace
{

/// Each lane's operands: r1 holds integers whose low bytes and halves cross the signed and unsigned ends of their range
/// (r1.z is 0 at 8 bits in lanes 3 and 7, and at 16 bits in lane 3; r1.w is -1 at 8 bits in lane 0), with bits above them
/// that the operation must not read; r2 holds floats past the 8- and 16-bit ranges.
constexpr const char* g_cOperands =
    "MOV r0, l(0); MAD_I32 r1, thread_id_in_group_flat.xxxx, l(0x01234567, 0x01017FC1, 0x40, 0x3F80), "
    "l(0x89AB7F7F, 0xFFFF8080, 0xFFFFFF40, 0x12347FFF); I32_TO_F32 r2.x, thread_id_in_group_flat.x; "
    "MAD_F32 r2, r2.xxxx, l(70.5, 20000.5, -31.25, 0.5), l(-250.25, -70000, 100.75, -3);";

/// r0.xy of each lane goes to its own two words of the view.
constexpr const char* g_cStore = "SHL r3.x, thread_id_in_group_flat.x, l(3); STORE_RAW u0.xy, r3.x, r0.xy; END";

/// One narrow operation a row, on the operands above.
constexpr const char* g_cOperations[] = {
    "ADD_I8 r0.x, r1.x, r1.y",
    "ADD_U8 r0.x, r1.x, r1.x",
    "SUB_U8 r0.x, r1.y, r1.x",
    "DIVREM_I8 r0.x, r0.y, r1.x, r1.w",
    "DIVREM_U8 r0.x, r0.y, r1.x, r1.z",
    "MAD_I8 r0.x, r1.x, r1.y, r1.w",
    "MAD_U8 r0.x, r1.x, r1.y, r1.w",
    "MAX_I8 r0.x, r1.x, r1.y",
    "MAX_U8 r0.x, r1.x, r1.y",
    "MIN_I8 r0.x, r1.x, r1.y",
    "MIN_U8 r0.x, r1.x, r1.y",
    "MUL_I8 r0.x, r1.x, r1.y",
    "MUL_U8 r0.x, r1.x, r1.y",
    "NEG_I8 r0.x, r1.y",
    "ADD_I16 r0.x, r1.x, r1.y",
    "ADD_U16 r0.x, r1.x, r1.w",
    "SUB_U16 r0.x, r1.y, r1.x",
    "DIVREM_I16 r0.x, r0.y, r1.y, r1.w",
    "DIVREM_U16 r0.x, r0.y, r1.y, r1.z",
    "MAD_I16 r0.x, r1.x, r1.y, r1.w",
    "MAD_U16 r0.x, r1.x, r1.y, r1.w",
    "MAX_I16 r0.x, r1.x, r1.y",
    "MAX_U16 r0.x, r1.x, r1.y",
    "MIN_I16 r0.x, r1.x, r1.y",
    "MIN_U16 r0.x, r1.x, r1.y",
    "MUL_I16 r0.x, r1.x, r1.y",
    "MUL_U16 r0.x, r1.x, r1.y",
    "NEG_I16 r0.x, r1.w",
    "ADD_U8 r0.xy, r1.xy, l(0x1FF, 0x80, 0, 0)",
    "COUNT_LEADING_ZEROS_U8 r0.x, r1.z",
    "COUNT_LEADING_ZEROS_U16 r0.x, r1.w",
    "COUNT_LEADING_ZEROS_U16 r0.x, l(5)",
    "COUNT_LEADING_ZEROS_U16 r0.x, l(0)",
    "COUNT_LEADING_ZEROS_U8 r0.x, l(0x1F0)",
    "MOV r1.x, l(0x10005); COUNT_LEADING_ZEROS_U16 r0.x, r1.x",
    "MOV r1.x, l(0x100); COUNT_LEADING_ZEROS_U8 r0.x, r1.x",
    "COUNT_LEADING_ZEROS r0.x, r1.y",
    "COUNT_LEADING_ZEROS r0.x, l(5)",
    "COUNT_LEADING_ZEROS_U8 r0.x, l(0)",
    "COUNT_LEADING_ZEROS_U8 r0.x, l(0x100)",
    "COUNT_LEADING_ZEROS_U16 r0.xy, l(0xFFFF0000, 0x18000, 0, 0)",
    "ADD_U16 r1.x, r1.x, r1.w; COUNT_LEADING_ZEROS_U16 r0.x, r1.x",
    "ADD_U16 r1.x, r1.x, r1.w; COUNT_LEADING_ZEROS_U8 r0.x, r1.x",
    "ADD_U8 r1.y, r1.y, r1.y; COUNT_LEADING_ZEROS_U8 r0.x, r1.y",
    "ADD_U16 r1.x, l(0x10005), l(0x10000); COUNT_LEADING_ZEROS_U16 r0.x, r1.x",
    "ADD_U8 r1.x, l(0x1F0), l(0x10); COUNT_LEADING_ZEROS_U8 r0.x, r1.x",
    "MOV r1.x, l(0x10005); COUNT_LEADING_ZEROS r0.x, r1.x",
    "COUNT_TRAILING_ZEROS_U8 r0.x, r1.z",
    "COUNT_TRAILING_ZEROS_U16 r0.x, r1.z",
    "COUNT_BITS_U8 r0.x, r1.x",
    "COUNT_BITS_U16 r0.x, r1.x",
    "F32_TO_I8 r0.x, r2.x",
    "F32_TO_U8 r0.x, r2.x",
    "F32_TO_I16 r0.x, r2.y",
    "F32_TO_U16 r0.x, r2.y",
    "I32_TO_I8 r0.x, r1.x",
    "I32_TO_U8 r0.x, r1.y",
    "I32_TO_I16 r0.x, r1.y",
    "I32_TO_U16 r0.x, r1.x",
    "U32_TO_I8 r0.x, r1.x",
    "U32_TO_U8 r0.x, r1.y",
    "U32_TO_I16 r0.x, r1.w",
    "U32_TO_U16 r0.x, r1.x",
    "I16_TO_F32 r0.x, r1.y",
    "I16_TO_I32 r0.x, r1.y",
    "I16_TO_U32 r0.x, r1.w",
    "I16_TO_U16 r0.x, r1.y",
    "I16_TO_I8 r0.x, r1.x",
    "I16_TO_U8 r0.x, r1.y",
    "U16_TO_F32 r0.x, r1.y",
    "U16_TO_I32 r0.x, r1.y",
    "U16_TO_U32 r0.x, r1.x",
    "U16_TO_I16 r0.x, r1.y",
    "U16_TO_I8 r0.x, r1.x",
    "U16_TO_U8 r0.x, r1.w",
    "I8_TO_F32 r0.x, r1.x",
    "I8_TO_I32 r0.x, r1.y",
    "I8_TO_U32 r0.x, r1.x",
    "I8_TO_I16 r0.x, r1.y",
    "I8_TO_U16 r0.x, r1.x",
    "I8_TO_U8 r0.x, r1.y",
    "U8_TO_F32 r0.x, r1.x",
    "U8_TO_I32 r0.x, r1.y",
    "U8_TO_U32 r0.x, r1.x",
    "U8_TO_I16 r0.x, r1.y",
    "U8_TO_U16 r0.x, r1.x",
    "U8_TO_I8 r0.x, r1.x",
    "CMP_I8.lt r0.x, r1.x, r1.y",
    "CMP_U8.lt r0.x, r1.x, r1.y",
    "CMP_I16.lt r0.x, r1.x, r1.y",
    "CMP_U16.lt r0.x, r1.x, r1.y",
    "CMP_I8.eq r0.x, r1.z, l(0)",
    "CMP_U16.ge r0.x, r1.w, r1.y",
};

/// Lane shuffles at 8 and 16 bits, which the Direct3D compile keeps for LoomC and later.
constexpr const char* g_cLaneShuffles[] = {
    // The shuffles read the low bits of another lane of the eight that a thread runs; r0.w names a lane.
    "XOR r0.w, thread_id_in_group_flat.x, l(5); AND r0.w, r0.w, l(7); LANE_SHUFFLE_U8 r0.x, r1.x, r0.w",
    "LANE_SHUFFLE_U8 r0.xy, r1.yw, l(7, 0, 0, 0)",
    "LANE_SHUFFLE_U16 r0.xy, r1.xy, l(6, 1, 0, 0)",
    "LANE_SHUFFLE_DOWN_U8 r0.x, r1.x, r1.y, l(5)",
    "LANE_SHUFFLE_DOWN_U16 r0.xy, r1.xy, r1.zw, l(7)",
    "AND r0.w, r1.x, l(7); LANE_SHUFFLE_DOWN_U16 r0.x, r1.y, r1.w, r0.w",
};

/// The kernel of one row with a group of `threads` threads, which reads the flat thread id as `threadId`.
SCheckedShader MakeRowShader(const char* operation, uint32_t threads, std::string_view threadId)
{
    std::string program = std::string(g_cOperands) + operation + "; " + g_cStore;
    constexpr std::string_view systemValue = "thread_id_in_group_flat";
    for (size_t at = program.find(systemValue); at != std::string::npos; at = program.find(systemValue, at + threadId.size()))
        program.replace(at, systemValue.size(), threadId);
    return SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [program, threads](CShader& shader) {
        auto& compute = static_cast<CComputeShader&>(shader);
        compute.DeclareThreadGroupSize(threads, 1, 1);
        compute.DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
        shader.DeclareUAVRaw(0, {});
        shader.DeclareTemporaryRegisters(4);
        return AssembleInto(shader, program);
    });
}

/// The kernel of one row that reads no input: every lane writes the same two words, so that an OpenCL compile, whose
/// thread id the evaluator draws, can be compared.
SCheckedShader MakeConstantRowShader(const char* operation, uint32_t threads)
{
    const std::string program = std::string("MOV r0, l(0); ") + operation + "; STORE_RAW u0.xy, l(0), r0.xy; END";
    return SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [program, threads](CShader& shader) {
        static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(threads, 1, 1);
        shader.DeclareUAVRaw(0, {});
        shader.DeclareTemporaryRegisters(4);
        return AssembleInto(shader, program);
    });
}

/// A Direct3D compile keeps precision fields from LoomC on, and the check runs the lowering that an OpenCL compile runs
/// after the IL is evaluated, so that the evaluator reads the narrow opcodes themselves.
class NarrowIntegerKernels : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
};

TEST_P(NarrowIntegerKernels, ComputeWhatTheirILMeans)
{
    const RENDER_CORE_FAMILY family = GetParam();
    std::vector<const char*> operations(std::begin(g_cOperations), std::end(g_cOperations));
    operations.insert(operations.end(), std::begin(g_cLaneShuffles), std::end(g_cLaneShuffles));
    for (const char* operation : operations)
    {
        for (const uint32_t threads : {8u, 16u})
        {
            for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
            {
                SCOPED_TRACE(testing::Message()
                             << operation << " with " << threads << " threads at level " << static_cast<int>(level));
                SKernelCheck check;
                check.family = family;
                check.rewriteBeforeCompile = LowerPrecisionVariants;
                check.level = level;
                check.shader = MakeRowShader(operation, threads, "thread_id_in_group_flat");
                CKernelModel model;
                EXPECT_EQ(CheckKernel(check, &model).difference, "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, NarrowIntegerKernels,
                         testing::Values(RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D),
                         [](const auto& test) { return std::string(GetGenerationName(test.param)); });

/// An OpenCL compile lowers the narrow opcodes itself, on every generation. The flat thread id is the input that the kernel
/// declares; the evaluator draws that input, so only the compile is checked here.
TEST(NarrowIntegerKernelsOfOpenCL, CompileOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const char* operation : g_cOperations)
        {
            for (const uint32_t threads : {8u, 16u})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << operation << " with " << threads
                                                    << " threads at level " << static_cast<int>(level));
                    SKernelCheck check;
                    check.family = family;
                    check.client = CLIENT::OPENCL;
                    check.level = level;
                    check.shader = MakeRowShader(operation, threads, "v3");
                    EXPECT_EQ(CompileKernel(check), "");
                }
            }
        }
    }
}

/// Leading-zero counts of immediates and of known registers, narrow results among them, compiled by an OpenCL client at 8
/// and 16 lanes on the generations whose model runs such a kernel, at every level that folds differently.
TEST(NarrowIntegerKernelsOfOpenCL, CountLeadingZerosOfConstants)
{
    constexpr const char* cRows[] = {
        "COUNT_LEADING_ZEROS_U16 r0.x, l(5)",
        "COUNT_LEADING_ZEROS_U16 r0.xy, l(0, 0x18000, 0, 0)",
        "COUNT_LEADING_ZEROS_U8 r0.x, l(0x1F0)",
        "COUNT_LEADING_ZEROS_U8 r0.x, l(0x100)",
        "COUNT_LEADING_ZEROS r0.x, l(5)",
        "MOV r1.x, l(0x10005); COUNT_LEADING_ZEROS_U16 r0.x, r1.x",
        "MOV r1.x, l(0x100); COUNT_LEADING_ZEROS_U8 r0.x, r1.x",
        "MOV r1.x, l(0x10005); COUNT_LEADING_ZEROS r0.x, r1.x",
        "MOV r1.x, l(0x10005); ADD_U16 r1.x, r1.x, l(0x10000); COUNT_LEADING_ZEROS_U16 r0.x, r1.x",
        "MOV r1.x, l(0x1F0); ADD_U8 r1.x, r1.x, l(0x10); COUNT_LEADING_ZEROS_U8 r0.x, r1.x",
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        for (const char* operation : cRows)
        {
            for (const uint32_t lanes : {8u, 16u})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << operation << " at " << lanes
                                                    << " lanes, level " << static_cast<int>(level));
                    SKernelCheck check;
                    check.family = family;
                    check.client = CLIENT::OPENCL;
                    check.width = lanes;
                    check.level = level;
                    check.shader = MakeConstantRowShader(operation, lanes);
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
            }
        }
    }
}

/// The narrowing conversions that the translator keeps rather than the lowering: the IL's result is the whole word,
/// extended from the narrow value, whatever the register held before.
TEST(NarrowConversionKernels, FillTheWholeWordOnEveryGeneration)
{
    constexpr const char* cRows[] = {
        "F32_TO_I8 r0.x, r2.x",
        "F32_TO_F64 r3.xy, r2.x; F64_TO_I16 r0.x, r3.xy",
        "F32_TO_F64 r3.xy, r2.y; F64_TO_U16 r0.x, r3.xy",
        "F32_TO_F64 r3.xy, r2.x; F64_TO_I8 r0.x, r3.xy",
        "F32_TO_F64 r3.xy, r2.z; F64_TO_U8 r0.x, r3.xy",
        "F32_TO_F16 r0.x, r2.y",
        "F32_TO_F16_RTN r0.x, r2.w",
    };
    // 64-bit integers narrowed, from LoomC on.
    constexpr const char* cWideIntegerRows[] = {
        "I32_TO_I64 r3.xy, r1.x; I64_TO_I16 r0.x, r3.xy",
        "I32_TO_I64 r3.xy, r1.y; I64_TO_U8 r0.x, r3.xy",
        "I32_TO_I64 r3.xy, r1.x; U64_TO_I8 r0.x, r3.xy",
        "I32_TO_I64 r3.xy, r1.w; U64_TO_U16 r0.x, r3.xy",
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        std::vector<const char*> rows(std::begin(cRows), std::end(cRows));
        if (family >= RENDER_CORE_FAMILY::LOOM_C)
            rows.insert(rows.end(), std::begin(cWideIntegerRows), std::end(cWideIntegerRows));
        for (const char* row : rows)
        {
            for (const uint32_t threads : {8u, 16u})
            {
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
                {
                    SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << row << " with " << threads
                                                    << " threads at level " << static_cast<int>(level));
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.shader = MakeRowShader(row, threads, "thread_id_in_group_flat");
                    CKernelModel model;
                    EXPECT_EQ(CheckKernel(check, &model).difference, "");
                }
            }
        }
    }
}

} // namespace
} // namespace TARN::Test
