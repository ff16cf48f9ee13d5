// What a client that links against the library can ask for besides compiles.
#pragma once

#include <tarn/export.h>
#include <tarn/output_records.h>

namespace TARN
{

struct SClientCallbacks;

/// The library never calls back, so the record is ignored.
TARN_API void SetClientCallbacks(SClientCallbacks* callbacks);

/// Builds the system routine for a compiler context. Returns 1, or 0 and no record.
TARN_API int CreateSystemThread(void* compiler, SYSTEM_THREAD_MODE_ENUM mode, SSystemThreadKernelOutput*& output);
/// Clears the pointer, which may be null.
TARN_API void DeleteSystemThread(SSystemThreadKernelOutput*& output);

/// Writes the call sites of `count` interface instances, each from the function table that `tableNumbers` gives for it.
/// `linkageTable` is that of an output record. Does nothing when a pointer is null.
TARN_API void UpdateSubroutinesCallBuffer(void* linkageTable, unsigned* callBuffer, unsigned count, unsigned* tableNumbers);

} // namespace TARN
