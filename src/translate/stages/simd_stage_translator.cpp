#include "translate/stages/simd_stage_translator.h"

#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/call_instruction.h"
#include "translate/simd/simd_translator_factory.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// A rank word starts with every byte unset.
constexpr uint32_t g_cNoRank = 0xFFFFFFFF;
constexpr uint32_t g_cRanksPerWord = 4;
/// Indexed outputs beyond this many channels live in the array memory.
constexpr uint32_t g_cRegisterOutputChannels = 32;

} // namespace

CSimdStageTranslator::CSimdStageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                           SHADER_TYPE stage, CShader& shader, const SStageKey* stageKey,
                                           CSimdRegisterMap& registerMap, uint32_t stageDriverWord)
    : CStageLayer(workarounds, platform, g_cStageSimdWidth, registerMap, &shader, stageKey, 1), m_stage(stage),
      m_simdMap(&registerMap), m_stageDriverWord(stageDriverWord)
{
}

CSimdStageTranslator::~CSimdStageTranslator() = default;

ErrorCode CSimdStageTranslator::Initialize()
{
    TARN_TRY(CInstructionTranslator::Initialize());
    return CreateSimdTranslator(m_simd, GetWorkarounds(), GetPlatform(), GetExecutionWidth(), m_stage, *this, *m_simdMap);
}

ErrorCode CSimdStageTranslator::BeginFunction(CShaderFunction& function, CIRInstructionList& block)
{
    return TranslateFunction(function, block, *m_simdMap, m_simdMap->FixedRegisters());
}

ErrorCode CSimdStageTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    block.SetId(il->GetProfileInstructionIndex());
    TARN_TRY(m_simd->TranslateInstruction(index, list, block));
    m_simd->InvalidateOperandRegisters(*il);
    return ErrorCode::Ok();
}

ErrorCode CSimdStageTranslator::EmitRankTable(CIRInstructionList& block, uint32_t table, const CShaderDecl& declarations)
{
    return EmitRankTable(block, table, declarations, declarations.GetMaxNumber());
}

ErrorCode CSimdStageTranslator::EmitRankTable(CIRInstructionList& block, uint32_t table, const CShaderDecl& declarations,
                                              uint32_t last)
{
    const CIRBuilder ir = Ir(block).NoMask();
    TARN_TRY(ir.Mov(IRRegister(table), IRImmediate(g_cNoRank)));
    return EmitRankWords(ir, table, declarations, last);
}

ErrorCode CSimdStageTranslator::EmitRankWords(const CIRBuilder& ir, uint32_t table, const CShaderDecl& declarations,
                                              uint32_t last)
{
    uint32_t word = g_cNoRank;
    uint32_t rank = 0;
    for (uint32_t number = 0; number <= last; ++number)
    {
        const uint32_t shift = 8 * (number % g_cRanksPerWord);
        if (declarations.IsDeclared(number))
            word = (word & ~(0xFFu << shift)) | (rank++ & 0xFF) << shift;
        if (number % g_cRanksPerWord != g_cRanksPerWord - 1 && number != last)
            continue;
        // A group of undeclared registers keeps its place in the count.
        if (word != g_cNoRank)
        {
            TARN_TRY(ir.Alu(IR_OPCODE::INSERT_ELEMENT, IRRegister(table), IRRegister(table),
                            IRImmediate(number / g_cRanksPerWord), IRImmediate(word)));
        }
        word = g_cNoRank;
    }
    return ErrorCode::Ok();
}

ErrorCode CSimdStageTranslator::EmitRegisterChannelCopy(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                        uint32_t channel, uint32_t target)
{
    CSimdRegisterMap& map = *m_simdMap;
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    const CIRBuilder ir = Ir(block);
    if (file == IL_REGISTER_TYPE::OUTPUT && outputs && outputs->IsIndexed(number) &&
        outputs->GetCount() * g_cChannelCount > g_cRegisterOutputChannels)
    {
        // Read back from the array memory, at per-lane offsets from the lane numbers, after the writes counted so far.
        const uint32_t offset =
            (channel + g_cChannelCount * number) * map.GetInstanceCount() * map.GetRowCount() + map.GetOutputBaseOffset();
        TARN_TRY(ir.Move(IR_OPCODE::LANE_ID, {IRRegister(target)}, {}));
        CRefPtr<CIRDataMovementInstructionLoomA> load;
        TARN_TRY(ir.Move(IR_OPCODE::LOAD_STATELESS_PER_LANE, {IRRegister(target)},
                         {IRRegister(map.GetCachedRegister1()), IRRegister(target), IRImmediate(offset)}, &load));
        load->AccessCounters().counterB = GetIndexedOutputWriteCount();
        return ErrorCode::Ok();
    }
    const uint32_t source = file == IL_REGISTER_TYPE::INPUT ? map.GetOutputRegister(number, channel, 0, 0)
                                                            : map.GetThirdTableElementRegister(number, channel, 0, 0);
    // A copy onto itself emits nothing.
    if (source == target)
        return ErrorCode::Ok();
    return ir.Copy(IRRegister(target), IRRegister(source));
}

ErrorCode CSimdStageTranslator::LayoutDeclaredArrays()
{
    TARN_REQUIRE(m_simd);
    // A large set of indexed outputs lives in the array memory from its start, four channels of every instance and row
    // for each output register up to the highest (where the output reads and writes address it); the arrays kept in
    // memory follow it.
    constexpr uint32_t g_cRegisterOutputLimit = 8;
    const CShaderOutputDecl* outputs = Shader().GetOutputDeclarations();
    CSimdRegisterMap& map = *m_simdMap;
    if (outputs && outputs->HasIndexing() && outputs->GetCount() > g_cRegisterOutputLimit)
        map.MemoryLayout().arrayArea +=
            g_cChannelCount * map.GetInstanceCount() * map.GetRowCount() * (outputs->GetMaxNumber() + 1);
    m_simd->LayoutDeclaredArraysSimd();
    return ErrorCode::Ok();
}

ErrorCode CSimdStageTranslator::DeclareConstantPairs(PAYLOAD_USAGE usage)
{
    const CShaderFiniteDecl* constants = Shader().GetConstantRegisterDeclarations();
    if (!HasDeclarations(constants))
        return ErrorCode::Ok();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (uint32_t number = 0; number <= constants->GetMaxNumber(); number += 2)
    {
        if (!IsPairDeclared(*constants, number))
            continue;
        const uint32_t shared = number < g_cFile7RegisterCount ? map.GetFile7Register(number) : 0;
        TARN_TRY(map.CreateRegisterDeclaration(usage, 1, shared, number, 0));
        if (number + 1 < g_cFile7RegisterCount)
            map.SetFile7Register(number + 1, shared);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
