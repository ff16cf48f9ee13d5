// The thread payload of a pixel program: a declaration for each register that the hardware fills when the thread starts,
// with the usage that says what it holds. The registers are the pixel map's, numbered on first use, so the handlers that
// later read a payload value name the same register.
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/client.h"
#include "translate/stages/pixel/pixel_translator.h"
#include "translate/stages/stage_layer.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

namespace
{

using HALF_TABLE = CSimdRegisterMapPixel::HALF_TABLE;
using BARYCENTRIC_GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;

/// Inputs whose values arrive without attribute set-up.
bool HasNoAttribute(SHADER_USAGE usage)
{
    // DeclareAttributeInput skips a component pair of one of these usages for every client.
    // Position isn't in the list because it is skipped there just for clients before Direct3D 10.
    // A usage added here loses its attribute register, so the prologue must then get its value
    // from elsewhere.
    return usage == SHADER_USAGE::FRONT_FACE || usage == SHADER_USAGE::SAMPLE_INDEX || usage == SHADER_USAGE::SAMPLE_POSITION;
}

/// A payload declaration of the pixel map; `first` and `second` are the declaration's two parameters.
ErrorCode Declare(CSimdRegisterMapPixel& map, PAYLOAD_USAGE usage, uint32_t count, uint32_t number, uint32_t first,
                  uint32_t second = 0)
{
    // What the first parameter holds depends on the usage: the instance for payloads that repeat
    // by instance, the even entry for a constant pair, the input for an attribute, and 0 for the
    // header and the single values. Attributes alone pass the second, the component their pair
    // starts with.
    return map.CreateRegisterDeclaration(usage, count, number, first, second);
}

} // namespace

ErrorCode CPixelShaderTranslator::BuildPayloadDeclarations()
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const SPixelShaderInputState& state = *m_inputState;
    const CLIENT client = m_shader->GetClient();
    TARN_TRY(DeclareInstancePayloads());
    TARN_TRY(DeclareSingleValues());
    TARN_TRY(DeclareConstantPairs());

    // What a client register layout pushes into the payload: its root constants, descriptors and constant ranges.
    TARN_TRY(DeclareLayoutPayloadRegisters(nullptr));

    // A Direct3D 9 shader reads its fog value from the first pooled constant.
    if (client == CLIENT::D3D9 && state.fog.isEnabled)
        map.SetSingleValueRegister(PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS, map.GetRegisterPairRegister(0));

    // The attributes, two components to a register.
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    for (uint32_t input = 0; inputs && input < CSimdRegisterMapPixel::ATTRIBUTE_INPUTS; ++input)
        if (inputs->IsDeclared(input))
            TARN_TRY(DeclareAttributeInput(input, inputs->GetMask(input)));

    // The fog input that the pipeline state names, when the shader doesn't declare it.
    const bool readsFogInput =
        state.fog.isEnabled && (state.fog.formula == FOG_FORMULA::FROM_INPUT || state.fog.source == FOG_SOURCE::INPUT_REGISTER);
    // A declared fog input has been through the loop above, and a second pass would declare its
    // registers twice. The undeclared one gets all four components, because the state picks the
    // channel and the prologue may read either pair.
    if (readsFogInput && !(inputs && inputs->IsDeclared(state.fog.inputRegister)))
        TARN_TRY(DeclareAttributeInput(state.fog.inputRegister, SHADER_MASK::XYZW));
    return ErrorCode::Ok();
}

// Registers are mostly looked up by payload half, while the declaration carries the instance. The
// half must come from the same GetPayloadHalf mapping that the prologue uses, or it would read
// another instance's values.
ErrorCode CPixelShaderTranslator::DeclareInstancePayloads()
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const SPixelShaderData& pixel = PixelData();
    const RENDER_CORE_FAMILY family = GetPlatform().renderCoreFamily;
    const uint32_t rows = map.GetRowCount();
    const auto half = [&](uint32_t instance) { return GetPayloadHalf(instance); };
    TARN_TRY(Declare(map, PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetHeaderRegister(), 0));
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(
            Declare(map, PAYLOAD_USAGE::SHARED_PAYLOAD, 1, map.GetHalfRegister(HALF_TABLE::PAYLOAD, half(instance)), instance));

    // What the driver asks for, instance by instance.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        for (uint32_t group = 0; group < CSimdRegisterMapPixel::BARYCENTRIC_GROUPS; ++group)
        {
            if (!m_payloadOptions.barycentricGroups[group])
                continue;
            // The usages of the barycentric groups must follow FIRST_BARYCENTRICS in the order of
            // BARYCENTRIC_GROUP, since the usage is found by adding the group's index.
            const auto usage = static_cast<PAYLOAD_USAGE>(static_cast<uint32_t>(PAYLOAD_USAGE::FIRST_BARYCENTRICS) + group);
            const uint32_t number = map.GetBarycentricRegister(static_cast<BARYCENTRIC_GROUP>(group), half(instance), 0);
            // A group holds two coordinates for the lanes of the instance, hence twice the rows:
            // with a row count of 2 it spans four registers.
            TARN_TRY(Declare(map, usage, 2 * rows, number, instance));
        }
        if (m_payloadOptions.pixelDepth)
            TARN_TRY(Declare(map, PAYLOAD_USAGE::PIXEL_DEPTH, rows, map.GetHalfRegister(HALF_TABLE::PIXEL_DEPTH, half(instance)),
                             instance));
        if (m_payloadOptions.positionW)
            TARN_TRY(Declare(map, PAYLOAD_USAGE::PIXEL_POSITION_W, rows,
                             map.GetHalfRegister(HALF_TABLE::POSITION_W, half(instance)), instance));
        // EmitWindowPosition makes the same test for modes 1 and 2 before it reads this register,
        // so the two must change together.
        if (m_payloadOptions.offsetMode == 1 || m_payloadOptions.offsetMode == 2)
            TARN_TRY(Declare(map, PAYLOAD_USAGE::PIXEL_POSITION_OFFSET, 1,
                             map.GetHalfRegister(HALF_TABLE::POSITION_OFFSET, half(instance)), instance));
        if (pixel.readsCoverageMask)
        {
            // From LoomB on the shader reads the coverage as the payload gives it; on LoomA the prologue works it out.
            const uint32_t coverage = family == RENDER_CORE_FAMILY::LOOM_A
                                          ? map.GetHalfRegister(HALF_TABLE::COVERAGE_MASK, half(instance))
                                          : map.GetFile37Register(instance, 0);
            // On LoomA the file 37 register is where EmitSpecialOutputValue writes its result, so
            // the payload's value is declared under a table of its own there.
            TARN_TRY(Declare(map, PAYLOAD_USAGE::PIXEL_COVERAGE_MASK, rows, coverage, instance));
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::DeclareSingleValues()
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const SPixelShaderData& pixel = PixelData();
    const SPixelShaderInputState& state = *m_inputState;
    const CLIENT client = m_shader->GetClient();
    const RENDER_CORE_FAMILY family = GetPlatform().renderCoreFamily;
    const bool isFirstTwoFamilies = family == RENDER_CORE_FAMILY::LOOM_A || family == RENDER_CORE_FAMILY::LOOM_B;
    const bool hasCentroidModes = pixel.hasCentroidInterpolation || pixel.hasNoPerspectiveCentroidInterpolation;
    // A row's condition has to hold wherever the prologue reads the register: EmitSampleIndex
    // reads PIXEL_SAMPLE_POSITIONS, the flip of y reads PIXEL_CLIENT_INPUT, and
    // EmitSpecialOutputValue reads PIXEL_COVERAGE_WORD on LoomA.
    const struct
    {
        PAYLOAD_USAGE usage;
        bool isDeclared;
    } singles[] = {
        {PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS,
         isFirstTwoFamilies && (m_shader->HasSampleRateInputs() || state.needsSamplePositions || state.shadesPerSample) &&
             !m_payloadOptions.hasBindingOption},
        {PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS, client != CLIENT::D3D9 && state.fog.isEnabled},
        {PAYLOAD_USAGE::PIXEL_CLIENT_INPUT, client == CLIENT::OPENGL && pixel.declaresPosition},
        {PAYLOAD_USAGE::PIXEL_CENTROID_FIXUP,
         IsD3D10OrLater(client) && family == RENDER_CORE_FAMILY::LOOM_A && pixel.hasSampleInterpolation && hasCentroidModes},
        {PAYLOAD_USAGE::PIXEL_ALPHA_BOUND, client == CLIENT::OPENGL && GetWorkarounds().Has(WORKAROUND::CLAMP_SOURCE_ALPHA) &&
                                               m_shader->GetRenderTargetCount() > 1},
        {PAYLOAD_USAGE::PIXEL_COVERAGE_WORD, family == RENDER_CORE_FAMILY::LOOM_A && pixel.readsCoverageMask},
        {PAYLOAD_USAGE::PIXEL_CENTROID_COVERAGE, IsD3D10OrLater(client) &&
                                                     GetWorkarounds().Has(WORKAROUND::CENTROID_FROM_COVERAGE) &&
                                                     hasCentroidModes && !m_payloadOptions.hasBindingOption},
        {PAYLOAD_USAGE::PIXEL_BLEND_STATE, client == CLIENT::OPENGL && state.preparesOutputs && !state.omitsPreparationPayload},
    };
    // The register is looked up just for the rows that are on, so the others take no number in the
    // map.
    for (const auto& single : singles)
        if (single.isDeclared)
            TARN_TRY(Declare(map, single.usage, 1, map.GetSingleValueRegister(single.usage), 0));
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::DeclareConstantPairs()
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    // Entries go two to a register, and the bound is the highest number itself. With a maximum of
    // 5 the loop visits 0, 2 and 4, and 4 stands for the pair 4 and 5.
    if (const CShaderFiniteDecl* constants = m_shader->GetConstantRegisterDeclarations(); HasDeclarations(constants))
        for (uint32_t entry = 0; entry <= constants->GetMaxNumber(); entry += 2)
        {
            if (!IsPairDeclared(*constants, entry))
                continue;
            const uint32_t number = map.GetRegisterPairRegister(entry);
            // The odd entry is pointed at the register of the even one, so a lookup by either
            // number finds the pair. The declaration is made once, with the even entry as its
            // parameter.
            map.SetRegisterPairRegister(entry + 1, number);
            TARN_TRY(Declare(map, PAYLOAD_USAGE::PIXEL_CONSTANT_PAIR, 1, number, entry));
        }
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::DeclareAttributeInput(uint32_t input, SHADER_MASK mask)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const CLIENT client = m_shader->GetClient();
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    for (uint32_t pair = 0; pair < 2; ++pair)
    {
        // Pair 0 is x and y with the mask 0x3, pair 1 is z and w with 0xC. An input with the mask
        // 0x4 therefore gets a declaration for pair 1 alone.
        const uint32_t pairMask = 0x3u << 2 * pair;
        if ((static_cast<uint32_t>(mask) & pairMask) == 0)
            continue;
        if (inputs && inputs->IsDeclared(input))
        {
            const SHADER_USAGE usage = inputs->GetUsage(input, static_cast<SHADER_CHANNEL>(2 * pair));
            // The usage of the pair's first channel decides for both components. Position takes no
            // attribute register before Direct3D 10, and the prologue builds it from the payload
            // for the later clients as well.
            if (HasNoAttribute(usage) || (!IsD3D10OrLater(client) && usage == SHADER_USAGE::POSITION))
                continue;
        }
        // The pair index matches the component / 2 by which BindInputOperand finds the register:
        // z, component 2, is in pair 1.
        TARN_TRY(Declare(map, PAYLOAD_USAGE::ATTRIBUTE_INPUT, 1, map.GetAttributeRegister(input, pair), input, 2 * pair));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
