// Replays an OpenGL builder into a new shader object: first its declarations, then its instructions.
#pragma once

#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"

#include <tarn/opengl.h>

namespace TARN
{

// After a failure `shader` may hold an incomplete object, which must not be compiled.
ErrorCode BuildVertexShader(const s_shader& builder, CTarget& target, CRefPtr<CVertexShader>& shader);
ErrorCode BuildHullShader(const s_shader& builder, CTarget& target, CRefPtr<CHullShader>& shader);
ErrorCode BuildDomainShader(const s_shader& builder, CTarget& target, CRefPtr<CDomainShader>& shader);
ErrorCode BuildGeometryShader(const s_shader& builder, CTarget& target, CRefPtr<CGeometryShader>& shader);
ErrorCode BuildComputeShader(const s_shader& builder, CTarget& target, CRefPtr<CComputeShader>& shader);
/// Also builds and attaches the shading phases of a multi-rate builder. `state` may be null.
ErrorCode BuildPixelShaderWithPhases(const s_shader& builder, CTarget& target, const SCompilerInputStatePixelShaderOpenGL* state,
                                     CRefPtr<CPixelShader>& shader);

} // namespace TARN
