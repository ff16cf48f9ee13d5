// What the translators see of one compile: the pipeline state that changes the IL, and the shader that the IL goes into.
#pragma once

#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "frontends/d3d9/compiler_handle.h"
#include "frontends/d3d9/constants/constant_store.h"

#include <tarn/d3d9.h>

namespace TARN
{

/// The first of the two vertex outputs that carry the distances to the user clip planes.
inline constexpr uint32_t g_cD3D9FirstClipDistanceOutput = 14;

struct SD3D9ClipPlaneEntry
{
    bool isEnabled = false;
    uint32_t plane = 0;
    uint32_t outputRegister = 0;
    SHADER_CHANNEL channel = SHADER_CHANNEL::X;
};

struct SD3D9TranslationContext
{
    CShader& GetShader() const { return pixelShader ? static_cast<CShader&>(*pixelShader) : *vertexShader; }

    SHADER_TYPE stage = SHADER_TYPE::VERTEX;
    D3D9_API_LEVEL apiLevel = D3D9_API_LEVEL::DIRECT3D_9;
    SD3D9ConstantRanges constantRanges;

    uint32_t clipPlaneCount = 0;
    SD3D9ClipPlaneEntry clipPlanes[g_cD3D9ClipPlaneCount]; ///< by plane

    bool allSamplersCompare = false;
    bool samplerCompares[g_cD3D9SamplerCount] = {};
    bool samplerGathers[g_cD3D9SamplerCount] = {};
    uint8_t textureTypes[g_cD3D9SamplerCount] = {};              ///< for pixel version 1.4
    uint32_t projectedComponents[g_cD3D9TextureStageCount] = {}; ///< 2 to 4; 0 for a stage that is not projected
    bool isFogEnabled = false;
    bool isFogFromInput = false; ///< the pixel shader has to declare the fog-factor input

    /// Only the one of the stage exists.
    CRefPtr<CPixelShader> pixelShader;
    CRefPtr<CVertexShader> vertexShader;

    COwnedPtr<CD3D9ConstantStore> clampedConstants;
    COwnedPtr<CD3D9ConstantStore> plainConstants;
};

/// A context with an empty shader and no pipeline state. Empty when out of memory, and for stages other than vertex and pixel.
ErrorCode CreateD3D9TranslationContext(const SD3D9CompilerHandle& handle, SHADER_TYPE stage,
                                       COwnedPtr<SD3D9TranslationContext>& context);

} // namespace TARN
