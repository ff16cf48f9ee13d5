// Builds one machine word of the two-source format, field by field. Lowering goes through CNativeEmitter instead.
//
// Setters never validate: they cut their argument to the field's width and leave every other bit alone. A source
// index that the format lacks, or a field that the generation lacks, is ignored. Subregisters count elements of the
// operand's type (see SubregisterUnit).
#pragma once

#include "native/encoding/native_layout.h"

#include <optional>

namespace TARN
{

class CNativeEncoder
{
public:
    explicit CNativeEncoder(const SNativeLayout& layout) : m_layout(&layout), m_word(layout.align1.nop) {}
    CNativeEncoder(const CNativeEncoder&) = default;
    CNativeEncoder& operator=(const CNativeEncoder&) = default;
    virtual ~CNativeEncoder() = default;

    SNativeWord& Word() { return m_word; }
    const SNativeWord& Word() const { return m_word; }
    const SNativeLayout& Layout() const { return *m_layout; }
    bool IsRenderCoreFamily(RENDER_CORE_FAMILY family) const { return m_layout->family == family; }

    virtual void Reset() { m_word = m_layout->align1.nop; }
    virtual void ResetAsSend() { m_word = m_layout->align1.send; }
    void ResetAsSplitSend();

    /// A whole unmasked move between general registers.
    void EmitMove(uint32_t destination, uint32_t source, uint32_t sourceSubregister, uint32_t width, NATIVE_TYPE type,
                  bool negate = false, bool abs = false, std::optional<SRegion> region = {});

    // Instruction controls

    void SetOpcode(NATIVE_OPCODE opcode);
    void SetExecSize(uint32_t width) { m_word.Set(NATIVE_FIELD::EXEC_SIZE, ExecSizeToCode(width)); }
    /// The group of eight channels at which the instruction starts. Set the execution size first: widths 2 and 32 have none.
    virtual void SetQuarterControl(uint32_t quarter);
    /// Selects the second four channels of the group.
    void SetNibbleControl(bool second) { m_word.Set(m_layout->nibbleControl, second); }
    /// True: execute regardless of the channel mask.
    void SetMaskControl(bool noMask) { m_word.Set(m_layout->maskControl, noMask); }
    /// SetMaskControl for modes 0 and 1; other modes change nothing.
    void SetMaskControlMode(uint32_t mode);
    void SetAccessMode(ACCESS_MODE mode) { m_word.Set(NATIVE_FIELD::ACCESS_MODE, mode); }
    void SetThreadControl(THREAD_CONTROL control) { m_word.Set(NATIVE_FIELD::THREAD_CONTROL, control); }
    /// LoomC and later; before, only the kernel's own dependency pass writes the field.
    void SetDependencyControl(DEPENDENCY_CONTROL control);
    void SetAccumulatorWriteControl(bool write) { m_word.Set(NATIVE_FIELD::ACCUMULATOR_WRITE, write); }
    void SetBranchControl(bool set) { m_word.Set(m_layout->branchControl, set); }
    void SetElseMark(bool set) { m_word.Set(NATIVE_FIELD::ELSE_MARK, set); }
    void SetSaturate(bool saturate) { m_word.Set(NATIVE_FIELD::SATURATE, saturate); }
    void SetPredicateControl(PREDICATE_CONTROL control) { m_word.Set(NATIVE_FIELD::PREDICATE_CONTROL, control); }
    void SetPredicateInverse(bool inverse) { m_word.Set(NATIVE_FIELD::PREDICATE_INVERSE, inverse); }
    /// `flag` is twice the flag register plus the subregister.
    void SetFlagRegister(uint32_t flag) { m_word.Set(m_layout->flagRegister, flag); }
    void SetConditionalModifier(CONDITIONAL_MODIFIER modifier) { m_word.Set(NATIVE_FIELD::CONDITIONAL_MODIFIER, modifier); }
    void SetMathFunction(MATH_FUNCTION function) { m_word.Set(NATIVE_FIELD::MATH_FUNCTION, function); }

    /// Both distances hold label ids until the kernel resolves its branches.
    void SetJumpDistance(uint32_t distance) { m_word.Set(m_layout->jumpDistance, distance); }
    void SetUpdateDistance(uint32_t distance) { m_word.Set(m_layout->updateDistance, distance); }

    // Destination

    void SetDestinationRegisterFile(NATIVE_FILE file) { m_word.Set(m_layout->destination.file, file); }
    void SetDestinationType(NATIVE_TYPE type) { m_word.Set(m_layout->destination.type, type); }
    void SetDestinationHorizontalStride(uint32_t stride);
    /// Align16; x is bit 0.
    void SetDestinationWriteMask(uint32_t mask) { m_word.Set(NATIVE_FIELD::DESTINATION_WRITE_MASK, mask); }
    /// A direct destination with stride 1.
    virtual void SetDestination(NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type);
    /// The destination `offset` bytes after the address in an address subregister.
    virtual void SetDestinationIndirect(NATIVE_FILE file, uint32_t addressSubregister, int32_t offset, NATIVE_TYPE type);
    void SetDestinationNarrowed(NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type, SElementView view);
    void SetDestinationGrfNarrowed(uint32_t number, uint32_t subregister, NATIVE_TYPE type, bool keepSubregister,
                                   SElementView view);

    // Sources. Set the execution size first: it decides the region.

    void SetSourceRegisterFile(uint32_t source, NATIVE_FILE file);
    void SetSourceType(uint32_t source, NATIVE_TYPE type);
    void SetSourceNegate(uint32_t source, bool negate);
    void SetSourceAbs(uint32_t source, bool abs);
    void SetSourceRegion(uint32_t source, SRegion region);
    void SetSourceRegionScaled(uint32_t source, SRegion region, NATIVE_TYPE type, SElementView view);
    void SetSourceScalarRegion(uint32_t source) { SetSourceRegion(source, g_cScalarRegion); }
    void SetSourceVerticalStride(uint32_t source, uint32_t stride);
    /// Gives each row of an indirect source its own address subregister, in place of a vertical stride.
    void SetSourceAddressPerRow(uint32_t source);
    /// Align16; see PackSwizzle.
    void SetSourceSwizzle(uint32_t source, uint32_t swizzle);
    void SetSourceOperand(uint32_t source, NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type);
    /// SetSourceOperand with the type narrowed, and the strides and (unless kept) the subregister scaled to match.
    void SetSourceOperandWithExecRegion(uint32_t source, NATIVE_FILE file, uint32_t number, uint32_t subregister,
                                        NATIVE_TYPE type, SElementView view, SSignChange sign = {}, bool keepSubregister = false);
    /// Whole lanes, no change of sign.
    void SetSourceOperandWithExecRegionPlain(uint32_t source, NATIVE_FILE file, uint32_t number, uint32_t subregister,
                                             NATIVE_TYPE type)
    {
        SetSourceOperandWithExecRegion(source, file, number, subregister, type, {});
    }
    void SetSourceOperandAlign16(uint32_t source, NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type);
    void SetSource0Architecture(uint32_t number, uint32_t byteOffset);
    virtual void SetSourceIndirect(uint32_t source, NATIVE_FILE file, uint32_t addressSubregister, int32_t offset,
                                   NATIVE_TYPE type, SElementView view = {});
    void SetSourceIndirectPlain(uint32_t source, NATIVE_FILE file, uint32_t addressSubregister, int32_t offset, NATIVE_TYPE type)
    {
        SetSourceIndirect(source, file, addressSubregister, offset, type, {});
    }
    /// A 16-bit value is repeated in both halves; for a half float `value` is the bits of a 32-bit float.
    void SetImmediateSource(uint32_t source, uint32_t value, NATIVE_TYPE type, SElementView view = {}, SSignChange sign = {});
    /// Narrows without a change of sign.
    void SetImmediateSourceUnsigned(uint32_t source, uint32_t value, NATIVE_TYPE type, SElementView view)
    {
        SetImmediateSource(source, value, type, view);
    }
    /// LoomB and later; LoomA ignores it. The value takes the place of both sources.
    void SetImmediate64(uint32_t source, uint64_t value, NATIVE_TYPE type);

    // Sends

    void SetSharedFunction(SHARED_FUNCTION function) { m_word.Set(NATIVE_FIELD::SHARED_FUNCTION, function); }
    void SetSharedFunction(DATA_PORT port);
    void SetMessageDescriptorWord(uint32_t descriptor) { m_word.Set(NATIVE_FIELD::DESCRIPTOR, descriptor); }
    /// LoomD. In a plain send it overwrites parts of source 0's region and subregister.
    void SetExtendedDescriptor(uint32_t descriptor);
    /// LoomD: both payloads of a split send. A second length of 0 means that there is no second payload.
    void SetSplitSendSource1(uint32_t firstRegister, uint32_t firstLength, uint32_t secondRegister, uint32_t secondLength);
    /// LoomD: the descriptor of a split send is in the address register.
    void SetSplitSendSource1Flag(bool descriptorInRegister);

protected:
    /// Bit 4 of the operand's byte offset.
    static bool IsInUpperHalf(uint32_t subregister, NATIVE_TYPE type) { return (subregister * SubregisterUnit(type) & 16) != 0; }

    bool HoldsSplitSend() const { return m_layout->HasSplitSends() && IsSplitSend(m_word.Opcode()); }
    /// A direct destination that starts at either half of its register.
    void SetAlignedDestination(NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type);

    const SNativeLayout* m_layout;
    SNativeWord m_word;

private:
    void OnOpcodeChanged(NATIVE_OPCODE opcode);
    SRegion ExecRegion() const { return RegionForExecSizeCode(m_word.Get(NATIVE_FIELD::EXEC_SIZE)); }
};

/// Nothing for a family other than LoomA to LoomD.
std::optional<CNativeEncoder> CreateNativeEncoder(const PLATFORM_STR& platform);

} // namespace TARN
