// The ALU macro instructions of the LoomC and LoomD vec4 path: the 64-bit integer adds and widenings, and the 64-bit address
// of a bound resource.
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"
#include "tests/translate/vec4/vec4_handler_bench.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "ir/instruction.h"
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

using CLoomDOnFirstLevelOperands = TARN::Test::CFirstLevelOperands<CVec4TranslatorLoomD>;

class Vec4LoomCMacros : public testing::Test
{
protected:
    Vec4LoomCMacros()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    std::string Translate(std::string_view text)
    {
        block.Clear();
        list = TARN::Test::Assemble(text);
        EXPECT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block)) << text;
        return TARN::Test::PrintVec4Block(block, map);
    }
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_D};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CLoomDOnFirstLevelOperands vec4{target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

TEST_F(Vec4LoomCMacros, EachIntegerMacroComputesIntoTheDestinationTemporary)
{
    const struct
    {
        const char* il;
        const char* ir;
    } cases[] = {
        {"ADD_I64 r0, r1, r2", "COPY s0 = r1\nCOPY s1 = r2\nVEC4_ADD_I64 t0 = s0 s1\nCOPY r0 = t0\n"},
        // The sources keep their swizzles; a partial write keeps the old value of the other channels.
        {"ADD_U64 r0.xy, r1.zwxy, r2",
         "COPY s0 = r1\nCOPY s1 = r2\nCOPY t0 = r0\nVEC4_ADD_U64 t0.xy = s0.zwxy s1\nCOPY r0 = t0\n"},
        // A widening works through a scratch register of its own.
        {"U32_TO_I64 r0, r1.x", "COPY s0 = r1\nVEC4_U32_TO_I64 t0 t1 = s0.xxxx\nCOPY r0 = t0\n"},
        {"U32_TO_U64 r0.zw, r1.y", "COPY s0 = r1\nCOPY t0 = r0\nVEC4_U32_TO_U64 t0.zw t1 = s0.yyyy\nCOPY r0 = t0\n"},
        // A macro has no predicate: it computes aside, and the move under the predicate writes the result.
        {"(p0.x) ADD_U64 r0, r1, r2", "COPY s0 = r1\nCOPY s1 = r2\nCOPY t0 = r0\nVEC4_CMP_I32.ne f0 = p #0\nVEC4_ADD_U64 w0 = s0 "
                                      "s1\n(f0.xxxx) VEC4_MOV t0 = w0\n"
                                      "COPY r0 = t0\n"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(Translate(row.il), row.ir) << row.il;
}

TEST_F(Vec4LoomCMacros, SixtyFourBitFloatMacrosRefineOverStagedConstants)
{
    const struct
    {
        const char* il;
        const char* ir;
    } cases[] = {
        // The constants 0.0, 1.0 and 0.5 as pairs of words, each one packed move (bank entries 4 to 6); the
        // temporaries follow them, then the saved control register and the refinement's flag.
        {"SQRT_F64 r0, r1",
         "COPY s0 = r1\nVEC4_MOV_PACKED_IMM_F32 s4 = #0\nVEC4_MOV_PACKED_IMM_F32 %1 = #0x3e003e00\n"
         "VEC4_MOV_PACKED_IMM_F32 %2 = #0x3c003c00\nVEC4_SQRT_MACRO_F64 t0 %3 %4 %5 %6 %7 f1 = s0 s4 %1 %2\nCOPY r0 = t0\n"},
        // A modified source is moved first; a partial write goes through a final move.
        {"DIV_F64 r0.xy, r1, -r2.zwzw",
         "COPY s0 = r1\nCOPY s1 = r2\nCOPY t0 = r0\nVEC4_MOV_F64 s3 = -s1.zwzw\nVEC4_MOV_PACKED_IMM_F32 s4 = #0\n"
         "VEC4_MOV_PACKED_IMM_F32 %1 = #0x3e003e00\nVEC4_DIV_MACRO_F64 w0 %2 %3 %4 %5 %6 %7 f1 = s0 s3 s4 %1\n"
         "VEC4_MOV_F64 t0.xy = w0\nCOPY r0 = t0\n"},
        // The reciprocal divides 1.0 by its source.
        {"RCP_F64.sat r0, r1",
         "COPY s0 = r1\nVEC4_MOV_PACKED_IMM_F32 s4 = #0\nVEC4_MOV_PACKED_IMM_F32 %1 = #0x3e003e00\n"
         "VEC4_DIV_MACRO_F64 w0 %2 %3 %4 %5 %6 %7 f1 = %1 s0 s4 %1\nVEC4_MOV_F64 t0:sat = w0\nCOPY r0 = t0\n"},
        // A source whose selectors split a pair has its dwords gathered into its pairs by a 32-bit move first; the
        // macro, or the move of a modified source, then reads it whole.
        {"SQRT_F64 r0, r1.zw",
         "COPY s0 = r1\nVEC4_MOV s0 = s0.zwww\nVEC4_MOV_PACKED_IMM_F32 s4 = #0\nVEC4_MOV_PACKED_IMM_F32 %1 = #0x3e003e00\n"
         "VEC4_MOV_PACKED_IMM_F32 %2 = #0x3c003c00\nVEC4_SQRT_MACRO_F64 t0 %3 %4 %5 %6 %7 f1 = s0 s4 %1 %2\nCOPY r0 = t0\n"},
        {"DIV_F64 r0, r1, -r2.zw",
         "COPY s0 = r1\nCOPY s1 = r2\nVEC4_MOV s1 = s1.zwww\nVEC4_MOV_F64 s3 = -s1\nVEC4_MOV_PACKED_IMM_F32 s4 = #0\n"
         "VEC4_MOV_PACKED_IMM_F32 %1 = #0x3e003e00\nVEC4_DIV_MACRO_F64 t0 %2 %3 %4 %5 %6 %7 f1 = s0 s3 s4 %1\n"
         "COPY r0 = t0\n"},
        // Under a predicate the saturated result moves as bits.
        {"(p0.x) SQRT_F64.sat r0.zw, r1",
         "COPY s0 = r1\nCOPY t0 = r0\nVEC4_CMP_I32.ne f0 = p #0\nVEC4_MOV_PACKED_IMM_F32 s4 = #0\n"
         "VEC4_MOV_PACKED_IMM_F32 %1 = #0x3e003e00\nVEC4_MOV_PACKED_IMM_F32 %2 = #0x3c003c00\n"
         "VEC4_SQRT_MACRO_F64 w0 %3 %4 %5 %6 %7 f1 = s0 s4 %1 %2\nVEC4_MOV_F64 w0:sat = w0\n(f0.xxxx) VEC4_MOV t0.zw = w0\n"
         "COPY r0 = t0\n"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(Translate(row.il), row.ir) << row.il;
    // The reciprocal is the macro's own variant of the quotient.
    Translate("RCP_F64 r0, r1");
    for (const CIRInstruction& instruction : block)
        if (instruction.Opcode() == IR_OPCODE::VEC4_DIV_MACRO_F64)
        {
            EXPECT_EQ(instruction.GetDestinationCount(), 7u);
        }
}

TEST_F(Vec4LoomCMacros, ABoundAddressAddsTheWidenedOffsetToTheSixtyFourBitRoot)
{
    SOperandDescriptor root;
    root.valueRegister = 50;
    const struct
    {
        uint32_t component;
        const char* ir;
        uint32_t copiedElement;
    } cases[] = {
        // The printer names registers 40, 41 and 42 r8, r9 and r10, as IL temporaries; the root address is %1.
        // At width 8 the vector that holds the address is first repeated over both halves; the pair in z and w is read
        // as z, w, z, w.
        {0, "BROADCAST_QUAD r8 = %1\nVEC4_U32_TO_U64 r10 t1 = r9.yyyy\nVEC4_ADD_U64 r8.xy = r8.xyxy r10\n", 0},
        {6, "BROADCAST_QUAD r8 = %1\nVEC4_U32_TO_U64 r10 t1 = r9.yyyy\nVEC4_ADD_U64 r8.xy = r8.zwzw r10\n", 4},
    };
    for (const auto& row : cases)
    {
        block.Clear();
        root.valueComponent = row.component;
        ASSERT_SUCCEEDS(vec4.EmitBoundAddress(40, SHADER_MASK::X | SHADER_MASK::Y, 41, SHADER_CHANNEL::Y, root, 42, block));
        EXPECT_EQ(TARN::Test::PrintVec4Block(block, map), row.ir) << row.component;
        EXPECT_EQ(block.First()->Source(0).Element(), row.copiedElement) << row.component;
    }
    // A root address must start a channel pair.
    block.Clear();
    root.valueComponent = 1;
    EXPECT_EQ(vec4.EmitBoundAddress(40, SHADER_MASK::X, 41, SHADER_CHANNEL::Y, root, 42, block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

} // namespace
} // namespace TARN
