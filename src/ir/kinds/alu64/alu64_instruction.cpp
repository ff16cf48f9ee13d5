/*
 * Lowers arithmetic, selects and conversions on 64-bit lanes to native instructions of one
 * register, or four lanes, each. The opcode's SAlu64Operation gives the form, which sets the
 * operand layout in Initialize, the sequence in EmitNative and the accesses in
 * ReportRegisterAccesses, so the three have to change together. Conversions go through destination
 * 1, a scratch operand of 64-bit lanes, in groups of eight lanes. The LoomB class adds the
 * immediate pair and hands other opcodes to the LoomA class.
 */
#include "ir/kinds/alu64/alu64_instruction.h"

#include "ir/factory.h"
#include "ir/kinds/alu64/alu64_instruction_loom_c.h"
#include "ir/kinds/alu64/alu64_operations.h"
#include "ir/kinds/alu64/wide_lanes.h"
#include "ir/register_access.h"

namespace TARN
{

using enum ALU64_FORM;

ErrorCode CreateAlu64Instruction(CRefPtr<CIRAlu64InstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                 const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount)
{
    using Classes = SGenerationClasses<CIRAlu64InstructionLoomA, CIRAlu64InstructionLoomA, CIRAlu64InstructionLoomB,
                                       CIRAlu64InstructionLoomC, CIRAlu64InstructionLoomC>;
    return Initialized(made, Classes::New(pool, platform, platform, opcode, width), registerCount);
}

// ---- LoomA

ErrorCode CIRAlu64InstructionLoomA::AllocateForm(const SAlu64Operation& operation, uint32_t registerCount, uint32_t destinations)
{
    // A select by value gets a flag destination because it makes its own flag: the zero test
    // writes it and the selects then read it.
    TARN_TRY(AllocateOperands({.sources = operation.sources,
                               .flagSources = operation.form == SELECT_BY_FLAG,
                               .destinations = destinations,
                               .flagDestinations = operation.form == SELECT_BY_VALUE},
                              registerCount));
    // The tested value of a select has 32-bit lanes, like the source of a widening conversion.
    // With 16 lanes a 64-bit operand takes 4 registers and this one 2.
    if (operation.form == SELECT_BY_VALUE || !Is64BitType(operation.sourceType))
        Source(0).SetRegisterCount(registerCount / 2);
    if (!Is64BitType(operation.resultType))
        Destination(0).SetRegisterCount(registerCount / 2);
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomA::Initialize(uint32_t registerCount)
{
    TARN_REQUIRE(IsFloat64Opcode(Opcode()));
    const SAlu64Operation operation = GetAlu64Operation(Opcode());
    // The second destination is the scratch of a conversion. It keeps the full register count even
    // where destination 0 is narrow.
    return AllocateForm(operation, registerCount, operation.IsConversion() ? 2 : 1);
}

bool CIRAlu64InstructionLoomA::AcceptsScalarSources() const
{
    return Opcode() != IR_OPCODE::MAD_F64 && CIRAluInstructionCommon::AcceptsScalarSources();
}

bool CIRAlu64InstructionLoomA::IsDedicatedDestination(uint32_t destination) const
{
    // The scratch is written before the last piece of source 0 has been read, in both directions
    // of conversion.
    return destination == 1 && GetAlu64Operation(Opcode()).IsConversion();
}

LANE_GROUP CIRAlu64InstructionLoomA::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    if (GetAlu64Operation(Opcode()).form != CONVERT_FROM_64)
        return CIRAluInstructionCommon::GetExecutionGroupCode(destination, part);
    // The narrow result has eight lanes in a register and the scratch four, so part 1 means lanes
    // 8 to 15 of the one but lanes 4 to 7 of the other.
    return destination == 0 ? GetNarrowResultLanes(*this, part) : GetWideResultLanes(*this, part);
}

ErrorCode CIRAlu64InstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    const SAlu64Operation operation = GetAlu64Operation(Opcode());
    TARN_REQUIRE(IsFloat64Opcode(Opcode()) && lower.IsSimd8Or16());
    // A widening conversion is the one form here that may read an immediate.
    TARN_REQUIRE(operation.form == CONVERT_TO_64 || CountImmediateSources() == 0);
    if (operation.IsConversion())
    {
        // Eight lanes fill two scratch registers and one narrow register. Each group thus takes
        // three moves when narrowing, two to convert and one to pack, and four when widening.
        for (const CLowering& group : lower.Halves())
            TARN_TRY(operation.form == CONVERT_TO_64 ? EmitConvertTo64(group, operation) : EmitConvertFrom64(group, operation));
        return ErrorCode::Ok();
    }
    switch (operation.form)
    {
    case SELECT_BY_VALUE: return EmitCompareSelect64(lower);
    case THREE_SOURCE: return EmitThreeSource64(lower);
    default: return EmitRegisterPairOperation(lower, operation);
    }
}

ErrorCode CIRAlu64InstructionLoomA::EmitRegisterPairOperation(const CLowering& lower, const SAlu64Operation& operation) const
{
    for (const CLowering& piece : lower.Pieces(g_cWideLanesPerRegister))
    {
        const CPairHalf half(piece, UsesFourLaneHalves());
        CNativeEmitter emit = half.Operation().Condition(operation.condition);
        // This predicate is the select's own condition, an operand, and not a predicate on the
        // whole instruction.
        if (operation.form == SELECT_BY_FLAG)
            emit = emit.Predicate(FlagSource().Register());
        TARN_TRY(emit.Op(operation.opcode, half.Destination(0), half.Source(0),
                         operation.sources == 2 ? half.Source(1) : CNativeOperand()));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomA::EmitCompareSelect64(const CLowering& lower) const
{
    // The test covers all lanes at once and has to come first, since each select below takes its
    // share of the flag.
    TARN_TRY(EmitZeroTest(lower, lower.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE)));
    for (const CLowering& piece : lower.Pieces(g_cWideLanesPerRegister))
    {
        const CPairHalf half(piece, UsesFourLaneHalves());
        // Where source 0 is zero the lane gets source 2, otherwise source 1: a value of 0 picks
        // source 2, and 5 picks source 1.
        const CNativeEmitter whereZero = half.Operation().NoMask(false).Predicate(FlagDestination().Register());
        TARN_TRY(whereZero.Sel(half.Destination(0), half.Source(2), half.Source(1)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomA::EmitThreeSource64(const CLowering& lower) const
{
    for (const CLowering& piece : lower.Pieces(g_cWideLanesPerRegister))
    {
        const CPairHalf half(piece, UsesFourLaneHalves());
        const auto source = [&](uint32_t index) { return half.Source(index).Scalar(Source(index).IsScalar()); };
        // Source 2 goes first in the native operand order, ahead of sources 0 and 1. Each keeps
        // its own scalar setting.
        TARN_TRY(half.Operation().Mad(half.Destination(0), source(2), source(0), source(1)));
    }
    return ErrorCode::Ok();
}

// Each converted value keeps a 64-bit lane in the scratch destination, and is packed from there.
ErrorCode CIRAlu64InstructionLoomA::EmitConvertFrom64(const CLowering& group, const SAlu64Operation& operation) const
{
    const NATIVE_TYPE spreadType = operation.IntermediateType();
    for (const CLowering& piece : group.Pieces(g_cWideLanesPerRegister))
    {
        const CPairHalf half(piece, UsesFourLaneHalves());
        // With four channels, stride 2 puts lanes 0 to 3 into dwords 0, 2, 4 and 6, the low half
        // of each qword. Otherwise a lane already counts as two channels, and stride 1 does the
        // same.
        TARN_TRY(half.Operation().Mov(half.Destination(1).As(spreadType).Stride(UsesFourLaneHalves() ? 2 : 1), half.Source(0)));
    }
    // Group 1 starts at scratch register 2, behind the two registers of group 0. Both pieces must
    // be converted before this one move packs them.
    const CNativeOperand spread = group.DestinationBase(1, 2 * group.PieceIndex()).As(spreadType).Region(g_cDwordOfEachQword);
    return group.Operation().Mov(group.Destination(0, operation.resultType), spread);
}

// The values are first spread to 64-bit lanes in the scratch destination.
ErrorCode CIRAlu64InstructionLoomA::EmitConvertTo64(const CLowering& group, const SAlu64Operation& operation) const
{
    const NATIVE_TYPE spreadType = operation.IntermediateType();
    for (const CLowering& piece : group.Pieces(g_cWideLanesPerRegister))
    {
        const CNativeOperand spread = piece.DestinationBase(1, piece.PieceIndex()).As(spreadType).Stride(2);
        // Modifiers wait for the second move, so that they act once: a negated 3 is spread as 3
        // and becomes -3 below. Applied in both moves, the negation would cancel out.
        const CNativeOperand narrow = WithoutModifiers(piece.Source(0, operation.sourceType));
        TARN_TRY(piece.Emit().Width(g_cWideLanesPerRegister).NoMask().Mov(spread, narrow));
    }
    // A second loop, so that the group's narrow source is read completely before destination 0 is
    // first written.
    for (const CLowering& piece : group.Pieces(g_cWideLanesPerRegister))
    {
        const CPairHalf half(piece, UsesFourLaneHalves());
        const CNativeOperand spread = WithModifiersOf(half.Destination(1).As(spreadType), Source(0));
        TARN_TRY(half.Operation().Mov(half.Destination(0), UsesFourLaneHalves() ? spread.Region(g_cDwordOfEachQword) : spread));
    }
    return ErrorCode::Ok();
}

bool CIRAlu64InstructionLoomA::HasRegisterAccessReport() const
{
    return IsFloat64Opcode(Opcode());
}

void CIRAlu64InstructionLoomA::ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const
{
    // Has to accept the same opcodes as HasRegisterAccessReport.
    if (!IsFloat64Opcode(Opcode()))
        return CIRAluInstructionCommon::ReportRegisterAccesses(visitor);

    const SAlu64Operation operation = GetAlu64Operation(Opcode());
    if (operation.IsConversion())
    {
        for (uint32_t group = 0; group < Width() / 8; ++group)
            ReportConversion(visitor, group, operation.form == CONVERT_TO_64);
        return;
    }

    const bool testsValue = operation.form == SELECT_BY_VALUE;
    if (testsValue)
        ReportZeroTest(visitor, *this);
    // One access group stands for one native instruction, in the order in which EmitNative makes
    // them.
    for (uint32_t part = 0; part < Width() / g_cWideLanesPerRegister; ++part)
    {
        visitor.AddDestinationWriteRange(0, part, 1);
        // The select reads the flag that the zero test wrote, which is a destination of this
        // instruction; a select by flag reads a source instead, and reports that below.
        if (testsValue)
            visitor.AddExtraDestinationRead();
        // Starts at 1 for a select by value, whose source 0 is read by the zero test alone.
        for (uint32_t source = testsValue; source < operation.sources; ++source)
            ReportPairHalfRead(visitor, *this, source, part);
        if (operation.form == SELECT_BY_FLAG)
            visitor.AddExtraSourceRead();
        visitor.EndAccessGroup();
    }
}

void CIRAlu64InstructionLoomA::ReportConversion(CRegisterAccessVisitor& visitor, uint32_t group, bool widens) const
{
    const uint32_t pair[] = {2 * group, 2 * group + 1};
    for (const uint32_t part : pair)
    {
        visitor.AddDestinationWriteRange(1, part, 1);
        // Both halves of a widening read the same narrow register, whereas a narrowing reads
        // another 64-bit register for each half.
        widens ? ReportSourceRead(visitor, *this, 0, group, 1) : ReportPairHalfRead(visitor, *this, 0, part);
        visitor.EndAccessGroup();
    }
    if (!widens)
    {
        // The packing move: for group 1 it writes register 1 of the result and reads scratch
        // registers 2 and 3.
        visitor.AddDestinationWriteRange(0, group, 1);
        visitor.AddDestinationReadRange(1, pair[0], 2);
        return visitor.EndAccessGroup();
    }
    for (const uint32_t part : pair)
    {
        visitor.AddDestinationWriteRange(0, part, 1);
        visitor.AddDestinationReadRange(1, part, 1);
        visitor.EndAccessGroup();
    }
}

// ---- LoomB

ErrorCode CIRAlu64InstructionLoomB::Initialize(uint32_t registerCount)
{
    if (Opcode() != IR_OPCODE::MOV_IMM_PAIR)
        return CIRAlu64InstructionLoomA::Initialize(registerCount);
    // The sources are the two 32-bit halves of the constant, and only the destination has 64-bit
    // lanes.
    TARN_TRY(AllocateOperands({.sources = 2, .destinations = 1}));
    Destination(0).SetRegisterCount(registerCount);
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomB::EmitNative(CNativeKernel& kernel) const
{
    // The pair has to branch off first, as the LoomA lowering refuses immediates in all but
    // widening conversions.
    if (Opcode() != IR_OPCODE::MOV_IMM_PAIR)
        return CIRAlu64InstructionLoomA::EmitNative(kernel);
    const CLowering lower(*this, kernel);
    TARN_REQUIRE(lower.IsSimd8Or16());
    return EmitDoubleImmediate(lower);
}

ErrorCode CIRAlu64InstructionLoomB::EmitDoubleImmediate(const CLowering& lower) const
{
    for (const CLowering& piece : lower.Pieces(g_cWideLanesPerRegister))
    {
        // The type field has no code for a 64-bit immediate; the opcode says that there is one.
        const CPairHalf half(piece, true);
        // Every piece gets the same constant. Halves of 0 and 0x3FF00000 join to
        // 0x3FF0000000000000, which is 1.0 as a double.
        TARN_TRY(half.Operation().SpecialMov(half.Destination(0), Imm64(GetImmediatePair(), NATIVE_TYPE::F)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomB::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const
{
    if (Opcode() != IR_OPCODE::MOV_IMM_PAIR)
        return CIRAlu64InstructionLoomA::PropagateNonMultiple(divisor, nonMultiples, changed);
    // The low half alone is tested. That settles divisibility by a power of two up to 2^32,
    // because the high half only adds multiples of 2^32.
    return SourceFitsConstraint(0, divisor, nonMultiples) ? ErrorCode::Ok() : MarkDestinationRegister(0, nonMultiples, changed);
}

} // namespace TARN
