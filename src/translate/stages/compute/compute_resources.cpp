// Loads and stores through the addresses of compute shaders. An address is a pair of channels: the offset in channel x and
// the surface in channel y; source 2 is a constant offset. Where the surface is known at compile time the message takes its
// binding-table index instead.
//
// Each access is written in the generic form of the compute resource kind, one for each instance, with a source for every
// channel that it moves; the target passes split and expand it later:
//
//     COMPUTE_STORE   = header, surface, offset, data of each channel of the mask
//     COMPUTE_LOAD    channels = header, surface, offset
#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/compute/compute_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

constexpr uint32_t g_cOffsetChannel = 0;
constexpr uint32_t g_cSurfaceChannel = 1;

/// The register of a component of a loaded value for the instance.
SIRRegister ComponentOf(const SOperandRecord& record, uint32_t instance, uint32_t channel)
{
    // The channel asked for goes through the record's own arrangement first, so an address or data
    // source with a swizzle yields the component that it really names.
    const uint32_t component = record.ComponentOf(channel);
    return IRRegister(record.temporary->GetRegister(instance, 0, component));
}

} // namespace

// Gives the bytes moved for each channel. An opcode that names a width decides it alone; for the
// others the precision of the data does, and anything but 8 or 16 bits counts as 4 bytes.
uint32_t AccessSizeOf(IL_OPCODE opcode, IL_PRECISION precision)
{
    using enum IL_OPCODE;
    if (IsAnyOf(opcode, STORE_PTR_U8, LOAD_PTR_U8, STORE_INDEXED_U8, LOAD_INDEXED_U8))
        return 1;
    if (IsAnyOf(opcode, STORE_PTR_U16, LOAD_PTR_U16, STORE_INDEXED_U16, LOAD_INDEXED_U16))
        return 2;
    return precision == IL_PRECISION::BITS_8 ? 1 : precision == IL_PRECISION::BITS_16 ? 2 : 4;
}

// Tells whether source 2 is a constant, non-zero multiple of 4. An offset of 8 gives true; 6, 0
// and an offset held in a register give false.
bool HasAlignedOffset(const CShaderInstruction& il)
{
    if (!il.GetSourceRegister(2).IsImmediate())
        return false;
    const uint32_t offset = il.GetSourceImmediateValue(2, SHADER_CHANNEL::X);
    return offset != 0 && offset % 4 == 0;
}

// Gives the channels that must be read from memory, not those written. A destination mask of xy
// behind a swizzle that starts with zw needs z and w, so the mask is 4 + 8 = 12.
uint32_t LoadedChannelsOf(const CShaderInstruction& il, uint32_t memorySource)
{
    const SShaderSwizzle selection{static_cast<uint8_t>(il.GetSourceRegister(memorySource).swizzle)};
    return static_cast<uint32_t>(selection.ReadMask(il.GetDestinationRegister(0).writeMask));
}

// Packs the registers of the masked channels to the front of the list and returns how many there
// are. Mask 10 puts channel 1 in entry 0 and channel 3 in entry 1 and returns 2. Entries past the
// count keep what the caller put there, so only the first count may be used.
uint32_t LoadDestinations(CTemporary& result, uint32_t instance, uint32_t row, uint32_t mask,
                          std::span<CIRDestination, g_cChannelCount> destinations)
{
    uint32_t count = 0;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        if (mask >> channel & 1)
            destinations[count++] = IRRegister(result.GetRegister(instance, row, channel));
    return count;
}

// Shared by loads and stores: data that is not null makes it a store, and otherwise result must be
// given, as the load takes its registers from it. One instruction is made for each instance, and
// failures collect in the scope, whose status is returned.
ErrorCode CComputeShaderTranslator::EmitResourceAccess(const SResourceMessage& message, const SOperandRecord& address,
                                                       const SOperandRecord* data, const COperandRef* result)
{
    CEmitScope& scope = *m_simd->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const SComputeResourceForm form = {.resourceFile = message.resourceFile, .channelMask = message.channelMask};
    const IR_OPCODE opcode = data ? IR_OPCODE::COMPUTE_STORE : IR_OPCODE::COMPUTE_LOAD;
    for (const SLanes lanes : scope.AllInstances())
    {
        const uint32_t instance = lanes.instance;
        const CIRSource header = IRRegister(m_computeMap->GetCachedRegister1());
        // A known binding index replaces the surface channel of the address, which is then not
        // read at all.
        const CIRSource surface = message.bindingIndex ? CIRSource(IRImmediate(*message.bindingIndex))
                                                       : CIRSource(ComponentOf(address, instance, g_cSurfaceChannel));
        const CIRSource offset = ComponentOf(address, instance, g_cOffsetChannel);
        CRefPtr<CIRComputeResourceInstruction> access;
        if (data)
        {
            // The data of the channels of the mask, in channel order.
            CIRSource values[g_cChannelCount] = {header, header, header, header};
            uint32_t count = 0;
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                if (message.channelMask >> channel & 1)
                    values[count++] = ComponentOf(*data, instance, channel);
            // Each case spells out its source list because the length of a braced list is fixed
            // where it is written. A mask of 5 stores x and z, so count is 2 and the instruction
            // has five sources.
            switch (count)
            {
            case 1:
                scope.SetStatus(ir.At(lanes).AccessResource(opcode, form, {}, {header, surface, offset, values[0]}, &access));
                break;
            case 2:
                scope.SetStatus(
                    ir.At(lanes).AccessResource(opcode, form, {}, {header, surface, offset, values[0], values[1]}, &access));
                break;
            case 3:
                scope.SetStatus(ir.At(lanes).AccessResource(opcode, form, {},
                                                            {header, surface, offset, values[0], values[1], values[2]}, &access));
                break;
            case 4:
                scope.SetStatus(ir.At(lanes).AccessResource(
                    opcode, form, {}, {header, surface, offset, values[0], values[1], values[2], values[3]}, &access));
                break;
            // No channel to store counts as a failure, as it does for a load below.
            // TranslatePointerStore already refuses an empty mask.
            default: scope.UpdateOkBit(true);
            }
        }
        else
        {
            // Register 0 is a filler for the entries that LoadDestinations leaves alone; the span
            // passed on is cut to count.
            CIRDestination channels[g_cChannelCount] = {IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0)};
            const uint32_t count = LoadDestinations(*result->temporary, instance, 0, message.channelMask, channels);
            const CIRSource addressing[] = {header, surface, offset};
            scope.UpdateOkBit(count == 0);
            if (scope.IsOk())
                scope.SetStatus(ir.At(lanes).AccessResourceFrom(opcode, form, std::span(channels, count), addressing, &access));
        }
        // The details of the message are set on the instruction after it is built, so they are
        // skipped when building it failed and left the pointer empty.
        if (access)
        {
            access->SetAccessSize(message.accessSize);
            access->SetOffsetAligned(message.isOffsetAligned);
        }
    }
    return scope.Status();
}

// Leaves bindingIndex empty when the surface must come from the address, which the callers take as
// the sign to read that channel. It also checks the direction of the access: isRead is true for
// loads and false for stores and atomics.
ErrorCode CComputeShaderTranslatorLoomA::ResolveSurface(IL_REGISTER_TYPE file, uint32_t number, bool isRead,
                                                        std::optional<uint32_t>& bindingIndex) const
{
    // A file of one declared surface names it at compile time; otherwise the address carries it.
    const CShaderResourceDecl* declarations = GetDeclarations(file);
    switch (file)
    {
    // Resources can only be read. Past that check they follow the same rule as views.
    case IL_REGISTER_TYPE::RESOURCE: TARN_REQUIRE(isRead); [[fallthrough]];
    case IL_REGISTER_TYPE::UAV:
        // With two or more declared surfaces the number in the instruction is not used, and
        // channel y of the address chooses at run time.
        if (declarations && declarations->GetCount() == 1)
            bindingIndex = GetKernel().GetBindingIndex(file, number);
        return ErrorCode::Ok();
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
        TARN_REQUIRE(isRead);
        // Constant buffers are always named by their number, however many are declared.
        bindingIndex = GetKernel().GetBindingIndex(file, number);
        return ErrorCode::Ok();
    case IL_REGISTER_TYPE::SHARED_MEMORY:
        // The group's memory sits just past the binding table.
        TARN_REQUIRE(!isRead);
        // The table's entries are numbered from 0, so its size is the first index after them: with
        // 5 entries the shared memory is index 5.
        bindingIndex = GetKernel().GetBindingTableSize();
        return ErrorCode::Ok();
    case IL_REGISTER_TYPE::PRIVATE_MEMORY:
        TARN_REQUIRE(!isRead);
        // The truth value becomes the index: 1 with a binding layout and 0 without.
        bindingIndex = GetKernel().HasBindingLayout();
        return ErrorCode::Ok();
    default: return TARN_FAIL("an address names a view, a resource, a constant buffer, shared or private memory");
    }
}

// Describes the message from the instruction, then lets EmitPointerStore prepare the address and
// the data and call back to emit the access.
ErrorCode CComputeShaderTranslatorLoomA::TranslatePointerStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Destination 0 names the surface and the channels written; source 0 is the address, source 1 the data.
    const SShaderDestinationRegisterToken& surface = il.GetDestinationRegister(0);
    SResourceMessage message = {.resourceFile = surface.type,
                                .accessSize = AccessSizeOf(il.GetOpcode(), il.GetSourceRegister(1).precision),
                                .channelMask = static_cast<uint32_t>(surface.writeMask),
                                .isOffsetAligned = HasAlignedOffset(il)};
    // An empty mask is refused here, since EmitResourceAccess has no form of the store without
    // data.
    TARN_REQUIRE(message.channelMask != 0);
    TARN_TRY(ResolveSurface(surface.type, surface.number, false, message.bindingIndex));

    return EmitPointerStore(il, block, [&](const SOperandRecord& address, const SOperandRecord& values) {
        return EmitResourceAccess(message, address, &values, nullptr);
    });
}

// Loads through an address. The result goes straight to the destination's temporary if the swizzle
// changes nothing, and through a second temporary otherwise.
ErrorCode CComputeShaderTranslatorLoomA::TranslatePointerLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Source 0 is the address, source 1 names the surface and, through its swizzle, how the channels are arranged.
    const SShaderSourceRegisterToken& surface = il.GetSourceRegister(1);
    // For a load the precision that can decide the access size is the destination's, where a store
    // takes that of its data.
    SResourceMessage message = {.resourceFile = surface.type,
                                .accessSize = AccessSizeOf(il.GetOpcode(), il.GetDestinationRegister(0).precision),
                                .channelMask = LoadedChannelsOf(il, 1),
                                .isOffsetAligned = HasAlignedOffset(il)};
    TARN_REQUIRE(message.channelMask != 0);
    TARN_TRY(ResolveSurface(surface.type, surface.number, true, message.bindingIndex));

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope);
    TARN_TRY(simd.LoadSource(0, address));
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    const SOperandRecord addressRecord = CSimdTranslator::SourceOf(il, 0, address);
    // With the default swizzle the channels read are the channels written, so each already arrives
    // in its place and the extra move is saved.
    if (surface.swizzle == SShaderSwizzle().value)
    {
        const COperandRef all(result);
        TARN_TRY(EmitResourceAccess(message, addressRecord, nullptr, &all));
        return simd.StoreDestination(result);
    }
    // The channels arrive in memory order and move into place through the swizzle.
    CTemporary loaded(scope);
    loaded.AllocateRegisters();
    const COperandRef all(loaded);
    TARN_TRY(EmitResourceAccess(message, addressRecord, nullptr, &all));
    TARN_TRY(simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, SOperandRecord(&loaded, surface.swizzle)));
    return simd.StoreDestination(result);
}

namespace
{

/// The generic atomic of each IL pointer atomic.
struct SAtomicRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
};

// Each opcode appears once, so the search in TranslatePointerAtomic finds at most one row.
// Subtraction has no row, because it is derived from ATOMIC_ADD_PTR.
constexpr SAtomicRow g_cPointerAtomics[] = {
    {IL_OPCODE::ATOMIC_ADD_PTR, IR_OPCODE::COMPUTE_ATOMIC_ADD},
    {IL_OPCODE::ATOMIC_EXCHANGE_PTR, IR_OPCODE::COMPUTE_ATOMIC_EXCHANGE},
    {IL_OPCODE::ATOMIC_CMP_EXCHANGE_PTR, IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE},
    {IL_OPCODE::ATOMIC_MIN_PTR_I32, IR_OPCODE::COMPUTE_ATOMIC_MIN_I32},
    {IL_OPCODE::ATOMIC_MIN_PTR_U32, IR_OPCODE::COMPUTE_ATOMIC_MIN_U32},
    {IL_OPCODE::ATOMIC_MAX_PTR_I32, IR_OPCODE::COMPUTE_ATOMIC_MAX_I32},
    {IL_OPCODE::ATOMIC_MAX_PTR_U32, IR_OPCODE::COMPUTE_ATOMIC_MAX_U32},
    {IL_OPCODE::ATOMIC_AND_PTR, IR_OPCODE::COMPUTE_ATOMIC_AND},
    {IL_OPCODE::ATOMIC_OR_PTR, IR_OPCODE::COMPUTE_ATOMIC_OR},
    {IL_OPCODE::ATOMIC_XOR_PTR, IR_OPCODE::COMPUTE_ATOMIC_XOR},
};

} // namespace

ErrorCode CComputeShaderTranslatorLoomA::TranslatePointerAtomic(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Source 0 names the memory, source 1 is the address (a pointer register, or offset x and surface y), source 2 the
    // value and, of a compare and exchange, source 3 the value compared with. An add of a negated value subtracts.
    const SAtomicRow* row = nullptr;
    for (const SAtomicRow& candidate : g_cPointerAtomics)
        if (candidate.il == il.GetOpcode())
            row = &candidate;
    // An opcode without a row stops here, before the row is read. Predicated atomics are refused
    // too.
    TARN_REQUIRE(row);
    TARN_REQUIRE(!il.IsPredicated());
    const SShaderSourceRegisterToken& memory = il.GetSourceRegister(0);
    const SShaderSourceRegisterToken& address = il.GetSourceRegister(1);
    // The opcode carries the sign: adding a negated 3 becomes COMPUTE_ATOMIC_SUB with 3. The value
    // is therefore passed below without its modifier, which would otherwise turn the subtraction
    // back into an addition.
    const bool isSubtraction = row->il == IL_OPCODE::ATOMIC_ADD_PTR && il.GetSourceRegister(2).negate != 0;
    const IR_OPCODE opcode = isSubtraction ? IR_OPCODE::COMPUTE_ATOMIC_SUB : row->ir;
    const bool isPointer = address.type == IL_REGISTER_TYPE::POINTER;
    std::optional<uint32_t> bindingIndex;
    // A pointer register brings its own surface, so only the other form of address is resolved.
    // Passing false for isRead refuses resources and constant buffers, which an atomic cannot
    // write.
    if (!isPointer)
        TARN_TRY(ResolveSurface(memory.type, memory.number, false, bindingIndex));

    CSimdTranslator& simd = *GetSimdTranslator();
    uint8_t flags = 0;
    // Pointer registers are read directly from the register map and need no load. For a pair of
    // channels the surface is loaded only if no binding index was found, matching the choice made
    // in the loop below.
    if (!isPointer)
    {
        TARN_TRY(simd.LoadSourceChannel(flags, il, 1, g_cOffsetChannel, block));
        if (!bindingIndex)
            TARN_TRY(simd.LoadSourceChannel(flags, il, 1, g_cSurfaceChannel, block));
    }
    TARN_TRY(simd.LoadSourceChannel(flags, il, 2, 0, block));
    const bool hasComparison = row->il == IL_OPCODE::ATOMIC_CMP_EXCHANGE_PTR;
    if (hasComparison)
        TARN_TRY(simd.LoadSourceChannel(flags, il, 3, 0, block));

    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // An atomic works on a single channel, so the mask is just x.
    const SComputeResourceForm form = {.resourceFile = memory.type, .channelMask = 1};
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const SIRRegister offset =
            isPointer ? IRRegister(map.GetPointerRegister(CSimdRegisterMapCompute::POINTER_OFFSET, address.number, instance))
                      : IRRegister(map.GetSourceChannelRegister(1, g_cOffsetChannel, instance));
        // The 0 never reaches the instruction: where there is no index, one of the two branches
        // below replaces it with the pointer's surface or the address's channel y.
        CIRSource surface = IRImmediate(bindingIndex.value_or(0));
        if (isPointer)
            surface = IRRegister(map.GetPointerRegister(CSimdRegisterMapCompute::POINTER_SURFACE, address.number, instance));
        else if (!bindingIndex)
            surface = IRRegister(map.GetSourceChannelRegister(1, g_cSurfaceChannel, instance));
        const SIRRegister value = IRRegister(map.GetSourceChannelRegister(2, 0, instance));
        // Atomics other than compare and exchange pass an immediate 0 here, which keeps the source
        // list at five entries for all of them.
        const CIRSource second =
            hasComparison ? CIRSource(IRRegister(map.GetSourceChannelRegister(3, 0, instance))) : CIRSource(IRImmediate(0u));
        TARN_TRY(InstanceIr(block, instance)
                     .AccessResource(opcode, form, {IRRegister(map.GetDestinationChannelRegister(0, 0, instance))},
                                     {IRRegister(map.GetCachedRegister1()), surface, offset, value, second}));
    }
    // The atomics above leave their result in the value register of channel 0, and this last step
    // writes that one channel to the destination.
    return simd.WriteDestinationChannel(flags, il, 0, 0, 0, block);
}

} // namespace TARN
