// A first-generation SIMD translator at one program width, with a stage layer and a shader of a chosen client, that
// translates one IL instruction through a handler and prints the IR that it made.
//
// The listing is written as each instance sees it: the source loads that open it are left out, registers are named by the
// order in which they first appear (r0, r1, ... and f0, f1, ... for flags), and widths, the channel groups of instances and
// register counts are dropped. So one expectation serves every width, and a 32-lane program must give it once for each of its
// instances.
#pragma once

#include "compiler/shader/stages/pixel_shader.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace TARN::Test
{

using AluHandler = ErrorCode (CSimdTranslatorLoomA::*)(const CShaderInstruction&, CIRInstructionList&);

/// A generation's translator with its own operand hooks and the predicate of the first level, so that a case checks the
/// handler alone.
template <typename TTranslator>
class CAluTestTranslatorOf final : public TTranslator
{
public:
    using TTranslator::TTranslator;

    /// The predicate's flag is flag register 0 of each instance.
    ErrorCode LoadPredicate(const CShaderInstruction&, CTemporary& predicate) override
    {
        for (uint32_t instance = 0; instance < predicate.GetInstanceCount(); ++instance)
            predicate.SetFullRegister(instance, 0, 0, this->GetSimdRegisterMap().GetFlagRegister(0, instance));
        predicate.BindToExistingRegisters();
        return ErrorCode::Ok();
    }
};

using CAluTestTranslator = CAluTestTranslatorOf<CSimdTranslatorLoomA>;

/// The settings a case may change.
struct SAluSettings
{
    CLIENT client = CLIENT::D3D10;
    std::vector<WORKAROUND> workarounds = {};
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A;
    /// Compiler options of the shader that are set to 1.
    std::vector<OPTION> options = {};
    SHADER_TYPE stage = SHADER_TYPE::PIXEL;
    SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4;
    /// The program has flow control, so that IL registers are written directly instead of re-pointed.
    bool bindsDirectly = false;
    /// The stage layer's window runs y the other way.
    bool flipsVerticalAxis = false;
};

struct SAluBench
{
    SAluBench(uint32_t programWidth, const SAluSettings& settings = {})
        : target(settings.family, settings.client), workarounds(WithBits(target.GetWorkarounds(), settings.workarounds)),
          map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(workarounds, target.GetPlatform(), SSimdBench::SimdWidth(programWidth), map),
          simd(workarounds, target.GetPlatform(), SSimdBench::SimdWidth(programWidth), settings.stage, &stage, map),
          shader(MakeTestShader<CPixelShader>(target, settings.version))
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        EXPECT_TRUE(simd.Initialize().Succeeded());
        // From LoomB on, the generation's own class translates: LoomB's answers some operations otherwise, and LoomC's table
        // has the rows that LoomA lacks.
        if (settings.family == RENDER_CORE_FAMILY::LOOM_B)
            generation = std::make_unique<CAluTestTranslatorOf<CSimdTranslatorLoomB>>(
                workarounds, target.GetPlatform(), SSimdBench::SimdWidth(programWidth), settings.stage, &stage, map);
        else if (settings.family >= RENDER_CORE_FAMILY::LOOM_C)
            generation = std::make_unique<CAluTestTranslatorOf<CSimdTranslatorLoomC>>(
                workarounds, target.GetPlatform(), SSimdBench::SimdWidth(programWidth), settings.stage, &stage, map);
        if (generation)
        {
            EXPECT_TRUE(generation->Initialize().Succeeded());
        }
        stage.shader = shader.Get();
        stage.flipsVerticalAxis = settings.flipsVerticalAxis;
        for (const OPTION option : settings.options)
            shader->SetCompilerOption(option, 1);
        shader->GetProgramData().hasFlowControl = settings.bindsDirectly;
    }

    static SHardwareWorkarounds WithBits(SHardwareWorkarounds bits, const std::vector<WORKAROUND>& set)
    {
        for (const WORKAROUND workaround : set)
            bits.Set(workaround);
        return bits;
    }

    /// The translator of the bench's generation.
    CSimdTranslatorLoomA& Translator() { return generation ? *generation : static_cast<CSimdTranslatorLoomA&>(simd); }

    /// The handler's status on the first instruction of the text, or without a handler the dispatcher's; a failed check of
    /// the handler is reported.
    ErrorCode Run(AluHandler handler, std::string_view il)
    {
        list = Assemble(il);
        ClearFailedCheck();
        operands = OperandRegisters();
        // Only a predicated write loads the old value of its destination.
        if (!list->GetAt(0)->IsPredicated())
            operands.temporaries.clear();
        return handler ? (Translator().*handler)(*list->GetAt(0), block) : Translator().TranslateInstruction(0, *list, block);
    }

    /// The same for one instruction that need not follow the operand rules.
    ErrorCode RunUnchecked(AluHandler handler, std::string_view il)
    {
        EXPECT_TRUE(ParseInstruction(il, unchecked)) << il;
        ClearFailedCheck();
        operands = OperandRegisters();
        if (!unchecked.IsPredicated())
            operands.temporaries.clear();
        return (Translator().*handler)(unchecked, block);
    }

    std::string Text() const { return PrintInstructions(block); }

    /// The listing of one instance, in the form of the header's comment.
    std::string Instance(uint32_t instance) const { return Canonical(Text(), instance, operands); }
    /// The same with the source loads that open it.
    std::string WithLoads(uint32_t instance) const { return Canonical(Text(), instance, {}); }

    /// The source-channel registers that the loads write, and the IL temporaries that the old-value loads of predicated
    /// writes read.
    struct SOperandRegisters
    {
        std::set<std::string> sources;
        std::set<std::string> temporaries;
    };
    SOperandRegisters OperandRegisters()
    {
        SOperandRegisters names;
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                for (uint32_t source = 0; source < 4; ++source)
                    names.sources.insert("r" + std::to_string(map.GetSourceChannelRegister(source, channel, instance)));
                for (uint32_t element = 0; element < 8; ++element)
                    names.temporaries.insert("r" + std::to_string(map.GetFile1ElementRegister(element, channel, instance)));
            }
        return names;
    }

    static std::string Canonical(const std::string& text, uint32_t instance, const SOperandRegisters& operands)
    {
        std::istringstream lines(text);
        std::vector<std::string> kept;
        bool isOpening = true;
        const std::regex move(R"(^(COPY|MOV|BROADCAST) \S+( g2)? (r\d+)\S* = (\S+))");
        for (std::string line; std::getline(lines, line);)
        {
            // Channel groups 2 and 3 are the halves of the second instance.
            const bool isSecond = line.find(") g2") != std::string::npos || line.find(") g3") != std::string::npos;
            if (isSecond != (instance == 1))
                continue;
            line = std::regex_replace(line, std::regex(R"(\) g2)"), ")");
            line = std::regex_replace(line, std::regex(R"(\) g3)"), ") g1");
            // The opening loads: moves into source registers, or the copies of predicated writes' old values out of IL
            // temporaries. A source that the translator binds to its IL register is read where it is.
            std::smatch found;
            const bool isLoad =
                std::regex_search(line, found, move) &&
                (operands.sources.contains(found[3]) ||
                 (found[1] == "COPY" && operands.temporaries.contains(found[4].str().substr(0, found[4].str().find(':')))));
            if (isOpening && isLoad)
                continue;
            isOpening = false;
            kept.push_back(line);
        }
        // Numbers by first appearance.
        std::map<std::string, std::string> names;
        uint32_t registers = 0, flags = 0;
        const std::regex operand(R"(\b([rf])(\d+)\b)");
        std::string result;
        for (std::string& line : kept)
        {
            line = std::regex_replace(line, std::regex(R"( \((8|16)\))"), "");
            line = std::regex_replace(line, std::regex(R"(:x\d+)"), "");
            std::string renamed;
            auto from = line.cbegin();
            for (std::sregex_iterator at(line.begin(), line.end(), operand), end; at != end; ++at)
            {
                renamed.append(from, line.cbegin() + at->position());
                const std::string key = at->str();
                if (!names.contains(key))
                    names[key] = ((*at)[1] == "r" ? "r" + std::to_string(registers++) : "f" + std::to_string(flags++));
                renamed += names[key];
                from = line.cbegin() + at->position() + at->length();
            }
            renamed.append(from, line.cend());
            result += renamed + "\n";
        }
        return result;
    }

    CTestTarget target;
    SHardwareWorkarounds workarounds;
    CSimdRegisterMap map;
    CSimdTestStage stage;
    CAluTestTranslator simd;
    std::unique_ptr<CSimdTranslatorLoomA> generation;
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CPixelShader> shader;
    CRefPtr<CShaderInstructionList> list;
    CShaderInstruction unchecked;
    SOperandRegisters operands;
};

} // namespace TARN::Test
