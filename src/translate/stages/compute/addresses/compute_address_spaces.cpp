// The LoomC compute layer's memory through address spaces. An address is a plain value: 32 bits, or a 64-bit value in the
// channel pair x, y where the kernel's addresses are wide. The register file of the memory operand names the space:
//
//     UAV, GLOBAL_OR_PRIVATE_MEMORY   global memory, reached without a binding-table entry (binding index 255)
//     SHARED_MEMORY                   the surface just past the binding table; always 32-bit offsets
//     PRIVATE_MEMORY                  global memory where the kernel reaches it through windows, else the binding layout's slot
//     the three generic files         global memory, unless the shader declares shared memory: then each lane's address is
//                                     tested against the shared-memory window, and the lanes inside it take shared memory
//
// A generic access is a conditional on that test, the lanes outside the window first:
//
//     ADD_I32 (16) end = base, size                   the window's end
//     CMP_U32 (16) ge = address, base  .ge            as 0 or ~0
//     CMP_U32 (16) lt = address, end  .lt
//     CMP_U32 (16) inside = ge, lt  .eq
//     CMP_U32 (16) f = inside, #0  .eq
//     IF (16) f                                       global memory, binding index 255
//     ELSE                                            shared memory, the surface past the binding table
//     END_IF
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/target/workarounds.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/compute/addresses/address_channels.h"
#include "translate/stages/compute/compute_translator_loom_c.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

using enum IL_OPCODE;
using PACKED_CONSTANT = CSimdRegisterMapCompute::PACKED_CONSTANT;

/// The IR atomics of each IL pointer atomic at 32-bit and at 64-bit addresses. An add of a negated value subtracts.
struct SAtomicRow
{
    IL_OPCODE il;
    IR_OPCODE narrow;
    IR_OPCODE wide;
};

constexpr SAtomicRow g_cAtomicOpcodes[] = {
    {ATOMIC_ADD_PTR, IR_OPCODE::COMPUTE_ATOMIC_ADD_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_ADD_ADDR64},
    {ATOMIC_EXCHANGE_PTR, IR_OPCODE::COMPUTE_ATOMIC_EXCHANGE_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_EXCHANGE_ADDR64},
    {ATOMIC_CMP_EXCHANGE_PTR, IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64},
    {ATOMIC_MIN_PTR_I32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR32_I32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR64_I32},
    {ATOMIC_MIN_PTR_U32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR32_U32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR64_U32},
    {ATOMIC_MAX_PTR_I32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR32_I32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR64_I32},
    {ATOMIC_MAX_PTR_U32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR32_U32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR64_U32},
    {ATOMIC_AND_PTR, IR_OPCODE::COMPUTE_ATOMIC_AND_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_AND_ADDR64},
    {ATOMIC_OR_PTR, IR_OPCODE::COMPUTE_ATOMIC_OR_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_OR_ADDR64},
    {ATOMIC_XOR_PTR, IR_OPCODE::COMPUTE_ATOMIC_XOR_ADDR32, IR_OPCODE::COMPUTE_ATOMIC_XOR_ADDR64},
    {ATOMIC_MIN_PTR_F32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR32_F32, IR_OPCODE::COMPUTE_ATOMIC_MIN_ADDR64_F32},
    {ATOMIC_MAX_PTR_F32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR32_F32, IR_OPCODE::COMPUTE_ATOMIC_MAX_ADDR64_F32},
    {ATOMIC_CMP_EXCHANGE_PTR_F32, IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR32_F32,
     IR_OPCODE::COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32},
};

bool HasComparisonValue(IL_OPCODE opcode)
{
    return IsAnyOf(opcode, ATOMIC_CMP_EXCHANGE_PTR, ATOMIC_CMP_EXCHANGE_PTR_F32);
}

} // namespace

// ---- Choices

ErrorCode CComputeShaderTranslatorLoomC::SelectAtomicOpcode(IL_OPCODE opcode, bool isWide, bool isSubtraction,
                                                            IR_OPCODE& selected)
{
    for (const SAtomicRow& row : g_cAtomicOpcodes)
    {
        if (row.il != opcode)
            continue;
        selected = isWide ? row.wide : row.narrow;
        if (isSubtraction && opcode == ATOMIC_ADD_PTR)
            selected = isWide ? IR_OPCODE::COMPUTE_ATOMIC_SUB_ADDR64 : IR_OPCODE::COMPUTE_ATOMIC_SUB_ADDR32;
        return ErrorCode::Ok();
    }
    return TARN_FAIL("no atomic through an address has this opcode");
}

bool CComputeShaderTranslatorLoomC::UsesBaseAddressLowering() const
{
    return GetComputeShader().GetOptions().IsOn(OPTION::USE_BASE_ADDRESS_LOWERING);
}

ErrorCode CComputeShaderTranslatorLoomC::ResolveAddressSpace(IL_REGISTER_TYPE file, bool isRead, SAddressSpace& space) const
{
    SAddressMessage& message = space.message;
    message.resourceFile = file;
    const bool isWide = UsesWideAddresses();
    const bool usesWindows = GetComputeShader().GetComputeData().usesGenericAddresses;
    const auto stateless = [&] {
        message.bindingIndex = GetStatelessBindingIndex();
        space.isWide = isWide;
        message.hasHeader = !isWide && GetWorkarounds().Has(WORKAROUND::STATELESS_NEEDS_HEADER);
    };
    switch (file)
    {
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: TARN_REQUIRE(isRead); [[fallthrough]];
    case IL_REGISTER_TYPE::UAV:
    case IL_REGISTER_TYPE::GLOBAL_OR_PRIVATE_MEMORY: stateless(); return ErrorCode::Ok();
    case IL_REGISTER_TYPE::SHARED_MEMORY: message.bindingIndex = GetKernel().GetBindingTableSize(); return ErrorCode::Ok();
    case IL_REGISTER_TYPE::PRIVATE_MEMORY:
        if (usesWindows)
            stateless();
        else
            message.bindingIndex = GetKernel().HasBindingLayout();
        return ErrorCode::Ok();
    case IL_REGISTER_TYPE::PRIVATE_OR_SHARED_MEMORY:
    case IL_REGISTER_TYPE::GENERIC_MEMORY:
    case IL_REGISTER_TYPE::GLOBAL_OR_SHARED_MEMORY: {
        stateless();
        const CShaderResourceDecl* shared = GetComputeShader().GetStageSharedMemoryDeclarations();
        space.isGeneric = HasDeclarations(shared);
        return ErrorCode::Ok();
    }
    default: return TARN_FAIL("an address names global, shared, private or generic memory");
    }
}

// ---- The address windows

ErrorCode CComputeShaderTranslatorLoomC::FindAddressWindow(bool isShared, SAddressWindow& window) const
{
    // The payload declares a window's base and size only for kernels that use generic addresses.
    const CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const bool isFound =
        map.FindPackedConstant(isShared ? PACKED_CONSTANT::SHARED_MEMORY_ADDRESS : PACKED_CONSTANT::PRIVATE_MEMORY_ADDRESS, 0,
                               window.base) &&
        map.FindPackedConstant(isShared ? PACKED_CONSTANT::SHARED_MEMORY_WORD : PACKED_CONSTANT::PRIVATE_MEMORY_WORD, 0,
                               window.size);
    TARN_REQUIRE(isFound);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomC::EmitOffsetArithmetic(const SOperandRecord& address, const SAddressWindow& window,
                                                              const COperandRef& result)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    // The base and the size, each a dword of a payload register for all lanes.
    CTemporary base(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary size(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    base.SetFullRegister(0, 0, 0, window.base.number);
    base.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    size.SetFullRegister(0, 0, 0, window.size.number);
    size.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    const SOperandRecord baseValue = InitOperandRecord(&base, window.base.dword);
    const SOperandRecord sizeValue = InitOperandRecord(&size, window.size.dword);
    // The compares give their value as 0 or ~0, for the last compare to read.
    CTemporary end(scope), wideAddress(scope);
    CTemporary atOrAbove(scope), below(scope);
    for (CTemporary* value : {&atOrAbove, &below})
    {
        value->AllocateRegisters();
        value->BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    }
    TARN_TRY(simd.MaterializeImmediate(address));
    if (UsesWideAddresses())
    {
        // base + size in 64 bits, the size widened from its dword.
        const COperandRef pair = COperandRef::InitWithSwizzleByte(end, g_cFirstChannelPair);
        TARN_TRY(simd.EmitPairwiseUnaryLegalized(IR_OPCODE::I32_TO_I64, pair, sizeValue));
        // The base takes two dwords, which a 64-bit read names by the first's index halved.
        const SOperandRecord wideBaseValue = InitOperandRecord(&base, window.base.dword / 2);
        TARN_TRY(simd.EmitPairwiseBinary(IR_OPCODE::ADD_I64, pair, {}, wideBaseValue, SOperandRecord(end)));
        const COperandRef addressPair = COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair);
        TARN_TRY(simd.EmitMovLegalized(addressPair, address));
        TARN_TRY(EmitWideCompare(IR_OPCODE::CMP_U64, IL_COMPARISON::GREATER_EQUAL, SOperandRecord(wideAddress), wideBaseValue,
                                 atOrAbove));
        TARN_TRY(
            EmitWideCompare(IR_OPCODE::CMP_U64, IL_COMPARISON::LESS, SOperandRecord(wideAddress), SOperandRecord(end), below));
    }
    else
    {
        const COperandRef endValue = COperandRef::InitWithSwizzle(end, 0);
        TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_I32, endValue, {}, baseValue, sizeValue));
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef::InitWithSwizzle(atOrAbove, 0),
                                  {.comparison = IL_COMPARISON::GREATER_EQUAL}, address, baseValue));
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef::InitWithSwizzle(below, 0), {.comparison = IL_COMPARISON::LESS},
                                  address, InitOperandRecordReplicated(&end, 0)));
    }
    // Inside where both hold: with a window that does not wrap, an address below the base is also below the end.
    return simd.EmitCompare(IR_OPCODE::CMP_U32, result, {.comparison = IL_COMPARISON::EQUAL},
                            InitOperandRecordReplicated(&atOrAbove, 0), InitOperandRecordReplicated(&below, 0));
}

ErrorCode CComputeShaderTranslatorLoomC::EmitWideCompare(IR_OPCODE opcode, IL_COMPARISON comparison, const SOperandRecord& a,
                                                         const SOperandRecord& b, CTemporary& words)
{
    // The 64-bit compare writes its 0 or ~0 as a 32-bit value, and a flag that nothing reads.
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CTemporary flag(scope, {.components = 1});
    flag.AllocateRegisters();
    if (words.HasNoRegisters())
        words.AllocateRegisters();
    words.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    return simd.EmitCompare64(opcode, COperandRef::InitWithSwizzle(words, 0), COperandRef(flag), {.comparison = comparison}, a,
                              b);
}

CIRBuilder CComputeShaderTranslatorLoomC::FlowIr(CIRInstructionList& block) const
{
    const CSimdTranslator& simd = *GetSimdTranslator();
    const CEmitScope* scope = simd.GetCurrentScope();
    const uint32_t rows = scope && scope->IsSplit() ? 1 : GetComputeRegisterMap().GetRowCount();
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(simd.GetLaneCount()).Rows(rows);
}

ErrorCode CComputeShaderTranslatorLoomC::BeginOutsideWindow(const SOperandRecord& address, CIRInstructionList& block)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    SAddressWindow window;
    TARN_TRY(FindAddressWindow(true, window));
    CTemporary inside(scope, {.components = 1});
    inside.AllocateRegisters();
    inside.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    TARN_TRY(EmitOffsetArithmetic(address, window, COperandRef(inside)));
    CTemporary outside(scope, {.components = 1});
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(outside), {.comparison = IL_COMPARISON::EQUAL},
                              SOperandRecord(inside), SOperandRecord::InitImmediateBits(0)));
    CTemporary joined(scope, {.components = 1, .rows = 1});
    CTemporary* condition = &outside;
    if (simd.GetLaneCount() == 32)
    {
        // The conditional covers both instances: their flags are joined into one of 32 lanes.
        TARN_TRY(simd.EmitCombineHalves48(COperandRef(joined), SOperandRecord(outside)));
        condition = &joined;
    }
    TARN_TRY(PushBranchLabel());
    const uint32_t label = GetBranchLabel();
    TARN_TRY(FlowIr(block).Predicate(IRFlag(condition->GetRegister(0, 0, 0))).If(label, label));
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomC::BeginInsideWindow(CIRInstructionList& block)
{
    return BeginOtherArm(FlowIr(block));
}

ErrorCode CComputeShaderTranslatorLoomC::EmitCopiesIntoWideAddress(CTemporary& wideAddress, std::span<const SReadValue> values)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    for (const auto& [value, channels] : values)
    {
        if (!value || !value->temporary || value->temporary->IsImmediate() || value->temporary->HasNoRegisters())
            continue;
        COperandRef into(wideAddress);
        into.channels = static_cast<uint8_t>(channels);
        TARN_TRY(simd.EmitMovDirect(into, {}, *value, IR_TYPE::U32));
    }
    return simd.GetCurrentScope()->Status();
}

ErrorCode CComputeShaderTranslatorLoomC::EndWindowConditional(CIRInstructionList& block)
{
    const CIRBuilder ir = FlowIr(block);
    TARN_TRY(ir.Label(GetBranchLabel()));
    TARN_TRY(PopBranchLabel());
    return JoinConditional(ir);
}

// ---- Loads and stores

ErrorCode CComputeShaderTranslatorLoomC::EmitAddressSpaceAccess(const SAddressSpace& space, const SOperandRecord& address,
                                                                const SOperandRecord* data, CTemporary* result)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CTemporary wideAddress(scope);
    const auto send = [&](const SAddressMessage& message, bool isWide) -> ErrorCode {
        if (!isWide)
        {
            const SResourceMessage plain = {.resourceFile = message.resourceFile,
                                            .bindingIndex = message.bindingIndex,
                                            .accessSize = message.accessSize,
                                            .channelMask = message.channelMask,
                                            .isOffsetAligned = message.isOffsetAligned};
            const COperandRef all = result ? COperandRef(*result) : COperandRef();
            return EmitResourceAccess(plain, address, data, result ? &all : nullptr);
        }
        TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair), address));
        return data ? EmitStore64(message, SOperandRecord(wideAddress), *data)
                    : EmitLoad64(*result, message, SOperandRecord(wideAddress));
    };
    if (!space.isGeneric)
        return send(space.message, space.isWide);

    // Lanes outside the shared-memory window reach global memory, the others shared memory at the address as it is.
    TARN_TRY(BeginOutsideWindow(address, scope.Block()));
    TARN_TRY(send(space.message, space.isWide));
    TARN_TRY(BeginInsideWindow(scope.Block()));
    SAddressMessage shared = space.message;
    shared.bindingIndex = GetKernel().GetBindingTableSize();
    shared.hasHeader = false;
    TARN_TRY(send(shared, false));
    return EndWindowConditional(scope.Block());
}

ErrorCode CComputeShaderTranslatorLoomC::ResolvePointerAccess(const CShaderInstruction& il, IL_REGISTER_TYPE file, bool isRead,
                                                              IL_PRECISION precision, uint32_t channelMask,
                                                              SAddressSpace& space) const
{
    TARN_REQUIRE(channelMask != 0);
    TARN_TRY(ResolveAddressSpace(file, isRead, space));
    space.message.accessSize = AccessSizeOf(il.GetOpcode(), precision);
    space.message.channelMask = channelMask;
    space.message.isOffsetAligned = HasAlignedOffset(il);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomC::TranslatePointerStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (UsesBaseAddressLowering())
        return CComputeShaderTranslatorLoomA::TranslatePointerStore(il, block);
    // Destination 0 names the memory and the channels written; source 0 is the address, source 1 the data.
    const SShaderDestinationRegisterToken& memory = il.GetDestinationRegister(0);
    SAddressSpace space;
    TARN_TRY(ResolvePointerAccess(il, memory.type, false, il.GetSourceRegister(1).precision,
                                  static_cast<uint32_t>(memory.writeMask), space));

    return EmitPointerStore(il, block, [&](const SOperandRecord& address, const SOperandRecord& values) {
        return EmitAddressSpaceAccess(space, address, &values, nullptr);
    });
}

ErrorCode CComputeShaderTranslatorLoomC::TranslatePointerLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    if (UsesBaseAddressLowering())
        return CComputeShaderTranslatorLoomA::TranslatePointerLoad(il, block);
    // Source 0 is the address; source 1 names the memory and, through its swizzle, how the channels are arranged.
    const SShaderSourceRegisterToken& memory = il.GetSourceRegister(1);
    SAddressSpace space;
    TARN_TRY(ResolvePointerAccess(il, memory.type, true, il.GetDestinationRegister(0).precision, LoadedChannelsOf(il, 1), space));

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), result(scope), loaded(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadSource(0, address));
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    const bool isSwizzled = memory.swizzle != SShaderSwizzle().value;
    // The channels arrive in memory order, and a swizzle moves them into place.
    if (isSwizzled)
        loaded.AllocateRegisters();
    TARN_TRY(EmitAddressSpaceAccess(space, CSimdTranslator::SourceOf(il, 0, address), nullptr, isSwizzled ? &loaded : &result));
    if (isSwizzled)
        TARN_TRY(simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, SOperandRecord(&loaded, memory.swizzle)));
    return simd.StoreDestination(result);
}

// ---- Atomics

ErrorCode CComputeShaderTranslatorLoomC::TranslatePointerAtomic(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateAtomicOperation(il, block);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateAtomicOperation(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Source 0 names the memory, source 1 is the address, source 2 the value and, of a compare and exchange, source 3 the
    // value compared with.
    const IL_OPCODE opcode = il.GetOpcode();
    const IL_REGISTER_TYPE file = il.GetSourceRegister(0).type;
    TARN_REQUIRE(!il.IsPredicated());
    SAddressSpace space;
    switch (file)
    {
    case IL_REGISTER_TYPE::UAV:
    case IL_REGISTER_TYPE::GLOBAL_OR_PRIVATE_MEMORY:
    case IL_REGISTER_TYPE::SHARED_MEMORY:
    case IL_REGISTER_TYPE::PRIVATE_OR_SHARED_MEMORY:
    case IL_REGISTER_TYPE::GENERIC_MEMORY:
    case IL_REGISTER_TYPE::GLOBAL_OR_SHARED_MEMORY: TARN_TRY(ResolveAddressSpace(file, false, space)); break;
    default: return TARN_FAIL("an atomic through an address names global, shared or generic memory");
    }
    const bool isSubtraction = opcode == ATOMIC_ADD_PTR && il.GetSourceRegister(2).negate != 0;
    IR_OPCODE wide = IR_OPCODE::NONE;
    IR_OPCODE narrow = IR_OPCODE::NONE;
    TARN_TRY(SelectAtomicOpcode(opcode, true, isSubtraction, wide));
    TARN_TRY(SelectAtomicOpcode(opcode, false, isSubtraction, narrow));
    const bool hasComparison = HasComparisonValue(opcode);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), data(scope), comparison(scope), result(scope), wideAddress(scope);
    TARN_TRY(simd.LoadSource(1, address));
    TARN_TRY(simd.LoadSource(2, data));
    if (hasComparison)
        TARN_TRY(simd.LoadSource(3, comparison));
    TARN_TRY(simd.PrepareDestination(0, result, nullptr));
    const SOperandRecord addressValue = CSimdTranslator::SourceOf(il, 1, address);
    // The subtract takes the value as it is.
    const SOperandRecord dataValue(data);
    const SOperandRecord comparisonValue(comparison);
    const SOperandRecord* compared = hasComparison ? &comparisonValue : nullptr;
    TARN_TRY(simd.MaterializeImmediate(dataValue));
    if (hasComparison)
        TARN_TRY(simd.MaterializeImmediate(comparisonValue));
    TARN_TRY(simd.MaterializeImmediate(addressValue));
    const auto send = [&](const SAddressMessage& message, bool isWide) -> ErrorCode {
        if (!isWide)
            return EmitAtomic32(narrow, message, addressValue, dataValue, compared, result);
        TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair), addressValue));
        return EmitAtomic64(wide, message, SOperandRecord(wideAddress), dataValue, compared, result);
    };
    if (!space.isGeneric)
    {
        TARN_TRY(send(space.message, space.isWide));
    }
    else
    {
        TARN_TRY(BeginOutsideWindow(addressValue, block));
        TARN_TRY(send(space.message, space.isWide));
        if (space.isWide)
        {
            const SOperandRecord resultValue(result);
            const SReadValue read[] = {{&addressValue, PAIR_CHANNELS}, {&dataValue, 1}, {compared, 1}, {&resultValue, 1}};
            TARN_TRY(EmitCopiesIntoWideAddress(wideAddress, read));
        }
        TARN_TRY(BeginInsideWindow(block));
        SAddressMessage shared = space.message;
        shared.bindingIndex = GetKernel().GetBindingTableSize();
        shared.hasHeader = false;
        TARN_TRY(send(shared, false));
        TARN_TRY(EndWindowConditional(block));
    }
    return simd.StoreDestination(result);
}

// ---- The sampler's synchronisation

ErrorCode CComputeShaderTranslatorLoomC::EmitSyncSamplerMessage(const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY(TARN_CHECK(il.GetOpcode() == SYNC && (il.GetHeader().control & g_cSyncSamplerFlush) != 0));
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    SSamplerRequest flush{.opcode = IR_OPCODE::SAMPLER_FLUSH};
    flush.shaderStage = SHADER_TYPE::COMPUTE;
    // The flush sends the barrier's word and answers in four registers, which the waiting move reads.
    constexpr uint32_t cResponseRegisters = 4;
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds())
        .Width(32)
        .Rows(cResponseRegisters)
        .Sample(flush, {IRRegister(map.NewRegister())}, {IRRegister(map.GetAddressRegister(0, 0))});
}

} // namespace TARN
