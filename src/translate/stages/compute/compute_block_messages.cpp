// Block reads and writes of linear buffers: each instance of the program moves its lanes' values, up to eight, as a run of
// whole registers. Instance i starts width x i elements further on. A read of several values arrives in one block, which
// a split hands to the components of the destinations.
#include "compiler/shader/stages/compute_shader.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/memory/block_message_instruction.h"
#include "native/kernel/native_kernel.h"
#include "translate/stages/compute/compute_translator.h"

#include <tarn/shader_instruction.h>

#include <bit>

namespace TARN
{

namespace
{

constexpr uint32_t g_cOffsetChannel = 0;
constexpr uint32_t g_cSurfaceChannel = 1;
/// A write addresses the buffer in units of sixteen bytes.
constexpr uint32_t g_cWriteOffsetShift = 4;

/// The bytes of one element of a value of the operand's precision: 4, or 2 for the 16-bit forms.
uint32_t ElementBytesOf(IL_PRECISION precision)
{
    return precision == IL_PRECISION::BITS_16 ? 2 : 4;
}

/// The highest written channel counts the values: x 1, y 2, z 3, w 4.
uint32_t ValueCountOf(SHADER_MASK mask)
{
    return static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(mask)));
}

SIRRegister RegisterOf(const SOperandRecord& record, uint32_t instance, uint32_t channel)
{
    return IRRegister(record.temporary->GetRegister(instance, 0, record.ComponentOf(channel)));
}

} // namespace

ErrorCode CComputeShaderTranslator::EmitSplitToReferences(CTemporary& first, CTemporary* second, uint32_t whole, uint32_t count,
                                                          const SLanes& lanes)
{
    // Value k goes to component k of the first destination and, from the fifth on, to component k - 4 of the second.
    CEmitScope& scope = *m_simd->GetCurrentScope();
    TARN_REQUIRE(count >= 2 && count <= 8 && (count <= 4 || second));
    const auto part = [&](uint32_t value) -> CIRDestination {
        CTemporary& target = value < 4 ? first : *second;
        return IRRegister(target.GetRegister(lanes.instance, 0, value & 3));
    };
    const CIRBuilder ir = CIRBuilder(scope.Block(), GetPlatform(), &GetWorkarounds()).At(lanes);
    const uint32_t rows = lanes.rows;
    const SIRRegister source = IRRegister(whole);
    switch (count)
    {
    case 2: return ir.Split(IR_OPCODE::SPLIT, {part(0), part(1)}, source, rows);
    case 3: return ir.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2)}, source, rows);
    case 4: return ir.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3)}, source, rows);
    case 5: return ir.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3), part(4)}, source, rows);
    case 6: return ir.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3), part(4), part(5)}, source, rows);
    case 7: return ir.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3), part(4), part(5), part(6)}, source, rows);
    default:
        return ir.Split(IR_OPCODE::SPLIT, {part(0), part(1), part(2), part(3), part(4), part(5), part(6), part(7)}, source, rows);
    }
}

ErrorCode CComputeShaderTranslator::EmitLinearBlockMessage(const SBlockMessage& message, const SOperandRecord& address,
                                                           const SOperandRecord* data, CTemporary* first, CTemporary* second)
{
    CEmitScope& scope = *m_simd->GetCurrentScope();
    const CIRBuilder ir(scope.Block(), GetPlatform(), &GetWorkarounds());
    const bool isWrite = data != nullptr;
    CTemporary offset(scope, {.components = 1});
    for (const SLanes lanes : scope.AllInstances())
    {
        const uint32_t instance = lanes.instance;
        const CIRBuilder at = ir.At(lanes);
        const uint32_t offsetRegister = offset.GetRegister(instance, 0, 0);
        SIRRegister start = RegisterOf(address, instance, g_cOffsetChannel);
        if (instance > 0)
        {
            TARN_TRY(at.Alu(IR_OPCODE::ADD_I32, IRRegister(offsetRegister), start,
                            IRImmediate(lanes.width * instance * message.elementBytes)));
            start = IRRegister(offsetRegister);
        }
        if (isWrite)
        {
            TARN_TRY(at.Alu(IR_OPCODE::SHR, IRRegister(offsetRegister), start, IRImmediate(g_cWriteOffsetShift)));
            start = IRRegister(offsetRegister);
        }

        CRefPtr<CIRBlockMessageInstructionLoomA> block;
        TARN_TRY(CreateBlockMessageInstruction(block, scope.Pool(), isWrite ? IR_OPCODE::STORE_BLOCK : IR_OPCODE::LOAD_BLOCK,
                                               GetPlatform(), lanes.width, lanes.rows, lanes.rows * message.valueCount));
        SIROperand& surface = block->Source(0);
        if (message.bindingIndex)
            surface.SetImmediate(*message.bindingIndex);
        else
            surface.SetRegister(RegisterOf(address, instance, g_cSurfaceChannel).number);
        block->Source(1).SetRegister(start.number);
        block->Source(2).SetRegister(m_computeMap->GetCachedRegister1());
        const bool isSingle = message.valueCount == 1;
        if (isWrite)
        {
            for (uint32_t value = 0; value < message.valueCount; ++value)
                block->Source(3 + value).SetRegister(RegisterOf(data[value >> 2], instance, value & 3).number);
        }
        else
            block->Destination(0).SetRegister(isSingle ? first->GetRegister(instance, 0, 0) : m_computeMap->GetMessageRegister());
        block->SetChannelGroup(lanes.ChannelGroup());
        TARN_TRY(scope.Block().AppendInstruction(std::move(block)));
        if (!isWrite && !isSingle)
            TARN_TRY(EmitSplitToReferences(*first, second, m_computeMap->GetMessageRegister(), message.valueCount, lanes));
    }
    return scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomA::CheckAccessLimits(uint32_t blockUnit, IL_PRECISION elementKind, uint32_t declaredCount,
                                                           uint32_t& width, uint32_t height) const
{
    // A block is at most 32 bytes wide, fewer rows the wider it is, no larger than the lanes can take, and whole dwords wide.
    const uint32_t elementBytes = elementKind == IL_PRECISION::BITS_8 ? 1 : elementKind == IL_PRECISION::BITS_16 ? 2 : 4;
    width *= elementBytes;
    TARN_REQUIRE(width <= 32);
    const uint32_t heightLimit = width <= 4 ? 64 : width <= 8 ? 32 : width <= 16 ? 16 : 8;
    TARN_REQUIRE(height <= heightLimit);
    const uint32_t lanes = 8u << static_cast<uint32_t>(GetComputeRegisterMap().GetSimdMode());
    const uint32_t units = declaredCount == 1 || declaredCount == 2 ? declaredCount : blockUnit;
    TARN_REQUIRE(width * height <= lanes * elementBytes * units);
    TARN_REQUIRE(width % 4 == 0);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateBufferBlockLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& surface = il.GetSourceRegister(1);
    const CShaderResourceDecl* resources = GetComputeShader().GetResourceDeclarations();
    const CShaderResourceDecl* views = GetComputeShader().GetViewDeclarations();
    const auto countOf = [](const CShaderDecl* declarations) { return declarations ? declarations->GetCount() : 0; };
    SBlockMessage message = {.elementBytes = ElementBytesOf(il.GetDestinationRegister(0).precision)};
    switch (surface.type)
    {
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
        if (countOf(GetComputeShader().GetConstantBufferDeclarations()) <= 1)
            message.bindingIndex = GetKernel().GetBindingIndex(surface.type, surface.number);
        break;
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::UAV:
        if (countOf(resources) + countOf(views) < 2)
            message.bindingIndex = GetKernel().GetBindingIndex(surface.type, surface.number);
        break;
    default: return TARN_FAIL("a block load reads a buffer");
    }
    const bool isWide = il.GetOpcode() == IL_OPCODE::LOAD_BLOCK_BUFFER_X8;
    const uint32_t high = isWide ? ValueCountOf(il.GetDestinationRegister(1).writeMask) : 0;
    message.valueCount = high != 0 ? 4 + high : ValueCountOf(il.GetDestinationRegister(0).writeMask);
    TARN_REQUIRE(message.valueCount != 0);

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope);
    TARN_TRY(simd.LoadSource(0, address));
    CTemporary first(scope), second(scope);
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.PrepareDestination(0, first, &predicate));
    if (isWide)
        TARN_TRY(simd.PrepareDestination(1, second, &predicate));
    TARN_TRY(EmitLinearBlockMessage(message, CSimdTranslator::SourceOf(il, 0, address), nullptr, &first, &second));
    TARN_TRY(simd.StoreDestination(first));
    return isWide ? simd.StoreDestination(second) : scope.Status();
}

ErrorCode CComputeShaderTranslatorLoomA::TranslateBufferBlockStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& surface = il.GetDestinationRegister(0);
    TARN_REQUIRE(surface.type == IL_REGISTER_TYPE::UAV);
    const bool isWide = il.GetOpcode() == IL_OPCODE::STORE_BLOCK_BUFFER_X8;
    const uint32_t count = ValueCountOf(surface.writeMask);
    TARN_REQUIRE(count != 0);
    const SBlockMessage message = {.bindingIndex = GetKernel().GetBindingIndex(surface.type, surface.number),
                                   .valueCount = isWide ? 4 + count : count,
                                   .elementBytes = ElementBytesOf(il.GetSourceRegister(1).precision)};

    CSimdTranslator& simd = *GetSimdTranslator();
    CEmitScope scope(GetComputeRegisterMap(), simd, block, &il);
    CTemporary address(scope), low(scope), high(scope);
    TARN_TRY(simd.LoadSource(0, address));
    TARN_TRY(simd.LoadSource(1, low));
    SOperandRecord data[2] = {CSimdTranslator::SourceOf(il, 1, low), {}};
    if (isWide)
    {
        TARN_TRY(simd.LoadSource(2, high));
        data[1] = CSimdTranslator::SourceOf(il, 2, high);
    }
    return EmitLinearBlockMessage(message, CSimdTranslator::SourceOf(il, 0, address), data, nullptr, nullptr);
}

} // namespace TARN
