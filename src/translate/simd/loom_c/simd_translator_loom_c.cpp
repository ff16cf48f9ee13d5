// The LoomC class's questions to the stage layer, its binding of source channels, and its label placement.
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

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

bool CSimdTranslatorLoomC::BindSourceChannel(const CShaderInstruction& il, uint32_t source, uint32_t component, CTemporary& value,
                                             bool copiesWrittenSources)
{
    // Inputs that the stage fetches through handles are loaded channel by channel, never bound in place.
    if (il.GetSourceRegister(source).type == IL_REGISTER_TYPE::INPUT && GetInputFetchMode() == 1)
        return false;
    return CSimdTranslatorLoomB::BindSourceChannel(il, source, component, value, copiesWrittenSources);
}

ErrorCode CSimdTranslatorLoomC::PlaceLabel(uint32_t label, CIRInstructionList& block)
{
    return EmitLabel(label, block);
}

} // namespace TARN
