/*
 * Runs instructions through a shader that carries one declaration of nearly every kind, then
 * checks whether they are accepted and what the analysis records about them. The first test takes
 * a table of single instructions, each with a shader version and a stage, and compares the
 * validation result with the expected one. The later tests append instructions to one shader held
 * by a fixture and read the program data or declarations that result. That shader keeps its list,
 * so instructions emitted early in a test still count in its later checks.
 */
#include "tests/compiler/shader/bare_shader.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

using namespace IL;
using enum IL_OPCODE;
using TYPE = IL_REGISTER_TYPE;

// The tests below depend on these numbers. Only r0 and r1 are plain temporaries, 5 is an indexed
// array of size 4 and the input is 3, so Temp(2), Input(4) and Sampler(0) count as undeclared.
// Shared memory, primitive id and stencil are left out on purpose for the table.
void DeclareOneOfEach(CShader& shader)
{
    shader.DeclareTemporaryRegisters(2);
    shader.DeclareIndexedTemporaryArray(5, 4);
    shader.DeclareInput(3, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    shader.DeclareOutput(1, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
    shader.DeclareIndexedOutput(1, 1);
    shader.DeclareResource(2, SHADER_RESOURCE_TYPE::TEXTURE_CUBE, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    shader.DeclareSampler(4, {});
    shader.DeclareConstantBuffer(1);
    shader.DeclareUAVRaw(0, {});
}

TEST(Validation, ChecksVersionAndDeclarations)
{
    struct SCase
    {
        const char* name;
        bool isValid;
        uint32_t version;
        CILOperation operation;
        std::vector<CILOperand> operands;
        // A row can omit the stage and run as a vertex shader only because this field is last and
        // has a default.
        SHADER_TYPE stage = SHADER_TYPE::VERTEX;
    };
    const CILOperand r0 = Temp(0);
    const CILOperand stencil = Register(TYPE::OUTPUT_STENCIL);
    // Many rows differ from a neighbour in one respect, which pins down the cause of a refusal.
    // Input(1).Offset(2) passes because 1 + 2 reaches the declared input 3, while
    // Input(3).Offset(1) reaches 4 and fails. Sampler 0 and constant buffer 2 are refused when
    // named directly but accepted when a register selects them, as the index is then known only at
    // run time.
    const SCase cases[] = {
        {"declared temporary", true, 0, MOV, {r0, Temp(1)}},
        {"undeclared source", false, 4, MOV, {r0, Temp(2)}},
        {"undeclared destination", false, 4, MOV, {Temp(2), r0}},
        {"unknown version", false, 6, MOV, {r0, r0}},
        {"opcode past the table", true, 4, IL_OPCODE{608}, {}},
        {"flow control too early", false, 0, RETURN, {}},
        {"predicate too early", false, 0, Op(MOV).Predicated(Predicate(0)), {r0, r0}},
        {"the fixed comparison", true, 0, Op(SELECT_CMP_F32).Compare(IL_COMPARISON::GREATER_EQUAL), {r0, r0, r0, r0, r0}},
        {"another comparison", false, 0, Op(SELECT_CMP_F32).Compare(IL_COMPARISON::LESS), {r0, r0, r0, r0, r0}},
        {"array", true, 1, MOV, {r0, Temp(5).Offset(1)}},
        {"array too early", false, 0, MOV, {r0, Temp(5).Offset(1)}},
        {"temporary as array", false, 4, MOV, {Temp(1).Offset(0), r0}},
        {"input with offset", true, 4, MOV, {r0, Input(1).Offset(2)}},
        {"offset past the input", false, 4, MOV, {r0, Input(3).Offset(1)}},
        {"unindexed inputs", false, 4, MOV, {r0, Input(3).Indexed(r0.X())}},
        {"indexed outputs", true, 4, MOV, {Output(0).Indexed(r0.X()), r0}},
        {"sample", true, 4, SAMPLE, {r0, r0, Resource(2), Sampler(4)}},
        {"undeclared sampler", false, 4, SAMPLE, {r0, r0, Resource(2), Sampler(0)}},
        {"indexed sampler", true, 4, SAMPLE, {r0, r0, Resource(2), Sampler(0).Indexed(r0.X())}},
        {"constant buffer", true, 1, MOV, {r0, ConstantBuffer(1, 0)}},
        {"undeclared buffer", false, 4, MOV, {r0, ConstantBuffer(2, 0)}},
        {"selected buffer", true, 4, MOV, {r0, ConstantBuffer(2, 0).AccessIndexed(r0.X())}},
        {"view", true, 4, STORE_RAW, {View(0), r0, r0}},
        {"undeclared view", false, 4, STORE_RAW, {View(1), r0, r0}},
        {"shared memory of a stage without any", false, 4, STORE_RAW, {Register(TYPE::SHARED_MEMORY), r0, r0}},
        {"undeclared primitive id", false, 4, MOV, {r0, Register(TYPE::PRIMITIVE_ID)}},
        {"coverage mask", true, 3, MOV, {r0, Register(TYPE::INPUT_COVERAGE_MASK)}},
        {"coverage mask too early", false, 2, MOV, {r0, Register(TYPE::INPUT_COVERAGE_MASK)}},
        {"stencil", true, 4, MOV, {stencil.X(), r0}, SHADER_TYPE::PIXEL},
        {"wide stencil", false, 4, MOV, {stencil.XY(), r0}, SHADER_TYPE::PIXEL},
        {"vertex stencil", false, 4, MOV, {stencil.X(), r0}},
    };
    CTestTarget target;
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new shader for each row keeps the state of one case out of the next; only the target
        // is shared.
        const CRefPtr<CShader> shader = CBareShader::Create(&target, SHADER_VERSION_TYPE{test.version}, test.stage);
        DeclareOneOfEach(*shader);
        CShaderInstruction instruction;
        // Building must succeed for the invalid rows too, so that the refusal comes from
        // ValidateInstruction. A failure here ends the whole test, not just the row.
        ASSERT_TRUE(test.operation.Build(instruction, test.operands).Succeeded());
        EXPECT_EQ(shader->ValidateInstruction(instruction), ErrorCode::FromBool(test.isValid));
    }
}

class Analysis : public BareShaderTest
{
protected:
    Analysis() { DeclareOneOfEach(*shader); }
    // Validates first, because that pass fills in the program data. Tests call it again after
    // emitting more or changing a workaround and expect the new state. The check is an EXPECT
    // since ASSERT cannot be used in a function that returns a value.
    const SShaderProgramData& Analyze()
    {
        EXPECT_TRUE(shader->ValidateProgram().Succeeded());
        return shader->GetProgramData();
    }

    const CILOperand r0 = Temp(0);
};

TEST_F(Analysis, RecordsFlowControlAndDoubles)
{
    Emit(RETURN);
    EXPECT_FALSE(Analyze().hasFlowControl);
    // Using doubles is not enough to set the expandable flag: ADD_F64 leaves it false, while
    // FLOOR_F64 further down sets it.
    Emit(ADD_F64, r0.XY(), r0, r0);
    EXPECT_FALSE(Analyze().hasExpandableDoubleOpcodes);
    EXPECT_EQ(shader->GetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE), TARN_FLOAT_DENORM_MODE::RETAIN);

    // The loop is never closed, yet the program validates and reports a depth of 1.
    Emit(LOOP);
    Emit(Op(CALL).Label(1));
    Emit(FLOOR_F64, r0.XY(), r0);
    const SShaderProgramData& program = Analyze();
    EXPECT_TRUE(program.hasFlowControl && program.hasCalls && program.hasExpandableDoubleOpcodes);
    EXPECT_EQ(program.loopDepth, 1);
}

TEST_F(Analysis, RecordsHowOperandsAreIndexed)
{
    // The output is reached through a register and array 5 through a constant offset, so each sets
    // just one of its two flags. The next line picks a row inside buffer 1, not the buffer itself.
    Emit(MOV, Output(0).Indexed(r0.X()), Temp(5).Offset(1));
    Emit(MOV, r0, ConstantBuffer(1, 0).Indexed(r0.X()));
    Emit(SAMPLE, r0, r0, Resource(2), Sampler(0).Indexed(r0.X()));
    const SShaderProgramData& program = Analyze();

    EXPECT_TRUE(program.outputIndexing.byRegister && program.temporaryIndexing.byOffset && program.indexesConstantBufferRows);
    EXPECT_FALSE(program.outputIndexing.byOffset || program.temporaryIndexing.byRegister || program.indexesConstantBuffers);
    // Only sampler 4 was declared by hand, but after a register-indexed access the count is 16.
    // Indices 0 to 15 stay in the normal range; sampler 16 is the first beyond it.
    EXPECT_EQ(shader->GetSamplerDeclarations()->GetCount(), 16u);
    EXPECT_FALSE(shader->UsesExtendedSamplerRange());
    shader->DeclareSampler(16, {});
    EXPECT_TRUE(shader->UsesExtendedSamplerRange());
}

TEST_F(Analysis, HighSamplersOnlyEnterTheUseMask)
{
    Emit(SAMPLE, r0, r0, Resource(2), Sampler(40));
    // Sampler 40 is undeclared and would fail validation, so the instruction is analyzed directly.
    // Its bit is 40 - 32 = 8 in the use mask, and the cube mask stays empty although resource 2 is
    // a cube.
    ASSERT_TRUE(shader->AnalyzeInstruction(*shader->GetMainList().GetAt(0)).Succeeded());
    EXPECT_EQ(shader->GetProgramData().samplerUseMask, 1u << 8);
    EXPECT_EQ(shader->GetProgramData().cubeSamplerMask, 0u);
}

TEST_F(Analysis, MarksResourcesUnderTheirWorkaround)
{
    // Starts without workarounds, so the first analysis must leave the green gather mask empty
    // despite the gather from channel Y.
    target.ClearWorkarounds();
    shader->DeclareResource(33, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
    Emit(GATHER4, r0, r0, Resource(33), Sampler(4).Y());
    Emit(SAMPLE, r0, r0, Resource(2), Sampler(4));
    EXPECT_EQ(Analyze().greenGatherResources.words[1], 0u);

    target.Set(WORKAROUND::REPORT_GREEN_GATHER_RESOURCES);
    const SShaderProgramData& program = Analyze();
    // Each word covers 32 resources: 33 is bit 1 of word 1, giving 2, and resource 2 is bit 2 of
    // word 0, giving 4. Sampler 4 serves both a cube and a 2D texture, so both sampler masks hold
    // 1 << 4 = 16.
    EXPECT_EQ((Words{program.greenGatherResources.words[0], program.greenGatherResources.words[1]}), (Words{0, 2}));
    EXPECT_EQ((Words{program.nonGatherResources.words[0], program.nonGatherResources.words[1]}), (Words{4, 0}));
    EXPECT_EQ(program.nonCompareResources.words[0], 0u);
    EXPECT_EQ((Words{program.cubeSamplerMask, program.plainSamplerMask}), (Words{16, 16}));
}

TEST_F(Analysis, RecordsInputUsesByPrecision)
{
    Emit(ADD_F32, r0, Input(3).X(), Input(3).W().WithPrecision(IL_PRECISION::BITS_16));
    // Using Z as an array index is also a read of the input, at full precision.
    Emit(MOV, Temp(5).Indexed(Input(3).Z()), r0);
    shader->RecordInputUses();
    const SShaderInputDeclType input = shader->GetInputDeclarations()->GetInputDeclElement(3);
    EXPECT_EQ(Words(input.readAtFullPrecision, input.readAtFullPrecision + 4), (Words{1, 0, 1, 0}));
    EXPECT_EQ(Words(input.readAtReducedPrecision, input.readAtReducedPrecision + 4), (Words{0, 0, 0, 1}));

    // The 16-bit read of W sets this flag; resetting the precision must clear it for the next
    // analysis.
    EXPECT_TRUE(Analyze().usesPrecision);
    ASSERT_TRUE(shader->ResetPrecision().Succeeded());
    EXPECT_FALSE(Analyze().usesPrecision);
}

TEST_F(Analysis, PartialPrecisionSparesSampling)
{
    Emit(Op(SAMPLE).PartialPrecision(), r0, r0, Resource(2), Sampler(4));
    ASSERT_TRUE(shader->MarkPartialPrecision().Succeeded());
    EXPECT_FALSE(shader->GetProgramData().usesPrecision);
    // The second pass walks a list that still holds the SAMPLE, so the flag can only come from
    // this MOV.
    Emit(Op(MOV).PartialPrecision(), r0, r0);
    ASSERT_TRUE(shader->MarkPartialPrecision().Succeeded());
    EXPECT_TRUE(shader->GetProgramData().usesPrecision);
}

} // namespace
} // namespace TARN
