// The thread payload of a pixel kernel: the header, the masks of each instance, the interpolation coefficients of each mode
// in use, the parts of the position that the shader reads, optional words, the pushed constant registers and the attribute
// set-up of the inputs, placed from register 0 up.
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/register_layout.h"
#include "drivers/pixel/pixel_driver.h"
#include "il/output_decl.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "support/status.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// The interpolation modes that take coefficients in the payload, in the order of the payload and of the scan's flags.
constexpr SHADER_INTERPOLATION_MODE g_cPayloadModes[] = {
    SHADER_INTERPOLATION_MODE::LINEAR,
    SHADER_INTERPOLATION_MODE::LINEAR_CENTROID,
    SHADER_INTERPOLATION_MODE::LINEAR_SAMPLE,
    SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE,
    SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_CENTROID,
    SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_SAMPLE,
};

// Input numbers stay below 32 because AddAttributeSetUp gives each input one bit, `1u << number`,
// in 32-bit mask words. A larger bound would shift past the word.
constexpr uint32_t g_cMaxScannedInputs = 32;
constexpr uint32_t g_cMaxScannedOutputs = 10;

/// Records a mode met in the inputs; a mode that the payload does not know fails.
ErrorCode ApplyInterpolationMode(SHADER_INTERPOLATION_MODE mode, SPixelInputScan& scan)
{
    // Neither mode takes coefficients, so both succeed without setting a flag. NONE is not let
    // through here and is not in the table, so it fails at the check below; callers that may hold
    // NONE have to replace it first.
    if (mode == SHADER_INTERPOLATION_MODE::DEFAULT || mode == SHADER_INTERPOLATION_MODE::CONSTANT)
        return ErrorCode::Ok();
    const auto* found = std::find(std::begin(g_cPayloadModes), std::end(g_cPayloadModes), mode);
    TARN_REQUIRE(found != std::end(g_cPayloadModes));
    // The position in g_cPayloadModes is the flag's index. LINEAR_NO_PERSPECTIVE is at position 3,
    // so it sets interpolations[3], and AssignPayloadRegisters later adds the same 3 to
    // FIRST_BARYCENTRICS. Reordering the table alone would therefore label the payload entries
    // wrongly.
    scan.interpolations[static_cast<size_t>(found - std::begin(g_cPayloadModes))] = true;
    if (mode == SHADER_INTERPOLATION_MODE::LINEAR_SAMPLE || mode == SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_SAMPLE)
        scan.perSampleInputs = true;
    return ErrorCode::Ok();
}

} // namespace

// The steps share m_scan and their order matters. The outputs come before the fog, which tests
// writesDepth; the position modes come after both, since either can still ask for position z or w.
// The data interpolations can come last because they add no per-sample mode, so they can't change
// the position modes already chosen. Flags are only ever set here, not cleared.
ErrorCode CPixelShaderCompileDriver::ScanPixelInputs()
{
    // Stays NONE when no declared input holds the position, and then matches none of the modes
    // that ChoosePositionModes compares it with.
    SHADER_INTERPOLATION_MODE positionMode = SHADER_INTERPOLATION_MODE::NONE;
    TARN_TRY(ScanDeclaredInputs(positionMode));
    ScanDeclaredOutputs();
    TARN_TRY(ScanPipelineFog());
    ChoosePositionModes(positionMode);
    return ApplyDataInterpolations();
}

// The interpolation mode belongs to a whole input but the usage to a single channel. A declared
// mode is therefore recorded once for each input, while an open one is resolved again for each
// channel in the mask, so one input can record several modes.
ErrorCode CPixelShaderCompileDriver::ScanDeclaredInputs(SHADER_INTERPOLATION_MODE& positionMode)
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    const CShaderFunctionList* phases = m_shader->GetFunctionList(FUNCTION_LIST::PHASES);
    const bool hasPhases = phases && phases->GetCount() != 0;
    for (uint32_t number = 0; inputs && number < g_cMaxScannedInputs; ++number)
    {
        if (!inputs->IsDeclared(number))
            continue;
        const SHADER_MASK mask = inputs->GetMask(number);
        const SHADER_INTERPOLATION_MODE declared = inputs->GetInterpolationMode(number);
        SHADER_INTERPOLATION_MODE applied = declared;
        if (declared != SHADER_INTERPOLATION_MODE::DEFAULT)
            TARN_TRY(ApplyInterpolationMode(declared, m_scan));
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            if (!HasChannel(mask, channel))
                continue;
            const SHADER_USAGE usage = inputs->GetUsage(number, channel);
            if (declared == SHADER_INTERPOLATION_MODE::DEFAULT)
            {
                // An input that leaves its mode open takes the pipeline's default for what it holds.
                switch (usage)
                {
                case SHADER_USAGE::POSITION: applied = SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE; break;
                case SHADER_USAGE::TEXTURE_COORDINATE: applied = m_inputState.textureInterpolation; break;
                case SHADER_USAGE::PRIMARY_COLOR: applied = m_inputState.colorInterpolation; break;
                case SHADER_USAGE::SECONDARY_COLOR:
                    // The w channel of the secondary colour follows the fog's mode. A secondary
                    // colour with all four channels and an open mode thus records the colour mode
                    // for x, y and z and the fog mode for w.
                    applied = channel == SHADER_CHANNEL::W ? m_inputState.fogInterpolation : m_inputState.colorInterpolation;
                    break;
                case SHADER_USAGE::FOG_FACTOR: applied = m_inputState.fogInterpolation; break;
                default: applied = SHADER_INTERPOLATION_MODE::CONSTANT; break;
                }
                TARN_TRY(ApplyInterpolationMode(applied, m_scan));
            }
            if (usage == SHADER_USAGE::POSITION)
            {
                // The last position channel visited decides. Within one input the channels agree,
                // because an open position mode resolves to LINEAR_NO_PERSPECTIVE for each of
                // them.
                positionMode = applied;
                m_scan.usesPositionXY |= channel == SHADER_CHANNEL::X || channel == SHADER_CHANNEL::Y;
                m_scan.usesPositionZ |= channel == SHADER_CHANNEL::Z;
                m_scan.usesPositionW |= channel == SHADER_CHANNEL::W;
            }
            else if ((usage == SHADER_USAGE::SAMPLE_INDEX || usage == SHADER_USAGE::SAMPLE_POSITION) && !hasPhases)
            {
                // Reading the sample index or sample position makes the inputs per-sample even
                // when no input has a per-sample interpolation mode. A shader with a non-empty
                // phase list is exempt.
                m_scan.perSampleInputs = true;
            }
        }
    }
    return ErrorCode::Ok();
}

void CPixelShaderCompileDriver::ScanDeclaredOutputs()
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    for (uint32_t number = 0; outputs && number < g_cMaxScannedOutputs; ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            const SHADER_USAGE usage = outputs->GetUsage(number, channel);
            const bool isConservative = usage == SHADER_USAGE::DEPTH_GREATER_EQUAL || usage == SHADER_USAGE::DEPTH_LESS_EQUAL;
            // Only channels in the output's mask count, so a depth usage on a channel that is not
            // written neither sets writesDepth nor asks for position z.
            const bool isWritten = HasChannel(outputs->GetMask(number), channel);
            m_scan.writesDepth |= isWritten && (usage == SHADER_USAGE::DEPTH || isConservative);
            // A conservative depth is clamped against the pixel's own, which the payload then has to carry.
            m_scan.usesPositionZ |= isWritten && isConservative;
        }
    }
}

ErrorCode CPixelShaderCompileDriver::ScanPipelineFog()
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    // Fog that the pipeline state computes interpolates its input and reads the position part that its source names.
    const SPixelFogState& fog = m_inputState.fog;
    if (fog.isEnabled)
    {
        SHADER_INTERPOLATION_MODE mode = m_inputState.fogInterpolation;
        // A mode that the shader declares for the fog's input wins over the one from the pipeline
        // state; DEFAULT leaves the state's in place. The range test comes first, so that the
        // declarations are not asked about a register beyond the scanned ones.
        if (inputs && fog.inputRegister < g_cMaxScannedInputs && inputs->IsDeclared(fog.inputRegister) &&
            inputs->GetInterpolationMode(fog.inputRegister) != SHADER_INTERPOLATION_MODE::DEFAULT)
            mode = inputs->GetInterpolationMode(fog.inputRegister);
        // ApplyInterpolationMode would fail on NONE, so fog without a mode falls back to LINEAR.
        if (mode == SHADER_INTERPOLATION_MODE::NONE)
            mode = SHADER_INTERPOLATION_MODE::LINEAR;
        TARN_TRY(ApplyInterpolationMode(mode, m_scan));
        if (fog.formula != FOG_FORMULA::FROM_INPUT)
        {
            // This relies on ScanDeclaredOutputs having run. Fog does not ask for position z in a
            // shader that writes depth, though a conservative depth may already have asked for it.
            if (fog.source == FOG_SOURCE::POSITION_Z && !m_scan.writesDepth)
                m_scan.usesPositionZ = true;
            else if (fog.source == FOG_SOURCE::POSITION_W)
                m_scan.usesPositionW = true;
        }
    }
    return ErrorCode::Ok();
}

void CPixelShaderCompileDriver::ChoosePositionModes(SHADER_INTERPOLATION_MODE positionMode)
{
    // Without x or y, the position mode leaves PIXEL only when both z and w are read. The offset
    // mode is not touched here, so this case adds no offset register.
    if (m_scan.usesPositionZ && m_scan.usesPositionW)
    {
        if (m_scan.perSampleInputs)
            m_scan.positionMode = PIXEL_POSITION_MODE::SAMPLE;
        else if (positionMode == SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_CENTROID)
            m_scan.positionMode = PIXEL_POSITION_MODE::CENTROID;
    }
    // The offset mode follows the position's own mode, not just the per-sample flag. A position in
    // LINEAR_NO_PERSPECTIVE beside a sample index input gets position mode SAMPLE but keeps offset
    // mode PIXEL, and AssignPayloadRegisters then places no offset register.
    if (m_scan.usesPositionXY)
    {
        if (m_scan.perSampleInputs)
        {
            m_scan.positionMode = PIXEL_POSITION_MODE::SAMPLE;
            if (positionMode == SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_SAMPLE)
                m_scan.positionOffsetMode = PIXEL_POSITION_MODE::SAMPLE;
        }
        else if (positionMode == SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_CENTROID)
        {
            m_scan.positionMode = PIXEL_POSITION_MODE::CENTROID;
            // Up to LOOM_B the offset mode stays PIXEL for a centroid position, so the payload has
            // no offset entry there.
            if (m_target.GetRenderCoreFamily() > RENDER_CORE_FAMILY::LOOM_B)
                m_scan.positionOffsetMode = PIXEL_POSITION_MODE::CENTROID;
        }
    }
}

ErrorCode CPixelShaderCompileDriver::ApplyDataInterpolations()
{
    // A mutable reference, because the coverage workaround below records its need in the shader's
    // data and not in m_scan.
    SPixelShaderData& data = Shader().GetPixelData();
    if (data.requestsLinearCoordinates)
        TARN_TRY(ApplyInterpolationMode(SHADER_INTERPOLATION_MODE::LINEAR, m_scan));
    if (data.requestsLinearCentroidCoordinates)
        TARN_TRY(ApplyInterpolationMode(SHADER_INTERPOLATION_MODE::LINEAR_CENTROID, m_scan));
    // Centroid positions computed from the coverage need the coverage mask in the payload.
    if (IsD3D10OrLaterClient() && m_target.Has(WORKAROUND::CENTROID_FROM_COVERAGE) &&
        (data.hasCentroidInterpolation || data.hasNoPerspectiveCentroidInterpolation) && !data.readsCoverageMask)
        data.readsCoverageMask = true;
    // The prologue repairs centroid coordinates of a shader that also interpolates per sample from the per-pixel ones.
    if (IsD3D10OrLaterClient() && m_target.Has(WORKAROUND::CENTROID_UNLIT_PIXEL_FIXUP) && data.hasSampleInterpolation)
    {
        // Each centroid kind needs its per-pixel counterpart with the same perspective handling,
        // so a shader using both kinds gets both LINEAR and LINEAR_NO_PERSPECTIVE coefficients.
        if (data.hasCentroidInterpolation)
            TARN_TRY(ApplyInterpolationMode(SHADER_INTERPOLATION_MODE::LINEAR, m_scan));
        if (data.hasNoPerspectiveCentroidInterpolation)
            TARN_TRY(ApplyInterpolationMode(SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE, m_scan));
    }
    return ErrorCode::Ok();
}

// Entries are placed where the map's base stands, so the order of the calls is the register
// layout. Moving or inserting one shifts everything after it.
ErrorCode CPixelShaderCompileDriver::AssignPayloadRegisters(CRegisterMap& map, uint32_t& value)
{
    (void)value;
    TARN_TRY(StartPayloadLayout(map));
    const SStageBindingInfo& binding = m_shader->GetBindingInfo();
    const bool pushesClientData = binding.HasRegisterLayout() && binding.registerLayout->Settings().pushesInlineData;
    const SPixelShaderData& data = Data();
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();

    TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::THREAD_HEADER));
    // The shared payload of all instances comes before the coefficients of the first. The loop
    // after it then finishes one instance before it starts the next.
    for (uint32_t instance = 0; instance < instances; ++instance)
        TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::SHARED_PAYLOAD, instance));
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        for (uint32_t mode = 0; mode < m_scan.interpolations.size(); ++mode)
        {
            // A mode takes two coefficients, each with a register for every row. With two rows
            // that is 4 registers per mode and instance, so two modes over two instances take 16.
            if (m_scan.interpolations[mode])
                TARN_TRY(AddPayloadEntry(
                    map, 2 * rows, static_cast<PAYLOAD_USAGE>(static_cast<uint32_t>(PAYLOAD_USAGE::FIRST_BARYCENTRICS) + mode),
                    instance));
        }
        if (m_scan.usesPositionZ)
            TARN_TRY(AddPayloadEntry(map, rows, PAYLOAD_USAGE::PIXEL_DEPTH, instance));
        if (m_scan.usesPositionW)
            TARN_TRY(AddPayloadEntry(map, rows, PAYLOAD_USAGE::PIXEL_POSITION_W, instance));
        if (m_scan.positionOffsetMode != PIXEL_POSITION_MODE::PIXEL)
            TARN_TRY(AddPayloadEntry(map, 1, PAYLOAD_USAGE::PIXEL_POSITION_OFFSET, instance));
        if (data.readsCoverageMask)
            TARN_TRY(AddPayloadEntry(map, rows, PAYLOAD_USAGE::PIXEL_COVERAGE_MASK, instance));
    }
    // Two instances mean SIMD32 whatever the row count, so they are tested first; otherwise two
    // rows mean SIMD16 and one row SIMD8. The recorded end covers the header and the per-instance
    // parts only, since the optional words, constants and attributes follow it.
    const uint32_t widthIndex = instances == 2 ? 2 : rows == 2 ? 1 : 0;
    m_widths[widthIndex].payloadEnd = map.GetBase();

    // The optional words, each with its bit in the payload flags.
    struct SOptionalEntry
    {
        PAYLOAD_USAGE usage;
        uint32_t flag;
        bool isPlaced;
    };
    const bool isLoomA = m_target.GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A;
    const bool hasCentroidInputs = data.hasCentroidInterpolation || data.hasNoPerspectiveCentroidInterpolation;
    const CLIENT client = m_shader->GetClient();
    const bool isOpenGl = client == CLIENT::OPENGL;
    // The table's order is the register order. A flag names its entry and not a position: an entry
    // that is not placed leaves its bit clear, and the later ones move up.
    const SOptionalEntry optionalEntries[] = {
        {PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS, 0x1,
         (Shader().HasSampleRateInputs() || m_inputState.shadesPerSample != 0 || m_inputState.needsSamplePositions != 0) &&
             !pushesClientData && m_target.GetRenderCoreFamily() < RENDER_CORE_FAMILY::LOOM_C},
        {PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS, 0x2, client != CLIENT::D3D9 && m_inputState.fog.isEnabled != 0},
        {PAYLOAD_USAGE::PIXEL_CLIENT_INPUT, 0x4, isOpenGl && data.declaresPosition},
        {PAYLOAD_USAGE::PIXEL_CENTROID_FIXUP, 0x10,
         IsD3D10OrLaterClient() && isLoomA && data.hasSampleInterpolation && hasCentroidInputs},
        {PAYLOAD_USAGE::PIXEL_ALPHA_BOUND, 0x20,
         isOpenGl && m_target.Has(WORKAROUND::CLAMP_SOURCE_ALPHA) && Shader().GetRenderTargetCount() > 1},
        {PAYLOAD_USAGE::PIXEL_COVERAGE_WORD, 0x40, isLoomA && data.readsCoverageMask},
        {PAYLOAD_USAGE::PIXEL_CENTROID_COVERAGE, 0x80,
         IsD3D10OrLaterClient() && m_target.Has(WORKAROUND::CENTROID_FROM_COVERAGE) && hasCentroidInputs && !pushesClientData},
        {PAYLOAD_USAGE::PIXEL_BLEND_STATE, 0x100,
         isOpenGl && m_inputState.preparesOutputs != 0 && m_inputState.omitsPreparationPayload == 0},
    };
    for (const SOptionalEntry& entry : optionalEntries)
    {
        if (!entry.isPlaced)
            continue;
        m_payloadFlags |= entry.flag;
        // Counted because the even-count workaround below tests the parity of this total together
        // with the padding.
        ++m_payloadRegisterCount;
        TARN_TRY(AddPayloadEntry(map, 1, entry.usage));
    }

    TARN_TRY(AddConstantPairPayload(map, PAYLOAD_USAGE::PIXEL_CONSTANT_PAIR, true));
    const CShaderFiniteDecl* constants = m_shader->GetConstantRegisterDeclarations();
    // Zero both when no constant is declared and when only register 0 is; the pad pair below
    // starts at 2 in either case.
    const uint32_t highestConstant = HasDeclarations(constants) ? constants->GetMaxNumber() : 0;

    SClientConstantCounts counts;
    TARN_TRY(ReserveClientConstantPayload(map, false, counts));
    if (m_target.Has(WORKAROUND::EVEN_PUSHED_REGISTER_COUNT) && (m_payloadRegisterCount + m_payloadPaddingCount) % 2 != 0)
    {
        // A pad register without an entry; numbers beyond the set's positions are left out of it.
        ++m_payloadPaddingCount;
        // With a highest constant of 93 the pair is 95 and 96, of which the set of 96 positions
        // keeps only 95. The base still advances by one register, whatever the set keeps.
        m_payloadInputSet.AddPair(highestConstant + 2);
        map.SetBase(map.GetBase() + 1);
        (void)map.TakeBoundRegisters(1);
    }
    // Has to precede the attribute set-up, which reads m_componentMasks to find unused channels
    // and then adds bits to it.
    ComputeComponentMasks(map);
    TARN_TRY(AddAttributeSetUp(map));

    // The input that fog reads, when the shader does not declare it: both pairs of its channels.
    const SPixelFogState& fog = m_inputState.fog;
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    const bool readsFogInput = fog.formula == FOG_FORMULA::FROM_INPUT || fog.source == FOG_SOURCE::INPUT_REGISTER;
    // A declared fog input is left to AddAttributeSetUp. An undeclared one takes two registers
    // after all the declared inputs, one for x and y and one for z and w.
    if (fog.isEnabled && readsFogInput && !(inputs && inputs->IsDeclared(fog.inputRegister)))
        for (uint32_t first = 0; first < 4; first += 2)
            TARN_TRY(AddAttributePair(map, fog.inputRegister, first));
    return map.BindDeclarations();
}

ErrorCode CPixelShaderCompileDriver::AddAttributePair(CRegisterMap& map, uint32_t input, uint32_t first)
{
    // The two channels of a pair share one register.
    TARN_TRY(AddPayloadEntry(map, 0, PAYLOAD_USAGE::ATTRIBUTE_INPUT, input, first));
    return AddPayloadEntry(map, 1, PAYLOAD_USAGE::ATTRIBUTE_INPUT, input, first + 1);
}

ErrorCode CPixelShaderCompileDriver::AddAttributeSetUp(CRegisterMap& map)
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    const bool packsChannels = m_shader->GetOptions().IsOn(OPTION::PACK_INPUT_CHANNELS);
    const bool removesUnused = m_shader->GetOptions().IsOn(OPTION::REMOVE_UNUSED_INPUTS);
    for (uint32_t number = 0; inputs && number < g_cMaxScannedInputs; ++number)
    {
        if (!inputs->IsDeclared(number))
            continue;
        // m_componentMasks has a word for each channel, and this bit stands for the input in each
        // of those words.
        const uint32_t bit = 1u << number;
        const SHADER_MASK mask = inputs->GetMask(number);
        bool needsSetUp = false;
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            if (!HasChannel(mask, channel))
                continue;
            const uint32_t index = static_cast<uint32_t>(channel);
            const SHADER_USAGE usage = inputs->GetUsage(number, channel);
            const bool isDelivered = usage == SHADER_USAGE::FRONT_FACE || usage == SHADER_USAGE::SAMPLE_INDEX ||
                                     usage == SHADER_USAGE::SAMPLE_POSITION ||
                                     (!IsD3D10OrLaterClient() && usage == SHADER_USAGE::POSITION);
            if (isDelivered)
            {
                // The hardware delivers these without attribute set-up.
                m_secondComponentMasks[index] |= bit;
                // With packing only the delivered channel is marked. Without it the input is
                // marked in all four words, as an input is then handled whole.
                if (packsChannels)
                    m_componentMasks[index] |= bit;
                else
                    for (uint32_t& word : m_componentMasks)
                        word |= bit;
            }
            else if (!removesUnused || (m_componentMasks[index] & bit) != 0)
            {
                needsSetUp = true;
            }
        }
        // Where unused inputs are removed, one declared without channels that the program never reads leaves the declarations
        // after the compile, and with them the record from which the client sets up the attributes: set up here, it would
        // take registers that the client gives to the inputs after it.
        const bool isRemoved = removesUnused && mask == SHADER_MASK::NONE &&
                               std::ranges::none_of(m_componentMasks, [bit](uint32_t word) { return (word & bit) != 0; });
        // An input with channels is skipped when each is delivered by the hardware or removed as
        // unused. One declared without channels still goes on to the set-up unless removal applies
        // to it.
        if ((mask != SHADER_MASK::NONE && !needsSetUp) || isRemoved)
            continue;
        for (uint32_t first = 0; first < 4; first += 2)
        {
            // With packing, an input marked only in x takes one register, for x and y, and none
            // for z and w. Without packing, any input that gets this far takes two.
            if (packsChannels && ((m_componentMasks[first] | m_componentMasks[first + 1]) & bit) == 0)
                continue;
            // Both channels are marked even if only one was, because the register set up for the
            // pair carries both.
            m_componentMasks[first] |= bit;
            m_componentMasks[first + 1] |= bit;
            TARN_TRY(AddAttributePair(map, number, first));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
