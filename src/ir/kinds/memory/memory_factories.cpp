#include "ir/factory.h"
#include "ir/kinds/memory/block_message_generations.h"
#include "ir/kinds/memory/memory_access_generations.h"
#include "ir/kinds/memory/memory_write_generations.h"

namespace TARN
{

ErrorCode CreateMemoryAccessInstruction(CRefPtr<CIRMemoryAccessInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                        const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount,
                                        bool hasDynamicIndex, SHADER_TYPE stage, bool hasHeaderRequest)
{
    using Classes =
        SGenerationClasses<CIRMemoryAccessInstructionLoomA, CIRMemoryAccessInstructionLoomA, CIRMemoryAccessInstructionLoomB,
                           CIRMemoryAccessInstructionLoomC, CIRMemoryAccessInstructionLoomD>;
    return Initialized(made, Classes::New(pool, platform, opcode, width, hasDynamicIndex, stage, hasHeaderRequest),
                       registerCount);
}

ErrorCode CreateMemoryWriteInstruction(CRefPtr<CIRMemoryWriteInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool hasDynamicIndex,
                                       SHADER_TYPE stage, uint32_t dataCount, bool hasHeaderRequest)
{
    using Classes =
        SGenerationClasses<CIRMemoryWriteInstructionLoomA, CIRMemoryWriteInstructionLoomA, CIRMemoryWriteInstructionLoomB,
                           CIRMemoryWriteInstructionLoomC, CIRMemoryWriteInstructionLoomD, CIRMemoryWriteInstructionLoomB>;
    return Initialized(made, Classes::New(pool, platform, opcode, width, hasDynamicIndex, stage, hasHeaderRequest), registerCount,
                       dataCount);
}

ErrorCode CreateBlockMessageInstruction(CRefPtr<CIRBlockMessageInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                        const PLATFORM_STR& platform, uint32_t width, uint32_t registersPerValue,
                                        uint32_t dataRegisters, uint32_t fixedLength)
{
    using Classes =
        SGenerationClasses<CIRBlockMessageInstructionLoomA, CIRBlockMessageInstructionLoomA, CIRBlockMessageInstructionLoomB,
                           CIRBlockMessageInstructionLoomC, CIRBlockMessageInstructionLoomD, void>;
    return Initialized(made, Classes::New(pool, platform, opcode, width, fixedLength), registersPerValue, dataRegisters);
}

} // namespace TARN
