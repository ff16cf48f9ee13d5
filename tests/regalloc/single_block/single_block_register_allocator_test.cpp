#include "regalloc/single_block/single_block_register_allocator.h"

#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/flag_pressure.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace TARN::Test
{
namespace
{

using Errors = std::vector<std::string>;

/// A one-block program in IR, its register map, and the allocator's result on it.
struct SAllocationRun
{
    explicit SAllocationRun(const CRandomAllocationProgram& random)
    {
        random.Build(ir);
        EXPECT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    }

    ErrorCode Allocate(const SAllocationRequest& request)
    {
        CRefPtr<CSingleBlockRegisterAllocator> allocator;
        TARN_TRY(CSingleBlockRegisterAllocator::Create(nullptr, ir.program, *map, ir.target.GetPlatform(), nullptr, allocator));
        const ErrorCode status = allocator->Allocate(request, *ir.chains, outcome);
        statistics = allocator->Statistics();
        return status;
    }

    CIRProgram ir;
    CRefPtr<CVec4RegisterMapVertex> map;
    SAllocationOutcome outcome;
    SSingleBlockStatistics statistics;
};

SAllocationRequest FinalRequest(uint32_t budget)
{
    return {.isFinalAttempt = true, .stage = SHADER_TYPE::PIXEL, .budget = budget, .secondLimit = 2};
}

SRandomProgramShape OneBlockShape(uint32_t index, uint32_t width)
{
    return {.seed = index * 5 + width,
            .width = width,
            .statements = 20 + index % 40,
            .liveValues = 2 + index % 24,
            .hasBranches = false,
            .hasLoops = false,
            .hasCalls = false,
            .hasWideValues = index % 2 == 0};
}

uint32_t BudgetOf(uint32_t index, uint32_t width)
{
    // Room for the widest instruction: three operands of four elements, and the payload. A vec4 register holds the four
    // elements of a value, as a register of eight lanes holds one.
    return std::min(128u, (20 + index * 7 % 40) * std::max(width, 8u) / 8);
}

Errors AllocateAndCheck(const CRandomAllocationProgram& random, uint32_t budget, SSingleBlockStatistics& statistics)
{
    SAllocationRun run(random);
    const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(run.ir);
    EXPECT_EQ(blocks.size(), 1u);
    const CIRAllocationReader reader(blocks, random.ReadingOptions(budget));
    ClearFailedCheck();
    const ErrorCode status = run.Allocate(FinalRequest(budget));
    if (!status.Succeeded())
        return {"status " + std::to_string(status.word) + " from " + DescribeFailedCheck(GetFirstFailedCheck()),
                random.MainText()};
    statistics = run.statistics;
    return CheckAllocation(reader.Program(), reader.ReadAllocation());
}

TEST(SingleBlockRegisterAllocator, CheckerAcceptsEveryAssignmentOfRandomPrograms)
{
    const SRandomAllocationRange range = SRandomAllocationRange::FromEnvironment();
    // Width 4 is the vec4 path.
    for (const uint32_t width : {CRandomAllocationProgram::VEC4_WIDTH, 8u, 16u, 32u})
    {
        if (!range.Covers(width))
            continue;
        uint32_t spilling = 0;
        for (uint32_t index = range.first; index < range.End(); ++index)
        {
            SCOPED_TRACE(testing::Message() << "width " << width << ", program " << index);
            SSingleBlockStatistics statistics;
            EXPECT_EQ(AllocateAndCheck(CRandomAllocationProgram(OneBlockShape(index, width)), BudgetOf(index, width), statistics),
                      Errors());
            spilling += statistics.spilledValues > 0;
        }
        std::printf("width %u: %u of %u programs spill\n", width, spilling, range.count);
        EXPECT_GT(spilling, 0u) << "width " << width;
        EXPECT_LT(spilling, range.count) << "width " << width;
    }
}

TEST(SingleBlockRegisterAllocator, ReportsThatAProgramDoesNotFitUnlessItIsTheFinalAttempt)
{
    SAllocationRun run(CRandomAllocationProgram(OneBlockShape(23, 8)));
    SAllocationRequest request = FinalRequest(8);
    request.isFinalAttempt = false;
    ASSERT_TRUE(run.Allocate(request).Succeeded());
    EXPECT_TRUE(run.outcome.doesNotFit);
    EXPECT_EQ(run.outcome.registersUsed, 8u);
    EXPECT_EQ(run.outcome.secondLimitUsed, 2u);
    EXPECT_EQ(run.statistics.spilledValues, 0u);

    // The last attempt spills, and still says that the program did not fit, as the general allocator does.
    SAllocationRun last(CRandomAllocationProgram(OneBlockShape(23, 8)));
    ASSERT_TRUE(last.Allocate(FinalRequest(8)).Succeeded());
    EXPECT_GT(last.statistics.spilledValues, 0u);
    EXPECT_TRUE(last.outcome.doesNotFit);
}

TEST(SingleBlockRegisterAllocator, RefusesAProgramOfSeveralBlocks)
{
    SRandomProgramShape shape = OneBlockShape(3, 8);
    shape.hasBranches = true;
    shape.hasLoops = true;
    SAllocationRun run(CRandomAllocationProgram{shape});
    ASSERT_GT(CRandomAllocationProgram::Blocks(run.ir).size(), 1u);
    EXPECT_EQ(run.Allocate(FinalRequest(32)).word, ErrorCode::Failed().word);
}

TEST(SingleBlockRegisterAllocator, CopiesFlagsThatOutnumberTheSecondLimitThroughGeneralRegisters)
{
    struct SCase
    {
        uint32_t flags;
        uint32_t secondLimit;
        bool isFinalAttempt;
        bool rewrites;
    };
    for (const SCase& test : {SCase{5, 2, true, false}, SCase{3, 1, false, false}, SCase{4, 2, true, true}})
    {
        SCOPED_TRACE(std::to_string(test.flags) + " flags in " + std::to_string(test.secondLimit) +
                     (test.rewrites ? ", rewritten" : ""));
        CIRProgram ir;
        ir.AddFunction("r32 = ; r64 = ; store r32 r64");
        ASSERT_TRUE(ir.status.Succeeded());
        AppendLiveFlags(ir, test.flags, test.rewrites);
        CRefPtr<CVec4RegisterMapVertex> map;
        ASSERT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(ir);
        const CIRAllocationReader reader(blocks,
                                         CRandomAllocationProgram(SRandomProgramShape{}).ReadingOptions(16, test.secondLimit));

        CRefPtr<CSingleBlockRegisterAllocator> allocator;
        ASSERT_TRUE(CSingleBlockRegisterAllocator::Create(nullptr, ir.program, *map, ir.target.GetPlatform(), nullptr, allocator)
                        .Succeeded());
        SAllocationRequest request = FinalRequest(16);
        request.secondLimit = test.secondLimit;
        request.isFinalAttempt = test.isFinalAttempt;
        SAllocationOutcome outcome;
        ASSERT_TRUE(Succeeds([&] { return allocator->Allocate(request, *ir.chains, outcome); }));
        // Another compile would have no more flags: they are copied out on every attempt.
        EXPECT_FALSE(outcome.doesNotFit);
        EXPECT_GT(allocator->Statistics().spilledValues, 0u);
        EXPECT_EQ(CheckAllocation(reader.Program(), reader.ReadAllocation()), Errors());
    }
}

/// A program written by hand, allocated by the single-block allocator and judged by the checker.
class CHandSingleBlock
{
public:
    explicit CHandSingleBlock(const SHandProgram& hand)
    {
        BuildHandProgram(hand, ir);
        EXPECT_TRUE(CreateHandRegisterMap(map).Succeeded());
    }

    CBasicBlock& Block() { return *CRandomAllocationProgram::Blocks(ir)[0]; }

    /// Allocates and checks; the allocator is set up by `configure` first.
    template <class Configure>
    Errors AllocateAndCheck(const SAllocationRequest& request, Configure configure)
    {
        const CIRAllocationReader reader(
            CRandomAllocationProgram::Blocks(ir),
            CRandomAllocationProgram(SRandomProgramShape{}).ReadingOptions(request.budget, request.secondLimit));
        CRefPtr<CSingleBlockRegisterAllocator> allocator;
        if (!CSingleBlockRegisterAllocator::Create(nullptr, ir.program, *map, ir.target.GetPlatform(), nullptr, allocator)
                 .Succeeded())
            return {"not created"};
        configure(*allocator);
        ClearFailedCheck();
        if (const ErrorCode status = allocator->Allocate(request, *ir.chains, outcome); !status.Succeeded())
            return {"status " + std::to_string(status.word) + " from " + DescribeFailedCheck(GetFirstFailedCheck())};
        statistics = allocator->Statistics();
        if (outcome.doesNotFit)
            return {};
        return CheckAllocation(reader.Program(), reader.ReadAllocation());
    }
    Errors AllocateAndCheck(const SAllocationRequest& request)
    {
        return AllocateAndCheck(request, [](CSingleBlockRegisterAllocator&) {});
    }

    CIRProgram ir;
    CRefPtr<CVec4RegisterMapVertex> map;
    SAllocationOutcome outcome;
    SSingleBlockStatistics statistics;
};

TEST(SingleBlockRegisterAllocator, JoinsTheCopiesWhoseValuesDoNotOverlap)
{
    struct SCase
    {
        SHandProgram program;
        uint32_t removed;
    };
    const SCase cases[] = {
        // The source dies at the copy: both take one register and the copy goes.
        {{"r32 = ; r33 = r32 ; store r33"}, 1},
        // A copy of a run goes register by register, so its source lives through it; but only into its own copy.
        {{"r32 = ; r34 = r32 ; store r34", {{32, 2}, {34, 2}}}, 1},
        // A chain of copies becomes one value.
        {{"r32 = ; r33 = r32 ; r34 = r33 ; store r34"}, 2},
        // The source is read after the copy: the two live at once, holding the same bits.
        {{"r32 = ; r33 = r32 ; store r32 r33"}, 1},
        // The source, or the copy, is written again while the other lives.
        {{"r32 = ; r33 = r32 ; r32 = ; store r32 r33"}, 0},
        {{"r32 = ; r33 = r32 ; r33 = ; store r32 r33"}, 0},
        // A payload register keeps its own place.
        {{"r33 = r2 ; store r33"}, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.program.text);
        CHandSingleBlock allocation(test.program);
        ASSERT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
        EXPECT_EQ(allocation.statistics.coalescedCopies, test.removed);
        EXPECT_EQ(allocation.statistics.removedCopies, test.removed);
        CHandSingleBlock plain(test.program);
        ASSERT_EQ(plain.AllocateAndCheck(FinalRequest(16),
                                         [](CSingleBlockRegisterAllocator& allocator) { allocator.SetCoalescing(false); }),
                  Errors());
        EXPECT_EQ(plain.statistics.coalescedCopies, 0u);
    }
}

TEST(SingleBlockRegisterAllocator, JoinsThePartsOfSplitsAndCombinesWhoseValuesDoNotOverlap)
{
    for (const SElementCoalescingCase& test : ElementCoalescingCases())
    {
        SCOPED_TRACE(test.what);
        CHandSingleBlock allocation(test.program);
        ASSERT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
        EXPECT_EQ(allocation.statistics.coalescedCopies, test.joined);
        EXPECT_EQ(CountMovedParts(allocation.ir), test.partsLeft);
        CHandSingleBlock apart(test.program);
        ASSERT_EQ(apart.AllocateAndCheck(FinalRequest(16),
                                         [](CSingleBlockRegisterAllocator& allocator) {
                                             allocator.SetCoalescingSwitches({.joinsSplits = false, .joinsCombines = false});
                                         }),
                  Errors());
        EXPECT_EQ(apart.statistics.coalescedCopies, 0u);
    }
}

/// A message whose destinations have to lie at the top of the register file: destination i at top place i, or, for a
/// message that names no top registers, its destinations at the first.
class CTopMessage final : public CTestInstructionOf<CIRInstruction>
{
public:
    using CTestInstructionOf::CTestInstructionOf;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    bool NeedsTopRegisters() const override { return true; }
    std::optional<uint32_t> GetTopRegister(uint32_t index) const override
    {
        if (!namesPlaces || index >= GetDestinationCount())
            return {};
        return Destination(index).Register();
    }

    bool namesPlaces = true;
};

TEST(SingleBlockRegisterAllocator, PlacesTheTopRangesAtTheTopOfTheFile)
{
    struct SCase
    {
        bool namesPlaces;
        uint32_t destinations;
        /// The first register of each destination, the budget being 16.
        uint32_t first[2];
    };
    // The second top range takes the highest registers and the first the ones below; a message that names no places puts
    // its destination in the first.
    for (const SCase& test : {SCase{true, 2, {12, 14}}, SCase{false, 1, {14, 0}}})
    {
        SCOPED_TRACE(test.namesPlaces ? "named places" : "no named places");
        CHandSingleBlock allocation({"r32 = ; r33 = ; r50 = r32 r33 ; store r33 r32", {{50, 2}}});
        CBasicBlock& block = allocation.Block();
        CIRPosition store = CIRPosition(block.Instructions().end()).Previous();
        CRefPtr<CTopMessage> message;
        ASSERT_TRUE(Initialized(message, NewInstruction<CTopMessage>(allocation.ir.pool, IR_OPCODE::ADD_I32, IR_KIND::ALU, 8u),
                                SOperandCounts{.sources = 1, .destinations = test.destinations})
                        .Succeeded());
        message->namesPlaces = test.namesPlaces;
        message->Source(0) = SIROperand::MakeSource(50, 2);
        auto reader = MakeTestInstruction(allocation.ir.pool, IR_OPCODE::ADD_I32, {.sources = test.destinations});
        ASSERT_TRUE(reader);
        reader->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
        for (uint32_t index = 0; index < test.destinations; ++index)
        {
            message->SetDestinationOperand(index, SIROperand::MakeDestination(40 + 4 * index, 2));
            reader->Source(index) = SIROperand::MakeSource(40 + 4 * index, 2);
        }
        ASSERT_TRUE(block.InsertInstructionBefore(store, message).Succeeded());
        ASSERT_TRUE(block.InsertInstructionBefore(store, reader).Succeeded());

        ASSERT_EQ(allocation.AllocateAndCheck(FinalRequest(16)), Errors());
        for (uint32_t index = 0; index < test.destinations; ++index)
            EXPECT_EQ(message->Destination(index).Register(), test.first[index]) << "destination " << index;
    }
}

TEST(SingleBlockRegisterAllocator, TriesAgainWithItsPayloadDefinitionsApartBeforeItReportsThatTheProgramDoesNotFit)
{
    // r200, two registers, is the payload destination of two instructions. As one value it lives from the first to the
    // last store, beside the payload (read at the end) and the eight values in between: 14 registers. Apart, each definition
    // lives only up to its own reader, and the program needs 12. A definition whose reader names its registers in part keeps its
    // numbers; with nothing renumbered the first round's answer stands.
    const std::string payload = "store r0 r1 r2 r3";
    std::string values;
    std::string uses = "store";
    for (uint32_t value = 32; value < 40; ++value)
    {
        values += "r" + std::to_string(value) + " = r1 ; ";
        uses += " r" + std::to_string(value);
    }
    struct SCase
    {
        const char* what;
        std::string text;
        bool fits;
        uint32_t renumbered;
    };
    const SCase cases[] = {
        {"each definition read before the next",
         "r200 = r1 ; store r200 ; " + values + uses + " ; r200 = r2 ; store r200 ; " + payload, true, 2},
        {"the same value written by ordinary destinations",
         "r204 = r1 ; store r204 ; " + values + uses + " ; r204 = r2 ; store r204 ; " + payload, false, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        CHandSingleBlock allocation({test.text, {{200, 2}, {204, 2}}});
        for (CIRInstruction& instruction : allocation.Block().Instructions())
        {
            if (instruction.GetDestinationCount() == 1 && instruction.Destination(0).IsRegister(200))
                static_cast<CTestInstruction&>(instruction).dedicatedMask = 1;
        }
        SAllocationRequest request = FinalRequest(12);
        request.isFinalAttempt = false;
        ASSERT_EQ(allocation.AllocateAndCheck(request), Errors());
        EXPECT_EQ(allocation.outcome.doesNotFit, !test.fits);
        EXPECT_EQ(allocation.statistics.renumberedDefinitions, test.renumbered);
        EXPECT_EQ(allocation.statistics.iterations, test.renumbered != 0 ? 2u : 1u);
    }
}

TEST(SingleBlockRegisterAllocator, ClimbsTheLadderOfConfigurationsUntilOneFits)
{
    struct SCase
    {
        SHADER_TYPE stage;
        bool preassignsBanks;
        uint32_t attempts;
    };
    // With banks: loose with banks, tight with banks, tight; without: loose, tight; geometry and hull programs one attempt.
    const SCase cases[] = {
        {SHADER_TYPE::PIXEL, true, 3},
        {SHADER_TYPE::PIXEL, false, 2},
        {SHADER_TYPE::GEOMETRY, true, 1},
        {SHADER_TYPE::HULL, false, 1},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "stage " << static_cast<uint32_t>(test.stage)
                                        << (test.preassignsBanks ? ", banks" : ""));
        SAllocationRun run(CRandomAllocationProgram(OneBlockShape(23, 8)));
        SAllocationRequest request = FinalRequest(8);
        request.isFinalAttempt = false;
        request.stage = test.stage;
        CRefPtr<CSingleBlockRegisterAllocator> allocator;
        ASSERT_TRUE(CSingleBlockRegisterAllocator::Create(nullptr, run.ir.program, *run.map, run.ir.target.GetPlatform(), nullptr,
                                                          allocator)
                        .Succeeded());
        allocator->SetPreassignBanks(test.preassignsBanks);
        ASSERT_TRUE(allocator->Allocate(request, *run.ir.chains, run.outcome).Succeeded());
        EXPECT_TRUE(run.outcome.doesNotFit);
        EXPECT_EQ(allocator->Statistics().attempts, test.attempts);
    }
}

TEST(SingleBlockRegisterAllocator, EachRefusedAllocationFailsWithNothingLeaked)
{
    const CRandomAllocationProgram random(OneBlockShape(23, 16));
    for (uint64_t permitted = 0;; ++permitted)
    {
        CAllocationWatch watch;
        ErrorCode status = ErrorCode::Ok();
        {
            SAllocationRun run(random);
            watch.FailAfter(permitted);
            status = run.Allocate(FinalRequest(BudgetOf(23, 16)));
        }
        const bool hasFailed = watch.HasFailed();
        const int64_t live = watch.LiveBlocks();
        if (!hasFailed)
        {
            ASSERT_TRUE(status.Succeeded());
            break;
        }
        ASSERT_EQ(status.word, ErrorCode::OutOfMemory().word) << "refused allocation " << permitted;
        EXPECT_EQ(live, 0) << "refused allocation " << permitted;
    }
}

} // namespace
} // namespace TARN::Test
