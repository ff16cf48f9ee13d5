// The loads and stores of single channels of an indexed temporary array kept in memory, on the LoomA class at each width.
// Array r2 has four elements in channels x and y, none of them in registers; its memory starts at register row 3, so
// component c of element o lies at 3 + (c + 4 o) x instances x rows.
#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_loom_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SSimdBench;
using enum IR_OPCODE;

// Runs the array handlers directly, without the opcode dispatch, and inspects the instructions
// left in the block. The test parameter is the SIMD width.
class SimdIndexedArrayHandlers : public testing::TestWithParam<uint32_t>
{
protected:
    // The layout call comes last because the array's size, its channel mask and the base row must
    // be set before places are given out. The pool is initialized here, before a test emits into
    // the block built on it.
    SimdIndexedArrayHandlers()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        stage.shader = shader.Get();
        shader->DeclareIndexedTemporaryArray(2, 4);
        shader->AddIndexedTemporaryArrayMask(2, SHADER_MASK::XY);
        map.MemoryLayout() = {.registerBase = 3};
        simd.LayoutDeclaredArraysSimd();
    }

    // Width 32 is handled as two instances of sixteen lanes. Sixteen lanes of dwords take two rows
    // and eight take one, so widths 8, 16 and 32 give 1 x 1, 1 x 2 and 2 x 2.
    uint32_t Instances() const { return GetParam() == 32 ? 2 : 1; }
    uint32_t Rows() const { return GetParam() == 8 ? 1 : 2; }
    // An element takes four components of space although the array uses two. Element 2, component
    // 1 is component 9 from the start: row 12 at width 8, 21 at width 16 and 39 at width 32.
    uint32_t Place(uint32_t element, uint32_t component) const { return 3 + (component + 4 * element) * Instances() * Rows(); }
    std::vector<const CIRInstruction*> OfOpcode(IR_OPCODE opcode) const
    {
        std::vector<const CIRInstruction*> found;
        for (const CIRInstruction& instruction : block)
            if (instruction.Opcode() == opcode)
                found.push_back(&instruction);
        return found;
    }
    // Translates the first instruction of the text. The list is a member so that the instruction
    // outlives the call, and the failed check is cleared so that an earlier run's does not linger.
    ErrorCode Run(std::string_view il)
    {
        list = TARN::Test::Assemble(il);
        ClearFailedCheck();
        const CShaderInstruction& instruction = *list->GetAt(0);
        return instruction.GetOpcode() == IL_OPCODE::LOAD_TEMP_ARRAY ? simd.TranslateIndexedArrayLoad(instruction, block)
                                                                     : simd.TranslateIndexedArrayStore(instruction, block);
    }

    // Declaration order matters: the stage takes the map, the translator takes both, and the block
    // takes the pool, so each must be constructed after what it uses.
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_A};
    // The first two arguments repeat Instances() and Rows(); they must agree or the expected
    // places no longer fit.
    CSimdRegisterMap map{GetParam() == 32 ? 2u : 1u, GetParam() == 8 ? 1u : 2u, 8, 8, 8, 4};
    TARN::Test::CSimdTestStage stage{target.GetWorkarounds(), target.GetPlatform(), SSimdBench::SimdWidth(GetParam()), map};
    TARN::Test::CCommonChannels<CSimdTranslatorLoomA> simd{
        target.GetWorkarounds(), target.GetPlatform(), SSimdBench::SimdWidth(GetParam()), SHADER_TYPE::PIXEL, &stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(target);
    CRefPtr<CShaderInstructionList> list;
};

INSTANTIATE_TEST_SUITE_P(Widths, SimdIndexedArrayHandlers, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(SimdIndexedArrayHandlers, AnImmediateByteOffsetNamesTheElementAndComponent)
{
    // Channel y reads byte 36: element 2, component 1. Only channel y is written.
    ASSERT_TRUE(Run("LOAD_TEMP_ARRAY r0.y, l(0, 36, 0, 0), r2[0]").Succeeded());
    // The 36 is the second component of the immediate, the one that the written channel y selects.
    const auto reads = OfOpcode(LOAD_STATELESS_PER_LANE);
    ASSERT_EQ(reads.size(), Instances()) << PrintInstructions(block);
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        // A second instance lies Rows() further on: at width 32 the offsets are 39 and 41.
        const CIRInstruction& read = *reads[instance];
        EXPECT_EQ(read.Destination(0).Register(), map.GetDestinationChannelRegister(0, 1, instance));
        EXPECT_EQ(read.Source(0).Register(), map.GetCachedRegister1());
        EXPECT_EQ(read.Source(1).Register(), map.GetAddressRegister(0, instance));
        EXPECT_EQ(read.Source(2).Immediate(), Place(2, 1) + Rows() * instance);
    }
    EXPECT_EQ(OfOpcode(LANE_ID).size(), Instances());
    EXPECT_TRUE(OfOpcode(MAD_I32).empty()) << "no index";
}

TEST_P(SimdIndexedArrayHandlers, AStoreWritesTheLoadedValueAndCountsTheWrite)
{
    // Byte 20 is element 1, component 1.
    ASSERT_TRUE(Run("STORE_TEMP_ARRAY r2[0].x, l(20), r3.x").Succeeded());
    // Element 1, component 1 is component 5 from the start: row 8 at width 8, 13 at width 16, and
    // 23 and 25 at width 32.
    const auto writes = OfOpcode(STORE_STATELESS_PER_LANE);
    ASSERT_EQ(writes.size(), Instances()) << PrintInstructions(block);
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        const CIRInstruction& write = *writes[instance];
        EXPECT_EQ(write.Source(2).Register(), map.GetSourceChannelRegister(1, 0, instance)) << "the loaded value";
        EXPECT_EQ(write.Source(3).Immediate(), Place(1, 1) + Rows() * instance);
    }

    // A read after it is ordered after it.
    block.Clear();
    // Clearing the block removes the instructions but not the count of writes, so the load still
    // sees one write per instance: 1 at widths 8 and 16, 2 at width 32.
    ASSERT_TRUE(Run("LOAD_TEMP_ARRAY r0.x, l(20), r2[0]").Succeeded());
    for (const CIRInstruction* read : OfOpcode(LOAD_STATELESS_PER_LANE))
        EXPECT_EQ(const_cast<CIRDataMovementInstructionLoomA*>(static_cast<const CIRDataMovementInstructionLoomA*>(read))
                      ->AccessCounters()
                      .counterA,
                  Instances());
}

TEST_P(SimdIndexedArrayHandlers, ARegisterIndexCountsBytes)
{
    ASSERT_TRUE(Run("LOAD_TEMP_ARRAY r0.x, r5.z, r2[0]").Succeeded());
    // The index is known only at run time, so it is scaled by an instruction, one per instance. At
    // width 32 the factor is 2 * 2 * 2 = 8, and byte 16 becomes dword 128: one element of four
    // components by 32 lanes.
    const auto multiplies = OfOpcode(MAD_I32);
    ASSERT_EQ(multiplies.size(), Instances()) << PrintInstructions(block);
    for (uint32_t instance = 0; instance < Instances(); ++instance)
    {
        // Sixteen bytes to an element of 32 x instances x rows dwords.
        EXPECT_EQ(multiplies[instance]->Source(1).Immediate(), 2 * Instances() * Rows());
        EXPECT_EQ(multiplies[instance]->Source(0).Register(), map.GetAddressRegister(2, instance));
    }
    // With the index in a register, the immediate holds just the array's start and the instance's
    // rows: 3 at widths 8 and 16, and 5 for the second instance at width 32.
    EXPECT_EQ(OfOpcode(LOAD_STATELESS_PER_LANE).back()->Source(2).Immediate(), Place(0, 0) + Rows() * (Instances() - 1));
}

TEST_P(SimdIndexedArrayHandlers, MalformedAccessesFail)
{
    // In order: a load naming an element other than 0 in its array operand, an array that was not
    // declared, a store whose element index is a register, a store without an element index, and
    // element 4 of an array whose last is 3.
    for (const char* il :
         {"LOAD_TEMP_ARRAY r0.x, l(0), r2[1]", "LOAD_TEMP_ARRAY r0.x, l(0), r7[0]", "STORE_TEMP_ARRAY r2[r1.x].x, l(0), r3.x",
          "STORE_TEMP_ARRAY r2.x, l(0), r3.x", "STORE_TEMP_ARRAY r2[4].x, l(0), r3.x"})
    {
        block.Clear();
        EXPECT_FALSE(Run(il).Succeeded()) << il;
        // A refused access must leave no memory instruction behind; other instructions in the
        // block are not checked.
        EXPECT_TRUE(OfOpcode(LOAD_STATELESS_PER_LANE).empty() && OfOpcode(STORE_STATELESS_PER_LANE).empty()) << il;
    }
}

} // namespace
} // namespace TARN
