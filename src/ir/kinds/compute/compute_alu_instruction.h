// The helpers of compute shaders that send no message: thread ids, message headers, the steps of the loop over a resource
// index that differs between lanes, and the parameter and result blocks of surface messages.
#pragma once

#include "ir/instruction.h"
#include "ir/kinds/compute/surface_unit.h"

#include <initializer_list>

namespace TARN
{

class CParameterLowering;

class CIRComputeAluInstruction : public CIRInstruction
{
public:
    CIRComputeAluInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRInstruction(pool, IR_KIND::COMPUTE_ALU, width, opcode)
    {
    }

    virtual ErrorCode Initialize(uint32_t registerCount);
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    /// True for the opcodes that keep a part of their destination; none has a predicate of its own.
    bool IsPredicated() const override;
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }

protected:
    using RegisterCounts = std::initializer_list<uint32_t>;

    /// Allocates one operand for each register count.
    ErrorCode LayOut(RegisterCounts destinations, RegisterCounts sources, uint32_t flagDestinations = 0);
};

/// Adds the global thread ids and the first parameter blocks.
class CIRComputeAluInstructionLoomA : public CIRComputeAluInstruction
{
public:
    using CIRComputeAluInstruction::CIRComputeAluInstruction;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasSideEffects() const override;
    bool IsHoistable() const override;

protected:
    /// Sets `bits` in the control dword of destination 0 if the source equals `mode` at run time.
    static ErrorCode EmitControlBitsIfMode(const CParameterLowering& lower, uint32_t source, uint32_t mode, uint32_t bits);

private:
    static ErrorCode EmitHeaderFromModes(const CParameterLowering& lower);
};

/// Adds the header blocks of the two-pass surface messages.
class CIRComputeAluInstructionLoomB : public CIRComputeAluInstructionLoomA
{
public:
    using CIRComputeAluInstructionLoomA::CIRComputeAluInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasSideEffects() const override;
    virtual uint32_t GetHeaderRegisterCount() const { return g_cSurfaceHeaderRegistersLoomB; }

protected:
    /// Ends PARAM_HEADER_ADJUST: stores four times sources 3 and 4 where the generation wants them.
    virtual ErrorCode EmitShiftedHeaderWords(const CParameterLowering& lower) const;

private:
    ErrorCode EmitHeaderAdjust(const CParameterLowering& lower) const;
    ErrorCode EmitHeaderBuild(const CParameterLowering& lower) const;
};

/// Adds parameter blocks that a shader builds up step by step, and the reads of single result fields. Also serves LoomD.
class CIRComputeAluInstructionLoomC : public CIRComputeAluInstructionLoomB
{
public:
    using CIRComputeAluInstructionLoomB::CIRComputeAluInstructionLoomB;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasSideEffects() const override;
    bool IsSinkable() const override;
    bool HasTiedOperands() const override;
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    uint32_t GetHeaderRegisterCount() const override { return g_cSurfaceHeaderRegistersLoomC; }

    /// False only when allocation has put each of these destination registers on the source register that it is tied to.
    bool NeedsTiedCopy(uint32_t destination, uint32_t first, uint32_t count) const;

protected:
    ErrorCode EmitShiftedHeaderWords(const CParameterLowering& lower) const override;

private:
    // result_fields.cpp
    ErrorCode EmitResultRead(const CParameterLowering& lower) const;
    ErrorCode EmitLaneQwords(const CParameterLowering& lower) const;
    ErrorCode EmitLaneWords(const CParameterLowering& lower) const;

    // parameter_blocks.cpp
    ErrorCode EmitParameterBlock(const CParameterLowering& lower) const;
    ErrorCode EmitInitVectors(const CParameterLowering& lower) const;

    // parameter_window_modes.cpp
    ErrorCode EmitWindows(const CParameterLowering& lower) const;
};

/// `registerCount` is what one 32-bit value takes at this width.
ErrorCode CreateComputeAluInstruction(CRefPtr<CIRComputeAluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                      const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount);

} // namespace TARN
