// The surface-pair checks of LoomB, which LoomC and LoomD inherit: the header, the two blocks read around the origin in the
// first pass, a masked check for each element of a pass (four, or eight in two passes), each response into the
// destination, and the pass's table of values to memory.
#include "tests/translate/stages/compute/compute_bench.h"

#include <cstdio>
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
    return std::regex_replace(bench.Print(), std::regex(" f1[0-9][0-9]\\b"), " P");
}

/// Element k of the narrow X4 form: its match into the table, the mask of the elements up to k (the last: its own), the
/// header with its index and value, the short check, and the response into the destination and the work temporary.
std::string Element(uint32_t index, bool isLast, uint32_t labels)
{
    const auto hex = [](uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof(text), "#0x%x", value);
        return std::string(text);
    };
    const std::string number = hex(index);
    const auto label = [&](uint32_t offset) { return hex(labels + offset); };
    std::string text = "CMP_U32 (8) tmp P = tmp #0 .ne\nFLAG_TO_LANES (8) tmp = P\n";
    if (!isLast)
        text += std::string(index == 0 ? "OR (8) tmp = tmp #0\n" : "OR (8) tmp = tmp tmp\n") + "CMP_U32 (8) tmp P = tmp #0 .ne\n";
    text += "IF (8) = " + label(1) + " " + label(0) + " P\n";
    text += "PARAM_HEADER_SET_BYTES (8) tmp:x3 = tmp:x3 " + (index == 0 ? std::string("#0") : number) + " tmp\n";
    text += "SURFACE_PAIR_CHECK_SHORT (8) msg:x7 tmp:x7 = tmp:x3 tmp tmp " + (index == 0 ? std::string("#0") : number) +
            " tmp:x2 tmp:x2\nSPLIT (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 tmp tmp tmp = msg:x7\n";
    text += "LABEL (0) = " + label(1) + "\nLABEL (0) = " + label(0) + "\nEND_IF (8) = " + label(2) + "\nLABEL (0) = " + label(2) +
            "\n";
    return text;
}

TEST(ComputeSurfaceChecks, NarrowFourElementFormAsIRText)
{
    // d0 r0; s0 r1 (control x, origin y and w, packed words z); s1 r2 the values; s2 r3 (fields x and y, memory z and
    // w); s3 r4 the optional header bytes. The reads take t2 (binding-table index 0x62 on the bench).
    std::string expected =
        "MOV (8) r0.x.0 = #0\nMOV (8) r0.y.0 = #0\nMOV (8) r0.z.0 = #0\nMOV (8) r0.w.0 = #0\n"
        "MOV (8) tmp = #0\nMOV (8) tmp = #0\nMOV (8) tmp = #0\n"
        "PARAM_HEADER_BUILD (8) tmp:x3 f1.0 = r1.x.0 r3.x.0 r3.y.0 #0x4000 #0x55000000 r1.z.0 r4.x.0 r4.y.0\n"
        "COPY (8) tmp = r2.x.0\nCOPY (8) tmp = r2.y.0\nCOPY (8) tmp = r2.z.0\nCOPY (8) tmp = r2.w.0\n"
        "UNDEF (0) msg =\nUNDEF (0) tmp:x2 =\nUNDEF (0) tmp:x2 =\n"
        "CMP_U32 (8) tmp P = r1.y.0 #0xffffffff .ne\nIF (8) = #0x2 #0x1 P\n"
        "COPY (8) tmp = r1.y.0\nCOPY (8) tmp = r1.w.0\n"
        "ADD_I32 (8) tmp = tmp #0xfffffffe\nADD_I32 (8) tmp = tmp #0xfffffffc\nADD_I32 (8) tmp = tmp #0xfffffff8\n"
        "LOAD_BLOCK_RECT (8) tmp:x2 r0 = #0x62 tmp tmp hdr #0x1001f\n"
        "LOAD_BLOCK_RECT (8) tmp:x2 r0 = #0x62 tmp tmp hdr #0xf0003\n"
        "LABEL (0) = #0x2\nLABEL (0) = #0x1\nEND_IF (8) = #0x3\nLABEL (0) = #0x3\n";
    for (uint32_t element = 0; element < 4; ++element)
        expected += Element(element, element == 3, 4 + 3 * element);
    // The first value's place left out, then the odd entries: values 1 and 3, the matches of elements 1 and 3.
    expected += "MOV (8) tmp = #0\nLANE_ID (8) tmp =\nSHL (8) tmp = tmp #0x2\n"
                "ADD_CARRY_OUT (8) tmp f0.0 = r3.z.0 tmp\nADD_CARRY_IN (8) tmp = tmp #0 f0.0\nCOPY (8) tmp = r3.w.0\n";
    for (uint32_t store = 0; store <= 4; ++store)
    {
        if (store != 0)
            expected += "COMPUTE_STORE (8) = hdr tmp tmp tmp\n";
        expected += "ADD_CARRY_OUT (8) tmp f0.0 = tmp #0x20\nADD_CARRY_IN (8) tmp = tmp #0 f0.0\n";
    }
    SComputeBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10, true);
    EXPECT_EQ(Translated(bench, "SURFACE_PAIR_CHECK_X4 r0, r1, r2, r3, r4, r5, r6, t2, s0"), expected);
}

TEST(ComputeSurfaceChecks, EachFormOnEveryLaterGeneration)
{
    // The wide forms build the header for wide checks; the X4 forms take s3's bytes into it and run one pass of short
    // checks, the X8 forms two passes of long ones, storing four values, or seven a pass.
    struct SCase
    {
        const char* program;
        const char* header;
        size_t checks;
        const char* check;
        size_t stores;
    };
    const SCase cases[] = {
        {"SURFACE_PAIR_CHECK_WIDE_X8 r0, r1, r2, r3, r4, t0, t1, t2, s0", "#0 #0x1000000 r1.z.0 none none\n", 8,
         "SURFACE_PAIR_CHECK_LONG (8) msg:x7 tmp:x7 = tmp:x3 tmp tmp tmp tmp none none none none #0x5 tmp:x2 tmp:x2\n", 14},
        {"SURFACE_PAIR_CHECK_WIDE_X4 r0, r1, r2, r3, r4, r5, r6, t2, s0", "#0 #0x1000000 r1.z.0 r4.x.0 r4.y.0\n", 4,
         "SURFACE_PAIR_CHECK_SHORT (8) msg:x7 tmp:x7 = tmp:x3 tmp tmp #0x1 tmp:x2 tmp:x2\n", 4},
        {"SURFACE_PAIR_CHECK_X8 r0, r1, r2, r3, r4, t0, t1, t2, s0", "#0x4000 #0x55000000 r1.z.0 none none\n", 8,
         "SURFACE_PAIR_CHECK_LONG (8) msg:x7 tmp:x7 = tmp:x3 tmp tmp tmp tmp none none none none #0x7 tmp:x2 tmp:x2\n", 14},
        {"SURFACE_PAIR_CHECK_X4 r0, r1, r2, r3, r4, r5, r6, t2, s0", "#0x4000 #0x55000000 r1.z.0 r4.x.0 r4.y.0\n", 4,
         "SURFACE_PAIR_CHECK_SHORT (8) msg:x7 tmp:x7 = tmp:x3 tmp tmp #0x3 tmp:x2 tmp:x2\n", 4},
    };
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(testing::Message() << test.program << " on " << static_cast<uint32_t>(family));
            SComputeBench bench(8, family, CLIENT::D3D10, true);
            const std::string text = Translated(bench, test.program);
            // From LoomC on the header has four registers, and the message's payload one more.
            const bool isLoomB = family == RENDER_CORE_FAMILY::LOOM_B;
            const std::string header = isLoomB ? "tmp:x3" : "tmp:x4";
            std::string check = std::regex_replace(test.check, std::regex("tmp:x3"), header);
            check = std::regex_replace(check, std::regex("tmp:x7 ="), isLoomB ? "tmp:x7 =" : "tmp:x8 =");
            EXPECT_EQ(CountOf(text, "PARAM_HEADER_BUILD (8) " + header + " f1.0 = r1.x.0 r3.x.0 r3.y.0 " + test.header), 1u);
            EXPECT_EQ(CountOf(text, "SURFACE_PAIR_CHECK_"), test.checks);
            EXPECT_EQ(CountOf(text, check), 1u);
            // The reads run once, in the first pass, and both passes read the blocks.
            EXPECT_EQ(CountOf(text, "LOAD_BLOCK_RECT (8) tmp:x2 r0 = #0x62 tmp tmp hdr #0x1001f\n"), 1u);
            EXPECT_EQ(CountOf(text, "LOAD_BLOCK_RECT (8) tmp:x2 r0 = #0x62 tmp tmp hdr #0xf0003\n"), 1u);
            EXPECT_EQ(CountOf(text, "COMPUTE_STORE"), test.stores);
        }
    }
}

TEST(ComputeSurfaceChecks, SixteenLanesSendForEachHalfAndSplitBeforeTheChecksMasks)
{
    // Every message goes once for each eight lanes. The values that a check reads are cut into halves before its mask
    // opens, so that the split takes every lane (a split under the mask of one element, reused under the next element's,
    // would hand that element the lanes of the first alone); the destination is joined once, at its store.
    for (const char* program : {"SURFACE_PAIR_CHECK_X8 r0, r1, r2, r3, r4, t0, t1, t2, s0",
                                "SURFACE_PAIR_CHECK_WIDE_X4 r0, r1, r2, r3, r4, r5, r6, t2, s0"})
    {
        SCOPED_TRACE(program);
        SComputeBench bench(16, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10, true);
        const std::string text = Translated(bench, program);
        for (const char* message : {"PARAM_HEADER_BUILD", "PARAM_HEADER_SET_BYTES", "SURFACE_PAIR_CHECK_LONG",
                                    "SURFACE_PAIR_CHECK_SHORT", "LOAD_BLOCK_RECT"})
        {
            const size_t upper = CountOf(text, std::string(message) + " (8) g1 ");
            EXPECT_EQ(CountOf(text, std::string(message) + " (8) "), 2 * upper) << message;
        }
        EXPECT_NE(CountOf(text, "SURFACE_PAIR_CHECK_"), 0u);
        // The masked parts that send a check: the values that they read in halves were split before.
        for (size_t at = text.find("\nIF "); at != std::string::npos; at = text.find("\nIF ", at + 1))
        {
            const std::string masked = text.substr(at, text.find("\nEND_IF ", at) - at);
            const bool sendsCheck = masked.find("SURFACE_PAIR_CHECK_") != std::string::npos;
            EXPECT_FALSE(sendsCheck && masked.find("SPLIT_HALVES") != std::string::npos) << masked;
        }
        EXPECT_EQ(CountOf(text, "COMBINE_HALVES (16) r0."), 4u);
    }
}

TEST(ComputeSurfaceChecks, RefusedOnTheNewestCoreBeforeEmittingAnything)
{
    SComputeBench bench(8, RENDER_CORE_FAMILY::NEWEST, CLIENT::D3D10, true);
    EXPECT_EQ(bench.Translate("SURFACE_PAIR_CHECK_X8 r0, r1, r2, r3, r4, t0, t1, t2, s0"),
              std::vector<uint32_t>{ErrorCode::ERROR_FLAG});
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
