/*
 * Runs one thread of a kernel whose outputs go to URB entries and turns those entries back into
 * outputs of the lanes. Constants and input vertices are laid out and delivered first, the thread
 * then runs against units that the caller owns, and the entries are read through a map from output
 * number to slot. That map comes from `PlaceOutputs`, which has to agree with the slots the kernel
 * writes. Functions that can refuse or fail return a message, and an empty string means success.
 */
#include "tests/support/model/threads/urb_threads.h"

#include "il/output_decl.h"
#include "tests/support/model/threads/kernel_resources.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace TARN
{
namespace
{

/// The slot of an output entry that holds the position, after the vertex header's.
constexpr uint32_t g_cPositionSlot = 1;
/// The slots in front of the outputs of an entry that always starts with the header and the position, and with clip or
/// cull distances the two clip groups.
constexpr uint32_t g_cHeaderSlots = 2;
constexpr uint32_t g_cExtendedHeaderSlots = 4;
constexpr uint32_t g_cSlotsPerMessage = 2;

/// The output register whose four channels carry the position, if the shader declares one.
std::optional<uint32_t> PositionOutput(const CShaderOutputDecl& outputs)
{
    // The count is tested before the highest number is asked for, so an empty declaration never
    // enters the loop.
    for (uint32_t number = 0; outputs.GetCount() != 0 && number <= outputs.GetMaxNumber(); ++number)
    {
        // A position declared on fewer than four channels does not count, and the lowest register
        // that qualifies wins.
        if (!outputs.IsDeclared(number) || outputs.GetMask(number) != SHADER_MASK::XYZW)
            continue;
        if (std::all_of(std::begin(g_cChannels), std::end(g_cChannels),
                        [&](SHADER_CHANNEL channel) { return outputs.GetUsage(number, channel) == SHADER_USAGE::POSITION; }))
            return number;
    }
    return std::nullopt;
}

/// Whether an output has a channel that the SIMD output write puts in the vertex header.
bool HasHeaderUsage(const CShaderOutputDecl& outputs, uint32_t number)
{
    // The mask decides too: a usage on a channel that the output does not declare is ignored.
    return std::any_of(std::begin(g_cChannels), std::end(g_cChannels), [&](SHADER_CHANNEL channel) {
        const SHADER_USAGE usage = outputs.GetUsage(number, channel);
        return HasChannel(outputs.GetMask(number), channel) &&
               (usage == SHADER_USAGE::POINT_SIZE || usage == SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX ||
                usage == SHADER_USAGE::VIEWPORT_INDEX);
    });
}

} // namespace

// Rounds up to an even number: 5 gives 6, and 4 stays 4.
uint32_t Even(uint32_t count)
{
    return count + (count & 1);
}

// Spans the numbers from 0 to the highest declared one, gaps included, rounded up to even: a
// highest number of 4 gives 6. A null or empty declaration gives 0.
uint32_t EvenSpan(const CShaderFiniteDecl* declaration)
{
    return declaration && declaration->GetCount() != 0 ? Even(declaration->GetMaxNumber() + 1) : 0;
}

// Gives each pair one register from `next` on and returns the first register left free: pairs
// starting at constants 0 and 4 with `next` 3 take registers 3 and 4, and 5 is returned.
uint32_t LayOutConstantPairs(const CShader& shader, uint32_t next, SConstantPairs& pairs)
{
    for (const uint32_t first : Test::PushedConstantPairs(shader))
        pairs.emplace_back(first, next++);
    return next;
}

void DeliverConstantPairs(const Test::SMachineRun& run, const SConstantPairs& pairs, CModelThread& thread)
{
    for (const auto& [constant, reg] : pairs)
    {
        // The pair's first constant fills dwords 0 to 3 of the register and its second dwords 4 to
        // 7. The values come from the first lane, since the lanes of the thread share the
        // register.
        for (uint32_t index = 0; index < 2; ++index)
        {
            const SILValue value = Test::PushedConstantRegister(*run.shader, run.lanes.front(), constant + index, run.output);
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                thread.SetDword(reg, index * g_cChannelCount + channel, value.bits[channel]);
        }
    }
}

void FillInputVertexEntry(const CShader& shader, const SILEnvironment& lane, uint32_t vertex, std::span<const uint32_t> declared,
                          uint32_t handle, CUrbUnit& urb)
{
    const uint32_t headerSlots = g_cHeaderSlots * shader.GetInputVertexHeaderLength();
    for (uint32_t slot = 0; slot < headerSlots; ++slot)
        urb.Fill(handle, slot, {});
    // Inputs are packed by rank, not by register number: behind a header of two slots, declared
    // registers 0 and 3 land in slots 2 and 3. A register that the lane gives no value still gets
    // a slot, so later ones do not shift.
    for (uint32_t rank = 0; rank < declared.size(); ++rank)
    {
        const auto found = lane.otherRegisters.find({IL_REGISTER_TYPE::INPUT, declared[rank], vertex});
        urb.Fill(handle, headerSlots + rank, found != lane.otherRegisters.end() ? found->second.bits : CUrbUnit::Slot{});
    }
}

CRunResources::CRunResources(const Test::SMachineRun& run)
{
    BindResources(run, sampler, dataPort);
}

void CRunResources::CollectViews(const Test::SMachineRun& run, Test::SMachineResult& result)
{
    // The qualification is needed because the member of the same name hides the free function.
    TARN::CollectViews(run, StageLayout(run.stage), dataPort, result);
}

// Every call builds a new model with its own scratch and end-of-thread units, while the URB,
// sampler and data port outlive it, so what a thread writes to them is there for the next thread
// and for collection.
std::string RunUrbThread(const Test::SMachineRun& run, CRunResources& resources, CUrbUnit& urb, uint32_t dispatchMask,
                         const std::function<void(CModelThread&)>& deliver)
{
    CMachineModel model(run.family);
    model.LoadCode(run.kernel);
    model.SetLeftovers(run.leftoverSeed);
    CModelThread& thread = model.Thread();
    // The payload is delivered after the leftovers are set, so that what it writes stands.
    deliver(thread);
    thread.SetDispatchMask(dispatchMask);

    CEndOfThreadUnit endOfThread;
    CScratchUnit scratch;
    for (IMessageUnit* unit :
         std::initializer_list<IMessageUnit*>{&endOfThread, &scratch, &urb, &resources.sampler, &resources.dataPort})
        model.AddUnit(*unit);
    const SModelRun ran = model.Run(run.wordBudget);
    return ran.Finished() ? std::string() : ran.message;
}

// Entries are numbered within the thread and results across the run: with `firstLane` 8, entry 3
// goes to lane 11. `result.lanes` must already be that long. A slot absent from the entry adds no
// output.
void CollectEntryOutputs(const CUrbUnit& urb, const std::map<uint32_t, uint32_t>& slots, uint32_t firstLane, uint32_t count,
                         Test::SMachineResult& result)
{
    for (uint32_t lane = 0; lane < count; ++lane)
    {
        const CUrbUnit::Entry& entry = urb.EntryOf(lane);
        for (const auto& [number, slot] : slots)
        {
            if (const auto found = entry.find(slot); found != entry.end())
                result.lanes[firstLane + lane].outputs[number] = SILValue{found->second};
            if (const uint8_t unknown = urb.UnknownChannels(lane, slot); unknown != 0)
            {
                // Sized only once an unknown channel turns up, so the list is left untouched by a
                // run without any.
                result.unknownOutputs.resize(result.lanes.size());
                result.unknownOutputs[firstLane + lane][number] |= unknown;
            }
        }
    }
}

std::string PlaceOutputs(const Test::SMachineRun& run, bool hasOptionalHeader, std::map<uint32_t, uint32_t>& slots)
{
    const CShader& shader = *run.shader;
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    if (!outputs || outputs->GetCount() == 0)
        return {};
    const CLIENT client = shader.GetClient();
    const std::optional<uint32_t> position = PositionOutput(*outputs);
    // An OpenGL vertex shader leaves its position to the header only when the state asks for it; the other stages keep it.
    const bool dropsOpenGLPosition = client == CLIENT::OPENGL && shader.GetStage() == SHADER_TYPE::VERTEX && run.state &&
                                     run.state->vertex.positionOnlyInHeader != 0;
    if (dropsOpenGLPosition && position && *position != outputs->GetMaxNumber())
        return "the position of an OpenGL vertex below its highest output, which only the vec4 path leaves out";
    bool hasSpecial = position.has_value() || !hasOptionalHeader;
    std::vector<uint32_t> declared;
    for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        declared.push_back(number);
        hasSpecial |= HasHeaderUsage(*outputs, number);
    }
    // The position leaves the ordinary outputs only as the highest declared one; a D3D9 position
    // below another output keeps its place among them.
    const bool keepsPosition = !((client == CLIENT::D3D9 || dropsOpenGLPosition) && position && *position == declared.back());
    const bool hasClipGroups = shader.GetProgramData().hasClipCullOutput;
    std::vector<uint32_t> written;
    for (const uint32_t number : declared)
    {
        // `keepsPosition` is false only when there is a position, so the dereference always has a
        // value.
        if (keepsPosition || number != *position)
            written.push_back(number);
    }
    if (position && !keepsPosition)
        slots[*position] = g_cPositionSlot;

    if (!hasOptionalHeader)
    {
        const uint32_t first = hasClipGroups ? g_cExtendedHeaderSlots : g_cHeaderSlots;
        for (uint32_t rank = 0; rank < written.size(); ++rank)
            slots[written[rank]] = first + rank;
        return {};
    }
    // What the messages carry in turn: the header, position and clip-group slots, then the outputs.
    const uint32_t leading = (hasSpecial ? g_cSlotsPerMessage : 0) + (hasClipGroups ? g_cSlotsPerMessage : 0);
    constexpr uint32_t g_cGapBytesPerOutput = 16, g_cGapPeriod = 63, g_cGapThreshold = 32;
    const auto count = static_cast<uint32_t>(written.size());
    // True when the count leaves a remainder of 3 or 0 on division by 4: three outputs give 47 and
    // four give 63, but two give 31 and five give 15. A count of 0 wraps and also passes, but then
    // no output is placed.
    const bool hasGap =
        client == CLIENT::D3D9 && !hasClipGroups && ((g_cGapBytesPerOutput * count - 1) & g_cGapPeriod) >= g_cGapThreshold;
    // Without the header slots the first message still starts at slot 2, so `hasSpecial` changes
    // the result only where there is a gap.
    const uint32_t start = hasSpecial ? 0 : g_cSlotsPerMessage;
    for (uint32_t rank = 0; rank < count; ++rank)
    {
        const uint32_t item = leading + rank;
        const bool isAfterFirstMessage = item >= g_cSlotsPerMessage;
        // Three D3D9 outputs with a gap and no header slots take slots 2, 3 and 6; with header
        // slots they are all behind the first message and take 4, 5 and 6.
        slots[written[rank]] = start + item + (hasGap && isAfterFirstMessage ? g_cSlotsPerMessage : 0);
    }
    return {};
}

} // namespace TARN
