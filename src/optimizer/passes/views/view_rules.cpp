/*
 * Settles how narrow, and how packed, the operand views of one instruction may be. A record is
 * first filled with caps, relations and one mode; Apply then hands the caps to the instruction,
 * copies the resulting views into a scratch set of cells, and sweeps relations, mode and
 * appended-source pairs over them until a sweep changes nothing. ApplyWithForcedOperand skips the
 * caps, puts one chosen view into the cells and solves around it. Within a solve, selectors move
 * only towards FULL and packed bits are only cleared, which is what lets the sweeps settle. The
 * instruction is written after the solve, and the register set collects the registers whose views
 * changed so that a caller can visit them next.
 */
#include "optimizer/passes/views/view_rules.h"

#include "compiler/target/workarounds.h"
#include "ir/instruction.h"
#include "ir/kind.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"

#include <algorithm>

namespace TARN
{
namespace
{

// Bounds the sweeps of Solve, which normally ends sooner, in the first sweep that changes no cell.
constexpr uint32_t g_cMaxSweeps = 64;

using enum OPERAND_SELECTOR;

constexpr SOperandView g_cWhole = {FULL, false};

// ANY counts as narrowed as well, since an undecided view has not been forced to FULL.
bool IsNarrowed(SOperandView view)
{
    return view.selector != FULL;
}

/// The wider of two selectors.
OPERAND_SELECTOR Wider(OPERAND_SELECTOR a, OPERAND_SELECTOR b)
{
    // The minimum is the wider one because FULL is 0: FULL against BITS8 gives min(0, 2) = FULL.
    // ANY (3) loses to the other selectors, so a fold over several operands can start from it.
    return std::min(a, b);
}

} // namespace

// ---- CKeyFlagTree

bool CKeyFlagTree::Insert(uint32_t key)
{
    // Growth at least doubles the size, so rising keys do not resize each time: at size 64, key 70
    // gives max(71, 128) = 128, while key 500 gives 501.
    if (key >= m_keys.Size())
    {
        m_keys.Resize(std::max(key + 1, m_keys.Size() * 2));
        if (m_keys.HasFailed())
            return false;
    }
    // Inserting a key that is already there must not raise the count, or IsEmpty would stay false
    // after the key is removed.
    if (!m_keys.TestAndSet(key))
        ++m_count;
    return !m_keys.HasFailed();
}

void CKeyFlagTree::Remove(uint32_t key)
{
    // A key past the size was never inserted. Removing an absent key leaves the count as it is,
    // which keeps it equal to the number of set bits.
    if (key < m_keys.Size() && m_keys.TestAndClear(key))
        --m_count;
}

bool CKeyFlagTree::FindSmallest(uint32_t& key) const
{
    if (m_count == 0)
        return false;
    // The search includes its start position, and a result at or past the size means that no bit
    // was found.
    key = m_keys.FindNextSet(0);
    return key < m_keys.Size();
}

bool CKeyFlagTree::FindNext(uint32_t& key) const
{
    if (key + 1 >= m_keys.Size())
        return false;
    // The search starts above the given key, which need not be in the set itself, so a walk may
    // remove the current key before it moves on. When the answer is false here, `key` has already
    // been overwritten.
    key = m_keys.FindNextSet(key + 1);
    return key < m_keys.Size();
}

void CKeyFlagTree::Clear()
{
    // The count is kept apart from the bits, so the two have to be reset together.
    m_keys.ClearAll();
    m_count = 0;
}

// ---- Filling

void SViewRuleRecord::AddRule(SOperandReference operand, OPERAND_SELECTOR cap, bool isPackedRequested)
{
    // Entries for the same operand are not merged; Apply hands them to the instruction one after
    // another, in the order they were added.
    if (m_ruleCount < g_cMaxRules)
        m_rules[m_ruleCount++] = {operand, cap, isPackedRequested};
}

void SViewRuleRecord::AddWholeRegisterRules()
{
    AddRule(SOperandReference::Destination(), FULL);
    AddRule(SOperandReference::Source(), FULL);
}

void SViewRuleRecord::AddRelation(OPERAND_RELATION kind, SOperandReference a, SOperandReference b)
{
    // The order of insertion is the order in which each sweep applies the relations. Both
    // references need a concrete index: the every-operand value lies past any operand count, so a
    // relation that uses it finds no cell and constrains nothing.
    if (m_relationCount < g_cMaxRelations)
        m_relations[m_relationCount++] = {kind, a, b};
}

void SViewRuleRecord::AddRequirePackedRelation(SOperandReference a, SOperandReference b)
{
    // The sides are not interchangeable: `a` is the operand that has to be packed, and `b` the one
    // whose narrow view demands it.
    AddRelation(OPERAND_RELATION::RELATION_REQUIRE_PACKED, a, b);
}

void SViewRuleRecord::AddSameWidthAndPackingRelations(SOperandReference a, SOperandReference b)
{
    // Takes two table entries. Width comes first, so when one operand is whole both packed bits
    // are already clear by the time the packing relation compares them.
    AddRelation(OPERAND_RELATION::RELATION_SAME_WIDTH, a, b);
    AddRelation(OPERAND_RELATION::RELATION_SAME_PACKING, a, b);
}

void SViewRuleRecord::Assign(const SViewRuleRecord& other)
{
    // The pointer is copied, not the object, so the workarounds have to outlive this record too.
    // Old entries beyond the copied counts stay in the arrays but are out of reach of Rules() and
    // Relations().
    m_workarounds = other.m_workarounds;
    std::copy_n(other.m_rules, other.m_ruleCount, m_rules);
    m_ruleCount = other.m_ruleCount;
    m_mode = other.m_mode;
    m_isUniformWidth = other.m_isUniformWidth;
    std::copy_n(other.m_relations, other.m_relationCount, m_relations);
    m_relationCount = other.m_relationCount;
}

// ---- Solving

/// The views of an instruction's operands while the solver works. Sources are the explicit ones, then the appended ones.
struct SViewRuleRecord::SCells
{
    SOperandView destinations[g_cMaxOperands];
    SOperandView sources[g_cMaxOperands];
    /// Present or immediate; an absent operand takes part in nothing.
    bool isDestinationIn[g_cMaxOperands] = {};
    bool isSourceIn[g_cMaxOperands] = {};
    // Packing rules pass over a source that is not plain: it neither vetoes packing nor has its
    // packed bit cleared by them.
    bool isSourcePlain[g_cMaxOperands] = {};
    uint32_t destinationCount = 0;
    uint32_t explicitSourceCount = 0;
    uint32_t sourceCount = 0;
    // Raised by Write and lowered by Solve at the start of a sweep. A change made to a cell
    // without Write goes unnoticed by the loop.
    bool isChanged = false;

    explicit SCells(const CIRInstruction& instruction)
    {
        destinationCount = std::min(instruction.GetDestinationCount(), g_cMaxOperands);
        explicitSourceCount = std::min(instruction.GetSourceCount(), g_cMaxOperands);
        // With three explicit sources and one tied source, explicitSourceCount is 3 and
        // sourceCount 4, so sources[3] is the appended one that belongs to destination 0.
        sourceCount = std::min(instruction.GetSourceCount() + instruction.GetTiedSourceCount(), g_cMaxOperands);
        for (uint32_t index = 0; index < destinationCount; ++index)
        {
            destinations[index] = instruction.Destination(index).View();
            isDestinationIn[index] = instruction.Destination(index).IsPresent();
        }
        for (uint32_t index = 0; index < sourceCount; ++index)
        {
            const SIROperand& source = instruction.Source(index);
            sources[index] = source.View();
            isSourceIn[index] = source.IsPresent() || source.IsImmediate();
            isSourcePlain[index] = instruction.IsPlainSourceReference({true, index});
        }
    }

    /// Null for a reference that names nothing of the instruction.
    SOperandView* Find(SOperandSlot slot)
    {
        // The test uses the explicit count, so relations and forced views cannot name an appended
        // source; Solve reaches those through their destinations.
        if (slot.isSource)
            return slot.index < explicitSourceCount && isSourceIn[slot.index] ? &sources[slot.index] : nullptr;
        return slot.index < destinationCount && isDestinationIn[slot.index] ? &destinations[slot.index] : nullptr;
    }
    // Indexes the array without a range check, so call it only for a slot for which Find or
    // ForEach has given a cell.
    bool IsPlain(SOperandSlot slot) const { return !slot.isSource || isSourcePlain[slot.index]; }

    void Write(SOperandView& cell, SOperandView view)
    {
        // Writing an equal view must not count as a change, or Solve would never see a quiet
        // sweep.
        if (cell != view)
        {
            cell = view;
            isChanged = true;
        }
    }

    /// Calls `visit(slot, cell)` for every operand that takes part, destinations first.
    template <class Visit>
    void ForEach(Visit visit, bool includesAppended = false)
    {
        for (uint32_t index = 0; index < destinationCount; ++index)
        {
            if (isDestinationIn[index])
                visit(SOperandSlot{false, index}, destinations[index]);
        }
        for (uint32_t index = 0; index < (includesAppended ? sourceCount : explicitSourceCount); ++index)
        {
            if (isSourceIn[index])
                visit(SOperandSlot{true, index}, sources[index]);
        }
    }

    /// Whether every operand that takes part is narrowed.
    bool AreAllNarrowed()
    {
        // True for an instruction without participating operands. Appended sources are not asked.
        bool all = true;
        ForEach([&](SOperandSlot, SOperandView& cell) { all = all && IsNarrowed(cell); });
        return all;
    }

    /// Every operand takes the widest selector among them; whole ones lose their packing.
    void UniteWidths()
    {
        // Two passes are needed, as the widest selector is known only after all have been read.
        // BITS8, BITS16 and ANY all become BITS16; a single FULL makes all of them whole.
        OPERAND_SELECTOR widest = ANY;
        ForEach([&](SOperandSlot, SOperandView& cell) { widest = Wider(widest, cell.selector); });
        ForEach([&](SOperandSlot, SOperandView& cell) { Write(cell, {widest, widest != FULL && cell.isPacked, cell.isDense}); });
    }
};

bool SViewRuleRecord::ApplyRelation(const CIRInstruction& instruction, const SOperandRelation& relation, SCells& cells) const
{
    using enum OPERAND_RELATION;
    const SOperandSlot slotA = {relation.a.isSource, relation.a.index};
    const SOperandSlot slotB = {relation.b.isSource, relation.b.index};
    SOperandView* a = cells.Find(slotA);
    SOperandView* b = cells.Find(slotB);
    // A relation with a missing operand holds. This covers the kinds that act on `a` alone too, so
    // their `b` must also name an operand that takes part, or they do nothing.
    if (!a || !b)
        return true;
    switch (relation.kind)
    {
    // BITS8 with BITS16 makes both BITS16, each keeping its own packed bit; BITS16 with FULL makes
    // both whole and unpacked.
    case RELATION_SAME_WIDTH: {
        const OPERAND_SELECTOR selector = Wider(a->selector, b->selector);
        const bool isWhole = selector == FULL;
        cells.Write(*a, {selector, !isWhole && a->isPacked, a->isDense});
        cells.Write(*b, {selector, !isWhole && b->isPacked, b->isDense});
        return true;
    }
    // Works one way: with `a` at BITS8 and `b` at BITS16, `a` widens to BITS16, but a wider `a`
    // never touches `b`.
    case RELATION_FOLLOW_WIDTH:
        cells.Write(*a, {Wider(a->selector, b->selector), b->selector != FULL && a->isPacked, a->isDense});
        return true;
    case RELATION_SAME_PACKING:
        // Differing bits are settled by clearing, not by setting, so that no later sweep can undo
        // the step.
        if (cells.IsPlain(slotA) && cells.IsPlain(slotB) && a->isPacked != b->isPacked)
        {
            cells.Write(*a, {a->selector, false, a->isDense});
            cells.Write(*b, {b->selector, false, b->isDense});
        }
        return true;
    // Checks without writing, and a failure ends the solve at once. A relation that could satisfy
    // this one by making `b` whole therefore has to come earlier in the table.
    case RELATION_REQUIRE_PACKED: return !cells.IsPlain(slotA) || a->isPacked || b->selector == FULL;
    case RELATION_WHOLE_IF_SCALAR:
        if (slotA.isSource && instruction.Source(slotA.index).IsScalar())
            cells.Write(*a, {});
        return true;
    case RELATION_WHOLE_IF_SIMD16:
        if (instruction.Width() == 16)
            cells.Write(*a, {});
        return true;
    case RELATION_UNPACK_IF_WHOLE:
        if (a->isPacked && b->selector == FULL)
            cells.Write(*a, {a->selector, false, a->isDense});
        return true;
    }
    return true;
}

/// A render-target write's destination 0, source alpha and colour block take the widest of their views, packed only where
/// all are; the sample mask stays whole. False where a word view would be left unpacked.
bool SViewRuleRecord::ShareRenderTargetViews(const CIRInstruction& instruction, SCells& cells)
{
    // For another kind of instruction this stays null, and destination 0 is then the only view
    // considered.
    const auto* write = instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE
                            ? static_cast<const CIRRenderTargetWriteInstruction*>(&instruction)
                            : nullptr;
    // Destination 0, the source alpha and the colour block share one view; the sample mask stays whole.
    SOperandView* shared[g_cMaxOperands + 1];
    uint32_t sharedCount = 0;
    if (SOperandView* destination = cells.Find({false, 0}))
        shared[sharedCount++] = destination;
    if (write)
    {
        const SRenderTargetWriteContents contents = write->Contents();
        if (contents.hasSourceAlpha)
            if (SOperandView* alpha = cells.Find({true, 0}))
                shared[sharedCount++] = alpha;
        // The sample mask follows the source alpha, so it is source 1 when there is an alpha and
        // source 0 otherwise.
        if (contents.hasSampleMask)
            if (SOperandView* mask = cells.Find({true, contents.hasSourceAlpha ? 1u : 0u}))
                cells.Write(*mask, {});
        const uint32_t first = contents.FirstColorSource();
        // A write without colour gets a block of 0, which leaves the loop empty.
        const uint32_t blockSize = contents.hasColor ? (contents.IsDualSource() ? 8u : 4u) : 0u;
        for (uint32_t index = first; index < first + blockSize; ++index)
            if (SOperandView* colour = cells.Find({true, index}))
                shared[sharedCount++] = colour;
    }
    OPERAND_SELECTOR widest = ANY;
    bool isPacked = true;
    for (uint32_t index = 0; index < sharedCount; ++index)
    {
        widest = Wider(widest, shared[index]->selector);
        isPacked = isPacked && shared[index]->isPacked;
    }
    isPacked = isPacked && widest != FULL;
    for (uint32_t index = 0; index < sharedCount; ++index)
        cells.Write(*shared[index], {widest, isPacked, shared[index]->isDense});
    // Fails for a shared BITS16 view with one unpacked member; a shared BITS8 or whole view passes
    // unpacked.
    return sharedCount == 0 || widest != BITS16 || isPacked;
}

bool SViewRuleRecord::ApplyMode(const CIRInstruction& instruction, SCells& cells) const
{
    using enum VIEW_PACKING_MODE;
    // A record built without workarounds never refuses narrow 16-lane destinations.
    const bool isSimd16Refused =
        instruction.Width() == 16 && m_workarounds && m_workarounds->Has(WORKAROUND::NO_SIMD16_NARROW_DESTINATION);
    switch (m_mode)
    {
    case UNPACK_DESTINATIONS_SIMD16:
        if (!isSimd16Refused)
            return true;
        [[fallthrough]];
    case UNPACK_DESTINATIONS_UNLESS_ALL_NARROW:
    case UNPACK_DESTINATIONS_UNLESS_ALL_NARROW_B:
        // One whole operand is enough to unpack the destinations; their selectors stay as they
        // are.
        if (!cells.AreAllNarrowed())
        {
            for (uint32_t index = 0; index < cells.destinationCount; ++index)
            {
                SOperandView& cell = cells.destinations[index];
                cells.Write(cell, {cell.selector, false, cell.isDense});
            }
        }
        return true;
    case ALL_OR_NONE_PACKED: {
        bool isUnpackedPlain = false;
        cells.ForEach([&](SOperandSlot slot, SOperandView& cell) {
            isUnpackedPlain = isUnpackedPlain || (cells.IsPlain(slot) && !cell.isPacked);
        });
        // Packing survives only if nothing is whole and no plain operand is unpacked. Two packed
        // sources beside an unpacked destination, all narrow, end up unpacked too.
        if (cells.AreAllNarrowed() && !isUnpackedPlain)
            return true;
        cells.ForEach([&](SOperandSlot slot, SOperandView& cell) {
            if (cells.IsPlain(slot))
                cells.Write(cell, {cell.selector, false, cell.isDense});
        });
        return true;
    }
    case REQUIRE_PACKED_OPERANDS: {
        // Has to run before the check below: destinations made whole here no longer need to be
        // packed, so they cannot fail it.
        if (isSimd16Refused && cells.AreAllNarrowed())
        {
            for (uint32_t index = 0; index < cells.destinationCount; ++index)
                cells.Write(cells.destinations[index], {});
        }
        bool isConsistent = true;
        cells.ForEach([&](SOperandSlot slot, SOperandView& cell) {
            isConsistent = isConsistent && !(cells.IsPlain(slot) && IsNarrowed(cell) && !cell.isPacked);
        });
        return isConsistent;
    }
    case RENDER_TARGET_BLOCKS: return ShareRenderTargetViews(instruction, cells);
    case SHARED_SOURCE_VIEWS: {
        OPERAND_SELECTOR widest = ANY;
        bool isPacked = true;
        cells.ForEach([&](SOperandSlot slot, SOperandView& cell) {
            if (slot.isSource || slot.index > 0)
            {
                widest = Wider(widest, cell.selector);
                isPacked = isPacked && cell.isPacked;
            }
        });
        cells.ForEach([&](SOperandSlot slot, SOperandView& cell) {
            if (slot.isSource || slot.index > 0)
                cells.Write(cell, {widest, isPacked && widest != FULL, cell.isDense});
        });
        // Making this source whole also reaches the others that share a view, because the next
        // sweep counts it when it looks for the widest.
        if (instruction.GetFlagSourceCount() > 0 && cells.explicitSourceCount > 0)
            cells.Write(cells.sources[cells.explicitSourceCount - 1], {});
        return true;
    }
    case NONE: return true;
    }
    return true;
}

bool SViewRuleRecord::Solve(const CIRInstruction& instruction, SCells& cells) const
{
    for (uint32_t sweep = 0; sweep < g_cMaxSweeps; ++sweep)
    {
        cells.isChanged = false;
        for (const SOperandRelation& relation : Relations())
        {
            // The cells are left half settled on failure. Callers must not write them back: Apply
            // overwrites them with whole views, and ApplyWithForcedOperand drops them.
            if (!ApplyRelation(instruction, relation, cells))
                return false;
        }
        if (!ApplyMode(instruction, cells))
            return false;
        // An appended source carries what its destination of the same index keeps.
        const uint32_t pairs = std::min(cells.destinationCount, cells.sourceCount - cells.explicitSourceCount);
        // With two destinations and one appended source there is one pair. Each pair is settled in
        // both directions, so a widened destination also widens the source tied to it.
        for (uint32_t index = 0; index < pairs; ++index)
        {
            SOperandView& destination = cells.destinations[index];
            SOperandView& appended = cells.sources[cells.explicitSourceCount + index];
            const OPERAND_SELECTOR selector = Wider(destination.selector, appended.selector);
            const bool isPacked = selector != FULL && destination.isPacked && appended.isPacked;
            cells.Write(destination, {selector, isPacked, destination.isDense});
            cells.Write(appended, {selector, isPacked, appended.isDense});
        }
        if (m_isUniformWidth)
            cells.UniteWidths();
        // A quiet sweep shows that relations, mode, pairs and uniform width hold at the same time,
        // since each of them saw the same cells.
        if (!cells.isChanged)
            return true;
    }
    return true;
}

namespace
{

/// Writes the views back; with a worklist, adds the register of each operand that changed but `skipped`.
ErrorCode WriteCells(CIRInstruction& instruction, const SOperandView* destinations, uint32_t destinationCount,
                     const SOperandView* sources, uint32_t sourceCount, CKeyFlagTree* worklist, SOperandSlot skipped)
{
    for (uint32_t side = 0; side < 2; ++side)
    {
        const bool isSource = side == 1;
        const SOperandView* cells = isSource ? sources : destinations;
        for (uint32_t index = 0; index < (isSource ? sourceCount : destinationCount); ++index)
        {
            SIROperand& operand = isSource ? instruction.Source(index) : instruction.Destination(index);
            if (operand.View() == cells[index])
                continue;
            // The view is set before its register is queued, so when the worklist cannot grow,
            // this operand and those before it have already been changed.
            operand.SetView(cells[index]);
            const bool isSkipped = skipped.isSource == isSource && skipped.index == index;
            // An immediate has no register to revisit, and the caller already knows about the
            // skipped operand.
            if (worklist && !isSkipped && operand.IsPresent())
                TARN_TRY_ALLOC(worklist->Insert(operand.Register()));
        }
    }
    return ErrorCode::Ok();
}

} // namespace

void SViewRuleRecord::Apply(CIRInstruction& instruction) const
{
    if (instruction.GetDestinationCount() > g_cMaxOperands ||
        instruction.GetSourceCount() + instruction.GetTiedSourceCount() > g_cMaxOperands)
        return;
    // A split whose views the translator chose keeps them.
    if (instruction.GetDestinationSlotCount() != 0 && instruction.Kind() == IR_KIND::SPLIT &&
        instruction.GetDestinationCount() > 0 && instruction.Destination(0).HasSelector())
        return;
    for (const SOperandRule& rule : Rules())
    {
        const uint32_t count = rule.operand.isSource ? instruction.GetSourceCount() : instruction.GetDestinationCount();
        for (uint32_t index = 0; index < count; ++index)
        {
            if (rule.operand.index != SOperandReference::g_cEveryOperand && rule.operand.index != index)
                continue;
            const SOperandSlot slot = {rule.operand.isSource, index};
            const SIROperand& operand = instruction.Operand(slot);
            if (operand.IsPresent() || operand.IsImmediate())
                instruction.NarrowOperandSelector(slot, {rule.cap, rule.isPackedRequested});
        }
    }
    // Must precede the construction of the cells, which copy the operands' views and do not see
    // later changes to the instruction.
    instruction.MarkAppendedSourcesWide();
    SCells cells(instruction);
    if (!Solve(instruction, cells))
    {
        // Whole operands satisfy every relation and mode.
        cells.ForEach([&](SOperandSlot, SOperandView& cell) { cell = g_cWhole; }, true);
    }
    // Without a worklist nothing is inserted, so there is no failure to report.
    static_cast<void>(
        WriteCells(instruction, cells.destinations, cells.destinationCount, cells.sources, cells.sourceCount, nullptr, {}));
}

ErrorCode SViewRuleRecord::ApplyWithForcedOperand(CIRInstruction& instruction, SOperandSlot operand, SOperandView view,
                                                  CKeyFlagTree* worklist, bool& isConsistent) const
{
    // Early returns give an OK status with this flag still false; an error status is kept for a
    // worklist that cannot grow.
    isConsistent = false;
    if (instruction.GetDestinationCount() > g_cMaxOperands ||
        instruction.GetSourceCount() + instruction.GetTiedSourceCount() > g_cMaxOperands)
        return ErrorCode::Ok();
    SCells cells(instruction);
    // Forcing BITS16 on a source tied by SAME_WIDTH to a whole destination makes the solver widen
    // it back to FULL. The view then differs from the requested one, and the instruction is left
    // unwritten.
    SOperandView* forced = cells.Find(operand);
    if (!forced)
        return ErrorCode::Ok();
    *forced = view;
    // The forced operand has to keep its view, or the force did not take.
    if (!Solve(instruction, cells) || *cells.Find(operand) != view)
        return ErrorCode::Ok();
    isConsistent = true;
    return WriteCells(instruction, cells.destinations, cells.destinationCount, cells.sources, cells.sourceCount, worklist,
                      operand);
}

} // namespace TARN
