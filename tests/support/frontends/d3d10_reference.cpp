#include "tests/support/frontends/d3d10_reference.h"

#include "tests/support/frontends/d3d10_reference_invocation.h"

namespace TARN::Test
{
namespace
{

using namespace D3D10Reference;

/// How a derivative pairs the pixels of a quad: across x or y, and whether each pair takes its own difference or all take
/// the first pair's.
struct SDerivative
{
    bool isAcrossX = true;
    bool isCoarse = false;
};

std::optional<SDerivative> DerivativeOf(OPCODE opcode)
{
    using enum OPCODE;
    switch (opcode)
    {
    // The plain derivatives of the earlier models are the coarse ones of the later.
    case DERIV_RTX_FINE: return SDerivative{true, false};
    case DERIV_RTX:
    case DERIV_RTX_COARSE: return SDerivative{true, true};
    case DERIV_RTY_FINE: return SDerivative{false, false};
    case DERIV_RTY:
    case DERIV_RTY_COARSE: return SDerivative{false, true};
    default: return std::nullopt;
    }
}

/// The derivative at instruction `at` of every quad whose pixels have all reached it.
void TakeDerivatives(std::vector<CInvocation>& pixels, uint32_t at, SStop& stop)
{
    const SDerivative derivative = *DerivativeOf(pixels.front().NextInstruction().opcode);
    for (size_t quad = 0; quad + 4 <= pixels.size() && !stop.HasStopped(); quad += 4)
    {
        const std::span<CInvocation> lanes = std::span(pixels).subspan(quad, 4);
        const bool isHere =
            std::ranges::all_of(lanes, [at](const CInvocation& pixel) { return !pixel.HasEnded() && pixel.Pc() == at; });
        const bool isAway =
            std::ranges::none_of(lanes, [at](const CInvocation& pixel) { return !pixel.HasEnded() && pixel.Pc() == at; });
        if (isAway)
            continue;
        if (!isHere)
            return stop.Stop("a derivative that not every pixel of its quad reaches");
        std::array<SILValue, 4> values;
        for (uint32_t lane = 0; lane < 4; ++lane)
            values[lane] = lanes[lane].DerivativeSource();
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            // Across x the pairs are (0, 1) and (2, 3); across y (0, 2) and (1, 3). A coarse one takes the first pair's.
            const uint32_t pair = derivative.isCoarse ? 0 : derivative.isAcrossX ? lane / 2 : lane % 2;
            const uint32_t low = derivative.isAcrossX ? 2 * pair : pair;
            const uint32_t high = low + (derivative.isAcrossX ? 1 : 2);
            SILValue difference;
            for (uint32_t channel = 0; channel < 4; ++channel)
                difference.bits[channel] = AsBits(values[high].Float(channel) - values[low].Float(channel));
            lanes[lane].FinishDerivative(difference);
        }
    }
    if (pixels.size() % 4 != 0 && !pixels.back().HasEnded() && pixels.back().Pc() == at)
        stop.Stop("a derivative of a pixel outside a whole quad");
}

/// The level-of-detail query at instruction `at` of every quad whose pixels have all reached it, from the coordinates of
/// all four.
void TakeLevelsOfDetail(std::vector<CInvocation>& pixels, uint32_t at, SStop& stop)
{
    for (size_t quad = 0; quad + 4 <= pixels.size() && !stop.HasStopped(); quad += 4)
    {
        const std::span<CInvocation> lanes = std::span(pixels).subspan(quad, 4);
        const auto isHere = [at](const CInvocation& pixel) { return !pixel.HasEnded() && pixel.Pc() == at; };
        if (std::ranges::none_of(lanes, isHere))
            continue;
        if (!std::ranges::all_of(lanes, isHere))
            return stop.Stop("a level of detail that not every pixel of its quad reaches");
        std::array<SILValue, 4> coordinates;
        for (uint32_t lane = 0; lane < 4; ++lane)
            coordinates[lane] = lanes[lane].LevelOfDetailCoordinates();
        for (CInvocation& pixel : lanes)
            pixel.FinishLevelOfDetail(coordinates);
    }
    if (pixels.size() % 4 != 0 && !pixels.back().HasEnded() && pixels.back().Pc() == at)
        stop.Stop("a level of detail of a pixel outside a whole quad");
}

/// The control-point phase once for each output control point (or the input control points handed on where there is
/// none), then each fork and join phase for each of its instances. The control points come back among the other outputs;
/// the patch constants, each phase giving the channels that it declares, are the outputs.
SILResult RunHull(const SProgram& program, const SILEnvironment& given, SSurfaces& surfaces, SStop& stop)
{
    SILEnvironment environment = given;
    SILResult total;
    const auto run = [&](const SHullPhase& phase, TYPE idType, uint32_t id) {
        environment.otherRegisters[SILRegister{idType}] = SILValue::Splat(id);
        CInvocation invocation(program, environment, surfaces, stop, 0, {}, &phase);
        (void)invocation.RunToBarrier();
        total.steps += invocation.Result().steps;
        return std::move(invocation.Result());
    };
    const bool hasControlPoints =
        std::ranges::any_of(program.phases, [](const SHullPhase& phase) { return phase.kind == OPCODE::HS_CONTROL_POINT_PHASE; });
    for (uint32_t point = 0; !hasControlPoints && point < program.outputControlPoints; ++point)
        for (const auto& [name, value] : given.otherRegisters)
            if (name.type == TYPE::INPUT && name.access == point)
            {
                const SILRegister controlPoint = {TYPE::OUTPUT_CONTROL_POINT, name.number, point};
                total.otherOutputs[controlPoint] = environment.otherRegisters[controlPoint] = value;
            }
    for (const SHullPhase& phase : program.phases)
    {
        if (phase.kind != OPCODE::HS_CONTROL_POINT_PHASE)
            continue;
        for (uint32_t point = 0; point < std::max(1u, program.outputControlPoints); ++point)
            for (const auto& [number, value] : run(phase, TYPE::OUTPUT_CONTROL_POINT_ID, point).outputs)
            {
                const SILRegister controlPoint = {TYPE::OUTPUT_CONTROL_POINT, number, point};
                total.otherOutputs[controlPoint] = environment.otherRegisters[controlPoint] = value;
            }
    }
    for (const OPCODE kind : {OPCODE::HS_FORK_PHASE, OPCODE::HS_JOIN_PHASE})
        for (const SHullPhase& phase : program.phases)
        {
            if (phase.kind != kind)
                continue;
            const TYPE idType = kind == OPCODE::HS_FORK_PHASE ? TYPE::FORK_INSTANCE_ID : TYPE::JOIN_INSTANCE_ID;
            for (uint32_t instance = 0; instance < phase.instanceCount; ++instance)
                for (const auto& [number, value] : run(phase, idType, instance).outputs)
                {
                    const auto declared = phase.outputMasks.find(number);
                    const uint32_t mask = declared != phase.outputMasks.end() ? declared->second : 0xF;
                    SILValue& kept = total.outputs[number];
                    for (uint32_t channel = 0; channel < 4; ++channel)
                        if ((mask >> channel & 1) != 0)
                            kept.bits[channel] = value.bits[channel];
                    environment.otherRegisters[{TYPE::INPUT_PATCH_CONSTANT, number}] = kept;
                }
        }
    return total;
}

std::vector<SILResult> Stopped(size_t count, const std::string& message)
{
    std::vector<SILResult> results(std::max<size_t>(count, 1));
    for (SILResult& result : results)
        result.error = "the reference does not run " + message;
    return results;
}

/// The surfaces that a run wrote, into each of its results.
void HandOver(const SSurfaces& surfaces, std::span<SILResult> results)
{
    for (SILResult& result : results)
        for (const SILBinding& binding : surfaces.written)
            result.surfaces[binding] = surfaces.surfaces.at(binding);
}

} // namespace

std::vector<SILResult> EvaluateD3D10Reference(std::span<const uint32_t> tokens, const std::vector<SILEnvironment>& lanes,
                                              uint32_t interfaceBuffer)
{
    using enum D3D10_PROGRAM_TYPE;
    SProgram program;
    SStop stop;
    ReadProgram(tokens, program, stop);
    program.interfaceBuffer = interfaceBuffer;
    std::vector<SILResult> results;
    if (stop.HasStopped() || lanes.empty())
        return Stopped(lanes.size(), stop.message);
    if (program.stage == COMPUTE)
    {
        const uint32_t count = program.groupSize[0] * program.groupSize[1] * program.groupSize[2];
        SSurfaces surfaces{lanes[0].surfaces, {}};
        std::vector<CInvocation> invocations;
        invocations.reserve(count);
        for (uint32_t flat = 0; flat < count; ++flat)
            invocations.emplace_back(program, lanes[std::min<size_t>(flat, lanes.size() - 1)], surfaces, stop, flat,
                                     std::array<int32_t, 2>{});
        // An invocation at a time from one barrier to the next: every one reaches the barrier before any goes past it.
        for (bool allEnded = false; !allEnded && !stop.HasStopped();)
        {
            allEnded = true;
            for (CInvocation& invocation : invocations)
                allEnded = invocation.RunToBarrier() && allEnded;
        }
        for (CInvocation& invocation : invocations)
            results.push_back(std::move(invocation.Result()));
        HandOver(surfaces, results);
    }
    // The pixels of a quad lie right of and below the one that its first environment names. The pixels of a machine
    // thread write one memory and run together, an instruction at a time in the order of their lanes; where they part,
    // those at the earliest instruction go first, as a machine runs a branch for its lanes before the branch after it.
    if (program.stage == PIXEL)
    {
        SSurfaces surfaces{lanes[0].surfaces, {}};
        std::vector<CInvocation> pixels;
        pixels.reserve(lanes.size());
        for (size_t lane = 0; lane < lanes.size(); ++lane)
        {
            const SILPixel& pixel = lanes[lane / 4 * 4].pixel;
            const auto place = static_cast<int32_t>(lane % 4);
            pixels.emplace_back(program, lanes[lane], surfaces, stop, 0, std::array{pixel.x + place % 2, pixel.y + place / 2});
        }
        for (;;)
        {
            std::optional<uint32_t> earliest;
            for (const CInvocation& pixel : pixels)
                if (!pixel.HasEnded())
                    earliest = std::min(earliest.value_or(pixel.Pc()), pixel.Pc());
            if (!earliest)
                break;
            if (*earliest < program.instructions.size() && DerivativeOf(program.instructions[*earliest].opcode))
            {
                TakeDerivatives(pixels, *earliest, stop);
                continue;
            }
            if (*earliest < program.instructions.size() && program.instructions[*earliest].opcode == OPCODE::LOD)
            {
                TakeLevelsOfDetail(pixels, *earliest, stop);
                continue;
            }
            for (CInvocation& pixel : pixels)
                if (!pixel.HasEnded() && pixel.Pc() == *earliest)
                    (void)pixel.Step();
        }
        for (CInvocation& pixel : pixels)
            results.push_back(std::move(pixel.Result()));
        HandOver(surfaces, results);
    }
    for (size_t lane = 0; program.stage == HULL && lane < lanes.size() && !stop.HasStopped(); ++lane)
    {
        SSurfaces surfaces{lanes[lane].surfaces, {}};
        results.push_back(RunHull(program, lanes[lane], surfaces, stop));
        HandOver(surfaces, std::span(results).subspan(lane));
    }
    const bool runsLanesAlone = program.stage == VERTEX || program.stage == GEOMETRY || program.stage == DOMAIN_SHADER;
    for (size_t lane = 0; runsLanesAlone && lane < lanes.size(); ++lane)
    {
        SSurfaces surfaces{lanes[lane].surfaces, {}};
        CInvocation invocation(program, lanes[lane], surfaces, stop, 0, {});
        (void)invocation.RunToBarrier();
        results.push_back(std::move(invocation.Result()));
        HandOver(surfaces, std::span(results).subspan(lane));
    }
    if (stop.HasStopped())
        return Stopped(results.size(), stop.message);
    return results;
}

} // namespace TARN::Test
