/*
 * Checks what sets the vec4 generations apart: the object that the factory makes, the level of the
 * class chain that serves an opcode, the fences, the setup of the denormal modes and the end of an
 * interface body. A test builds target, shader, register map, stage layer and translator in that
 * order, since later ones are built from earlier ones. The routing tests run a LoomC translator
 * that logs the names of replaced handlers, while the others read the emitted instructions or
 * their printed text. Handlers that are not replaced still emit, so the fence tests can use the
 * logging translator too.
 */
#include "tests/translate/vec4/vec4_generations_bench.h"

namespace TARN
{

namespace
{

TEST(Vec4Factory, CreatesTheClassOfEachGenerationThatHasAVec4Path)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                            RENDER_CORE_FAMILY::NEWEST, RENDER_CORE_FAMILY::LOOM_D})
    {
        CTestTarget target{family};
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        CVec4RegisterMapVertex map{16, 16, 16, 4};
        ASSERT_TRUE(map.Initialize().Succeeded());
        // The shader and the stage are made anew for each family, because both take their settings
        // from that family's target.
        TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
        CRefPtr<CVec4Translator> made;
        // The stage type passed is GEOMETRY although the shader is a vertex shader, so the
        // GetStage check below shows that the translator keeps the argument and does not ask the
        // shader.
        ASSERT_SUCCEEDS(
            CreateVec4Translator(made, target.GetWorkarounds(), 8, target.GetPlatform(), SHADER_TYPE::GEOMETRY, stage, map));
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->IsVec4Path());
        // The translator points at this very stage object. Since made is declared after stage, its
        // reference is released before the stage is destroyed.
        EXPECT_EQ(made->GetOwner(), &stage);
        EXPECT_EQ(made->GetExecutionWidth(), 8u);
        // LoomD alone reads no format as two halves; LoomA has no view loads at all.
        if (family != RENDER_CORE_FAMILY::LOOM_A)
        {
            // The downcast relies on the classes of the later generations deriving from LoomB's.
            // LoomA's class does not fit it, so the condition above is needed for the cast and not
            // just for the checks.
            const auto& loomB = static_cast<const CVec4TranslatorLoomB&>(*made);
            EXPECT_EQ(loomB.GetStage(), SHADER_TYPE::GEOMETRY);
            EXPECT_EQ(loomB.IsSplitReadFormat(SURFACE_FORMAT::RESERVED_10), family != RENDER_CORE_FAMILY::LOOM_D);
        }
    }
}

TEST(Vec4Factory, RefusesAFamilyWithoutAVec4Path)
{
    // Everything handed to the factory is valid for LoomB, so the changed family number is the
    // only cause for a refusal.
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    ASSERT_TRUE(map.Initialize().Succeeded());
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    for (const uint32_t family : {0x7FFFFFFFu, 13u, 8u})
    {
        // Only a copy is altered, and each round starts again from the target's intact platform.
        PLATFORM_STR platform = target.GetPlatform();
        platform.renderCoreFamily = static_cast<RENDER_CORE_FAMILY>(family);
        CRefPtr<CVec4Translator> made;
        EXPECT_EQ(CreateVec4Translator(made, target.GetWorkarounds(), 8, platform, SHADER_TYPE::VERTEX, stage, map).word,
                  ErrorCode::ERROR_FLAG);
        // A refusal hands out no object: the pointer starts as null and has to stay so.
        EXPECT_EQ(made, nullptr);
    }
}

/// LoomC's dispatcher with the handlers that the later generations may replace writing their names into a log, so that
/// the routing of every level can be seen.
class CLoggingVec4Translator final : public CVec4TranslatorLoomC
{
public:
    using CVec4TranslatorLoomC::CVec4TranslatorLoomC;

// Defines an override that logs its own name through the # operator and reports success without
// emitting anything. The override keyword makes the build fail if a handler of the base class
// changes its name or signature. Handlers without such a line keep LoomC's behaviour, and that is
// how SYNC still produces real fences below.
#define TARN_LOGGED(name)                                                                                                        \
    ErrorCode name(const CShaderInstruction&, CIRInstructionList&) override                                                      \
    {                                                                                                                            \
        log.push_back(#name);                                                                                                    \
        return ErrorCode::Ok();                                                                                                  \
    }
    TARN_LOGGED(TranslateDoubleSquareRoot)
    TARN_LOGGED(TranslateAluMacro)
    TARN_LOGGED(TranslateTypedLoad)
    TARN_LOGGED(TranslateTypedStore)
    TARN_LOGGED(TranslateBufferLoad)
    TARN_LOGGED(TranslateBufferStore)
    TARN_LOGGED(TranslateAtomic)
    TARN_LOGGED(TranslateAtomicWithResult)
    TARN_LOGGED(TranslateCounter)
    TARN_LOGGED(TranslateSample)
    TARN_LOGGED(TranslateSwap)
    TARN_LOGGED(TranslateBitfieldExtract)
    TARN_LOGGED(TranslateBitfieldInsert)
    TARN_LOGGED(TranslateInterfaceCall)
    TARN_LOGGED(TranslateLabelledCall)
    TARN_LOGGED(TranslateInterfaceBodyReturn)
    TARN_LOGGED(TranslateMemoryArrayLoad)
    TARN_LOGGED(TranslateMemoryArrayStore)
    TARN_LOGGED(TranslateUnaryGroup)
    TARN_LOGGED(TranslateBinaryGroup)
    TARN_LOGGED(TranslateTwoResultGroup)
    TARN_LOGGED(TranslateValueTest)
#undef TARN_LOGGED
    ErrorCode TranslateDoubleDivide(const CShaderInstruction&, IR_OPCODE opcode, CIRInstructionList&) override
    {
        // One handler serves both the division and the reciprocal, so the IR opcode it is given is
        // logged too; the routes below expect 227 for DIV_F64 and 228 for RCP_F64.
        log.push_back("TranslateDoubleDivide " + std::to_string(static_cast<uint32_t>(opcode)));
        return ErrorCode::Ok();
    }

    std::vector<std::string> log;
};

class Vec4Dispatchers : public testing::Test
{
protected:
    Vec4Dispatchers()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        // The pool must be ready before a handler that is not replaced puts an instruction into
        // block.
        EXPECT_TRUE(pool.Initialize());
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    // The stage is given this same shader, so a view that a test declares on it later is seen by
    // the translator without building anything anew.
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CLoggingVec4Translator vec4{target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
};

TEST_F(Vec4Dispatchers, EachLevelServesItsOwnOpcodesAndHandsOnTheRest)
{
    // The rows are grouped by the level that must recognize the opcode. A handler can be reached
    // from two levels: LOAD_TYPED_VIA_SAMPLER comes to TranslateSample through LoomB's dispatch,
    // SAMPLE_LOD through the generic one.
    const struct
    {
        const char* il;
        const char* handler;
    } routes[] = {
        // LoomC's own.
        {"SQRT_F64 r0.xy, r1.xy", "TranslateDoubleSquareRoot"},
        {"ADD_I64 r0.xy, r1.xy, r2.xy", "TranslateAluMacro"},
        {"U32_TO_U64 r0.xy, r1.x", "TranslateAluMacro"},
        // LoomB's.
        {"LOAD_TYPED r0, r1, u0", "TranslateTypedLoad"},
        {"STORE_TYPED u0, r1, r2", "TranslateTypedStore"},
        {"LOAD_RAW r0, r1.x, u0", "TranslateBufferLoad"},
        {"STORE_STRUCTURED u0, r1.x, r1.y, r2", "TranslateBufferStore"},
        {"ATOMIC_AND u0, r1, r2.x", "TranslateAtomic"},
        {"COUNTER_INCREMENT r0.x, u0", "TranslateCounter"},
        {"ATOMIC_ADD_RETURN r0.x, u0, r1, r2.x", "TranslateAtomicWithResult"},
        {"LOAD_TYPED_VIA_SAMPLER r0, r1, u0", "TranslateSample"},
        // LoomA's, through LoomB's.
        {"DIV_F64 r0.xy, r1.xy, r2.xy", "TranslateDoubleDivide 227"},
        {"RCP_F64 r0.xy, r1.xy", "TranslateDoubleDivide 228"},
        {"SWAP_IF r0, r1, r2, r3, r4", "TranslateSwap"},
        {"BITFIELD_EXTRACT_I32 r0, r1, r2, r3", "TranslateBitfieldExtract"},
        {"BITFIELD_INSERT r0, r1, r2, r3, r4", "TranslateBitfieldInsert"},
        {"LOAD_TEMP_ARRAY r0.y, l(0, 36, 0, 0), r2[0]", "TranslateMemoryArrayLoad"},
        {"F16_TO_F32 r0, r1", "TranslateUnaryGroup"},
        {"SHL_I32 r0, r1, r2", "TranslateBinaryGroup"},
        {"ADD_CARRY_U32 r0, r1, r2, r3", "TranslateTwoResultGroup"},
        // The generic level's, through all of them.
        {"IF.nz r0.x", "TranslateValueTest"},
        {"SAMPLE_LOD r0, r1, t0, s0, r2", "TranslateSample"},
    };
    for (const auto& route : routes)
    {
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(route.il);
        vec4.log.clear();
        EXPECT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block)) << route.il;
        // Exactly one name is expected, so a level that served an opcode and then still passed it
        // on would be caught as well as a wrong route.
        EXPECT_EQ(vec4.log, std::vector<std::string>{route.handler}) << route.il;
    }
}

TEST_F(Vec4Dispatchers, AMissingInstructionIsNeitherServedNorRefused)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV r0, r1");
    // Index 1 is past the single instruction. Each level can pass the request on, and none may
    // turn the missing instruction into an error or a success on the way.
    EXPECT_EQ(vec4.TranslateInstruction(1, *list, block).word, 0u);
    EXPECT_TRUE(vec4.log.empty());
}

TEST_F(Vec4Dispatchers, AConditionalReturnFromAnInterfaceBodyIsRefused)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("RETURN_BODY_IF.nz r0.x");
    EXPECT_EQ(vec4.TranslateInstruction(0, *list, block).word, ErrorCode::ERROR_FLAG);
    // Both the handler for returns from a body and the one for value tests would have left their
    // names here, so the refusal must come from the dispatch itself.
    EXPECT_TRUE(vec4.log.empty());
}

TEST_F(Vec4Dispatchers, ASyncFencesOnlyAShaderWithViews)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SYNC control(32)");
    // Without a view the SYNC succeeds and emits nothing: having nothing to fence is not an error.
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block));
    EXPECT_TRUE(block.IsEmpty());

    // Declaring one buffer view is the only change before the same instruction is translated
    // again.
    shader->DeclareUAV(0, SHADER_RESOURCE_TYPE::BUFFER, SHADER_RESOURCE_RETURN_TYPE{4}, {});
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block));
    // A committing fence is emitted twice and marks the program.
    ASSERT_EQ(block.Size(), 2u);
    // Both copies have to be complete fences, each with the commit and the same source register,
    // and not one fence with a lesser companion.
    for (const CIRInstruction& instruction : block)
    {
        const auto& fence = static_cast<const CIRBarrierInstructionLoomA&>(instruction);
        EXPECT_TRUE(fence.HasDataCacheFence());
        EXPECT_TRUE(fence.CommitsFence());
        EXPECT_EQ(fence.Source(0).Register(), map.GetCachedRegister1());
    }
    EXPECT_TRUE(shader->GetProgramData().hasVec4CommittedFence);

    // The following check counts the instructions in the block, so the first two fences must not
    // remain in it. The view stays declared.
    block.Clear();
    // With control value 8 a single fence is enough, and it must not bring a gateway barrier
    // along. The list is a temporary that lives until the end of this statement, which covers the
    // translation.
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *TARN::Test::Assemble("SYNC control(8)"), block));
    ASSERT_EQ(block.Size(), 1u);
    EXPECT_FALSE(static_cast<const CIRBarrierInstructionLoomA&>(*block.First()).HasGatewayBarrier());
}

TEST_F(Vec4Dispatchers, TheResourceBarrierIsOneCommittedFenceWhereTheShaderHasViews)
{
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SYNC control(8)");
    // The barrier is requested directly and not through the dispatcher; the SYNC only serves as
    // the instruction it is emitted for.
    ASSERT_SUCCEEDS(vec4.EmitResourceBarrier(*list->GetAt(0), block));
    EXPECT_TRUE(block.IsEmpty());

    shader->DeclareUAV(0, SHADER_RESOURCE_TYPE::BUFFER, SHADER_RESOURCE_RETURN_TYPE{4}, {});
    ASSERT_SUCCEEDS(vec4.EmitResourceBarrier(*list->GetAt(0), block));
    // One fence is expected here, although it commits, whereas the committing SYNC in the test
    // above gives two.
    ASSERT_EQ(block.Size(), 1u);
    const auto& fence = static_cast<const CIRBarrierInstructionLoomA&>(*block.First());
    EXPECT_TRUE(fence.HasDataCacheFence());
    EXPECT_TRUE(fence.CommitsFence());
    EXPECT_FALSE(fence.HasGatewayBarrier());
    // The program is not marked either: a commit alone does not set the flag, so this path must
    // stay separate from the one that SYNC takes.
    EXPECT_FALSE(shader->GetProgramData().hasVec4CommittedFence);
}

TEST(Vec4ProgramSetup, EachGenerationSetsTheDenormalModesOfItsOwnPrecisions)
{
    // The masks have one bit per precision: 1 for half, 2 for single and 4 for double. Flushing
    // clears a bit and retaining sets it. LoomD handles all three, so it clears 1 + 4 = 5 and sets
    // 2. LoomC leaves out half and clears only 4, and LoomA and LoomB touch double alone, which
    // leaves them nothing to set.
    const struct
    {
        RENDER_CORE_FAMILY family;
        const char* ir;
    } cases[] = {
        // Half precision flushes, single keeps its denormals, double flushes.
        {RENDER_CORE_FAMILY::LOOM_A, "CLEAR_DENORM_MODE (8) nomask = #0x4\n"},
        {RENDER_CORE_FAMILY::LOOM_B, "CLEAR_DENORM_MODE (8) nomask = #0x4\n"},
        {RENDER_CORE_FAMILY::LOOM_C, "CLEAR_DENORM_MODE (8) = #0x4\nSET_DENORM_MODE (8) = #0x2\n"},
        {RENDER_CORE_FAMILY::LOOM_D, "CLEAR_DENORM_MODE (8) = #0x5\nSET_DENORM_MODE (8) = #0x2\n"},
    };
    for (const auto& row : cases)
    {
        CTestTarget target{row.family};
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        // Single differs from the other two, so a generation that handles it has to emit a set as
        // well as a clear. The modes are stored in the program data before the setup reads them.
        shader->GetProgramData().floatDenormModes[static_cast<uint32_t>(TARN_FLOAT_PRECISION::HALF)] =
            TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO;
        shader->GetProgramData().floatDenormModes[static_cast<uint32_t>(TARN_FLOAT_PRECISION::SINGLE)] =
            TARN_FLOAT_DENORM_MODE::RETAIN;
        shader->GetProgramData().floatDenormModes[static_cast<uint32_t>(TARN_FLOAT_PRECISION::DOUBLE)] =
            TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO;
        CVec4RegisterMapVertex map{16, 16, 16, 4};
        ASSERT_TRUE(map.Initialize().Succeeded());
        TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
        CRefPtr<CVec4Translator> vec4;
        ASSERT_SUCCEEDS(
            CreateVec4Translator(vec4, target.GetWorkarounds(), 8, target.GetPlatform(), SHADER_TYPE::VERTEX, stage, map));
        CObjectPool pool;
        ASSERT_TRUE(pool.Initialize());
        CIRInstructionList block{pool};
        // The call goes through the base class pointer from the factory, so the class made for the
        // family decides which precisions are set up.
        ASSERT_SUCCEEDS(vec4->EmitDenormModeSetup(*shader, block));
        EXPECT_EQ(PrintInstructions(block), row.ir) << static_cast<uint32_t>(row.family);
    }
}

TEST(Vec4InterfaceBodies, ABodyIsMarkedByItsLabelAndEndsInABranch)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        CTestTarget target{family};
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        CVec4RegisterMapVertex map{16, 16, 16, 4};
        ASSERT_TRUE(map.Initialize().Succeeded());
        TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
        CRefPtr<CVec4Translator> vec4;
        ASSERT_SUCCEEDS(
            CreateVec4Translator(vec4, target.GetWorkarounds(), 8, target.GetPlatform(), SHADER_TYPE::VERTEX, stage, map));
        CObjectPool pool;
        ASSERT_TRUE(pool.Initialize());
        CIRInstructionList block{pool};
        // The label and the return are translated from one list by the same translator and into
        // the same block, as the body's start has to come before its end.
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("LABEL_BODY label(7); RETURN_BODY");
        ASSERT_SUCCEEDS(vec4->TranslateInstruction(0, *list, block));
        ASSERT_SUCCEEDS(vec4->TranslateInstruction(1, *list, block));
        // Each of the two IL instructions becomes exactly one IR instruction, which is why First
        // and Last are enough to look at both.
        ASSERT_EQ(block.Size(), 2u);
        EXPECT_EQ(block.First()->Opcode(), IR_OPCODE::LABEL_BODY);
        EXPECT_EQ(block.Last()->Opcode(), IR_OPCODE::RETURN_BODY);
        EXPECT_TRUE(block.Last()->IsNoMask());
        // Only LoomB's branch keeps the register of the distance to the body's end.
        EXPECT_EQ(block.Last()->GetDestinationCount() != 0, family == RENDER_CORE_FAMILY::LOOM_B)
            << static_cast<uint32_t>(family);
    }
}

} // namespace
} // namespace TARN
