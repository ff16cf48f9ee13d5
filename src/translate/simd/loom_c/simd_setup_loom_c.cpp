// LoomC's start-of-program float modes and its compare into the flag register that a conditional then opens on.
#include "translate/simd/loom_a/alu/alu_operands.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

namespace TARN
{

void CSimdTranslatorLoomC::EmitFloatDenormModeSetup(CShader& shader)
{
    // The control register has a denormal bit for single precision (2) and one for double precision (4): the bits of the
    // modes that flush are cleared, then those of the modes that keep denormals are set. An unspecified mode leaves its bit
    // as the thread starts.
    constexpr uint32_t singleDenormBit = 2;
    constexpr uint32_t doubleDenormBit = 4;
    const auto bitsOfMode = [&](TARN_FLOAT_DENORM_MODE mode) {
        return (shader.GetFloatDenormMode(TARN_FLOAT_PRECISION::SINGLE) == mode ? singleDenormBit : 0) |
               (shader.GetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE) == mode ? doubleDenormBit : 0);
    };
    if (!GetCurrentScope())
        return;
    const uint32_t flushed = bitsOfMode(TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO);
    if (flushed != 0 && !EmitWithValueSource(IR_OPCODE::CLEAR_DENORM_MODE, SimdAlu::ImmediateBits(flushed)).Succeeded())
        return;
    const uint32_t retained = bitsOfMode(TARN_FLOAT_DENORM_MODE::RETAIN);
    if (retained != 0)
        (void)EmitWithValueSource(IR_OPCODE::SET_DENORM_MODE, SimdAlu::ImmediateBits(retained));
}

ErrorCode CSimdTranslatorLoomC::EmitCompareToSpecialRegister(IL_COMPARISON condition, const CIRSource& first,
                                                             const CIRSource& second, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    CIRBuilder ir = Ir(block).Width(GetSimdWidth()).Rows(map.GetRowCount());
    if (condition != IL_COMPARISON::NONE)
        ir = ir.Condition(condition);
    // The flag that the conditional below opens on: flag register 0 of the first instance.
    TARN_TRY(ir.Compare(IR_OPCODE::CMP_U32, IRFlag(map.GetFlagRegister(0, 0)), first, second));
    return EmitIfOnFlagRegister(0, false, 0, block);
}

} // namespace TARN
