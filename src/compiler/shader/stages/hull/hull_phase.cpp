/*
 * Builds the phases of a hull shader and rewrites fork and join phases so that several instances
 * or several phases can run as one program. A phase owns its registers and instructions but asks
 * the hull shader for shared state such as signatures and hull data. MarkPhaseCalls has to run
 * before the unrolling code, which consults HasCalls. RunInstancesInTurn is the core: it replaces
 * the program by one copy per instance, and both UnrollPhaseInstances and MakeMergeable end there.
 * Merging then copies the declarations and programs of two such phases into a fresh phase, relying
 * on each having a single return.
 */
#include "compiler/shader/stages/hull/hull_phase.h"

#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/stage_declarations.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_builder.h"
#include "il/instruction_list.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

// Adds to what `target` already declares, so calling it for two sources in turn leaves the union
// of both.
void CopyPatchInputs(const CShaderInputDecl& source, CShaderInputDecl& target)
{
    ForEachUsageGroup(source,
                      [&](const SUsageGroup& group) { DeclareInputChannels(target, group.number, group.usage, group.mask); });
    // Indexing is tracked per register, so each indexed register is passed on as a range of one,
    // for example 4 to 4.
    for (uint32_t number = 0; number < source.GetMaxRegisters(); ++number)
    {
        if (source.IsIndexed(number))
            DeclareIndexedInputRange(target, number, number);
    }
}

void CopyRange(const CShaderResourceBaseDecl& source, CShaderResourceBaseDecl& target, uint32_t slot)
{
    target.SetBounds(slot, source.GetLBound(slot), source.GetUBound(slot));
    target.SetSpace(slot, source.GetSpace(slot));
}

/// Appends `instruction` as one instance runs it.
ErrorCode AppendForInstance(CShaderInstructionList& list, const CShaderInstruction& instruction, uint32_t instance)
{
    // The edit is made on a copy because the same source instruction is read again for the next
    // instance.
    CShaderInstruction copy;
    TARN_TRY(copy.CopyInstruction(instruction));
    for (uint32_t index = 0; index < copy.GetSourceCount(); ++index)
    {
        const SShaderSourceRegisterToken source = copy.GetSourceRegister(index);
        if (source.type != IL_REGISTER_TYPE::FORK_INSTANCE_ID && source.type != IL_REGISTER_TYPE::JOIN_INSTANCE_ID)
            continue;
        // The immediate replaces the whole operand, its negate modifier included, so the sign has
        // to go into the value. Instance 3 negated gives 0u - 3 = 0xFFFFFFFD, which is -3 as an
        // integer. All four components hold the value, so the operand's swizzle no longer matters.
        const uint32_t value = source.negate ? 0u - instance : instance;
        IL::SetSource(copy, index, IL::Imm(value, value, value, value));
    }
    return list.Append(copy);
}

/// +1 where `opcode` opens a construct that a break leaves, -1 where it closes one, 0 otherwise.
int BreakableNesting(IL_OPCODE opcode)
{
    // IF and its end count as 0 because a break passes straight through them to the loop or switch
    // around them.
    switch (opcode)
    {
    case IL_OPCODE::LOOP:
    case IL_OPCODE::WHILE:
    case IL_OPCODE::DO:
    case IL_OPCODE::COUNTED_LOOP:
    case IL_OPCODE::SWITCH: return 1;
    case IL_OPCODE::END_LOOP:
    case IL_OPCODE::END_WHILE:
    case IL_OPCODE::UNTIL:
    case IL_OPCODE::END_COUNTED_LOOP:
    case IL_OPCODE::END_SWITCH: return -1;
    default: return 0;
    }
}

} // namespace

// The hull shader is held by reference, so it has to outlive the phase.
CHullPhase::CHullPhase(CHullShader& hull, HULL_PHASE_KIND kind)
    : CShader(const_cast<CTarget*>(hull.GetTarget()), hull.GetBindingInfo(), hull.GetVersion(), SHADER_TYPE::HULL),
      m_hull(hull.GetHullData().owner), m_kind(kind)
{
}

ErrorCode CHullPhase::Initialize()
{
    TARN_TRY(CShader::Initialize());
    return CreateStageDeclarations(g_cPatchStageCapacities);
}

const CShader& CHullPhase::GetDeclarationHost() const
{
    return m_hull;
}

CShaderOutputDecl* CHullPhase::GetPatchConstantSignature() const
{
    return m_hull.GetPatchConstantSignature();
}

// The flag is only ever set here, so a phase that is marked again after its program has changed
// keeps an old true until ResetPhaseFlags clears it.
ErrorCode CHullPhase::MarkPhaseCalls()
{
    TARN_TRY(GetMainList().Expand());
    for (const CShaderInstruction* instruction : GetMainList().Instructions())
    {
        TARN_REQUIRE(instruction);
        const IL_OPCODE opcode = instruction->GetOpcode();
        m_hasCalls |= opcode == IL_OPCODE::CALL || opcode == IL_OPCODE::CALL_IF || opcode == IL_OPCODE::CALL_INTERFACE;
    }
    return ErrorCode::Ok();
}

ErrorCode CHullPhase::AppendInstructionList(CShaderInstructionList& list)
{
    TARN_TRY(list.Expand());
    for (CShaderInstruction* instruction : list.Instructions())
    {
        TARN_REQUIRE(instruction);
        TARN_TRY(AppendInstruction(*instruction));
    }
    return ErrorCode::Ok();
}

bool CHullPhase::SynchronizesThreads() const
{
    return m_hull.SynchronizesThreads();
}

ErrorCode CHullPhase::AnalyzeInstruction(const CShaderInstruction& instruction)
{
    // Accumulates over the instructions: one that selects an input by register marks the phase for
    // good, and later ones cannot clear it.
    m_selectsInputByRegister |= SelectsInputByRegister(instruction);
    // The result goes to the hull data that all phases share, so one such sync in one phase counts
    // for the whole shader.
    if (instruction.GetOpcode() == IL_OPCODE::SYNC && !(instruction.GetHeader().control & g_cSyncGlobalViews))
        m_hull.GetHullData().synchronizesPatch = true;
    return CShader::AnalyzeInstruction(instruction);
}

CRefPtr<CHullControlPointPhase> CHullControlPointPhase::Create(CHullShader& hull)
{
    CRefPtr<CHullControlPointPhase> phase = new CHullControlPointPhase(hull);
    // A failed Initialize drops the only reference held here, so callers see either a fully
    // initialized phase or null.
    return phase && phase->Initialize().Succeeded() ? phase : nullptr;
}

ErrorCode CHullControlPointPhase::Initialize()
{
    TARN_TRY(CHullPhase::Initialize());
    SetInstrumentationBlock(GetHullShader().GetInstrumentationBlock());
    return CreateDeclaration(m_data.patchConstantOutputs, g_cPatchRegisterCount);
}

bool CHullControlPointPhase::IsPatchConstantOutputDeclared(IL_REGISTER_TYPE type, uint32_t number, bool isIndirect) const
{
    // With indirect access the register number is not known yet, so it counts as declared whatever
    // `number` holds.
    return type == IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT && (isIndirect || m_data.patchConstantOutputs->IsDeclared(number));
}

CRefPtr<CHullPatchConstantPhase> CHullPatchConstantPhase::Create(CHullShader& hull, HULL_PHASE_KIND kind)
{
    CRefPtr<CHullPatchConstantPhase> phase = new CHullPatchConstantPhase(hull, kind);
    return phase && phase->Initialize().Succeeded() ? phase : nullptr;
}

ErrorCode CHullPatchConstantPhase::Initialize()
{
    TARN_TRY(CHullPhase::Initialize());
    TARN_TRY(CreateDeclaration(m_data.outputControlPointInputs, g_cPatchRegisterCount));
    return CreateDeclaration(m_data.patchConstantInputs, g_cPatchRegisterCount);
}

bool CHullPatchConstantPhase::IsPatchInputDeclared(IL_REGISTER_TYPE type, uint32_t number, bool isIndirect) const
{
    if (type != IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT && type != IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT)
        return false;
    const CShaderInputDecl& inputs =
        type == IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT ? *m_data.outputControlPointInputs : *m_data.patchConstantInputs;
    // An indirect access cannot be checked by number; it is accepted if some register of that
    // declaration is indexed.
    return isIndirect ? inputs.HasIndexing() : inputs.IsDeclared(number);
}

bool CHullPatchConstantPhase::IsMergeablePhase() const
{
    const auto isReturn = [](const CShaderInstruction* instruction) {
        return instruction->GetOpcode() == IL_OPCODE::RETURN || instruction->GetOpcode() == IL_OPCODE::RETURN_IF;
    };
    const auto program = GetMainList().Instructions();
    // Conditional returns count too: a program with one RETURN_IF and a final RETURN has two ways
    // out and fails. So does a phase of zero instances.
    return m_data.instanceCount == 1 && std::count_if(program.begin(), program.end(), isReturn) == 1;
}

ErrorCode CHullPatchConstantPhase::UnrollPhaseInstances()
{
    // Subroutine bodies are not in the main list, so their use of the id shows only through the
    // hull data. The optional is tested for presence, so an id kept in temporary 0 counts as well.
    m_data.readsInstanceId |= HasCalls() && GetHullShader().GetHullData().subroutineInstanceId;
    return m_data.readsInstanceId || m_data.instanceCount == 0 ? RunInstancesInTurn() : ErrorCode::Ok();
}

ErrorCode CHullPatchConstantPhase::MakeMergeable()
{
    return IsMergeablePhase() ? ErrorCode::Ok() : RunInstancesInTurn();
}

ErrorCode CHullPatchConstantPhase::RunInstancesInTurn()
{
    // ReturnsEarly and ReturnsOutsideLoopsAndSwitches walk the list without expanding it, so this
    // has to come before them.
    TARN_TRY(GetMainList().Expand());
    CRefPtr<CShaderInstructionList> unrolled = CShaderInstructionList::Create(GetVersion());
    TARN_TRY_ALLOC(unrolled);

    // An instance that may return early runs in a loop of one round, whose break stands for its returns: the return
    // ends that instance, and the next one still runs. A break in a loop or a switch leaves only that, so a return there
    // also sets a flag, and a break after each loop or switch around it passes the way out on.
    const bool breaksForReturns = ReturnsEarly();
    const bool hasNestedReturns = breaksForReturns && !ReturnsOutsideLoopsAndSwitches();
    // Temporary 0 is only a placeholder here: without nested returns, no instruction that names
    // this operand is emitted.
    const CILOperand returned = IL::Temp(hasNestedReturns ? ChooseReturnFlag() : 0).X();
    // The subroutines read the id from a temporary, which each instance sets before it may call them.
    const std::optional<uint32_t> subroutineId =
        m_data.readsInstanceId && HasCalls() ? GetHullShader().GetHullData().subroutineInstanceId : std::nullopt;
    if (subroutineId)
        DeclareTemporaryRegister(*subroutineId);
    CILEmitter emit(*unrolled);
    uint32_t returnIndex = g_cNoILInstructionIndex;
    for (uint32_t instance = 0; instance < m_data.instanceCount; ++instance)
    {
        // AppendForInstance can replace the id only in the main program, so the subroutines get it
        // at run time through this move.
        if (subroutineId)
            emit.Mov(IL::Temp(*subroutineId), IL::Imm(instance, instance, instance, instance));
        if (breaksForReturns)
            emit(IL_OPCODE::LOOP);
        // Cleared for each instance; a flag left set by instance 0 would make instance 1 leave
        // after its first inner loop or switch.
        if (hasNestedReturns)
            emit.Mov(returned, IL::Imm(0u));
        TARN_TRY(emit.Status());
        uint32_t depth = 0;
        for (const CShaderInstruction* instruction : GetMainList().Instructions())
        {
            const IL_OPCODE opcode = instruction->GetOpcode();
            const bool isReturn = opcode == IL_OPCODE::RETURN || opcode == IL_OPCODE::RETURN_IF;
            if (opcode == IL_OPCODE::RETURN)
                returnIndex = instruction->GetILInstructionIndex();
            // ReturnsEarly was false, so this return is the last instruction; dropping it lets
            // control fall through to the next instance.
            if (opcode == IL_OPCODE::RETURN && !breaksForReturns)
                continue;
            if (isReturn && depth != 0)
            {
                // The condition of a conditional return may read the instance id, so it is copied for the instance.
                if (opcode == IL_OPCODE::RETURN_IF)
                {
                    TARN_TRY(AppendForInstance(*unrolled, *instruction, instance));
                    // The copied RETURN_IF keeps its condition operand and becomes the IF around
                    // the flag write and the break.
                    unrolled->GetAt(unrolled->GetCount() - 1)->SetOpcode(IL_OPCODE::IF);
                }
                emit.Mov(returned, IL::Imm(~0u));
                emit(IL_OPCODE::BREAK);
                if (opcode == IL_OPCODE::RETURN_IF)
                    emit.EndIf();
                TARN_TRY(emit.Status());
                continue;
            }
            // Outside inner loops and switches the copy is enough: its return turns into a break
            // that leaves the one-round loop directly.
            TARN_TRY(AppendForInstance(*unrolled, *instruction, instance));
            if (isReturn)
                unrolled->GetAt(unrolled->GetCount() - 1)
                    ->SetOpcode(opcode == IL_OPCODE::RETURN ? IL_OPCODE::BREAK : IL_OPCODE::BREAK_IF);
            const int nesting = BreakableNesting(opcode);
            if (nesting > 0)
                ++depth;
            if (nesting < 0 && depth != 0)
                --depth;
            // Take a return in a switch inside a loop: its BREAK leaves the switch, the BREAK_IF
            // after END_SWITCH leaves the loop, and the one after END_LOOP leaves the instance's
            // own loop. After a construct that was left normally the flag is 0 and nothing
            // happens.
            if (nesting < 0 && hasNestedReturns)
                emit.BreakIf(returned);
        }
        if (!breaksForReturns)
            continue;
        // A program that ends in a return has its break already.
        if (unrolled->GetAt(unrolled->GetCount() - 1)->GetOpcode() != IL_OPCODE::BREAK)
            emit(IL_OPCODE::BREAK);
        // The break before this line keeps the loop to one round; without it the instance would
        // start over.
        emit(IL_OPCODE::END_LOOP);
    }
    // All instances share this one return, which carries the IL index of the last RETURN seen.
    // With zero instances it is the whole program.
    emit(IL::Op(IL_OPCODE::RETURN).ILIndex(returnIndex));
    TARN_TRY(emit.Status());

    // The program, the count and the id flag change together and only after every step has
    // succeeded, so an error above leaves the old program and its instance count in place.
    SetMainList(*unrolled);
    m_data.instanceCount = 1;
    m_data.readsInstanceId = false;
    return ErrorCode::Ok();
}

uint32_t CHullPatchConstantPhase::ChooseReturnFlag()
{
    // The subroutines that are attached later may use every temporary that any phase declares.
    const CShaderDecl& temporaries = *GetTemporaryDeclarations();
    // Registers count from 0, so a count is also the first free number. With a highest own
    // temporary of 5 and a hull-wide count of 9, the flag is max(6, 9) = 9.
    const uint32_t flag = std::max(temporaries.GetCount() != 0 ? temporaries.GetMaxNumber() + 1 : 0,
                                   GetHullShader().GetHullData().maxTemporaryCount);
    DeclareTemporaryRegister(flag);
    return flag;
}

bool CHullPatchConstantPhase::ReturnsOutsideLoopsAndSwitches() const
{
    uint32_t depth = 0;
    for (const CShaderInstruction* instruction : GetMainList().Instructions())
    {
        const IL_OPCODE opcode = instruction->GetOpcode();
        if ((opcode == IL_OPCODE::RETURN || opcode == IL_OPCODE::RETURN_IF) && depth != 0)
            return false;
        const int nesting = BreakableNesting(opcode);
        if (nesting > 0)
            ++depth;
        // The test for 0 keeps an unmatched closing instruction from wrapping the unsigned depth.
        if (nesting < 0 && depth != 0)
            --depth;
    }
    return true;
}

bool CHullPatchConstantPhase::ReturnsEarly() const
{
    bool hasReturned = false;
    for (const CShaderInstruction* instruction : GetMainList().Instructions())
    {
        // RETURN_IF is always early, while RETURN is early only if something follows it: MOV,
        // RETURN gives false and RETURN, MOV gives true.
        if (hasReturned || instruction->GetOpcode() == IL_OPCODE::RETURN_IF)
            return true;
        hasReturned = instruction->GetOpcode() == IL_OPCODE::RETURN;
    }
    return false;
}

bool CHullPatchConstantPhase::IsEmptyPhase() const
{
    // A list with no instructions at all is not an empty phase in this sense; the pair RETURN, END
    // has to be there.
    if (IsMainListEmpty())
        return false;
    const CShaderInstructionList& list = GetMainList();
    if (list.GetCount() != 2 || !list.GetAt(0) || !list.GetAt(1))
        return false;
    return list.GetAt(0)->GetHeader().opcode == IL_OPCODE::RETURN && list.GetAt(1)->GetHeader().opcode == IL_OPCODE::END;
}

// A merge calls this once for each part on the same new phase, so every step has to add to what is
// there and not replace it.
void CHullPatchConstantPhase::CopyPhaseDeclarations(const CHullPatchConstantPhase& source)
{
    CopyInputDeclarations(source, *this);
    CopyPatchInputs(*source.m_data.outputControlPointInputs, *m_data.outputControlPointInputs);
    CopyPatchInputs(*source.m_data.patchConstantInputs, *m_data.patchConstantInputs);
    CopyOutputDeclarations(source, *this);

    // The lowest and highest numbers mean something only when a temporary is declared. Numbers are
    // kept as they are, so merged programs may share registers, which works because they run one
    // after the other.
    if (const CShaderDecl& temporaries = *source.GetTemporaryDeclarations(); temporaries.GetCount() != 0)
    {
        DeclareTemporaryRegister(temporaries.GetMinNumber());
        DeclareTemporaryRegister(temporaries.GetMaxNumber());
    }
    const CShaderIndexedTemporaryArrayDecl& arrays = *source.GetIndexedTemporaryArrayDeclarations();
    // Both programs may index the same array, so the larger size wins: 4 and then 10 elements give
    // 10.
    for (const uint32_t array : DeclaredNumbers(&arrays))
        DeclareIndexedTemporaryArray(array,
                                     std::max(arrays.GetSize(array), GetIndexedTemporaryArrayDeclarations()->GetSize(array)));

    CopyBindingDeclarations();
    GetProgramData().declaresPrimitiveId |= source.GetProgramData().declaresPrimitiveId;
    m_data.readsInstanceId |= source.m_data.readsInstanceId;
}

/// Repeats the hull shader's samplers and resources in the phase's own program data.
void CHullPatchConstantPhase::CopyBindingDeclarations()
{
    const bool hasRanges = GetVersion() >= SHADER_VERSION_TYPE::VERSION_5;
    // The getters used as sources below yield the hull shader's declarations, while GetProgramData
    // yields the phase's own. Repeating the copy for a second merged part writes the same values
    // again.
    CShaderSamplerDecl& ownSamplers = *GetProgramData().samplers;
    for (const uint32_t slot : DeclaredNumbers(GetSamplerDeclarations()))
    {
        ownSamplers.Declare(slot);
        ownSamplers.SetSamplerType(slot, SHADER_SAMPLER_TYPE::DEFAULT);
        if (hasRanges)
            CopyRange(*GetSamplerDeclarations(), ownSamplers, slot);
    }

    const CShaderResourceDecl& resources = *GetResourceDeclarations();
    CShaderResourceDecl& ownResources = *GetProgramData().resources;
    for (const uint32_t slot : DeclaredNumbers(&resources))
    {
        ownResources.Declare(slot);
        ownResources.SetResourceType(slot, resources.GetResourceType(slot));
        ownResources.SetReturnType(slot, resources.GetReturnType(slot));
        if (hasRanges)
            CopyRange(resources, ownResources, slot);
    }
}

ErrorCode CHullPatchConstantPhase::AppendPhaseProgram(const CHullPatchConstantPhase& source)
{
    TARN_TRY(source.GetMainList().Expand());
    for (const CShaderInstruction* instruction : source.GetMainList().Instructions())
    {
        // A RETURN kept between two programs would end the merged phase before the second one ran.
        // The caller therefore has to append the final return itself, once all parts are in.
        if (instruction->GetOpcode() != IL_OPCODE::RETURN)
            TARN_TRY(GetMainList().Append(*instruction));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
