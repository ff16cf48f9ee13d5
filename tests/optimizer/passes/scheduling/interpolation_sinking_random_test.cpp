// The interpolation sinking pass held against a slow reference written here, on random structured programs: the reference
// judges every evaluation again at each of its readers, walking the whole reader list each time, and keeps an evaluation
// that a reader of the block had to read where it stood from moving past that reader; no reader may come before the
// evaluation that it reads in the block that holds both. The
// programs read the plane evaluations of their entry from every kind of block, with evaluations that read other
// evaluations (readers that move during the pass themselves), derivative readers in uniform and divergent blocks, phi
// readers and rounding brackets.
#include "ir/basic_block.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/rounding_brackets.h"
#include "optimizer/passes/scheduling/interpolation_sinking.h"
#include "tests/optimizer/passes/value_pass_fixture.h"
#include "tests/support/ir/random_ir_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The registers of the random text, r1 to r7; the evaluations write r20 to r25, and r26 and r27 evaluate at the results of
/// r20 and r21.
constexpr uint32_t g_cTextRegisterCount = 8;
constexpr uint32_t g_cFirstEvaluation = 20;
constexpr uint32_t g_cPlainEvaluations = 6;
constexpr uint32_t g_cChainedEvaluations = 2;
constexpr uint32_t g_cEvaluationCount = g_cPlainEvaluations + g_cChainedEvaluations;
/// The registers that the added readers write.
constexpr uint32_t g_cFirstAddedResult = 40;

/// The text of a seed: the random program, with about half of the sources of its plain instructions and stores turned into
/// reads of the evaluations.
std::string MakeText(uint32_t seed)
{
    const std::string program = CRandomIRProgram(seed, g_cTextRegisterCount).Generate() + " ; end";
    std::mt19937 random(seed * 7919);
    std::istringstream lines(program);
    std::string text;
    for (std::string line; std::getline(lines, line, ';');)
    {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;)
            tokens.push_back(word);
        if (tokens.empty())
            continue;
        // The sources of "rN = ..." follow the "=", those of a store its name; conditions stay the text's own.
        const bool isAssignment = tokens.size() > 1 && tokens[1] == "=";
        const size_t firstSource = tokens[0] == "store" ? 1 : isAssignment ? 2 : tokens.size();
        for (size_t index = firstSource; index < tokens.size(); ++index)
        {
            if (random() % 2 == 0)
                tokens[index] = "r" + std::to_string(g_cFirstEvaluation + random() % g_cEvaluationCount);
        }
        std::string joined;
        for (const std::string& token : tokens)
            joined += (joined.empty() ? "" : " ") + token;
        text += (text.empty() ? "" : " ; ") + joined;
    }
    return text;
}

/// A block of the program that holds an instruction before its last, where the added readers go.
std::vector<uint32_t> BlocksWithRoom(const SValueProgram& program)
{
    std::vector<uint32_t> blocks;
    for (const CRefPtr<CBasicBlock>& block : program.Graph().Blocks())
    {
        if (block->begin() != block->end() && block->begin() != block->end().Previous())
            blocks.push_back(block->Id());
    }
    return blocks;
}

/// The evaluations in the entry, and readers of them that keep an evaluation in place or may not: derivatives, phis and
/// evaluations; some blocks only some lanes reach, and some readers lie between writes of another rounding mode.
ErrorCode BuildReaders(SValueProgram& program, uint32_t seed)
{
    // The evaluations open the entry, ahead of their readers there.
    CBasicBlock& entry = program.Block(0);
    const CIRBuilder ir = CIRBuilder(entry).Before(entry.begin()).Width(8);
    for (uint32_t index = 0; index < g_cPlainEvaluations; ++index)
        TARN_TRY(ir.Alu(PLANE, IRRegister(g_cFirstEvaluation + index), IRRegister(2), IRRegister(3)));
    for (uint32_t index = 0; index < g_cChainedEvaluations; ++index)
        TARN_TRY(ir.Alu(PLANE, IRRegister(g_cFirstEvaluation + g_cPlainEvaluations + index),
                        IRRegister(g_cFirstEvaluation + index), IRRegister(3)));
    std::mt19937 random(seed * 104729);
    const std::vector<uint32_t> blocks = BlocksWithRoom(program);
    if (blocks.empty())
        return ErrorCode::Ok();
    const auto anyBlock = [&] { return blocks[random() % blocks.size()]; };
    const auto anyEvaluation = [&] { return IRRegister(g_cFirstEvaluation + random() % g_cEvaluationCount); };
    uint32_t result = g_cFirstAddedResult;
    for (uint32_t count = random() % 4; count > 0; --count)
        TARN_TRY(program.Ir(anyBlock()).Alu(DERIV_X_COARSE, IRRegister(result++), anyEvaluation()));
    for (uint32_t count = random() % 3; count > 0; --count)
        TARN_TRY(program.Ir(anyBlock()).Alu(PLANE, IRRegister(result++), anyEvaluation(), IRRegister(3)));
    if (random() % 3 == 0)
    {
        CRefPtr<CTestInstruction> phi = MakeTestInstruction(program.optimizer->Pool(), PHI, {.sources = 2, .destinations = 1});
        TARN_TRY_ALLOC(phi);
        SetOperands(*phi, "r" + std::to_string(result++) + " = r" + std::to_string(g_cFirstEvaluation + random() % 4) + " r" +
                              std::to_string(g_cFirstEvaluation + random() % 4));
        CBasicBlock& block = program.Block(anyBlock());
        TARN_TRY(block.InsertInstructionBefore(block.begin(), phi));
    }
    for (const uint32_t block : blocks)
    {
        if (block != 0 && random() % 3 == 0)
            program.Block(block).SetControlStamp(1);
    }
    // A bracket of rounding toward zero around a reader, or one that is left open to the blocks after it.
    if (random() % 3 == 0)
    {
        CBasicBlock& block = program.Block(anyBlock());
        const CIRPosition reader = block.begin();
        TARN_TRY(block.InsertInstructionBefore(reader,
                                               MakeTestInstruction(program.optimizer->Pool(), SET_ROUNDING_RTZ, {.sources = 0})));
        if (random() % 2 == 0)
            TARN_TRY(block.InsertInstructionAfter(
                reader, MakeTestInstruction(program.optimizer->Pool(), SET_ROUNDING_RTE, {.sources = 0})));
    }
    return ErrorCode::Ok();
}

/// The rule as it reads, with nothing remembered between readers.
class CReferenceSinking
{
public:
    CReferenceSinking(SValueProgram& program, bool isRelaxed)
        : m_graph(program.Graph()), m_chains(program.optimizer->Chains()), m_isRelaxed(isRelaxed)
    {
    }

    void Run()
    {
        for (const CRefPtr<CBasicBlock>& block : m_graph.Blocks())
            block->RestampInstructions();
        CBasicBlock& entry = *m_graph.GetEntry();
        std::vector<CBasicBlock*> targets = CollectTargets(entry);
        const CIRInstruction* last = entry.GetLastInstruction();
        if (targets.empty() && entry.GetSuccessorCount() == 1 && last &&
            IsAnyOf(last->Opcode(), CLEAR_DENORM_MODE, SET_DENORM_MODE))
            targets = CollectTargets(*entry.GetSuccessor(0));
        const FLOAT_ROUNDING start = GetBlockStartRounding(m_graph);
        for (CBasicBlock* target : targets)
            SinkInto(*target, start);
    }

    bool HasChanged() const { return m_hasChanged; }

private:
    std::vector<CBasicBlock*> CollectTargets(const CBasicBlock& block) const
    {
        std::vector<CBasicBlock*> targets;
        for (const CIRInstruction& instruction : block.Instructions())
        {
            if (!IsSinkableEvaluation(instruction))
                continue;
            std::vector<CBasicBlock*> readerBlocks;
            for (const CIRInstruction& user : m_chains.BeginUses(instruction.Destination(0).Register()))
                readerBlocks.push_back(user.Block());
            const bool isOneBlock =
                !readerBlocks.empty() && std::all_of(readerBlocks.begin(), readerBlocks.end(), [&](const CBasicBlock* reader) {
                    return reader && reader->Id() == readerBlocks.front()->Id();
                });
            if (isOneBlock && std::find(targets.begin(), targets.end(), readerBlocks.front()) == targets.end())
                targets.push_back(readerBlocks.front());
        }
        return targets;
    }

    bool MaySinkInto(const CIRInstruction& evaluation, const CBasicBlock& block) const
    {
        for (const CIRInstruction& user : m_chains.BeginUses(evaluation.Destination(0).Register()))
        {
            if (!user.Block() || user.Block()->Id() != block.Id() || IsPhiOpcode(user.Opcode()))
                return false;
            const bool isUniform = user.Block()->ControlStamp() == g_cStampUniform;
            if (!(m_isRelaxed && isUniform) && user.IsSinkBarrierUser())
                return false;
        }
        return true;
    }

    void SinkInto(CBasicBlock& block, FLOAT_ROUNDING start)
    {
        std::set<const CIRInstruction*> held;
        FLOAT_ROUNDING rounding = start;
        std::optional<CIRPosition> bracket;
        for (CIRPosition position = block.begin(); position != block.end(); ++position)
        {
            const FLOAT_ROUNDING before = rounding;
            rounding = GetRoundingAfter(*position, rounding);
            if (rounding == FLOAT_ROUNDING::NEAREST_EVEN)
                bracket.reset();
            else if (before == FLOAT_ROUNDING::NEAREST_EVEN)
                bracket = position;
            const std::optional<CIRPosition> placement = before == FLOAT_ROUNDING::NEAREST_EVEN ? position : bracket;
            bool isHeld = false;
            for (const SIROperand& source : position->CountedSources())
            {
                if (!source.IsPresent() || source.IsImmediate())
                    continue;
                CIRInstruction* evaluation = m_chains.GetDefinition(source.Register());
                if (!evaluation || !IsSinkableEvaluation(*evaluation) || !evaluation->Block() ||
                    std::find(m_moved.begin(), m_moved.end(), evaluation) != m_moved.end())
                    continue;
                // An evaluation that a reader of the block has read where it stands never moves past that reader.
                if (isHeld || held.contains(evaluation) || !MaySinkInto(*evaluation, block))
                {
                    held.insert(evaluation);
                    continue;
                }
                CBasicBlock& home = *evaluation->Block();
                const CIRPosition cell = CPass::FindInstructionPosition(home, *evaluation);
                if (cell == home.end() || !placement)
                {
                    isHeld = true;
                    held.insert(evaluation);
                    continue;
                }
                m_moved.push_back(evaluation);
                // An evaluation that this one reads may not come after it.
                for (const SIROperand& read : evaluation->CountedSources())
                {
                    if (read.IsPresent() && !read.IsImmediate())
                        held.insert(m_chains.GetDefinition(read.Register()));
                }
                if (&home == &block && cell.Next() == *placement)
                    continue;
                block.Instructions().Splice(*placement, home.Instructions(), cell, cell.Next());
                evaluation->SetBlock(&block);
                m_hasChanged = true;
            }
        }
    }

    CFlowGraph& m_graph;
    const CDefUseChains& m_chains;
    bool m_isRelaxed;
    std::vector<CIRInstruction*> m_moved;
    bool m_hasChanged = false;
};

/// The first reader that comes before the evaluation that it reads in the block that holds both.
std::string FindReadBeforeEvaluation(const SValueProgram& program)
{
    for (const CRefPtr<CBasicBlock>& block : program.Graph().Blocks())
    {
        std::set<uint32_t> evaluated;
        for (const CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& source : instruction.CountedSources())
            {
                if (!source.IsPresent() || source.IsImmediate())
                    continue;
                const CIRInstruction* evaluation = program.optimizer->Chains().GetDefinition(source.Register());
                if (evaluation && IsSinkableEvaluation(*evaluation) && evaluation->Block() == block.Get() &&
                    !IsPhiOpcode(instruction.Opcode()) && !evaluated.contains(source.Register()))
                    return "B" + std::to_string(block->Id()) + ": " + PrintInstruction(instruction);
            }
            if (IsSinkableEvaluation(instruction))
                evaluated.insert(instruction.Destination(0).Register());
        }
    }
    return "";
}

class RandomInterpolationSinking : public testing::TestWithParam<uint32_t>
{
};

TEST_P(RandomInterpolationSinking, MovesWhatTheRuleAsItReadsMoves)
{
    const uint32_t seed = GetParam();
    const std::string text = MakeText(seed);
    SCOPED_TRACE(text);
    for (const bool isRelaxed : {false, true})
    {
        SCOPED_TRACE(isRelaxed ? "relaxed" : "strict");
        SValueProgram sunk;
        SValueProgram reference;
        const CBlockBuild build = [&](SValueProgram& program) { return BuildReaders(program, seed); };
        ASSERT_TRUE(sunk.Build(text.c_str(), build).Succeeded());
        ASSERT_TRUE(reference.Build(text.c_str(), build).Succeeded());
        ASSERT_EQ(sunk.Print(), reference.Print());
        bool changed = false;
        ASSERT_TRUE(RunPass<CInterpolationSinkingPass>(*sunk.optimizer, [&](CInterpolationSinkingPass& pass) {
                        const ErrorCode status = pass.Run(isRelaxed);
                        changed = pass.HasChanged();
                        return status;
                    }).Succeeded());
        CReferenceSinking slow(reference, isRelaxed);
        slow.Run();
        EXPECT_EQ(sunk.Print(), reference.Print());
        EXPECT_EQ(FindReadBeforeEvaluation(sunk), "");
        EXPECT_EQ(changed, slow.HasChanged());
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInterpolationSinking, testing::Range(1u, 2001u));
// Seeds where an evaluation is first kept out of a block by a reader that is itself an evaluation and moves there later in
// the pass, so that the evaluation's later readers would find it free to move past the first.
INSTANTIATE_TEST_SUITE_P(ReadersThatMove, RandomInterpolationSinking, testing::Values(4354u, 5282u, 7791u, 19806u));

} // namespace
} // namespace TARN
