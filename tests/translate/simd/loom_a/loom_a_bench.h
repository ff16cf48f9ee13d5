// A LoomA SIMD translator over a stage layer for tests: the stage numbers its labels and keeps their stacks as a stage
// layer does, answers the declarations of views and shared memory from tables that a test fills, and gives every
// function the label 0x100 + its number. A width of 32 is two instances of sixteen lanes.
#pragma once

#include "compiler/shader/stages/pixel_shader.h"
#include "regalloc/simd_maps/simd_register_map.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include <tarn/shader_instruction.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TARN::Test
{

class CLabelledTestStage final : public CInstructionTranslator
{
public:
    CLabelledTestStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map)
        : CInstructionTranslator(workarounds, platform, width, map)
    {
    }

    SStageInputState GetStageInputState() const override { return {}; }
    CShader* GetShader() const override { return shader; }

    // Labels: condition labels count from 0x1, loop labels from 0x50; the three loop stacks move together.
    uint32_t AllocateLabelNumber() override { return nextLabel++; }
    ErrorCode PushBranchLabel() override
    {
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
    uint32_t GetBranchLabel() const override { return branchLabels.empty() ? 0 : branchLabels.back(); }
    bool IsBranchLabelStackEmpty() const override { return branchLabels.empty(); }
    ErrorCode PushLoopLabels() override
    {
        if (refusesLoopLabels)
            return ErrorCode::Failed();
        loopLabels.push_back({nextLoopLabel, nextLoopLabel + 1, nextLoopLabel + 2});
        nextLoopLabel += 3;
        return ErrorCode::Ok();
    }
    ErrorCode PopLoopLabels() override
    {
        if (loopLabels.empty())
            return ErrorCode::Failed();
        loopLabels.pop_back();
        return ErrorCode::Ok();
    }
    uint32_t GetLoopHeadLabel() const override { return loopLabels.empty() ? 0 : loopLabels.back()[0]; }
    uint32_t GetLoopLatchLabel() const override { return loopLabels.empty() ? 0 : loopLabels.back()[1]; }
    uint32_t GetExitLabel() const override { return loopLabels.empty() ? 0 : loopLabels.back()[2]; }
    ErrorCode GetFunctionLabel(uint32_t called, uint32_t& label) override
    {
        label = 0x100 + called;
        return ErrorCode::Ok();
    }
    ErrorCode RegisterInterfaceCall(const CIRInstruction& call, uint32_t& label) override
    {
        interfaceCalls.push_back(&call);
        label = nextLabel++;
        return ErrorCode::Ok();
    }
    bool IsMainFunction() const override { return isMain; }
    uint32_t GetCurrentFunctionId() const override { return function; }
    bool IsReturnLeftToStage() const override { return returnsInStage; }

    // Declarations
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t resource) const override { return Find(resourceTypes, resource, {}); }
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t view) const override { return Find(viewTypes, view, {}); }
    SHADER_RESOURCE_RETURN_TYPE GetViewReturnType(uint32_t view) const override { return Find(viewReturnTypes, view, {}); }
    SHADER_RESOURCE_TYPE GetSharedMemoryResourceType(uint32_t index) const override { return Find(sharedTypes, index, {}); }
    SHADER_RESOURCE_RETURN_TYPE GetSharedMemoryReturnType(uint32_t index) const override
    {
        return Find(sharedReturnTypes, index, {});
    }
    uint32_t GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const override
    {
        return Find(strides, std::pair(file, index), 0u);
    }
    uint32_t GetResourceOffset(uint32_t index) const override { return Find(sharedOffsets, index, 0u); }
    bool MayDiscardPixels() const override { return mayDiscardPixels; }

    CShader* shader = nullptr;
    bool isMain = true;
    uint32_t function = 0;
    bool returnsInStage = false;
    /// The pixel shader may discard, so that its memory messages carry each instance's pixel mask.
    bool mayDiscardPixels = false;
    /// New loop labels fail, as past the stage's label limit.
    bool refusesLoopLabels = false;
    uint32_t nextLabel = 1;
    uint32_t nextLoopLabel = 0x50;
    std::vector<uint32_t> branchLabels;
    /// The interface calls registered, in order.
    std::vector<const CIRInstruction*> interfaceCalls;
    std::vector<std::array<uint32_t, 3>> loopLabels;
    std::map<uint32_t, SHADER_RESOURCE_TYPE> resourceTypes;
    std::map<uint32_t, SHADER_RESOURCE_TYPE> viewTypes;
    std::map<uint32_t, SHADER_RESOURCE_RETURN_TYPE> viewReturnTypes;
    std::map<uint32_t, SHADER_RESOURCE_TYPE> sharedTypes;
    std::map<uint32_t, SHADER_RESOURCE_RETURN_TYPE> sharedReturnTypes;
    std::map<std::pair<IL_REGISTER_TYPE, uint32_t>, uint32_t> strides;
    std::map<uint32_t, uint32_t> sharedOffsets;

private:
    template <class Key, class Value>
    static Value Find(const std::map<Key, Value>& table, const Key& key, Value otherwise)
    {
        const auto found = table.find(key);
        return found == table.end() ? otherwise : found->second;
    }
};

/// A generation's translator with the first level's operand channels, so that the handlers' tests don't depend on the
/// generation's channel loaders; with `hasOwnChannels` it keeps the generation's.
template <typename TTranslator>
class CLoomTestTranslatorOf final : public TTranslator
{
public:
    using TTranslator::TTranslator;

    ErrorCode LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                CIRInstructionList& block) override
    {
        if (hasOwnChannels)
            return TTranslator::LoadSourceChannel(flags, il, source, channel, block);
        return CSimdTranslator::LoadSourceChannel(flags, il, source, channel, block);
    }
    ErrorCode LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination, uint32_t channel,
                                     CIRInstructionList& block) override
    {
        if (hasOwnChannels)
            return TTranslator::LoadDestinationChannel(flags, il, destination, channel, block);
        return CSimdTranslator::LoadDestinationChannel(flags, il, destination, channel, block);
    }
    bool BindSourceChannel(const CShaderInstruction& il, uint32_t source, uint32_t channel, CTemporary& value,
                           bool isPartial) override
    {
        return hasOwnChannels && TTranslator::BindSourceChannel(il, source, channel, value, isPartial);
    }
    bool TryBindOperandChannel(const CShaderInstruction& il, uint32_t source, uint32_t channel, CTemporary& value) override
    {
        return hasOwnChannels && TTranslator::TryBindOperandChannel(il, source, channel, value);
    }
    ErrorCode ResolveOperandRegister(const SRegisterReference& reference, SOperandDescriptor& descriptor) override
    {
        if (!payloadBinding || reference.type == IL_REGISTER_TYPE::SHARED_MEMORY)
            return TTranslator::ResolveOperandRegister(reference, descriptor);
        descriptor = *payloadBinding;
        return ErrorCode::Ok();
    }

    bool hasOwnChannels = false;
    /// Every binding but shared memory resolves to this one.
    std::optional<SOperandDescriptor> payloadBinding;
};

using CLoomATestTranslator = CLoomTestTranslatorOf<CSimdTranslatorLoomA>;

/// A generation's translator, its stage layer and a block at one program width.
template <typename TTranslator>
struct SLoomBenchOf
{
    explicit SLoomBenchOf(uint32_t programWidth, SHADER_TYPE stageType = SHADER_TYPE::PIXEL,
                          RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A, CLIENT client = CLIENT::D3D10)
        : SLoomBenchOf(programWidth, stageType, MakePlatform(family), client)
    {
    }
    /// The same on one product of a generation.
    SLoomBenchOf(uint32_t programWidth, SHADER_TYPE stageType, const PLATFORM_STR& platform, CLIENT client)
        : target(platform, MakeAdapterInfo(platform.renderCoreFamily), client), shader(MakeTestShader<CPixelShader>(target)),
          map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(target.GetWorkarounds(), target.GetPlatform(), SimdWidth(programWidth), map),
          simd(target.GetWorkarounds(), target.GetPlatform(), SimdWidth(programWidth), stageType, &stage, map)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        stage.shader = shader.Get();
        // The IL-to-IR opcode table; tests that need none of it don't depend on its status.
        (void)simd.Initialize();
        EXPECT_TRUE(pool.Initialize());
    }

    static uint32_t SimdWidth(uint32_t programWidth) { return programWidth == 32 ? 16 : programWidth; }

    /// Translates every instruction of the program through the first level's dispatcher, which keeps the nesting (or the
    /// generation's, when asked); the first failed status, or ok.
    ErrorCode Translate(std::string_view program)
    {
        list = Assemble(program);
        return TranslateList();
    }
    /// The same for the instructions of `list`, as a test may have changed them.
    ErrorCode TranslateList()
    {
        ClearFailedCheck();
        for (uint32_t index = 0; index < list->GetCount(); ++index)
        {
            const ErrorCode status = dispatchesByGeneration ? simd.TranslateInstruction(index, *list, block)
                                                            : simd.CSimdTranslator::TranslateInstruction(index, *list, block);
            simd.InvalidateOperandRegisters(*list->GetAt(index));
            if (!status.Succeeded())
            {
                if (const SFailedCheck check = GetFirstFailedCheck(); check.file && reportsFailures)
                    ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
                return status;
            }
        }
        return ErrorCode::Ok();
    }
    std::string Text() const { return PrintInstructions(block); }

    CTestTarget target;
    /// The declarations of resources and views that the handlers resolve.
    CRefPtr<CPixelShader> shader;
    CSimdRegisterMap map;
    CLabelledTestStage stage;
    CLoomTestTranslatorOf<TTranslator> simd;
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
    /// Whether instructions go through the generation's own dispatcher, which reaches every LoomA handler.
    bool dispatchesByGeneration = false;
    /// Whether a failed translation is reported with its failed check, for tests that expect none.
    bool reportsFailures = true;
};

using SLoomABench = SLoomBenchOf<CSimdTranslatorLoomA>;

} // namespace TARN::Test
