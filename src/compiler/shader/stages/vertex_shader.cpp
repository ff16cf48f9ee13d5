/*
 * Manages the declarations of a vertex shader and readies its program before the validation shared
 * by the stages. Validation checks the register limits and, for Direct3D 10 or later on newer
 * cores, moves the instance and vertex ids into spare input channels. A move takes the ids out of
 * the input declaration, finds each a new channel and rewrites the operands that read the old one.
 * The declaration, the program data and the instructions name the same registers, so all three
 * have to change together.
 */
#include "compiler/shader/stages/vertex_shader.h"

#include "compiler/shader/stages/stage_declarations.h"
#include "il/instruction_list.h"
#include "support/status.h"

#include <bit>

namespace TARN
{
namespace
{

constexpr uint32_t g_cLegacyRegisterLimit = 18;

/// A system value on its way from one input channel to another.
struct SMovedValue
{
    // Refers to the record in the program data, so assigning to it updates the program.
    SSystemValueInput& input;
    SHADER_USAGE usage;
    // A copy of the old place, taken before `input` is overwritten. It is initialised from
    // `input`, which must therefore stay declared above it.
    SSystemValueInput origin = input;
    bool isMoved = false;

    bool IsReadAtOrigin(const SShaderSourceRegisterToken& operand) const
    {
        // The highest channel of the mask stands for the whole value: 0b0110 leaves 0b0100. An
        // operand that reads only the lower channel does not match.
        const SHADER_MASK channel = MaskFromBits(std::bit_floor(origin.mask));
        return isMoved && operand.Is(IL_REGISTER_TYPE::INPUT, origin.registerNumber) &&
               (operand.Swizzle().ReadMask() & channel) != SHADER_MASK::NONE;
    }
};

void RemoveChannels(CShaderInputDecl& inputs, const SSystemValueInput& value)
{
    const SHADER_MASK removed = MaskFromBits(value.mask);
    const SHADER_MASK kept = inputs.GetMask(value.registerNumber) & ~removed;
    for (const SHADER_CHANNEL channel : ChannelsOf(removed))
        inputs.SetUsage(value.registerNumber, channel, SHADER_USAGE::NONE);
    inputs.SetMask(value.registerNumber, SHADER_MASK::NONE);
    inputs.SetMask(value.registerNumber, kept);
    // A register that keeps no channel is undeclared, so that later walks over the declared
    // numbers do not meet it.
    if (kept == SHADER_MASK::NONE)
        inputs.UnDeclare(value.registerNumber);
}

void Redirect(SShaderSourceRegisterToken& operand, std::span<const SMovedValue> values)
{
    for (const SMovedValue& value : values)
    {
        if (!value.IsReadAtOrigin(operand))
            continue;
        operand.number = value.input.registerNumber;
        operand.SetSwizzle(SShaderSwizzle::Replicate(*ChannelsOf(MaskFromBits(value.input.mask))));
        // Ends at the first match. The operand now names a new place, which may be the origin of
        // the next value, and testing it again could redirect it twice.
        return;
    }
}

void RedirectOperands(CShaderInstruction& instruction, std::span<const SMovedValue> values)
{
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        SShaderSourceRegisterToken& source = instruction.GetSourceRegister(index);
        Redirect(source, values);
        // The registers that index an operand are operands themselves and may read an id, even
        // when the operand they belong to does not.
        if (source.hasIndirectRegister)
            Redirect(instruction.GetSourceIndirectRegister(index), values);
        if (source.hasAccessRegister)
            Redirect(instruction.GetSourceAccessRegister(index), values);
    }
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        // A destination is written and so cannot read an id, but the register that indexes it can.
        if (instruction.GetDestinationRegister(index).hasIndirectRegister)
            Redirect(instruction.GetDestinationIndirectRegister(index), values);
    }
}

} // namespace

ErrorCode CVertexShader::Initialize()
{
    TARN_TRY(CShader::Initialize());
    const uint32_t limit = GetRegisterLimit();
    return CreateStageDeclarations({limit, limit, limit, limit});
}

uint32_t CVertexShader::GetRegisterLimit() const
{
    return GetVersion() >= SHADER_VERSION_TYPE::VERSION_2 ? g_cVertexAttributeCount : g_cLegacyRegisterLimit;
}

void CVertexShader::DeclareInput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask)
{
    DeclareInput(number, usage, mask);
    // The overload called above takes no usage index, so the index is set afterwards for each
    // channel.
    for (const SHADER_CHANNEL channel : ChannelsOf(mask))
        GetInputDeclarations()->SetUsageIndex(number, channel, usageIndex);
}

// With inputs 0, 2 and 5 declared, 5 gives 3 - 1 = 2. The number must not lie below the lowest
// declared input, where the count of 0 would wrap to UINT32_MAX.
uint32_t CVertexShader::CountDeclaredInputsUpTo(uint32_t number) const
{
    uint32_t count = 0;
    for (const uint32_t input : DeclaredNumbers(GetInputDeclarations()))
        count += input <= number;
    return count - 1;
}

ErrorCode CVertexShader::CopyFrom(const CVertexShader& source, bool withInstructions)
{
    TARN_REQUIRE(!IsFinal());
    // Decided by the client of the copy, not of the source. For OpenCL each usage index becomes 0.
    const bool keepsUsageIndices = GetClient() != CLIENT::OPENCL;
    ForEachUsageGroup(*source.GetInputDeclarations(), [&](const SUsageGroup& group) {
        DeclareInput(group.number, group.usage, keepsUsageIndices ? group.usageIndex : 0, group.mask);
    });
    CopyIndexedInputRange(source, *this);
    CopyOutputDeclarations(source, *this);
    return CopyProgramFrom(source, withInstructions);
}

ErrorCode CVertexShader::ValidateProgram()
{
    const uint32_t limit = GetRegisterLimit();
    TARN_REQUIRE(GetInputDeclarations()->GetMaxNumber() < limit && GetOutputDeclarations()->GetMaxNumber() < limit);
    // Runs before the shared validation, which then sees the registers as they are after the move.
    if (GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C && IsD3D10OrLater(GetClient()))
        TARN_TRY(RelocateSystemValues());
    TARN_TRY(CShader::ValidateProgram());

    // A shader without outputs gets no kernel, which would lose its writes to views.
    if (GetOutputDeclarations()->GetCount() == 0 && GetProgramData().writesView)
        DeclareOutput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X);
    return ErrorCode::Ok();
}

/// From LoomC on the hardware can put the instance and vertex ids into any channel, so trailing ones move into the gaps of
/// other inputs and save a register.
ErrorCode CVertexShader::RelocateSystemValues()
{
    CShaderInputDecl& inputs = *GetInputDeclarations();
    SSystemValueInput& instanceId = GetProgramData().instanceIdInput;
    SSystemValueInput& vertexId = GetProgramData().vertexIdInput;
    const auto holds = [](const SSystemValueInput& value, uint32_t number) {
        return value.isDeclared && value.registerNumber == number;
    };

    // Stays 0 when the ids are the only inputs, so the comparison below then holds for any id. A
    // register that holds an id is not counted, even if it has other channels.
    uint32_t highestOther = 0;
    for (const uint32_t number : DeclaredNumbers(&inputs))
    {
        if (!holds(instanceId, number) && !holds(vertexId, number))
            highestOther = number;
    }
    // True when the two ids fill a register by themselves, in which case masks of several channels
    // may move too. Masks 0b0011 and 0b1100 in a register with 0b1111 leave nothing over; 0b0001
    // and 0b0010 in one with 0b0111 leave 0b0100, so the test fails.
    const bool shareOwnRegister = instanceId.isDeclared && holds(vertexId, instanceId.registerNumber) &&
                                  (MaskBits(inputs.GetMask(instanceId.registerNumber)) & ~(instanceId.mask | vertexId.mask)) == 0;

    SMovedValue values[] = {{instanceId, SHADER_USAGE::INSTANCE_ID}, {vertexId, SHADER_USAGE::VERTEX_ID}};
    for (SMovedValue& value : values)
    {
        const SSystemValueInput& input = value.input;
        value.isMoved =
            input.isDeclared && input.registerNumber >= highestOther && (std::has_single_bit(input.mask) || shareOwnRegister);
        if (value.isMoved)
            RemoveChannels(inputs, input);
    }
    if (!values[0].isMoved && !values[1].isMoved)
        return ErrorCode::Ok();
    // A loop of its own, because both ids must be out of the declaration before a channel is
    // sought. Otherwise the first could settle in a register that the second is about to leave.
    for (SMovedValue& value : values)
    {
        if (value.isMoved)
            value.input = FindSystemValueChannel(value.usage);
    }

    CShaderInstructionList& program = GetMainList();
    TARN_TRY(program.Expand());
    for (CShaderInstruction* instruction : program.Instructions())
    {
        TARN_REQUIRE(instruction);
        RedirectOperands(*instruction, values);
    }
    // A compressed list also has its instructions as a stream, which must be written anew to carry
    // the changed operands.
    return program.IsCompressed() ? program.WriteStream() : ErrorCode::Ok();
}

/// Takes the first free channel of a register in use, or else a new register.
SSystemValueInput CVertexShader::FindSystemValueChannel(SHADER_USAGE usage)
{
    CShaderInputDecl& inputs = *GetInputDeclarations();
    uint32_t chosen = inputs.GetMaxNumber() + 1;
    for (const uint32_t number : DeclaredNumbers(&inputs))
    {
        const SHADER_MASK mask = inputs.GetMask(number);
        // Full registers have no room, and those with an empty mask are passed over. With masks
        // xyzw and xy in registers 0 and 1, register 1 is chosen and the id gets z.
        if (mask != SHADER_MASK::NONE && mask != SHADER_MASK::XYZW)
        {
            chosen = number;
            break;
        }
    }
    // A new register has an empty mask, so its first free channel is x. A second id then finds
    // that register partly filled and takes y, which is how both come to share it.
    const SHADER_MASK channel = ChannelMask(*ChannelsOf(~inputs.GetMask(chosen)));
    DeclareInputChannels(inputs, chosen, usage, channel);
    return {true, chosen, MaskBits(channel)};
}

} // namespace TARN
