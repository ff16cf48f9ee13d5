// Passing a failure on to the caller: a chain of steps stops at the first that does not succeed.
#pragma once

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

/// Returns "failed" unless the condition holds.
#define TARN_REQUIRE(...)                                                                                                        \
    do                                                                                                                           \
    {                                                                                                                            \
        if (!(__VA_ARGS__))                                                                                                      \
            return ::TARN::ErrorCode::Failed();                                                                                  \
    } while (false)
