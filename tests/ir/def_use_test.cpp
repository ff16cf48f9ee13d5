#include "ir/def_use.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/test_instruction.h"

#include <algorithm>
#include <random>
#include <vector>

namespace TARN
{
namespace
{

class DefUseChains : public testing::Test
{
protected:
    DefUseChains()
    {
        EXPECT_TRUE(pool.Initialize());
        for (uint32_t index = 0; index < g_cUsers; ++index)
            users.push_back(MakeTestInstruction(pool, IR_OPCODE::MOV, {}));
        EXPECT_TRUE(std::ranges::all_of(users, [](const auto& user) { return user != nullptr; }));
    }

    /// Each chain as the chains walk it, newest reader first.
    std::vector<std::vector<CIRInstruction*>> Walk(uint32_t registers) const
    {
        std::vector<std::vector<CIRInstruction*>> walked(registers);
        for (uint32_t number = 0; number < registers; ++number)
        {
            for (CIRInstruction& user : chains->BeginUses(number))
                walked[number].push_back(&user);
        }
        return walked;
    }

    static constexpr uint32_t g_cUsers = 400;
    CObjectPool pool;
    std::vector<CRefPtr<CTestInstruction>> users;
    CRefPtr<CDefUseChains> chains = CDefUseChains::Create(2);
};

// Few registers with long chains, and enough links coming and going that the lookup of links grows several times and
// closes many gaps: the chains must hold what plain lists hold, in the same order, each reader once.
TEST_F(DefUseChains, RandomEditsKeepWhatPlainListsKeep)
{
    constexpr uint32_t cRegisters = 5;
    std::vector<std::vector<CIRInstruction*>> model(cRegisters);
    std::mt19937 random(16);
    for (uint32_t step = 0; step < 60000; ++step)
    {
        const uint32_t number = random() % cRegisters;
        CIRInstruction* user = users[random() % g_cUsers].Get();
        std::vector<CIRInstruction*>& chain = model[number];
        const auto found = std::ranges::find(chain, user);
        // Growing most of the time, so that the chains become long, with a run of removals now and then.
        const bool removing = step % 9000 > 7000 ? random() % 4 != 0 : random() % 3 == 0;
        if (step % 20000 == 19999)
        {
            // The readers have no sources, so that renaming only takes them off the chain.
            ASSERT_TRUE(chains->ReplaceAllUses(number, (number + 1) % cRegisters).Succeeded());
            chain.clear();
        }
        else if (removing)
        {
            EXPECT_EQ(chains->HasUse(number, *user), found != chain.end());
            chains->RemoveUse(number, *user);
            if (found != chain.end())
                chain.erase(found);
        }
        else
        {
            ASSERT_TRUE(chains->AddUse(number, *user).Succeeded());
            if (found == chain.end())
                chain.insert(chain.begin(), user);
        }
        if (step % 997 == 0)
        {
            ASSERT_EQ(Walk(cRegisters), model) << "after step " << step;
            // The counting queries stop at their limits, on either side of the chain's length.
            for (uint32_t each = 0; each < cRegisters; ++each)
            {
                const auto length = static_cast<uint32_t>(model[each].size());
                EXPECT_EQ(chains->CountUses(each), length);
                for (const uint32_t count : {0u, 1u, length - std::min(length, 1u), length, length + 1})
                {
                    EXPECT_EQ(chains->HasUseCount(each, count), count == length) << each << " " << count;
                    EXPECT_EQ(chains->HasMoreUsesThan(each, count), length > count) << each << " " << count;
                }
            }
        }
    }
    EXPECT_EQ(Walk(cRegisters), model);
    for (uint32_t number = 0; number < cRegisters; ++number)
    {
        for (const CRefPtr<CTestInstruction>& user : users)
            EXPECT_EQ(chains->HasUse(number, *user), std::ranges::find(model[number], user.Get()) != model[number].end());
    }
}

// The lookup of links at its fullest, just before it would double: one reader on many registers makes a single run of equal
// hashes that wraps around the end, many readers make runs that meet. Taking the links off in a random order must close
// every gap so that each link left is still found and none taken off is.
TEST_F(DefUseChains, TheFullestLookupFindsEveryLinkLeftAsItEmpties)
{
    struct SCase
    {
        uint32_t readers;
        uint32_t registers;
    };
    // Each count of links is three quarters of a lookup's size.
    for (const SCase each : {SCase{1, 48}, SCase{6, 8}, SCase{12, 8}, SCase{24, 8}, SCase{3, 64}})
    {
        CRefPtr<CDefUseChains> fresh = CDefUseChains::Create(each.registers);
        ASSERT_TRUE(fresh);
        std::vector<std::pair<uint32_t, CIRInstruction*>> linked;
        for (uint32_t reader = 0; reader < each.readers; ++reader)
        {
            for (uint32_t number = 0; number < each.registers; ++number)
            {
                ASSERT_TRUE(fresh->AddUse(number, *users[reader]).Succeeded());
                linked.emplace_back(number, users[reader].Get());
            }
        }
        std::mt19937 random(each.readers * 100 + each.registers);
        std::ranges::shuffle(linked, random);
        for (uint32_t taken = 0; taken <= linked.size(); ++taken)
        {
            for (uint32_t index = 0; index < linked.size(); ++index)
            {
                const auto [number, user] = linked[index];
                ASSERT_EQ(fresh->HasUse(number, *user), index >= taken)
                    << each.readers << " readers, " << each.registers << " registers, " << taken << " taken";
            }
            if (taken < linked.size())
                fresh->RemoveUse(linked[taken].first, *linked[taken].second);
        }
    }
}

// Moving a reader between chains, sometimes onto a chain it already stands on, leaves every chain in the order that adding
// the reader to the new register and removing it from the old one gives, and changes the same chains' stamps, whether or
// not the move is told that the reader is not on the new chain.
TEST_F(DefUseChains, MovingAReaderKeepsTheOrderOfAnAddAndARemove)
{
    constexpr uint32_t cRegisters = 6;
    CRefPtr<CDefUseChains> reference = CDefUseChains::Create(2);
    ASSERT_TRUE(reference);
    std::mt19937 random(17);
    const auto stamps = [&](const CDefUseChains& of) {
        std::vector<uint64_t> taken;
        for (uint32_t number = 0; number < cRegisters; ++number)
            taken.push_back(of.GetChainStamp(number));
        return taken;
    };
    const auto walkReference = [&] {
        std::vector<std::vector<CIRInstruction*>> walked(cRegisters);
        for (uint32_t each = 0; each < cRegisters; ++each)
        {
            for (CIRInstruction& user : reference->BeginUses(each))
                walked[each].push_back(&user);
        }
        return walked;
    };
    uint32_t moves = 0;
    uint32_t movesOntoAReader = 0;
    for (uint32_t step = 0; step < 40000; ++step)
    {
        const uint32_t number = random() % cRegisters;
        const uint32_t choice = random() % 8;
        const std::vector<uint64_t> before = stamps(*chains);
        const std::vector<uint64_t> referenceBefore = stamps(*reference);
        if (choice < 3 || chains->CountUses(number) == 0)
        {
            CIRInstruction& user = *users[random() % g_cUsers];
            ASSERT_TRUE(chains->AddUse(number, user).Succeeded());
            ASSERT_TRUE(reference->AddUse(number, user).Succeeded());
        }
        else if (choice == 3)
        {
            CIRInstruction& user = *users[random() % g_cUsers];
            chains->RemoveUse(number, user);
            reference->RemoveUse(number, user);
        }
        else
        {
            // Any reader of the chain, its first and last ones included.
            CUseIterator use = chains->BeginUses(number);
            for (uint32_t skip = random() % chains->CountUses(number); skip > 0; --skip)
                use.Next();
            const uint32_t to = (number + 1 + random() % (cRegisters - 1)) % cRegisters;
            CIRInstruction& user = *use;
            const bool isOnIt = chains->HasUse(to, user);
            movesOntoAReader += isOnIt ? 1 : 0;
            // Half the moves of a reader that is not on the new chain yet say so, and the index is not searched.
            if (!isOnIt && random() % 2 == 0)
                ASSERT_TRUE(chains->MoveUseOntoChainWithout(use, to).Succeeded());
            else
                ASSERT_TRUE(chains->MoveUse(use, to).Succeeded());
            ASSERT_TRUE(reference->AddUse(to, user).Succeeded());
            reference->RemoveUse(number, user);
            ++moves;
        }
        const std::vector<uint64_t> after = stamps(*chains);
        const std::vector<uint64_t> referenceAfter = stamps(*reference);
        for (uint32_t each = 0; each < cRegisters; ++each)
            ASSERT_EQ(after[each] != before[each], referenceAfter[each] != referenceBefore[each]) << "step " << step;
        if (step % 101 == 0)
        {
            ASSERT_EQ(Walk(cRegisters), walkReference()) << "after step " << step;
        }
    }
    for (uint32_t number = 0; number < cRegisters; ++number)
    {
        for (const CRefPtr<CTestInstruction>& user : users)
            EXPECT_EQ(chains->HasUse(number, *user), reference->HasUse(number, *user));
    }
    EXPECT_GT(moves, 10000u);
    EXPECT_GT(movesOntoAReader, 1000u);

    // A move onto a chain that holds the reader already frees a link, which must leave the lookup of links too. Every
    // chain full, then readers moved off until most links are free, then every chain full again, several times over, needs
    // no larger lookup nor anything else allocated: a link freed while still counted in the lookup would make it grow.
    const auto fill = [&] {
        for (uint32_t number = 0; number < cRegisters; ++number)
        {
            for (const CRefPtr<CTestInstruction>& user : users)
            {
                ASSERT_TRUE(chains->AddUse(number, *user).Succeeded());
                ASSERT_TRUE(reference->AddUse(number, *user).Succeeded());
            }
        }
    };
    fill();
    TARN::Test::CAllocationWatch watch;
    for (uint32_t round = 0; round < 10; ++round)
    {
        for (uint32_t freed = 0; freed < (cRegisters - 1) * g_cUsers * 9 / 10;)
        {
            const uint32_t number = random() % cRegisters;
            const uint32_t length = chains->CountUses(number);
            if (length == 0)
                continue;
            CUseIterator use = chains->BeginUses(number);
            for (uint32_t skip = random() % length; skip > 0; --skip)
                use.Next();
            const uint32_t to = (number + 1 + random() % (cRegisters - 1)) % cRegisters;
            CIRInstruction& user = *use;
            freed += chains->HasUse(to, user) ? 1 : 0;
            ASSERT_TRUE(chains->MoveUse(use, to).Succeeded());
            ASSERT_TRUE(reference->AddUse(to, user).Succeeded());
            reference->RemoveUse(number, user);
        }
        fill();
    }
    EXPECT_EQ(watch.Attempts(), 0u);
    EXPECT_EQ(Walk(cRegisters), walkReference());
}

// A refused allocation, when the lookup of links has to grow, leaves the chains as they were.
TEST_F(DefUseChains, AUseThatCannotBeAddedLeavesTheChainsAlone)
{
    for (uint32_t index = 0; index < g_cUsers; ++index)
    {
        const std::vector<std::vector<CIRInstruction*>> before = Walk(2);
        {
            TARN::Test::CAllocationWatch watch;
            watch.FailAll();
            if (chains->AddUse(index % 2, *users[index]).Succeeded())
                continue;
        }
        EXPECT_EQ(Walk(2), before);
        EXPECT_FALSE(chains->HasUse(index % 2, *users[index]));
        ASSERT_TRUE(chains->AddUse(index % 2, *users[index]).Succeeded());
    }
    EXPECT_EQ(chains->CountUses(0) + chains->CountUses(1), g_cUsers);
    for (uint32_t index = 0; index < g_cUsers; ++index)
        EXPECT_TRUE(chains->HasUse(index % 2, *users[index]));
}

// Released chains give their tables back and read as empty, with tracking off; the reset that starts them again makes room
// for as many links as they held, so that rebuilding the same chains allocates nothing more.
TEST_F(DefUseChains, ReleasedChainsReadEmptyAndAResetMakesRoomForWhatTheyHeld)
{
    chains->SetTracking(true);
    ASSERT_TRUE(chains->SetDefinition(1, users[0].Get()).Succeeded());
    for (uint32_t index = 0; index < g_cUsers; ++index)
        ASSERT_TRUE(chains->AddUse(index % 2, *users[index]).Succeeded());
    {
        TARN::Test::CAllocationWatch watch;
        chains->ReleaseTables();
        EXPECT_LT(watch.LiveBlocks(), 0);
    }
    EXPECT_FALSE(chains->IsTracking());
    EXPECT_EQ(chains->GetDefinition(1), nullptr);
    EXPECT_EQ(Walk(2), std::vector<std::vector<CIRInstruction*>>(2));
    EXPECT_FALSE(chains->HasUse(0, *users[0]));

    ASSERT_TRUE(chains->Reset(2).Succeeded());
    TARN::Test::CAllocationWatch watch;
    for (uint32_t index = 0; index < g_cUsers; ++index)
        ASSERT_TRUE(chains->AddUse(index % 2, *users[index]).Succeeded());
    EXPECT_EQ(watch.Attempts(), 0u);
    EXPECT_EQ(chains->CountUses(0) + chains->CountUses(1), g_cUsers);
}

// A reset told how many links to expect makes room for them all at once.
TEST_F(DefUseChains, AResetMakesRoomForTheLinksThatItIsTold)
{
    ASSERT_TRUE(chains->Reset(0, g_cUsers).Succeeded());
    TARN::Test::CAllocationWatch watch;
    for (uint32_t index = 0; index < g_cUsers; ++index)
        ASSERT_TRUE(chains->AddUse(0, *users[index]).Succeeded());
    EXPECT_EQ(watch.Attempts(), 0u);
    EXPECT_EQ(chains->CountUses(0), g_cUsers);
}

} // namespace
} // namespace TARN
