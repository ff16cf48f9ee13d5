// The SIMD-path translator of LoomD: LoomC's handlers, with LoomD's multisample loads, access-status loads and indexed
// register reads, its barrier header and float modes, the stencil output written per instance, the level-zero sampling and
// shared-memory opcodes with a constant offset, and typed loads that never take the raw path.
#pragma once

#include "translate/simd/loom_c/simd_translator_loom_c.h"

namespace TARN
{

class CSimdTranslatorLoomD : public CSimdTranslatorLoomC
{
public:
    using CSimdTranslatorLoomC::CSimdTranslatorLoomC;
    ~CSimdTranslatorLoomD() override = default;

    // ---- Inherited operations that this class replaces, in the order of the operation table

    /// Adds the routes of the multisample loads, the loads with an access status and the indexed register read; every other
    /// opcode as on LoomC.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// The stencil output of a pixel program straight into its own register, one copy per instance; LoomC's otherwise.
    [[nodiscard]] ErrorCode WriteDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                    uint32_t valueChannel, uint32_t channel, CIRInstructionList& block) override;
    /// The denormal modes of all three float precisions.
    void EmitFloatDenormModeSetup(CShader& shader) override;
    /// The barrier header, which keeps bit 31 of header dword 2 on LoomD.
    [[nodiscard]] ErrorCode LoadBarrierId(const CShaderInstruction& il, CIRInstructionList& block,
                                          uint32_t registerIndex) override;
    /// The data of a typed view load of a packed format, unpacked by LoomD's sequences.
    [[nodiscard]] ErrorCode ConvertTypedLoadData(SURFACE_FORMAT format, CTemporary& source, CTemporary& destination) override;
    /// No format takes the raw path on LoomD.
    bool IsSpecialSurfaceFormat(SURFACE_FORMAT format) const override;
    /// A constant stride and offset of a shared-memory access go into the message; LoomA's arithmetic otherwise.
    CTemporary& ComputeStructuredAddress(CTemporary& index, uint32_t indexChannel, CTemporary& base, uint32_t baseChannel,
                                         uint32_t stride, uint32_t extraOffset, CTemporary& destination, bool& isAddressFinal,
                                         IR_OPCODE& opcode) override;
    /// Level-zero samples and texel loads drop their level operand.
    bool SelectLevelZeroSample(CTemporary& levelOfDetail, IR_OPCODE& opcode, bool isForced) override;

    // ---- Operations that this class adds

    /// IL LOAD_TEXEL_MS and LOAD_TYPED_MS: the control words of the sample, then the sample itself.
    [[nodiscard]] virtual ErrorCode TranslateMultisampleLoadPair(const CShaderInstruction& il, CIRInstructionList& block);
    /// The access status of a typed, raw or structured load, before the load itself.
    [[nodiscard]] virtual ErrorCode TranslateLoadStatus(const CShaderInstruction& il, CIRInstructionList& block);
    /// IL CHECK_ACCESS_MAPPED: the flag read from the access status, the same value in every written channel.
    [[nodiscard]] virtual ErrorCode TranslateCheckAccessMapped(const CShaderInstruction& il, CIRInstructionList& block);

    // ---- Members that the stage layers call directly

    /// The barrier header into `destination`, as LoadBarrierId builds it.
    [[nodiscard]] ErrorCode EmitBarrierHeaderTo(SIRRegister destination, CIRInstructionList& block);
};

} // namespace TARN
