// The compute driver's thread payload, worked out by hand.
#include "tests/drivers/compute/compute_driver_bench.h"

namespace TARN::Test
{
namespace
{

/// A driver that lays out a payload at one width without compiling.
struct SPayloadFixture : SComputeFixture
{
    using SComputeFixture::SComputeFixture;

    /// (instances, rows) as the width has them.
    void LayOut(uint32_t instances, uint32_t rows)
    {
        driver = MakeDriver();
        ASSERT_SUCCEEDS(CreateRegisterMap(map, instances, rows, 1u, 1u, 1u, 1u,
                                          std::array<uint32_t, CSimdRegisterMapCompute::SLOT_TABLE_PAIRS>{1, 1, 1, 1}));
        uint32_t value = 0;
        ASSERT_SUCCEEDS(driver->AssignPayloadRegisters(*map, value));
    }

    /// The first register of an entry, or -1.
    int32_t Find(PAYLOAD_USAGE usage, uint32_t first = 0, uint32_t second = 0) const
    {
        uint32_t number = 0;
        return map->FindBoundRegister({usage, {first, second, 0}}, number) ? static_cast<int32_t>(number) : -1;
    }

    CRefPtr<CComputeShaderCompileDriver> driver;
    CRefPtr<CSimdRegisterMapCompute> map;
};

TEST(ComputePayload, PlacesTheHeaderConstantsAndLocalIds)
{
    SPayloadFixture fixture(LOOM_A);
    fixture.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::X);
    fixture.shader->DeclareConstantRegister(3);
    fixture.shader->DeclareConstantRegister(4);
    // SIMD32: two instances of two rows.
    fixture.LayOut(2, 2);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::THREAD_HEADER), 0);
    EXPECT_EQ(fixture.driver->GetDispatchStartRegister(), 1u);
    // The declared constants 3 and 4 take the pairs (2, 3) and (4, 5).
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_CONSTANT_PAIR, 2), 1);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_CONSTANT_PAIR, 4), 2);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_CONSTANT_PAIR, 0), -1);
    EXPECT_EQ(fixture.driver->GetPayloadPaddingCount(), 2u);
    EXPECT_EQ(fixture.driver->GetConstantRegisterCount(), 2u);
    // The local id in x, a value of two rows for each instance.
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::LOCAL_THREAD_ID, 0, 0), 3);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::LOCAL_THREAD_ID, 0, 1), 5);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::LOCAL_THREAD_ID, 1, 0), -1);
    EXPECT_EQ(fixture.map->GetBase(), 7u);
    EXPECT_EQ(fixture.map->GetBoundRegisterCount(), 7u);
}

TEST(ComputePayload, OpensASlotRegisterForEachEightSharedMemoryBlocks)
{
    SPayloadFixture fixture(LOOM_A, 64, CLIENT::OPENGL);
    for (uint32_t slot = 0; slot < 9; ++slot)
        fixture.shader->DeclareTGSMVariable(slot, 4);
    fixture.shader->DeclareInput(0, SHADER_USAGE::THREAD_GROUP_COUNT, SHADER_MASK::XYZ);
    fixture.LayOut(1, 1);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, 0), 1);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, 1), 2);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_GROUP_COUNT), 3);
    EXPECT_EQ(fixture.driver->GetPayloadRegisterCount(), 3u);
    EXPECT_EQ(fixture.driver->GetPayloadFlags(), 0x7u);
}

TEST(ComputePayload, KeepsAnOpenCLAddressInOneRegister)
{
    // 64-bit addresses take two slots: four fill a register, and the fifth opens the next.
    SPayloadFixture fixture(LOOM_C, 64, CLIENT::OPENCL);
    fixture.target.Set(WORKAROUND::COMPUTE_CONSTANTS_FIRST);
    fixture.shader->SetStageWord(8);
    for (uint32_t buffer = 0; buffer < 5; ++buffer)
        fixture.shader->DeclareConstantBuffer(buffer);
    fixture.LayOut(1, 2);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE), 1);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, 0), 2);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, 1), 3);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, 2), -1);
}

TEST(ComputePayload, PutsTheLocalIdsFirstFromLoomCUnlessAWorkaroundSaysOtherwise)
{
    for (const bool constantsFirst : {false, true})
    {
        SPayloadFixture fixture(LOOM_C);
        fixture.target.ClearWorkarounds();
        fixture.target.Set(WORKAROUND::COMPUTE_CONSTANTS_FIRST, constantsFirst);
        fixture.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID, SHADER_MASK::X);
        fixture.shader->DeclareConstantRegister(1);
        // SIMD16: one instance of two rows.
        fixture.LayOut(1, 2);
        EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::LOCAL_THREAD_ID, 0, 0), constantsFirst ? 2 : 1);
        EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_CONSTANT_PAIR, 0), constantsFirst ? 1 : 3);
        EXPECT_EQ(fixture.map->GetBase(), 4u);
    }
}

TEST(ComputePayload, GivesOpenCLThreadsALocalIdRegisterThatTheyDoNotRead)
{
    SPayloadFixture fixture(LOOM_C, 64, CLIENT::OPENCL);
    fixture.target.ClearWorkarounds();
    fixture.LayOut(1, 2);
    EXPECT_EQ(fixture.Find(PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE), 2);
    EXPECT_EQ(fixture.map->GetBoundRegisterCount(), 3u);
}

/// The compute layer of one width declares its payload into a map, and the driver lays the payload out in the same map and binds
/// the declarations to it, as a width attempt does.
struct SComputePayloadBench : SComputeFixture
{
    using SComputeFixture::SComputeFixture;

    /// "usage(first,second)=rN" for each declaration in the layer's order, "r?" where the driver placed nothing for it, and
    /// the first register past the payload.
    std::string LayOut(uint32_t width)
    {
        const CRefPtr<CComputeShaderCompileDriver> driver = MakeDriver();
        CRefPtr<CSimdRegisterMapCompute> map;
        EXPECT_SUCCEEDS(CreateRegisterMap(map, width == 32 ? 2u : 1u, width == 8 ? 1u : 2u, 4u, 4u, 1u, 1u,
                                          std::array<uint32_t, CSimdRegisterMapCompute::SLOT_TABLE_PAIRS>{16, 16, 16, 16}));
        CObjectPool pool;
        EXPECT_TRUE(pool.Initialize());
        CDeclarationList declarations;
        map->SetDeclarationContext(pool, declarations);
        SStageBindingInfo binding = shader->GetBindingInfo();
        CNativeKernel kernel(target, &binding);
        // A 32-lane program is translated as two instances of sixteen.
        CRefPtr<CComputeShaderTranslator> layer;
        EXPECT_SUCCEEDS(CreateComputeShaderTranslator(layer, target.GetWorkarounds(), target.GetPlatform(), std::min(width, 16u),
                                                      *shader, 0, *map, kernel));
        EXPECT_SUCCEEDS(layer->BuildPayloadDeclarations());
        map->SetOwner(driver.Get());
        uint32_t value = 0;
        EXPECT_SUCCEEDS(driver->AssignPayloadRegisters(*map, value));
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            uint32_t bound = 0;
            const bool isBound = map->FindBoundRegister({item.usage, {item.parameters[0], item.parameters[1], 0}}, bound);
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ")=r" + (isBound ? std::to_string(bound) : "?") + " ";
        }
        return text + "end " + std::to_string(map->GetBase());
    }

    /// Raw buffers 0 to count - 1 of a view or resource declaration.
    static void DeclareRawBuffers(CShaderResourceDecl& declarations, uint32_t count)
    {
        for (uint32_t index = 0; index < count; ++index)
        {
            declarations.Declare(index);
            declarations.SetResourceType(index, SHADER_RESOURCE_TYPE::BUFFER);
            declarations.SetReturnType(index, SHADER_RESOURCE_RETURN_TYPE::RAW);
        }
    }
};

// Each row is worked out from both sides by hand: what the layer declares, and where the driver places the header, the
// cross-thread part (the OpenCL system value, eight memory items to a register, the OpenGL group count, the constant pairs)
// and the per-thread part (the flat id, then each component of the local ids for each instance, a register a row, one for
// OpenCL), the per-thread part first from LoomC on.
TEST(ComputePayload, TheLayersDeclarationsAreBoundWhereTheDriverPlacesThePayload)
{
    using enum SHADER_USAGE;
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        uint32_t width;
        std::function<void(SComputePayloadBench&)> setUp;
        const char* layout;
    };
    const auto idsConstantsAndVariables = [](SComputePayloadBench& bench) {
        bench.shader->DeclareInput(0, THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
        bench.shader->DeclareInput(1, THREAD_ID_IN_GROUP, SHADER_MASK::XY);
        bench.shader->DeclareConstantRegister(0);
        bench.shader->DeclareConstantRegister(3);
        for (uint32_t slot = 0; slot < 9; ++slot)
            bench.shader->DeclareTGSMVariable(slot, 4);
    };
    const auto idsAndAConstant = [](SComputePayloadBench& bench) {
        bench.shader->DeclareInput(0, THREAD_ID_IN_GROUP, SHADER_MASK::XY);
        bench.shader->DeclareConstantRegister(1);
    };
    const SCase cases[] = {
        {"ids, constants and nine shared variables at 8", LOOM_A, CLIENT::D3D10, 8, idsConstantsAndVariables,
         "0(0,0)=r0 90(0,0)=r1 90(1,0)=r2 87(0,0)=r3 87(2,0)=r4 88(0,0)=r5 89(0,0)=r6 89(1,0)=r7 end 8"},
        {"at 16 an id takes two registers", LOOM_A, CLIENT::D3D10, 16, idsConstantsAndVariables,
         "0(0,0)=r0 90(0,0)=r1 90(1,0)=r2 87(0,0)=r3 87(2,0)=r4 88(0,0)=r5 89(0,0)=r7 89(1,0)=r9 end 11"},
        {"at 32 each instance has its own", LOOM_A, CLIENT::D3D10, 32, idsConstantsAndVariables,
         "0(0,0)=r0 90(0,0)=r1 90(1,0)=r2 87(0,0)=r3 87(2,0)=r4 88(0,0)=r5 88(1,0)=r7 89(0,0)=r9 89(0,1)=r11 89(1,0)=r13 "
         "89(1,1)=r15 end 17"},
        {"LoomB lays them out alike", LOOM_B, CLIENT::D3D10, 16, idsConstantsAndVariables,
         "0(0,0)=r0 90(0,0)=r1 90(1,0)=r2 87(0,0)=r3 87(2,0)=r4 88(0,0)=r5 89(0,0)=r7 89(1,0)=r9 end 11"},
        {"OpenCL has a system value, and its ids take one register", LOOM_A, CLIENT::OPENCL, 16,
         [](SComputePayloadBench& bench) { bench.shader->DeclareInput(0, THREAD_ID_IN_GROUP, SHADER_MASK::X); },
         "0(0,0)=r0 85(0,0)=r1 89(0,0)=r2 end 3"},
        {"OpenGL has the group count", LOOM_B, CLIENT::OPENGL, 8,
         [](SComputePayloadBench& bench) {
             bench.shader->DeclareInput(0, THREAD_GROUP_COUNT, SHADER_MASK::XYZ);
             bench.shader->DeclareInput(1, THREAD_ID_IN_GROUP, SHADER_MASK::X);
         },
         "0(0,0)=r0 86(0,0)=r1 89(0,0)=r2 end 3"},
        {"from LoomC the ids come first", LOOM_C, CLIENT::D3D10, 16, idsAndAConstant,
         "0(0,0)=r0 89(0,0)=r1 89(1,0)=r3 87(0,0)=r5 end 6"},
        {"unless the constants must come first", LOOM_C, CLIENT::D3D10, 16,
         [&](SComputePayloadBench& bench) {
             idsAndAConstant(bench);
             bench.target.Set(WORKAROUND::COMPUTE_CONSTANTS_FIRST);
         },
         "0(0,0)=r0 87(0,0)=r1 89(0,0)=r2 89(1,0)=r4 end 6"},
        {"LoomD lays them out as LoomC", LOOM_D, CLIENT::D3D10, 8, idsAndAConstant,
         "0(0,0)=r0 89(0,0)=r1 89(1,0)=r2 87(0,0)=r3 end 4"},
        // Wide addresses take two of the eight dwords of a register and never straddle two.
        {"OpenCL addresses of raw views and constant buffers", LOOM_C, CLIENT::OPENCL, 8,
         [](SComputePayloadBench& bench) {
             bench.shader->SetStageWord(8);
             bench.shader->DeclareInput(0, THREAD_ID_IN_GROUP, SHADER_MASK::X);
             SComputePayloadBench::DeclareRawBuffers(*bench.shader->GetViewDeclarations(), 3);
             for (uint32_t index = 0; index < 2; ++index)
                 bench.shader->GetConstantBufferDeclarations()->Declare(index);
         },
         "0(0,0)=r0 89(0,0)=r1 85(0,0)=r2 90(0,0)=r3 90(1,0)=r4 end 5"},
        // From LoomC the per-thread part of each instance and component: the flat id, then x, y and z, instances inner.
        {"LoomC at 32: the flat id and three components for each instance", LOOM_C, CLIENT::D3D10, 32,
         [](SComputePayloadBench& bench) {
             bench.shader->DeclareInput(0, THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
             bench.shader->DeclareInput(1, THREAD_ID_IN_GROUP, SHADER_MASK::XYZ);
         },
         "0(0,0)=r0 88(0,0)=r1 88(1,0)=r3 89(0,0)=r5 89(0,1)=r7 89(1,0)=r9 89(1,1)=r11 89(2,0)=r13 89(2,1)=r15 end 17"},
        // The address windows of generic addresses share the register that the first of them opens, and the shared
        // variable takes a dword of it too.
        {"OpenCL address windows of 32-bit addresses", LOOM_C, CLIENT::OPENCL, 8,
         [](SComputePayloadBench& bench) {
             bench.shader->SetStageWord(4);
             bench.shader->DeclareInput(0, THREAD_ID_IN_GROUP, SHADER_MASK::X);
             bench.shader->DeclareRawMemory(0, 16, 4);
             bench.shader->DeclareTGSMVariable(0, 4);
             bench.shader->GetComputeData().usesGenericAddresses = true;
         },
         "0(0,0)=r0 89(0,0)=r1 85(0,0)=r2 91(0,0)=r3 end 4"},
        // Three wide addresses leave one pair of dwords, which the private window takes; the shared window opens the next
        // register. Without ids the per-thread part is a register that nothing declares.
        {"OpenCL address windows of 64-bit addresses, without ids", LOOM_C, CLIENT::OPENCL, 8,
         [](SComputePayloadBench& bench) {
             bench.shader->SetStageWord(8);
             SComputePayloadBench::DeclareRawBuffers(*bench.shader->GetViewDeclarations(), 3);
             bench.shader->DeclareRawMemory(0, 16, 4);
             bench.shader->DeclareTGSMVariable(0, 4);
             bench.shader->GetComputeData().usesGenericAddresses = true;
         },
         "0(0,0)=r0 85(0,0)=r2 90(0,0)=r3 92(1,0)=r4 end 5"},
        // Six addresses and two windows fill the first register, so the private window's word opens the second.
        {"LoomD opens a register for a window's word when the last one is full", LOOM_D, CLIENT::OPENCL, 8,
         [](SComputePayloadBench& bench) {
             bench.shader->SetStageWord(4);
             bench.shader->DeclareInput(0, THREAD_ID_IN_GROUP, SHADER_MASK::X);
             SComputePayloadBench::DeclareRawBuffers(*bench.shader->GetViewDeclarations(), 6);
             bench.shader->DeclareRawMemory(0, 16, 4);
             bench.shader->DeclareTGSMVariable(0, 4);
             bench.shader->GetComputeData().usesGenericAddresses = true;
         },
         "0(0,0)=r0 89(0,0)=r1 85(0,0)=r2 90(0,0)=r3 93(1,0)=r4 end 5"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SComputePayloadBench bench(test.family, 64, test.client);
        bench.target.ClearWorkarounds();
        test.setUp(bench);
        EXPECT_EQ(bench.LayOut(test.width), test.layout);
    }
}

} // namespace
} // namespace TARN::Test
