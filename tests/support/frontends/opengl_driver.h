// Plays an OpenGL driver: contexts, sample shaders of every stage, program binaries.
#pragma once

#include "frontends/opengl/shader_handle.h"
#include "il/builders/shader_record.h"

#include <tarn/opengl.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TARN::Test
{

using Bytes = std::vector<uint8_t>;

inline constexpr SHADER_TYPE g_cAllStages[] = {SHADER_TYPE::VERTEX, SHADER_TYPE::GEOMETRY,      SHADER_TYPE::PIXEL,
                                               SHADER_TYPE::HULL,   SHADER_TYPE::DOMAIN_SHADER, SHADER_TYPE::COMPUTE};

struct SByteSink final : Serialization::PeltdataSink
{
    void Write(const void* data, uint32_t count) override;
    bool IsGood() override { return bytes.size() <= capacity; }

    Bytes bytes;
    size_t capacity = SIZE_MAX;
};

/// Null when the context cannot be created.
std::shared_ptr<void> MakeOpenGLContext(RENDER_CORE_FAMILY family);

/// A builder with the instructions of `program` and no declarations.
COwnedPtr<s_shader> MakeBuilder(SHADER_TYPE stage, std::string_view program,
                                SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4);

template <class Builder = CShaderIfc>
Builder& As(const COwnedPtr<s_shader>& builder)
{
    return *BuilderOf<Builder>(builder.Get());
}

/// A valid shader that uses much of what its stage has, and nothing that a program binary leaves out. Null when
/// the builder reports a lack of memory.
COwnedPtr<s_shader> MakeSampleBuilder(SHADER_TYPE stage);

/// The pipeline state that an OpenGL client hands the compile of each stage; only that of the shader's stage counts.
struct SOpenGLStates
{
    SCompilerInputStateVertexShaderOpenGL vertex = DefaultInputState<SCompilerInputStateVertexShaderOpenGL>();
    SCompilerInputStateGeometryShaderOpenGL geometry = DefaultInputState<SCompilerInputStateGeometryShaderOpenGL>();
    SCompilerInputStatePixelShaderOpenGL pixel = DefaultInputState<SCompilerInputStatePixelShaderOpenGL>();
    SCompilerInputStateHullShaderOpenGL hull = DefaultInputState<SCompilerInputStateHullShaderOpenGL>();
    SCompilerInputStateDomainShaderOpenGL domain = DefaultInputState<SCompilerInputStateDomainShaderOpenGL>();
    SCompilerInputStateComputeShaderOpenGL compute = DefaultInputState<SCompilerInputStateComputeShaderOpenGL>();
};

/// A handle that owns its builder.
class COpenGLShader
{
public:
    /// With a state in which most fields that a program binary carries are set.
    COpenGLShader(void* compiler, COwnedPtr<s_shader> builder);
    /// With the state of the builder's stage from `states`.
    COpenGLShader(void* compiler, COwnedPtr<s_shader> builder, const SOpenGLStates& states);
    COpenGLShader(void* compiler, SHADER_TYPE stage, std::span<const uint8_t> binary);
    COpenGLShader(const COpenGLShader&) = delete;
    ~COpenGLShader();

    /// Null when creation failed; nothing else may be called then.
    void* Handle() const { return m_handle; }
    const s_shader& Builder() const { return *m_builder; }
    std::span<const uint8_t> StateBytes() const;
    /// Empty when it cannot be written.
    Bytes Binary() const;
    /// Builds and prepares the shader with the handle's state. Gives its IL as text, or nothing after a failure.
    std::string Prepare() const;
    /// Compiles with the handle's state and deletes the result.
    bool Compile(RENDER_CORE_FAMILY family, OPTIMIZER_LEVEL level = OPTIMIZER_LEVEL::LEVEL_2) const;

private:
    SHADER_TYPE m_stage;
    COwnedPtr<s_shader> m_builder;
    void* m_handle = nullptr;
};

} // namespace TARN::Test
