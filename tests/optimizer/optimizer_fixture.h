// An optimizer over a program without shader object: the translator stand-in builds the program from IR text or through the
// IR builder, and a register map of the SIMD path numbers it.
#pragma once

#include "ir/builder.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/optimizer.h"
#include "regalloc/simd_maps/simd_register_map.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/ir/ir_program.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TARN
{

class CTestTranslator final : public CTranslatorServices
{
public:
    using CBuild = std::function<ErrorCode(CIRInstructionList& instructions, const PLATFORM_STR& platform)>;

    CTestTranslator(const CTarget& target, uint32_t width, bool isVec4) : m_target(target), m_width(width), m_isVec4(isVec4) {}

    std::string text;
    CBuild build = nullptr;
    /// What GetShader answers.
    CShader* shader = nullptr;
    /// What GetResourceDeclType answers, by resource; NONE for the others.
    std::vector<std::pair<uint32_t, SHADER_RESOURCE_TYPE>> resourceTypes;
    /// The label stack: ids are handed out from `nextLabel` up.
    std::vector<uint32_t> labels;
    uint32_t nextLabel = 100;

    ErrorCode PushNewLabel(uint32_t& id) override
    {
        id = nextLabel++;
        labels.push_back(id);
        return ErrorCode::Ok();
    }
    ErrorCode GetTopLabel(uint32_t& id) const override
    {
        if (labels.empty())
            return ErrorCode::Failed();
        id = labels.back();
        return ErrorCode::Ok();
    }
    ErrorCode PopLabel() override
    {
        if (labels.empty())
            return ErrorCode::Failed();
        labels.pop_back();
        return ErrorCode::Ok();
    }

    const SHardwareWorkarounds& GetWorkarounds() const override { return m_target.GetWorkarounds(); }
    uint32_t GetExecutionWidth() const override { return m_width; }
    bool IsVec4Path() const override { return m_isVec4; }
    CShader* GetShader() const override { return shader; }
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override
    {
        for (const auto& [number, type] : resourceTypes)
        {
            if (number == resource)
                return type;
        }
        return SHADER_RESOURCE_TYPE::NONE;
    }
    ErrorCode BuildPayloadDeclarations() override { return ErrorCode::Ok(); }
    ErrorCode TranslateFunction(CShaderFunction&, CIRInstructionList&) override { return ErrorCode::Failed(); }
    ErrorCode TranslateFunctionlessBlock(CIRInstructionList& instructions) override
    {
        if (build)
            return build(instructions, m_target.GetPlatform());
        return ParseIRInstructions(text, instructions.Pool(), m_target.GetPlatform(), instructions);
    }

private:
    const CTarget& m_target;
    uint32_t m_width;
    bool m_isVec4;
};

/// Lays out the payload as a stage driver would for a program that reads none of it but the thread header, which scratch
/// messages take: register 0, the only register below the base.
class CHeaderOnlyPayload final : public CRegisterMapOwner
{
public:
    ErrorCode AssignPayloadRegisters(CRegisterMap& map, uint32_t&) override
    {
        map.BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
        map.SetBase(1);
        return ErrorCode::Ok();
    }
    bool ClampsInputIndex() const override { return false; }
};

/// Makes a register map and an optimizer for the translator's program.
/// The programs name their registers themselves, below `registerCount`.
inline ErrorCode CreateTestOptimizer(const CTarget& target, CTestTranslator& translator, CRefPtr<CSimdRegisterMap>& map,
                                     CRefPtr<COptimizer>& optimizer, uint32_t registerCount = 64)
{
    TARN_TRY(CreateRegisterMap(map, 1u, 1u, 4u, 4u, 4u, 0u));
    while (map->GetTranslatedRegisterEnd() < registerCount)
        (void)map->NewRegister();
    map->SetAddedRegisterCount(registerCount);
    static CHeaderOnlyPayload payload;
    map->SetOwner(&payload);
    return COptimizer::Create(nullptr, translator, target.GetPlatform(), *map, optimizer);
}

/// The one block of the test translator's "end" on LoomD, with the chains tracking what a test then builds into it in front
/// of the end.
struct SOneBlockProgram
{
    explicit SOneBlockProgram(uint32_t lanes) : translator(target, lanes, false), m_lanes(lanes) {}

    template <class Fill>
    ErrorCode Build(Fill fill)
    {
        translator.text = "end";
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
        optimizer->Chains().SetTracking(true);
        CBasicBlock& block = Block();
        return fill(CIRBuilder(block).Before(block.end().Previous()).Width(m_lanes));
    }

    CBasicBlock& Block() const { return *optimizer->GetFirstFunctionRecord()->GetFlowGraph()->GetBlock(0); }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_D};
    CTestTranslator translator;
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;

private:
    uint32_t m_lanes;
};

/// Enters every instruction in the chains, as building SSA form does.
inline ErrorCode TrackAllInstructions(COptimizer& optimizer)
{
    optimizer.Chains().SetTracking(true);
    for (const CRefPtr<CFunctionRecord>& record : optimizer.FunctionRecords())
    {
        for (const CRefPtr<CBasicBlock>& block : record->GetFlowGraph()->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                TARN_TRY(instruction.RecordDefsAndUses(optimizer.Chains()));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
