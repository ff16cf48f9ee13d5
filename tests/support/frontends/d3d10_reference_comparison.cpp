// Holds the IL that the front end writes against the reference of the token stream, on the inputs of the kernel check.
#include "tests/support/failed_check.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d10_reference.h"

#include "tests/support/kernel/kernel_check.h"
#include "tests/support/kernel/kernel_programs.h"

namespace TARN::Test
{
namespace
{

/// A thread group may have up to 1024 invocations, so each may take fewer steps than alone.
constexpr uint32_t g_cStepsPerInvocation = 200'000;
constexpr uint32_t g_cDrawsPerForm = 3;

/// Why a run of the IL tells nothing about the front end, or empty.
std::string Unusable(const std::vector<SILResult>& results)
{
    for (const SILResult& result : results)
    {
        if (!result.error.empty())
            return "the IL cannot be evaluated: " + result.error;
        if (!result.outsideRead.empty() || !result.openResult.empty() || !result.race.empty())
            return "every draw reads outside a surface, races or meets a result that the IL leaves open";
    }
    return results.empty() ? "no lanes" : "";
}

uint32_t CountCompared(const std::vector<SILResult>& results)
{
    uint32_t count = 0;
    for (const SILResult& result : results)
    {
        count += static_cast<uint32_t>(result.outputs.size());
        for (const SILEmission& emission : result.emissions)
            count += static_cast<uint32_t>(emission.outputs.size());
    }
    if (!results.empty())
        for (const auto& [binding, surface] : results[0].surfaces)
            if (binding.type != IL_REGISTER_TYPE::SHARED_MEMORY)
                count += static_cast<uint32_t>(surface.words.size() + surface.texels.size());
    return count;
}

/// The kernel check's names, with the reference in the machine's place.
/// How many units in the last place a float result may differ by: none, unless the shader computes with functions whose
/// precision is the implementation's, a level of detail among them, whose logarithm two equal forms round apart.
uint32_t ToleranceOf(const CShader& il)
{
    return UsesMathFunctions(il) ? 4 : 0;
}

std::string AsReference(std::string difference)
{
    for (size_t at = difference.find("the machine"); at != std::string::npos; at = difference.find("the machine", at))
        difference.replace(at, 11, "the reference");
    return difference;
}

} // namespace

SReferenceComparison CompareWithD3D10Reference(const SD3D10Shader& shader, uint32_t seed, bool drawsEdgeValues,
                                               const std::vector<SRangedRegister>& rangedRegisters)
{
    SKernelCheck form;
    form.seed = seed;
    form.drawsEdgeValues = drawsEdgeValues;
    form.rangedRegisters = rangedRegisters;
    return CompareWithD3D10Reference(shader, form);
}

SReferenceComparison CompareWithD3D10Reference(const SD3D10Shader& shader, const SKernelCheck& form)
{
    SReferenceComparison comparison;
    const CD3D10Driver driver(RENDER_CORE_FAMILY::LOOM_C);
    CD3D10ShaderObject object;
    ClearFailedCheck();
    if (!driver.Translate(shader, object).Succeeded())
    {
        comparison.difference = "not translated: " + DescribeFailedCheck(GetFirstFailedCheck());
        return comparison;
    }
    const CShader& il = object.GetShader();
    std::string reason;
    for (const bool drawsIntegers : {false, true})
    {
        for (uint32_t draw = 0; draw < g_cDrawsPerForm; ++draw)
        {
            SKernelCheck check = form;
            check.seed = form.seed + draw;
            check.drawsIntegers = drawsIntegers;
            check.stepLimit = g_cStepsPerInvocation;
            const std::vector<SILEnvironment> lanes = DrawInputs(il, check);
            const std::vector<SILResult> expected = EvaluateLanes(il, lanes);
            if (reason = Unusable(expected); !reason.empty())
                continue;
            const std::vector<SILResult> actual =
                EvaluateD3D10Reference(shader.tokens, lanes, il.GetBindingInfo().stageLayout.interfaceConstantBufferOffset);
            if (!actual.empty() && !actual[0].error.empty())
            {
                comparison.difference = actual[0].error;
                return comparison;
            }
            comparison.invocations = static_cast<uint32_t>(expected.size());
            comparison.comparedValues = CountCompared(expected);
            comparison.difference = AsReference(FindFirstDifference(expected, actual, ToleranceOf(il)));
            comparison.outcome =
                comparison.difference.empty() ? SReferenceComparison::OUTCOME::SAME : SReferenceComparison::OUTCOME::DIFFERENT;
            return comparison;
        }
    }
    comparison.difference = reason;
    return comparison;
}

} // namespace TARN::Test
