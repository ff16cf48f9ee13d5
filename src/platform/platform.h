// All that the library takes from the operating system: pages, locks, and the resources of its own module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace TARN
{

inline constexpr size_t g_cSystemPageBytes = 0x10000;

/// One read-write page aligned to its size, or null.
[[nodiscard]] void* AllocateSystemPage();
void FreeSystemPage(void* page);

/// The size, and the alignment, of a large region.
inline constexpr size_t g_cLargeRegionBytes = size_t{2} << 20;

/// One read-write region of `bytes` (a multiple of g_cLargeRegionBytes) aligned to g_cLargeRegionBytes, or null. Where
/// the system lets a process ask for it without a privilege, the region is backed by large pages, which spare the
/// processor's address translation.
[[nodiscard]] void* AllocateLargeRegion(size_t bytes);
/// Gives back a region of `bytes`, as it was had.
void FreeLargeRegion(void* region, size_t bytes);
/// Asks that the pages of a large region touched from now on be ordinary ones, each had only when first touched, so that
/// a region of which little is used keeps little resident. Pages that are already large stay so.
void AdviseOrdinaryPages(void* region);
/// Lets the system take the pages of a region of `bytes` back whenever it needs the memory, while the region stays mapped:
/// until then a page keeps its bytes and costs no fault when next written, and a page written since is the taker's again.
/// False, and nothing done, where the system can't: then the caller gives the region back instead.
[[nodiscard]] bool LetSystemReclaimRegion(void* region, size_t bytes);
/// Whether the system can back a large region with large pages at all: not where it has none or has them switched off.
/// Decided at the first call.
[[nodiscard]] bool AreLargePagesGranted();

/// Lets the system run another thread on this processor, if one is waiting for it.
void YieldToOtherThreads();

/// Has `prepare` run in the thread that forks the process, just before the fork, and `resume` just after it, in the parent
/// and the child alike; false when the system can't take them. A fork copies only the thread that makes it, so a lock that
/// another thread held at that moment would stay held in the child for ever. Where the system has no fork, there is
/// nothing to do.
[[nodiscard]] bool RunAroundFork(void (*prepare)(), void (*resume)());

/// A lock that the thread holding it may take again.
class CCriticalSection
{
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter();
    /// False, at once, when another thread holds the lock.
    [[nodiscard]] bool TryEnter();
    void Leave();

private:
    /// The system's own lock object.
    alignas(8) std::byte m_storage[64];
};

/// Holds a lock to the end of its scope.
template <class Lock>
class [[nodiscard]] CLockGuard
{
public:
    explicit CLockGuard(Lock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CLockGuard() { m_lock.Leave(); }
    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;

private:
    Lock& m_lock;
};

/// Holds a critical section to the end of its scope if it could be had without waiting.
class [[nodiscard]] CTryLockGuard
{
public:
    explicit CTryLockGuard(CCriticalSection& lock) : m_held(lock.TryEnter() ? &lock : nullptr) {}
    ~CTryLockGuard()
    {
        if (m_held)
            m_held->Leave();
    }
    CTryLockGuard(const CTryLockGuard&) = delete;
    CTryLockGuard& operator=(const CTryLockGuard&) = delete;

    bool IsHeld() const { return m_held != nullptr; }

private:
    CCriticalSection* m_held;
};

/// Guards tables that are built the first time any thread needs them. It exists from load to unload.
inline CCriticalSection g_globalLock;

/// Read-only named data shipped inside a module.
class CResourceStore
{
public:
    /// Returns false to stop the enumeration. The name lasts only for the call.
    using NameVisitor = bool (*)(const char* name, void* context);

    /// Visits the resources of `type` in the store's order, leaving out those that have only a number.
    virtual void EnumerateNames(const char* type, NameVisitor visit, void* context) const = 0;
    /// The resource's bytes, valid while the module is loaded; empty when there is none.
    virtual std::span<const uint8_t> Load(const char* type, const char* name) const = 0;

protected:
    ~CResourceStore() = default;
};

/// The resources of the module that contains the library.
const CResourceStore& GetOwnModuleResources();

} // namespace TARN
