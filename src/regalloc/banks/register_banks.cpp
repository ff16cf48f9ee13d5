#include "regalloc/banks/register_banks.h"

#include "regalloc/banks/register_pair_lists.h"

#include <array>

namespace TARN
{

namespace
{

/// How often each bank has been chosen, or taken by a row, in the function so far.
using CBankUses = std::array<uint32_t, g_cRegisterBanks>;

/// The candidate of the lowest score, and of the fewest uses among equal scores; a candidate that scores 0 and was
/// never used ends the search.
template <class Score>
uint32_t ChooseBank(const CBankUses& uses, Score score)
{
    uint32_t best = 0;
    uint32_t bestScore = UINT32_MAX;
    for (uint32_t bank = 0; bank < g_cRegisterBanks; ++bank)
    {
        const uint32_t candidateScore = score(bank);
        if (candidateScore < bestScore || (candidateScore == bestScore && uses[bank] < uses[best]))
        {
            best = bank;
            bestScore = candidateScore;
        }
        if (candidateScore == 0 && uses[bank] == 0)
            break;
    }
    return best;
}

/// Walks the entries from the last and each entry's partners from the last. A register numbered 0 ends either walk as
/// the end of the list does.
template <class Visit>
void ForEachEntryFromTheEnd(const CRegisterPairLists& lists, Visit visit)
{
    for (uint32_t entry = lists.GetEntryTotal(); entry-- > 0;)
    {
        const uint32_t number = lists.GetRegister(entry);
        if (number == 0)
            return;
        const std::span<const uint32_t> allPartners = lists.GetPartners(entry);
        uint32_t kept = 0;
        while (kept < allPartners.size() && allPartners[allPartners.size() - 1 - kept] != 0)
            ++kept;
        visit(number, allPartners.last(kept));
    }
}

/// Partners in the order of the walk: from the last.
template <class Visit>
void ForEachPartner(std::span<const uint32_t> partners, Visit visit)
{
    for (uint32_t index = static_cast<uint32_t>(partners.size()); index-- > 0;)
        visit(partners[index]);
}

} // namespace

ErrorCode AssignRegisterBanks(std::span<const CFunctionBlocks> functions, uint32_t base, std::span<uint8_t> banks)
{
    for (uint32_t function = static_cast<uint32_t>(functions.size()); function-- > 0;)
    {
        CRegisterPairLists lists;
        TARN_TRY(lists.Build(functions[function], base, static_cast<uint32_t>(banks.size())));
        CBankUses uses = {};
        ForEachEntryFromTheEnd(lists, [&](uint32_t number, std::span<const uint32_t> partners) {
            if (banks[number] != g_cNoBank)
                return;
            const uint32_t bank = ChooseBank(uses, [&](uint32_t candidate) {
                uint32_t score = 0;
                ForEachPartner(partners, [&](uint32_t partner) { score += BankScore(candidate, candidate, banks[partner]); });
                return score;
            });
            banks[number] = static_cast<uint8_t>(bank);
            ++uses[PartnerBank(bank)];
        });
    }
    return ErrorCode::Ok();
}

namespace
{

/// The banks of one function's ranges from its lists.
void AssignFunctionRangeBanks(const CRegisterPairLists& lists, uint32_t base, CRegisterRangeTable& ranges, uint32_t rowMode)
{
    for (uint32_t id = 0; id < ranges.GetRangeCount(); ++id)
    {
        if (CRegisterRangeEntry* range = ranges.GetRange(id))
            range->bank = range->first < base ? BankOfRegister(range->first, rowMode) : g_cNoBank;
    }

    CBankUses uses = {};
    ForEachEntryFromTheEnd(lists, [&](uint32_t number, std::span<const uint32_t> partners) {
        CRegisterRangeEntry* range = ranges.RangeOfValue(number);
        if (!range || range->first < base || range->bank != g_cNoBank)
            return;
        // Odd rows of a range lie in the partner bank of its first row.
        const auto rowBank = [](uint32_t bank, uint32_t row) { return row % 2 ? PartnerBank(bank) : bank; };
        const uint32_t bank = ChooseBank(uses, [&](uint32_t candidate) {
            uint32_t score = 0;
            ForEachPartner(partners, [&](uint32_t partner) {
                const CRegisterRangeEntry* partnerRange = ranges.RangeOfValue(partner);
                for (uint32_t row = range->count; row-- > 0;)
                {
                    uint32_t partnerBank = partnerRange ? partnerRange->bank : g_cNoBank;
                    if (partnerBank != g_cNoBank)
                        partnerBank = rowBank(rowBank(partnerBank, partner - partnerRange->first), row);
                    score += BankScore(candidate, rowBank(candidate, row), partnerBank);
                }
            });
            return score;
        });
        range->bank = static_cast<uint8_t>(bank);
        for (uint32_t row = range->count; row-- > 0;)
            ++uses[rowBank(bank, row)];
    });
}

} // namespace

ErrorCode AssignRangeBanks(std::span<const CFunctionBlocks> functions, uint32_t base, CRegisterRangeTable& ranges,
                           uint32_t rowMode)
{
    for (uint32_t function = static_cast<uint32_t>(functions.size()); function-- > 0;)
    {
        CRegisterPairLists lists;
        TARN_TRY(lists.Build(functions[function], base, ranges.GetRegisterCount()));
        AssignFunctionRangeBanks(lists, base, ranges, rowMode);
    }
    return ErrorCode::Ok();
}

ErrorCode AssignRangeBanksOfPairs(std::span<const std::span<const uint32_t>> functionPairs, uint32_t base,
                                  CRegisterRangeTable& ranges, uint32_t rowMode)
{
    for (uint32_t function = static_cast<uint32_t>(functionPairs.size()); function-- > 0;)
    {
        CRegisterPairLists lists;
        TARN_TRY(lists.BuildFromPairs(functionPairs[function], ranges.GetRegisterCount()));
        AssignFunctionRangeBanks(lists, base, ranges, rowMode);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
