/*
 * Turns enum values of the front end into text for people to read. Nearly all functions return
 * pointers to string literals, which live as long as the program and must not be freed or written
 * to. A value without a text of its own gets a fallback instead of null, so a result can go
 * straight to a string function. GetD3D9UsageDescription differs: it copies what DescribeUsage
 * returns into the caller's buffer and reports failure with an errno code. There is no shared
 * mutable state, so the order of calls doesn't matter.
 */
#include "frontends/d3d9/debug_names.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace TARN
{
namespace
{

// The longest text is "back secondary color" with 20 characters, so a buffer of 21 bytes holds any
// of them. A longer one would raise what callers of GetD3D9UsageDescription have to provide.
const char* DescribeUsage(SHADER_USAGE usage)
{
    using enum SHADER_USAGE;
    switch (usage)
    {
    case NONE: return "unknown";
    case POSITION: return "position";
    case DEPTH: return "depth";
    case DEPTH_BIAS: return "depth bias";
    case BLEND_WEIGHT: return "blend weight";
    case BLEND_INDICES: return "blend indices";
    case NORMAL: return "normal";
    case POINT_SIZE: return "point size";
    case TEXTURE_COORDINATE: return "tex coord";
    case TANGENT: return "tangent";
    case BINORMAL: return "binormal";
    case TESS_FACTOR: return "tesselation factor";
    case PRIMARY_COLOR: return "primary color";
    case SECONDARY_COLOR: return "secondary color";
    case FOG_COORDINATE: return "fog coordinate";
    case FOG_FACTOR: return "fog factor";
    case EDGE_FLAG: return "edge flag";
    case BACK_PRIMARY_COLOR: return "back primary color";
    case BACK_SECONDARY_COLOR: return "back secondary color";
    case CLIP_DISTANCE: return "clip distance";
    case FRONT_FACE: return "vertex face";
    // Not the text of NONE, so a value outside the list can be told from that one.
    default: return "ERROR!";
    }
}

} // namespace

// A switch suits the numbering of Direct3D 9 opcodes, which jumps from 96 for D3DSIO_BREAKP to
// 0xFFFD for D3DSIO_PHASE. A table indexed by opcode would be almost all gaps. The text is the
// enumerator's exact spelling, with the small x of D3DSIO_M4x4.
const char* GetD3D9OpcodeName(D3D9_OPCODE opcode)
{
    switch (opcode)
    {
    case D3DSIO_NOP: return "D3DSIO_NOP";
    case D3DSIO_MOV: return "D3DSIO_MOV";
    case D3DSIO_ADD: return "D3DSIO_ADD";
    case D3DSIO_SUB: return "D3DSIO_SUB";
    case D3DSIO_MAD: return "D3DSIO_MAD";
    case D3DSIO_MUL: return "D3DSIO_MUL";
    case D3DSIO_RCP: return "D3DSIO_RCP";
    case D3DSIO_RSQ: return "D3DSIO_RSQ";
    case D3DSIO_DP3: return "D3DSIO_DP3";
    case D3DSIO_DP4: return "D3DSIO_DP4";
    case D3DSIO_MIN: return "D3DSIO_MIN";
    case D3DSIO_MAX: return "D3DSIO_MAX";
    case D3DSIO_SLT: return "D3DSIO_SLT";
    case D3DSIO_SGE: return "D3DSIO_SGE";
    case D3DSIO_EXP: return "D3DSIO_EXP";
    case D3DSIO_LOG: return "D3DSIO_LOG";
    case D3DSIO_LIT: return "D3DSIO_LIT";
    case D3DSIO_DST: return "D3DSIO_DST";
    case D3DSIO_LRP: return "D3DSIO_LRP";
    case D3DSIO_FRC: return "D3DSIO_FRC";
    case D3DSIO_M4x4: return "D3DSIO_M4x4";
    case D3DSIO_M4x3: return "D3DSIO_M4x3";
    case D3DSIO_M3x4: return "D3DSIO_M3x4";
    case D3DSIO_M3x3: return "D3DSIO_M3x3";
    case D3DSIO_M3x2: return "D3DSIO_M3x2";
    case D3DSIO_CALL: return "D3DSIO_CALL";
    case D3DSIO_CALLNZ: return "D3DSIO_CALLNZ";
    case D3DSIO_LOOP: return "D3DSIO_LOOP";
    case D3DSIO_RET: return "D3DSIO_RET";
    case D3DSIO_ENDLOOP: return "D3DSIO_ENDLOOP";
    case D3DSIO_LABEL: return "D3DSIO_LABEL";
    case D3DSIO_DCL: return "D3DSIO_DCL";
    case D3DSIO_POW: return "D3DSIO_POW";
    case D3DSIO_CRS: return "D3DSIO_CRS";
    case D3DSIO_SGN: return "D3DSIO_SGN";
    case D3DSIO_ABS: return "D3DSIO_ABS";
    case D3DSIO_NRM: return "D3DSIO_NRM";
    case D3DSIO_SINCOS: return "D3DSIO_SINCOS";
    case D3DSIO_REP: return "D3DSIO_REP";
    case D3DSIO_ENDREP: return "D3DSIO_ENDREP";
    case D3DSIO_IF: return "D3DSIO_IF";
    case D3DSIO_IFC: return "D3DSIO_IFC";
    case D3DSIO_ELSE: return "D3DSIO_ELSE";
    case D3DSIO_ENDIF: return "D3DSIO_ENDIF";
    case D3DSIO_BREAK: return "D3DSIO_BREAK";
    case D3DSIO_BREAKC: return "D3DSIO_BREAKC";
    case D3DSIO_MOVA: return "D3DSIO_MOVA";
    case D3DSIO_DEFB: return "D3DSIO_DEFB";
    case D3DSIO_DEFI: return "D3DSIO_DEFI";
    // Direct3D 9 has one opcode for texcoord and for the texcrd of pixel shaders 1.4, so the name
    // alone doesn't tell which of them a shader uses.
    case D3DSIO_TEXCOORD: return "D3DSIO_TEXCOORD";
    case D3DSIO_TEXKILL: return "D3DSIO_TEXKILL";
    // Likewise, this is tex up to pixel shaders 1.3 and texld from 1.4 on.
    case D3DSIO_TEX: return "D3DSIO_TEX";
    case D3DSIO_TEXBEM: return "D3DSIO_TEXBEM";
    case D3DSIO_TEXBEML: return "D3DSIO_TEXBEML";
    case D3DSIO_TEXREG2AR: return "D3DSIO_TEXREG2AR";
    case D3DSIO_TEXREG2GB: return "D3DSIO_TEXREG2GB";
    case D3DSIO_TEXM3x2PAD: return "D3DSIO_TEXM3x2PAD";
    case D3DSIO_TEXM3x2TEX: return "D3DSIO_TEXM3x2TEX";
    case D3DSIO_TEXM3x3PAD: return "D3DSIO_TEXM3x3PAD";
    case D3DSIO_TEXM3x3TEX: return "D3DSIO_TEXM3x3TEX";
    case D3DSIO_RESERVED0: return "D3DSIO_RESERVED0";
    case D3DSIO_TEXM3x3SPEC: return "D3DSIO_TEXM3x3SPEC";
    case D3DSIO_TEXM3x3VSPEC: return "D3DSIO_TEXM3x3VSPEC";
    case D3DSIO_EXPP: return "D3DSIO_EXPP";
    case D3DSIO_LOGP: return "D3DSIO_LOGP";
    case D3DSIO_CND: return "D3DSIO_CND";
    case D3DSIO_DEF: return "D3DSIO_DEF";
    case D3DSIO_TEXREG2RGB: return "D3DSIO_TEXREG2RGB";
    case D3DSIO_TEXDP3TEX: return "D3DSIO_TEXDP3TEX";
    case D3DSIO_TEXM3x2DEPTH: return "D3DSIO_TEXM3x2DEPTH";
    case D3DSIO_TEXDP3: return "D3DSIO_TEXDP3";
    case D3DSIO_TEXM3x3: return "D3DSIO_TEXM3x3";
    case D3DSIO_TEXDEPTH: return "D3DSIO_TEXDEPTH";
    case D3DSIO_CMP: return "D3DSIO_CMP";
    case D3DSIO_BEM: return "D3DSIO_BEM";
    case D3DSIO_DP2ADD: return "D3DSIO_DP2ADD";
    case D3DSIO_DSX: return "D3DSIO_DSX";
    case D3DSIO_DSY: return "D3DSIO_DSY";
    case D3DSIO_TEXLDD: return "D3DSIO_TEXLDD";
    case D3DSIO_SETP: return "D3DSIO_SETP";
    case D3DSIO_TEXLDL: return "D3DSIO_TEXLDL";
    case D3DSIO_BREAKP: return "D3DSIO_BREAKP";
    case D3DSIO_PHASE: return "D3DSIO_PHASE";
    // Comments and the end marker are tokens that compute nothing, but they carry their code where
    // instructions have the opcode, so a walk over the tokens meets them too.
    case D3DSIO_COMMENT: return "D3DSIO_COMMENT";
    case D3DSIO_END: return "D3DSIO_END";
    default: return "INVALID";
    }
}

const char* GetShaderUsageName(SHADER_USAGE usage)
{
    using enum SHADER_USAGE;
    switch (usage)
    {
    case POSITION: return "POSITION";
    case DEPTH: return "DEPTH";
    case DEPTH_BIAS: return "DEPTH_BIAS";
    case BLEND_WEIGHT: return "BLENDWEIGHT";
    case BLEND_INDICES: return "BLENDINDICES";
    case NORMAL: return "NORMAL";
    case POINT_SIZE: return "POINTSIZE";
    case TEXTURE_COORDINATE: return "TEXTURECOORDINATE";
    case TANGENT: return "TANGENT";
    case BINORMAL: return "BINORMAL";
    case TESS_FACTOR: return "TESSFACTOR";
    case PRIMARY_COLOR: return "PRIMARYCOLOR";
    case SECONDARY_COLOR: return "SECONDARYCOLOR";
    case FOG_COORDINATE: return "FOGCOORDINATE";
    case FOG_FACTOR: return "FOGFACTOR";
    // NONE ends up here, and so do the edge flag, the back colors, the clip distance and the front
    // face, for which DescribeUsage has texts.
    default: return "UNKNOWN!";
    }
}

// Returns 0 on success, EINVAL without a usable buffer and ERANGE when the text doesn't fit. An
// unknown usage is no failure: it copies "ERROR!" and returns 0.
int GetD3D9UsageDescription(SHADER_USAGE usage, char* buffer, size_t capacity)
{
    // Has to come first, because the ERANGE path below writes a byte to the buffer.
    if (!buffer || capacity == 0)
        return EINVAL;
    const char* description = DescribeUsage(usage);
    const size_t size = std::strlen(description) + 1;
    // The size includes the terminator: "normal" needs 7 bytes, so a capacity of 7 is enough and 6
    // is not. A text that doesn't fit is not cut short; the caller gets an empty string.
    if (size > capacity)
    {
        *buffer = '\0';
        return ERANGE;
    }
    std::memcpy(buffer, description, size);
    return 0;
}

const char* GetShaderMaskName(SHADER_MASK mask)
{
    // The index is the mask itself, with X as bit 0, Y as bit 1, Z as bit 2 and W as bit 3. X, Y
    // and W together are 1 + 2 + 8 = 11, which is "XYW". The order of the entries must follow
    // these bits.
    static constexpr const char* names[] = {"INVALID", "X",  "Y",  "XY",  "Z",  "XZ",  "YZ",  "XYZ",
                                            "W",       "XW", "YW", "XYW", "ZW", "XZW", "YZW", "XYZW"};
    // Bits above W would index past the 16 names, so such a mask shares "INVALID" with the empty
    // one.
    return names[MaskBits(mask) < std::size(names) ? MaskBits(mask) : 0];
}

// The texts drop the underscores of the enumerators, so they can't be matched against those names
// as they stand.
const char* GetInterpolationModeName(SHADER_INTERPOLATION_MODE mode)
{
    using enum SHADER_INTERPOLATION_MODE;
    switch (mode)
    {
    case DEFAULT: return "DEFAULT";
    case CONSTANT: return "CONSTANT";
    case LINEAR: return "LINEAR";
    case LINEAR_CENTROID: return "LINEARCENTROID";
    case LINEAR_NO_PERSPECTIVE: return "LINEARNOPERSPECTIVE";
    case LINEAR_NO_PERSPECTIVE_CENTROID: return "LINEARNOPERSPECTIVECENTROID";
    default: return "UNKNOWN";
    }
}

const char* GetResourceTypeName(SHADER_RESOURCE_TYPE type)
{
    using enum SHADER_RESOURCE_TYPE;
    switch (type)
    {
    case BUFFER: return "BUFFER";
    case TEXTURE_1D: return "1D";
    case TEXTURE_1D_ARRAY: return "1D_ARRAY";
    case TEXTURE_2D: return "2D";
    case TEXTURE_2D_ARRAY: return "2D_ARRAY";
    case TEXTURE_3D: return "3D";
    case TEXTURE_CUBE: return "CUBE";
    // Written without the underscore that the other array types have, which matters to anything
    // that compares or searches for these texts.
    case TEXTURE_CUBE_ARRAY: return "CUBEARRAY";
    default: return "INVALID";
    }
}

const char* GetResourceReturnTypeName(SHADER_RESOURCE_RETURN_TYPE type)
{
    using enum SHADER_RESOURCE_RETURN_TYPE;
    switch (type)
    {
    case FLOAT: return "FLOAT";
    case UNORM: return "UNORM";
    case SNORM: return "SNORM";
    case UINT: return "UINT";
    case SINT: return "SINT";
    // The fallback differs between functions: "UNKNOWN" here, "INVALID" for resource types and
    // "UNKNOWN!" for usages. No single comparison finds a failed lookup in all of them.
    default: return "UNKNOWN";
    }
}

} // namespace TARN
