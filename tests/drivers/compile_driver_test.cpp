// The steps that every stage driver shares: the subroutine table, the client's constants and the binding-table results.
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/target/register_layout.h"
#include "drivers/compile_driver.h"
#include "regalloc/simd_maps/simd_compute_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/failed_check.h"

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// A driver that compiles nothing and lets a test call the shared steps.
class CStepDriver final : public CShaderCompileDriver
{
public:
    using CShaderCompileDriver::ComputeCappedBindingTableInfo, CShaderCompileDriver::ReserveClientConstantPayload,
        CShaderCompileDriver::ReserveSubroutinePayload;
    using CShaderCompileDriver::CShaderCompileDriver;

    // There is nothing to prepare, as the tests call the shared steps directly and never start a
    // compile.
    ErrorCode Initialize() override { return ErrorCode::Ok(); }
};

struct SStepFixture
{
    // The shader is made from the target, so the target is built in the initializer list, before
    // the body runs.
    explicit SStepFixture(RENDER_CORE_FAMILY family = LOOM_C, CLIENT client = CLIENT::D3D10) : target(family, client)
    {
        shader = MakeTestShader<CComputeShader>(target);
        EXPECT_SUCCEEDS(CreateRegisterMap(map, 1u, 1u, 1u, 1u, 1u, 1u,
                                          std::array<uint32_t, CSimdRegisterMapCompute::SLOT_TABLE_PAIRS>{1, 1, 1, 1}));
        EXPECT_SUCCEEDS(map->ResetUnionFind());
    }

    /// Adds a function to the list of its kind.
    CShaderFunction& Add(FUNCTION_KIND kind, uint32_t id)
    {
        // The local reference is dropped on return. The function that Add hands back stays alive
        // only because the shader's list holds it.
        CRefPtr<CShaderFunction> function = CShaderFunction::Create(kind, id, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        EXPECT_SUCCEEDS(shader->AddFunction(*function));
        return *function;
    }

    /// The register and the sub-slot that the table gives a function, or (-1, -1).
    std::pair<int32_t, int32_t> Slot(uint32_t id) const
    {
        uint32_t number = 0, subSlot = 0;
        if (!map->FindMappedRegister(id, number, subSlot))
            return {-1, -1};
        // Register numbers are unsigned in the map and made signed here, so that -1 can stand for
        // a function without an entry.
        return {static_cast<int32_t>(number), static_cast<int32_t>(subSlot)};
    }

    // Declared first so that it is destroyed last, after the shader that was made from it.
    CTestTarget target;
    CRefPtr<CComputeShader> shader;
    CRefPtr<CSimdRegisterMapCompute> map;
};

TEST(SubroutinePayload, IsLeftOutOfAShaderWithoutSubroutines)
{
    SStepFixture fixture;
    CStepDriver driver(fixture.target, fixture.shader.Get());
    CShaderFunction& main = fixture.Add(FUNCTION_KIND::MAIN, 0);
    ASSERT_SUCCEEDS(driver.ReserveSubroutinePayload(&main, 1, *fixture.map));
    // A lone main function reserves no register and gets no entry, not even for itself.
    EXPECT_EQ(fixture.map->GetReservedBlockCount(), 0u);
    EXPECT_EQ(fixture.Slot(0), (std::pair{-1, -1}));
}

TEST(SubroutinePayload, GivesEachFunctionTwoSubSlotsInListOrder)
{
    SStepFixture fixture;
    CStepDriver driver(fixture.target, fixture.shader.Get());
    CShaderFunction& main = fixture.Add(FUNCTION_KIND::MAIN, 0);
    // Main and these eight make nine functions; at four to a register they need three registers,
    // the last of them holding a single entry.
    for (uint32_t id = 1; id < 9; ++id)
        fixture.Add(FUNCTION_KIND::SUBROUTINE, id);
    // Has to be read before the reservation, which moves the end of the translated registers on by
    // the three it takes.
    const uint32_t first = fixture.map->GetTranslatedRegisterEnd();
    ASSERT_SUCCEEDS(driver.ReserveSubroutinePayload(&main, 1, *fixture.map));
    // Nine entries, four to a register.
    EXPECT_EQ(fixture.map->GetReservedBlockCount(), 3u);
    EXPECT_EQ(fixture.map->GetReservedBlockStart(), first);
    // Turns an offset from the block's first register into the signed pair that Slot returns. The
    // function at position n lies at offset n / 4 and sub-slot 2 * (n % 4): position 3 at (0, 6),
    // position 4 at (1, 0).
    const auto at = [&](uint32_t offset, uint32_t subSlot) {
        return std::pair{static_cast<int32_t>(first + offset), static_cast<int32_t>(subSlot)};
    };
    EXPECT_EQ(fixture.Slot(0), at(0, 0));
    EXPECT_EQ(fixture.Slot(1), at(0, 2));
    EXPECT_EQ(fixture.Slot(2), at(0, 4));
    EXPECT_EQ(fixture.Slot(3), at(0, 6));
    EXPECT_EQ(fixture.Slot(4), at(1, 0));
    EXPECT_EQ(fixture.Slot(8), at(2, 0));
    EXPECT_EQ(fixture.map->GetTranslatedRegisterEnd(), first + 3);
}

// For OpenCL a function's place comes from its depth in the call graph, not from its position in
// the list. The depths are set by hand and marked as computed, so the test needs no real calls.
TEST(SubroutinePayload, PlacesOpenCLFunctionsAtTheirClientSlots)
{
    SStepFixture fixture(LOOM_C, CLIENT::OPENCL);
    CStepDriver driver(fixture.target, fixture.shader.Get());
    CShaderFunction& main = fixture.Add(FUNCTION_KIND::MAIN, 0);
    main.CallGraph().isDepthComputed = true;
    main.CallGraph().weightedDepthBelow = 8;
    // The id 7 only serves to look the function up. Its slot is the depth 5 set below; as second
    // in the list it would otherwise lie at sub-slot 2 of the first register.
    CShaderFunction& callee = fixture.Add(FUNCTION_KIND::SUBROUTINE, 7);
    callee.CallGraph().isDepthComputed = true;
    callee.CallGraph().depthBelow = 5;
    ASSERT_SUCCEEDS(driver.ReserveSubroutinePayload(&main, 1, *fixture.map));
    // Slot 5 lies at 2 x 5 = 10: register 1, sub-slot 2, whatever the table's first register.
    EXPECT_EQ(fixture.Slot(7), (std::pair{1, 2}));
    EXPECT_EQ(fixture.Slot(0), (std::pair{0, 0}));
    EXPECT_EQ(fixture.map->GetReservedBlockCount(), 2u);
}

TEST(ClientConstantPayload, IsEmptyWithoutARegisterLayoutThatPushesData)
{
    SStepFixture fixture;
    CStepDriver driver(fixture.target, fixture.shader.Get());
    // The counts start out nonzero, so comparing them with an empty record shows that the driver
    // clears them and does not merely leave them alone.
    SClientConstantCounts counts = {{1, 2, 3, 4}, 5};
    ASSERT_SUCCEEDS(driver.ReserveClientConstantPayload(*fixture.map, false, counts));
    EXPECT_EQ(counts, SClientConstantCounts{});
    EXPECT_EQ(fixture.map->GetBase(), 0u);
}

TEST(BindingTableInfo, CountsTheEntriesOfTheUsedRanges)
{
    // The test layout: constant buffers 16 to 31, views 32 to 63, resources 96 to 223.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_C})
    {
        SStepFixture fixture(family);
        CStepDriver driver(fixture.target, fixture.shader.Get());
        fixture.shader->DeclareConstantBuffer(2);
        driver.ComputeBindingTableInfo();
        // The count runs from entry 0 to the last one used, gaps included: buffer 2 lies at 16 + 2
        // = 18, which makes 19 entries.
        EXPECT_EQ(driver.GetBindingTableEntryCount(), 19u);
        EXPECT_EQ(driver.GetBindingTableBlockMask(), family == LOOM_A ? 0u : 0x1u);
        fixture.shader->DeclareResource(1, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
        driver.ComputeBindingTableInfo();
        // Computing again takes in the new declaration. Resource 1 lies at 96 + 1 = 97, hence 98
        // entries.
        EXPECT_EQ(driver.GetBindingTableEntryCount(), 98u);
        // Each bit of the mask stands for 32 entries: entry 18 sets bit 0 and entry 97 sets bit 3,
        // which gives 0x9. The unused view range leaves bit 1 clear. LOOM_A reports no mask at
        // all.
        EXPECT_EQ(driver.GetBindingTableBlockMask(), family == LOOM_A ? 0u : 0x9u);
        // The form without a block mask never reports more than 31.
        driver.ComputeCappedBindingTableInfo();
        EXPECT_EQ(driver.GetBindingTableEntryCount(), 31u);
    }
}

TEST(BindingTableInfo, IsEmptyForARegisterLayout)
{
    CTestTarget target(LOOM_C);
    const CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
    CRefPtr<CComputeShader> shader =
        CComputeShader::Create(&target, SStageBindingInfo::FromRegisterLayout(*layout), SHADER_VERSION_TYPE::VERSION_4);
    // The same declaration counts 19 entries under the stage layout of the test above. Bound
    // through a register layout it adds none, and the mask stays empty although LOOM_C reports one
    // there.
    shader->DeclareConstantBuffer(2);
    CStepDriver driver(target, shader.Get());
    driver.ComputeBindingTableInfo();
    EXPECT_EQ(driver.GetBindingTableEntryCount(), 0u);
    EXPECT_EQ(driver.GetBindingTableBlockMask(), 0u);
}

} // namespace
} // namespace TARN::Test
