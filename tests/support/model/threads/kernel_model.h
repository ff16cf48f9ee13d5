// The model of the machine as the kernel check uses it: it runs a compiled kernel as one thread (a pixel kernel) or as the
// threads of one group (a compute kernel), with the payload that the hardware would deliver, and gives back what the kernel
// wrote in the terms of the IL: render targets as outputs, views as surfaces.
//
//     CKernelModel model;
//     EXPECT_EQ(CheckKernel(check, &model).difference, "");
//
// The payload is laid out from what the compile record reports and the shader declares, in the order in which the stage
// driver places its pieces: for a pixel thread the header, the quad positions and pixel mask, the coordinates of every
// interpolation mode in use, the pushed constants, a Direct3D 12 client's data (client_payload.h) and the set-up of every
// attribute; for a compute thread the thread-group id in its header and the local ids of its lanes from the record's per-thread
// payload. What the record leaves open (a payload piece whose presence it does not report, a width that the model does not lay
// out) stops the run with a message that names it; the model never guesses at it.
#pragma once

#include "tests/support/kernel/kernel_check.h"

namespace TARN
{

class CKernelModel final : public Test::IMachineModel
{
public:
    Test::SMachineResult Run(const Test::SMachineRun& run) override;

private:
    Test::SMachineResult RunThreads(const Test::SMachineRun& run);
};

} // namespace TARN
