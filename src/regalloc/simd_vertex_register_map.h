// The register map of a vertex program on the SIMD path.
#pragma once

#include "regalloc/simd_vertex_pipe_register_map.h"

namespace TARN
{

class CSimdRegisterMapVertex final : public CSimdRegisterMapVertexPipe
{
public:
    CSimdRegisterMapVertex(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount)
        : CSimdRegisterMapVertexPipe(file1Count, file2Count, file3Count, 0, 0, arrayCount)
    {
    }
};

} // namespace TARN
