// The LoomD hull drivers: the SIMD-path driver of the dispatch modes where a thread serves two patches or eight, and the
// selector that chooses, once for each shader, between it, the LoomC SIMD-path driver and the vec4-path driver.
#pragma once

#include "drivers/hull/hull_payload_loom_d.h"
#include "drivers/hull/hull_simd_driver.h"

namespace TARN
{

class CInstructionTranslator;

class CHullShaderSimdCompileDriverLoomD final : public CHullShaderSimdCompileDriver
{
public:
    CHullShaderSimdCompileDriverLoomD(const CTarget& target, CHullShader& shader, const SHullShaderKey& key,
                                      HULL_DISPATCH_MODE mode);

    void ComputePayloadLayout() override;
    [[nodiscard]] ErrorCode BuildControlPointPayloadMap(CSimdRegisterMapHull& map) override;
    [[nodiscard]] ErrorCode BuildPatchConstantPayloadMap(CSimdRegisterMapHull& map) override;
    /// The flag of the patches that each thread serves, in front of the patch code.
    [[nodiscard]] ErrorCode EmitPatchSectionMask() override;
    /// Eight patches: a thread for each output control point. Two: one thread.
    uint32_t GetControlPointThreadCount() const override;
    /// A patch-constant phase keeps no registers beyond those of an instrumentation record.
    uint32_t GetPhaseRegisterBudget(const CHullPhase& phase, bool isControlPoint) const override;

    const SHullThreadLayoutLoomD& GetThreadLayout() const { return m_layout; }

protected:
    [[nodiscard]] ErrorCode CreatePhaseMap(CHullPhase& phase, CRefPtr<CSimdRegisterMapHull>& map) const override;
    [[nodiscard]] ErrorCode CreatePhaseTranslator(CHullPhase& phase, CSimdRegisterMapHull& map, bool isControlPoint,
                                                  CRefPtr<CInstructionTranslator>& translator) override;

private:
    [[nodiscard]] ErrorCode BuildPayloadMap(CSimdRegisterMapHull& map, bool isControlPoint);

    HULL_DISPATCH_MODE m_mode;
    SHullThreadLayoutLoomD m_layout;
};

class CHullShaderCompileDriverSelectorLoomD final : public CHullShaderCompileDriverSelector
{
public:
    using CHullShaderCompileDriverSelector::CHullShaderCompileDriverSelector;

    /// The vec4 path where the shader asks for it, else the SIMD path in the mode the shader chooses; a SIMD compile that
    /// fails is not tried again on the vec4 path.
    ErrorCode SelectAndCompile(const SHullShaderKey& key) override;
    /// Every OpenGL shader; the others as on LoomC.
    bool PrefersSimdPath() const override;

    HULL_DISPATCH_MODE GetDispatchMode() const { return m_dispatchMode; }

private:
    HULL_DISPATCH_MODE m_dispatchMode = HULL_DISPATCH_MODE::SINGLE_PATCH;
};

} // namespace TARN
