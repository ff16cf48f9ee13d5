// Feeds bytes to the readers of OpenGL program binaries and linkage tables, and compiles what they accept.
// The tool program_binary_seeds writes inputs to start from.
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/opengl_driver.h"

#include <cstdlib>

namespace
{

using namespace TARN;
using namespace TARN::Test;

void TryShader(SHADER_TYPE stage, std::span<const uint8_t> input)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        const auto context = MakeOpenGLContext(family);
        const COpenGLShader shader(context.get(), stage, input);
        if (!shader.Handle())
            return;
        // What could be read can be written.
        if (shader.Binary().empty())
            std::abort();
        shader.Compile(family);
    }
}

void TryLinkageTable(Bytes input)
{
    void* table = nullptr;
    unsigned consumed = 0;
    if (ReadFromStreamVFuncOffsetsOpenGL(table, consumed, input.data(), static_cast<unsigned>(input.size())) &&
        consumed > input.size())
        std::abort();
    DeleteVFuncOffsetsOpenGL(table);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CAllocationWatch watch;
    for (const SHADER_TYPE stage : g_cAllStages)
        TryShader(stage, {data, size});
    TryLinkageTable(Bytes(data, data + size));
    if (watch.LiveBlocks() != 0)
        std::abort();
    return 0;
}
