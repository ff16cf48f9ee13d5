// The SIMD ALU of LoomA, from which those of the later generations derive. It adds the opcodes that take a sequence of native
// instructions (sequences/), the bit operations and the math unit.
#pragma once

#include "ir/kinds/alu/alu_instruction_common.h"

namespace TARN
{

class CIRAluInstructionLoomA : public CIRAluInstructionCommon
{
public:
    using CIRAluInstructionCommon::CIRAluInstructionCommon;

    /// Makes TILED_QUAD_OFFSETS flip bit 6 of the offsets whose bit 9 is set.
    void SetVariantFlag(bool isOn) override { StoreVariantFlag(isOn); }

    ErrorCode Initialize(uint32_t registerCount) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const override;

    bool UsesImplicitDerivatives() const override;
    bool ReadsArchitectureRegister() const override;
    bool IsPlainInstruction() const override;
    bool IsPlainTransfer() const override;
    bool IsHoistable() const override;
    bool AcceptsScalarSources() const override;
    bool IsDedicatedDestination(uint32_t destination) const override;
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;

protected:
    ErrorCode EmitMathFunction(CNativeKernel& kernel, MATH_FUNCTION function) const override;
    ErrorCode EmitMathFunction2(CNativeKernel& kernel, MATH_FUNCTION function, NATIVE_TYPE type) const override;

    /// Between half and single floats.
    virtual ErrorCode EmitUnaryConversion(const CLowering& lower) const;
    /// Sums each lane of one destination with the seven before it, using another as scratch.
    virtual ErrorCode EmitLanePrefixSum(const CLowering& lower, uint32_t workDestination, uint32_t valueDestination) const;
    virtual ErrorCode EmitConcatenatedWindow(const CLowering& lower) const;

private:
    ErrorCode EmitLaneScan(const CLowering& lower) const;
};

} // namespace TARN
