#include "ir/kinds/stage/control_data_instructions.h"

#include "ir/factory.h"
#include "ir/kinds/stage/vec4_registers.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cCutBitsPerHalf = 128;
constexpr uint32_t g_cStreamIdsPerHalf = 64;
constexpr uint32_t g_cLanes = 8;

constexpr CNativeOperand ShiftFor(uint32_t factor)
{
    return ImmWord(std::countr_zero(factor));
}

CNativeOperand InHalf(const CLowering& lower, const SIROperand& operand, uint32_t half)
{
    return lower.Register(operand.Register(), half * g_cVectorChannels);
}

/// The low word of each lane's dword.
CNativeOperand LowWords(const CNativeOperand& dwords)
{
    return WordOf(dwords).Stride(2);
}

} // namespace

// ---- The vec4 path

ErrorCode CreateVec4ControlDataInstruction(CRefPtr<CIRVec4ControlDataInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                           uint32_t width, uint32_t registerCount, VEC4_DISPATCH dispatch, bool isWide)
{
    return Initialized(made, NewInstruction<CIRVec4ControlDataInstruction>(pool, opcode, width, dispatch, isWide), registerCount);
}

ErrorCode CIRVec4ControlDataInstruction::Initialize(uint32_t registerCount)
{
    // The control-data writes of the vec4 path; the factory offers this class no other.
    TARN_REQUIRE(IsAnyOf(Opcode(), VEC4_SET_CUT_BIT, VEC4_SET_STREAM_ID) && registerCount <= UINT8_MAX);
    TARN_TRY(AllocateOperands({.sources = Opcode() == VEC4_SET_CUT_BIT ? 3u : 4u,
                               .destinations = IsDual() ? 3u : 1u + m_isWide,
                               .flagDestinations = IsDual()},
                              1));
    m_registerCount = registerCount;
    Source(0).SetRegisterCount(registerCount);
    Destination(0).SetRegisterCount(registerCount);
    return ErrorCode::Ok();
}

bool CIRVec4ControlDataInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    const auto& update = static_cast<const CIRVec4ControlDataInstruction&>(other);
    return m_dispatch == update.m_dispatch && m_registerCount == update.m_registerCount;
}

LANE_GROUP CIRVec4ControlDataInstruction::GetExecutionGroupCode(uint32_t destination, uint32_t) const
{
    return IsNoMask() || IsDedicatedDestination(destination) ? LANE_GROUP::ALL : QuarterLanes(0);
}

ErrorCode CIRVec4ControlDataInstruction::EmitNative(CNativeKernel& kernel) const
{
    // The control-data writes of the vec4 path, each with its two data sources.
    TARN_REQUIRE(IsAnyOf(Opcode(), VEC4_SET_CUT_BIT, VEC4_SET_STREAM_ID) && Source(1).IsPresent() && Source(2).IsPresent());
    const CLowering lower(*this, kernel);
    if (IsDual())
    {
        // The updates are one unmasked channel each, so they have to find out whether their half is enabled.
        TARN_TRY(lower.Emit().NoMask().Mov(lower.DestinationBase(1), Imm(0u)));
        TARN_TRY(lower.Emit().Mov(lower.DestinationBase(1), Imm(1u)));
        for (uint32_t row = 0; row < Source(0).RegisterCount(); ++row)
            TARN_TRY(lower.Emit().Quarter(ChannelGroup()).Mov(lower.DestinationBase(0, row), lower.SourceBase(0, row)));
    }
    for (uint32_t half = 0; half < (IsDual() ? 2 : 1); ++half)
        TARN_TRY(Opcode() == VEC4_SET_CUT_BIT ? EmitCutBit(lower, half) : EmitStreamId(lower, half));
    return ErrorCode::Ok();
}

ErrorCode CIRVec4ControlDataInstruction::EmitCutBit(const CLowering& lower, uint32_t half) const
{
    const CNativeEmitter emit = lower.Single();
    const CNativeOperand vertex = WordOf(InHalf(lower, Source(1), half));
    const CNativeOperand field = AddressWord(0), mask = AddressWord(1);
    TARN_TRY(emit.Shr(field, vertex, ShiftFor(8)));
    TARN_TRY(emit.And(mask, vertex, ImmWord(8 - 1)));
    TARN_TRY(emit.Add(field, field, ImmWord(ByteAddressOf(InHalf(lower, Destination(0), half)))));
    TARN_TRY(EmitWideCorrection(lower, half, g_cCutBitsPerHalf));
    TARN_TRY(emit.Add(mask, mask, ImmWord(ByteAddressOf(lower.SourceBase(2)))));
    return EmitUpdate(lower, half, Indirect().UB(1));
}

ErrorCode CIRVec4ControlDataInstruction::EmitStreamId(const CLowering& lower, uint32_t half) const
{
    const CNativeEmitter emit = lower.Single();
    const CNativeOperand vertex = WordOf(InHalf(lower, Source(1), half));
    const CNativeOperand bits = WordOf(lower.SourceBase(2));
    const CNativeOperand field = AddressWord(0), spare = AddressWord(2);
    TARN_TRY(emit.And(field, vertex, ImmWord(8 - 1)));
    TARN_TRY(emit.Shl(bits, field, ShiftFor(2)));
    TARN_TRY(emit.Mov(spare, ImmWord(Source(3).Immediate())));
    TARN_TRY(emit.Shl(bits, spare, bits));

    // Eight ids to a word.
    TARN_TRY(emit.Shr(spare, vertex, ShiftFor(8)));
    TARN_TRY(emit.Shl(spare, spare, ShiftFor(2)));
    TARN_TRY(emit.Add(field, spare, ImmWord(ByteAddressOf(InHalf(lower, Destination(0), half)))));
    TARN_TRY(EmitWideCorrection(lower, half, g_cStreamIdsPerHalf));
    return EmitUpdate(lower, half, bits);
}

/// Steps the address over the other half of each register that lies before the field.
ErrorCode CIRVec4ControlDataInstruction::EmitWideCorrection(const CLowering& lower, uint32_t half, uint32_t fieldsPerHalf) const
{
    if (!m_isWide)
        return ErrorCode::Ok();
    const CNativeEmitter emit = lower.Single();
    const CNativeOperand skipped = InHalf(lower, LastDestination(), half);
    TARN_TRY(emit.Shr(skipped, WordOf(InHalf(lower, Source(1), half)), ShiftFor(fieldsPerHalf)));
    TARN_TRY(emit.Shl(skipped, WordOf(skipped), ShiftFor(g_cVectorBytes)));
    return emit.Add(AddressWord(0), AddressWord(0), WordOf(skipped));
}

ErrorCode CIRVec4ControlDataInstruction::EmitUpdate(const CLowering& lower, uint32_t half, const CNativeOperand& bits) const
{
    CNativeEmitter emit = lower.Single();
    if (IsDual())
    {
        const uint32_t flag = FlagDestination().Register();
        const CNativeEmitter test = lower.Lanes(1).NoMask().ThreadSwitch(lower.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE));
        TARN_TRY(test.Condition(CONDITIONAL_MODIFIER::EQUAL, flag).Cmp(Null(), InHalf(lower, Destination(1), half), Imm(1u)));
        emit = emit.Predicate(flag);
    }
    const CNativeOperand field = Indirect().As(bits.Type());
    return emit.Or(field, field, bits);
}

// ---- The SIMD path

ErrorCode CreateControlDataInstruction(CRefPtr<CIRControlDataInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       uint32_t registerCount, uint32_t width)
{
    return Initialized(made, NewInstruction<CIRControlDataInstruction>(pool, opcode, width, registerCount));
}

ErrorCode CIRControlDataInstruction::Initialize()
{
    // The control-data writes of the SIMD path; the factory offers this class no other.
    TARN_REQUIRE(IsAnyOf(Opcode(), SET_CUT_BIT, SET_STREAM_ID) && m_registerCount <= UINT8_MAX);
    TARN_TRY(AllocateOperands({.sources = 4, .destinations = 3}, 1));
    Source(0).SetRegisterCount(m_registerCount);
    Destination(0).SetRegisterCount(m_registerCount);
    return ErrorCode::Ok();
}

bool CIRControlDataInstruction::HasSameAttributes(const CIRInstruction& other) const
{
    return m_registerCount == static_cast<const CIRControlDataInstruction&>(other).m_registerCount;
}

ErrorCode CIRControlDataInstruction::EmitNative(CNativeKernel& kernel) const
{
    // The control-data writes of the SIMD path, which run at the path's own width.
    TARN_REQUIRE(IsAnyOf(Opcode(), SET_CUT_BIT, SET_STREAM_ID) && Width() == g_cLanes);
    TARN_REQUIRE(Source(1).IsPresent() && Source(2).IsPresent());
    // Earlier generations lack the move of selected channels; there its opcode means something else.
    TARN_REQUIRE(kernel.GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C);
    const CLowering lower(*this, kernel);
    const CNativeEmitter emit = lower.Emit();
    // The copy keeps to the mask, as the instruction says of its destination: the lanes that do not run it may hold
    // another value of theirs in that register.
    if (!Source(0).IsRegister(Destination(0).Register()))
    {
        for (uint32_t row = 0; row < m_registerCount; ++row)
            TARN_TRY(emit.Mov(lower.DestinationBase(0, row), lower.Plain(0, NATIVE_TYPE::UD, row)));
    }
    TARN_TRY(EmitAddressesAndBits(lower));

    const CNativeOperand updated = lower.DestinationBase(2);
    TARN_TRY(emit.Or(updated, Indirect().AddressPerRow(), lower.DestinationBase(1)));

    // A destination has one address only, so each lane writes its dword through the start of its own register.
    TARN_TRY(emit.Add(AddressWord(0), AddressWord(0), -lower.Plain(2, NATIVE_TYPE::UW).Stride(2)));
    for (uint32_t lane = 0; lane < g_cLanes; ++lane)
        TARN_TRY(emit.SpecialMov(Indirect(lane), updated.Element(lane).Scalar(), Imm(1u << lane)));
    return ErrorCode::Ok();
}

/// Leaves the address of each lane's dword in the address register, and the value, shifted into its field, in destination 1.
ErrorCode CIRControlDataInstruction::EmitAddressesAndBits(const CLowering& lower) const
{
    const CNativeEmitter emit = lower.Emit();
    const uint32_t fieldBits = Opcode() == SET_CUT_BIT ? 1 : 2;
    const uint32_t fieldsPerDword = 32 / fieldBits;
    const CNativeOperand fields = lower.DestinationBase(0);
    const CNativeOperand scratch = lower.DestinationBase(1);
    const CNativeOperand laneOffset = lower.Plain(2, NATIVE_TYPE::UW).Stride(2);

    CNativeOperand position = lower.Plain(1, NATIVE_TYPE::UW).Stride(2);
    if (m_registerCount >= 2)
    {
        TARN_TRY(emit.Shr(scratch, position, ShiftFor(fieldsPerDword)));
        TARN_TRY(emit.Add(scratch, LowWords(scratch), ImmWord(fields.Number())));
        TARN_TRY(emit.Shl(scratch, LowWords(scratch), ShiftFor(g_cNativeRegisterSize)));
        TARN_TRY(emit.Add(AddressWord(0), laneOffset, LowWords(scratch)));
        TARN_TRY(emit.And(scratch, position, ImmWord(fieldsPerDword - 1)));
        position = LowWords(scratch);
    }
    else
        TARN_TRY(emit.Add(AddressWord(0), laneOffset, ImmWord(ByteAddressOf(fields))));

    if (fieldBits != 1)
    {
        TARN_TRY(emit.Shl(scratch, position, ShiftFor(fieldBits)));
        position = LowWords(scratch);
    }
    // The value goes into every word of the accumulator: read as words, lane i takes word i, which a dword-wide move
    // would leave 0 in the odd lanes.
    TARN_TRY(emit.Mov(Acc().UW(), ImmWord(Source(3).Immediate())));
    return emit.Shl(scratch, Acc().UW(), position);
}

} // namespace TARN
