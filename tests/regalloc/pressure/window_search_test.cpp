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

TEST(WindowSearch, EvictsTheCheapestWindowAndNeverWhatIsReadNow)
{
    // r1 to r4 in registers 0 to 3; r1 is read at 4, r2 at 6, r3 at 8, r4 at 9, all in the one block.
    SAssignerRig rig("r1 = ; r2 = ; r3 = ; r4 = ; store r1 ; store r2 ; store r3 ; store r4", 4);
    rig.BuildIntervals();
    rig.MakeAssigners();
    for (uint32_t number = 1; number <= 4; ++number)
        rig.main->CommitRegister(*rig.table->GetInterval(number), static_cast<int32_t>(number - 1));
    CBasicBlock& block = *rig.graph.GetBlock(0);
    // Positions: the block starts at 0, r1 = at 1 ... the stores at 5 to 8.
    struct SCase
    {
        const char* name;
        uint32_t width;
        HALF_CLASS parity;
        SPositionPair position;
        int32_t expected;
        std::vector<uint32_t> evicted;
        /// Registers that the placement keeps off: they hold values that the walk does not see.
        std::vector<uint32_t> excluded = {};
    };
    const SCase cases[] = {
        {"the latest use", 1, HALF_CLASS::ANY, {5, 0}, 3, {4}},
        {"odd starts only", 1, HALF_CLASS::SECOND_PAIR, {5, 0}, 3, {4}},
        {"even starts only", 1, HALF_CLASS::FIRST_PAIR, {5, 0}, 2, {3}},
        {"two registers", 2, HALF_CLASS::ANY, {5, 0}, 2, {3, 4}},
        {"the latest use's register excluded", 1, HALF_CLASS::ANY, {5, 0}, 2, {3}, {3}},
        {"two registers, the last excluded", 2, HALF_CLASS::ANY, {5, 0}, 1, {2, 3}, {3}},
        // r4, placed ahead of its definition, and r3, which the instruction at 3 writes, hold nothing yet at 3 that a spill in
        // front of it could save.
        {"before the last definition", 1, HALF_CLASS::ANY, {3, 0}, 1, {2}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CArray<CLiveInterval*> evicted;
        int32_t first = CLiveInterval::NO_REGISTER;
        rig.main->ExcludedMask().reset();
        for (const uint32_t number : test.excluded)
            rig.main->ExcludedMask().set(number);
        ASSERT_TRUE(rig.main->WindowSearch(block, nullptr, test.width, test.parity, evicted, first, test.position).Succeeded());
        EXPECT_EQ(first, test.expected);
        std::vector<uint32_t> numbers;
        for (const CLiveInterval* interval : evicted)
            numbers.push_back(interval->virtualRegister);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(numbers, test.evicted);
    }
    rig.main->ExcludedMask().reset();
    // What the store at 5 reads is never evicted, nor anything when every window holds a value read there.
    EXPECT_EQ(rig.main->EvictionCost(*rig.table->GetInterval(1), block, {5, 0}), SPositionPair{});
    EXPECT_EQ(rig.main->EvictionCost(*rig.table->GetInterval(3), block, {5, 0}), (SPositionPair{2, 0}));
    CArray<CLiveInterval*> evicted;
    int32_t first = CLiveInterval::NO_REGISTER;
    EXPECT_EQ(rig.main->WindowSearch(block, nullptr, 4, HALF_CLASS::ANY, evicted, first, {5, 0}), ErrorCode::Failed());
    EXPECT_EQ(rig.main->WindowSearch(block, nullptr, 5, HALF_CLASS::ANY, evicted, first, {5, 0}), ErrorCode::Failed());
}

// Where a merge finds no room at the start of its block, the other merges there are no victims, though r50 is read last:
// the copies at the ends of the ways would still write what it left behind. A value that lives through the join is evicted
// instead, and where only merges hold the registers, the window search finds none.
TEST(WindowSearch, LeavesTheOtherMergesOfABlockAtItsStart)
{
    const std::string merges = "if L1 r32 ; r40 = ; else L2 ; L1: ; r41 = ; L2: ; endif ; phi r50 = r40 r41 ; "
                               "phi r51 = r40 r41 ; phi r52 = r40 r41 ; store r52 ; store r33 ; store r51 ; store r50";
    for (const bool isThroughValueHeld : {true, false})
    {
        SCOPED_TRACE(isThroughValueHeld ? "r33 held" : "only merges held");
        SAssignerRig rig("r32 = ; r33 = ; " + merges, isThroughValueHeld ? 3 : 2);
        rig.BuildIntervals();
        rig.MakeAssigners();
        ASSERT_TRUE(rig.main->EnsureBlockMatrix().Succeeded());
        uint32_t next = 0;
        for (const uint32_t number : {33u, 50u, 51u})
        {
            if (number != 33 || isThroughValueHeld)
                rig.main->CommitRegister(*rig.table->GetInterval(number), static_cast<int32_t>(next++));
        }
        const CLiveInterval& placed = *rig.table->GetInterval(52);
        ASSERT_TRUE(placed.HasRange());
        const SPositionPair start = placed.firstRange->start;
        ASSERT_EQ(rig.table->GetInterval(50)->firstRange->start, start);
        const CBasicBlock& join = *rig.ir.chains->GetDefinition(52)->Block();
        CArray<CLiveInterval*> evicted;
        int32_t first = CLiveInterval::NO_REGISTER;
        const ErrorCode status = rig.main->WindowSearch(join, &placed, 1, HALF_CLASS::ANY, evicted, first, start);
        if (!isThroughValueHeld)
        {
            EXPECT_EQ(status, ErrorCode::Failed());
            continue;
        }
        ASSERT_TRUE(status.Succeeded());
        EXPECT_EQ(first, 0);
        ASSERT_EQ(evicted.Size(), 1u);
        EXPECT_EQ(evicted[0]->virtualRegister, 33u);
    }
}

TEST(WindowSearch, WeighsAValueThatALongChainReadsByItsNearestReaderAhead)
{
    // r1 is read forty times in the one block, every third position from 2 on; a value of its own lies between each two.
    std::string text = "r1 = ";
    for (uint32_t reader = 0; reader < 40; ++reader)
        text += " ; store r1 ; r" + std::to_string(reader + 2) + " = ; store r" + std::to_string(reader + 2);
    SAssignerRig rig(text);
    rig.BuildIntervals();
    rig.MakeAssigners();
    const CBasicBlock& block = *rig.graph.GetBlock(0);
    const CLiveInterval& value = *rig.table->GetInterval(1);
    struct SCase
    {
        const char* name;
        SPositionPair position;
        SPositionPair expected;
    };
    const SCase cases[] = {
        {"before the first reader", {1, 1}, {1, 0}},
        {"between two readers", {6, 0}, {2, 0}},
        {"past the sub-positions of a position", {9, SPositionPair::LAST_SUB_POSITION}, {2, 0}},
        {"read at the position itself", {35, 0}, {}},
        {"after the last reader", {120, 0}, {}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(rig.main->EvictionCost(value, block, test.position), test.expected);
    }
    // The reader at 5 gives its value up: the next one ahead is at 8.
    CIRInstruction* second = nullptr;
    for (CIRInstruction& user : rig.ir.chains->BeginUses(1))
    {
        if (rig.client->GetInstructionPosition(user) == SPositionPair{5, 0})
            second = &user;
    }
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(rig.main->EvictionCost(value, block, {3, 0}), (SPositionPair{2, 0}));
    rig.ir.chains->RemoveUse(1, *second);
    EXPECT_EQ(rig.main->EvictionCost(value, block, {3, 0}), (SPositionPair{5, 0}));
    ASSERT_TRUE(rig.ir.chains->AddUse(1, *second).Succeeded());
    EXPECT_EQ(rig.main->EvictionCost(value, block, {3, 0}), (SPositionPair{2, 0}));
}

TEST(WindowSearch, WeighsALongChainOverSeveralBlocksAsAWalkOfItsChain)
{
    // r1 is read in the first block, in the conditional's arm and after it. Readers added at the end lie farther than every
    // nearest one, so a chain long enough to have its positions kept must give what the walk of the short one gives.
    const std::string shape = "r1 = ; r2 = ; store r1 ; if L1 r2 ; store r1 ; r3 = ; store r3 ; L1: ; endif ; r4 = ; store r1";
    std::string longText = shape;
    for (uint32_t reader = 0; reader < CReaderPositions::LONG_CHAIN; ++reader)
        longText += " ; store r1";
    SAssignerRig shortRig(shape + " ; store r4");
    SAssignerRig longRig(longText + " ; store r4");
    for (SAssignerRig* rig : {&shortRig, &longRig})
    {
        rig->BuildIntervals();
        rig->MakeAssigners();
        ASSERT_TRUE(rig->main->EnsureBlockMatrix().Succeeded());
    }
    ASSERT_EQ(shortRig.graph.GetBlockCount(), longRig.graph.GetBlockCount());
    // Up to the last reader of the short chain: past it the added readers are the nearest.
    SPositionPair lastReader;
    for (const CIRInstruction& user : shortRig.ir.chains->BeginUses(1))
        lastReader = std::max(lastReader, shortRig.client->GetInstructionPosition(user));
    uint32_t compared = 0;
    for (uint32_t index = 0; index < shortRig.graph.GetBlockCount(); ++index)
    {
        const CBasicBlock& shortBlock = *shortRig.graph.GetBlock(index);
        const CBasicBlock& longBlock = *longRig.graph.GetBlock(index);
        const SPositionPair start = shortRig.client->GetBlockStart(shortBlock.Id());
        const SPositionPair end = shortRig.client->GetBlockEnd(shortBlock.Id());
        for (uint32_t position = start.position; position <= end.position && position <= lastReader.position; ++position)
        {
            for (const uint32_t sub : {0u, SPositionPair::LAST_SUB_POSITION})
            {
                if (lastReader < SPositionPair{position, sub})
                    continue;
                SCOPED_TRACE(::testing::Message() << "block " << index << " at " << position << "." << sub);
                const SPositionPair at = {position, sub};
                EXPECT_EQ(longRig.main->EvictionCost(*longRig.table->GetInterval(1), longBlock, at),
                          shortRig.main->EvictionCost(*shortRig.table->GetInterval(1), shortBlock, at));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 8u);
    // A reader that leaves the long chain is no longer counted: the one in the arm, seen from the first block.
    CIRInstruction* armReader = nullptr;
    const CBasicBlock* arm = longRig.graph.GetBlock(1);
    for (CIRInstruction& user : longRig.ir.chains->BeginUses(1))
    {
        if (user.Block() == arm)
            armReader = &user;
    }
    ASSERT_NE(armReader, nullptr);
    const CBasicBlock& first = *longRig.graph.GetBlock(0);
    const SPositionPair ahead = longRig.client->GetBlockEnd(first.Id());
    const SPositionPair before = longRig.main->EvictionCost(*longRig.table->GetInterval(1), first, ahead);
    longRig.ir.chains->RemoveUse(1, *armReader);
    EXPECT_LT(before, longRig.main->EvictionCost(*longRig.table->GetInterval(1), first, ahead));
    ASSERT_TRUE(longRig.ir.chains->AddUse(1, *armReader).Succeeded());
    EXPECT_EQ(longRig.main->EvictionCost(*longRig.table->GetInterval(1), first, ahead), before);
}

TEST(WindowSearch, FillsTheBlockDistancesOfALongChainWhereTheWalkWould)
{
    // The distances are taken from the blocks as they stand when the table is first asked. Weighing r1 in the first block
    // asks it only where a reader in another block comes before the one at the position itself or in this block in the
    // chain's order, so after the first block loses an instruction a long chain must have left the table as the walk did.
    const std::string shape = "r1 = ; r2 = ; r5 = ; store r1 ; store r5 ; if L1 r2 ; store r1 ; L1: ; endif ; store r1";
    std::string longText = shape;
    for (uint32_t reader = 0; reader < CReaderPositions::LONG_CHAIN; ++reader)
        longText += " ; store r1";
    const auto readerInFirstBlock = [](SAssignerRig& rig) {
        CIRInstruction* found = nullptr;
        for (CIRInstruction& user : rig.ir.chains->BeginUses(1))
        {
            if (user.Block() == rig.graph.GetBlock(0))
                found = &user;
        }
        return found;
    };
    uint32_t filledBefore = 0;
    uint32_t filledAfter = 0;
    for (const bool isReaderFirst : {false, true})
    {
        SAssignerRig probe(shape);
        probe.BuildIntervals();
        const SPositionPair start = probe.client->GetBlockStart(probe.graph.GetBlock(0)->Id());
        const SPositionPair end = probe.client->GetBlockEnd(probe.graph.GetBlock(0)->Id());
        for (uint32_t position = start.position; position <= end.position; ++position)
        {
            for (const uint32_t sub : {0u, SPositionPair::LAST_SUB_POSITION})
            {
                SCOPED_TRACE(::testing::Message()
                             << (isReaderFirst ? "reader first" : "as built") << " at " << position << "." << sub);
                SAssignerRig shortRig(shape);
                SAssignerRig longRig(longText);
                std::vector<uint32_t> distances[2];
                SPositionPair costs[2];
                uint32_t firstSize = 0;
                uint32_t side = 0;
                for (SAssignerRig* rig : {&shortRig, &longRig})
                {
                    rig->BuildIntervals();
                    rig->MakeAssigners();
                    ASSERT_TRUE(rig->main->EnsureBlockMatrix().Succeeded());
                    CIRInstruction* reader = readerInFirstBlock(*rig);
                    ASSERT_NE(reader, nullptr);
                    // A reader that rejoins the chain stands at its head.
                    if (isReaderFirst)
                    {
                        rig->ir.chains->RemoveUse(1, *reader);
                        ASSERT_TRUE(rig->ir.chains->AddUse(1, *reader).Succeeded());
                    }
                    CBasicBlock& first = *rig->graph.GetBlock(0);
                    costs[side] = rig->main->EvictionCost(*rig->table->GetInterval(1), first, {position, sub});
                    firstSize = first.Instructions().Size();
                    first.RemoveInstruction(first.begin());
                    for (uint32_t to = 0; to < rig->graph.GetBlockCount(); ++to)
                        distances[side].push_back(rig->main->GetBlockMatrix()->GetDistance(first.Id(), to));
                    ++side;
                }
                EXPECT_EQ(costs[1], costs[0]);
                EXPECT_EQ(distances[1], distances[0]);
                // The walk filled the table before the block changed where the step into the arm still counts the lost
                // instruction.
                if (distances[0][shortRig.graph.GetBlock(1)->Id()] == firstSize + 1)
                    ++filledBefore;
                else
                    ++filledAfter;
            }
        }
    }
    EXPECT_GT(filledBefore, 0u);
    EXPECT_GT(filledAfter, 0u);
}

TEST(WindowSearch, WeighsLongChainsAsTheWalkOfTheirChainsInRandomPrograms)
{
    // Random programs of straight code and branches (the intervals of this allocator are built for code without loops),
    // with readers of two payload registers all through them and, at the end, readers enough of those and of a few values
    // to keep their chains' positions; the other values' chains are short. Once the distances are read, the nearest blocks are
    // searched: at every position of every block the cost must be the walk's, also after readers have left and rejoined the
    // chains.
    uint32_t compared = 0;
    for (uint32_t index = 0; index < 24; ++index)
    {
        const SRandomProgramShape shape{.seed = index * 11 + 5,
                                        .statements = 12 + index % 20,
                                        .liveValues = 3 + index % 6,
                                        .hasBranches = index % 4 != 0,
                                        .hasLoops = false,
                                        .hasWideValues = false};
        SCOPED_TRACE(testing::Message() << "program " << index);
        CRandomAllocationProgram random(shape);
        std::vector<uint32_t> numbers = {2, 3};
        // Two payload registers are read all through the program, the more often the more statements.
        std::string text;
        uint32_t statement = 0;
        for (size_t from = 0, to = 0; from < random.MainText().size(); from = to)
        {
            to = std::min(random.MainText().find(" ; ", from), random.MainText().size());
            if (to != random.MainText().size())
                to += 3;
            text += random.MainText().substr(from, to - from);
            if (to != random.MainText().size() && ++statement % (2 + index % 3) == 0)
                text += "store r2 r3 ; ";
        }
        for (size_t at = text.find(" = "); at != std::string::npos; at = text.find(" = ", at + 1))
        {
            const size_t name = text.rfind('r', at);
            const std::string digits = text.substr(name + 1, at - name - 1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const auto number = static_cast<uint32_t>(std::stoul(digits));
            if (std::find(numbers.begin(), numbers.end(), number) == numbers.end())
                numbers.push_back(number);
        }
        // The first few values read at the end too; the others keep short chains.
        std::string longText = text;
        for (uint32_t reader = 0; reader < CReaderPositions::LONG_CHAIN; ++reader)
            longText += " ; store r" + std::to_string(numbers[reader % std::min<size_t>(numbers.size(), 5)]) + " r2";
        SAssignerRig rig(longText, 128, 2);
        for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
        {
            for (CIRInstruction& instruction : *block)
                random.Shape(instruction);
        }
        rig.BuildIntervals();
        rig.MakeAssigners();
        ASSERT_TRUE(rig.main->EnsureBlockMatrix().Succeeded());
        if (rig.main->GetBlockMatrix())
            static_cast<void>(rig.main->GetBlockMatrix()->GetDistance(0, 0));
        const auto compareEverywhere = [&] {
            for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
            {
                const SPositionPair start = rig.client->GetBlockStart(block->Id());
                const SPositionPair end = rig.client->GetBlockEnd(block->Id());
                for (uint32_t position = start.position; position <= end.position; ++position)
                {
                    for (const uint32_t sub : {0u, 1u, SPositionPair::LAST_SUB_POSITION})
                    {
                        for (const uint32_t number : numbers)
                        {
                            const CLiveInterval& value = *rig.table->GetInterval(number);
                            // Up to its start a value holds nothing to evict, whatever its readers.
                            const SPositionPair at = {position, sub};
                            const SPositionPair expected = value.HasRange() && at <= value.firstRange->start
                                                               ? SPositionPair{}
                                                               : rig.main->ChainWalkEvictionCost(value, *block, at);
                            ASSERT_EQ(rig.main->EvictionCost(value, *block, at), expected)
                                << "r" << number << " in B" << block->Id() << " at " << position << "." << sub;
                            ++compared;
                        }
                    }
                }
            }
        };
        // The long chains' readers grouped by block, against a plain filter of the readers for each block.
        const auto compareGrouping = [&] {
            CReaderPositions positions;
            for (const uint32_t number : numbers)
            {
                const auto chain = positions.FindChain(*rig.ir.chains, *rig.client, nullptr, number);
                if (!chain)
                    continue;
                std::optional<int64_t> least;
                uint32_t grouped = 0;
                for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
                {
                    std::vector<uint32_t> expected;
                    for (uint32_t place = 0; place < chain->readers.size(); ++place)
                    {
                        if (chain->readers[place].block != block.Get())
                            continue;
                        expected.push_back(place);
                        const int64_t into =
                            int64_t{chain->readers[place].position.position} - rig.client->GetBlockStart(block->Id()).position;
                        least = std::min(least.value_or(into), into);
                    }
                    const std::span<const uint32_t> found = chain->InBlock(block->Id());
                    ASSERT_EQ(std::vector<uint32_t>(found.begin(), found.end()), expected)
                        << "r" << number << " in B" << block->Id();
                    grouped += static_cast<uint32_t>(found.size());
                }
                EXPECT_EQ(grouped, chain->byBlock.size()) << "r" << number;
                EXPECT_EQ(chain->leastIntoBlock, least.value_or(0)) << "r" << number;
            }
        };
        compareEverywhere();
        compareGrouping();
        // Blocks numbered against the order of the code, so that their readers come in runs out of the order of the ids.
        const uint32_t blockCount = rig.graph.GetBlockCount();
        for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
            block->SetId(blockCount - 1 - block->Id());
        compareGrouping();
        for (const CRefPtr<CBasicBlock>& block : rig.graph.Blocks())
            block->SetId(blockCount - 1 - block->Id());
        // Every third reader leaves its chain and rejoins it at the head.
        for (const uint32_t number : numbers)
        {
            std::vector<CIRInstruction*> readers;
            for (CIRInstruction& user : rig.ir.chains->BeginUses(number))
                readers.push_back(&user);
            for (uint32_t place = 0; place < readers.size(); place += 3)
                rig.ir.chains->RemoveUse(number, *readers[place]);
            for (uint32_t place = 0; place < readers.size(); place += 6)
                ASSERT_TRUE(rig.ir.chains->AddUse(number, *readers[place]).Succeeded());
        }
        compareEverywhere();
        compareGrouping();
    }
    EXPECT_GT(compared, 5000u);
}

} // namespace
} // namespace TARN::Test
