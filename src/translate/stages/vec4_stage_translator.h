// What the stage layers of the vertex, geometry, hull and domain stages share on the vec4 path of LoomA and LoomB, where
// one register holds the four channels of a value for each of two program instances.
//
// The layer owns the vec4-path translator of its generation, hands it every IL instruction, and answers what that
// translator asks its owner: labels (from 0) and their stacks, the memory-write counters, the nesting maxima, the
// declarations of the shader and which function is the main one. The function driver wraps the main function in the
// stage's prologue and epilogue.
#pragma once

#include "il/output_decl.h"
#include "ir/builder.h"
#include "ir/kinds/stage/header_instructions.h"
#include "regalloc/vec4_maps/vec4_register_map.h"
#include "translate/stages/stage_layer.h"
#include "translate/vec4/vec4_translator.h"

#include <tarn/shader_input_decl.h>
#include <tarn/shader_instruction.h>

#include <algorithm>
#include <array>
#include <optional>

namespace TARN
{

/// The swizzle that reads channel `channel`, taken modulo four, into all four.
constexpr uint8_t Replicated(uint32_t channel)
{
    return ReplicatedSwizzle(channel & 3);
}

class CVec4StageTranslator : public CStageLayer
{
public:
    /// Two instances of four channels.
    static constexpr uint32_t g_cStageVec4Width = 8;
    /// The rows of a pair of an input vertex's header.
    static constexpr uint32_t g_cRowsPerHeaderPair = 2;

    ~CVec4StageTranslator() override;

    /// Creates the vec4-path translator, with this layer as its owner.
    [[nodiscard]] ErrorCode Initialize() override;

    CVec4Translator& GetVec4Translator() const { return *m_vec4; }
    CVec4RegisterMap& GetVec4RegisterMap() const { return *m_vec4Map; }
    CInstructionTranslator* GetPathTranslator() override { return m_vec4.Get(); }
    SStageInputState GetStageInputState() const override { return {}; }
    bool IsVec4Path() const override { return true; }
    /// The declared indexable arrays, laid out by the vec4-path translator.
    [[nodiscard]] ErrorCode LayoutDeclaredArrays() override;
    /// Resources, views, samplers or constant buffers chosen at run time.
    bool UsesProgramOptionFlags() const override;

    // ---- Functions

    /// Translates a function; the main one between the stage's prologue and epilogue.
    [[nodiscard]] ErrorCode BeginFunction(CShaderFunction& function, CIRInstructionList& block) override;
    /// Hands the instruction to the vec4 path. An index past the list gives a status without its success bit.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;

protected:
    /// Sets a field of message header `header` without a mask: `value` null writes the field's immediate, else the
    /// value's channel x.
    [[nodiscard]] ErrorCode SetHeaderField(uint32_t header, const SHeaderField& field, const CIRSource* value,
                                           CIRInstructionList& block);

    /// `stageKey` is the key that the compile entry built; it may be null. Labels start at 0.
    CVec4StageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, SHADER_TYPE stage,
                         CShader* shader, const SStageKey* stageKey, CVec4RegisterMap& registerMap);
    /// The same at another width: a stage that runs one object a thread at width 4 as well as two at width 8.
    CVec4StageTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                         SHADER_TYPE stage, CShader* shader, const SStageKey* stageKey, CVec4RegisterMap& registerMap);

    /// A builder that appends to the block at the layer's width, one register a value.
    CIRBuilder Ir(CIRInstructionList& block) const
    {
        return CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
    }

    /// Channel y of the vertex header `header` := the render-target array index in `value` (channel x of it read through
    /// `swizzle`) clamped to 0 .. g_cMaxRenderTargetArrayIndex, through the register `clamped` and the flag register `flag`.
    [[nodiscard]] ErrorCode EmitLayerIndexClamp(CIRInstructionList& block, uint32_t value, uint8_t swizzle, uint32_t clamped,
                                                uint32_t flag, uint32_t header) const;
    /// A comparison of `a` with `b` into flag register `flag`, all four channels.
    [[nodiscard]] ErrorCode EmitFlagCompare(CIRInstructionList& block, IR_OPCODE opcode, IL_COMPARISON condition, uint32_t flag,
                                            const CIRSource& a, const CIRSource& b) const;
    /// The compact ranks of registers 0 to `last` that `isCounted` selects, into two table registers: the rank of register r
    /// is byte r mod 4 of channel (r / 4) mod 4 of table r / 16. Registers from 32 on have no entry. The tables' moves take
    /// `type` where the stage gives one.
    template <class Predicate>
    [[nodiscard]] ErrorCode EmitCompactionTable(CIRInstructionList& block, uint32_t last, Predicate isCounted,
                                                const std::array<uint32_t, 2>& tables, std::optional<IR_TYPE> type = {}) const
    {
        constexpr uint32_t ranksPerChannel = 4;
        constexpr uint32_t registersPerTable = 16;
        uint32_t word = 0;
        uint32_t rank = 0;
        const uint32_t end = std::min(last, 2 * registersPerTable - 1);
        for (uint32_t number = 0; number <= end; ++number)
        {
            if (isCounted(number))
                word |= (rank++ & 0xFF) << 8 * (number % ranksPerChannel);
            if (number % ranksPerChannel != ranksPerChannel - 1 && number != end)
                continue;
            const auto channel = static_cast<uint8_t>(1u << (number / ranksPerChannel) % 4);
            SIRRegister table = IRRegister(tables[number / registersPerTable]).Channels(channel);
            table.type = type;
            TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV, table, {IRImmediate(word)}));
            word = 0;
        }
        return Ir(block).Combine(IR_OPCODE::COMBINE, IRRegister(tables[0]), {IRRegister(tables[0]), IRRegister(tables[1])}, 1);
    }
    /// A source of a two-dimensional input, the registers of a vertex or control point: the register and the element with
    /// their constant offsets, and the swizzles through which the run-time indices are read where there are any.
    struct SElementSource
    {
        uint32_t number = 0;
        uint32_t element = 0;
        uint8_t registerSwizzle = g_cIdentitySwizzle;
        uint8_t elementSwizzle = g_cIdentitySwizzle;
    };
    /// Where `source` of `il` reads: a run-time register index is loaded into operand temporary 0 and an element index,
    /// once `checkElementIndex` has accepted its register, into operand temporary 1.
    template <class Check>
    [[nodiscard]] ErrorCode LoadElementSourceIndices(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                     Check checkElementIndex, SElementSource& read, CIRInstructionList& block)
    {
        const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
        read.number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
        read.element = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0u;
        if (token.hasIndirectRegister)
        {
            const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
            const int32_t offset = index.hasIndirectOffset ? il.GetSourceIndirectRegisterOffset(source) : 0;
            TARN_TRY(GetVec4Translator().LoadOperandToTemp(flags, 0, index, offset, block));
            read.registerSwizzle = index.Swizzle().value;
        }
        if (token.hasAccessRegister)
        {
            const SShaderSourceRegisterToken& index = il.GetSourceAccessRegister(source);
            TARN_TRY(checkElementIndex(index));
            const int32_t offset = index.hasIndirectOffset ? il.GetSourceAccessRegisterOffset(source) : 0;
            TARN_TRY(GetVec4Translator().LoadOperandToTemp(flags, 1, index, offset, block));
            read.elementSwizzle = index.Swizzle().value;
        }
        return ErrorCode::Ok();
    }
    /// The compaction table of the declared inputs, where the inputs are indexed and their numbers leave gaps. `tables`
    /// gives the two table registers, and is asked only where the table is written, since the map numbers them when asked.
    /// Where `pairsRegisters` holds, a register holds each pair of inputs of which either is declared, so an input's place
    /// counts both inputs of every such pair below it.
    template <class Tables>
    [[nodiscard]] ErrorCode EmitInputCompactionTable(CIRInstructionList& block, const CShaderInputDecl* inputs, Tables tables,
                                                     bool pairsRegisters = false) const
    {
        if (!HasDeclarations(inputs) || !inputs->HasIndexing() ||
            CountInputPlaces(inputs, pairsRegisters) == inputs->GetMaxNumber() + 1)
            return ErrorCode::Ok();
        return EmitCompactionTable(
            block, inputs->GetMaxNumber(), [&](uint32_t number) { return TakesInputPlace(*inputs, pairsRegisters, number); },
            tables());
    }
    /// The compaction table of the indexed outputs, where any output is indexed; `tables` as for the inputs.
    template <class Tables>
    [[nodiscard]] ErrorCode EmitOutputCompactionTable(CIRInstructionList& block, const CShaderOutputDecl* outputs,
                                                      Tables tables) const
    {
        if (!HasDeclarations(outputs) || !outputs->HasIndexing())
            return ErrorCode::Ok();
        return EmitCompactionTable(
            block, outputs->GetMaxNumber(),
            [&](uint32_t number) { return outputs->IsDeclared(number) && outputs->IsIndexed(number); }, tables());
    }

private:
    SHADER_TYPE m_stage;
    CVec4RegisterMap* m_vec4Map;
    CRefPtr<CVec4Translator> m_vec4;
};

} // namespace TARN
