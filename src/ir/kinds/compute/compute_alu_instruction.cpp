// The compute helpers that all generations have.
#include "ir/kinds/compute/compute_alu_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/compute/parameter_lowering.h"
#include "ir/lowering/data_port_controls.h"
#include "ir/lowering/raw_moves.h"

namespace TARN
{

using enum IR_OPCODE;
using enum NATIVE_TYPE;

namespace
{

/// These sequences know the two halves of a 16-lane dispatch, but no channel group above them.
CNativeEmitter HalfLanes(const CLowering& lower)
{
    return lower.Emit().Width(lower.Width()).Quarter(lower.Width() == 8 && lower.Instruction().IsSecondHalf());
}

/// The dword that a source names. Several of the helpers write it, which is their side effect.
CNativeOperand ElementOf(const CLowering& lower, uint32_t index)
{
    const SIROperand& source = lower.Instruction().Source(index);
    return lower.Register(source.Register(), source.Element());
}

CNativeOperand LowWordOf(const CNativeOperand& dword)
{
    return dword.UW(2 * dword.Subregister());
}

ErrorCode EmitMulHighAdd(const CParameterLowering& lower)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CNativeEmitter emit = HalfLanes(lower);
    TARN_TRY(emit.Mul(Acc(), lower.Plain(0), lower.Plain(1)));
    TARN_TRY(emit.AccumulatorWrite().MacHigh(Null(), lower.Plain(0), lower.Plain(1)));
    return emit.Add(lower.DestinationBase(0), Acc(), lower.PackedWords(2));
}

ErrorCode EmitZeroExtendWord(const CParameterLowering& lower)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    return HalfLanes(lower).Mov(lower.DestinationBase(0), lower.PackedWords(0));
}

ErrorCode EmitLastLaneByteOffset(const CLowering& lower)
{
    const CNativeEmitter emit = lower.Single();
    const CNativeOperand result = ElementOf(lower, 0);
    const CNativeOperand lane = LowWordOf(result);
    TARN_TRY(emit.And(result, lower.FlagSource(), Imm(0xFFFF, UW)));
    if (lower.Instruction().IsSecondHalf())
        TARN_TRY(emit.Shr(result, result, Imm(8, UW)));
    TARN_TRY(emit.LeadingZeros(result, result));
    TARN_TRY(emit.Add(lane, -lane, Imm(31, UW)));
    return emit.Mul(lane, lane, Imm(sizeof(uint32_t), UW));
}

ErrorCode EmitIndirectDwordRead(const CLowering& lower)
{
    const CNativeOperand offset = ElementOf(lower, 1);
    const uint32_t firstByte = lower.SourceBase(0).Number() * g_cNativeRegisterSize;
    TARN_TRY(lower.Single().Add(AddressRegister().UW(), LowWordOf(offset), Imm(firstByte, UW)));
    return lower.Single().Mov(offset, Indirect());
}

ErrorCode EmitClearMatchingLanes(const CLowering& lower)
{
    TARN_REQUIRE(lower.IsSimd8Or16());
    const CIRInstruction& instruction = lower.Instruction();
    const uint32_t flag = instruction.FlagDestination().Register();
    // The compare is predicated on the flag that it writes, so the lanes left over have to be in that flag.
    if (instruction.GetTiedFlagSourceCount() != 0 && instruction.FlagSource().IsPresent() &&
        instruction.FlagSource().Register() != flag)
        TARN_TRY(lower.Single().Mov(lower.FlagDestination(), lower.FlagSource()));

    for (const CLowering& piece : lower.Halves(lower.Has(WORKAROUND::SPLIT_SIMD16_COMPARE)))
    {
        const CNativeEmitter emit = CompareIntoFlag(piece.Lanes(), CONDITIONAL_MODIFIER::NOT_EQUAL, flag).Predicate(flag);
        TARN_TRY(emit.Cmp(Null(), lower.Plain(0, UD, piece.PieceIndex()), lower.Plain(1).Scalar()));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitClearHeaderOffset(const CLowering& lower)
{
    const CIRInstruction& instruction = lower.Instruction();
    const CNativeOperand header = lower.DestinationBase(0);
    if (instruction.GetTiedSourceCount() != 0)
    {
        const SIROperand& old = instruction.TiedSource(0);
        if (old.IsPresent() && old.Register() != instruction.Destination(0).Register())
            TARN_TRY(lower.Emit().NoMask().Mov(header, lower.Base(old)));
    }
    return lower.Single().Mov(header.UD(g_cHeaderOffsetDword), Imm(0u));
}

ErrorCode EmitInitMessageHeader(const CLowering& lower)
{
    const CNativeOperand header = lower.DestinationBase(0);
    const CNativeOperand baseAddress = header.UD(g_cHeaderBaseAddressDword), laneMask = header.UD(g_cHeaderLaneMaskDword);
    TARN_TRY(lower.Emit().NoMask().Mov(header, lower.SourceBase(0)));
    TARN_TRY(lower.Single().Mov(header.UD(g_cHeaderOffsetDword), Imm(0u)));
    TARN_TRY(lower.Single().And(baseAddress, baseAddress, Imm(g_cHeaderThreadBits.Place(~0u))));
    return lower.Single().Or(laneMask, laneMask, Imm(0xFFFFu));
}

} // namespace

ErrorCode CreateComputeAluInstruction(CRefPtr<CIRComputeAluInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                      const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount)
{
    using SClasses = SGenerationClasses<CIRComputeAluInstruction, CIRComputeAluInstructionLoomA, CIRComputeAluInstructionLoomB,
                                        CIRComputeAluInstructionLoomC, CIRComputeAluInstructionLoomC>;
    return Initialized(made, SClasses::New(pool, platform, opcode, width), registerCount);
}

ErrorCode CIRComputeAluInstruction::LayOut(RegisterCounts destinations, RegisterCounts sources, uint32_t flagDestinations)
{
    TARN_TRY(AllocateOperands({.sources = static_cast<uint32_t>(sources.size()),
                               .destinations = static_cast<uint32_t>(destinations.size()),
                               .flagDestinations = flagDestinations}));
    for (uint32_t index = 0; const uint32_t count : destinations)
        Destination(index++).SetRegisterCount(count);
    for (uint32_t index = 0; const uint32_t count : sources)
        Source(index++).SetRegisterCount(count);
    return ErrorCode::Ok();
}

ErrorCode CIRComputeAluInstruction::Initialize(uint32_t registerCount)
{
    const uint32_t laneRegisters = Width() > 8 ? 2 : 1;
    switch (Opcode())
    {
    case MUL_HIGH_ADD_U32: return LayOut({registerCount}, {registerCount, registerCount, 1});
    case ZERO_EXTEND_WORD: return LayOut({registerCount}, {1});
    case LAST_LANE_BYTE_OFFSET: return AllocateOperands({.sources = 1, .flagSources = 1}, 1);
    case READ_DWORD_INDIRECT: return LayOut({}, {laneRegisters, 1});
    case CLEAR_MATCHING_LANES: return LayOut({}, {laneRegisters, 1}, 1);
    case MASK_THREAD_HEADER_ID:
    case KEEP_ALIVE_PAIR: return LayOut({}, {1, 1});
    case CLEAR_HEADER_OFFSET: return LayOut({1}, {});
    case INIT_MESSAGE_HEADER: return LayOut({1}, {1});
    default: return TARN_FAIL("no case for this opcode");
    }
}

ErrorCode CIRComputeAluInstruction::EmitNative(CNativeKernel& kernel) const
{
    const CParameterLowering lower(*this, kernel);
    switch (Opcode())
    {
    case MUL_HIGH_ADD_U32: return EmitMulHighAdd(lower);
    case ZERO_EXTEND_WORD: return EmitZeroExtendWord(lower);
    case LAST_LANE_BYTE_OFFSET: return EmitLastLaneByteOffset(lower);
    case READ_DWORD_INDIRECT: return EmitIndirectDwordRead(lower);
    case CLEAR_MATCHING_LANES: return EmitClearMatchingLanes(lower);
    case MASK_THREAD_HEADER_ID:
        return lower.Single().And(ElementOf(lower, 1), ElementOf(lower, 0), Imm(g_cThreadHeaderId.Place(~0u)));
    case KEEP_ALIVE_PAIR: return ErrorCode::Ok();
    case CLEAR_HEADER_OFFSET: return EmitClearHeaderOffset(lower);
    case INIT_MESSAGE_HEADER: return EmitInitMessageHeader(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

bool CIRComputeAluInstruction::IsPredicated() const
{
    // These two keep the part of their destination that they do not clear.
    return IsAnyOf(Opcode(), CLEAR_MATCHING_LANES, CLEAR_HEADER_OFFSET);
}

} // namespace TARN
