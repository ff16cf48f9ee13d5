/*
 * Simplifies 64-bit values that are kept as two 32-bit halves, joined by PAIR_JOIN and taken apart
 * by PAIR_SPLIT. First, joins that rebuild a known value are folded: either their readers are sent
 * to the whole value, or the join becomes a 64-bit extension, shift or sum. For OpenCL, values
 * whose halves only travel together through merges are then carried whole, and remaining
 * join-then-split pairs are bypassed. The def-use chains supply the patterns and have to stay in
 * step with the rewrites. The change count tells whether a join was already rewritten and whether
 * the final clean-up is needed.
 */
#include "optimizer/passes/views/pair_join.h"

#include "compiler/target/client.h"
#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/program_walk.h"
#include "support/containers/array.h"
#include "support/containers/hash_map.h"

#include <bit>
#include <utility>

namespace TARN
{
namespace
{

/// A half that names a register as it stands: no immediate, and neither a scalar nor a replicated read.
bool IsPlainHalf(const SIROperand& operand)
{
    // Negation and absolute value still pass this test; IsUnmodified is the stricter one.
    return operand.IsPresent() && !operand.IsImmediate() && !operand.IsScalar() && !operand.IsReplicated();
}

/// A value read as it is stored, so that a reader of the join may read it in the join's place.
bool IsUnmodified(const SIROperand& operand)
{
    return IsPlainHalf(operand) && !operand.IsNegated() && !operand.IsAbsolute();
}

/// A destination that writes its whole register, in its own type.
bool IsPlainDestination(const SIROperand& operand)
{
    return !operand.HasNarrowView() && !operand.WritesSubElement();
}

/// An instruction of the opcode whose destinations are all plain.
bool IsOpcodeWithPlainDestinations(const CIRInstruction* instruction, IR_OPCODE opcode)
{
    // Null is accepted and gives false, so callers can pass the result of a definition lookup
    // directly.
    if (!instruction || instruction->Opcode() != opcode)
        return false;
    for (uint32_t index = 0; index < instruction->GetDestinationCount(); ++index)
    {
        if (!IsPlainDestination(instruction->Destination(index)))
            return false;
    }
    return true;
}

/// The same lanes under the same controls.
bool HaveSameAttributes(const CIRInstruction& first, const CIRInstruction& second)
{
    using enum INSTRUCTION_FLAG;
    // Width and channel group decide which lanes run. If they differed, a combined instruction
    // could cover lanes that one of the two never computed.
    if (first.Width() != second.Width() || first.ChannelGroup() != second.ChannelGroup())
        return false;
    for (const INSTRUCTION_FLAG flag : {PARTIAL_PRECISION, SIDE_EFFECTS, PINNED, PRE_MARKED, SECOND_HALF, NO_MASK})
    {
        if (first.HasFlag(flag) != second.HasFlag(flag))
            return false;
    }
    return true;
}

/// One instruction, or two that compute the same value from the same operands.
bool IsSameComputation(const CIRInstruction* first, const CIRInstruction& second)
{
    if (first == &second)
        return true;
    // The comparison is structural and goes slot by slot, so a + b and b + a count as different
    // computations.
    if (!first || first->Opcode() != second.Opcode() || first->GetSourceSlotCount() != second.GetSourceSlotCount() ||
        !HaveSameAttributes(*first, second) || first->GetDestinationCount() != second.GetDestinationCount() ||
        first->GetFlagDestinationCount() != second.GetFlagDestinationCount())
        return false;
    for (uint32_t index = 0; index < first->GetSourceSlotCount(); ++index)
    {
        if (!(first->SourceSlots()[index] == second.SourceSlots()[index]))
            return false;
    }
    for (uint32_t index = 0; index < first->GetDestinationCount(); ++index)
    {
        // The destination registers themselves may differ, as two copies of one computation write
        // to different places. Only the way they are written has to agree.
        if (IsPlainDestination(first->Destination(index)) != IsPlainDestination(second.Destination(index)))
            return false;
    }
    return true;
}

/// A replacement takes the origin, the flags, the stamp, the lanes and the lane state of its model.
void CopyControls(const CIRInstruction& model, CIRInstruction& made)
{
    made.SetOrigin(model.Origin());
    made.CopyFlagsFrom(model);
    made.SetStamp(model.Stamp());
    made.SetChannelGroup(model.ChannelGroup());
    made.MergeStateBits(model.LaneState());
}

bool IsImmediateOf(const SIROperand& operand, uint32_t value)
{
    return operand.IsImmediate() && operand.Immediate() == value;
}

/// The blocks of the graph in dominator order, the last first.
template <class Visit>
ErrorCode ForEachBlockBackward(const CFlowGraph& graph, Visit visit)
{
    return graph.ForEachBlockInReverseDominatorOrder(visit, CFlowGraph::MISSING_BLOCK::IS_SKIPPED);
}

} // namespace

// Folding runs for every client, the other two steps for OpenCL alone. Fusing comes before the
// bypass because it turns the joins and splits of its groups into copies, and the bypass then
// handles the splits that are left.
ErrorCode CPairJoinPass::Run()
{
    if (!Optimizer().Options().IsOn(OPTION::FOLD_PAIR_JOINS))
        return ErrorCode::Ok();
    // Every rewrite starts from a join or a split: where neither was ever made, the walks would find nothing.
    if (!MayHoldPairHalves(Pool()))
    {
        // When the checking switch is on, a full walk confirms that the program really has no join
        // or split before the pass is skipped.
        TARN_REQUIRE(!g_cChecksSkippedWalks || !HoldsProgramInstruction(Optimizer(), [](const CIRInstruction& instruction) {
            return IsPairHalvesOpcode(instruction.Opcode());
        }));
        return ErrorCode::Ok();
    }
    // A function without a flow graph is passed over as a success, not as an error.
    auto forEachGraph = [this](auto body) {
        return ForEachFunctionBackward([&](CFunctionRecord& function) {
            const CFlowGraph* graph = function.GetFlowGraph();
            return graph ? body(*graph) : ErrorCode::Ok();
        });
    };
    TARN_TRY(forEachGraph([this](const CFlowGraph& graph) { return FoldJoinsInFunction(graph); }));
    if (Optimizer().GetClient() == CLIENT::OPENCL)
    {
        TARN_TRY(FusePairGroups());
        TARN_TRY(forEachGraph([this](const CFlowGraph& graph) { return BypassSplitsOfPairMoves(graph); }));
    }
    // The rewrites leave behind instructions whose results are no longer read, such as the shifts
    // and moves that made the halves. The clean-up is worth its cost only when something changed.
    if (HasChanged())
        return RemoveDeadCodeAndDeclarations();
    return ErrorCode::Ok();
}

// Tries the rewrites on each join in turn until one takes effect. The change count is the signal
// between them, as the rewrites return only an error code and report success when they don't
// match.
ErrorCode CPairJoinPass::FoldJoinsInFunction(const CFlowGraph& graph)
{
    return ForEachBlockBackward(graph, [this](CBasicBlock& block) {
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            // The loop steps past the join before it is rewritten, because a rewrite may replace
            // the instruction at this position.
            const CIRPosition current = position;
            const CIRInstruction& instruction = *position;
            ++position;
            if (instruction.Opcode() != IR_OPCODE::PAIR_JOIN || instruction.IsRemoved())
                continue;
            // A later rewrite may run only while this count stands still. Once a rewrite has
            // fired, the join has been replaced or has lost its readers, and matching it again
            // would work on a stale instruction.
            const uint32_t changes = GetChangeCount();
            TARN_TRY(ForwardRejoinedPair(instruction));
            // Forwarding needs no new instruction and so applies to all clients and cores. The
            // rewrites below create 64-bit ALU instructions and are kept to OpenCL on LOOM_C and
            // later.
            if (GetChangeCount() != changes || Optimizer().GetClient() != CLIENT::OPENCL ||
                Platform().renderCoreFamily < RENDER_CORE_FAMILY::LOOM_C)
                continue;
            TARN_TRY(RewriteZeroExtend(block, instruction, current));
            if (GetChangeCount() == changes)
                TARN_TRY(RewriteSignExtend(block, instruction, current));
            if (GetChangeCount() == changes)
                TARN_TRY(RewriteSignExtendShiftLeft(block, instruction, current));
            if (GetChangeCount() == changes)
                TARN_TRY(RewriteSplitShiftLeft(block, instruction, current));
            if (GetChangeCount() == changes)
                TARN_TRY(RewriteMultiplyByConstant(block, instruction, current));
        }
        return ErrorCode::Ok();
    });
}

// Joining the two halves of a split value z gives z again, so the readers of the join are sent to
// z. The join stays in its block without readers, for the clean-up to remove.
ErrorCode CPairJoinPass::ForwardRejoinedPair(const CIRInstruction& join)
{
    const SIROperand& low = join.Source(0);
    const SIROperand& high = join.Source(1);
    if (!IsPlainHalf(low) || !IsPlainHalf(high) || !join.Destination(0).IsPresent())
        return ErrorCode::Ok();
    // Both halves have to come from the very same split. Halves of two different splits would form
    // a new value.
    const CIRInstruction* split = Chains().GetDefinition(low.Register());
    if (!split || split != Chains().GetDefinition(high.Register()) || split->Opcode() != IR_OPCODE::PAIR_SPLIT)
        return ErrorCode::Ok();
    // The halves in their own order: a join of the high half and then the low one swaps them.
    if (!split->Destination(0).IsRegister(low.Register()) || !split->Destination(1).IsRegister(high.Register()))
        return ErrorCode::Ok();
    // Only the register number is handed to the readers. A negation or absolute value on the
    // split's source would be lost on the way, so such a source is turned down.
    const SIROperand& whole = split->Source(0);
    if (!IsUnmodified(whole))
        return ErrorCode::Ok();
    TARN_TRY(ReplaceAllUses(join.Destination(0).Register(), whole.Register()));
    CountChange();
    return ErrorCode::Ok();
}

// Puts a one-source 64-bit instruction in the join's place, writing the join's destination, so
// readers need no update. The controls come from the model, which may be the join itself or the
// instruction that computed the value.
ErrorCode CPairJoinPass::ReplaceJoin(CBasicBlock& block, CIRPosition position, IR_OPCODE opcode, const SIROperand& value,
                                     const CIRInstruction& model)
{
    const CIRInstruction& join = *position;
    CRefPtr<CIRAlu64InstructionLoomA> made;
    // The last argument is the register count of the result: 64-bit lanes take two registers for
    // every 8 lanes, so a width of 16 gives 16 * 2 / 8 = 4.
    TARN_TRY(CreateAlu64Instruction(made, Pool(), opcode, Platform(), join.Width(), join.Width() * 2 / 8));
    CopyControls(model, *made);
    // The value may refer to an operand of the join, so it is copied before the join is replaced.
    made->Source(0) = value;
    made->SetDestinationOperand(0, join.Destination(0));
    TARN_TRY(block.ReplaceInstruction(position, std::move(made)));
    CountChange();
    return ErrorCode::Ok();
}

// Works as ReplaceJoin does, but for a 64-bit left shift with an immediate amount. Callers pass
// the whole 64-bit value, not a half, and a shift from 1 to 31.
ErrorCode CPairJoinPass::ReplaceJoinByShift(CBasicBlock& block, CIRPosition position, const SIROperand& value, uint32_t shift)
{
    const CIRInstruction& join = *position;
    CRefPtr<CIRAlu64InstructionLoomA> made;
    TARN_TRY(CreateAlu64Instruction(made, Pool(), IR_OPCODE::SHL_I64, Platform(), join.Width(), join.Width() * 2 / 8));
    CopyControls(join, *made);
    made->Source(0) = value;
    made->Source(1) = SIROperand::MakeImmediate(shift);
    made->SetDestinationOperand(0, join.Destination(0));
    TARN_TRY(block.ReplaceInstruction(position, std::move(made)));
    CountChange();
    return ErrorCode::Ok();
}

// The high half counts as zero when it is the immediate 0 or a register set by a plain move of 0.
// The move has to cover the same lanes as the join, or some lanes would have an unknown high half.
bool IsZeroExtendingJoin(const CDefUseChains& chains, const CIRInstruction& join)
{
    const SIROperand& high = join.Source(1);
    if (IsImmediateOf(high, 0))
        return true;
    if (!IsPlainHalf(high))
        return false;
    const CIRInstruction* move = chains.GetDefinition(high.Register());
    // A predicated move keeps the old value in the lanes that it does not write.
    return IsOpcodeWithPlainDestinations(move, IR_OPCODE::MOV) && IsImmediateOf(move->Source(0), 0) && !move->HasTiedOperands() &&
           HaveSameAttributes(*move, join);
}

// With a zero high half the join is an unsigned widening of the low half: a low half of 0xFFFFFFFF
// becomes 4294967295, not -1.
ErrorCode CPairJoinPass::RewriteZeroExtend(CBasicBlock& block, const CIRInstruction& join, CIRPosition position)
{
    if (!IsZeroExtendingJoin(Chains(), join))
        return ErrorCode::Ok();
    return ReplaceJoin(block, position, IR_OPCODE::U32_TO_I64, join.Source(0), join);
}

// Finds a high half that is the low half shifted right arithmetically by 31, which is 0 or all
// ones depending on the sign. For a low half of -5 the high half is -1, and the join is -5 as a
// 64-bit number.
ErrorCode CPairJoinPass::RewriteSignExtend(CBasicBlock& block, const CIRInstruction& join, CIRPosition position)
{
    const SIROperand& low = join.Source(0);
    const SIROperand& high = join.Source(1);
    if (!IsPlainHalf(low) || !IsPlainHalf(high))
        return ErrorCode::Ok();
    const CIRInstruction* value = Chains().GetDefinition(low.Register());
    // The low half has to be the sole result of its instruction and take exactly half the
    // registers of the join, for example 2 of 4. A narrower or wider result would not be a 32-bit
    // value per lane here.
    if (!value || value->GetDestinationCount() + value->GetFlagDestinationCount() != 1 ||
        value->Destination(0).RegisterCount() * 2 != join.Destination(0).RegisterCount() ||
        !IsPlainDestination(value->Destination(0)) || !HaveSameAttributes(*value, join))
        return ErrorCode::Ok();
    const CIRInstruction* sign = Chains().GetDefinition(high.Register());
    // The sign may be taken from another instruction than the one that made the low half, as long
    // as both compute the same value. This still matches when the computation was duplicated.
    if (!IsOpcodeWithPlainDestinations(sign, IR_OPCODE::ASR) || !IsImmediateOf(sign->Source(1), 31) ||
        !IsPlainHalf(sign->Source(0)) || !HaveSameAttributes(*sign, *value) ||
        !IsSameComputation(Chains().GetDefinition(sign->Source(0).Register()), *value))
        return ErrorCode::Ok();
    const SIROperand& result = value->Destination(0);
    // The source is rebuilt from the register and count of the value's destination, so it reads
    // the full result. The controls come from the value, whose lanes were checked to equal those
    // of the join.
    return ReplaceJoin(block, position, IR_OPCODE::I32_TO_I64, SIROperand::MakeSource(result.Register(), result.RegisterCount()),
                       *value);
}

/// low = x << k; high = (word << k) | (x >> (32 - k)).
struct CPairJoinPass::SShiftedPair
{
    const CIRInstruction* low = nullptr;
    // Its first source is the word that stood in the high half before the shift. The callers look
    // at that word to find out which 64-bit value was shifted.
    const CIRInstruction* shiftedWord = nullptr;
    // The register that held the low half before the shift.
    uint32_t x = 0;
    // From 1 to 31 after a successful match.
    uint32_t shift = 0;
};

// Recognises a 64-bit left shift done in halves, where the top bits of x are carried into the high
// word. With k = 4, x = 0xF0000001 and word = 2, low is 0x10 and high is 0x20 | 0xF = 0x2F, which
// is 0x2F0000001 << 4. What word is remains for the caller to check.
bool CPairJoinPass::MatchShiftedPair(const CIRInstruction& join, SShiftedPair& pair) const
{
    const SIROperand& lowHalf = join.Source(0);
    const SIROperand& highHalf = join.Source(1);
    if (!IsPlainHalf(lowHalf) || !IsPlainHalf(highHalf))
        return false;
    // Despite its name this is the register count of the whole joined value; a half has to have
    // exactly half as many.
    const uint32_t halfCount = join.Destination(0).RegisterCount();
    auto isHalfWidth = [&](const CIRInstruction& instruction) {
        return instruction.Destination(0).RegisterCount() * 2 == halfCount;
    };
    const CIRInstruction* low = Chains().GetDefinition(lowHalf.Register());
    // A shift of 0 or of 32 or more is no 64-bit shift split in halves.
    if (!IsOpcodeWithPlainDestinations(low, IR_OPCODE::SHL) || !low->Source(1).IsImmediate() || low->Source(1).Immediate() == 0 ||
        low->Source(1).Immediate() >= 32 || !IsPlainHalf(low->Source(0)) || !isHalfWidth(*low) || !HaveSameAttributes(*low, join))
        return false;
    const uint32_t shift = low->Source(1).Immediate();
    const uint32_t x = low->Source(0).Register();
    const CIRInstruction* high = Chains().GetDefinition(highHalf.Register());
    // The operand order is fixed: the shifted word comes first and the carried bits second. An OR
    // with the two swapped is not matched.
    if (!IsOpcodeWithPlainDestinations(high, IR_OPCODE::OR) || !IsPlainHalf(high->Source(0)) || !IsPlainHalf(high->Source(1)) ||
        !isHalfWidth(*high) || !HaveSameAttributes(*high, join))
        return false;
    const CIRInstruction* shiftedWord = Chains().GetDefinition(high->Source(0).Register());
    if (!IsOpcodeWithPlainDestinations(shiftedWord, IR_OPCODE::SHL) || !IsImmediateOf(shiftedWord->Source(1), shift) ||
        !IsPlainHalf(shiftedWord->Source(0)) || !HaveSameAttributes(*shiftedWord, *high))
        return false;
    const CIRInstruction* carried = Chains().GetDefinition(high->Source(1).Register());
    // The carried bits have to be taken from the same x that the low half shifts, by the
    // complementary amount. For a shift of 4 that is 28, which leaves the top 4 bits of x.
    if (!IsOpcodeWithPlainDestinations(carried, IR_OPCODE::SHR) || !IsImmediateOf(carried->Source(1), 32 - shift) ||
        !carried->Source(0).IsRegister(x) || !HaveSameAttributes(*carried, *high))
        return false;
    // The result is written only after every check has passed; on false the caller's pair is left
    // as it was.
    pair = {low, shiftedWord, x, shift};
    return true;
}

// Handles a split shift whose word is x >> 31, so the shifted value is x sign-extended. With x =
// -3 and k = 2, low is 0xFFFFFFF4 and high is 0xFFFFFFFC | 3 = 0xFFFFFFFF, together -12. The join
// becomes a widening of x and a 64-bit shift.
ErrorCode CPairJoinPass::RewriteSignExtendShiftLeft(CBasicBlock& block, const CIRInstruction& join, CIRPosition position)
{
    SShiftedPair pair;
    if (!MatchShiftedPair(join, pair))
        return ErrorCode::Ok();
    const CIRInstruction* sign = Chains().GetDefinition(pair.shiftedWord->Source(0).Register());
    if (!IsOpcodeWithPlainDestinations(sign, IR_OPCODE::ASR) || !IsImmediateOf(sign->Source(1), 31) ||
        !sign->Source(0).IsRegister(pair.x) || !HaveSameAttributes(*sign, *pair.shiftedWord))
        return ErrorCode::Ok();

    const uint32_t count = join.Width() * 2 / 8;
    CRefPtr<CIRAlu64InstructionLoomA> widened;
    TARN_TRY(CreateAlu64Instruction(widened, Pool(), IR_OPCODE::I32_TO_I64, Platform(), join.Width(), count));
    CopyControls(join, *widened);
    widened->Source(0) = SIROperand::MakeSource(pair.x, pair.low->Source(0).RegisterCount());
    // The widened value needs a register of its own, since the join's destination is written by
    // the shift that follows.
    const SIROperand temporary = NewTemporary(join.Destination(0), count);
    widened->SetDestinationOperand(0, temporary);
    // The widening goes in front of the join and the join's position stays usable. The shift then
    // takes that position and reads the temporary after it has been written.
    TARN_TRY(block.InsertInstructionBefore(position, std::move(widened)));
    return ReplaceJoinByShift(block, position, SIROperand::MakeSource(temporary.Register(), count), pair.shift);
}

// Handles a split shift whose x and word are the two halves of one split value. The 64-bit shift
// then reads that value directly, and no widening is needed.
ErrorCode CPairJoinPass::RewriteSplitShiftLeft(CBasicBlock& block, const CIRInstruction& join, CIRPosition position)
{
    SShiftedPair pair;
    if (!MatchShiftedPair(join, pair))
        return ErrorCode::Ok();
    const CIRInstruction* split = Chains().GetDefinition(pair.x);
    const SIROperand& word = pair.shiftedWord->Source(0);
    // The halves have to keep their order: x is the split's first result and word its second. The
    // wrong way round, the shift would act on a value with its words exchanged. A modifier on the
    // split's source also rules out the match.
    if (!split || split->Opcode() != IR_OPCODE::PAIR_SPLIT || !split->Destination(0).IsRegister(pair.x) ||
        !HaveSameAttributes(*split, *pair.low) || Chains().GetDefinition(word.Register()) != split ||
        !split->Destination(1).IsRegister(word.Register()) || !HaveSameAttributes(*split, *pair.shiftedWord) ||
        !IsUnmodified(split->Source(0)))
        return ErrorCode::Ok();
    return ReplaceJoinByShift(block, position, split->Source(0), pair.shift);
}

// Returns an operand like the model but on new registers. The first new register names the value,
// and the others are taken from the register map so that all count registers are reserved.
SIROperand CPairJoinPass::NewTemporary(const SIROperand& model, uint32_t count)
{
    SIROperand temporary = model;
    temporary.SetRegister(RegisterMap().NewAddedRegister());
    for (uint32_t index = 1; index < count; ++index)
        static_cast<void>(RegisterMap().NewAddedRegister());
    return temporary;
}

// Handles a 64-bit multiplication by a constant that was done in 32-bit parts, when the constant
// is even and has one or two bits set. One bit gives a single shift. Two bits give two shifts and
// a sum: for 40 that is (z << 5) + (z << 3), or 32z + 8z.
ErrorCode CPairJoinPass::RewriteMultiplyByConstant(CBasicBlock& block, const CIRInstruction& join, CIRPosition position)
{
    const SIROperand& lowHalf = join.Source(0);
    const SIROperand& highHalf = join.Source(1);
    if (!IsPlainHalf(lowHalf) || !IsPlainHalf(highHalf))
        return ErrorCode::Ok();
    // low = low word of y * c, high = high word of y * c + low word of w * c, with y and w the halves of z.
    const CIRInstruction* low = Chains().GetDefinition(lowHalf.Register());
    // As matched here, the wide multiply gives the high word in destination 0 and the low word in
    // destination 1. The join's low half has to be the latter.
    if (!IsOpcodeWithPlainDestinations(low, IR_OPCODE::MUL_WIDE_U32) || !IsPlainHalf(low->Source(0)) ||
        !low->Source(1).IsImmediate() || low->GetDestinationCount() < 2 || !low->Destination(1).IsRegister(lowHalf.Register()) ||
        !HaveSameAttributes(*low, join))
        return ErrorCode::Ok();
    const uint32_t factor = low->Source(1).Immediate();
    const CIRInstruction* split = Chains().GetDefinition(low->Source(0).Register());
    // Odd factors are left as multiplications. Ruling out 0 also matters further down, where the
    // highest set bit is looked up and a factor without one would make the subtraction wrap.
    if (!split || split->Opcode() != IR_OPCODE::PAIR_SPLIT || !split->Destination(0).IsRegister(low->Source(0).Register()) ||
        !HaveSameAttributes(*split, *low) || factor == 0 || factor % 2 != 0 || !IsUnmodified(split->Source(0)))
        return ErrorCode::Ok();
    const CIRInstruction* high = Chains().GetDefinition(highHalf.Register());
    // The sum has to take the high word of the low product first and the product of the high word
    // second. The other order isn't matched.
    if (!IsOpcodeWithPlainDestinations(high, IR_OPCODE::ADD_I32) || !IsPlainHalf(high->Source(0)) ||
        !IsPlainHalf(high->Source(1)) || !HaveSameAttributes(*high, join) ||
        Chains().GetDefinition(high->Source(0).Register()) != low ||
        !low->Destination(0).IsRegister(high->Source(0).Register()) || !HaveSameAttributes(*low, *high))
        return ErrorCode::Ok();
    const CIRInstruction* wordProduct = Chains().GetDefinition(high->Source(1).Register());
    // This multiply is signed while the low one is unsigned. That makes no difference, because
    // only its low 32 bits are used and they are the same either way.
    if (!IsOpcodeWithPlainDestinations(wordProduct, IR_OPCODE::MUL_WIDE_I32) || !IsPlainHalf(wordProduct->Source(0)) ||
        !IsImmediateOf(wordProduct->Source(1), factor) || wordProduct->GetDestinationCount() < 2 ||
        !wordProduct->Destination(1).IsRegister(high->Source(1).Register()) || !HaveSameAttributes(*wordProduct, join) ||
        Chains().GetDefinition(wordProduct->Source(0).Register()) != split ||
        !split->Destination(1).IsRegister(wordProduct->Source(0).Register()) || !HaveSameAttributes(*split, *wordProduct))
        return ErrorCode::Ok();
    // Three or more set bits would take more shifts and sums, so a factor such as 14 (binary 1110)
    // stays a multiplication.
    if (std::popcount(factor) > 2)
        return ErrorCode::Ok();

    // For a factor of 40 the bit width is 6, so the highest bit is 5; clearing it leaves a rest of
    // 8.
    const uint32_t highBit = std::bit_width(factor) - 1;
    const uint32_t rest = factor & ~(1u << highBit);
    const SIROperand& whole = split->Source(0);
    // The matched instructions agree in width from the split through the low product to the join,
    // so the split's width serves for the new shift as well.
    auto makeShift = [&](uint32_t shift, const SIROperand& destination, CRefPtr<CIRAlu64InstructionLoomA>& made) {
        TARN_TRY(CreateAlu64Instruction(made, Pool(), IR_OPCODE::SHL_I64, Platform(), split->Width(), whole.RegisterCount()));
        CopyControls(join, *made);
        made->Source(0) = whole;
        made->Source(1) = SIROperand::MakeImmediate(shift);
        made->SetDestinationOperand(0, destination);
        return ErrorCode::Ok();
    };
    CRefPtr<CIRAlu64InstructionLoomA> shifted;
    if (rest == 0)
    {
        // The one shift writes the join's value.
        TARN_TRY(makeShift(highBit, join.Destination(0), shifted));
        TARN_TRY(block.ReplaceInstruction(position, std::move(shifted)));
        CountChange();
        return ErrorCode::Ok();
    }
    const uint32_t count = join.Destination(0).RegisterCount();
    SIROperand parts[2];
    // The rest has a single bit here, so its trailing zero count is the second shift amount: 3 for
    // a rest of 8. Both shifts are inserted before the join, ahead of the sum that takes its
    // place.
    for (const auto& [part, shift] : {std::pair{0u, highBit}, std::pair{1u, uint32_t(std::countr_zero(rest))}})
    {
        parts[part] = NewTemporary(join.Destination(0), count);
        TARN_TRY(makeShift(shift, parts[part], shifted));
        TARN_TRY(block.InsertInstructionBefore(position, std::move(shifted)));
    }
    CRefPtr<CIRAlu64InstructionLoomA> sum;
    TARN_TRY(CreateAlu64Instruction(sum, Pool(), IR_OPCODE::ADD_I64, Platform(), join.Width(), count));
    CopyControls(join, *sum);
    for (uint32_t part = 0; part < 2; ++part)
        sum->Source(part) = SIROperand::MakeSource(parts[part].Register(), count);
    sum->SetDestinationOperand(0, join.Destination(0));
    // The join is replaced last, because its width, controls and destination are read up to this
    // point.
    TARN_TRY(block.ReplaceInstruction(position, std::move(sum)));
    CountChange();
    return ErrorCode::Ok();
}

// Returns the instruction that makes this half if it can be told to write another register
// instead, and null otherwise. That requires that it writes nothing else.
CIRInstruction* CPairJoinPass::FindSoleProducer(const SIROperand& half) const
{
    // With a second reader, redirecting the producer would leave that reader with a register that
    // is no longer written.
    if (!IsPlainHalf(half) || !Chains().HasUseCount(half.Register(), 1))
        return nullptr;
    CIRInstruction* producer = Chains().GetDefinition(half.Register());
    // A producer that keeps part of the old value of its destination can't be given another one.
    if (!producer || producer->GetDestinationCount() != 1 || producer->GetFlagDestinationCount() != 0 ||
        producer->HasTiedOperands() || !producer->Destination(0).IsRegister(half.Register()))
        return nullptr;
    return producer;
}

// Where a value is joined from two halves only to be split again, the producers of the halves
// write the split's results themselves. If r10 and r11 are joined into r12 and then split into r20
// and r21, the producers come to write r20 and r21, and both the join and the split go.
ErrorCode CPairJoinPass::BypassSplitsOfPairMoves(const CFlowGraph& graph)
{
    return ForEachBlockBackward(graph, [this](CBasicBlock& block) {
        for (CIRPosition position = block.begin(); position != block.end();)
        {
            const CIRInstruction& split = *position;
            if (split.Opcode() != IR_OPCODE::PAIR_SPLIT || split.IsRemoved() || !IsPlainHalf(split.Source(0)))
            {
                ++position;
                continue;
            }
            CIRInstruction* join = Chains().GetDefinition(split.Source(0).Register());
            // Another reader of the joined value would read a join of halves that no longer exist.
            if (!join || join->Opcode() != IR_OPCODE::PAIR_JOIN || join->Source(0).Register() == join->Source(1).Register() ||
                !Chains().HasUseCount(split.Source(0).Register(), 1) || !join->Block())
            {
                ++position;
                continue;
            }
            CIRInstruction* lowProducer = FindSoleProducer(join->Source(0));
            CIRInstruction* highProducer = FindSoleProducer(join->Source(1));
            // The results are copied because the split is removed before they are used.
            const SIROperand lowHalf = split.Destination(0);
            const SIROperand highHalf = split.Destination(1);
            // Only the register number of a producer's destination changes later, not its size, so
            // each producer already has to write as many registers as the half it takes over.
            if (!lowProducer || !highProducer || !lowHalf.IsPresent() || !highHalf.IsPresent() ||
                lowProducer->Destination(0).RegisterCount() != lowHalf.RegisterCount() ||
                highProducer->Destination(0).RegisterCount() != highHalf.RegisterCount())
            {
                ++position;
                continue;
            }
            // The split and the join leave the chains first, so that the halves are free to be defined again.
            position = block.RemoveInstruction(position);
            // The join may stand in a different block from the split, so its own block is asked to
            // remove it.
            CBasicBlock& joinBlock = *join->Block();
            joinBlock.RemoveInstruction(FindInstructionPosition(joinBlock, *join));
            CIRInstruction* producers[] = {lowProducer, highProducer};
            const SIROperand* halves[] = {&lowHalf, &highHalf};
            for (uint32_t half = 0; half < 2; ++half)
            {
                // The order matters: the old register is released while the destination still
                // names it, then the destination is changed, and last the producer is entered as
                // the definition of the new register.
                Chains().ClearDefinition(producers[half]->Destination(0).Register());
                producers[half]->SetDestinationRegister(0, halves[half]->Register());
                TARN_TRY(Chains().SetDefinition(halves[half]->Register(), producers[half]));
            }
            CountChange();
        }
        return ErrorCode::Ok();
    });
}

// ---- Carrying whole the values whose halves travel together

/// The two halves of one value: those a split writes, or those two merges of one block make.
struct CPairJoinPass::SHalfPair
{
    uint32_t low = 0;
    uint32_t high = 0;
    // For a split both definitions are the same instruction, for merges they are two different
    // ones. Later steps tell the two kinds of pair apart by this comparison.
    CIRInstruction* lowDefinition = nullptr;
    CIRInstruction* highDefinition = nullptr;
    // Set when the pair has to stay in halves. Once MarkSpoiledPairs is done, the flag on the
    // group's root speaks for the whole group.
    bool isSpoiled = false;
    /// The pair's group, as the union of the pairs that merges join.
    uint32_t parent = 0;
};

// The working state of one fusing run, filled by collecting, judged by marking and then read by
// the rewriting. Pairs are named by index, with those from splits first and those from merges
// after them.
struct CPairJoinPass::SFusion
{
    CArray<SHalfPair> pairs;
    /// Pair index by the register of its low half, and by that of its high half.
    CHashMap<uint32_t, uint32_t> byLow;
    CHashMap<uint32_t, uint32_t> byHigh;
    /// Whether a merge takes part in a pair, so that one taking part in two is ruled out.
    CHashMap<const CIRInstruction*, uint32_t> mergeUses;

    // Walks up to the root and shortens the path as it goes. With parents 3 to 2 to 1, asking for
    // 3 links it straight to 1. Each pair must first have been made its own parent, which
    // MatchMergePairs does before it unites groups.
    uint32_t FindGroup(uint32_t index)
    {
        while (pairs[index].parent != index)
        {
            pairs[index].parent = pairs[pairs[index].parent].parent;
            index = pairs[index].parent;
        }
        return index;
    }
    void UniteGroups(uint32_t first, uint32_t second)
    {
        const uint32_t a = FindGroup(first);
        const uint32_t b = FindGroup(second);
        // Spoiled flags are not combined here, so they have to be carried to the roots after the
        // last union.
        if (a != b)
            pairs[b].parent = a;
    }
    /// The pair whose low half is `low` and high half `high`.
    std::optional<uint32_t> FindPair(uint32_t low, uint32_t high) const
    {
        uint32_t index = 0;
        // A low half that is known but paired with a different high half is no match.
        if (!byLow.Find(low, index) || pairs[index].high != high)
            return {};
        return index;
    }
};

// This type is only put on the results of copies and merges, which carry the 64 bits without
// computing on them. Cores before LOOM_C use the floating-point type for it.
IR_TYPE CPairJoinPass::GetWideType() const
{
    return Platform().renderCoreFamily < RENDER_CORE_FAMILY::LOOM_C ? IR_TYPE::F64 : IR_TYPE::RAW64;
}

namespace
{

/// A half read or written whole, as a register of its own.
bool IsWholeHalf(const SIROperand& operand)
{
    return IsUnmodified(operand) && IsPlainDestination(operand);
}

bool IsPhi(const CIRInstruction* instruction)
{
    return instruction && instruction->Opcode() == IR_OPCODE::PHI && !instruction->IsRemoved();
}

} // namespace

// Splits become pairs at once, while merges are only gathered. Their sources may be defined in
// blocks that the walk reaches later, so they are matched when all splits are known.
ErrorCode CPairJoinPass::CollectHalfPairs(SFusion& fusion)
{
    CArray<CIRInstruction*> merges;
    TARN_TRY(ForEachFunctionBackward([&](CFunctionRecord& function) {
        const CFlowGraph* graph = function.GetFlowGraph();
        if (!graph)
            return ErrorCode::Ok();
        return ForEachBlockBackward(*graph, [&](CBasicBlock& block) {
            for (CIRInstruction& instruction : block.Instructions())
            {
                if (IsPhi(&instruction) && instruction.GetDestinationCount() == 1)
                {
                    TARN_TRY_ALLOC(merges.Append(&instruction));
                    continue;
                }
                // A predicated split is passed over, because it may leave lanes of its results
                // unwritten and so can't stand for the whole value.
                if (instruction.Opcode() != IR_OPCODE::PAIR_SPLIT || instruction.IsRemoved() || instruction.IsPredicated() ||
                    !IsPlainHalf(instruction.Source(0)) || instruction.GetDestinationCount() != 2 ||
                    !IsWholeHalf(instruction.Destination(0)) || !IsWholeHalf(instruction.Destination(1)))
                    continue;
                const SHalfPair pair{instruction.Destination(0).Register(), instruction.Destination(1).Register(), &instruction,
                                     &instruction};
                TARN_TRY_ALLOC(fusion.pairs.Append(pair));
            }
            return ErrorCode::Ok();
        });
    }));
    return MatchMergePairs(fusion, {merges.Data(), merges.Size()});
}

// Builds the merge pairs and the groups in stages: index the split pairs, match merges
// provisionally, rule out those used twice, then link each pair to its sources. A pair whose
// sources turn out not to be pairs is spoiled in the last stage.
ErrorCode CPairJoinPass::MatchMergePairs(SFusion& fusion, std::span<CIRInstruction* const> merges)
{
    const uint32_t splitPairs = fusion.pairs.Size();
    // The split pairs have to be indexed before merges are matched, since a source that comes from
    // a split is looked up here.
    for (uint32_t index = 0; index < splitPairs; ++index)
    {
        TARN_TRY_ALLOC(fusion.byLow.Insert(fusion.pairs[index].low, index) &&
                       fusion.byHigh.Insert(fusion.pairs[index].high, index));
    }
    // Each source of the low merge must be the low half of the value whose high half the other merge takes from the same
    // predecessor: the halves of one split, or of two merges that are matched in their turn. Merges are matched
    // optimistically first, since round a loop they take each other's values; the pairs that fail are then ruled out.
    const auto halvesOfOneValue = [&](const SIROperand& low, const SIROperand& high) {
        if (!IsWholeHalf(low) || !IsWholeHalf(high))
            return false;
        const CIRInstruction* lowDefinition = Chains().GetDefinition(low.Register());
        const CIRInstruction* highDefinition = Chains().GetDefinition(high.Register());
        if (!lowDefinition || !highDefinition)
            return false;
        // A source from a split is decided now, order included. Two sources from merges are only
        // assumed to match, and the last loop below checks them.
        if (lowDefinition->Opcode() == IR_OPCODE::PAIR_SPLIT)
            return lowDefinition == highDefinition && fusion.FindPair(low.Register(), high.Register()).has_value();
        return IsPhi(lowDefinition) && IsPhi(highDefinition) && lowDefinition != highDefinition;
    };
    for (CIRInstruction* low : merges)
    {
        for (CIRInstruction* high : merges)
        {
            // Both merges have to be in one block with equally many sources, so that the same
            // source index stands for the same predecessor in both.
            if (low == high || low->Block() != high->Block() || low->GetSourceCount() != high->GetSourceCount() ||
                low->Destination(0).RegisterCount() != high->Destination(0).RegisterCount() ||
                !IsWholeHalf(low->Destination(0)) || !IsWholeHalf(high->Destination(0)))
                continue;
            bool matches = true;
            for (uint32_t source = 0; source < low->GetSourceCount() && matches; ++source)
                matches = halvesOfOneValue(low->Source(source), high->Source(source));
            if (!matches)
                continue;
            const SHalfPair pair{low->Destination(0).Register(), high->Destination(0).Register(), low, high};
            const uint32_t index = fusion.pairs.Size();
            TARN_TRY_ALLOC(fusion.pairs.Append(pair) && fusion.byLow.Insert(pair.low, index) &&
                           fusion.byHigh.Insert(pair.high, index));
            // Uses are counted per merge over all matches. Two merges fed by nothing but other
            // merges match both ways round, each as the low one once; they then count two uses and
            // are spoiled below.
            for (const CIRInstruction* merge : {low, high})
            {
                uint32_t* uses = fusion.mergeUses.Find(merge);
                if (uses)
                    ++*uses;
                else
                    TARN_TRY_ALLOC(fusion.mergeUses.Insert(merge, 1));
            }
        }
    }
    // A merge in two pairs would be carried two ways.
    for (uint32_t index = splitPairs; index < fusion.pairs.Size(); ++index)
    {
        SHalfPair& pair = fusion.pairs[index];
        uint32_t lowUses = 0;
        uint32_t highUses = 0;
        (void)fusion.mergeUses.Find(pair.lowDefinition, lowUses);
        (void)fusion.mergeUses.Find(pair.highDefinition, highUses);
        pair.isSpoiled = lowUses != 1 || highUses != 1;
    }
    // From here on FindGroup can be used, as each pair starts out as a group of its own.
    for (uint32_t index = 0; index < fusion.pairs.Size(); ++index)
        fusion.pairs[index].parent = index;
    // The sources of a matched merge are pairs of its group.
    for (uint32_t index = splitPairs; index < fusion.pairs.Size(); ++index)
    {
        const CIRInstruction& low = *fusion.pairs[index].lowDefinition;
        const CIRInstruction& high = *fusion.pairs[index].highDefinition;
        for (uint32_t source = 0; source < low.GetSourceCount(); ++source)
        {
            // This settles the provisional matches. If a loop merge takes L2 and H2 from the back
            // edge, those two have to be a recorded pair themselves; it then joins the group, and
            // otherwise the merge pair is spoiled.
            const std::optional<uint32_t> from = fusion.FindPair(low.Source(source).Register(), high.Source(source).Register());
            if (from)
                fusion.UniteGroups(*from, index);
            else
                fusion.pairs[index].isSpoiled = true;
        }
    }
    return ErrorCode::Ok();
}

// Checks all readers of both halves. Fusing puts the whole value into the low register, so a pair
// survives only if its halves are read together, by a join in the right order or by matched
// merges. An addition that reads just the low half is enough to spoil it.
void CPairJoinPass::MarkSpoiledPairs(SFusion& fusion)
{
    for (SHalfPair& pair : fusion.pairs)
    {
        for (const bool isLow : {true, false})
        {
            const uint32_t half = isLow ? pair.low : pair.high;
            for (const CIRInstruction& reader : Chains().BeginUses(half))
            {
                if (reader.IsRemoved())
                    continue;
                bool isTogether = false;
                if (reader.Opcode() == IR_OPCODE::PAIR_JOIN && !reader.IsPredicated() && reader.GetSourceCount() == 2)
                {
                    isTogether = IsUnmodified(reader.Source(0)) && IsUnmodified(reader.Source(1)) &&
                                 reader.Source(0).Register() == pair.low && reader.Source(1).Register() == pair.high &&
                                 IsPlainDestination(reader.Destination(0));
                }
                else if (IsPhi(&reader))
                {
                    // A merge that reads the half must be matched, reading the other half from the same predecessor.
                    uint32_t index = 0;
                    // A reader of the low half is looked up among the low merges, a reader of the
                    // high half among the high ones. A merge that takes a low half into a high one
                    // is therefore not found and spoils the pair.
                    const bool isMatched = isLow ? fusion.byLow.Find(reader.Destination(0).Register(), index)
                                                 : fusion.byHigh.Find(reader.Destination(0).Register(), index);
                    isTogether = isMatched && !fusion.pairs[index].isSpoiled &&
                                 fusion.pairs[index].lowDefinition != fusion.pairs[index].highDefinition;
                }
                // The flag is only ever raised, so a single reader on its own settles the matter
                // whatever the others do.
                pair.isSpoiled = pair.isSpoiled || !isTogether;
            }
        }
    }
    // One spoiled pair keeps its whole group in halves.
    for (uint32_t index = 0; index < fusion.pairs.Size(); ++index)
    {
        // The flag goes to the root, the only place where FuseGroups looks. A group is fused
        // entirely or not at all, since a merge can't take a whole value from one predecessor and
        // a half from another.
        if (fusion.pairs[index].isSpoiled)
            fusion.pairs[fusion.FindGroup(index)].isSpoiled = true;
    }
}

// Rewrites the groups that are not spoiled, and so relies on MarkSpoiledPairs having run. For each
// pair the joins become copies, and then the split or the low merge is changed to define the whole
// value.
ErrorCode CPairJoinPass::FuseGroups(SFusion& fusion)
{
    const IR_TYPE wide = GetWideType();
    for (uint32_t index = 0; index < fusion.pairs.Size(); ++index)
    {
        SHalfPair& pair = fusion.pairs[index];
        if (fusion.pairs[fusion.FindGroup(index)].isSpoiled)
            continue;
        // The joins read the low half, which now holds the whole value.
        CArray<CIRInstruction*> joins;
        // The joins are gathered first because replacing one changes the uses that this loop
        // walks.
        for (CIRInstruction& reader : Chains().BeginUses(pair.low))
        {
            if (reader.Opcode() == IR_OPCODE::PAIR_JOIN && !reader.IsRemoved())
                TARN_TRY_ALLOC(joins.Append(&reader));
        }
        for (CIRInstruction* join : joins)
        {
            CBasicBlock& block = *join->Block();
            const SIROperand result = join->Destination(0);
            CIRDataMovementRef copy;
            TARN_TRY(
                CreateDataMovementInstruction(copy, Pool(), IR_OPCODE::COPY, Platform(), join->Width(), result.RegisterCount()));
            CopyControls(*join, *copy);
            copy->Source(0) = join->Source(0);
            // The join read only a half, so the copied operand is widened to the size of the
            // result, for example from 2 registers to 4.
            copy->Source(0).SetRegisterCount(result.RegisterCount());
            copy->SetDestinationOperand(0, result);
            copy->Destination(0).SetDataType(wide);
            TARN_TRY(block.ReplaceInstruction(FindInstructionPosition(block, *join), std::move(copy)));
            CountChange();
        }
        if (pair.lowDefinition == pair.highDefinition)
        {
            // The split: the whole value into the low half, zero into the high half.
            CIRInstruction& split = *pair.lowDefinition;
            CBasicBlock& block = *split.Block();
            const SIROperand whole = split.Source(0);
            const SIROperand high = split.Destination(1);
            CIRDataMovementRef copy;
            TARN_TRY(
                CreateDataMovementInstruction(copy, Pool(), IR_OPCODE::COPY, Platform(), split.Width(), whole.RegisterCount()));
            CopyControls(split, *copy);
            copy->Source(0) = whole;
            copy->SetDestinationOperand(0, split.Destination(0));
            // The destination came from the split with the size of a half and has to grow to hold
            // the whole value.
            copy->SetDestinationRegisterCount(0, whole.RegisterCount());
            copy->Destination(0).SetDataType(wide);
            CRefPtr<CIRAluInstruction> zero;
            // The high merges of the group are not rewritten here and still name the high
            // register, so it keeps a definition until the clean-up.
            TARN_TRY(CreateAluInstruction(zero, Pool(), IR_OPCODE::MOV, Platform(), split.Width(), high.RegisterCount()));
            CopyControls(split, *zero);
            zero->Source(0) = SIROperand::MakeImmediate(0);
            zero->SetDestinationOperand(0, high);
            const CIRPosition position = FindInstructionPosition(block, split);
            TARN_TRY(block.ReplaceInstruction(position, std::move(copy)));
            // The position now names the copy that took the split's place, so the zero lands
            // directly behind it.
            TARN_TRY(block.InsertInstructionAfter(position, std::move(zero)));
            CountChange();
        }
        else
        {
            // The merge of the low halves merges the whole values; that of the high halves is left to the clean-up.
            CIRInstruction& merge = *pair.lowDefinition;
            const uint32_t count = merge.Destination(0).RegisterCount() * 2;
            merge.SetDestinationRegisterCount(0, count);
            merge.Destination(0).SetDataType(wide);
            // Each source is the low half of a pair in the same group, whose definition is widened
            // in this loop too, before or after this merge. The sizes therefore agree once the
            // loop is done.
            for (uint32_t source = 0; source < merge.GetSourceSlotCount(); ++source)
                merge.SourceSlots()[source].SetRegisterCount(count);
            CountChange();
        }
    }
    return ErrorCode::Ok();
}

// The first two steps only read the program and fill the shared state; FuseGroups alone changes
// instructions. Marking needs all pairs and groups complete, so the order is fixed.
ErrorCode CPairJoinPass::FusePairGroups()
{
    SFusion fusion;
    TARN_TRY(CollectHalfPairs(fusion));
    MarkSpoiledPairs(fusion);
    return FuseGroups(fusion);
}

} // namespace TARN
