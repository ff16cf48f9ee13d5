// The LoomC and LoomD ALU macro instructions: the 64-bit integer adds, the widenings of 32-bit integers, and the address of
// a bound resource, whose 64-bit root address takes the widened byte offset.
#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_macro_instructions.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_c/vec4_translator_loom_c.h"
#include "translate/vec4/vec4_handler_scope.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

struct SAluMacroRow
{
    IL_OPCODE il;
    IR_OPCODE ir;
};

constexpr SAluMacroRow g_cAluMacroRows[] = {
    {IL_OPCODE::ADD_I64, VEC4_ADD_I64},
    {IL_OPCODE::ADD_U64, VEC4_ADD_U64},
    {IL_OPCODE::U32_TO_I64, VEC4_U32_TO_I64},
    {IL_OPCODE::U32_TO_U64, VEC4_U32_TO_U64},
};

SIRRegister MacroSource(const SVec4MacroOperand& operand)
{
    return IRRegister(operand.registerNumber).Channels(operand.swizzle.value).Negated(operand.negate).Absolute(operand.absolute);
}

/// A 64-bit value in channels x and y, or in z and w: the swizzle that reads it in both halves of a vector.
constexpr uint8_t g_cLowPairSwizzle = 0x44;
constexpr uint8_t g_cHighPairSwizzle = 0xEE;

} // namespace

ErrorCode CVec4TranslatorLoomC::EmitAluMacro(CIRInstructionList& block, IR_OPCODE opcode, const SVec4MacroOperand& destination,
                                             const SVec4MacroOperand& first, const SVec4MacroOperand& second, bool hasSecond)
{
    CRefPtr<CIRVec4AluMacroInstruction> macro;
    TARN_TRY(CreateVec4AluMacroInstruction(macro, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    TARN_TRY(CIRDestination(IRRegister(destination.registerNumber).Channels(static_cast<uint8_t>(destination.writeMask)))
                 .Fill(*macro, 0));
    if (destination.saturate)
        macro->Destination(0).SetSaturated();
    // A widening works through a scratch register of its own.
    if (macro->GetDestinationCount() > 1)
        TARN_TRY(CIRDestination(IRRegister(GetVec4RegisterMap().GetGridRegister(1, 0))).Fill(*macro, 1));
    TARN_TRY(CIRSource(MacroSource(first)).Fill(*macro, 0));
    if (hasSecond)
        TARN_TRY(CIRSource(MacroSource(second)).Fill(*macro, 1));
    return block.AppendInstruction(std::move(macro));
}

ErrorCode CVec4TranslatorLoomC::TranslateAluMacro(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SAluMacroRow* row = std::ranges::find(g_cAluMacroRows, il.GetOpcode(), &SAluMacroRow::il);
    if (row == std::end(g_cAluMacroRows))
        return TARN_FAIL("not a 64-bit integer macro");
    CVec4HandlerScope scope(*this, il, block);
    const uint32_t sources = GetOpcodeSourceCount(il.GetOpcode());
    TARN_TRY(scope.LoadSources(sources));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());

    // A macro has no predicate: under one it computes into a work register, and a predicated move writes the result.
    const uint32_t result = scope.IsPredicated() ? scope.Work(0) : scope.Temporary();
    const auto source = [&](uint32_t index) {
        const SShaderSourceRegisterToken& token = scope.SourceToken(index);
        return SVec4MacroOperand{.registerNumber = scope.Source(index),
                                 .swizzle = {scope.Swizzle(index)},
                                 .negate = token.negate != 0,
                                 .absolute = token.absolute != 0};
    };
    const SVec4MacroOperand destination = {.registerNumber = result, .writeMask = scope.Mask(), .saturate = scope.Saturates()};
    TARN_TRY(EmitAluMacro(block, row->ir, destination, source(0), sources > 1 ? source(1) : SVec4MacroOperand{}, sources > 1));
    if (scope.IsPredicated())
        TARN_TRY(scope.PredicatedMove(result, std::nullopt));
    return scope.Store();
}

ErrorCode CVec4TranslatorLoomC::EmitBoundAddress(uint32_t destination, SHADER_MASK writeMask, uint32_t offsetRegister,
                                                 SHADER_CHANNEL channel, const SOperandDescriptor& root, uint32_t secondRegister,
                                                 CIRInstructionList& block)
{
    uint8_t pairSwizzle = 0;
    switch (root.valueComponent & 3)
    {
    case 0: pairSwizzle = g_cLowPairSwizzle; break;
    case 2: pairSwizzle = g_cHighPairSwizzle; break;
    default: return TARN_FAIL("a root address that does not start a channel pair");
    }
    uint32_t address = 0;
    TARN_TRY(PlaceRootAddress(destination, root, address, block));
    // The 32-bit offset widened, then added to the 64-bit address.
    TARN_TRY(EmitAluMacro(block, VEC4_U32_TO_U64, {.registerNumber = secondRegister},
                          {.registerNumber = offsetRegister, .swizzle = Vec4Tokens::Replicate(channel)}, {}, false));
    return EmitAluMacro(block, VEC4_ADD_U64, {.registerNumber = destination, .writeMask = writeMask},
                        {.registerNumber = address, .swizzle = {pairSwizzle}}, {.registerNumber = secondRegister}, true);
}

} // namespace TARN
