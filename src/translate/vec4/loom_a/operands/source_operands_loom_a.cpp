// The LoomA vec4 source operands: each IL file that these translators serve brought into its source register, with
// relative addressing of indexed arrays, inputs, outputs and constant buffers.
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include "compiler/target/binding_descriptor.h"
#include "compiler/target/register_layout.h"
#include "il/opcode_properties.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/lanes/vec4_dispatch.h"
#include "translate/vec4/loom_a/operands/operands_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The sampler number of a relative sampler index is scaled into the offset of its sampler state.
constexpr uint32_t g_cSamplerStateShift = 8;
constexpr uint32_t g_cExtendedSamplerStateShift = 5;

// ---- Sources

ErrorCode TranslateTemporarySource(const CLoomAOperands& operands, uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                   SHADER_MASK* writeMask, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    if (!token.IsIndirect() || !operands.IsArrayInRegisters(token.number))
        return operands.Translator().CVec4Translator::TranslateSourceOperand(flags, il, source, writeMask, block);

    const uint32_t base = operands.ArrayBase(token.number);
    const uint32_t length = operands.ArrayLength(token.number);
    const auto offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u;
    const uint32_t value = operands.Source(source);
    if (!token.hasIndirectRegister)
        return operands.Copy(value, base + offset);

    const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
    TARN_TRY(operands.LoadIndex(index, il.GetSourceIndirectRegisterOffset(source)));
    TARN_TRY(operands.ConvertIndex(value, index));
    return operands.AccessRun(VEC4_ARRAY_READ, base, length, {value},
                              {IRRegister(base), IRRegister(value).Channels(0), IRImmediate(offset)});
}

ErrorCode TranslateResourceIndexSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
    const uint32_t work = operands.Work(0);
    const uint32_t value = operands.Source(source);
    TARN_TRY(operands.LoadIndex(index, il.GetSourceIndirectRegisterOffset(source)));
    TARN_TRY(operands.PrepareResourceIndex(index));

    const bool isSampler = token.type == IL_REGISTER_TYPE::SAMPLER;
    const CShader* shader = operands.Translator().GetShader();
    const uint32_t shift = shader && shader->UsesExtendedSamplerRange() ? g_cExtendedSamplerStateShift : g_cSamplerStateShift;
    const SIRRegister index32 = IRRegister(work).Typed(IR_TYPE::F32);
    if (token.hasIndirectOffset)
    {
        TARN_TRY(operands.Vec4(VEC4_ADD_I32, IRRegister(value),
                               {index32, IRImmediate(static_cast<uint32_t>(il.GetSourceIndirectOffset(source)))}));
        return isSampler ? operands.Vec4(VEC4_SHL, IRRegister(value), {IRRegister(value).Typed(IR_TYPE::F32), IRImmediate(shift)})
                         : ErrorCode::Ok();
    }
    if (isSampler)
        return operands.Vec4(VEC4_SHL, IRRegister(value), {index32, IRImmediate(shift)});
    // One lane's index serves the whole message.
    return operands.Copy(value, work, 1);
}

/// An input at a run-time register or vertex index, read from the block of all declared inputs. Each vertex takes as many
/// registers as there are declared inputs, rounded up to even; where the declared inputs leave gaps, the register index is
/// first turned into its place among them.
ErrorCode TranslateIndexedInputSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    CVec4RegisterMap& map = operands.Map();
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t value = operands.Source(source);
    uint32_t number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    const uint32_t vertex = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0u;
    const uint32_t inputs = translator.GetInputCount();
    const uint32_t vertexLength = inputs + (inputs & 1);

    const SShaderSourceRegisterToken* index = token.hasIndirectRegister ? &il.GetSourceIndirectRegister(source) : nullptr;
    if (index)
    {
        TARN_TRY(operands.LoadIndex(*index, il.GetSourceIndirectRegisterOffset(source)));
        TARN_TRY(operands.OffsetIndex(value, *index, number));
        number = 0;
        if (inputs != translator.GetMaxInputNumber() + 1)
            TARN_TRY(operands.RemapIndex(value, *index, map.GetInputIndexPair()));
    }
    else if (inputs != translator.GetMaxInputNumber() + 1)
        number = translator.GetInputPlace(number);
    if (token.hasAccessRegister)
        TARN_TRY(operands.ScaleVertexIndex(value, il.GetSourceAccessRegister(source), il.GetSourceAccessRegisterOffset(source),
                                           vertexLength, index, true, vertex));
    else
        number = vertexLength * vertex;
    const bool isDualInstance = translator.GetStageCode() == static_cast<uint32_t>(VEC4_DISPATCH::DUAL_INSTANCE);
    return operands.ReadBlock(isDualInstance ? VEC4_ARRAY_READ_PACKED : VEC4_ARRAY_READ, map.GetInputBlockRegister(),
                              map.GetInputBlockCount(), value, number);
}

/// An input: a constant register from the map's input table, or through the stage's own loader where the stage reads
/// its inputs itself. Two inputs share a register when the two halves of a register are one primitive's two instances.
ErrorCode TranslateInputSource(const CLoomAOperands& operands, uint8_t flags, const CShaderInstruction& il, uint32_t source,
                               CIRInstructionList& block)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    switch (translator.GetStageFlagValue())
    {
    case 0: break;
    case 1: {
        CInstructionTranslator* owner = translator.GetOwner();
        return owner ? owner->LoadStageInputSource(flags, il, source, block) : TARN_FAIL("a stage input without a stage");
    }
    default: return TARN_FAIL("an input read mode that the vec4 path does not know");
    }
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    if (token.hasIndirectRegister || token.hasAccessRegister)
        return TranslateIndexedInputSource(operands, il, source);

    const bool isDualInstance = translator.GetStageCode() == static_cast<uint32_t>(VEC4_DISPATCH::DUAL_INSTANCE);
    uint32_t number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    if (token.hasAccessOffset)
    {
        // The second index counts vertices, each of as many registers as the highest input needs.
        uint32_t vertexLength = translator.GetMaxInputNumber() + 1;
        if (isDualInstance)
            vertexLength += vertexLength & 1;
        number += vertexLength * static_cast<uint32_t>(il.GetSourceAccessOffset(source));
    }
    CVec4RegisterMap& map = operands.Map();
    if (!isDualInstance)
        return operands.Copy(operands.Source(source), map.GetFile2RegisterClamped(number));
    SIROperand half = SIROperand::MakeSource(map.GetFile2RegisterClamped(number / 2));
    half.SetElement(number % 2 != 0 ? 4 : 0);
    return operands.Move(BROADCAST_QUAD, operands.Source(source), half);
}

/// An output read back: a constant register from the map's output table. The outputs of another control point (a vertex
/// index that is not this control point's own) are rows of the patch entry, which the hull stage reads.
ErrorCode TranslateOutputSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source,
                                CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    uint32_t number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    const uint32_t value = operands.Source(source);
    const SShaderSourceRegisterToken* index = token.hasIndirectRegister ? &il.GetSourceIndirectRegister(source) : nullptr;
    const uint32_t vertex = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0u;
    const bool isTwoDimensional = vertex != 0 || (token.hasAccessRegister && il.GetSourceAccessRegister(source).type !=
                                                                                 IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID);
    if (isTwoDimensional)
    {
        CInstructionTranslator* owner = nullptr;
        TARN_TRY(GetStageOwner(operands, owner));
        if (index)
        {
            TARN_TRY(operands.LoadIndex(*index, il.GetSourceIndirectRegisterOffset(source)));
            TARN_TRY(operands.OffsetIndex(value, *index, number));
            number = 0;
        }
        const uint32_t stride = owner->GetControlPointRowCount();
        number += stride * vertex;
        if (token.hasAccessRegister)
            TARN_TRY(operands.ScaleVertexIndex(value, il.GetSourceAccessRegister(source),
                                               il.GetSourceAccessRegisterOffset(source), stride, index, false));
        return owner->ReadOutputRow(index || token.hasAccessRegister, number, source, block);
    }
    if (!index)
        return operands.Copy(value, operands.Map().GetThirdTableRegister(number));
    // The constant part goes into the index, so the read itself takes none.
    TARN_TRY(operands.LoadIndex(*index, il.GetSourceIndirectRegisterOffset(source)));
    TARN_TRY(operands.RemapOutputIndex(value, *index, number));
    CWordArray run;
    TARN_TRY(operands.IndexedOutputs(run));
    return operands.AccessRun(VEC4_ARRAY_READ, run.Span(), {value},
                              {IRRegister(run.Size() ? run[0] : 0), IRRegister(value).Channels(0), IRImmediate(0u)});
}

/// A patch constant (file 13). The control-point program reads it from its table, two to a register; the patch-constant
/// programs read the constant block of the patch entry into the operand register past the instruction's sources.
ErrorCode TranslatePatchConstantSource(const CLoomAOperands& operands, uint8_t flags, const CShaderInstruction& il,
                                       uint32_t source, CIRInstructionList& block)
{
    CInstructionTranslator* owner = nullptr;
    TARN_TRY(GetStageOwner(operands, owner));
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t number =
        token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    const uint32_t value = operands.Source(source);
    if (operands.Translator().GetStageCode() == static_cast<uint32_t>(VEC4_DISPATCH::DUAL_INSTANCE))
    {
        if (token.hasIndirectRegister)
            return owner->LoadStageInputSource(flags, il, source, block);
        SIROperand half = SIROperand::MakeSource(operands.Map().GetPatchConstantRegister(number / 2));
        half.SetElement(number % 2 != 0 ? 4 : 0);
        return operands.Move(BROADCAST_QUAD, value, half);
    }
    if (token.hasIndirectRegister)
    {
        const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
        TARN_TRY(operands.LoadIndex(index, il.GetSourceIndirectRegisterOffset(source)));
        TARN_TRY(operands.ConvertIndex(value, index));
    }
    const uint32_t spare = GetOpcodeSourceCount(il.GetOpcode());
    // The constant block starts behind the two rows of the patch header.
    TARN_TRY(owner->ReadPatchConstantRow(token.hasIndirectRegister, number + 2, spare, source, block));
    return operands.SplitIntoSourceRows(operands.Source(spare), source);
}

/// An output control point (file 14) of a patch-constant program: a row of the control-point blocks behind the constant
/// block, at the register and vertex indices, into the operand register past the instruction's sources.
ErrorCode TranslateOutputControlPointSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source,
                                            CIRInstructionList& block)
{
    CInstructionTranslator* owner = nullptr;
    TARN_TRY(GetStageOwner(operands, owner));
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t stride = owner->GetControlPointRowCount();
    uint32_t number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    if (token.hasAccessOffset)
        number += stride * static_cast<uint32_t>(il.GetSourceAccessOffset(source));
    const uint32_t value = operands.Source(source);
    const SShaderSourceRegisterToken* index = token.hasIndirectRegister ? &il.GetSourceIndirectRegister(source) : nullptr;
    if (index)
    {
        TARN_TRY(operands.LoadIndex(*index, il.GetSourceIndirectRegisterOffset(source)));
        TARN_TRY(operands.ConvertIndex(value, *index));
    }
    if (token.hasAccessRegister)
        TARN_TRY(operands.ScaleVertexIndex(value, il.GetSourceAccessRegister(source), il.GetSourceAccessRegisterOffset(source),
                                           stride, index, true));
    const uint32_t spare = GetOpcodeSourceCount(il.GetOpcode());
    TARN_TRY(owner->ReadControlPointOutputRow(index || token.hasAccessRegister, number, spare, source, block));
    return operands.SplitIntoSourceRows(operands.Source(spare), source);
}

/// The invocation id of a geometry instance, from the payload's first register.
ErrorCode TranslateInstanceIdSource(const CLoomAOperands& operands, uint32_t source, CIRInstructionList& block)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    CRefPtr<CIRInstanceIdInstruction> made;
    TARN_TRY(CreateInstanceIdInstruction(made, block.Pool(), translator.GetExecutionWidth(),
                                         static_cast<VEC4_DISPATCH>(translator.GetStageCode())));
    made->SetDestinationRegister(0, operands.Source(source));
    made->Source(0).SetRegister(operands.Map().GetCachedRegister1());
    // The caller's flags are not the extraction's.
    return operands.IR().Insert(made);
}

/// A constant that the register layout pushed into the payload: the payload register and, at width 8, the dwords of the
/// constant within it. A constant beyond the pushed values, or at a run-time index, is not read.
ErrorCode TranslatePushedConstantSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source,
                                        const SRootConstantRecord& pushed)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    if (token.hasIndirectRegister)
        return TARN_FAIL("a pushed constant at a run-time index");
    const CShader* shader = translator.GetShader();
    const uint32_t base = operands.Map().GetPushedConstantBase();
    if (!shader || !shader->GetBindingInfo().PushesInlineData() || base == REGISTER_UNASSIGNED)
        return TARN_FAIL("pushed constants where the layout pushes none");
    const uint64_t offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u;
    uint32_t highestChannel = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
        highestChannel = std::max(highestChannel, (token.swizzle >> (2 * channel)) & 3u);
    if (pushed.valueCount <= highestChannel + 4 * offset)
        return TARN_FAIL("a constant beyond the pushed values");

    // A payload register holds eight dwords; at width 4 an IR register is half of one.
    const uint32_t width = translator.GetExecutionWidth();
    const uint32_t dword = pushed.location.registerIndex * SPayloadLocation::g_cRegisterWords + pushed.location.word +
                           4 * static_cast<uint32_t>(offset);
    const uint32_t number = base + dword / width;
    if (width == 8)
    {
        SIROperand part = SIROperand::MakeSource(number);
        part.SetElement(dword % width);
        return operands.Move(BROADCAST_QUAD, operands.Source(source), part);
    }
    return operands.Copy(operands.Source(source), number, width);
}

/// A constant buffer that an IL register selects: the buffer's index into a work register, then one constant read whose
/// binding-table index comes from it. Reads at a run-time element index take the element from work register 0; a buffer
/// whose descriptor lies in the payload is read through it.
ErrorCode TranslateSelectedConstantBufferSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source,
                                                const SRegisterReference& reference, CIRInstructionList& block)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    CVec4RegisterMap& map = operands.Map();
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const CShader* shader = translator.GetShader();
    SOperandDescriptor descriptor = g_cFixedOperandDescriptor;
    if (shader && shader->GetClient() == CLIENT::D3D12)
        TARN_TRY(translator.ResolveOperandRegister(reference, descriptor));
    const bool hasPayloadSource = descriptor.IsInPayload();
    const bool isWide = translator.IsRiqLoomCFlag(hasPayloadSource);
    const uint32_t offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u;
    // At the buffer's last element a block read through the payload's address takes the lower half of its row alone.
    const bool isLastRowHalf = translator.IsLastRowAtAddress(descriptor, token.number, reference, offset);
    const uint32_t width = translator.GetExecutionWidth();
    const uint32_t value = operands.Source(source);
    const uint32_t rows = map.GetRowCount();

    // The buffer's index, into work register 1 where work register 0 takes the element's. Its set-up runs on every lane.
    const uint32_t bufferRow = token.hasIndirectRegister ? 1 : 0;
    const uint32_t bufferIndex = operands.Work(bufferRow);
    const SShaderSourceRegisterToken& slot = il.GetSourceAccessRegister(source);
    TARN_TRY(translator.LoadOperandToTemp(operands.Flags(), bufferRow, slot,
                                          slot.hasIndirectOffset ? il.GetSourceAccessRegisterOffset(source) : 0, block));
    TARN_TRY(operands.PrepareResourceIndex(slot, bufferRow, true));
    const uint32_t bufferOffset = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0u;
    TARN_TRY(operands.Unmasked().Vec4(VEC4_ADD_I32, IRRegister(bufferIndex).Typed(IR_TYPE::F32),
                                      {IRRegister(bufferIndex).Typed(IR_TYPE::F32), IRImmediate(bufferOffset)}, 8));

    // One read into `result`: the header where the message takes one, then `addresses`, the payload source in slot
    // `payloadSlot` after the header, and the buffer index last.
    const auto read = [&](IR_OPCODE opcode, uint32_t result, uint32_t readWidth, uint32_t readRows,
                          std::initializer_list<CIRSource> addresses, uint32_t payloadSlot) -> ErrorCode {
        CIRDataMovementRef made;
        TARN_TRY(CreateDataMovementInstructionWithArray(made, block.Pool(), opcode, translator.GetPlatform(), readWidth, readRows,
                                                        true, 0, 0, hasPayloadSource));
        made->SetResourceIndex(token.number);
        made->SetResourceRangeIndex(reference.number);
        made->SetLastRowHalf(isLastRowHalf && IsAnyOf(opcode, LOAD_CONSTANT_BLOCK, LOAD_CONSTANT_BLOCK_ADDR64));
        made->SetDestinationRegister(0, result);
        const uint32_t header = made->HasMessageHeader() ? 1 : 0;
        if (header != 0)
            made->Source(0).SetRegister(map.GetCachedRegister1());
        uint32_t position = header;
        for (const CIRSource& address : addresses)
            TARN_TRY(address.Fill(*made, position++));
        if (hasPayloadSource)
        {
            SIROperand& payload = made->Source(header + payloadSlot);
            payload = SIROperand::MakeSource(descriptor.valueRegister);
            payload.SetElement(descriptor.valueComponent);
            payload.SetScalar();
        }
        SIROperand& index = made->LastSource();
        index = SIROperand::MakeSource(bufferIndex);
        index.SetDataType(IR_TYPE::F32);
        operands.Flag(*made);
        return operands.IR().Insert(made);
    };
    // A read of two rows lands in `whole`, which is split into the source's rows.
    const auto splitRows = [&](uint32_t whole) { return operands.SplitIntoSourceRows(whole, source); };

    if (token.hasIndirectRegister)
    {
        const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
        TARN_TRY(operands.LoadIndex(index, il.GetSourceIndirectRegisterOffset(source)));
        // Constant-buffer slots are whole registers on the families of this path; others address them in bytes.
        const RENDER_CORE_FAMILY family = translator.GetPlatform().renderCoreFamily;
        const bool isWholeRegisterSlot = (family >= RENDER_CORE_FAMILY::LOOM_A && family <= RENDER_CORE_FAMILY::LOOM_D) ||
                                         family == RENDER_CORE_FAMILY::NEWEST;
        const auto swizzle = static_cast<uint8_t>(index.swizzle);
        uint32_t address = operands.Work(0);
        if (!isWholeRegisterSlot)
        {
            TARN_TRY(operands.Vec4(VEC4_SHL, IRRegister(value), {IRRegister(address).Channels(swizzle), IRImmediate(5u)},
                                   width == 8 ? 8 : width));
            address = value;
        }
        IR_OPCODE opcode = isWide ? LOAD_CONSTANT_DUAL_INDEXED_ADDR64 : LOAD_CONSTANT_DUAL_INDEXED;
        if (width == 8 && translator.GetWorkarounds().Has(WORKAROUND::CONSTANT_READ_VIA_SAMPLER))
            opcode = LOAD_CONSTANT_VIA_SAMPLER;
        if (width == 8)
            return read(opcode, value, 8, 1, {IRRegister(address).Channels(swizzle), IRImmediate(offset)}, 3);
        const uint32_t spare = operands.Source(GetOpcodeSourceCount(il.GetOpcode()));
        TARN_TRY(read(opcode, spare, width, 2, {IRRegister(address).Channels(swizzle), IRImmediate(offset)}, 3));
        return splitRows(spare);
    }

    const IR_OPCODE blockRead = isWide ? LOAD_CONSTANT_BLOCK_ADDR64 : LOAD_CONSTANT_BLOCK;
    if (width != 8)
    {
        // The rows are joined before the read and split after it.
        CRefPtr<CIRCombineInstruction> joined;
        if (rows == 1)
            TARN_TRY(operands.IR().Combine(COMBINE, IRRegister(value), {IRRegister(value)}, 1, &joined));
        else
            TARN_TRY(operands.IR().Combine(COMBINE, IRRegister(value),
                                           {IRRegister(value), IRRegister(map.GetBankRegister(1, source))}, 1, &joined));
        operands.Flag(*joined);
        TARN_TRY(read(blockRead, value, width, 2, {IRImmediate(offset)}, 1));
        return splitRows(value);
    }
    if (translator.GetConditionalNesting() == 0)
    {
        TARN_TRY(read(blockRead, value, 8, 1, {IRImmediate(offset)}, 1));
        return operands.Move(BROADCAST_QUAD, value, SIROperand::MakeSource(value));
    }
    // Inside a conditional only the enabled lanes may read.
    return read(isWide ? LOAD_CONSTANT_DUAL_ADDR64 : LOAD_CONSTANT_DUAL, value, 8, 1, {IRImmediate(offset)}, 2);
}

/// A constant buffer: from the payload where the register layout pushed its constants there, by the first level's read
/// where a constant selects the buffer.
ErrorCode TranslateConstantBufferSource(const CLoomAOperands& operands, uint8_t flags, const CShaderInstruction& il,
                                        uint32_t source, SHADER_MASK* writeMask, CIRInstructionList& block)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    SRegisterReference reference;
    const ErrorCode resolved = translator.ResolveSourceOperand(il, source, reference);
    const CShader* shader = translator.GetShader();
    const SRootConstantRecord* pushed = shader && shader->GetBindingInfo().HasRegisterLayout()
                                            ? shader->GetBindingInfo().registerLayout->FindRegisterRange(reference)
                                            : nullptr;
    if (pushed)
    {
        TARN_TRY(resolved);
        return TranslatePushedConstantSource(operands, il, source, *pushed);
    }
    // With the buffer chosen by a constant, the first level reads it whatever the resolution said.
    if (!il.GetSourceRegister(source).hasAccessRegister)
        return translator.CVec4Translator::TranslateSourceOperand(flags, il, source, writeMask, block);
    TARN_TRY(resolved);
    return TranslateSelectedConstantBufferSource(operands, il, source, reference, block);
}
} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateSourceOperand(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                       SHADER_MASK* writeMask, CIRInstructionList& block)
{
    const uint32_t operand = source < il.GetNumSources() ? source : 0;
    const CLoomAOperands operands(*this, flags, block);
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t value = operands.Source(operand);
    switch (il.GetSourceRegister(operand).type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: return TranslateTemporarySource(operands, flags, il, operand, writeMask, block);
    case IL_REGISTER_TYPE::SAMPLER:
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::UAV: return TranslateResourceIndexSource(operands, il, operand);
    case IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID:
        return operands.Vec4(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::I32), {IRRegister(map.GetFile15Register()).Channels(0)});
    case IL_REGISTER_TYPE::FORK_INSTANCE_ID:
    case IL_REGISTER_TYPE::JOIN_INSTANCE_ID:
        return operands.Vec4(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::F32), {IRRegister(map.GetAuxRegisterA()).Channels(0)});
    case IL_REGISTER_TYPE::DOMAIN_POINT:
        return operands.Vec4(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::F32), {IRRegister(map.GetAuxRegisterB())});
    case IL_REGISTER_TYPE::INPUT_VERTEX_COUNT: {
        const CInstructionTranslator* owner = GetOwner();
        const uint32_t count = owner ? owner->GetStageInstanceCount() : 0;
        return operands.Vec4(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::I32), {IRImmediate(count)});
    }
    case IL_REGISTER_TYPE::INPUT: return TranslateInputSource(operands, flags, il, operand, block);
    case IL_REGISTER_TYPE::OUTPUT: return TranslateOutputSource(operands, il, operand, block);
    case IL_REGISTER_TYPE::GEOMETRY_INSTANCE_ID: return TranslateInstanceIdSource(operands, operand, block);
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: return TranslateConstantBufferSource(operands, flags, il, operand, writeMask, block);
    case IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT: return TranslatePatchConstantSource(operands, flags, il, operand, block);
    case IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT: return TranslateOutputControlPointSource(operands, il, operand, block);
    case IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT: {
        const SShaderSourceRegisterToken& token = il.GetSourceRegister(operand);
        const uint32_t number =
            token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(operand)) : 0u);
        return AccessPatchOutput(operands, token, number,
                                 token.hasIndirectRegister ? &il.GetSourceIndirectRegister(operand) : nullptr,
                                 il.GetSourceIndirectRegisterOffset(operand), operand, false, block);
    }
    default: return CVec4Translator::TranslateSourceOperand(flags, il, operand, writeMask, block);
    }
}

ErrorCode CVec4TranslatorLoomA::LoadArrayElementToWorkRegister(uint8_t flags, uint32_t indexTemporary, uint32_t array,
                                                               uint32_t offset, CIRInstructionList& block)
{
    const CLoomAOperands operands(*this, flags, block);
    if (!operands.IsArrayInRegisters(array))
        return CVec4Translator::LoadArrayElementToWorkRegister(flags, indexTemporary, array, offset, block);
    return operands.Copy(operands.Work(indexTemporary), operands.ArrayBase(array) + offset);
}

} // namespace TARN
