// A model of the machine that prints each kernel before it runs it: the IL of every program of the shader as the compile left
// it, then the machine code.
#pragma once

#include "compiler/shader/stages/hull_shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/model/threads/kernel_model.h"
#include "tests/support/native/kernel_printer.h"

#include <cstdio>

namespace TARN::Test
{

class CListingModel : public IMachineModel
{
public:
    SMachineResult Run(const SMachineRun& run) override
    {
        const auto printProgram = [](const CShader& program) {
            for (const CShaderFunction& function : program.Functions())
                std::printf("%s", PrintIL(function.GetInstructionList()).c_str());
            return ErrorCode::Ok();
        };
        // A hull shader's programs are its phases.
        if (const CHullShader* hull = CHullShader::From(*run.shader))
            (void)hull->ForEachPhase(printProgram);
        else
            (void)printProgram(*run.shader);
        std::printf("%s", PrintCode(run.kernel, MakePlatform(run.family), true).c_str());
        return m_model.Run(run);
    }

private:
    CKernelModel m_model;
};

} // namespace TARN::Test
