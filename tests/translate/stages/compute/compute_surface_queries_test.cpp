// The surface-pair queries of LoomB over four or eight elements, which LoomC and LoomD inherit: the headers, the first
// pass of each element under the masks of the elements before it, the lane's candidate and its keys, the second pass
// where the lane asks for it, and the response to the destination and to memory.
#include "tests/translate/stages/compute/compute_bench.h"

#include <regex>

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

size_t CountOf(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

std::string Translated(SComputeBench& bench, const char* program)
{
    EXPECT_EQ(bench.Translate(program), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
    return std::regex_replace(bench.Print(), std::regex(" f[1-9][0-9]{2,}\\b"), " P");
}

TEST(ComputeSurfaceQueries, FourElementFormAsIRText)
{
    // d0 r0; s0 r1 the modes; s1 r2 (count x, refine y, fields y to w, patterns z); s2 r3 (move x and y, memory z and
    // w); s3 r4 the elements' offsets. The destination and the candidate start at 0; the headers; the first pass of each
    // element, element k under the masks of elements 1 to k; the candidate of the last element reached; its key and
    // spreads; the best key's halves into its first value and the candidate into the message register; the second pass
    // where r2.y is not 0; the response into r0 and six values to memory.
    const char* const expected = R"(MOV (8) tmp = #0
MOV (8) tmp = #0
MOV (8) tmp = #0
MOV (8) tmp = #0
MOV (8) tmp = #0
MOV (8) tmp = #0
MOV (8) tmp = #0
MOV (8) tmp = #0
PARAM_HEADER_FROM_MODES (8) tmp:x3 f1.0 = r1.x.0 r1.y.0 r1.z.0 r1.w.0
PARAM_TABLE_FROM_MODE (8) tmp:x2 f1.0 = r1.w.0
BROADCAST (8) tmp = r4.x.0.0
BROADCAST (8) tmp = r4.y.0.0
BROADCAST (8) tmp = r4.z.0.0
BROADCAST (8) tmp = r4.w.0.0
PARAM_HEADER_ADJUST (8) tmp:x3 = tmp:x3 r3.x.0 r3.y.0 tmp tmp r2.y.0 r2.z.0 r2.w.0
UNDEF (0) msg =
BROADCAST (8) tmp = r4.x.0.0
SURFACE_PAIR_QUERY_FIRST_PASS (8) tmp:x7 tmp:x5 = tmp:x3 tmp:x2 tmp:x2 #0
CMP_U32 (8) tmp P = r2.x.0 #0x1 .gt
IF (8) = #0x2 #0x1 P
BROADCAST (8) tmp = r4.y.0.0
SURFACE_PAIR_QUERY_FIRST_PASS (8) tmp:x7 tmp:x5 = tmp:x3 tmp:x2 tmp:x2 #0
CMP_U32 (8) tmp P = r2.x.0 #0x2 .gt
IF (8) = #0x4 #0x3 P
BROADCAST (8) tmp = r4.z.0.0
SURFACE_PAIR_QUERY_FIRST_PASS (8) tmp:x7 tmp:x5 = tmp:x3 tmp:x2 tmp:x2 #0
CMP_U32 (8) tmp P = r2.x.0 #0x3 .gt
IF (8) = #0x6 #0x5 P
BROADCAST (8) tmp = r4.w.0.0
SURFACE_PAIR_QUERY_FIRST_PASS (8) tmp:x7 tmp:x5 = tmp:x3 tmp:x2 tmp:x2 #0
LABEL (0) = #0x6
LABEL (0) = #0x5
END_IF (8) = #0x4
LABEL (0) = #0x4
LABEL (0) = #0x3
END_IF (8) = #0x2
LABEL (0) = #0x2
LABEL (0) = #0x1
END_IF (8) = #0x7
LABEL (0) = #0x7
SPLIT (8) tmp tmp tmp tmp tmp tmp tmp = tmp:x7
COMBINE (8) tmp:x4 = tmp tmp tmp tmp
CMP_U32 (8) tmp P = r2.x.0 #0x1 .gt
IF (8) = #0x9 #0x8 P
SPLIT (8) tmp tmp tmp tmp tmp tmp tmp = tmp:x7
COMBINE (8) tmp:x4 = tmp tmp tmp tmp
CMP_U32 (8) tmp P = r2.x.0 #0x2 .gt
IF (8) = #0xb #0xa P
SPLIT (8) tmp tmp tmp tmp tmp tmp tmp = tmp:x7
COMBINE (8) tmp:x4 = tmp tmp tmp tmp
CMP_U32 (8) tmp P = r2.x.0 #0x3 .gt
IF (8) = #0xd #0xc P
SPLIT (8) tmp tmp tmp tmp tmp tmp tmp = tmp:x7
COMBINE (8) tmp:x4 = tmp tmp tmp tmp
LABEL (0) = #0xd
LABEL (0) = #0xc
END_IF (8) = #0xb
LABEL (0) = #0xb
LABEL (0) = #0xa
END_IF (8) = #0x9
LABEL (0) = #0x9
LABEL (0) = #0x8
END_IF (8) = #0xe
LABEL (0) = #0xe
EXTRACT_WORD0 (8) tmp = r2.z.0
EXTRACT_WORD1 (8) tmp = r2.z.0
PAIR_JOIN (8) tmp:x2 r0:x2 = tmp tmp
COPY (8) tmp = r2.y.0
RESULT_SPREAD_BY_PATTERN (8) tmp f1.0 = tmp tmp
MOV_F64 (8) tmp:x2 = tmp:x2
COPY (8) tmp = r2.x.0
RESULT_SPREAD_BY_PATTERN (8) tmp f1.0 = tmp tmp
PAIR_SPLIT (8) tmp tmp = tmp:x2
PACK_U16 (8) tmp = tmp tmp #0 #0
COPY (8) tmp = tmp
COMBINE (8) msg:x7 = tmp tmp tmp tmp tmp tmp tmp
CMP_U32 (8) tmp P = r2.y.0 #0 .ne
IF (8) = #0x10 #0xf P
SURFACE_PAIR_QUERY_SECOND_PASS (8) msg:x7 tmp:x7 = tmp:x3 msg:x7
LABEL (0) = #0x10
LABEL (0) = #0xf
END_IF (8) = #0x11
LABEL (0) = #0x11
SPLIT (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 tmp tmp tmp = msg:x7
MOV (8) tmp = #0
LANE_ID (8) tmp =
SHL (8) tmp = tmp #0x2
ADD_CARRY_OUT (8) tmp f0.0 = r3.z.0 tmp
ADD_CARRY_IN (8) tmp = tmp #0 f0.0
COPY (8) tmp = r3.w.0
COMPUTE_STORE (8) = hdr tmp tmp r0.x.0
ADD_CARRY_OUT (8) tmp f0.0 = tmp #0x20
ADD_CARRY_IN (8) tmp = tmp #0 f0.0
COMPUTE_STORE (8) = hdr tmp tmp r0.y.0
ADD_CARRY_OUT (8) tmp f0.0 = tmp #0x20
ADD_CARRY_IN (8) tmp = tmp #0 f0.0
COMPUTE_STORE (8) = hdr tmp tmp r0.z.0
ADD_CARRY_OUT (8) tmp f0.0 = tmp #0x20
ADD_CARRY_IN (8) tmp = tmp #0 f0.0
COMPUTE_STORE (8) = hdr tmp tmp r0.w.0
ADD_CARRY_OUT (8) tmp f0.0 = tmp #0x20
ADD_CARRY_IN (8) tmp = tmp #0 f0.0
COMPUTE_STORE (8) = hdr tmp tmp tmp
ADD_CARRY_OUT (8) tmp f0.0 = tmp #0x20
ADD_CARRY_IN (8) tmp = tmp #0 f0.0
COMPUTE_STORE (8) = hdr tmp tmp tmp
ADD_CARRY_OUT (8) tmp f0.0 = tmp #0x20
ADD_CARRY_IN (8) tmp = tmp #0 f0.0
)";
    SComputeBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10, true);
    EXPECT_EQ(Translated(bench, "SURFACE_PAIR_QUERY_X4 r0, r1, r2, r3, r4, t0, t1, s0"), expected);
}

TEST(ComputeSurfaceQueries, EachFormOnEveryLaterGeneration)
{
    // X4 runs one row of four elements, X8 two, the second keeping the lower key; both refine once and store six values.
    struct SCase
    {
        const char* program;
        size_t rows;
    };
    const SCase cases[] = {
        {"SURFACE_PAIR_QUERY_X8 r0, r1, r2, r3, r4, t0, t1, s0", 2},
        {"SURFACE_PAIR_QUERY_X4 r0, r1, r2, r3, r4, t0, t1, s0", 1},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(testing::Message() << test.program << " on " << static_cast<uint32_t>(family));
            SComputeBench bench(8, family, CLIENT::D3D10, true);
            const std::string text = Translated(bench, test.program);
            const std::string header = family == RENDER_CORE_FAMILY::LOOM_B ? "tmp:x3" : "tmp:x4";
            EXPECT_EQ(CountOf(text, "PARAM_HEADER_FROM_MODES (8) tmp:x3 f1.0 = r1.x.0 r1.y.0 r1.z.0 r1.w.0\n"), 1u);
            EXPECT_EQ(CountOf(text, "PARAM_TABLE_FROM_MODE (8) tmp:x2 f1.0 = r1.w.0\n"), 1u);
            EXPECT_EQ(
                CountOf(text, "PARAM_HEADER_ADJUST (8) " + header + " = tmp:x3 r3.x.0 r3.y.0 tmp tmp r2.y.0 r2.z.0 r2.w.0\n"),
                1u);
            EXPECT_EQ(CountOf(text, "UNDEF (0) msg =\n"), test.rows);
            // The row is the first pass's y offset.
            const char* const rows[] = {"#0\n", "#0x1\n"};
            for (uint32_t row = 0; row < test.rows; ++row)
                EXPECT_EQ(CountOf(text, " = " + header + " tmp:x2 tmp:x2 " + rows[row]), 4u);
            EXPECT_EQ(CountOf(text, "SURFACE_PAIR_QUERY_FIRST_PASS"), 4 * test.rows);
            for (uint32_t element = 1; element < 4; ++element)
                EXPECT_EQ(CountOf(text, "P = r2.x.0 #0x" + std::to_string(element) + " .gt\n"), 2 * test.rows);
            EXPECT_EQ(CountOf(text, "RESULT_SPREAD_BY_PATTERN"), 2 * test.rows);
            EXPECT_EQ(CountOf(text, "PAIR_JOIN"), test.rows);
            EXPECT_EQ(CountOf(text, "MOV_F64"), test.rows);
            EXPECT_EQ(CountOf(text, "SELECT_F64"), test.rows - 1);
            EXPECT_EQ(CountOf(text, "PAIR_SPLIT"), 1u);
            EXPECT_EQ(CountOf(text, "SURFACE_PAIR_QUERY_SECOND_PASS (8) msg:x7 "), 1u);
            EXPECT_EQ(CountOf(text, "COMPUTE_STORE"), 6u);
        }
    }
}

TEST(ComputeSurfaceQueries, SixteenLanesSendForEachHalf)
{
    SComputeBench bench(16, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10, true);
    const std::string text = Translated(bench, "SURFACE_PAIR_QUERY_X8 r0, r1, r2, r3, r4, t0, t1, s0");
    for (const char* message : {"PARAM_HEADER_FROM_MODES", "PARAM_TABLE_FROM_MODE", "PARAM_HEADER_ADJUST",
                                "SURFACE_PAIR_QUERY_FIRST_PASS", "SURFACE_PAIR_QUERY_SECOND_PASS", "RESULT_SPREAD_BY_PATTERN"})
    {
        const size_t upper = CountOf(text, std::string(message) + " (8) g1 ");
        EXPECT_NE(upper, 0u) << message;
        EXPECT_EQ(CountOf(text, std::string(message) + " (8) "), 2 * upper) << message;
    }
}

TEST(ComputeSurfaceQueries, RefusedOnTheNewestCoreBeforeEmittingAnything)
{
    SComputeBench bench(8, RENDER_CORE_FAMILY::NEWEST, CLIENT::D3D10, true);
    EXPECT_EQ(bench.Translate("SURFACE_PAIR_QUERY_X8 r0, r1, r2, r3, r4, t0, t1, s0"),
              std::vector<uint32_t>{ErrorCode::ERROR_FLAG});
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
