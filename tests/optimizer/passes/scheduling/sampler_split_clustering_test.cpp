#include "optimizer/passes/scheduling/sampler_split_clustering.h"

#include "ir/kinds/sampler/sampler_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

// A block is written as a list of instruction names: `sN` a sampler message writing rN and reading r(N + 20), `pN` a
// split of rN into r4N and r5N, `cN` the computation of rN from r1, `cN=A` from rA, `cN=A+B` from rA and rB, `x` a store
// that nothing depends on. Nothing in the block defines r1.

enum class NAMED_KIND
{
    SAMPLE,
    SPLIT,
    COMPUTE,
    STORE,
};

struct SNamedInstruction
{
    NAMED_KIND kind;
    std::vector<uint32_t> destinations;
    std::vector<uint32_t> sources; ///< in the order of the instruction's source slots
};

SNamedInstruction ParseName(const std::string& name)
{
    const size_t equals = name.find('=');
    const std::string number = name.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
    switch (name[0])
    {
    case 's':
        return {
            NAMED_KIND::SAMPLE, {static_cast<uint32_t>(std::stoul(number))}, {static_cast<uint32_t>(std::stoul(number) + 20)}};
    case 'p':
        return {NAMED_KIND::SPLIT,
                {static_cast<uint32_t>(std::stoul("4" + number)), static_cast<uint32_t>(std::stoul("5" + number))},
                {static_cast<uint32_t>(std::stoul(number))}};
    case 'c': {
        SNamedInstruction compute = {NAMED_KIND::COMPUTE, {static_cast<uint32_t>(std::stoul(number))}, {1}};
        if (equals != std::string::npos)
        {
            compute.sources.clear();
            size_t start = equals + 1;
            for (size_t plus = name.find('+', start); plus != std::string::npos; plus = name.find('+', start))
            {
                compute.sources.push_back(static_cast<uint32_t>(std::stoul(name.substr(start, plus - start))));
                start = plus + 1;
            }
            compute.sources.push_back(static_cast<uint32_t>(std::stoul(name.substr(start))));
        }
        return compute;
    }
    default: return {NAMED_KIND::STORE, {}, {1}};
    }
}

std::string Spaced(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

struct SClustered
{
    std::string order;
    bool moved = false;
};

/// Builds the block in an optimizer of its own and runs the pass on it.
void ClusterNamedBlock(const std::vector<std::string>& names, SClustered& result)
{
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D);
    CTestTranslator translator(target, 8, false);
    translator.text = "end";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
    std::map<const CIRInstruction*, std::string> nameOf;
    std::vector<CIRInstructionRef> made;
    optimizer->Chains().SetTracking(true);
    CBasicBlock& block = *optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0);
    for (const std::string& name : names)
    {
        const SNamedInstruction named = ParseName(name);
        std::string destinations;
        for (const uint32_t destination : named.destinations)
            destinations += "r" + std::to_string(destination) + " ";
        std::string sources;
        for (const uint32_t source : named.sources)
            sources += " r" + std::to_string(source);
        CIRInstructionRef instruction;
        switch (named.kind)
        {
        case NAMED_KIND::SAMPLE: {
            CRefPtr<CIRSamplerInstruction> sample;
            ASSERT_TRUE(CreateSamplerInstruction(sample, optimizer->Pool(), target.GetWorkarounds(), target.GetPlatform(),
                                                 {.opcode = IR_OPCODE::SAMPLE, .coordinateCount = 2})
                            .Succeeded());
            for (SIROperand& source : sample->SourceSlots())
                source.SetRegisterCount(0);
            sample->SetDestinationRegister(0, named.destinations[0]);
            sample->Source(0) = SIROperand::MakeSource(named.sources[0]);
            instruction = sample;
            break;
        }
        case NAMED_KIND::SPLIT:
            instruction =
                MakeTestInstruction(optimizer->Pool(), IR_OPCODE::SPLIT, {.sources = 1, .destinations = 2}, 8, IR_KIND::SPLIT);
            break;
        case NAMED_KIND::COMPUTE:
            instruction = MakeTestInstruction(optimizer->Pool(), IR_OPCODE::ADD_F32,
                                              {.sources = static_cast<uint32_t>(named.sources.size()), .destinations = 1});
            break;
        case NAMED_KIND::STORE:
            instruction = MakeTestInstruction(optimizer->Pool(), IR_OPCODE::STORE_RAW, {.sources = 1}, 8, IR_KIND::MEMORY_WRITE);
            break;
        }
        ASSERT_TRUE(instruction);
        if (named.kind != NAMED_KIND::SAMPLE)
            SetOperands(*instruction, destinations + "=" + sources);
        nameOf[instruction.Get()] = name;
        made.push_back(instruction);
        ASSERT_TRUE(block.InsertInstructionBefore(block.end().Previous(), instruction).Succeeded());
    }

    ASSERT_TRUE(RunPass<CSamplerSplitClusteringPass>(*optimizer, [&](CSamplerSplitClusteringPass& pass) {
                    pass.Run(result.moved);
                    return ErrorCode::Ok();
                }).Succeeded());
    std::vector<std::string> order;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (nameOf.contains(&instruction))
            order.push_back(nameOf[&instruction]);
    }
    result.order = Spaced(order);
    // Only places change: every instruction is still in the block and in the chains.
    EXPECT_EQ(block.Instructions().Size(), names.size() + 1);
    for (const CIRInstructionRef& instruction : made)
    {
        if (instruction->GetDestinationCount() > 0)
        {
            EXPECT_EQ(optimizer->Chains().GetDefinition(instruction->Destination(0).Register()), instruction.Get());
        }
    }
}

/// The clustering as plainly described, with none of the pass's shortcuts: a move walks the sources again along every path
/// that reaches them and asks of each instruction whether it stands before the anchor by walking the list from the start.
/// It stops only where a value comes back round to an instruction whose walk is under way, where the plain walk would
/// never end. A walk longer than `callLimit` gives up with no result.
class CPlainClustering
{
public:
    CPlainClustering(const std::vector<std::string>& names, uint64_t callLimit) : m_callLimit(callLimit)
    {
        for (const std::string& name : names)
        {
            m_nodes.push_back(m_list.insert(m_list.end(), m_instructions.size()));
            m_instructions.push_back(ParseName(name));
            for (const uint32_t destination : m_instructions.back().destinations)
                m_definitions[destination] = m_instructions.size() - 1;
        }
        // The block's last instruction, which ends the thread.
        m_nodes.push_back(m_list.insert(m_list.end(), m_instructions.size()));
        m_instructions.push_back({NAMED_KIND::STORE, {}, {}});
        m_walking.assign(m_instructions.size(), false);
    }

    std::optional<SClustered> Cluster(const std::vector<std::string>& names)
    {
        SClustered result;
        Node anchor = m_list.end();
        uint32_t grouped = 0;
        uint32_t distance = 0;
        for (Node node = m_list.begin(); node != m_list.end();)
        {
            const Node next = std::next(node);
            ++distance;
            if (IsSamplerResultSplit(*node))
            {
                if (grouped >= CSamplerSplitClusteringPass::g_cGroupSize)
                {
                    anchor = m_list.end();
                    grouped = 0;
                }
                ++grouped;
                if (anchor == m_list.end() || distance >= CSamplerSplitClusteringPass::g_cMaxDistance)
                {
                    anchor = next;
                    distance = 0;
                }
                else
                    Move(*node, anchor, result.moved);
            }
            node = next;
        }
        if (m_calls > m_callLimit)
            return std::nullopt;
        std::vector<std::string> order;
        for (const size_t instruction : m_list)
        {
            if (instruction < names.size())
                order.push_back(names[instruction]);
        }
        result.order = Spaced(order);
        return result;
    }

private:
    using Node = std::list<size_t>::iterator;

    std::optional<size_t> Definition(uint32_t reg) const
    {
        const auto found = m_definitions.find(reg);
        return found == m_definitions.end() ? std::nullopt : std::optional<size_t>(found->second);
    }

    bool IsSamplerResultSplit(size_t instruction) const
    {
        const SNamedInstruction& split = m_instructions[instruction];
        if (split.kind != NAMED_KIND::SPLIT)
            return false;
        const std::optional<size_t> definition = Definition(split.sources[0]);
        return definition && m_instructions[*definition].kind == NAMED_KIND::SAMPLE;
    }

    bool IsBeforeAnchor(size_t instruction, Node anchor) const
    {
        for (auto node = m_list.begin(); node != m_list.end() && node != anchor; ++node)
        {
            if (*node == instruction)
                return true;
        }
        return false;
    }

    void Move(size_t instruction, Node& anchor, bool& moved)
    {
        if (++m_calls > m_callLimit || m_walking[instruction])
            return;
        m_walking[instruction] = true;
        for (const uint32_t source : m_instructions[instruction].sources)
        {
            if (const std::optional<size_t> definition = Definition(source))
                Move(*definition, anchor, moved);
        }
        m_walking[instruction] = false;
        if (anchor != m_list.end() && *anchor == instruction)
            ++anchor;
        else if (!IsBeforeAnchor(instruction, anchor))
        {
            m_list.splice(anchor, m_list, m_nodes[instruction]);
            moved = true;
        }
    }

    std::list<size_t> m_list;
    std::vector<Node> m_nodes;
    std::vector<SNamedInstruction> m_instructions;
    std::map<uint32_t, size_t> m_definitions;
    std::vector<bool> m_walking;
    uint64_t m_callLimit;
    uint64_t m_calls = 0;
};

struct SClusterCase
{
    const char* name;
    std::vector<std::string> block;
    std::string clustered; ///< worked out by hand
    bool moves;
};

/// `depth` diamonds stacked on r100: level k computes two values from the level below and joins them in r(100 + 3k), so
/// r100 is reached along 2^depth paths; r31, the coordinate of s11, is computed from the top. The two values of a level
/// stand in the block in the order opposite to the one in which they are read.
std::vector<std::string> MakeDiamonds(uint32_t depth)
{
    std::vector<std::string> chain = {"c100"};
    for (uint32_t level = 1; level <= depth; ++level)
    {
        const std::string below = std::to_string(100 + 3 * level - 3);
        const std::string left = std::to_string(100 + 3 * level - 2);
        const std::string right = std::to_string(100 + 3 * level - 1);
        chain.push_back("c" + right + "=" + below);
        chain.push_back("c" + left + "=" + below);
        chain.push_back("c" + std::to_string(100 + 3 * level) + "=" + left + "+" + right);
    }
    chain.push_back("c31=" + std::to_string(100 + 3 * depth));
    return chain;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> joined;
    for (const std::vector<std::string>& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

/// The diamonds as the walk moves them: sources in the order in which they are read, each once.
std::string MovedDiamonds(uint32_t depth)
{
    std::vector<std::string> chain = MakeDiamonds(depth);
    for (size_t level = 1; level + 2 < chain.size(); level += 3)
        std::swap(chain[level], chain[level + 1]);
    return Spaced(chain);
}

constexpr uint32_t g_cDiamondDepth = 40;
/// Walks that the plain clustering may take on one block; the diamonds need about 2^40.
constexpr uint64_t g_cPlainCallLimit = 2'000'000;

const SClusterCase g_cClusterCases[] = {
    {"ClusteredMessagesStay", {"s10", "s11", "s12", "x", "p10", "p11", "p12"}, "s10 s11 s12 x p10 p11 p12", false},
    // The splits follow their messages, and the messages the computation of their coordinates.
    {"SplitsMoveUpWithTheirSources",
     {"s10", "p10", "x", "c31", "s11", "p11", "x", "c32", "s12", "p12"},
     "s10 p10 c31 s11 p11 c32 s12 p12 x x",
     true},
    // The fifth split opens a group of its own, and the sixth joins it.
    {"FourToAGroup",
     {"s10", "p10", "x", "s11", "p11", "s12", "p12", "s13", "p13", "x", "s14", "p14", "x", "s15", "p15"},
     "s10 p10 s11 p11 s12 p12 s13 p13 x x s14 p14 s15 p15 x",
     true},
    // The split after a message that stands at the anchor is met by the anchor while its message is walked, and stays.
    {"MessagesInPlaceStay", {"s10", "p10", "s11", "p11", "x", "s12", "p12"}, "s10 p10 s11 p11 s12 p12 x", true},
    // Each instruction of the chain is walked once however many paths reach it: walked once per path, these 40 levels
    // would take 2^40 walks of r100, and the test would never end. The chain keeps the order in which its values are read.
    {"SharedSourcesMoveOnce", Joined({{"s10", "p10", "x"}, MakeDiamonds(g_cDiamondDepth), {"s11", "p11"}}),
     "s10 p10 " + MovedDiamonds(g_cDiamondDepth) + " s11 p11 x", true},
    // A loop's counter read by its own update: the walk ends there and the update moves.
    {"SelfReadingSourceMoves", {"s10", "p10", "x", "c31=31", "s11", "p11"}, "s10 p10 c31=31 s11 p11 x", true},
    // Two updates that read each other's results: the walk that comes back round ends, and both move, the one read first
    // first.
    {"SourcesReadingEachOtherMove",
     {"s10", "p10", "x", "c40=31", "c31=40", "s11", "p11"},
     "s10 p10 c40=31 c31=40 s11 p11 x",
     true},
    // A split of a value that is no sampler result is not grouped.
    {"OtherSplitsStay", {"s10", "p10", "x", "c11", "p11"}, "s10 p10 x c11 p11", false},
};

class SamplerSplitClustering : public testing::TestWithParam<SClusterCase>
{
};

TEST_P(SamplerSplitClustering, BringsTheMessagesOfAGroupTogether)
{
    const SClusterCase& test = GetParam();
    SClustered clustered;
    ClusterNamedBlock(test.block, clustered);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(clustered.order, test.clustered);
    EXPECT_EQ(clustered.moved, test.moves);
    // The plain walk agrees with the hand, where it ends.
    if (const std::optional<SClustered> plain = CPlainClustering(test.block, g_cPlainCallLimit).Cluster(test.block))
    {
        EXPECT_EQ(plain->order, test.clustered);
        EXPECT_EQ(plain->moved, test.moves);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, SamplerSplitClustering, testing::ValuesIn(g_cClusterCases),
                         [](const auto& test) { return test.param.name; });

/// A random block: up to 20 sampler messages (s10 to s29, reading r30 to r49), up to 40 computations (c30 to c69) of one or
/// two values, splits of messages and of computations, and stores. Most sources read what the block computed before; some
/// read a value computed later, as a loop's update does, or one that nothing in the block computes. Some blocks have a run
/// of stores that puts the next split past the distance at which it opens a group of its own, and in some a few
/// instructions trade places.
std::vector<std::string> MakeRandomBlock(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto chance = [&](uint32_t percent) { return random() % 100 < percent; };
    std::vector<uint32_t> unusedMessages;
    for (uint32_t message = 10; message < 30; ++message)
        unusedMessages.push_back(message);
    std::vector<uint32_t> unusedComputations;
    for (uint32_t computation = 30; computation < 70; ++computation)
        unusedComputations.push_back(computation);
    const auto takeAny = [&](std::vector<uint32_t>& pool) {
        std::swap(pool[random() % pool.size()], pool.back());
        const uint32_t taken = pool.back();
        pool.pop_back();
        return taken;
    };
    std::vector<uint32_t> messages;
    std::vector<uint32_t> computed = {1};
    std::vector<uint32_t> split;
    std::vector<std::string> block;
    const uint32_t length = 6 + random() % 60;
    while (block.size() < length)
    {
        const uint32_t kind = random() % 100;
        if (kind < 25 && !unusedMessages.empty())
        {
            messages.push_back(takeAny(unusedMessages));
            block.push_back("s" + std::to_string(messages.back()));
        }
        else if (kind < 55 && !messages.empty())
        {
            // r1 is no value to split: its halves would be r41 and r51, which computations write.
            const bool isMessage = chance(85) || computed.size() == 1;
            const std::vector<uint32_t>& values = isMessage ? messages : computed;
            const size_t first = isMessage ? 0 : 1;
            const uint32_t value = values[first + random() % (values.size() - first)];
            // A value is split once, so that every register has one definition.
            if (std::find(split.begin(), split.end(), value) == split.end())
            {
                split.push_back(value);
                block.push_back("p" + std::to_string(value));
            }
        }
        else if (kind < 90 && !unusedComputations.empty())
        {
            const uint32_t value = takeAny(unusedComputations);
            std::string name = "c" + std::to_string(value) + "=";
            const uint32_t sources = 1 + random() % 2;
            for (uint32_t source = 0; source < sources; ++source)
            {
                const uint32_t read = chance(10) ? 10 + random() % 60 : computed[random() % computed.size()];
                name += (source == 0 ? "" : "+") + std::to_string(read);
            }
            block.push_back(name);
            computed.push_back(value);
        }
        else
            block.push_back("x");
    }
    if (chance(15))
        block.insert(block.begin() + random() % block.size(), 240 + random() % 40, "x");
    if (chance(25))
    {
        for (uint32_t swap = 1 + random() % 4; swap-- > 0;)
            std::swap(block[random() % block.size()], block[random() % block.size()]);
    }
    return block;
}

// The pass moves what the plain walk moves, to the same places, on random blocks.
TEST(SamplerSplitClusteringRandom, MovesWhatThePlainWalkMoves)
{
    constexpr uint32_t cBlocks = 400;
    uint32_t compared = 0;
    uint32_t moving = 0;
    for (uint32_t seed = 1; seed <= cBlocks; ++seed)
    {
        const std::vector<std::string> block = MakeRandomBlock(seed);
        const std::optional<SClustered> plain = CPlainClustering(block, g_cPlainCallLimit).Cluster(block);
        if (!plain)
            continue;
        SClustered clustered;
        ClusterNamedBlock(block, clustered);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(clustered.order, plain->order) << "seed " << seed << ": " << Spaced(block);
        ASSERT_EQ(clustered.moved, plain->moved) << "seed " << seed << ": " << Spaced(block);
        ++compared;
        moving += plain->moved ? 1 : 0;
    }
    // Nearly every block is compared, and most of them move something.
    EXPECT_GE(compared, cBlocks * 9 / 10);
    EXPECT_GE(moving, compared / 2);
}

} // namespace
} // namespace TARN
