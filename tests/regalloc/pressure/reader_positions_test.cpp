#include "tests/regalloc/pressure/assigner_rig.h"

#include "regalloc/pressure/assigners/placement_scratch.h"
#include "regalloc/pressure/assigners/register_assigner_classes.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"
#include "regalloc/pressure/intervals/split_web.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

// A chain whose readers joined in the order of the code or against it is taken in order or reversed instead of sorted:
// the readers must come as a sort by position, and at one position by place in the chain, gives them, whatever order
// readers left and joined the chain in, also where two readers share a position.
TEST(ReaderPositions, GiveTheReadersAsASortOfTheChainInAnyOrderTheyJoinedIn)
{
    std::string text = "r1 =";
    for (uint32_t reader = 0; reader < 2 * CReaderPositions::LONG_CHAIN; ++reader)
        text += " ; store r1";
    for (uint32_t seed = 1; seed <= 60; ++seed)
    {
        SCOPED_TRACE(seed);
        SAssignerRig rig(text);
        rig.BuildIntervals();
        CDefUseChains& chains = *rig.ir.chains;
        // The chain as recorded runs against the order of the code.
        std::vector<CIRInstruction*> inCode;
        for (CIRInstruction& user : chains.BeginUses(1))
            inCode.insert(inCode.begin(), &user);
        std::vector<CIRInstruction*> readers = inCode;
        std::mt19937 random(seed);
        switch (seed % 4)
        {
        case 0: break;
        case 1: std::reverse(readers.begin(), readers.end()); break;
        case 2: std::shuffle(readers.begin(), readers.end(), random); break;
        default: std::swap(readers[random() % readers.size()], readers[random() % readers.size()]); break;
        }
        // Each reader leaves and joins again at the head, in the order of the list: the chain runs against the list.
        for (CIRInstruction* reader : readers)
        {
            chains.RemoveUse(1, *reader);
            ASSERT_TRUE(chains.AddUse(1, *reader).Succeeded());
        }
        // Two readers next to each other at one position, which keep the order of the chain there.
        if (seed % 3 != 1)
        {
            const uint32_t first = static_cast<uint32_t>(random() % (inCode.size() - 1));
            const SPositionPair at = rig.client->GetInstructionPosition(*inCode[first + 1]);
            ASSERT_TRUE(rig.client->NoteDestinationless(*inCode[first], at).Succeeded());
        }
        std::vector<std::pair<SPositionPair, uint32_t>> expected;
        for (const CIRInstruction& user : chains.BeginUses(1))
            expected.emplace_back(rig.client->GetInstructionPosition(user), static_cast<uint32_t>(expected.size()));
        std::sort(expected.begin(), expected.end());
        CReaderPositions positions;
        const auto found = positions.FindReaders(chains, *rig.client, nullptr, 1);
        ASSERT_TRUE(found.has_value());
        ASSERT_EQ(found->size(), expected.size());
        for (uint32_t place = 0; place < expected.size(); ++place)
        {
            EXPECT_EQ((*found)[place].position, expected[place].first) << place;
            EXPECT_EQ((*found)[place].chainIndex, expected[place].second) << place;
        }
    }
}

// The room of positions that no longer serve goes to the chains learnt after them; a chain learnt long ago that has not
// changed since keeps its own, and one that changed is learnt again.
TEST(ReaderPositions, KeepTheReadersOfUnchangedChainsWhileManyOthersAreLearnt)
{
    constexpr uint32_t CHAINS = 48;
    std::string text = "r1 =";
    for (uint32_t number = 2; number <= CHAINS; ++number)
        text += " ; r" + std::to_string(number) + " =";
    for (uint32_t reader = 0; reader < CReaderPositions::LONG_CHAIN; ++reader)
    {
        for (uint32_t number = 1; number <= CHAINS; ++number)
            text += " ; store r" + std::to_string(number);
    }
    SAssignerRig rig(text);
    rig.BuildIntervals();
    CDefUseChains& chains = *rig.ir.chains;
    CReaderPositions positions;
    const auto expectAsLearntAnew = [&](uint32_t number) {
        CReaderPositions anew;
        const auto kept = positions.FindReaders(chains, *rig.client, nullptr, number);
        const auto learnt = anew.FindReaders(chains, *rig.client, nullptr, number);
        ASSERT_TRUE(kept.has_value() && learnt.has_value());
        ASSERT_EQ(kept->size(), learnt->size()) << "r" << number;
        for (size_t place = 0; place < kept->size(); ++place)
        {
            EXPECT_EQ((*kept)[place].position, (*learnt)[place].position) << "r" << number << " reader " << place;
            EXPECT_EQ((*kept)[place].chainIndex, (*learnt)[place].chainIndex) << "r" << number << " reader " << place;
        }
    };
    // Every other chain changes once it is learnt: its first reader leaves and joins again, under a new stamp.
    for (uint32_t number = 1; number <= CHAINS; ++number)
    {
        expectAsLearntAnew(number);
        if (number % 2 == 0)
        {
            CIRInstruction& first = *chains.GetUse(number, 0);
            chains.RemoveUse(number, first);
            ASSERT_TRUE(chains.AddUse(number, first).Succeeded());
        }
    }
    for (uint32_t number = 1; number <= CHAINS; ++number)
        expectAsLearntAnew(number);
}

} // namespace
} // namespace TARN::Test
