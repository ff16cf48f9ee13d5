// What the IL passes need of the compiler context beyond the target, which the shader itself knows.
#pragma once

#include "platform/platform.h"
#include "support/ref_counted.h"

namespace TARN
{

class CShader;

class CPassContext
{
public:
    /// How many instructions inlining may add.
    virtual uint32_t GetInliningBudget() const = 0;

    /// The first phase of a multi-phase pixel shader, kept for the phases that are compiled later; may be empty.
    /// Every compile of the context sees it, so it is touched only under GetHeldShaderLock and has no other reference.
    virtual CRefPtr<CShader>& HeldShader() = 0;
    virtual CCriticalSection& GetHeldShaderLock() = 0;

protected:
    ~CPassContext() = default;
};

} // namespace TARN
