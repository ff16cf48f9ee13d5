/*
 * Ends a compute thread with a one-register message: the header is put into the payload first,
 * then the send goes out with a null destination, as a thread that is ending waits for no
 * response.
 */
#include "ir/kinds/sync/thread_spawner_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/message_lowering.h"

namespace TARN
{

ErrorCode CreateThreadSpawnerInstruction(CRefPtr<CIRThreadSpawnerInstruction>& made, CObjectPool& pool, uint32_t width)
{
    return Initialized(made, NewInstruction<CIRThreadSpawnerInstruction>(pool, width));
}

ErrorCode CIRThreadSpawnerInstruction::EmitNative(CNativeKernel& kernel) const
{
    CMessageLowering lower(*this, kernel);
    TARN_TRY(lower.AppendHeader(Source(0)));
    return lower.Send(lower.Emit(), SHARED_FUNCTION::THREAD_SPAWNER, Null(),
                      kernel.Descriptors().PackThreadSpawnerDescriptor({.length = 1, .endOfThread = true}, true, false, false));
}

} // namespace TARN
