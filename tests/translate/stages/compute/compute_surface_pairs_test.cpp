// The surface-pair query on each generation, at eight lanes, where every value of the response takes one register: the
// header of the modes, the message (LoomA) or its passes (LoomB and later, which inherit LoomB's), the response into the
// destination, then six values to memory, each lane's at 4 bytes a lane and 32 bytes (eight lanes) a value further on.
#include "tests/translate/stages/compute/compute_bench.h"

#include <regex>

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

constexpr const char* g_cQuery = "SURFACE_PAIR_QUERY r0, r1, r2, r3, t0, t1, s0";

/// The store address: its high word 0, each lane's byte offset added to the first value's offset (r3.z, which LoomA
/// gives in dwords), the surface r3.w; then each value stored and the address moved on by a value's bytes.
std::string Stores(const char* firstOffset)
{
    std::string text = "MOV (8) tmp = #0\nLANE_ID (8) tmp =\nSHL (8) tmp = tmp #0x2\n";
    text += std::string("ADD_CARRY_OUT (8) tmp f0.0 = ") + firstOffset + " tmp\nADD_CARRY_IN (8) tmp = tmp #0 f0.0\n";
    text += "COPY (8) tmp = r3.w.0\n";
    for (const char* value : {"r0.x.0", "r0.y.0", "r0.z.0", "r0.w.0", "tmp", "tmp"})
        text += std::string("COMPUTE_STORE (8) = hdr tmp tmp ") + value +
                "\nADD_CARRY_OUT (8) tmp f0.0 = tmp #0x20\nADD_CARRY_IN (8) tmp = tmp #0 f0.0\n";
    return text;
}

TEST(ComputeSurfacePairs, LoomASendsOneQuery)
{
    // The four offsets of r2 are added to the header; six values answer.
    SComputeBench bench(8, RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D10, true);
    ASSERT_EQ(bench.Translate(g_cQuery), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
    EXPECT_EQ(bench.Print(), "PARAM_HEADER_FROM_MODES (8) tmp:x3 f1.0 = r1.x.0 r1.y.0 r1.z.0 r1.w.0\n"
                             "SURFACE_PAIR_QUERY (8) msg:x6 tmp:x5 = tmp:x3 r2.x.0 r2.y.0 r2.z.0 r2.w.0\n"
                             "SPLIT (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 tmp tmp = msg:x6\n"
                             "SHL (8) tmp = r3.z.0 #0x2\n" +
                                 Stores("tmp"));
}

TEST(ComputeSurfacePairs, LaterGenerationsChooseOneOrTwoPasses)
{
    // r2.xy move the header, r2.z chooses the first pass alone; r3.xy are the first pass's offsets. Seven values answer.
    // The header of the modes has three registers on every generation, the adjusted one four from LoomC on, whose payload
    // grows with it; LoomA and LoomB compares also write a register. P is the predicate that the compare writes and the
    // branch reads.
    struct SCase
    {
        RENDER_CORE_FAMILY family;
        const char* compareResult;
        uint32_t header;
    };
    for (const SCase& test : {SCase{RENDER_CORE_FAMILY::LOOM_B, "tmp ", 3}, SCase{RENDER_CORE_FAMILY::LOOM_C, "", 4},
                              SCase{RENDER_CORE_FAMILY::LOOM_D, "", 4}})
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.family));
        const std::string header = "tmp:x" + std::to_string(test.header);
        const std::string firstPayload = "tmp:x" + std::to_string(test.header + 2);
        const std::string message = "PARAM_HEADER_FROM_MODES (8) tmp:x3 f1.0 = r1.x.0 r1.y.0 r1.z.0 r1.w.0\n"
                                    "PARAM_TABLE_FROM_MODE (8) tmp:x2 f1.0 = r1.w.0\n"
                                    "PARAM_HEADER_ADJUST (8) " +
                                    header +
                                    " = tmp:x3 r2.x.0 r2.y.0 #0 #0 #0 #0 #0\n"
                                    "CMP_U32 (8) " +
                                    test.compareResult +
                                    "P = r2.z.0 #0 .ne\n"
                                    "IF (8) = #0x2 #0x1 P\n"
                                    "SURFACE_PAIR_QUERY_FIRST_PASS (8) msg:x7 " +
                                    firstPayload + " = " + header +
                                    " tmp:x2 r3.x.0:x2 r3.y.0:x2\n"
                                    "ELSE (8) = #0x3\nLABEL (0) = #0x2\n"
                                    "SURFACE_PAIR_QUERY_FIRST_PASS (8) tmp:x7 " +
                                    firstPayload + " = " + header +
                                    " tmp:x2 r3.x.0:x2 r3.y.0:x2\n"
                                    "SURFACE_PAIR_QUERY_SECOND_PASS (8) msg:x7 tmp:x" +
                                    std::to_string(test.header + 4) + " = " + header +
                                    " tmp:x7\n"
                                    "LABEL (0) = #0x3\nLABEL (0) = #0x1\nEND_IF (8) = #0x4\nLABEL (0) = #0x4\n"
                                    "SPLIT (8) r0.x.0 r0.y.0 r0.z.0 r0.w.0 tmp tmp tmp = msg:x7\n";
        SComputeBench bench(8, test.family, CLIENT::D3D10, true);
        ASSERT_EQ(bench.Translate(g_cQuery), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        EXPECT_EQ(std::regex_replace(bench.Print(), std::regex(" f1[0-9][0-9]\\b"), " P"), message + Stores("r3.z.0"));
    }
}

TEST(ComputeSurfacePairs, RefusedWhereAValueTakesTwoRegistersAndWithoutTheUnit)
{
    struct SCase
    {
        uint32_t width;
        RENDER_CORE_FAMILY family;
    };
    for (const SCase& test :
         {SCase{16, RENDER_CORE_FAMILY::LOOM_B}, SCase{32, RENDER_CORE_FAMILY::LOOM_A}, SCase{8, RENDER_CORE_FAMILY::NEWEST}})
    {
        SCOPED_TRACE(test.width);
        SComputeBench bench(test.width, test.family, CLIENT::D3D10, true);
        EXPECT_EQ(bench.Translate(g_cQuery), std::vector<uint32_t>{ErrorCode::ERROR_FLAG});
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

TEST(ComputeSurfacePairs, LoomASendsTheWholeGroupAsQueries)
{
    // LoomA takes the surfaces of each opcode from its first resource operands.
    const char* const program = "SURFACE_PAIR_QUERY_X4 r0, r1, r2, r3, r4, t2, t3, s0";
    SComputeBench loomA(8, RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D10, true);
    ASSERT_EQ(loomA.Translate(program), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
    EXPECT_NE(loomA.Print().find("SURFACE_PAIR_QUERY (8) msg:x6"), std::string::npos);
}

} // namespace
} // namespace TARN
