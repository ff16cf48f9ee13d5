// Input and output registers reached through memory, or through the gathered blocks of indexed inputs, at each width. The
// element offsets are worked out from the layout: register r, component c of instance i at (c + 4 r) x instances x rows
// + rows x i, outputs after the map's output base.
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "support/failed_check.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"

#include <sstream>

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;

// Runs each test at 8, 16 and 32 lanes. A 32-lane program is two instances of 16 lanes, and a
// 16-lane instance takes two rows for each register, so instances x rows comes to 1, 2 and 4. The
// expected texts and offsets are built from these two factors, and the register numbers are asked
// of the map.
class SimdIndexedRegisters : public testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Width() const { return GetParam(); }
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    uint32_t Rows() const { return Width() == 8 ? 1 : 2; }
    // The execution size as the printer writes it. The second instance of SIMD32 carries channel
    // group 2, so a channel group divided by 2 gives the instance.
    std::string At(uint32_t instance) const { return Width() == 8 ? "(8)" : instance == 0 ? "(16)" : "(16) g2"; }
    std::string R(uint32_t number) const { return "r" + std::to_string(number) + (Rows() == 1 ? "" : ":x2"); }
    /// The opcodes of the block, in order.
    std::string Opcodes() const
    {
        std::string names;
        for (const CIRInstruction& instruction : bench.block)
        {
            const std::string line = PrintInstruction(instruction);
            names += line.substr(0, line.find(' ')) + "\n";
        }
        return names;
    }
    // Collects in block order, so entry i belongs to instance i where an opcode is emitted once
    // for each instance. The pointers refer to the block's own instructions: collect them again
    // after the block is cleared.
    std::vector<const CIRInstruction*> OfOpcode(IR_OPCODE opcode) const
    {
        std::vector<const CIRInstruction*> found;
        for (const CIRInstruction& instruction : bench.block)
            if (instruction.Opcode() == opcode)
                found.push_back(&instruction);
        return found;
    }
    // Loads channel x of source 0 of the first instruction. The assembled list is held by the
    // fixture, so the instruction outlives the call.
    ErrorCode LoadSource(std::string_view il)
    {
        list = TARN::Test::Assemble(il);
        CEmitScope scope(bench.map, bench.simd, bench.block, list->GetAt(0));
        uint8_t flags = 0;
        return bench.simd.LoadSourceChannel(flags, *list->GetAt(0), 0, 0, bench.block);
    }
    // Channel 1 is passed in both cases, so the IL given here has to name component y of its
    // destination. With `reads` the old value of the destination is loaded instead of a new one
    // being stored.
    ErrorCode Write(std::string_view il, bool reads = false)
    {
        list = TARN::Test::Assemble(il);
        CEmitScope scope(bench.map, bench.simd, bench.block, list->GetAt(0));
        uint8_t flags = 0;
        return reads ? bench.simd.LoadDestinationChannel(flags, *list->GetAt(0), 0, 1, bench.block)
                     : bench.simd.WriteDestinationChannel(flags, *list->GetAt(0), 0, 0, 1, bench.block);
    }

    SSimdBench bench{GetParam()};
    CRefPtr<CShaderInstructionList> list;
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdIndexedRegisters, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SimdIndexedRegisters, ARelativeInputReadScalesTheIndexAndReadsEachInstancesRows)
{
    bench.stage.readsIndexedInputsFromMemory = true;
    // Channel x reads component z of v[r1.y + 2].
    ASSERT_TRUE(LoadSource("MOV r0.x, v[r1.y + 2].z").Succeeded());
    CSimdRegisterMap& map = bench.map;
    // Component z is 2 and the constant part of the index is register 2, so the offset is 10 at
    // SIMD8, 20 at SIMD16 and 40 at SIMD32. The constant goes into the load's immediate, which
    // leaves just r1.y to be scaled at run time.
    const uint32_t element = (2 + 4 * 2) * Instances() * Rows();
    // The multiply-add's intermediate is a register of its own.
    uint32_t scratch[2] = {};
    for (const CIRInstruction* multiply : OfOpcode(IR_OPCODE::MAD_I32))
        scratch[multiply->ChannelGroup() / 2] = multiply->Destination(1).Register();
    std::string expected;
    // Adds one line for each instance before the next step begins, which is the order that the
    // translator emits in: a step runs over both instances of SIMD32 before the following step
    // starts.
    const auto perInstance = [&](auto line) {
        for (uint32_t instance = 0; instance < Instances(); ++instance)
            expected += line(instance, R(map.GetSourceChannelRegister(0, 0, instance))) + "\n";
    };
    perInstance([&](uint32_t instance, const std::string& offsets) { return "LANE_ID " + At(instance) + " " + offsets + " ="; });
    perInstance([&](uint32_t instance, const std::string& offsets) {
        return "SHL " + At(instance) + " " + offsets + " = " + offsets + " #0";
    });
    perInstance([&](uint32_t instance, const std::string&) {
        return "COPY " + At(instance) + " " + R(map.GetAddressRegister(0, instance)) + " = " +
               R(map.GetFile1ElementRegister(1, 1, instance));
    });
    perInstance([&](uint32_t instance, const std::string& offsets) {
        std::ostringstream line;
        // The step from one register to the next is 0x20, 0x40 and 0x80 at the three widths. That
        // is eight times the 4 x instances x rows of the immediate offset, since the offsets
        // computed here count lanes and the immediate counts rows of eight.
        line << "MAD_I32 " << At(instance) << " " << offsets << " r" << scratch[instance] << (Rows() == 1 ? "" : ":x2") << " = "
             << R(map.GetAddressRegister(0, instance)) << " #0x" << std::hex << 32 * Instances() * Rows() << " " << offsets;
        return line.str();
    });
    const std::string text = PrintInstructions(bench.block);
    // Just the front of the listing is compared as text. The loads that follow are checked operand
    // by operand below.
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    // The multiply-add still has to add the lane offsets after its multiply, so an intermediate in
    // the same register would destroy them.
    EXPECT_NE(scratch[0], map.GetSourceChannelRegister(0, 0, 0));

    const auto reads = OfOpcode(IR_OPCODE::LOAD_STATELESS_PER_LANE);
    ASSERT_EQ(reads.size(), Instances()) << text;
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        const CIRInstruction& read = *reads[instance];
        EXPECT_EQ(read.Destination(0).Register(), map.GetSourceChannelRegister(0, 0, instance));
        EXPECT_EQ(read.Source(0).Register(), map.GetCachedRegister1()) << "the memory base";
        EXPECT_EQ(read.Source(1).Register(), map.GetSourceChannelRegister(0, 0, instance));
        // The second instance of SIMD32 reads two rows further on: 40 for the first and 42 for the
        // second.
        EXPECT_EQ(read.Source(2).Immediate(), element + Rows() * instance);
        EXPECT_EQ(read.ChannelGroup(), Width() == 32 ? 2 * instance : 0);
    }
}

TEST_P(SimdIndexedRegisters, AStageThatKeepsIndexedInputsInRegistersSelectsFromTheGatheredBlock)
{
    bench.stage.indexedInputs = {1, 3};
    ASSERT_TRUE(LoadSource("MOV r0.x, v[r1.x + 2].y").Succeeded());
    std::string expected;
    // The add is there for the constant 2 of the index. Each opcode appears once for each instance
    // before the next one, so SIMD32 expects two LANE_ID, then two SHL, and so on.
    for (const char* opcode : {"LANE_ID", "SHL", "COPY", "ADD_I32", "SHL", "BUILD_ADDRESS_TABLE", "READ_INPUT_INDEXED"})
        for (uint32_t instance = 0; instance < Instances(); ++instance)
            expected += std::string(opcode) + "\n";
    EXPECT_EQ(Opcodes(), expected);
    CSimdRegisterMap& map = bench.map;
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        const CIRInstruction& gather = *OfOpcode(IR_OPCODE::BUILD_ADDRESS_TABLE)[instance];
        const CIRInstruction& select = *OfOpcode(IR_OPCODE::READ_INPUT_INDEXED)[instance];
        EXPECT_TRUE(gather.IsNoMask());
        EXPECT_EQ(gather.Destination(0).Register(), map.GetIndexBlockRegister(0, instance));
        // The inputs' slots, the first row of each naming component y of the input.
        const uint32_t first[] = {map.GetOutputRegister(1, 1, instance, 0), map.GetOutputRegister(3, 1, instance, 0)};
        EXPECT_EQ(gather.Source(0).Register(), first[0]);
        // Each gathered input fills as many sources as it has rows, so input 3 starts at source 1
        // at SIMD8 and at source 2 at the other widths.
        EXPECT_EQ(gather.Source(Rows()).Register(), first[1]);
        EXPECT_EQ(select.Source(0).Register(), map.GetAddressRegister(0, instance));
        EXPECT_EQ(select.Source(1).Register(), map.GetIndexBlockRegister(0, instance));
        EXPECT_EQ(select.Source(2).Register(), map.GetSourceChannelRegister(0, 0, instance));
        EXPECT_EQ(select.Source(3).Register(), first[0]);
        // The result goes to the register that the select also reads as source 2, so what that
        // register held is gone afterwards.
        EXPECT_EQ(select.Destination(0).Register(), map.GetSourceChannelRegister(0, 0, instance));
    }

    // Register 0 without an offset needs no add.
    bench.block.Clear();
    ASSERT_TRUE(LoadSource("MOV r0.x, v[r1.x].y").Succeeded());
    EXPECT_TRUE(OfOpcode(IR_OPCODE::ADD_I32).empty());
}

TEST_P(SimdIndexedRegisters, AWriteOfAnIndexedOutputStoresEachInstanceAndAdvancesTheVersion)
{
    bench.stage.indexedOutput = 1;
    bench.map.SetOutputBaseOffset(64);
    ASSERT_TRUE(Write("MOV o1.y, r2.x").Succeeded());
    CSimdRegisterMap& map = bench.map;
    const auto stores = OfOpcode(IR_OPCODE::STORE_STATELESS_PER_LANE);
    ASSERT_EQ(stores.size(), Instances()) << PrintInstructions(bench.block);
    EXPECT_TRUE(OfOpcode(IR_OPCODE::MAD_I32).empty()) << "not relative";
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        const CIRInstruction& store = *stores[instance];
        EXPECT_EQ(store.Source(1).Register(), map.GetSourceChannelRegister(3, 1, instance));
        EXPECT_EQ(store.Source(2).Register(), map.GetDestinationChannelRegister(0, 0, instance));
        // Register 1, component y gives 1 + 4 = 5 elements. With the base of 64 the immediate is
        // 69 at SIMD8, 74 at SIMD16, and 84 and 86 for the two instances of SIMD32.
        EXPECT_EQ(store.Source(3).Immediate(), (1 + 4 * 1) * Instances() * Rows() + 64 + Rows() * instance);
    }
    // The count goes up by one for each store, so a single IL write at SIMD32 counts as two.
    EXPECT_EQ(bench.stage.outputWrites, Instances());

    // A read after them carries the version that they left.
    bench.block.Clear();
    ASSERT_TRUE(Write("ADD o1.y, o1.y, r2.x", true).Succeeded());
    const auto reads = OfOpcode(IR_OPCODE::LOAD_STATELESS_PER_LANE);
    ASSERT_EQ(reads.size(), Instances());
    // Both loads of SIMD32 are expected to carry the same number, the count after the last store,
    // and not one number for each instance.
    for (const CIRInstruction* read : reads)
        EXPECT_EQ(const_cast<CIRDataMovementInstructionLoomA*>(static_cast<const CIRDataMovementInstructionLoomA*>(read))
                      ->AccessCounters()
                      .counterB,
                  Instances());
}

TEST_P(SimdIndexedRegisters, AComputeShaderNeedsTheGenerationsMemoryBase)
{
    bench.stage.indexedOutput = 1;
    bench.simd.SetStage(SHADER_TYPE::COMPUTE);
    // Drops any check recorded earlier, as the write below is meant to fail and record its own.
    ClearFailedCheck();
    EXPECT_FALSE(Write("MOV o1.y, r2.x").Succeeded()) << "no generation-independent base";
    // Searching for the bare word covers every opcode with STORE in its name. The refusal comes
    // after the lane offsets were emitted, so the block is not empty, but nothing in it writes
    // memory.
    EXPECT_EQ(Opcodes().find("STORE"), std::string::npos);
    EXPECT_EQ(OfOpcode(IR_OPCODE::LANE_ID).size(), Instances()) << "the offsets come first";
}

} // namespace
} // namespace TARN
