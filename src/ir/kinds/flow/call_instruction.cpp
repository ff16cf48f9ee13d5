#include "ir/kinds/flow/call_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/flow/call_words.h"
#include "ir/known_constants.h"

namespace TARN
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

namespace
{

constexpr uint32_t g_cReturnAddressBytes = 8;
/// The address subregister through which the call stack is reached.
constexpr uint32_t g_cStackAddress = 7;

CNativeOperand StackPointer(const CLowering& lower)
{
    const CNativeOperand stack = lower.Base(lower.Instruction().LastSource());
    return stack.UW(2 * stack.Subregister());
}

CNativeOperand SaveSlot(const CLowering& lower, uint32_t slot)
{
    return lower.Register(lower.Instruction().LastSource().Register(), slot).D();
}

/// Before LoomC a branch by interface has a fixed execution size and has to switch threads.
CNativeEmitter BeginInterfaceBranch(const CLowering& lower, uint32_t earlyWidth)
{
    return lower.Kernel().GetRenderCoreFamily() < LOOM_C ? lower.Lanes().Width(earlyWidth).ThreadSwitch() : lower.Lanes();
}

} // namespace

ErrorCode CreateCallInstruction(CRefPtr<CIRCallInstructionBranching>& made, CObjectPool& pool, IR_OPCODE opcode,
                                const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, uint32_t callSiteKey)
{
    return Initialized(made, SEveryGeneration<CIRCallInstructionBranching>::New(pool, platform, opcode, width, callSiteKey),
                       registerCount);
}

ErrorCode CIRCallInstructionCommon::AllocateSources(uint32_t count)
{
    TARN_TRY(AllocateOperands({.sources = count}));
    LastSource().SetRegisterCount(GetReturnAddressRegisterCount(Width()));
    return ErrorCode::Ok();
}

ErrorCode CIRCallInstructionCommon::Initialize(uint32_t)
{
    switch (Opcode())
    {
    case INIT_CALL_STACK: SetNoMask(); return AllocateSources(1);
    case CALL: return AllocateSources(3);
    case SUBROUTINE_ENTRY: return ErrorCode::Ok();
    case RETURN: return AllocateSources(2);
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRCallInstructionCommon::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    switch (Opcode())
    {
    case INIT_CALL_STACK: return EmitStackInit(lower);
    case CALL: return EmitCall(lower);
    case SUBROUTINE_ENTRY: return EmitThreadSwitchMove(kernel);
    case RETURN:
    case RETURN_ROUTINE: return EmitReturn(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRCallInstructionCommon::EmitStackInit(const CLowering& lower) const
{
    // The stack starts one entry above the pointer itself.
    const CNativeOperand pointer = StackPointer(lower);
    const uint32_t pointerAddress = pointer.Number() * g_cNativeRegisterSize + pointer.Subregister() * 2;
    return lower.Emit().Width(1).Mov(pointer, Imm(pointerAddress + g_cReturnAddressBytes));
}

ErrorCode CIRCallInstructionCommon::EmitCall(const CLowering& lower) const
{
    const uint32_t label = Source(0).Immediate();
    const uint32_t slot = Source(1).Immediate();
    const bool switchesThread = lower.Has(WORKAROUND::THREAD_SWITCH_ON_CALL);
    if (slot != g_cOnCallStack)
    {
        TARN_TRY(EmitDirectCall(lower, label, SaveSlot(lower, slot)));
        return switchesThread ? EmitThreadSwitchMove(lower.Kernel()) : ErrorCode::Ok();
    }

    const CNativeOperand pointer = StackPointer(lower);
    TARN_TRY(lower.Single().Mov(AddressRegister(g_cStackAddress).UW(), pointer));
    TARN_TRY(lower.Single().Add(pointer, pointer, Imm(g_cReturnAddressBytes, NATIVE_TYPE::UW)));
    return lower.Emit()
        .Width(2)
        .ThreadSwitch(switchesThread)
        .Branch(NATIVE_OPCODE::CALL, {label}, Indirect(g_cStackAddress).D(), Null().D(), Imm(0));
}

ErrorCode CIRCallInstructionCommon::EmitReturn(const CLowering& lower) const
{
    const auto returnThrough = [&](uint32_t width, const CNativeOperand& address) {
        return lower.Emit().Width(width).Op(NATIVE_OPCODE::RETURN, Null().D(), address.Region(g_cReturnAddressRegion));
    };
    const uint32_t slot = Source(0).Immediate();
    if (slot != g_cOnCallStack)
        return returnThrough(GetCallWidth(lower), SaveSlot(lower, slot));

    const CNativeOperand pointer = StackPointer(lower);
    TARN_TRY(lower.Single().Add(pointer.W(), pointer.W(), Imm(0 - g_cReturnAddressBytes, NATIVE_TYPE::W)));
    TARN_TRY(lower.Single().Mov(AddressRegister(g_cStackAddress).UW(), pointer));
    TARN_TRY(returnThrough(2, Indirect(g_cStackAddress).D()));
    // Reached only while other lanes are still in the subroutine, and those need the entry.
    return lower.Single().Add(pointer.W(), pointer.W(), Imm(g_cReturnAddressBytes, NATIVE_TYPE::W));
}

ErrorCode CIRCallInstructionBranching::Initialize(uint32_t registerCount)
{
    switch (Opcode())
    {
    case RETURN_ROUTINE: return AllocateSources(2);
    case CALL_INTERFACE:
    case CALL_INTERFACE_ALT:
        TARN_TRY(AllocateOperands({.sources = 3}));
        Source(0).SetRegisterCount(registerCount);
        return ErrorCode::Ok();
    case RETURN_BODY: return AllocateOperands({.sources = 1, .destinations = 1});
    case LABEL_BODY: return ErrorCode::Ok();
    default: return CIRCallInstructionCommon::Initialize(registerCount);
    }
}

ErrorCode CIRCallInstructionBranching::SetBranchTargets(std::span<const uint32_t> functionIds)
{
    TARN_REQUIRE(IsFunctionTableCall() && functionIds.data());
    m_branchTargets = functionIds;
    return ErrorCode::Ok();
}

ErrorCode CIRCallInstructionBranching::GetBranchTargets(std::span<const uint32_t>& functionIds) const
{
    functionIds = m_branchTargets;
    return TARN_CHECK(IsFunctionTableCall() && m_branchTargets.data());
}

ErrorCode CIRCallInstructionBranching::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    constexpr uint64_t bytesPerInstruction = 3 * g_cNativeWordSize;
    replacement.Reset();
    if (HasDistanceRegister() && m_span * bytesPerInstruction < UINT16_MAX)
    {
        TARN_TRY(RemoveFromDefUse(context.chains));
        RemoveDestination(0);
    }
    return ErrorCode::Ok();
}

ErrorCode CIRCallInstructionBranching::EmitNative(CNativeKernel& kernel) const
{
    switch (Opcode())
    {
    case CALL_INTERFACE:
    case CALL_INTERFACE_ALT: return EmitDivergentBranch(CLowering(*this, kernel));
    case RETURN_BODY: return EmitConvergingBranch(CLowering(*this, kernel));
    case LABEL_BODY: return kernel.RecordFunctionEntry(GetCallSiteKey());
    default: return CIRCallInstructionCommon::EmitNative(kernel);
    }
}

ErrorCode CIRCallInstructionBranching::EmitDivergentBranch(const CLowering& lower) const
{
    TARN_TRY(lower.Kernel().RecordCallSite(Source(1).Immediate(), Source(2).Immediate()));
    const CNativeOperand distance = lower.Register(Source(0).Register(), Source(0).Element()).D().Scalar();
    return BeginInterfaceBranch(lower, 1).Op(NATIVE_OPCODE::BRANCH_DIVERGING, InstructionPointer(), distance);
}

ErrorCode CIRCallInstructionBranching::EmitConvergingBranch(const CLowering& lower) const
{
    constexpr NATIVE_OPCODE converge = NATIVE_OPCODE::BRANCH_CONVERGING;
    const RENDER_CORE_FAMILY family = lower.Kernel().GetRenderCoreFamily();
    // LoomA has both distances in one dword.
    const uint32_t distanceDwords = family == LOOM_A ? 1 : 2;
    const CNativeEmitter emit = BeginInterfaceBranch(lower, distanceDwords);
    const uint32_t label = Source(0).Immediate();

    if (HasDistanceRegister())
    {
        const CNativeOperand distances = lower.Register(Destination(0).Register(), Source(0).Element());
        TARN_TRY(lower.Single().Width(distanceDwords).Mov(distances, Imm(label)));
        return emit.Op(converge, InstructionPointer(),
                       distances.D().Region(family == LOOM_A ? g_cScalarRegion : g_cReturnAddressRegion));
    }
    TARN_REQUIRE(Source(0).IsImmediate());
    return emit.Branch(converge, {label, label}, InstructionPointer(), Imm(0), family < LOOM_C ? Imm(0) : CNativeOperand());
}

} // namespace TARN
