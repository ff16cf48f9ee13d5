// Raw and structured loads and stores of buffers: resources, constant buffers, views and shared memory. The handler forms
// the byte address where it can (a linear structured address, or shared memory at its block's base), chooses the IR
// opcode and fills the request; the memory emitters build the message.
#include "translate/simd/emit/memory_requests.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

// Turns buffer loads and stores into one memory message each, with a load handler and a store
// handler that run through the same stages. Each checks the operand layout, brings index and byte
// offset into temporaries, resolves the buffer operand and binds the pixel mask. The register file
// and whether the resource is held in registers then select an opcode, and the address step
// settles what the message addresses. A load finishes by moving the result into its destination. A
// store ends with the write itself, since nothing is left to put in registers.
ErrorCode CSimdTranslatorLoomA::TranslateBufferLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_OPCODE;
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const IL_OPCODE opcode = il.GetOpcode();
    const bool isStructured = opcode == LOAD_STRUCTURED;
    // UpdateOkBit takes the condition for refusal, so each test names a form the handler can't
    // translate. A load that returns mapping status has a second destination, hence two instead of
    // one.
    scope.UpdateOkBit(il.GetDestinationCount() != (il.ReturnsMappingStatus() ? 2u : 1u));
    scope.UpdateOkBit(opcode != LOAD_RAW && !isStructured);
    scope.UpdateOkBit(il.GetSourceCount() != (isStructured ? 3u : 2u));
    // Structured sources come as element index, byte offset, resource. Raw ones have no index, so
    // offset and resource move down to 0 and 1.
    const uint32_t accessed = isStructured ? 2 : 1;
    const uint32_t offsetSource = isStructured ? 1 : 0;
    const SShaderSourceRegisterToken& resource = GetSourceToken(il, accessed);
    const IL_REGISTER_TYPE file = resource.type;
    const SShaderDestinationRegisterToken& destination = GetDestinationToken(il, 0);
    const auto mask = static_cast<uint32_t>(destination.writeMask);
    // The read can land directly in the result only when the swizzle leaves every written channel
    // in place and there is neither predicate nor saturation to apply.
    const bool isThroughTemporary =
        !IsSwizzleIdentityOnMask(mask, static_cast<uint8_t>(resource.swizzle)) || il.IsPredicated() || destination.saturate != 0;

    CTemporary index(scope, {.components = 1});
    CTemporary offset(scope, {.components = 1});
    CTemporary address(scope, {.components = 1});
    CTemporary resourceIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    CTemporary result(scope), swizzled(scope), spare(scope);
    CTemporary pixelMask(scope, PER_INSTANCE_REGISTER);

    if (isStructured)
        TARN_TRY(LoadSourceComponent(0, 0, index));
    TARN_TRY(LoadSourceComponent(offsetSource, 0, offset));
    // Shared memory and constant buffers load no resource index; a constant buffer is named below
    // by its number as an immediate.
    if (file != IL_REGISTER_TYPE::SHARED_MEMORY && file != IL_REGISTER_TYPE::CONSTANT_BUFFER)
        TARN_TRY(LoadSourceScalar(accessed, resourceIndex));
    SRegisterReference resolved;
    // The checks above are recorded in the scope without returning, so the operand is resolved
    // only if they passed.
    if (scope.IsOk())
        scope.SetStatus(ResolveSourceOperand(il, accessed, resolved));
    const SOperandRecord resourceOperand = file == IL_REGISTER_TYPE::CONSTANT_BUFFER
                                               ? SOperandRecord::InitImmediateBits(resource.number)
                                               : SOperandRecord(resourceIndex);

    // The split has to come before the bind. In a pixel program that may discard, it builds the
    // message headers in the very registers that BindPixelMask then binds. In other stages both
    // calls leave the mask alone.
    TARN_TRY(SplitForInstances());
    BindPixelMask(pixelMask);
    TARN_TRY(PrepareDestination(0, result, &predicate));
    const bool isInRegisters = IsResourceInRegisters(resolved);
    IR_OPCODE irOpcode = GetBufferAccessOpcode(file, opcode, isInRegisters);

    SMemoryReadRequest request{.file = file, .hasAccessMark = HasOrderedAccessMark(il)};
    request.relativeNumber = IsRelativeSource(resource) ? resource.number : 0;
    // The result refers to a temporary, not a copy, and the call also receives the final-address
    // flag and the opcode. The stride test therefore has to follow it, to see the opcode that will
    // be emitted.
    CTemporary& formed = FormBufferAddress(file, resource.number, isStructured, isInRegisters, index, offset, address,
                                           request.isAddressFinal, irOpcode);
    const SOperandRecord stride = irOpcode == IR_OPCODE::LOAD_SHARED_STRUCTURED
                                      ? SOperandRecord::InitImmediateBits(GetResourceStride(resource.number, file))
                                      : SOperandRecord(spare);
    // Through a temporary the read takes the channels that the swizzle moves into the written ones.
    CTemporary& target = isThroughTemporary ? swizzled : result;
    // For example, a write of x with swizzle zzzz reads z into the temporary, and the move below
    // carries it to x. With no temporary the swizzle is the identity on the mask, so the mask
    // itself serves.
    const SShaderSwizzle selection = {static_cast<uint8_t>(resource.swizzle)};
    const uint32_t read = static_cast<uint32_t>(selection.ReadMask(destination.writeMask));
    TARN_TRY(EmitMemoryRead(irOpcode, COperandRef::InitWithSwizzleByte(target, isThroughTemporary ? read : mask), request,
                            SOperandRecord(formed), SOperandRecord(offset), SOperandRecord(spare), resourceOperand, mask,
                            resolved, SOperandRecord(spare), stride, SOperandRecord(spare), SOperandRecord(pixelMask)));
    // The read request is given no predicate or saturation, so the destination is built from the
    // instruction again for this move, which also applies the swizzle.
    if (isThroughTemporary)
        TARN_TRY(EmitMov(DestinationOf(il, 0, result), {}, SOperandRecord(&swizzled, static_cast<uint8_t>(resource.swizzle)),
                         IR_TYPE::F32));
    return StoreDestination(result);
}

// Stores take the view as destination 0 and the value as the last source. The order follows the
// load's: operands first, then the pixel mask, opcode and address.
ErrorCode CSimdTranslatorLoomA::TranslateBufferStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    using enum IL_OPCODE;
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const IL_OPCODE opcode = il.GetOpcode();
    const bool isStructured = opcode == STORE_STRUCTURED;
    // A predicated store is refused here, whereas a load accepts a predicate and handles it
    // through its temporary.
    scope.UpdateOkBit(il.GetDestinationCount() != 1 || il.IsPredicated());
    scope.UpdateOkBit(opcode != STORE_RAW && !isStructured);
    scope.UpdateOkBit(il.GetSourceCount() != (isStructured ? 3u : 2u));
    const uint32_t offsetSource = isStructured ? 1 : 0;
    const uint32_t dataSource = isStructured ? 2 : 1;
    const SShaderDestinationRegisterToken& view = GetDestinationToken(il, 0);
    const auto mask = static_cast<uint32_t>(view.writeMask);
    const uint32_t components = GetStoreComponentCount(mask);

    CTemporary index(scope, {.components = 1});
    CTemporary offset(scope, {.components = 1});
    CTemporary address(scope, {.components = 1});
    CTemporary viewIndex(scope, {.components = 1, .instances = 1, .rows = 1, .hasFixedRegisterFile = true});
    CTemporary data(scope), spare(scope);
    CTemporary pixelMask(scope, PER_INSTANCE_REGISTER);

    if (isStructured)
        TARN_TRY(LoadSourceComponent(0, 0, index));
    TARN_TRY(LoadSourceComponent(offsetSource, 0, offset));
    TARN_TRY(LoadSource(dataSource, data));
    // The view is a destination operand, so its index is bound from channel 0 of that destination
    // instead of being loaded as a source.
    TARN_TRY(BindDestinationChannel(0, viewIndex, 0));
    SRegisterReference resolved;
    if (scope.IsOk())
        scope.SetStatus(ResolveResourceOperand(il, 0, resolved));
    TARN_TRY(SplitForInstances());
    BindPixelMask(pixelMask);
    const bool isInRegisters = IsResourceInRegisters(resolved);
    IR_OPCODE irOpcode = GetBufferAccessOpcode(view.type, opcode, isInRegisters);

    SMemoryWriteRequest request{.file = view.type, .hasAccessMark = HasOrderedAccessMark(il)};
    // Both counts come from the view's write mask, which is also passed on to say which channels
    // are written.
    request.dataComponentCount = components;
    request.sourceCount = components;
    request.writeMask = static_cast<uint8_t>(mask);
    request.relativeNumber = view.hasIndirectRegister != 0 ? view.number : 0;
    CTemporary& formed = FormBufferAddress(view.type, view.number, isStructured, isInRegisters, index, offset, address,
                                           request.isAddressFinal, irOpcode);
    // Only the shared structured opcode carries a stride, as an immediate. Other opcodes get the
    // spare temporary as a placeholder, as do the remaining operands this access does not use.
    const SOperandRecord stride = irOpcode == IR_OPCODE::STORE_SHARED_STRUCTURED
                                      ? SOperandRecord::InitImmediateBits(GetResourceStride(view.number, view.type))
                                      : SOperandRecord(spare);
    return EmitMemoryWrite(irOpcode, request, SOperandRecord(formed), SOperandRecord(offset), SOperandRecord(data),
                           SOperandRecord(viewIndex), view.number, resolved, SOperandRecord(spare), stride, SOperandRecord(spare),
                           SOperandRecord(pixelMask), SOperandRecord(spare));
}

} // namespace TARN
