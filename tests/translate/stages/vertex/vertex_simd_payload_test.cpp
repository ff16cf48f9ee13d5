/*
 * Checks what is set up ahead of the shader body: the registers that the payload declares and the
 * instructions that the prologue emits. The tests first declare inputs, outputs or temporaries and
 * set the key where it matters, because both steps depend on them. They then call
 * BuildPayloadDeclarations or EmitVertexPrologue directly, without translating a program. The
 * payload test compares one printed list, while the prologue tests pick instructions out of
 * bench.block and match their registers against bench.map.
 */
#include "translate/stages/vertex/vertex_simd_translator.h"

#include "tests/translate/stages/vertex/vertex_simd_bench.h"

namespace TARN
{
namespace
{

// ---- The payload

TEST(VertexSimdPayload, DeclaresTheRegistersThatTheKeyAndTheShaderAskFor)
{
    struct SCase
    {
        const char* name;
        uint32_t clipPlanes;
        bool offsetsVertexId;
        bool transformsPosition;
        bool transformsClipVertex;
        uint32_t stageDriverWord;
        // The expected list up to the channels of v1, which the loop appends when the inputs are
        // part of the payload.
        std::string declarations;
    };
    // One input register (v0.xy declared, so all four channels) and constants 4 and 5, which share a register.
    const std::string inputs = "38(0,0) 38(0,1) 38(0,2) 38(0,3) ";
    // A plane takes four elements and a register holds eight, so the enabled bits are counted, not
    // the highest one: 0b111 needs 12 elements and two registers, 0b101 needs 8 and one. Each
    // matrix has 16 elements and takes two registers, while the vertex id base takes one.
    const SCase cases[] = {
        {"plain", 0, false, false, false, 0, "0(0,0) 31(0,0) 37(4,0) " + inputs},
        {"three planes take two registers", 0b111, false, false, false, 0, "0(0,0) 31(0,0) 33(0,0) 33(1,0) 37(4,0) " + inputs},
        {"two planes take one", 0b101, false, false, false, 0, "0(0,0) 31(0,0) 33(0,0) 37(4,0) " + inputs},
        {"the vertex id base and both matrices", 0, true, true, true, 0,
         "0(0,0) 31(0,0) 34(0,0) 35(0,0) 35(1,0) 36(0,0) 36(1,0) 37(4,0) " + inputs},
        {"inputs outside the payload", 0, false, false, false, 1, "0(0,0) 31(0,0) 37(4,0) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SVertexBench bench;
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XY);
        bench.shader->DeclareInput(1, SHADER_USAGE::VERTEX_ID, SHADER_MASK::X);
        // Set by hand to match the declaration of v1 above: mask 1 is channel x.
        bench.shader->GetProgramData().vertexIdInput = {.isDeclared = true, .registerNumber = 1, .mask = 1};
        bench.shader->DeclareConstantRegister(4);
        bench.shader->DeclareConstantRegister(5);
        bench.key.clipPlaneMask = test.clipPlanes;
        bench.key.offsetsVertexId = test.offsetsVertexId;
        bench.key.transformsPosition = test.transformsPosition;
        bench.key.transformsClipVertex = test.transformsClipVertex;
        // The word is handed to the layer. In the last case it is 1, and the inputs disappear from
        // the expected list.
        ASSERT_TRUE(bench.Layer(test.stageDriverWord).BuildPayloadDeclarations().Succeeded());
        std::string expected = test.declarations;
        // Although v1 declares just x, all four of its channels are expected, as for v0.
        if (test.stageDriverWord == 0)
            expected += "38(1,0) 38(1,1) 38(1,2) 38(1,3) ";
        EXPECT_EQ(bench.PrintDeclarations(), expected);
        // Constants 4 and 5 are one even and odd pair, which is why 37(4,0) stands alone in the
        // lists, with no entry for 5.
        EXPECT_EQ(bench.map.GetFile7Register(4), bench.map.GetFile7Register(5)) << "a pair shares its register";
    }
}

// ---- The prologue

TEST(VertexSimdPrologue, IndexedInputsWithGapsGetARankTable)
{
    SVertexBench bench;
    // Inputs 1, 3 and 4 are missing, so an indexed access cannot use the input number as a
    // position: inputs 0, 2 and 5 have ranks 0, 1 and 2.
    for (const uint32_t input : {0u, 2u, 5u})
        bench.shader->DeclareInput(input, SHADER_USAGE::TEXTURE_COORDINATE, SHADER_MASK::XYZW);
    bench.shader->DeclareIndexedInput(0, 5);
    ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());

    // Ranks 0 and 1 in bytes 0 and 2 of group 0, rank 2 in byte 1 of group 1; the other bytes stay 0xFF.
    const uint32_t table = bench.map.GetInputCompactionRegister();
    std::vector<std::pair<uint32_t, uint32_t>> groups;
    // Source 1 is the group of four bytes and source 2 its packed value, lowest byte first. Input
    // 5 falls into group 5 / 4 = 1, byte 5 % 4 = 1, so its rank 2 gives 0xFFFF02FF.
    for (const CIRInstruction* insert : Select(bench.block, IR_OPCODE::INSERT_ELEMENT))
    {
        EXPECT_EQ(insert->Destination(0).Register(), table);
        groups.emplace_back(insert->Source(1).Immediate(), insert->Source(2).Immediate());
    }
    EXPECT_EQ(groups, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0xFF01FF00}, {1, 0xFFFF02FF}}));
}

TEST(VertexSimdPrologue, TheVertexIdGetsThePipelinesBase)
{
    for (const bool offsets : {false, true})
    {
        SVertexBench bench;
        bench.shader->DeclareInput(1, SHADER_USAGE::VERTEX_ID, SHADER_MASK::Y);
        // Mask 2 is channel y, so the id is expected in channel 1 of register 1 below.
        bench.shader->GetProgramData().vertexIdInput = {.isDeclared = true, .registerNumber = 1, .mask = 2};
        bench.key.offsetsVertexId = offsets;
        ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());
        const std::vector<const CIRInstruction*> adds = Select(bench.block, IR_OPCODE::ADD_I32);
        // Without the key bit no addition may be emitted, and there is then nothing further to
        // look at.
        ASSERT_EQ(adds.size(), offsets ? 1u : 0u);
        if (!offsets)
            continue;
        const uint32_t vertexId = bench.map.GetOutputRegister(1, 1, 0, 0);
        // The id is updated in place: the same register is the destination and the second source,
        // so later reads of the input see the base included.
        EXPECT_EQ(adds[0]->Destination(0).Register(), vertexId);
        EXPECT_EQ(adds[0]->Source(0).Register(), bench.map.GetVertexIdBaseRegister());
        // One base serves all lanes, so it has to be read as a scalar.
        EXPECT_TRUE(adds[0]->Source(0).IsScalar());
        EXPECT_EQ(adds[0]->Source(1).Register(), vertexId);
    }
}

TEST(VertexSimdPrologue, ThePositionMatrixTransformsThePositionRowByRow)
{
    SVertexBench bench;
    bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.transformsPosition = true;
    ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());

    // Row j of the matrix is elements 4 (j mod 2) .. + 3 of matrix register j / 2.
    std::vector<std::pair<uint32_t, uint32_t>> rows;
    for (const CIRInstruction* broadcast : Select(bench.block, IR_OPCODE::BROADCAST))
    {
        const uint32_t number = broadcast->Source(0).Register();
        // A broadcast from any other register is recorded as 9, which never occurs in the expected
        // list and so makes the comparison fail.
        rows.emplace_back(number == bench.map.GetPositionMatrixRegister(0)   ? 0
                          : number == bench.map.GetPositionMatrixRegister(1) ? 1
                                                                             : 9,
                          broadcast->Source(0).Element());
    }
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    // Row 3, column 1 is expected in register 3 / 2 = 1 at element 4 * 1 + 1 = 5.
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 4; ++column)
            expected.emplace_back(row / 2, 4 * (row % 2) + column);
    EXPECT_EQ(rows, expected);
    // Each channel is x times x, then w, z and y added, into the position output.
    std::vector<uint32_t> factors;
    // Records which channel of the input position each product reads. The order inside a row
    // matters, because floating-point sums depend on the order of their terms.
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() != IR_OPCODE::MUL_F32 && instruction.Opcode() != IR_OPCODE::MAD_F32)
            continue;
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (instruction.Source(1).Register() == bench.map.GetOutputRegister(0, channel, 0, 0))
                factors.push_back(channel);
    }
    EXPECT_EQ(factors, (std::vector<uint32_t>{0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1}));
    const std::vector<const CIRInstruction*> moves = Select(bench.block, IR_OPCODE::MOV);
    std::vector<uint32_t> written;
    // One move for each channel, x to w, has to bring the results into the position output.
    for (const CIRInstruction* move : moves)
        for (uint32_t channel = 0; channel < 4; ++channel)
            if (move->Destination(0).Register() == bench.map.GetThirdTableElementRegister(0, channel, 0, 0))
                written.push_back(channel);
    EXPECT_EQ(written, (std::vector<uint32_t>{0, 1, 2, 3}));
}

// The output is declared, so the missing position input is what makes the prologue fail: the
// matrix has nothing to transform.
TEST(VertexSimdPrologue, WithoutAPositionInputTheMatrixFails)
{
    SVertexBench bench;
    bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    bench.key.transformsPosition = true;
    EXPECT_FALSE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());
}

TEST(VertexSimdPrologue, OpenGLOutputsAndEveryTemporaryStartAtZero)
{
    for (const CLIENT client : {CLIENT::D3D10, CLIENT::OPENGL})
    {
        SVertexBench bench(client);
        bench.shader->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        // Output 1 is left undeclared, so the count at the end also shows that a gap between
        // outputs gets no zeros.
        bench.shader->DeclareOutput(2, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareTemporaryRegister(1);
        ASSERT_TRUE(bench.Layer().EmitVertexPrologue(bench.block).Succeeded());
        const std::vector<const CIRInstruction*> copies = Select(bench.block, IR_OPCODE::COPY);
        std::set<uint32_t> zeroed;
        for (const CIRInstruction* copy : copies)
            zeroed.insert(copy->Destination(0).Register());
        for (uint32_t channel = 0; channel < 4; ++channel)
        {
            EXPECT_TRUE(zeroed.contains(bench.map.GetFile1ElementRegister(1, channel, 0)));
            EXPECT_EQ(zeroed.contains(bench.map.GetThirdTableElementRegister(2, channel, 0, 0)), client == CLIENT::OPENGL);
        }
        // The temporary accounts for 4 copies; under OpenGL the two declared outputs add 2 * 4 =
        // 8, which makes 12. The count also covers o0, which the loop above does not look at.
        EXPECT_EQ(copies.size(), client == CLIENT::OPENGL ? 12u : 4u);
    }
}

} // namespace
} // namespace TARN
