// The register map of a hull program on the SIMD path: two arrays and three single registers of the hull stage, and a
// table of hull elements laid out as the input table is.
#pragma once

#include "regalloc/simd_vertex_pipe_register_map.h"

namespace TARN
{

// Adds the hull stage's registers to those of the vertex pipe. The getters hand their slot to a
// numbering helper instead of reading it, so they are not const and a lookup may change the map.
class CSimdRegisterMapHull : public CSimdRegisterMapVertexPipe
{
public:
    uint32_t GetHullSpecialRegister() override { return GetOrAssign(m_hullSpecialRegister); }
    CSimdRegisterMapHull(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t hullElementCount,
                         uint32_t hullCount, uint32_t tableBLength, uint32_t arrayCount, uint32_t tableALength);

    [[nodiscard]] ErrorCode Initialize() override;

    // The arrays are stored in the opposite order to the accessor names: this one reads array 1
    // and GetHullArrayRegister1 reads array 0. Code that walks m_hullArrays directly must allow
    // for that.
    uint32_t GetHullArrayRegister0(uint32_t index) override { return NumberHullArray(1, index); }
    uint32_t GetHullArrayRegister1(uint32_t index) override { return NumberHullArray(0, index); }
    uint32_t GetHullElementRegister(uint32_t element, uint32_t component, uint32_t half, uint32_t row) override
    {
        return NumberElementEntry(m_hullElements, m_hullElementCount, element, component, half, row);
    }
    uint32_t GetHullRegister0() override { return GetOrAssign(m_hullRegisters[0]); }
    // Slots 1 and 2 are crossed: GetHullRegister1 uses slot 2 and GetHullRegister2 slot 1.
    uint32_t GetHullRegister1() override { return GetOrAssign(m_hullRegisters[2]); }
    uint32_t GetHullRegister2() override { return GetOrAssign(m_hullRegisters[1]); }

    uint32_t GetHullCount() const { return m_hullCount; }
    uint32_t GetHullElementCount() const { return m_hullElementCount; }

private:
    static constexpr uint32_t HULL_ARRAYS = 2;

    uint32_t NumberHullArray(uint32_t array, uint32_t index)
    {
        // An index past the array answers 0 and numbers nothing.
        return index < STAGE_ARRAY_LENGTH ? GetOrAssign(m_hullArrays[array][index]) : 0;
    }

    uint32_t m_hullCount;
    // Unlike the single registers, these have no initializer here, so they must be set to
    // REGISTER_UNASSIGNED before NumberHullArray reads them.
    uint32_t m_hullArrays[HULL_ARRAYS][STAGE_ARRAY_LENGTH];
    uint32_t m_hullRegisters[3] = {REGISTER_UNASSIGNED, REGISTER_UNASSIGNED, REGISTER_UNASSIGNED};
    uint32_t m_hullElementCount;
    CWordArray m_hullElements;
    uint32_t m_hullSpecialRegister = REGISTER_UNASSIGNED;
};

} // namespace TARN
