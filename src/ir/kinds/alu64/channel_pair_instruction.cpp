/*
 * Folds and emits the two conversions between 64-bit lanes and 32-bit halves: a join of two
 * sources and a split into two destinations. A factory function picks the class for the platform
 * and runs Initialize, which has to allocate the operands before the other methods can use them.
 * Folding exchanges facts through the constant map of the context, where a 64-bit value fits if
 * its high half is 0. Emission goes by groups of eight lanes, and the join hands its groups to a
 * virtual method, so that a class can use a scratch destination or write the result directly.
 */
#include "ir/kinds/alu64/channel_pair_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/alu64/wide_lanes.h"
#include "ir/known_constants.h"

#include <algorithm>

namespace TARN
{

namespace
{

// These index the sources of a join and the destinations of a split, and also serve as the dword
// offset inside a 64-bit lane, so low has to stay 0 and high 1.
constexpr uint32_t g_cLow = 0, g_cHigh = 1;

void SetSourceRegisterCounts(CIRInstruction& instruction, uint32_t count)
{
    for (SIROperand& source : instruction.Sources())
        source.SetRegisterCount(count);
}

void MakeOperandsUniform(CIRInstruction& instruction, uint32_t destinationRegisters)
{
    // The minimum can shrink a destination but not grow it: with a limit of 2, four registers
    // become 2 and one register stays 1.
    for (SIROperand& destination : instruction.DestinationSlots())
        destination.SetRegisterCount(std::min(destination.RegisterCount(), destinationRegisters));
    for (uint32_t index = 0; index < instruction.GetCountedSourceCount(); ++index)
    {
        const SIROperand& source = instruction.Source(index);
        if (source.IsPresent())
            instruction.SetSourceRegister(index, source.Register(), source.Element());
    }
}

/// What is known of a 64-bit register is an integer of 32 bits.
std::optional<SKnownConstant> FindKnownInteger(const SIROperand& source, const CKnownConstantMap& constants)
{
    const std::optional<SKnownConstant> known =
        source.IsPresent() ? constants.FindRegisterConstant(source.Register()) : std::nullopt;
    // A float counts as unknown, because its 32 bits cannot be taken for the low half of a 64-bit
    // integer.
    return known && !known->isFloat ? known : std::nullopt;
}

ErrorCode RecordResult(const CIRInstruction& instruction, uint32_t destination, SKnownConstant value,
                       CKnownConstantMap& constants)
{
    // An absent destination has no register to record under. That is no failure, so a split can
    // still record its other half.
    if (!instruction.Destination(destination).IsPresent())
        return ErrorCode::Ok();
    return constants.RecordRegisterConstant(instruction.Destination(destination).Register(),
                                            instruction.ConvertValueForDestination(destination, value));
}

} // namespace

ErrorCode CreateChannelPairMoveInstruction(CRefPtr<CIRChannelPairMoveInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           const PLATFORM_STR& platform, uint32_t width, uint32_t sourceRegisterCount,
                                           uint32_t destinationRegisterCount)
{
    using Classes = SGenerationClasses<CIRChannelPairMoveInstructionLoomA, CIRChannelPairMoveInstructionLoomA,
                                       CIRChannelPairMoveInstructionLoomB, CIRChannelPairMoveInstructionLoomC,
                                       CIRChannelPairMoveInstructionLoomC>;
    // The first platform selects the class and the second goes to its constructor. The last class
    // stands twice in the list because it serves later generations as well.
    return Initialized(made, Classes::New(pool, platform, platform, opcode, width), sourceRegisterCount,
                       destinationRegisterCount);
}

ErrorCode CreateChannelPairInstruction(CRefPtr<CIRChannelPairInstruction>& made, CObjectPool& pool, const PLATFORM_STR& platform,
                                       uint32_t width, uint32_t sourceRegisterCount, uint32_t destinationRegisterCount)
{
    // The platform is passed once here, for the choice of class, as the constructor does not take
    // it.
    return Initialized(made, SEveryGeneration<CIRChannelPairInstruction>::New(pool, platform, width), sourceRegisterCount,
                       destinationRegisterCount);
}

// ---- Join

ErrorCode CIRChannelPairMoveInstructionLoomA::Initialize(uint32_t sourceRegisterCount, uint32_t destinationRegisterCount)
{
    TARN_REQUIRE(Opcode() == IR_OPCODE::PAIR_JOIN);
    // NeedsScratch is virtual, so the question has to wait until construction is over for a
    // derived class to answer it. With scratch there are destinations 0 and 1, without it just 0.
    // The allocation is given the register count of the destinations, and the next call then sets
    // that of the sources.
    TARN_TRY(AllocateOperands({.sources = 2, .destinations = NeedsScratch() ? 2u : 1u}, destinationRegisterCount));
    SetSourceRegisterCounts(*this, sourceRegisterCount);
    return ErrorCode::Ok();
}

void CIRChannelPairMoveInstructionLoomA::MakeUniform()
{
    // Eight lanes of 64 bits, at four to a register, need 2 registers.
    MakeOperandsUniform(*this, 2);
    MarkNarrowedToSimd8();
}

LANE_GROUP CIRChannelPairMoveInstructionLoomA::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // GetWideResultLanes tells just width 16 from the rest, so widths other than 8 and 16 are kept
    // away from it here.
    const bool followsMask = !IsNoMask() && Destination(destination).IsPresent() && IsAnyOf(Width(), 8u, 16u);
    return followsMask ? GetWideResultLanes(*this, part) : LANE_GROUP::ALL;
}

ErrorCode CIRChannelPairMoveInstructionLoomA::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples,
                                                                   bool& changed) const
{
    // The high half adds a multiple of 2^32, so for a smaller power of two the low half decides
    // alone: with divisor 16, a low half of 32 makes a multiple whatever the high half is.
    if (SourceFitsConstraint(g_cLow, divisor, nonMultiples))
        return ErrorCode::Ok();
    return CIRInstruction::PropagateNonMultiple(divisor, nonMultiples, changed);
}

ErrorCode CIRChannelPairMoveInstructionLoomA::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    const std::optional<SKnownConstant> low = FindKnownInteger(Source(g_cLow), context.constants);
    const std::optional<SKnownConstant> high = FindKnownInteger(Source(g_cHigh), context.constants);
    // The map holds 32-bit integers, so a joined value can be recorded if its high half is 0. Low
    // 7 with high 0 records 7, but low 7 with high 1 makes 4294967303, which does not fit. The
    // join itself stays, as replacement remains empty.
    const bool isHighZero = Source(g_cHigh).IsImmediate() ? Source(g_cHigh).Immediate() == 0 : high && high->value == 0;
    return low && isHighZero ? RecordResult(*this, 0, *low, context.constants) : ErrorCode::Ok();
}

ErrorCode CIRChannelPairMoveInstructionLoomB::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    for (const uint32_t half : {g_cLow, g_cHigh})
    {
        // A negated source keeps its register, because the map knows the value before the
        // negation.
        if (!Source(half).IsPresent() || Source(half).IsNegated())
            continue;
        // A half is taken as 32 raw bits, so a float constant serves here as well as an integer,
        // unlike in FindKnownInteger.
        if (const std::optional<SKnownConstant> known = context.constants.FindRegisterConstant(Source(half).Register()))
            ReplaceSourceWithImmediate(half, known->value, &context.chains);
    }
    // With one half still unknown the join stays, but it keeps an immediate it has gained above.
    if (CountImmediateSources() != 2)
        return ErrorCode::Ok();

    CRefPtr<CIRAlu64InstructionLoomA> move;
    TARN_TRY(
        CreateAlu64Instruction(move, Pool(), IR_OPCODE::MOV_IMM_PAIR, Platform(), Width(), Width() / g_cWideLanesPerRegister));
    move->CopyFlagsFrom(*this);
    move->SetChannelGroup(ChannelGroup());
    move->SetOrigin(Origin());
    TARN_TRY(move->CopyDestination(*this, 0, 0));
    for (const uint32_t half : {g_cLow, g_cHigh})
        move->SetSourceImmediate(half, Source(half).Immediate());
    // The move carries both halves, the map just 32 bits. Low 5 with high 0 records 5, while low 5
    // with high 1 still becomes a move and records nothing.
    if (Source(g_cHigh).Immediate() == 0)
        TARN_TRY(context.constants.RecordRegisterConstant(Destination(0).Register(),
                                                          {Source(g_cLow).Immediate(), false, OPERAND_SELECTOR::FULL}));
    // Set last, so that a failure above leaves replacement empty.
    replacement = move;
    return ErrorCode::Ok();
}

ErrorCode CIRChannelPairMoveInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    TARN_REQUIRE(lower.IsSimd8Or16());
    for (const CLowering& group : lower.Halves())
        TARN_TRY(EmitChannelPairJoin(group));
    return ErrorCode::Ok();
}

ErrorCode CIRChannelPairMoveInstructionLoomA::EmitChannelPairJoin(const CLowering& group) const
{
    // The first pass puts the low halves in the even dwords of the scratch and the high ones in
    // the odd dwords. It covers the whole group before the second pass writes the result, so
    // within a group both sources are read before the result changes.
    for (const CLowering& piece : group.Pieces(g_cWideLanesPerRegister))
    {
        for (const uint32_t half : {g_cLow, g_cHigh})
        {
            const CNativeOperand halves = group.Plain(half, NATIVE_TYPE::UD, group.PieceIndex());
            const CNativeOperand scratch = piece.DestinationBase(1, piece.PieceIndex()).UD(half).Stride(2);
            // The operand already starts at the register of the group, so the lane number is
            // reduced to a place within it: lane 12 reads element 4. A scalar gives the same
            // element to all lanes.
            TARN_TRY(piece.Emit()
                         .Width(g_cWideLanesPerRegister)
                         .NoMask()
                         .Mov(scratch, halves.IsScalar() ? halves : halves.Element(piece.FirstLane() % 8)));
        }
    }
    for (const CLowering& piece : group.Pieces(g_cWideLanesPerRegister))
    {
        const CPairHalf half(piece, UsesFourLaneHalves());
        TARN_TRY(half.Lanes().Mov(half.Destination(0), half.Destination(1)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRChannelPairMoveInstructionLoomC::EmitChannelPairJoin(const CLowering& group) const
{
    const SIROperand &low = Source(g_cLow), &high = Source(g_cHigh);
    const CNativeOperand result = group.DestinationBase(0, 2 * group.PieceIndex());
    // Two scalars need no interleaving if they are the dwords of one aligned 64-bit element.
    // Elements 2 and 3 of a register qualify, 3 and 4 do not, because a 64-bit element starts at
    // an even dword.
    const bool isJoinedAlready = low.IsPresent() && high.IsRegister(low.Register()) && low.IsScalar() && high.IsScalar() &&
                                 low.Element() % 2 == 0 && high.Element() == low.Element() + 1;
    if (isJoinedAlready)
        return group.Lanes().Mov(result.UQ(), group.Plain(low, NATIVE_TYPE::UQ));

    // The moves fill alternate dwords of the two result registers, low 0, 2 up to 14 and high 1, 3
    // up to 15, so neither disturbs the other's half.
    for (const uint32_t half : {g_cLow, g_cHigh})
        TARN_TRY(group.Lanes().Mov(result.UD(half).Stride(2), group.Plain(half, NATIVE_TYPE::UD, group.PieceIndex())));
    return ErrorCode::Ok();
}

// ---- Split

ErrorCode CIRChannelPairInstruction::Initialize(uint32_t sourceRegisterCount, uint32_t destinationRegisterCount)
{
    TARN_TRY(AllocateOperands({.sources = 1, .destinations = 2}, destinationRegisterCount));
    SetSourceRegisterCounts(*this, sourceRegisterCount);
    return ErrorCode::Ok();
}

void CIRChannelPairInstruction::ConvertToScalar()
{
    MakeOperandsUniform(*this, 1);
    MarkNarrowedToSimd8();
}

LANE_GROUP CIRChannelPairInstruction::GetExecutionGroupCode(uint32_t, uint32_t part) const
{
    return IsNoMask() ? LANE_GROUP::ALL : GetNarrowResultLanes(*this, part);
}

ErrorCode CIRChannelPairInstruction::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const
{
    // The low half of a multiple of a small power of two is a multiple too, so it is marked just
    // when the source fails. The high half is marked regardless: 2^32 is a multiple of 16, yet its
    // high half is 1.
    if (!SourceFitsConstraint(0, divisor, nonMultiples))
        TARN_TRY(MarkDestinationRegister(g_cLow, nonMultiples, changed));
    return MarkDestinationRegister(g_cHigh, nonMultiples, changed);
}

ErrorCode CIRChannelPairInstruction::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    const std::optional<SKnownConstant> known = FindKnownInteger(Source(0), context.constants);
    if (!known)
        return ErrorCode::Ok();
    // A known value has 32 bits, so its high half must be 0: a source known to be 9 records 9 for
    // destination 0 and 0 for destination 1.
    TARN_TRY(RecordResult(*this, g_cLow, *known, context.constants));
    return RecordResult(*this, g_cHigh, {0, false, known->selector}, context.constants);
}

ErrorCode CIRChannelPairInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    const SIROperand& source = Source(0);
    TARN_REQUIRE(lower.IsSimd8Or16() && !source.IsImmediate());
    for (const CLowering& group : lower.Halves())
    {
        for (const uint32_t half : {g_cLow, g_cHigh})
        {
            // A half that nothing reads has no register.
            if (!Destination(half).IsPresent())
                continue;
            // A scalar gives one dword to all lanes, the high half being the dword after the low
            // one. Otherwise the region picks dwords 0, 2, 4 and 6 from both registers of the
            // group for the low halves, and the offset of 1 turns these into 1, 3, 5 and 7.
            const CNativeOperand halves = source.IsScalar()
                                              ? group.Base(source).UD(source.Element() + half).Scalar()
                                              : group.Base(source, 2 * group.PieceIndex()).UD(half).Region(g_cDwordOfEachQword);
            TARN_TRY(group.Lanes().Mov(group.DestinationBase(half, group.PieceIndex()), halves));
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
