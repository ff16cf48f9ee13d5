#include "tests/translate/simd/simd_test_translator.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "il/indexed_temporary_decl.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"

#include <regex>
#include <vector>

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;

/// Array r2 of four elements uses channels x and y; x lives in registers at every width, y in memory.
class SimdIndexedArrays : public testing::TestWithParam<uint32_t>
{
protected:
    SimdIndexedArrays()
    {
        bench.stage.shader = shader.Get();
        shader->DeclareIndexedTemporaryArray(2, 4);
        shader->AddIndexedTemporaryArrayMask(2, SHADER_MASK::XY);
        for (const PROMOTION_ROW row : {PROMOTION_ROW::SIMD8, PROMOTION_ROW::SIMD16, PROMOTION_ROW::SIMD32})
            shader->MarkIndexedTemporaryArrayChannel(2, static_cast<uint32_t>(row), SHADER_CHANNEL::X);
    }

    uint32_t Instances() const { return GetParam() == 32 ? 2 : 1; }
    uint32_t Rows() const { return GetParam() == 8 ? 1 : 2; }
    std::string At(uint32_t instance) const { return GetParam() == 8 ? "(8)" : instance == 0 ? "(16)" : "(16) g2"; }
    std::string R(uint32_t number) const { return "r" + std::to_string(number) + (GetParam() == 8 ? "" : ":x2"); }
    std::string Address(uint32_t instance) { return R(bench.map.GetAddressRegister(0, instance)); }
    /// The lines of one step, one for each instance.
    template <class Line>
    std::string PerInstance(Line line)
    {
        std::string lines;
        for (uint32_t instance = 0; instance < Instances(); ++instance)
            lines += line(instance) + "\n";
        return lines;
    }

    SSimdBench bench{GetParam()};
    CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(bench.target);
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdIndexedArrays, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SimdIndexedArrays, TheLayoutGivesRegisterChannelsBlocksAndTheRestMemory)
{
    bench.map.MemoryLayout() = {.registerBase = 3};
    const uint32_t first = bench.map.GetTranslatedRegisterEnd();
    bench.simd.LayoutDeclaredArraysSimd();
    const uint32_t block = Rows() * Instances() * 4;
    EXPECT_EQ(bench.map.GetArrayBaseRegister(2, 0, 0), first);
    if (Instances() == 2)
    {
        EXPECT_EQ(bench.map.GetArrayBaseRegister(2, 0, 1), first + block) << "each instance has a block of its own";
    }
    EXPECT_EQ(bench.map.GetTranslatedRegisterEnd(), first + Instances() * block);
    EXPECT_EQ(bench.map.GetArrayChannelMask(2), 0x1);
    EXPECT_EQ(bench.map.GetArrayMemorySlot(2), 3u);
    EXPECT_EQ(bench.map.MemoryLayout().arrayArea, Instances() * Rows() * 4 * 4);
}

TEST_P(SimdIndexedArrays, ARelativeReadScalesTheIndexToRegisters)
{
    bench.simd.LayoutDeclaredArraysSimd();
    const CRefPtr<CShaderInstructionList> program = TARN::Test::Assemble("MOV r5.x, r2[r1.y + 1].x");
    uint8_t flags = 0;
    ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, *program->GetAt(0), 0, 0, bench.block).Succeeded());
    CSimdRegisterMap& map = bench.map;
    std::string expected = PerInstance([&](uint32_t instance) {
        return "COPY " + At(instance) + " " + Address(instance) + " = " + R(map.GetFile1ElementRegister(1, 1, instance));
    });
    expected += PerInstance([&](uint32_t i) { return "ADD_I32 " + At(i) + " " + Address(i) + " = " + Address(i) + " #0x1"; });
    expected +=
        PerInstance([&](uint32_t i) { return "SCALE_INDEX " + At(i) + " " + Address(i) + " = " + Address(i) + " #0x20"; });
    // Each lane's byte offset within a register joins the scaled index: four times its lane number, in fresh registers.
    const std::string text = PrintInstructions(bench.block);
    std::vector<std::string> lanes;
    const std::regex laneNumbers("LANE_ID .* (\\S+) =");
    for (auto match = std::sregex_iterator(text.begin(), text.end(), laneNumbers); match != std::sregex_iterator(); ++match)
        lanes.push_back((*match)[1]);
    ASSERT_EQ(lanes.size(), Instances()) << text;
    expected += PerInstance([&](uint32_t i) {
        return "LANE_ID " + At(i) + " " + lanes[i] + " =\nSHL " + At(i) + " " + lanes[i] + " = " + lanes[i] + " #0x2\nADD_U32 " +
               At(i) + " " + Address(i) + " = " + Address(i) + " " + lanes[i];
    });
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.find("ARRAY_READ"), expected.size()) << text;
}

TEST_P(SimdIndexedArrays, AWriteOutsideTheArrayChannelsEmitsNothingAndChannelsInMemoryGoThroughMemory)
{
    bench.simd.LayoutDeclaredArraysSimd();
    const CRefPtr<CShaderInstructionList> program = TARN::Test::Assemble("MOV r2[r1.x].z, r3.x\nMOV r2[r1.x + 1].y, r3.x");
    uint8_t flags = 0;
    EXPECT_TRUE(bench.simd.WriteDestinationChannel(flags, *program->GetAt(0), 0, 0, 2, bench.block).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty());
    // Channel y is in memory: the value computed in channel x goes to component y of element 1 + index.
    ASSERT_TRUE(bench.simd.WriteDestinationChannel(flags, *program->GetAt(1), 0, 0, 1, bench.block).Succeeded());
    std::vector<const CIRInstruction*> stores;
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Opcode() == IR_OPCODE::STORE_STATELESS_PER_LANE)
            stores.push_back(&instruction);
    ASSERT_EQ(stores.size(), Instances()) << PrintInstructions(bench.block);
    const uint32_t memory = bench.map.GetArrayMemorySlot(2);
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        EXPECT_EQ(stores[instance]->Source(2).Register(), bench.map.GetDestinationChannelRegister(0, 0, instance))
            << "the value's own channel";
        EXPECT_EQ(stores[instance]->Source(3).Immediate(), memory + (1 + 4 * 1) * Instances() * Rows() + Rows() * instance);
    }
}

TEST_P(SimdIndexedArrays, ARelativeWriteIsClampedToTheArray)
{
    bench.simd.LayoutDeclaredArraysSimd();
    const CRefPtr<CShaderInstructionList> program = TARN::Test::Assemble("MOV r2[r1.x].x, r3.x");
    uint8_t flags = 0;
    ASSERT_TRUE(bench.simd.WriteDestinationChannel(flags, *program->GetAt(0), 0, 0, 0, bench.block).Succeeded());
    // To the four elements of the array at every width, though an element takes more registers from sixteen lanes on.
    const std::string text = PrintInstructions(bench.block);
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        const std::string step = At(instance) + " " + Address(instance) + " = " + Address(instance);
        EXPECT_NE(text.find("MAX_I32 " + step + " #0\n"), std::string::npos) << text;
        EXPECT_NE(text.find("MIN_I32 " + step + " #0x3\n"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("ARRAY_INSERT"), std::string::npos) << text;
    EXPECT_EQ(text.find("ADD_I32"), std::string::npos) << "an offset of 0 adds nothing";
}

} // namespace
} // namespace TARN
