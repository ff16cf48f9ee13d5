// Values that a pixel shader derives from its thread payload: positions, fog factors, masks and sample indices.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CIRInterpolationInstruction : public CIRInstruction
{
public:
    virtual ErrorCode Initialize(uint32_t registerCount);

    /// Tells apart instructions that would otherwise count as the same operation.
    uint32_t GetParameter() const { return m_parameter; }
    void SetParameter(uint32_t parameter) { m_parameter = parameter; }
    /// SAMPLE_INDEX_FROM_HEADER only spreads the bytes of source 0, without adding the header's first sample.
    bool CopiesSampleBytes() const { return m_copiesSampleBytes; }
    void SetCopiesSampleBytes(bool isOn) { m_copiesSampleBytes = isOn; }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSameAttributes(const CIRInstruction& other) const override;

protected:
    CIRInterpolationInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRInstruction(pool, IR_KIND::INTERPOLATION, width, opcode)
    {
    }

    /// Sources of one register each, and one destination.
    ErrorCode AllocateResult(uint32_t sourceCount, uint32_t registerCount);

private:
    uint32_t m_parameter = 0;
    bool m_copiesSampleBytes = false;
};

/// Also serves LoomB.
class CIRInterpolationInstructionLoomA : public CIRInterpolationInstruction
{
public:
    CIRInterpolationInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRInterpolationInstruction(pool, opcode, width)
    {
    }

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
};

/// Finds the sample indices in the payload.
class CIRInterpolationInstructionLoomC : public CIRInterpolationInstructionLoomA
{
public:
    using CIRInterpolationInstructionLoomA::CIRInterpolationInstructionLoomA;

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
};

/// Adds the table of sample positions. SAMPLE_POSITION_LOOKUP gives x in its first register and y in its second.
class CIRInterpolationInstructionLoomD : public CIRInterpolationInstructionLoomC
{
public:
    using CIRInterpolationInstructionLoomC::CIRInterpolationInstructionLoomC;

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
};

ErrorCode CreateInterpolationInstruction(CRefPtr<CIRInterpolationInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                         const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount);

} // namespace TARN
