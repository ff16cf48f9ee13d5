// The pair step: 64-bit computations between joins and splits are carried out on pairs of 32-bit registers, one instruction
// for each half, so that the splits become moves out of the pairs.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/views/integer_narrowing.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The operations that work on each half alone. Shifts and sums are taken only where their halves allow it.
bool IsHalfwise(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, COPY, PAIR_SPLIT, NOT_I64, MOV_I64, AND_I64, OR_I64, XOR_I64, PHI);
}

std::optional<IR_OPCODE> GetHalfOpcode(IR_OPCODE opcode)
{
    switch (opcode)
    {
    case COPY:
    case MOV_I64: return MOV;
    case NOT_I64: return NOT;
    case ADD_I64: return ADD_I32;
    case AND_I64: return AND;
    case OR_I64: return OR;
    case XOR_I64: return XOR;
    default: return {};
    }
}

bool HasPlainWholeOperands(const CIRInstruction& instruction)
{
    if (instruction.HasTiedOperands() || HasExtraOperands(instruction) || instruction.GetDestinationCount() == 0)
        return false;
    if (instruction.Destination(0).IsPresent() && instruction.Destination(0).IsSaturated())
        return false;
    for (const SIROperand& source : instruction.Sources())
    {
        if (source.HasModifier() || (source.IsPresent() && (source.IsScalar() || source.IsReplicated() || source.Element() != 0 ||
                                                            source.HasNarrowView() || source.HasSelector())))
            return false;
    }
    return true;
}

} // namespace

bool CIntegerNarrowingPass::IsPairMember(const CIRInstruction& instruction) const
{
    if (!HasPlainWholeOperands(instruction))
        return false;
    const IR_OPCODE opcode = instruction.Opcode();
    if (IsAnyOf(opcode, ADD_I64, SHL_I64, SHR_I64))
    {
        // Without a carry between the halves, or with a high half that nothing uses.
        const bool hasImmediateCount = opcode == ADD_I64 || instruction.Source(1).IsImmediate();
        if (!hasImmediateCount || !instruction.Destination(0).IsPresent() ||
            !m_sharedRegisters.Test(instruction.Destination(0).Register()))
            return false;
        // Shifted right by less than a half, the low half takes the low bits of the high half: the halves meet.
        const uint32_t count = opcode == SHR_I64 ? GetShiftCount(instruction) : 0;
        return count == 0 || count >= 32;
    }
    return IsHalfwise(opcode) || IsPairBuilder(opcode);
}

ErrorCode CIntegerNarrowingPass::CollectPairGroup(CIRInstruction& split, const CFlowGraph& graph, CBitVector& accepted,
                                                  CBitVector& visited)
{
    CArray<CIRInstruction*> group;
    TARN_TRY_ALLOC(group.Append(&split));
    visited.Assign(split.PassScratch(0), true);
    bool isOk = IsInGraph(split, graph);
    for (uint32_t next = 0; next < group.Size() && isOk; ++next)
    {
        CIRInstruction& member = *group[next];
        isOk = IsInGraph(member, graph) && IsPairMember(member);
        if (!isOk || IsPairBuilder(member.Opcode()))
            continue;
        for (const SIROperand& source : member.Sources())
        {
            if (!source.IsPresent())
                continue;
            CIRInstruction* producer = Chains().GetDefinition(source.Register());
            const uint32_t position = producer ? producer->PassScratch(0) : m_instructionCount;
            // A value without a definition in the program can't be given a pair.
            if (position >= m_instructionCount)
            {
                isOk = false;
                break;
            }
            if (visited.Test(position))
                continue;
            visited.Assign(position, true);
            TARN_TRY_ALLOC(group.Append(producer));
        }
    }
    if (isOk)
    {
        for (CIRInstruction* member : group)
            accepted.Assign(member->PassScratch(0), true);
    }
    return ErrorCode::Ok();
}

void CIntegerNarrowingPass::PrunePairCandidates(const CFlowGraph& graph, CBitVector& accepted, CWordArray& pairs)
{
    const auto isAccepted = [&](CIRInstruction* instruction) {
        return instruction && instruction->PassScratch(0) < m_instructionCount && accepted.Test(instruction->PassScratch(0));
    };
    for (bool changed = true; changed;)
    {
        changed = false;
        ForEachInstruction(graph, [&](CIRInstruction& member) {
            if (!isAccepted(&member))
                return;
            bool isKept = true;
            if (member.Opcode() != PAIR_SPLIT)
            {
                for (uint32_t index = 0; index < member.CountOrdinaryDestinations() && isKept; ++index)
                {
                    const SIROperand& destination = member.Destination(index);
                    if (!destination.IsPresent())
                        continue;
                    for (CIRInstruction& user : Chains().BeginUses(destination.Register()))
                        isKept = isKept && isAccepted(&user);
                }
            }
            if (isKept && !IsPairBuilder(member.Opcode()))
            {
                for (const SIROperand& source : member.Sources())
                    isKept = isKept && (!source.IsPresent() || isAccepted(Chains().GetDefinition(source.Register())));
            }
            if (!isKept)
            {
                accepted.Assign(member.PassScratch(0), false);
                changed = true;
            }
        });
    }
    ForEachInstruction(graph, [&](CIRInstruction& member) {
        if (!isAccepted(&member) || member.Opcode() == PAIR_SPLIT)
            return;
        const uint32_t first = RegisterMap().NewAddedRegister();
        RegisterMap().NewAddedRegister();
        pairs[member.PassScratch(0)] = first;
    });
}

uint32_t CIntegerNarrowingPass::GetSourcePair(const SIROperand& source, const CWordArray& pairs) const
{
    CIRInstruction* producer = Chains().GetDefinition(source.Register());
    return producer ? pairs.GetAt(producer->PassScratch(0)) : 0;
}

ErrorCode CIntegerNarrowingPass::RewriteAsRegisterPair(CIRInstruction& member, const CWordArray& pairs)
{
    CountChange();
    CBasicBlock& block = *member.Block();
    const CIRPosition position = FindInstructionPosition(block, member);
    const uint32_t rows = std::max(member.Destination(0).RegisterCount() / 2, 1u);
    const uint32_t sourceRows =
        member.GetSourceCount() && member.Source(0).IsPresent() ? std::max(member.Source(0).RegisterCount() / 2, 1u) : rows;
    const auto make = [&](IR_OPCODE opcode, uint32_t destination, std::initializer_list<SIROperand> sources,
                          uint32_t registerCount) {
        return InsertNarrowAlu(opcode, member, registerCount, destination, std::span(sources.begin(), sources.size()), block,
                               position);
    };
    const auto half = [&](const SIROperand& source, uint32_t k) { return GetPairHalf(source, pairs, k, rows); };
    const IR_OPCODE opcode = member.Opcode();
    if (opcode == PAIR_SPLIT)
    {
        ErrorCode status = ErrorCode::Ok();
        for (uint32_t k = 0; k < 2; ++k)
        {
            const SIROperand& destination = member.Destination(k);
            if (destination.IsPresent() && status.Succeeded())
                status = make(MOV, destination.Register(), {half(member.Source(0), k)}, sourceRows);
        }
        TARN_TRY(status);
        block.RemoveInstruction(position);
        return ErrorCode::Ok();
    }
    const uint32_t pair = pairs[member.PassScratch(0)];
    if (IsPairBuilder(opcode))
    {
        const SIROperand& low = member.Source(0);
        SIROperand lowValue = low.IsPresent() ? SIROperand::MakeSource(low.Register(), rows) : low;
        TARN_TRY(make(MOV, pair, {lowValue}, rows));
        if (opcode == I32_TO_I64 && low.IsPresent())
            return make(ASR, pair + 1, {lowValue, SIROperand::MakeImmediate(31)}, rows);
        SIROperand highValue = SIROperand::MakeImmediate(0);
        if (opcode == I32_TO_I64)
            highValue = SIROperand::MakeImmediate(static_cast<int32_t>(low.Immediate()) < 0 ? 0xFFFFFFFF : 0);
        else if (IsAnyOf(opcode, PAIR_JOIN, MOV_IMM_PAIR))
            highValue =
                member.Source(1).IsPresent() ? SIROperand::MakeSource(member.Source(1).Register(), rows) : member.Source(1);
        return make(MOV, pair + 1, {highValue}, rows);
    }
    if (opcode == PHI)
        return SplitPhiIntoPair(member, pairs, pair, rows);
    if (IsAnyOf(opcode, SHL_I64, SHR_I64))
    {
        // The pair step takes shifts only where nothing uses their high half, which is left 0.
        const uint32_t count = GetShiftCount(member);
        const SIROperand& value = member.Source(0);
        if (opcode == SHL_I64 && count >= 32)
            TARN_TRY(make(MOV, pair, {SIROperand::MakeImmediate(0)}, rows));
        else if (opcode == SHL_I64)
            TARN_TRY(make(SHL, pair, {half(value, 0), SIROperand::MakeImmediate(count)}, rows));
        else if (count >= 32)
            TARN_TRY(make(SHR, pair, {half(value, 1), SIROperand::MakeImmediate(count - 32)}, rows));
        else
            TARN_TRY(make(SHR, pair, {half(value, 0), SIROperand::MakeImmediate(count)}, rows));
        return make(MOV, pair + 1, {SIROperand::MakeImmediate(0)}, rows);
    }
    const IR_OPCODE halfOpcode = *GetHalfOpcode(opcode);
    for (uint32_t k = 0; k < 2; ++k)
    {
        switch (member.GetSourceCount())
        {
        case 1: TARN_TRY(make(halfOpcode, pair + k, {half(member.Source(0), k)}, rows)); break;
        case 2: TARN_TRY(make(halfOpcode, pair + k, {half(member.Source(0), k), half(member.Source(1), k)}, rows)); break;
        default: return TARN_FAIL("a pair member of more than two sources");
        }
    }
    return ErrorCode::Ok();
}

SIROperand CIntegerNarrowingPass::GetPairHalf(const SIROperand& source, const CWordArray& pairs, uint32_t k, uint32_t rows) const
{
    return source.IsPresent() ? SIROperand::MakeSource(GetSourcePair(source, pairs) + k, rows) : source;
}

ErrorCode CIntegerNarrowingPass::SplitPhiIntoPair(const CIRInstruction& member, const CWordArray& pairs, uint32_t pair,
                                                  uint32_t rows)
{
    CBasicBlock& block = *member.Block();
    for (uint32_t k = 0; k < 2; ++k)
    {
        CRefPtr<CIRSubroutineMarkerInstruction> phi;
        TARN_TRY(CreateSubroutineMarkerInstruction(phi, Pool(), PHI, Platform(), member.GetSourceCount(),
                                                   RegisterMap().NewAddedRegister()));
        CPeepholePass::CopyInstructionHeader(*phi, member);
        phi->SetWidth(member.Width());
        phi->SetDestinationRegister(0, pair + k);
        phi->SetDestinationRegisterCount(0, rows);
        for (uint32_t index = 0; index < member.GetSourceCount(); ++index)
            phi->Source(index) = GetPairHalf(member.Source(index), pairs, k, rows);
        TARN_TRY(block.InsertLeadingMarker(std::move(phi)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIntegerNarrowingPass::SplitIntoRegisterPairs()
{
    NumberInstructions();
    CBitVector accepted;
    CBitVector visited;
    CWordArray pairs;
    TARN_TRY_ALLOC(accepted.Resize(m_instructionCount) && visited.Resize(m_instructionCount) && pairs.Resize(m_instructionCount));
    for (uint32_t& pair : pairs)
        pair = 0;
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        CArray<CIRInstruction*> splits;
        bool isAllocated = true;
        ForEachInstruction(graph, [&](CIRInstruction& instruction) {
            if (instruction.Opcode() == PAIR_SPLIT)
                isAllocated = isAllocated && splits.Append(&instruction);
        });
        TARN_TRY_ALLOC(isAllocated);
        for (CIRInstruction* split : splits)
            TARN_TRY(CollectPairGroup(*split, graph, accepted, visited));
        PrunePairCandidates(graph, accepted, pairs);
        CArray<CIRInstruction*> members;
        ForEachInstruction(graph, [&](CIRInstruction& instruction) {
            if (instruction.PassScratch(0) < m_instructionCount && accepted.Test(instruction.PassScratch(0)))
                isAllocated = isAllocated && members.Append(&instruction);
        });
        TARN_TRY_ALLOC(isAllocated);
        // The replaced instructions other than the splits stay until the clean-up finds them unread.
        for (CIRInstruction* member : members)
            TARN_TRY(RewriteAsRegisterPair(*member, pairs));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
