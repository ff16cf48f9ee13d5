// The shader object of the domain stage, which evaluates the points that the tessellator generates.
#pragma once

#include "compiler/shader/stages/stage_shader.h"
#include "il/output_decl.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

// What the program declares for the domain stage, held by reference count. The record owns both
// patch-constant declarations, so they live exactly as long as it does.
struct SDomainShaderData : CRefCounted
{
    // Null until CDomainShader::Initialize has created it; IsPatchInputDeclared dereferences it
    // without a test.
    COwnedPtr<CShaderInputDecl> patchConstantInputs;
    COwnedPtr<CShaderOutputDecl> patchConstantSignature;
    TESSELLATOR_DOMAIN_TYPE domain = {};
    TESSELLATOR_PARTITIONING_TYPE partitioning = {};
    TESSELLATOR_OUTPUT_PRIMITIVE_TYPE outputPrimitive = {};
    SHADER_MASK domainMask = SHADER_MASK::NONE; ///< the channels of the domain point
    uint32_t inputControlPointCount = 0;
    // Gathered over the instructions by AnalyzeInstruction, but SetInputAccessRegisterFlag can
    // overwrite it in either direction.
    bool selectsInputByRegister = false;
};

class CDomainShader final : public CStageShader<CDomainShader, SHADER_TYPE::DOMAIN_SHADER>
{
public:
    // Both accessors dereference the record, so they may be called only after Initialize has
    // succeeded.
    SDomainShaderData& GetDomainData() { return *m_data; }
    const SDomainShaderData& GetDomainData() const { return *m_data; }

    // Each of these setters overwrites its field, so a repeated declaration replaces the earlier
    // value instead of being reported.
    void DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE domain) { m_data->domain = domain; }
    void DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE partitioning) { m_data->partitioning = partitioning; }
    void DeclareTessellatorOutputPrimitive(TESSELLATOR_OUTPUT_PRIMITIVE_TYPE primitive) { m_data->outputPrimitive = primitive; }
    void DeclareInputControlPointCount(uint32_t count) { m_data->inputControlPointCount = count; }
    void DeclareDomain(SHADER_MASK mask) { m_data->domainMask = mask; }
    // This flag lives in the program data, not in the stage's own record, and nothing here clears
    // it.
    void DeclarePrimitiveID() { GetProgramData().declaresPrimitiveId = true; }
    void DeclarePatchConstantSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclarePatchConstantInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclareIndexedPatchConstantInput(uint32_t first, uint32_t last);

    bool GetInputAccessRegisterFlag() const override { return m_data->selectsInputByRegister; }
    // A plain assignment: passing false discards what AnalyzeInstruction has found so far.
    void SetInputAccessRegisterFlag(bool flag) override { m_data->selectsInputByRegister = flag; }
    bool IsPatchInputDeclared(IL_REGISTER_TYPE type, uint32_t number, bool isIndirect) const override;

    /// Whether the last compile of the LoomD SIMD driver, which compiles both patch variants, succeeded.
    bool HasDualPatchCompileSucceeded() const { return m_hasDualPatchCompileSucceeded; }
    // Every call replaces the previous result, so a failure after a success turns the answer back
    // to false.
    void RecordDualPatchCompileResult(ErrorCode status) { m_hasDualPatchCompileSucceeded = status.Succeeded(); }

    ErrorCode ValidateProgram() override;
    ErrorCode AnalyzeInstruction(const CShaderInstruction& instruction) override;

    ErrorCode Compile_LoomA(OPTIMIZER_LEVEL level, const SDomainShaderInputState& state,
                            SCompilerOutputDomainShader_LoomA*& output);
    ErrorCode Compile_LoomC(OPTIMIZER_LEVEL level, const SDomainShaderInputState& state,
                            SCompilerOutputDomainShader_LoomC*& output);
    ErrorCode Compile_LoomD(OPTIMIZER_LEVEL level, const SDomainShaderInputState& state,
                            SCompilerOutputDomainShader_LoomD*& output);

private:
    // The constructors inherited below are private here, so the base needs friendship to create
    // the shader.
    friend CStageShader;
    using CStageShader::CStageShader;

    ErrorCode Initialize() override;

    CRefPtr<SDomainShaderData> m_data;
    // Kept in the shader object and not in the record; false until a result is recorded.
    bool m_hasDualPatchCompileSucceeded = false;
};

} // namespace TARN
