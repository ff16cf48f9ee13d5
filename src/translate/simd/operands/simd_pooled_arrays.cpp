// Indexed IL temporary arrays that the declarations keep in memory. Each array has a place in the memory of arrays, where
// component c of element o of instance i, row w lies at register row base + (c + 4 o) x instances x rows + rows x i + w;
// a per-lane read or write reaches it through each lane's own dword offset, plus the index scaled to whole elements.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/simd/simd_translator.h"

namespace TARN
{

ErrorCode CSimdTranslator::ComputeArrayAddress(uint8_t flags, uint32_t entry, const SShaderSourceRegisterToken* index,
                                               int32_t indexOffset, bool isByteIndexed, uint32_t channel,
                                               CIRInstructionList& block, std::optional<SIndexRange> range)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const uint32_t instances = map.GetInstanceCount();
    std::array<uint32_t, 2> addresses = {};
    for (uint32_t instance = 0; instance < instances; ++instance)
        addresses[instance] = map.GetAddressRegister(entry, instance);
    TARN_TRY(EmitIndexStep(flags, IR_OPCODE::LANE_ID, addresses, 0, block));
    if (index)
    {
        // An element is four components of every instance and row; a byte index counts a quarter of a component.
        const uint32_t stride = (isByteIndexed ? 2 : 32) * instances * map.GetRowCount();
        TARN_TRY(LoadIndexRegister(flags, entry + 2, *index, indexOffset, channel, block));
        if (range)
            TARN_TRY(ClampIndex(flags, entry + 2, *range, block));
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            const SIRRegister address = IRRegister(addresses[instance]);
            CRefPtr<CIRAluInstruction> made;
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Alu(IR_OPCODE::MAD_I32, address, IRRegister(map.GetAddressRegister(entry + 2, instance)),
                              IRImmediate(stride), address, &made));
            // The multiply's intermediate takes a register of its own.
            made->SetDestinationRegister(1, map.NewRegister());
            Finish(made.Get(), {.flags = flags});
        }
    }
    if (GetStage() == SHADER_TYPE::COMPUTE)
        TARN_TRY(InitAddressRegister(entry + 1, block));
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::ReadPooledArrayElement(uint8_t flags, CHANNEL_REGISTER kind, uint32_t operand, uint32_t channel,
                                                  uint32_t array, uint32_t offset, uint32_t component,
                                                  const SShaderSourceRegisterToken* index, int32_t indexOffset,
                                                  bool isByteIndexed, CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    const uint32_t entry = kind == CHANNEL_REGISTER::ADDRESS ? operand : 0;
    const uint32_t base = map.GetArrayMemorySlot(array) + (component + 4 * offset) * instances * rows;
    TARN_TRY(ComputeArrayAddress(flags, entry, index, indexOffset, isByteIndexed, channel, block));
    const bool isCompute = GetStage() == SHADER_TYPE::COMPUTE;
    const SIRRegister memory = IRRegister(isCompute ? map.GetAddressRegister(entry + 1, 0) : map.GetCachedRegister1());
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Move(IR_OPCODE::LOAD_STATELESS_PER_LANE, {IRRegister(GetChannelRegister(kind, operand, channel, instance))},
                           {memory, IRRegister(map.GetAddressRegister(entry, instance)), IRImmediate(base + rows * instance)},
                           &made));
        // Reads are ordered after the writes of the arrays that came before them.
        made->AccessCounters().counterA = GetIndexedTemporaryWriteCount();
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::WritePooledArrayElement(uint8_t flags, uint32_t destination, uint32_t channel, uint32_t array,
                                                   uint32_t offset, uint32_t component, const SShaderSourceRegisterToken* index,
                                                   int32_t indexOffset, bool isByteIndexed, CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    const uint32_t base = map.GetArrayMemorySlot(array) + (component + 4 * offset) * instances * rows;
    // The index is clamped to the array, so that a write never reaches the memory of another array or of another thread.
    TARN_TRY(ComputeArrayAddress(flags, 0, index, indexOffset, isByteIndexed, channel, block,
                                 GetWritableRange(array, offset, component, isByteIndexed)));
    const bool isCompute = GetStage() == SHADER_TYPE::COMPUTE;
    const SIRRegister memory = IRRegister(isCompute ? map.GetAddressRegister(1, 0) : map.GetCachedRegister1());
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        CountIndexedTemporaryWrite();
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Move(IR_OPCODE::STORE_STATELESS_PER_LANE, {},
                           {memory, IRRegister(map.GetAddressRegister(0, instance)),
                            IRRegister(map.GetDestinationChannelRegister(destination, channel, instance)),
                            IRImmediate(base + rows * instance)},
                           &made));
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

} // namespace TARN
