/*
 * Runs single resource passes on short IL texts and checks the rewritten code, or the declarations
 * and tables that a pass leaves behind. A CPassBench holds the shader made from a text, and Split
 * has to succeed on it before a pass runs. Most rewrites are compared as text through
 * ExpectRewrites or After, while the tests of analyses read the results from the shader or from a
 * use table. Passes change the bench's shader in place, so whatever describes the earlier state
 * has to be taken first.
 */
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "ilpasses/resources/constant_use_table.h"
#include "tests/support/il/pass_bench.h"

#include <tarn/output_common.h>
#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN::Test
{
namespace
{

// The pass runs only if Split succeeded. A failure of either is recorded, and the code is returned
// as it then stands.
std::string After(const std::function<ErrorCode(CShader&)>& pass, const std::string& text)
{
    const CPassBench bench(text);
    EXPECT_TRUE(bench.Split().Succeeded() && pass(*bench.shader).Succeeded());
    return bench.Code();
}

TEST(Arrays, ThoseWithConstantIndicesBecomeTemporaries)
{
    const auto scalarize = [](CShader& shader) {
        // No analysis runs before the pass in this test, so the flag is set by hand.
        shader.GetProgramData().temporaryIndexing.byOffset = true;
        return ScalarizeIndexedTemporaries(shader);
    };
    // Only the elements in use get registers, r34 for element 1 and r35 for element 3, and the
    // array read inside the index of cb0 is replaced as well. One index that is not constant
    // leaves the whole array as it was, its constant accesses included.
    ExpectRewrites(scalarize, {
                                  {"constant", "MOV r32[1], v0; MOV r32[3], v1; ADD_I32 o0, r32[3], cb0[r32[1].x]",
                                   "MOV r34, v0; MOV r35, v1; ADD_I32 o0, r35, cb0[r34.x]"},
                                  {"dynamic", "MOV r32[1], v0; MOV o0, r32[v1.x]", g_cUnchanged},
                              });
    const CPassBench bench("MOV r32[4096], v0");
    // A failed Split yields Ok here, so that it cannot be mistaken for the failure expected of the
    // pass.
    EXPECT_EQ((bench.Split().Succeeded() ? scalarize(*bench.shader) : ErrorCode::Ok()).word, ErrorCode::Failed().word);
}

TEST(Arrays, ShrinkToWhatIsUsed)
{
    const CPassBench bench("MOV r32[1], v0; MOV o0.xz, r32[v1.x].y; MOV r33[v1.x], v0; MOV r900[2], v0");
    ASSERT_TRUE(bench.Split().Succeeded() && AnalyzeRegisterIndexing(*bench.shader).Succeeded());
    const CShaderIndexedTemporaryArrayDecl& arrays = *bench.shader->GetIndexedTemporaryArrayDeclarations();
    // The only constant index written is 1, so two elements are enough, even though the read goes
    // through v1.x. The write covers four channels, but only y is read, and the mask keeps that
    // one alone.
    EXPECT_EQ(arrays.GetSize(32), 2u);
    EXPECT_EQ(arrays.GetMask(32), SHADER_MASK::Y);
    // A write through v1.x may reach more than the elements that constant indices name, so r33 is
    // not cut down.
    EXPECT_EQ(arrays.GetSize(33), 4u);
    EXPECT_TRUE(arrays.IsWrittenThroughRegister(33));
}

TEST(RegisterIndexing, MarksStayOnlyWhereARegisterIndexes)
{
    for (const auto& [text, indexesInputs, indexesOutputs] :
         {std::tuple("MOV o1, v1", false, false), std::tuple("MOV o1, v0[r0.x]", true, false),
          std::tuple("MOV o1[r0.x], v1", false, true)})
    {
        const CPassBench bench(text);
        CShaderInputDecl& inputs = *bench.shader->GetInputDeclarations();
        CShaderOutputDecl& outputs = *bench.shader->GetOutputDeclarations();
        // These marks are set before the analysis to show that it clears the ones no instruction
        // justifies.
        inputs.SetIndexed(1, true);
        outputs.SetIndexed(1, true);
        outputs.SetIndexed(5, true);
        ASSERT_TRUE(bench.Split().Succeeded() && AnalyzeRegisterIndexing(*bench.shader).Succeeded());
        EXPECT_EQ(inputs.IsIndexed(1), indexesInputs) << text;
        // For o1[r0.x] the marks on o1 and o5 become one unbroken range, o2 to o4 included, while
        // o0, o6 and o7 stay unmarked.
        for (uint32_t number = 0; number < 8; ++number)
            EXPECT_EQ(outputs.IsIndexed(number), indexesOutputs && number >= 1 && number <= 5) << text << ", o" << number;
    }
}

TEST(UnusedOutputs, AreMaskedOrRedirected)
{
    // Only the position and o3.y are needed.
    const SRewriteCase cases[] = {
        {"masked", "MOV o0, v0; MOV o3, v0; MOV o5.xy, v0", "MOV o0, v0; MOV o3.y, v0"},
        {"beside a temporary", "DIVREM_U32 o5, r0, v0, l(2); MOV o3, r0", "DIVREM_U32 o5._, r0, v0, l(2); MOV o3.y, r0"},
        {"indexed", "MOV r0.x, l(1); MOV o2[r0.x], v0", "MOV r0.x, l(1); MOV o2[r0.x], v0"},
        {"read back", "MOV o1, v0; MOV o3, o1", "MOV r34, v0; MOV o3, r34"},
        {"read back by a callee", "MOV o1, v0; CALL label(1); RETURN; LABEL label(1); MOV o3, o1; RETURN",
         "MOV r34, v0; CALL label(1); RETURN; LABEL label(1); MOV o3, r34; RETURN"},
    };
    // A write that another instruction still needs is not dropped: DIVREM_U32 keeps its r0 result
    // and only masks o5. The write to o2[r0.x] stays whole because r0.x is 1 and it lands in o3.
    // An output that is read back becomes the temporary r34, in a called function too.
    for (const SRewriteCase& rewrite : cases)
    {
        SCOPED_TRACE(rewrite.name);
        const CPassBench bench(rewrite.before);
        // For each result of the evaluation, takes all of o0 and the y word of o3, the only values
        // that the pass must preserve.
        const auto neededValues = [&] {
            std::vector<std::pair<SILValue, uint32_t>> values;
            for (SILResult& result : bench.Evaluate())
                values.emplace_back(result.outputs[0], result.outputs[3].bits[1]);
            return values;
        };
        // Evaluated before the pass runs, since the pass rewrites this same shader.
        const auto expected = neededValues();
        const uint32_t channels[] = {MaskBits(SHADER_MASK::Y)};
        // Bit 3 selects o3, and the one entry of `channels` is the mask for it.
        bench.shader->SetInputComponentMasks(1u << 3, channels);
        ASSERT_TRUE(bench.Split().Succeeded() && RemoveUnusedOutputs(*bench.shader).Succeeded());
        EXPECT_EQ(bench.Code(), CanonicalIL(rewrite.after));
        EXPECT_TRUE(neededValues() == expected);
    }
}

TEST(ConstantBufferLoads, AtKnownAddressesAreFollowedByReads)
{
    const std::string base = "ADDRESS_OF r1.xy, cb0;";
    const std::string load = "LOAD_PTR o0, r1, cb0, l(4);";
    // The load stays in the code and the reads come right after it, writing the same channels
    // again from the constant buffer.
    const auto followedBy = [&](const char* name, const std::string& code, const char* reads) {
        return SRewriteCase{name, base + code, base + code + reads};
    };
    // A byte address splits into a row of 16 bytes and a word in it: 28 is row 1, word 3, so
    // cb0[1].w, and the next word, at 32, is cb0[2].x. Likewise 36 is cb0[2].y. The buffer comes
    // from ADDRESS_OF, not from the one that the load names. A load is left alone when its address
    // is not a multiple of 4, as with 6, or is not the same known value each time the load runs.
    ExpectRewrites(
        ResolveConstantBufferLoads,
        {
            followedBy("the base", load, "MOV o0, cb0[0]"),
            followedBy("over two rows", "ADD_I64 r2.xy, r1, l(28, 0, 0, 0); LOAD_PTR o0.xy, r2, cb0, l(4);",
                       "MOV o0.x, cb0[1].w; MOV o0.y, cb0[2].x"),
            followedBy("widened offset",
                       "MOV r4.x, l(36); BUILD_VECTOR r5, r4.x, r0.x, r0.x, r0.x; MOV r6.xy, r5; ADD_I64 r2, r1, r6.xyxy;"
                       "LOAD_PTR o0.x, r2, cb0, l(4);",
                       "MOV o0.x, cb0[2].y"),
            followedBy("the address names the buffer", "ADDRESS_OF r1.xy, cb2;" + load, "MOV o0, cb2[0]"),
            {"unaligned", base + "ADD_I64 r2.xy, r1, l(6, 0, 0, 0); LOAD_PTR o0.x, r2, cb0, l(4)", g_cUnchanged},
            {"overwritten", base + "MOV r1.xy, v0;" + load, g_cUnchanged},
            {"advanced by a loop", base + "LOOP;" + load + "BREAK_IF.nz r1.x; ADD_I64 r1.xy, r1, l(16, 0, 0, 0); END_LOOP",
             g_cUnchanged},
            {"predicated load", base + "CMP_I32.lt p0, v0, v1; (p0.x)" + load, g_cUnchanged},
            {"predicated address", base + "CMP_I32.lt p0, v0, v1; (p0.x) ADDRESS_OF r1.xy, cb2;" + load, g_cUnchanged},
        });

    // The words go to the written channels one after another, wherever the mask starts.
    const std::string shifted = base + "ADD_I64 r2.xy, r1, l(28, 0, 0, 0); LOAD_PTR r3.yz, r2, cb0, l(4);";
    EXPECT_EQ(After(ResolveConstantBufferLoads, shifted), CanonicalIL(shifted + "MOV r3.y, cb0[1].w; MOV r3.z, cb0[2].x"));
}

TEST(ConstantPush, MovesTheMostReadRowsIntoRegisters)
{
    const auto push = [](CShader& shader) {
        shader.SetCompilerSwitch(SWITCH::PUSH_RAW_CONSTANT_LOADS, 1);
        // Two registers are available, c0 and c1, so the cases with more rows show which ones win.
        return PushConstantBuffers(shader, 2);
    };
    // Rows can share a register when their channels do not collide: xyz of row 5 and w of row 2
    // fill c0. The raw load at byte 24 needs zw of row 1 and xy of row 2, which also fit in c0
    // together. Where row 3 takes c1, row 2 finds no room, and the raw load stays whole instead of
    // being split between registers and memory.
    ExpectRewrites(
        push,
        {
            {"triple and single", "MOV o0, cb0[5].xyzz; MOV o1, cb0[2].w", "MOV o0, c0.xyzz; MOV o1, c0.w"},
            {"loops first", "MOV o0, cb0[0]; LOOP; ADD_I32 o1, cb0[8], cb0[16]; BREAK; END_LOOP",
             "MOV o0, cb0[0]; LOOP; ADD_I32 o1, c0, c1; BREAK; END_LOOP"},
            {"raw load over two rows", "LOAD_RAW o0, l(24), cb0", "MOV o0.xy, c0.zwzz; MOV o0.zw, c0.xxxy"},
            {"raw load whose second row stays", "MOV o1, cb0[1]; MOV o2, cb0[3]; MOV o3, cb0[3]; LOAD_RAW o0, l(24), cb0",
             "MOV o1, c0; MOV o2, c1; MOV o3, c1; LOAD_RAW o0, l(24), cb0"},
            {"raw load at a variable offset", "MOV o0, cb0[0]; LOAD_RAW o1, v0.x, cb0", "MOV o0, c0; LOAD_RAW o1, v0.x, cb0"},
        });
}

TEST(ConstantPush, WeighsEachReadByHowOftenItRunsAndWhatItSaves)
{
    struct SUse
    {
        uint32_t row;
        SHADER_MASK channels;
        float weight;
    };
    // Each instruction takes a thousandth off the weight, from the first one on.
    const auto decayed = [](uint32_t instructions) {
        float weight = 1;
        for (uint32_t count = 0; count < instructions; ++count)
            weight *= 0.999f;
        return weight;
    };
    // The weight of a read in a nested block when a block around it has already read the same row:
    // close to nothing, but not zero.
    constexpr float loaded = 1e-6f;
    using enum SHADER_MASK;
    // A weight is shared among the channels read, so four channels divide it by 4, though three
    // divide it by 3.5. It is also shared among rows that are loaded together. In the loop case
    // the MOV is the third instruction, which gives decayed(3), times 10 for the loop and 0.5 for
    // the condition. Reads in a called function, from cb16 or at an offset held in a register give
    // no use at all.
    const struct
    {
        const char* text;
        std::vector<SUse> uses;
    } cases[] = {
        {"MOV o0, cb0[0]", {{0, XYZW, decayed(1) / 4}}},
        {"MOV o0, cb0[1].x; MOV o1, cb0[1].xyxx", {{1, XY, (decayed(1) + decayed(2)) / 2}}},
        // Five rows from the first are loaded as four and one.
        {"MOV o0, cb0[0].x; MOV o1, cb0[1].x; MOV o2, cb0[2].x; MOV o3, cb0[3].x; MOV o4, cb0[4].x",
         {{0, X, decayed(1) / 4}, {1, X, decayed(2) / 4}, {2, X, decayed(3) / 4}, {3, X, decayed(4) / 4}, {4, X, decayed(5)}}},
        {"MOV o0, cb0[0].x; MOV o1, cb0[4].x; MOV o2, cb0[5].x",
         {{0, X, decayed(1)}, {4, X, decayed(2) / 2}, {5, X, decayed(3) / 2}}},
        {"MOV o0, cb0[0].x; MOV o1, cb0[6].x", {{0, X, decayed(1) / 2}, {6, X, decayed(2) / 2}}},
        {"MOV o0, cb0[0].xyzx", {{0, XYZ, decayed(1) / 3.5f}}},
        {"LOOP; IF.nz v0.x; MOV o0, cb0[2].x; END_IF; BREAK; END_LOOP", {{2, X, decayed(3) * 10 * 0.5f}}},
        {"IF.nz v0.x; MOV o0, cb0[4].x; IF.nz v0.y; MOV o1, cb0[4].x; END_IF; END_IF", {{4, X, decayed(2) * 0.5f + loaded}}},
        {"MOV o0, cb0[0].x; LOOP; MOV o1, cb0[0].y; BREAK; END_LOOP", {{0, X, decayed(1)}, {0, Y, loaded}}},
        {"CALL label(1); RETURN; LABEL label(1); MOV o0, cb0[3].x; RETURN", {}},
        {"MOV o0, cb16[0].x; MOV o1, cb0[1]{r0.x}.x", {}},
    };
    for (const auto& [text, expected] : cases)
    {
        const CPassBench bench(text);
        ASSERT_TRUE(bench.Split().Succeeded()) << text;
        CConstantUseTable table;
        for (CShaderFunction& function : bench.shader->Functions())
            ASSERT_TRUE(AnalyzeConstantReads(*bench.shader, function, table).Succeeded()) << text;
        // Runs once, after the reads of every function are in the table; the expected weights are
        // the normalized ones.
        table.NormalizeWeights();

        std::vector<SUse> live;
        for (const SConstantUse& use : table.Uses())
        {
            if (use.IsLive())
                live.push_back({use.row.row, use.channels, use.weight});
        }
        // The sizes must agree before the loop below, which indexes both lists by position.
        ASSERT_EQ(live.size(), expected.size()) << text;
        for (size_t index = 0; index < live.size(); ++index)
        {
            EXPECT_EQ(live[index].row, expected[index].row) << text;
            EXPECT_EQ(live[index].channels, expected[index].channels) << text;
            EXPECT_FLOAT_EQ(live[index].weight, expected[index].weight) << text << ", row " << live[index].row;
        }
    }

    const CPassBench unbalanced("MOV o0, cb0[0]");
    ASSERT_TRUE(unbalanced.Split().Succeeded());
    CShaderInstruction end;
    ASSERT_TRUE(ParseInstruction("END_LOOP", end));
    // The END_LOOP is added after Split, so it is the analysis that meets a loop end without a
    // loop and has to report it.
    ASSERT_TRUE(unbalanced.Main().GetInstructions()->Append(end).Succeeded());
    CConstantUseTable table;
    EXPECT_EQ(AnalyzeConstantReads(*unbalanced.shader, unbalanced.Main(), table), ErrorCode::Failed());
}

TEST(ConstantPush, UndeclaresOnlyBuffersThatNothingReads)
{
    // A plain read is replaced by a pushed register, which leaves cb0 without readers. A constant
    // that serves as the index of r32 is still read from the buffer, so the declaration has to
    // stay.
    for (const auto& [text, isRead] : {std::pair("MOV o0, cb0[1]", false), std::pair("MOV o0, r32[cb0[1].x]", true)})
    {
        const CPassBench bench(text);
        ASSERT_TRUE(bench.Split().Succeeded() && PushConstantBuffers(*bench.shader, 2).Succeeded());
        EXPECT_EQ(bench.shader->GetConstantBufferDeclarations()->IsDeclared(0), isRead) << text;
    }
}

// The binding table holds a range's registers; the range's declaration goes once nothing reads it from memory, and with it
// its bounds, so the pass notes where the pushed rows come from.
TEST(ConstantPush, NotesTheFirstRegisterOfEachRangeWhoseRowsItPushes)
{
    CPassBench bench("MOV o0, cb1[2]{3}; MOV o1, cb0[1]{0}", CLIENT::D3D12, SHADER_VERSION_TYPE::VERSION_5);
    // Range 1 begins at register 3 and range 0 at register 0, so a range's number and its first
    // register differ for one of them.
    bench.shader->DeclareConstantBufferRange(1, {3, 4, 2}, 8);
    bench.shader->DeclareConstantBufferRange(0, {0, 0, 0}, 8);
    ASSERT_TRUE(bench.Split().Succeeded() && PushConstantBuffers(*bench.shader, 2).Succeeded());
    ASSERT_TRUE(bench.shader->CompressDeclarations().Succeeded());
    // Both declarations are gone by now, so the registers checked next can come only from what the
    // pass noted.
    EXPECT_EQ(bench.shader->GetConstantBufferDeclarations()->GetCount(), 0u);
    const CConstantPushTable& table = *bench.shader->GetConstantBufferLayouts();
    EXPECT_EQ(table.GetGatheredBuffer(1), 3u);
    EXPECT_EQ(table.GetGatheredBuffer(0), 0u);

    SGatherConstantTable gather;
    ASSERT_TRUE(bench.shader->BuildGatherConstantTable(gather));
    // The entries belong to the caller once the table is built. The mask lies in the structure
    // itself and can still be read after they are freed.
    FreeAligned(gather.entries);
    // The bits are register numbers, 3 and 0, which gives 9; range numbers 1 and 0 would give 3.
    EXPECT_EQ(gather.bufferMask, (1u << 3) | (1u << 0));
}

TEST(OrderedAccess, IsMarkedToTheEndOfTheBlockAndOnOrderedViews)
{
    // In the expected texts, control(16) is the mark that the passes add to an access. The marker
    // reaches to the end of its own block, across a loop and into it, so the same store after
    // END_IF stays unmarked.
    const std::string store = "STORE_RAW u3.x, l(0), v0";
    EXPECT_EQ(
        After(MarkOrderedAccessAfterMarker, "IF.z v0.x; BEGIN_ORDERED_ACCESS; LOOP; END_LOOP;" + store + "; END_IF;" + store),
        CanonicalIL("IF.z v0.x; BEGIN_ORDERED_ACCESS; LOOP; END_LOOP;" + store + " control(16); END_IF;" + store));
    EXPECT_EQ(
        After(MarkOrderedAccessAfterMarker,
              "IF.z v0.x; ELSE; BEGIN_ORDERED_ACCESS; LOOP;" + store + "; BREAK; END_LOOP; END_IF;" + store),
        CanonicalIL("IF.z v0.x; ELSE; BEGIN_ORDERED_ACCESS; LOOP;" + store + " control(16); BREAK; END_LOOP; END_IF;" + store));
    // An access mode that is there already stays, and arrays in memory are no views.
    const std::string others =
        "STORE_RAW u3.x, l(0), v0 control(3); LOAD_TEMP_ARRAY r0, l(0), r32; STORE_TEMP_ARRAY r32, l(0), v0;";
    EXPECT_EQ(After(MarkOrderedAccessAfterMarker, "BEGIN_ORDERED_ACCESS;" + others + store),
              CanonicalIL("BEGIN_ORDERED_ACCESS;" + others + store + " control(16)"));

    // This pass needs no marker in the code: it goes by the declaration of the view, so u3 is
    // marked and u4 is not.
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
