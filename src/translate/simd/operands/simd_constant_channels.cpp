// Constant-buffer source channels at the first level. A constant-buffer operand names a buffer by its register number and
// an element by its constant offset, plus a run-time index where it has one. A fixed element is read as the register row
// that starts at it, or as that row's lower half alone where the buffer ends at the element and nothing bounds a read at
// the buffer's address, and the wanted component is spread over the lanes; inside a conditional each lane reads its
// component itself; a run-time index goes to the path translator as an access request.
#include "compiler/shader/shader.h"
#include "translate/access_descriptor.h"
#include "translate/simd/simd_translator.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

ErrorCode CSimdTranslator::EmitConstantElementRead(uint8_t flags, const SConstantElementRead& read, CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const bool hasAddressSource = read.binding.IsInPayload();
    const IR_OPCODE opcode =
        IsRiqLoomCFlag(hasAddressSource) ? IR_OPCODE::LOAD_CONSTANT_BLOCK_ADDR64 : IR_OPCODE::LOAD_CONSTANT_BLOCK;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        CIRDataMovementRef made;
        TARN_TRY(CreateDataMovementInstructionWithArray(made, block.Pool(), opcode, GetPlatform(), GetSimdWidth(), 1,
                                                        read.slotIndexEntry.has_value(), 0, 0, hasAddressSource));
        made->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
        made->SetNoMask();
        made->SetResourceIndex(read.bufferRegister);
        made->SetResourceRangeIndex(read.bindingIndex);
        made->SetLastRowHalf(read.isLastRowHalf);
        made->SetDestinationRegister(0, map.GetSourceChannelRegister(read.source, read.channel, instance));
        made->Source(0).SetRegister(read.baseRegister);
        made->Source(1).SetImmediate(read.element);
        // The buffer's address in the payload, then the run-time part of the binding-table index.
        if (hasAddressSource)
        {
            made->Source(2).SetRegister(read.binding.valueRegister);
            made->Source(2).SetElement(read.binding.valueComponent);
        }
        if (read.slotIndexEntry)
            made->LastSource().SetRegister(map.GetAddressRegister(*read.slotIndexEntry, 0));
        // The row read is the buffer's, the same for every lane: a 16-lane program built from this one keeps its length.
        Finish(made.Get(), {.flags = flags, .laneUse = LANE_USE::NONE});
        TARN_TRY(Ir(block).Insert(std::move(made)));
    }
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        for (uint32_t row = 1; row < map.GetRowCount(); ++row)
            (void)map.GetSourceChannelRegister(read.source, read.channel, instance, row);
        const uint32_t number = map.GetSourceChannelRegister(read.source, read.channel, instance);
        CIRDataMovementRef made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Move(IR_OPCODE::BROADCAST, {IRRegister(number)}, {IRElement(number, read.component)}, &made));
        made->Destination(0).SetSelector(read.precision);
        made->Source(0).SetSelector(read.precision);
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::ForwardIndexedElementRead(uint8_t flags, const CShaderInstruction& il,
                                                     const SConstantElementRead& read, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(read.source);
    const int32_t indexOffset = index.hasIndirectOffset ? il.GetSourceIndirectRegisterOffset(read.source) : 0;
    TARN_TRY(LoadIndexRegister(flags, 0, index, indexOffset, read.channel, block));
    CSimdRegisterMap& map = *m_simdRegisterMap;
    SAccessDescriptor access = {.block = &block,
                                .pool = nullptr,
                                .flags = flags,
                                .bufferRegister = read.bufferRegister,
                                .bindingIndex = read.bindingIndex,
                                .component = read.component,
                                .rows = map.GetRowCount(),
                                .precision = read.precision,
                                .source = read.source,
                                .channel = read.channel,
                                .addressEntry = 0,
                                .leadingSourceRegister = read.baseRegister,
                                .immediate = read.element,
                                .bindingKind = read.binding.binding.kind,
                                .extraSourceRegister = read.binding.valueRegister,
                                .extraSourceElement = read.binding.valueComponent,
                                .hasDynamicBindingIndex = read.slotIndexEntry.has_value(),
                                .lastSourceRegister =
                                    read.slotIndexEntry ? map.GetAddressRegister(*read.slotIndexEntry, 0) : REGISTER_UNASSIGNED,
                                .lastSourceElement = 0,
                                .result = {}};
    return ForwardToPathTranslator(access);
}

ErrorCode CSimdTranslator::LoadConstantBufferSourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                           uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    const uint32_t component = SwizzledComponent(token, channel);
    const auto precision = static_cast<OPERAND_SELECTOR>(token.precision);
    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, source, reference));
    SOperandDescriptor binding = g_cFixedOperandDescriptor;
    const CShader* shader = GetShader();
    if (shader && shader->GetClient() == CLIENT::D3D12)
        TARN_TRY(ResolveOperandRegister(reference, binding));
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const bool isCompute = m_stage == SHADER_TYPE::COMPUTE;
    // Compute shaders read through the memory base in address register entry 1.
    if (isCompute)
        TARN_TRY(InitAddressRegister(1, block));
    const uint32_t baseRegister = isCompute ? map.GetAddressRegister(1, 0) : map.GetCachedRegister1();
    const uint32_t element = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0;

    const SConstantElementRead read = {.source = source,
                                       .channel = channel,
                                       .precision = precision,
                                       .bufferRegister = token.number,
                                       .bindingIndex = reference.number,
                                       .component = component,
                                       .element = element,
                                       .baseRegister = baseRegister,
                                       .binding = binding,
                                       .isLastRowHalf = IsLastRowAtAddress(binding, token.number, reference, element)};
    if (token.hasIndirectRegister)
        return ForwardIndexedElementRead(flags, il, read, block);
    if (m_conditionalNesting == 0)
        return EmitConstantElementRead(flags, read, block);

    // Inside a conditional the lanes that are off may not be read for the others: each lane reads its own component.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        CIRDataMovementRef made;
        TARN_TRY(CreateDataMovementInstruction(made, block.Pool(), IR_OPCODE::LOAD_CONSTANT_UNIFORM, GetPlatform(),
                                               GetSimdWidth(), map.GetRowCount()));
        made->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
        made->SetResourceIndex(token.number);
        made->SetResourceRangeIndex(reference.number);
        // The component is the dword of the element that each lane adds to the element's offset.
        made->SetBaseOffset(component);
        for (uint32_t row = 1; row < map.GetRowCount(); ++row)
            (void)map.GetSourceChannelRegister(source, channel, instance, row);
        made->SetDestinationRegister(0, map.GetSourceChannelRegister(source, channel, instance));
        made->Destination(0).SetSelector(precision);
        uint32_t slot = 0;
        if (made->GetSourceCount() > 1)
            made->Source(slot++).SetRegister(baseRegister);
        made->Source(slot).SetImmediate(element);
        Finish(made.Get(), {.flags = flags});
        TARN_TRY(Ir(block).Insert(std::move(made)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
