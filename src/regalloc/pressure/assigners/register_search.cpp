// How an assigner picks the registers for one interval: the test of a proposed register, and the scans for a free run.
#include "regalloc/banks/register_banks.h"
#include "regalloc/pressure/assigners/placement_scratch.h"
#include "regalloc/pressure/assigners/register_assigner.h"

namespace TARN
{

namespace
{

// The parity concerns the first register of the run: FIRST_PAIR may start at 4 but not at 5,
// SECOND_PAIR the reverse.
bool HasParityOf(const CLiveInterval& interval, uint32_t first)
{
    switch (interval.halfClass)
    {
    case HALF_CLASS::FIRST_PAIR: return first % 2 == 0;
    case HALF_CLASS::SECOND_PAIR: return first % 2 == 1;
    case HALF_CLASS::ANY: break;
    }
    return true;
}

} // namespace

// Compares the span from the interval's first start to its end, so holes between its ranges count
// as occupied. Both ends are inclusive: a span of 10 to 20 meets a busy range of 20 to 25, but not
// one of 21 to 25. The list is walked without relying on its order.
bool CRegisterAssigner::OverlapsBusyRanges(const CLiveInterval& interval, const SBusyRanges& ranges)
{
    const SPositionPair start = interval.HasRange() ? interval.firstRange->start : SPositionPair{};
    const SPositionPair end = interval.End();
    for (const SLiveRange* range = ranges.first; range; range = range->next)
    {
        if (range->end >= start && end >= range->start)
            return true;
    }
    return false;
}

// The bound is tested first because it guards both table lookups. Whether the register is needed
// again before the interval ends is left to FitsLimited.
bool CRegisterAssigner::FitsUnlimited(uint32_t number, const CLiveInterval& interval) const
{
    if (number >= m_registerCount || m_useCount[number] != 0)
        return false;
    const SBusyRanges& busy = m_busyRanges[number];
    return !busy.first || !OverlapsBusyRanges(interval, busy);
}

// The comparison is strict: a register free until 30 takes an interval that ends at 29, not one
// that ends at 30.
bool CRegisterAssigner::FitsLimited(uint32_t number, const CLiveInterval& interval) const
{
    return FitsUnlimited(number, interval) && interval.End() < GetFreeUntil(number);
}

bool CRegisterAssigner::FitsExcluding(const SRegisterSearch& search, uint32_t number, const CLiveInterval& interval) const
{
    return !search.excluded.Test(number) && FitsUnlimited(number, interval);
}

bool CRegisterAssigner::Fits(SCAN_KIND kind, const SRegisterSearch& search, uint32_t number, const CLiveInterval& interval) const
{
    switch (kind)
    {
    case SCAN_KIND::FIRST_FIT: return FitsLimited(number, interval);
    case SCAN_KIND::FALLBACK: return FitsUnlimited(number, interval);
    case SCAN_KIND::EXCLUDING: return FitsExcluding(search, number, interval);
    }
    return false;
}

// Forbidden starts are worked out again when the interval differs from the last one examined,
// compared by address. This must run before IsStartRuledOut, which reads the result.
void CRegisterAssigner::PrepareHistory(const CLiveInterval& interval)
{
    if (m_history && m_history->GetExaminedInterval() != &interval)
        m_history->ForbidTypeConflicts(interval);
}

// These rules bind the first register of a run; the registers after it are not put to them.
bool CRegisterAssigner::IsStartRuledOut(const CLiveInterval& interval, uint32_t first) const
{
    return !HasParityOf(interval, first) || m_forbidden.Test(first) || (m_history && m_history->IsForbidden(first));
}

// An absent hint asks for no bank, and a hint beyond the banks falls back to bank 0. Otherwise a
// hint whose parity disagrees with the pair class is swapped for its partner: FIRST_PAIR with hint
// 1 asks for PartnerBank(1), SECOND_PAIR with hint 0 for PartnerBank(0).
void CRegisterAssigner::PrepareRequiredBank(SRegisterSearch& search, const CLiveInterval& interval)
{
    const uint8_t hint = interval.bankHint;
    if (hint == CLiveInterval::NO_BANK)
    {
        search.requiredBank = CLiveInterval::NO_BANK;
        return;
    }
    if (hint >= g_cRegisterBanks)
    {
        search.requiredBank = 0;
        return;
    }
    const bool isOdd = (hint & 1) != 0;
    const bool flips =
        (interval.halfClass == HALF_CLASS::FIRST_PAIR && isOdd) || (interval.halfClass == HALF_CLASS::SECOND_PAIR && !isOdd);
    search.requiredBank = static_cast<uint8_t>(flips ? PartnerBank(hint) : hint);
}

// Registers from MASK_REGISTERS upwards have no bit in the mask and count as not excluded.
bool CRegisterAssigner::MeetsExcluded(uint32_t first, uint32_t width) const
{
    for (uint32_t number = first; number < first + width && number < MASK_REGISTERS; ++number)
    {
        if (m_excludedMask.test(number))
            return true;
    }
    return false;
}

// Bank and free-until limit play no part here. The sum is taken in 64 bits so that it cannot wrap:
// with 16 registers and width 4, a first register of 12 passes and 13 is refused.
int32_t CRegisterAssigner::TryCandidateRegister(CLiveInterval& interval, int32_t first)
{
    const uint32_t width = interval.width;
    if (first < 0 || static_cast<uint64_t>(first) + width > m_registerCount)
        return CLiveInterval::NO_REGISTER;
    const auto start = static_cast<uint32_t>(first);
    PrepareHistory(interval);
    if (IsStartRuledOut(interval, start))
        return CLiveInterval::NO_REGISTER;
    for (uint32_t index = 0; index < width; ++index)
    {
        if (!FitsUnlimited(start + index, interval))
            return CLiveInterval::NO_REGISTER;
    }
    return first;
}

// Looks for `width` consecutive registers that fit. `bankMismatch` tells the caller that a start
// was passed over for its bank, so a scan without the bank check could find more.
int32_t CRegisterAssigner::Scan(SCAN_KIND kind, SRegisterSearch& search, CLiveInterval& interval, bool historyCheck,
                                bool bankCheck, bool& bankMismatch)
{
    const uint32_t count = m_registerCount;
    const uint32_t width = interval.width;
    bankMismatch = false;
    if (count == 0 || width == 0 || width > count)
        return CLiveInterval::NO_REGISTER;
    uint32_t start = 0;
    if (m_roundRobin)
    {
        start = m_searchCursor % count;
        const uint32_t half = count / 2;
        // A value that prefers the other half of the file starts its search there.
        if (m_halfSelection && half != 0 && interval.bankHint != CLiveInterval::NO_BANK &&
            (interval.bankHint >> 1) != static_cast<uint8_t>(m_searchCursor / half))
        {
            // With 16 registers, cursor 3, width 2 and hint 2, the cursor lies in half 0 and the
            // hint in half 1, so the start becomes 8 + 3 - 2 = 9. A wide value can make the sum
            // negative: cursor 0 and width 12 give -4, which the second modulo turns into 12.
            const int64_t moved = static_cast<int64_t>(half) + m_searchCursor - width;
            start = static_cast<uint32_t>(((moved % count) + count) % count);
        }
    }
    PrepareHistory(interval);
    const bool checksBank = kind == SCAN_KIND::FIRST_FIT && bankCheck && search.requiredBank != CLiveInterval::NO_BANK;
    const bool checksTypes = kind != SCAN_KIND::FALLBACK && historyCheck && m_history;

    const auto pass = [&](uint32_t from, uint32_t to) -> int32_t {
        uint32_t run = 0;
        for (uint32_t number = from; number < to; ++number)
        {
            if (run == 0)
            {
                // A run never wraps past the last register, and later starts would reach even
                // further, so the pass can end.
                if (number + width > count)
                    return CLiveInterval::NO_REGISTER;
                if (IsStartRuledOut(interval, number))
                    continue;
                if (checksBank && BankOfRegister(number, 1) != search.requiredBank)
                {
                    bankMismatch = true;
                    continue;
                }
                if (checksTypes && m_history->TypesConflict(interval, number))
                    continue;
            }
            if (MeetsExcluded(number, 1) || !Fits(kind, search, number, interval))
            {
                // The next start tried is the one after the blocking register, since a window
                // starting earlier in the broken run would contain that register too.
                run = 0;
                continue;
            }
            if (++run == width)
            {
                // Round-robin continues behind the run just found: taking 14 and 15 of 16 puts the
                // cursor back at 0. The cursor moves for all three kinds of scan.
                m_searchCursor = m_roundRobin ? (number + 1) % count : 0;
                return static_cast<int32_t>(number + 1 - width);
            }
        }
        return CLiveInterval::NO_REGISTER;
    };
    const int32_t found = pass(start, count);
    if (found != CLiveInterval::NO_REGISTER || !m_roundRobin)
        return found;
    // The second pass goes past `start` so that windows beginning below it can be completed: with
    // start 10 and width 4 it reads registers 0 to 13. Without round-robin the first pass already
    // began at 0.
    return pass(0, std::min(start + width, count));
}

int32_t CRegisterAssigner::FirstFitScan(SRegisterSearch& search, CLiveInterval& interval, bool historyCheck, bool bankCheck,
                                        bool& bankMismatch)
{
    return Scan(SCAN_KIND::FIRST_FIT, search, interval, historyCheck, bankCheck, bankMismatch);
}

int32_t CRegisterAssigner::FallbackScan(SRegisterSearch& search, CLiveInterval& interval, bool& bankMismatch)
{
    return Scan(SCAN_KIND::FALLBACK, search, interval, false, false, bankMismatch);
}

int32_t CRegisterAssigner::ExcludingScan(SRegisterSearch& search, CLiveInterval& interval, bool historyCheck, bool& bankMismatch)
{
    return Scan(SCAN_KIND::EXCLUDING, search, interval, historyCheck, false, bankMismatch);
}

// Tries the strictest scan first and gives up one demand after another: type conflicts, then the
// bank, then the free-until limit. Eviction comes last, when no register fits as things stand.
int32_t CRegisterAssigner::SearchFreeRegister(CLiveInterval& interval, bool allowEviction, bool historyCheck, ErrorCode& status)
{
    if (!status.Succeeded())
        return CLiveInterval::NO_REGISTER;
    const bool checksHistory = historyCheck && m_history && m_history->HasFrame();
    PrepareRequiredBank(m_primarySearch, interval);
    bool bankMismatch = false;
    int32_t found = FirstFitScan(m_primarySearch, interval, checksHistory, true, bankMismatch);
    if (found == CLiveInterval::NO_REGISTER && checksHistory)
        found = FirstFitScan(m_primarySearch, interval, false, true, bankMismatch);
    // Repeated without the bank only if the last scan refused a start for its bank; otherwise the
    // result would be the same.
    if (found == CLiveInterval::NO_REGISTER && bankMismatch)
        found = FirstFitScan(m_primarySearch, interval, false, false, bankMismatch);
    // Here the interval may outlast the time for which the register stays free.
    if (found == CLiveInterval::NO_REGISTER)
        found = FallbackScan(m_fallbackSearch, interval, bankMismatch);
    if (found == CLiveInterval::NO_REGISTER && allowEviction)
        found = EvictForInterval(interval, status);
    return found;
}

// The use count is ignored, so a register in use now still passes if its busy ranges stay clear of
// the interval.
bool CRegisterAssigner::FitsBusyRangesOnly(uint32_t first, const CLiveInterval& interval) const
{
    for (uint32_t number = first; number < first + interval.width; ++number)
    {
        if (number >= m_busyRanges.Size() || (m_busyRanges[number].first && OverlapsBusyRanges(interval, m_busyRanges[number])))
            return false;
    }
    return true;
}

// With first 4, width 2 and proposals {4, 9}, register 4 passes even while in use, but 5 must fit
// by itself. Elements beyond the proposals are tested normally, and a negative proposal matches no
// register.
bool CRegisterAssigner::FitsWithProposals(uint32_t first, std::span<const int32_t> proposals, const CLiveInterval& interval) const
{
    for (uint32_t element = 0; element < interval.width; ++element)
    {
        const uint32_t number = first + element;
        // A copy brings the value into the register that it already comes from.
        if (element < proposals.size() && proposals[element] == static_cast<int64_t>(number))
            continue;
        if (!FitsUnlimited(number, interval))
            return false;
    }
    return true;
}

// An interval that already has a register keeps it and is just activated; otherwise a register is
// chosen and committed. A good status with `assigned` false means that none was found, so callers
// must check both.
ErrorCode CRegisterAssigner::AssignInterval(CPlacementScratch* scratch, CLiveInterval& interval, bool noEviction, bool& assigned,
                                            const CIRInstruction* defining)
{
    assigned = false;
    ErrorCode status = ErrorCode::Ok();
    int32_t found = CLiveInterval::NO_REGISTER;
    const bool hadRegister = interval.HasRegister();
    const bool receivesCopies = interval.inEdges.count != 0;
    if (hadRegister)
    {
        if (scratch && receivesCopies)
        {
            TARN_REQUIRE(m_services.cursor);
            TARN_TRY(scratch->GatherAssignedDefinition(m_services.cursor->currentNode, interval, *this));
        }
        found = interval.assigned;
    }
    if (found == CLiveInterval::NO_REGISTER)
    {
        // Set when the affinity choice came back empty; the interval's candidate is then skipped
        // and the general search follows directly.
        bool searchesAtOnce = false;
        if (scratch && receivesCopies && !noEviction)
        {
            found = scratch->AffinityChoice(interval, *this, status, defining);
            TARN_TRY(status);
            searchesAtOnce = found == CLiveInterval::NO_REGISTER;
        }
        else if (scratch)
            TARN_TRY(scratch->PlacementHint(interval, *this));
        // Read after the placement hint has run, because the hint is given the interval and this
        // order lets a candidate set there take effect.
        if (!searchesAtOnce && found == CLiveInterval::NO_REGISTER && interval.candidate != CLiveInterval::NO_CANDIDATE)
            found = TryCandidateRegister(interval, interval.candidate);
        if (found == CLiveInterval::NO_REGISTER)
            found = SearchFreeRegister(interval, !noEviction, true, status);
    }
    // Eviction can fail inside the search, and that error must not pass for a plain lack of
    // registers.
    TARN_TRY(status);
    if (found == CLiveInterval::NO_REGISTER)
        return ErrorCode::Ok();
    assigned = true;
    if (hadRegister)
        Activate(interval);
    else
        CommitRegister(interval, found);
    return ErrorCode::Ok();
}

} // namespace TARN
