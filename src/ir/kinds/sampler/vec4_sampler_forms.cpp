/*
 * Maps each vec4 sampler opcode to its hardware message, source count, payload length and the
 * channels that its further parameters go into. Positions count channels after the header: the
 * reference of VEC4_SAMPLE_GRAD_CMP at 10 lies in register 10 / 4 = 2, channel 10 % 4 = 2, which
 * is why that row needs a length of 3. A position of 3 is the last channel of the coordinates' own
 * register. Rows with fewer than three placements are filled up with NONE.
 */
#include "ir/kinds/sampler/vec4_sampler_forms.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using MESSAGE = SAMPLER_MESSAGE;
using PARAMETER = VEC4_PARAMETER;

// clang-format off
constexpr SVec4SamplerForm g_cForms[] = {
    // opcode                  message                      sampler sources length  {parameter, position, source}
    {VEC4_LOAD_TEXEL,          MESSAGE::LOAD,               false,  1,      1,      {{{PARAMETER::UNNEGATED_LOD, 3, 0}}}},
    {VEC4_LOAD_TEXEL_MS,       MESSAGE::LOAD_MS,            false,  3,      2,      {{{PARAMETER::UNNEGATED_LOD, 3, 0}, {PARAMETER::SAMPLE_INDEX, 4, 1}, {PARAMETER::CONTROL_WORDS, 5, 2}}}},
    {VEC4_LOAD_MS_CONTROL,     MESSAGE::LOAD_MS_CONTROL,    false,  1,      1},
    {VEC4_RESOURCE_SIZE,       MESSAGE::RESOURCE_SIZE,      false,  1,      1},
    {VEC4_SAMPLE_COUNT,        MESSAGE::SAMPLE_COUNT,       false,  0,      0},
    {VEC4_SAMPLE_LOD,          MESSAGE::SAMPLE_LOD,         true,   2,      2,      {{{PARAMETER::LOD, 4, 1}}}},
    {VEC4_SAMPLE_PROJ_LOD,     MESSAGE::SAMPLE_LOD,         true,   2,      2,      {{{PARAMETER::LOD_IN_PLACE, 4, 1}}}},
    {VEC4_SAMPLE_CMP_LOD_ZERO, MESSAGE::SAMPLE_CMP_LOD,     true,   2,      2,      {{{PARAMETER::REFERENCE, 4, 1}, {PARAMETER::LOD_ZERO, 5}}}},
    {VEC4_SAMPLE_CMP_LOD,      MESSAGE::SAMPLE_CMP_LOD,     true,   3,      2,      {{{PARAMETER::REFERENCE, 4, 1}, {PARAMETER::LOD, 5, 2}}}},
    {VEC4_SAMPLE_PROJ_CMP_LOD, MESSAGE::SAMPLE_CMP_LOD,     true,   3,      2,      {{{PARAMETER::REFERENCE, 4, 1}, {PARAMETER::LOD_IN_PLACE, 5, 2}}}},
    {VEC4_SAMPLE_GRAD,         MESSAGE::SAMPLE_GRAD,        true,   3,      3,      {{{PARAMETER::DERIVATIVES, 4, 1}}}},
    {VEC4_SAMPLE_GRAD_CMP,     MESSAGE::SAMPLE_GRAD_CMP,    true,   4,      3,      {{{PARAMETER::REFERENCE, 10, 3}, {PARAMETER::DERIVATIVES, 4, 1}}}},
    {VEC4_GATHER4,             MESSAGE::GATHER4,            true,   1,      1},
    {VEC4_GATHER4_CMP,         MESSAGE::GATHER4_CMP,        true,   2,      2,      {{{PARAMETER::REFERENCE, 4, 1}}}},
    {VEC4_GATHER4_OFFSET,      MESSAGE::GATHER4_OFFSET,     true,   2,      2,      {{{PARAMETER::OFFSETS, 4, 1}}}},
    {VEC4_GATHER4_OFFSET_CMP,  MESSAGE::GATHER4_OFFSET_CMP, true,   3,      2,      {{{PARAMETER::OFFSETS, 4, 1}, {PARAMETER::REFERENCE, 3, 2}}}},
};
// clang-format on

} // namespace

const SVec4SamplerForm* FindVec4SamplerForm(IR_OPCODE opcode)
{
    // A linear search over sixteen rows with distinct opcodes, so the order of the rows doesn't
    // matter. The pointer refers to the constant table; callers may keep it and must not free it.
    // VEC4_LOAD_TEXEL_MERGED has no row and gives null.
    const auto* found = std::ranges::find(g_cForms, opcode, &SVec4SamplerForm::opcode);
    return found != std::end(g_cForms) ? found : nullptr;
}

} // namespace TARN
