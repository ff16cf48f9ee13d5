// Checks that compile a random program and compare what its kernels compute on the model with what its IL computes.
#pragma once

#include "compiler/shader/stages/pixel_shader.h"
#include "ir/basic_block.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/optimizer.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/random/random_kernel.h"
#include "tests/support/il/random/random_program.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/block_live_in.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/regalloc/compile_allocation_check.h"

#include <gtest/gtest.h>
#include <tarn/output_records.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TARN::Test
{

using enum RENDER_CORE_FAMILY;

inline constexpr uint32_t g_cDrawsPerCompile = 2;

/// What the model says of one compile: empty when every draw computes what the IL computes. `undefinedChannels`, where
/// given, adds up the output channels and words that the draws left out because they depend on what the IL never wrote.
inline std::string CheckCompile(const std::string& program, SHADER_TYPE stage, RENDER_CORE_FAMILY family, OPTIMIZER_LEVEL level,
                                uint32_t seed, bool fusesMultiplyAdd = true, CLIENT client = CLIENT::D3D10,
                                uint32_t* undefinedChannels = nullptr)
{
    SKernelCheck check;
    if (!fusesMultiplyAdd)
        LeaveMultiplyAddsUnfused(check);
    check.family = family;
    check.level = level;
    check.client = client;
    return CheckRandomKernel(
        check, program, stage, seed, g_cDrawsPerCompile, [] { return std::make_unique<CKernelModel>(); }, g_cRandomGroupLanes,
        undefinedChannels);
}

/// Fifty short loops in a row, each of whose compares writes one channel of a register and of a flag and keeps the others.
/// Where such a write was taken to read what its own registers held before, nothing had written them on the way from the
/// entry, so every loop's register and flag lived from there on, all at once: a hull phase spilled them, the flags spread
/// over general registers.
inline std::string ShortLoopsInARow()
{
    std::string program = "MOV r5, l(0)\nMOV o0, v3\n";
    for (uint32_t loop = 0; loop < 50; ++loop)
        program += "MOV r19.x, l(0.0)\nLOOP\nADD r19.x, r19.x, l(0.5)\nCMP_F32.ge r5.z, r19.x, l(1.0)\n"
                   "BREAK_IF.nz r5.z\nEND_LOOP\n";
    return program;
}

/// The kernel model, noting the width of each compute kernel that it runs, as its record gives it.
class CWidthWatchingModel final : public IMachineModel
{
public:
    explicit CWidthWatchingModel(std::vector<uint32_t>& widths) : m_widths(widths) {}
    SMachineResult Run(const SMachineRun& run) override
    {
        const auto& record = *static_cast<const SCompilerOutputComputeShader_LoomA*>(run.output);
        m_widths.push_back(8u << static_cast<uint32_t>(record.simdSize));
        return m_model.Run(run);
    }

private:
    std::vector<uint32_t>& m_widths;
    CKernelModel m_model;
};

/// Compiles a random compute shader of the program with the given thread group on LoomC and LoomD at both levels, with every
/// allocation of each compile checked; each kernel must compute what the IL computes, at the one width given.
inline void ExpectSameOnLoomCAndDAtOneWidth(const std::string& program, uint32_t seed, uint32_t groupLanes, uint32_t width)
{
    for (const RENDER_CORE_FAMILY family : {LOOM_C, LOOM_D})
    {
        for (const OPTIMIZER_LEVEL level : {OPTIMIZER_LEVEL::LEVEL_0, OPTIMIZER_LEVEL::LEVEL_3})
        {
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << ", level " << static_cast<uint32_t>(level));
            SKernelCheck check;
            check.family = family;
            check.level = level;
            CCompileAllocationCheck allocation;
            std::vector<uint32_t> widths;
            uint32_t undefined = 0;
            EXPECT_EQ(CheckRandomKernel(
                          check, program, SHADER_TYPE::COMPUTE, seed, 1,
                          [&widths] { return std::make_unique<CWidthWatchingModel>(widths); }, groupLanes, &undefined),
                      "");
            EXPECT_EQ(undefined, 0u) << "channels depend on what the program never writes";
            EXPECT_EQ(widths, std::vector<uint32_t>{width});
            EXPECT_GT(allocation.CheckedRuns(), 0u);
            EXPECT_EQ(allocation.Faults(), std::vector<std::string>());
        }
    }
}

} // namespace TARN::Test
