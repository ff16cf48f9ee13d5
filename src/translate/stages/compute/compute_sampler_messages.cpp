// The LoomC compute layer's filter functions of the sampler: one message whose payload is a texel position (channels x
// and y of source 0) and, for some, one or two further values. Its response goes to shared memory, 32 bytes a register
// from the address in channel x of destination 0:
//
//     SAMPLER_FUNC_A_TO_MEMORY (8) response = s0.x s0.y hdr
//     SPLIT (8) row0 row1 row2 row3 = response
//     LANE_ID (8) lane                        lane x 4 + the address
//     SHL (8) offset = lane #2
//     ADD_I32 (8) address = offset d0.x
//     COMPUTE_STORE (8) = hdr #shared address row0
//     ADD_I32 (8) address = address #32
//     ...
//
// or into destination 0 of each instance, channel x alone or spread over all four. Values of two registers are cut into
// their halves first: the message reads the first eight lanes.
#include "compiler/shader/stages/compute_shader.h"
#include "ir/builder.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/compute/compute_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

using enum IL_OPCODE;

/// How a filter function's response comes back.
enum class FILTER_RESPONSE : uint8_t
{
    MEMORY, ///< written to shared memory
    ROW,    ///< channel x of the destination, for each instance
    BLOCK,  ///< spread over the destination's four channels, for the first instance
};

struct SFilterRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
    FILTER_RESPONSE response;
    uint8_t resource;   ///< the IL source that names the resource
    bool takesSampler;  ///< IL source 2 names a sampler
    uint8_t extraCount; ///< channel x of sources 1 and 2 in the payload
    OPERAND_SELECTOR selector = OPERAND_SELECTOR::FULL;
};

using enum FILTER_RESPONSE;

constexpr SFilterRow g_cFilterRows[] = {
    {SAMPLER_FUNC_A_TO_MEMORY, IR_OPCODE::SAMPLER_FUNC_A_TO_MEMORY, MEMORY, 1, true, 0},
    {SAMPLER_FUNC_C_TO_MEMORY, IR_OPCODE::SAMPLER_FUNC_C_TO_MEMORY, MEMORY, 1, true, 0},
    {SAMPLER_FUNC_E, IR_OPCODE::SAMPLER_FUNC_E, MEMORY, 1, true, 0},
    {SAMPLER_FUNC_D, IR_OPCODE::SAMPLER_FUNC_D, MEMORY, 1, true, 0},
    {SAMPLER_FUNC_B, IR_OPCODE::SAMPLER_FUNC_B, MEMORY, 1, false, 0},
    {SAMPLER_FUNC_G, IR_OPCODE::SAMPLER_FUNC_G, MEMORY, 2, false, 1},
    {SAMPLER_FUNC_F, IR_OPCODE::SAMPLER_FUNC_F, MEMORY, 3, false, 2},
    {SAMPLER_FUNC_F_ALT, IR_OPCODE::SAMPLER_FUNC_F_ALT, MEMORY, 3, false, 2},
    {SAMPLER_FUNC_A_ROW, IR_OPCODE::SAMPLER_FUNC_A_ROW, ROW, 1, true, 0, OPERAND_SELECTOR::BITS16},
    {SAMPLER_FUNC_A_BLOCK, IR_OPCODE::SAMPLER_FUNC_A_BLOCK, BLOCK, 1, true, 0, OPERAND_SELECTOR::BITS16},
    {SAMPLER_FUNC_C_LOW_ROW, IR_OPCODE::SAMPLER_FUNC_C_LOW_ROW, ROW, 1, true, 0, OPERAND_SELECTOR::BITS8},
    {SAMPLER_FUNC_C_LOW_BLOCK, IR_OPCODE::SAMPLER_FUNC_C_LOW_BLOCK, BLOCK, 1, true, 0, OPERAND_SELECTOR::BITS8},
    {SAMPLER_FUNC_C_HIGH_ROW, IR_OPCODE::SAMPLER_FUNC_C_HIGH_ROW, ROW, 1, true, 0, OPERAND_SELECTOR::BITS8},
    {SAMPLER_FUNC_C_HIGH_BLOCK, IR_OPCODE::SAMPLER_FUNC_C_HIGH_BLOCK, BLOCK, 1, true, 0, OPERAND_SELECTOR::BITS8},
};

const SFilterRow* FindFilterRow(IL_OPCODE opcode)
{
    for (const SFilterRow& row : g_cFilterRows)
        if (row.il == opcode)
            return &row;
    return nullptr;
}

/// The bytes of shared memory that one register of the response fills.
constexpr uint32_t g_cResponseRowBytes = 32;
/// Each lane's address steps by a dword.
constexpr uint32_t g_cLaneAddressShift = 2;

} // namespace

bool CComputeShaderTranslatorLoomC::IsSamplerFilterMessage(IL_OPCODE opcode)
{
    return FindFilterRow(opcode) != nullptr;
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateSamplerFilterMessage(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SFilterRow* row = FindFilterRow(il.GetOpcode());
    TARN_REQUIRE(row);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(row->resource);
    TARN_REQUIRE(resource.type == IL_REGISTER_TYPE::RESOURCE);
    TARN_REQUIRE(!row->takesSampler || il.GetSourceRegister(2).type == IL_REGISTER_TYPE::SAMPLER);
    return row->response == MEMORY ? TranslateSamplerMessageToMemory(il, block) : TranslateSamplerMessageToRegister(il, block);
}

ErrorCode CComputeShaderTranslatorLoomC::EmitSamplerFilter(const CShaderInstruction& il, CIRInstructionList& block,
                                                           std::span<const uint32_t> payload, uint32_t width,
                                                           uint32_t channelGroup, CRefPtr<CIRSamplerInstruction>& made)
{
    const SFilterRow& row = *FindFilterRow(il.GetOpcode());
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const SSamplerRequest request = {.opcode = row.ir,
                                     .width = width,
                                     .registerCount = 1,
                                     .requestFlags = g_cAllChannels,
                                     .shaderStage = SHADER_TYPE::COMPUTE};
    TARN_TRY(CreateSamplerInstruction(made, block.Pool(), GetWorkarounds(), GetPlatform(), request));
    TARN_REQUIRE(payload.size() <= made->GetParameterSourceCount());
    for (uint32_t slot = 0; slot < payload.size(); ++slot)
        made->Source(slot).SetRegister(payload[slot]);
    if (made->HasMessageHeader())
        made->Source(made->GetHeaderSourceIndex()).SetRegister(map.GetCachedRegister1());
    const uint32_t surface = il.GetSourceRegister(row.resource).number;
    made->SetResource(surface, surface);
    made->SetResourceKind(IL_REGISTER_TYPE::RESOURCE);
    if (row.takesSampler)
    {
        const uint32_t sampler = il.GetSourceRegister(2).number;
        made->SetSampler(sampler, sampler);
    }
    // Each message takes the next number of the layer's count.
    made->SetGroupTag(m_samplerMessages++);
    made->SetChannelGroup(channelGroup);
    made->SetDestinationRegister(0, map.NewRegister());
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateSamplerMessageToMemory(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SFilterRow& row = *FindFilterRow(il.GetOpcode());
    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // The position, the further values and the address, each in its operand register of the first instance.
    uint8_t flags = 0;
    TARN_TRY(simd.LoadSourceChannel(flags, il, 0, 0, block));
    TARN_TRY(simd.LoadSourceChannel(flags, il, 0, 1, block));
    for (uint32_t extra = 0; extra < row.extraCount; ++extra)
        TARN_TRY(simd.LoadSourceChannel(flags, il, 1 + extra, 0, block));
    TARN_TRY(simd.LoadDestinationChannel(flags, il, 0, 0, block));
    uint32_t payload[4] = {map.GetSourceChannelRegister(0, 0, 0), map.GetSourceChannelRegister(0, 1, 0),
                           map.GetSourceChannelRegister(1, 0, 0), map.GetSourceChannelRegister(2, 0, 0)};
    const uint32_t payloadCount = 2u + row.extraCount;
    uint32_t address = map.GetDestinationChannelRegister(0, 0, 0);

    // The message runs at eight lanes: values of two registers are cut into halves, of which it reads the first.
    const CIRBuilder narrow = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(8).Rows(1).NoMask();
    if (map.GetRowCount() == 2)
    {
        const CIRBuilder halves = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(2).NoMask();
        for (uint32_t* value : {&payload[0], &payload[1], &payload[2], &payload[3], &address})
        {
            if (value != &address && value >= payload + payloadCount)
                continue;
            const uint32_t first = map.NewRegister();
            TARN_TRY(
                halves.Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(first), IRRegister(map.NewRegister())}, IRRegister(*value), 1));
            *value = first;
        }
    }
    CRefPtr<CIRSamplerInstruction> message;
    TARN_TRY(EmitSamplerFilter(il, block, std::span(payload, payloadCount), 8, 0, message));
    const uint32_t response = message->Destination(0).Register();
    const uint32_t responseRows = message->Destination(0).RegisterCount();
    TARN_TRY(block.AppendInstruction(std::move(message)));

    // The response's registers one by one.
    uint32_t rows[8] = {response};
    TARN_REQUIRE(responseRows >= 1 && responseRows <= std::size(rows));
    if (responseRows > 1)
    {
        const auto part = [&](uint32_t index) -> CIRDestination { return IRRegister(rows[index] = map.NewRegister()); };
        const SIRRegister whole = IRRegister(response);
        switch (responseRows)
        {
        case 2: TARN_TRY(narrow.Split(IR_OPCODE::SPLIT, {part(0), part(1)}, whole, 1)); break;
        case 4: TARN_TRY(narrow.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3)}, whole, 1)); break;
        case 8:
            TARN_TRY(narrow.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3), part(4), part(5), part(6), part(7)},
                                  whole, 1));
            break;
        default: return TARN_FAIL("a filter function's response is 1, 2, 4 or 8 registers");
        }
    }

    // Each lane's dword from the address on, one register of 32 bytes after the other.
    const uint32_t lane = map.NewRegister();
    const uint32_t offset = map.NewRegister();
    const uint32_t target = map.NewRegister();
    TARN_TRY(narrow.Move(IR_OPCODE::LANE_ID, {IRRegister(lane)}, {}));
    TARN_TRY(narrow.Alu(IR_OPCODE::SHL, IRRegister(offset), IRRegister(lane), IRImmediate(g_cLaneAddressShift)));
    TARN_TRY(narrow.Alu(IR_OPCODE::ADD_I32, IRRegister(target), IRRegister(offset), IRRegister(address)));
    const SComputeResourceForm form = {.resourceFile = IL_REGISTER_TYPE::SHARED_MEMORY, .channelMask = 1};
    uint32_t at = target;
    for (uint32_t part = 0; part < responseRows; ++part)
    {
        if (part != 0)
        {
            const uint32_t next = map.NewRegister();
            TARN_TRY(narrow.Alu(IR_OPCODE::ADD_I32, IRRegister(next), IRRegister(at), IRImmediate(g_cResponseRowBytes)));
            at = next;
        }
        CRefPtr<CIRComputeResourceInstruction> store;
        TARN_TRY(narrow.AccessResource(IR_OPCODE::COMPUTE_STORE, form, {},
                                       {IRRegister(map.GetCachedRegister1()), IRImmediate(GetKernel().GetBindingTableSize()),
                                        IRRegister(at), IRRegister(rows[part])},
                                       &store));
        store->SetAccessSize(4);
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomC::TranslateSamplerMessageToRegister(const CShaderInstruction& il,
                                                                           CIRInstructionList& block)
{
    const SFilterRow& row = *FindFilterRow(il.GetOpcode());
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    // The response goes straight into the channels of an IL temporary.
    TARN_REQUIRE(destination.type == IL_REGISTER_TYPE::TEMPORARY);
    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    uint8_t flags = 0;
    TARN_TRY(simd.LoadSourceChannel(flags, il, 0, 0, block));
    TARN_TRY(simd.LoadSourceChannel(flags, il, 0, 1, block));
    const bool isBlock = row.response == BLOCK;
    const uint32_t instances = isBlock ? 1 : map.GetInstanceCount();
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        // The second instance's eight-lane half starts at lane group 2.
        const uint32_t group = instance != 0 && GetExecutionWidth() <= 16 ? 2 : 0;
        uint32_t payload[2] = {map.GetSourceChannelRegister(0, 0, instance), map.GetSourceChannelRegister(0, 1, instance)};
        if (map.GetRowCount() == 2)
        {
            const CIRBuilder halves = CIRBuilder(block, GetPlatform(), &GetWorkarounds())
                                          .Width(GetExecutionWidth())
                                          .Rows(2)
                                          .ChannelGroup(group)
                                          .NoMask();
            for (uint32_t& value : payload)
            {
                const uint32_t first = map.NewRegister();
                TARN_TRY(halves.Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(first), IRRegister(map.NewRegister())},
                                      IRRegister(value), 1));
                value = first;
            }
        }
        CRefPtr<CIRSamplerInstruction> message;
        TARN_TRY(EmitSamplerFilter(il, block, payload, 16, 0, message));
        const uint32_t result = map.GetFile1ElementRegister(destination.number, 0, instance);
        message->SetDestinationRegister(0, result);
        message->Destination(0).SetSelector(row.selector);
        const uint32_t responseRows = message->Destination(0).RegisterCount();
        TARN_TRY(block.AppendInstruction(std::move(message)));
        if (!isBlock)
            continue;
        // Channel x's response holds all four channels.
        const auto channel = [&](uint32_t component) -> CIRDestination {
            SIROperand part = SIROperand::MakeSource(map.GetFile1ElementRegister(destination.number, component, instance),
                                                     responseRows / g_cChannelCount);
            part.SetSelector(row.selector);
            return part;
        };
        SIROperand whole = SIROperand::MakeSource(result, responseRows);
        whole.SetSelector(row.selector);
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(CIRBuilder(block, GetPlatform(), &GetWorkarounds())
                     .Width(16)
                     .Rows(responseRows / g_cChannelCount)
                     .ChannelGroup(group)
                     .Split(IR_OPCODE::SPLIT, {channel(0), channel(1), channel(2), channel(3)}, whole,
                            responseRows / g_cChannelCount, &split));
        split->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
        split->SetFlag(INSTRUCTION_FLAG::PINNED);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
