// The LoomB vec4 atomics on views and the view counter: one data-port message each. An atomic without a result is a write
// message; one that returns the old value, and the counter, read it back into the second destination row, from where it is
// moved to the IL destination.
#include "compiler/shader/shader.h"
#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/vec4_memory/vec4_memory_access_instruction.h"
#include "ir/kinds/vec4_memory/vec4_memory_write_instruction.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

/// How an atomic addresses its view.
struct SVec4AtomicAccess
{
    MEMORY_ACCESS_CLASS selector = MEMORY_ACCESS_CLASS::NONE;
    uint32_t coordinates = 0;
    /// The channels of the IL address that an atomic without a result loads.
    SHADER_MASK addressMask = SHADER_MASK::X;
    SHADER_RESOURCE_RETURN_TYPE returnType = g_cUndeclaredReturnType;
    SHADER_RESOURCE_TYPE shape = SHADER_RESOURCE_TYPE::NONE;
    /// A one-dimensional array whose slice the message reads from z.
    bool isSliceInZ = false;
};

/// The view of an atomic: its binding, the root address that binds it, if one does, and how the atomic addresses it.
struct SVec4AtomicView
{
    SRegisterReference reference;
    SOperandDescriptor root;
    bool isBound = false;
    SVec4AtomicAccess access;
};

namespace
{

using enum IR_OPCODE;

/// The counter's binding-table index must fit its field.
constexpr uint32_t g_cCounterBindableViews = 256;

/// The destination row that receives an atomic's old value.
constexpr uint32_t g_cResultRow = 1;

bool IsMultisampleAtomic(IL_OPCODE opcode)
{
    return opcode >= IL_OPCODE::ATOMIC_AND_RETURN_MS && opcode <= IL_OPCODE::ATOMIC_EXCHANGE_RETURN_MS;
}

} // namespace

ErrorCode CVec4TranslatorLoomB::ClassifyAtomicAccess(uint32_t view, bool isBound, bool isMultisample,
                                                     SVec4AtomicAccess& access) const
{
    using RT = SHADER_RESOURCE_RETURN_TYPE;
    access.returnType = GetViewReturnType(view);
    if (isBound || access.returnType == RT::RAW)
    {
        access.selector = MEMORY_ACCESS_CLASS::RAW;
        access.coordinates = 0;
        access.addressMask = access.returnType == RT::RAW ? SHADER_MASK::X : SHADER_MASK::XY;
        return ErrorCode::Ok();
    }
    if (access.returnType == RT::STRUCTURED)
    {
        access.selector = MEMORY_ACCESS_CLASS::STRUCTURED;
        access.coordinates = 0;
        access.addressMask = SHADER_MASK::XY;
        return ErrorCode::Ok();
    }
    if (access.returnType < RT::FLOAT || access.returnType > RT::SINT)
        return TARN_FAIL("an atomic on a view without a format");
    access.selector = MEMORY_ACCESS_CLASS::TYPED;
    access.shape = GetViewResourceType(view);
    const std::optional<SVec4TypedAddress> typed = ClassifyTypedAddress(access.shape, isMultisample);
    if (!typed)
        return TARN_FAIL(isMultisample ? "a multisampled atomic on a view that is not two-dimensional"
                                       : "an atomic on a view of a shape without one");
    access.coordinates = typed->coordinates;
    access.addressMask = typed->addressMask;
    access.isSliceInZ = typed->isSliceInZ;
    return ErrorCode::Ok();
}

ErrorCode CVec4TranslatorLoomB::ResolveAtomicView(const CShaderInstruction& il, uint32_t destination, bool isMultisample,
                                                  SVec4AtomicView& target)
{
    TARN_TRY(ResolveResourceOperand(il, destination, target.reference));
    const SShaderDestinationRegisterToken& view = il.GetDestinationRegister(destination);
    if (view.type != IL_REGISTER_TYPE::UAV)
        return TARN_FAIL("an atomic on a file other than the views");
    TARN_TRY(ResolveRootAddress(target.reference, target.root, target.isBound));
    return ClassifyAtomicAccess(view.number, target.isBound, isMultisample, target.access);
}

ErrorCode CVec4TranslatorLoomB::TranslateAtomic(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    const SShaderDestinationRegisterToken& view = il.GetDestinationRegister(0);
    SVec4AtomicView target;
    TARN_TRY(ResolveAtomicView(il, 0, false, target));
    const auto& [reference, root, isBound, access] = target;
    const bool isTyped = access.selector == MEMORY_ACCESS_CLASS::TYPED;
    const IR_OPCODE atomic =
        GetAtomicOpcode(opcode, static_cast<uint32_t>(access.selector), access.coordinates, !isTyped && isBound);
    if (atomic == NONE)
        return TARN_FAIL("an atomic without a message for its view");
    // The message has no source for the index of a view chosen at run time: such an atomic is refused rather than sent to
    // the view that the IL register number alone names.
    if (view.hasIndirectRegister != 0)
        return TARN_FAIL("an atomic without a result on a view chosen at run time");

    TARN_TRY(LoadStoreSource(il, 0, access.addressMask, block));
    const uint32_t values = GetOpcodeSourceCount(opcode);
    for (uint32_t value = 1; value < values; ++value)
        TARN_TRY(LoadStoreSource(il, value, SHADER_MASK::X, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const auto scratch = [&](uint32_t entry) { return map.GetBankRegister(0, entry); };
    CRefPtr<CIRVec4MemoryWriteInstruction> made;
    TARN_TRY(CreateWriteMessage(made, atomic, false, isBound, block));
    uint32_t source = 0;
    const auto addSource = [&](const SIROperand& operand) { return CIRSource(operand).Fill(*made, source++); };
    const auto addressSwizzle = static_cast<uint8_t>(il.GetSourceRegister(0).swizzle);
    uint32_t nextFree = values + 1;
    if (!isBound)
    {
        TARN_TRY(addSource(SwizzledSource(scratch(0), access.isSliceInZ ? WithSliceInZ(addressSwizzle) : addressSwizzle)));
    }
    else
    {
        uint32_t base = scratch(0);
        if (access.returnType == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED)
        {
            const SShaderSwizzle swizzle{addressSwizzle};
            TARN_TRY(ComputeStructuredAddress(base, scratch(0), scratch(0), scratch(nextFree++),
                                              swizzle.Select(SHADER_CHANNEL::X), 0, swizzle.Select(SHADER_CHANNEL::Y),
                                              GetResourceStride(view.number, view.type), il, block));
        }
        SIROperand address;
        TARN_TRY(EmitBoundAddressOperand(base, addressSwizzle, root, nextFree, address, block));
        TARN_TRY(addSource(address));
    }
    // The IL names a compare-and-store's comparand before the value to store; the message takes the value as its data and
    // the comparand after it.
    const uint32_t dataSource = values > 2 ? 2 : 1;
    if (values > 1)
        TARN_TRY(addSource(SwizzledSource(scratch(dataSource), il.GetSourceRegister(dataSource).swizzle)));
    if (values > 2)
        TARN_TRY(addSource(SwizzledSource(scratch(1), il.GetSourceRegister(1).swizzle)));
    if (isBound)
        TARN_TRY(AddBoundHeaderSource(root, nextFree, *made, source, block));
    TARN_TRY(FinishViewMessage(*made, view, reference));
    made->SetChannelMask(static_cast<uint32_t>(view.writeMask));
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomB::TranslateAtomicWithResult(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    const SShaderDestinationRegisterToken& result = il.GetDestinationRegister(0);
    const SShaderDestinationRegisterToken& view = il.GetDestinationRegister(1);
    const bool isMultisample = IsMultisampleAtomic(opcode);
    SVec4AtomicView target;
    TARN_TRY(ResolveAtomicView(il, 1, isMultisample, target));
    const auto& [reference, root, isBound, access] = target;
    const IR_OPCODE atomic =
        GetAtomicWithResultOpcode(opcode, static_cast<uint32_t>(access.selector), access.coordinates, isBound);
    if (atomic == NONE)
        return TARN_FAIL("an atomic without a message for its view");
    const bool isDynamic = view.hasIndirectRegister != 0;

    // Address, then the values, each in its scratch register; the multisample forms' third source is the sample index.
    const uint32_t sources = GetOpcodeSourceCount(opcode);
    for (uint32_t source = 0; source < sources; ++source)
        TARN_TRY(LoadStoreSource(il, source, SHADER_MASK::XYZW, block));
    const bool isFullMask = result.writeMask == SHADER_MASK::XYZW;
    if (!isFullMask)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    if (isDynamic)
        TARN_TRY(LoadDestinationOperand(0, il, 1, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const auto scratch = [&](uint32_t entry) { return map.GetBankRegister(0, entry); };
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
    auto addressSwizzle = static_cast<uint8_t>(il.GetSourceRegister(0).swizzle);
    const uint32_t valueCount = isMultisample ? sources - 2 : sources - 1;
    if (isMultisample)
    {
        constexpr uint32_t sampleSource = 2;
        if (access.shape == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY)
        {
            TARN_TRY(
                BuildMultisampleAddress(il, view.number, reference.number, isDynamic, true, g_cResultRow, sampleSource, block));
        }
        else
        {
            TARN_TRY(ir.Vec4Alu(
                VEC4_MOV, IRRegister(scratch(0)).Typed(IR_TYPE::I32).Channels(static_cast<uint8_t>(SHADER_MASK::Z)),
                {IRRegister(scratch(sampleSource)).Channels(static_cast<uint8_t>(il.GetSourceRegister(sampleSource).swizzle))}));
            addressSwizzle = WithSampleInZ(addressSwizzle);
        }
    }

    SVec4MemoryAccess message{.opcode = atomic,
                              .isOneDimensionalArray = access.isSliceInZ,
                              .returnType = access.returnType,
                              .destinationRow = g_cResultRow,
                              .address = Vec4Tokens::Source(scratch(0), {addressSwizzle}),
                              .view = view.number,
                              .binding = &reference,
                              .viewFile = view.type,
                              .isDynamicView = isDynamic,
                              .viewIndex = Vec4Tokens::Source(map.GetGridRegister(g_cResultRow, 0), {0})};
    // A compare-exchange names the comparand first and the value to store second; the message takes the value as its
    // data and the comparand after it.
    const uint32_t dataSource = valueCount >= 2 ? 2 : 1;
    if (valueCount >= 1)
        message.firstValue =
            Vec4Tokens::Source(scratch(dataSource), {static_cast<uint8_t>(il.GetSourceRegister(dataSource).swizzle)});
    if (valueCount >= 2)
        message.secondValue = Vec4Tokens::Source(scratch(1), {static_cast<uint8_t>(il.GetSourceRegister(1).swizzle)});
    TARN_TRY(EmitMemoryAccess(message, il, block));

    // The message gives each vertex the old value in x of its half; every written channel takes it from there.
    const uint32_t loaded = map.GetGridRegister(g_cResultRow, 0);
    const uint32_t written = map.GetGridRegister(0, 0);
    TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(written).Typed(IR_TYPE::F32).Channels(static_cast<uint8_t>(result.writeMask)),
                        {IRRegister(loaded).Channels(0)}));
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

ErrorCode CVec4TranslatorLoomB::TranslateCounter(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    const SShaderDestinationRegisterToken& result = il.GetDestinationRegister(0);
    const SShaderDestinationRegisterToken& view = il.GetDestinationRegister(1);
    SRegisterReference reference;
    TARN_TRY(ResolveResourceOperand(il, 1, reference));
    TARN_TRY(RefusePayloadDescriptor(reference, "a counter of a view bound by a root address"));
    if (view.type != IL_REGISTER_TYPE::UAV)
        return TARN_FAIL("a counter of a file other than the views");
    IR_OPCODE counter = NONE;
    if (opcode == IL_OPCODE::COUNTER_INCREMENT)
        counter = VEC4_COUNTER_INCREMENT;
    else if (opcode == IL_OPCODE::COUNTER_DECREMENT)
        counter = VEC4_COUNTER_DECREMENT;
    else
        return TARN_FAIL("not a counter instruction");
    // Where the stage record asks for it, the counter is kept by a URB atomic.
    const CShader* shader = GetShader();
    if (shader && shader->GetSamplingFlags() != 0)
        counter = counter == VEC4_COUNTER_INCREMENT ? VEC4_COUNTER_INCREMENT_URB : VEC4_COUNTER_DECREMENT_URB;

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    if (rows >= 2)
    {
        TARN_TRY(CombineDestinationRows(0, rows, block));
        TARN_TRY(CombineSourceBanks(rows, block));
    }
    // The counter's message address is 0.
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(rows);
    const uint32_t address = map.GetBankRegister(0, 0);
    TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(address).Typed(IR_TYPE::F32), {IRImmediate(0u)}));

    CRefPtr<CIRVec4MemoryAccessInstruction> made;
    TARN_TRY(CreateVec4MemoryAccessInstruction(made, block.Pool(), counter, GetPlatform(), GetExecutionWidth(), rows, false,
                                               GetStage(), false));
    made->SetCounterFlag();
    const uint32_t loaded = map.GetGridRegister(g_cResultRow, 0);
    TARN_TRY(CIRDestination(IRRegister(loaded)).Fill(*made, 0));
    NumberScratchDestinations(*made);
    TARN_TRY(CIRSource(SwizzledSource(address, SShaderSwizzle().value)).Fill(*made, 0));
    made->SetResourceKind(view.type);
    if (view.number < g_cCounterBindableViews)
        (void)made->SetSurfaceIndex(view.number);
    made->SetResourceRangeIndex(reference.number);
    TARN_TRY(block.AppendInstruction(std::move(made)));

    const uint32_t written = map.GetGridRegister(0, 0);
    if (result.writeMask == SHADER_MASK::X)
        TARN_TRY(ir.Rows(1).Copy(IRRegister(written), IRRegister(loaded)));
    else
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(written).Typed(IR_TYPE::F32).Channels(static_cast<uint8_t>(result.writeMask)),
                            {IRRegister(loaded).Channels(0)}));
    if (rows >= 2)
    {
        TARN_TRY(SplitSourceBanks(rows, block));
        TARN_TRY(SplitDestinationRows(0, rows, block));
    }
    return TranslateDestinationOperand(0, il, 0, block, result.writeMask);
}

} // namespace TARN
