// The platform layer on POSIX.
#include "platform/platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

namespace TARN
{
namespace
{

pthread_mutex_t* AsNative(std::byte* storage)
{
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

/// A shared object has no resource directory, so its store is empty.
class CNoResources final : public CResourceStore
{
public:
    void EnumerateNames(const char*, NameVisitor, void*) const override {}
    std::span<const uint8_t> Load(const char*, const char*) const override { return {}; }
};

/// `bytes` aligned to `alignment` (a power of two), or null. A mapping is aligned only to the processor's page size: map
/// `alignment` more and trim both ends.
void* MapAligned(size_t bytes, size_t alignment)
{
    if (bytes > SIZE_MAX - alignment)
        return nullptr;
    void* mapping = mmap(nullptr, bytes + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;

    const size_t lead = (0 - reinterpret_cast<uintptr_t>(mapping)) % alignment;
    std::byte* start = static_cast<std::byte*>(mapping) + lead;
    if (lead != 0)
        munmap(mapping, lead);
    munmap(start + bytes, alignment - lead);
    return start;
}

} // namespace

void* AllocateSystemPage()
{
    return MapAligned(g_cSystemPageBytes, g_cSystemPageBytes);
}

void FreeSystemPage(void* page)
{
    munmap(page, g_cSystemPageBytes);
}

// The advice is only a wish: a kernel without large pages, or with them switched off, still gives ordinary ones.
void* AllocateLargeRegion(size_t bytes)
{
    void* region = MapAligned(bytes, g_cLargeRegionBytes);
#ifdef MADV_HUGEPAGE
    if (region)
        madvise(region, bytes, MADV_HUGEPAGE);
#endif
    return region;
}

void FreeLargeRegion(void* region, size_t bytes)
{
    munmap(region, bytes);
}

void AdviseOrdinaryPages(void* region)
{
#ifdef MADV_NOHUGEPAGE
    madvise(region, g_cLargeRegionBytes, MADV_NOHUGEPAGE);
#else
    static_cast<void>(region);
#endif
}

// Pages so advised stay mapped, and in the resident count, until the system is short of memory; a write before then keeps
// the page it lands on, a large page whole.
bool LetSystemReclaimRegion(void* region, size_t bytes)
{
#ifdef MADV_FREE
    return madvise(region, bytes, MADV_FREE) == 0;
#else
    static_cast<void>(region);
    static_cast<void>(bytes);
    return false;
#endif
}

// The system shows its choice among the settings in brackets, as in "always [madvise] never". Where it has no such
// setting it has no large pages for a process either. A process may also have been started with them switched off for
// it alone.
bool AreLargePagesGranted()
{
#ifdef MADV_HUGEPAGE
    static const bool isGranted = [] {
#ifdef PR_GET_THP_DISABLE
        if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) > 0)
            return false;
#endif
        const int file = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return false;
        char setting[128];
        const ssize_t length = read(file, setting, sizeof(setting));
        close(file);
        return length > 0 && std::string_view(setting, static_cast<size_t>(length)).find("[never]") == std::string_view::npos;
    }();
    return isGranted;
#else
    return false;
#endif
}

void YieldToOtherThreads()
{
    sched_yield();
}

bool RunAroundFork(void (*prepare)(), void (*resume)())
{
    return pthread_atfork(prepare, resume, resume) == 0;
}

CCriticalSection::CCriticalSection()
{
    static_assert(sizeof(pthread_mutex_t) <= sizeof(m_storage));
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(AsNative(m_storage), &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CCriticalSection::~CCriticalSection()
{
    pthread_mutex_destroy(AsNative(m_storage));
}

void CCriticalSection::Enter()
{
    pthread_mutex_lock(AsNative(m_storage));
}

bool CCriticalSection::TryEnter()
{
    return pthread_mutex_trylock(AsNative(m_storage)) == 0;
}

void CCriticalSection::Leave()
{
    pthread_mutex_unlock(AsNative(m_storage));
}

const CResourceStore& GetOwnModuleResources()
{
    static constexpr CNoResources resources;
    return resources;
}

} // namespace TARN
