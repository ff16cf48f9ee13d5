// Measures how the cost of assembling a kernel grows with its length: appending the words, resolving the branches and
// compacting the code.
//
// Each program is a run of nested conditionals and loops around plain arithmetic, the same shape at every length. For each
// generation and length the best of several runs is printed, with the ratio of the longest program to the shortest.
//
//     native_assembly_cost [runs] [short length] [long length] [render core family]
#include "native/emit/native_emitter.h"
#include "native/kernel/native_kernel.h"
#include "support/containers/chunk_buffer.h"
#include "support/status.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/tools/tool_arguments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace
{

using namespace TARN;
using enum RENDER_CORE_FAMILY;

/// Appends about `count` words: blocks of arithmetic, each a conditional with an else or a loop, nested three deep.
ErrorCode EmitProgram(CNativeKernel& kernel, uint32_t count)
{
    const CNativeEmitter emit(kernel);
    uint32_t label = 0;
    const auto body = [&](uint32_t seed) -> ErrorCode {
        TARN_TRY(emit.Add(Grf(10 + seed % 8).D(), Grf(20).D(), Imm(static_cast<int32_t>(seed % 100))));
        TARN_TRY(emit.Mov(Grf(30 + seed % 4), Grf(40)));
        return emit.Mul(Grf(50).F(), Grf(51).F(), Grf(52 + seed % 3).F());
    };
    for (uint32_t seed = 0; kernel.GetInstructionCount() < count; ++seed)
    {
        if (seed % 2 == 0)
        {
            const uint32_t other = ++label, close = ++label, after = ++label;
            TARN_TRY(emit.If(other, close));
            TARN_TRY(body(seed));
            TARN_TRY(emit.Else(close));
            TARN_TRY(kernel.AddLabel(other));
            TARN_TRY(body(seed + 1));
            TARN_TRY(kernel.AddLabel(close));
            TARN_TRY(emit.EndIf(after));
            TARN_TRY(kernel.AddLabel(after));
        }
        else
        {
            const uint32_t head = ++label, close = ++label, exit = ++label;
            TARN_TRY(kernel.AddLabel(head));
            TARN_TRY(body(seed));
            TARN_TRY(emit.Branch(NATIVE_OPCODE::BREAK, {close, exit}));
            TARN_TRY(body(seed + 1));
            TARN_TRY(kernel.AddLabel(close));
            TARN_TRY(emit.Branch(NATIVE_OPCODE::END_LOOP, {head}));
            TARN_TRY(kernel.AddLabel(exit));
        }
        TARN_TRY(kernel.RecordBlockEnd());
    }
    return ErrorCode::Ok();
}

/// `codeSize` receives the bytes of the compacted code.
ErrorCode Assemble(RENDER_CORE_FAMILY family, uint32_t count, uint32_t& codeSize)
{
    CTestTarget target(family);
    CChunkBuffer buffer;
    CNativeKernel kernel(target);
    TARN_TRY(kernel.Initialize());
    kernel.SetBuffer(&buffer);
    TARN_TRY(EmitProgram(kernel, count));
    TARN_TRY(kernel.ResolveBranches());
    TARN_TRY(kernel.Compact());
    codeSize = kernel.GetCodeSize();
    return ErrorCode::Ok();
}

/// The best of `runs` runs, in microseconds; negative when assembly fails.
double BestTime(RENDER_CORE_FAMILY family, uint32_t count, uint32_t runs, uint32_t& codeSize)
{
    double best = 0;
    for (uint32_t run = 0; run < runs; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!Assemble(family, count, codeSize).Succeeded())
            return -1;
        const std::chrono::duration<double, std::micro> time = std::chrono::steady_clock::now() - start;
        best = run == 0 ? time.count() : std::min(best, time.count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t runs = 20;
    uint32_t shortLength = 1000;
    uint32_t longLength = 16000;
    auto familyNumber = static_cast<uint32_t>(UNKNOWN);
    if (const std::optional<int> stop = Test::ReadToolNumbers(argc, argv,
                                                              {{"runs", runs},
                                                               {"short length", shortLength},
                                                               {"long length", longLength},
                                                               {"render core family", familyNumber, 0}}))
        return *stop;
    const auto onlyFamily = static_cast<RENDER_CORE_FAMILY>(familyNumber);
    int result = EXIT_SUCCESS;
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B, LOOM_C, LOOM_D})
    {
        if (onlyFamily != UNKNOWN && family != onlyFamily)
            continue;
        uint32_t codeSize = 0;
        const double shortTime = BestTime(family, shortLength, runs, codeSize);
        const double longTime = BestTime(family, longLength, runs, codeSize);
        if (shortTime < 0 || longTime < 0)
        {
            std::printf("family %u: assembly failed\n", static_cast<unsigned>(family));
            result = EXIT_FAILURE;
            continue;
        }
        std::printf("family %u: %u words %.0f us, %u words %.0f us (%u bytes compacted), ratio %.2f\n",
                    static_cast<unsigned>(family), shortLength, shortTime, longLength, longTime, codeSize, longTime / shortTime);
    }
    return result;
}
