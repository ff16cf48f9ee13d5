// The platform layer on POSIX.
#include "platform/platform.h"

#include <pthread.h>
#include <sys/mman.h>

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

} // namespace

// A mapping is aligned only to the processor's page size: map twice as much and trim both ends.
void* AllocateSystemPage()
{
    void* mapping = mmap(nullptr, 2 * g_cSystemPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;

    const size_t lead = (0 - reinterpret_cast<uintptr_t>(mapping)) % g_cSystemPageBytes;
    std::byte* page = static_cast<std::byte*>(mapping) + lead;
    if (lead != 0)
        munmap(mapping, lead);
    munmap(page + g_cSystemPageBytes, g_cSystemPageBytes - lead);
    return page;
}

void FreeSystemPage(void* page)
{
    munmap(page, g_cSystemPageBytes);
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
