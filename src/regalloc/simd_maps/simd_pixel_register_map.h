// The register map of a pixel program at one SIMD width. Besides the SIMD tables it keeps three register sets of the
// inputs: per-sample or per-pass code switches to another set and back, and each set remembers what it numbered.
#pragma once

#include "ir/kinds/markers/payload_usage.h"
#include "regalloc/simd_maps/simd_register_map.h"

#include <algorithm>

namespace TARN
{

class CSimdRegisterMapPixel final : public CSimdRegisterMap
{
public:
    static constexpr uint32_t REGISTER_SETS = 3;

    /// The kernel keeps the SIMD8, SIMD16 and SIMD32 programs as its variants 0, 1 and 2.
    uint32_t GetFunctionTableChannel() const override { return static_cast<uint32_t>(GetSimdMode()); }

    /// (instances, rows) is (1, 1) for SIMD8, (1, 2) for SIMD16 and (2, 2) for SIMD32.
    CSimdRegisterMapPixel(uint32_t instances, uint32_t rows, uint32_t file1Count, uint32_t file2Count, uint32_t file3Count,
                          uint32_t arrayCount)
        : CSimdRegisterMap(instances, rows, file1Count, file2Count, file3Count, arrayCount)
    {
        for (std::span<uint32_t> table : {std::span<uint32_t>(m_halfRegisters), std::span<uint32_t>(m_barycentricRegisters),
                                          std::span<uint32_t>(m_singleValues), std::span<uint32_t>(m_attributes)})
            std::fill(table.begin(), table.end(), REGISTER_UNASSIGNED);
    }

    [[nodiscard]] ErrorCode Initialize() override;
    /// Also the payload registers of the second half.
    [[nodiscard]] ErrorCode CollectUpperInstanceRegisters(CBitVector& upper) const override;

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

    // The thread payload of a pixel program. Each getter numbers its entry on first use; an index out of range gives 0
    // and numbers nothing. A half is that of GetOverrideValue: 0 or 1.

    static constexpr uint32_t HALVES = 2;
    static constexpr uint32_t REGISTER_PAIRS = g_cFile7RegisterCount;
    static constexpr uint32_t ATTRIBUTE_INPUTS = 32;

    /// The six groups of barycentric registers, each two registers a row for every component.
    enum class BARYCENTRIC_GROUP : uint32_t
    {
        A = 0,
        B = 1,
        C = 2,
        D = 3,
        E = 4,
        F = 5,
    };
    static constexpr uint32_t BARYCENTRIC_GROUPS = 6;
    /// The registers of which the payload holds one for each half.
    enum class HALF_TABLE : uint32_t
    {
        PAYLOAD = 0,         ///< the shared words of the half
        PIXEL_DEPTH = 1,     ///< the interpolated depth
        POSITION_W = 2,      ///< the interpolated w of the position
        POSITION_OFFSET = 3, ///< the offsets of the position within the pixel
        COVERAGE_MASK = 4,   ///< the input coverage mask
        LIVE_PIXELS = 5,     ///< which lanes are still alive
        SAMPLE_BIT = 6,      ///< by instance: the bit of the lane's sample in a coverage mask
        FOG_VALUE = 7,       ///< the interpolated fog input, then the fog factor
        CONDITION = 8,       ///< by instance: the lane condition that one prologue step writes and the next reads
        W_VALUE = 9,         ///< the w of an OpenGL position: the reciprocal of the interpolated 1/w
        PAYLOAD_COPY = 10,   ///< a copy of the shared words, taken before the live-pixel mask is read from them
    };
    static constexpr uint32_t HALF_TABLES = 11;
    /// The payload values of which a thread has one: usages PIXEL_SAMPLE_POSITIONS to PIXEL_BLEND_STATE.
    static constexpr uint32_t SINGLE_VALUES = 8;

    uint32_t GetHeaderRegister() { return GetCachedRegister1(); }
    uint32_t GetFogValueRegister(uint32_t half) { return GetHalfRegister(HALF_TABLE::FOG_VALUE, half); }
    /// A bank's message header is made from the shared words of the payload half of that bank, whose element 7 holds the
    /// half's pixel mask.
    uint32_t GetIndexedAuxSourceRegister(uint32_t instance) override
    {
        return GetHalfRegister(HALF_TABLE::PAYLOAD, GetOverrideValue(instance));
    }
    uint32_t GetHalfRegister(HALF_TABLE table, uint32_t half)
    {
        return half < HALVES ? GetOrAssign(m_halfRegisters[static_cast<uint32_t>(table) * HALVES + half]) : 0;
    }
    uint32_t GetBarycentricRegister(BARYCENTRIC_GROUP group, uint32_t half, uint32_t component)
    {
        if (half >= HALVES || component >= 4)
            return 0;
        return GetOrAssign(m_barycentricRegisters[(static_cast<uint32_t>(group) * HALVES + half) * 4 + component]);
    }
    /// One of the usages that a thread has once; 0 for another usage. The sample table and the centroid coverage word are
    /// the map's second and third region registers.
    uint32_t GetSingleValueRegister(PAYLOAD_USAGE usage);
    /// Ignored for the two that are region registers.
    void SetSingleValueRegister(PAYLOAD_USAGE usage, uint32_t number);
    /// Entries 2k and 2k+1 of a pair are set to the same register by the payload declarations. The pairs are the file-7
    /// registers, so that the constant registers that the SIMD path reads are those that the payload fills.
    uint32_t GetRegisterPairRegister(uint32_t entry) { return entry < REGISTER_PAIRS ? GetFile7Register(entry) : 0; }
    void SetRegisterPairRegister(uint32_t entry, uint32_t number)
    {
        if (entry < REGISTER_PAIRS)
            SetFile7Register(entry, number);
    }
    /// The attribute of input `input`: pair 0 holds x and y, pair 1 z and w.
    uint32_t GetAttributeRegister(uint32_t input, uint32_t pair)
    {
        return input < ATTRIBUTE_INPUTS && pair < 2 ? GetOrAssign(m_attributes[input * 2 + pair]) : 0;
    }
    /// The colour working table, through which output values pass on the way into a render-target write: the
    /// source-channel registers, by slot.
    uint32_t GetWorkingRegister(uint32_t slot, uint32_t component, uint32_t instance, uint32_t row = 0)
    {
        return GetSourceChannelRegister(slot, component, instance, row);
    }
    /// Row 0 of a working slot's component stands for the given register, which is then read in place.
    void SetWorkingRegister(uint32_t slot, uint32_t component, uint32_t instance, uint32_t number)
    {
        SetSourceChannelRegister(slot, component, instance, number);
    }
    /// The interpolated-value table, through which input values pass: the destination-channel registers of slot 0.
    uint32_t GetInterpolatedValueRegister(uint32_t component, uint32_t instance, uint32_t row = 0)
    {
        return GetDestinationChannelRegister(0, component, instance, row);
    }
    /// The word that the centroid fix-up joins with the payload's pixel mask, and whose elements address the
    /// interpolator's per-sample request: the payload's single register of the fix-up, which the hardware fills.
    uint32_t GetInterpolationReferenceRegister() { return GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_CENTROID_FIXUP); }
    /// The word whose flag opens the spin-wait block of a thread, and the register that each pass of its loop reads.
    uint32_t GetSpinWaitGateRegister() { return GetOrAssign(m_spinWaitGateRegister); }
    uint32_t GetSpinWaitReadRegister() { return GetOrAssign(m_spinWaitReadRegister); }
    /// The sample index that an interpolator message at a sample reads from a register, shared by the thread.
    uint32_t GetMessageIndexRegister() { return GetOrAssign(m_messageIndexRegister); }
    /// Registers that the payload declarations add to the input and output areas.
    void CountInputAreaRegister() { ++m_inputAreaCount; }
    void CountOutputAreaRegister() { ++m_outputAreaCount; }
    uint32_t GetInputAreaCount() const { return m_inputAreaCount; }
    uint32_t GetOutputAreaCount() const { return m_outputAreaCount; }

private:
    uint32_t m_setHint = 0;
    uint32_t m_activeSet = 0;
    uint32_t m_setLength = 0;
    CWordArray m_savedSets[REGISTER_SETS];
    uint32_t m_pixelPositionRegister = REGISTER_UNASSIGNED;
    std::array<uint32_t, HALF_TABLES * HALVES> m_halfRegisters;
    std::array<uint32_t, BARYCENTRIC_GROUPS * HALVES * 4> m_barycentricRegisters;
    std::array<uint32_t, SINGLE_VALUES> m_singleValues;
    std::array<uint32_t, ATTRIBUTE_INPUTS * 2> m_attributes;
    uint32_t m_spinWaitGateRegister = REGISTER_UNASSIGNED;
    uint32_t m_spinWaitReadRegister = REGISTER_UNASSIGNED;
    uint32_t m_messageIndexRegister = REGISTER_UNASSIGNED;
    uint32_t m_inputAreaCount = 0;
    uint32_t m_outputAreaCount = 0;
};

} // namespace TARN
