// The first SIMD level: its questions to the owning stage layer, the dispatcher of the flow and resource opcodes, and the
// per-instruction reset of the operand channels.
#include "translate/simd/simd_translator.h"

#include "compiler/shader/program_data.h"
#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "il/opcode_properties.h"
#include "ir/temporaries/emit_scope.h"

#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{

// Translates one IL flow or resource instruction per call and answers stage questions by passing
// them to an owner. TranslateInstruction finds the opcode's table row, and Dispatch changes the
// nesting depth, keeps the loop stacks and calls the handler that a later level overrides. When a
// closer brings both depths back to zero, the owner may emit a discard early-out. Depths and
// stacks carry over from call to call, so instructions must come in program order, with the same
// list for a loop's begin and end. The owner may be null; the register map is kept by address and
// must outlive the translator.
CSimdTranslator::CSimdTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                                 CInstructionTranslator* owner, CSimdRegisterMap& registerMap)
    : CInstructionTranslator(workarounds, platform, simdWidth, registerMap), CEmitHost(platform, simdWidth), m_owner(owner),
      m_simdRegisterMap(&registerMap)
{
}

// ---- Questions for the stage layer. Without one, each gives the root's answer.

bool CSimdTranslator::SamplerNeedsReturnConversion(uint32_t sampler) const
{
    // The null test short-circuits, so without an owner the sampler number is never looked at and
    // the answer is false.
    return m_owner && m_owner->SamplerNeedsReturnConversion(sampler);
}
uint32_t CSimdTranslator::GetSamplerYuvStandard(uint32_t sampler) const
{
    return m_owner ? m_owner->GetSamplerYuvStandard(sampler) : 0;
}
uint32_t CSimdTranslator::GetSamplerReturnSwizzleMode(uint32_t sampler) const
{
    return m_owner ? m_owner->GetSamplerReturnSwizzleMode(sampler) : 0;
}
bool CSimdTranslator::UsesSamplerSecondResponse(uint32_t sampler) const
{
    return m_owner && m_owner->UsesSamplerSecondResponse(sampler);
}
uint32_t CSimdTranslator::GetSamplerSecondResponseMode(uint32_t sampler) const
{
    return m_owner ? m_owner->GetSamplerSecondResponseMode(sampler) : 0;
}
bool CSimdTranslator::IgnoresSamplerLevelOfDetail(uint32_t sampler) const
{
    return m_owner && m_owner->IgnoresSamplerLevelOfDetail(sampler);
}
bool CSimdTranslator::FlipsVerticalAxis() const
{
    return m_owner && m_owner->FlipsVerticalAxis();
}
const CShaderSamplerDecl* CSimdTranslator::GetStageSamplerDeclarations() const
{
    return m_owner ? m_owner->GetStageSamplerDeclarations() : nullptr;
}
bool CSimdTranslator::UsesAlternateCompareSampling() const
{
    return m_owner && m_owner->UsesAlternateCompareSampling();
}
uint32_t CSimdTranslator::GetPixelInputMode(uint32_t input) const
{
    return m_owner ? m_owner->GetPixelInputMode(input) : 0;
}
void CSimdTranslator::MapPixelInput(uint32_t input, uint32_t& first, uint32_t& second) const
{
    // Both outputs are written on the path without an owner too, as the identity mapping: input 3
    // gives first = 3 and second = 3.
    if (m_owner)
        m_owner->MapPixelInput(input, first, second);
    else
        first = second = input;
}
bool CSimdTranslator::IsOutputIndexed(uint32_t output) const
{
    return m_owner && m_owner->IsOutputIndexed(output);
}
bool CSimdTranslator::TestInputElementFlag(uint32_t element) const
{
    return m_owner && m_owner->TestInputElementFlag(element);
}
uint32_t CSimdTranslator::GetMaxIndexedInputRegisterNum() const
{
    return m_owner ? m_owner->GetMaxIndexedInputRegisterNum() : 0;
}
uint32_t CSimdTranslator::GetNumIndexedInputRegisters() const
{
    return m_owner ? m_owner->GetNumIndexedInputRegisters() : 0;
}
uint32_t CSimdTranslator::GetInputCount() const
{
    return m_owner ? m_owner->GetInputCount() : 0;
}
uint32_t CSimdTranslator::GetPatchConstantCount() const
{
    return m_owner ? m_owner->GetPatchConstantCount() : 0;
}
uint32_t CSimdTranslator::GetPatchConstantSpan() const
{
    return m_owner ? m_owner->GetPatchConstantSpan() : 0;
}
uint32_t CSimdTranslator::GetOutputCount() const
{
    return m_owner ? m_owner->GetOutputCount() : 0;
}
bool CSimdTranslator::IsInputDeclared(uint32_t input) const
{
    return m_owner && m_owner->IsInputDeclared(input);
}
bool CSimdTranslator::IsPatchConstantDeclared(uint32_t input) const
{
    return m_owner && m_owner->IsPatchConstantDeclared(input);
}
bool CSimdTranslator::IsOutputDeclared(uint32_t output) const
{
    return m_owner && m_owner->IsOutputDeclared(output);
}
bool CSimdTranslator::ReadsIndexedInputsFromMemory() const
{
    return m_owner && m_owner->ReadsIndexedInputsFromMemory();
}
bool CSimdTranslator::DelegatesTrailingOutputs() const
{
    return m_owner && m_owner->DelegatesTrailingOutputs();
}
bool CSimdTranslator::IsMainFunction() const
{
    // The test is inverted compared with the other yes/no questions: code without an owner counts
    // as the main function, so the fallback is true.
    return !m_owner || m_owner->IsMainFunction();
}
uint32_t CSimdTranslator::GetCurrentFunctionId() const
{
    return m_owner ? m_owner->GetCurrentFunctionId() : 0;
}
bool CSimdTranslator::IsReturnLeftToStage() const
{
    return m_owner && m_owner->IsReturnLeftToStage();
}
uint32_t CSimdTranslator::AllocateLabelNumber()
{
    // The fallback here is g_cNoLabel, while the label getters further down fall back to 0.
    return m_owner ? m_owner->AllocateLabelNumber() : g_cNoLabel;
}
ErrorCode CSimdTranslator::CheckLabelLimit()
{
    // Label bookkeeping lives in the owner, so there is no neutral answer here. Reporting success
    // would let the caller go on as if a limit had been checked.
    return m_owner ? m_owner->CheckLabelLimit() : TARN_FAIL("no owner keeps the labels");
}
ErrorCode CSimdTranslator::RegisterInterfaceCall(const CIRInstruction& call, uint32_t& label)
{
    // On the failure path `label` is left as the caller passed it, so it may be read only after
    // the status has been tested.
    return m_owner ? m_owner->RegisterInterfaceCall(call, label) : TARN_FAIL("no owner keeps the call sites");
}
ErrorCode CSimdTranslator::PushLoopLabels()
{
    return m_owner ? m_owner->PushLoopLabels() : TARN_FAIL("no owner keeps the labels");
}
ErrorCode CSimdTranslator::PopLoopLabels()
{
    return m_owner ? m_owner->PopLoopLabels() : TARN_FAIL("no owner keeps the labels");
}
ErrorCode CSimdTranslator::GetFunctionLabel(uint32_t function, uint32_t& label)
{
    // As with RegisterInterfaceCall, `label` is not written when there is no owner.
    return m_owner ? m_owner->GetFunctionLabel(function, label) : TARN_FAIL("no owner keeps the labels");
}
uint32_t CSimdTranslator::GetLoopHeadLabel() const
{
    return m_owner ? m_owner->GetLoopHeadLabel() : 0;
}
uint32_t CSimdTranslator::GetLoopLatchLabel() const
{
    return m_owner ? m_owner->GetLoopLatchLabel() : 0;
}
uint32_t CSimdTranslator::GetExitLabel() const
{
    return m_owner ? m_owner->GetExitLabel() : 0;
}
uint32_t CSimdTranslator::GetFlowLabelA(CIRInstructionList& block)
{
    return m_owner ? m_owner->GetFlowLabelA(block) : 0;
}
uint32_t CSimdTranslator::GetFlowLabelB(CIRInstructionList& block)
{
    return m_owner ? m_owner->GetFlowLabelB(block) : 0;
}
uint32_t CSimdTranslator::GetFlowLabelC(CIRInstructionList& block)
{
    return m_owner ? m_owner->GetFlowLabelC(block) : 0;
}
uint32_t CSimdTranslator::GetFlowLabelD(CIRInstructionList& block)
{
    return m_owner ? m_owner->GetFlowLabelD(block) : 0;
}
ErrorCode CSimdTranslator::FlowHookA()
{
    // Without an owner there is no hook to run, so this is not a TARN_FAIL as in the label calls;
    // the answer is the flagless status ErrorCode{0}. The other three hooks do the same.
    return m_owner ? m_owner->FlowHookA() : ErrorCode{0};
}
ErrorCode CSimdTranslator::FlowHookB()
{
    return m_owner ? m_owner->FlowHookB() : ErrorCode{0};
}
ErrorCode CSimdTranslator::FlowHookC()
{
    return m_owner ? m_owner->FlowHookC() : ErrorCode{0};
}
ErrorCode CSimdTranslator::FlowHookD()
{
    return m_owner ? m_owner->FlowHookD() : ErrorCode{0};
}
uint32_t CSimdTranslator::GetIndexedTemporaryWriteCount() const
{
    return m_owner ? m_owner->GetIndexedTemporaryWriteCount() : 0;
}
uint32_t CSimdTranslator::GetIndexedOutputWriteCount() const
{
    return m_owner ? m_owner->GetIndexedOutputWriteCount() : 0;
}
uint32_t CSimdTranslator::GetScratchAccessCount() const
{
    return m_owner ? m_owner->GetScratchAccessCount() : 0;
}
void CSimdTranslator::CountIndexedTemporaryWrite()
{
    // Without an owner the event is dropped, which agrees with GetIndexedTemporaryWriteCount
    // answering 0 in that case.
    if (m_owner)
        m_owner->CountIndexedTemporaryWrite();
}
void CSimdTranslator::CountIndexedOutputWrite()
{
    if (m_owner)
        m_owner->CountIndexedOutputWrite();
}
void CSimdTranslator::CountScratchAccess()
{
    if (m_owner)
        m_owner->CountScratchAccess();
}
uint32_t CSimdTranslator::GetMaxConditionalDepth() const
{
    return m_owner ? m_owner->GetMaxConditionalDepth() : 0;
}
uint32_t CSimdTranslator::GetMaxLoopDepth() const
{
    return m_owner ? m_owner->GetMaxLoopDepth() : 0;
}
void CSimdTranslator::RecordConditionalDepth(uint32_t depth)
{
    // ApplyNesting passes the depth with the new opener already counted, so the first IF at top
    // level arrives here as 1.
    if (m_owner)
        m_owner->RecordConditionalDepth(depth);
}
void CSimdTranslator::RecordLoopDepth(uint32_t depth)
{
    if (m_owner)
        m_owner->RecordLoopDepth(depth);
}
uint32_t CSimdTranslator::GetMaxInputNumber() const
{
    return m_owner ? m_owner->GetMaxInputNumber() : 0;
}
uint32_t CSimdTranslator::GetMaxOutputNumber() const
{
    return m_owner ? m_owner->GetMaxOutputNumber() : 0;
}
ErrorCode CSimdTranslator::NoteDiscard()
{
    // This fails instead of dropping the note, because the early-out after an outermost construct
    // is emitted by the owner, and a discard it never heard of would be lost.
    return m_owner ? m_owner->NoteDiscard() : TARN_FAIL("no stage to tell of the discard");
}
bool CSimdTranslator::IsDiscardUsed() const
{
    return m_owner && m_owner->IsDiscardUsed();
}

// ---- Dispatch

const CSimdTranslator::SDispatchRow* CSimdTranslator::FindDispatchRow(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    using enum NESTING;
    using enum ROUTE;
    using S = CSimdTranslator;
    // In opcode order. The loops with a stack and the probes are served by the dispatcher around their handlers.
    static constexpr SDispatchRow g_cRows[] = {
        {IF_CMP_F32, HANDLER, &S::TranslateCompareFlow, OPEN_CONDITIONAL},
        {IF_CMP_I32, HANDLER, &S::TranslateCompareFlow, OPEN_CONDITIONAL},
        {IF_CMP_U32, HANDLER, &S::TranslateCompareFlow, OPEN_CONDITIONAL},
        {IF, HANDLER, &S::TranslateConditionalFlow, OPEN_CONDITIONAL},
        {ELSE, HANDLER, &S::TranslateFlowControl, KEEP},
        {END_IF, HANDLER, &S::TranslateFlowControl, CLOSE_CONDITIONAL},
        {LOOP, HANDLER, &S::TranslateFlowControl, OPEN_LOOP},
        {END_LOOP, HANDLER, &S::TranslateFlowControl, CLOSE_LOOP},
        {CONTINUE, HANDLER, &S::TranslateFlowControl, KEEP},
        {CONTINUE_IF, HANDLER, &S::TranslateConditionalFlow, KEEP},
        {BREAK, HANDLER, &S::TranslateFlowControl, KEEP},
        {BREAK_IF, HANDLER, &S::TranslateConditionalFlow, KEEP},
        {BREAK_CMP_F32, HANDLER, &S::TranslateCompareFlow, KEEP},
        {CALL, HANDLER, &S::TranslateFlowControl, KEEP},
        {LABEL, HANDLER, &S::TranslateFlowControl, KEEP},
        {RETURN, HANDLER, &S::TranslateFlowControl, KEEP},
        {RETURN_IF, HANDLER, &S::TranslateConditionalFlow, KEEP},
        {SWITCH, HANDLER, &S::TranslateSwitch, KEEP},
        {DEFAULT, HANDLER, &S::TranslateDefault, KEEP},
        {WHILE, WHILE_BEGIN, nullptr, OPEN_LOOP},
        {END_WHILE, WHILE_END, nullptr, CLOSE_LOOP},
        {DO, HANDLER, &S::TranslateFlowControl, OPEN_LOOP},
        {UNTIL, HANDLER, &S::TranslateConditionalFlow, CLOSE_LOOP},
        {COUNTED_LOOP, COUNTED_BEGIN, nullptr, OPEN_LOOP},
        {END_COUNTED_LOOP, COUNTED_END, nullptr, CLOSE_LOOP},
        {RETURN_ROUTINE, HANDLER, &S::TranslateFlowControl, KEEP},
        {SAMPLE_EXTRA_RESPONSE, HANDLER, &S::TranslateSample, KEEP},
        {SAMPLE_COUNT_F32, HANDLER, &S::TranslateSampleInfo, KEEP},
        {SAMPLE_COUNT_U32, HANDLER, &S::TranslateSampleInfo, KEEP},
        {SAMPLE_POSITION, HANDLER, &S::TranslateSamplePosition, KEEP},
        {SYNC, HANDLER, &S::TranslateSync, KEEP},
        {SYNC_VOTE, HANDLER, &S::TranslateSync, KEEP},
        {END, NOTHING, nullptr, KEEP},
        {PROBE_STORE_TIME, PROBE, nullptr, KEEP},
        {PROBE_ACCUMULATE_TIME, PROBE, nullptr, KEEP},
        {PROBE_AUX_TIME, PROBE, nullptr, KEEP},
        {PROBE_STORE_LANE_MASK, PROBE, nullptr, KEEP},
        {PROBE_INCREMENT, PROBE, nullptr, KEEP},
        {BEGIN_ORDERED_ACCESS, NOTHING, nullptr, KEEP},
    };
    // The binary search below relies on this order, so a row added in the wrong place stops the
    // build instead of making an opcode unfindable. Equal neighbours pass the check; of two rows
    // with one opcode the search would return the first.
    static_assert(std::ranges::is_sorted(g_cRows, {}, &SDispatchRow::opcode));

    // lower_bound gives the first row whose opcode is not less than the one sought. For an opcode
    // that falls between two rows that is the next row, and past the last row it is the end, hence
    // the end test before the comparison. The returned pointer stays valid because the table is
    // static.
    const SDispatchRow* row = std::ranges::lower_bound(g_cRows, opcode, {}, &SDispatchRow::opcode);
    return row != std::end(g_cRows) && row->opcode == opcode ? row : nullptr;
}

// Keeps the two depth counters in step with the structure of the IL. For IF, LOOP, END_LOOP,
// END_IF the pair (conditional, loop) goes (1,0), (1,1), (1,0), (0,0). The counters are unsigned
// and start at 0, so a closer must follow its opener. SWITCH has a KEEP row and counts towards
// neither depth.
void CSimdTranslator::ApplyNesting(NESTING nesting)
{
    // Depths change before the handler runs, so that the handler and the stage layer see the depth with an opener and
    // without a closer.
    switch (nesting)
    {
    case NESTING::KEEP: break;
    // The increment comes first, so the recorded depth includes this opener; closers record
    // nothing, since they can't set a new maximum.
    case NESTING::OPEN_CONDITIONAL: RecordConditionalDepth(++m_conditionalNesting); break;
    case NESTING::CLOSE_CONDITIONAL: --m_conditionalNesting; break;
    case NESTING::OPEN_LOOP: RecordLoopDepth(++m_loopNesting); break;
    case NESTING::CLOSE_LOOP: --m_loopNesting; break;
    }
}

// Ends a while or counted loop by finding the instruction that opened it, whose operands the end
// handler may need. With WHILE at index 5 and COUNTED_LOOP at 9 inside it, the counted end pops 9
// from its own stack and the while end later pops 5 from the other. LOOP and DO push nothing and
// do not come through here.
ErrorCode CSimdTranslator::EndStructure(CSmallStack<uint32_t>& structures, const CShaderInstructionList& list,
                                        const CShaderInstruction& il, bool isCounted, CIRInstructionList& block)
{
    // Guards the Pop below: an end needs an open loop of the same kind, and an open loop of the
    // other kind does not count, because the stacks are separate.
    TARN_REQUIRE(!structures.IsEmpty());
    const CShaderInstruction* opening = list.GetAt(structures.Pop());
    // The index has already been popped at this point, so the stack stays in step with the loop
    // depth even though no loop end is emitted.
    if (!opening)
        return ErrorCode{0};
    return isCounted ? TranslateCountedLoopEnd(il, *opening, block) : TranslateWhileLoopEnd(il, *opening, block);
}

ErrorCode CSimdTranslator::Dispatch(const SDispatchRow& row, uint32_t index, const CShaderInstructionList& list,
                                    const CShaderInstruction& il, CIRInstructionList& block)
{
    // The change is not undone when the handler fails, so after an error the depths still include
    // this instruction's effect.
    ApplyNesting(row.nesting);
    switch (row.route)
    {
    // The row holds a pointer to a virtual member, so the call reaches the override of the actual
    // translator class. Rows with another route hold a null handler and must not come here.
    case ROUTE::HANDLER: return (this->*row.handler)(il, block);
    // The IL index is pushed for EndStructure to look up later. Pushing first means that a failed
    // allocation returns before any code of the loop is emitted.
    case ROUTE::WHILE_BEGIN: TARN_TRY_ALLOC(m_testedLoops.Push(index)); return TranslateWhileLoopBegin(il, block);
    case ROUTE::WHILE_END: return EndStructure(m_testedLoops, list, il, false, block);
    case ROUTE::COUNTED_BEGIN: TARN_TRY_ALLOC(m_countedLoops.Push(index)); return TranslateCountedLoopBegin(il, block);
    case ROUTE::COUNTED_END: return EndStructure(m_countedLoops, list, il, true, block);
    // The five probe opcodes share this one call with the same constants; what distinguishes them
    // travels in `il`.
    case ROUTE::PROBE: return TranslateProbeInstruction(il, 1, 0, il.GetProfileInstructionIndex(), block);
    // END and BEGIN_ORDERED_ACCESS are accepted without emitting anything, unlike an opcode
    // without a row, which is an error.
    case ROUTE::NOTHING: return ErrorCode::Ok();
    }
    // The switch has no default label, which lets a compiler warn when a new route is not handled;
    // this line is reached only by a value outside the enumeration.
    return TARN_FAIL("a dispatch route that does not exist");
}

ErrorCode CSimdTranslator::FinishTopLevelConstruct(CIRInstructionList& block)
{
    // The scope is not named again, but emitters work in the translator's current scope, so it has
    // to stay open until the owner's call returns. It takes a null instruction because the
    // early-out belongs to no single IL instruction.
    CEmitScope scope(*m_simdRegisterMap, *this, block, nullptr);
    return m_owner ? m_owner->EmitDiscardEarlyOut(block) : ErrorCode::Ok();
}

ErrorCode CSimdTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list, CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    const SDispatchRow* row = FindDispatchRow(il->GetOpcode());
    // An unknown opcode is refused before Dispatch runs, so neither the depths nor the loop stacks
    // have changed.
    if (!row)
        return TARN_FAIL("no translation for the IL opcode");
    TARN_TRY(Dispatch(*row, index, list, *il, block));

    // The depths are tested after Dispatch, when the closer has been counted and its code is
    // already in the block. In IF, LOOP, END_LOOP, END_IF nothing happens at END_LOOP, where the
    // conditional depth is still 1; END_IF brings both to 0 and finishes the construct. Without
    // the closer test, a plain SYNC at top level would also trigger the early-out.
    const bool closesConstruct = row->nesting == NESTING::CLOSE_CONDITIONAL || row->nesting == NESTING::CLOSE_LOOP;
    if (closesConstruct && m_conditionalNesting == 0 && m_loopNesting == 0)
        return FinishTopLevelConstruct(block);
    return ErrorCode::Ok();
}

// ---- Operand tokens and the per-instruction reset

const SShaderDestinationRegisterToken& CSimdTranslator::GetDestinationToken(const CShaderInstruction& il, uint32_t index)
{
    // Indices 0 to 3 are read directly, even past the instruction's count; only from 4 on does the
    // count decide. Index 5 of six destinations stays 5, while index 5 of two falls back to 0.
    return il.GetDestinationRegister(index < 4 || index < il.GetDestinationCount() ? index : 0);
}

const SShaderSourceRegisterToken& CSimdTranslator::GetSourceToken(const CShaderInstruction& il, uint32_t index)
{
    // The same rule with eight direct slots: index 7 is read even when there are three sources,
    // while index 9 is kept with ten sources and becomes 0 with three.
    return il.GetSourceRegister(index < 8 || index < il.GetSourceCount() ? index : 0);
}

bool CSimdTranslator::UsesOperandChannelRegisters() const
{
    const CShader* shader = GetShader();
    // GetShader is null when there is no owner; then no program data speaks against re-pointing.
    if (!shader)
        return true;
    // Flow control, predication, row-indexed constant buffers and code that a pass has expanded all read IL registers
    // after a write in ways that re-pointing the register would not follow.
    const SShaderProgramData& program = shader->GetProgramData();
    // One of these flags is enough to turn re-pointing off for the whole shader, not just for the
    // instructions concerned.
    const bool needsOperandAddressing =
        program.hasFlowControl || program.hasPredication || program.indexesConstantBufferRows || program.hasExpandedCode;
    return !needsOperandAddressing && !shader->HasFlaggedSubFunction();
}

// Keeps a re-pointed IL register from being overwritten. After an add whose r0.x was re-pointed at
// the register of destination 0, channel x, a following multiply into r1.x would compute into that
// same register and destroy r0.x; dropping the mapping makes it take a fresh one.
void CSimdTranslator::InvalidateOperandRegisters(const CShaderInstruction& il)
{
    // Without re-pointing, no IL register shares a destination-channel register, so the mappings
    // can be kept and reused.
    if (!UsesOperandChannelRegisters())
        return;
    // The count comes from the opcode's header, and all four channels are dropped whatever the
    // write mask says. One destination in a 32-lane program takes 1 * 2 * 4 = 8 calls; the two
    // caps limit the loops to 4 * 2 * 4 = 32.
    const uint32_t destinations = std::min(GetOpcodeDestinationCount(il.GetHeader()), 4u);
    const uint32_t instances = std::min(m_simdRegisterMap->GetInstanceCount(), 2u);
    for (uint32_t destination = 0; destination < destinations; ++destination)
        for (uint32_t instance = 0; instance < instances; ++instance)
            for (uint32_t channel = 0; channel < 4; ++channel)
                m_simdRegisterMap->InvalidateDestinationChannel(destination, channel, instance);
}

SHADER_RESOURCE_TYPE CSimdTranslator::GetResourceOperandType(const CShaderInstruction& il,
                                                             const SShaderSourceRegisterToken& token) const
{
    // With an indirect register the token's number alone does not settle which resource is read,
    // so its declaration could be that of another one. The declaration lookup is pure virtual at
    // this level and is answered by a derived class.
    return token.hasIndirectRegister != 0 ? il.GetResourceType() : GetResourceDeclType(token.number);
}

} // namespace TARN
