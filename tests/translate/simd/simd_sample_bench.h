// A SIMD translator of a generation for the sampling handlers: operand channels take the first level's common path, resources,
// samplers and views without an index are their register numbers as immediates, and the sampler, resource and plane
// questions that the pixel stage would answer are fields of the test.
#pragma once

#include "compiler/shader/stages/pixel_shader.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_loom_bench.h"

#include <map>

namespace TARN::Test
{

// Sits on top of a generation's translator, so the generation's code runs unchanged while
// questions about samplers, resources and planes are answered from the public fields. The getters
// read those fields at the moment they are called, so a test has to set them before it translates.
// TTranslator must derive from CSimdTranslator, because the two channel loaders name that class
// directly.
template <typename TTranslator>
class CSamplingOf final : public TTranslator
{
public:
    using TTranslator::TTranslator;

    // The qualified call skips virtual dispatch, so an override in TTranslator is passed over and
    // the base loader runs.
    ErrorCode LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                CIRInstructionList& block) override
    {
        return CSimdTranslator::LoadSourceChannel(flags, il, source, channel, block);
    }
    ErrorCode LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination, uint32_t channel,
                                     CIRInstructionList& block) override
    {
        return CSimdTranslator::LoadDestinationChannel(flags, il, destination, channel, block);
    }
    // Gives a register number only for samplers, resources and views addressed directly; t2
    // becomes the immediate 2. For other operands it returns false with value untouched, and so it
    // does for an operand with an index or access register, whose number is not a constant of the
    // instruction.
    bool BindSourceChannel(const CShaderInstruction& il, uint32_t source, uint32_t component, CTemporary& value, bool) override
    {
        const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
        if (!IsAnyOf(token.type, IL_REGISTER_TYPE::SAMPLER, IL_REGISTER_TYPE::RESOURCE, IL_REGISTER_TYPE::UAV) ||
            token.hasIndirectRegister || token.hasAccessRegister)
            return false;
        value.SetImmediate(component, token.number);
        return true;
    }
    bool TryBindOperandChannel(const CShaderInstruction&, uint32_t, uint32_t, CTemporary&) override { return false; }
    bool SelectLevelZeroSample(CTemporary&, IR_OPCODE&, bool) override { return false; }

    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override
    {
        // A lookup by find leaves the map unchanged, which a const method needs, and lets a
        // register without an entry count as a 2D texture.
        const auto found = resourceTypes.find(resource);
        return found != resourceTypes.end() ? found->second : SHADER_RESOURCE_TYPE::TEXTURE_2D;
    }
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t) const override { return viewType; }
    bool IgnoresSamplerLevelOfDetail(uint32_t) const override { return ignoresLevelOfDetail; }
    bool UsesSamplerSecondResponse(uint32_t) const override { return usesSecondResponse; }
    uint32_t GetSamplerSecondResponseMode(uint32_t) const override { return secondResponseMode; }
    bool SamplerNeedsReturnConversion(uint32_t) const override { return convertsReturn; }
    uint32_t GetSamplerYuvStandard(uint32_t) const override { return yuvStandard; }
    uint32_t GetSamplerReturnSwizzleMode(uint32_t) const override { return returnSwizzleMode; }
    uint32_t GetPixelInputMode(uint32_t) const override { return planeLayout; }
    // Input 3 maps to 13 and 23. The two offsets keep the planes apart for inputs below 10; input
    // 10 would give 20, already the second plane of input 0.
    void MapPixelInput(uint32_t input, uint32_t& first, uint32_t& second) const override
    {
        first = input + 10;
        second = input + 20;
    }

    std::map<uint32_t, SHADER_RESOURCE_TYPE> resourceTypes;
    SHADER_RESOURCE_TYPE viewType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    bool ignoresLevelOfDetail = false;
    bool usesSecondResponse = false;
    uint32_t secondResponseMode = 0;
    bool convertsReturn = false;
    uint32_t yuvStandard = 0;
    uint32_t returnSwizzleMode = 0;
    uint32_t planeLayout = 0;
};

using CSamplingLoomA = CSamplingOf<CSimdTranslatorLoomA>;

/// A generation's translator at one program width, with a pixel shader to resolve resources against.
template <typename TTranslator>
struct SSamplingBenchOf : SLoomBench<CSamplingOf<TTranslator>>
{
    // The base comes first because the shader is made from its target. The stage gets a plain
    // pointer, set before Initialize runs, and a failed Initialize is reported without stopping
    // the construction.
    explicit SSamplingBenchOf(uint32_t width, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A)
        : SLoomBench<CSamplingOf<TTranslator>>(width, family), shader(MakeTestShader<CPixelShader>(this->target))
    {
        this->stage.shader = shader.Get();
        EXPECT_TRUE(this->simd.Initialize().Succeeded());
    }

    /// The IR of one IL instruction, or the status word where it fails.
    std::string Translate(std::string_view il)
    {
        // Both are emptied so that the listing and the reported check belong to this call alone
        // when a bench translates more than once.
        this->block.Clear();
        ClearFailedCheck();
        CRefPtr<CShaderInstructionList> list = Assemble(il);
        // Index 0 means that only the first instruction of the text is translated.
        const ErrorCode status = this->simd.TranslateInstruction(0, *list, this->block);
        if (!status.Succeeded())
        {
            const SFailedCheck check = GetFirstFailedCheck();
            return "status " + std::to_string(status.word) + " at " + (check.file ? check.file : "?") + ":" +
                   std::to_string(check.line) + " " + (check.reason ? check.reason : "");
        }
        return PrintInstructions(this->block);
    }

    // Holds the reference behind the plain pointer in stage.shader.
    CRefPtr<CPixelShader> shader;
};

using SSamplingBench = SSamplingBenchOf<CSimdTranslatorLoomA>;

} // namespace TARN::Test
