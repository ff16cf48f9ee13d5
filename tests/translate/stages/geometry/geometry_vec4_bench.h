// A geometry layer of the vec4 path over a shader given as IL text, with a block to translate into.
#pragma once

#include "translate/stages/geometry/geometry_vec4_translator.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/stages/vec4_stage_text.h"

#include <tarn/shader_input_decl.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace TARN
{

using enum RENDER_CORE_FAMILY;

/// A geometry layer on the vec4 path over a shader whose declarations each test writes, with the block it translates
/// into. The map is made with the layer, from the modes.
struct SGeometryVec4Bench
{
    // Starts from a triangle in, a strip of at most three vertices out and DUAL_OBJECT dispatch. A
    // test changes these after construction, but before the first call that makes the map or the
    // layer.
    explicit SGeometryVec4Bench(RENDER_CORE_FAMILY family = LOOM_A, CLIENT client = CLIENT::D3D10)
        : target(family, client), shader(MakeTestShader<CGeometryShader>(target))
    {
        EXPECT_TRUE(pool.Initialize());
        shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        shader->DeclareMaxOutputVertexCount(3);
        modes.dispatchMode = VEC4_DISPATCH::DUAL_OBJECT;
    }

    // Makes the map on the first call and returns the same one afterwards. Names() and Text() come
    // through here too, so calling either of them early fixes the dispatch mode, the instancing
    // mode and the vertex count of the map.
    CVec4RegisterMapGeometry& Map()
    {
        if (!map)
        {
            const uint32_t vertices = shader->GetInputPrimitiveInfo().vertexCount;
            map = MakeRef<CVec4RegisterMapGeometry>(modes.dispatchMode == VEC4_DISPATCH::SINGLE ? 2 : 1, 8, 8, vertices, 32, 1,
                                                    static_cast<uint32_t>(modes.dispatchMode),
                                                    static_cast<GEOMETRY_TABLE_MODE>(modes.instancingMode));
            EXPECT_TRUE(map->Initialize().Succeeded());
            // Payload declarations made through the map land in the list of this bench, where
            // PrintDeclarations() finds them.
            map->SetDeclarationContext(pool, declarations);
        }
        return *map;
    }

    /// Makes the layer once the shader, the key and the modes are as the test wants them.
    ErrorCode Make()
    {
        // SINGLE dispatch runs 4 channels and the other modes 8; the map is made from the same
        // mode.
        const uint32_t width = modes.dispatchMode == VEC4_DISPATCH::SINGLE ? 4 : 8;
        const auto factory =
            target.GetRenderCoreFamily() <= LOOM_B ? CreateGeometryShaderVec4Translator : CreateGeometryShaderVec4TranslatorLoomC;
        // Map() makes the map here if nothing has asked for it yet, so the layer and its map see
        // the same modes. Families up to LOOM_B use the first factory, later ones that of LoomC.
        return factory(layer, target.GetWorkarounds(), width, target.GetPlatform(), *shader, target.GetCapabilities(), &key,
                       Map(), modes);
    }

    // Makes the layer on first use and counts a failure as a failure of the test. A test that
    // expects a refusal calls Make() itself and looks at the result.
    CGeometryShaderVec4Translator& Layer()
    {
        if (!layer)
        {
            EXPECT_TRUE(Make().Succeeded());
        }
        return *layer;
    }

    /// Translates the IL text as the main function's instructions, one after another.
    ErrorCode Translate(const char* text)
    {
        // The list is kept in the bench, so the IL outlives this call until the next text replaces
        // it. The block is not cleared: a second call adds its instructions behind those of the
        // first.
        list = TARN::Test::Assemble(text);
        for (uint32_t index = 0; index < list->GetCount(); ++index)
            TARN_TRY(Layer().TranslateInstruction(index, *list, block));
        return ErrorCode::Ok();
    }

    /// Translates the main function of the IL text, thread prologue and epilogue included.
    ErrorCode TranslateMain(const char* text)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        if (!main)
            return ErrorCode::OutOfMemory();
        list = TARN::Test::Assemble(text);
        main->SetInstructions(*list);
        TARN_TRY(shader->AddFunction(*main));
        // The optimizer numbers the end-of-emission label before any function.
        Layer().PrepareStageNumbering();
        return Layer().BeginFunction(*main, block);
    }

    // Prints each declaration as usage(first,second) with a space behind it, and adds the register
    // count only when it is not one. Usage 48 with parameters 4 and 0 over two registers reads
    // "48(4,0)x2 ".
    std::string PrintDeclarations() const
    {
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

    // Gives registers short names for the printed text, so that expectations hold whatever numbers
    // the map hands out. The order of the entries matters: emplace leaves an existing name alone,
    // so where two roles share a register, the one added earlier is printed.
    std::map<uint32_t, std::string> Names()
    {
        CVec4RegisterMapGeometry& geometry = Map();
        std::map<uint32_t, std::string> names = {{geometry.GetHeaderRegisterA(), "ha"},
                                                 {geometry.GetHeaderRegisterB(), "hb"},
                                                 {geometry.GetClipDistanceLowRegister(), "clip0"},
                                                 {geometry.GetClipDistanceHighRegister(), "clip1"},
                                                 {geometry.GetUrbHeaderRegister(), "urb"},
                                                 {geometry.GetCounterRegister(), "n"},
                                                 {geometry.GetScratchRegister(), "t"},
                                                 {geometry.GetReadHeaderRegister(), "rh"},
                                                 {geometry.GetReadResultRegister(), "rr"},
                                                 {geometry.GetSecondReadRegister(), "rr2"},
                                                 {geometry.GetAtomicHeaderRegister(), "ah"},
                                                 {geometry.GetThreadHeaderRegister(), "th"},
                                                 {geometry.GetVertexIndexRegister(), "vi"},
                                                 {geometry.GetSelectFlagRegister(), "f"},
                                                 {geometry.GetBitSelectRegister(), "sel"},
                                                 {geometry.GetStreamScratchRegister(), "ss"},
                                                 {geometry.GetPrimitiveIdPayloadRegister(), "pid"},
                                                 {geometry.GetPrimitiveIdRegister(), "prim"}};
        // Without handles the table's first register is register 0.
        if (modes.instancingMode != 0)
            names.emplace(geometry.GetFirstInputHandleRegister(), "hnd");
        for (uint32_t index = 0; index < 16; ++index)
            names.emplace(geometry.GetControlDataRegister(index), "cd" + std::to_string(index));
        // Registers of the third table print as o and those of file 2 as v, for the numbers 0 to
        // 23.
        for (uint32_t number = 0; number < 24; ++number)
        {
            names.emplace(geometry.GetThirdTableRegister(number), "o" + std::to_string(number));
            names.emplace(geometry.GetFile2Register(number), "v" + std::to_string(number));
        }
        for (uint32_t slot = 0; slot < CVec4RegisterMap::STAGE_BANK_LENGTH; ++slot)
            names.emplace(geometry.GetBankRegister(0, slot), "b" + std::to_string(slot));
        for (uint32_t index = 0; index < 2; ++index)
        {
            names.emplace(geometry.GetInputCompactionRegister(index), "itab" + std::to_string(index));
            names.emplace(geometry.GetOutputCompactionRegister(index), "otab" + std::to_string(index));
            names.emplace(geometry.GetClipPlaneRegister(index), "plane" + std::to_string(index));
        }
        return names;
    }

    // Map() and Names() may be evaluated in either order, as both end at the same map.
    std::string Text() { return TARN::Test::PrintVec4StageBlock(block, Map(), Names()); }

    /// Each URB write as "@offset slots... [per-slot] [end]", the header left out.
    std::vector<std::string> PrintWrites()
    {
        // A copy that can be changed, because the lookup below uses operator[]. A register without
        // a name therefore prints as an empty word and does not stop the test.
        std::map<uint32_t, std::string> names = Names();
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE && instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE_SINGLE)
                continue;
            const SUrbSettings& settings = static_cast<const CIRUrbInstruction&>(instruction).Settings();
            std::string text = "@" + std::to_string(settings.offset);
            // Source 0 is the header, so the slots start at source 1.
            for (const SIROperand& source : instruction.Sources().subspan(1))
                text += " " + names[source.Register()];
            if (settings.perSlotOffsets)
                text += " per-slot";
            if (instruction.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    // Counts the instructions of one opcode over the whole block, whatever number of calls filled
    // it.
    uint32_t Count(IR_OPCODE opcode) const
    {
        uint32_t count = 0;
        for (const CIRInstruction& instruction : block)
            count += instruction.Opcode() == opcode ? 1 : 0;
        return count;
    }

    // Stands before the shader because the constructor makes the shader from it, and members are
    // initialized in the order of their declaration.
    CTestTarget target;
    CRefPtr<CGeometryShader> shader;
    SGeometryShaderKey key = {};
    // Read when the map is made and again when the layer is made; a change between the two would
    // reach the layer alone.
    SGeometryVec4Modes modes;
    // Stands before the members that use it. They are destroyed in reverse order, so the block,
    // the layer, the map and the declarations go before the pool does.
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVec4RegisterMapGeometry> map;
    CRefPtr<CGeometryShaderVec4Translator> layer;
    CRefPtr<CShaderInstructionList> list;
    CIRInstructionList block{pool};
};

} // namespace TARN
