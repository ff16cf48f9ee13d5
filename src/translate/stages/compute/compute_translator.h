// The compute stage layer: it owns the SIMD-path translator of a compute shader, declares the thread payload, answers the
// stage questions of that translator and translates the opcodes that only a compute shader has.
#pragma once

#include "translate/translator.h"

namespace TARN
{

class CComputeShaderTranslator : public CInstructionTranslator
{
public:
    /// Written by the compute driver right after creation: barriers take the workaround form.
    void SetBarrierWorkaround(bool enabled) { m_barrierWorkaround = enabled; }
    bool UsesBarrierWorkaround() const { return m_barrierWorkaround; }
    /// Set by the post-translation lowering when a resource is indexed at run time; read by the compute driver.
    bool UsesResourceIndex() const { return m_usesResourceIndex; }

protected:
    using CInstructionTranslator::CInstructionTranslator;

    void SetUsesResourceIndex() { m_usesResourceIndex = true; }

private:
    bool m_barrierWorkaround = false;
    bool m_usesResourceIndex = false;
};

} // namespace TARN
