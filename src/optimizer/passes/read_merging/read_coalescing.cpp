#include "optimizer/passes/read_merging/read_coalescing.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/program_walk.h"
#include "regalloc/register_map.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A row of a block read holds two elements of four dwords; a block read takes at most four rows.
constexpr uint32_t g_cElementsPerRow = 2;
constexpr uint32_t g_cDwordsPerElement = 4;
constexpr uint32_t g_cDwordsPerRow = g_cElementsPerRow * g_cDwordsPerElement;
constexpr uint32_t g_cMostRows = 4;
constexpr uint32_t g_cMostElements = g_cMostRows * g_cElementsPerRow;
/// The source of a direct read that holds its offset, in elements.
constexpr uint32_t g_cOffsetSource = 1;

/// The instructions that read a register, each once.
ErrorCode CollectReaders(const CDefUseChains& chains, uint32_t number, CArray<CIRInstruction*>& readers)
{
    for (CIRInstruction& reader : chains.BeginUses(number))
    {
        if (!readers.Contains(&reader))
            TARN_TRY_ALLOC(readers.Append(&reader));
    }
    return ErrorCode::Ok();
}

/// Where a source of one dword, or of four, lands when the row it read starts `element` elements into the serving read.
bool FindServedDword(const SIROperand& source, uint32_t element, uint32_t rows, uint32_t& part, uint32_t& dword)
{
    const bool isOneDword = source.IsScalar() && !source.IsReplicated();
    const bool isOneElement = source.IsReplicated() && source.Element() % g_cDwordsPerElement == 0;
    if (source.RegisterCount() != 1 || source.HasNarrowView() || source.HasSelector() || !(isOneDword || isOneElement))
        return false;
    const uint32_t served = element * g_cDwordsPerElement + source.Element();
    part = served / g_cDwordsPerRow;
    dword = served % g_cDwordsPerRow;
    return part < rows;
}

} // namespace

bool SReadClasses::Has(CONSTANT_READ_CLASS readClass) const
{
    switch (readClass)
    {
    case CONSTANT_READ_CLASS::DIRECT: return direct;
    case CONSTANT_READ_CLASS::REGISTER_OFFSET: return registerOffset;
    case CONSTANT_READ_CLASS::PER_LANE: return perLane;
    case CONSTANT_READ_CLASS::NONE: break;
    }
    return false;
}

CReadCoalescingPass::CReadCoalescingPass(COptimizer& optimizer, SReadClasses classes, uint32_t simdWidth)
    : CPass(optimizer), m_classes(classes), m_simdWidth(simdWidth)
{
}

CONSTANT_READ_CLASS CReadCoalescingPass::Classify(const CIRInstruction& instruction)
{
    using enum CONSTANT_READ_CLASS;
    if (instruction.Kind() != IR_KIND::DATA_MOVEMENT || instruction.IsRemoved() || instruction.IsPredicated() ||
        instruction.GetDestinationCount() == 0 || !instruction.Destination(0).IsPresent() ||
        instruction.Opcode() == LOAD_CONSTANT_PER_LANE_ADDR64)
        return NONE;
    const bool isPerLane = instruction.IsIndirectRead();
    if (!instruction.IsHoistableLoad() && !isPerLane)
        return NONE;
    if (!isPerLane && (instruction.IsKeepFlagSet() || instruction.Opcode() == LOAD_CONSTANT_BLOCK_UNCLAMPED))
        return NONE;
    if (instruction.IsRegisterOffsetRead())
        return REGISTER_OFFSET;
    return isPerLane ? PER_LANE : DIRECT;
}

uint32_t CReadCoalescingPass::CountCandidateReads() const
{
    uint32_t count = 0;
    ForEachProgramInstruction(Optimizer(),
                              [&](const CIRInstruction& instruction) { count += m_classes.Has(Classify(instruction)); });
    return count;
}

bool CReadCoalescingPass::MergesNeighbours(CONSTANT_READ_CLASS readClass) const
{
    // Only the block read takes several rows; the others read one row, or one dword a lane, whatever their offset.
    return readClass == CONSTANT_READ_CLASS::DIRECT;
}

uint32_t CReadCoalescingPass::GetElement(const CIRInstruction& read) const
{
    return MergesNeighbours(Classify(read)) ? read.Source(g_cOffsetSource).Immediate() : 0;
}

bool CReadCoalescingPass::IsSameAddress(const CIRInstruction& read, const CIRInstruction& model) const
{
    if (read.Opcode() != model.Opcode() || read.Width() != model.Width() || read.ChannelGroup() != model.ChannelGroup() ||
        read.IsNoMask() != model.IsNoMask() || read.GetSourceCount() != model.GetSourceCount() || !read.HasSameAttributes(model))
        return false;
    // A merged read has the rows of its group; the reads that it serves have one.
    const bool skipsOffset = MergesNeighbours(Classify(read));
    const SIROperand& result = read.Destination(0);
    const SIROperand& other = model.Destination(0);
    if ((!skipsOffset && result.RegisterCount() != other.RegisterCount()) || result.DataType() != other.DataType() ||
        result.Selector() != other.Selector() || result.View() != other.View())
        return false;
    for (uint32_t index = 0; index < read.GetSourceCount(); ++index)
    {
        if (!(skipsOffset && index == g_cOffsetSource) && !(read.Source(index) == model.Source(index)))
            return false;
    }
    return true;
}

bool CReadCoalescingPass::IsReachableWithoutCall(const CBasicBlock& home, const CBasicBlock& block)
{
    if (&home == &block)
        return true;
    if (!CFlowGraph::Dominates(home, block) || home.Contents().holdsCall)
        return false;
    for (const CBasicBlock* on = &block; on != &home; on = on->Links().immediateDominator)
    {
        if (!on || on->Contents().holdsCall)
            return false;
    }
    return true;
}

uint32_t CReadCoalescingPass::CountRowsToServe(const CIRInstruction& read, uint32_t element) const
{
    // A read whose row starts at a row of the serving read is that row; any other is two halves of two rows.
    if (element % g_cElementsPerRow == 0)
        return element / g_cElementsPerRow + 1;
    const uint32_t number = read.Destination(0).Register();
    uint32_t rows = 0;
    for (const CIRInstruction& reader : Chains().BeginUses(number))
    {
        for (uint32_t index = 0; index < reader.GetSourceSlotCount(); ++index)
        {
            const SIROperand& source = reader.Source(index);
            uint32_t part = 0;
            uint32_t dword = 0;
            if (!source.IsRegister(number) || source.IsImmediate())
                continue;
            if (!FindServedDword(source, element, g_cMostRows, part, dword))
                return 0;
            rows = std::max(rows, part + 1);
        }
    }
    return std::max(rows, element / g_cElementsPerRow + 1);
}

bool CReadCoalescingPass::CanServe(const CIRInstruction& read, uint32_t element, const SServingRead& serving) const
{
    const uint32_t rows = CountRowsToServe(read, element);
    return rows != 0 && rows <= serving.parts.Size();
}

ErrorCode CReadCoalescingPass::Serve(CIRInstruction& read, uint32_t element, const SServingRead& serving, bool& isServed)
{
    isServed = CanServe(read, element, serving);
    if (!isServed)
        return ErrorCode::Ok();
    const uint32_t number = read.Destination(0).Register();
    const uint32_t rows = serving.parts.Size();
    CArray<CIRInstruction*> readers;
    TARN_TRY(CollectReaders(Chains(), number, readers));
    for (CIRInstruction* reader : readers)
    {
        TARN_TRY(reader->RemoveFromDefUse(Chains()));
        for (uint32_t index = 0; index < reader->GetSourceSlotCount(); ++index)
        {
            SIROperand& source = reader->Source(index);
            if (!source.IsRegister(number) || source.IsImmediate())
                continue;
            if (element % g_cElementsPerRow == 0)
            {
                source.SetRegister(serving.parts[element / g_cElementsPerRow]);
                continue;
            }
            uint32_t part = 0;
            uint32_t dword = 0;
            (void)FindServedDword(source, element, rows, part, dword);
            source.SetRegister(serving.parts[part]);
            source.SetElement(dword);
        }
        TARN_TRY(reader->RecordDefsAndUses(Chains()));
    }
    m_hasReplaced = true;
    return ErrorCode::Ok();
}

ErrorCode CReadCoalescingPass::MergeRun(CBasicBlock& block, std::span<SBlockRead*> run, uint32_t firstElement, uint32_t rows)
{
    // The block read goes right after the member that comes first in the block; the members are in block order.
    const CIRInstruction& first = *run.front()->read;
    CIRInstructionRef made = first.Clone();
    TARN_TRY_ALLOC(made);
    CIRInstruction& merged = *made;
    merged.SetDestinationRegister(0, RegisterMap().NewAddedRegister());
    merged.SetDestinationRegisterCount(0, rows);
    merged.Source(g_cOffsetSource).SetImmediate(firstElement);
    // The message payload is a value of its own too.
    if (merged.GetDestinationCount() > 1 && merged.LastDestination().IsPresent())
        merged.SetLastDestinationRegister(RegisterMap().NewAddedRegister());
    CIRPosition position = FindInstructionPosition(block, first);
    TARN_TRY(block.InsertInstructionAfter(position, std::move(made)));
    position = position.Next();

    COwnedPtr<SServingRead> serving = MakeOwned<SServingRead>();
    TARN_TRY_ALLOC(serving);
    serving->model = &merged;
    serving->block = &block;
    serving->firstElement = firstElement;
    if (rows == 1)
    {
        TARN_TRY_ALLOC(serving->parts.Append(merged.Destination(0).Register()));
    }
    else
    {
        // The rows go to registers of their own; the split copies them whatever lanes run, as the read wrote them.
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT, Platform(), merged.Width(), rows, 1));
        split->SetOrigin(merged.Origin());
        split->SetChannelGroup(merged.ChannelGroup());
        split->SetNoMask();
        split->SetStamp(merged.Stamp());
        split->MergeStateBits(merged.LaneState());
        split->Source(0).SetRegister(merged.Destination(0).Register());
        for (uint32_t row = 0; row < rows; ++row)
        {
            const uint32_t number = RegisterMap().NewAddedRegister();
            TARN_TRY_ALLOC(serving->parts.Append(number));
            split->SetDestinationRegister(row, number);
            split->Destination(row).SetDataType(merged.Destination(0).DataType());
        }
        TARN_TRY(block.InsertInstructionAfter(position, std::move(split)));
    }
    // The members, left without readers, go with the clean-up.
    for (SBlockRead* member : run)
        TARN_TRY(Serve(*member->read, member->element - firstElement, *serving, member->isDone));
    TARN_TRY_ALLOC(m_serving.Append(std::move(serving)));
    return ErrorCode::Ok();
}

ErrorCode CReadCoalescingPass::CoalesceBlock(CBasicBlock& block)
{
    CArray<SBlockRead> reads;
    for (CIRInstruction& instruction : block.Instructions())
    {
        const CONSTANT_READ_CLASS readClass = Classify(instruction);
        if (!m_classes.Has(readClass))
            continue;
        // A direct read is merged only where its one row of two elements can be told apart in its readers.
        const bool isMergeable = !MergesNeighbours(readClass) ||
                                 (instruction.Source(g_cOffsetSource).IsImmediate() && IsAnyOf(instruction.Width(), 8u, 16u) &&
                                  instruction.Destination(0).RegisterCount() == 1);
        if (isMergeable)
            TARN_TRY_ALLOC(reads.Append(SBlockRead{&instruction, GetElement(instruction), false}));
    }

    TARN_TRY(ServeFromEarlierReads(block, reads));

    // The others, by address: runs of neighbouring elements become one block read.
    for (uint32_t leader = 0; leader < reads.Size(); ++leader)
    {
        if (reads[leader].isDone)
            continue;
        TARN_TRY(CoalesceSameAddress(block, reads, leader));
    }
    return ErrorCode::Ok();
}

ErrorCode CReadCoalescingPass::ServeFromEarlierReads(const CBasicBlock& block, CArray<SBlockRead>& reads)
{
    // Elements that a read of a dominating block, or an earlier one of this block, holds already.
    for (SBlockRead& read : reads)
    {
        for (uint32_t index = m_serving.Size(); index-- > 0 && !read.isDone;)
        {
            const SServingRead& serving = *m_serving[index];
            if (!IsReachableWithoutCall(*serving.block, block) || !IsSameAddress(*read.read, *serving.model) ||
                read.element < serving.firstElement)
                continue;
            const uint32_t element = read.element - serving.firstElement;
            if (element >= serving.parts.Size() * g_cElementsPerRow || (!MergesNeighbours(Classify(*read.read)) && element != 0))
                continue;
            TARN_TRY(Serve(*read.read, element, serving, read.isDone));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CReadCoalescingPass::CoalesceSameAddress(CBasicBlock& block, CArray<SBlockRead>& reads, uint32_t leader)
{
    CArray<SBlockRead*> members;
    for (uint32_t index = leader; index < reads.Size(); ++index)
    {
        if (!reads[index].isDone && IsSameAddress(*reads[index].read, *reads[leader].read))
            TARN_TRY_ALLOC(members.Append(&reads[index]));
    }
    CIRInstruction& model = *reads[leader].read;
    if (!MergesNeighbours(Classify(model)))
    {
        COwnedPtr<SServingRead> serving = MakeOwned<SServingRead>();
        TARN_TRY_ALLOC(serving && serving->parts.Append(model.Destination(0).Register()));
        serving->model = &model;
        serving->block = &block;
        reads[leader].isDone = true;
        for (SBlockRead* member : std::span(members).subspan(1))
            TARN_TRY(Serve(*member->read, 0, *serving, member->isDone));
        TARN_TRY_ALLOC(m_serving.Append(std::move(serving)));
        return ErrorCode::Ok();
    }
    TARN_TRY(MergeNeighbourRuns(block, reads, members));
    TARN_TRY(KeepUnmergedReads(block, members));
    return ErrorCode::Ok();
}

ErrorCode CReadCoalescingPass::MergeNeighbourRuns(CBasicBlock& block, CArray<SBlockRead>& reads,
                                                  const CArray<SBlockRead*>& members)
{
    CArray<SBlockRead*> byElement;
    TARN_TRY_ALLOC(byElement.Assign(std::span<SBlockRead* const>(members.begin(), members.end())));
    std::stable_sort(byElement.begin(), byElement.end(),
                     [](const SBlockRead* a, const SBlockRead* b) { return a->element < b->element; });
    for (uint32_t start = 0; start < byElement.Size();)
    {
        const uint32_t firstElement = byElement[start]->element;
        uint32_t end = start;
        while (end < byElement.Size() && byElement[end]->element - firstElement < g_cMostElements)
            ++end;
        // The fewest rows that hold what the members' readers read.
        CArray<SBlockRead*> run;
        uint32_t rows = 0;
        bool hasSecondElement = false;
        for (uint32_t index = start; index < end; ++index)
        {
            SBlockRead* member = byElement[index];
            const uint32_t needed = CountRowsToServe(*member->read, member->element - firstElement);
            if (needed == 0)
                continue;
            TARN_TRY_ALLOC(run.Append(member));
            rows = std::max(rows, needed);
            hasSecondElement = hasSecondElement || member->element != firstElement;
        }
        if (hasSecondElement && run.Size() > 1)
        {
            // The members in block order, the first of them where the block read goes.
            CArray<SBlockRead*> ordered;
            for (SBlockRead& read : reads)
            {
                if (run.Contains(&read))
                    TARN_TRY_ALLOC(ordered.Append(&read));
            }
            TARN_TRY(MergeRun(block, ordered, firstElement, rows));
        }
        start = end;
    }
    return ErrorCode::Ok();
}

ErrorCode CReadCoalescingPass::KeepUnmergedReads(CBasicBlock& block, const CArray<SBlockRead*>& members)
{
    // What is not merged serves later reads of its own element as it stands.
    for (SBlockRead* member : members)
    {
        if (member->isDone)
            continue;
        member->isDone = true;
        COwnedPtr<SServingRead> serving = MakeOwned<SServingRead>();
        TARN_TRY_ALLOC(serving && serving->parts.Append(member->read->Destination(0).Register()));
        serving->model = member->read;
        serving->block = &block;
        serving->firstElement = member->element;
        for (SBlockRead* later : members)
        {
            if (later->isDone || later->element != member->element)
                continue;
            TARN_TRY(Serve(*later->read, 0, *serving, later->isDone));
        }
        TARN_TRY_ALLOC(m_serving.Append(std::move(serving)));
    }
    return ErrorCode::Ok();
}

ErrorCode CReadCoalescingPass::CoalesceFunction(const CFlowGraph& graph)
{
    m_serving.Clear();
    CArray<CBasicBlock*> blocks;
    TARN_TRY(graph.CollectDominatorTreePreorder(blocks));
    for (CBasicBlock* block : blocks)
        TARN_TRY(CoalesceBlock(*block));
    m_serving.Clear();
    return ErrorCode::Ok();
}

ErrorCode CReadCoalescingPass::Run()
{
    const uint32_t before = CountCandidateReads();
    TARN_TRY(ForEachFunction([this](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        return graph ? CoalesceFunction(*graph) : ErrorCode::Ok();
    }));
    if (!m_hasReplaced)
        return ErrorCode::Ok();
    TARN_TRY(RemoveDeadCodeAndDeclarations());
    const uint32_t after = CountCandidateReads();
    for (uint32_t count = after < before ? before - after : 0; count > 0; --count)
        CountChange();
    return ErrorCode::Ok();
}

} // namespace TARN
