// A lock for a few instructions' worth of work. It is not re-entrant; hold it with CLockGuard.
#pragma once

#include <atomic>

namespace TARN
{

class CSpinLock
{
public:
    void Enter()
    {
        while (m_held.exchange(true, std::memory_order_acquire))
        {
            // Waiting with plain loads leaves the cache line with the holder.
            while (m_held.load(std::memory_order_relaxed))
            {
            }
        }
    }
    void Leave() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held = false;
};

} // namespace TARN
