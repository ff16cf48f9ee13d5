// The memory messages of the SIMD path: loads, stores and atomics of buffers, typed views and shared memory. One message for
// each instance, or for each eight-lane half where the target or the access asks for it, carries the whole payload: the
// sample, the address, the offset, the data and the operands of an atomic, in that order, then the stride and the surface
// index where they are sources of their own. A read's response is a block of four registers that a gather splits into the
// result, unless the result is a single channel that the message writes directly.
#include "compiler/shader/shader.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "support/failed_check.h"
#include "translate/simd/simd_translator.h"

#include <bit>
#include <optional>
#include <span>

namespace TARN
{

/// One value of the payload: a record read at an explicit channel, or at the scope's channel.
struct CSimdTranslator::SMemoryPart
{
    const SOperandRecord* record;
    uint32_t channel;
    bool atScopeChannel = false;
    /// A 64-bit value in the channel pair that starts at `channel`.
    bool isPair = false;
};

namespace
{

using SMemoryPart = CSimdTranslator::SMemoryPart;

/// A record that the handler filled: an immediate, or a value in registers.
bool IsPresent(const SOperandRecord& record)
{
    return record.IsImmediate() || !record.HasNoRegisters();
}

bool IsScalar(const SOperandRecord& record)
{
    return !record.temporary || record.temporary->GetComponentCount() == 1;
}

/// Write masks that name the channels from x on without a gap.
bool IsContiguousWriteMask(uint8_t mask)
{
    return mask == 0x1 || mask == 0x3 || mask == 0x7 || mask == 0xF;
}

bool IsSingleChannelMask(uint32_t mask)
{
    return std::popcount(mask) == 1 && mask <= 0xF;
}

/// The return types that a typed message names in its instruction.
bool IsNamedReturnType(SHADER_RESOURCE_RETURN_TYPE type)
{
    const auto code = static_cast<uint32_t>(type);
    return code >= 1 && code <= 7;
}

/// Puts the parts into the instruction's parameter sources in order; a part that has no source left clears the ok bit.
void FillParameters(CEmitScope& scope, CIRSimdMemoryInstruction& made, std::span<const SMemoryPart> parts)
{
    // The sources that the header, the surface index and the stride take are not the payload's.
    const uint32_t reserved = made.HeaderFromSource() + made.HasSurfaceIndexSource() + made.Operation().IsScaled();
    const uint32_t limit = made.GetSourceCount() > reserved ? made.GetSourceCount() - reserved : 0;
    uint32_t slot = 0;
    for (const SMemoryPart& part : parts)
    {
        scope.UpdateOkBit(slot >= limit);
        if (!scope.IsOk())
            return;
        if (!part.isPair)
        {
            made.SetSource(slot++, *part.record, part.atScopeChannel, part.channel);
            continue;
        }
        // The pair's 64-bit values lie in the registers of its two channels in turn, those of the low channel first: eight
        // lanes take the registers of one channel, and the second eight lanes of an instance those of the high channel.
        CTemporary& pair = *part.record->temporary;
        made.Source(slot++).SetRegister(pair.GetRegister(pair.GetInstanceIndex(), 0, part.channel + scope.GetHalf()));
    }
}

/// A message whose header comes from a source takes the binding's header, or else the pixel mask where the handler gave
/// one, in registers or as an immediate mask of lanes.
void SetHeaderSource(CIRSimdMemoryInstruction& made, const SOperandDescriptor& binding, CTemporary& header,
                     const SOperandRecord& pixelMask)
{
    if (!made.HeaderFromSource() || made.GetSourceCount() == 0)
        return;
    if (binding.IsInPayload())
        made.SetSource(made.GetSourceCount() - 1, SOperandRecord(header), false, 0);
    else if (IsPresent(pixelMask))
        made.SetSource(made.GetSourceCount() - 1, pixelMask, false, 0);
}

/// The sources that a read and a write message take alike: the payload's parts, the header and an immediate stride.
void FillCommonSources(CEmitScope& scope, CIRSimdMemoryInstruction& made, std::span<const SMemoryPart> parts,
                       const SOperandDescriptor& binding, CTemporary& header, const SOperandRecord& pixelMask,
                       const SOperandRecord& stride)
{
    FillParameters(scope, made, parts);
    SetHeaderSource(made, binding, header, pixelMask);
    if (made.Operation().IsScaled() && stride.IsImmediate())
        made.SetSource(made.GetStrideSourceIndex(), stride, true);
}

/// The payload's first parts, those of a read and a write alike: the sample number where the message takes it, then the
/// address's channels, of a typed access always and of an untyped one where the address is in registers. Gives the count.
template <class Request>
uint32_t AddAddressParts(std::span<SMemoryPart> parts, const Request& request, const SOperandRecord& sample,
                         const SOperandRecord& address)
{
    uint32_t count = 0;
    if (request.sendsSampleOperand)
        parts[count++] = {&sample, 0};
    if (request.isTyped || !address.HasNoRegisters())
        for (uint32_t channel = 0; channel < request.coordinateCount && channel < g_cChannelCount; ++channel)
            parts[count++] = {&address, channel};
    return count;
}

} // namespace

/// The operands of one memory message, as the two emitters read them.
struct CSimdTranslator::SMemoryPayload
{
    IL_REGISTER_TYPE file;
    bool isTyped;
    bool isAddressFinal;
    bool keepsOffset;
    const SOperandRecord& address;
    const SOperandRecord& offset;
    const SOperandRecord& surfaceIndex;
    const SRegisterReference& resource;
};

ErrorCode CSimdTranslator::PrepareMemoryAccess(IR_OPCODE opcode, const SMemoryPayload& payload, bool& isSplit,
                                               SOperandDescriptor& binding)
{
    using enum IR_OPCODE;
    CEmitScope& scope = Scope();
    if (!payload.isTyped)
        TARN_TRY(MaterializeImmediate(payload.address));
    const bool isStructuredShared = opcode == LOAD_SHARED_STRUCTURED || opcode == STORE_SHARED_STRUCTURED;
    if (!payload.isAddressFinal && !isStructuredShared && !payload.keepsOffset && payload.offset.IsImmediate())
        TARN_TRY(MaterializeImmediate(payload.offset));

    // A Direct3D 12 binding whose descriptor lies in the payload is addressed through per-instance offsets.
    binding = g_cFixedOperandDescriptor;
    const CShader* shader = GetShader();
    if (shader && shader->GetClient() == CLIENT::D3D12 && payload.file != IL_REGISTER_TYPE::SHARED_MEMORY &&
        payload.surfaceIndex.IsImmediate())
        scope.SetStatus(ResolveOperandRegister(payload.resource, binding));
    isSplit = GetWorkarounds().Has(WORKAROUND::SPLIT_SIMD16_MEMORY_MESSAGES) || payload.isTyped ||
              IsRiqLoomCFlag(binding.IsInPayload());
    return scope.Status();
}

ErrorCode CSimdTranslator::PrepareAddressParts(const SOperandDescriptor& binding, const SOperandRecord& address,
                                               const SOperandRecord& offset, CTemporary& header, const SOperandRecord& routed,
                                               std::span<SMemoryPart> parts)
{
    if (!binding.IsInPayload())
        return Scope().Status();
    // The address components and the offset, in the order of the payload, each with the binding's offset added into one
    // component of `routed`, which the payload then reads.
    TARN_TRY(EmitPayloadBindingHeader(header, binding));
    // Added to a 64-bit address, each part becomes a 64-bit value and takes a channel pair.
    const bool isPair = AddsPayloadBindingOffsetInPairs();
    const uint32_t step = isPair ? 2 : 1;
    uint32_t component = 0;
    for (SMemoryPart& part : parts)
    {
        if ((part.record != &address && part.record != &offset) || component + step > g_cChannelCount)
            continue;
        SOperandRecord value = *part.record;
        value.channels = static_cast<uint8_t>(part.record->ComponentOf(part.channel) * 0x55);
        COperandRef destination = COperandRef::InitWithSwizzle(*routed.temporary, component);
        if (isPair)
            destination.channels = static_cast<uint8_t>(0x3u << component);
        TARN_TRY(EmitPayloadBindingOffset(destination, value, binding));
        part = {.record = &routed, .channel = component, .isPair = isPair};
        component += step;
    }
    return Scope().Status();
}

ErrorCode CSimdTranslator::EmitMemoryRead(IR_OPCODE opcode, const COperandRef& result, const SMemoryReadRequest& request,
                                          const SOperandRecord& address, const SOperandRecord& offset,
                                          const SOperandRecord& first, const SOperandRecord& surfaceIndex, uint32_t /*mask*/,
                                          const SRegisterReference& resource, const SOperandRecord& second,
                                          const SOperandRecord& stride, const SOperandRecord& sample,
                                          const SOperandRecord& pixelMask)
{
    using enum IL_REGISTER_TYPE;
    CEmitScope& scope = Scope();
    const bool hasSurfaceRegister = !request.hasImmediateSurface && IsInRegister(surfaceIndex);
    scope.UpdateOkBit(hasSurfaceRegister && !surfaceIndex.HasRegisterFile());
    scope.UpdateOkBit(!request.isAddressFinal && IsPresent(offset) && !IsScalar(offset));
    scope.UpdateOkBit((IsPresent(first) && !IsScalar(first)) || (IsPresent(second) && !IsScalar(second)));
    bool isSplit = false;
    SOperandDescriptor binding;
    TARN_TRY(PrepareMemoryAccess(
        opcode,
        {request.file, request.isTyped, request.isAddressFinal, request.keepsOffset, address, offset, surfaceIndex, resource},
        isSplit, binding));

    SMemoryPart parts[8] = {};
    uint32_t partCount = AddAddressParts(parts, request, sample, address);
    if (!request.isAddressFinal && IsPresent(offset))
        parts[partCount++] = {&offset, 0};
    for (const SOperandRecord* operand : {&first, &second})
        if (IsPresent(*operand))
            parts[partCount++] = {operand, 0};
    CTemporary header(scope, {.components = 1, .rows = 1, .isPrivate = true});
    CTemporary offsetParts(scope);
    const SOperandRecord routed(offsetParts);
    TARN_TRY(PrepareAddressParts(binding, address, offset, header, routed, std::span(parts, partCount)));

    const bool isDirect = IsSingleChannelMask(result.channels);
    // An untyped read fetches only the channels that the result takes: those past them may lie beyond the end of the
    // memory, as they do at the last element of shared memory. An atomic answers in its own response, whatever the mask.
    const uint32_t wanted = result.channels & g_cAllChannels;
    const bool isPlainRead = DescribeMemoryOpcode(opcode).IsLoad() && !request.isTyped;
    const uint32_t fetched = isPlainRead && wanted != 0 ? wanted : g_cAllChannels;
    CTemporary response(scope, {.components = 4, .instances = 1});
    if (!isDirect)
        response.AllocateRegisters();
    const EMISSION_WIDTH width = isSplit ? EMISSION_WIDTH::HALVES : EMISSION_WIDTH::FULL;
    for (const SLanes lanes : scope.AllInstances(width))
    {
        CRefPtr<CIRMemoryAccessInstructionLoomA> made;
        scope.SetStatus(CreateMemoryAccessInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows,
                                                      hasSurfaceRegister, GetStage(), binding.IsInPayload()));
        if (!scope.IsOk())
            break;
        FillCommonSources(scope, *made, std::span(parts, partCount), binding, header, pixelMask, stride);
        if (hasSurfaceRegister && made->HasSurfaceIndexSource())
            made->SetSource(made->GetLastOperandSourceIndex(), surfaceIndex, true);

        // The binding-table entry: the immediate index, or the relative target's number for an index in a register.
        std::optional<uint32_t> tableEntry;
        if (surfaceIndex.IsImmediate())
            tableEntry = surfaceIndex.GetImmediateComponent(0);
        else if (hasSurfaceRegister &&
                 IsAnyOf(surfaceIndex.GetRegisterFile(), static_cast<uint32_t>(UAV), static_cast<uint32_t>(CONSTANT_BUFFER)))
            tableEntry = request.relativeNumber;
        if (tableEntry && *tableEntry <= made->GetSurfaceIndexLimit())
            made->SetSurfaceIndex(*tableEntry);

        if (IsAnyOf(request.file, RESOURCE, CONSTANT_BUFFER, UAV, SHARED_MEMORY))
            made->SetResourceKind(request.file);
        made->SetAlternateSendFlag(request.hasAccessMark);
        // The instruction keeps the mark of an access whose offset is its own: that of a view's counter.
        made->SetResourceFlag(request.keepsOffset);
        made->SetResourceRangeIndex(resource.number);
        if (request.isTyped && IsNamedReturnType(request.returnType))
            made->SetDataType(request.returnType);
        if (isDirect)
        {
            // One channel straight into its register: the message reads that channel alone, whose dword then comes first.
            const auto channel = static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(result.channels & g_cAllChannels)));
            made->SetChannelMask(1u << channel);
            made->SetDestination(0, result, false, channel);
            made->SetDestinationRegisterCount(0, made->GetOperandRegisterCount());
        }
        else
        {
            made->SetDestinationFromFirstChannel(COperandRef(response));
            if (fetched != g_cAllChannels)
            {
                made->SetChannelMask(fetched);
                made->SetDestinationRegisterCount(0, static_cast<uint32_t>(std::popcount(fetched)) *
                                                         made->GetOperandRegisterCount());
            }
        }
        TARN_TRY(Append(std::move(made), SEmitModifiers::OfMessage(request.flags, isSplit)));
        if (!isDirect)
            TARN_TRY(EmitGatherComponents(result, SOperandRecord(&response), fetched));
    }
    return scope.Status();
}

ErrorCode CSimdTranslator::EmitMemoryWrite(IR_OPCODE opcode, const SMemoryWriteRequest& request, const SOperandRecord& address,
                                           const SOperandRecord& offset, const SOperandRecord& data,
                                           const SOperandRecord& surfaceIndex, uint32_t bindingIndex,
                                           const SRegisterReference& resource, const SOperandRecord& first,
                                           const SOperandRecord& stride, const SOperandRecord& sample,
                                           const SOperandRecord& pixelMask, const SOperandRecord& extra)
{
    using enum IL_REGISTER_TYPE;
    CEmitScope& scope = Scope();
    const bool hasSurfaceRegister = IsInRegister(surfaceIndex);
    const bool isShared = request.file == SHARED_MEMORY;
    scope.UpdateOkBit(!hasSurfaceRegister && !surfaceIndex.IsImmediate());
    scope.UpdateOkBit(!request.isAddressFinal && IsPresent(offset) && !IsScalar(offset));
    scope.UpdateOkBit(IsPresent(first) && !IsScalar(first));
    scope.UpdateOkBit(!IsContiguousWriteMask(request.writeMask));
    bool isSplit = false;
    SOperandDescriptor binding;
    TARN_TRY(PrepareMemoryAccess(
        opcode, {request.file, request.isTyped, request.isAddressFinal, false, address, offset, surfaceIndex, resource}, isSplit,
        binding));

    SMemoryPart parts[16] = {};
    uint32_t partCount = AddAddressParts(parts, request, sample, address);
    if (IsAnyOf(opcode, IR_OPCODE::STORE_TYPED_EXTRA_1D, IR_OPCODE::STORE_TYPED_EXTRA_2D, IR_OPCODE::STORE_TYPED_EXTRA_3D))
        parts[partCount++] = {&extra, 0};
    if (!request.isAddressFinal && IsPresent(offset))
        parts[partCount++] = {&offset, 0};
    for (uint32_t channel = 0; channel < request.dataComponentCount && channel < g_cChannelCount; ++channel)
        parts[partCount++] = {&data, channel};
    if (IsPresent(first))
        parts[partCount++] = {&first, 0};
    CTemporary header(scope, {.components = 1, .rows = 1, .isPrivate = true});
    CTemporary offsetParts(scope);
    const SOperandRecord routed(offsetParts);
    TARN_TRY(PrepareAddressParts(binding, address, offset, header, routed, std::span(parts, partCount)));

    const EMISSION_WIDTH width = isSplit ? EMISSION_WIDTH::HALVES : EMISSION_WIDTH::FULL;
    for (const SLanes lanes : scope.AllInstances(width))
    {
        CRefPtr<CIRMemoryWriteInstructionLoomA> made;
        scope.SetStatus(CreateMemoryWriteInstruction(made, scope.Pool(), opcode, GetPlatform(), lanes.width, lanes.rows,
                                                     hasSurfaceRegister, GetStage(), request.sourceCount, binding.IsInPayload()));
        if (!scope.IsOk())
            break;
        FillCommonSources(scope, *made, std::span(parts, partCount), binding, header, pixelMask, stride);
        if (hasSurfaceRegister && made->HasSurfaceIndexSource())
            made->SetSource(made->GetLastOperandSourceIndex(), surfaceIndex, false, 0);

        if (!isShared)
        {
            const uint32_t tableEntry = hasSurfaceRegister && surfaceIndex.HasRegisterFile() &&
                                                surfaceIndex.GetRegisterFile() == static_cast<uint32_t>(UAV)
                                            ? request.relativeNumber
                                            : bindingIndex;
            if (tableEntry <= made->GetSurfaceIndexLimit())
                made->SetSurfaceIndex(tableEntry);
        }
        if (IsAnyOf(request.file, RESOURCE, UAV, SHARED_MEMORY))
            made->SetResourceKind(request.file);
        made->SetAlternateSendFlag(request.hasAccessMark);
        made->SetResourceRangeIndex(resource.number);
        if (request.isTyped && IsNamedReturnType(request.returnType))
            made->SetDataType(request.returnType);
        made->SetChannelMask(request.writeMask);
        TARN_TRY(Append(std::move(made), SEmitModifiers::OfMessage(request.flags, isSplit)));
    }
    return scope.Status();
}

} // namespace TARN
