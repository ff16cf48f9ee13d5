// The memory message emitters at each program width: one message for each instance or half, what reaches the payload and
// the binding-table entry, and how the response reaches the result.
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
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

// Read and Write fill in the long argument lists of the memory emitters, so that a test names only
// what it varies. The emitted messages are then picked out of bench.block by kind and checked for
// number, width, binding and registers. Whatever isn't a message counts as extra work around it.
class SimdEmitMemory : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    uint32_t Rows() const { return Width() == 8 ? 1 : 2; }
    // The cast isn't checked, so Kind must be the class that instructions of this kind really
    // have. The pointers lead into bench.block and should be used before the block is cleared.
    template <typename Kind>
    std::vector<const Kind*> Messages(IR_KIND kind) const
    {
        std::vector<const Kind*> found;
        for (const CIRInstruction& instruction : bench.block)
            if (instruction.Kind() == kind)
                found.push_back(static_cast<const Kind*>(&instruction));
        return found;
    }
    // Counts the instructions around the messages, such as those that gather a response; each
    // comparison adds 0 or 1.
    size_t Others(IR_KIND kind) const
    {
        size_t count = 0;
        for (const CIRInstruction& instruction : bench.block)
            count += instruction.Kind() != kind;
        return count;
    }
    // The mask goes in twice, as the channels of the destination and as the channels to read, and
    // the two have to agree. The temporary spare fills the operands that these reads don't use.
    ErrorCode Read(IR_OPCODE opcode, uint32_t mask, const SMemoryReadRequest& request, const SOperandRecord& surfaceIndex)
    {
        return bench.simd.EmitMemoryRead(opcode, COperandRef::InitWithSwizzleByte(result, mask), request, SOperandRecord(address),
                                         SOperandRecord(offset), SOperandRecord(spare), surfaceIndex, mask,
                                         SRegisterReference::Of(IL_REGISTER_TYPE::UAV, 2), SOperandRecord(spare),
                                         SOperandRecord(spare), SOperandRecord(spare), SOperandRecord(spare));
    }
    // The binding index also goes in twice, as an immediate operand and as a plain number, so a
    // store through this helper never has its surface index in a register.
    ErrorCode Write(IR_OPCODE opcode, const SMemoryWriteRequest& request, uint32_t bindingIndex)
    {
        return bench.simd.EmitMemoryWrite(
            opcode, request, SOperandRecord(address), SOperandRecord(offset), SOperandRecord(data),
            SOperandRecord::InitImmediateBits(bindingIndex), bindingIndex, SRegisterReference::Of(IL_REGISTER_TYPE::UAV, 2),
            SOperandRecord(spare), SOperandRecord(spare), SOperandRecord(spare), SOperandRecord(spare), SOperandRecord(spare));
    }

    SSimdBench bench{GetParam()};
    CEmitScope scope{bench.map, bench.simd, bench.block, nullptr};
    // A temporary with no component count given is a vector here: the tests ask result for its
    // component 2 as well. Only offset is declared with a single component.
    CTemporary address{scope}, offset{scope, {.components = 1}}, data{scope}, result{scope}, spare{scope};

    void SetUp() override
    {
        // The temporary spare is left out on purpose: it stays without registers, as the operand
        // that isn't there.
        for (CTemporary* value : {&address, &offset, &data, &result})
            value->AllocateRegisters();
        // Forgets failures of earlier tests, so that a line number printed on failure belongs to
        // this one.
        ClearFailedCheck();
    }
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdEmitMemory, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

// Mask 0x4 selects z alone, and the message can write that component in place. Mask 0xF selects
// four components, whose response is brought into the result by one more instruction for each
// instance: at width 32, two loads and two others.
TEST_P(SimdEmitMemory, AOneChannelReadWritesTheResultDirectlyAndAFullOneGoesThroughAGather)
{
    const SMemoryReadRequest request = {.file = IL_REGISTER_TYPE::UAV, .isAddressFinal = true};
    for (const uint32_t mask : {0x4u, 0xFu})
    {
        bench.block.Clear();
        ASSERT_TRUE(Read(LOAD_RAW, mask, request, SOperandRecord::InitImmediateBits(2)).Succeeded())
            << GetFirstFailedCheck().line;
        const auto loads = Messages<CIRMemoryAccessInstructionLoomA>(IR_KIND::MEMORY_ACCESS);
        ASSERT_EQ(loads.size(), Instances()) << PrintInstructions(bench.block);
        EXPECT_EQ(Others(IR_KIND::MEMORY_ACCESS), mask == 0x4 ? 0u : Instances()) << PrintInstructions(bench.block);
        if (mask == 0x4)
        {
            // Component 2 is z, the channel of bit 2 in mask 0x4.
            EXPECT_EQ(loads[0]->Destination(0).Register(), result.GetRegister(0, 0, 2));
        }
        for (const auto* load : loads)
        {
            // No message is 32 wide; a 32-wide program sends two of 16 lanes.
            EXPECT_EQ(load->Width(), Width() == 8 ? 8u : 16u);
            EXPECT_EQ(load->GetResourceIndex(), 2u);
            EXPECT_EQ(load->GetResourceKind(), IL_REGISTER_TYPE::UAV);
        }
    }
}

TEST_P(SimdEmitMemory, ATypedReadIsOneMessageForEachHalf)
{
    const SMemoryReadRequest request = {.file = IL_REGISTER_TYPE::UAV,
                                        .isTyped = true,
                                        .coordinateCount = 2,
                                        .isAddressFinal = true,
                                        .returnType = SHADER_RESOURCE_RETURN_TYPE::UINT};
    ASSERT_TRUE(Read(LOAD_TYPED_2D, 0xF, request, SOperandRecord::InitImmediateBits(2)).Succeeded())
        << GetFirstFailedCheck().line;
    const auto loads = Messages<CIRMemoryAccessInstructionLoomA>(IR_KIND::MEMORY_ACCESS);
    // Typed messages carry eight lanes each, so the number is the width divided by eight: 1, 2 and
    // 4 messages for widths 8, 16 and 32.
    ASSERT_EQ(loads.size(), Instances() * Rows()) << PrintInstructions(bench.block);
    for (const auto* load : loads)
    {
        EXPECT_EQ(load->Width(), 8u);
        EXPECT_EQ(load->GetDataType(), SHADER_RESOURCE_RETURN_TYPE::UINT);
    }
}

TEST_P(SimdEmitMemory, AnImmediateSurfaceIndexAboveTheLimitKeepsTheDefaultEntry)
{
    const SMemoryReadRequest request = {.file = IL_REGISTER_TYPE::UAV, .isAddressFinal = true};
    ASSERT_TRUE(Read(LOAD_RAW, 0xF, request, SOperandRecord::InitImmediateBits(2)).Succeeded());
    // The limit is asked of a real message instead of being written down here. It has to be copied
    // out before the block is cleared, since the message belongs to the block.
    const uint32_t limit = Messages<CIRMemoryAccessInstructionLoomA>(IR_KIND::MEMORY_ACCESS)[0]->GetSurfaceIndexLimit();
    bench.block.Clear();
    ASSERT_TRUE(Read(LOAD_RAW, 0xF, request, SOperandRecord::InitImmediateBits(limit + 1)).Succeeded());
    // One past the limit is the smallest index that doesn't fit. The read still succeeds, but the
    // index must not show up as the message's binding-table entry.
    EXPECT_NE(Messages<CIRMemoryAccessInstructionLoomA>(IR_KIND::MEMORY_ACCESS)[0]->GetResourceIndex(), limit + 1);
}

// Mask 0x7 is x, y and z without a gap and is stored by one message for each instance. Mask 0x5
// leaves out y between x and z, and the store is refused. The component counts stay at 3 for both,
// so the mask alone decides.
TEST_P(SimdEmitMemory, AStoreTakesContiguousWriteMasksOnly)
{
    for (const uint8_t mask : {uint8_t{0x7}, uint8_t{0x5}})
    {
        CEmitScope store{bench.map, bench.simd, bench.block, nullptr};
        bench.block.Clear();
        // The second round is meant to fail, so each round starts with no failed check on record.
        ClearFailedCheck();
        const SMemoryWriteRequest request = {
            .file = IL_REGISTER_TYPE::UAV, .isAddressFinal = true, .dataComponentCount = 3, .sourceCount = 3, .writeMask = mask};
        const bool isOk = Write(STORE_RAW, request, 2).Succeeded();
        EXPECT_EQ(isOk, mask == 0x7) << GetFirstFailedCheck().line;
        const auto stores = Messages<CIRMemoryWriteInstructionLoomA>(IR_KIND::MEMORY_WRITE);
        if (mask == 0x7)
        {
            ASSERT_EQ(stores.size(), Instances()) << PrintInstructions(bench.block);
            EXPECT_EQ(stores[0]->GetChannelMask(), 0x7u);
            EXPECT_EQ(stores[0]->GetResourceIndex(), 2u);
        }
    }
}

TEST_P(SimdEmitMemory, AStoreNeedsASurfaceIndexThatIsImmediateOrInARegister)
{
    const SMemoryWriteRequest request = {
        .file = IL_REGISTER_TYPE::UAV, .isAddressFinal = true, .dataComponentCount = 4, .sourceCount = 4};
    // Calls the emitter directly because the Write helper can pass only an immediate as the
    // surface index.
    const ErrorCode status = bench.simd.EmitMemoryWrite(
        STORE_RAW, request, SOperandRecord(address), SOperandRecord(offset), SOperandRecord(data), SOperandRecord(result), 2,
        SRegisterReference::Of(IL_REGISTER_TYPE::UAV, 2), SOperandRecord(spare), SOperandRecord(spare), SOperandRecord(spare),
        SOperandRecord(spare), SOperandRecord(spare));
    EXPECT_FALSE(status.Succeeded());
    // A refusal must come before the message is built, so no store may be left in the block.
    EXPECT_TRUE(Messages<CIRMemoryWriteInstructionLoomA>(IR_KIND::MEMORY_WRITE).empty()) << PrintInstructions(bench.block);
}

TEST(SimdEmitMemoryAllocation, ARefusedAllocationGivesStatusFourAndLeaksNothing)
{
    // Built outside the function that is run repeatedly, so the allocations of the bench itself
    // aren't among those made to fail.
    SSimdBench bench(32);
    TARN::Test::FailEachAllocationInTurn([&] {
        // Each run has its own pool, block, scope and temporaries. They are destroyed in reverse
        // order when the function returns, also on an early return, so what a failed run had taken
        // goes back before the next one.
        CObjectPool pool;
        if (!pool.Initialize())
            return ErrorCode::OutOfMemory();
        // The block takes its memory from this pool and must not outlive it, hence the order of
        // the declarations.
        CIRInstructionList block(pool);
        CEmitScope scope(bench.map, bench.simd, block, nullptr);
        CTemporary address(scope), data(scope), result(scope), spare(scope);
        for (CTemporary* value : {&address, &data, &result})
            value->AllocateRegisters();
        const SOperandRecord surface = SOperandRecord::InitImmediateBits(2);
        const SRegisterReference view = SRegisterReference::Of(IL_REGISTER_TYPE::UAV, 2);
        const SOperandRecord none(spare);
        ErrorCode status = bench.simd.EmitMemoryRead(
            LOAD_TYPED_2D, COperandRef(result),
            {.file = IL_REGISTER_TYPE::UAV, .isTyped = true, .coordinateCount = 2, .isAddressFinal = true},
            SOperandRecord(address), none, none, surface, g_cAllChannels, view, none, none, none, none);
        // The store is tried only after a successful read, so the status returned is that of the
        // first call that failed.
        if (status.Succeeded())
            status = bench.simd.EmitMemoryWrite(
                STORE_RAW, {.file = IL_REGISTER_TYPE::UAV, .isAddressFinal = true, .dataComponentCount = 4, .sourceCount = 4},
                SOperandRecord(address), none, SOperandRecord(data), surface, 2, view, none, none, none, none, none);
        // Both outcomes are right, depending on whether an allocation was refused in this run. Any
        // other status would mean that running out of memory was reported as a different error.
        EXPECT_TRUE(status.Succeeded() || status.word == ErrorCode::OutOfMemory().word) << status.word;
        return status;
    });
}

} // namespace
} // namespace TARN
