#include "ir/kinds/alu/alu_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

/// A predicated write of the SIMD path keeps the old value in the lanes that its predicate leaves alone, so the optimizer
/// has it read that value as well; a plain write reads nothing more.
TEST(TranslatedPrograms, APredicatedWriteOfTheSimdPathReadsTheValueThatItKeeps)
{
    for (const bool isPredicated : {false, true})
    {
        SCOPED_TRACE(isPredicated ? "predicated" : "plain");
        CTestTarget target;
        CTestTranslator translator(target, 8, false);
        // The optimizer holds the pool of the instruction that the test keeps, so it goes after the instruction.
        CRefPtr<CSimdRegisterMap> map;
        CRefPtr<COptimizer> optimizer;
        CRefPtr<CIRAluInstruction> move;
        translator.build = [&](CIRInstructionList& instructions, const PLATFORM_STR& platform) {
            const CIRBuilder ir(instructions, platform);
            TARN_TRY(ir.Alu(IR_OPCODE::ADD_F32, IRRegister(10), IRRegister(2), IRImmediate(1.0f)));
            const CIRBuilder write = isPredicated ? ir.Predicate(IRFlag(1)) : ir;
            return write.Mov(IRRegister(12), IRRegister(10), &move);
        };
        ASSERT_TRUE(CreateTestOptimizer(target, translator, map, optimizer).Succeeded());
        ASSERT_TRUE(move);
        ASSERT_EQ(move->GetTiedSourceCount(), isPredicated ? 1u : 0u);
        if (isPredicated)
        {
            EXPECT_EQ(move->TiedSources().front().Register(), 12u);
        }
    }
}

} // namespace
} // namespace TARN
