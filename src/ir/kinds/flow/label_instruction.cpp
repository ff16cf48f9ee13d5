#include "ir/kinds/flow/label_instruction.h"

#include "ir/factory.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

ErrorCode CreateLabelInstruction(CRefPtr<CIRLabelInstruction>& made, CObjectPool& pool, const PLATFORM_STR& platform)
{
    return Initialized(made, SEveryGeneration<CIRLabelInstruction>::New(pool, platform));
}

ErrorCode CIRLabelInstruction::EmitNative(CNativeKernel& kernel) const
{
    return kernel.AddLabel(GetLabelId());
}

} // namespace TARN
