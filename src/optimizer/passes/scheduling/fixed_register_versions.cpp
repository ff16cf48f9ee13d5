#include "optimizer/passes/scheduling/fixed_register_versions.h"

#include "compiler/shader/shader.h"
#include "ir/instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cNoRecord = UINT32_MAX;

constexpr uint32_t SlotIndex(FIXED_REGISTER_SLOT slot)
{
    return static_cast<uint32_t>(slot);
}

/// The URB messages and the output markers, which write or read the hull stage's output entries.
/// The pass's own list of what it versions, reserved forms included, not a trait of the opcodes.
constexpr bool IsOutputEntryOpcode(IR_OPCODE opcode)
{
    using enum IR_OPCODE;
    return IsAnyOf(opcode, COUNTER_INCREMENT_URB, COUNTER_DECREMENT_URB, OUTPUT_WRITE, OUTPUT_READ, FIXED_REGISTER_RESERVED,
                   VEC4_COUNTER_INCREMENT_URB, VEC4_COUNTER_DECREMENT_URB, VEC4_URB_WRITE, VEC4_URB_WRITE_SINGLE,
                   VEC4_URB_RESERVED, VEC4_URB_READ, VEC4_URB_ATOMIC_RETURN, VEC4_URB_ATOMIC, OUTPUT_MARKER);
}

uint32_t DeclarationCount(const CShaderResourceDecl* declarations)
{
    return declarations ? declarations->GetResourceDeclSize() : 0;
}

} // namespace

SFixedRegisterSets DescribeFixedRegisters(const CShader* shader, SHADER_TYPE stage)
{
    SFixedRegisterSets sets;
    sets.viewCount = shader ? DeclarationCount(shader->GetViewDeclarations()) : 0;
    if (stage == SHADER_TYPE::COMPUTE && shader)
    {
        sets.sharedMemoryCount = DeclarationCount(shader->GetStageSharedMemoryDeclarations());
        sets.hasPointerRegisters = shader->GetStageRegisterDeclarations() != nullptr;
    }
    // Every hull shader writes its outputs through the URB messages, and every pixel thread ends with a target write.
    sets.hasOutputEntries = stage == SHADER_TYPE::HULL;
    sets.hasThreadEnd = stage == SHADER_TYPE::PIXEL;
    return sets;
}

const CFixedRegisterVersions* FindFunctionVersions(std::span<const CRefPtr<CFixedRegisterVersions>> versions,
                                                   const CArray<CRefPtr<CFunctionRecord>>& functions,
                                                   const CFunctionRecord& function)
{
    uint32_t index = 0;
    while (index < functions.Size() && functions[index].Get() != &function)
        ++index;
    return index < versions.size() ? versions[index].Get() : nullptr;
}

CFixedRegisterVersions::CFixedRegisterVersions(CFunctionRecord& function, const SFixedRegisterSets& sets) : m_function(function)
{
    m_slotBases.fill(NO_SLOT);
    const auto add = [&](FIXED_REGISTER_SLOT slot, bool isPresent, uint32_t versions) {
        if (!isPresent)
            return;
        m_slotBases[SlotIndex(slot)] = m_versionCount;
        m_slotSizes[SlotIndex(slot)] = versions;
        m_versionCount += versions;
    };
    // A set of declarations has one version a declaration and one for a position beyond them.
    add(FIXED_REGISTER_SLOT::VIEW, sets.viewCount > 0, sets.viewCount + 1);
    add(FIXED_REGISTER_SLOT::SHARED_MEMORY, sets.sharedMemoryCount > 0, sets.sharedMemoryCount + 1);
    add(FIXED_REGISTER_SLOT::POINTER, sets.hasPointerRegisters, 1);
    add(FIXED_REGISTER_SLOT::OUTPUT_ENTRY, sets.hasOutputEntries, 1);
    add(FIXED_REGISTER_SLOT::THREAD_END, sets.hasThreadEnd, 1);
}

ErrorCode CFixedRegisterVersions::Create(CFunctionRecord& function, const SFixedRegisterSets& sets,
                                         CRefPtr<CFixedRegisterVersions>& versions)
{
    versions = nullptr;
    CRefPtr<CFixedRegisterVersions> made = MakeRef<CFixedRegisterVersions>(function, sets);
    TARN_TRY_ALLOC(made != nullptr);
    TARN_TRY(made->Run());
    versions = std::move(made);
    return ErrorCode::Ok();
}

bool CFixedRegisterVersions::FindVersionIndex(const CIRInstruction& instruction, uint32_t& index) const
{
    FIXED_REGISTER_SLOT slot = FIXED_REGISTER_SLOT::COUNT;
    if (IsOutputEntryOpcode(instruction.Opcode()))
        slot = FIXED_REGISTER_SLOT::OUTPUT_ENTRY;
    else if (instruction.EndsThread())
        slot = FIXED_REGISTER_SLOT::THREAD_END;
    else
    {
        switch (instruction.GetResourceKind())
        {
        case IL_REGISTER_TYPE::UAV: slot = FIXED_REGISTER_SLOT::VIEW; break;
        case IL_REGISTER_TYPE::SHARED_MEMORY: slot = FIXED_REGISTER_SLOT::SHARED_MEMORY; break;
        case IL_REGISTER_TYPE::POINTER: slot = FIXED_REGISTER_SLOT::POINTER; break;
        default: return false;
        }
    }
    const uint32_t base = m_slotBases[SlotIndex(slot)];
    if (base == NO_SLOT)
        return false;
    // The view and shared memory sets give each declaration its own version; the other slots have one.
    const bool isSet = slot == FIXED_REGISTER_SLOT::VIEW || slot == FIXED_REGISTER_SLOT::SHARED_MEMORY;
    const uint32_t position = isSet ? instruction.GetResourceIndex() : 0;
    index = base + std::min(position, m_slotSizes[SlotIndex(slot)] - 1);
    return true;
}

uint32_t CFixedRegisterVersions::FindRecord(const CBasicBlock& block) const
{
    return block.Id() < m_records.Size() ? m_records[block.Id()] : g_cNoRecord;
}

ErrorCode CFixedRegisterVersions::EnsureRecord(const CBasicBlock& block)
{
    while (m_records.Size() <= block.Id())
        TARN_TRY_ALLOC(m_records.Append(g_cNoRecord));
    if (m_records[block.Id()] != g_cNoRecord)
        return ErrorCode::Ok();
    const uint32_t start = m_entry.Size();
    const uint32_t end = start + m_versionCount;
    TARN_TRY_ALLOC(m_entry.Resize(end) && m_produced.Resize(end) && m_exit.Resize(end));
    m_records[block.Id()] = start;
    return ErrorCode::Ok();
}

std::span<const uint32_t> CFixedRegisterVersions::Versions(const CArray<uint32_t>& table, const CBasicBlock& block) const
{
    const uint32_t start = FindRecord(block);
    if (start == g_cNoRecord || m_versionCount == 0)
        return {};
    return table.Span().subspan(start, m_versionCount);
}

std::span<const uint32_t> CFixedRegisterVersions::GetEntryVersions(const CBasicBlock& block) const
{
    return Versions(m_entry, block);
}

std::span<const uint32_t> CFixedRegisterVersions::GetExitVersions(const CBasicBlock& block) const
{
    return Versions(m_exit, block);
}

ErrorCode CFixedRegisterVersions::Run()
{
    const CFlowGraph* graph = m_function.GetFlowGraph();
    TARN_REQUIRE(graph);
    uint32_t highestId = 0;
    for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        highestId = std::max(highestId, block->Id());
    TARN_TRY_ALLOC(m_records.Assign(highestId + 1, g_cNoRecord) && m_eventRanges.Assign(highestId + 1, SEventRange{}));
    m_entry.Clear();
    m_produced.Clear();
    m_exit.Clear();
    m_events.Clear();
    // The second sweep carries what the loop bodies made back to their heads, over the events that the first one found.
    for (const bool isFirstSweep : {true, false})
        TARN_TRY(graph->ForEachBlockInReverseDominatorOrder(
            [this, isFirstSweep](CBasicBlock& block) { return NumberBlock(block, isFirstSweep); },
            CFlowGraph::MISSING_BLOCK::FAILS));
    m_events.FreeStorage();
    m_eventRanges.FreeStorage();
    return ErrorCode::Ok();
}

ErrorCode CFixedRegisterVersions::CollectEvents(const CBasicBlock& block)
{
    while (m_eventRanges.Size() <= block.Id())
        TARN_TRY_ALLOC(m_eventRanges.Append(SEventRange{}));
    const uint32_t first = m_events.Size();
    m_eventRanges[block.Id()] = SEventRange{first, first};
    // Without fixed registers no instruction starts or uses a version.
    if (m_versionCount == 0)
        return ErrorCode::Ok();
    for (CIRInstruction& instruction : block.Instructions())
    {
        SVersionEvent event;
        event.isWrite = instruction.HasSideEffects();
        // A barrier, or a store through a pointer that may reach any of them, changes every fixed register but the
        // thread's end.
        event.startsEveryVersion = instruction.Kind() == IR_KIND::BARRIER ||
                                   (event.isWrite && instruction.GetResourceKind() == IL_REGISTER_TYPE::POINTER);
        event.usesVersion = FindVersionIndex(instruction, event.index);
        if (!event.startsEveryVersion && !event.usesVersion)
            continue;
        event.instruction = &instruction;
        TARN_TRY_ALLOC(m_events.Append(event));
    }
    m_eventRanges[block.Id()] = SEventRange{first, m_events.Size()};
    return ErrorCode::Ok();
}

ErrorCode CFixedRegisterVersions::NumberBlock(CBasicBlock& block, bool isFirstSweep)
{
    TARN_TRY(EnsureRecord(block));
    for (const CBasicBlock* predecessor : block.Links().predecessors)
        TARN_TRY(EnsureRecord(*predecessor));
    const uint32_t start = m_records[block.Id()];
    // A version seen on any way in is seen on entry: the largest, of what the predecessor left and what it made.
    for (uint32_t index = 0; index < m_versionCount; ++index)
    {
        uint32_t entry = 0;
        for (const CBasicBlock* predecessor : block.Links().predecessors)
        {
            const uint32_t other = m_records[predecessor->Id()] + index;
            entry = std::max({entry, m_exit[other], m_produced[other]});
        }
        m_entry[start + index] = entry;
        m_exit[start + index] = entry;
        m_produced[start + index] = 0;
    }

    // The exit versions run along the block.
    const uint32_t threadEnd = m_slotBases[SlotIndex(FIXED_REGISTER_SLOT::THREAD_END)];
    const auto startVersion = [&](uint32_t index) {
        m_produced[start + index] = ++m_exit[start + index];
        return m_exit[start + index];
    };
    if (isFirstSweep)
        TARN_TRY(CollectEvents(block));
    const SEventRange range = block.Id() < m_eventRanges.Size() ? m_eventRanges[block.Id()] : SEventRange{};
    for (uint32_t position = range.first; position < range.end; ++position)
    {
        const SVersionEvent& event = m_events[position];
        if (event.startsEveryVersion)
        {
            for (uint32_t index = 0; index < m_versionCount; ++index)
            {
                if (index != threadEnd)
                    (void)startVersion(index);
            }
        }
        // A write makes a new version; a read sees the version that the last write before it made.
        if (event.usesVersion)
            event.instruction->SetFixedRegisterVersion(event.isWrite ? startVersion(event.index) : m_exit[start + event.index]);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
