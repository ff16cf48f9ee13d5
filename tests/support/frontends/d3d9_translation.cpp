/*
 * Runs the front end in a fixed order: compiler, context for the stage, pipeline state,
 * translator, translation. The first step that fails leaves its code in m_status and ends the run,
 * so the context and the translator may be used only as far as the run came.
 */
#include "tests/support/frontends/d3d9_translation.h"

#include "frontends/d3d9/pipeline_state.h"
#include "frontends/d3d9/translator_factory.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d9_assembler.h"

namespace TARN::Test
{

CD3D9Translation::CD3D9Translation(std::string_view text, const SD3D9TestSetup& setup)
{
    Translate(AssembleD3D9(text), setup);
}

void CD3D9Translation::Translate(D3D9Tokens tokens, const SD3D9TestSetup& setup)
{
    m_compiler = MakeTestCompiler(setup.family, CLIENT::D3D9);
    if (!m_compiler)
    {
        m_status = ErrorCode::OutOfMemory();
        return;
    }
    const SHADER_TYPE stage = GetVersionStage(CD3D9TokenReader(tokens).GetVersion());
    m_status = CreateD3D9TranslationContext({m_compiler.Get(), setup.apiLevel, setup.family}, stage, m_context);
    if (!m_status.Succeeded())
        return;

    // Only the state of the shader's own stage is converted, before the translator is created from
    // the context.
    if (stage == SHADER_TYPE::PIXEL)
        ConvertD3D9PixelState(setup.pixelState, *m_context);
    else
        ConvertD3D9VertexState(setup.vertexState, *m_context);
    m_status = CreateD3D9Translator(*m_context, tokens, m_translator);
    if (m_status.Succeeded())
        m_status = m_translator->RunD3D9Translator(tokens);
}

ErrorCode CD3D9Translation::Prepare() const
{
    // A failed translation returns its own status without touching the compiler, which may be
    // null.
    return m_status.Succeeded() ? m_compiler->PrepareShader(GetShader()) : m_status;
}

} // namespace TARN::Test
