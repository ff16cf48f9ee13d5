// The general allocator's spill costs on programs written by hand, whose registers stand for their values: what each
// register's definitions and runs of reads cost, and what each range then weighs.
#include "regalloc/copy_coalescer.h"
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

// Checks the weights that CSpillCosts gives to definitions and reads, and what AddRangeWeights
// makes of them for whole ranges. The first three tests run small hand programs through SCostRun,
// whose constructor does all the work, so that they only read results. The last test takes random
// programs through coalescing and compares two orders of renaming and costing, which have to agree
// exactly. In both paths the ranges and the liveness must exist before any cost is taken.
constexpr uint32_t g_cValues = 64;

/// The costs of a program all of whose blocks lie `loopDepth` loops deep.
struct SCostRun
{
    explicit SCostRun(const SHandProgram& hand, uint32_t loopDepth = 0, bool isKernel = false)
    {
        BuildHandProgram(hand, ir);
        // Each loop multiplies a cost by ten, so the depth has to be in place before Compute:
        // depth 2 makes one definition weigh 100.
        for (CBasicBlock* block : CRandomAllocationProgram::Blocks(ir))
            block->Depths().loop = loopDepth;
        EXPECT_TRUE(program.Collect(ir.program).Succeeded());
        // The tables are sized for g_cValues registers, so a hand program must name none from r64
        // on; a value of four at r40 reaches r43.
        EXPECT_TRUE(CRangeInterferenceTable::Create(ir.target.GetPlatform(), g_cValues, table).Succeeded());
        EXPECT_TRUE(CValueNumbering::BuildRanges(program, true, false, *table).Succeeded());
        EXPECT_TRUE(isFlagValue.Resize(g_cValues) && unspillable.Resize(g_cValues) && splitCandidates.Resize(g_cValues));
        // Every value starts as a candidate, so a bit found clear afterwards was cleared by
        // AddRangeWeights.
        splitCandidates.SetAll();
        builder = std::make_unique<CInterferenceBuilder>(program, ir.target.GetPlatform(), g_cValues, &setOwner);
        EXPECT_TRUE(builder->ComputeLiveness().Succeeded());
        costs = std::make_unique<CSpillCosts>(program, g_cValues, isFlagValue, isKernel);
        EXPECT_TRUE(costs->Compute(*builder, *table).Succeeded());
        // Needs the finished costs. A range gets twice the sum of definition and use weight for
        // each of its registers, and this call also marks what may not be spilled.
        costs->AddRangeWeights(*table, nullptr, unspillable, splitCandidates);
    }

    // The weight belongs to the range and not to the register: r43 finds its owner and answers 16
    // for all four registers, not its own 4.
    float RangeWeight(uint32_t value) { return table->GetRange(table->OwnerOf(value))->weight; }

    CIRProgram ir;
    CAllocationProgram program;
    CRefPtr<CRangeInterferenceTable> table;
    // The builder is given this address. Members are destroyed in reverse order, so the builder,
    // declared later, goes first.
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
        // The register asked about, which may lie inside a wider value: r43 is the last of the
        // four at r40.
        uint32_t value;
        // For this one register, summed over its definitions: two outside loops give 2.
        float definitionWeight;
        // For this one register, once per run of reads and not per read. Reads directly after the
        // definition cost nothing, which is why the cases put a read of r1 in between.
        float useWeight;
        // For the whole range: two definitions and one run give 2 * (2 + 1) = 6.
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
        // Exact comparison holds even for the deepest case, since a float represents 1e10 and 4e10
        // without rounding.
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
        // The definition keeps its weight, so it is the lack of counted reads that bars the spill,
        // not a cost of zero.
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
        // Barred from spilling, the value may still be split, unlike one without counted reads,
        // which loses both.
        EXPECT_TRUE(run.splitCandidates.Test(40));
        // One definition at the entry and two runs, parted by the read of r1. The client changes
        // only whether the value may be spilled, not its weight.
        EXPECT_EQ(run.RangeWeight(40), 2.0f + 2.0f * 2.0f);
    }
}

/// What one way of taking the costs gave, value by value.
struct SCostSums
{
    std::vector<float> useWeights;
    std::vector<float> definitionWeights;
    std::vector<bool> hasUses;
    uint32_t maxPressure = 0;
    uint32_t joins = 0;

    // Compares the floats exactly, so both ways must arrive at identical sums, and a field added
    // here joins the comparison.
    bool operator==(const SCostSums&) const = default;
};

/// The costs of a random program whose copies were coalesced: renamed to the roots first and then taken in one walk, or
/// taken block by block, from the last, each block's right after it was renamed, as the allocator's walk does.
SCostSums TakeCostsOfCoalescedProgram(const SRandomProgramShape& shape, bool isInterleaved)
{
    SCostSums sums;
    const CRandomAllocationProgram random(shape);
    CIRProgram ir;
    random.Build(ir);
    EXPECT_TRUE(ir.status.Succeeded());
    CAllocationProgram program;
    EXPECT_TRUE(program.Collect(ir.program).Succeeded());
    uint32_t valueCount = 0;
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole) {
                // One past the highest register named: an operand of four at r40 gives 44.
                valueCount = std::max(valueCount, operand.Register() + operand.RegisterCount());
            });
        }
    }
    CBitVector isFlagValue;
    EXPECT_TRUE(isFlagValue.Resize(valueCount));
    for (const CAllocationProgram::SBlock& block : program.Blocks())
    {
        for (const CIRInstruction& instruction : block.block->Instructions())
        {
            CAllocationProgram::ForEachRegisterOperand(instruction, [&](const SIROperand& operand, SOperandRole role) {
                for (uint32_t part = 0; role.isFlag && part < operand.RegisterCount(); ++part)
                    isFlagValue.Assign(operand.Register() + part, true);
            });
        }
    }
    CRefPtr<CRangeInterferenceTable> table;
    EXPECT_TRUE(CRangeInterferenceTable::Create(ir.target.GetPlatform(), valueCount, table).Succeeded());
    EXPECT_TRUE(CValueNumbering::BuildRanges(program, true, false, *table).Succeeded());
    CSparseBitSet owner;
    CInterferenceBuilder builder(program, ir.target.GetPlatform(), valueCount, &owner);
    // Computed once, before any renaming, and used by both branches below.
    EXPECT_TRUE(builder.ComputeLiveness().Succeeded());
    EXPECT_TRUE(builder.BuildGraph(*table, isFlagValue).Succeeded());
    CCopyCoalescer coalescer(*table, CRandomAllocationProgram::PAYLOAD_REGISTERS);
    EXPECT_TRUE(coalescer.CoalesceProgram(program).Succeeded());
    sums.joins = coalescer.GetJoinCount();
    // Even seeds are costed as kernels; both calls for a seed agree on it.
    CSpillCosts costs(program, valueCount, isFlagValue, shape.seed % 2 == 0);
    if (isInterleaved)
    {
        CWordArray roots;
        bool isRenamed = false;
        // Only looks the roots up and leaves the instructions alone, so that the walk can rename
        // one block at a time.
        EXPECT_TRUE(CValueNumbering::FindRoots(*table, roots, isRenamed).Succeeded());
        EXPECT_TRUE(costs.Begin().Succeeded());
        // Tests before it decrements: three blocks are visited as 2, 1, 0, and an empty program
        // ends at once without wrapping.
        for (uint32_t block = static_cast<uint32_t>(program.Blocks().size()); block-- > 0;)
        {
            for (CIRInstruction& instruction : program.Blocks()[block].block->Instructions())
                CValueNumbering::RenameInstruction(instruction, roots.Span());
            // The block must carry its new names by now, while the blocks before it still carry
            // the old ones.
            EXPECT_TRUE(costs.VisitBlock(block, builder, *table).Succeeded());
        }
    }
    else
    {
        bool isRenamed = false;
        EXPECT_TRUE(CValueNumbering::RenameToRoots(program, *table, isRenamed).Succeeded());
        EXPECT_TRUE(costs.Compute(builder, *table).Succeeded());
    }
    // Covers registers that were joined away too, so a cost left on an old name would show as a
    // difference.
    for (uint32_t value = 0; value < valueCount; ++value)
    {
        sums.useWeights.push_back(costs.UseWeight(value));
        sums.definitionWeights.push_back(costs.DefinitionWeight(value));
        sums.hasUses.push_back(costs.HasUses(value));
    }
    sums.maxPressure = costs.MaxPressure();
    return sums;
}

TEST(SpillCosts, TakenBlockByBlockAsTheWalkRenamesThemTheyComeOutAsAfterTheWholeRenaming)
{
    uint32_t joins = 0;
    for (uint32_t seed = 0; seed < 80; ++seed)
    {
        SCOPED_TRACE(seed);
        // The remainders by 3, 4 and 5 repeat after 60 seeds, so 80 seeds meet every combination
        // of them. Calls come with odd seeds only, hence never in a kernel.
        const SRandomProgramShape shape{.seed = seed,
                                        .width = seed % 3 == 0 ? 16u : 8u,
                                        .statements = 40,
                                        .hasCalls = seed % 2 == 1,
                                        .hasFlagWrites = seed % 4 < 2,
                                        .definesConditions = seed % 5 == 0};
        const SCostSums whole = TakeCostsOfCoalescedProgram(shape, false);
        EXPECT_EQ(TakeCostsOfCoalescedProgram(shape, true), whole);
        joins += whole.joins;
    }
    EXPECT_GT(joins, 0u) << "the programs join copies, so that the renaming changes them";
}

} // namespace
} // namespace TARN::Test
