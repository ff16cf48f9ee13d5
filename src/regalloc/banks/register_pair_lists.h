// Which registers are read together as a pair by the three-source instructions whose two sources the register file
// answers fastest from different banks, and each register's partners: the input of bank assignment.
#pragma once

#include "support/containers/array.h"
#include "support/status.h"

#include <span>

namespace TARN
{

class CBasicBlock;
class CIRInstruction;

/// The two sources that the instruction reads in the same cycle; false when it reads none as a pair.
bool GetPairedSources(const CIRInstruction& instruction, uint32_t& first, uint32_t& second);
/// The registers of the instruction's pair, when it has one that counts: two different registers below `registerCount`,
/// at least one of them from `base` on.
bool FindCountedPair(const CIRInstruction& instruction, uint32_t base, uint32_t registerCount, uint32_t& a, uint32_t& b);

class CRegisterPairLists
{
public:
    /// Lists the pairs of one function's blocks (taken from the last to the first) that name at least one register from
    /// `base` on, the first registers of the translation; registers from `registerCount` on are left out.
    [[nodiscard]] ErrorCode Build(std::span<CBasicBlock* const> blocks, uint32_t base, uint32_t registerCount);
    /// The same from the pairs that FindCountedPair gives, two registers each, in the order of Build's walk: the
    /// instructions of the function's blocks from the last.
    [[nodiscard]] ErrorCode BuildFromPairs(std::span<const uint32_t> pairs, uint32_t registerCount);

    /// The registers in pairs: those in one to three pairs first, then those in more, each group by falling number.
    uint32_t GetEntryTotal() const { return m_registers.Size(); }
    uint32_t GetRegister(uint32_t entry) const { return m_registers[entry]; }
    /// The partners of an entry, in the order the pairs were met.
    std::span<const uint32_t> GetPartners(uint32_t entry) const
    {
        return m_partners.Span().subspan(m_partnerStarts[entry], m_partnerCounts[entry]);
    }
    uint32_t GetPartnerTotal() const { return m_partners.Size(); }

private:
    CWordArray m_registers;
    CWordArray m_partnerCounts;
    CWordArray m_partnerStarts;
    CWordArray m_partners;
};

} // namespace TARN
