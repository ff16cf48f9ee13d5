// How every kind builds its instructions: construct the generation's class in the pool, then let it lay out its operands.
//
//     ErrorCode CreateCompareInstruction(CRefPtr<CIRCompareInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
//                                        const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount)
//     {
//         using Classes = SGenerationClasses<CIRCompareInstruction, CompareLoomA, CompareLoomA, CompareLoomC, CompareLoomC>;
//         return Initialized(made, Classes::New(pool, platform, opcode, width), registerCount);
//     }
//
// A factory returns its status and hands out the instruction through its first parameter, which stays null on failure: status 2
// for a generation without a class, 4 when the pool has no room, and whatever a refused `Initialize` says. Constructors take
// the pool first, and have to be public, as has `Initialize`.
#pragma once

#include "ir/instruction.h"
#include "support/failed_check.h"

#include <tarn/platform.h>

namespace TARN
{

/// An instruction as yet without operands, and why there is none.
template <class Class>
struct SNewInstruction
{
    CRefPtr<Class> instruction;
    ErrorCode status;
};

/// Constructs `Class(pool, arguments...)`.
template <class Class, class... Arguments>
SNewInstruction<Class> NewInstruction(CObjectPool& pool, const Arguments&... arguments)
{
    CRefPtr<Class> instruction = pool.Create<Class>(pool, arguments...);
    const ErrorCode status = ErrorCode::Allocated(instruction != nullptr);
    return {std::move(instruction), status};
}

/// Calls `Initialize(arguments...)` on a constructed instruction and hands it out if that succeeds.
template <class Made, class Class, class... Arguments>
ErrorCode Initialized(CRefPtr<Made>& made, SNewInstruction<Class> constructed, const Arguments&... arguments)
{
    made.Reset();
    TARN_TRY(constructed.status);
    TARN_TRY(constructed.instruction->Initialize(arguments...));
    made = std::move(constructed.instruction);
    return ErrorCode::Ok();
}

/// The class of a kind on each generation; `void` where it has none.
template <class Generic, class LoomA, class LoomB, class LoomC, class LoomD, class Newest = LoomC>
struct SGenerationClasses
{
    /// Constructs the platform's class from `(pool, arguments...)`; the platform only chooses.
    template <class... Arguments>
    static SNewInstruction<Generic> New(CObjectPool& pool, const PLATFORM_STR& platform, const Arguments&... arguments)
    {
        switch (platform.renderCoreFamily)
        {
        case RENDER_CORE_FAMILY::LOOM_A: return NewIfAny<LoomA>(pool, arguments...);
        case RENDER_CORE_FAMILY::LOOM_B: return NewIfAny<LoomB>(pool, arguments...);
        case RENDER_CORE_FAMILY::LOOM_C: return NewIfAny<LoomC>(pool, arguments...);
        case RENDER_CORE_FAMILY::LOOM_D: return NewIfAny<LoomD>(pool, arguments...);
        case RENDER_CORE_FAMILY::NEWEST: return NewIfAny<Newest>(pool, arguments...);
        default: return {nullptr, TARN_FAIL("an unknown generation")};
        }
    }

private:
    template <class Class, class... Arguments>
    static SNewInstruction<Generic> NewIfAny([[maybe_unused]] CObjectPool& pool, [[maybe_unused]] const Arguments&... arguments)
    {
        if constexpr (std::is_void_v<Class>)
        {
            return {nullptr, TARN_FAIL("no class of this kind for the generation")};
        }
        else
        {
            SNewInstruction<Class> constructed = NewInstruction<Class>(pool, arguments...);
            return {std::move(constructed.instruction), constructed.status};
        }
    }
};

/// One class for every known generation.
template <class Class>
using SEveryGeneration = SGenerationClasses<Class, Class, Class, Class, Class>;

} // namespace TARN
