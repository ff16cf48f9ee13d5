// The blocks in which a shader's stream stores its declarations.
#pragma once

#include "compiler/shader/shader.h"
#include "compiler/shader/streams/shader_stream.h"

namespace TARN
{

/// The reader declares the stored numbers afresh, so whatever the bytes are, a declaration stays consistent. It also stays
/// open for the numbers that IL preparation adds: the list of declared numbers is rebuilt when the shader is made final.
class CDeclarationStream
{
public:
    CDeclarationStream(CShaderStream& stream, CShader& shader) : m_stream(stream), m_shader(shader) {}

    /// Inputs, outputs and signatures.
    void TransferStageDeclarations();
    /// Those that every stage has.
    void TransferCommonDeclarations();

private:
    template <class Declaration>
    void TransferIfPresent(const COwnedPtr<Declaration>& declaration);

    void Transfer(CShaderDecl& range);
    void Transfer(CShaderFiniteDecl& declaration);
    void Transfer(CShaderInputDecl& inputs);
    void Transfer(CShaderOutputDecl& outputs);
    void Transfer(CShaderIndexedTemporaryArrayDecl& arrays);
    void Transfer(CShaderResourceDecl& surfaces);
    void Transfer(CShaderConstantBufferDecl& buffers);
    void Transfer(CShaderFunctionTableDecl& tables);
    void Transfer(CShaderInterfaceDecl& interfaces);

    void WriteNumbers(const CShaderFiniteDecl& declaration);
    void ReadNumbers(CShaderFiniteDecl& declaration);
    template <class Get, class Set>
    void TransferElements(uint32_t count, Get get, Set set);
    /// A list of the declared numbers, each with what it holds, closed by an end mark: `write` stores a number and what it
    /// holds, `read` what a stored number holds.
    template <class Declaration, class Write, class Read>
    void TransferNumberedList(Declaration& declaration, Write write, Read read);
    void ReadFunctionTable(uint32_t number);
    void ReadInterface(uint32_t number);
    bool ReadWords(uint32_t count, CWordArray& words);

    CShaderStream& m_stream;
    CShader& m_shader;
};

} // namespace TARN
