// The compile of a kernel check: the shader translated from the form that the check gives, and compiled through the
// compile entry of its stage with the stage's driver factory watched.
#pragma once

#include "tests/support/kernel/kernel_check.h"

#include "frontends/opengl/shader_preparation.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d9_translation.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace TARN::Test
{

/// Keeps whatever a form of shader needs alive for as long as the shader object.
struct STranslation
{
    CShader* shader = nullptr;
    std::unique_ptr<CD3D10Driver> d3d10Driver;
    std::unique_ptr<CD3D10ShaderObject> d3d10Object;
    std::unique_ptr<CD3D9Translation> d3d9;
    CRefPtr<CShaderCompiler> compiler;
    CRefPtr<CShader> built;
    std::shared_ptr<void> openGLContext;
    std::unique_ptr<COpenGLShader> openGLShader;
    std::shared_ptr<CComputeShaderIfcOpenCL> openCLKernel;
    /// The check with the state that an OpenGL handle's state translates to.
    std::optional<SKernelCheck> openGLCheck;
};

/// Translates the shader that the check gives, with the check's options and preparation applied.
bool Translate(const SKernelCheck& check, STranslation& translation);

/// Compiles the shader through the compile entry of its stage, and hands `run` each kernel that the compile gives.
std::string CompileShader(CShader& shader, const SKernelCheck& check, const std::function<void(const SMachineRun&)>& run);

} // namespace TARN::Test
