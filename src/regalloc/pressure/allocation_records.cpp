/*
 * Adds intervals to the table under the numbers that the register numbering hands out, and empties
 * the window routine's working record between uses.
 */
#include "regalloc/pressure/allocation_records.h"

namespace TARN
{

ErrorCode CreateNumberedInterval(CSplitWebTable& intervals, CRegisterNumbering& numbering, uint32_t width,
                                 INTERVAL_CLASS registerClass, CLiveInterval*& made)
{
    // Stays null on failure; only a fully set up interval is handed out.
    made = nullptr;
    CLiveInterval* interval = intervals.AddInterval();
    TARN_TRY_ALLOC(interval);
    // The interval's number is its place in the table, by which every lookup finds it.
    (void)numbering.NewAddedRegister();
    // Counts the interval just added: with 100 base registers and two earlier additions, the third
    // gets 100 + 3 - 1 = 102.
    interval->virtualRegister = intervals.GetBaseCount() + intervals.GetAddedCount() - 1;
    // Kept in eight bits, so a width of 256 would become 0.
    interval->width = static_cast<uint8_t>(width);
    interval->registerClass = registerClass;
    interval->assigned = CLiveInterval::NO_REGISTER;
    interval->state = INTERVAL_STATE::UNHANDLED;
    AlignEvenRun(*interval);
    made = interval;
    return ErrorCode::Ok();
}

void CEvictionWorkspace::Reset()
{
    // A length left over would still start a group at its register.
    groupLength.fill(0);
    busy.reset();
    locked.reset();
    remote.reset();
    runs.Clear();
    for (CLinkedList<CLiveInterval*>& list : occupants)
        list.Clear();
}

} // namespace TARN
