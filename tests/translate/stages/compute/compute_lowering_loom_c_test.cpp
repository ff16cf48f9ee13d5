// The LoomC and LoomD splits of the compute loads and stores after translation, on a block of their own.
#include "tests/translate/stages/compute/compute_bench.h"

#include "compiler/target/workarounds.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "tests/support/ir/ir_bench.h"

#include <gtest/gtest.h>

#include <optional>

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

/// A compute layer of LoomC or LoomD with a block, its chains and register numbers from 100 on, and neither stateless
/// workaround until a case sets one.
struct SSplitBench
{
    // Hands the same family to both benches, so the layer that splits and the platform the
    // instructions are created for agree.
    explicit SSplitBench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C) : compute(8, family), ir(family)
    {
        compute.shader->SetBindingInfo(compute.bindingInfo);
        // Row one of the LoomC table stores through index 255 and expects no header and 32-bit
        // addresses. With either workaround left on, such rows would take the shapes of the
        // workaround rows instead.
        compute.target.Set(WORKAROUND::STATELESS_NEEDS_HEADER, false);
        compute.target.Set(WORKAROUND::WIDEN_STATELESS_ADDRESSES, false);
    }

    /// Appends an access with the operands of the text.
    CIRComputeResourceInstruction& Add(IR_OPCODE opcode, uint32_t mask, std::string_view operands, uint32_t stride = 4,
                                       bool isTyped = false, bool hasHeader = false)
    {
        // Loads and stores alike name the UAV file; whether an access reads or writes comes from
        // its opcode.
        const SComputeResourceForm form = {.hasHeader = hasHeader, .resourceFile = IL_REGISTER_TYPE::UAV, .channelMask = mask};
        CRefPtr<CIRComputeResourceInstruction> made;
        // An EXPECT, because the ASSERT macros of GoogleTest return without a value and this
        // function returns a reference.
        EXPECT_TRUE(CreateComputeResourceInstruction(made, ir.pool, opcode, ir.Platform(), 8, 1, form).Succeeded());
        // The split uses this size as the distance in bytes between channels: channel n lies at n
        // times the size, so w of a 4-byte access is at 12 and y of an 8-byte access at 8.
        made->SetAccessSize(stride);
        made->SetTypedAccess(isTyped);
        return ir.Append(made, operands);
    }

    // Splits the first instruction of the block, so Add has to run before it. The opcode itself
    // decides between the store and the load path, which lets one table hold both.
    ErrorCode Split()
    {
        CIRPosition position = ir.block->begin();
        bool flowChanged = false;
        return position->IsResourceWrite() ? compute.layer->SplitStorePerChannel(position, ir.numbering, *ir.block, flowChanged)
                                           : compute.layer->SplitLoadPerChannel(position, ir.numbering, *ir.block, flowChanged);
    }

    // Gives one line an instruction in block order, each ended by a newline. Since new registers
    // count up from 100, comparing this text also pins the order in which the split takes its
    // registers.
    std::string Print() const
    {
        std::string text;
        for (const CIRInstruction& instruction : *ir.block)
            text += PrintInstruction(instruction) + "\n";
        return text;
    }

    SComputeBench compute;
    CIRBench ir;
};

struct SSplitCase
{
    const char* name;
    IR_OPCODE opcode;
    // Bit 0 is x. The data registers are packed, one for each set bit: 0b1011 with r3 r4 r5 means
    // x in r3, y in r4 and w in r5.
    uint32_t mask;
    const char* operands;
    uint32_t stride;
    bool isTyped;
    std::optional<WORKAROUND> workaround;
    const char* expected; ///< the block afterwards
    // Stands last with a default so that rows can leave it out. The 64-bit indexed store lists the
    // header r1 among its operands without setting it; the 32-bit indexed load has to ask for it.
    bool hasHeader = false;
};

// Each channel's address is counted from the original one, not from the channel before: in the
// first row y is r2 + 4 and w is r2 + 0xc, with nothing emitted for z. The generic header r1 drops
// out unless the stateless workaround wants it. The extra block a message names covers header,
// address and data, so a 32-bit store takes two registers and a 64-bit one three.
TEST(ComputeLoweringLoomC, SplitsAccessesIntoMessages)
{
    using enum IR_OPCODE;
    constexpr std::nullopt_t none = std::nullopt;
    // In the widening row the offset is added in 32 bits first and the sum is widened afterwards,
    // once for each message. The 64-bit store differs: its address is a pair already, so the
    // addition itself is 64 bits wide.
    const SSplitCase cases[] = {
        {"a store of x, y and w at an address in a register", COMPUTE_STORE, 0b1011, "= r1 #255 r2 r3 r4 r5", 4, false, none,
         "COMPUTE_STORE_ELEMENT_ADDR32 (8) r100:x2 = #0xff r2 r3\n"
         "ADD_I32 (8) r101 = r2 #0x4\n"
         "COMPUTE_STORE_ELEMENT_ADDR32 (8) r102:x2 = #0xff r101 r4\n"
         "ADD_I32 (8) r103 = r2 #0xc\n"
         "COMPUTE_STORE_ELEMENT_ADDR32 (8) r104:x2 = #0xff r103 r5\n"},
        {"an immediate address takes the offsets at compile time", COMPUTE_STORE, 0b0110, "= r1 #32 #64 r3 r4", 8, false, none,
         "COMPUTE_STORE_ELEMENT_ADDR32 (8) r100:x2 = #0x20 #0x48 r3\n"
         "COMPUTE_STORE_ELEMENT_ADDR32 (8) r101:x2 = #0x20 #0x50 r4\n"},
        {"a typed load of dwords is one message and a split", COMPUTE_LOAD, 0b0111, "r10 r11 r12 = r1 #32 r2", 4, true, none,
         "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r100:x3 r101 = #0x20 r2\n"
         "SPLIT (8) r10 r11 r12 = r100:x3\n"},
        {"a typed load of one channel needs no split", COMPUTE_LOAD, 0b0001, "r10 = r1 #32 r2", 4, true, none,
         "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r10 r100 = #0x20 r2\n"},
        {"a 64-bit store adds in 64 bits", COMPUTE_STORE_ADDR64, 0b0101, "= r1 #255 r2:x2 r3 r4", 4, false, none,
         "COMPUTE_STORE_ELEMENT_ADDR64 (8) r100:x3 = #0xff r2:x2 r3\n"
         "ADD_I64 (8) r101:x2 = r2:x2 #0x8\n"
         "COMPUTE_STORE_ELEMENT_ADDR64 (8) r102:x3 = #0xff r101:x2 r4\n"},
        {"the stateless header", COMPUTE_LOAD, 0b0001, "r10 = r1 #255 r2", 4, false, WORKAROUND::STATELESS_NEEDS_HEADER,
         "COMPUTE_LOAD_ELEMENT_ADDR32 (8) r10 r100:x2 = r1 #0xff r2\n"},
        {"the header only goes with binding index 255", COMPUTE_LOAD, 0b0001, "r10 = r1 #32 r2", 4, false,
         WORKAROUND::STATELESS_NEEDS_HEADER, "COMPUTE_LOAD_ELEMENT_ADDR32 (8) r10 r100 = #0x20 r2\n"},
        {"stateless addresses widened", COMPUTE_STORE, 0b0011, "= r1 #255 r2 r3 r4", 4, false,
         WORKAROUND::WIDEN_STATELESS_ADDRESSES,
         "U32_TO_I64 (8) r100:x2 = r2\n"
         "COMPUTE_STORE_ELEMENT_ADDR64 (8) r101:x3 = #0xff r100:x2 r3\n"
         "ADD_I32 (8) r102 = r2 #0x4\n"
         "U32_TO_I64 (8) r103:x2 = r102\n"
         "COMPUTE_STORE_ELEMENT_ADDR64 (8) r104:x3 = #0xff r103:x2 r4\n"},
    };
    for (const SSplitCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A fresh bench for each row starts the register numbers at 100 again, which the expected
        // texts rely on.
        SSplitBench bench;
        // Has to come after the constructor, which clears both workarounds.
        if (test.workaround)
            bench.compute.target.Set(*test.workaround);
        bench.Add(test.opcode, test.mask, test.operands, test.stride, test.isTyped);
        ASSERT_EQ(bench.Split().word, ErrorCode::SUCCESS_FLAG);
        EXPECT_EQ(bench.Print(), test.expected);
    }
}

TEST(ComputeLoweringLoomC, EachLoadMessageTakesTheFormOfTheFirstDestination)
{
    // The first destination is cut to words: the block of a whole load and each channel's load are cut alike.
    for (const bool isTyped : {true, false})
    {
        SCOPED_TRACE(isTyped);
        SSplitBench bench;
        // Only r10 is cut below. The untyped load's second message answers into r11, so finding it
        // cut as well shows that the form is taken from destination 0 and not from the channel's
        // own.
        CIRComputeResourceInstruction& load = bench.Add(IR_OPCODE::COMPUTE_LOAD, 0b0011, "r10 r11 = r1 #32 r2", 4, isTyped);
        load.Destination(0).SetNarrowed();
        load.Destination(0).SetSelector(OPERAND_SELECTOR::BITS16);
        ASSERT_EQ(bench.Split().word, ErrorCode::SUCCESS_FLAG);
        uint32_t messages = 0;
        for (const CIRInstruction& instruction : *bench.ir.block)
        {
            // Passes over the SPLIT of the typed load and the address addition of the untyped one.
            if (instruction.Kind() != IR_KIND::COMPUTE_RESOURCE)
                continue;
            ++messages;
            EXPECT_TRUE(instruction.Destination(0).IsNarrowed());
            EXPECT_EQ(instruction.Destination(0).Selector(), OPERAND_SELECTOR::BITS16);
        }
        // Keeps the loop from passing on a block without messages. The typed load is one message
        // for both channels, the untyped one a message for each.
        EXPECT_EQ(messages, isTyped ? 1u : 2u);
    }
}

TEST(ComputeLoweringLoomC, RefusesABindingIndexKnownOnlyAtRunTime)
{
    SSplitBench bench;
    bench.Add(IR_OPCODE::COMPUTE_STORE, 0b0011, "= r1 r9 r2 r3 r4");
    EXPECT_EQ(bench.Split().word, ErrorCode::ERROR_FLAG);
    // A refusal must leave the block as it was: the generic store is still whole, with no address
    // addition left behind.
    EXPECT_EQ(bench.Print(), "COMPUTE_STORE (8) = r1 r9 r2 r3 r4\n");
}

// The same operands as in the refused case are accepted once the option is set. The accesses stay
// generic, with header r1 and index register r9 kept, and just the address moves on by 4 for the
// second channel.
TEST(ComputeLoweringLoomC, TheBaseAddressLoweringKeepsTheLoomARules)
{
    SSplitBench bench;
    bench.compute.shader->GetOptions().Set(OPTION::USE_BASE_ADDRESS_LOWERING, true);
    bench.Add(IR_OPCODE::COMPUTE_STORE, 0b0011, "= r1 r9 r2 r3 r4");
    ASSERT_EQ(bench.Split().word, ErrorCode::SUCCESS_FLAG);
    EXPECT_EQ(bench.Print(), "COMPUTE_STORE (8) = r1 r9 r2 r3\n"
                             "ADD_I32 (8) r100 = r2 #0x4\n"
                             "COMPUTE_STORE (8) = r1 r9 r100 r4\n");
}

TEST(ComputeLoweringLoomC, AGenericAccessLeftForTheExpansionTakesItsMessage)
{
    // The expansion takes the access out afterwards: a generic atomic gets the message of the LoomA rules, not nothing.
    SSplitBench bench;
    // The message reads the address r2 and the one data operand r3; r4 and the header r1 do not
    // reach it.
    bench.Add(IR_OPCODE::COMPUTE_ATOMIC_MAX_U32, 1, "r10 = r1 #32 r2 r3 r4");
    CIRPosition position = bench.ir.block->begin();
    bool flowChanged = false;
    bool needsRetry = false;
    ASSERT_EQ(
        bench.compute.layer
            ->LowerComputeOpcodes(position, *bench.ir.chains, bench.ir.numbering, 0, *bench.ir.block, flowChanged, needsRetry)
            .word,
        ErrorCode::SUCCESS_FLAG);
    // The lowering puts the message in front of the generic atomic and leaves the atomic at this
    // position. Without the removal the printed text would end with it.
    bench.ir.block->RemoveInstruction(position);
    EXPECT_EQ(bench.Print(), "COMPUTE_ATOMIC_MAX_ADDR32_U32 (8) r10 r100:x2 = #0x20 r2 r3\n");
}

TEST(ComputeLoweringLoomD, SplitsTheIndexedAccesses)
{
    using enum IR_OPCODE;
    constexpr std::nullopt_t none = std::nullopt;
    // Folding a register base computes r3 * r4 + r2 as the new index and sets the multiplier to 1,
    // which frees the base field for the channel's immediate offset: 0 for x, 2 * 4 = 8 for z.
    // Each message repeats the multiplication. An immediate base simply grows, from 0x40 to 0x44.
    // With a header the base register itself is moved on, while index, multiplier and offset stay
    // as they were.
    const SSplitCase cases[] = {
        {"a typed load of three channels", COMPUTE_LOAD_INDEXED_ADDR32, 0b0111, "r10 r11 r12 = #32 #0 r3 r4 r5", 4, true, none,
         "COMPUTE_LOAD_CHANNELS_INDEXED_ADDR32 (8) r100:x3 r101 = #0x20 #0 r3 r4 r5\n"
         "SPLIT (8) r10 r11 r12 = r100:x3\n"},
        {"a base in a register is folded into the index", COMPUTE_STORE_INDEXED_ADDR32, 0b0101, "= #32 r2 r3 r4 r5 r6 r7", 4,
         false, none,
         "MUL_WIDE_I32 (8) r100 r101 r0 = r3 r4\n"
         "ADD_I32 (8) r102 = r101 r2\n"
         "COMPUTE_STORE_ELEMENT_INDEXED_ADDR32 (8) r103:x2 = #0x20 #0 r102 #0x1 r5 r6\n"
         "MUL_WIDE_I32 (8) r104 r105 r0 = r3 r4\n"
         "ADD_I32 (8) r106 = r105 r2\n"
         "COMPUTE_STORE_ELEMENT_INDEXED_ADDR32 (8) r107:x2 = #0x20 #0x8 r106 #0x1 r5 r7\n"},
        {"an immediate base takes the offsets", COMPUTE_STORE_INDEXED_ADDR32, 0b0011, "= #32 #64 r3 r4 r5 r6 r7", 4, false, none,
         "COMPUTE_STORE_ELEMENT_INDEXED_ADDR32 (8) r100:x2 = #0x20 #0x40 r3 r4 r5 r6\n"
         "COMPUTE_STORE_ELEMENT_INDEXED_ADDR32 (8) r101:x2 = #0x20 #0x44 r3 r4 r5 r7\n"},
        {"a header: the base moves on in 64 bits", COMPUTE_STORE_INDEXED_ADDR64, 0b0110, "= r1 #255 r2:x2 r3 r4 r5 r6 r7", 4,
         false, none,
         "MOV_IMM_PAIR (8) r100:x2 = #0x4 #0\n"
         "ADD_I64 (8) r101:x2 = r2:x2 r100:x2\n"
         "COMPUTE_STORE_ELEMENT_INDEXED_ADDR64 (8) r102:x3 = r1 #0xff r101:x2 r3 r4 r5 r6\n"
         "MOV_IMM_PAIR (8) r103:x2 = #0x8 #0\n"
         "ADD_I64 (8) r104:x2 = r2:x2 r103:x2\n"
         "COMPUTE_STORE_ELEMENT_INDEXED_ADDR64 (8) r105:x3 = r1 #0xff r104:x2 r3 r4 r5 r7\n"},
        {"a header: the base moves on in 32 bits", COMPUTE_LOAD_INDEXED_ADDR32, 0b0011, "r10 r11 = r1 #255 r2 r3 r4 r5", 4, false,
         none,
         "COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32 (8) r10 r100:x2 = r1 #0xff r2 r3 r4 r5\n"
         "ADD_I32 (8) r101 = r2 #0x4\n"
         "COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32 (8) r11 r102:x2 = r1 #0xff r101 r3 r4 r5\n",
         true},
    };
    for (const SSplitCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SSplitBench bench(RENDER_CORE_FAMILY::LOOM_D);
        bench.Add(test.opcode, test.mask, test.operands, test.stride, test.isTyped, test.hasHeader);
        ASSERT_EQ(bench.Split().word, ErrorCode::SUCCESS_FLAG);
        EXPECT_EQ(bench.Print(), test.expected);
    }
}

// A store without an index gets the same message here as the first channel of LoomC's 64-bit row,
// and a single channel at offset 0 needs no addition.
TEST(ComputeLoweringLoomD, TheOtherAccessesTakeTheLoomCSplit)
{
    SSplitBench bench(RENDER_CORE_FAMILY::LOOM_D);
    bench.Add(IR_OPCODE::COMPUTE_STORE_ADDR64, 0b0001, "= r1 #255 r2:x2 r3");
    ASSERT_EQ(bench.Split().word, ErrorCode::SUCCESS_FLAG);
    EXPECT_EQ(bench.Print(), "COMPUTE_STORE_ELEMENT_ADDR64 (8) r100:x3 = #0xff r2:x2 r3\n");
}

} // namespace
} // namespace TARN
