// The SIMD translator classes of the generations for tests: a stage layer that keeps label stacks, a translator of any
// generation class whose handlers only write their names into a log, and a bench that holds either at one program width.
#pragma once

#include "tests/translate/simd/simd_test_translator.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

namespace TARN::Test
{

/// A stage layer with the label stacks that the flow handlers push and pop; labels count up from 1.
class CLabelStage final : public CInstructionTranslator
{
public:
    // The map is handed on to the base class by reference, so it has to be constructed before the
    // stage; SLoomBench declares its map ahead of its stage.
    CLabelStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map)
        : CInstructionTranslator(workarounds, platform, width, map)
    {
    }

    // The state is value-initialised, so a handler that asks for the stage's inputs sees the
    // struct's defaults, whatever shader a test has set.
    SStageInputState GetStageInputState() const override { return {}; }
    // Null until a test sets the pointer, so a test of a handler that reads declarations from the
    // shader has to set it before the call.
    CShader* GetShader() const override { return shader; }
    bool UsesAlternateCompareSampling() const override { return alternateCompareSampling; }
    // Branch labels and exit labels sit on separate stacks but draw from one counter, so a number
    // is never on both: a branch push followed by an exit push on a new stage gives labels 1 and
    // 2.
    ErrorCode PushBranchLabel() override { return Push(branchLabels); }
    ErrorCode PopBranchLabel() override { return Pop(branchLabels); }
    ErrorCode PushExitLabel() override { return Push(exitLabels); }
    ErrorCode PopExitLabel() override { return Pop(exitLabels); }
    // An empty stack answers 0 instead of reading back() of an empty vector, which would be
    // undefined. As numbering starts at 1, a 0 can be told from a pushed label.
    uint32_t GetBranchLabel() const override { return branchLabels.empty() ? 0 : branchLabels.back(); }
    bool IsBranchLabelStackEmpty() const override { return branchLabels.empty(); }
    uint32_t GetExitLabel() const override { return exitLabels.empty() ? 0 : exitLabels.back(); }
    // Takes a number from the counter that the two stacks use but pushes nothing, so the caller
    // has to keep it. After one push (1) and one call here (2), the next push gets 3.
    uint32_t AllocateLabelNumber() override { return nextLabel++; }
    // Compares the next number to hand out, not the depth of a stack, so popped labels still
    // count. With labelLimit at 3 it succeeds while nextLabel is 1 or 2 and fails from 3 on. It
    // takes no number itself.
    ErrorCode CheckLabelLimit() override { return nextLabel < labelLimit ? ErrorCode::Ok() : ErrorCode::Failed(); }
    bool UsesProgramOptionFlags() const override { return programOptions; }

    // Not owned: the test keeps the shader alive for as long as a handler may ask for it.
    CShader* shader = nullptr;
    bool alternateCompareSampling = false;
    bool programOptions = false;
    // Public and writable, so that a test can lower it and reach the failing answer of
    // CheckLabelLimit without using up that many labels.
    uint32_t labelLimit = g_cLabelLimit;
    // The back of each vector is the innermost open label. Both vectors are public, so a test can
    // fill them before it calls a handler and read what the handler left behind.
    std::vector<uint32_t> branchLabels;
    std::vector<uint32_t> exitLabels;
    // The next number to hand out, shared by the pushes and AllocateLabelNumber. It only grows, so
    // a popped number does not come back.
    uint32_t nextLabel = 1;

private:
    // Does not look at labelLimit: a push past the limit succeeds, and it is left to the caller to
    // ask CheckLabelLimit first.
    ErrorCode Push(std::vector<uint32_t>& stack)
    {
        stack.push_back(nextLabel++);
        return ErrorCode::Ok();
    }
    // Drops the innermost label and leaves the counter alone: push, pop, push leaves label 2 on a
    // stack that held label 1 before. Static, as it needs nothing but the stack it is given.
    static ErrorCode Pop(std::vector<uint32_t>& stack)
    {
        // pop_back() on an empty vector is undefined, so a pop without its push comes back as a
        // failed status, which a test can check.
        if (stack.empty())
            return ErrorCode::Failed();
        stack.pop_back();
        return ErrorCode::Ok();
    }
};

// Every virtual handler of the generation classes that takes an IL instruction and a block.
#define TARN_LOOM_HANDLERS(X)                                                                                                    \
    X(TranslateMathFunction)                                                                                                     \
    X(TranslateUnaryAlu)                                                                                                         \
    X(TranslateFile33Move)                                                                                                       \
    X(TranslateArcSineCosine)                                                                                                    \
    X(TranslateArcTangent)                                                                                                       \
    X(TranslateClamp)                                                                                                            \
    X(TranslateSign)                                                                                                             \
    X(TranslateBinaryAlu)                                                                                                        \
    X(TranslateCompare)                                                                                                          \
    X(TranslateDivide)                                                                                                           \
    X(TranslateTernaryAlu)                                                                                                       \
    X(TranslateCompareSelect)                                                                                                    \
    X(TranslateNormalize)                                                                                                        \
    X(TranslateConditionalFlow)                                                                                                  \
    X(TranslateCompareFlow)                                                                                                      \
    X(TranslateCountedLoopBegin)                                                                                                 \
    X(TranslateWhileLoopBegin)                                                                                                   \
    X(TranslateSwitch)                                                                                                           \
    X(TranslateDefault)                                                                                                          \
    X(TranslateSample)                                                                                                           \
    X(TranslateSampleGradient)                                                                                                   \
    X(TranslateResourceInfo)                                                                                                     \
    X(TranslateSampleInfo)                                                                                                       \
    X(TranslateSamplePosition)                                                                                                   \
    X(TranslateBufferLoad)                                                                                                       \
    X(TranslateTypedLoad)                                                                                                        \
    X(TranslateBufferStore)                                                                                                      \
    X(TranslateTypedStore)                                                                                                       \
    X(TranslateAtomic)                                                                                                           \
    X(TranslateAtomicWithResult)                                                                                                 \
    X(TranslateAtomicCounter)                                                                                                    \
    X(TranslateSync)                                                                                                             \
    X(TranslateFlowControl)                                                                                                      \
    X(TranslateGatherChannels)                                                                                                   \
    X(TranslateActiveLaneMask)                                                                                                   \
    X(TranslateInterfaceCall)                                                                                                    \
    X(TranslateLabelBranch)                                                                                                      \
    X(TranslateUnlabelledBranch)                                                                                                 \
    X(TranslateAddCarry)                                                                                                         \
    X(TranslateMaskedByteDifference)                                                                                             \
    X(TranslateIndexedArrayLoad)                                                                                                 \
    X(TranslateIndexedArrayStore)                                                                                                \
    X(TranslateMultisampleLoad)                                                                                                  \
    X(TranslateDoubleMove)                                                                                                       \
    X(TranslateDoubleConditionalMove)                                                                                            \
    X(TranslateDoubleBinary)                                                                                                     \
    X(TranslateDoubleFusedMultiplyAdd)                                                                                           \
    X(TranslateConditionalSwap)                                                                                                  \
    X(TranslateWideMultiply)                                                                                                     \
    X(TranslateLeadingBitCount)                                                                                                  \
    X(TranslateTrailingBitCount)                                                                                                 \
    X(TranslateWideIntegerPair)                                                                                                  \
    X(TranslateWideIntegerCompare)                                                                                               \
    X(TranslateDoubleCompare)                                                                                                    \
    X(TranslateDoubleToNarrow)                                                                                                   \
    X(TranslateNarrowToDouble)                                                                                                   \
    X(TranslateMultiplyAdd)                                                                                                      \
    X(TranslateConditionalMove)                                                                                                  \
    X(TranslateDotProduct)                                                                                                       \
    X(TranslateBitfieldInsert)                                                                                                   \
    X(TranslateCrossProduct)                                                                                                     \
    X(TranslateCosSin)                                                                                                           \
    X(TranslateDivideOrPower)                                                                                                    \
    X(TranslateSinCos)                                                                                                           \
    X(TranslateLaneQuery)                                                                                                        \
    X(TranslateLerpLowPrecision)                                                                                                 \
    X(TranslateOpcode267)                                                                                                        \
    X(TranslateOpcode266)

/// A translator of generation class `Base` whose handlers log their names and succeed.
template <class Base>
class CLoggedLoom : public Base
{
public:
    using Base::Base;

// The stringised name is what lands in the log, so a log entry equals the handler's spelling in
// the list. The override keyword makes the compiler check each entry against the base class: a
// handler that is renamed or changes its parameters stops the build here. A handler left out of
// the list keeps the behaviour of Base and logs nothing.
#define TARN_LOGGED_LOOM_HANDLER(name)                                                                                           \
    ErrorCode name(const CShaderInstruction&, CIRInstructionList&) override                                                      \
    {                                                                                                                            \
        return Log(#name);                                                                                                       \
    }
    // Expands to one override for each entry of the list. The list holds just the handlers with
    // this pair of parameters and no others; those with more parameters are written out below.
    TARN_LOOM_HANDLERS(TARN_LOGGED_LOOM_HANDLER)
#undef TARN_LOGGED_LOOM_HANDLER

    ErrorCode TranslateCountedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&) override
    {
        // The end of a loop takes two instructions, so it does not fit the macro. Neither
        // instruction goes into the log, which shows that the handler was reached but not with
        // which pair.
        return Log("TranslateCountedLoopEnd");
    }
    ErrorCode TranslateWhileLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateWhileLoopEnd");
    }
    ErrorCode TranslateDoubleDivide(const CShaderInstruction&, CIRInstructionList&, IR_OPCODE opcode) override
    {
        // The opcode follows the name after a space, because one handler serves several operations
        // and the name alone would not tell which one the dispatcher asked for. An opcode whose
        // value is 7 logs "TranslateDoubleDivide 7".
        return Log(std::string("TranslateDoubleDivide ") + std::to_string(static_cast<uint32_t>(opcode)));
    }
    ErrorCode TranslateProbeInstruction(const CShaderInstruction&, uint32_t, uint32_t, uint32_t, CIRInstructionList&) override
    {
        // The three numbers that the dispatcher passes are not logged, so a test of this entry
        // proves the route and not the arguments.
        return Log("TranslateProbeInstruction");
    }

    // Returns success so that a handler can log and return in one statement, and so that the
    // caller carries on as after a real translation. The block stays untouched, since the
    // overrides do not pass it on.
    ErrorCode Log(std::string name)
    {
        log.push_back(std::move(name));
        return ErrorCode::Ok();
    }

    // Entries stand in the order of the calls and pile up over the life of the translator. A test
    // that translates several instructions with one translator clears it in between or compares
    // the whole sequence.
    std::vector<std::string> log;
};

/// The same for LoomC, with the handlers that it adds.
class CLoggedLoomC final : public CLoggedLoom<CSimdTranslatorLoomC>
{
public:
    using CLoggedLoom::CLoggedLoom;

    // Overridden here and not in CLoggedLoom, because an override of a method that some Base does
    // not declare would not compile for that Base. The opcode is logged as for
    // TranslateDoubleDivide.
    ErrorCode TranslateIeeeDivide(const CShaderInstruction&, CIRInstructionList&, IR_OPCODE opcode) override
    {
        return Log(std::string("TranslateIeeeDivide ") + std::to_string(static_cast<uint32_t>(opcode)));
    }
    ErrorCode TranslateGoto(const CShaderInstruction&, CIRInstructionList&) override { return Log("TranslateGoto"); }
    ErrorCode TranslateJoin(const CShaderInstruction&, CIRInstructionList&) override { return Log("TranslateJoin"); }
    ErrorCode TranslateSampleCount(const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateSampleCount");
    }
    ErrorCode TranslateTablePosition(const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateTablePosition");
    }
};

/// The same for LoomD, with the handlers that it adds.
class CLoggedLoomD final : public CLoggedLoom<CSimdTranslatorLoomD>
{
public:
    using CLoggedLoom::CLoggedLoom;

    // The overrides shared with CLoggedLoomC are repeated, as this class derives from CLoggedLoom
    // over LoomD's translator and has no logged LoomC class among its bases. A change to a log
    // text there has to be made here too if tests are to expect the same text of both.
    ErrorCode TranslateIeeeDivide(const CShaderInstruction&, CIRInstructionList&, IR_OPCODE opcode) override
    {
        return Log(std::string("TranslateIeeeDivide ") + std::to_string(static_cast<uint32_t>(opcode)));
    }
    ErrorCode TranslateGoto(const CShaderInstruction&, CIRInstructionList&) override { return Log("TranslateGoto"); }
    ErrorCode TranslateJoin(const CShaderInstruction&, CIRInstructionList&) override { return Log("TranslateJoin"); }
    ErrorCode TranslateSampleCount(const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateSampleCount");
    }
    ErrorCode TranslateTablePosition(const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateTablePosition");
    }
    // This handler and the two after it are logged for LoomD alone; CLoggedLoomC has no override
    // of them.
    ErrorCode TranslateMultisampleLoadPair(const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateMultisampleLoadPair");
    }
    ErrorCode TranslateLoadStatus(const CShaderInstruction&, CIRInstructionList&) override { return Log("TranslateLoadStatus"); }
    ErrorCode TranslateCheckAccessMapped(const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateCheckAccessMapped");
    }
};

/// A translator of generation class `Base` whose operand channels take the first level's common path, for the handlers of
/// the generic levels.
template <class Base>
class CCommonChannels final : public Base
{
public:
    using Base::Base;

    // The qualified call is bound at compile time, so it runs CSimdTranslator's own version and
    // skips whatever override Base has. An unqualified call would come straight back here and
    // recurse without end.
    ErrorCode LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                CIRInstructionList& block) override
    {
        return CSimdTranslator::LoadSourceChannel(flags, il, source, channel, block);
    }
    // Skips the override of Base in the same way as the source channels, so that both sides of an
    // instruction take the common path.
    ErrorCode LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination, uint32_t channel,
                                     CIRInstructionList& block) override
    {
        return CSimdTranslator::LoadDestinationChannel(flags, il, destination, channel, block);
    }
    // Answers that nothing was bound and leaves the temporary as it was, as does the method below.
    // A listing made with this class therefore contains the code for operands that were not bound
    // to their registers.
    bool BindSourceChannel(const CShaderInstruction&, uint32_t, uint32_t, CTemporary&, bool) override { return false; }
    bool TryBindOperandChannel(const CShaderInstruction&, uint32_t, uint32_t, CTemporary&) override { return false; }
};

/// A translator of generation class `Translator` with its label stage and a block, at one program width.
template <class Translator>
struct SLoomBench
{
    // The program width is 8, 16 or 32. The first two arguments of the map are 1 and 1 at width 8,
    // 1 and 2 at 16, and 2 and 2 at 32, so that their product times 8 gives the width. The family
    // has to fit the Translator class, because the workarounds and the platform come from the
    // target; the default suits LoomA, and a bench for another generation passes its own.
    explicit SLoomBench(uint32_t programWidth, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_A,
                        SHADER_TYPE shaderStage = SHADER_TYPE::PIXEL)
        : target(family), map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(target.GetWorkarounds(), target.GetPlatform(), SSimdBench::SimdWidth(programWidth), map),
          simd(target.GetWorkarounds(), target.GetPlatform(), SSimdBench::SimdWidth(programWidth), shaderStage, &stage, map)
    {
        // EXPECT and not ASSERT, since a fatal assertion returns from the function and GoogleTest
        // does not allow that in a constructor. After a failure here the test goes on with a map
        // that is not set up, so the first failure reported is the one to read.
        EXPECT_TRUE(map.Initialize().Succeeded());
        // The block is already bound to the pool by now, as member initialisers run before the
        // constructor's body. Nothing may be emitted into the block before this line.
        EXPECT_TRUE(pool.Initialize());
    }

    // Members are constructed in the order of their declaration, whatever order the initialiser
    // list has. The target comes first because the stage and the translator read its workarounds
    // and platform, then the map that both take, then the stage whose address the translator gets.
    CTestTarget target;
    CSimdRegisterMap map;
    CLabelStage stage;
    // The bench does not call Initialize on it; a test that needs the translator initialised does
    // that itself.
    Translator simd;
    CObjectPool pool;
    // Declared after the pool and so destroyed before it, which keeps the pool alive while the
    // block gives up its instructions.
    CIRInstructionList block{pool};
};

} // namespace TARN::Test
