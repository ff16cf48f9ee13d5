// The machine code of the 64-bit ALU from LoomC on, and the report that follows it instruction for instruction.
#include "ir/kinds/alu64/alu64_instruction_loom_c.h"

#include "ir/basic_block.h"
#include "ir/kinds/alu64/alu64_operations.h"
#include "ir/kinds/alu64/wide_lanes.h"
#include "ir/lowering/refinement.h"
#include "ir/register_access.h"

#include <algorithm>

namespace TARN
{

using enum ALU64_FORM;
using enum NATIVE_TYPE;

namespace
{

/// The low (0) or high (1) dword of each 64-bit lane of a destination.
CNativeOperand ResultDwords(const CLowering& group, uint32_t destination, uint32_t dword, NATIVE_TYPE type = UD)
{
    // Eight 64-bit lanes fill two registers, so the second group starts at register 2. The stride
    // of 2 steps over the other half of each lane: dword 0 selects elements 0, 2, 4 and so on,
    // dword 1 selects 1, 3, 5.
    return group.DestinationBase(destination, 2 * group.PieceIndex()).As(type, dword).Stride(2);
}

CNativeOperand SourceDwords(const CLowering& group, uint32_t index, uint32_t dword)
{
    const SIROperand& source = group.Instruction().Source(index);
    // An immediate gives only the low half and the high one is 0, as for known constants: an AND
    // with 0x10 therefore clears the high dwords.
    if (source.IsImmediate())
        return Imm(dword == 0 ? source.Immediate() : 0);
    const CNativeOperand lanes = group.Source(source, UQ);
    const CNativeOperand dwords = lanes.UD(lanes.Subregister() + dword);
    // A scalar is one dword repeated for all lanes, so it must not get the region that walks from
    // qword to qword.
    return source.IsScalar() ? dwords : dwords.Region(g_cDwordOfEachQword);
}

CNativeOperand ConversionSource(const CLowering& group, const SAlu64Operation& operation)
{
    const SIROperand& source = group.Instruction().Source(0);
    if (!source.IsImmediate())
        return group.Source(source, operation.sourceType);
    // The immediate is extended here and its sign picks the type, so that the move to 64 bits
    // extends it the same way. A B source of 0xFF becomes -1 and goes out as D, while a UB source
    // of 0xFF becomes 255 and goes out as UD. Float bits pass unchanged.
    const int64_t value = operation.ExtendSource(source.Immediate());
    return Imm(static_cast<uint32_t>(value), operation.sourceType == F ? F : value < 0 ? D : UD);
}

} // namespace

bool CIRAlu64InstructionLoomC::SplitsLogic(const SAlu64Operation& operation) const
{
    // Emission and report both ask here, so that they agree on one or two instructions. Without a
    // block the operation stays whole.
    return operation.form == LOGIC && Block() && Block()->SplitsWideLogic();
}

// Shared by emission and report, which have to take the same path. On platforms that need qword
// strides, a narrow register source can't be read tightly packed into 64-bit lanes, so its dwords
// are first spread over the result. An immediate of 32 bits has no such layout and moves directly,
// but a byte source takes the detour even as an immediate.
CIRAlu64InstructionLoomC::WIDENING CIRAlu64InstructionLoomC::ChooseWidening(const SAlu64Operation& operation) const
{
    if (!NeedsQwordStrides(Platform().productFamily))
        return operation.ConvertsBytes() ? WIDENING::THROUGH_SCRATCH : WIDENING::DIRECT;
    const bool readsNarrowRegister = !Is64BitType(operation.sourceType) && !Source(0).IsImmediate();
    return operation.ConvertsBytes() || readsNarrowRegister ? WIDENING::IN_PLACE : WIDENING::DIRECT;
}

ErrorCode CIRAlu64InstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    const SAlu64Operation operation = GetAlu64Operation(Opcode());
    if (IsAnyOf(operation.form, NONE, IMMEDIATE_PAIR))
        return CIRAlu64InstructionLoomB::EmitNative(kernel);

    // Only the last source of a native instruction can be an immediate, and none of 32 bits stands for a double.
    const CLowering lower(*this, kernel);
    // A select by value gives source 1 to the native select as its last operand, hence slot 1.
    // Other forms use their last source.
    const uint32_t immediateSlot = operation.form == SELECT_BY_VALUE ? 1 : operation.sources - 1;
    const bool takesImmediate = operation.sourceType != DF && Source(immediateSlot).IsImmediate();
    // The count has to match exactly, so an immediate in any other slot is refused. An addition
    // with its immediate in source 0 fails here, which is why folding swaps the sources first.
    TARN_REQUIRE(lower.IsSimd8Or16() && CountImmediateSources() == uint32_t{takesImmediate});

    if (operation.form == MACRO)
        return EmitFp64Macro(lower);
    // The zero test must come before the groups, because the selects in both halves are predicated
    // on its flag.
    if (operation.form == SELECT_BY_VALUE)
        TARN_TRY(EmitZeroTest(lower, false));
    for (const CLowering& group : lower.Halves())
        TARN_TRY(EmitGroup(group, operation));
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomC::EmitGroup(const CLowering& group, const SAlu64Operation& operation) const
{
    const CNativeOperand result = group.Destination(0, operation.resultType);
    const auto source = [&](uint32_t index) { return WideSource(group, index, operation.sourceType); };
    switch (operation.form)
    {
    case CONVERT_TO_64: return EmitConvertTo64(group, operation);
    case CONVERT_FROM_64: return EmitConvertFrom64(group, operation);
    case THREE_SOURCE: return group.Operation().Mad(result, source(2), source(0), source(1));
    case SELECT_BY_VALUE:
        // The flag is set where source 0 is 0. A predicated select takes its first operand there,
        // so source 2 is passed first and source 1 is left for the lanes where the flag is clear.
        return group.Operation().NoMask(false).Predicate(FlagDestination().Register()).Sel(result, source(2), source(1));
    default: return SplitsLogic(operation) ? EmitLogicSplit(group, operation.opcode) : EmitChunked(group, operation);
    }
}

ErrorCode CIRAlu64InstructionLoomC::EmitChunked(const CLowering& group, const SAlu64Operation& operation) const
{
    // Minimum and maximum are selects that differ only in this condition, whereas a select by flag
    // gets its choice from the predicate below.
    CNativeEmitter emit = group.Operation().Condition(operation.condition);
    if (operation.form == SELECT_BY_FLAG)
        emit = emit.Predicate(FlagSource().Register());

    CNativeOperand second = operation.sources == 2 ? WideSource(group, 1, operation.sourceType) : CNativeOperand();
    // Subtraction is emitted as an addition of the negated second source. An immediate 5 becomes
    // 0xFFFFFFFB of type D, which sign-extends to -5. Beyond INT32_MAX this breaks: 0x80000001
    // would negate to 0x7FFFFFFF, a positive number. FoldTwoSources keeps to the same limit.
    if (Opcode() == IR_OPCODE::SUB_U64)
    {
        TARN_REQUIRE(!second.IsImmediate() || Source(1).Immediate() <= INT32_MAX);
        second = second.IsImmediate() ? Imm(0 - Source(1).Immediate(), D) : second.Abs(false).Negate();
    }
    return emit.Op(operation.opcode, group.Destination(0, operation.resultType), WideSource(group, 0, operation.sourceType),
                   second);
}

ErrorCode CIRAlu64InstructionLoomC::EmitLogicSplit(const CLowering& group, NATIVE_OPCODE opcode) const
{
    // Bitwise operations carry nothing from one bit to another, so the two halves can be computed
    // independently.
    for (const uint32_t dword : {0u, 1u})
        TARN_TRY(group.Operation().Op(opcode, ResultDwords(group, 0, dword), SourceDwords(group, 0, dword),
                                      SourceDwords(group, 1, dword)));
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomC::EmitConvertTo64(const CLowering& group, const SAlu64Operation& operation) const
{
    // For a register, this operand already carries the modifiers of source 0, which matters for
    // the two-step paths below.
    const CNativeOperand source = ConversionSource(group, operation);
    const WIDENING widening = ChooseWidening(operation);
    if (widening == WIDENING::DIRECT)
        return group.Operation().Mov(group.Destination(0, operation.resultType), source);

    const NATIVE_TYPE type = operation.IntermediateType();
    const auto modified = [&](const CNativeOperand& dwords) { return WithModifiersOf(dwords.As(type), Source(0)); };
    const CNativeOperand dwords =
        widening == WIDENING::IN_PLACE ? ResultDwords(group, 0, 0, type) : group.DestinationBase(1, group.PieceIndex()).As(type);
    // The first move only widens to 32 bits, without modifiers, since the second move applies
    // them. Applied in both, a negation would cancel itself out.
    TARN_TRY(group.Lanes().Mov(dwords, WithoutModifiers(source)));
    if (widening == WIDENING::THROUGH_SCRATCH)
        return group.Operation().Mov(group.Destination(0, operation.resultType), modified(dwords));

    // Each register is expanded onto itself. The low dword of a lane lies inside the qword that
    // replaces it: lane 1 is read from dword 2 and written to dwords 2 and 3. Going one register
    // at a time keeps every read within the register being written.
    for (const CLowering& piece : group.Pieces(g_cWideLanesPerRegister))
    {
        const CNativeOperand lanes = piece.DestinationBase(0, piece.PieceIndex());
        TARN_TRY(piece.Operation().Mov(lanes.As(operation.resultType), modified(lanes).Region(g_cDwordOfEachQword)));
    }
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomC::EmitConvertFrom64(const CLowering& group, const SAlu64Operation& operation) const
{
    // The narrowed values first land in the low dword of each qword of destination 1, and the
    // second move packs them. With a 32-bit result, lane 3 goes to dword 6 of the scratch and from
    // there to dword 3 of the result. Types below 32 bits get their final size only in the second
    // move.
    const CNativeOperand spread = ResultDwords(group, 1, 0, operation.IntermediateType());
    TARN_TRY(group.Operation().Mov(spread, WideSource(group, 0, operation.sourceType)));
    return group.Operation().Mov(group.Destination(0, operation.resultType), spread.Region(g_cDwordOfEachQword));
}

ErrorCode CIRAlu64InstructionLoomC::EmitDoubleImmediate(const CLowering& lower) const
{
    // Either workaround replaces the single 64-bit immediate by two dword moves.
    const bool isSplit = lower.Has(WORKAROUND::SPLIT_IMM64_MOVE) || lower.Has(WORKAROUND::SPLIT_IMM64_MOVE_ALT);
    for (const CLowering& group : lower.Halves())
    {
        if (!isSplit)
        {
            TARN_TRY(group.Lanes().Mov(group.Destination(0, UQ), Imm64(GetImmediatePair(), UQ)));
            continue;
        }
        // Source 0 holds the low dword and source 1 the high one: for the double 1.0 these are 0
        // and 0x3FF00000.
        for (const uint32_t dword : {0u, 1u})
            TARN_TRY(group.Lanes().Mov(ResultDwords(group, 0, dword), Imm(Source(dword).Immediate())));
    }
    return ErrorCode::Ok();
}

// ---- Divide and square root

ErrorCode CIRAlu64InstructionLoomC::EmitFp64Macro(const CLowering& lower) const
{
    const SRefinementChain chain = GetRefinementChain(m_macroVariant);
    // The variant can be changed after construction, so it is checked against the opcode. A square
    // root has one working destination fewer than a divide, and its chain must not run on the
    // other's layout.
    TARN_REQUIRE(!chain.steps.empty() &&
                 (m_macroVariant == MACRO_VARIANT::SQUARE_ROOT) == (Opcode() == IR_OPCODE::SQRT_MACRO_F64));
    // The refinement steps can negate a source, but not take its absolute value.
    TARN_REQUIRE(std::ranges::none_of(Sources(), &SIROperand::IsAbsolute));
    // The save comes before the first piece, because each piece sets the rounding mode and a later
    // save could pick up the changed one.
    TARN_TRY(lower.Single().Mov(lower.Base(LastDestination()), Arf(ARCHITECTURE_REGISTER::CONTROL)));
    for (const CLowering& piece : lower.Pieces(g_cWideLanesPerRegister))
        TARN_TRY(EmitMacroRegister(piece, chain));
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomC::EmitMacroRegister(const CLowering& piece, const SRefinementChain& chain) const
{
    SRefinementRegisters registers;
    // Only the negation is carried over to these operands, which is why absolute sources were
    // refused earlier.
    for (uint32_t index = 0; index < GetSourceCount(); ++index)
        registers.sources[index] = piece.SourceBase(index, piece.PieceIndex()).DF().Negate(Source(index).IsNegated());
    // The bound leaves out the last destination, which is the saved control register and not a
    // double. A divide thus fills entries 0 to 5 and a square root 0 to 4.
    for (uint32_t index = 0; index + 1 < GetDestinationCount(); ++index)
        registers.destinations[index] = piece.DestinationBase(index, piece.PieceIndex()).DF();
    registers.savedControl = piece.Base(LastDestination());

    const uint32_t flag = FlagDestination().Register();
    const CNativeEmitter lanes = piece.Lanes().NoMask(false);
    const auto input = [&](uint32_t index) { return registers.sources[index].Element(Source(index).Element()); };
    // Rounding is set before the estimate. The estimate writes destination 0 and uses the flag
    // register that is also handed to the refinement, so nothing may touch either in between.
    TARN_TRY(EmitRoundToNearest(lanes));
    TARN_TRY(EmitEstimate(lanes.Flag(flag), chain.estimate, registers.destinations[0], input(0), input(1)));
    return EmitRefinement(lanes, flag, chain, registers);
}

// ---- Register accesses

void CIRAlu64InstructionLoomC::ReportRegisterAccesses(CRegisterAccessVisitor& visitor) const
{
    const SAlu64Operation operation = GetAlu64Operation(Opcode());
    if (IsAnyOf(operation.form, NONE, IMMEDIATE_PAIR, MACRO))
        return CIRAlu64InstructionLoomB::ReportRegisterAccesses(visitor);

    // Reported first, as it is emitted first.
    if (operation.form == SELECT_BY_VALUE)
        ReportZeroTest(visitor, *this);
    // One round for each eight lanes, matching the halves of the emission: two at width 16, one at
    // width 8.
    for (uint32_t group = 0; group < Width() / 8; ++group)
    {
        if (operation.form == CONVERT_TO_64)
            ReportWidening(visitor, group, operation);
        else if (operation.form == CONVERT_FROM_64)
            ReportNarrowing(visitor, group);
        else
            ReportLanewise(visitor, group, operation);
        // The split form is two instructions, and each touches both registers of the group because
        // its dwords are strided. The same report is therefore repeated.
        if (SplitsLogic(operation))
            ReportLanewise(visitor, group, operation);
    }
}

void CIRAlu64InstructionLoomC::ReportLanewise(CRegisterAccessVisitor& visitor, uint32_t group,
                                              const SAlu64Operation& operation) const
{
    // The zero test has already read source 0, so a select by value reports from source 1 on, the
    // bool serving as the start index. Its flag is a destination that the select reads, not one
    // that it writes.
    const bool testsValue = operation.form == SELECT_BY_VALUE;
    visitor.AddDestinationWriteRange(0, 2 * group, 2);
    if (testsValue)
        visitor.AddExtraDestinationRead();
    for (uint32_t source = testsValue; source < operation.sources; ++source)
        ReportSourceRead(visitor, *this, source, 2 * group, 2);
    if (!testsValue && GetFlagDestinationCount() != 0)
        visitor.AddExtraDestinationWrite();
    for (uint32_t flag = 0; flag < GetFlagSourceCount(); ++flag)
        visitor.AddExtraSourceRead(flag);
    visitor.EndAccessGroup();
}

void CIRAlu64InstructionLoomC::ReportWidening(CRegisterAccessVisitor& visitor, uint32_t group,
                                              const SAlu64Operation& operation) const
{
    const WIDENING widening = ChooseWidening(operation);
    // A 64-bit source advances two registers a group and a narrower one advances one, unless it is
    // packed, in which case both groups read register 0.
    const uint32_t sourceRegisters = Is64BitType(operation.sourceType) ? 2 : 1;
    // In place, the first move already reaches both registers of the result, since its dwords are
    // spread over them, so its write range equals that of a direct move.
    if (widening == WIDENING::THROUGH_SCRATCH)
        visitor.AddDestinationWriteRange(1, group, 1);
    else
        visitor.AddDestinationWriteRange(0, 2 * group, 2);
    ReportSourceRead(visitor, *this, 0, Source(0).IsPacked() ? 0 : group * sourceRegisters, sourceRegisters);
    visitor.EndAccessGroup();

    if (widening == WIDENING::THROUGH_SCRATCH)
    {
        visitor.AddDestinationWriteRange(0, 2 * group, 2);
        visitor.AddDestinationReadRange(1, group, 1);
        visitor.EndAccessGroup();
    }
    else if (widening == WIDENING::IN_PLACE)
    {
        // For group 1 these are registers 2 and 3, each read and rewritten by a move of its own.
        for (const uint32_t part : {2 * group, 2 * group + 1})
        {
            visitor.AddDestinationWriteRange(0, part, 1);
            visitor.AddDestinationReadRange(0, part, 1);
            visitor.EndAccessGroup();
        }
    }
}

void CIRAlu64InstructionLoomC::ReportNarrowing(CRegisterAccessVisitor& visitor, uint32_t group) const
{
    visitor.AddDestinationWriteRange(1, 2 * group, 2);
    ReportSourceRead(visitor, *this, 0, 2 * group, 2);
    visitor.EndAccessGroup();
    // A packed result has the lanes of both groups in its first register, so the register offset
    // stays 0 for group 1.
    visitor.AddDestinationWriteRange(0, Destination(0).IsPacked() ? 0 : group, 1);
    visitor.AddDestinationReadRange(1, 2 * group, 2);
    visitor.EndAccessGroup();
}

} // namespace TARN
