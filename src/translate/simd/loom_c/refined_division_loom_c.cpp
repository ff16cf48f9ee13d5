// Correctly rounded division and square root on LoomC and later, from the macro unit's estimates.
//
// A 32-bit float divide or square root is refined eight lanes at a time, in the special accumulators, by extended
// precision multiply-add steps (each step computes a + b x c), under the flag that the estimate gives where the operands
// need no refinement. The 64-bit forms are one refinement macro instruction each, over the joined channel pairs.
#include "compiler/target/workarounds.h"
#include "ir/kinds/alu/alu_instruction_loom_c.h"
#include "ir/kinds/alu64/alu64_instruction_loom_c.h"
#include "ir/lowering/refinement.h"
#include "support/float_formats.h"
#include "translate/simd/loom_a/alu/alu_operands.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using enum IR_OPCODE;
using namespace SimdAlu;

namespace
{

constexpr uint8_t g_cNoAccumulator = static_cast<uint8_t>(SPECIAL_ACCUMULATOR::NONE);

/// One multiply-add step of a refinement: destination = sources[0] + sources[1] x sources[2], by the operands' indices
/// in the sequence's table of values, with the special accumulator that each one keeps its extra precision in.
struct SRefinementStepRow
{
    uint8_t destination;
    uint8_t sources[3];
    bool negatesSecond; ///< sources[1] is read negated
    SMacroStepSelectors selectors;
};

/// The values of a refinement sequence: the zero and the constant scalars, the operands, the estimate that becomes the
/// result, and the working values.
enum VALUE : uint8_t
{
    ZERO,
    CONSTANT,
    FIRST,  ///< the dividend or the radicand
    SECOND, ///< the divisor
    RESULT,
    T1,
    T2,
    T3,
    T4,
    T5,
    VALUES,
};

/// The square root from the estimate r of 1/sqrt(s): h = r/2 and g = s r, refined together, then g + h (s - g^2).
constexpr SRefinementStepRow g_cSquareRootSteps[] = {
    {T1, {ZERO, CONSTANT, RESULT}, false, {1, {g_cNoAccumulator, g_cNoAccumulator, 0}}},
    {T2, {ZERO, FIRST, RESULT}, false, {2, {g_cNoAccumulator, g_cNoAccumulator, 0}}},
    {T3, {CONSTANT, T2, T1}, true, {3, {g_cNoAccumulator, 2, 1}}},
    {T1, {T1, T3, T1}, false, {4, {1, 3, 1}}},
    {T4, {T2, T3, T2}, false, {5, {2, 3, 2}}},
    {T3, {FIRST, T4, T4}, true, {6, {g_cNoAccumulator, 5, 5}}},
    {RESULT, {T4, T1, T3}, false, {g_cNoAccumulator, {5, 4, 6}}},
};

/// The quotient a / b from the estimate y of 1/b: q = a y and y refined by the error 1 - b y, then the remainders.
constexpr SRefinementStepRow g_cDivideSteps[] = {
    {T1, {ZERO, FIRST, RESULT}, false, {1, {g_cNoAccumulator, g_cNoAccumulator, 0}}},
    {T2, {CONSTANT, SECOND, RESULT}, true, {2, {g_cNoAccumulator, g_cNoAccumulator, 0}}},
    {T3, {RESULT, T2, RESULT}, false, {3, {0, 2, 0}}},
    {T4, {FIRST, SECOND, T1}, true, {4, {g_cNoAccumulator, g_cNoAccumulator, 1}}},
    {T1, {T1, T4, T3}, false, {5, {1, 4, 3}}},
    {T5, {FIRST, SECOND, T1}, true, {6, {g_cNoAccumulator, g_cNoAccumulator, 5}}},
    {RESULT, {T1, T5, T3}, false, {g_cNoAccumulator, {5, 6, 3}}},
};

/// The last step runs in the program's own rounding mode, the others rounding to nearest even.
constexpr uint32_t g_cStepsBeforeRestore = 6;

constexpr uint64_t g_cDoubleZero = 0;
/// A 64-bit value read from channels x,y into both pairs, and the write mask of the pair z,w.
constexpr uint8_t g_cLowPairSwizzle = 0x44, g_cHighPairSwizzle = 0xEE;
constexpr uint32_t g_cLowPairMask = 0x3, g_cHighPairMask = 0xC;

/// Whether a whole-mask 64-bit result of one pair is copied into the other: the source reads one pair into both.
bool CopiesUp(uint32_t mask, std::initializer_list<const SShaderSourceRegisterToken*> sources)
{
    if (mask != 0xF)
        return false;
    const uint8_t swizzle = static_cast<uint8_t>((*sources.begin())->swizzle);
    if (swizzle != g_cLowPairSwizzle && swizzle != g_cHighPairSwizzle)
        return false;
    for (const SShaderSourceRegisterToken* source : sources)
        if (source->swizzle != swizzle)
            return false;
    return true;
}

/// The status of a step, kept in the scope: the first failure stays.
ErrorCode Kept(CEmitScope& scope, ErrorCode status)
{
    scope.SetStatus(status);
    return scope.Status();
}

} // namespace

ErrorCode CSimdTranslatorLoomC::TranslateIeeeDivide(const CShaderInstruction& il, CIRInstructionList& block, IR_OPCODE opcode)
{
    TARN_TRY(TARN_CHECK(opcode == DIV_IEEE_F32));
    return TranslateRefinedFloat(il, block, true);
}

ErrorCode CSimdTranslatorLoomC::TranslateIeeeSquareRoot(const CShaderInstruction& il, CIRInstructionList& block)
{
    return TranslateRefinedFloat(il, block, false);
}

ErrorCode CSimdTranslatorLoomC::TranslateRefinedFloat(const CShaderInstruction& il, CIRInstructionList& block, bool isDivide)
{
    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    const uint32_t mask = WriteMaskOf(il);
    CTemporary first(scope), second(scope), result(scope);
    CTemporary zero(scope, {.components = 1}), constant(scope, {.components = 1});
    CTemporary saved(scope, {.components = 1, .instances = 1, .rows = 1});
    CTemporary t1(scope), t2(scope), t3(scope), t4(scope), t5(scope);
    saved.AllocateRegisters();
    TARN_TRY(PrepareDestination(0, result, nullptr));

    // The operands with their modifiers: the refinement steps can negate but take no absolute value.
    const auto load = [&](uint32_t source, CTemporary& value) -> ErrorCode {
        TARN_TRY(LoadSource(source, value));
        const SOperandRecord read = SourceOf(il, source, value);
        if (read.isNegated || read.isAbsolute)
            TARN_TRY(EmitMov(Masked(value, mask), {}, read, IR_TYPE::F32));
        return MaterializeImmediate(SOperandRecord(value));
    };
    TARN_TRY(load(0, first));
    if (isDivide)
        TARN_TRY(load(1, second));
    TARN_TRY(EmitMov(COperandRef(zero), {}, ImmediateFloat(0.0f), IR_TYPE::F32));
    TARN_TRY(EmitMov(COperandRef(constant), {}, ImmediateFloat(isDivide ? 1.0f : 0.5f), IR_TYPE::F32));
    TARN_TRY(MaterializeImmediate(SOperandRecord(zero)));
    TARN_TRY(MaterializeImmediate(SOperandRecord(constant)));

    CTemporary* values[VALUES] = {&zero, &constant, &first, &second, &result, &t1, &t2, &t3, &t4, &t5};
    const std::span<const SRefinementStepRow> steps = isDivide ? std::span(g_cDivideSteps) : std::span(g_cSquareRootSteps);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    TARN_TRY(Kept(scope,
                  Ir(block).Width(8).Rows(1).NoMask().Move(SAVE_CONTROL_REGISTER, {IRRegister(saved.GetRegister(0, 0, 0))}, {})));
    // The accumulators hold eight lanes: each eight run the whole sequence before the next.
    for (const SLanes lanes : scope.Lanes(result, mask, EMISSION_WIDTH::HALVES))
    {
        const CIRBuilder ir = ScopeIr(lanes);
        TARN_TRY(
            Kept(scope, ir.Width(8).Rows(1).NoMask().Move(SAVE_CONTROL_REGISTER, {IRRegister(saved.GetRegister(0, 0, 0))}, {})));
        TARN_TRY(Kept(scope, ir.Move(SET_ROUNDING_RTE, {}, {})));
        const uint32_t flag = map.GetFlagRegister(1, scope.GetInstance());
        CRefPtr<CIRAluInstruction> estimate;
        if (isDivide)
            TARN_TRY(
                Kept(scope, ir.Alu(DIV_ESTIMATE, COperandRef(result), SOperandRecord(first), SOperandRecord(second), &estimate)));
        else
            TARN_TRY(Kept(scope, ir.Alu(RSQ_ESTIMATE, COperandRef(result), SOperandRecord(first), &estimate)));
        TARN_TRY(Kept(scope, CIRDestination(IRFlag(flag)).Fill(*estimate, estimate->GetDestinationCount())));
        TARN_TRY(OpenLaneConditional(ir, flag));
        for (uint32_t index = 0; index < steps.size(); ++index)
        {
            if (index == g_cStepsBeforeRestore)
                TARN_TRY(Kept(scope, ir.Width(8).Rows(1).NoMask().Move(RESTORE_CONTROL_REGISTER, {},
                                                                       {IRRegister(saved.GetRegister(0, 0, 0))})));
            const SRefinementStepRow& step = steps[index];
            SOperandRecord middle(*values[step.sources[1]]);
            middle.isNegated = step.negatesSecond;
            CRefPtr<CIRAluInstruction> made;
            TARN_TRY(
                Kept(scope, ir.Alu(MAD_MACRO_STEP, COperandRef(*values[step.destination]),
                                   {SOperandRecord(*values[step.sources[0]]), middle, SOperandRecord(*values[step.sources[2]])},
                                   &made)));
            static_cast<CIRAluInstructionLoomC&>(*made).SetMacroStepSelectors(step.selectors);
        }
        TARN_TRY(CloseLaneConditional(ir));
        TARN_TRY(Kept(scope,
                      ir.Width(8).Rows(1).NoMask().Move(RESTORE_CONTROL_REGISTER, {}, {IRRegister(saved.GetRegister(0, 0, 0))})));
    }
    if (il.GetDestinationRegister(0).saturate)
        TARN_TRY(EmitMov(DestinationOf(il, 0, result), {}, SOperandRecord(result), IR_TYPE::F32));
    TARN_TRY(StoreDestination(result));
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomC::OpenLaneConditional(const CIRBuilder& ir, uint32_t flag)
{
    CEmitScope& scope = Scope();
    // The refinement runs where the estimate's flag holds; elsewhere the estimate is already the result.
    TARN_TRY(PushBranchLabel());
    const uint32_t outer = GetBranchLabel();
    TARN_TRY(PushBranchLabel());
    return Kept(scope, ir.Predicate(IRFlag(flag)).If(GetBranchLabel(), outer));
}

ErrorCode CSimdTranslatorLoomC::CloseLaneConditional(const CIRBuilder& ir)
{
    CEmitScope& scope = Scope();
    for (uint32_t label = 0; label < 2; ++label)
    {
        TARN_TRY(Kept(scope, ir.Label(GetBranchLabel())));
        TARN_TRY(PopBranchLabel());
    }
    const bool isOutermost = IsBranchLabelStackEmpty();
    if (isOutermost)
        TARN_TRY(PushBranchLabel());
    TARN_TRY(Kept(scope, ir.EndIf(GetBranchLabel())));
    if (!isOutermost)
        return ErrorCode::Ok();
    TARN_TRY(Kept(scope, ir.Label(GetBranchLabel())));
    return PopBranchLabel();
}

// ---- 64-bit

ErrorCode CSimdTranslatorLoomC::TranslateDoubleDivide(const CShaderInstruction& il, CIRInstructionList& block, IR_OPCODE opcode)
{
    // The target may ask for the expanded sequence of the first generations.
    if (GetWorkarounds().Has(WORKAROUND::EXPAND_DIV_SQRT_F64))
        return CSimdTranslatorLoomA::TranslateDoubleDivide(il, block, opcode);
    TARN_TRY(TARN_CHECK(opcode == DIV_F64 || opcode == RCP_F64));
    const bool isDivide = opcode == DIV_F64;
    const SShaderSourceRegisterToken& divisorToken = GetSourceToken(il, isDivide ? 1 : 0);
    // The sign of the quotient goes on the result; an absolute value on the operand.
    bool negatesResult = divisorToken.negate != 0;
    if (isDivide)
        negatesResult = negatesResult != (GetSourceToken(il, 0).negate != 0);
    uint32_t mask = WriteMaskOf(il);
    const bool copiesUp = isDivide ? CopiesUp(mask, {&GetSourceToken(il, 0), &divisorToken}) : CopiesUp(mask, {&divisorToken});
    if (copiesUp)
        mask = g_cLowPairMask;

    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary dividendSource(scope), divisorSource(scope), dividend(scope), divisor(scope), result(scope);
    CTemporary zero(scope), one(scope);
    const auto join = [&](uint32_t source, CTemporary& loaded, CTemporary& pair) -> ErrorCode {
        TARN_TRY(LoadSource(source, loaded));
        TARN_TRY(EmitMovLegalized(Masked(pair, mask), SOperandRecord(loaded)));
        if (!GetSourceToken(il, source).absolute)
            return scope.Status();
        SOperandRecord absolute(pair);
        absolute.isAbsolute = true;
        return EmitPairwiseUnary(MOV_F64, {}, Masked(pair, mask), absolute);
    };
    if (isDivide)
        TARN_TRY(join(0, dividendSource, dividend));
    TARN_TRY(join(isDivide ? 1 : 0, divisorSource, divisor));
    TARN_TRY(PrepareDestination(0, result, nullptr));
    TARN_TRY(MoveDoubleImmediate(Masked(zero, mask), g_cDoubleZero));
    TARN_TRY(MoveDoubleImmediate(Masked(one, mask), DoubleBitsOfHigh(g_cDoubleOneHigh)));
    // The reciprocal divides 1.0 by its source.
    TARN_TRY(EmitDoubleRefinement(
        DIV_MACRO_F64, isDivide ? MACRO_VARIANT::DIVIDE : MACRO_VARIANT::RECIPROCAL, Masked(result, mask),
        {SOperandRecord(isDivide ? dividend : one), SOperandRecord(divisor), SOperandRecord(zero), SOperandRecord(one)}));
    return FinishDoubleRefinement(il, result, mask, negatesResult, copiesUp);
}

ErrorCode CSimdTranslatorLoomC::TranslateDoubleSquareRoot(const CShaderInstruction& il, CIRInstructionList& block)
{
    uint32_t mask = WriteMaskOf(il);
    const SShaderSourceRegisterToken& token = GetSourceToken(il, 0);
    const bool copiesUp = CopiesUp(mask, {&token});
    if (copiesUp)
        mask = g_cLowPairMask;

    CEmitScope scope(GetSimdRegisterMap(), *this, block, &il);
    CTemporary loaded(scope), radicand(scope), result(scope), zero(scope), one(scope), half(scope);
    TARN_TRY(LoadSource(0, loaded));
    TARN_TRY(EmitMovLegalized(Masked(radicand, mask), SOperandRecord(loaded)));
    // The source's modifiers apply to the radicand.
    if (token.negate || token.absolute)
    {
        SOperandRecord modified(radicand);
        modified.isNegated = token.negate != 0;
        modified.isAbsolute = token.absolute != 0;
        TARN_TRY(EmitPairwiseUnary(MOV_F64, {}, Masked(radicand, mask), modified));
    }
    TARN_TRY(PrepareDestination(0, result, nullptr));
    TARN_TRY(MoveDoubleImmediate(Masked(zero, mask), g_cDoubleZero));
    TARN_TRY(MoveDoubleImmediate(Masked(one, mask), DoubleBitsOfHigh(g_cDoubleOneHigh)));
    TARN_TRY(MoveDoubleImmediate(Masked(half, mask), DoubleBitsOfHigh(g_cDoubleHalfHigh)));
    TARN_TRY(EmitDoubleRefinement(SQRT_MACRO_F64, MACRO_VARIANT::SQUARE_ROOT, Masked(result, mask),
                                  {SOperandRecord(radicand), SOperandRecord(zero), SOperandRecord(one), SOperandRecord(half)}));
    return FinishDoubleRefinement(il, result, mask, false, copiesUp);
}

ErrorCode CSimdTranslatorLoomC::EmitDoubleRefinement(IR_OPCODE opcode, MACRO_VARIANT variant, const COperandRef& result,
                                                     std::initializer_list<SOperandRecord> sources)
{
    CEmitScope& scope = Scope();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    for (const SLanes lanes : scope.LanePairs(*result.temporary, result.channels))
    {
        CRefPtr<CIRAlu64InstructionLoomA> made;
        TARN_TRY(Kept(scope, ScopeIr(lanes).Rows(2 * lanes.rows).Alu64(opcode, {CIRDestination::Pair(result)}, {}, &made)));
        uint32_t slot = 0;
        for (const SOperandRecord& source : sources)
            TARN_TRY(Kept(scope, CIRSource::Pair(source).Fill(*made, slot++)));
        // The working values and, last, the saved control register; then the flag of the operands the estimate serves.
        for (uint32_t destination = 1; destination < made->GetDestinationCount(); ++destination)
            TARN_TRY(Kept(scope, CIRDestination(IRRegister(map.NewRegister())).Fill(*made, destination)));
        TARN_TRY(Kept(
            scope, CIRDestination(IRFlag(map.GetFlagRegister(1, scope.GetInstance()))).Fill(*made, made->GetDestinationCount())));
        static_cast<CIRAlu64InstructionLoomC&>(*made).SetMacroVariant(variant);
    }
    return scope.Status();
}

ErrorCode CSimdTranslatorLoomC::FinishDoubleRefinement(const CShaderInstruction& il, CTemporary& result, uint32_t mask,
                                                       bool negates, bool copiesUp)
{
    const bool saturates = il.GetDestinationRegister(0).saturate != 0;
    if (negates || saturates)
    {
        SOperandRecord value(result);
        value.isNegated = negates;
        COperandRef written = Masked(result, mask);
        written.saturates = saturates;
        TARN_TRY(EmitPairwiseUnary(MOV_F64, {}, written, value));
    }
    TARN_TRY(EmitPairwiseSpecial(Masked(result, mask), SOperandRecord(result)));
    result.JoinAllHalves();
    if (copiesUp)
    {
        SOperandRecord low(result);
        low.channels = g_cLowPairSwizzle;
        TARN_TRY(EmitMovDirect(Masked(result, g_cHighPairMask), {}, low));
    }
    return StoreDestination(result);
}

} // namespace TARN
