#include "optimizer/passes/lanes/simd16_rebuild.h"

#include "ir/basic_block.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/lanes/simd16_rebuild/rebuild_queries.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Whether a way into the block leaves another loop's end, where the lanes that continue that loop land in their turn.
bool IsEnteredFromLoopEnd(const CBasicBlock& block)
{
    for (uint32_t index = 0; index < block.GetPredecessorCount(); ++index)
        if (block.GetPredecessor(index)->EndsWithLoopEnd())
            return true;
    return false;
}

} // namespace

ErrorCode CSimd16RebuildPass::Run(uint32_t width)
{
    if (width == g_cHalfWidth)
        return TakeSnapshot();
    if (width == g_cFullWidth)
        return Rebuild();
    return ErrorCode::Ok();
}

// ---- The snapshot of the 8-lane program

ErrorCode CSimd16RebuildPass::TakeSnapshot()
{
    m_snapshot.isComplete = false;
    m_snapshot.registerCount = RegisterMap().GetTranslatedRegisterEnd() + RegisterMap().GetAddedRegisterCount();
    m_snapshot.baseCount = RegisterMap().GetBase();
    TARN_TRY(CopyDeclarations());
    const ErrorCode copied = ForEachFunctionGraph([&](CFlowGraph& graph) -> ErrorCode {
        TARN_TRY(graph.DeletePendingBlocks());
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            block->PendingInstructions().Clear();
            TARN_TRY(CopyInstructions(block->Instructions(), block->PendingInstructions(), block.Get()));
        }
        return ErrorCode::Ok();
    });
    TARN_TRY(copied);
    // The continuation's register map numbers its fresh registers from here on.
    Optimizer().SetPixelRegisterCount(m_snapshot.registerCount);
    m_snapshot.isComplete = true;
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::CopyInstructions(const CIRInstructionList& list, CIRInstructionList& copy, CBasicBlock* block)
{
    for (const CIRInstruction& instruction : list)
    {
        // Instructions that wait to be dropped are not part of the program.
        if (instruction.IsRemoved())
            continue;
        CIRInstructionRef clone = instruction.Clone();
        TARN_TRY_ALLOC(clone);
        clone->SetBlock(block);
        TARN_TRY(copy.Link(copy.end(), std::move(clone)));
    }
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::CopyDeclarations()
{
    m_snapshot.declarations.Clear();
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        if (declaration->IsRemoved())
            continue;
        CIRInstructionRef clone = declaration->Clone();
        TARN_TRY_ALLOC(clone);
        TARN_TRY_ALLOC(
            m_snapshot.declarations.PushBack(CRefPtr<CIRPayloadDeclarationInstruction>(clone->AsPayloadDeclaration())));
    }
    return ErrorCode::Ok();
}

// ---- The rebuild of the 16-lane program

ErrorCode CSimd16RebuildPass::Rebuild()
{
    TARN_REQUIRE(m_snapshot.isComplete);

    // Every instruction leaves first, so that withdrawing one never touches what a rebuilt instruction recorded.
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        declaration->MarkRemoved();
        static_cast<void>(declaration->RemoveFromDefUse(Chains()));
    }
    Optimizer().Declarations().Clear();
    for (const CRefPtr<CFunctionRecord>& function : Optimizer().FunctionRecords())
        if (CFlowGraph* graph = function ? function->GetFlowGraph() : nullptr)
            for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
                while (!block->Instructions().IsEmpty())
                    block->RemoveInstruction(block->begin());

    TARN_TRY(Chains().Reset(m_snapshot.registerCount));
    TARN_TRY(Chains().ClearDefinitions(m_snapshot.registerCount));
    Chains().SetTracking(true);
    // Fresh registers start above every register of the 8-lane program, which the rebuilt instructions keep.
    RegisterMap().SetBase(m_snapshot.baseCount);
    RegisterMap().SetAddedRegisterCount(m_snapshot.registerCount - std::min(m_snapshot.registerCount, m_snapshot.baseCount));

    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : m_snapshot.declarations)
        TARN_TRY(RebuildInstruction(*declaration, nullptr));
    const ErrorCode rebuilt = ForEachFunctionGraph([&](CFlowGraph& graph) -> ErrorCode {
        const uint32_t blockCount = graph.GetBlockCount();
        TARN_TRY(graph.DeletePendingBlocks());
        m_entry = graph.GetEntry();
        // The first failure ends the walk: a half-rebuilt program must not be compiled.
        for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
            TARN_TRY(RebuildInstructions(graph.GetBlock(index)->PendingInstructions(), *graph.GetBlock(index)));
        return graph.GetBlockCount() != blockCount ? graph.ComputeOrders() : ErrorCode::Ok();
    });
    TARN_TRY(rebuilt);
    return m_markerFixupNeeded ? FixUpMarkers() : ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::RebuildInstructions(const CIRInstructionList& copy, CBasicBlock& block)
{
    for (const CIRInstruction& copied : copy)
        TARN_TRY(RebuildInstruction(copied, &block));
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::RebuildInstruction(const CIRInstruction& copied, CBasicBlock* block)
{
    CIRInstructionRef clone = copied.Clone();
    TARN_TRY_ALLOC(clone);
    CountChange();
    if (!m_distancePicks.IsEmpty() && !ReadsDistanceOnly(*clone))
    {
        for (const SIROperand& source : clone->CountedSources())
        {
            const CIRInstruction* producer = ReadsRegister(source) ? FindProducer(source.Register()) : nullptr;
            if (producer && m_distancePicks.Contains(producer))
                return TARN_FAIL("a distance into the 8-lane program is read by more than calls");
        }
    }
    return ChoosesPair(*clone) ? PairInstruction(std::move(clone), block) : WidenInstruction(std::move(clone), block);
}

bool CSimd16RebuildPass::ChoosesPair(CIRInstruction& clone) const
{
    const bool isPaired = !clone.IsWidenable() || IsPairedLayout(clone);
    if (clone.Kind() != IR_KIND::SPLIT && !IsPhi(clone))
        return isPaired;
    // A split or phi follows the first producer, from the last source, that decides.
    for (uint32_t index = clone.GetCountedSourceCount(); index-- > 0;)
    {
        const SIROperand& source = clone.Source(index);
        const CIRInstruction* producer = ReadsRegister(source) ? FindProducer(source.Register()) : nullptr;
        if (!producer)
            continue;
        // A phi is not one value for all lanes because the value it starts from is: the value that comes round a loop is
        // rebuilt after it.
        if (IsSharedValue(*producer) && !IsPhi(clone))
        {
            clone.SetLaneUse(LANE_USE::NONE);
            return isPaired;
        }
        if (!producer->IsWidenable() || IsPairedLayout(*producer))
        {
            clone.SetLaneUse(LANE_USE::FIXED_WIDTH);
            return true;
        }
    }
    return isPaired;
}

// ---- Shared steps

CIRInstruction* CSimd16RebuildPass::FindProducer(uint32_t number) const
{
    return Chains().GetDefinition(number);
}

ErrorCode CSimd16RebuildPass::SelectSixteenLaneDistance(CIRInstruction& call)
{
    // An entry of a function table holds the distance into each of the kernel's programs, the 8-, 16- and 32-lane ones in
    // its first three words, and the 8-lane compile picked the first. The word is picked where the entry is read: by the
    // call itself or by the copy of one element over every lane that the call reads, or, for an entry found at run time,
    // by the dwords past the entry's first that the read of each lane takes.
    SIROperand* pick = &call.Source(0);
    CArray<CIRInstruction*> walked;
    bool endsInRead = false;
    while (ReadsRegister(*pick))
    {
        CIRInstruction* producer = FindProducer(pick->Register());
        const bool isRead = producer && producer->Kind() == IR_KIND::DATA_MOVEMENT &&
                            IsAnyOf(producer->Opcode(), LOAD_CONSTANT_PER_LANE, LOAD_CONSTANT_PER_LANE_ADDR64);
        if (!isRead &&
            (!producer || !IsAnyOf(producer->Opcode(), BROADCAST, BROADCAST_ALT) || !ReadsRegister(producer->Source(0))))
            break;
        TARN_TRY_ALLOC(walked.Append(producer));
        endsInRead = isRead;
        if (isRead)
            break;
        pick = &producer->Source(0);
    }
    // Another call through the same entry may share what this one reads; the word is moved once. Any other reader would
    // take the moved word as well, so the program is refused.
    if (!walked.IsEmpty() && m_distancePicks.Contains(walked.Back()))
        return ErrorCode::Ok();
    for (CIRInstruction* step : walked)
    {
        for (CIRInstruction* half : {step, FindSecondHalf(*step)})
        {
            if (!half)
                continue;
            TARN_TRY_ALLOC(m_distancePicks.Insert(half, true));
            for (uint32_t index = 0; index < half->GetDestinationCount(); ++index)
            {
                if (!half->Destination(index).IsPresent())
                    continue;
                for (const CIRInstruction& user : Chains().BeginUses(half->Destination(index).Register()))
                    if (!ReadsDistanceOnly(user))
                        return TARN_FAIL("a distance into the 8-lane program is read by more than calls");
            }
        }
    }
    if (endsInRead)
    {
        for (CIRInstruction* half : {walked.Back(), FindSecondHalf(*walked.Back())})
        {
            if (auto* read = static_cast<CIRDataMovementInstruction*>(half))
                read->SetBaseOffset(read->GetBaseOffset() + 1);
        }
        return ErrorCode::Ok();
    }
    pick->SetElement(pick->Element() + 1);
    return ErrorCode::Ok();
}

bool CSimd16RebuildPass::ReadsDistanceOnly(const CIRInstruction& reader) const
{
    return reader.Opcode() == CALL_INTERFACE || m_distancePicks.Contains(&reader);
}

CIRInstruction* CSimd16RebuildPass::FindSecondHalf(const CIRInstruction& instruction) const
{
    CIRInstruction* high = nullptr;
    return m_secondHalves.Find(&instruction, high) ? high : nullptr;
}

uint32_t CSimd16RebuildPass::NewRegister()
{
    return RegisterMap().NewAddedRegister();
}

ErrorCode CSimd16RebuildPass::CreateSplit(uint32_t whole, uint32_t rows, SOperandView view, uint32_t low, uint32_t high,
                                          CIRInstructionRef& made) const
{
    CRefPtr<CIRSplitInstruction> split;
    TARN_TRY(CreateSplitInstruction(split, Pool(), SPLIT_HALVES, Platform(), g_cFullWidth, 2 * rows, rows));
    split->Source(0).SetRegister(whole);
    split->Source(0).SetView(view);
    split->SetDestinationRegister(0, low);
    split->SetDestinationRegister(1, high);
    made = std::move(split);
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::CreateCombine(uint32_t low, uint32_t high, uint32_t rows, CIRInstructionRef& made, uint32_t& whole)
{
    CRefPtr<CIRCombineInstruction> combine;
    TARN_TRY(CreateCombineInstruction(combine, Pool(), COMBINE_HALVES, Platform(), g_cFullWidth, rows, 2 * rows));
    whole = NewRegister();
    combine->Source(0).SetRegister(low);
    combine->Source(1).SetRegister(high);
    combine->SetDestinationRegister(0, whole);
    made = std::move(combine);
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::JoinValueForAllLanes(const CIRInstruction& producer, uint32_t number, uint32_t rows,
                                                   const CIRInstruction& reader, CBasicBlock* block, CBasicBlock* entry,
                                                   uint32_t& whole)
{
    // The value is the same in every lane, as both halves of a pair read it: each group of eight lanes takes its one
    // register.
    CIRInstructionRef combine;
    TARN_TRY(CreateCombine(number, number, rows, combine, whole));
    if (!IsPhi(reader))
        return Append(std::move(combine), block);
    TARN_REQUIRE(entry);
    return InsertAfter(std::move(combine), producer, *entry);
}

ErrorCode CSimd16RebuildPass::Insert(CIRInstructionRef instruction, CBasicBlock* block, const CIRInstruction& producer,
                                     bool afterProducer)
{
    // After both halves of a pair: what goes after it may read either.
    const CIRInstruction* const producerHigh = FindSecondHalf(producer);
    const CIRInstruction& last = producerHigh ? *producerHigh : producer;
    if (afterProducer && last.Block())
    {
        CBasicBlock& home = *last.Block();
        if (IsPhi(last) && home.EndsWithLoopEnd() && !IsEnteredFromLoopEnd(home))
            return PlaceOnEachWayIn(std::move(instruction), producer);
        if (IsPhi(last))
            return home.InsertInstructionBefore(home.FindFirstInsertionPoint(true), std::move(instruction));
        for (CIRPosition position = home.begin(); position != home.end(); ++position)
            if (&*position == &last)
                return home.InsertInstructionAfter(position, std::move(instruction));
    }
    return Append(std::move(instruction), block);
}

ErrorCode CSimd16RebuildPass::PlaceOnEachWayIn(CIRInstructionRef instruction, const CIRInstruction& phi)
{
    // The lanes that continue wait at the loop's end: nothing may stand between the phis and it, or they would land on that
    // instead. Each way in computes the value from what it brings, and the phis hand it on to the readers.
    TARN_TRY_ALLOC(instruction);
    CBasicBlock& block = *phi.Block();
    const CIRInstruction* const phiHigh = FindSecondHalf(phi);
    const uint32_t wayCount = block.GetPredecessorCount();
    TARN_REQUIRE(phi.GetCountedSourceCount() == wayCount && (!phiHigh || phiHigh->GetCountedSourceCount() == wayCount));
    const bool isSplit = instruction->Opcode() == SPLIT_HALVES;
    CArray<CRefPtr<CIRSubroutineMarkerInstruction>> joins;
    for (uint32_t index = 0; index < instruction->GetDestinationCount(); ++index)
    {
        const SIROperand& destination = instruction->Destination(index);
        CRefPtr<CIRSubroutineMarkerInstruction> join;
        TARN_TRY(CreateSubroutineMarkerInstruction(join, Pool(), PHI, Platform(), wayCount, destination.Register()));
        join->SetDestinationRegister(0, destination.Register());
        join->SetOperandRegisterCounts(destination.RegisterCount());
        join->SetOrigin(phi.Origin());
        join->MergeStateBits(instruction->LaneState());
        // The halves of a split are a pair of eight-lane values, as the phi's own halves are.
        join->SetWidth(isSplit ? g_cHalfWidth : instruction->Width());
        join->SetLaneUse(isSplit ? LANE_USE::FIXED_WIDTH : instruction->LaneUse());
        join->SetChannelGroup(isSplit ? index * g_cSecondHalfGroup : 0);
        TARN_TRY_ALLOC(joins.Append(std::move(join)));
    }
    for (uint32_t way = 0; way < wayCount; ++way)
    {
        CIRInstructionRef copy = instruction->Clone();
        TARN_TRY_ALLOC(copy);
        for (SIROperand& source : copy->CountedSources())
        {
            if (!ReadsRegister(source))
                continue;
            for (const CIRInstruction* half : {&phi, phiHigh})
                if (half && source.Register() == half->Destination(0).Register())
                {
                    TARN_REQUIRE(ReadsRegister(half->Source(way)));
                    source.SetRegister(half->Source(way).Register());
                    break;
                }
        }
        for (uint32_t index = 0; index < copy->GetDestinationCount(); ++index)
        {
            const uint32_t fresh = NewRegister();
            copy->SetDestinationRegister(index, fresh);
            joins[index]->Source(way).SetRegister(fresh);
        }
        CBasicBlock& wayIn = *block.GetPredecessor(way);
        TARN_TRY(wayIn.InsertInstructionBefore(wayIn.FindInsertionPointBeforeTerminator(), std::move(copy)));
    }
    for (uint32_t index = joins.Size(); index-- > 0;)
        TARN_TRY(block.InsertLeadingMarker(CIRInstructionRef(joins[index].Get())));
    if (isSplit && joins.Size() == 2)
        TARN_TRY_ALLOC(m_secondHalves.Insert(joins[0].Get(), joins[1].Get()));
    return ErrorCode::Ok();
}

ErrorCode CSimd16RebuildPass::InsertAfter(CIRInstructionRef instruction, const CIRInstruction& producer, CBasicBlock& entry)
{
    if (producer.Block())
        return Insert(std::move(instruction), producer.Block(), producer, true);
    // A value from outside the blocks is there before the function starts.
    return entry.InsertInstructionBefore(entry.FindFirstInsertionPoint(true), std::move(instruction));
}

ErrorCode CSimd16RebuildPass::Append(CIRInstructionRef instruction, CBasicBlock* block)
{
    TARN_TRY_ALLOC(instruction);
    if (block)
        return block->AppendInstruction(std::move(instruction));
    CRefPtr<CIRPayloadDeclarationInstruction> declaration(instruction->AsPayloadDeclaration());
    TARN_REQUIRE(declaration);
    TARN_TRY_ALLOC(Optimizer().Declarations().PushBack(declaration));
    if (declaration->GetDestinationCount() != 0 && declaration->Destination(0).IsPresent())
        TARN_TRY(Chains().SetDefinition(declaration->Destination(0).Register(), declaration.Get()));
    return ErrorCode::Ok();
}

} // namespace TARN
