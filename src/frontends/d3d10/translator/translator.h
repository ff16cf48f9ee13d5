// Turns a Direct3D 10 and later token stream into the declarations and IL of a shader object. This class does what all stages
// have in common; a translator serves one program.
#pragma once

#include "frontends/d3d10/tokens/token_reader.h"
#include "frontends/d3d10/translator/declaration_collector.h"
#include "support/containers/array.h"

#include <array>
#include <optional>

namespace TARN
{

class CShader;
class CShaderInstruction;

class CD3D10Translator
{
public:
    CD3D10Translator(const CD3D10Translator&) = delete;

    /// Fails for a malformed stream and for an instruction that the IL cannot hold.
    ErrorCode Translate(const uint32_t* tokens);

protected:
    using SGroup = CD3D10DeclarationCollector::SGroup;

    // The output registers that stand for a pixel shader's other results follow its render targets.
    static constexpr uint32_t g_cDepthRegister = 8;
    static constexpr uint32_t g_cCoverageMaskRegister = 9;

    explicit CD3D10Translator(CShader& shader) : m_shader(shader) {}
    ~CD3D10Translator() = default;

    /// A stage takes the opcodes that mean something of their own in it, and passes the others on.
    virtual ErrorCode TranslateInstruction(const SD3D10DecodedInstruction& decoded);
    /// Hands the collected declarations to the shader.
    virtual void FlushDeclarations();
    /// Declares the unused registers below the highest input and output, so that both can be addressed as arrays.
    virtual void FillDeclarationGaps();
    /// A temporary that the program does not use. It holds nothing from one instruction to the next.
    virtual uint32_t GetScratchRegister();

    ErrorCode AppendInstruction(CShaderInstruction& instruction);
    ErrorCode EmitSync(uint32_t flags);

    /// The register that a declaration is about. An input with two indices has its vertex count first.
    static uint32_t GetDeclaredRegister(const SD3D10DecodedInstruction& declaration);
    static SHADER_USAGE GetDeclaredUsage(const SD3D10DecodedInstruction& declaration);
    /// Adds the channels that a declaration names to a collector.
    static ErrorCode Collect(CD3D10DeclarationCollector& collector, const SD3D10DecodedInstruction& declaration,
                             SHADER_USAGE usage = SHADER_USAGE::NONE,
                             SHADER_INTERPOLATION_MODE interpolation = SHADER_INTERPOLATION_MODE::LINEAR);
    /// Declares that the registers `first` to `last` of a file may be indexed.
    virtual void DeclareIndexRange(D3D10_OPERAND_TYPE type, uint32_t first, uint32_t last);

    CShader& m_shader;
    CD3D10DeclarationCollector m_inputs;
    CD3D10DeclarationCollector m_outputs;
    /// The program's own temporaries, once they are declared.
    std::optional<uint32_t> m_temporaryCount;

    enum class SECTION
    {
        MAIN,
        SUBROUTINE,
        FUNCTION_BODY,
    };
    SECTION m_section = SECTION::MAIN;

private:
    // translate_declarations.cpp
    ErrorCode TranslateDeclaration(const SD3D10DecodedInstruction& decoded);
    ErrorCode TranslateIndexRange(const SD3D10DecodedInstruction& decoded);
    ErrorCode TranslateLinkageDeclaration(const SD3D10DecodedInstruction& decoded);
    void DeclareBinding(const SD3D10DecodedInstruction& decoded);
    ErrorCode DeclareBindingRange(const SD3D10DecodedInstruction& decoded);
    /// The number under which the shader declares and reads the constant-buffer range of a program's id.
    ErrorCode NumberConstantBufferRange(uint32_t id, uint32_t& number);
    /// The number given to range `id` by its declaration; none for an id the program does not declare.
    std::optional<uint32_t> ConstantBufferRangeNumber(uint32_t id) const;
    /// Whether no range and not the immediate constants have `number`.
    bool IsFreeConstantBufferNumber(uint32_t number) const;
    ErrorCode DeclareIndexableTemporary(uint32_t array, uint32_t size);
    void DeclareTemporaries(uint32_t count);

    // translate_instructions.cpp
    ErrorCode TranslateOperation(const SD3D10DecodedInstruction& decoded);
    ErrorCode TranslateLabel(const SD3D10DecodedInstruction& decoded);
    ErrorCode TranslateResourceInfo(const SD3D10DecodedInstruction& decoded);
    ErrorCode TranslateInterfaceCall(const SD3D10DecodedInstruction& decoded);
    ErrorCode EmitInstruction(const SD3D10DecodedInstruction& decoded, IL_OPCODE opcode);
    ErrorCode EmitInstruction(const SD3D10DecodedInstruction& decoded, SShaderOpcodeToken header);
    ErrorCode ApplyExtensions(const SD3D10DecodedInstruction& decoded, CShaderInstruction& instruction);

    // translate_operands.cpp
    ErrorCode TranslateDestinationOperand(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& operand,
                                          SShaderDestinationOperand& destination);
    ErrorCode TranslateSourceOperand(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& operand,
                                     SShaderSourceOperand& source);
    ErrorCode TranslateSourceAddress(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& operand,
                                     SShaderSourceOperand& source);
    ErrorCode SetRelativeRegister(const SD3D10DecodedInstruction& decoded, const SD3D10Operand& relative, bool isForSource,
                                  SShaderSourceRegisterToken& token, int32_t& registerOffset);
    ErrorCode SetIndirectIndex(const SD3D10DecodedInstruction& decoded, const SD3D10Index& index, SShaderSourceOperand& source);
    ErrorCode SetAccessIndex(const SD3D10DecodedInstruction& decoded, const SD3D10Index& index, SShaderSourceOperand& source);
    /// Takes the lowest `count` channels that the current instruction has left free in one scratch register: the first register
    /// that has them, counting from the translator's scratch register, which is the only one that most instructions need.
    ErrorCode TakeScratchChannels(uint32_t count, uint32_t& number, SHADER_MASK& channels);
    /// Copies a value that the IL does not accept where it stands into channels of scratch register `number`, and names those
    /// instead.
    ErrorCode MoveToScratch(SShaderSourceOperand& source, uint32_t number, SHADER_MASK channels);
    /// A negation or absolute value on an operand that is an integer to its opcode means the integer operation, even where the
    /// IL opcode takes no modifier: such a source is moved through a signed move into a scratch register.
    ErrorCode ApplyIntegerModifiers(SShaderSourceOperand& source);
    uint32_t GetInterfaceBufferSlot() const;
    /// Whether the token format numbers register `number` of a binding file that a program names by register.
    static bool IsRegisterOfFormat(D3D10_OPERAND_TYPE type, uint32_t number);

    CD3D10TokenReader m_reader;
    struct SNumberedRange
    {
        uint32_t id;
        uint32_t number;
    };
    /// The constant-buffer ranges of a model 5.1 program, by id.
    CArray<SNumberedRange> m_constantBufferRanges;
    /// What the current instruction has not taken yet of the scratch register and of the ones after it. Each source takes at
    /// most one register for its modifier and one for its indices.
    std::array<SHADER_MASK, 2 * std::size(SD3D10DecodedInstruction{}.operands)> m_freeScratchChannels{};
    /// How many scratch registers the current instruction has used.
    uint32_t m_scratchCount = 0;
};

} // namespace TARN
