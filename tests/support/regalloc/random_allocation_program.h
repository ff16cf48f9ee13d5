// Seeded random programs for register allocators, in the text of the IR program fixture, with what the allocation checker
// needs to judge the result:
//
//     CRandomAllocationProgram random({.seed = 7, .width = 16, .values = 40, .hasLoops = true});
//     CIRProgram ir;
//     random.Build(ir);            // main program, and a subroutine when the shape has calls
//     CIRAllocationReader reader(random.Blocks(ir), random.ReadingOptions(budget));
//
// Values are scalars, 64-bit pairs and vectors of two to four elements, each as many registers as the width gives it (on
// the vec4 path, of width 4, each value is one register, and some redefinitions write only some of its channels);
// registers below the payload count are the thread payload, defined on entry and each bound to its own register, and one
// of them is written again as a fixed output near the end (not in single assignment). Copies join values of one shape. A
// call enters a subroutine that reads the payload and leaves a result that the caller reads. Some values of two or four
// elements may be 64-bit values.
#pragma once

#include "tests/support/ir/ir_program.h"
#include "tests/support/regalloc/ir_allocation_reader.h"

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace TARN::Test
{

struct SRandomProgramShape
{
    uint32_t seed = 0;
    /// 4 for the vec4 path: every value one register of four channels, which some redefinitions write only in part.
    uint32_t width = 8;
    /// Statements of the main program, about.
    uint32_t statements = 30;
    /// How many values may be live at once, about.
    uint32_t liveValues = 8;
    bool hasBranches = true;
    bool hasLoops = true;
    bool hasCalls = false;
    bool hasWideValues = true;
    /// Some values of two or four elements are 64-bit values, one or two of them, which go to memory in halves.
    bool hasSixtyFourBitValues = false;
    /// New values made from nothing load immediates.
    bool hasConstants = false;
    /// Some new values are written regardless of the lane mask.
    bool hasNoMaskWrites = false;
    /// Only outside branches and loops, where every lane runs them.
    bool keepsNoMaskWritesOutside = false;
    /// Some statements set a flag, which a later one reads; some of those are written regardless of the lane mask.
    bool hasFlagWrites = false;
    /// Every branch reads a flag that a compare of the program set, as a translated program's does: mostly just before
    /// the branch, now and then in an earlier block, and some such flags live on past the branch. Without it every
    /// condition reads the one flag that the program never writes.
    bool definesConditions = false;
    /// Every value is written once, as in single assignment: what would redefine a value makes a new one, and no fixed
    /// output writes a payload register again.
    bool isSingleAssignment = false;
};

/// Which programs a test of random allocations runs: by default the first 100 at every width it covers. For longer runs,
/// TARN_RANDOM_ALLOCATIONS gives the count, TARN_RANDOM_ALLOCATION_FIRST the first program's index (so that a run can be
/// cut into chunks) and TARN_RANDOM_ALLOCATION_WIDTH one width alone (4 for the vec4 path).
struct SRandomAllocationRange
{
    uint32_t first = 0;
    uint32_t count = 100;
    std::optional<uint32_t> width;

    /// Read from the environment.
    static SRandomAllocationRange FromEnvironment();
    bool Covers(uint32_t programWidth) const { return !width || *width == programWidth; }
    uint32_t End() const { return first + count; }
};

class CRandomAllocationProgram
{
public:
    static constexpr uint32_t PAYLOAD_REGISTERS = 4;
    static constexpr uint32_t VEC4_WIDTH = 4;
    static constexpr uint32_t SUBROUTINE_ID = 5;
    static constexpr uint32_t CONDITION_FLAG = 7;
    /// The names that flags of the program take, with one name left free after each for a flag of two rows.
    static constexpr uint32_t FIRST_FLAG = 8;
    static constexpr uint32_t FLAG_NAME_END = 32;

    explicit CRandomAllocationProgram(const SRandomProgramShape& shape);

    const std::string& MainText() const { return m_main; }
    const std::string& SubroutineText() const { return m_subroutine; }
    /// Adds the functions to the program and gives every operand the registers of its value.
    void Build(CIRProgram& program) const;
    /// What Build does to each instruction parsed from the text: the registers of its values, the one condition flag and
    /// the width.
    void Shape(CIRInstruction& instruction) const;
    /// Every block of every function, the main program first.
    static std::vector<CBasicBlock*> Blocks(CIRProgram& program);
    static SIRReadingOptions ReadingOptions(uint32_t budget, uint32_t flagBudget = 2);
    /// A call: its block and index there before allocation, and the callee's entry and exit blocks.
    struct SCall
    {
        uint32_t block;
        uint32_t instruction;
        uint32_t entry;
        uint32_t exit;
    };
    /// Before allocation, in the order of Blocks().
    static std::vector<SCall> FindCalls(CIRProgram& program);
    /// Ends each calling block after its call, with edges into the callee and from its exit to the rest of the block, so
    /// that the checker follows what a call does to the registers.
    static void JoinCalls(const std::vector<SCall>& calls, SCheckedProgram& program, SAllocation& allocation);
    /// The rows of a register's value.
    uint32_t RowsOf(uint32_t number) const;
    /// Whether the value that starts at a register is a 64-bit value.
    bool IsSixtyFourBit(uint32_t number) const
    {
        return std::find(m_sixtyFourBitValues.begin(), m_sixtyFourBitValues.end(), number) != m_sixtyFourBitValues.end();
    }

private:
    struct SValue
    {
        uint32_t number;
        uint32_t rows;
    };

    uint32_t Pick(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(m_random); }
    std::string Name(const SValue& value) const { return "r" + std::to_string(value.number); }
    SValue NewValue();
    void Line(std::string& text, const std::string& line) { text += line + " ; "; }
    void Statements(std::string& text, uint32_t depth, uint32_t count, std::vector<SValue>& live);
    void Statement(std::string& text, std::vector<SValue>& live);
    /// A flag set from a live value, or the last read of a live flag.
    void FlagStatement(std::string& text, const std::vector<SValue>& live);
    /// The flag names that a new flag may take here.
    std::vector<uint32_t> FreeFlagNames() const;
    /// The flag that a branch reads where the shape defines conditions: mostly a new name, taken from now on, for a compare
    /// just before the branch, now and then a flag live here; none where no name is left.
    struct SCondition
    {
        uint32_t name;
        bool isNew;
    };
    std::optional<SCondition> PickCondition();
    /// The branch's condition operand, after the compare that sets a new one.
    std::string ConditionOperand(std::string& text, const std::vector<SValue>& live, const std::optional<SCondition>& condition);
    /// Reads for the last time the flags set since `before`, so that none made in an arm lives past the arm's end.
    void EndFlagsSince(std::string& text, const std::vector<uint32_t>& before);

    SRandomProgramShape m_shape;
    std::mt19937 m_random;
    std::vector<uint32_t> m_rows;
    /// The values written regardless of the lane mask.
    std::vector<uint32_t> m_noMaskValues;
    /// The 64-bit values.
    std::vector<uint32_t> m_sixtyFourBitValues;
    /// The flags live at the point reached, by name; flag names lie below the first value and apart from the payload's.
    std::vector<uint32_t> m_liveFlags;
    /// Every flag written so far, by name.
    std::vector<uint32_t> m_writtenFlags;
    uint32_t m_depth = 0;
    std::string m_main;
    std::string m_subroutine;
    uint32_t m_nextLabel = 1;
    SValue m_result = {};
};

} // namespace TARN::Test
