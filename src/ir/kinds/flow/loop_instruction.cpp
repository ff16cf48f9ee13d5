#include "ir/kinds/flow/loop_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/flow/call_words.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The branch is taken by all lanes or by none, so an inverted predicate has to ask whether any bit is set.
std::optional<PREDICATE_CONTROL> GetGroupPredicateControl(uint32_t width, bool isInverted)
{
    using enum PREDICATE_CONTROL;
    switch (width)
    {
    case 8: return isInverted ? ANY_OF_8 : ALL_OF_8;
    case 16: return isInverted ? ANY_OF_16 : ALL_OF_16;
    case 32: return isInverted ? ANY_OF_32 : ALL_OF_32;
    default: return {};
    }
}

} // namespace

ErrorCode CreateLoopInstruction(CRefPtr<CIRLoopInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                const PLATFORM_STR& platform, uint32_t width)
{
    using LoomA = CIRLoopInstructionLoomA;
    using LoomC = CIRLoopInstructionLoomC;
    using SClasses = SGenerationClasses<CIRLoopInstruction, LoomA, LoomA, LoomC, LoomC>;
    return Initialized(made, SClasses::New(pool, platform, opcode, width, false));
}

ErrorCode CreateLoopInstructionVec4(CRefPtr<CIRLoopInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                    const PLATFORM_STR& platform, uint32_t width)
{
    return Initialized(made, SEveryGeneration<CIRLoopInstructionLoomA>::New(pool, platform, opcode, width, true));
}

ErrorCode CIRLoopInstruction::AllocateTargets(uint32_t labelCount, bool hasFlag)
{
    TARN_TRY(AllocateOperands({.sources = labelCount, .flagSources = hasFlag}));
    if (hasFlag && Width() == 32)
        FlagSource().SetRegisterCount(2);
    return ErrorCode::Ok();
}

bool CIRLoopInstruction::FallsThrough() const
{
    // Each of these always jumps; the conditional forms may fall through.
    return !IsAnyOf(Opcode(), ELSE, END_LOOP, CONTINUE, BREAK);
}

uint32_t CIRLoopInstruction::GetJumpTargetCount() const
{
    // The branches of this class that name one target.
    return IsLoopEnd() || IsBreak() || IsContinue() || IsAnyOf(Opcode(), IF, ELSE, HALT, CALL_ROUTINE) ? 1 : 0;
}

uint32_t CIRLoopInstruction::GetJumpTargetLabel(uint32_t index) const
{
    if (IsConditionalBegin() || IsConditionalElse() || IsLoopEnd())
        return Label(0);
    if (IsBreak() || IsContinue() || IsHalt())
        return Label(1);
    return IsLocalCallOrEntry() ? Label(index) : 0;
}

CNativeEmitter CIRLoopInstructionCommon::BeginBranch(CNativeKernel& kernel) const
{
    const uint32_t group = IsHalt() ? ChannelGroup() : GetNativeChannelGroup(Width(), Width() == 8 && IsSecondHalf());
    const CNativeEmitter emit = CNativeEmitter(kernel).Align16(m_isVec4).Width(Width()).Quarter(group);
    if (GetFlagSourceCount() == 0)
        return emit;
    return emit.Predicate(FlagSource().Register(), m_isPredicateInverted,
                          m_isVec4 ? GetVec4PredicateControl(FlagSource()) : PREDICATE_CONTROL::NORMAL);
}

ErrorCode CIRLoopInstructionCommon::EmitLeavingBranch(const CNativeEmitter& emit, NATIVE_OPCODE opcode,
                                                      const CNativeOperand& destination) const
{
    const SBranchTargets targets = {Label(0), Label(1)};
    if (emit.Kernel().GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C)
        return emit.Branch(opcode, targets, destination);
    return emit.Branch(opcode, targets, destination, InstructionPointer().Scalar(), Imm(0));
}

ErrorCode CIRLoopInstructionCommon::EmitNative(CNativeKernel& kernel) const
{
    if (IsBreak())
        return EmitLeavingBranch(BeginBranch(kernel), NATIVE_OPCODE::BREAK, {});
    if (IsContinue())
        return EmitLeavingBranch(BeginBranch(kernel), NATIVE_OPCODE::CONTINUE, {});
    if (IsHalt())
        return EmitLeavingBranch(BeginBranch(kernel), NATIVE_OPCODE::HALT, InstructionPointer());
    return TARN_CHECK(IsLoopBegin());
}

ErrorCode CIRLoopInstructionLoomA::Initialize()
{
    switch (Opcode())
    {
    case IF:
    case CONTINUE_IF:
    case BREAK_IF: return AllocateTargets(2, true);
    case CONTINUE:
    case BREAK:
    case HALT: return AllocateTargets(2);
    case END_LOOP_IF: return AllocateTargets(1, true);
    case ELSE:
    case END_IF:
    case END_LOOP:
    case LABEL_ROUTINE: return AllocateTargets(1);
    case LOOP: return ErrorCode::Ok();
    case CALL_ROUTINE:
        TARN_TRY(AllocateOperands({.sources = 3}));
        LastSource().SetRegisterCount(GetReturnAddressRegisterCount(Width()));
        return ErrorCode::Ok();
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRLoopInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    switch (Opcode())
    {
    case IF: return EmitStructuredBranch(kernel, NATIVE_OPCODE::IF);
    case ELSE: return EmitStructuredBranch(kernel, NATIVE_OPCODE::ELSE);
    case END_IF: return EmitStructuredBranch(kernel, NATIVE_OPCODE::END_IF);
    case END_LOOP:
    case END_LOOP_IF: return EmitStructuredBranch(kernel, NATIVE_OPCODE::END_LOOP);
    case LABEL_ROUTINE: return EmitThreadSwitchMove(kernel);
    case CALL_ROUTINE: return EmitCall(kernel);
    default: return CIRLoopInstructionCommon::EmitNative(kernel);
    }
}

ErrorCode CIRLoopInstructionLoomA::EmitStructuredBranch(CNativeKernel& kernel, NATIVE_OPCODE opcode) const
{
    // No else is marked for the kernel's else fix-up, whatever its stamp: that fix-up takes one instruction off a marked else,
    // for a label that lies past its END_IF, whereas the translators put every else's label on the END_IF itself, where a
    // uniform else has to land as much as any other.
    CNativeEmitter emit = BeginBranch(kernel);
    if (!m_isVec4)
        emit = emit.BranchControl(HasLoweringMark()).Condition(MapConditionCode(m_condition));
    if (!m_isVec4 && m_hasGroupPredicate && GetFlagSourceCount() != 0)
    {
        const std::optional<PREDICATE_CONTROL> control = GetGroupPredicateControl(Width(), m_isPredicateInverted);
        TARN_REQUIRE(control);
        emit = emit.Predicate(FlagSource().Register(), m_isPredicateInverted, *control);
    }
    return emit.Branch(opcode, {Label(0), IsConditionalBegin() ? Label(1) : 0});
}

ErrorCode CIRLoopInstructionLoomA::EmitCall(CNativeKernel& kernel) const
{
    TARN_REQUIRE(Source(1).Immediate() != g_cOnCallStack);
    const CLowering lower(*this, kernel);
    TARN_TRY(EmitDirectCall(lower, Label(0), lower.Register(Source(2).Register(), Source(2).Element())));
    return EmitThreadSwitchMove(kernel);
}

ErrorCode CIRLoopInstructionLoomC::Initialize()
{
    if (!IsLateJumpOpcode())
        return CIRLoopInstructionLoomA::Initialize();
    return AllocateTargets(GetJumpTargetCount(), Opcode() == GOTO_IF);
}

uint32_t CIRLoopInstructionLoomC::GetJumpTargetCount() const
{
    if (!IsLateJumpOpcode())
        return CIRLoopInstructionLoomA::GetJumpTargetCount();
    return IsSingleTargetJump() ? 1 : 2;
}

uint32_t CIRLoopInstructionLoomC::GetJumpTargetLabel(uint32_t index) const
{
    return IsLateJumpOpcode() ? Label(index) : CIRLoopInstructionLoomA::GetJumpTargetLabel(index);
}

ErrorCode CIRLoopInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    if (!IsLateJumpOpcode())
        return CIRLoopInstructionLoomA::EmitNative(kernel);
    const CNativeEmitter emit = BeginBranch(kernel).Quarter(ChannelGroup()).NoMask(IsNoMask());
    if (IsSingleTargetJump())
        return emit.Branch(NATIVE_OPCODE::REJOIN_CHANNELS, {Label(0)});
    return emit.BranchControl(m_jumpControl).Branch(NATIVE_OPCODE::JUMP_CHANNELS, {Label(0), Label(1)});
}

} // namespace TARN
