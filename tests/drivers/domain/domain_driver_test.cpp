#include "drivers/domain/domain_driver.h"

#include "compiler/shader/stages/domain_shader.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/simd_maps/simd_domain_register_map.h"
#include "regalloc/vec4_maps/vec4_domain_register_map.h"
#include "tests/drivers/payload_bindings.h"
#include "tests/drivers/urb_messages.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "translate/stages/domain/domain_simd_translator.h"
#include "translate/stages/domain/domain_vec4_translator.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace TARN
{
namespace
{

using Test::CompileKernel;
using Test::SCheckedShader;
using Test::SKernelCheck;

/// Three control points of inputs 0 to 2, patch-constant registers 0 to 2 of which the shader reads one, constants 4 and
/// 5, three outputs.
void DeclarePatch(CDomainShader& shader)
{
    for (uint32_t number = 0; number < 3; ++number)
    {
        shader.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, 0,
                             SHADER_MASK::XYZW);
    }
    shader.DeclarePatchConstantInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareInputControlPointCount(3);
    shader.DeclareConstantRegister(4);
    shader.DeclareConstantRegister(5);
}

/// A SIMD-path domain driver that has not compiled, laying out the payload of the declarations that the domain layer makes.
template <class Driver>
struct SDomainPayloadBench
{
    explicit SDomainPayloadBench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(family, CLIENT::D3D10), shader(MakeTestShader<CDomainShader>(target)), map(8, 64, 8, 1, 8)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    /// The layout, with the payload register of each declaration as "usage(first,second)=register".
    /// With `isLoomDLayer` the LoomD layer's declarations, laid out by the two-patch layout.
    std::string LayOut(bool isLoomDLayer = false)
    {
        driver = MakeRef<Driver>(target, *shader, key);
        CRefPtr<CDomainShaderSimdTranslatorLoomC> layer;
        const ErrorCode made =
            isLoomDLayer ? CreateDomainShaderSimdTranslatorLoomD(layer, target.GetWorkarounds(), target.GetPlatform(),
                                                                 target.GetCapabilities(), key, map, *shader, 0,
                                                                 CDomainShaderSimdTranslatorLoomD::DISPATCH_MODE::DUAL_PATCH)
                         : CreateDomainShaderSimdTranslator(layer, target.GetWorkarounds(), target.GetPlatform(),
                                                            target.GetCapabilities(), key, map, *shader, 0);
        EXPECT_TRUE(made.Succeeded());
        EXPECT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        map.SetOwner(driver.Get());
        uint32_t value = 0;
        if constexpr (std::is_same_v<Driver, CDomainShaderSimdCompileDriverLoomD>)
        {
            if (isLoomDLayer)
                EXPECT_TRUE(driver->AssignDualPatchPayload(map).Succeeded());
            else
                EXPECT_TRUE(driver->AssignPayloadRegisters(map, value).Succeeded());
        }
        else
        {
            EXPECT_TRUE(driver->AssignPayloadRegisters(map, value).Succeeded());
        }
        return Test::PrintPayloadLayout(declarations, map);
    }

    CTestTarget target;
    CRefPtr<CDomainShader> shader;
    CSimdRegisterMapDomain map;
    SDomainShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<Driver> driver;
};

TEST(DomainSimdDriver, LaysOutTheLoomCPayloadAndSizesTheEntry)
{
    // Five fixed registers, two plane registers for three planes, each bound by its rank, the constant pair; patch
    // constants 0-1 and 2 in two registers; two pairs for each of three control points.
    SDomainPayloadBench<CDomainShaderSimdCompileDriver> bench;
    DeclarePatch(*bench.shader);
    bench.key.clipPlaneMask = 0x15;
    EXPECT_EQ(bench.LayOut(), "0(0,0)=r0 56(0,0)=r1 57(0,0)=r2 58(0,0)=r3 59(0,0)=r4 61(0,0)=r5 61(1,0)=r6 62(4,0)=r7 "
                              "63(0,0)=r8 63(1,0)=r9 64(0,0)=r10 64(0,1)=r11 64(1,0)=r12 64(1,1)=r13 64(2,0)=r14 64(2,1)=r15 ");
    CDomainShaderSimdCompileDriver& driver = *bench.driver;
    EXPECT_EQ(driver.GetDispatchStartRegister(), 5u);
    EXPECT_EQ(driver.GetInputReadOffset(), 1u) << "behind the patch header";
    EXPECT_EQ(driver.GetInputReadLength(), 2u + 2 * 3) << "two patch-constant pairs and two pairs a control point";
    EXPECT_EQ(driver.GetOutputEntryLength(), 3u) << "three outputs and the two header registers, in pairs";
    EXPECT_EQ(driver.GetOutputEntrySize(), 2u);
    EXPECT_EQ(driver.GetVertexHeaderLength(), 1u);
    EXPECT_EQ(driver.GetOutputLength(), 2u);
    EXPECT_EQ(driver.GetComponentMasks()[0], 0xFu) << "the pairs of inputs 0-1 and 2-3";
}

TEST(DomainSimdDriver, WithoutPatchConstantsReadTheReadStartsBehindThem)
{
    SDomainPayloadBench<CDomainShaderSimdCompileDriver> bench;
    for (uint32_t number = 0; number < 3; ++number)
        bench.shader->DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    EXPECT_EQ(bench.LayOut(), "0(0,0)=r0 56(0,0)=r1 57(0,0)=r2 58(0,0)=r3 59(0,0)=r4 ");
    EXPECT_EQ(bench.driver->GetInputReadOffset(), 1u + 2);
    EXPECT_EQ(bench.driver->GetInputReadLength(), 0u);
    EXPECT_EQ(bench.driver->GetOutputEntryLength(), 2u) << "the four header registers of the clip distances";
    EXPECT_EQ(bench.driver->GetVertexHeaderLength(), 2u);
}

TEST(DomainSimdDriver, TheTwoPatchLayoutTakesARegisterAnInputAndPadsEachGroupToAPair)
{
    // The primitive ids behind the header; patch constants 0 to 2 (the shader reads one), then a free register; three
    // inputs of each of three control points, each group followed by a free register; the split header last, in r24.
    SDomainPayloadBench<CDomainShaderSimdCompileDriverLoomD> bench(RENDER_CORE_FAMILY::LOOM_D);
    DeclarePatch(*bench.shader);
    bench.key.clipPlaneMask = 0x1;
    EXPECT_EQ(bench.LayOut(true), "0(0,0)=r0 56(0,0)=r2 57(0,0)=r3 58(0,0)=r4 59(0,0)=r5 60(0,0)=r24 61(0,0)=r6 62(4,0)=r7 "
                                  "55(0,0)=r1 63(0,0)=r8 63(1,0)=r9 63(2,0)=r10 64(0,0)=r12 64(0,1)=r13 64(0,2)=r14 "
                                  "64(1,0)=r16 64(1,1)=r17 64(1,2)=r18 64(2,0)=r20 64(2,1)=r21 64(2,2)=r22 ");
    CDomainShaderSimdCompileDriverLoomD& driver = *bench.driver;
    EXPECT_EQ(driver.GetDispatchStartRegister(), 5u);
    EXPECT_EQ(driver.GetPayloadFlags(), 2u) << "user clip planes are in the payload";
    EXPECT_EQ(driver.GetInputReadLength(), 3u + 4 * 3 + 1);
    EXPECT_EQ(driver.GetComponentMasks()[2], 0x7u);
}

TEST(DomainSimdDriver, TheTwoPatchLayoutGivesARegisterToEachRowOfTheEntryUpToTheHighest)
{
    // Patch constants 0 and 2 and inputs 0 and 2 of two control points: the entry holds register 1 of each too, so the
    // read brings it, and the registers behind it and the second control point land one register further on. Without
    // the patch constants read, the read skips all of their pairs.
    for (const bool readsPatchConstants : {true, false})
    {
        SCOPED_TRACE(readsPatchConstants ? "patch constants read" : "patch constants unread");
        SDomainPayloadBench<CDomainShaderSimdCompileDriverLoomD> bench(RENDER_CORE_FAMILY::LOOM_D);
        CDomainShader& shader = *bench.shader;
        for (const uint32_t number : {0u, 2u})
        {
            shader.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            shader.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        }
        if (readsPatchConstants)
            shader.DeclarePatchConstantInput(2, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        shader.DeclareInputControlPointCount(2);
        const std::string patch = readsPatchConstants ? "63(0,0)=r6 63(2,0)=r8 64(0,0)=r10 64(0,2)=r12 64(1,0)=r14 64(1,2)=r16 "
                                                      : "64(0,0)=r6 64(0,2)=r8 64(1,0)=r10 64(1,2)=r12 ";
        const std::string split = readsPatchConstants ? "r18" : "r14";
        EXPECT_EQ(bench.LayOut(true),
                  "0(0,0)=r0 56(0,0)=r2 57(0,0)=r3 58(0,0)=r4 59(0,0)=r5 60(0,0)=" + split + " 55(0,0)=r1 " + patch);
        EXPECT_EQ(bench.driver->GetInputReadOffset(), readsPatchConstants ? 1u : 1u + 2)
            << "behind both pairs of patch constants";
        EXPECT_EQ(bench.driver->GetInputReadLength(), (readsPatchConstants ? 3u : 0u) + 4 * 2 + 1);
    }
}

TEST(DomainSimdDriver, TheLoomDDriverLaysOutItsFirstVariantAsTheLoomCDriverDoes)
{
    // The first variant is the LoomC layer's, for threads of one patch.
    SDomainPayloadBench<CDomainShaderSimdCompileDriverLoomD> bench(RENDER_CORE_FAMILY::LOOM_D);
    DeclarePatch(*bench.shader);
    EXPECT_EQ(bench.LayOut(), "0(0,0)=r0 56(0,0)=r1 57(0,0)=r2 58(0,0)=r3 59(0,0)=r4 62(4,0)=r5 63(0,0)=r6 63(1,0)=r7 "
                              "64(0,0)=r8 64(0,1)=r9 64(1,0)=r10 64(1,1)=r11 64(2,0)=r12 64(2,1)=r13 ");
}

/// A vec4-path domain driver that has not compiled, laying out the payload of the declarations of the vec4 layer.
struct SDomainVec4PayloadBench
{
    explicit SDomainVec4PayloadBench(RENDER_CORE_FAMILY family)
        : target(family, CLIENT::D3D10), shader(MakeTestShader<CDomainShader>(target)), map(8, 64, 8, 1, 8)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    std::string LayOut()
    {
        const bool isLoomA = target.GetRenderCoreFamily() < RENDER_CORE_FAMILY::LOOM_C;
        if (isLoomA)
            driver = MakeRef<CDomainShaderCompileDriverLoomA>(target, *shader, key);
        else
            driver = MakeRef<CDomainShaderCompileDriverLoomC>(target, *shader, key);
        CRefPtr<CDomainShaderVec4Translator> layer;
        const auto create = isLoomA ? CreateDomainShaderVec4Translator : CreateDomainShaderVec4TranslatorLoomC;
        EXPECT_TRUE(
            create(layer, target.GetWorkarounds(), target.GetPlatform(), target.GetCapabilities(), map, *shader, key, false)
                .Succeeded());
        EXPECT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        map.SetOwner(driver.Get());
        uint32_t value = 0;
        EXPECT_TRUE(driver->AssignPayloadRegisters(map, value).Succeeded());
        return Test::PrintPayloadLayout(declarations, map);
    }

    CTestTarget target;
    CRefPtr<CDomainShader> shader;
    CVec4RegisterMapDomain map;
    SDomainShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CDomainShaderCompileDriver> driver;
};

TEST(DomainVec4Driver, LaysOutThePayloadOfBothGenerationsAndSizesTheEntry)
{
    // Header and handles, two plane registers, the constant pair under both members, two patch-constant pairs, then the
    // control points' pairs; the block of all of them binds where its first pair is.
    const std::string common = "0(0,0)=r0 50(0,0)=r1 51(0,0)=r2 51(1,0)=r3 52(4,0)=r4 52(5,0)=r4 53(0,0)=r5 53(1,0)=r6 ";
    const std::string loomA = common + "54(0,0)=r7 54(1,0)=r8 54(2,0)=r9 54(3,0)=r10 54(4,0)=r11 54(5,0)=r12 54(0,0)=r7 ";
    const std::string loomC = common + "54(0,0)=r7 54(0,2)=r8 54(1,0)=r9 54(1,2)=r10 54(2,0)=r11 54(2,2)=r12 54(0,0)=r7 ";
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SDomainVec4PayloadBench bench(family);
        DeclarePatch(*bench.shader);
        bench.key.clipPlaneMask = 0x7;
        EXPECT_EQ(bench.LayOut(), family == RENDER_CORE_FAMILY::LOOM_A ? loomA : loomC);
        CDomainShaderCompileDriver& driver = *bench.driver;
        EXPECT_EQ(driver.GetDispatchStartRegister(), 2u);
        EXPECT_EQ(driver.GetInputReadOffset(), 1u);
        EXPECT_EQ(driver.GetInputReadLength(), 2u + 2 * 3);
        EXPECT_EQ(driver.GetOutputEntryLength(), 3u);
        EXPECT_EQ(driver.GetOutputEntrySize(), 2u);
    }
}

TEST(DomainVec4Driver, ControlPointsBeyondTheirRegistersAreReadFromThePatchEntry)
{
    struct SCase
    {
        const char* name;
        uint32_t points;
        uint32_t inputs;
        uint32_t patchConstants;
        bool fromUrb;
    };
    // Inputs are counted in pairs; LoomA counts the patch constants in pairs too.
    const SCase cases[] = {
        {"3 points of 5 inputs and 4 patch constants: 22", 3, 5, 4, false},
        {"22 points of 6 inputs: 132", 22, 6, 0, true},
        {"21 points of 6 inputs and 1 patch constant: 127, or 128 in pairs", 21, 6, 1, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SDomainVec4PayloadBench bench(RENDER_CORE_FAMILY::LOOM_A);
        for (uint32_t number = 0; number < test.inputs; ++number)
            bench.shader->DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (uint32_t number = 0; number < test.patchConstants; ++number)
            bench.shader->DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        bench.shader->DeclareInputControlPointCount(test.points);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        // The rule is decided before translation, whatever becomes of the compile.
        CDomainShaderCompileDriverLoomA probe(bench.target, *bench.shader, bench.key);
        (void)probe.Initialize();
        EXPECT_EQ(probe.ReadsInputsFromUrb(), test.fromUrb);
    }
}

TEST(DomainSelector, TheLoomDRuleRefusesLargeIndexedOutputsUnlessTheClientIsOpenGL)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::OPENGL})
    {
        CTestTarget target(RENDER_CORE_FAMILY::LOOM_D, client);
        CRefPtr<CDomainShader> shader = MakeTestShader<CDomainShader>(target);
        for (uint32_t output = 0; output < 9; ++output)
            shader->DeclareOutput(output, SHADER_USAGE::TEXTURE_COORDINATE, output, SHADER_MASK::XYZW);
        shader->DeclareIndexedOutput(0, 8);
        CDomainShaderCompileDriverSelectorLoomD loomD(target, *shader);
        CDomainShaderCompileDriverSelector loomC(target, *shader);
        EXPECT_EQ(loomD.PrefersSimdPath(), client == CLIENT::OPENGL);
        EXPECT_FALSE(loomC.PrefersSimdPath());
    }
}

/// A domain shader that writes the domain point as its position.
SCheckedShader DomainPointShader()
{
    return SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [](CShader& shader) {
        auto& domain = static_cast<CDomainShader&>(shader);
        DeclarePatch(domain);
        return TARN::Test::AssembleInto(shader, "MOV o0, domain_point0; MOV o1, domain_point0; MOV o2, domain_point0; END");
    });
}

/// Keeps the domain record of the compile and runs nothing.
template <class Record>
class CRecordCapture final : public TARN::Test::IMachineModel
{
public:
    TARN::Test::SMachineResult Run(const TARN::Test::SMachineRun& run) override
    {
        if (const auto* domain = static_cast<const Record*>(run.output))
            record = *domain;
        kernelSize = static_cast<uint32_t>(run.kernel.size());
        kernel.assign(run.kernel.begin(), run.kernel.end());
        if (const auto* shader = static_cast<const CDomainShader*>(run.shader))
        {
            hasCompileSucceeded = shader->HasCompileSucceeded();
            hasDualPatchCompileSucceeded = shader->HasDualPatchCompileSucceeded();
        }
        return {.error = "captured", .lanes = {}};
    }

    Record record = {};
    uint32_t kernelSize = 0;
    std::vector<uint8_t> kernel;
    // What the SIMD factories told the shader.
    bool hasCompileSucceeded = false;
    bool hasDualPatchCompileSucceeded = false;
};

TEST(DomainSimdDriver, LoomCKeepsOneSimdKernelAndLoomDTwoAlignedOnes)
{
    {
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.shader = DomainPointShader();
        CRecordCapture<SCompilerOutputDomainShader_LoomC> capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
        EXPECT_EQ(capture.record.dispatchMode, DOMAIN_DISPATCH_MODE::SIMD_SINGLE_PATCH);
        EXPECT_EQ(capture.record.dispatchStartRegister, 5u);
        EXPECT_EQ(capture.record.vertexHeaderLength, 1u);
        EXPECT_EQ(capture.record.outputLength, 2u);
        EXPECT_NE(capture.kernelSize, 0u);
        EXPECT_TRUE(capture.hasCompileSucceeded);
    }
    {
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_D;
        check.shader = DomainPointShader();
        CRecordCapture<SCompilerOutputDomainShader_LoomD> capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
        EXPECT_EQ(capture.record.dispatchMode, DOMAIN_DISPATCH_MODE::SIMD_SINGLE_OR_DUAL_PATCH);
        EXPECT_NE(capture.record.kernel.size, 0u);
        EXPECT_NE(capture.record.dualPatchKernel.size, 0u);
        EXPECT_EQ(capture.record.kernel.size % 16, 0u);
        // The second variant's layout: the primitive id behind the header, so the dispatch still starts at register 5;
        // three patch constants and three inputs of three control points pushed, one register each.
        EXPECT_EQ(capture.record.dispatchStartRegister, 5u);
        EXPECT_EQ(capture.record.inputReadOffset, 1u);
        EXPECT_EQ(capture.record.inputReadLength, 3u + 4 * 3 + 1);
        EXPECT_TRUE(capture.hasDualPatchCompileSucceeded);
    }
}

TEST(DomainSimdDriver, TheKernelWritesTheEntryThatTheRecordDescribes)
{
    // Worked out by hand: the header and the position take slots 0 and 1, the clip groups 2 and 3 where the shader has clip
    // distances, then the declared outputs follow two a message, whatever their numbers. The record's header length counts
    // the pairs ahead of the outputs, the output length the pairs of outputs, the entry length all pairs, and the entry
    // size the 64-byte units that the entry takes, which hold every slot written.
    struct SCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, SHADER_USAGE>> outputs;
        std::vector<std::string> messages;
        uint32_t headerLength;
        uint32_t outputLength;
        uint32_t entryLength;
        uint32_t entrySize;
        uint32_t lastSlot; ///< the last slot written
    };
    const SCase cases[] = {
        {"three outputs",
         {{0, SHADER_USAGE::POSITION}, {1, SHADER_USAGE::NONE}, {2, SHADER_USAGE::NONE}},
         {"@0", "@2", "@4 end"},
         1,
         2,
         3,
         2,
         5},
        {"clip distances behind the position",
         {{0, SHADER_USAGE::POSITION}, {1, SHADER_USAGE::CLIP_DISTANCE}},
         {"@0", "@2", "@4 end"},
         2,
         1,
         3,
         2,
         5},
        {"a gap between two outputs", {{0, SHADER_USAGE::POSITION}, {3, SHADER_USAGE::NONE}}, {"@0", "@2 end"}, 1, 1, 2, 1, 3},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.shader = SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [&test](CShader& shader) {
            auto& domain = static_cast<CDomainShader&>(shader);
            domain.DeclareInputSignature(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            domain.DeclareInputControlPointCount(3);
            std::string program;
            for (const auto& [number, usage] : test.outputs)
            {
                domain.DeclareOutput(number, usage, 0, SHADER_MASK::XYZW);
                program += "MOV o" + std::to_string(number) + ", domain_point0; ";
                domain.GetProgramData().hasClipCullOutput |= usage == SHADER_USAGE::CLIP_DISTANCE;
            }
            return TARN::Test::AssembleInto(shader, program + "END");
        });
        CRecordCapture<SCompilerOutputDomainShader_LoomC> capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not ", 0), std::string::npos) << difference;
        const SCompilerOutputDomainShader_LoomC& record = capture.record;
        EXPECT_EQ(record.dispatchMode, DOMAIN_DISPATCH_MODE::SIMD_SINGLE_PATCH);
        EXPECT_EQ(TARN::Test::PrintUrbMessages(capture.kernel, MakePlatform(check.family)), test.messages);
        EXPECT_EQ(record.vertexHeaderLength, test.headerLength);
        EXPECT_EQ(record.outputLength, test.outputLength);
        EXPECT_EQ(record.outputEntryLength, test.entryLength);
        EXPECT_EQ(record.outputEntrySize, test.entrySize);
        EXPECT_LT(test.lastSlot, 4 * record.outputEntrySize) << "every slot written lies in the entry";
    }
}

TEST(DomainSimdDriver, AFailedCompileClearsTheOutcomeThatTheShaderKeeps)
{
    // A shader without a program fails in both SIMD drivers; what an earlier compile left there does not remain.
    CTestTarget target(RENDER_CORE_FAMILY::LOOM_D, CLIENT::D3D10);
    CRefPtr<CDomainShader> shader = MakeTestShader<CDomainShader>(target);
    DeclarePatch(*shader);
    shader->RecordCompileResult(ErrorCode::Ok());
    shader->RecordDualPatchCompileResult(ErrorCode::Ok());
    CRefPtr<CDomainStageDriver> driver;
    ClearFailedCheck();
    EXPECT_FALSE(CreateDomainShaderSimdCompileDriver(target, *shader, {}, driver).Succeeded());
    EXPECT_FALSE(shader->HasCompileSucceeded());
    EXPECT_FALSE(CreateDomainShaderSimdCompileDriverLoomD(target, *shader, {}, driver).Succeeded());
    EXPECT_FALSE(shader->HasDualPatchCompileSucceeded());
    EXPECT_EQ(driver, nullptr);
    // The LoomD selector falls back to the vec4 driver, which fails too: no inner driver is kept.
    CDomainShaderCompileDriverSelectorLoomD selector(target, *shader);
    EXPECT_FALSE(selector.SelectAndCompile({}).Succeeded());
    EXPECT_EQ(selector.GetDispatchMode(), DOMAIN_DISPATCH_MODE::VEC4);
}

TEST(DomainSimdDriver, CompilesOnLoomCAndLoomDAtBothLevels)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_1, OPTIMIZER_LEVEL::LEVEL_0})
        {
            SCOPED_TRACE(static_cast<uint32_t>(family));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = DomainPointShader();
            uint32_t kernelSize = 0;
            EXPECT_EQ(CompileKernel(check, &kernelSize), "");
            EXPECT_NE(kernelSize, 0u);
        }
    }
}

TEST(DomainDriver, EachRefusedAllocationOfACompileLeaksNothing)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = DomainPointShader();
        for (uint64_t permitted = 0;; ++permitted)
        {
            TARN::Test::CAllocationWatch watch;
            watch.FailAfter(permitted);
            const bool isCompiled = CompileKernel(check).empty();
            const bool hasFailed = watch.HasFailed();
            watch.StopFailing();
            ASSERT_EQ(watch.LiveBlocks(), 0) << "refusing allocation " << permitted;
            if (!hasFailed)
            {
                EXPECT_TRUE(isCompiled);
                break;
            }
        }
    }
}

TEST(DomainVec4Driver, CompilesOnLoomAAndLoomB)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = DomainPointShader();
        CRecordCapture<SCompilerOutputDomainShader_LoomA> capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
        EXPECT_NE(capture.kernelSize, 0u);
        EXPECT_EQ(capture.record.dispatchStartRegister, 2u);
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// The patch of `DeclarePatch`, with its control-point inputs declared as the shader reads them.
SCheckedShader PatchShader(std::string program, bool readsPatchConstants)
{
    return SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [program, readsPatchConstants](CShader& shader) {
        auto& domain = static_cast<CDomainShader&>(shader);
        DeclarePatch(domain);
        if (!readsPatchConstants)
            domain.GetDomainData().patchConstantInputs.Reset();
        for (uint32_t number = 0; number < 3; ++number)
            domain.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        domain.DeclareTemporaryRegisters(1);
        // The primitive id is declared where the program reads it.
        domain.GetProgramData().declaresPrimitiveId = program.find("primitive_id") != std::string::npos;
        return TARN::Test::AssembleInto(shader, program);
    });
}

/// The patch of `DeclarePatch` writing `count` outputs, each another swizzle of a control point; with `clipsOutputOne`
/// output 1 holds clip distances, which the vertex also carries in the two registers behind its header.
SCheckedShader ManyOutputPatch(uint32_t count, bool clipsOutputOne)
{
    return SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [count, clipsOutputOne](CShader& shader) {
        static const char* const swizzles[] = {"xyzw", "yzwx", "zwxy", "wxyz"};
        auto& domain = static_cast<CDomainShader&>(shader);
        DeclarePatch(domain);
        domain.GetDomainData().patchConstantInputs.Reset();
        for (uint32_t number = 0; number < 3; ++number)
            domain.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (uint32_t number = 3; number < count; ++number)
            domain.DeclareOutput(number, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XYZW);
        if (clipsOutputOne)
        {
            domain.DeclareOutput(1, SHADER_USAGE::CLIP_DISTANCE, 0, SHADER_MASK::XYZW);
            domain.GetProgramData().hasClipCullOutput = true;
        }
        std::string program;
        for (uint32_t number = 0; number < count; ++number)
            program += "MOV o" + std::to_string(number) + ", v" + std::to_string(number % 3) + "{" +
                       std::to_string(number / 3 % 3) + "}." + swizzles[number % 4] + "; ";
        return TARN::Test::AssembleInto(shader, program + "END");
    });
}

/// A patch of 22 control points of six inputs: too many for the payload, so the control points are read from the patch's
/// entry, at constant and at run-time control points and registers.
SCheckedShader PulledPatch()
{
    return SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [](CShader& shader) {
        auto& domain = static_cast<CDomainShader&>(shader);
        DeclarePatch(domain);
        domain.GetDomainData().patchConstantInputs.Reset();
        for (uint32_t number = 0; number < 6; ++number)
        {
            domain.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            domain.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        }
        domain.DeclareIndexedInput(0, 5);
        domain.DeclareInputControlPointCount(22);
        domain.DeclareTemporaryRegisters(2);
        return TARN::Test::AssembleInto(shader, "MOV o0, v5{21}; ADD o1, v3{10}, v0{0}; AND r0.x, v0{0}.x, l(1); "
                                                "MOV r1, v4{r0.x}; ADD o2, r1, v[r0.x + 1]{20}; END");
    });
}

TEST(DomainDriver, KernelsComputeOnTheKernelModelWhatTheirShadersSay)
{
    // Each control point and patch constant must lie in the payload register of its pair, the domain point where the path
    // puts it, the pushed constants behind the fixed registers, and every output in its slot of the entry.
    const std::vector<SCheckedShader> shaders = {
        PatchShader("MAD o0, domain_point0.zzzz, v0{2}, v0{1}; ADD o1, v1{2}, input_patch_constant1; MUL o2, v2{1}, c5; END",
                    true),
        PatchShader("ADD o0, v2{0}, v1{1}; MOV o1, domain_point0.yxzz; MAD o2, v0{2}, c4, domain_point0.xxxx; END", false),
        // A control point that differs between lanes.
        PatchShader("AND r0.x, v0{0}.x, l(1); MOV o0, v1{r0.x}; ADD o1, v2{r0.x}, domain_point0.xxxx; MOV o2, v0{1}; END", false),
        // The primitive id is one value, which each channel of a four-channel read takes.
        PatchShader("MOV o0, v0{0}; MOV o1, primitive_id; ADD_I32 o2, primitive_id.yzwx, l(1, 2, 3, 4); END", false),
        // The clip distances take the two registers behind the header, ahead of the outputs.
        ManyOutputPatch(3, true),
        // Seventeen registers go out in two writes, the second at the pair behind the first's fourteen.
        ManyOutputPatch(15, false),
        // The control points are read through the patch's handle.
        PulledPatch(),
    };
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        for (size_t index = 0; index < shaders.size(); ++index)
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", shader " << index);
            SKernelCheck check;
            check.family = family;
            check.shader = shaders[index];
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
    }
}

TEST(DomainDriver, RegistersIndexedAtRunTimeAcrossAGapReadAndWriteTheirRanks)
{
    // The control points and the output entry hold the declared registers in order: a register picked at run time is turned
    // into its rank among them. Registers 3 and 4 are indexed, with register 2 left out below them and without a gap; the
    // index's base is the register or a constant offset from register 0.
    const struct
    {
        const char* what;
        const char* program;
    } programs[] = {
        {"based on the register",
         "MOV o1, v3[r0.x]{1}; MOV o3, v1{2}.wzyx; MOV o4, v0{1}.yxwz; MOV o3[r0.x], v4[r0.x]{2}.zwxy; MOV o2, v1{0}; END"},
        {"offset from register 0",
         "MOV o1, v[r0.x + 3]{1}; MOV o3, v1{2}.wzyx; MOV o4, v0{1}.yxwz; MOV o[r0.x + 3], v[r0.x + 4]{2}.zwxy; "
         "MOV o2, v1{0}; END"},
    };
    for (const auto& [what, program] : programs)
        for (const bool hasGap : {true, false})
        {
            const SCheckedShader checked = SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [&, hasGap](CShader& shader) {
                auto& domain = static_cast<CDomainShader&>(shader);
                for (uint32_t number = 0; number < 5; ++number)
                {
                    if (hasGap && number == 2)
                        continue;
                    domain.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                    domain.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                    domain.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, number,
                                         SHADER_MASK::XYZW);
                }
                domain.DeclareIndexedInput(3, 4);
                domain.DeclareIndexedOutput(3, 4);
                domain.DeclareInputControlPointCount(3);
                domain.DeclareTemporaryRegisters(1);
                // The index is 0 or 1, another in each lane.
                const std::string text = std::string("AND r0.x, v0{0}.x, l(1); MOV o0, v0{0}; ") + program;
                return TARN::Test::AssembleInto(shader, hasGap ? text.substr(0, text.find(" MOV o2")) + " END" : text);
            });
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
                for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
                {
                    SCOPED_TRACE(testing::Message() << what << ", " << (hasGap ? "a gap" : "no gap") << ", "
                                                    << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
                    SKernelCheck check;
                    check.family = family;
                    check.level = level;
                    check.drawsIntegers = true;
                    check.shader = checked;
                    CKernelModel model;
                    EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
                }
        }
}

TEST(DomainDriver, SignaturesWithAGapAreSentEveryPairUpToTheirHighestRegister)
{
    // The patch's entry holds the patch constants and each control point by register number, a pair whose registers the
    // signature leaves out included: the thread must be sent those rows too, from behind the patch constants that it does
    // not read, or the pairs behind the gap and the later control points come from the wrong rows. A patch of 32 control
    // points is too many for the payload: the kernel reads them from the entry, behind all the rows of the patch constants.
    for (const uint32_t controlPoints : {3u, 32u})
        for (const bool readsPatchConstants : {true, false})
        {
            const SCheckedShader checked = SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [readsPatchConstants,
                                                                                               controlPoints](CShader& shader) {
                auto& domain = static_cast<CDomainShader&>(shader);
                for (const uint32_t number : {0u, 1u, 4u})
                {
                    domain.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                    domain.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                }
                for (const uint32_t number : {0u, 4u})
                    domain.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                if (readsPatchConstants)
                    domain.DeclarePatchConstantInput(4, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                for (uint32_t number = 0; number < 3; ++number)
                    domain.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, 0,
                                         SHADER_MASK::XYZW);
                domain.DeclareIndexedInput(0, 4);
                domain.DeclareInputControlPointCount(controlPoints);
                domain.DeclareTemporaryRegisters(1);
                const std::string patchConstant = readsPatchConstants ? "input_patch_constant4" : "v0{0}";
                return TARN::Test::AssembleInto(shader, "AND r0.x, v0{0}.x, l(1); MOV o0, v[r0.x + 1]{2}; ADD o1, v4{2}, v1{1}; "
                                                        "ADD o2, v4{r0.x}, " +
                                                            patchConstant + ".yzwx; END");
            });
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                SCOPED_TRACE(testing::Message() << controlPoints << " control points, "
                                                << (readsPatchConstants ? "patch constants read" : "patch constants unread")
                                                << ", " << GetGenerationName(family));
                SKernelCheck check;
                check.family = family;
                check.shader = checked;
                CKernelModel model;
                EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
            }
        }
}

TEST(DomainDriver, PatchConstantsIndexedAtRunTimeBehindAGapReadTheirRegisters)
{
    // The hull writes the patch constants by register number, a pair that the signature leaves out keeping its rows: the
    // registers 4 and 5 behind the gap at 2 and 3, picked at run time, must be read from their own pairs. The read's list of
    // payload registers counts the declared registers, so that it ends before their pair, which the payload holds behind it.
    const SCheckedShader checked = SCheckedShader::FromIL(SHADER_TYPE::DOMAIN_SHADER, [](CShader& shader) {
        auto& domain = static_cast<CDomainShader&>(shader);
        domain.DeclareInputSignature(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        domain.DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (const uint32_t number : {0u, 1u, 4u, 5u})
        {
            domain.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            domain.DeclarePatchConstantInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        }
        domain.DeclareIndexedPatchConstantInput(4, 5);
        for (uint32_t number = 0; number < 3; ++number)
            domain.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, 0,
                                 SHADER_MASK::XYZW);
        domain.DeclareInputControlPointCount(3);
        domain.DeclareTemporaryRegisters(40);
        // The index is 0 or 1, another in each lane. Many values live across the read press on the registers, so that a
        // payload register that the read reaches beyond its list would be given to one of them if it were free.
        std::string program = "AND r0.x, v0{0}.x, l(1); ADD o1, input_patch_constant[r0.x + 0].yzwx, v0{1}; "
                              "MOV o2, input_patch_constant[r0.x + 1].wzyx; ";
        const char* swizzles[] = {"xyzw", "yzwx", "zwxy", "wxyz"};
        for (uint32_t number = 1; number < 40; ++number)
            program += "MUL r" + std::to_string(number) + ", v0{" + std::to_string(number % 3) + "}." + swizzles[number % 4] +
                       ", l(" + std::to_string(number) + ".0); ";
        program += "MOV o0, input_patch_constant[r0.x + 4]; ";
        for (uint32_t number = 1; number < 40; ++number)
            program += "ADD o0, o0, r" + std::to_string(number) + "; ";
        return TARN::Test::AssembleInto(shader, program + "END");
    });
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.drawsIntegers = true;
            check.shader = checked;
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
}

TEST(DomainDriver, OutputsThatLeaveAGapReachTheirSlots)
{
    // The front end declares the register of the gap, which the shader never writes: the entry holds a slot for it, and the
    // outputs behind it lie one slot further on.
    TARN::Test::SD3D10Shader domain = TARN::Test::AssembleD3D10(
        "ds_5_0; dcl_input_control_point_count.mode(3); dcl_tess_domain.mode(2); dcl_input domain_point.xyz;"
        "dcl_input vicp[3][0]; dcl_output_siv o0.xyzw, 1; dcl_output o1.xyzw; dcl_output o3.xyzw; dcl_temps 1;"
        "mul r0, vicp[0][0], domain_point.xxxx; mad r0, vicp[1][0], domain_point.yyyy, r0; mov o0, r0;"
        "mov o1, vicp[2][0].wzyx; mul o3, r0, vicp[1][0].yxwz; ret");
    const SCheckedShader checked = SCheckedShader::FromD3D10(domain);
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_1})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            check.shader = checked;
            CKernelModel model;
            EXPECT_EQ(TARN::Test::CheckKernel(check, &model).difference, "");
        }
}

} // namespace
} // namespace TARN
