// LoomA's loads from raw and structured read-only buffers: one vec4 buffer read of the address sources, its result moved into
// the destination through the resource operand's swizzle. A value of two rows is joined before the read and split after.
#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/vec4_memory/vec4_buffer_load_instruction.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// The binding-table indices that a resource number can name.
constexpr uint32_t g_cBindingTableSize = 256;

} // namespace

// Operands go into bank registers, the read fills a scratch grid register, and a move carries the
// value into the result register that TranslateDestinationOperand stores. An opcode other than the
// two buffer loads, or a last source that is no resource, returns an error before anything is put
// into the block.
ErrorCode CVec4TranslatorLoomA::TranslateBufferLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::LOAD_RAW && opcode != IL_OPCODE::LOAD_STRUCTURED)
        return TARN_FAIL("a buffer load of another form");
    const IR_OPCODE read =
        opcode == IL_OPCODE::LOAD_RAW ? IR_OPCODE::VEC4_LOAD_BUFFER_RAW : IR_OPCODE::VEC4_LOAD_BUFFER_STRUCTURED;
    const uint32_t sources = GetOpcodeSourceCount(opcode);
    // The resource is the last source, so its index is also the count of address sources in front
    // of it.
    const uint32_t resourceSource = sources - 1;
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(resourceSource);

    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, resourceSource, reference));
    if (resource.type != IL_REGISTER_TYPE::RESOURCE)
        return TARN_FAIL("a buffer load from a file other than the resources");
    const bool isIndexed = resource.hasIndirectRegister != 0;
    // A resource named by number alone has no register value to load, so the loop takes in the
    // resource operand just when it is indexed. With three sources it loads 0 and 1, and also 2
    // for an indexed resource.
    for (uint32_t source = 0; source < (isIndexed ? sources : resourceSource); ++source)
    {
        SHADER_MASK mask = SHADER_MASK::XYZW;
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
    }
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    // The final store covers four channels, so under a partial mask the result register must
    // already hold the old value.
    if (destination.writeMask != SHADER_MASK::XYZW)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(1);
    // A register apart from the result: the swizzled move below can then read four intact channels
    // while the result keeps its old ones.
    const uint32_t loaded = map.GetGridRegister(1, 0);
    const auto rowRegister = [&](uint32_t row) { return IRRegister(map.GetGridRegister(1, row)); };
    if (rows == 2)
        TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, IRRegister(loaded), {rowRegister(0), rowRegister(1)}, 1));

    CRefPtr<CIRVec4BufferLoadInstruction> made;
    TARN_TRY(CreateVec4BufferLoadInstruction(made, block.Pool(), read, GetExecutionWidth(), rows, isIndexed));
    TARN_TRY(CIRDestination(IRRegister(loaded)).Fill(*made, 0));
    for (uint32_t source = 0; source < resourceSource; ++source)
    {
        const auto swizzle = static_cast<uint8_t>(il.GetSourceRegister(source).swizzle);
        TARN_TRY(CIRSource(IRRegister(map.GetBankRegister(0, source)).Channels(swizzle)).Fill(*made, source));
    }
    if (isIndexed)
    {
        // The resource's index, one value for every lane, read through the resource operand's swizzle.
        SIROperand index = SIROperand::MakeSource(map.GetBankRegister(0, resourceSource));
        index.SetSwizzle(static_cast<uint8_t>(resource.swizzle));
        index.SetReplicated();
        TARN_TRY(CIRSource(index).Fill(*made, made->GetSurfaceSourceIndex()));
    }
    // Number 255 is the last to set the surface index; from 256 on it stays unset. The range index
    // below is set either way.
    if (resource.number < g_cBindingTableSize)
        made->SetSurfaceIndex(resource.number);
    made->SetResourceRangeIndex(reference.number);
    TARN_TRY(ir.Insert(made));
    if (rows == 2)
        TARN_TRY(ir.Split(IR_OPCODE::SPLIT_HALVES, {rowRegister(0), rowRegister(1)}, IRRegister(loaded), 1));

    // The loaded value into the destination through the resource's swizzle.
    const uint32_t result = map.GetGridRegister(0, 0);
    // A plain copy can neither reorder nor skip channels, so it needs a full mask and the identity
    // swizzle. Otherwise the masked move does both: with mask x and swizzle yxwz, the loaded y
    // lands in the result's x.
    if (destination.writeMask == SHADER_MASK::XYZW && resource.swizzle == g_cIdentitySwizzle)
        TARN_TRY(ir.Move(IR_OPCODE::COPY, {IRRegister(result)}, {IRRegister(loaded)}));
    else
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV,
                            IRRegister(result).Channels(static_cast<uint8_t>(destination.writeMask)).Typed(IR_TYPE::F32),
                            {IRRegister(loaded).Channels(static_cast<uint8_t>(resource.swizzle))}));
    // The full mask is right even for a partial IL mask, since the channels outside it hold the
    // old value loaded above.
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

} // namespace TARN
