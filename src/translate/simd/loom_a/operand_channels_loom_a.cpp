// How the operands of every LoomA handler meet their registers. A source component is bound without code where its
// value already sits in a register of the map, or is an immediate; otherwise its channel is loaded into the source-channel
// registers: resource and sampler indices, constant-buffer elements (read from memory or from the constants pushed into
// the payload), compute system values, the input coverage mask and the vertex count. A destination component is bound
// straight to the register that the IL names where the shader allows it; otherwise the handler computes into the
// destination-channel registers, which the store path writes back.
#include "compiler/shader/shader.h"
#include "compiler/target/register_layout.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/access_descriptor.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

#include <algorithm>
#include <optional>

namespace TARN
{
namespace
{

// The test is a range check, so it holds only while these enumerators stay next to each other.
// LoadComputeSystemValueChannel leans on the same order when it turns the distance from THREAD_ID
// into an input table element.
bool IsComputeSystemValue(IL_REGISTER_TYPE file)
{
    return file >= IL_REGISTER_TYPE::THREAD_ID && file <= IL_REGISTER_TYPE::THREAD_ID_IN_GROUP_FLAT;
}

/// The shift that turns a sampler index into the offset of its state: 16 bytes to a sampler, or 32 where the shader
/// addresses more than sixteen.
constexpr uint32_t g_cSamplerStateShift = 8;
constexpr uint32_t g_cExtendedSamplerStateShift = 5;

} // namespace

// ---- Sources

bool CSimdTranslatorLoomA::BindSourceChannel(const CShaderInstruction& il, uint32_t source, uint32_t component, CTemporary& value,
                                             bool copiesWrittenSources)
{
    using enum IL_REGISTER_TYPE;
    // Tries to give `value` the channel without a load and returns false if it can't, having
    // emitted nothing; the caller then has to load the channel. The one thing it may emit is a
    // move, for a channel at risk from the instruction's own writes.
    CEmitScope& scope = Scope();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    // `component` is the place that the handler asks for and `read` the channel of the register
    // behind it: with a swizzle of yxzw, component 0 reads channel 1.
    const uint32_t read = SwizzledComponent(token, component);

    // A register that this instruction also writes: a write of an earlier component could clobber the channel that a later
    // one reads, so the channel is copied out first. Where the handler computes each channel after reading all of its
    // sources (`copiesWrittenSources`), only a channel read by another component needs it.
    bool mustCopy = false;
    // A temporary is exempt where operand-channel registers are in use: TryBindOperandChannel then
    // refuses to bind a temporary as a destination, so results go to other registers and can't hit
    // a source before the store.
    if (!UsesOperandChannelRegisters() || token.type != TEMPORARY)
    {
        const uint32_t destinations = GetOpcodeDestinationCount(il.GetHeader());
        for (uint32_t destination = 0; destination < destinations; ++destination)
        {
            const SShaderDestinationRegisterToken& written = GetDestinationToken(il, destination);
            if (!written.Is(token.type, token.number) || !written.Writes(g_cChannels[read]))
                continue;
            // With `copiesWrittenSources`, r0.xy = r0.yx copies the source of component 1, which
            // reads x after component 0 may have written it, while r0.xy = r0.xy copies nothing.
            // With more than one destination a swizzled read is copied even if this component's
            // own channel isn't written. Without the flag any overlap is copied.
            if (!copiesWrittenSources || ((written.Writes(g_cChannels[component & 3]) || destinations > 1) && read != component))
                mustCopy = true;
        }
    }

    std::optional<CTemporary> copy;
    if (mustCopy)
        copy.emplace(scope);
    // The registers are bound to `work`: `value` itself, or a separate temporary if a copy is due,
    // so that `value` can later be pointed at the copied channel.
    CTemporary& work = mustCopy ? *copy : value;
    // A value with fewer components takes the channel in its last one: component 2 of a
    // one-component temporary lands in slot 0.
    const uint32_t slot = std::min(component, value.GetComponentCount() - 1);
    const uint32_t number = token.number;

    bool isBound = false;
    const auto bindEachInstance = [&](TEMPORARY_BINDING binding, auto registerOf) {
        work.BindToExistingRegisters(binding);
        for (uint32_t instance = 0; instance < work.GetInstanceCount(); ++instance)
            work.SetFullRegister(instance, slot, 0, registerOf(instance));
        isBound = true;
    };
    switch (token.type)
    {
    case IMMEDIATE:
        // For an immediate, `number` tells a scalar from a vector: a scalar (1) gives its x to
        // every channel, a vector gives the channel's own value, and no swizzle is applied.
        work.SetImmediate(slot, il.GetSourceImmediateValue(source, number == 1 ? SHADER_CHANNEL::X : g_cChannels[component & 3]));
        isBound = true;
        break;
    case TEMPORARY:
        // A register named through an index or an offset isn't bound here, so the function returns
        // false and the channel is loaded instead.
        if (!token.hasIndirectRegister && !token.hasIndirectOffset)
            bindEachInstance(TEMPORARY_BINDING::SHARED,
                             [&](uint32_t instance) { return map.GetFile1ElementRegister(number, read, instance); });
        break;
    case INPUT:
        if (!token.IsIndirect() && !token.HasAccessIndex())
            bindEachInstance(TEMPORARY_BINDING::SHARED,
                             [&](uint32_t instance) { return map.GetOutputRegister(number, read, instance, 0); });
        break;
    case PIXEL_PHASE_VALUE:
        if (map.GetPhaseValueBase() != REGISTER_UNASSIGNED)
            bindEachInstance(TEMPORARY_BINDING::SHARED,
                             [&](uint32_t instance) { return map.GetPhaseValueRegister(number, read, instance); });
        break;
    case SAMPLER:
    case RESOURCE:
    case UAV:
        // A fixed index is the number itself.
        if (!token.hasIndirectRegister && !token.hasAccessRegister)
        {
            work.SetImmediate(slot, number);
            isBound = true;
        }
        break;
    case PREDICATE:
        // The predicate's channels are registers that hold a value that is not 0 where the channel is set.
        bindEachInstance(TEMPORARY_BINDING::SHARED,
                         [&](uint32_t instance) { return number == 0 ? map.GetFile8Register(read, instance) : 0; });
        break;
    default: break;
    }

    if (!isBound)
        return false;
    // `value` is moved onto the source-channel register and just this slot is copied there, which
    // keeps the old channel out of reach of the instruction's writes.
    if (mustCopy)
    {
        value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
        for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
            value.SetFullRegister(instance, slot, 0, map.GetSourceChannelRegister(source, component, instance));
        (void)EmitMovDirect(COperandRef::InitWithSwizzleByte(value, 1u << slot), {}, SOperandRecord(&work));
    }
    value.SetSelector(static_cast<OPERAND_SELECTOR>(token.precision));
    return true;
}

// Copies one pixel-stage register per instance into an operand-channel register. `pixel` and
// `channel` take an instance and a row and return the register; in other stages nothing is emitted
// and the call succeeds.
template <class PixelRegister, class ChannelRegister>
ErrorCode CSimdTranslatorLoomA::CopyPixelRegister(uint8_t flags, PixelRegister pixel, ChannelRegister channel,
                                                  CIRInstructionList& block)
{
    if (GetStage() != SHADER_TYPE::PIXEL)
        return ErrorCode::Ok();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // The results are dropped: the map is only asked for the registers of the further rows,
        // while the copy below names row 0 and covers the instance's lanes.
        for (uint32_t row = 1; row < map.GetRowCount(); ++row)
        {
            (void)pixel(instance, row);
            (void)channel(instance, row);
        }
        CIRDataMovementRef made;
        TARN_TRY(
            Ir(block).At(InstanceLanes(instance)).Copy(IRRegister(channel(instance, 0)), IRRegister(pixel(instance, 0)), &made));
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

// Picks the loader by register file for a channel that has to be loaded; files with no handling of
// their own here go to the base class.
ErrorCode CSimdTranslatorLoomA::LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                                  CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    switch (token.type)
    {
    case SAMPLER:
    case RESOURCE:
    case UAV: return LoadIndexedResourceChannel(flags, il, source, channel, block);
    case CONSTANT_BUFFER: return LoadConstantBufferChannel(flags, il, source, channel, block);
    case INPUT_COVERAGE_MASK:
        // Only the pixel stage has a coverage mask.
        return CopyPixelRegister(
            flags, [&](uint32_t instance, uint32_t row) { return map.GetFile37Register(instance, row); },
            [&](uint32_t instance, uint32_t row) { return map.GetSourceChannelRegister(source, channel, instance, row); }, block);
    case INPUT_VERTEX_COUNT: {
        // The count is known during translation, so each instance gets it as an immediate; without
        // an owner it is 1.
        const uint32_t count = GetOwner() ? GetOwner()->GetStageInstanceCount() : 1;
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            CRefPtr<CIRAluInstruction> made;
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Rows(1)
                         .Mov(IRRegister(map.GetSourceChannelRegister(source, channel, instance)).Typed(IR_TYPE::I32),
                              IRImmediate(count), &made));
            Finish(made.Get(), {.flags = flags});
        }
        return ErrorCode::Ok();
    }
    default:
        if (IsComputeSystemValue(token.type))
            return LoadComputeSystemValueChannel(flags, il, source, channel, block);
        return CSimdTranslator::LoadSourceChannel(flags, il, source, channel, block);
    }
}

// Reduces the per-lane index in address entry `entry` to a single one, in place in the entry's
// register for instance 0. LoadIndexRegister must have filled that entry first; the callers then
// read the result from instance 0 alone.
ErrorCode CSimdTranslatorLoomA::CombineInstanceIndices(uint32_t entry, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    // One lane's index serves the whole program: the lane that the combine operand names, of either instance. The operand
    // is set here whatever the program's options say: the combine always reads it, and a register that nothing wrote
    // holds whatever the thread before left there.
    TARN_TRY(EmitIndexCombineOperand(block));
    const CIRBuilder ir = Ir(block).Width(GetLaneCount()).Rows(map.GetRowCount());
    const SIRRegister combine = IRRegister(map.GetCachedRegister3());
    // With two instances the chosen lane may belong to either one, so both index registers are
    // sources. This form also has slot register 0 as a second destination, so nothing may be kept
    // there across the call.
    if (map.GetInstanceCount() == 2)
        return ir.Move(IR_OPCODE::READ_LANE, {IRRegister(map.GetAddressRegister(entry, 0)), IRRegister(map.GetSlotRegister(0))},
                       {IRRegister(map.GetAddressRegister(entry, 0)), IRRegister(map.GetAddressRegister(entry, 1)), combine});
    return ir.Move(IR_OPCODE::READ_LANE, {IRRegister(map.GetAddressRegister(entry, 0))},
                   {IRRegister(map.GetAddressRegister(entry, 0)), combine});
}

// Computes a run-time resource, view or sampler index in three steps: load the index register,
// combine the lanes' values into one, then add the constant offset and, for a sampler, shift. The
// result is written to the channel register of instance 0 only.
ErrorCode CSimdTranslatorLoomA::LoadIndexedResourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                           uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    if (!token.hasIndirectRegister && !token.hasAccessRegister)
        return CSimdTranslator::LoadSourceChannel(flags, il, source, channel, block);

    // The index through the access register counts from the first register of the declared range.
    const SShaderSourceRegisterToken* index = nullptr;
    // There are two offsets: `indexOffset` belongs to the register that holds the index, while
    // `offset` is added to the index once it has been read.
    int32_t indexOffset = 0;
    std::optional<int32_t> offset;
    if (token.hasAccessRegister)
    {
        SRegisterReference reference;
        TARN_TRY(ResolveSourceOperand(il, source, reference));
        index = &il.GetSourceAccessRegister(source);
        indexOffset = index->hasIndirectOffset ? il.GetSourceAccessRegisterOffset(source) : 0;
        // The number that the operand resolves to is taken off, because the index is relative to
        // the range: an access offset of 12 in a range that starts at 10 adds only 2.
        if (token.hasAccessOffset)
            offset = il.GetSourceAccessOffset(source) - static_cast<int32_t>(reference.number);
    }
    else
    {
        index = &il.GetSourceIndirectRegister(source);
        indexOffset = index->hasIndirectOffset ? il.GetSourceIndirectRegisterOffset(source) : 0;
        if (token.hasIndirectOffset)
            offset = il.GetSourceIndirectOffset(source);
    }
    TARN_TRY(LoadIndexRegister(flags, 0, *index, indexOffset, channel, block));
    TARN_TRY(CombineInstanceIndices(0, block));

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SIRRegister result = IRRegister(map.GetSourceChannelRegister(source, channel, 0));
    const SIRRegister combined = IRRegister(map.GetAddressRegister(0, 0));
    // The index is one value for the whole program, so these instructions write it without the
    // execution mask; lanes that are switched off must not keep it from being written.
    const CIRBuilder ir = Ir(block).Width(8).Rows(1).NoMask();
    const SIROperand shift = IRImmediate(UsesExtendedSamplerRange() ? g_cExtendedSamplerStateShift : g_cSamplerStateShift);
    const bool isSampler = token.type == IL_REGISTER_TYPE::SAMPLER;
    CIRInstructionRef made;
    if (offset)
    {
        CRefPtr<CIRAluInstruction> add;
        // A negative offset works through wraparound: -3 is passed as 0xFFFFFFFD, and adding it to
        // 5 gives 2.
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, result, combined, IRImmediate(static_cast<uint32_t>(*offset)), &add));
        Finish(add.Get(), {.flags = flags});
        // The shift comes after the add because the offset counts samplers, just as the index
        // does.
        if (isSampler)
        {
            CRefPtr<CIRAluInstruction> scaled;
            TARN_TRY(ir.Alu(IR_OPCODE::SHL, result, result, shift, &scaled));
            Finish(scaled.Get(), {.flags = flags});
        }
        return ErrorCode::Ok();
    }
    // Without an offset the combined index reaches the result in one instruction, shifted for a
    // sampler and copied otherwise.
    if (isSampler)
    {
        CRefPtr<CIRAluInstruction> scaled;
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, result, combined, shift, &scaled));
        Finish(scaled.Get(), {.flags = flags});
        return ErrorCode::Ok();
    }
    CIRDataMovementRef copied;
    TARN_TRY(ir.Copy(result, combined, &copied));
    Finish(copied.Get(), {.flags = flags});
    return ErrorCode::Ok();
}

// Serves a constant from the payload if the register layout has a range for it there, else through
// a constant-buffer read. That read depends on two independent run-time indices, the element's and
// the buffer slot's.
ErrorCode CSimdTranslatorLoomA::LoadConstantBufferChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                          uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, source, reference));
    const CShader* shader = GetShader();
    if (shader && shader->GetBindingInfo().HasRegisterLayout())
    {
        // A range found here settles the matter: if LoadPushedConstantChannel fails, its error is
        // returned and the other path isn't tried.
        if (const SRootConstantRecord* range = shader->GetBindingInfo().registerLayout->FindRegisterRange(reference))
            return LoadPushedConstantChannel(flags, il, source, channel, block, *range);
    }
    SOperandDescriptor binding = g_cFixedOperandDescriptor;
    if (shader && shader->GetClient() == CLIENT::D3D12)
        TARN_TRY(ResolveOperandRegister(reference, binding));

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const bool isCompute = GetStage() == SHADER_TYPE::COMPUTE;
    const uint32_t component = SwizzledComponent(token, channel);
    // With a run-time buffer slot the slot's index sits in entry 0, or in entry 1 where entry 0 takes the element's index.
    const uint32_t slotEntry = token.hasIndirectRegister ? 1 : 0;
    if (token.hasAccessRegister)
    {
        const SShaderSourceRegisterToken& slot = il.GetSourceAccessRegister(source);
        const int32_t slotOffset = slot.hasIndirectOffset ? il.GetSourceAccessRegisterOffset(source) : 0;
        TARN_TRY(LoadIndexRegister(flags, slotEntry, slot, slotOffset, channel, block));
        // The slot index is reduced to one for all lanes before the offset is added, since the add
        // touches a single row of instance 0's register.
        TARN_TRY(CombineInstanceIndices(slotEntry, block));
        if (token.hasAccessOffset)
        {
            const SIRRegister entry = IRRegister(map.GetAddressRegister(slotEntry, 0));
            CRefPtr<CIRAluInstruction> add;
            TARN_TRY(Ir(block).Width(8).Rows(1).NoMask().Alu(
                IR_OPCODE::ADD_I32, entry, entry, IRImmediate(static_cast<uint32_t>(il.GetSourceAccessOffset(source))), &add));
            Finish(add.Get(), {.flags = flags});
        }
        if (isCompute)
            TARN_TRY(InitAddressRegister(slotEntry + 1, block));
    }
    const uint32_t element = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0;
    // In a compute shader with a run-time slot the base register is the address entry after the
    // slot's, which has just been initialised. With both indices at run time the element is in
    // entry 0, the slot in entry 1 and the base in entry 2. Otherwise cached register 1 serves.
    const uint32_t baseRegister =
        isCompute && token.hasAccessRegister ? map.GetAddressRegister(slotEntry + 1, 0) : map.GetCachedRegister1();

    SConstantElementRead read = {.source = source,
                                 .channel = channel,
                                 .precision = static_cast<OPERAND_SELECTOR>(token.precision),
                                 .bufferRegister = token.number,
                                 .bindingIndex = reference.number,
                                 .component = component,
                                 .element = element,
                                 .baseRegister = baseRegister,
                                 .binding = binding,
                                 .isLastRowHalf = IsLastRowAtAddress(binding, token.number, reference, element)};
    if (token.hasAccessRegister)
        read.slotIndexEntry = slotEntry;
    // The order of these tests sorts out three cases: a fixed element, a run-time element of a
    // fixed slot and, last, both at run time.
    if (!token.hasIndirectRegister)
        return EmitConstantElementRead(flags, read, block);
    if (!token.hasAccessRegister)
        return CSimdTranslator::LoadSourceChannel(flags, il, source, channel, block);
    // Both the element and the slot at run time: each lane reads its own element.
    return ForwardIndexedElementRead(flags, il, read, block);
}

// Reads one constant straight from a payload register. It fails, with no other way tried, if the
// element index isn't known during translation or lies outside the range.
ErrorCode CSimdTranslatorLoomA::LoadPushedConstantChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                          uint32_t channel, CIRInstructionList& block,
                                                          const SRootConstantRecord& range)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    const CShader* shader = GetShader();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    // The constants pushed into the payload have no run-time element index.
    if (token.hasIndirectRegister || !shader || !shader->GetBindingInfo().PushesInlineData() ||
        map.GetPushedConstantBase() == REGISTER_UNASSIGNED)
        return ErrorCode::Failed();
    const int64_t offset = token.hasIndirectOffset ? il.GetSourceIndirectOffset(source) : 0;
    // The index is built in 64 bits so that a negative or large offset is caught by the range
    // check and doesn't wrap: component y with offset 2 is 1 + 4 * 2 = 9, and with offset -1 it is
    // -3, which is refused.
    const int64_t value = SwizzledComponent(token, channel) + 4 * offset;
    if (value < 0 || value >= static_cast<int64_t>(range.valueCount))
        return ErrorCode::Failed();
    // The range may begin in the middle of a register. If it begins at word 2, value 9 becomes
    // element 11, and with eight words to a register that would be word 3 of the next one.
    const uint32_t element = static_cast<uint32_t>(value) + range.location.word;
    const uint32_t number =
        map.GetPushedConstantBase() + range.location.registerIndex + element / SPayloadLocation::g_cRegisterWords;
    const auto precision = static_cast<OPERAND_SELECTOR>(token.precision);
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // One element serves all lanes of the instance, hence a broadcast rather than a copy.
        CIRDataMovementRef made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Move(IR_OPCODE::BROADCAST, {IRRegister(map.GetSourceChannelRegister(source, channel, instance))},
                           {IRElement(number, element % SPayloadLocation::g_cRegisterWords)}, &made));
        made->Destination(0).SetSelector(precision);
        made->Source(0).SetSelector(precision);
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

// Copies a compute system value from its input table register into the source-channel register of
// each instance. OpenCL shaders are left to the base class.
ErrorCode CSimdTranslatorLoomA::LoadComputeSystemValueChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source,
                                                              uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    const CShader* shader = GetShader();
    if (shader && shader->GetClient() == CLIENT::OPENCL)
        return CSimdTranslator::LoadSourceChannel(flags, il, source, channel, block);
    if (!IsComputeSystemValue(token.type))
        return ErrorCode::Failed();
    // The four values are the first four elements of the input table. The flat id has one component, which every channel
    // reads, whatever the swizzle.
    const uint32_t element = static_cast<uint32_t>(token.type) - static_cast<uint32_t>(IL_REGISTER_TYPE::THREAD_ID);
    const uint32_t component = token.type == IL_REGISTER_TYPE::THREAD_ID_IN_GROUP_FLAT ? 0 : SwizzledComponent(token, channel);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        for (uint32_t row = 1; row < map.GetRowCount(); ++row)
        {
            (void)map.GetSourceChannelRegister(source, channel, instance, row);
            (void)map.GetOutputRegister(element, component, instance, row);
        }
        CIRDataMovementRef made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Copy(IRRegister(map.GetSourceChannelRegister(source, channel, instance)),
                           IRRegister(map.GetOutputRegister(element, component, instance, 0)), &made));
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

// Gives `value` one channel of source 0, either bound to its register or as a flag that
// CopySourceToFlag computes. In the second case `value` refers to flag register 0 of each
// instance.
ErrorCode CSimdTranslatorLoomA::LoadSource0ChannelFixed(uint32_t channel, CTemporary& value, uint8_t flags)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    value.SetDataType(GetMoveDataType(GetOpcodeOperandType(il.GetOpcode(), 0)));
    // A channel of the predicate is a register: the flag is a test of it, which binding would skip.
    const bool isPredicate = GetSourceToken(il, 0).type == IL_REGISTER_TYPE::PREDICATE;
    if (!isPredicate && BindSourceChannel(il, 0, channel, value, false))
        return scope.Status();
    scope.SetStatus(CopySourceToFlag(flags, il, 0, channel, scope.Block()));
    const SShaderSourceRegisterToken& token = GetSourceToken(il, 0);
    const bool isScalarImmediate = token.IsImmediate() && token.number == 1;
    // A scalar immediate has just one component, so the swizzle is ignored for it; the result is
    // also kept within the temporary's components.
    const uint32_t component = std::min(isScalarImmediate ? 0 : SwizzledComponent(token, channel), value.GetComponentCount() - 1);
    value.BindToExistingRegisters(TEMPORARY_BINDING::OWN);
    for (uint32_t instance = 0; instance < std::min(value.GetInstanceCount(), 2u); ++instance)
        value.SetFullRegister(instance, component, 0, GetSimdRegisterMap().GetFlagRegister(0, instance));
    return scope.Status();
}

// ---- Destinations

bool CSimdTranslatorLoomA::TryBindOperandChannel(const CShaderInstruction& il, uint32_t destination, uint32_t component,
                                                 CTemporary& value)
{
    using enum IL_REGISTER_TYPE;
    // The destination counterpart of BindSourceChannel: true means that the handler's writes reach
    // the register that the IL names without a copy; on false BindDestinationChannel turns to the
    // destination-channel registers. Selector and narrowing are set either way.
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    // A flagged destination keeps its narrow view: its readers rely on the result being cut to it.
    value.SetSelector(static_cast<OPERAND_SELECTOR>(token.precision));
    value.SetNarrowed(token.clientFlag);
    if (token.type == OUTPUT_PATCH_CONSTANT)
        return false;
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const bool isDirect = !UsesOperandChannelRegisters();
    const CShader* shader = GetShader();
    const bool isRangeModel = shader && shader->GetVersion() >= SHADER_VERSION_TYPE::VERSION_5;
    const uint32_t slot = std::min(component, value.GetComponentCount() - 1);
    const uint32_t number = token.number;
    bool isBound = false;
    for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
    {
        // An offset names another register, unless it is the index into a view range of the range model.
        if (token.hasIndirectOffset && !(token.type == UAV && isRangeModel))
            continue;
        // The test of `slot` has to come before its use as an index into g_cChannels. A channel
        // outside the write mask isn't bound.
        if (token.hasIndirectRegister || slot >= g_cChannelCount || !token.Writes(g_cChannels[slot]))
            continue;
        uint32_t bound = 0;
        switch (token.type)
        {
        case TEMPORARY:
            if (!isDirect)
                return isBound;
            bound = map.GetFile1ElementRegister(number, slot, instance);
            break;
        case OUTPUT:
            if (!isDirect)
                return isBound;
            bound = map.GetThirdTableElementRegister(number, slot, instance, 0);
            break;
        case PIXEL_PHASE_VALUE:
            if (map.GetPhaseValueBase() == REGISTER_UNASSIGNED)
                return isBound;
            bound = map.GetPhaseValueRegister(number, slot, instance);
            break;
        case PREDICATE: bound = number == 0 ? map.GetFile8Register(slot, instance) : 0; break;
        case OUTPUT_STENCIL: bound = map.GetFile38Register(instance, 0); break;
        case UAV:
        case SHARED_MEMORY:
            // A view or shared memory of a fixed number is that number, for the whole temporary.
            value.SetImmediate(0, number);
            value.SetFixedRegisterFile(number);
            return true;
        default: return isBound;
        }
        value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
        value.SetFullRegister(instance, slot, 0, bound);
        // The mask builds up over calls for different components: x and then y give 1 and then 3.
        value.SetStoredMask(value.GetStoredMask() | 1u << slot);
        isBound = true;
    }
    return isBound;
}

void CSimdTranslatorLoomA::BindDestinationComponent(CTemporary& value, uint32_t component, uint32_t destination)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
        value.SetFullRegister(instance, component, 0, map.GetDestinationChannelRegister(destination, component, instance));
}

// Differs from BindDestinationComponent in that the register of any channel lands in component 0:
// for channel 2 a one-component temporary writes the register of z.
void CSimdTranslatorLoomA::BindDestinationScalar(CTemporary& value, uint32_t channel, uint32_t destination)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
        value.SetFullRegister(instance, 0, 0, map.GetDestinationChannelRegister(destination, channel, instance));
}

// Binds component 0 of a destination, directly if possible. Otherwise LoadDestinationChannel first
// fills the channel register, for a UAV with the view's index, and `value` is then made to refer
// to it.
ErrorCode CSimdTranslatorLoomA::BindDestinationChannel(uint32_t destination, CTemporary& value, uint8_t flags)
{
    CEmitScope& scope = Scope();
    const CShaderInstruction& il = *scope.GetILInstruction();
    value.SetOperandIndex(destination);
    if (TryBindOperandChannel(il, destination, 0, value))
        return scope.Status();
    scope.SetStatus(LoadDestinationChannel(flags, il, destination, 0, scope.Block()));
    value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    BindDestinationComponent(value, 0, destination);
    return scope.Status();
}

// False can also mean that the scope had already failed or that the query itself did, so the
// scope's status has to be checked before a false is taken to mean that the binding isn't in
// registers. Shared memory is answered without a query.
bool CSimdTranslatorLoomA::IsResourceInRegisters(const SRegisterReference& reference)
{
    CEmitScope& scope = Scope();
    if (!scope.IsOk() || reference.type == IL_REGISTER_TYPE::SHARED_MEMORY)
        return false;
    ErrorCode status = ErrorCode::Ok();
    const bool isInPayload = IsSourceFileThreeOrFive(reference, status);
    scope.SetStatus(status);
    return isInPayload && status.Succeeded();
}

// Loads what a destination operand needs beforehand: the index of a view, or the content of the
// stencil output's register; the other files go to the base class.
ErrorCode CSimdTranslatorLoomA::LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                       uint32_t channel, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    switch (token.type)
    {
    case IL_REGISTER_TYPE::UAV: return LoadUavDestinationIndex(flags, il, destination, channel, block);
    case IL_REGISTER_TYPE::OUTPUT_STENCIL:
        return CopyPixelRegister(
            flags, [&](uint32_t instance, uint32_t row) { return map.GetFile38Register(instance, row); },
            [&](uint32_t instance, uint32_t row) {
                return map.GetDestinationChannelRegister(destination, channel, instance, row);
            },
            block);
    default: return CSimdTranslator::LoadDestinationChannel(flags, il, destination, channel, block);
    }
}

// Puts a view index that involves an index register or an offset into the destination-channel
// register, for shader versions before VERSION_5 only.
ErrorCode CSimdTranslatorLoomA::LoadUavDestinationIndex(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                        uint32_t channel, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    const CShader* shader = GetShader();
    const bool isRangeModel = shader && shader->GetVersion() >= SHADER_VERSION_TYPE::VERSION_5;
    // The range model carries a view range's run-time index elsewhere.
    if (token.hasIndirectRegister && isRangeModel)
        return ErrorCode::Failed();
    if (isRangeModel || (!token.hasIndirectRegister && !token.hasIndirectOffset))
        return CSimdTranslator::LoadDestinationChannel(flags, il, destination, channel, block);

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SIRRegister result = IRRegister(map.GetDestinationChannelRegister(destination, channel, 0));
    const CIRBuilder ir = Ir(block).Width(8).Rows(1).NoMask();
    // The value is used only where the token has an offset: the branch without an index register
    // is reached only if there is one, and the later add tests for it.
    const uint32_t offset = static_cast<uint32_t>(il.GetDestinationIndirectOffset(destination));
    if (!token.hasIndirectRegister)
    {
        CRefPtr<CIRAluInstruction> made;
        TARN_TRY(ir.Mov(result.Typed(IR_TYPE::I32), IRImmediate(offset), &made));
        Finish(made.Get(), {.flags = flags});
        return ErrorCode::Ok();
    }
    TARN_TRY(LoadIndexRegister(flags, 0, il.GetDestinationIndirectRegister(destination), 0, channel, block));
    TARN_TRY(CombineInstanceIndices(0, block));
    const SIRRegister combined = IRRegister(map.GetAddressRegister(0, 0));
    // An index with an offset becomes a sum: a combined index of 4 and an offset of 2 select view
    // 6.
    if (token.hasIndirectOffset)
    {
        CRefPtr<CIRAluInstruction> made;
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, result, combined, IRImmediate(offset), &made));
        Finish(made.Get(), {.flags = flags});
        return ErrorCode::Ok();
    }
    CIRDataMovementRef made;
    TARN_TRY(ir.Copy(result, combined, &made));
    Finish(made.Get(), {.flags = flags});
    return ErrorCode::Ok();
}

} // namespace TARN
