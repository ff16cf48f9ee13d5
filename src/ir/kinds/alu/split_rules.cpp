#include "ir/kinds/alu/split_rules.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/opcode_set.h"

namespace TARN
{

bool CIRAluInstruction::MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const
{
    using enum IR_OPCODE;
    static constexpr COpcodeSet narrowTypes{Run(I16_TO_U16, U8_TO_I8),
                                            I16_TO_U32,
                                            I8_TO_U32,
                                            U16_TO_I32,
                                            U8_TO_I32,
                                            I16_TO_I32,
                                            I8_TO_I32,
                                            U16_TO_U32,
                                            U8_TO_U32,
                                            Run(I16_TO_I8, U8_TO_U16),
                                            Run(ADD_I16, MUL_U8),
                                            COUNT_BITS};
    static constexpr COpcodeSet dwordToInteger{F32_TO_I32, F32_TO_U32, F32_TO_I16, F32_TO_I8, F32_TO_U16, F32_TO_U8,
                                               U32_TO_I32, I32_TO_U32, U32_TO_I16, U32_TO_I8, I32_TO_U16, I32_TO_U8,
                                               I32_TO_I16, I32_TO_I8,  U32_TO_U16, U32_TO_U8};
    static constexpr COpcodeSet integerToFloat{
        Run(I32_TO_F32, I32_TO_F32_RTZ), Run(U32_TO_F32, U32_TO_F32_RTZ), I16_TO_F32, I8_TO_F32, U16_TO_F32, U8_TO_F32};
    static constexpr COpcodeSet moveLike{Run(MOV_IMM, COUNT_LEADING_ZEROS), MOV, FRACT_F32, FLOOR_F32, NOT};
    static constexpr COpcodeSet dwordBinary{AND, Run(OR, XOR), Run(AVG_I32, SUB_U32), ADD_ADDRESS_I32, SHL_I32, ASR_I32};

    const CSplitRules rules(*this, 2, platform, workarounds);
    const bool splitsAccumulator = workarounds.Has(WORKAROUND::SPLIT_SIMD16_ACCUMULATOR);
    const bool usesAccumulator = splitsAccumulator && (m_writesAccumulator || SourceReadsAccumulator(0));
    const bool breaksRegions = rules.WidensRestricted() || rules.WritesPartOfLanes();
    const IR_TYPE resultType = GetDestinationCount() != 0 ? Destination(0).DataType() : IR_TYPE::UNTYPED;
    const bool isFloat = resultType == IR_TYPE::F32;

    if (narrowTypes.Contains(Opcode()))
        return true;
    if (dwordToInteger.Contains(Opcode()))
        return rules.Packs();
    if (integerToFloat.Contains(Opcode()))
        return rules.Packs() || rules.WidensWithWorkaround() || breaksRegions;
    if (moveLike.Contains(Opcode()))
    {
        return (isFloat && (rules.WidensWithWorkaround() || rules.Packs())) ||
               (rules.IsOldCore() && GetDataTypeSizeCode(resultType) < IR_TYPE_SIZE::BITS32) || rules.SpreadsOneRegister() ||
               breaksRegions;
    }
    if (dwordBinary.Contains(Opcode()))
        return rules.Packs() || rules.WidensWithWorkaround() || usesAccumulator || rules.SpreadsOneRegister() || breaksRegions;

    switch (Opcode())
    {
    case ROUND_EVEN_F32:
    case CEIL_F32:
    case TRUNC_F32: return rules.SpreadsOneRegister();
    case ADD_F32:
    case MUL_F32: return rules.Packs() || usesAccumulator || rules.SpreadsOneRegister();
    case SCALE_INDEX: return rules.Packs() || rules.WidensWithWorkaround() || rules.SpreadsOneRegister();
    case SELECT:
        return (splitsAccumulator && ReadsAccumulator()) || rules.Packs() || rules.Unpacks() ||
               (isFloat && rules.WidensWithWorkaround()) || breaksRegions;
    default: return false;
    }
}

} // namespace TARN
