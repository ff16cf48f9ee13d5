// The register map of a domain program on the vec4 path, with the registers of the domain payload, of the patch reads and
// of the vertex that the program writes.
#pragma once

#include "regalloc/vec4_maps/vec4_tessellation_register_map.h"

#include <array>

namespace TARN
{

class CVec4RegisterMapDomain final : public CVec4RegisterMapTessellation
{
public:
    /// Two user clip planes share a payload register, one a half.
    static constexpr uint32_t CLIP_PLANE_REGISTERS = 4;
    /// The ranks of 16 registers a table register, four to a channel.
    static constexpr uint32_t RANK_TABLE_REGISTERS = 2;

    /// `file2Count` counts the input registers of all control points; `patchConstantCount` the patch-constant pairs.
    CVec4RegisterMapDomain(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t arrayCount,
                           uint32_t patchConstantCount)
        : CVec4RegisterMapTessellation(1, file1Count, file2Count, file3Count, arrayCount, patchConstantCount)
    {
        m_clipPlanes.fill(REGISTER_UNASSIGNED);
    }

    /// The thread payload header, the first payload register.
    uint32_t GetPayloadHeaderRegister() { return GetCachedRegister1(); }
    /// The patch's entry handles: channel w of the lower half the handle, of the upper half the primitive id.
    uint32_t GetPatchHandleRegister() { return GetOrAssign(m_patchHandle); }
    /// The header of the output writes, and that of the patch reads.
    uint32_t GetUrbWriteHeaderRegister() { return GetOrAssign(m_writeHeader); }
    uint32_t GetUrbReadHeaderRegister() { return GetOrAssign(m_readHeader); }
    /// The payload register of the user clip planes of ranks 2i (lower half) and 2i + 1 (upper half); 0 beyond the four.
    uint32_t GetClipPlaneRegister(uint32_t index) { return index < CLIP_PLANE_REGISTERS ? GetOrAssign(m_clipPlanes[index]) : 0; }
    /// The vertex header (x 0, y render-target array index, z viewport index, w point size) and the position.
    uint32_t GetVertexHeaderRegister() { return GetOrAssign(m_vertexHeader); }
    uint32_t GetPositionRegister() { return GetOrAssign(m_position); }
    /// Clip distances 0-3 (group 0) and 4-7 (group 1).
    uint32_t GetClipDistanceRegister(uint32_t group) { return group == 0 ? GetOrAssign(m_clipLow) : GetOrAssign(m_clipHigh); }
    /// The rank tables of indexed inputs and outputs that leave gaps: byte r mod 4 of channel (r / 4) mod 4 of table r / 16.
    /// They are the registers of the input-index and output-index pairs, through which the vec4 path remaps an index.
    uint32_t GetInputRankRegister(uint32_t index) { return index < RANK_TABLE_REGISTERS ? GetInputIndexPair() + index : 0; }
    uint32_t GetOutputRankRegister(uint32_t index) { return index < RANK_TABLE_REGISTERS ? GetOutputIndexPair() + index : 0; }
    /// (0, 0, 0, 1), the start value of every output; also the scratch of the layer-index clamp.
    uint32_t GetStartValueRegister() { return GetGridRegister(0, 0); }
    /// The slot register through which output `slot` reaches a write; 0 beyond the bank.
    uint32_t GetSlotRegister(uint32_t slot) { return GetBankRegister(0, slot); }
    /// Index temporary 0 or 1 of the vec4 path, which the patch reads take their indices in.
    uint32_t GetOperandTemporary(uint32_t index) { return GetPairTableRegister(index, 0); }

private:
    std::array<uint32_t, CLIP_PLANE_REGISTERS> m_clipPlanes;
    uint32_t m_patchHandle = REGISTER_UNASSIGNED;
    uint32_t m_writeHeader = REGISTER_UNASSIGNED;
    uint32_t m_readHeader = REGISTER_UNASSIGNED;
    uint32_t m_vertexHeader = REGISTER_UNASSIGNED;
    uint32_t m_position = REGISTER_UNASSIGNED;
    uint32_t m_clipLow = REGISTER_UNASSIGNED;
    uint32_t m_clipHigh = REGISTER_UNASSIGNED;
};

} // namespace TARN
