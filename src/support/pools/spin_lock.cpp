#include "support/pools/spin_lock.h"

#include "platform/platform.h"

namespace TARN
{
namespace
{

/// The longest wait between two looks, in pause hints; past it a waiter gives its processor away instead. The waits
/// double from one hint, so that a holder that keeps its processor is seen to let go within a few hundred hints.
constexpr unsigned g_cMostPauses = 64;

/// Tells the processor that this is a wait loop: it then spares the other thread of its core, and leaves the loop
/// without a misordering penalty once the lock's line changes.
void PauseProcessor()
{
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __builtin_ia32_pause();
#elif defined(__GNUC__) && defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

} // namespace

void CSpinLock::WaitAndEnter()
{
    unsigned pauses = 1;
    do
    {
        // Waiting with plain loads leaves the cache line with the holder.
        while (m_held.load(std::memory_order_relaxed))
        {
            if (pauses > g_cMostPauses)
            {
                YieldToOtherThreads();
                continue;
            }
            for (unsigned count = 0; count < pauses; ++count)
                PauseProcessor();
            pauses *= 2;
        }
    } while (m_held.exchange(true, std::memory_order_acquire));
}

} // namespace TARN
