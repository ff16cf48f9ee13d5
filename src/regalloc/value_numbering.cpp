#include "regalloc/value_numbering.h"

#include "support/containers/bit_vector.h"

#include <algorithm>

namespace TARN
{

namespace
{

/// Marks every register that the operands of one file cover.
ErrorCode MarkCoveredRegisters(const CAllocationProgram& program, bool isFlag, CBitVector& covered)
{
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            bool isGood = true;
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                if (role.isFlag != isFlag)
                    return;
                const uint32_t end = operand.Register() + operand.RegisterCount();
                if (end > covered.Size())
                    isGood = isGood && covered.Resize(std::max(end, covered.Size() * 2));
                for (uint32_t number = operand.Register(); isGood && number < end; ++number)
                    isGood = covered.Set(number);
            });
            TARN_TRY_ALLOC(isGood);
        }
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CValueNumbering::NumberValues(const CAllocationProgram& program, uint32_t base, uint32_t& valueCount)
{
    valueCount = 0;
    CBitVector registers;
    CBitVector flags;
    TARN_TRY_ALLOC(registers.Resize(std::max(base, 64u)));
    TARN_TRY(MarkCoveredRegisters(program, false, registers));
    TARN_TRY(MarkCoveredRegisters(program, true, flags));

    constexpr uint32_t UNNUMBERED = UINT32_MAX;
    CWordArray registerNumbers;
    CWordArray flagNumbers;
    TARN_TRY_ALLOC(registerNumbers.Assign(registers.Size(), UNNUMBERED));
    TARN_TRY_ALLOC(flagNumbers.Assign(flags.Size(), UNNUMBERED));
    uint32_t next = base;
    for (uint32_t number = 0; number < base && number < registers.Size(); ++number)
        registerNumbers[number] = number;
    for (const uint32_t number : registers)
    {
        if (number >= base)
            registerNumbers[number] = next++;
    }
    for (const uint32_t number : flags)
        flagNumbers[number] = next++;

    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (CIRInstruction& instruction : block.block->Instructions())
        {
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole role) {
                operand.SetRegister((role.isFlag ? flagNumbers : registerNumbers)[operand.Register()]);
            });
        }
    }
    valueCount = next;
    return ErrorCode::Ok();
}

void CValueNumbering::RenameOperands(const CAllocationProgram& program, std::span<const uint32_t> numbers)
{
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (CIRInstruction& instruction : block.block->Instructions())
        {
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](SIROperand& operand, SOperandRole) {
                if (operand.Register() < numbers.size())
                    operand.SetRegister(numbers[operand.Register()]);
            });
        }
    }
}

ErrorCode CValueNumbering::BuildRanges(const CAllocationProgram& program, bool alignPairs, CRegisterRangeTable& table)
{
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
            });
            TARN_TRY(status);
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
