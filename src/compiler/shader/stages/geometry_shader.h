// The shader object of the geometry stage.
#pragma once

#include "compiler/shader/stages/stage_shader.h"
#include "compiler/shader/stages/stream_output.h"

namespace TARN
{

struct SGeometryShaderData : CRefCounted
{
    GSHADER_INPUT_PRIMITIVE_TYPE inputPrimitive = {};
    PRIMITIVE_TOPOLOGY_TYPE outputTopology = {};
    CRefPtr<CStreamOutput> streamOutput;
    uint32_t maxOutputVertexCount = 0;
    uint32_t invocationCount = 1;
    uint32_t streamIndex = 0;          ///< the last one declared
    uint32_t verticesPerPrimitive = 1; ///< set by GetInputPrimitiveInfo
    bool selectsInputByRegister = false;
    bool doesPayloadFit = false; ///< set by CheckInputPayload

    // Set when the declarations are made final.
    bool emitsStripsWithViewport = false; ///< triangle strips, with a viewport index
    bool writesPosition = false;
    bool hasStaticEmits = false; ///< no emit depends on flow control
    bool hasConditionalCalls = false;
    bool emitsInLoop = false;          ///< or in a switch
    uint32_t conditionalEmitCount = 0; ///< emits that depend on nothing but the then-parts of conditionals

    bool reservedFlags[2] = {}; ///< only carried through the shader's stream

    // Asked for by the client; no front end sets them yet.
    /// OpenGL: the thread ends after the whole program, never early once the last vertex is out.
    bool endsThreadLate = false;
    /// The output carries no cut bits, whatever the program cuts.
    bool omitsCutBits = false;
    /// The SIMD path may not read the input vertices through their handles.
    bool refusesLargeInput = false;
};

struct SInputPrimitiveInfo
{
    uint32_t vertexCount = 1;
    bool isPlainList = false; ///< more than one vertex, none of them adjacent, and no patch
    bool isPatch = false;
};

class CGeometryShader final : public CStageShader<CGeometryShader, SHADER_TYPE::GEOMETRY>
{
public:
    SGeometryShaderData& GetGeometryData() { return *m_data; }
    const SGeometryShaderData& GetGeometryData() const { return *m_data; }

    void DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE primitive) { m_data->inputPrimitive = primitive; }
    void DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE topology) { m_data->outputTopology = topology; }
    void DeclareMaxOutputVertexCount(uint32_t count) { m_data->maxOutputVertexCount = count; }
    void DeclareInvocationCount(uint32_t count) { m_data->invocationCount = count; }
    void DeclarePrimitiveID() { GetProgramData().declaresPrimitiveId = true; }
    void DeclareInvocationID() { GetProgramData().declaresInvocationId = true; }
    void DeclareStream(uint32_t stream);
    /// Does nothing in a clone.
    void SetStreamOutput(CStreamOutput* streamOutput);

    /// Also notes the vertex count in the stage's record.
    SInputPrimitiveInfo GetInputPrimitiveInfo();
    /// A second pair when the stage before wrote clip or cull distances, which the program tells by reading them. The stage
    /// before writes the longer header whenever it has clip or cull outputs, for every client, so a Direct3D program that
    /// reads them finds it too. The pushed inputs and the reads through the vertex handles both start behind it.
    uint32_t GetInputVertexHeaderLength() const override { return GetProgramData().hasClipCullInput ? 2 : 1; }

    bool GetInputAccessRegisterFlag() const override { return m_data->selectsInputByRegister; }
    void SetInputAccessRegisterFlag(bool flag) override { m_data->selectsInputByRegister = flag; }
    /// Whether the kernel needs the primitive id to put the vertices of odd triangles in OpenGL's order.
    bool IsPrimitiveIDForced() const override;
    bool CheckInputPayload() override;

    ErrorCode ValidateProgram() override;
    ErrorCode AnalyzeInstruction(const CShaderInstruction& instruction) override;
    ErrorCode FinalizeDeclarations() override;

    CRefPtr<CShader> Duplicate(bool withInstructions) const override { return DuplicateOf(*this, withInstructions); }
    ErrorCode CopyFrom(const CGeometryShader& source, bool withInstructions);

    ErrorCode Compile_LoomA(OPTIMIZER_LEVEL level, const SGeometryShaderInputState& state,
                            SCompilerOutputGeometryShader_LoomA*& output);
    ErrorCode Compile_LoomC(OPTIMIZER_LEVEL level, const SGeometryShaderInputState& state,
                            SCompilerOutputGeometryShader_LoomC*& output);
    ErrorCode Compile_LoomD(OPTIMIZER_LEVEL level, const SGeometryShaderInputState& state,
                            SCompilerOutputGeometryShader_LoomD*& output)
    {
        return Compile_LoomC(level, state, output);
    }

private:
    friend CStageShader;
    using CStageShader::CStageShader;

    ErrorCode Initialize() override;
    void TransferStageRecord(CShaderStream& stream) override;
    uint32_t GetInputLimit() const;
    ErrorCode AnalyzeEmits();
    ErrorCode BuildEmptyOutputProgram();

    CRefPtr<SGeometryShaderData> m_data;
};

} // namespace TARN
