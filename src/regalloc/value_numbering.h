// Value numbers: the compact numbers that the general allocator colours. The values of the payload declarations take the
// payload registers that the stage driver bound to them (without declarations, registers below the register map's base are
// the payload's and keep their numbers); every other register that an operand covers gets the next number in register
// order, so that the registers of a run stay consecutive, and flag registers follow them in a space of their own. A phi's
// destination and sources then become one value, and the phi goes. Ranges
// then gather each operand's run of consecutive values into one piece that is placed whole.
#pragma once

#include "regalloc/allocation_program.h"
#include "regalloc/register_map.h"
#include "regalloc/register_range_table.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CValueNumbering
{
public:
    /// What numbering needs to know of the program's names before it numbers them, gathered by one walk over the program.
    struct SNamedRuns
    {
        /// For every register that an operand of the main file names first, the most registers that such an operand
        /// covers. A name stands for its own value, whatever registers the run of another covers: renaming gives each
        /// definition the next number, so that the run of one value may reach over the names of the next.
        CWordArray runLengths;
        /// Every flag register that an operand covers.
        CBitVector flags;
        /// The phis with destinations, in program order.
        CArray<CIRInstruction*> phis;

        /// Takes in the names of one instruction's operands; false when an allocation was refused.
        [[nodiscard]] bool Note(CIRInstruction& instruction);
        /// The same for one operand, which ForEachRegisterOperand gave with its role, and for the instruction itself, for
        /// a walk that visits the operands for more than this.
        [[nodiscard]] bool NoteOperand(const SIROperand& operand, SOperandRole role);
        [[nodiscard]] bool NotePhi(CIRInstruction& instruction);
    };

    /// Told of each instruction that stays as the walk of NumberValues leaves it with its numbers, or of each instruction
    /// that the walk of BuildRanges meets, so that what a caller asks of the numbered program takes no walk of its own.
    class CNumberedInstructionVisitor
    {
    public:
        virtual void Visit(const CIRInstruction& instruction) = 0;

    protected:
        ~CNumberedInstructionVisitor() = default;
    };

    /// The named runs of the whole program.
    [[nodiscard]] static ErrorCode MeasureNamedRuns(const CAllocationProgram& program, SNamedRuns& runs);
    /// Renumbers every operand of the program. `valueCount` is one past the highest value number given. A pinned value takes
    /// its payload register whatever its name; where values are pinned, every other name is numbered from the base on, as
    /// the pinned ones are then all the payload's values.
    [[nodiscard]] static ErrorCode NumberValues(const CAllocationProgram& program, uint32_t base, uint32_t& valueCount,
                                                std::span<const SPinnedValue> pinned = {});
    /// The same, with the program's named runs measured already; the program must not have changed since. `visitor`, where
    /// given, is told of every instruction once it is numbered.
    [[nodiscard]] static ErrorCode NumberValues(const CAllocationProgram& program, uint32_t base, uint32_t& valueCount,
                                                std::span<const SPinnedValue> pinned, const SNamedRuns& runs,
                                                CNumberedInstructionVisitor* visitor = nullptr);
    /// Gives every operand the number that `numbers` holds for its value (a value beyond the table keeps its own).
    static void RenameOperands(const CAllocationProgram& program, std::span<const uint32_t> numbers);
    /// RenameOperands for the operands of one instruction, for a walk that does more at each instruction.
    static void RenameInstruction(CIRInstruction& instruction, std::span<const uint32_t> numbers);
    /// One range for each run of values that an operand covers, merged where runs overlap: tagged ordinary for regular
    /// operands and extra for flag operands. With `alignPairs` a run of an even number of values must start on an even
    /// register. In a program of 32 lanes (`isWide`) each half of a flag register serves sixteen lanes: a flag that an
    /// instruction of the lower sixteen writes takes an even flag register, one of the upper sixteen an odd one.
    /// The destinations of an instruction that needs the top of the register file join the table's two top ranges: the
    /// registers of the first and second top register, or, for a message without those, the first. `visitor`, where
    /// given, is told of every instruction of the program in order, removed ones too, once its ranges are taken in.
    [[nodiscard]] static ErrorCode BuildRanges(const CAllocationProgram& program, bool alignPairs, bool isWide,
                                               CRegisterRangeTable& table, CNumberedInstructionVisitor* visitor = nullptr);
    /// Makes range `rangeId` top range `which` (0 or 1); when the table has one already, the smaller of the two joins the
    /// larger, which stays the top range.
    static void JoinTopRange(CRegisterRangeTable& table, uint32_t rangeId, uint32_t which);
    /// Every value of the program joins the set of its root, and its operands take the root's number; false when nothing
    /// was joined.
    [[nodiscard]] static ErrorCode RenameToRoots(const CAllocationProgram& program, CRegisterRangeTable& table, bool& isRenamed);
    /// The root of every value's set, for RenameOperands; `isRenamed` false where every value is its own root.
    [[nodiscard]] static ErrorCode FindRoots(CRegisterRangeTable& table, CWordArray& roots, bool& isRenamed);

private:
    static void JoinTopRangeOfDestination(const CIRInstruction& instruction, uint32_t destination, CRegisterRangeTable& table);
};

} // namespace TARN
