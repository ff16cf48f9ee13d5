// The register map of a pixel program at one SIMD width. Besides the SIMD tables it keeps three register sets of the
// inputs: per-sample or per-pass code switches to another set and back, and each set remembers what it numbered.
#pragma once

#include "regalloc/simd_register_map.h"

namespace TARN
{

class CSimdRegisterMapPixel final : public CSimdRegisterMap
{
public:
    static constexpr uint32_t REGISTER_SETS = 3;

    /// (instances, rows) is (1, 1) for SIMD8, (1, 2) for SIMD16 and (2, 2) for SIMD32.
    CSimdRegisterMapPixel(uint32_t instances, uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                          uint32_t arrayCount)
        : CSimdRegisterMap(instances, rows, file1Count, file2Count, file3Count, arrayCount)
    {
    }

    [[nodiscard]] ErrorCode Initialize() override;

    /// Saves the inputs of the active set and brings in what set `set` numbered. Fails for a set beyond the three.
    [[nodiscard]] ErrorCode SwitchRegisterSet(uint32_t set);
    /// The set to use; it becomes the active one while set 0 is.
    void SetActiveRegisterSetHint(uint32_t set);
    uint32_t GetActiveRegisterSet() const { return m_activeSet; }
    uint32_t GetRegisterSetHint() const { return m_setHint; }
    uint32_t GetRegisterSetLength() const { return m_setLength; }
    /// Component `component` of element `element` in saved set 1, numbered on first use.
    uint32_t GetSavedSetRegister(uint32_t element, uint32_t component);
    /// The register of the pixel's position.
    uint32_t GetPixelPositionRegister() { return GetOrAssign(m_pixelPositionRegister); }

private:
    uint32_t m_setHint = 0;
    uint32_t m_activeSet = 0;
    uint32_t m_setLength = 0;
    CWordArray m_savedSets[REGISTER_SETS];
    uint32_t m_pixelPositionRegister = REGISTER_UNASSIGNED;
};

} // namespace TARN
