// The LoomA answers of the memory handlers, and the address arithmetic of bindings held in payload registers.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

TEST(MemoryAddressingLoomA, AnUnservedBufferAccessFailsTheScope)
{
    SLoomABench bench(16);
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    EXPECT_EQ(bench.simd.GetBufferAccessOpcode(IL_REGISTER_TYPE::UAV, IL_OPCODE::LOAD_STRUCTURED, false),
              IR_OPCODE::LOAD_STRUCTURED);
    EXPECT_TRUE(scope.IsOk());
    // Held in registers, a structured view is addressed linearly.
    EXPECT_EQ(bench.simd.GetBufferAccessOpcode(IL_REGISTER_TYPE::UAV, IL_OPCODE::LOAD_STRUCTURED, true), IR_OPCODE::LOAD_RAW);
    EXPECT_EQ(bench.simd.GetBufferAccessOpcode(IL_REGISTER_TYPE::CONSTANT_BUFFER, IL_OPCODE::LOAD_STRUCTURED, false),
              IR_OPCODE::NONE);
    EXPECT_FALSE(scope.IsOk());
}

TEST(MemoryAddressingLoomA, AtomicAnswersLeaveTheScopeAlone)
{
    SLoomABench bench(8);
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    EXPECT_EQ(bench.simd.GetAtomicOpcode(IL_OPCODE::ATOMIC_ADD, 3, 2, false),
              static_cast<IR_OPCODE>(static_cast<uint32_t>(IR_OPCODE::ATOMIC_ADD_RAW) + 4));
    EXPECT_EQ(bench.simd.GetAtomicWithResultOpcode(IL_OPCODE::ATOMIC_ADD_RETURN_MS, 3, 3, false),
              IR_OPCODE::ATOMIC_ADD_RETURN_TYPED_3D);
    EXPECT_EQ(bench.simd.GetAtomicOpcode(IL_OPCODE::ATOMIC_ADD, 6, 0, false), IR_OPCODE::NONE);
    EXPECT_TRUE(scope.IsOk());
    EXPECT_EQ(bench.simd.UsesCounterAddress(), 1u);
    EXPECT_TRUE(bench.simd.IsCounterAllocOpcode(IR_OPCODE::COUNTER_INCREMENT));
    EXPECT_FALSE(bench.simd.IsCounterAllocOpcode(IR_OPCODE::COUNTER_DECREMENT));
    EXPECT_FALSE(bench.simd.PrefersLinearAddressing());
    EXPECT_TRUE(bench.simd.IsSpecialSurfaceFormat(SURFACE_FORMAT::RESERVED_10));
    EXPECT_FALSE(bench.simd.IsSpecialSurfaceFormat(SURFACE_FORMAT::R8G8B8A8_UNORM));
}

class MemoryAddressingWidths : public testing::TestWithParam<uint32_t>
{
};

INSTANTIATE_TEST_SUITE_P(Widths, MemoryAddressingWidths, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(MemoryAddressingWidths, AnAddressTakesTheLowTenBitsOfTheBindingElement)
{
    SLoomABench bench(GetParam());
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    CTemporary address(scope, {.components = 1});
    CTemporary value(scope, {.components = 1});
    CTemporary scalar(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary work(scope, {.components = 1});
    address.AllocateRegisters();
    value.AllocateRegisters();
    const SOperandDescriptor binding{.binding = {}, .valueRegister = 7, .valueComponent = 3};
    ASSERT_TRUE(bench.simd.EmitSwizzledBinary339(COperandRef(address), SOperandRecord(value), binding, scalar, work).Succeeded());
    // The value's registers come first (r0 and up), then the work register; the binding register keeps its own number.
    const std::map<uint32_t, std::string> expected = {
        {8, "AND (8) r2 = r7.3 #0x3ff\n"
            "ADD_U32 (8) r0 = r2 r1\n"},
        {16, "AND (16) r4:x2 = r7.3 #0x3ff\n"
             "ADD_U32 (16) r0:x2 = r4:x2 r2:x2\n"},
        {32, "AND (16) r8:x2 = r7.3 #0x3ff\n"
             "AND (16) g2 r9:x2 = r7.3 #0x3ff\n"
             "ADD_U32 (16) r0:x2 = r8:x2 r4:x2\n"
             "ADD_U32 (16) g2 r2:x2 = r9:x2 r6:x2\n"},
    };
    EXPECT_EQ(bench.Text(), expected.at(GetParam()));
}

} // namespace
} // namespace TARN
