// Atomics on views and shared memory. The target decides the access class, and with it the variant of the IR opcode:
// raw, structured (or raw again where the structured address is formed here), typed by one to three coordinates, or
// shared memory. The atomics without result are memory writes, those that return the old value memory reads.
#include "translate/simd/emit/memory_requests.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include "il/opcode_properties.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// The value that the decrement adds, and that an atomic add of it subtracts one.
constexpr uint32_t g_cMinusOne = 0xFFFFFFFF;

// Tests a range of the enumeration, so it depends on the per-sample opcodes standing together
// between these two; an opcode inserted there counts as per-sample.
bool IsPerSampleAtomic(IL_OPCODE opcode)
{
    return opcode >= ATOMIC_AND_RETURN_MS && opcode <= ATOMIC_EXCHANGE_RETURN_MS;
}

/// Sources of an atomic that returns the old value: the address, the operand values and, per sample, the sample number.
uint32_t GetAtomicWithResultSourceCount(IL_OPCODE opcode)
{
    // The decrement names just its address; LoadAtomicOperands supplies the value to add.
    if (opcode == ATOMIC_DEC_RETURN)
        return 1;
    // Address, comparand, value and sample number. This is asked before the range test below,
    // whose answer is three.
    if (opcode == ATOMIC_CMP_EXCHANGE_RETURN_MS)
        return 4;
    // Three sources mean address, comparand and value for the plain compare-exchange, but address,
    // value and sample number for the per-sample atomics.
    if (opcode == ATOMIC_CMP_EXCHANGE_RETURN || IsPerSampleAtomic(opcode))
        return 3;
    return 2;
}

} // namespace

// Fills in how the target is addressed: its return type, its resource type, its access class and,
// for typed views, its coordinate count. Targets that can't be served are recorded as failures in
// the scope that the calling handler opened, which is why the handlers discard the returned
// status.
ErrorCode CSimdTranslatorLoomA::ClassifyAtomicTarget(const CShaderInstruction& il, uint32_t destination,
                                                     SRegisterReference& resolved, SAtomicTarget& target)
{
    CEmitScope& scope = Scope();
    scope.SetStatus(ResolveResourceOperand(il, destination, resolved));
    // Asked only after a successful resolution, since otherwise the reference has nothing valid to
    // ask about.
    if (scope.IsOk())
        target.isInRegisters = IsResourceInRegisters(resolved);
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    switch (token.type)
    {
    case IL_REGISTER_TYPE::SHARED_MEMORY:
        target.returnType = GetSharedMemoryReturnType(token.number);
        // Shared memory has to be a buffer whose binding is not held in registers. The argument is
        // the failure condition, so true marks the scope as failed.
        scope.UpdateOkBit(target.isInRegisters || GetSharedMemoryResourceType(token.number) != SHADER_RESOURCE_TYPE::BUFFER);
        if (target.returnType == SHADER_RESOURCE_RETURN_TYPE::RAW)
            target.accessClass = MEMORY_ACCESS_CLASS::SHARED_RAW;
        else if (target.returnType == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED)
            target.accessClass = MEMORY_ACCESS_CLASS::SHARED_STRUCTURED;
        else
            scope.UpdateOkBit(true);
        break;
    case IL_REGISTER_TYPE::UAV: {
        target.returnType = GetViewReturnType(token.number);
        target.resourceType = GetViewResourceType(token.number);
        const bool isBuffer = target.resourceType == SHADER_RESOURCE_TYPE::BUFFER;
        if (target.returnType == SHADER_RESOURCE_RETURN_TYPE::RAW)
        {
            target.accessClass = MEMORY_ACCESS_CLASS::RAW;
            scope.UpdateOkBit(!isBuffer);
        }
        else if (target.returnType == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED)
        {
            scope.UpdateOkBit(!isBuffer);
            // A structured view is accessed as raw when linear addressing is preferred or its
            // binding is held in registers. The structure index and offset then have to be
            // combined into one address, which is left to FormAtomicAddress.
            target.accessClass =
                PrefersLinearAddressing() || target.isInRegisters ? MEMORY_ACCESS_CLASS::RAW : MEMORY_ACCESS_CLASS::STRUCTURED;
        }
        else if (IsTypedReturnType(target.returnType))
        {
            target.accessClass = MEMORY_ACCESS_CLASS::TYPED;
            target.coordinates = GetAtomicCoordinateCount(target.resourceType);
            // A count of zero stands for a resource type that has no typed atomic.
            scope.UpdateOkBit(target.coordinates == 0);
        }
        else
            scope.UpdateOkBit(true);
        break;
    }
    default: scope.UpdateOkBit(true); break;
    }
    // Taken from the return type and not from the access class: a structured view that was lowered
    // to raw access above still has an offset in the y of its address, and the handlers load it on
    // the strength of this flag.
    target.isStructured = target.returnType == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED;
    return scope.Status();
}

// Hands the address to the shared forming of buffer addresses and returns the temporary that the
// message must use, which need not be the one that was loaded. The opcode and isAddressFinal go in
// by reference and may be changed, so the caller must have chosen its opcode before this and read
// both afterwards.
CTemporary& CSimdTranslatorLoomA::FormAtomicAddress(const CShaderInstruction& il, uint32_t destination,
                                                    const SAtomicTarget& target, CTemporary& address, CTemporary& offset,
                                                    CTemporary& formed, bool& isAddressFinal, IR_OPCODE& opcode)
{
    // The structure index is the address's x, a raw address the address itself.
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    return FormBufferAddress(token.type, token.number, target.isStructured, target.isInRegisters, address,
                             target.isStructured ? offset : address, formed, isAddressFinal, opcode);
}

// Emits an atomic that returns nothing, as a memory write. The single destination is the target
// itself; the sources are the address, the comparand of a compare-store and the value. The
// operands are loaded before the split into instances, while the pixel mask and the destination
// are bound after it, the same order as in TranslateAtomicWithResult.
ErrorCode CSimdTranslatorLoomA::TranslateAtomic(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const IL_OPCODE opcode = il.GetOpcode();
    const bool takesTwoValues = opcode == ATOMIC_CMP_STORE || opcode == ATOMIC_CMP_STORE_F32;
    // A compare-store has three sources, the other atomics without result have two.
    scope.UpdateOkBit(il.GetDestinationCount() != 1 || il.GetSourceCount() != (takesTwoValues ? 3u : 2u));

    CTemporary address(scope), offset(scope, {.components = 1}), formed(scope, {.components = 1});
    CTemporary first(scope, {.components = 1}), second(scope, {.components = 1});
    CTemporary surface(scope), predicate(scope, {.components = 1, .rows = 1});
    CTemporary empty(scope, {.components = 1});
    CTemporary pixelMask(scope, PER_INSTANCE_REGISTER);

    SRegisterReference resolved;
    SAtomicTarget target;
    (void)ClassifyAtomicTarget(il, 0, resolved, target);
    // The access class, the coordinate count and the place of the binding together select the
    // opcode variant, so the classification has to come first.
    IR_OPCODE irOpcode =
        GetAtomicOpcode(opcode, static_cast<uint32_t>(target.accessClass), target.coordinates, target.isInRegisters);

    // The IL names the comparand before the value to store; the message takes the value as its data and the comparand
    // after it.
    TARN_TRY(LoadSource(0, address));
    // For a compare-store, source 2 is the value and goes to first, while source 1, the comparand,
    // goes to second. Otherwise source 1 is the value.
    TARN_TRY(LoadSourceComponent(takesTwoValues ? 2 : 1, 0, first));
    // A structured address carries the structure index in x and the offset within the structure in
    // y.
    if (target.isStructured)
        TARN_TRY(LoadSourceComponent(0, 1, offset));
    if (takesTwoValues)
        TARN_TRY(LoadSourceComponent(1, 0, second));
    TARN_TRY(SplitForInstances());
    BindPixelMask(pixelMask);
    TARN_TRY(PrepareDestination(0, surface, &predicate));

    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, 0);
    SMemoryWriteRequest request{.file = token.type, .returnType = target.returnType};
    request.isTyped = target.accessClass == MEMORY_ACCESS_CLASS::TYPED;
    // Only typed views have several coordinates; raw, structured and shared memory are addressed
    // by a single value.
    request.coordinateCount = request.isTyped ? target.coordinates : 1;
    request.hasAccessMark = HasOrderedAccessMark(il);
    request.sourceCount = request.isTyped ? target.coordinates : 1;
    // This has to precede the write below, as it completes both the request and the opcode that
    // the write takes.
    CTemporary& at = FormAtomicAddress(il, 0, target, address, offset, formed, request.isAddressFinal, irOpcode);
    // An atomic without a comparand passes the temporary that was never loaded in its place, as do
    // the other operands that this message lacks.
    return EmitMemoryWrite(irOpcode, request, SOperandRecord(at), SOperandRecord(offset), SOperandRecord(first),
                           SOperandRecord(surface), token.number, resolved,
                           takesTwoValues ? SOperandRecord(second) : SOperandRecord(empty), SOperandRecord(empty),
                           SOperandRecord(empty), SOperandRecord(pixelMask), SOperandRecord(empty));
}

/// The temporaries of an atomic with a result, made in this order.
struct SAtomicTemporaries
{
    SAtomicTemporaries(CEmitScope& scope, const STemporaryShape& pixelMaskShape)
        : address(scope), offset(scope, {.components = 1}), formed(scope, {.components = 1}), first(scope, {.components = 1}),
          second(scope, {.components = 1}), sample(scope), folded(scope), result(scope), separate(scope),
          predicate(scope, {.components = 1, .rows = 1}),
          viewIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true}),
          empty(scope, {.components = 1}), pixelMask(scope, pixelMaskShape)
    {
    }

    // C++ initializes members in the order of their declaration, whatever the order of the
    // initializer list. Moving a declaration here therefore changes the order in which the
    // temporaries are made.
    CTemporary address, offset, formed;
    CTemporary first, second;  ///< the value, and the comparand of a compare-exchange
    CTemporary sample, folded; ///< the sample number of a per-sample atomic, and the coordinates that take it
    CTemporary result, separate, predicate;
    CTemporary viewIndex, empty, pixelMask;
};

// Emits an atomic that returns a value, as a memory read. Destination 0 receives the value and
// destination 1 is the target. The value passes through a separate temporary when it has to be
// copied afterwards; the stages in between rework it in place, so their order matters.
ErrorCode CSimdTranslatorLoomA::TranslateAtomicWithResult(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const IL_OPCODE opcode = il.GetOpcode();
    // With 5 in memory, adding 0xFFFFFFFF leaves 4 there and returns the old 5; the second
    // decrement, on the returned value, makes it 4 as well. Starting from 0, both wrap to
    // 0xFFFFFFFF.
    const bool isDecrement = opcode == ATOMIC_DEC_RETURN;
    const bool isPerSample = IsPerSampleAtomic(opcode);
    scope.UpdateOkBit(il.GetDestinationCount() != 2 || il.GetSourceCount() != GetAtomicWithResultSourceCount(opcode));
    // The decrement is an add of -1 whose result is decremented too.
    const IL_OPCODE performed = isDecrement ? ATOMIC_ADD_RETURN : opcode;
    SAtomicTemporaries values(scope, PER_INSTANCE_REGISTER);

    SRegisterReference resolved;
    SAtomicTarget target;
    (void)ClassifyAtomicTarget(il, 1, resolved, target);
    const bool isTyped = target.accessClass == MEMORY_ACCESS_CLASS::TYPED;
    // Per-sample atomics are limited to typed 2D textures and 2D arrays. The count is forced to
    // three even for a plain 2D texture, as z carries the sample number, and this has to happen
    // before the request and the opcode are derived from it.
    if (isPerSample)
    {
        scope.UpdateOkBit(!isTyped || (target.resourceType != SHADER_RESOURCE_TYPE::TEXTURE_2D &&
                                       target.resourceType != SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY));
        target.coordinates = 3;
    }
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, 1);
    SMemoryReadRequest request{.file = token.type, .isTyped = isTyped, .returnType = target.returnType};
    request.coordinateCount = isTyped ? target.coordinates : 1;
    request.hasAccessMark = HasOrderedAccessMark(il);
    // A typed view that is indexed through a register has no surface number known in advance. Its
    // token's number is then passed on as the relative number instead; in every other case that
    // field is 0.
    request.hasImmediateSurface = !(isTyped && token.hasIndirectRegister != 0);
    request.relativeNumber = isTyped && token.hasIndirectRegister != 0 ? token.number : 0;
    IR_OPCODE irOpcode =
        GetAtomicWithResultOpcode(performed, static_cast<uint32_t>(target.accessClass), target.coordinates, target.isInRegisters);
    TARN_TRY(LoadAtomicOperands(il, target, values));

    // A compare-exchange whose comparand is the value it stores changes nothing: it is a read.
    const auto destinationMask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    // Kept apart from the destination's mask, because a read narrows this one to x and the full
    // mask is still needed to spread the value. With a destination of x, y and w, y and w are
    // copied from x after the read.
    uint32_t mask = destinationMask;
    // Take 7 for both comparand and value: a 7 in memory is replaced by 7, and a 3 stays as it is,
    // so either way memory is unchanged and the old value is returned. This can be decided here
    // only when both are immediates.
    const bool isRead = opcode == ATOMIC_CMP_EXCHANGE_RETURN && values.first.IsImmediate() && values.second.IsImmediate() &&
                        values.first.GetImmediate(0) == values.second.GetImmediate(0);
    if (isRead)
    {
        // The read takes the word at the address alone, in channel x: the words after it may lie past the memory's end.
        values.first.Reset();
        values.second.Reset();
        mask = 1u << ChannelIndex(SHADER_CHANNEL::X);
        // Replaces the opcode before FormAtomicAddress runs, so that the address is formed for the
        // read and not for the atomic.
        irOpcode = GetPlainReadOpcode(target.accessClass, target.coordinates, PrefersLinearAddressing());
    }

    TARN_TRY(SplitForInstances());
    BindPixelMask(values.pixelMask);
    TARN_TRY(PrepareDestination(0, values.result, &values.predicate));
    // Only a view has an index to bind; shared memory leaves the temporary as it was made.
    if (token.type == IL_REGISTER_TYPE::UAV)
        TARN_TRY(BindDestinationChannel(1, values.viewIndex, 0));
    CTemporary& at =
        FormAtomicAddress(il, 1, target, values.address, values.offset, values.formed, request.isAddressFinal, irOpcode);
    // Comes after the view index is bound, because folding into a 2D array uses it.
    if (isPerSample)
        TARN_TRY(FoldSampleIntoCoordinates(token.number, target, resolved, values));

    const bool needsWorkaround = isTyped && GetWorkarounds().Has(WORKAROUND::TYPED_ATOMIC_RESULT_VIA_TEMP);
    // The message is given a destination without predicate or saturation, so an instruction that
    // has either needs a final move that applies it.
    const bool isCopiedAfter = il.IsPredicated() || GetDestinationToken(il, 0).saturate != 0;
    CTemporary& written = isCopiedAfter || needsWorkaround ? values.separate : values.result;
    // A per-sample atomic sends the folded coordinates in place of the formed address.
    TARN_TRY(EmitMemoryRead(irOpcode, COperandRef::InitWithSwizzleByte(written, mask), request,
                            SOperandRecord(isPerSample ? values.folded : at), SOperandRecord(values.offset),
                            SOperandRecord(values.first), SOperandRecord(values.viewIndex), mask, resolved,
                            SOperandRecord(values.second), SOperandRecord(values.empty), SOperandRecord(values.empty),
                            SOperandRecord(values.pixelMask)));
    // The read gives the word at the address in channel x, where the atomic gives the old value in every channel that its
    // destination names.
    if (const uint32_t pastX = destinationMask & ~1u; isRead && pastX != 0)
        TARN_TRY(EmitMov(COperandRef::InitWithSwizzleByte(written, pastX), {}, InitOperandRecordReplicated(&written, 0),
                         IR_TYPE::I32));

    // The returned value is decremented before anything copies it.
    if (isDecrement)
        TARN_TRY(EmitBinary(IR_OPCODE::ADD_I32, COperandRef::InitWithSwizzleByte(written, mask), {}, SOperandRecord(written),
                            SOperandRecord::InitImmediateBits(g_cMinusOne)));
    if (needsWorkaround)
        TARN_TRY(CopyTypedAtomicResult(values));
    // The move is typed as float because the destination's saturation is a float clamp; the
    // separate temporary already holds the final value by now.
    if (isCopiedAfter)
        TARN_TRY(EmitMov(DestinationOf(il, 0, values.result), {}, SOperandRecord(values.separate), IR_TYPE::F32));
    return StoreDestination(values.result);
}

// Loads the sources in the roles that the message expects. For the per-sample compare-exchange,
// sources 0 to 3 are address, comparand, value and sample number, and the value lands in first,
// the comparand in second.
ErrorCode CSimdTranslatorLoomA::LoadAtomicOperands(const CShaderInstruction& il, const SAtomicTarget& target,
                                                   SAtomicTemporaries& values)
{
    const IL_OPCODE opcode = il.GetOpcode();
    const bool comparesFirst = opcode == ATOMIC_CMP_EXCHANGE_RETURN || opcode == ATOMIC_CMP_EXCHANGE_RETURN_MS;
    TARN_TRY(LoadSource(0, values.address));
    if (opcode == ATOMIC_DEC_RETURN)
    {
        for (uint32_t marker = 0; marker < 3; ++marker)
            TARN_TRY(EmitRegisterMarker(COperandRef(values.first), {}, 1));
        // The instruction has no value operand, so the -1 that the add needs is made here; it is
        // moved as an integer to keep its bits.
        TARN_TRY(EmitMov(COperandRef(values.first), {}, SOperandRecord::InitImmediateBits(g_cMinusOne), IR_TYPE::I32));
    }
    else
        TARN_TRY(LoadSourceComponent(comparesFirst ? 2 : 1, 0, values.first));
    if (target.isStructured)
        TARN_TRY(LoadSourceComponent(0, 1, values.offset));
    // The comparand, which the IL names first, follows the value in the message.
    if (comparesFirst)
        TARN_TRY(LoadSourceComponent(1, 0, values.second));
    // The sample number is the last source, which is 3 when a comparand is present and 2
    // otherwise.
    if (IsPerSampleAtomic(opcode))
        TARN_TRY(LoadSource(opcode == ATOMIC_CMP_EXCHANGE_RETURN_MS ? 3 : 2, values.sample));
    return ErrorCode::Ok();
}

// Builds the coordinates in a copy, so x and y pass through and the loaded address stays intact;
// its z is still read below for arrays.
ErrorCode CSimdTranslatorLoomA::FoldSampleIntoCoordinates(uint32_t view, const SAtomicTarget& target,
                                                          const SRegisterReference& resolved, SAtomicTemporaries& values)
{
    // The sample number goes into coordinate z; in a 2D array, below the array index.
    TARN_TRY(EmitMov(COperandRef(values.folded), {}, SOperandRecord(values.address), IR_TYPE::I32));
    const COperandRef z = COperandRef::InitWithSwizzle(values.folded, 2);
    // A plain 2D texture has no array index, so z is free to hold the sample number as it is.
    if (target.resourceType == SHADER_RESOURCE_TYPE::TEXTURE_2D)
        return EmitMov(z, {}, InitOperandRecordReplicated(&values.sample, 0), IR_TYPE::I32);
    // In an array z has to carry both numbers, so the array index and the sample number are
    // combined through a load on the view. The view index must have been bound by the caller.
    return EmitMessageLoad(z, values.viewIndex, view, resolved, InitOperandRecordReplicated(&values.address, 2),
                           InitOperandRecordReplicated(&values.sample, 0));
}

ErrorCode CSimdTranslatorLoomA::CopyTypedAtomicResult(SAtomicTemporaries& values)
{
    // The typed atomic's result reaches the destination through a temporary: in the pixel stage under the lanes that
    // run, in the compute stage channel x alone.
    CTemporary lanes(Scope(), {.components = 1, .rows = 1});
    if (GetStage() == SHADER_TYPE::PIXEL)
    {
        TARN_TRY(EmitLaneMaskBits(COperandRef(lanes)));
        TARN_TRY(EmitMov(COperandRef(values.separate), {}, SOperandRecord(values.separate), IR_TYPE::I32));
        COperandRef underLanes = COperandRef(values.result);
        // Lanes that are not running keep what the result register held before.
        underLanes.predicate = &lanes;
        return EmitMov(underLanes, {}, SOperandRecord(values.separate), IR_TYPE::I32);
    }
    if (GetStage() == SHADER_TYPE::COMPUTE)
        return EmitMov(COperandRef::InitWithSwizzle(values.result, 0), {}, SOperandRecord(values.separate), IR_TYPE::I32);
    return ErrorCode::Ok();
}

// Recognizes a counter step on a view: two destinations, the value and the view, and no source.
// The counts are tested first, so the token of destination 1 is read only when that destination
// exists.
bool CSimdTranslatorLoomA::IsViewCounterStep(const CShaderInstruction& il)
{
    const IL_OPCODE opcode = il.GetOpcode();
    return GetOpcodeDestinationCount(il.GetHeader()) == 2 && GetOpcodeSourceCount(opcode) == 0 &&
           (opcode == COUNTER_INCREMENT || opcode == COUNTER_DECREMENT) &&
           GetDestinationToken(il, 1).type == IL_REGISTER_TYPE::UAV;
}

// A coordinate count of zero means that the counter is reached without an address;
// TranslateAtomicCounter tests it to decide whether to load one.
SMemoryReadRequest CSimdTranslatorLoomA::CounterReadRequest(const CShaderInstruction& il) const
{
    return {.file = IL_REGISTER_TYPE::UAV,
            .coordinateCount = UsesCounterAddress(),
            .hasAccessMark = HasOrderedAccessMark(il),
            .keepsOffset = true,
            .hasImmediateSurface = true};
}

// Prepares what a counter step needs before its message: the split into instances, then the pixel
// mask, then both destinations. The view is destination 1 and is prepared without a predicate,
// which belongs to the returned value.
ErrorCode CSimdTranslatorLoomA::PrepareCounterOperands(const CShaderInstruction& il, CTemporary& pixelMask, CTemporary& predicate,
                                                       CTemporary& result, CTemporary& view, SRegisterReference& resolved)
{
    CEmitScope& scope = Scope();
    TARN_TRY(SplitForInstances());
    BindPixelMask(pixelMask);
    TARN_TRY(PrepareDestination(0, result, &predicate));
    TARN_TRY(PrepareDestination(1, view, nullptr));
    // Resolution is attempted only while the scope is still good. Its failure is kept in the scope
    // and the method still returns Ok, so the outcome has to be taken from the scope too.
    if (scope.IsOk())
    {
        scope.SetStatus(ResolveResourceOperand(il, 1, resolved));
        // A counter of a view whose binding is held in registers isn't served.
        scope.UpdateOkBit(IsResourceInRegisters(resolved));
    }
    return ErrorCode::Ok();
}

// Emits the counter step as a memory read whose surface comes from the view, with the value going
// to destination 0.
ErrorCode CSimdTranslatorLoomA::TranslateAtomicCounter(const CShaderInstruction& il, CIRInstructionList& block)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    scope.UpdateOkBit(!IsViewCounterStep(il));
    CTemporary address(scope, {.components = 1});
    CTemporary pixelMask(scope, PER_INSTANCE_REGISTER);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary result(scope), view(scope), empty(scope);

    const SMemoryReadRequest request = CounterReadRequest(il);
    const IR_OPCODE irOpcode = GetIROpcode(il.GetOpcode());
    SRegisterReference resolved;
    TARN_TRY(PrepareCounterOperands(il, pixelMask, predicate, result, view, resolved));
    // Where an address is expected, it is zero.
    if (request.coordinateCount != 0)
        TARN_TRY(EmitMov(COperandRef::InitWithSwizzle(address, 0), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::I32));
    // Opcodes that allocate from the counter take a 1 as their data; the others send no data and
    // pass the temporary that was never loaded.
    const SOperandRecord data = IsCounterAllocOpcode(irOpcode) ? SOperandRecord::InitImmediateBits(1) : SOperandRecord(empty);
    const auto mask = static_cast<uint32_t>(GetDestinationToken(il, 0).writeMask);
    TARN_TRY(EmitMemoryRead(irOpcode, COperandRef::InitWithSwizzleByte(result, mask), request, SOperandRecord(address),
                            SOperandRecord(empty), data, SOperandRecord(view), mask, resolved, SOperandRecord(empty),
                            SOperandRecord(empty), SOperandRecord(empty), SOperandRecord(pixelMask)));
    return StoreDestination(result);
}

} // namespace TARN
