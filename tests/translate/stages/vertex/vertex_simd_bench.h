// The SIMD-path vertex layer over a shader that each test declares, for the tests of the layer.
#pragma once

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/stages/simd_stage_text.h"
#include "translate/stages/vertex/vertex_simd_translator.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

/// A vertex layer of LoomC over a shader whose declarations each test writes, with the block it translates into.
struct SVertexBench
{
    explicit SVertexBench(CLIENT client = CLIENT::D3D10, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(family, client), shader(MakeTestShader<CVertexShader>(target)), map(8, 8, 8, 1)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
    }

    /// Makes the layer once the shader and the key are as the test wants them.
    CVertexShaderSimdTranslator& Layer(uint32_t stageDriverWord = 0)
    {
        if (!layer)
        {
            EXPECT_TRUE(CreateVertexShaderSimdTranslator(layer, target.GetWorkarounds(), target.GetPlatform(), *shader,
                                                         target.GetCapabilities(), key, map, stageDriverWord)
                            .Succeeded());
        }
        return *layer;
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

    /// The prologue and the epilogue of a main function without instructions.
    void TranslateEmptyMain()
    {
        CVertexShaderSimdTranslator& vertex = Layer();
        ASSERT_TRUE(vertex.EmitVertexPrologue(block).Succeeded());
        ASSERT_TRUE(vertex.EmitVertexEpilogue(block).Succeeded());
    }

    /// Each output write as "@offset group group [end]", a group being the name of its four registers' owner: hdr, pos,
    /// clip0, clip1 or oN, with a "*" when the message marks it as the data of an invariant output.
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
        const uint32_t handle = map.GetOutputHandleRegister();
        std::vector<std::string> writes;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() != IR_OPCODE::OUTPUT_WRITE)
                continue;
            const auto& message = static_cast<const CIROutputWriteInstruction&>(instruction);
            std::string text = "@" + std::to_string(message.Settings().offset);
            EXPECT_EQ(message.Source(0).Register(), handle) << "the header is the output handle";
            for (uint32_t source = 1; source < message.GetSourceCount(); source += 4)
            {
                const std::string owner = owners[message.Source(source).Register()];
                const bool isMarked = message.IsElementEnabled(source);
                for (uint32_t channel = 1; channel < 4 && source + channel < message.GetSourceCount(); ++channel)
                {
                    EXPECT_EQ(owners[message.Source(source + channel).Register()], owner) << text;
                    EXPECT_EQ(message.IsElementEnabled(source + channel), isMarked) << text;
                }
                text += " " + owner + (isMarked ? "*" : "");
            }
            if (message.EndsThread())
                text += " end";
            writes.push_back(text);
        }
        return writes;
    }

    /// Translates the main function of the IL text, prologue and output write included.
    ErrorCode TranslateMain(std::string_view il)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        if (!main)
            return ErrorCode::OutOfMemory();
        main->SetInstructions(*TARN::Test::Assemble(il));
        TARN_TRY(shader->AddFunction(*main));
        return Layer().BeginFunction(*main, block);
    }

    /// The block as text, with the registers of the map's tables named: h (payload header), handle, hdr.c, pos.c, clipG.c,
    /// planeK (the payload register of the enabled planes of rank 2K and 2K + 1), vN.c (inputs), oN.c (outputs that no move
    /// has bound to another register), the clamp's staged value s.c and its bounded copy b.c, the flag register flag and
    /// msg, the fixed register that a message's payload is assembled in; c a channel. Any other register keeps its number.
    /// An output write ends with its offset and "end" when it ends the thread.
    std::string Text()
    {
        std::map<uint32_t, std::string> names;
        const auto name = [&](uint32_t number, const std::string& given) {
            if (number != 0 && number != REGISTER_UNASSIGNED)
                names.emplace(number, given);
        };
        name(map.GetPayloadHeaderRegister(), "h");
        name(map.GetOutputHandleRegister(), "handle");
        name(map.GetSlotRegister(0), "msg");
        name(map.GetFlagRegister(0, 0), "flag");
        for (uint32_t plane = 0; plane < CSimdRegisterMapVertex::CLIP_PLANE_REGISTERS; ++plane)
            name(map.GetClipPlaneRegister(plane), "plane" + std::to_string(plane));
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
            for (uint32_t element = 0; element < 8; ++element)
                name(map.GetOutputRegister(element, channel, 0, 0), "v" + std::to_string(element) + c);
        }
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            for (uint32_t element = 0; element < 8; ++element)
            {
                name(map.GetThirdTableElementRegister(element, channel, 0, 0),
                     "o" + std::to_string(element) + "." + channels[channel]);
            }
        }
        return TARN::Test::PrintSimdStageBlock(block, names);
    }

    CTestTarget target;
    CRefPtr<CVertexShader> shader;
    CSimdRegisterMapVertex map;
    SVertexShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVertexShaderSimdTranslator> layer;
    CIRInstructionList block{pool};
};

/// The instructions of the block with the given opcode.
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

} // namespace
} // namespace TARN
