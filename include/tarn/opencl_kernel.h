// The object through which an OpenCL runtime builds a kernel, instruction by instruction.
#pragma once

#include <tarn/il_usage.h>
#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{

class CShaderCompiler;
class CShaderFunctionBodyDecl;
class CShaderFunctionTableDecl;
class CShaderIndexedTemporaryArrayDecl;
class CShaderInterfaceDecl;
class CShaderOutputDecl;

/// What the runtime wants measured while one kernel runs.
struct SInstrumentationRecordOpenCL
{
    uint32_t words[63]; ///< the first is the mode, 0 for nothing
    const char* kernelName;
};

/// Runtimes call through the virtual table, so the order of the operations is fixed; the reserved ones do nothing.
/// A declaration that cannot be stored is simply absent.
class CComputeShaderIfcOpenCL
{
public:
    virtual ~CComputeShaderIfcOpenCL() = default;

    // ---- Registers

    virtual void DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask) = 0;
    virtual void DeclareIndexedInput(uint32_t first, uint32_t last) = 0;
    virtual void DeclareIndexedOutput(uint32_t first, uint32_t last) = 0;
    virtual void DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask) = 0;
    virtual void DeclareTemporaryRegister(uint32_t number) = 0;
    virtual void DeclareTemporaryRegisters(uint32_t count) = 0;
    virtual void DeclareIndexedTemporaryArray(uint32_t array, uint32_t size) = 0;
    virtual void DeclareConstantRegister(uint32_t number) = 0;
    virtual void SetUsesCycleCounter() = 0;

    // ---- Bindings

    virtual void DeclareConstantBuffer(uint32_t slot) = 0;
    virtual void ReservedAfterConstantBuffer(uint32_t, uint32_t) = 0;
    virtual void DeclareSampler(uint32_t slot, SHADER_SAMPLER_TYPE type) = 0;
    virtual void DeclareUAV(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType, bool coherent) = 0;
    virtual void DeclareUAVRaw(uint32_t slot, bool coherent) = 0;
    virtual void DeclareUAVStructured(uint32_t slot, uint32_t stride, bool coherent) = 0;
    virtual void DeclareTGSMStructured(uint32_t slot, uint32_t stride) = 0;
    virtual void DeclareResource(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType) = 0;
    virtual void DeclareRawBuffer(uint32_t slot) = 0;
    virtual void DeclareStructuredBuffer(uint32_t slot, uint32_t stride) = 0;

    // ---- The thread group and its memory. Only the first group size and the first width count.

    virtual void DeclareThreadGroupSize(uint32_t x, uint32_t y, uint32_t z) = 0;
    virtual void DeclareVariableThreadGroupSize() = 0;
    virtual void SetRequiredSimdWidth(uint32_t width) = 0;
    virtual void DeclareTGSMRaw(uint32_t slot, uint32_t byteCount, uint32_t alignment) = 0;
    virtual void DeclareTGSMStructuredSlot(uint32_t slot, uint32_t stride, uint32_t count) = 0;
    /// Shared memory whose size is given at dispatch.
    virtual void DeclareTGSMVariable(uint32_t slot, uint32_t alignment) = 0;
    /// Private memory.
    virtual void DeclareRawMemory(uint32_t slot, uint32_t byteCount, uint32_t alignment) = 0;
    /// A pointer register.
    virtual void DeclareRegisterType30(uint32_t number) = 0;
    virtual void DeclareAuxiliaryRange(uint32_t number) = 0;
    virtual void DeclareFloatDenormModeAlias(TARN_FLOAT_PRECISION precision, TARN_FLOAT_DENORM_MODE mode) = 0;
    virtual void DeclareFloatDenormMode(TARN_FLOAT_PRECISION precision, TARN_FLOAT_DENORM_MODE mode) = 0;
    virtual void ReservedAfterDenormMode(uint32_t) = 0;
    virtual bool IsThreadGroupSizeDeclared() const = 0;
    virtual bool IsVariableThreadGroupSize() const = 0;
    /// Three words.
    virtual const uint32_t* GetThreadGroupSize() const = 0;

    // ---- Instructions

    /// Appends a copy. `lineAndColumn` has the column in its top byte, and is 0 for an instruction without a source position.
    virtual ErrorCode AppendInstruction(CShaderInstruction& instruction, uint32_t lineAndColumn, uint32_t fileIndex) = 0;
    virtual ErrorCode GetInstructionCopy(uint32_t index, CShaderInstruction& copy) const = 0;
    virtual ErrorCode GetInstruction(uint32_t index, CShaderInstruction*& instruction) const = 0;

    // ---- State

    /// Refuses once the kernel has been prepared for a context.
    virtual bool SetCompiler(CShaderCompiler* compiler) = 0;
    virtual bool IsFinal() const = 0;
    /// Whether the address space of some pointer is known only at run time.
    virtual bool UsesGenericAddresses() const = 0;
    /// The mark is the client's own.
    virtual bool IsMarked() const = 0;
    virtual void SetMarked() = 0;
    /// Whether the compile has added a constant register for printf; GetProgramWord gives its number.
    virtual bool GetExtraFlag() const = 0;
    virtual CShaderResourceDecl* GetStageSharedMemoryDeclarations() const = 0;
    virtual CShaderResourceDecl* GetRawMemoryDeclarations() const = 0;
    /// Installs the first of `count` records that has the kernel's name and asks for any measurement.
    virtual void SelectInstrumentationBlock(const char* kernelName, uint32_t, uint32_t, uint32_t count,
                                            const SInstrumentationRecordOpenCL* records) = 0;
    virtual void ReservedAfterInstrumentation() = 0;
    /// When set, as it is at first, multiplies and adds are not fused while the IL is prepared.
    virtual void SetFrontEndFlag(bool flag) = 0;
    virtual void SetHash(uint32_t low, uint32_t high) = 0;
    virtual void ReservedSetterA(uint32_t) = 0;
    virtual void ReservedSetterB(uint32_t) = 0;
    virtual uint64_t ReservedGetter() const = 0;

    // ---- Declarations, which stay the kernel's. There are no outputs.

    virtual CShaderInterfaceDecl* GetInterfaceDeclarations() const = 0;
    virtual CShaderFunctionTableDecl* GetFunctionTableDeclarations() const = 0;
    virtual CShaderFunctionBodyDecl* GetFunctionBodyDeclarations() const = 0;
    virtual CShaderInputDecl* GetInputDeclarations() const = 0;
    virtual CShaderOutputDecl* GetOutputDeclarations() const = 0;
    virtual CShaderDecl* GetTemporaryDeclarations() const = 0;
    virtual CShaderIndexedTemporaryArrayDecl* GetIndexedTemporaryArrayDeclarations() const = 0;
    virtual CShaderResourceDecl* GetResourceDeclarations() const = 0;
    virtual CShaderSamplerDecl* GetSamplerDeclarations() const = 0;
    virtual CShaderResourceDecl* GetViewDeclarations() const = 0;
    virtual CShaderResourceDecl* GetTGSMDeclarations() const = 0;
    virtual CShaderFiniteDecl* GetConstantRegisterDeclarations() const = 0;
    virtual CShaderConstantBufferDecl* GetConstantBufferDeclarations() const = 0;
    virtual CShaderDecl* GetAuxiliaryRangeDeclarations() const = 0;
    virtual uint32_t GetProgramWord() const = 0;

    // ---- Source positions. Lookups answer 0 until the positions are finalized.

    virtual CShaderDebugLocationInfo* GetDebugLocationInfo() const = 0;
    virtual void GetDebugLocation(uint32_t ilIndex, uint32_t& lineAndColumn, uint32_t& fileIndex) const = 0;
    virtual void GetDebugLocationParts(uint32_t ilIndex, uint32_t& line, uint32_t& column, uint32_t& fileIndex) const = 0;
    virtual ErrorCode FinalizeDebugLocations() = 0;
    /// The line at which the kernel starts.
    virtual void SetKernelStartLine(uint32_t line) = 0;
    virtual uint32_t GetKernelStartLine() const = 0;
    /// The index of its file.
    virtual void SetKernelFileIndex(uint32_t fileIndex) = 0;
    virtual uint32_t GetKernelFileIndex() const = 0;
};

} // namespace TARN
