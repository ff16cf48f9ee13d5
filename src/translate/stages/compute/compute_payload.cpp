// What the LoomA compute layer puts around the translated code: the payload declarations, whose order is the layout of the
// thread payload, the entry sequence that sets up the thread ids and the system-value inputs, and the end of the thread.
#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/sync/thread_spawner_instruction.h"
#include "translate/stages/compute/compute_translator_loom_a.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

namespace
{

constexpr uint32_t g_cThreadIdComponents = 3;
/// The dwords of a payload register of packed constants.
constexpr uint32_t g_cPackedConstantDwords = 8;

/// The dwords of the thread header that hold the thread-group id, x, y and z.
constexpr uint32_t g_cHeaderGroupIdDwords[g_cThreadIdComponents] = {1, 6, 7};
/// The dwords of the compute system value: the global offset of x, y and z, then the group size of x, y and z.
constexpr uint32_t g_cGlobalOffsetDword = 0;
constexpr uint32_t g_cGroupSizeDword = 3;
/// The header dwords that the entry's header mask and message header read and write.
constexpr uint32_t g_cHeaderIdDword = 5;
constexpr uint32_t g_cSystemValueMaskDword = 6;
/// Of the client option word: the program reads a constant block through the auxiliary register at its entry.
constexpr uint32_t g_cComputeStateConstantBlock = 1u << 0;

SHADER_MASK ComponentsOf(const SComputeShaderData& data)
{
    return data.threadIdMask | data.threadIdInGroupMask;
}

bool UsesComponent(SHADER_MASK mask, uint32_t component)
{
    return HasChannel(mask, g_cChannels[component]);
}

} // namespace

// ---- Declarations

ErrorCode CComputeShaderTranslatorLoomA::BuildPayloadDeclarations()
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetCachedRegister1(), 0, 0));
    return DeclarePayloadRegisters();
}

ErrorCode CComputeShaderTranslatorLoomA::DeclarePayloadRegisters()
{
    // What a client register layout pushes into the payload comes first: its root constants, descriptors and ranges.
    TARN_TRY(DeclareLayoutPayloadRegisters(nullptr));
    // The entry reads the OpenCL group's system value and the OpenGL group count from the payload that the driver places.
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const CComputeShader& shader = GetComputeShader();
    if (shader.GetClient() == CLIENT::OPENCL)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE, 1, map.GetFile10Register(), 0, 0));
    TARN_TRY(DeclareSharedMemoryRegisters());
    if (shader.GetClient() == CLIENT::OPENGL && shader.GetComputeData().groupCountMask != SHADER_MASK::NONE)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::COMPUTE_GROUP_COUNT, 1, map.GetThreadGroupCountRegister(), 0, 0));
    TARN_TRY(DeclareConstantPairs());
    return DeclareInstancePayloadRegisters();
}

ErrorCode CComputeShaderTranslatorLoomA::DeclareConstantPairs()
{
    // The payload delivers the constant registers two at a time, as the driver lays them out; a pair takes the register
    // of its first member.
    const CShaderFiniteDecl* constants = GetComputeShader().GetConstantRegisterDeclarations();
    if (!HasDeclarations(constants))
        return ErrorCode::Ok();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    for (uint32_t first = 0; first <= constants->GetMaxNumber(); first += 2)
    {
        if (!IsPairDeclared(*constants, first))
            continue;
        const uint32_t number = first < g_cFile7RegisterCount ? map.GetFile7Register(first) : 0;
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::COMPUTE_CONSTANT_PAIR, 1, number, first, 0));
        if (first + 1 < g_cFile7RegisterCount)
            map.SetFile7Register(first + 1, number);
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::DeclareSharedMemoryRegisters()
{
    // The offset of each shared-memory variable takes a dword; a register opens when the last one is full.
    const CShaderResourceDecl* sharedMemory = GetComputeShader().GetStageSharedMemoryDeclarations();
    if (!HasDeclarations(sharedMemory))
        return ErrorCode::Ok();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    uint32_t free = 0;
    uint32_t packed = 0;
    uint32_t current = 0;
    for (uint32_t index = 0; index <= sharedMemory->GetMaxNumber(); ++index)
    {
        if (!sharedMemory->IsDeclared(index) || !sharedMemory->IsTGSMVariable(index))
            continue;
        if (free == 0)
        {
            current = map.NewRegister();
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS, 1, current, packed++, 0));
            free = g_cPackedConstantDwords;
        }
        TARN_TRY(map.RecordSharedMemoryVariable(index, {.number = current, .dword = g_cPackedConstantDwords - free}));
        --free;
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::DeclareInstancePayloadRegisters()
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    // OpenCL delivers every id as one register of 16-bit values.
    const uint32_t rows = GetComputeShader().GetClient() == CLIENT::OPENCL ? 1 : map.GetRowCount();
    std::array<SThreadIdValue, THREAD_ID_VALUES> values;
    const uint32_t count = GetThreadIdValues(values);
    for (const SThreadIdValue& value : std::span(values).first(count))
        TARN_TRY(map.CreateRegisterDeclaration(value.usage, rows, value.number, value.first, value.second));
    return ErrorCode::Ok();
}

// ---- Thread ids in fixed registers

uint32_t CComputeShaderTranslator::SelectThreadIdMode() const
{
    const SHADER_MASK components = ComponentsOf(m_shader->GetComputeData());
    const uint32_t used = static_cast<uint32_t>(components) & 7;
    const bool isSingle = std::has_single_bit(used);
    const bool isOneRow = m_computeMap->GetRowCount() == 1;
    // The payload packs the ids otherwise when it carries the flat id.
    if (m_shader->GetComputeData().flatThreadIdMask != SHADER_MASK::NONE)
    {
        if (!isOneRow)
            return isSingle ? (m_computeMap->GetInstanceCount() == 1 ? 6 : 7) : 1;
        if (used == 0)
            return 4;
        if (used == 7)
            return 1;
        return isSingle ? 2 : 3;
    }
    if (!isOneRow)
        return 1;
    if (used == 7)
        return 5;
    return isSingle ? 4 : 1;
}

uint32_t CComputeShaderTranslator::GetThreadIdValues(std::span<SThreadIdValue, THREAD_ID_VALUES> values)
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const SComputeShaderData& data = m_shader->GetComputeData();
    const uint32_t instances = std::min(map.GetInstanceCount(), 2u);
    uint32_t count = 0;
    if (data.flatThreadIdMask != SHADER_MASK::NONE)
        for (uint32_t instance = 0; instance < instances; ++instance)
            values[count++] = {PAYLOAD_USAGE::FLAT_THREAD_ID, instance, 0,
                               map.GetFlatThreadIdRegister(map.GetInstanceHalf(instance))};
    for (uint32_t component = 0; component < g_cThreadIdComponents; ++component)
    {
        if (!UsesComponent(ComponentsOf(data), component))
            continue;
        for (uint32_t instance = 0; instance < instances; ++instance)
            values[count++] = {PAYLOAD_USAGE::LOCAL_THREAD_ID, component, instance,
                               map.GetLocalThreadIdRegister(component, map.GetInstanceHalf(instance))};
    }
    return count;
}

ErrorCode CComputeShaderTranslator::EmitThreadIdSequence(CIRInstructionList& block)
{
    const uint32_t mode = SelectThreadIdMode();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    std::array<SThreadIdValue, THREAD_ID_VALUES> values;
    const uint32_t count = GetThreadIdValues(values);
    if (mode == 4 || count == 0)
        return ErrorCode::Ok();
    const CIRBuilder ir(block, GetPlatform(), &GetWorkarounds());
    // The flat id alone came, in dwords: the last value takes it.
    if (mode == 2)
        return ir.Width(8).Rows(1).Mov(IRRegister(values[count - 1].number).Typed(IR_TYPE::F32), IRRegister(values[0].number));

    // The registers of the ids, one by one in the order of the payload: a value of two rows is cut into its two. The first
    // half holds the words; each of its registers widens into a pair, from the top down, so that none is written before it
    // is read.
    const uint32_t rows = map.GetRowCount();
    const int64_t length = int64_t{count} * rows;
    const int64_t top = (length - 2) >> 1;
    std::array<uint32_t, 2 * THREAD_ID_VALUES> registers = {};
    for (uint32_t value = 0; value < count; ++value)
    {
        const uint32_t number = values[value].number;
        if (rows == 1)
        {
            registers[value] = number;
            continue;
        }
        if (int64_t{value} * rows > top)
            continue;
        const uint32_t first = map.NewRegister(), second = map.NewRegister();
        registers[value * 2] = first;
        registers[value * 2 + 1] = second;
        TARN_TRY(ir.Width(16).NoMask().Split(IR_OPCODE::SPLIT, {IRRegister(first), IRRegister(second)}, IRRegister(number), 1));
    }
    const CIRBuilder widen = ir.Width(16).Rows(2).NoMask();
    for (int64_t k = top; k >= 0; --k)
    {
        int64_t from = k;
        if (mode == 3 || mode == 5)
            from = k + 1;
        else if (mode == 6)
            from = 0;
        else if (mode == 7)
            from = k & 1;
        const auto to = static_cast<uint32_t>(length - 2 - 2 * (top - k));
        const SIRRegister words = IRRegister(registers[static_cast<uint32_t>(from)]);
        if (rows != 1)
        {
            TARN_TRY(widen.Alu(IR_OPCODE::WIDEN_WORDS, IRRegister(values[to / 2].number), words));
            continue;
        }
        // At one row the pair holds two values.
        const uint32_t pair = map.NewRegister();
        TARN_TRY(widen.Alu(IR_OPCODE::WIDEN_WORDS, IRRegister(pair), words));
        TARN_TRY(ir.Width(16).NoMask().Split(IR_OPCODE::SPLIT, {IRRegister(registers[to]), IRRegister(registers[to + 1])},
                                             IRRegister(pair), 1));
    }
    return ErrorCode::Ok();
}

// ---- The entry

ErrorCode CComputeShaderTranslatorLoomA::EmitEntrySequence(CIRInstructionList& block)
{
    CComputeShader& shader = GetComputeShader();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const bool isOpenCL = shader.GetClient() == CLIENT::OPENCL;
    const CIRBuilder ir(block, GetPlatform(), &GetWorkarounds());
    TARN_TRY(EmitProbeBegin(shader, PROBE_PATH::SIMD, 0, block));

    const CShaderResourceDecl* sharedMemory = shader.GetStageSharedMemoryDeclarations();
    const bool hasSharedMemory = HasDeclarations(sharedMemory);
    if (GetWorkarounds().Has(WORKAROUND::SHARED_MEMORY_STATE_COPY) && hasSharedMemory)
        TARN_TRY(ir.Move(IR_OPCODE::COPY_HEADER_TO_STATE_REGISTER, {}, {}));
    TARN_TRY(GetSimdTranslator()->EmitProgramSetupStatus(shader, block));

    if (isOpenCL)
    {
        // The header's id field is cut to its nine bits in the system value, and the message header is built once.
        CRefPtr<CIRComputeAluInstruction> mask;
        TARN_TRY(CreateComputeAluInstruction(mask, block.Pool(), IR_OPCODE::MASK_THREAD_HEADER_ID, GetPlatform(), 1, 1));
        mask->SetNoMask();
        mask->Source(0) = IRElement(map.GetCachedRegister1(), g_cHeaderIdDword);
        mask->Source(1) = IRElement(map.GetFile10Register(), g_cSystemValueMaskDword);
        TARN_TRY(block.AppendInstruction(std::move(mask)));

        CRefPtr<CIRComputeAluInstruction> header;
        TARN_TRY(CreateComputeAluInstruction(header, block.Pool(), IR_OPCODE::INIT_MESSAGE_HEADER, GetPlatform(), 8, 1));
        header->SetNoMask();
        header->Source(0).SetRegister(map.GetCachedRegister1());
        header->SetDestinationRegister(0, map.GetMessageHeaderRegister());
        TARN_TRY(block.AppendInstruction(std::move(header)));
    }
    TARN_TRY(EmitCallStackSetup(block));
    if (!isOpenCL && GetWorkarounds().Has(WORKAROUND::PACKED_LOCAL_IDS))
        TARN_TRY(EmitThreadIdSequence(block));
    if (shader.GetComputeData().groupCountMask != SHADER_MASK::NONE && (GetComputeState() & g_cComputeStateConstantBlock) != 0)
    {
        const uint32_t aux = map.GetComputeAuxRegister();
        TARN_TRY(ir.Rows(1).NoMask().Move(IR_OPCODE::LOAD_CONSTANT_BLOCK_UNCLAMPED, {IRRegister(aux)},
                                          {IRRegister(map.GetCachedRegister1()), IRImmediate(0u), IRRegister(aux)}));
    }
    TARN_TRY(EmitSystemValueInputs(block));
    return GetSimdTranslator()->EmitInstanceSetup(block);
}

ErrorCode CComputeShaderTranslatorLoomA::EmitSystemValueInputs(CIRInstructionList& block)
{
    const CShaderInputDecl* inputs = GetComputeShader().GetInputDeclarations();
    if (!HasDeclarations(inputs))
        return ErrorCode::Ok();
    for (uint32_t element = 0; element <= inputs->GetMaxNumber(); ++element)
    {
        if (!inputs->IsDeclared(element))
            continue;
        const SHADER_MASK mask = inputs->GetMask(element);
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!HasChannel(mask, g_cChannels[channel]))
                continue;
            switch (inputs->GetUsage(element, g_cChannels[channel]))
            {
            case SHADER_USAGE::THREAD_ID: TARN_TRY(EmitGlobalThreadIdInput(block, element, channel)); break;
            case SHADER_USAGE::THREAD_GROUP_COUNT: TARN_TRY(EmitThreadGroupCountInput(block, element, channel)); break;
            case SHADER_USAGE::THREAD_GROUP_ID: TARN_TRY(EmitThreadGroupIdInput(block, element, channel)); break;
            case SHADER_USAGE::THREAD_ID_IN_GROUP: TARN_TRY(EmitLocalThreadIdInput(block, element, channel)); break;
            case SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT: TARN_TRY(EmitFlatThreadIdInput(block, element, channel)); break;
            default: return TARN_FAIL("a compute input is a thread or group id");
            }
        }
    }
    return ErrorCode::Ok();
}

// ---- The system-value inputs

uint32_t CComputeShaderTranslatorLoomA::GetInputElementRegister(uint32_t element, uint32_t channel, uint32_t instance) const
{
    return GetComputeRegisterMap().GetOutputRegister(element, channel, instance, 0);
}

ErrorCode CComputeShaderTranslatorLoomA::BroadcastToInputElement(CIRInstructionList& block, uint32_t element, uint32_t channel,
                                                                 uint32_t (CSimdRegisterMapCompute::*source)(), uint32_t dword)
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        TARN_TRY(InstanceIr(block, instance)
                     .Move(IR_OPCODE::BROADCAST, {IRRegister(GetInputElementRegister(element, channel, instance))},
                           {IRElement((map.*source)(), dword)}));
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitThreadGroupIdInput(CIRInstructionList& block, uint32_t element, uint32_t channel)
{
    TARN_REQUIRE(channel < g_cThreadIdComponents);
    return BroadcastToInputElement(block, element, channel, &CSimdRegisterMapCompute::GetCachedRegister1,
                                   g_cHeaderGroupIdDwords[channel]);
}

ErrorCode CComputeShaderTranslatorLoomA::EmitThreadGroupCountInput(CIRInstructionList& block, uint32_t element, uint32_t channel)
{
    TARN_REQUIRE(channel < g_cThreadIdComponents);
    return BroadcastToInputElement(block, element, channel, &CSimdRegisterMapCompute::GetThreadGroupCountRegister, channel);
}

ErrorCode CComputeShaderTranslatorLoomA::EmitFlatThreadIdInput(CIRInstructionList& block, uint32_t element, uint32_t channel)
{
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        TARN_TRY(EmitThreadIdCopy(block, instance, GetInputElementRegister(element, channel, instance),
                                  map.GetFlatThreadIdRegister(map.GetInstanceHalf(instance))));
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitGlobalThreadIdInput(CIRInstructionList& block, uint32_t element, uint32_t channel)
{
    // Group id times group size plus the id within the group; OpenCL adds the global offset. The size is an immediate
    // where the shader fixes it, and OpenCL reads it from the system value otherwise.
    TARN_REQUIRE(channel < g_cThreadIdComponents);
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    const SComputeShaderData& data = GetComputeShader().GetComputeData();
    const bool isOpenCL = GetComputeShader().GetClient() == CLIENT::OPENCL;
    const bool isSizeFixed = data.isGroupSizeDeclared;
    TARN_REQUIRE(isSizeFixed || isOpenCL);
    const IR_OPCODE opcode = isOpenCL ? IR_OPCODE::GLOBAL_THREAD_ID_WITH_OFFSET : IR_OPCODE::GLOBAL_THREAD_ID;
    const SIROperand size =
        isSizeFixed ? IRImmediate(data.groupSize[channel]) : IRElement(map.GetFile10Register(), g_cGroupSizeDword + channel);
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        CRefPtr<CIRComputeAluInstruction> id;
        TARN_TRY(CreateComputeAluInstruction(id, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), map.GetRowCount()));
        const uint32_t local = map.GetLocalThreadIdRegister(channel, map.GetInstanceHalf(instance));
        id->SetDestinationRegister(0, GetInputElementRegister(element, channel, instance));
        id->Source(0) = IRElement(map.GetCachedRegister1(), g_cHeaderGroupIdDwords[channel]);
        if (isOpenCL)
        {
            id->Source(1) = size;
            id->Source(2).SetRegister(local);
            id->Source(3) = IRElement(map.GetFile10Register(), g_cGlobalOffsetDword + channel);
        }
        else
        {
            id->Source(1).SetRegister(local);
            id->Source(2) = size;
        }
        TARN_TRY(AppendAt(block, instance, std::move(id)));
    }
    return ErrorCode::Ok();
}

// ---- The end of the thread

ErrorCode CComputeShaderTranslatorLoomA::EmitThreadEnd(CIRInstructionList& block)
{
    CComputeShader& shader = GetComputeShader();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    TARN_TRY(EmitProbeEnd(shader, PROBE_PATH::SIMD, block));

    CRefPtr<CIRThreadSpawnerInstruction> end;
    TARN_TRY(CreateThreadSpawnerInstruction(end, block.Pool(), GetExecutionWidth()));
    end->Source(0).SetRegister(map.GetCachedRegister1());
    TARN_TRY(block.AppendInstruction(std::move(end)));

    const CIRBuilder ir(block, GetPlatform(), &GetWorkarounds());
    // The barrier workaround keeps the register that the barriers sent alive to the end.
    if (UsesBarrierWorkaround())
        TARN_TRY(
            ir.Width(GetExecutionWidth()).Rows(1).Move(IR_OPCODE::KEEP_ALIVE, {}, {IRRegister(map.GetAddressRegister(0, 0))}));
    const CShaderResourceDecl* sharedMemory = shader.GetStageSharedMemoryDeclarations();
    if (GetWorkarounds().Has(WORKAROUND::SHARED_MEMORY_STATE_COPY) && HasDeclarations(sharedMemory))
        TARN_TRY(ir.Width(8).Rows(1).Move(IR_OPCODE::KEEP_ALIVE, {}, {IRRegister(map.GetCachedRegister1())}));
    return ErrorCode::Ok();
}

} // namespace TARN
