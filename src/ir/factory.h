// How every kind builds its instructions: construct the generation's class in the pool, then let it lay out its operands.
//
//     CRefPtr<CIRCompareInstruction> CreateCompareInstruction(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
//                                                             uint32_t width, uint32_t registerCount)
//     {
//         using Classes = SGenerationClasses<CIRCompareInstruction, CompareLoomA, CompareLoomA, CompareLoomC, CompareLoomC>;
//         return Initialized(Classes::New(pool, platform, opcode, width), registerCount);
//     }
//
// Null is the only sign of failure. Constructors take the pool first, and have to be public, as has `Initialize`.
#pragma once

#include "ir/instruction.h"

#include <tarn/platform.h>

namespace TARN
{

/// Constructs `Class(pool, arguments...)`, as yet without operands.
template <class Class, class... Arguments>
CRefPtr<Class> NewInstruction(CObjectPool& pool, const Arguments&... arguments)
{
    return pool.Create<Class>(pool, arguments...);
}

/// Calls `Initialize(arguments...)` on an instruction that may be null, and drops it if that fails.
template <class Class, class... Arguments>
CRefPtr<Class> Initialized(CRefPtr<Class> instruction, const Arguments&... arguments)
{
    if (instruction && !instruction->Initialize(arguments...).Succeeded())
        instruction.Reset();
    return instruction;
}

/// The class of a kind on each generation; `void` where it has none.
template <class Generic, class LoomA, class LoomB, class LoomC, class LoomD, class Newest = LoomC>
struct SGenerationClasses
{
    /// Constructs the platform's class from `(pool, arguments...)`; the platform only chooses.
    template <class... Arguments>
    static CRefPtr<Generic> New(CObjectPool& pool, const PLATFORM_STR& platform, const Arguments&... arguments)
    {
        switch (platform.renderCoreFamily)
        {
        case RENDER_CORE_FAMILY::LOOM_A: return NewIfAny<LoomA>(pool, arguments...);
        case RENDER_CORE_FAMILY::LOOM_B: return NewIfAny<LoomB>(pool, arguments...);
        case RENDER_CORE_FAMILY::LOOM_C: return NewIfAny<LoomC>(pool, arguments...);
        case RENDER_CORE_FAMILY::LOOM_D: return NewIfAny<LoomD>(pool, arguments...);
        case RENDER_CORE_FAMILY::NEWEST: return NewIfAny<Newest>(pool, arguments...);
        default: return nullptr;
        }
    }

private:
    template <class Class, class... Arguments>
    static CRefPtr<Generic> NewIfAny([[maybe_unused]] CObjectPool& pool, [[maybe_unused]] const Arguments&... arguments)
    {
        if constexpr (std::is_void_v<Class>)
            return nullptr;
        else
            return NewInstruction<Class>(pool, arguments...);
    }
};

/// One class for every known generation.
template <class Class>
using SEveryGeneration = SGenerationClasses<Class, Class, Class, Class, Class>;

} // namespace TARN
