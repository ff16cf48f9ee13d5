// Turns a Direct3D 12 pipeline layout into the register layout of one stage.
#pragma once

#include "compiler/target/register_layout.h"

#include <tarn/d3d12_pipeline_layout.h>

namespace TARN
{

class CTarget;

/// Leaves `layout` empty on failure, and also without a description, which is no failure.
ErrorCode BuildStageLinkage(const SPipelineLayoutDesc* description, SHADER_TYPE stage, const CTarget& target,
                            CRefPtr<CShaderRegisterLayout>& layout);

} // namespace TARN
