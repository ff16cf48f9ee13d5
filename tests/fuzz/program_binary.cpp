// Feeds bytes to the readers of OpenGL program binaries and linkage tables, and compiles what they accept.
// The tool program_binary_seeds writes inputs to start from.
#include "compiler/shader/linkage_table.h"
#include "il/linkage_decl.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/opengl_driver.h"

#include <cstdlib>
#include <vector>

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

/// Binds each table to every instance that a shader can have, in a call buffer of just the slots of the table's own layout.
void FillCallBuffer(void* table)
{
    const auto& linkage = *static_cast<const CLinkageTable*>(table);
    uint32_t slotCount = 0;
    // What could be read can be written.
    if (!linkage.GetOwnSlotCount(slotCount))
        std::abort();
    std::vector<unsigned> callBuffer(slotCount * g_cCallBufferSlotWords);
    for (const SLinkageRecord& record : linkage.Records())
    {
        std::vector<unsigned> tableNumbers(CShaderInterfaceDecl::MaxInterfaces, record.tableNumber);
        UpdateSubroutinesCallBuffer(table, callBuffer.data(), static_cast<unsigned>(tableNumbers.size()), tableNumbers.data());
    }
}

void TryLinkageTable(Bytes input)
{
    void* table = nullptr;
    unsigned consumed = 0;
    if (ReadFromStreamVFuncOffsetsOpenGL(table, consumed, input.data(), static_cast<unsigned>(input.size())))
    {
        if (consumed > input.size())
            std::abort();
        if (table)
            FillCallBuffer(table);
    }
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
