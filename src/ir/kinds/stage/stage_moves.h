// The unmasked moves with which the geometry, hull and domain stages arrange headers and per-patch values.
#pragma once

#include "ir/instruction.h"

namespace TARN
{

class CLowering;

/// One swizzled vector under a write mask; the other channels come from the tied source.
class CIRMaskedMoveInstruction final : public CIRInstruction
{
public:
    explicit CIRMaskedMoveInstruction(CObjectPool& pool)
        : CIRInstruction(pool, IR_KIND::VEC4_MASKED_MOVE, 4, IR_OPCODE::VEC4_MOV_MASKED)
    {
    }
    ErrorCode Initialize() { return AllocateOperands({.sources = 1, .destinations = 1}, 1); }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSideEffects() const override { return false; }
    bool AcceptsDestinationWriteMask(uint32_t, bool) const override { return true; }
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
};

/// The moves of the vec4 hull stage. By opcode, the sources are:
///
///     FLAG_TO_REGISTER      a flag
///     MOV_MASKED            the value
///     WRITE_FIXED_REGISTER  the register to write, the value, the write mask as an immediate
///     ADD_TO_SECOND_HALF    the value, an immediate
///     SET_HEADER_CHANNELS   the header, an immediate
///     SET_HEADER_OFFSETS    the handles, the offsets, one that is not read, the channel enables
class CIRHullMoveInstruction final : public CIRInstruction
{
public:
    CIRHullMoveInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRInstruction(pool, IR_KIND::VEC4_HULL_MOVE, width, opcode)
    {
    }
    ErrorCode Initialize();

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSideEffects() const override { return Opcode() == IR_OPCODE::VEC4_HULL_WRITE_FIXED_REGISTER; }
    bool AcceptsDestinationWriteMask(uint32_t, bool) const override;
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
    bool UsesBindingRecordPair() const override { return WritesMaskedVector(); }

private:
    /// The moves of a vector into destination 0 under its write mask, unlike the flag copy and the fixed register write.
    bool WritesMaskedVector() const;
    ErrorCode EmitFixedRegisterWrite(const CLowering& lower) const;
    ErrorCode EmitAddToSecondHalf(const CLowering& lower) const;
    ErrorCode EmitHeaderChannels(const CLowering& lower) const;
    ErrorCode EmitHeaderOffsets(const CLowering& lower) const;
};

/// The copies of SIMD threads that work on two patches, four lanes each.
class CIRDualPatchCopyInstruction final : public CIRInstruction
{
public:
    CIRDualPatchCopyInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRInstruction(pool, IR_KIND::DUAL_PATCH_COPY, width, opcode)
    {
    }
    ErrorCode Initialize(uint32_t registerCount);

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSameAttributes(const CIRInstruction&) const override { return true; }
};

ErrorCode CreateMaskedMoveInstruction(CRefPtr<CIRMaskedMoveInstruction>& made, CObjectPool& pool, const PLATFORM_STR& platform);
ErrorCode CreateHullMoveInstruction(CRefPtr<CIRHullMoveInstruction>& made, CObjectPool& pool, IR_OPCODE opcode, uint32_t width);
ErrorCode CreateDualPatchCopyInstruction(CRefPtr<CIRDualPatchCopyInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                         uint32_t width, uint32_t registerCount);

} // namespace TARN
