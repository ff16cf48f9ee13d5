#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "support/containers/bit_vector.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

CIRInstructionRef Create(CIRBench& bench, IR_OPCODE opcode, uint32_t width, uint32_t element, uint32_t total)
{
    if (IsAnyOf(opcode, SPLIT, SPLIT_HALVES))
        return MADE(CreateSplitInstruction, bench.pool, opcode, bench.Platform(), width, total, element);
    return MADE(CreateCombineInstruction, bench.pool, opcode, bench.Platform(), width, element, total);
}

TEST(Grouping, OnlyWhatIsNotInPlaceIsMoved)
{
    const struct
    {
        IR_OPCODE opcode;
        uint32_t width, element, total;
        const char* operands;
        std::string code;
        RENDER_CORE_FAMILY family = LOOM_C;
    } cases[] = {
        {COMBINE_HALVES, 16, 1, 2, "r10 = r2 r4", Listing({"mov (8) r10:ud r2:ud", "mov (8) r11:ud r4:ud {q1}"})},
        {COMBINE_HALVES, 16, 2, 4, "r10 = r10 r4", Listing({"mov (16) r12:ud r4:ud"})},
        {COMBINE_HALVES, 16, 3, 6, "r10 = r2 r5", g_cNotLowered},
        {COMBINE, 8, 1, 3, "r10:16 = r2 r11 r4", Listing({"mov (8) r10<2>:uw r2<16;8,2>:uw", "mov (8) r12<2>:uw r4<16;8,2>:uw"})},
        {COMBINE, 8, 2, 4, "r10 = r10 r4", Listing({"mov (8) r12:ud r4:ud", "mov (8) r13:ud r5:ud"})},
        {COMBINE_PACKED, 16, 1, 2, "r10:x1:16:packed:u32 = r2:16 r4:16",
         Listing({"mov (8) r10:uw r2<16;8,2>:uw", "mov (8) r10.8:uw r4<16;8,2>:uw {q1}"})},
        {COMBINE_PACKED, 16, 1, 2, "r10:x1:16:packed:u32 = r2:16 r3:16", Listing({"mov (16) r10:uw r2<16;8,2>:uw"})},
        {COMBINE_PACKED, 16, 1, 2, "r10:x4:u32 = r2:16:packed r4:16:packed",
         Listing({"mov (16) r10:ud r2:uw", "mov (16) r12:ud r4:uw"})},
        {COMBINE_PACKED, 16, 1, 1, "r10:x2:u32 = r2:16:packed", Listing({"mov (8) r10:ud r2:uw", "mov (8) r11:ud r2.8:uw {q1}"}),
         LOOM_B},
        {COMBINE_PACKED, 8, 1, 2, "r10:16:packed:f32 = r2 r4", Listing({"mov (8) r10:hf r2:f", "mov (8) r11:hf r4:f"})},
        {COMBINE_FLAGS, 16, 1, 2, "r10 f0 = f0 f3",
         Listing({"mov (16) r11:uw 0x0:uw {q2}", "(+f1.0) mov (16) r11:uw 0x1:uw {q2}",
                  "cmp.ne.f0.0 (16) null:uw r11:uw 0x0:uw {q2}"})},
        {COMBINE_FLAGS, 8, 1, 2, "r10 f0 = f2 f3", g_cNotLowered},
        {SPLIT, 16, 2, 4, "r2 r4 = r2", ""},
        {SPLIT, 16, 2, 4, "r10 r12:word = r2", Listing({"mov (16) r10:ud r2:ud"})},
        {SPLIT_HALVES, 16, 1, 2, "r10 r12 = r2", Listing({"mov (8) r10:ud r2:ud", "mov (8) r12:ud r3:ud {q1}"})},
        {SPLIT_HALVES, 16, 1, 2, "r10 r12 = r2:x1:16:packed", Listing({"mov (8) r10:uw r2:uw", "mov (8) r12:uw r2.8:uw {q1}"})},
        {SPLIT_HALVES, 16, 2, 4, "r2 r12 = r2", Listing({"mov (8) r12:uq r4<4;4,1>:uq {q1}"})},
        {SPLIT_HALVES, 16, 2, 4, "r2 r12 = r2", Listing({"mov (8) r12:df r4<4;4,1>:df {q1}"}), LOOM_A},
        {COPY, 8, 1, 2, "", g_cNotCreated},
        {SPLIT, 8, 0, 2, "", g_cNotCreated},
    };
    for (const auto& test : cases)
    {
        CIRBench bench(test.family);
        bench.target.ClearWorkarounds();
        EXPECT_EQ(bench.Lower(Create(bench, test.opcode, test.width, test.element, test.total), test.operands), test.code)
            << test.operands;
    }
}

TEST(Grouping, EveryOpcodeLowersOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        for (const IR_OPCODE opcode : {COMBINE_HALVES, COMBINE, COMBINE_PACKED, COMBINE_FLAGS, SPLIT, SPLIT_HALVES})
        {
            const std::string code = bench.LowerAnywhere(Create(bench, opcode, 16, 1, 2)->Clone());
            EXPECT_TRUE(!code.empty() && code.find("status") == code.npos && code.find("bits=") == code.npos) << code;
        }
    }
}

TEST(Grouping, RegistersAreTiedInOrder)
{
    CIRBench bench;
    EXPECT_EQ(Create(bench, COMBINE, 16, 2, 6)->ClassifyOperandAccess(0, 3), (SOperandTie{OPERAND_TIE::GATHERED, 1, 1}));
    EXPECT_EQ(Create(bench, COMBINE_FLAGS, 16, 1, 2)->ClassifyOperandAccess(1, 1), (SOperandTie{OPERAND_TIE::GATHERED, 1, 0}));
    EXPECT_EQ(Create(bench, SPLIT, 16, 2, 6)->ClassifyOperandAccess(2, 1), (SOperandTie{OPERAND_TIE::COPIED, 0, 5}));

    const CIRInstructionRef packing = Create(bench, COMBINE_PACKED, 16, 1, 2);
    SetOperands(*packing, "r10:x1:16:packed = r2 r3");
    EXPECT_FALSE(packing->HasTiedOperands() || packing->ClassifyOperandAccess(0, 0));
    EXPECT_EQ(packing->GetExecutionGroupCode(0, 0), PackedHalfLanes(0));

    const CIRInstructionRef wide = Create(bench, SPLIT_HALVES, 16, 2, 4);
    wide->SetChannelGroup(2);
    EXPECT_EQ(wide->GetExecutionGroupCode(1, 1), EighthLanes(7));
}

TEST(Grouping, WhatIsKnownOfTheSourcePassesThrough)
{
    CIRBench bench;
    const CIRInstructionRef split = Create(bench, SPLIT_HALVES, 16, 1, 2);
    SetOperands(*split, "r10:u32 r11:u32 = r2");
    ExpectOk(bench.constants.RecordRegisterConstant(2, {42, false, OPERAND_SELECTOR::FULL}));
    EXPECT_FALSE(bench.Fold(*split));
    EXPECT_EQ(bench.constants.FindRegisterConstant(11).value_or(SKnownConstant{}).value, 42u);

    const CIRInstructionRef combine = Create(bench, COMBINE, 8, 1, 2);
    CBitVector nonMultiples;
    bool changed = false;
    SetOperands(*combine, "r20 = r10 #8");
    ExpectOk(combine->PropagateNonMultiple(4, nonMultiples, changed));
    EXPECT_FALSE(changed);
    ExpectOk(combine->PropagateNonMultiple(16, nonMultiples, changed));
    EXPECT_TRUE(changed && nonMultiples.Test(20));
}

} // namespace
} // namespace TARN
