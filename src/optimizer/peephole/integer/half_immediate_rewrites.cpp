// Moves of 16-bit immediates into the low half of a register, which eight-lane code makes one for each constant, packed
// two by two: one move writes both halves of a new register, and the readers of each old move read their half of it.
#include "ir/builder.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/peephole/peephole_pass.h"
#include "regalloc/register_map.h"
#include "support/float_formats.h"

#include <algorithm>
#include <array>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

constexpr uint32_t g_cPackedMoveLanes = 8;
constexpr uint32_t g_cMostPackedMoves = 4;
constexpr uint32_t g_cHalfBits = 16;

/// The 16 bits that the move writes: a float converted as the encoder converts a half immediate, an integer cut.
uint32_t GetHalfValue(const CIRInstruction& move)
{
    const uint32_t value = move.Source(0).Immediate();
    return move.Destination(0).DataType() == IR_TYPE::F32 ? FloatToHalfBits(value) : value & 0xFFFF;
}

} // namespace

/// The moves of one immediate that take one half of the packed register.
struct CPeepholePass::SHalfMoveGroup
{
    std::array<CIRInstruction*, g_cMostPackedMoves> moves = {};
    uint32_t count = 0;

    CIRInstruction& First() const { return *moves[0]; }
    bool IsFull() const { return count == g_cMostPackedMoves; }
    void Add(CIRInstruction& move) { moves[count++] = &move; }
};

bool CPeepholePass::IsPackableHalfMove(const CIRInstruction& move) const
{
    if (move.IsRemoved() || move.Kind() != IR_KIND::ALU || move.Opcode() != MOV || IsFixedForm(move) ||
        move.Width() != g_cPackedMoveLanes || !move.IsNoMask() || move.GetSourceCount() != 1 || move.GetDestinationCount() != 1 ||
        KeepsOldValue(move))
        return false;
    const SIROperand& result = move.Destination(0);
    const SIROperand& value = move.Source(0);
    const IR_TYPE type = result.DataType();
    if (result.IsSaturated() || result.Selector() != OPERAND_SELECTOR::BITS16 || result.IsPacked() || !value.IsImmediate() ||
        value.Selector() != OPERAND_SELECTOR::BITS16 ||
        !(IsAnyOf(type, IR_TYPE::I32, IR_TYPE::U32) || (type == IR_TYPE::F32 && IsExtendedPlatform())) ||
        !Chains().HasMoreUsesThan(result.Register(), 0))
        return false;
    // Every reader reads the constant as one element, the first, of its register.
    for (const CIRInstruction& user : Chains().BeginUses(result.Register()))
    {
        for (uint32_t index = 0; index < user.GetSourceSlotCount(); ++index)
        {
            const SIROperand& source = user.Source(index);
            if (source.IsRegister(result.Register()) && !source.IsImmediate() &&
                (!source.IsScalar() || source.Element() != 0 || source.HasNarrowView() || source.IsPacked() ||
                 index >= user.GetSourceCount()))
                return false;
        }
    }
    return true;
}

ErrorCode CPeepholePass::PackHalfImmediateMoves(CBasicBlock& block, CIRPosition cursor)
{
    CIRInstruction& seed = *cursor;
    if (!IsPackableHalfMove(seed))
        return ErrorCode::Ok();
    SHalfMoveGroup seeds;
    SHalfMoveGroup partners;
    seeds.Add(seed);
    CollectHalfMoves(block, cursor, seeds, partners);
    if (partners.count == 0)
        return ErrorCode::Ok();
    // The packed move must stand before every reader of every member: it goes in before the earliest member.
    const auto isMember = [&](const CIRInstruction& instruction) {
        for (const SHalfMoveGroup* group : {&seeds, &partners})
        {
            if (std::find(group->moves.begin(), group->moves.begin() + group->count, &instruction) !=
                group->moves.begin() + group->count)
                return true;
        }
        return false;
    };
    CIRPosition earliest = block.begin();
    while (earliest != block.end() && !isMember(*earliest))
        earliest = earliest.Next();
    // Both halves of one 32-bit element: the partners' value low, the seeds' high.
    const uint32_t packed = GetHalfValue(seed) << g_cHalfBits | GetHalfValue(partners.First());
    const uint32_t number = RegisterMap().NewAddedRegister();
    SIROperand whole = SIROperand::MakeDestination(number);
    whole.SetDataType(IR_TYPE::U32);
    CRefPtr<CIRAluInstruction> move;
    TARN_TRY(BuilderLike(block, earliest, partners.First())
                 .Width(g_cPackedMoveLanes)
                 .Rows(1)
                 .NoMask()
                 .Alu(MOV_IMM_BITS, whole, IRImmediate(packed), &move));
    CopyInstructionHeader(*move, partners.First());
    move->SetNoMask();
    for (const SHalfMoveGroup* group : {&partners, &seeds})
    {
        const uint32_t half = group == &seeds ? 1 : 0;
        TARN_TRY(RedirectHalfMoveReaders(*group, number, half));
    }
    CountChange();
    return ErrorCode::Ok();
}

void CPeepholePass::CollectHalfMoves(CBasicBlock& block, CIRPosition cursor, SHalfMoveGroup& seeds,
                                     SHalfMoveGroup& partners) const
{
    const CIRInstruction& seed = *cursor;
    // All members have the seed's type, so that one value stands for each group's immediate.
    const auto collect = [&](CIRInstruction& move) {
        if (!IsPackableHalfMove(move) || move.Destination(0).DataType() != seed.Destination(0).DataType())
            return;
        const uint32_t value = move.Source(0).Immediate();
        if (value == seed.Source(0).Immediate())
        {
            if (!seeds.IsFull())
                seeds.Add(move);
        }
        else if (partners.count == 0 || (value == partners.First().Source(0).Immediate() && !partners.IsFull()))
        {
            partners.Add(move);
        }
    };
    for (CIRPosition position = cursor.Next(); position != block.end(); position = position.Next())
        collect(*position);
    for (CIRPosition position = cursor; position != block.begin();)
    {
        position = position.Previous();
        collect(*position);
    }
}

ErrorCode CPeepholePass::RedirectHalfMoveReaders(const SHalfMoveGroup& group, uint32_t number, uint32_t half)
{
    for (uint32_t index = 0; index < group.count; ++index)
    {
        CIRInstruction& member = *group.moves[index];
        const uint32_t old = member.Destination(0).Register();
        for (uint32_t use = Chains().CountUses(old); use-- > 0;)
        {
            CIRInstruction* user = Chains().GetUse(old, use);
            TARN_REQUIRE(user);
            TARN_TRY(user->RemoveFromDefUse(Chains()));
            for (SIROperand& source : user->Sources())
            {
                if (!source.IsRegister(old) || source.IsImmediate())
                    continue;
                // A scalar read of a word of the packed register.
                source.SetRegister(number);
                source.SetWordView();
                source.SetElement(half);
            }
            TARN_TRY(user->RecordDefsAndUses(Chains()));
        }
        RetireInstruction(member);
    }
    return ErrorCode::Ok();
}

} // namespace TARN
