/*
 * Turns a driver handle and an optional pipeline state into a shader object whose IL the compiler
 * has prepared. A stage first replays the handle's active builder into a new object, then applies
 * the edits its state asks for, and ends in Prepare, which passes on the program word and input
 * masks. The edits come before that step so that PrepareShader works on the final declarations. A
 * failing step returns at once, and the object may then be incomplete.
 */
#include "frontends/opengl/shader_preparation.h"

#include "compiler/shader_compiler.h"
#include "frontends/opengl/channel_select_editor.h"
#include "frontends/opengl/shader_replacement.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// The usage index of the texture coordinate that the pipeline state can add between the vertex and the pixel stage.
constexpr uint32_t g_cAddedCoordinateIndex = 1;

/// The state only tells the type of the handle.
template <class State>
ErrorCode Build(void* opaqueHandle, const State*, auto build)
{
    // Both requirements stand before the dereferences they guard: HandleOf casts without a check,
    // and `build` takes the builder by reference.
    TARN_REQUIRE(opaqueHandle);
    const SShaderHandleOpenGL<State>& handle = HandleOf<State>(opaqueHandle);
    TARN_REQUIRE(ActiveBuilder(handle));
    return build(*ActiveBuilder(handle), *static_cast<CShaderCompiler*>(handle.compiler));
}

// Adapts a plain build function to the callback form above. `Shader` is deduced from both the
// function and the result, so a hull build function paired with a vertex shader does not compile.
template <class Shader>
ErrorCode Build(void* handle, const auto* state, ErrorCode (&build)(const s_shader&, CTarget&, CRefPtr<Shader>&),
                CRefPtr<Shader>& shader)
{
    return Build(handle, state, [&](const s_shader& builder, CTarget& target) { return build(builder, target, shader); });
}

ErrorCode Prepare(CShader& shader, const SCompilerInputStateCommonOpenGL* state)
{
    // Without a state, the program word and the masks stay as the build left them.
    if (state)
    {
        shader.GetProgramData().programWord = state->ProgramWord;
        shader.SetInputComponentMasks(state->InputComponentRegisterMask, state->InputComponentFlags);
    }
    return shader.GetCompiler()->PrepareShader(shader);
}

} // namespace

ErrorCode PrepareHandle(void* handle, const SCompilerInputStateVertexShaderOpenGL* state, CRefPtr<CVertexShader>& shader)
{
    TARN_TRY(Build(handle, state, BuildVertexShader, shader));
    if (state)
        TARN_TRY(EmulateTextureChannelSelect(*shader, *state));
    if (state && state->VertexAddsTextureCoordinate)
    {
        // The register is looked up before DeclareOutput takes it, and the same number then goes
        // to the link word and to the window position.
        const uint32_t added = static_cast<CShaderDecl*>(shader->GetOutputDeclarations())->GetNextUndeclared(0);
        shader->DeclareOutput(added, SHADER_USAGE::TEXTURE_COORDINATE, g_cAddedCoordinateIndex, SHADER_MASK::XYZW);
        TARN_REQUIRE(shader->GetOutputDeclarations()->IsDeclared(added));
        shader->SetStageLinkWord(added);
        // The added coordinate is where the vertex epilogue writes the window position that the same key asks for.
        shader->GetProgramData().windowPositionOutput = added;
    }
    return Prepare(*shader, state);
}

ErrorCode PrepareHandle(void* handle, const SCompilerInputStateHullShaderOpenGL* state, CRefPtr<CHullShader>& shader)
{
    TARN_TRY(Build(handle, state, BuildHullShader, shader));
    return Prepare(*shader, state);
}

ErrorCode PrepareHandle(void* handle, const SCompilerInputStateDomainShaderOpenGL* state, CRefPtr<CDomainShader>& shader)
{
    TARN_TRY(Build(handle, state, BuildDomainShader, shader));
    return Prepare(*shader, state);
}

ErrorCode PrepareHandle(void* handle, const SCompilerInputStateGeometryShaderOpenGL* state, CRefPtr<CGeometryShader>& shader)
{
    TARN_TRY(Build(handle, state, BuildGeometryShader, shader));
    if (state)
        TARN_TRY(EmulateTextureChannelSelect(*shader, *state));
    return Prepare(*shader, state);
}

ErrorCode PrepareHandle(void* handle, const SCompilerInputStatePixelShaderOpenGL* state, CRefPtr<CPixelShader>& shader)
{
    TARN_TRY(Build(handle, state, [&](const s_shader& builder, CTarget& target) {
        return BuildPixelShaderWithPhases(builder, target, state, shader);
    }));
    // The hash is taken before the edits below, so a match does not depend on them, and a
    // replacement gets the same edits. Build has already refused a null handle, so it can be
    // dereferenced here.
    TARN_TRY(ReplacePixelShader(g_cPixelShaderReplacements, *static_cast<SPixelHandle*>(handle), state, shader));
    if (state)
        TARN_TRY(EmulateTextureChannelSelect(*shader, *state));
    if (state && state->PixelInputFlag)
    {
        // The state names the register here, whereas the vertex stage looks for a free one; usage
        // and index are the same on both sides.
        shader->DeclareInput(state->PixelInputRegister, SHADER_USAGE::TEXTURE_COORDINATE, g_cAddedCoordinateIndex,
                             SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::DEFAULT);
        TARN_REQUIRE(shader->GetInputDeclarations()->IsDeclared(state->PixelInputRegister));
        shader->SetStageLinkWord(state->PixelInputRegister);
    }
    return Prepare(*shader, state);
}

ErrorCode PrepareHandle(void* handle, const SCompilerInputStateComputeShaderOpenGL* state, CRefPtr<CComputeShader>& shader)
{
    TARN_TRY(Build(handle, state, BuildComputeShader, shader));
    return Prepare(*shader, state);
}

} // namespace TARN
