// The copy that a vec4 multiply-add needs of a source read as one group of four channels for every vertex: the
// three-source form has no such reads, so the source reads a register that holds the group for each vertex instead.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"

namespace TARN
{

ErrorCode CPeepholePass::FixMadRegisterSource(CIRInstruction& instruction, uint32_t source, const CIRInstruction& anchor)
{
    TARN_REQUIRE(source < instruction.GetSourceCount() && anchor.Block());
    const SIROperand read = instruction.Source(source);
    TARN_REQUIRE(read.IsPresent() && !read.IsImmediate());
    CBasicBlock& block = *anchor.Block();
    TARN_TRY(instruction.RemoveFromDefUse(Chains()));
    // A copy of the same group that is written before the anchor, in its block or in one that dominates it, serves.
    uint32_t copy = 0;
    bool hasCopy = false;
    for (uint32_t index = Chains().CountUses(read.Register()); index-- > 0 && !hasCopy;)
    {
        const CIRInstruction* user = Chains().GetUse(read.Register(), index);
        TARN_REQUIRE(user);
        if (user->Opcode() != IR_OPCODE::BROADCAST_QUAD || user->IsRemoved() || user->GetSourceCount() == 0 ||
            user->GetDestinationCount() == 0 || !user->Block() || user->Source(0).Register() != read.Register() ||
            user->Source(0).Element() != read.Element() || user->Source(0).HasModifier() || KeepsOldValue(*user))
            continue;
        bool comesFirst = false;
        if (user->Block() == &block)
        {
            for (const CIRInstruction& walked : block.Instructions())
            {
                if (&walked == &anchor)
                    break;
                if (&walked == user)
                {
                    comesFirst = true;
                    break;
                }
            }
        }
        else
        {
            comesFirst = CFlowGraph::Dominates(*user->Block(), block);
        }
        if (comesFirst)
        {
            copy = user->Destination(0).Register();
            hasCopy = true;
        }
    }
    if (!hasCopy)
    {
        copy = RegisterMap().NewAddedRegister();
        SIROperand group = read;
        group.SetNegated(false);
        group.SetAbsolute(false);
        SIROperand destination = SIROperand::MakeDestination(copy, instruction.Destination(0).RegisterCount());
        const CIRPosition position = FindInstructionPosition(block, anchor);
        TARN_REQUIRE(position != block.end());
        TARN_TRY(CIRBuilder(block)
                     .Before(position)
                     .Width(instruction.Width())
                     .Rows(instruction.Destination(0).RegisterCount())
                     .Origin(anchor.Origin())
                     .Move(IR_OPCODE::BROADCAST_QUAD, {destination}, {group}));
        CIRInstruction& placed = *position.Previous();
        placed.CopyFlagsFrom(instruction);
        placed.SetChannelGroup(instruction.ChannelGroup());
    }
    // The source keeps its swizzle and modifiers and reads the copy, one group for each vertex.
    SIROperand& fixed = instruction.Source(source);
    fixed.SetRegister(copy);
    fixed.SetElement(0);
    fixed.SetReplicated(false);
    return instruction.RecordDefsAndUses(Chains());
}

} // namespace TARN
