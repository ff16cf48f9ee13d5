// What the stage layers of the vertex, geometry, hull and domain stages share on the SIMD path, where each lane runs one
// vertex, primitive or patch and the program is eight lanes wide.
//
// The layer owns the SIMD-path translator of its generation, hands it every IL instruction, and answers what that translator
// asks its owner while it translates: labels and their stacks, the memory-write counters, the declarations of the shader,
// which function is the main one. The function driver wraps the main function in the stage's prologue and epilogue; each
// stage class gives those, its payload declarations and its own opcodes.
#pragma once

#include "regalloc/simd_register_map.h"
#include "translate/simd/simd_translator.h"
#include "translate/stages/stage_flow_records.h"

namespace TARN
{

class CShader;
class CShaderResourceDecl;

class CSimdStageTranslator : public CInstructionTranslator
{
public:
    /// The SIMD-path stage layers always translate eight lanes.
    static constexpr uint32_t g_cStageSimdWidth = 8;

    ~CSimdStageTranslator() override;

    /// Creates the SIMD-path translator, with this layer as its owner.
    [[nodiscard]] ErrorCode Initialize() override;

    CSimdTranslator& GetSimdTranslator() const { return *m_simd; }
    CSimdRegisterMap& GetSimdRegisterMap() const { return *m_simdMap; }
    CInstructionTranslator* GetPathTranslator() override { return m_simd.Get(); }
    CShader* GetShader() const override { return m_shader; }
    const SStageKey* GetStageStateRecord() const override { return m_stageKey; }
    SStageInputState GetStageInputState() const override { return {}; }
    /// The word that the compile driver chose for the layer.
    uint32_t GetInputFetchMode() const override { return m_stageDriverWord; }

    // ---- Declarations of the shader

    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override;
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t view) const override;
    SHADER_RESOURCE_RETURN_TYPE GetResourceDeclReturnType(uint32_t resource) const override;
    SHADER_RESOURCE_RETURN_TYPE GetViewReturnType(uint32_t view) const override;
    /// The structure stride of a declared resource or view, 0 for an undeclared one; no stride for any other file.
    uint32_t GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const override;
    bool IsOutputIndexed(uint32_t output) const override;
    uint32_t GetInputCount() const override;
    uint32_t GetOutputCount() const override;
    bool IsInputDeclared(uint32_t input) const override;
    bool IsOutputDeclared(uint32_t output) const override;
    uint32_t GetMaxInputNumber() const override;
    uint32_t GetMaxOutputNumber() const override;
    bool UsesProgramOptionFlags() const override;

    // ---- Functions

    /// The first function of the main list, or no function when that list is empty.
    bool IsMainFunction() const override;
    uint32_t GetCurrentFunctionId() const override;
    /// Translates a function; the main one between the stage's prologue and epilogue.
    [[nodiscard]] ErrorCode BeginFunction(CShaderFunction& function, CIRInstructionList& block) override;
    /// Hands the instruction to the SIMD path, then lets the next instruction number its destinations afresh.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

    // ---- Labels, from 1 and below g_cLabelLimit

    uint32_t AllocateLabelNumber() override { return m_flow.AllocateLabelNumber(); }
    [[nodiscard]] ErrorCode CheckLabelLimit() override { return m_flow.CheckLabelLimit(); }
    [[nodiscard]] ErrorCode AllocateLabel(uint32_t& label) override { return m_flow.AllocateLabel(label); }
    [[nodiscard]] ErrorCode PushLoopLabels() override { return m_flow.PushLoopLabels(); }
    [[nodiscard]] ErrorCode PopLoopLabels() override { return m_flow.PopLoopLabels(); }
    [[nodiscard]] ErrorCode PushBranchLabel() override { return m_flow.PushBranchLabel(); }
    [[nodiscard]] ErrorCode PopBranchLabel() override { return m_flow.PopBranchLabel(); }
    [[nodiscard]] ErrorCode PushExitLabel() override { return m_flow.PushExitLabel(); }
    [[nodiscard]] ErrorCode PopExitLabel() override { return m_flow.PopExitLabel(); }
    [[nodiscard]] ErrorCode GetFunctionLabel(uint32_t function, uint32_t& label) override
    {
        return m_flow.GetKeyedLabel(function, label);
    }
    uint32_t GetLoopHeadLabel() const override { return m_flow.GetLoopHeadLabel(); }
    uint32_t GetLoopLatchLabel() const override { return m_flow.GetLoopLatchLabel(); }
    uint32_t GetExitLabel() const override { return m_flow.GetExitLabel(); }
    uint32_t GetBranchLabel() const override { return m_flow.GetBranchLabel(); }
    bool IsBranchLabelStackEmpty() const override { return m_flow.IsBranchLabelStackEmpty(); }

    // ---- Counters and nesting records

    uint32_t GetIndexedTemporaryWriteCount() const override { return m_flow.temporaryWrites; }
    uint32_t GetIndexedOutputWriteCount() const override { return m_flow.outputWrites; }
    uint32_t GetScratchAccessCount() const override { return m_flow.scratchAccesses; }
    void CountIndexedTemporaryWrite() override { ++m_flow.temporaryWrites; }
    void CountIndexedOutputWrite() override { ++m_flow.outputWrites; }
    void CountScratchAccess() override { ++m_flow.scratchAccesses; }
    uint32_t GetMaxConditionalDepth() const override { return m_flow.maxConditionalDepth; }
    uint32_t GetMaxLoopDepth() const override { return m_flow.maxLoopDepth; }
    void RecordConditionalDepth(uint32_t depth) override;
    void RecordLoopDepth(uint32_t depth) override;

protected:
    /// `stageKey` is the key that the compile entry built; it may be null.
    CSimdStageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, SHADER_TYPE stage,
                         CShader& shader, const SStageKey* stageKey, CSimdRegisterMap& registerMap, uint32_t stageDriverWord);

    /// What the stage puts in front of the main function's body, and behind it.
    [[nodiscard]] virtual ErrorCode EmitStagePrologue(CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode EmitStageEpilogue(CIRInstructionList& block) = 0;

    CShader& Shader() const { return *m_shader; }
    uint32_t GetStageDriverWord() const { return m_stageDriverWord; }
    const CShaderFunction* GetCurrentFunction() const { return m_currentFunction; }
    /// A builder that appends to the block at the layer's eight lanes.
    CIRBuilder Ir(CIRInstructionList& block) const { return CIRBuilder(block, GetPlatform(), &GetWorkarounds()); }

private:
    SHADER_TYPE m_stage;
    CShader* m_shader;
    const SStageKey* m_stageKey;
    CSimdRegisterMap* m_simdMap;
    uint32_t m_stageDriverWord;
    CRefPtr<CSimdTranslator> m_simd;
    CShaderFunction* m_currentFunction = nullptr;
    CStageFlowRecords m_flow;
};

} // namespace TARN
