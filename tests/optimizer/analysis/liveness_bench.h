// Liveness worked out again the slow way, and the checks of the def-use chains against the program, for the liveness tests.
#pragma once

#include "compiler/target/client.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/liveness/liveness_pass.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/random_ir_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace TARN
{

constexpr uint32_t g_cRegisterCount = 16;

using CRegisters = std::set<uint32_t>;

/// Liveness worked out again, the slow way: a fixed point over the blocks in index order, on sets of numbers, where an
/// instruction whose results nothing reads and that has no other effect neither kills nor reads. A phi's result is
/// defined at the top of its block, and its source i is read at the end of predecessor i alone.
struct SReferenceLiveness
{
    std::map<const CBasicBlock*, CRegisters> liveIn;
    std::map<const CBasicBlock*, CRegisters> liveOut;
    std::set<const CIRInstruction*> dead;

    /// What a block's walk finds besides its live-in set: the set below its phis and the phis whose result is read.
    struct SPhiFacts
    {
        CRegisters belowPhis;
        std::vector<const CIRInstruction*> livePhis;
    };
    std::map<const CBasicBlock*, SPhiFacts> phiFacts;

    static bool IsEssential(const CIRInstruction& instruction)
    {
        return instruction.HasSideEffects() || instruction.IsLoopInstruction() ||
               IsAnyOf(instruction.Kind(), IR_KIND::LABEL, IR_KIND::NOP);
    }

    /// Walks the block backwards from its live-out set.
    CRegisters Transfer(const CBasicBlock& block, CRegisters live, bool recordsDead)
    {
        std::vector<const CIRInstruction*> instructions;
        for (const CIRInstruction& instruction : block.Instructions())
            instructions.push_back(&instruction);
        SPhiFacts facts;
        bool isBelowPhis = true;
        for (auto each = instructions.rbegin(); each != instructions.rend(); ++each)
        {
            const CIRInstruction& instruction = **each;
            const bool isPhi = IsPhiOpcode(instruction.Opcode());
            if (isPhi && isBelowPhis)
            {
                facts.belowPhis = live;
                isBelowPhis = false;
            }
            bool isRead = false;
            for (const SIROperand& destination : instruction.DestinationSlots())
                isRead = isRead || (destination.IsPresent() && live.contains(destination.Register()));
            if (!isRead && !IsEssential(instruction))
            {
                if (recordsDead)
                    dead.insert(&instruction);
                continue;
            }
            if (isPhi)
                facts.livePhis.push_back(&instruction);
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (destination.IsPresent())
                    live.erase(destination.Register());
            }
            for (const SIROperand& source : instruction.SourceSlots())
            {
                if (source.IsPresent())
                    live.insert(source.Register());
            }
        }
        if (isBelowPhis)
            facts.belowPhis = live;
        phiFacts[&block] = std::move(facts);
        return live;
    }

    /// What is live at the end of `block` for the edge into `successor`: what lives below the successor's phis and is not
    /// one of their results, and the sources that the live phis take from this edge.
    CRegisters LiveAlongEdge(const CBasicBlock& block, const CBasicBlock& successor)
    {
        const SPhiFacts& facts = phiFacts[&successor];
        CRegisters live = facts.belowPhis;
        for (const CIRInstruction& instruction : successor.Instructions())
        {
            if (!IsPhiOpcode(instruction.Opcode()))
                continue;
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (destination.IsPresent())
                    live.erase(destination.Register());
            }
        }
        uint32_t edge = 0;
        for (uint32_t index = successor.GetPredecessorCount(); index-- > 0;)
        {
            if (successor.GetPredecessor(index) == &block)
            {
                edge = index;
                break;
            }
        }
        for (const CIRInstruction* phi : facts.livePhis)
        {
            if (edge < phi->GetSourceSlotCount() && phi->Source(edge).IsPresent())
                live.insert(phi->Source(edge).Register());
        }
        return live;
    }

    /// The instructions of the graph that are not dead.
    std::set<const CIRInstruction*> Kept(const CFlowGraph& graph) const
    {
        std::set<const CIRInstruction*> kept;
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        {
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (!dead.contains(&instruction))
                    kept.insert(&instruction);
            }
        }
        return kept;
    }

    explicit SReferenceLiveness(const CFlowGraph& graph)
    {
        for (bool changed = true; changed;)
        {
            changed = false;
            for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            {
                CRegisters out;
                for (const CBasicBlock* successor : block->Links().successors)
                    out.merge(LiveAlongEdge(*block, *successor));
                changed = changed || out != liveOut[block.Get()];
                liveOut[block.Get()] = out;
                CRegisters in = Transfer(*block, out, false);
                changed = changed || in != liveIn[block.Get()];
                liveIn[block.Get()] = in;
            }
        }
        for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
            Transfer(*block, liveOut[block.Get()], true);
    }
};

inline CRegisters Members(const CSparseBitSet& set)
{
    CRegisters members;
    for (const uint32_t member : set)
        members.insert(member);
    return members;
}

/// Enters every instruction of the program in the chains afresh, as a pass that rebuilds them does.
inline void RecordChains(const CFlowGraph& graph, CDefUseChains& chains)
{
    ASSERT_TRUE(chains.ClearDefinitions(g_cRegisterCount).Succeeded());
    ASSERT_TRUE(chains.Reset(g_cRegisterCount).Succeeded());
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (CIRInstruction& instruction : block->Instructions())
            ASSERT_TRUE(instruction.RecordDefsAndUses(chains).Succeeded());
    }
}

/// The number of instructions that write each register.
inline std::map<uint32_t, size_t> CountWriters(const CFlowGraph& graph)
{
    std::map<uint32_t, size_t> writers;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& destination : instruction.DestinationSlots())
                writers[destination.Register()] += destination.IsPresent() ? 1 : 0;
        }
    }
    return writers;
}

/// The readers and writers of every register, found by a scan of the program, against the chains. A register has one
/// recorded definition, so one with several writers before the removal may be left without any.
inline void ExpectChainsMatchProgram(const CFlowGraph& graph, const CDefUseChains& chains,
                                     std::map<uint32_t, size_t> writersBefore)
{
    std::map<uint32_t, std::set<const CIRInstruction*>> readers;
    std::map<uint32_t, std::set<const CIRInstruction*>> writers;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        for (const CIRInstruction& instruction : block->Instructions())
        {
            for (const SIROperand& source : instruction.SourceSlots())
            {
                if (source.IsPresent())
                    readers[source.Register()].insert(&instruction);
            }
            for (const SIROperand& destination : instruction.DestinationSlots())
            {
                if (destination.IsPresent())
                    writers[destination.Register()].insert(&instruction);
            }
        }
    }
    for (uint32_t number = 0; number < g_cRegisterCount; ++number)
    {
        std::set<const CIRInstruction*> chained;
        for (const CIRInstruction& user : chains.BeginUses(number))
            chained.insert(&user);
        EXPECT_EQ(chained, readers[number]) << "readers of r" << number;
        EXPECT_EQ(chains.CountUses(number), readers[number].size()) << "each reader stands once on the chain";
        const CIRInstruction* definition = chains.GetDefinition(number);
        if (definition)
            EXPECT_TRUE(writers[number].contains(definition)) << "the definition of r" << number << " is in the program";
        else
            EXPECT_TRUE(writers[number].empty() || writersBefore[number] > 1) << "r" << number << " lost its only writer";
    }
}

} // namespace TARN
