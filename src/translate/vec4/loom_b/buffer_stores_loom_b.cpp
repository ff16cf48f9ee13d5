// The LoomB vec4 stores to views: one data-port write of each lane's value at its address. A typed view is addressed by its
// coordinates, a raw buffer by a byte address, a structured buffer by element index and byte offset; a buffer bound by a root
// address is written raw at the byte address that the message computes from it.
#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/vec4_memory/vec4_memory_write_instruction.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

} // namespace

// Replaces the third two-bit field of a swizzle, bits 4 and 5, with the selector of z and keeps
// the other three fields. The field may select another channel in the source shader, while the
// sample index sits in z of the scratch register. With z encoded as 2, the swizzle 0x44 (x, y, x,
// y) becomes 0x64 (x, y, z, y).
uint8_t CVec4TranslatorLoomB::WithSampleInZ(uint8_t swizzle)
{
    constexpr uint32_t fieldBits = 2, third = 2;
    const auto z = static_cast<uint32_t>(SHADER_CHANNEL::Z);
    return static_cast<uint8_t>((swizzle & ~(3u << (third * fieldBits))) | z << (third * fieldBits));
}

// The leading 0 is the bank: source n of a store is loaded for bank 0, and the store methods read
// it back from GetBankRegister(0, n). The two must stay in step.
ErrorCode CVec4TranslatorLoomB::LoadStoreSource(const CShaderInstruction& il, uint32_t source, SHADER_MASK channels,
                                                CIRInstructionList& block)
{
    return TranslateSourceOperand(0, il, source, &channels, block);
}

// Both flags are fixed when the message is created, so a caller that passes true must later fill
// the matching source: the dynamic index, the header, or both. The message comes back with its
// scratch destinations numbered but without sources, and it is not yet in the block.
ErrorCode CVec4TranslatorLoomB::CreateWriteMessage(CRefPtr<CIRVec4MemoryWriteInstruction>& made, IR_OPCODE opcode,
                                                   bool hasDynamicIndex, bool hasHeaderSource, CIRInstructionList& block)
{
    TARN_TRY(CreateVec4MemoryWriteInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(),
                                              GetVec4RegisterMap().GetRowCount(), false, hasDynamicIndex, hasHeaderSource));
    NumberScratchDestinations(*made);
    return ErrorCode::Ok();
}

// Works on a message that the caller still owns, so it has to run before AppendInstruction takes
// the message by move.
ErrorCode CVec4TranslatorLoomB::FinishViewMessage(CIRVec4MemoryWriteInstruction& made,
                                                  const SShaderDestinationRegisterToken& view,
                                                  const SRegisterReference& reference)
{
    made.SetResourceKind(view.type);
    // A view numbered past the binding table's reach keeps no index.
    (void)made.SetSurfaceIndex(view.number);
    // The range index comes from the resolved reference, not from the view number in the token, so
    // the two can differ.
    made.SetResourceRangeIndex(reference.number);
    return ErrorCode::Ok();
}

// Checks the view first, then loads the operands into scratch registers, places the sample index
// for multisample views, and last builds the message. The source order is address, value, then the
// dynamic index if there is one. All refusals of a view come before the first load, so a refused
// store leaves no operand loads behind from here.
ErrorCode CVec4TranslatorLoomB::TranslateTypedStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::STORE_TYPED && opcode != IL_OPCODE::STORE_TYPED_MS)
        return TARN_FAIL("not a typed store");
    const bool isMultisample = opcode == IL_OPCODE::STORE_TYPED_MS;
    const SShaderDestinationRegisterToken& view = il.GetDestinationRegister(0);
    SRegisterReference reference;
    TARN_TRY(ResolveResourceOperand(il, 0, reference));
    TARN_TRY(RefusePayloadDescriptor(reference, "a typed store to a view bound by a root address"));
    if (view.type != IL_REGISTER_TYPE::UAV)
        return TARN_FAIL("a typed store to a file other than the views");
    // The format is taken from what is known of the view, not from the instruction. It decides
    // whether the store is possible and later becomes the data type of the message.
    const SHADER_RESOURCE_RETURN_TYPE returnType = GetViewReturnType(view.number);
    if (!IsTypedReturnType(returnType))
        return TARN_FAIL("a typed store to a view without a typed format");
    const SHADER_RESOURCE_TYPE shape = GetViewResourceType(view.number);
    const std::optional<SVec4TypedAddress> form = ClassifyTypedAddress(shape, isMultisample);
    if (!form)
        return TARN_FAIL("a typed store to a view of a shape without one");
    // Relies on the typed store opcodes following one another by coordinate count, starting at
    // one: three coordinates give the opcode two after VEC4_STORE_TYPED_1D. An opcode inserted
    // between them would break this sum.
    const auto store = static_cast<IR_OPCODE>(static_cast<uint32_t>(VEC4_STORE_TYPED_1D) + form->coordinates - 1);
    // A two-dimensional view's sample index is moved into z after the coordinates.
    const bool isSampleInZ = isMultisample && shape == SHADER_RESOURCE_TYPE::TEXTURE_2D;
    // Only x and y are loaded when z is to receive the sample index.
    const SHADER_MASK coordinates = isSampleInZ ? SHADER_MASK::XY : form->addressMask;
    const bool isDynamic = view.hasIndirectRegister != 0;

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const auto scratch = [&](uint32_t entry) { return map.GetBankRegister(0, entry); };
    TARN_TRY(LoadStoreSource(il, 0, coordinates, block));
    // All four channels are loaded, and this path sets no channel mask on the message, unlike the
    // buffer store.
    TARN_TRY(LoadStoreSource(il, 1, SHADER_MASK::XYZW, block));
    if (isDynamic)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    if (isMultisample)
    {
        constexpr uint32_t sampleSource = 2;
        TARN_TRY(LoadStoreSource(il, sampleSource, SHADER_MASK::XYZW, block));
        // In an array view z already carries the slice, so the sample index cannot simply be moved
        // there and the address is built by a separate method.
        if (shape == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY)
        {
            TARN_TRY(BuildMultisampleAddress(il, view.number, reference.number, isDynamic, true, 0, sampleSource, block));
        }
        else
        {
            const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
            // Writes z alone, so the x and y loaded before stay intact. The sample operand is read
            // through its own swizzle here, which is why the message's address swizzle must then
            // name z directly.
            TARN_TRY(ir.Vec4Alu(
                VEC4_MOV, IRRegister(scratch(0)).Typed(IR_TYPE::I32).Channels(static_cast<uint8_t>(SHADER_MASK::Z)),
                {IRRegister(scratch(sampleSource)).Channels(static_cast<uint8_t>(il.GetSourceRegister(sampleSource).swizzle))}));
        }
    }

    CRefPtr<CIRVec4MemoryWriteInstruction> made;
    TARN_TRY(CreateWriteMessage(made, store, isDynamic, false, block));
    uint32_t source = 0;
    // Fills the next free source slot and advances the counter, so the order of the calls below is
    // the order of the message's sources.
    const auto addSource = [&](uint32_t registerNumber, uint32_t swizzle) {
        return CIRSource(SwizzledSource(registerNumber, swizzle)).Fill(*made, source++);
    };
    // At most one rewrite of z applies. The sample index takes precedence, then the slice of a
    // form that wants it in z; otherwise the shader's own swizzle stands.
    auto addressSwizzle = static_cast<uint8_t>(il.GetSourceRegister(0).swizzle);
    if (isSampleInZ)
        addressSwizzle = WithSampleInZ(addressSwizzle);
    else if (form->isSliceInZ)
        addressSwizzle = WithSliceInZ(addressSwizzle);
    TARN_TRY(addSource(scratch(0), addressSwizzle));
    TARN_TRY(addSource(scratch(1), il.GetSourceRegister(1).swizzle));
    if (isDynamic)
        TARN_TRY(addSource(map.GetGridRegister(0, 0), SShaderSwizzle().value));
    TARN_TRY(FinishViewMessage(*made, view, reference));
    made->SetDataType(returnType);
    return block.AppendInstruction(std::move(made));
}

// Handles raw and structured stores on one path. An unbound view passes the shader's address
// operands on as they are, while a buffer bound by a root address gets a single computed byte
// address and a header source as well.
ErrorCode CVec4TranslatorLoomB::TranslateBufferStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::STORE_RAW && opcode != IL_OPCODE::STORE_STRUCTURED)
        return TARN_FAIL("not a buffer store");
    const bool isStructured = opcode == IL_OPCODE::STORE_STRUCTURED;
    const SShaderDestinationRegisterToken& view = il.GetDestinationRegister(0);
    SRegisterReference reference;
    TARN_TRY(ResolveResourceOperand(il, 0, reference));
    if (view.type != IL_REGISTER_TYPE::UAV)
        return TARN_FAIL("a buffer store to a file other than the views");
    // Both are filled by ResolveRootAddress; isBound then steers the opcode, the source list and
    // the header flag, which have to agree.
    SOperandDescriptor root;
    bool isBound = false;
    TARN_TRY(ResolveRootAddress(reference, root, isBound));
    // A bound structured buffer does not take the structured opcode, because its index and offset
    // are folded into one byte address further down.
    IR_OPCODE store = VEC4_STORE_RAW;
    if (isStructured && !isBound)
        store = VEC4_STORE_STRUCTURED;
    else if (IsRiqLoomCFlag(isBound))
        store = VEC4_STORE_ADDR64;
    const bool isDynamic = view.hasIndirectRegister != 0;

    // Address (index and offset of a structured element), then the value.
    const uint32_t valueSource = isStructured ? 2 : 1;
    for (uint32_t address = 0; address < valueSource; ++address)
        TARN_TRY(LoadStoreSource(il, address, SHADER_MASK::X, block));
    TARN_TRY(LoadStoreSource(il, valueSource, SHADER_MASK::XYZW, block));
    if (isDynamic)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const auto scratch = [&](uint32_t entry) { return map.GetBankRegister(0, entry); };
    CRefPtr<CIRVec4MemoryWriteInstruction> made;
    // Passing isBound as the header flag reserves the source that AddBoundHeaderSource fills at
    // the end of the bound branch.
    TARN_TRY(CreateWriteMessage(made, store, isDynamic, isBound, block));
    uint32_t source = 0;
    const auto addSource = [&](const SIROperand& operand) { return CIRSource(operand).Fill(*made, source++); };
    const auto scratchSource = [&](uint32_t entry) {
        return SwizzledSource(scratch(entry), il.GetSourceRegister(entry).swizzle);
    };
    const auto dynamicIndex = [&] { return SwizzledSource(map.GetGridRegister(0, 0), SShaderSwizzle().value); };
    if (!isBound)
    {
        // The bound is inclusive, so the value follows the address operands: two sources for a raw
        // store, three for a structured one.
        for (uint32_t entry = 0; entry <= valueSource; ++entry)
            TARN_TRY(addSource(scratchSource(entry)));
        // The structured message has no source for a view chosen at run time.
        if (isDynamic && !isStructured)
            TARN_TRY(addSource(dynamicIndex()));
    }
    else
    {
        // Scratch entries for the address computation start beyond the opcode's source count, so
        // that they do not overwrite the operands loaded above, of which the value is still to be
        // read by the message.
        uint32_t nextFree = GetOpcodeSourceCount(opcode) + 1;
        SIROperand address;
        TARN_TRY(EmitBoundBufferAddress(il, view.number, view.type, isStructured, root, nextFree, address, block));
        // The computed address takes the place of all the shader's address operands, so even a
        // structured store has one address source here.
        TARN_TRY(addSource(address));
        TARN_TRY(addSource(scratchSource(valueSource)));
        if (isDynamic)
            TARN_TRY(addSource(dynamicIndex()));
        // The header comes last, after the optional dynamic index, and takes the slot that the
        // source counter has reached.
        TARN_TRY(AddBoundHeaderSource(root, nextFree, *made, source, block));
    }
    TARN_TRY(FinishViewMessage(*made, view, reference));
    // The value was loaded with all four channels; this mask is what limits the write to those
    // that the shader names. A store to xy leaves the memory of z and w alone.
    made->SetChannelMask(static_cast<uint32_t>(view.writeMask));
    return block.AppendInstruction(std::move(made));
}

} // namespace TARN
