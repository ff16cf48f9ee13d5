/*
 * Writes vertex, geometry and pixel shaders to a flat byte stream and reads them back. SetUp fills
 * a shader with varied declarations, a short program and a few values of its stage; Write checks
 * the announced size against the bytes produced, and Read fills a shader that Create has made for
 * the same stage and version. Damaged, shortened and foreign streams go the same way and have to
 * end in a plain failure or a consistent shader. The last two tests use no fixture and fix the
 * byte layout itself.
 */
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "il/indexed_temporary_decl.h"
#include "tests/compiler/shader/bare_shader.h"
#include "tests/support/allocation_failure.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

using Bytes = std::vector<uint8_t>;

class ShaderStream : public testing::TestWithParam<SHADER_TYPE>
{
protected:
    // The default argument is evaluated at each call, so a plain Create follows the stage of the
    // running test.
    CRefPtr<CShader> Create(SHADER_TYPE stage = GetParam(), SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4)
    {
        const auto binding = SStageBindingInfo::FromStageLayout(MakeStageLayout());
        if (stage == SHADER_TYPE::VERTEX)
            return CVertexShader::Create(&target, binding, version);
        if (stage == SHADER_TYPE::GEOMETRY)
            return CGeometryShader::Create(&target, binding, version);
        return CPixelShader::Create(&target, binding, version);
    }

    void SetUp() override
    {
        shader->DeclareInput(2, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XY);
        shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        shader->DeclareIndexedInput(0, 2);
        shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        shader->DeclareTemporaryRegisters(2);
        shader->DeclareIndexedTemporaryArray(5, 8);
        shader->DeclareStructuredBuffer(3, 24);
        shader->DeclareConstantRegister(1);
        shader->DeclareFunctionBody(0);
        ASSERT_TRUE(shader->DeclareFunctionTable(1, Words{0}).Succeeded() &&
                    shader->DeclareInterface(1, 2, 1, Words{1}).Succeeded());
        ASSERT_TRUE(shader->DeclareImmediateConstantBuffer(Words{1, 2, 3}));
        shader->SetCompilerSwitch(SWITCH::UNROLL_SIZE_LIMIT, 12);
        // From gives null for a shader of another stage, so each stage adds just the value that
        // belongs to its own record.
        if (CGeometryShader* geometry = CGeometryShader::From(*shader))
            geometry->DeclareMaxOutputVertexCount(9);
        if (CPixelShader* pixel = CPixelShader::From(*shader))
            pixel->SetColourOutputCount(1);

        CILEmitter emit(*shader);
        // Register 5 is the indexed array declared above, so the offset makes the program record
        // indexing by offset. ReadsBackWhatItWrote looks for that flag in the copy.
        emit.Mov(IL::Temp(5).Offset(2), IL::Imm(1.0f, 2.0f, 3.0f, 4.0f));
        emit(IL_OPCODE::ADD_F32, IL::Output(0), IL::Input(0), IL::Constant(1));
        ASSERT_TRUE(emit.Status().Succeeded());
        ASSERT_TRUE(shader->ValidateProgram().Succeeded());
    }

    static Bytes Write(CShader& source)
    {
        uint32_t size = 0, written = 0;
        EXPECT_TRUE(source.CalculateStreamSize(size).Succeeded());
        // The buffer has exactly the announced size. The count returned and the advanced cursor
        // must both agree with it, since either could be wrong alone.
        Bytes bytes(size);
        uint8_t* cursor = bytes.data();
        EXPECT_TRUE(source.WriteToStream(cursor, written).Succeeded());
        EXPECT_TRUE(written == size && cursor == bytes.data() + size);
        return bytes;
    }

    static ErrorCode Read(CShader& copy, const Bytes& bytes)
    {
        const uint8_t* cursor = bytes.data();
        return copy.ReadFromStream(cursor, static_cast<uint32_t>(bytes.size()));
    }

    // Must stay above the shader: members are initialized in order, and Create already takes the
    // target's address. The reverse order of destruction also keeps the target until this
    // reference to the shader is gone.
    CTestTarget target;
    CRefPtr<CShader> shader = Create();
};

TEST_P(ShaderStream, ReadsBackWhatItWrote)
{
    shader->UpdateHash();
    const Bytes bytes = Write(*shader);
    const CRefPtr<CShader> copy = Create();
    ASSERT_TRUE(Read(*copy, bytes).Succeeded());

    EXPECT_EQ(copy->ComputeHash(), shader->GetHash());
    // The stored hash does not come back with the stream: the copy starts with 0 and arrives at
    // the same value only when it computes it.
    EXPECT_EQ(copy->GetHash(), 0u);
    EXPECT_EQ(copy->GetInputDeclarations()->GetUsage(2, SHADER_CHANNEL::Y), SHADER_USAGE::TEXTURE_COORDINATE);
    EXPECT_EQ(copy->GetIndexedTemporaryArrayDeclarations()->GetSize(5), 8u);
    EXPECT_EQ(copy->GetResourceDeclarations()->GetResourceStride(3), 24u);
    EXPECT_EQ(copy->GetInterfaceSlotCount(), 4u);
    EXPECT_EQ(copy->GetImmediateConstantCount(), 3u);
    EXPECT_EQ(copy->GetSwitches().Value(SWITCH::UNROLL_SIZE_LIMIT), 12u);
    EXPECT_TRUE(copy->GetProgramData().temporaryIndexing.byOffset);
    // Writing the copy again covers every streamed field, including those that no check above
    // names.
    EXPECT_TRUE(Write(*copy) == bytes);
}

TEST_P(ShaderStream, AFinalShaderComesBackOpen)
{
    ASSERT_TRUE(shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(shader->CompressInstructionLists().Succeeded());
    const CRefPtr<CShader> copy = Create();
    ASSERT_TRUE(Read(*copy, Write(*shader)).Succeeded());

    // The finished state is not restored. The copy accepts another declaration, and finalizing it
    // again lists the streamed register 1 together with the new register 6.
    EXPECT_FALSE(copy->IsFinal());
    EXPECT_TRUE(copy->ValidateProgram().Succeeded());
    copy->DeclareConstantRegister(6);
    ASSERT_TRUE(copy->FinalizeDeclarations().Succeeded());
    const std::span<const uint32_t> constants = copy->GetConstantRegisterDeclarations()->ListOfDeclared();
    EXPECT_EQ(Words(constants.begin(), constants.end()), (Words{1, 6}));
}

TEST_P(ShaderStream, RefusesOtherShadersAndTruncatedStreams)
{
    const Bytes bytes = Write(*shader);
    // The stream has version 4, so a reader of version 3 must refuse it, as must a reader of
    // another stage.
    EXPECT_EQ(Read(*Create(GetParam(), SHADER_VERSION_TYPE::VERSION_3), bytes), ErrorCode::Failed());
    EXPECT_EQ(Read(*Create(GetParam() == SHADER_TYPE::PIXEL ? SHADER_TYPE::VERTEX : SHADER_TYPE::PIXEL), bytes),
              ErrorCode::Failed());
    // Counts the bytes cut from the end. Cuts of 1 to 299 bytes are tried one by one, longer ones
    // in steps of 61, and single steps return once fewer than 300 bytes remain. This covers both
    // ends of the stream closely without reading it once per byte.
    for (size_t missing = 1; missing < bytes.size(); missing += missing < 300 || bytes.size() - missing < 300 ? 1 : 61)
        ASSERT_EQ(Read(*Create(), Bytes(bytes.begin(), bytes.end() - missing)), ErrorCode::Failed()) << missing;
}

TEST_P(ShaderStream, CorruptBytesAreRefusedOrGiveAConsistentShader)
{
    const Bytes bytes = Write(*shader);
    for (size_t position = 0; position < bytes.size(); position += position < 200 ? 1 : 13)
    {
        Bytes corrupt = bytes;
        // The pattern has four bits set, so the byte changes whatever its value was.
        corrupt[position] ^= 0xA5;
        const CRefPtr<CShader> copy = Create();
        const ErrorCode status = Read(*copy, corrupt);
        // A changed byte may still be a legal value, so success is allowed. The declarations then
        // have to be consistent enough to be compressed.
        if (status.Succeeded())
            ASSERT_TRUE(copy->CompressDeclarations().Succeeded());
        else
            ASSERT_EQ(status, ErrorCode::Failed()) << position;
    }
}

TEST_P(ShaderStream, ReadingReportsExhaustedMemory)
{
    const Bytes bytes = Write(*shader);
    TARN::Test::FailEachAllocationInTurn([&] {
        const CRefPtr<CShader> copy = Create();
        // Create itself may run out of memory and return null, which has to be tested before
        // reading into it.
        return copy && Read(*copy, bytes).Succeeded();
    });
}

INSTANTIATE_TEST_SUITE_P(Stages, ShaderStream, testing::Values(SHADER_TYPE::VERTEX, SHADER_TYPE::GEOMETRY, SHADER_TYPE::PIXEL));

TEST(ShaderStreamLayout, EmptyVertexShaderHasTheSizeOfItsFields)
{
    CTestTarget target;
    constexpr uint32_t numbers = 1 + 16 + 1 + 1 + 4; // Present, range and counts, no list, a map of one entry.
    constexpr uint32_t inputs = numbers + 4 + 32 * 24 + 2 + 5 * 4;
    constexpr uint32_t outputs = numbers + 4 + 32 * 12 + 2 + (3 + 16 + 8 + 10 + 4) * 4;
    constexpr uint32_t arrays = numbers + 4 + 2 * 24 + 16;
    constexpr uint32_t surfaces = 3 * (numbers + 4) + (128 + 128 + 1) * 32;
    constexpr uint32_t buffers = numbers + 4 + 16 * 16;
    constexpr uint32_t facts = 8 + 14 + 4 + 3 + 1 + 5 + 12 + 128 + 2 + 2 + 8 + 3 + 8 + 4;
    uint32_t size = 0;
    ASSERT_TRUE(CBareShader::Create(&target)->CalculateStreamSize(size).Succeeded());
    // Worked out, numbers is 23, inputs 817, outputs 577, arrays 91, surfaces 8305, buffers 283
    // and facts 202, which makes 21099 bytes in all. A field added to the stream has to be added
    // to its term here.
    EXPECT_EQ(size, 12 + 9568 + inputs + 3 * outputs + 9 + arrays + surfaces + 3 * numbers + buffers + 2 * 6 + facts);

    const CRefPtr<CShader> compute = CBareShader::Create(&target, SHADER_VERSION_TYPE::VERSION_4, SHADER_TYPE::COMPUTE);
    EXPECT_EQ(compute->CalculateStreamSize(size).word, 0u);
}

TEST(ShaderStreamLayout, PixelRecordHasItsFieldsAtFixedOffsets)
{
    CTestTarget target;
    // Writes a fresh shader with one change to its pixel data. The buffers share one size and are
    // zero beyond the stream, so two results differ only where the change was written.
    const auto write = [&](auto change) {
        const auto shader = CPixelShader::Create(&target, {}, SHADER_VERSION_TYPE::VERSION_4);
        change(shader->GetPixelData());
        Bytes bytes(1 << 16);
        uint8_t* cursor = bytes.data();
        uint32_t written = 0;
        EXPECT_TRUE(shader->WriteToStream(cursor, written).Succeeded());
        return bytes;
    };
    const Bytes plain = write([](SPixelShaderData&) {});
    // Gives the first byte that the change affects. The iterator kept points into the plain
    // stream, which outlives the call, unlike the temporary it is compared with.
    const auto positionOf = [&](auto change) { return std::ranges::mismatch(plain, write(change)).in1 - plain.begin(); };
    // This field marks the origin of the record. Offsets below are relative to it, so data written
    // ahead of the record can grow without disturbing them.
    const auto start = positionOf([](SPixelShaderData& data) { data.clearShaderType = CLEAR_PS{1}; });

    const std::pair<bool SPixelShaderData::*, int> flags[] = {
        {&SPixelShaderData::isPositionAtPixelCentre, 4},
        {&SPixelShaderData::hasDefaultFogInterpolation, 7},
        {&SPixelShaderData::hasDefaultColorInterpolation, 10},
        {&SPixelShaderData::computesCentroidFromCoverage, 14},
        {&SPixelShaderData::readsCoverageMask, 15},
        {&SPixelShaderData::usesViewCounters, 19},
        {&SPixelShaderData::writesStencil, 26},
    };
    // Each flag is inverted instead of set, so the byte differs whichever default the flag has.
    for (const auto& flag : flags)
        EXPECT_EQ(positionOf([&](SPixelShaderData& data) { data.*flag.first = !(data.*flag.first); }) - start, flag.second);
    EXPECT_EQ(positionOf([](SPixelShaderData& data) { data.colorOutputs.count = 1; }) - start, 31);
    // The offset is 39 + 18 * 4 = 111 bytes from the origin.
    EXPECT_EQ(positionOf([](SPixelShaderData& data) { data.colorOutputs.registers[0] = 5; }) - start, 39 + (8 + 10) * 4);
}

} // namespace
} // namespace TARN
