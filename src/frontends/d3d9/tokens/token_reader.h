// The one cursor through which token streams are read. It never reads beyond its span, whatever the tokens say.
#pragma once

#include "frontends/d3d9/tokens/tokens.h"

namespace TARN
{

/// The number of parameters of an instruction: destination, predicate and sources. Declarations and definitions have none.
uint32_t GetD3D9OperandCount(D3D9_OPCODE opcode, bool isPredicated, D3D9_VERSION version);

/// Steps by operand counts, since only later versions put a length into their instruction tokens. To look ahead, use a copy.
class CD3D9TokenReader
{
public:
    explicit CD3D9TokenReader(D3D9Tokens tokens);

    /// NONE for an empty stream.
    D3D9_VERSION GetVersion() const { return m_version; }

    /// Decodes the next instruction or comment. False at the end token and at an instruction that the stream cuts short.
    bool Next();
    const SD3D9DecodedInstruction& GetInstruction() const { return m_instruction; }

    /// The opcode that Next would decode; D3DSIO_END also where the stream stops without an end token.
    D3D9_OPCODE PeekOpcode() const;
    /// After Next has returned false: whether the stream ended properly.
    bool IsAtEndToken() const { return !m_rest.empty() && PeekOpcode() == D3DSIO_END; }

private:
    uint32_t TakeToken();
    void Skip(uint32_t count);
    SD3D9RelativeAddress TakeRelativeAddress();
    SD3D9Source TakeSource();
    void TakeDefinition(uint32_t valueCount);
    void TakeOperands();

    D3D9Tokens m_rest;
    D3D9_VERSION m_version = D3D9_VERSION::NONE;
    bool m_isCutShort = false;
    SD3D9DecodedInstruction m_instruction;
};

} // namespace TARN
