#include "compiler/target/precompiled_system_routine.h"

#include "platform/platform.h"
#include "support/containers/array.h"
#include "support/containers/chunk_buffer.h"
#include "support/status.h"

#include <cstdlib>
#include <cstring>

namespace TARN
{
namespace
{

constexpr const char* g_cResourceType = "PESR";

const char* GetPlatformCode(PRODUCT_FAMILY product)
{
    switch (product)
    {
    case PRODUCT_FAMILY::QOR: return "QOR";
    case PRODUCT_FAMILY::RIQ: return "RIQ";
    case PRODUCT_FAMILY::ZUL: return "ZUL";
    case PRODUCT_FAMILY::WYN: return "WYN";
    case PRODUCT_FAMILY::JOV: return "JOV";
    default: return "---";
    }
}

struct SSearch
{
    PRODUCT_FAMILY product;
    uint16_t revision;
    CArray<char>& name;
    bool isFound = false;
    ErrorCode result = ErrorCode::Ok();
};

bool VisitResource(const char* name, void* context)
{
    SSearch& search = *static_cast<SSearch*>(context);
    if (!MatchPesrResourceName(name, search.product, search.revision))
        return true;
    search.isFound = true;
    search.result = ErrorCode::Allocated(search.name.Assign({name, std::strlen(name) + 1}));
    return false;
}

} // namespace

bool MatchPesrResourceName(const char* name, PRODUCT_FAMILY product, uint16_t revision)
{
    const char* underscore = std::strchr(name, '_');
    if (!underscore || underscore == name)
        return false;
    // A shorter prefix names every platform whose code it begins.
    if (std::strncmp(GetPlatformCode(product), name, static_cast<size_t>(underscore - name)) != 0)
        return false;

    const char* digits = underscore + 1;
    char* end = nullptr;
    const unsigned long long revisionMask = std::strtoull(digits, &end, 16);
    return end != digits && *end == '\0' && ((revisionMask >> (revision % 32)) & 1);
}

ErrorCode FindPrecompiledSystemRoutine(const CResourceStore& resources, PRODUCT_FAMILY product, uint16_t revision,
                                       CArray<char>& name)
{
    SSearch search = {product, revision, name};
    resources.EnumerateNames(g_cResourceType, VisitResource, &search);
    if (!search.isFound)
        return TARN_FAIL("no precompiled system routine for the product and revision");
    return search.result;
}

ErrorCode LoadPrecompiledSystemRoutine(const CResourceStore& resources, const char* name, CChunkBuffer& kernel)
{
    const std::span<const uint8_t> code = resources.Load(g_cResourceType, name);
    TARN_REQUIRE(!code.empty());
    return ErrorCode::Allocated(kernel.Append(code.data(), static_cast<uint32_t>(code.size())));
}

} // namespace TARN
