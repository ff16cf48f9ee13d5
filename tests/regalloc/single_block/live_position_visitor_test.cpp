#include "regalloc/single_block/live_position_visitor.h"

#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <vector>

namespace TARN
{
namespace
{

/// Every register is its own value.
class CIdentityResolver final : public CRegisterResolver
{
public:
    uint32_t Resolve(uint32_t number) override { return number; }
};

constexpr uint32_t UNSET = CLivePositionVisitor::UNSET;

struct SPositions
{
    std::vector<uint32_t> starts = std::vector<uint32_t>(8, UNSET);
    std::vector<uint32_t> ends = std::vector<uint32_t>(8, UNSET);
    CIdentityResolver resolver;
};

TEST(LivePositionVisitor, RecordsDefinitionsAndLastReads)
{
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    // r3 = r1 r2, at position 5; r1 is also written, as a second destination.
    const auto instruction = MakeTestInstruction(pool, IR_OPCODE::ADD_I32, {.sources = 2, .destinations = 2});
    ASSERT_TRUE(instruction);
    instruction->SetDestinationOperand(0, SIROperand::MakeDestination(3));
    instruction->SetDestinationOperand(1, SIROperand::MakeDestination(1));
    instruction->Source(0) = SIROperand::MakeSource(1);
    instruction->Source(1) = SIROperand::MakeSource(2);

    // Reads in the first group see no destination written yet: they end just before the instruction.
    SPositions first;
    first.ends[2] = 9;
    {
        CLivePositionVisitor visitor(*instruction, 5, first.starts, first.ends, first.resolver);
        visitor.AddSourceRead(0);
        visitor.AddSourceRead(1);
        visitor.AddDestinationWrite(0);
        visitor.AddDestinationWrite(1);
        visitor.EndAccessGroup();
    }
    EXPECT_EQ(first.starts[3], 5u);
    // A value written and never read ends where it starts.
    EXPECT_EQ(first.ends[3], 5u);
    EXPECT_EQ(first.starts[1], 5u);
    EXPECT_EQ(first.ends[1], 4u);
    // A later read never moves the end back.
    EXPECT_EQ(first.ends[2], 9u);

    // After a group that wrote an ordinary destination, the tied group's reads end at the instruction itself.
    SPositions tied;
    {
        CLivePositionVisitor visitor(*instruction, 5, tied.starts, tied.ends, tied.resolver);
        visitor.AddDestinationWrite(0);
        visitor.EndAccessGroup();
        visitor.AddSourceRead(1);
        visitor.EndTiedAccessGroup();
    }
    EXPECT_EQ(tied.ends[2], 5u);
    EXPECT_EQ(tied.starts[2], UNSET);
}

TEST(LivePositionVisitor, KeepsSourcesApartFromADestinationGivenItsOldValueFirst)
{
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    // A predicated r3 = r1 + r2 whose lanes left out keep r4: the native code copies r4 into r3 first, then adds.
    const auto instruction = MakeTestInstruction(pool, IR_OPCODE::ADD_I32, {.sources = 3, .destinations = 1});
    ASSERT_TRUE(instruction);
    instruction->SetDestinationOperand(0, SIROperand::MakeDestination(3));
    instruction->Source(0) = SIROperand::MakeSource(1);
    instruction->Source(1) = SIROperand::MakeSource(2);
    instruction->Source(2) = SIROperand::MakeSource(4);

    SPositions positions;
    {
        CLivePositionVisitor visitor(*instruction, 5, positions.starts, positions.ends, positions.resolver);
        visitor.AddDestinationWrite(0);
        visitor.AddSourceRead(2);
        visitor.EndTiedAccessGroup();
        visitor.AddDestinationWrite(0);
        visitor.AddSourceRead(0);
        visitor.AddSourceRead(1);
        visitor.EndAccessGroup();
    }
    // The old value may share the destination's register: the copy then leaves it in place.
    EXPECT_EQ(positions.ends[4], 4u);
    // The sources are read after the copy wrote the destination, so they live through the instruction.
    EXPECT_EQ(positions.ends[1], 5u);
    EXPECT_EQ(positions.ends[2], 5u);
    EXPECT_EQ(positions.starts[3], 5u);
}

} // namespace
} // namespace TARN
