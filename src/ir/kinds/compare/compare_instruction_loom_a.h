// The comparisons of LoomA and LoomB.
#pragma once

#include "ir/kinds/compare/compare_instruction.h"
#include "ir/lowering/native_codes.h"

namespace TARN
{

class CIRCompareInstructionLoomA : public CIRCompareInstruction
{
public:
    CIRCompareInstructionLoomA(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width, bool hasResult,
                               bool isPredicated)
        : CIRCompareInstruction(pool, platform, opcode, width, hasResult, isPredicated)
    {
    }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }

protected:
    uint32_t GetElementSubregister() const override { return g_cPixelMaskWord; }
};

} // namespace TARN
