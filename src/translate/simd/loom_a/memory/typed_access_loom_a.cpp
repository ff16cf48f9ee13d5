// Typed loads and stores of views, addressed by integer coordinates. A load of a format that the read doesn't expand goes
// through a temporary and is converted before the destination gets it; a store sends its four components as they are.
#include "compiler/shader/shader.h"
#include "translate/simd/emit/memory_requests.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"
#include "translate/translator_support.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{
namespace
{

/// The pixel mask of a typed load in the pixel stage: all sixteen lanes.
constexpr uint32_t g_cAllPixelLanes = 0xFFFF;

// Both handlers fail the scope for any other view type, and LoadSampleIntoAddress builds on that:
// it tests for TEXTURE_2D and takes anything else for a 2D array. A type added here needs its own
// fold there.
bool TakesSampleNumber(SHADER_RESOURCE_TYPE type)
{
    return type == SHADER_RESOURCE_TYPE::TEXTURE_2D || type == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
}

} // namespace

// Loads source 2, the sample number, and works it into a copy of the coordinates where the message
// has no operand for it. On the early return `address` keeps what the caller set, so the caller
// must point it at the coordinates beforehand.
ErrorCode CSimdTranslatorLoomA::LoadSampleIntoAddress(bool sendsSampleOperand, SHADER_RESOURCE_TYPE type, CTemporary& coordinates,
                                                      CTemporary& sample, CTemporary& folded, CTemporary& viewIndex,
                                                      uint32_t viewNumber, const SRegisterReference& resolved,
                                                      CTemporary*& address)
{
    TARN_TRY(LoadSource(2, sample));
    if (sendsSampleOperand)
        return ErrorCode::Ok();
    // The fold goes into a copy because a source temporary may be bound straight to the shader's
    // own register, which a write to `coordinates` would then change.
    address = &folded;
    // A 2D view's sample number is its third coordinate; a 2D array's goes below the array index, which is shifted left
    // by the logarithm of the sample count that the view's information gives.
    TARN_TRY(EmitMov(COperandRef(folded), {}, SOperandRecord(coordinates), IR_TYPE::I32));
    const COperandRef z = COperandRef::InitWithSwizzle(folded, 2);
    const SOperandRecord sampleNumber = InitOperandRecordReplicated(&sample, 0);
    if (type == SHADER_RESOURCE_TYPE::TEXTURE_2D)
        return EmitMov(z, {}, sampleNumber, IR_TYPE::I32);
    // The array index is read from `coordinates`, not from the copy. By the rule above, array
    // index 3 and sample 1 of 4 give 3 << 2 = 12 plus 1, so z becomes 13.
    return EmitMessageLoad(z, viewIndex, viewNumber, resolved, InitOperandRecordReplicated(&coordinates, 2), sampleNumber);
}

// The checks gather in the scope while the request is filled. Then the coordinates and the view
// index are loaded, the read goes into `loaded` or straight into `result`, and StoreDestination
// finishes the write.
ErrorCode CSimdTranslatorLoomA::TranslateTypedLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_OPCODE;
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const IL_OPCODE opcode = il.GetOpcode() == LOAD_TYPED_VIA_SAMPLER ? LOAD_TYPED : il.GetOpcode();
    const bool isPerSample = opcode == LOAD_TYPED_MS;
    // UpdateOkBit is given the condition that rules the instruction out, so each test describes a
    // form that isn't translated. A load that returns a mapping status has a second destination.
    scope.UpdateOkBit(il.GetDestinationCount() != (il.ReturnsMappingStatus() ? 2u : 1u));
    scope.UpdateOkBit((opcode != LOAD_TYPED && !isPerSample) || il.GetSourceCount() != (isPerSample ? 3u : 2u));

    const SShaderSourceRegisterToken& view = GetSourceToken(il, 1);
    const SShaderDestinationRegisterToken& destination = GetDestinationToken(il, 0);
    const auto mask = static_cast<uint32_t>(destination.writeMask);
    scope.UpdateOkBit(view.type != IL_REGISTER_TYPE::UAV);
    const SURFACE_FORMAT format = GetViewSurfaceFormat(GetShader(), view.number);
    // Reading straight into the result works only if the data needs nothing more. A reordering
    // swizzle, a predicate or a saturate is left to the final move, and a known format goes
    // through the conversion or the two-part read, which can write channels outside the mask.
    const bool isThroughTemporary = !IsSwizzleIdentityOnMask(mask, static_cast<uint8_t>(view.swizzle)) || il.IsPredicated() ||
                                    destination.saturate != 0 || format != SURFACE_FORMAT::UNKNOWN;

    const SHADER_RESOURCE_TYPE type = GetViewResourceType(view.number);
    const SHADER_RESOURCE_RETURN_TYPE returnType = GetViewReturnType(view.number);
    scope.UpdateOkBit(!IsTypedReturnType(returnType));
    SMemoryReadRequest request{.file = IL_REGISTER_TYPE::UAV, .isTyped = true, .returnType = returnType};
    request.hasAccessMark = HasOrderedAccessMark(il);
    request.relativeNumber = view.hasIndirectRegister != 0 ? view.number : 0;
    IR_OPCODE irOpcode = GetTypedAccessForm(type).load;
    request.coordinateCount = GetTypedAccessForm(type).coordinates;
    if (isPerSample)
    {
        // A per-sample load replaces the opcode chosen by view type. Clearing sendsSampleOperand
        // also makes LoadSampleIntoAddress take its folding path, since the sample number then has
        // to travel inside the coordinates.
        scope.UpdateOkBit(!TakesSampleNumber(type));
        request.sendsSampleOperand = false;
        irOpcode = GetTypedArrayOpcode(request.flags, request.coordinateCount, true);
    }
    scope.UpdateOkBit(irOpcode == IR_OPCODE::NONE);

    CTemporary coordinates(scope), sample(scope), folded(scope);
    CTemporary viewIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary result(scope), loaded(scope), spare(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(LoadSource(0, coordinates));
    TARN_TRY(LoadSourceScalar(1, viewIndex));
    TARN_TRY(PrepareDestination(0, result, &predicate));
    SRegisterReference resolved;
    if (scope.IsOk())
    {
        scope.SetStatus(ResolveSourceOperand(il, 1, resolved));
        // Typed views whose binding is held in registers aren't served.
        scope.UpdateOkBit(IsResourceInRegisters(resolved));
    }
    CTemporary* address = &coordinates;
    if (isPerSample)
        TARN_TRY(LoadSampleIntoAddress(request.sendsSampleOperand, type, coordinates, sample, folded, viewIndex, view.number,
                                       resolved, address));

    const SOperandRecord pixelMask =
        GetStage() == SHADER_TYPE::PIXEL ? SOperandRecord::InitImmediateBits(g_cAllPixelLanes) : SOperandRecord(spare);
    CTemporary& target = isThroughTemporary ? loaded : result;
    // LoadTypedSpecialFormat delivers finished channels, so the conversion is skipped;
    // ConvertTypedLoadData has no recipe for these formats and would fail the scope.
    if (IsSpecialSurfaceFormat(format))
        TARN_TRY(LoadTypedSpecialFormat(irOpcode, target, request, *address, resolved, SOperandRecord(viewIndex), pixelMask));
    else
    {
        TARN_TRY(EmitMemoryRead(irOpcode, COperandRef::InitWithSwizzleByte(target, isThroughTemporary ? g_cAllChannels : mask),
                                request, SOperandRecord(*address), SOperandRecord(spare), SOperandRecord(spare),
                                SOperandRecord(viewIndex), mask, resolved, SOperandRecord(spare), SOperandRecord(spare),
                                SOperandRecord(sample), pixelMask));
        // The conversion runs in place, which works because each recipe reads a source channel
        // before overwriting it: joining halves writes x from x and y, then y from z and w, and
        // the packed formats are taken apart in a work temporary first.
        if (format != SURFACE_FORMAT::UNKNOWN)
            TARN_TRY(ConvertTypedLoadData(format, loaded, loaded));
    }
    // The view's swizzle is applied after the conversion because it selects among the format's
    // values, not the raw data: with a swizzle of yxzw the destination's x gets the converted y.
    if (isThroughTemporary)
        TARN_TRY(
            EmitMov(DestinationOf(il, 0, result), {}, SOperandRecord(&loaded, static_cast<uint8_t>(view.swizzle)), IR_TYPE::F32));
    return StoreDestination(result);
}

// Here the view is the destination operand and the data is source 1. Predicated stores are
// refused, and a single write is emitted once the operands are in place.
ErrorCode CSimdTranslatorLoomA::TranslateTypedStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_OPCODE;
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const IL_OPCODE opcode = il.GetOpcode();
    const bool isPerSample = opcode == STORE_TYPED_MS;
    const bool hasExtra = opcode == STORE_TYPED_EXTRA;
    scope.UpdateOkBit(il.GetDestinationCount() != 1 || il.IsPredicated());
    // Source 2 is the sample number for STORE_TYPED_MS and the extra operand for
    // STORE_TYPED_EXTRA; an opcode is never both, so three sources are enough for either.
    scope.UpdateOkBit((opcode != STORE_TYPED && !isPerSample && !hasExtra) ||
                      il.GetSourceCount() != (isPerSample || hasExtra ? 3u : 2u));

    const SShaderDestinationRegisterToken& view = GetDestinationToken(il, 0);
    scope.UpdateOkBit(view.type != IL_REGISTER_TYPE::UAV);
    const SHADER_RESOURCE_TYPE type = GetViewResourceType(view.number);
    const SHADER_RESOURCE_RETURN_TYPE returnType = GetViewReturnType(view.number);
    scope.UpdateOkBit(!IsTypedReturnType(returnType));
    const STypedAccessForm form = GetTypedAccessForm(type);
    SMemoryWriteRequest request{.file = view.type, .returnType = returnType, .isTyped = true};
    request.coordinateCount = form.coordinates;
    request.hasAccessMark = HasOrderedAccessMark(il);
    request.dataComponentCount = 4;
    request.sourceCount = 4;
    request.relativeNumber = view.hasIndirectRegister != 0 ? view.number : 0;
    IR_OPCODE irOpcode = hasExtra ? form.storeExtra : form.store;
    if (isPerSample)
    {
        scope.UpdateOkBit(!TakesSampleNumber(type));
        request.sendsSampleOperand = false;
        irOpcode = GetTypedArrayOpcode(request.flags, request.coordinateCount, false);
    }
    scope.UpdateOkBit(irOpcode == IR_OPCODE::NONE);

    CTemporary coordinates(scope), data(scope), sample(scope), folded(scope), extra(scope), spare(scope);
    CTemporary viewIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary pixelMask(scope, PER_INSTANCE_REGISTER);
    TARN_TRY(LoadSources({&coordinates, &data}));
    // For a fixed view TryBindOperandChannel makes this an immediate without code; otherwise
    // LoadDestinationChannel puts the index into a destination-channel register.
    TARN_TRY(BindDestinationChannel(0, viewIndex, 0));
    SRegisterReference resolved;
    if (scope.IsOk())
    {
        scope.SetStatus(ResolveResourceOperand(il, 0, resolved));
        scope.UpdateOkBit(IsResourceInRegisters(resolved));
    }
    // An access that failed a check stops here, so the split into instances and the mask binding
    // happen only for one that has passed them all.
    if (!scope.IsOk())
        return scope.Status();
    TARN_TRY(SplitForInstances());
    BindPixelMask(pixelMask);

    CTemporary* address = &coordinates;
    if (isPerSample)
        TARN_TRY(LoadSampleIntoAddress(request.sendsSampleOperand, type, coordinates, sample, folded, viewIndex, view.number,
                                       resolved, address));
    if (hasExtra)
        TARN_TRY(LoadSource(2, extra));
    return EmitMemoryWrite(irOpcode, request, SOperandRecord(*address), SOperandRecord(spare), SOperandRecord(data),
                           SOperandRecord(viewIndex), view.number, resolved, SOperandRecord(spare), SOperandRecord(spare),
                           SOperandRecord(sample), SOperandRecord(pixelMask), SOperandRecord(extra));
}

// Fetches one element with two reads and joins their 16-bit values into four 32-bit channels. All
// four channels of `result` are written whatever the destination's mask, so it must be a temporary
// that holds nothing else of use. `coordinates` stays unchanged.
ErrorCode CSimdTranslatorLoomA::LoadTypedSpecialFormat(IR_OPCODE opcode, CTemporary& result, SMemoryReadRequest& request,
                                                       CTemporary& coordinates, const SRegisterReference& resolved,
                                                       const SOperandRecord& viewIndex, const SOperandRecord& pixelMask)
{
    // Each element is two 64-bit halves of four 16-bit channels: x doubled addresses the first half, x + 1 the second.
    // Each channel of the result joins two 16-bit values of a half, the second one in the high bits.
    CEmitScope& scope = Scope();
    CTemporary scaling(scope), scratch(scope), address(scope), half(scope), shifted(scope), spare(scope);
    // The factors are (2, 1, 1, 1), so one multiply doubles x and keeps the other coordinates:
    // element (5, 3) is read at (10, 3) and then at (11, 3).
    for (uint32_t component = 0; component < g_cChannelCount; ++component)
        scaling.SetImmediate(component, component == 0 ? 2 : 1);
    TARN_TRY(EmitBinaryDualDestination(IR_OPCODE::MUL_WIDE_U32, COperandRef(scratch), COperandRef(address), {},
                                       SOperandRecord(coordinates), SOperandRecord(scaling)));
    // The channels of a half that make one channel of the result.
    const struct
    {
        uint32_t low;
        uint32_t high;
    } pairs[] = {{0, 1}, {2, 3}};
    for (uint32_t part = 0; part < 2; ++part)
    {
        if (part == 1)
            TARN_TRY(EmitBinary(IR_OPCODE::ADD_I32, COperandRef::InitWithSwizzle(address, 0), {},
                                InitOperandRecordReplicated(&address, 0), SOperandRecord::InitImmediateBits(1)));
        TARN_TRY(EmitMemoryRead(opcode, COperandRef(half), request, SOperandRecord(address), SOperandRecord(spare),
                                SOperandRecord(spare), viewIndex, g_cAllChannels, resolved, SOperandRecord(spare),
                                SOperandRecord(spare), SOperandRecord(spare), pixelMask));
        for (uint32_t pair = 0; pair < 2; ++pair)
        {
            // Part 0 fills x and y, part 1 fills z and w. Both pairs are taken out of `half`
            // before the next read replaces it.
            const uint32_t channel = 2 * part + pair;
            // With 0x1234 in the low value and 0xABCD in the high one, the shift gives 0xABCD0000
            // and the add 0xABCD1234. The shifted value ends in sixteen zero bits, so the add
            // joins the two without a carry.
            TARN_TRY(EmitBinary(IR_OPCODE::SHL, COperandRef::InitWithSwizzle(shifted, channel), {},
                                InitOperandRecordReplicated(&half, pairs[pair].high), SOperandRecord::InitImmediateBits(16)));
            TARN_TRY(EmitBinary(IR_OPCODE::ADD_I32, COperandRef::InitWithSwizzle(result, channel), {},
                                InitOperandRecordReplicated(&shifted, channel),
                                InitOperandRecordReplicated(&half, pairs[pair].low)));
        }
    }
    return scope.Status();
}

} // namespace TARN
