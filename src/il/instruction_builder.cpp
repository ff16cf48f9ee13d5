/*
 * Builds instructions from values: operands and operations are changed by copying, and an emitter
 * turns them into instructions for a target. CILOperand keeps a source form and a destination form
 * side by side, because its role is unknown until CILOperation::Build places it. Build checks the
 * operand count, sets the header, then the operands, then the remaining fields; that order
 * matters, since folding the modifiers of an immediate needs the opcode. CILEmitter runs Build and
 * the append step, and its status keeps the first failure, after which later calls do nothing.
 */
#include "il/instruction_builder.h"

#include "il/opcode_properties.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// A copy of `original` with `change` applied to it: what every method of an operand or an operation returns.
template <typename Value, typename Change>
Value Changed(const Value& original, const Change& change)
{
    // The change works on this copy. Inside the lambdas of the callers, an unqualified member
    // still means the original, so each assignment has to go through `changed`.
    Value changed = original;
    change(changed);
    return changed;
}

/// The fields that a source and a destination token both have: the register and whether an index is added to its number.
template <typename To, typename From>
void CopyRegisterFields(To& to, const From& from)
{
    // Swizzle, sign modifiers, mask, saturation and the second-level index are left out because
    // only one of the two roles has them. A field common to both tokens has to be added here, or
    // it is lost on conversion.
    to.number = from.number;
    to.type = from.type;
    to.hasIndirectRegister = from.hasIndirectRegister;
    to.hasIndirectOffset = from.hasIndirectOffset;
    to.precision = from.precision;
    to.nonUniform = from.nonUniform;
}

} // namespace

CILOperand::CILOperand(IL_REGISTER_TYPE type, uint32_t number)
{
    // Only the source token is filled. The destination token needs no type or number, as
    // AsDestination takes both from the source.
    m_source.token.type = type;
    m_source.token.number = number;
}

CILOperand::CILOperand(const SShaderSourceOperand& source) : m_source(source)
{
    // A stored immediate of one value has it in x only.
    if (IsImmediate() && Number() == 1)
    {
        // Spreads the value over all four channels, so that Swizzled can select any of them. A
        // stored {5, 0, 0, 0} becomes {5, 5, 5, 5}, and Y() then yields 5 instead of 0.
        for (uint32_t& value : m_source.immediate)
            value = source.immediate[0];
    }
}

CILOperand::CILOperand(const SShaderDestinationOperand& destination) : m_destination(destination.token)
{
    // The shared fields move to the source token, which holds their current values from here on.
    // Its swizzle keeps the default, and m_destination supplies the mask and saturation.
    CopyRegisterFields(m_source.token, destination.token);
    m_source.indirectRegister = destination.indirectRegister;
    m_source.indirectRegisterOffset = destination.indirectRegisterOffset;
    m_source.indirectOffset = destination.indirectOffset;
}

SShaderDestinationOperand CILOperand::AsDestination() const
{
    SShaderDestinationRegisterToken token = m_destination;
    // WithNumber, WithType and the like change only the source token, so the copies in
    // m_destination may be out of date and are overwritten. A second-level index is dropped, as
    // destinations have none.
    CopyRegisterFields(token, m_source.token);
    return {token, m_source.indirectRegister, m_source.indirectRegisterOffset, m_source.indirectOffset};
}

CILOperand CILOperand::Channel(SHADER_CHANNEL channel) const
{
    // Sets both the swizzle and the mask, because the operand does not know which role it will
    // play. The channel is chosen through the present swizzle: on a source swizzled wzyx, Y()
    // replicates z. The mask is simply replaced.
    return Swizzled(SShaderSwizzle::Replicate(channel)).Masked(ChannelMask(channel));
}

CILOperand CILOperand::Swizzled(SShaderSwizzle swizzle) const
{
    if (!IsImmediate())
        return WithSwizzle(m_source.token.Swizzle().Then(swizzle));

    CILOperand changed = *this;
    // Reads from the original and writes to the copy, so no value is overwritten before it is
    // used. {1, 2, 3, 4} with the swizzle yxzw becomes {2, 1, 3, 4}.
    for (SHADER_CHANNEL channel : g_cChannels)
        changed.m_source.immediate[ChannelIndex(channel)] = m_source.immediate[ChannelIndex(swizzle.Select(channel))];
    return changed;
}

CILOperand CILOperand::Masked(SHADER_MASK mask) const
{
    return Changed(*this, [&](CILOperand& changed) { changed.m_destination.writeMask = mask; });
}

CILOperand CILOperand::Saturated(bool saturate) const
{
    return Changed(*this, [&](CILOperand& changed) { changed.m_destination.saturate = saturate; });
}

CILOperand CILOperand::WithSwizzle(SShaderSwizzle swizzle) const
{
    return Changed(*this, [&](CILOperand& changed) { changed.m_source.token.SetSwizzle(swizzle); });
}

CILOperand CILOperand::Negated(bool negate) const
{
    // Toggling means that two negations cancel and that `false` changes nothing. PredicatedLike
    // relies on both.
    return Changed(*this, [&](CILOperand& changed) { changed.m_source.token.negate ^= negate; });
}

CILOperand CILOperand::Absolute() const
{
    return Changed(*this, [&](CILOperand& changed) {
        changed.m_source.token.absolute = true;
        // An earlier negation has no effect under an absolute value. A Negated that follows sets
        // the flag again and gives -|x|, so the order of the two calls matters.
        changed.m_source.token.negate = false;
    });
}

CILOperand CILOperand::WithoutModifiers() const
{
    return Changed(*this, [&](CILOperand& changed) {
        changed.m_source.token.absolute = false;
        changed.m_source.token.negate = false;
    });
}

CILOperand CILOperand::WithNumber(uint32_t number) const
{
    return Changed(*this, [&](CILOperand& changed) { changed.m_source.token.number = number; });
}

CILOperand CILOperand::WithType(IL_REGISTER_TYPE type) const
{
    return Changed(*this, [&](CILOperand& changed) { changed.m_source.token.type = type; });
}

CILOperand CILOperand::WithPrecision(IL_PRECISION precision) const
{
    return Changed(*this, [&](CILOperand& changed) { changed.m_source.token.precision = precision; });
}

CILOperand CILOperand::NonUniform(bool nonUniform) const
{
    return Changed(*this, [&](CILOperand& changed) { changed.m_source.token.nonUniform = nonUniform; });
}

CILOperand CILOperand::Offset(int32_t offset) const
{
    return Changed(*this, [&](CILOperand& changed) {
        // The flag marks that an offset is present, so an offset of 0 still counts as an index. A
        // second call replaces the offset and does not add to it.
        changed.m_source.token.hasIndirectOffset = true;
        changed.m_source.indirectOffset = offset;
    });
}

CILOperand CILOperand::Indexed(const CILOperand& index) const
{
    return Changed(*this, [&](CILOperand& changed) {
        changed.m_source.token.hasIndirectRegister = true;
        // Only the token of the index and its constant offset are kept. If the index is itself
        // indexed by a register, that register is lost but its flag stays in the token, and
        // IsValidIndex refuses it at Compile.
        changed.m_source.indirectRegister = index.m_source.token;
        changed.m_source.indirectRegisterOffset = index.m_source.indirectOffset;
    });
}

CILOperand CILOperand::AccessOffset(int32_t offset) const
{
    return Changed(*this, [&](CILOperand& changed) {
        changed.m_source.token.hasAccessOffset = true;
        changed.m_source.accessOffset = offset;
    });
}

CILOperand CILOperand::AccessIndexed(const CILOperand& index) const
{
    return Changed(*this, [&](CILOperand& changed) {
        changed.m_source.token.hasAccessRegister = true;
        changed.m_source.accessRegister = index.m_source.token;
        // The offset comes from the first-level offset of `index`, as in Indexed, because the
        // index is an ordinary operand with an Offset of its own.
        changed.m_source.accessRegisterOffset = index.m_source.indirectOffset;
    });
}

CILOperation::CILOperation(const CShaderInstruction& instruction)
    : m_header(instruction.GetHeader()), m_predicate(instruction.GetPredicateRegister()), m_label(instruction.GetLabel()),
      m_stream(instruction.GetAddressableStreamOutNo()), m_resourceType(instruction.GetResourceType()),
      m_singlePass(instruction.GetIsSinglePassLoop()), m_profileIndex(instruction.GetProfileInstructionIndex()),
      m_ilIndex(instruction.GetILInstructionIndex())
{
    // The flag on source 0 tells whether the offsets apply; otherwise they stay 0. AddressOffset
    // returns a changed copy, hence the assignment back to this object.
    if (instruction.GetSourceRegister(0).hasAddressOffsets)
        *this = AddressOffset(instruction.GetSourceAddressOffsetU(), instruction.GetSourceAddressOffsetV(),
                              instruction.GetSourceAddressOffsetW());
}

CILOperation CILOperation::WithOpcode(IL_OPCODE opcode) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_header.opcode = opcode; });
}

CILOperation CILOperation::Compare(IL_COMPARISON comparison) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_header.comparison = comparison; });
}

CILOperation CILOperation::Test(IL_ZERO_TEST test) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_header.zeroTest = test; });
}

CILOperation CILOperation::Precise(bool precise) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_header.precise = precise; });
}

CILOperation CILOperation::PartialPrecision(bool partial) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_header.partialPrecision = partial; });
}

CILOperation CILOperation::Control(uint32_t control) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_header.control = control; });
}

CILOperation CILOperation::WithMappingStatus(bool returnsStatus) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_header.returnsMappingStatus = returnsStatus; });
}

CILOperation CILOperation::Predicated(const CILOperand& predicate) const
{
    return Changed(*this, [&](CILOperation& changed) {
        changed.m_header.predicated = true;
        // Keeps the register with its swizzle and negation. Offsets and index registers are not
        // part of the token and do not come along.
        changed.m_predicate = predicate.AsSource().token;
    });
}

CILOperation CILOperation::Unpredicated() const
{
    // The register stays in m_predicate, where it has no effect while the flag is off.
    return Changed(*this, [&](CILOperation& changed) { changed.m_header.predicated = false; });
}

CILOperation CILOperation::Label(uint32_t label) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_label = label; });
}

CILOperation CILOperation::Stream(uint32_t stream) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_stream = stream; });
}

CILOperation CILOperation::ResourceType(SHADER_RESOURCE_TYPE type) const
{
    return Changed(*this, [&](CILOperation& changed) {
        // Build passes the type on only if this flag is set, so the two have to change together.
        changed.m_header.hasResourceType = true;
        changed.m_resourceType = type;
    });
}

CILOperation CILOperation::AddressOffset(int32_t u, int32_t v, int32_t w) const
{
    return Changed(*this, [&](CILOperation& changed) {
        changed.m_addressOffsets[0] = u;
        changed.m_addressOffsets[1] = v;
        changed.m_addressOffsets[2] = w;
    });
}

CILOperation CILOperation::SinglePass(bool singlePass) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_singlePass = singlePass; });
}

CILOperation CILOperation::ILIndex(uint32_t index) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_ilIndex = index; });
}

CILOperation CILOperation::ProfileIndex(uint32_t index) const
{
    return Changed(*this, [&](CILOperation& changed) { changed.m_profileIndex = index; });
}

CILOperation CILOperation::PredicatedLike(const CShaderInstruction& other, bool invert) const
{
    // Negated toggles, so inverting a predicate that is already negated gives the plain one.
    return other.IsPredicated() ? Predicated(CILOperand(other.GetPredicateRegister()).Negated(invert)) : *this;
}

ErrorCode CILOperation::Build(CShaderInstruction& instruction, std::span<const CILOperand> operands) const
{
    // The count depends on the whole header and not just the opcode, so header flags have to be
    // set before Build.
    const uint32_t destinationCount = GetOpcodeDestinationCount(m_header);
    // Must precede the subtraction, which is unsigned: one operand for two destinations would
    // otherwise give a huge source count.
    TARN_REQUIRE(operands.size() >= destinationCount);
    const auto sourceCount = static_cast<uint32_t>(operands.size() - destinationCount);
    // A PRINTF takes any number of sources, so the instruction is set up for the count at hand.
    // Other opcodes must match their count exactly.
    if (IsPrintfOpcode(m_header.opcode))
        TARN_TRY(instruction.InitVariable(destinationCount, sourceCount));
    else
        TARN_REQUIRE(sourceCount == GetOpcodeSourceCount(m_header));

    // Comes before the sources, because SetSource folds the modifiers of an immediate by the
    // operand type of the opcode.
    instruction.SetHeader(m_header);
    for (uint32_t index = 0; index < destinationCount; ++index)
        IL::SetDestination(instruction, index, operands[index]);
    for (uint32_t index = 0; index < sourceCount; ++index)
    {
        IL::SetSource(instruction, index, operands[destinationCount + index]);
        // A source copied from another instruction may bring this flag, but the offsets belong to
        // the operation. Clearing has to happen before SetSourceAddressOffset below, or it could
        // undo what that call sets up.
        instruction.GetSourceRegister(index).hasAddressOffsets = false;
    }

    instruction.SetSourceAddressOffset(m_addressOffsets[0], m_addressOffsets[1], m_addressOffsets[2]);
    if (m_header.hasResourceType)
        instruction.SetResourceType(m_resourceType);
    instruction.SetPredicateRegister(m_predicate);
    instruction.SetLabel(m_label);
    instruction.SetAddressableStreamOutNo(m_stream);
    instruction.SetIsSinglePassLoop(m_singlePass);
    instruction.SetProfileInstructionIndex(m_profileIndex);
    instruction.SetILInstructionIndex(m_ilIndex);
    return ErrorCode::Ok();
}

namespace IL
{

CILOperand Imm(uint32_t bits)
{
    // All four channels hold the value, so any swizzle selects it, while the number 1 records that
    // there is just one. The constructor from a stored source restores the same form.
    return Imm(bits, bits, bits, bits).WithNumber(1);
}

CILOperand Imm(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return SShaderSourceOperand{.token = {.number = g_cChannelCount, .type = IL_REGISTER_TYPE::IMMEDIATE},
                                .immediate = {x, y, z, w}};
}

CILOperand Imm(int32_t x, int32_t y, int32_t z, int32_t w)
{
    // The casts select the unsigned overload and keep the bits, so -1 becomes 0xFFFFFFFF.
    return Imm(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), static_cast<uint32_t>(w));
}

CILOperand Imm(float x, float y, float z, float w)
{
    // Keeps the bit pattern instead of converting the number: 1.0f is stored as 0x3F800000, not as
    // 1.
    return Imm(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z), std::bit_cast<uint32_t>(w));
}

void SetSource(CShaderInstruction& instruction, uint32_t index, const CILOperand& operand)
{
    if (!operand.IsImmediate())
        return instruction.SetSource(index, operand.AsSource());

    // The plain values are stored first and the modifiers then applied to them, absolute before
    // negate. For -|x| with x = -3 this gives 3 and then -3; the reverse order would end at 3.
    instruction.SetSource(index, operand.WithoutModifiers().AsSource());
    if (operand.AsSource().token.absolute)
        instruction.ForcePositiveSource(index);
    if (operand.AsSource().token.negate)
        instruction.NegateSource(index);
}

} // namespace IL

void CILEmitter::Emit(const CILOperation& operation, std::span<const CILOperand> operands)
{
    if (!m_status.Succeeded())
        return;
    CShaderInstruction instruction;
    // A failed Build leaves the target untouched, since nothing is appended unless it succeeded.
    m_status = operation.Build(instruction, operands);
    if (m_status.Succeeded())
        m_status = m_append(m_target, instruction);
}

void CILEmitter::Copy(const CShaderInstruction& instruction)
{
    if (!m_status.Succeeded())
        return;
    // Skips Build, so the operand count is not checked here. CopyTo decides for the target type
    // whether the instruction itself or a private copy is handed over.
    m_status = m_copy(m_target, instruction);
}

} // namespace TARN
