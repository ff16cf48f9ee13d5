#include "drivers/compile_driver.h"

#include "support/status.h"

namespace TARN
{

ErrorCode CShaderCompileDriver::AppendKernel(CChunkBuffer& destination, CChunkBuffer& source)
{
    if (source.Size() == 0)
        return ErrorCode::Ok();
    const uint32_t seam = destination.Size();
    const uint8_t* code = source.GetContiguousData();
    TARN_TRY_ALLOC(code && destination.Append(code, source.Size()));
    return PatchAppendedKernelJumps(seam, destination);
}

} // namespace TARN
