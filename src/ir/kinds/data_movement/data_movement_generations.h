// The data-movement classes of the generations after LoomA.
#pragma once

#include "ir/kinds/data_movement/data_movement_instruction.h"

namespace TARN
{

class CIRDataMovementInstructionLoomB : public CIRDataMovementInstructionLoomA
{
public:
    using CIRDataMovementInstructionLoomA::CIRDataMovementInstructionLoomA;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    /// Finds the first enabled lane in the channel-enable register, which LoomA can't read.
    virtual ErrorCode EmitMaskRegisterScan(CNativeKernel& kernel) const;
};

/// Adds reads at 64-bit addresses, per-lane array inserts, the sample positions and the whole control register.
class CIRDataMovementInstructionLoomC : public CIRDataMovementInstructionLoomB
{
public:
    using CIRDataMovementInstructionLoomB::CIRDataMovementInstructionLoomB;
    ErrorCode Initialize(uint32_t registerCount, uint32_t arraySize, uint32_t tableSize, bool hasHeaderSource) override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool SetsRoundingMode() const override;
    bool IsOrdered() const override;
    bool AcceptsDestinationWriteMask(uint32_t destination, bool includesDedicated) const override;
    bool AcceptsInvertedFlag() const override { return true; }
    bool HasTiedOperands() const override;
    bool HasMessageHeader() const override;

private:
    ErrorCode EmitWideAddressRead(CMovementMessage& message) const;
    ErrorCode EmitGather(CMovementMessage& message) const;
};

class CIRDataMovementInstructionLoomD : public CIRDataMovementInstructionLoomC
{
public:
    using CIRDataMovementInstructionLoomC::CIRDataMovementInstructionLoomC;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }

    DATA_PORT GetDataPortFamily() const override;
};

} // namespace TARN
