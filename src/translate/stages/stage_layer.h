// What every stage layer of the vertex, geometry, hull and domain stages shares on both paths: the shader's declarations,
// which function is being translated, and the labels, memory-write counters and nesting records that the path translator
// asks its owner for while it translates structured flow.
#pragma once

#include "translate/stages/stage_flow_records.h"
#include "translate/translator.h"

#include <tarn/il_usage.h>

#include <span>

namespace TARN
{

class CRegisterNumbering;
class CShader;
class CShaderDecl;
class CShaderFunction;
class CShaderOutputDecl;

// ---- A shader's declarations of resources and views, as every stage's layer answers for them: `file` names the resources
// or the views, and a missing shader or declaration answers as an undeclared entry.

SHADER_RESOURCE_TYPE GetDeclaredResourceType(const CShader* shader, IL_REGISTER_TYPE file, uint32_t index);
SHADER_RESOURCE_RETURN_TYPE GetDeclaredReturnType(const CShader* shader, IL_REGISTER_TYPE file, uint32_t index);
/// The structure stride, 0 for an undeclared entry; no stride for any other file.
uint32_t GetDeclaredStride(const CShader* shader, IL_REGISTER_TYPE file, uint32_t index);

/// Whether the declaration set exists and declares anything.
bool HasDeclarations(const CShaderDecl* declarations);
/// How many declarations the set holds; 0 for a missing one.
uint32_t CountDeclarations(const CShaderDecl* declarations);
/// One past the highest number of a declaration set; 0 for a missing or empty one.
uint32_t CountUpToHighest(const CShaderDecl* declarations);
/// Whether the set declares either register of the pair that starts at `first`, as the payload's register pairs ask.
bool IsPairDeclared(const CShaderDecl& declarations, uint32_t first);
/// Whether input register `number` takes a place where indexed reads find a vertex's inputs: where it is declared, or,
/// where `pairsRegisters` holds, where either input of its pair is.
bool TakesInputPlace(const CShaderDecl& inputs, bool pairsRegisters, uint32_t number);
/// The places that a vertex's inputs take where indexed reads find them: one for each declared input, or, where
/// `pairsRegisters` holds, two for each pair of inputs of which either is declared. With `end`, only the places of the
/// registers below it: the place of register `end`.
uint32_t CountInputPlaces(const CShaderDecl* inputs, bool pairsRegisters, uint32_t end = UINT32_MAX);

/// The colours that OpenGL clamps when its key asks for it.
inline bool IsColourUsage(SHADER_USAGE usage)
{
    return usage == SHADER_USAGE::PRIMARY_COLOR || usage == SHADER_USAGE::SECONDARY_COLOR ||
           usage == SHADER_USAGE::BACK_PRIMARY_COLOR || usage == SHADER_USAGE::BACK_SECONDARY_COLOR;
}
/// Whether any channel of output `number` carries one of those colours.
bool IsColourOutput(const CShaderOutputDecl& outputs, uint32_t number);

class CStageLayer : public CStageFlowTranslator
{
public:
    CShader* GetShader() const override { return m_shader; }
    const SStageKey* GetStageStateRecord() const override { return m_stageKey; }

    // ---- Declarations of the shader; a layer without a shader answers as if nothing were declared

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

    /// The first function of the main list; when that list is empty, or there is no shader, no function yet.
    bool IsMainFunction() const override;
    uint32_t GetCurrentFunctionId() const override;

protected:
    /// `stageKey` is the key that the compile entry built; it may be null.
    CStageLayer(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                CRegisterMap& registerMap, CShader* shader, const SStageKey* stageKey, uint32_t firstLabel);

    const CShaderFunction* GetCurrentFunction() const { return m_currentFunction; }
    void SetCurrentFunction(CShaderFunction& function) { m_currentFunction = &function; }

    /// What the stage puts in front of the main function's body, and behind it.
    [[nodiscard]] virtual ErrorCode EmitStagePrologue(CIRInstructionList& block) = 0;
    [[nodiscard]] virtual ErrorCode EmitStageEpilogue(CIRInstructionList& block) = 0;
    /// One instruction of a function's body; a stage that watches what the body writes, or leaves bodies out, decides here.
    [[nodiscard]] virtual ErrorCode TranslateBodyInstruction(uint32_t index, const CShaderInstructionList& list,
                                                             CIRInstructionList& block)
    {
        return TranslateInstruction(index, list, block);
    }
    /// Translates a function, the main one between the stage's prologue and epilogue, then gives the destinations that
    /// the map fixes their registers.
    [[nodiscard]] ErrorCode TranslateFunction(CShaderFunction& function, CIRInstructionList& block, CRegisterNumbering& numbering,
                                              std::span<uint32_t> fixedRegisters);

private:
    CShader* m_shader;
    const SStageKey* m_stageKey;
    CShaderFunction* m_currentFunction = nullptr;
};

} // namespace TARN
