// The splits and the expansion of the generic compute accesses after translation, on a block of their own.
#include "tests/translate/stages/compute/compute_bench.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

/// A compute layer of LoomA with a block, its chains and register numbers from 100 on. One access at a time is on the block.
struct SLoweringBench
{
    explicit SLoweringBench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A, uint32_t instances = 1)
        : compute(8, family), ir(family), numbering(instances == 2 ? 2 : 1, instances)
    {
        numbering.SetBase(ir.numbering.GetBase());
        numbering.SetAddedRegisterCount(ir.numbering.GetAddedRegisterCount());
        compute.shader->SetBindingInfo(compute.bindingInfo);
        compute.shader->GetOptions().Set(OPTION::LOWER_DYNAMIC_RESOURCE_INDEX, 1);
    }

    /// Appends a generic access with the operands of the text.
    CIRComputeResourceInstruction& Add(IR_OPCODE opcode, uint32_t mask, std::string_view operands, uint32_t stride = 4,
                                       bool isTyped = false)
    {
        const SComputeResourceForm form = {.resourceFile = IL_REGISTER_TYPE::UAV, .channelMask = mask};
        CRefPtr<CIRComputeResourceInstruction> made;
        EXPECT_TRUE(CreateComputeResourceInstruction(made, ir.pool, opcode, ir.Platform(), 8, 1, form).Succeeded());
        made->SetAccessSize(stride);
        made->SetTypedAccess(isTyped);
        return ir.Append(made, operands);
    }

    CIRPosition Last() const
    {
        CIRPosition position = ir.block->begin();
        for (CIRPosition next = position; next != ir.block->end(); next = next.Next())
            position = next;
        return position;
    }

    ErrorCode Split(bool isStore)
    {
        CIRPosition position = Last();
        bool flowChanged = false;
        return isStore ? compute.layer->SplitStorePerChannel(position, ir.numbering, *ir.block, flowChanged)
                       : compute.layer->SplitLoadPerChannel(position, ir.numbering, *ir.block, flowChanged);
    }

    /// Lowers the last instruction and takes it out, as target expansion does.
    ErrorCode Lower(bool makesLoop = false)
    {
        CIRPosition position = Last();
        bool flowChanged = false;
        needsRetry = false;
        const ErrorCode status =
            compute.layer->LowerComputeOpcodes(position, *ir.chains, numbering, 0, *ir.block, flowChanged, needsRetry);
        if (status.Succeeded())
        {
            EXPECT_EQ(flowChanged, makesLoop);
            ir.block->RemoveInstruction(position);
        }
        return status;
    }

    std::string Print() const
    {
        std::string text;
        for (const CIRInstruction& instruction : *ir.block)
            text += PrintInstruction(instruction) + "\n";
        return text;
    }

    SComputeBench compute;
    CIRBench ir;
    /// The numbering of the program's registers, with its instances.
    CRegisterNumbering numbering;
    /// Whether the last lowering asked for the compile to be tried at another width.
    bool needsRetry = false;
};

struct SSplitCase
{
    const char* name;
    bool isStore;
    uint32_t mask;
    const char* operands;
    uint32_t stride;
    bool isTyped;
    const char* expected; ///< the block afterwards
};

TEST(ComputeLowering, SplitsAccessesIntoOneAChannel)
{
    const SSplitCase cases[] = {
        {"a store of x and z at an address in a register", true, 0b0101, "= r1 #32 r2 r3 r4", 4, false,
         "COMPUTE_STORE (8) = r1 #0x20 r2 r3\n"
         "ADD_I32 (8) r100 = r2 #0x8\n"
         "COMPUTE_STORE (8) = r1 #0x20 r100 r4\n"},
        {"an immediate address is added to at compile time", true, 0b0110, "= r1 r5 #16 r3 r4", 2, false,
         "COMPUTE_STORE (8) = r1 r5 #0x12 r3\n"
         "COMPUTE_STORE (8) = r1 r5 #0x14 r4\n"},
        {"a load of y and w", false, 0b1010, "r10 r11 = r1 #32 r2", 4, false,
         "ADD_I32 (8) r100 = r2 #0x4\n"
         "COMPUTE_LOAD (8) r10 = r1 #0x20 r100\n"
         "ADD_I32 (8) r101 = r2 #0xc\n"
         "COMPUTE_LOAD (8) r11 = r1 #0x20 r101\n"},
        {"one channel stays whole", false, 0b0001, "r10 = r1 #32 r2", 4, false, "COMPUTE_LOAD (8) r10 = r1 #0x20 r2\n"},
        {"a typed access of dwords stays whole", false, 0b0011, "r10 r11 = r1 #32 r2", 4, true,
         "COMPUTE_LOAD (8) r10 r11 = r1 #0x20 r2\n"},
    };
    for (const SSplitCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SLoweringBench bench;
        bench.Add(test.isStore ? IR_OPCODE::COMPUTE_STORE : IR_OPCODE::COMPUTE_LOAD, test.mask, test.operands, test.stride,
                  test.isTyped);
        ASSERT_TRUE(bench.Split(test.isStore).Succeeded());
        EXPECT_EQ(bench.Print(), test.expected);
    }
}

TEST(ComputeLowering, SplitRefusesWhatIsNotAGenericAccessOfItsKind)
{
    SLoweringBench bench;
    bench.Add(IR_OPCODE::COMPUTE_LOAD, 0b0011, "r10 r11 = r1 #32 r2");
    EXPECT_EQ(bench.Split(true).word, ErrorCode::Failed().word);
    EXPECT_EQ(bench.Print(), "COMPUTE_LOAD (8) r10 r11 = r1 #0x20 r2\n");
}

struct SLowerCase
{
    const char* name;
    IR_OPCODE opcode;
    uint32_t mask;
    const char* operands;
    uint32_t stride;
    bool isTyped;
    const char* expected; ///< the block afterwards, or "status 2"
};

TEST(ComputeLowering, ExpandsGenericAccessesIntoMessages)
{
    using enum IR_OPCODE;
    const SLowerCase cases[] = {
        {"a size query of a known surface", COMPUTE_RESOURCE_SIZE, 1, "r10 = r1 #32", 4, false,
         "COMPUTE_RESOURCE_SIZE_MESSAGE (8) r10 r100:x2 = r1 #0x20 #0\n"},
        {"a store of one element drops the header", COMPUTE_STORE, 1, "= r1 #32 r2 r3", 4, false,
         "COMPUTE_STORE_ELEMENT_ADDR32 (8) r100:x2 = #0x20 r2 r3\n"},
        {"a byte load", COMPUTE_LOAD, 1, "r10 = r1 #32 r2", 1, false, "COMPUTE_LOAD_ELEMENT_ADDR32 (8) r10 r100 = #0x20 r2\n"},
        {"a typed load of one dword", COMPUTE_LOAD, 1, "r10 = r1 #32 r2", 4, true,
         "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r10 r100 = #0x20 r2\n"},
        {"a typed load of two dwords comes back in one block", COMPUTE_LOAD, 0b0011, "r10 r11 = r1 #32 r2", 4, true,
         "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r100:x2 r101 = #0x20 r2\n"
         "SPLIT (8) r10 r11 = r100:x2\n"},
        {"a typed store of three dwords", COMPUTE_STORE, 0b0111, "= r1 #32 r2 r3 r4 r5", 4, true,
         "COMPUTE_STORE_CHANNELS_ADDR32 (8) r100:x4 = #0x20 r2 r3 r4 r5\n"},
        {"an atomic", COMPUTE_ATOMIC_MAX_U32, 1, "r10 = r1 #32 r2 r3 r4", 4, false,
         "COMPUTE_ATOMIC_MAX_ADDR32_U32 (8) r10 r100:x2 = #0x20 r2 r3\n"},
        {"an element of three bytes", COMPUTE_LOAD, 1, "r10 = r1 #32 r2", 3, false, "status 2"},
        {"an element of no bytes", COMPUTE_STORE, 1, "= r1 #32 r2 r3", 0, false, "status 2"},
    };
    for (const SLowerCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SLoweringBench bench;
        bench.Add(test.opcode, test.mask, test.operands, test.stride, test.isTyped);
        const ErrorCode status = bench.Lower();
        EXPECT_EQ(status.Succeeded() ? bench.Print() : "status " + std::to_string(status.word), test.expected);
    }
}

TEST(ComputeLowering, ChoosesOneLanesSurfaceForAllOfThem)
{
    // The surface is computed by an instruction that is neither known uniform nor varying: the last enabled lane's index is
    // read into the header, and the message, predicated on the enabled lanes, takes it from there.
    SLoweringBench bench;
    bench.ir.Append(MADE(CreateAluInstruction, bench.ir.pool, IR_OPCODE::ADD_I32, bench.ir.Platform(), 8, 1), "r7 = r8 #1");
    bench.Add(IR_OPCODE::COMPUTE_LOAD, 1, "r10 = r1 r7 r2");
    ASSERT_TRUE(bench.Lower().Succeeded());
    EXPECT_EQ(bench.Print(), "ADD_I32 (8) r7 = r8 #0x1\n"
                             "EXECUTION_MASK_TO_FLAG (8) nomask f100 =\n"
                             "LAST_LANE_BYTE_OFFSET (1) nomask = r1.7 f100\n"
                             "READ_DWORD_INDIRECT (8) = r7 r1.7\n"
                             "COMPUTE_LOAD_ELEMENT_ADDR32 (8) r10 r101 = r1.7 r2 f100\n");
    EXPECT_TRUE(bench.compute.layer->UsesResourceIndex());

    // Without a definition the index may differ from lane to lane: a loop serves the lanes of one index a pass.
    SLoweringBench varying;
    varying.Add(IR_OPCODE::COMPUTE_STORE, 1, "= r1 r7 r2 r3");
    ASSERT_TRUE(varying.Lower(true).Succeeded());
    EXPECT_EQ(varying.Print(), "EXECUTION_MASK_TO_FLAG (8) nomask f100 =\n"
                               "LOOP (8) =\n"
                               "LABEL (0) = #0x1\n"
                               "PHI_FLAG (0) f102 = f100 f101\n"
                               "LAST_LANE_BYTE_OFFSET (1) nomask = r1.7 f102\n"
                               "READ_DWORD_INDIRECT (8) = r7 r1.7\n"
                               "CMP_U32 (8) f103 = r7 r1.7\n"
                               "LABEL (0) = #0x2\n"
                               "CLEAR_MATCHING_LANES (8) f101 = r7 r1.7 f102\n"
                               "COMPUTE_STORE_ELEMENT_ADDR32 (8) r104:x2 = r1.7 r2 r3 f103\n"
                               "END_LOOP_IF (8) = #0x1 f101\n"
                               "LABEL (0) = #0x3\n");
    EXPECT_EQ(varying.ir.block->Markers().Size(), 1u);
    for (const CIRInstruction& instruction : *varying.ir.block)
    {
        if (instruction.Kind() == IR_KIND::COMPARE)
        {
            EXPECT_EQ(static_cast<const CIRCompareInstruction&>(instruction).GetCondition(), IL_COMPARISON::EQUAL);
        }
    }

    // An index that a move loads as an immediate is known: the message names it, with no choice among the lanes.
    SLoweringBench moved;
    moved.ir.Append(MADE(CreateAluInstruction, moved.ir.pool, IR_OPCODE::MOV_IMM, moved.ir.Platform(), 8, 1), "r7 = #3");
    moved.Add(IR_OPCODE::COMPUTE_LOAD, 1, "r10 = r1 r7 r2");
    ASSERT_TRUE(moved.Lower().Succeeded());
    EXPECT_EQ(moved.Print(), "MOV_IMM (8) r7 = #0x3\n"
                             "COMPUTE_LOAD_ELEMENT_ADDR32 (8) r10 r100 = #0x3 r2\n");
    EXPECT_FALSE(moved.compute.layer->UsesResourceIndex());

    // Known uniform, the index stays in its register.
    SLoweringBench uniform;
    uniform.ir.Append(MADE(CreateAluInstruction, uniform.ir.pool, IR_OPCODE::ADD_I32, uniform.ir.Platform(), 8, 1), "r7 = r8 #1")
        .SetStamp(g_cStampUniform);
    uniform.Add(IR_OPCODE::COMPUTE_LOAD, 1, "r10 = r1 r7 r2");
    ASSERT_TRUE(uniform.Lower().Succeeded());
    EXPECT_EQ(uniform.Print(), "ADD_I32 (8) r7 = r8 #0x1\n"
                               "COMPUTE_LOAD_ELEMENT_ADDR32 (8) r10 r100 = r7 r2\n");
}

TEST(ComputeLowering, LoomBAsksForANarrowerWidthWhereTwoInstancesWouldLoopOverTheLanesIndices)
{
    // Only the loop form on LoomB in a program of two instances: the lowering fails and asks for another width.
    const struct
    {
        RENDER_CORE_FAMILY family;
        uint32_t instances;
        bool isVarying; ///< the index has no definition, so that the lanes are looped over
        bool asksForRetry;
    } cases[] = {
        {RENDER_CORE_FAMILY::LOOM_B, 2, true, true},
        {RENDER_CORE_FAMILY::LOOM_B, 1, true, false},
        {RENDER_CORE_FAMILY::LOOM_A, 2, true, false},
        {RENDER_CORE_FAMILY::LOOM_B, 2, false, false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(testing::Message() << GetGenerationName(test.family) << ", " << test.instances << " instances, "
                                        << (test.isVarying ? "varying" : "one definition"));
        SLoweringBench bench(test.family, test.instances);
        if (!test.isVarying)
            bench.ir.Append(MADE(CreateAluInstruction, bench.ir.pool, IR_OPCODE::ADD_I32, bench.ir.Platform(), 8, 1),
                            "r7 = r8 #1");
        bench.Add(IR_OPCODE::COMPUTE_STORE, 1, "= r1 r7 r2 r3");
        EXPECT_EQ(bench.Lower(test.isVarying).Succeeded(), !test.asksForRetry);
        EXPECT_EQ(bench.needsRetry, test.asksForRetry);
    }
}

TEST(ComputeLowering, TakesAddressesThatAreKnownAtCompileTime)
{
    // The address register is loaded with 0x13 and copied; a message of dword channels clears its two low bits.
    struct SAddressCase
    {
        const char* name;
        IR_OPCODE opcode;
        uint32_t mask;
        const char* operands;
        bool isTyped;
        bool isUniform;      ///< the load of the address is known uniform
        bool readsAsBlocks;  ///< the compile turns uniform loads into block reads
        const char* message; ///< the lines after the load and the copy
    };
    using enum IR_OPCODE;
    const SAddressCase cases[] = {
        {"an element store", COMPUTE_STORE, 1, "= r1 #32 r3 r4", false, false, false,
         "COMPUTE_STORE_ELEMENT_ADDR32 (8) r100:x2 = #0x20 #0x13 r4\n"},
        {"a typed load", COMPUTE_LOAD, 0b0011, "r10 r11 = r1 #32 r3", true, false, false,
         "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r100:x2 r101 = #0x20 #0x10\n"
         "SPLIT (8) r10 r11 = r100:x2\n"},
        {"a typed load at a uniform address as a block read", COMPUTE_LOAD, 0b0101, "r10 r11 = r1 #32 r3", true, true, true,
         "COMPUTE_LOAD_BLOCK_ADDR32 (4) nomask r100 r101 = r1 #0x20 #0x10\n"
         "BROADCAST (8) r10 = r100.0\n"
         "BROADCAST (8) r11 = r100.2\n"},
        {"not without the compile's leave", COMPUTE_LOAD, 0b0011, "r10 r11 = r1 #32 r3", true, true, false,
         "COMPUTE_LOAD_CHANNELS_ADDR32 (8) r100:x2 r101 = #0x20 #0x10\n"
         "SPLIT (8) r10 r11 = r100:x2\n"},
    };
    for (const SAddressCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SLoweringBench bench;
        bench.compute.shader->GetOptions().Set(OPTION::UNIFORM_LOADS_AS_BLOCK_READS, test.readsAsBlocks);
        bench.ir.Append(MADE(CreateAluInstruction, bench.ir.pool, IR_OPCODE::MOV_IMM, bench.ir.Platform(), 8, 1), "r2 = #0x13")
            .SetStamp(test.isUniform ? g_cStampUniform : g_cStampUnset);
        bench.ir.Append(MADE(CreateDataMovementInstruction, bench.ir.pool, IR_OPCODE::COPY, bench.ir.Platform(), 8, 1),
                        "r3 = r2");
        bench.Add(test.opcode, test.mask, test.operands, 4, test.isTyped);
        ASSERT_TRUE(bench.Lower().Succeeded());
        EXPECT_EQ(bench.Print(), std::string("MOV_IMM (8) r2 = #0x13\nCOPY (8) r3 = r2\n") + test.message);
    }
}

TEST(ComputeLowering, AMessageThatWritesInPlaceOfTheFirstDestinationTakesItsForm)
{
    // The first destination is cut to words; the register that the message answers into, in front of the split or of the
    // broadcasts, is cut alike.
    for (const bool isUniform : {false, true})
    {
        SCOPED_TRACE(isUniform);
        SLoweringBench bench;
        bench.compute.shader->GetOptions().Set(OPTION::UNIFORM_LOADS_AS_BLOCK_READS, 1);
        bench.ir.Append(MADE(CreateAluInstruction, bench.ir.pool, IR_OPCODE::MOV_IMM, bench.ir.Platform(), 8, 1), "r2 = #0x10")
            .SetStamp(isUniform ? g_cStampUniform : g_cStampUnset);
        CIRComputeResourceInstruction& load = bench.Add(IR_OPCODE::COMPUTE_LOAD, 0b0011, "r10 r11 = r1 #32 r2", 4, true);
        load.Destination(0).SetNarrowed();
        load.Destination(0).SetSelector(OPERAND_SELECTOR::BITS16);
        ASSERT_TRUE(bench.Lower().Succeeded());
        const CIRInstruction& message = *bench.ir.block->begin().Next();
        EXPECT_TRUE(message.Destination(0).IsNarrowed());
        EXPECT_EQ(message.Destination(0).Selector(), OPERAND_SELECTOR::BITS16);
        EXPECT_EQ(message.Destination(0).Register(), 100u);
    }
}

TEST(ComputeLowering, TakesOneLanesImmediateOnlyWhereAllLanesReadIt)
{
    // An address register with an immediate for each lane is no single address; one element of it is.
    for (const bool isScalar : {false, true})
    {
        SCOPED_TRACE(isScalar);
        SLoweringBench bench;
        bench.ir.Append(MADE(CreateAluInstruction, bench.ir.pool, IR_OPCODE::MOV_IMM_LANES, bench.ir.Platform(), 8, 8),
                        "r2 = #0 #4 #8 #12 #16 #20 #24 #28");
        bench.Add(IR_OPCODE::COMPUTE_STORE, 1, isScalar ? "= r1 #32 r2.3 r4" : "= r1 #32 r2 r4");
        ASSERT_TRUE(bench.Lower().Succeeded());
        const std::string printed = bench.Print();
        EXPECT_NE(printed.find(isScalar ? "= #0x20 #0xc r4" : "= #0x20 r2 r4"), std::string::npos) << printed;
    }
}

TEST(ComputeLowering, NotesKnownSurfacesOutsideTheViews)
{
    // The bench's views take 32 bindings; shared memory is binding 254.
    struct SIndexCase
    {
        uint32_t index;
        bool declaresSharedMemory;
        bool usesResourceIndex;
    };
    for (const SIndexCase test :
         {SIndexCase{32, false, false}, SIndexCase{40, false, true}, SIndexCase{254, true, false}, SIndexCase{254, false, true}})
    {
        SCOPED_TRACE(test.index);
        SLoweringBench bench;
        if (test.declaresSharedMemory)
            bench.compute.shader->DeclareTGSMRaw(0, 64, 4);
        bench.Add(IR_OPCODE::COMPUTE_STORE, 1, ("= r1 #" + std::to_string(test.index) + " r2 r3").c_str());
        ASSERT_TRUE(bench.Lower().Succeeded());
        EXPECT_EQ(bench.compute.layer->UsesResourceIndex(), test.usesResourceIndex);
    }

    // Without the shader's binding information a known index cannot be judged.
    SLoweringBench bench;
    bench.compute.shader->SetBindingInfo({});
    bench.Add(IR_OPCODE::COMPUTE_STORE, 1, "= r1 #32 r2 r3");
    EXPECT_EQ(bench.Lower().word, ErrorCode::Failed().word);
    EXPECT_EQ(bench.Print(), "COMPUTE_STORE (8) = r1 #0x20 r2 r3\n");
}

TEST(ComputeLowering, ReportsEachRefusedAllocation)
{
    // The split of three channels at a register address, and the loop over the lanes' binding indices.
    for (const bool isSplit : {true, false})
    {
        SCOPED_TRACE(isSplit ? "split" : "loop");
        for (uint64_t permitted = 0;; ++permitted)
        {
            TARN::Test::CAllocationWatch watch;
            ErrorCode status = ErrorCode::Failed();
            bool hasFailed = false;
            {
                SLoweringBench bench;
                if (isSplit)
                    bench.Add(IR_OPCODE::COMPUTE_LOAD, 0b0111, "r10 r11 r12 = r1 #32 r2");
                else
                    bench.Add(IR_OPCODE::COMPUTE_STORE, 1, "= r1 r7 r2 r3");
                watch.FailAfter(permitted);
                status = isSplit ? bench.Split(false) : bench.Lower(true);
                hasFailed = watch.HasFailed();
                watch.StopFailing();
            }
            ASSERT_EQ(watch.LiveBlocks(), 0) << permitted;
            if (!hasFailed)
            {
                EXPECT_TRUE(status.Succeeded());
                break;
            }
            ASSERT_EQ(status.word, ErrorCode::OutOfMemory().word) << permitted;
        }
    }
}

} // namespace
} // namespace TARN
