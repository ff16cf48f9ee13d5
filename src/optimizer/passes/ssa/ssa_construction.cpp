#include "optimizer/passes/ssa/ssa_construction.h"

#include "ir/flow_queries.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/lanes/lanes.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/program_walk.h"
#include "optimizer/pass.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Both sets of the function's summaries that count a register as read or written, through callees too.
bool IsTransitivelyAccessed(const SFunctionSummaries& summaries, uint32_t number, bool isFlag)
{
    return isFlag ? summaries.transitiveExtraReads.Test(number) || summaries.transitiveExtraWrites.Test(number)
                  : summaries.transitiveReads.Test(number) || summaries.transitiveWrites.Test(number);
}

void EmptySummaries(SFunctionSummaries& summaries)
{
    CSparseBitSet* sets[] = {&summaries.entryLive,
                             &summaries.afterCallLive,
                             &summaries.roundEntry[0],
                             &summaries.roundEntry[1],
                             &summaries.kill,
                             &summaries.localWrites,
                             &summaries.localExtraWrites,
                             &summaries.localReads,
                             &summaries.localExtraReads,
                             &summaries.transitiveWrites,
                             &summaries.transitiveExtraWrites,
                             &summaries.transitiveReads,
                             &summaries.transitiveExtraReads};
    for (CSparseBitSet* set : sets)
        set->Resize(0);
    summaries.areSummariesBuilt = false;
}

} // namespace

ErrorCode CSsaConstructionPass::Run(uint32_t executionWidth, uint32_t registerCount, bool isSingleBlock)
{
    m_registerCount = registerCount;
    m_flagRegisters = &m_context.program.ExtraOperandRegisters();
    // The new numbers start from 0: every register is renumbered, payload registers included.
    m_context.registers.SetBase(0);
    m_context.registers.SetAddedRegisterCount(m_context.registers.GetAddedRegisterCount() + 1);
    // The chains are rebuilt from the new numbers, which may reuse old ones. The instructions of a long program, with the
    // copies that later steps add, come to about two links each, so the tables start with room for two and a half links an
    // instruction: grown link by link, they would be copied and their index rehashed at every doubling. A short program
    // often reads fewer registers an instruction and leaves some of that room unused, which costs it less than the growth.
    uint32_t instructionCount = 0;
    for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
        instructionCount += function ? function->CountInstructions() : 0;
    TARN_TRY(m_context.chains.Reset(0, instructionCount / 2 * 5));
    TARN_TRY(m_context.chains.ClearDefinitions(0));
    m_context.chains.SetTracking(false);
    if (isSingleBlock)
        return RunSingleBlock();

    CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    TARN_TRY_ALLOC(m_boundaries.Resize(functions.Size()));
    ErrorCode status = CountCallSites();
    if (status.Succeeded())
    {
        CSparseBitSet shared(registerCount, &m_context.program.SetOwner());
        status = shared.HasSize(registerCount) ? FindSharedRegisters(shared) : ErrorCode::OutOfMemory();
        // The copies at routine boundaries run in the lanes of their register's instance.
        if (status.Succeeded())
            status = m_context.registers.CollectUpperInstanceRegisters(m_upperInstanceRegisters);
        if (status.Succeeded())
            status = InsertBoundaries(executionWidth, shared);
    }
    if (status.Succeeded())
        status = RenumberDeclarations();
    for (uint32_t index = 0; index < functions.Size() && status.Succeeded(); ++index)
    {
        CFunctionRecord* function = functions[index].Get();
        if (!function || !function->GetFlowGraph())
            continue;
        if (function->GetFlowGraph()->GetBlockCount() != 1)
            status = PlacePhis(*function);
        if (status.Succeeded())
            status = RenameFunction(*function, index);
    }
    for (CRefPtr<CFunctionRecord>& function : functions)
    {
        if (function)
            EmptySummaries(function->Summaries());
    }
    if (status.Succeeded())
        status = ReplaceInputDeclarations();
    return status;
}

// ---- Program-wide steps

ErrorCode CSsaConstructionPass::FindCallee(const CIRInstruction& call, uint32_t& index) const
{
    const CFunctionRecord* callee = m_context.program.FindSubroutineById(GetCalleeId(call));
    // A call of a function that the program does not hold cannot be renamed.
    TARN_REQUIRE(callee);
    const CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    for (index = 0; index < functions.Size(); ++index)
    {
        if (functions[index].Get() == callee)
            return ErrorCode::Ok();
    }
    return TARN_FAIL("a callee outside the function records");
}

// The renaming fills one source of each entry phi at each call it meets, so the phis get exactly as many sources as there
// are calls in the program's blocks.
ErrorCode CSsaConstructionPass::CountCallSites()
{
    // A program whose pool never held a call has no call site to count.
    if (!MayHoldSubroutineCalls(m_context.pool))
    {
        TARN_REQUIRE(!g_cChecksSkippedWalks || !HoldsProgramInstruction(m_context.program, [](const CIRInstruction& instruction) {
            return instruction.IsSubroutineCall();
        }));
        return ErrorCode::Ok();
    }
    for (const CRefPtr<CFunctionRecord>& function : m_context.program.FunctionRecords())
    {
        if (!function || !function->GetFlowGraph())
            continue;
        for (const CRefPtr<CBasicBlock>& block : function->GetFlowGraph()->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (!instruction.IsSubroutineCall())
                    continue;
                uint32_t callee = 0;
                TARN_TRY(FindCallee(instruction, callee));
                ++m_boundaries[callee].callSiteCount;
            }
        }
    }
    return ErrorCode::Ok();
}

// A register is shared when one function writes it and another one reads or writes it, or a function that can call itself
// writes it.
ErrorCode CSsaConstructionPass::FindSharedRegisters(CSparseBitSet& shared) const
{
    const CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    CSparseBitSet accessed(m_registerCount, &m_context.program.SetOwner());
    CSparseBitSet written(m_registerCount, &m_context.program.SetOwner());
    for (uint32_t writer = 0; writer < functions.Size(); ++writer)
    {
        if (!functions[writer])
            continue;
        SFunctionSummaries& writes = functions[writer]->Summaries();
        const CShaderFunction* descriptor = functions[writer]->GetShaderFunction();
        const bool isRecursive = descriptor && descriptor->CallGraph().isInCycle;
        for (uint32_t other = 0; other < functions.Size(); ++other)
        {
            if (!functions[other] || (other == writer && !isRecursive))
                continue;
            SFunctionSummaries& access = functions[other]->Summaries();
            accessed.Assign(access.localReads);
            accessed.UnionWith(access.localExtraReads);
            accessed.UnionWith(access.localWrites);
            accessed.UnionWith(access.localExtraWrites);
            written.Assign(writes.localWrites);
            written.UnionWith(writes.localExtraWrites);
            accessed.IntersectWith(written);
            shared.UnionWith(accessed);
            TARN_TRY_ALLOC(!accessed.HasFailed() && !written.HasFailed() && !shared.HasFailed());
        }
        shared.CollapseUniform();
    }
    return ErrorCode::Ok();
}

ErrorCode CSsaConstructionPass::InsertBoundaries(uint32_t executionWidth, const CSparseBitSet& shared)
{
    CArray<CRefPtr<CFunctionRecord>>& functions = m_context.program.FunctionRecords();
    for (uint32_t index = 0; index < functions.Size(); ++index)
    {
        CFunctionRecord* function = functions[index].Get();
        SBoundary& boundary = m_boundaries[index];
        if (!function || !function->GetFlowGraph() || boundary.callSiteCount == 0)
            continue;
        TARN_TRY(InsertEntryPhis(*function, shared, boundary.callSiteCount));
        TARN_TRY(InsertExitCopies(*function, shared, executionWidth, boundary));
        if (!boundary.exported.IsEmpty())
        {
            boundary.exportedBase = m_context.registers.GetBase() + m_context.registers.GetAddedRegisterCount();
            m_context.registers.SetAddedRegisterCount(m_context.registers.GetAddedRegisterCount() + boundary.exported.Size());
        }
    }
    return ErrorCode::Ok();
}

// From the highest register down, each in front of the one before, so that they end up in ascending order.
ErrorCode CSsaConstructionPass::InsertEntryPhis(CFunctionRecord& function, const CSparseBitSet& shared, uint32_t callSiteCount)
{
    CBasicBlock* entry = function.GetFlowGraph()->GetEntry();
    TARN_REQUIRE(entry);
    const SFunctionSummaries& summaries = function.Summaries();
    for (uint32_t number = m_registerCount; number-- > 0;)
    {
        if (!shared.Test(number))
            continue;
        const bool isGeneral = IsTransitivelyAccessed(summaries, number, false);
        const bool isFlag = IsTransitivelyAccessed(summaries, number, true);
        if (!isGeneral && !isFlag)
            continue;
        CRefPtr<CIRSubroutineMarkerInstruction> phi;
        TARN_TRY(CreateSubroutineMarkerInstruction(phi, m_context.pool, isFlag ? IR_OPCODE::PHI_FLAG : IR_OPCODE::PHI,
                                                   m_context.platform, callSiteCount, number));
        phi->SetDestinationRegister(0, number);
        // The copies that hand the value over in front of each call run in these lanes.
        phi->SetChannelGroup(InstanceChannelGroup(number));
        if (const CIRInstruction* first = entry->GetFirstInstruction())
            phi->SetOrigin(first->Origin());
        TARN_TRY(entry->InsertLeadingMarker(std::move(phi)));
    }
    return ErrorCode::Ok();
}

// At 32 lanes the upper instance's registers hold the second sixteen lanes: a copy of one in the first sixteen would carry the
// value of other lanes, or none where those lanes are off.
uint32_t CSsaConstructionPass::InstanceChannelGroup(uint32_t number) const
{
    return SLanes{.instance = m_upperInstanceRegisters.Test(number) ? 1u : 0u}.ChannelGroup();
}

// Each before the exit block's last instruction, in ascending order.
ErrorCode CSsaConstructionPass::InsertExitCopies(CFunctionRecord& function, const CSparseBitSet& shared, uint32_t executionWidth,
                                                 SBoundary& boundary)
{
    CBasicBlock* exit = function.GetFlowGraph()->GetExit();
    TARN_REQUIRE(exit);
    const SFunctionSummaries& summaries = function.Summaries();
    for (const uint32_t number : shared)
    {
        const bool isFlag = summaries.transitiveExtraWrites.Test(number);
        if (!isFlag && !summaries.transitiveWrites.Test(number))
            continue;
        TARN_TRY_ALLOC(boundary.exported.Append(number));
        const CIRPosition last = exit->Instructions().IsEmpty() ? exit->end() : exit->end().Previous();
        CIRInstructionRef copy;
        if (isFlag)
            TARN_TRY(exit->InsertCopyBefore(executionWidth, number, number, last, &copy));
        else
            TARN_TRY(exit->InsertMoveBefore(executionWidth, 1, {}, IR_TYPE::UNTYPED, number, number, last, &copy));
        // The spill code stores the value in the copy's lanes, and the caller reads it back in those of its instance.
        if (copy)
            copy->SetChannelGroup(InstanceChannelGroup(number));
    }
    return ErrorCode::Ok();
}

// Every declaration gets a fresh number, which stands as the first value of the register that it declares in every function.
ErrorCode CSsaConstructionPass::RenumberDeclarations()
{
    if (!m_context.declarations)
        return ErrorCode::Ok();
    for (CRefPtr<CIRPayloadDeclarationInstruction>& declaration : *m_context.declarations)
    {
        const SIROperand& destination = declaration->Destination(0);
        const SDeclaredValue declared{destination.Register(), {m_context.registers.NewAddedRegister(), destination.Selector()}};
        declaration->SetDestinationRegister(0, declared.value.number);
        TARN_TRY(m_context.chains.SetDefinition(declared.value.number, declaration.Get()));
        TARN_TRY_ALLOC(m_declared.Append(declared));
    }
    for (SBoundary& boundary : m_boundaries)
        boundary.callSitesMet = 0;
    return ErrorCode::Ok();
}

// A declaration whose register may stay unbound becomes an undefined value at the start of the main program.
ErrorCode CSsaConstructionPass::ReplaceInputDeclarations()
{
    if (!m_context.declarations)
        return ErrorCode::Ok();
    CBasicBlock* entry = FindMainEntryBlock(m_context.program);
    for (auto position = m_context.declarations->begin(); position != m_context.declarations->end();)
    {
        CIRPayloadDeclarationInstruction& declaration = **position;
        if (declaration.Item().usage != PAYLOAD_USAGE::UNBOUND_ALLOWED)
        {
            ++position;
            continue;
        }
        TARN_REQUIRE(entry);
        const CIRPosition at = SkipEntryPreamble(*entry);
        CRefPtr<CIRRegisterMarkerInstruction> marker;
        TARN_TRY(CreateRegisterMarkerInstruction(marker, m_context.pool, IR_OPCODE::UNDEF,
                                                 declaration.Destination(0).RegisterCount()));
        if (at != entry->end())
            marker->SetOrigin(at->Origin());
        TARN_TRY(marker->CopyDestination(declaration, 0, 0));
        const uint32_t number = declaration.Destination(0).Register();
        CIRInstruction& made = *marker;
        TARN_TRY(entry->InsertInstructionBefore(at, std::move(marker)));
        TARN_TRY(m_context.chains.SetDefinition(number, &made));
        declaration.MarkRemoved();
        position = m_context.declarations->Remove(position);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
