// The declarations of a shader's bindings: resources, views, shared memory, samplers and constant buffers.
#pragma once

#include <tarn/shader_decl.h>
#include <tarn/shader_enums.h>

namespace TARN
{

/// One resource, view or block of shared memory. Stored in streams as it is.
struct SShaderResourceDeclType
{
    SHADER_RESOURCE_TYPE resourceType : 4 = {};
    SURFACE_FORMAT surfaceFormat : 8 = {};
    SHADER_UAV_ACCESS_MODE accessMode : 2 = {};
    SHADER_RESOURCE_RETURN_TYPE returnType : 3 = {};
    uint32_t accessCoherency : 1 = 0;
    uint32_t rasterizerOrdered : 1 = 0;
    uint32_t variableSize : 1 = 0; ///< shared memory whose size is given at dispatch
    uint32_t unused : 12 = 0;
    uint32_t stride = 0; ///< in bytes
    uint32_t byteOrStructCount = 0;
    uint32_t offset = 0;
    uint32_t alignment = 0;
    uint32_t lowerBound = 0;
    uint32_t upperBound = 0;
    uint32_t space = 0;
};

struct SShaderSamplerDeclType
{
    SHADER_SAMPLER_TYPE samplerType : 4 = {};
    uint32_t unused : 28 = 0;
    uint32_t lowerBound = 0;
    uint32_t upperBound = 0;
    uint32_t space = 0;
};

/// One constant buffer. Stored in streams as it is.
struct SShaderConstantBufferDeclType
{
    uint32_t lowerBound = 0;
    uint32_t upperBound = 0;
    uint32_t space = 0;
    uint32_t size = 0; ///< in 16-byte constants
};

static_assert(sizeof(SShaderResourceDeclType) == 32);
static_assert(sizeof(SShaderSamplerDeclType) == 16 && sizeof(SShaderConstantBufferDeclType) == 16);

/// A declaration whose numbers each stand for a range of registers in a register space. Setters do not declare the number and
/// ignore one beyond the capacity; getters answer 0 for one beyond the stored elements.
class TARN_API CShaderResourceBaseDecl : public CShaderFiniteDecl
{
public:
    virtual void SetBounds(uint32_t number, uint32_t lower, uint32_t upper) = 0;
    virtual void SetSpace(uint32_t number, uint32_t space) = 0;
    virtual uint32_t GetLBound(uint32_t number) const = 0;
    virtual uint32_t GetUBound(uint32_t number) const = 0;
    virtual uint32_t GetSpace(uint32_t number) const = 0;

protected:
    CShaderResourceBaseDecl(bool growable, uint32_t capacity) : CShaderFiniteDecl(growable, capacity) {}
};

/// Resources, unordered-access views or thread-group shared memory (TGSM).
class TARN_API CShaderResourceDecl : public CShaderResourceBaseDecl
{
public:
    static ErrorCode Create(uint32_t capacity, CShaderResourceDecl*& declaration);
    static void Delete(CShaderResourceDecl*& declaration);

    void Compress() override;
    ~CShaderResourceDecl() override;

    void SetBounds(uint32_t number, uint32_t lower, uint32_t upper) override;
    void SetSpace(uint32_t number, uint32_t space) override;
    uint32_t GetLBound(uint32_t number) const override;
    uint32_t GetUBound(uint32_t number) const override;
    uint32_t GetSpace(uint32_t number) const override;

    /// False once an empty declaration has been compressed.
    bool IsValid() const { return m_elements != nullptr; }
    /// The number of stored elements.
    uint32_t GetResourceDeclSize() const;
    SShaderResourceDeclType GetResourceDeclElement(uint32_t number) const;
    void SetResourceDeclElement(uint32_t number, const SShaderResourceDeclType& element);

    void SetResourceType(uint32_t number, SHADER_RESOURCE_TYPE type);
    void SetSurfaceFormat(uint32_t number, SURFACE_FORMAT format);
    void SetUAVAccessMode(uint32_t number, SHADER_UAV_ACCESS_MODE mode);
    void SetReturnType(uint32_t number, SHADER_RESOURCE_RETURN_TYPE type);
    void SetAccessCoherency(uint32_t number, bool coherent);
    void SetRasterizerOrdered(uint32_t number, bool ordered);
    void SetStride(uint32_t number, uint32_t stride);
    /// Also fixes the size of variable shared memory.
    void SetByteOrStructCount(uint32_t number, uint32_t count);
    void SetOffset(uint32_t number, uint32_t offset);
    void SetAlignment(uint32_t number, uint32_t alignment);
    void SetTGSMVariable(uint32_t number);

    SHADER_RESOURCE_TYPE GetResourceType(uint32_t number) const;
    SURFACE_FORMAT GetSurfaceFormat(uint32_t number) const;
    /// FLOAT beyond the stored elements.
    SHADER_RESOURCE_RETURN_TYPE GetReturnType(uint32_t number) const;
    bool GetAccessCoherency(uint32_t number) const;
    bool GetRasterizerOrdered(uint32_t number) const;
    uint32_t GetResourceStride(uint32_t number) const;
    uint32_t GetByteOrStructCount(uint32_t number) const;
    uint32_t GetOffset(uint32_t number) const;
    uint32_t GetAlignment(uint32_t number) const;
    bool IsTGSMVariable(uint32_t number) const;
    bool IsTGSMFixed(uint32_t number) const;

protected:
    explicit CShaderResourceDecl(uint32_t capacity);
    ErrorCode Initialize() override;

private:
    CDeclElements<SShaderResourceDeclType>* m_elements = nullptr;
};

class TARN_API CShaderSamplerDecl : public CShaderResourceBaseDecl
{
public:
    static ErrorCode Create(uint32_t capacity, CShaderSamplerDecl*& declaration);
    static void Delete(CShaderSamplerDecl*& declaration);

    void Compress() override;
    ~CShaderSamplerDecl() override;

    void SetBounds(uint32_t number, uint32_t lower, uint32_t upper) override;
    void SetSpace(uint32_t number, uint32_t space) override;
    uint32_t GetLBound(uint32_t number) const override;
    uint32_t GetUBound(uint32_t number) const override;
    uint32_t GetSpace(uint32_t number) const override;

    void SetSamplerType(uint32_t number, SHADER_SAMPLER_TYPE type);
    SHADER_SAMPLER_TYPE GetSamplerType(uint32_t number) const;

protected:
    explicit CShaderSamplerDecl(uint32_t capacity);
    ErrorCode Initialize() override;

private:
    CDeclElements<SShaderSamplerDeclType>* m_elements = nullptr;
};

class TARN_API CShaderConstantBufferDecl : public CShaderResourceBaseDecl
{
public:
    static ErrorCode Create(uint32_t capacity, CShaderConstantBufferDecl*& declaration);
    static void Delete(CShaderConstantBufferDecl*& declaration);

    void Compress() override;
    ~CShaderConstantBufferDecl() override;

    void SetBounds(uint32_t number, uint32_t lower, uint32_t upper) override;
    void SetSpace(uint32_t number, uint32_t space) override;
    uint32_t GetLBound(uint32_t number) const override;
    uint32_t GetUBound(uint32_t number) const override;
    uint32_t GetSpace(uint32_t number) const override;

    /// False once an empty declaration has been compressed.
    bool IsValid() const { return m_elements != nullptr; }
    /// The number of stored elements.
    uint32_t GetResourceDeclSize() const;
    SShaderConstantBufferDeclType GetResourceDeclElement(uint32_t number) const;
    void SetResourceDeclElement(uint32_t number, const SShaderConstantBufferDeclType& element);

    /// In 16-byte constants.
    void SetSize(uint32_t number, uint32_t size);
    uint32_t GetSize(uint32_t number) const;

protected:
    explicit CShaderConstantBufferDecl(uint32_t capacity);
    ErrorCode Initialize() override;

private:
    CDeclElements<SShaderConstantBufferDeclType>* m_elements = nullptr;
};

} // namespace TARN
