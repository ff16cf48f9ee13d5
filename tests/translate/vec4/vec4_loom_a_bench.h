// A bench for the handlers of the LoomA vec4 class: the class itself, with the operand translators that its generation
// gives replaced by the first level's destination steps and a source load that shows which IL register reaches which
// source register in which channels, as on the first level's bench. The IR prints as there.
#pragma once

#include "compiler/shader/stages/vertex_shader.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/translate/vec4/vec4_handler_bench.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

namespace TARN::Test
{

class CBenchLoomATranslator final : public CVec4TranslatorLoomA
{
public:
    using CVec4TranslatorLoomA::CVec4TranslatorLoomA;

    ErrorCode TranslateSourceOperand(uint8_t, const CShaderInstruction& il, uint32_t source, SHADER_MASK* mask,
                                     CIRInstructionList& block) override
    {
        CVec4RegisterMap& map = GetVec4RegisterMap();
        const uint32_t from = map.GetFile1Register(il.GetSourceRegister(source).number);
        const SIRRegister to = IRRegister(map.GetBankRegister(0, source)).Channels(static_cast<uint8_t>(*mask));
        return CIRBuilder(block, GetPlatform())
            .Width(GetExecutionWidth())
            .Rows(1)
            .Vec4Alu(IR_OPCODE::VEC4_MOV, to, {IRRegister(from)});
    }
    ErrorCode LoadDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                     CIRInstructionList& block) override
    {
        return CVec4Translator::LoadDestinationOperand(flags, il, destination, block);
    }
    ErrorCode TranslateDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                          CIRInstructionList& block, SHADER_MASK writeMask) override
    {
        return CVec4Translator::TranslateDestinationOperand(flags, il, destination, block, writeMask);
    }
};

/// The LoomA class on a map of `rows` rows, for a shader of `client`.
class CLoomAHandlerBench
{
public:
    explicit CLoomAHandlerBench(CLIENT client = CLIENT::D3D10, uint32_t rows = 1,
                                RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A, uint32_t executionWidth = 4)
        : target(family, client), workarounds(target.GetWorkarounds()), map(rows), width(executionWidth)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        stage.shader = shader.Get();
    }

    /// The IR of the program's instructions, translated one after another through the class's dispatcher; a failing
    /// status fails the test.
    std::string Translate(std::string_view program)
    {
        list = Assemble(program);
        for (uint32_t index = 0; index < list->GetCount(); ++index)
        {
            const ErrorCode status = vec4.TranslateInstruction(index, *list, block);
            EXPECT_TRUE(status.Succeeded()) << "instruction " << index << " gave " << status.word;
        }
        return Text();
    }
    /// The status of the one instruction.
    uint32_t Status(std::string_view instruction)
    {
        list = Assemble(instruction);
        return vec4.TranslateInstruction(0, *list, block).word;
    }
    std::string Text() { return PrintVec4Block(block, map); }
    uint32_t Count() const
    {
        uint32_t count = 0;
        for ([[maybe_unused]] const CIRInstruction& instruction : block)
            ++count;
        return count;
    }

    CTestTarget target;
    SHardwareWorkarounds workarounds;
    CBenchVec4Map map;
    uint32_t width;
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CBenchStage stage{workarounds, target.GetPlatform(), width, map};
    CBenchLoomATranslator vec4{workarounds, target.GetPlatform(), width, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

/// Each case through the dispatcher on a fresh bench.
inline void ExpectLoomATranslations(std::span<const SHandlerCase> cases, CLIENT client = CLIENT::D3D10)
{
    for (const SHandlerCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        CLoomAHandlerBench bench(client);
        EXPECT_EQ(bench.Translate(test.il), test.ir);
    }
}

} // namespace TARN::Test
