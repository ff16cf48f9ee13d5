/*
 * Holds default-constructed tokens, a default swizzle and write mask, and a table of
 * single-channel masks. The functions hand out references to these constants, so callers share one
 * object and own nothing.
 */
#include <tarn/shader_tokens.h>

namespace TARN
{

const SShaderOpcodeToken g_cInitShaderOpcodeToken;
const SShaderSourceRegisterToken g_cInitShaderSourceRegisterToken;
const SShaderDestinationRegisterToken g_cInitShaderDestinationRegisterToken;
const SShaderSwizzle g_cInitShaderSwizzle;
const SShaderWriteMask g_cInitShaderWriteMask;
// Ordered by channel, so index 2 yields the mask of z alone.
const SShaderWriteMask g_cShaderWriteMask[g_cChannelCount] = {SHADER_MASK::X, SHADER_MASK::Y, SHADER_MASK::Z, SHADER_MASK::W};
const uint32_t g_cShadingFuncIdNone = 0xFFFFFFFF;

const SShaderOpcodeToken& getInitShaderOpcodeToken()
{
    return g_cInitShaderOpcodeToken;
}

const SShaderSourceRegisterToken& getInitShaderSourceRegisterToken()
{
    return g_cInitShaderSourceRegisterToken;
}

const SShaderDestinationRegisterToken& getInitShaderDestinationRegisterToken()
{
    return g_cInitShaderDestinationRegisterToken;
}

const SShaderSwizzle& getInitShaderSwizzle()
{
    return g_cInitShaderSwizzle;
}

const SShaderWriteMask& getInitShaderWriteMask()
{
    return g_cInitShaderWriteMask;
}

// Returning a reference to the array keeps its length in the type, which a pointer would lose.
auto getShaderWriteMask() -> const SShaderWriteMask (&)[g_cChannelCount]
{
    return g_cShaderWriteMask;
}

} // namespace TARN
