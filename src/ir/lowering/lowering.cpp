#include "ir/lowering/lowering.h"

#include "ir/lanes/lane_group.h"

#include <algorithm>

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

constexpr SRegion g_cReplicatedRegion = {0, 4, 1};
constexpr SRegion g_cQwordRegion = {4, 4, 1};

SSignChange SignChangeOf(const SIROperand& source)
{
    return {source.IsSignExtended(), source.IsZeroExtended()};
}

SRegisterPosition Advance(SRegisterPosition start, uint32_t lanes, NATIVE_TYPE type, SOperandView view, bool isByteView)
{
    if (lanes == 0)
        return start;
    return Is64BitType(type) ? AdvanceRegisterOffset(start, 2 * lanes, {})
                             : AdvanceRegisterOffset(start, lanes, view, isByteView);
}

} // namespace

CNativeOperand NarrowedImmediate(uint32_t value, NATIVE_TYPE type, SElementView view, SSignChange sign)
{
    // On an immediate the codes of the byte types mean packed vectors.
    if (type != UB && type != B)
        NarrowDataTypeSigned(type, view, sign);
    if (type == UB)
        return Imm(value, UW);
    if (type == B)
        return Imm(static_cast<uint32_t>(static_cast<int8_t>(value)), W);
    return Imm(value, type);
}

CNativeOperand ImmediateOf(const SIROperand& source, NATIVE_TYPE type)
{
    return NarrowedImmediate(source.Immediate(), type, ToElementView({source.Selector()}), SignChangeOf(source));
}

bool CLowering::MustSplit() const
{
    return m_instruction->Width() == 16 && m_instruction->MustSplitSimd16(m_kernel->GetPlatform(), m_kernel->GetWorkarounds());
}

CLowering CLowering::Piece(uint32_t width, uint32_t firstLane) const
{
    CLowering piece = *this;
    piece.m_width = width;
    piece.m_firstLane = firstLane;
    return piece;
}

CLoweringPieces CLowering::Pieces(uint32_t width) const
{
    if (width == 0 || width >= m_width)
        return {*this, 1};
    return {Piece(width, m_firstLane), m_width / width};
}

CLoweringPieces CLowering::Halves(bool isSplit) const
{
    return Pieces(isSplit ? g_cLanesPerGroup : m_width);
}

CNativeEmitter CLowering::Lanes() const
{
    return Emit()
        .Width(m_width)
        .Quarter(m_instruction->ChannelGroup() + m_firstLane / g_cLanesPerGroup)
        .SecondNibble(m_width == 4 && m_firstLane % g_cLanesPerGroup != 0)
        .NoMask(m_instruction->IsNoMask());
}

CNativeEmitter CLowering::Lanes(uint32_t width, uint32_t part) const
{
    return Emit().Width(width).Quarter(m_instruction->GetNativeChannelGroup(width, part)).NoMask(m_instruction->IsNoMask());
}

CNativeEmitter CLowering::Predicated(const CNativeEmitter& emit) const
{
    if (!m_instruction->IsPredicated() || m_instruction->GetFlagSourceCount() == 0)
        return emit;
    const SIROperand& flag = m_instruction->FlagSource();
    const PREDICATE_CONTROL control = emit.Controls().align16 ? GetVec4PredicateControl(flag) : PREDICATE_CONTROL::NORMAL;
    return emit.Predicate(flag.Register(), m_instruction->IsPredicateInverted(), control);
}

CNativeEmitter CLowering::WithResultControls(CNativeEmitter emit, IL_COMPARISON condition) const
{
    emit = emit.Condition(MapConditionCode(condition));
    if (m_instruction->GetDestinationCount() != 0)
        emit = emit.Saturate(m_instruction->Destination(0).IsSaturated());
    if (m_instruction->GetFlagDestinationCount() != 0)
        emit = emit.Flag(m_instruction->FlagDestination().Register());
    return Predicated(emit);
}

CNativeEmitter CLowering::Operation(IL_COMPARISON condition) const
{
    return WithResultControls(Lanes(), condition);
}

CNativeEmitter CLowering::Vec4Operation(IL_COMPARISON condition) const
{
    return WithResultControls(Vec4Lanes(), condition);
}

CNativeOperand CLowering::Plain(const SIROperand& source, NATIVE_TYPE type, uint32_t offset) const
{
    if (source.IsImmediate())
        return ImmediateOf(source, type);
    const CNativeOperand start = Register(source.Register() + (source.IsScalar() ? 0 : offset), source.Element());
    const CNativeOperand typed = start.As(type, start.Subregister() * GetLaneStride(type));
    return source.IsReplicated() ? typed.Region(g_cReplicatedRegion) : typed.Scalar(source.IsScalar());
}

CNativeOperand CLowering::Place(const SIROperand& operand, SRegisterPosition position, NATIVE_TYPE type, SSignChange sign,
                                bool keepsElement) const
{
    NarrowDataTypeSigned(type, ToElementView({operand.Selector()}), sign);
    const uint32_t laneStride = GetLaneStride(type);
    const uint32_t stride = operand.IsPacked() ? std::max(laneStride / 2, 1u) : laneStride;
    const CNativeOperand start = Register(position.number);
    return start.As(type, start.Subregister() * laneStride + position.element * (keepsElement ? 1 : stride)).Stride(stride);
}

CNativeOperand CLowering::Source(const SIROperand& source, NATIVE_TYPE type) const
{
    if (source.IsImmediate())
        return ImmediateOf(source, type);

    const bool isUniform = source.IsScalar() || source.IsReplicated();
    const SRegisterPosition position =
        Advance({source.Register(), source.Element()}, isUniform ? 0 : m_firstLane, type, source.View(), source.IsByteView());
    const CNativeOperand operand = Place(source, position, type, SignChangeOf(source), source.HasNarrowView())
                                       .Negate(source.IsNegated())
                                       .Abs(source.IsAbsolute());
    if (source.IsScalar())
        return operand.Scalar();
    if (source.IsReplicated())
        return operand.ScaledRegion(g_cReplicatedRegion);
    return Is64BitType(type) && m_width >= g_cQwordRegion.width ? operand.Region(g_cQwordRegion) : operand;
}

CNativeOperand CLowering::Source(uint32_t index, NATIVE_TYPE type) const
{
    if (m_instruction->SourceReadsAccumulator(index))
        return Acc(m_firstLane / g_cLanesPerGroup).As(type);
    return Source(m_instruction->Source(index), type);
}

CNativeOperand CLowering::Destination(const SIROperand& destination, NATIVE_TYPE type) const
{
    const bool isSubElement = m_instruction->Kind() == IR_KIND::ALU && destination.WritesSubElement();
    const SRegisterPosition start = {destination.Register(), isSubElement ? destination.SubElement() : destination.Element()};
    return Place(destination, Advance(start, m_firstLane, type, destination.View(), false), type, {}, isSubElement);
}

CNativeOperand CLowering::Destination(uint32_t index, NATIVE_TYPE type) const
{
    if (index == 0 && m_instruction->WritesAccumulator())
        return Acc(m_firstLane / g_cLanesPerGroup).As(type);
    return Destination(m_instruction->Destination(index), type);
}

CNativeOperand CLowering::Vec4Source(const SIROperand& source, NATIVE_TYPE type) const
{
    if (source.IsImmediate())
        return Imm(source.Immediate(), type);
    const CNativeOperand start = Register(source.Register(), source.Element());
    return start.As(type, start.Subregister() * GetLaneStride(type))
        .Swizzle(source.Swizzle())
        .Scalar(source.IsReplicated())
        .Negate(source.IsNegated())
        .Abs(source.IsAbsolute());
}

CNativeOperand CLowering::Vec4Destination(const SIROperand& destination, NATIVE_TYPE type) const
{
    const CNativeOperand start = Base(destination);
    return start.As(type, start.Subregister() * GetLaneStride(type)).Mask(destination.WriteMask());
}

uint32_t CIRInstruction::GetNativeChannelGroup(uint32_t nativeWidth, uint32_t part) const
{
    if (part == 1 && nativeWidth == 16)
        return 2;
    const bool isUpperHalf = part == 1 && m_width == 16 && IsAnyOf(nativeWidth, 4u, 8u) && IsAnyOf(m_channelGroup, 0, 2);
    return m_channelGroup + isUpperHalf;
}

void CIRInstruction::SetNativeChannelGroup(CNativeEncoder& encoder, uint32_t part) const
{
    encoder.SetQuarterControl(GetNativeChannelGroup(1u << encoder.Word().Get(NATIVE_FIELD::EXEC_SIZE), part));
}

ErrorCode CIRInstruction::EmitDestinationMoves(CNativeKernel& kernel) const
{
    if (!IsPredicated())
        return ErrorCode::Ok();

    const CLowering lower(*this, kernel);
    for (uint32_t tied = 0; tied < m_countedSourceCount - GetSourceCount(); ++tied)
    {
        // The implicit source follows the tied ones and belongs to destination 0.
        const SIROperand& destination = Destination(tied < m_tiedSourceCount ? tied : 0);
        SIROperand old = TiedSource(tied);
        if (!destination.IsPresent() || (!old.IsImmediate() && (!old.IsPresent() || old.Register() == destination.Register())))
            continue;
        if (old.Selector() == OPERAND_SELECTOR::ANY)
            old.SetView(destination.View());
        TARN_TRY(lower.Lanes().Mov(lower.Destination(destination, UD), lower.Source(old, UD)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRInstruction::EmitTiedSourceCopy(CNativeKernel& kernel, uint32_t destination, bool isNoMask) const
{
    if (destination >= m_tiedSourceCount || destination >= m_destinationCount)
        return ErrorCode::Ok();
    const SIROperand& old = TiedSource(destination);
    if (!old.IsPresent() || old.Register() == Destination(destination).Register())
        return ErrorCode::Ok();

    const CLowering lower(*this, kernel);
    const CNativeEmitter emit = lower.Vec4Lanes().NoMask(isNoMask).Width(old.RegisterCount() == 2 ? 8 : Width());
    return emit.Mov(lower.DestinationBase(destination).Mask(old.WriteMask()), lower.Base(old));
}

} // namespace TARN
