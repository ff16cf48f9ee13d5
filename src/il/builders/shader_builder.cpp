// What the builders of all stages have in common.
#include <tarn/shader_builders.h>

#include "il/builders/shader_record.h"
#include "il/hash.h"
#include "il/opcode_properties.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// Whether an operand can choose the element of an interface array.
bool IsInterfaceIndex(const SShaderSourceRegisterToken& token)
{
    // An immediate is one fixed number. A register operand qualifies only when it is an index
    // register whose swizzle repeats one channel: .xxxx yields a single index, while .xyzw would
    // offer four different ones.
    return token.IsImmediate() || (IsIndexRegisterType(token.type) && token.Swizzle().IsReplicate());
}

} // namespace

CShaderIfc::operator s_shader*()
{
    // The result is the builder's own address under another type. No ownership passes with it, so
    // it is good only until the record is freed.
    return &RecordOf(this);
}

SHADER_TYPE CShaderIfc::GetType() const
{
    return RecordOf(this).stage;
}

void CShaderIfc::DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    // Files the usage under each channel of the mask, with usage index 0 and no interpolation
    // mode. Calls for one register add up: x and then y leaves both declared, while x twice keeps
    // the later usage. A failed allocation shows only in hasLostDeclaration.
    RecordOf(this).NoteStore(s_shader::StoreChannels(RecordOf(this).inputs, number, mask, usage));
}

void CShaderIfc::DeclareInput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask,
                              SHADER_INTERPOLATION_MODE mode)
{
    RecordOf(this).NoteStore(s_shader::StoreChannels(RecordOf(this).inputs, number, mask, usage, usageIndex, mode));
}

void CShaderIfc::DeclareInputSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    RecordOf(this).NoteStore(s_shader::StoreChannels(RecordOf(this).inputSignature, number, mask, usage));
}

void CShaderIfc::DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask)
{
    s_shader& record = RecordOf(this);
    // Stencil output gets no register record: number, usage index and mask are dropped, and a
    // pixel builder just raises a flag. In another stage the call has no effect.
    if (usage != SHADER_USAGE::OUTPUT_STENCIL)
        record.NoteStore(s_shader::StoreChannels(record.outputs, number, mask, usage, usageIndex));
    else if (record.stage == SHADER_TYPE::PIXEL)
        record.pixel.writesStencil = true;
}

void CShaderIfc::DeclareOutputSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    RecordOf(this).NoteStore(s_shader::StoreChannels(RecordOf(this).outputSignature, number, mask, usage));
}

void CShaderIfc::DeclareIndexedInput(uint32_t first, uint32_t last)
{
    s_shader::MarkIndexed(RecordOf(this).inputs, first, last);
}

void CShaderIfc::DeclareIndexedOutput(uint32_t first, uint32_t last)
{
    s_shader::MarkIndexed(RecordOf(this).outputs, first, last);
}

void CShaderIfc::SetOutputInvariant(uint32_t number)
{
    // Without a record for this number the call does nothing, so the output has to be declared
    // beforehand. Declaring more channels later keeps the flag, because that writes only channel
    // entries.
    if (SRegisterRecord* output = RecordOf(this).outputs.Get(number))
        output->invariant = true;
}

void CShaderIfc::DeclareTemporaryRegister(uint32_t number)
{
    RecordOf(this).NoteStore(s_shader::SetRegisterByte(RecordOf(this).temporaries, number));
}

void CShaderIfc::DeclareTemporaryRegisters(uint32_t count)
{
    // Takes a count, not a number: 4 sets the flags of registers 0 to 3.
    RecordOf(this).NoteStore(s_shader::SetRegisterBytes(RecordOf(this).temporaries, count));
}

void CShaderIfc::DeclareIndexedTemporaryArray(uint32_t number, uint32_t size)
{
    RecordOf(this).NoteStore(RecordOf(this).StoreIndexedTemporaryArray(number, static_cast<uint16_t>(size)));
}

void CShaderIfc::DeclareConstantRegister(uint32_t number)
{
    RecordOf(this).NoteStore(s_shader::SetRegisterByte(RecordOf(this).constantRegisters, number));
}

void CShaderIfc::DeclareConstantBuffer(uint32_t number)
{
    RecordOf(this).NoteStore(s_shader::SetRegisterByte(RecordOf(this).constantBuffers, number));
}

void CShaderIfc::DeclareImmConstantBuffer(uint32_t wordCount, const uint32_t* words)
{
    s_shader& record = RecordOf(this);
    // Only the first successful declaration counts; a later one leaves the words as they are. A
    // null pointer with a nonzero count is turned away before a span is built on it.
    if (record.hasImmediateConstants || (wordCount != 0 && !words))
        return;
    // If either the size check or the allocation fails, the flag stays false and the loss is noted
    // below.
    record.hasImmediateConstants =
        FitsInMemory(wordCount, sizeof(uint32_t)) && record.immediateConstants.Assign(std::span(words, wordCount));
    record.NoteStore(record.hasImmediateConstants);
}

void CShaderIfc::DeclareResource(uint32_t number, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType)
{
    RecordOf(this).NoteStore(RecordOf(this).StoreResourceDeclaration(number, {.type = type, .returnType = returnType}));
}

void CShaderIfc::DeclareUAVTyped(uint32_t number, SHADER_RESOURCE_TYPE type, SURFACE_FORMAT format,
                                 SHADER_UAV_ACCESS_MODE accessMode, SHADER_RESOURCE_RETURN_TYPE returnType, bool coherent)
{
    RecordOf(this).NoteStore(RecordOf(this).StoreTypedUAVDeclaration(
        number, {.type = type, .returnType = returnType, .format = format, .accessMode = accessMode, .coherent = coherent}));
}

void CShaderIfc::DeclareUAVRaw(uint32_t number, bool coherent)
{
    // A raw view is stored as a buffer view without a format and told apart by its RAW return
    // type. Both kinds share one array, so a raw and a typed view with the same number replace
    // each other.
    DeclareUAVTyped(number, SHADER_RESOURCE_TYPE::BUFFER, SURFACE_FORMAT::UNKNOWN, SHADER_UAV_ACCESS_MODE::DEFAULT,
                    SHADER_RESOURCE_RETURN_TYPE::RAW, coherent);
}

void CShaderIfc::DeclareSampler(uint32_t number, SHADER_SAMPLER_TYPE type)
{
    RecordOf(this).NoteStore(RecordOf(this).StoreSamplerDeclaration(number, type));
}

void CShaderIfc::DeclareFunctionBody(uint32_t number)
{
    RecordOf(this).NoteStore(s_shader::SetRegisterByte(RecordOf(this).functionBodies, number));
}

void CShaderIfc::DeclareFunctionTable(uint32_t number, uint32_t entryCount, const uint32_t* bodies)
{
    // A null array with a nonzero count is refused and noted as a lost declaration.
    RecordOf(this).NoteStore(RecordOf(this).StoreFunctionTableDeclaration(number, entryCount, bodies));
}

void CShaderIfc::DeclareInterface(uint32_t number, uint32_t arraySize, uint32_t callSiteCount, uint32_t tableCount,
                                  const uint32_t* tables)
{
    RecordOf(this).NoteStore(RecordOf(this).StoreInterfaceDeclaration(number, arraySize, callSiteCount, tableCount, tables));
}

void CShaderIfc::DeclareFloatDenormMode(TARN_FLOAT_PRECISION precision, TARN_FLOAT_DENORM_MODE mode)
{
    // The enum value serves as the array index, so one outside the table is ignored instead of
    // being written past its end.
    if (const auto index = static_cast<uint32_t>(precision); index < g_cFloatPrecisionCount)
        RecordOf(this).denormModes[index] = mode;
}

void CShaderIfc::DeclareEarlyDepthStencilTestMode(TARN_EARLY_DEPTH_STENCIL_TEST_MODE mode)
{
    RecordOf(this).earlyDepthStencilTestMode = mode;
}

void CShaderIfc::SetNeedsPrecise(bool needsPrecise)
{
    RecordOf(this).needsPrecise = needsPrecise;
}

const CShaderTemporaryDeclIfc* CShaderIfc::GetTemporaryRegisterDeclarations() const
{
    // The view is the address of the record's own array: it must not outlive the builder, and
    // declarations made later show through it. The other declaration getters work alike.
    return ViewOf<CShaderTemporaryDeclIfc>(RecordOf(this).temporaries);
}

const CShaderInOutDeclIfc* CShaderIfc::GetInputRegisterDeclarations() const
{
    return ViewOf<CShaderInOutDeclIfc>(RecordOf(this).inputs);
}

const CShaderInOutDeclIfc* CShaderIfc::GetOutputRegisterDeclarations() const
{
    return ViewOf<CShaderInOutDeclIfc>(RecordOf(this).outputs);
}

const CShaderDeclIfc* CShaderIfc::GetConstantRegisterDeclarations() const
{
    return ViewOf<CShaderDeclIfc>(RecordOf(this).constantRegisters);
}

const CShaderDeclIfc* CShaderIfc::GetConstantBufferDeclarations() const
{
    return ViewOf<CShaderDeclIfc>(RecordOf(this).constantBuffers);
}

const CShaderResourceDeclIfc* CShaderIfc::GetResourceDeclarations() const
{
    return ViewOf<CShaderResourceDeclIfc>(RecordOf(this).resources);
}

const CShaderViewDeclIfc* CShaderIfc::GetViewDeclarations() const
{
    return ViewOf<CShaderViewDeclIfc>(RecordOf(this).views);
}

const CShaderSamplerDeclIfc* CShaderIfc::GetSamplerDeclarations() const
{
    return ViewOf<CShaderSamplerDeclIfc>(RecordOf(this).samplers);
}

bool CShaderIfc::HasClipCullDistances() const
{
    return AnyChannel(RecordOf(this).outputs, [](const SChannelRecord& channel) {
        return channel.usage == SHADER_USAGE::CLIP_DISTANCE || channel.usage == SHADER_USAGE::CULL_DISTANCE;
    });
}

ErrorCode CShaderIfc::AddInstruction(CShaderInstruction& instruction)
{
    s_shader& record = RecordOf(this);
    TARN_REQUIRE(IsKnownOpcode(instruction.GetOpcode()));
    TARN_TRY(instruction.Compile(record.version));
    // For this opcode source 0 must be usable as an array index. The test comes before the append,
    // so that a refused call leaves no bytes in the stream.
    if (instruction.GetOpcode() == IL_OPCODE::CALL_INTERFACE)
        TARN_REQUIRE(IsInterfaceIndex(instruction.GetSourceRegister(0)));

    ErrorCode status;
    status.SetSuccess(record.AppendInstruction(instruction));
    return status;
}

uint32_t CShaderIfc::GetInstructionCount() const
{
    return RecordOf(this).instructions.instructionCount;
}

ErrorCode CShaderIfc::Compile()
{
    // No work is left here, because AddInstruction has compiled each instruction before storing
    // it.
    return ErrorCode::Ok();
}

uint64_t CShaderIfc::HashCode() const
{
    const s_shader& record = RecordOf(this);
    // 0 stands for a hash not yet known. The first call with instructions present computes it and
    // keeps it; a nonzero value from SetHashCode is returned as it is. With neither instructions
    // nor a set hash the result is 0.
    if (record.hash == 0 && record.instructions.usedBytes != 0)
        record.hash = HashInstructionBuffer(record.instructions.Bytes(), record.needsPrecise);
    return record.hash;
}

void CShaderIfc::SetHashCode(uint64_t hash)
{
    // Setting 0 makes the next HashCode compute the value from the instructions, if there are any.
    RecordOf(this).hash = hash;
}

} // namespace TARN
