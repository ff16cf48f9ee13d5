// The platform record as an instruction keeps it. Instructions are many, and the kinds whose lowering depends on the product keep
// the record in each of them: without its reserved words, which nothing reads, it takes 16 bytes instead of 28, and the most
// common kinds fit a smaller cell of the pool.
#pragma once

#include <tarn/platform.h>

namespace TARN
{

class CKeptPlatform
{
public:
    explicit CKeptPlatform(const PLATFORM_STR& platform)
        : m_productFamily(platform.productFamily), m_renderCoreFamily(platform.renderCoreFamily), m_flags(platform.flags),
          m_revision(platform.revision), m_companionRevision(platform.companionRevision)
    {
    }

    /// The record again; its reserved words are 0.
    PLATFORM_STR Get() const
    {
        PLATFORM_STR platform{};
        platform.productFamily = m_productFamily;
        platform.renderCoreFamily = m_renderCoreFamily;
        platform.flags = m_flags;
        platform.revision = m_revision;
        platform.companionRevision = m_companionRevision;
        return platform;
    }

private:
    PRODUCT_FAMILY m_productFamily;
    RENDER_CORE_FAMILY m_renderCoreFamily;
    uint32_t m_flags;
    uint16_t m_revision;
    uint16_t m_companionRevision;
};

} // namespace TARN
