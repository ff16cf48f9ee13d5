// The LoomA class's construction, its questions to the stage layer, its own label-key table and its opcode answers.
#include "translate/simd/loom_a/simd_translator_loom_a.h"

namespace TARN
{

namespace
{
/// The buckets of the label-key table.
constexpr uint32_t g_cLabelKeyBuckets = 53;
} // namespace

CSimdTranslatorLoomA::CSimdTranslatorLoomA(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                           uint32_t simdWidth, SHADER_TYPE stage, CInstructionTranslator* owner,
                                           CSimdRegisterMap& registerMap)
    : CSimdTranslatorEx(workarounds, platform, simdWidth, owner, registerMap), m_labelKeys(g_cLabelKeyBuckets)
{
    SetStage(stage);
}

CSimdTranslatorLoomA::~CSimdTranslatorLoomA() = default;

bool CSimdTranslatorLoomA::MayDiscardPixels() const
{
    return GetOwner() && GetOwner()->MayDiscardPixels();
}
uint32_t CSimdTranslatorLoomA::GetResourceOffset(uint32_t index) const
{
    return GetOwner() ? GetOwner()->GetResourceOffset(index) : 0;
}
bool CSimdTranslatorLoomA::UsesProgramOptionFlags() const
{
    return GetOwner() && GetOwner()->UsesProgramOptionFlags();
}
bool CSimdTranslatorLoomA::IsLabelKeyDefined(uint32_t index) const
{
    return m_definedLabelKeys.Test(index);
}

IR_OPCODE CSimdTranslatorLoomA::GetIROpcode(IL_OPCODE opcode) const
{
    const auto index = static_cast<uint32_t>(opcode);
    return m_irOpcodes && index < m_irOpcodes->size() ? (*m_irOpcodes)[index] : IR_OPCODE::NONE;
}

IR_OPCODE CSimdTranslatorLoomA::GetTypedArrayOpcode(uint8_t& flagByte, uint32_t& coordinateCount, bool isLoad)
{
    // LoomA addresses every typed view with three coordinates.
    flagByte = 0;
    coordinateCount = 3;
    return isLoad ? IR_OPCODE::LOAD_TYPED_3D : IR_OPCODE::STORE_TYPED_3D;
}

void CSimdTranslatorLoomA::GetResourceCoordinateCount(SHADER_RESOURCE_TYPE type, uint32_t& count, bool& isArray)
{
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY:
        count = 2;
        isArray = true;
        return;
    case SHADER_RESOURCE_TYPE::TEXTURE_2D: count = 2; return;
    case SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY:
        count = 3;
        isArray = true;
        return;
    case SHADER_RESOURCE_TYPE::TEXTURE_3D:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE: count = 3; return;
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY:
        count = 4;
        isArray = true;
        return;
    default:
        // Buffers and 1D textures; the callers check the range of the type.
        count = 1;
        return;
    }
}

} // namespace TARN
