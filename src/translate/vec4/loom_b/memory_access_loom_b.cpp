// The LoomB vec4 memory-access message that the typed view loads and the atomics with a result share: one data-port message
// that reads, or changes and reads, the element of a view at the address of each lane.
#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/vec4_memory/vec4_memory_access_instruction.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// View numbers that the message's binding-table index can name.
constexpr uint32_t g_cBindableViews = 256;

} // namespace

// Copies the selector of the second field into the third, for messages that expect the slice of a
// one-dimensional array in z although the shader gives it in y. The swizzle 0xE4 (x, y, z, w)
// becomes 0xD4 (x, y, y, w).
uint8_t CVec4TranslatorLoomB::WithSliceInZ(uint8_t swizzle)
{
    constexpr uint32_t fieldBits = 2, second = 1, third = 2;
    const uint32_t selector = (swizzle >> (second * fieldBits)) & 3;
    return static_cast<uint8_t>((swizzle & ~(3u << (third * fieldBits))) | selector << (third * fieldBits));
}

// Only the low eight bits of the swizzle are kept, four selectors of two bits each.
SIROperand CVec4TranslatorLoomB::SwizzledSource(uint32_t registerNumber, uint32_t swizzle)
{
    SIROperand operand = SIROperand::MakeSource(registerNumber);
    operand.SetSwizzle(static_cast<uint8_t>(swizzle));
    return operand;
}

// Emits the message with its sources in a fixed order: address, up to two values, dynamic view
// index, header. The operands must already be in the registers that the access names, since
// nothing is loaded here.
ErrorCode CVec4TranslatorLoomB::EmitMemoryAccess(const SVec4MemoryAccess& access, const CShaderInstruction& il,
                                                 CIRInstructionList& block)
{
    SOperandDescriptor root;
    bool isBound = false;
    // Without a binding isBound stays false, and the access takes the path of an ordinary view.
    if (access.binding)
        TARN_TRY(ResolveRootAddress(*access.binding, root, isBound));
    // First scratch entry beyond the instruction's own operands, handed out to the address
    // computation and then to the header.
    uint32_t nextFree = GetOpcodeSourceCount(il.GetOpcode()) + 1;

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    // The message names only the first register of the destination row, so several rows are joined
    // into that wide register first. A single row needs no regrouping, and the helper would refuse
    // it.
    if (rows >= 2)
        TARN_TRY(CombineDestinationRows(access.destinationRow, rows, block));
    CRefPtr<CIRVec4MemoryAccessInstruction> made;
    TARN_TRY(CreateVec4MemoryAccessInstruction(made, block.Pool(), access.opcode, GetPlatform(), GetExecutionWidth(), rows,
                                               access.isDynamicView, GetStage(), isBound));
    TARN_TRY(CIRDestination(IRRegister(map.GetGridRegister(access.destinationRow, 0))).Fill(*made, 0));
    NumberScratchDestinations(*made);

    uint32_t source = 0;
    const auto addSource = [&](const SIROperand& operand) { return CIRSource(operand).Fill(*made, source++); };
    const auto addressSwizzle = static_cast<uint8_t>(access.address.swizzle);
    if (!isBound)
    {
        // The caller sets the one-dimensional-array flag only where the context asks for the slice in z.
        TARN_TRY(addSource(
            SwizzledSource(access.address.number, access.isOneDimensionalArray ? WithSliceInZ(addressSwizzle) : addressSwizzle)));
    }
    else
    {
        // A structured element's byte address is index × stride + offset, from the address's first two channels.
        uint32_t base = map.GetBankRegister(0, 0);
        if (access.returnType == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED)
        {
            const SShaderSwizzle swizzle{addressSwizzle};
            // With index 3, a stride of 16 and offset 4 the byte address is 3 × 16 + 4 = 52. The
            // swizzle decides which channels hold index and offset.
            TARN_TRY(ComputeStructuredAddress(base, access.address.number, access.address.number,
                                              map.GetBankRegister(0, nextFree++), swizzle.Select(SHADER_CHANNEL::X), 0,
                                              swizzle.Select(SHADER_CHANNEL::Y), GetResourceStride(access.view, access.viewFile),
                                              il, block));
        }
        SIROperand address;
        TARN_TRY(EmitBoundAddressOperand(base, addressSwizzle, root, nextFree, address, block));
        TARN_TRY(addSource(address));
    }
    // An unused value has the type NONE and takes no source slot, so what follows moves up.
    for (const SShaderSourceRegisterToken* value : {&access.firstValue, &access.secondValue})
    {
        if (value->type != IL_REGISTER_TYPE::NONE)
            TARN_TRY(addSource(SwizzledSource(value->number, static_cast<uint8_t>(value->swizzle))));
    }

    made->SetResourceKind(access.viewFile);
    // A view chosen at run time keeps its number on the message only if it is a UAV.
    const bool bindsView = !access.isDynamicView || access.viewFile == IL_REGISTER_TYPE::UAV;
    if (bindsView && access.view < g_cBindableViews)
        (void)made->SetSurfaceIndex(access.view);
    // Falls back to 0 where the view is not named on the message or the access has no binding.
    made->SetResourceRangeIndex(bindsView && access.binding ? access.binding->number : 0);
    if (access.isDynamicView)
        TARN_TRY(addSource(SwizzledSource(access.viewIndex.number, static_cast<uint8_t>(access.viewIndex.swizzle))));
    if (isBound)
        TARN_TRY(AddBoundHeaderSource(root, nextFree, *made, source, block));
    made->SetDataType(access.returnType);
    // The message is moved into the block here, so all its sources and settings must be complete.
    // The split below has to follow it, because it takes apart the register that the message
    // writes.
    TARN_TRY(block.AppendInstruction(std::move(made)));
    if (rows >= 2)
        TARN_TRY(SplitDestinationRows(access.destinationRow, rows, block));
    return ErrorCode::Ok();
}

} // namespace TARN
