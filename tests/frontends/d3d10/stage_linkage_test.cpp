// From a Direct3D 12 pipeline layout to the register layout of a stage.
#include "frontends/d3d10/stage_linkage.h"

#include "compiler/target/stage_binding_info.h"
#include "tests/support/compiler/test_target.h"

namespace TARN::Test
{
namespace
{

using HEAP = BINDING_HEAP_ENTRY_KIND;
using RANGE = DESCRIPTOR_RANGE_TYPE;

// Fixture whose tests fill the root signature, heap and layout description, then call Build. State
// carries over from one Build to the next within a test, so a changed field stays in force until
// it is set again.
class StageLinkage : public testing::Test
{
protected:
    // The returned reference lasts only until the next Add, since growing the vector may move its
    // elements; callers therefore assign through it in the same statement.
    SRootParameter& Add(ROOT_PARAMETER_TYPE type, ROOT_VISIBILITY visibility = ROOT_VISIBILITY::ALL)
    {
        SRootParameter& parameter = parameters.emplace_back();
        parameter.type = type;
        parameter.visibility = visibility;
        return parameter;
    }

    CRefPtr<CShaderRegisterLayout> Build(SHADER_TYPE stage = SHADER_TYPE::PIXEL)
    {
        // Count and pointer are taken afresh on each call, because parameters or heap entries
        // added since the last one may have reallocated the vectors.
        root.parameterCount = static_cast<uint32_t>(parameters.size());
        root.parameters = parameters.data();
        description.rootSignature = &root;
        description.heaps[0] = {static_cast<uint32_t>(heap.size()), heap.data()};
        CRefPtr<CShaderRegisterLayout> layout;
        const bool succeeded = BuildStageLinkage(&description, stage, target, layout).Succeeded();
        // A layout must come back exactly when the call succeeds, which lets tests read a null
        // result as failure.
        EXPECT_EQ(succeeded, static_cast<bool>(layout));
        return layout;
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D12};
    std::vector<SRootParameter> parameters;
    std::vector<SBindingHeapEntry> heap;
    SRootSignature root = {};
    SPipelineLayoutDesc description = {};
};

TEST_F(StageLinkage, VisibleRootConstantsArePacked)
{
    Add(ROOT_PARAMETER_TYPE::CONSTANTS).constants = {0, 0, 3};
    Add(ROOT_PARAMETER_TYPE::CONSTANTS, ROOT_VISIBILITY::VERTEX).constants = {1, 0, 40};
    Add(ROOT_PARAMETER_TYPE::CONSTANTS, ROOT_VISIBILITY::PIXEL).constants = {2, 0, 6};
    Add(ROOT_PARAMETER_TYPE::CONSTANTS).constants = {3, 0, 2};
    const auto layout = Build();
    ASSERT_EQ(layout->RegisterRecords().size(), 3u);
    // The first constants fill words 0 to 2, and the vertex-only 40 take no room, so the next
    // start at word 3.
    EXPECT_EQ(layout->RegisterRecords()[1].location, (SPayloadLocation{0, 3}));
    // 3 + 6 = 9 words come before it, and at eight words to a register that is register 1, word 1.
    EXPECT_EQ(layout->RegisterRecords()[2].location, (SPayloadLocation{1, 1}));
    // 3 + 6 + 2 = 11 words round up to two registers.
    EXPECT_EQ(layout->Settings().rootConstantRegisters, 2u);
    EXPECT_EQ(layout->Settings().descriptorWords, 2u);
    EXPECT_EQ(GetStageBindingLayout(&target, SHADER_TYPE::PIXEL, layout.Get()).registerLayout, layout.Get());

    root.flags = static_cast<uint32_t>(ROOT_SIGNATURE_FLAG::DENY_PIXEL);
    // Denying the stage still yields a layout, only one without records; compute keeps the two
    // parameters visible to all stages.
    EXPECT_TRUE(Build()->RegisterRecords().empty());
    EXPECT_EQ(Build(SHADER_TYPE::COMPUTE)->RegisterRecords().size(), 2u);
}

TEST_F(StageLinkage, RangesFindTheirHeapEntriesAndOrdinals)
{
    heap = {{HEAP::RESOURCE, 8, 0, 1, 20}, {HEAP::RESOURCE, 4, 2, 1, 40}, {HEAP::VIEW, 8, 0, 1, 60}, {HEAP::SAMPLER, 3, 0, 0, 5}};
    SDescriptorRange ranges[] = {{RANGE::RESOURCE, 4, 2, 1, 0}, {RANGE::SAMPLER, 2, 1, 0, 7}};
    const SStaticSampler samplers[] = {{{}, 4, 0, ROOT_VISIBILITY::HULL}, {{}, 5, 2, ROOT_VISIBILITY::ALL}};
    root.staticSamplerCount = 2;
    root.staticSamplers = samplers;
    Add(ROOT_PARAMETER_TYPE::DESCRIPTOR_TABLE).table = {2, ranges};
    Add(ROOT_PARAMETER_TYPE::DESCRIPTOR_TABLE).table = {1, &ranges[1]};
    Add(ROOT_PARAMETER_TYPE::CONSTANT_BUFFER).descriptor = {1, 0};
    Add(ROOT_PARAMETER_TYPE::VIEW).descriptor = {6, 3};

    const auto layout = Build();
    // The ordinal 40 comes from the second resource entry, which starts at register 2 as the range
    // does.
    EXPECT_EQ(layout->ResourceRanges()[0], (SRegisterRange{BINDING_KIND::TABLE_ENTRY, 2, 1, 4, 40}));
    EXPECT_EQ(layout->ViewRanges()[0], (SRegisterRange{BINDING_KIND::INLINE_DESCRIPTOR, 6, 3, 1, 0}));
    EXPECT_EQ(layout->ConstantRanges()[1].slot, 1u);
    ASSERT_EQ(layout->ConstantRecords().size(), 1u);
    EXPECT_EQ(layout->ConstantRecords()[0].offset, 1u);
    EXPECT_EQ(layout->GetRenderTargetIndex(1), 6u);

    // An empty range, one that runs past the entries (registers 2 to 8), and one whose end wraps
    // in 32 bits (2 + UINT32_MAX gives 1) must each fail.
    for (const uint32_t count : {0u, 7u, UINT32_MAX})
    {
        // The table parameter points at this array, so the new count reaches Build without another
        // Add.
        ranges[0].count = count;
        EXPECT_FALSE(Build()) << count;
    }
}

TEST_F(StageLinkage, DriverValuesAreChecked)
{
    description.computeBlockBytes[3] = 96;
    // 96 bytes make three registers of 32 bytes; 48 would make one and a half and is refused.
    EXPECT_EQ(Build(SHADER_TYPE::COMPUTE)->Settings().computeBlockRegisters[3], 3u);
    description.computeBlockBytes[3] = 48;
    EXPECT_FALSE(Build(SHADER_TYPE::COMPUTE));
    description.heapOfStage[static_cast<uint32_t>(SHADER_TYPE::HULL)] = 6;
    EXPECT_FALSE(Build(SHADER_TYPE::HULL));
    // The bad compute size and hull heap index are both still set, yet the pixel stage builds, so
    // each is checked only for stages that use it.
    EXPECT_TRUE(Build());
    description.instrumentationCounterIndex = 250;
    EXPECT_FALSE(Build());
}

} // namespace
} // namespace TARN::Test
