// LoomC's constant-buffer reads at per-lane offsets on the product with 64-bit addresses: where the buffer's address lies
// in the payload, each lane's byte offset is widened to 64 bits and added to that address, and the lane reads there.
// Every other request is served as on LoomA.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/access_descriptor.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <bit>

namespace TARN
{
namespace
{

/// The bytes of one constant-buffer element, as a shift.
constexpr uint32_t g_cElementByteShift = 4;

} // namespace

ErrorCode CSimdTranslatorLoomC::ForwardToPathTranslator(SAccessDescriptor& access)
{
    if (!access.block || !access.HasAddressSource() || !IsRiqLoomCFlag(true))
        return CSimdTranslatorLoomB::ForwardToPathTranslator(access);

    CSimdRegisterMap& map = GetSimdRegisterMap();
    // The element index in the units of the finest mode, made a byte offset.
    const uint32_t units = GetModeUnitCount(2);
    const uint32_t unitShift = static_cast<uint32_t>(std::bit_width(units != 0 ? units : 1u)) - 1;
    const uint32_t shift = unitShift < g_cElementByteShift ? g_cElementByteShift - unitShift : 0;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = Ir(*access.block).At(InstanceLanes(instance));
        // The byte offset takes a register for each eight lanes, the 64-bit address two.
        const uint32_t rows = map.GetRowCount();
        const SIRRegister bytes = IRRegister(map.NewRegisters(rows));
        const SIRRegister address = IRRegister(map.NewRegisters(2 * rows));
        CRefPtr<CIRAluInstruction> scaled;
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, bytes, IRRegister(map.GetAddressRegister(access.addressEntry, instance)),
                        IRImmediate(shift), &scaled));
        Finish(scaled.Get(), {.flags = access.flags});
        // The lane reads the element's component, that many dwords past the element's first: its message carries only the
        // address, so the component's bytes go into the offset.
        const uint32_t componentBytes = access.component * static_cast<uint32_t>(sizeof(uint32_t));
        CRefPtr<CIRAluInstruction> offset;
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, bytes, bytes, IRImmediate((access.immediate << g_cElementByteShift) + componentBytes),
                        &offset));
        Finish(offset.Get(), {.flags = access.flags});
        TARN_TRY(ir.Rows(2 * rows).Alu64(IR_OPCODE::U32_TO_U64, {address.Typed(IR_TYPE::U64)}, {bytes}));
        TARN_TRY(ir.Rows(2 * rows).Alu64(IR_OPCODE::ADD_U64, {address.Typed(IR_TYPE::U64)},
                                         {IRElement(access.extraSourceRegister, access.extraSourceElement), address}));

        // The read takes its address from a register rather than from the binding table alone, which its lowering asks
        // to be said.
        CIRDataMovementRef made;
        TARN_TRY(CreateDataMovementInstruction(made, access.block->Pool(), IR_OPCODE::LOAD_CONSTANT_PER_LANE_ADDR64,
                                               GetPlatform(), GetSimdWidth(), access.rows, /*hasHeaderSource=*/true));
        Finish(made.Get(), {.flags = access.flags});
        made->SetResourceIndex(access.bufferRegister);
        made->SetResourceRangeIndex(access.bindingIndex);
        made->SetDestinationRegister(0, map.GetSourceChannelRegister(access.source, access.channel, instance));
        made->Destination(0).SetSelector(access.precision);
        made->Source(0).SetRegister(address.number);
        made->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
        TARN_TRY(Ir(*access.block).Insert(std::move(made)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
