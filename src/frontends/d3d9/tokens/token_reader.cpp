/*
 * Walks a token stream from front to back, one instruction per call of Next. The constructor takes
 * the version token first, because operand counts and the form of relative addresses depend on it.
 * Tokens are consumed only through TakeToken and Skip, which share the remaining span and a flag
 * for running out. Once that flag is set, the span is empty, further tokens read as zero and Next
 * keeps returning false.
 */
#include "frontends/d3d9/tokens/token_reader.h"

namespace TARN
{
namespace
{

// Includes the destination but not the predicate. The reader steps by these counts, so one wrong
// number makes it take parameters for instructions from there on.
uint32_t CountUnpredicatedOperands(D3D9_OPCODE opcode, D3D9_VERSION version)
{
    using enum D3D9_VERSION;
    switch (opcode)
    {
    case D3DSIO_CALL:
    case D3DSIO_LABEL:
    case D3DSIO_REP:
    case D3DSIO_IF:
    case D3DSIO_TEXKILL:
    case D3DSIO_TEXDEPTH:
    case D3DSIO_BREAKP: return 1;
    case D3DSIO_MOV:
    case D3DSIO_RCP:
    case D3DSIO_RSQ:
    case D3DSIO_EXP:
    case D3DSIO_LOG:
    case D3DSIO_LIT:
    case D3DSIO_FRC:
    case D3DSIO_CALLNZ:
    case D3DSIO_LOOP:
    case D3DSIO_ABS:
    case D3DSIO_NRM:
    case D3DSIO_IFC:
    case D3DSIO_BREAKC:
    case D3DSIO_MOVA:
    case D3DSIO_TEXBEM:
    case D3DSIO_TEXBEML:
    case D3DSIO_TEXREG2AR:
    case D3DSIO_TEXREG2GB:
    case D3DSIO_TEXM3x2PAD:
    case D3DSIO_TEXM3x2TEX:
    case D3DSIO_TEXM3x3PAD:
    case D3DSIO_TEXM3x3TEX:
    case D3DSIO_TEXM3x3VSPEC:
    case D3DSIO_EXPP:
    case D3DSIO_LOGP:
    case D3DSIO_TEXREG2RGB:
    case D3DSIO_TEXDP3TEX:
    case D3DSIO_TEXM3x2DEPTH:
    case D3DSIO_TEXDP3:
    case D3DSIO_TEXM3x3:
    case D3DSIO_DSX:
    case D3DSIO_DSY: return 2;
    case D3DSIO_ADD:
    case D3DSIO_SUB:
    case D3DSIO_MUL:
    case D3DSIO_DP3:
    case D3DSIO_DP4:
    case D3DSIO_MIN:
    case D3DSIO_MAX:
    case D3DSIO_SLT:
    case D3DSIO_SGE:
    case D3DSIO_DST:
    case D3DSIO_M4x4:
    case D3DSIO_M4x3:
    case D3DSIO_M3x4:
    case D3DSIO_M3x3:
    case D3DSIO_M3x2:
    case D3DSIO_POW:
    case D3DSIO_CRS:
    case D3DSIO_TEXM3x3SPEC:
    case D3DSIO_BEM:
    case D3DSIO_SETP:
    case D3DSIO_TEXLDL: return 3;
    case D3DSIO_MAD:
    case D3DSIO_LRP:
    // One source and two scratch registers follow the destination of D3DSIO_SGN.
    case D3DSIO_SGN:
    case D3DSIO_CND:
    case D3DSIO_CMP:
    case D3DSIO_DP2ADD: return 4;
    // A destination and four sources, which is the most that SD3D9DecodedInstruction::sources can
    // hold. A larger count needs a larger g_cMaxSources.
    case D3DSIO_TEXLDD: return 5;
    // Before version 3.0 it names two constants with the coefficients of a series.
    case D3DSIO_SINCOS: return GetMajorVersion(version) < 3 ? 4 : 2;
    case D3DSIO_TEXCOORD: return IsPixelVersion(version) && version < PS_1_4 ? 1 : 2;
    case D3DSIO_TEX:
        if (!IsPixelVersion(version))
            return 0;
        // The operands grew with the versions: destination only up to 1.3, a coordinate source
        // from 1.4, and a sampler as well from 2.0.
        return version >= PS_2_0 ? 3 : version == PS_1_4 ? 2 : 1;
    // Also reached by unknown opcodes, which are stepped over as a single token unless predicated.
    default: return 0;
    }
}

// Tells whether the first parameter is a source. D3DSIO_TEXKILL isn't listed, so its one register
// is decoded as a destination.
bool HasOnlySources(D3D9_OPCODE opcode)
{
    switch (opcode)
    {
    case D3DSIO_NOP:
    case D3DSIO_CALL:
    case D3DSIO_CALLNZ:
    case D3DSIO_LOOP:
    case D3DSIO_RET:
    case D3DSIO_ENDLOOP:
    case D3DSIO_LABEL:
    case D3DSIO_REP:
    case D3DSIO_ENDREP:
    case D3DSIO_IF:
    case D3DSIO_IFC:
    case D3DSIO_ELSE:
    case D3DSIO_ENDIF:
    case D3DSIO_BREAK:
    case D3DSIO_BREAKC:
    case D3DSIO_BREAKP:
    case D3DSIO_PHASE: return true;
    default: return false;
    }
}

} // namespace

uint32_t GetD3D9OperandCount(D3D9_OPCODE opcode, bool isPredicated, D3D9_VERSION version)
{
    return CountUnpredicatedOperands(opcode, version) + isPredicated;
}

CD3D9TokenReader::CD3D9TokenReader(D3D9Tokens tokens) : m_rest(tokens)
{
    // An empty stream yields 0, which is NONE, and already counts as cut short.
    m_version = static_cast<D3D9_VERSION>(TakeToken());
}

D3D9_OPCODE CD3D9TokenReader::PeekOpcode() const
{
    return m_rest.empty() ? D3DSIO_END : SD3D9DecodedInstruction::FromToken(m_rest.front()).opcode;
}

bool CD3D9TokenReader::Next()
{
    // The end token is left in place, so that IsAtEndToken can find it and another call of Next
    // stops here again.
    if (PeekOpcode() == D3DSIO_END)
        return false;

    const uint32_t token = TakeToken();
    m_instruction = SD3D9DecodedInstruction::FromToken(token);
    switch (m_instruction.opcode)
    {
    // The contents are arbitrary words and must not be decoded as instructions.
    case D3DSIO_COMMENT: Skip(GetD3D9CommentLength(token)); break;
    case D3DSIO_DCL:
        // The usage token comes before the register token, so this order is fixed.
        m_instruction.declaration = SD3D9Declaration::FromToken(TakeToken());
        TakeDefinition(0);
        break;
    case D3DSIO_DEFB: TakeDefinition(1); break;
    case D3DSIO_DEF:
    case D3DSIO_DEFI: TakeDefinition(g_cChannelCount); break;
    default: TakeOperands(); break;
    }
    // On false, m_instruction may be partly filled with zeros from beyond the end and shouldn't be
    // used.
    return !m_isCutShort;
}

uint32_t CD3D9TokenReader::TakeToken()
{
    const uint32_t token = m_rest.empty() ? 0 : m_rest.front();
    // On an empty span this sets the flag, which tells a made-up zero from a real one.
    Skip(1);
    return token;
}

void CD3D9TokenReader::Skip(uint32_t count)
{
    // The flag is never cleared. With two tokens left, a skip of three sets it and drops those two
    // as well.
    m_isCutShort |= count > m_rest.size();
    m_rest = m_isCutShort ? D3D9Tokens() : m_rest.subspan(count);
}

SD3D9RelativeAddress CD3D9TokenReader::TakeRelativeAddress()
{
    const SD3D9Source address = SD3D9Source::FromToken(TakeToken());
    return {address.type, address.number, address.swizzle, address.minPrecision};
}

SD3D9Source CD3D9TokenReader::TakeSource()
{
    SD3D9Source source = SD3D9Source::FromToken(TakeToken());
    // Vertex versions 1.x have no address token, and the default a0.x stays. Pixel versions all
    // compare greater than VS_2_0 and so take one.
    if (source.isRelative && m_version >= D3D9_VERSION::VS_2_0)
        source.address = TakeRelativeAddress();
    return source;
}

void CD3D9TokenReader::TakeDefinition(uint32_t valueCount)
{
    // These instructions have no predicate parameter, so a set bit in the token must not be
    // reported as one.
    m_instruction.isPredicated = false;
    m_instruction.destination = SD3D9Destination::FromToken(TakeToken());
    for (uint32_t index = 0; index < valueCount; ++index)
        m_instruction.values[index] = TakeToken();
}

void CD3D9TokenReader::TakeOperands()
{
    // The stream holds the destination, its address, the predicate and then the sources. A
    // predicated D3DSIO_ADD starts with 4 and goes to 3 after the destination and 2 after the
    // predicate, which leaves its two sources.
    uint32_t remaining = GetD3D9OperandCount(m_instruction.opcode, m_instruction.isPredicated, m_version);
    m_instruction.hasDestination = remaining != 0 && !HasOnlySources(m_instruction.opcode);
    if (m_instruction.hasDestination)
    {
        --remaining;
        m_instruction.destination = SD3D9Destination::FromToken(TakeToken());
        if (m_instruction.destination.isRelative)
            m_instruction.destination.address = TakeRelativeAddress();
    }
    // A predicated opcode of unknown kind has a count of 1, which the destination uses up. Without
    // the second test, `remaining` would wrap around below zero.
    if (m_instruction.isPredicated && remaining != 0)
    {
        --remaining;
        m_instruction.predicate = TakeSource();
    }
    m_instruction.sourceCount = remaining;
    for (uint32_t index = 0; index < remaining; ++index)
        m_instruction.sources[index] = TakeSource();
}

} // namespace TARN
