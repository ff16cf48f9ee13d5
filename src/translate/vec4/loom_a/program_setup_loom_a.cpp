// What the vec4 path writes at the start of a program: the denormal modes of the float precisions that the generation
// controls, and the resource base register of the stages whose resource indices need it.
#include "compiler/shader/shader.h"
#include "ir/builder.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/vec4/loom_d/vec4_translator_loom_d.h"

#include <array>

namespace TARN
{
namespace
{

/// The bit of a precision in the immediate of a denormal-mode instruction.
constexpr uint32_t DenormBit(TARN_FLOAT_PRECISION precision)
{
    return 1u << static_cast<uint32_t>(precision);
}

} // namespace

ErrorCode CVec4TranslatorLoomA::EmitDenormModes(const CShader& shader, std::span<const TARN_FLOAT_PRECISION> precisions,
                                                bool isNoMask, CIRInstructionList& block)
{
    constexpr std::pair<TARN_FLOAT_DENORM_MODE, IR_OPCODE> modes[] = {
        {TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO, IR_OPCODE::CLEAR_DENORM_MODE},
        {TARN_FLOAT_DENORM_MODE::RETAIN, IR_OPCODE::SET_DENORM_MODE},
    };
    const CIRBuilder ir = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(1).NoMask(isNoMask);
    for (const auto& [mode, opcode] : modes)
    {
        uint32_t mask = 0;
        for (const TARN_FLOAT_PRECISION precision : precisions)
            mask |= shader.GetFloatDenormMode(precision) == mode ? DenormBit(precision) : 0;
        if (mask != 0)
            TARN_TRY(ir.Move(opcode, {}, {IRImmediate(mask)}));
    }
    return ErrorCode::Ok();
}

ErrorCode CVec4TranslatorLoomA::EmitDenormModeSetup(CShader& shader, CIRInstructionList& block)
{
    // Only the double-precision mode has a control bit here.
    constexpr std::array precisions = {TARN_FLOAT_PRECISION::DOUBLE};
    return EmitDenormModes(shader, precisions, true, block);
}

ErrorCode CVec4TranslatorLoomC::EmitDenormModeSetup(CShader& shader, CIRInstructionList& block)
{
    constexpr std::array precisions = {TARN_FLOAT_PRECISION::SINGLE, TARN_FLOAT_PRECISION::DOUBLE};
    return EmitDenormModes(shader, precisions, false, block);
}

ErrorCode CVec4TranslatorLoomD::EmitDenormModeSetup(CShader& shader, CIRInstructionList& block)
{
    constexpr std::array precisions = {TARN_FLOAT_PRECISION::HALF, TARN_FLOAT_PRECISION::SINGLE, TARN_FLOAT_PRECISION::DOUBLE};
    return EmitDenormModes(shader, precisions, false, block);
}

ErrorCode CVec4TranslatorLoomA::EmitProgramOptionSetup(CIRInstructionList& block)
{
    if (!UsesProgramOptionFlags())
        return ErrorCode::Ok();
    return CIRBuilder(block, GetPlatform())
        .Width(GetExecutionWidth())
        .Rows(1)
        .Move(IR_OPCODE::FIRST_ENABLED_LANE, {IRRegister(GetVec4RegisterMap().GetResourceBaseRegister())}, {});
}

} // namespace TARN
