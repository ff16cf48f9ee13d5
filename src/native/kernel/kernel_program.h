// What a stage kernel needs to know about the shader that it holds the code of.
#pragma once

#include <tarn/output_common.h>
#include <tarn/shader_type.h>

#include <cstdint>
#include <span>

namespace TARN
{

class CShader;
struct SStageBindingInfo;

class CKernelProgram
{
public:
    /// For the layers above the kernel, which know the class.
    virtual CShader* GetShader() const = 0;
    virtual SHADER_TYPE GetStage() const = 0;
    virtual const SStageBindingInfo& GetBindingInfo() const = 0;
    /// Whether the client wants to know which block each machine word came from.
    virtual bool WantsInstructionOrigins() const = 0;

    /// Indexed by view.
    virtual std::span<const STypedUAVFormat> GetTypedUAVFormats() const { return {}; }

    // Pixel shaders
    virtual bool HasRenderTargets() const { return false; }
    virtual uint32_t GetHighestInput() const { return 0; }
    virtual bool IsInputIndexed(uint32_t /*index*/) const { return false; }

    /// Compute shaders: the word that the kernel hands on to lowering and to the driver.
    virtual uint32_t GetComputeWord() const { return 0; }

protected:
    ~CKernelProgram() = default;
};

} // namespace TARN
