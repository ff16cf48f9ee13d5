/*
 * Drives the OpenGL entry points of the compiler for all six stages through one set of test
 * helpers. A traits struct per stage names its state, builder, outputs and entry points, and
 * WithStage turns a runtime stage into the matching traits. MakeSampleBuilder assembles a small IL
 * program and declares its registers; COpenGLShader then creates a handle from a builder or
 * restores one from a binary, and its other methods work on that handle. The compiler context from
 * MakeOpenGLContext is passed to the constructors by the caller.
 */
#include "tests/support/frontends/opengl_driver.h"

#include "compiler/output/stage_entries.h"
#include "compiler/shader_compiler.h"
#include "frontends/opengl/shader_handle.h"
#include "frontends/opengl/shader_preparation.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"

namespace TARN::Test
{
namespace
{

using enum SHADER_MASK;
using USAGE = SHADER_USAGE;

/// The types and entry points of one stage.
#define TARN_STAGE_TRAITS(Stage, FirstGeneration)                                                                                \
    struct S##Stage##Traits                                                                                                      \
    {                                                                                                                            \
        using State = SCompilerInputState##Stage##ShaderOpenGL;                                                                  \
        using Shader = C##Stage##Shader;                                                                                         \
        using Builder = C##Stage##ShaderIfc;                                                                                     \
        using Outputs = std::tuple<SCompilerOutput##Stage##ShaderOpenGL_##FirstGeneration*,                                      \
                                   SCompilerOutput##Stage##ShaderOpenGL_LoomC*, SCompilerOutput##Stage##ShaderOpenGL_LoomD*>;    \
        static int Create(auto&&... arguments) { return Create##Stage##ShaderOpenGL(arguments...); }                             \
        static int Restore(auto&&... arguments) { return CreateFromStream##Stage##ShaderOpenGL(arguments...); }                  \
        static int Compile(auto&&... arguments) { return Compile##Stage##ShaderOpenGL(arguments...); }                           \
        static void DeleteOutput(auto*& output) { DeleteCompilerOutput##Stage##ShaderOpenGL(output); }                           \
        static void Delete(void*& handle) { Delete##Stage##ShaderOpenGL(handle); }                                               \
    }

// The second argument names the oldest output structure of the stage, which Compile uses for
// families before LOOM_C. Pixel starts at LoomB, the other stages at LoomA.
TARN_STAGE_TRAITS(Vertex, LoomA);
TARN_STAGE_TRAITS(Geometry, LoomA);
TARN_STAGE_TRAITS(Pixel, LoomB);
TARN_STAGE_TRAITS(Hull, LoomA);
TARN_STAGE_TRAITS(Domain, LoomA);
TARN_STAGE_TRAITS(Compute, LoomA);

// Calls the action with an empty traits object whose type carries the stage. The action is
// instantiated for all six stages, so its body must compile for each of them and return the same
// type. A value without a case of its own is treated as compute.
auto WithStage(SHADER_TYPE stage, auto action)
{
    switch (stage)
    {
    case SHADER_TYPE::VERTEX: return action(SVertexTraits());
    case SHADER_TYPE::GEOMETRY: return action(SGeometryTraits());
    case SHADER_TYPE::PIXEL: return action(SPixelTraits());
    case SHADER_TYPE::HULL: return action(SHullTraits());
    case SHADER_TYPE::DOMAIN_SHADER: return action(SDomainTraits());
    default: return action(SComputeTraits());
    }
}

// The FillStagePart overloads are picked by the state type and set the fields that one stage has
// alone. Here the first and the last of the sixteen attribute slots are enabled, each with its own
// format.
void FillStagePart(SVertexTraits::State& state)
{
    state.VertexMasksInputs = state.AttributeFormatEnable[0] = state.AttributeFormatEnable[15] = 1;
    state.AttributeFormat[0] = 1;
    state.AttributeFormat[15] = g_cHighestAttributeFormat;
    state.OutputEntryMask = 0x83;
}

void FillStagePart(SGeometryTraits::State& state)
{
    state.GeometryFlag = 1;
    state.OutputEntryMask = 0x05;
}

void FillStagePart(SPixelTraits::State& state)
{
    state.PixelUnitConvertsFromYuv[30] = state.PixelUnitStoredFlags[31] = 1;
    state.PixelUnitYuvStandards[30] = 2;
    state.PixelUnitReturnSwizzleModes[4] = 1;
    state.PixelColorInterpolation = SHADER_INTERPOLATION_MODE::CONSTANT;
    state.PixelTextureInterpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    state.PixelGroupEnable = state.PixelInvertsY = state.PixelIgnoresCoverageOutput = state.PixelShadesPerSample =
        state.PixelOmitsSourceAlpha = 1;
    // The group is written as a whole, so its values must stay in the order of the members.
    state.PixelGroup = {FOG_FORMULA::LINEAR, FOG_SOURCE::INPUT_REGISTER, 1, 3, SHADER_INTERPOLATION_MODE::LINEAR};
    state.PixelGroupExtra[0] = 7;
    state.PixelGroupExtra[7] = UINT32_MAX;
    state.PixelStoredBits = 9;
    state.PixelColorClampMask = 0x81;
    state.PixelForcedModeKind = 2;
    state.PixelRenderTargetMask = 0x03;
    state.PixelUnitModes[6] = EXTRA_RESOURCE_KIND::ONE_PLANE;
    state.PixelAdvancedBlendMode = 5;
    state.PixelHeaderlessTargetMask = 0x40;
}

void FillStagePart(SHullTraits::State& state)
{
    state.HullFlags[0] = state.HullFlags[3] = 1;
    state.HullWord = 3;
}

void FillStagePart(SDomainTraits::State& state)
{
    state.DomainFlag = 1;
    state.DomainWord = 3;
    state.OutputEntryMask = 0x10;
}

void FillStagePart(SComputeTraits::State& state)
{
    state.ComputeLimitsThreads = 1;
    state.ComputeWord = 48;
}

// Starts from the defaults, sets the fields that all stages share, then lets the FillStagePart
// overload for this state type add its own. The stage part comes last, so it would win over a
// shared value. The result is the same on every call, which lets tests compare states byte by
// byte.
template <class State>
State MakeSampleState()
{
    using CHANNEL_SELECTOR::ONE, CHANNEL_SELECTOR::ZERO;
    State state = DefaultInputState<State>();
    state.ChannelSelect[1] = SChannelSelect::Of(CHANNEL_SELECTOR::Z, CHANNEL_SELECTOR::Y, ZERO, ONE);
    state.XAddressMode[0] = TEXTURE_ADDRESS_MODE::MIRRORED_REPEAT;
    state.YAddressMode[0] = TEXTURE_ADDRESS_MODE::BORDER;
    state.ZAddressMode[31] = TEXTURE_ADDRESS_MODE::CLAMP_TO_EDGE;
    state.UnitWords[2][3] = 0xDEADBEEF;
    state.UnitFlags[4] = 1;
    state.ProgramWord = 1234;
    FillStagePart(state);
    return state;
}

// Covers relative addressing, an interface call, source modifiers and saturation. Either function
// body writes r0, which the ADD reads after the call, so the value of o1 depends on the body that
// is called.
constexpr std::string_view g_cVertexProgram = R"(
        MOV r1[1], cb2[v1.x + 3]
        CALL_INTERFACE l(0), l(0) label(0)
        MAD.sat o0, -v0.yxzw, |c4|, l(0.5, 7.25, -3.0, 0.0)
        ADD o1.xy, r1[v1.x], r0
        RETURN
        LABEL_BODY label(0); MOV r0, l(1.0); RETURN_BODY
        LABEL_BODY label(1); MOV r0, l(2.0); RETURN_BODY
        END)";

void DeclareVertexSample(const COwnedPtr<s_shader>& builder)
{
    CShaderIfc& shader = As(builder);
    shader.DeclareInput(0, USAGE::NONE, XYZW);
    shader.DeclareInput(1, USAGE::VERTEX_ID, SHADER_MASK::X);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclareOutput(1, USAGE::TEXTURE_COORDINATE, 2, XY);
    shader.SetOutputInvariant(0);
    shader.DeclareTemporaryRegisters(2);
    shader.DeclareIndexedTemporaryArray(1, 4);
    shader.DeclareConstantRegister(4);
    shader.DeclareConstantBuffer(2);
    const uint32_t both[] = {0, 1};
    // Table 0 holds only body 0 and table 1 only body 1; the interface below lists both tables, so
    // the numbers must agree with the labels in the program.
    for (const uint32_t& number : both)
    {
        shader.DeclareFunctionBody(number);
        shader.DeclareFunctionTable(number, 1, &number);
    }
    shader.DeclareInterface(0, 1, 1, 2, both);
    shader.DeclareFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE, TARN_FLOAT_DENORM_MODE::RETAIN);
}

// Reads vertex 2, the last of the three that the triangle input declared below provides.
constexpr std::string_view g_cGeometryProgram = "MOV o0, v0{2}; EMIT; CUT; END";

void DeclareGeometrySample(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CGeometryShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::POSITION, XYZW);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
    shader.DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
    shader.DeclareMaxOutputVertexCount(3);
    shader.DeclarePrimitiveID();
}

// The three textures are declared with different return types, and the gathers read the two
// integer ones. The loop counts r1.x down to zero: starting from 2 it subtracts twice and leaves
// at the third test.
constexpr std::string_view g_cPixelProgram = R"(
        SAMPLE r0, v1, t1, s0 offset(1, -2, 0)
        GATHER4 r1, v1, t0, s0.y
        GATHER4 r2, v1, t2, s0.x
        CMP_F32.lt p0, r0.x, l(0.25)
        (-p0.x) MOV r0, r2
        LOOP; BREAK_IF.z r1.x; ADD_I32 r1.x, r1, l(-1); END_LOOP
        ADD o0, r0, r1
        END)";

// Every register that the program names needs its declaration here: v1, o0, r0 to r2, t0 to t2 and
// s0.
void DeclarePixelSample(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CPixelShaderIfc>(builder);
    shader.DeclareInput(1, USAGE::TEXTURE_COORDINATE, 3, XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
    shader.DeclareOutput(0, USAGE::PRIMARY_COLOR, 0, XYZW);
    shader.DeclareTemporaryRegisters(3);
    shader.DeclareResource(0, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::UINT);
    shader.DeclareResource(1, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    shader.DeclareResource(2, SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, SHADER_RESOURCE_RETURN_TYPE::SINT);
    shader.DeclareSampler(0, SHADER_SAMPLER_TYPE::DEFAULT);
    shader.SetIsYPositionInverted(true);
    shader.SetIsPositionCenter(false);
    shader.SetNeedsPrecise(true);
}

constexpr std::string_view g_cHullProgram = "MOV o0, v0{output_control_point_id.x}; MOV output_patch_constant1.x, l(4.0); END";

// Inputs, outputs and patch constants are each declared twice, as registers and as signature
// entries, with the same register, usage and mask.
void DeclareHullSample(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CHullShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::POSITION, XYZW);
    shader.DeclareInputSignature(0, USAGE::POSITION, XYZW);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclareOutputSignature(0, USAGE::POSITION, XYZW);
    shader.DeclarePatchConstant(1, USAGE::TESS_TRIANGLE_INSIDE, SHADER_MASK::X);
    shader.DeclarePatchConstantSignature(1, USAGE::TESS_TRIANGLE_INSIDE, SHADER_MASK::X);
    shader.DeclareInputControlPointCount(3);
    shader.DeclareOutputControlPointCount(4);
    shader.DeclareOutputControlPointID();
}

// The program reads component y of patch constant 2, which lies inside the YZ mask declared below,
// and control point 1 of the three.
constexpr std::string_view g_cDomainProgram = "MAD o0, v0{1}, domain_point.x, input_patch_constant2.y; END";

void DeclareDomainSample(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CDomainShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::POSITION, XYZW);
    shader.DeclareInputSignature(0, USAGE::POSITION, XYZW);
    shader.DeclareOutput(0, USAGE::POSITION, 0, XYZW);
    shader.DeclarePatchConstantInput(2, USAGE::NONE, YZ);
    shader.DeclareIndexedPatchConstantInput(2, 2);
    shader.DeclarePatchConstantSignature(2, USAGE::NONE, YZ);
    shader.DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE::TRIANGLE);
    shader.DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_EVEN);
    shader.DeclareTessellatorOutputPrimitive(TESSELLATOR_OUTPUT_PRIMITIVE_TYPE::TRIANGLE_CW);
    shader.DeclareInputControlPointCount(3);
    shader.DeclareDomain(XYZ);
}

// The shift makes a byte offset out of the thread number, four bytes for each thread: thread 3
// stores the value 12 at offset 12.
constexpr std::string_view g_cComputeProgram = "SHL r0.x, thread_id.x, l(2); SYNC control(3); STORE_RAW u1.x, r0.x, r0.x; END";

// Besides u1, which the program writes, this declares a typed UAV and thread group shared memory
// that no instruction uses.
void DeclareComputeSample(const COwnedPtr<s_shader>& builder)
{
    auto& shader = As<CComputeShaderIfc>(builder);
    shader.DeclareInput(0, USAGE::THREAD_ID, SHADER_MASK::X);
    shader.DeclareTemporaryRegister(0);
    shader.DeclareUAVRaw(1, true);
    shader.DeclareUAVTyped(3, SHADER_RESOURCE_TYPE::TEXTURE_3D, SURFACE_FORMAT{196}, SHADER_UAV_ACCESS_MODE{3},
                           SHADER_RESOURCE_RETURN_TYPE::UNORM, false);
    shader.DeclareTGSMRaw(0, 256, 16);
    shader.DeclareThreadGroupSize(8, 4, 2);
}

// Joins the text of all functions in the order in which the shader holds them, with nothing added
// between them.
std::string PrintFunctions(const CShader& shader)
{
    std::string text;
    for (const CShaderFunction& function : shader.Functions())
        text += PrintIL(*function.GetInstructions());
    return text;
}

} // namespace

// Appends, so a binary that arrives in several writes ends up in one piece and in order.
void SByteSink::Write(const void* data, uint32_t count)
{
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
}

std::shared_ptr<void> MakeOpenGLContext(RENDER_CORE_FAMILY family)
{
    const PLATFORM_STR platform = MakePlatform(family);
    const SBindingTableLayout layouts = MakeBindingTableLayout();
    const _STarnAdapterInfo adapter = MakeAdapterInfo(family);
    void* compiler = nullptr;
    CreateShaderCompilerOpenGL(&platform, &layouts, &adapter, compiler);
    // The deleter hands the context back to the library that made it when the last copy of the
    // pointer goes, so a test must keep one for as long as it uses the compiler.
    return {compiler, [](void* context) { DeleteShaderCompilerOpenGL(context); }};
}

// Declares no registers; that is left to the caller. A program that does not assemble fails the
// test with its text, yet the builder is still returned.
COwnedPtr<s_shader> MakeBuilder(SHADER_TYPE stage, std::string_view program, SHADER_VERSION_TYPE version)
{
    auto builder = MakeOwned<s_shader>(version, stage);
    EXPECT_TRUE(AssembleInto(As(builder), program).Succeeded()) << program;
    return builder;
}

COwnedPtr<s_shader> MakeSampleBuilder(SHADER_TYPE stage)
{
    using Sample = std::pair<std::string_view, void (*)(const COwnedPtr<s_shader>&)>;
    // Indexed by the numeric value of the stage, so the rows must stay in the order of
    // SHADER_TYPE. Unlike WithStage, the table has no fallback for other values.
    constexpr Sample samples[] = {{g_cVertexProgram, DeclareVertexSample}, {g_cGeometryProgram, DeclareGeometrySample},
                                  {g_cPixelProgram, DeclarePixelSample},   {g_cHullProgram, DeclareHullSample},
                                  {g_cDomainProgram, DeclareDomainSample}, {g_cComputeProgram, DeclareComputeSample}};
    const auto [program, declare] = samples[static_cast<size_t>(stage)];
    // Creates the builder through the class of its stage and passes it on as the common s_shader,
    // owned by the returned pointer; a failed creation gives null.
    COwnedPtr<s_shader> builder = WithStage(stage, []<class Stage>(Stage) {
        typename Stage::Builder* created = nullptr;
        const bool isCreated = Stage::Builder::Create(SHADER_VERSION_TYPE::VERSION_4, created).Succeeded();
        return COwnedPtr<s_shader>(isCreated ? static_cast<s_shader*>(*created) : nullptr);
    });
    // The null test must come first, since As needs a builder. The declarations follow only after
    // the program has been assembled.
    if (!builder || !AssembleInto(As(builder), program).Succeeded())
        return nullptr;
    declare(builder);
    return builder;
}

// The stage is read from the builder before the builder is moved away. Members are initialised in
// the order of their declaration, so m_stage has to be declared ahead of m_builder. The body uses
// m_stage because the parameter is empty by then.
COpenGLShader::COpenGLShader(void* compiler, COwnedPtr<s_shader> builder) : m_stage(builder->stage), m_builder(std::move(builder))
{
    WithStage(m_stage, [&]<class Stage>(Stage) {
        const auto state = MakeSampleState<typename Stage::State>();
        Stage::Create(m_builder.Get(), &state, compiler, m_handle);
    });
}

COpenGLShader::COpenGLShader(void* compiler, COwnedPtr<s_shader> builder, const SOpenGLStates& states)
    : m_stage(builder->stage), m_builder(std::move(builder))
{
    const auto create = [&](auto stage, const auto& state) {
        decltype(stage)::Create(m_builder.Get(), &state, compiler, m_handle);
    };
    // Only the state that belongs to the stage of the builder is used; the others in states are
    // ignored.
    switch (m_stage)
    {
    case SHADER_TYPE::VERTEX: create(SVertexTraits(), states.vertex); break;
    case SHADER_TYPE::GEOMETRY: create(SGeometryTraits(), states.geometry); break;
    case SHADER_TYPE::PIXEL: create(SPixelTraits(), states.pixel); break;
    case SHADER_TYPE::HULL: create(SHullTraits(), states.hull); break;
    case SHADER_TYPE::DOMAIN_SHADER: create(SDomainTraits(), states.domain); break;
    default: create(SComputeTraits(), states.compute); break;
    }
}

COpenGLShader::COpenGLShader(void* compiler, SHADER_TYPE stage, std::span<const uint8_t> binary) : m_stage(stage)
{
    WithStage(stage, [&]<class Stage>(Stage) {
        // Restoring makes a new builder that is reachable through the handle. m_builder takes it
        // over, so that this object owns the builder just as it does after the other constructors.
        // If restoring fails, m_builder stays empty.
        if (Stage::Restore(binary.data(), static_cast<unsigned>(binary.size()), compiler, m_handle))
            m_builder.Reset(HandleOf<typename Stage::State>(m_handle).builder);
    });
}

// The handle goes first: members are destroyed after this body, so the builder is still alive
// while the handle is deleted.
COpenGLShader::~COpenGLShader()
{
    WithStage(m_stage, [&]<class Stage>(Stage) { Stage::Delete(m_handle); });
}

// Returns a view into the handle, not a copy, so it must not be used after this object is gone.
// The length is the size of the state structure of this stage.
std::span<const uint8_t> COpenGLShader::StateBytes() const
{
    return WithStage(m_stage, [&]<class Stage>(Stage) {
        const auto& state = HandleOf<typename Stage::State>(m_handle).state;
        return std::span(reinterpret_cast<const uint8_t*>(&state), sizeof(state));
    });
}

// An empty result means that writing failed; bytes that reached the sink before the failure are
// dropped.
Bytes COpenGLShader::Binary() const
{
    SByteSink sink;
    return WriteToStreamShaderOpenGL(m_handle, m_stage, sink) ? sink.bytes : Bytes();
}

// Prepares the shader with the state stored in its handle and returns the resulting IL as text, or
// an empty string if a step fails.
std::string COpenGLShader::Prepare() const
{
    return WithStage(m_stage, [&]<class Stage>(Stage) {
        CRefPtr<typename Stage::Shader> shader;
        if (!PrepareHandle(m_handle, &HandleOf<typename Stage::State>(m_handle).state, shader).Succeeded())
            return std::string();
        // A hull shader needs a further preparation step, and only its control point phase is
        // printed. The branch is resolved at compile time because the other shader classes are not
        // hull shaders and must not be given to these calls.
        if constexpr (std::is_same_v<Stage, SHullTraits>)
            return PrepareHullForCompile(*shader->GetCompiler(), *shader).Succeeded()
                       ? PrintFunctions(*shader->GetControlPointPhase())
                       : "";
        else
            return PrintFunctions(*shader);
    });
}

bool COpenGLShader::Compile(RENDER_CORE_FAMILY family, OPTIMIZER_LEVEL level) const
{
    return WithStage(m_stage, [&]<class Stage>(Stage) {
        // The type of the output pointer selects the hardware generation. The pointer comes in
        // null and by value, and the entry point fills this local copy, which is deleted before
        // returning.
        const auto compile = [&](auto* output) {
            const auto* state = &HandleOf<typename Stage::State>(m_handle).state;
            bool isCompiled = false;
            // The pixel entry point takes the SIMD widths as an extra argument.
            if constexpr (std::is_same_v<Stage, SPixelTraits>)
                isCompiled = Stage::Compile(m_handle, level, SIMD_LEVEL::ALL_WIDTHS, state, output);
            else
                isCompiled = Stage::Compile(m_handle, level, state, output);
            // Success and an output must go together: a failure that leaves an output, or a
            // success without one, fails the test.
            EXPECT_EQ(isCompiled, output != nullptr);
            Stage::DeleteOutput(output);
            return isCompiled;
        };
        // The tuple is value-initialised, so all three pointers are null; only their types matter.
        const auto [early, loomC, loomD] = typename Stage::Outputs();
        // Families before LOOM_C use the first output type, LOOM_D has its own, and LOOM_C and
        // anything else use the LoomC one.
        return family < RENDER_CORE_FAMILY::LOOM_C    ? compile(early)
               : family == RENDER_CORE_FAMILY::LOOM_D ? compile(loomD)
                                                      : compile(loomC);
    });
}

} // namespace TARN::Test
