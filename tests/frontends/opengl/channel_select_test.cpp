/*
 * Runs EmulateTextureChannelSelect on short pixel shaders and checks either the IL that it leaves
 * or the values that this IL computes. A test fills the state first, then Edit assembles and
 * rewrites a shader, and only then can Run evaluate it. The integer texture encodes each texel's
 * own position in its value, so a result names the texel and channel that were read. The cube test
 * derives its expected texels from geometry, apart from the code under test.
 */
#include "compiler/shader/stages/pixel_shader.h"
#include "frontends/opengl/channel_select_editor.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/evaluator/evaluator.h"
#include "tests/support/il/text/il_text.h"

#include <cmath>

namespace TARN::Test
{
namespace
{

using enum CHANNEL_SELECTOR;
using enum TEXTURE_ADDRESS_MODE;
using TYPE = SHADER_RESOURCE_TYPE;

constexpr int32_t g_cSize = 4;
// Cannot be mistaken for a texel: the greatest value that the tests can read, Texel(3, 3, 17, 3),
// is 31733.
constexpr int32_t g_cBorder = 77777;

/// What the test's integer texture holds.
constexpr int32_t Texel(int32_t x, int32_t y, int32_t slice = 0, int32_t channel = 0)
{
    // The parts stay apart in decimal while x and y are below 10 and the slice is below 100:
    // Texel(2, 1, 2, 3) is 30212.
    return channel * 10000 + slice * 100 + y * 10 + x;
}

class ChannelSelect : public testing::Test
{
protected:
    ErrorCode Edit(std::string_view program, TYPE type = TYPE::TEXTURE_2D)
    {
        // A new shader for each call, so a test can edit many programs in a loop without one
        // seeing the instructions of another.
        m_shader = MakeTestShader<CPixelShader>(m_target);
        // Declares r0 and r1, so the temporaries that the edit adds begin at r2, as the expected
        // texts below show.
        m_shader->DeclareTemporaryRegisters(2);
        m_shader->DeclareResource(0, type, SHADER_RESOURCE_RETURN_TYPE::SINT);
        m_shader->DeclareResource(1, TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
        // Not an ASSERT, which GoogleTest allows only in functions that return void.
        EXPECT_TRUE(AssembleInto(*m_shader, program).Succeeded());
        return EmulateTextureChannelSelect(*m_shader, m_state);
    }

    SILValue Run(SILValue coordinates)
    {
        SILEnvironment environment;
        environment.inputs[0] = coordinates;
        // Stands in for the texture: a size query gets 4 by 4 with 4 layers, and any other access
        // has to be a load of a texel. A gather that the edit left in place would therefore fail
        // here.
        environment.respond = [](const SILAccess& access) {
            if (access.opcode == IL_OPCODE::RESOURCE_SIZE_U32)
                return SILValue::Ints(g_cSize, g_cSize, 4, 1);
            EXPECT_EQ(access.opcode, IL_OPCODE::LOAD_TEXEL);
            const SILValue& address = access.values.at(0);
            EXPECT_EQ(address.Int(3), 0);
            const auto at = [&](int32_t channel) { return Texel(address.Int(0), address.Int(1), address.Int(2), channel); };
            return SILValue::Ints(at(0), at(1), at(2), at(3));
        };
        return EvaluateIL(*m_shader, environment).outputs.at(0);
    }

    CTestTarget m_target{RENDER_CORE_FAMILY::LOOM_A, CLIENT::OPENGL};
    // GoogleTest builds a new fixture for each test, so the state starts zeroed and settings last
    // only within one test.
    SCompilerInputStateCommonOpenGL m_state = {};
    CRefPtr<CPixelShader> m_shader;
};

TEST_F(ChannelSelect, RoutesTexelChannelsAndConstants)
{
    // In the second case t1.yxxx asks for the view's y and x, which the select turns into ZERO and
    // W: only w is loaded, o0.y gets it, o0.x gets 0, and the predicate stays on each instruction.
    // An identity select changes nothing, nor does the select of unit 1 touch t33.
    const std::tuple<SChannelSelect, const char*, const char*> cases[] = {
        {SChannelSelect::Of(Z, Y, X, ONE), "SAMPLE o0, v0, t1, s0",
         "SAMPLE r2.xyz, v0, t1, s0; MOV o0.xyz, r2.zyxw; MOV o0.w, l(0.0, 0.0, 0.0, 1.0)"},
        {SChannelSelect::Of(W, ZERO, X, X), "(p0.x) LOAD_TEXEL o0.xy, v0, t1.yxxx",
         "(p0.x) LOAD_TEXEL r2.w, v0, t1; (p0.x) MOV o0.y, r2.xwww; (p0.x) MOV o0.x, l(0.0, 0.0, 0.0, 0.0)"},
        {SChannelSelect::Of(X, Y, Z, W), "SAMPLE o0, v0, t1, s0", "SAMPLE o0, v0, t1, s0"},
        {SChannelSelect::Of(Z, Y, X, ONE), "SAMPLE o0, v0, t33, s0", "SAMPLE o0, v0, t33, s0"},
    };
    for (const auto& [select, program, expected] : cases)
    {
        m_state.ChannelSelect[1] = select;
        ASSERT_TRUE(Edit(program).Succeeded());
        EXPECT_EQ(PrintIL(m_shader->GetMainList()), CanonicalIL(expected));
    }

    // The last case left unit 1 with the select Z, Y, X, ONE, which made three instructions of
    // this sample on LoomA. On LoomB it stays one.
    m_target = CTestTarget(RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
    ASSERT_TRUE(Edit("SAMPLE o0, v0, t1, s0").Succeeded());
    EXPECT_EQ(m_shader->GetInstructionCount(), 1u);
}

TEST_F(ChannelSelect, RefusesGathersThatItCannotEmulate)
{
    // Unlike the sample of t33, which passes through unchanged, these gathers make the edit fail.
    EXPECT_FALSE(Edit("GATHER4 o0, v0, t0, s0", TYPE::TEXTURE_3D).Succeeded());
    EXPECT_FALSE(Edit("GATHER4 o0, v0, t128, s0").Succeeded());
}

TEST_F(ChannelSelect, GatherFollowsTheAddressModes)
{
    struct SCase
    {
        TEXTURE_ADDRESS_MODE modeX, modeY;
        float u, v;
        SILValue expected;
    };
    // A footprint begins at floor(4u - 0.5), and its texels come in the order lower left, lower
    // right, upper right, upper left. With u = 1.25 it covers columns 4 and 5, which mirror to 3
    // and 2; with v = 1 it covers rows 3 and 4, which clamp to 3 and 3.
    const SCase cases[] = {
        {REPEAT, REPEAT, 0, 0, SILValue::Ints(Texel(3, 0), Texel(0, 0), Texel(0, 3), Texel(3, 3))},
        {CLAMP_TO_EDGE, REPEAT, 0, 0, SILValue::Ints(Texel(0, 0), Texel(0, 0), Texel(0, 3), Texel(0, 3))},
        {MIRRORED_REPEAT, CLAMP_TO_EDGE, 1.25f, 1, SILValue::Ints(Texel(3, 3), Texel(2, 3), Texel(2, 3), Texel(3, 3))},
        {BORDER, BORDER, 0, 0, SILValue::Ints(g_cBorder, Texel(0, 0), g_cBorder, g_cBorder)},
        {MIRRORED_REPEAT, BORDER, 1.5f, 1, SILValue::Ints(g_cBorder, g_cBorder, Texel(1, 3), Texel(2, 3))},
    };
    // State for addressing and border goes by the sampler's number, here s5, and not by the
    // texture's.
    m_state.UnitWords[5][0] = g_cBorder;
    for (const SCase& test : cases)
    {
        m_state.XAddressMode[5] = test.modeX;
        m_state.YAddressMode[5] = test.modeY;
        ASSERT_TRUE(Edit("GATHER4 o0, v0, t0, s5").Succeeded());
        EXPECT_EQ(Run(SILValue::Floats(test.u, test.v, 0, 0)), test.expected);
    }
}

TEST_F(ChannelSelect, GatherWrapsAroundTexturesOfAnySize)
{
    // At the corner of a texture of 3 by 3 the footprint starts at -1, which wraps to 2 and mirrors to 0.
    SILSurface texture = SILSurface::Texture(TYPE::TEXTURE_2D, 3, 3, {});
    // Texels are stored row by row with x running fastest.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            texture.texels.push_back(SILValue::Ints(Texel(x, y), 0, 0, 0));
    const std::pair<TEXTURE_ADDRESS_MODE, SILValue> cases[] = {
        {REPEAT, SILValue::Ints(Texel(2, 0), Texel(0, 0), Texel(0, 2), Texel(2, 2))},
        {MIRRORED_REPEAT, SILValue::Ints(Texel(0, 0), Texel(0, 0), Texel(0, 0), Texel(0, 0))},
    };
    for (const auto& [mode, expected] : cases)
    {
        m_state.XAddressMode[5] = m_state.YAddressMode[5] = mode;
        SILEnvironment environment;
        environment.inputs[0] = SILValue::Floats(0, 0, 0, 0);
        // The surface supplies both the size and the texels. Run would not do here, since it
        // answers each size query with 4 by 4.
        environment.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = texture;
        ASSERT_TRUE(Edit("GATHER4 o0, v0, t0, s5").Succeeded());
        EXPECT_EQ(EvaluateIL(*m_shader, environment).outputs.at(0), expected);
    }
}

TEST_F(ChannelSelect, GatherTakesOffsetsLayersSwizzlesAndKeepsThePredicate)
{
    // The sampler's component picks a channel of the view: s0.y goes through the select to W,
    // channel 3, and s0.z to ONE, which gives 1.0 whatever the texels hold.
    m_state.ChannelSelect[0] = SChannelSelect::Of(X, W, ONE, W);
    m_state.XAddressMode[0] = BORDER;
    // The footprint begins at (1, 1).
    const std::tuple<const char*, float, SILValue> cases[] = {
        {"GATHER4 o0, v0, t0.wwzx, s0.y", 1.6f,
         SILValue::Ints(Texel(1, 1, 2, 3), Texel(1, 1, 2, 3), Texel(2, 1, 2, 3), Texel(1, 2, 2, 3))},
        {"GATHER4 o0.w, v0, t0, s0 offset(1, -1, 0)", 9, SILValue::Ints(0, 0, 0, Texel(2, 0, 3))},
        {"GATHER4_OFFSET o0.w, v0, l(63, 66, 0, 0), t0, s0", 0, SILValue::Ints(0, 0, 0, Texel(0, 3))},
        {"GATHER4 o0.xy, v0, t0, s0.z", 0, SILValue::Floats(1, 1, 0, 0)},
        {"CMP_U32.eq p0, l(1, 0, 0, 1), l(1); GATHER4 r0, v0, t0, s0; (p0) MOV o0, l(5)", 0, SILValue::Ints(5, 0, 0, 5)},
    };
    // Layer 1.6 rounds to 2 and layer 9 clamps to 3. The offsets 63 and 66 count by their low six
    // bits as signed numbers, -1 and 2, so the w texel moves from (1, 1) to (0, 3). In the last
    // program p0 must outlive the gather for the 5s to reach x and w.
    for (const auto& [program, layer, expected] : cases)
    {
        ASSERT_TRUE(Edit(program, TYPE::TEXTURE_2D_ARRAY).Succeeded());
        EXPECT_EQ(Run(SILValue::Floats(0.5f, 0.5f, layer, 0)), expected) << program;
    }
}

using Direction = std::array<float, 3>;

/// The point of a cube, with faces at distance 1, that has the coordinates s and t on a face.
Direction PointOnFace(int32_t face, float s, float t)
{
    // Faces in the order +x, -x, +y, -y, +z, -z, with s running right and t running down on each.
    const Direction points[] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
    return points[face];
}

Direction TexelCentre(int32_t face, int32_t x, int32_t y)
{
    // Centres lie at -0.75, -0.25, 0.25 and 0.75. A column of -1 gives -1.25, a point in the plane
    // of the face but beyond its edge.
    return PointOnFace(face, static_cast<float>(2 * x + 1) / g_cSize - 1, static_cast<float>(2 * y + 1) / g_cSize - 1);
}

/// By geometry alone: the texel of the whole cube that lies nearest to where (x, y) would be, on another face if it is outside.
int32_t NearestTexel(int32_t face, int32_t x, int32_t y, int32_t firstSlice)
{
    const auto clamp = [](int32_t value) { return std::clamp(value, 0, g_cSize - 1); };
    // True when both coordinates are inside, which is the texel itself, or both outside. No texel
    // exists past a corner of the cube, so there the corner texel of the same face is expected.
    if ((x != clamp(x)) == (y != clamp(y)))
        return Texel(clamp(x), clamp(y), firstSlice + face);
    const Direction wanted = TexelCentre(face, x, y);
    // Starts above any distance on the cube, whose diagonal is about 3.5.
    std::pair<float, int32_t> best = {100.0f, 0};
    for (int32_t index = 0; index < 6 * g_cSize * g_cSize; ++index)
    {
        const int32_t other = index / (g_cSize * g_cSize), otherY = index / g_cSize % g_cSize, otherX = index % g_cSize;
        const Direction centre = TexelCentre(other, otherX, otherY);
        // Just past an edge, the neighbour's closest centre is 0.25 away along two axes, about
        // 0.35 in all, against 0.5 for the edge texel of the face itself.
        if (other != face)
            best = std::min(best, {std::hypot(centre[0] - wanted[0], centre[1] - wanted[1], centre[2] - wanted[2]),
                                   Texel(otherX, otherY, firstSlice + other)});
    }
    return best.second;
}

TEST_F(ChannelSelect, CubeGatherCrossesEveryEdge)
{
    // Layer 0 uses a plain cube and layer 2 a cube array, whose faces are slices 12 to 17.
    for (const int32_t layer : {0, 2})
    {
        ASSERT_TRUE(Edit("GATHER4 o0, v0.zxyw, t0, s0", layer ? TYPE::TEXTURE_CUBE_ARRAY : TYPE::TEXTURE_CUBE).Succeeded());
        // Footprints that begin at -1, 0, 1, 2 and 3.
        constexpr float positions[] = {-0.9f, -0.5f, 0, 0.5f, 0.9f};
        for (int32_t index = 0; index < 6 * 25; ++index)
        {
            const int32_t face = index / 25, y = index / 5 % 5 - 1, x = index % 5 - 1;
            const Direction point = PointOnFace(face, positions[x + 1], positions[y + 1]);
            const auto at = [&](int32_t right, int32_t down) { return NearestTexel(face, x + right, y + down, 6 * layer); };
            // The components are passed rotated, which v0.zxyw undoes, and doubled, so the result
            // is right only if the edit divides by the largest component.
            EXPECT_EQ(Run(SILValue::Floats(2 * point[1], 2 * point[2], 2 * point[0], static_cast<float>(layer))),
                      SILValue::Ints(at(0, 1), at(1, 1), at(1, 0), at(0, 0)))
                << "face " << face << " at " << x << ", " << y;
        }
    }
}

} // namespace
} // namespace TARN::Test
