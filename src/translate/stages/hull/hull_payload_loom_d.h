// The payload declarations of the LoomD hull phases: which registers the thread payload fills, in the order the driver lays
// them out. Both phases follow one scheme and differ in their usage codes and in one register each.
#pragma once

#include "compiler/shader/stages/hull_shader.h"
#include "ir/kinds/markers/payload_usage.h"
#include "regalloc/simd_maps/simd_hull_register_map_loom_d.h"

#include "il/output_decl.h"

namespace TARN
{

/// What decides the payload of a LoomD hull phase.
struct SHullPayloadLoomD
{
    HULL_DISPATCH_MODE dispatchMode = HULL_DISPATCH_MODE::SINGLE_PATCH;
    /// The input control points are read through handles, not pushed into the payload.
    bool pullsInputs = false;
    /// Some phase of the hull shader reads the primitive id.
    bool usesPrimitiveId = false;
    /// Control point: an OpenGL key whose output control points follow the inputs gets the tessellation factors.
    bool hasTessFactorPayload = false;
    /// Patch constant: one thread runs the whole patch, for a client other than OpenGL.
    bool hasPatchHeaderPayload = false;
    uint32_t inputControlPointCount = 0;
    /// The registers of one input control point: the hull shader's input signature.
    const CShaderOutputDecl* controlPointInputs = nullptr;
};

/// The usage codes of one phase.
struct SHullPayloadUsages
{
    PAYLOAD_USAGE outputHandles;
    PAYLOAD_USAGE primitiveId;
    PAYLOAD_USAGE inputHandles;
    PAYLOAD_USAGE constantPair;
    PAYLOAD_USAGE pushedInput;
};

inline constexpr SHullPayloadUsages g_cControlPointPayloadUsages = {
    PAYLOAD_USAGE::HULL_OUTPUT_HANDLES, PAYLOAD_USAGE::HULL_PRIMITIVE_ID, PAYLOAD_USAGE::HULL_INPUT_HANDLES,
    PAYLOAD_USAGE::HULL_CONSTANT_PAIR, PAYLOAD_USAGE::HULL_PUSHED_INPUT};
inline constexpr SHullPayloadUsages g_cPatchConstantPayloadUsages = {
    PAYLOAD_USAGE::HULL_PATCH_OUTPUT_HANDLES, PAYLOAD_USAGE::HULL_PATCH_PRIMITIVE_ID, PAYLOAD_USAGE::HULL_PATCH_INPUT_HANDLES,
    PAYLOAD_USAGE::HULL_ALTERNATE_CONSTANT_PAIR, PAYLOAD_USAGE::HULL_PATCH_PUSHED_INPUT};

/// Declares the payload of a control-point phase (`isControlPoint`) or of a patch-constant phase of `shader` on the map's
/// declaration list. A constant register pair from 96 on has no register in the map and fails.
[[nodiscard]] ErrorCode DeclareHullPayloadLoomD(CSimdRegisterMapHullLoomD& map, const CHullShader& shader, bool isControlPoint,
                                                const SHullPayloadLoomD& payload);

} // namespace TARN
