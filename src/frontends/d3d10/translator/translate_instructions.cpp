// The steps of a program: nearly each becomes the one IL instruction that the opcode table names.
#include "frontends/d3d10/translator/translator.h"

#include "compiler/shader/shader.h"
#include "frontends/d3d10/translator/value_maps.h"
#include "il/instruction_builder.h"
#include "il/linkage_decl.h"
#include "il/opcode_properties.h"

namespace TARN
{
namespace
{

using enum D3D10_OPCODE;

/// A move that may change the width of its values has to know their type.
IL_OPCODE ChooseMoveOpcode(const SD3D10DecodedInstruction& move)
{
    // The destination is looked at before the source, and the first one with a minimum precision
    // decides. A FLOAT16 destination gives MOV_F32 even when the source is UINT16, and a default
    // destination with a SINT16 source gives MOV_I32.
    for (const SD3D10Operand& operand : std::span(move.operands, 2))
    {
        switch (operand.extension.MinPrecision())
        {
        case D3D10_MIN_PRECISION::FLOAT16:
        case D3D10_MIN_PRECISION::FLOAT10: return IL_OPCODE::MOV_F32;
        case D3D10_MIN_PRECISION::SINT16: return IL_OPCODE::MOV_I32;
        case D3D10_MIN_PRECISION::UINT16: return IL_OPCODE::MOV_U32;
        default: break;
        }
    }
    return IL_OPCODE::MOV;
}

// Tells ApplyExtensions whether an instruction with a texel offset can keep its coordinates where
// they are. For the types listed here they are first copied to a scratch register.
bool AcceptsTexelOffsets(const SShaderSourceRegisterToken& coordinates)
{
    using enum IL_REGISTER_TYPE;
    switch (coordinates.type)
    {
    case IMMEDIATE:
    case PRIMITIVE_ID:
    case OUTPUT_CONTROL_POINT_ID:
    case FORK_INSTANCE_ID:
    case JOIN_INSTANCE_ID:
    case DOMAIN_POINT:
    case GEOMETRY_INSTANCE_ID:
    case INPUT_COVERAGE_MASK: return false;
    default: return true;
    }
}

} // namespace

ErrorCode CD3D10Translator::TranslateOperation(const SD3D10DecodedInstruction& decoded)
{
    // The section is that of the last label translated, so the same `ret` becomes RETURN_BODY
    // after a function body's label and RETURN in the main program or a subroutine.
    const bool isInBody = m_section == SECTION::FUNCTION_BODY;
    switch (decoded.Opcode())
    {
    case NOP: return ErrorCode::Ok();
    case LABEL: return TranslateLabel(decoded);
    case MOV: return EmitInstruction(decoded, ChooseMoveOpcode(decoded));
    case MOVC:
        // The test is fixed here: `movc` takes its first value where the condition is not zero and
        // has no opposite form.
        return EmitInstruction(decoded, SShaderOpcodeToken{.opcode = IL_OPCODE::SELECT, .zeroTest = IL_ZERO_TEST::NON_ZERO});
    case RESINFO: return TranslateResourceInfo(decoded);
    case RET: return EmitInstruction(decoded, isInBody ? IL_OPCODE::RETURN_BODY : IL_OPCODE::RETURN);
    case RETC: return EmitInstruction(decoded, isInBody ? IL_OPCODE::RETURN_BODY_IF : IL_OPCODE::RETURN_IF);
    case SAMPLE_INFO:
        return EmitInstruction(decoded, decoded.token.GivesSampleCountAsInteger() ? IL_OPCODE::SAMPLE_COUNT_U32
                                                                                  : IL_OPCODE::SAMPLE_COUNT_F32);
    case FCALL: return TranslateInterfaceCall(decoded);
    case SYNC: {
        // Outside compute shaders there is no group, so only the fence on all views means anything.
        const bool mayFence = m_shader.GetStage() == SHADER_TYPE::PIXEL || m_shader.GetClient() == CLIENT::D3D12;
        // The other flags are dropped, and a sync without the global flag emits nothing at all.
        return mayFence && (decoded.token.SyncFlags() & g_cSyncGlobalViews) ? EmitSync(g_cSyncGlobalViews) : ErrorCode::Ok();
    }
    default: return EmitInstruction(decoded, decoded.info->ilOpcode);
    }
}

ErrorCode CD3D10Translator::TranslateLabel(const SD3D10DecodedInstruction& decoded)
{
    const SD3D10Operand& label = decoded.operands[0];
    const bool isBody = label.Type() == D3D10_OPERAND_TYPE::FUNCTION_BODY;
    // A body that no declaration names gets no label, and m_section stays as it was.
    if (isBody && !m_shader.GetFunctionBodyDeclarations()->IsDeclared(label.Number()))
        return ErrorCode::Ok();
    TARN_TRY(EmitInstruction(decoded, isBody ? IL_OPCODE::LABEL_BODY : IL_OPCODE::LABEL));
    // Set only once the label has been emitted, since the returns that follow are chosen by it.
    m_section = isBody ? SECTION::FUNCTION_BODY : SECTION::SUBROUTINE;
    return ErrorCode::Ok();
}

// The token tells how the size is to be returned, and each form has its own opcode. A width of 256
// is 256.0, 1/256 or the integer 256.
ErrorCode CD3D10Translator::TranslateResourceInfo(const SD3D10DecodedInstruction& decoded)
{
    switch (decoded.token.ResourceInfoResult())
    {
    case D3D10_RESINFO_RESULT::FLOAT: return EmitInstruction(decoded, IL_OPCODE::RESOURCE_SIZE_F32);
    case D3D10_RESINFO_RESULT::RECIPROCAL: return EmitInstruction(decoded, IL_OPCODE::RESOURCE_SIZE_RCP_F32);
    case D3D10_RESINFO_RESULT::UINT: return EmitInstruction(decoded, IL_OPCODE::RESOURCE_SIZE_U32);
    default: return ErrorCode::Ok();
    }
}

ErrorCode CD3D10Translator::TranslateInterfaceCall(const SD3D10DecodedInstruction& decoded)
{
    // The call reads its target from this buffer, and translating an interface operand sets the
    // buffer's number without declaring it, unlike a read through the `this` pointer.
    m_shader.DeclareConstantBufferUsed(GetInterfaceBufferSlot());

    const SD3D10Operand& instance = decoded.operands[0];
    const uint32_t callSite = decoded.CallSite();
    SShaderSourceOperand slot;
    // The operand becomes a row of the call buffer: the first slot of the interface for this call
    // site plus the array index. If that slot is 4, element 2 is read from row 6. An interface or
    // call site without a slot fails here.
    TARN_TRY(TranslateSourceOperand(decoded, instance, slot));

    CShaderInstruction call;
    // The label carries the interface's number and the immediate the call site, so the call still
    // tells which bodies it may reach, while the slot is known only at run time.
    TARN_TRY(IL::Op(IL_OPCODE::CALL_INTERFACE).Label(instance.Number()).Build(call, {slot, IL::Imm(callSite)}));
    return AppendInstruction(call);
}

ErrorCode CD3D10Translator::EmitSync(uint32_t flags)
{
    CShaderInstruction sync;
    TARN_TRY(IL::Op(IL_OPCODE::SYNC).Control(flags).Build(sync, {}));
    return AppendInstruction(sync);
}

ErrorCode CD3D10Translator::EmitInstruction(const SD3D10DecodedInstruction& decoded, IL_OPCODE opcode)
{
    SShaderOpcodeToken header = {.opcode = opcode, .comparison = decoded.info->comparison};
    // The token's test bit counts only for opcodes that the table marks as having a test, such as
    // `if_nz` and `if_z`. For the others zeroTest keeps its default.
    if (decoded.info->hasTest)
        header.zeroTest = decoded.token.TestsNonZero() ? IL_ZERO_TEST::NON_ZERO : IL_ZERO_TEST::ZERO;
    return EmitInstruction(decoded, header);
}

// All operands are translated before the instruction is appended, because translating one may
// append moves into scratch registers, and those have to run first.
ErrorCode CD3D10Translator::EmitInstruction(const SD3D10DecodedInstruction& decoded, SShaderOpcodeToken header)
{
    // Whatever the opcode becomes, a precise result stays precise.
    header.precise = decoded.token.IsPrecise();
    CShaderInstruction instruction;
    instruction.SetHeader(header);
    // The decoded operands hold the destinations first and the sources right after them, so the
    // table's two counts are enough to split them.
    std::span destinations(decoded.operands, decoded.info->destinationCount);
    std::span sources(decoded.operands + destinations.size(), decoded.info->sourceCount);

    if (HasLabelOperand(header.opcode) && !sources.empty())
    {
        // The label is the last source and becomes a field of the instruction. What is left, such
        // as the condition of a conditional call, is translated as usual.
        instruction.SetLabel(sources.back().Number());
        sources = sources.first(sources.size() - 1);
    }
    else if (IsStreamOpcode(header.opcode))
    {
        instruction.SetAddressableStreamOutNo(decoded.Stream());
        sources = {};
    }
    else if (ReturnsMappingStatus(decoded.Opcode()))
    {
        // The second destination receives the mapping status. When it is the null register it is
        // dropped, and the instruction is emitted as one that returns no status.
        if (destinations.back().Type() == D3D10_OPERAND_TYPE::NULL_REGISTER)
            destinations = destinations.first(1);
        else
            instruction.GetHeader().returnsMappingStatus = true;
    }

    for (uint32_t index = 0; index < destinations.size(); ++index)
    {
        SShaderDestinationOperand destination;
        TARN_TRY(TranslateDestinationOperand(decoded, destinations[index], destination));
        instruction.SetDestination(index, destination);
    }
    for (uint32_t index = 0; index < sources.size(); ++index)
    {
        SShaderSourceOperand source;
        TARN_TRY(TranslateSourceOperand(decoded, sources[index], source));
        // An IL operand that takes no modifiers gets its negation from an integer move into
        // scratch channels. For `-r1.zzww` two channels are taken: the move packs z and w into
        // them, and the source then reads the first twice and the second twice.
        if (source.token.HasModifier() && !TakesSourceModifiers(GetOpcodeOperandType(header.opcode, index)))
            TARN_TRY(ApplyIntegerModifiers(source));
        instruction.SetSource(index, source);
    }
    // Has to follow the loop over the sources, since it may replace source 0 with a copy.
    TARN_TRY(ApplyExtensions(decoded, instruction));
    return AppendInstruction(instruction);
}

ErrorCode CD3D10Translator::ApplyExtensions(const SD3D10DecodedInstruction& decoded, CShaderInstruction& instruction)
{
    for (const SD3D10ExtendedOpcodeToken extension : decoded.extensions)
    {
        if (extension.Kind() == D3D10_EXTENDED_OPCODE::EMPTY)
            break;
        if (extension.Kind() == D3D10_EXTENDED_OPCODE::RESOURCE_DIMENSION)
            instruction.SetResourceType(D3D10::MapResourceDimension(extension.ResourceDimension()));
        if (extension.Kind() != D3D10_EXTENDED_OPCODE::TEXEL_OFFSETS)
            continue;

        const int32_t offsets[] = {extension.TexelOffset(0), extension.TexelOffset(1), extension.TexelOffset(2)};
        SShaderSourceOperand coordinates = instruction.GetSource(0);
        // The bitwise OR is zero only if all three offsets are, negative ones included. With zero
        // offsets the coordinates stay in place whatever their type.
        if ((offsets[0] | offsets[1] | offsets[2]) != 0 && !AcceptsTexelOffsets(coordinates.token))
        {
            uint32_t number = 0;
            SHADER_MASK channels = SHADER_MASK::NONE;
            // Asks for all channels at once, so the copy gets a scratch register of which nothing
            // is in use yet, and the coordinates keep their channel order.
            TARN_TRY(TakeScratchChannels(g_cChannelCount, number, channels));
            TARN_TRY(MoveToScratch(coordinates, number, channels));
            instruction.SetSource(0, coordinates);
        }
        instruction.SetSourceAddressOffset(offsets[0], offsets[1], offsets[2]);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
