/*
 * Lays out, folds and describes the 64-bit instructions, while their machine code is emitted
 * elsewhere in the same class. GetAlu64Operation turns the opcode into a form, and that form
 * decides the operand layout, the lane groups and whether accesses are reported. Opcodes of form
 * NONE and immediate pairs are left to the base class. Initialize has to run before lowering,
 * which counts on its layout: scratch in destination 1 for conversions that need it, and the saved
 * control register as the last destination of a macro. The folding methods edit the instruction in
 * place and keep an immediate in the last source, where lowering expects it.
 */
#include "ir/kinds/alu64/alu64_instruction_loom_c.h"

#include "ir/def_use.h"
#include "ir/kinds/alu64/alu64_operations.h"
#include "ir/kinds/alu64/wide_lanes.h"
#include "ir/known_constants.h"
#include "ir/lowering/refinement.h"
#include "ir/opcode_table.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The result, the working values and the saved control register.
constexpr uint32_t g_cDivideDestinations = 7, g_cSquareRootDestinations = 6;

/// What is known of a 64-bit register is its low half, the high one being 0. That does not survive a modifier.
std::optional<SKnownConstant> GetUnmodifiedConstant(const CIRInstruction& instruction, uint32_t source,
                                                    const CKnownConstantMap& constants)
{
    // Negating a register known to hold 5 gives 0xFFFFFFFFFFFFFFFB, whose high half is no longer
    // 0, so a modified source counts as unknown.
    return instruction.Source(source).HasModifier() ? std::nullopt : instruction.GetConstantSourceValue(source, constants);
}

} // namespace

// Opcodes other than the two macros also start as DIVIDE. That does no harm, because only the
// macro lowering reads the variant.
CIRAlu64InstructionLoomC::CIRAlu64InstructionLoomC(CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode,
                                                   uint32_t width)
    : CIRAlu64InstructionLoomB(pool, platform, opcode, width),
      m_macroVariant(opcode == SQRT_MACRO_F64 ? MACRO_VARIANT::SQUARE_ROOT : MACRO_VARIANT::DIVIDE)
{
}

ErrorCode CIRAlu64InstructionLoomC::Initialize(uint32_t registerCount)
{
    const SAlu64Operation operation = GetAlu64Operation(Opcode());
    if (IsAnyOf(operation.form, ALU64_FORM::NONE, ALU64_FORM::IMMEDIATE_PAIR))
        return CIRAlu64InstructionLoomB::Initialize(registerCount);

    if (IsMacro())
    {
        // For a divide, destination 0 is the result, 1 to 5 are working values and 6 is the saved
        // control register. For a square root, the working values are 1 to 4 and the saved
        // register is 5.
        const uint32_t destinations = Opcode() == DIV_MACRO_F64 ? g_cDivideDestinations : g_cSquareRootDestinations;
        TARN_TRY(
            AllocateOperands({.sources = operation.sources, .destinations = destinations, .flagDestinations = 1}, registerCount));
        // The control register is saved once for the whole instruction, so one register is enough
        // at either width.
        LastDestination().SetRegisterCount(1);
        return ErrorCode::Ok();
    }

    // A conversion from 64 bits spreads its dwords over destination 1 before packing them, and a
    // byte source may pass through 32 bits there. Other forms have just their result.
    const bool hasScratch = operation.form == ALU64_FORM::CONVERT_FROM_64 || operation.ConvertsBytes();
    TARN_TRY(AllocateForm(operation, registerCount, hasScratch ? 2 : 1));
    // The scratch holds 32 bits a lane against 64 in the result: where the result has 4 registers
    // for sixteen lanes, 2 are enough here.
    if (operation.ConvertsBytes())
        Destination(1).SetRegisterCount(registerCount / 2);
    return ErrorCode::Ok();
}

bool CIRAlu64InstructionLoomC::IsPlainTransfer() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::INTEGER_64);
}

bool CIRAlu64InstructionLoomC::IsDedicatedDestination(uint32_t destination) const
{
    return IsMacro() ? destination != 0 : CIRAlu64InstructionLoomB::IsDedicatedDestination(destination);
}

IR_TYPE CIRAlu64InstructionLoomC::GetDefaultDestinationType(uint32_t destination) const
{
    // The saved control register holds raw bits and not a double, so it must not take the type of
    // the results.
    return IsSavedControl(destination) ? IR_TYPE::U32 : CIRAlu64InstructionLoomB::GetDefaultDestinationType(destination);
}

LANE_GROUP CIRAlu64InstructionLoomC::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // Control is saved by a single move that belongs to no lane group.
    if (IsNoMask() || IsSavedControl(destination))
        return LANE_GROUP::ALL;

    const SAlu64Operation operation = GetAlu64Operation(Opcode());
    if (!IsMacro() && !operation.IsConversion())
        return CIRAlu64InstructionLoomB::GetExecutionGroupCode(destination, part);
    // Destination 0 is narrow when converting from 64 bits. Destination 1 is narrow only as the
    // 32-bit scratch of a byte source, since a conversion from 64 bits leaves a gap after each
    // dword there and so fills registers like a 64-bit value. Both tests fail for a macro, whose
    // values are then treated as wide.
    const bool isNarrow = destination == 0 ? operation.form == ALU64_FORM::CONVERT_FROM_64 : operation.ConvertsBytes();
    return isNarrow ? GetNarrowResultLanes(*this, part) : GetWideResultLanes(*this, part);
}

bool CIRAlu64InstructionLoomC::HasRegisterAccessReport() const
{
    const SAlu64Operation operation = GetAlu64Operation(Opcode());
    if (IsAnyOf(operation.form, ALU64_FORM::IMMEDIATE_PAIR, ALU64_FORM::MACRO))
        return false;
    // An immediate source leaves a conversion without a report, whatever its width.
    if (operation.IsConversion())
        return CountImmediateSources() == 0;
    return operation.form == ALU64_FORM::LOGIC || Width() == 16;
}

void CIRAlu64InstructionLoomC::DemoteToSimd8Form()
{
    // Two registers become one and a larger count becomes two, so a 64-bit operand of 4 registers
    // ends with 2. Operands of one register, such as the saved control register, stay as they are.
    const auto halve = [&](SIROperand& operand) {
        if (Width() > 8 && operand.RegisterCount() > 1)
            operand.SetRegisterCount(operand.RegisterCount() == 2 ? 1 : 2);
    };
    const bool makesScalars = AcceptsScalarSources();
    std::ranges::for_each(DestinationSlots(), halve);
    for (uint32_t index = 0; index < GetCountedSourceCount(); ++index)
    {
        // Where scalar sources are accepted, a present source is set again from its own register
        // and element instead of being halved.
        SIROperand& source = Source(index);
        if (makesScalars && source.IsPresent())
            SetSourceRegister(index, source.Register(), source.Element());
        else
            halve(source);
    }
    // The minimum leaves an absent flag at 0 registers while cutting a wider one to 1.
    for (SIROperand& flag : FlagSources())
        flag.SetRegisterCount(std::min(flag.RegisterCount(), 1u));
    MarkNarrowedToSimd8();
}

// Both folds change this instruction or its users directly, so on those paths the replacement
// stays empty.
ErrorCode CIRAlu64InstructionLoomC::PropagateKnownValues(CIRInstructionRef& replacement, const SFoldContext& context)
{
    replacement.Reset();
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::TWO_SOURCE_INTEGER_64))
        return FoldTwoSources(context);
    if (HasOpcodeTrait(Opcode(), SIROpcodeRow::FOLDED_WIDENING))
        return FoldWidening(context);
    return CIRAlu64InstructionLoomB::PropagateKnownValues(replacement, context);
}

ErrorCode CIRAlu64InstructionLoomC::FoldTwoSources(const SFoldContext& context)
{
    const std::optional<SKnownConstant> left = GetUnmodifiedConstant(*this, 0, context.constants);
    const std::optional<SKnownConstant> right = GetUnmodifiedConstant(*this, 1, context.constants);
    // Exactly one source may be known. With two, folding would leave two immediates, which
    // lowering refuses. A known left source must first move to the right, which only a commutative
    // opcode allows.
    if (left.has_value() == right.has_value() || (left && !IsCommutativeOpcode(Opcode())))
        return ErrorCode::Ok();
    if (left)
        SwapSources(0, 1);

    // The optionals were read before the swap, so they still tell which side was known, while
    // Source(0) is by now the unknown value.
    const SKnownConstant constant = left ? *left : *right;
    const SIROperand& value = Source(0);
    // Folding 0 + x swaps to x + 0 and then hands x to the users of the result. A scalar x fills
    // all lanes from one element and a modified x differs from its register, so neither can stand
    // in for the result.
    if (constant.value == 0 && HasOpcodeTrait(Opcode(), SIROpcodeRow::UNCHANGED_BY_ZERO) && !value.IsScalar() &&
        !value.HasModifier())
        return context.chains.ReplaceAllUses(Destination(0).Register(), value.Register());
    // The subtraction adds the negated immediate, which has to fit 32 signed bits.
    if (Opcode() == SUB_U64 && constant.value > INT32_MAX)
        return ErrorCode::Ok();
    ReplaceSourceWithImmediate(1, constant.value, &context.chains);
    Source(1).SetSelector(constant.selector);
    return ErrorCode::Ok();
}

ErrorCode CIRAlu64InstructionLoomC::FoldWidening(const SFoldContext& context)
{
    if (!Source(0).IsImmediate())
    {
        // The type tells how the 32 bits are read when a modifier is applied to the constant.
        const IR_TYPE type = Opcode() == U32_TO_I64 ? IR_TYPE::U32 : IR_TYPE::I32;
        const std::optional<SKnownConstant> constant =
            GetConstantSourceValue(0, type, Source(0).IsAbsolute(), Source(0).IsNegated(), context.constants);
        if (!constant)
            return ErrorCode::Ok();
        ReplaceSourceWithImmediate(0, constant->value, &context.chains);
        Source(0).SetSelector(constant->selector);
    }

    // A negative result has a high half, and so can't be recorded.
    const int64_t value = GetAlu64Operation(Opcode()).ExtendSource(Source(0).Immediate());
    // With a signed 32-bit source, 0xFFFFFFFF widens to -1 and is not recorded, though the
    // immediate stays folded. With an unsigned one it widens to 4294967295, which fits the low
    // half and is recorded.
    if (value < 0 || !Destination(0).IsPresent() || Destination(0).IsSaturated())
        return ErrorCode::Ok();
    const SKnownConstant known = {static_cast<uint32_t>(value), false, Source(0).Selector()};
    return context.constants.RecordRegisterConstant(Destination(0).Register(), ConvertValueForDestination(0, known));
}

ErrorCode CIRAlu64InstructionLoomC::PropagateNonMultiple(uint32_t divisor, CBitVector& nonMultiples, bool& changed) const
{
    // A byte is the narrowest result, and has to hold the divisor.
    const bool keepsMultiples = Opcode() == MOV_I64 ||
                                (HasOpcodeTrait(Opcode(), SIROpcodeRow::INTEGER_WIDENING) && divisor != UINT32_MAX) ||
                                (HasOpcodeTrait(Opcode(), SIROpcodeRow::INTEGER_NARROWING) && divisor <= INT8_MAX);
    // The answer depends on the marks made so far, so a source that fits now may fail once its own
    // register is marked.
    const auto fits = [&](uint32_t source) { return SourceFitsConstraint(source, divisor, nonMultiples); };
    const auto shiftsInZeros = [&] {
        // For divisor 8 there are 3 trailing zeros, so a shift by 3 or 4 yields a multiple
        // whatever the value, while a shift by 2 proves nothing.
        return Source(1).IsImmediate() && std::has_single_bit(divisor) &&
               static_cast<uint32_t>(std::countr_zero(divisor)) <= Source(1).Immediate();
    };

    bool isMultiple = false;
    if (keepsMultiples)
        isMultiple = fits(0);
    else if (Opcode() == AND_I64)
        isMultiple = fits(0) || fits(1);
    else if (HasOpcodeTrait(Opcode(), SIROpcodeRow::MULTIPLE_OF_BOTH_SOURCES))
        isMultiple = fits(0) && fits(1);
    else if (Opcode() == SHL_I64)
        isMultiple = fits(0) || shiftsInZeros();
    else
        return CIRAlu64InstructionLoomB::PropagateNonMultiple(divisor, nonMultiples, changed);
    // Only failure is recorded: a proven multiple leaves the set untouched, and otherwise the
    // register of destination 0 is marked.
    return isMultiple ? ErrorCode::Ok() : MarkDestinationRegister(0, nonMultiples, changed);
}

} // namespace TARN
