/*
 * Builds small blocks of test sends, runs the block's send-group marking over them and reads the
 * flags back as text. Mark turns each pair of tag and register number into one instruction, and
 * the string it returns has one character for each entry: m for a marked send, a dot for an
 * unmarked one and a dash for a plain instruction.
 */
#include "tests/support/ir/ir_bench.h"
#include "tests/support/ir/test_instruction.h"

namespace TARN
{
namespace
{

class CTestSend final : public CTestInstructionOf<CIRMessageInstruction>
{
public:
    using CTestInstructionOf::CTestInstructionOf;
    uint32_t GetGroupTag() const override { return tag; }
    void SetSendControlFlag(bool isOn) override { isMarked = isOn; }
    bool GetSendControlFlag() const override { return isMarked; }

    uint32_t tag = 0;
    bool isMarked = false;
};

class SendGroups : public testing::Test, protected CIRBench
{
protected:
    /// One send for each tag, writing the register given; a plain instruction for a negative tag.
    std::string Mark(std::initializer_list<std::pair<int, uint32_t>> sends)
    {
        // The block is shared by all calls in a test, so the sends of the previous case must go
        // first.
        block->Instructions().Clear();
        // These raw pointers outlast `send` below because the block holds the instructions.
        std::vector<CTestSend*> made;
        for (const auto& [tag, number] : sends)
        {
            if (tag < 0)
            {
                Append(MakeTestInstruction(pool, IR_OPCODE::ADD_I32, {.sources = 0, .destinations = 1}), "r99 =");
                made.push_back(nullptr);
                continue;
            }
            CRefPtr<CTestSend> send;
            EXPECT_TRUE(Initialized(send, NewInstruction<CTestSend>(pool, IR_OPCODE::SAMPLE, IR_KIND::SAMPLER, 8u),
                                    SOperandCounts{.destinations = 1})
                            .Succeeded());
            send->tag = static_cast<uint32_t>(tag);
            made.push_back(&Append(send, "r" + std::to_string(number) + " ="));
        }
        block->MarkSendGroups();
        std::string marks;
        for (const CTestSend* send : made)
            marks += !send ? "-" : send->isMarked ? "m" : ".";
        return marks;
    }
};

// In the case of tags 5, 6, 6 the first 6 ends the group of 5 and is passed over, so the last 6
// begins a group of its own.
TEST_F(SendGroups, RunsOfOneTagAreMarkedUnlessTheyWriteARegisterTwice)
{
    EXPECT_EQ(Mark({{3, 10}, {3, 11}, {3, 12}}), "mmm");
    EXPECT_EQ(Mark({{4, 10}, {4, 10}}), "..") << "both write r10";
    EXPECT_EQ(Mark({{0, 10}}), ".") << "an untagged send is never marked";
    EXPECT_EQ(Mark({{7, 10}}), "m") << "a send alone is a group of one";
    // The send that ends a group is not looked at again.
    EXPECT_EQ(Mark({{5, 10}, {6, 11}, {6, 12}}), "m.m");
    EXPECT_EQ(Mark({{2, 10}, {-1, 0}, {2, 11}}), "m-m");
}

} // namespace
} // namespace TARN
