// The LoomD compute layer: its dispatcher and the vote barrier, whose answer is the count of the lanes of the group that
// voted:
//
//     AND (8) addr0 = r0.2, #0x8f000000          the barrier word, from the thread header
//     CMP_U32 (16) f = value.x, #0                the lanes that vote (.ne with the control that asks for it)
//     SYNC_VOTE (16) answer, header = addr0, f    one for each instance and channel of the destination's mask
//     AND (16) result.c = answer, #0xffff
#include "translate/stages/compute/compute_translator_loom_d.h"
#include "compiler/shader/stages/compute_shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_instruction.h>
#include <tarn/shader_tokens.h>

namespace TARN
{

namespace
{

using enum IL_OPCODE;

/// The channels x and y, which hold one 64-bit value.
constexpr uint32_t g_cFirstChannelPair = 0x3;

/// The count of the voting lanes lies in the low half of a vote's answer.
constexpr uint32_t g_cVoteCountMask = 0xFFFF;

bool IsIndexedAccess(IL_OPCODE opcode)
{
    return IsAnyOf(opcode, STORE_INDEXED_U8, STORE_INDEXED_U16, STORE_INDEXED, LOAD_INDEXED_U8, LOAD_INDEXED_U16, LOAD_INDEXED);
}

/// The register of a component of a loaded value for the instance.
SIRRegister ComponentOf(const SOperandRecord& record, uint32_t instance, uint32_t channel)
{
    return IRRegister(record.temporary->GetRegister(instance, 0, record.ComponentOf(channel)));
}

bool IsFloatPointerAtomic(IL_OPCODE opcode)
{
    return IsAnyOf(opcode, ATOMIC_MIN_PTR_F32, ATOMIC_MAX_PTR_F32, ATOMIC_CMP_EXCHANGE_PTR_F32);
}

} // namespace

ErrorCode CComputeShaderTranslatorLoomD::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                              CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    const IL_OPCODE opcode = il->GetOpcode();
    ErrorCode status = ErrorCode::Ok();
    if (IsIndexedAccess(opcode))
    {
        block.SetId(il->GetILInstructionIndex());
        const bool isStore = IsAnyOf(opcode, STORE_INDEXED_U8, STORE_INDEXED_U16, STORE_INDEXED);
        status = isStore ? TranslateIndexedStore(*il, block) : TranslateIndexedLoad(*il, block);
    }
    else if (IsFloatPointerAtomic(opcode))
    {
        block.SetId(il->GetILInstructionIndex());
        status = TranslateAtomicOperation(*il, block);
    }
    else
    {
        status = CComputeShaderTranslatorLoomC::TranslateInstruction(index, list, block);
    }
    // LoomD gives the operand registers up after every instruction that succeeds, also where LoomC's dispatcher does not.
    if (status.Succeeded())
        GetSimdTranslator()->InvalidateOperandRegisters(*il);
    return status;
}

ErrorCode CComputeShaderTranslatorLoomD::TranslateBarrier(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (il.GetOpcode() != SYNC_VOTE)
        return CComputeShaderTranslatorLoomC::TranslateBarrier(il, block);

    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CEmitScope scope(map, simd, block, &il);
    CTemporary value(scope);
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary condition(scope, {.components = 1});
    CTemporary joined(scope, {.components = 1, .rows = 1});
    CTemporary answer(scope, {.components = 1, .instances = 1, .rows = 1});

    TARN_TRY(simd.LoadSource(0, value));
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    // The barrier word goes where the plain barrier keeps it.
    const uint32_t barrierWord = map.GetAddressRegister(0, 0);
    TARN_TRY(simd.LoadBarrierId(il, block, 0));

    const IL_COMPARISON comparison = il.GetHeader().control == g_cVoteOnNonZero ? IL_COMPARISON::NOT_EQUAL : IL_COMPARISON::EQUAL;
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(condition), {.comparison = comparison},
                              CSimdTranslator::SourceOf(il, 0, value), SOperandRecord::InitImmediateBits(0)));
    CTemporary* vote = &condition;
    if (simd.GetLaneCount() == 32)
    {
        // Both instances vote with the flag of all 32 lanes.
        TARN_TRY(simd.EmitCombineHalves48(COperandRef(joined), SOperandRecord(condition)));
        vote = &joined;
    }
    answer.AllocateRegisters();
    const COperandRef destination = CSimdTranslator::DestinationOf(il, 0, result);
    TARN_TRY(EmitGatewayMessagePerChannel(answer, destination.channels, *vote, barrierWord));
    // The answer is one value for the whole thread.
    TARN_TRY(simd.EmitBinary(IR_OPCODE::AND, destination, {}, InitOperandRecord(&answer, 0),
                             SOperandRecord::InitImmediateBits(g_cVoteCountMask)));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomD::EmitGatewayMessagePerChannel(CTemporary& result, uint32_t mask, CTemporary& condition,
                                                                      uint32_t barrierWord)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SIRRegister flag = IRFlag(condition.GetRegister(0, 0, 0));
    const SIRRegister answer = IRRegister(result.GetRegister(0, 0, 0));
    for (const SLanes lanes : scope.AllInstances())
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!(mask >> channel & 1))
                continue;
            CRefPtr<CIRBarrierInstructionLoomA> made;
            scope.SetStatus(ir.At(lanes).BarrierWithResults(IR_OPCODE::SYNC_VOTE, {answer}, {IRRegister(barrierWord)}, &made));
            if (!made)
                return scope.Status();
            made->FlagSource().SetRegister(flag.number);
            made->SetGatewayBarrier(true);
        }
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomD::TranslateIndexedLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateIndexedAccess(false, il, block);
}

ErrorCode CComputeShaderTranslatorLoomD::TranslateIndexedStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateIndexedAccess(true, il, block);
}

ErrorCode CComputeShaderTranslatorLoomD::TranslateIndexedAccess(bool isStore, const CShaderInstruction& il,
                                                                CIRInstructionList& block)
{
    // A store names its memory in destination 0 and its data in source 4; a load names its memory in source 4. Sources 0
    // to 3 are the base, the index, the stride and the offset.
    const IL_OPCODE opcode = il.GetOpcode();
    TARN_REQUIRE(isStore ? IsAnyOf(opcode, STORE_INDEXED_U8, STORE_INDEXED_U16, STORE_INDEXED)
                         : IsAnyOf(opcode, LOAD_INDEXED_U8, LOAD_INDEXED_U16, LOAD_INDEXED));
    const IL_REGISTER_TYPE file = isStore ? il.GetDestinationRegister(0).type : il.GetSourceRegister(4).type;
    // Shared memory is the entry that the binding layout keeps for it, just past the binding table.
    const uint32_t sharedEntry = GetKernel().GetBindingTableSize();
    SIndexedMessage message = {
        .channelMask = isStore ? static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask) : LoadedChannelsOf(il, 4),
        .resourceFile = file,
        .elementBytes =
            AccessSizeOf(opcode, isStore ? il.GetSourceRegister(4).precision : il.GetDestinationRegister(0).precision)};
    bool isWide = false;
    bool isGeneric = false;
    switch (file)
    {
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
    case IL_REGISTER_TYPE::GLOBAL_OR_PRIVATE_MEMORY: TARN_REQUIRE(!isStore); [[fallthrough]];
    case IL_REGISTER_TYPE::UAV: isWide = UsesWideAddresses(); break;
    case IL_REGISTER_TYPE::SHARED_MEMORY: message.bindingIndex = sharedEntry; break;
    case IL_REGISTER_TYPE::PRIVATE_OR_SHARED_MEMORY:
    case IL_REGISTER_TYPE::GENERIC_MEMORY:
    case IL_REGISTER_TYPE::GLOBAL_OR_SHARED_MEMORY: {
        isWide = UsesWideAddresses();
        const CShaderResourceDecl* shared = GetComputeShader().GetStageSharedMemoryDeclarations();
        isGeneric = HasDeclarations(shared);
        break;
    }
    default: return TARN_FAIL("an indexed access names a view, a resource, a constant buffer or a generic address");
    }
    TARN_REQUIRE(message.channelMask != 0);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary base(scope), index(scope), data(scope), result(scope), loaded(scope), wideBase(scope);
    CTemporary stride(scope, {.components = 1}), offset(scope, {.components = 1});
    CTemporary high(scope, {.components = 1}), address(scope, {.components = 1});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadSource(0, base));
    TARN_TRY(simd.LoadSource(1, index));
    TARN_TRY(simd.LoadSourceScalar(2, stride));
    TARN_TRY(simd.LoadSourceScalar(3, offset));
    if (isStore)
        TARN_TRY(simd.LoadSource(4, data));
    else
        TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    const uint8_t resourceSwizzle = il.GetSourceRegister(4).swizzle;
    const bool isSwizzled = !isStore && resourceSwizzle != SShaderSwizzle().value;
    if (isSwizzled)
        loaded.AllocateRegisters();
    CTemporary& target = isSwizzled ? loaded : result;
    const SOperandRecord values = CSimdTranslator::SourceOf(il, 4, data);
    const SOperandRecord* stored = isStore ? &values : nullptr;
    const SOperandRecord strideRecord = CSimdTranslator::SourceOf(il, 2, stride);
    const SOperandRecord offsetRecord = CSimdTranslator::SourceOf(il, 3, offset);

    // The address is computed here, the low half of index * stride plus the base and the offset, for a surface of the
    // binding table in 32-bit addresses; otherwise the message computes it, and a 64-bit base takes its channel pairs.
    const auto send = [&](uint32_t bindingIndex, bool isWideAddress) -> ErrorCode {
        if (bindingIndex != sharedEntry && !isWideAddress)
        {
            TARN_TRY(simd.EmitBinaryDualDestination(IR_OPCODE::MUL_WIDE_I32, COperandRef(high), COperandRef(address), {},
                                                    CSimdTranslator::SourceOf(il, 1, index), strideRecord));
            TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_I32, COperandRef(address), {}, SOperandRecord(address),
                                     CSimdTranslator::SourceOf(il, 0, base)));
            TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_I32, COperandRef(address), {}, SOperandRecord(address), offsetRecord));
            const SResourceMessage plain = {.resourceFile = file,
                                            .bindingIndex = bindingIndex,
                                            .accessSize = message.elementBytes,
                                            .channelMask = message.channelMask};
            const COperandRef all(target);
            return EmitResourceAccess(plain, SOperandRecord(address), stored, isStore ? nullptr : &all);
        }
        SOperandRecord baseRecord = CSimdTranslator::SourceOf(il, 0, base);
        if (isWideAddress)
        {
            // Only the pair of channels x and y holds the base.
            TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideBase, g_cFirstChannelPair), baseRecord));
            baseRecord = SOperandRecord(wideBase);
        }
        SIndexedMessage indexed = message;
        indexed.bindingIndex = bindingIndex;
        indexed.opcode = isStore
                             ? (isWideAddress ? IR_OPCODE::COMPUTE_STORE_INDEXED_ADDR64 : IR_OPCODE::COMPUTE_STORE_INDEXED_ADDR32)
                             : (isWideAddress ? IR_OPCODE::COMPUTE_LOAD_INDEXED_ADDR64 : IR_OPCODE::COMPUTE_LOAD_INDEXED_ADDR32);
        return EmitIndexedMessages(indexed, baseRecord, CSimdTranslator::SourceOf(il, 1, index), strideRecord, offsetRecord,
                                   stored, isStore ? nullptr : &target);
    };
    if (!isGeneric)
    {
        TARN_TRY(send(message.bindingIndex, isWide));
    }
    else
    {
        // Lanes outside the shared-memory window reach global memory, the others shared memory at the base as it is.
        TARN_TRY(BeginOutsideWindow(CSimdTranslator::SourceOf(il, 0, base), block));
        TARN_TRY(send(GetStatelessBindingIndex(), isWide));
        if (isWide)
        {
            const SOperandRecord indexValue = CSimdTranslator::SourceOf(il, 1, index);
            const SOperandRecord baseValue = CSimdTranslator::SourceOf(il, 0, base);
            const SReadValue read[] = {{&indexValue, 1}, {&baseValue, g_cFirstChannelPair}, {stored, message.channelMask}};
            TARN_TRY(EmitCopiesIntoWideAddress(wideBase, read));
        }
        TARN_TRY(BeginInsideWindow(block));
        TARN_TRY(send(sharedEntry, false));
        TARN_TRY(EndWindowConditional(block));
    }
    if (isStore)
        return scope.Status();
    if (isSwizzled)
        TARN_TRY(simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, SOperandRecord(&loaded, resourceSwizzle)));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomD::EmitIndexedMessages(const SIndexedMessage& message, const SOperandRecord& base,
                                                             const SOperandRecord& index, const SOperandRecord& stride,
                                                             const SOperandRecord& offset, const SOperandRecord* data,
                                                             CTemporary* result)
{
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    // Memory reached without a binding-table entry needs the thread's header.
    const bool hasHeader = message.bindingIndex == GetStatelessBindingIndex();
    const SComputeResourceForm form = {
        .hasHeader = hasHeader, .resourceFile = message.resourceFile, .channelMask = message.channelMask & g_cAllChannels};
    for (const SLanes lanes : scope.AllInstances())
    {
        const uint32_t instance = lanes.instance;
        const CIRSource none = IRImmediate(0u);
        CIRSource sources[] = {none, none, none, none, none, none, none, none, none, none};
        uint32_t count = 0;
        if (hasHeader)
            sources[count++] = IRRegister(GetComputeRegisterMap().GetMessageHeaderRegister());
        sources[count++] = IRImmediate(message.bindingIndex);
        sources[count++] = ComponentOf(base, instance, 0);
        sources[count++] = ComponentOf(index, instance, 0);
        sources[count++] = ComponentOf(stride, instance, 0);
        sources[count++] = ComponentOf(offset, instance, 0);
        const CIRDestination unused = IRRegister(0);
        CIRDestination results[] = {unused, unused, unused, unused};
        uint32_t resultCount = 0;
        // The data of a store, the channels of the mask in channel order.
        for (uint32_t channel = 0; data && channel < g_cChannelCount; ++channel)
            if (form.channelMask >> channel & 1)
                sources[count++] = ComponentOf(*data, instance, channel);
        if (!data)
            resultCount = LoadDestinations(*result, instance, 0, form.channelMask, results);
        CRefPtr<CIRComputeResourceInstruction> access;
        scope.SetStatus(ir.At(lanes).AccessResourceFrom(message.opcode, form, std::span(results, resultCount),
                                                        std::span(sources, count), &access));
        if (access)
            access->SetAccessSize(message.elementBytes);
    }
    return scope.Status();
}

} // namespace TARN
