#include "optimizer/passes/register_headroom.h"

#include "ir/kinds/sampler/sampler_instruction.h"
#include "optimizer/analysis/liveness_pass.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/kernel_check.h"
#include "tests/support/model/kernel_model.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/schedule_check.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// A sample into r`result` at the coordinates r`coordinates`, before the block's last instruction.
ErrorCode Sample(SValueProgram& program, uint32_t result, uint32_t coordinates)
{
    CRefPtr<CIRSamplerInstruction> sample;
    TARN_TRY(CreateSamplerInstruction(sample, program.optimizer->Pool(), program.target.GetWorkarounds(),
                                      program.target.GetPlatform(), {.opcode = SAMPLE, .coordinateCount = 2}));
    for (SIROperand& source : sample->SourceSlots())
        source.SetRegisterCount(0);
    sample->Destination(0).SetRegister(result);
    // Its payload gets registers of its own.
    sample->Destination(1).SetRegister(result + 100);
    sample->Source(0) = SIROperand::MakeSource(coordinates);
    CBasicBlock& block = program.Block(0);
    return block.InsertInstructionBefore(block.end().Previous(), sample);
}

/// Keeps the order seen by the observer, and checks it.
class CRecordingObserver final : public CScheduleObserver
{
public:
    CRecordingObserver() { SetScheduleObserver(this); }
    ~CRecordingObserver() { SetScheduleObserver(nullptr); }

    void SeeNewOrder(const CBasicBlock& block, std::span<const CIRInstruction* const> oldOrder) override
    {
        ++blocks;
        broken += Test::FindBrokenDependence(oldOrder, block);
    }

    uint32_t blocks = 0;
    std::string broken;
};

struct SScheduleCase
{
    const char* name;
    const char* text;
    CBlockBuild build;
    uint32_t headroom;
    const char* scheduled; ///< worked out by hand
};

ErrorCode Add(SValueProgram& program, uint32_t result, uint32_t a, uint32_t b)
{
    return program.Ir(0).Alu(ADD_F32, IRRegister(result), IRRegister(a), IRRegister(b));
}

/// A store of the registers of the text, which has side effects.
ErrorCode Store(SValueProgram& program, const char* sources)
{
    CRefPtr<CTestInstruction> store =
        MakeTestInstruction(program.optimizer->Pool(), STORE_RAW, {.sources = 3}, 8, IR_KIND::MEMORY_WRITE);
    TARN_TRY_ALLOC(store);
    SetOperands(*store, std::string("= ") + sources);
    store->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
    CBasicBlock& block = program.Block(0);
    return block.InsertInstructionBefore(block.end().Previous(), store);
}

/// Three values made first and each squared after, all stored.
ErrorCode ThreeValuesThenTheirSquares(SValueProgram& program)
{
    for (uint32_t index = 0; index < 3; ++index)
        TARN_TRY(Add(program, 1 + index, 30, 30));
    for (uint32_t index = 0; index < 3; ++index)
        TARN_TRY(Add(program, 4 + index, 1 + index, 1 + index));
    TARN_TRY(Add(program, 7, 4, 5));
    TARN_TRY(Add(program, 8, 7, 6));
    return Store(program, "r8 r8 r8");
}

constexpr const char* g_cThreeValuesThenTheirSquares =
    "B0: ADD_F32 (8) r1 = r30 r30 ; ADD_F32 (8) r2 = r30 r30 ; ADD_F32 (8) r3 = r30 r30 ; ADD_F32 (8) r4 = r1 r1 ; "
    "ADD_F32 (8) r5 = r2 r2 ; ADD_F32 (8) r6 = r3 r3 ; ADD_F32 (8) r7 = r4 r5 ; ADD_F32 (8) r8 = r7 r6 ; "
    "STORE_RAW (8) = r8 r8 r8 ; END_THREAD (8) =";

/// Three sums, then a sample of coordinates from before the block, then a store; `storeFirst` puts a store in front.
CBlockBuild SumsAndASample(bool storeFirst)
{
    return [storeFirst](SValueProgram& program) {
        if (storeFirst)
            TARN_TRY(Store(program, "r20 r21 r30"));
        TARN_TRY(Add(program, 1, 20, 21));
        TARN_TRY(Add(program, 2, 1, 21));
        TARN_TRY(Add(program, 3, 2, 1));
        TARN_TRY(Sample(program, 10, 30));
        TARN_TRY(Add(program, 11, 10, 3));
        return Store(program, "r11 r11 r11");
    };
}

const SScheduleCase g_cScheduleCases[] = {
    // Below the target pressure the order stays where nothing waits for a latency.
    {"BelowTheTargetTheOrderStays", "end", ThreeValuesThenTheirSquares, 100, g_cThreeValuesThenTheirSquares},
    // At the target (1 of a headroom of 2) each square follows its value, and the sum of two squares comes as soon as it
    // frees a register: two registers live at most instead of three.
    {"AtTheTargetEachValueIsUsedAtOnce", "end", ThreeValuesThenTheirSquares, 2,
     "B0: ADD_F32 (8) r1 = r30 r30 ; ADD_F32 (8) r4 = r1 r1 ; ADD_F32 (8) r2 = r30 r30 ; ADD_F32 (8) r5 = r2 r2 ; "
     "ADD_F32 (8) r7 = r4 r5 ; ADD_F32 (8) r3 = r30 r30 ; ADD_F32 (8) r6 = r3 r3 ; ADD_F32 (8) r8 = r7 r6 ; "
     "STORE_RAW (8) = r8 r8 r8 ; END_THREAD (8) ="},
    // The same order reaches a headroom of 1, and two registers are not below one and a half of it: the block keeps its
    // order.
    {"OverTheHeadroomTheOrderStays", "end", ThreeValuesThenTheirSquares, 1, g_cThreeValuesThenTheirSquares},
    // The sample waits for nothing in the block: it goes first, so that its latency is hidden by the sums.
    {"ASampleGoesFirst", "end", SumsAndASample(false), 100,
     "B0: SAMPLE (8) r10:x4 r110:x3 = r30 none none ; ADD_F32 (8) r1 = r20 r21 ; ADD_F32 (8) r2 = r1 r21 ; "
     "ADD_F32 (8) r3 = r2 r1 ; ADD_F32 (8) r11 = r10 r3 ; STORE_RAW (8) = r11 r11 r11 ; END_THREAD (8) ="},
    // Behind a store it stays behind it. The store goes first (side effects score above plain sums); after it the first
    // sum has waited a step and the sample none, so the sum is the one candidate of the waiting-time filter.
    {"ASampleStaysBehindAStore", "end", SumsAndASample(true), 100,
     "B0: STORE_RAW (8) = r20 r21 r30 ; ADD_F32 (8) r1 = r20 r21 ; SAMPLE (8) r10:x4 r110:x3 = r30 none none ; "
     "ADD_F32 (8) r2 = r1 r21 ; ADD_F32 (8) r3 = r2 r1 ; ADD_F32 (8) r11 = r10 r3 ; STORE_RAW (8) = r11 r11 r11 ; "
     "END_THREAD (8) ="},
};

class PressureScheduling : public testing::TestWithParam<SScheduleCase>
{
};

TEST_P(PressureScheduling, ReordersTheBlock)
{
    const SScheduleCase& test = GetParam();
    SValueProgram program;
    ASSERT_TRUE(program.Build(test.text, test.build).Succeeded());
    CLivenessPass liveness(*program.optimizer, 1, false);
    ASSERT_TRUE(liveness.Run(64, {}).Succeeded());
    CRecordingObserver observer;
    ASSERT_TRUE(RunPass<CRegisterHeadroomPass>(
                    *program.optimizer,
                    [&](CRegisterHeadroomPass& pass) {
                        return pass.ScheduleBlock(program.Block(0), CRegisterHeadroomPass::PLAIN_BLOCK_OPTIONS, false);
                    },
                    test.headroom, 8, 2)
                    .Succeeded());
    EXPECT_EQ(program.Print(), test.scheduled);
    EXPECT_EQ(observer.broken, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, PressureScheduling, testing::ValuesIn(g_cScheduleCases),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace TARN
