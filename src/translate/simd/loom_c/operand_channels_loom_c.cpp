// How LoomC's operands meet their registers: the inputs of the vertex pipeline through the stage's fetch mode, the stage
// values of the hull and domain stages straight from the register map, output registers read and written in place where
// the stage allows it, and the register-resident indexed temporaries through their arrays. Everything else as on LoomB.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/stage/stage_moves.h"
#include "ir/temporaries/emit_scope.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

#include <array>
#include <bit>

namespace TARN
{
namespace
{

bool IsVertexPipelineStage(SHADER_TYPE stage)
{
    switch (stage)
    {
    case SHADER_TYPE::VERTEX:
    case SHADER_TYPE::GEOMETRY:
    case SHADER_TYPE::HULL:
    case SHADER_TYPE::DOMAIN_SHADER: return true;
    default: return false;
    }
}

/// The fetch modes of a vertex-pipeline stage's inputs.
constexpr uint32_t g_cPayloadFetch = 0;
constexpr uint32_t g_cHandleFetch = 1;

/// The bytes of one register row of eight lanes.
constexpr uint32_t g_cRegisterBytes = 32;

/// The most output channels that the channel operations address in place.
constexpr uint32_t g_cInPlaceOutputChannels = 32;

/// The special-register table of each binding kind of BindSpecialRegister: kinds 0 to 3 take tables A to D, kind 5 table
/// F and kind 6 table E; kind 4 binds the instance base registers instead.
constexpr uint32_t g_cInstanceBaseKind = 4;
constexpr uint32_t g_cSpecialTableOfKind[] = {0, 1, 2, 3, 0, 5, 4};

} // namespace

bool CSimdTranslatorLoomC::AllowsDirectOutputAccess() const
{
    if (IsVertexPipelineStage(GetStage()))
        return true;
    return GetStage() == SHADER_TYPE::PIXEL && GetSimdRegisterMap().GetSimdMode() == SIMD_MODE::SIMD8;
}

bool CSimdTranslatorLoomC::HasWideOutputs() const
{
    return GetOutputCount() * g_cChannelCount > g_cInPlaceOutputChannels;
}

// ---- Sources

ErrorCode CSimdTranslatorLoomC::LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                                  CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    const SHADER_TYPE stage = GetStage();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const IL_REGISTER_TYPE file = token.type;

    if (file == INPUT && IsVertexPipelineStage(stage))
    {
        switch (GetInputFetchMode())
        {
        case g_cPayloadFetch: return LoadPayloadInputChannel(flags, il, source, INPUT, channel, block);
        case g_cHandleFetch: return LoadHandleInputChannel(flags, il, source, INPUT, channel, block);
        default: return TARN_FAIL("the stage fetches its inputs in a mode that this generation does not read");
        }
    }

    // A stage value of one register into each instance's source-channel register, as a copy or as a typed move.
    const auto moveEachInstance = [&](uint32_t from, bool isCopy, std::optional<uint32_t> rows) -> ErrorCode {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
            if (rows)
                ir = ir.Rows(*rows);
            const SIRRegister to = IRRegister(map.GetSourceChannelRegister(source, channel, instance));
            CIRInstructionRef made;
            if (isCopy)
            {
                CIRDataMovementRef copied;
                TARN_TRY(ir.Copy(to, IRRegister(from), &copied));
                made = CIRInstructionRef(copied);
            }
            else
            {
                CRefPtr<CIRAluInstruction> moved;
                TARN_TRY(ir.Mov(to, IRRegister(from), &moved));
                made = CIRInstructionRef(moved);
            }
            Finish(made.Get(), {.flags = flags});
        }
        return ErrorCode::Ok();
    };

    switch (file)
    {
    case PRIMITIVE_ID:
        // A domain thread of two patches holds one primitive id for each: each patch's lanes take their own.
        if (stage == SHADER_TYPE::DOMAIN_SHADER && IsDualPatchDispatch())
            return BroadcastInputElement(source, PRIMITIVE_ID, channel, block, 0, 0);
        return moveEachInstance(map.GetFile10Register(), true, {});
    case DOMAIN_POINT: {
        // W reads the register of U.
        const uint32_t component = SwizzledComponent(token, channel);
        return moveEachInstance(map.GetDomainPointRegister(component == 3 ? 0 : component), false, 1u);
    }
    case OUTPUT_CONTROL_POINT_ID: return moveEachInstance(map.GetFile15Special(), false, {});
    case GEOMETRY_INSTANCE_ID: {
        // The header's first dword holds the thread's first invocation in its top five bits. Every lane of an instanced
        // thread runs the next invocation of one primitive: its own is the first plus its lane number, the lanes numbered
        // on through the instances as the lane query numbers them. Otherwise the lanes run primitives of their own, all
        // at the header's invocation.
        const bool isInstanced = stage == SHADER_TYPE::GEOMETRY && IsInstancedStage();
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
            const SIRRegister to = IRRegister(map.GetSourceChannelRegister(source, channel, instance));
            TARN_TRY(ir.Alu(IR_OPCODE::SHR, to, IRElement(map.GetCachedRegister1(), 0), IRImmediate(g_cHeaderInstanceIdShift)));
            if (!isInstanced)
                continue;
            const SIRRegister lane = IRRegister(map.NewRegister());
            TARN_TRY(ir.Move(IR_OPCODE::LANE_ID, {lane}, {}));
            TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, to, to, lane));
            if (instance > 0)
                TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, to, to, IRImmediate(instance * InstanceLanes(instance).width)));
        }
        return ErrorCode::Ok();
    }
    case FORK_INSTANCE_ID:
    case JOIN_INSTANCE_ID: return moveEachInstance(map.GetFile16Special(), false, 1u);
    default: break;
    }
    if (file == INPUT_PATCH_CONSTANT && stage == SHADER_TYPE::DOMAIN_SHADER)
        return LoadPayloadInputChannel(flags, il, source, file, channel, block);
    if (stage == SHADER_TYPE::HULL)
    {
        if (file == INPUT_PATCH_CONSTANT || file == OUTPUT_CONTROL_POINT || file == OUTPUT_PATCH_CONSTANT)
            return LoadHandleInputChannel(flags, il, source, file, channel, block);
        // An output indexed by anything but the control point id is another control point's, read through its handle.
        if (file == OUTPUT && token.hasAccessRegister)
        {
            if (il.GetSourceAccessRegister(source).type != OUTPUT_CONTROL_POINT_ID)
                return LoadHandleInputChannel(flags, il, source, OUTPUT, channel, block);
            return LoadOutputRegisterChannel(flags, il, source, channel, block);
        }
    }
    if (AllowsDirectOutputAccess() && file == OUTPUT && !token.hasAccessRegister &&
        !((IsOutputIndexed(token.number) || token.hasIndirectRegister) && HasWideOutputs()))
        return LoadOutputRegisterChannel(flags, il, source, channel, block);
    return CSimdTranslatorLoomB::LoadSourceChannel(flags, il, source, channel, block);
}

ErrorCode CSimdTranslatorLoomC::LoadOutputRegisterChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                          uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    const uint32_t number = token.number + (token.hasIndirectOffset ? il.GetSourceIndirectOffset(source) : 0);
    const uint32_t component = SwizzledComponent(token, channel);
    if (token.hasIndirectRegister)
    {
        const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
        return AccessIndexedOutputRegister(flags, index, index.hasIndirectOffset ? il.GetSourceIndirectRegisterOffset(source) : 0,
                                           number, component, channel, CHANNEL_REGISTER::SOURCE, source, false, block);
    }
    const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // Every row of both registers is numbered now, so that the allocator sees each as one value.
        for (uint32_t row = 1; row < map.GetRowCount(); ++row)
        {
            (void)map.GetSourceChannelRegister(source, channel, instance, row);
            (void)map.GetThirdTableElementRegister(number, component, instance, row);
        }
        CIRDataMovementRef made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Copy(IRRegister(map.GetSourceChannelRegister(source, channel, instance)),
                           IRRegister(map.GetThirdTableElementRegister(number, component, instance, 0)), &made));
        made->Destination(0).SetSelector(selector);
        made->Source(0).SetSelector(selector);
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomC::BroadcastInputElement(uint32_t operand, IL_REGISTER_TYPE file, uint32_t channel,
                                                      CIRInstructionList& block, uint32_t component, uint32_t element)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    uint32_t from = 0;
    switch (file)
    {
    case IL_REGISTER_TYPE::INPUT: from = map.GetFile2ElementRegisterClamped(element, 0, 0, 0); break;
    case IL_REGISTER_TYPE::PRIMITIVE_ID: from = map.GetFile10Register(); break;
    case IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT: from = map.GetFile13ElementRegister(element); break;
    default: return TARN_FAIL("a register file whose elements are not broadcast per patch");
    }
    CRefPtr<CIRDualPatchCopyInstruction> made;
    TARN_TRY(
        CreateDualPatchCopyInstruction(made, block.Pool(), IR_OPCODE::DUAL_PATCH_BROADCAST, GetSimdWidth(), map.GetRowCount()));
    made->SetDestinationRegister(0, map.GetSourceChannelRegister(operand, channel, 0));
    // Each patch's lanes read the component from the patch's half of the element register.
    TARN_TRY(CIRSource(IRElement(from, component)).Fill(*made, 0));
    return block.AppendInstruction(CIRInstructionRef(made));
}

ErrorCode CSimdTranslatorLoomC::InsertSecondAddressElement(CIRInstructionList& block, uint32_t value)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SIRRegister address = IRRegister(map.GetAddressRegister(1, 0));
    const SIROperand element = IRImmediate(value + 4);
    return Ir(block)
        .Width(GetSimdWidth())
        .Rows(map.GetRowCount())
        .NoMask()
        .Alu(IR_OPCODE::INSERT_ELEMENT, address, {address, element, element});
}

// ---- Destinations

ErrorCode CSimdTranslatorLoomC::LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                       uint32_t channel, CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const auto copyEachInstance = [&](auto registerOf, std::optional<uint32_t> rows) -> ErrorCode {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
            if (rows)
                ir = ir.Rows(*rows);
            CIRDataMovementRef made;
            TARN_TRY(ir.Copy(IRRegister(map.GetDestinationChannelRegister(destination, channel, instance)),
                             IRRegister(registerOf(instance)), &made));
            Finish(made.Get(), {.flags = flags});
        }
        return ErrorCode::Ok();
    };

    const uint32_t offset = token.hasIndirectOffset ? il.GetDestinationIndirectOffset(destination) : 0;
    if (AllowsDirectOutputAccess() && token.type == OUTPUT &&
        !((IsOutputIndexed(token.number) || token.hasIndirectRegister) && HasWideOutputs()))
    {
        // A write through a run-time index leaves the other outputs as they are: nothing to keep.
        if (token.hasIndirectRegister)
            return ErrorCode::Ok();
        const uint32_t element = token.number + offset;
        return copyEachInstance(
            [&](uint32_t instance) { return map.GetThirdTableElementRegister(element, channel, instance, 0); }, {});
    }
    if (token.type == TEMPORARY && token.IsIndirect() && IsRegisterResident(token.number, channel))
    {
        if (token.hasIndirectRegister)
            return ErrorCode::Ok();
        return ReadRegisterArrayElement(flags, CHANNEL_REGISTER::DESTINATION, destination, channel, token.number, offset, channel,
                                        nullptr, 0, block);
    }
    if (GetStage() == SHADER_TYPE::HULL && token.type == OUTPUT_PATCH_CONSTANT)
    {
        const uint32_t element = token.number + offset;
        return copyEachInstance([&](uint32_t) { return map.GetFile34Register(element, channel); }, 1u);
    }
    return CSimdTranslatorLoomB::LoadDestinationChannel(flags, il, destination, channel, block);
}

ErrorCode CSimdTranslatorLoomC::WriteDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                        uint32_t valueChannel, uint32_t channel, CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    // Unlike the loaders, only an output that the stage lets the channel operations address goes in place. A write at a
    // run-time index goes there whatever register its base names: from register 0 with a constant offset, it still lands in
    // the indexed ones.
    if (AllowsDirectOutputAccess() && token.type == OUTPUT && (IsOutputIndexed(token.number) || token.hasIndirectRegister) &&
        !HasWideOutputs())
        return StoreOutputRegisterChannel(flags, il, destination, OUTPUT, valueChannel, channel, block);
    if (GetStage() == SHADER_TYPE::HULL && token.type == OUTPUT_PATCH_CONSTANT)
    {
        if (!GetOwner())
            return TARN_FAIL("a hull output without the stage that writes it");
        return GetOwner()->StorePatchConstantOutput(flags, il, destination, valueChannel, channel, block);
    }
    if (token.type == TEMPORARY && token.IsIndirect() && IsRegisterResident(token.number, channel))
        return WriteRegisterArrayElement(flags, il, destination, valueChannel, channel, block);
    return CSimdTranslatorLoomB::WriteDestinationChannel(flags, il, destination, valueChannel, channel, block);
}

ErrorCode CSimdTranslatorLoomC::StoreOutputRegisterChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                           IL_REGISTER_TYPE file, uint32_t valueChannel, uint32_t channel,
                                                           CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    if (file != IL_REGISTER_TYPE::OUTPUT || token.type != IL_REGISTER_TYPE::OUTPUT)
        return TARN_FAIL("only output registers are written in place");
    const uint32_t element = token.number + (token.hasIndirectOffset ? il.GetDestinationIndirectOffset(destination) : 0);
    if (token.hasIndirectRegister)
    {
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(destination);
        return AccessIndexedOutputRegister(
            flags, index, index.hasIndirectOffset ? il.GetDestinationIndirectRegisterOffset(destination) : 0, element, channel,
            valueChannel, CHANNEL_REGISTER::DESTINATION, destination, true, block);
    }
    const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        for (uint32_t row = 1; row < map.GetRowCount(); ++row)
            (void)map.GetThirdTableElementRegister(element, channel, instance, row);
        CIRDataMovementRef made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Copy(IRRegister(map.GetThirdTableElementRegister(element, channel, instance, 0)),
                           IRRegister(map.GetDestinationChannelRegister(destination, valueChannel, instance)), &made));
        made->Destination(0).SetSelector(selector);
        made->Source(0).SetSelector(selector);
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomC::AccessIndexedOutputRegister(uint8_t flags, const SShaderSourceRegisterToken& index,
                                                            int32_t indexOffset, uint32_t number, uint32_t component,
                                                            uint32_t channel, CHANNEL_REGISTER kind, uint32_t operand,
                                                            bool isWrite, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t rows = map.GetRowCount();
    // The outputs up to the highest that the shader uses, each four channels of `rows` registers; where the stage leaves
    // unused ones out, only the used ones, and the stage's table gives an output's place among them.
    const uint32_t highest = GetMaxOutputNumber();
    const bool isCompacted = GetStage() != SHADER_TYPE::PIXEL && GetOutputCount() != highest + 1;
    std::array<uint32_t, 64> used{};
    uint32_t usedCount = 0;
    for (uint32_t output = 0; output <= highest && usedCount < used.size(); ++output)
    {
        if (!isCompacted || IsOutputDeclared(output))
            used[usedCount++] = output;
    }
    if (usedCount == 0 || !IsOutputDeclared(used[usedCount - 1]))
        return TARN_FAIL("an output indexed at run time in a shader that declares none");
    const uint32_t elements = usedCount * g_cChannelCount;

    TARN_TRY(LoadIndexRegister(flags, 0, index, indexOffset, channel, block));
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        const SIRRegister address = IRRegister(map.GetAddressRegister(0, instance));
        if (number != 0)
            TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, address, address, IRImmediate(number)));
        if (isCompacted)
            TARN_TRY(ReadCompactedRank(flags, map.GetAuxRegisterH(), instance, block));
        // The byte offset of the channel of the element: four channels of `rows` registers to an output.
        const uint32_t channelBytes = rows * g_cRegisterBytes;
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, address, address,
                        IRImmediate(static_cast<uint32_t>(std::countr_zero(g_cChannelCount * channelBytes)))));
        if (component != 0)
            TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, address, IRImmediate(component * channelBytes)));
        // A write inserts each lane's value into its own dword; a read gathers one dword a lane, so each lane's address
        // points at its own.
        if (!isWrite)
            TARN_TRY(AddLaneOffset(flags, 0, instance, block));

        const auto outputRegister = [&](uint32_t element) {
            return map.GetThirdTableElementRegister(used[element / g_cChannelCount], element % g_cChannelCount, instance, 0);
        };
        const uint32_t array = outputRegister(0);
        const auto channelRegister = [&](uint32_t of) {
            return kind == CHANNEL_REGISTER::SOURCE ? map.GetSourceChannelRegister(operand, channel, of)
                                                    : map.GetDestinationChannelRegister(operand, channel, of);
        };
        CRefPtr<CIRCombineInstruction> combine;
        TARN_TRY(CreateCombineInstruction(combine, block.Pool(), IR_OPCODE::COMBINE, GetPlatform(), GetSimdWidth(), rows,
                                          elements * rows));
        combine->SetDestinationRegister(0, array);
        for (uint32_t element = 0; element < elements; ++element)
            combine->Source(element).SetRegister(outputRegister(element));
        TARN_TRY(ir.Insert(combine));
        combine->SetChannelGroup(InstanceLanes(instance).ChannelGroup());

        CIRDataMovementRef access;
        if (isWrite)
        {
            TARN_TRY(CreateArrayInsertInstruction(access, block.Pool(), IR_OPCODE::ARRAY_INSERT, GetPlatform(), GetSimdWidth(),
                                                  rows, elements * rows, false));
            access->SetDestinationRegister(0, array);
            access->Source(0).SetRegister(array);
            access->Source(1).SetRegister(address.number);
            access->Source(2).SetRegister(channelRegister(instance));
        }
        else
        {
            TARN_TRY(CreateDataMovementInstructionWithArray(access, block.Pool(), IR_OPCODE::ARRAY_READ, GetPlatform(),
                                                            GetSimdWidth(), rows, false, elements * rows, 0));
            access->SetDestinationRegister(0, channelRegister(instance));
            access->Source(0).SetRegister(address.number);
            access->Source(1).SetRegister(array);
        }
        Finish(access.Get(), {.flags = flags});
        TARN_TRY(ir.Insert(access));
        access->SetChannelGroup(InstanceLanes(instance).ChannelGroup());

        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(
            CreateSplitInstruction(split, block.Pool(), IR_OPCODE::SPLIT, GetPlatform(), GetSimdWidth(), elements * rows, rows));
        split->Source(0).SetRegister(array);
        for (uint32_t element = 0; element < elements; ++element)
            split->SetDestinationRegister(element, outputRegister(element));
        TARN_TRY(ir.Insert(split));
        split->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
    }
    return ErrorCode::Ok();
}

// ---- Temporaries bound to the stage's special registers

void CSimdTranslatorLoomC::BindSpecialRegister(CTemporary& value, uint32_t kind)
{
    value.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    if (kind >= std::size(g_cSpecialTableOfKind))
        return;
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
    {
        for (uint32_t component = 0; component < value.GetComponentCount(); ++component)
        {
            if (kind != g_cInstanceBaseKind)
            {
                value.SetFullRegister(instance, component, 0, map.GetSpecialRegister(g_cSpecialTableOfKind[kind], component));
                continue;
            }
            // The rows of an instance follow its base register, the same for every component.
            const uint32_t base = map.GetInstanceBaseRegister(instance);
            for (uint32_t row = 0; row < value.GetRowCount(); ++row)
                value.SetFullRegister(instance, component, row, base + row);
        }
    }
}

} // namespace TARN
