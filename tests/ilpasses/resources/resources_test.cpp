#include "il/indexed_temporary_decl.h"
#include "tests/support/il/pass_bench.h"

#include <tarn/shader_binding_decl.h>

namespace TARN::Test
{
namespace
{

std::string After(const std::function<ErrorCode(CShader&)>& pass, const std::string& text)
{
    const CPassBench bench(text);
    EXPECT_TRUE(bench.Split().Succeeded() && pass(*bench.shader).Succeeded());
    return bench.Code();
}

TEST(Arrays, ThoseWithConstantIndicesBecomeTemporaries)
{
    const auto scalarize = [](CShader& shader) {
        shader.GetProgramData().temporaryIndexing.byOffset = true;
        return ScalarizeIndexedTemporaries(shader);
    };
    ExpectRewrites(scalarize, {
                                  {"constant", "MOV r32[1], v0; MOV r32[3], v1; ADD_I32 o0, r32[3], cb0[r32[1].x]",
                                   "MOV r34, v0; MOV r35, v1; ADD_I32 o0, r35, cb0[r34.x]"},
                                  {"dynamic", "MOV r32[1], v0; MOV o0, r32[v1.x]", g_cUnchanged},
                              });
    const CPassBench bench("MOV r32[4096], v0");
    EXPECT_EQ((bench.Split().Succeeded() ? scalarize(*bench.shader) : ErrorCode::Ok()).word, ErrorCode::Failed().word);
}

TEST(Arrays, ShrinkToWhatIsUsed)
{
    const CPassBench bench("MOV r32[1], v0; MOV o0.xz, r32[v1.x].y; MOV r33[v1.x], v0; MOV r900[2], v0");
    ASSERT_TRUE(bench.Split().Succeeded() && AnalyzeRegisterIndexing(*bench.shader).Succeeded());
    const CShaderIndexedTemporaryArrayDecl& arrays = *bench.shader->GetIndexedTemporaryArrayDeclarations();
    EXPECT_EQ(arrays.GetSize(32), 2u);
    EXPECT_EQ(arrays.GetMask(32), SHADER_MASK::Y);
    EXPECT_EQ(arrays.GetSize(33), 4u);
    EXPECT_TRUE(arrays.GetFlagA(33));
}

TEST(UnusedOutputs, AreMaskedOrRedirected)
{
    const auto remove = [](CShader& shader) {
        const uint32_t channels[] = {MaskBits(SHADER_MASK::Y)};
        shader.SetInputComponentMasks(1u << 3, channels);
        return RemoveUnusedOutputs(shader);
    };
    EXPECT_EQ(After(remove, "MOV o0, v0; MOV o3, v0; MOV o5.xy, v0"), CanonicalIL("MOV o0, v0; MOV o3.y, v0"));
    EXPECT_EQ(After(remove, "MOV o1, v0; MOV o3, o1"), CanonicalIL("MOV r34, v0; MOV o3, r34"));
}

TEST(ConstantBufferLoads, AtKnownAddressesAreFollowedByReads)
{
    const std::string load = "ADDRESS_OF r1.xy, cb0; ADD_I64 r2.xy, r1, l(28, 0, 0, 0); LOAD_PTR r3.yz, r2, cb0, l(4);";
    EXPECT_EQ(After(ResolveConstantBufferLoads, load), CanonicalIL(load + "MOV r3.y, cb0[1].w; MOV r3.z, cb0[2].x"));
    const std::string walk =
        "ADDRESS_OF r1.xy, cb0; LOOP; LOAD_PTR r3, r1, cb0, l(4); ADD_I64 r1.xy, r1, l(16, 0, 0, 0); END_LOOP;";
    EXPECT_EQ(After(ResolveConstantBufferLoads, walk), CanonicalIL(walk));
}

TEST(ConstantPush, MovesTheMostReadRowsIntoRegisters)
{
    const auto push = [](CShader& shader) {
        shader.SetCompilerSwitch(SWITCH::PUSH_RAW_CONSTANT_LOADS, 1);
        return PushConstantBuffers(shader, 2);
    };
    ExpectRewrites(push, {
                             {"triple and single", "MOV o0, cb0[5].xyzz; MOV o1, cb0[2].w", "MOV o0, c0.xyzz; MOV o1, c0.w"},
                             {"loops first", "MOV o0, cb0[0]; LOOP; ADD_I32 o1, cb0[8], cb0[16]; BREAK; END_LOOP",
                              "MOV o0, cb0[0]; LOOP; ADD_I32 o1, c0, c1; BREAK; END_LOOP"},
                             {"raw load over two rows", "LOAD_RAW o0, l(24), cb0", "MOV o0.xy, c0.zwzz; MOV o0.zw, c0.xxxy"},
                             {"raw load at a variable offset", "MOV o0, cb0[0]; LOAD_RAW o1, v0.x, cb0",
                              "MOV o0, c0; LOAD_RAW o1, v0.x, cb0"},
                         });
}

TEST(ConstantPush, UndeclaresOnlyBuffersThatNothingReads)
{
    for (const auto& [text, isRead] : {std::pair("MOV o0, cb0[1]", false), std::pair("MOV o0, r32[cb0[1].x]", true)})
    {
        const CPassBench bench(text);
        ASSERT_TRUE(bench.Split().Succeeded() && PushConstantBuffers(*bench.shader, 2).Succeeded());
        EXPECT_EQ(bench.shader->GetConstantBufferDeclarations()->IsDeclared(0), isRead) << text;
    }
}

TEST(OrderedAccess, IsMarkedToTheEndOfTheBlockAndOnOrderedViews)
{
    const std::string store = "STORE_RAW u3.x, l(0), v0";
    EXPECT_EQ(
        After(MarkOrderedAccessAfterMarker, "IF.z v0.x; BEGIN_ORDERED_ACCESS; LOOP; END_LOOP;" + store + "; END_IF;" + store),
        CanonicalIL("IF.z v0.x; BEGIN_ORDERED_ACCESS; LOOP; END_LOOP;" + store + " control(16); END_IF;" + store));

    const auto markViews = [](CShader& shader) {
        shader.DeclareUAVRaw(3, {.isRasterizerOrdered = true});
        shader.DeclareUAVRaw(4, {});
        return MarkRasterizerOrderedViews(shader);
    };
    EXPECT_EQ(After(markViews, store + "; STORE_RAW u4.x, l(0), v0"),
              CanonicalIL(store + " control(16); STORE_RAW u4.x, l(0), v0"));
}

} // namespace
} // namespace TARN::Test
