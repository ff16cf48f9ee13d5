// Reads the fields of a finished machine word, whichever format and generation it is in.
//
// Call Load, then any getter. A source that the format lacks and a field that the generation lacks read as a neutral
// value. Subregisters are byte offsets.
#pragma once

#include "native/encoding/native_layout.h"

#include <optional>

namespace TARN
{

class CNativeDecoder
{
public:
    CNativeDecoder(const SNativeLayout& layout, PRODUCT_FAMILY product) : m_layout(&layout), m_product(product) {}

    /// Points the decoder at `word`, which is read in place and has to outlive the questions about it.
    NATIVE_OPCODE Load(const SNativeWord& word);
    NATIVE_OPCODE Load(const SNativeWord&&) = delete;
    /// Notes the format of the current word again, after its opcode has changed.
    NATIVE_OPCODE LoadOpcode();

    const SNativeWord& Word() const { return *m_word; }
    const SNativeLayout& Layout() const { return *m_layout; }

    // Instruction controls

    NATIVE_OPCODE GetOpcode() const { return m_word->Opcode(); }
    bool IsThreeSource() const { return m_isThreeSource; }
    bool IsSend() const { return TARN::IsSend(GetOpcode()); }
    /// Only LoomD has split sends.
    bool IsSplitSend() const { return m_layout->HasSplitSends() && TARN::IsSplitSend(GetOpcode()); }
    /// A branch, or an add into the instruction pointer.
    bool IsFlowControl() const;
    bool IsAlign16() const { return m_word->Get<bool>(NATIVE_FIELD::ACCESS_MODE); }
    uint32_t GetExecSizeCode() const { return m_word->Get(NATIVE_FIELD::EXEC_SIZE); }
    uint32_t GetExecSize() const { return 1u << GetExecSizeCode(); }
    uint32_t GetQuarterControl() const { return m_word->Get(NATIVE_FIELD::QUARTER_CONTROL); }
    bool GetNibbleControl() const { return m_word->Get<bool>(m_layout->nibbleControl); }
    bool GetMaskControl() const { return m_word->Get<bool>(m_layout->maskControl); }
    THREAD_CONTROL GetThreadControl() const { return m_word->Get<THREAD_CONTROL>(NATIVE_FIELD::THREAD_CONTROL); }
    DEPENDENCY_CONTROL GetDependencyControl() const { return m_word->Get<DEPENDENCY_CONTROL>(m_layout->dependencyControl); }
    /// From LoomC on; the bit is the accumulator write control of other instructions.
    bool GetBranchControl() const;
    bool GetAccumulatorWriteControl() const;
    bool GetSaturate() const { return m_word->Get<bool>(NATIVE_FIELD::SATURATE); }
    PREDICATE_CONTROL GetPredicateControl() const { return m_word->Get<PREDICATE_CONTROL>(NATIVE_FIELD::PREDICATE_CONTROL); }
    bool IsPredicated() const { return GetPredicateControl() != PREDICATE_CONTROL::NONE; }
    bool GetPredicateInverse() const { return m_word->Get<bool>(NATIVE_FIELD::PREDICATE_INVERSE); }
    /// Where the current word keeps its flag register.
    SBitField GetFlagRegisterField() const { return m_isThreeSource ? m_layout->flagRegister3 : m_layout->flagRegister; }
    /// Twice the flag register plus the subregister.
    uint32_t GetFlagRegister() const { return m_word->Get(GetFlagRegisterField()); }
    CONDITIONAL_MODIFIER GetConditionalModifier() const
    {
        return m_word->Get<CONDITIONAL_MODIFIER>(NATIVE_FIELD::CONDITIONAL_MODIFIER);
    }
    MATH_FUNCTION GetMathFunction() const { return m_word->Get<MATH_FUNCTION>(NATIVE_FIELD::MATH_FUNCTION); }
    /// A divide or a power, which keep the math unit busy for longer.
    bool IsSlowMath() const
    {
        return GetOpcode() == NATIVE_OPCODE::MATH &&
               (GetMathFunction() == MATH_FUNCTION::DIVIDE || GetMathFunction() == MATH_FUNCTION::POWER);
    }

    /// The bits of the field, not sign-extended: a label id until branches are resolved.
    uint32_t GetJumpDistance() const { return m_word->Get(m_layout->jumpDistance); }
    uint32_t GetUpdateDistance() const { return m_word->Get(m_layout->updateDistance); }

    // Destination

    NATIVE_FILE GetDestinationRegisterFile() const;
    NATIVE_TYPE GetDestinationType() const;
    uint32_t GetDestinationElementSize() const { return SubregisterUnitOrOne(GetDestinationType()); }
    bool IsDestinationIndirect() const;
    /// In the two-source format only the seven bits that number a general register.
    uint32_t GetDestinationRegister() const;
    ARCHITECTURE_REGISTER GetDestinationArchitectureRegisterClass() const;
    bool WritesArchitectureRegister(ARCHITECTURE_REGISTER registerClass) const;
    uint32_t GetDestinationSubregister() const;
    uint32_t GetDestinationHorizontalStrideCode() const;
    /// x is bit 0.
    uint32_t GetDestinationWriteMask() const;
    uint32_t GetDestinationAddressSubregister() const { return m_word->Get(m_layout->destination.addressSubregister); }
    uint32_t GetDestinationAddressImmediate() const;
    /// How many registers the instruction writes; flag registers count by subregister.
    uint32_t GetDestinationRegisterCount() const;

    // Sources

    NATIVE_FILE GetSourceRegisterFile(uint32_t source) const;
    NATIVE_TYPE GetSourceType(uint32_t source) const;
    uint32_t GetSourceElementSize(uint32_t source) const { return SubregisterUnitOrOne(GetSourceType(source)); }
    /// True for an indirect source.
    bool GetSourceAddressingMode(uint32_t source) const;
    uint32_t GetSourceRegister(uint32_t source) const;
    ARCHITECTURE_REGISTER GetSourceArchitectureRegisterClass(uint32_t source) const;
    bool ReadsArchitectureRegister(uint32_t source, ARCHITECTURE_REGISTER registerClass) const;
    /// The index of an architecture register within its class.
    uint32_t GetSourceRegisterLow(uint32_t source) const
    {
        return g_cArchitectureRegisterIndex.Extract(GetSourceRegister(source));
    }
    uint32_t GetSourceSubregister(uint32_t source) const;
    uint32_t GetSourceVerticalStrideCode(uint32_t source) const;
    uint32_t GetSourceWidthCode(uint32_t source) const;
    uint32_t GetSourceHorizontalStrideCode(uint32_t source) const;
    SRegion GetSourceRegion(uint32_t source) const;
    /// See PackSwizzle.
    uint32_t GetSourceSwizzle(uint32_t source) const;
    bool GetSourceAbs(uint32_t source) const;
    bool GetSourceNegate(uint32_t source) const;
    /// Of a three-source word.
    bool GetSourceReplicate(uint32_t source) const;
    uint32_t GetSourceAddressSubregister(uint32_t source) const;
    /// In bytes for align1, in units of 16 bytes for align16.
    uint32_t GetSourceAddressImmediate(uint32_t source) const;
    uint32_t GetSourceRegisterCount(uint32_t source) const;
    uint32_t GetImmediate() const { return m_word->Get(NATIVE_FIELD::IMMEDIATE); }

    // Sends

    SHARED_FUNCTION GetSharedFunction() const { return m_word->Get<SHARED_FUNCTION>(NATIVE_FIELD::SHARED_FUNCTION); }
    uint32_t GetMessageLength() const { return m_word->Get(NATIVE_FIELD::MESSAGE_LENGTH); }
    uint32_t GetResponseLength() const { return m_word->Get(NATIVE_FIELD::RESPONSE_LENGTH); }
    bool IsEndOfThread() const { return IsSend() && m_word->Get<bool>(NATIVE_FIELD::END_OF_THREAD); }
    uint32_t GetExtendedDescriptor() const;
    uint32_t GetExtendedMessageLength() const;
    /// Whether the descriptor (0) or the extended descriptor (1) is in the address register.
    bool GetSplitSendFlag(uint32_t descriptor) const;

private:
    static uint32_t SubregisterUnitOrOne(NATIVE_TYPE type) { return SubregisterUnit(type) != 0 ? SubregisterUnit(type) : 1; }

    /// Whether three-source operands can be half floats at any 16-bit position.
    bool HasMixedHalfFloats() const;
    /// Whether sixteen half floats of a three-source operand share one register.
    bool PacksThreeSourceHalfFloats() const;
    NATIVE_TYPE GetSource3Type(uint32_t source) const;
    uint32_t EstimateDestinationRegisterCount() const;
    uint32_t EstimateSourceRegisterCount(uint32_t source) const;
    bool HasScalarStrides(uint32_t source) const;
    uint32_t GetRegisterSpan(SRegion region, uint32_t byteOffset, NATIVE_TYPE type, uint32_t estimate) const;

    const SNativeLayout* m_layout;
    PRODUCT_FAMILY m_product;
    const SNativeWord* m_word = nullptr;
    bool m_isThreeSource = false;
};

/// Nothing for a family other than LoomA to LoomD.
std::optional<CNativeDecoder> CreateNativeDecoder(const PLATFORM_STR& platform);

} // namespace TARN
