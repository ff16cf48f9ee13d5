// Translators for tests: a stage layer that answers from plain fields and records what it is told, and a vec4 translator
// whose group handlers and flow emitters only write their names into a log, so that the dispatcher can be tested alone.
#pragma once

#include "compiler/shader/shader.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/vec4/vec4_translator.h"

#include <tarn/shader_instruction.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN::Test
{

// The test sets the public fields and passes the layer to the code under test. The overrides
// answer from these fields or change them, so the same fields show afterwards what was reported.
// The shader is optional: tests that don't reach for it leave it null.
class CTestStageLayer final : public CInstructionTranslator
{
public:
    CTestStageLayer(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map,
                    CShader* shader = nullptr)
        : CInstructionTranslator(workarounds, platform, width, map), m_shader(shader)
    {
    }

    // Gives a value-initialized state, with no field to change it.
    SStageInputState GetStageInputState() const override { return {}; }
    CShader* GetShader() const override { return m_shader; }
    const SStageKey* GetStageStateRecord() const override { return stageKey; }
    bool IsMainFunction() const override { return isMainFunction; }
    /// Function n starts at label 100 + n.
    ErrorCode GetFunctionLabel(uint32_t function, uint32_t& label) override
    {
        // The offset of 100 keeps function labels apart from small label numbers in expected text:
        // function 3 gives 103, printed as 0x67.
        label = 100 + function;
        return ErrorCode::Ok();
    }
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. With
    // indexedOutputs at 0b100, output 2 is indexed, while outputs 0 and 40 aren't.
    bool IsOutputIndexed(uint32_t output) const override { return output < 32 && (indexedOutputs >> output) & 1; }
    // The declaration queries ignore the register number, so one field answers for all registers
    // at once.
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t) const override { return resourceType; }
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t) const override { return viewType; }
    SHADER_RESOURCE_RETURN_TYPE GetViewReturnType(uint32_t) const override { return viewReturnType; }
    bool UsesProgramOptionFlags() const override { return usesProgramOptions; }
    // The three counts return what the Count methods below have added up. A test may also preset
    // the fields to start from another count.
    uint32_t GetIndexedTemporaryWriteCount() const override { return temporaryWrites; }
    uint32_t GetIndexedOutputWriteCount() const override { return outputWrites; }
    uint32_t GetScratchAccessCount() const override { return scratchAccesses; }
    void CountIndexedTemporaryWrite() override { ++temporaryWrites; }
    void CountIndexedOutputWrite() override { ++outputWrites; }
    void CountScratchAccess() override { ++scratchAccesses; }
    // Keeps the reported depths in call order, repeats included, and no maximum, so a test can
    // check the whole sequence of nesting.
    void RecordConditionalDepth(uint32_t depth) override { conditionalDepths.push_back(depth); }
    /// Branch labels count up from 10.
    ErrorCode PushBranchLabel() override
    {
        // A number isn't given back by a pop: push, pop, push hands out 10 and then 11. Labels of
        // separate structures therefore stay distinct in the log and in the IR.
        branchLabels.push_back(nextLabel++);
        return ErrorCode::Ok();
    }
    ErrorCode PopBranchLabel() override
    {
        // pop_back on an empty vector is undefined, so an unbalanced pop is turned into an error
        // that the caller can pass on.
        if (branchLabels.empty())
            return TARN_FAIL("no branch label to pop");
        branchLabels.pop_back();
        return ErrorCode::Ok();
    }
    // Returns 0 when nothing is pushed. As the numbers start at 10, 0 can't be confused with the
    // first labels handed out.
    uint32_t GetBranchLabel() const override { return branchLabels.empty() ? 0 : branchLabels.back(); }
    bool IsBranchLabelStackEmpty() const override { return branchLabels.empty(); }
    void RecordLoopDepth(uint32_t depth) override { loopDepths.push_back(depth); }

    bool isMainFunction = true;
    // Not owned: the record must outlive its use by the layer. Because a pointer is kept, later
    // changes to the record are seen without setting it again.
    const SStageKey* stageKey = nullptr;
    SHADER_RESOURCE_TYPE resourceType = SHADER_RESOURCE_TYPE::NONE;
    SHADER_RESOURCE_TYPE viewType = SHADER_RESOURCE_TYPE::NONE;
    SHADER_RESOURCE_RETURN_TYPE viewReturnType = g_cUndeclaredReturnType;
    bool usesProgramOptions = false;
    // One bit per output register, bit 0 for output 0, read by IsOutputIndexed.
    uint32_t indexedOutputs = 0;
    uint32_t temporaryWrites = 0;
    uint32_t outputWrites = 0;
    uint32_t scratchAccesses = 0;
    std::vector<uint32_t> conditionalDepths;
    std::vector<uint32_t> loopDepths;
    std::vector<uint32_t> branchLabels;
    uint32_t nextLabel = 10;

private:
    // A raw pointer that keeps nothing alive, so the test must hold the shader at least as long as
    // it uses this layer.
    CShader* m_shader;
};

/// The group handlers, flow emitters and operations without a body on the first vec4 level log their names and succeed.
class CTestVec4Translator final : public CVec4Translator
{
public:
    CTestVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width,
                        CInstructionTranslator& owner, CVec4RegisterMap& map)
        : CVec4Translator(workarounds, platform, width, owner, map)
    {
    }

// Defines an override that ignores the instruction, emits nothing into the list and logs the
// method's own name, taken from the macro argument. For TranslateSign the entry is
// "TranslateSign". A handler needing more than its name in the log has to be written out, as the
// end handlers are.
#define TARN_LOGGED_HANDLER(name)                                                                                                \
    ErrorCode name(const CShaderInstruction&, CIRInstructionList&) override                                                      \
    {                                                                                                                            \
        return Log(#name);                                                                                                       \
    }
    TARN_LOGGED_HANDLER(TranslateUnaryGroup)
    TARN_LOGGED_HANDLER(TranslateUnaryExtraGroup)
    TARN_LOGGED_HANDLER(TranslateTernaryExtraGroup)
    TARN_LOGGED_HANDLER(TranslateSign)
    TARN_LOGGED_HANDLER(TranslateClamp)
    TARN_LOGGED_HANDLER(TranslateSelectByTest)
    TARN_LOGGED_HANDLER(TranslateGatherChannels)
    TARN_LOGGED_HANDLER(TranslateBinaryGroup)
    TARN_LOGGED_HANDLER(TranslateTwoResultGroup)
    TARN_LOGGED_HANDLER(TranslateTernaryGroup)
    TARN_LOGGED_HANDLER(TranslateCompareSelect)
    TARN_LOGGED_HANDLER(TranslateNormalize)
    TARN_LOGGED_HANDLER(TranslateDotCrossGroup)
    TARN_LOGGED_HANDLER(TranslateValueTest)
    TARN_LOGGED_HANDLER(TranslateCompareTest)
    TARN_LOGGED_HANDLER(TranslateCountedLoopBegin)
    TARN_LOGGED_HANDLER(TranslateTestedLoopBegin)
    TARN_LOGGED_HANDLER(TranslateSwitch)
    TARN_LOGGED_HANDLER(TranslateSwitchDefault)
    TARN_LOGGED_HANDLER(TranslateSample)
    TARN_LOGGED_HANDLER(TranslateDerivativeSample)
    TARN_LOGGED_HANDLER(TranslateResourceForward)
    TARN_LOGGED_HANDLER(TranslateResourceQuery)
    TARN_LOGGED_HANDLER(TranslateSampleInfo)
    TARN_LOGGED_HANDLER(TranslateSamplePosition)
    TARN_LOGGED_HANDLER(TranslateMinMax)
    TARN_LOGGED_HANDLER(TranslateMathGroup)
    TARN_LOGGED_HANDLER(TranslateUnaryMath)
    TARN_LOGGED_HANDLER(TranslatePeriodicPair)
    TARN_LOGGED_HANDLER(TranslatePeriodicVector)
    TARN_LOGGED_HANDLER(TranslateBinaryMath)
    TARN_LOGGED_HANDLER(TranslateDualResultMath)
    TARN_LOGGED_HANDLER(TranslatePeriodicQuotient)
    TARN_LOGGED_HANDLER(TranslateBufferLoad)
    TARN_LOGGED_HANDLER(TranslateConvertGroup)
    TARN_LOGGED_HANDLER(TranslateUnsignedUnaryGroup)
    TARN_LOGGED_HANDLER(TranslateFlowControl)
#undef TARN_LOGGED_HANDLER

    /// The end handlers log the register of source 0 of the instruction that opened the structure.
    ErrorCode TranslateCountedLoopEnd(const CShaderInstruction&, const CShaderInstruction& opening, CIRInstructionList&) override
    {
        // The number shows which opening the dispatcher paired with this end: an opening whose
        // source 0 is r4 logs "TranslateCountedLoopEnd 4". With nested loops, a wrong pairing then
        // changes the log.
        return Log("TranslateCountedLoopEnd " + std::to_string(opening.GetSourceRegister(0).number));
    }
    ErrorCode TranslateTestedLoopEnd(const CShaderInstruction&, const CShaderInstruction& opening, CIRInstructionList&) override
    {
        return Log("TranslateTestedLoopEnd " + std::to_string(opening.GetSourceRegister(0).number));
    }
    ErrorCode EmitDenormModeSetup(CShader&, CIRInstructionList&) override
    {
        return Log("EmitDenormModeSetup");
    }
    // The arguments are dropped, so the log proves that a block was opened and when, but not on
    // which swizzle or with which flag.
    ErrorCode BeginConditionalBlock(SShaderSwizzle, bool, CIRInstructionList&) override
    {
        return Log("BeginConditionalBlock");
    }
    ErrorCode BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON, SShaderSwizzle, uint32_t, uint32_t,
                                                     CIRInstructionList&) override
    {
        return Log("BeginConditionalBlockOnUnsignedCompare");
    }
    ErrorCode EmitElse(CIRInstructionList&) override
    {
        return Log("EmitElse");
    }
    ErrorCode EndConditionalBlock(CIRInstructionList&) override
    {
        return Log("EndConditionalBlock");
    }
    ErrorCode EmitLoopStart(uint8_t, CIRInstructionList&) override
    {
        return Log("EmitLoopStart");
    }
    ErrorCode EmitLoopEnd(CIRInstructionList&) override
    {
        return Log("EmitLoopEnd");
    }
    ErrorCode EmitJumpToLoopExit(CIRInstructionList&) override
    {
        return Log("EmitJumpToLoopExit");
    }
    ErrorCode EmitConditionalJumpToExit(CIRInstructionList&, uint32_t) override
    {
        return Log("EmitConditionalJumpToExit");
    }
    ErrorCode EmitJumpToBranchLabel(CIRInstructionList&, uint32_t, bool) override
    {
        return Log("EmitJumpToBranchLabel");
    }
    // This one isn't logged, because it is a question and emits nothing. It compares with the
    // current exit label, so its answer changes as exit labels are pushed and popped.
    bool IsLoopExitLabel(uint32_t label) const override
    {
        return label == GetExitLabel();
    }
    ErrorCode EmitLabelWithNop(uint32_t, CIRInstructionList&, bool) override
    {
        return Log("EmitLabelWithNop");
    }
    ErrorCode EmitJumpToLoopLatch(CIRInstructionList&) override
    {
        return Log("EmitJumpToLoopLatch");
    }
    ErrorCode NewVec4AluInstructionChecked(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, uint32_t rows, bool isPredicated,
                                           CRefPtr<CIRVec4AluInstruction>& made) override
    {
        // Unlike the handlers, the instruction makers build a real instruction, since their
        // callers go on to use the object. They add no log entry.
        return CreateVec4AluInstruction(made, pool, opcode, GetPlatform(), width, rows, isPredicated);
    }
    // The form without an error code: a caller has just the returned pointer to go by, and the
    // instruction is made unpredicated. Where the reason of a failure or predication matters, the
    // checked form above is the one to call.
    CRefPtr<CIRVec4AluInstruction> NewVec4AluInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width,
                                                         uint32_t rows) override
    {
        CRefPtr<CIRVec4AluInstruction> made;
        (void)CreateVec4AluInstruction(made, pool, opcode, GetPlatform(), width, rows, false);
        return made;
    }
    ErrorCode CreateMultiplyAddInstruction(CObjectPool& pool, uint32_t width, uint32_t rows, bool isPredicated,
                                           CRefPtr<CIRVec4AluInstruction>& made) override
    {
        // The opcode is fixed to VEC4_MAD_F32, so the caller chooses size and predication but not
        // the operation.
        return CreateVec4AluInstruction(made, pool, IR_OPCODE::VEC4_MAD_F32, GetPlatform(), width, rows, isPredicated);
    }

    // Entries stand in call order and nothing here removes them, so a test that runs several
    // translations with one translator sees them all unless it clears the log.
    std::vector<std::string> log;

private:
    // Succeeds whatever is logged, so the code under test continues after each step and the whole
    // sequence can be compared at the end.
    ErrorCode Log(std::string entry)
    {
        log.push_back(std::move(entry));
        return ErrorCode::Ok();
    }
};

} // namespace TARN::Test
