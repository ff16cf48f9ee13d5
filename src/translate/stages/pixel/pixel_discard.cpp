// Discards. Every form ends in a compare whose destination is the live-pixel mask: the lanes where the discard condition
// does not hold stay alive. After a discard outside all flow the thread may end at once when no lane is left; a planner
// decides for each function how many discards are worth that test.
#include "compiler/shader/stages/pixel_shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "translate/stages/pixel/pixel_translator.h"

#include <optional>

namespace TARN
{

namespace
{

/// The condition under which a lane stays alive.
IL_COMPARISON NegateComparison(IL_COMPARISON comparison)
{
    // Example: a discard on a < b turns into a compare that keeps lanes where a >= b.
    switch (comparison)
    {
    case IL_COMPARISON::GREATER: return IL_COMPARISON::LESS_EQUAL;
    case IL_COMPARISON::EQUAL: return IL_COMPARISON::NOT_EQUAL;
    case IL_COMPARISON::GREATER_EQUAL: return IL_COMPARISON::LESS;
    case IL_COMPARISON::LESS: return IL_COMPARISON::GREATER_EQUAL;
    case IL_COMPARISON::LESS_EQUAL: return IL_COMPARISON::GREATER;
    // NOT_EQUAL lands here, and so do values that name no ordering, such as NONE and RESERVED_7.
    // TranslateDiscardOnCompare and TranslateDiscardOnTest check for those two only after the
    // compare has been emitted.
    default: return IL_COMPARISON::EQUAL;
    }
}

/// The compare of the sources' type.
IR_OPCODE DiscardCompareOpcode(IL_OPCODE opcode)
{
    // DISCARD_IF has no second source and is compared with zero bits for equality or inequality
    // alone, so the signedness of the integer compare makes no difference to it.
    switch (opcode)
    {
    case IL_OPCODE::DISCARD_CMP_I32: return IR_OPCODE::CMP_I32;
    case IL_OPCODE::DISCARD_CMP_U32:
    case IL_OPCODE::DISCARD_IF: return IR_OPCODE::CMP_U32;
    default: return IR_OPCODE::CMP_F32;
    }
}

bool IsLoopOpening(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::LOOP || opcode == IL_OPCODE::WHILE || opcode == IL_OPCODE::DO ||
           opcode == IL_OPCODE::COUNTED_LOOP;
}

bool IsDiscard(IL_OPCODE opcode)
{
    // Relies on the enum order: an opcode placed between these two values counts as a discard here
    // and in the plan.
    return opcode >= IL_OPCODE::DISCARD_CMP_F32 && opcode <= IL_OPCODE::DISCARD_CMP_ANY_F32;
}

/// A thread that writes views must run its stores for every pixel.
bool IsViewStore(IL_OPCODE opcode)
{
    return opcode == IL_OPCODE::STORE_TYPED || opcode == IL_OPCODE::STORE_RAW || opcode == IL_OPCODE::STORE_STRUCTURED;
}

/// Discards that come this many instructions before the end of a loop-free function are not worth the test.
constexpr uint32_t g_cEarlyOutDistance = 10;

/// The compares appended from `first` on write the live-pixel mask.
void MarkMaskCompares(CIRInstructionList& block, CIRInstruction* before)
{
    // A null `before` means the block was empty when the caller looked, so every instruction in it
    // is new.
    bool isAfter = before == nullptr;
    for (CIRInstruction& instruction : block)
    {
        if (isAfter && instruction.IsCompare())
            instruction.SetCompareFlag(true);
        // Updated after the test above, so `before` itself is left unmarked and marking begins
        // with the instruction that follows it.
        isAfter = isAfter || &instruction == before;
    }
}

} // namespace

// Two passes over the list: the first finds the last loop opening, the second counts the discards
// worth a test. Both ways to qualify are upper bounds on the index, so the counted discards are
// the first ones in list order. That is why a plain number is enough of a plan: NoteDiscard
// compares its running count with it and needs no list of positions.
ErrorCode CPixelShaderTranslator::PlanDiscardEarlyOut(const CShaderInstructionList& list)
{
    const uint32_t count = list.GetCount();
    std::optional<uint32_t> lastLoop;
    for (uint32_t index = 0; index < count; ++index)
    {
        const CShaderInstruction* il = list.GetAt(index);
        // The second pass dereferences the same entries without a check and depends on this one.
        TARN_REQUIRE(il);
        if (IsLoopOpening(il->GetOpcode()))
            lastLoop = index;
    }
    uint32_t counted = 0;
    bool isUnsuitable = false;
    for (uint32_t index = 0; index < count; ++index)
    {
        const IL_OPCODE opcode = list.GetAt(index)->GetOpcode();
        isUnsuitable = isUnsuitable || IsViewStore(opcode);
        // Example without a loop: with 30 instructions a discard at index 19 counts (30 > 29) and
        // one at index 20 does not (30 > 30). A loop opening at index 25 makes the discard at 20
        // count as well. The distance is added to the index because subtracting it from a count
        // below ten would wrap around.
        if (IsDiscard(opcode) && ((lastLoop && index < *lastLoop) || count > index + g_cEarlyOutDistance))
            ++counted;
    }
    // The plan can withdraw the permission but not grant it: a view store anywhere in the list, or
    // no counted discard, clears it.
    m_isEarlyOutAllowed = m_isEarlyOutAllowed && counted != 0 && !isUnsuitable;
    m_earlyOutBudget = m_isEarlyOutAllowed ? counted : 0;
    if (m_earlyOutBudget != 0)
        m_shader->GetProgramData().hasPixelEarlyOut = true;
    return ErrorCode::Ok();
}

// Raises the request that EmitDiscardEarlyOut later consumes. The request stays set until that
// method runs, so one raised inside flow remains pending when FinishDiscard skips the test.
ErrorCode CPixelShaderTranslator::NoteDiscard()
{
    ++m_discardCount;
    m_isDiscardUsed = true;
    // The count already includes this discard, so a budget of 2 admits the first and the second.
    if (m_isEarlyOutAllowed && m_discardCount <= m_earlyOutBudget)
        m_isEarlyOutNow = true;
    return ErrorCode::Ok();
}

void CPixelShaderTranslator::NoteDiscardSeen()
{
    // A Direct3D client that asked to be told of discards finds out through the shader.
    SPixelShaderData& pixel = PixelData();
    if (pixel.clientBlock.AsksAboutDiscards())
        pixel.usesClientBlock = true;
}

ErrorCode CPixelShaderTranslator::EmitLivePixelCompare(IR_OPCODE opcode, CTemporary& mask, IL_COMPARISON keeps,
                                                       const SOperandRecord& a, const SOperandRecord& b)
{
    CSimdTranslator& simd = GetSimdTranslator();
    CIRInstructionList& block = simd.GetCurrentScope()->Block();
    // Taken before the compare is emitted, because it is the only mark of where the new
    // instructions begin.
    CIRInstruction* before = block.Last();
    // The compare is predicated on the mask it writes, so a lane that an earlier discard dropped stays dropped.
    COperandRef alive = COperandRef::InitWithSwizzleByte(mask, 0x1);
    alive.predicate = &mask;
    TARN_TRY(simd.EmitCompare(opcode, alive, {.comparison = keeps}, a, b));
    MarkMaskCompares(block, before);
    return ErrorCode::Ok();
}

// Makes the temporary an alias of the map's live-pixel registers instead of giving it storage of
// its own. TranslateDiscard and EmitDiscardEarlyOut each bind their own temporary this way and
// still work on the same mask. The register of each instance has to be set before the final bind.
void CPixelShaderTranslator::BindLivePixelMask(CTemporary& mask)
{
    for (uint32_t instance = 0; instance < mask.GetInstanceCount(); ++instance)
        mask.SetFullRegister(instance, 0, 0,
                             m_pixelMap->GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::LIVE_PIXELS, instance));
    mask.BindToExistingRegisters();
}

// Shared by the forms that compare one value per lane. A null `right` means a compare with zero.
// Without a predicate one compare on the mask is enough; with one, the flags are spread into lane
// values and combined as living AND (not selected OR keeps), and the result is compared back into
// the mask.
ErrorCode CPixelShaderTranslator::EmitDiscard(const CShaderInstruction& il, CTemporary& mask, CTemporary& left, CTemporary* right,
                                              IL_COMPARISON condition)
{
    TARN_TRY(NoteDiscard());
    NoteDiscardSeen();

    CSimdTranslator& simd = GetSimdTranslator();
    CEmitScope& scope = *simd.GetCurrentScope();
    CIRInstructionList& block = scope.Block();
    const IR_OPCODE opcode = DiscardCompareOpcode(il.GetOpcode());
    const SOperandRecord a = CSimdTranslator::SourceOf(il, 0, left);
    const SOperandRecord b = right ? CSimdTranslator::SourceOf(il, 1, *right) : SOperandRecord::InitImmediateBits(0);
    const SEmitModifiers keeps{.comparison = NegateComparison(condition)};
    if (!il.GetHeader().predicated)
        return EmitLivePixelCompare(opcode, mask, keeps.comparison, a, b);

    // Predicated: a lane stays alive unless the predicate selects it and the condition holds.
    CTemporary predicate(scope, {.components = 1, .rows = 1});
    TARN_TRY(simd.LoadPredicate(il, predicate));
    CTemporary selected(scope, {.components = 1, .rows = 1});
    CTemporary living(scope, {.components = 1, .rows = 1});
    CTemporary keepsFlag(scope, {.components = 1});
    CTemporary keepsValue(scope, {.components = 1});
    for (CTemporary* value : {&selected, &living, &keepsFlag, &keepsValue})
        value->AllocateRegisters();
    const auto flagToLanes = [&](CTemporary& result, CTemporary& flag) {
        for (const SLanes lanes : scope.Lanes(result, 0x1))
            scope.SetStatus(CIRBuilder(block, GetPlatform(), &GetWorkarounds())
                                .At(lanes)
                                .Move(IR_OPCODE::FLAG_TO_LANES, {COperandRef(result)}, {SOperandRecord(flag)}));
        return scope.Status();
    };
    TARN_TRY(flagToLanes(selected, predicate));
    // From here on `selected` holds 1 for the lanes the predicate does not select. A plain
    // predicate must be flipped for that, while a negated one already has this sense.
    if (!il.GetPredicateRegister().negate)
        TARN_TRY(simd.EmitBinary(IR_OPCODE::XOR, COperandRef(selected), {}, SOperandRecord(selected),
                                 SOperandRecord::InitImmediateBits(1)));
    TARN_TRY(flagToLanes(living, mask));
    // The result goes to a flag of its own, not to the mask, since lanes the predicate leaves out
    // must not lose their live bit here.
    TARN_TRY(simd.EmitCompare(opcode, COperandRef(keepsFlag), keeps, a, b));
    TARN_TRY(flagToLanes(keepsValue, keepsFlag));
    // Example: a lane with predicate 1 whose condition holds has selected 0 and keeps 0, so the OR
    // gives 0 and the AND drops it. With predicate 0, selected is 1 and the lane keeps its earlier
    // state whatever the compare said.
    TARN_TRY(simd.EmitBinary(IR_OPCODE::OR, COperandRef(selected), {}, SOperandRecord(keepsValue), SOperandRecord(selected)));
    TARN_TRY(simd.EmitBinary(IR_OPCODE::AND, COperandRef(living), {}, SOperandRecord(living), SOperandRecord(selected)));
    return EmitLivePixelCompare(IR_OPCODE::CMP_U32, mask, IL_COMPARISON::NOT_EQUAL, SOperandRecord(living),
                                SOperandRecord::InitImmediateBits(0));
}

// Emits the test only when both nesting counts are zero.
ErrorCode CPixelShaderTranslator::FinishDiscard(CIRInstructionList& block)
{
    if (GetSimdTranslator().GetConditionalNesting() == 0 && GetSimdTranslator().GetLoopNesting() == 0)
        return EmitDiscardEarlyOut(block);
    return ErrorCode::Ok();
}

// The frame around each discard form: it opens the scope, binds the mask, loads one or two sources
// and hands them to `kill`, which emits the compares. The scope must exist first, because the
// emitting methods fetch the current scope from the SIMD translator. `kill` receives a null third
// argument unless `sources` is 2.
template <class Kill>
ErrorCode CPixelShaderTranslator::TranslateDiscard(const CShaderInstruction& il, CIRInstructionList& block, uint32_t sources,
                                                   STemporaryShape shape, Kill kill)
{
    CSimdTranslator& simd = GetSimdTranslator();
    CEmitScope scope(*m_pixelMap, simd, block, &il);
    CTemporary mask(scope, {.components = 1, .rows = 1});
    BindLivePixelMask(mask);
    CTemporary left(scope, shape);
    std::optional<CTemporary> right;
    if (sources == 2)
        right.emplace(scope, shape);
    TARN_TRY(simd.LoadSource(0, left));
    if (right)
        TARN_TRY(simd.LoadSource(1, *right));
    TARN_TRY(kill(mask, left, right ? &*right : nullptr));
    // Comes after `kill` so that the early-out test sees the mask with this discard applied.
    TARN_TRY(FinishDiscard(block));
    return scope.Status();
}

ErrorCode CPixelShaderTranslator::TranslateDiscardOnCompare(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateDiscard(il, block, 2, {.components = 1}, [&](CTemporary& mask, CTemporary& left, CTemporary* right) {
        const IL_COMPARISON condition = il.GetHeader().comparison;
        TARN_TRY(EmitDiscard(il, mask, left, right, condition));
        return TARN_CHECK(condition != IL_COMPARISON::RESERVED_7);
    });
}

// Turns the zero test into a comparison with zero: ZERO drops a lane whose value is 0, NON_ZERO
// drops one whose value is 5. Any other test becomes NONE and fails the check at the end.
ErrorCode CPixelShaderTranslator::TranslateDiscardOnTest(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateDiscard(il, block, 1, {.components = 1}, [&](CTemporary& mask, CTemporary& value, CTemporary*) {
        const IL_ZERO_TEST test = il.GetHeader().zeroTest;
        const IL_COMPARISON condition = test == IL_ZERO_TEST::ZERO       ? IL_COMPARISON::EQUAL
                                        : test == IL_ZERO_TEST::NON_ZERO ? IL_COMPARISON::NOT_EQUAL
                                                                         : IL_COMPARISON::NONE;
        TARN_TRY(EmitDiscard(il, mask, value, nullptr, condition));
        return TARN_CHECK(il.GetOpcode() == IL_OPCODE::DISCARD_IF && condition != IL_COMPARISON::NONE);
    });
}

// Counts as one discard against the budget although it emits a compare for each channel. Those
// compares chain through the mask: for "less than" with left (3, 1, 3, 3) and right (2, 2, 2, 2),
// channel 1 clears the lane, and the later channels cannot bring it back.
ErrorCode CPixelShaderTranslator::TranslateDiscardCompareChannels(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateDiscard(il, block, 2, {}, [&](CTemporary& mask, CTemporary& left, CTemporary* right) {
        TARN_TRY(NoteDiscard());
        NoteDiscardSeen();
        // A lane stays alive only while no channel meets the condition.
        const IL_COMPARISON keeps = NegateComparison(il.GetHeader().comparison);
        for (uint8_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            // The mask takes a single component, so both operands repeat the tested channel.
            const uint8_t replicate = ReplicatedSwizzle(channel);
            TARN_TRY(EmitLivePixelCompare(IR_OPCODE::CMP_F32, mask, keeps, SOperandRecord(&left, replicate),
                                          SOperandRecord(right, replicate)));
        }
        return ErrorCode::Ok();
    });
}

CIRBuilder CPixelShaderTranslator::FlowIr(CIRInstructionList& block) const
{
    CSimdTranslator& simd = *m_simd;
    const CEmitScope* scope = simd.GetCurrentScope();
    // Inside a split scope the flow instruction covers one row; otherwise, or with no scope, it
    // covers the map's row count.
    const uint32_t rows = scope && scope->IsSplit() ? 1 : m_pixelMap->GetRowCount();
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(simd.GetLaneCount()).Rows(rows);
}

// Opens a conditional on a flag register. It leaves two labels on the branch stack with the inner
// one on top, and CloseMaskBranch must follow to place and pop both. An arm begun with
// EmitMaskBranchElse in between is optional.
ErrorCode CPixelShaderTranslator::EmitMaskBranch(CTemporary& flag, bool isInverted, bool isGroupWide, CIRInstructionList& block)
{
    CSimdTranslator& simd = GetSimdTranslator();
    TARN_REQUIRE(simd.GetCurrentScope());
    CEmitScope& scope = *simd.GetCurrentScope();
    // The conditional's label (that after it), then that of its other arm.
    TARN_TRY(PushBranchLabel());
    const uint32_t outer = GetBranchLabel();
    TARN_TRY(PushBranchLabel());
    const uint32_t inner = GetBranchLabel();
    CTemporary joined(scope, {.components = 1, .rows = 1});
    CTemporary* condition = &flag;
    if (simd.GetLaneCount() == 32)
    {
        // Both halves decide: their flags are joined into one of 32 lanes.
        TARN_TRY(simd.EmitCombineHalves48(COperandRef(joined), SOperandRecord(flag)));
        condition = &joined;
    }
    CRefPtr<CIRLoopInstruction> made;
    // With `isInverted` the body is entered on a clear flag instead of a set one.
    TARN_TRY(FlowIr(block).Predicate(IRFlag(condition->GetRegister(0, 0, 0)), isInverted).If(inner, outer, &made));
    made->SetGroupPredicate(isGroupWide);
    return scope.Status();
}

ErrorCode CPixelShaderTranslator::EmitMaskBranchElse(CIRInstructionList& block)
{
    return BeginOtherArm(FlowIr(block));
}

ErrorCode CPixelShaderTranslator::CloseMaskBranch(CIRInstructionList& block)
{
    // The label of the other arm, or of the conditional without one, then the one after it.
    const CIRBuilder ir = FlowIr(block);
    // Two rounds match the two pushes in EmitMaskBranch: the inner label is placed first, then the
    // outer.
    for (uint32_t label = 0; label < 2; ++label)
    {
        TARN_TRY(ir.Label(GetBranchLabel()));
        TARN_TRY(PopBranchLabel());
    }
    return JoinConditional(ir);
}

ErrorCode CPixelShaderTranslator::EmitDiscardEarlyOut(CIRInstructionList& block)
{
    if (!m_isEarlyOutNow)
        return ErrorCode::Ok();
    // Cleared before anything is emitted, so one request yields at most one test, and it is used
    // up even when there is no current scope.
    m_isEarlyOutNow = false;
    CSimdTranslator& simd = GetSimdTranslator();
    CEmitScope* scope = simd.GetCurrentScope();
    if (!scope)
        return ErrorCode::Ok();
    // When no lane of the thread is left alive, the thread writes its last target in the early-out form and ends.
    CTemporary mask(*scope, {.components = 1, .rows = 1});
    BindLivePixelMask(mask);
    // Inverted and group-wide: the body is entered on the mask being clear for the group as a
    // whole, not lane by lane.
    TARN_TRY(EmitMaskBranch(mask, true, true, block));
    TARN_TRY(EmitRenderTargetWrites(block, true));
    TARN_TRY(CloseMaskBranch(block));
    m_shader->GetProgramData().hasPixelEarlyOut = true;
    return ErrorCode::Ok();
}

} // namespace TARN
