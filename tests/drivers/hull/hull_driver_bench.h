// Hull shaders for the driver tests, and a model that keeps the record of the kernel that it runs.
#pragma once

#include "drivers/hull/hull_simd_driver.h"

#include "compiler/shader/stages/hull_shader.h"
#include "native/emit/native_emitter.h"
#include "native/kernel/stage_kernels.h"
#include "regalloc/simd_maps/simd_hull_register_map.h"
#include "tests/drivers/urb_messages.h"
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace TARN
{

using Test::AssembleD3D10;
using Test::CompileKernel;
using Test::SCheckedShader;
using Test::SKernelCheck;

/// The driver's assembly over phase code that the test makes: a number of no-op words for each phase.
class CAssemblyBench final : public CHullShaderSimdCompileDriver
{
public:
    CAssemblyBench(const CTarget& target, CHullShader& shader, const SHullShaderKey& key)
        : CHullShaderSimdCompileDriver(target, shader, key, 0), m_shaderProgram(shader)
    {
        m_nativeKernel = CreateSimdNativeKernel(target, m_shaderProgram);
        EXPECT_TRUE(m_nativeKernel);
    }

    /// `instances` threads for each patch and the glue's temporary in `temporary`.
    void Lay(uint32_t instances, uint32_t temporary, uint32_t controlPointWords, std::initializer_list<uint32_t> forkWords)
    {
        m_instanceCount = instances;
        m_singleInstance = instances == 1;
        m_payloadSize = temporary;
        Fill(m_controlPointCode, controlPointWords);
        for (const uint32_t words : forkWords)
        {
            COwnedPtr<CChunkBuffer> buffer = MakeOwned<CChunkBuffer>();
            Fill(*buffer, words);
            EXPECT_TRUE(m_forkPhaseCode.Append(std::move(buffer)));
        }
    }

    std::string Assemble()
    {
        EXPECT_TRUE(MergeForkPhaseCode().Succeeded());
        EXPECT_TRUE(AssembleKernel().Succeeded());
        const uint8_t* code = m_kernelBuffer.GetContiguousData();
        return PrintCode(std::span<const uint8_t>(code, m_kernelBuffer.Size()), m_target.GetPlatform());
    }

private:
    void Fill(CChunkBuffer& buffer, uint32_t words)
    {
        m_nativeKernel->SetBuffer(&buffer);
        for (uint32_t word = 0; word < words; ++word)
            EXPECT_TRUE(CNativeEmitter(*m_nativeKernel).Nop().Succeeded());
        m_nativeKernel->SetBuffer(nullptr);
    }

    CShaderKernelProgram m_shaderProgram;
};

} // namespace TARN
