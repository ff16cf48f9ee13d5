// The register map of a geometry program on the SIMD path: the inputs of every input vertex, the handles of the input
// vertices and of the output entry, the user clip planes, and the registers through which the program counts its vertices
// and builds its control data.
#pragma once

#include "regalloc/simd_maps/simd_vertex_pipe_register_map.h"

#include <algorithm>
#include <array>

namespace TARN
{

class CSimdRegisterMapGeometry final : public CSimdRegisterMapVertexPipe
{
public:
    /// One register for each dword of control data: 2048 cut bits or 1024 stream ids.
    static constexpr uint32_t CONTROL_DATA_REGISTERS = 64;
    /// The scratch channels through which an output channel is read for the vertex header.
    static constexpr uint32_t SCRATCH_VALUES = 9;

    /// `inputHandleCount` is the number of input vertices whose entry handles the payload carries (0 when it carries their
    /// attributes).
    CSimdRegisterMapGeometry(uint32_t file1Count, uint32_t elementsPerVertex, uint32_t inputVertexCount, uint32_t file3Count,
                             uint32_t arrayCount, uint32_t inputHandleCount)
        : CSimdRegisterMapVertexPipe(file1Count, elementsPerVertex * inputVertexCount, file3Count, inputHandleCount, 0,
                                     arrayCount)
    {
        SetSecondIndexCount(inputHandleCount);
        m_controlData.fill(REGISTER_UNASSIGNED);
        m_scratch.fill(REGISTER_UNASSIGNED);
        m_selectScratch.fill(REGISTER_UNASSIGNED);
    }

    /// The thread payload header, the first payload register.
    uint32_t GetPayloadHeaderRegister() { return GetCachedRegister1(); }
    /// The handles of the thread's output entries, which every output write sends as its header.
    uint32_t GetOutputHandleRegister() { return GetOrAssign(m_outputHandle); }
    /// The entry handles of the input vertices, by vertex, when the payload carries them.
    uint32_t GetInputHandleCount() const { return GetSecondIndexCount(); }
    uint32_t GetInputHandleRegister(uint32_t vertex) { return GetSecondIndexRegister(vertex); }
    /// Channel `channel` of pushed input element `element`: the elements of each input vertex follow each other.
    uint32_t GetInputVertexRegister(uint32_t element, uint32_t channel) { return GetOutputRegister(element, channel, 0, 0); }

    /// The slot offset of the next vertex write, when the vertex count is known only at run time.
    uint32_t GetWriteOffsetRegister() { return GetOrAssign(m_writeOffset); }
    /// The vertices emitted so far, at run time.
    uint32_t GetVertexCountRegister() { return GetOrAssign(m_vertexCount); }
    /// A second counter that the prologue clears with the vertex count.
    uint32_t GetSecondCounterRegister() { return GetOrAssign(m_secondCounter); }
    /// The index of the vertex that a control-data update describes, and the update's byte offset of each lane.
    uint32_t GetVertexIndexRegister() { return GetOrAssign(m_vertexIndex); }
    uint32_t GetControlDataHelperRegister() { return GetOrAssign(m_controlDataHelper); }
    /// Dword `index` of the control data; 0 beyond the table.
    uint32_t GetControlDataRegister(uint32_t index) { return NumberEntry(m_controlData, index); }

    /// Channel `channel` of scratch value `value`; 0 out of range.
    uint32_t GetScratchRegister(uint32_t value, uint32_t channel)
    {
        return value < SCRATCH_VALUES && channel < 4 ? NumberEntry(m_scratch, 4 * value + channel) : 0;
    }
    /// The clamped value of a channel on its way into the vertex header.
    uint32_t GetSelectScratchRegister(uint32_t channel) { return NumberEntry(m_selectScratch, channel); }

private:
    std::array<uint32_t, CONTROL_DATA_REGISTERS> m_controlData;
    std::array<uint32_t, 4 * SCRATCH_VALUES> m_scratch;
    std::array<uint32_t, 4> m_selectScratch;
    uint32_t m_outputHandle = REGISTER_UNASSIGNED;
    uint32_t m_writeOffset = REGISTER_UNASSIGNED;
    uint32_t m_vertexCount = REGISTER_UNASSIGNED;
    uint32_t m_secondCounter = REGISTER_UNASSIGNED;
    uint32_t m_vertexIndex = REGISTER_UNASSIGNED;
    uint32_t m_controlDataHelper = REGISTER_UNASSIGNED;
};

} // namespace TARN
