// The walk, the operands and the declarations that all vertex versions start from.
#include "frontends/d3d9/vertex/vertex_1x_translator.h"

#include "frontends/d3d9/tokens/il_conversion.h"
#include "il/opcode_properties.h"
#include "il/output_decl.h"
#include "support/status.h"

namespace TARN
{

// Members are initialized in the order the class declares them, so m_shader is bound before m_emit
// is built on it. The context must hold a vertex shader, as the pointer is dereferenced here. The
// reader is only a placeholder until Translate() replaces it.
CD3D9VertexShader1xTranslator::CD3D9VertexShader1xTranslator(SD3D9TranslationContext& context)
    : CD3D9Translator(context), m_shader(*context.vertexShader), m_emit(m_shader), m_reader({})
{
    // Starting at 42 makes TranslateProgram() declare at least 43 temporaries, so that a0, aL and
    // the scratch registers exist even in a shader that uses few of its own.
    m_highestTemporary = g_cLastReservedTemporary;
}

ErrorCode CD3D9VertexShader1xTranslator::TranslateProgram()
{
    // The walk has to come first: it fills the register records and settles the highest temporary,
    // and the declarations below are made from these.
    TARN_TRY(Translate());
    DeclareRegisters();
    m_usageMap->DeclareConstants(m_shader);
    m_shader.DeclareTemporaryRegisters(m_highestTemporary + 1);
    // A program that has declared no output at all fails here, even if each instruction was
    // translated.
    return TARN_CHECK(m_shader.GetOutputDeclarations()->GetCount() != 0);
}

ErrorCode CD3D9VertexShader1xTranslator::Translate()
{
    bool hasJustReturned = false;
    // Handlers may move this reader on themselves: an empty loop takes its end token along, and
    // the walk then goes on after it.
    for (m_reader = CD3D9TokenReader(GetTokens()); m_reader.Next();)
    {
        const SInstruction& instruction = m_reader.GetInstruction();
        if (IsD3D9CountedOpcode(instruction.opcode))
            TARN_TRY(m_shader.InstrumentNextInstruction());

        // Nothing runs after the main program has returned, so the clip distances have to come first.
        hasJustReturned = GetILOpcode(instruction.opcode) == IL_OPCODE::RETURN;
        // A return inside a subroutine is left alone, since the main program has written the
        // distances by its own return.
        if (hasJustReturned && m_isInMainProgram)
            WriteClipDistances();
        TranslateInstruction(instruction);
        // A handler can't return its failure, so the walk stops here, at the first instruction
        // that left the emitter in error.
        TARN_TRY(m_emit.Status());
    }
    // Covers a main program that ends without a return. If its last instruction was a return, the
    // distances are already written and aren't written twice.
    if (!hasJustReturned && m_isInMainProgram)
        WriteClipDistances();
    // Declared once after the walk, however many returns wrote the distances.
    DeclareClipDistances();
    m_emit(IL_OPCODE::END);
    return m_emit.Status();
}

/// The driver pushes each enabled user clip plane into the constant register of its number.
void CD3D9VertexShader1xTranslator::WriteClipDistances()
{
    // Each distance is the dot product of the plane and the position, which is read back from its
    // output register. That register is 0 unless a 3.0 declaration has moved it.
    for (const SD3D9ClipPlaneEntry& entry : m_context.clipPlanes)
    {
        if (entry.isEnabled)
            m_emit(IL_OPCODE::DOT4_F32, IL::Output(entry.outputRegister).Channel(entry.channel), IL::Constant(entry.plane),
                   IL::Output(m_positionOutput));
    }
}

void CD3D9VertexShader1xTranslator::DeclareClipDistances()
{
    // One mask for each output register that the distances may fill. Six planes at four channels
    // each, for example, would take two registers.
    SHADER_MASK writtenChannels[DivideRoundingUp(g_cD3D9ClipPlaneCount, g_cChannelCount)] = {};
    uint32_t planeSpan = 0;
    for (const SD3D9ClipPlaneEntry& entry : m_context.clipPlanes)
    {
        if (!entry.isEnabled)
            continue;
        writtenChannels[entry.outputRegister - g_cD3D9FirstClipDistanceOutput] |= ChannelMask(entry.channel);
        // The last enabled entry decides the span, which relies on the entries being in ascending
        // order of plane. With planes 0 and 3 enabled it is 4, and constants 0 to 3 are declared,
        // including the two between that aren't read.
        planeSpan = entry.plane + 1;
    }

    for (uint32_t number = g_cD3D9FirstClipDistanceOutput; const SHADER_MASK mask : writtenChannels)
    {
        if (mask != SHADER_MASK::NONE)
            m_shader.DeclareOutput(number++, SHADER_USAGE::CLIP_DISTANCE, 0, mask);
    }
    for (uint32_t plane = 0; plane < planeSpan; ++plane)
        m_shader.DeclareConstantRegister(plane);
}

void CD3D9VertexShader1xTranslator::DeclareRegisters()
{
    for (uint32_t number = 0; number < g_cInputCount; ++number)
    {
        if (const SRegisterRecord& input = m_inputs[number]; input.isDeclared)
            m_shader.DeclareInput(number, input.usage, input.usageIndex, input.mask);
    }

    const auto declareOutput = [this](uint32_t number) {
        if (const SRegisterRecord& output = m_fixedOutputs[number]; output.isDeclared)
            m_shader.DeclareOutput(number, output.usage, output.usageIndex, output.mask);
    };
    // The declarations follow this order and not the register numbers: 0, 2, 3, 4, 1, then the
    // texture coordinates from 5 up. Outputs that were never written are passed over.
    for (const uint32_t number : {POSITION_OUTPUT, PRIMARY_COLOR_OUTPUT, SECONDARY_COLOR_OUTPUT, FOG_OUTPUT, POINT_SIZE_OUTPUT})
        declareOutput(number);
    for (uint32_t number = FIRST_TEXCOORD_OUTPUT; number < FIXED_OUTPUT_COUNT; ++number)
        declareOutput(number);
}

void CD3D9VertexShader1xTranslator::RecordDeclaration(std::span<SRegisterRecord> records, const SInstruction& declaration,
                                                      SHADER_USAGE usage)
{
    const SD3D9Destination& declared = declaration.destination;
    // The bound is that of the span, so a caller can allow fewer registers than its array holds. A
    // second declaration of a register replaces the whole record, mask included.
    if (declared.number < records.size())
        records[declared.number] = {true, usage, declaration.declaration.usageIndex, declared.writeMask};
    else
        Refuse();
}

CILOperand CD3D9VertexShader1xTranslator::Refuse()
{
    // The error stays in the emitter while the caller goes on building with the null operand, so
    // callers need no check of their own.
    m_emit.Check(TARN_FAIL("an operand that this version does not have"));
    return IL::Null();
}

CILOperation CD3D9VertexShader1xTranslator::BuildOpcodeToken(const SInstruction& instruction)
{
    const IL_OPCODE opcode = GetILOpcode(instruction.opcode);
    // The control field is read as a comparison only for opcodes that need one; for others it is
    // ignored.
    const CILOperation operation =
        IL::Op(opcode).Compare(RequiresComparisonCode(opcode) ? ConvertD3D9Comparison(instruction.control) : IL_COMPARISON::NONE);
    if (!instruction.isPredicated)
        return operation;
    // A predicate only masks what is written; flow control takes its condition as a source.
    return operation.Predicated(instruction.hasDestination ? MapSourceRegister(instruction.predicate) : Refuse());
}

CILOperand CD3D9VertexShader1xTranslator::BuildSourceOperand(const SD3D9Source& source)
{
    const CILOperand operand = MapSourceRegister(source);
    if (!source.isRelative)
        return operand;
    // Only indexed inputs are noted, because version 3.0 has to declare the range that an index
    // may reach.
    m_hasRelativeInput |= operand.Type() == IL_REGISTER_TYPE::INPUT;
    return operand.Indexed(BuildIndexRegister(source.address));
}

CILOperand CD3D9VertexShader1xTranslator::BuildDestinationOperand(const SD3D9Destination& destination)
{
    // The register is mapped first because the forced clamp depends on the output it lands in,
    // which the D3D9 register type alone doesn't tell.
    const CILOperand ilRegister = MapDestinationRegister(destination);
    const CILOperand operand = ilRegister.Masked(destination.writeMask)
                                   .Saturated(destination.IsSaturated() || IsAlwaysSaturated(ilRegister))
                                   .WithPrecision(ConvertD3D9Precision(destination.minPrecision));
    if (!destination.isRelative)
        return operand;

    // Only aL may index a destination. a0 is accepted for sources alone.
    if (destination.address.type != D3D9_REGISTER_TYPE::LOOP_COUNTER)
        return Refuse();
    m_hasRelativeOutput = true;
    return operand.Indexed(
        BuildIndexRegister(destination.address).WithPrecision(ConvertD3D9Precision(destination.address.minPrecision)));
}

CILOperand CD3D9VertexShader1xTranslator::BuildIndexRegister(const SD3D9RelativeAddress& address)
{
    switch (address.type)
    {
    case D3D9_REGISTER_TYPE::ADDRESS: return IL::Temp(g_cAddressTemporary).WithSwizzle(address.swizzle);
    case D3D9_REGISTER_TYPE::LOOP_COUNTER: return IL::Temp(g_cLoopCounterTemporary).X();
    default: return Refuse();
    }
}

/// The clamps that the fixed-function pipeline of older versions applied after the shader.
bool CD3D9VertexShader1xTranslator::IsAlwaysSaturated(const CILOperand& destination) const
{
    if (destination.Type() != IL_REGISTER_TYPE::OUTPUT)
        return false;
    // Fog goes by the API level and the colors by the shader version. Outputs of other numbers are
    // clamped only if the instruction asks for it.
    switch (destination.Number())
    {
    case FOG_OUTPUT: return m_context.apiLevel < D3D9_API_LEVEL::DIRECT3D_9;
    case PRIMARY_COLOR_OUTPUT:
    case SECONDARY_COLOR_OUTPUT: return m_version <= D3D9_VERSION::VS_2_0;
    default: return false;
    }
}

CILOperand CD3D9VertexShader1xTranslator::MapSourceRegister(const SD3D9Source& source)
{
    using enum D3D9_REGISTER_TYPE;
    switch (source.type)
    {
    case TEMPORARY:
    case MISCELLANEOUS: return ApplyD3D9SourceFields(IL::Temp(source.number), source);
    case INPUT: return source.number < g_cInputCount ? ApplyD3D9SourceFields(IL::Input(source.number), source) : Refuse();
    // Constants aren't numbered here: the usage map places them, and TranslateProgram() has the
    // same map declare them after the walk.
    case CONSTANT: return m_usageMap->TranslateSource(source);
    case SAMPLER: return ApplyD3D9SourceFields(IL::Sampler(source.number), source);
    default: return Refuse();
    }
}

CILOperand CD3D9VertexShader1xTranslator::MapDestinationRegister(const SD3D9Destination& destination)
{
    using enum D3D9_REGISTER_TYPE;
    const uint32_t number = destination.number;
    const SHADER_MASK mask = destination.writeMask;
    switch (destination.type)
    {
    case TEMPORARY: NoteTemporary(number); return IL::Temp(number);
    case MISCELLANEOUS: return IL::Temp(number);
    // Needs no note as a temporary: its number, 33, lies below the reserved 42 from which the
    // count starts.
    case ADDRESS: return IL::Temp(g_cAddressTemporary);
    case RASTERIZER_OUTPUT: return MapRasterizerOutput(destination);
    case ATTRIBUTE_OUTPUT:
        if (number == 0)
            return WriteFixedOutput(PRIMARY_COLOR_OUTPUT, SHADER_USAGE::PRIMARY_COLOR, number, mask);
        return number == 1 ? WriteFixedOutput(SECONDARY_COLOR_OUTPUT, SHADER_USAGE::SECONDARY_COLOR, number, mask) : Refuse();
    case TEXCOORD_OUTPUT:
        // Keeps the index within m_fixedOutputs. Coordinate 3, for example, goes to output 5 + 3 =
        // 8.
        if (number >= g_cD3D9TextureStageCount)
            return Refuse();
        return WriteFixedOutput(FIRST_TEXCOORD_OUTPUT + number, SHADER_USAGE::TEXTURE_COORDINATE, number, mask);
    case DEPTH_OUTPUT: return IL::Output(POINT_SIZE_OUTPUT);
    default: return Refuse();
    }
}

CILOperand CD3D9VertexShader1xTranslator::MapRasterizerOutput(const SD3D9Destination& destination)
{
    using enum D3D9_RASTERIZER_OUTPUT;
    switch (static_cast<D3D9_RASTERIZER_OUTPUT>(destination.number))
    {
    case POSITION: return WriteFixedOutput(POSITION_OUTPUT, SHADER_USAGE::POSITION, 0, destination.writeMask);
    // Fog is a single value, so its record gets channel x whatever the write mask says.
    case FOG: return WriteFixedOutput(FOG_OUTPUT, SHADER_USAGE::FOG_FACTOR, 0, SHADER_MASK::X);
    case POINT_SIZE: return WriteFixedOutput(POINT_SIZE_OUTPUT, SHADER_USAGE::POINT_SIZE, 0, destination.writeMask);
    default: return Refuse();
    }
}

CILOperand CD3D9VertexShader1xTranslator::WriteFixedOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex,
                                                           SHADER_MASK mask)
{
    // Masks add up over all writes, as a shader may fill a register in pieces: a write to xy and a
    // later one to zw declare xyzw. The old mask is read before the record is replaced.
    m_fixedOutputs[number] = {true, usage, usageIndex, m_fixedOutputs[number].mask | mask};
    return IL::Output(number);
}

} // namespace TARN
