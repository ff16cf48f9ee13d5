#include "ir/builder.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "ir/read_destinations.h"
#include "optimizer/analysis/liveness/liveness_pass.h"

#include "optimizer/passes/lanes/divergence_analysis.h"
#include "optimizer/passes/ssa/call_move_widening.h"
#include "optimizer/passes/ssa/phi_lowering.h"
#include "optimizer/passes/ssa/phi_pruning.h"
#include "optimizer/passes/ssa/ssa_construction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/random_ir_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace TARN
{
namespace
{

constexpr uint32_t g_cRegisterCount = 12;
constexpr uint32_t g_cSubroutineIds[] = {3, 4};

/// A random program: the main program and, for odd seeds, two subroutines that the others may call.
struct SRandomProgram
{
    explicit SRandomProgram(uint32_t seed)
    {
        const bool hasCalls = seed % 2 == 1;
        std::vector<uint32_t> mainCallees;
        if (hasCalls)
            mainCallees.assign(std::begin(g_cSubroutineIds), std::end(g_cSubroutineIds));
        texts.push_back(CRandomIRProgram(seed, g_cRegisterCount, mainCallees).Generate());
        ir.AddFunction(texts.back());
        if (hasCalls)
        {
            // The second subroutine may be called from the first, never the other way round.
            texts.push_back(CRandomIRProgram(seed * 31, g_cRegisterCount, {4}).GenerateSubroutine());
            ir.AddFunction(texts.back(), 3);
            texts.push_back(CRandomIRProgram(seed * 57, g_cRegisterCount).GenerateSubroutine());
            ir.AddFunction(texts.back(), 4);
        }
    }

    SPassContext Context() { return {ir.program, *ir.chains, registers, ir.pool, ir.target.GetPlatform()}; }

    std::vector<std::string> texts;
    CIRProgram ir;
    CRegisterNumbering registers;
};

std::vector<CFlowGraph*> Graphs(CIRProgram& ir)
{
    std::vector<CFlowGraph*> graphs;
    for (const CRefPtr<CFunctionRecord>& record : ir.program.FunctionRecords())
        graphs.push_back(record->GetFlowGraph());
    return graphs;
}

/// Liveness as the pipeline runs it before construction, with the summaries of every function closed over its callees.
ErrorCode RunLiveness(CIRProgram& ir)
{
    for (CFlowGraph* graph : Graphs(ir))
        TARN_TRY(graph->ComputeDominators());
    CLivenessPass liveness(ir.program, 1, false);
    return liveness.Run(g_cRegisterCount, {.computesTransitiveSummaries = true});
}

/// Dominators again, the slow way: a fixed point of sets over the predecessors.
std::map<const CBasicBlock*, std::set<const CBasicBlock*>> SlowDominators(const CFlowGraph& graph)
{
    std::map<const CBasicBlock*, std::set<const CBasicBlock*>> dominators;
    std::set<const CBasicBlock*> all;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        all.insert(block.Get());
    for (const CBasicBlock* block : all)
        dominators[block] = block == graph.GetEntry() ? std::set<const CBasicBlock*>{block} : all;
    for (bool changed = true; changed;)
    {
        changed = false;
        for (const CBasicBlock* block : all)
        {
            if (block == graph.GetEntry())
                continue;
            std::set<const CBasicBlock*> meet = all;
            for (const CBasicBlock* predecessor : block->Links().predecessors)
            {
                std::set<const CBasicBlock*> kept;
                for (const CBasicBlock* each : meet)
                {
                    if (dominators[predecessor].contains(each))
                        kept.insert(each);
                }
                meet = kept;
            }
            meet.insert(block);
            if (meet != dominators[block])
            {
                dominators[block] = meet;
                changed = true;
            }
        }
    }
    return dominators;
}

struct SDefinitionSite
{
    const CBasicBlock* block = nullptr;
    uint32_t position = 0;
    const CFlowGraph* graph = nullptr;
};

/// Checks single assignment: one writer for each register, and a definition that dominates each read, the end of the
/// predecessor for a phi's source. Reads across functions (the entry phis of a subroutine, the results of a call) need only
/// a definition.
void ExpectSingleAssignment(CIRProgram& ir)
{
    std::map<uint32_t, SDefinitionSite> definitions;
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            uint32_t position = 0;
            for (const CIRInstruction& instruction : block->Instructions())
            {
                for (const SIROperand& destination : instruction.DestinationSlots())
                {
                    if (!destination.IsPresent())
                        continue;
                    EXPECT_FALSE(definitions.contains(destination.Register()))
                        << "r" << destination.Register() << " is written twice";
                    definitions[destination.Register()] = {block.Get(), position, graph};
                }
                ++position;
            }
        }
    }
    for (CFlowGraph* graph : Graphs(ir))
    {
        const auto dominators = SlowDominators(*graph);
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            uint32_t position = 0;
            for (const CIRInstruction& instruction : block->Instructions())
            {
                const bool isPhi = IsPhiOpcode(instruction.Opcode());
                const bool isEntryPhi = isPhi && block.Get() == graph->GetEntry();
                if (isPhi && !isEntryPhi)
                {
                    EXPECT_EQ(instruction.GetSourceSlotCount(), block->GetPredecessorCount()) << "a phi for each edge";
                }
                for (uint32_t slot = 0; slot < instruction.GetSourceSlotCount(); ++slot)
                {
                    const SIROperand& source = instruction.SourceSlots()[slot];
                    if (!source.IsPresent())
                        continue;
                    const auto found = definitions.find(source.Register());
                    ASSERT_NE(found, definitions.end()) << "r" << source.Register() << " is read without a definition";
                    const SDefinitionSite& site = found->second;
                    if (site.graph != graph || isEntryPhi)
                        continue;
                    if (isPhi)
                    {
                        const CBasicBlock* predecessor = block->GetPredecessor(slot);
                        EXPECT_TRUE(dominators.at(predecessor).contains(site.block))
                            << "r" << source.Register() << " does not reach the end of edge " << slot;
                    }
                    else if (site.block == block.Get())
                    {
                        EXPECT_LT(site.position, position) << "r" << source.Register() << " is read before it is written";
                    }
                    else
                    {
                        EXPECT_TRUE(dominators.at(block.Get()).contains(site.block))
                            << "the definition of r" << source.Register() << " does not dominate its reader";
                    }
                }
                ++position;
            }
        }
    }
}

/// The phis whose value something other than a phi needs, and that some real definition feeds.
std::set<const CIRInstruction*> NeededPhis(CIRProgram& ir)
{
    std::map<uint32_t, const CIRInstruction*> phiOf;
    std::vector<const CIRInstruction*> phis;
    std::map<uint32_t, bool> isRealDefinition;
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                for (const SIROperand& destination : instruction.DestinationSlots())
                {
                    if (!destination.IsPresent())
                        continue;
                    if (IsPhiOpcode(instruction.Opcode()))
                        phiOf[destination.Register()] = &instruction;
                    isRealDefinition[destination.Register()] =
                        !IsPhiOpcode(instruction.Opcode()) && !IsUndefOpcode(instruction.Opcode());
                }
                if (IsPhiOpcode(instruction.Opcode()))
                    phis.push_back(&instruction);
            }
        }
    }
    std::set<const CIRInstruction*> read;
    std::set<const CIRInstruction*> fed;
    for (bool changed = true; changed;)
    {
        changed = false;
        for (CFlowGraph* graph : Graphs(ir))
        {
            for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
            {
                for (const CIRInstruction& instruction : block->Instructions())
                {
                    const bool isPhi = IsPhiOpcode(instruction.Opcode());
                    for (const SIROperand& source : instruction.SourceSlots())
                    {
                        const auto phi = phiOf.find(source.Register());
                        if (!source.IsPresent() || phi == phiOf.end())
                            continue;
                        if ((!isPhi || read.contains(&instruction)) && read.insert(phi->second).second)
                            changed = true;
                    }
                }
            }
        }
        for (const CIRInstruction* phi : phis)
        {
            for (const SIROperand& source : phi->SourceSlots())
            {
                const auto feeder = phiOf.find(source.Register());
                const bool feeds = isRealDefinition[source.Register()] || (feeder != phiOf.end() && fed.contains(feeder->second));
                if (source.IsPresent() && feeds && fed.insert(phi).second)
                    changed = true;
            }
        }
    }
    std::set<const CIRInstruction*> needed;
    for (const CIRInstruction* phi : phis)
    {
        if (read.contains(phi) && fed.contains(phi))
            needed.insert(phi);
    }
    return needed;
}

std::set<const CIRInstruction*> Phis(CIRProgram& ir)
{
    std::set<const CIRInstruction*> phis;
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (IsPhiOpcode(instruction.Opcode()))
                    phis.insert(&instruction);
            }
        }
    }
    return phis;
}

class RandomSsaPrograms : public testing::TestWithParam<uint32_t>
{
};

TEST_P(RandomSsaPrograms, ConstructionGivesSingleAssignmentAndPruningKeepsEveryNeededPhi)
{
    SRandomProgram random(GetParam());
    SCOPED_TRACE(random.texts[0]);
    CIRProgram& ir = random.ir;
    ASSERT_TRUE(ir.status.Succeeded());
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    const bool isOneBlock = ir.program.FunctionRecords().Size() == 1 && Graphs(ir)[0]->GetBlockCount() == 1;
    CSsaConstructionPass construction(random.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, isOneBlock).Succeeded());
    ExpectSingleAssignment(ir);

    const std::set<const CIRInstruction*> needed = NeededPhis(ir);
    CPhiPruningPass pruning(random.Context(), false);
    ASSERT_TRUE(pruning.Run().Succeeded());
    const std::set<const CIRInstruction*> left = Phis(ir);
    for (const CIRInstruction* phi : needed)
        EXPECT_TRUE(left.contains(phi)) << "a phi that a real value feeds and an instruction reads was removed";
    ExpectSingleAssignment(ir);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSsaPrograms, testing::Range(1u, 81u));

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

struct SPhiCase
{
    const char* name;
    const char* main;
    const char* subroutine; ///< id 3, or null
    /// The phis of the main program after construction, by block index and their variable registers.
    const char* phis;
};

std::string PhiText(CIRProgram& ir)
{
    std::string text;
    const CFlowGraph& graph = *ir.program.FunctionRecords()[0]->GetFlowGraph();
    for (uint32_t index = 0; index < graph.GetBlockCount(); ++index)
    {
        for (const CIRInstruction& instruction : graph.GetBlock(index)->Instructions())
        {
            if (IsPhiOpcode(instruction.Opcode()))
                text += "B" + std::to_string(index) + ":r" +
                        std::to_string(static_cast<const CIRSubroutineMarkerInstruction&>(instruction).GetMergedRegister()) +
                        "/" + std::to_string(instruction.GetSourceSlotCount()) + " ";
        }
    }
    return text;
}

const SPhiCase g_cPhiCases[] = {
    {"DefinedBeforeTheDiamondOnly", "r1 = ; r2 = ; if L1 r1 ; store r1 ; L1: ; endif ; store r2", nullptr, ""},
    {"DefinedInOneArm", "r1 = ; r2 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2", nullptr, "B2:r2/2 "},
    {"DeadAtTheJoin", "r1 = ; r2 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r1", nullptr, ""},
    {"LoopCarried", "r1 = ; loop ; L1: ; r1 = r1 ; break_if L2 r1 ; endloop L1 ; L2: ; store r1", nullptr, "B1:r1/2 "},
    {"ChangedByACallInOneArm", "r1 = ; r5 = ; if L1 r1 ; call 3 ; L1: ; endif ; store r5", "r5 = ; ret", "B2:r5/2 "},
};

class PhiPlacement : public testing::TestWithParam<SPhiCase>
{
};

TEST_P(PhiPlacement, PhisGoWhereDefinitionsMeetAndTheRegisterIsLive)
{
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    ir.AddFunction(GetParam().main);
    if (GetParam().subroutine)
        ir.AddFunction(GetParam().subroutine, 3);
    ASSERT_TRUE(ir.status.Succeeded());
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    CSsaConstructionPass construction(unused.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, false).Succeeded());
    EXPECT_EQ(PhiText(ir), GetParam().phis);
    ExpectSingleAssignment(ir);
}

INSTANTIATE_TEST_SUITE_P(Programs, PhiPlacement, testing::ValuesIn(g_cPhiCases),
                         [](const testing::TestParamInfo<SPhiCase>& each) { return std::string(each.param.name); });

// A subroutine's result takes one fixed number at each of its calls. A copy of it made between two calls keeps what the
// first call gave; folded, the read after the second call would take what that call wrote instead.
TEST(SsaConstruction, ACopyOfACallsResultOutlivesTheNextCall)
{
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    CFunctionRecord& main = ir.AddFunction("call 3 ; r1 = #1 ; call 3 ; store r4 ; store r5");
    ir.AddFunction("r5 = r1 ; ret", 3);
    ASSERT_TRUE(ir.status.Succeeded());
    // r4 = r5 between the calls, where the load of r1 stands.
    std::vector<const CIRInstruction*> stores;
    CRefPtr<CIRDataMovementInstructionLoomA> copy;
    for (const CRefPtr<CBasicBlock>& block : main.GetFlowGraph()->Blocks())
    {
        for (CIRPosition position = block->begin(); position != block->end(); ++position)
        {
            if (position->Opcode() == IR_OPCODE::MOV_IMM)
            {
                ASSERT_TRUE(CIRBuilder(*block).Before(position).Copy(IRRegister(4), IRRegister(5), &copy).Succeeded());
            }
            if (position->GetDestinationCount() == 0 && position->Opcode() == IR_OPCODE::ADD_I32)
                stores.push_back(&*position);
        }
    }
    ASSERT_TRUE(copy);
    ASSERT_EQ(stores.size(), 2u);
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    CSsaConstructionPass construction(unused.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, false).Succeeded());

    EXPECT_FALSE(copy->IsRemoved());
    EXPECT_EQ(stores[0]->Source(0).Register(), copy->Destination(0).Register());
    EXPECT_NE(stores[0]->Source(0).Register(), stores[1]->Source(0).Register());
}

struct SMergingCopyCase
{
    const char* name;
    /// The copy goes before the last instruction of the first block; the last instruction of the program reads r2.
    const char* main;
    bool isSingleBlock;
};

const SMergingCopyCase g_cMergingCopyCases[] = {
    {"OneBlock", "r1 = ; r2 = ; store r2", true},
    {"BeforeABranch", "r1 = ; r2 = ; if L1 r1 ; r4 = r2 ; L1: ; endif ; store r2", false},
};

class MergingCopies : public testing::TestWithParam<SMergingCopyCase>
{
};

// A copy that writes some channels keeps the old value in the others, which it reads through its tied source: it must stay.
TEST_P(MergingCopies, ACopyOfSomeChannelsIsRenamedNotFolded)
{
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    CFunctionRecord& main = ir.AddFunction(GetParam().main);
    ASSERT_TRUE(ir.status.Succeeded());
    CFlowGraph& graph = *main.GetFlowGraph();
    CBasicBlock& first = *graph.GetBlock(0);
    CRefPtr<CIRDataMovementInstructionLoomA> copy;
    ASSERT_TRUE(CIRBuilder(first).Before(--first.end()).Copy(IRRegister(2), IRRegister(1), &copy).Succeeded());
    copy->Destination(0).SetWriteMask(0x3);
    copy->AppendImplicitDestinationReads();
    ASSERT_NE(copy->GetTiedSourceCount(), 0u);
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    CSsaConstructionPass construction(unused.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, GetParam().isSingleBlock).Succeeded());

    EXPECT_FALSE(copy->IsRemoved());
    EXPECT_EQ(copy->Block(), &first);
    const CIRInstruction& store = *--graph.GetBlock(graph.GetBlockCount() - 1)->end();
    EXPECT_EQ(store.Source(0).Register(), copy->Destination(0).Register());
    EXPECT_NE(copy->Destination(0).Register(), copy->Source(0).Register());
    // The kept channels come from the value that r2 had before the copy.
    const CIRInstruction* kept = ir.chains->GetDefinition(copy->SourceSlots().back().Register());
    EXPECT_TRUE(kept && kept != copy.Get() && kept->Block() == &first);
}

INSTANTIATE_TEST_SUITE_P(Programs, MergingCopies, testing::ValuesIn(g_cMergingCopyCases),
                         [](const testing::TestParamInfo<SMergingCopyCase>& each) { return std::string(each.param.name); });

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// Refuses the allocations after the program is built one at a time, until the passes need no more; each refusal must give
/// status 4 and leak nothing. `passes` runs on a fresh program each time.
template <class Passes>
void RefuseEachPassAllocation(uint32_t seed, Passes passes)
{
    uint64_t buildAttempts = 0;
    {
        Test::CAllocationWatch watch;
        SRandomProgram program(seed);
        buildAttempts = watch.Attempts();
    }
    for (uint64_t permitted = buildAttempts;; ++permitted)
    {
        SCOPED_TRACE(testing::Message() << "refusing allocation " << permitted);
        Test::CAllocationWatch watch;
        watch.FailAfter(permitted);
        ErrorCode status = ErrorCode::Ok();
        {
            SRandomProgram program(seed);
            status = passes(program);
        }
        ASSERT_EQ(watch.LiveBlocks(), 0) << "memory was leaked";
        if (watch.HasFailed())
        {
            ASSERT_EQ(status.word, ErrorCode::OutOfMemory().word);
            continue;
        }
        ASSERT_TRUE(status.Succeeded());
        EXPECT_GT(permitted, buildAttempts) << "the passes allocate";
        return;
    }
}

class RefusedAllocations : public testing::TestWithParam<uint32_t>
{
};

TEST_P(RefusedAllocations, EachRefusalInConstructionPruningAndMarkerCopiesGivesStatusFourAndLeaksNothing)
{
    RefuseEachPassAllocation(GetParam(), [](SRandomProgram& random) {
        TARN_TRY(random.ir.status);
        TARN_TRY(RunLiveness(random.ir));
        CSsaConstructionPass construction(random.Context());
        TARN_TRY(construction.Run(8, g_cRegisterCount, false));
        CPhiPruningPass pruning(random.Context(), false);
        TARN_TRY(pruning.Run());
        CPhiLoweringPass lowering(random.Context(), 8, false);
        return lowering.Run();
    });
}

TEST_P(RefusedAllocations, EachRefusalInTheStampsAndTheWideningGivesStatusFourAndLeaksNothing)
{
    RefuseEachPassAllocation(GetParam(), [](SRandomProgram& random) {
        TARN_TRY(random.ir.status);
        TARN_TRY(RunLiveness(random.ir));
        CSsaConstructionPass construction(random.Context());
        TARN_TRY(construction.Run(8, g_cRegisterCount, false));
        for (CFlowGraph* graph : Graphs(random.ir))
            TARN_TRY(graph->ComputePostDominators());
        CDivergenceAnalysisPass stamps(random.Context(), {}, true);
        TARN_TRY(stamps.Run());
        CCallMoveWideningPass widening(random.Context());
        return widening.Run(16, true);
    });
}

INSTANTIATE_TEST_SUITE_P(Seeds, RefusedAllocations, testing::Values(3u, 8u, 13u));

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

struct SAccess
{
    const CIRInstruction* instruction;
    const CBasicBlock* block;
};

/// A source of a phi as it stood before the lowering. `isJoinsPhi`: its producer is one of the phis of the predecessor, a
/// block that closes a loop and is entered from more than one place.
struct SPhiSource
{
    const CIRInstruction* phi;
    const CBasicBlock* block;
    uint32_t slot;
    uint32_t number;
    bool isJoinsPhi;
};

/// The register sources of the phis that the lowering gives copies, with a producer.
std::vector<SPhiSource> TakePhiSources(CIRProgram& ir)
{
    std::vector<SPhiSource> sources;
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            if (block.Get() == graph->GetEntry())
                continue;
            for (const CIRInstruction* phi : block->Markers())
            {
                for (uint32_t slot = 0; slot < phi->GetSourceSlotCount(); ++slot)
                {
                    const SIROperand& source = phi->SourceSlots()[slot];
                    const CIRInstruction* producer =
                        source.IsPresent() && !source.IsImmediate() ? ir.chains->GetDefinition(source.Register()) : nullptr;
                    if (!producer)
                        continue;
                    const CBasicBlock* predecessor = block->GetPredecessor(slot);
                    const bool isJoin = predecessor->EndsWithLoopEnd() && predecessor->GetPredecessorCount() >= 2;
                    const bool isJoinsPhi = isJoin && IsPhiOpcode(producer->Opcode()) && producer->Block() == predecessor;
                    sources.push_back({phi, block.Get(), slot, source.Register(), isJoinsPhi});
                }
            }
        }
    }
    return sources;
}

/// Checks which sources the lowering left without a copy. A phi of a loop-closing join feeds a phi of the loop's head with
/// no copy: it is the last value of the loop's variable, live up to the edge. Where several phis of the head take it, one
/// alone may, or they would share one register though they differ on the other ways in; and none where a phi written
/// regardless of the mask, which keeps its sources, takes it too. Every other source of a phi that is not written that way
/// gets its copy.
void ExpectCopiesWhereTheRuleAsks(const std::vector<SPhiSource>& before)
{
    struct SReaders
    {
        uint32_t kept = 0;
        uint32_t unmasked = 0;
    };
    std::map<std::pair<const CBasicBlock*, uint32_t>, SReaders> readersOfJoinsPhis;
    for (const SPhiSource& source : before)
    {
        const bool isKept = source.phi->SourceSlots()[source.slot].Register() == source.number;
        const bool isUnmasked = source.phi->GetMarkerFlag();
        if (!source.isJoinsPhi)
        {
            EXPECT_TRUE(!isKept || isUnmasked) << "r" << source.number << " reaches source " << source.slot
                                               << " of a phi of block " << source.block->Id() << " without a copy";
            continue;
        }
        SReaders& readers = readersOfJoinsPhis[{source.block, source.number}];
        readers.kept += isKept;
        readers.unmasked += isUnmasked;
    }
    for (const auto& [key, readers] : readersOfJoinsPhis)
    {
        EXPECT_EQ(readers.kept, readers.unmasked != 0 ? readers.unmasked : 1u)
            << "phis of block " << key.first->Id() << " that take r" << key.second << " with no copy";
    }
}

/// Checks that each phi, with its result and its sources, can take one register: its result is read by one copy only, and
/// each source is a register of its own, written by a copy in the matching predecessor and read by the phi alone.
/// `before`: the phis' sources before the lowering.
void ExpectOutOfSingleAssignment(CIRProgram& ir, const std::vector<SPhiSource>& before)
{
    ExpectCopiesWhereTheRuleAsks(before);
    std::map<uint32_t, SAccess> writers;
    std::map<uint32_t, std::vector<SAccess>> readers;
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                for (const SIROperand& destination : instruction.DestinationSlots())
                {
                    if (destination.IsPresent())
                        writers[destination.Register()] = {&instruction, block.Get()};
                }
                for (const SIROperand& source : instruction.SourceSlots())
                {
                    if (source.IsPresent())
                        readers[source.Register()].push_back({&instruction, block.Get()});
                }
            }
        }
    }
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            // The entry phis of a subroutine merge its call sites. The phis of a block that closes a loop feed the phis of the
            // loop's head directly, and share their register.
            if (block.Get() == graph->GetEntry())
                continue;
            const bool closesLoop = block->EndsWithLoopEnd();
            for (const CIRInstruction& phi : block->Instructions())
            {
                if (!IsPhiOpcode(phi.Opcode()) || phi.GetMarkerFlag())
                    continue;
                const std::vector<SAccess>& results = readers[phi.DestinationSlots()[0].Register()];
                if (!closesLoop)
                {
                    ASSERT_EQ(results.size(), 1u) << "the result of a phi is read once";
                    EXPECT_TRUE(IsCopyOpcode(results[0].instruction->Opcode()) && results[0].block == block.Get());
                }
                for (uint32_t slot = 0; slot < phi.GetSourceSlotCount(); ++slot)
                {
                    const uint32_t number = phi.SourceSlots()[slot].Register();
                    const auto writer = writers.find(number);
                    ASSERT_NE(writer, writers.end());
                    // Across the edge that closes a loop, a phi of the loop's last block feeds the loop head's phi with no
                    // copy on the edge (whether it was there or a copy at that block's head became it).
                    const CBasicBlock* predecessor = block->GetPredecessor(slot);
                    const bool isLastBlocksPhi =
                        IsPhiOpcode(writer->second.instruction->Opcode()) && writer->second.block == predecessor;
                    if (isLastBlocksPhi && predecessor->EndsWithLoopEnd())
                        continue;
                    EXPECT_TRUE(IsCopyOpcode(writer->second.instruction->Opcode())) << "a copy feeds source " << slot;
                    EXPECT_EQ(writer->second.block, block->GetPredecessor(slot)) << "on edge " << slot;
                    EXPECT_EQ(readers[number].size(), 1u) << "the phi alone reads source " << slot;
                }
            }
        }
    }
}

TEST_P(RandomSsaPrograms, TheMarkerCopiesTakeTheProgramOutOfSingleAssignment)
{
    SRandomProgram random(GetParam());
    SCOPED_TRACE(random.texts[0]);
    CIRProgram& ir = random.ir;
    ASSERT_TRUE(ir.status.Succeeded());
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    const bool isOneBlock = ir.program.FunctionRecords().Size() == 1 && Graphs(ir)[0]->GetBlockCount() == 1;
    if (isOneBlock)
        GTEST_SKIP() << "a program of one block has no phis";
    CSsaConstructionPass construction(random.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, false).Succeeded());
    CPhiPruningPass pruning(random.Context(), false);
    ASSERT_TRUE(pruning.Run().Succeeded());
    const std::vector<SPhiSource> before = TakePhiSources(ir);
    CPhiLoweringPass lowering(random.Context(), 8, false);
    ASSERT_TRUE(lowering.Run().Succeeded());
    ExpectOutOfSingleAssignment(ir, before);
}

/// Whether an instruction of the block has a result, none of which the chains know a reader of, and no side effect.
bool HoldsUnreadResult(const CBasicBlock& block, const CDefUseChains& chains)
{
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.GetDestinationSlotCount() != 0 && !instruction.HasSideEffects() &&
            !HasReadDestination(instruction, chains))
            return true;
    }
    return false;
}

// The copies that the lowering places are read as soon as they are in, and what they take over stays read: every block that
// held no unread result before, as a clean-up leaves it, holds none after and is left unmarked, so that the clean-up after
// the lowering passes it by. A program with subroutines sets some values aside at its calls, which marks those blocks.
TEST_P(RandomSsaPrograms, LoweringThePhisLeavesUnmarkedEveryBlockWithoutUnreadResults)
{
    SRandomProgram random(GetParam());
    SCOPED_TRACE(random.texts[0]);
    CIRProgram& ir = random.ir;
    ASSERT_TRUE(ir.status.Succeeded());
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    if (ir.program.FunctionRecords().Size() == 1 && Graphs(ir)[0]->GetBlockCount() == 1)
        GTEST_SKIP() << "a program of one block has no phis";
    CSsaConstructionPass construction(random.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, false).Succeeded());
    CPhiPruningPass pruning(random.Context(), false);
    ASSERT_TRUE(pruning.Run().Succeeded());
    ir.chains->SetTracking(true);
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            if (!HoldsUnreadResult(*block, *ir.chains))
                block->NoteCleanUpWalk();
        }
    }
    CPhiLoweringPass lowering(random.Context(), 8, false);
    ASSERT_TRUE(lowering.Run().Succeeded());
    const bool hasCalls = ir.program.FunctionRecords().Size() > 1;
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            const bool holdsUnread = HoldsUnreadResult(*block, *ir.chains);
            if (holdsUnread || !hasCalls)
            {
                EXPECT_EQ(block->MayHoldDeadCode(), holdsUnread) << "block " << block->Id();
            }
        }
    }
}

/// Whether the clean-up's walk of the block has work: an instruction that does not know its block, one marked removed, or one
/// whose results the chains know no reader of, that leaves nothing in the accumulator and has no side effect.
bool HoldsCleanUpWork(const CBasicBlock& block, const CDefUseChains& chains)
{
    for (const CIRInstruction& instruction : block.Instructions())
    {
        if (instruction.Block() != &block || instruction.IsRemoved() ||
            (instruction.GetDestinationSlotCount() != 0 && !instruction.HasSideEffects() &&
             !HasReadDestination(instruction, chains) && !instruction.WritesAccumulator()))
            return true;
    }
    return false;
}

// Pruning turns the chains' tracking on, which begins a clean-up epoch, and looks at every instruction with the chains that
// the construction built: the blocks where the clean-up has work stay marked, and the others are left unmarked, unless a
// phi of theirs went. Without that look the clean-up after pruning would walk every block of the program.
TEST_P(RandomSsaPrograms, PruningLeavesMarkedOnlyTheBlocksWhereTheCleanUpHasWork)
{
    SRandomProgram random(GetParam());
    SCOPED_TRACE(random.texts[0]);
    CIRProgram& ir = random.ir;
    ASSERT_TRUE(ir.status.Succeeded());
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    if (ir.program.FunctionRecords().Size() == 1 && Graphs(ir)[0]->GetBlockCount() == 1)
        GTEST_SKIP() << "a program of one block has no phis";
    CSsaConstructionPass construction(random.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, false).Succeeded());
    std::set<const CBasicBlock*> withPhis;
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (IsPhiOpcode(instruction.Opcode()))
                    withPhis.insert(block.Get());
            }
        }
    }
    CPhiPruningPass pruning(random.Context(), false);
    ASSERT_TRUE(pruning.Run().Succeeded());
    ASSERT_TRUE(ir.chains->IsTracking());
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            const bool holdsWork = HoldsCleanUpWork(*block, *ir.chains);
            if (holdsWork)
            {
                EXPECT_TRUE(block->MayHoldDeadCode()) << "block " << block->Id();
            }
            else if (!withPhis.contains(block.Get()))
            {
                EXPECT_FALSE(block->MayHoldDeadCode()) << "block " << block->Id();
            }
        }
    }
}

struct SLoopClosingCase
{
    const char* name;
    const char* main;
    const char* subroutine; ///< id 3, or null
};

// Programs in single-assignment form whose loop body ends in a continue, so that the loop's last block joins two ways.
// In the first two that block keeps no phi of its own: the loop head's phi r7 takes, on the way back, a value that a phi of
// another block gives and that lives on through the loop, r5, which only its copy may hand over. In the others the last
// block's own phi r5 gives it, which the head's phi takes with no copy (of two phis of the head that take it, one).
const SLoopClosingCase g_cLoopClosingCases[] = {
    {"FedByASubroutinesEntryPhi", "r1 = ; r2 = ; call 3 ; store r1 r2",
     "phi r5 = r1 ; phi r6 = r2 ; r3 = ; loop ; L1: ; phi r7 = r6 r5 ; break_if L2 r3 ; store r5 ; if L3 r3 ; continue L4 ; "
     "L3: ; endif ; L4: ; endloop L1 ; L2: ; store r5 r7 ; ret"},
    {"FedByAPhiOfAnEarlierBlockInTheLoop",
     "r1 = ; r3 = ; loop ; L1: ; phi r7 = r1 r5 ; break_if L2 r3 ; if L5 r3 ; r8 = r3 ; L5: ; endif ; phi r5 = r7 r8 ; "
     "store r5 ; if L3 r3 ; continue L4 ; L3: ; endif ; L4: ; endloop L1 ; L2: ; store r7",
     nullptr},
    {"FedByThePhiOfTheLoopsLastBlock",
     "r1 = ; r3 = ; loop ; L1: ; phi r7 = r1 r5 ; break_if L2 r3 ; if L3 r3 ; r8 = r7 ; continue L4 ; L3: ; endif ; "
     "r9 = r7 r3 ; L4: ; phi r5 = r8 r9 ; endloop L1 ; L2: ; store r7",
     nullptr},
    {"DoUntilFedByThePhiOfTheLoopsLastBlock",
     "r1 = ; r3 = ; loop ; L1: ; phi r7 = r1 r5 ; if L3 r3 ; r8 = r7 ; continue L4 ; L3: ; endif ; r9 = r7 r3 ; L4: ; "
     "phi r5 = r8 r9 ; endloop_if L1 r5 ; L2: ; store r5",
     nullptr},
    {"TwoPhisOfTheHeadFedByOnePhiOfTheLoopsLastBlock",
     "r1 = ; r2 = ; r3 = ; loop ; L1: ; phi r7 = r1 r5 ; phi r6 = r2 r5 ; if L3 r3 ; r8 = r7 r6 ; continue L4 ; L3: ; "
     "endif ; r9 = r6 r3 ; L4: ; phi r5 = r8 r9 ; endloop_if L1 r5 ; L2: ; store r7 r6",
     nullptr},
};

class LoopClosingJoins : public testing::TestWithParam<SLoopClosingCase>
{
};

TEST_P(LoopClosingJoins, ALoopHeadsPhiTakesAPhiOfTheLoopsLastBlockWithNoCopyAndEveryOtherValueThroughOne)
{
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    ir.AddFunction(GetParam().main);
    if (GetParam().subroutine)
        ir.AddFunction(GetParam().subroutine, 3);
    ASSERT_TRUE(ir.status.Succeeded());
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                ASSERT_TRUE(instruction.RecordDefsAndUses(*ir.chains).Succeeded());
        }
    }
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    unused.registers.SetBase(g_cRegisterCount);
    const std::vector<SPhiSource> before = TakePhiSources(ir);
    CPhiLoweringPass lowering(unused.Context(), 8, false);
    ASSERT_TRUE(lowering.Run().Succeeded());
    ExpectOutOfSingleAssignment(ir, before);
}

INSTANTIATE_TEST_SUITE_P(Programs, LoopClosingJoins, testing::ValuesIn(g_cLoopClosingCases),
                         [](const testing::TestParamInfo<SLoopClosingCase>& each) { return std::string(each.param.name); });

// A value that no copy may carry (a header field, or a merge of pixel masks) shares its register with the phis that merge it. Two
// phis of a loop head that take one such value on the way in would then share a register, though the loop gives them different
// values on the way back: all but one take the value through a copy of their own, and each keeps its value of the way back.
TEST(UncopiableMerges, TwoPhisThatTakeOneUncopiableValueTakeItInRegistersOfTheirOwn)
{
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    ir.AddFunction("nomask r1 = ; r3 = ; loop ; L1: ; phi r5 = r1 r6 ; phi r7 = r1 r8 ; break_if L2 r3 ; r6 = r5 r3 ; "
                   "r8 = r7 r7 ; endloop L1 ; L2: ; store r5 r7");
    ASSERT_TRUE(ir.status.Succeeded());
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
            {
                ASSERT_TRUE(instruction.RecordDefsAndUses(*ir.chains).Succeeded());
                // r1 becomes a merge of pixel masks, which no copy may carry.
                if (instruction.GetDestinationSlotCount() != 0 && instruction.DestinationSlots()[0].IsRegister(1))
                    instruction.SetOpcode(IR_OPCODE::MERGE_PIXEL_MASKS);
            }
        }
    }
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    unused.registers.SetBase(g_cRegisterCount);
    CPhiLoweringPass lowering(unused.Context(), 8, false);
    ASSERT_TRUE(lowering.Run().Succeeded());

    std::vector<const CIRInstruction*> phis;
    for (const CRefPtr<CBasicBlock>& block : Graphs(ir)[0]->Blocks())
    {
        for (const CIRInstruction* phi : block->Markers())
            phis.push_back(phi);
    }
    ASSERT_EQ(phis.size(), 2u);
    std::set<uint32_t> ways;
    for (const CIRInstruction* phi : phis)
    {
        EXPECT_TRUE(phi->GetMarkerFlag());
        ways.insert(phi->SourceSlots()[0].Register());
    }
    EXPECT_EQ(ways.size(), 2u) << "the two phis take the value in one register";
    EXPECT_EQ(phis[0]->SourceSlots()[1].Register(), 6u);
    EXPECT_EQ(phis[1]->SourceSlots()[1].Register(), 8u);
}

// A value whose definition went away with code that no run reaches (a call that never runs, and the subroutine with it) is
// undefined on that way in. Two phis that merge it with different values of the other way would share its register, and so one
// register between them: each takes a register of its own there, and keeps its copy of the other way.
TEST(UndefinedMerges, TwoPhisThatTakeOneUndefinedValueTakeItInRegistersOfTheirOwn)
{
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    ir.AddFunction("r1 = ; r2 = ; r3 = ; if L1 r3 ; r4 = r3 ; L1: ; endif ; phi r5 = r9 r1 ; phi r6 = r9 r2 ; store r5 r6");
    ASSERT_TRUE(ir.status.Succeeded());
    for (CFlowGraph* graph : Graphs(ir))
    {
        for (const CRefPtr<CBasicBlock>& block : graph->Blocks())
        {
            for (CIRInstruction& instruction : block->Instructions())
                ASSERT_TRUE(instruction.RecordDefsAndUses(*ir.chains).Succeeded());
        }
    }
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    unused.registers.SetBase(g_cRegisterCount);
    CPhiLoweringPass lowering(unused.Context(), 8, false);
    ASSERT_TRUE(lowering.Run().Succeeded());

    std::vector<const CIRInstruction*> phis;
    for (const CRefPtr<CBasicBlock>& block : Graphs(ir)[0]->Blocks())
    {
        for (const CIRInstruction* phi : block->Markers())
            phis.push_back(phi);
    }
    ASSERT_EQ(phis.size(), 2u);
    std::set<uint32_t> registers;
    for (const CIRInstruction* phi : phis)
    {
        for (const SIROperand& source : phi->SourceSlots())
            registers.insert(source.Register());
    }
    EXPECT_EQ(registers.size(), 4u) << "the two phis share a register";
}

// A subroutine's entry phis become copies in front of its calls, each of the source that its call site hands over, with
// the phi's controls: a value written regardless of the mask reaches the callee in the lanes that wait too.
TEST(EntryPhiLowering, EachCallSiteCopiesItsSourceInFrontOfTheCall)
{
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    ir.AddFunction("nomask r2 = ; r1 = ; if L1 r1 ; call 3 ; L1: ; endif ; nomask r2 = r1 ; call 3 ; store r1");
    CFunctionRecord& callee = ir.AddFunction("store r2 ; ret", 3);
    ASSERT_TRUE(ir.status.Succeeded());
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    CSsaConstructionPass construction(unused.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, false).Succeeded());
    CPhiPruningPass pruning(unused.Context(), false);
    ASSERT_TRUE(pruning.Run().Succeeded());
    CBasicBlock& entry = *callee.GetFlowGraph()->GetEntry();
    ASSERT_EQ(entry.Markers().Size(), 1u);
    const CIRInstruction& phi = **entry.Markers().begin();
    ASSERT_TRUE(phi.IsNoMask());
    const uint32_t merged = phi.DestinationSlots()[0].Register();
    std::vector<uint32_t> sources;
    for (const SIROperand& source : phi.SourceSlots())
        sources.push_back(source.Register());
    ASSERT_EQ(sources.size(), 2u);
    ASSERT_NE(sources[0], sources[1]);

    CPhiLoweringPass lowering(unused.Context(), 8, false);
    ASSERT_TRUE(lowering.Run().Succeeded());
    EXPECT_TRUE(entry.Markers().IsEmpty());
    for (const CIRInstruction& instruction : entry.Instructions())
        EXPECT_FALSE(IsPhiOpcode(instruction.Opcode()));
    uint32_t site = 0;
    for (const CRefPtr<CBasicBlock>& block : Graphs(ir)[0]->Blocks())
    {
        for (CIRPosition position = block->begin(); position != block->end(); ++position)
        {
            if (!position->IsSubroutineCall())
                continue;
            ASSERT_NE(position, block->begin());
            const CIRInstruction& copy = *position.Previous();
            SCOPED_TRACE(site);
            ASSERT_TRUE(IsCopyOpcode(copy.Opcode()));
            EXPECT_EQ(copy.Destination(0).Register(), merged);
            EXPECT_EQ(copy.Source(0).Register(), sources.at(site));
            EXPECT_TRUE(copy.IsNoMask());
            ++site;
        }
    }
    EXPECT_EQ(site, 2u);
}

TEST(ExportedRegisters, TheExitCopyIsTheDefinitionThatTheCallersRead)
{
    // The subroutine writes r2 before its conditional and again in it. The conditional's arm comes last in the walk of the
    // dominator tree, yet only the copy in the exit block holds r2 on every way out; the caller reads what it defines.
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    CFunctionRecord& main = ir.AddFunction("r1 = ; call 3 ; store r2");
    CFunctionRecord& callee = ir.AddFunction("r2 = #1 ; if L1 r1 ; r2 = #2 ; L1: ; endif ; ret", 3);
    ASSERT_TRUE(ir.status.Succeeded());
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    // The walk meets the children of a block from the last; with the entry's children in the other order, the exit comes
    // before the arm.
    const CFlowGraph& graph = *callee.GetFlowGraph();
    CArray<CBasicBlock*>& children = graph.GetEntry()->Links().dominatorChildren;
    std::reverse(children.begin(), children.end());
    CArray<CBasicBlock*> preorder;
    ASSERT_TRUE(graph.CollectDominatorTreePreorder(preorder).Succeeded());
    ASSERT_NE(preorder[preorder.Size() - 1], graph.GetExit());
    CSsaConstructionPass construction(unused.Context());
    ASSERT_TRUE(construction.Run(8, g_cRegisterCount, false).Succeeded());

    uint32_t read = UINT32_MAX;
    for (const CRefPtr<CBasicBlock>& block : main.GetFlowGraph()->Blocks())
        for (const CIRInstruction& instruction : block->Instructions())
            if (instruction.GetDestinationCount() == 0 && instruction.GetSourceCount() == 1 && !instruction.IsSubroutineCall())
                read = instruction.Source(0).Register();
    ASSERT_NE(read, UINT32_MAX);
    const CIRInstruction* definition = ir.chains->GetDefinition(read);
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->Block(), graph.GetExit()) << "the caller reads " << CIRProgram::Instructions(*definition->Block());
    ExpectSingleAssignment(ir);
}

// At 32 lanes a register of the upper instance holds the second sixteen lanes. The copies that hand it back at a routine's end
// and the phis whose copies hand it in at each call run in those lanes, and those of the lower instance in the first.
TEST(ExportedRegisters, TheUpperInstancesRegistersCrossTheRoutineBoundaryInItsOwnLanes)
{
    constexpr uint32_t lower = 1;
    constexpr uint32_t upper = 2;
    struct CTwoInstanceNumbering : CRegisterNumbering
    {
        CTwoInstanceNumbering() : CRegisterNumbering(2, 2) {}
        ErrorCode CollectUpperInstanceRegisters(CBitVector& registers) const override
        {
            return ErrorCode::Allocated(registers.Set(upper));
        }
    };
    SRandomProgram unused(0);
    CIRProgram& ir = unused.ir;
    ir.program.FunctionRecords().Clear();
    CTwoInstanceNumbering numbering;
    ir.AddFunction("r1 = ; r2 = ; call 3 ; store r1 ; store r2");
    CFunctionRecord& callee = ir.AddFunction("store r1 ; store r2 ; r1 = #1 ; r2 = #2 ; ret", 3);
    ASSERT_TRUE(ir.status.Succeeded());
    ASSERT_TRUE(RunLiveness(ir).Succeeded());
    CSsaConstructionPass construction({ir.program, *ir.chains, numbering, ir.pool, ir.target.GetPlatform()});
    ASSERT_TRUE(construction.Run(16, g_cRegisterCount, false).Succeeded());

    const CFlowGraph& graph = *callee.GetFlowGraph();
    std::map<uint32_t, uint32_t> phiGroups;
    for (const CIRInstruction* phi : graph.GetEntry()->Markers())
        phiGroups[static_cast<const CIRSubroutineMarkerInstruction*>(phi)->GetMergedRegister()] = phi->ChannelGroup();
    EXPECT_EQ(phiGroups, (std::map<uint32_t, uint32_t>{{lower, 0}, {upper, 2}}));
    // The exit copies come in ascending order of the registers that they hand back.
    std::vector<uint32_t> copyGroups;
    for (const CIRInstruction& instruction : graph.GetExit()->Instructions())
    {
        if (IsCopyOpcode(instruction.Opcode()))
            copyGroups.push_back(instruction.ChannelGroup());
    }
    EXPECT_EQ(copyGroups, (std::vector<uint32_t>{0, 2}));
}

} // namespace
} // namespace TARN
