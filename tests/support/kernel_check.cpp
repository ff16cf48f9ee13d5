#include "tests/support/kernel_check.h"
#include "tests/support/kernel_compile.h"
#include "tests/support/kernel_inputs.h"

#include "tests/support/native/kernel_printer.h"

#include "compiler/output/delete_output.h"
#include "compiler/output/stage_entries.h"
#include "compiler/shader/constant_push_table.h"
#include "compiler/shader/shader_function.h"
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull/hull_phase.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/options.h"
#include "drivers/stage_drivers.h"
#include "frontends/d3d10/shader_entries.h"
#include "frontends/opengl/shader_preparation.h"
#include "frontends/opengl/state_translation.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/output_decl.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/frontends/d3d9_translation.h"
#include "tests/support/il/il_names.h"
#include "tests/support/il/il_text.h"
#include "tests/support/native/kernel_printer.h"
#include "translate/stages/simd_stage_translator.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

namespace TARN::Test
{
namespace
{

using TYPE = IL_REGISTER_TYPE;
using STAGE = SHADER_TYPE;
/// The samples that a sample mask can name.
constexpr uint32_t g_cSampleMaskBits = 0xFFFF;
/// How many draws of inputs a check tries, before those of a further form, when the IL has no result under them or reads
/// outside: floats and integers, then both above zero, then both again from other seeds.
constexpr uint32_t g_cPlainDrawAttempts = 6;
/// What a further draw of inputs changes, after the plain ones.
enum class DRAW_FORM : uint8_t
{
    UNIT_FLOATS,  ///< floats in the unit range, as texture coordinates are
    SECOND_GROUP, ///< integers, for a compute shader's second thread group
    LONG_BUFFERS, ///< integers, above zero, and buffers with elements for several rounds of the lanes
};
constexpr DRAW_FORM g_cFurtherDraws[] = {DRAW_FORM::UNIT_FLOATS,  DRAW_FORM::UNIT_FLOATS,  DRAW_FORM::SECOND_GROUP,
                                         DRAW_FORM::SECOND_GROUP, DRAW_FORM::LONG_BUFFERS, DRAW_FORM::LONG_BUFFERS};
constexpr uint32_t g_cInputDrawAttempts = g_cPlainDrawAttempts + std::size(g_cFurtherDraws);
/// The share of the step limit that a further draw gets: inputs that give a result give it soon.
constexpr uint32_t g_cRedrawStepShare = 16;

std::string Describe(uint32_t word)
{
    std::ostringstream text;
    text << "0x" << std::hex << word << std::dec << " (" << std::bit_cast<float>(word) << ')';
    return text.str();
}

/// Floats that lie within `tolerance` units in the last place. Small integers are denormal floats and stay exact.
bool AreClose(uint32_t expected, uint32_t actual, uint32_t tolerance)
{
    if (expected == actual)
        return true;
    const float left = std::bit_cast<float>(expected);
    const float right = std::bit_cast<float>(actual);
    if (std::isnan(left) && std::isnan(right))
        return true;
    if (tolerance == 0 || !std::isnormal(left) || !std::isnormal(right) || std::signbit(left) != std::signbit(right))
        return false;
    const uint32_t distance = expected > actual ? expected - actual : actual - expected;
    return distance <= tolerance;
}

std::string CompareValues(const std::string& name, const SILValue& expected, const SILValue& actual, uint32_t tolerance)
{
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if (!AreClose(expected.bits[channel], actual.bits[channel], tolerance))
            return name + "." + "xyzw"[channel] + ": the IL gives " + Describe(expected.bits[channel]) + ", the machine " +
                   Describe(actual.bits[channel]);
    }
    return {};
}

template <typename Key>
std::string CompareMaps(const std::string& what, const std::map<Key, SILValue>& expected, const std::map<Key, SILValue>& actual,
                        uint32_t tolerance, const std::function<std::string(const Key&)>& nameOf)
{
    for (const auto& [key, value] : expected)
    {
        const auto found = actual.find(key);
        if (found == actual.end())
            return what + nameOf(key) + " is not written by the machine";
        if (std::string difference = CompareValues(what + nameOf(key), value, found->second, tolerance); !difference.empty())
            return difference;
    }
    for (const auto& [key, value] : actual)
    {
        if (!expected.contains(key))
            return what + nameOf(key) + " is written by the machine only";
    }
    return {};
}

std::string CompareSurfaces(const std::map<SILBinding, SILSurface>& expected, const std::map<SILBinding, SILSurface>& actual)
{
    for (const auto& [binding, surface] : expected)
    {
        // A thread group's shared memory ends with the group: what it holds then leaves the shader nowhere.
        if (binding.type == TYPE::SHARED_MEMORY)
            continue;
        std::ostringstream name;
        name << binding;
        const auto found = actual.find(binding);
        if (found == actual.end())
            return name.str() + " is not written by the machine";
        const SILSurface& other = found->second;
        for (size_t word = 0; word < surface.words.size(); ++word)
        {
            if (word >= other.words.size() || surface.words[word] != other.words[word])
                return name.str() + " word " + std::to_string(word) + ": the IL gives " + Describe(surface.words[word]) +
                       ", the machine " + (word < other.words.size() ? Describe(other.words[word]) : "nothing");
        }
        for (size_t texel = 0; texel < surface.texels.size(); ++texel)
        {
            if (std::string difference = CompareValues(name.str() + " texel " + std::to_string(texel), surface.texels[texel],
                                                       texel < other.texels.size() ? other.texels[texel] : SILValue(), 0);
                !difference.empty())
                return difference;
        }
        if (surface.counter != other.counter)
            return name.str() + " counter: the IL gives " + std::to_string(surface.counter) + ", the machine " +
                   std::to_string(other.counter);
    }
    return {};
}

std::string CompareLane(const SILResult& expected, const SILResult& actual, uint32_t tolerance)
{
    if (!actual.error.empty())
        return "the machine stops: " + actual.error;
    if (expected.isDiscarded != actual.isDiscarded)
        return expected.isDiscarded ? "the IL discards the pixel, the machine keeps it" : "the machine discards the pixel";
    if (expected.isDiscarded)
        return {};
    const std::function<std::string(const uint32_t&)> outputName = [](const uint32_t& number) {
        return "o" + std::to_string(number);
    };
    const std::function<std::string(const SILRegister&)> registerName = [](const SILRegister& name) {
        return NameIn(RegisterNames(), name.type) + std::to_string(name.number);
    };
    if (std::string difference = CompareMaps("", expected.outputs, actual.outputs, tolerance, outputName); !difference.empty())
        return difference;
    if (std::string difference = CompareMaps("", expected.otherOutputs, actual.otherOutputs, tolerance, registerName);
        !difference.empty())
        return difference;
    if (expected.emissions.size() != actual.emissions.size())
        return "the IL emits " + std::to_string(expected.emissions.size()) + " vertices and cuts, the machine " +
               std::to_string(actual.emissions.size());
    for (size_t index = 0; index < expected.emissions.size(); ++index)
    {
        const SILEmission& left = expected.emissions[index];
        const SILEmission& right = actual.emissions[index];
        const std::string what = "emission " + std::to_string(index) + " ";
        if (left.stream != right.stream || left.isCut != right.isCut)
            return what + "differs in its stream or kind";
        if (std::string difference = CompareMaps(what, left.outputs, right.outputs, tolerance, outputName); !difference.empty())
            return difference;
    }
    return CompareSurfaces(expected.surfaces, actual.surfaces);
}

/// Clears the channels of each output that the shader does not declare: the IL writes whole registers, but only the declared
/// channels leave the shader, as a depth leaves in x alone.
void KeepDeclaredChannels(const CShader& shader, std::vector<SILResult>& lanes)
{
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    std::vector<std::map<uint32_t, SILValue>*> vertices;
    for (SILResult& lane : lanes)
    {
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

/// Leaves of a hull shader's lanes what its patch's output entry holds: the declared channels of the patch constants that the
/// fork and join phases declare, and of the output control points; a declared one that nothing wrote holds 0. The compile
/// prepares the shader in place, so this reads the declarations as the compile left them.
void KeepWhatLeavesAHullThread(const CHullShader& hull, std::vector<SILResult>& lanes)
{
    const std::map<uint32_t, uint32_t> constants = HullPatchConstantOutputs(hull);
    const CHullControlPointPhase* phase = hull.GetControlPointPhase();
    const CShaderOutputDecl* outputs = phase ? phase->GetOutputDeclarations() : nullptr;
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
            kept[number] = masked(lane.outputs[number], mask);
        lane.outputs = std::move(kept);
        std::map<SILRegister, SILValue> points;
        for (uint32_t point = 0; outputs && point < hull.GetHullData().outputControlPointCount; ++point)
        {
            for (uint32_t number = 0; outputs->GetCount() != 0 && number <= outputs->GetMaxNumber(); ++number)
            {
                const SILRegister name = {TYPE::OUTPUT_CONTROL_POINT, number, point};
                if (outputs->IsDeclared(number))
                    points[name] = masked(lane.otherOutputs[name], static_cast<uint32_t>(outputs->GetMask(number)));
            }
        }
        lane.otherOutputs = std::move(points);
    }
}

/// The channels of the patch constants that an OpenGL control-point program writes, as (register, channel); none where it
/// writes one at a run-time index, which may reach any of them.
std::optional<std::set<std::pair<uint32_t, uint32_t>>> WrittenPatchConstantChannels(const CHullControlPointPhase& phase)
{
    std::set<std::pair<uint32_t, uint32_t>> written;
    std::vector<const CShaderInstructionList*> lists;
    for (const CShaderFunction& function : phase.Functions())
        lists.push_back(&function.GetInstructionList());
    if (lists.empty())
        lists.push_back(&phase.GetMainList());
    for (const CShaderInstructionList* list : lists)
    {
        for (uint32_t index = 0; index < list->GetCount(); ++index)
        {
            const CShaderInstruction* instruction = list->GetAt(index);
            for (uint32_t destination = 0; instruction && destination < instruction->GetNumDestinations(); ++destination)
            {
                const SShaderDestinationRegisterToken& token = instruction->GetDestinationRegister(destination);
                if (token.type != TYPE::OUTPUT_PATCH_CONSTANT)
                    continue;
                if (token.hasIndirectRegister)
                    return std::nullopt;
                for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                {
                    if (token.Writes(static_cast<SHADER_CHANNEL>(channel)))
                        written.insert({token.number, channel});
                }
            }
        }
    }
    return written;
}

/// Where an OpenGL hull's key asks for the pipeline's tessellation factors, the patch constants that the factors map to
/// start with them: the channels that the program never writes hold them.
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
            if (const std::optional<uint32_t> word =
                    TessellationFactorWord(constants->GetUsage(number, static_cast<SHADER_CHANNEL>(channel))))
                sources[*word] = {number, channel};
        }
    }
    for (const auto& [word, source] : sources)
    {
        if (!written || written->contains(source))
            continue;
        for (SILResult& lane : lanes)
            lane.outputs[source.first].bits[source.second] = PipelineTessellationFactor(word);
    }
}

/// Leaves of a geometry shader's lanes what reaches the rest of the pipeline: the vertices it emitted, and the cuts that end a
/// strip after a vertex and before another. Its outputs leave only through its vertices, a cut with no vertex before it ends
/// nothing, and the end of the thread ends its last strip.
void KeepWhatLeavesAGeometryThread(std::vector<SILResult>& lanes)
{
    for (SILResult& lane : lanes)
    {
        lane.outputs.clear();
        std::vector<SILEmission> kept;
        for (SILEmission& emission : lane.emissions)
        {
            if (!emission.isCut || (!kept.empty() && !kept.back().isCut))
                kept.push_back(std::move(emission));
        }
        if (!kept.empty() && kept.back().isCut)
            kept.pop_back();
        lane.emissions = std::move(kept);
    }
}

} // namespace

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

uint32_t PipelineTessellationFactor(uint32_t word)
{
    return std::bit_cast<uint32_t>(1.25F * static_cast<float>(word + 1));
}

SCheckedShader SCheckedShader::FromD3D10(SD3D10Shader shader)
{
    SCheckedShader checked;
    checked.form = FORM::D3D10_TOKENS;
    checked.stage = shader.GetStage();
    checked.d3d10 = std::move(shader);
    return checked;
}

SCheckedShader SCheckedShader::FromD3D9(std::vector<uint32_t> tokens)
{
    SCheckedShader checked;
    checked.form = FORM::D3D9_TOKENS;
    checked.stage = !tokens.empty() && (tokens[0] >> 16) == 0xFFFF ? STAGE::PIXEL : STAGE::VERTEX;
    checked.d3d9 = std::move(tokens);
    return checked;
}

SCheckedShader SCheckedShader::FromIL(SHADER_TYPE stage, std::function<ErrorCode(CShader&)> build)
{
    SCheckedShader checked;
    checked.form = FORM::IL;
    checked.stage = stage;
    checked.build = std::move(build);
    return checked;
}

SCheckedShader SCheckedShader::FromOpenGL(SHADER_TYPE stage, std::string program,
                                          std::function<void(const COwnedPtr<s_shader>&)> declare, SOpenGLStates states)
{
    SCheckedShader checked;
    checked.form = FORM::OPENGL;
    checked.stage = stage;
    checked.openGLProgram = std::move(program);
    checked.openGLDeclare = std::move(declare);
    checked.openGLStates = states;
    return checked;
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
    if (shader.GetStage() == STAGE::PIXEL && lanes.size() >= 4)
    {
        std::vector<SILEnvironment> quads;
        for (size_t lane = 0; lane + 4 <= lanes.size(); lane += 4)
            quads.push_back(lanes[lane]);
        results = TryEvaluateILQuadsInLockstep(shader, quads);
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

/// Whether an instruction of the shader answers `holds`; a list that cannot be expanded counts as holding one.
/// The programs that a compile translates: a hull shader's phases, or the shader itself.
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

/// The subroutines that a hull shader keeps apart from its phases until the compile appends them to the phases that call
/// them; null for other shaders.
CShaderInstructionList* SharedSubroutines(const CShader& shader)
{
    const CHullShader* hull = CHullShader::From(shader);
    return hull ? hull->GetHullData().subroutines.Get() : nullptr;
}

/// Whether an instruction of the one program holds, its functions' lists or else its main list, and the subroutines that
/// it shares with other programs; a list that cannot be expanded counts as holding one.
bool ProgramHasInstruction(const CShader& program, const std::function<bool(const CShaderInstruction&)>& holds,
                           CShaderInstructionList* sharedSubroutines = nullptr)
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

/// What keeps a draw of inputs from checking a kernel, the worst last.
enum class DRAW_FAULT : uint8_t
{
    NONE,
    READS_OUTSIDE, ///< a lane reads outside a surface or a constant buffer
    NO_RESULT,     ///< a lane of the IL has no result
};

DRAW_FAULT DrawFault(const std::vector<SILResult>& lanes)
{
    if (std::ranges::any_of(lanes, [](const SILResult& lane) { return !lane.error.empty(); }))
        return DRAW_FAULT::NO_RESULT;
    if (std::ranges::any_of(lanes, [](const SILResult& lane) { return !lane.outsideRead.empty(); }))
        return DRAW_FAULT::READS_OUTSIDE;
    return DRAW_FAULT::NONE;
}

/// Whether the compile may turn a quotient into a product with the divisor's reciprocal: a float divide that is not marked
/// precise, in a program whose options allow it. The options are those that the compile at `level` builds; the option does
/// not depend on the translation path.
bool DividesByReciprocal(const CShader& shader, OPTIMIZER_LEVEL level)
{
    CShaderInstructionList* subroutines = SharedSubroutines(shader);
    return std::ranges::any_of(TranslatedPrograms(shader), [&](const CShader* program) {
        SOptionTable options = program->GetOptions();
        if (!options.isBuilt && program->GetTarget())
            BuildOptionTable(*program->GetTarget(),
                             {program->GetStage(), level, false, program->GetProgramData().isRefactoringForbidden},
                             program->GetStageOverrides(), options);
        return options.IsOn(OPTION::DIVIDE_BY_RECIPROCAL) && ProgramHasInstruction(
                                                                 *program,
                                                                 [](const CShaderInstruction& instruction) {
                                                                     return instruction.GetOpcode() == IL_OPCODE::DIV_F32 &&
                                                                            !instruction.GetHeader().precise;
                                                                 },
                                                                 subroutines);
    });
}

bool TakesRoundingLiberties(const CShader& shader)
{
    return HasInstruction(shader, [](const CShaderInstruction& instruction) {
        using enum IL_OPCODE;
        constexpr IL_OPCODE fusable[] = {MAD_F32, DOT2_F32, DOT3_F32, DOT4_F32, DOT_HOMOGENEOUS_F32};
        if (std::ranges::find(fusable, instruction.GetOpcode()) != std::end(fusable))
            return true;
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            if (instruction.GetDestinationRegister(index).precision == IL_PRECISION::BITS_16)
                return true;
        }
        return false;
    });
}

/// Whether the compile has the option on: a hull shader's phases are compiled with options of their own, any of which may
/// have it.
bool IsOptionOn(const CShader& shader, OPTION option)
{
    if (const CHullShader* hull = CHullShader::From(shader))
        return !hull->ForEachPhase([&](const CHullPhase& phase) {
                        return phase.GetOptions().IsOn(option) ? ErrorCode::Failed() : ErrorCode::Ok();
                    })
                    .Succeeded();
    return shader.GetOptions().IsOn(option);
}

/// Whether the compile may ignore the sign of a zero.
bool IgnoresSignedZeros(const CShader& shader)
{
    return IsOptionOn(shader, OPTION::IGNORE_SIGNED_ZEROS);
}

/// Whether the IL has float products or sums, which a compile that may reassociate them rounds otherwise, each rewrite by a
/// unit in the last place or so, as the math functions may.
bool HasReassociableFloats(const CShader& shader)
{
    using enum IL_OPCODE;
    constexpr IL_OPCODE reassociable[] = {ADD_F32, MUL_F32};
    return UsesAnyOf(shader, reassociable);
}

/// Makes every negative zero a positive one, in whatever leaves the lanes: a compile that may ignore the sign of a zero
/// (an addition of zero folded away, a product with zero taken as zero) may give either.
void ForgetZeroSigns(std::vector<SILResult>& lanes)
{
    constexpr uint32_t negativeZero = 0x80000000u;
    const auto forget = [](uint32_t& bits) {
        if (bits == negativeZero)
            bits = 0;
    };
    const auto forgetValue = [&](SILValue& value) { std::ranges::for_each(value.bits, forget); };
    for (SILResult& lane : lanes)
    {
        for (auto& [number, value] : lane.outputs)
            forgetValue(value);
        for (auto& [name, value] : lane.otherOutputs)
            forgetValue(value);
        for (SILEmission& emission : lane.emissions)
        {
            for (auto& [number, value] : emission.outputs)
                forgetValue(value);
        }
        for (auto& [binding, surface] : lane.surfaces)
        {
            std::ranges::for_each(surface.texels, forgetValue);
            std::ranges::for_each(surface.words, forget);
        }
    }
}

/// Where the IL made an infinity or a NaN, gives each result that it left infinite or NaN the machine's value: a compile that
/// assumes finite math (x * 0 taken as 0, x - x as 0) promises nothing for them.
void AcceptAnyForSpecialFloats(std::vector<SILResult>& expected, const std::vector<SILResult>& actual)
{
    const auto accept = [](SILValue& value, const SILValue& found) {
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!std::isfinite(value.Float(channel)))
                value.bits[channel] = found.bits[channel];
        }
    };
    const auto acceptMap = [&](auto& values, const auto& found) {
        for (auto& [key, value] : values)
        {
            if (const auto match = found.find(key); match != found.end())
                accept(value, match->second);
        }
    };
    for (size_t lane = 0; lane < expected.size() && lane < actual.size(); ++lane)
    {
        SILResult& given = expected[lane];
        const SILResult& found = actual[lane];
        if (!given.madeSpecialFloat)
            continue;
        acceptMap(given.outputs, found.outputs);
        acceptMap(given.otherOutputs, found.otherOutputs);
        for (size_t emission = 0; emission < given.emissions.size() && emission < found.emissions.size(); ++emission)
            acceptMap(given.emissions[emission].outputs, found.emissions[emission].outputs);
        for (auto& [binding, surface] : given.surfaces)
        {
            const auto match = found.surfaces.find(binding);
            if (match == found.surfaces.end() || match->second.texels.size() != surface.texels.size())
                continue;
            for (size_t texel = 0; texel < surface.texels.size(); ++texel)
                accept(surface.texels[texel], match->second.texels[texel]);
        }
    }
}

namespace
{

/// A float saturated as the machine saturates it: NaN and everything below 0 give 0, everything above 1 gives 1.
uint32_t SaturatedFloat(uint32_t bits)
{
    const float value = std::bit_cast<float>(bits);
    return std::bit_cast<uint32_t>(value > 0.0f ? std::min(value, 1.0f) : 0.0f);
}

void SaturateOutputs(const CShader& shader, std::map<uint32_t, SILValue>& outputs, bool isPixel)
{
    const CShaderOutputDecl* declarations = shader.GetOutputDeclarations();
    for (auto& [number, value] : outputs)
    {
        if (!declarations || !declarations->IsDeclared(number))
            continue;
        bool isColour = false;
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            const SHADER_USAGE usage = declarations->GetUsage(number, channel);
            isColour = isColour || (isPixel ? usage == SHADER_USAGE::PRIMARY_COLOR : IsColourUsage(usage));
        }
        if (isColour)
            std::ranges::transform(value.bits, value.bits.begin(), SaturatedFloat);
    }
}

/// The colour clamp that an OpenGL pipeline state asks of the kernel, which the IL does not show: the colour outputs of the
/// vertex, geometry and domain stages, and the render targets of a pixel shader, whose writes are all clamped as soon as
/// the clamp mask selects any output that the shader declares.
void ClampOpenGLColours(const CShader& shader, const SCompileState& state, std::vector<SILResult>& lanes)
{
    if (shader.GetClient() != CLIENT::OPENGL)
        return;
    const CShaderOutputDecl* outputs = shader.GetOutputDeclarations();
    const uint32_t highest = outputs && outputs->GetCount() != 0 ? std::min(outputs->GetMaxNumber(), 7u) : 0;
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

/// The words that a kernel may take for each instruction that the IL ran, at the least: a kernel that takes more loops
/// where its IL does not.
constexpr uint64_t g_cWordsPerILStep = 4;

/// The instructions of the programs that the compile translates, with the subroutines that they share.
uint64_t CountILInstructions(const CShader& shader)
{
    uint64_t count = 0;
    (void)HasInstruction(shader, [&](const CShaderInstruction&) { return ++count, false; });
    return count;
}

/// The run's budget: at least `least`, and more where the lanes' IL ran long, as though each lane ran alone. The compile
/// does not make a few words of every IL instruction: the elements of an indexed array are values of their own between
/// its accesses, which gather them into one run of registers and part them again; in a subroutine that calls itself from
/// a loop they cross the calls in registers apart from the run, so that each access copies the whole array in and out
/// (through scratch memory where the registers run short). So each IL step may take as many words as the kernel has for
/// each IL instruction, where that is more; a kernel that loops for ever is stopped all the same.
uint64_t WordBudget(const std::vector<SILResult>& lanes, uint64_t least, uint64_t kernelInstructions, uint64_t ilInstructions)
{
    uint64_t steps = 0;
    for (const SILResult& lane : lanes)
        steps += lane.steps;
    const uint64_t wordsPerInstruction = (kernelInstructions + ilInstructions - 1) / std::max<uint64_t>(1, ilInstructions);
    return std::max(least, std::max(g_cWordsPerILStep, wordsPerInstruction) * steps);
}

} // namespace

bool UsesMathFunctions(const CShader& shader)
{
    using enum IL_OPCODE;
    constexpr IL_OPCODE approximate[] = {ACOS_F32, ASIN_F32, ATAN_F32, COS_F32, EXP2_F32, EXP_E_F32, LOG2_F32, LOG_E_F32, POW_F32,
                                         RCP_F32, RSQ_F32, SIN_F32, COS_SIN_F32, SINCOS_F32, SQRT_F32, TAN_F32, RCP_F64, RSQ_F64,
                                         RESOURCE_SIZE_RCP_F32,
                                         // Products and sums that the compile may fuse into one rounding: the IL rounds
                                         // each step, the machine's multiply-add rounds once.
                                         MAD_F32, DOT2_F32, DOT3_F32, DOT4_F32, DOT_HOMOGENEOUS_F32, LERP_F32};
    return UsesAnyOf(shader, approximate);
}

/// Gives the lanes their system values where the compile moved them: from the channel of each id in `given` to its channel
/// in `compiled`.
void MoveSystemValues(const std::array<SSystemValueInput, 2>& given, const std::array<SSystemValueInput, 2>& compiled,
                      std::vector<SILEnvironment>& lanes)
{
    for (size_t id = 0; id < given.size(); ++id)
    {
        const SSystemValueInput& from = given[id];
        const SSystemValueInput& to = compiled[id];
        if (!from.isDeclared || !to.isDeclared || from.mask == 0 || to.mask == 0 ||
            (from.registerNumber == to.registerNumber && from.mask == to.mask))
            continue;
        const auto fromChannel = static_cast<uint32_t>(std::countr_zero(from.mask));
        const auto toChannel = static_cast<uint32_t>(std::countr_zero(to.mask));
        for (SILEnvironment& lane : lanes)
        {
            const auto value = lane.inputs.find(from.registerNumber);
            if (value != lane.inputs.end())
                lane.inputs[to.registerNumber].bits[toChannel] = value->second.bits[fromChannel];
        }
    }
}

std::string FindFirstDifference(const std::vector<SILResult>& expected, const std::vector<SILResult>& actual, uint32_t tolerance)
{
    if (expected.size() != actual.size())
        return "the IL runs " + std::to_string(expected.size()) + " lanes, the machine " + std::to_string(actual.size());
    for (size_t lane = 0; lane < expected.size(); ++lane)
    {
        if (!expected[lane].error.empty())
            return "lane " + std::to_string(lane) + ": the IL cannot be evaluated: " + expected[lane].error;
        if (std::string difference = CompareLane(expected[lane], actual[lane], tolerance); !difference.empty())
            return "lane " + std::to_string(lane) + ": " + difference;
    }
    return {};
}

SKernelReport CheckKernel(const SKernelCheck& given, IMachineModel* model)
{
    SKernelReport report;
    STranslation translation;
    if (!Translate(given, translation))
    {
        report.difference = "not translated";
        return report;
    }
    const SKernelCheck& check = translation.openGLCheck ? *translation.openGLCheck : given;
    // The IL is evaluated as the front end left it, before the compile prepares it in place.
    CShader& shader = *translation.shader;
    report.inputs = DrawInputs(shader, check);
    report.expected = EvaluateLanes(shader, report.inputs);
    // Some inputs leave the IL without a result: an index past its array, a loop whose count they make endless. Others
    // have it read outside a surface or a constant buffer, where the machine promises nothing. A few other draws, of floats
    // and of small integers, also above zero, and then of the further forms, look for inputs under which it has a result,
    // and reads inside.
    for (uint32_t attempt = 1; attempt < g_cInputDrawAttempts && DrawFault(report.expected) != DRAW_FAULT::NONE; ++attempt)
    {
        SKernelCheck redrawn = check;
        redrawn.seed = Mix(check.seed, attempt);
        redrawn.drawsIntegers = (attempt % 2 == 1) != check.drawsIntegers;
        redrawn.drawsPositive = attempt / 2 % 2 == 1;
        if (attempt >= g_cPlainDrawAttempts)
        {
            const DRAW_FORM form = g_cFurtherDraws[attempt - g_cPlainDrawAttempts];
            redrawn.drawsIntegers = form != DRAW_FORM::UNIT_FLOATS;
            redrawn.drawsUnitFloats = form == DRAW_FORM::UNIT_FLOATS;
            redrawn.drawsSecondGroup = form == DRAW_FORM::SECOND_GROUP;
            // Buffers that the check asked long stay long: a view of a wide kernel's lanes must still hold them all.
            redrawn.drawsLongBuffers = check.drawsLongBuffers || form == DRAW_FORM::LONG_BUFFERS;
            redrawn.drawsPositive = form == DRAW_FORM::LONG_BUFFERS;
        }
        // A draw of long buffers may run the lanes through all their rounds, and keeps the whole limit.
        if (!redrawn.drawsLongBuffers)
            redrawn.stepLimit = check.stepLimit / g_cRedrawStepShare;
        std::vector<SILEnvironment> inputs = DrawInputs(shader, redrawn);
        std::vector<SILResult> expected = EvaluateLanes(shader, inputs);
        if (DrawFault(expected) < DrawFault(report.expected))
        {
            report.inputs = std::move(inputs);
            report.expected = std::move(expected);
        }
    }
    // The IL's multiply-add may round once or twice, a dot product may add each product after the first with one rounding,
    // and a result marked for 16-bit precision may be kept at it. Where a
    // product and an addend cancel, or a half rounds away the low bits, no tolerance in units of the last place covers the
    // difference; so the machine may also match the IL evaluated with those liberties taken. A compile may also fuse a
    // multiply with the add that reads it, or leave them apart: a second liberal run adds the products unrounded too, and a
    // third as a compile does that takes the channels apart, where a product that two channels read stays rounded. Where
    // the options let the compile divide by a reciprocal, every liberal run divides so, and one more rounds as the IL does
    // otherwise.
    const bool dividesByReciprocal = DividesByReciprocal(shader, check.level);
    const auto evaluateLiberally = [&](bool addsProductsUnrounded, bool fusesChannelsApart, bool roundsMultiplyAddOnce = true) {
        std::vector<SILEnvironment> liberalInputs = report.inputs;
        for (SILEnvironment& lane : liberalInputs)
        {
            lane.roundsMultiplyAddOnce = roundsMultiplyAddOnce;
            lane.roundsLowPrecisionToHalves = true;
            lane.addsProductsUnrounded = addsProductsUnrounded;
            lane.fusesChannelsApart = fusesChannelsApart;
            lane.dividesByReciprocal = dividesByReciprocal;
        }
        std::vector<SILResult> lanes = EvaluateLanes(shader, liberalInputs);
        KeepDeclaredChannels(shader, lanes);
        ClampOpenGLColours(shader, check.state, lanes);
        return lanes;
    };
    std::vector<std::vector<SILResult>> liberalExpected;
    if (dividesByReciprocal)
        liberalExpected.push_back(evaluateLiberally(false, false, false));
    if (TakesRoundingLiberties(shader) || dividesByReciprocal)
        liberalExpected.push_back(evaluateLiberally(false, false));
    if (HasInstruction(shader,
                       [](const CShaderInstruction& instruction) { return instruction.GetOpcode() == IL_OPCODE::MUL_F32; }))
    {
        liberalExpected.push_back(evaluateLiberally(true, false));
        liberalExpected.push_back(evaluateLiberally(true, true));
    }
    ClampOpenGLColours(shader, check.state, report.expected);
    for (size_t lane = 0; lane < report.expected.size(); ++lane)
    {
        if (!report.expected[lane].error.empty())
        {
            report.difference = "lane " + std::to_string(lane) + ": the IL cannot be evaluated: " + report.expected[lane].error;
            return report;
        }
    }

    const bool usesMathFunctions = UsesMathFunctions(shader);
    const bool hasReassociableFloats = HasReassociableFloats(shader);
    const uint64_t ilInstructions = CountILInstructions(shader);
    // The compile may move the vertex and instance ids into other input channels; the machine then finds them there.
    const std::array<SSystemValueInput, 2> givenIds = {shader.GetProgramData().vertexIdInput,
                                                       shader.GetProgramData().instanceIdInput};
    std::string comparison;
    const std::string compiled = CompileShader(shader, check, [&](const SMachineRun& compiledRun) {
        if (!model)
        {
            comparison = "not run: there is no model of the machine";
            return;
        }
        SMachineRun run = compiledRun;
        run.family = check.family;
        run.stage = shader.GetStage();
        run.width = check.width;
        run.shader = &shader;
        run.state = &check.state;
        run.lanes = report.inputs;
        run.wordBudget = WordBudget(report.expected, check.leastWordBudget, CountInstructions(run.kernel), ilInstructions);
        WriteCallBuffer(shader, run.lanes);
        MoveSystemValues(givenIds, {shader.GetProgramData().vertexIdInput, shader.GetProgramData().instanceIdInput}, run.lanes);
        SMachineResult result = model->Run(run);
        // The compile sets its float rewrite options on the shader as it prepares it.
        const bool isRounded = usesMathFunctions || (hasReassociableFloats && IsOptionOn(shader, OPTION::ALLOW_UNSAFE_MATH));
        const uint32_t tolerance = isRounded ? check.mathTolerance : 0;
        std::vector<SILResult> expected = report.expected;
        std::vector<std::vector<SILResult>> liberal = liberalExpected;
        if (shader.GetStage() == STAGE::GEOMETRY)
        {
            KeepWhatLeavesAGeometryThread(expected);
            std::ranges::for_each(liberal, KeepWhatLeavesAGeometryThread);
            KeepWhatLeavesAGeometryThread(result.lanes);
        }
        if (const CHullShader* hull = CHullShader::From(shader))
        {
            StartWithThePipelineFactors(*hull, check.state, expected);
            KeepWhatLeavesAHullThread(*hull, expected);
            for (std::vector<SILResult>& lanes : liberal)
            {
                StartWithThePipelineFactors(*hull, check.state, lanes);
                KeepWhatLeavesAHullThread(*hull, lanes);
            }
            KeepWhatLeavesAHullThread(*hull, result.lanes);
        }
        else
        {
            KeepDeclaredChannels(shader, expected);
            KeepDeclaredChannels(shader, result.lanes);
        }
        const auto matchesLiberally = [&] {
            return std::ranges::any_of(liberal, [&](const std::vector<SILResult>& lanes) {
                return FindFirstDifference(lanes, result.lanes, tolerance).empty();
            });
        };
        comparison =
            !result.error.empty() ? "the machine stops: " + result.error : FindFirstDifference(expected, result.lanes, tolerance);
        if (!comparison.empty() && result.error.empty() && matchesLiberally())
            comparison.clear();
        if (!comparison.empty() && result.error.empty() && IgnoresSignedZeros(shader))
        {
            ForgetZeroSigns(expected);
            std::ranges::for_each(liberal, ForgetZeroSigns);
            ForgetZeroSigns(result.lanes);
            if (FindFirstDifference(expected, result.lanes, tolerance).empty() || matchesLiberally())
                comparison.clear();
        }
        if (!comparison.empty() && result.error.empty() && shader.GetOptions().IsOn(OPTION::IGNORE_SIGNED_ZEROS) &&
            shader.GetOptions().IsOn(OPTION::ASSUME_FINITE_MATH))
        {
            AcceptAnyForSpecialFloats(expected, result.lanes);
            for (std::vector<SILResult>& lanes : liberal)
                AcceptAnyForSpecialFloats(lanes, result.lanes);
            if (FindFirstDifference(expected, result.lanes, tolerance).empty() || matchesLiberally())
                comparison.clear();
        }
    });
    report.difference = compiled.empty() ? comparison : compiled;
    // A stop where no draw kept the IL's reads inside is told apart from one where the machine alone reads outside.
    const auto outside = std::ranges::find_if(report.expected, [](const SILResult& lane) { return !lane.outsideRead.empty(); });
    if (model && compiled.empty() && !comparison.empty() && outside != report.expected.end())
        report.difference += "; the IL too reads outside, in lane " + std::to_string(outside - report.expected.begin()) + ": " +
                             outside->outsideRead;
    return report;
}

std::string CompileKernel(const SKernelCheck& given, uint32_t* kernelSize, uint32_t* instructionCount, uint32_t* sendCount,
                          std::vector<uint8_t>* code)
{
    STranslation translation;
    if (!Translate(given, translation))
        return "not translated";
    const SKernelCheck& check = translation.openGLCheck ? *translation.openGLCheck : given;
    return CompileShader(*translation.shader, check, [&](const SMachineRun& run) {
        if (kernelSize)
            *kernelSize = static_cast<uint32_t>(run.kernel.size());
        if (code)
            code->assign(run.kernel.begin(), run.kernel.end());
        if (instructionCount)
            *instructionCount = CountInstructions(run.kernel);
        if (sendCount)
        {
            std::istringstream lines(PrintCode(run.kernel, MakePlatform(check.family)));
            *sendCount = 0;
            for (std::string line; std::getline(lines, line);)
                *sendCount += line.find("send") != std::string::npos;
        }
    });
}

} // namespace TARN::Test
