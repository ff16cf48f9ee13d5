/*
 * Moves a compute shader's private memory out of memory messages and into one array of registers
 * that is indexed per lane. An estimate first walks every function record and decides for the
 * whole shader: a single access that cannot be rewritten, or a generic one that might alias
 * private memory, keeps everything in memory. If the array pays and fits, each function with
 * accesses gets a value that rebases its private addresses to the array's start, and then its
 * loads and stores become indexed register reads and writes. The rebasing value has to be placed
 * before the blocks are rewritten, because each new offset adds it.
 */
#include "optimizer/passes/messages/private_memory_promotion.h"

#include "compiler/shader/stages/compute_shader.h"
#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "native/encoding/field_codes.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "regalloc/register_map.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The share of channels per access from which the array pays.
constexpr double g_cChannelsPerAccess = 1.5;
/// Each loop level weighs 2^3 times the level around it; a weight stays within 32 bits.
constexpr uint32_t g_cLoopLevelShift = 3;
constexpr uint32_t g_cMaxWeightShift = 31;
/// The lanes of an indexed write of the array.
constexpr uint32_t g_cWriteLanes = 8;

// The estimate, the search for the thread id's mask and the rewrite share this filter, so the
// accesses that are judged are the same ones that are later replaced. The kind is tested before
// the cast, which is valid for compute resource instructions only.
CIRComputeResourceInstruction* AsPrivateAccess(CIRInstruction& instruction)
{
    if (instruction.IsRemoved() || instruction.Kind() != IR_KIND::COMPUTE_RESOURCE)
        return nullptr;
    auto& access = static_cast<CIRComputeResourceInstruction&>(instruction);
    return access.GetResourceFile() == IL_REGISTER_TYPE::PRIVATE_MEMORY ? &access : nullptr;
}

/// An access of a generic address, which may lie in private memory: private memory then has to stay memory.
bool MayReachPrivateMemory(const CIRInstruction& instruction)
{
    if (instruction.IsRemoved() || instruction.Kind() != IR_KIND::COMPUTE_RESOURCE)
        return false;
    return IsAnyOf(static_cast<const CIRComputeResourceInstruction&>(instruction).GetResourceFile(),
                   IL_REGISTER_TYPE::PRIVATE_OR_SHARED_MEMORY, IL_REGISTER_TYPE::GENERIC_MEMORY,
                   IL_REGISTER_TYPE::GLOBAL_OR_PRIVATE_MEMORY);
}

// Tells the two load forms from the stores. It is asked only after IsRelocatable has accepted the
// access, so whatever is not a load here is one of the two store opcodes.
bool IsLaneRead(const CIRComputeResourceInstruction& access)
{
    return IsAnyOf(access.Operation().access, RESOURCE_ACCESS::LOAD_ELEMENT, RESOURCE_ACCESS::LOAD_CHANNELS);
}

/// The channels of the mask, lowest first.
uint32_t NthChannel(uint32_t mask, uint32_t index)
{
    // Each round clears the lowest set bit. For mask 0b1011 and index 2 the mask goes to 0b1010,
    // then 0b1000, and the result is channel 3. The index has to be below the number of set bits;
    // an empty mask would give 32.
    for (; index > 0; --index)
        mask &= mask - 1;
    return static_cast<uint32_t>(std::countr_zero(mask));
}

} // namespace

CPrivateMemoryPromotionPass::CPrivateMemoryPromotionPass(COptimizer& optimizer, uint32_t availableRegisters, uint32_t lanes)
    : CPass(optimizer), m_availableRegisters(availableRegisters), m_lanes(lanes)
{
}

// Returns the bytes that one thread's lanes take together, or 0 when the memory cannot be
// relocated at all. With 64 bytes per lane and 16 lanes the stride is 1024.
uint32_t CPrivateMemoryPromotionPass::GetThreadStride() const
{
    // The translator lays the blocks of the lanes out one after the other: a thread takes each lane's bytes once per lane.
    // Where the kernel reaches private memory through its address windows, the addresses are global ones.
    const CShader* shader = Translator().GetShader();
    if (!shader || shader->GetStage() != SHADER_TYPE::COMPUTE)
        return 0;
    const SComputeShaderData& data = static_cast<const CComputeShader*>(shader)->GetComputeData();
    return data.usesGenericAddresses ? 0 : data.privateMemorySize * m_lanes;
}

uint32_t CPrivateMemoryPromotionPass::GetRegionSize() const
{
    // Rounds up, so a stride one byte over a whole number of registers takes one register more. A
    // stride of 0 stays 0, which the estimate reads as not eligible.
    return (GetThreadStride() + g_cNativeRegisterSize - 1) / g_cNativeRegisterSize;
}

// Accepts only what RewriteRead and RewriteWrite can reproduce. They carry over the width, channel
// group and origin but no predicate, so a predicated access would lose its condition.
bool CPrivateMemoryPromotionPass::IsRelocatable(const CIRComputeResourceInstruction& access)
{
    if (access.IsPredicated() || access.HasPredicateSource() || !IsAnyOf(access.GetAccessSize(), 1u, 2u, 4u))
        return false;
    switch (access.Opcode())
    {
    // A single element of a dword or less: the array reads and writes it as it stands.
    case COMPUTE_LOAD_ELEMENT_ADDR32:
    case COMPUTE_STORE_ELEMENT_ADDR32: return access.GetChannelCount() == 1;
    case COMPUTE_LOAD_CHANNELS_ADDR32:
    case COMPUTE_STORE_CHANNELS_ADDR32: return access.GetChannelCount() != 0;
    default: return false;
    }
}

// Finds the mask instruction that comes before every private access of the function, and hands
// back its block. The walk follows blocks with a single successor from the entry, so what it finds
// lies on every path; it gives up at the first branch. A private access met first also ends it
// with null, since the region's start could not be computed in time for that access.
CIRInstruction* CPrivateMemoryPromotionPass::FindThreadIdMask(const CFlowGraph& graph, CBasicBlock*& block)
{
    for (block = graph.GetEntry(); block;)
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.IsRemoved())
                continue;
            if (instruction.Opcode() == MASK_THREAD_HEADER_ID)
                return &instruction;
            if (AsPrivateAccess(instruction))
                return nullptr;
        }
        block = block->GetSuccessorCount() == 1 ? block->GetSuccessor(0) : nullptr;
    }
    return nullptr;
}

// Changes nothing in the shader. One unsuitable access clears eligibility for the whole shader,
// because data split between memory and registers would no longer agree; the walk still goes on
// and sums the weights.
CPrivateMemoryPromotionPass::SEstimate CPrivateMemoryPromotionPass::Estimate() const
{
    SEstimate estimate;
    const uint32_t regionSize = GetRegionSize();
    // The region may take at most half of the available registers: with 100 available, 50
    // registers fit and 51 do not.
    estimate.lacksRoom = m_availableRegisters / 2 < regionSize;
    bool isEligible = regionSize != 0;
    bool hasAccess = false;
    for (const CRefPtr<CFunctionRecord>& function : Optimizer().FunctionRecords())
    {
        if (!function)
            continue;
        // What a function without its flow graph accesses is not known.
        const CFlowGraph* graph = function->GetFlowGraph();
        if (!graph)
        {
            isEligible = false;
            continue;
        }
        // An access has to come after the thread's id is masked, on the way that every thread takes into the function.
        CBasicBlock* maskBlock = nullptr;
        const bool hasMask = FindThreadIdMask(*graph, maskBlock) != nullptr;
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            // Nesting inside a loop halves the weight per level. A block at loop depth 2 with one
            // level of nesting weighs 2^6 / 2 = 32. From depth 11 on, the shift of 33 or more is
            // held at 31.
            const double weight =
                std::ldexp(1.0, static_cast<int>(std::min(g_cMaxWeightShift, g_cLoopLevelShift * GetLoopDepth(*block)))) *
                std::ldexp(1.0, -static_cast<int>(block->Depths().nestingWithinLoop));
            for (CIRInstruction& instruction : block->Instructions())
            {
                if (MayReachPrivateMemory(instruction))
                    isEligible = false;
                const CIRComputeResourceInstruction* access = AsPrivateAccess(instruction);
                if (!access)
                    continue;
                if (!hasMask || !IsRelocatable(*access))
                    isEligible = false;
                const double channels = access->GetChannelCount();
                estimate.channelWeight += channels * weight;
                // A store of several channels counts once per channel, because the array needs a
                // separate write for each, while a load counts once however many channels it
                // brings. At equal weight, a four-channel load and a four-channel store give 8 / 5
                // = 1.6 and pass; the same pair with two channels gives 4 / 3 and does not.
                estimate.accessWeight += access->Opcode() == COMPUTE_STORE_CHANNELS_ADDR32 ? channels * weight : weight;
                hasAccess = true;
            }
        }
    }
    // The division comes last: without an access both weights are 0, and the tests before it keep
    // that quotient from being formed.
    estimate.relocates = isEligible && hasAccess && estimate.channelWeight / estimate.accessWeight >= g_cChannelsPerAccess;
    return estimate;
}

// Either rewrites all private accesses or leaves the shader as it is. When the array would pay but
// does not fit, the outcome says so and nothing is changed.
ErrorCode CPrivateMemoryPromotionPass::Run(SOutcome& outcome)
{
    outcome = {};
    const SEstimate estimate = Estimate();
    outcome.isWantedWithoutRoom = estimate.relocates && estimate.lacksRoom;
    if (!estimate.relocates || estimate.lacksRoom)
        return ErrorCode::Ok();

    // One register names the array for all functions; it is taken once, before the first function
    // is visited.
    m_region = RegisterMap().NewAddedRegister();
    const ErrorCode status = ForEachFunction([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        TARN_REQUIRE(graph);
        bool hasAccess = false;
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                hasAccess = hasAccess || AsPrivateAccess(instruction);
        }
        // A function without private accesses may also lack the thread id's mask, which the
        // estimate tolerates. PlaceRegionStart requires the mask, so such a function has to be
        // left out here.
        if (!hasAccess)
            return ErrorCode::Ok();
        uint32_t start = 0;
        TARN_TRY(PlaceRegionStart(*graph, start));
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            TARN_TRY(RewriteBlock(*block, start));
        return ErrorCode::Ok();
    });
    TARN_TRY(status);
    outcome.isRelocated = true;
    CountChange();
    return ErrorCode::Ok();
}

// Emits the value that turns a private address into an offset within the array, and returns its
// register in `start`. The mask is sure to be found, as the estimate refuses a function that has
// accesses but no mask ahead of them.
ErrorCode CPrivateMemoryPromotionPass::PlaceRegionStart(CFlowGraph& graph, uint32_t& start)
{
    CBasicBlock* block = nullptr;
    CIRInstruction* mask = FindThreadIdMask(graph, block);
    TARN_REQUIRE(mask);

    // The array holds its values from the function's start on, so that every way to a read keeps it live.
    CBasicBlock& entry = *graph.GetEntry();
    TARN_TRY(CIRBuilder(entry)
                 .Before(entry.FindFirstInsertionPoint(true))
                 .Rows(GetRegionSize())
                 .Undefined(UNDEF_AT_BLOCK_ENTRY, IRRegister(m_region)));

    // The translator's private addresses start at the thread's id times the thread's bytes: the start of the region is
    // taken off them, so the multiply is by the negated stride.
    const SIROperand threadId = mask->Source(1);
    CRefPtr<CIRAluInstruction> multiply;
    TARN_TRY(CreateAluInstruction(multiply, Pool(), MUL_WIDE_I32, Platform(), g_cWriteLanes, 1));
    // The value is needed by all lanes, so it is computed whichever of them are enabled.
    multiply->SetNoMask();
    multiply->SetOrigin(mask->Origin());
    multiply->Source(0) = threadId;
    multiply->Source(0).SetRegisterCount(1);
    // The negation wraps in 32 bits, and so does the later add. With a stride of 1024, thread 3
    // has addresses from 3072 on; the product is -3072, and address 3080 becomes offset 8.
    multiply->Source(1) = SIROperand::MakeImmediate(0u - GetThreadStride());
    multiply->SetDestinationRegister(0, RegisterMap().NewAddedRegister());
    start = RegisterMap().NewAddedRegister();
    // Only the second result of the wide multiply is used, as the 32-bit term of the address add.
    // The first goes to a register of its own that nothing here reads.
    multiply->SetDestinationRegister(1, start);
    return block->InsertInstructionAfter(FindInstructionPosition(*block, *mask), std::move(multiply));
}

// Replaces each private access in place: first the add that rebases its address, then the array
// reads or writes, all inserted ahead of the access, which is removed last because its operands
// are read until then.
ErrorCode CPrivateMemoryPromotionPass::RewriteBlock(CBasicBlock& block, uint32_t start)
{
    for (CIRPosition position = block.begin(); position != block.end(); ++position)
    {
        CIRComputeResourceInstruction* access = AsPrivateAccess(*position);
        if (!access)
            continue;
        TARN_REQUIRE(IsRelocatable(*access));
        const SResourceSources sources = access->LocateSources();
        const uint32_t offsets = RegisterMap().NewAddedRegister();
        // Element 0 of the start value is added to every lane's address, since the whole thread
        // shares one start. The add takes the width and channel group of the access, so it covers
        // the same lanes.
        TARN_TRY(
            CIRBuilder(block)
                .Before(position)
                .Width(access->Width())
                .ChannelGroup(access->ChannelGroup())
                .Rows(access->GetRegisterCount())
                .Origin(access->Origin())
                .Alu(ADD_I32, IRRegister(offsets).Typed(IR_TYPE::I32), access->Source(sources.address), IRElement(start, 0)));
        if (IsLaneRead(*access))
            TARN_TRY(RewriteRead(block, *access, offsets));
        else
            TARN_TRY(RewriteWrite(block, *access, offsets));
        // Stepping back makes up for the loop's own increment, so the instruction that followed
        // the access is not skipped.
        position = block.RemoveInstruction(position).Previous();
    }
    return ErrorCode::Ok();
}

// Emits one array read per channel at the full width of the access, then joins the channels into
// the register that the access wrote, so its users stay unchanged.
ErrorCode CPrivateMemoryPromotionPass::RewriteRead(CBasicBlock& block, CIRComputeResourceInstruction& access, uint32_t offsets)
{
    const CIRPosition before = FindInstructionPosition(block, access);
    const uint32_t channels = access.GetChannelCount();
    const uint32_t rows = access.GetRegisterCount();
    const uint32_t result = access.Destination(0).Register();
    const CIRBuilder ir =
        CIRBuilder(block).Before(before).Width(access.Width()).ChannelGroup(access.ChannelGroup()).Origin(access.Origin());
    uint32_t parts[4] = {};
    for (uint32_t index = 0; index < channels; ++index)
    {
        const uint32_t channel = NthChannel(access.GetChannelMask(), index);
        // A single channel is read straight into the result and needs no combine.
        const uint32_t value = channels == 1 ? result : RegisterMap().NewAddedRegister();
        CIRDataMovementRef read;
        TARN_TRY(CreateDataMovementInstructionWithArray(read, Pool(), ARRAY_READ, Platform(), access.Width(), rows, false,
                                                        GetRegionSize(), 0));
        read->SetOrigin(access.Origin());
        read->SetChannelGroup(access.ChannelGroup());
        read->SetElementSize(access.GetAccessSize());
        // The channel's place is a constant byte offset on top of the lane's own one. With dword
        // elements and mask 0b101, the reads are at bytes 0 and 8.
        read->SetElementByteOffset(access.GetAccessSize() * channel);
        read->Source(0).SetRegister(offsets);
        read->Source(1).SetRegister(m_region);
        read->SetDestinationRegister(0, value);
        TARN_TRY(block.InsertInstructionBefore(before, std::move(read)));
        parts[index] = value;
    }
    // The channels of the response are one value, as the access wrote it.
    const CIRBuilder combine = ir.Rows(rows);
    switch (channels)
    {
    case 1: return ErrorCode::Ok();
    case 2: return combine.Combine(COMBINE, IRRegister(result), {IRRegister(parts[0]), IRRegister(parts[1])}, rows);
    case 3:
        return combine.Combine(COMBINE, IRRegister(result), {IRRegister(parts[0]), IRRegister(parts[1]), IRRegister(parts[2])},
                               rows);
    default:
        return combine.Combine(COMBINE, IRRegister(result),
                               {IRRegister(parts[0]), IRRegister(parts[1]), IRRegister(parts[2]), IRRegister(parts[3])}, rows);
    }
}

// Emits one array write per channel and group of eight lanes: a 16-lane store of three channels
// becomes six writes.
ErrorCode CPrivateMemoryPromotionPass::RewriteWrite(CBasicBlock& block, CIRComputeResourceInstruction& access, uint32_t offsets)
{
    const CIRPosition before = FindInstructionPosition(block, access);
    const SResourceSources sources = access.LocateSources();
    const uint32_t channels = access.GetChannelCount();
    // Gives 1 for 8 lanes and 2 for 16.
    const uint32_t halves = access.Width() / g_cWriteLanes;
    const CIRBuilder ir = CIRBuilder(block).Before(before).Width(access.Width()).Origin(access.Origin());

    // An indexed write takes eight lanes: wider accesses write each half from halves of their offsets and values.
    const auto halvesOf = [&](const SIROperand& value, uint32_t(&parts)[2]) -> ErrorCode {
        // An immediate or scalar holds the same value for all lanes, so both halves can use it
        // unsplit.
        if (halves == 1 || value.IsImmediate() || value.IsScalar())
        {
            parts[0] = parts[1] = value.Register();
            return ErrorCode::Ok();
        }
        parts[0] = RegisterMap().NewAddedRegister();
        parts[1] = RegisterMap().NewAddedRegister();
        return ir.ChannelGroup(access.ChannelGroup())
            .Split(SPLIT_HALVES, {IRRegister(parts[0]), IRRegister(parts[1])}, value, value.RegisterCount() / 2);
    };
    uint32_t offsetHalves[2];
    // A copy of the address operand, pointed at the rebased offsets, keeps the register count that
    // the split divides by two. The offsets are split once, ahead of the loop, and serve all
    // channels.
    SIROperand offsetValue = access.Source(sources.address);
    offsetValue.SetRegister(offsets);
    TARN_TRY(halvesOf(offsetValue, offsetHalves));
    for (uint32_t index = 0; index < channels; ++index)
    {
        const uint32_t channel = NthChannel(access.GetChannelMask(), index);
        const SIROperand& value = access.Source(sources.firstData + index);
        uint32_t valueHalves[2];
        TARN_TRY(halvesOf(value, valueHalves));
        for (uint32_t half = 0; half < halves; ++half)
        {
            CIRDataMovementRef write;
            TARN_TRY(CreateDataMovementInstructionWithArray(write, Pool(), ARRAY_WRITE, Platform(), g_cWriteLanes, 1, false,
                                                            GetRegionSize(), 0));
            write->SetOrigin(access.Origin());
            // The second half moves on by one channel group, so that its write follows the enables
            // of the upper eight lanes and not those of the lower ones.
            write->SetChannelGroup(access.ChannelGroup() + half);
            write->SetElementSize(access.GetAccessSize());
            write->SetElementByteOffset(access.GetAccessSize() * channel);
            write->Source(0).SetRegister(m_region);
            write->Source(1).SetRegister(offsetHalves[half]);
            if (value.IsImmediate())
                write->Source(2) = value;
            else
            {
                write->Source(2).SetRegister(valueHalves[half]);
                if (value.IsScalar())
                {
                    // Taking over the whole operand keeps its scalar form, which a bare register
                    // number would lose; one register is enough for it.
                    write->Source(2) = value;
                    write->Source(2).SetRegisterCount(1);
                }
            }
            // The lanes that do not run write here.
            write->SetDestinationRegister(0, RegisterMap().NewAddedRegister());
            TARN_TRY(block.InsertInstructionBefore(before, std::move(write)));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
