// The platform layer on kernel32.
#include "platform/platform.h"

#include <windows.h>

namespace TARN
{
namespace
{

CRITICAL_SECTION* AsNative(std::byte* storage)
{
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

/// The DLL or program that this code is linked into. Its reference count is left alone.
HMODULE GetOwnModuleHandle()
{
    static const char addressInModule = 0;
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &addressInModule,
                       &module);
    return module;
}

class CModuleResources final : public CResourceStore
{
public:
    void EnumerateNames(const char* type, NameVisitor visit, void* context) const override
    {
        SEnumeration enumeration{visit, context};
        EnumResourceNamesExA(GetOwnModuleHandle(), type, VisitName, reinterpret_cast<LONG_PTR>(&enumeration), 0, 0);
    }

    std::span<const uint8_t> Load(const char* type, const char* name) const override
    {
        const HMODULE module = GetOwnModuleHandle();
        const HRSRC resource = FindResourceExA(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
        const DWORD size = resource ? SizeofResource(module, resource) : 0;
        const HGLOBAL loaded = size ? LoadResource(module, resource) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
            return {};
        return {static_cast<const uint8_t*>(data), size};
    }

private:
    struct SEnumeration
    {
        NameVisitor visit;
        void* context;
    };

    static BOOL CALLBACK VisitName(HMODULE, LPCSTR, LPSTR name, LONG_PTR parameter)
    {
        const auto& enumeration = *reinterpret_cast<const SEnumeration*>(parameter);
        return IS_INTRESOURCE(name) || enumeration.visit(name, enumeration.context);
    }
};

} // namespace

// The system's allocation granularity is 64 KB, which gives the alignment.
void* AllocateSystemPage()
{
    return VirtualAlloc(nullptr, g_cSystemPageBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void FreeSystemPage(void* page)
{
    VirtualFree(page, 0, MEM_RELEASE);
}

// Large pages would need a privilege that a driver can't ask for, so these are ordinary ones. The system aligns only to
// its granularity: reserve a region more than the size to find an aligned address, release it, and take the region there. Another
// thread may take that address in between, so try again a few times.
void* AllocateLargeRegion(size_t bytes)
{
    constexpr int ATTEMPTS = 8;
    if (bytes > SIZE_MAX - g_cLargeRegionBytes)
        return nullptr;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt)
    {
        void* reservation = VirtualAlloc(nullptr, bytes + g_cLargeRegionBytes, MEM_RESERVE, PAGE_NOACCESS);
        if (!reservation)
            return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(reservation);
        const uintptr_t aligned = start + (0 - start) % g_cLargeRegionBytes;
        VirtualFree(reservation, 0, MEM_RELEASE);
        void* region = VirtualAlloc(reinterpret_cast<void*>(aligned), bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (region)
            return region;
    }
    return nullptr;
}

void FreeLargeRegion(void* region, size_t)
{
    VirtualFree(region, 0, MEM_RELEASE);
}

void AdviseOrdinaryPages(void*) {}

// Pages reset here may lose their bytes even after a later write, until the reset is undone: not a region to hand out.
bool LetSystemReclaimRegion(void*, size_t)
{
    return false;
}

bool AreLargePagesGranted()
{
    return false;
}

void YieldToOtherThreads()
{
    SwitchToThread();
}

bool RunAroundFork(void (*)(), void (*)())
{
    return true;
}

CCriticalSection::CCriticalSection()
{
    static_assert(sizeof(CRITICAL_SECTION) <= sizeof(m_storage));
    InitializeCriticalSection(AsNative(m_storage));
}

CCriticalSection::~CCriticalSection()
{
    DeleteCriticalSection(AsNative(m_storage));
}

void CCriticalSection::Enter()
{
    EnterCriticalSection(AsNative(m_storage));
}

bool CCriticalSection::TryEnter()
{
    return TryEnterCriticalSection(AsNative(m_storage)) != FALSE;
}

void CCriticalSection::Leave()
{
    LeaveCriticalSection(AsNative(m_storage));
}

const CResourceStore& GetOwnModuleResources()
{
    static constexpr CModuleResources resources;
    return resources;
}

} // namespace TARN
