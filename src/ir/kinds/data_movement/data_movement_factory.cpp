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

ErrorCode CreateDataMovementInstruction(CIRDataMovementRef& made, CObjectPool& pool, IR_OPCODE opcode,
                                        const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                        bool hasHeaderSource)
{
    return CreateDataMovementInstructionWithArray(made, pool, opcode, platform, width, registerCount, false, 0, 0,
                                                  hasHeaderSource);
}

ErrorCode CreateDataMovementInstructionWithArray(CIRDataMovementRef& made, CObjectPool& pool, IR_OPCODE opcode,
                                                 const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                                 bool hasDynamicBindingIndex, uint32_t arraySize, uint32_t tableSize,
                                                 bool hasHeaderSource)
{
    const SDataMovementForm form = {.hasDynamicBindingIndex = hasDynamicBindingIndex};
    return Initialized(made, SClasses::New(pool, platform, opcode, width, form), registerCount, arraySize, tableSize,
                       hasHeaderSource);
}

ErrorCode CreatePredicatedDataMovementInstruction(CIRDataMovementRef& made, CObjectPool& pool, IR_OPCODE opcode,
                                                  const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                                  bool isPredicated)
{
    const SDataMovementForm form = {.isPredicated = isPredicated};
    return Initialized(made, SClasses::New(pool, platform, opcode, width, form), registerCount, 0u, 0u, false);
}

ErrorCode CreateArrayInsertInstruction(CIRDataMovementRef& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, uint32_t arraySize,
                                       bool isPredicated)
{
    using SArrayClasses = SGenerationClasses<LoomA, LoomA, LoomA, LoomC, LoomD>;
    const SDataMovementForm form = {.isPredicated = isPredicated, .arrayRegisterCount = arraySize};
    return Initialized(made, SArrayClasses::New(pool, platform, opcode, width, form), registerCount, arraySize, 0u, false);
}

} // namespace TARN
