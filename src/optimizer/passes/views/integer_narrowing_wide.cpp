// The 64-bit steps: which 64-bit values are computed in 32 bits, and the rewrite into 32-bit instructions.
#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/views/integer_narrowing.h"
#include "optimizer/peephole/peephole_pass.h"

#include <vector>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The 32-bit operation that computes one half of a 64-bit one, for the lane-wise operations; the shifts, conversions and
/// joins are worked out apart. Signed maxima and minima of values whose high halves are zero compare the low halves
/// unsigned.
std::optional<IR_OPCODE> GetNarrowOpcode(IR_OPCODE opcode, bool isHigh)
{
    switch (opcode)
    {
    case MOV_I64: return MOV;
    case NOT_I64: return NOT;
    case ADD_I64: return ADD_I32;
    case ADD_U64: return ADD_U32;
    case SUB_U64: return SUB_U32;
    case MAX_I64: return isHigh ? MAX_I32 : MAX_U32;
    case MIN_I64: return isHigh ? MIN_I32 : MIN_U32;
    case MAX_U64: return MAX_U32;
    case MIN_U64: return MIN_U32;
    case AND_I64: return AND;
    case OR_I64: return OR;
    case XOR_I64: return XOR;
    default: return {};
    }
}

bool IsWideShift(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, SHL_I64, SHR_I64);
}

bool IsRegisterMove(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, COPY, COPY_FLAG, PHI, PHI_FLAG);
}

/// A source that the rewrite can read as the 32-bit register it becomes: all lanes, no view, element or modifier.
bool IsWholeSource(const SIROperand& source)
{
    return !source.IsPresent() || (!source.IsScalar() && !source.IsReplicated() && !source.HasModifier() &&
                                   source.Element() == 0 && !source.HasNarrowView() && !source.HasSelector());
}

struct SNarrowShift
{
    std::optional<IR_OPCODE> opcode; ///< none: the result is 0
    uint32_t count = 0;
};

/// One 32-bit shift for a 64-bit shift by `count` (below 64), from the half that the source register holds to the half that the
/// result register holds.
SNarrowShift GetNarrowShift(bool isLeft, uint32_t count, bool isSourceHigh, bool isResultHigh)
{
    if (isSourceHigh == isResultHigh)
        return count < 32 ? SNarrowShift{isLeft ? SHL : SHR, count} : SNarrowShift{};
    // Left, the low half moves up; right, the high half moves down. The other way round nothing arrives.
    if (isLeft != isResultHigh || count == 0)
        return {};
    if (count >= 32)
        return {isLeft ? SHL : SHR, count - 32};
    return {isLeft ? SHR : SHL, 32 - count};
}

} // namespace

bool CIntegerNarrowingPass::IsNarrowCandidate(const CIRInstruction& instruction) const
{
    if (!Is64BitInstruction(instruction) || instruction.IsRemoved() || instruction.HasTiedOperands() ||
        HasExtraOperands(instruction) || instruction.GetDestinationCount() == 0)
        return false;
    const IR_OPCODE opcode = instruction.Opcode();
    const bool isKnown = IsAnyOf(opcode, PAIR_SPLIT, COPY, PHI) || IsPairBuilder(opcode) || IsWideShift(opcode) ||
                         GetNarrowOpcode(opcode, false).has_value();
    if (!isKnown)
        return false;
    for (const SIROperand& source : instruction.Sources())
    {
        if (!IsWholeSource(source))
            return false;
    }
    if (opcode == PAIR_SPLIT)
        return instruction.Source(0).IsPresent() && HasRegisterFact(instruction.Source(0).Register(), REGISTER_FACT::NARROW);
    const SIROperand& destination = instruction.Destination(0);
    return destination.IsPresent() && !destination.IsSaturated() &&
           HasRegisterFact(destination.Register(), REGISTER_FACT::NARROW);
}

bool CIntegerNarrowingPass::HasCandidateProducer(const CIRInstruction& instruction, const SNarrowCandidates& candidates,
                                                 const CBitVector& rejected) const
{
    const uint32_t own = instruction.Destination(0).Register();
    for (const SIROperand& source : instruction.Sources())
    {
        if (!source.IsPresent() || source.Register() == own)
            continue;
        CIRInstruction* producer = Chains().GetDefinition(source.Register());
        if (producer && producer->GetDestinationCount() && producer->Destination(0).IsPresent() &&
            candidates.registers.Contains(producer->Destination(0).Register()) && !rejected.Test(producer->PassScratch(0)))
            return true;
    }
    return false;
}

ErrorCode CIntegerNarrowingPass::CollectNarrowCandidates(const CFlowGraph& graph, SNarrowCandidates& candidates,
                                                         CBitVector& rejected, CArray<CIRInstruction*>& boundaryUsers)
{
    bool changed = false;
    bool isAllocated = true;
    ForEachInstruction(graph, [&](CIRInstruction& instruction) {
        if (!isAllocated || !IsNarrowCandidate(instruction))
            return;
        const uint32_t number = instruction.Destination(0).Register();
        isAllocated = candidates.registers.Insert(number) &&
                      candidates.highHalf.Resize(std::max(candidates.highHalf.Size(), number + 1)) &&
                      candidates.zero.Resize(std::max(candidates.zero.Size(), number + 1));
        if (!isAllocated)
            return;
        const uint32_t wide = instruction.Opcode() == PAIR_SPLIT ? instruction.Source(0).Register() : number;
        const bool isLowZero = HasRegisterFact(wide, REGISTER_FACT::LOW_ZERO);
        const bool isHighZero = HasRegisterFact(wide, REGISTER_FACT::HIGH_ZERO);
        if (isLowZero)
            (isHighZero ? candidates.zero : candidates.highHalf).Assign(number, true);
        if (instruction.Opcode() == PAIR_SPLIT)
            return;
        const auto reject = [&] {
            rejected.Assign(instruction.PassScratch(0), true);
            changed = true;
        };
        for (const SIROperand& destination : instruction.Destinations())
        {
            if (!destination.IsPresent())
                continue;
            for (CIRInstruction& user : Chains().BeginUses(destination.Register()))
            {
                if (IsNarrowCandidate(user))
                    continue;
                bool isAcceptable = !IsPhiOpcode(user.Opcode()) && IsInGraph(user, graph) &&
                                    GetLoopDepth(*user.Block()) <= GetLoopDepth(*instruction.Block());
                for (const SIROperand& source : user.SourceSlots())
                {
                    if (source.IsRegister(destination.Register()) && source.HasModifier())
                        isAcceptable = false;
                }
                // Rebuilding the 64-bit value for a reader only pays where the value itself comes from narrowed code.
                isAcceptable = isAcceptable && HasCandidateProducer(instruction, candidates, rejected);
                if (!isAcceptable)
                {
                    reject();
                    break;
                }
                if (!boundaryUsers.Contains(&user))
                    isAllocated = isAllocated && boundaryUsers.Append(&user);
            }
        }
    });
    TARN_TRY_ALLOC(isAllocated);
    CloseNarrowRejections(graph, candidates, rejected, changed);
    return ErrorCode::Ok();
}

void CIntegerNarrowingPass::CloseNarrowRejections(const CFlowGraph& graph, SNarrowCandidates& candidates, CBitVector& rejected,
                                                  bool changed)
{
    // A candidate that is rewritten in place, or a split, reads its source as the 32-bit register that the source's own
    // rewrite makes, so that source must be a candidate too; the ALU rewrite splits any other source.
    const auto needsCandidateSources = [](const CIRInstruction& instruction) {
        return IsRegisterMove(instruction.Opcode()) || instruction.Opcode() == PAIR_SPLIT;
    };
    for (changed = true; changed;)
    {
        changed = false;
        ForEachInstruction(graph, [&](CIRInstruction& instruction) {
            if (!DefinesCandidate(&instruction, candidates.registers) || rejected.Test(instruction.PassScratch(0)))
                return;
            if (!needsCandidateSources(instruction))
                return;
            for (const SIROperand& source : instruction.Sources())
            {
                if (source.IsPresent() && !DefinesCandidate(Chains().GetDefinition(source.Register()), candidates.registers) &&
                    !candidates.zero.Test(instruction.Destination(0).Register()))
                    Reject(instruction, rejected, changed);
            }
        });
        // Its producers would hand a rejected candidate a 32-bit register, and its 64-bit readers would get one.
        WithdrawRejected(graph, candidates.registers, rejected, changed, Is64BitInstruction);
    }
}

bool CIntegerNarrowingPass::IsHighForm(uint32_t number, const SNarrowCandidates& candidates) const
{
    if (candidates.registers.Contains(number))
        return candidates.highHalf.Test(number);
    return HasRegisterFact(number, REGISTER_FACT::LOW_ZERO) && !HasRegisterFact(number, REGISTER_FACT::HIGH_ZERO);
}

ErrorCode CIntegerNarrowingPass::InsertWideJoin(CIRInstruction& user, uint32_t source, bool isHigh)
{
    SIROperand& read = user.Source(source);
    const uint32_t wideRegisters = read.RegisterCount();
    CRefPtr<CIRChannelPairMoveInstructionLoomA> join;
    TARN_TRY(CreateChannelPairMoveInstruction(join, Pool(), PAIR_JOIN, Platform(), user.Width(), std::max(wideRegisters / 2, 1u),
                                              wideRegisters));
    CPeepholePass::CopyInstructionHeader(*join, user);
    const uint32_t fresh = RegisterMap().NewAddedRegister();
    join->SetDestinationRegister(0, fresh);
    SIROperand& half = join->Source(isHigh ? 1 : 0);
    half.SetRegister(read.Register());
    join->Source(isHigh ? 0 : 1).SetImmediate(0);
    CBasicBlock& block = *user.Block();
    TARN_TRY(block.InsertInstructionBefore(FindInstructionPosition(block, user), std::move(join)));
    // Another slot of the user may still read the old register.
    user.RemoveSourceUse(source, Chains());
    read.SetRegister(fresh);
    return Chains().AddUse(fresh, user);
}

ErrorCode CIntegerNarrowingPass::TakeHalfOfSource(CIRInstruction& definition, uint32_t source, bool isHigh, SIROperand& half)
{
    const SIROperand& wide = definition.Source(source);
    const uint32_t rows = std::max(definition.Destination(0).RegisterCount() / 2, 1u);
    const CIRInstruction* producer = Chains().GetDefinition(wide.Register());
    if (producer && producer->Opcode() == MOV_IMM_PAIR)
    {
        half = SIROperand::MakeImmediate(producer->Source(isHigh ? 1 : 0).Immediate());
        return ErrorCode::Ok();
    }
    CRefPtr<CIRChannelPairInstruction> split;
    const uint32_t low = RegisterMap().NewAddedRegister();
    const uint32_t high = RegisterMap().NewAddedRegister();
    TARN_TRY(CreateChannelPairInstruction(split, Pool(), Platform(), definition.Width(), wide.RegisterCount(), rows));
    CPeepholePass::CopyInstructionHeader(*split, definition);
    split->Source(0).SetRegister(wide.Register());
    split->SetDestinationRegister(0, low);
    split->Destination(0).SetDataType(IR_TYPE::U32);
    split->SetDestinationRegister(1, high);
    CBasicBlock& block = *definition.Block();
    TARN_TRY(block.InsertInstructionBefore(FindInstructionPosition(block, definition), std::move(split)));
    half = SIROperand::MakeSource(isHigh ? high : low, rows);
    return ErrorCode::Ok();
}

ErrorCode CIntegerNarrowingPass::RewriteSplit(CIRInstruction& split, uint32_t number, const SNarrowCandidates& candidates)
{
    const bool isHigh = candidates.highHalf.Test(number);
    const uint32_t rows = split.Destination(0).RegisterCount();
    CBasicBlock& block = *split.Block();
    const CIRPosition position = FindInstructionPosition(block, split);
    const auto move = [&](const SIROperand& destination, const SIROperand& value) -> ErrorCode {
        CRefPtr<CIRAluInstruction> made;
        TARN_TRY(CreateAluInstruction(made, Pool(), MOV, Platform(), split.Width(), rows));
        CPeepholePass::CopyInstructionHeader(*made, split);
        made->SetDestinationRegister(0, destination.Register());
        made->Destination(0).SetDataType(IR_TYPE::U32);
        made->Source(0) = value;
        return block.InsertInstructionBefore(position, std::move(made));
    };
    const SIROperand& kept = split.Destination(isHigh ? 1 : 0);
    const SIROperand& other = split.Destination(isHigh ? 0 : 1);
    const SIROperand value =
        candidates.zero.Test(number) ? SIROperand::MakeImmediate(0) : SIROperand::MakeSource(split.Source(0).Register(), rows);
    if (kept.IsPresent())
        TARN_TRY(move(kept, value));
    if (other.IsPresent() && Chains().CountUses(other.Register()) != 0)
        TARN_TRY(move(other, SIROperand::MakeImmediate(0)));
    block.RemoveInstruction(position);
    return ErrorCode::Ok();
}

ErrorCode CIntegerNarrowingPass::RewriteWideAlu(CIRInstruction& definition, uint32_t number, const SNarrowCandidates& candidates)
{
    const IR_OPCODE opcode = definition.Opcode();
    const bool isHigh = candidates.highHalf.Test(number);
    const uint32_t rows = std::max(definition.Destination(0).RegisterCount() / 2, 1u);
    IR_OPCODE narrow = MOV;
    std::vector<SIROperand> sources;
    if (candidates.zero.Test(number))
    {
        sources = {SIROperand::MakeImmediate(0)};
    }
    else if (opcode == MOV_IMM_PAIR)
    {
        sources = {SIROperand::MakeImmediate(definition.Source(isHigh ? 1 : 0).Immediate())};
    }
    else if (opcode == PAIR_JOIN)
    {
        sources = {definition.Source(isHigh ? 1 : 0)};
    }
    else if (opcode == U32_TO_I64)
    {
        sources = {isHigh ? SIROperand::MakeImmediate(0) : definition.Source(0)};
    }
    else if (opcode == I32_TO_I64)
    {
        sources = {definition.Source(0)};
        if (isHigh)
        {
            narrow = ASR;
            sources.push_back(SIROperand::MakeImmediate(31));
        }
    }
    else if (IsWideShift(opcode))
    {
        const uint32_t value = definition.Source(0).IsPresent() ? definition.Source(0).Register() : 0;
        const bool isSourceHigh = definition.Source(0).IsPresent() && IsHighForm(value, candidates);
        const SNarrowShift shift = GetNarrowShift(opcode == SHL_I64, GetShiftCount(definition), isSourceHigh, isHigh);
        if (!shift.opcode)
        {
            sources = {SIROperand::MakeImmediate(0)};
        }
        else
        {
            narrow = *shift.opcode;
            SIROperand half = definition.Source(0);
            if (half.IsPresent() && !candidates.registers.Contains(value))
                TARN_TRY(TakeHalfOfSource(definition, 0, isSourceHigh, half));
            half.SetRegisterCount(half.IsPresent() ? rows : 0);
            sources = {half, SIROperand::MakeImmediate(shift.count)};
        }
    }
    else
    {
        narrow = *GetNarrowOpcode(opcode, isHigh);
        for (uint32_t index = 0; index < definition.GetSourceCount(); ++index)
        {
            SIROperand half = definition.Source(index);
            if (half.IsPresent())
            {
                if (!candidates.registers.Contains(half.Register()))
                    TARN_TRY(TakeHalfOfSource(definition, index, isHigh, half));
                else
                    half.SetRegisterCount(rows);
            }
            sources.push_back(half);
        }
    }
    for (SIROperand& source : sources)
    {
        if (source.IsPresent() && IsPairBuilder(opcode))
            source.SetRegisterCount(rows);
    }
    CBasicBlock& block = *definition.Block();
    const CIRPosition position = FindInstructionPosition(block, definition);
    TARN_TRY(InsertNarrowAlu(narrow, definition, rows, number, sources, block, position));
    block.RemoveInstruction(position);
    return ErrorCode::Ok();
}

ErrorCode CIntegerNarrowingPass::InsertNarrowAlu(IR_OPCODE opcode, const CIRInstruction& model, uint32_t registerCount,
                                                 uint32_t destination, std::span<const SIROperand> sources, CBasicBlock& block,
                                                 CIRPosition position)
{
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(CreateAluInstruction(made, Pool(), opcode, Platform(), model.Width(), registerCount));
    TARN_REQUIRE(made->GetSourceCount() >= sources.size());
    CPeepholePass::CopyInstructionHeader(*made, model);
    made->SetDestinationRegister(0, destination);
    if (opcode == MOV)
        made->Destination(0).SetDataType(IR_TYPE::U32);
    for (uint32_t index = 0; index < sources.size(); ++index)
        made->Source(index) = sources[index];
    return block.InsertInstructionBefore(position, std::move(made));
}

ErrorCode CIntegerNarrowingPass::RewriteCandidate(CIRInstruction& definition, uint32_t number,
                                                  const SNarrowCandidates& candidates)
{
    if (definition.Opcode() == PAIR_SPLIT)
        return RewriteSplit(definition, number, candidates);
    if (IsRegisterMove(definition.Opcode()))
    {
        // Moves and phis keep their place and only lose half of their registers.
        for (SIROperand& source : definition.Sources())
        {
            if (source.IsPresent())
                source.SetRegisterCount(std::max(source.RegisterCount() / 2, 1u));
        }
        SIROperand& destination = definition.Destination(0);
        destination.SetRegisterCount(std::max(destination.RegisterCount() / 2, 1u));
        destination.SetDataType(IR_TYPE::RAW32);
        return ErrorCode::Ok();
    }
    return RewriteWideAlu(definition, number, candidates);
}

ErrorCode CIntegerNarrowingPass::RewriteNarrowCandidates(const SNarrowCandidates& candidates,
                                                         std::span<CIRInstruction* const> boundaryUsers)
{
    // Readers that keep their 64-bit form first: they still see the registers as the definitions wrote them.
    for (CIRInstruction* user : boundaryUsers)
    {
        for (uint32_t index = 0; index < user->GetSourceSlotCount(); ++index)
        {
            const SIROperand& source = user->Source(index);
            const CIRInstruction* definition = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
            if (definition && definition->Opcode() != PAIR_SPLIT && candidates.registers.Contains(source.Register()))
                TARN_TRY(InsertWideJoin(*user, index, HasRegisterFact(source.Register(), REGISTER_FACT::LOW_ZERO)));
        }
    }
    for (const uint32_t number : candidates.registers)
    {
        CountChange();
        CIRInstruction* definition = Chains().GetDefinition(number);
        if (definition)
            TARN_TRY(RewriteCandidate(*definition, number, candidates));
    }
    return ErrorCode::Ok();
}

ErrorCode CIntegerNarrowingPass::NarrowKnownZeroHalves()
{
    const uint32_t registers = GetRegisterCount();
    SNarrowCandidates candidates;
    TARN_TRY_ALLOC(candidates.registers.Resize(registers) && candidates.highHalf.Resize(registers) &&
                   candidates.zero.Resize(registers));
    TARN_TRY(AnalyzeProgram());
    CBitVector rejected;
    TARN_TRY_ALLOC(rejected.Resize(m_instructionCount));
    CArray<CIRInstruction*> boundaryUsers;
    TARN_TRY(ForEachGraphBackward(
        [&](const CFlowGraph& graph) { return CollectNarrowCandidates(graph, candidates, rejected, boundaryUsers); }));
    return RewriteNarrowCandidates(candidates, boundaryUsers.Span());
}

} // namespace TARN
