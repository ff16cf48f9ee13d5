// The rows of the opcode table for opcodes 404 to 463 (ir/opcodes/sampler.inc): the SIMD sampler and block messages; between
// them, a linear blend, the lane shuffles and the packed half-float operations. In the order of the numbers, grouped by kind as
// the enumerators are.
#pragma once

#include "ir/opcodes/row_names.h"

namespace TARN::OpcodeRows
{

// clang-format off
constexpr SIROpcodeRow g_cSamplerRows[] = {
    // SAMPLER
    {LOAD_TEXEL_BUFFER,                         K::SAMPLER,             OTHER, {}},
    {RESOURCE_SIZE,                             K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL,                                K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL_MS,                             K::SAMPLER,             OTHER, {}},
    {SAMPLE,                                    K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_BIAS,                               K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_GRAD,                               K::SAMPLER,             OTHER, GRADIENT_SAMPLE},
    {SAMPLE_LOD,                                K::SAMPLER,             OTHER, {}},
    {SAMPLE_RESERVED_IMPLICIT_A,                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_CMP,                                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_RESERVED_A,                         K::SAMPLER,             OTHER, {}},
    {SAMPLE_CMP_BIAS,                           K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_CMP_LOD,                            K::SAMPLER,             OTHER, {}},
    {SAMPLE_RESERVED_IMPLICIT_B,                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_RESERVED_IMPLICIT_C,                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_RESERVED_B,                         K::SAMPLER,             OTHER, {}},
    {SAMPLE_RESERVED_IMPLICIT_D,                K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_RESERVED_C,                         K::SAMPLER,             OTHER, {}},
    {SAMPLE_EXTRA_RESPONSE,                     K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_COUNT,                              K::SAMPLER,             OTHER, OVERWRITES_SOURCES | SAMPLE_COUNT_QUERY},
    {SAMPLE_COUNT_RASTERIZER,                   K::SAMPLER,             OTHER, OVERWRITES_SOURCES | SAMPLE_COUNT_QUERY},
    {SAMPLE_RESERVED_NO_OPERANDS,               K::SAMPLER,             OTHER, {}},
    {GATHER4,                                   K::SAMPLER,             OTHER, GATHER},
    {QUERY_LOD,                                 K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    // ALU
    {LERP_F32,                                  K::ALU,                 THREE, HALVES_SHARE_REGISTERS | SOURCE_MODIFIERS |
                                                                               FLAG_OF_ANY_COMPARISON},
    // SAMPLER
    {RESOURCE_SIZE_UNIFORM,                     K::SAMPLER,             OTHER, {}},
    {LOAD_RENDER_TARGET,                        K::SAMPLER,             OTHER, {}},
    {LOAD_RENDER_TARGET_MS,                     K::SAMPLER,             OTHER, {}},
    {LOAD_RENDER_TARGET_MS_CONTROL,             K::SAMPLER,             OTHER, {}},
    {SAMPLE_LOD_ZERO,                           K::SAMPLER,             OTHER, {}},
    {SAMPLE_CMP_LOD_ZERO,                       K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL_LOD_ZERO,                       K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL_MS_WIDE,                        K::SAMPLER,             OTHER, {}},
    {LOAD_TEXEL_MS_WIDE_LOD,                    K::SAMPLER,             OTHER, {}},
    {LOAD_MS_CONTROL_LOD,                       K::SAMPLER,             OTHER, {}},
    // BLOCK_MESSAGE
    {LOAD_BLOCK,                                K::BLOCK_MESSAGE,       OTHER, OVERWRITES_SOURCES},
    {LOAD_BLOCK_RECT,                           K::BLOCK_MESSAGE,       OTHER, OVERWRITES_SOURCES},
    {STORE_BLOCK,                               K::BLOCK_MESSAGE,       OTHER, {}},
    {STORE_BLOCK_RECT,                          K::BLOCK_MESSAGE,       OTHER, {}},
    {LOAD_BLOCK_ADDR64,                         K::BLOCK_MESSAGE,       OTHER, {}},
    {STORE_BLOCK_ADDR64,                        K::BLOCK_MESSAGE,       OTHER, {}},
    // ALU
    {LANE_SHUFFLE,                              K::ALU,                 OTHER, REFUSES_SCALAR_SOURCES | READS_OTHER_LANES},
    {LANE_SHUFFLE_DOWN,                         K::ALU,                 OTHER, REFUSES_SCALAR_SOURCES | READS_OTHER_LANES},
    {ADD_F16X2,                                 K::ALU,                 OTHER, WRITES_WITHOUT_MASK},
    {MUL_F16X2,                                 K::ALU,                 OTHER, WRITES_WITHOUT_MASK},
    {MAD_F16X2,                                 K::ALU,                 OTHER, WRITES_WITHOUT_MASK},
    // COMPARE
    {CMP_F16X2,                                 K::COMPARE,             OTHER, WRITES_WITHOUT_MASK},
    // SAMPLER
    {GATHER4_CMP,                               K::SAMPLER,             OTHER, GATHER},
    {GATHER4_OFFSET,                            K::SAMPLER,             OTHER, GATHER | OFFSET_GATHER},
    {GATHER4_OFFSET_CMP,                        K::SAMPLER,             OTHER, GATHER | OFFSET_GATHER},
    {LOAD_MS_CONTROL,                           K::SAMPLER,             OTHER, {}},
    {SAMPLE_RESERVED_D,                         K::SAMPLER,             OTHER, {}},
    {SAMPLE_GRAD_CMP,                           K::SAMPLER,             OTHER, GRADIENT_SAMPLE},
    {SAMPLE_CMP_ALT,                            K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_CMP_BIAS_ALT,                       K::SAMPLER,             OTHER, IMPLICIT_DERIVATIVES},
    {SAMPLE_CMP_LOD_ALT,                        K::SAMPLER,             OTHER, {}},
    {LOAD_TYPED_VIA_SAMPLER,                    K::SAMPLER,             OTHER, {}},
};
// clang-format on

} // namespace TARN::OpcodeRows
