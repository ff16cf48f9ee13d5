// The runs of the IL evaluator: one invocation, the four of a quad, or the invocations of a thread group, which take turns
// from one barrier to the next.
#include "compiler/shader/shader.h"
#include "compiler/shader/shader_function.h"
#include "compiler/shader/stages/hull_shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "tests/support/il/evaluator/evaluator_values.h"

#include <tarn/shader_input_decl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace TARN
{
namespace
{

using TYPE = IL_REGISTER_TYPE;

std::vector<CShaderInstructionList*> ListsOf(const CShader& shader)
{
    std::vector<CShaderInstructionList*> lists;
    for (const CShaderFunction& function : shader.Functions())
        lists.push_back(&function.GetInstructionList());
    if (lists.empty())
        lists.push_back(&shader.GetMainList());
    return lists;
}

/// Whether a pixel shader needs the other pixels of its quad.
bool NeedsQuad(const CShader& shader, const std::vector<CShaderInstructionList*>& lists)
{
    if (shader.GetStage() != SHADER_TYPE::PIXEL)
        return false;
    for (CShaderInstructionList* list : lists)
    {
        if (!list->Expand().Succeeded())
            return false;
        for (const CShaderInstruction* instruction : list->Instructions())
        {
            if (RendezvousOf(*instruction, &shader, true) == IL_RUN_STATE::AT_QUAD_OPERATION)
                return true;
        }
    }
    return false;
}

/// The results of the invocations of a run, each with the error of the first that failed where it has none of its own.
std::vector<SILResult> Finish(std::vector<std::unique_ptr<CILInvocation>>& invocations)
{
    const auto failed = std::ranges::find_if(invocations, [](const auto& invocation) { return !invocation->Error().empty(); });
    const std::string error = failed != invocations.end() ? (*failed)->Error() : std::string();
    std::vector<SILResult> results;
    for (const auto& invocation : invocations)
    {
        results.push_back(invocation->Finish());
        if (results.back().error.empty())
            results.back().error = error;
    }
    return results;
}

/// The synchronisation flags that the barriers at which all the invocations wait have in common.
uint32_t CommonSyncFlags(const std::vector<std::unique_ptr<CILInvocation>>& invocations)
{
    uint32_t flags = UINT32_MAX;
    for (const auto& invocation : invocations)
        flags &= invocation->WaitingAt() ? invocation->WaitingAt()->GetHeader().control : 0;
    return flags;
}

/// Runs the invocations in turn until each has ended. Those that wait go on together once all have come to the same kind of
/// instruction; a quad also needs them at the same one.
std::vector<SILResult> RunTogether(std::vector<std::unique_ptr<CILInvocation>>& invocations, SILShared& shared)
{
    std::vector<IL_RUN_STATE> states(invocations.size(), IL_RUN_STATE::AT_BARRIER);
    // While some wait at a lane operation, only those go on: the others wait at a barrier or have ended.
    bool isLanePass = false;
    for (bool isFirst = true;; isFirst = false)
    {
        const auto hasFailed = [](const auto& invocation) { return !invocation->Error().empty(); };
        for (size_t index = 0; index < invocations.size() && (isFirst || std::ranges::none_of(invocations, hasFailed)); ++index)
        {
            if (states[index] != IL_RUN_STATE::FINISHED && (!isLanePass || states[index] == IL_RUN_STATE::AT_LANE_OPERATION))
                states[index] = invocations[index]->Resume();
        }
        const auto failed =
            std::ranges::find_if(invocations, [](const auto& invocation) { return !invocation->Error().empty(); });
        const bool anyWaits = std::ranges::any_of(states, [](IL_RUN_STATE state) { return state != IL_RUN_STATE::FINISHED; });
        if (failed != invocations.end() || !anyWaits)
            return Finish(invocations);
        // The lanes of a machine thread that wait at one lane operation run it together, each reading the sources of the
        // others as they were when all had come: those that wait elsewhere or have ended do not run it.
        isLanePass = std::ranges::count(states, IL_RUN_STATE::AT_LANE_OPERATION) != 0;
        if (isLanePass)
        {
            for (size_t index = 0; index < invocations.size(); ++index)
            {
                if (states[index] == IL_RUN_STATE::AT_LANE_OPERATION)
                    invocations[index]->CaptureQuadSources();
            }
            for (size_t index = 0; index < invocations.size(); ++index)
            {
                if (states[index] == IL_RUN_STATE::AT_LANE_OPERATION)
                    invocations[index]->NoteLanesRunningWith();
            }
            continue;
        }
        const CShaderInstruction* first = invocations.front()->WaitingAt();
        for (size_t index = 0; index < invocations.size(); ++index)
        {
            if (states[index] == IL_RUN_STATE::FINISHED)
                invocations[index]->Fail("an invocation ends where the others wait at a barrier or a derivative");
            else if (states[index] != states.front())
                invocations[index]->Fail("the invocations wait at a barrier and at a derivative together");
            else if (states[index] == IL_RUN_STATE::AT_QUAD_OPERATION && invocations[index]->WaitingAt() != first)
                invocations[index]->Fail("the pixels of a quad take derivatives at different instructions");
        }
        if (states.front() == IL_RUN_STATE::AT_QUAD_OPERATION)
        {
            for (const auto& invocation : invocations)
                invocation->CaptureQuadSources();
        }
        if (states.front() == IL_RUN_STATE::AT_BARRIER && shared.races)
            shared.races->PassBarrier(CommonSyncFlags(invocations));
        if (states.front() == IL_RUN_STATE::AT_BARRIER && shared.passBarrier)
            shared.passBarrier();
    }
}

/// Runs the invocations one instruction at a time, always the one that is furthest behind in program order and of those the
/// first, as the lanes of one machine thread run: every lane that runs an instruction runs it before any runs the next, the
/// lanes of a branch's first arm or of a call before the others go on, and accesses to memory land in that order. Those
/// that wait go on together once every invocation has come to a wait: the whole run at a barrier, a quad at one instruction.
std::vector<SILResult> RunInLockstep(std::vector<std::unique_ptr<CILInvocation>>& invocations)
{
    std::vector<IL_RUN_STATE> states(invocations.size(), IL_RUN_STATE::STEPPED);
    const auto waits = [](IL_RUN_STATE state) {
        return state == IL_RUN_STATE::AT_BARRIER || state == IL_RUN_STATE::AT_QUAD_OPERATION;
    };
    while (std::ranges::none_of(invocations, [](const auto& invocation) { return !invocation->Error().empty(); }))
    {
        // A lane that waits at a lane operation stands at it in program order; one that has yet to come to the same
        // instruction goes first.
        std::optional<size_t> next;
        std::vector<uint32_t> nextPoint;
        for (size_t index = 0; index < invocations.size(); ++index)
        {
            if (states[index] != IL_RUN_STATE::STEPPED && states[index] != IL_RUN_STATE::AT_LANE_OPERATION)
                continue;
            std::vector<uint32_t> point = invocations[index]->ProgramPoint();
            if (!next || point < nextPoint ||
                (point == nextPoint && states[*next] == IL_RUN_STATE::AT_LANE_OPERATION &&
                 states[index] == IL_RUN_STATE::STEPPED))
            {
                next = index;
                nextPoint = std::move(point);
            }
        }
        if (next && states[*next] == IL_RUN_STATE::AT_LANE_OPERATION)
        {
            // Every lane that waits there runs it, each reading the sources of the others as they were when all had come.
            const CShaderInstruction* at = invocations[*next]->WaitingAt();
            std::vector<size_t> running;
            for (size_t index = 0; index < invocations.size(); ++index)
            {
                if (states[index] == IL_RUN_STATE::AT_LANE_OPERATION && invocations[index]->WaitingAt() == at &&
                    invocations[index]->ProgramPoint() == nextPoint)
                    running.push_back(index);
            }
            for (const size_t index : running)
                invocations[index]->CaptureQuadSources();
            for (const size_t index : running)
                invocations[index]->NoteLanesRunningWith();
            for (const size_t index : running)
                states[index] = invocations[index]->Resume(true);
            continue;
        }
        if (next)
        {
            states[*next] = invocations[*next]->Resume(true);
            continue;
        }
        if (std::ranges::none_of(states, waits))
            break;
        for (size_t index = 0; index < invocations.size(); ++index)
        {
            CILInvocation& invocation = *invocations[index];
            if (states[index] == IL_RUN_STATE::AT_BARRIER &&
                std::ranges::any_of(states, [](IL_RUN_STATE state) { return state == IL_RUN_STATE::AT_QUAD_OPERATION; }))
                invocation.Fail("the invocations wait at a barrier and at a derivative together");
            if (states[index] != IL_RUN_STATE::AT_QUAD_OPERATION)
                continue;
            for (const CILInvocation* other : invocation.quad)
            {
                if (other->WaitingAt() == nullptr)
                    invocation.Fail("an invocation ends where the others wait at a barrier or a derivative");
                else if (other->WaitingAt() != invocation.WaitingAt())
                    invocation.Fail("the pixels of a quad take derivatives at different instructions");
            }
        }
        for (size_t index = 0; index < invocations.size(); ++index)
        {
            if (states[index] == IL_RUN_STATE::AT_QUAD_OPERATION)
                invocations[index]->CaptureQuadSources();
            if (waits(states[index]))
                states[index] = IL_RUN_STATE::STEPPED;
        }
    }
    return Finish(invocations);
}

SILValue Splat(uint32_t word)
{
    return SILValue::Splat(word);
}

/// Makes machine threads of `laneCount` lanes of the invocations, which fill them in order, a lane each.
void JoinMachineThreads(std::vector<std::unique_ptr<CILInvocation>>& invocations, uint32_t laneCount)
{
    for (size_t index = 0; laneCount != 0 && index < invocations.size(); ++index)
    {
        CILInvocation& invocation = *invocations[index];
        const size_t first = index - index % laneCount;
        for (size_t lane = first; lane < std::min(first + laneCount, invocations.size()); ++lane)
            invocation.threadLanes.push_back(invocations[lane].get());
        invocation.threadLane = static_cast<uint32_t>(index % laneCount);
        invocation.laneCount = laneCount;
    }
}

/// Adds the four invocations of the quad whose top left pixel `environment.pixel` names; `helpers` from the second on only
/// serve the first.
void AddQuad(const CShader& shader, const SILEnvironment& environment, bool helpers, SILShared& shared,
             const std::vector<CShaderInstructionList*>& lists, std::vector<std::unique_ptr<CILInvocation>>& invocations)
{
    const size_t first = invocations.size();
    for (uint32_t lane = 0; lane < 4; ++lane)
    {
        auto& invocation = invocations.emplace_back(std::make_unique<CILInvocation>(&shader, environment, shared, lists));
        invocation->quadLane = lane;
        invocation->isHelper = helpers && lane != 0;
        invocation->pixel.x += static_cast<int32_t>(lane % 2);
        invocation->pixel.y += static_cast<int32_t>(lane / 2);
        invocation->laneRegisters[{TYPE::INPUT_COVERAGE_MASK}] = Splat(environment.pixel.coverage);
    }
    for (size_t lane = first; lane < invocations.size(); ++lane)
    {
        for (size_t member = first; member < invocations.size(); ++member)
            invocations[lane]->quad.push_back(invocations[member].get());
    }
}

/// The four invocations of a quad; `helpers` from the second on only serve the first.
std::array<SILResult, 4> RunQuad(const CShader& shader, const SILEnvironment& environment, bool helpers)
{
    SILShared shared;
    shared.surfaces = environment.surfaces;
    const std::vector<CShaderInstructionList*> lists = ListsOf(shader);
    std::vector<std::unique_ptr<CILInvocation>> invocations;
    AddQuad(shader, environment, helpers, shared, lists, invocations);
    const std::vector<SILResult> results = RunTogether(invocations, shared);
    return {results[0], results[1], results[2], results[3]};
}

SILResult RunOne(const CShader* shader, const SILEnvironment& environment, const std::vector<CShaderInstructionList*>& lists)
{
    SILShared shared;
    shared.surfaces = environment.surfaces;
    std::vector<std::unique_ptr<CILInvocation>> invocations;
    auto& invocation = invocations.emplace_back(std::make_unique<CILInvocation>(shader, environment, shared, lists));
    invocation->laneRegisters[{TYPE::INPUT_COVERAGE_MASK}] = Splat(environment.pixel.coverage);
    const SILComputeGroup& group = environment.group;
    invocation->laneRegisters[{TYPE::THREAD_GROUP_ID}] = SILValue::Bits(group.id[0], group.id[1], group.id[2], 0);
    invocation->laneRegisters[{TYPE::THREAD_ID}] =
        SILValue::Bits(group.id[0] * group.size[0], group.id[1] * group.size[1], group.id[2] * group.size[2], 0);
    invocation->laneRegisters[{TYPE::THREAD_ID_IN_GROUP}] = SILValue();
    invocation->laneRegisters[{TYPE::THREAD_ID_IN_GROUP_FLAT}] = SILValue();
    return RunTogether(invocations, shared).front();
}

/// The registers that the invocations of an OpenGL control-point program share, the patch constants, channel by channel
/// as the invocations that last wrote them left them: which channels were written, and which of them float arithmetic
/// rounded.
struct SSharedPatchConstants
{
    std::map<SILRegister, SILValue> values;
    std::map<SILRegister, SHADER_MASK> written;
    std::map<SILRegister, SHADER_MASK> rounded;
};

/// Takes into `shared` the channels of the patch constants that each invocation wrote since the last barrier. Between two
/// barriers the invocations run one after another, so of two that wrote a channel the later one's holds.
void TakeSharedWrites(std::vector<std::unique_ptr<CILInvocation>>& invocations, SSharedPatchConstants& shared)
{
    for (const auto& invocation : invocations)
    {
        for (const auto& [name, write] : invocation->TakeSharedWrites())
        {
            const SILValue& value = invocation->WrittenRegisters().at(name);
            SILValue& kept = shared.values[name];
            for (const SHADER_CHANNEL channel : ChannelsOf(write.channels))
                kept.bits[ChannelIndex(channel)] = value.bits[ChannelIndex(channel)];
            shared.written[name] |= write.channels;
            shared.rounded[name] = (shared.rounded[name] & ~write.channels) | write.rounded;
        }
    }
}

/// What the invocations of an OpenGL control-point program share at a barrier: the channels of each patch constant that
/// they wrote, and the outputs of every control point, which the others read from the environment.
void ShareAtBarrier(std::vector<std::unique_ptr<CILInvocation>>& invocations, SILEnvironment& environment,
                    SSharedPatchConstants& patchConstants)
{
    TakeSharedWrites(invocations, patchConstants);
    for (uint32_t point = 0; point < invocations.size(); ++point)
    {
        for (const auto& [name, value] : patchConstants.values)
            invocations[point]->ShareChannels(name, value, patchConstants.written[name]);
        for (const auto& [name, value] : invocations[point]->WrittenRegisters())
        {
            if (name.type == TYPE::OUTPUT)
                environment.otherRegisters[{TYPE::OUTPUT_CONTROL_POINT, name.number, point}] = value;
        }
    }
}

/// Runs one phase of a hull shader for each of its instances, which `identify` tells apart, and keeps what they write. The
/// instances run one after another, but those of an OpenGL control-point program run together: they share the patch
/// constants, and meet at its barriers.
void RunPhase(CHullPhase& phase, const CHullShader& hull, uint32_t instances, SILShared& shared, SILEnvironment& environment,
              const std::function<void(CILInvocation&, uint32_t)>& identify,
              const std::function<void(const SILRegister&, const SILValue&, SHADER_MASK, SHADER_MASK, uint32_t)>& keep,
              SILResult& total, bool isTogether = false)
{
    std::vector<CShaderInstructionList*> lists = {&phase.GetMainList()};
    if (hull.GetHullData().subroutines)
        lists.push_back(hull.GetHullData().subroutines.Get());
    const auto collect = [&](const SILResult& result, uint32_t instance) {
        total.error = result.error;
        if (total.outsideRead.empty())
            total.outsideRead = result.outsideRead;
        if (total.openResult.empty())
            total.openResult = result.openResult;
        if (total.openNarrowedNaN.empty())
            total.openNarrowedNaN = result.openNarrowedNaN;
        if (total.accessBetweenWords.empty())
            total.accessBetweenWords = result.accessBetweenWords;
        total.madeSpecialFloat |= result.madeSpecialFloat;
        total.cubeFilterSlack = std::max(total.cubeFilterSlack, result.cubeFilterSlack);
        total.flushedIdentities.insert(result.flushedIdentities.begin(), result.flushedIdentities.end());
        total.exchangedExtremes.insert(result.exchangedExtremes.begin(), result.exchangedExtremes.end());
        total.convertedNaNToHalf |= result.convertedNaNToHalf;
        total.widenedNaN |= result.widenedNaN;
        total.effects.insert(total.effects.end(), result.effects.begin(), result.effects.end());
        for (const auto& [number, value] : result.outputs)
            keep({TYPE::OUTPUT, number}, value, RoundedIn(result.roundedChannels, SILRegister{TYPE::OUTPUT, number}),
                 SHADER_MASK::XYZW, instance);
        for (const auto& [name, value] : result.otherOutputs)
            keep(name, value, RoundedIn(result.roundedChannels, name), SHADER_MASK::XYZW, instance);
        for (const auto& [binding, surface] : result.surfaces)
            total.surfaces[binding] = surface;
        total.convertedHalfNaNWords = result.convertedHalfNaNWords;
        total.widenedNaNWords = result.widenedNaNWords;
        total.specialFloatWords = result.specialFloatWords;
    };
    if (isTogether)
    {
        std::vector<std::unique_ptr<CILInvocation>> invocations;
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            auto& invocation = invocations.emplace_back(std::make_unique<CILInvocation>(&phase, environment, shared, lists));
            identify(*invocation, instance);
        }
        SSharedPatchConstants patchConstants;
        shared.passBarrier = [&] { ShareAtBarrier(invocations, environment, patchConstants); };
        std::vector<SILResult> results = RunTogether(invocations, shared);
        shared.passBarrier = nullptr;
        // Each invocation's result holds whole patch constants, as it saw them; what the patch keeps is each channel as
        // the invocation that wrote it last left it, which the shared registers give once the last writes are taken in.
        TakeSharedWrites(invocations, patchConstants);
        for (SILResult& result : results)
            std::erase_if(result.otherOutputs,
                          [](const auto& output) { return output.first.type == TYPE::OUTPUT_PATCH_CONSTANT; });
        for (uint32_t instance = 0; instance < results.size() && total.error.empty(); ++instance)
            collect(results[instance], instance);
        for (const auto& [name, value] : patchConstants.values)
        {
            if (total.error.empty())
                keep(name, value, patchConstants.rounded[name], patchConstants.written[name], instances - 1);
        }
        return;
    }
    for (uint32_t instance = 0; instance < instances && total.error.empty(); ++instance)
    {
        std::vector<std::unique_ptr<CILInvocation>> invocations;
        auto& invocation = invocations.emplace_back(std::make_unique<CILInvocation>(&phase, environment, shared, lists));
        identify(*invocation, instance);
        collect(RunTogether(invocations, shared).front(), instance);
    }
}

/// Notes the rounded channels of a register, or that it has none.
void NoteRounded(std::map<SILRegister, SHADER_MASK>& rounded, const SILRegister& name, SHADER_MASK channels)
{
    if (channels != SHADER_MASK::NONE)
        rounded[name] = channels;
    else
        rounded.erase(name);
}

/// Keeps the channels of `mask` of a value, with what rounded them, in patch constant `number` of the total.
/// The channels that a patch constant of the entry holds before a phase writes them: what was never written.
SILValue UnwrittenPatchConstant(SIL_UNWRITTEN unwritten, uint32_t number)
{
    SILValue value;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        value.bits[channel] = UnwrittenWord(unwritten, {TYPE::OUTPUT, number}, channel);
    return value;
}

const SILValue& KeepPatchConstant(SILResult& total, uint32_t number, const SILValue& value, SHADER_MASK rounded, uint32_t mask,
                                  SIL_UNWRITTEN unwritten)
{
    const auto [found, isNew] = total.outputs.try_emplace(number);
    if (isNew)
        found->second = UnwrittenPatchConstant(unwritten, number);
    SILValue& kept = found->second;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if ((mask >> channel & 1) != 0)
            kept.bits[channel] = value.bits[channel];
    }
    const SILRegister name = {TYPE::OUTPUT, number};
    const SHADER_MASK taken = MaskFromBits(mask);
    NoteRounded(total.roundedChannels, name, (RoundedIn(total.roundedChannels, name) & ~taken) | (rounded & taken));
    return kept;
}

/// The control-point phase once for each output control point, then the fork phases and the join phases for each of their
/// instances. The control points come back among the other outputs, as the later phases read them; the patch constants
/// that the fork and join phases (or an OpenGL control-point program) write are the outputs.
SILResult RunHull(const CHullShader& hull, const SILEnvironment& given)
{
    SILEnvironment environment = given;
    // The control points start unwritten.
    environment.outputStarts.clear();
    SILShared shared;
    shared.surfaces = given.surfaces;
    SILResult total;
    const SHullShaderData& data = hull.GetHullData();
    // The entry takes only the channels that the fork and join phases declare: they start, the others stay unwritten.
    std::map<uint32_t, uint32_t> declaredChannels;
    for (const SHullPhaseGroup* group : {&data.forks, &data.joins})
    {
        for (uint32_t index = 0; index < group->phases.Size(); ++index)
        {
            const CShaderOutputDecl* outputs = group->phases[index]->GetOutputDeclarations();
            for (uint32_t number = 0; outputs && outputs->GetCount() != 0 && number <= outputs->GetMaxNumber(); ++number)
            {
                if (outputs->IsDeclared(number))
                    declaredChannels[number] |= static_cast<uint32_t>(outputs->GetMask(number));
            }
        }
    }
    for (const auto& [number, start] : given.outputStarts)
    {
        SILValue& kept = total.outputs[number] = UnwrittenPatchConstant(given.unwritten, number);
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if ((declaredChannels[number] >> channel & 1) != 0)
                kept.bits[channel] = start.bits[channel];
        }
        environment.otherRegisters[{TYPE::INPUT_PATCH_CONSTANT, number}] = kept;
    }
    if (CHullControlPointPhase* phase = hull.GetControlPointPhase())
    {
        RunPhase(
            *phase, hull, std::max(1u, data.outputControlPointCount), shared, environment,
            [](CILInvocation& invocation, uint32_t point) {
                invocation.laneRegisters[{TYPE::OUTPUT_CONTROL_POINT_ID}] = SILValue::Splat(point);
            },
            [&, constants = phase->GetPhaseData().patchConstantOutputs.Get()](
                const SILRegister& name, const SILValue& value, SHADER_MASK rounded, SHADER_MASK written, uint32_t point) {
                // An OpenGL program writes the patch constants too: the declared channels of each that it writes, each
                // as the control point that wrote it last left it.
                if (name.type == TYPE::OUTPUT_PATCH_CONSTANT && constants && constants->GetCount() != 0 &&
                    name.number <= constants->GetMaxNumber() && constants->IsDeclared(name.number))
                    KeepPatchConstant(total, name.number, value, rounded,
                                      static_cast<uint32_t>(constants->GetMask(name.number) & written), given.unwritten);
                if (name.type != TYPE::OUTPUT)
                    return;
                const SILRegister controlPoint = {TYPE::OUTPUT_CONTROL_POINT, name.number, point};
                total.otherOutputs[controlPoint] = environment.otherRegisters[controlPoint] = value;
                NoteRounded(total.roundedChannels, controlPoint, rounded);
                NoteRounded(environment.roundedRegisters, controlPoint, rounded);
            },
            total, phase->GetPhaseData().patchConstantOutputs && phase->GetPhaseData().patchConstantOutputs->GetCount() != 0);
    }
    // A shader without a control-point phase hands the input control points on, as the phase that the compile generates in
    // its place does.
    const CHullControlPointPhase* controlPoints = hull.GetControlPointPhase();
    const CShaderOutputDecl* inputs = hull.GetInputSignature();
    for (uint32_t point = 0;
         (!controlPoints || controlPoints->GetPhaseData().isPassThrough) && inputs && point < data.outputControlPointCount;
         ++point)
    {
        for (uint32_t number = 0; inputs->GetCount() != 0 && number <= inputs->GetMaxNumber(); ++number)
        {
            const SILRegister controlPoint = {TYPE::OUTPUT_CONTROL_POINT, number, point};
            if (inputs->IsDeclared(number))
                total.otherOutputs[controlPoint] = environment.otherRegisters[controlPoint] =
                    environment.otherRegisters[{TYPE::INPUT, number, point}];
        }
    }
    environment.outputStarts = given.outputStarts;
    for (const auto& [group, instanceId] :
         {std::pair{&data.forks, TYPE::FORK_INSTANCE_ID}, {&data.joins, TYPE::JOIN_INSTANCE_ID}})
    {
        for (uint32_t index = 0; index < group->phases.Size(); ++index)
        {
            CHullPatchConstantPhase& phase = *group->phases[index];
            // Phases share output registers channel by channel, as the tessellation factors of one side and the rest of
            // its register: each phase gives the channels that it declares, and keeps the others as earlier phases left them.
            const CShaderOutputDecl* declared = phase.GetOutputDeclarations();
            RunPhase(
                phase, hull, phase.GetPhaseData().instanceCount, shared, environment,
                [type = instanceId](CILInvocation& invocation, uint32_t instance) {
                    invocation.laneRegisters[{type}] = SILValue::Splat(instance);
                },
                [&](const SILRegister& name, const SILValue& value, SHADER_MASK rounded, SHADER_MASK, uint32_t) {
                    if (name.type != TYPE::OUTPUT)
                        return;
                    const bool isDeclared = declared && declared->GetCount() != 0 && name.number <= declared->GetMaxNumber() &&
                                            declared->IsDeclared(name.number);
                    const auto mask = isDeclared ? static_cast<uint32_t>(declared->GetMask(name.number)) : 0xFu;
                    const SILRegister input = {TYPE::INPUT_PATCH_CONSTANT, name.number};
                    environment.otherRegisters[input] =
                        KeepPatchConstant(total, name.number, value, rounded, mask, given.unwritten);
                    NoteRounded(environment.roundedRegisters, input,
                                RoundedIn(total.roundedChannels, SILRegister{TYPE::OUTPUT, name.number}));
                },
                total);
        }
    }
    total.steps = shared.steps;
    return total;
}

SILResult Reported(SILResult result)
{
    if (!result.error.empty())
        ADD_FAILURE() << "the IL cannot be evaluated: " << result.error;
    return result;
}

} // namespace

SILResult TryEvaluateIL(const CShader& shader, const SILEnvironment& environment)
{
    if (const CHullShader* hull = CHullShader::From(shader))
        return RunHull(*hull, environment);
    const std::vector<CShaderInstructionList*> lists = ListsOf(shader);
    if (NeedsQuad(shader, lists))
        return RunQuad(shader, environment, true)[0];
    return RunOne(&shader, environment, lists);
}

SILResult EvaluateIL(const CShader& shader, const SILEnvironment& environment)
{
    return Reported(TryEvaluateIL(shader, environment));
}

SILResult EvaluateIL(CShaderInstructionList& list, const SILEnvironment& environment)
{
    return Reported(RunOne(nullptr, environment, {&list}));
}

std::array<SILResult, 4> TryEvaluateILQuad(const CShader& shader, const SILEnvironment& environment)
{
    return RunQuad(shader, environment, false);
}

std::vector<SILResult> TryEvaluateILQuadsInLockstep(const CShader& shader, const std::vector<SILEnvironment>& quads)
{
    if (quads.empty())
        return {};
    SILShared shared;
    shared.surfaces = quads.front().surfaces;
    const std::vector<CShaderInstructionList*> lists = ListsOf(shader);
    std::vector<std::unique_ptr<CILInvocation>> invocations;
    for (const SILEnvironment& quad : quads)
        AddQuad(shader, quad, false, shared, lists, invocations);
    // The quads fill the lanes of the machine's pixel threads in order.
    JoinMachineThreads(invocations, quads.front().group.laneCount);
    return RunInLockstep(invocations);
}

/// The file of the system value that a compute input of the usage holds, if any.
std::optional<TYPE> ComputeSystemValueOf(SHADER_USAGE usage)
{
    switch (usage)
    {
    case SHADER_USAGE::THREAD_ID: return TYPE::THREAD_ID;
    case SHADER_USAGE::THREAD_GROUP_ID: return TYPE::THREAD_GROUP_ID;
    case SHADER_USAGE::THREAD_ID_IN_GROUP: return TYPE::THREAD_ID_IN_GROUP;
    case SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT: return TYPE::THREAD_ID_IN_GROUP_FLAT;
    default: return std::nullopt;
    }
}

/// A compute input declared with the usage of an id holds that id in each of its channels, as the file of the system value
/// does: an OpenCL kernel reads its ids so.
void GiveComputeIdInputs(const CShader& shader, CILInvocation& invocation)
{
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    for (uint32_t number = 0; inputs && inputs->GetCount() != 0 && number <= inputs->GetMaxNumber(); ++number)
    {
        if (!inputs->IsDeclared(number))
            continue;
        SILValue value;
        bool holdsIds = false;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!HasChannel(inputs->GetMask(number), g_cChannels[channel]))
                continue;
            const std::optional<TYPE> file = ComputeSystemValueOf(inputs->GetUsage(number, g_cChannels[channel]));
            if (!file)
                continue;
            value.bits[channel] = invocation.laneRegisters[{*file}].bits[channel];
            holdsIds = true;
        }
        if (holdsIds)
            invocation.laneRegisters[{TYPE::INPUT, number}] = value;
    }
}

std::vector<SILResult> TryEvaluateILGroup(const CShader& shader, const SILEnvironment& environment)
{
    const SILComputeGroup& group = environment.group;
    SILShared shared;
    shared.surfaces = environment.surfaces;
    const std::vector<CShaderInstructionList*> lists = ListsOf(shader);
    shared.races.emplace();
    std::vector<std::unique_ptr<CILInvocation>> invocations;
    for (uint32_t z = 0; z < group.size[2]; ++z)
        for (uint32_t y = 0; y < group.size[1]; ++y)
            for (uint32_t x = 0; x < group.size[0]; ++x)
            {
                auto& invocation = invocations.emplace_back(std::make_unique<CILInvocation>(&shader, environment, shared, lists));
                const uint32_t flat = (z * group.size[1] + y) * group.size[0] + x;
                invocation->groupLane = flat;
                invocation->laneRegisters[{TYPE::THREAD_ID_IN_GROUP}] = SILValue::Bits(x, y, z, 0);
                invocation->laneRegisters[{TYPE::THREAD_ID_IN_GROUP_FLAT}] = SILValue::Splat(flat);
                invocation->laneRegisters[{TYPE::THREAD_GROUP_ID}] = SILValue::Bits(group.id[0], group.id[1], group.id[2], 0);
                invocation->laneRegisters[{TYPE::THREAD_ID}] = SILValue::Bits(
                    group.id[0] * group.size[0] + x, group.id[1] * group.size[1] + y, group.id[2] * group.size[2] + z, 0);
                GiveComputeIdInputs(shader, *invocation);
            }
    // The machine's threads take the invocations in order of their flat ids.
    JoinMachineThreads(invocations, group.laneCount);
    std::vector<SILResult> results = RunTogether(invocations, shared);
    for (SILResult& result : results)
        result.race = shared.races->FirstRace();
    return results;
}

} // namespace TARN
