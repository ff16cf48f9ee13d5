// The stage's own registers of an invocation: the interpolated inputs of a pixel shader and its derivatives, and the
// vertices that a geometry shader emits.
#include "tests/support/il/evaluator/evaluator_access.h"

namespace TARN
{

// ---- Stage registers

void CILInvocation::Emit(const CShaderInstruction& instruction)
{
    // An invocation that has been discarded, or that runs as a helper, adds neither a vertex nor a
    // cut.
    if (m_result.isDiscarded || isHelper)
        return;
    const IL_OPCODE opcode = instruction.GetOpcode();
    // The forms without a stream operand go to stream 0.
    const uint32_t stream = IsStreamOpcode(opcode) ? instruction.GetAddressableStreamOutNo() : 0;
    // A vertex past the declared maximum is dropped; a cut still ends the strip.
    const auto* geometry = m_shader ? CGeometryShader::From(*m_shader) : nullptr;
    // A maximum of 0, which also stands for a shader that is no geometry shader, puts no limit on
    // the vertices below.
    const uint32_t maximum = geometry ? geometry->GetGeometryData().maxOutputVertexCount : 0;
    // Cuts share the list with the vertices, so its size would overstate the vertices. With a
    // maximum of 4, a list of four vertices and one cut has five entries but counts 4, and the
    // next vertex is dropped. Vertices of different streams count together.
    const auto emitted = static_cast<uint32_t>(
        std::ranges::count_if(m_result.emissions, [](const SILEmission& emission) { return !emission.isCut; }));
    if (opcode != CUT && opcode != CUT_STREAM && (maximum == 0 || emitted < maximum))
    {
        // The emission is a copy of the output registers as they stand now, so later writes to
        // them leave this vertex alone. An output that has no entry in the registers has none in
        // the vertex either. The rounding map is added in the same step, so that entry i of one
        // list describes entry i of the other.
        SILEmission& vertex = m_result.emissions.emplace_back(SILEmission{stream, false, {}});
        std::map<uint32_t, SHADER_MASK>& rounded = m_result.roundedEmissions.emplace_back();
        for (const auto& [name, value] : m_registers)
        {
            if (name.type != TYPE::OUTPUT)
                continue;
            vertex.outputs[name.number] = value;
            if (const SHADER_MASK channels = RoundedChannels(name); channels != SHADER_MASK::NONE)
                rounded[name.number] = channels;
        }
    }
    // Together with the test above this sorts the opcodes three ways: a plain emit adds a vertex,
    // a plain cut adds a cut, and what remains adds the vertex first and then the cut, so that the
    // vertex belongs to the strip that ends.
    if (opcode != EMIT && opcode != EMIT_STREAM)
    {
        m_result.emissions.push_back({stream, true, {}});
        // A cut has no outputs, but its empty map keeps the two lists at the same length.
        m_result.roundedEmissions.emplace_back();
    }
}

// Reads the sources of the instruction that this invocation waits at and keeps them for its
// neighbours: Derive and ReadLanes take the values of other invocations from here. It must run in
// each invocation of the quad or thread before one of them carries out the instruction.
void CILInvocation::CaptureQuadSources()
{
    // The clearing comes before the early return, so an invocation that waits nowhere keeps no
    // values of an earlier instruction.
    m_captured.clear();
    m_capturedRounding.clear();
    if (!m_waitingAt)
        return;
    m_capturedOpcode = m_waitingAt->GetOpcode();
    for (uint32_t index = 0; index < m_waitingAt->GetSourceCount(); ++index)
    {
        const SShaderSourceRegisterToken token = m_waitingAt->GetSourceRegister(index);
        // A binding has no value to read. It still takes a place in the list, so that the index of
        // a captured value remains the number of its source.
        m_captured.push_back(IsBinding(token.type) ? SILValue() : Read(*m_waitingAt, index));
        m_capturedRounding.push_back(RoundedSource(*m_waitingAt, index));
    }
}

// Sets bit i when lane i waits at the very same instruction object as this lane; an equal opcode
// elsewhere in the program does not count. Lanes 0 and 3 waiting together give 0b1001. An
// invocation that waits nowhere gets 0. ReadLanes relies on this mask to refuse values from lanes
// that are somewhere else.
void CILInvocation::NoteLanesRunningWith()
{
    m_lanesRunningWith = 0;
    for (uint32_t lane = 0; lane < threadLanes.size(); ++lane)
    {
        if (m_waitingAt && threadLanes[lane]->m_waitingAt == m_waitingAt)
            m_lanesRunningWith |= 1u << lane;
    }
}

// Carries out the lane instructions for this one lane, from what the lanes captured beforehand. A
// request that has no defined answer ends in Fail with the reason, before anything is written to
// the destination.
void CILInvocation::ReadLanes(const CShaderInstruction& instruction)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool readsOthers = IsLaneOperation(opcode);
    // An operation that reads other lanes also needs this lane's own capture to match the
    // instruction's source count; a mismatch means that no capture was made for it.
    if (threadLanes.empty() || (readsOthers && m_captured.size() != instruction.GetSourceCount()))
        return Fail(OpcodeText(opcode) + " outside a thread group whose machine threads' lanes are known");
    // The lane's own number and the lane count depend on no other lane, so they are answered
    // without a capture.
    if (!readsOthers)
        return Write(instruction,
                     {SArithmeticResult::INTEGERS, {SILValue::Splat(opcode == LANE_ID ? threadLane : laneCount), {}}});
    // Shifting a 32-bit one by 32 is undefined, hence the separate case for 32 lanes. 16 lanes
    // give 0xFFFF.
    const uint32_t everyLane = laneCount == 32 ? UINT32_MAX : (1u << laneCount) - 1;
    if (opcode == LANE_BALLOT)
    {
        // The machine compares in the lanes that run the ballot and leaves the flags of the others as they were.
        if (m_lanesRunningWith != everyLane)
            return Fail("LANE_BALLOT where not every lane of the machine thread runs it");
        // Bit i of the answer tells whether the x of lane i's source 0 is not 0. If that holds in
        // lanes 0 and 2 alone, the mask is 5.
        uint32_t mask = 0;
        for (uint32_t lane = 0; lane < laneCount; ++lane)
            mask |= (threadLanes[lane]->m_captured.at(0).bits[0] != 0 ? 1u : 0u) << lane;
        return Write(instruction, {SArithmeticResult::INTEGERS, {SILValue::Splat(mask), {}}});
    }
    if (opcode == ACTIVE_LANE_MASK)
        return Write(instruction, {SArithmeticResult::INTEGERS, {SILValue::Splat(m_lanesRunningWith & everyLane), {}}});
    const bool isDown = opcode == LANE_SHUFFLE_DOWN || opcode == LANE_SHUFFLE_DOWN_U16 || opcode == LANE_SHUFFLE_DOWN_U8;
    const bool isWindow = opcode == LANE_WINDOW;
    const bool isHalfShift = opcode == HALF_SHIFT_ONE || opcode == HALF_SHIFT_TWO;
    // These operations see sources 0 and 1 as one row of twice the lane count: positions below
    // laneCount lie in source 0, the rest in source 1.
    const bool readsPair = isDown || isWindow || isHalfShift;
    const uint32_t width = opcode == LANE_SHUFFLE_U8 || opcode == LANE_SHUFFLE_DOWN_U8     ? 8
                           : opcode == LANE_SHUFFLE_U16 || opcode == LANE_SHUFFLE_DOWN_U16 ? 16
                                                                                           : 32;
    // A shuffle names the lane that it reads; a shuffle down counts on from its own lane, through the lanes of source 0
    // into those of source 1, and a window does so by the one offset of source 2's x. The translation takes a window
    // offset above 16 as 0. A half shift counts on by half the lanes, through source 0's x into source 1's x, and its
    // second channel through source 1's x into its y.
    const SILValue& lanes = m_captured.back();
    const uint32_t windowOffset = lanes.bits[0] > 16 ? 0 : lanes.bits[0];
    // The positions are worked out in 64 bits, because a selector near the 32-bit maximum plus the
    // own lane would otherwise wrap round and pass for a small, valid position.
    const uint64_t reach = uint64_t{laneCount} * (readsPair ? 2 : 1);
    const uint32_t resultChannels = opcode == HALF_SHIFT_ONE ? 1 : opcode == HALF_SHIFT_TWO ? 2 : g_cChannelCount;
    SILValue value;
    // A read of a whole word of another lane passes on what rounded it there.
    SHADER_MASK rounded = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
    {
        const uint32_t index = ChannelIndex(channel);
        if (index >= resultChannels)
            return Fail(OpcodeText(opcode) + " writes channel " + std::to_string(index) + ", which it gives no value");
        const uint64_t step = isHalfShift ? laneCount / 2 : isWindow ? windowOffset : uint64_t{lanes.bits[index]};
        // For example, with 16 lanes, lane 10 and a step of 9, the position is 19: lane 3 of
        // source 1. A plain shuffle does not add its own lane.
        const uint64_t at = (readsPair ? threadLane : 0) + step;
        const std::string reads = OpcodeText(opcode) + " reads lane " + std::to_string(at);
        if (at >= reach)
            return Fail(reads + ", past the " + std::to_string(reach) + " lanes of its " + (readsPair ? "sources" : "source"));
        const auto lane = static_cast<uint32_t>(at % laneCount);
        // The thread may have more lanes than the group has invocations to put in them.
        if (lane >= threadLanes.size())
            return Fail(reads + ", which no invocation of the group fills");
        // A lane that waits elsewhere has captured the sources of another instruction, or none, so
        // its values would not belong to this read.
        if ((m_lanesRunningWith >> lane & 1) == 0)
            return Fail(reads + ", which does not run it");
        const std::vector<SILValue>& sources = threadLanes[lane]->m_captured;
        const bool inSecond = at >= laneCount;
        // The source and its channel that the word comes from.
        uint32_t source = inSecond ? 1 : 0;
        uint32_t from = index;
        // With 16 lanes a half shift steps by 8. Lane 4 reaches position 12 and takes x from lane
        // 12's source 0 x and y from its source 1 x. Lane 12 reaches position 20, which is lane 4
        // in the second half, and takes x from source 1 x and y from source 1 y.
        if (isHalfShift && index != 0)
        {
            source = 1;
            from = inSecond ? 1 : 0;
        }
        else if (isHalfShift)
            from = 0;
        const uint32_t word = sources.at(source).bits[from];
        value.bits[index] = width == 32 ? word : word & ((1u << width) - 1);
        // The mark goes to the channel that is written, which in a half shift may differ from the
        // channel that was read. Words cut to 8 or 16 bits carry no mark.
        if (width == 32 && HasChannel(threadLanes[lane]->m_capturedRounding.at(source), g_cChannels[from]))
            rounded |= ChannelMask(channel);
    }
    Write(instruction, {SArithmeticResult::INTEGERS, {value, {}}}, std::array{rounded, SHADER_MASK::NONE});
}

// Subtracts the source values of two pixels of the quad, in each channel. Which two is settled by
// the direction and by whether the derivative is coarse.
void CILInvocation::Derive(const CShaderInstruction& instruction)
{
    if (!m_shader || m_shader->GetStage() != SHADER_TYPE::PIXEL)
        return Fail(OpcodeText(instruction.GetOpcode()) + " outside a pixel shader");
    // Without a quad every pixel sees the same values, and the derivatives are 0.
    std::array<SILValue, 4> lanes;
    // The difference is float arithmetic: where the run flushes denormals, it flushes its operands and its result.
    for (uint32_t lane = 0; lane < lanes.size(); ++lane)
    {
        // With a quad, each pixel's value comes from its own capture, which must therefore exist
        // for the instruction being run.
        lanes[lane] = quad.empty() ? Read(instruction, 0) : quad[lane]->m_captured.at(0);
        if (m_environment.flushesDenormals)
            lanes[lane] = FlushedSingles(lanes[lane]);
    }
    const IL_OPCODE opcode = instruction.GetOpcode();
    const bool inX = opcode == DERIV_X || opcode == DERIV_X_COARSE || opcode == DERIV_X_FINE;
    // A coarse derivative is that of the quad's top left pixel; a fine one that of the pixel's own row or column. The plain
    // forms are coarse, as the translators take them.
    const bool isCoarse = opcode == DERIV_X || opcode == DERIV_Y || opcode == DERIV_X_COARSE || opcode == DERIV_Y_COARSE;
    // The lanes of a quad are numbered 0 and 1 in the top row and 2 and 3 below. For lane 3, a
    // fine x derivative is lane 3 less lane 2 and a fine y derivative is lane 3 less lane 1; the
    // coarse ones are lane 1 less lane 0 and lane 2 less lane 0, whichever lane asks.
    const uint32_t row = isCoarse ? 0 : quadLane / 2;
    const uint32_t column = isCoarse ? 0 : quadLane % 2;
    const uint32_t from = inX ? row * 2 : column;
    const uint32_t to = inX ? row * 2 + 1 : column + 2;
    SArithmeticResult result;
    result.format = SArithmeticResult::FLOATS;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        result.values[0].bits[channel] = FloatBits(lanes[to].Float(channel) - lanes[from].Float(channel));
    // Two normal floats that lie close together can differ by a denormal, so flushing the operands
    // alone is not enough.
    if (m_environment.flushesDenormals)
        result.values[0] = FlushedSingles(result.values[0]);
    Write(instruction, result);
}

// Works out the point that the opcode names, then reads source 0 again as if the pixel were
// interpolated there.
void CILInvocation::EvaluateAt(const CShaderInstruction& instruction)
{
    if (!m_shader || m_shader->GetStage() != SHADER_TYPE::PIXEL)
        return Fail(OpcodeText(instruction.GetOpcode()) + " outside a pixel shader");
    const float centreX = static_cast<float>(pixel.x) + 0.5f;
    const float centreY = static_cast<float>(pixel.y) + 0.5f;
    std::array<float, 2> point = {centreX, centreY};
    switch (instruction.GetOpcode())
    {
    case EVAL_AT_OFFSET: {
        // The offset is in sixteenths of a pixel, in four signed bits.
        const SILValue offset = Read(instruction, 1);
        // Four signed bits run from -8 to 7, so the point moves from half a pixel back to 7/16
        // forwards. 0xF is -1, a step of -1/16; higher bits of the operand are ignored.
        point = {centreX + static_cast<float>(SignExtended(offset.bits[0], 4)) / 16,
                 centreY + static_cast<float>(SignExtended(offset.bits[1], 4)) / 16};
        break;
    }
    case EVAL_AT_SAMPLE: {
        const std::optional<std::array<float, 2>> position =
            StandardSamplePosition(pixel.sampleCount, Read(instruction, 1).bits[0]);
        // This happens for a sample count that has no pattern. A sample number past the count gets
        // the pixel's centre instead of failing.
        if (!position)
            return Fail("there is no standard pattern of " + std::to_string(pixel.sampleCount) + " samples");
        point = {centreX + (*position)[0], centreY + (*position)[1]};
        break;
    }
    default:
        // Perspective plays no part in where the centroid lies, so one centroid mode serves for
        // both. When no position is known, the point stays at the centre.
        if (const std::optional<std::array<float, 2>> centroid = InterpolationPoint(SHADER_INTERPOLATION_MODE::LINEAR_CENTROID))
            point = *centroid;
        break;
    }
    // While this is set, Interpolate uses it in place of the point that the input's own mode asks
    // for. It is set after the offset or sample operand has been read and reset straight after
    // source 0, or later reads of inputs would be interpolated here too.
    m_evaluationPoint = point;
    const SILValue value = Read(instruction, 0);
    m_evaluationPoint.reset();
    // A channel that is constant across the primitive is the same at every point.
    Write(instruction, {SArithmeticResult::FLOATS, {value, {}}}, std::array{RoundedSource(instruction, 0), SHADER_MASK::NONE});
}

// Gives the point in window coordinates at which a mode interpolates, or empty when the pixel's
// sample count has no standard pattern.
std::optional<std::array<float, 2>> CILInvocation::InterpolationPoint(SHADER_INTERPOLATION_MODE mode) const
{
    using enum SHADER_INTERPOLATION_MODE;
    const std::array<float, 2> centre = {static_cast<float>(pixel.x) + 0.5f, static_cast<float>(pixel.y) + 0.5f};
    const auto at = [&](uint32_t sample) -> std::optional<std::array<float, 2>> {
        const std::optional<std::array<float, 2>> position = StandardSamplePosition(pixel.sampleCount, sample);
        if (!position)
            return {};
        return std::array{centre[0] + (*position)[0], centre[1] + (*position)[1]};
    };
    switch (mode)
    {
    case LINEAR_SAMPLE:
    case LINEAR_NO_PERSPECTIVE_SAMPLE: return at(pixel.sampleIndex);
    case LINEAR_CENTROID:
    case LINEAR_NO_PERSPECTIVE_CENTROID: {
        // A pixel that is covered in part is interpolated at its first covered sample.
        const uint32_t all = pixel.sampleCount >= 32 ? UINT32_MAX : (1u << pixel.sampleCount) - 1;
        // Full coverage and no coverage both take the centre. With 4 samples and coverage 0b1100
        // neither holds, and the lowest set bit picks sample 2.
        if ((pixel.coverage & all) == all || (pixel.coverage & all) == 0)
            return centre;
        return at(static_cast<uint32_t>(std::countr_zero(pixel.coverage & all)));
    }
    default: return centre;
    }
}

// Resolves the mode of each channel of an input register. Empty means that the register is not
// interpolated here at all: the shader is no pixel shader, the access is not 0, or the pixel has
// no plane for the register. Callers may look up the plane without a further check once they have
// modes.
std::optional<std::array<SHADER_INTERPOLATION_MODE, g_cChannelCount>> CILInvocation::PixelInputModes(
    const SILRegister& name) const
{
    if (!m_shader || m_shader->GetStage() != SHADER_TYPE::PIXEL || name.access != 0 || !pixel.planes.contains(name.number))
        return {};
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    const SHADER_INTERPOLATION_MODE declared =
        inputs ? inputs->GetInterpolationMode(name.number) : SHADER_INTERPOLATION_MODE::NONE;
    std::array<SHADER_INTERPOLATION_MODE, g_cChannelCount> modes = {};
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // The usage is asked for channel by channel, because one register can hold values of
        // different usages, which then resolve to different modes.
        const SHADER_USAGE usage =
            inputs ? inputs->GetUsage(name.number, static_cast<SHADER_CHANNEL>(channel)) : SHADER_USAGE::NONE;
        modes[channel] = ResolveInterpolationMode(declared, usage, channel);
    }
    return modes;
}

// Gives a value for the whole register or nothing: one channel without an interpolation point
// makes the result empty.
std::optional<SILValue> CILInvocation::FetchPixelInput(const SILRegister& name) const
{
    const std::optional<std::array<SHADER_INTERPOLATION_MODE, g_cChannelCount>> modes = PixelInputModes(name);
    if (!modes)
        return {};
    SILValue value;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        const std::optional<float> interpolated = Interpolate(pixel.planes.at(name.number), channel, (*modes)[channel]);
        if (!interpolated)
            return {};
        value.bits[channel] = std::bit_cast<uint32_t>(*interpolated);
    }
    return value;
}

// The channels whose value varies with the point. A register without modes has none.
SHADER_MASK CILInvocation::InterpolatedChannels(const SILRegister& name) const
{
    SHADER_MASK interpolated = SHADER_MASK::NONE;
    if (const std::optional<std::array<SHADER_INTERPOLATION_MODE, g_cChannelCount>> modes = PixelInputModes(name))
    {
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            if ((*modes)[ChannelIndex(channel)] != SHADER_INTERPOLATION_MODE::CONSTANT)
                interpolated |= ChannelMask(channel);
        }
    }
    return interpolated;
}

// A declared mode wins. DEFAULT leaves the choice to the usage, and through it to the modes that
// the pixel carries for textures, colours and fog.
SHADER_INTERPOLATION_MODE CILInvocation::ResolveInterpolationMode(SHADER_INTERPOLATION_MODE declared, SHADER_USAGE usage,
                                                                  uint32_t channel) const
{
    using enum SHADER_INTERPOLATION_MODE;
    if (declared != DEFAULT)
        return declared;
    switch (usage)
    {
    case SHADER_USAGE::POSITION: return LINEAR_NO_PERSPECTIVE;
    case SHADER_USAGE::TEXTURE_COORDINATE: return pixel.textureMode;
    case SHADER_USAGE::PRIMARY_COLOR: return pixel.colorMode;
    // The fourth channel of the secondary colour follows the fog's mode, and the other three the
    // colours'.
    case SHADER_USAGE::SECONDARY_COLOR: return channel == 3 ? pixel.fogMode : pixel.colorMode;
    case SHADER_USAGE::FOG_FACTOR: return pixel.fogMode;
    default: return CONSTANT;
    }
}

// Evaluates one channel of a plane equation and undoes the perspective where the mode has it.
std::optional<float> CILInvocation::Interpolate(const SILPlane& plane, uint32_t channel, SHADER_INTERPOLATION_MODE mode) const
{
    using enum SHADER_INTERPOLATION_MODE;
    // For a constant channel the origin holds the value itself, and the slopes are not looked at.
    if (mode == CONSTANT)
        return plane.origin.Float(channel);
    const std::optional<std::array<float, 2>> point = m_evaluationPoint ? m_evaluationPoint : InterpolationPoint(mode);
    if (!point)
        return {};
    // The point is in window coordinates, so the origin is the value at window position (0, 0) and
    // not at the pixel. An origin of 1 with a ddx of 0.5 and a ddy of 0 gives 2.25 at x = 2.5.
    const auto at = [&](const SILPlane& across, uint32_t component) {
        return across.origin.Float(component) + (*point)[0] * across.ddx[component] + (*point)[1] * across.ddy[component];
    };
    const bool hasPerspective = mode != LINEAR_NO_PERSPECTIVE && mode != LINEAR_NO_PERSPECTIVE_CENTROID &&
                                mode != LINEAR_NO_PERSPECTIVE_SAMPLE && pixel.inverseW;
    // With perspective the plane holds the value already multiplied by 1/w, which is linear across
    // the window; dividing by 1/w at the same point restores it. A plane value of 1 where 1/w is
    // 0.5 gives 2. Without an inverse w plane the value stands as it is.
    return at(plane, channel) / (hasPerspective ? at(*pixel.inverseW, 0) : 1.0f);
}

} // namespace TARN
