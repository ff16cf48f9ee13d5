// A printf becomes code that reserves a record in the print buffer and fills it: the id of the format string, then a type tag
// and the value of each argument. The first word of the buffer counts the bytes reserved so far.
#include "compiler/shader/stages/compute_shader.h"
#include "il/opcode_properties.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

constexpr uint32_t g_cWordBytes = 4;
/// Stands in place of a record that does not fit, and is then the result of the printf.
constexpr uint32_t g_cEndMarker = 0xFFFFFFFF;

/// 0 for what is no type.
uint32_t GetValueBytes(PRINTF_DATA_TYPE type)
{
    if (type == PRINTF_DATA_TYPE::NONE || type > PRINTF_DATA_TYPE::DOUBLE)
        return 0;
    return type >= PRINTF_DATA_TYPE::LONG ? 2 * g_cWordBytes : g_cWordBytes;
}

/// The driver puts the size of the buffer into this register.
ErrorCode DeclareBufferSizeConstant(CShader& shader)
{
    SShaderProgramData& program = shader.GetProgramData();
    if (program.hasPrintfConstant)
        return ErrorCode::Ok();
    const uint32_t number = shader.GetConstantRegisterDeclarations()->GetMaxNumber() + 1;
    TARN_REQUIRE(number < g_cConstantRegisterCount);
    shader.DeclareConstantRegister(number);
    program.hasPrintfConstant = true;
    program.printfConstantRegister = number;
    return ErrorCode::Ok();
}

class CPrintfExpansion
{
public:
    CPrintfExpansion(CComputeShader& shader, const CShaderInstruction& print, CILEmitter& emit)
        : m_shader(shader), m_print(print), m_emit(emit), m_buffer(IL::DestinationOf(print, 1))
    {
    }

    ErrorCode Run()
    {
        TARN_TRY(DeclareBufferSizeConstant(m_shader));
        DeclareFreshTemporary(m_shader);
        uint32_t recordBytes = 0;
        TARN_TRY(MeasureRecord(recordBytes));
        m_offset = IL::Temp(DeclareFreshTemporary(m_shader)).X();
        m_end = IL::Temp(DeclareFreshTemporary(m_shader)).X();
        m_shader.GetProgramData().hasExpandedCode = true;

        m_emit(ATOMIC_ADD_RETURN, m_offset, m_buffer.Masked(SHADER_MASK::X), IL::Imm(0u), IL::Imm(recordBytes));
        IfFits(recordBytes);
        AppendWord(m_print.GetSourceRegister(0).number);
        for (uint32_t index = 1; index < m_print.GetSourceCount(); ++index)
            AppendArgument(index);
        m_emit.Mov(IL::DestinationOf(m_print), IL::Imm(0u));

        m_emit.Else();
        IfFits(g_cWordBytes);
        Store(SHADER_MASK::X, IL::Imm(g_cEndMarker));
        m_emit.EndIf();
        m_emit.Mov(IL::DestinationOf(m_print), IL::Imm(g_cEndMarker));
        m_emit.EndIf();
        return m_emit.Status();
    }

private:
    ErrorCode MeasureRecord(uint32_t& bytes) const
    {
        TARN_REQUIRE(m_print.GetSourceCount() != 0 && m_print.GetPrintfDataType(0) == PRINTF_DATA_TYPE::INT);
        bytes = g_cWordBytes;
        for (uint32_t index = 1; index < m_print.GetSourceCount(); ++index)
        {
            const uint32_t valueBytes = GetValueBytes(m_print.GetPrintfDataType(index));
            TARN_REQUIRE(valueBytes != 0);
            bytes += g_cWordBytes + valueBytes;
        }
        return ErrorCode::Ok();
    }

    /// The counter goes on growing with every record that does not fit, so it has to be compared as the unsigned number it is:
    /// past 2 GiB it would otherwise be negative, and every record would seem to fit.
    void IfFits(uint32_t bytes)
    {
        m_emit(ADD_U32, m_end, m_offset, IL::Imm(bytes));
        m_emit(IL::Op(IF_CMP_U32).Compare(IL_COMPARISON::LESS_EQUAL), m_end,
               IL::Constant(m_shader.GetProgramData().printfConstantRegister).X());
    }

    void Store(SHADER_MASK words, const CILOperand& value) { m_emit(STORE_RAW, m_buffer.Masked(words), m_offset, value); }
    void Advance(uint32_t bytes) { m_emit(ADD_U32, m_offset, m_offset, IL::Imm(bytes)); }

    void AppendWord(uint32_t word)
    {
        Store(SHADER_MASK::X, IL::Imm(word));
        Advance(g_cWordBytes);
    }

    void AppendArgument(uint32_t index)
    {
        const PRINTF_DATA_TYPE type = m_print.GetPrintfDataType(index);
        const CILOperand argument = IL::SourceOf(m_print, index);
        AppendWord(static_cast<uint32_t>(type == PRINTF_DATA_TYPE::POINTER ? PRINTF_DATA_TYPE::LONG : type));

        if (type == PRINTF_DATA_TYPE::POINTER)
            StorePointer(argument);
        else if (type == PRINTF_DATA_TYPE::STRING)
            Store(SHADER_MASK::X, IL::Imm(argument.Number()));
        else
            Store(GetValueBytes(type) == g_cWordBytes ? SHADER_MASK::X : SHADER_MASK::XY, argument);
        Advance(GetValueBytes(type));
    }

    /// A pointer register can only be stored through another one.
    void StorePointer(const CILOperand& pointer)
    {
        const uint32_t number = m_shader.GetStageRegisterDeclarations()->GetMaxNumber() + 1;
        m_shader.DeclarePointerRegister(number);
        const CILOperand address = IL::Register(IL_REGISTER_TYPE::POINTER, number);
        m_emit(ADDRESS_OF, address, IL::Register(m_buffer.Type(), m_buffer.Number()));
        m_emit(ADD_PTR, address, address, m_offset);
        m_emit(STORE_PTR, address.Masked(SHADER_MASK::X), pointer, pointer, IL::Imm(1u));
    }

    CComputeShader& m_shader;
    const CShaderInstruction& m_print;
    CILEmitter& m_emit;
    const CILOperand m_buffer;
    CILOperand m_offset; ///< Where the next word goes.
    CILOperand m_end;
};

} // namespace

ErrorCode ExpandPrintf(CShader& shader)
{
    return RewriteFunctions(shader, [&](SRewrite& rewrite) {
        CComputeShader* computeShader = CComputeShader::From(shader);
        TARN_REQUIRE(computeShader);
        for (const CShaderInstruction* instruction : rewrite.input.Instructions())
        {
            rewrite.SetOrigin(*instruction);
            const bool prints = IsPrintfOpcode(instruction->GetOpcode());
            if (prints)
                TARN_TRY(CPrintfExpansion(*computeShader, *instruction, rewrite.emit).Run());
            else
                rewrite.emit.Copy(*instruction);
            rewrite.changed |= prints;
        }
        return ErrorCode::Ok();
    });
}

} // namespace TARN
