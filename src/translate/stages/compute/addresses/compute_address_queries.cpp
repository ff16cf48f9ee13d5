// The LoomC compute layer's address values: the address of a buffer or of a block of shared or private memory, and the
// tests of an address against zero and against the windows of the spaces.
#include "compiler/shader/stages/compute_shader.h"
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

/// The channels that take the low word of a 64-bit address written to a destination.
constexpr uint32_t LOW_WORD_CHANNELS = 0x5;
constexpr uint32_t X_CHANNEL = 0, Y_CHANNEL = 1;

/// The address in `value` (its low word in channel x and, with wide addresses, its high word in y) into destination 0
/// through `result`: the low word into the channels x and z of the mask, the high word into y and w.
ErrorCode StoreAddressWords(CSimdTranslator& simd, const CShaderInstruction& il, CTemporary& result, CTemporary& value,
                            bool isWide)
{
    const uint32_t mask = static_cast<uint32_t>(il.GetDestinationRegister(0).writeMask);
    const uint32_t lowMask = isWide ? mask & LOW_WORD_CHANNELS : mask;
    COperandRef lowChannels = CSimdTranslator::DestinationOf(il, 0, result);
    lowChannels.channels = static_cast<uint8_t>(lowMask);
    if (lowMask != 0)
        TARN_TRY(simd.EmitMov(lowChannels, {}, InitOperandRecordReplicated(&value, X_CHANNEL), IR_TYPE::U32));
    if (isWide && (mask & ~LOW_WORD_CHANNELS) != 0)
    {
        COperandRef highChannels = lowChannels;
        highChannels.channels = static_cast<uint8_t>(mask & ~LOW_WORD_CHANNELS);
        TARN_TRY(simd.EmitMov(highChannels, {}, InitOperandRecordReplicated(&value, Y_CHANNEL), IR_TYPE::U32));
    }
    return simd.StoreDestination(result);
}

} // namespace

// ---- Addresses of memory objects

ErrorCode CComputeShaderTranslatorLoomC::TranslateAddressOf(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Under the base address lowering an address keeps the first generations' form.
    if (UsesBaseAddressLowering())
        return CComputeShaderTranslatorLoomA::TranslateAddressOf(il, block);
    // Source 0 names the object: a buffer whose base the payload holds, a block of shared memory or of private memory.
    const SShaderSourceRegisterToken& object = il.GetSourceRegister(0);
    const uint32_t index = object.number;
    const CComputeShader& shader = GetComputeShader();
    const bool isWide = UsesWideAddresses();
    const bool usesWindows = shader.GetComputeData().usesGenericAddresses;
    const auto isRawBuffer = [&](const CShaderResourceDecl* declarations) {
        return declarations && declarations->GetResourceType(index) == SHADER_RESOURCE_TYPE::BUFFER &&
               declarations->GetReturnType(index) == SHADER_RESOURCE_RETURN_TYPE::RAW;
    };

    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CEmitScope scope(map, simd, block, &il);
    CTemporary result(scope), value(scope), step(scope), wide(scope), windowBase(scope);
    CTemporary payload(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    value.AllocateRegisters();
    // The address's low word goes to channel x of `value` and, with wide addresses, its high word to channel y.
    const COperandRef low = COperandRef::InitWithSwizzle(value, X_CHANNEL);
    const COperandRef high = COperandRef::InitWithSwizzle(value, Y_CHANNEL);
    const auto bind = [&](const SPayloadDword& place) {
        payload.SetFullRegister(0, 0, 0, place.number);
        payload.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    };
    const auto zeroHigh = [&]() -> ErrorCode {
        return isWide ? simd.EmitMov(high, {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32) : scope.Status();
    };
    // Adds a window's base, in 64 bits where addresses are wide.
    const auto addWindowBase = [&](bool isShared) -> ErrorCode {
        if (!usesWindows)
            return scope.Status();
        SAddressWindow window;
        TARN_TRY(FindAddressWindow(isShared, window));
        bind(window.base);
        if (!isWide)
            return simd.EmitBinary(IR_OPCODE::ADD_I32, low, {}, SOperandRecord(value),
                                   InitOperandRecord(&payload, window.base.dword));
        const COperandRef pair = COperandRef::InitWithSwizzleByte(wide, PAIR_CHANNELS);
        TARN_TRY(simd.EmitMovLegalized(pair, SOperandRecord(value)));
        TARN_TRY(simd.EmitPairwiseBinary(IR_OPCODE::ADD_I64, pair, {}, SOperandRecord(wide),
                                         InitOperandRecord(&payload, window.base.dword / 2)));
        return simd.EmitPairwiseSpecial(COperandRef::InitWithSwizzleByte(value, PAIR_CHANNELS), SOperandRecord(wide));
    };

    switch (object.type)
    {
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
    case IL_REGISTER_TYPE::UAV: {
        // The buffer's base, from its dword of the payload (and the next, for its high word).
        const bool isResource = object.type == IL_REGISTER_TYPE::RESOURCE;
        const bool isView = object.type == IL_REGISTER_TYPE::UAV;
        const PACKED_CONSTANT kind = isResource ? PACKED_CONSTANT::RESOURCE_ADDRESS
                                     : isView   ? PACKED_CONSTANT::VIEW_ADDRESS
                                                : PACKED_CONSTANT::CONSTANT_BUFFER_ADDRESS;
        if (isResource || isView)
            scope.UpdateOkBit(!isRawBuffer(isResource ? shader.GetResourceDeclarations() : shader.GetViewDeclarations()));
        SPayloadDword place;
        TARN_TRY(TARN_CHECK(map.FindPackedConstant(kind, index, place)));
        bind(place);
        if (isWide)
            TARN_TRY(simd.EmitUnaryKind0Plain(IR_OPCODE::BROADCAST, high, {}, InitOperandRecord(&payload, place.dword + 1)));
        TARN_TRY(simd.EmitUnaryKind0Plain(IR_OPCODE::BROADCAST_ALT, low, {}, InitOperandRecord(&payload, place.dword)));
        break;
    }
    case IL_REGISTER_TYPE::SHARED_MEMORY: {
        const CShaderResourceDecl* shared = shader.GetStageSharedMemoryDeclarations();
        scope.UpdateOkBit(!isRawBuffer(shared));
        TARN_TRY(zeroHigh());
        // Blocks laid out at compile time have their offset; those sized at dispatch follow them.
        const uint32_t variableBase = shader.GetComputeData().sharedMemorySize;
        SPayloadDword place;
        if (shared && shared->IsTGSMFixed(index))
            TARN_TRY(simd.EmitMov(low, {}, SOperandRecord::InitImmediateBits(shared->GetOffset(index)), IR_TYPE::U32));
        else if (shared && index == shared->GetMinNumber())
            TARN_TRY(simd.EmitMov(low, {}, SOperandRecord::InitImmediateBits(variableBase), IR_TYPE::U32));
        else
        {
            TARN_TRY(TARN_CHECK(map.FindSharedMemoryVariable(index, place)));
            bind(place);
            TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_ADDRESS_I32, low, {}, InitOperandRecord(&payload, place.dword),
                                     SOperandRecord::InitImmediateBits(variableBase)));
        }
        TARN_TRY(addWindowBase(true));
        break;
    }
    case IL_REGISTER_TYPE::PRIVATE_MEMORY: {
        const CShaderResourceDecl* memory = shader.GetStageMemoryDeclarations();
        scope.UpdateOkBit(!isRawBuffer(memory));
        TARN_TRY(zeroHigh());
        TARN_TRY(EmitPrivateMemoryOffset(index, value));
        TARN_TRY(addWindowBase(false));
        break;
    }
    default: return TARN_FAIL("an address names a buffer, shared memory or private memory");
    }

    return StoreAddressWords(simd, il, result, value, isWide);
}

// ---- Address tests

ErrorCode CComputeShaderTranslatorLoomC::TranslateAddressCompare(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Source 0 is the address, source 1 names its memory.
    const IL_REGISTER_TYPE file = il.GetSourceRegister(1).type;
    TARN_REQUIRE(IsAnyOf(file, IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::CONSTANT_BUFFER, IL_REGISTER_TYPE::UAV,
                         IL_REGISTER_TYPE::GENERIC_MEMORY));
    const IL_COMPARISON comparison = il.GetHeader().comparison;

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), result(scope), wideAddress(scope);
    CTemporary test(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadSource(0, address));
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    test.AllocateRegisters();
    test.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    const SOperandRecord addressValue = CSimdTranslator::SourceOf(il, 0, address);
    if (UsesWideAddresses())
    {
        TARN_TRY(simd.EmitMovLegalized(COperandRef::InitWithSwizzleByte(wideAddress, g_cFirstChannelPair), addressValue));
        CTemporary zero(scope);
        TARN_TRY(simd.EmitPairedOp655(COperandRef::InitWithSwizzleByte(zero, g_cFirstChannelPair), 0, 0));
        TARN_TRY(EmitWideCompare(IR_OPCODE::CMP_I64, comparison, SOperandRecord(wideAddress), SOperandRecord(zero), test));
    }
    else
    {
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_I32, COperandRef::InitWithSwizzle(test, 0), {.comparison = comparison},
                                  addressValue, SOperandRecord::InitImmediateBits(0)));
    }
    TARN_TRY(
        simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, InitOperandRecordReplicated(&test, 0), IR_TYPE::U32));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateAddressWindowQuery(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    TARN_REQUIRE(IsAnyOf(opcode, IS_GLOBAL_PTR, IS_SHARED_PTR, IS_PRIVATE_PTR));
    // The windows are in the payload only where the kernel uses generic addresses.
    TARN_REQUIRE(GetComputeShader().GetComputeData().usesGenericAddresses);
    const CComputeShader& shader = GetComputeShader();
    const bool hasShared = HasDeclarations(shader.GetStageSharedMemoryDeclarations());
    const bool hasPrivate = HasDeclarations(shader.GetStageMemoryDeclarations());

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), result(scope);
    CTemporary inShared(scope, {.components = 1}), inPrivate(scope, {.components = 1});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadSource(0, address));
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    const SOperandRecord addressValue = CSimdTranslator::SourceOf(il, 0, address);
    const COperandRef destination = CSimdTranslator::DestinationOf(il, 0, result);
    // Each window's test, or 0 where the window is not declared.
    const auto test = [&](bool isShared, const COperandRef& into) -> ErrorCode {
        if (!(isShared ? hasShared : hasPrivate))
            return simd.EmitMov(into, {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32);
        SAddressWindow window;
        TARN_TRY(FindAddressWindow(isShared, window));
        return EmitOffsetArithmetic(addressValue, window, into);
    };
    if (opcode != IS_GLOBAL_PTR)
    {
        // The value goes to channel x, from where the move spreads it over the mask.
        CTemporary& inside = opcode == IS_SHARED_PTR ? inShared : inPrivate;
        inside.AllocateRegisters();
        inside.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
        TARN_TRY(test(opcode == IS_SHARED_PTR, COperandRef(inside)));
        TARN_TRY(simd.EmitMov(destination, {}, InitOperandRecordReplicated(&inside, 0), IR_TYPE::U32));
        return simd.StoreDestination(result);
    }
    // In neither window: the two tests agree, as long as the windows do not overlap.
    for (CTemporary* inside : {&inShared, &inPrivate})
    {
        inside->AllocateRegisters();
        inside->BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    }
    TARN_TRY(test(true, COperandRef(inShared)));
    TARN_TRY(test(false, COperandRef(inPrivate)));
    CTemporary neither(scope, {.components = 1});
    neither.AllocateRegisters();
    neither.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(neither), {.comparison = IL_COMPARISON::EQUAL},
                              SOperandRecord(inShared), SOperandRecord(inPrivate)));
    TARN_TRY(simd.EmitMov(destination, {}, InitOperandRecordReplicated(&neither, 0), IR_TYPE::U32));
    return simd.StoreDestination(result);
}

} // namespace TARN
