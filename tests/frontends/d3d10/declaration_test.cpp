// What the declarations of each stage tell the shader object.
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/frontends/d3d10/translated_shader.h"

#include <string>

namespace TARN::Test
{
namespace
{

using enum SHADER_CHANNEL;

// Translates short programs of each stage and reads back what their declarations left in the
// shader object: register masks and usages, resource shapes, binding ranges, and the data kept for
// one stage alone. Programs are written as assembly text; for some hulls the test also fills in
// the patch-constant signature, which has to be in the source before it is translated. Success is
// asserted before the object is read, since a refused program leaves nothing to look at. A few
// hulls go on through preparation, and some tests expect translation to refuse a program.
TEST(D3D10Declarations, ChannelsKeepTheirUsagesAndGapsAreFilled)
{
    // Register v1 and output o0 are left out on purpose, and o1 is declared in two parts, a plain
    // one and one with a system value.
    const CTranslatedShader shader(
        "vs_4_0; dcl_input v0.xy; dcl_input_sgv v2.x, 6; dcl_output o1.xw; dcl_output_siv o1.y, 2; ret");
    ASSERT_TRUE(shader.Succeeded());
    const CShaderInputDecl& inputs = *shader.Get().GetInputDeclarations();
    // The count runs to the highest declared register, v2, so it is 3 although two inputs are
    // declared. The gap at v1 is filled with an empty mask and a constant interpolation mode.
    EXPECT_EQ(inputs.GetCount(), 3u);
    EXPECT_EQ(inputs.GetMask(1), SHADER_MASK::NONE);
    EXPECT_EQ(inputs.GetInterpolationMode(1), SHADER_INTERPOLATION_MODE::CONSTANT);
    EXPECT_EQ(inputs.GetUsage(2, X), SHADER_USAGE::VERTEX_ID);

    const CShaderOutputDecl& outputs = *shader.Get().GetOutputDeclarations();
    // The gap below o1 is filled as well: o0 counts as declared though the program never names it.
    EXPECT_TRUE(outputs.IsDeclared(0));
    // The two declarations of o1 merge, xw with y, while the usage stays with its channel: Y is a
    // clip distance and W next to it has none.
    EXPECT_EQ(outputs.GetMask(1), SHADER_MASK::XYW);
    EXPECT_EQ(outputs.GetUsage(1, Y), SHADER_USAGE::CLIP_DISTANCE);
    EXPECT_EQ(outputs.GetUsage(1, W), SHADER_USAGE::NONE);
}

TEST(D3D10Declarations, BindingsAreRangesFromModel51On)
{
    // Before model 5.1 the number in the operand is the slot itself, so t3 and u1 are looked up at
    // 3 and 1.
    const CTranslatedShader slots("ps_5_0; dcl_resource.mode(10) t3, 0x3333; dcl_uav_structured.mode(0x60) u1, 12; ret");
    ASSERT_TRUE(slots.Succeeded());
    EXPECT_EQ(slots.Get().GetResourceDeclarations()->GetResourceType(3), SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY);
    EXPECT_EQ(slots.Get().GetResourceDeclarations()->GetReturnType(3), SHADER_RESOURCE_RETURN_TYPE::SINT);
    const CShaderResourceDecl& views = *slots.Get().GetViewDeclarations();
    EXPECT_EQ(views.GetResourceStride(1), 12u);
    // Both properties come from the mode given on the declaration of u1.
    EXPECT_TRUE(views.GetAccessCoherency(1) && views.GetRasterizerOrdered(1));

    const CTranslatedShader ranges("ps_5_1; icb 1, 2, 3, 4; dcl_constant_buffer cb1[4][6], 9, 7;"
                                   "dcl_resource_structured t2[10][-1], 16, 3; ret");
    ASSERT_TRUE(ranges.Succeeded());
    // The lookup takes the range id, 1, and not a register. The operands cb1[4][6], 9, 7 come back
    // as lower bound 4, upper bound 6, size 9 and space 7.
    const SShaderConstantBufferDeclType buffer = ranges.Get().GetConstantBufferDeclarations()->GetResourceDeclElement(1);
    EXPECT_EQ(std::tuple(buffer.lowerBound, buffer.upperBound, buffer.size, buffer.space), std::tuple(4u, 6u, 9u, 7u));
    const SShaderResourceDeclType resource = ranges.Get().GetResourceDeclarations()->GetResourceDeclElement(2);
    // An upper bound written as -1 means a range without an end and is kept as UINT32_MAX.
    EXPECT_EQ(std::tuple(resource.lowerBound, resource.upperBound, resource.stride, resource.space),
              std::tuple(10u, UINT32_MAX, 16u, 3u));
    EXPECT_TRUE(ranges.Get().GetBindingInfo().registerLayout->Settings().hasFirstRegion);
}

TEST(D3D10Declarations, ResourceAndViewShapesFollowTheDimension)
{
    using enum SHADER_RESOURCE_TYPE;
    struct SCase
    {
        uint32_t dimension;
        SHADER_RESOURCE_TYPE resource;
        SHADER_RESOURCE_TYPE view; ///< a view has no multisampled or cube shape
    };
    // One number is declared on a resource and on a view in the same program, so a row holds both
    // answers. Where the view column says NONE and the resource column does not, the number is a
    // multisampled or cube shape.
    constexpr SCase g_cCases[] = {
        {1, BUFFER, BUFFER},
        {2, TEXTURE_1D, TEXTURE_1D},
        {3, TEXTURE_2D, TEXTURE_2D},
        {4, TEXTURE_2D, NONE},
        {5, TEXTURE_3D, TEXTURE_3D},
        {6, TEXTURE_CUBE, NONE},
        {7, TEXTURE_1D_ARRAY, TEXTURE_1D_ARRAY},
        {8, TEXTURE_2D_ARRAY, TEXTURE_2D_ARRAY},
        {9, TEXTURE_2D_ARRAY, NONE},
        {10, TEXTURE_CUBE_ARRAY, NONE},
        {11, NONE, NONE},
    };
    for (const SCase& test : g_cCases)
    {
        const std::string mode = ".mode(" + std::to_string(test.dimension) + ")";
        const CTranslatedShader shader("ps_5_0; dcl_resource" + mode + " t2, 0x5555; dcl_uav_typed" + mode + " u1, 0x5555; ret");
        SCOPED_TRACE(mode);
        // Translation succeeds for all the rows: a dimension without a shape is recorded as NONE
        // and is not an error at this point.
        ASSERT_TRUE(shader.Succeeded());
        EXPECT_EQ(shader.Get().GetResourceDeclarations()->GetResourceType(2), test.resource);
        EXPECT_EQ(shader.Get().GetViewDeclarations()->GetResourceType(1), test.view);
    }
}

TEST(D3D10Declarations, ConstantBufferRangesKeepClearOfTheImmediateConstants)
{
    // A range keeps its id where that is free; the id of the immediate constants' slot and the ids past the buffers the
    // shader holds take the first free numbers.
    const uint32_t slot = CTranslatedShader("ps_5_1; ret").Get().GetImmediateConstantBufferSlot();
    const std::string id = std::to_string(slot);
    // The order of the declarations decides the numbers. The range with the slot's id can't keep
    // it and takes 0, the first free number. That leaves cb0 to find 0 taken and move to 1; cb20
    // lies past the buffers and takes 2; cb7 is free and stays 7.
    const std::string program = "dcl_constant_buffer cb" + id +
                                "[3][3], 4, 0; dcl_constant_buffer cb0[1][1], 2, 0;"
                                "dcl_constant_buffer cb20[5][5], 6, 0; dcl_constant_buffer cb7[8][8], 1, 0; dcl_output o0;"
                                "dcl_temps 1; mov r0, cb" +
                                id + "[3][0]; add r0, r0, cb0[1][1]; add r0, r0, cb20[5][r0.x + 0]; add o0, r0, cb7[8][0]; ret";
    struct SExpected
    {
        // The number that the translated instruction and the declaration both use, which may
        // differ from the id in the program.
        uint32_t number;
        uint32_t registerNumber;
        uint32_t size;
    };
    // In the order of the reads: the buffer of the slot's id, cb0, cb20 and cb7.
    constexpr SExpected g_cExpected[] = {{0, 3, 4}, {1, 1, 2}, {2, 5, 6}, {7, 8, 1}};
    // The expected numbers are the same in both rounds: the slot is kept clear even when the
    // program has no immediate constants to put there.
    for (const bool hasImmediates : {true, false})
    {
        const CTranslatedShader shader("ps_5_1; " + std::string(hasImmediates ? "icb 1, 2, 3, 4; " : "") + program);
        SCOPED_TRACE(hasImmediates ? "with immediate constants" : "without immediate constants");
        ASSERT_TRUE(shader.Succeeded());
        const CShaderConstantBufferDecl& buffers = *shader.Get().GetConstantBufferDeclarations();
        // These two bounds are what the cases rest on. The slot has to be a number that a range
        // could ask for, and 20 has to lie past the last buffer, or cb20 would keep its id.
        ASSERT_LT(slot, buffers.GetMaxRegisters());
        ASSERT_LE(buffers.GetMaxRegisters(), 20u);
        // The slot is declared by the immediate constants alone; no range may turn up there when
        // they are absent.
        EXPECT_EQ(buffers.IsDeclared(slot), hasImmediates);
        for (uint32_t read = 0; read < std::size(g_cExpected); ++read)
        {
            const SExpected& expected = g_cExpected[read];
            const CShaderInstruction& instruction = *shader.Get().GetMainList().GetAt(read);
            // The first read is a mov with the buffer as its source 0. The adds after it carry the
            // running sum in source 0 and the buffer in source 1.
            EXPECT_EQ(instruction.GetSourceRegister(read == 0 ? 0 : 1).number, expected.number) << "read " << read;
            const SShaderConstantBufferDeclType buffer = buffers.GetResourceDeclElement(expected.number);
            // Each range holds a single register, so one number is expected for both bounds.
            // Comparing them with the size shows that the renamed number leads to the right
            // declaration.
            EXPECT_EQ(std::tuple(buffer.lowerBound, buffer.upperBound, buffer.size),
                      std::tuple(expected.registerNumber, expected.registerNumber, expected.size));
        }
    }
    // A read of an id that no declaration gives is refused, not taken for the immediate constants.
    EXPECT_FALSE(CTranslatedShader("ps_5_1; icb 1, 2, 3, 4; dcl_output o0; mov o0, cb" + id + "[0][0]; ret").Succeeded());
}

TEST(D3D10Declarations, ConstantBufferOperandsOfTheirModelOnly)
{
    // A model 5.1 buffer is read by range id, register and row. Another form names a number that may be the immediate
    // constants' or one that a renamed range took.
    const std::string slot = std::to_string(CTranslatedShader("ps_5_1; ret").Get().GetImmediateConstantBufferSlot());
    // The range takes the id of the immediate constants' slot, so a form that slipped through
    // could name either buffer.
    const std::string ranged = "ps_5_1; icb 1, 2, 3, 4; dcl_constant_buffer cb" + slot +
                               "[1][1], 2, 0; dcl_output o0;"
                               "dcl_temps 1; mov r0, l(0, 0, 0, 0); ";
    struct SCase
    {
        std::string program;
        bool isTranslated;
    };
    // The first row has the full form of id, register and row. The second lacks an index, and the
    // third picks the range id at run time. The last is well formed outside, but its row comes
    // from a nested buffer read that lacks an index, so operands inside an index must be checked
    // too.
    const SCase cases[] = {
        {ranged + "mov o0, cb" + slot + "[1][1]; ret", true},
        {ranged + "mov o0, cb" + slot + "[1]; ret", false},
        {ranged + "mov o0, cb" + slot + "[r0.x + 0][1][1]; ret", false},
        {ranged + "mov o0, cb" + slot + "[1][cb" + slot + "[1].x + 0]; ret", false},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(CTranslatedShader(test.program).Succeeded(), test.isTranslated) << test.program;

    // Sixteen buffers hold one short of sixteen ranges beside the immediate constants, whatever their slot.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C})
    {
        for (const uint32_t count : {15u, 16u})
        {
            std::string program = "ps_5_1; dcl_output o0; ";
            // Range i has id i and the single register i, so the ids run without a gap and one of
            // them may be the slot's.
            for (uint32_t id = 0; id < count; ++id)
                program += "dcl_constant_buffer cb" + std::to_string(id) + "[" + std::to_string(id) + "][" + std::to_string(id) +
                           "], 1, 0; ";
            const std::string last = std::to_string(count - 1);
            const CTranslatedShader shader(program + "mov o0, cb" + last + "[" + last + "][0]; ret", family);
            SCOPED_TRACE(std::to_string(count) + " ranges");
            // With 15 ranges and the immediate constants all sixteen buffers are used; the
            // sixteenth range finds no free number and the program is refused.
            ASSERT_EQ(shader.Succeeded(), count == 15u);
            if (shader.Succeeded())
            {
                // The last range is the one to look at, as earlier renames push it along. If the
                // slot were 14, for example, cb14 would have to move to 15. The 16-range round has
                // no shader to read, hence the condition around this.
                EXPECT_NE(shader.Get().GetMainList().GetAt(0)->GetSourceRegister(0).number,
                          shader.Get().GetImmediateConstantBufferSlot());
            }
        }
    }
}

TEST(D3D10Declarations, Geometry)
{
    // Inputs have two indices here, vertex and register: v[6][1] is register 1 of each of six
    // vertices.
    const CTranslatedShader shader(
        "gs_5_0; dcl_input_primitive.mode(7); dcl_output_topology.mode(5); dcl_stream m2;"
        "dcl_max_output_vertex_count 9; dcl_gs_instance_count 4; dcl_input primitive_id;"
        "dcl_input_siv v[6][0], 1; dcl_input v[6][1]; dcl_input v[6][2]; dcl_index_range v[6][1], 2; ret");
    ASSERT_TRUE(shader.Succeeded());
    const SGeometryShaderData& data = shader.Get<CGeometryShader>().GetGeometryData();
    EXPECT_EQ(data.inputPrimitive, GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY);
    EXPECT_EQ(data.outputTopology, PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
    EXPECT_EQ(std::tuple(data.streamIndex, data.maxOutputVertexCount, data.invocationCount), std::tuple(2u, 9u, 4u));
    // The primitive id has no input register. It becomes a flag of the program and adds nothing to
    // the count of inputs below.
    EXPECT_TRUE(shader.Get().GetProgramData().declaresPrimitiveId);

    const CShaderInputDecl& inputs = *shader.Get().GetInputDeclarations();
    // Counts registers 0 to 2, not the six vertices.
    EXPECT_EQ(inputs.GetCount(), 3u);
    // The declaration of v[6][0] has no mask, so its system value applies to all four channels, W
    // included.
    EXPECT_EQ(inputs.GetUsage(0, W), SHADER_USAGE::POSITION);
    // The index range starts at register 1 and is 2 long, so it marks 1 and 2 and leaves 0 alone.
    EXPECT_TRUE(!inputs.IsIndexed(0) && inputs.IsIndexed(1) && inputs.IsIndexed(2));
}

TEST(D3D10Declarations, HullPhasesHaveTheirOwnRegisters)
{
    SD3D10Shader source = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(4)
        dcl_tess_domain.mode(3); dcl_tess_partitioning.mode(4); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 15.0
        hs_control_point_phase; dcl_input v[3][1].xy; dcl_output o0; dcl_temps 10; mov o0, v[0][1].x; ret
        hs_fork_phase; dcl_fork_instance_count 2; dcl_input vocp[4][0].x; dcl_output_siv o0.x, 12
        imul null, o0.x, vocp[1][0].x, l(2); call label0; ret
        hs_join_phase; dcl_input vpc0.x; dcl_output o1.x; mov o1.x, vpc0.x; ret
        label label0; imul null, r0.x, l(1), l(2); ret)");
    // The fork phase declares o0.x with its system value, but the join phase declares o1.x as a
    // plain output. The usage of o1 checked below therefore has to come from this signature. It is
    // set before the translation, which reads the source as it stands.
    source.patchConstants = {{{12, 0, 1}, {}}, {{13, 1, 1}, {}}};
    const CTranslatedShader shader(source);
    ASSERT_TRUE(shader.Succeeded());

    CHullShader& hull = shader.Get<CHullShader>();
    const SHullShaderData& data = hull.GetHullData();
    EXPECT_EQ(std::tuple(data.inputControlPointCount, data.outputControlPointCount, data.maxTessellationFactor),
              std::tuple(3u, 4u, 15.0f));
    EXPECT_EQ(data.domain, TESSELLATOR_DOMAIN_TYPE::QUAD);
    EXPECT_EQ(data.partitioning, TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_EVEN);
    EXPECT_EQ(data.outputPrimitive, TESSELLATOR_OUTPUT_PRIMITIVE_TYPE::TRIANGLE_CW);
    EXPECT_EQ(hull.GetPatchConstantSignature()->GetUsage(0, X), SHADER_USAGE::TESS_QUAD_EDGE_V_ZERO);
    EXPECT_EQ(hull.GetPatchConstantSignature()->GetUsage(1, X), SHADER_USAGE::TESS_QUAD_EDGE_U_ONE);

    // A phase keeps its own input declarations; the register is the second index of v[3][1].
    EXPECT_EQ(hull.GetControlPointPhase()->GetInputDeclarations()->GetMask(1), SHADER_MASK::XY);
    EXPECT_EQ(hull.GetForkPhase(0)->GetPhaseData().instanceCount, 2u);
    // The null destination of imul is given a scratch register after the phase's temporaries. The
    // fork phase declares none, so the scratch is r0.
    EXPECT_EQ(hull.GetForkPhase(0)->GetMainList().GetAt(0)->GetDestinationRegister(0).number, 0u);
    // A subroutine can be called from more than one phase, so its scratch has to lie past the
    // largest set of temporaries, the 10 of the control-point phase. That makes it r10. Entry 0 of
    // the list is the label and entry 1 the imul.
    EXPECT_EQ(data.subroutines->GetAt(1)->GetDestinationRegister(0).number, 10u);
    EXPECT_TRUE(PrepareD3D10Shader(hull).Succeeded());
}

// Modified unsigned sources past the four channels of the scratch register take the registers after it, which every phase
// that can reach them declares: here a subroutine's lie after the temporaries of all phases.
TEST(D3D10Declarations, HullPhasesDeclareTheFurtherScratchRegisters)
{
    SD3D10Shader source = AssembleD3D10(R"(
        hs_5_0; hs_decls; dcl_input_control_point_count.mode(3); dcl_output_control_point_count.mode(3)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3); dcl_max_tess_factor 15.0
        hs_control_point_phase; dcl_input v[3][0]; dcl_output o0; dcl_temps 6; mov o0, v[0][0]; ret
        hs_fork_phase; dcl_input vocp[3][0]; dcl_output_siv o0.x, 11; dcl_output_siv o1.x, 12; dcl_temps 2
        and r1, -vocp[0][0], |vocp[1][0].yzwx|; call label0; utof o0.x, r1.x; utof o1.x, r1.y; ret
        label label0; xor r1, -r1, -r1.wzyx; ret)");
    source.patchConstants = {{{11, 0, 1}, {}}, {{12, 1, 1}, {}}};
    const CTranslatedShader shader(source);
    ASSERT_TRUE(shader.Succeeded());

    CHullShader& hull = shader.Get<CHullShader>();
    const CShaderInstruction& fork = *hull.GetForkPhase(0)->GetMainList().GetAt(2);
    // Each of the two modified sources of the and needs four channels, eight in all, so they take
    // two registers. The phase has r0 and r1, which puts them in r2 and r3. Two copies come first,
    // so the and is entry 2.
    EXPECT_EQ(std::pair(fork.GetSourceRegister(0).number, fork.GetSourceRegister(1).number), std::pair(2u, 3u));
    const CShaderInstruction& routine = *hull.GetHullData().subroutines->GetAt(3);
    // The subroutine's copies lie past the six temporaries of the control-point phase, in r6 and
    // r7, not past the two of the fork phase that calls it. Entry 3 is the xor, after the label
    // and two copies.
    EXPECT_EQ(std::pair(routine.GetSourceRegister(0).number, routine.GetSourceRegister(1).number), std::pair(6u, 7u));
    EXPECT_TRUE(PrepareD3D10Shader(hull).Succeeded());
}

// One stage record tells the driver whether sampler states are laid out at the doubled stride, so every phase of a hull
// addresses them alike: here only the fork phase indexes its samplers, and the control-point phase reads range 16.
TEST(D3D10Declarations, HullPhasesShareTheExtendedSamplerRange)
{
    SD3D10Shader source = AssembleD3D10(R"(
        hs_5_1; hs_decls; dcl_input_control_point_count.mode(1); dcl_output_control_point_count.mode(1)
        dcl_tess_domain.mode(2); dcl_tess_partitioning.mode(1); dcl_tess_output_primitive.mode(3)
        dcl_sampler s0[0][3], 0; dcl_sampler s16[16][16], 0; dcl_resource.mode(3) t0[0][0], 0x5555, 0
        hs_control_point_phase; dcl_output o0; sample_l o0, l(0.5, 0.5, 0, 0), t0[0], s16[16], l(0); ret
        hs_fork_phase; dcl_temps 1; dcl_output_siv o0.x, 15; mov r0.x, l(1)
        sample_l r0, l(0.5, 0.5, 0, 0), t0[0], s0[r0.x + 0], l(0); mov o0.x, r0.x; ret)");
    source.patchConstants = {{{15, 0, 1}, {}}};
    const CTranslatedShader shader(source);
    ASSERT_TRUE(shader.Succeeded());
    CHullShader& hull = shader.Get<CHullShader>();
    ASSERT_TRUE(PrepareD3D10Shader(hull).Succeeded());
    ASSERT_TRUE(hull.UsesExtendedSamplerRange());
    // This phase reads its sampler at a fixed register, so it has no run-time index of its own and
    // must take the setting from the hull.
    EXPECT_TRUE(hull.GetControlPointPhase()->UsesExtendedSamplerRange());
    EXPECT_TRUE(hull.GetForkPhase(0)->UsesExtendedSamplerRange());
}

TEST(D3D10Declarations, Domain)
{
    // The three inputs go to three places: the domain point to a mask, the control points to the
    // input declarations, and the patch constants to a set of their own.
    const CTranslatedShader shader("ds_5_0; dcl_input_control_point_count.mode(16); dcl_tess_domain.mode(1);"
                                   "dcl_input domain_point.xy; dcl_input vicp[16][1].z; dcl_input_siv vpc2.x, 21; ret");
    ASSERT_TRUE(shader.Succeeded());
    const SDomainShaderData& data = shader.Get<CDomainShader>().GetDomainData();
    EXPECT_EQ(data.inputControlPointCount, 16u);
    EXPECT_EQ(data.domain, TESSELLATOR_DOMAIN_TYPE::ISOLINE);
    EXPECT_EQ(data.domainMask, SHADER_MASK::XY);
    // Patch constants have their own register numbers, so vpc2 is register 2 here and does not
    // meet the control points' registers.
    EXPECT_EQ(data.patchConstantInputs->GetMask(2), SHADER_MASK::X);
    EXPECT_EQ(shader.Get().GetInputDeclarations()->GetMask(1), SHADER_MASK::Z);
}

TEST(D3D10Declarations, Pixel)
{
    const CTranslatedShader shader("ps_5_0; dcl_global_flags.mode(4); dcl_input_ps_siv.mode(4) v0.xy, 1; dcl_input_ps.mode(3) v1;"
                                   "dcl_output o2; dcl_output output_depth_less_equal; ret");
    ASSERT_TRUE(shader.Succeeded());
    EXPECT_EQ(shader.Get<CPixelShader>().GetPixelData().earlyDepthStencilMode, TARN_EARLY_DEPTH_STENCIL_TEST_MODE::EARLY);
    EXPECT_EQ(shader.Get().GetInputDeclarations()->GetUsage(0, X), SHADER_USAGE::POSITION);
    EXPECT_EQ(shader.Get().GetInputDeclarations()->GetInterpolationMode(1), SHADER_INTERPOLATION_MODE::LINEAR_CENTROID);
    const CShaderOutputDecl& outputs = *shader.Get().GetOutputDeclarations();
    // The usage index of a colour output is its register number, so o2 stays 2 even though o0 and
    // o1 are not declared.
    EXPECT_EQ(outputs.GetUsageIndex(2, X), 2u);
    // The depth output has no register number in the program. It is stored at 8, just past the
    // eight render targets o0 to o7, and holds one channel.
    EXPECT_EQ(outputs.GetUsage(8, X), SHADER_USAGE::DEPTH_LESS_EQUAL);
    EXPECT_EQ(outputs.GetMask(8), SHADER_MASK::X);
}

TEST(D3D10Declarations, Compute)
{
    const CTranslatedShader shader(
        "cs_5_0; dcl_input thread_id_in_group.xz; dcl_tgsm_structured g1, 8, 5; dcl_thread_group 4, 2, 3; ret");
    ASSERT_TRUE(shader.Succeeded());
    const SComputeShaderData& data = shader.Get<CComputeShader>().GetComputeData();
    EXPECT_EQ(data.groupSize, (std::array{4u, 2u, 3u}));
    // The mask keeps the gap: x and z are read and y is not.
    EXPECT_EQ(data.threadIdInGroupMask, SHADER_MASK::XZ);
    EXPECT_EQ(data.sharedMemory->GetResourceStride(1), 8u);
    // The thread id is the one input here, and the count is 1 although no v register is declared.
    EXPECT_EQ(shader.Get().GetInputDeclarations()->GetCount(), 1u);
}

} // namespace
} // namespace TARN::Test
