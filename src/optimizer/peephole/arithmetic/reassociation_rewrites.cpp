// Regrouping of parallel float add or multiply chains: x_k ∘ a, each read once by (x_k ∘ a) ∘ b, becomes x_k ∘ (a ∘ b)
// with a ∘ b computed once; and (x_k ∘ a) ∘ (y_k ∘ c) becomes x_k ∘ (y_k ∘ (a ∘ c)). Up to four neighbouring chains take
// part; the regrouping rounds otherwise, which the liberty of unsafe math allows.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/peephole/peephole_pass.h"
#include "support/constant_folding.h"

#include <algorithm>
#include <array>
#include <bit>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cLongestRun = 4;

bool HasNoView(const SIROperand& operand)
{
    return !operand.HasSelector() && !operand.IsPacked() && !operand.HasNarrowView();
}

/// Reads the register whole, lane for lane, as it stands.
bool IsPlainRegisterRead(const SIROperand& operand, uint32_t number)
{
    return operand.IsRegister(number) && !operand.IsImmediate() && !operand.HasModifier() && !operand.IsScalar() &&
           !operand.IsReplicated() && HasNoView(operand) && operand.Element() == 0;
}

bool ReadsResultOf(const CIRInstruction& reader, const CIRInstruction& producer)
{
    const uint32_t number = producer.Destination(0).Register();
    return std::any_of(reader.Sources().begin(), reader.Sources().end(),
                       [&](const SIROperand& source) { return !source.IsImmediate() && source.IsRegister(number); });
}

} // namespace

bool CPeepholePass::IsChainCandidate(const CIRInstruction* instruction, const CIRInstruction& model, IR_OPCODE opcode,
                                     bool isSaturationAllowed, bool isSingleUse, bool allowsMultiplyAdd) const
{
    if (!instruction || instruction->IsRemoved() || instruction->Kind() != IR_KIND::ALU ||
        instruction->Width() != model.Width() || instruction->ChannelGroup() != model.ChannelGroup() ||
        instruction->IsSecondHalf() != model.IsSecondHalf() || IsFixedForm(*instruction) || KeepsOldValue(*instruction) ||
        !HasClearFlags(*instruction) || instruction->GetDestinationCount() != 1)
        return false;
    const bool isMultiplyAdd = allowsMultiplyAdd && instruction->Opcode() == MAD_F32;
    if (instruction->Opcode() != opcode && !isMultiplyAdd)
        return false;
    const SIROperand& result = instruction->Destination(0);
    if ((!isSaturationAllowed && result.IsSaturated()) || !HasNoView(result) ||
        (isSingleUse && !Chains().HasUseCount(result.Register(), 1)))
        return false;
    for (const SIROperand& source : instruction->Sources())
    {
        if (!source.IsImmediate() && (!source.IsPresent() || !HasNoView(source)))
            return false;
    }
    // A multiply read by an add, or an add of a multiply, of the same width is left to the multiply-add fusion.
    if (instruction->Opcode() == MUL_F32)
    {
        for (const CIRInstruction& user : Chains().BeginUses(result.Register()))
        {
            if (user.Opcode() == ADD_F32 && user.Width() == instruction->Width())
                return false;
        }
    }
    if (instruction->Opcode() == ADD_F32)
    {
        for (const SIROperand& source : instruction->Sources())
        {
            const CIRInstruction* definition = GetDefinition(source);
            if (definition && definition->Opcode() == MUL_F32 && definition->Width() == instruction->Width())
                return false;
        }
    }
    return true;
}

/// The chains the regrouping found from the head: the run, its users, and the partners of form B.
struct CPeepholePass::SParallelChains
{
    CIRInstruction* head = nullptr;
    IR_OPCODE opcode = ADD_F32;
    std::array<CIRInstruction*, g_cLongestRun> run = {};
    uint32_t length = 1;
    /// The source of the run's members that holds a; 2 for none.
    uint32_t shared = 2;
    std::array<CIRInstruction*, g_cLongestRun> users = {};
    /// The source of the users that holds b, or the partner's result; 2 for none.
    uint32_t other = 2;
    bool isPaired = false;
    std::array<CIRInstruction*, g_cLongestRun> partners = {};
    /// The source of the partners that holds c; 2 for none.
    uint32_t partnerShared = 2;
    /// The first instruction of the chains that reads the new a ∘ b.
    CIRPosition firstReader;
};

ErrorCode CPeepholePass::ReassociateParallelChains(CBasicBlock& block, CIRPosition cursor, bool& isDone)
{
    CIRInstruction& head = *cursor;
    const IR_OPCODE opcode = head.Opcode();
    if (!IsAnyOf(opcode, ADD_F32, MUL_F32) || head.GetSourceCount() != 2 ||
        !IsChainCandidate(&head, head, opcode, false, true, false))
        return ErrorCode::Ok();
    SParallelChains chains;
    chains.head = &head;
    chains.opcode = opcode;
    chains.run = {&head};
    if (!CollectChainRun(block, cursor, chains) || !FindChainUsers(chains) || !FindChainPartners(chains) ||
        !FindFirstChainReader(block, cursor, chains))
        return ErrorCode::Ok();
    SIROperand combined;
    TARN_TRY(CombineSharedOperands(block, chains, combined));
    TARN_TRY(RebuildParallelChains(block, chains, combined));
    CountChange();
    RequestRepeat();
    isDone = true;
    return ErrorCode::Ok();
}

bool CPeepholePass::CollectChainRun(CBasicBlock& block, CIRPosition cursor, SParallelChains& chains) const
{
    const CIRInstruction& head = *chains.head;
    const IR_OPCODE opcode = chains.opcode;
    std::array<CIRInstruction*, g_cLongestRun>& run = chains.run;
    uint32_t& length = chains.length;
    uint32_t& shared = chains.shared;

    // The run of neighbours that share an operand with the first.
    CIRPosition next = cursor;
    for (next = next.Next(); next != block.end() && length < g_cLongestRun; next = next.Next())
    {
        if (next->IsRemoved())
            continue;
        CIRInstruction& candidate = *next;
        if (!IsChainCandidate(&candidate, head, opcode, false, true, false) || candidate.GetSourceCount() != 2)
            break;
        if (shared == 2)
            shared = candidate.Source(0) == head.Source(0) ? 0 : candidate.Source(1) == head.Source(1) ? 1 : 2;
        if (shared == 2 || candidate.Source(shared) != head.Source(shared))
            break;
        // A neighbour that reads an earlier member's result (x + a then (x + a) + a) carries that chain on: it is its
        // user, not a chain of its own, and taking it as both would drop one of the steps.
        if (std::any_of(run.begin(), run.begin() + length,
                        [&](const CIRInstruction* member) { return ReadsResultOf(candidate, *member); }))
            break;
        run[length++] = &candidate;
    }
    const CIRInstruction* sharedProducer = shared < 2 ? GetDefinition(head.Source(shared)) : nullptr;
    return !(length < 2 || (sharedProducer && sharedProducer->Opcode() == EXP2_F32));
}

bool CPeepholePass::FindChainUsers(SParallelChains& chains) const
{
    const CIRInstruction& head = *chains.head;
    const IR_OPCODE opcode = chains.opcode;
    const bool allowsMultiplyAdd = opcode == MUL_F32;
    const std::array<CIRInstruction*, g_cLongestRun>& run = chains.run;
    const uint32_t length = chains.length;
    const uint32_t shared = chains.shared;
    std::array<CIRInstruction*, g_cLongestRun>& users = chains.users;
    uint32_t& other = chains.other;

    // The users, each of the one result it reads, at the same position in each.
    for (uint32_t index = 0; index < length; ++index)
    {
        CIRInstruction* user = Chains().GetUse(run[index]->Destination(0).Register(), 0);
        if (!IsChainCandidate(user, head, opcode, true, false, allowsMultiplyAdd) || user->GetSourceCount() < 2)
            return false;
        const uint32_t number = run[index]->Destination(0).Register();
        const uint32_t reads = IsPlainRegisterRead(user->Source(0), number)   ? 0
                               : IsPlainRegisterRead(user->Source(1), number) ? 1
                                                                              : 2;
        if (reads == 2 || (other != 2 && 1 - reads != other) || user->Source(1 - reads).IsRegister(number))
            return false;
        // A multiply-add takes the product as a factor, never as the addend.
        if (user->Opcode() == MAD_F32 && (user->Source(2).IsRegister(number) || run[index]->Source(1 - shared).IsImmediate()))
            return false;
        other = 1 - reads;
        users[index] = user;
    }
    return true;
}

bool CPeepholePass::FindChainPartners(SParallelChains& chains) const
{
    const CIRInstruction& head = *chains.head;
    const IR_OPCODE opcode = chains.opcode;
    const std::array<CIRInstruction*, g_cLongestRun>& run = chains.run;
    uint32_t& length = chains.length;
    const std::array<CIRInstruction*, g_cLongestRun>& users = chains.users;
    const uint32_t other = chains.other;
    bool& isPaired = chains.isPaired;
    std::array<CIRInstruction*, g_cLongestRun>& partners = chains.partners;
    uint32_t& partnerShared = chains.partnerShared;

    // Form A: the users that combine with the same operand b as the first, when there are two or more.
    uint32_t sharing = 1;
    while (sharing < length && users[sharing]->Source(other) == users[0]->Source(other))
        ++sharing;
    isPaired = sharing < 2;
    if (!isPaired)
        length = sharing;
    const auto isInChains = [&](const CIRInstruction* instruction) {
        for (uint32_t index = 0; index < length; ++index)
        {
            if (instruction == run[index] || instruction == users[index])
                return true;
        }
        return false;
    };
    if (isPaired)
    {
        // Form B: each user combines with y_k ∘ c, c shared by all.
        for (uint32_t index = 0; index < length; ++index)
        {
            CIRInstruction* partner = GetDefinition(users[index]->Source(other));
            if (!IsChainCandidate(partner, head, opcode, false, true, false) || partner->GetSourceCount() != 2 ||
                isInChains(partner) || users[index]->Source(0) == users[index]->Source(1) ||
                !IsPlainRegisterRead(users[index]->Source(other), partner->Destination(0).Register()) ||
                (users[index]->Opcode() == MAD_F32 &&
                 (users[index]->Source(2) == users[index]->Source(0) || users[index]->Source(2) == users[index]->Source(1))))
                return false;
            partners[index] = partner;
        }
        partnerShared = partners[1]->Source(0) == partners[0]->Source(0)   ? 0
                        : partners[1]->Source(1) == partners[0]->Source(1) ? 1
                                                                           : 2;
        if (partnerShared == 2)
            return false;
        for (uint32_t index = 2; index < length; ++index)
        {
            if (partners[index]->Source(partnerShared) != partners[0]->Source(partnerShared))
                return false;
        }
    }
    return true;
}

bool CPeepholePass::FindFirstChainReader(CBasicBlock& block, CIRPosition cursor, SParallelChains& chains) const
{
    const std::array<CIRInstruction*, g_cLongestRun>& run = chains.run;
    const uint32_t length = chains.length;
    const std::array<CIRInstruction*, g_cLongestRun>& users = chains.users;
    const bool isPaired = chains.isPaired;
    const std::array<CIRInstruction*, g_cLongestRun>& partners = chains.partners;
    CIRPosition& firstReader = chains.firstReader;

    // Every instruction of the chains lies in this block after the first; the new a ∘ b goes before the first of those
    // that read it, where both operands are known.
    uint32_t met = 0;
    firstReader = block.end();
    for (CIRPosition walk = cursor; walk != block.end(); walk = walk.Next())
    {
        for (uint32_t index = 0; index < length; ++index)
        {
            const CIRInstruction* reader = isPaired ? partners[index] : users[index];
            met += &*walk == run[index] ? 1 : 0;
            met += &*walk == users[index] ? 1 : 0;
            met += isPaired && &*walk == partners[index] ? 1 : 0;
            if (&*walk == reader && firstReader == block.end())
                firstReader = walk;
        }
    }
    return !(met != length * (isPaired ? 3 : 2) || firstReader == block.end());
}

ErrorCode CPeepholePass::CombineSharedOperands(CBasicBlock& block, const SParallelChains& chains, SIROperand& combined)
{
    CIRInstruction& head = *chains.head;
    const IR_OPCODE opcode = chains.opcode;
    const uint32_t length = chains.length;
    const uint32_t shared = chains.shared;
    const std::array<CIRInstruction*, g_cLongestRun>& users = chains.users;
    const uint32_t other = chains.other;
    const bool isPaired = chains.isPaired;
    const std::array<CIRInstruction*, g_cLongestRun>& partners = chains.partners;
    const uint32_t partnerShared = chains.partnerShared;
    const CIRPosition firstReader = chains.firstReader;

    const SIROperand& a = head.Source(shared);
    const SIROperand& b = isPaired ? partners[0]->Source(partnerShared) : users[0]->Source(other);
    // a ∘ b, folded when both are constants.
    combined = SIROperand::MakeSource(head.Destination(0).Register(), head.Destination(0).RegisterCount());
    const bool isFolded = a.IsImmediate() && b.IsImmediate();
    bool needsRegister = !isFolded;
    for (uint32_t index = 0; index < length && isFolded && !isPaired; ++index)
        needsRegister = needsRegister || users[index]->Opcode() == MAD_F32;
    if (isFolded)
    {
        const uint32_t folded = opcode == ADD_F32
                                    ? std::bit_cast<uint32_t>(FoldFloatAdd(false, std::bit_cast<float>(a.Immediate()),
                                                                           std::bit_cast<float>(b.Immediate())))
                                    : FoldFloatMultiply(false, a.Immediate(), b.Immediate());
        if (!needsRegister)
            combined = SIROperand::MakeImmediate(folded);
        else
        {
            CRefPtr<CIRAluInstruction> move;
            TARN_TRY(BuilderLike(block, firstReader, head).Mov(head.Destination(0), SIROperand::MakeImmediate(folded), &move));
            move->SetDestinationOperand(0, head.Destination(0));
            move->Destination(0).SetDataType(IR_TYPE::F32);
            CopyInstructionHeader(*move, head);
        }
    }
    RetireInstruction(head);
    if (!isFolded)
    {
        CRefPtr<CIRAluInstruction> product;
        TARN_TRY(BuilderLike(block, firstReader, head).Alu(opcode, head.Destination(0), a, b, &product));
        product->SetDestinationOperand(0, head.Destination(0));
        CopyInstructionHeader(*product, head);
    }
    return ErrorCode::Ok();
}

ErrorCode CPeepholePass::RebuildParallelChains(CBasicBlock& block, const SParallelChains& chains, const SIROperand& combined)
{
    const IR_OPCODE opcode = chains.opcode;
    const std::array<CIRInstruction*, g_cLongestRun>& run = chains.run;
    const uint32_t length = chains.length;
    const uint32_t shared = chains.shared;
    const std::array<CIRInstruction*, g_cLongestRun>& users = chains.users;
    const uint32_t other = chains.other;
    const bool isPaired = chains.isPaired;
    const std::array<CIRInstruction*, g_cLongestRun>& partners = chains.partners;
    const uint32_t partnerShared = chains.partnerShared;

    // Each chain is rebuilt in place of its last instructions.
    const auto rebuild = [&](CIRInstruction& old, const SIROperand& first, const SIROperand& second) -> ErrorCode {
        CIRPosition position = FindInstructionPosition(block, old);
        TARN_REQUIRE(position != block.end());
        CRefPtr<CIRAluInstruction> made;
        const SIROperand& immediateLast = first.IsImmediate() && !second.IsImmediate() ? first : second;
        const SIROperand& registerFirst = first.IsImmediate() && !second.IsImmediate() ? second : first;
        if (old.Opcode() == MAD_F32)
            TARN_TRY(BuilderLike(block, position, old)
                         .Alu(MAD_F32, old.Destination(0), {registerFirst, immediateLast, old.Source(2)}, &made));
        else
            TARN_TRY(BuilderLike(block, position, old).Alu(opcode, old.Destination(0), registerFirst, immediateLast, &made));
        made->SetDestinationOperand(0, old.Destination(0));
        CopyInstructionHeader(*made, old);
        RetireInstruction(old);
        return ErrorCode::Ok();
    };
    for (uint32_t index = 0; index < length; ++index)
    {
        if (index != 0)
            RetireInstruction(*run[index]);
        const SIROperand x = run[index]->Source(1 - shared);
        if (!isPaired)
        {
            TARN_TRY(rebuild(*users[index], x, combined));
            continue;
        }
        const SIROperand y = partners[index]->Source(1 - partnerShared);
        const SIROperand partnerResult = users[index]->Source(other);
        TARN_TRY(rebuild(*partners[index], y, combined));
        TARN_TRY(rebuild(*users[index], x, partnerResult));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
