// The packing opcodes of compute shaders, the null pointer and the address queries: register-level operations in an emission
// scope over the SIMD path, one instruction for each instance, half and written channel.
#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/compute/compute_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

/// The parts of a 32-bit value, and what extracts each.
constexpr IR_OPCODE g_cByteExtracts[] = {IR_OPCODE::EXTRACT_BYTE0, IR_OPCODE::EXTRACT_BYTE1, IR_OPCODE::EXTRACT_BYTE2,
                                         IR_OPCODE::EXTRACT_BYTE3};
constexpr IR_OPCODE g_cWordExtracts[] = {IR_OPCODE::EXTRACT_WORD0, IR_OPCODE::EXTRACT_WORD1};

/// The value of a null pointer whose file has no base: every bit set.
constexpr uint32_t g_cNullAddress = 0xFFFFFFFF;
/// The channels of a null pointer that take the surface, and those that take the offset.
constexpr uint32_t g_cPointerSurfaceChannels = 0b1010;
constexpr uint32_t g_cPointerOffsetChannels = 0b0101;
/// The channels of an address in a register: the offset, then the surface.
constexpr uint32_t g_cAddressOffsetChannel = 0;
constexpr uint32_t g_cAddressSurfaceChannel = 1;
/// The dword of the system value that numbers the thread, whose private memory it is.
constexpr uint32_t g_cThreadIndexDword = 6;
constexpr uint32_t X_CHANNEL = 0, Y_CHANNEL = 1, Z_CHANNEL = 2;

} // namespace

ErrorCode CComputeShaderTranslatorLoomA::EmitPack(IR_OPCODE opcode, const COperandRef& result,
                                                  std::span<const SOperandRecord> parts)
{
    // Each part gives its lowest byte or half, at offset 0 of its lane.
    CEmitScope& scope = *GetSimdTranslator()->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
    {
        const CIRBuilder at = ir.At(lanes);
        const SIROperand offset = IRImmediate(0u);
        if (parts.size() == 4)
            scope.SetStatus(at.Move(opcode, {result}, {parts[0], parts[1], parts[2], parts[3], offset, offset, offset, offset}));
        else
            scope.SetStatus(at.Move(opcode, {result}, {parts[0], parts[1], offset, offset}));
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomA::EmitExtracts(std::span<const IR_OPCODE> opcodes, std::span<const COperandRef> results,
                                                      const SOperandRecord& value)
{
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    TARN_TRY(simd.MaterializeImmediate(value));
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    for (size_t part = 0; part < opcodes.size(); ++part)
    {
        const COperandRef& result = results[part];
        for (const SLanes lanes : scope.Lanes(*result.temporary, result.channels))
            scope.SetStatus(ir.At(lanes).Move(opcodes[part], {result}, {value}));
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomA::TranslatePack(const CShaderInstruction& il, CIRInstructionList& block)
{
    const bool isBytes = il.GetOpcode() == IL_OPCODE::PACK_U8;
    TARN_REQUIRE(isBytes || il.GetOpcode() == IL_OPCODE::PACK_U16);
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary part0(scope), part1(scope), part2(scope), part3(scope);
    CTemporary* parts[] = {&part0, &part1, &part2, &part3};
    const uint32_t count = isBytes ? 4 : 2;
    SOperandRecord records[4];
    for (uint32_t part = 0; part < count; ++part)
    {
        TARN_TRY(simd.LoadSource(part, *parts[part]));
        records[part] = CSimdTranslator::SourceOf(il, part, *parts[part]);
    }
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    TARN_TRY(EmitPack(isBytes ? IR_OPCODE::PACK_U8 : IR_OPCODE::PACK_U16, CSimdTranslator::DestinationOf(il, 0, result),
                      std::span(records, count)));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateUnpack(const CShaderInstruction& il, CIRInstructionList& block)
{
    const bool isBytes = il.GetOpcode() == IL_OPCODE::UNPACK_U8;
    TARN_REQUIRE(isBytes || il.GetOpcode() == IL_OPCODE::UNPACK_U16);
    const std::span<const IR_OPCODE> opcodes = isBytes ? std::span<const IR_OPCODE>(g_cByteExtracts) : g_cWordExtracts;
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary value(scope);
    TARN_TRY(simd.LoadSource(0, value));
    CTemporary result0(scope), result1(scope), result2(scope), result3(scope);
    CTemporary* results[] = {&result0, &result1, &result2, &result3};
    COperandRef references[4];
    for (uint32_t part = 0; part < opcodes.size(); ++part)
    {
        TARN_TRY(simd.PrepareDestination(part, *results[part], nullptr));
        references[part] = CSimdTranslator::DestinationOf(il, part, *results[part]);
    }
    TARN_TRY(EmitExtracts(opcodes, std::span(references, opcodes.size()), CSimdTranslator::SourceOf(il, 0, value)));
    for (uint32_t part = 0; part < opcodes.size(); ++part)
        TARN_TRY(simd.StoreDestination(*results[part]));
    return scope.Status();
}

std::optional<CComputeShaderTranslatorLoomA::SAddressValue> CComputeShaderTranslatorLoomA::GetNullPointer(
    IL_REGISTER_TYPE file) const
{
    // Of a file with a surface, the null pointer is the first resource's surface at offset 0; shared and private memory
    // have no surface, and theirs is all ones.
    switch (file)
    {
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
    case IL_REGISTER_TYPE::UAV:
    case IL_REGISTER_TYPE::GENERIC_MEMORY:
        return SAddressValue{.surface = GetKernel().GetBindingIndex(IL_REGISTER_TYPE::RESOURCE, 0), .offset = 0};
    case IL_REGISTER_TYPE::SHARED_MEMORY:
    case IL_REGISTER_TYPE::PRIVATE_MEMORY: return SAddressValue{.surface = g_cNullAddress, .offset = g_cNullAddress};
    default: return std::nullopt;
    }
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateNullPointer(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_REGISTER_TYPE file = il.GetSourceRegister(0).type;
    const std::optional<SAddressValue> null = GetNullPointer(file);
    TARN_REQUIRE(null);
    const bool hasSurface = null->surface != g_cNullAddress;
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    const COperandRef destination = CSimdTranslator::DestinationOf(il, 0, result);
    if (hasSurface)
        TARN_TRY(EmitAddressValue(destination, null->surface, SOperandRecord::InitImmediateBits(null->offset)));
    else
        TARN_TRY(simd.EmitMov(destination, {}, SOperandRecord::InitImmediateBits(g_cNullAddress), IR_TYPE::U32));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomA::EmitAddressValue(const COperandRef& destination, uint32_t surface,
                                                          const SOperandRecord& offset)
{
    const auto within = [&](uint32_t channels) {
        COperandRef part = destination;
        part.channels = static_cast<uint8_t>(destination.channels & channels);
        return part;
    };
    CSimdTranslator& simd = *GetSimdTranslator();
    TARN_TRY(
        simd.EmitUnary(IR_OPCODE::MOV_IMM, within(g_cPointerSurfaceChannels), {}, SOperandRecord::InitImmediateBits(surface)));
    return simd.EmitMov(within(g_cPointerOffsetChannels), {}, offset, IR_TYPE::U32);
}

ErrorCode CComputeShaderTranslatorLoomA::EmitPrivateMemoryOffset(uint32_t index, CTemporary& offset)
{
    // Lane l of block i of a thread lies at the thread's start + offset(i) x lanes + l x size(i), where the thread's start
    // is its index in the system value times the private bytes of all its lanes.
    const CComputeShader& shader = GetComputeShader();
    const CShaderResourceDecl* memory = shader.GetStageMemoryDeclarations();
    // Only an OpenCL payload delivers the system value.
    TARN_REQUIRE(memory && memory->IsDeclared(index) && shader.GetClient() == CLIENT::OPENCL);
    CSimdTranslator& simd = *GetSimdTranslator();
    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    CEmitScope& scope = *simd.GetCurrentScope();
    const uint32_t lanes = map.GetInstanceCount() * GetExecutionWidth();
    CTemporary systemValue(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary threadIndex(scope, {.components = 1}), lane(scope, {.components = 1}), start(scope), product(scope);
    start.AllocateRegisters();
    product.AllocateRegisters();
    systemValue.SetFullRegister(0, 0, 0, map.GetFile10Register());
    systemValue.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
    TARN_TRY(simd.EmitUnaryKind0Plain(IR_OPCODE::BROADCAST, COperandRef(threadIndex), {},
                                      InitOperandRecord(&systemValue, g_cThreadIndexDword)));
    TARN_TRY(simd.EmitBinaryDualDestination(
        IR_OPCODE::MUL_WIDE_I32, COperandRef::InitWithSwizzle(product, Y_CHANNEL), COperandRef::InitWithSwizzle(start, X_CHANNEL),
        {}, SOperandRecord(threadIndex), SOperandRecord::InitImmediateBits(shader.GetComputeData().privateMemorySize * lanes)));
    TARN_TRY(simd.EmitOp27(COperandRef(lane), {}));
    if (map.GetInstanceCount() > 1)
    {
        // The second instance's lanes come after the first's.
        for (const SLanes at : scope.Instance(1))
            scope.SetStatus(CIRBuilder(scope.Block(), GetPlatform(), &GetWorkarounds())
                                .At(at)
                                .Alu(IR_OPCODE::ADD_I32, IRRegister(lane.GetRegister(1, 0, 0)),
                                     IRRegister(lane.GetRegister(1, 0, 0)), IRImmediate(at.width)));
    }
    TARN_TRY(simd.EmitBinaryDualDestination(IR_OPCODE::MUL_WIDE_I32, COperandRef::InitWithSwizzle(product, Z_CHANNEL),
                                            COperandRef::InitWithSwizzle(product, X_CHANNEL), {}, SOperandRecord(lane),
                                            SOperandRecord::InitImmediateBits(memory->GetByteOrStructCount(index))));
    const COperandRef low = COperandRef::InitWithSwizzle(offset, X_CHANNEL);
    TARN_TRY(simd.EmitBinary(IR_OPCODE::ADD_I32, low, {}, InitOperandRecordReplicated(&start, X_CHANNEL),
                             InitOperandRecordReplicated(&product, X_CHANNEL)));
    return simd.EmitBinary(IR_OPCODE::ADD_I32, low, {}, SOperandRecord(offset),
                           SOperandRecord::InitImmediateBits(memory->GetOffset(index) * lanes));
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateAddressOf(const CShaderInstruction& il, CIRInstructionList& block)
{
    // A surface is addressed from its start, and so is private memory, whose surface holds the blocks of every lane of every
    // thread. A shared-memory variable lies at an offset in the group's memory: the one that the dispatch delivers where it
    // gives the variable's size, otherwise the one that the declaration gives.
    const SShaderSourceRegisterToken& object = il.GetSourceRegister(0);
    SAddressValue address;
    std::optional<CSimdRegisterMapCompute::SPayloadDword> delivered;
    switch (object.type)
    {
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
    case IL_REGISTER_TYPE::UAV: address.surface = GetKernel().GetBindingIndex(object.type, object.number); break;
    case IL_REGISTER_TYPE::SHARED_MEMORY: {
        address.surface = GetKernel().GetBindingTableSize();
        CSimdRegisterMapCompute::SPayloadDword place;
        if (GetComputeRegisterMap().FindSharedMemoryVariable(object.number, place))
        {
            delivered = place;
            break;
        }
        const CShaderResourceDecl* sharedMemory = GetComputeShader().GetStageSharedMemoryDeclarations();
        TARN_REQUIRE(sharedMemory && sharedMemory->IsDeclared(object.number));
        address.offset = sharedMemory->GetOffset(object.number);
        break;
    }
    case IL_REGISTER_TYPE::PRIVATE_MEMORY: address.surface = GetKernel().HasBindingLayout(); break;
    default: return TARN_FAIL("an address is taken of a resource, a constant buffer, a view, shared or private memory");
    }

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    CTemporary payload(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary lanes(scope);
    SOperandRecord offset = SOperandRecord::InitImmediateBits(address.offset);
    if (delivered)
    {
        payload.SetFullRegister(0, 0, 0, delivered->number);
        payload.BindToExistingRegisters(TEMPORARY_BINDING::SHARED);
        offset = InitOperandRecord(&payload, delivered->dword);
    }
    else if (object.type == IL_REGISTER_TYPE::PRIVATE_MEMORY)
    {
        lanes.AllocateRegisters();
        TARN_TRY(EmitPrivateMemoryOffset(object.number, lanes));
        offset = InitOperandRecordReplicated(&lanes, X_CHANNEL);
    }
    TARN_TRY(EmitAddressValue(CSimdTranslator::DestinationOf(il, 0, result), address.surface, offset));
    return simd.StoreDestination(result);
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateNullPointerCompare(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Equal where both parts of the address are those of the null pointer; not equal where either differs. Both parts
    // compare into move temporaries, whose join is the value that each written channel takes.
    const IL_COMPARISON comparison = il.GetHeader().comparison;
    TARN_REQUIRE(comparison == IL_COMPARISON::EQUAL || comparison == IL_COMPARISON::NOT_EQUAL);
    const std::optional<SAddressValue> null = GetNullPointer(il.GetSourceRegister(1).type);
    TARN_REQUIRE(null);
    CSimdTranslator& simd = *GetSimdTranslator();
    uint8_t flags = 0;
    TARN_TRY(simd.LoadSourceChannel(flags, il, 0, g_cAddressOffsetChannel, block));
    TARN_TRY(simd.LoadSourceChannel(flags, il, 0, g_cAddressSurfaceChannel, block));

    CSimdRegisterMapCompute& map = GetComputeRegisterMap();
    constexpr uint32_t parts[][3] = {{g_cAddressOffsetChannel, 0, 0}, {g_cAddressSurfaceChannel, 1, 1}};
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = InstanceIr(block, instance);
        for (const auto& [channel, flag, temporary] : parts)
        {
            const uint32_t expected = channel == g_cAddressOffsetChannel ? null->offset : null->surface;
            TARN_TRY(ir.Condition(comparison)
                         .Compare(IR_OPCODE::CMP_I32, IRRegister(map.GetMoveTemporary(temporary, instance)),
                                  IRFlag(map.GetFlagRegister(flag, instance)),
                                  IRRegister(map.GetSourceChannelRegister(0, channel, instance)), IRImmediate(expected)));
        }
        TARN_TRY(ir.Alu(comparison == IL_COMPARISON::NOT_EQUAL ? IR_OPCODE::OR : IR_OPCODE::AND,
                        IRRegister(map.GetDestinationChannelRegister(0, 0, instance)),
                        IRRegister(map.GetMoveTemporary(0, instance)), IRRegister(map.GetMoveTemporary(1, instance))));
    }
    return WriteScalarToDestination(flags, il, block);
}

} // namespace TARN
