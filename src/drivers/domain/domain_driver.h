// The domain compile drivers. LoomA and LoomB compile every domain shader on the vec4 path. From LoomC on the compile entry
// creates a selector, which tries the SIMD-path driver first when the shader suits that path and falls back to the vec4 path;
// the LoomD selector chooses among three drivers, the first of which compiles the shader twice, for threads of one patch and
// of two, into one kernel buffer.
//
// The control points' inputs stay out of the payload when they would take more than 128 registers there; the translator
// then reads them through the patch's handles.
#pragma once

#include "compiler/shader/shader_kernel_program.h"
#include "compiler/shader/stages/domain_shader.h"
#include "drivers/stage_drivers.h"
#include "il/indexed_temporary_decl.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

class CDomainShader;
class CDomainShaderSimdTranslatorLoomC;
class CSimdRegisterMapDomain;

/// Above this many registers the control points' inputs are read through handles.
inline constexpr uint32_t g_cMaxPayloadControlPointRegisters = 128;

/// How the payload entry of a control point's input pair is keyed.
enum class CONTROL_POINT_KEY : uint8_t
{
    RUNNING_PAIR,       ///< the pair's number over all control points
    POINT_AND_PAIR,     ///< the control point and the pair's number within it
    POINT_AND_REGISTER, ///< the control point and the pair's first register
};

/// What the domain drivers share: the shader, the key and the control points of a patch.
class CDomainShaderCompileDriverBase : public CDomainStageDriver
{
public:
    CDomainShaderCompileDriverBase(const CTarget& target, CDomainShader& shader, const SDomainShaderKey& key);
    ~CDomainShaderCompileDriverBase() override;

    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }
    uint32_t GetInputControlPointCount() const { return m_inputControlPointCount; }
    bool ReadsInputsFromUrb() const { return m_inputsFromUrb; }
    uint32_t GetSpillRegisterCount() const { return m_spillRegisterCount; }
    uint32_t GetVertexHeaderLength() const { return m_vertexHeaderLength; }
    uint32_t GetOutputLength() const { return m_outputLength; }

protected:
    CDomainShader& Shader() const;
    bool HasExtendedOutputHeader() const;
    /// Sets `m_inputsFromUrb`: the inputs of all control points and the patch constants, each counted up to the signature's
    /// highest register, the inputs rounded up to an even count and the patch constants too with `roundsPatchConstants`,
    /// would take more than 128 registers, for `controlPoints` a patch.
    void DecideInputsFromUrb(bool roundsPatchConstants, uint32_t controlPoints);
    /// The patch constants (when the shader reads any) and then, unless they are read through handles, the control points'
    /// input pairs, every pair up to the signature's highest register taking a register, which stays free where the pair
    /// has no declared member; the input read's offset and length.
    ErrorCode AddPatchPayload(CRegisterMap& map, PAYLOAD_USAGE patchConstantUsage, PAYLOAD_USAGE controlPointUsage,
                              CONTROL_POINT_KEY key);
    /// The output entry's sizes and the two lengths of the LoomC and LoomD records.
    void SetEntrySizes();
    /// The passes after translation, the linkage, the padding; the kernel's buffer is detached in any case.
    ErrorCode FinishKernel(ErrorCode status);
    /// A register map made for the shader's declarations, with `inputsPerPoint` input registers for each control point,
    /// owned by this driver and with the subroutine payload reserved.
    template <class Map>
    ErrorCode CreateDomainRegisterMap(CRefPtr<Map>& map, uint32_t inputsPerPoint)
    {
        CDomainShader& shader = Shader();
        return CreateOwnedRegisterMap(map, CountDeclared(shader.GetTemporaryDeclarations()),
                                      inputsPerPoint * m_inputControlPointCount, CountDeclared(shader.GetOutputDeclarations()),
                                      CountDeclared(shader.GetIndexedTemporaryArrayDeclarations()),
                                      CountDeclared(shader.GetDomainData().patchConstantSignature.Get()));
    }

    const SDomainShaderKey& m_key;
    CShaderKernelProgram m_program;
    CRefPtr<CNativeKernel> m_nativeKernel;
    uint32_t m_inputControlPointCount;
    bool m_inputsFromUrb = false;
    uint32_t m_spillRegisterCount = 0;
    uint32_t m_vertexHeaderLength = 0;
    uint32_t m_outputLength = 0;
};

/// The vec4-path driver: two domain points a thread, four channels a register. `CDomainShaderCompileDriverLoomA` serves
/// LoomA and LoomB, `CDomainShaderCompileDriverLoomC` the selectors of the later generations.
class CDomainShaderCompileDriver : public CDomainShaderCompileDriverBase
{
public:
    using CDomainShaderCompileDriverBase::CDomainShaderCompileDriverBase;

    ErrorCode Initialize() override;
    /// The vec4 domain payload, and the sizes of the input read and the output entry.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;

protected:
    virtual bool IsLoomAGeneration() const = 0;

private:
    ErrorCode CompileKernel();
    ErrorCode TranslateAndOptimize();
};

class CDomainShaderCompileDriverLoomA final : public CDomainShaderCompileDriver
{
public:
    using CDomainShaderCompileDriver::CDomainShaderCompileDriver;

protected:
    bool IsLoomAGeneration() const override { return true; }
};

class CDomainShaderCompileDriverLoomC final : public CDomainShaderCompileDriver
{
public:
    using CDomainShaderCompileDriver::CDomainShaderCompileDriver;

protected:
    bool IsLoomAGeneration() const override { return false; }
};

/// The SIMD-path driver: one domain point a lane, eight a thread, one patch a thread.
class CDomainShaderSimdCompileDriver : public CDomainShaderCompileDriverBase
{
public:
    using CDomainShaderCompileDriverBase::CDomainShaderCompileDriverBase;

    ErrorCode Initialize() override;
    /// The SIMD domain payload, and the sizes of the input read and the output entry.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;

protected:
    virtual ErrorCode CompileKernel();
    /// Translation, optimization and lowering into the native kernel's buffer, by the LoomC layer, or by the LoomD layer for
    /// `loomDMode` other than 0.
    ErrorCode GenerateCode(uint32_t loomDMode);
    /// The header and the five fixed registers of both generations' payload.
    ErrorCode AddFixedPayload(CRegisterMap& map, bool withPrimitiveId);
    /// The user clip planes and the constant pairs, and the client's constants.
    ErrorCode AddConstantPayload(CRegisterMap& map);
};

/// LoomD: the same shader compiled for threads of one patch, by the LoomC layer, and of two, by the LoomD layer, into one
/// kernel buffer, each variant aligned.
class CDomainShaderSimdCompileDriverLoomD final : public CDomainShaderSimdCompileDriver
{
public:
    using CDomainShaderSimdCompileDriver::CDomainShaderSimdCompileDriver;

    /// The variant being compiled decides the layout: the LoomC one, or that of the LoomD layer.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;

    /// The payload of the variant for threads of two patches: one register for each patch constant and each control-point
    /// input, each group padded to a pair, the primitive ids behind the header and the split header last.
    ErrorCode AssignDualPatchPayload(CRegisterMap& map);
    /// Bytes of each variant in the kernel buffer, its alignment padding included.
    uint32_t GetVariantSize(uint32_t variant) const { return variant < 2 ? m_variantSizes[variant] : 0; }

protected:
    ErrorCode CompileKernel() override;

private:
    uint32_t m_variant = 0;
    uint32_t m_variantSizes[2] = {};
};

/// The LoomC selector, whose inner drivers are the SIMD driver and the vec4 driver of LoomC.
class CDomainShaderCompileDriverSelector : public CDomainStageDriver
{
public:
    CDomainShaderCompileDriverSelector(const CTarget& target, CDomainShader& shader);

    ErrorCode Initialize() override { return ErrorCode::Ok(); }
    ErrorCode AssignPayloadRegisters(CRegisterMap&, uint32_t&) override
    {
        return TARN_FAIL("a driver selector lays out no payload");
    }
    CDomainStageDriver* GetKeptDriver() override;

    /// Tries the SIMD path first where the shader suits it, else, or when that fails, the vec4 path.
    virtual ErrorCode SelectAndCompile(const SDomainShaderKey& key);
    /// The vertex rule: not too many indexed outputs, no indexed temporary array that the SIMD path keeps in memory.
    virtual bool PrefersSimdPath() const;
    /// Drops the inner drivers.
    void ReleaseInnerDrivers();

protected:
    /// Keeps `driver` and copies its component masks.
    ErrorCode Keep(CRefPtr<CDomainStageDriver> driver);

    CDomainShader& m_domainShader;

private:
    CRefPtr<CDomainStageDriver> m_kept;
};

/// The LoomD selector: the two-variant SIMD driver first, then the LoomC SIMD driver, then the vec4 driver.
class CDomainShaderCompileDriverSelectorLoomD final : public CDomainShaderCompileDriverSelector
{
public:
    using CDomainShaderCompileDriverSelector::CDomainShaderCompileDriverSelector;

    ErrorCode SelectAndCompile(const SDomainShaderKey& key) override;
    /// OpenGL shaders always; else no large indexed first declaration and no indexed temporary array with a channel
    /// missing.
    bool PrefersSimdPath() const override;

    DOMAIN_DISPATCH_MODE GetDispatchMode() const { return m_dispatchMode; }

private:
    DOMAIN_DISPATCH_MODE m_dispatchMode = DOMAIN_DISPATCH_MODE::SIMD_SINGLE_OR_DUAL_PATCH;
};

/// The inner drivers of the selectors.
DomainDriverFactory CreateDomainShaderVec4CompileDriver;
DomainDriverFactory CreateDomainShaderSimdCompileDriver;
DomainDriverFactory CreateDomainShaderSimdCompileDriverLoomD;

} // namespace TARN
