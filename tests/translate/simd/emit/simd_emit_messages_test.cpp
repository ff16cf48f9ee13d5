// The sampler message emitters at each program width: the messages they make, with the record's choices, and how the
// response reaches the destination.
#include "ir/kinds/markers/block_copy_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "support/failed_check.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;
using enum IR_OPCODE;
using SRecord = SSamplerMessageRecord;

// Runs each test at eight, sixteen and thirty-two lanes and reads the emitted instructions back
// from the bench's block. The helpers give the layout to expect: a program of 32 lanes is emitted
// as two instances of 16, and each component of an instance takes one register for each row. So
// one component fills 1 register at SIMD8, 2 at SIMD16 and 2 * 2 = 4 at SIMD32.
class SimdEmitMessages : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    uint32_t Rows() const { return Width() == 8 ? 1 : 2; }
    // The list is in block order and points at the block's own instructions, so it has to be taken
    // again once the block has been cleared or added to. The cast relies on IsSamplerMessage()
    // being true just for sampler instructions.
    std::vector<const CIRSamplerInstruction*> Messages() const
    {
        std::vector<const CIRSamplerInstruction*> found;
        for (const CIRInstruction& instruction : bench.block)
            if (instruction.IsSamplerMessage())
                found.push_back(static_cast<const CIRSamplerInstruction*>(&instruction));
        return found;
    }
    size_t Count(IR_OPCODE opcode) const
    {
        size_t count = 0;
        for (const CIRInstruction& instruction : bench.block)
            count += instruction.Opcode() == opcode;
        return count;
    }

    // Members are built in the order of declaration. The scope refers to the bench and the
    // temporaries to the scope, so moving one of them up would use an object before its
    // constructor has run.
    SSimdBench bench{GetParam()};
    CEmitScope scope{bench.map, bench.simd, bench.block, nullptr};
    CTemporary coordinates{scope}, result{scope}, second{scope}, feedback{scope, {.components = 1}};
    // The surface is 3 wherever it is named and the sampler is 1, so a message that mixed the two
    // up would fail the index checks.
    CSimdTranslator::SSampleOperands operands = {.surfaceIndex = SOperandRecord::InitImmediateBits(3),
                                                 .surfaceNumber = 3,
                                                 .resource = SRegisterReference::Of(IL_REGISTER_TYPE::RESOURCE, 3),
                                                 .samplerIndex = SOperandRecord::InitImmediateBits(1),
                                                 .samplerRegister = 1};

    void SetUp() override
    {
        // The tests compare operands with GetRegister(), so these registers have to exist before
        // anything is emitted.
        for (CTemporary* value : {&coordinates, &result, &second, &feedback})
            value->AllocateRegisters();
        ClearFailedCheck();
    }
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdEmitMessages, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SimdEmitMessages, ASampleIsOneMessageForEachInstanceOrForEachHalf)
{
    for (const bool isSplit : {false, true})
    {
        // Both passes share one bench, and without this the second would count the first one's
        // messages too. The bench's own count of sample messages isn't reset by it, as the check
        // after the loop shows.
        bench.block.Clear();
        const SRecord message = {.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D, .coordinateCount = 2, .isSplit = isSplit};
        ASSERT_TRUE(bench.simd
                        .EmitSampleMessage(SAMPLE, COperandRef(result), COperandRef(feedback), second, message,
                                           SOperandRecord(coordinates), operands)
                        .Succeeded());
        const auto messages = Messages();
        // A one-row program has no halves.
        const uint32_t perInstance = isSplit && Rows() == 2 ? 2 : 1;
        // At 8, 16 and 32 lanes this is 1, 1 and 2 messages when whole, and 1, 2 and 4 when split.
        ASSERT_EQ(messages.size(), Instances() * perInstance) << PrintInstructions(bench.block);
        for (uint32_t index = 0; index < messages.size(); ++index)
        {
            const CIRSamplerInstruction& sample = *messages[index];
            EXPECT_EQ(sample.Width(), perInstance == 2 ? 8u : Width() == 8 ? 8u : 16u);
            EXPECT_EQ(sample.Request().registerCount, perInstance == 2 ? 1u : Rows());
            // Channel groups count lanes in eights. At 32 lanes whole messages start at groups 0
            // and 2, which are lanes 0 and 16, and halves at groups 0, 1, 2 and 3.
            EXPECT_EQ(sample.ChannelGroup(), perInstance == 2 ? index : 2 * index);
            // Halves read the coordinates' halves, which the split makes first.
            if (perInstance == 1)
            {
                // With one message for each instance, the message's index is also the instance's.
                EXPECT_EQ(sample.Source(0).Register(), coordinates.GetRegister(index, 0, 0));
                EXPECT_EQ(sample.Source(1).Register(), coordinates.GetRegister(index, 0, 1));
            }
            EXPECT_EQ(sample.GetResourceIndex(), 3u);
            EXPECT_EQ(sample.GetSamplerIndex(), 1u);
            EXPECT_EQ(sample.GetResourceKind(), IL_REGISTER_TYPE::RESOURCE);
            EXPECT_FALSE(sample.HasSurfaceSource());
        }
        // Split, the response of both halves goes into the result and the second temporary; whole, into the result.
        EXPECT_EQ(Count(SPLIT), messages.size());
    }
    // The count goes up once for each call, not for each message: at 32 lanes the two passes make
    // 2 + 4 = 6 messages and still count as 2.
    EXPECT_EQ(bench.simd.GetSampleMessageCount(), 2u);
}

TEST_P(SimdEmitMessages, AFeedbackStatusIsCopiedFromBehindTheData)
{
    const SRecord message = {.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D, .coordinateCount = 2, .returnsFeedback = true};
    ASSERT_TRUE(bench.simd
                    .EmitSampleMessage(SAMPLE, COperandRef(result), COperandRef(feedback), second, message,
                                       SOperandRecord(coordinates), operands)
                    .Succeeded());
    std::vector<const CIRInstruction*> copies;
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Opcode() == COPY_BLOCK)
            copies.push_back(&instruction);
    // Each instance makes two copies out of its response, one for the status and one for the data.
    // The checks below index the list, so they depend on the status coming first.
    ASSERT_EQ(copies.size(), 2 * Instances()) << PrintInstructions(bench.block);
    // Four channels of rows come first; the status is at 128 bytes for each row.
    EXPECT_EQ(copies[0]->Source(0).Immediate(), 128 * Rows());
    // The offset just checked is 128 with one row and 256 with two. It doesn't double again at 32
    // lanes, because each instance has a response of its own.
    EXPECT_EQ(copies[0]->Destination(0).Register(), feedback.GetRegister(0, 0, 0));
    EXPECT_TRUE(copies[0]->IsNoMask());
    EXPECT_EQ(copies[1]->Source(0).Immediate(), 0u);
}

TEST_P(SimdEmitMessages, TwoDimensionalMessagesTakeTwoCoordinatesOrThreeForAnArray)
{
    const struct
    {
        SHADER_RESOURCE_TYPE type;
        bool succeeds;
        bool isArray;
    } cases[] = {{SHADER_RESOURCE_TYPE::TEXTURE_2D, true, false},
                 {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, true, true},
                 {SHADER_RESOURCE_TYPE::TEXTURE_3D, false, false}};
    for (const auto& test : cases)
    {
        bench.block.Clear();
        // Each case has its own scope and temporaries, which end with the case instead of piling
        // up in the fixture's scope.
        CEmitScope own(bench.map, bench.simd, bench.block, nullptr);
        CTemporary at(own), loaded(own), level(own, {.components = 1});
        at.AllocateRegisters();
        loaded.AllocateRegisters();
        // The coordinate count is left unset here, so the 2 or 3 found in the request has to come
        // from the resource type.
        const SRecord message = {.resourceType = test.type};
        const ErrorCode status = bench.simd.EmitMessage(
            LOAD_MS_CONTROL, COperandRef(loaded), message, SOperandRecord(at), SOperandRecord::InitImmediateBits(2), 2,
            SRegisterReference::Of(IL_REGISTER_TYPE::RESOURCE, 2), SOperandRecord(level), SOperandRecord());
        EXPECT_EQ(status.Succeeded(), test.succeeds);
        const auto messages = Messages();
        // A refused type must leave no message behind, and there is then no first message to look
        // at.
        if (!test.succeeds)
        {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), Instances());
        EXPECT_EQ(messages[0]->Request().coordinateCount, test.isArray ? 3u : 2u);
        EXPECT_EQ(messages[0]->Request().isArray, test.isArray);
    }
}

TEST_P(SimdEmitMessages, TheRenderTargetsSampleCountNamesNoResource)
{
    const SRecord message = {.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D};
    // The immediate and the resource register are both 4 while the plain number is 9, so the
    // checks below can tell which one reaches the message. The index is 9, and the range index
    // stays 0 in spite of register 4.
    ASSERT_TRUE(bench.simd
                    .EmitMessage423(SAMPLE_COUNT_RASTERIZER, COperandRef(result), message, SOperandRecord::InitImmediateBits(4),
                                    9, SRegisterReference::Of(IL_REGISTER_TYPE::RESOURCE, 4), SOperandRecord())
                    .Succeeded());
    ASSERT_EQ(Messages().size(), Instances());
    EXPECT_EQ(Messages()[0]->GetResourceIndex(), 9u);
    EXPECT_EQ(Messages()[0]->GetResourceRangeIndex(), 0u);
    // Apart from the opcode, the arguments are those of the accepted call, so the opcode alone
    // causes the refusal.
    EXPECT_FALSE(bench.simd
                     .EmitMessage423(SAMPLE, COperandRef(result), message, SOperandRecord::InitImmediateBits(4), 9,
                                     SRegisterReference::Of(IL_REGISTER_TYPE::RESOURCE, 4), SOperandRecord())
                     .Succeeded());
}

TEST_P(SimdEmitMessages, ASplitNeedsAsManyComponentsAsTheBlockHasValues)
{
    CTemporary block(scope, {.components = 1, .rows = 8});
    block.AllocateRegisters();
    CTemporary pair(scope, {.components = 2});
    // Six values fill the four components of the result and then the two of the pair. The eight
    // tried at the end are more than these 4 + 2 can hold.
    ASSERT_TRUE(
        bench.simd.SplitBlockIntoTemporaries(COperandRef(result), COperandRef(pair), SOperandRecord(block), 6).Succeeded());
    ASSERT_EQ(Count(SPLIT), Instances());
    // The last split belongs to the last instance, which is why the register checks use
    // Instances() - 1.
    const CIRInstruction& split = *bench.block.Last();
    EXPECT_EQ(split.GetDestinationCount(), 6u);
    EXPECT_EQ(split.Destination(3).Register(), result.GetRegister(Instances() - 1, 0, 3));
    // Destination 5 is component 5 - 4 = 1 of the pair. The test doesn't allocate the pair itself
    // and asks for its register only after the split has succeeded.
    EXPECT_EQ(split.Destination(5).Register(), pair.GetRegister(Instances() - 1, 0, 1));
    EXPECT_FALSE(
        bench.simd.SplitBlockIntoTemporaries(COperandRef(result), COperandRef(pair), SOperandRecord(block), 8).Succeeded());
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(SimdEmitMessagesAllocation, ARefusedAllocationGivesStatusFourAndLeaksNothing)
{
    // The bench is built outside the lambda, so its own set-up isn't exposed to the refused
    // allocations. The 32 lanes make the emitter go through two instances.
    SSimdBench bench(32);
    TARN::Test::FailEachAllocationInTurn([&] {
        CObjectPool pool;
        // The refused allocation may be one of the pool's own, which is a valid outcome and is
        // reported like a refusal in the emitter.
        if (!pool.Initialize())
            return ErrorCode::OutOfMemory();
        // Instructions go into a block of this run's own pool, not into the bench's block. The
        // order pool, block, scope, temporaries matters: they are destroyed in reverse, so nothing
        // outlives what it was built on.
        CIRInstructionList block(pool);
        CEmitScope scope(bench.map, bench.simd, block, nullptr);
        CTemporary coordinates(scope), result(scope), second(scope), feedback(scope, {.components = 1});
        for (CTemporary* value : {&coordinates, &result, &second, &feedback})
            value->AllocateRegisters();
        // Feedback and split are set together, so one run covers the choices that the tests above
        // make separately.
        const SSamplerMessageRecord message = {
            .resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D, .coordinateCount = 2, .returnsFeedback = true, .isSplit = true};
        const ErrorCode status =
            bench.simd.EmitSampleMessage(IR_OPCODE::SAMPLE, COperandRef(result), COperandRef(feedback), second, message,
                                         SOperandRecord(coordinates), {.surfaceIndex = SOperandRecord::InitImmediateBits(1)});
        // A run may succeed or report the lack of memory. Another error would mean that the
        // refusal was turned into something else on its way up.
        EXPECT_TRUE(status.Succeeded() || status.word == ErrorCode::OutOfMemory().word) << status.word;
        return status;
    });
}

} // namespace
} // namespace TARN
