// The compute driver's width choice and its thread payload, worked out by hand, and a whole compile through the
// Direct3D 11 table.
#include "compiler/shader/stages/compute_shader.h"
#include "drivers/compute_driver.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/il/il_text.h"
#include "tests/support/kernel_check.h"
#include "tests/support/model/kernel_model.h"
#include "tests/support/model/machine_model.h"
#include "tests/support/model/message_units.h"
#include "translate/stages/compute/compute_translator.h"
#include "translate/stages/stage_translators.h"

#include <tarn/d3d10.h>

#include <cstring>
#include <functional>
#include <string>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// A compute shader of a target whose thread capacity a test chooses.
struct SComputeFixture
{
    explicit SComputeFixture(RENDER_CORE_FAMILY family, uint32_t capacity = 64, CLIENT client = CLIENT::D3D10)
        : target(family, client)
    {
        target.Capabilities().threadsPerUnit = capacity;
        target.Capabilities().minUnitsPerSubslice = 1;
        shader = MakeTestShader<CComputeShader>(target);
    }

    /// The driver of the target's generation, not run.
    CRefPtr<CComputeShaderCompileDriver> MakeDriver()
    {
        switch (target.GetRenderCoreFamily())
        {
        case LOOM_A: return MakeRef<CComputeShaderCompileDriver>(target, *shader, dispatch);
        case LOOM_B: return MakeRef<CComputeShaderCompileDriverLoomB>(target, *shader, dispatch);
        case LOOM_C: return MakeRef<CComputeShaderCompileDriverLoomC>(target, *shader, dispatch);
        default: return MakeRef<CComputeShaderCompileDriverLoomD>(target, *shader, dispatch);
        }
    }

    CTestTarget target;
    CRefPtr<CComputeShader> shader;
    SComputeDispatchRecord dispatch = {};
};

struct SWidthCase
{
    RENDER_CORE_FAMILY family;
    uint32_t capacity;
    std::array<uint32_t, 3> group; ///< all 0: not declared
    bool synchronizes;             ///< compute feature flag 0
    uint32_t startWidth;
    SDispatchShape split;
    SSimdAttempts attempts;
};

TEST(ComputeDriver, ChoosesTheStartWidthAndTheFirstAttempt)
{
    const SWidthCase cases[] = {
        // The narrowest width whose threads hold the group; SIMD16 is tried first.
        {LOOM_C, 64, {64, 1, 1}, false, 8, {}, {.try16 = true}},
        // 1024 lanes fill more than 85 % of what SIMD16 threads hold: SIMD32 first.
        {LOOM_C, 64, {1024, 1, 1}, true, 16, {}, {.try32 = true}},
        // More than SIMD16 threads hold: SIMD32 is forced.
        {LOOM_C, 56, {1024, 1, 1}, true, 32, {}, {.try32 = true}},
        // LoomA splits a group that one SIMD16 thread would take into SIMD8 threads.
        {LOOM_A, 8, {2048, 1, 1}, false, 8, {1, 127, 0}, {.try16 = true}},
        {LOOM_A, 4, {648, 1, 1}, false, 8, {2, 26, 0}, {.try16 = true}},
        {LOOM_A, 4, {536, 1, 1}, false, 16, {}, {.try16 = true}},
        {LOOM_A, 4, {500, 1, 1}, false, 8, {}, {.try16 = true}},
        // LoomC keeps the start width that the group gives.
        {LOOM_C, 4, {536, 1, 1}, false, 32, {}, {.try32 = true}},
        // LoomD runs groups of more than 512 lanes at SIMD16 at least.
        {LOOM_D, 128, {520, 1, 1}, false, 16, {}, {.try16 = true}},
        // A group known only at dispatch.
        {LOOM_C, 64, {0, 0, 0}, true, 8, {}, {.try16 = true}},
    };
    for (const SWidthCase& test : cases)
    {
        SComputeFixture fixture(test.family, test.capacity);
        SComputeShaderData& data = fixture.shader->GetComputeData();
        if (test.group[0] != 0)
            fixture.shader->DeclareThreadGroupSize(test.group[0], test.group[1], test.group[2]);
        data.synchronizesThreads = test.synchronizes;
        CRefPtr<CComputeShaderCompileDriver> driver = fixture.MakeDriver();
        const uint32_t capacity = driver->GetThreadCapacity();
        const uint32_t lanes = driver->GetThreadGroupSize();
        driver->SetStartSimdWidth(lanes <= 8 * capacity ? 8 : lanes <= 16 * capacity ? 16 : 32);
        SDispatchShape split;
        driver->AdjustStartSimdWidth(split);
        const std::string name = std::string(GetGenerationName(test.family)) + " " + std::to_string(lanes);
        EXPECT_EQ(driver->GetStartSimdWidth(), test.startWidth) << name;
        EXPECT_EQ(split, test.split) << name;
        EXPECT_EQ(driver->SelectSimdAttempts(lanes, 16 * capacity), test.attempts) << name;
    }
}

TEST(ComputeDriver, TakesTheOpenCLWidthFromTheKernelOrItsPreferences)
{
    struct SCase
    {
        uint32_t required;
        std::array<uint32_t, 3> preferences;
        uint32_t startWidth;
        SSimdAttempts attempts;
    };
    const SCase cases[] = {
        {16, {}, 16, {.try16 = true}},
        {8, {}, 8, {.try8 = true}},
        {0, {}, 8, {.try32 = true}},
        {0, {5, 9, 7}, 8, {.try16 = true}},
        {0, {9, 5, 7}, 8, {.try8 = true}},
        // A tie goes to the wider width.
        {0, {9, 9, 9}, 8, {.try32 = true}},
    };
    for (const SCase& test : cases)
    {
        SComputeFixture fixture(LOOM_C, 64, CLIENT::OPENCL);
        fixture.shader->SetRequiredSimdWidth(test.required);
        fixture.shader->GetComputeData().simdPreferences = test.preferences;
        CRefPtr<CComputeShaderCompileDriver> driver = fixture.MakeDriver();
        EXPECT_EQ(driver->SelectSimdAttempts(0, 1024), test.attempts) << test.required;
        EXPECT_EQ(driver->GetStartSimdWidth(), test.startWidth);
    }
}

TEST(ComputeDriver, ChecksAWideAttemptBeforeCompilingIt)
{
    SComputeFixture fixture(LOOM_C);
    CRefPtr<CComputeShaderCompileDriver> driver = fixture.MakeDriver();
    SComputeShaderData& data = fixture.shader->GetComputeData();
    EXPECT_EQ(driver->CheckSimd32(), SIMD_FALLBACK_REASON::NONE);
    fixture.shader->DeclareThreadGroupSize(4, 4, 1);
    EXPECT_EQ(driver->CheckSimd32(), SIMD_FALLBACK_REASON::GROUP_TOO_SMALL);
    EXPECT_EQ(driver->CheckSimd16(), SIMD_FALLBACK_REASON::NONE);
    data.privateMemorySize = 512;
    EXPECT_EQ(driver->CheckSimd32(), SIMD_FALLBACK_REASON::TOO_MUCH_PRIVATE_MEMORY);
    data.usesLaneShuffles = true;
    EXPECT_EQ(driver->CheckSimd32(), SIMD_FALLBACK_REASON::EXCLUDED_BY_FEATURE);
    EXPECT_EQ(driver->CheckSimd16(), SIMD_FALLBACK_REASON::NONE);
    data.forbidsWideSimd = true;
    EXPECT_EQ(driver->CheckSimd16(), SIMD_FALLBACK_REASON::EXCLUDED_BY_FEATURE);
}

TEST(ComputeDriver, FallsBackFromAWideAttemptThatDoesNotFit)
{
    using REASON = SIMD_FALLBACK_REASON;
    using SOutcome = CComputeShaderCompileDriver::SWideAttemptOutcome;
    const ErrorCode ok = ErrorCode::Ok(), failed = ErrorCode::Failed(), noMemory = ErrorCode::OutOfMemory();
    struct SCase
    {
        uint32_t width;
        bool isForced;
        SOutcome outcome;
        ErrorCode status;
        REASON reason;
    };
    const SCase cases[] = {
        {32, false, {ok}, ok, REASON::NONE},
        {32, false, {.status = ok, .spills = true}, ok, REASON::SPILLED},
        {32, false, {.status = ok, .isUnderPressure = true}, ok, REASON::REGISTER_PRESSURE},
        {32, false, {.status = noMemory}, ok, REASON::OUT_OF_MEMORY},
        {32, false, {.status = failed, .isRefused = true}, ok, REASON::EXCLUDED_BY_FEATURE},
        {32, false, {.status = ok, .retryRequested = true}, ok, REASON::RETRY_REQUESTED},
        {32, false, {.status = failed}, failed, REASON::NONE},
        // A forced width keeps its spills and passes every failure on.
        {32, true, {.status = ok, .spills = true, .isUnderPressure = true}, ok, REASON::NONE},
        {32, true, {.status = failed, .isRefused = true}, failed, REASON::NONE},
        {32, true, {.status = noMemory}, noMemory, REASON::NONE},
        // SIMD16 is not left for spills alone.
        {16, false, {.status = ok, .spills = true}, ok, REASON::NONE},
        {16, false, {.status = ok, .isUnderPressure = true}, ok, REASON::REGISTER_PRESSURE},
        // A width that the stage layer refuses is left for SIMD8, unless it is forced.
        {16, false, {.status = failed, .isRefused = true}, ok, REASON::EXCLUDED_BY_FEATURE},
        {16, true, {.status = failed, .isRefused = true}, failed, REASON::NONE},
        {16, false, {.status = noMemory}, ok, REASON::OUT_OF_MEMORY},
        {16, true, {.status = ok, .isUnderPressure = true, .retryRequested = true}, ok, REASON::NONE},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const SCase& test = cases[index];
        REASON reason = REASON::NONE;
        const ErrorCode status = CComputeShaderCompileDriver::JudgeWideAttempt(test.width, test.isForced, test.outcome, reason);
        EXPECT_EQ(status.word, test.status.word) << index;
        EXPECT_EQ(reason, test.reason) << index;
    }
}

// ---- The payload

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

// ---- Whole compiles

TEST(ComputeDriver, ReportsWhatTheStageLayerGivesAndLeaksNothing)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SComputeFixture fixture(family);
        fixture.shader->DeclareThreadGroupSize(8, 8, 1);
        ASSERT_SUCCEEDS(fixture.shader->FinalizeDeclarations());
        const auto factory = family == LOOM_D ? CreateComputeShaderCompileDriverLoomD : CreateComputeShaderCompileDriver;
        CRefPtr<CComputeStageDriver> driver;
        // Until the compute stage layers exist, every width that a compile tries is refused by them.
        EXPECT_EQ(factory(fixture.target, *fixture.shader, fixture.dispatch, {}, driver).word, ErrorCode::Failed().word);
        EXPECT_EQ(driver, nullptr);

        for (uint64_t permitted = 0;; ++permitted)
        {
            CAllocationWatch watch;
            watch.FailAfter(permitted);
            const ErrorCode status = factory(fixture.target, *fixture.shader, fixture.dispatch, {}, driver);
            const bool hasFailed = watch.HasFailed();
            watch.StopFailing();
            EXPECT_EQ(driver, nullptr);
            EXPECT_EQ(watch.LiveBlocks(), 0) << permitted;
            if (!hasFailed)
                break;
            EXPECT_TRUE(status.IsOutOfMemory() || status == ErrorCode::Failed()) << permitted;
        }
    }
}

TEST(ComputeDriver, RefusesTheGenerationsThatItDoesNotServe)
{
    SComputeFixture loomD(LOOM_D);
    CRefPtr<CComputeStageDriver> driver;
    EXPECT_FALSE(CreateComputeShaderCompileDriver(loomD.target, *loomD.shader, loomD.dispatch, {}, driver).Succeeded());
    SComputeFixture loomC(LOOM_C);
    EXPECT_FALSE(CreateComputeShaderCompileDriverLoomD(loomC.target, *loomC.shader, loomC.dispatch, {}, driver).Succeeded());
    EXPECT_EQ(driver, nullptr);
}

/// Runs a compute kernel as one thread that has to end by itself. It serves no memory, so every lane's result is empty.
class CThreadEndModel final : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        CMachineModel model(run.family);
        model.LoadCode(run.kernel);
        CEndOfThreadUnit endOfThread;
        model.AddUnit(endOfThread);
        const SModelRun ran = model.Run();
        SMachineResult result;
        if (!ran.Finished())
            result.error = ran.message;
        result.lanes.resize(run.lanes.size());
        return result;
    }
};

TEST(ComputeDriver, CompilesAKernelThatRunsToItsEnd)
{
    // A group of eight threads at SIMD8, through the compute entry, at both levels.
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
        {
            SCOPED_TRACE(GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [](CShader& shader) {
                static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(8, 1, 1);
                return AssembleInto(shader, "END");
            });
            uint32_t kernelSize = 0;
            EXPECT_EQ(CompileKernel(check, &kernelSize), "");
            EXPECT_NE(kernelSize, 0u);
            CThreadEndModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
            // The same kernel with the payload that the record reports, its group of threads and its barrier.
            CKernelModel delivering;
            EXPECT_EQ(CheckKernel(check, &delivering).difference, "");
        }
    }
}

TEST(ComputeDriver, AGroupThatSharesMemoryComputesTheSameOnTheKernelModel)
{
    // Each thread stores its id into shared memory, waits for the group and writes its neighbour's id to the view. What the
    // shared memory holds at the end leaves the group nowhere, so only the view is compared.
    const SD3D10Shader shader = AssembleD3D10(
        "cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 32; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 2;"
        "ishl r0.x, thread_id_in_group.x, l(2); store_raw g0.x, r0.x, thread_id_in_group.x; sync.mode(3);"
        "iadd r1.x, thread_id_in_group.x, l(1); and r1.x, r1.x, l(7); ishl r1.x, r1.x, l(2); ld_raw r1.x, r1.x, g0.xxxx;"
        "store_raw u0.x, r0.x, r1.x; ret");
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(shader);
        CKernelModel model;
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

// The first stepping of LoomA packs the ids in the group as words; the kernel widens them before it reads them. Each lane
// writes its ids to its own element, in a group of eight lanes (one SIMD8 thread) and of sixteen (one SIMD16 thread), with
// each set of ids, alone and beside the flat id.
TEST(ComputeDriver, PackedThreadIdsReadAsTheIdsOfTheirLanesOnTheKernelModel)
{
    struct SCase
    {
        const char* inputs;
        std::array<const char*, 2> groups;
        const char* code;
    };
    const SCase cases[] = {
        {"dcl_input thread_id_in_group.xy",
         {"4, 2, 1", "4, 4, 1"},
         "imad r1.x, thread_id_in_group.y, l(4), thread_id_in_group.x;"
         "imad r0.x, thread_id_in_group.y, l(100), thread_id_in_group.x;"},
        {"dcl_input thread_id_in_group.xyz",
         {"2, 2, 2", "2, 2, 4"},
         "imad r1.x, thread_id_in_group.z, l(2), thread_id_in_group.y; imad r1.x, r1.x, l(2), thread_id_in_group.x;"
         "imad r0.x, thread_id_in_group.z, l(100), thread_id_in_group.y; imad r0.x, r0.x, l(100), thread_id_in_group.x;"},
        {"dcl_input thread_id_in_group.y",
         {"1, 8, 1", "1, 16, 1"},
         "mov r1.x, thread_id_in_group.y; iadd r0.x, thread_id_in_group.y, l(7);"},
        {"dcl_input thread_id_in_group_flat; dcl_input thread_id_in_group.xy",
         {"4, 2, 1", "4, 4, 1"},
         "mov r1.x, thread_id_in_group_flat; imad r0.x, thread_id_in_group.y, l(100), thread_id_in_group.x;"},
        {"dcl_input thread_id_in_group_flat; dcl_input thread_id_in_group.x",
         {"8, 1, 1", "16, 1, 1"},
         "mov r1.x, thread_id_in_group_flat; imad r0.x, thread_id_in_group.x, l(100), thread_id_in_group_flat;"},
    };
    for (const SCase& test : cases)
        for (const char* group : test.groups)
        {
            SCOPED_TRACE(testing::Message() << test.inputs << " in a group of " << group);
            SKernelCheck check;
            check.family = LOOM_A;
            check.stepping = 0;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(std::string("cs_5_0; dcl_uav_raw u0; ") + test.inputs +
                                                                   "; dcl_thread_group " + group + "; dcl_temps 2;" + test.code +
                                                                   "ishl r1.x, r1.x, l(2); store_raw u0.x, r1.x, r0.x; ret"));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
}

TEST(ComputeDriver, KernelsMatchTheIlWhereItsFloatsMayRoundInMoreThanOneWay)
{
    // The machine flushes single denormals in float arithmetic unless the program keeps them, and rounds a multiply-add
    // once. Words 1 to 8 are denormals, which twice is flushed to 0; 0.625 times 0.4 less 0.25 is 0 rounded twice and
    // 2^-28 rounded once.
    constexpr uint32_t g_cFiveEighths = 0x3F200000, g_cMinusQuarter = 0xBE800000;
    const struct
    {
        const char* text;
        std::vector<uint32_t> words;
    } cases[] = {
        {"cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1; dcl_temps 1;"
         "ishl r0.x, thread_id.x, l(2); ld_raw r0.y, r0.x, t0.xxxx; mul r0.y, r0.y, l(2.0); store_raw u0.x, r0.x, r0.y; ret",
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_thread_group 8, 1, 1; dcl_temps 1; ld_raw r0.xy, l(0), t0.xyxx;"
         "mad r0.x, r0.x, l(0.4), r0.y; store_raw u0.x, l(0), r0.x; ret",
         {g_cFiveEighths, g_cMinusQuarter, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [text, words] : cases)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(text) + " on " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            std::vector<uint32_t> padded = words;
            padded.resize(64);
            check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(padded);
            check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(64));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(ComputeDriver, TypedViewsAndBuffersAreReadAndWrittenOnTheKernelModelAtTheirTexels)
{
    // A 2D view of float texels and a buffer view: each invocation reads its texel, adds to it and writes it back, and
    // writes its id into the buffer. The model holds both as typed surfaces and gives back their texels. A buffer of
    // texels is read through the sampler, element by element.
    const char* const texts[] = {
        "cs_5_0; dcl_uav_typed.mode(3) u0, 0x5555; dcl_uav_typed.mode(1) u1, 0x4444; dcl_input thread_id.xy;"
        "dcl_thread_group 4, 2, 1; dcl_temps 2; ld_uav_typed r0.xyzw, thread_id.xyyy, u0.xyzw;"
        "add r0.xyzw, r0.xyzw, l(1.0, 2.0, 3.0, 4.0); store_uav_typed u0.xyzw, thread_id.xyyy, r0.xyzw;"
        "imad r1.x, thread_id.y, l(4), thread_id.x; store_uav_typed u1.xyzw, r1.xxxx, thread_id.xyxy; ret",
        "cs_5_0; dcl_resource.mode(1) t0, 0x5555; dcl_uav_raw u0; dcl_input thread_id.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 2; iadd r1.x, thread_id.x, l(3); ld r0.xyzw, r1.xxxx, t0.xyzw; ishl r1.x, thread_id.x, l(4);"
        "store_raw u0.xyzw, r1.x, r0.xyzw; ret",
        // A view is drawn large enough for the ids of a group as wide as the largest.
        "cs_5_0; dcl_uav_typed.mode(3) u0, 0x5555; dcl_input thread_id.xy; dcl_thread_group 32, 2, 1;"
        "store_uav_typed u0.xyzw, thread_id.xyyy, l(1.0, 2.0, 3.0, 4.0); ret",
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (const char* text : texts)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ": " << text);
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

// A read of one channel whose swizzle names that same channel goes straight into the channel's register: the message must
// read that channel, not the first one of the element.
TEST(ComputeDriver, ReadsTheChannelThatAOneChannelReadNames)
{
    const char* const texts[] = {
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id_in_group.x, l(2); iadd r2.x, r0.x, l(20); ld_raw r1.y, r2.x, t0.yyyy; store_raw u0.x, r0.x, r1.y;"
        "ret",
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "ishl r0.x, thread_id_in_group.x, l(2); ld_raw r1.w, r0.x, t0.wwww; ld_raw r1.z, r0.x, t0.zzzz;"
        "iadd r1.x, r1.z, r1.w; store_raw u0.x, r0.x, r1.x; ret",
        "cs_5_0; dcl_resource_structured t0, 16; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1;"
        "dcl_temps 3; ld_structured r1.z, thread_id_in_group.x, l(0), t0.zzzz; ishl r0.x, thread_id_in_group.x, l(2);"
        "store_raw u0.x, r0.x, r1.z; ret",
    };
    std::vector<uint32_t> words(64);
    for (uint32_t index = 0; index < words.size(); ++index)
        words[index] = index + 1;
    for (const char* text : texts)
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(std::string(text) + " on " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(words, std::strstr(text, "structured") ? 16 : 0);
            check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(64));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(ComputeDriver, CompilesThroughTheDirect3D11Table)
{
    // A raw store reaches a kernel on every generation; so does a conversion in a group so large that the wide
    // generations compile it as two instances of sixteen lanes.
    for (const char* text : {"cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 64, 1, 1;"
                             "store_raw u0.x, l(0), thread_id_in_group.x; ret",
                             "cs_5_0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_temps 1; dcl_thread_group 1024, 1, 1;"
                             "utof r0.x, thread_id_in_group.x; store_raw u0.x, l(0), r0.x; ret"})
    {
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE(text);
            const SD3D10Shader shader = AssembleD3D10(text);
            SD3D10FunctionTable table = {};
            const SOpenCompilerRecord<SD3D10FunctionTable> record = {0, MakePlatform(family), &table};
            OpenCompiler10(&record);
            const PLATFORM_STR platform = MakePlatform(family);
            const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
            const SBindingTableLayout layouts = MakeBindingTableLayout();
            CShaderCompiler* compiler = nullptr;
            ASSERT_TRUE(table.CreateShaderCompiler(&platform, &layouts, &adapter, &compiler));
            SCompilerOutputCommon* output = nullptr;
            ClearFailedCheck();
            const bool isCompiled =
                table.CreateComputeShader(compiler, shader.tokens.data(), nullptr, nullptr, OPTIMIZER_LEVEL::LEVEL_2, &output);
            EXPECT_TRUE(isCompiled) << GetGenerationName(family) << " " << DescribeFailedCheck(GetFirstFailedCheck());
            EXPECT_EQ(output != nullptr, isCompiled) << GetGenerationName(family);
            if (output)
                table.DeleteComputeShader(&output);
            else if (g_cRecordsFailedChecks)
            {
                // The chain stops at the first piece that does not exist yet, and names it.
                EXPECT_FALSE(DescribeFailedCheck(GetFirstFailedCheck()).empty()) << GetGenerationName(family);
            }
            table.DeleteShaderCompiler(&compiler);
        }
    }
}

// A read's response fills whole registers, also in the lanes that skip the branch round it: what those lanes hold must
// live elsewhere.
TEST(ComputeDriver, AReadInABranchKeepsWhatTheLanesThatSkipItHold)
{
    const char* text =
        "cs_5_0; dcl_resource_raw t0; dcl_uav_raw u0; dcl_input thread_id_in_group.x; dcl_thread_group 8, 1, 1; dcl_temps 3;"
        "mov r1.x, l(5); and r0.w, thread_id_in_group.x, l(1); ishl r0.x, thread_id_in_group.x, l(2); if.nz r0.w;"
        "ld_raw r1.x, r0.x, t0.xxxx; endif; iadd r1.x, r1.x, l(3); store_raw u0.x, r0.x, r1.x; ret";
    std::vector<uint32_t> words(64);
    for (uint32_t index = 0; index < words.size(); ++index)
        words[index] = index + 1;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (uint32_t seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + ", seed " + std::to_string(seed));
            SKernelCheck check;
            check.family = family;
            check.seed = seed;
            check.shader = SCheckedShader::FromD3D10(AssembleD3D10(text));
            check.surfaces[{IL_REGISTER_TYPE::RESOURCE}] = SILSurface::Words(words);
            check.surfaces[{IL_REGISTER_TYPE::UAV}] = SILSurface::Words(std::vector<uint32_t>(64));
            CKernelModel model;
            EXPECT_EQ(CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(ComputeDriver, TakesTheNibbleSelectorAsTheLiteralThatItMustBe)
{
    // The lowering picks the nibble when compiling: a literal, or a register that the IL passes find constant, compiles at
    // both levels; a selector of the lanes' own values is refused when translated.
    const struct
    {
        const char* selector;
        const char* outcome;
    } tests[] = {
        {"", ""},
        {"MOV r2, l(2)\n", ""},
        {"MOV r2, r1.y\n", "not compiled: status 2"},
    };
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
            for (const auto& test : tests)
            {
                SCOPED_TRACE(testing::Message()
                             << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level) << ", " << test.selector);
                SKernelCheck check;
                check.family = family;
                check.level = level;
                const std::string text = std::string(test.selector) + "RESULT_SELECT_NIBBLE r0.x, " +
                                         (*test.selector ? "r2" : "l(1)") + ", r1\nSTORE_RAW u0.x, l(0), r0.x\nEND";
                check.shader = SCheckedShader::FromIL(SHADER_TYPE::COMPUTE, [&](CShader& shader) {
                    static_cast<CComputeShader&>(shader).DeclareThreadGroupSize(16, 1, 1);
                    shader.DeclareTemporaryRegisters(3);
                    shader.DeclareUAVRaw(0, {});
                    return AssembleInto(shader, text);
                });
                const std::string result = CompileKernel(check);
                EXPECT_TRUE(result.starts_with(test.outcome)) << result;
                // Where the build records failed checks, the refusal names the translator's check.
                if (*test.outcome && g_cRecordsFailedChecks)
                {
                    EXPECT_NE(result.find("src/translate/stages/compute/compute_surface_operations.cpp"), std::string::npos)
                        << result;
                }
            }
}

} // namespace
} // namespace TARN::Test
