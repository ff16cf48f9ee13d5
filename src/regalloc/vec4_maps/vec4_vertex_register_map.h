// The register map of a vertex program on the vec4 path: the banks and grid of every vec4 stage, and the registers of the
// vertex payload, of the vertex header and of the output write.
#pragma once

#include "regalloc/vec4_maps/vec4_register_map.h"

#include <array>

namespace TARN
{

class CVec4RegisterMapVertex final : public CVec4RegisterMap
{
public:
    /// The vertex header, the position and the two registers of clip distances 0-3 and 4-7, written first.
    static constexpr uint32_t HEADER_REGISTERS = 4;
    static constexpr uint32_t HEADER = 0;
    static constexpr uint32_t POSITION = 1;
    static constexpr uint32_t CLIP_DISTANCES_LOW = 2;
    static constexpr uint32_t CLIP_DISTANCES_HIGH = 3;
    /// Two user clip planes share a payload register, one a half.
    static constexpr uint32_t CLIP_PLANE_REGISTERS = 4;
    /// A 4x4 matrix of the payload takes two registers, two rows each.
    static constexpr uint32_t MATRIX_REGISTERS = 2;
    /// The input-mask codes of 32 inputs a register.
    static constexpr uint32_t INPUT_MASK_REGISTERS = 2;
    /// The compact ranks of 16 registers a selector register, four to a channel.
    static constexpr uint32_t INDEX_SELECTOR_REGISTERS = 2;
    static constexpr uint32_t ATTRIBUTE_SCRATCH_REGISTERS = 3;

    CVec4RegisterMapVertex(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount)
        : CVec4RegisterMap(1, file1Count, file2Count, file3Count, arrayCount)
    {
        SetBankLength(STAGE_BANK_LENGTH);
        m_header.fill(REGISTER_UNASSIGNED);
        m_clipPlanes.fill(REGISTER_UNASSIGNED);
        m_positionMatrix.fill(REGISTER_UNASSIGNED);
        m_clipMatrix.fill(REGISTER_UNASSIGNED);
        m_inputMasks.fill(REGISTER_UNASSIGNED);
        m_attributeScratch.fill(REGISTER_UNASSIGNED);
    }

    /// The thread payload header, the first payload register: the header of every output write.
    uint32_t GetPayloadHeaderRegister() { return GetCachedRegister1(); }
    /// HEADER, POSITION, CLIP_DISTANCES_LOW or CLIP_DISTANCES_HIGH; 0 beyond them.
    uint32_t GetVertexHeaderRegister(uint32_t index) { return NumberEntry(m_header, index); }
    /// The payload register of user clip planes 2i (lower half) and 2i + 1 (upper half).
    uint32_t GetClipPlaneRegister(uint32_t index) { return NumberEntry(m_clipPlanes, index); }
    /// Rows 2j and 2j + 1 of the matrix that transforms the position output.
    uint32_t GetPositionMatrixRegister(uint32_t index) { return NumberEntry(m_positionMatrix, index); }
    /// Rows 2j and 2j + 1 of the matrix that makes the clip vertex from the input position.
    uint32_t GetClipMatrixRegister(uint32_t index) { return NumberEntry(m_clipMatrix, index); }
    /// The viewport's scale and offset (both halves), and its depth values (lower half).
    uint32_t GetViewportRegister() { return GetOrAssign(m_viewport); }
    uint32_t GetViewportDepthRegister() { return GetOrAssign(m_viewportDepth); }
    /// The depth scale of a program without functions.
    uint32_t GetDepthScaleRegister() { return GetOrAssign(m_depthScale); }
    /// The base that the pipeline adds to the special input.
    uint32_t GetSpecialInputRegister() { return GetOrAssign(m_specialInput); }
    /// Per input, a byte that says how the OpenGL prologue converts it, for inputs 32i to 32i + 31.
    uint32_t GetInputMaskRegister(uint32_t index) { return NumberEntry(m_inputMasks, index); }
    /// A scratch register of the epilogue: the clip vertex, the window position and the padding of an odd output chunk.
    uint32_t GetClipVertexRegister() { return GetOrAssign(m_clipVertex); }
    /// The compare flag of the epilogue and the prologue.
    uint32_t GetCompareFlagRegister() { return GetFlagRegister(0); }
    /// The compact rank of input, or output, register r: byte r mod 4 of channel (r / 4) mod 4 of selector r / 16.
    /// They are the two registers of the input-index and output-index pairs, through which the vec4 path remaps an index.
    uint32_t GetInputIndexSelectorRegister(uint32_t index)
    {
        return index < INDEX_SELECTOR_REGISTERS ? GetInputIndexPair() + index : 0;
    }
    uint32_t GetOutputIndexSelectorRegister(uint32_t index)
    {
        return index < INDEX_SELECTOR_REGISTERS ? GetOutputIndexPair() + index : 0;
    }
    /// The scratch registers of the attribute conversions and the input mask tests.
    uint32_t GetAttributeScratchRegister(uint32_t index) { return NumberEntry(m_attributeScratch, index); }

private:
    std::array<uint32_t, HEADER_REGISTERS> m_header;
    std::array<uint32_t, CLIP_PLANE_REGISTERS> m_clipPlanes;
    std::array<uint32_t, MATRIX_REGISTERS> m_positionMatrix;
    std::array<uint32_t, MATRIX_REGISTERS> m_clipMatrix;
    std::array<uint32_t, INPUT_MASK_REGISTERS> m_inputMasks;
    std::array<uint32_t, ATTRIBUTE_SCRATCH_REGISTERS> m_attributeScratch;
    uint32_t m_viewport = REGISTER_UNASSIGNED;
    uint32_t m_viewportDepth = REGISTER_UNASSIGNED;
    uint32_t m_depthScale = REGISTER_UNASSIGNED;
    uint32_t m_specialInput = REGISTER_UNASSIGNED;
    uint32_t m_clipVertex = REGISTER_UNASSIGNED;
};

} // namespace TARN
