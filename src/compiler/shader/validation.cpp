// Checking a shader's instructions against its version and its declarations.
#include "compiler/shader/shader.h"

#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/opcode_properties.h"
#include "il/output_decl.h"
#include "support/containers/array.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

using enum IL_REGISTER_TYPE;
using enum SHADER_VERSION_TYPE;

/// What the rules that sources and destinations share look at.
struct SOperandAddress
{
    // Takes source and destination tokens alike. The offset counts only when its flag is set, and
    // the unsigned sum handles negative ones: number 5 with offset -2 gives 3. If the sum falls
    // below zero, it wraps to a very large number.
    template <class Token>
    SOperandAddress(const Token& token, int32_t indirectOffset)
        : type(token.type), number(token.number),
          offsetNumber(token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(indirectOffset) : 0)),
          hasIndirectRegister(token.hasIndirectRegister), isIndirect(token.IsIndirect())
    {
    }

    IL_REGISTER_TYPE type;
    uint32_t number;
    uint32_t offsetNumber; ///< With the constant part of the index added.
    // The index comes from a register, so the number reached is not known here.
    bool hasIndirectRegister;
    bool isIndirect;
};

// Answers for one instruction, one operand at a time. Sources and destinations first handle the
// register types that have rules of their own, then fall through to IsCommonOperandValid, which
// passes memory types on to IsMemoryOperandValid. It keeps references, so the shader and the
// instruction must outlive it.
class CInstructionValidator
{
public:
    CInstructionValidator(const CShader& shader, const CShaderInstruction& instruction)
        : m_shader(shader), m_instruction(instruction), m_version(shader.GetVersion())
    {
    }

    bool IsOpcodeAllowed() const;
    bool IsDestinationValid(uint32_t index) const;
    bool IsSourceValid(uint32_t index) const;

private:
    bool IsCommonOperandValid(const SOperandAddress& operand) const;
    bool IsMemoryOperandValid(const SOperandAddress& operand) const;
    bool IsConstantBufferValid(const SShaderSourceRegisterToken& token) const;
    bool IsPixelShader() const { return m_shader.GetStage() == SHADER_TYPE::PIXEL; }

    template <class Declaration>
    bool IsStageRegisterValid(const Declaration* declaration, const SOperandAddress& operand) const
    {
        // With an index from a register there is no number to look up, so it is enough that the
        // declaration allows indexing at all. The first version has no such indexing.
        if (operand.hasIndirectRegister)
            return m_version != VERSION_0 && declaration && declaration->HasIndexing();
        // A constant offset is resolved first: number 2 with offset 3 needs register 5 to be
        // declared.
        return IsDeclaredIn(declaration, operand.offsetNumber);
    }

    const CShader& m_shader;
    const CShaderInstruction& m_instruction;
    SHADER_VERSION_TYPE m_version;
};

/// The first version has only the comparisons that its kill and compare instructions fix.
bool IsComparisonInFirstVersion(const SShaderOpcodeToken& header)
{
    switch (header.opcode)
    {
    case IL_OPCODE::DISCARD_CMP_F32:
    case IL_OPCODE::DISCARD_CMP_ANY_F32: return header.comparison == IL_COMPARISON::LESS;
    case IL_OPCODE::SELECT_CMP_F32: return header.comparison == IL_COMPARISON::GREATER_EQUAL;
    // Any other opcode that needs a comparison code is thereby refused in the first version.
    default: return false;
    }
}

bool CInstructionValidator::IsOpcodeAllowed() const
{
    const SShaderOpcodeToken& header = m_instruction.GetHeader();
    // Versions beyond VERSION_5 are refused outright. Otherwise the opcode must already exist in
    // the shader's version: one whose lowest version is VERSION_3 fails in a VERSION_2 shader.
    if (m_version > VERSION_5 || GetOpcodeLowestVersion(header.opcode) > m_version)
        return false;
    if (m_version != VERSION_0)
        return true;
    // From here on only VERSION_0 is left, which has neither condition tests nor flow control nor
    // predicated instructions.
    if (RequiresConditionTest(header.opcode) || IsFlowControlOpcode(header.opcode) || header.predicated)
        return false;
    // An opcode without a comparison code passes. DISCARD_CMP_F32 passes with LESS but fails with
    // GREATER_EQUAL.
    return !RequiresComparisonCode(header.opcode) || IsComparisonInFirstVersion(header);
}

bool CInstructionValidator::IsMemoryOperandValid(const SOperandAddress& operand) const
{
    const bool isView = IsDeclaredIn(m_shader.GetViewDeclarations(), operand.number);
    const bool isShared = IsDeclaredIn(m_shader.GetStageSharedMemoryDeclarations(), operand.number);
    const bool isPrivate = IsDeclaredIn(m_shader.GetStageMemoryDeclarations(), operand.number);
    // With an address-space argument the operand only says which kind of memory a pointer refers to.
    const bool namesOnlySpace = m_instruction.HasAddressSpaceArgument();
    switch (operand.type)
    {
    case UAV: return m_version >= VERSION_2 && (namesOnlySpace || isView);
    case SHARED_MEMORY: return m_version >= VERSION_2 && (namesOnlySpace || isShared);
    case PRIVATE_MEMORY: return m_version >= VERSION_2 && (namesOnlySpace || isPrivate);
    // A type that covers several kinds of memory is valid as soon as one of them is declared under
    // this number. PRIVATE_OR_SHARED_MEMORY passes with only shared memory declared, for example.
    // Unlike the single kinds above, these types need a declaration even when the instruction has
    // an address-space argument.
    case PRIVATE_OR_SHARED_MEMORY: return m_version >= VERSION_4 && (isPrivate || isShared);
    case GLOBAL_OR_SHARED_MEMORY: return m_version >= VERSION_4 && (isView || isShared);
    case GLOBAL_OR_PRIVATE_MEMORY: return m_version >= VERSION_4 && (isView || isPrivate);
    case GENERIC_MEMORY: return m_version >= VERSION_4 && (isView || isShared || isPrivate);
    default: return false;
    }
}

bool CInstructionValidator::IsCommonOperandValid(const SOperandAddress& operand) const
{
    switch (operand.type)
    {
    case TEMPORARY:
        // For an indirect temporary the number names an indexed array, not a plain temporary, so
        // it is looked up in the other declaration. The element within the array is not checked
        // here.
        if (operand.isIndirect)
            return m_version != VERSION_0 && m_shader.GetIndexedTemporaryArrayDeclarations()->IsDeclared(operand.number);
        return m_shader.GetTemporaryDeclarations()->IsDeclared(operand.number);
    case INPUT: return IsStageRegisterValid(m_shader.GetInputDeclarations(), operand);
    case OUTPUT: return IsStageRegisterValid(m_shader.GetOutputDeclarations(), operand);
    case PREDICATE: return m_version != VERSION_0;
    case POINTER: return m_version >= VERSION_2 && m_shader.IsStageRegisterDeclared(operand.number);
    case OUTPUT_PATCH_CONSTANT:
        return m_shader.IsPatchConstantOutputDeclared(operand.type, operand.offsetNumber, operand.hasIndirectRegister);
    // Types that are neither listed above nor memory end here as invalid, so a new register type
    // is refused until it gets a case.
    default: return IsMemoryRegisterType(operand.type) && IsMemoryOperandValid(operand);
    }
}

bool CInstructionValidator::IsDestinationValid(uint32_t index) const
{
    const SShaderDestinationRegisterToken& token = m_instruction.GetDestinationRegister(index);
    if (token.clientFlag && token.precision != IL_PRECISION::FULL && !m_shader.IsPixelOrCompute())
        return false;
    switch (token.type)
    {
    case RESOURCE: return m_shader.GetResourceDeclarations()->IsDeclared(token.number);
    // A destination of this type needs no declared memory, whereas a source of the same type
    // reaches IsMemoryOperandValid and does.
    case GENERIC_MEMORY: return m_version >= VERSION_4;
    // Stencil is a single value, so a write mask of anything but x is refused, as is any token
    // that is not plain.
    case OUTPUT_STENCIL: return m_version >= VERSION_4 && IsPixelShader() && token.writeMask == SHADER_MASK::X && token.IsPlain();
    case PIXEL_PHASE_VALUE: return IsPixelShader() && m_shader.IsPixelToSampleRegister(token.number);
    default: return IsCommonOperandValid({token, m_instruction.GetDestinationIndirectOffset(index)});
    }
}

bool CInstructionValidator::IsConstantBufferValid(const SShaderSourceRegisterToken& token) const
{
    if (m_version == VERSION_0)
        return false;
    const IL_OPCODE opcode = m_instruction.GetOpcode();
    // In these cases the number is not looked up: with an access register the buffer is accepted
    // as it stands, and so are the operands of these two opcodes.
    if (token.hasAccessRegister || opcode == IL_OPCODE::CALL_INTERFACE || opcode == IL_OPCODE::LOAD_PTR)
        return true;
    // The capacity is tested first, so the declaration is only asked about numbers below it.
    return token.number < m_shader.GetConstantBufferCapacity() &&
           m_shader.GetConstantBufferDeclarations()->IsDeclared(token.number);
}

bool CInstructionValidator::IsSourceValid(uint32_t index) const
{
    const SShaderSourceRegisterToken& token = m_instruction.GetSourceRegister(index);
    const SOperandAddress operand(token, m_instruction.GetSourceIndirectOffset(index));
    switch (token.type)
    {
    case IMMEDIATE: return true;
    // A sampler or resource chosen through a register passes without a lookup, since its number is
    // only known when the shader runs.
    case SAMPLER: return token.hasIndirectRegister || m_shader.GetSamplerDeclarations()->IsDeclared(token.number);
    case RESOURCE: return token.hasIndirectRegister || m_shader.GetResourceDeclarations()->IsDeclared(token.number);
    case CONSTANT_BUFFER: return IsConstantBufferValid(token);
    case CONSTANT_REGISTER: return m_shader.GetConstantRegisterDeclarations()->IsDeclared(token.number);
    case PRIMITIVE_ID: return m_shader.GetProgramData().declaresPrimitiveId;
    // OpenGL shaders need no declaration for this. For other clients output register 0 must be
    // declared.
    case RASTERIZER:
        return m_version >= VERSION_2 &&
               (m_shader.GetClient() == CLIENT::OPENGL || IsDeclaredIn(m_shader.GetOutputDeclarations(), 0));
    case INPUT_PATCH_CONSTANT:
    case OUTPUT_CONTROL_POINT: return m_shader.IsPatchInputDeclared(token.type, operand.offsetNumber, token.hasIndirectRegister);
    case OUTPUT_CONTROL_POINT_ID:
    case FORK_INSTANCE_ID:
    case JOIN_INSTANCE_ID:
    case DOMAIN_POINT:
    case INPUT_COVERAGE_MASK:
    case INPUT_VERTEX_COUNT: return m_version >= VERSION_3;
    case THREAD_ID:
    case THREAD_GROUP_ID:
    case THREAD_ID_IN_GROUP:
    case THREAD_ID_IN_GROUP_FLAT: return m_version >= VERSION_2;
    case GEOMETRY_INSTANCE_ID: return m_version >= VERSION_3 && m_shader.GetProgramData().declaresInvocationId;
    case CYCLE_COUNTER: return m_version >= VERSION_3 && m_shader.UsesCycleCounter();
    // The remaining types follow the same rules as destinations do.
    default: return IsCommonOperandValid(operand);
    }
}

/// The registers of one file that the operands of a range reach, in the range's space.
struct SReachedRegisters
{
    IL_REGISTER_TYPE type;
    uint32_t first;
    uint32_t last;
    uint32_t space;

    bool Shares(const SReachedRegisters& other) const
    {
        // Both ends are inclusive: registers 0 to 3 in one space and 3 to 5 in another share
        // register 3. Overlap within one space is no conflict, and neither is overlap between
        // different register types.
        return type == other.type && space != other.space && first <= other.last && other.first <= last;
    }
    bool operator==(const SReachedRegisters&) const = default;
};

/// The driver's binding table holds one entry for each register of a file, whatever its register space, so a program whose
/// ranges in two spaces reach one register would read one binding for both. The immediate constants take the entry of the
/// constant-buffer register that is their slot, so a range that reaches that register beside them would read them, or they
/// it. Where a register layout binds by space, or before ranges, nothing is checked. The programs that one table serves,
/// such as the phases of a hull shader, are noted into one record.
class CBindingEntrySharing
{
public:
    // Whether anything is checked is settled once, from this shader. Programs noted later do not
    // change it, so they should all use the same kind of layout.
    CBindingEntrySharing(const CShader& shader, bool holdsImmediateConstants)
        : m_isChecked(shader.GetVersion() == VERSION_5 && shader.GetBindingInfo().HasStageLayout()),
          m_holdsImmediateConstants(holdsImmediateConstants)
    {
    }

    ErrorCode Note(const CShader& shader, const CShaderInstruction& instruction)
    {
        if (!m_isChecked)
            return ErrorCode::Ok();
        for (uint32_t index = 0; index < GetOpcodeDestinationCount(instruction.GetHeader()); ++index)
        {
            const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(index);
            // The number of a destination names its range, and the indirect index picks the
            // register in it. Sources below carry the same information in their access fields.
            TARN_TRY(NoteOperand(shader, token.type, token.number, token.hasIndirectRegister, token.hasIndirectOffset,
                                 instruction.GetDestinationIndirectOffset(index)));
        }
        for (uint32_t index = 0; index < GetOpcodeSourceCount(instruction.GetOpcode()); ++index)
        {
            const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(index);
            TARN_TRY(NoteOperand(shader, token.type, token.number, token.hasAccessRegister, token.hasAccessOffset,
                                 instruction.GetSourceAccessOffset(index)));
        }
        return ErrorCode::Ok();
    }

    ErrorCode NoteProgram(const CShader& shader)
    {
        for (uint32_t index = 0; index < shader.GetInstructionCount() && m_isChecked; ++index)
        {
            CShaderInstruction* instruction = nullptr;
            TARN_TRY(shader.GetInstruction(index, instruction));
            TARN_TRY(Note(shader, *instruction));
        }
        return ErrorCode::Ok();
    }

private:
    /// An index through a register may reach every register of the range; a fixed index reaches the one it names.
    ErrorCode NoteOperand(const CShader& shader, IL_REGISTER_TYPE type, uint32_t slot, bool isRelative, bool isImmediate,
                          int32_t index)
    {
        // This may not describe the operand at all, so the bounds and space are read only after
        // the tests below have passed.
        const CShaderResourceBaseDecl* ranges = shader.GetDeclarationsByRegisterType(type);
        const bool isBound = type == SAMPLER || type == RESOURCE || type == CONSTANT_BUFFER || type == UAV;
        // The immediate constants have an entry of their own. A hull phase reads them at their slot without holding them.
        const bool isImmediates = type == CONSTANT_BUFFER && slot == shader.GetImmediateConstantBufferSlot();
        // An operand without any index is skipped too, since it names a range but no register in
        // it.
        if (!isBound || isImmediates || !IsDeclaredIn(ranges, slot) || (!isRelative && !isImmediate))
            return ErrorCode::Ok();
        const auto fixed = static_cast<uint32_t>(index);
        // A register index wins over a constant one, because their sum is unknown. For a range
        // from 10 to 13, a relative operand is noted as 10 to 13 and a fixed index of 11 as 11 to
        // 11.
        const SReachedRegisters reached = {type, isRelative ? ranges->GetLBound(slot) : fixed,
                                           isRelative ? ranges->GetUBound(slot) : fixed, ranges->GetSpace(slot)};
        const uint32_t immediatesRegister = shader.GetImmediateConstantBufferSlot();
        // The whole reach counts, not only its ends: if the immediate constants' slot were 14, a
        // relative operand on a range from 0 to 20 would fail, while a fixed index of 3 into that
        // range would pass.
        if (type == CONSTANT_BUFFER && m_holdsImmediateConstants && reached.first <= immediatesRegister &&
            immediatesRegister <= reached.last)
            return TARN_FAIL("a constant-buffer range that reaches the immediate constants' binding-table entry");
        for (const SReachedRegisters& earlier : m_reached)
        {
            // Stopping at an equal record is enough. It was compared with those before it when it
            // was added, and those after it were compared with it.
            if (earlier == reached)
                return ErrorCode::Ok();
            if (earlier.Shares(reached))
                return TARN_FAIL("ranges in two register spaces that reach one binding-table entry");
        }
        return ErrorCode::Allocated(m_reached.Append(reached));
    }

    bool m_isChecked;
    bool m_holdsImmediateConstants;
    // Holds distinct records, no two of which conflict. It lives as long as the object, so later
    // programs are compared with what earlier ones reached.
    CArray<SReachedRegisters> m_reached;
};

} // namespace

// Changes nothing in the shader and stops at the first rule that fails. The number of destinations
// depends on the whole header, that of sources on the opcode alone.
ErrorCode CShader::ValidateInstruction(const CShaderInstruction& instruction) const
{
    const CInstructionValidator validator(*this, instruction);
    TARN_REQUIRE(validator.IsOpcodeAllowed());
    for (uint32_t index = 0; index < GetOpcodeDestinationCount(instruction.GetHeader()); ++index)
        TARN_REQUIRE(validator.IsDestinationValid(index));
    for (uint32_t index = 0; index < GetOpcodeSourceCount(instruction.GetOpcode()); ++index)
        TARN_REQUIRE(validator.IsSourceValid(index));
    return ErrorCode::Ok();
}

ErrorCode CShader::ValidateProgram()
{
    CBindingEntrySharing sharing(*this, !Shared().immediateConstants.IsEmpty());
    for (uint32_t index = 0; index < GetInstructionCount(); ++index)
    {
        CShaderInstruction* instruction = nullptr;
        TARN_TRY(GetInstruction(index, instruction));
        // Validation comes first, so that the binding check and the analysis only see instructions
        // whose operands have passed.
        TARN_TRY(ValidateInstruction(*instruction));
        TARN_TRY(sharing.Note(*this, *instruction));
        TARN_TRY(AnalyzeInstruction(*instruction));
    }
    // Reached only when each instruction has passed, so the final step never works on a partly
    // checked program.
    return FinishValidation();
}

// Compares programs that share one binding table, which a check of each program alone could not
// do. The first one decides whether the check applies and whether immediate constants are held.
// None of the pointers may be null.
ErrorCode CShader::CheckBindingEntrySharing(std::span<const CShader* const> programs)
{
    // Asking an empty span for its front is undefined, so this has to come before the record is
    // made.
    if (programs.empty())
        return ErrorCode::Ok();
    CBindingEntrySharing sharing(*programs.front(), !programs.front()->Shared().immediateConstants.IsEmpty());
    for (const CShader* program : programs)
        TARN_TRY(sharing.NoteProgram(*program));
    return ErrorCode::Ok();
}

} // namespace TARN
