/*
 * Decides, function by function, which instructions compute one value for the whole lane group and
 * turns those into their narrow forms. Seed promotes candidates and hands mixed readers a copy,
 * MarkMemoryProducers spreads the memory mark backwards, WithdrawRounds takes classes away until
 * nothing changes, Rewrite converts what is left, and FoldCopies drops the copies that proved
 * needless. The order is fixed, because the walks after seeding lean on the block and instruction
 * lists that earlier steps filled. The steps communicate through the lane state stored on the
 * instructions, the marks in m_marks and the def-use chains, so an edit to a register operand has
 * to keep the chains in step.
 */
#include "optimizer/passes/lanes/uniform_values.h"

#include "ir/basic_block.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/recorded_edit.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// The lane states read as the classes of this pass: a candidate, a value kept uniform, and one that stays so for good.
constexpr LANE_STATE g_cCandidate = LANE_STATE::UNIFORM;
constexpr LANE_STATE g_cUniform = LANE_STATE::NARROWABLE;
constexpr LANE_STATE g_cForced = LANE_STATE::NARROWED;

// A candidate doesn't count here: until Seed has promoted it, its readers treat its value as per
// lane.
bool IsUniformClass(LANE_STATE state)
{
    return state == g_cUniform || state == g_cForced;
}

/// Takes the class away unless it is forced; whether it changed.
bool WithdrawClass(CIRInstruction& instruction)
{
    // The state is read back after the merge because a forced instruction keeps its class.
    // Reporting a change for it would make WithdrawRounds loop forever, since a per-lane reader
    // asks again on each visit.
    const LANE_STATE before = instruction.LaneState();
    instruction.MergeStateBits(LANE_STATE::VARYING);
    return instruction.LaneState() != before;
}

// Opcodes that hand a value on as it is. Withdraw makes their producers per lane as soon as they
// aren't uniform themselves, even where they could read a scalar.
bool IsMoveOrMarker(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, COPY, COPY_FLAG, BITCAST, PHI, PHI_FLAG);
}

// The slots up to the destination count; the count must not exceed the number of slots, as first()
// requires.
std::span<SIROperand> OrdinaryDestinations(CIRInstruction& instruction)
{
    return instruction.DestinationSlots().first(instruction.GetDestinationCount());
}

std::span<const SIROperand> OrdinaryDestinations(const CIRInstruction& instruction)
{
    return instruction.DestinationSlots().first(instruction.GetDestinationCount());
}

/// A memory access whose result holds a value for each lane: a compute resource access that returns data.
bool HasPerChannelMemoryResult(const CIRInstruction& instruction)
{
    if (instruction.Kind() != IR_KIND::COMPUTE_RESOURCE)
        return false;
    // An access that returns nothing, such as a plain store, has no present destination and gives
    // false.
    return std::ranges::any_of(OrdinaryDestinations(instruction), [](const SIROperand& operand) { return operand.IsPresent(); });
}

/// A 64-bit value, by its kind or by the type of its destination.
bool HoldsSixtyFourBitValue(const CIRInstruction& instruction, const SIROperand& destination)
{
    return instruction.IsSixtyFourBit() ||
           IsAnyOf(destination.DataType(), IR_TYPE::F64, IR_TYPE::I64, IR_TYPE::U64, IR_TYPE::RAW64);
}

/// The kinds that have a form computing their value once. Any other instruction stays per lane, and so do 64-bit values:
/// their one-register forms hold only half of an eight-lane result, which readers of both registers would miss.
bool HasUniformForm(const CIRInstruction& instruction)
{
    // The width test comes before the kinds, so a pair join that builds a 64-bit value is refused
    // although its kind is listed below. One 64-bit destination among several is enough to refuse
    // the instruction.
    if (std::ranges::any_of(OrdinaryDestinations(instruction), [&](const SIROperand& destination) {
            return destination.IsPresent() && HoldsSixtyFourBitValue(instruction, destination);
        }))
        return false;
    // Each kind let through here needs a case in Convert, which fails on a kind it doesn't know.
    switch (instruction.Kind())
    {
    case IR_KIND::ALU:
    case IR_KIND::PAIR_JOIN:
    case IR_KIND::PAIR_SPLIT:
    case IR_KIND::COMPUTE_RESOURCE:
    case IR_KIND::PHI: return true;
    case IR_KIND::DATA_MOVEMENT: return IsAnyOf(instruction.Opcode(), COPY, COPY_FLAG, BITCAST, BROADCAST, BROADCAST_ALT);
    case IR_KIND::SPLIT: return instruction.Opcode() == SPLIT;
    case IR_KIND::REGISTER_MARKER: return instruction.Opcode() == UNDEF;
    default: return false;
    }
}

/// The reader's counted sources that read `from` read `to`; the reader leaves the chains for the change and enters them again.
ErrorCode RedirectReads(CIRInstruction& reader, uint32_t from, uint32_t to, CDefUseChains& chains)
{
    // The reader has to leave the chains while its operands still name the old register;
    // afterwards its recorded use of `from` could no longer be found through them. Since this
    // changes the uses of `from`, callers gather the readers into a list first and don't call it
    // while walking those uses.
    TARN_TRY(reader.RemoveFromDefUse(chains));
    for (SIROperand& source : reader.CountedSources())
    {
        if (source.IsRegister(from))
            source.SetRegister(to);
    }
    return reader.RecordDefsAndUses(chains);
}

} // namespace

bool CUniformValuePass::HasMark(const CIRInstruction& instruction, MARK mark) const
{
    // A lookup with find, not with operator[], so that asking about an instruction adds no empty
    // entry to the map.
    const auto found = m_marks.find(&instruction);
    return found != m_marks.end() && (found->second & mark) != 0;
}

uint32_t CUniformValuePass::TakeRegisters(uint32_t count)
{
    // Hands out consecutive numbers above those in use and returns the first. With a base of 100
    // and 4 registers added, a request for 2 returns 104, covering 104 and 105, and the next
    // request starts at 106.
    CRegisterNumbering& registers = RegisterMap();
    const uint32_t number = registers.GetBase() + registers.GetAddedRegisterCount();
    registers.SetAddedRegisterCount(registers.GetAddedRegisterCount() + count);
    return number;
}

ErrorCode CUniformValuePass::Run()
{
    return ForEachFunction([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        // A function without a flow graph is passed over and counts as a success.
        return graph ? RunFunction(*graph) : ErrorCode::Ok();
    });
}

ErrorCode CUniformValuePass::RunFunction(CFlowGraph& graph)
{
    // The marks and lists hold raw instruction and block pointers of one function, so they are
    // emptied before the next one is seeded. The two "seen" flags aren't reset: in a later
    // function without marked instructions, the marking walk simply finds nothing to spread.
    m_marks.clear();
    m_copyMoves.clear();
    m_seededBlocks.clear();
    m_seededUniform.clear();
    TARN_TRY(graph.ForEachBlockInReverseDominatorOrder([this](CBasicBlock& block) { return Seed(block); },
                                                       CFlowGraph::MISSING_BLOCK::FAILS));
    // Has to precede the withdrawals: Withdraw takes the class from a promoted instruction that
    // lacks the memory mark, so address arithmetic must have received it by then.
    if (m_candidatesSeen && m_memoryCandidateSeen)
        MarkMemoryProducers(graph);
    WithdrawRounds(graph);
    // Where the rounds passed instructions by, a round over every instruction finds nothing more to take away.
    TARN_REQUIRE(!g_cChecksSkippedWalks || !WithdrawsAnywhere(graph));
    // Has to follow the rounds, because it reads the instructions they left with a class and the
    // blocks they met.
    const bool isEveryBlockRewritten = !FindBlocksToRewrite(graph);
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        CBasicBlock* block = graph.GetBlock(index);
        if (!block)
            continue;
        // The list is consulted only when the gathering succeeded, for only then is it complete
        // and sorted as the binary search needs.
        if (isEveryBlockRewritten || std::ranges::binary_search(m_blocksToRewrite, block))
            TARN_TRY(Rewrite(*block));
        else
            TARN_REQUIRE(!g_cChecksSkippedWalks || !HoldsWorkOfRewrite(*block));
    }
    // Comes last because it compares widths: whether a producer kept its lanes is settled once
    // Rewrite has converted it or left it alone.
    return FoldCopies();
}

ErrorCode CUniformValuePass::Seed(CBasicBlock& block)
{
    // Recorded even if the block holds no candidate, since the list later proves that seeding
    // covered the whole function.
    m_seededBlocks.push_back(&block);
    for (CIRInstruction& instruction : block.Instructions())
    {
        m_marks.erase(&instruction);
        if (instruction.LaneState() == g_cCandidate)
        {
            uint32_t& mark = Mark(instruction);
            if (HasPerChannelMemoryResult(instruction))
            {
                mark |= MEMORY_RELATED;
                m_memoryCandidateSeen = true;
            }
            // A split of an access's result only takes that result apart, so it belongs to the
            // access too. The look goes back one step, to the direct producer of the split's
            // source.
            if (instruction.Opcode() == SPLIT && instruction.GetSourceCount() > 0 && instruction.Source(0).IsPresent())
            {
                const CIRInstruction* producer = Chains().GetDefinition(instruction.Source(0).Register());
                if (producer && HasPerChannelMemoryResult(*producer))
                    mark |= MEMORY_RELATED;
            }
            // Tells the instructions promoted here from those that arrived with a class. Withdraw
            // demands a link to memory from the first group only.
            mark |= BECAME_UNIFORM;
            instruction.MergeStateBits(g_cUniform);
            m_candidatesSeen = true;
        }
        // Also takes in instructions that came with a class and were not promoted above, as their
        // readers can be mixed just the same.
        if (instruction.LaneState() != LANE_STATE::VARYING)
        {
            TARN_TRY(SplitMixedReaders(block, instruction));
            m_seededUniform.push_back(&instruction);
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CUniformValuePass::SplitMixedReaders(CBasicBlock& block, CIRInstruction& instruction)
{
    // Works on a single, present destination without a selector or a byte or word view, and on
    // widths other than 8; other instructions get no copy and keep whatever class the rounds leave
    // them.
    const std::span<SIROperand> destinations = OrdinaryDestinations(instruction);
    if (destinations.size() != 1 || !destinations[0].IsPresent() || instruction.Width() == 8 || destinations[0].HasSelector() ||
        destinations[0].IsByteView() || destinations[0].IsWordView())
        return ErrorCode::Ok();
    const SIROperand& destination = destinations[0];
    const uint32_t number = destination.Register();

    // Gathered before anything is redirected, because redirecting changes the uses being walked. A
    // reader that uses the value in two operands is listed once, as one redirection replaces both.
    std::vector<CIRInstruction*> varying;
    bool hasUniform = false;
    for (CIRInstruction& user : Chains().BeginUses(number))
    {
        const LANE_STATE state = user.LaneState();
        // A reader needs lanes if it can't take a uniform operand, or if it is per lane and either
        // passes the value on or can't read scalars. A per-lane reader that accepts scalars falls
        // in neither group, since it can read the uniform value directly; so does a reader that is
        // still an unpromoted candidate.
        const bool isVarying =
            !user.AcceptsUniformOperand() ||
            (state == LANE_STATE::VARYING && (IsAnyOf(user.Opcode(), BITCAST, PHI, PHI_FLAG) || !user.AcceptsScalarSources()));
        if (isVarying)
        {
            if (std::ranges::find(varying, &user) == varying.end())
                varying.push_back(&user);
        }
        else if (state == g_cUniform)
        {
            hasUniform = true;
        }
    }
    // A copy pays only for mixed readers. If none needs lanes there is nothing to protect, and if
    // none is uniform the rounds can settle the class without it.
    if (!hasUniform || varying.empty())
        return ErrorCode::Ok();

    // The copy keeps the lanes for the readers that need them; the uniform readers keep the original register.
    const uint32_t registers = destination.RegisterCount();
    CIRInstructionRef move;
    if (HoldsSixtyFourBitValue(instruction, destination))
    {
        CRefPtr<CIRAlu64InstructionLoomA> made;
        TARN_TRY(CreateAlu64Instruction(made, Pool(), MOV_F64, Platform(), instruction.Width(), registers));
        move = std::move(made);
    }
    else
    {
        CRefPtr<CIRAluInstruction> made;
        TARN_TRY(CreateAluInstruction(made, Pool(), MOV, Platform(), instruction.Width(), registers));
        move = std::move(made);
    }
    move->SetSourceRegisterRun(0, registers, number);
    // Brings over the destination's properties together with its register number, so the register
    // is replaced below; otherwise the move would define the register it reads.
    TARN_TRY(move->CopyDestination(instruction, 0, 0));
    // The instruction has already applied its own saturation; the copy has to pass the value on
    // unchanged.
    move->Destination(0).SetSaturated(false);
    const uint32_t fresh = TakeRegisters(registers);
    move->SetDestinationRegister(0, fresh);
    move->SetOrigin(instruction.Origin());
    move->CopyFlagsFrom(instruction);
    move->SetStamp(instruction.Stamp());
    move->SetChannelGroup(instruction.ChannelGroup());

    for (CIRInstruction* user : varying)
        TARN_TRY(RedirectReads(*user, number, fresh, Chains()));
    // The plain pointer is taken before the reference is moved into the block, because it is still
    // needed for the chains and for FoldCopies.
    CIRInstruction* made = move.Get();
    TARN_TRY(made->RecordDefsAndUses(Chains()));
    // Directly after the definition, so that the fresh register is filled before the redirected
    // readers that follow it.
    TARN_TRY(block.InsertInstructionAfter(FindInstructionPosition(block, instruction), std::move(move)));
    m_copyMoves.push_back(made);
    return ErrorCode::Ok();
}

void CUniformValuePass::MarkMemoryProducers(const CFlowGraph& graph)
{
    const CArray<uint32_t>& order = graph.PostDominatorOrder();
    // Repeats until a pass adds no mark. Within a block the walk runs forward, so a chain needs
    // several passes: if a feeds b and b feeds the marked access c, the first pass marks b, the
    // second a, and the third finds nothing new. It ends because marks are only added.
    for (bool changed = true; changed;)
    {
        changed = false;
        // The test precedes the decrement, so the unsigned index visits Size() - 1 down to 0 and
        // an empty order gives no iteration.
        for (uint32_t entry = order.Size(); entry-- > 0;)
        {
            const CBasicBlock* block = graph.FindBlockById(order[entry]);
            if (!block)
                continue;
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (!HasMark(instruction, MEMORY_RELATED))
                    continue;
                // Goes through all the source slots, not just the counted sources.
                for (const SIROperand& source : instruction.SourceSlots())
                {
                    const CIRInstruction* producer =
                        source.IsPresent() && !source.IsImmediate() ? Chains().GetDefinition(source.Register()) : nullptr;
                    if (producer && producer->LaneState() != LANE_STATE::VARYING && !HasMark(*producer, MEMORY_RELATED) &&
                        producer->HasBlockStamp())
                    {
                        Mark(*producer) |= MEMORY_RELATED;
                        changed = true;
                    }
                }
            }
        }
    }
}

void CUniformValuePass::WithdrawRounds(const CFlowGraph& graph)
{
    // An instruction that is per lane once it has been seen withdraws nothing more: it no longer has a class of its own to
    // lose, and what it asks of its producers depends only on its own class, so it has asked it already. After the first
    // round, a round visits only the instructions that were still uniform at their last visit, in the same order, which
    // changes the same classes in the same sequence as a walk over every instruction.
    m_stillUniform.clear();
    m_walkedBlocks.clear();
    const bool walksSomeBlocks = FindBlocksOfFirstRound(graph);
    bool changed = false;
    // From each block's end; a withdrawal moves no instruction and can't fail.
    static_cast<void>(ForEachBlockFromExit(graph, [&](CBasicBlock& block) {
        // Noted before the block may be skipped: the list stands for the blocks the order reaches.
        // Noting only the walked ones would make FindBlocksToRewrite find a gap and fall back to
        // rewriting every block.
        m_walkedBlocks.push_back(&block);
        if (walksSomeBlocks && !std::ranges::binary_search(m_firstRoundBlocks, &block))
            return ErrorCode::Ok();
        // Backwards, so that a reader is visited before its producers in the block and a class it
        // takes from them is already gone when their turn comes.
        for (CIRPosition position = block.end(); position != block.begin();)
        {
            position = position.Previous();
            CIRInstruction& instruction = *position;
            // Withdraw stands on the left of the || so that it runs even when a change was already
            // seen; the other way round, the first change would stop further withdrawals in the
            // round.
            changed = Withdraw(instruction) || changed;
            // An instruction can lose its class to a later visit after it was listed here. It
            // stays listed for one more round, and that visit is what carries the loss on to its
            // own producers.
            if (instruction.LaneState() != LANE_STATE::VARYING)
                m_stillUniform.push_back(&instruction);
        }
        return ErrorCode::Ok();
    }));
    while (changed)
    {
        changed = false;
        // Compacts the list in place while reading it: the write index never passes the read
        // position. From a, b, c with b withdrawn, a and c remain in order and the size becomes 2.
        // The loop ends because classes are only taken away.
        size_t kept = 0;
        for (CIRInstruction* instruction : m_stillUniform)
        {
            changed = Withdraw(*instruction) || changed;
            if (instruction->LaneState() != LANE_STATE::VARYING)
                m_stillUniform[kept++] = instruction;
        }
        m_stillUniform.resize(kept);
    }
}

uint32_t CUniformValuePass::CountBlocks(const CFlowGraph& graph)
{
    uint32_t blocks = 0;
    // The graph may hold empty entries, which don't count; otherwise a comparison with the blocks
    // seen could never match.
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
        blocks += graph.GetBlock(index) != nullptr ? 1 : 0;
    return blocks;
}

uint32_t CUniformValuePass::AddBlocksOfReaders(const CIRInstruction& instruction, std::vector<const CBasicBlock*>& blocks) const
{
    // Readers come in runs of one block: a run adds its block once, which keeps the list to sort short.
    uint32_t withoutBlock = 0;
    // Only neighbouring repeats are dropped: readers in blocks A, A, B, A add A, B, A. The
    // remaining duplicates don't disturb the sorted search later.
    const auto add = [&](const CBasicBlock* block) {
        if (!block)
            ++withoutBlock;
        else if (blocks.empty() || blocks.back() != block)
            blocks.push_back(block);
    };
    add(instruction.Block());
    for (const SIROperand& destination : instruction.DestinationSlots())
    {
        // Follows the readers only where the chains name this instruction as the register's
        // definition, the same link that Withdraw and the rewrite use to get from a source to its
        // producer.
        if (!destination.IsPresent() || Chains().GetDefinition(destination.Register()) != &instruction)
            continue;
        for (const CIRInstruction& reader : Chains().BeginUses(destination.Register()))
            add(reader.Block());
    }
    return withoutBlock;
}

bool CUniformValuePass::FindBlocksOfReaders(const CFlowGraph& graph, std::vector<const CBasicBlock*>& seen,
                                            std::span<CIRInstruction* const> instructions, bool (*hasClass)(LANE_STATE),
                                            std::vector<const CBasicBlock*>& blocks) const
{
    // On a false return the list may be partly filled and unsorted, so callers must not search it.
    blocks.clear();
    // Sorts the caller's list in place and loses its walk order. Distinct blocks are then compared
    // by number: 4 distinct blocks seen in a function of 5 give false, and the caller walks all of
    // them.
    std::ranges::sort(seen);
    const auto [last, end] = std::ranges::unique(seen);
    seen.erase(last, end);
    if (seen.size() != CountBlocks(graph))
        return false;
    for (const CIRInstruction* instruction : instructions)
    {
        // The class is tested as it stands now, not as it was when the instruction was listed.
        if (hasClass(instruction->LaneState()) && AddBlocksOfReaders(*instruction, blocks) != 0)
            return false;
    }
    std::ranges::sort(blocks);
    return true;
}

bool CUniformValuePass::FindBlocksOfFirstRound(const CFlowGraph& graph)
{
    // A visit that finds neither a class of its own nor one among the producers it reads changes nothing. The classes are
    // only ever taken away, so where the seeding saw every block, it saw every instruction that can still have one: the
    // first round needs to walk only their blocks and those of their readers.
    return FindBlocksOfReaders(
        graph, m_seededBlocks, m_seededUniform, [](LANE_STATE state) { return state != LANE_STATE::VARYING; },
        m_firstRoundBlocks);
}

bool CUniformValuePass::FindBlocksToRewrite(const CFlowGraph& graph)
{
    // Without a class among an instruction's inputs, and without one of its own, the rewrite leaves it as it is, and the
    // instructions that the rewrite adds lie in the block of the one it converts. So only the blocks of the instructions
    // left with a class and of their readers need the walk, when the rounds saw every instruction of the function.
    return FindBlocksOfReaders(graph, m_walkedBlocks, m_stillUniform, IsUniformClass, m_blocksToRewrite);
}

// Not a mere query: it calls Withdraw, which changes classes and marks where it finds something.
// RunFunction evaluates it only with g_cChecksSkippedWalks set.
bool CUniformValuePass::WithdrawsAnywhere(const CFlowGraph& graph)
{
    bool changed = false;
    static_cast<void>(ForEachBlockFromExit(graph, [&](CBasicBlock& block) {
        for (CIRInstruction& instruction : block.Instructions())
            changed = Withdraw(instruction) || changed;
        return ErrorCode::Ok();
    }));
    return changed;
}

// Mirrors the conditions under which Rewrite converts an instruction and ReadSourcesAsScalars
// edits a source. A change to either has to be repeated here, or the check of the skipped blocks
// no longer matches the work.
bool CUniformValuePass::HoldsWorkOfRewrite(const CBasicBlock& block) const
{
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        if (instruction.LaneState() == g_cUniform)
            return true;
        if (!instruction.AcceptsScalarSources())
            continue;
        for (const SIROperand& source : instruction.CountedSources())
        {
            if (ReadsUniformProducer(source))
                return true;
        }
    }
    return false;
}

// One visit in three steps: the instruction loses its class if an input or flag reader is per
// lane, then if it has nothing to do with memory, and finally passes its own needs on to its
// producers. Returns whether a class changed anywhere, which decides if another round follows.
bool CUniformValuePass::Withdraw(CIRInstruction& instruction)
{
    if (instruction.IsRemoved())
        return false;
    bool changed = false;
    const auto isUniformProducer = [&](const SIROperand& source) {
        const CIRInstruction* producer = Chains().GetDefinition(source.Register());
        // A register without a known definition counts as per lane, since nothing shows that its
        // value is uniform.
        if (!producer)
            return false;
        // An access may take its message header from a producer that has no uniform class; Convert
        // finds this same header and hands its register to the narrowing.
        if (instruction.Kind() == IR_KIND::COMPUTE_RESOURCE && producer->Opcode() == INIT_MESSAGE_HEADER)
            return true;
        return IsUniformClass(producer->LaneState());
    };

    // A forced instruction skips these tests, as its class can't be withdrawn.
    if (instruction.LaneState() == g_cUniform)
    {
        bool isVarying = !HasUniformForm(instruction);
        // Flags have to agree on both sides: one per-lane reader of a flag is enough to keep the
        // instruction that writes it per lane, unlike an ordinary result, whose reader may take a
        // scalar.
        for (uint32_t index = 0; index < instruction.GetFlagDestinationCount(); ++index)
        {
            const SIROperand& flag = instruction.FlagDestination(index);
            for (const CIRInstruction& user : Chains().BeginUses(flag.Register()))
                isVarying = isVarying || (flag.IsPresent() && !IsUniformClass(user.LaneState()));
        }
        for (const SIROperand& flag : instruction.FlagSources())
            isVarying = isVarying || (flag.IsPresent() && !isUniformProducer(flag));
        for (const SIROperand& source : instruction.CountedSources())
            isVarying = isVarying || (source.IsPresent() && !source.IsImmediate() && !isUniformProducer(source));
        if (isVarying)
            changed = WithdrawClass(instruction) || changed;
    }

    // Drops promotions that serve no memory access. An instruction that arrived with a class lacks
    // BECAME_UNIFORM and is left alone here.
    if (instruction.LaneState() != LANE_STATE::VARYING && HasMark(instruction, BECAME_UNIFORM) &&
        !HasMark(instruction, MEMORY_RELATED) && !HasPerChannelMemoryResult(instruction))
    {
        changed = WithdrawClass(instruction) || changed;
        m_marks.erase(&instruction);
    }
    if (instruction.LaneState() == LANE_STATE::VARYING)
        m_marks.erase(&instruction);

    // A reader that takes its operands per lane keeps its producers per lane.
    const bool isUniform = instruction.LaneState() == g_cUniform;
    // A per-lane ALU instruction that accepts scalars leaves its producers uniform and reads them
    // as scalars later. A per-lane COPY or PHI doesn't: it withdraws the class of what it reads.
    const bool keepsProducersVarying = !instruction.AcceptsUniformOperand() ||
                                       (!instruction.AcceptsScalarSources() && !isUniform) ||
                                       (IsMoveOrMarker(instruction.Opcode()) && !isUniform);
    if (keepsProducersVarying)
    {
        for (const SIROperand& source : instruction.SourceSlots())
        {
            CIRInstruction* producer =
                source.IsPresent() && !source.IsImmediate() ? Chains().GetDefinition(source.Register()) : nullptr;
            if (producer && producer->LaneState() != LANE_STATE::VARYING)
                changed = WithdrawClass(*producer) || changed;
        }
    }
    return changed;
}

ErrorCode CUniformValuePass::Rewrite(CBasicBlock& block)
{
    for (CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.IsRemoved())
            continue;
        if (instruction.LaneState() == g_cUniform)
        {
            if (instruction.Stamp() != g_cStampUniform)
                m_stampedUniformSeen = true;
            // Kept from before the conversion, which may narrow the instruction. One that was 16
            // wide counts as one change and is finished; one that was already 8 wide goes on to
            // have its sources read as scalars, like a per-lane instruction.
            const uint32_t width = instruction.Width();
            bool hasDestinationStep = false;
            TARN_TRY(Convert(instruction, hasDestinationStep));
            if (hasDestinationStep)
                TARN_TRY(SplitWideDestinations(instruction));
            if (width > 8)
            {
                CountChange();
                continue;
            }
        }
        TARN_TRY(ReadSourcesAsScalars(instruction));
    }
    return ErrorCode::Ok();
}

ErrorCode CUniformValuePass::Convert(CIRInstruction& instruction, bool& hasDestinationStep)
{
    // Tells Rewrite whether destinations wider than one register may remain and need a split. The
    // memory access and UNDEF cases clear it.
    hasDestinationStep = true;
    switch (instruction.Kind())
    {
    case IR_KIND::ALU: static_cast<CIRAluInstruction&>(instruction).DemoteToSimd8Form(); break;
    case IR_KIND::PAIR_JOIN: static_cast<CIRChannelPairMoveInstructionLoomA&>(instruction).MakeUniform(); break;
    case IR_KIND::PAIR_SPLIT: static_cast<CIRChannelPairInstruction&>(instruction).ConvertToScalar(); break;
    case IR_KIND::DATA_MOVEMENT: static_cast<CIRDataMovementInstruction&>(instruction).ConvertToScalarForm(); break;
    case IR_KIND::SPLIT: static_cast<CIRSplitInstruction&>(instruction).ConvertToScalarForm(); break;
    case IR_KIND::PHI: static_cast<CIRSubroutineMarkerInstruction&>(instruction).NarrowToSimd8(); break;
    case IR_KIND::COMPUTE_RESOURCE: {
        auto& access = static_cast<CIRComputeResourceInstruction&>(instruction);
        std::optional<uint32_t> header;
        const SIROperand& first = access.Source(0);
        const CIRInstruction* producer = access.GetSourceCount() > 0 && first.IsPresent() && !first.IsImmediate()
                                             ? Chains().GetDefinition(first.Register())
                                             : nullptr;
        // The header is passed on only if the access has one and its first source really comes
        // from INIT_MESSAGE_HEADER; otherwise the narrowing is told of none.
        if (producer && producer->Opcode() == INIT_MESSAGE_HEADER && access.HasMessageHeader())
            header = first.Register();
        // Goes through the recorded edit so that the chains follow the operands the narrowing
        // changes.
        TARN_TRY(EditRecordedInstruction(access, Chains(), [&] { access.NarrowToSimd8(header); }));
        hasDestinationStep = false;
        break;
    }
    case IR_KIND::REGISTER_MARKER:
        TARN_REQUIRE(instruction.Opcode() == UNDEF);
        // Cuts a wider destination to one register and leaves a count of zero at zero: 2 becomes
        // 1, 0 stays 0.
        for (SIROperand& destination : OrdinaryDestinations(instruction))
            destination.SetRegisterCount(std::min(destination.RegisterCount(), 1u));
        instruction.MergeStateBits(g_cForced);
        hasDestinationStep = false;
        break;
    // Not reached as long as the kinds here cover those that HasUniformForm accepts, since the
    // rounds withdraw the class from the others.
    default: return TARN_FAIL("a uniform instruction of a kind without a uniform form");
    }
    return ErrorCode::Ok();
}

bool CUniformValuePass::ReadsUniformProducer(const SIROperand& source) const
{
    // A source that is already scalar is passed over, so it is neither edited nor counted a second
    // time.
    if (!source.IsPresent() || source.IsImmediate() || source.IsScalar())
        return false;
    const CIRInstruction* producer = Chains().GetDefinition(source.Register());
    return producer && IsUniformClass(producer->LaneState()) && !producer->IsRemoved();
}

ErrorCode CUniformValuePass::ReadSourcesAsScalars(CIRInstruction& instruction)
{
    if (!instruction.AcceptsScalarSources())
        return ErrorCode::Ok();
    for (uint32_t index = 0; index < instruction.GetCountedSourceCount(); ++index)
    {
        const SIROperand& source = instruction.Source(index);
        if (!ReadsUniformProducer(source))
            continue;
        // Keeps the register and its element and changes only how the operand is read; the
        // recorded edit keeps the chains in step.
        TARN_TRY(EditRecordedInstruction(instruction, Chains(),
                                         [&] { instruction.SetSourceRegister(index, source.Register(), source.Element()); }));
        // Counted for each source, so an instruction with three uniform sources adds three
        // changes.
        CountChange();
    }
    return ErrorCode::Ok();
}

ErrorCode CUniformValuePass::SplitWideDestinations(CIRInstruction& instruction)
{
    CBasicBlock* block = instruction.Block();
    TARN_REQUIRE(block);
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = instruction.Destination(index);
        const uint32_t registers = destination.RegisterCount();
        // A result that fits one register needs no split, and one without readers would only gain
        // an instruction that nobody reads.
        if (!destination.IsPresent() || registers <= 1 || Chains().HasUseCount(destination.Register(), 0))
            continue;
        const uint32_t old = destination.Register();
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT, Platform(), instruction.Width(), registers, 1));
        split->SetOrigin(instruction.Origin());
        split->SetStamp(instruction.Stamp());
        split->SetChannelGroup(instruction.ChannelGroup());
        split->SetNoMask();
        // Rewrite inserts the split into the block it is walking; with the forced class it isn't
        // taken for one more instruction to convert.
        split->MergeStateBits(g_cForced);

        // The instruction writes the whole value into a fresh register; the split hands its first part to the old one.
        const uint32_t whole = TakeRegisters(registers);
        split->Source(0).SetRegister(whole);
        split->SetDestinationRegister(0, old);
        for (uint32_t part = 1; part < split->GetDestinationCount(); ++part)
            split->SetDestinationRegister(part, TakeRegisters(1));

        // Readers that accept scalars stay on the old register and get the first part; the others
        // need the full width and move to the fresh one. They are gathered first because
        // redirecting them changes the uses being walked.
        std::vector<CIRInstruction*> wholeReaders;
        for (CIRInstruction& user : Chains().BeginUses(old))
        {
            if (!user.AcceptsScalarSources() && std::ranges::find(wholeReaders, &user) == wholeReaders.end())
                wholeReaders.push_back(&user);
        }
        for (CIRInstruction* user : wholeReaders)
            TARN_TRY(RedirectReads(*user, old, whole, Chains()));
        instruction.SetDestinationRegister(index, whole);
        // The instruction becomes the definition of the fresh register before the split is
        // recorded, which then stands as the definition of the old one.
        TARN_TRY(Chains().SetDefinition(whole, &instruction));
        CIRInstruction* made = split.Get();
        TARN_TRY(made->RecordDefsAndUses(Chains()));
        TARN_TRY(block->InsertInstructionAfter(FindInstructionPosition(*block, instruction), std::move(split)));
    }
    return ErrorCode::Ok();
}

ErrorCode CUniformValuePass::FoldCopies()
{
    for (CIRInstruction* move : m_copyMoves)
    {
        const SIROperand& source = move->Source(0);
        const CIRInstruction* producer = Chains().GetDefinition(source.Register());
        // The copy stays if its producer was narrowed, say to 8 while the move is still 16 wide,
        // because its readers need the lanes. With equal widths the original register serves them
        // as well as the copy does.
        if (!producer || producer->Width() != move->Width())
            continue;
        // Readers are moved back to the original register before the move leaves the chains, so
        // that none is left reading a register without a definition.
        TARN_TRY(Chains().ReplaceAllUses(move->Destination(0).Register(), source.Register()));
        TARN_TRY(move->RemoveFromDefUse(Chains()));
        move->MarkRemoved();
    }
    m_copyMoves.clear();
    return ErrorCode::Ok();
}

} // namespace TARN
