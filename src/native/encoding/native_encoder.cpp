/*
 * Writes fields into the one instruction word that the encoder holds, with positions taken from
 * shared constants or, where generations differ, from the layout. Each setter acts on the word at
 * once and some read it back, so order matters: the opcode decides how sends are treated, and the
 * execution size decides the quarter and the default regions. The larger operand setters are built
 * from the small ones and write a default region or stride, so a special one has to be set after
 * them.
 */
#include "native/encoding/native_encoder.h"

#include "support/float_formats.h"

namespace TARN
{

using NATIVE_FIELD::OfSource;
using NATIVE_FIELD::SOURCES;

std::optional<CNativeEncoder> CreateNativeEncoder(const PLATFORM_STR& platform)
{
    return CreateOnNativeLayout<CNativeEncoder>(platform);
}

// Starts from an all-zero word, where Reset and ResetAsSend copy a template from the layout. The
// opcode is written directly and the generation is not checked; without split sends in the layout,
// HoldsSplitSend stays false and later setters treat the word as an ordinary one.
void CNativeEncoder::ResetAsSplitSend()
{
    m_word = {};
    m_word.Set(NATIVE_FIELD::OPCODE, NATIVE_OPCODE::SEND_SPLIT);
}

// Begins with Reset, so anything set earlier is lost. The execution size has to precede the source
// operand, which derives its region from it.
void CNativeEncoder::EmitMove(uint32_t destination, uint32_t source, uint32_t sourceSubregister, uint32_t width, NATIVE_TYPE type,
                              bool negate, bool abs, std::optional<SRegion> region)
{
    Reset();
    SetOpcode(NATIVE_OPCODE::MOVE);
    SetExecSize(width);
    SetMaskControl(true);
    SetDestination(NATIVE_FILE::GENERAL, destination, 0, type);
    SetSourceNegate(0, negate);
    SetSourceAbs(0, abs);
    SetSourceOperand(0, NATIVE_FILE::GENERAL, source, sourceSubregister, type);
    // Comes last because SetSourceOperand has just written the default region and would overwrite
    // this one.
    if (region)
        SetSourceRegion(0, *region);
}

void CNativeEncoder::SetOpcode(NATIVE_OPCODE opcode)
{
    m_word.Set(NATIVE_FIELD::OPCODE, opcode);
    OnOpcodeChanged(opcode);
}

// From LoomC on, source 0 of an instruction with immediate distances is marked as an immediate. A
// later change to another opcode does not restore the file, so the operand has to be set after the
// opcode.
void CNativeEncoder::OnOpcodeChanged(NATIVE_OPCODE opcode)
{
    if (m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) && HasImmediateDistances(opcode))
        SetSourceRegisterFile(0, NATIVE_FILE::IMMEDIATE);
}

void CNativeEncoder::SetQuarterControl(uint32_t quarter)
{
    const uint32_t width = 1u << m_word.Get(NATIVE_FIELD::EXEC_SIZE);
    // A quarter of 4 or more, like a width without quarters, is stored as 0 instead of being cut
    // to the field. At width 8, quarter 1 is kept; at width 32 it becomes 0.
    const bool hasQuarters = width != 2 && width <= 16;
    m_word.Set(NATIVE_FIELD::QUARTER_CONTROL, hasQuarters && quarter < 4 ? quarter : 0);
}

void CNativeEncoder::SetMaskControlMode(uint32_t mode)
{
    if (mode <= 1)
        SetMaskControl(mode == 1);
}

void CNativeEncoder::SetDependencyControl(DEPENDENCY_CONTROL control)
{
    if (m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C))
        m_word.Set(m_layout->dependencyControl, control);
}

void CNativeEncoder::SetDestinationHorizontalStride(uint32_t stride)
{
    m_word.Set(NATIVE_FIELD::DESTINATION_STRIDE, HorizontalStrideToCode(stride));
}

// Keeps only bit 4 of the byte offset. Subregister 4 of a four-byte type is byte 16 and selects
// the upper half; subregister 5 is byte 20 and selects the same half, its other 4 bytes being
// dropped.
void CNativeEncoder::SetAlignedDestination(NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type)
{
    if (HoldsSplitSend())
    {
        // The subregister of a split send counts bytes whatever the type.
        m_word.Set(NATIVE_FIELD::SPLIT_DESTINATION_FILE, file);
        m_word.Set(NATIVE_FIELD::DESTINATION_UPPER_HALF, IsInUpperHalf(subregister, NATIVE_TYPE::UB));
    }
    else
    {
        SetDestinationRegisterFile(file);
        m_word.Set(NATIVE_FIELD::DESTINATION_UPPER_HALF, IsInUpperHalf(subregister, type));
    }
    SetDestinationType(type);
    m_word.Set(NATIVE_FIELD::DESTINATION_REGISTER, number);
    m_word.Set(NATIVE_FIELD::DESTINATION_INDIRECT, false);
}

void CNativeEncoder::SetDestination(NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type)
{
    SetAlignedDestination(file, number, subregister, type);
    // A split send is complete here: it takes neither a byte subregister nor a stride.
    if (HoldsSplitSend())
        return;
    m_word.Set(NATIVE_FIELD::DESTINATION_SUBREGISTER, subregister * SubregisterUnit(type));
    SetDestinationHorizontalStride(1);
}

void CNativeEncoder::SetDestinationIndirect(NATIVE_FILE file, uint32_t addressSubregister, int32_t offset, NATIVE_TYPE type)
{
    SetDestinationRegisterFile(file);
    SetDestinationType(type);
    // The cast keeps the two's complement bits of a negative offset, and the write then cuts them
    // to the field's width.
    m_word.Set(m_layout->destination.addressImmediate, static_cast<uint32_t>(offset));
    m_word.Set(m_layout->destination.addressSubregister, addressSubregister);
    m_word.Set(NATIVE_FIELD::DESTINATION_INDIRECT, true);
    SetDestinationHorizontalStride(1);
}

void CNativeEncoder::SetDestinationNarrowed(NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type,
                                            SElementView view)
{
    // Replaces `type` with the narrowed one as well as returning the factor, so it has to run
    // before `type` is used. With a factor of 2, subregister 3 becomes element 6, the same byte as
    // before, and the stride becomes 2.
    const uint32_t factor = NarrowDataType(type, view);
    SetDestination(file, number, factor * subregister, type);
    SetDestinationHorizontalStride(factor);
}

void CNativeEncoder::SetDestinationGrfNarrowed(uint32_t number, uint32_t subregister, NATIVE_TYPE type, bool keepSubregister,
                                               SElementView view)
{
    const uint32_t factor = NarrowDataType(type, view);
    // A kept subregister already counts elements of the narrowed type, so scaling it would move
    // the operand.
    SetDestination(NATIVE_FILE::GENERAL, number, keepSubregister ? subregister : factor * subregister, type);
    SetDestinationHorizontalStride(factor);
}

void CNativeEncoder::SetSourceRegisterFile(uint32_t source, NATIVE_FILE file)
{
    m_word.Set(OfSource(m_layout->sources, source).file, file);
}

void CNativeEncoder::SetSourceType(uint32_t source, NATIVE_TYPE type)
{
    // LoomD keeps part of a send's extended descriptor there.
    if (source == 1 && m_layout->HasSplitSends() && IsSend(m_word.Opcode()))
        return;
    m_word.Set(OfSource(m_layout->sources, source).type, type);
}

void CNativeEncoder::SetSourceNegate(uint32_t source, bool negate)
{
    m_word.Set(OfSource(SOURCES, source).negate, negate);
}

void CNativeEncoder::SetSourceAbs(uint32_t source, bool abs)
{
    m_word.Set(OfSource(SOURCES, source).abs, abs);
}

void CNativeEncoder::SetSourceRegion(uint32_t source, SRegion region)
{
    SetSourceVerticalStride(source, region.verticalStride);
    m_word.Set(OfSource(SOURCES, source).width, RegionWidthToCode(region.width));
    m_word.Set(OfSource(SOURCES, source).horizontalStride, HorizontalStrideToCode(region.horizontalStride));
}

// Takes only the factor from the narrowing. The narrowed type is not written, so the caller sets
// it separately.
void CNativeEncoder::SetSourceRegionScaled(uint32_t source, SRegion region, NATIVE_TYPE type, SElementView view)
{
    SetSourceRegion(source, region.Scaled(NarrowDataType(type, view)));
}

void CNativeEncoder::SetSourceVerticalStride(uint32_t source, uint32_t stride)
{
    m_word.Set(OfSource(SOURCES, source).verticalStride, StrideToCode(stride));
}

// Writes the code itself, since it stands for no stride that StrideToCode could convert. Call it
// after SetSourceIndirect, which writes a vertical stride of its own.
void CNativeEncoder::SetSourceAddressPerRow(uint32_t source)
{
    m_word.Set(OfSource(SOURCES, source).verticalStride, g_cAddressPerRowCode);
}

void CNativeEncoder::SetSourceSwizzle(uint32_t source, uint32_t swizzle)
{
    m_word.Set(OfSource(SOURCES, source).swizzle, swizzle);
}

// Leaves negate and abs as they are, so they may be set before or after.
void CNativeEncoder::SetSourceOperand(uint32_t source, NATIVE_FILE file, uint32_t number, uint32_t subregister, NATIVE_TYPE type)
{
    const NATIVE_FIELD::SSource fields = OfSource(SOURCES, source);
    SetSourceRegisterFile(source, file);
    SetSourceType(source, type);
    SetSourceRegion(source, ExecRegion());
    m_word.Set(fields.indirect, false);
    m_word.Set(fields.number, number);
    m_word.Set(fields.subregister, subregister * SubregisterUnit(type));
}

void CNativeEncoder::SetSourceOperandWithExecRegion(uint32_t source, NATIVE_FILE file, uint32_t number, uint32_t subregister,
                                                    NATIVE_TYPE type, SElementView view, SSignChange sign, bool keepSubregister)
{
    const uint32_t factor = NarrowDataTypeSigned(type, view, sign);
    SetSourceOperand(source, file, number, keepSubregister ? subregister : factor * subregister, type);
    // Replaces the unscaled region that SetSourceOperand wrote, so that the strides still step
    // over whole original elements.
    SetSourceRegion(source, ExecRegion().Scaled(factor));
}

void CNativeEncoder::SetSourceOperandAlign16(uint32_t source, NATIVE_FILE file, uint32_t number, uint32_t subregister,
                                             NATIVE_TYPE type)
{
    const NATIVE_FIELD::SSource fields = OfSource(SOURCES, source);
    SetSourceRegisterFile(source, file);
    SetSourceType(source, type);
    SetSourceVerticalStride(source, 4);
    m_word.Set(fields.indirect, false);
    m_word.Set(fields.number, number);
    // Only the half of the register is recorded; finer selection is left to SetSourceSwizzle.
    m_word.Set(fields.upperHalf, IsInUpperHalf(subregister, type));
}

void CNativeEncoder::SetSource0Architecture(uint32_t number, uint32_t byteOffset)
{
    SetSourceOperand(0, NATIVE_FILE::ARCHITECTURE, number, 0, NATIVE_TYPE::UD);
    // Written separately because SetSourceOperand would multiply by the unit of UD: byte offset 8
    // would turn into 32.
    m_word.Set(SOURCES[0].subregister, byteOffset);
}

void CNativeEncoder::SetSourceIndirect(uint32_t source, NATIVE_FILE file, uint32_t addressSubregister, int32_t offset,
                                       NATIVE_TYPE type, SElementView view)
{
    const SOperandLayout fields = OfSource(m_layout->sources, source);
    const uint32_t factor = NarrowDataType(type, view);
    SetSourceRegisterFile(source, file);
    SetSourceType(source, type);
    SetSourceRegion(source, ExecRegion().Scaled(factor));
    m_word.Set(OfSource(SOURCES, source).indirect, true);
    m_word.Set(fields.addressImmediate, static_cast<uint32_t>(offset));
    m_word.Set(fields.addressSubregister, factor * addressSubregister);
}

void CNativeEncoder::SetImmediateSource(uint32_t source, uint32_t value, NATIVE_TYPE type, SElementView view, SSignChange sign)
{
    // Only the change to `type` matters here; an immediate has no strides to scale, so the factor
    // is dropped.
    NarrowDataTypeSigned(type, view, sign);
    if (SubregisterUnit(type) == 2)
    {
        const uint32_t half = type == NATIVE_TYPE::HF ? FloatToHalfBits(value) : value & 0xFFFF;
        // For a 16-bit integer, 0x00015678 becomes 0x56785678. For a half float, the bits of 1.0f,
        // 0x3F800000, become 0x3C00 and then 0x3C003C00.
        value = half << 16 | half;
    }
    m_word.Set(NATIVE_FIELD::IMMEDIATE, value);
    SetSourceRegisterFile(source, NATIVE_FILE::IMMEDIATE);
    // A half float immediate has its own type value, distinct from that of a register operand.
    SetSourceType(source, type == NATIVE_TYPE::HF ? NATIVE_TYPE::IMMEDIATE_HF : type);
}

void CNativeEncoder::SetImmediate64(uint32_t source, uint64_t value, NATIVE_TYPE type)
{
    // LoomA has no 64-bit immediates.
    if (!m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_B))
        return;
    // The field's width drops the upper bits: 0x1122334455667788 leaves 0x55667788 here and
    // 0x11223344 in the high part.
    m_word.Set(NATIVE_FIELD::IMMEDIATE64_LOW, value);
    m_word.Set(NATIVE_FIELD::IMMEDIATE64_HIGH, value >> 32);
    SetSourceRegisterFile(source, NATIVE_FILE::IMMEDIATE);
    SetSourceType(source, type);
}

void CNativeEncoder::SetSharedFunction(DATA_PORT port)
{
    // The comparison keeps the table index in range; NONE and anything above it select no shared
    // function.
    SetSharedFunction(port < DATA_PORT::NONE ? m_layout->dataPorts[static_cast<uint32_t>(port)] : SHARED_FUNCTION::NONE);
}

void CNativeEncoder::SetExtendedDescriptor(uint32_t descriptor)
{
    if (!m_layout->HasSplitSends())
        return;
    // The opcode picks the encoding, so set it first. Anything but a plain send takes the
    // descriptor in a single field.
    if (!IsPlainSend(m_word.Opcode()))
    {
        m_word.Set(NATIVE_FIELD::SPLIT_EXTENDED_DESCRIPTOR, descriptor);
        return;
    }
    // Fills the pieces from the lowest bits up: each write takes what fits, and the shift brings
    // down the next bits. With four-bit pieces, 0x21 stores 1 and then 2.
    for (const SBitField nibble : NATIVE_FIELD::EXTENDED_DESCRIPTOR_NIBBLES)
    {
        m_word.Set(nibble, descriptor);
        descriptor >>= nibble.width;
    }
}

// Checks the generation but not the opcode, so the word has to hold a split send already.
void CNativeEncoder::SetSplitSendSource1(uint32_t firstRegister, uint32_t firstLength, uint32_t secondRegister,
                                         uint32_t secondLength)
{
    if (!m_layout->HasSplitSends())
        return;
    m_word.Set(SOURCES[0].upperHalf, false);
    m_word.Set(SOURCES[0].indirect, false);
    m_word.Set(SOURCES[0].number, firstRegister);
    // With the descriptor in the address register the length is not written into the word, so the
    // caller has to supply it in that register.
    if (!m_word.Get<bool>(NATIVE_FIELD::SPLIT_DESCRIPTOR_IN_REGISTER))
        m_word.Set(NATIVE_FIELD::MESSAGE_LENGTH, firstLength);

    const bool hasSecond = secondLength != 0;
    m_word.Set(NATIVE_FIELD::SPLIT_SOURCE1_INDIRECT, false);
    m_word.Set(NATIVE_FIELD::SPLIT_SOURCE1_LENGTH, secondLength);
    // Without a second payload the operand names architecture register 0, and `secondRegister` is
    // ignored.
    m_word.Set(NATIVE_FIELD::SPLIT_SOURCE1_FILE, hasSecond ? NATIVE_FILE::GENERAL : NATIVE_FILE::ARCHITECTURE);
    m_word.Set(NATIVE_FIELD::SPLIT_SOURCE1_REGISTER, hasSecond ? secondRegister : 0);
}

// Call this before SetSplitSendSource1, which reads the bit to decide whether to store the first
// length.
void CNativeEncoder::SetSplitSendSource1Flag(bool descriptorInRegister)
{
    if (m_layout->HasSplitSends())
        m_word.Set(NATIVE_FIELD::SPLIT_DESCRIPTOR_IN_REGISTER, descriptorInRegister);
}

} // namespace TARN
