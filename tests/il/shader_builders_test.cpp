/*
 * Drives the shader builders through their client interfaces and then inspects the s_shader record
 * behind them. CClientBuilder creates a builder, hands it to the test through its pointer
 * operators, and frees it at scope end. A test declares registers or assembles IL text into the
 * builder, then compares the answers of the interface with the counts and fields that Record()
 * exposes. No builder is shared between tests, so what matters is the order of calls within one
 * test.
 */
#include "il/builders/shader_record.h"
#include "support/status.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/il/text/il_text.h"

namespace TARN::Test
{
namespace
{

using enum SHADER_USAGE;
using MODE = SHADER_INTERPOLATION_MODE;

/// Owns a builder the way a client does.
template <typename Builder>
class CClientBuilder
{
public:
    CClientBuilder()
    {
        // The status and the pointer must agree: a failed Create has to leave m_builder null,
        // which is why the member starts out null. Tests that expect no builder can therefore use
        // this class too.
        const ErrorCode status = Builder::Create(SHADER_VERSION_TYPE::VERSION_4, m_builder);
        EXPECT_EQ(status, ErrorCode::FromBool(m_builder != nullptr));
    }
    ~CClientBuilder()
    {
        // The builder converts itself to its s_shader record, and that is what gets freed. Without
        // a builder the null is passed on, since dereferencing m_builder would be undefined.
        s_shader* shader = m_builder ? static_cast<s_shader*>(*m_builder) : nullptr;
        FreeShaderOpenGL(shader);
    }

    Builder* operator->() const { return m_builder; }
    Builder& operator*() const { return *m_builder; }
    explicit operator bool() const { return m_builder != nullptr; }
    const s_shader& Record() const { return RecordOf(m_builder); }

private:
    Builder* m_builder = nullptr;
};

TEST(ShaderBuilder, KnowsItsStage)
{
    EXPECT_EQ(CClientBuilder<CHullShaderIfc>()->GetType(), SHADER_TYPE::HULL);
    EXPECT_EQ(CClientBuilder<CDomainShaderIfc>()->GetType(), SHADER_TYPE::DOMAIN_SHADER);
    EXPECT_EQ(CClientBuilder<CGeometryShaderIfc>()->GetType(), SHADER_TYPE::GEOMETRY);
    EXPECT_EQ(CClientBuilder<CComputeShaderIfc>()->GetType(), SHADER_TYPE::COMPUTE);
    // Stream output has no builder for this version, so the wrapper tests false. The constructor
    // has by then checked that Create reported a failure as well.
    EXPECT_FALSE(CClientBuilder<CStreamOutputIfc>());
}

TEST(ShaderBuilder, KeepsWhatItHeldWhenAnInstructionIsRefused)
{
    CClientBuilder<CVertexShaderIfc> builder;
    EXPECT_EQ(builder->HashCode(), 0u);
    ASSERT_EQ(AssembleInto(*builder, "MOV r0, r1"), ErrorCode::Ok());
    EXPECT_EQ(builder.Record().instructions.storage.Size(), 32u);

    CShaderInstruction unknown;
    // Opcode numbers run from 0 to g_cILOpcodeCount - 1, so the count itself is the first number
    // that names no opcode.
    unknown.SetOpcode(static_cast<IL_OPCODE>(g_cILOpcodeCount));
    EXPECT_EQ(builder->AddInstruction(unknown), ErrorCode::Failed());
    EXPECT_EQ(AssembleInto(*builder, "MOV v0, r1"), ErrorCode::Failed());
    // The interface operand has to select one component: plain r0 is refused here, while r0.y is
    // accepted in the next test. A constant buffer without an element, as in cb0.x, is refused
    // although it does select one.
    EXPECT_EQ(AssembleInto(*builder, "CALL_INTERFACE r0, l(0)"), ErrorCode::Failed());
    EXPECT_EQ(AssembleInto(*builder, "CALL_INTERFACE cb0.x, l(0)"), ErrorCode::Failed());
    {
        // The watch has a scope of its own so that allocations work again for the ADD below. An
        // instruction lost for want of memory must leave as little behind as a refused one.
        CAllocationWatch watch;
        watch.FailAll();
        EXPECT_EQ(AssembleInto(*builder, "END").word, 0u);
    }

    ASSERT_EQ(AssembleInto(*builder, "ADD r0, r1, l(1.0)"), ErrorCode::Ok());
    const SInstructionBuffer& buffer = builder.Record().instructions;
    // Four refusals and one failed allocation lie between the MOV and the ADD, yet the count is 2
    // and the used bytes are those of the two accepted instructions. At 68 bytes they no longer
    // fit the 32 that the MOV left, so the storage has grown too.
    EXPECT_EQ(std::tuple(buffer.usedBytes, buffer.storage.Size(), builder->GetInstructionCount()), std::tuple(68u, 128u, 2u));
    CShaderInstruction first;
    // Reading from the start of the buffer shows that the MOV came through the growth of the
    // storage unharmed.
    ASSERT_EQ(first.ReadFromStream(buffer.Bytes().data(), SHADER_VERSION_TYPE::VERSION_4), ErrorCode::Ok());
    EXPECT_EQ(PrintIL(first), "MOV r0, r1");
}

TEST(ShaderBuilder, KeepsItsHashOnceKnown)
{
    CClientBuilder<CVertexShaderIfc> builder;
    ASSERT_EQ(AssembleInto(*builder, "CALL_INTERFACE r0.y, l(0)"), ErrorCode::Ok());
    const uint64_t hash = builder->HashCode();
    // A changed flag does not disturb a hash that has been asked for once. Setting the hash to 0
    // drops the kept value, so the next HashCode() is computed anew and now takes the precise flag
    // in.
    builder->SetNeedsPrecise(true);
    EXPECT_EQ(builder->HashCode(), hash);
    builder->SetHashCode(0);
    EXPECT_NE(builder->HashCode(), hash);
}

TEST(ShaderBuilder, ViewsShowTheDeclarations)
{
    CClientBuilder<CVertexShaderIfc> builder;
    // The view is fetched before anything is declared and used again afterwards. It has to look at
    // the live record; a snapshot would miss input 5.
    const CShaderInOutDeclIfc& inputs = *builder->GetInputRegisterDeclarations();
    EXPECT_FALSE(inputs.IsDeclared(0));
    builder->DeclareInput(5, NORMAL, 2, SHADER_MASK::XW, MODE::LINEAR);
    EXPECT_EQ(inputs.GetMask(5), SHADER_MASK::XW);
    EXPECT_EQ(inputs.GetUsageIndex(5, SHADER_CHANNEL::W), 2u);
    EXPECT_EQ(inputs.GetUsage(5, SHADER_CHANNEL::Y), NONE);
    // Channels run from 0 to 3. Both a channel outside the declared mask, such as Y, and the
    // out-of-range 4 must yield NONE.
    EXPECT_EQ(inputs.GetUsage(5, SHADER_CHANNEL{4}), NONE);
    EXPECT_EQ(builder.Record().inputs.Count(), 1u);
    // Declaring number 5 makes room for the numbers 0 to 7, while Count() takes in just the one
    // that is declared.
    EXPECT_EQ(builder.Record().inputs.Capacity(), 8u);

    builder->DeclareTemporaryRegister(3);
    // This declares r0 and r1, next to the r3 from above; declaring r3 again adds nothing.
    // GetCount() is the highest number plus one, 3 + 1 = 4, and not the three registers declared,
    // so the gap at r2 has to be asked for with IsDeclared.
    builder->DeclareTemporaryRegisters(2);
    builder->DeclareTemporaryRegister(3);
    const CShaderTemporaryDeclIfc& temporaries = *builder->GetTemporaryRegisterDeclarations();
    EXPECT_EQ(std::tuple(temporaries.GetCount(), temporaries.GetMaxNumber(), temporaries.IsDeclared(2)),
              std::tuple(4u, 3u, false));

    builder->DeclareUAVRaw(1, true);
    builder->DeclareSampler(2, SHADER_SAMPLER_TYPE::DEFAULT);
    EXPECT_TRUE(builder->GetViewDeclarations()->IsDeclared(1) && builder->GetSamplerDeclarations()->IsDeclared(2));
    // Slot numbers are separate for each kind of binding: the view at slot 1 must not show up as a
    // resource at slot 1.
    EXPECT_FALSE(builder->GetResourceDeclarations()->IsDeclared(1));

    EXPECT_FALSE(builder->HasClipCullDistances());
    builder->DeclareOutput(1, CULL_DISTANCE, 0, SHADER_MASK::Z);
    EXPECT_TRUE(builder->HasClipCullDistances());
}

TEST(ShaderBuilder, RepeatedDeclarations)
{
    CClientBuilder<CVertexShaderIfc> builder;
    const uint32_t words[] = {4, 5};
    // The second round repeats each declaration with a larger count, and the three kinds answer
    // differently. The immediate constants keep the first declaration, with size 1. Function table
    // 2 is replaced and ends with two bodies. The resource is added once more, giving two entries
    // for slot 0.
    for (uint32_t count : {1, 2})
    {
        builder->DeclareImmConstantBuffer(count, words);
        builder->DeclareFunctionTable(2, count, words);
        builder->DeclareResource(0, SHADER_RESOURCE_TYPE::BUFFER, SHADER_RESOURCE_RETURN_TYPE::RAW);
    }
    const s_shader& record = builder.Record();
    EXPECT_EQ(record.immediateConstants.Size(), 1u);
    EXPECT_EQ(record.functionTables.Count(), 1u);
    EXPECT_EQ(record.functionTables.Find(2)->bodies.Size(), 2u);
    EXPECT_EQ(record.resources.Count(), 2u);
}

TEST(ShaderBuilder, HugeNumbersAreNotStored)
{
    CClientBuilder<CVertexShaderIfc> builder;
    const uint32_t word = 0;
    builder->DeclareInput(1, NORMAL, SHADER_MASK::X);
    // The three values are the largest positive 32-bit signed number, the first one that turns
    // negative when read as signed, and the one that wraps to 0 when 1 is added.
    for (uint32_t huge : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    {
        builder->DeclareInput(huge, NORMAL, SHADER_MASK::X);
        builder->DeclareIndexedInput(0, huge);
        builder->DeclareTemporaryRegisters(huge);
        // The pointer leads to a single word, so the huge count has to be refused before the data
        // is read.
        builder->DeclareInterface(0, 1, 1, huge, &word);
        builder->DeclareImmConstantBuffer(huge, &word);
    }
    const s_shader& record = builder.Record();
    EXPECT_EQ(record.inputs.HighestIndex(), 1u);
    // A huge indexed range starting at 0 still marks the inputs that exist within it, here number
    // 1, without making room for the rest.
    EXPECT_TRUE(record.inputs.Get(1)->indexed);
    EXPECT_EQ(record.temporaries.Count() + record.interfaces.Count() + record.immediateConstants.Size(), 0u);
}

TEST(PixelBuilder, OwnsItsShadingPhases)
{
    // The lambda builds all it needs from scratch and returns a status, so it can be run again for
    // another failing allocation. The TRY macros leave it early, before a missing builder or phase
    // would be used.
    FailEachAllocationInTurn([] {
        constexpr TARN_SHADING_RATE rate{2};
        CClientBuilder<CPixelShaderIfc> builder;
        TARN_TRY_ALLOC(builder);
        CPixelShaderIfc* phase = nullptr;
        CPixelShaderIfc* found = nullptr;
        // Phases are refused until the builder has been made a multi-rate shader, so the same call
        // succeeds further down.
        EXPECT_EQ(builder->CreateShadingPhase(rate, phase), ErrorCode::Failed());
        // Set before the phase is created, because the phase takes this flag over from its parent,
        // as checked below.
        builder->SetIsYPositionInverted(true);
        TARN_TRY(builder->SetIsMultiRateShader());
        TARN_TRY(builder->CreateShadingPhase(rate, phase));
        // Asking for the same rate twice is no error, and the lookup below must find the phase
        // that this second call returned.
        TARN_TRY(builder->CreateShadingPhase(rate, phase));

        EXPECT_EQ(builder->GetShadingPhase(rate, found), ErrorCode::Ok());
        EXPECT_EQ(found, phase);
        EXPECT_FALSE(builder->HasShadingPhase(TARN_SHADING_RATE{1}));
        EXPECT_TRUE(RecordOf(phase).pixel.isYPositionInverted);
        // A phase cannot have phases of its own.
        EXPECT_EQ(phase->SetIsMultiRateShader(), ErrorCode::Failed());
        return AssembleInto(*phase, "END");
    });
}

TEST(PixelBuilder, CountsRenderTargets)
{
    CClientBuilder<CPixelShaderIfc> builder;
    builder->DeclareOutput(0, PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    builder->DeclareOutput(1, PRIMARY_COLOR, 0, SHADER_MASK::Y);
    builder->DeclareOutput(2, DEPTH, 0, SHADER_MASK::X);
    builder->DeclareOutput(10, PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    builder->DeclareOutput(11, OUTPUT_STENCIL, 0, SHADER_MASK::X);
    // Target 0 is the one reported active. Target 1 writes just Y, 2 is depth, 3 is not declared,
    // and 10 is not active even with a full mask.
    for (uint32_t target : {0, 1, 2, 3, 10})
        EXPECT_EQ(builder->GetRenderTargetActive(target), target == 0) << target;
    // Colors are counted by declaration, so 0, 1 and 10 make three with 10 as the highest. Depth
    // and stencil stay out of both numbers.
    EXPECT_EQ(builder->GetRenderTargetCount(), 3u);
    EXPECT_EQ(builder->GetMaxRenderTargetIndex(), 10u);
    EXPECT_TRUE(builder.Record().pixel.writesStencil);

    // Other stages have nowhere to note a stencil output, and must not declare a register for it.
    CClientBuilder<CVertexShaderIfc> vertex;
    vertex->DeclareOutput(0, OUTPUT_STENCIL, 0, SHADER_MASK::X);
    EXPECT_FALSE(vertex->GetOutputRegisterDeclarations()->IsDeclared(0));
    EXPECT_FALSE(vertex.Record().pixel.writesStencil);
}

TEST(PixelBuilder, InterpolationMasksSkipWhatIsNoAttribute)
{
    CClientBuilder<CPixelShaderIfc> builder;
    builder->DeclareInput(0, POSITION, 0, SHADER_MASK::XYZW, MODE::CONSTANT);
    builder->DeclareInput(1, SECONDARY_COLOR, 0, SHADER_MASK::W, MODE::DEFAULT);
    // The W channel of the secondary color counts as fog, which is why input 1 sets the fog answer
    // and not the color one.
    EXPECT_TRUE(builder->DeclaresInputPosition() && builder->UsesDefaultFogInterpolation());
    EXPECT_FALSE(builder->UsesDefaultColorInterpolation() || builder->UsesDefaultTextureCoordinateInterpolation());

    builder->DeclareInput(2, TEXTURE_COORDINATE, 0, SHADER_MASK::XY, MODE::DEFAULT);
    builder->DeclareInput(3, SAMPLE_INDEX, 0, SHADER_MASK::X, MODE::CONSTANT);
    builder->DeclareInput(5, NORMAL, 0, SHADER_MASK::XYZ, MODE::CONSTANT);
    builder->DeclareInput(6, SECONDARY_COLOR, 0, SHADER_MASK::XYZ, MODE::DEFAULT);
    builder->DeclareInput(7, FOG_COORDINATE, 0, SHADER_MASK::X, MODE::DEFAULT);
    // Bits are handed out in register order to attributes alone. Inputs 0 (position), 1 (fog in W)
    // and 3 (sample index) get none, so texture input 2 has bit 0, normal 5 has bit 1, color 6 has
    // bit 2 and fog 7 has bit 3, giving 1, 2, 4 and 8.
    EXPECT_EQ(builder->GetDefaultTextureInterpolationMask(), 1u);
    EXPECT_EQ(builder->GetConstantInterpolationMask(), 2u);
    EXPECT_EQ(builder->GetDefaultColorInterpolationMask(), 4u);
    EXPECT_EQ(builder->GetDefaultFogInterpolationMask(), 8u);
    EXPECT_TRUE(builder->UsesDefaultColorInterpolation());
}

} // namespace
} // namespace TARN::Test
