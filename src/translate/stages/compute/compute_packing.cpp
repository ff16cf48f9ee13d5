// The packing opcodes of compute shaders and the null pointer: register-level operations in an emission scope over the SIMD
// path, one instruction for each instance, half and written channel.
#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/compute/compute_translator.h"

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

ErrorCode CComputeShaderTranslatorLoomA::TranslateNullPointer(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Of a file with a surface, the null pointer is that surface at offset 0; of shared and private memory, all ones.
    const IL_REGISTER_TYPE file = il.GetSourceRegister(0).type;
    const bool hasSurface = file == IL_REGISTER_TYPE::RESOURCE || file == IL_REGISTER_TYPE::CONSTANT_BUFFER ||
                            file == IL_REGISTER_TYPE::UAV || file == IL_REGISTER_TYPE::GENERIC_MEMORY;
    TARN_REQUIRE(hasSurface || file == IL_REGISTER_TYPE::SHARED_MEMORY || file == IL_REGISTER_TYPE::PRIVATE_MEMORY);
    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary result(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, result, &predicate));
    const COperandRef destination = CSimdTranslator::DestinationOf(il, 0, result);
    const auto within = [&](uint32_t channels) {
        COperandRef part = destination;
        part.channels = static_cast<uint8_t>(destination.channels & channels);
        return part;
    };
    if (hasSurface)
    {
        const uint32_t surface = GetKernel().GetBindingIndex(IL_REGISTER_TYPE::RESOURCE, 0);
        TARN_TRY(simd.EmitUnary(IR_OPCODE::MOV_IMM, within(g_cPointerSurfaceChannels), {},
                                SOperandRecord::InitImmediateBits(surface)));
        TARN_TRY(simd.EmitMov(within(g_cPointerOffsetChannels), {}, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32));
    }
    else
        TARN_TRY(simd.EmitMov(destination, {}, SOperandRecord::InitImmediateBits(g_cNullAddress), IR_TYPE::U32));
    return simd.StoreDestination(result);
}

} // namespace TARN
