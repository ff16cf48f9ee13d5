// Passing a failure on to the caller: a chain of steps stops at the first that does not succeed.
#pragma once

#include "support/failed_check.h"

#include <tarn/error_code.h>

/// Returns the status of a step unchanged unless it succeeded.
#define TARN_TRY(...)                                                                                                            \
    do                                                                                                                           \
    {                                                                                                                            \
        if (const ::TARN::ErrorCode tarnStepStatus = (__VA_ARGS__); !tarnStepStatus.Succeeded())                                 \
            return tarnStepStatus;                                                                                               \
    } while (false)

/// Returns "out of memory" if an allocation or insertion gave false or null.
#define TARN_TRY_ALLOC(...)                                                                                                      \
    do                                                                                                                           \
    {                                                                                                                            \
        if (!(__VA_ARGS__))                                                                                                      \
            return ::TARN::ErrorCode::OutOfMemory();                                                                             \
    } while (false)

/// Returns "failed" unless the condition holds, and records the condition as the failed check.
#define TARN_REQUIRE(...)                                                                                                        \
    do                                                                                                                           \
    {                                                                                                                            \
        if (!(__VA_ARGS__))                                                                                                      \
            return TARN_FAIL(#__VA_ARGS__);                                                                                      \
    } while (false)

/// "ok" when the condition holds; otherwise "failed", with the condition recorded as the failed check.
#define TARN_CHECK(...) ((__VA_ARGS__) ? ::TARN::ErrorCode::Ok() : TARN_FAIL(#__VA_ARGS__))
