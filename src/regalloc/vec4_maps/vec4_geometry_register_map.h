// The register map of a geometry program on the vec4 path. Its inputs are the elements of every input vertex, and a
// table of registers covers the input vertices a few at a time.
//
// Besides the banks and grid of every vec4 stage it names the registers of the geometry thread: the payload header, the
// header of the URB writes and the counter of emitted vertices, the two header registers and the two clip-distance
// registers of an output vertex, the registers that collect cut bits or stream ids at run time, and those of the URB
// reads of input vertices and of the invocation counter.
#pragma once

#include "regalloc/vec4_maps/vec4_geometry_base_register_map.h"

#include <array>

namespace TARN
{

/// How the input vertices lie in the input-vertex table.
enum class GEOMETRY_INPUT_LAYOUT : uint32_t
{
    TWO_ROWS_PER_EIGHT = 0, ///< two registers for every eight vertices
    ONE_PER_FOUR = 1,       ///< one register for every four vertices
};

/// Whether the map has an input-vertex table.
enum class GEOMETRY_TABLE_MODE : uint32_t
{
    NONE = 0,
    FIRST = 1,
    SECOND = 2,
};

class CVec4RegisterMapGeometry final : public CVec4RegisterMapGeometryBase
{
public:
    /// Cut bits or stream ids of up to 2048 vertices, a register for each 128 bits.
    static constexpr uint32_t CONTROL_DATA_REGISTERS = 16;
    /// Two user clip planes share a payload register, one a half.
    static constexpr uint32_t CLIP_PLANE_REGISTERS = 4;
    /// The compact ranks of 16 registers a table register, four to a channel.
    static constexpr uint32_t COMPACTION_TABLE_REGISTERS = 2;

    /// The input file has `elementsPerVertex` elements for each of `inputVertexCount` vertices.
    CVec4RegisterMapGeometry(uint32_t rows, uint32_t file1Count, uint32_t elementsPerVertex, uint32_t inputVertexCount,
                             uint32_t file3Count, uint32_t arrayCount, uint32_t layoutMode, GEOMETRY_TABLE_MODE tableMode)
        : CVec4RegisterMapGeometryBase(rows, file1Count, elementsPerVertex * inputVertexCount, file3Count, arrayCount),
          m_inputVertexCount(inputVertexCount), m_layoutMode(layoutMode), m_tableMode(tableMode)
    {
        m_controlData.fill(REGISTER_UNASSIGNED);
        m_clipPlanes.fill(REGISTER_UNASSIGNED);
    }

    [[nodiscard]] ErrorCode Initialize() override;

    uint32_t GetInputVertexCount() const { return m_inputVertexCount; }
    uint32_t GetLayoutMode() const { return m_layoutMode; }
    GEOMETRY_TABLE_MODE GetTableMode() const { return m_tableMode; }
    /// 0 without a table.
    uint32_t GetInputVertexTableLength() const { return m_inputVertexTable.Size(); }
    uint32_t GetInputVertexTableRegister(uint32_t index) { return NumberEntry(m_inputVertexTable, index); }
    /// The first register of the table of input-vertex handles; 0 when the map has none.
    uint32_t GetFirstInputHandleRegister() { return GetInputVertexTableRegister(0); }

    // ---- The payload

    /// The first payload register: the thread's header.
    uint32_t GetThreadHeaderRegister() { return GetCachedRegister1(); }
    uint32_t GetPrimitiveIdPayloadRegister() { return GetOrAssign(m_primitiveIdPayload); }
    /// The register that the IL primitive id reads.
    uint32_t GetPrimitiveIdRegister() { return GetVec4File10Register(); }
    /// The payload register of user clip planes 2i (lower half) and 2i + 1 (upper half); 0 beyond them.
    uint32_t GetClipPlaneRegister(uint32_t index) { return NumberEntry(m_clipPlanes, index); }

    // ---- The output entry

    /// The header of every URB write.
    uint32_t GetUrbHeaderRegister() { return GetAuxRegisterA(); }
    /// At run time: x the vertices emitted so far, y the operand of the invocation atomics, w the next URB offset.
    uint32_t GetCounterRegister() { return GetAuxRegisterB(); }
    /// The first register of an output vertex: x 0, y the render-target array index, z the viewport index, w the point size.
    uint32_t GetHeaderRegisterA() { return GetOrAssign(m_headerA); }
    /// The second: the position.
    uint32_t GetHeaderRegisterB() { return GetOrAssign(m_headerB); }
    /// Clip distances 0-3 and 4-7, distance i in channel i mod 4.
    uint32_t GetClipDistanceLowRegister() { return GetOrAssign(m_clipLow); }
    uint32_t GetClipDistanceHighRegister() { return GetOrAssign(m_clipHigh); }
    /// The registers that collect cut bits or stream ids at run time; 0 beyond them.
    uint32_t GetControlDataRegister(uint32_t index) { return NumberEntry(m_controlData, index); }
    /// x 0x08040201 and y 0x80402010: the eight one-bit masks of a byte.
    uint32_t GetBitSelectRegister() { return GetOrAssign(m_bitSelect); }
    /// The index arithmetic of the control data and the clamps of the header.
    uint32_t GetScratchRegister() { return GetOrAssign(m_scratch); }
    uint32_t GetStreamScratchRegister() { return GetOrAssign(m_streamScratch); }
    /// The flag of the layer's selects and compares.
    uint32_t GetSelectFlagRegister() { return GetFlagRegister(0); }

    // ---- The URB reads of input vertices and the invocation counter

    uint32_t GetReadHeaderRegister() { return GetOrAssign(m_readHeader); }
    uint32_t GetAtomicHeaderRegister() { return GetOrAssign(m_atomicHeader); }
    /// Where a read lands; it also takes a register index loaded at run time (index temporary 0).
    uint32_t GetReadResultRegister() { return GetPairTableRegister(0, 0); }
    /// The second instance of a read in single dispatch.
    uint32_t GetSecondReadRegister() { return GetOrAssign(m_secondRead); }
    /// A vertex index loaded at run time (index temporary 1).
    uint32_t GetVertexIndexRegister() { return GetPairTableRegister(1, 0); }
    /// The compact rank of input, or indexed output, register r: byte r mod 4 of channel (r / 4) mod 4 of table r / 16.
    /// They are the two registers of the input-index and output-index pairs, through which the vec4 path remaps an index.
    uint32_t GetInputCompactionRegister(uint32_t index)
    {
        return index < COMPACTION_TABLE_REGISTERS ? GetInputIndexPair() + index : 0;
    }
    uint32_t GetOutputCompactionRegister(uint32_t index)
    {
        return index < COMPACTION_TABLE_REGISTERS ? GetOutputIndexPair() + index : 0;
    }

private:
    uint32_t m_inputVertexCount;
    uint32_t m_layoutMode;
    GEOMETRY_TABLE_MODE m_tableMode;
    CWordArray m_inputVertexTable;
    std::array<uint32_t, CONTROL_DATA_REGISTERS> m_controlData;
    std::array<uint32_t, CLIP_PLANE_REGISTERS> m_clipPlanes;
    uint32_t m_primitiveIdPayload = REGISTER_UNASSIGNED;
    uint32_t m_headerA = REGISTER_UNASSIGNED;
    uint32_t m_headerB = REGISTER_UNASSIGNED;
    uint32_t m_clipLow = REGISTER_UNASSIGNED;
    uint32_t m_clipHigh = REGISTER_UNASSIGNED;
    uint32_t m_bitSelect = REGISTER_UNASSIGNED;
    uint32_t m_scratch = REGISTER_UNASSIGNED;
    uint32_t m_streamScratch = REGISTER_UNASSIGNED;
    uint32_t m_readHeader = REGISTER_UNASSIGNED;
    uint32_t m_atomicHeader = REGISTER_UNASSIGNED;
    uint32_t m_secondRead = REGISTER_UNASSIGNED;
};

} // namespace TARN
