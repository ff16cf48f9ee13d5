// What each stage adds to the translation: its own declarations and register files, and for the hull stage its phases.
#pragma once

#include "frontends/d3d10/translator/translator.h"

namespace TARN
{

class CComputeShader;
class CDomainShader;
class CGeometryShader;
class CHullShader;
class CPixelShader;
class CVertexShader;

class CD3D10VertexTranslator final : public CD3D10Translator
{
public:
    explicit CD3D10VertexTranslator(CVertexShader& shader);

private:
    ErrorCode TranslateInstruction(const SD3D10DecodedInstruction& decoded) override;
};

class CD3D10GeometryTranslator final : public CD3D10Translator
{
public:
    explicit CD3D10GeometryTranslator(CGeometryShader& shader);

private:
    ErrorCode TranslateInstruction(const SD3D10DecodedInstruction& decoded) override;

    CGeometryShader& m_geometry;
};

class CD3D10HullTranslator final : public CD3D10Translator
{
public:
    explicit CD3D10HullTranslator(CHullShader& shader);

private:
    ErrorCode TranslateInstruction(const SD3D10DecodedInstruction& decoded) override;
    void DeclareIndexRange(D3D10_OPERAND_TYPE type, uint32_t first, uint32_t last) override;
    void FlushDeclarations() override;
    uint32_t GetScratchRegister() override;

    ErrorCode DeclareInput(const SD3D10DecodedInstruction& decoded);
    /// Each phase declares its own temporaries.
    void ResetTemporaries();

    CHullShader& m_hull;
    CD3D10DeclarationCollector m_patchConstantInputs;
    CD3D10DeclarationCollector m_outputControlPointInputs;
    uint32_t m_peakTemporaryCount = 0; ///< of the phases before the current one
};

class CD3D10DomainTranslator final : public CD3D10Translator
{
public:
    explicit CD3D10DomainTranslator(CDomainShader& shader);

private:
    ErrorCode TranslateInstruction(const SD3D10DecodedInstruction& decoded) override;
    void DeclareIndexRange(D3D10_OPERAND_TYPE type, uint32_t first, uint32_t last) override;
    void FlushDeclarations() override;

    ErrorCode DeclareInput(const SD3D10DecodedInstruction& decoded);

    CDomainShader& m_domain;
    CD3D10DeclarationCollector m_patchConstantInputs;
};

class CD3D10PixelTranslator final : public CD3D10Translator
{
public:
    explicit CD3D10PixelTranslator(CPixelShader& shader);

private:
    ErrorCode TranslateInstruction(const SD3D10DecodedInstruction& decoded) override;
    void FlushDeclarations() override;

    ErrorCode DeclareOutput(const SD3D10DecodedInstruction& decoded);

    CPixelShader& m_pixel;
};

class CD3D10ComputeTranslator final : public CD3D10Translator
{
public:
    explicit CD3D10ComputeTranslator(CComputeShader& shader);

private:
    ErrorCode TranslateInstruction(const SD3D10DecodedInstruction& decoded) override;
    /// Each system value has an input register of its own, which is declared only when it is read.
    void FillDeclarationGaps() override {}

    ErrorCode DeclareInput(const SD3D10Operand& input);

    CComputeShader& m_compute;
};

} // namespace TARN
