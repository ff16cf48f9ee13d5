// Builds the align16 words: the three-source format, and the two-source format with swizzles and write masks.
#pragma once

#include "native/encoding/native_encoder.h"

namespace TARN
{

class CNative3SrcEncoder final : public CNativeEncoder
{
public:
    explicit CNative3SrcEncoder(const SNativeLayout& layout) : CNativeEncoder(layout) { Reset(); }

    // The two-source format in align16

    void Reset() override { m_word = m_layout->align16.nop; }
    void ResetAsSend() override { m_word = m_layout->align16.send; }
    void SetQuarterControl(uint32_t quarter) override { m_word.Set(NATIVE_FIELD::QUARTER_CONTROL, quarter); }
    /// Keeps the write mask and the stride.
    void SetDestination(NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type) override;
    void SetDestinationIndirect(NATIVE_FILE file, uint32_t addressSubregister, int32_t offset, NATIVE_TYPE type) override;
    /// Vertical stride 8. An align16 source cannot be narrowed, so the view is not used.
    void SetSourceIndirect(uint32_t source, NATIVE_FILE file, uint32_t addressSubregister, int32_t offset, NATIVE_TYPE type,
                           SElementView view = {}) override;
    /// LoomC and later: names a special accumulator in place of the swizzle or write mask. NONE changes nothing.
    void SetSource0SwizzleCode(SPECIAL_ACCUMULATOR accumulator);
    void SetDestinationWriteMaskCode(SPECIAL_ACCUMULATOR accumulator);

    // The three-source format, whose operands are all general registers

    void ResetThreeSource() { m_word = g_cThreeSourceTemplate; }
    void SetFlagRegister3(uint32_t flag);

    void SetDestination3(uint32_t number, uint32_t subregister, NATIVE_TYPE type, SElementView view);
    void SetDestination3Plain(uint32_t number, uint32_t subregister, NATIVE_TYPE type);
    void SetDestination3Type(NATIVE_TYPE type) { m_word.Set(m_layout->destination3Type, MapThreeSourceType(type)); }
    void SetDestination3Subregister(uint32_t byteOffset);
    void SetDestination3WriteMask(uint32_t mask) { m_word.Set(NATIVE_FIELD::DESTINATION3_WRITE_MASK, mask); }
    /// LoomC and later: names a special accumulator in place of the write mask.
    void SetDestination3WriteMaskCode(SPECIAL_ACCUMULATOR accumulator);

    void SetSource3(uint32_t source, uint32_t number, uint32_t subregister, NATIVE_TYPE type);
    void SetSource3Narrowed(uint32_t source, uint32_t number, uint32_t subregister, NATIVE_TYPE type, SElementView view);
    /// Before LoomC the sources share one type. From then on sources 1 and 2 can only differ by being half floats.
    void SetSource3Type(uint32_t source, NATIVE_TYPE type);
    /// The absolute-value modifier.
    void SetSourceModifierA(uint32_t source, bool abs);
    /// The negate modifier.
    void SetSourceModifierB(uint32_t source, bool negate);
    /// Gives every channel the one element at the subregister.
    void SetSourceReplicate(uint32_t source, bool replicate);
    void SetSource3Swizzle(uint32_t source, uint32_t swizzle);
    /// LoomC and later: names a special accumulator in place of the swizzle.
    void SetSource3SwizzleCode(uint32_t source, SPECIAL_ACCUMULATOR accumulator);

private:
    /// The code that names `accumulator` in place of a swizzle or write mask, from LoomC on. The three-source fields have a
    /// code for NONE as well; the two-source fields have none, and NONE leaves them as they are.
    std::optional<uint32_t> AccumulatorCode(SPECIAL_ACCUMULATOR accumulator) const;
    std::optional<uint32_t> TwoSourceAccumulatorCode(SPECIAL_ACCUMULATOR accumulator) const;
    void SetAddress(const SOperandLayout& fields, uint32_t addressSubregister, int32_t offset);
};

/// Nothing for a family other than LoomA to LoomD.
std::optional<CNative3SrcEncoder> CreateNative3SrcEncoder(const PLATFORM_STR& platform);

} // namespace TARN
