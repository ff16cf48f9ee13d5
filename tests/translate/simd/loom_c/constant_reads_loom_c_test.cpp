/*
 * Checks which instructions a constant read at per-lane offsets becomes, depending on the product,
 * the kind of binding and the render core. Each test fills an access descriptor by hand, passes it
 * to ForwardToPathTranslator and judges the returned status; the first also reads the emitted
 * instructions back from the bench's block. The record of the first failed check lives outside the
 * bench, so it is cleared before each translation.
 */
#include "tests/translate/simd/loom_c/operand_channels_loom_c_bench.h"

namespace TARN
{

namespace
{

TEST_P(LoomCChannels, ReadConstantsAtSixtyFourBitAddressesWhereTheBufferAddressIsInThePayload)
{
    struct SCase
    {
        PRODUCT_FAMILY product;
        BINDING_KIND binding;
        RENDER_CORE_FAMILY family;
        /// The opcodes of each instance's instructions.
        const char* opcodes;
    };
    // A null opcode list stands for the 32-bit per-lane read, whose expected text is built below
    // because it depends on the instance count.
    const SCase cases[] = {
        {PRODUCT_FAMILY::RIQ, BINDING_KIND::INLINE_DESCRIPTOR, RENDER_CORE_FAMILY::LOOM_C,
         "SHL ADD_I32 U32_TO_U64 ADD_U64 LOAD_CONSTANT_PER_LANE_ADDR64"},
        {PRODUCT_FAMILY::RIQ, BINDING_KIND::FIRST_INLINE_REGION, RENDER_CORE_FAMILY::LOOM_C,
         "SHL ADD_I32 U32_TO_U64 ADD_U64 LOAD_CONSTANT_PER_LANE_ADDR64"},
        // A buffer of the binding table: the read at per-lane offsets of the first generation, which scales the offsets of
        // every instance first.
        {PRODUCT_FAMILY::RIQ, BINDING_KIND::TABLE_ENTRY, RENDER_CORE_FAMILY::LOOM_C, nullptr},
        // Another product has no 64-bit addresses.
        {PRODUCT_FAMILY::ZUL, BINDING_KIND::INLINE_DESCRIPTOR, RENDER_CORE_FAMILY::LOOM_C, nullptr},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(testing::Message() << "binding " << static_cast<uint32_t>(entry.binding) << ", product "
                                        << static_cast<uint32_t>(entry.product));
        SChannelBench bench(GetParam(), SHADER_TYPE::PIXEL, entry.product, entry.family);
        // Element 3, component z of the buffer, loaded for channel 3 of source 1. The values
        // differ from zero so that a field that is dropped or swapped shows up in the operand
        // checks below.
        SAccessDescriptor access;
        access.block = &bench.block;
        access.bufferRegister = 1;
        access.component = 2;
        access.rows = bench.map.GetRowCount();
        access.source = 1;
        access.channel = 3;
        access.immediate = 3;
        access.bindingKind = entry.binding;
        // Where the payload holds the buffer's address: register 40, element 2.
        access.extraSourceRegister = 40;
        access.extraSourceElement = 2;
        ClearFailedCheck();
        const ErrorCode status = bench.simd.ForwardToPathTranslator(access);
        // Reported before the assertion on the status, which would otherwise end the test without
        // the reason for the failure.
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded());
        std::string opcodes;
        std::vector<const CIRInstruction*> made;
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
            made.push_back(&*position);
        std::istringstream lines(PrintInstructions(bench.block));
        for (std::string line; std::getline(lines, line);)
            opcodes += (opcodes.empty() ? "" : " ") + line.substr(0, line.find(' '));
        const bool isTwo = bench.map.GetInstanceCount() == 2;
        // The two forms order their instances differently. With two instances the 32-bit read
        // gives both shifts and then both loads, while the 64-bit form finishes the first
        // instance's five instructions before it starts the second's.
        std::string expected = entry.opcodes ? entry.opcodes : isTwo ? "SHL SHL" : "SHL";
        if (!entry.opcodes)
            expected += isTwo ? " LOAD_CONSTANT_PER_LANE LOAD_CONSTANT_PER_LANE" : " LOAD_CONSTANT_PER_LANE";
        else if (isTwo)
            expected += std::string(" ") + entry.opcodes;
        EXPECT_EQ(opcodes, expected);
        if (!entry.opcodes)
            continue;
        // Each lane reads at the payload's address plus its element's byte offset, element 3 on, and its component's, z.
        ASSERT_GE(made.size(), 5u);
        // The offset in bytes: 16 for each element and 4 for each component, so 48 + 8 = 56. It is
        // added after the shift has scaled the lane's index.
        EXPECT_EQ(made[1]->Source(1).Immediate(), (3u << 4) + 2 * 4);
        // The indices follow the opcode list: 1 is ADD_I32, 3 is ADD_U64 and 4 is the load, all of
        // the first instance.
        const CIRInstruction& sum = *made[3];
        EXPECT_EQ(sum.Source(0).Register(), 40u);
        EXPECT_EQ(sum.Source(0).Element(), 2u);
        const CIRInstruction& read = *made[4];
        EXPECT_EQ(read.Destination(0).Register(), bench.map.GetSourceChannelRegister(1, 3, 0));
        // The load must take its address from the 64-bit sum, not from the offset alone.
        EXPECT_EQ(read.Source(0).Register(), sum.Destination(0).Register());
    }
}

// Product and binding kind are those that give the 64-bit form above, so it is the core that makes
// the translation fail. A failure status is required here, not a fallback to the 32-bit read.
TEST_P(LoomCChannels, RefuseTheFirstGenerationsConstantReadOnTheNewestCore)
{
    // The newest core has neither the 64-bit addresses nor the first generation's per-lane read.
    SChannelBench bench(GetParam(), SHADER_TYPE::PIXEL, PRODUCT_FAMILY::RIQ, RENDER_CORE_FAMILY::NEWEST);
    SAccessDescriptor access;
    access.block = &bench.block;
    access.bindingKind = BINDING_KIND::INLINE_DESCRIPTOR;
    access.extraSourceRegister = 40;
    ClearFailedCheck();
    EXPECT_FALSE(bench.simd.ForwardToPathTranslator(access).Succeeded());
}

} // namespace
} // namespace TARN
