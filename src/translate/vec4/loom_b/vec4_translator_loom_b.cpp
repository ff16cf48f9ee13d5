// The LoomB vec4 class's question to the stage layer, its set-up and the split-read formats.
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include "compiler/shader/shader.h"

namespace TARN
{

SHADER_RESOURCE_RETURN_TYPE CVec4TranslatorLoomB::GetViewReturnType(uint32_t view) const
{
    const CInstructionTranslator* owner = GetOwner();
    return owner ? owner->GetViewReturnType(view) : g_cUndeclaredReturnType;
}

ErrorCode CVec4TranslatorLoomB::Initialize()
{
    return ErrorCode::Ok();
}

bool CVec4TranslatorLoomB::AddressesArraySliceInZ() const
{
    const CShader* shader = GetShader();
    const CTarget* target = shader ? shader->GetTarget() : nullptr;
    return target && target->HasOption(CONTEXT_OPTION::ONE_DIMENSIONAL_ARRAY_SLICE_IN_Z);
}

std::optional<SVec4TypedAddress> CVec4TranslatorLoomB::ClassifyTypedAddress(SHADER_RESOURCE_TYPE shape, bool isMultisample) const
{
    using enum SHADER_RESOURCE_TYPE;
    if (isMultisample)
    {
        // The sample index takes the third coordinate.
        if (shape != TEXTURE_2D && shape != TEXTURE_2D_ARRAY)
            return std::nullopt;
        return SVec4TypedAddress{3, SHADER_MASK::XYZ};
    }
    switch (shape)
    {
    case BUFFER:
    case TEXTURE_1D: return SVec4TypedAddress{1, SHADER_MASK::X};
    case TEXTURE_1D_ARRAY:
        // Coordinate and slice; under the context's option the slice is read from z as well.
        if (AddressesArraySliceInZ())
            return SVec4TypedAddress{3, SHADER_MASK::XY, true};
        return SVec4TypedAddress{2, SHADER_MASK::XY};
    case TEXTURE_2D: return SVec4TypedAddress{2, SHADER_MASK::XY};
    case TEXTURE_2D_ARRAY:
    case TEXTURE_3D: return SVec4TypedAddress{3, SHADER_MASK::XYZ};
    default: return std::nullopt;
    }
}

bool CVec4TranslatorLoomB::IsSplitReadFormat(SURFACE_FORMAT format) const
{
    return format == SURFACE_FORMAT::RESERVED_9 || format == SURFACE_FORMAT::RESERVED_10 || format == SURFACE_FORMAT::RESERVED_11;
}

} // namespace TARN
