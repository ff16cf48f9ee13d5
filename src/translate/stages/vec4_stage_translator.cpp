/*
 * Connects a stage layer to the vec4-path translator that it owns and emits a few instruction
 * sequences that stages share. Initialize has to succeed first, because the translator pointer is
 * null until then and the layout and translation methods dereference it. BeginFunction enters the
 * base layer's function driver, whose default body step comes back through TranslateInstruction
 * here and on to the vec4 translator. The helpers for header fields, flag comparisons and index
 * clamping append to the block that the caller passes.
 */
#include "translate/stages/vec4_stage_translator.h"

#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/stages/vertex_pipe_outputs.h"

namespace TARN
{

CVec4StageTranslator::CVec4StageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                           SHADER_TYPE stage, CShader* shader, const SStageKey* stageKey,
                                           CVec4RegisterMap& registerMap)
    : CVec4StageTranslator(workarounds, platform, g_cStageVec4Width, stage, shader, stageKey, registerMap)
{
}

// The base class and `m_vec4Map` refer to the same register map; the typed pointer is kept for
// creating the translator and for reaching the fixed registers.
CVec4StageTranslator::CVec4StageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                           uint32_t executionWidth, SHADER_TYPE stage, CShader* shader, const SStageKey* stageKey,
                                           CVec4RegisterMap& registerMap)
    : CStageLayer(workarounds, platform, executionWidth, registerMap, shader, stageKey, 0), m_stage(stage),
      m_vec4Map(&registerMap)
{
}

CVec4StageTranslator::~CVec4StageTranslator() = default;

ErrorCode CVec4StageTranslator::EmitFlagCompare(CIRInstructionList& block, IR_OPCODE opcode, IL_COMPARISON condition,
                                                uint32_t flag, const CIRSource& a, const CIRSource& b) const
{
    CRefPtr<CIRVec4SelectInstruction> compare;
    TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), false));
    TARN_TRY(a.Fill(*compare, 0));
    TARN_TRY(b.Fill(*compare, 1));
    // The opcode passed in must be one that has a flag destination, because the next two lines
    // write to it.
    TARN_REQUIRE(compare->GetFlagDestinationCount() != 0);
    compare->SetFlagDestinationRegister(flag);
    compare->FlagDestination().SetWriteMask(g_cAllChannels);
    compare->SetCondition(condition);
    return block.AppendInstruction(std::move(compare));
}

ErrorCode CVec4StageTranslator::Initialize()
{
    TARN_TRY(CInstructionTranslator::Initialize());
    // The translator receives `*this` as its owner. By now the object is fully constructed, so its
    // virtual calls reach the concrete stage's overrides, which they wouldn't from this class's
    // constructor.
    return CreateVec4Translator(m_vec4, GetWorkarounds(), GetExecutionWidth(), GetPlatform(), m_stage, *this, *m_vec4Map);
}

ErrorCode CVec4StageTranslator::LayoutDeclaredArrays()
{
    m_vec4->LayoutDeclaredArraysVec4();
    return ErrorCode::Ok();
}

bool CVec4StageTranslator::UsesProgramOptionFlags() const
{
    const CShader* shader = GetShader();
    // Replaces the base layer's test of the option flags. At width 4 the answer is false even if
    // the program indexes resources; at the default width of 8 the three indexing flags decide.
    if (!shader || GetExecutionWidth() <= 4)
        return false;
    const SShaderProgramData& program = shader->GetProgramData();
    return program.indexesResources || program.indexesSamplers || program.indexesConstantBuffers;
}

ErrorCode CVec4StageTranslator::SetHeaderField(uint32_t header, const SHeaderField& field, const CIRSource* value,
                                               CIRInstructionList& block)
{
    CRefPtr<CIRHeaderFieldInstruction> made;
    // A null `value` selects the set opcode with one source, the header itself; otherwise the copy
    // opcode takes the value as a second source. The header is both source 0 and destination, so
    // the field is updated in place.
    TARN_TRY(CreateHeaderFieldInstruction(made, block.Pool(),
                                          value ? IR_OPCODE::VEC4_HEADER_FIELD_COPY : IR_OPCODE::VEC4_HEADER_FIELD_SET,
                                          GetPlatform(), GetExecutionWidth(), value ? 2 : 1, field));
    made->SetNoMask();
    made->SetDestinationRegister(0, header);
    made->Source(0).SetRegister(header);
    if (value)
        TARN_TRY(value->Fill(*made, 1));
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4StageTranslator::EmitLayerIndexClamp(CIRInstructionList& block, uint32_t value, uint8_t swizzle, uint32_t clamped,
                                                    uint32_t flag, uint32_t header) const
{
    constexpr uint8_t g_cLayerChannel = 0x2;
    // max(index, 0), then min(that, the largest index).
    const CIRBuilder select = Ir(block).Predicate(IRRegister(flag));
    // The comparison is signed, so an index of -3 fails it and the select takes 0. Compared as
    // unsigned, -3 would pass as a huge number and end up as the largest index.
    TARN_TRY(EmitFlagCompare(block, IR_OPCODE::VEC4_CMP_I32, IL_COMPARISON::GREATER_EQUAL, flag,
                             IRRegister(value).Channels(swizzle), IRImmediate(0u)));
    TARN_TRY(select.Vec4Alu(IR_OPCODE::VEC4_SELECT, IRRegister(clamped).Typed(IR_TYPE::I32),
                            {IRRegister(value).Channels(swizzle), IRImmediate(0u)}));
    // Overwrites the same flag register, so the first select must already have used it. It tests
    // `clamped` rather than `value`: an index of -3 arrives as 0 and stays 0, while one above the
    // limit fails and is replaced by the limit.
    TARN_TRY(EmitFlagCompare(block, IR_OPCODE::VEC4_CMP_I32, IL_COMPARISON::LESS_EQUAL, flag, IRRegister(clamped),
                             IRImmediate(g_cMaxRenderTargetArrayIndex)));
    // Only channel y is written, which leaves the other channels of the header as they were.
    return select.Vec4Alu(IR_OPCODE::VEC4_SELECT, IRRegister(header).Channels(g_cLayerChannel).Typed(IR_TYPE::I32),
                          {IRRegister(clamped), IRImmediate(g_cMaxRenderTargetArrayIndex)});
}

ErrorCode CVec4StageTranslator::BeginFunction(CShaderFunction& function, CIRInstructionList& block)
{
    return TranslateFunction(function, block, *m_vec4Map, m_vec4Map->FixedRegisters());
}

ErrorCode CVec4StageTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    // An index that the list refuses returns here, before the null `il` could be dereferenced.
    TARN_TRY(list.GetInstructionAt(index, il));
    // Set before translating, so that the block already carries this instruction's profile index
    // when the vec4 path appends to it.
    block.SetId(il->GetProfileInstructionIndex());
    return m_vec4->TranslateInstruction(index, list, block);
}

} // namespace TARN
