#include "tests/support/model/threads/client_payload.h"

#include "compiler/shader/shader.h"
#include "compiler/target/register_layout.h"
#include "tests/support/model/threads/kernel_resources.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace TARN
{
namespace
{

constexpr uint32_t g_cRegisterWords = SPayloadLocation::g_cRegisterWords;
constexpr uint32_t g_cRegisterBytes = SPayloadLocation::g_cRegisterBytes;

/// Where the model's client keeps its sampler tables: each table in a block of its own, past address 0, which a
/// forgotten pointer would name.
constexpr uint32_t g_cSamplerTableBase = 0x10000;
constexpr uint32_t g_cSamplerTableBytes = 0x10000;
/// Where it keeps the buffers that its addresses name: the surface at binding-table index i at base + i x stride, below
/// 4 GB, so that a 32-bit address reaches it as well, and aligned beyond the low bits that a LoomB address adds.
constexpr uint64_t g_cBufferBase = 0x10000000;
constexpr uint64_t g_cBufferBytes = 0x100000;

const CShaderRegisterLayout& LayoutOf(const Test::SMachineRun& run)
{
    return *run.shader->GetBindingInfo().registerLayout;
}

uint32_t SamplerTableAddress(uint32_t slot)
{
    return g_cSamplerTableBase + slot * g_cSamplerTableBytes;
}

uint64_t BufferAddress(uint32_t index)
{
    return g_cBufferBase + index * g_cBufferBytes;
}

/// The binding-table index at which BindResources puts the constant buffer of that number, if it does.
std::optional<uint32_t> ConstantBufferIndex(const Test::SMachineRun& run, uint32_t number)
{
    const SStageBindingTableLayout& layout = StageLayout(run.stage);
    if (number >= layout.constantBufferCount || run.lanes.front().constantBuffers.count(number) == 0)
        return std::nullopt;
    return layout.constantBuffers.first + number;
}

/// Writes the dwords of one group of items from register `first` on, a dword at dword offset `offset` of the group.
class CGroupWriter
{
public:
    CGroupWriter(SClientPayload& payload, uint32_t first) : m_payload(payload), m_first(first) {}

    void Put(uint32_t offset, uint32_t value)
    {
        m_payload.dwords.push_back({m_first + offset / g_cRegisterWords, offset % g_cRegisterWords, value});
    }
    void Put64(uint32_t offset, uint64_t value)
    {
        Put(offset, static_cast<uint32_t>(value));
        Put(offset + 1, static_cast<uint32_t>(value >> 32));
    }

private:
    SClientPayload& m_payload;
    uint32_t m_first;
};

/// An address as the payload holds it: one dword, or two where the layout's descriptors are 64-bit.
void PutAddress(CGroupWriter& writer, uint32_t offset, uint64_t address, uint32_t descriptorWords)
{
    if (descriptorWords >= 2)
        writer.Put64(offset, address);
    else
        writer.Put(offset, static_cast<uint32_t>(address));
}

/// Calls `visit` with each root descriptor of the layout and the binding-table index at which BindResources puts its buffer,
/// if it does: a constant buffer by its number, a buffer of words or a view by its register.
template <class Visit>
void ForEachRootDescriptor(const Test::SMachineRun& run, Visit visit)
{
    const CShaderRegisterLayout& layout = LayoutOf(run);
    const SStageBindingTableLayout& stageLayout = StageLayout(run.stage);
    const SILEnvironment& first = run.lanes.front();
    const auto wordsIndex = [&](IL_REGISTER_TYPE type, uint32_t number) -> std::optional<uint32_t> {
        for (const auto& [binding, surface] : first.surfaces)
        {
            if (binding.type == type && binding.number == number)
                return WordsIndex(stageLayout, &layout, binding, surface);
        }
        return std::nullopt;
    };
    for (const SRegisterRange& range : layout.ConstantBufferRanges())
    {
        if (range.kind == BINDING_KIND::INLINE_DESCRIPTOR)
            visit(range, ConstantBufferIndex(run, range.firstRegister));
    }
    for (const auto& [ranges, type] :
         {std::pair{layout.ResourceRanges(), IL_REGISTER_TYPE::RESOURCE}, std::pair{layout.ViewRanges(), IL_REGISTER_TYPE::UAV}})
    {
        for (const SRegisterRange& range : ranges)
        {
            if (range.kind == BINDING_KIND::INLINE_DESCRIPTOR)
                visit(range, wordsIndex(type, range.firstRegister));
        }
    }
}

} // namespace

bool PushesClientData(const Test::SMachineRun& run)
{
    return run.shader && run.shader->GetBindingInfo().PushesInlineData();
}

std::string LayOutClientPayload(const Test::SMachineRun& run, uint32_t& next, SClientPayload& payload)
{
    if (!PushesClientData(run))
        return {};
    const CShaderRegisterLayout& layout = LayoutOf(run);
    const SRegisterLayoutSettings& settings = layout.Settings();
    const uint32_t start = next;
    const SILEnvironment& first = run.lanes.front();

    // The root constants: each record's values, the first of the constant buffer that it stands for, at its place in the
    // block.
    {
        CGroupWriter writer(payload, next);
        for (const SRootConstantRecord& record : layout.RegisterRecords())
        {
            const auto buffer = first.constantBuffers.find(record.registerNumber);
            const uint32_t at = record.location.registerIndex * g_cRegisterWords + record.location.word;
            for (uint32_t value = 0; value < record.valueCount; ++value)
            {
                const uint32_t row = value / g_cChannelCount;
                const bool isDrawn = buffer != first.constantBuffers.end() && row < buffer->second.size();
                writer.Put(at + value, isDrawn ? buffer->second[row].bits[value % g_cChannelCount] : 0);
            }
        }
        next += settings.rootConstantRegisters;
    }

    // The root descriptors: the address of each buffer, at the place of its ordinal. The stage drivers take four times the
    // registers that the descriptors fill.
    if (const uint32_t descriptors = layout.CountInlineDescriptors(); descriptors != 0)
    {
        CGroupWriter writer(payload, next);
        std::string refusal;
        ForEachRootDescriptor(run, [&](const SRegisterRange& range, std::optional<uint32_t> index) {
            if (!index)
            {
                refusal = "the root descriptor of register " + std::to_string(range.firstRegister) +
                          ", which names no buffer that the model binds";
                return;
            }
            PutAddress(writer, layout.GetDescriptorBytes() * range.count / sizeof(uint32_t), BufferAddress(*index),
                       settings.descriptorWords);
        });
        if (!refusal.empty())
            return refusal;
        next += DivideRoundingUp(4 * descriptors * layout.GetDescriptorBytes(), g_cRegisterBytes);
    }

    // The sampler tables: each table's address in its slot, the static samplers' table behind those of the ranges.
    const uint32_t ranges = static_cast<uint32_t>(layout.ConstantRanges().size()) + (layout.ConstantRecords().empty() ? 0 : 1);
    if (ranges != 0 && settings.constantSlotWords != 0 && settings.constantSlotWords <= g_cRegisterWords)
    {
        if (settings.constantSlotWords != 1)
            return "sampler-table slots of " + std::to_string(settings.constantSlotWords) + " dwords";
        // One dword a slot, the slots one after the other.
        CGroupWriter writer(payload, next);
        for (uint32_t slot = 0; slot < ranges; ++slot)
            writer.Put(slot, SamplerTableAddress(slot));
        next += (ranges / (g_cRegisterWords / settings.constantSlotWords) + 1);
    }

    // The driver's own regions: the descriptor of the immediate constants, then the pixel stage's sample positions and
    // centroid coverage, each region in registers of its own.
    const SConstantUsage usage = layout.GetConstantUsage();
    if (usage.first.size != 0)
    {
        CGroupWriter writer(payload, next);
        const SPayloadLocation location = SPayloadLocation::AtByte(usage.first.offset);
        const std::optional<uint32_t> index = ConstantBufferIndex(run, run.shader->GetImmediateConstantBufferSlot());
        if (index)
            PutAddress(writer, location.registerIndex * g_cRegisterWords + location.word, BufferAddress(*index),
                       settings.descriptorWords);
        next += DivideRoundingUp(usage.first.size, g_cRegisterBytes);
    }
    const auto place = [&](std::optional<uint32_t>& region, const SInlineRegion& pushed) {
        if (pushed.size == 0)
            return;
        region = next;
        next += DivideRoundingUp(pushed.size, g_cRegisterBytes);
    };
    place(payload.samplePositions, usage.second);
    place(payload.centroidCoverage, usage.third);
    payload.registers = next - start;
    payload.end = next;
    return {};
}

void DeliverClientPayload(const SClientPayload& payload, CModelThread& thread)
{
    for (const SClientDword& dword : payload.dwords)
        thread.SetDword(dword.reg, dword.element, dword.value);
    // The driver pushes every register of the client's data, those that the model leaves at 0 too.
    if (payload.registers != 0)
        thread.ExtendPayload(payload.end);
}

void BindClientAddresses(const Test::SMachineRun& run, CSamplerUnit& sampler, CDataPortUnit& dataPort)
{
    if (!PushesClientData(run))
        return;
    const CShaderRegisterLayout& layout = LayoutOf(run);
    const SRegisterLayoutSettings& settings = layout.Settings();
    const SILEnvironment& first = run.lanes.front();
    // A state of the lanes goes to every entry of a table whose register has its number: the lanes name the samplers by
    // their number alone, and a shader reaches only the entries of the registers that it declares.
    const auto place = [&](uint32_t slot, uint32_t entry, uint32_t number) {
        for (const auto& [binding, state] : first.samplers)
        {
            const std::optional<SSamplerState> modelState = ModelSamplerState(state);
            if (binding.number == number && modelState)
                sampler.SetSamplerAt(SamplerTableAddress(slot) + entry * settings.samplerStride, *modelState);
        }
    };
    uint32_t offset = 0;
    const SConstantRange* previous = nullptr;
    for (const SConstantRange& range : layout.ConstantRanges())
    {
        // A range that follows the one before it in its table starts where that one ends.
        if (range.offset != SConstantRange::g_cFollowsPrevious)
            offset = range.offset;
        else
            offset = previous && previous->slot == range.slot ? offset + previous->count : 0;
        for (uint32_t index = 0; index < range.count && index < g_cSamplerTableBytes / std::max(settings.samplerStride, 1u);
             ++index)
            place(range.slot, offset + index, range.firstRegister + index);
        previous = &range;
    }
    for (const SConstantRecord& record : layout.ConstantRecords())
        place(static_cast<uint32_t>(layout.ConstantRanges().size()), record.offset, record.registerNumber);

    // The buffers that the payload's descriptors name lie at the addresses given them.
    if (const std::optional<uint32_t> index = ConstantBufferIndex(run, run.shader->GetImmediateConstantBufferSlot()))
        dataPort.SetSurfaceAddress(*index, BufferAddress(*index));
    ForEachRootDescriptor(run, [&](const SRegisterRange&, std::optional<uint32_t> index) {
        if (index)
            dataPort.SetSurfaceAddress(*index, BufferAddress(*index));
    });
}

} // namespace TARN
