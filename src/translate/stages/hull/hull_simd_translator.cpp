#include "translate/stages/hull/hull_simd_translator.h"

#include "compiler/shader/stages/hull_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "support/status.h"

namespace TARN
{

CHullShaderSimdTranslator::CHullShaderSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                     CHullPhase& phase, const SHullShaderKey* stageKey,
                                                     CSimdRegisterMapHull& registerMap, uint32_t stageDriverWord)
    : CSimdStageTranslator(workarounds, platform, SHADER_TYPE::HULL, phase, stageKey, registerMap, stageDriverWord),
      m_hullMap(&registerMap), m_hullKey(stageKey)
{
    m_tessFactorRegister.fill(g_cNoTessFactorRegister);
}

CHullPhase& CHullShaderSimdTranslator::Phase() const
{
    return static_cast<CHullPhase&>(Shader());
}

CHullShader& CHullShaderSimdTranslator::HullShader() const
{
    return Phase().GetHullShader();
}

bool CHullShaderSimdTranslator::IsOpenGL() const
{
    return Shader().GetClient() == CLIENT::OPENGL;
}

// ---- Declarations of the phase

uint32_t CHullShaderSimdTranslator::GetInputCount() const
{
    const CShaderOutputDecl* inputs = Shader().GetInputSignature();
    return CountDeclarations(inputs);
}

uint32_t CHullShaderSimdTranslator::GetMaxInputNumber() const
{
    const CShaderOutputDecl* inputs = Shader().GetInputSignature();
    return inputs ? inputs->GetMaxNumber() : 0;
}

bool CHullShaderSimdTranslator::UsesProgramOptionFlags() const
{
    return GetExecutionWidth() > 4 && CSimdStageTranslator::UsesProgramOptionFlags();
}

// ---- The payload

ErrorCode CHullShaderSimdTranslator::DeclarePushedInputs(PAYLOAD_USAGE usage, uint32_t controlPoints)
{
    const CShaderOutputDecl* inputs = Shader().GetInputSignature();
    if (!HasDeclarations(inputs))
        return ErrorCode::Ok();
    CSimdRegisterMapHull& map = HullMap();
    uint32_t pair = 0;
    for (uint32_t controlPoint = 0; controlPoint < controlPoints; ++controlPoint)
    {
        for (uint32_t number = 0; number <= inputs->GetMaxNumber(); number += 2, ++pair)
        {
            if (!IsPairDeclared(*inputs, number))
                continue;
            uint32_t entry = pair;
            if (IsOpenGL() && map.GetPushedInputCount() != 0 && entry >= map.GetPushedInputCount())
                entry = map.GetPushedInputCount() - 1;
            TARN_TRY(map.CreateRegisterDeclaration(usage, 1, map.GetPushedInputRegister(entry), controlPoint, pair));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CHullShaderSimdTranslator::EmitPayloadUses(CIRInstructionList& block)
{
    const CDeclarationList* declarations = HullMap().Declarations();
    if (!declarations)
        return ErrorCode::Ok();
    const CIRBuilder ir = Ir(block);
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *declarations)
        TARN_TRY(ir.Move(IR_OPCODE::KEEP_ALIVE, {}, {declaration->Destination(0)}));
    return ErrorCode::Ok();
}

void CHullShaderSimdTranslator::CollectTessFactorsFrom(const CShaderOutputDecl* outputs, bool marksHeader)
{
    if (!HasDeclarations(outputs))
        return;
    for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const std::optional<uint32_t> position = GetTessFactorPosition(outputs->GetUsage(number, g_cChannels[channel]));
            if (!position)
                continue;
            m_tessFactorRegister[*position] = number;
            m_tessFactorChannel[*position] = channel;
            if (!marksHeader)
                continue;
            if (*position >= g_cPatchHeaderRowWords)
                m_patchHeaderMask.high |= 1u << (*position - g_cPatchHeaderRowWords);
            else
                m_patchHeaderMask.low |= 1u << *position;
        }
    }
}

CHullShaderSimdTranslator::SRegisterVector CHullShaderSimdTranslator::GetHeaderRow(uint32_t row) const
{
    SRegisterVector registers;
    for (uint32_t component = 0; component < g_cChannelCount; ++component)
        registers[component] = m_hullMap->GetHeaderRowRegister(row, component);
    return registers;
}

ErrorCode CHullShaderSimdTranslator::BindControlPointPayloadRegisters(IL_REGISTER_TYPE file, uint32_t number,
                                                                      SRegisterVector& registers)
{
    CSimdRegisterMapHull& map = *m_hullMap;
    for (uint32_t component = 0; component < g_cChannelCount; ++component)
    {
        switch (file)
        {
        case IL_REGISTER_TYPE::TEMPORARY: registers[component] = map.GetFile1ElementRegister(number, component, 0); break;
        case IL_REGISTER_TYPE::INPUT: registers[component] = map.GetOutputRegister(number, component, 0, 0); break;
        case IL_REGISTER_TYPE::OUTPUT: registers[component] = map.GetThirdTableElementRegister(number, component, 0, 0); break;
        case IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT: registers[component] = map.GetFile34Register(number, component); break;
        default: return TARN_FAIL("a register file that the hull phases do not bind");
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CHullShaderSimdTranslator::ReadOutputSlot(CIRInstructionList& block, uint32_t handle, uint32_t slot,
                                                    const SRegisterVector& channels)
{
    const CIRBuilder ir = Ir(block);
    const SIRRegister rows = IRRegister(m_hullMap->NewRegister());
    TARN_TRY(ir.AccessOutput(IR_OPCODE::OUTPUT_READ, {.offset = slot}, g_cChannelCount, {rows}, {IRRegister(handle)}));
    return ir.Split(IR_OPCODE::SPLIT,
                    {IRRegister(channels[0]), IRRegister(channels[1]), IRRegister(channels[2]), IRRegister(channels[3])}, rows,
                    m_hullMap->GetRowCount());
}

ErrorCode CHullShaderSimdTranslator::EmitInsideFactorAdjustment(CIRInstructionList& block, std::span<const uint32_t, 6> factors)
{
    // factors[k] holds the factor of position k + 2. The bits of the six ORed together are those of 1.0 when all six are
    // 1.0; only otherwise is an inside factor of 1.0 raised to 2.0.
    const CIRBuilder ir = Ir(block);
    const auto factor = [&](uint32_t position) { return IRRegister(factors[position - g_cFirstTessFactorPosition]); };
    const SIRRegister sum = IRRegister(GetSimdRegisterMap().NewRegister());
    const SIRRegister term = IRRegister(GetSimdRegisterMap().NewRegister());
    TARN_TRY(ir.Alu(IR_OPCODE::OR, sum, factor(7), factor(5)));
    TARN_TRY(ir.Alu(IR_OPCODE::OR, term, factor(6), factor(4)));
    TARN_TRY(ir.Alu(IR_OPCODE::OR, sum, sum, term));
    TARN_TRY(ir.Alu(IR_OPCODE::OR, term, factor(2), factor(3)));
    TARN_TRY(ir.Alu(IR_OPCODE::OR, sum, sum, term));
    const SIRRegister allOne = IRFlag(GetSimdRegisterMap().GetFlagRegister(0, 0));
    TARN_TRY(ir.Condition(IL_COMPARISON::EQUAL).Compare(IR_OPCODE::CMP_F32, allOne, sum, IRImmediate(1.0f)));
    for (uint32_t position = g_cFirstTessFactorPosition; position < g_cPatchHeaderRowWords; ++position)
    {
        const SIRRegister isOne = IRFlag(GetSimdRegisterMap().GetFlagRegister(1, 0));
        const SIRRegister raised = IRRegister(GetSimdRegisterMap().NewRegister());
        TARN_TRY(ir.Condition(IL_COMPARISON::NOT_EQUAL).Compare(IR_OPCODE::CMP_F32, isOne, factor(position), IRImmediate(1.0f)));
        TARN_TRY(ir.Predicate(isOne).Sel(raised, factor(position), IRImmediate(2.0f)));
        TARN_TRY(ir.Predicate(allOne).Sel(IRRegister(m_hullMap->GetHeaderRowRegister(0, position)), factor(position), raised));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
