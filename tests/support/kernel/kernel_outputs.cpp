// What leaves a thread of each stage: the outputs and channels that a kernel check keeps of the IL's lanes and of the
// machine's before it compares them.
#include "tests/support/kernel/kernel_outputs.h"
#include "tests/support/kernel/kernel_inputs.h"

#include "compiler/shader/shader_function.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/hull_shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "translate/stages/stage_layer.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <set>

namespace TARN::Test
{
namespace
{

using TYPE = IL_REGISTER_TYPE;
using STAGE = SHADER_TYPE;
/// The samples that a sample mask can name.
constexpr uint32_t g_cSampleMaskBits = 0xFFFF;
constexpr uint32_t g_cStencilBits = 0xFF;

/// The channels of the patch constants that an OpenGL control-point program writes, as (register, channel); none where it
/// writes one at a run-time index, which may reach any of them, or where its program cannot be read back.
std::optional<std::set<std::pair<uint32_t, uint32_t>>> WrittenPatchConstantChannels(const CHullControlPointPhase& phase)
{
    // The writes of all functions gather in one set, whatever path runs, so a channel counts as
    // written even where only one branch writes it.
    std::set<std::pair<uint32_t, uint32_t>> written;
    std::vector<CShaderInstructionList*> lists;
    for (const CShaderFunction& function : phase.Functions())
        lists.push_back(&function.GetInstructionList());
    // A phase that is split into functions is read through their lists; the main list is read only
    // where there are no functions.
    if (lists.empty())
        lists.push_back(&phase.GetMainList());
    for (CShaderInstructionList* list : lists)
    {
        // The compile leaves a function's list as a stream once it is translated. A program that cannot be read back may
        // write any of them.
        if (!list->Expand().Succeeded())
            return std::nullopt;
        for (uint32_t index = 0; index < list->GetCount(); ++index)
        {
            const CShaderInstruction* instruction = list->GetAt(index);
            // The null test in the loop condition skips an entry that has no instruction, before
            // its destinations are counted.
            for (uint32_t destination = 0; instruction && destination < instruction->GetNumDestinations(); ++destination)
            {
                const SShaderDestinationRegisterToken& token = instruction->GetDestinationRegister(destination);
                if (token.type != TYPE::OUTPUT_PATCH_CONSTANT)
                    continue;
                if (token.hasIndirectRegister)
                    return std::nullopt;
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                {
                    // The set holds single channels, not registers: a write of the x and z
                    // channels of register 3 adds (3, 0) and (3, 2), and leaves its y and w open
                    // to the pipeline's factors.
                    if (token.Writes(static_cast<SHADER_CHANNEL>(channel)))
                        written.insert({token.number, channel});
                }
            }
        }
    }
    return written;
}

/// A float saturated as the machine saturates it: NaN and everything below 0 give 0, everything above 1 gives 1.
uint32_t SaturatedFloat(uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    // The comparison is false for a NaN, so a NaN takes the 0 branch and never reaches std::min. A
    // -0 takes that branch too and comes out as +0. For example 2.0 (0x40000000) gives 1.0
    // (0x3F800000), and -1.0 gives 0.
    return std::bit_cast<uint32_t>(value > 0.0f ? std::min(value, 1.0f) : 0.0f);
}

// Saturates in place each declared register of `outputs` that holds a colour, and leaves the
// others as they are. `isPixel` picks the usage that counts as a colour: the primary colour alone
// for a pixel's targets, whatever IsColourUsage accepts for the outputs of the other stages.
void SaturateOutputs(const CShader& shader, std::map<uint32_t, SILValue>& outputs, bool isPixel)
{
    const CShaderOutputDecl* declarations = shader.GetOutputDeclarations();
    for (auto& [number, value] : outputs)
    {
        // Without a declaration there is no usage to judge by, so the register keeps its bits.
        if (!declarations || !declarations->IsDeclared(number))
            continue;
        bool isColour = false;
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            const SHADER_USAGE usage = declarations->GetUsage(number, channel);
            isColour = isColour || (isPixel ? usage == SHADER_USAGE::PRIMARY_COLOR : IsColourUsage(usage));
        }
        // One colour channel is enough to saturate all four: the usage is asked per channel, but
        // the clamp takes the whole register.
        if (isColour)
            std::ranges::transform(value.bits, value.bits.begin(), SaturatedFloat);
    }
}

} // namespace

// Zeroes the channels outside each register's declared mask instead of removing them, so stray
// bits there cannot make two sides differ. It works on the lane's final outputs and on those of
// each emitted vertex alike; a register that is not declared passes through unchanged.
void KeepDeclaredChannels(const CShader& shader, std::vector<SILResult>& lanes)
{
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    // These point into the lanes themselves. They hold because neither `lanes` nor any list of
    // emissions changes its size before the loop below has used them.
    std::vector<std::map<uint32_t, SILValue>*> vertices;
    for (SILResult& lane : lanes)
    {
        // The stencil is one value, of which a write carries the low eight bits.
        if (const auto stencil = lane.otherOutputs.find({TYPE::OUTPUT_STENCIL}); stencil != lane.otherOutputs.end())
            stencil->second = SILValue::Bits(stencil->second.bits[0] & g_cStencilBits, 0, 0, 0);
        vertices.push_back(&lane.outputs);
        for (SILEmission& emission : lane.emissions)
            vertices.push_back(&emission.outputs);
    }
    for (std::map<uint32_t, SILValue>* written : vertices)
    {
        for (auto& [number, value] : *written)
        {
            if (!outputs || !outputs->IsDeclared(number))
                continue;
            // A depth is one value, whatever the register's mask.
            const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL::X);
            const bool isDepth = usage == SHADER_USAGE::DEPTH || usage == SHADER_USAGE::DEPTH_GREATER_EQUAL ||
                                 usage == SHADER_USAGE::DEPTH_LESS_EQUAL;
            // Bit n of the mask stands for channel n: a mask of 0b0101 keeps x and z and zeroes y
            // and w. For a depth the mask is 1, so only the first channel is kept.
            const auto mask = isDepth ? 1u : static_cast<uint32_t>(outputs->GetMask(number));
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            {
                if ((mask >> channel & 1) == 0)
                    value.bits[channel] = 0;
            }
            // A pixel has at most 16 samples: the higher bits of a sample mask reach nothing.
            if (usage == SHADER_USAGE::OUTPUT_COVERAGE_MASK)
                value.bits[0] &= g_cSampleMaskBits;
        }
    }
}

// Rebuilds both output maps of each lane from the declarations: the patch constants stay in
// `outputs`, the control points in `otherOutputs`, and whatever else the lane holds is dropped. A
// declared output that the lane does not hold stays absent and is not filled with zeros, so a
// missing write remains visible.
void KeepWhatLeavesAHullThread(const CHullShader& hull, std::vector<SILResult>& lanes)
{
    const std::map<uint32_t, uint32_t> constants = HullPatchConstantOutputs(hull);
    const CHullControlPointPhase* phase = hull.GetControlPointPhase();
    const CShaderOutputDecl* outputs = phase ? phase->GetOutputDeclarations() : nullptr;
    // The value comes in as a copy, so masking it does not touch the lane's own map, which is
    // still being read.
    const auto masked = [](SILValue value, uint32_t mask) {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if ((mask >> channel & 1) == 0)
                value.bits[channel] = 0;
        }
        return value;
    };
    for (SILResult& lane : lanes)
    {
        std::map<uint32_t, SILValue> kept;
        for (const auto& [number, mask] : constants)
        {
            if (const auto found = lane.outputs.find(number); found != lane.outputs.end())
                kept[number] = masked(found->second, mask);
        }
        lane.outputs = std::move(kept);
        std::map<SILRegister, SILValue> points;
        // Without a control-point phase `outputs` is null and the loop never runs, so the lane
        // ends up with no control points at all.
        for (uint32_t point = 0; outputs && point < hull.GetHullData().outputControlPointCount; ++point)
        {
            // The count is tested first so that the highest number of an empty declaration is
            // never used. The range includes that number and may have gaps, which the IsDeclared
            // test below passes over.
            for (uint32_t number = 0; outputs->GetCount() != 0 && number <= outputs->GetMaxNumber(); ++number)
            {
                const SILRegister name = {TYPE::OUTPUT_CONTROL_POINT, number, point};
                const auto found = lane.otherOutputs.find(name);
                if (outputs->IsDeclared(number) && found != lane.otherOutputs.end())
                    points[name] = masked(found->second, static_cast<uint32_t>(outputs->GetMask(number)));
            }
        }
        lane.otherOutputs = std::move(points);
    }
}

// Works in one direction only: an output that the machine has and the IL lacks is removed from
// `actual`, while one that the IL wrote and the machine did not stays in `expected` and can still
// fail the check. It goes by whole registers; a register that the IL wrote in part keeps all its
// channels here.
void ForgetWhatTheILNeverWrites(const std::vector<SILResult>& expected, std::vector<SILResult>& actual)
{
    // A template, because the plain outputs are keyed by number and the other outputs by
    // SILRegister.
    const auto forget = []<typename Key>(const std::map<Key, SILValue>& written, std::map<Key, SILValue>& machine) {
        std::erase_if(machine, [&](const auto& output) { return !written.contains(output.first); });
    };
    for (size_t lane = 0; lane < expected.size() && lane < actual.size(); ++lane)
    {
        forget(expected[lane].outputs, actual[lane].outputs);
        forget(expected[lane].otherOutputs, actual[lane].otherOutputs);
        const std::vector<SILEmission>& emitted = expected[lane].emissions;
        std::vector<SILEmission>& machineEmitted = actual[lane].emissions;
        // Vertices are paired by their index. Those beyond the shorter list are left alone, so a
        // difference in the number of vertices is not hidden.
        for (size_t vertex = 0; vertex < emitted.size() && vertex < machineEmitted.size(); ++vertex)
            forget(emitted[vertex].outputs, machineEmitted[vertex].outputs);
    }
}

// Gives the values that output registers hold before the program writes them. A register that is
// missing from the map has no defined start, which is different from one that starts at zero, so
// callers must not treat the two alike.
std::map<uint32_t, SILValue> OutputStarts(const CShader& shader, bool isOnSimdPath, bool isLoomDDomainLayer)
{
    const SILValue vec4Start = SILValue::Floats(0, 0, 0, 1);
    // The start depends on the translation path alone: a default SILValue on the SIMD path, (0, 0,
    // 0, 1) on the other.
    const SILValue start = isOnSimdPath ? SILValue() : vec4Start;
    std::map<uint32_t, SILValue> starts;
    if (const CHullShader* hull = CHullShader::From(shader))
    {
        // The patch constants that an OpenGL control-point program writes have no prologue of their own.
        const SHullShaderData& data = hull->GetHullData();
        for (const SHullPhaseGroup* group : {&data.forks, &data.joins})
        {
            for (uint32_t index = 0; index < group->phases.Size(); ++index)
            {
                // A register that several fork or join phases declare gets the same start each
                // time, so the order of the phases does not matter.
                for (const uint32_t number : DeclaredNumbers(group->phases[index]->GetOutputDeclarations()))
                    starts[number] = start;
            }
        }
        return starts;
    }
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    const bool isOpenGL = shader.GetClient() == CLIENT::OPENGL;
    for (const uint32_t number : DeclaredNumbers(outputs))
    {
        switch (shader.GetStage())
        {
        case STAGE::VERTEX:
            // On the SIMD path the client decides and the usage plays no part; on the other path
            // it is the reverse, and the code below looks only at usage and mask.
            if (isOnSimdPath)
            {
                if (isOpenGL)
                    starts[number] = start;
                break;
            }
            // A texture coordinate needs all four channels declared: one with the mask XYZW starts
            // at (0, 0, 0, 1), one with only three channels gets no entry. A clip distance gets
            // its start whatever its mask. The usage is read from the x channel alone.
            if (const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL::X);
                usage == SHADER_USAGE::CLIP_DISTANCE ||
                (usage == SHADER_USAGE::TEXTURE_COORDINATE && outputs->GetMask(number) == SHADER_MASK::XYZW))
                starts[number] = start;
            break;
        case STAGE::GEOMETRY:
            if (!isOnSimdPath || isOpenGL)
                starts[number] = start;
            break;
        case STAGE::DOMAIN_SHADER:
            // As for a geometry shader, with one case more: the LoomD domain layer gives the
            // outputs a start on the SIMD path for other clients too.
            if (!isOnSimdPath || isOpenGL || isLoomDDomainLayer)
                starts[number] = start;
            break;
        default: break;
        }
    }
    return starts;
}

// Takes whatever differs between two runs of the IL, `expected` and `second`, as undefined, and
// removes or zeroes it on every side so that it cannot fail the comparison. `second` serves only
// as the reference and is not changed. The result counts the channels and memory words left out,
// by which a caller can tell how much of the check remains.
uint32_t LeaveOutWhatTheILLeavesUndefined(const CShader& shader, const std::vector<SILResult>& second,
                                          std::vector<SILResult>& expected, std::vector<std::vector<SILResult>>& liberal,
                                          std::vector<SILResult>& actual)
{
    // The declared channels of the outputs, by register.
    std::map<uint32_t, uint32_t> declared;
    if (const CHullShader* hull = CHullShader::From(shader))
        declared = HullPatchConstantOutputs(*hull);
    else if (const CShaderOutputDecl* outputs = shader.GetOutputDeclarations())
    {
        for (const uint32_t number : DeclaredNumbers(outputs))
            declared[number] = static_cast<uint32_t>(outputs->GetMask(number));
    }
    const auto unwrittenChannels = [&](const std::map<uint32_t, SILValue>& outputs) {
        uint32_t unwritten = 0;
        // An unwritten register adds the number of its declared channels: a mask of 0b0111 adds 3.
        // The 0xF keeps bits above the four channels out of the count.
        for (const auto& [number, channels] : declared)
            unwritten += outputs.contains(number) ? 0 : static_cast<uint32_t>(std::popcount(channels & 0xFu));
        return unwritten;
    };
    // Visits lane `lane` of every side that has it.
    const auto eachSide = [&](size_t lane, const auto& visit) {
        // The sides may have different numbers of lanes, so each is tested on its own. `expected`
        // is among the sides visited, which means that a visit also changes what `first` below
        // refers to.
        if (lane < expected.size())
            visit(expected[lane]);
        for (std::vector<SILResult>& lanes : liberal)
        {
            if (lane < lanes.size())
                visit(lanes[lane]);
        }
        if (lane < actual.size())
            visit(actual[lane]);
    };
    const auto channelsOf = [](const auto& values) { return static_cast<uint32_t>(g_cChannelCount * values.size()); };
    uint32_t count = 0;
    for (size_t lane = 0; lane < expected.size() && lane < second.size(); ++lane)
    {
        const SILResult& first = expected[lane];
        const SILResult& other = second[lane];
        // A geometry shader's results are its emissions, which are counted per vertex further
        // down, and a discarded pixel leaves no outputs that could be missing.
        if (shader.GetStage() != STAGE::GEOMETRY && !first.isDiscarded)
        {
            count += unwrittenChannels(first.outputs);
            // Whatever the machine writes to a declared render target that the IL leaves unwritten is no result of it.
            if (lane < actual.size())
                std::erase_if(actual[lane].outputs, [&](const auto& output) {
                    // Both conditions are needed: a write of the machine to a register that is not
                    // declared stays in `actual`.
                    return declared.contains(output.first) && !first.outputs.contains(output.first);
                });
        }
        for (const SILEmission& emission : first.emissions)
            count += emission.isCut ? 0 : unwrittenChannels(emission.outputs);
        // An output that one run writes and the other does not leaves the comparison alone, below: the others of the lane
        // may still be defined.
        bool isSameRun = first.error.empty() == other.error.empty() && first.isDiscarded == other.isDiscarded &&
                         first.emissions.size() == other.emissions.size();
        // The sizes are already known to be equal when this loop runs, because `isSameRun` guards
        // it, so one index is valid in both lists. It stops at the first vertex that differs in
        // its cut or stream.
        for (size_t vertex = 0; isSameRun && vertex < first.emissions.size(); ++vertex)
        {
            const SILEmission& one = first.emissions[vertex];
            const SILEmission& two = other.emissions[vertex];
            isSameRun = one.isCut == two.isCut && one.stream == two.stream;
        }
        if (!isSameRun)
        {
            // Counted before the clearing below: `first` refers to the expected lane, which
            // eachSide empties, so afterwards the count would be 0.
            count += channelsOf(first.outputs) + channelsOf(first.otherOutputs);
            for (const SILEmission& emission : first.emissions)
                count += channelsOf(emission.outputs);
            // Once the runs part in their errors, discards or emissions, no output can be matched
            // with its counterpart, so the lane gives up all of them. The discard flag is reset as
            // well, so that the sides agree on it. The surfaces are kept and compared below.
            eachSide(lane, [](SILResult& side) {
                side.outputs.clear();
                side.otherOutputs.clear();
                side.emissions.clear();
                side.roundedEmissions.clear();
                side.isDiscarded = false;
            });
        }
        // Takes out the channels of `values` that differ from `others`, and every output that only one of the two holds;
        // `valuesOf` finds the same map on each side.
        const auto leaveOut = [&]<typename Key>(const std::map<Key, SILValue>& values, const std::map<Key, SILValue>& others,
                                                const auto& valuesOf) {
            // The keys are collected first and erased afterwards, because `values` is a map of the
            // expected lane: erasing from it through eachSide while iterating over it would
            // invalidate the iterator.
            std::vector<Key> writtenByOne;
            for (const auto& [key, value] : values)
            {
                if (!others.contains(key))
                    writtenByOne.push_back(key);
            }
            for (const auto& [key, value] : others)
            {
                if (!values.contains(key))
                    writtenByOne.push_back(key);
            }
            for (const Key& key : writtenByOne)
            {
                count += g_cChannelCount;
                eachSide(lane, [&](SILResult& side) {
                    // The map may be missing: a side that emitted fewer vertices returns null for
                    // this one.
                    if (std::map<Key, SILValue>* kept = valuesOf(side))
                        kept->erase(key);
                });
            }
            for (const auto& [key, value] : values)
            {
                const auto found = others.find(key);
                for (uint32_t channel = 0; found != others.end() && channel < g_cChannelCount; ++channel)
                {
                    // Compares bits, not floats: two NaNs with the same payload count as equal,
                    // while +0 and -0 count as different.
                    if (value.bits[channel] == found->second.bits[channel])
                        continue;
                    ++count;
                    eachSide(lane, [&](SILResult& side) {
                        if (std::map<Key, SILValue>* kept = valuesOf(side))
                        {
                            // Looks the key up instead of indexing the map, so a side that never
                            // wrote the register does not gain one full of zeros. Only this
                            // channel is cleared, which leaves the later channels of `values`
                            // intact for their own comparison.
                            if (const auto at = kept->find(key); at != kept->end())
                                at->second.bits[channel] = 0;
                        }
                    });
                }
            }
        };
        if (isSameRun)
        {
            leaveOut(first.outputs, other.outputs, [](SILResult& side) { return &side.outputs; });
            leaveOut(first.otherOutputs, other.otherOutputs, [](SILResult& side) { return &side.otherOutputs; });
            for (size_t vertex = 0; vertex < first.emissions.size(); ++vertex)
                leaveOut(first.emissions[vertex].outputs, other.emissions[vertex].outputs,
                         [vertex](SILResult& side) -> std::map<uint32_t, SILValue>* {
                             return vertex < side.emissions.size() ? &side.emissions[vertex].outputs : nullptr;
                         });
        }
        // Memory: word by word and texel channel by texel channel; a surface that the second run left otherwise shaped,
        // or did not write, leaves the comparison whole on the IL's sides.
        for (auto surface = expected[lane].surfaces.begin(); surface != expected[lane].surfaces.end();)
        {
            // A copy, not a reference: the erase below destroys the map entry, and the binding is
            // still needed to erase the same surface from the liberal lanes.
            const SILBinding binding = surface->first;
            const auto found = other.surfaces.find(binding);
            if (found == other.surfaces.end() || found->second.words.size() != surface->second.words.size() ||
                found->second.texels.size() != surface->second.texels.size())
            {
                // The size is added before the erase, which frees the surface and gives the
                // iterator of the next one. That is why this branch continues without the
                // increment at the end of the loop.
                count += static_cast<uint32_t>(surface->second.words.size()) + channelsOf(surface->second.texels);
                surface = expected[lane].surfaces.erase(surface);
                for (std::vector<SILResult>& lanes : liberal)
                {
                    if (lane < lanes.size())
                        lanes[lane].surfaces.erase(binding);
                }
                continue;
            }
            // The second run's surface, with its words and its texels. Both have the same sizes as
            // the expected ones from here on, so one index serves for the two.
            const SILSurface& words = found->second;
            const auto clear = [&](const auto& place) {
                // Only the IL's two runs are known to agree in size. The other sides may lack the
                // surface or hold a shorter one, so the binding is looked up here and each `place`
                // tests its own index.
                eachSide(lane, [&](SILResult& side) {
                    if (const auto kept = side.surfaces.find(binding); kept != side.surfaces.end())
                        place(kept->second);
                });
            };
            for (size_t word = 0; word < words.words.size(); ++word)
            {
                if (surface->second.words[word] == words.words[word])
                    continue;
                ++count;
                clear([word](SILSurface& kept) {
                    if (word < kept.words.size())
                        kept.words[word] = 0;
                });
            }
            for (size_t texel = 0; texel < words.texels.size(); ++texel)
            {
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                {
                    if (surface->second.texels[texel].bits[channel] == words.texels[texel].bits[channel])
                        continue;
                    ++count;
                    clear([texel, channel](SILSurface& kept) {
                        if (texel < kept.texels.size())
                            kept.texels[texel].bits[channel] = 0;
                    });
                }
            }
            ++surface;
        }
    }
    return count;
}

// Gives each lane the tessellation factors that the pipeline supplies where the control-point
// program leaves them unwritten. This applies only to an OpenGL hull shader with a control-point
// phase whose output count follows the input; any other lanes stay as they are.
void StartWithThePipelineFactors(const CHullShader& hull, const SCompileState& state, std::vector<SILResult>& lanes)
{
    const CHullControlPointPhase* phase = hull.GetControlPointPhase();
    if (hull.GetClient() != CLIENT::OPENGL || state.hull.outputCountFollowsInput == 0 || !phase)
        return;
    const CShaderOutputDecl* constants = phase->GetPhaseData().patchConstantOutputs.Get();
    const auto written = WrittenPatchConstantChannels(*phase);
    // The last channel whose usage names a factor takes it.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> sources;
    for (const uint32_t number : DeclaredNumbers(constants))
    {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            // A channel whose usage is no factor gives no word and is passed over. The assignment
            // replaces an earlier source of the same word, so each word has one source at most.
            if (const std::optional<uint32_t> word =
                    TessellationFactorWord(constants->GetUsage(number, static_cast<SHADER_CHANNEL>(channel))))
                sources[*word] = {number, channel};
        }
    }
    for (const auto& [word, source] : sources)
    {
        // An empty `written` means that any channel may have been written. No factor is then
        // filled in, since it could replace a value that the program gave.
        if (!written || written->contains(source))
            continue;
        // Indexing the map adds the register to a lane that does not have it yet; where the lane
        // has it, only the factor's channel changes.
        for (SILResult& lane : lanes)
            lane.outputs[source.first].bits[source.second] = PipelineTessellationFactor(word);
    }
}

// Reduces each lane to the vertices and cuts that affect what is drawn, so that two kernels that
// place redundant cuts differently compare as equal. The rounding records are kept in step with
// the emissions, index by index.
void KeepWhatLeavesAGeometryThread(const CGeometryShader& shader, std::vector<SILResult>& lanes)
{
    // The code after the point list draws points as well.
    const PRIMITIVE_TOPOLOGY_TYPE topology = shader.GetGeometryData().outputTopology;
    const bool isPointList = topology == PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST || topology == PRIMITIVE_TOPOLOGY_TYPE::RESERVED_1;
    const bool isLines = topology == PRIMITIVE_TOPOLOGY_TYPE::LINE_LIST || topology == PRIMITIVE_TOPOLOGY_TYPE::LINE_STRIP;
    // Below the vertices of one primitive, the most that a thread may emit draws nothing, whether a kernel writes its
    // vertices or leaves them out.
    const uint32_t primitiveVertices = isPointList ? 1 : isLines ? 2 : 3;
    // For example, a triangle strip with at most 2 vertices draws nothing (2 < 3), while a line
    // strip with the same limit draws one line. Each topology that is neither points nor lines is
    // counted as triangles.
    const bool drawsNothing = shader.GetGeometryData().maxOutputVertexCount < primitiveVertices;
    for (SILResult& lane : lanes)
    {
        // What the output registers hold at the end of the thread goes nowhere; only emitted
        // vertices leave it.
        lane.outputs.clear();
        if (drawsNothing)
        {
            lane.emissions.clear();
            lane.roundedEmissions.clear();
            continue;
        }
        std::vector<SILEmission> kept;
        std::vector<std::map<uint32_t, SHADER_MASK>> keptRounding;
        for (size_t index = 0; index < lane.emissions.size(); ++index)
        {
            SILEmission& emission = lane.emissions[index];
            // A cut matters only between two vertices of a strip. The sequence cut, A, cut, cut,
            // B, cut becomes A, cut, B: the first cut has nothing before it, the fourth entry
            // repeats a cut, and the last one is removed after the loop.
            if (emission.isCut && (isPointList || kept.empty() || kept.back().isCut))
                continue;
            kept.push_back(std::move(emission));
            // The list of rounding records may be shorter than that of the emissions. An empty
            // record fills the gap, so that an index still names the same vertex in both lists.
            keptRounding.push_back(index < lane.roundedEmissions.size() ? std::move(lane.roundedEmissions[index])
                                                                        : std::map<uint32_t, SHADER_MASK>());
        }
        // One removal is enough, because the loop never keeps two cuts in a row.
        if (!kept.empty() && kept.back().isCut)
            kept.pop_back();
        lane.emissions = std::move(kept);
        // Drops the record of the cut that was just removed, which brings both lists back to the
        // same length.
        keptRounding.resize(lane.emissions.size());
        lane.roundedEmissions = std::move(keptRounding);
    }
}

// Maps each patch constant register to the channels that any phase declares for it. The masks are
// joined with OR because phases may share a register: a fork that declares x and y (3) and a join
// that declares z (4) give 7. KeepWhatLeavesAHullThread masks by this result, so a phase left out
// here would lose its outputs there.
std::map<uint32_t, uint32_t> HullPatchConstantOutputs(const CHullShader& hull)
{
    std::map<uint32_t, uint32_t> declared;
    const SHullShaderData& data = hull.GetHullData();
    const CHullControlPointPhase* controlPoints = hull.GetControlPointPhase();
    const CShaderOutputDecl* written = controlPoints ? controlPoints->GetPhaseData().patchConstantOutputs.Get() : nullptr;
    for (const uint32_t number : DeclaredNumbers(written))
        declared[number] |= static_cast<uint32_t>(written->GetMask(number));
    for (const SHullPhaseGroup* group : {&data.forks, &data.joins})
    {
        for (uint32_t index = 0; index < group->phases.Size(); ++index)
        {
            const CShaderOutputDecl* outputs = group->phases[index]->GetOutputDeclarations();
            for (uint32_t number = 0; outputs && outputs->GetCount() != 0 && number <= outputs->GetMaxNumber(); ++number)
            {
                if (outputs->IsDeclared(number))
                    declared[number] |= static_cast<uint32_t>(outputs->GetMask(number));
            }
        }
    }
    return declared;
}

// Names the word that a tessellation factor belongs in, from 2 to 7, and gives nothing for a usage
// that is no factor. Quads, triangles and lines share the words: a triangle's edges take 7, 6 and
// 5 and its inside 4, while a quad uses all six.
std::optional<uint32_t> TessellationFactorWord(SHADER_USAGE usage)
{
    switch (usage)
    {
    case SHADER_USAGE::TESS_QUAD_EDGE_U_ZERO:
    case SHADER_USAGE::TESS_TRIANGLE_EDGE_U:
    case SHADER_USAGE::TESS_LINE_DETAIL: return 7;
    case SHADER_USAGE::TESS_QUAD_EDGE_V_ZERO:
    case SHADER_USAGE::TESS_TRIANGLE_EDGE_V:
    case SHADER_USAGE::TESS_LINE_DENSITY: return 6;
    case SHADER_USAGE::TESS_QUAD_EDGE_U_ONE:
    case SHADER_USAGE::TESS_TRIANGLE_EDGE_W: return 5;
    case SHADER_USAGE::TESS_QUAD_EDGE_V_ONE:
    case SHADER_USAGE::TESS_TRIANGLE_INSIDE: return 4;
    case SHADER_USAGE::TESS_QUAD_INSIDE_U: return 3;
    case SHADER_USAGE::TESS_QUAD_INSIDE_V: return 2;
    default: return std::nullopt;
    }
}

// Each word gets a value of its own, so that factors which change places can be told apart: word 7
// gives 1.25 * 8 = 10.0 and word 2 gives 1.25 * 3 = 3.75. Both are exact as floats.
uint32_t PipelineTessellationFactor(uint32_t word)
{
    return std::bit_cast<uint32_t>(1.25F * static_cast<float>(word + 1));
}

// Applies to the IL's lanes the colour clamp that the compile state asks for, which the IL itself
// does not show. Each stage has its own switch in the state, and a client other than OpenGL leaves
// the lanes unchanged.
void ClampOpenGLColours(const CShader& shader, const SCompileState& state, std::vector<SILResult>& lanes)
{
    if (shader.GetClient() != CLIENT::OPENGL)
        return;
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    // The highest target is limited to 7, which also keeps the shift below within its range.
    const uint32_t highest = outputs && outputs->GetCount() != 0 ? std::min(outputs->GetMaxNumber(), 7u) : 0;
    // The shift builds a mask of the targets from 0 to `highest`: 2 gives (2 << 2) - 1 = 7, and 7
    // gives 255. Bits of the clamp mask above the highest declared target therefore do not switch
    // the clamp on.
    const bool clampsTargets =
        state.pixel.clampsColors != 0 && (state.pixel.colorClampMask & ((2u << highest) - 1)) != 0 && outputs;
    for (SILResult& lane : lanes)
    {
        switch (shader.GetStage())
        {
        case STAGE::VERTEX:
            if (state.vertex.clampsColors)
                SaturateOutputs(shader, lane.outputs, false);
            break;
        case STAGE::DOMAIN_SHADER:
            if (state.domain.clampsColors)
                SaturateOutputs(shader, lane.outputs, false);
            break;
        case STAGE::GEOMETRY:
            // A geometry shader's colours leave with its vertices, so each emission is clamped and
            // not the lane's own outputs.
            for (SILEmission& emission : lane.emissions)
                if (state.geometry.clampsColors)
                    SaturateOutputs(shader, emission.outputs, false);
            break;
        case STAGE::PIXEL:
            if (clampsTargets)
                SaturateOutputs(shader, lane.outputs, true);
            break;
        default: break;
        }
    }
}

} // namespace TARN::Test
