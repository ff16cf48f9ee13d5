// Which check refused a compile. The status word that a client sees says only "failed"; tests, the sweep and a debugger
// read here the first check that refused on the calling thread and the latest one: its source file, line and condition or
// reason. A compile that gives up one way and tries another leaves the first behind; the latest is the one that ended it.
#pragma once

#include <tarn/error_code.h>

#include <cstdint>
#include <source_location>

namespace TARN
{

/// A check that did not pass. `file` is null when none is recorded.
struct SFailedCheck
{
    const char* file = nullptr; ///< as the compiler saw it, which may begin with a folder of the build
    uint32_t line = 0;
    const char* reason = nullptr; ///< the condition that did not hold, or a few words
};

/// Whether this build records failed checks (the build option TARN_RECORD_FAILED_CHECKS).
constexpr bool g_cRecordsFailedChecks =
#ifdef TARN_RECORD_FAILED_CHECKS
    true;
#else
    false;
#endif

/// Keeps `check` as the thread's latest, and as its first unless it has one already; gives "failed".
[[gnu::cold]] ErrorCode RecordFailedCheck(const SFailedCheck& check);

/// The thread's first failed check since the last clear.
SFailedCheck GetFirstFailedCheck();
/// The thread's latest failed check since the last clear: for a refused compile, the check that refused it.
SFailedCheck GetLatestFailedCheck();
/// Clears both.
void ClearFailedCheck();

/// "ok" when `holds`; otherwise "failed", recorded at `caller`. For a helper that checks a condition on its caller's behalf, so
/// that the record names the caller, with the caller's function for a reason.
inline ErrorCode CheckAtCaller(bool holds, [[maybe_unused]] const std::source_location& caller = std::source_location::current())
{
    if (holds)
        return ErrorCode::Ok();
#ifdef TARN_RECORD_FAILED_CHECKS
    return RecordFailedCheck({caller.file_name(), caller.line(), caller.function_name()});
#else
    return ErrorCode::Failed();
#endif
}

/// Gives "failed" and, where the build records them, keeps the place and `reason` (a string literal).
#ifdef TARN_RECORD_FAILED_CHECKS
#define TARN_FAIL(reason) ::TARN::RecordFailedCheck({__FILE__, __LINE__, reason})
#else
#define TARN_FAIL(reason) ((void)(reason), ::TARN::ErrorCode::Failed())
#endif

} // namespace TARN
