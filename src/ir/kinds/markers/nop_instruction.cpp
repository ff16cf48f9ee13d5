#include "ir/kinds/markers/nop_instruction.h"

#include "ir/factory.h"
#include "native/emit/native_emitter.h"

namespace TARN
{

ErrorCode CreateNopInstruction(CRefPtr<CIRNopInstruction>& made, CObjectPool& pool, const PLATFORM_STR& platform)
{
    return Initialized(made, SEveryGeneration<CIRNopInstruction>::New(pool, platform));
}

ErrorCode CIRNopInstruction::EmitNative(CNativeKernel& kernel) const
{
    return CNativeEmitter(kernel).Nop();
}

} // namespace TARN
