// Comparisons of the vec4 path, for every generation. They set the flag in the channels of the flag destination's write mask and,
// on request, write all ones or zero to destination 0.
#pragma once

#include "ir/instruction.h"

#include <tarn/platform.h>
#include <tarn/shader_tokens.h>

namespace TARN
{

class CVec4Lowering;

class CIRVec4SelectInstruction : public CIRInstruction
{
public:
    CIRVec4SelectInstruction(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                             bool writesDestination)
        : CIRInstruction(pool, IR_KIND::VEC4_COMPARE, width, opcode), m_platform(platform), m_writesDestination(writesDestination)
    {
    }

    virtual ErrorCode Initialize();

    const PLATFORM_STR& Platform() const { return m_platform; }
    /// How source 0 relates to source 1; NOT_EQUAL at first.
    IL_COMPARISON GetCondition() const { return m_condition; }
    void SetCondition(IL_COMPARISON condition) { m_condition = condition; }
    bool WritesDestination() const { return m_writesDestination; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    ErrorCode PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context) override;

    bool HasSideEffects() const override { return false; }
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool AcceptsSourceModifiers(const SHardwareWorkarounds& workarounds) const override;
    bool AcceptsDestinationWriteMask(uint32_t destination, bool includesDedicated) const override;
    bool AllowsWriteMaskReduction(uint32_t destination, bool includesDedicated) const override;
    IR_TYPE GetSourceDataType(uint32_t source) const override;
    IR_TYPE GetDefaultDestinationType(uint32_t) const override { return IR_TYPE::RAW32; }
    /// Whoever swaps the sources also mirrors the condition.
    bool IsCommutative() const override;

private:
    ErrorCode EmitIncomingFlagCopy(const CVec4Lowering& lower) const;

    PLATFORM_STR m_platform;
    IL_COMPARISON m_condition = IL_COMPARISON::NOT_EQUAL;
    bool m_writesDestination;
};

/// VEC4_CMP_F64. A result comes with a scratch register as destination 1; products that can't compare 64-bit values into the null
/// register have one more scratch destination at the end.
class CIRVec4SelectInstructionExt : public CIRVec4SelectInstruction
{
public:
    CIRVec4SelectInstructionExt(CObjectPool& pool, const PLATFORM_STR& platform, uint32_t width, bool writesDestination)
        : CIRVec4SelectInstruction(pool, platform, IR_OPCODE::VEC4_CMP_F64, width, writesDestination)
    {
    }

    ErrorCode Initialize() override;
    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool AllowsWriteMaskReduction(uint32_t, bool) const override { return false; }
    bool IsSixtyFourBit() const override { return true; }
    bool IsDedicatedDestination(uint32_t destination) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;

private:
    bool ComparesIntoNull() const;
};

// Both give status 2 for an opcode or a generation without a class.
ErrorCode CreateVec4SelectInstruction(CRefPtr<CIRVec4SelectInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                      const PLATFORM_STR& platform, uint32_t width, bool writesDestination = false);
ErrorCode CreateVec4SelectInstructionExt(CRefPtr<CIRVec4SelectInstructionExt>& made, CObjectPool& pool,
                                         const PLATFORM_STR& platform, uint32_t width, bool writesDestination = false);

} // namespace TARN
