#include "optimizer/passes/simd16_rebuild.h"

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/analysis/function_record.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cHalfWidth = 8;
constexpr uint32_t g_cFullWidth = 16;
/// The group of eight lanes that the second copy of a pair runs.
constexpr uint32_t g_cSecondHalfGroup = 1;

bool IsPhi(const CIRInstruction& instruction)
{
    return IsPhiOpcode(instruction.Opcode());
}

/// Undefined values, declarations and phis, which stand for registers rather than compute them.
bool IsRegisterMarker(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::REGISTER_MARKER || instruction.Kind() == IR_KIND::PHI;
}

/// The sources at the end of a message that make its header: two for the render-target messages, one for the others.
uint32_t CountHeaderSources(const CIRInstruction& instruction)
{
    if (!instruction.IsMessage() || !instruction.HasMessageHeader())
        return 0;
    return IsAnyOf(instruction.Kind(), IR_KIND::RENDER_TARGET_WRITE, IR_KIND::RENDER_TARGET_READ) ? 2 : 1;
}

/// The destination of the producer that holds the register; a phi has only one.
uint32_t FindHoldingDestination(const CIRInstruction& producer, uint32_t number)
{
    return IsPhi(producer) ? 0 : producer.FindDestinationByRegister(number);
}

bool ReadsRegister(const SIROperand& source)
{
    return source.IsPresent() && !source.IsImmediate();
}

/// One value for all lanes, made of operands that hold no element for each lane (attribute set-up data, for one).
bool IsSharedValue(const CIRInstruction& producer)
{
    return producer.LaneUse() == LANE_USE::NONE;
}

/// An instruction of eight lanes that stays eight lanes wide in the 16-lane program, and writes one value that every lane
/// reads: shared by all lanes, or narrowed to one value for all lanes.
bool StaysEightLanesForAll(const CIRInstruction& instruction)
{
    return instruction.Width() == g_cHalfWidth && (IsSharedValue(instruction) || instruction.LaneState() == LANE_STATE::NARROWED);
}

/// One value for all lanes, which the 16-lane program keeps in its one register: shared, or narrowed and kept eight lanes
/// wide.
bool IsOneValueForAllLanes(const CIRInstruction& producer)
{
    return IsSharedValue(producer) || StaysEightLanesForAll(producer);
}

/// One copy for each group of eight lanes: made by the translator in eight-lane pieces at any width (a message that the
/// data port or the sampler takes only eight lanes at a time), or a split or phi that follows such a value.
bool IsPairedLayout(const CIRInstruction& instruction)
{
    return instruction.LaneUse() == LANE_USE::FIXED_WIDTH;
}

/// The register of return addresses, or of the call stack, that a call, a return or the stack's set-up reads last: as many
/// registers at sixteen lanes as at eight, and one value that every call and return of the program shares.
bool IsReturnAddressSource(const CIRInstruction& instruction, uint32_t index)
{
    return IsAnyOf(instruction.Opcode(), INIT_CALL_STACK, CALL, RETURN, RETURN_ROUTINE, CALL_ROUTINE) &&
           index + 1 == instruction.GetSourceCount();
}

/// A header, or a render target's stencil, is one register at any width.
bool HasTrailingPayloadRegister(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE &&
           static_cast<const CIRRenderTargetWriteInstruction&>(instruction).HasStencil();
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

// ---- Pairs

ErrorCode CSimd16RebuildPass::PairInstruction(CIRInstructionRef first, CBasicBlock* block)
{
    CIRInstruction& low = *first;
    CIRInstructionRef second = low.Clone();
    TARN_TRY_ALLOC(second);
    CIRInstruction& high = *second;
    high.SetChannelGroup(g_cSecondHalfGroup);
    const bool isPixelMask = low.Opcode() == MOV_PIXEL_MASK;
    if (isPixelMask)
    {
        // The mask store writes one register for all sixteen lanes; each half fills its own part of it.
        low.SetWidth(g_cFullWidth);
        high.SetWidth(g_cFullWidth);
        low.SetFlag(INSTRUCTION_FLAG::SECOND_HALF, false);
        high.SetFlag(INSTRUCTION_FLAG::SECOND_HALF, true);
    }

    // Flag destinations keep their flag register: its bits for the second eight lanes are the second half's.
    for (uint32_t index = 0; index < high.GetDestinationCount(); ++index)
    {
        SIROperand& destination = high.Destination(index);
        if (!destination.IsPresent())
            continue;
        const uint32_t old = destination.Register();
        destination.SetRegister(NewRegister());
        // A phi that was rebuilt before this producer still reads the first half only.
        for (const CIRInstruction& user : Chains().BeginUses(old))
            if (IsPhi(user))
                m_markerFixupNeeded = true;
    }

    for (uint32_t index = low.GetCountedSourceCount(); index-- > 0;)
    {
        const SIROperand& source = low.Source(index);
        if (!ReadsRegister(source))
            continue;
        const uint32_t number = source.Register();
        if (isPixelMask && index == 0)
        {
            // The second half adds its lanes to what the first half stored.
            high.Source(0).SetRegister(low.Destination(0).Register());
            continue;
        }
        const CIRInstruction* producer = FindProducer(number);
        if (!producer)
        {
            m_markerFixupNeeded |= IsPhi(low);
            continue;
        }
        // A value for all lanes that kept eight lanes is the same for both halves.
        if (IsSharedValue(*producer) || StaysEightLanesForAll(*producer) || low.IsSourceReplaceable(index))
            continue;
        const uint32_t holder = FindHoldingDestination(*producer, number);
        TARN_REQUIRE(holder < producer->GetDestinationSlotCount());
        const uint32_t produced = producer->Destination(holder).RegisterCount();
        const uint32_t read = source.RegisterCount();
        if (produced == read)
        {
            if (const CIRInstruction* producerHigh = FindSecondHalf(*producer))
                high.Source(index).SetRegister(producerHigh->Destination(holder).Register());
            else if (producer->Opcode() == SPLIT_HALVES)
                high.Source(index).SetRegister(producer->Destination(1).Register());
            else
                return TARN_FAIL("a value read by both halves has no second half");
        }
        else if (produced == 2 * read)
        {
            const uint32_t lowHalf = NewRegister();
            const uint32_t highHalf = NewRegister();
            CIRInstructionRef split;
            TARN_TRY(CreateSplit(number, read, source.View(), lowHalf, highHalf, split));
            TARN_TRY(Insert(std::move(split), block, *producer, IsPhi(low) && producer->Opcode() != DECLARE_PAYLOAD));
            for (uint32_t other = 0; other < low.GetCountedSourceCount(); ++other)
                if (ReadsRegister(low.Source(other)) && low.Source(other).Register() == number)
                {
                    low.Source(other).SetRegister(lowHalf);
                    high.Source(other).SetRegister(highHalf);
                }
        }
        else
            return TARN_FAIL("a paired source is neither half nor all of its value");
    }

    // A block copy of a sampler's status register gives each half its own bits; they are joined below.
    std::optional<uint32_t> statusRegister;
    if (low.Opcode() == COPY_BLOCK && ReadsRegister(low.Source(1)) && high.Destination(0).RegisterCount() == 1)
        if (const CIRInstruction* sampler = FindProducer(low.Source(1).Register());
            sampler && sampler->IsSamplerMessage() && sampler->ReturnsStatusRegister())
        {
            statusRegister = high.Destination(0).Register();
            high.Destination(0).SetRegister(NewRegister());
        }

    TARN_TRY(high.AdaptToExecutionWidth(g_cHalfWidth));
    if (IsPhi(low) && block)
    {
        // Each goes in front of the others, so the first half ends up first.
        TARN_TRY(block->InsertLeadingMarker(second));
        TARN_TRY(block->InsertLeadingMarker(first));
    }
    else
    {
        TARN_TRY(Append(first, block));
        TARN_TRY(Append(second, block));
    }
    if (statusRegister)
    {
        TARN_REQUIRE(block);
        const CIRBuilder scalar = CIRBuilder(*block).Width(1).NoMask();
        const uint32_t shifted = NewRegister();
        TARN_TRY(scalar.Origin(high.Origin())
                     .Alu(SHL, IRRegister(shifted), IRRegister(high.Destination(0).Register()), IRImmediate(low.Width())));
        TARN_TRY(scalar.Origin(low.Origin())
                     .Alu(OR, IRRegister(*statusRegister), IRRegister(low.Destination(0).Register()), IRRegister(shifted)));
    }
    TARN_TRY_ALLOC(m_secondHalves.Insert(&low, &high));
    return ErrorCode::Ok();
}

// ---- Widening

ErrorCode CSimd16RebuildPass::WidenInstruction(CIRInstructionRef made, CBasicBlock* block)
{
    CIRInstruction& clone = *made;
    bool keepsWidth = clone.Opcode() == SYNC || (clone.Width() < g_cHalfWidth && !IsRegisterMarker(clone));
    const uint32_t headerSources = CountHeaderSources(clone);
    if (IsPhi(clone) && !keepsWidth)
    {
        // A phi takes the width of its first value, from the last source; with none known yet it waits for the fix-up. A
        // shared value is the same in each group of eight lanes and joins a phi of either width (in both halves of a
        // widened one, below), so it decides only when every value is shared; one that comes round a loop, rebuilt after
        // the phi, is taken for a value for each lane until the fix-up sees it.
        bool hasProducer = false;
        bool hasShared = false;
        bool hasLaterValue = false;
        for (uint32_t index = clone.GetCountedSourceCount(); index-- > 0 && !hasProducer;)
        {
            const SIROperand& source = clone.Source(index);
            const CIRInstruction* producer = ReadsRegister(source) ? FindProducer(source.Register()) : nullptr;
            hasLaterValue |= ReadsRegister(source) && !producer;
            if (!producer)
                continue;
            if (IsSharedValue(*producer))
            {
                hasShared = true;
                continue;
            }
            hasProducer = true;
            const uint32_t holder = FindHoldingDestination(*producer, source.Register());
            TARN_REQUIRE(holder < producer->GetDestinationSlotCount());
            // A value for all lanes of one register is joined with itself for the phi's sixteen lanes.
            keepsWidth = producer->Destination(holder).RegisterCount() == 1 && !IsOneValueForAllLanes(*producer);
        }
        if (!hasProducer)
        {
            keepsWidth = !(hasShared && hasLaterValue);
            m_markerFixupNeeded = true;
        }
    }

    TARN_TRY(WidenSources(clone, block, headerSources, keepsWidth));
    // One value for all lanes that stays eight lanes wide writes what it wrote: doubled, its destination would name a second
    // register that nothing writes, and its readers would take it through a split, a copy under the lane mask that leaves
    // the first element unwritten when the first lane is off.
    if (!keepsWidth && !StaysEightLanesForAll(clone))
        WidenDestinations(clone, headerSources);
    if (clone.Width() == g_cHalfWidth && !IsSharedValue(clone) && clone.LaneState() != LANE_STATE::NARROWED &&
        !IsTwoOffsetConstantRead(clone.Opcode()))
    {
        clone.SetWidth(g_cFullWidth);
        TARN_TRY(clone.AdaptToExecutionWidth(g_cFullWidth));
        if (clone.Opcode() == CALL_INTERFACE)
            TARN_TRY(SelectSixteenLaneDistance(clone));
    }
    if (IsPhi(clone) && block)
        return block->InsertLeadingMarker(std::move(made));
    return Append(std::move(made), block);
}

ErrorCode CSimd16RebuildPass::WidenSources(CIRInstruction& clone, CBasicBlock* block, uint32_t headerSources, bool& keepsWidth)
{
    const uint32_t sourceCount = clone.GetCountedSourceCount();
    for (uint32_t index = sourceCount; index-- > 0;)
    {
        SIROperand& source = clone.Source(index);
        if (clone.Opcode() == COPY_BLOCK)
        {
            // The offset counts registers, which are twice as many; the block's length is the sampler response's.
            if (index == 0 && source.IsImmediate())
                source.SetImmediate(2 * source.Immediate());
            else if (index == 1 && ReadsRegister(source))
                if (const CIRInstruction* sampler = FindProducer(source.Register()); sampler && sampler->IsSamplerMessage())
                    source.SetRegisterCount(sampler->Destination(0).RegisterCount());
            continue;
        }
        // A widened call or return still reads the return addresses where and as the 8-lane one did. Read at twice their
        // length, each would take an undefined value of its own, and a return would not find the address that its call
        // left.
        if (!ReadsRegister(source) || IsReturnAddressSource(clone, index))
            continue;
        const uint32_t number = source.Register();
        const uint32_t read = source.RegisterCount();
        const CIRInstruction* producer = FindProducer(number);
        if (!producer)
        {
            // A value that comes round a loop is rebuilt after its phi; the fix-up gives the phi its length.
            m_markerFixupNeeded |= IsPhi(clone);
            continue;
        }
        bool isReadWhole = keepsWidth || clone.IsSourceReplaceable(index) || IsSharedValue(*producer);
        const uint32_t holder = FindHoldingDestination(*producer, number);
        TARN_REQUIRE(holder < producer->GetDestinationSlotCount());
        const uint32_t produced = producer->Destination(holder).RegisterCount();
        // A split of a value whose width is fixed keeps its own.
        if (clone.Kind() == IR_KIND::SPLIT && index + headerSources < sourceCount && !producer->ScalesWithWidth())
        {
            isReadWhole = true;
            keepsWidth = true;
        }
        const bool placesAfterProducer = IsPhi(clone) && producer->Opcode() != DECLARE_PAYLOAD;
        if (producer->Opcode() == MOV_PIXEL_MASK)
        {
            // The mask store was paired into two 16-lane stores; the second one holds every lane.
            if (const CIRInstruction* producerHigh = FindSecondHalf(*producer))
                source.SetRegister(producerHigh->Destination(0).Register());
        }
        else if (produced != 2 * read && !isReadWhole && producer->Opcode() == UNDEF && !FindSecondHalf(*producer))
        {
            // An undefined value whose widened length is not twice what the 8-lane reader took: its marker was made before
            // the reader's length was settled (a loop phi that takes its length from the value that comes round the loop).
            // The reader takes an undefined value of its own at twice its length; no lanes' contents are lost.
            CRefPtr<CIRRegisterMarkerInstruction> marker;
            TARN_TRY(CreateRegisterMarkerInstruction(marker, Pool(), UNDEF, 2 * read));
            const uint32_t whole = NewRegister();
            marker->Destination(0).SetRegister(whole);
            marker->SetOrigin(producer->Origin());
            TARN_TRY(Insert(CIRInstructionRef(marker.Get()), block, *producer, placesAfterProducer));
            source.SetRegister(whole);
        }
        else if (produced == read && IsOneValueForAllLanes(*producer) &&
                 (IsPhi(clone) ? !keepsWidth && !StaysEightLanesForAll(clone) : !isReadWhole))
        {
            // A phi reads each of its values for every lane of its width, a shared one too; any other reader of a shared
            // value reads it whole.
            uint32_t whole = 0;
            TARN_TRY(JoinValueForAllLanes(*producer, number, read, clone, block, m_entry, whole));
            source.SetRegister(whole);
            source.SetRegisterCount(2 * read);
            continue;
        }
        else if (produced == read && !isReadWhole)
        {
            const CIRInstruction* producerHigh = FindSecondHalf(*producer);
            TARN_REQUIRE(producerHigh);
            CIRInstructionRef combine;
            uint32_t whole = 0;
            TARN_TRY(CreateCombine(number, producerHigh->Destination(holder).Register(), read, combine, whole));
            TARN_TRY(Insert(std::move(combine), block, *producer, placesAfterProducer));
            source.SetRegister(whole);
        }
        else if (produced == 2 * read && isReadWhole)
        {
            const uint32_t lowHalf = NewRegister();
            CIRInstructionRef split;
            TARN_TRY(CreateSplit(number, read, source.View(), lowHalf, NewRegister(), split));
            // The reader may take an element of a lane that is off here: a value written regardless of the lane mask is
            // copied so too.
            split->SetNoMask(producer->IsNoMask());
            TARN_TRY(Insert(std::move(split), block, *producer, placesAfterProducer));
            source.SetRegister(lowHalf);
        }
        else if (produced != read && produced != 2 * read && !isReadWhole)
            return TARN_FAIL("a widened source is neither half nor all of its value");
        if (!isReadWhole)
            source.SetRegisterCount(2 * read);
    }
    return ErrorCode::Ok();
}

void CSimd16RebuildPass::WidenDestinations(CIRInstruction& clone, uint32_t headerSources) const
{
    // Operands that don't hold one element for each lane keep their length.
    if (!clone.ScalesWithWidth())
        return;
    for (uint32_t index = clone.GetDestinationCount(); index-- > 0;)
    {
        SIROperand& destination = clone.Destination(index);
        const uint32_t length = destination.RegisterCount();
        uint32_t widened = 2 * length;
        // A payload's header, and a response's status register, are one register at any width.
        if (clone.IsDedicatedDestination(index) && !clone.IsCompare())
            widened -= widened >= headerSources ? headerSources : 0;
        else if (index == 0 && clone.ReturnsStatusRegister() && length != 0)
            widened -= 1;
        if (HasTrailingPayloadRegister(clone) && widened != 0)
            widened -= 1;
        destination.SetRegisterCount(widened);
    }
    // An insert into an array keeps the array's length apart from its operands, and copies that many registers of the
    // array before it writes the element: left at its 8-lane length, the copy would leave the upper half of the array
    // behind.
    if (clone.Opcode() == ARRAY_INSERT)
    {
        auto& insert = static_cast<CIRDataMovementInstructionLoomA&>(clone);
        insert.SetRegisterCount(2 * insert.GetRegisterCount());
    }
}

// ---- Phis that were rebuilt before their values

ErrorCode CSimd16RebuildPass::FixUpMarkers()
{
    return ForEachFunction([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        if (!graph || !graph->GetEntry())
            return ErrorCode::Ok();
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            for (CIRInstruction* marker : block->Markers())
                TARN_TRY(FixUpMarker(*marker, *graph->GetEntry()));
        return ErrorCode::Ok();
    });
}

ErrorCode CSimd16RebuildPass::FixUpMarker(CIRInstruction& marker, CBasicBlock& entry)
{
    const bool isPaired = IsPairedLayout(marker);
    uint32_t common = 0;
    bool isMismatched = false;
    bool lengthsDiffer = false;
    std::optional<uint32_t> previous;
    const uint32_t sourceCount = marker.GetCountedSourceCount();
    for (uint32_t index = sourceCount; index-- > 0;)
    {
        const SIROperand& source = marker.Source(index);
        const CIRInstruction* producer = ReadsRegister(source) ? FindProducer(source.Register()) : nullptr;
        if (!producer)
            continue;
        const uint32_t holder = FindHoldingDestination(*producer, source.Register());
        TARN_REQUIRE(holder < producer->GetDestinationSlotCount());
        const uint32_t length = producer->Destination(holder).RegisterCount();
        if (isPaired)
        {
            common = 1;
            isMismatched |= length > 1;
            continue;
        }
        lengthsDiffer |= previous && *previous != length;
        previous = length;
        common = std::max(common, length);
    }
    if (common == 0)
        return ErrorCode::Ok();

    CIRInstruction* markerHigh = FindSecondHalf(marker);
    const bool isFirstHalf = marker.ChannelGroup() % 2 == 0;
    static_cast<void>(marker.RemoveFromDefUse(Chains()));
    if (markerHigh)
        static_cast<void>(markerHigh->RemoveFromDefUse(Chains()));
    for (SIROperand& source : marker.CountedSources())
        if (source.IsPresent())
            source.SetRegisterCount(common);

    ErrorCode status = ErrorCode::Ok();
    for (uint32_t index = sourceCount; index-- > 0 && status.Succeeded();)
    {
        SIROperand& source = marker.Source(index);
        const uint32_t number = source.Register();
        const CIRInstruction* producer = ReadsRegister(source) ? FindProducer(number) : nullptr;
        if (!producer)
            continue;
        const uint32_t holder = FindHoldingDestination(*producer, number);
        const uint32_t length = producer->Destination(holder).RegisterCount();
        const CIRInstruction* producerHigh = FindSecondHalf(*producer);
        if (!isPaired && lengthsDiffer && 2 * length == common && IsOneValueForAllLanes(*producer))
        {
            uint32_t whole = 0;
            status = JoinValueForAllLanes(*producer, number, length, marker, marker.Block(), &entry, whole);
            source.SetRegister(whole);
            continue;
        }
        if ((!isMismatched || length == common) && producerHigh)
        {
            if (!lengthsDiffer)
            {
                if (isPaired && isFirstHalf && markerHigh)
                    markerHigh->Source(index).SetRegister(producerHigh->Destination(holder).Register());
            }
            else if (length != common)
            {
                CIRInstructionRef combine;
                uint32_t whole = 0;
                status = CreateCombine(number, producerHigh->Destination(holder).Register(), length, combine, whole);
                if (status.Succeeded())
                    status = InsertAfter(std::move(combine), *producer, entry);
                source.SetRegister(whole);
            }
        }
        if (status.Succeeded() && isMismatched && length != common)
        {
            if (length % 2 != 0)
                status = TARN_FAIL("a phi value that cannot be halved");
            const uint32_t lowHalf = NewRegister();
            const uint32_t highHalf = NewRegister();
            CIRInstructionRef split;
            if (status.Succeeded())
                status = CreateSplit(number, length / 2, producer->Destination(holder).View(), lowHalf, highHalf, split);
            if (status.Succeeded())
                status = InsertAfter(std::move(split), *producer, entry);
            if (isFirstHalf)
                source.SetRegister(lowHalf);
            if (markerHigh)
                markerHigh->Source(index).SetRegister(highHalf);
        }
    }
    // The phis enter the chains again whatever happened, so that they stay consistent.
    ErrorCode recorded = marker.RecordDefsAndUses(Chains());
    if (markerHigh && recorded.Succeeded())
        recorded = markerHigh->RecordDefsAndUses(Chains());
    TARN_TRY(status);
    return recorded;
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
    split->Destination(0).SetRegister(low);
    split->Destination(1).SetRegister(high);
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
    combine->Destination(0).SetRegister(whole);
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
        if (IsPhi(last))
            return home.InsertInstructionBefore(home.FindFirstInsertionPoint(true), std::move(instruction));
        for (CIRPosition position = home.begin(); position != home.end(); ++position)
            if (&*position == &last)
                return home.InsertInstructionAfter(position, std::move(instruction));
    }
    return Append(std::move(instruction), block);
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
