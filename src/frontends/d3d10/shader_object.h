// A Direct3D 10 and later shader between translation and compile: the shader object, and the register layout that it refers to.
#pragma once

#include "compiler/shader/shader.h"
#include "compiler/target/register_layout.h"

#include <tarn/d3d10.h>

namespace TARN
{

/// Which entries a driver's signatures consist of.
enum class SIGNATURE_FORM
{
    SHORT_ENTRIES, ///< SD3D10SignatureEntry
    LONG_ENTRIES,  ///< SD3D11SignatureEntry
};

/// All that a driver says about one shader. Everything but the tokens may be missing where the stage can do without.
struct SD3D10ShaderSource
{
    const uint32_t* tokens = nullptr;
    const SPipelineLayoutDesc* pipelineLayout = nullptr;
    const SD3D10Signature* signature = nullptr;
    SIGNATURE_FORM signatureForm = SIGNATURE_FORM::SHORT_ENTRIES;
    const SD3D10DriverRecord* driverRecord = nullptr;
    /// At most one of these, for a geometry shader.
    const SD3D10StreamOutput* singleStreamOutput = nullptr;
    const SD3D11StreamOutput* streamOutput = nullptr;
};

class CD3D10ShaderObject
{
public:
    /// Creates the shader and fills it with the program.
    ErrorCode Translate(CShaderCompiler& compiler, SHADER_TYPE stage, const SD3D10ShaderSource& source);

    /// Only after a successful translation. `Shader` is CShader or the class of the stage.
    template <class Shader = CShader>
    Shader& GetShader() const
    {
        return static_cast<Shader&>(*m_shader);
    }

private:
    template <class Shader, class Translator>
    ErrorCode TranslateStage(CShaderCompiler& compiler, const SStageBindingInfo& bindingInfo, const SD3D10ShaderSource& source);

    CRefPtr<CShaderRegisterLayout> m_registerLayout;
    CRefPtr<CShader> m_shader;
};

} // namespace TARN
