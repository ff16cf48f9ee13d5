// A diagnostic pass that takes the cost of sampling out of a shader: every sample gives mid-grey.
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{

ErrorCode ReplaceSamplingWithConstant(CShader& shader)
{
    return RewriteMainList(shader, [](SRewrite& rewrite) {
        for (const CShaderInstruction* instruction : rewrite.input.Instructions())
        {
            rewrite.SetOrigin(*instruction);
            const bool samples = IsSamplerOpcode(instruction->GetOpcode());
            if (samples)
                rewrite.emit.Mov(IL::DestinationOf(*instruction), IL::Imm(0.5f));
            else
                rewrite.emit.Copy(*instruction);
            rewrite.changed |= samples;
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
