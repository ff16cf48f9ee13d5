// Input and output registers that a run-time index reaches. They can't be mapped one to one onto virtual registers, so the
// SIMD path keeps them in memory and reaches them with per-lane offsets that it computes here. In memory, register r,
// component c, instance i and row w of a value lie at register row E + rows x i + w, with E = (c + 4 r) x instances x rows
// (plus the map's output base offset for outputs); an offset counts 32-bit values.
//
// Small pixel shaders instead gather their indexed inputs into blocks of registers and select from them.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/simd/simd_translator.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{

namespace
{

/// The relative index of a token's indirect register, and the offset that the token adds to it.
int32_t IndexOffsetOf(const SShaderSourceRegisterToken& index, int32_t offset)
{
    return index.hasIndirectOffset ? offset : 0;
}

} // namespace

bool CSimdTranslator::IsOutputInMemory(const CShaderInstruction& il, uint32_t destination) const
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    return token.hasIndirectRegister || IsOutputIndexed(token.number);
}

ErrorCode CSimdTranslator::EmitIndexStep(uint8_t flags, IR_OPCODE opcode, std::span<const uint32_t> registers, uint32_t value,
                                         CIRInstructionList& block)
{
    for (uint32_t instance = 0; instance < m_simdRegisterMap->GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        const SIRRegister target = IRRegister(registers[instance]);
        if (opcode == IR_OPCODE::LANE_ID)
        {
            CRefPtr<CIRDataMovementInstructionLoomA> made;
            TARN_TRY(ir.Move(opcode, {target}, {}, &made));
            Finish(made.Get(), {.flags = flags});
            continue;
        }
        CRefPtr<CIRAluInstruction> made;
        TARN_TRY(ir.Alu(opcode, target, target, IRImmediate(value), &made));
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::AccessIndexedRegisterInMemory(uint8_t flags, const SIndexedRegisterAccess& access,
                                                         CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    // Offsets count dwords: a generation that addresses in larger units scales the lane numbers; one without addressing
    // modes takes them as they are.
    const uint32_t unit = GetModeUnitCount(1);
    TARN_REQUIRE(unit == 0 || (std::has_single_bit(unit) && unit <= 4));
    const uint32_t shift = unit == 0 ? 0 : 2 - static_cast<uint32_t>(std::countr_zero(unit));

    TARN_TRY(EmitIndexStep(flags, IR_OPCODE::LANE_ID, access.laneOffsets, 0, block));
    TARN_TRY(EmitIndexStep(flags, IR_OPCODE::SHL, access.laneOffsets, shift, block));
    if (access.index)
    {
        TARN_TRY(LoadIndexRegister(flags, 0, *access.index, access.indexOffset, access.indexChannel, block));
        // One IL register takes four components of every instance and row.
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            const SIRRegister offsets = IRRegister(access.laneOffsets[instance]);
            CRefPtr<CIRAluInstruction> made;
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Alu(IR_OPCODE::MAD_I32, offsets, IRRegister(map.GetAddressRegister(0, instance)),
                              IRImmediate(32 * instances * rows), offsets, &made));
            // The multiply's intermediate takes a register of its own.
            made->SetDestinationRegister(1, map.NewRegister());
            Finish(made.Get(), {.flags = flags});
        }
    }
    const bool isCompute = GetStage() == SHADER_TYPE::COMPUTE;
    if (isCompute)
        TARN_TRY(InitAddressRegister(1, block));
    const SIRRegister base = IRRegister(isCompute ? map.GetAddressRegister(1, 0) : map.GetCachedRegister1());

    const uint32_t element =
        (access.component + 4 * access.registerNumber) * instances * rows + (access.isOutput ? map.GetOutputBaseOffset() : 0);
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        const SIROperand offset = IRImmediate(element + rows * instance);
        const SIRRegister laneOffsets = IRRegister(access.laneOffsets[instance]);
        const SIRRegister value = IRRegister(access.values[instance]);
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        if (access.isWrite)
        {
            TARN_TRY(ir.Move(IR_OPCODE::STORE_STATELESS_PER_LANE, {}, {base, laneOffsets, value, offset}, &made));
            // Later reads of the outputs see this write.
            CountIndexedOutputWrite();
        }
        else
        {
            TARN_TRY(ir.Move(IR_OPCODE::LOAD_STATELESS_PER_LANE, {value}, {base, laneOffsets, offset}, &made));
            if (access.isOutput)
                made->AccessCounters().counterB = GetIndexedOutputWriteCount();
        }
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::ReadIndexedInputFromBlocks(uint8_t flags, const SIndexedRegisterAccess& access,
                                                      CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    // Byte offsets of each lane's own values, and of the register that the index names, two bytes to a register.
    TARN_TRY(EmitIndexStep(flags, IR_OPCODE::LANE_ID, access.values, 0, block));
    TARN_TRY(EmitIndexStep(flags, IR_OPCODE::SHL, access.values, 2, block));
    TARN_TRY(LoadIndexRegister(flags, 0, *access.index, access.indexOffset, access.indexChannel, block));
    std::array<uint32_t, 2> addresses = {};
    for (uint32_t instance = 0; instance < instances; ++instance)
        addresses[instance] = map.GetAddressRegister(0, instance);
    if (access.registerNumber != 0)
        TARN_TRY(EmitIndexStep(flags, IR_OPCODE::ADD_I32, addresses, access.registerNumber, block));
    TARN_TRY(EmitIndexStep(flags, IR_OPCODE::SHL, addresses, 1, block));

    const uint32_t highest = GetMaxIndexedInputRegisterNum();
    const uint32_t indexedCount = GetNumIndexedInputRegisters();
    const uint32_t blocks = ((2 * highest + 1) >> 5) + 1;
    for (const auto& [opcode, extraFlags] :
         {std::pair(IR_OPCODE::BUILD_ADDRESS_TABLE, static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)),
          std::pair(IR_OPCODE::READ_INPUT_INDEXED, uint8_t{0})})
    {
        const bool isGather = opcode == IR_OPCODE::BUILD_ADDRESS_TABLE;
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            const SLanes lanes = InstanceLanes(instance);
            CIRDataMovementRef made;
            // Each indexed input takes a slot for each row.
            TARN_TRY(CreateDataMovementInstructionWithArray(made, block.Pool(), opcode, GetPlatform(), lanes.width, rows, false,
                                                            indexedCount * rows, blocks));
            made->SetChannelGroup(lanes.ChannelGroup());
            for (uint32_t index = 0; index < blocks; ++index)
                for (uint32_t row = 0; row < rows; ++row)
                    (void)map.GetIndexBlockRegister(index, instance, row);
            const uint32_t blockRegister = map.GetIndexBlockRegister(0, instance);
            uint32_t slot = 0;
            if (isGather)
                made->SetDestinationRegister(0, blockRegister);
            else
            {
                made->SetDestinationRegister(0, access.values[instance]);
                made->Source(0).SetRegister(addresses[instance]);
                made->Source(1).SetRegister(blockRegister);
                made->Source(2).SetRegister(access.values[instance]);
                slot = 3;
            }
            // The indexed inputs, one slot for each row, of which only the first names the register.
            for (uint32_t input = 0; input <= highest; ++input)
            {
                if (!TestInputElementFlag(input))
                    continue;
                for (uint32_t row = 0; row < rows; ++row, ++slot)
                {
                    const uint32_t number = map.GetOutputRegister(input, access.component, instance, row);
                    TARN_REQUIRE(slot < made->GetSourceCount());
                    if (row == 0)
                        made->Source(slot).SetRegister(number);
                }
            }
            Finish(made.Get(), {.flags = static_cast<uint8_t>(flags | extraFlags)});
            TARN_TRY(Ir(block).Insert(std::move(made)));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslator::LoadIndexedInputSourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                         uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    SIndexedRegisterAccess access = {
        .registerNumber =
            token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0),
        .component = static_cast<uint32_t>(token.swizzle >> 2 * channel & 3),
        .index = &index,
        .indexOffset = IndexOffsetOf(index, il.GetSourceIndirectRegisterOffset(source)),
        .indexChannel = channel,
    };
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        access.values[instance] = map.GetSourceChannelRegister(source, channel, instance);
        for (uint32_t row = 1; row < map.GetRowCount(); ++row)
            (void)map.GetSourceChannelRegister(source, channel, instance, row);
        access.laneOffsets[instance] = access.values[instance];
    }
    if (ReadsIndexedInputsFromMemory())
        return AccessIndexedRegisterInMemory(flags, access, block);
    return ReadIndexedInputFromBlocks(flags, access, block);
}

ErrorCode CSimdTranslator::AccessIndexedOutputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                      uint32_t valueChannel, uint32_t channel, bool isWrite,
                                                      CIRInstructionList& block)
{
    // The operand that holds the lane offsets of a write; a read computes them in its result.
    constexpr uint32_t g_cWriteOffsetOperand = 3;
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    SIndexedRegisterAccess access = {
        .isOutput = true,
        .isWrite = isWrite,
        .registerNumber =
            token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetDestinationIndirectOffset(destination)) : 0),
        .component = channel,
        .indexChannel = channel,
    };
    if (token.hasIndirectRegister)
    {
        access.index = &il.GetDestinationIndirectRegister(destination);
        access.indexOffset = IndexOffsetOf(*access.index, il.GetDestinationIndirectRegisterOffset(destination));
    }
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        access.values[instance] = map.GetDestinationChannelRegister(destination, isWrite ? valueChannel : channel, instance);
        access.laneOffsets[instance] =
            isWrite ? map.GetSourceChannelRegister(g_cWriteOffsetOperand, channel, instance) : access.values[instance];
    }
    return AccessIndexedRegisterInMemory(flags, access, block);
}

} // namespace TARN
