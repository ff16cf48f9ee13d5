// A kernel with a target and a buffer of its own, and a stand-in for the shader that a stage kernel asks about.
#pragma once

#include "compiler/target/stage_binding_info.h"
#include "native/emit/native_emitter.h"
#include "native/kernel/stage_kernels.h"
#include "support/containers/chunk_buffer.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/native/kernel_printer.h"

#include <vector>

namespace TARN
{

/// For the steps that only set a test up.
inline void ExpectOk(ErrorCode status)
{
    EXPECT_EQ(status.word, ErrorCode::Ok().word);
}

struct STestKernelProgram final : CKernelProgram
{
    CShader* GetShader() const override { return shader; }
    SHADER_TYPE GetStage() const override { return stage; }
    const SStageBindingInfo& GetBindingInfo() const override { return bindings; }
    bool WantsInstructionOrigins() const override { return wantsOrigins; }
    std::span<const STypedUAVFormat> GetTypedUAVFormats() const override { return typedViews; }
    bool HasRenderTargets() const override { return hasRenderTargets; }
    bool IsInputIndexed(uint32_t index) const override { return index < indexedInputs.size() && indexedInputs[index]; }

    CShader* shader = nullptr;
    SHADER_TYPE stage = SHADER_TYPE::PIXEL;
    SStageBindingInfo bindings = SStageBindingInfo::FromStageLayout(MakeStageLayout());
    bool wantsOrigins = false;
    bool hasRenderTargets = true;
    std::vector<STypedUAVFormat> typedViews;
    std::vector<bool> indexedInputs;
};

/// A kernel without a shader.
struct STestKernel
{
    explicit STestKernel(RENDER_CORE_FAMILY family) : target(family), kernel(target), emit(kernel)
    {
        EXPECT_TRUE(kernel.Initialize().Succeeded());
        kernel.SetBuffer(&buffer);
    }

    std::span<SNativeWord> Words()
    {
        std::span<SNativeWord> words;
        EXPECT_TRUE(kernel.GetWords(words).Succeeded());
        return words;
    }

    std::string Print() const { return PrintKernel(kernel); }

    CTestTarget target;
    CChunkBuffer buffer;
    CNativeKernel kernel;
    const CNativeEmitter emit;
};

} // namespace TARN
