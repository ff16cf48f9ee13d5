#include "ir/factory.h"
#include "ir/kinds/data_movement/data_movement_generations.h"

namespace TARN
{

namespace
{

using LoomA = CIRDataMovementInstructionLoomA;
using LoomC = CIRDataMovementInstructionLoomC;
using LoomD = CIRDataMovementInstructionLoomD;
using SClasses = SGenerationClasses<LoomA, LoomA, CIRDataMovementInstructionLoomB, LoomC, LoomD, void>;

} // namespace

CIRDataMovementRef CreateDataMovementInstruction(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                 uint32_t width, uint32_t registerCount, bool hasHeaderSource)
{
    return CreateDataMovementInstructionEx(pool, opcode, platform, width, registerCount, false, 0, 0, hasHeaderSource);
}

CIRDataMovementRef CreateDataMovementInstructionDefault(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                        uint32_t width, uint32_t registerCount)
{
    return CreateDataMovementInstruction(pool, opcode, platform, width, registerCount, false);
}

CIRDataMovementRef CreateDataMovementInstructionEx(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                   uint32_t width, uint32_t registerCount, bool hasDynamicBindingIndex,
                                                   uint32_t arraySize, uint32_t tableSize, bool hasHeaderSource)
{
    const SDataMovementForm form = {.hasDynamicBindingIndex = hasDynamicBindingIndex};
    return Initialized(SClasses::New(pool, platform, opcode, width, form), registerCount, arraySize, tableSize, hasHeaderSource);
}

CIRDataMovementRef CreateDataMovementInstructionExDefault(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                          uint32_t width, uint32_t registerCount, bool hasDynamicBindingIndex,
                                                          uint32_t arraySize, uint32_t tableSize)
{
    return CreateDataMovementInstructionEx(pool, opcode, platform, width, registerCount, hasDynamicBindingIndex, arraySize,
                                           tableSize, false);
}

CIRDataMovementRef CreateDataMovementInstructionFlagged(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                        uint32_t width, uint32_t registerCount, bool isPredicated)
{
    const SDataMovementForm form = {.isPredicated = isPredicated};
    return Initialized(SClasses::New(pool, platform, opcode, width, form), registerCount, 0u, 0u, false);
}

CIRDataMovementRef CreateDataMovementInstructionAlt(CObjectPool& pool, IR_OPCODE opcode, const PLATFORM_STR& platform,
                                                    uint32_t width, uint32_t registerCount, uint32_t arraySize, bool isPredicated)
{
    using SArrayClasses = SGenerationClasses<LoomA, LoomA, LoomA, LoomC, LoomD>;
    const SDataMovementForm form = {.isPredicated = isPredicated, .arrayRegisterCount = arraySize};
    return Initialized(SArrayClasses::New(pool, platform, opcode, width, form), registerCount, arraySize, 0u, false);
}

} // namespace TARN
