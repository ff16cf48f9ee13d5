/*
 * Replaces certain sixteen-lane accesses at 64-bit addresses, and the 64-bit division and root
 * macros, with two eight-lane copies. SplitBlock hands each candidate to Halve, which splits the
 * sources, makes the copies and, unless a split of the result is halved along with it, joins their
 * results into the old register. Once all functions are walked, FoldSourceSplits removes some of
 * the splits this left: where a value is read through SPLIT_HALVES alone, its producer is halved
 * or bypassed instead. The scratch word of a split carries its state between the two phases.
 */
#include "optimizer/passes/lanes/simd16_legalization.h"

#include "ir/def_use.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/register_map.h"

#include <algorithm>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cHalvedWidth = 16;

// Inclusive at both ends and dependent on the order in which IR_OPCODE declares its values: an
// opcode inserted between `first` and `last` joins the range.
bool IsAddress64Opcode(IR_OPCODE opcode, IR_OPCODE first, IR_OPCODE last)
{
    return opcode >= first && opcode <= last;
}

/// The reads and writes at 64-bit addresses that LoomD and later issue at sixteen lanes.
bool IsWholeOnLaterCores(IR_OPCODE opcode)
{
    return IsAddress64Opcode(opcode, COMPUTE_LOAD_ELEMENT_ADDR64, COMPUTE_STORE_CHANNELS_ADDR64);
}

/// Registers for one half of an operand of `count` registers, consecutive from the map's counter.
uint32_t NewRegisterRun(CRegisterMap& map, uint32_t count)
{
    // Takes one register even for a count of 0, which is what half of a single register gives (1 /
    // 2 = 0).
    const uint32_t first = map.NewAddedRegister();
    for (uint32_t index = 1; index < count; ++index)
        (void)map.NewAddedRegister();
    return first;
}

// Compares addresses from the start of the block, so the cost grows with its length. Gives end()
// when the instruction is not there, which callers must check before they insert or remove.
CIRPosition FindPosition(CBasicBlock& block, const CIRInstruction& instruction)
{
    for (CIRPosition position = block.begin(); position != block.end(); ++position)
    {
        if (&*position == &instruction)
            return position;
    }
    return block.end();
}

/// The ordinary destinations: those that do not get registers of their own at every instruction.
bool IsOrdinaryDestination(const CIRInstruction& instruction, uint32_t index)
{
    return !instruction.QueryDestination(index);
}

} // namespace

// Tests neither width nor core, so it also holds for the eight-lane halves, as FoldSourceSplits
// needs when it looks at the reader of a split. The two 64-bit address loads are judged by their
// readers in IsSplitCandidate.
bool CSimd16LegalizationPass::IsSplitOpcode(const CIRInstruction& instruction)
{
    const IR_OPCODE opcode = instruction.Opcode();
    return IsAnyOf(opcode, DIV_MACRO_F64, SQRT_MACRO_F64, COMPUTE_ATOMIC_MAX_ADDR64_F32, COMPUTE_ATOMIC_MIN_ADDR64_F32,
                   COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32) ||
           IsAddress64Opcode(opcode, COMPUTE_STORE_ELEMENT_ADDR64, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64);
}

// An immediate, scalar or replicated operand is the same for all lanes, so both halves can read it
// as it stands.
bool CSimd16LegalizationPass::IsHalvedSource(const SIROperand& source)
{
    return source.IsPresent() && !source.IsImmediate() && !source.IsScalar() && !source.IsReplicated();
}

// `readerSplit` is set only for a channel load whose result goes to a SPLIT. The caller must then
// halve that split too, since no combine is made for the load.
bool CSimd16LegalizationPass::IsSplitCandidate(const CIRInstruction& instruction, CIRInstruction*& readerSplit) const
{
    readerSplit = nullptr;
    const IR_OPCODE opcode = instruction.Opcode();
    const bool isKindHalved = instruction.Kind() == IR_KIND::COMPUTE_RESOURCE || IsAnyOf(opcode, DIV_MACRO_F64, SQRT_MACRO_F64);
    if (!isKindHalved || instruction.Width() != g_cHalvedWidth)
        return false;
    // Has to come before the opcode tests: on these cores a store in that range stays whole even
    // where IsSplitOpcode holds for it.
    if (Platform().renderCoreFamily >= RENDER_CORE_FAMILY::LOOM_D && IsWholeOnLaterCores(opcode))
        return false;
    if (!IsAnyOf(opcode, COMPUTE_LOAD_ELEMENT_ADDR64, COMPUTE_LOAD_CHANNELS_ADDR64))
        return IsSplitOpcode(instruction);
    if (instruction.GetDestinationCount() == 0)
        return false;

    const uint32_t result = instruction.Destination(0).Register();
    if (opcode == COMPUTE_LOAD_CHANNELS_ADDR64)
    {
        for (CIRInstruction& reader : Chains().BeginUses(result))
        {
            if (reader.Opcode() == SPLIT)
            {
                readerSplit = &reader;
                return true;
            }
        }
    }
    // A read is halved only where a reader of its result is halved anyway.
    if (instruction.GetSourceCount() == 0 || !IsHalvedSource(instruction.Source(0)) ||
        !Chains().GetDefinition(instruction.Source(0).Register()))
        return false;
    for (CIRInstruction& reader : Chains().BeginUses(result))
    {
        if (IsSplitOpcode(reader))
            return true;
    }
    return false;
}

ErrorCode CSimd16LegalizationPass::Run()
{
    for (CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        TARN_TRY(graph.ForEachBlockInReverseDominatorOrder([this](CBasicBlock& block) { return SplitBlock(block); },
                                                           CFlowGraph::MISSING_BLOCK::FAILS));
    }
    // Waits for every block of every function, because a producer is halved only if all readers of
    // its result are SPLIT_HALVES, and those may stand in any block.
    return FoldSourceSplits();
}

ErrorCode CSimd16LegalizationPass::SplitBlock(CBasicBlock& block)
{
    // Goes forward, so a load is tested while the readers after it in the block are still whole.
    // Once such a reader is halved, the load is read by a SPLIT_HALVES, and IsSplitCandidate no
    // longer finds the opcode it looks for.
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        CIRInstruction& instruction = *position;
        // Clears any old value that could pass for a mark. New splits go in before the position,
        // behind the walk, and so keep theirs.
        instruction.PassScratch(0) = 0;
        // An access that was narrowed to eight lanes for uniform data keeps its form.
        const bool isNarrowedAccess =
            instruction.Kind() == IR_KIND::COMPUTE_RESOURCE && instruction.LaneState() == LANE_STATE::NARROWED;
        CIRInstruction* readerSplit = nullptr;
        if (isNarrowedAccess || !IsSplitCandidate(instruction, readerSplit))
        {
            ++position;
            continue;
        }
        SHalfRegisters destinations;
        TARN_TRY(
            Halve(block, position, instruction, readerSplit ? AFTER_HALVES::NOTHING : AFTER_HALVES::RECOMBINE, destinations));
        // The reader may be the very next instruction. It is replaced while the position still
        // stands on the whole, so the step after the removal lands on an instruction that is in
        // the block.
        if (readerSplit)
            TARN_TRY(SplitReaderSplit(*readerSplit, destinations));
        position = block.RemoveInstruction(position);
    }
    return ErrorCode::Ok();
}

// Leaves `whole` in the block but out of the def-use chains; the caller must remove it. With
// NOTHING the old destination has no definition afterwards, so the caller must also see to its
// readers.
ErrorCode CSimd16LegalizationPass::Halve(CBasicBlock& block, CIRPosition before, CIRInstruction& whole, AFTER_HALVES after,
                                         SHalfRegisters& destinations)
{
    SHalfRegisters sources;
    TARN_TRY(SplitSources(block, before, whole, sources));
    AllocateDestinationHalves(whole, destinations);
    // Must precede Recombine, whose combine defines the same destination register; otherwise that
    // register would have two definitions.
    TARN_TRY(whole.RemoveFromDefUse(Chains()));
    for (uint32_t half = 0; half < 2; ++half)
        TARN_TRY(CreateHalf(block, before, whole, half, sources, destinations));
    if (after == AFTER_HALVES::RECOMBINE)
        TARN_TRY(Recombine(block, before, whole, destinations));
    return ErrorCode::Ok();
}

ErrorCode CSimd16LegalizationPass::SplitSources(CBasicBlock& block, CIRPosition before, const CIRInstruction& whole,
                                                SHalfRegisters& sources)
{
    const uint32_t count = std::min(whole.GetSourceCount(), g_cMaxOperands);
    for (uint32_t index = 0; index < count; ++index)
    {
        const SIROperand& source = whole.Source(index);
        if (!IsHalvedSource(source))
            continue;
        const uint32_t registers = source.RegisterCount();
        CRefPtr<CIRSplitInstruction> split;
        // A source of 4 registers becomes two halves of 2. Operands that read the same register
        // get a split each.
        TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT_HALVES, Platform(), whole.Width(), registers, registers / 2));
        split->SetOrigin(whole.Origin());
        split->CopyFlagsFrom(whole);
        split->SetChannelGroup(whole.ChannelGroup());
        split->Source(0).SetRegister(source.Register());
        split->Source(0).SetView(source.View());
        sources.low[index] = RegisterMap().NewAddedRegister();
        sources.high[index] = RegisterMap().NewAddedRegister();
        for (uint32_t half = 0; half < 2; ++half)
        {
            split->SetDestinationRegister(half, sources.Of(half, index));
            split->Destination(half).SetDataType(whole.GetSourceDataType(index));
        }
        // Listed splits are the ones FoldSourceSplits later tries to remove. The list must take
        // its reference before the move below gives up the local one.
        if (m_isRecording)
        {
            split->PassScratch(0) = g_cListedSplit;
            TARN_TRY_ALLOC(m_sourceSplits.PushBack(split));
        }
        TARN_TRY(block.InsertInstructionBefore(before, std::move(split)));
    }
    return ErrorCode::Ok();
}

// Slots skipped here keep g_cNotHalved, by which Recombine passes them over. For 4 registers with
// the counter at 100, low starts at 100 and high at 102.
void CSimd16LegalizationPass::AllocateDestinationHalves(const CIRInstruction& whole, SHalfRegisters& destinations)
{
    const uint32_t count = std::min(whole.GetDestinationCount(), g_cMaxOperands);
    for (uint32_t index = 0; index < count; ++index)
    {
        const uint32_t registers = whole.Destination(index).RegisterCount();
        if (!IsOrdinaryDestination(whole, index) || registers == 0)
            continue;
        destinations.low[index] = NewRegisterRun(RegisterMap(), registers / 2);
        destinations.high[index] = NewRegisterRun(RegisterMap(), registers / 2);
    }
}

ErrorCode CSimd16LegalizationPass::CreateHalf(CBasicBlock& block, CIRPosition before, const CIRInstruction& whole, uint32_t half,
                                              const SHalfRegisters& sources, const SHalfRegisters& destinations)
{
    // The copy keeps the origin, flags, lane state, stamp and every control of the kind; what differs is the width, the
    // lanes it starts at and the registers.
    CIRInstructionRef made = whole.Clone();
    TARN_TRY_ALLOC(made);
    CIRInstruction& copy = *made;
    copy.SetWidth(whole.Width() / 2);
    const uint32_t group = whole.ChannelGroup();
    // Groups count in eights: sixteen lanes at group 0 become groups 0 and 1, at group 2 they
    // become 2 and 3. Any other group gives 0.
    copy.SetChannelGroup(group == 0 || group == 2 ? group + half : 0);

    for (uint32_t index = 0; index < std::min(whole.GetSourceCount(), g_cMaxOperands); ++index)
    {
        if (sources.Of(half, index) == g_cNotHalved || !IsHalvedSource(whole.Source(index)))
            continue;
        copy.Source(index).SetRegister(sources.Of(half, index));
        copy.Source(index).SetRegisterCount(whole.Source(index).RegisterCount() / 2);
    }
    // With a header, 9 registers become (9 + 1) / 2 = 5, the header and half of the 8 data
    // registers; without one, 8 become 4.
    const bool hasHeader = whole.HasMessageHeader();
    for (uint32_t index = 0; index < whole.GetDestinationCount(); ++index)
    {
        SIROperand& destination = copy.Destination(index);
        const uint32_t registers = whole.Destination(index).RegisterCount();
        if (registers == 0)
            continue;
        if (!IsOrdinaryDestination(whole, index))
        {
            // A payload of its own, which the header register, if there is one, does not halve.
            destination.SetRegisterCount(std::max((registers + hasHeader) / 2, 1u));
            continue;
        }
        if (index < g_cMaxOperands)
        {
            copy.SetDestinationRegister(index, destinations.Of(half, index));
            copy.SetDestinationRegisterCount(index, registers / 2);
        }
    }
    // Each half needs flag registers of its own to keep single assignment. Nothing joins the two
    // flags again, so CanFoldIntoProducer has to turn down producers that write any.
    for (uint32_t index = 0; index < copy.GetFlagDestinationCount(); ++index)
    {
        if (copy.FlagDestination(index).IsPresent())
            copy.SetFlagDestinationRegister(RegisterMap().NewAddedRegister(), index);
    }
    // Covers the destinations the loop above only resized: they still name the whole's registers,
    // which both halves would otherwise write.
    copy.AssignNewDestinationRegisters(RegisterMap());
    if (copy.Kind() == IR_KIND::COMPUTE_RESOURCE)
    {
        auto& access = static_cast<CIRComputeResourceInstruction&>(copy);
        access.SetRegisterCount(std::max(access.GetRegisterCount() / 2, 1u));
    }
    return block.InsertInstructionBefore(before, std::move(made));
}

// Each combine writes the whole's old register, so its readers need no change. It takes over the
// stamp and lane state because these describe the value, whichever instruction writes it.
ErrorCode CSimd16LegalizationPass::Recombine(CBasicBlock& block, CIRPosition before, const CIRInstruction& whole,
                                             const SHalfRegisters& destinations)
{
    for (uint32_t index = 0; index < std::min(whole.GetDestinationCount(), g_cMaxOperands); ++index)
    {
        const SIROperand& destination = whole.Destination(index);
        if (destinations.low[index] == g_cNotHalved)
            continue;
        const uint32_t registers = destination.RegisterCount();
        CRefPtr<CIRCombineInstruction> combine;
        TARN_TRY(CreateCombineInstruction(combine, Pool(), COMBINE_HALVES, Platform(), whole.Width(), registers / 2, registers));
        combine->SetOrigin(whole.Origin());
        combine->CopyFlagsFrom(whole);
        combine->SetChannelGroup(whole.ChannelGroup());
        combine->MergeStateBits(whole.LaneState());
        combine->SetStamp(whole.Stamp());
        combine->Source(0).SetRegister(destinations.low[index]);
        combine->Source(1).SetRegister(destinations.high[index]);
        combine->SetDestinationRegister(0, destination.Register());
        combine->Destination(0).SetDataType(destination.DataType());
        TARN_TRY(block.InsertInstructionBefore(before, std::move(combine)));
    }
    return ErrorCode::Ok();
}

// The halves of the split read the message's halves directly, so the message's whole result is
// never put together. The split may stand in another block than the message, hence the lookup. Its
// own results are recombined, as their readers still expect whole registers.
ErrorCode CSimd16LegalizationPass::SplitReaderSplit(CIRInstruction& split, const SHalfRegisters& messageHalves)
{
    CBasicBlock* block = split.Block();
    TARN_REQUIRE(block != nullptr);
    const CIRPosition position = FindPosition(*block, split);
    TARN_REQUIRE(position != block->end());

    // The split's one source is the message's first destination, so its halves are that destination's.
    SHalfRegisters sources;
    sources.low[0] = messageHalves.low[0];
    sources.high[0] = messageHalves.high[0];
    TARN_REQUIRE(sources.low[0] != g_cNotHalved);
    SHalfRegisters destinations;
    AllocateDestinationHalves(split, destinations);
    TARN_TRY(split.RemoveFromDefUse(Chains()));
    for (uint32_t half = 0; half < 2; ++half)
        TARN_TRY(CreateHalf(*block, position, split, half, sources, destinations));
    TARN_TRY(Recombine(*block, position, split, destinations));
    block->RemoveInstruction(position);
    return ErrorCode::Ok();
}

ErrorCode CSimd16LegalizationPass::FoldSourceSplits()
{
    // Halve runs below while m_sourceSplits is being walked; with recording on, it would append
    // its new splits to that list.
    m_isRecording = false;
    for (const CIRInstructionRef& listed : m_sourceSplits)
    {
        CIRInstruction& split = *listed;
        // One fold marks every split of the same value: if two stores share an address register,
        // folding the first one's split settles the second's, which is passed over here.
        if (split.PassScratch(0) != g_cListedSplit)
            continue;
        CUseIterator readers = Chains().BeginUses(split.Destination(0).Register());
        if (readers == readers.end() || !IsSplitOpcode(*readers) || !CanFoldIntoProducer(split))
            continue;
        TARN_TRY(FoldIntoProducer(split));
    }
    for (const CIRInstructionRef& listed : m_sourceSplits)
    {
        if (listed->PassScratch(0) == g_cFoldedSplit)
            TARN_TRY(RemoveFromBlock(*listed));
    }
    for (const CIRInstructionRef& dead : m_deadSplits)
        TARN_TRY(RemoveFromBlock(*dead));
    return ErrorCode::Ok();
}

bool CSimd16LegalizationPass::CanFoldIntoProducer(const CIRInstruction& split) const
{
    const uint32_t whole = split.Source(0).Register();
    const CIRInstruction* producer = Chains().GetDefinition(whole);
    if (!producer || !IsAnyOf(producer->Kind(), IR_KIND::COMPUTE_ALU, IR_KIND::ALU, IR_KIND::COMBINE, IR_KIND::PAIR_JOIN))
        return false;
    if (!producer->IsSixtyFourBit() && producer->Kind() != IR_KIND::COMBINE)
        return false;
    if (producer->Width() != g_cHalvedWidth || producer->GetFlagDestinationCount() != 0 ||
        producer->CountOrdinaryDestinations() != 1)
        return false;
    // Halving the producer trades the splits of its result for one split per halved source, so
    // more than two such sources are turned down.
    const std::span<const SIROperand> sources = producer->Sources();
    if (std::count_if(sources.begin(), sources.end(), IsHalvedSource) > 2)
        return false;
    // After the fold nothing defines the whole register, so a single reader of another kind would
    // be left without a value.
    for (const CIRInstruction& reader : Chains().BeginUses(whole))
    {
        if (reader.Opcode() != SPLIT_HALVES)
            return false;
    }
    return true;
}

ErrorCode CSimd16LegalizationPass::FoldIntoProducer(CIRInstruction& split)
{
    const uint32_t whole = split.Source(0).Register();
    CIRInstruction* producer = Chains().GetDefinition(whole);
    TARN_REQUIRE(producer && producer->Block());
    CBasicBlock& block = *producer->Block();
    const CIRPosition position = FindPosition(block, *producer);
    TARN_REQUIRE(position != block.end());

    uint32_t low = 0;
    uint32_t high = 0;
    // A combine, such as Recombine leaves, already has both halves as its sources: the readers
    // take those and no new instruction is made.
    if (producer->Kind() == IR_KIND::COMBINE)
    {
        low = producer->Source(0).Register();
        high = producer->Source(1).Register();
    }
    else
    {
        SHalfRegisters halves;
        TARN_TRY(Halve(block, position, *producer, AFTER_HALVES::NOTHING, halves));
        // The one ordinary destination need not be the first, so its slot is searched for; low and
        // high share the index.
        const auto first =
            std::find_if(halves.low.begin(), halves.low.end(), [](uint32_t number) { return number != g_cNotHalved; });
        TARN_REQUIRE(first != halves.low.end());
        low = *first;
        high = halves.high[static_cast<size_t>(first - halves.low.begin())];
    }

    for (CIRInstruction& reader : Chains().BeginUses(whole))
    {
        TARN_TRY(ReplaceAllUses(reader.Destination(0).Register(), low));
        TARN_TRY(ReplaceAllUses(reader.Destination(1).Register(), high));
        // Readers are only marked here, and FoldSourceSplits takes them out later. A listed one is
        // found by its mark; one made while recording was off is in no list yet and goes to
        // m_deadSplits, so each is removed once.
        const bool wasListed = reader.PassScratch(0) == g_cListedSplit;
        reader.PassScratch(0) = g_cFoldedSplit;
        if (!wasListed)
            TARN_TRY_ALLOC(m_deadSplits.PushBack(CIRInstructionRef(&reader)));
    }
    block.RemoveInstruction(position);
    return ErrorCode::Ok();
}

// The instruction must still be in its block, so it may be passed in only once; the checks refuse
// one that cannot be found.
ErrorCode CSimd16LegalizationPass::RemoveFromBlock(CIRInstruction& instruction)
{
    CBasicBlock* block = instruction.Block();
    TARN_REQUIRE(block != nullptr);
    const CIRPosition position = FindPosition(*block, instruction);
    TARN_REQUIRE(position != block->end());
    block->RemoveInstruction(position);
    return ErrorCode::Ok();
}

} // namespace TARN
