// The LoomC class's questions to the stage layer, and its label placement.
#include "translate/simd/loom_c/simd_translator_loom_c.h"

namespace TARN
{

uint32_t CSimdTranslatorLoomC::GetInputFetchMode() const
{
    switch (GetStage())
    {
    case SHADER_TYPE::VERTEX:
    case SHADER_TYPE::GEOMETRY:
    case SHADER_TYPE::HULL:
    case SHADER_TYPE::DOMAIN_SHADER: return GetOwner() ? GetOwner()->GetInputFetchMode() : 0;
    default: return 0;
    }
}
bool CSimdTranslatorLoomC::IsInstancedStage() const
{
    return GetOwner() && GetOwner()->IsInstancedStage();
}
bool CSimdTranslatorLoomC::IsDualPatchDispatch() const
{
    return GetOwner() && GetOwner()->IsDualPatchDispatch();
}
bool CSimdTranslatorLoomC::IsEightPatchDispatch() const
{
    return GetOwner() && GetOwner()->IsEightPatchDispatch();
}

ErrorCode CSimdTranslatorLoomC::PlaceLabel(uint32_t label, CIRInstructionList& block)
{
    return EmitLabel(label, block);
}

} // namespace TARN
