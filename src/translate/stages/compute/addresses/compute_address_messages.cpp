// The LoomC compute layer's messages at an address: the 64-bit loads, stores and atomics that the address spaces send,
// and the block reads and writes of a buffer.
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/memory/block_message_instruction.h"
#include "translate/stages/compute/addresses/address_channels.h"
#include "translate/stages/compute/compute_translator_loom_c.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{

namespace
{

using enum IL_OPCODE;

/// The register of a component of a loaded value for the lanes.
SIRRegister ComponentOf(const SOperandRecord& record, const SLanes& lanes, uint32_t channel)
{
    // The record maps the channel to a component first, so callers pass the operand's channel and
    // not the component of the temporary behind it.
    return IRRegister(record.temporary->GetRegister(lanes.instance, lanes.half, record.ComponentOf(channel)));
}

/// Values of 4, 2 or 1 bytes: the sub-register selector of a block message's elements.
bool BlockElementBytes(OPERAND_SELECTOR selector, uint32_t& bytes)
{
    // For a selector that is neither FULL nor BITS16, `bytes` keeps the caller's value and the
    // result is false, which EmitBlockSteps turns into a failed scope.
    if (selector == OPERAND_SELECTOR::FULL)
        bytes = 4;
    else if (selector == OPERAND_SELECTOR::BITS16)
        bytes = 2;
    else
        return false;
    return true;
}

/// Sets the payload register that a message builds, where it builds one.
void GivePayloadRegister(CEmitScope& scope, CIRComputeResourceInstruction* message)
{
    // The null test lets the atomics pass `access.Get()` without looking first whether the message
    // was made.
    if (message && message->MessageLength() != 0)
        message->SetLastDestinationRegister(scope.NewVirtualRegister());
}

} // namespace

// Sends one message for each set of lanes of the scope. Its sources are the header, the binding
// index and the address pair; its destinations are the registers of `result` for the channels in
// the mask.
ErrorCode CComputeShaderTranslatorLoomC::EmitLoad64(CTemporary& result, const SAddressMessage& message,
                                                    const SOperandRecord& address)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SComputeResourceForm form = {.resourceFile = message.resourceFile, .channelMask = message.channelMask};
    const SIRRegister header = IRRegister(GetComputeRegisterMap().GetCachedRegister1());
    // The argument is the condition for failure: a mask that selects no channel fails the scope,
    // and the error comes out through scope.Status().
    scope.UpdateOkBit((message.channelMask & g_cAllChannels) == 0);
    for (const SLanes lanes : scope.AllInstances())
    {
        // The header only fills the array at first. The span below passes on just the first
        // `count` entries.
        CIRDestination channels[g_cChannelCount] = {header, header, header, header};
        const uint32_t count = LoadDestinations(result, lanes.instance, lanes.half, message.channelMask, channels);
        const CIRSource addressing[] = {header, IRImmediate(message.bindingIndex), CIRSource::Pair(address)};
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(ir.At(lanes).AccessResourceFrom(IR_OPCODE::COMPUTE_LOAD_ADDR64, form, std::span(channels, count),
                                                        addressing, &access));
        // The status set above already carries the error, and the setters below must not run on a
        // null message.
        if (!access)
            continue;
        access->SetAccessSize(message.accessSize);
        access->SetOffsetAligned(message.isOffsetAligned);
    }
    return scope.Status();
}

// Built like the load, but without destinations: the data registers are sources and follow the
// header, the binding index and the address pair.
ErrorCode CComputeShaderTranslatorLoomC::EmitStore64(const SAddressMessage& message, const SOperandRecord& address,
                                                     const SOperandRecord& data)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SComputeResourceForm form = {.resourceFile = message.resourceFile, .channelMask = message.channelMask};
    scope.UpdateOkBit((message.channelMask & g_cAllChannels) == 0);
    for (const SLanes lanes : scope.AllInstances())
    {
        const CIRSource header = IRRegister(GetComputeRegisterMap().GetCachedRegister1());
        // There is room for all channels after the three fixed sources. Places that the mask
        // leaves unused keep the header and are cut off by the span.
        CIRSource sources[3 + g_cChannelCount] = {
            header, IRImmediate(message.bindingIndex), CIRSource::Pair(address), header, header, header, header};
        uint32_t count = 3;
        // The data are packed without gaps while each is still read from its own channel. Mask 0x5
        // puts channel 0 into sources[3] and channel 2 into sources[4], and `count` ends at 5.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            if (message.channelMask >> channel & 1)
                sources[count++] = ComponentOf(data, lanes, channel);
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(
            ir.At(lanes).AccessResourceFrom(IR_OPCODE::COMPUTE_STORE_ADDR64, form, {}, std::span(sources, count), &access));
        if (!access)
            continue;
        access->SetAccessSize(message.accessSize);
        access->SetOffsetAligned(message.isOffsetAligned);
    }
    return scope.Status();
}

// Works on one value for each lane, so the channel mask is fixed at 1 and data, comparison and
// result all use component 0. Of `message` only the resource file and the binding index are read;
// its mask, access size, alignment and header flag have no effect here.
ErrorCode CComputeShaderTranslatorLoomC::EmitAtomic64(IR_OPCODE opcode, const SAddressMessage& message,
                                                      const SOperandRecord& address, const SOperandRecord& data,
                                                      const SOperandRecord* comparison, CTemporary& result)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SComputeResourceForm form = {.resourceFile = message.resourceFile, .channelMask = 1};
    for (const SLanes lanes : scope.AllInstances())
    {
        CIRSource sources[] = {IRImmediate(message.bindingIndex), CIRSource::Pair(address), ComponentOf(data, lanes, 0),
                               IRImmediate(0u)};
        // The comparison comes after the data. Without one, the span ends at three sources and the
        // immediate 0 in the fourth place is never passed on.
        const uint32_t count = comparison ? 4 : 3;
        if (comparison)
            sources[3] = ComponentOf(*comparison, lanes, 0);
        const CIRDestination old = IRRegister(result.GetRegister(lanes.instance, lanes.half, 0));
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(ir.At(lanes).AccessResourceFrom(opcode, form, std::span(&old, 1), std::span(sources, count), &access));
        // Must follow the creation, because the payload register depends on the length of the
        // finished message.
        GivePayloadRegister(scope, access.Get());
    }
    return scope.Status();
}

// Differs from the 64-bit form in three ways: the address is one component and not a pair, the
// header is optional, and the loop follows the register map's instances and not the scope's lanes.
ErrorCode CComputeShaderTranslatorLoomC::EmitAtomic32(IR_OPCODE opcode, const SAddressMessage& message,
                                                      const SOperandRecord& address, const SOperandRecord& data,
                                                      const SOperandRecord* comparison, CTemporary& result)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SComputeResourceForm form = {.hasHeader = message.hasHeader, .resourceFile = message.resourceFile, .channelMask = 1};
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // One message for each instance at the program's width, whatever the scope splits.
    for (uint32_t instance = 0; instance < map.GetInstanceCount() && scope.IsOk(); ++instance)
    {
        // Width and rows are those of the whole program, so no message covers just a half, and the
        // result register below is taken for half 0.
        const SLanes lanes = {.instance = instance, .width = GetExecutionWidth(), .rows = map.GetRowCount()};
        CIRSource sources[5] = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
        // The sources are packed, so their positions depend on the options: binding index, address
        // and data alone make 3, and a header and a comparison raise that to 5, the size of the
        // array.
        uint32_t count = 0;
        if (message.hasHeader)
            sources[count++] = IRRegister(map.GetCachedRegister1());
        sources[count++] = IRImmediate(message.bindingIndex);
        sources[count++] = ComponentOf(address, lanes, 0);
        sources[count++] = ComponentOf(data, lanes, 0);
        if (comparison)
            sources[count++] = ComponentOf(*comparison, lanes, 0);
        const CIRDestination old = IRRegister(result.GetRegister(instance, 0, 0));
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(ir.At(lanes).AccessResourceFrom(opcode, form, std::span(&old, 1), std::span(sources, count), &access));
        GivePayloadRegister(scope, access.Get());
    }
    return scope.Status();
}

// Shared by the block write and the block read. It makes one message for each set of lanes and
// sets the address operands; `fill.beforeAppend` adds the data operands or the destination, and
// the optional `fill.afterAppend` emits what has to follow the message.
ErrorCode CComputeShaderTranslatorLoomC::EmitBlockSteps(IR_OPCODE opcode, uint32_t valueCount, OPERAND_SELECTOR selector,
                                                        const SOperandRecord& address, const SBlockStepFill& fill)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    uint32_t elementBytes = 0;
    // Accepts 1 to 8 values of an element size that BlockElementBytes knows; anything else fails
    // the scope.
    scope.UpdateOkBit(!BlockElementBytes(selector, elementBytes) || valueCount == 0 || valueCount > 8);
    CTemporary step(scope), stepped(scope);
    uint32_t done = 0;
    for (const SLanes lanes : scope.AllInstances())
    {
        // Each step after the first starts one step's data further on.
        SIRRegister start = ComponentOf(address, lanes, 0);
        // The first step uses the address as it stands, so code with a single step gets no
        // addition.
        if (done != 0)
        {
            const COperandRef pair = COperandRef::InitWithSwizzleByte(step, g_cFirstChannelPair);
            // With one dword value and 16 lanes to a step, the second step lies 1 * 16 * 4 = 64
            // bytes after the first.
            TARN_TRY(simd.EmitPairedOp655(pair, done * lanes.width * elementBytes, 0));
            const COperandRef next = COperandRef::InitWithSwizzleByte(stepped, g_cFirstChannelPair);
            // The sum goes to `stepped` and not back into `address`, so each distance counts from
            // the original start. The 64-bit add carries from the low word into the high word.
            TARN_TRY(simd.EmitPairwiseBinary(IR_OPCODE::ADD_I64, next, {}, SOperandRecord(step), address));
            start = IRRegister(stepped.GetRegister(lanes.instance, lanes.half, 0));
        }
        ++done;
        CRefPtr<CIRBlockMessageInstructionLoomA> made;
        // The last argument grows with the number of values: 2 rows and 4 values give 8.
        scope.SetStatus(CreateBlockMessageInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows,
                                                      lanes.rows * valueCount));
        if (!made)
            continue;
        // Sources 0 to 2 are fixed here. The data of a write start at source 3, and EmitBlockWrite
        // counts on that.
        made->Source(0).SetImmediate(GetStatelessBindingIndex());
        made->Source(1).SetRegister(start.number);
        made->Source(2).SetRegister(GetComputeRegisterMap().GetCachedRegister1());
        // Has to run before the append, which moves `made` away; the message cannot be reached
        // through it afterwards.
        fill.beforeAppend(*made, lanes);
        made->SetChannelGroup(lanes.ChannelGroup());
        scope.SetStatus(scope.Block().AppendInstruction(std::move(made)));
        // For a read of several values this is the split, which needs the message ahead of it in
        // the block. It is left out once the scope has failed.
        if (fill.afterAppend && scope.IsOk())
            scope.SetStatus(fill.afterAppend(lanes));
    }
    return scope.Status();
}

// `data` points to records of four values each: one record is enough for up to 4 values, and 5 to
// 8 values need two.
ErrorCode CComputeShaderTranslatorLoomC::EmitBlockWrite(uint32_t valueCount, const SOperandRecord& address,
                                                        const SOperandRecord* data)
{
    // The values are words or dwords, as the steps count them.
    const auto values = [&](CIRBlockMessageInstructionLoomA& made, const SLanes& lanes) {
        for (uint32_t value = 0; value < valueCount; ++value)
        {
            SIROperand& source = made.Source(3 + value);
            // Value 5, for example, is component 1 of data[1] and becomes source 8.
            source.SetRegister(ComponentOf(data[value >> 2], lanes, value & 3).number);
            source.SetSelector(data[value >> 2].selector);
        }
    };
    // The element size for the steps comes from data[0] alone, so a second record must have
    // elements of the same size.
    return EmitBlockSteps(IR_OPCODE::STORE_BLOCK_ADDR64, valueCount, data[0].selector, address, {values, {}});
}

ErrorCode CComputeShaderTranslatorLoomC::EmitBlockRead(uint32_t valueCount, const SOperandRecord& address, CTemporary& first,
                                                       CTemporary* second)
{
    // One temporary takes up to four values, so a larger count without `second` fails.
    GetSimdTranslator()->GetCurrentScope()->UpdateOkBit(valueCount > 4 && !second);
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // Several values arrive in one block, which a split hands to the components.
    const bool isSingle = valueCount == 1;
    const auto destination = [&](CIRBlockMessageInstructionLoomA& made, const SLanes& lanes) {
        // A single value goes straight to its final register. A block of several goes to the
        // message register, which has to be the same one that the split reads.
        made.SetDestinationRegister(0, isSingle ? first.GetRegister(lanes.instance, lanes.half, 0) : map.GetMessageRegister());
    };
    const auto split = [&](const SLanes& lanes) {
        // The span leaves out the second entry when it is null.
        CTemporary* const targets[] = {&first, second};
        return EmitSplitToReferences(std::span(targets, second ? 2 : 1), map.GetMessageRegister(), valueCount, lanes);
    };
    // The selector of `first` sets the element size, so the caller must have prepared `first` by
    // now. An empty AfterAppend tests as false in EmitBlockSteps, which then emits no split.
    return EmitBlockSteps(IR_OPCODE::LOAD_BLOCK_ADDR64, valueCount, first.GetSelector(), address,
                          {destination, isSingle ? SBlockStepFill::AfterAppend{} : SBlockStepFill::AfterAppend(split)});
}

// ---- Block reads and writes

ErrorCode CComputeShaderTranslatorLoomC::TranslateBufferBlockStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Only wide addresses without the base address lowering are handled here; all other cases go
    // to the LoomA layer.
    if (UsesBaseAddressLowering() || !UsesWideAddresses())
        return CComputeShaderTranslatorLoomA::TranslateBufferBlockStore(il, block);
    const SShaderDestinationRegisterToken& memory = il.GetDestinationRegister(0);
    TARN_REQUIRE(memory.type == IL_REGISTER_TYPE::UAV);
    const bool isWide = il.GetOpcode() == STORE_BLOCK_BUFFER_X8;
    const uint32_t count = ValueCountOf(memory.writeMask);
    TARN_REQUIRE(count != 0);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), low(scope), high(scope), wideAddress(scope);
    TARN_TRY(simd.LoadSource(0, address));
    SOperandRecord data[2];
    TARN_TRY(LoadBlockWriteValues(il, isWide, low, high, data));
    // The message names its address by the register of component 0, so the source is first moved
    // into the x and y channels of a temporary.
    TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair),
                                   CSimdTranslator::SourceOf(il, 0, address)));
    // In the X8 form the write mask counts only the values after the first four: a count of 2
    // writes 4 + 2 = 6 values.
    return EmitBlockWrite(isWide ? 4 + count : count, SOperandRecord(wideAddress), data);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateBufferBlockLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (UsesBaseAddressLowering() || !UsesWideAddresses())
        return CComputeShaderTranslatorLoomA::TranslateBufferBlockLoad(il, block);
    // Only the type of source 1 is checked. The message itself uses the stateless binding index
    // and the address from source 0.
    TARN_REQUIRE(IsAnyOf(il.GetSourceRegister(1).type, IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::CONSTANT_BUFFER,
                         IL_REGISTER_TYPE::UAV));
    const bool isWide = il.GetOpcode() == LOAD_BLOCK_BUFFER_X8;
    // When the second destination has a count of 3, 4 + 3 = 7 values are read, whatever the first
    // mask says. When its count is 0, the first mask alone decides.
    const uint32_t high = isWide ? ValueCountOf(il.GetDestinationRegister(1).writeMask) : 0;
    const uint32_t count = high != 0 ? 4 + high : ValueCountOf(il.GetDestinationRegister(0).writeMask);
    TARN_REQUIRE(count != 0);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), first(scope), second(scope), wideAddress(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadSource(0, address));
    // The destinations are prepared before the read, which takes its element size and registers
    // from them.
    TARN_TRY(simd.PrepareDestination(0, first, &predicate));
    if (isWide)
        TARN_TRY(simd.PrepareDestination(1, second, &predicate));
    TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair),
                                   CSimdTranslator::SourceOf(il, 0, address)));
    TARN_TRY(EmitBlockRead(count, SOperandRecord(wideAddress), first, &second));
    TARN_TRY(simd.StoreDestination(first));
    // Only the X8 form has a destination 1 to store.
    return isWide ? simd.StoreDestination(second) : scope.Status();
}

} // namespace TARN
