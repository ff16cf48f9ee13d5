// Copies the memory that an output record points to.
#pragma once

#include <tarn/error_code.h>
#include <tarn/output_records.h>

namespace TARN
{

/// Gives a member-wise copy of a record buffers of its own. It can be deleted afterwards whether or not this succeeded.
/// The linkage table and the formats of typed views are not copied but dropped.
ErrorCode UnshareOutputBuffers(SCompilerOutputPixelShader_LoomA& copy);

} // namespace TARN
