#include "optimizer/passes/removal/redundant_target_writes.h"

#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "tests/optimizer/passes/value_pass_fixture.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A write of four colours to render target 0: computed, r1 to r4, or undefined values, r20 to r23.
struct SWrite
{
    bool isComputed;
    bool endsThread = false;
    bool isLastRenderTarget = false;
    bool hasAddBefore = false;
};

struct SWriteCase
{
    const char* name;
    std::vector<SWrite> writes;
    /// Worked out by hand: the writes that stay, each with "E" for the end of the thread and "L" for the last target.
    const char* kept;
};

const SWriteCase g_cWriteCases[] = {
    {"UndefinedWriteHandsItsFlagsToTheOneBefore", {{true}, {false, true, true}}, "computed EL"},
    {"UndefinedWriteWithoutFlagsGoes", {{true, true}, {false}}, "computed E"},
    {"ComputedWritesStay", {{true}, {true, true, true}}, "computed ; computed EL"},
    // With no write before it to take its flags, the write stays; nor does a write before an add count.
    {"FirstWriteKeepsItsFlags", {{false, false, true}}, "undefined L"},
    {"InstructionBetweenKeepsTheFlags", {{true}, {false, true, false, true}}, "computed ; undefined E"},
    {"UndefinedWriteBetweenOthersGoes", {{true}, {false}, {true, true, true}}, "computed ; computed EL"},
};

ErrorCode BuildWrites(SValueProgram& program, const std::vector<SWrite>& writes)
{
    for (uint32_t index = 0; index < 4; ++index)
        TARN_TRY(program.Ir(0).Undefined(UNDEF, IRRegister(20 + index)));
    for (const SWrite& write : writes)
    {
        if (write.hasAddBefore)
            TARN_TRY(program.Ir(0).Alu(ADD_F32, IRRegister(30), IRRegister(1), IRRegister(2)));
        const uint32_t first = write.isComputed ? 1 : 20;
        CRefPtr<CIRRenderTargetWriteInstruction> made;
        TARN_TRY(program.Ir(0).WriteRenderTarget(
            RT_WRITE_SIMD8, 0, false, {IRRegister(first), IRRegister(first + 1), IRRegister(first + 2), IRRegister(first + 3)},
            &made));
        if (write.endsThread)
            made->SetEndOfThread();
        if (write.isLastRenderTarget)
            made->SetLastRenderTarget();
    }
    return ErrorCode::Ok();
}

std::string DescribeWrites(const CBasicBlock& block)
{
    std::string text;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.Kind() != IR_KIND::RENDER_TARGET_WRITE)
            continue;
        const auto& write = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
        text += text.empty() ? "" : " ; ";
        text += write.Source(0).Register() == 1 ? "computed" : "undefined";
        if (write.EndsThread() || write.IsLastRenderTarget())
            text += std::string(" ") + (write.EndsThread() ? "E" : "") + (write.IsLastRenderTarget() ? "L" : "");
    }
    return text;
}

TEST(RedundantTargetWrites, RemoveWritesOfNothingComputed)
{
    for (const SWriteCase& test : g_cWriteCases)
    {
        SCOPED_TRACE(test.name);
        SValueProgram program;
        ASSERT_TRUE(program.Build("end", [&](SValueProgram& built) { return BuildWrites(built, test.writes); }).Succeeded());
        ASSERT_TRUE(RunPass<CRedundantTargetWritePass>(*program.optimizer, [](CRedundantTargetWritePass& pass) {
                        return pass.Run();
                    }).Succeeded());
        EXPECT_EQ(DescribeWrites(program.Block(0)), test.kept);
    }
}

} // namespace
} // namespace TARN
