// The first vec4 level: its questions to the owning stage layer, and the dispatcher from IL opcode to group handler.
#include "translate/vec4/vec4_translator.h"

#include "il/instruction_list.h"

#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{

// Turns one IL instruction at a time into IR: TranslateInstruction fetches the instruction at an
// index, updates the nesting counters and calls the handler that appends to the block. Loops with
// a tested or counted head go through BeginStructure and EndStructure, which remember the opening
// index on a stack; other handled opcodes go through a sorted table. Instructions must therefore
// arrive in program order, since an end uses what its begin left behind. Labels, counts and
// declarations are not kept here but forwarded to the owner. The constructor stores plain pointers
// to the owner and the register map and never frees them, so both must outlive the translator.
CVec4Translator::CVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                                 CInstructionTranslator& owner, CVec4RegisterMap& registerMap)
    : CInstructionTranslator(workarounds, platform, executionWidth, registerMap), m_owner(&owner), m_vec4RegisterMap(&registerMap)
{
}

// ---- Questions for the stage layer. A translator made without one answers as the root does, but that it lets the
// label operations succeed.

SHADER_RESOURCE_TYPE CVec4Translator::GetResourceDeclType(uint32_t resource) const
{
    return m_owner ? m_owner->GetResourceDeclType(resource) : SHADER_RESOURCE_TYPE::NONE;
}

// The declaration is looked up by `token.number`, which is used only for a direct register. With
// an indirect register the number alone doesn't settle which resource is meant, so the type comes
// from the instruction and the owner isn't asked.
SHADER_RESOURCE_TYPE CVec4Translator::GetResourceOperandType(const CShaderInstruction& il,
                                                             const SShaderSourceRegisterToken& token) const
{
    return token.hasIndirectRegister != 0 ? il.GetResourceType() : GetResourceDeclType(token.number);
}

uint32_t CVec4Translator::GetInputCount() const
{
    return m_owner ? m_owner->GetInputCount() : 0;
}

// Unlike the counts, the answer without an owner is the number itself, so input 3 has place 3. A
// fallback of 0 would put every input in the same place.
uint32_t CVec4Translator::GetInputPlace(uint32_t number) const
{
    return m_owner ? m_owner->GetInputPlace(number) : number;
}

uint32_t CVec4Translator::GetOutputCount() const
{
    return m_owner ? m_owner->GetOutputCount() : 0;
}

uint32_t CVec4Translator::GetCurrentFunctionId() const
{
    return m_owner ? m_owner->GetCurrentFunctionId() : 0;
}

uint32_t CVec4Translator::GetLoopHeadLabel() const
{
    return m_owner ? m_owner->GetLoopHeadLabel() : 0;
}

uint32_t CVec4Translator::GetLoopLatchLabel() const
{
    return m_owner ? m_owner->GetLoopLatchLabel() : 0;
}

uint32_t CVec4Translator::GetExitLabel() const
{
    return m_owner ? m_owner->GetExitLabel() : 0;
}

// Reads back what CountIndexedTemporaryWrite adds up in the owner. Without an owner the count
// calls do nothing and this stays 0, so the two agree.
uint32_t CVec4Translator::GetIndexedTemporaryWriteCount() const
{
    return m_owner ? m_owner->GetIndexedTemporaryWriteCount() : 0;
}

uint32_t CVec4Translator::GetIndexedOutputWriteCount() const
{
    return m_owner ? m_owner->GetIndexedOutputWriteCount() : 0;
}

uint32_t CVec4Translator::GetScratchAccessCount() const
{
    return m_owner ? m_owner->GetScratchAccessCount() : 0;
}

uint32_t CVec4Translator::GetMaxConditionalDepth() const
{
    return m_owner ? m_owner->GetMaxConditionalDepth() : 0;
}

uint32_t CVec4Translator::GetMaxLoopDepth() const
{
    return m_owner ? m_owner->GetMaxLoopDepth() : 0;
}

// A result of 0 has two readings: the owner's highest number is 0, or there is no owner. The same
// holds for GetMaxOutputNumber.
uint32_t CVec4Translator::GetMaxInputNumber() const
{
    return m_owner ? m_owner->GetMaxInputNumber() : 0;
}

uint32_t CVec4Translator::GetMaxOutputNumber() const
{
    return m_owner ? m_owner->GetMaxOutputNumber() : 0;
}

bool CVec4Translator::IsOutputIndexed(uint32_t output) const
{
    return m_owner && m_owner->IsOutputIndexed(output);
}

bool CVec4Translator::IsOutputDeclared(uint32_t output) const
{
    return m_owner && m_owner->IsOutputDeclared(output);
}

bool CVec4Translator::IsMainFunction() const
{
    // The test is turned round against the other yes-or-no questions: with no owner the answer is
    // true. The `||` also stops before the call when the pointer is null.
    return !m_owner || m_owner->IsMainFunction();
}

uint32_t CVec4Translator::AllocateLabelNumber()
{
    return m_owner ? m_owner->AllocateLabelNumber() : g_cNoLabel;
}

ErrorCode CVec4Translator::CheckLabelLimit()
{
    return m_owner ? m_owner->CheckLabelLimit() : ErrorCode::Ok();
}

// This class keeps no stack of loop labels. Push, pop, GetLoopHeadLabel and GetLoopLatchLabel all
// go to the same owner, so a handler that pushes here reads its labels back through those getters.
ErrorCode CVec4Translator::PushLoopLabels()
{
    return m_owner ? m_owner->PushLoopLabels() : ErrorCode::Ok();
}

ErrorCode CVec4Translator::PopLoopLabels()
{
    return m_owner ? m_owner->PopLoopLabels() : ErrorCode::Ok();
}

ErrorCode CVec4Translator::GetFunctionLabel(uint32_t function, uint32_t& label)
{
    // Without an owner `label` isn't written although the status is success, so a caller must give
    // it a value before the call.
    return m_owner ? m_owner->GetFunctionLabel(function, label) : ErrorCode::Ok();
}

void CVec4Translator::CountIndexedTemporaryWrite()
{
    if (m_owner)
        m_owner->CountIndexedTemporaryWrite();
}

void CVec4Translator::CountIndexedOutputWrite()
{
    if (m_owner)
        m_owner->CountIndexedOutputWrite();
}

void CVec4Translator::CountScratchAccess()
{
    if (m_owner)
        m_owner->CountScratchAccess();
}

// Hands the depth on as it stands. No maximum is compared or stored at this level, so each call
// reaches the owner, also one with a smaller depth than an earlier one.
void CVec4Translator::RecordConditionalDepth(uint32_t depth)
{
    if (m_owner)
        m_owner->RecordConditionalDepth(depth);
}

void CVec4Translator::RecordLoopDepth(uint32_t depth)
{
    if (m_owner)
        m_owner->RecordLoopDepth(depth);
}

// ---- Dispatch

const CVec4Translator::SDispatchRow* CVec4Translator::FindDispatchRow(IL_OPCODE opcode)
{
    using enum IL_OPCODE;
    using enum NESTING;
    using V = CVec4Translator;
    // In opcode order. The structure begins and ends, the end of the program and the probe markers are not handlers of
    // this table: the dispatcher serves them itself.
    static constexpr SDispatchRow g_cRows[] = {
        {MOV, &V::TranslateUnaryGroup, KEEP},
        {MOV_I32, &V::TranslateUnaryGroup, KEEP},
        {MOV_U32, &V::TranslateUnaryGroup, KEEP},
        {MOV_F32, &V::TranslateUnaryGroup, KEEP},
        {SELECT_CMP_F32, &V::TranslateCompareSelect, KEEP},
        {SELECT_CMP_I32, &V::TranslateCompareSelect, KEEP},
        {SELECT_CMP_U32, &V::TranslateCompareSelect, KEEP},
        {SELECT, &V::TranslateSelectByTest, KEEP},
        {BUILD_VECTOR, &V::TranslateGatherChannels, KEEP},
        {ADD_F32, &V::TranslateBinaryGroup, KEEP},
        {ACOS_F32, &V::TranslateMathGroup, KEEP},
        {ASIN_F32, &V::TranslateMathGroup, KEEP},
        {ATAN_F32, &V::TranslateMathGroup, KEEP},
        {CLAMP_F32, &V::TranslateClamp, KEEP},
        {COS_F32, &V::TranslateMathGroup, KEEP},
        {CROSS_F32, &V::TranslateDotCrossGroup, KEEP},
        {DIV_F32, &V::TranslateMathGroup, KEEP},
        {DOT2_F32, &V::TranslateDotCrossGroup, KEEP},
        {DOT3_F32, &V::TranslateDotCrossGroup, KEEP},
        {DOT4_F32, &V::TranslateDotCrossGroup, KEEP},
        {DOT_HOMOGENEOUS_F32, &V::TranslateDotCrossGroup, KEEP},
        {EXP2_F32, &V::TranslateMathGroup, KEEP},
        {EXP_E_F32, &V::TranslateMathGroup, KEEP},
        {FRACT_F32, &V::TranslateUnaryGroup, KEEP},
        {LERP_F32, &V::TranslateTernaryExtraGroup, KEEP},
        {LOG2_F32, &V::TranslateMathGroup, KEEP},
        {LOG_E_F32, &V::TranslateMathGroup, KEEP},
        {MAD_F32, &V::TranslateTernaryGroup, KEEP},
        {MAX_F32, &V::TranslateMinMax, KEEP},
        {MIN_F32, &V::TranslateMinMax, KEEP},
        {MUL_F32, &V::TranslateBinaryGroup, KEEP},
        {NORMALIZE2_F32, &V::TranslateNormalize, KEEP},
        {NORMALIZE3_F32, &V::TranslateNormalize, KEEP},
        {NORMALIZE4_F32, &V::TranslateNormalize, KEEP},
        {POW_F32, &V::TranslateMathGroup, KEEP},
        {RCP_F32, &V::TranslateMathGroup, KEEP},
        {ROUND_EVEN_F32, &V::TranslateUnaryExtraGroup, KEEP},
        {FLOOR_F32, &V::TranslateUnaryExtraGroup, KEEP},
        {CEIL_F32, &V::TranslateUnaryExtraGroup, KEEP},
        {TRUNC_F32, &V::TranslateUnaryExtraGroup, KEEP},
        {RSQ_F32, &V::TranslateMathGroup, KEEP},
        {SIGN_F32, &V::TranslateSign, KEEP},
        {SIN_F32, &V::TranslateMathGroup, KEEP},
        {COS_SIN_F32, &V::TranslateMathGroup, KEEP},
        {SINCOS_F32, &V::TranslateMathGroup, KEEP},
        {SQRT_F32, &V::TranslateMathGroup, KEEP},
        {TAN_F32, &V::TranslateMathGroup, KEEP},
        {ADD_I32, &V::TranslateBinaryGroup, KEEP},
        {DIVREM_I32, &V::TranslateMathGroup, KEEP},
        {MAD_I32, &V::TranslateTernaryGroup, KEEP},
        {MAX_I32, &V::TranslateMinMax, KEEP},
        {MIN_I32, &V::TranslateMinMax, KEEP},
        {CLAMP_I32, &V::TranslateClamp, KEEP},
        {MUL_WIDE_I32, &V::TranslateTwoResultGroup, KEEP},
        {NEG_I32, &V::TranslateUnaryGroup, KEEP},
        {SUB_U32, &V::TranslateBinaryGroup, KEEP},
        {DIVREM_U32, &V::TranslateMathGroup, KEEP},
        {MAD_U32, &V::TranslateTernaryGroup, KEEP},
        {MAX_U32, &V::TranslateMinMax, KEEP},
        {MIN_U32, &V::TranslateMinMax, KEEP},
        {CLAMP_U32, &V::TranslateClamp, KEEP},
        {MUL_WIDE_U32, &V::TranslateTwoResultGroup, KEEP},
        {COUNT_LEADING_ZEROS, &V::TranslateUnsignedUnaryGroup, KEEP},
        {COUNT_TRAILING_ZEROS, &V::TranslateUnsignedUnaryGroup, KEEP},
        {F32_TO_I32, &V::TranslateUnaryGroup, KEEP},
        {F32_TO_U32, &V::TranslateUnaryGroup, KEEP},
        {I32_TO_F32, &V::TranslateUnaryGroup, KEEP},
        {U32_TO_F32, &V::TranslateUnaryGroup, KEEP},
        {BITCAST_I32, &V::TranslateConvertGroup, KEEP},
        {BITCAST_U32, &V::TranslateConvertGroup, KEEP},
        {BITCAST_F32, &V::TranslateConvertGroup, KEEP},
        {AND, &V::TranslateBinaryGroup, KEEP},
        {NOT, &V::TranslateUnaryGroup, KEEP},
        {OR, &V::TranslateBinaryGroup, KEEP},
        {ASR, &V::TranslateBinaryGroup, KEEP},
        {SHL, &V::TranslateBinaryGroup, KEEP},
        {SHR, &V::TranslateBinaryGroup, KEEP},
        {XOR, &V::TranslateBinaryGroup, KEEP},
        {CMP_F32, &V::TranslateBinaryGroup, KEEP},
        {CMP_I32, &V::TranslateBinaryGroup, KEEP},
        {CMP_U32, &V::TranslateBinaryGroup, KEEP},
        {IF_CMP_F32, &V::TranslateCompareTest, OPEN_CONDITIONAL},
        {IF_CMP_I32, &V::TranslateCompareTest, OPEN_CONDITIONAL},
        {IF_CMP_U32, &V::TranslateCompareTest, OPEN_CONDITIONAL},
        {IF, &V::TranslateValueTest, OPEN_CONDITIONAL},
        {ELSE, &V::TranslateFlowControl, KEEP},
        {END_IF, &V::TranslateFlowControl, CLOSE_CONDITIONAL},
        {LOOP, &V::TranslateFlowControl, OPEN_LOOP},
        {END_LOOP, &V::TranslateFlowControl, CLOSE_LOOP},
        {CONTINUE, &V::TranslateFlowControl, KEEP},
        {CONTINUE_IF, &V::TranslateValueTest, KEEP},
        {BREAK, &V::TranslateFlowControl, KEEP},
        {BREAK_IF, &V::TranslateValueTest, KEEP},
        {BREAK_CMP_F32, &V::TranslateCompareTest, KEEP},
        {CALL, &V::TranslateFlowControl, KEEP},
        {LABEL, &V::TranslateFlowControl, KEEP},
        {RETURN, &V::TranslateFlowControl, KEEP},
        {SWITCH, &V::TranslateSwitch, KEEP},
        {DEFAULT, &V::TranslateSwitchDefault, KEEP},
        {DO, &V::TranslateFlowControl, OPEN_LOOP},
        {UNTIL, &V::TranslateValueTest, CLOSE_LOOP},
        {LOAD_TEXEL, &V::TranslateSample, KEEP},
        {SAMPLE_GRAD, &V::TranslateDerivativeSample, RECORD_CONDITIONAL},
        {SAMPLE_LOD, &V::TranslateSample, KEEP},
        {SAMPLE_CMP_LOD_ZERO, &V::TranslateSample, KEEP},
        {SAMPLE_CMP_LOD, &V::TranslateResourceForward, KEEP},
        {SAMPLE_PROJ_LOD, &V::TranslateSample, KEEP},
        {SAMPLE_PROJ_CMP_LOD, &V::TranslateResourceForward, KEEP},
        {RESOURCE_SIZE_F32, &V::TranslateResourceQuery, KEEP},
        {RESOURCE_SIZE_U32, &V::TranslateResourceQuery, KEEP},
        {RESOURCE_SIZE_RCP_F32, &V::TranslateResourceQuery, KEEP},
        {SAMPLE_COUNT_F32, &V::TranslateSampleInfo, KEEP},
        {SAMPLE_COUNT_U32, &V::TranslateSampleInfo, KEEP},
        {SAMPLE_POSITION, &V::TranslateSamplePosition, KEEP},
        {LOAD_TEXEL_MS, &V::TranslateResourceForward, KEEP},
        {GATHER4, &V::TranslateSample, KEEP},
        {BUFFER_SIZE, &V::TranslateResourceQuery, KEEP},
        {SAMPLE_GRAD_CMP, &V::TranslateDerivativeSample, RECORD_CONDITIONAL},
        {LOAD_RAW, &V::TranslateBufferLoad, KEEP},
        {LOAD_STRUCTURED, &V::TranslateBufferLoad, KEEP},
        {GATHER4_CMP, &V::TranslateSample, KEEP},
        {GATHER4_OFFSET, &V::TranslateSample, KEEP},
        {GATHER4_OFFSET_CMP, &V::TranslateSample, KEEP},
        {RESOURCE_SIZE_MS_U32, &V::TranslateResourceQuery, KEEP},
    };
    // The binary search below is only right on rows in ascending order of the opcode's enum value,
    // not of its name. A row put in the wrong place stops the build here instead of making lookups
    // miss. Two rows with the same opcode would pass this check, and the search would then use the
    // first.
    static_assert(std::ranges::is_sorted(g_cRows, {}, &SDispatchRow::opcode));

    const SDispatchRow* row = std::ranges::lower_bound(g_cRows, opcode, {}, &SDispatchRow::opcode);
    // The search yields the first row whose opcode isn't smaller than the one asked for. For an
    // opcode without a row, that is the next greater row or the end, so the end must be ruled out
    // first and equality tested after it. The pointer refers to a static table and stays valid.
    return row != std::end(g_cRows) && row->opcode == opcode ? row : nullptr;
}

// Changes only the two counters and what the owner records; it appends no IR. The status is
// success in each case, so the callers' checks don't stop on it.
ErrorCode CVec4Translator::ApplyNesting(NESTING nesting)
{
    // The counters count without bounds; the stage layer keeps the deepest nesting, which the driver reads afterwards.
    switch (nesting)
    {
    case NESTING::KEEP: break;
    // The increment comes first so that the recorded depth includes the conditional being opened:
    // an IF at the top level records 1, and an IF inside it records 2.
    case NESTING::OPEN_CONDITIONAL: RecordConditionalDepth(++m_conditionalNesting); break;
    // Relies on an earlier OPEN_CONDITIONAL for the same construct. Nothing is recorded on the way
    // out, as the depth was already reported when it was reached.
    case NESTING::CLOSE_CONDITIONAL: --m_conditionalNesting; break;
    // Within two open conditionals, a SAMPLE_GRAD records 3 while the counter stays at 2. No
    // END_IF follows for the handler's own conditional, so raising the counter here would leave it
    // one too high for the rest of the program.
    case NESTING::RECORD_CONDITIONAL: RecordConditionalDepth(m_conditionalNesting + 1); break;
    // One counter serves all loop kinds: LOOP and DO reach it through their table rows, WHILE and
    // COUNTED_LOOP through BeginStructure. A COUNTED_LOOP inside a WHILE thus records depth 2.
    case NESTING::OPEN_LOOP: RecordLoopDepth(++m_loopNesting); break;
    case NESTING::CLOSE_LOOP: --m_loopNesting; break;
    }
    return ErrorCode::Ok();
}

ErrorCode CVec4Translator::BeginStructure(CSmallStack<uint32_t>& structures, uint32_t index, Handler handler,
                                          const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY(ApplyNesting(NESTING::OPEN_LOOP));
    // Only the index is kept, and EndStructure looks the instruction up again. The list must
    // therefore keep the same positions between a loop's begin and its end.
    TARN_TRY_ALLOC(structures.Push(index));
    return (this->*handler)(il, block);
}

// Pairs an end with the latest begin still open on the same stack. With loops of one kind opened
// at indices 4 and 9, the first end pops 9 and the second pops 4. The handler gets both
// instructions, the end first and then the opening.
ErrorCode CVec4Translator::EndStructure(CSmallStack<uint32_t>& structures, const CShaderInstructionList& list, EndHandler handler,
                                        const CShaderInstruction& il, CIRInstructionList& block)
{
    TARN_TRY(ApplyNesting(NESTING::CLOSE_LOOP));
    // Pop needs an entry, so an end without a begin of its kind fails here before the stack is
    // touched. The handler isn't called and nothing is appended.
    TARN_REQUIRE(!structures.IsEmpty());
    const CShaderInstruction* opening = list.GetAt(structures.Pop());
    TARN_REQUIRE(opening != nullptr);
    return (this->*handler)(il, *opening, block);
}

ErrorCode CVec4Translator::RefusePayloadDescriptor(const SRegisterReference& reference, const char* reason)
{
    // Starts as success because the test below reports in two ways: its return value says whether
    // the descriptor matches, and `status` carries an error met while finding out. A match fails
    // with `reason`; otherwise the status is passed on, so a false result alone doesn't mean
    // success.
    ErrorCode status = ErrorCode::Ok();
    if (IsSourceFileThreeOrFive(reference, status))
        return TARN_FAIL(reason);
    return status;
}

ErrorCode CVec4Translator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list, CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    // `il` starts as null and is dereferenced right below without a test, so the lookup has to
    // fill it or return a status that makes this line leave the method.
    TARN_TRY(list.GetInstructionAt(index, il));

    // The loop begins and ends below can't be table rows: a Handler takes only the instruction and
    // the block, while these also need the index or the list, and an end handler takes a second
    // instruction. They apply their nesting step inside BeginStructure and EndStructure.
    switch (const IL_OPCODE opcode = il->GetOpcode())
    {
    // WHILE and COUNTED_LOOP use separate stacks, so END_WHILE can't receive the opening of a
    // counted loop, or the reverse.
    case IL_OPCODE::WHILE: return BeginStructure(m_testedLoops, index, &CVec4Translator::TranslateTestedLoopBegin, *il, block);
    case IL_OPCODE::END_WHILE: return EndStructure(m_testedLoops, list, &CVec4Translator::TranslateTestedLoopEnd, *il, block);
    case IL_OPCODE::COUNTED_LOOP:
        return BeginStructure(m_countedLoops, index, &CVec4Translator::TranslateCountedLoopBegin, *il, block);
    case IL_OPCODE::END_COUNTED_LOOP:
        return EndStructure(m_countedLoops, list, &CVec4Translator::TranslateCountedLoopEnd, *il, block);
    // Appends nothing. The case is needed all the same, because END has no table row and would
    // fail in the default branch.
    case IL_OPCODE::END: return ErrorCode::Ok();
    // The probe markers of the timing points; the vec4 path has no marker of lanes or counts.
    case IL_OPCODE::PROBE_STORE_TIME:
    case IL_OPCODE::PROBE_ACCUMULATE_TIME:
    case IL_OPCODE::PROBE_AUX_TIME: return TranslateProbeInstruction(*il, 0, 0, il->GetProfileInstructionIndex(), block);
    default: {
        const SDispatchRow* row = FindDispatchRow(opcode);
        // A new IL opcode needs a row in the table or a case above; until then a program that
        // contains it stops here with a failure.
        if (!row)
            return TARN_FAIL("no translation for the IL opcode");
        // Runs before the handler, so a handler that reads GetConditionalNesting or GetLoopNesting
        // sees its own step applied: an IF finds itself counted, and an END_IF finds its
        // conditional already taken off.
        TARN_TRY(ApplyNesting(row->nesting));
        // The rows name methods of CVec4Translator, but a call through a pointer to a virtual
        // method still picks the override of the object's class. One table thus serves each
        // generation class.
        return (this->*row->handler)(*il, block);
    }
    }
}

} // namespace TARN
