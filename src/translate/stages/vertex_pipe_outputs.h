// What the vertex, domain and geometry layers of the SIMD path share in finishing a vertex: the header values that the
// pipeline reads, the distances to the user clip planes, and OpenGL's colour clamp. Each writes through the builder of the
// layer, into the registers of the layer's map.
#pragma once

#include "ir/builder.h"
#include "regalloc/simd_maps/simd_vertex_pipe_register_map.h"
#include "support/containers/array.h"
#include "translate/stages/vertex/vertex_output_scan.h"

#include <tarn/il_usage.h>

#include <span>

namespace TARN
{

class CShaderOutputDecl;

/// The channels of the vertex header that the output write fills; x is not written.
enum HEADER_CHANNEL : uint32_t
{
    HEADER_RENDER_TARGET_ARRAY_INDEX = 1,
    HEADER_VIEWPORT_INDEX = 2,
    HEADER_POINT_SIZE = 3,
};

/// The highest value that a render-target array index leaves a vertex with.
inline constexpr uint32_t g_cMaxRenderTargetArrayIndex = 2047;
/// An output-write message carries two slots of the output entry.
inline constexpr uint32_t g_cSlotsPerMessage = 2;
/// The clip groups hold eight distances, four a group.
inline constexpr uint32_t g_cClipDistances = 8;

/// Which point-size channel the output scan keeps when several carry the usage.
enum class POINT_SIZE_CHOICE : uint8_t
{
    FIRST_CHANNEL,          ///< the first one of all
    FIRST_OF_LAST_REGISTER, ///< the first channel of a register; a later register replaces an earlier one
};

/// Finds the special outputs among the channels that `outputs` declares, and lists the clip and cull distances in
/// `clipCullChannels`, up to `capacity` (the distances that the hardware has); each further one is left out.
[[nodiscard]] ErrorCode ScanVertexOutputs(const CShaderOutputDecl* outputs, POINT_SIZE_CHOICE choice, uint32_t capacity,
                                          SVertexOutputScan& scan, CArray<SRegisterChannel>& clipCullChannels);
/// The first declared output whose channel x has `usage`.
bool FindFirstOutputOfUsage(const CShaderOutputDecl* outputs, SHADER_USAGE usage, uint32_t& number);
/// Every channel of every declared output := `zero`.
[[nodiscard]] ErrorCode ZeroOutputs(const CIRBuilder& ir, CSimdRegisterMap& map, const CShaderOutputDecl* outputs, uint32_t zero);

/// `result` := dot4(`a`, `b`) (a vector's distance to a plane, or a row of a matrix times a vector), all four registers a
/// component: x first, then w, z and y, each product taking its factor of `a` first.
[[nodiscard]] ErrorCode EmitPlaneDistance(const CIRBuilder& ir, CSimdRegisterMap& map, uint32_t result,
                                          std::span<const uint32_t, 4> a, std::span<const uint32_t, 4> b);

/// The header's render-target array index := `value` clamped to 0 .. g_cMaxRenderTargetArrayIndex, through `scratch`.
[[nodiscard]] ErrorCode EmitRenderTargetArrayIndexClamp(const CIRBuilder& ir, CSimdRegisterMapVertexPipe& map, uint32_t value,
                                                        uint32_t scratch);

/// Clip distance p := dot(`vector`, plane p) for each plane p of `planeMask` below `capacity` (the planes that the hardware
/// has) and below eight; the payload packs the enabled planes by rank. With `isPlaneFirst` each product takes the plane's
/// coefficient as its first factor.
[[nodiscard]] ErrorCode EmitClipPlaneDistances(const CIRBuilder& ir, CSimdRegisterMapVertexPipe& map, uint32_t planeMask,
                                               uint32_t capacity, std::span<const uint32_t, 4> vector, bool isPlaneFirst);

/// Saturates the colour outputs (registers with a colour usage in any channel), in every channel, or with
/// `onlyWrittenChannels` in the channels of the declared mask.
[[nodiscard]] ErrorCode EmitColourClamp(const CIRBuilder& ir, CSimdRegisterMap& map, const CShaderOutputDecl& outputs,
                                        bool onlyWrittenChannels);

} // namespace TARN
