#include "regalloc/general/interference_builder.h"

#include "ir/opcode_groups.h"
#include "regalloc/general/interference_access_visitor.h"
#include "regalloc/general/live_lists.h"
#include "support/containers/bit_vector.h"
#include "support/skipped_walks.h"

#include <algorithm>
#include <array>
#include <optional>

namespace TARN
{

bool CInterferenceBuilder::IsCopy(const CIRInstruction& instruction)
{
    if (instruction.GetDestinationCount() != 1 || instruction.GetSourceCount() != 1 || instruction.GetSourceSlotCount() != 1 ||
        instruction.GetDestinationSlotCount() != 1 || CAllocationProgram::KeepsDestinationValue(instruction))
        return false;
    const SIROperand& source = instruction.Source(0);
    if (!source.IsPresent() || source.IsImmediate() || source.RegisterCount() != instruction.Destination(0).RegisterCount())
        return false;
    return instruction.Opcode() == IR_OPCODE::COPY || instruction.IsPlainCopy();
}

ErrorCode CInterferenceBuilder::MakeSet(COwnedPtr<CSparseBitSet>& set)
{
    set = MakeOwned<CSparseBitSet>(m_setOwner);
    TARN_TRY_ALLOC(set);
    return set->ResizeTo(m_valueCount);
}

void CInterferenceBuilder::AddRows(CSparseBitSet& live, const SIROperand& operand, uint32_t valueCount)
{
    const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), valueCount);
    for (uint32_t value = operand.Register(); value < end; ++value)
        live.Set(value);
}

uint32_t CInterferenceBuilder::FindCalleeWithEntry(const CIRInstruction& instruction) const
{
    const uint32_t callee = m_program.FindCallee(instruction);
    return callee != CAllocationProgram::NOT_FOUND && m_program.EntryOf(callee) != CAllocationProgram::NOT_FOUND
               ? callee
               : CAllocationProgram::NOT_FOUND;
}

void CInterferenceBuilder::TransferBlock(uint32_t block, CSparseBitSet& live, bool& changed)
{
    CIRInstructionList& instructions = m_program.Blocks()[block].block->Instructions();
    for (CIRPosition position = instructions.end(); position != instructions.begin();)
    {
        --position;
        const CIRInstruction& instruction = *position;
        if (instruction.IsRemoved())
            continue;
        const uint32_t callee = FindCalleeWithEntry(instruction);
        if (callee != CAllocationProgram::NOT_FOUND)
        {
            CSparseBitSet& afterCalls = *m_afterCalls[callee];
            for (const uint32_t value : live)
                changed = !afterCalls.TestAndSet(value) || changed;
            live.UnionWith(*m_liveIn[m_program.EntryOf(callee)]);
        }
        CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
            if (role.isSource || m_program.ReadsOldValue(instruction, role.index))
            {
                AddRows(live, operand, m_valueCount);
                return;
            }
            const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
            for (uint32_t value = operand.Register(); value < end; ++value)
                live.Clear(value);
        });
    }
}

ErrorCode CInterferenceBuilder::MakeCallStackFinder(CCallStackFinder& finder)
{
    finder.m_valueCount = m_valueCount;
    finder.m_hasCalls = false;
    return MakeSet(finder.m_stack);
}

void CInterferenceBuilder::CCallStackFinder::Visit(const CIRInstruction& instruction)
{
    m_hasCalls = m_hasCalls || instruction.Opcode() == IR_OPCODE::CALL;
    const SIROperand* stack = instruction.IsRemoved() ? nullptr : CAllocationProgram::FindCallStackOperand(instruction);
    if (stack)
        AddRows(*m_stack, *stack, m_valueCount);
}

ErrorCode CInterferenceBuilder::ComputeLiveness(const CCallStackFinder* found)
{
    const uint32_t blocks = static_cast<uint32_t>(m_program.Blocks().size());
    TARN_TRY_ALLOC(m_liveIn.Resize(blocks));
    TARN_TRY_ALLOC(m_liveOut.Resize(blocks));
    TARN_TRY_ALLOC(m_afterCalls.Resize(m_program.GetFunctionCount()));
    for (uint32_t block = 0; block < blocks; ++block)
    {
        TARN_TRY(MakeSet(m_liveIn[block]));
        TARN_TRY(MakeSet(m_liveOut[block]));
    }
    for (COwnedPtr<CSparseBitSet>& set : m_afterCalls)
        TARN_TRY(MakeSet(set));

    // One stack pointer serves every lane, and the return records that it points at lie in its registers: a write of some
    // lanes anywhere would change them for all. So the call stack lives out of every block, from the thread's start to its
    // end, and every other value keeps out of its registers.
    CCallStackFinder ownFinder;
    if (!found || g_cChecksSkippedWalks)
    {
        TARN_TRY(MakeCallStackFinder(ownFinder));
        for (const CAllocationProgram::SBlock& record : m_program.Blocks())
        {
            for (const CIRInstruction& instruction : record.block->Instructions())
                ownFinder.Visit(instruction);
        }
        TARN_REQUIRE(!found || (found->m_hasCalls == ownFinder.m_hasCalls && *found->m_stack == *ownFinder.m_stack));
        found = found ? found : &ownFinder;
    }
    const CSparseBitSet& callStack = *found->m_stack;
    const bool hasCalls = found->m_hasCalls;

    // Without calls, what a block passes on depends only on the live-in sets of its successors: a block none of whose
    // successors' sets changed since it was last met would give the same set again, and is passed over. Calls tie blocks to
    // the sets of other functions, so a program with calls goes through every block in every sweep. The stamps count the
    // visits: a block was met at one, a set changed at another.
    CWordArray metAt;
    CWordArray changedAt;
    TARN_TRY_ALLOC(metAt.Assign(blocks, 0) && changedAt.Assign(blocks, 0));
    uint32_t stamp = 0;
    const auto isUpToDate = [&](uint32_t block) {
        if (hasCalls || metAt[block] == 0)
            return false;
        for (const uint32_t successor : m_program.Successors(block))
        {
            if (changedAt[successor] > metAt[block])
                return false;
        }
        return true;
    };

    COwnedPtr<CSparseBitSet> live;
    TARN_TRY(MakeSet(live));
    for (bool changed = true; changed;)
    {
        changed = false;
        for (uint32_t block = blocks; block-- > 0;)
        {
            if (isUpToDate(block))
                continue;
            metAt[block] = ++stamp;
            const CAllocationProgram::SBlock& record = m_program.Blocks()[block];
            CSparseBitSet& out = *m_liveOut[block];
            out.UnionWith(callStack);
            for (const uint32_t successor : m_program.Successors(block))
                out.UnionWith(*m_liveIn[successor]);
            if (record.isFunctionExit)
                out.UnionWith(*m_afterCalls[record.function]);
            live->Assign(out);
            TransferBlock(block, *live, changed);
            if (*live != *m_liveIn[block])
            {
                m_liveIn[block]->Assign(*live);
                changed = true;
                changedAt[block] = ++stamp;
            }
            TARN_TRY_ALLOC(!live->HasFailed() && !out.HasFailed() && !m_liveIn[block]->HasFailed());
        }
    }
    for (const COwnedPtr<CSparseBitSet>& set : m_afterCalls)
        TARN_TRY_ALLOC(!set->HasFailed());
    TARN_TRY_ALLOC(!callStack.HasFailed());
    return ErrorCode::Ok();
}

ErrorCode CInterferenceBuilder::VisitReportedAccesses(const CIRInstruction& instruction, CSparseBitSet& live,
                                                      CRangeInterferenceTable& table, const CBitVector& isFlagValue)
{
    // What each native instruction of it reads and writes is known: a destination need not keep away from a source that
    // an earlier native instruction has read for the last time.
    CInterferenceAccessVisitor visitor(instruction, table, nullptr, nullptr, {}, &isFlagValue);
    instruction.ReportRegisterAccesses(visitor);
    TARN_TRY_ALLOC(visitor.IsOk());
    TARN_TRY(visitor.UpdateLiveSets(live, false));
    TARN_TRY_ALLOC(!live.HasFailed());
    return ErrorCode::Ok();
}

ErrorCode CInterferenceBuilder::FindOwnSourceParts(const CIRInstruction& instruction, bool keepsDestination,
                                                   const CSparseBitSet& liveAfter, CArray<SOwnSourcePart>& parts) const
{
    parts.Clear();
    const bool isGrouping = IsAnyOf(instruction.Kind(), IR_KIND::SPLIT, IR_KIND::COMBINE);
    if (isGrouping ? keepsDestination : !IsRegisterArrayWriteOpcode(instruction.Opcode()))
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
    {
        const SIROperand& destination = instruction.Destination(index);
        for (uint32_t part = 0; destination.IsPresent() && part < destination.RegisterCount(); ++part)
        {
            // A part that holds other bits than its source's is no copy of it.
            const SOperandTie tie = instruction.ClassifyOperandAccess(index, part);
            if (!tie || tie.Has(OPERAND_TIE::CHANGED) || tie.source >= instruction.GetSourceSlotCount())
                continue;
            const SIROperand& source = instruction.Source(tie.source);
            if (!source.IsPresent() || source.IsImmediate() || tie.offset >= source.RegisterCount())
                continue;
            // The array that an element write makes stands in the place of the array that it reads, register by register.
            if (!isGrouping && (tie.offset != part || source.RegisterCount() != destination.RegisterCount()))
                continue;
            const uint32_t sourceValue = source.Register() + tie.offset;
            if (sourceValue < m_valueCount && !liveAfter.Test(sourceValue))
                TARN_TRY_ALLOC(parts.Append(SOwnSourcePart{destination.Register() + part, sourceValue}));
        }
    }
    return ErrorCode::Ok();
}

namespace
{

// Which lanes a register holds is told in quarters of eight lanes, a bit each: bit 0 for lanes 0 to 7 up to bit 3 for
// lanes 24 to 31. It is known at two grains, and a write meets a held value where the value holds, at either grain,
// lanes other than those that the write puts there.
// - Register by register (CAllocationProgram::FindLaneQuarter): the second register of a 16-lane value holds lanes 8 to
//   15, where an 8-lane write of the first half puts lanes 0 to 7, so such a write of the mask's lanes puts a lane's data
//   where the 16-lane value has another lane's; so does a write of the second half over a first register. An operand
//   of an even number of registers starts at an even register, so a value all of whose writes are such rows, at the
//   parity of their quarter, never shares a register with another such value of the other parity.
// - Instruction by instruction, in a program of 32 lanes: an instruction of sixteen lanes or fewer belongs to the
//   instance of its channel group, groups 0 and 1 lanes 0-15, groups 2 and 3 lanes 16-31. Each writes its lanes' data
//   from the start of its registers, where the lanes of the other instance keep theirs in that instance's values. Every
//   value takes the instances of its definitions; one that nothing of sixteen lanes defines holds every lane.
constexpr uint32_t g_cQuarterCount = 4, g_cEveryQuarter = 0b1111, g_cEvenQuarters = 0b0101;
constexpr uint32_t g_cInstanceLanes = 16, g_cFirstUpperGroup = 2;

/// Visits every part of every present destination below the value count with the lanes that it writes.
template <class Visit>
void ForEachDefinition(const CIRInstruction& instruction, uint32_t valueCount, Visit visit)
{
    for (uint32_t index = 0; index < instruction.GetDestinationSlotCount(); ++index)
    {
        const SIROperand& operand = instruction.Destination(index);
        if (!operand.IsPresent())
            continue;
        for (uint32_t part = 0; part < operand.RegisterCount(); ++part)
        {
            const uint32_t value = operand.Register() + part;
            if (value < valueCount)
                visit(value, index, part, CAllocationProgram::DescribeLanes(instruction, index, part));
        }
    }
}

/// The quarters of the instance that an instruction belongs to; none where it spans both.
uint32_t InstanceQuartersOf(const CIRInstruction& instruction, bool isWide)
{
    if (!isWide || instruction.Width() > g_cInstanceLanes)
        return 0;
    return instruction.ChannelGroup() >= g_cFirstUpperGroup ? 0b1100u : 0b0011u;
}

/// Whether `held` has quarters besides `written`; where both keep to the parity of their quarters, only those of the
/// written quarter's parity count.
bool HoldsOtherQuarters(uint32_t held, uint32_t written, bool isAtParity)
{
    uint32_t other = held & ~written;
    if (isAtParity)
        other &= (written & g_cEvenQuarters) != 0 ? g_cEvenQuarters : g_cEvenQuarters << 1;
    return other != 0;
}

} // namespace

/// The lanes that each value holds, gathered over every instruction of the program for the edges of other lanes' writes.
/// Each fact is only ever added, so the order of the instructions does not matter: the walk that builds the graph gathers
/// them as it passes.
struct CInterferenceBuilder::SLaneFacts
{
    CBitVector isLaidOutOtherwise;
    /// The blocks that every lane runs, and the stretch of each block (see CAllocationProgram::FindBlocksOfEveryLane).
    CBitVector ofEveryLane;
    CWordArray regions;
    CWordArray quarters;
    CBitVector isOffParity;
    /// Only in a program of 32 lanes.
    CWordArray instanceQuarters;
    uint32_t quartersWritten = 0;
    /// The values written regardless of the mask, and those that a message reads: such a value may be the message's header.
    CBitVector isWrittenWhole;
    CBitVector isReadByMessage;
    bool hasOtherLaneWrite = false;
    bool hasElementRead = false;

    void AddQuarter(uint32_t value, uint32_t quarter, bool isOffItsParity)
    {
        quarters[value] |= 1u << quarter;
        quartersWritten |= 1u << quarter;
        if (isOffItsParity)
            isOffParity.Assign(value, true);
    }
};

ErrorCode CInterferenceBuilder::PrepareLaneFacts(const CBitVector& isFlagValue, SLaneFacts& facts) const
{
    TARN_TRY_ALLOC(facts.isLaidOutOtherwise.Resize(m_valueCount) && facts.isWrittenWhole.Resize(m_valueCount) &&
                   facts.isReadByMessage.Resize(m_valueCount));
    facts.hasOtherLaneWrite = m_isWide;
    TARN_TRY_ALLOC(facts.quarters.Resize(m_valueCount));
    TARN_TRY_ALLOC(facts.isOffParity.Resize(m_valueCount));
    if (m_isWide)
        TARN_TRY_ALLOC(facts.instanceQuarters.Resize(m_valueCount));
    TARN_TRY(m_program.FindBlocksOfEveryLane(facts.ofEveryLane, &facts.regions));
    // A value that the program finds in its registers sits at its own register, whose parity is known.
    for (uint32_t value = 0; value < std::min<uint32_t>(static_cast<uint32_t>(m_entryQuarters.size()), m_valueCount); ++value)
    {
        const uint32_t quarter = m_entryQuarters[value];
        if (quarter != CAllocationProgram::NOT_FOUND && !isFlagValue.Test(value))
            facts.AddQuarter(value, quarter, quarter % 2 != value % 2);
    }
    return ErrorCode::Ok();
}

void CInterferenceBuilder::NoteLanes(const CIRInstruction& instruction, uint32_t block, const CBitVector& isFlagValue,
                                     SLaneFacts& facts) const
{
    const bool isBlockOfEveryLane = facts.ofEveryLane.Test(block);
    ForEachDefinition(instruction, m_valueCount,
                      [&](uint32_t value, uint32_t index, uint32_t part, const CAllocationProgram::SDestinationLanes& lanes) {
                          // A flag has one arrangement: a write of some lanes' bits leaves the others' bits alone. Packed
                          // words written regardless of the mask lie otherwise too, though the write reaches every lane.
                          // Where every lane runs the block, a lowering's write without the mask leaves the values that a
                          // masked write would, each lane's in its own dword.
                          const bool isOtherwise = lanes.writesOtherLanes && !instruction.IsNoMask() &&
                                                   !(isBlockOfEveryLane && lanes.isInPlaceWithoutMask);
                          if (!isFlagValue.Test(value) && (isOtherwise || lanes.laysOutOtherwise))
                              facts.isLaidOutOtherwise.Assign(value, true);
                          if (instruction.IsNoMask() && index < instruction.GetDestinationCount())
                              facts.isWrittenWhole.Assign(value, true);
                          facts.hasOtherLaneWrite = facts.hasOtherLaneWrite || lanes.writesOtherLanes;
                          if (isFlagValue.Test(value))
                              return;
                          if (m_isWide)
                          {
                              const uint32_t instance = InstanceQuartersOf(instruction, m_isWide);
                              facts.instanceQuarters[value] |= instance != 0 ? instance : g_cEveryQuarter;
                          }
                          if (index >= instruction.GetDestinationCount())
                              return;
                          const uint32_t quarter = lanes.quarter;
                          if (quarter == CAllocationProgram::NOT_FOUND)
                              return;
                          facts.AddQuarter(value, quarter,
                                           instruction.Destination(index).RegisterCount() % 2 != 0 || quarter % 2 != part % 2);
                      });
    // A read of one element takes a lane that need not be the reader's own, and may be one that ran another block; so do the
    // broadcasts, which repeat one element, or the four of one vec4 half, over every lane.
    CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
        if (!role.isSource || !CAllocationProgram::ReadsOtherLanes(instruction, operand))
            return;
        const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
        for (uint32_t value = operand.Register(); value < end; ++value)
        {
            if (!isFlagValue.Test(value))
                facts.isLaidOutOtherwise.Assign(value, true);
        }
        facts.hasElementRead = true;
    });
    if (!instruction.IsMessage())
        return;
    CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
        if (!role.isSource || role.isFlag)
            return;
        const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
        for (uint32_t value = operand.Register(); value < end; ++value)
            facts.isReadByMessage.Assign(value, true);
    });
}

ErrorCode CInterferenceBuilder::BuildGraph(CRangeInterferenceTable& table, const CBitVector& isFlagValue)
{
    COwnedPtr<CSparseBitSet> live;
    TARN_TRY(MakeSet(live));
    CArray<SOwnSourcePart> ownParts;
    // The live values are listed once per block, and kept listed from instruction to instruction: the lists, one for each
    // register file, serve every written register.
    CLiveLists lists(*live, isFlagValue);
    SLaneFacts laneFacts;
    TARN_TRY(PrepareLaneFacts(isFlagValue, laneFacts));
    for (uint32_t block = 0; block < m_program.Blocks().size(); ++block)
    {
        const CBasicBlock& basicBlock = *m_program.Blocks()[block].block;
        live->Assign(*m_liveOut[block]);
        lists.Forget();
        const CIRInstructionList& instructions = basicBlock.Instructions();
        for (CIRPosition position = instructions.end(); position != instructions.begin();)
        {
            --position;
            const CIRInstruction& instruction = *position;
            if (instruction.IsRemoved())
                continue;
            NoteLanes(instruction, block, isFlagValue, laneFacts);
            const uint32_t callee = FindCalleeWithEntry(instruction);
            if (callee != CAllocationProgram::NOT_FOUND)
            {
                live->UnionWith(*m_liveIn[m_program.EntryOf(callee)]);
                lists.Forget();
            }

            // A copy keeps its own rule: its destination may share the register of a source that lives on.
            if (instruction.HasRegisterAccessReport() && !IsCopy(instruction))
            {
                TARN_TRY(VisitReportedAccesses(instruction, *live, table, isFlagValue));
                lists.Forget();
                continue;
            }
            const bool isTied = CAllocationProgram::KeepsDestinationValue(instruction);
            const bool isCopy = IsCopy(instruction);
            // Where the halves of a split instruction run one after the other, a destination must not take the place of
            // a source that the second half still reads.
            const bool isSplit = instruction.NeedsSeparateOperands(m_platform);
            TARN_TRY(FindOwnSourceParts(instruction, isTied, *live, ownParts));
            TARN_TRY(lists.Relist());
            // Adds the operand's values below the value count to the live values.
            const auto addRows = [&](const SIROperand& operand) {
                const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
                for (uint32_t value = operand.Register(); value < end; ++value)
                    TARN_TRY(lists.Add(value));
                return ErrorCode::Ok();
            };
            ErrorCode status = ErrorCode::Ok();
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                if (status.Succeeded() && (!role.isSource || isSplit || isTied))
                    status = addRows(operand);
            });
            TARN_TRY(status);

            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                if (role.isSource || !status.Succeeded())
                    return;
                const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
                for (uint32_t value = operand.Register(); value < end && status.Succeeded(); ++value)
                {
                    uint32_t copied = isCopy ? instruction.Source(0).Register() + (value - operand.Register()) : UINT32_MAX;
                    for (const SOwnSourcePart& part : ownParts)
                        copied = part.destination == value ? part.source : copied;
                    // The two register files do not share registers, so their values never interfere.
                    status = table.SetEdges(value, lists.FileOf(value), copied);
                }
            });
            TARN_TRY(status);

            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                if (role.isSource || m_program.ReadsOldValue(instruction, role.index))
                    return;
                const uint32_t end = std::min(operand.Register() + operand.RegisterCount(), m_valueCount);
                for (uint32_t value = operand.Register(); value < end; ++value)
                    lists.Remove(value);
            });
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                if (role.isSource && status.Succeeded())
                    status = addRows(operand);
            });
            TARN_TRY(status);
            TARN_TRY_ALLOC(!live->HasFailed());
        }
    }
    return AddOtherLaneEdges(table, isFlagValue, laneFacts);
}

/// The values that live out of the blocks of one stretch, and for each kind of write that keeps to its own lanes the held
/// values that it meets.
struct CInterferenceBuilder::SHeldStretch
{
    /// The lanes of a write that keeps to its own lanes: its register's quarter (NOT_FOUND where it is not known or the
    /// program's registers all hold one quarter) with whether its value keeps to the parity of its quarters, and the
    /// quarters of its instance. Each such kind of write has its list of the held values that it meets.
    struct SWrittenLanes
    {
        uint32_t quarter;
        bool isOffParity;
        uint32_t instanceQuarters;

        uint32_t Key() const
        {
            const uint32_t byQuarter =
                quarter == CAllocationProgram::NOT_FOUND ? 2 * g_cQuarterCount : 2 * quarter + (isOffParity ? 1 : 0);
            return 3 * byQuarter + (instanceQuarters == 0 ? 0 : (instanceQuarters & 1) != 0 ? 1 : 2);
        }
    };
    static constexpr uint32_t g_cWrittenLanesKinds = 3 * (2 * g_cQuarterCount + 1);

    SHeldStretch(const SLaneFacts& laneFacts, const CBitVector& flagValues, bool isMixed)
        : facts(laneFacts), isFlagValue(flagValues), hasMixedQuarters(isMixed)
    {
    }

    bool Meets(const SWrittenLanes& lanes, uint32_t value) const
    {
        if (facts.isLaidOutOtherwise.Test(value))
            return true;
        if (lanes.quarter != CAllocationProgram::NOT_FOUND &&
            HoldsOtherQuarters(facts.quarters[value], 1u << lanes.quarter, !lanes.isOffParity && !facts.isOffParity.Test(value)))
            return true;
        return lanes.instanceQuarters != 0 && HoldsOtherQuarters(facts.instanceQuarters[value], lanes.instanceQuarters, false);
    }

    /// The held values that a kind of write meets, listed the first time that the stretch has such a write; null when the
    /// list cannot grow.
    const CWordArray* ListMet(const SWrittenLanes& lanes)
    {
        CWordArray& met = crossingMet[lanes.Key()];
        if ((kindsListed & (1u << lanes.Key())) != 0)
            return &met;
        kindsListed |= 1u << lanes.Key();
        met.Clear();
        for (const uint32_t value : crossing)
        {
            if (Meets(lanes, value) && !met.Append(value))
                return nullptr;
        }
        return &met;
    }

    const SLaneFacts& facts;
    const CBitVector& isFlagValue;
    const bool hasMixedQuarters;
    /// The values held in a stretch, as bits and listed in order; only the listed bits are cleared for the next stretch, so
    /// that a program of many stretches is not walked over all its values in each.
    CBitVector held;
    CWordArray heldValues;
    CWordArray crossing;
    CWordArray crossingFlags;
    /// By the kind of write, filled the first time that the stretch has such a write.
    std::array<CWordArray, g_cWrittenLanesKinds> crossingMet;
    uint32_t kindsListed = 0;
};

ErrorCode CInterferenceBuilder::AddOtherLaneEdges(CRangeInterferenceTable& table, const CBitVector& isFlagValue,
                                                  SLaneFacts& facts)
{
    // What a block runs for some lanes only, the lanes that it leaves out keep in their registers: the values that live from
    // one of their blocks into another. A write that puts a lane's data in another lane's place there, or a value laid out
    // so, must not share their registers. The blocks that every lane runs are left alone. Between two such blocks the lanes
    // stay within the stretch that the first begins, so only the values that live out of a block of that stretch are held
    // there; where the stretches are not known, every value that lives from block to block may be.
    // Flags are kept the same way from flags: the two files share no registers.
    const uint32_t blockCount = static_cast<uint32_t>(m_program.Blocks().size());
    CWordArray& instanceQuarters = facts.instanceQuarters;
    const uint32_t quartersWritten = facts.quartersWritten;
    for (uint32_t value = 0; m_isWide && value < m_valueCount; ++value)
    {
        if (instanceQuarters[value] == 0 && !isFlagValue.Test(value))
            instanceQuarters[value] = g_cEveryQuarter;
    }
    // A value written regardless of the mask that a message reads, such as the header that the message copies without
    // the mask, holds data in every lane's place, and the copy takes them all: a masked write of lanes that run another
    // block must not land on it while it waits for them.
    for (uint32_t value = 0; value < m_valueCount; ++value)
    {
        if (facts.isWrittenWhole.Test(value) && facts.isReadByMessage.Test(value) && !isFlagValue.Test(value))
        {
            facts.isLaidOutOtherwise.Assign(value, true);
            facts.hasElementRead = true;
        }
    }
    const bool hasMixedQuarters = (quartersWritten & (quartersWritten - 1)) != 0;
    if (!facts.hasOtherLaneWrite && !facts.hasElementRead && !hasMixedQuarters)
        return ErrorCode::Ok();

    SHeldStretch stretch(facts, isFlagValue, hasMixedQuarters);
    const CBitVector& ofEveryLane = facts.ofEveryLane;
    const CWordArray& regions = facts.regions;

    // The blocks in order of their stretch, those of no known stretch (NOT_FOUND) last: each run is then one stretch.
    CWordArray byRegion;
    for (uint32_t block = 0; block < blockCount; ++block)
        TARN_TRY_ALLOC(byRegion.Append(block));
    std::stable_sort(byRegion.begin(), byRegion.end(), [&](uint32_t a, uint32_t b) { return regions[a] < regions[b]; });
    TARN_TRY_ALLOC(stretch.held.Resize(m_valueCount));
    for (uint32_t first = 0; first < blockCount;)
    {
        const uint32_t region = regions[byRegion[first]];
        uint32_t last = first;
        while (last < blockCount && regions[byRegion[last]] == region)
            ++last;
        TARN_TRY(ListHeldValues(byRegion.Span().subspan(0, last), region == CAllocationProgram::NOT_FOUND ? 0 : first,
                                region == CAllocationProgram::NOT_FOUND, stretch));
        for (uint32_t at = first; at < last; ++at)
        {
            const uint32_t block = byRegion[at];
            if (!ofEveryLane.Test(block))
                TARN_TRY(AddHeldValueEdges(table, block, stretch));
        }
        first = last;
    }
    return ErrorCode::Ok();
}

ErrorCode CInterferenceBuilder::ListHeldValues(std::span<const uint32_t> byRegion, uint32_t first, bool isUnknownStretch,
                                               SHeldStretch& stretch) const
{
    for (const uint32_t value : stretch.heldValues)
        stretch.held.Assign(value, false);
    stretch.heldValues.Clear();
    for (uint32_t at = first; at < byRegion.size(); ++at)
    {
        const uint32_t block = isUnknownStretch ? at : byRegion[at];
        for (const uint32_t value : *m_liveOut[block])
        {
            if (value < m_valueCount && !stretch.held.Test(value))
            {
                stretch.held.Assign(value, true);
                TARN_TRY_ALLOC(stretch.heldValues.Append(value));
            }
        }
    }
    std::sort(stretch.heldValues.begin(), stretch.heldValues.end());
    stretch.crossing.Clear();
    stretch.crossingFlags.Clear();
    for (const uint32_t value : stretch.heldValues)
        TARN_TRY_ALLOC((stretch.isFlagValue.Test(value) ? stretch.crossingFlags : stretch.crossing).Append(value));
    stretch.kindsListed = 0;
    return ErrorCode::Ok();
}

ErrorCode CInterferenceBuilder::AddHeldValueEdges(CRangeInterferenceTable& table, uint32_t block, SHeldStretch& stretch) const
{
    for (const CIRInstruction& instruction : m_program.Blocks()[block].block->Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        ErrorCode status = ErrorCode::Ok();
        ForEachDefinition(
            instruction, m_valueCount,
            [&](uint32_t value, uint32_t, uint32_t, const CAllocationProgram::SDestinationLanes& written) {
                const bool writesOtherLanes = written.writesOtherLanes;
                const bool isFlag = stretch.isFlagValue.Test(value);
                // A spilled flag brought back for its reader is left out: keeping it off the held flags too
                // made the colouring spill again and again, and a program computed a wrong value (open).
                if (!status.Succeeded() || (isFlag && (!writesOtherLanes || instruction.Opcode() == IR_OPCODE::LANES_TO_FLAG)))
                    return;
                const CWordArray* kept = isFlag ? &stretch.crossingFlags : &stretch.crossing;
                if (!isFlag && !writesOtherLanes)
                {
                    const SHeldStretch::SWrittenLanes lanes{.quarter = stretch.hasMixedQuarters ? written.quarter
                                                                                                : CAllocationProgram::NOT_FOUND,
                                                            .isOffParity = stretch.facts.isOffParity.Test(value),
                                                            .instanceQuarters = InstanceQuartersOf(instruction, m_isWide)};
                    kept = stretch.ListMet(lanes);
                }
                status = kept != nullptr ? table.SetEdges(value, kept->Span(), UINT32_MAX) : ErrorCode::OutOfMemory();
            });
        TARN_TRY(status);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
