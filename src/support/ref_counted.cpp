/*
 * Drops a reference and returns a copied count, because deletion destroys the member.
 */
#include "support/ref_counted.h"

namespace TARN
{

uint32_t CRefCounted::Release() const
{
    const uint32_t left = --m_referenceCount;
    if (left == 0)
        delete this;
    return left;
}

} // namespace TARN
