// Loads and stores of temporary arrays that live in memory, on the LoomA vec4 path. An element's offset is computed per
// lane from its index: each group of four consecutive indices takes eight consecutive slots, the first four for lanes 0
// to 3 and the next four for lanes 4 to 7.
#include "il/opcode_properties.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_handler_scope.h"
#include "translate/vec4/vec4_operand_layer.h"

namespace TARN
{
namespace
{

/// The index is counted in dwords; four of them make a slot row.
constexpr uint32_t g_cIndexShift = 2;
constexpr uint32_t g_cLaneInGroupMask = 3;
/// The lane bit that picks the second half of a group's slots.
constexpr uint32_t g_cUpperLanesBit = 4;

SShaderDestinationRegisterToken Written(uint32_t number, SHADER_MASK mask)
{
    SShaderDestinationRegisterToken token = g_cInitShaderDestinationRegisterToken;
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    token.writeMask = mask;
    return token;
}

SShaderSourceRegisterToken Read(uint32_t number, SShaderSwizzle swizzle = g_cInitShaderSwizzle)
{
    SShaderSourceRegisterToken token = g_cInitShaderSourceRegisterToken;
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    token.SetSwizzle(swizzle);
    return token;
}

} // namespace

ErrorCode CVec4TranslatorLoomA::AccessArrayMemory(IR_OPCODE opcode, std::initializer_list<CIRDestination> results,
                                                  std::initializer_list<CIRSource> sources, CIRInstructionList& block)
{
    CIRDataMovementRef made;
    TARN_TRY(CIRBuilder(block, GetPlatform())
                 .Width(GetExecutionWidth())
                 .Rows(GetVec4RegisterMap().GetRowCount())
                 .Move(opcode, results, sources, &made));
    // The message's payload takes registers of its own, and the access is ordered after the writes counted so far.
    NumberScratchDestinations(*made);
    made->AccessCounters() = {GetIndexedTemporaryWriteCount(), GetIndexedOutputWriteCount()};
    return ErrorCode::Ok();
}

ErrorCode CVec4TranslatorLoomA::ComputeArrayElementOffset(uint32_t indexRegister, SShaderSwizzle& swizzle,
                                                          uint32_t offsetRegister, SHADER_MASK& writeMask,
                                                          uint32_t scratchRegister, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken offset = Written(offsetRegister, writeMask);
    const SShaderDestinationRegisterToken scratch = Written(scratchRegister, writeMask);
    // q = index / 4 = 4a + b becomes 8a + b ...
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, offset, Read(indexRegister, swizzle), g_cIndexShift));
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, scratch, Read(offsetRegister), g_cLaneInGroupMask));
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHL, offset, Read(offsetRegister), 1));
    SShaderSourceRegisterToken negated = Read(scratchRegister);
    negated.negate = 1;
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_ADD_I32, offset, Read(offsetRegister), negated, 0));
    // ... and the upper lanes take the second four slots.
    CIRDataMovementRef lanes;
    TARN_TRY(CreateDataMovementInstruction(lanes, block.Pool(), IR_OPCODE::LANE_ID, GetPlatform(), GetExecutionWidth(),
                                           GetVec4RegisterMap().GetRowCount()));
    lanes->SetDestinationRegister(0, scratchRegister);
    lanes->Destination(0).SetWriteMask(static_cast<uint32_t>(writeMask));
    TARN_TRY(block.AppendInstruction(std::move(lanes)));
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, scratch, Read(scratchRegister), g_cUpperLanesBit));
    return EmitAlu(block, IR_OPCODE::VEC4_ADD_I32, offset, Read(scratchRegister), Read(offsetRegister), 0);
}

ErrorCode CVec4TranslatorLoomA::TranslateMemoryArrayLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    CVec4OperandLayer layer(*this, 0, block);
    const uint32_t array = il.GetSourceRegister(1).number;
    SHADER_MASK mask = scope.Mask();
    TARN_TRY(TranslateSourceOperand(0, il, 0, &mask, block));
    TARN_TRY(scope.LoadDestination());

    mask = scope.Mask();
    SShaderSwizzle swizzle = scope.SourceToken(0).Swizzle();
    const uint32_t element = GetVec4RegisterMap().GetPairTableRegister(0, 0);
    TARN_TRY(ComputeArrayElementOffset(scope.Source(0), swizzle, scope.Temporary(), mask, element, block));
    TARN_TRY(AccessArrayMemory(IR_OPCODE::LOAD_STATELESS_PER_LANE, {IRRegister(element)},
                               {IRRegister(layer.Header()), IRRegister(scope.Temporary()), IRImmediate(layer.ArrayBase(array))},
                               block));
    TARN_TRY(
        scope.Operation({.opcode = IR_OPCODE::VEC4_MOV, .copiesOpcodeFlags = false}, {scope.Result()}, {IRRegister(element)}));
    return scope.Store();
}

ErrorCode CVec4TranslatorLoomA::TranslateMemoryArrayStore(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    CVec4OperandLayer layer(*this, 0, block);
    const uint32_t array = scope.DestinationToken().number;
    TARN_TRY(scope.LoadSources(GetOpcodeSourceCount(il.GetOpcode())));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t element = map.GetPairTableRegister(0, 0);
    const uint32_t offset = map.GetPairTableRegister(1, 0);
    SShaderSwizzle swizzle = scope.SourceToken(0).Swizzle();
    SHADER_MASK all = SHADER_MASK::XYZW;
    TARN_TRY(ComputeArrayElementOffset(scope.Source(0), swizzle, offset, all, element, block));
    const CIRSource base = IRImmediate(layer.ArrayBase(array));
    // A partial write merges the new channels into the element as it is.
    if (!scope.IsFullMask())
        TARN_TRY(AccessArrayMemory(IR_OPCODE::LOAD_STATELESS_PER_LANE, {IRRegister(element)},
                                   {IRRegister(layer.Header()), IRRegister(offset), base}, block));
    TARN_TRY(EmitTypedMove(block, IR_TYPE::UNTYPED, Written(element, scope.Mask()),
                           Read(scope.Source(1), scope.SourceToken(1).Swizzle())));
    const ErrorCode written =
        AccessArrayMemory(IR_OPCODE::STORE_STATELESS_PER_LANE, {},
                          {IRRegister(layer.Header()), IRRegister(offset), IRRegister(element), base}, block);
    CountIndexedTemporaryWrite();
    return written;
}

} // namespace TARN
