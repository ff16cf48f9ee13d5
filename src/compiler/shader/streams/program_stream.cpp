// Writing a shader object into its flat form and reading it back: the IL, the settings, the declarations, the stage's own
// record, and what analysis has found.
#include "compiler/shader/streams/declaration_stream.h"
#include "il/instruction_list.h"
#include "support/status.h"

namespace TARN
{
namespace
{

// Returned for the stages that HasStreamForm refuses. That test comes before a stream is made, so
// the caller's size, cursor and byte count stay untouched.
constexpr ErrorCode g_cNoStreamForm = {0};

bool HasStreamForm(SHADER_TYPE stage)
{
    return stage == SHADER_TYPE::VERTEX || stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::PIXEL;
}

// Measuring and writing both come through here and must move by the same number of bytes. Compile
// therefore runs in both, and GetLength is asked only after it.
ErrorCode WriteInstructions(const CShader& shader, CShaderStream& stream)
{
    const uint32_t count = stream.Exchange(shader.GetInstructionCount());
    for (uint32_t index = 0; index < count; ++index)
    {
        CShaderInstruction* instruction = nullptr;
        TARN_TRY(shader.GetInstruction(index, instruction));
        TARN_TRY(instruction->Compile(shader.GetVersion()));
        // A measuring stream has no write cursor, so nothing is stored, but the Skip below still
        // counts the length.
        if (uint8_t* cursor = stream.WriteCursor())
            TARN_TRY(instruction->WriteToStream(cursor, instruction->GetLength()));
        stream.Skip(instruction->GetLength());
        TARN_TRY(stream.Status());
    }
    return stream.Status();
}

ErrorCode ReadInstructions(CShader& shader, CShaderStream& stream)
{
    const uint32_t count = stream.Exchange(0u);
    TARN_TRY(stream.Status());
    const CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(shader.GetVersion());
    TARN_TRY_ALLOC(list);
    // The new, empty list has to be in place before the loop, because AppendInstruction adds to
    // the shader.
    shader.SetMainList(*list);

    for (uint32_t index = 0; index < count; ++index)
    {
        CShaderInstruction instruction;
        TARN_TRY(instruction.ReadFromStream(stream.ReadCursor(), stream.BytesLeft(), shader.GetVersion()));
        stream.Skip(instruction.GetLength());
        // A length that runs past the end of the input fails in Skip, so such an instruction is
        // never appended.
        TARN_TRY(stream.Status());
        TARN_TRY(shader.AppendInstruction(instruction));
    }
    return ErrorCode::Ok();
}

void TransferImmediateConstants(CShaderStream& stream, CWordArray& words)
{
    const uint32_t count = stream.Exchange(words.Size());
    // The room is checked before the array grows, so a damaged count cannot ask for a huge
    // allocation: with 40 bytes left, a count of 1000 fails because only 10 words fit.
    if (!stream.RequireRoom(count, sizeof(uint32_t)))
        return;
    if (!stream.IsReading() || stream.Check(ErrorCode::Allocated(words.Assign(count, 0))))
        stream.TransferWords(words.Data(), count);
}

// The flag goes first because the reader decides by the value it has just read. For an undeclared
// input only the flag is stored, and the reader leaves the number and mask as they were.
void TransferSystemValue(CShaderStream& stream, SSystemValueInput& input)
{
    stream.Transfer(input.isDeclared);
    if (input.isDeclared)
        stream.Transfer(input.registerNumber, input.mask);
}

// The fields carry no tags, so the order of these calls is the format. A field that is added,
// removed or moved here changes what every later byte means to data already written.
void TransferFacts(CShaderStream& stream, SShaderProgramData& program)
{
    stream.Transfer(program.hasCalls, program.hasFlowControl, program.hasPredication, program.declaresPrimitiveId,
                    program.declaresInvocationId, program.usesCycleCounter);
    stream.Transfer(program.hasClipCullOutput, program.hasRenderTargetArrayIndexOutput, program.hasViewportIndexOutput,
                    program.declaresStream);
    stream.Transfer(program.temporaryIndexing.byRegister, program.outputIndexing.byRegister, program.outputIndexing.byOffset,
                    program.temporaryIndexing.byOffset);
    stream.Transfer(program.samplerOperandMask, program.indexesResources, program.indexesSamplers,
                    program.indexesConstantBuffers);
    stream.Transfer(program.hasClipCullDistances, program.hasInvariantOutput, program.hasBufferLoads, program.usesPrecision,
                    program.hasPrecisionVariantOpcodes, program.hasDoubleOpcodes);
    stream.Transfer(program.clipDistanceMask, program.cullDistanceMask, program.stageLinkWord, program.outputSlots);
    stream.Transfer(program.hasExpandableDoubleOpcodes, program.indexesConstantBufferRows);
    TransferSystemValue(stream, program.instanceIdInput);
    TransferSystemValue(stream, program.vertexIdInput);
    stream.Transfer(program.samplerUseMask, program.sampleIndexMask);
    // A shader that has been read has no functions yet, so it is not final whatever the writer was.
    stream.Exchange(program.isFinal);
    stream.Transfer(program.isCallDepthLimited, program.emitsUnderFlowControl);
}

} // namespace

ErrorCode CShader::TransferObject(CShaderStream& stream)
{
    // Version and stage are compared, not loaded, so the reading shader must already have been
    // made with both. IsGood is asked as well because a failed Exchange returns a zero value,
    // which could happen to equal the member.
    TARN_REQUIRE(stream.Exchange(m_version) == m_version && stream.Exchange(m_stage) == m_stage && stream.IsGood());
    TARN_TRY(stream.IsReading() ? ReadInstructions(*this, stream) : WriteInstructions(*this, stream));
    stream.Transfer(m_overrides, m_options, m_switches);

    CDeclarationStream declarations(stream, *this);
    declarations.TransferStageDeclarations();
    TransferStageRecord(stream);
    declarations.TransferCommonDeclarations();

    stream.Transfer(m_program->constantBufferMask);
    TransferImmediateConstants(stream, m_program->immediateConstants);
    TransferFacts(stream, *m_program);
    const uint64_t storedHash = stream.Exchange(uint64_t{0});
    stream.Transfer(m_streamFlags.first, m_streamFlags.isFromOpenGL, m_streamFlags.hasBlock, m_frontEndFlag);
    if (stream.IsReading())
    {
        m_hash = storedHash;
        // The stored byte was consumed by TransferFacts without being kept, so the flag is cleared
        // here explicitly.
        m_program->isFinal = false;
    }
    return stream.Status();
}

ErrorCode CShader::CalculateStreamSize(uint32_t& size)
{
    if (!HasStreamForm(m_stage))
        return g_cNoStreamForm;
    CShaderStream stream = CShaderStream::ForMeasuring();
    TARN_TRY(TransferObject(stream));
    size = stream.Position();
    return ErrorCode::Ok();
}

ErrorCode CShader::WriteToStream(uint8_t*& cursor, uint32_t& bytesWritten)
{
    if (!HasStreamForm(m_stage))
        return g_cNoStreamForm;
    // A null buffer would turn the stream into a measuring one, which would report success without
    // having written anything.
    TARN_REQUIRE(cursor);
    // The stream does not know how large the buffer is, so the caller must provide at least the
    // bytes that CalculateStreamSize reports for the same shader.
    CShaderStream stream = CShaderStream::ForWriting(cursor);
    TARN_TRY(TransferObject(stream));
    bytesWritten = stream.Position();
    cursor += bytesWritten;
    return ErrorCode::Ok();
}

// On failure the cursor stays where it was, but the shader may already be partly filled and should
// not be used.
ErrorCode CShader::ReadFromStream(const uint8_t*& cursor, uint32_t size)
{
    if (!HasStreamForm(m_stage))
        return g_cNoStreamForm;
    // With a null input IsReading would be false, and the shader would be measured instead of
    // read.
    TARN_REQUIRE(cursor);
    CShaderStream stream = CShaderStream::ForReading(cursor, size);
    TARN_TRY(TransferObject(stream));
    // Advances by what was consumed, which may be less than the given size, so the caller can go
    // on with whatever follows.
    cursor += stream.Position();
    return ErrorCode::Ok();
}

} // namespace TARN
