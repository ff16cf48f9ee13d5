// The thread layout and the payload layouts of a LoomD hull shader on the SIMD path, in the dispatch modes where one
// thread serves two patches or eight. The LoomD hull driver lays its phases' payloads out with these.
#pragma once

#include "compiler/shader/stages/hull_shader.h"
#include "drivers/compile_driver.h"
#include "regalloc/simd_maps/simd_hull_register_map.h"

#include <tarn/stage_keys.h>

namespace TARN
{

class CChunkBuffer;
class CNativeKernel;

/// How many threads a patch takes and what each thread's payload holds besides the constants.
struct SHullThreadLayoutLoomD
{
    uint32_t threadCount = 1;
    bool isSingleThread = false;
    /// The input control points are read through handles; otherwise they are pushed into the payload.
    bool pullsInputs = false;
    /// The header, the primitive ids and the handles.
    uint32_t headerRegisters = 0;
    /// Of one input control point, when they are pushed.
    uint32_t pushedInputRegisters = 0;
    uint32_t constantPairs = 0;
    uint32_t payloadRegisters = 0;

    bool operator==(const SHullThreadLayoutLoomD&) const = default;
};

/// The hull shader's counts as the driver sees them.
struct SHullControlPointCounts
{
    uint32_t input = 0;
    uint32_t output = 0;
};

/// Adds every declared pair of constant registers to `constantPairs`.
SHullThreadLayoutLoomD ComputeHullThreadLayoutLoomD(const CTarget& target, const CHullShader& shader, const SHullShaderKey& key,
                                                    HULL_DISPATCH_MODE mode, SHullControlPointCounts counts,
                                                    CRegisterSet& constantPairs);

/// What laying out a phase's payload found besides the entries.
struct SHullPayloadResultsLoomD
{
    /// A bit for each input register that the payload delivers, in each of the four channel masks.
    ComponentMasks inputMasks = {};
    uint32_t pushedInputPairs = 0;
    /// The control-point outputs: 2 when one of them is a clip distance, else 1.
    uint32_t attributeMode = 1;
    /// The pairs of registers that each output control point takes, at least one.
    uint32_t controlPointOutputPairs = 0;
};

/// The payload entries of the control-point phase (`isControlPoint`) or of a patch-constant phase, from the map's base.
[[nodiscard]] ErrorCode BuildHullPayloadMapLoomD(CSimdRegisterMapHull& map, const CHullShader& shader, const SHullShaderKey& key,
                                                 HULL_DISPATCH_MODE mode, const SHullThreadLayoutLoomD& layout,
                                                 uint32_t inputControlPoints, bool isControlPoint,
                                                 SHullPayloadResultsLoomD& results);

/// The one instruction in front of the patch code: the flag of the patches that a thread serves, the first of each half
/// where it serves two, all eight lanes where it serves eight. Goes into `buffer` as it stands.
[[nodiscard]] ErrorCode AppendHullPatchLanes(CNativeKernel& kernel, CChunkBuffer& buffer, HULL_DISPATCH_MODE mode);

} // namespace TARN
