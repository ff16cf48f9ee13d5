#include "tests/support/il/census/il_census.h"

#include <gtest/gtest.h>

#include <sstream>

namespace TARN::Test
{
namespace
{

using enum CENSUS_ORIGIN;

struct SCensusCase
{
    const char* text;
    CENSUS_ORIGIN origin;
    size_t shaders;
    const char* item;
    uint64_t count;
};

// The sweep prints a file once for each generation, and only the first counts; a random program's stage is part of its
// name, so the same seed in two stages counts twice.
constexpr SCensusCase g_cCases[] = {
    {"== a.bin: LoomA\nMOV r0, v1\n== a.bin: LoomB\nMOV r0, v1\n== b.bin: LoomA\nMOV r1, v2\n", COLLECTIONS, 2, "opcode MOV", 2},
    {"== seed 1: vertex\nMOV r0, v1\n== seed 1: pixel\nMOV r0, v1\n== seed 1: vertex\nMOV r0, v1\n", RANDOM, 2, "opcode MOV", 2},
    {"== a.bin: LoomA\nADD r0, -r1, |v1|\nADD r0, -r1, r2\n", COLLECTIONS, 1, "source negated", 2},
    {"== a.bin: LoomA\nADD r0, -r1, |v1|\nADD r0, -r1, r2\n", COLLECTIONS, 1, "source absolute", 1},
    {"== a.bin: LoomA\nADD r0, -r1, |v1|\nADD r0, -r1, r2\n", COLLECTIONS, 1, "register file r", 5},
    {"== a.bin: LoomA\nADD r0, -r1, |v1|\nADD r0, -r1, r2\n", COLLECTIONS, 1, "register file v", 1},
    {"== seed 7: pixel\n-- a comment\n\nMOV r0, v1\n", RANDOM, 1, "opcode MOV", 1},
};

TEST(ILCensus, CountsEachShaderOnceAndEachFormAsNamed)
{
    for (const SCensusCase& entry : g_cCases)
    {
        SCOPED_TRACE(testing::Message() << entry.text << entry.item);
        CILCensus census;
        std::istringstream text(entry.text);
        EXPECT_EQ(census.Count(text, entry.origin).shaders, entry.shaders);
        EXPECT_EQ(census.Of(entry.item).In(entry.origin), entry.count);
        EXPECT_EQ(census.Of(entry.item).In(entry.origin == RANDOM ? COLLECTIONS : RANDOM), 0u);
    }
}

TEST(ILCensus, ListsWhatNeitherReaches)
{
    CILCensus census;
    const size_t opcodes = census.Opcodes();
    const size_t forms = census.Forms();
    EXPECT_EQ(census.UnreachedOpcodes(), opcodes);
    EXPECT_EQ(census.UnreachedForms(), forms);
    std::istringstream collections("== a.bin: LoomA\nMOV r0, -v1\n");
    std::istringstream random("== seed 1: vertex\nMOV r0, v1\nADD r0, r0, v1\n");
    census.Count(collections, COLLECTIONS);
    census.Count(random, RANDOM);
    // Every item is known before anything is counted: what the text reaches changes what is unreached, not the totals.
    EXPECT_EQ(census.Opcodes(), opcodes);
    EXPECT_EQ(census.Forms(), forms);
    EXPECT_EQ(census.UnreachedOpcodes(), opcodes - 2);
    // The temporaries, the inputs, the negation and the float sources of the addition.
    EXPECT_EQ(census.UnreachedForms(), forms - 4);
}

} // namespace
} // namespace TARN::Test
