// The inputs of a vertex-pipeline stage that reads them from the payload (fetch mode 0): input elements (file 2) and, in
// the domain stage, patch constants (file 13). Elements are counted over the inputs of each vertex, the second index
// naming the vertex. A stage that runs as instances packs two elements to a register, the second in its upper four
// channels; one that also runs two patches a thread broadcasts each patch's element to its own lanes. An input indexed at
// run time is read out of the list of the payload's element registers, at a byte address built in the address register.
#include "compiler/shader/shader.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

#include <bit>
#include <vector>

namespace TARN
{
namespace
{

/// The bytes of one register row of eight lanes.
constexpr uint32_t g_cRegisterBytes = 32;
constexpr uint32_t g_cElementChannels = 4;

} // namespace

ErrorCode CSimdTranslatorLoomC::LoadInputIndices(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                                 CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    if (token.hasIndirectRegister)
    {
        const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
        TARN_TRY(LoadIndexRegister(flags, 0, index, index.hasIndirectOffset ? il.GetSourceIndirectRegisterOffset(source) : 0,
                                   channel, block));
    }
    if (token.hasAccessRegister)
    {
        const SShaderSourceRegisterToken& index = il.GetSourceAccessRegister(source);
        TARN_TRY(LoadIndexRegister(flags, 1, index, index.hasIndirectOffset ? il.GetSourceAccessRegisterOffset(source) : 0,
                                   channel, block));
    }
    return ErrorCode::Ok();
}

uint32_t CSimdTranslatorLoomC::GetPayloadVertexStride(IL_REGISTER_TYPE file) const
{
    const uint32_t inputsPerVertex = GetMaxInputNumber() + 1;
    if (file != IL_REGISTER_TYPE::INPUT)
        return inputsPerVertex;
    // The hull stage pushes every pair of registers up to the highest input of each control point.
    if (GetStage() == SHADER_TYPE::HULL)
        return inputsPerVertex + (inputsPerVertex & 1);
    const uint32_t count = GetInputCount();
    return IsInstancedStage() ? count + (count & 1) : inputsPerVertex;
}

bool CSimdTranslatorLoomC::IsPayloadInputPacked(IL_REGISTER_TYPE file) const
{
    // A hull thread of eight patches has a register for each channel of an input, a patch in each lane.
    return IsInstancedStage() || (GetStage() == SHADER_TYPE::HULL && file == IL_REGISTER_TYPE::INPUT && !IsEightPatchDispatch());
}

bool CSimdTranslatorLoomC::LeavesOutUnusedInputs(IL_REGISTER_TYPE file) const
{
    return file == IL_REGISTER_TYPE::INPUT && IsInstancedStage() && GetStage() != SHADER_TYPE::HULL;
}

ErrorCode CSimdTranslatorLoomC::LoadPayloadInputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                        IL_REGISTER_TYPE file, uint32_t channel, CIRInstructionList& block)
{
    if (file != IL_REGISTER_TYPE::INPUT && file != IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT)
        return TARN_FAIL("a register file that the payload does not hold");
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    if (token.hasIndirectRegister || token.hasAccessRegister)
        return LoadIndexedPayloadInputChannel(flags, il, source, file, channel, block);
    const bool isInput = file == IL_REGISTER_TYPE::INPUT;
    const uint32_t first = token.number + (token.hasIndirectOffset ? il.GetSourceIndirectOffset(source) : 0);
    const uint32_t vertex = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0;
    const auto component = static_cast<uint32_t>(token.Select(g_cChannels[channel & 3]));
    const bool isPacked = IsPayloadInputPacked(file);
    const bool isDualPatch = IsDualPatchDispatch();
    const bool isDomain = GetStage() == SHADER_TYPE::DOMAIN_SHADER;
    const uint32_t inputsPerVertex = GetMaxInputNumber() + 1;

    // The element's index among the elements of the payload.
    uint32_t element = vertex * inputsPerVertex + first;
    if (!(isDomain && isDualPatch))
    {
        const uint32_t vertexStride = GetPayloadVertexStride(file);
        element = vertex * vertexStride + first;
        // Packed elements leave out the inputs that the shader does not use, input 0 among them.
        if (LeavesOutUnusedInputs(file))
        {
            uint32_t used = 0;
            for (uint32_t input = 0; input < first; ++input)
                used += IsInputDeclared(input) ? 1 : 0;
            element = vertex * vertexStride + used;
        }
    }

    CSimdRegisterMap& map = GetSimdRegisterMap();
    if (IsInstancedStage() && isDualPatch)
        return BroadcastInputElement(source, file, channel, block, component, element);
    if (isPacked)
    {
        const uint32_t packed =
            isInput ? map.GetFile2ElementRegisterClamped(element / 2, 0, 0, 0) : map.GetFile13ElementRegister(element / 2);
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            CIRDataMovementRef made;
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Move(IR_OPCODE::BROADCAST, {IRRegister(map.GetSourceChannelRegister(source, channel, instance))},
                               {IRElement(packed, component + (element & 1 ? 4 : 0))}, &made));
            Finish(made.Get(), {.flags = flags});
        }
        return ErrorCode::Ok();
    }
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        CIRDataMovementRef made;
        TARN_TRY(Ir(block)
                     .At(InstanceLanes(instance))
                     .Copy(IRRegister(map.GetSourceChannelRegister(source, channel, instance)),
                           IRRegister(map.GetFile2ElementRegisterClamped(element, component, instance, 0)), &made));
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

/// Where an input indexed at run time lies in the payload: the operand's indices, the layout of the list of the payload's
/// element registers that the read takes, and the list itself.
struct SPayloadInputList
{
    uint8_t flags = 0;
    bool isInput = false;
    bool isPacked = false;
    bool isDualPatch = false;
    /// A domain thread of two patches holds each element of both in one register, the second patch's four channels on.
    bool isDomainDualPatch = false;
    uint32_t count = 0;
    uint32_t first = 0;
    uint32_t constantVertex = 0;
    uint32_t component = 0;
    bool isFirstRelative = false;
    bool isSecondRelative = false;
    uint32_t elements = 0;
    /// Inputs that the shader leaves undeclared have no register; the stage's table gives each declared one its rank.
    bool isCompacted = false;
    uint32_t vertices = 1;
    /// The elements from one vertex to the next in the list; the second index steps it.
    uint32_t listStride = 0;
    uint32_t payloadStride = 0;
    uint32_t channelBytes = 0;
    uint32_t elementBytes = 0;
    /// The rank of the first index among the declared inputs, when it is a constant.
    uint32_t firstRank = 0;
    std::vector<uint32_t> list;
};

ErrorCode CSimdTranslatorLoomC::LoadIndexedPayloadInputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                               IL_REGISTER_TYPE file, uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    SPayloadInputList payload;
    payload.flags = flags;
    payload.isInput = file == IL_REGISTER_TYPE::INPUT;
    payload.isPacked = IsPayloadInputPacked(file);
    payload.isDualPatch = IsInstancedStage() && IsDualPatchDispatch();
    payload.isDomainDualPatch = payload.isDualPatch && GetStage() == SHADER_TYPE::DOMAIN_SHADER;
    payload.count = payload.isInput ? GetInputCount() : GetPatchConstantCount();
    payload.first = token.number + (token.hasIndirectOffset ? il.GetSourceIndirectOffset(source) : 0);
    payload.constantVertex = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0;
    payload.component = static_cast<uint32_t>(token.Select(g_cChannels[channel & 3]));
    payload.isFirstRelative = token.hasIndirectRegister;
    payload.isSecondRelative = token.hasAccessRegister;
    payload.elements = payload.isInput ? GetMaxInputNumber() + 1 : payload.count;
    payload.isCompacted = payload.isInput && !payload.isDomainDualPatch && payload.count != payload.elements &&
                          (!payload.isPacked || LeavesOutUnusedInputs(file));
    payload.vertices = payload.isInput && GetOwner() ? std::max(GetOwner()->GetStageInstanceCount(), 1u) : 1;
    payload.listStride = payload.isDomainDualPatch
                             ? payload.elements
                             : (GetStage() == SHADER_TYPE::HULL && payload.isInput ? GetPayloadVertexStride(file)
                                                                                   : payload.count + (payload.count & 1));
    payload.payloadStride = payload.isDomainDualPatch ? payload.elements : GetPayloadVertexStride(file);

    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t rows = map.GetRowCount();
    // The bytes of one element and of one channel in the list: four registers a channel each, or, packed, two elements of
    // four dwords to a register, or, with two patches, a register for each element holding it for both.
    payload.channelBytes = payload.isPacked ? sizeof(uint32_t) : rows * g_cRegisterBytes;
    payload.elementBytes = payload.isDualPatch ? g_cRegisterBytes : g_cElementChannels * payload.channelBytes;
    if (payload.isPacked && rows != 1)
        return TARN_FAIL("the packed inputs of the payload take one row");

    TARN_TRY(LoadInputIndices(flags, il, source, channel, block));
    TARN_TRY(ListPayloadElements(payload));
    const bool isJoined = GetShader() && GetShader()->IsInputArrayJoined();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        TARN_TRY(AddressPayloadElement(payload, instance, block));
        TARN_TRY(ReadPayloadElement(payload, instance, isJoined, map.GetSourceChannelRegister(source, channel, instance), block));
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomC::ListPayloadElements(SPayloadInputList& payload)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const auto isListed = [&](uint32_t element) { return !payload.isCompacted || IsInputDeclared(element); };
    payload.firstRank = payload.first;
    if (payload.isCompacted && payload.first < payload.elements)
    {
        payload.firstRank = 0;
        for (uint32_t input = 0; input < payload.first; ++input)
            payload.firstRank += isListed(input) ? 1 : 0;
    }

    // The list, vertex by vertex, `listStride` elements each.
    std::vector<uint32_t>& list = payload.list;
    const uint32_t listStride = payload.listStride;
    const uint32_t payloadStride = payload.payloadStride;
    for (uint32_t vertex = 0; vertex < payload.vertices; ++vertex)
    {
        if (payload.isDualPatch)
        {
            for (uint32_t element = 0; element < listStride; ++element)
                list.push_back(payload.isInput ? map.GetFile2ElementRegisterClamped(vertex * payloadStride + element, 0, 0, 0)
                                               : map.GetFile13ElementRegister(element));
            continue;
        }
        if (payload.isPacked)
        {
            // The packed registers hold the listed elements in pairs.
            for (uint32_t pair = 0; pair < listStride / 2; ++pair)
            {
                const uint32_t packed = (vertex * payloadStride) / 2 + pair;
                list.push_back(payload.isInput ? map.GetFile2ElementRegisterClamped(packed, 0, 0, 0)
                                               : map.GetFile13ElementRegister(packed));
            }
            continue;
        }
        // Four channel registers for each listed element, the vertex padded with its last.
        uint32_t listed = 0;
        for (uint32_t element = 0; element < payload.elements && listed < listStride; ++element)
        {
            if (!isListed(element))
                continue;
            for (uint32_t of = 0; of < g_cElementChannels; ++of)
                list.push_back(map.GetFile2ElementRegisterClamped(vertex * payloadStride + element, of, 0, 0));
            ++listed;
        }
        if (listed == 0)
            return TARN_FAIL("an input indexed at run time in a shader that declares none");
        for (; listed < listStride; ++listed)
            list.insert(list.end(), list.end() - g_cElementChannels, list.end());
    }
    if (list.empty())
        return TARN_FAIL("an input indexed at run time in a shader that declares none");
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomC::AddressPayloadElement(const SPayloadInputList& payload, uint32_t instance,
                                                      CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
    const SIRRegister address = IRRegister(map.GetAddressRegister(0, instance));
    const SIRRegister second = IRRegister(map.GetAddressRegister(1, instance));
    // The vertex times the stride, its high half in the third address register.
    if (payload.isSecondRelative)
    {
        if (payload.constantVertex != 0)
            TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, second, second, IRImmediate(payload.constantVertex)));
        CRefPtr<CIRAluInstruction> wide;
        TARN_TRY(ir.Alu(IR_OPCODE::MUL_WIDE_U32, IRRegister(map.GetAddressRegister(2, instance)),
                        {second, IRImmediate(payload.listStride)}, &wide));
        wide->SetDestinationRegister(1, second.number);
    }
    if (payload.isFirstRelative)
    {
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_I32, address, address, IRImmediate(payload.first)));
        if (payload.isCompacted)
            TARN_TRY(ReadCompactedRank(payload.flags, map.GetAuxRegisterG(), instance, block));
    }
    // The element's place in the list, then its byte address and the channel's.
    if (payload.isFirstRelative && payload.isSecondRelative)
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, address, second));
    else if (payload.isFirstRelative)
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, address, IRImmediate(payload.constantVertex * payload.listStride)));
    else
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, second, IRImmediate(payload.firstRank)));
    TARN_TRY(
        ir.Alu(IR_OPCODE::SHL, address, address, IRImmediate(static_cast<uint32_t>(std::countr_zero(payload.elementBytes)))));
    if (payload.component != 0)
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, address, IRImmediate(payload.component * payload.channelBytes)));
    // A channel register holds a dword for each lane, and the read takes an address for each lane: each lane steps to its
    // own dword by the byte offset that the stage's instance set-up made.
    if (!payload.isPacked && !payload.isDualPatch)
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, address, IRRegister(map.GetInstanceOffsetRegister(instance))));
    if (payload.isDualPatch)
        TARN_TRY(OffsetAddressToSecondPatch(block));
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomC::ReadPayloadElement(const SPayloadInputList& payload, uint32_t instance, bool isJoined,
                                                   uint32_t target, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
    const uint32_t address = map.GetAddressRegister(0, instance);
    const std::vector<uint32_t>& list = payload.list;
    const auto total = static_cast<uint32_t>(list.size());
    const auto finish = [&](CIRInstruction* made) {
        Finish(made, {.flags = payload.flags});
        made->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
    };
    CIRDataMovementRef read;
    if (!isJoined)
    {
        TARN_TRY(CreateDataMovementInstructionWithArray(read, block.Pool(), IR_OPCODE::ARRAY_READ_LIST, GetPlatform(),
                                                        GetSimdWidth(), rows, false, total, 0));
        if (read->GetSourceCount() < total + 1)
            return TARN_FAIL("the list of the payload's elements does not fit the read");
        read->SetDestinationRegister(0, target);
        read->Source(0).SetRegister(address);
        for (uint32_t entry = 0; entry < total; ++entry)
            read->Source(entry + 1).SetRegister(list[entry]);
        finish(read.Get());
        return ir.Insert(read);
    }
    // One array of all the elements, read and cut back into its registers. Packed elements belong to no lane: they are
    // joined, every dword of them whatever lanes the thread runs, into an array of their own, and stay where they are.
    const uint32_t array = payload.isPacked ? map.NewRegisters(total * rows) : list[0];
    CRefPtr<CIRCombineInstruction> combine;
    TARN_TRY(
        CreateCombineInstruction(combine, block.Pool(), IR_OPCODE::COMBINE, GetPlatform(), GetSimdWidth(), rows, total * rows));
    combine->SetDestinationRegister(0, array);
    for (uint32_t entry = 0; entry < total; ++entry)
        combine->Source(entry).SetRegister(list[entry]);
    finish(combine.Get());
    if (payload.isPacked)
    {
        combine->SetLaneUse(LANE_USE::NONE);
        combine->SetNoMask();
    }
    TARN_TRY(ir.Insert(combine));
    TARN_TRY(CreateDataMovementInstructionWithArray(read, block.Pool(), IR_OPCODE::ARRAY_READ, GetPlatform(), GetSimdWidth(),
                                                    rows, false, total * rows, 0));
    read->SetDestinationRegister(0, target);
    read->Source(0).SetRegister(address);
    read->Source(1).SetRegister(array);
    finish(read.Get());
    TARN_TRY(ir.Insert(read));
    if (payload.isPacked)
        return ErrorCode::Ok();
    CRefPtr<CIRSplitInstruction> split;
    TARN_TRY(CreateSplitInstruction(split, block.Pool(), IR_OPCODE::SPLIT, GetPlatform(), GetSimdWidth(), total * rows, rows));
    split->Source(0).SetRegister(list[0]);
    for (uint32_t entry = 0; entry < total; ++entry)
        split->SetDestinationRegister(entry, list[entry]);
    finish(split.Get());
    return ir.Insert(split);
}

} // namespace TARN
