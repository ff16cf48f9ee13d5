// The pre-marking walk: what an instruction with side effects reads is computed as written, so the instructions that make
// it are marked and the rewrites leave them alone.
#include "ir/kinds/alu/alu_instruction.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cFuses = FUSES_MULTIPLY_ADD;

struct SPreMarkProgram
{
    SValueProgram program;
    CRefPtr<CIRAluInstruction> keptProduct;
    CRefPtr<CIRAluInstruction> keptSum;
    CRefPtr<CIRAluInstruction> precise;
    CRefPtr<CIRAluInstruction> freeProduct;

    /// r7 = (r1 * r2 + r3) * r1 with side effects of its own, and r8 = r1 * r3 + r2, which only the store reads.
    ErrorCode Build()
    {
        const ErrorCode built = program.Build("store r7 r8 ; end", [&](SValueProgram& into) {
            const CIRBuilder ir = into.Ir(0);
            TARN_TRY(ir.Alu(MUL_F32, IRRegister(4), IRRegister(1), IRRegister(2), &keptProduct));
            TARN_TRY(ir.Alu(ADD_F32, IRRegister(6), IRRegister(4), IRRegister(3), &keptSum));
            TARN_TRY(ir.Alu(MUL_F32, IRRegister(7), IRRegister(6), IRRegister(1), &precise));
            TARN_TRY(ir.Alu(MUL_F32, IRRegister(9), IRRegister(1), IRRegister(3), &freeProduct));
            return ir.Alu(ADD_F32, IRRegister(8), IRRegister(9), IRRegister(2));
        });
        TARN_TRY(built);
        precise->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
        program.optimizer->Options().Set(OPTION::FUSE_MAD, 1);
        return ErrorCode::Ok();
    }

    uint32_t CountMads() const
    {
        uint32_t count = 0;
        for (const CIRInstruction& instruction : program.Block(0).Instructions())
            count += !instruction.IsRemoved() && instruction.Opcode() == MAD_F32 ? 1 : 0;
        return count;
    }
};

TEST(PeepholePreMarking, LeavesTheConeOfASideEffectAlone)
{
    for (const bool preMarks : {false, true})
    {
        SCOPED_TRACE(preMarks ? "pre-marked" : "not pre-marked");
        SPreMarkProgram built;
        ASSERT_TRUE(built.Build().Succeeded());
        ASSERT_TRUE(RunPass<CPeepholePass>(
                        *built.program.optimizer,
                        [&](CPeepholePass& pass) {
                            if (preMarks)
                                TARN_TRY(pass.PreMarkSideEffectInputs(built.program.Graph()));
                            return pass.Run(PEEPHOLE_MODE::EARLY, false);
                        },
                        g_cFuses, false)
                        .Succeeded());
        // The store that keeps the results has side effects too: both cones are marked, and neither sum is fused.
        for (const CIRInstruction* marked :
             {built.keptProduct.Get(), built.keptSum.Get(), built.precise.Get(), built.freeProduct.Get()})
            EXPECT_EQ(marked->HasFlag(INSTRUCTION_FLAG::PRE_MARKED), preMarks);
        EXPECT_EQ(built.CountMads(), preMarks ? 0u : 2u);
        EXPECT_EQ(built.keptSum->Opcode(), preMarks ? ADD_F32 : MAD_F32);
    }
}

/// A cone reached twice, through both sources of one instruction, is walked once; a register with no definition, or one
/// past the chains' table, marks nothing.
TEST(PeepholePreMarking, MarksEachInstructionOnceAndSkipsUndefinedRegisters)
{
    SValueProgram program;
    CRefPtr<CIRAluInstruction> product;
    CRefPtr<CIRAluInstruction> square;
    ASSERT_TRUE(program
                    .Build("store r6 ; end",
                           [&](SValueProgram& built) {
                               TARN_TRY(built.Ir(0).Alu(MUL_F32, IRRegister(4), IRRegister(1), IRRegister(2), &product));
                               return built.Ir(0).Alu(MUL_F32, IRRegister(6), IRRegister(4), IRRegister(4), &square);
                           })
                    .Succeeded());
    ASSERT_TRUE(RunPass<CPeepholePass>(
                    *program.optimizer,
                    [&](CPeepholePass& pass) {
                        TARN_TRY(pass.PreMarkDefinitionCone(1));
                        TARN_TRY(pass.PreMarkDefinitionCone(program.optimizer->Chains().GetRegisterCount() + 5));
                        EXPECT_FALSE(product->HasFlag(INSTRUCTION_FLAG::PRE_MARKED));
                        return pass.PreMarkDefinitionCone(6);
                    },
                    0u, false)
                    .Succeeded());
    EXPECT_TRUE(square->HasFlag(INSTRUCTION_FLAG::PRE_MARKED));
    EXPECT_TRUE(product->HasFlag(INSTRUCTION_FLAG::PRE_MARKED));
}

} // namespace
} // namespace TARN
