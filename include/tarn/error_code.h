// The status word that every operation that can fail returns.
#pragma once

#include <cstdint>

namespace TARN
{

/// A word of independent flags. Only `SUCCESS_FLAG` decides whether an operation succeeded; the others give reasons.
struct [[nodiscard]] ErrorCode
{
    static constexpr uint32_t SUCCESS_FLAG = 1;
    static constexpr uint32_t ERROR_FLAG = 2; ///< Invalid or unsupported input, or a check that did not pass.
    static constexpr uint32_t OUT_OF_MEMORY_FLAG = 4;
    static constexpr uint32_t BUSY_FLAG = 8; ///< Another thread is compiling the shader object.

    uint32_t word = SUCCESS_FLAG;

    static constexpr ErrorCode Ok() { return {SUCCESS_FLAG}; }
    static constexpr ErrorCode Failed() { return {ERROR_FLAG}; }
    static constexpr ErrorCode OutOfMemory() { return {OUT_OF_MEMORY_FLAG}; }
    static constexpr ErrorCode Busy() { return {BUSY_FLAG}; }
    static constexpr ErrorCode FromBool(bool succeeded) { return succeeded ? Ok() : Failed(); }
    /// The status of a step that can only fail for lack of memory.
    static constexpr ErrorCode Allocated(bool succeeded) { return succeeded ? Ok() : OutOfMemory(); }

    constexpr bool Succeeded() const { return (word & SUCCESS_FLAG) != 0; }
    constexpr bool IsOutOfMemory() const { return (word & OUT_OF_MEMORY_FLAG) != 0; }

    // These keep the reasons that the word already holds.
    constexpr void Fail() { word = (word & ~SUCCESS_FLAG) | ERROR_FLAG; }
    constexpr void FailForMemory() { word = (word & ~SUCCESS_FLAG) | OUT_OF_MEMORY_FLAG; }
    constexpr void SetSuccess(bool succeeded) { word = (word & ~SUCCESS_FLAG) | (succeeded ? SUCCESS_FLAG : 0); }

    /// Takes the reasons of `step`, while the caller decides the outcome by a test of its own.
    constexpr void Merge(ErrorCode step, bool succeeded)
    {
        constexpr uint32_t reasons = ERROR_FLAG | OUT_OF_MEMORY_FLAG | BUSY_FLAG;
        word = (word & ~reasons) | (step.word & reasons);
        SetSuccess(succeeded);
    }

    friend constexpr bool operator==(ErrorCode, ErrorCode) = default;
};

static_assert(sizeof(ErrorCode) == 4);

} // namespace TARN
