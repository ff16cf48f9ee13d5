// The LoomD hull phases where a thread serves two patches or eight: what their prologues compute, how they send their
// outputs, and which translator each factory serves.
#include "translate/stages/hull/hull_control_point_simd_loom_d.h"
#include "translate/stages/hull/hull_patch_constant_simd_loom_d.h"

#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/compiler/test_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;

struct SHullLoomDBench
{
    SHullLoomDBench()
        : target(RENDER_CORE_FAMILY::LOOM_D), shader(MakeTestShader<CHullShader>(target)), map(4, 16, 8, 4, 4, 1, 0, 1)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
        EXPECT_TRUE(shader->BeginControlPointPhase().Succeeded());
    }

    CHullControlPointSimdTranslator& ControlPoints(HULL_DISPATCH_MODE mode, bool singleInstance = false)
    {
        EXPECT_TRUE(CreateHullControlPointSimdTranslatorLoomD(controlPoints, target.GetWorkarounds(), target.GetPlatform(),
                                                              *shader->GetControlPointPhase(), map, 1, 0, singleInstance, key,
                                                              mode)
                        .Succeeded());
        return *controlPoints;
    }

    /// The opcodes of the block, one a word.
    std::vector<IR_OPCODE> Opcodes() const
    {
        std::vector<IR_OPCODE> opcodes;
        for (const CIRInstruction& instruction : block)
            opcodes.push_back(instruction.Opcode());
        return opcodes;
    }

    /// Each output write as "@offset" with " last" for the last write of the phase.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != IR_OPCODE::OUTPUT_WRITE)
                continue;
            const auto& message = static_cast<const CIROutputWriteInstruction&>(instruction);
            writes.push_back("@" + std::to_string(message.Settings().offset) + (message.Settings().endsPhase ? " last" : ""));
        }
        return writes;
    }

    size_t Count(IR_OPCODE opcode) const
    {
        const std::vector<IR_OPCODE> opcodes = Opcodes();
        return static_cast<size_t>(std::count(opcodes.begin(), opcodes.end(), opcode));
    }

    CTestTarget target;
    CRefPtr<CHullShader> shader;
    CSimdRegisterMapHullLoomD map;
    SHullShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CHullControlPointSimdTranslator> controlPoints;
    CIRInstructionList block{pool};
};

TEST(HullLoomDFactories, ServeLoomDOnly)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        SHullLoomDBench bench;
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        CRefPtr<CHullControlPointSimdTranslator> made;
        EXPECT_EQ(CreateHullControlPointSimdTranslatorLoomD(made, bench.target.GetWorkarounds(), platform,
                                                            *bench.shader->GetControlPointPhase(), bench.map, 1, 0, false,
                                                            bench.key, DUAL_PATCH)
                      .Succeeded(),
                  family == RENDER_CORE_FAMILY::LOOM_D);
    }
}

TEST(HullControlPointLoomD, TwoPatchesNumberTheirLanesAndSpreadIdsAndHandles)
{
    SHullLoomDBench bench;
    bench.shader->DeclareOutputControlPointCount(3);
    bench.shader->DeclarePrimitiveID();
    CHullControlPointSimdTranslator& layer = bench.ControlPoints(DUAL_PATCH);
    EXPECT_TRUE(layer.IsDualPatchDispatch());
    EXPECT_FALSE(layer.IsEightPatchDispatch());
    EXPECT_TRUE(layer.IsInstancedStage());
    ASSERT_TRUE(layer.BuildPayloadDeclarations().Succeeded());
    ASSERT_TRUE(layer.EmitPhasePrologue(bench.block).Succeeded());
    // The ids of both patches, lanes 1 to 3 of each half, both handles, and a region for three control points.
    EXPECT_EQ(bench.Count(IR_OPCODE::DUAL_PATCH_BROADCAST), 1u);
    EXPECT_EQ(bench.Count(IR_OPCODE::INSERT_ELEMENT), 6u);
    EXPECT_EQ(bench.Count(IR_OPCODE::DUAL_PATCH_SPREAD_HANDLES), 1u);
    EXPECT_EQ(bench.Count(IR_OPCODE::CMP_U32), 1u);
    ASSERT_TRUE(layer.EmitPhaseEpilogue(bench.block).Succeeded());
    // Every payload declaration is kept alive.
    EXPECT_EQ(bench.Count(IR_OPCODE::KEEP_ALIVE), bench.declarations.Size());
}

TEST(HullControlPointLoomD, EightPatchesLoopOverTheControlPointsOneAtATime)
{
    SHullLoomDBench bench;
    bench.shader->DeclareOutputControlPointCount(3);
    CHullControlPointSimdTranslator& layer = bench.ControlPoints(EIGHT_PATCH, true);
    EXPECT_FALSE(layer.IsInstancedStage());
    ASSERT_TRUE(layer.BuildPayloadDeclarations().Succeeded());
    ASSERT_TRUE(layer.EmitPhasePrologue(bench.block).Succeeded());
    EXPECT_EQ(bench.Count(IR_OPCODE::DUAL_PATCH_SPREAD_HANDLES), 0u);
    EXPECT_EQ(bench.Count(IR_OPCODE::SHR), 1u);
    ASSERT_TRUE(layer.EmitPhaseEpilogue(bench.block).Succeeded());
    EXPECT_EQ(bench.Count(IR_OPCODE::END_LOOP_IF), 1u);
}

TEST(HullControlPointLoomD, PassesTheInputsOnTwoRegistersAMessage)
{
    // Two input control points of three registers: two messages each, the second with the padding's half stale.
    SHullLoomDBench bench;
    bench.shader->DeclareInputControlPointCount(2);
    bench.shader->DeclareOutputControlPointCount(2);
    CHullControlPointPhase& phase = *bench.shader->GetControlPointPhase();
    for (uint32_t number = 0; number < 3; ++number)
        phase.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    phase.GetPhaseData().isPayloadPassThrough = true;
    CHullControlPointSimdTranslator& layer = bench.ControlPoints(DUAL_PATCH);
    ASSERT_TRUE(layer.BuildPayloadDeclarations().Succeeded());
    ASSERT_TRUE(layer.EmitPhaseEpilogue(bench.block).Succeeded());
    EXPECT_EQ(bench.Writes(), (std::vector<std::string>{"@0", "@2", "@4", "@6 last"}));
    // Each message's lanes: a broadcast for each component of each half, the last half of a control point left out.
    EXPECT_EQ(bench.Count(IR_OPCODE::DUAL_PATCH_BROADCAST), 2u * (8 + 4));
}

TEST(HullPatchConstantLoomD, APhaseCountsItsInstancesFromItsFirstInTheUnitsOfItsDispatch)
{
    // The driver sends a phase the threads from its first instance on, as on LoomC; two patches a thread hold four times
    // the instance, so a phase after three instances of others subtracts twelve there and three with eight patches.
    struct SCase
    {
        HULL_DISPATCH_MODE mode;
        uint32_t firstInstance;
        const char* steps;
    };
    const SCase cases[] = {
        {DUAL_PATCH, 0, "15 508 "},     {DUAL_PATCH, 3, "15 508 -12 "}, {EIGHT_PATCH, 0, "17 127 "},
        {EIGHT_PATCH, 3, "17 127 -3 "}, {SINGLE_PATCH, 3, "0 0 -3 "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<uint32_t>(test.mode)) + " from " + std::to_string(test.firstInstance));
        SHullLoomDBench bench;
        ASSERT_TRUE(bench.shader->BeginForkPhase().Succeeded());
        bench.shader->DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X);
        CHullPatchConstantPhase& phase = *bench.shader->GetForkPhase(0);
        phase.GetPhaseData().firstInstance = test.firstInstance;
        CRefPtr<CHullPatchConstantSimdTranslator> layer;
        ASSERT_TRUE(CreateHullPatchConstantSimdTranslatorLoomD(layer, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                               phase, bench.map, 0, false, test.mode)
                        .Succeeded());
        ASSERT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        ASSERT_TRUE(layer->EmitPrologue(bench.block).Succeeded());
        const uint32_t instance = bench.map.GetPhaseInstanceRegister();
        std::string steps;
        for (const CIRInstruction& instruction : bench.block)
        {
            if (instruction.GetDestinationCount() != 0 && instruction.Destination(0).Register() == instance &&
                instruction.GetSourceCount() >= 2)
                steps += std::to_string(static_cast<int32_t>(instruction.Source(1).Immediate())) + " ";
        }
        EXPECT_EQ(steps, test.steps);
    }
}

TEST(HullPatchConstantLoomD, WritesTheFactorsAndThenEachDeclaredRegisterWithTheNext)
{
    for (const HULL_DISPATCH_MODE mode : {DUAL_PATCH, EIGHT_PATCH})
    {
        SHullLoomDBench bench;
        ASSERT_TRUE(bench.shader->BeginForkPhase().Succeeded());
        for (const uint32_t number : {0u, 1u, 3u})
            bench.shader->DeclareOutput(number, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        CHullPatchConstantPhase& phase = *bench.shader->GetForkPhase(0);
        CRefPtr<CHullPatchConstantSimdTranslator> layer;
        ASSERT_TRUE(CreateHullPatchConstantSimdTranslatorLoomD(layer, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                               phase, bench.map, 0, false, mode)
                        .Succeeded());
        EXPECT_EQ(layer->IsDualPatchDispatch(), mode == DUAL_PATCH);
        ASSERT_TRUE(layer->BuildPayloadDeclarations().Succeeded());
        ASSERT_TRUE(layer->EmitPrologue(bench.block).Succeeded());
        // Registers 0 and 1 at slot 2, register 3 alone at slot 5 and last, since 4 is past the highest.
        ASSERT_TRUE(layer->EmitPatchConstantWrites(bench.block, phase.GetOutputDeclarations()).Succeeded());
        EXPECT_EQ(bench.Writes(), (std::vector<std::string>{"@0", "@2", "@5 last"}));
        EXPECT_EQ(bench.Count(IR_OPCODE::DUAL_PATCH_SPREAD_HANDLES), mode == DUAL_PATCH ? 1u : 0u);
    }
}

} // namespace
} // namespace TARN
