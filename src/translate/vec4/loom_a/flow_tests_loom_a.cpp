// The LoomA vec4 flow instructions that carry a test: conditionals, breaks and continues on a zero test or a comparison,
// the loop that tests at its top, the loop that closes on a test, and the counted loop. A test writes flag register 0;
// the branch reads it through the tested source's swizzle.
//
// The labels come from the stage layer: a conditional's pair and each loop's own label from the branch-label stack, the
// loop's head, latch and exit from the loop-label stacks. A jump out of a loop from inside a conditional first leaves the
// conditional, through its label.
#include "ir/builder.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/switch_record.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

#include <algorithm>
#include <optional>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// How a zero test is turned into a branch: the compare's condition for each test, and the inversion of the branch when
/// a compare wrote the flag or when the IL predicate register is tested directly.
struct SValueTestRow
{
    IL_OPCODE il;
    IL_COMPARISON whenZero;
    IL_COMPARISON whenNonzero;
    /// The branch is inverted by the test "zero" (or inverted always, or never).
    enum class INVERSION : uint8_t
    {
        NEVER,
        ALWAYS,
        ON_ZERO,
        ON_NONZERO,
    };
    INVERSION afterCompare;
    INVERSION afterPredicate;
};

using INVERSION = SValueTestRow::INVERSION;

// The block of IF, the exit of BREAK_IF, the continue of CONTINUE_IF, the loop of WHILE and the end of UNTIL are taken
// where the tested value passes the test: zero for .z, nonzero for .nz.
constexpr SValueTestRow g_cValueTests[] = {
    {IL_OPCODE::IF, IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL, INVERSION::NEVER, INVERSION::ON_ZERO},
    {IL_OPCODE::CONTINUE_IF, IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::NOT_EQUAL, INVERSION::ON_ZERO, INVERSION::ON_ZERO},
    {IL_OPCODE::BREAK_IF, IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::NOT_EQUAL, INVERSION::ON_ZERO, INVERSION::ON_ZERO},
    {IL_OPCODE::UNTIL, IL_COMPARISON::NOT_EQUAL, IL_COMPARISON::EQUAL, INVERSION::NEVER, INVERSION::ON_NONZERO},
    {IL_OPCODE::WHILE, IL_COMPARISON::EQUAL, IL_COMPARISON::NOT_EQUAL, INVERSION::ALWAYS, INVERSION::ON_NONZERO},
};

/// The compare of each conditional on two sources.
struct SCompareTestRow
{
    IL_OPCODE il;
    IR_OPCODE compare;
};

constexpr SCompareTestRow g_cCompareTests[] = {
    {IL_OPCODE::IF_CMP_F32, VEC4_CMP_F32},
    {IL_OPCODE::IF_CMP_I32, VEC4_CMP_I32},
    {IL_OPCODE::IF_CMP_U32, VEC4_CMP_U32},
    {IL_OPCODE::BREAK_CMP_F32, VEC4_CMP_F32},
};

/// What the test set-up leaves for the branch.
struct STest
{
    bool isZeroTest = false;
    bool isFromPredicate = false;

    bool IsInverted(INVERSION inversion) const
    {
        switch (inversion)
        {
        case INVERSION::ALWAYS: return true;
        case INVERSION::ON_ZERO: return isZeroTest;
        case INVERSION::ON_NONZERO: return !isZeroTest;
        default: return false;
        }
    }
};

/// The swizzle that reads the highest channel of `mask` in every channel; the identity for an empty mask.
uint8_t HighestChannelSwizzle(SHADER_MASK mask)
{
    const auto bits = static_cast<uint8_t>(mask);
    for (uint32_t channel = 4; channel-- > 0;)
        if (bits & (1u << channel))
            return static_cast<uint8_t>(channel * 0x55);
    return g_cIdentitySwizzle;
}

/// Source register `source` read as IL source `source` reads it.
SIRRegister AsRead(CVec4TranslatorLoomA& translator, const CShaderInstruction& il, uint32_t source)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    return IRRegister(translator.GetVec4RegisterMap().GetBankRegister(0, source))
        .Channels(static_cast<uint8_t>(token.swizzle))
        .Negated(token.negate != 0)
        .Absolute(token.absolute != 0);
}

} // namespace

/// The builders and registers of one flow instruction.
class CVec4FlowTest
{
public:
    CVec4FlowTest(CVec4TranslatorLoomA& translator, const CShaderInstruction& il, CIRInstructionList& block)
        : m_translator(translator), m_il(il), m_block(block)
    {
    }

    uint32_t Flag() const { return m_translator.GetVec4RegisterMap().GetFlagRegister(0); }
    CIRBuilder IR() const
    {
        return CIRBuilder(m_block, m_translator.GetPlatform()).Width(m_translator.GetExecutionWidth()).Rows(1);
    }
    /// The loop begin, with the IL's single-pass mark.
    ErrorCode OpenLoop() const
    {
        CRefPtr<CIRLoopInstruction> loop;
        TARN_TRY(IR().Vec4().Loop(&loop));
        loop->SetSinglePass(m_il.GetIsSinglePassLoop());
        return ErrorCode::Ok();
    }
    /// A flow instruction under flag register 0 read through `swizzle`.
    CIRBuilder Branch(bool isInverted) const { return IR().Vec4().Predicate(IRFlag(Flag()), isInverted); }

    ErrorCode LoadSource(uint32_t source, SHADER_MASK mask) const
    {
        SHADER_MASK needed = mask;
        return m_translator.TranslateSourceOperand(0, m_il, source, &needed, m_block);
    }
    /// A compare of `a` with `b` into flag register 0; NONE keeps the compare's own condition.
    ErrorCode Compare(IR_OPCODE opcode, IL_COMPARISON condition, const CIRSource& a, const CIRSource& b) const
    {
        CRefPtr<CIRVec4SelectInstruction> compare;
        TARN_TRY(CreateVec4SelectInstruction(compare, m_block.Pool(), opcode, m_translator.GetPlatform(),
                                             m_translator.GetExecutionWidth()));
        TARN_TRY(a.Fill(*compare, 0));
        TARN_TRY(b.Fill(*compare, 1));
        compare->SetFlagDestinationRegister(Flag());
        if (condition != IL_COMPARISON::NONE)
            compare->SetCondition(condition);
        return m_block.AppendInstruction(std::move(compare));
    }
    /// Flag register 0 from source 0: the IL predicate register as it is, any other value compared with 0 as `row` says.
    ErrorCode SetUpValueTest(const SValueTestRow& row, STest& test) const
    {
        const IL_ZERO_TEST mode = m_il.GetHeader().zeroTest;
        if (mode != IL_ZERO_TEST::ZERO && mode != IL_ZERO_TEST::NON_ZERO)
            return TARN_FAIL("a flow test that is neither zero nor nonzero");
        test.isZeroTest = mode == IL_ZERO_TEST::ZERO;
        if (m_il.GetSourceRegister(0).type == IL_REGISTER_TYPE::PREDICATE)
        {
            test.isFromPredicate = true;
            return m_translator.LoadPredicateSource(0, m_il, 0, m_block);
        }
        TARN_TRY(LoadSource(0, SHADER_MASK::XYZW));
        return Compare(VEC4_CMP_I32, test.isZeroTest ? row.whenZero : row.whenNonzero, AsRead(m_translator, m_il, 0),
                       IRImmediate(0u));
    }
    /// A branch out of the innermost loop: from inside a conditional it first goes to the conditional's label.
    uint32_t LeavingLabel(uint32_t loopLabel) const
    {
        return m_translator.GetConstructKinds().Top() == CONSTRUCT_KIND::CONDITIONAL ? m_translator.GetBranchLabel() : loopLabel;
    }
    static ErrorCode Swizzle(CIRLoopInstruction& branch, uint8_t swizzle)
    {
        branch.FlagSource().SetSwizzle(swizzle);
        return ErrorCode::Ok();
    }
    ErrorCode PushConstruct(CONSTRUCT_KIND kind) const
    {
        TARN_TRY_ALLOC(m_translator.GetConstructKinds().Push(kind));
        return ErrorCode::Ok();
    }
    ErrorCode PopConstruct() const
    {
        CSmallStack<CONSTRUCT_KIND>& kinds = m_translator.GetConstructKinds();
        if (kinds.IsEmpty())
            return TARN_FAIL("the end of a loop that is not open");
        kinds.Pop();
        return ErrorCode::Ok();
    }

private:
    CVec4TranslatorLoomA& m_translator;
    const CShaderInstruction& m_il;
    CIRInstructionList& m_block;
};

ErrorCode CVec4TranslatorLoomA::TranslateValueTest(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    const auto row = std::ranges::find(g_cValueTests, opcode, &SValueTestRow::il);
    if (row == std::end(g_cValueTests) || opcode == IL_OPCODE::WHILE)
        return TARN_FAIL("no value test of the opcode");
    const CVec4FlowTest flow(*this, il, block);
    STest test;
    TARN_TRY(flow.SetUpValueTest(*row, test));
    const bool isInverted = test.IsInverted(test.isFromPredicate ? row->afterPredicate : row->afterCompare);
    const uint8_t swizzle = static_cast<uint8_t>(il.GetSourceRegister(0).swizzle);

    CRefPtr<CIRLoopInstruction> branch;
    switch (opcode)
    {
    case IL_OPCODE::IF:
        TARN_TRY(flow.PushConstruct(CONSTRUCT_KIND::CONDITIONAL));
        return BeginConditionalBlock(il.GetSourceRegister(0).Swizzle(), isInverted, block);
    case IL_OPCODE::CONTINUE_IF:
        TARN_TRY(flow.Branch(isInverted).Continue(flow.LeavingLabel(GetLoopLatchLabel()), GetLoopLatchLabel(), &branch));
        return CVec4FlowTest::Swizzle(*branch, swizzle);
    case IL_OPCODE::BREAK_IF:
        TARN_TRY(flow.Branch(isInverted).Break(flow.LeavingLabel(GetExitLabel()), GetExitLabel(), &branch));
        return CVec4FlowTest::Swizzle(*branch, swizzle);
    default:
        // UNTIL closes a DO: the back branch is taken while the loop goes on.
        TARN_TRY(flow.PopConstruct());
        TARN_TRY(EmitLabel(GetBranchLabel(), block));
        TARN_TRY(EmitLabel(GetLoopLatchLabel(), block));
        TARN_TRY(flow.Branch(isInverted).EndLoop(GetLoopHeadLabel(), &branch));
        TARN_TRY(CVec4FlowTest::Swizzle(*branch, swizzle));
        TARN_TRY(EmitLabel(GetExitLabel(), block));
        TARN_TRY(PopBranchLabel());
        return PopLoopLabels();
    }
}

ErrorCode CVec4TranslatorLoomA::TranslateCompareTest(const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto row = std::ranges::find(g_cCompareTests, il.GetOpcode(), &SCompareTestRow::il);
    if (row == std::end(g_cCompareTests))
        return TARN_FAIL("no comparison test of the opcode");
    const CVec4FlowTest flow(*this, il, block);
    TARN_TRY(flow.LoadSource(0, SHADER_MASK::XYZW));
    TARN_TRY(flow.LoadSource(1, SHADER_MASK::XYZW));
    TARN_TRY(flow.Compare(row->compare, il.GetHeader().comparison, AsRead(*this, il, 0), AsRead(*this, il, 1)));
    if (il.GetOpcode() != IL_OPCODE::BREAK_CMP_F32)
    {
        TARN_TRY(flow.PushConstruct(CONSTRUCT_KIND::CONDITIONAL));
        return BeginConditionalBlock(il.GetSourceRegister(0).Swizzle(), false, block);
    }
    return flow.Branch(false).Break(flow.LeavingLabel(GetExitLabel()), GetExitLabel());
}

ErrorCode CVec4TranslatorLoomA::TranslateTestedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block)
{
    const CVec4FlowTest flow(*this, il, block);
    TARN_TRY(flow.PushConstruct(CONSTRUCT_KIND::LOOP));
    TARN_TRY(PushLoopLabels());
    TARN_TRY(PushBranchLabel());
    TARN_TRY(flow.OpenLoop());
    TARN_TRY(EmitLabel(GetLoopHeadLabel(), block));

    const auto row = std::ranges::find(g_cValueTests, IL_OPCODE::WHILE, &SValueTestRow::il);
    STest test;
    TARN_TRY(flow.SetUpValueTest(*row, test));
    // The loop is left where the value fails the test.
    return flow.Branch(test.IsInverted(test.isFromPredicate ? row->afterPredicate : row->afterCompare))
        .Break(GetExitLabel(), GetExitLabel());
}

/// The end of a loop that its opening tested: the latch, the back branch and the exit.
ErrorCode CVec4TranslatorLoomA::TranslateTestedLoopEnd(const CShaderInstruction& il, const CShaderInstruction&,
                                                       CIRInstructionList& block)
{
    const CVec4FlowTest flow(*this, il, block);
    TARN_TRY(flow.PopConstruct());
    TARN_TRY(EmitLabel(GetLoopLatchLabel(), block));
    TARN_TRY(EmitLabel(GetBranchLabel(), block));
    TARN_TRY(flow.IR().Vec4().EndLoop(GetLoopHeadLabel()));
    TARN_TRY(EmitLabel(GetExitLabel(), block));
    TARN_TRY(PopBranchLabel());
    return PopLoopLabels();
}

/// A counted loop closes as a tested one: the counter was tested at the top.
ErrorCode CVec4TranslatorLoomA::TranslateCountedLoopEnd(const CShaderInstruction& il, const CShaderInstruction& opening,
                                                        CIRInstructionList& block)
{
    return CVec4TranslatorLoomA::TranslateTestedLoopEnd(il, opening, block);
}

ErrorCode CVec4TranslatorLoomA::TranslateCountedLoopBegin(const CShaderInstruction& il, CIRInstructionList& block)
{
    // Destination 0 is the counter; sources 0, 1 and 2 its start, its limit and its step.
    const CVec4FlowTest flow(*this, il, block);
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const SHADER_MASK mask = il.GetDestinationRegister(0).writeMask;
    const uint8_t counterSwizzle = HighestChannelSwizzle(mask);
    const uint32_t counter = map.GetGridRegister(0, 0);
    const SIRRegister counterChannels = IRRegister(counter).Channels(static_cast<uint8_t>(mask));
    const SShaderSourceRegisterToken& step = il.GetSourceRegister(2);

    TARN_TRY(flow.PushConstruct(CONSTRUCT_KIND::LOOP));
    // The counter starts one step early, since the head adds the step before it tests.
    TARN_TRY(flow.LoadSource(0, mask));
    TARN_TRY(flow.LoadSource(2, mask));
    TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    TARN_TRY(
        flow.IR().Vec4Alu(VEC4_ADD_I32, counterChannels, {AsRead(*this, il, 0), AsRead(*this, il, 2).Negated(step.negate == 0)}));
    TARN_TRY(TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW));

    TARN_TRY(PushLoopLabels());
    TARN_TRY(PushBranchLabel());
    TARN_TRY(flow.OpenLoop());
    TARN_TRY(EmitLabel(GetLoopHeadLabel(), block));

    TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    TARN_TRY(flow.LoadSource(1, mask));
    TARN_TRY(flow.LoadSource(2, mask));
    TARN_TRY(
        flow.IR().Vec4Alu(VEC4_ADD_I32, counterChannels, {IRRegister(counter).Channels(counterSwizzle), AsRead(*this, il, 2)}));
    TARN_TRY(TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW));
    // The counter is compared as it is: its start value's modifiers were applied when it was set.
    TARN_TRY(flow.Compare(VEC4_CMP_I32, IL_COMPARISON::LESS, IRRegister(counter).Channels(counterSwizzle), AsRead(*this, il, 1)));
    CRefPtr<CIRLoopInstruction> exit;
    TARN_TRY(flow.Branch(true).Break(GetExitLabel(), GetExitLabel(), &exit));
    return CVec4FlowTest::Swizzle(*exit, counterSwizzle);
}

} // namespace TARN
