#include "frontends/d3d9/tokens/il_conversion.h"

namespace TARN
{

SHADER_RESOURCE_TYPE ConvertD3D9TextureType(D3D9_TEXTURE_TYPE type)
{
    switch (type)
    {
    case D3D9_TEXTURE_TYPE::CUBE: return SHADER_RESOURCE_TYPE::TEXTURE_CUBE;
    case D3D9_TEXTURE_TYPE::VOLUME: return SHADER_RESOURCE_TYPE::TEXTURE_3D;
    default: return SHADER_RESOURCE_TYPE::TEXTURE_2D;
    }
}

IL_COMPARISON ConvertD3D9Comparison(uint32_t control)
{
    // The two languages number their comparisons alike.
    const auto comparison = static_cast<IL_COMPARISON>(control);
    return comparison <= IL_COMPARISON::LESS_EQUAL ? comparison : IL_COMPARISON::NONE;
}

CILOperand ApplyD3D9SourceFields(const CILOperand& ilRegister, const SD3D9Source& source)
{
    const CILOperand operand = ilRegister.WithSwizzle(source.swizzle).WithPrecision(ConvertD3D9Precision(source.minPrecision));
    return (source.IsAbsolute() ? operand.Absolute() : operand).Negated(source.IsNegated());
}

SHADER_USAGE MapD3D9DeclarationUsage(D3D9_DECLARATION_USAGE usage, uint32_t usageIndex)
{
    using enum D3D9_DECLARATION_USAGE;
    switch (usage)
    {
    case POSITION:
    case TRANSFORMED_POSITION: return SHADER_USAGE::POSITION;
    case BLEND_WEIGHT: return SHADER_USAGE::BLEND_WEIGHT;
    case BLEND_INDICES: return SHADER_USAGE::BLEND_INDICES;
    case NORMAL: return SHADER_USAGE::NORMAL;
    case POINT_SIZE: return SHADER_USAGE::POINT_SIZE;
    case TEXTURE_COORDINATE: return SHADER_USAGE::TEXTURE_COORDINATE;
    case TANGENT: return SHADER_USAGE::TANGENT;
    case BINORMAL: return SHADER_USAGE::BINORMAL;
    case TESSELLATION_FACTOR: return SHADER_USAGE::TESS_FACTOR;
    case COLOR: return usageIndex == 1 ? SHADER_USAGE::SECONDARY_COLOR : SHADER_USAGE::PRIMARY_COLOR;
    case FOG: return SHADER_USAGE::FOG_FACTOR;
    case DEPTH: return SHADER_USAGE::DEPTH;
    default: return SHADER_USAGE::NONE;
    }
}

SHADER_USAGE MapD3D9DeclarationUsage30(D3D9_DECLARATION_USAGE usage, uint32_t usageIndex)
{
    return usage == D3D9_DECLARATION_USAGE::TRANSFORMED_POSITION ? SHADER_USAGE::NONE
                                                                 : MapD3D9DeclarationUsage(usage, usageIndex);
}

} // namespace TARN
