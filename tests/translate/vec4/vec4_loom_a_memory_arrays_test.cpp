// Loads and stores of temporary arrays held in memory on the LoomA vec4 class.
#include "tests/translate/vec4/vec4_loom_a_bench.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"

namespace TARN
{
namespace
{

using TARN::Test::SHandlerCase;

/// The offset of the element that the index in `index` names, into `offset`, with `work` as scratch.
std::string Offset(const std::string& index, const std::string& offset, const std::string& work, const std::string& mask)
{
    return "VEC4_SHR " + offset + mask + " = " + index + " #0x2\nVEC4_AND " + work + mask + " = " + offset + " #0x3\nVEC4_SHL " +
           offset + mask + " = " + offset + " #0x1\nVEC4_ADD_I32 " + offset + mask + " = " + offset + " -" + work + "\nLANE_ID " +
           work + mask + " =\nVEC4_AND " + work + mask + " = " + work + " #0x4\nVEC4_ADD_I32 " + offset + mask + " = " + work +
           " " + offset + "\n";
}

TEST(Vec4LoomAMemoryArrays, LoadAnElementAtItsLanesOffset)
{
    // The old value is loaded even for a whole write.
    const std::string partial = "VEC4_MOV s0.xy = r1\nCOPY t0 = r3\n" + Offset("s0.yyyy", "t0", "q0", ".xy") +
                                "LOAD_STATELESS_PER_LANE q0 %1:x2 = h t0 #0\nVEC4_MOV t0.xy = q0\nCOPY r3 = t0\n";
    const std::string whole = "VEC4_MOV s0 = r1\nCOPY t0 = r3\n" + Offset("s0.xxxx", "t0", "q0", "") +
                              "LOAD_STATELESS_PER_LANE q0 %1:x2 = h t0 #0\nVEC4_MOV t0 = q0\nCOPY r3 = t0\n";
    const SHandlerCase cases[] = {
        {"LOAD_TEMP_ARRAY r3.xy, r1.y, r2", partial.c_str()},
        {"LOAD_TEMP_ARRAY r3, r1.x, r2", whole.c_str()},
    };
    TARN::Test::ExpectLoomATranslations(cases);
}

TEST(Vec4LoomAMemoryArrays, StoreAWholeElementOrMergeIntoIt)
{
    // A whole write reads nothing; a partial one reads the element and merges the channels it writes.
    const std::string whole = "VEC4_MOV s0 = r1\nVEC4_MOV s1 = r5\n" + Offset("s0.xxxx", "%1", "q0", "") +
                              "VEC4_MOV q0 = s1\nSTORE_STATELESS_PER_LANE %2:x6 = h:x2 %1 q0 #0\n";
    const std::string partial = "VEC4_MOV s0.xy = r1\nVEC4_MOV s1.xy = r5\n" + Offset("s0.xxxx", "%1", "q0", "") +
                                "LOAD_STATELESS_PER_LANE q0 %2:x2 = h %1 #0\nVEC4_MOV q0.xy = s1.yxzw\n"
                                "STORE_STATELESS_PER_LANE %3:x6 = h:x2 %1 q0 #0\n";
    const SHandlerCase cases[] = {
        {"STORE_TEMP_ARRAY r2, r1.x, r5", whole.c_str()},
        {"STORE_TEMP_ARRAY r2.xy, r1.x, r5.yxzw", partial.c_str()},
    };
    TARN::Test::ExpectLoomATranslations(cases);
}

TEST(Vec4LoomAMemoryArrays, AStoreIsCountedAndLaterAccessesOrderedAfterIt)
{
    TARN::Test::CLoomAHandlerBench bench;
    bench.map.SetArrayMemorySlot(2, 6);
    bench.Translate("STORE_TEMP_ARRAY r2, r1.x, r5\nLOAD_TEMP_ARRAY r3, r1.x, r2\nLOAD_TEMP_ARRAY r3, r1.x, r7");
    EXPECT_EQ(bench.vec4.GetIndexedTemporaryWriteCount(), 1u);
    std::vector<CIRDataMovementInstruction*> accesses;
    for (CIRInstruction& instruction : bench.block)
        if (instruction.Opcode() == IR_OPCODE::LOAD_STATELESS_PER_LANE ||
            instruction.Opcode() == IR_OPCODE::STORE_STATELESS_PER_LANE)
            accesses.push_back(static_cast<CIRDataMovementInstruction*>(&instruction));
    ASSERT_EQ(accesses.size(), 3u);
    EXPECT_EQ(accesses[0]->AccessCounters().counterA, 0u);
    EXPECT_EQ(accesses[1]->AccessCounters().counterA, 1u);
    // The array's memory base, and 0 for an array beyond the map's.
    EXPECT_EQ(accesses[0]->Source(3).Immediate(), 6u);
    EXPECT_EQ(accesses[1]->Source(2).Immediate(), 6u);
    EXPECT_EQ(accesses[2]->Source(2).Immediate(), 0u);
}

} // namespace
} // namespace TARN
