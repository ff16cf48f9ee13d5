// The register map of a vertex program on the SIMD path, with the registers of the vertex payload and of the vertex output.
#pragma once

#include "regalloc/simd_maps/simd_vertex_pipe_register_map.h"

#include <array>

namespace TARN
{

class CSimdRegisterMapVertex final : public CSimdRegisterMapVertexPipe
{
public:
    /// A 4x4 matrix of the payload takes two registers, two rows each.
    static constexpr uint32_t MATRIX_REGISTERS = 2;
    /// The scratch channels through which an output channel is read for the output write.
    static constexpr uint32_t SCRATCH_VALUES = 9;

    CSimdRegisterMapVertex(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount)
        : CSimdRegisterMapVertexPipe(file1Count, file2Count, file3Count, 0, 0, arrayCount)
    {
        m_positionMatrix.fill(REGISTER_UNASSIGNED);
        m_clipMatrix.fill(REGISTER_UNASSIGNED);
        m_scratch.fill(REGISTER_UNASSIGNED);
        m_selectScratch.fill(REGISTER_UNASSIGNED);
    }

    /// The thread payload header, the first payload register.
    uint32_t GetPayloadHeaderRegister() { return GetCachedRegister1(); }
    /// The handle of the vertex's output entry, which every output write sends as its header.
    uint32_t GetOutputHandleRegister() { return GetOrAssign(m_outputHandle); }
    /// The base that the pipeline adds to the vertex id.
    uint32_t GetVertexIdBaseRegister() { return GetOrAssign(m_vertexIdBase); }
    /// Rows 2j and 2j + 1 of the matrix that transforms the position output, and of the one that makes the clip vector.
    uint32_t GetPositionMatrixRegister(uint32_t index) { return NumberEntry(m_positionMatrix, index); }
    uint32_t GetClipMatrixRegister(uint32_t index) { return NumberEntry(m_clipMatrix, index); }
    /// The tables that give each declared input and output register its rank, when indexed registers leave gaps: the ones
    /// that the SIMD path's indexed input reads and indexed output accesses look up.
    uint32_t GetInputCompactionRegister() { return GetAuxRegisterG(); }
    uint32_t GetOutputCompactionRegister() { return GetAuxRegisterH(); }
    /// Channel `channel` of scratch value `value`; 0 out of range.
    uint32_t GetScratchRegister(uint32_t value, uint32_t channel)
    {
        return value < SCRATCH_VALUES && channel < 4 ? NumberEntry(m_scratch, 4 * value + channel) : 0;
    }
    /// The clamped value of a channel on its way into the vertex header.
    uint32_t GetSelectScratchRegister(uint32_t channel) { return NumberEntry(m_selectScratch, channel); }

private:
    std::array<uint32_t, MATRIX_REGISTERS> m_positionMatrix;
    std::array<uint32_t, MATRIX_REGISTERS> m_clipMatrix;
    std::array<uint32_t, 4 * SCRATCH_VALUES> m_scratch;
    std::array<uint32_t, 4> m_selectScratch;
    uint32_t m_outputHandle = REGISTER_UNASSIGNED;
    uint32_t m_vertexIdBase = REGISTER_UNASSIGNED;
};

} // namespace TARN
