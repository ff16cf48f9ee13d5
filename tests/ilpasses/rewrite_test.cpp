#include "ilpasses/rewrite.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "tests/support/compiler/test_compiler.h"

#include <utility>
#include <vector>

namespace TARN
{
namespace
{

using Lengths = std::vector<uint32_t>;

/// Functions 0, 2 and 1, in the order of their lists, of one instruction each.
class Rewrite : public testing::Test
{
protected:
    Rewrite()
    {
        uint32_t id = 0;
        for (const FUNCTION_KIND kind : {FUNCTION_KIND::MAIN, FUNCTION_KIND::BODY, FUNCTION_KIND::SUBROUTINE})
        {
            const auto function = CShaderFunction::Create(kind, id++, nullptr, shader->GetVersion());
            CILEmitter emit(function->GetInstructionList());
            emit(IL_OPCODE::RETURN);
            EXPECT_TRUE(shader->AddFunction(*function).Succeeded());
        }
    }

    Lengths GetLengths() const
    {
        Lengths lengths;
        for (const CShaderFunction& function : shader->Functions())
            lengths.push_back(function.GetInstructionList().GetCount());
        return lengths;
    }

    CTestTarget target;
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
};

TEST_F(Rewrite, InstallsOnlyWhatTheWorkerAsksFor)
{
    bool changed = true;
    const auto installsBody = [](SRewrite& rewrite) {
        rewrite.installsAlways = rewrite.function->GetKind() == FUNCTION_KIND::BODY;
        return ErrorCode::Ok();
    };
    ASSERT_TRUE(RewriteFunctions(*shader, installsBody, &changed).Succeeded());
    EXPECT_FALSE(changed);
    EXPECT_EQ(GetLengths(), (Lengths{1, 1, 0}));
}

TEST_F(Rewrite, AFailedEmissionKeepsEarlierResultsAndTheRestOfTheProgram)
{
    const auto failsInSubroutine = [](SRewrite& rewrite) {
        rewrite.changed = true;
        if (rewrite.function->GetKind() == FUNCTION_KIND::SUBROUTINE)
            rewrite.emit(IL_OPCODE::MOV, IL::Temp(0));
        return ErrorCode::Ok();
    };
    EXPECT_FALSE(RewriteFunctions(*shader, failsInSubroutine).Succeeded());
    EXPECT_EQ(GetLengths(), (Lengths{0, 1, 1}));
}

/// What a rewrite left in the main function: each instruction's destination register and IL index.
using Written = std::vector<std::pair<uint32_t, uint32_t>>;

/// Keeping instructions as they stand, or editing copies that may be given up, gives the list that copying them gives,
/// whatever the worker writes, drops, edits or reads around them, and a rewrite that keeps everything leaves the function's
/// list in place.
TEST_F(Rewrite, KeptInstructionsGiveTheListThatCopiesGive)
{
    CShaderFunction& main = *shader->GetFirstFunction();
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        const auto run = [&](bool keeps, bool& changed, bool& isInPlace) {
            const CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(shader->GetVersion());
            CILEmitter emit(*list);
            for (uint32_t number = 0; number < 12; ++number)
                emit(IL_OPCODE::MOV, IL::Temp(number).X(), IL::Imm(number));
            EXPECT_TRUE(emit.Status().Succeeded());
            // Some instructions have no IL index of their own and take the one of the instruction being rewritten.
            for (uint32_t position = 0; position < list->GetCount(); ++position)
                list->GetAt(position)->SetILInstructionIndex((seed >> (position % 5)) % 3 == 0 ? g_cNoILInstructionIndex
                                                                                               : 100 + position);
            main.SetInstructions(*list);
            uint32_t state = seed;
            const auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
            const auto worker = [&](SRewrite& rewrite) {
                for (const CShaderInstruction* instruction : rewrite.input.Instructions())
                {
                    // Now and then what follows stands for another instruction.
                    const uint32_t origin = next() % (rewrite.input.GetCount() * 3);
                    rewrite.SetOrigin(origin < rewrite.input.GetCount() ? *rewrite.input.GetAt(origin) : *instruction);
                    // Most seeds keep long runs, so that some rewrites change nothing; some only edit without a change.
                    const uint32_t step = seed % 8 == 0 ? 0 : seed % 8 == 4 ? 4 : next() % 12;
                    if (step == 1)
                    {
                        rewrite.changed = true;
                        continue;
                    }
                    if (step == 2)
                    {
                        rewrite.changed = true;
                        rewrite.emit(IL_OPCODE::MOV, IL::Temp(50).X(), IL::Imm(0u));
                    }
                    if (step == 3)
                    {
                        EXPECT_LE(rewrite.Output().GetCount(), rewrite.input.GetCount() * 2);
                    }
                    if (step == 4 || step == 5)
                    {
                        // The copy is edited in place; a changed one writes another register.
                        CShaderInstruction* copy = nullptr;
                        const ErrorCode copied = keeps ? rewrite.written.BeginEdit(*instruction, copy)
                                                       : rewrite.Output().AppendAndGetLast(*instruction, copy);
                        EXPECT_TRUE(copied.Succeeded());
                        EXPECT_EQ(copy->GetDestinationRegister(0).number, instruction->GetDestinationRegister(0).number);
                        if (step == 5)
                            copy->GetDestinationRegister(0).number += 20;
                        rewrite.changed |= step == 5;
                        EXPECT_TRUE(!keeps || rewrite.written.EndEdit(step == 5).Succeeded());
                    }
                    else if (keeps)
                        rewrite.Keep(*instruction);
                    else
                        rewrite.emit.Copy(*instruction);
                }
                return ErrorCode::Ok();
            };
            changed = false;
            EXPECT_TRUE(RewriteFunction(main, worker, &changed).Succeeded());
            isInPlace = &main.GetInstructionList() == list.Get();
            Written written;
            for (const CShaderInstruction* instruction : main.GetInstructionList().Instructions())
                written.emplace_back(instruction->GetDestinationRegister(0).number, instruction->GetILInstructionIndex());
            return written;
        };
        bool copyChanged = false;
        bool keepChanged = false;
        bool copyInPlace = false;
        bool keepInPlace = false;
        const Written copied = run(false, copyChanged, copyInPlace);
        EXPECT_EQ(run(true, keepChanged, keepInPlace), copied) << "seed " << seed;
        EXPECT_EQ(keepChanged, copyChanged) << "seed " << seed;
        EXPECT_EQ(keepInPlace, !keepChanged) << "seed " << seed;
        EXPECT_EQ(copyInPlace, !copyChanged) << "seed " << seed;
    }
}

} // namespace
} // namespace TARN
