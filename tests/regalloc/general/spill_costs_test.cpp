// The general allocator's spill costs on programs written by hand, whose registers stand for their values: what each
// register's definitions and runs of reads cost, and what each range then weighs.
#include "regalloc/general/interference_builder.h"
#include "regalloc/spilling/spill_costs.h"
#include "regalloc/value_numbering.h"

#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

constexpr uint32_t g_cValues = 64;

/// The costs of a program all of whose blocks lie `loopDepth` loops deep.
struct SCostRun
{
    explicit SCostRun(const SHandProgram& hand, uint32_t loopDepth = 0, bool isKernel = false)
    {
        BuildHandProgram(hand, ir);
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
            block->Depths().loop = loopDepth;
        EXPECT_TRUE(program.Collect(ir.program).Succeeded());
        EXPECT_TRUE(CRangeInterferenceTable::Create(ir.target.GetPlatform(), g_cValues, table).Succeeded());
        EXPECT_TRUE(CValueNumbering::BuildRanges(program, true, false, *table).Succeeded());
        EXPECT_TRUE(isFlagValue.Resize(g_cValues) && unspillable.Resize(g_cValues) && splitCandidates.Resize(g_cValues));
        splitCandidates.SetAll();
        builder = std::make_unique<CInterferenceBuilder>(program, ir.target.GetPlatform(), g_cValues, &setOwner);
        EXPECT_TRUE(builder->ComputeLiveness().Succeeded());
        costs = std::make_unique<CSpillCosts>(program, g_cValues, isFlagValue, isKernel);
        EXPECT_TRUE(costs->Compute(*builder, *table).Succeeded());
        costs->AddRangeWeights(*table, nullptr, unspillable, splitCandidates);
    }

    float RangeWeight(uint32_t value) { return table->GetRange(table->OwnerOf(value))->weight; }

    CIRProgram ir;
    CAllocationProgram program;
    CRefPtr<CRangeInterferenceTable> table;
    CSparseBitSet setOwner;
    CBitVector isFlagValue;
    CBitVector unspillable;
    CBitVector splitCandidates;
    std::unique_ptr<CInterferenceBuilder> builder;
    std::unique_ptr<CSpillCosts> costs;
};

TEST(SpillCosts, WeighEveryRegisterOfAnOperandByItsDefinitionsAndItsRunsOfReads)
{
    struct SCase
    {
        const char* what;
        SHandProgram program;
        uint32_t loopDepth;
        uint32_t value;
        float definitionWeight;
        float useWeight;
        float rangeWeight;
    };
    // r1 is the payload: what the entry finds live counts as defined there.
    const SCase cases[] = {
        {"each register of a value of four", {"r40 = ; store r1 ; store r40", {{40, 4}}}, 0, 43, 1.0f, 1.0f, 16.0f},
        {"a run of three reads, two loops deep",
         {"r32 = ; store r1 ; store r32 ; store r32 ; store r32"},
         2,
         32,
         100.0f,
         100.0f,
         400.0f},
        {"a read of another value between them splits the run",
         {"r32 = ; store r1 ; store r32 ; store r2 ; store r32 ; store r32"},
         2,
         32,
         100.0f,
         200.0f,
         600.0f},
        {"two definitions, one run", {"r32 = ; r32 = ; store r1 ; store r32"}, 0, 32, 2.0f, 1.0f, 6.0f},
        {"deeper than eight loops", {"r32 = ; store r1 ; store r32"}, 10, 32, 1e10f, 1e10f, 4e10f},
        {"live into the entry", {"store r1 ; store r40"}, 1, 40, 10.0f, 10.0f, 40.0f},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        SCostRun run(test.program, test.loopDepth);
        EXPECT_EQ(run.costs->DefinitionWeight(test.value), test.definitionWeight);
        EXPECT_EQ(run.costs->UseWeight(test.value), test.useWeight);
        EXPECT_EQ(run.RangeWeight(test.value), test.rangeWeight);
        EXPECT_TRUE(run.costs->HasUses(test.value));
        EXPECT_FALSE(run.unspillable.Test(test.value));
        EXPECT_TRUE(run.splitCandidates.Test(test.value));
    }
}

TEST(SpillCosts, AValueThatNoRunOfReadsReachesStaysInItsRegisters)
{
    // Never read, or read only by the reads that follow its definition with nothing else read in between: a spill of it
    // would store it and load it back at once.
    for (const char* text : {"r32 = ; store r1", "r32 = r1 ; store r32", "r32 = r1 ; store r32 ; store r32 r1"})
    {
        SCOPED_TRACE(text);
        SCostRun run({text});
        EXPECT_EQ(run.costs->UseWeight(32), 0.0f);
        EXPECT_EQ(run.costs->DefinitionWeight(32), 1.0f);
        EXPECT_FALSE(run.costs->HasUses(32));
        EXPECT_TRUE(run.unspillable.Test(32));
        EXPECT_FALSE(run.splitCandidates.Test(32));
    }
}

TEST(SpillCosts, AKernelKeepsInRegistersWhatItsEntryFindsLive)
{
    // r40 is live into the entry, as the first test's last case, and read twice apart.
    for (const bool isKernel : {false, true})
    {
        SCOPED_TRACE(isKernel ? "kernel" : "other client");
        SCostRun run({"store r40 ; store r1 ; store r40"}, 0, isKernel);
        EXPECT_EQ(run.costs->DefinitionWeight(40), 1.0f);
        EXPECT_TRUE(run.costs->HasUses(40));
        EXPECT_EQ(run.unspillable.Test(40), isKernel);
        EXPECT_TRUE(run.splitCandidates.Test(40));
        EXPECT_EQ(run.RangeWeight(40), 2.0f + 2.0f * 2.0f);
    }
}

} // namespace
} // namespace TARN::Test
