/*
 * Turns short program texts into IR for allocator tests, and supplies a register map, expected
 * coalescing results and a count to compare with them. The text gives only operations and register
 * numbers, so a walk over the parsed blocks adds widths, marks copies and settles branch
 * conditions. The count is taken from the register numbers in the instructions, so it says
 * something about an allocation only once they have been replaced by the assigned registers.
 */
#include "tests/support/regalloc/hand_program.h"

#include "ir/opcode_groups.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

namespace TARN::Test
{

void BuildHandProgram(const SHandProgram& hand, CIRProgram& ir)
{
    ir.AddFunction(hand.text);
    EXPECT_TRUE(ir.status.Succeeded());
    // A number missing from `rows` is one register wide, so a program lists only its wider values:
    // with {{40, 2}}, r40 has two rows and r32 one.
    const auto rowsOf = [&](uint32_t number) {
        const auto found = hand.rows.find(number);
        return found == hand.rows.end() ? 1u : found->second;
    };
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            // Absent slots are visited too and get a count of zero, so that they claim no
            // register.
            for (SIROperand& operand : instruction.DestinationSlots())
                operand.SetRegisterCount(operand.IsPresent() ? rowsOf(operand.Register()) : 0);
            for (SIROperand& operand : instruction.CountedSources())
            {
                if (operand.IsPresent() && !operand.IsImmediate())
                    operand.SetRegisterCount(rowsOf(operand.Register()));
            }
            // A plain `r40 = r32` becomes a copy, but only if both sides have the same number of
            // rows. With r40 two rows wide and r32 one, it stays an ordinary operation, as it does
            // with an immediate source. This relies on the widths set just above being those of
            // `rows`.
            if (instruction.Kind() == IR_KIND::ALU && instruction.GetDestinationCount() == 1 &&
                instruction.GetSourceCount() == 1 && !instruction.Source(0).IsImmediate() &&
                rowsOf(instruction.Source(0).Register()) == rowsOf(instruction.Destination(0).Register()))
                instruction.SetOpcode(IR_OPCODE::COPY);
            // The text names flags of its own with `f`; a branch's condition is one of them where it names one (`if L1 f8`),
            // or else the random programs' condition flag.
            if (instruction.Kind() == IR_KIND::ALU || IsPhiOpcode(instruction.Opcode()))
                continue;
            for (SIROperand& operand : instruction.FlagSources())
            {
                const bool isOwnFlag = operand.Register() >= CRandomAllocationProgram::FIRST_FLAG &&
                                       operand.Register() < CRandomAllocationProgram::FLAG_NAME_END;
                if (!isOwnFlag)
                    operand.SetRegister(CRandomAllocationProgram::CONDITION_FLAG);
            }
        }
    }
}

ErrorCode CreateHandRegisterMap(CRefPtr<CVec4RegisterMapVertex>& map)
{
    // Returns early on failure, so the calls below only touch a map that was created.
    TARN_TRY(CreateRegisterMap(map, 1u, 1u, 1u, 1u));
    map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
    map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    return ErrorCode::Ok();
}

const std::vector<SElementCoalescingCase>& ElementCoalescingCases()
{
    // Built once and returned by reference, so it stays valid for parameterized use. The last
    // number of a case agrees with what CountMovedParts counts: where r33 is read after the
    // combine, r32 can share the first row of r40 but r33 stays apart, so one part has moved.
    static const std::vector<SElementCoalescingCase> s_cases = {
        {"a combine whose sources die there", {"r32 = ; r33 = ; combine r40 = r32 r33 ; store r40", {{40, 2}}}, 2, 0},
        {"a combine with a source read after it", {"r32 = ; r33 = ; combine r40 = r32 r33 ; store r40 r33", {{40, 2}}}, 1, 1},
        {"a split whose source dies there", {"r40 = ; split r32 r33 = r40 ; store r32 r33", {{40, 2}}}, 2, 0},
        {"a split whose source is read after it", {"r40 = ; split r32 r33 = r40 ; store r32 r33 r40", {{40, 2}}}, 0, 2},
        // The combine joins first, walking back; the split's parts then lie in the other order, one place off.
        {"a split combined again the other way round",
         {"r40 = ; split r32 r33 = r40 ; combine r44 = r33 r32 ; store r44", {{40, 2}, {44, 2}}},
         2,
         2},
    };
    return s_cases;
}

// Counts the parts of combines and splits that do not already lie at their place in the whole,
// each of which still needs a move. A part is taken to be one register wide, so part n belongs at
// the whole's first register plus n.
uint32_t CountMovedParts(CIRProgram& ir)
{
    uint32_t moved = 0;
    for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.Kind() == IR_KIND::COMBINE)
            {
                // For example, a combine into r40 of r40 and r50 adds one: part 0 is in place, and
                // part 1 should be in r41.
                for (uint32_t part = 0; part < instruction.GetSourceCount(); ++part)
                    moved += instruction.Source(part).Register() != instruction.Destination(0).Register() + part;
            }
            else if (instruction.Kind() == IR_KIND::SPLIT)
            {
                // A split is the mirror image: the whole is the source, and the destinations are
                // the parts.
                for (uint32_t part = 0; part < instruction.GetDestinationCount(); ++part)
                    moved += instruction.Destination(part).Register() != instruction.Source(0).Register() + part;
            }
        }
    }
    return moved;
}

} // namespace TARN::Test
