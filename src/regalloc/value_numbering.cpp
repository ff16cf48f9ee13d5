#include "regalloc/value_numbering.h"

#include "ir/opcode_groups.h"
#include "regalloc/disjoint_sets.h"
#include "support/containers/bit_vector.h"

#include <algorithm>

namespace TARN
{

namespace
{

/// A phi and the copies that feed it, which leaving single assignment put at the end of each way in, must share their
/// registers: the phi itself moves nothing. Each register of the phi's destination joins the same register of every
/// source, a set takes its lowest value, so that a payload register keeps its place and runs stay consecutive, and the
/// phis leave the program. A merge of flags joins its flags the same way: values of both files are numbered apart.
class CPhiWebs
{
public:
    /// Joins the registers of one phi, whose operands have their value numbers.
    [[nodiscard]] ErrorCode Join(const CIRInstruction& phi, uint32_t valueCount)
    {
        if (m_nodes.IsEmpty())
        {
            TARN_TRY_ALLOC(m_nodes.Resize(valueCount));
            for (uint32_t value = 0; value < valueCount; ++value)
                m_nodes[value] = {value, value};
        }
        const SIROperand& destination = phi.DestinationSlots()[0];
        for (const SIROperand& source : phi.SourceSlots())
        {
            if (!source.IsPresent() || source.IsImmediate())
                continue;
            const uint32_t rows = std::min(destination.RegisterCount(), source.RegisterCount());
            for (uint32_t row = 0; row < rows; ++row)
            {
                const uint32_t first = FindDisjointSetRoot(m_nodes.Span(), destination.Register() + row);
                const uint32_t second = FindDisjointSetRoot(m_nodes.Span(), source.Register() + row);
                if (first == second)
                    continue;
                const uint32_t lowest = std::min(m_nodes[first].value, m_nodes[second].value);
                m_nodes[second].parent = first;
                m_nodes[first].value = lowest;
            }
        }
        return ErrorCode::Ok();
    }

    /// Whether phis were joined, so that the phis leave the program and every operand takes the value of its web.
    bool IsJoined() const { return !m_nodes.IsEmpty(); }

    /// The lowest value of the web of `value`.
    uint32_t ValueOf(uint32_t value) { return value < m_nodes.Size() ? FindDisjointSetValue(m_nodes.Span(), value) : value; }

private:
    CArray<CDisjointSetNode> m_nodes;
};

/// Whether the walk that numbers the program finds the phi renumbered already: the phis that join webs are numbered
/// before the walk, so that the walk can give every operand the value of its web at once.
bool IsNumberedBeforeTheWalk(const CIRInstruction& instruction)
{
    return IsPhiOpcode(instruction.Opcode()) && instruction.GetDestinationSlotCount() != 0;
}

} // namespace

bool CValueNumbering::SNamedRuns::NoteOperand(const SIROperand& operand, SOperandRole role)
{
    const uint32_t name = operand.Register();
    if (role.isFlag)
    {
        const uint32_t end = name + operand.RegisterCount();
        if (end > flags.Size() && !flags.Resize(std::max(end, flags.Size() * 2)))
            return false;
        for (uint32_t number = name; number < end; ++number)
        {
            if (!flags.Set(number))
                return false;
        }
        return true;
    }
    if (name >= runLengths.Size() && !runLengths.Resize(std::max(name + 1, runLengths.Size() * 2)))
        return false;
    runLengths[name] = std::max(runLengths[name], std::max(operand.RegisterCount(), 1u));
    return true;
}

bool CValueNumbering::SNamedRuns::NotePhi(CIRInstruction& instruction)
{
    return !IsNumberedBeforeTheWalk(instruction) || phis.Append(&instruction);
}

bool CValueNumbering::SNamedRuns::Note(CIRInstruction& instruction)
{
    bool isGood = true;
    CAllocationProgram::ForEachRegisterOperand(
        instruction, [&](const SIROperand& operand, SOperandRole role) { isGood = isGood && NoteOperand(operand, role); });
    return isGood && NotePhi(instruction);
}

ErrorCode CValueNumbering::MeasureNamedRuns(const CAllocationProgram& program, SNamedRuns& runs)
{
    runs = {};
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (CIRInstruction& instruction : block.block->Instructions())
            TARN_TRY_ALLOC(runs.Note(instruction));
    }
    return ErrorCode::Ok();
}

ErrorCode CValueNumbering::NumberValues(const CAllocationProgram& program, uint32_t base, uint32_t& valueCount,
                                        std::span<const SPinnedValue> pinned)
{
    valueCount = 0;
    SNamedRuns runs;
    TARN_TRY(MeasureNamedRuns(program, runs));
    return NumberValues(program, base, valueCount, pinned, runs);
}

ErrorCode CValueNumbering::NumberValues(const CAllocationProgram& program, uint32_t base, uint32_t& valueCount,
                                        std::span<const SPinnedValue> pinned, const SNamedRuns& runs,
                                        CNumberedInstructionVisitor* visitor)
{
    valueCount = 0;
    const CWordArray& runLengths = runs.runLengths;
    const CBitVector& flags = runs.flags;

    constexpr uint32_t UNNUMBERED = UINT32_MAX;
    CWordArray registerNumbers;
    CWordArray flagNumbers;
    uint32_t nameCount = std::max(runLengths.Size(), base);
    for (const SPinnedValue& value : pinned)
        nameCount = std::max(nameCount, value.name + 1);
    TARN_TRY_ALLOC(registerNumbers.Assign(nameCount, UNNUMBERED));
    TARN_TRY_ALLOC(flagNumbers.Assign(flags.Size(), UNNUMBERED));
    for (const SPinnedValue& value : pinned)
    {
        TARN_REQUIRE(value.number < base);
        registerNumbers[value.name] = value.number;
    }
    // Without pinned values the names below the base are the payload's own registers. With them, the declarations name the
    // payload values, and every other name is a value of the program, whatever its number. The numbered values begin after
    // the last register that the run of a payload register covers, also beyond the base, so that every register an operand
    // covers has one number.
    uint32_t next = base;
    const auto reserveRun = [&](uint32_t name, uint32_t number) {
        if (name < runLengths.Size())
            next = std::max(next, number + runLengths[name]);
    };
    for (const SPinnedValue& value : pinned)
        reserveRun(value.name, value.number);
    for (uint32_t number = 0; number < base && pinned.empty(); ++number)
    {
        registerNumbers[number] = number;
        reserveRun(number, number);
    }
    for (uint32_t number = 0; number < runLengths.Size(); ++number)
    {
        if (runLengths[number] == 0 || registerNumbers[number] != UNNUMBERED)
            continue;
        registerNumbers[number] = next;
        next += runLengths[number];
    }
    for (const uint32_t number : flags)
        flagNumbers[number] = next++;

    const auto numberOperand = [&](SIROperand& operand, SOperandRole role) {
        operand.SetRegister((role.isFlag ? flagNumbers : registerNumbers)[operand.Register()]);
    };
    // The phis are numbered and joined first, so that one walk gives every other operand its number and the value of its
    // web, and removes the phis. A refusal there still lets the walk renumber the whole program; the phis then stay.
    CPhiWebs webs;
    ErrorCode joined = ErrorCode::Ok();
    for (CIRInstruction* phi : runs.phis)
    {
        CAllocationProgram::ForEachRegisterOperand(*phi, numberOperand);
        if (joined.Succeeded())
            joined = webs.Join(*phi, next);
    }
    const bool removesPhis = joined.Succeeded() && webs.IsJoined();
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        CIRInstructionList& instructions = block.block->Instructions();
        for (CIRPosition position = instructions.begin(); position != instructions.end();)
        {
            if (removesPhis && IsPhiOpcode(position->Opcode()))
            {
                position = block.block->RemoveInstruction(position);
                continue;
            }
            if (removesPhis)
            {
                CAllocationProgram::ForEachRegisterOperand(*position, [&](SIROperand& operand, SOperandRole role) {
                    numberOperand(operand, role);
                    operand.SetRegister(webs.ValueOf(operand.Register()));
                });
            }
            else if (!IsNumberedBeforeTheWalk(*position))
                CAllocationProgram::ForEachRegisterOperand(*position, numberOperand);
            if (visitor)
                visitor->Visit(*position);
            ++position;
        }
    }
    valueCount = next;
    return joined;
}

void CValueNumbering::RenameOperands(const CAllocationProgram& program, std::span<const uint32_t> numbers)
{
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (CIRInstruction& instruction : block.block->Instructions())
            RenameInstruction(instruction, numbers);
    }
}

void CValueNumbering::RenameInstruction(CIRInstruction& instruction, std::span<const uint32_t> numbers)
{
    CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole) {
        if (operand.Register() < numbers.size())
            operand.SetRegister(numbers[operand.Register()]);
    });
}

ErrorCode CValueNumbering::RenameToRoots(const CAllocationProgram& program, CRegisterRangeTable& table, bool& isRenamed)
{
    CWordArray roots;
    TARN_TRY(FindRoots(table, roots, isRenamed));
    if (isRenamed)
        RenameOperands(program, roots.Span());
    return ErrorCode::Ok();
}

ErrorCode CValueNumbering::FindRoots(CRegisterRangeTable& table, CWordArray& roots, bool& isRenamed)
{
    isRenamed = false;
    TARN_TRY_ALLOC(roots.Resize(table.GetRegisterCount()));
    for (uint32_t value = 0; value < roots.Size(); ++value)
    {
        roots[value] = table.FindRoot(value);
        isRenamed = isRenamed || roots[value] != value;
    }
    return ErrorCode::Ok();
}

void CValueNumbering::JoinTopRange(CRegisterRangeTable& table, uint32_t rangeId, uint32_t which)
{
    uint32_t& top = table.TopRange(which);
    if (top == CRegisterRangeTable::NO_RANGE || !table.GetRange(top))
    {
        top = rangeId;
        return;
    }
    if (top == rangeId)
        return;
    // The smaller range joins the larger; of two alike the new one joins the top range.
    const bool isNewSmaller = table.GetRange(rangeId)->count <= table.GetRange(top)->count;
    const uint32_t from = isNewSmaller ? rangeId : top;
    const uint32_t into = isNewSmaller ? top : rangeId;
    table.Merge(from, into, 0);
    top = into;
}

void CValueNumbering::JoinTopRangeOfDestination(const CIRInstruction& instruction, uint32_t destination,
                                                CRegisterRangeTable& table)
{
    // A sampler message's result stays where the allocator puts it; only its payload goes to the top.
    if (instruction.IsSamplerMessage() && destination == 0)
        return;
    const uint32_t value = instruction.Destination(destination).Register();
    const uint32_t rangeId = table.RangeIndexOfValue(value);
    if (rangeId == CRegisterRangeTable::NO_RANGE)
        return;
    const std::optional<uint32_t> first = instruction.GetTopRegister(0);
    const std::optional<uint32_t> second = instruction.GetTopRegister(1);
    if (!first && !second)
        JoinTopRange(table, rangeId, 0);
    else if (first == value)
        JoinTopRange(table, rangeId, 0);
    else if (second == value)
        JoinTopRange(table, rangeId, 1);
}

ErrorCode CValueNumbering::BuildRanges(const CAllocationProgram& program, bool alignPairs, bool isWide,
                                       CRegisterRangeTable& table, CNumberedInstructionVisitor* visitor)
{
    // Channel groups 0 and 1 are the lower sixteen lanes, 2 and 3 the upper.
    constexpr uint32_t g_cFirstUpperGroup = 2;
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            ErrorCode status = ErrorCode::Ok();
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                const uint32_t value = operand.Register();
                const uint32_t count = operand.RegisterCount();
                if (!status.Succeeded() || value + count > table.GetRegisterCount())
                    return;
                status =
                    table.AssignRange(value, static_cast<uint8_t>(count), role.isFlag ? RANGE_TAG::EXTRA : RANGE_TAG::ORDINARY);
                CRegisterRangeEntry* range = status.Succeeded() ? table.RangeOfValue(value) : nullptr;
                if (range && alignPairs && !role.isFlag && count % 2 == 0)
                    range->parity = (value - range->first) % 2 ? RANGE_PARITY::ODD : RANGE_PARITY::EVEN;
                if (range && isWide && role.isFlag && !role.isSource)
                    range->parity = instruction.ChannelGroup() >= g_cFirstUpperGroup ? RANGE_PARITY::ODD : RANGE_PARITY::EVEN;
                if (range && !role.isSource && !role.isFlag && instruction.NeedsTopRegisters())
                    JoinTopRangeOfDestination(instruction, role.index, table);
            });
            TARN_TRY(status);
            if (visitor)
                visitor->Visit(instruction);
        }
    }
    if (!isWide)
        return ErrorCode::Ok();
    // The upper sixteen lanes reach the odd flag register of a pair through the even one's name, by their position: a flag
    // register that they use alone, read or written, has to be odd, whatever the lower lanes do with it (those reach either
    // register by its own name). The join of the two instances' flags reads the upper instance's flag there, and a compare
    // of the lower instance may have written it.
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                if (!role.isFlag || operand.RegisterCount() != 1 || operand.Register() >= table.GetRegisterCount() ||
                    CAllocationProgram::FlagChannelGroup(instruction, role) < g_cFirstUpperGroup)
                    return;
                CRegisterRangeEntry* range = table.RangeOfValue(operand.Register());
                if (range)
                    range->parity = (operand.Register() - range->first) % 2 ? RANGE_PARITY::EVEN : RANGE_PARITY::ODD;
            });
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
