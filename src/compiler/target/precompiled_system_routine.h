// System routines that are shipped ready-made, as module resources of type "PESR".
// A resource is named by a platform code, an underscore and the hexadecimal mask of the revisions it serves: "RIQ_0006".
#pragma once

#include <tarn/error_code.h>
#include <tarn/platform.h>

namespace TARN
{

class CChunkBuffer;
class CResourceStore;
template <class T>
class CArray;

/// Whether the resource `name` serves the product and revision.
bool MatchPesrResourceName(const char* name, PRODUCT_FAMILY product, uint16_t revision);

/// Gives the zero-terminated name of the first resource that serves the product and revision; fails when there is none.
ErrorCode FindPrecompiledSystemRoutine(const CResourceStore& resources, PRODUCT_FAMILY product, uint16_t revision,
                                       CArray<char>& name);

/// Appends the resource's code to `kernel`; fails when it is missing or empty.
ErrorCode LoadPrecompiledSystemRoutine(const CResourceStore& resources, const char* name, CChunkBuffer& kernel);

} // namespace TARN
