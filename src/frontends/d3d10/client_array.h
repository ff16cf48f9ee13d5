// Arrays that a driver passes as a pointer and a count.
#pragma once

#include "support/status.h"

#include <span>

namespace TARN
{

/// Fails for elements without an address.
template <class Element>
ErrorCode GetClientArray(const Element* elements, uint32_t count, std::span<const Element>& array)
{
    TARN_REQUIRE(elements || count == 0);
    array = {elements, count};
    return ErrorCode::Ok();
}

} // namespace TARN
