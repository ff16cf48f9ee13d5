// The shader builders, through which an OpenGL client describes a shader: create one for a stage, declare what the shader uses,
// add its instructions, compile it, and give it back with FreeShaderOpenGL.
#pragma once

#include <cstdint>

#include <tarn/shader_builder_views.h>
#include <tarn/shader_instruction.h>

namespace TARN
{

/// What a builder really is, at the same address. Clients never look inside.
struct s_shader;

/// Frees a builder with all that it holds and sets the pointer to null. Null is ignored.
TARN_API void FreeShaderOpenGL(s_shader*& shader);

/// What the builders of all stages can do. A declaration that cannot be stored is absent, and from then on compiling the builder
/// or writing it to a program binary fails.
class TARN_API CShaderIfc
{
public:
    CShaderIfc() = delete;
    CShaderIfc& operator=(const CShaderIfc&) { return *this; }

    /// The builder as FreeShaderOpenGL takes it: `s_shader* record = *builder;`.
    operator s_shader*();

    SHADER_TYPE GetType() const;

    void DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclareInput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask, SHADER_INTERPOLATION_MODE mode);
    void DeclareInputSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    /// The stencil output of a pixel shader takes no register; other stages ignore it.
    void DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask);
    void DeclareOutputSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    /// These three affect only registers that are already declared.
    void DeclareIndexedInput(uint32_t first, uint32_t last);
    void DeclareIndexedOutput(uint32_t first, uint32_t last);
    void SetOutputInvariant(uint32_t number);

    void DeclareTemporaryRegister(uint32_t number);
    void DeclareTemporaryRegisters(uint32_t count);
    /// Keeps the low 16 bits of `size`.
    void DeclareIndexedTemporaryArray(uint32_t number, uint32_t size);
    void DeclareConstantRegister(uint32_t number);
    void DeclareConstantBuffer(uint32_t number);
    /// Only the first call counts.
    void DeclareImmConstantBuffer(uint32_t wordCount, const uint32_t* words);

    void DeclareResource(uint32_t number, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType);
    void DeclareUAVTyped(uint32_t number, SHADER_RESOURCE_TYPE type, SURFACE_FORMAT format, SHADER_UAV_ACCESS_MODE accessMode,
                         SHADER_RESOURCE_RETURN_TYPE returnType, bool coherent);
    void DeclareUAVRaw(uint32_t number, bool coherent);
    void DeclareSampler(uint32_t number, SHADER_SAMPLER_TYPE type);

    void DeclareFunctionBody(uint32_t number);
    void DeclareFunctionTable(uint32_t number, uint32_t entryCount, const uint32_t* bodies);
    void DeclareInterface(uint32_t number, uint32_t arraySize, uint32_t callSiteCount, uint32_t tableCount,
                          const uint32_t* tables);

    void DeclareFloatDenormMode(TARN_FLOAT_PRECISION precision, TARN_FLOAT_DENORM_MODE mode);
    void DeclareEarlyDepthStencilTestMode(TARN_EARLY_DEPTH_STENCIL_TEST_MODE mode);
    void SetNeedsPrecise(bool needsPrecise);

    const CShaderTemporaryDeclIfc* GetTemporaryRegisterDeclarations() const;
    const CShaderInOutDeclIfc* GetInputRegisterDeclarations() const;
    const CShaderInOutDeclIfc* GetOutputRegisterDeclarations() const;
    const CShaderDeclIfc* GetConstantRegisterDeclarations() const;
    const CShaderDeclIfc* GetConstantBufferDeclarations() const;
    const CShaderResourceDeclIfc* GetResourceDeclarations() const;
    const CShaderViewDeclIfc* GetViewDeclarations() const;
    const CShaderSamplerDeclIfc* GetSamplerDeclarations() const;
    bool HasClipCullDistances() const;

    /// Compiles the instruction and stores its record. Lack of memory is reported with no flag set.
    ErrorCode AddInstruction(CShaderInstruction& instruction);
    uint32_t GetInstructionCount() const;
    /// Does nothing: the compile functions do the work.
    ErrorCode Compile();
    /// The hash of the instructions; 0 without any. Once known it is kept, whatever is added later.
    uint64_t HashCode() const;
    void SetHashCode(uint64_t hash);
};

class TARN_API CVertexShaderIfc : public CShaderIfc
{
public:
    CVertexShaderIfc& operator=(const CVertexShaderIfc&) { return *this; }

    static ErrorCode Create(SHADER_VERSION_TYPE version, CVertexShaderIfc*& builder);
};

class TARN_API CHullShaderIfc : public CShaderIfc
{
public:
    CHullShaderIfc& operator=(const CHullShaderIfc&) { return *this; }

    static ErrorCode Create(SHADER_VERSION_TYPE version, CHullShaderIfc*& builder);

    void DeclarePatchConstant(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclarePatchConstantSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclareInputControlPointCount(uint32_t count);
    void DeclareOutputControlPointCount(uint32_t count);
    void DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE partitioning);
    void DeclarePrimitiveID();
    void DeclareOutputControlPointID();

    const CShaderInOutDeclIfc* GetPatchConstantInputDeclarations() const;
    const CShaderInOutDeclIfc* GetOutputControlPointInputDeclarations() const;
};

class TARN_API CDomainShaderIfc : public CShaderIfc
{
public:
    CDomainShaderIfc& operator=(const CDomainShaderIfc&) { return *this; }

    static ErrorCode Create(SHADER_VERSION_TYPE version, CDomainShaderIfc*& builder);

    void DeclarePatchConstantInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclarePatchConstantSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclareIndexedPatchConstantInput(uint32_t first, uint32_t last);
    void DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE partitioning);
    void DeclareTessellatorOutputPrimitive(TESSELLATOR_OUTPUT_PRIMITIVE_TYPE primitive);
    void DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE domain);
    void DeclareInputControlPointCount(uint32_t count);
    /// The channels of the domain point that the shader reads.
    void DeclareDomain(SHADER_MASK mask);
    void DeclarePrimitiveID();

    const CShaderInOutDeclIfc* GetPatchConstantInputDeclarations() const;
};

class TARN_API CGeometryShaderIfc : public CShaderIfc
{
public:
    CGeometryShaderIfc& operator=(const CGeometryShaderIfc&) { return *this; }

    static ErrorCode Create(SHADER_VERSION_TYPE version, CGeometryShaderIfc*& builder);

    void DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE primitive);
    void DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE topology);
    void DeclareMaxOutputVertexCount(uint32_t count);
    void DeclareInvocationCount(uint32_t count);
    void DeclarePrimitiveID();
    void DeclareInvocationID();
};

class TARN_API CPixelShaderIfc : public CShaderIfc
{
public:
    CPixelShaderIfc& operator=(const CPixelShaderIfc&) { return *this; }

    static ErrorCode Create(SHADER_VERSION_TYPE version, CPixelShaderIfc*& builder);

    void SetIsPositionCenter(bool isCenter);
    void SetIsYPositionInverted(bool isInverted);
    void SetClearShaderType(CLEAR_PS type);
    void SetShadingRate(TARN_SHADING_RATE rate);

    /// Lets the shader have shading phases. Fails on a builder that is a phase itself.
    ErrorCode SetIsMultiRateShader();
    bool IsMultiRateShader() const;
    /// The phase belongs to this builder and is freed with it.
    ErrorCode CreateShadingPhase(TARN_SHADING_RATE rate, CPixelShaderIfc*& phase);
    /// Finds the newest phase of that rate.
    ErrorCode GetShadingPhase(TARN_SHADING_RATE rate, CPixelShaderIfc*& phase) const;
    bool HasShadingPhase(TARN_SHADING_RATE rate) const;
    uint32_t GetNumShadingPhases() const;
    /// Ignored unless the builder is multi-rate or a phase.
    void DeclarePixelToSampleRegisters(uint32_t count);

    bool GetRenderTargetActive(uint32_t target) const;
    uint32_t GetRenderTargetCount() const;
    /// The highest output register, whatever its usage.
    uint32_t GetMaxRenderTargetIndex() const;

    bool DeclaresInputPosition() const;
    bool UsesDefaultColorInterpolation() const;
    bool UsesDefaultFogInterpolation() const;
    bool UsesDefaultTextureCoordinateInterpolation() const;

    /// These have a bit for each input whose channel x is an attribute, in register order, and judge it by that channel.
    uint32_t GetConstantInterpolationMask() const;
    uint32_t GetDefaultColorInterpolationMask() const;
    uint32_t GetDefaultTextureInterpolationMask() const;
    uint32_t GetDefaultFogInterpolationMask() const;
};

class TARN_API CComputeShaderIfc : public CShaderIfc
{
public:
    CComputeShaderIfc& operator=(const CComputeShaderIfc&) { return *this; }

    static ErrorCode Create(SHADER_VERSION_TYPE version, CComputeShaderIfc*& builder);

    void DeclareThreadGroupSize(uint32_t x, uint32_t y, uint32_t z);
    /// Declares a block of thread-group shared memory.
    void DeclareTGSMRaw(uint32_t number, uint32_t byteCount, uint32_t alignment);
};

class TARN_API CStreamOutputIfc : public CShaderIfc
{
public:
    CStreamOutputIfc& operator=(const CStreamOutputIfc&) { return *this; }

    /// Always fails: stream output is described to the geometry shader instead.
    static ErrorCode Create(SHADER_VERSION_TYPE version, CStreamOutputIfc*& builder);
};

} // namespace TARN
