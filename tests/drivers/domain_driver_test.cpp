/*
 * Checks domain shader compilation at two depths. The shallow tests build a driver and a
 * translator layer over a register map by hand, stop once payload registers are assigned, and
 * compare the layout as text along with the read and entry sizes derived from it. The deep tests
 * assemble a small shader from IL text and compile it through the kernel-check helpers, either
 * capturing the resulting record in a machine model that executes nothing, or refusing allocations
 * one at a time. A selector test needs declarations only. DeclarePatch feeds both depths, so
 * changing it shifts the expected registers and sizes throughout.
 */
#include "drivers/domain_driver.h"

#include "compiler/shader/stages/domain_shader.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "regalloc/simd_domain_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/il_text.h"
#include "tests/support/kernel_check.h"
#include "translate/stages/domain/domain_simd_translator.h"

#include <string>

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
    // With registers packed in pairs, three inputs take two pairs per control point and three
    // patch constants take two pairs, the second pair being half used in both cases.
    for (uint32_t number = 0; number < 3; ++number)
    {
        shader.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        shader.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::TEXTURE_COORDINATE, 0,
                             SHADER_MASK::XYZW);
    }
    // The signature above says what the patch holds; this says what the shader reads. Reading
    // register 1 alone still brings both patch-constant pairs into the payload, while reading none
    // drops them, as the layout tests show.
    shader.DeclarePatchConstantInput(1, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareInputControlPointCount(3);
    // Constants 4 and 5 share one pair, which appears in the layouts as the single entry 62(4,0).
    shader.DeclareConstantRegister(4);
    shader.DeclareConstantRegister(5);
}

/// A SIMD-path domain driver that has not compiled, laying out the payload of the declarations that the domain layer makes.
template <class Driver>
struct SDomainPayloadBench
{
    // The map is given this bench's own pool and list, so declarations that the layer makes
    // through the map can be read back by LayOut.
    explicit SDomainPayloadBench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(family, CLIENT::D3D10), shader(MakeTestShader<CDomainShader>(target)), map(8, 64, 8, 1, 8)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    /// The layout, with the payload register of each declaration as "usage(first,second)=register".
    std::string LayOut(bool isLoomDLayer = false)
    {
        // Set the key and finish the shader declarations before calling LayOut, because both the
        // driver and the layer are created from them here.
        driver = MakeRef<Driver>(target, *shader, key);
        CRefPtr<CDomainShaderSimdTranslatorLoomC> layer;
        const ErrorCode made =
            isLoomDLayer ? CreateDomainShaderSimdTranslatorLoomD(layer, target.GetWorkarounds(), target.GetPlatform(),
                                                                 target.GetCapabilities(), key, map, *shader, 0,
                                                                 CDomainShaderSimdTranslatorLoomD::DISPATCH_MODE::DUAL_PATCH)
                         : CreateDomainShaderSimdTranslator(layer, target.GetWorkarounds(), target.GetPlatform(),
                                                            target.GetCapabilities(), key, map, *shader, 0);
        EXPECT_TRUE(made.Succeeded());
        // The order matters from here: the layer first fills the declaration list, then the driver
        // becomes the map's owner and assigns registers to what was declared. The driver never
        // runs a whole compile.
        EXPECT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        map.SetOwner(driver.Get());
        uint32_t value = 0;
        EXPECT_TRUE(driver->AssignPayloadRegisters(map, value).Succeeded());
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            uint32_t bound = 0;
            // The lookup uses the same usage and parameters that the declaration carries, so a
            // declaration left without a register fails here instead of printing a misleading r0
            // unnoticed.
            EXPECT_TRUE(map.FindBoundRegister({item.usage, {item.parameters[0], item.parameters[1], 0}}, bound));
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ")=r" + std::to_string(bound) + " ";
        }
        return text;
    }

    // Member order counts. The target is built before the shader, whose initializer uses it.
    // Destruction runs in reverse, so the driver and the declarations go while the pool, map,
    // shader and target still exist.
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
    // Five fixed registers, a plane register for planes 0 and 2, the constant pair; patch constants 0-1 and 2 in two
    // registers; two pairs for each of three control points.
    SDomainPayloadBench<CDomainShaderSimdCompileDriver> bench;
    DeclarePatch(*bench.shader);
    bench.key.clipPlaneMask = 0x5;
    // Registers r7 to r14 are the part read from the patch: two for patch constants and six for
    // control points, which matches the read length of 8 below.
    EXPECT_EQ(bench.LayOut(), "0(0,0)=r0 56(0,0)=r1 57(0,0)=r2 58(0,0)=r3 59(0,0)=r4 61(0,0)=r5 62(4,0)=r6 63(0,0)=r7 "
                              "63(1,0)=r8 64(0,0)=r9 64(0,1)=r10 64(1,0)=r11 64(1,1)=r12 64(2,0)=r13 64(2,1)=r14 ");
    CDomainShaderSimdCompileDriver& driver = *bench.driver;
    EXPECT_EQ(driver.GetDispatchStartRegister(), 5u);
    EXPECT_EQ(driver.GetInputReadOffset(), 1u) << "behind the patch header";
    EXPECT_EQ(driver.GetInputReadLength(), 2u + 2 * 3) << "two patch-constant pairs and two pairs a control point";
    // Three outputs plus two header registers make five, which rounds up to three pairs.
    EXPECT_EQ(driver.GetOutputEntryLength(), 3u) << "three outputs and the two header registers, in pairs";
    EXPECT_EQ(driver.GetOutputEntrySize(), 2u);
    EXPECT_EQ(driver.GetVertexHeaderLength(), 1u);
    EXPECT_EQ(driver.GetOutputLength(), 2u);
    EXPECT_EQ(driver.GetComponentMasks()[0], 0xFu) << "the pairs of inputs 0-1 and 2-3";
}

TEST(DomainSimdDriver, WithoutPatchConstantsReadTheReadStartsBehindThem)
{
    // No control point inputs, constants or clip planes are declared, so only the five fixed
    // registers remain in the layout.
    SDomainPayloadBench<CDomainShaderSimdCompileDriver> bench;
    for (uint32_t number = 0; number < 3; ++number)
        bench.shader->DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    bench.shader->GetProgramData().hasClipCullOutput = true;
    EXPECT_EQ(bench.LayOut(), "0(0,0)=r0 56(0,0)=r1 57(0,0)=r2 58(0,0)=r3 59(0,0)=r4 ");
    // One for the patch header, plus two pairs for the three patch constants that are declared but
    // not read.
    EXPECT_EQ(bench.driver->GetInputReadOffset(), 1u + 2);
    EXPECT_EQ(bench.driver->GetInputReadLength(), 0u);
    EXPECT_EQ(bench.driver->GetOutputEntryLength(), 2u) << "the four header registers of the clip distances";
    EXPECT_EQ(bench.driver->GetVertexHeaderLength(), 2u);
}

TEST(DomainSimdDriver, TheLoomDDriverLaysOutItsFirstVariantAsTheLoomCDriverDoes)
{
    // The first variant is the LoomC layer's, for threads of one patch.
    SDomainPayloadBench<CDomainShaderSimdCompileDriverLoomD> bench(RENDER_CORE_FAMILY::LOOM_D);
    DeclarePatch(*bench.shader);
    // The clip plane mask stays zero here, so no plane register is taken and everything from the
    // constant pair on sits one register lower than in the LoomC test: 62(4,0) is r5, not r6.
    EXPECT_EQ(bench.LayOut(), "0(0,0)=r0 56(0,0)=r1 57(0,0)=r2 58(0,0)=r3 59(0,0)=r4 62(4,0)=r5 63(0,0)=r6 63(1,0)=r7 "
                              "64(0,0)=r8 64(0,1)=r9 64(1,0)=r10 64(1,1)=r11 64(2,0)=r12 64(2,1)=r13 ");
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
        // Both selectors see the same shader, so the differing answer under OpenGL comes from the
        // LoomD rule alone.
        EXPECT_EQ(loomD.PrefersSimdPath(), client == CLIENT::OPENGL);
        EXPECT_FALSE(loomC.PrefersSimdPath());
    }
}

/// A domain shader that writes the domain point as its position.
SCheckedShader DomainPointShader()
{
    // The cast relies on the DOMAIN_SHADER type requested here. The text writes o0 to o2 because
    // DeclarePatch declares three outputs.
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
        // The cast is unchecked, so Record has to be the output type of the family being compiled.
        // A null output leaves the record zeroed.
        if (const auto* domain = static_cast<const Record*>(run.output))
            record = *domain;
        kernelSize = static_cast<uint32_t>(run.kernel.size());
        // The error makes CheckKernel report a difference even after a good compile, so callers
        // look at how the text begins rather than expecting it to be empty.
        return {.error = "captured", .lanes = {}};
    }

    Record record = {};
    uint32_t kernelSize = 0;
};

TEST(DomainSimdDriver, LoomCKeepsOneSimdKernelAndLoomDTwoAlignedOnes)
{
    {
        SKernelCheck check;
        check.family = RENDER_CORE_FAMILY::LOOM_C;
        check.shader = DomainPointShader();
        CRecordCapture<SCompilerOutputDomainShader_LoomC> capture;
        const std::string difference = TARN::Test::CheckKernel(check, &capture).difference;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It ends the test before a record that was never captured is examined.
        ASSERT_EQ(difference.rfind("not compiled", 0), std::string::npos) << difference;
        EXPECT_EQ(capture.record.dispatchMode, DOMAIN_DISPATCH_MODE::SIMD_SINGLE_PATCH);
        EXPECT_EQ(capture.record.dispatchStartRegister, 5u);
        EXPECT_EQ(capture.record.vertexHeaderLength, 1u);
        EXPECT_EQ(capture.record.outputLength, 2u);
        EXPECT_NE(capture.kernelSize, 0u);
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
    }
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
            // An empty string means the compile succeeded; otherwise the text appears in the
            // failure output.
            EXPECT_EQ(CompileKernel(check, &kernelSize), "");
            EXPECT_NE(kernelSize, 0u);
        }
    }
}

TEST(DomainSimdDriver, EachRefusedAllocationOfACompileLeaksNothing)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SKernelCheck check;
        check.family = family;
        check.shader = DomainPointShader();
        // Each round permits one more allocation than the last, and the loop ends at the first
        // compile that meets no refusal. If a compile made 40 allocations, rounds 0 to 39 would
        // each be refused one and round 40 would finish.
        for (uint64_t permitted = 0;; ++permitted)
        {
            TARN::Test::CAllocationWatch watch;
            watch.FailAfter(permitted);
            // Only a bool is kept, so the returned text is already freed when live blocks are
            // counted.
            const bool isCompiled = CompileKernel(check).empty();
            const bool hasFailed = watch.HasFailed();
            // Refusals stop before the assertion, since building its message may itself allocate.
            watch.StopFailing();
            ASSERT_EQ(watch.LiveBlocks(), 0) << "refusing allocation " << permitted;
            if (!hasFailed)
            {
                // Success is required only of the round without refusals; the earlier rounds are
                // checked for leaks alone.
                EXPECT_TRUE(isCompiled);
                break;
            }
        }
    }
}

} // namespace
} // namespace TARN
