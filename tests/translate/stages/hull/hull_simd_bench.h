// A hull layer of the SIMD path over an assembled shader, with a block for each phase to translate into.
#pragma once

#include "translate/stages/hull/hull_control_point_simd.h"
#include "translate/stages/hull/hull_patch_constant_simd.h"

#include "compiler/shader/stages/hull_shader.h"
#include "il/output_decl.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/frontends/d3d10/translated_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/translate/stages/hull/hull_register_names.h"
#include "tests/translate/stages/simd_stage_text.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace TARN
{

using Test::AssembleD3D10;
using Test::SD3D10Shader;

/// The hull phases of a Direct3D 11 hull shader, each with a SIMD layer of LoomC over a map of its own.
struct SHullBench
{
    explicit SHullBench(const SD3D10Shader& source, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : translated(source), target(family), map(8, 64, 32, 0, 0, 0, 1, 4)
    {
        EXPECT_TRUE(translated.Succeeded());
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    CHullShader& Hull() const { return translated.Get<CHullShader>(); }

    CHullPatchConstantSimdTranslator& ForkLayer(uint32_t fork, uint32_t stageDriverWord = 0, bool singleInstance = false)
    {
        if (!patchConstants)
        {
            EXPECT_TRUE(CreateHullPatchConstantSimdTranslator(patchConstants, target.GetWorkarounds(), target.GetPlatform(),
                                                              *Hull().GetForkPhase(fork), map, stageDriverWord, singleInstance)
                            .Succeeded());
        }
        return *patchConstants;
    }

    CHullControlPointSimdTranslator& ControlPointLayer(uint32_t instances = 1, bool singleInstance = false,
                                                       uint32_t stageDriverWord = 0)
    {
        if (!controlPoints)
        {
            EXPECT_TRUE(CreateHullControlPointSimdTranslator(controlPoints, target.GetWorkarounds(), target.GetPlatform(),
                                                             *Hull().GetControlPointPhase(), map, instances, stageDriverWord,
                                                             singleInstance, key)
                            .Succeeded());
        }
        return *controlPoints;
    }

    /// usage(first,second) of each declaration, in order.
    std::string PrintDeclarations(PAYLOAD_USAGE only) const
    {
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            if (item.usage == only)
                text += "(" + std::to_string(item.parameters[0]) + "," + std::to_string(item.parameters[1]) + ")";
        }
        return text;
    }

    /// Each output write as "@offset", then for the lanes of its per-slot offsets and channel masks "lane:start/mask" (only
    /// the lanes that the block set; "nomask" without a channel mask), then "last" when it ends the phase. The element
    /// values are followed through the moves and element insertions that build them.
    std::vector<std::string> PrintOutputWrites() const
    {
        std::map<uint32_t, std::map<uint32_t, uint32_t>> elements;
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() == IR_OPCODE::MOV && instruction.Source(0).IsImmediate())
                elements[instruction.Destination(0).Register()].clear();
            if (instruction.Opcode() == IR_OPCODE::INSERT_ELEMENT && instruction.Source(1).IsImmediate() &&
                instruction.Source(2).IsImmediate())
            {
                elements[instruction.Destination(0).Register()][instruction.Source(1).Immediate()] =
                    instruction.Source(2).Immediate();
            }
            if (instruction.Opcode() != IR_OPCODE::OUTPUT_WRITE)
                continue;
            const auto& message = static_cast<const CIROutputWriteInstruction&>(instruction);
            const SOutputMessageSettings& settings = message.Settings();
            std::string text = "@" + std::to_string(settings.offset);
            uint32_t slot = 1;
            const std::map<uint32_t, uint32_t> none;
            const auto& starts = settings.hasOffsetPart ? elements[message.Source(slot++).Register()] : none;
            const auto& masks = settings.hasMaskPart ? elements[message.Source(slot++).Register()] : none;
            for (const auto& [lane, start] : starts)
            {
                text += " " + std::to_string(lane) + ":" + (start == UINT32_MAX ? std::string("-") : std::to_string(start));
                if (settings.hasMaskPart)
                    text += "/" + Hex(masks.count(lane) ? masks.at(lane) : 0);
            }
            if (!settings.hasMaskPart)
                text += " nomask";
            if (settings.endsPhase)
                text += " last";
            writes.push_back(text);
        }
        return writes;
    }

    /// The block as text with the map's registers named as the hull tests name them; an output write ends with its offset,
    /// and with "last" when it is the phase's last.
    std::string Text() { return TARN::Test::PrintSimdStageBlock(block, TARN::Test::NameHullRegisters(map)); }

    static std::string Hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "%x", value);
        return text;
    }

    Test::CTranslatedShader translated;
    CTestTarget target;
    SHullShaderKey key = {};
    // The pool outlives the map, which keeps the copy that gives the header back.
    CObjectPool pool;
    CDeclarationList declarations;
    CSimdRegisterMapHull map;
    CRefPtr<CHullPatchConstantSimdTranslator> patchConstants;
    CRefPtr<CHullControlPointSimdTranslator> controlPoints;
    CIRInstructionList block{pool};
};

/// A hull shader whose phases the test gives, with two input control points of registers 0 to 3 and three output control
/// points unless the test gives their count.
inline SD3D10Shader HullShader(const std::string& phases, uint32_t outputControlPoints = 3)
{
    SD3D10Shader source = AssembleD3D10("hs_5_0; hs_decls; dcl_input_control_point_count.mode(2); "
                                        "dcl_output_control_point_count.mode(" +
                                        std::to_string(outputControlPoints) + ")\n" + phases);
    for (uint32_t number = 0; number < 4; ++number)
        source.inputs.push_back({{0, number, 0xF}, {}});
    return source;
}

} // namespace TARN
