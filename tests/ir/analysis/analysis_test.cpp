/*
 * Builds tiny IR programs from text and puts questions to their instructions that are answered by
 * walking the definition and use chains. The questions are whether two instructions give the same
 * value, which instructions a result depends on, whether the ways into a phi agree on a constant,
 * and whether a value or its readers need more than a word or a byte. SProgram turns lines of text
 * into instructions in one block, and the tests address them by line number. Several programs feed
 * a phi from its own result, so the walks have to come to an end on cycles.
 */
#include "support/containers/sparse_index_set.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/test_instruction.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// The operands read as the destination, an equals sign and the sources, parted by single spaces.
// SProgram counts those spaces, so an extra one would change the number of sources.
struct SLine
{
    IR_OPCODE opcode;
    std::string_view operands;
};

/// Instructions of one destination, with as many sources as their text names.
struct SProgram : CIRBench
{
    explicit SProgram(const std::vector<SLine>& text)
    {
        for (const SLine& line : text)
        {
            // One space precedes the equals sign and one precedes each source. "r10 = r7 r3" has
            // three spaces and so two sources; "r3:8 =" has one and so none.
            const auto sources = static_cast<uint32_t>(std::ranges::count(line.operands, ' ')) - 1;
            lines.push_back(&Append(MakeTestInstruction(pool, line.opcode, {sources, 0, 1}), line.operands));
        }
    }

    // In the order of the text, so that lines[1] is the instruction of the second line.
    std::vector<CIRInstruction*> lines;
};

// Swapped sources are equivalent where the operation commutes, so not for SUB_U32. A bit cast to
// f32 or i32 keeps the same 32 bits, but one to i16 does not. A negating move depends on its type,
// since negating a float and negating an integer give different bits.
TEST(ValueNumbering, EquivalenceIgnoresOnlyWhatCannotChangeTheValue)
{
    const struct
    {
        SLine first, second;
        bool isEquivalent;
    } cases[] = {
        {{ADD_I32, "r10 = r7 r3"}, {ADD_I32, "r11 = r3 r7"}, true},
        {{ADD_I32, "r10 = #7 r3"}, {ADD_I32, "r11 = r3 #7"}, true},
        {{SUB_U32, "r10 = r7 r3"}, {SUB_U32, "r11 = r3 r7"}, false},
        {{ADD_I32, "r10 = r7 r3"}, {ADD_I32, "r11 = r7 -r3"}, false},
        {{ADD_F32, "r10 = r7 r3"}, {ADD_F32, "r11:sat = r7 r3"}, false},
        {{BITCAST, "r10:f32 = r3"}, {BITCAST, "r11:i32 = r3"}, true},
        {{BITCAST, "r10:f32 = r3"}, {BITCAST, "r11:i16 = r3"}, false},
        {{MOV, "r10:f32 = -r3"}, {MOV, "r11:i32 = -r3"}, false},
        // Both factors of a multiply-add trade places, but not when only the second is read as a word.
        {{MAD_I32, "r10 = r7 r3 r4"}, {MAD_I32, "r11 = r3 r7 r4"}, true},
        {{MAD_I32_BY_I16, "r10 = r7 r3 r4"}, {MAD_I32_BY_I16, "r11 = r3 r7 r4"}, false},
    };
    for (const auto& test : cases)
    {
        const SProgram program({test.first, test.second});
        // The 10 is the register that the first line of each case writes.
        EXPECT_EQ(program.lines[1]->IsEquivalentInstruction(10, false, true, *program.chains), test.isEquivalent)
            << test.second.operands;
        // Equivalent instructions need equal hashes, or a lookup by hash would miss the match. The
        // reverse is not required, since different values may share a hash.
        EXPECT_TRUE(!test.isEquivalent || program.lines[0]->ComputeValueHash() == program.lines[1]->ComputeValueHash());
    }
}

// Under a mask, instructions of different channel groups write different lanes, so neither can
// stand for the other. With the mask off for both, the group no longer matters, and the hash has
// to leave it out too.
TEST(ValueNumbering, TheChannelGroupCountsUnlessBothRunOnAllLanes)
{
    const SProgram program({{NOT, "r10 = r3"}, {NOT, "r11 = r3"}});
    program.lines[1]->SetChannelGroup(2);
    for (const bool isNoMask : {false, true})
    {
        for (CIRInstruction* line : program.lines)
            line->SetNoMask(isNoMask);
        EXPECT_EQ(program.lines[1]->IsEquivalentInstruction(10, false, true, *program.chains), isNoMask);
        EXPECT_EQ(program.lines[0]->ComputeValueHash() == program.lines[1]->ComputeValueHash(), isNoMask);
    }
}

TEST(DefUseWalks, TheConeStopsAtWhatIsMarkedAlready)
{
    const SProgram program({{NOT, "r1 = r0"}, {NOT, "r2 = r1"}, {NOT, "r3 = r0"}, {AND, "r4 = r2 r3"}});
    program.lines[1]->SetNoMask();
    EXPECT_TRUE(program.lines[3]->MarkLinkedDependencyCone(*program.chains).Succeeded());
    EXPECT_FALSE(program.lines[3]->IsNoMask()) << "it has no stamp";
    EXPECT_TRUE(program.lines[3]->MarkDependencyCone(*program.chains).Succeeded());
    EXPECT_TRUE(program.lines[3]->IsNoMask() && program.lines[2]->IsNoMask() && !program.lines[0]->IsNoMask());
}

// The search starts at the last NOT and goes back through the copy to the phi. In the first case,
// r6 is a copy of the phi itself and adds no value of its own, so the 5 from r1 and r3 stands. A
// computed input such as r4, or r9, which nothing defines, rules out a common constant.
TEST(DefUseWalks, AllWaysIntoAPhiHaveToCarryTheSameConstant)
{
    const auto commonValue = [](std::string_view phi) {
        const SProgram program({{MOV_IMM, "r1 = #5"},
                                {MOV_IMM, "r2 = #6"},
                                {MOV_IMM, "r3 = #5"},
                                {NOT, "r4 = r1"},
                                {PHI, phi},
                                {COPY, "r6 = r5"},
                                {NOT, "r7 = r6"}});
        return program.lines.back()->FindCommonMoveSource(*program.chains, 0);
    };
    EXPECT_EQ(commonValue("r5 = r1 r3 r6"), 5u);
    EXPECT_FALSE(commonValue("r5 = r1 r2 r3")) << "a later match must not hide the mismatch";
    EXPECT_FALSE(commonValue("r5 = r1 r4"));
    EXPECT_FALSE(commonValue("r5 = r1 r9"));
}

// The way to the load runs from r1 through the 32-bit add, the widening and the 64-bit add. The
// widening into r9 has no readers, so that branch alone leads nowhere.
TEST(DefUseWalks, OnlyDirect3D12LooksThroughWideAddresses)
{
    const SProgram program({{SHL, "r1 = r0 #4"},
                            {U32_TO_U64, "r9 = r1"},
                            {ADD_I32, "r2 = r1 #16"},
                            {U32_TO_U64, "r3 = r2"},
                            {ADD_U64, "r4 = r0 r3"},
                            {LOAD_CONSTANT_PER_LANE_ADDR64, "r5 = r4"}});
    EXPECT_TRUE(program.lines[0]->HasUserChain(CLIENT::D3D12, *program.chains));
    EXPECT_FALSE(program.lines[0]->HasUserChain(CLIENT::D3D10, *program.chains));
}

// Expected answers for the word and the byte. Whatever holds for a byte also holds for a word, so
// no case sets byte alone.
struct SNarrowCase
{
    std::vector<SLine> lines;
    bool word, byte;
};

// Asks whether the readers of r1 look at its low 16 or low 8 bits alone; with no readers both
// hold. A mask of 0xff needs just the low byte, while 0x100 needs bit 8 and therefore the word.
// Byte element 1 lies in the low word but outside the low byte. Readers behind a phi count as
// well, even round a cycle.
TEST(NarrowValues, ReadersOfTheLowPart)
{
    const SNarrowCase cases[] = {
        {{}, true, true},
        {{{ADD_I32, "r2 = r1 r0"}}, false, false},
        {{{ADD_I32, "r2 = r1:16 r0"}}, true, false},
        {{{ADD_I32, "r2 = r1:byte:e1 r0"}}, true, false},
        {{{ADD_U8, "r2 = r0 r1"}}, true, true},
        {{{ADD_U16, "r2 = r1:word:e1 r0"}}, false, false},
        {{{AND, "r2 = r1 #0xff"}}, true, true},
        {{{AND, "r2 = r1 #0x100"}}, true, false},
        {{{AND, "r2 = r0:byte:zext r1"}}, true, true},
        {{{PACK_U16, "r2 = r1 r0 #0 #0"}}, true, false},
        {{{PACK_U16, "r2 = r1 r0 #0 #1"}}, false, false},
        {{{PHI, "r2 = r1 r3"}, {COPY, "r3 = r2"}, {EXTRACT_BYTE1, "r4 = r3"}}, true, false},
        {{{PHI, "r2 = r1 r3"}, {COPY, "r3 = r2"}, {NOT, "r4 = r3"}}, false, false},
    };
    for (const SNarrowCase& test : cases)
    {
        SCOPED_TRACE(&test - cases);
        std::vector<SLine> lines = {{NOT, "r1:i32 = r0"}};
        lines.insert(lines.end(), test.lines.begin(), test.lines.end());
        const SProgram program(lines);
        CSparseIndexSet visited;
        EXPECT_EQ(program.lines[0]->UsesReadOnlyLowWord(0, *program.chains, visited), test.word);
        EXPECT_EQ(program.lines[0]->UsesReadOnlyLowByte(0, *program.chains, visited), test.byte);
        // Both queries share the set, and the entries that they add on the way have to be gone
        // afterwards.
        EXPECT_TRUE(visited.IsEmpty());
    }
}

// The question goes to the last line of each case. As i32, 0x80 does not fit a signed byte, whose
// highest value is 127, but as u32 it fits an unsigned one. Shifting a word right cannot widen it,
// whereas negating it first sets high bits. An AND is bounded by its narrower source unless that
// source is sign-extended.
TEST(NarrowValues, ValuesThatFit)
{
    const SNarrowCase cases[] = {
        {{{BITCAST, "r1 = #0xff"}}, true, true},
        {{{BITCAST, "r1 = #0xffff"}}, true, false},
        {{{BITCAST, "r1 = #0x10000"}}, false, false},
        {{{MOV, "r1:i32 = #0x80"}}, true, false},
        {{{MOV, "r1:u32 = #0x80"}}, true, true},
        {{{EXTRACT_WORD1, "r1 = r0"}, {SHR, "r2 = r1 r0"}}, true, false},
        {{{EXTRACT_WORD1, "r1 = r0"}, {SHR, "r2 = -r1 r0"}}, false, false},
        {{{AND, "r1 = r0 r9:byte"}}, true, true},
        {{{AND, "r1 = r0 r9:byte:sext"}}, false, false},
        {{{U8_TO_U32, "r1:packed = r0"}}, false, false},
        {{{U8_TO_U32, "r1 = r0"}, {BITCAST, "r3 = r2"}, {PHI, "r2 = r1 r3"}}, true, true},
        {{{U8_TO_U32, "r1 = r0"}, {DECLARE_PAYLOAD, "r3:8 ="}, {PHI, "r2 = r1 r3"}}, false, false},
    };
    for (const SNarrowCase& test : cases)
    {
        SCOPED_TRACE(&test - cases);
        const SProgram program(test.lines);
        CSparseIndexSet visited;
        EXPECT_EQ(program.lines.back()->StartValueFitsInWord(0, false, *program.chains, visited), test.word);
        EXPECT_EQ(program.lines.back()->StartValueFitsInByte(0, false, *program.chains, visited), test.byte);
    }
}

TEST(NarrowValues, AResultThatIsMerelyStoredNarrowDoesNotFitForAnUnsignedReader)
{
    const SProgram program({{ADD_I16, "r1 = r0 r0"}});
    CSparseIndexSet visited;
    EXPECT_TRUE(program.lines[0]->StartValueFitsInWord(0, false, *program.chains, visited));
    // The second argument asks on behalf of an unsigned reader. A 16-bit signed sum may be
    // negative, and its extension to 32 bits then has high bits set.
    EXPECT_FALSE(program.lines[0]->StartValueFitsInWord(0, true, *program.chains, visited));
}

} // namespace
} // namespace TARN
