// The vec4-path translator of LoomC and the newest core. LoomB's in everything but: 64-bit float square roots, quotients
// and reciprocals become 64-bit macro instructions, the 64-bit integer adds and widenings ALU macro instructions; the
// sample position is computed from a sample-count message and the standard sample patterns; the memory atomics of the
// RIQ product take their own opcodes; and the denormal modes keep two precisions. LoomD derives from it.
#pragma once

#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

namespace TARN
{

/// A register operand of a macro instruction: the register and the IL modifiers, swizzle or write mask that it takes.
struct SVec4MacroOperand
{
    uint32_t registerNumber = 0;
    SShaderSwizzle swizzle = g_cInitShaderSwizzle;
    SHADER_MASK writeMask = SHADER_MASK::XYZW;
    bool negate = false;
    bool absolute = false;
    bool saturate = false;
};

class CVec4TranslatorLoomC : public CVec4TranslatorLoomB
{
public:
    CVec4TranslatorLoomC(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                         SHADER_TYPE stage, CInstructionTranslator& owner, CVec4RegisterMap& registerMap)
        : CVec4TranslatorLoomB(workarounds, platform, executionWidth, stage, owner, registerMap)
    {
    }
    ~CVec4TranslatorLoomC() override = default;

    // ---- Overrides

    /// The 64-bit square root and the 64-bit integer macros go to this class's handlers, everything else to LoomB's
    /// dispatcher.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// The sample position from the resource's sample count and the standard patterns.
    [[nodiscard]] ErrorCode TranslateSamplePosition(const CShaderInstruction& il, CIRInstructionList& block) override;
    /// The denormal modes of the 16-bit and 32-bit floats.
    [[nodiscard]] ErrorCode EmitDenormModeSetup(CShader& shader, CIRInstructionList& block) override;
    /// The 64-bit quotient and reciprocal by one macro instruction, or LoomA's iteration where a workaround asks for it.
    [[nodiscard]] ErrorCode TranslateDoubleDivide(const CShaderInstruction& il, IR_OPCODE opcode,
                                                  CIRInstructionList& block) override;
    /// The RIQ product's own atomic opcodes, LoomB's elsewhere.
    IR_OPCODE GetAtomicWithResultOpcode(IL_OPCODE opcode, uint32_t access, uint32_t coordinates, bool isBound) const override;
    IR_OPCODE GetAtomicOpcode(IL_OPCODE opcode, uint32_t access, uint32_t coordinates, bool isBound) const override;
    /// The low half of a bound resource's root address plus the offset, by 64-bit macros over a channel pair.
    [[nodiscard]] ErrorCode EmitBoundAddress(uint32_t destination, SHADER_MASK writeMask, uint32_t offsetRegister,
                                             SHADER_CHANNEL channel, const SOperandDescriptor& root, uint32_t secondRegister,
                                             CIRInstructionList& block) override;

    // ---- Handlers that this class adds

    /// The 64-bit float square root.
    [[nodiscard]] virtual ErrorCode TranslateDoubleSquareRoot(const CShaderInstruction& il, CIRInstructionList& block);
    /// The fence of the synchronisation instruction, where the shader declares views.
    [[nodiscard]] virtual ErrorCode EmitResourceBarrier(const CShaderInstruction& il, CIRInstructionList& block);
    /// The 64-bit integer adds and the widenings of 32-bit integers.
    [[nodiscard]] virtual ErrorCode TranslateAluMacro(const CShaderInstruction& il, CIRInstructionList& block);

    /// One ALU macro instruction; `second` is left out where `hasSecond` is false.
    [[nodiscard]] ErrorCode EmitAluMacro(CIRInstructionList& block, IR_OPCODE opcode, const SVec4MacroOperand& destination,
                                         const SVec4MacroOperand& first, const SVec4MacroOperand& second, bool hasSecond);
    /// One 64-bit float macro instruction over three staged sources and an extra register.
    [[nodiscard]] ErrorCode EmitFp64Macro(CIRInstructionList& block, IR_OPCODE opcode, uint32_t mode,
                                          const SVec4MacroOperand& destination, uint32_t source0, uint32_t source1,
                                          uint32_t source2, uint32_t extra);
};

} // namespace TARN
