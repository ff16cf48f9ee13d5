// Handing out an object whose construction has a second phase that can fail: the translators of every path and stage,
// and the drivers that own them, are made, initialized, and only then given to the caller.
#pragma once

#include "support/ref_counted.h"
#include "support/status.h"

#include <utility>

namespace TARN
{

/// Makes an `Object` from `arguments`, initializes it and hands it out through `made`; "out of memory" when it was not
/// made, and the object's own failure, leave `made` empty.
template <class Object, class Base, class... Arguments>
[[nodiscard]] ErrorCode MakeInitialized(CRefPtr<Base>& made, Arguments&&... arguments)
{
    made.Reset();
    CRefPtr<Object> created = MakeRef<Object>(std::forward<Arguments>(arguments)...);
    TARN_TRY_ALLOC(created);
    TARN_TRY(created->Initialize());
    made = std::move(created);
    return ErrorCode::Ok();
}

} // namespace TARN
