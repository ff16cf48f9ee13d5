// The shader object of the vertex stage.
#pragma once

#include "compiler/shader/stages/stage_shader.h"

namespace TARN
{

// Construction takes two steps: the inherited Create runs the constructor and then Initialize,
// which makes the stage's declarations. The constructor alone leaves a shader without them.
class CVertexShader final : public CStageShader<CVertexShader, SHADER_TYPE::VERTEX>
{
public:
    using CShader::DeclareInput;
    // Would hide the overload without a usage index, which it calls itself, were it not for the
    // using-declaration above.
    void DeclareInput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask);

    /// The position of a declared input among the declared ones.
    uint32_t CountDeclaredInputsUpTo(uint32_t number) const;

    // Changes the shader as well as checking it: the ids may move to other input registers, and an
    // output may be added.
    ErrorCode ValidateProgram() override;

    CRefPtr<CShader> Duplicate(bool withInstructions) const override { return DuplicateOf(*this, withInstructions); }
    ErrorCode CopyFrom(const CVertexShader& source, bool withInstructions);

    ErrorCode Compile_LoomA(OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                            SCompilerOutputVertexShader_LoomA*& output);
    ErrorCode Compile_LoomC(OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                            SCompilerOutputVertexShader_LoomC*& output);
    ErrorCode Compile_LoomD(OPTIMIZER_LEVEL level, const SVertexShaderInputState& state,
                            SCompilerOutputVertexShader_LoomD*& output);

private:
    friend CStageShader;
    using CStageShader::CStageShader;

    // Clones pass through here too, since CreateCopyUnchecked initialises its copy in the same way
    // as Create.
    ErrorCode Initialize() override;
    uint32_t GetRegisterLimit() const;
    ErrorCode RelocateSystemValues();
    SSystemValueInput FindSystemValueChannel(SHADER_USAGE usage);
};

} // namespace TARN
