#include "tests/support/frontends/d3d9_reference_check.h"

#include "compiler/shader_compiler.h"
#include "frontends/d3d9/output_record.h"
#include "il/opcode_properties.h"
#include "tests/support/frontends/d3d9_translation.h"
#include "tests/support/il/evaluator/evaluator_arithmetic.h"
#include "tests/support/il/evaluator/evaluator_values.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/kernel/kernel_inputs.h"
#include "tests/support/kernel/kernel_programs.h"
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace TARN::Test
{
namespace
{

using TYPE = D3D9_REGISTER_TYPE;

/// A register's meaning as the output record gives it to a runtime.
struct SMeaning
{
    auto operator<=>(const SMeaning&) const = default;

    D3D9_USAGE_CODE usage = D3D9_USAGE_CODE::UNKNOWN;
    uint32_t usageIndex = 0;
};

/// What a declaration usage of the token stream is called in the record.
D3D9_USAGE_CODE UsageCode(D3D9_DECLARATION_USAGE usage)
{
    using enum D3D9_DECLARATION_USAGE;
    switch (usage)
    {
    case POSITION:
    case TRANSFORMED_POSITION: return D3D9_USAGE_CODE::POSITION;
    case BLEND_WEIGHT: return D3D9_USAGE_CODE::BLEND_WEIGHT;
    case BLEND_INDICES: return D3D9_USAGE_CODE::BLEND_INDICES;
    case NORMAL: return D3D9_USAGE_CODE::NORMAL;
    case POINT_SIZE: return D3D9_USAGE_CODE::POINT_SIZE;
    case TEXTURE_COORDINATE: return D3D9_USAGE_CODE::TEXTURE_COORDINATE;
    case TANGENT: return D3D9_USAGE_CODE::TANGENT;
    case BINORMAL: return D3D9_USAGE_CODE::BINORMAL;
    case TESSELLATION_FACTOR: return D3D9_USAGE_CODE::TESSELLATION_FACTOR;
    case COLOR: return D3D9_USAGE_CODE::COLOR;
    case FOG: return D3D9_USAGE_CODE::FOG;
    case DEPTH: return D3D9_USAGE_CODE::DEPTH;
    default: return D3D9_USAGE_CODE::UNKNOWN;
    }
}

/// The meanings of the registers that the shader reads or writes by their fixed names or by its declarations, as the
/// published formats give them.
std::map<SD3D9RegisterName, SMeaning> RegisterMeanings(const std::vector<uint32_t>& tokens)
{
    std::map<SD3D9RegisterName, SMeaning> meanings;
    const bool isPixel = tokens[0] >> 16 == 0xFFFF;
    const uint32_t major = tokens[0] >> 8 & 0xFF;
    // The fixed registers of the versions before 3.0.
    for (uint32_t number = 0; number < 8; ++number)
    {
        if (isPixel)
            meanings[{TYPE::TEXTURE, number}] = {D3D9_USAGE_CODE::TEXTURE_COORDINATE, number};
        else
            meanings[{TYPE::TEXCOORD_OUTPUT, number}] = {D3D9_USAGE_CODE::TEXTURE_COORDINATE, number};
    }
    for (uint32_t number = 0; number < 2; ++number)
        meanings[{isPixel ? TYPE::INPUT : TYPE::ATTRIBUTE_OUTPUT, number}] = {D3D9_USAGE_CODE::COLOR, number};
    if (!isPixel)
    {
        meanings[{TYPE::RASTERIZER_OUTPUT, 0}] = {D3D9_USAGE_CODE::POSITION, 0};
        meanings[{TYPE::RASTERIZER_OUTPUT, 1}] = {D3D9_USAGE_CODE::FOG, 0};
        meanings[{TYPE::RASTERIZER_OUTPUT, 2}] = {D3D9_USAGE_CODE::POINT_SIZE, 0};
    }
    for (uint32_t number = 0; number < 4; ++number)
        meanings[{TYPE::COLOR_OUTPUT, number}] = {D3D9_USAGE_CODE::COLOR, number};
    meanings[{TYPE::DEPTH_OUTPUT, 0}] = {D3D9_USAGE_CODE::DEPTH, 0};
    if (isPixel)
        meanings[{TYPE::MISCELLANEOUS, static_cast<uint32_t>(D3D9_MISCELLANEOUS_REGISTER::FACE)}] = {D3D9_USAGE_CODE::FACE, 0};
    // Declarations: three tokens, the usage in the first parameter token, the register in the second.
    for (size_t position = 1; position + 2 < tokens.size();)
    {
        const uint32_t word = tokens[position];
        const uint32_t opcode = word & 0xFFFF;
        if (opcode == 0xFFFF)
            break;
        if (opcode == 0xFFFE)
        {
            position += 1 + (word >> 16 & 0x7FFF);
            continue;
        }
        if (opcode == static_cast<uint32_t>(D3D9_OPCODE::D3DSIO_DCL) && (isPixel ? major >= 3 : true))
        {
            const uint32_t usage = tokens[position + 1];
            const uint32_t target = tokens[position + 2];
            const auto type = static_cast<TYPE>((target >> 28 & 7) | (target >> 11 & 3) << 3);
            if (type == TYPE::INPUT || type == TYPE::OUTPUT)
                meanings[{type, target & 0x7FF}] = {UsageCode(static_cast<D3D9_DECLARATION_USAGE>(usage & 0x1F)),
                                                    usage >> 16 & 0xF};
        }
        ++position;
        while (position < tokens.size() && (tokens[position] & 0x80000000u) != 0)
            ++position;
    }
    return meanings;
}

/// The IL register that the record gives to each meaning.
std::map<SMeaning, uint32_t> RecordRegisters(std::span<const SD3D9UsageEntry> entries, uint32_t declaredCount)
{
    std::map<SMeaning, uint32_t> registers;
    for (const SD3D9UsageEntry& entry : entries.first(std::min<size_t>(entries.size(), declaredCount)))
        registers.emplace(SMeaning{entry.usage, entry.usageIndex}, entry.registerNumber);
    return registers;
}

/// What the pixel at `quadLane` of its quad reads: the input at the pixel's centre, divided by w across the primitive. The
/// environment gives the quad's top left pixel; the others lie one to the right, below and diagonally.
SILValue Interpolated(const SILEnvironment& environment, uint32_t quadLane, uint32_t number)
{
    const auto plane = environment.pixel.planes.find(number);
    if (plane == environment.pixel.planes.end())
    {
        const auto flat = environment.inputs.find(number);
        return flat != environment.inputs.end() ? flat->second : SILValue();
    }
    const float x = static_cast<float>(environment.pixel.x + static_cast<int32_t>(quadLane % 2)) + 0.5f;
    const float y = static_cast<float>(environment.pixel.y + static_cast<int32_t>(quadLane / 2)) + 0.5f;
    const auto at = [&](const SILPlane& across, uint32_t channel) {
        return across.origin.Float(channel) + x * across.ddx[channel] + y * across.ddy[channel];
    };
    const float inverseW = environment.pixel.inverseW ? at(*environment.pixel.inverseW, 0) : 1.0f;
    SILValue value;
    for (uint32_t channel = 0; channel < 4; ++channel)
        value.bits[channel] = std::bit_cast<uint32_t>(at(plane->second, channel) / inverseW);
    return value;
}

/// The sample that an IL access makes, told as the reference tells its own.
SILValue RespondAsTheReference(const SILAccess& access, const std::map<uint32_t, D3D9_TEXTURE_TYPE>& samplers)
{
    using enum IL_OPCODE;
    if (access.bindings.empty() || access.values.empty())
        return {};
    SD3D9ReferenceSample sample;
    sample.sampler = access.bindings[0].number;
    const auto declared = samplers.find(sample.sampler);
    sample.textureType = declared != samplers.end() ? declared->second : D3D9_TEXTURE_TYPE::TEXTURE_2D;
    sample.coordinates = access.values[0];
    switch (access.opcode)
    {
    case SAMPLE_PROJ:
        for (uint32_t channel = 0; channel < 4; ++channel)
            sample.coordinates.bits[channel] =
                std::bit_cast<uint32_t>(access.values[0].Float(channel) / access.values[0].Float(3));
        break;
    case SAMPLE_BIAS:
    case SAMPLE_LOD:
        if (access.values.size() > 1)
            sample.level = access.values[1].Float(0);
        break;
    case SAMPLE_GRAD:
        if (access.values.size() > 2)
            sample.gradients = {access.values[1], access.values[2]};
        break;
    default: break;
    }
    return ReferenceTexel(sample);
}

/// Where the machine flushes denormals (`flushes`), a denormal that the reference keeps stands for a zero.
bool AreClose(uint32_t left, uint32_t right, uint32_t tolerance, bool flushes)
{
    const auto flushed = [flushes](float value) {
        return flushes && std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value;
    };
    const float a = flushed(std::bit_cast<float>(left));
    const float b = flushed(std::bit_cast<float>(right));
    if (left == right || (std::isnan(a) && std::isnan(b)) || (a == 0 && b == 0))
        return true;
    if (std::signbit(a) != std::signbit(b) || std::isnan(a) || std::isnan(b))
        return false;
    return static_cast<uint32_t>(std::abs(static_cast<int64_t>(left & 0x7FFFFFFF) - static_cast<int64_t>(right & 0x7FFFFFFF))) <=
           tolerance;
}

std::string Hex(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", word);
    return text;
}

std::string RegisterText(const SD3D9RegisterName& name)
{
    switch (name.type)
    {
    case TYPE::RASTERIZER_OUTPUT: return name.number == 0 ? "oPos" : name.number == 1 ? "oFog" : "oPts";
    case TYPE::ATTRIBUTE_OUTPUT: return "oD" + std::to_string(name.number);
    case TYPE::OUTPUT: return "o" + std::to_string(name.number);
    case TYPE::COLOR_OUTPUT: return "oC" + std::to_string(name.number);
    case TYPE::DEPTH_OUTPUT: return "oDepth";
    default: return "register type " + std::to_string(static_cast<uint32_t>(name.type)) + " " + std::to_string(name.number);
    }
}

} // namespace

SD3D9ReferenceReport CheckD3D9Reference(const SD3D9ReferenceCheck& check)
{
    SD3D9ReferenceReport report;
    if (check.tokens.empty())
    {
        report.difference = "not translated";
        return report;
    }
    const CD3D9Translation translation(check.tokens, {.family = check.family});
    if (!translation.Succeeded() || !translation.GetTranslator())
    {
        report.difference = "not translated";
        return report;
    }
    const CShader& shader = translation.GetShader();
    CD3D9CompilerOutput output;
    if (!output.FillD3D9CompilerOutput(shader, *translation.GetTranslator()).Succeeded())
    {
        report.difference = "no output record";
        return report;
    }
    const SD3D9CompilerOutput& record = output.GetRecord();
    const SHardwareCapabilities& capabilities = shader.GetCompiler()->GetCapabilities();
    const uint32_t floatCount = capabilities.d3d9FloatConstantCount;
    const uint32_t intBase = floatCount;
    const uint32_t boolBase = floatCount + capabilities.d3d9IntConstantCount;
    const uint32_t locationCount = boolBase + (capabilities.d3d9BoolConstantCount + 3) / 4;

    SKernelCheck drawing;
    drawing.seed = check.seed;
    drawing.shader = SCheckedShader::FromD3D9(check.tokens);
    drawing.family = check.family;
    std::vector<SILEnvironment> lanes = DrawInputs(shader, drawing);
    const std::map<uint32_t, D3D9_TEXTURE_TYPE> samplers = DeclaredD3D9Samplers(check.tokens);

    const bool isPixel = shader.GetStage() == SHADER_TYPE::PIXEL;
    const std::map<SD3D9RegisterName, SMeaning> meanings = RegisterMeanings(check.tokens);
    const std::map<SMeaning, uint32_t> inputRegisters = RecordRegisters(record.inputs, std::size(record.inputs));
    const std::map<SMeaning, uint32_t> outputRegisters = RecordRegisters(record.outputs, std::size(record.outputs));

    SD3D9ReferenceRun run;
    run.tokens = check.tokens;
    // A Direct3D 9 program has no way to ask that single denormals be kept: its float arithmetic flushes them, whatever
    // mode the translation leaves.
    run.flushesDenormals = true;
    for (size_t index = 0; index < lanes.size(); ++index)
    {
        SILEnvironment& environment = lanes[index];
        environment.respond = [&samplers](const SILAccess& access) { return RespondAsTheReference(access, samplers); };
        // The runtime's constants: every float register from the buffer as drawn, small loop counts and booleans of its own,
        // and the constants that the record lists as defined, where the driver writes them.
        std::vector<SILValue>& buffer = environment.constantBuffers[0];
        const size_t drawnRows = buffer.size();
        buffer.resize(std::max<size_t>(buffer.size(), locationCount));
        for (size_t row = drawnRows; row < floatCount; ++row)
            buffer[row] = TARN::SmallValues(Test::Mix(check.seed, static_cast<uint32_t>(row)), true);
        SetD3D9RuntimeConstants(shader, check.seed, buffer);
        const SD3D9DefinedConstants& defined = record.constants;
        for (uint32_t entry = 0; entry < defined.floatCount; ++entry)
            buffer[defined.floats[entry].number] =
                SILValue::Bits(defined.floats[entry].values[0], defined.floats[entry].values[1], defined.floats[entry].values[2],
                               defined.floats[entry].values[3]);
        for (uint32_t entry = 0; entry < defined.intCount; ++entry)
            buffer[intBase + defined.ints[entry].number] =
                SILValue::Bits(defined.ints[entry].values[0], defined.ints[entry].values[1], defined.ints[entry].values[2],
                               defined.ints[entry].values[3]);
        for (uint32_t entry = 0; entry < defined.boolCount; ++entry)
            buffer[boolBase + defined.bools[entry].number / 4].bits[defined.bools[entry].number % 4] =
                defined.bools[entry].values[0];

        SD3D9ReferenceLane& lane = run.lanes.emplace_back();
        for (uint32_t number = 0; number < floatCount; ++number)
            lane.floatConstants[number] = buffer[number];
        for (uint32_t number = 0; number < capabilities.d3d9IntConstantCount; ++number)
        {
            const SILValue& value = buffer[intBase + number];
            lane.intConstants[number] = {value.Int(0), value.Int(1), value.Int(2), value.Int(3)};
        }
        for (uint32_t number = 0; number < capabilities.d3d9BoolConstantCount; ++number)
            lane.boolConstants[number] = buffer[boolBase + number / 4].bits[number % 4] != 0;
        // The bump-environment state of the texture stages, which the IL reads from constant registers: the matrix of stage
        // k in register k + 6 as (M00, M10, M01, M11), the luminance scale and offset of stages 2j and 2j + 1 in register 2 + j.
        for (uint32_t stage = 0; stage < 8; ++stage)
        {
            const SILValue matrix = TARN::SmallValues(Test::Mix(check.seed, 0x2000 + stage), true);
            const SILValue luminance = TARN::SmallValues(Test::Mix(check.seed, 0x2100 + stage), true);
            lane.bumpMatrices[stage] = matrix;
            lane.luminance[stage] = luminance;
            environment.constantRegisters[stage + 6] = matrix;
            SILValue& pair = environment.constantRegisters[2 + stage / 2];
            pair.bits[stage % 2 * 2] = luminance.bits[0];
            pair.bits[stage % 2 * 2 + 1] = luminance.bits[1];
        }
        // The position of a pixel is the rasterizer's, at whole coordinates; the record does not list it.
        if (isPixel)
            lane.inputs[{TYPE::MISCELLANEOUS, static_cast<uint32_t>(D3D9_MISCELLANEOUS_REGISTER::POSITION)}] =
                SILValue::Floats(static_cast<float>(environment.pixel.x + static_cast<int32_t>(index % 2)),
                                 static_cast<float>(environment.pixel.y + static_cast<int32_t>(index % 4 / 2)), 0.0f, 0.0f);
        for (const auto& [name, meaning] : meanings)
        {
            const auto il = inputRegisters.find(meaning);
            const bool isInput =
                name.type == TYPE::INPUT || (isPixel && (name.type == TYPE::TEXTURE || name.type == TYPE::MISCELLANEOUS));
            if (!isInput || il == inputRegisters.end())
                continue;
            lane.inputs[name] = isPixel ? Interpolated(environment, static_cast<uint32_t>(index % 4), il->second)
                                        : environment.inputs[il->second];
            // The face is a scalar, the side that the rasterizer drew, in whichever channel of its register the draw put it.
            if (name.type == TYPE::MISCELLANEOUS)
            {
                for (const SHADER_CHANNEL channel : g_cChannels)
                {
                    if (shader.GetInputDeclarations()->GetUsage(il->second, channel) == SHADER_USAGE::FRONT_FACE)
                        lane.inputs[name] = SILValue::Splat(lane.inputs[name].bits[ChannelIndex(channel)]);
                }
            }
        }
    }
    report.invocations = static_cast<uint32_t>(lanes.size());
    const std::vector<SILResult> expected = EvaluateLanes(shader, lanes);
    // The IL leaves open how a normalization, the math functions and a fraction round: the reference multiplies by the rounded
    // reciprocal root of its dot product, takes its functions in double precision and rounds them once, where the IL
    // evaluator's functions are the host's in single precision, a unit in the last place from that at times, and lets the
    // fraction of a small negative number round up to 1.0, where the IL evaluator keeps it below 1.0 for a target that
    // repairs its fractions so. A cancellation after any of them magnifies that unit, so the IL is run a second time as the
    // reference rounds.
    const bool keepsFractionsBelowOne = !lanes.empty() && lanes[0].keepsFractionsBelowOne;
    std::vector<SILResult> asTheReferenceRounds;
    if (HasInstruction(shader, [keepsFractionsBelowOne](const CShaderInstruction& instruction) {
            const IL_OPCODE opcode = instruction.GetOpcode();
            return IsNormalizeOpcode(opcode) || IsExactlyRoundableFunction(opcode) ||
                   (keepsFractionsBelowOne && opcode == IL_OPCODE::FRACT_F32);
        }))
    {
        std::vector<SILEnvironment> rounded = lanes;
        for (SILEnvironment& environment : rounded)
        {
            environment.normalizesByReciprocalRoot = true;
            environment.roundsFunctionsExactly = true;
            environment.keepsFractionsBelowOne = false;
        }
        asTheReferenceRounds = EvaluateLanes(shader, rounded);
    }
    const std::vector<SD3D9ReferenceResult> reference = RunD3D9Reference(run);
    for (size_t lane = 0; lane < lanes.size(); ++lane)
    {
        const std::string at = "lane " + std::to_string(lane) + ": ";
        if (!expected[lane].error.empty())
        {
            report.difference = at + "the IL cannot be evaluated: " + expected[lane].error;
            return report;
        }
        if (!reference[lane].error.empty())
        {
            report.difference = at + "the reference cannot run: " + reference[lane].error;
            return report;
        }
    }
    std::string firstOutsideRead;
    for (size_t lane = 0; lane < lanes.size(); ++lane)
    {
        const std::string at = "lane " + std::to_string(lane) + ": ";
        const auto differ = [&](const std::string& what) {
            ++report.channelsDiffering;
            if (report.difference.empty())
                report.difference = at + what;
        };
        // A relative index past the constants reads what the runtime's buffer holds there, where the reference reads 0. An
        // IL that reads outside where the reference reads inside reads elsewhere than the token stream asks.
        if (!reference[lane].outsideRead.empty())
        {
            ++report.invocationsReadingOutside;
            if (firstOutsideRead.empty())
                firstOutsideRead = at + reference[lane].outsideRead;
            continue;
        }
        if (!expected[lane].outsideRead.empty())
        {
            differ("the IL reads outside, " + expected[lane].outsideRead + ", where the reference reads inside");
            continue;
        }
        if (expected[lane].isDiscarded != reference[lane].isKilled)
        {
            differ(std::string("the IL ") + (expected[lane].isDiscarded ? "discards" : "keeps") + " the pixel, the reference " +
                   (reference[lane].isKilled ? "kills it" : "keeps it"));
            continue;
        }
        if (reference[lane].isKilled)
            continue;
        for (const auto& [name, written] : reference[lane].outputs)
        {
            const auto meaning = meanings.find(name);
            const auto il = meaning != meanings.end() ? outputRegisters.find(meaning->second) : outputRegisters.end();
            if (il == outputRegisters.end())
            {
                // A runtime cannot find such an output, so nothing can be compared.
                report.unmappedOutputs.insert(RegisterText(name));
                continue;
            }
            const auto result = expected[lane].outputs.find(il->second);
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                if ((written.mask >> channel & 1) == 0)
                    continue;
                ++report.channelsCompared;
                const uint32_t ilBits = result != expected[lane].outputs.end() ? result->second.bits[channel] : 0;
                const auto isCloseAsTheReferenceRounds = [&] {
                    if (asTheReferenceRounds.empty() || !asTheReferenceRounds[lane].error.empty())
                        return false;
                    const auto rounded = asTheReferenceRounds[lane].outputs.find(il->second);
                    return rounded != asTheReferenceRounds[lane].outputs.end() &&
                           AreClose(rounded->second.bits[channel], written.value.bits[channel], check.tolerance,
                                    lanes[lane].flushesDenormals);
                };
                if (!AreClose(ilBits, written.value.bits[channel], check.tolerance, lanes[lane].flushesDenormals) &&
                    !isCloseAsTheReferenceRounds())
                    differ(RegisterText(name) + "." + "xyzw"[channel] + ": the IL gives " + Hex(ilBits) + " (" +
                           std::to_string(std::bit_cast<float>(ilBits)) + "), the reference " + Hex(written.value.bits[channel]) +
                           " (" + std::to_string(written.value.Float(channel)) + ")");
            }
        }
    }
    if (report.difference.empty() && report.invocationsReadingOutside == lanes.size() && !lanes.empty())
        report.difference = "not compared: every invocation reads a constant outside the registers, " + firstOutsideRead;
    return report;
}

} // namespace TARN::Test
