// A first-level SIMD translator for tests: the handlers that the later levels give only write their names into a log, and a
// stage layer that counts the outermost constructs it is told of. A width of 32 is two instances of sixteen lanes.
#pragma once

#include "regalloc/simd_maps/simd_register_map.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "translate/simd/simd_translator.h"

#include <tarn/shader_instruction.h>

#include <algorithm>
#include <string>
#include <vector>

namespace TARN::Test
{

// The overrides answer from public fields: a test sets the shader, the indexed inputs and output
// and the axis flip before it translates, and reads the depths and counts afterwards. No override
// here appends to an instruction block, so this layer adds nothing to the text that a test
// compares.
class CSimdTestStage final : public CInstructionTranslator
{
public:
    CSimdTestStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map)
        : CInstructionTranslator(workarounds, platform, width, map)
    {
    }

    SStageInputState GetStageInputState() const override { return {}; }
    CShader* GetShader() const override { return shader; }
    // Keeps the depths in the order of the calls, so a test can check the whole sequence and not
    // just the deepest level.
    void RecordConditionalDepth(uint32_t depth) override { conditionalDepths.push_back(depth); }
    void RecordLoopDepth(uint32_t depth) override { loopDepths.push_back(depth); }
    ErrorCode EmitDiscardEarlyOut(CIRInstructionList&) override
    {
        ++topLevelEnds;
        return ErrorCode::Ok();
    }

    bool ReadsIndexedInputsFromMemory() const override { return readsIndexedInputsFromMemory; }
    bool TestInputElementFlag(uint32_t element) const override
    {
        return std::find(indexedInputs.begin(), indexedInputs.end(), element) != indexedInputs.end();
    }
    // Gives 0 both when no input is indexed and when input 0 is the highest one; the number of
    // registers below tells the two apart. For the inputs 2 and 5 it gives 5, with a count of 2.
    uint32_t GetMaxIndexedInputRegisterNum() const override
    {
        return indexedInputs.empty() ? 0 : *std::max_element(indexedInputs.begin(), indexedInputs.end());
    }
    // Counts the entries of the list, so an element that a test enters twice counts twice.
    uint32_t GetNumIndexedInputRegisters() const override { return static_cast<uint32_t>(indexedInputs.size()); }
    bool IsOutputIndexed(uint32_t output) const override { return output == indexedOutput; }
    bool FlipsVerticalAxis() const override { return flipsVerticalAxis; }
    uint32_t GetIndexedOutputWriteCount() const override { return outputWrites; }
    uint32_t GetIndexedTemporaryWriteCount() const override { return temporaryWrites; }
    // Raises the number that the getter above returns, so the translator sees its own earlier
    // writes in the count.
    void CountIndexedTemporaryWrite() override { ++temporaryWrites; }
    void CountIndexedOutputWrite() override { ++outputWrites; }

    // Not owned: whoever sets it keeps the shader alive for as long as the translator may ask for
    // it.
    CShader* shader = nullptr;
    bool readsIndexedInputsFromMemory = false;
    bool flipsVerticalAxis = false;
    std::vector<uint32_t> indexedInputs;
    // The default matches no ordinary output number, so no output counts as indexed until a test
    // names one.
    uint32_t indexedOutput = ~0u;
    uint32_t outputWrites = 0;
    uint32_t temporaryWrites = 0;
    std::vector<uint32_t> conditionalDepths;
    std::vector<uint32_t> loopDepths;
    uint32_t topLevelEnds = 0;
};

// Leaves the dispatch to the base class and replaces the handlers by log entries, so a test reads
// from the log which handler an instruction reached. The handlers append nothing and report
// success, so a list of instructions can be walked on past them.
class CSimdTestTranslator final : public CSimdTranslator
{
public:
    CSimdTestTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width,
                        CInstructionTranslator* owner, CSimdRegisterMap& map)
        : CSimdTranslator(workarounds, platform, width, owner, map)
    {
    }

    using CSimdTranslator::InstanceLanes;
    using CSimdTranslator::Ir;
    using CSimdTranslator::Scope;

// Turning the name into a string keeps the log entry equal to the method's name, and the override
// keyword makes the compiler reject a handler whose name or parameters no longer match the base
// class.
#define TARN_LOGGED_HANDLER(name)                                                                                                \
    ErrorCode name(const CShaderInstruction&, CIRInstructionList&) override                                                      \
    {                                                                                                                            \
        return Log(#name);                                                                                                       \
    }
    TARN_LOGGED_HANDLER(TranslateConditionalFlow)
    TARN_LOGGED_HANDLER(TranslateCompareFlow)
    TARN_LOGGED_HANDLER(TranslateCountedLoopBegin)
    TARN_LOGGED_HANDLER(TranslateWhileLoopBegin)
    TARN_LOGGED_HANDLER(TranslateSwitch)
    TARN_LOGGED_HANDLER(TranslateDefault)
    TARN_LOGGED_HANDLER(TranslateSample)
    TARN_LOGGED_HANDLER(TranslateSampleInfo)
    TARN_LOGGED_HANDLER(TranslateSamplePosition)
    TARN_LOGGED_HANDLER(TranslateSync)
    TARN_LOGGED_HANDLER(TranslateFlowControl)
#undef TARN_LOGGED_HANDLER

    ErrorCode TranslateCountedLoopEnd(const CShaderInstruction&, const CShaderInstruction& opening, CIRInstructionList&) override
    {
        // The opening instruction is an argument, so its index shows which opener the base class
        // paired with this end. With nested loops the inner opener has to come first in the list.
        openers.push_back(opening.GetProfileInstructionIndex());
        return Log("TranslateCountedLoopEnd");
    }
    ErrorCode TranslateWhileLoopEnd(const CShaderInstruction&, const CShaderInstruction& opening, CIRInstructionList&) override
    {
        openers.push_back(opening.GetProfileInstructionIndex());
        return Log("TranslateWhileLoopEnd");
    }
    ErrorCode TranslateProbeInstruction(const CShaderInstruction&, uint32_t, uint32_t, uint32_t, CIRInstructionList&) override
    {
        return Log("TranslateProbeInstruction");
    }
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t) const override
    {
        return SHADER_RESOURCE_TYPE::NONE;
    }
    // The four label calls report success and keep no stack, so constructs open and close here
    // without any label being handed out.
    ErrorCode PushBranchLabel() override
    {
        return ErrorCode::Ok();
    }
    ErrorCode PopBranchLabel() override
    {
        return ErrorCode::Ok();
    }
    ErrorCode PushExitLabel() override
    {
        return ErrorCode::Ok();
    }
    ErrorCode PopExitLabel() override
    {
        return ErrorCode::Ok();
    }
    /// The predicate's flag is flag register 0 of each instance.
    ErrorCode LoadPredicate(const CShaderInstruction&, CTemporary& predicate) override
    {
        for (uint32_t instance = 0; instance < predicate.GetInstanceCount(); ++instance)
            predicate.SetFullRegister(instance, 0, 0, GetSimdRegisterMap().GetFlagRegister(0, instance));
        // Comes after the loop, when each instance has its flag register entered; the predicate
        // takes these registers and allocates none of its own.
        predicate.BindToExistingRegisters();
        return ErrorCode::Ok();
    }

    /// Keyed labels are 100 above their key; a key of 0xDEAD has none.
    ErrorCode MapLabelKey(uint32_t key, uint32_t defines, uint32_t& label) override
    {
        // Lets a test drive the caller into its error path; the label is left unwritten.
        if (key == 0xDEAD)
            return ErrorCode::Failed();
        label = key + 100;
        // A key is recorded where it is defined and not where it is merely used, and a second
        // definition adds a second entry. Key 7 gives label 107 in both uses.
        if (defines)
            definedKeys.push_back(key);
        return ErrorCode::Ok();
    }

    ErrorCode Log(const char* name)
    {
        log.push_back(name);
        return ErrorCode::Ok();
    }

    std::vector<std::string> log;
    std::vector<uint32_t> definedKeys;
    /// The profile index of the instruction that opened each loop that ended.
    std::vector<uint32_t> openers;

    ErrorCode EmitPixelInstanceSplit(CIRInstructionList&) override
    {
        ++instanceSplits;
        return ErrorCode::Ok();
    }
    ErrorCode EmitPixelPayloadWrite(CIRInstructionList&) override
    {
        ++payloadWrites;
        return ErrorCode::Ok();
    }
    /// The pixel stage's instance splits and payload writes asked for.
    uint32_t instanceSplits = 0;
    uint32_t payloadWrites = 0;
};

/// A translator, its stage layer and a block at one program width.
struct SSimdBench
{
    // The first two numbers of the map follow the program width: 8 gives 1 and 1, 16 gives 1 and
    // 2, 32 gives 2 and 2. The stage and the translator get the width of one instance instead, so
    // 16 for a program of 32.
    explicit SSimdBench(uint32_t programWidth, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(family), map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(target.GetWorkarounds(), target.GetPlatform(), SimdWidth(programWidth), map),
          simd(target.GetWorkarounds(), target.GetPlatform(), SimdWidth(programWidth), &stage, map)
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test body still runs.
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    static uint32_t SimdWidth(uint32_t programWidth) { return programWidth == 32 ? 16 : programWidth; }

    // Members are constructed in this order: the target before the layers that take its
    // workarounds and platform, the map and the stage before the translator that is given both,
    // and the pool before the block that is built on it.
    CTestTarget target;
    CSimdRegisterMap map;
    CSimdTestStage stage;
    CSimdTestTranslator simd;
    CObjectPool pool;
    CIRInstructionList block{pool};
};

} // namespace TARN::Test
