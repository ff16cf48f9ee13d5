/*
 * Tells whether a 16-lane ALU instruction has to be split, from its opcode, its operand shapes and
 * the platform's workarounds. The opcode's row in the table names a rule, and BY_CODE leads on to
 * the second switch, which goes by opcode and splits nothing that it does not list. CSplitRules
 * judges the shapes, while the accumulator is looked at here.
 */
#include "ir/kinds/alu/split_rules.h"

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/opcode_table.h"

namespace TARN
{

bool CIRAluInstruction::MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const
{
    using enum IR_OPCODE;

    // The shape tests see at most two sources, so the form of a third can't force a split through
    // them.
    const CSplitRules rules(*this, 2, platform, workarounds);
    const bool splitsAccumulator = workarounds.Has(WORKAROUND::SPLIT_SIMD16_ACCUMULATOR);
    // False without the workaround, so the cases below can use it bare.
    const bool usesAccumulator = splitsAccumulator && (WritesAccumulator() || SourceReadsAccumulator(0));
    const bool breaksRegions = rules.WidensRestricted() || rules.WritesPartOfLanes();
    const IR_TYPE resultType = GetDestinationCount() != 0 ? Destination(0).DataType() : IR_TYPE::UNTYPED;
    const bool isFloat = resultType == IR_TYPE::F32;

    switch (GetIROpcodeRow(Opcode()).split)
    {
    case SIMD16_SPLIT::ALWAYS: return true;
    case SIMD16_SPLIT::WHEN_PACKED: return rules.Packs();
    case SIMD16_SPLIT::INTEGER_TO_FLOAT: return rules.Packs() || rules.WidensWithWorkaround() || breaksRegions;
    case SIMD16_SPLIT::MOVE:
        // Packing and the mixed-width workaround count for floats alone; an integer move splits
        // only through the other terms.
        return (isFloat && (rules.WidensWithWorkaround() || rules.Packs())) ||
               (rules.IsOldCore() && GetDataTypeSizeCode(resultType) < IR_TYPE_SIZE::BITS32) || rules.SpreadsOneRegister() ||
               breaksRegions;
    case SIMD16_SPLIT::DWORD_BINARY:
        return rules.Packs() || rules.WidensWithWorkaround() || usesAccumulator || rules.SpreadsOneRegister() || breaksRegions;
    case SIMD16_SPLIT::BY_CODE: break;
    }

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
