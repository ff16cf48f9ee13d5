// A geometry layer of the SIMD path over a shader given as IL text, with a block to translate into.
#pragma once

#include "translate/stages/geometry/geometry_simd_translator.h"

#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/stage/control_data_instructions.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/stages/simd_stage_text.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace TARN
{

using TOPOLOGY = PRIMITIVE_TOPOLOGY_TYPE;

inline std::vector<const CIRInstruction*> Select(const CIRInstructionList& block, IR_OPCODE opcode)
{
    std::vector<const CIRInstruction*> selected;
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == opcode)
            selected.push_back(&instruction);
    }
    return selected;
}

/// A geometry layer of LoomC over a shader whose declarations each test writes, with the block it translates into. The
/// shader emits triangle strips of at most `maxVertices` vertices unless the test says otherwise.
struct SGeometryBench
{
    explicit SGeometryBench(CLIENT client = CLIENT::D3D10, uint32_t handles = 0,
                            RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(family, client), shader(MakeTestShader<CGeometryShader>(target)), map(8, 8, 3, 8, 1, handles)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
        shader->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        shader->DeclareOutputTopology(TOPOLOGY::TRIANGLE_STRIP);
        shader->DeclareMaxOutputVertexCount(4);
    }

    /// Makes the layer once the shader, the key and the settings are as the test wants them.
    ErrorCode Make()
    {
        return CreateGeometryShaderSimdTranslator(layer, target.GetWorkarounds(), target.GetPlatform(), *shader,
                                                  target.GetCapabilities().maxUserClipPlanes, key, map, settings);
    }
    CGeometryShaderSimdTranslator& Layer()
    {
        if (!layer)
        {
            EXPECT_TRUE(Make().Succeeded());
        }
        return *layer;
    }

    /// The main function of `program`, prologue and thread end included.
    ErrorCode Translate(std::string_view program)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        EXPECT_TRUE(main);
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(program);
        main->SetInstructions(*list);
        EXPECT_TRUE(shader->AddFunction(*main).Succeeded());
        return Layer().BeginFunction(*main, block);
    }

    /// The block as text with the map's registers named: the thread header h, handle, hdr.c, pos.c, clipG.c, the input
    /// vertices' registers vN.c and their handles ihK, outputs oN.c, the control-data dwords cdK, the vertex count cnt and
    /// the second counter cnt2, the write offset wo, the index of the vertex emitted last vi, the lanes' byte offsets into
    /// the control data lanes, the payload registers of the user planes planeK, the clamp's staged value s.c and its bounded
    /// copy b.c, the flag register flag and fixK, the fixed registers that a message's payload is assembled in (which some
    /// instructions also take as scratch). Any other register keeps its number.
    std::string Text()
    {
        std::map<uint32_t, std::string> names;
        const auto name = [&](uint32_t number, const std::string& given) {
            if (number != 0 && number != REGISTER_UNASSIGNED)
                names.emplace(number, given);
        };
        name(map.GetPayloadHeaderRegister(), "h");
        name(map.GetOutputHandleRegister(), "handle");
        name(map.GetVertexCountRegister(), "cnt");
        name(map.GetSecondCounterRegister(), "cnt2");
        name(map.GetWriteOffsetRegister(), "wo");
        name(map.GetVertexIndexRegister(), "vi");
        name(map.GetControlDataHelperRegister(), "lanes");
        name(map.GetFlagRegister(0, 0), "flag");
        for (uint32_t slot = 0; slot < 2; ++slot)
            name(map.GetSlotRegister(slot), "fix" + std::to_string(slot));
        for (uint32_t vertex = 0; vertex < map.GetInputHandleCount(); ++vertex)
            name(map.GetInputHandleRegister(vertex), "ih" + std::to_string(vertex));
        for (uint32_t plane = 0; plane < CSimdRegisterMapGeometry::CLIP_PLANE_REGISTERS; ++plane)
            name(map.GetClipPlaneRegister(plane), "plane" + std::to_string(plane));
        for (uint32_t dword = 0; dword < 16; ++dword)
            name(map.GetControlDataRegister(dword), "cd" + std::to_string(dword));
        const char* const channels = "xyzw";
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            const std::string c = std::string(".") + channels[channel];
            name(map.GetScratchRegister(0, channel), "s" + c);
            name(map.GetSelectScratchRegister(channel), "b" + c);
            name(map.GetHeaderRegister(channel), "hdr" + c);
            name(map.GetPositionRegister(channel), "pos" + c);
            name(map.GetClipGroupRegister(0, channel), "clip0" + c);
            name(map.GetClipGroupRegister(1, channel), "clip1" + c);
            for (uint32_t element = 0; element < 12; ++element)
                name(map.GetInputVertexRegister(element, channel), "v" + std::to_string(element) + c);
        }
        for (uint32_t channel = 0; channel < 4; ++channel)
            for (uint32_t element = 0; element < 8; ++element)
                name(map.GetThirdTableElementRegister(element, channel, 0, 0),
                     "o" + std::to_string(element) + "." + channels[channel]);
        return TARN::Test::PrintSimdStageBlock(block, names);
    }

    /// usage(first,second) for each declaration, in order.
    std::string PrintDeclarations() const
    {
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ") ";
        }
        return text;
    }

    /// Each output write as "@offset [+wo] [mask] group... [end]", a group being the owner of its registers (hdr, pos, clip0,
    /// clip1, oN, cdK for the first control-data dword and a count, or cnt for the vertex count).
    std::vector<std::string> PrintOutputWrites()
    {
        std::map<uint32_t, std::string> owners;
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            owners[map.GetHeaderRegister(channel)] = "hdr";
            owners[map.GetPositionRegister(channel)] = "pos";
            owners[map.GetClipGroupRegister(0, channel)] = "clip0";
            owners[map.GetClipGroupRegister(1, channel)] = "clip1";
            for (uint32_t output = 0; output < 8; ++output)
                owners[map.GetThirdTableElementRegister(output, channel, 0, 0)] = "o" + std::to_string(output);
        }
        std::map<uint32_t, uint32_t> dwords;
        for (uint32_t dword = 0; dword < 16; ++dword)
            dwords[map.GetControlDataRegister(dword)] = dword;
        owners[map.GetVertexCountRegister()] = "cnt";
        const uint32_t handle = map.GetOutputHandleRegister();
        std::vector<std::string> writes;
        for (const CIRInstruction* instruction : Select(block, IR_OPCODE::OUTPUT_WRITE))
        {
            const auto& message = static_cast<const CIROutputWriteInstruction&>(*instruction);
            const SOutputMessageSettings& sent = message.Settings();
            std::string text = "@" + std::to_string(sent.offset);
            EXPECT_EQ(message.Source(0).Register(), handle) << "the header is the output handle";
            uint32_t source = 1;
            if (sent.hasOffsetPart)
            {
                EXPECT_EQ(message.Source(source++).Register(), map.GetWriteOffsetRegister());
                text += " +wo";
            }
            if (sent.hasMaskPart)
            {
                ++source;
                text += " mask";
            }
            for (; source < message.GetSourceCount();)
            {
                const uint32_t number = message.Source(source).Register();
                if (const auto dword = dwords.find(number); dword != dwords.end())
                {
                    // A run of control-data dwords, up to four.
                    uint32_t count = 0;
                    while (source < message.GetSourceCount() && count < 4 &&
                           message.Source(source).Register() == map.GetControlDataRegister(dword->second + count))
                    {
                        ++count;
                        ++source;
                    }
                    text += " cd" + std::to_string(dword->second) + "x" + std::to_string(count);
                    continue;
                }
                const std::string owner = owners.contains(number) ? owners[number] : "?";
                text += " " + owner;
                const uint32_t width = owner == "cnt" ? 1 : 4;
                for (uint32_t channel = 1; channel < width && source + channel < message.GetSourceCount(); ++channel)
                    EXPECT_EQ(owners[message.Source(source + channel).Register()], owner) << text;
                source += width;
            }
            if (message.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    CTestTarget target;
    CRefPtr<CGeometryShader> shader;
    CSimdRegisterMapGeometry map;
    SGeometryShaderKey key = {};
    SGeometryLayerSettings settings = {.inputVertexCount = 3, .emitCount = 4};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CGeometryShaderSimdTranslator> layer;
    CIRInstructionList block{pool};
};

} // namespace TARN
