// The vec4 source loaders: one for each register file that a vec4 source may name. Each leaves the whole four-channel
// value of IL source i in source register i (bank 0, entry i); the handler then reads it through the IL swizzle and
// modifiers.
//
// Values held in memory (relative elements of indexed temporary arrays, inputs indexed by a register, indexed outputs)
// are read by slot through the message header. At width 8 one read fills the register; at width 4 the read takes two
// rows, which are split into the bank registers of the source afterwards. A relative index is scaled into a slot offset
// first (a shift of 0 at width 4, 1 at width 8).
#include "compiler/shader/shader.h"
#include "compiler/target/client.h"
#include "support/float_formats.h"
#include "translate/vec4/vec4_operand_layer.h"

#include <array>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The conversions to 64 bits, whose 32-bit sources fill x and y for the results that a 64-bit write mask places in xy
/// and zw.
constexpr std::array g_cWideningOpcodes = {
    IL_OPCODE::F32_TO_F64, IL_OPCODE::U32_TO_F64, IL_OPCODE::I32_TO_F64, IL_OPCODE::I32_TO_I64, IL_OPCODE::U32_TO_I64,
    IL_OPCODE::I32_TO_U64, IL_OPCODE::U32_TO_U64, IL_OPCODE::F32_TO_I64, IL_OPCODE::F32_TO_U64,
};

/// The register that a relative index token names, into index temporary 0, with its own register offset.
ErrorCode LoadIndexToken(CVec4Translator& translator, uint8_t flags, const SShaderSourceRegisterToken& index, int32_t offset,
                         CIRInstructionList& block)
{
    return translator.LoadOperandToTemp(flags, 0, index, index.hasIndirectOffset ? offset : 0, block);
}

} // namespace

/// A memory read of the loaders, which carries only the access count that its file names.
class CVec4SourceLoad
{
public:
    CVec4SourceLoad(CVec4Translator& translator, CVec4OperandLayer& layer, const CShaderInstruction& il, uint32_t source)
        : m_translator(translator), m_layer(layer), m_il(il), m_source(source)
    {
    }

    uint32_t Target() { return m_layer.SourceRegister(m_source); }
    uint32_t Bank(uint32_t row) { return m_translator.GetVec4RegisterMap().GetBankRegister(row, m_source); }
    /// The spare register's rows, each numbered in order though only row 0 is written.
    uint32_t Spare()
    {
        const uint32_t spare = m_layer.SpareRegister(m_il, 0);
        for (uint32_t row = 1; row < m_layer.Rows(); ++row)
            m_layer.SpareRegister(m_il, row);
        return spare;
    }
    /// A read at a slot given by the register `indexRegister` and the immediate `slot`: at width 8 straight into the
    /// target, else through the spare register into the rows of the source.
    ErrorCode ReadIndexed(uint32_t indexRegister, uint32_t slot, const SAccessCounters& counters)
    {
        const std::initializer_list<CIRSource> place = {IRRegister(m_layer.Header()), IRRegister(indexRegister),
                                                        IRImmediate(slot)};
        if (m_layer.IsWidth8())
            return Read(LOAD_STATELESS_DUAL_INDEXED, Target(), place, m_layer.IR().Width(8), counters);
        const uint32_t spare = Spare();
        TARN_TRY(Read(LOAD_STATELESS_DUAL_INDEXED, spare, place, m_layer.IR().Rows(2), counters));
        return m_layer.SplitRows(spare, [&](uint32_t row) { return Bank(row); });
    }
    /// The register of the source's relative index into index temporary 0, scaled into a slot offset in the target.
    ErrorCode LoadScaledIndex(uint8_t flags, CIRInstructionList& block)
    {
        const SShaderSourceRegisterToken& index = m_il.GetSourceIndirectRegister(m_source);
        TARN_TRY(LoadIndexToken(m_translator, flags, index, m_il.GetSourceIndirectRegisterOffset(m_source), block));
        return m_layer.ScaleIndex(Target(), index);
    }
    ErrorCode Read(IR_OPCODE opcode, uint32_t target, std::initializer_list<CIRSource> place, const CIRBuilder& ir,
                   const SAccessCounters& counters)
    {
        CIRDataMovementRef made;
        TARN_TRY(m_layer.Move(opcode, {IRRegister(target)}, place, ir, &made));
        made->AccessCounters() = counters;
        return ErrorCode::Ok();
    }

private:
    CVec4Translator& m_translator;
    CVec4OperandLayer& m_layer;
    const CShaderInstruction& m_il;
    uint32_t m_source;
};

ErrorCode CVec4Translator::TranslateSourceOperand(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                  SHADER_MASK* writeMask, CIRInstructionList& block)
{
    switch (il.GetSourceRegister(source).type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: return LoadTemporarySource(flags, il, source, block);
    case IL_REGISTER_TYPE::INPUT: return LoadInputSource(flags, il, source, block);
    case IL_REGISTER_TYPE::OUTPUT: return LoadOutputSource(flags, il, source, block);
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: return LoadConstantBufferSource(flags, il, source, block);
    case IL_REGISTER_TYPE::CONSTANT_REGISTER: return LoadConstantRegisterSource(flags, il, source, block);
    case IL_REGISTER_TYPE::IMMEDIATE: return LoadImmediateSource(flags, il, source, writeMask, block);
    case IL_REGISTER_TYPE::PRIMITIVE_ID: {
        // The primitive id is one value, read in every channel.
        CVec4OperandLayer layer(*this, flags, block);
        return layer.Vec4Alu(VEC4_MOV, Float(layer.SourceRegister(source)),
                             {IRRegister(m_vec4RegisterMap->GetVec4File10Register()).Channels(0x00)});
    }
    default: return TARN_FAIL("a source file that the vec4 path does not read");
    }
}

ErrorCode CVec4Translator::LoadConstantRegisterSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                      CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    const uint32_t number = il.GetSourceRegister(source).number;
    const uint32_t value = number < g_cFile7RegisterCount ? m_vec4RegisterMap->GetFile7Register(number) : 0;
    const uint32_t target = layer.SourceRegister(source);
    if (!layer.IsWidth8())
        return layer.Move(COPY, {IRRegister(target)}, {IRRegister(value)});
    // Two constants share a register at width 8: an odd one is its upper half.
    SIROperand half = SIROperand::MakeSource(value);
    half.SetElement(number % 2 != 0 ? 4 : 0);
    return layer.Move(BROADCAST_QUAD, {IRRegister(target)}, {half}, layer.IR().Width(8));
}

ErrorCode CVec4Translator::LoadTemporarySource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                               CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    CVec4SourceLoad load(*this, layer, il, source);
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t target = layer.SourceRegister(source);
    if (!token.hasIndirectRegister && !token.hasIndirectOffset)
        return layer.Move(COPY, {IRRegister(target)}, {IRRegister(m_vec4RegisterMap->GetFile1Register(token.number))});

    const int32_t constantIndex = il.GetSourceIndirectOffset(source);
    if (!token.hasIndirectRegister)
    {
        TARN_TRY(LoadArrayElementToWorkRegister(flags, 0, token.number, static_cast<uint32_t>(constantIndex), block));
        return layer.Move(COPY, {IRRegister(target)}, {IRRegister(layer.IndexTemporary(0))});
    }

    const uint32_t slot = static_cast<uint32_t>(constantIndex) + layer.ArrayBase(token.number);
    TARN_TRY(load.LoadScaledIndex(flags, block));
    return load.ReadIndexed(target, slot, {.counterA = GetIndexedTemporaryWriteCount()});
}

ErrorCode CVec4Translator::LoadInputSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                           CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    CVec4SourceLoad load(*this, layer, il, source);
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t target = layer.SourceRegister(source);
    // A two-dimensional input is vertex × inputs per vertex + element.
    const uint32_t inputsPerVertex = GetMaxInputNumber() + 1;
    uint32_t index = token.number;
    if (token.hasIndirectOffset)
        index += static_cast<uint32_t>(il.GetSourceIndirectOffset(source));
    if (token.hasAccessOffset)
        index += inputsPerVertex * static_cast<uint32_t>(il.GetSourceAccessOffset(source));

    const SShaderSourceRegisterToken& indirect = il.GetSourceIndirectRegister(source);
    if (token.hasIndirectRegister)
        TARN_TRY(load.LoadScaledIndex(flags, block));
    if (token.hasAccessRegister)
    {
        const SShaderSourceRegisterToken& access = il.GetSourceAccessRegister(source);
        TARN_REQUIRE(IsIndexRegisterType(access.type));
        TARN_TRY(LoadIndexToken(*this, flags, access, il.GetSourceAccessRegisterOffset(source), block));
        const SIRRegister vertex = IRRegister(layer.IndexTemporary(0)).Channels(static_cast<uint8_t>(access.Swizzle().value));
        const SIROperand stride = IRImmediate(inputsPerVertex << GetIndexShift());
        if (token.hasIndirectRegister)
        {
            const SIRRegister element = IRRegister(target).Channels(static_cast<uint8_t>(indirect.Swizzle().value));
            TARN_TRY(layer.Vec4Alu(VEC4_MAD_I32, IRRegister(target), {vertex, stride, element}));
        }
        else
        {
            // The low half of the product is the offset; the high half goes to the second index temporary.
            TARN_TRY(
                layer.Vec4AluPair(VEC4_MUL_WIDE_I32, IRRegister(layer.IndexTemporary(1)), IRRegister(target), {vertex, stride}));
        }
    }
    if (!token.hasIndirectRegister && !token.hasAccessRegister)
        return layer.Move(COPY, {IRRegister(target)}, {IRRegister(m_vec4RegisterMap->GetFile2Register(index))});
    return load.ReadIndexed(target, index, {});
}

ErrorCode CVec4Translator::LoadOutputSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                            CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    CVec4SourceLoad load(*this, layer, il, source);
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t target = layer.SourceRegister(source);
    uint32_t index = token.number;
    if (token.hasIndirectOffset)
        index += static_cast<uint32_t>(il.GetSourceIndirectOffset(source));
    const SAccessCounters counters = {.counterB = GetIndexedOutputWriteCount()};

    if (!token.hasIndirectRegister)
    {
        if (!IsOutputIndexed(token.number))
            return layer.Move(COPY, {IRRegister(target)}, {IRRegister(m_vec4RegisterMap->GetThirdTableRegister(index))});
        index += layer.OutputBase();
        const std::initializer_list<CIRSource> place = {IRRegister(layer.Header()), IRImmediate(index)};
        if (layer.IsWidth8())
            return load.Read(LOAD_STATELESS_DUAL, target, place, layer.IR().Width(8), counters);
        const auto bank = [&](uint32_t row) { return load.Bank(row); };
        TARN_TRY(layer.Join(target, bank));
        TARN_TRY(load.Read(LOAD_STATELESS_DUAL, target, place, layer.IR().Rows(2), counters));
        return layer.SplitRows(target, bank);
    }

    index += layer.OutputBase();
    TARN_TRY(load.LoadScaledIndex(flags, block));
    return load.ReadIndexed(target, index, counters);
}

ErrorCode CVec4Translator::LoadConstantBufferSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                    CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    CVec4SourceLoad load(*this, layer, il, source);
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t target = layer.SourceRegister(source);

    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, source, reference));
    SOperandDescriptor descriptor = g_cFixedOperandDescriptor;
    const CShader* shader = GetShader();
    if (shader && shader->GetClient() == CLIENT::D3D12)
        TARN_TRY(ResolveOperandRegister(reference, descriptor));
    // A buffer whose descriptor lies in the payload is read through it, by the 64-bit address forms on RIQ.
    const bool hasPayloadSource = descriptor.IsInPayload();
    const bool isWide = IsRiqLoomCFlag(hasPayloadSource);
    const uint32_t offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0;
    // At the buffer's last element a block read through the payload's address takes the lower half of its row alone.
    const bool isLastRowHalf = IsLastRowAtAddress(descriptor, token.number, reference, offset);

    // Reads one constant. `sources` follow the header where the read takes one; the payload source, where there is one,
    // goes into slot `payloadSlot` after them.
    const auto read = [&](IR_OPCODE opcode, uint32_t result, const CIRBuilder& ir, std::initializer_list<SIROperand> sources,
                          uint32_t payloadSlot) -> ErrorCode {
        CIRDataMovementRef made;
        TARN_TRY(CreateDataMovementInstruction(made, block.Pool(), opcode, GetPlatform(), ir.Controls().width,
                                               ir.Controls().rows.value_or(1), hasPayloadSource));
        ApplyFlags(*made, flags);
        made->SetResourceIndex(token.number);
        made->SetResourceRangeIndex(reference.number);
        made->SetLastRowHalf(isLastRowHalf && IsAnyOf(opcode, LOAD_CONSTANT_BLOCK, LOAD_CONSTANT_BLOCK_ADDR64));
        const uint32_t header = made->HasMessageHeader() ? 1 : 0;
        made->SetDestinationRegister(0, result);
        if (header != 0)
            made->Source(0).SetRegister(layer.Header());
        uint32_t slot = header;
        for (const SIROperand& operand : sources)
            made->Source(slot++) = operand;
        if (hasPayloadSource)
        {
            SIROperand& payload = made->Source(header + payloadSlot);
            payload = SIROperand::MakeSource(descriptor.valueRegister);
            payload.SetElement(descriptor.valueComponent);
            payload.SetScalar();
        }
        return ir.Insert(made);
    };
    const auto bank = [&](uint32_t row) { return load.Bank(row); };

    if (token.hasIndirectRegister)
    {
        const SShaderSourceRegisterToken& indirect = il.GetSourceIndirectRegister(source);
        TARN_TRY(LoadIndexToken(*this, flags, indirect, il.GetSourceIndirectRegisterOffset(source), block));
        // Constant-buffer slots are whole registers, so the index needs no scaling.
        SIROperand index = SIROperand::MakeSource(layer.IndexTemporary(0));
        index.SetSwizzle(static_cast<uint8_t>(indirect.Swizzle().value));
        IR_OPCODE opcode = isWide ? LOAD_CONSTANT_DUAL_INDEXED_ADDR64 : LOAD_CONSTANT_DUAL_INDEXED;
        if (layer.IsWidth8())
        {
            if (GetWorkarounds().Has(WORKAROUND::CONSTANT_READ_VIA_SAMPLER))
                opcode = LOAD_CONSTANT_VIA_SAMPLER;
            return read(opcode, target, layer.IR().Width(8), {index, IRImmediate(offset)}, 3);
        }
        const uint32_t spare = load.Spare();
        TARN_TRY(read(opcode, spare, layer.IR().Rows(2), {index, IRImmediate(offset)}, 3));
        return layer.SplitRows(spare, bank);
    }

    const IR_OPCODE blockRead = isWide ? LOAD_CONSTANT_BLOCK_ADDR64 : LOAD_CONSTANT_BLOCK;
    if (GetConditionalNesting() == 0)
    {
        if (layer.IsWidth8())
        {
            TARN_TRY(read(blockRead, target, layer.IR().Width(8), {IRImmediate(offset)}, 1));
            return layer.Move(BROADCAST_QUAD, {IRRegister(target)}, {IRRegister(target)});
        }
        TARN_TRY(read(blockRead, target, layer.IR().Rows(2), {IRImmediate(offset)}, 1));
        CRefPtr<CIRSplitInstruction> split;
        if (layer.Rows() == 1)
            TARN_TRY(layer.IR().Split(SPLIT, {IRRegister(bank(0))}, IRRegister(target), 1, &split));
        else
            TARN_TRY(layer.IR().Split(SPLIT, {IRRegister(bank(0)), IRRegister(bank(1))}, IRRegister(target), 1, &split));
        ApplyFlags(*split, flags);
        return ErrorCode::Ok();
    }

    // Inside a conditional only the enabled lanes may read.
    if (layer.IsWidth8())
        return read(isWide ? LOAD_CONSTANT_DUAL_ADDR64 : LOAD_CONSTANT_DUAL, target, layer.IR().Width(8), {IRImmediate(offset)},
                    2);
    TARN_TRY(layer.Join(target, bank));
    TARN_TRY(read(blockRead, target, layer.IR().Rows(2), {IRImmediate(offset)}, 1));
    return layer.SplitRows(target, bank);
}

bool ReadsOneWordPerPair(IL_OPCODE opcode, uint32_t source)
{
    if (opcode == IL_OPCODE::SELECT_F64)
        return source == 0;
    return std::ranges::find(g_cWideningOpcodes, opcode) != g_cWideningOpcodes.end();
}

ErrorCode CVec4Translator::LoadImmediateSource(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                               const SHADER_MASK* writeMask, CIRInstructionList& block)
{
    CVec4OperandLayer layer(*this, flags, block);
    const uint32_t target = layer.SourceRegister(source);
    if (il.GetSourceRegister(source).number == 1)
        return layer.Vec4Alu(VEC4_MOV, IRRegister(target), {IRImmediate(il.GetSourceImmediateValue(source, SHADER_CHANNEL::X))});

    std::array<uint32_t, g_cChannelCount> values{};
    std::array<float, g_cChannelCount> floats{};
    for (const SHADER_CHANNEL channel : g_cChannels)
    {
        const auto at = static_cast<uint32_t>(channel);
        values[at] = il.GetSourceImmediateValue(source, channel);
        floats[at] = std::bit_cast<float>(values[at]);
    }
    uint32_t packed = 0;
    if (PackVectorFloatImmediate(packed, floats))
        return layer.Vec4Alu(VEC4_MOV_PACKED_IMM_F32, IRRegister(target), {IRImmediate(packed)});

    TARN_TRY(layer.Vec4Alu(VEC4_MOV_PACKED_IMM_F32, IRRegister(target), {IRImmediate(0u)}));
    uint32_t requested = writeMask ? static_cast<uint32_t>(*writeMask) : g_cAllChannels;
    // One word for each pair of the result: x for the first pair, y for the second.
    if (ReadsOneWordPerPair(il.GetOpcode(), source))
        requested = ((requested & 0xC) != 0 ? 0x2 : 0) | ((requested & 0x3) != 0 ? 0x1 : 0);
    // One move for each distinct value, in the order in which the channels first take it.
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        bool isFirst = true;
        for (uint32_t earlier = 0; earlier < channel; ++earlier)
            isFirst = isFirst && values[earlier] != values[channel];
        if (!isFirst)
            continue;
        uint32_t group = 0;
        for (uint32_t other = channel; other < g_cChannelCount; ++other)
            group |= values[other] == values[channel] ? 1u << other : 0;
        const uint32_t mask = group & requested & g_cAllChannels;
        if (mask != 0)
            TARN_TRY(
                layer.Vec4Alu(VEC4_MOV, IRRegister(target).Channels(static_cast<uint8_t>(mask)), {IRImmediate(values[channel])}));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
