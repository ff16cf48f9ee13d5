// What instructions and operands become, and what they then compute.
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/il/evaluator/evaluator.h"

namespace TARN::Test
{
namespace
{

// Translates short assembly texts and checks the result from two sides: the IL text that comes
// out, and the values that the evaluator computes from it. The text rows compare the whole program
// in canonical form. The value rows share an environment of inputs and constants and read back one
// output register. Where a row is evaluated twice, PrepareD3D10Shader changes the shader in place
// between the two runs, so the first evaluation has to come before it and both must give the same
// value.
TEST(D3D10Instructions, BecomeTheExpectedIL)
{
    // Some operands change their numbers on the way. A discarded udiv quotient still needs a
    // destination, which is the register after the declared temps, so dcl_temps 5 gives r5 with an
    // empty mask. In an indexed input or output the constant offset moves into the register
    // number: v[x0[3].z + 2] becomes v2[r0[3].z], while cb2[r1.x + 4] keeps its offset. A test
    // without a suffix is for zero, as in IF.z. For the interface call the slot is 2 instances + 2
    // for call site 0 + 1, hence r0.x + 5.
    const std::pair<const char*, const char*> cases[] = {
        {"vs_4_0; dcl_temps 2; nop", ""},
        {"vs_4_0; mad.sat.precise o0.xz, -v0.yxzw, |r1.w|, -|r2|", "MAD.sat.precise o0.xz, -v0.yxzw, |r1.w|, -|r2|"},
        {"vs_4_0; dcl_temps 5; udiv null, r0.x, r1.x, l(3)", "DIVREM_U32 r5._, r0.x, r1.x, l(3)"},
        {"vs_4_0; ult r0, r1, r2; ige r0, r1, r2; ne r0, r1, r2",
         "CMP_U32.lt r0, r1, r2; CMP_I32.ge r0, r1, r2; CMP_F32.ne r0, r1, r2"},
        {"vs_4_0; movc.precise r0, r1, r2, r3; if r0.x; retc.nz r0.y; endif",
         "SELECT.nz.precise r0, r1, r2, r3; IF.z r0.x; RETURN_IF.nz r0.y; END_IF"},
        {"vs_4_0; callc.nz r0.x, label3; ret; label label3", "CALL_IF.nz r0.x label(3); RETURN; LABEL label(3)"},
        {"vs_5_0; mov r0, r1:i16; mov r0:f16, r1:u16; mov r0:u16, l(7)",
         "MOV_I32 r0, r1:16; MOV_F32 r0:16, r1:16; MOV_U32 r0:16, l(7):16"},
        {"vs_4_0; mov x1[r0.y + 2].x, cb2[r1.x + 4]; mov o[r0.x + 1], v[x0[3].z + 2]",
         "MOV r1[r0.y + 2].x, cb2[r1.x + 4]; MOV o1[r0.x], v2[r0[3].z]"},
        {"vs_5_0; mov r0, icb[r1.x + 1]; mov r0, cb[r1.y + 1][2]", "MOV r0, cb14[r1.x + 1]; MOV r0, cb0[2]{r1.y + 1}"},
        {"gs_5_0; mov r0, v[2][1]; mov r0, v[r1.x][r1.y + 3]; emit_stream m2",
         "MOV r0, v0[1]{2}; MOV r0, v0[r1.y + 3]{r1.x}; EMIT_STREAM stream(2)"},
        {"ps_5_0; mov output_depth, r0.y; mov output_coverage_mask, input_coverage_mask.x",
         "MOV o8.x, r0.y; MOV o9.x, input_coverage_mask.x"},
        {"ps_5_0; sample.offset(1, -8, 7).dim(9) r0, v0, t[r1.x + 2], s1",
         "SAMPLE r0, v0, t0[r1.x + 2], s1 type(TEXTURE_2D_ARRAY) offset(1, -8, 7)"},
        {"ps_5_0; ld_s r0, null, r1, t0; ld_s r0, r2.x, r1, t0", "LOAD_TEXEL r0, r1, t0; LOAD_TEXEL.status r0, r2.x, r1, t0"},
        {"ps_4_1; resinfo.mode(1) r0, l(0), t0; resinfo.mode(2) r0, l(0), t0; resinfo.mode(3) r0, l(0), t0; sample_info.mode(1) "
         "r0, t0",
         "RESOURCE_SIZE_RCP_F32 r0, l(0), t0; RESOURCE_SIZE_U32 r0, l(0), t0; SAMPLE_COUNT_U32 r0, t0"},
        {"ps_5_1; sample r0, v0, t1[r1.x + 4]:nonuniform, s0[2]; mov r0, cb1[3][r1.y + 5]; mov r0, icb[1]",
         "SAMPLE r0, v0, t1{r1.x + 4}:nonuniform, s0{2}; MOV r0, cb1[r1.y + 5]{3}; MOV r0, cb15[1]{0}"},
        {"cs_5_1; store_raw u1[r0.x + 2].xy:nonuniform, l(0), r1", "STORE_RAW u1[r0.x + 2].xy:nonuniform, l(0), r1"},
        {"cs_5_0; sync.mode(3)", "SYNC control(3)"},
        {"ps_5_0; sync.mode(4); sync.mode(11)", "SYNC control(8)"},
        {"vs_5_0; sync.mode(8)", ""},
        {"vs_5_1; sync.mode(8)", "SYNC control(8)"},
        {"vs_5_0; label fb3; ret", "RETURN"},
        {"vs_5_0; dcl_function_body 3; label fb3; retc r0.x; mov r0, this[r1.x + 1]; ret",
         "LABEL_BODY label(3); RETURN_BODY_IF.z r0.x; MOV r0, cb15[r1.x + 1]; RETURN_BODY"},
        // Two instances take the first two slots, and each call site two more.
        {"vs_5_0; dcl_function_table 0, 2, 0, 1; dcl_interface 0, 2, 0x20001, 0; fcall 1, fp0[r0.x + 1]",
         "CALL_INTERFACE cb15[r0.x + 5], l(1) label(0)"},
        // The IL has no offsets on an immediate.
        {"ps_4_0; dcl_temps 1; ld.offset(1, 0, 0) r0, l(1, 2, 0, 0), t0",
         "MOV r1, l(1, 2, 0, 0); LOAD_TEXEL r0, r1, t0 offset(1, 0, 0)"},
    };
    // The rows leave out the END that closes every program. An empty expectation therefore means
    // that the source becomes END alone, not that the translation may fail.
    for (const auto& [source, il] : cases)
        EXPECT_EQ(CTranslatedShader(source).IL(), CanonicalIL(std::string(il) + "; END")) << source;
}

TEST(D3D10Instructions, OneWithoutILCounterpartSurvivesPreparation)
{
    const CTranslatedShader shader("vs_5_0; dcl_output o0; debug_break; mov o0, l(1); ret");
    ASSERT_TRUE(shader.Succeeded());
    // A reference, so the round trip below works on the same shader that is prepared at the end.
    CShaderInstructionList& list = shader.Get().GetMainList();
    // The two calls run in this order, and a failed Compress skips Expand. The instruction has to
    // come through both still marked as unsupported.
    ASSERT_TRUE(list.Compress().Succeeded() && list.Expand().Succeeded());
    EXPECT_EQ(list.GetAt(0)->GetOpcode(), IL_OPCODE::UNSUPPORTED);
    EXPECT_TRUE(PrepareD3D10Shader(shader.Get()).Succeeded());
}

TEST(D3D10Instructions, ComputeTheirResultsBeforeAndAfterPreparation)
{
    SILEnvironment environment;
    environment.inputs[0] = SILValue::Floats(1, -2, 3, -4);
    // The small integers also serve as indices, shift counts and loop bounds, so changing one
    // changes the expected values of several rows.
    environment.inputs[1] = SILValue::Ints(1, 2, 17, 5);
    // From row 1 on, a channel holds ten times its row plus its position, so a wrong row or
    // swizzle shows in the value: row 3 read as wzyx gives 33, 32, 31, 30.
    environment.constantBuffers[1] = {SILValue::Splat(0), SILValue::Ints(10, 11, 12, 13), SILValue::Ints(20, 21, 22, 23),
                                      SILValue::Ints(30, 31, 32, 33)};
    // Worked for two rows: ubfe takes 3 bits of 17 from bit 2, which is 4, and bfi puts 2 at bit 4
    // of 5, which is 32 + 5 = 37. In the loop row x counts to 5, z gains 3 each time to reach 15,
    // and y keeps the all-ones result of the last comparison, -1.
    const std::pair<const char*, SILValue> cases[] = {
        {"mad o0, v0.wzyx, -|v0.y|, l(0.5, 0.0, 0.0, 1.0)", SILValue::Floats(8.5, -6, 4, -1)},
        {"div r0, v0, l(4.0); mov.sat o0, r0", SILValue::Floats(0.25, 0, 0.75, 0)},
        {"udiv o0.x, o0.y, v1.z, v1.w; imul null, o0.z, v1.z, -v1.w; ishl o0.w, v1.w, v1.y", SILValue::Ints(3, 2, -85, 20)},
        {"lt r0, v0, l(0.0); movc o0, r0, v1, l(9)", SILValue::Ints(9, 2, 9, 5)},
        // Either result of a pair can be discarded: cos 0, sin 0, then 1 - 5 with its borrow, and -4 + 5 with its carry.
        {"sincos null, o0.x, l(0.0); sincos o0.y, null, l(0.0); usubb r0.x, r0.y, v1.x, v1.w; uaddc null, r0.z, r0.x, v1.w;"
         "iadd o0.zw, r0.xxxy, r0.z",
         SILValue::Ints(0x3F800000, 0, -3, 2)},
        {"ubfe o0.x, l(3), l(2), v1.z; bfi o0.y, l(2), l(4), v1.y, v1.w; swapc o0.z, o0.w, v1.x, l(7), l(8)",
         SILValue::Ints(4, 37, 8, 7)},
        {"mov r0, v1; mov o0, cb1[r0.y + 1].wzyx", SILValue::Ints(33, 32, 31, 30)},
        {"mov r0, v1; mov x0[1], l(5); mov x0[r0.x + 1], v1; iadd o0, x0[2], x0[r0.x]", SILValue::Ints(6, 7, 22, 10)},
        {"mov r0, v1; mov o0, icb[r0.x]", SILValue::Ints(3, 2, 1, 0)},
        // An index that is itself indexed: row 1 of the immediate constants gives 2.
        {"mov r0, v1; mov o0, cb1[icb[r0.x].y + 1]", SILValue::Ints(30, 31, 32, 33)},
        {"mov r0, l(0); loop; ige r0.y, r0.x, v1.w; breakc.nz r0.y; iadd r0.xz, r0, l(1, 0, 3, 0); endloop; mov o0, r0",
         SILValue::Ints(5, -1, 15, 0)},
        {"switch v1.y; case l(1); mov o0, l(1); break; case l(2); call label0; break; default; mov o0, l(3); break; endswitch; "
         "ret;"
         "label label0; mov o0, l(2)",
         SILValue::Splat(2)},
    };
    // Shared by all rows, so a body has only r0 and the four rows of x0 to work with. Row 1 of the
    // immediate constants is 3, 2, 1, 0.
    const std::string declarations = "vs_5_0; icb 0, 0, 0, 0, 3, 2, 1, 0; dcl_constant_buffer cb1[4]; dcl_input v0; dcl_input v1;"
                                     "dcl_output o0; dcl_temps 1; dcl_indexable_temp 0, 4, 4;";
    for (const auto& [body, expected] : cases)
    {
        SCOPED_TRACE(body);
        // The added ret ends the main program, or in the switch row the subroutine at label0; that
        // row therefore ends its main program with a ret of its own.
        const CTranslatedShader shader(declarations + body + "; ret");
        // A failed ASSERT leaves the whole test, so the rows after it do not run, whereas a failed
        // EXPECT lets them go on.
        ASSERT_TRUE(shader.Succeeded());
        EXPECT_EQ(EvaluateIL(shader.Get(), environment).outputs[0], expected);
        ASSERT_TRUE(PrepareD3D10Shader(shader.Get()).Succeeded());
        EXPECT_EQ(EvaluateIL(shader.Get(), environment).outputs[0], expected);
    }
}

TEST(D3D10Instructions, SaturateTheDepthAndCoverageOutputs)
{
    // The three depth operands share output 8, and the coverage mask has output 9.
    const std::pair<const char*, uint32_t> destinations[] = {
        {"output_depth", 8},
        {"output_depth_greater_equal", 8},
        {"output_depth_less_equal", 8},
        {"output_coverage_mask", 9},
    };
    SILEnvironment environment;
    environment.inputs[0] = SILValue::Floats(1.5, -2, 0.25, 0);
    for (const auto& [destination, output] : destinations)
    {
        // One value above the range, one below and one inside: 1.5 becomes 1, -2 becomes 0, and
        // 0.25 stays. The first entry names std::pair because bare braces alone would give the
        // list no element type.
        for (const auto& [channel, clamped] : {std::pair{"x", 1.0f}, {"y", 0.0f}, {"z", 0.25f}})
        {
            const std::string body = std::string("mov.sat ") + destination + ", v0." + channel;
            SCOPED_TRACE(body);
            const CTranslatedShader shader("ps_5_0; dcl_input_ps.mode(2) v0; " + body + "; ret");
            ASSERT_TRUE(shader.Succeeded());
            EXPECT_EQ(EvaluateIL(shader.Get(), environment).outputs.at(output).Float(0), clamped);
        }
    }
}

} // namespace
} // namespace TARN::Test
