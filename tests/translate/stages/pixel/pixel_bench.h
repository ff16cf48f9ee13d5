// A pixel layer over the SIMD path's test translator, with its shader and a block, for the tests of the pixel stage.
#pragma once

#include "translate/stages/pixel/pixel_translator.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/register_layout.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/pixel/interpolator_message_instruction.h"
#include "ir/kinds/pixel/render_target_read_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/passes/messages/pixel_message_insertion.h"
#include "tests/optimizer/passes/pass_fixture.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/support/ir/ir_program.h"
#include "tests/translate/simd/simd_test_translator.h"
#include "translate/stages/stage_translators.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{

// Translate returns raw status words rather than ErrorCode objects, so a test can compare the
// results of a whole program with one vector.
inline constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
inline constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

/// A pixel class over the first-level test translator of the SIMD path.
template <class Generation>
class CTestPixelTranslator final : public Generation
{
public:
    // The base class gets the same arguments first, and the SIMD translator is then made over the
    // same register map, so registers taken by either layer are numbered in one sequence.
    CTestPixelTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width,
                         CPixelShader& shader, const SPixelShaderInputState& state, CSimdRegisterMapPixel& map)
        : Generation(workarounds, platform, width, shader, state, map)
    {
        // This needs the finished base, because the SIMD translator is handed this object.
        simd = MakeRef<TARN::Test::CSimdTestTranslator>(workarounds, platform, width, this, map);
        this->AdoptSimdTranslator(simd);
    }

    // Keeps the concrete test type, which the base class doesn't know of, so that the bench can
    // hand it on to the tests.
    CRefPtr<TARN::Test::CSimdTestTranslator> simd;
};

/// A pixel layer, its shader and a block at one program width.
struct SPixelBench
{
    // Takes a program width of 8, 16 or 32. The map gets one instance, or two at 32, and one
    // register for each value at 8 lanes, otherwise two. A value at width 32 is therefore two
    // 16-lane halves of two registers each, which print as "(16) r2:x2" and "(16) g2 r4:x2".
    explicit SPixelBench(uint32_t programWidth, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_B,
                         CLIENT client = CLIENT::D3D10)
        : target(family, client), map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          shader(MakeTestShader<CPixelShader>(target))
    {
        // These are EXPECT checks because the ASSERT macros return from the function, which a
        // constructor can't do; a failure is recorded and construction goes on.
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
        // A 32-lane program is emitted as two 16-lane instances, so the layer itself is built for
        // 16 lanes and the map supplies the second half.
        const uint32_t width = programWidth == 32 ? 16 : programWidth;
        // LoomA can't go through Make, which also sets loomB; on this family loomB stays null, and
        // a test must not use it.
        if (family == RENDER_CORE_FAMILY::LOOM_A)
        {
            auto made = MakeRef<CTestPixelTranslator<CPixelShaderTranslatorLoomA>>(target.GetWorkarounds(), target.GetPlatform(),
                                                                                   width, *shader, state, map);
            simd = made->simd;
            layer = made;
        }
        else if (family == RENDER_CORE_FAMILY::LOOM_B)
            Make<CPixelShaderTranslatorLoomB>(width);
        else if (family == RENDER_CORE_FAMILY::LOOM_D)
            Make<CPixelShaderTranslatorLoomD>(width);
        else
            Make<CPixelShaderTranslatorLoomC>(width);
    }

    // Generation must be the LoomB translator or derive from it, or the assignment to loomB
    // doesn't compile.
    template <class Generation>
    void Make(uint32_t width)
    {
        auto made =
            MakeRef<CTestPixelTranslator<Generation>>(target.GetWorkarounds(), target.GetPlatform(), width, *shader, state, map);
        simd = made->simd;
        // A plain pointer that owns nothing; the reference kept in layer is what holds the object
        // alive.
        loomB = made.Get();
        layer = made;
    }

    /// Each instruction of the program through the layer; the statuses in order.
    std::vector<uint32_t> Translate(std::string_view program)
    {
        // Replaces the list of an earlier call, but the block isn't cleared, so a second program
        // is appended to the code of the first.
        list = TARN::Test::Assemble(program);
        std::vector<uint32_t> statuses;
        // A failing instruction doesn't stop the loop, so there is one status for each instruction
        // of the program.
        for (uint32_t index = 0; index < list->GetCount(); ++index)
            statuses.push_back(layer->TranslateInstruction(index, *list, block).word);
        return statuses;
    }

    /// usage(first, second)xcount for each declaration.
    std::string PrintDeclarations() const
    {
        // Each entry ends with a space, the last one too. Usage 5 with parameters 1 and 0 on two
        // registers prints as "5(1,0)x2 ", and on one register as "5(1,0) ".
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ")";
            if (declaration->Destination(0).RegisterCount() != 1)
                text += "x" + std::to_string(declaration->Destination(0).RegisterCount());
            text += " ";
        }
        return text;
    }

    // Declared before map and shader because members are built in this order and the shader is
    // made from the target.
    CTestTarget target;
    CSimdRegisterMapPixel map;
    CRefPtr<CPixelShader> shader;
    // The layer is given this by reference, so a test can still change it between construction and
    // Translate.
    SPixelShaderInputState state{};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CPixelShaderTranslator> layer;
    /// The layer, from LoomB on.
    CPixelShaderTranslatorLoomB* loomB = nullptr;
    CRefPtr<TARN::Test::CSimdTestTranslator> simd;
    // Declared after pool, so it is built after it and destroyed before it.
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

/// The condition of each compare, with "m" where it writes the live-pixel mask.
inline std::string PrintConditions(const CIRInstructionList& block)
{
    // Every entry ends with a space: a compare of code 6 without the mask and then one of code 5
    // with it give "6 5m ".
    std::string text;
    for (const CIRInstruction& instruction : block)
        if (instruction.IsCompare())
            text += std::to_string(static_cast<uint32_t>(static_cast<const CIRCompareInstruction&>(instruction).GetCondition())) +
                    (instruction.GetCompareFlag() ? "m " : " ");
    return text;
}

/// The opcodes of the render-target writes, in order.
inline std::string PrintWriteOpcodes(const CIRInstructionList& block)
{
    // The space goes before each entry but the first, so nothing trails, and a block without such
    // writes gives an empty string.
    std::string text;
    for (const CIRInstruction& instruction : block)
        if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
            text += (text.empty() ? "" : " ") + std::to_string(static_cast<uint32_t>(instruction.Opcode()));
    return text;
}

} // namespace TARN
