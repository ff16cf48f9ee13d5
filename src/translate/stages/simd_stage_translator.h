// What the stage layers of the vertex, geometry, hull and domain stages share on the SIMD path, where each lane runs one
// vertex, primitive or patch and the program is eight lanes wide.
//
// The layer owns the SIMD-path translator of its generation, hands it every IL instruction, and answers what that translator
// asks its owner while it translates: labels and their stacks, the memory-write counters, the declarations of the shader,
// which function is the main one. The function driver wraps the main function in the stage's prologue and epilogue; each
// stage class gives those, its payload declarations and its own opcodes.
#pragma once

#include "regalloc/simd_maps/simd_register_map.h"
#include "translate/initialized_object.h"
#include "translate/simd/simd_translator.h"
#include "translate/stages/stage_layer.h"

#include <tarn/il_usage.h>

namespace TARN
{

class CShader;
class CShaderDecl;
class CShaderResourceDecl;

class CSimdStageTranslator : public CStageLayer
{
public:
    /// The SIMD-path stage layers always translate eight lanes.
    static constexpr uint32_t g_cStageSimdWidth = 8;

    ~CSimdStageTranslator() override;

    /// Creates the SIMD-path translator, with this layer as its owner.
    [[nodiscard]] ErrorCode Initialize() override;
    /// Lays out the array memory: with indexed outputs, more than eight of them, the output registers up to the highest
    /// open it; the declared arrays follow, through the SIMD path's layout.
    [[nodiscard]] ErrorCode LayoutDeclaredArrays() override;

    CSimdTranslator& GetSimdTranslator() const { return *m_simd; }
    CSimdRegisterMap& GetSimdRegisterMap() const { return *m_simdMap; }
    CInstructionTranslator* GetPathTranslator() override { return m_simd.Get(); }
    SStageInputState GetStageInputState() const override { return {}; }
    /// The word that the compile driver chose for the layer.
    uint32_t GetInputFetchMode() const override { return m_stageDriverWord; }

    // ---- Functions

    /// Translates a function; the main one between the stage's prologue and epilogue.
    [[nodiscard]] ErrorCode BeginFunction(CShaderFunction& function, CIRInstructionList& block) override;
    /// Hands the instruction to the SIMD path, then lets the next instruction number its destinations afresh.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

protected:
    /// `stageKey` is the key that the compile entry built; it may be null. Labels start at 1.
    CSimdStageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, SHADER_TYPE stage,
                         CShader& shader, const SStageKey* stageKey, CSimdRegisterMap& registerMap, uint32_t stageDriverWord);

    /// The rank table of relatively indexed registers that leave gaps: byte r mod 4 of element r / 4 holds the rank of
    /// register r among the declared ones, 0xFF for an undeclared one; elements without a declared register stay unset.
    [[nodiscard]] ErrorCode EmitRankTable(CIRInstructionList& block, uint32_t table, const CShaderDecl& declarations);
    /// The same table over registers 0 to `last`, for a stage whose indexed range is not that of the declarations.
    [[nodiscard]] ErrorCode EmitRankTable(CIRInstructionList& block, uint32_t table, const CShaderDecl& declarations,
                                          uint32_t last);
    /// The rank words of registers 0 to `last` into a table that `ir` has already set: only the elements that hold a
    /// declared register are written.
    [[nodiscard]] static ErrorCode EmitRankWords(const CIRBuilder& ir, uint32_t table, const CShaderDecl& declarations,
                                                 uint32_t last);

    /// The declared constant registers under `usage`, two to a payload register, the even one in its low half; a pair
    /// beyond the map's constant registers takes register 0.
    [[nodiscard]] ErrorCode DeclareConstantPairs(PAYLOAD_USAGE usage);

    /// `target` := channel `channel` of input or output register `number`, through the registers that the SIMD path keeps
    /// them in; an indexed output of a large output set is read back from the array memory.
    [[nodiscard]] ErrorCode EmitRegisterChannelCopy(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                    uint32_t channel, uint32_t target);

    CShader& Shader() const { return *GetShader(); }
    uint32_t GetStageDriverWord() const { return m_stageDriverWord; }
    /// A builder that appends to the block at the layer's eight lanes.
    CIRBuilder Ir(CIRInstructionList& block) const { return CIRBuilder(block, GetPlatform(), &GetWorkarounds()); }

private:
    SHADER_TYPE m_stage;
    CSimdRegisterMap* m_simdMap;
    uint32_t m_stageDriverWord;
    CRefPtr<CSimdTranslator> m_simd;
};

/// Whether the SIMD stage layers serve a render core family: LoomC, LoomD and the newest core.
constexpr bool IsSimdStageFamily(RENDER_CORE_FAMILY family)
{
    return family == RENDER_CORE_FAMILY::LOOM_C || family == RENDER_CORE_FAMILY::LOOM_D || family == RENDER_CORE_FAMILY::NEWEST;
}

} // namespace TARN
