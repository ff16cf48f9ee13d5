#include "ir/kinds/markers/nop_instruction.h"

#include "ir/factory.h"
#include "native/emit/native_emitter.h"

namespace TARN
{

CRefPtr<CIRNopInstruction> CreateNopInstruction(CObjectPool& pool, const PLATFORM_STR& platform)
{
    return Initialized(SEveryGeneration<CIRNopInstruction>::New(pool, platform));
}

ErrorCode CIRNopInstruction::EmitNative(CNativeKernel& kernel) const
{
    return CNativeEmitter(kernel).Nop();
}

} // namespace TARN
