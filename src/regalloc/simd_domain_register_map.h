// The register map of a domain program on the SIMD path.
#pragma once

#include "regalloc/simd_vertex_pipe_register_map.h"

namespace TARN
{

class CSimdRegisterMapDomain final : public CSimdRegisterMapVertexPipe
{
public:
    CSimdRegisterMapDomain(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount,
                           uint32_t tableBLength)
        : CSimdRegisterMapVertexPipe(file1Count, file2Count, file3Count, 0, tableBLength, arrayCount)
    {
    }
};

} // namespace TARN
