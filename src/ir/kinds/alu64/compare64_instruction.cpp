/*
 * Emits comparisons of 64-bit lanes and reports the registers they touch. The comparison first
 * sets a flag, and if a result is wanted, a second step turns that flag into 32-bit lanes of ones
 * or zeros. EmitNative and ReportRegisterAccesses share this second step between the classes and
 * leave the first to the virtual EmitCompare64 and ReportCompare64. Each emitter and its report
 * have to describe the same native instructions in the same order, so a change to one needs a
 * change to the other.
 */
#include "ir/kinds/alu64/compare64_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/alu64/wide_lanes.h"
#include "ir/register_access.h"

namespace TARN
{

using enum IR_OPCODE;

ErrorCode CreateCompare64Instruction(CRefPtr<CIRCompareInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                     const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount, bool hasResult)
{
    using Classes = SGenerationClasses<CIRCompareInstruction, CIRCompare64InstructionLoomA, CIRCompare64InstructionLoomA,
                                       CIRCompare64InstructionLoomC, CIRCompare64InstructionLoomC>;
    // CIRCompareInstruction is the common pointer type, and both classes are listed twice because
    // each serves two entries. The first platform selects the class, the second goes to its
    // constructor.
    return Initialized(made, Classes::New(pool, platform, platform, opcode, width, hasResult), registerCount);
}

// ---- LoomA and LoomB

ErrorCode CIRCompare64InstructionLoomA::AllocateComparison(uint32_t registerCount)
{
    TARN_TRY(AllocateOperands({.sources = 2, .destinations = HasResult(), .flagDestinations = 1}, registerCount));
    // The allocation gives operands the count of a source, but a result lane has 32 bits against
    // 64. In SIMD16 a source of 4 registers goes with a result of 2.
    if (HasResult())
        Destination(0).SetRegisterCount(registerCount / 2);
    return ErrorCode::Ok();
}

ErrorCode CIRCompare64InstructionLoomA::Initialize(uint32_t registerCount)
{
    TARN_REQUIRE(Opcode() == CMP_F64);
    return AllocateComparison(registerCount);
}

LANE_GROUP CIRCompare64InstructionLoomA::GetExecutionGroupCode(uint32_t, uint32_t part) const
{
    // There is no test for IsNoMask here, as there is in the split of a pair, because the result
    // is written with NoMask(false).
    return GetNarrowResultLanes(*this, part);
}

ErrorCode CIRCompare64InstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    // An immediate may stand second, and just for integers: WideSource supplies its low 32 bits
    // alone, which cannot express a double.
    TARN_REQUIRE(lower.IsSimd8Or16() && !Source(0).IsImmediate() && !(Opcode() == CMP_F64 && Source(1).IsImmediate()));
    TARN_TRY(EmitCompare64(lower));
    if (!HasResult())
        return ErrorCode::Ok();

    for (const CLowering& group : lower.Halves())
    {
        const CNativeEmitter enabled = group.Lanes().NoMask(false);
        const CNativeOperand result = group.DestinationBase(0, group.PieceIndex());
        // The result is filled with ones first, then the selection keeps them where the flag is
        // set and puts 0 elsewhere. The flag must therefore be complete, which is why
        // EmitCompare64 runs before this loop.
        TARN_TRY(enabled.Mov(result, Imm(~0u)));
        TARN_TRY(enabled.Predicate(FlagDestination().Register()).Sel(result, result, Imm(0u)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRCompare64InstructionLoomA::EmitCompare64(const CLowering& lower) const
{
    for (const CLowering& piece : lower.Pieces(g_cWideLanesPerRegister))
    {
        // LoomA and LoomB share this class, so the family is asked here to choose between eight
        // channels of 32 bits and four of 64.
        const CPairHalf half(piece, lower.Kernel().GetPlatform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_B);
        TARN_TRY(half.Lanes()
                     .NoMask(false)
                     .Condition(MapConditionCode(GetCondition()), FlagDestination().Register())
                     .ThreadSwitch(lower.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE))
                     .Cmp(Null().DF(), half.Source(0), half.Source(1)));
    }
    return ErrorCode::Ok();
}

void CIRCompare64InstructionLoomA::ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const
{
    ReportCompare64(visitor);
    if (!HasResult())
        return;
    // Two access groups for eight lanes, matching the move and the selection in EmitNative: a
    // write of the result, then a read of the flag and the result with another write.
    for (uint32_t group = 0; group < Width() / 8; ++group)
    {
        visitor.AddDestinationWriteRange(0, group, 1);
        visitor.EndAccessGroup();
        visitor.AddDestinationWriteRange(0, group, 1);
        visitor.AddExtraDestinationRead();
        visitor.AddDestinationReadRange(0, group, 1);
        visitor.EndAccessGroup();
    }
}

void CIRCompare64InstructionLoomA::ReportCompare64(CRegisterAccessVisitor& visitor) const
{
    // One access group for each register of four lanes, so SIMD16 reports 16 / 4 = 4 comparisons.
    for (uint32_t part = 0; part < Width() / g_cWideLanesPerRegister; ++part)
    {
        visitor.AddExtraDestinationWrite();
        ReportPairHalfRead(visitor, *this, 0, part);
        ReportPairHalfRead(visitor, *this, 1, part);
        visitor.EndAccessGroup();
    }
}

// ---- LoomC and later

CIRCompare64InstructionLoomC::CIRCompare64InstructionLoomC(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode,
                                                           uint32_t width, bool hasResult)
    : CIRCompare64InstructionLoomA(pool, platform, opcode, width, hasResult || NeedsQwordStrides(platform.productFamily))
{
}

ErrorCode CIRCompare64InstructionLoomC::Initialize(uint32_t registerCount)
{
    // The 64-bit comparisons that this class makes; the factory offers it no other.
    TARN_REQUIRE(IsAnyOf(Opcode(), CMP_F64, CMP_I64, CMP_U64));
    return AllocateComparison(registerCount);
}

bool CIRCompare64InstructionLoomC::IsDedicatedDestination(uint32_t destination) const
{
    return destination == 1 && NeedsQwordStrides(Platform().productFamily);
}

LANE_GROUP CIRCompare64InstructionLoomC::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    return IsDedicatedDestination(destination) ? LANE_GROUP::ALL
                                               : CIRCompare64InstructionLoomA::GetExecutionGroupCode(destination, part);
}

ErrorCode CIRCompare64InstructionLoomC::EmitCompare64(const CLowering& lower) const
{
    // The last branch can take anything that is left for unsigned, because Initialize lets no
    // opcode through but these three.
    const NATIVE_TYPE type = Opcode() == CMP_F64 ? NATIVE_TYPE::DF : Opcode() == CMP_I64 ? NATIVE_TYPE::Q : NATIVE_TYPE::UQ;
    for (const CLowering& group : lower.Halves())
    {
        TARN_TRY(group.Lanes()
                     .NoMask(false)
                     .Condition(MapConditionCode(GetCondition()), FlagDestination().Register())
                     .Cmp(Null().As(type), WideSource(group, 0, type), WideSource(group, 1, type)));
    }
    return ErrorCode::Ok();
}

void CIRCompare64InstructionLoomC::ReportCompare64(CRegisterAccessVisitor& visitor) const
{
    for (uint32_t group = 0; group < Width() / 8; ++group)
    {
        visitor.AddExtraDestinationWrite();
        // A group of eight lanes reads a pair of registers, so group 1 starts at register 2.
        // ReportSourceRead cuts this to one register for a scalar and to none for an immediate.
        ReportSourceRead(visitor, *this, 0, 2 * group, 2);
        ReportSourceRead(visitor, *this, 1, 2 * group, 2);
        visitor.EndAccessGroup();
    }
}

} // namespace TARN
