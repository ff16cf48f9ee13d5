// What the SIMD register maps of the vertex, geometry, hull and domain stages share: the four stage arrays (header,
// position and two clip groups) and two tables whose length the driver gives. These stages run eight lanes wide.
#pragma once

#include "regalloc/simd_maps/simd_register_map.h"

#include <array>

namespace TARN
{

class CSimdRegisterMapVertexPipe : public CSimdRegisterMap
{
public:
    static constexpr uint32_t STAGE_ARRAYS = 4;
    /// Two user clip planes of four values share a payload register.
    static constexpr uint32_t CLIP_PLANE_REGISTERS = 4;

    CSimdRegisterMapVertexPipe(uint32_t file1Count, uint32_t file2Count, uint32_t file3Count, uint32_t tableALength,
                               uint32_t tableBLength, uint32_t arrayCount);

    [[nodiscard]] ErrorCode Initialize() override;

    uint32_t GetStageArrayRegister0(uint32_t index) override { return NumberStageArray(0, index); }
    uint32_t GetStageArrayRegister1(uint32_t index) override { return NumberStageArray(1, index); }
    uint32_t GetStageArrayRegister2(uint32_t index) override { return NumberStageArray(2, index); }
    uint32_t GetStageArrayRegister3(uint32_t index) override { return NumberStageArray(3, index); }

    // The groups of the vertex header of the vertex, domain and geometry stages, one register a channel.
    uint32_t GetHeaderRegister(uint32_t channel) { return GetStageArrayRegister0(channel); }
    uint32_t GetPositionRegister(uint32_t channel) { return GetStageArrayRegister1(channel); }
    uint32_t GetClipGroupRegister(uint32_t group, uint32_t channel)
    {
        return group == 0 ? GetStageArrayRegister2(channel) : group == 1 ? GetStageArrayRegister3(channel) : 0;
    }

    /// The payload register of user clip planes 2i and 2i + 1, by the rank of the enabled planes; 0 beyond the four.
    uint32_t GetClipPlaneRegister(uint32_t index) { return index < CLIP_PLANE_REGISTERS ? GetOrAssign(m_clipPlanes[index]) : 0; }

    uint32_t GetTableALength() const { return m_tableALength; }
    uint32_t GetTableARegister(uint32_t index) { return NumberEntry(m_tableA, index); }
    /// In units of rows.
    uint32_t GetTableBLength() const { return m_tableBLength; }
    uint32_t GetTableBRegister(uint32_t index) { return NumberEntry(m_tableB, index); }

private:
    uint32_t NumberStageArray(uint32_t array, uint32_t index)
    {
        return index < STAGE_ARRAY_LENGTH ? GetOrAssign(m_stageArrays[array][index]) : 0;
    }

    uint32_t m_stageArrays[STAGE_ARRAYS][STAGE_ARRAY_LENGTH];
    std::array<uint32_t, CLIP_PLANE_REGISTERS> m_clipPlanes;
    uint32_t m_tableALength;
    uint32_t m_tableBLength;
    CWordArray m_tableA;
    CWordArray m_tableB;
};

} // namespace TARN
