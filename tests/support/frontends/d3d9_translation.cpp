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
        return;
    const SHADER_TYPE stage = GetVersionStage(CD3D9TokenReader(tokens).GetVersion());
    m_context = CreateD3D9TranslationContext({m_compiler.Get(), setup.apiLevel, setup.family}, stage);
    if (!m_context)
        return;

    if (stage == SHADER_TYPE::PIXEL)
        ConvertD3D9PixelState(setup.pixelState, *m_context);
    else
        ConvertD3D9VertexState(setup.vertexState, *m_context);
    m_translator = CreateD3D9Translator(*m_context, tokens);
    m_isTranslated = m_translator && m_translator->RunD3D9Translator(tokens).Succeeded();
}

ErrorCode CD3D9Translation::Prepare() const
{
    return m_isTranslated ? m_compiler->PrepareShader(GetShader()) : ErrorCode::Failed();
}

} // namespace TARN::Test
