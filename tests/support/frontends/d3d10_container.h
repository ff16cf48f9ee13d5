// Unpacks a compiled Direct3D 10 and later shader as the runtime does before it calls a driver.
#pragma once

#include <tarn/d3d10.h>

#include <optional>
#include <span>
#include <vector>

namespace TARN::Test
{

/// What a driver is given for one shader.
struct SD3D10Shader
{
    /// From the version token. A program type that does not exist counts as a vertex shader.
    SHADER_TYPE GetStage() const;
    /// Points into this object. Its entries are the long ones.
    SD3D10Signature GetSignature() const;

    std::vector<uint32_t> tokens; ///< at least as many as the length token says, and at least two
    std::vector<SD3D11SignatureEntry> inputs = {};
    std::vector<SD3D11SignatureEntry> outputs = {};
    std::vector<SD3D11SignatureEntry> patchConstants = {};
    /// What a runtime would derive from the declarations of an assembled shader; only the kernel check hands them over.
    std::vector<SD3D11SignatureEntry> declaredInputs = {};
    std::vector<SD3D11SignatureEntry> declaredOutputs = {};
    std::vector<SD3D11SignatureEntry> declaredPatchConstants = {};
};

bool IsD3D10Container(std::span<const uint8_t> file);
/// Nothing for a damaged container and for one without a token stream.
std::optional<SD3D10Shader> UnpackD3D10Container(std::span<const uint8_t> file);

} // namespace TARN::Test
