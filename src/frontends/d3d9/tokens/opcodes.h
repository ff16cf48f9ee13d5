// The instructions of Direct3D 9 shaders.
#pragma once

#include <cstdint>

namespace TARN
{

// Numbers the instructions as the low 16 bits of an instruction token hold them, and sorts them
// into the groups that stream analysis and translation ask about. The values are part of the token
// format, so they can't be renumbered, and a token can hold numbers that have no name here. The
// enumerators are also brought into the namespace, which is why they are written without their
// type elsewhere. The functions below are constexpr, look at the opcode alone and have an answer
// for unnamed numbers too.
enum class D3D9_OPCODE : uint32_t
{
    D3DSIO_NOP = 0,
    D3DSIO_MOV = 1,
    D3DSIO_ADD = 2,
    D3DSIO_SUB = 3,
    D3DSIO_MAD = 4,
    D3DSIO_MUL = 5,
    D3DSIO_RCP = 6,
    D3DSIO_RSQ = 7,
    D3DSIO_DP3 = 8,
    D3DSIO_DP4 = 9,
    D3DSIO_MIN = 10,
    D3DSIO_MAX = 11,
    D3DSIO_SLT = 12,
    D3DSIO_SGE = 13,
    D3DSIO_EXP = 14,
    D3DSIO_LOG = 15,
    D3DSIO_LIT = 16,
    D3DSIO_DST = 17,
    D3DSIO_LRP = 18,
    D3DSIO_FRC = 19,
    D3DSIO_M4x4 = 20,
    D3DSIO_M4x3 = 21,
    D3DSIO_M3x4 = 22,
    D3DSIO_M3x3 = 23,
    D3DSIO_M3x2 = 24,
    D3DSIO_CALL = 25,
    D3DSIO_CALLNZ = 26,
    D3DSIO_LOOP = 27,
    D3DSIO_RET = 28,
    D3DSIO_ENDLOOP = 29,
    D3DSIO_LABEL = 30,
    D3DSIO_DCL = 31,
    D3DSIO_POW = 32,
    D3DSIO_CRS = 33,
    D3DSIO_SGN = 34,
    D3DSIO_ABS = 35,
    D3DSIO_NRM = 36,
    D3DSIO_SINCOS = 37,
    D3DSIO_REP = 38,
    D3DSIO_ENDREP = 39,
    D3DSIO_IF = 40,
    D3DSIO_IFC = 41,
    D3DSIO_ELSE = 42,
    D3DSIO_ENDIF = 43,
    D3DSIO_BREAK = 44,
    D3DSIO_BREAKC = 45,
    D3DSIO_MOVA = 46,
    D3DSIO_DEFB = 47,
    D3DSIO_DEFI = 48,
    // One number serves several forms of the instruction: pixel version 1.4 gives this one and
    // D3DSIO_TEX a source that earlier pixel versions don't have.
    D3DSIO_TEXCOORD = 64,
    D3DSIO_TEXKILL = 65,
    D3DSIO_TEX = 66,
    D3DSIO_TEXBEM = 67,
    D3DSIO_TEXBEML = 68,
    D3DSIO_TEXREG2AR = 69,
    D3DSIO_TEXREG2GB = 70,
    D3DSIO_TEXM3x2PAD = 71,
    D3DSIO_TEXM3x2TEX = 72,
    D3DSIO_TEXM3x3PAD = 73,
    D3DSIO_TEXM3x3TEX = 74,
    D3DSIO_RESERVED0 = 75,
    D3DSIO_TEXM3x3SPEC = 76,
    D3DSIO_TEXM3x3VSPEC = 77,
    D3DSIO_EXPP = 78,
    D3DSIO_LOGP = 79,
    D3DSIO_CND = 80,
    D3DSIO_DEF = 81,
    D3DSIO_TEXREG2RGB = 82,
    D3DSIO_TEXDP3TEX = 83,
    D3DSIO_TEXM3x2DEPTH = 84,
    D3DSIO_TEXDP3 = 85,
    D3DSIO_TEXM3x3 = 86,
    D3DSIO_TEXDEPTH = 87,
    D3DSIO_CMP = 88,
    D3DSIO_BEM = 89,
    D3DSIO_DP2ADD = 90,
    D3DSIO_DSX = 91,
    D3DSIO_DSY = 92,
    D3DSIO_TEXLDD = 93,
    D3DSIO_SETP = 94,
    D3DSIO_TEXLDL = 95,
    D3DSIO_BREAKP = 96,
    // The last three numbers sit at the top of the 16-bit opcode field, far from the ordinary
    // instructions.
    D3DSIO_PHASE = 0xFFFD,
    D3DSIO_COMMENT = 0xFFFE,
    D3DSIO_END = 0xFFFF,
};

using enum D3D9_OPCODE;

/// How many consecutive registers the second source of a matrix instruction stands for; 1 for any other instruction.
constexpr uint32_t GetD3D9MatrixRowCount(D3D9_OPCODE opcode)
{
    // The digit after the x is the row count, the one before it the width of each dot product.
    // D3DSIO_M4x3 with c10 as its second source reads c10, c11 and c12.
    switch (opcode)
    {
    case D3DSIO_M4x4:
    case D3DSIO_M3x4: return 4;
    case D3DSIO_M4x3:
    case D3DSIO_M3x3: return 3;
    case D3DSIO_M3x2: return 2;
    default: return 1;
    }
}

/// Whether the instruction reads the bump-environment matrix of a texture stage.
constexpr bool IsD3D9BumpOpcode(D3D9_OPCODE opcode)
{
    return opcode == D3DSIO_TEXBEM || opcode == D3DSIO_TEXBEML || opcode == D3DSIO_BEM;
}

/// Whether the instruction has a number among the client's instructions, to which instrumentation points refer.
constexpr bool IsD3D9CountedOpcode(D3D9_OPCODE opcode)
{
    // Adding a declaration, a D3DSIO_DEF or a comment to a shader therefore leaves the numbers of
    // the later instructions as they were.
    return opcode != D3DSIO_DCL && opcode != D3DSIO_DEF && opcode != D3DSIO_COMMENT;
}

} // namespace TARN
