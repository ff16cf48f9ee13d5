#include "compiler/shader/stages/hull/hull_factor_checks.h"

#include "compiler/shader/stages/hull_shader.h"
#include "il/output_decl.h"

#include <tarn/shader_channel.h>

#include <vector>

namespace TARN
{
namespace
{

bool IsCheckedPartitioning(TESSELLATOR_PARTITIONING_TYPE partitioning)
{
    return partitioning == TESSELLATOR_PARTITIONING_TYPE::INTEGER ||
           partitioning == TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_ODD ||
           partitioning == TESSELLATOR_PARTITIONING_TYPE::FRACTIONAL_EVEN;
}

/// A phase that writes tessellation factors, and where it keeps each of them.
struct SFactorWriter
{
    const CHullPatchConstantPhase* phase = nullptr;
    bool isJoin = false;
    std::array<uint32_t, SFactorCheckPlan::g_cPositions> registers = {};
    std::array<uint32_t, SFactorCheckPlan::g_cPositions> channels = {};
};

/// Whether the phase writes any factor; the factors go to `writer`.
bool FindFactors(const CHullPatchConstantPhase& phase, SFactorWriter& writer)
{
    writer.registers.fill(SFactorCheckPlan::g_cNone);
    const CShaderOutputDecl* outputs = phase.GetOutputDeclarations();
    if (!outputs || outputs->GetCount() == 0)
        return false;
    bool writes = false;
    for (uint32_t number = 0; number <= outputs->GetMaxNumber(); ++number)
    {
        for (uint32_t channel = 0; outputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
        {
            const std::optional<uint32_t> position = GetTessFactorPosition(outputs->GetUsage(number, g_cChannels[channel]));
            if (!position)
                continue;
            writer.registers[*position] = number;
            writer.channels[*position] = channel;
            writes = true;
        }
    }
    return writes;
}

} // namespace

std::optional<uint32_t> GetTessFactorPosition(SHADER_USAGE usage)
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

bool ChecksTessFactors(const SHardwareWorkarounds& workarounds, TESSELLATOR_DOMAIN_TYPE domain,
                       TESSELLATOR_PARTITIONING_TYPE partitioning)
{
    return workarounds.Has(WORKAROUND::CHECK_TESS_FACTORS) &&
           (domain == TESSELLATOR_DOMAIN_TYPE::QUAD || domain == TESSELLATOR_DOMAIN_TYPE::TRIANGLE) &&
           IsCheckedPartitioning(partitioning);
}

bool WritesTessFactors(const CHullPatchConstantPhase& phase)
{
    SFactorWriter writer;
    return FindFactors(phase, writer);
}

SFactorCheckPlan PlanFactorChecks(const CHullShader& hull, const SHardwareWorkarounds& workarounds)
{
    SFactorCheckPlan plan;
    const SHullShaderData& data = hull.GetHullData();
    if (!ChecksTessFactors(workarounds, data.domain, data.partitioning))
        return plan;
    // The fork phases run before the join phases, each group in its order.
    std::vector<SFactorWriter> writers;
    for (const SHullPhaseGroup* group : {&data.forks, &data.joins})
    {
        for (uint32_t index = 0; index < group->phases.Size(); ++index)
        {
            const CHullPatchConstantPhase* phase = group->phases.GetAt(index).Get();
            SFactorWriter writer = {.phase = phase, .isJoin = group == &data.joins};
            if (phase && FindFactors(*phase, writer))
                writers.push_back(writer);
        }
    }
    if (writers.size() < 2)
        return plan;
    SFactorWriter last = writers.back();
    // One thread runs every phase of its patch in turn. Where the phases spread over threads, only a join phase behind a
    // barrier sees what the fork phases wrote; other phases of its own kind may run beside it. (Phases of one kind that
    // write factors are merged where they can be: see the phase merger.) A join phase of several instances that runs on
    // more than one thread checks the same factors on each and writes the same flag.
    const bool isOneThread = hull.IsControlPointPhaseShort() || data.patchConstantThreadCount <= 1;
    if (!isOneThread)
    {
        bool areOthersForks = true;
        for (uint32_t index = 0; index + 1 < writers.size(); ++index)
            areOthersForks = areOthersForks && !writers[index].isJoin;
        if (!areOthersForks)
            return plan;
        // Where only fork phases write factors, a join phase that writes none checks them all: the last one that runs.
        if (!last.isJoin)
        {
            for (uint32_t index = data.joins.phases.Size(); index-- > 0 && !last.isJoin;)
            {
                const CHullPatchConstantPhase* join = data.joins.phases.GetAt(index).Get();
                if (join && !join->IsEmptyPhase())
                    last = {.phase = join, .isJoin = true};
            }
            if (!last.isJoin)
                return plan;
            last.registers.fill(SFactorCheckPlan::g_cNone);
            writers.push_back(last);
        }
        plan.needsBarrier = true;
    }
    plan.checker = last.phase;
    // A later phase's write of a factor replaces an earlier one's; the checker's own factors are its own.
    for (uint32_t index = 0; index + 1 < writers.size(); ++index)
    {
        for (uint32_t position = 0; position < SFactorCheckPlan::g_cPositions; ++position)
        {
            if (writers[index].registers[position] == SFactorCheckPlan::g_cNone ||
                last.registers[position] != SFactorCheckPlan::g_cNone)
                continue;
            plan.registers[position] = writers[index].registers[position];
            plan.channels[position] = writers[index].channels[position];
        }
    }
    return plan;
}

} // namespace TARN
