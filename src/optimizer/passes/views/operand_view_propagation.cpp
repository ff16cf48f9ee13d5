// The propagation of operand views: the definition and the readers of each register come to agree on one view, through
// copies where they cannot.
#include "optimizer/passes/views/operand_view_queries.h"

#include "compiler/target/client.h"
#include "compiler/target/workarounds.h"
#include "ir/kind.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "regalloc/register_map.h"
#include "support/float_formats.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPERAND_SELECTOR;
using enum OPERAND_RELATION;

} // namespace

// ---- View propagation

/// Where and how the copies of one register are made.
struct COperandViewPass::SCopySettings
{
    // UnifyMemberViews fills these once per register; each copy CreateViewCopy makes for that
    // register then shares the same block, position and lane layout.
    CBasicBlock* block = nullptr;
    CIRPosition position;
    IR_TYPE type = IR_TYPE::UNTYPED;
    // Zero stands for unset; UnifyMemberViews replaces it with 8 lanes per register, so a value of
    // 2 registers is copied at width 16.
    uint32_t width = 0;
    uint32_t registerCount = 0;
    uint32_t channelGroup = 0;
    bool isNoMask = false;
    uint32_t origin = 0;
};

// Returns true only if the counted sources that read the register agree on selector and packing.
// With no readers it also returns true and leaves the view untouched, so callers check for a use
// first. After false, the view holds that of the first reader met.
bool COperandViewPass::GetCommonUseView(uint32_t number, SOperandView& view) const
{
    bool isFound = false;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        for (const SIROperand& source : user.CountedSources())
        {
            if (!source.IsRegister(number))
                continue;
            if (!isFound)
            {
                view = source.View();
                isFound = true;
            }
            else if (source.View() != view)
            {
                return false;
            }
        }
    }
    return true;
}

// A move keeps one view across its destinations and counted sources, so forcing one operand
// changes all of them. A refusal is not an error: the result is Ok with isDone false, and the move
// is left as it was.
ErrorCode COperandViewPass::ApplyViewToMove(CIRInstruction& instruction, SOperandSlot operand, SOperandView view,
                                            CKeyFlagTree& worklist, bool& isDone) const
{
    isDone = false;
    const SOperandView current = instruction.Operand(operand).View();
    if (current == view)
    {
        isDone = true;
        return ErrorCode::Ok();
    }
    if (current.selector != ANY)
    {
        // A move already bound to a view may only go to an equal or lower selector, and may lose
        // packing but not gain it. CollectMoveWeb folds views in the same direction, with the
        // minimum selector and packing only if all have it.
        if (current.selector < view.selector || (!current.isPacked && view.isPacked))
            return ErrorCode::Ok();
        // A narrowed destination pins the selector; only the packing may then still change.
        const bool hasFixed = std::ranges::any_of(instruction.Destinations(), &SIROperand::IsNarrowed);
        if (current.selector != view.selector && hasFixed)
            return ErrorCode::Ok();
    }
    for (uint32_t side = 0; side < 2; ++side)
    {
        const bool isSource = side == 1;
        const uint32_t count =
            isSource ? static_cast<uint32_t>(instruction.CountedSources().size()) : instruction.GetDestinationCount();
        for (uint32_t index = 0; index < count; ++index)
        {
            SIROperand& other = instruction.Operand({isSource, index});
            // The caller is already dealing with the register in the forced slot. The other
            // registers are queued because their definitions and remaining readers may now
            // disagree with the view set here.
            const bool isForced = operand.isSource == isSource && operand.index == index;
            if (other.IsPresent() && !isForced)
                TARN_TRY_ALLOC(worklist.Insert(other.Register()));
            other.SetView(view);
        }
    }
    isDone = true;
    return ErrorCode::Ok();
}

// Moves are handled here because their operands simply share a view; a sampler result split,
// though move-like, goes with the other instructions through the record chosen for it, which
// decides whether the forced view can be met. Callers must look at isDone, since a refusal still
// returns Ok.
ErrorCode COperandViewPass::ForceOperandView(CIRInstruction& instruction, SOperandSlot operand, SOperandView view,
                                             CKeyFlagTree& worklist, bool& isDone)
{
    if (IsMoveLike(instruction) && !IsSamplerResultSplit(instruction))
        return ApplyViewToMove(instruction, operand, view, worklist, isDone);
    TARN_TRY(Record(SelectRecord(instruction)).ApplyWithForcedOperand(instruction, operand, view, &worklist, isDone));
    if (isDone)
        CountChange();
    return ErrorCode::Ok();
}

// Gives a definition the view its readers already agree on, which spares a copy later. Combines,
// splits, narrowed destinations and unread registers are left alone.
ErrorCode COperandViewPass::PullUseViewIntoDefinition(CIRInstruction& instruction, uint32_t index)
{
    const SIROperand& destination = instruction.Destination(index);
    if (!destination.IsPresent() || IsAnyOf(instruction.Kind(), IR_KIND::COMBINE, IR_KIND::SPLIT) || destination.IsNarrowed() ||
        !Chains().HasMoreUsesThan(destination.Register(), 0))
        return ErrorCode::Ok();
    // A common view of ANY asks nothing of the definition, and one equal to the destination's view
    // is already met.
    SOperandView common;
    if (!GetCommonUseView(destination.Register(), common) || common == destination.View() || common.selector == ANY)
        return ErrorCode::Ok();
    // The queued registers are dropped, as is a refusal: PropagateViews afterwards runs
    // UnifyRegisterViews over the destinations in the same blocks, which settles what is left.
    CKeyFlagTree scratch;
    bool isDone = false;
    return ForceOperandView(instruction, {false, index}, common, scratch, isDone);
}

// Extends the web of CollectMoveWeb through a move, pushing the registers of its other operands.
// The register and flag stacks must grow and shrink together, because entries are paired by
// position.
ErrorCode COperandViewPass::PushMoveNeighbours(const CIRInstruction& instruction, uint32_t number)
{
    if (!IsMoveLike(instruction))
        return ErrorCode::Ok();
    // Tells whether the data types found at the neighbours count towards the type of the web.
    // Through other move-like instructions the neighbours still join and fold their views, but
    // their types are ignored.
    const bool flag = IsAnyOf(instruction.Opcode(), BROADCAST_ALT, IR_OPCODE::BROADCAST, BROADCAST_QUAD, COPY, PHI);
    // If all destinations are narrowed the move cannot follow the web, so the walk stops at it. A
    // move without destinations stops it as well, since all_of holds for an empty range.
    const bool hasFreeDestination =
        !std::ranges::all_of(instruction.Destinations(), [](const SIROperand& d) { return d.IsNarrowed(); });
    if (!hasFreeDestination)
        return ErrorCode::Ok();
    for (const std::span<const SIROperand> operands : {instruction.Destinations(), instruction.CountedSources()})
    {
        for (const SIROperand& operand : operands)
        {
            if (operand.IsPresent() && operand.Register() != number)
            {
                TARN_TRY_ALLOC(m_registerStack.Append(operand.Register()));
                TARN_TRY_ALLOC(m_flagStack.Append(flag));
            }
        }
    }
    return ErrorCode::Ok();
}

// Walks depth first from the register through definitions, readers and the moves between them,
// gathering the registers that should share a view. The caller must start the common view at {ANY,
// true}, which is what remains if each view met is ANY.
ErrorCode COperandViewPass::CollectMoveWeb(uint32_t number, CKeyFlagTree& web, bool& hasConflict, IR_TYPE& type,
                                           SOperandView& common)
{
    // ANY has no say. Otherwise the lowest selector wins, and a single unpacked view makes the
    // result unpacked: a packed definition with one packed and one unpacked reader folds to
    // unpacked.
    auto fold = [&](SOperandView view) {
        if (view.selector == ANY)
            return;
        common.selector = std::min(common.selector, view.selector);
        common.isPacked = common.isPacked && view.isPacked;
    };
    m_registerStack.Clear();
    m_flagStack.Clear();
    TARN_TRY_ALLOC(m_registerStack.Append(number));
    TARN_TRY_ALLOC(m_flagStack.Append(1));
    while (!m_registerStack.IsEmpty())
    {
        const uint32_t member = m_registerStack.PopBack();
        const bool flag = m_flagStack.PopBack() != 0;
        // Stops cycles, such as a phi fed by its own result. The flag popped with the first visit
        // is the one that counts for this register.
        if (web.Contains(member))
            continue;
        TARN_TRY_ALLOC(web.Insert(member));
        if (const CIRInstruction* definition = Chains().GetDefinition(member))
        {
            const uint32_t written = FindWrittenDestination(*definition, member);
            if (written < definition->GetDestinationCount())
            {
                fold(definition->Destination(written).View());
                if (flag)
                    MergeDataType(type, hasConflict, definition->Destination(written).DataType());
            }
            TARN_TRY(PushMoveNeighbours(*definition, member));
        }
        // A register with three or more uses contributes its definition only. This bounds the web;
        // SettleReaderViews deals with its readers later, adjusting them or giving them copies.
        if (Chains().HasMoreUsesThan(member, 2))
            continue;
        for (const CIRInstruction& user : Chains().BeginUses(member))
        {
            for (uint32_t index = 0; index < static_cast<uint32_t>(user.CountedSources().size()); ++index)
            {
                if (!user.Source(index).IsRegister(member))
                    continue;
                fold(user.Source(index).View());
                if (flag)
                    MergeDataType(type, hasConflict, user.GetSourceDataType(index));
            }
            TARN_TRY(PushMoveNeighbours(user, member));
        }
    }
    return ErrorCode::Ok();
}

// Decides whether changing the readers is preferable to copying. With an unpacked view, two users
// that would lose their packing are accepted and the third makes the answer false; a packed view
// narrower than FULL costs no reader its packing.
bool COperandViewPass::HasFewConvertibleUses(uint32_t number, SOperandView view) const
{
    if (view.selector != FULL && view.isPacked)
        return true;
    uint32_t breaking = 0;
    for (const CIRInstruction& user : Chains().BeginUses(number))
    {
        // A packed reader loses its packing when it has to read the value in an unpacked view.
        const bool breaks = std::ranges::any_of(user.CountedSources(), [&](const SIROperand& source) {
            return source.IsRegister(number) && source.IsPacked() && !view.isPacked;
        });
        // Counted once per user met, even if several of its sources read the register packed.
        if (breaks && ++breaking > 2)
            return false;
    }
    return true;
}

// The chains are indexed by register, so the instruction is taken out while it still names the old
// one and recorded again under the new one. This alters the use chain of the old register, so a
// walk over that chain must start again afterwards.
ErrorCode COperandViewPass::ReplaceSourceRegister(CIRInstruction& instruction, uint32_t source, uint32_t number)
{
    TARN_TRY(instruction.RemoveFromDefUse(Chains()));
    instruction.Source(source).SetRegister(number);
    TARN_TRY(instruction.RecordDefsAndUses(Chains()));
    CountChange();
    return ErrorCode::Ok();
}

// Ensures that the entry for the wanted view class holds a register. The array has one entry per
// class and must have at least one filled on entry, since a copy needs something to read.
ErrorCode COperandViewPass::CreateViewCopy(uint32_t (&copies)[5], const SCopySettings& settings, SOperandView wanted)
{
    const uint32_t wantedClass = ViewClassIndex(wanted);
    if (copies[wantedClass] != g_cNoCopy)
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < 5; ++index)
    {
        // A register already at hand may satisfy the wanted view under this type; its number is
        // then shared between the two classes and no move is made.
        if (copies[index] != g_cNoCopy && IsViewReadableAs(wanted, ViewFromClass(index), settings.type))
        {
            copies[wantedClass] = copies[index];
            return ErrorCode::Ok();
        }
    }
    // The filled class with the lowest index becomes the source, whether it is the original
    // register or an earlier copy.
    uint32_t sourceClass = 0;
    while (sourceClass < 5 && copies[sourceClass] == g_cNoCopy)
        ++sourceClass;
    TARN_REQUIRE(sourceClass < 5);
    const SOperandView sourceView = ViewFromClass(sourceClass);
    // An F32 value is moved as U32 as soon as either side selects BITS8; in other cases the type
    // of the web is kept.
    const IR_TYPE moveType = settings.type == IR_TYPE::F32 && (wanted.selector == BITS8 || sourceView.selector == BITS8)
                                 ? IR_TYPE::U32
                                 : settings.type;
    const bool isW1 = Optimizer().Workarounds().Has(WORKAROUND::NO_SIMD16_NARROW_DESTINATION);
    if (wanted.isPacked && sourceView.selector == FULL &&
        (settings.type != IR_TYPE::F32 || !IsNarrowPlatform() || (settings.width == 16 && isW1)))
    {
        // Packing goes through the unpacked view of the same width.
        TARN_TRY(CreateViewCopy(copies, settings, {wanted.selector, false}));
        return CreateViewCopy(copies, settings, wanted);
    }
    TARN_REQUIRE(settings.registerCount != 0);
    CRefPtr<CIRAluInstruction> move;
    TARN_TRY(CreateAluInstruction(move, Pool(), MOV, Platform(), settings.width, settings.registerCount));
    const uint32_t fresh = NewRegister(settings.registerCount);
    move->Source(0).SetRegister(copies[sourceClass]);
    move->Source(0).SetView(sourceView);
    move->SetDestinationRegister(0, fresh);
    move->Destination(0).SetView(wanted);
    move->Destination(0).SetDataType(moveType);
    move->SetOrigin(settings.origin);
    move->SetChannelGroup(settings.channelGroup);
    move->SetNoMask(settings.isNoMask);
    // Successive copies go before the same position, so they stand in the order of creation and a
    // later copy can read an earlier one.
    TARN_TRY(settings.block->InsertInstructionBefore(settings.position, move));
    copies[wantedClass] = fresh;
    CountChange();
    return ErrorCode::Ok();
}

// Brings one register, and the web of moves around it, to a common view. The register must have a
// definition that writes it.
ErrorCode COperandViewPass::UnifyRegisterViews(uint32_t number, CKeyFlagTree& worklist)
{
    // Removed before any work, so that if a change below queues the register again, the entry
    // survives and is handled on a later round.
    worklist.Remove(number);
    const CIRInstruction* definition = Chains().GetDefinition(number);
    TARN_REQUIRE(definition);
    const uint32_t written = FindWrittenDestination(*definition, number);
    TARN_REQUIRE(written < definition->GetDestinationCount());
    SOperandView common;
    // Nothing is left to settle when the register is unread or its readers already agree with the
    // definition.
    if (!Chains().HasMoreUsesThan(number, 0) ||
        (GetCommonUseView(number, common) && common == definition->Destination(written).View()))
        return ErrorCode::Ok();

    CKeyFlagTree web;
    bool hasConflict = false;
    IR_TYPE type = IR_TYPE::UNTYPED;
    common = {ANY, true};
    TARN_TRY(CollectMoveWeb(number, web, hasConflict, type, common));
    // Packing has no meaning for a whole value, and clearing it keeps comparisons with other FULL
    // views exact.
    if (common.selector == FULL)
        common.isPacked = false;
    // Without a single definite type for the web, readers may be changed regardless of how many
    // would lose their packing.
    const bool allowsUnpack = IsUntypedOrRaw(type) || hasConflict;

    uint32_t member = 0;
    for (bool hasMember = web.FindSmallest(member); hasMember; hasMember = web.FindNext(member))
        TARN_TRY(UnifyMemberViews(member, common, type, allowsUnpack, worklist));
    return ErrorCode::Ok();
}

// Settles the definition of one register of the web first, then its readers against the view the
// definition ended up with.
ErrorCode COperandViewPass::UnifyMemberViews(uint32_t member, const SOperandView& common, IR_TYPE type, bool allowsUnpack,
                                             CKeyFlagTree& worklist)
{
    CIRInstruction* producer = Chains().GetDefinition(member);
    TARN_REQUIRE(producer);
    const uint32_t index = FindWrittenDestination(*producer, member);
    TARN_REQUIRE(index < producer->GetDestinationCount());
    SCopySettings settings;
    settings.block = producer->Block();
    if (settings.block)
    {
        // Copies follow the producer directly so that they precede its later readers. After a phi
        // they wait for the first insertion point, because phis must stay together at the head of
        // the block.
        settings.position = IsPhiOpcode(producer->Opcode()) ? settings.block->FindFirstInsertionPoint(true)
                                                            : FindPosition(*settings.block, *producer).Next();
    }
    else
    {
        // A producer outside any block, such as a declaration, gets its copies at the start of the
        // entry block.
        settings.block = EntryBlock();
        TARN_REQUIRE(settings.block);
        settings.position = settings.block->FindFirstInsertionPoint(true);
    }

    SOperandView available = producer->Destination(index).View();
    if (available.selector == ANY)
    {
        bool isDone = false;
        TARN_TRY(ForceOperandView(*producer, {false, index}, common, worklist, isDone));
        available = common;
    }
    else if (available != common && !producer->Destination(index).IsNarrowed())
    {
        // A fixed result keeps its view; its readers in another view read copies of it.
        bool isDone = false;
        TARN_TRY(ForceOperandView(*producer, {false, index}, common, worklist, isDone));
        if (isDone)
            available = common;
    }

    const SIROperand& destination = producer->Destination(index);
    bool canCopy = true;
    // Without a lane group a copy takes over the producer's width, channel group and mask bit.
    // Otherwise these come from the group codes of the destination, and a code without a usable
    // layout rules out copying.
    if (producer->GetExecutionGroupCode(index, 0) == LANE_GROUP::NONE)
    {
        settings.width = producer->Width();
        settings.channelGroup = producer->ChannelGroup();
        settings.isNoMask = producer->IsNoMask();
    }
    else
    {
        canCopy = GetDestinationElementLayout(*producer, index, settings.width, settings.channelGroup, settings.isNoMask);
    }
    if (settings.width == 0)
        settings.width = 8 * destination.RegisterCount();
    settings.type = type;
    settings.registerCount = destination.RegisterCount();

    uint32_t copies[5] = {g_cNoCopy, g_cNoCopy, g_cNoCopy, g_cNoCopy, g_cNoCopy};
    // The register itself fills the class of its own view, which guarantees CreateViewCopy a
    // source.
    copies[ViewClassIndex(available)] = member;
    // Changing readers is tried where copying is impossible, or where few of them lose packing.
    // For a typed, copyable, unpacked value with three packed users it is false, and one packed
    // copy can serve all three.
    const bool allowsRetry = allowsUnpack || !canCopy || HasFewConvertibleUses(member, available);
    return SettleReaderViews(member, available, type, canCopy, allowsRetry, settings, copies, worklist);
}

// For each reader the cheapest answer comes first: accept its view if readable, reuse an existing
// copy, change the reader, and only then make a new copy.
ErrorCode COperandViewPass::SettleReaderViews(uint32_t member, SOperandView available, IR_TYPE type, bool canCopy,
                                              bool allowsRetry, const SCopySettings& settings, uint32_t (&copies)[5],
                                              CKeyFlagTree& worklist)
{
    // Replacing a source edits the use chain being walked, so the walk begins again. It ends
    // because each replacement leaves one source fewer reading the register.
    for (bool isRestarted = true; isRestarted;)
    {
        isRestarted = false;
        for (CUseIterator link = Chains().BeginUses(member); CIRInstruction* user = link.GetInstruction(); ++link)
        {
            for (uint32_t source = 0; source < static_cast<uint32_t>(user->CountedSources().size()) && !isRestarted; ++source)
            {
                if (!user->Source(source).IsRegister(member))
                    continue;
                SOperandView wanted = user->Source(source).View();
                const SOperandSlot slot = {true, source};
                bool isDone = false;
                if (wanted.selector == ANY)
                {
                    // A reader without a view of its own adopts the one the value has, so it needs
                    // no copy.
                    TARN_TRY(ForceOperandView(*user, slot, available, worklist, isDone));
                    // A reader that its record cannot settle still reads the value as it is kept.
                    if (!isDone)
                        user->Source(source).SetView(available);
                    continue;
                }
                if (IsViewReadableAs(wanted, available, type))
                    continue;
                uint32_t copy = copies[ViewClassIndex(wanted)];
                if (copy == g_cNoCopy && allowsRetry)
                {
                    TARN_TRY(ForceOperandView(*user, slot, available, worklist, isDone));
                    if (isDone)
                        continue;
                    const bool isWordType = type == IR_TYPE::I32 || type == IR_TYPE::U32;
                    // The reader may refuse the FULL view yet accept losing its packing. The
                    // unpacked view may then be readable directly from the value.
                    if (available.selector == FULL && wanted.isPacked && (!IsNarrowPlatform() || isWordType))
                    {
                        const SOperandView unpacked = {wanted.selector, false};
                        TARN_TRY(ForceOperandView(*user, slot, unpacked, worklist, isDone));
                        if (isDone)
                        {
                            // The reader now holds the unpacked view, so the lookup and any copy
                            // made below must be for that view instead of the packed one.
                            wanted = unpacked;
                            if (IsViewReadableAs(wanted, available, type))
                                continue;
                            copy = copies[ViewClassIndex(wanted)];
                        }
                    }
                }
                if (copy == g_cNoCopy)
                {
                    if (!canCopy)
                        return TARN_FAIL("a reader needs a view of a value that cannot be copied");
                    TARN_TRY(CreateViewCopy(copies, settings, wanted));
                    copy = copies[ViewClassIndex(wanted)];
                }
                // The class may resolve to the register itself; replacing it by itself would
                // restart the walk without progress.
                if (copy != member)
                {
                    TARN_TRY(ReplaceSourceRegister(*user, source, copy));
                    isRestarted = true;
                }
            }
            if (isRestarted)
                break;
        }
    }
    return ErrorCode::Ok();
}

// Runs in three steps: definitions first take the view their readers share, then each register is
// unified in block order, and last the registers queued by those changes are unified until none
// remain. Pulling first leaves fewer disagreements for the later steps to solve with copies.
ErrorCode COperandViewPass::PropagateViews()
{
    const ErrorCode pulled = ForEachSelectorFunction([&](CBasicBlock& block) -> ErrorCode {
        for (CIRInstruction& instruction : block.Instructions())
        {
            for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
                TARN_TRY(PullUseViewIntoDefinition(instruction, index));
        }
        return ErrorCode::Ok();
    });
    TARN_TRY(pulled);

    CKeyFlagTree worklist;
    const ErrorCode unified = ForEachSelectorFunction([&](CBasicBlock& block) -> ErrorCode {
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            // The copies made for an instruction's values are not visited again.
            const CIRPosition next = position.Next();
            CIRInstruction& instruction = *position;
            for (uint32_t index = 0; index < static_cast<uint32_t>(instruction.CountedSources().size()); ++index)
            {
                // Values from DECLARE_PAYLOAD are unified when a reader is met, before the results
                // of that reader. The source is fetched anew on each turn, as unifying an earlier
                // one may have replaced registers in this instruction.
                const SIROperand& source = instruction.Source(index);
                const CIRInstruction* definition = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
                if (definition && definition->Opcode() == DECLARE_PAYLOAD)
                    TARN_TRY(UnifyRegisterViews(source.Register(), worklist));
            }
            for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
            {
                if (instruction.Destination(index).IsPresent())
                    TARN_TRY(UnifyRegisterViews(instruction.Destination(index).Register(), worklist));
            }
            position = next;
        }
        return ErrorCode::Ok();
    });
    TARN_TRY(unified);
    // Each call removes its own number before it works and may queue others, so the smallest is
    // looked up afresh every time instead of stepping through the set.
    for (uint32_t number = 0; worklist.FindSmallest(number);)
        TARN_TRY(UnifyRegisterViews(number, worklist));
    return ErrorCode::Ok();
}

} // namespace TARN
