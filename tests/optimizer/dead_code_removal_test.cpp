#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/recorded_edit.h"
#include "optimizer/passes/removal/dead_code_removal.h"
#include "tests/optimizer/optimizer_fixture.h"

#include <gtest/gtest.h>

#include <functional>

#include <random>
#include <set>
#include <vector>

namespace TARN
{
namespace
{

/// An optimizer over the program of the text, with every instruction in the chains.
struct STrackedProgram
{
    ErrorCode Build(std::string_view text)
    {
        translator.text = text;
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
        return TrackAllInstructions(*optimizer);
    }

    const CFlowGraph& Graph() const { return *optimizer->GetFirstFunctionRecord()->GetFlowGraph(); }

    CTestTarget target;
    CTestTranslator translator{target, 8, false};
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
};

/// A program in SSA form: plain instructions and stores, each result in a register of its own, reading earlier results or
/// the inputs r40 to r43, with an if around part of it when asked.
std::string GenerateProgram(uint32_t seed, bool hasBranch)
{
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(random); };
    uint32_t defined = 0;
    const auto source = [&]() {
        const uint32_t choice = pick(defined + 4);
        return " r" + std::to_string(choice < defined ? 1 + choice : 40 + choice - defined);
    };
    std::string text;
    const uint32_t count = 6 + pick(20);
    const uint32_t branchAt = hasBranch ? count / 3 : count;
    const uint32_t joinAt = hasBranch ? 2 * count / 3 : count;
    for (uint32_t line = 0; line < count; ++line)
    {
        if (line == branchAt)
            text += "if L1" + source() + " ; ";
        if (line == joinAt)
            text += "L1: ; endif ; ";
        if (pick(5) == 0)
            text += "store" + source() + " ; ";
        else
        {
            std::string instruction = "r" + std::to_string(defined + 1) + " =";
            for (uint32_t sourceCount = pick(3); sourceCount > 0; --sourceCount)
                instruction += source();
            text += instruction + " ; ";
            ++defined;
        }
    }
    return text;
}

/// The instructions of the program that are dead the slow way: repeatedly, an instruction with a result and no side effect
/// whose registers no remaining instruction anywhere reads, until none is left.
std::set<const CIRInstruction*> FindDeadInstructions(const CFlowGraph& graph)
{
    std::vector<const CIRInstruction*> all;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
            all.push_back(&instruction);
    }
    std::set<const CIRInstruction*> dead;
    for (bool isChanged = true; isChanged;)
    {
        isChanged = false;
        for (const CIRInstruction* candidate : all)
        {
            if (dead.contains(candidate) || candidate->GetDestinationSlotCount() == 0 || candidate->HasSideEffects())
                continue;
            bool isRead = false;
            for (const CIRInstruction* reader : all)
            {
                if (dead.contains(reader))
                    continue;
                for (const SIROperand& source : reader->SourceSlots())
                {
                    for (const SIROperand& destination : candidate->DestinationSlots())
                        isRead = isRead || (source.IsPresent() && !source.IsImmediate() && destination.IsPresent() &&
                                            source.Register() == destination.Register());
                }
            }
            if (!isRead)
            {
                dead.insert(candidate);
                isChanged = true;
            }
        }
    }
    return dead;
}

std::set<const CIRInstruction*> ListInstructions(const CFlowGraph& graph)
{
    std::set<const CIRInstruction*> instructions;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
            instructions.insert(&instruction);
    }
    return instructions;
}

struct SCleanupRun
{
    std::set<const CIRInstruction*> before;
    std::set<const CIRInstruction*> dead;
    std::set<const CIRInstruction*> after;
    /// Keep the removed instructions' memory from being reused while the sets still name it.
    std::vector<CIRInstructionRef> keep;
};

/// Removes dead code `passes` times.
void RunCleanup(const std::string& text, uint32_t passes, SCleanupRun& run)
{
    STrackedProgram program;
    ASSERT_TRUE(program.Build(text).Succeeded());
    COptimizer& optimizer = *program.optimizer;
    const CFlowGraph& graph = program.Graph();
    run.before = ListInstructions(graph);
    run.dead = FindDeadInstructions(graph);
    for (const CIRInstruction* instruction : run.before)
        run.keep.emplace_back(const_cast<CIRInstruction*>(instruction));

    uint32_t runs = 0;
    optimizer.Features().Set(PROGRAM_FEATURE::LAST_PASS_CHANGED);
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        // What the pipeline goes by when it passes over a clean-up that would find the same program.
        const size_t count = ListInstructions(graph).size();
        bool hasRemoved = false;
        ASSERT_TRUE(RunCleanupPair(optimizer, runs, hasRemoved).Succeeded());
        EXPECT_EQ(hasRemoved, ListInstructions(graph).size() != count);
    }
    EXPECT_EQ(runs, passes);
    // The clean-up counts no change, so the flag that the last pass left is cleared.
    EXPECT_FALSE(optimizer.Features().Has(PROGRAM_FEATURE::LAST_PASS_CHANGED));
    run.after = ListInstructions(graph);
    run.keep.clear();
}

TEST(DeadCodeRemoval, RemovesInOneBlockExactlyWhatNothingReads)
{
    for (uint32_t seed = 0; seed < 200; ++seed)
    {
        SCOPED_TRACE(seed);
        const std::string text = GenerateProgram(seed, false);
        SCOPED_TRACE(text);
        SCleanupRun run;
        RunCleanup(text, 1, run);
        for (const CIRInstruction* instruction : run.before)
            EXPECT_EQ(run.after.contains(instruction), !run.dead.contains(instruction));
    }
}

TEST(DeadCodeRemoval, NeverRemovesWhatIsReadAcrossBlocksAndEndsAtTheSameProgram)
{
    for (uint32_t seed = 0; seed < 200; ++seed)
    {
        SCOPED_TRACE(seed);
        const std::string text = GenerateProgram(seed, true);
        SCOPED_TRACE(text);
        SCleanupRun once;
        RunCleanup(text, 1, once);
        for (const CIRInstruction* instruction : once.before)
        {
            EXPECT_TRUE(once.after.contains(instruction) || once.dead.contains(instruction));
        }
        // A reader in a block cleaned later keeps its producer for one more run, never for ever.
        SCleanupRun often;
        RunCleanup(text, 4, often);
        EXPECT_EQ(often.after.size(), often.before.size() - often.dead.size());
    }
}

TEST(DeadCodeRemoval, KeepsStoresAndInstructionsWithoutResults)
{
    SCleanupRun run;
    RunCleanup("r1 = ; r2 = r1 ; store r2 ; r3 = r2 ; store", 1, run);
    // Only the last instruction that writes a register is dead: its result is never read.
    EXPECT_EQ(run.before.size() - run.after.size(), 1u);
    EXPECT_EQ(run.dead.size(), 1u);
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// The first instruction with an operand among `slots` (its destinations or its sources) that names the register; null
/// when there is none.
template <class Slots>
CIRInstruction* FindInstructionWith(const CFlowGraph& graph, uint32_t number, Slots slots)
{
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& operand : slots(instruction))
            {
                if (operand.IsRegister(number))
                    return &instruction;
            }
        }
    }
    return nullptr;
}

/// The instruction that writes the register, a flag among them.
CIRInstruction* FindWriter(const CFlowGraph& graph, uint32_t number)
{
    return FindInstructionWith(graph, number, [](CIRInstruction& instruction) { return instruction.DestinationSlots(); });
}

CIRInstruction* FindReader(const CFlowGraph& graph, uint32_t number)
{
    return FindInstructionWith(graph, number, [](CIRInstruction& instruction) { return instruction.SourceSlots(); });
}

/// A change between two clean-ups that leaves the writer of `deadRegister` dead where the first clean-up found it live, or
/// first makes it; the second clean-up has to walk its block, which the first left unmarked.
struct SLaterDeath
{
    const char* name;
    std::function<void(COptimizer&, const CFlowGraph&)> setUp;
    std::function<void(COptimizer&, const CFlowGraph&)> change;
    uint32_t deadRegister;
};

TEST(DeadCodeRemoval, WalksAgainEveryBlockWhereAnInstructionMayHaveDiedSinceItsLastWalk)
{
    // r2 is written in the first block and read in the second alone, r3 is never read, and in the loop r5 is read only by
    // r6, which comes before it: the walk that removes r6 has passed r5 already.
    // r7 is written twice, in the if and after it; the chains know only the later writer.
    constexpr const char* cText = "r1 = r40 ; r2 = r1 ; r3 = r40 ; if L1 r41 ; store r2 ; r7 = r1 ; L1: ; endif ; r7 = r40 ; "
                                  "store r7 ; loop ; L2: ; r6 = r5 ; r5 = r1 ; break_if L3 r41 ; endloop L2 ; L3: ; store r1";
    const auto none = [](COptimizer&, const CFlowGraph&) {};
    const auto markEffect = [](COptimizer&, const CFlowGraph& graph) {
        FindWriter(graph, 3)->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
    };
    const std::vector<SLaterDeath> cases = {
        {"its reader reads an immediate instead", none,
         [](COptimizer& optimizer, const CFlowGraph& graph) {
             FindReader(graph, 2)->ReplaceSourceWithImmediate(0, 0, &optimizer.Chains());
         },
         2},
        {"its reader is removed", none,
         [](COptimizer&, const CFlowGraph& graph) {
             CIRInstruction& reader = *FindReader(graph, 2);
             CBasicBlock& block = *reader.Block();
             block.RemoveInstruction(CPass::FindInstructionPosition(block, reader));
         },
         2},
        {"the reader of a register that two instructions write is removed", none,
         [](COptimizer&, const CFlowGraph& graph) {
             CIRInstruction& reader = *FindReader(graph, 7);
             CBasicBlock& block = *reader.Block();
             block.RemoveInstruction(CPass::FindInstructionPosition(block, reader));
         },
         7},
        {"its reader is edited in the chains to read another register", none,
         [](COptimizer& optimizer, const CFlowGraph& graph) {
             CIRInstruction& reader = *FindReader(graph, 2);
             ASSERT_TRUE(
                 EditRecordedInstruction(reader, optimizer.Chains(), [&] { reader.Source(0).SetRegister(1); }).Succeeded());
         },
         2},
        {"its readers move to another register", none,
         [](COptimizer& optimizer, const CFlowGraph&) { ASSERT_TRUE(optimizer.Chains().ReplaceAllUses(2, 1).Succeeded()); }, 2},
        {"it loses its side effect", markEffect,
         [](COptimizer&, const CFlowGraph& graph) { FindWriter(graph, 3)->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS, false); }, 3},
        {"it is marked removed", none, [](COptimizer&, const CFlowGraph& graph) { FindWriter(graph, 1)->MarkRemoved(); }, 1},
        {"it is inserted", none,
         [](COptimizer&, const CFlowGraph& graph) {
             CIRInstruction& reader = *FindReader(graph, 2);
             CBasicBlock& block = *reader.Block();
             ASSERT_TRUE(
                 block.InsertMoveBefore(8, 1, {}, IR_TYPE::F32, 9, 1, CPass::FindInstructionPosition(block, reader)).Succeeded());
         },
         9},
        {"it is given an unread register", none,
         [](COptimizer& optimizer, const CFlowGraph& graph) {
             CIRInstruction& writer = *FindWriter(graph, 2);
             writer.SetDestinationRegister(0, 50);
             ASSERT_TRUE(optimizer.Chains().SetDefinition(50, &writer).Succeeded());
         },
         50},
        {"it is renamed in place to a register that nothing reads", none,
         [](COptimizer&, const CFlowGraph& graph) { FindWriter(graph, 2)->SetDestinationRegister(0, 50); }, 50},
        {"the chains are rebuilt without its reader", none,
         [](COptimizer& optimizer, const CFlowGraph& graph) {
             FindReader(graph, 2)->Source(0).SetRegister(1);
             ASSERT_TRUE(optimizer.Chains().Reset(64).Succeeded());
             ASSERT_TRUE(TrackAllInstructions(optimizer).Succeeded());
         },
         2},
        {"the walk removed its reader after passing it", none, none, 5},
    };
    for (const SLaterDeath& death : cases)
    {
        SCOPED_TRACE(death.name);
        STrackedProgram program;
        ASSERT_TRUE(program.Build(cText).Succeeded());
        COptimizer& optimizer = *program.optimizer;
        const CFlowGraph& graph = program.Graph();
        death.setUp(optimizer, graph);
        uint32_t runs = 0;
        ASSERT_TRUE(RunCleanupPair(optimizer, runs).Succeeded());
        death.change(optimizer, graph);
        ASSERT_NE(FindWriter(graph, death.deadRegister), nullptr);
        ASSERT_TRUE(RunCleanupPair(optimizer, runs).Succeeded());
        EXPECT_EQ(FindWriter(graph, death.deadRegister), nullptr);
        // What is left is live: a further clean-up finds nothing.
        bool hasRemoved = true;
        ASSERT_TRUE(RunCleanupPair(optimizer, runs, hasRemoved).Succeeded());
        EXPECT_FALSE(hasRemoved);
    }
}

TEST(DeadCodeRemoval, AnEditOfAReaderThatKeepsItsRegistersMarksNoBlock)
{
    // The store in the if is the only reader of r2, which the first block writes; the loop's r6 reads r5 and r1, and r5 is
    // written after it.
    STrackedProgram program;
    ASSERT_TRUE(program
                    .Build("r1 = r40 ; r2 = r1 ; if L1 r41 ; store r2 ; L1: ; endif ; "
                           "loop ; L2: ; r6 = r5 r1 ; r5 = r1 ; store r6 ; break_if L3 r41 ; endloop L2 ; L3: ; store r1")
                    .Succeeded());
    COptimizer& optimizer = *program.optimizer;
    const CFlowGraph& graph = program.Graph();
    uint32_t runs = 0;
    ASSERT_TRUE(RunCleanupPair(optimizer, runs).Succeeded());
    const auto markedBlocks = [&] {
        std::vector<uint32_t> marked;
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            if (block->MayHoldDeadCode())
                marked.push_back(block->Id());
        }
        return marked;
    };
    ASSERT_EQ(markedBlocks(), std::vector<uint32_t>{});
    // One reads its register through another view, the other reads its two in the other order.
    CIRInstruction& store = *FindReader(graph, 2);
    ASSERT_TRUE(
        EditRecordedInstruction(store, optimizer.Chains(), [&] { store.SetSourceReplicated(0, 2, 1, true); }).Succeeded());
    CIRInstruction& loopReader = *FindWriter(graph, 6);
    ASSERT_TRUE(EditRecordedInstruction(loopReader, optimizer.Chains(), [&] {
                    const SIROperand first = loopReader.Source(0);
                    loopReader.Source(0) = loopReader.Source(1);
                    loopReader.Source(1) = first;
                    return ErrorCode::Ok();
                }).Succeeded());
    EXPECT_EQ(markedBlocks(), std::vector<uint32_t>{});
    bool hasRemoved = true;
    ASSERT_TRUE(RunCleanupPair(optimizer, runs, hasRemoved).Succeeded());
    EXPECT_FALSE(hasRemoved);
    EXPECT_NE(FindWriter(graph, 2), nullptr);
    EXPECT_NE(FindWriter(graph, 5), nullptr);
}

TEST(DeadCodeRemoval, AnEditOfAReaderMarksTheBlocksOfTheRegistersItReadsNoMore)
{
    // Seventeen registers, the last written in the if, are read by the store after it: more than an edit holds back.
    std::string wide;
    std::string wideReads;
    for (uint32_t number = 1; number <= 17; ++number)
    {
        wide += (number == 17 ? "if L1 r41 ; r" : "r") + std::to_string(number) + " = r40 ; ";
        wideReads += " r" + std::to_string(number);
    }
    wide += "L1: ; endif ; store" + wideReads;
    const auto readNoMore = [](uint32_t slot) {
        return [slot](CIRInstruction& reader) { reader.SourceSlots()[slot].SetRegister(40); };
    };
    struct SCase
    {
        const char* name;
        std::string text;
        uint32_t readRegister;
        std::function<void(CIRInstruction&)> edit;
        std::vector<uint32_t> dead;
        std::vector<uint32_t> live;
    };
    const SCase cases[] = {
        {"the last of seventeen registers", wide, 17, readNoMore(16), {17}, {1, 16}},
        {"the first of seventeen registers", wide, 17, readNoMore(0), {1}, {2, 17}},
        {"every one of seventeen registers",
         wide,
         17,
         [](CIRInstruction& reader) {
             for (SIROperand& source : reader.SourceSlots())
                 source.SetRegister(40);
         },
         {1, 16, 17},
         {}},
        {"a flag, where the reader keeps its register",
         "r1 = r40 ; f20 = r1 ; f21 = r1 ; if L1 r41 ; r6 = r1 f20 ; store r6 ; L1: ; endif ; store r1 f21",
         20,
         [](CIRInstruction& reader) { reader.FlagSource().SetRegister(21); },
         {20},
         {1, 21}},
        {"one of two registers in a loop, written after its reader",
         "r1 = r40 ; loop ; L2: ; r6 = r5 r1 ; r5 = r1 ; store r6 ; break_if L3 r41 ; endloop L2 ; L3: ; store r1",
         5,
         [](CIRInstruction& reader) { reader.Source(0).SetRegister(1); },
         {5},
         {1, 6}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        STrackedProgram program;
        ASSERT_TRUE(program.Build(test.text).Succeeded());
        COptimizer& optimizer = *program.optimizer;
        const CFlowGraph& graph = program.Graph();
        uint32_t runs = 0;
        ASSERT_TRUE(RunCleanupPair(optimizer, runs).Succeeded());
        CIRInstruction& reader = *FindReader(graph, test.readRegister);
        ASSERT_TRUE(EditRecordedInstruction(reader, optimizer.Chains(), [&] { test.edit(reader); }).Succeeded());
        ASSERT_TRUE(RunCleanupPair(optimizer, runs).Succeeded());
        for (const uint32_t number : test.dead)
            EXPECT_EQ(FindWriter(graph, number), nullptr) << "r" << number;
        for (const uint32_t number : test.live)
            EXPECT_NE(FindWriter(graph, number), nullptr) << "r" << number;
    }
}

TEST(DeadCodeRemoval, LeavesMarkedOnlyTheBlocksWhereItsWalkLeftDeadCode)
{
    struct SCase
    {
        const char* name;
        const char* text;
        uint32_t markedBlocks;
    };
    // In the loops r5 or f5 is read only by r6, which comes before it: removing r6 leaves its producer dead behind the walk,
    // unless that producer has another result that is read.
    const SCase cases[] = {
        {"a chain of removals in one block", "r1 = r40 ; r2 = r1 ; r3 = r2 ; r4 = r3 ; store r1", 0},
        {"removals whose producers lie in another block", "r1 = r40 ; r2 = r1 ; if L1 r41 ; r3 = r2 ; store r1 ; L1: ; endif", 0},
        {"a value carried round a loop",
         "r1 = r40 ; loop ; L2: ; r6 = r5 ; r5 = r1 ; break_if L3 r41 ; endloop L2 ; L3: ; store r1", 1},
        {"a flag carried round a loop",
         "r1 = r40 ; loop ; L2: ; r6 = r1 f5 ; f5 = r1 ; break_if L3 r41 ; endloop L2 ; L3: ; store r1", 1},
        {"a value carried round a loop from a producer whose other result is read",
         "r1 = r40 ; loop ; L2: ; r6 = r5 ; r5 r7 = r1 ; store r7 ; break_if L3 r41 ; endloop L2 ; L3: ; store r1", 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        STrackedProgram program;
        ASSERT_TRUE(program.Build(test.text).Succeeded());
        COptimizer& optimizer = *program.optimizer;
        const CFlowGraph& graph = program.Graph();
        uint32_t runs = 0;
        bool hasRemoved = false;
        ASSERT_TRUE(RunCleanupPair(optimizer, runs, hasRemoved).Succeeded());
        ASSERT_TRUE(hasRemoved);
        const std::set<const CIRInstruction*> dead = FindDeadInstructions(graph);
        uint32_t marked = 0;
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            bool holdsDeadCode = false;
            for (const CIRInstruction& instruction : block->Instructions())
                holdsDeadCode = holdsDeadCode || dead.contains(&instruction);
            EXPECT_EQ(block->MayHoldDeadCode(), holdsDeadCode) << "block " << block->Id();
            marked += block->MayHoldDeadCode();
        }
        EXPECT_EQ(marked, test.markedBlocks);
    }
}

TEST(DeadCodeRemoval, RemovesTheDeclarationsThatNothingReadsButTheThreadHeader)
{
    STrackedProgram program;
    ASSERT_TRUE(program.Build("r1 = r30 ; store r1").Succeeded());
    COptimizer& optimizer = *program.optimizer;
    ASSERT_TRUE(program.map->CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, 31, 0, 0).Succeeded());
    ASSERT_TRUE(program.map->CreateRegisterDeclaration(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 1, 30, 0, 0).Succeeded());
    ASSERT_TRUE(program.map->CreateRegisterDeclaration(PAYLOAD_USAGE::ATTRIBUTE_INPUT, 1, 32, 0, 1).Succeeded());
    ASSERT_TRUE(program.map->CreateRegisterDeclaration(PAYLOAD_USAGE::PIXEL_DEPTH, 1, 33, 0, 0).Succeeded());
    uint32_t runs = 0;
    bool hasRemoved = false;
    ASSERT_TRUE(RunCleanupPair(optimizer, runs, hasRemoved).Succeeded());
    // Declarations count as removed, too.
    EXPECT_TRUE(hasRemoved);
    ASSERT_TRUE(RunCleanupPair(optimizer, runs, hasRemoved).Succeeded());
    EXPECT_FALSE(hasRemoved);
    std::vector<uint32_t> kept;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : optimizer.Declarations())
        kept.push_back(declaration->Destination(0).Register());
    EXPECT_EQ(kept, (std::vector<uint32_t>{31, 30}));
}

} // namespace
} // namespace TARN
