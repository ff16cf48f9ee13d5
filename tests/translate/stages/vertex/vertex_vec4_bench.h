// The vec4-path vertex layer over a shader that each test declares, for the tests of the layer.
#pragma once

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "ir/kinds/markers/output_marker_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/stages/vec4_stage_text.h"
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include <tarn/shader_input_decl.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

/// A vertex layer on the vec4 path over a shader whose declarations each test writes, with the block it translates into.
struct SVertexVec4Bench
{
    // The map is handed the pool and the list here, and this is the only link the bench makes
    // between the list and the code that fills it; without it PrintDeclarations would have nothing
    // to print.
    explicit SVertexVec4Bench(RENDER_CORE_FAMILY family = LOOM_A, CLIENT client = CLIENT::D3D10)
        : target(family, client), shader(MakeTestShader<CVertexShader>(target)), map(8, 8, 8, 1)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    /// Makes the layer once the shader and the key are as the test wants them.
    CVertexShaderVec4Translator& Layer()
    {
        // Later calls return the same layer, so a scan made through one call is still there for
        // the next. The family and client are fixed earlier still, in the constructor.
        if (!layer)
        {
            EXPECT_TRUE(CreateVertexShaderVec4Translator(layer, target.GetWorkarounds(), target.GetPlatform(), *shader,
                                                         target.GetCapabilities(), key, map)
                            .Succeeded());
        }
        return *layer;
    }

    /// usage(first,second)xrows for each declaration, in order.
    std::string PrintDeclarations() const
    {
        // Three registers of usage 30 with parameters 0 and 0 print as "30(0,0)x3 ". A single
        // register has no suffix, and each entry ends in a space, the last one too, which expected
        // strings must include.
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

    // Maps register numbers to the short names used in expected text. emplace keeps the first name
    // given to a number, so if two calls returned the same register the earlier one here would
    // win.
    std::map<uint32_t, std::string> Names()
    {
        std::map<uint32_t, std::string> names;
        // Indexed by header register, so it needs a name for each of the HEADER_REGISTERS.
        const char* const header[] = {"hdr", "pos", "clip0", "clip1"};
        for (uint32_t index = 0; index < CVec4RegisterMapVertex::HEADER_REGISTERS; ++index)
            names.emplace(map.GetVertexHeaderRegister(index), header[index]);
        // Only numbers 0 to 7 are named; tests with more outputs compare the bank slots, b0 and
        // up, into which outputs are copied before a write.
        for (uint32_t number = 0; number < 8; ++number)
        {
            names.emplace(map.GetThirdTableRegister(number), "o" + std::to_string(number));
            names.emplace(map.GetFile2Register(number), "v" + std::to_string(number));
        }
        for (uint32_t slot = 0; slot < CVec4RegisterMap::STAGE_BANK_LENGTH; ++slot)
            names.emplace(map.GetBankRegister(0, slot), "b" + std::to_string(slot));
        // Each plane register holds two planes, so plane0 and plane1 name the registers of the
        // first four enabled planes.
        for (uint32_t index = 0; index < 2; ++index)
        {
            names.emplace(map.GetInputIndexSelectorRegister(index), "isel" + std::to_string(index));
            names.emplace(map.GetOutputIndexSelectorRegister(index), "osel" + std::to_string(index));
            names.emplace(map.GetClipPlaneRegister(index), "plane" + std::to_string(index));
            names.emplace(map.GetPositionMatrixRegister(index), "matrix" + std::to_string(index));
            names.emplace(map.GetClipMatrixRegister(index), "clipmatrix" + std::to_string(index));
        }
        const char* const scratch[] = {"S", "T", "U"};
        for (uint32_t index = 0; index < CVec4RegisterMapVertex::ATTRIBUTE_SCRATCH_REGISTERS; ++index)
            names.emplace(map.GetAttributeScratchRegister(index), scratch[index]);
        names.emplace(map.GetClipVertexRegister(), "tmp");
        names.emplace(map.GetInputMaskRegister(0), "mask0");
        names.emplace(map.GetSpecialInputRegister(), "base");
        return names;
    }

    // Prints the whole block each time. A test that wants the text of one step alone takes the
    // text before it and cuts that length off the text after it.
    std::string Text() { return TARN::Test::PrintVec4StageBlock(block, map, Names()); }

    /// Each output write as "@offset source source ... [end]", the payload header first.
    std::vector<std::string> PrintWrites()
    {
        std::map<uint32_t, std::string> names = Names();
        names.emplace(map.GetPayloadHeaderRegister(), "h");
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            // Two opcodes can write outputs, and each keeps its offset in its own instruction
            // class, hence the two casts below.
            if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE && instruction.Opcode() != IR_OPCODE::OUTPUT_MARKER)
                continue;
            std::string text;
            if (instruction.Opcode() == IR_OPCODE::VEC4_URB_WRITE)
                text = "@" + std::to_string(static_cast<const CIRUrbInstruction&>(instruction).Settings().offset);
            else
                text = "@" + std::to_string(static_cast<const CIROutputMarkerInstruction&>(instruction).GetUrbOffset());
            // Looking up a register without a name adds an empty one, so it shows in the result as
            // a lone space and does not stop the test.
            for (const SIROperand& source : instruction.Sources())
                text += " " + names[source.Register()];
            if (instruction.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    /// Translates the main function of the IL text, prologue and epilogue included.
    ErrorCode TranslateMain(std::string_view il)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        if (!main)
            return ErrorCode::OutOfMemory();
        main->SetInstructions(*TARN::Test::Assemble(il));
        // The function joins the shader before Layer() is called, so a layer first made here is
        // created over a shader that already holds it.
        TARN_TRY(shader->AddFunction(*main));
        return Layer().BeginFunction(*main, block);
    }

    // Members are built in this order and destroyed in reverse. The shader is made from the target
    // and the block from the pool, so each must follow what it needs; the layer goes away before
    // the key, the map and the shader it was created with.
    CTestTarget target;
    CRefPtr<CVertexShader> shader;
    CVec4RegisterMapVertex map;
    SVertexShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVertexShaderVec4Translator> layer;
    CIRInstructionList block{pool};
};

} // namespace
} // namespace TARN
