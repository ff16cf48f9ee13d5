/*
 * Plain entry points for clients that hold the compiler and the linkage table as opaque pointers:
 * each casts its pointer back, hands the work on, and reports failure as 0 or not at all.
 */
#include <tarn/client_services.h>

#include "compiler/output/system_thread_entry.h"
#include "compiler/shader/linkage_table.h"
#include "compiler/shader_compiler.h"

namespace TARN
{

void SetClientCallbacks(SClientCallbacks*) {}

int CreateSystemThread(void* compiler, SYSTEM_THREAD_MODE_ENUM mode, SSystemThreadKernelOutput*& output)
{
    SSystemThreadKernelOutput* created = nullptr;
    if (!CreateSystemThreadKernel(static_cast<const CShaderCompiler*>(compiler), mode, created).Succeeded())
    {
        // Whatever a failed creation left is freed here, and the caller's `output` keeps its old
        // value.
        DeleteSystemThreadKernelOutput(created);
        return 0;
    }
    output = created;
    return 1;
}

void DeleteSystemThread(SSystemThreadKernelOutput*& output)
{
    DeleteSystemThreadKernelOutput(output);
}

void UpdateSubroutinesCallBuffer(void* linkageTable, unsigned* callBuffer, unsigned count, unsigned* tableNumbers)
{
    if (linkageTable && callBuffer && tableNumbers)
        (void)static_cast<const CLinkageTable*>(linkageTable)->UpdateCallBuffer(callBuffer, std::span(tableNumbers, count));
}

} // namespace TARN
