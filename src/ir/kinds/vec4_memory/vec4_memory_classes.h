// How the vec4 memory kinds choose their class. Unlike the other kinds they serve every core, known or not.
#pragma once

#include "ir/factory.h"

namespace TARN
{

template <class Generic, class WithWideAddresses>
struct SVec4MemoryClasses
{
    template <class... Arguments>
    static SNewInstruction<Generic> New(CObjectPool& pool, const PLATFORM_STR& platform, const Arguments&... arguments)
    {
        if (!IsAnyOf(platform.renderCoreFamily, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D))
            return NewInstruction<Generic>(pool, arguments...);
        SNewInstruction<WithWideAddresses> constructed = NewInstruction<WithWideAddresses>(pool, arguments...);
        return {std::move(constructed.instruction), constructed.status};
    }
};

} // namespace TARN
