// The LoomB vec4 loads from raw and structured buffers: one data-port read of the buffer's address (for a structured buffer,
// element index and byte offset) in each lane. The buffer is a read-only resource, a view or, read raw, a constant buffer;
// a buffer bound by a root address is read raw at the byte address that the message computes from it.
#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_memory/vec4_memory_access_instruction.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Buffer numbers that the message's binding-table index can name.
constexpr uint32_t g_cBindableBuffers = 256;

/// The message of a load by the buffer's file; NONE where the file has no such load.
IR_OPCODE SelectBufferLoad(IL_REGISTER_TYPE file, bool isStructured, bool isBound, bool hasWideAddress)
{
    switch (file)
    {
    case IL_REGISTER_TYPE::RESOURCE:
        if (isBound)
            return hasWideAddress ? VEC4_LOAD_RESOURCE_ADDR64 : VEC4_LOAD_RAW_RESOURCE;
        return isStructured ? VEC4_LOAD_STRUCTURED_RESOURCE : VEC4_LOAD_RAW_RESOURCE;
    case IL_REGISTER_TYPE::UAV:
        if (isBound)
            return hasWideAddress ? VEC4_LOAD_ADDR64 : VEC4_LOAD_RAW;
        return isStructured ? VEC4_LOAD_STRUCTURED : VEC4_LOAD_RAW;
    // A constant buffer is read raw only.
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: return isStructured ? NONE : VEC4_LOAD_RAW;
    default: return NONE;
    }
}

} // namespace

ErrorCode CVec4TranslatorLoomB::TranslateBufferLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::LOAD_RAW && opcode != IL_OPCODE::LOAD_STRUCTURED)
        return TARN_FAIL("not a buffer load");
    const bool isStructured = opcode == IL_OPCODE::LOAD_STRUCTURED;
    const uint32_t addressSources = isStructured ? 2 : 1;
    const uint32_t bufferSource = addressSources;
    const SShaderSourceRegisterToken& buffer = il.GetSourceRegister(bufferSource);

    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, bufferSource, reference));
    SOperandDescriptor root;
    bool isBound = false;
    TARN_TRY(ResolveRootAddress(reference, root, isBound));
    const bool hasWideAddress = IsRiqLoomCFlag(isBound);
    const IR_OPCODE load = SelectBufferLoad(buffer.type, isStructured, isBound, hasWideAddress);
    if (load == NONE)
        return TARN_FAIL("a buffer load from a file that has none");
    const bool isDynamic = buffer.hasIndirectRegister != 0;

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const auto scratch = [&](uint32_t entry) { return map.GetBankRegister(0, entry); };
    const auto loadSource = [&](uint32_t source) {
        SHADER_MASK channels = SHADER_MASK::XYZW;
        return TranslateSourceOperand(0, il, source, &channels, block);
    };
    for (uint32_t source = 0; source < addressSources; ++source)
        TARN_TRY(loadSource(source));
    // The buffer's index lands in the scratch register after the addresses.
    if (isDynamic)
        TARN_TRY(loadSource(bufferSource));
    const SHADER_MASK writeMask = il.GetDestinationRegister(0).writeMask;
    const bool isFullMask = writeMask == SHADER_MASK::XYZW;
    // A partial or predicated write keeps the other channels.
    if (!isFullMask || il.IsPredicated())
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    const uint32_t rows = map.GetRowCount();
    if (rows >= 2)
        TARN_TRY(CombineDestinationRows(1, rows, block));
    CRefPtr<CIRVec4MemoryAccessInstruction> made;
    TARN_TRY(CreateVec4MemoryAccessInstruction(made, block.Pool(), load, GetPlatform(), GetExecutionWidth(), rows, isDynamic,
                                               GetStage(), isBound));
    TARN_TRY(CIRDestination(IRRegister(map.GetGridRegister(1, 0))).Fill(*made, 0));
    NumberScratchDestinations(*made);

    uint32_t source = 0;
    const auto addSource = [&](const SIROperand& operand) { return CIRSource(operand).Fill(*made, source++); };
    const auto scratchSource = [&](uint32_t entry, uint8_t swizzle) { return SwizzledSource(scratch(entry), swizzle); };
    uint32_t nextFree = GetOpcodeSourceCount(opcode) + 1;
    if (!isBound)
    {
        for (uint32_t address = 0; address < addressSources; ++address)
            TARN_TRY(addSource(scratchSource(address, static_cast<uint8_t>(il.GetSourceRegister(address).swizzle))));
    }
    else
    {
        SIROperand address;
        TARN_TRY(EmitBoundBufferAddress(il, buffer.number, buffer.type, isStructured, root, nextFree, address, block));
        TARN_TRY(addSource(address));
    }
    if (isDynamic)
    {
        SIROperand index = scratchSource(bufferSource, isBound ? SShaderSwizzle().value : static_cast<uint8_t>(buffer.swizzle));
        index.SetReplicated();
        TARN_TRY(addSource(index));
    }
    if (isBound)
        TARN_TRY(AddBoundHeaderSource(root, nextFree, *made, source, block));

    // The read takes the channels that the buffer's swizzle picks for the written ones, which need not be those written.
    if (const SHADER_MASK readMask = buffer.Swizzle().ReadMask(writeMask); readMask != SHADER_MASK::XYZW)
        made->Destination(0).SetWriteMask(static_cast<uint32_t>(readMask));
    made->SetResourceKind(buffer.type);
    if (buffer.number < g_cBindableBuffers)
        (void)made->SetSurfaceIndex(buffer.number);
    made->SetResourceRangeIndex(reference.number);
    TARN_TRY(block.AppendInstruction(std::move(made)));
    if (rows >= 2)
        TARN_TRY(SplitDestinationRows(1, rows, block));

    // The buffer's swizzle picks from what was read.
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
    const uint32_t loaded = map.GetGridRegister(1, 0);
    const uint32_t result = map.GetGridRegister(0, 0);
    if (isFullMask && !il.IsPredicated() && buffer.swizzle == SShaderSwizzle().value)
        TARN_TRY(ir.Copy(IRRegister(result), IRRegister(loaded)));
    else
    {
        // Under the predicate, read through its swizzle, only this move is controlled.
        CIRBuilder move = ir;
        if (il.IsPredicated())
        {
            TARN_TRY(LoadPredicate(0, il, 0, block));
            move = move.Predicate(IRFlag(map.GetFlagRegister(0)), il.GetPredicateRegister().negate != 0);
        }
        CRefPtr<CIRVec4AluInstruction> moved;
        TARN_TRY(move.Vec4Alu(VEC4_MOV, IRRegister(result).Typed(IR_TYPE::F32).Channels(static_cast<uint8_t>(writeMask)),
                              {IRRegister(loaded).Channels(static_cast<uint8_t>(buffer.swizzle))}, &moved));
        if (il.IsPredicated())
            moved->FlagSource().SetSwizzle(static_cast<uint8_t>(il.GetPredicateRegister().swizzle));
    }
    return TranslateDestinationOperand(0, il, 0, block, writeMask);
}

} // namespace TARN
