/*
 * Describes each sampler opcode as a table row and cuts that row down to what one instruction
 * needs. A caller first looks up the row, through FindSamplerForm or the LoomD variant that tries
 * its own table before the common one, and then passes it to LayOutSamplerParameters. That
 * function filters the row's two lists, the payload order of the hardware and the source order of
 * the IR, by the same coordinate count, and works out how many sources and slots result. The
 * tables are constant, so the lookups share no changing state.
 */
#include "ir/kinds/sampler/sampler_forms.h"

#include <algorithm>
#include <span>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum SSamplerForm::TRAIT;
using MESSAGE = SAMPLER_MESSAGE;

// Short names, for the tables' sake.
constexpr SAMPLER_PARAMETER u = SAMPLER_PARAMETER::U, v = SAMPLER_PARAMETER::V, r = SAMPLER_PARAMETER::R,
                            layer = SAMPLER_PARAMETER::ARRAY_INDEX, sample = SAMPLER_PARAMETER::SAMPLE_INDEX,
                            extra1 = SAMPLER_PARAMETER::FIRST_EXTRA, extra2 = SAMPLER_PARAMETER::SECOND_EXTRA,
                            ref = SAMPLER_PARAMETER::REFERENCE, lod = SAMPLER_PARAMETER::LOD, dudx = SAMPLER_PARAMETER::DU_DX,
                            dudy = SAMPLER_PARAMETER::DU_DY, dvdx = SAMPLER_PARAMETER::DV_DX, dvdy = SAMPLER_PARAMETER::DV_DY,
                            drdx = SAMPLER_PARAMETER::DR_DX, drdy = SAMPLER_PARAMETER::DR_DY;

// The coordinates count texels, yet the moves into the payload are float moves.
constexpr uint8_t g_cMultisample = FLOAT_MOVES | INTEGER;
// As an upper bound, this lets through any coordinate count, for forms whose sources list no
// coordinates.
constexpr uint8_t g_cAnyCount = UINT8_MAX;

// clang-format off
constexpr SSamplerForm g_cForms[] = {
    // opcode                        message                      traits                         coordinates  payload, sources
    {LOAD_TEXEL_BUFFER,              MESSAGE::LOAD,               INTEGER | OPTIONAL_LOD,        1, 4, {u, lod, v, r}, {u, v, r, layer, lod}},
    {LOAD_TEXEL,                     MESSAGE::LOAD,               INTEGER,                       1, 3, {u, lod, v, r}, {u, v, r, lod}},
    {LOAD_RENDER_TARGET,             MESSAGE::LOAD,               INTEGER,                       1, 3, {u, lod, v, r}, {u, v, r, lod}},
    {LOAD_TYPED_VIA_SAMPLER,         MESSAGE::LOAD,               INTEGER,                       1, 3, {u, lod, v, r}, {u, v, r, lod}},
    {LOAD_TEXEL_MS,                  MESSAGE::LOAD_MS,            g_cMultisample | AT_LEAST_2D,  1, 3, {sample, extra1, u, v, r}, {u, v, r, sample, extra1}},
    {LOAD_RENDER_TARGET_MS,          MESSAGE::LOAD_MS,            g_cMultisample | AT_LEAST_2D,  1, 3, {sample, extra1, u, v, r}, {u, v, r, sample, extra1}},
    {LOAD_MS_CONTROL,                MESSAGE::LOAD_MS_CONTROL,    g_cMultisample | THREE_SLOTS,  1, 3, {u, v, r}, {u, v, r}},
    {LOAD_RENDER_TARGET_MS_CONTROL,  MESSAGE::LOAD_MS_CONTROL,    g_cMultisample | THREE_SLOTS,  1, 3, {u, v, r}, {u, v, r}},

    {SAMPLE,                         MESSAGE::SAMPLE,             FLOAT_MOVES | OPTIONAL_LOD,    1, 4, {u, v, r, layer, lod}, {u, v, r, layer, lod}},
    {SAMPLE_BIAS,                    MESSAGE::SAMPLE_BIAS,        OPTIONAL_LOD,                  1, 4, {extra1, u, v, r, layer, lod}, {u, v, r, layer, extra1, lod}},
    {SAMPLE_LOD,                     MESSAGE::SAMPLE_LOD,         0,                             1, 4, {extra1, u, v, r, layer}, {u, v, r, layer, extra1}},
    {SAMPLE_EXTRA_RESPONSE,          MESSAGE::SAMPLE_AND_DISCARD, ALWAYS_SIMD8,                  1, 4, {u, v, r, layer}, {u, v, r, layer}},
    {SAMPLE_GRAD,                    MESSAGE::SAMPLE_GRAD,        ALWAYS_SIMD8 | OPTIONAL_LOD,   1, 4, {u, dudx, dudy, v, dvdx, dvdy, r, drdx, drdy, layer, lod},
                                                                                                       {u, v, r, layer, dudx, dudy, dvdx, dvdy, drdx, drdy, lod}},

    {SAMPLE_CMP,                     MESSAGE::SAMPLE_CMP,         OPTIONAL_LOD,                  1, 4, {ref, u, v, r, layer, lod}, {u, v, r, layer, ref, lod}},
    {SAMPLE_CMP_ALT,                 MESSAGE::SAMPLE_CMP,         FLOAT_MOVES | OPTIONAL_LOD,    1, 4, {ref, u, v, r, layer, lod}, {u, v, r, layer, ref, lod}},
    {SAMPLE_CMP_BIAS,                MESSAGE::SAMPLE_CMP_BIAS,    FLOAT_MOVES,                   1, 4, {ref, extra2, u, v, r, layer}, {u, v, r, layer, ref, extra2}},
    {SAMPLE_CMP_BIAS_ALT,            MESSAGE::SAMPLE_CMP_BIAS,    FLOAT_MOVES,                   1, 4, {ref, extra2, u, v, r, layer}, {u, v, r, layer, ref, extra2}},
    {SAMPLE_CMP_LOD,                 MESSAGE::SAMPLE_CMP_LOD,     FLOAT_MOVES,                   1, 4, {ref, extra2, u, v, r, layer}, {u, v, r, layer, ref, extra2}},
    {SAMPLE_CMP_LOD_ALT,             MESSAGE::SAMPLE_CMP_LOD,     FLOAT_MOVES,                   1, 4, {ref, extra2, u, v, r, layer}, {u, v, r, layer, ref, extra2}},
    {SAMPLE_GRAD_CMP,                MESSAGE::SAMPLE_GRAD_CMP,    FLOAT_MOVES,                   1, 4, {ref, u, dudx, dudy, v, dvdx, dvdy, r, drdx, drdy, layer},
                                                                                                       {u, v, r, layer, dudx, dudy, dvdx, dvdy, drdx, drdy, ref}},

    {GATHER4,                        MESSAGE::GATHER4,            FLOAT_MOVES,                   2, 4, {u, v, r, layer}, {u, v, r, layer}},
    {GATHER4_CMP,                    MESSAGE::GATHER4_CMP,        FLOAT_MOVES,                   2, 4, {ref, u, v, r, layer}, {u, v, r, layer, ref}},
    {GATHER4_OFFSET,                 MESSAGE::GATHER4_OFFSET,     FLOAT_MOVES,                   2, 3, {u, v, extra1, extra2, r}, {u, v, r, extra1, extra2}},
    {GATHER4_OFFSET_CMP,             MESSAGE::GATHER4_OFFSET_CMP, FLOAT_MOVES,                   2, 3, {ref, u, v, extra1, extra2, r}, {u, v, r, extra1, extra2, ref}},

    {QUERY_LOD,                      MESSAGE::QUERY_LOD,          0,                             1, 4, {u, v, r, layer}, {u, v, r, layer}},
    {RESOURCE_SIZE,                  MESSAGE::RESOURCE_SIZE,      INTEGER,                       1, 4, {lod}, {lod}},
    {RESOURCE_SIZE_UNIFORM,          MESSAGE::RESOURCE_SIZE,      INTEGER,                       0, g_cAnyCount, {lod}, {}},
    {SAMPLE_COUNT,                   MESSAGE::SAMPLE_COUNT,       0,                             0, g_cAnyCount, {}, {}},
    {SAMPLE_COUNT_RASTERIZER,        MESSAGE::SAMPLE_COUNT,       0,                             0, g_cAnyCount, {}, {}},
};

// These rows win over rows of the same opcode in the common table. The loads here have v ahead of
// the level, and AT_LEAST_2D keeps the v slot for a single coordinate: the payload is then u, v,
// lod, so that the level stays third, where the common row gives u, lod.
constexpr SSamplerForm g_cFormsLoomD[] = {
    {LOAD_TEXEL,             MESSAGE::LOAD,                INTEGER | AT_LEAST_2D, 1, 3, {u, v, lod, r}, {u, v, r, lod}},
    {LOAD_RENDER_TARGET,     MESSAGE::LOAD,                INTEGER | AT_LEAST_2D, 1, 3, {u, v, lod, r}, {u, v, r, lod}},
    {LOAD_TYPED_VIA_SAMPLER, MESSAGE::LOAD,                INTEGER | AT_LEAST_2D, 1, 3, {u, v, lod, r}, {u, v, r, lod}},
    {SAMPLE_LOD_ZERO,        MESSAGE::SAMPLE_LOD_ZERO,     FLOAT_MOVES,           1, 4, {u, v, r, layer}, {u, v, r, layer}},
    {SAMPLE_CMP_LOD_ZERO,    MESSAGE::SAMPLE_CMP_LOD_ZERO, FLOAT_MOVES,           1, 4, {ref, u, v, r, layer}, {u, v, r, layer, ref}},
    {LOAD_TEXEL_LOD_ZERO,    MESSAGE::LOAD_LOD_ZERO,       FLOAT_MOVES | INTEGER, 1, 3, {u, v, r}, {u, v, r}},
    {LOAD_TEXEL_MS_WIDE,     MESSAGE::LOAD_MS_WIDE,        g_cMultisample,        2, 3, {sample, extra1, extra2, u, v, r}, {u, v, r, sample, extra1, extra2}},
    {LOAD_TEXEL_MS_WIDE_LOD, MESSAGE::LOAD_MS_WIDE,        g_cMultisample,        2, 3, {sample, extra1, extra2, u, v, r, lod}, {u, v, r, sample, extra1, extra2, lod}},
    {LOAD_MS_CONTROL_LOD,    MESSAGE::LOAD_MS_CONTROL,     g_cMultisample,        2, 3, {u, v, r, lod}, {u, v, r, lod}},
};
// clang-format on

const SSamplerForm* FindIn(std::span<const SSamplerForm> forms, IR_OPCODE opcode)
{
    const auto found = std::ranges::find(forms, opcode, &SSamplerForm::opcode);
    // The pointer leads into a constant table with static storage, so it stays valid for the whole
    // run and nobody has to free it.
    return found != forms.end() ? &*found : nullptr;
}

// Relies on U, V, R and ARRAY_INDEX having consecutive values; a new enumerator between them would
// count as a coordinate.
constexpr bool IsCoordinate(SAMPLER_PARAMETER parameter)
{
    return parameter >= u && parameter <= layer;
}

// Relies on the six derivatives being consecutive, in pairs of x and y for u, v and r; Select
// divides by two on that basis.
constexpr bool IsDerivative(SAMPLER_PARAMETER parameter)
{
    return parameter >= dudx && parameter <= drdy;
}

// The subtraction is unsigned, so `to` must not come before `from`. Select checks the kind of the
// parameter first, which guarantees this.
constexpr uint32_t Distance(SAMPLER_PARAMETER from, SAMPLER_PARAMETER to)
{
    return static_cast<uint32_t>(to) - static_cast<uint32_t>(from);
}

// A list without any NONE has the full length of g_cMaxSamplerParameters, as the search then stops
// at the end.
uint32_t Length(const SamplerParameterList& list)
{
    return static_cast<uint32_t>(std::ranges::find(list, SAMPLER_PARAMETER::NONE) - list.begin());
}

/// `list` with only its first `coordinates` coordinates, and the derivatives of the first `varying` of them.
SamplerParameterList Select(const SamplerParameterList& list, uint32_t coordinates, uint32_t varying, bool dropsClosingLod)
{
    SamplerParameterList selected = {};
    // The order of the list is kept and the gaps close up. NONE passes the filter as well, which
    // does no harm: the target starts out filled with NONE and is as long as the source list.
    std::ranges::copy_if(list, selected.begin(), [&](SAMPLER_PARAMETER parameter) {
        if (IsCoordinate(parameter))
            return Distance(u, parameter) < coordinates;
        // Both derivatives of a coordinate give the same quotient: DU_DX and DU_DY give 0, DV_DX
        // and DV_DY 1, DR_DX and DR_DY 2. With `varying` at 2, those of r drop out. Parameters
        // that are neither coordinate nor derivative stay.
        return !IsDerivative(parameter) || Distance(dudx, parameter) / 2 < varying;
    });
    const uint32_t length = Length(selected);
    // Only a level that closes the shortened list is removed. In the payload of LOAD_TEXEL_BUFFER
    // with two coordinates, u, lod, v, it lies in the middle and keeps its slot.
    if (dropsClosingLod && length != 0 && selected[length - 1] == lod)
        selected[length - 1] = SAMPLER_PARAMETER::NONE;
    return selected;
}

} // namespace

// Knows the common table only, so an opcode that just LoomD has gives null.
const SSamplerForm* FindSamplerForm(IR_OPCODE opcode)
{
    return FindIn(g_cForms, opcode);
}

const SSamplerForm* FindSamplerFormLoomD(IR_OPCODE opcode)
{
    const SSamplerForm* form = FindIn(g_cFormsLoomD, opcode);
    // An opcode without a row of its own on LoomD behaves as on the earlier generations; null
    // means that neither table has it.
    return form ? form : FindSamplerForm(opcode);
}

// SAMPLE_GRAD on an array of 2D textures, without a level, has three coordinates, of which two
// vary. The payload becomes u, dudx, dudy, v, dvdx, dvdy, r, with the array index in r. That makes
// 3 + 2 * 2 + 0 = 7 sources and seven slots.
SSamplerLayout LayOutSamplerParameters(const SSamplerForm& form, uint32_t coordinateCount, bool isArray, bool hasLodParameter)
{
    // The request for a level matters only to forms with OPTIONAL_LOD. In other forms, such as
    // LOAD_TEXEL, the level is a fixed parameter and neither flag is set.
    const bool addsLod = form.Has(OPTIONAL_LOD) && hasLodParameter;
    const bool dropsLod = form.Has(OPTIONAL_LOD) && !hasLodParameter;
    // The array index is the last coordinate and has no derivatives. The test for zero keeps the
    // unsigned count from wrapping around.
    const uint32_t varying = coordinateCount - (isArray && coordinateCount != 0);

    SSamplerLayout layout;
    // The sources are cut down even when a level is added, while the payload then keeps its full
    // list. SAMPLE with two coordinates and a level has the sources u, v, lod but a payload of
    // five slots, with the level in the fifth.
    layout.sources = Select(form.sources, coordinateCount, varying, dropsLod);
    // The optional parameter has a fixed slot behind all others that the form can have.
    layout.payload = addsLod
                         ? form.payload
                         : Select(form.payload, std::max(coordinateCount, form.Has(AT_LEAST_2D) ? 2u : 0u), varying, dropsLod);

    // The creator supplies every coordinate that it names, even those for which the message has no use.
    const auto countOf = [&](auto predicate) { return static_cast<uint32_t>(std::ranges::count_if(form.sources, predicate)); };
    // What is left are parameters such as the reference or the bias. For SAMPLE_CMP without a
    // level that is 6 - 4 - 0 - 1 = 1. The result cannot wrap, because each form with OPTIONAL_LOD
    // lists the level among its sources.
    const uint32_t others = Length(form.sources) - countOf(IsCoordinate) - countOf(IsDerivative) - dropsLod;
    // The size query lists only a level, so the general sum would add one to the coordinates; its
    // source count is the coordinate count alone. Forms with an empty source list keep the count
    // 0, whatever coordinate count comes in.
    if (form.opcode == RESOURCE_SIZE)
        layout.sourceCount = coordinateCount;
    else if (Length(form.sources) != 0)
        layout.sourceCount = coordinateCount + (countOf(IsDerivative) != 0 ? 2 * varying : 0) + others;

    // Without an added level there is a slot for every source, even one that the payload does not
    // list: RESOURCE_SIZE with three coordinates lists one parameter but gets three slots. With an
    // added level the full payload decides: LOAD_TEXEL_BUFFER with four coordinates has five
    // sources and four slots.
    layout.slotCount = std::max({Length(layout.payload), addsLod ? 0 : layout.sourceCount, form.Has(THREE_SLOTS) ? 3u : 0u});
    return layout;
}

} // namespace TARN
