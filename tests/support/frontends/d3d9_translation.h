// Runs the Direct3D 9 front end as far as the IL, and keeps what it made for a test to look at.
//
//     const CD3D9Translation translation("vs_1_1; dcl_position v0; m4x4 oPos, v0, c0");
//     ASSERT_TRUE(translation.Succeeded());
//     EvaluateIL(translation.GetShader(), environment);
#pragma once

#include "compiler/shader_compiler.h"
#include "frontends/d3d9/translator.h"

#include <string_view>

namespace TARN::Test
{

struct SD3D9TestSetup
{
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
    D3D9_API_LEVEL apiLevel = D3D9_API_LEVEL::DIRECT3D_9;
    SD3D9VertexState vertexState = {};
    SD3D9PixelState pixelState = {};
};

class CD3D9Translation
{
public:
    /// The version token decides the stage.
    explicit CD3D9Translation(D3D9Tokens tokens, const SD3D9TestSetup& setup = {}) { Translate(tokens, setup); }
    /// From the text that AssembleD3D9 reads.
    explicit CD3D9Translation(std::string_view text, const SD3D9TestSetup& setup = {});

    bool Succeeded() const { return m_status.Succeeded(); }
    ErrorCode Status() const { return m_status; }
    /// Validates the IL against its declarations and runs the IL passes, as a compile entry would first of all.
    ErrorCode Prepare() const;

    CShader& GetShader() const { return m_context->GetShader(); }
    const SD3D9TranslationContext& GetContext() const { return *m_context; }
    /// Null when the stream was refused before translation began.
    const CD3D9Translator* GetTranslator() const { return m_translator.Get(); }

private:
    void Translate(D3D9Tokens tokens, const SD3D9TestSetup& setup);

    CRefPtr<CShaderCompiler> m_compiler;
    COwnedPtr<SD3D9TranslationContext> m_context;
    COwnedPtr<CD3D9Translator> m_translator;
    ErrorCode m_status = ErrorCode::Failed();
};

} // namespace TARN::Test
