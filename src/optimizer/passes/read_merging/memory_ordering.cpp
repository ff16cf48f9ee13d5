#include "optimizer/passes/read_merging/memory_ordering.h"

#include "ir/instruction.h"

namespace TARN
{

bool OrdersMemory(const CIRInstruction& instruction)
{
    using enum IR_KIND;
    return instruction.HasSideEffects() || instruction.IsResourceWrite() ||
           IsAnyOf(instruction.Kind(), MEMORY_WRITE, BARRIER, SCRATCH, SURFACE_MESSAGE, BLOCK_MESSAGE, CALL, FLOW_CONTROL,
                   THREAD_SPAWNER) ||
           (instruction.Kind() == COMPUTE_RESOURCE && !instruction.IsResourceRead());
}

} // namespace TARN
