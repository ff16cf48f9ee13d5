// The translator of vertex shaders 1.0 and 1.1, and the base of the later vertex translators.
//
// Its instruction handlers build their operands through the register maps, which later versions extend. Handlers return
// nothing: a refused operand or append stops the emitter, and the walk looks at the emitter after each instruction.
#pragma once

#include "frontends/d3d9/translator.h"

namespace TARN
{

class CD3D9VertexShader1xTranslator : public CD3D9Translator
{
public:
    explicit CD3D9VertexShader1xTranslator(SD3D9TranslationContext& context);

protected:
    using SInstruction = SD3D9DecodedInstruction;

    // The temporaries that stand above the shader's own.
    static constexpr uint32_t g_cAddressTemporary = 33;     ///< a0
    static constexpr uint32_t g_cLoopCounterTemporary = 34; ///< aL, in channel x
    static constexpr uint32_t g_cFirstScratchTemporary = 35;
    static constexpr uint32_t g_cLastReservedTemporary = 42;

    static constexpr uint32_t g_cInputCount = 17;

    /// An input or output, kept until the declarations are made.
    struct SRegisterRecord
    {
        bool isDeclared = false;
        SHADER_USAGE usage = SHADER_USAGE::NONE;
        uint32_t usageIndex = 0;
        SHADER_MASK mask = SHADER_MASK::NONE;
    };

    virtual void TranslateInstruction(const SInstruction& instruction);
    /// NONE for an instruction that the version doesn't have or that has no single counterpart.
    virtual IL_OPCODE GetILOpcode(D3D9_OPCODE opcode) const;
    /// The operand but for its index register.
    virtual CILOperand MapSourceRegister(const SD3D9Source& source);
    /// Only the register. An output is noted for the declarations.
    virtual CILOperand MapDestinationRegister(const SD3D9Destination& destination);
    /// Inputs, outputs and samplers.
    virtual void DeclareRegisters();

    CILOperation BuildOpcodeToken(const SInstruction& instruction);
    CILOperand BuildSourceOperand(const SD3D9Source& source);
    CILOperand BuildDestinationOperand(const SD3D9Destination& destination);
    /// Fails the translation. The result stands in for the operand that could not be built.
    CILOperand Refuse();

    void TranslateGeneric(const SInstruction& instruction);
    /// Rounds `source` and leaves it in `address` as an integer.
    void LoadAddressRegister(const CILOperation& operation, const CILOperand& address, const CILOperand& source);
    /// Fills the record of the register that `declaration` names, and refuses one without a record.
    void RecordDeclaration(std::span<SRegisterRecord> records, const SInstruction& declaration, SHADER_USAGE usage);

    CVertexShader& m_shader;
    CILEmitter m_emit;
    CD3D9TokenReader m_reader;
    SRegisterRecord m_inputs[g_cInputCount];
    uint32_t m_positionOutput = 0;
    bool m_isInMainProgram = true; ///< until the first label
    bool m_hasRelativeInput = false;
    bool m_hasRelativeOutput = false;

private:
    /// Before version 3.0 every output has a register of its own.
    enum FIXED_OUTPUT : uint32_t
    {
        POSITION_OUTPUT = 0,
        POINT_SIZE_OUTPUT = 1,
        PRIMARY_COLOR_OUTPUT = 2,
        SECONDARY_COLOR_OUTPUT = 3,
        FOG_OUTPUT = 4,
        FIRST_TEXCOORD_OUTPUT = 5,
        FIXED_OUTPUT_COUNT = FIRST_TEXCOORD_OUTPUT + g_cD3D9TextureStageCount,
    };

    ErrorCode TranslateProgram() final;
    ErrorCode Translate();
    void WriteClipDistances();
    void DeclareClipDistances();

    CILOperand MapRasterizerOutput(const SD3D9Destination& destination);
    CILOperand WriteFixedOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask);
    bool IsAlwaysSaturated(const CILOperand& destination) const;
    CILOperand BuildIndexRegister(const SD3D9RelativeAddress& address);

    void TranslateMov(const SInstruction& instruction);
    void TranslateSub(const SInstruction& instruction);
    void TranslateSetOnComparison(const SInstruction& instruction, IL_COMPARISON comparison);
    void TranslateDst(const SInstruction& instruction);
    void TranslateMatrix(const SInstruction& instruction);
    void TranslateLit(const SInstruction& instruction);
    void TranslateExpp(const SInstruction& instruction);
    void TranslateLogp(const SInstruction& instruction);
    void TranslateDcl(const SInstruction& instruction);
    void TranslateDef(const SInstruction& instruction);

    /// The registers and constants of an expansion, all at the precision at which it works.
    class CExpansion;

    SRegisterRecord m_fixedOutputs[FIXED_OUTPUT_COUNT];
};

} // namespace TARN
