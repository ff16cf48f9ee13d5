/*
 * Rewrites 16-lane ALU instructions as two 8-lane clones where IsCandidate finds that this pays.
 * For each of them Halve gets a register pair per whole source from SplitSource, takes the old
 * instruction out of the chains, and has ServeReaders hand the new pair of each result to its
 * readers. The def-use chains are the shared state: the score is read from them, and RedirectUses
 * keeps them in step with the registers it changes. Replaced instructions are only marked at
 * first; HalveBlock unlinks the marked ones it meets, and a clean-up follows at the end.
 */
#include "optimizer/passes/lanes/alu_halving.h"

#include "ir/basic_block.h"

#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cWideWidth = 16;
constexpr uint32_t g_cHalfWidth = 8;
/// A 32-bit value of sixteen lanes, and each of its halves.
constexpr uint32_t g_cWideRegisters = 2;
constexpr uint32_t g_cHalfRegisters = 1;

/// The operations whose lanes read other lanes: a half would find only its own lanes.
bool ReadsOtherLanes(const CIRInstruction& instruction)
{
    // The cast holds only for the ALU kind, which IsCandidate tests earlier in the same condition.
    return static_cast<const CIRAluInstruction&>(instruction).IsCrossLaneOpcode();
}

// Sources that fail this test are absent or read alike by every lane, so both halves keep them as
// cloned.
bool IsWholeRead(const SIROperand& source)
{
    return source.IsPresent() && !source.IsImmediate() && !source.IsScalar() && !source.IsReplicated();
}

/// A split of a whole 16-lane value into its two halves.
bool IsHalvesSplit(const CIRInstruction& instruction, uint32_t number)
{
    // The readers of such a split are later pointed straight at the halves, so a modifier, a
    // selector or an offset on its source would be lost together with the split.
    return instruction.Kind() == IR_KIND::SPLIT && instruction.Opcode() == SPLIT_HALVES && instruction.GetSourceCount() == 1 &&
           instruction.Source(0).IsRegister(number) && instruction.Source(0).RegisterCount() == g_cWideRegisters &&
           !instruction.Source(0).HasModifier() && instruction.Source(0).Element() == 0 && !instruction.Source(0).HasSelector() &&
           instruction.GetDestinationCount() == 2;
}

/// A combine of two plain halves, whose parts the halves can read in its place.
bool IsHalvesCombine(const CIRInstruction* instruction)
{
    if (!instruction || instruction->Kind() != IR_KIND::COMBINE || instruction->Opcode() != COMBINE_HALVES ||
        instruction->GetSourceCount() != 2 || instruction->Destination(0).RegisterCount() != g_cWideRegisters)
        return false;
    for (const SIROperand& part : instruction->Sources())
    {
        // SplitSource hands on only the register numbers of the parts; a modifier, an offset or a
        // selector here would vanish once a half reads the part itself.
        if (!IsWholeRead(part) || part.RegisterCount() != g_cHalfRegisters || part.HasModifier() || part.Element() != 0 ||
            part.HasSelector())
            return false;
    }
    return true;
}

} // namespace

bool CAluHalvingPass::HasHalvableReaders(const CIRInstruction& instruction) const
{
    for (const SIROperand& destination : instruction.Destinations())
    {
        if (!destination.IsPresent())
            continue;
        for (const CIRInstruction& reader : Chains().BeginUses(destination.Register()))
        {
            // An 8-lane reader would find only the first half in the register.
            const bool isWideReader = reader.Width() == g_cWideWidth && reader.Kind() != IR_KIND::COMBINE;
            if (!IsHalvesSplit(reader, destination.Register()) && !isWideReader)
                return false;
        }
    }
    return true;
}

bool CAluHalvingPass::IsCandidate(const CIRInstruction& instruction) const
{
    // Halve gives new registers to ordinary sources and destinations only, so flags, tied old
    // values, predicates and the accumulator rule an instruction out. The halves get the channel
    // groups `group` and `group + 1`: 0 gives 0 and 1, 2 gives 2 and 3.
    if (instruction.IsRemoved() || instruction.Width() != g_cWideWidth || instruction.Kind() != IR_KIND::ALU ||
        instruction.GetFlagSourceCount() != 0 || instruction.GetFlagDestinationCount() != 0 ||
        instruction.GetTiedSourceCount() != 0 || instruction.IsSixtyFourBit() || instruction.IsPredicated() ||
        ReadsOtherLanes(instruction) || instruction.HasOperandSelector() || instruction.ReadsAccumulator() ||
        instruction.WritesAccumulator() || (instruction.ChannelGroup() != 0 && instruction.ChannelGroup() != 2))
        return false;
    // Every operand is one 32-bit value of sixteen lanes, or a source that every lane reads alike.
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = instruction.Destination(index);
        if (destination.IsPresent() && (destination.RegisterCount() != g_cWideRegisters || destination.Element() != 0 ||
                                        instruction.QueryDestination(index)))
            return false;
    }
    for (const SIROperand& source : instruction.Sources())
    {
        if (source.RegisterCount() > g_cWideRegisters)
            return false;
        // A whole source must fill exactly two registers from element 0, so that each half reads
        // one full register; a scalar or replicated one is not split and may be narrower.
        if (IsWholeRead(source) && (source.RegisterCount() != g_cWideRegisters || source.Element() != 0))
            return false;
    }
    if (!HasHalvableReaders(instruction))
        return false;

    // One score runs through the results and on into the sources. A split reader or a combined
    // source adds 1, another reader or producer takes 1 away. With one split and one whole reader
    // the results give 0; if the last source then comes from a combine, the score is 1 and the
    // instruction qualifies.
    int32_t score = 0;
    const uint32_t ordinary = instruction.CountOrdinaryDestinations();
    for (uint32_t index = ordinary; index-- > 0;)
    {
        const SIROperand& destination = instruction.Destination(index);
        if (!destination.IsPresent())
            continue;
        for (const CIRInstruction& reader : Chains().BeginUses(destination.Register()))
            score += IsHalvesSplit(reader, destination.Register()) ? 1 : -1;
        if (score > 0)
            return true;
    }
    // The score is tested after each source, from the last to the first, so their order counts.
    // Starting at 0, a combined last source qualifies at once; a last source from another producer
    // gives -1, and a combined one before it only brings the score back to 0.
    for (uint32_t index = instruction.GetSourceCount(); index-- > 0;)
    {
        const SIROperand& source = instruction.Source(index);
        if (!source.IsPresent() || source.IsImmediate())
            continue;
        const CIRInstruction* producer = Chains().GetDefinition(source.Register());
        if (!producer)
            continue;
        score += IsHalvesCombine(producer) ? 1 : -1;
        if (score > 0)
            return true;
    }
    return false;
}

ErrorCode CAluHalvingPass::Run()
{
    const ErrorCode status = ForEachFunctionGraph([&](CFlowGraph& graph) {
        return graph.ForEachBlockInReverseDominatorOrder([this](CBasicBlock& block) { return HalveBlock(block); },
                                                         CFlowGraph::MISSING_BLOCK::FAILS);
    });
    TARN_TRY(status);
    if (!HasChanged())
        return ErrorCode::Ok();
    TARN_TRY(RemoveDeadCode());
    return RemoveUnusedDeclarations();
}

ErrorCode CAluHalvingPass::HalveBlock(CBasicBlock& block)
{
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        // Halve marks instructions instead of unlinking them, so the positions held here stay
        // usable. A split marked further on in the block is unlinked when the walk gets to it.
        if (position->IsRemoved())
        {
            position = block.RemoveInstruction(position);
            continue;
        }
        // Taken before the rewrite, which puts the halves and any combine between this instruction
        // and the next, so the walk passes over them.
        const CIRPosition next = position.Next();
        if (IsCandidate(*position))
            TARN_TRY(Halve(block, position));
        position = next;
    }
    return ErrorCode::Ok();
}

ErrorCode CAluHalvingPass::SplitSource(CBasicBlock& block, CIRPosition position, uint32_t index, SHalves& halves,
                                       CArray<CIRInstruction*>& spentCombines)
{
    const CIRInstruction& wide = *position;
    const SIROperand& source = wide.Source(index);
    CIRInstruction* producer = Chains().GetDefinition(source.Register());
    if (IsHalvesCombine(producer))
    {
        // The halves read the parts directly. The combine is spent only when the wide instruction
        // is its one use, and it is listed once even if two sources name it, so that Halve takes
        // it out of the chains only once.
        halves = {producer->Source(0).Register(), producer->Source(1).Register()};
        if (Chains().HasUseCount(source.Register(), 1) && !spentCombines.Contains(producer))
            TARN_TRY_ALLOC(spentCombines.Append(producer));
        return ErrorCode::Ok();
    }
    CRefPtr<CIRSplitInstruction> split;
    TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT_HALVES, Platform(), g_cWideWidth, g_cWideRegisters, g_cHalfRegisters));
    split->SetOrigin(wide.Origin());
    split->SetNoMask(wide.IsNoMask());
    split->SetChannelGroup(wide.ChannelGroup());
    split->SetStamp(wide.Stamp());
    split->Source(0).SetRegister(source.Register());
    halves = {RegisterMap().NewAddedRegister(), RegisterMap().NewAddedRegister()};
    split->SetDestinationRegister(0, halves.low);
    split->SetDestinationRegister(1, halves.high);
    return block.InsertInstructionBefore(position, std::move(split));
}

ErrorCode CAluHalvingPass::RedirectUses(uint32_t from, uint32_t to, uint32_t length)
{
    // Counts down, because taking a reader out and recording it again changes the list being
    // walked. A reader met again after its rewrite has no matching source left and is passed over.
    for (uint32_t use = Chains().CountUses(from); use-- > 0;)
    {
        CIRInstruction* reader = Chains().GetUse(from, use);
        if (!reader)
            continue;
        bool isChanged = false;
        // A predicated half reads the old value of its destination through a tied source.
        const uint32_t sourceEnd = reader->GetSourceCount() + reader->GetTiedSourceCount();
        for (uint32_t index = 0; index < sourceEnd; ++index)
        {
            SIROperand& source = reader->Source(index);
            // The length tells apart two reads of one number. The low half keeps the number of the
            // wide result, so a read of two registers means the old whole value and a read of one
            // means the half.
            if (!source.IsRegister(from) || source.RegisterCount() != length)
                continue;
            if (!isChanged)
                TARN_TRY(reader->RemoveFromDefUse(Chains()));
            isChanged = true;
            source.SetRegister(to);
        }
        if (isChanged)
            TARN_TRY(reader->RecordDefsAndUses(Chains()));
    }
    return ErrorCode::Ok();
}

ErrorCode CAluHalvingPass::ServeReaders(CBasicBlock& block, CIRPosition position, uint32_t number, const SHalves& halves)
{
    // Copied first, because the redirects below change the use list while the readers are being
    // served.
    CArray<CIRInstruction*> readers;
    for (CIRInstruction& reader : Chains().BeginUses(number))
        TARN_TRY_ALLOC(readers.Append(&reader));
    bool isCombined = false;
    for (uint32_t index = readers.Size(); index-- > 0;)
    {
        CIRInstruction& reader = *readers[index];
        if (IsHalvesSplit(reader, number))
        {
            TARN_TRY(RedirectUses(reader.Destination(0).Register(), halves.low, reader.Destination(0).RegisterCount()));
            TARN_TRY(RedirectUses(reader.Destination(1).Register(), halves.high, reader.Destination(1).RegisterCount()));
            TARN_TRY(reader.RemoveFromDefUse(Chains()));
            reader.MarkRemoved();
            continue;
        }
        // The redirect below moves the whole reads of all readers at once, so one combine serves
        // them all.
        if (isCombined)
            continue;
        // The 16-lane readers take the whole value from a combine of the halves.
        const CIRInstruction& wide = *position;
        CRefPtr<CIRCombineInstruction> combine;
        TARN_TRY(CreateCombineInstruction(combine, Pool(), COMBINE_HALVES, Platform(), g_cWideWidth, g_cHalfRegisters,
                                          g_cWideRegisters));
        combine->SetOrigin(wide.Origin());
        combine->SetNoMask(wide.IsNoMask());
        combine->SetChannelGroup(reader.ChannelGroup());
        combine->SetStamp(wide.Stamp());
        combine->Source(0).SetRegister(halves.low);
        combine->Source(1).SetRegister(halves.high);
        const uint32_t whole = RegisterMap().NewAddedRegister();
        combine->SetDestinationRegister(0, whole);
        combine->Destination(0).SetDataType(wide.Destination(0).DataType());
        // Done before the combine enters the block. Its own read of the low half, which has the
        // old number, is one register long and must not be turned into a read of its own result.
        TARN_TRY(RedirectUses(number, whole, g_cWideRegisters));
        TARN_TRY(block.InsertInstructionAfter(position, std::move(combine)));
        isCombined = true;
    }
    return ErrorCode::Ok();
}

ErrorCode CAluHalvingPass::Halve(CBasicBlock& block, CIRPosition position)
{
    CIRInstruction& wide = *position;
    std::array<CIRInstructionRef, 2> halves = {wide.Clone(), wide.Clone()};
    TARN_TRY_ALLOC(halves[0] && halves[1]);
    const uint32_t group = wide.ChannelGroup();
    for (uint32_t half = 0; half < 2; ++half)
    {
        halves[half]->SetWidth(g_cHalfWidth);
        halves[half]->SetChannelGroup(group + half);
    }

    // Spent combines are removed only after the loop, since a later source may name the same
    // register and SplitSource must still find its definition.
    CArray<CIRInstruction*> spentCombines;
    for (uint32_t index = 0; index < wide.GetSourceCount(); ++index)
    {
        if (!IsWholeRead(wide.Source(index)))
            continue;
        SHalves parts;
        TARN_TRY(SplitSource(block, position, index, parts, spentCombines));
        for (uint32_t half = 0; half < 2; ++half)
        {
            halves[half]->Source(index).SetRegister(half == 0 ? parts.low : parts.high);
            halves[half]->Source(index).SetRegisterCount(g_cHalfRegisters);
        }
    }
    for (CIRInstruction* combine : spentCombines)
    {
        TARN_TRY(combine->RemoveFromDefUse(Chains()));
        combine->MarkRemoved();
    }

    // The wide definition leaves the chains before its number passes to the low half; otherwise
    // one register would have two definitions, against the SSA form.
    TARN_TRY(wide.RemoveFromDefUse(Chains()));
    wide.MarkRemoved();
    for (uint32_t index = 0; index < wide.GetDestinationCount(); ++index)
    {
        const SIROperand& destination = wide.Destination(index);
        if (!destination.IsPresent())
            continue;
        // If the result is register 40 and the new number is 95, the halves write 40 and 95. The
        // readers of a split of 40 into 50 and 51 then read 40 in place of 50 and 95 in place of
        // 51.
        const SHalves parts = {destination.Register(), RegisterMap().NewAddedRegister()};
        for (uint32_t half = 0; half < 2; ++half)
        {
            halves[half]->SetDestinationRegister(index, half == 0 ? parts.low : parts.high);
            halves[half]->SetDestinationRegisterCount(index, g_cHalfRegisters);
        }
        TARN_TRY(ServeReaders(block, position, destination.Register(), parts));
    }
    // Inserted last and right behind the old instruction, the halves come ahead of the combines
    // that ServeReaders put there: low half, high half, combines. In another order a combine would
    // read parts that are not yet written.
    TARN_TRY(block.InsertInstructionAfter(position, std::move(halves[0])));
    TARN_TRY(block.InsertInstructionAfter(position.Next(), std::move(halves[1])));
    CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
