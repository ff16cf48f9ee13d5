#include "ir/kinds/grouping/combine_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/raw_moves.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

namespace
{

/// Walks the lanes of some operands of one view that are laid end to end.
class CLaneCursor
{
public:
    explicit CLaneCursor(std::span<const SIROperand> operands) : m_operands(operands), m_view(operands.front().View()) {}

    bool IsAtEnd() const { return m_operands.empty(); }
    bool IsPresent() const { return m_operands.front().IsPresent(); }
    bool IsPacked() const { return m_view.isPacked; }
    SRegisterPosition Position() const { return {m_operands.front().Register() + m_offset.number, m_offset.element}; }

    /// Whether one native operand reaches the next sixteen lanes.
    bool SpansSixteenLanes() const
    {
        if (IsPacked() || m_offset.number + 1 < m_operands.front().RegisterCount())
            return true;
        return m_operands.size() > 1 && m_operands[1].IsRegister(Position().number + 1);
    }

    CNativeOperand Operand(const CLowering& lower, NATIVE_TYPE type) const
    {
        return InView(lower.Register(Position().number, Position().element).As(type), m_view);
    }

    void Advance(uint32_t lanes)
    {
        for (; lanes != 0 && !IsAtEnd(); lanes -= 8)
        {
            m_offset = AdvanceRegisterOffset(m_offset, 8, m_view);
            if (m_offset.number >= m_operands.front().RegisterCount())
            {
                m_operands = m_operands.subspan(1);
                m_offset = {};
            }
        }
    }

private:
    std::span<const SIROperand> m_operands;
    SOperandView m_view;
    SRegisterPosition m_offset;
};

} // namespace

ErrorCode CreateCombineInstruction(CRefPtr<CIRCombineInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                   const PLATFORM_STR& platform, uint32_t width, uint32_t elementRegisters,
                                   uint32_t totalRegisters)
{
    return Initialized(made, SEveryGeneration<CIRCombineInstruction>::New(pool, platform, opcode, width), elementRegisters,
                       totalRegisters);
}

ErrorCode CIRCombineInstruction::Initialize(uint32_t elementRegisters, uint32_t totalRegisters)
{
    TARN_REQUIRE(elementRegisters != 0 && elementRegisters <= totalRegisters && totalRegisters <= UINT8_MAX);
    const uint32_t elements = totalRegisters / elementRegisters;
    if (Opcode() == COMBINE_FLAGS)
    {
        TARN_TRY(AllocateOperands({.flagSources = elements, .destinations = 1, .flagDestinations = 1}, 2 * elementRegisters));
    }
    else
    {
        // The register combines of this class; the flag combine lays out its operands above.
        TARN_REQUIRE(IsAnyOf(Opcode(), COMBINE_HALVES, COMBINE, COMBINE_PACKED));
        TARN_TRY(AllocateOperands({.sources = elements, .destinations = 1}));
    }
    for (SIROperand& source : SourceSlots())
        source.SetRegisterCount(elementRegisters);
    DestinationSlots().back().SetRegisterCount(totalRegisters);
    return ErrorCode::Ok();
}

bool CIRCombineInstruction::IsPlainInstruction() const
{
    return Opcode() == COMBINE || CIRInstruction::IsPlainInstruction();
}

bool CIRCombineInstruction::IsPlainInstructionFor(bool allowsFlagDestination) const
{
    return Opcode() == COMBINE || CIRInstruction::IsPlainInstructionFor(allowsFlagDestination);
}

bool CIRCombineInstruction::HasTiedOperands() const
{
    // The combines that tie their sources to the result.
    return Opcode() == COMBINE_PACKED ? KeepsPacking() : IsAnyOf(Opcode(), COMBINE_HALVES, COMBINE, COMBINE_FLAGS);
}

SOperandTie CIRCombineInstruction::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    if (Opcode() == COMBINE_FLAGS)
    {
        if (destination >= GetDestinationCount())
            return {OPERAND_TIE::GATHERED, offset, 0};
    }
    else if (KeepsPacking())
    {
        uint32_t remaining = offset;
        for (uint32_t source = 0; source < GetSourceCount(); ++source)
        {
            if (remaining < Source(source).RegisterCount())
                return {OPERAND_TIE::GATHERED, source, remaining};
            remaining -= Source(source).RegisterCount();
        }
    }
    return CIRInstruction::ClassifyOperandAccess(destination, offset);
}

LANE_GROUP CIRCombineInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    if (IsNoMask() || IsDedicatedDestination(destination))
        return LANE_GROUP::ALL;

    const SIROperand& result = Destination(destination);
    const uint32_t group = ChannelGroup();
    const bool isPacked = Opcode() == COMBINE_PACKED && result.IsPacked();
    const bool hasWideLanes = Opcode() == COMBINE_HALVES && result.RegisterCount() == Width() / 4;
    if (Width() == 8)
    {
        if (hasWideLanes)
            return EighthLanes(2 * group + (part != 0));
        return isPacked ? PackedQuarterLanes(group) : QuarterLanes(group);
    }
    if (Width() != 16)
    {
        const bool isFirstQuarter = Opcode() == COMBINE_HALVES || (Opcode() == COMBINE && Width() == 4 && group == 0);
        return isFirstQuarter ? QuarterLanes(0) : LANE_GROUP::ALL;
    }

    if (!IsAnyOf(group, 0u, 2u))
        return LANE_GROUP::ALL;
    if (hasWideLanes)
        return part < 4 ? EighthLanes(2 * group + part) : LANE_GROUP::ALL;
    if (Opcode() == COMBINE_HALVES && (result.RegisterCount() != 2 || part > 1))
        return LANE_GROUP::ALL;
    return isPacked ? PackedHalfLanes(group / 2) : QuarterLanes(group + part % 2);
}

IR_TYPE CIRCombineInstruction::GetSourceDataType(uint32_t) const
{
    // The combines whose sources are parts of a value of the result's type.
    return IsAnyOf(Opcode(), COMBINE_HALVES, COMBINE_PACKED) ? Destination(0).DataType() : IR_TYPE::UNTYPED;
}

ErrorCode CIRCombineInstruction::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const
{
    // Only the combines of whole registers keep a multiple of their sources.
    if (!IsAnyOf(Opcode(), COMBINE_HALVES, COMBINE))
        return CIRInstruction::PropagateNonMultiple(divisor, nonMultiples, changed);
    for (uint32_t source = 0; source < GetCountedSourceCount(); ++source)
    {
        if (!SourceFitsConstraint(source, divisor, nonMultiples))
            return MarkDestinationRegister(0, nonMultiples, changed);
    }
    return ErrorCode::Ok();
}

bool CIRCombineInstruction::MustSplitSimd16(const PLATFORM_STR& platform, const SHardwareWorkarounds& workarounds) const
{
    if (Opcode() != COMBINE_PACKED)
        return false;
    const SIROperand& result = Destination(0);
    const SIROperand& source = Source(0);
    if (platform.renderCoreFamily < RENDER_CORE_FAMILY::LOOM_C && !result.IsPacked() && source.IsPacked())
        return true;
    if (result.DataType() != IR_TYPE::F32)
        return false;
    if (source.HasSelector())
        return !result.HasSelector() && workarounds.Has(WORKAROUND::SPLIT_SIMD16_MIXED_WIDTH);
    return result.IsPacked();
}

ErrorCode CIRCombineInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    switch (Opcode())
    {
    case COMBINE_HALVES: return EmitHalves(lower);
    case COMBINE: return EmitBlock(lower);
    case COMBINE_PACKED: return EmitPacked(lower);
    case COMBINE_FLAGS: return EmitFlags(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRCombineInstruction::EmitHalves(const CLowering& lower) const
{
    for (uint32_t index = 0; index < GetSourceCount(); ++index)
    {
        const uint32_t registers = Source(index).RegisterCount();
        const uint32_t place = Destination(0).Register() + index * registers;
        TARN_REQUIRE(registers <= 2);
        if (registers == 0 || place == Source(index).Register())
            continue;

        const uint32_t width = registers == 2 ? 16 : Width() == 4 ? 4 : 8;
        const bool isUpperHalf = width == 8 && GetSourceCount() == 2 && index == 1;
        TARN_TRY(lower.Lanes(width, isUpperHalf).Mov(lower.Register(place), lower.SourceBase(index)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRCombineInstruction::EmitBlock(const CLowering& lower) const
{
    const SOperandView view = Destination(0).View();
    const uint32_t registersPerMove = view.isPacked ? 1 : std::max(Width() / lower.Kernel().GetLanesPerRegister(), 1u);
    for (uint32_t index = 0; index < GetSourceCount(); ++index)
    {
        const uint32_t registers = Source(index).RegisterCount();
        const uint32_t place = Destination(0).Register() + index * registers;
        if (place == Source(index).Register())
            continue;
        for (uint32_t offset = 0; offset < registers; offset += registersPerMove)
            TARN_TRY(
                lower.Lanes().Mov(InView(lower.Register(place + offset), view), InView(lower.SourceBase(index, offset), view)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRCombineInstruction::EmitPacked(const CLowering& lower) const
{
    const NATIVE_TYPE type = DataTypeToHardwareType(Destination(0).DataType());
    const bool mustSplit = MustSplitSimd16(lower.Kernel().GetPlatform(), lower.Kernel().GetWorkarounds());
    CLaneCursor to(Destinations());
    CLaneCursor from(Sources());

    for (uint32_t lane = 0; !from.IsAtEnd() && !to.IsAtEnd();)
    {
        // Two values of eight lanes go in one move only if no mask applies.
        const bool startsRegister = to.Position().element == 0;
        const bool masksAllowSixteen = Width() == 16 ? lane % 16 == 0 : Width() == 8 && IsNoMask();
        const bool takesSixteen =
            !mustSplit && startsRegister && masksAllowSixteen && to.SpansSixteenLanes() && from.SpansSixteenLanes();
        const uint32_t chunk = takesSixteen ? 16 : 8;

        if (from.IsPresent() && (to.Position() != from.Position() || !KeepsPacking()))
        {
            const uint32_t quarter = Width() == 16 ? ChannelGroup() + lane / 8 % 2 : takesSixteen ? 0 : ChannelGroup();
            TARN_TRY(lower.Lanes(chunk).Quarter(quarter).Mov(to.Operand(lower, type), from.Operand(lower, type)));
        }
        // A packed value of eight lanes has a register to itself.
        to.Advance(startsRegister && to.IsPacked() && Width() == 8 ? 16 : chunk);
        from.Advance(chunk);
        lane += chunk;
    }
    return ErrorCode::Ok();
}

ErrorCode CIRCombineInstruction::EmitFlags(const CLowering& lower) const
{
    const SIROperand& result = FlagDestination();
    TARN_REQUIRE(Width() == 16 && result.RegisterCount() <= GetFlagSourceCount());

    // Every source is read before any flag is written, as the two may overlap.
    const auto forEachMovedFlag = [&](auto emitStep) {
        for (uint32_t index = 0; index < result.RegisterCount(); ++index)
        {
            if (result.Register() + index != FlagSource(index).Register())
                TARN_TRY(emitStep(lower.Lanes(16, index == 1), lower.DestinationBase(0, index).UW(), index));
        }
        return ErrorCode::Ok();
    };
    TARN_TRY(forEachMovedFlag(
        [](const CNativeEmitter& emit, const CNativeOperand& lanes, uint32_t) { return emit.Mov(lanes, Imm(0, UW)); }));
    TARN_TRY(forEachMovedFlag([&](const CNativeEmitter& emit, const CNativeOperand& lanes, uint32_t index) {
        return emit.Predicate(FlagSource(index).Register()).Mov(lanes, Imm(1, UW));
    }));
    return forEachMovedFlag([&](const CNativeEmitter& emit, const CNativeOperand& lanes, uint32_t index) {
        return CompareIntoFlag(emit, CONDITIONAL_MODIFIER::NOT_EQUAL, result.Register() + index)
            .Cmp(Null().UW(), lanes, Imm(0, UW));
    });
}

} // namespace TARN
