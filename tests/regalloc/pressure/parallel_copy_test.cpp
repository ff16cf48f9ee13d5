/*
 * Turns sets of register moves meant to happen at once into ordered single moves and checks the
 * result, then checks distances between the blocks of a flow graph. For the copies, the
 * Sequentialize helper feeds a list of moves to a CParallelCopy, which emits into a
 * CRecordingSink; the sink keeps both the text of the moves and their effect on a simulated
 * register file. Fixed cases compare the text, so the order is pinned, while random cases compare
 * only the final register contents. The distance tests compare CBlockDistanceTable with
 * hand-counted numbers and with a table that WholeDistanceTable fills in one backward pass.
 */
#include "regalloc/pressure/parallel_copy.h"

#include "regalloc/pressure/assigners/block_distance_table.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

// Both limits given to Initialize and the size of the simulated file. Register 15, the last one,
// serves as the spare, so 16 is the first number out of range.
constexpr uint32_t REGISTERS = 16;

/// Writes the moves down and carries them out on a register file whose register r starts out holding value r.
class CRecordingSink final : public CMoveEmitter
{
public:
    // Since register r starts with value r, values[d] later names the register whose content ended
    // up in d.
    CRecordingSink()
    {
        for (uint32_t number = 0; number < REGISTERS; ++number)
            values.push_back(number);
    }

    // Never fails, so an error out of Sequentialize comes from the copy itself. Width and half
    // class are written only for joined moves: destination 8, source 4, two registers, width 16
    // and half class 0 give "r8=r4x2@16h0 ", trailing space included.
    ErrorCode EmitMove(uint32_t destination, uint32_t source, uint32_t registerCount, const SMoveAttributes& attributes) override
    {
        moves += "r" + std::to_string(destination) + "=r" + std::to_string(source);
        if (registerCount != 1)
            moves += "x" + std::to_string(registerCount) + "@" + std::to_string(attributes.executionWidth) + "h" +
                     std::to_string(attributes.halfClass);
        moves += " ";
        for (uint32_t offset = 0; offset < registerCount; ++offset)
            values[destination + offset] = values[source + offset];
        return ErrorCode::Ok();
    }

    std::string moves;
    std::vector<uint32_t> values;
};

// The source comes first here, the reverse of the recorded text: {1, 2} is written down as "r2=r1
// ".
struct SMove
{
    uint32_t source;
    uint32_t destination;
    uint8_t pairPosition = 0;
    uint32_t halfClass = 0;
};

// Builds a fresh copy for each call, so no moves carry over between cases. A refusal while adding
// a move and one while ordering them reach the caller the same way.
ErrorCode Sequentialize(const std::vector<SMove>& moves, int32_t spare, CRecordingSink& sink)
{
    CParallelCopy copy;
    TARN_TRY(copy.Initialize(REGISTERS, REGISTERS));
    copy.SetSpare(spare);
    for (const SMove& move : moves)
        TARN_TRY(copy.AddMove(move.source, move.destination, move.pairPosition, {.halfClass = move.halfClass}));
    return copy.Sequentialize(sink);
}

TEST(ParallelCopy, OrdersMovesSoThatNothingIsOverwrittenBeforeItIsRead)
{
    struct SCase
    {
        const char* name;
        std::vector<SMove> moves;
        const char* expected;
    };
    // In the swap, r15 saves r1 before r1 takes r2, and r2 then reads the saved value. With the
    // tail, r5 has to read r1 before the cycle overwrites it. A pair joins only when registers,
    // pair positions and half classes all line up: 4 to 8 and 5 to 9 with classes 0 and 1, or 2
    // and 3, but not 0 and 2.
    const SCase cases[] = {
        {"a chain goes from its end", {{1, 2}, {2, 3}, {3, 4}}, "r4=r3 r3=r2 r2=r1 "},
        {"a swap goes through the spare", {{1, 2}, {2, 1}}, "r15=r1 r1=r2 r2=r15 "},
        {"a cycle of three", {{1, 2}, {2, 3}, {3, 1}}, "r15=r1 r1=r3 r3=r2 r2=r15 "},
        {"a cycle with a tail: the tail first", {{1, 2}, {2, 1}, {1, 5}}, "r5=r1 r15=r1 r1=r2 r2=r15 "},
        {"a move onto itself moves nothing", {{4, 4}}, ""},
        {"one source for two destinations", {{1, 2}, {1, 3}}, "r2=r1 r3=r1 "},
        // The two registers of a pair in matching halves move at once.
        {"a pair joins", {{4, 8, 0, 0}, {5, 9, 1, 1}}, "r8=r4x2@16h0 "},
        {"the second halves join", {{4, 8, 0, 2}, {5, 9, 1, 3}}, "r8=r4x2@16h2 "},
        {"halves that do not match stay apart", {{4, 8, 0, 0}, {5, 9, 1, 2}}, "r8=r4 r9=r5 "},
        {"registers of two pairs stay apart", {{4, 8, 1, 0}, {5, 9, 0, 1}}, "r8=r4 r9=r5 "},
        {"a pair from sources that are not neighbours stays apart", {{4, 8, 0, 0}, {6, 9, 1, 1}}, "r8=r4 r9=r6 "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CRecordingSink sink;
        ASSERT_TRUE(Sequentialize(test.moves, 15, sink).Succeeded());
        EXPECT_EQ(sink.moves, test.expected);
    }
}

TEST(ParallelCopy, RefusesACycleWithoutASpareAndMovesOutsideItsLimits)
{
    CRecordingSink sink;
    // Whichever register of a swap is written first loses a value that the other still needs, and
    // there is nowhere to keep it.
    EXPECT_EQ(Sequentialize({{1, 2}, {2, 1}}, CParallelCopy::NO_SPARE, sink), ErrorCode::Failed());
    EXPECT_EQ(Sequentialize({{1, REGISTERS}}, 15, sink), ErrorCode::Failed());
    // Two sources for one destination have no single outcome; one source for two destinations is
    // fine.
    EXPECT_EQ(Sequentialize({{1, 3}, {2, 3}}, 15, sink), ErrorCode::Failed());
    // Without a cycle no spare is needed.
    CRecordingSink chain;
    EXPECT_TRUE(Sequentialize({{1, 2}, {2, 3}}, CParallelCopy::NO_SPARE, chain).Succeeded());
}

TEST(ParallelCopy, RandomCopiesEndAsIfAllMovedAtOnce)
{
    std::mt19937 random(17);
    for (uint32_t round = 0; round < 500; ++round)
    {
        SCOPED_TRACE(round);
        // Registers 0 to 14 are moved among themselves; 15 is the spare.
        std::vector<uint32_t> destinations(REGISTERS - 1);
        for (uint32_t number = 0; number < destinations.size(); ++number)
            destinations[number] = number;
        // A prefix of a shuffled permutation never repeats a destination, which the copy would
        // refuse. Sources are drawn freely below, so they may repeat or equal their destination.
        std::shuffle(destinations.begin(), destinations.end(), random);
        const uint32_t count = 1 + random() % destinations.size();
        std::vector<SMove> moves;
        std::vector<uint32_t> expected(REGISTERS);
        for (uint32_t number = 0; number < REGISTERS; ++number)
            expected[number] = number;
        for (uint32_t index = 0; index < count; ++index)
        {
            const uint32_t source = random() % (REGISTERS - 1);
            moves.push_back({source, destinations[index]});
            expected[destinations[index]] = source;
        }
        CRecordingSink sink;
        ASSERT_TRUE(Sequentialize(moves, 15, sink).Succeeded());
        // Stops before r15, which may be left with a saved value from breaking a cycle.
        for (uint32_t number = 0; number + 1 < REGISTERS; ++number)
            EXPECT_EQ(sink.values[number], expected[number]) << "r" << number << " after " << sink.moves;
    }
}

TEST(ParallelCopy, RefusedAllocationsAreReported)
{
    FailEachAllocationInTurn(
        [] {
            CParallelCopy copy;
            return copy.Initialize(64, 64);
        },
        1, REFUSAL_REPORT::OUT_OF_MEMORY);
}

TEST(BlockDistanceTable, CountsInstructionsAlongTheNearestWay)
{
    // B0 "r1 = ; if" (2), B1 "r2 = r1" (1), B2 "L1: ; endif ; store r1" (3).
    CIRProgram ir;
    const CFunctionRecord& function = ir.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r1");
    CRefPtr<CBlockDistanceTable> table;
    ASSERT_TRUE(CBlockDistanceTable::Create(*function.GetFlowGraph(), table).Succeeded());
    // Leaving a block costs its instruction count plus one: 2 + 1 from B0, 1 + 1 from B1.
    EXPECT_EQ(table->GetDistance(0, 1), 3u);
    EXPECT_EQ(table->GetDistance(1, 2), 2u);
    // Straight to B2 is nearer than through B1 (3 + 2).
    EXPECT_EQ(table->GetDistance(0, 2), 3u);
    // Zero stands for no way: nothing leads back from B2, and the graph has no block 7.
    EXPECT_EQ(table->GetDistance(2, 0), 0u);
    EXPECT_EQ(table->GetDistance(0, 7), 0u);
}

/// The whole table at once, filled from the last block of the graph's order back, each block taking over the distances of
/// the successors already filled; by block id.
std::vector<std::vector<uint32_t>> WholeDistanceTable(const CFlowGraph& graph)
{
    const uint32_t count = graph.GetBlockCount();
    std::vector<std::vector<uint32_t>> table(count, std::vector<uint32_t>(count, 0));
    // Going backwards, the row of a successor later in the order is already complete. Along an
    // edge back to an earlier block that row is still all zero, so only the edge itself counts and
    // nothing beyond the loop's head is added.
    for (uint32_t index = count; index-- > 0;)
    {
        const CBasicBlock& block = *graph.GetBlock(index);
        const uint32_t from = block.Id();
        const uint32_t step = block.Instructions().Size() + 1;
        for (uint32_t successorIndex = block.GetSuccessorCount(); successorIndex-- > 0;)
        {
            const CBasicBlock& successor = *block.GetSuccessor(successorIndex);
            const uint32_t to = successor.Id();
            // An empty successor gets no distance, and no way through it is followed.
            if (successor.Instructions().Size() == 0)
                continue;
            // May overwrite a longer way found through another successor, because no way out of
            // the block costs less than one step.
            table[from][to] = step;
            for (uint32_t other = 0; other < count; ++other)
            {
                const uint32_t onward = table[to][other];
                // A zero in the successor's row means unreached and must not be taken as a
                // distance; a zero in this row means that any way found is an improvement.
                if (other != from && onward != 0 && (table[from][other] == 0 || step + onward < table[from][other]))
                    table[from][other] = step + onward;
            }
        }
    }
    return table;
}

TEST(BlockDistanceTable, GivesTheWholeTablesDistancesInRandomPrograms)
{
    uint32_t compared = 0;
    for (uint32_t index = 0; index < 90; ++index)
    {
        const SRandomProgramShape shape{.seed = index * 7 + 3,
                                        .statements = 10 + index % 50,
                                        .liveValues = 2 + index % 9,
                                        .hasBranches = index % 3 != 0,
                                        .hasLoops = index % 3 != 1,
                                        .hasCalls = index % 5 == 0};
        SCOPED_TRACE(testing::Message() << "program " << index);
        const CRandomAllocationProgram random(shape);
        CIRProgram ir;
        const CFlowGraph& graph = *ir.AddFunction(random.MainText()).GetFlowGraph();
        ASSERT_TRUE(ir.status.Succeeded());
        const std::vector<std::vector<uint32_t>> expected = WholeDistanceTable(graph);
        CRefPtr<CBlockDistanceTable> table;
        ASSERT_TRUE(CBlockDistanceTable::Create(graph, table).Succeeded());
        // Rows asked in an order of their own, each from some block; every row once more at the end.
        const uint32_t count = graph.GetBlockCount();
        // The second round repeats the questions, so answers must not change once other rows have
        // been asked.
        for (uint32_t round = 0; round < 2; ++round)
        {
            for (uint32_t step = 0; step < count; ++step)
            {
                const uint32_t from = (step * 5 + index) % count;
                for (uint32_t to = 0; to < count; ++to)
                    ASSERT_EQ(table->GetDistance(from, to), expected[from][to]) << "from B" << from << " to B" << to;
            }
        }
        // GetDistance gives only a number, in which 0 already means no way, so the memory state is
        // asked separately.
        EXPECT_FALSE(table->IsOutOfMemory());
        compared += count > 3;
    }
    // Programs of three blocks or fewer hardly test the choice between ways, so more than 50 of
    // the 90 must be larger.
    EXPECT_GT(compared, 50u);
}

TEST(BlockDistanceTable, ReadsTheBlocksWhenFirstAsked)
{
    CIRProgram ir;
    CFunctionRecord& function = ir.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r1");
    CRefPtr<CBlockDistanceTable> table;
    ASSERT_TRUE(CBlockDistanceTable::Create(*function.GetFlowGraph(), table).Succeeded());
    // This question has to come before the insertion, since it makes the table read the block
    // sizes.
    EXPECT_EQ(table->GetDistance(0, 1), 3u);
    // An instruction added to B1 afterwards leaves the distances from B1, first asked now, as the blocks were read.
    CBasicBlock& middle = *function.GetFlowGraph()->GetBlock(1);
    ASSERT_TRUE(middle.InsertCopyBefore(8, 3, 1, middle.begin(), nullptr).Succeeded());
    ASSERT_EQ(middle.Instructions().Size(), 2u);
    // Counted afresh, B1 would now give 2 + 1 = 3; the 2 shows that the earlier size is still
    // used.
    EXPECT_EQ(table->GetDistance(1, 2), 2u);
    EXPECT_EQ(table->GetDistance(0, 2), 3u);
}

} // namespace
} // namespace TARN::Test
