// Recording in the program data what a shader's instructions do, for IL preparation, the drivers and the output record.
#include "compiler/shader/shader.h"

#include "il/declared_numbers.h"
#include "il/instruction_list.h"
#include "il/opcode_properties.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// A Direct3D shader that indexes its samplers may reach any of this many.
constexpr uint32_t g_cIndexableSamplerCount = 16;

// The test is a span of the enumeration, so it relies on the opcodes from CLAMP_F64 to SIGN_F64
// standing together; one inserted between them counts as expandable too.
bool IsExpandableDoubleOpcode(IL_OPCODE opcode)
{
    return opcode >= CLAMP_F64 && opcode <= SIGN_F64;
}

bool IsDoubleOpcode(IL_OPCODE opcode)
{
    // MOV_F64, SELECT_F64 and CMP_F64 are named one by one, and the rest are taken as the span
    // from ADD_F64 to SIGN_F64, so a double opcode placed outside that span has to be added here
    // by hand.
    return opcode == MOV_F64 || opcode == SELECT_F64 || opcode == CMP_F64 || (opcode >= ADD_F64 && opcode <= SIGN_F64);
}

bool IsGather4(IL_OPCODE opcode)
{
    return opcode == GATHER4 || opcode == GATHER4_CMP || opcode == GATHER4_OFFSET || opcode == GATHER4_OFFSET_CMP;
}

bool IsMultisampleAtomic(IL_OPCODE opcode)
{
    return opcode >= ATOMIC_AND_RETURN_MS && opcode <= ATOMIC_EXCHANGE_RETURN_MS;
}

// Examines one instruction and adds what it finds to the shader's program data. It holds
// references only, so it must not outlive the shader or the instruction. Most results are flags
// that are merged in with OR, so a later instruction cannot take back what an earlier one set.
class CInstructionAnalyzer
{
public:
    CInstructionAnalyzer(CShader& shader, const CShaderInstruction& instruction)
        : m_shader(shader), m_program(shader.GetProgramData()), m_instruction(instruction), m_opcode(instruction.GetOpcode())
    {
    }

    void AnalyzeOpcode();
    void AnalyzeFlowControl();
    void AnalyzeSampling();
    void AnalyzeSource(uint32_t index);
    void AnalyzeDestination(uint32_t index);
    void AnalyzeMultisampleAtomic();

private:
    void MarkResource(const SShaderSourceRegisterToken& resource, SResourceBitmap& bitmap) const;
    void NoteRegisterIndex(IL_REGISTER_TYPE type);
    /// Null for the register files whose indexing is not recorded that way.
    SRegisterIndexing* IndexingOf(IL_REGISTER_TYPE type) const;
    void NoteConstantIndex(IL_REGISTER_TYPE type);

    CShader& m_shader;
    SShaderProgramData& m_program;
    const CShaderInstruction& m_instruction;
    IL_OPCODE m_opcode;
};

void CInstructionAnalyzer::AnalyzeOpcode()
{
    m_program.hasBufferLoads |= m_opcode == LOAD_RAW || m_opcode == LOAD_STRUCTURED;
    m_program.usesPrecision |= m_instruction.UsesPrecision();
    m_program.hasPrecisionVariantOpcodes |= IsOpcodeIn64BitGroup(m_opcode);
    m_program.hasPredication |= m_instruction.IsPredicated();

    // What follows concerns double-precision opcodes only.
    if (!IsDoubleOpcode(m_opcode))
        return;
    m_program.hasDoubleOpcodes = true;
    m_program.hasExpandableDoubleOpcodes |= IsExpandableDoubleOpcode(m_opcode);
    // Only an unspecified mode is replaced, so a denormal mode that was chosen before the first
    // double opcode stays as it is.
    if (m_shader.GetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE) == TARN_FLOAT_DENORM_MODE::UNSPECIFIED)
        m_shader.SetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE, TARN_FLOAT_DENORM_MODE::RETAIN);
}

void CInstructionAnalyzer::AnalyzeFlowControl()
{
    // A RETURN does not count, so a shader whose only flow-control opcode is its return is still
    // recorded as having none.
    m_program.hasFlowControl |= m_opcode != RETURN;
    m_program.hasCalls |= m_opcode == CALL || m_opcode == CALL_IF || m_opcode == CALL_ROUTINE;

    // The depths are running sums over the instructions analyzed so far. Each instruction should
    // therefore pass through here once, as a second pass would add its change again.
    SILNestingDepth change;
    UpdateIlNestingDepth(m_opcode, change);
    m_program.conditionalDepth += change.conditionals;
    m_program.loopDepth += change.loops;
}

// Sets the bit of a directly named resource. An indirect operand may reach any resource, so it
// sets the bits of all that are declared at this moment; the declarations therefore have to be in
// place before the instructions are analyzed.
void CInstructionAnalyzer::MarkResource(const SShaderSourceRegisterToken& resource, SResourceBitmap& bitmap) const
{
    if (!resource.hasIndirectRegister)
        return bitmap.Set(resource.number);
    for (uint32_t number : DeclaredNumbers(m_shader.GetResourceDeclarations()))
        bitmap.Set(number);
}

void CInstructionAnalyzer::AnalyzeSampling()
{
    const SShaderSourceRegisterToken& resource = m_instruction.GetSourceRegister(GetOpcodeResourceSourceIndex(m_opcode));
    const SShaderSourceRegisterToken& sampler = m_instruction.GetSourceRegister(GetOpcodeSamplerSourceIndex(m_opcode));
    // The use mask is updated for any sampler number. The return below then keeps a number at or
    // above g_cSamplerCapacity out of the per-type masks, and it skips the two workaround records
    // as well.
    m_program.samplerUseMask |= WrappedBit(sampler.number);
    if (sampler.number >= g_cSamplerCapacity)
        return;

    // With an indirect register the number does not settle which resource is read, so the type
    // comes from the instruction instead of a declaration.
    const SHADER_RESOURCE_TYPE type = resource.hasIndirectRegister
                                          ? m_instruction.GetResourceType()
                                          : m_shader.GetResourceDeclarations()->GetResourceType(resource.number);
    // The masks accumulate, so a sampler that reads a cube texture in one instruction and a 2D
    // texture in another ends up in both. A type outside both tests, such as one below TEXTURE_1D,
    // sets neither.
    if (type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE || type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY)
        m_program.cubeSamplerMask |= WrappedBit(sampler.number);
    else if (type >= SHADER_RESOURCE_TYPE::TEXTURE_1D && type <= SHADER_RESOURCE_TYPE::RESERVED_10)
        m_program.plainSamplerMask |= WrappedBit(sampler.number);

    if (m_opcode == SAMPLE_BIAS || m_opcode == SAMPLE_BIAS_CLAMP || m_opcode == SAMPLE_LOD)
    {
        // A number beyond the capacity is dropped here, so it cannot mark the bit of another
        // sampler.
        if (const uint32_t number = m_instruction.GetSourceRegister(2).number; number < g_cSamplerCapacity)
            m_program.samplerOperandMask |= WrappedBit(number);
    }

    // A gather takes its channel from the sampler's swizzle.
    if (m_shader.Has(WORKAROUND::REPORT_GREEN_GATHER_RESOURCES) && IsGather4(m_opcode) &&
        sampler.Select(SHADER_CHANNEL::X) == SHADER_CHANNEL::Y)
        MarkResource(resource, m_program.greenGatherResources);
    // AnalyzeSource fills the counterpart, nonCompareResources, from the opcodes outside the
    // gather group. A resource that is used both ways is then found in both bitmaps.
    if (m_shader.Has(WORKAROUND::REPORT_COMPARE_SAMPLED_RESOURCES) && IsGatherGroupOpcode(m_opcode))
        MarkResource(resource, m_program.compareSampledResources);
}

SRegisterIndexing* CInstructionAnalyzer::IndexingOf(IL_REGISTER_TYPE type) const
{
    if (type == IL_REGISTER_TYPE::TEMPORARY)
        return &m_program.temporaryIndexing;
    return type == IL_REGISTER_TYPE::OUTPUT ? &m_program.outputIndexing : nullptr;
}

// Resources and views share the one flag indexesResources, which AnalyzeMultisampleAtomic reads
// later. Temporaries and outputs are noted through IndexingOf instead.
void CInstructionAnalyzer::NoteRegisterIndex(IL_REGISTER_TYPE type)
{
    if (SRegisterIndexing* indexing = IndexingOf(type))
        indexing->byRegister = true;
    m_program.indexesResources |= type == IL_REGISTER_TYPE::RESOURCE || type == IL_REGISTER_TYPE::UAV;
    m_program.indexesSamplers |= type == IL_REGISTER_TYPE::SAMPLER;
}

void CInstructionAnalyzer::NoteConstantIndex(IL_REGISTER_TYPE type)
{
    if (SRegisterIndexing* indexing = IndexingOf(type))
        indexing->byOffset = true;
}

void CInstructionAnalyzer::AnalyzeSource(uint32_t index)
{
    const SShaderSourceRegisterToken& source = m_instruction.GetSourceRegister(index);
    if (source.hasAccessRegister || source.hasIndirectRegister)
        NoteRegisterIndex(source.type);
    // The access register is fetched only once the token says that it has one. An offset counts as
    // a constant index whether it sits on the operand itself or on its access register.
    if (source.hasIndirectOffset || (source.hasAccessRegister && m_instruction.GetSourceAccessRegister(index).hasIndirectOffset))
        NoteConstantIndex(source.type);

    switch (source.type)
    {
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
        // For a constant buffer the access register varies which buffer is read, and the indirect
        // register varies the row within it, so the two are recorded apart.
        m_program.indexesConstantBuffers |= source.hasAccessRegister;
        m_program.indexesConstantBufferRows |= source.hasIndirectRegister;
        break;
    case IL_REGISTER_TYPE::SAMPLER:
        if (source.hasIndirectRegister && m_shader.GetClient() != CLIENT::OPENGL)
        {
            // The register's value is unknown here, so samplers 0 to 15 are all declared. None of
            // them reaches g_cDirectSamplerCount, so they do not by themselves make
            // UsesExtendedSamplerRange true.
            for (uint32_t sampler = 0; sampler < g_cIndexableSamplerCount; ++sampler)
                m_shader.GetSamplerDeclarations()->Declare(sampler);
        }
        break;
    case IL_REGISTER_TYPE::RESOURCE:
        if (m_shader.Has(WORKAROUND::REPORT_GREEN_GATHER_RESOURCES) && !IsGather4(m_opcode))
            MarkResource(source, m_program.nonGatherResources);
        if (m_shader.Has(WORKAROUND::REPORT_COMPARE_SAMPLED_RESOURCES) && !IsGatherGroupOpcode(m_opcode))
            MarkResource(source, m_program.nonCompareResources);
        break;
    default: break;
    }
}

// A view written to is noted for every destination, but indexing is recorded only for temporaries
// and outputs; any other register file leaves at the null check.
void CInstructionAnalyzer::AnalyzeDestination(uint32_t index)
{
    const SShaderDestinationRegisterToken& destination = m_instruction.GetDestinationRegister(index);
    m_program.writesView |= destination.type == IL_REGISTER_TYPE::UAV;
    SRegisterIndexing* indexing = IndexingOf(destination.type);
    if (!indexing)
        return;
    indexing->byRegister |= destination.hasIndirectRegister;
    indexing->byOffset |=
        destination.hasIndirectOffset ||
        (destination.hasIndirectRegister && m_instruction.GetDestinationIndirectRegister(index).hasIndirectOffset);
}

// This only ever takes bits out of sampleIndexMask. A destination 1 with number 3 clears bit 3,
// but once any resource or view operand has been indexed by a register, the number no longer tells
// which one is meant and the whole mask is cleared.
void CInstructionAnalyzer::AnalyzeMultisampleAtomic()
{
    if (m_program.indexesResources)
        m_program.sampleIndexMask = 0;
    else
        m_program.sampleIndexMask &= ~WrappedBit(m_instruction.GetDestinationRegister(1).number);
}

// Tokens of other register files are ignored, so callers may pass any operand. The last argument
// is true for every precision but FULL.
void RecordUse(CShaderInputDecl& inputs, const SShaderSourceRegisterToken& token)
{
    if (token.type == IL_REGISTER_TYPE::INPUT)
        inputs.AddUse(token.number, token.Swizzle(), token.precision != IL_PRECISION::FULL);
}

// An input may also serve as an index inside another operand, so the access and indirect registers
// of each source are recorded along with the source itself. Of a destination only the indirect
// register is, since that is the part which is read.
void RecordUses(CShaderInputDecl& inputs, const CShaderInstruction& instruction)
{
    for (uint32_t index = 0; index < GetOpcodeSourceCount(instruction.GetOpcode()); ++index)
    {
        const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(index);
        RecordUse(inputs, source);
        if (source.hasAccessRegister)
            RecordUse(inputs, instruction.GetSourceAccessRegister(index));
        if (source.hasIndirectRegister)
            RecordUse(inputs, instruction.GetSourceIndirectRegister(index));
    }
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (instruction.GetDestinationRegister(index).hasIndirectRegister)
            RecordUse(inputs, instruction.GetDestinationIndirectRegister(index));
    }
}

} // namespace

ErrorCode CShader::AnalyzeInstruction(const CShaderInstruction& instruction)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    CInstructionAnalyzer analyzer(*this, instruction);
    analyzer.AnalyzeOpcode();
    if (IsFlowControlOpcode(opcode))
        analyzer.AnalyzeFlowControl();
    if (IsSamplerOpcode(opcode))
        analyzer.AnalyzeSampling();
    for (uint32_t index = 0; index < GetOpcodeSourceCount(opcode); ++index)
        analyzer.AnalyzeSource(index);
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        analyzer.AnalyzeDestination(index);
    // This step comes last because it relies on indexesResources, which the loop over the sources
    // may just have set for this same instruction.
    if (IsMultisampleAtomic(opcode) && GetRenderCoreFamily() > RENDER_CORE_FAMILY::LOOM_C)
        analyzer.AnalyzeMultisampleAtomic();
    return ErrorCode::Ok();
}

void CShader::RecordInputUses()
{
    for (const CShaderInstruction* instruction : GetMainList().Instructions())
    {
        // The list may hold null entries, and a shader may have no input declarations; both are
        // passed over.
        if (instruction && m_program->inputs)
            RecordUses(*m_program->inputs, *instruction);
    }
}

// Sampler opcodes are left out, so their operands keep the precision they have. The flag is merged
// with OR and stays set if it was set before; ResetPrecision is what clears it.
ErrorCode CShader::MarkPartialPrecision()
{
    for (uint32_t index = 0; index < GetInstructionCount(); ++index)
    {
        CShaderInstruction* instruction = nullptr;
        TARN_TRY(GetInstruction(index, instruction));
        if (!IsSamplerOpcode(instruction->GetOpcode()))
            m_program->usesPrecision |= instruction->ProcessPartialPrecision();
    }
    return ErrorCode::Ok();
}

// Unlike MarkPartialPrecision, this covers sampler instructions too. The flag is cleared first, so
// if fetching an instruction fails midway, it is already false while the instructions from there
// on keep their precision.
ErrorCode CShader::ResetPrecision()
{
    m_program->usesPrecision = false;
    for (uint32_t index = 0; index < GetInstructionCount(); ++index)
    {
        CShaderInstruction* instruction = nullptr;
        TARN_TRY(GetInstruction(index, instruction));
        instruction->ResetPrecision();
    }
    return ErrorCode::Ok();
}

} // namespace TARN
