/*
 * Encodes instructions from operands and the emitter's current controls, and appends them to a
 * kernel. Each public operation checks its operands or targets where needed, resets an encoder,
 * writes controls and operands, adds what is special to its kind, and appends the finished word.
 * The encoders belong to the kernel and are shared, so a word must be appended before the next one
 * is begun. Three-source instructions and split sends write their operands by their own paths, the
 * others through the common operand writers.
 */
#include "native/emit/native_emitter.h"

#include "native/kernel/native_kernel.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// A label id is unsigned and may take the whole field; a distance is signed, and a field of 16 bits holds -32768 to 32767.
bool FitsField(uint32_t value, SBitField field, bool isDistance)
{
    const uint32_t largestPositive = isDistance ? field.ValueMask() / 2 : field.ValueMask();
    // The second test accepts negative distances, since ~value is -value - 1. In a 16-bit field
    // -32768 gives 32767 and fits, while -32769 gives 32768 and does not.
    return value <= largestPositive || ~value <= field.ValueMask() / 2;
}

} // namespace

const CMessageDescriptorEncoder& CNativeEmitter::Descriptors() const
{
    return m_kernel->Descriptors();
}

CNativeEncoder& CNativeEmitter::TwoSourceEncoder() const
{
    // Two-source instructions in align16 mode are also built in the three-source encoder, so its
    // state does not belong to three-source instructions alone.
    return m_controls.align16 ? m_kernel->Encoder3Src() : m_kernel->Encoder();
}

uint32_t CNativeEmitter::RegisterNumber(const SOperandFields& operand) const
{
    // Architecture registers are named by class and number, which the kernel's remapper turns into
    // the number to encode. Other files use the number as it is.
    return operand.file == NATIVE_FILE::ARCHITECTURE ? m_kernel->Remapper().Map(operand.registerClass, operand.number)
                                                     : operand.number;
}

void CNativeEmitter::WriteControls(CNativeEncoder& encoder, NATIVE_OPCODE opcode) const
{
    encoder.SetOpcode(opcode);
    encoder.SetExecSize(m_controls.width);
    encoder.SetQuarterControl(m_controls.quarter);
    encoder.SetMaskControl(m_controls.noMask);
    encoder.SetPredicateControl(m_controls.predicate);
    encoder.SetPredicateInverse(m_controls.predicateInverse);
    encoder.SetConditionalModifier(m_controls.condition);
    encoder.SetSaturate(m_controls.saturate);
    encoder.SetThreadControl(m_controls.thread);
    encoder.SetDependencyControl(m_controls.dependency);
    encoder.SetNibbleControl(m_controls.secondNibble);
    encoder.SetElseMark(m_controls.elseMark);
    // These two share a bit.
    encoder.SetAccumulatorWriteControl(m_controls.accumulatorWrite);
    // Written only when it is set: writing false would clear an accumulator write that has just
    // gone into the shared bit.
    if (m_controls.branchControl)
        encoder.SetBranchControl(true);

    // For a three-source opcode EncodeThreeSource passes this same Encoder3Src object as
    // `encoder`, so the flag lands in the word being built.
    if (IsThreeSource(opcode))
        m_kernel->Encoder3Src().SetFlagRegister3(m_controls.flag);
    else
        encoder.SetFlagRegister(m_controls.flag);
}

void CNativeEmitter::WriteDestination(CNativeEncoder& encoder, const SOperandFields& operand) const
{
    // An absent destination leaves the fields as the encoder's reset set them.
    if (operand.form == OPERAND_FORM::ABSENT)
        return;
    if (operand.form == OPERAND_FORM::INDIRECT)
        encoder.SetDestinationIndirect(operand.file, operand.subregister, operand.addressOffset, operand.type);
    else
        encoder.SetDestination(operand.file, RegisterNumber(operand), operand.subregister, operand.type);

    if (m_controls.align16)
        encoder.SetDestinationWriteMask(operand.writeMask);
    if (operand.stride != 1)
        encoder.SetDestinationHorizontalStride(operand.stride);
}

void CNativeEmitter::WriteRegisterSource(CNativeEncoder& encoder, uint32_t source, const SOperandFields& operand) const
{
    if (operand.form == OPERAND_FORM::INDIRECT)
        encoder.SetSourceIndirect(source, operand.file, operand.subregister, operand.addressOffset, operand.type);
    else if (m_controls.align16)
        encoder.SetSourceOperandAlign16(source, operand.file, RegisterNumber(operand), operand.subregister, operand.type);
    else
        encoder.SetSourceOperand(source, operand.file, RegisterNumber(operand), operand.subregister, operand.type);

    // Align16 describes the elements by a swizzle and takes no more than the vertical stride from
    // an explicit region. The other mode needs a whole region, and derives one from the execution
    // width and the operand's stride when none is given.
    if (m_controls.align16)
    {
        encoder.SetSourceSwizzle(source, operand.swizzle);
        if (operand.region)
            encoder.SetSourceVerticalStride(source, operand.region->verticalStride);
    }
    else
    {
        const SRegion implied = RegionForExecSizeCode(ExecSizeToCode(m_controls.width)).Scaled(operand.stride);
        encoder.SetSourceRegion(source, operand.region.value_or(implied));
    }
    if (operand.addressPerRow)
        encoder.SetSourceAddressPerRow(source);
    // Negate and abs are written for register sources alone. The immediate forms in WriteSource
    // ignore them, so the sign has to be in the value already.
    encoder.SetSourceNegate(source, operand.negate);
    encoder.SetSourceAbs(source, operand.abs);
}

void CNativeEmitter::WriteSource(CNativeEncoder& encoder, uint32_t source, const SOperandFields& operand) const
{
    switch (operand.form)
    {
    case OPERAND_FORM::ABSENT: break;
    case OPERAND_FORM::DIRECT:
    case OPERAND_FORM::INDIRECT: WriteRegisterSource(encoder, source, operand); break;
    case OPERAND_FORM::IMMEDIATE: encoder.SetImmediateSource(source, static_cast<uint32_t>(operand.value), operand.type); break;
    case OPERAND_FORM::RAW_IMMEDIATE:
        // The bits go in as UD, so they are stored unchanged, and the real type is set afterwards.
        // In the reverse order, UD would replace it.
        encoder.SetImmediateSource(source, static_cast<uint32_t>(operand.value), NATIVE_TYPE::UD);
        encoder.SetSourceType(source, operand.type);
        break;
    // The only form that passes on all 64 bits of the value. The two above keep the low 32.
    case OPERAND_FORM::IMMEDIATE64: encoder.SetImmediate64(source, operand.value, operand.type); break;
    }
}

void CNativeEmitter::WriteOperands(CNativeEncoder& encoder, Operand result, Operand a, Operand b) const
{
    WriteDestination(encoder, result.Fields());
    WriteSource(encoder, 0, a.Fields());
    WriteSource(encoder, 1, b.Fields());
}

CNativeEncoder& CNativeEmitter::EncodeThreeSource(NATIVE_OPCODE opcode, Operand result, Operand a, Operand b, Operand c) const
{
    CNative3SrcEncoder& encoder = m_kernel->Encoder3Src();
    encoder.ResetThreeSource();
    WriteControls(encoder, opcode);
    // Numbers are taken straight from the operands, without the remapper or the indirect form.
    // That holds because Op lets only direct general registers through to a three-source opcode.
    encoder.SetDestination3Plain(result.Number(), result.Subregister(), result.Type());
    encoder.SetDestination3WriteMask(result.Fields().writeMask);

    uint32_t source = 0;
    for (const CNativeOperand* operand : {&a, &b, &c})
    {
        encoder.SetSource3(source, operand->Number(), operand->Subregister(), operand->Type());
        encoder.SetSource3Swizzle(source, operand->Fields().swizzle);
        encoder.SetSourceReplicate(source, operand->IsScalar());
        encoder.SetSourceModifierA(source, operand->Fields().abs);
        encoder.SetSourceModifierB(source, operand->Fields().negate);
        ++source;
    }
    return encoder;
}

CNativeEncoder& CNativeEmitter::Encode(NATIVE_OPCODE opcode, Operand result, Operand a, Operand b, Operand c) const
{
    // A two-source opcode ignores `c`. The reference returned is to a shared encoder, so the
    // caller adds its last fields and appends the word before encoding anything else.
    if (IsThreeSource(opcode))
        return EncodeThreeSource(opcode, result, a, b, c);
    CNativeEncoder& encoder = TwoSourceEncoder();
    encoder.Reset();
    WriteControls(encoder, opcode);
    WriteOperands(encoder, result, a, b);
    return encoder;
}

ErrorCode CNativeEmitter::Append(CNativeEncoder& encoder) const
{
    return m_kernel->AppendInstruction(encoder.Word());
}

bool CNativeEmitter::HasTypesOf(std::initializer_list<CNativeOperand> operands) const
{
    // A type whose code does not fit the destination's type field does not exist for this layout.
    // A field of three bits, for instance, admits codes 0 to 7. Sources are held to the same
    // limit, and so are absent operands.
    const uint32_t highestType = m_kernel->Layout().destination.type.ValueMask();
    return std::ranges::all_of(operands, [&](Operand operand) { return static_cast<uint32_t>(operand.Type()) <= highestType; });
}

ErrorCode CNativeEmitter::Op(NATIVE_OPCODE opcode, Operand result, Operand a, Operand b, Operand c) const
{
    TARN_REQUIRE(!IsThreeSource(opcode) || (result.IsDirectGrf() && a.IsDirectGrf() && b.IsDirectGrf() && c.IsDirectGrf()));
    TARN_REQUIRE(HasTypesOf({result, a, b, c}));
    return Append(Encode(opcode, result, a, b, c));
}

ErrorCode CNativeEmitter::Math(MATH_FUNCTION function, Operand result, Operand a, Operand b) const
{
    TARN_REQUIRE(HasTypesOf({result, a, b}));
    CNativeEncoder& encoder = Encode(NATIVE_OPCODE::MATH, result, a, b);
    // Encode starts with a reset, so the function can only be set after it.
    encoder.SetMathFunction(function);
    return Append(encoder);
}

void CNativeEmitter::WriteMessageControls(CNativeEncoder& encoder, SSendTarget target) const
{
    // A port, when given, takes precedence over the function.
    if (target.port)
        encoder.SetSharedFunction(*target.port);
    else
        encoder.SetSharedFunction(target.function);
    if (m_controls.extendedDescriptor)
        encoder.SetExtendedDescriptor(*m_controls.extendedDescriptor);
}

CNativeEncoder& CNativeEmitter::EncodeSend(SSendTarget target, Operand response, Operand payload, Operand descriptor) const
{
    CNativeEncoder& encoder = TwoSourceEncoder();
    // Sends have a reset of their own, which must come before the controls and operands. The
    // descriptor is then written like any second source, as a register or an immediate.
    encoder.ResetAsSend();
    WriteControls(encoder, m_controls.conditionalSend ? NATIVE_OPCODE::SEND_CONDITIONAL : NATIVE_OPCODE::SEND);
    WriteOperands(encoder, response, payload, descriptor);
    WriteMessageControls(encoder, target);
    return encoder;
}

ErrorCode CNativeEmitter::Send(SSendTarget target, Operand response, Operand payload, Operand descriptor,
                               SSecondPayload second) const
{
    // A length of zero means that there is no second payload, so the ordinary send is used, which
    // works on layouts without split sends too.
    if (second.length != 0)
        return SplitSend(target, response, payload, descriptor, second);
    return Append(EncodeSend(target, response, payload, descriptor));
}

ErrorCode CNativeEmitter::SplitSend(SSendTarget target, Operand response, Operand payload, Operand descriptor,
                                    SSecondPayload second) const
{
    TARN_REQUIRE(m_kernel->Layout().HasSplitSends());
    CNativeEncoder& encoder = TwoSourceEncoder();
    encoder.ResetAsSplitSend();
    encoder.SetAccessMode(m_controls.align16 ? ACCESS_MODE::ALIGN16 : ACCESS_MODE::ALIGN1);
    WriteControls(encoder, m_controls.conditionalSend ? NATIVE_OPCODE::SEND_SPLIT_CONDITIONAL : NATIVE_OPCODE::SEND_SPLIT);
    // The destination is written directly and not through WriteDestination, so a write mask, a
    // stride or an indirect form in `response` has no effect here.
    encoder.SetDestination(response.Fields().file, RegisterNumber(response.Fields()), response.Subregister(), response.Type());
    // The second payload's register overwrites all but the lowest bit of this type.
    encoder.SetSourceType(0, payload.Type());
    // A descriptor in a register sets the flag and leaves the descriptor word alone. An immediate
    // one clears the flag and puts its value into that word.
    encoder.SetSplitSendSource1Flag(!descriptor.IsImmediate());
    encoder.SetSplitSendSource1(payload.Number(), 0, second.firstRegister, second.length);
    if (descriptor.IsImmediate())
        encoder.SetMessageDescriptorWord(static_cast<uint32_t>(descriptor.Fields().value));
    WriteMessageControls(encoder, target);
    return Append(encoder);
}

uint32_t CNativeEmitter::NewLabel() const
{
    return m_kernel->NewLabelId();
}

ErrorCode CNativeEmitter::Label(uint32_t label) const
{
    return m_kernel->AddLabel(label);
}

ErrorCode CNativeEmitter::ThreadEndCall(bool switchesThread) const
{
    // The target is a fixed distance, so no label has to be placed. The explicit region replaces
    // the one that the width of 2 would imply.
    return Width(2)
        .NoMask()
        .ThreadSwitch(switchesThread)
        .Branch(NATIVE_OPCODE::CALL, SBranchTargets::Distances(2), Null().D(), Null().D().Region(2, 2, 1));
}

ErrorCode CNativeEmitter::Branch(NATIVE_OPCODE opcode, SBranchTargets targets, Operand result, Operand a, Operand b) const
{
    const SNativeLayout& layout = m_kernel->Layout();
    // Both targets are checked before the encoder is touched. A missing one is checked as 0, which
    // fits any field. Whether the limit is the signed or the unsigned one depends on
    // `areDistances`.
    TARN_REQUIRE(FitsField(targets.jump.value_or(0), layout.jumpDistance, targets.areDistances) &&
                 FitsField(targets.update.value_or(0), layout.updateDistance, targets.areDistances));
    CNativeEncoder& encoder = Encode(opcode, result, a, b);
    // Distances follow Encode, whose reset would wipe them. A missing target leaves its field
    // alone.
    if (targets.jump)
        encoder.SetJumpDistance(*targets.jump);
    if (targets.update)
        encoder.SetUpdateDistance(*targets.update);
    return Append(encoder);
}

ErrorCode CNativeEmitter::Jump(uint32_t label) const
{
    // The label id travels as a 32-bit immediate source and not in a jump field, so the range
    // check in Branch is not needed. Align16 is switched off so that the instruction uses the
    // plain encoder and regions, whatever mode the emitter is in.
    return Single().Align16(false).Op(NATIVE_OPCODE::JUMP, InstructionPointer().Stride(0), InstructionPointer(),
                                      Imm(label, NATIVE_TYPE::D));
}

} // namespace TARN
