/*
 * Translates decoded token values into the IL's own enumerations and operand settings. The
 * functions keep no state and don't depend on one another, except that the 3.0 usage map falls
 * back on the general one. The three opcode maps cover separate groups and answer NONE for the
 * rest, so their order doesn't matter to a caller that tries them in turn. An opcode such as
 * D3DSIO_LIT or D3DSIO_LOOP is in none of them and needs handling by the caller.
 */
#include "frontends/d3d9/tokens/il_conversion.h"

namespace TARN
{

SHADER_RESOURCE_TYPE ConvertD3D9TextureType(D3D9_TEXTURE_TYPE type)
{
    switch (type)
    {
    case D3D9_TEXTURE_TYPE::CUBE: return SHADER_RESOURCE_TYPE::TEXTURE_CUBE;
    case D3D9_TEXTURE_TYPE::VOLUME: return SHADER_RESOURCE_TYPE::TEXTURE_3D;
    default: return SHADER_RESOURCE_TYPE::TEXTURE_2D;
    }
}

IL_OPCODE ConvertD3D9BasicOpcode(D3D9_OPCODE opcode)
{
    using enum IL_OPCODE;
    switch (opcode)
    {
    case D3DSIO_MOV: return MOV;
    case D3DSIO_ADD:
    // The opcode alone loses the subtraction: a - b becomes a + (-b) only if the second source is
    // negated when the instruction is built.
    case D3DSIO_SUB: return ADD_F32;
    case D3DSIO_MAD: return MAD_F32;
    case D3DSIO_MUL: return MUL_F32;
    case D3DSIO_RCP: return RCP_F32;
    case D3DSIO_RSQ: return RSQ_F32;
    case D3DSIO_DP3:
    // A matrix instruction is one dot product per row, so this is the opcode of a single row.
    // D3DSIO_M4x3, for example, takes three DOT4_F32, as many as GetD3D9MatrixRowCount says.
    case D3DSIO_M3x4:
    case D3DSIO_M3x3:
    case D3DSIO_M3x2: return DOT3_F32;
    case D3DSIO_DP4:
    case D3DSIO_M4x4:
    case D3DSIO_M4x3: return DOT4_F32;
    case D3DSIO_MIN: return MIN_F32;
    case D3DSIO_MAX: return MAX_F32;
    case D3DSIO_EXP: return EXP2_F32;
    case D3DSIO_LOG: return LOG2_F32;
    case D3DSIO_FRC: return FRACT_F32;
    default: return NONE;
    }
}

IL_OPCODE ConvertD3D9ExtendedOpcode(D3D9_OPCODE opcode)
{
    using enum IL_OPCODE;
    switch (opcode)
    {
    case D3DSIO_LRP: return LERP_F32;
    case D3DSIO_POW: return POW_F32;
    case D3DSIO_CRS: return CROSS_F32;
    case D3DSIO_SGN: return SIGN_F32;
    // An absolute value is max(x, -x): 3 for x = -3. The source has to be given twice, once
    // negated.
    case D3DSIO_ABS: return MAX_F32;
    case D3DSIO_NRM: return NORMALIZE3_F32;
    case D3DSIO_SINCOS: return COS_SIN_F32;
    default: return NONE;
    }
}

IL_OPCODE ConvertD3D9FlowOpcode(D3D9_OPCODE opcode)
{
    using enum IL_OPCODE;
    switch (opcode)
    {
    case D3DSIO_CALL: return CALL;
    case D3DSIO_CALLNZ: return CALL_IF;
    case D3DSIO_LABEL: return LABEL;
    case D3DSIO_RET: return RETURN;
    case D3DSIO_REP: return COUNTED_LOOP;
    case D3DSIO_ENDREP: return END_COUNTED_LOOP;
    case D3DSIO_IF: return IF;
    case D3DSIO_IFC: return IF_CMP_F32;
    case D3DSIO_ELSE: return ELSE;
    case D3DSIO_ENDIF: return END_IF;
    case D3DSIO_BREAK: return BREAK;
    case D3DSIO_BREAKC: return BREAK_CMP_F32;
    case D3DSIO_BREAKP: return BREAK_IF;
    case D3DSIO_SETP: return CMP_F32;
    default: return NONE;
    }
}

IL_COMPARISON ConvertD3D9Comparison(uint32_t control)
{
    // The two languages number their comparisons alike.
    const auto comparison = static_cast<IL_COMPARISON>(control);
    // The control field has eight bits, so numbers above the last comparison can arrive here and
    // must not leave as an IL_COMPARISON.
    return comparison <= IL_COMPARISON::LESS_EQUAL ? comparison : IL_COMPARISON::NONE;
}

CILOperand ApplyD3D9SourceFields(const CILOperand& ilRegister, const SD3D9Source& source)
{
    const CILOperand operand = ilRegister.WithSwizzle(source.swizzle).WithPrecision(ConvertD3D9Precision(source.minPrecision));
    // ABS_NEGATE answers yes to both questions and gives -|x|. NOT counts as negated too, but
    // BIAS_NEGATE, SIGN_NEGATE and TIMES_2_NEGATE don't, so whoever expands those has to supply
    // the sign.
    return (source.IsAbsolute() ? operand.Absolute() : operand).Negated(source.IsNegated());
}

SHADER_USAGE MapD3D9DeclarationUsage(D3D9_DECLARATION_USAGE usage, uint32_t usageIndex)
{
    using enum D3D9_DECLARATION_USAGE;
    switch (usage)
    {
    case POSITION:
    case TRANSFORMED_POSITION: return SHADER_USAGE::POSITION;
    case BLEND_WEIGHT: return SHADER_USAGE::BLEND_WEIGHT;
    case BLEND_INDICES: return SHADER_USAGE::BLEND_INDICES;
    case NORMAL: return SHADER_USAGE::NORMAL;
    case POINT_SIZE: return SHADER_USAGE::POINT_SIZE;
    case TEXTURE_COORDINATE: return SHADER_USAGE::TEXTURE_COORDINATE;
    case TANGENT: return SHADER_USAGE::TANGENT;
    case BINORMAL: return SHADER_USAGE::BINORMAL;
    case TESSELLATION_FACTOR: return SHADER_USAGE::TESS_FACTOR;
    // The only usage whose index matters here: index 1 is the secondary color, and 0, 2 or
    // anything higher is the primary one.
    case COLOR: return usageIndex == 1 ? SHADER_USAGE::SECONDARY_COLOR : SHADER_USAGE::PRIMARY_COLOR;
    case FOG: return SHADER_USAGE::FOG_FACTOR;
    case DEPTH: return SHADER_USAGE::DEPTH;
    default: return SHADER_USAGE::NONE;
    }
}

SHADER_USAGE MapD3D9DeclarationUsage30(D3D9_DECLARATION_USAGE usage, uint32_t usageIndex)
{
    // Has to be caught first, because the shared map would turn it into POSITION.
    return usage == D3D9_DECLARATION_USAGE::TRANSFORMED_POSITION ? SHADER_USAGE::NONE
                                                                 : MapD3D9DeclarationUsage(usage, usageIndex);
}

} // namespace TARN
