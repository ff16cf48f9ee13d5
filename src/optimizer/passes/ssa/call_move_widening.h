// Makes the moves of a program with subroutines copy whole values. Each register is read with some largest register count;
// the counts spread through the phis that tie the registers of callers and callees together, and a move of one register whose
// destination is read wider is widened to that count at the compile's width, until nothing changes.
#pragma once

#include "optimizer/passes/ssa/pass_context.h"

namespace TARN
{

class CCallMoveWideningPass
{
public:
    explicit CCallMoveWideningPass(const SPassContext& context) : m_context(context) {}

    /// `width`: the compile's execution width. With `widensEveryBlock` every block of every function is widened, else only
    /// the entry blocks of subroutines.
    [[nodiscard]] ErrorCode Run(uint32_t width, bool widensEveryBlock);
    bool HasChanged() const { return m_changeCount > 0; }

private:
    [[nodiscard]] ErrorCode Raise(uint32_t number, uint32_t count, bool& changed);
    [[nodiscard]] ErrorCode Collect();
    [[nodiscard]] ErrorCode Spread();
    [[nodiscard]] ErrorCode Widen(CBasicBlock& block, uint32_t width, bool& changed);
    uint32_t CountOf(uint32_t number) const { return m_widths.GetAt(number); }

    SPassContext m_context;
    /// The largest register count with which each register is read.
    CArray<uint8_t> m_widths;
    uint32_t m_changeCount = 0;
};

} // namespace TARN
