// A LoomC stage over the SIMD path's test translator, for the tests of how operands reach their channels.
#pragma once

#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "il/indexed_temporary_decl.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "ir/temporaries/emit_scope.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"
#include "translate/access_descriptor.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace TARN
{

/// A stage layer whose answers about outputs, input fetching and patches a case sets.
class CChannelStage final : public CInstructionTranslator
{
public:
    CChannelStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map)
        : CInstructionTranslator(workarounds, platform, width, map)
    {
    }

    SStageInputState GetStageInputState() const override { return {}; }
    // The pointer is null until SChannelBench sets it, and a case may swap in another shader, as
    // the barrier test does with a hull shader.
    CShader* GetShader() const override { return shader; }
    bool IsOutputIndexed(uint32_t output) const override { return inPlaceOutputs.contains(output); }
    uint32_t GetOutputCount() const override { return outputCount; }
    uint32_t GetInputFetchMode() const override { return fetchMode; }
    bool IsDualPatchDispatch() const override { return isDualPatch; }
    bool FlipsVerticalAxis() const override { return flipsY; }
    bool IsInstancedStage() const override { return isInstanced; }
    uint32_t GetInputCount() const override { return inputCount; }
    // Follows inputCount and not declaredInputs, so the defaults give 6 although the highest
    // declared input is 3. The count has to be at least 1, because the unsigned subtraction would
    // wrap.
    uint32_t GetMaxInputNumber() const override { return inputCount - 1; }
    bool IsInputDeclared(uint32_t input) const override { return declaredInputs.contains(input); }
    // The set is ordered, so its last element is the highest output: {0, 1, 3} gives 3. An empty
    // set gives 0, just as {0} does; IsOutputDeclared tells the two apart.
    uint32_t GetMaxOutputNumber() const override { return declaredOutputs.empty() ? 0 : *declaredOutputs.rbegin(); }
    bool IsOutputDeclared(uint32_t output) const override { return declaredOutputs.contains(output); }
    ErrorCode PushBranchLabel() override
    {
        // The counter is not wound back by a pop, so a label number is not handed out twice within
        // a bench.
        branchLabels.push_back(nextLabel++);
        return ErrorCode::Ok();
    }
    ErrorCode PopBranchLabel() override
    {
        if (branchLabels.empty())
            return ErrorCode::Failed();
        branchLabels.pop_back();
        return ErrorCode::Ok();
    }
    // Zero can stand for an empty stack because nextLabel starts at 1.
    uint32_t GetBranchLabel() const override { return branchLabels.empty() ? 0 : branchLabels.back(); }
    /// The label of a key is 100 times the key.
    ErrorCode MapStageLabelKey(uint32_t key, bool define, uint32_t& label) override
    {
        // Key 3 becomes 300, which listings show as #0x12c, well apart from the fresh labels that
        // count up from 1. The label is written before the check below, so it is set even when the
        // call fails.
        label = 100 * key;
        // The key is inserted only when define is true, so looking up a label leaves it unplaced.
        // Inserting a key that is already there reports false, which makes a second placement
        // fail.
        if (define && !placedLabels.insert(key).second)
            return ErrorCode::Failed();
        return ErrorCode::Ok();
    }
    bool IsStageLabelKeyDefined(uint32_t key) const override { return placedLabels.contains(key); }
    ErrorCode StorePatchConstantOutput(uint8_t&, const CShaderInstruction&, uint32_t destination, uint32_t valueChannel,
                                       uint32_t channel, CIRInstructionList&) override
    {
        // Nothing is added to the instruction list; a case checks the recorded triple instead.
        // Writing channel z of the first destination from the value's x records {0, 0, 2}.
        hullWrites.push_back({destination, valueChannel, channel});
        return ErrorCode::Ok();
    }

    // Not owned: whoever sets it must keep the shader alive while the stage is in use.
    CShader* shader = nullptr;
    std::set<uint32_t> inPlaceOutputs;
    // Counted in registers of four channels, so 4 gives 16 channels and 9 gives 36, which is past
    // the limit of 32 that the in-place cases probe.
    uint32_t outputCount = 4;
    uint32_t fetchMode = 0;
    bool isDualPatch = false;
    bool flipsY = false;
    bool isInstanced = false;
    uint32_t inputCount = 7;
    std::set<uint32_t> declaredInputs = {0, 1, 3};
    std::set<uint32_t> declaredOutputs;
    std::vector<uint32_t> branchLabels;
    uint32_t nextLabel = 1;
    std::set<uint32_t> placedLabels;
    std::vector<std::array<uint32_t, 3>> hullWrites;
};

struct SChannelBench
{
    // At width 32 the map has two instances of 16 lanes, at 8 and 16 a single one. The second
    // argument is 1 at eight lanes and 2 otherwise, matching the register rows that 8 or 16 lanes
    // take.
    SChannelBench(uint32_t programWidth, SHADER_TYPE stageType, PRODUCT_FAMILY product = PRODUCT_FAMILY::RIQ,
                  RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(MakePlatform(family, product, 9), MakeAdapterInfo(family)),
          map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(target.GetWorkarounds(), target.GetPlatform(), Test::SSimdBench::SimdWidth(programWidth), map),
          simd(target.GetWorkarounds(), target.GetPlatform(), Test::SSimdBench::SimdWidth(programWidth), stageType, &stage, map)
    {
        // EXPECT is used because the ASSERT macros return from the function and cannot be used in
        // a constructor. After a failure here the case still runs on.
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        EXPECT_TRUE(simd.Initialize().Succeeded());
        // Set in the body because shader is declared after stage and does not exist yet while
        // stage is being initialized.
        stage.shader = shader.Get();
    }

    const CShaderInstruction& Assemble(std::string_view il)
    {
        // The member list keeps the returned instruction alive. A second call replaces the list,
        // so a reference from an earlier call must not be used after it.
        list = Test::Assemble(il);
        return *list->GetAt(0);
    }

    /// Gives the registers of the map that the operations read and write their names, for each instance.
    void NameRegisters()
    {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            // The second instance is marked with a prime, so its x channel of source 0 reads s0x'.
            const std::string suffix = instance == 1 ? "'" : "";
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                const std::string letter(1, "xyzw"[channel]);
                for (uint32_t operand = 0; operand < 2; ++operand)
                {
                    Name(map.GetSourceChannelRegister(operand, channel, instance),
                         "s" + std::to_string(operand) + letter + suffix);
                    Name(map.GetDestinationChannelRegister(operand, channel, instance),
                         "d" + std::to_string(operand) + letter + suffix);
                }
                for (uint32_t output = 0; output < 4; ++output)
                    Name(map.GetThirdTableElementRegister(output, channel, instance, 0),
                         "o" + std::to_string(output) + letter + suffix);
            }
        }
        // These registers lie outside the instance loop: they get one name without a prime, and
        // both instances' lines show the same one.
        Name(map.GetFile10Register(), "primitive");
        Name(map.GetFile15Special(), "point");
        Name(map.GetFile16Special(), "phase");
        Name(map.GetCachedRegister1(), "header");
        for (uint32_t component = 0; component < 3; ++component)
            Name(map.GetDomainPointRegister(component), std::string("domain.") + "uvw"[component]);
        for (uint32_t channel = 0; channel < 4; ++channel)
            Name(map.GetFile34Register(1, channel), std::string("patch1.") + "xyzw"[channel]);
    }

    /// The block with the named registers, and without the row counts of 32-lane registers.
    std::string Listing() const
    {
        std::string text = PrintInstructions(block);
        std::string out;
        // The lookahead drops only a row count of exactly two: if r12 is named o0x, r12:x2 prints
        // as o0x, while r12:x24 prints as o0x:x24 and keeps its array size.
        const std::regex number(R"(\br(\d+)(:x2(?!\d))?)");
        std::sregex_iterator it(text.begin(), text.end(), number);
        size_t last = 0;
        for (; it != std::sregex_iterator(); ++it)
        {
            out += text.substr(last, static_cast<size_t>(it->position()) - last);
            const auto found = names.find(static_cast<uint32_t>(std::stoul((*it)[1])));
            // A register without a name keeps its whole text, row count included, which is why
            // some cases match r\d+(:x2)? themselves.
            out += found != names.end() ? found->second : it->str();
            last = static_cast<size_t>(it->position() + it->length());
        }
        return out + text.substr(last);
    }

    // emplace leaves an existing entry alone, so the first name given to a number wins.
    void Name(uint32_t number, const std::string& name) { names.emplace(number, name); }

    // Members are initialized in the order declared here: map and stage must precede simd, which
    // is built from both, and target must precede everything that reads it.
    CTestTarget target;
    CSimdRegisterMap map;
    CChannelStage stage;
    CSimdTranslatorLoomC simd;
    // Declared before block, which is built on it, and so destroyed after it.
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(target);
    CRefPtr<CShaderInstructionList> list;
    std::map<uint32_t, std::string> names;
};

/// The width of each instance's instructions, as the printer shows it.
inline std::string Lanes(uint32_t programWidth)
{
    // A 32-lane program shows (16) because it is emitted as two instances of 16 lanes, one line
    // for each.
    return programWidth == 8 ? "(8)" : "(16)";
}

// The parameter is the program width. Tests in several source files belong to this suite, and
// GoogleTest requires them to share one fixture class, so it stands here and not in an unnamed
// namespace.
class LoomCChannels : public testing::TestWithParam<uint32_t>
{
};

} // namespace TARN
