// The buffer from which each hardware thread of a compute group receives the local ids of its lanes.
#pragma once

#include <tarn/error_code.h>
#include <tarn/output_records.h>

#include <array>

namespace TARN
{

class CTarget;

/// What a compute shader wants to know about its place in the group.
struct SLocalIdRequest
{
    std::array<uint32_t, 3> groupSize;
    uint32_t componentMask; ///< x, y, z
    bool wantsFlatIndex;
};

/// Fills `threadPayload` and `threadPayloadSize` from the record's SIMD size, walk order, thread count and lengths. What the
/// ids leave of the buffer is zero; the client puts the constants there.
ErrorCode BuildThreadPayload(const CTarget& target, const SLocalIdRequest& request, SCompilerOutputComputeShader_LoomA& record);

} // namespace TARN
