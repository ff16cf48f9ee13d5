// The programs of a checked shader and their evaluation: pixel lanes by quads, compute lanes as one thread group.
#include "tests/support/kernel/kernel_programs.h"
#include "tests/support/il/evaluator/evaluator_values.h"
#include "tests/support/kernel/kernel_inputs.h"

#include "compiler/shader/shader_function.h"
#include "compiler/shader/stages/hull_shader.h"
#include "il/instruction_list.h"

#include <algorithm>

namespace TARN::Test
{
namespace
{

using TYPE = IL_REGISTER_TYPE;
using STAGE = SHADER_TYPE;

} // namespace

std::vector<SILResult> EvaluateWithZerosUnwritten(const CShader& shader, std::vector<SILEnvironment> lanes)
{
    for (SILEnvironment& lane : lanes)
        lane.unwritten = SIL_UNWRITTEN::ZEROS;
    return EvaluateLanes(shader, lanes);
}

std::vector<SILResult> EvaluateLanes(const CShader& shader, const std::vector<SILEnvironment>& lanes)
{
    std::vector<SILResult> results;
    if (shader.GetStage() == STAGE::COMPUTE && !lanes.empty())
    {
        SILEnvironment group = lanes.front();
        group.group.size = GroupSize(shader, static_cast<uint32_t>(lanes.size()));
        return TryEvaluateILGroup(shader, group);
    }
    // The quads of a pixel thread run together and write one memory, their accesses landing in the order of the machine's
    // lanes, which the IL leaves free. A lane past the last whole quad runs alone, and sees the views as the quads left them.
    // The check's lanes are those of one machine thread, so that a shader that reads other lanes reads them.
    if (shader.GetStage() == STAGE::PIXEL && lanes.size() >= 4)
    {
        std::vector<SILEnvironment> quads;
        for (size_t lane = 0; lane + 4 <= lanes.size(); lane += 4)
            quads.push_back(lanes[lane]);
        if (lanes.size() % 4 == 0 && ReadsLanes(shader))
        {
            for (SILEnvironment& quad : quads)
                quad.group.laneCount = static_cast<uint32_t>(lanes.size());
        }
        results = TryEvaluateILQuadsInLockstep(shader, quads);
    }
    // The vertices, primitives, points and patches of the other stages run one after another and write one memory: each
    // starts from the views as the one before left them, and each result holds them as the last left them.
    if (shader.GetStage() != STAGE::PIXEL)
    {
        std::map<SILBinding, SILSurface> views;
        for (const SILEnvironment& lane : lanes)
        {
            SILEnvironment patch = lane;
            for (const auto& [binding, surface] : views)
                patch.surfaces[binding] = surface;
            results.push_back(TryEvaluateIL(shader, patch));
            for (const auto& [binding, surface] : results.back().surfaces)
            {
                if (binding.type == TYPE::UAV)
                    views[binding] = surface;
            }
        }
        for (SILResult& result : results)
        {
            for (const auto& [binding, surface] : views)
                result.surfaces[binding] = surface;
        }
        return results;
    }
    const std::map<SILBinding, SILSurface> views =
        results.empty() ? std::map<SILBinding, SILSurface>() : results.front().surfaces;
    for (size_t lane = results.size(); lane < lanes.size(); ++lane)
    {
        results.push_back(TryEvaluateIL(shader, lanes[lane]));
        for (const auto& [binding, surface] : views)
        {
            if (binding.type == TYPE::UAV)
                results.back().surfaces[binding] = surface;
        }
    }
    return results;
}

std::vector<const CShader*> TranslatedPrograms(const CShader& shader)
{
    std::vector<const CShader*> programs;
    if (const CHullShader* hull = CHullShader::From(shader))
    {
        (void)hull->ForEachPhase([&](const CShader& phase) {
            programs.push_back(&phase);
            return ErrorCode::Ok();
        });
    }
    else
        programs.push_back(&shader);
    return programs;
}

CShaderInstructionList* SharedSubroutines(const CShader& shader)
{
    const CHullShader* hull = CHullShader::From(shader);
    return hull ? hull->GetHullData().subroutines.Get() : nullptr;
}

bool ProgramHasInstruction(const CShader& program, const std::function<bool(const CShaderInstruction&)>& holds,
                           CShaderInstructionList* sharedSubroutines)
{
    std::vector<CShaderInstructionList*> lists;
    for (const CShaderFunction& function : program.Functions())
        lists.push_back(&function.GetInstructionList());
    if (lists.empty())
        lists.push_back(&program.GetMainList());
    if (sharedSubroutines)
        lists.push_back(sharedSubroutines);
    for (CShaderInstructionList* list : lists)
    {
        if (!list->Expand().Succeeded())
            return true;
        for (const CShaderInstruction* instruction : list->Instructions())
        {
            if (holds(*instruction))
                return true;
        }
    }
    return false;
}

bool HasInstruction(const CShader& shader, const std::function<bool(const CShaderInstruction&)>& holds)
{
    CShaderInstructionList* subroutines = SharedSubroutines(shader);
    return std::ranges::any_of(TranslatedPrograms(shader),
                               [&](const CShader* program) { return ProgramHasInstruction(*program, holds, subroutines); });
}

bool UsesAnyOf(const CShader& shader, std::span<const IL_OPCODE> opcodes)
{
    return HasInstruction(
        shader, [&](const CShaderInstruction& instruction) { return std::ranges::count(opcodes, instruction.GetOpcode()) != 0; });
}

bool ReadsLanes(const CShader& shader)
{
    return HasInstruction(shader, [](const CShaderInstruction& instruction) {
        const IL_OPCODE opcode = instruction.GetOpcode();
        return IsLaneOperation(opcode) || opcode == IL_OPCODE::LANE_COUNT || opcode == IL_OPCODE::LANE_ID;
    });
}

} // namespace TARN::Test
