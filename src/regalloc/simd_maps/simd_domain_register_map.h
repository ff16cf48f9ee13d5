// The register map of a domain program on the SIMD path, with the registers of the domain payload and of the vertex that the
// program writes.
#pragma once

#include "regalloc/simd_maps/simd_vertex_pipe_register_map.h"

#include <array>

namespace TARN
{

class CSimdRegisterMapDomain final : public CSimdRegisterMapVertexPipe
{
public:
    /// `file2Count` counts the input elements of all control points; `patchConstantCount` the patch-constant registers.
    CSimdRegisterMapDomain(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount,
                           uint32_t patchConstantCount)
        : CSimdRegisterMapVertexPipe(file1Count, file2Count, file3Count, 0, patchConstantCount, arrayCount)
    {
        m_scratch.fill(REGISTER_UNASSIGNED);
        m_selectScratch.fill(REGISTER_UNASSIGNED);
    }

    /// The thread payload header, the first payload register.
    uint32_t GetPayloadHeaderRegister() { return GetCachedRegister1(); }
    /// The handle of the vertex's output entry, which every output write sends as its header.
    uint32_t GetOutputHandleRegister() { return GetOrAssign(m_outputHandle); }
    /// LoomD: the patch handles of a thread of two patches, header dword 0 in the lower half and dword 1 in the upper one.
    uint32_t GetSplitHeaderRegister() { return GetOrAssign(m_splitHeader); }
    /// Where a channel of an output is staged on its way into the vertex header.
    uint32_t GetScratchRegister(uint32_t channel) { return channel < 4 ? GetOrAssign(m_scratch[channel]) : 0; }
    /// The clamped value of a channel on its way into the vertex header.
    uint32_t GetSelectScratchRegister(uint32_t channel) { return channel < 4 ? GetOrAssign(m_selectScratch[channel]) : 0; }
    /// The tables that give each declared input and output register its rank, when indexed registers leave gaps.
    uint32_t GetInputCompactionRegister() { return GetAuxRegisterG(); }
    uint32_t GetOutputCompactionRegister() { return GetAuxRegisterH(); }

private:
    std::array<uint32_t, 4> m_scratch;
    std::array<uint32_t, 4> m_selectScratch;
    uint32_t m_outputHandle = REGISTER_UNASSIGNED;
    uint32_t m_splitHeader = REGISTER_UNASSIGNED;
};

} // namespace TARN
