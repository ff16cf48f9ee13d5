// The register map of a hull program on the SIMD path: two arrays and three single registers of the hull stage, and a
// table of hull elements laid out as the input table is.
#pragma once

#include "regalloc/simd_maps/simd_vertex_pipe_register_map.h"

#include <array>

namespace TARN
{

class CSimdRegisterMapHull : public CSimdRegisterMapVertexPipe
{
public:
    uint32_t GetHullSpecialRegister() override { return GetOrAssign(m_hullSpecialRegister); }
    CSimdRegisterMapHull(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t hullElementCount,
                         uint32_t hullCount, uint32_t tableBLength, uint32_t arrayCount, uint32_t tableALength);

    [[nodiscard]] ErrorCode Initialize() override;

    uint32_t GetHullArrayRegister0(uint32_t index) override { return NumberHullArray(1, index); }
    uint32_t GetHullArrayRegister1(uint32_t index) override { return NumberHullArray(0, index); }
    uint32_t GetHullElementRegister(uint32_t element, uint32_t component, uint32_t half, uint32_t row) override
    {
        return NumberElementEntry(m_hullElements, m_hullElementCount, element, component, half, row);
    }
    uint32_t GetHullRegister0() override { return GetOrAssign(m_hullRegisters[0]); }
    uint32_t GetHullRegister1() override { return GetOrAssign(m_hullRegisters[2]); }
    uint32_t GetHullRegister2() override { return GetOrAssign(m_hullRegisters[1]); }

    // ---- The registers of the hull phases by their roles

    /// The thread payload header, the first payload register.
    uint32_t GetPayloadHeaderRegister() { return GetCachedRegister1(); }
    /// The header element that a patch-constant prologue copies out of the payload header.
    uint32_t GetCopySourceRegister() { return GetHullRegister0(); }
    /// The handle of the patch's output area, which every output message sends as its header.
    uint32_t GetOutputHandleRegister() { return GetAuxRegisterE(); }
    /// The copy of the payload header that the program keeps; the epilogue puts it back.
    uint32_t GetSavedHeaderRegister() { return GetHullRegister2(); }
    /// Each lane's output control point id, and a patch-constant thread's instance within its phase.
    uint32_t GetOutputControlPointIdRegister() { return GetFile15Special(); }
    uint32_t GetPhaseInstanceRegister() { return GetFile16Special(); }
    /// The per-lane slot offsets of an output message.
    uint32_t GetSlotOffsetRegister() { return GetHullRegister1(); }
    /// The compare that closes the loop over groups of eight output control points.
    uint32_t GetLoopFlagRegister() { return GetOrAssign(m_loopFlagRegister); }
    /// OpenGL: the payload register whose elements 2 to 7 carry the tessellation factors.
    uint32_t GetTessFactorPayloadRegister() { return GetOrAssign(m_tessFactorPayloadRegister); }
    /// One thread a patch: the payload register whose elements receive the written header words at the end.
    uint32_t GetPatchHeaderPayloadRegister() { return GetOrAssign(m_patchHeaderPayloadRegister); }
    /// The input control point handles, one register for each eight; the driver gives their count. They are the vertex
    /// handles through which the SIMD path reads the input control points, once the payload declarations have told it how
    /// many there are (SetSecondIndexCount).
    uint32_t GetInputHandleCount() const { return GetTableALength(); }
    uint32_t GetInputHandleRegister(uint32_t index) { return GetSecondIndexRegister(index); }
    /// The output handle of a patch-constant thread, the patch's own, through which the SIMD path also reads the patch's
    /// control points and patch constants.
    uint32_t GetPatchHandleRegister() { return GetHullSpecialRegister(); }
    /// Pair `pair` of the input control points' registers pushed into the payload.
    uint32_t GetPushedInputRegister(uint32_t pair) { return GetOutputRegister(pair, 0, 0, 0); }
    uint32_t GetPushedInputCount() const { return GetFile2Count(); }
    /// The rows from which the output messages build their two data groups.
    static constexpr uint32_t MESSAGE_ROWS = 8;
    uint32_t GetMessageRowRegister(uint32_t row) { return row < MESSAGE_ROWS ? GetOrAssign(m_messageRows[row]) : 0; }
    /// The tables that give each declared input and output register its rank, when relatively indexed registers leave
    /// gaps.
    uint32_t GetInputRemapRegister() { return GetAuxRegisterG(); }
    uint32_t GetOutputRemapRegister() { return GetAuxRegisterH(); }
    /// Component `component` of header row 0 (words 0 to 3) or row 1 (words 4 to 7).
    uint32_t GetHeaderRowRegister(uint32_t row, uint32_t component)
    {
        return row < 2 ? GetSpecialRegister(row == 0 ? HEADER_ROW_0_TABLE : HEADER_ROW_1_TABLE, component) : 0;
    }

    uint32_t GetHullCount() const { return m_hullCount; }
    uint32_t GetHullElementCount() const { return m_hullElementCount; }

private:
    static constexpr uint32_t HULL_ARRAYS = 2;
    /// The special tables that the SIMD path binds as its kinds 6 and 5.
    static constexpr uint32_t HEADER_ROW_0_TABLE = 4;
    static constexpr uint32_t HEADER_ROW_1_TABLE = 5;

    uint32_t NumberHullArray(uint32_t array, uint32_t index)
    {
        return index < STAGE_ARRAY_LENGTH ? GetOrAssign(m_hullArrays[array][index]) : 0;
    }

    uint32_t m_hullCount;
    uint32_t m_hullArrays[HULL_ARRAYS][STAGE_ARRAY_LENGTH];
    uint32_t m_hullRegisters[3] = {REGISTER_UNASSIGNED, REGISTER_UNASSIGNED, REGISTER_UNASSIGNED};
    uint32_t m_hullElementCount;
    CWordArray m_hullElements;
    uint32_t m_hullSpecialRegister = REGISTER_UNASSIGNED;
    uint32_t m_loopFlagRegister = REGISTER_UNASSIGNED;
    uint32_t m_tessFactorPayloadRegister = REGISTER_UNASSIGNED;
    uint32_t m_patchHeaderPayloadRegister = REGISTER_UNASSIGNED;
    std::array<uint32_t, MESSAGE_ROWS> m_messageRows = {REGISTER_UNASSIGNED, REGISTER_UNASSIGNED, REGISTER_UNASSIGNED,
                                                        REGISTER_UNASSIGNED, REGISTER_UNASSIGNED, REGISTER_UNASSIGNED,
                                                        REGISTER_UNASSIGNED, REGISTER_UNASSIGNED};
};

} // namespace TARN
