#include "ir/kinds/sampler/sampler_generations.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

ErrorCode CIRSamplerInstructionLoomA::Initialize(uint32_t registerCount)
{
    // An opcode without a form is let through: the compute stage creates the flush on LoomB too, where it is dead code.
    SetForm(FindForm());
    if (Opcode() != IR_OPCODE::RESOURCE_SIZE_UNIFORM)
        return InitMessageOperands(registerCount, Opcode() == IR_OPCODE::SAMPLE_EXTRA_RESPONSE ? 5 : 4);
    SetNoMask();
    SetHasHeader(false);
    return InitMessageOperands(registerCount, 1);
}

bool CIRSamplerInstructionLoomA::SkipsDisabledChannels(const SHardwareWorkarounds& workarounds) const
{
    return Width() == 16 && !Destination(0).IsPacked() && !workarounds.Has(WORKAROUND::NO_SAMPLER_CHANNEL_DISABLE);
}

uint32_t CIRSamplerInstructionLoomA::AdjustResponseLength(const CNativeKernel& kernel, uint32_t length) const
{
    return HasMessageHeader() && SkipsDisabledChannels(kernel.GetWorkarounds()) ? WithoutDisabledChannels(length) : length;
}

uint32_t CIRSamplerInstructionLoomA::GetHeaderOffsetsWord(const CNativeKernel& kernel) const
{
    SSamplerControl control = GetHeaderControl();
    if (kernel.Has(WORKAROUND::NO_SAMPLER_CHANNEL_DISABLE))
        control.disabledChannels = 0;
    return PackSamplerControlWord(control);
}

} // namespace TARN
