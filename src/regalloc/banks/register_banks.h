// The banks of the register file. Two sources that an instruction reads in one cycle come fastest from different banks,
// so before the allocators pick registers they give each register, or range of registers, that takes part in such a
// pair a preferred bank unlike its partners'. Bit 1 of a bank is bit 6 of the register number, bit 0 its parity; with two
// rows to a value the number is first halved.
#pragma once

#include "regalloc/register_range_table.h"

#include <span>

namespace TARN
{

class CBasicBlock;

inline constexpr uint32_t g_cRegisterBanks = 4;

constexpr uint8_t BankOfRegister(uint32_t number, uint32_t rowMode)
{
    const uint32_t unit = rowMode > 1 ? number >> 1 : number;
    return static_cast<uint8_t>(((unit >> 5) & 2) + (unit & 1));
}

/// The bank of the other parity in the same half.
constexpr uint32_t PartnerBank(uint32_t bank)
{
    return bank ^ 1;
}

/// How much like a partner's bank `partnerBank` a choice is: `candidate` for its half, `tested` for the bank itself and
/// its parity. No bank (0xFF) is a bank of the upper half and odd parity.
constexpr uint32_t BankScore(uint32_t candidate, uint32_t tested, uint32_t partnerBank)
{
    return (tested == partnerBank ? 3 : 0) + ((partnerBank < 2) == (candidate < 2) ? 1 : 0) + (1 - ((tested ^ partnerBank) & 1));
}

/// The blocks of each function of the program.
using CFunctionBlocks = std::span<CBasicBlock* const>;

/// Gives the registers in pairs that have no bank in `banks` (indexed by register, 0xFF for none) a bank, function by
/// function from the last; `base` is the first register that translation numbered.
[[nodiscard]] ErrorCode AssignRegisterBanks(std::span<const CFunctionBlocks> functions, uint32_t base, std::span<uint8_t> banks);

/// Gives the ranges of the table a bank: a range of bound registers that of its first register, a range of translated
/// registers in pairs one unlike its partners'.
[[nodiscard]] ErrorCode AssignRangeBanks(std::span<const CFunctionBlocks> functions, uint32_t base, CRegisterRangeTable& ranges,
                                         uint32_t rowMode);
/// The same from each function's pairs as FindCountedPair finds them, in the order that the lists take them: the
/// instructions of the function's blocks from the last.
[[nodiscard]] ErrorCode AssignRangeBanksOfPairs(std::span<const std::span<const uint32_t>> functionPairs, uint32_t base,
                                                CRegisterRangeTable& ranges, uint32_t rowMode);

} // namespace TARN
