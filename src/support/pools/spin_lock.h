// A lock for a few instructions' worth of work. It is not re-entrant; hold it with CLockGuard. A thread that finds it held
// waits a little longer each time it looks, and then gives its processor to other threads between looks, so that a holder
// that has lost its processor gets one back.
#pragma once

#include <atomic>

namespace TARN
{

class CSpinLock
{
public:
    void Enter()
    {
        if (!m_held.exchange(true, std::memory_order_acquire)) [[likely]]
            return;
        WaitAndEnter();
    }
    void Leave() { m_held.store(false, std::memory_order_release); }

private:
    void WaitAndEnter();

    std::atomic<bool> m_held = false;
};

} // namespace TARN
