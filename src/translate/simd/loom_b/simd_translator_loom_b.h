// The SIMD-path translator of LoomB: LoomA's in every handler but the counter increment and decrement, which may go to a
// counter message of its own, and two answers of the counter handler and the 64-bit immediate move. The LoomC and LoomD
// classes derive from it.
#pragma once

#include "translate/simd/loom_a/simd_translator_loom_a.h"

namespace TARN
{

class CSimdTranslatorLoomB : public CSimdTranslatorLoomA
{
public:
    CSimdTranslatorLoomB(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t simdWidth,
                         SHADER_TYPE stage, CInstructionTranslator* owner, CSimdRegisterMap& registerMap)
        : CSimdTranslatorLoomA(workarounds, platform, simdWidth, stage, owner, registerMap)
    {
    }
    ~CSimdTranslatorLoomB() override = default;

    /// LoomA's table, unchanged.
    [[nodiscard]] ErrorCode Initialize() override;
    /// The counter opcodes go to TranslateAtomicCounter, through the operation table; every other opcode as on LoomA.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// The counter increment and decrement: a counter message on views where the shader's stage record asks for one,
    /// LoomA's translation otherwise.
    [[nodiscard]] ErrorCode TranslateAtomicCounter(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// No opcode allocates a counter value on this message.
    bool IsCounterAllocOpcode(IR_OPCODE opcode) const override;
    /// The counter message takes no address.
    uint32_t UsesCounterAddress() const override;
    /// A 64-bit immediate by the paired move, the low and the high half as its two sources.
    [[nodiscard]] ErrorCode MoveDoubleImmediate(const COperandRef& destination, uint64_t value) override;
};

} // namespace TARN
