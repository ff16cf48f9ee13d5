// The kernel object of an OpenCL runtime, which writes straight into a compute shader object.
#pragma once

#include "compiler/shader/stages/compute_shader.h"

#include <tarn/opencl.h>

namespace TARN
{

class COpenCLComputeShader final : public CComputeShaderIfcOpenCL, public CHeapObject
{
public:
    explicit COpenCLComputeShader(CRefPtr<CComputeShader> shader) : m_shader(std::move(shader)) {}

    CComputeShader& GetShader() const { return *m_shader; }

    void DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask) override
    {
        m_shader->DeclareInput(number, usage, mask);
    }
    void DeclareIndexedInput(uint32_t first, uint32_t last) override { m_shader->DeclareIndexedInput(first, last); }
    void DeclareIndexedOutput(uint32_t first, uint32_t last) override { m_shader->DeclareIndexedOutput(first, last); }
    void DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask) override
    {
        m_shader->DeclareOutput(number, usage, usageIndex, mask);
    }
    void DeclareTemporaryRegister(uint32_t number) override { m_shader->DeclareTemporaryRegister(number); }
    void DeclareTemporaryRegisters(uint32_t count) override { m_shader->DeclareTemporaryRegisters(count); }
    void DeclareIndexedTemporaryArray(uint32_t array, uint32_t size) override
    {
        m_shader->DeclareIndexedTemporaryArray(array, size);
    }
    void DeclareConstantRegister(uint32_t number) override { m_shader->DeclareConstantRegister(number); }
    void SetUsesCycleCounter() override { m_shader->SetUsesCycleCounter(); }

    void DeclareConstantBuffer(uint32_t slot) override { m_shader->DeclareConstantBufferUsed(slot); }
    void ReservedAfterConstantBuffer(uint32_t, uint32_t) override {}
    void DeclareSampler(uint32_t slot, SHADER_SAMPLER_TYPE type) override { m_shader->DeclareSampler(slot, type); }
    void DeclareUAV(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType, bool coherent) override
    {
        m_shader->DeclareUAV(slot, type, returnType, {.isCoherent = coherent});
    }
    void DeclareUAVRaw(uint32_t slot, bool coherent) override { m_shader->DeclareUAVRaw(slot, {.isCoherent = coherent}); }
    void DeclareUAVStructured(uint32_t slot, uint32_t stride, bool coherent) override
    {
        m_shader->DeclareUAVStructured(slot, stride, {.isCoherent = coherent});
    }
    void DeclareTGSMStructured(uint32_t slot, uint32_t stride) override { m_shader->DeclareTGSMStructured(slot, stride); }
    void DeclareResource(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType) override
    {
        m_shader->DeclareResource(slot, type, returnType);
    }
    void DeclareRawBuffer(uint32_t slot) override { m_shader->DeclareRawBuffer(slot); }
    void DeclareStructuredBuffer(uint32_t slot, uint32_t stride) override { m_shader->DeclareStructuredBuffer(slot, stride); }

    void DeclareThreadGroupSize(uint32_t x, uint32_t y, uint32_t z) override { m_shader->DeclareThreadGroupSize(x, y, z); }
    void DeclareVariableThreadGroupSize() override { m_shader->DeclareVariableThreadGroupSize(); }
    void SetRequiredSimdWidth(uint32_t width) override { m_shader->SetRequiredSimdWidth(width); }
    void DeclareTGSMRaw(uint32_t slot, uint32_t byteCount, uint32_t alignment) override
    {
        m_shader->DeclareTGSMRaw(slot, byteCount, alignment);
    }
    void DeclareTGSMStructuredSlot(uint32_t slot, uint32_t stride, uint32_t count) override
    {
        m_shader->DeclareTGSMStructuredSlot(slot, stride, count);
    }
    void DeclareTGSMVariable(uint32_t slot, uint32_t alignment) override { m_shader->DeclareTGSMVariable(slot, alignment); }
    void DeclareRawMemory(uint32_t slot, uint32_t byteCount, uint32_t alignment) override
    {
        m_shader->DeclareRawMemory(slot, byteCount, alignment);
    }
    void DeclareRegisterType30(uint32_t number) override { m_shader->DeclarePointerRegister(number); }
    void DeclareAuxiliaryRange(uint32_t number) override { m_shader->DeclareAuxiliaryRange(number); }
    void DeclareFloatDenormModeAlias(TARN_FLOAT_PRECISION precision, TARN_FLOAT_DENORM_MODE mode) override
    {
        DeclareFloatDenormMode(precision, mode);
    }
    void DeclareFloatDenormMode(TARN_FLOAT_PRECISION precision, TARN_FLOAT_DENORM_MODE mode) override
    {
        m_shader->SetFloatDenormMode(precision, mode);
    }
    void ReservedAfterDenormMode(uint32_t) override {}
    bool IsThreadGroupSizeDeclared() const override { return m_shader->GetComputeData().isGroupSizeDeclared; }
    bool IsVariableThreadGroupSize() const override { return m_shader->GetComputeData().isGroupSizeVariable; }
    const uint32_t* GetThreadGroupSize() const override { return m_shader->GetComputeData().groupSize.data(); }

    ErrorCode AppendInstruction(CShaderInstruction& instruction, uint32_t lineAndColumn, uint32_t fileIndex) override
    {
        return m_shader->AppendInstruction(instruction, {lineAndColumn, fileIndex});
    }
    ErrorCode GetInstructionCopy(uint32_t index, CShaderInstruction& copy) const override
    {
        return m_shader->GetInstructionCopy(index, copy);
    }
    ErrorCode GetInstruction(uint32_t index, CShaderInstruction*& instruction) const override
    {
        return m_shader->GetInstruction(index, instruction);
    }

    bool SetCompiler(CShaderCompiler* compiler) override;
    bool IsFinal() const override { return m_shader->IsFinal(); }
    bool UsesGenericAddresses() const override { return m_shader->GetComputeData().usesGenericAddresses; }
    bool IsMarked() const override { return m_isMarked; }
    void SetMarked() override { m_isMarked = true; }
    bool GetExtraFlag() const override { return m_shader->GetProgramData().hasPrintfConstant; }
    CShaderResourceDecl* GetStageSharedMemoryDeclarations() const override
    {
        return m_shader->GetStageSharedMemoryDeclarations();
    }
    CShaderResourceDecl* GetRawMemoryDeclarations() const override { return m_shader->GetStageMemoryDeclarations(); }
    void SelectInstrumentationBlock(const char* kernelName, uint32_t, uint32_t, uint32_t count,
                                    const SInstrumentationRecordOpenCL* records) override;
    void ReservedAfterInstrumentation() override {}
    void SetFrontEndFlag(bool flag) override { m_shader->SetFrontEndFlag(flag); }
    void SetHash(uint32_t low, uint32_t high) override { m_shader->SetHash(uint64_t{high} << 32 | low); }
    void ReservedSetterA(uint32_t) override {}
    void ReservedSetterB(uint32_t) override {}
    uint64_t ReservedGetter() const override { return 0; }

    CShaderInterfaceDecl* GetInterfaceDeclarations() const override { return m_shader->GetInterfaceDeclarations(); }
    CShaderFunctionTableDecl* GetFunctionTableDeclarations() const override { return m_shader->GetFunctionTableDeclarations(); }
    CShaderFunctionBodyDecl* GetFunctionBodyDeclarations() const override { return m_shader->GetFunctionBodyDeclarations(); }
    CShaderInputDecl* GetInputDeclarations() const override { return m_shader->GetInputDeclarations(); }
    CShaderOutputDecl* GetOutputDeclarations() const override { return m_shader->GetOutputDeclarations(); }
    CShaderDecl* GetTemporaryDeclarations() const override { return m_shader->GetTemporaryDeclarations(); }
    CShaderIndexedTemporaryArrayDecl* GetIndexedTemporaryArrayDeclarations() const override
    {
        return m_shader->GetIndexedTemporaryArrayDeclarations();
    }
    CShaderResourceDecl* GetResourceDeclarations() const override { return m_shader->GetResourceDeclarations(); }
    CShaderSamplerDecl* GetSamplerDeclarations() const override { return m_shader->GetSamplerDeclarations(); }
    CShaderResourceDecl* GetViewDeclarations() const override { return m_shader->GetViewDeclarations(); }
    CShaderResourceDecl* GetTGSMDeclarations() const override { return m_shader->GetTGSMDeclarations(); }
    CShaderFiniteDecl* GetConstantRegisterDeclarations() const override { return m_shader->GetConstantRegisterDeclarations(); }
    CShaderConstantBufferDecl* GetConstantBufferDeclarations() const override
    {
        return m_shader->GetConstantBufferDeclarations();
    }
    CShaderDecl* GetAuxiliaryRangeDeclarations() const override { return m_shader->GetAuxiliaryRangeDeclarations(); }
    uint32_t GetProgramWord() const override { return m_shader->GetProgramData().printfConstantRegister; }

    CShaderDebugLocationInfo* GetDebugLocationInfo() const override { return m_shader->GetDebugLocationInfo(); }
    void GetDebugLocation(uint32_t ilIndex, uint32_t& lineAndColumn, uint32_t& fileIndex) const override;
    void GetDebugLocationParts(uint32_t ilIndex, uint32_t& line, uint32_t& column, uint32_t& fileIndex) const override;
    ErrorCode FinalizeDebugLocations() override;
    void SetKernelStartLine(uint32_t line) override { m_shader->SetSourceLine(line); }
    uint32_t GetKernelStartLine() const override { return m_shader->GetSourceLine(); }
    void SetKernelFileIndex(uint32_t fileIndex) override { m_shader->SetSourceFile(fileIndex); }
    uint32_t GetKernelFileIndex() const override { return m_shader->GetSourceFile(); }

private:
    CRefPtr<CComputeShader> m_shader;
    bool m_isMarked = false;
};

} // namespace TARN
