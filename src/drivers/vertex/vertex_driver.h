// The vertex compile drivers from LoomC on. The compile entry creates a selector, which compiles nothing itself: it tries the
// SIMD-path driver first when the shader suits that path, and falls back to the vec4-path driver when it does not or when
// the SIMD compile fails, and keeps whichever succeeded.
//
// The SIMD-path driver runs one vertex a lane, eight a thread, with each used channel of an input in a payload register of
// its own, or, with more than 16 input registers, with no inputs in the payload at all.
#pragma once

#include "compiler/shader/shader_kernel_program.h"
#include "drivers/stage_drivers.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

class CShaderIndexedTemporaryArrayDecl;
class CShaderOutputDecl;
class CVertexShader;

/// How the SIMD-path vertex thread receives its inputs.
enum class VERTEX_DISPATCH_MODE : uint32_t
{
    /// A payload register for each used channel of each input register.
    CHANNELS_IN_PAYLOAD = 0,
    /// More than 16 input registers: none of them in the payload.
    INPUTS_NOT_IN_PAYLOAD = 1,
};

/// What the vertex drivers of both paths share: the shader and its key, the kernel, and the compile around the path's own
/// translation.
class CVertexShaderPathCompileDriver : public CVertexStageDriver
{
public:
    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }
    uint32_t GetSpillRegisterCount() const { return m_spillRegisterCount; }

protected:
    CVertexShaderPathCompileDriver(const CTarget& target, CVertexShader& shader, const SVertexShaderKey& key);
    ~CVertexShaderPathCompileDriver() override;

    /// Translates, optimizes and emits the kernel at `width`; where the options drop unread inputs, sizes the entry again
    /// for the inputs that the kernel reads; then finishes the kernel.
    ErrorCode CompileKernel(uint32_t width);
    virtual ErrorCode TranslateAndOptimize() = 0;
    /// The entry's sizes once the input masks hold only what the kernel reads.
    virtual void SizeEntryForReadInputs() = 0;
    bool HasExtendedOutputHeader() const;
    CVertexShader& Shader() const;

    const SVertexShaderKey& m_key;
    CShaderKernelProgram m_program;
    CRefPtr<CNativeKernel> m_nativeKernel;
    uint32_t m_spillRegisterCount = 0;
};

class CVertexShaderSimdCompileDriver final : public CVertexShaderPathCompileDriver
{
public:
    /// Above this many declared input registers the inputs leave the payload.
    static constexpr uint32_t g_cMaxPayloadInputRegisters = 16;

    CVertexShaderSimdCompileDriver(const CTarget& target, CVertexShader& shader, const SVertexShaderKey& key);

    ErrorCode Initialize() override;
    /// The vertex payload of the SIMD path, and the sizes of the input read and the output entry.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;

    VERTEX_DISPATCH_MODE GetDispatchMode() const { return m_dispatchMode; }
    uint32_t GetVertexHeaderLength() const { return m_vertexHeaderLength; }
    uint32_t GetOutputLength() const { return m_outputLength; }

    /// The declared outputs less a full-mask position in the highest output register, for the clients whose pipeline
    /// takes the position from the vertex header alone.
    uint32_t AdjustOutputCountForPosition(uint32_t count) const;
    /// The input channels that the payload carries.
    uint32_t CountUsedInputChannels() const;

private:
    ErrorCode TranslateAndOptimize() override;
    void SizeEntryForReadInputs() override;
    /// The output entry's sizes from the output count and the channels read, in pairs of registers.
    void SetEntrySizes(uint32_t outputRegisters, uint32_t channels);
    /// Whether channel `channel` of input register `number` counts, under the options that drop unread inputs.
    bool IsInputRegisterLive(uint32_t number) const;
    bool IsInputChannelCounted(uint32_t number, uint32_t channel) const;
    /// Runs `visit(number, channel)` on each counted channel of the declared input registers that count, in register order.
    template <class Visit>
    ErrorCode ForEachCountedInputChannel(Visit visit) const;
    void FillResults();

    uint32_t m_vertexHeaderLength = 0;
    uint32_t m_outputLength = 0;
    VERTEX_DISPATCH_MODE m_dispatchMode = VERTEX_DISPATCH_MODE::CHANNELS_IN_PAYLOAD;
};

/// The vertex driver of the vec4 path: four channels a register, two vertices a thread. LoomA and LoomB compile every vertex
/// shader with it; from LoomC on the selectors fall back to it.
class CVertexShaderVec4CompileDriver : public CVertexShaderPathCompileDriver
{
public:
    CVertexShaderVec4CompileDriver(const CTarget& target, CVertexShader& shader, const SVertexShaderKey& key);

    ErrorCode Initialize() override;
    /// The vec4 vertex payload, and the sizes of the input read and the output entry.
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t& value) override;

protected:
    /// LoomA and LoomB: the viewport registers of the payload, and the hook that LoomC and later replace by the
    /// per-instruction fix-ups.
    virtual bool IsLoomAGeneration() const = 0;

private:
    ErrorCode TranslateAndOptimize() override;
    void SizeEntryForReadInputs() override;
    /// The output entry's sizes from the declared outputs and the input registers read, in pairs of registers.
    void SetEntrySizes(uint32_t inputRegisters);
    /// Whether input register `number` goes into the payload, under the options that drop unread inputs.
    bool IsInputRegisterPlaced(uint32_t number) const;
};

class CVertexShaderCompileDriverLoomA final : public CVertexShaderVec4CompileDriver
{
public:
    using CVertexShaderVec4CompileDriver::CVertexShaderVec4CompileDriver;

protected:
    bool IsLoomAGeneration() const override { return true; }
};

class CVertexShaderCompileDriverLoomC final : public CVertexShaderVec4CompileDriver
{
public:
    using CVertexShaderVec4CompileDriver::CVertexShaderVec4CompileDriver;

protected:
    bool IsLoomAGeneration() const override { return false; }
};

/// The LoomC selector.
class CVertexShaderCompileDriverSelector : public CVertexStageDriver
{
public:
    CVertexShaderCompileDriverSelector(const CTarget& target, CVertexShader& shader);

    /// Nothing to compile here: the selector's own part of a driver.
    ErrorCode Initialize() override { return ErrorCode::Ok(); }
    /// A selector lays out no payload.
    ErrorCode AssignPayloadRegisters(CRegisterMap&, uint32_t&) override
    {
        return TARN_FAIL("a driver selector lays out no payload");
    }
    CVertexStageDriver* GetKeptDriver() override;

    /// Tries the SIMD path first where the shader suits it, else, or when that fails, the vec4 path.
    ErrorCode SelectAndCompile(const SVertexShaderKey& key);
    /// Not too many indexed outputs, and no indexed temporary array with a channel that the SIMD path keeps in memory.
    virtual bool PrefersSimdPath() const;

    CVertexStageDriver* GetSimdDriver() const { return m_simdDriver.Get(); }
    CVertexStageDriver* GetVec4Driver() const { return m_vec4Driver.Get(); }

protected:
    CVertexShader& m_vertexShader;

private:
    CRefPtr<CVertexStageDriver> m_vec4Driver;
    CRefPtr<CVertexStageDriver> m_simdDriver;
};

/// The LoomD selector: OpenGL shaders always try the SIMD path first.
class CVertexShaderCompileDriverSelectorLoomD final : public CVertexShaderCompileDriverSelector
{
public:
    using CVertexShaderCompileDriverSelector::CVertexShaderCompileDriverSelector;

    bool PrefersSimdPath() const override;
};

/// The vertex rule of the selectors (shared with the domain stage): at most 8 indexed output registers, and every channel of
/// every indexed temporary array promoted at SIMD8.
bool IsVertexRuleSatisfied(const CShaderOutputDecl* outputs, const CShaderIndexedTemporaryArrayDecl* arrays);
/// The first step of the vertex rule, which the LoomD domain selector's own rule shares: indexed outputs of more than 8
/// registers, which the SIMD path would keep in memory.
bool HasTooManyIndexedOutputs(const CShaderOutputDecl* outputs);

/// The inner drivers of the selectors, from LoomC on.
VertexDriverFactory CreateVertexShaderSimdCompileDriver;
VertexDriverFactory CreateVertexShaderVec4CompileDriver;

} // namespace TARN
