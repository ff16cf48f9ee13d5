// The LoomC and LoomD 64-bit float square root, quotient and reciprocal: each one refinement macro instruction over
// staged sources and constants.
#include "compiler/target/workarounds.h"
#include "ir/kinds/vec4_alu/vec4_macro_instructions.h"
#include "support/float_formats.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_c/vec4_translator_loom_c.h"
#include "translate/vec4/vec4_handler_scope.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using namespace Vec4Tokens;
using enum IR_OPCODE;

namespace
{

// Where the macros stage their operands, in bank 0 after the translated sources: the moved copies of swizzled or
// modified sources, the three constants, then the macro's temporaries and the saved control register.
constexpr uint32_t g_cMovedSourceEntry = 2;
constexpr uint32_t g_cZeroEntry = 4;
constexpr uint32_t g_cOneEntry = 5;
constexpr uint32_t g_cHalfEntry = 6;
constexpr uint32_t g_cFirstTemporaryEntry = 7;
/// The refinement's flag.
constexpr uint32_t g_cMacroFlag = 1;

/// The macro's mode word: a quotient or the reciprocal of its divisor.
constexpr uint32_t g_cQuotientMode = 0;
constexpr uint32_t g_cReciprocalMode = 1;

/// The register that holds IL source `index` as the macro reads it: a swizzled or modified source is moved first. A
/// source whose dwords were gathered into its pairs (a bit in `gathered`) is read whole.
ErrorCode StagedSource(CVec4TranslatorLoomA& translator, CVec4HandlerScope& scope, uint32_t index, uint32_t gathered,
                       uint32_t& staged)
{
    staged = scope.Source(index);
    const bool readsWhole = (gathered >> index & 1) != 0 || scope.HasIdentitySwizzle(index);
    if (readsWhole && !scope.HasModifiers(index))
        return ErrorCode::Ok();
    SShaderSourceRegisterToken read = scope.SourceToken(index);
    read.number = scope.Source(index);
    read.type = IL_REGISTER_TYPE::TEMPORARY;
    read.swizzle = readsWhole ? g_cIdentitySwizzle : scope.Swizzle(index);
    staged = scope.Source(g_cMovedSourceEntry + index);
    return translator.EmitDoubleAlu(scope.Block(), VEC4_MOV_F64, Destination(staged), read, g_cInitShaderSourceRegisterToken,
                                    g_cInitShaderSourceRegisterToken);
}

/// The constants 0.0, 1.0 and, for the square root, 0.5, into their staging registers.
ErrorCode StageConstants(CVec4TranslatorLoomA& translator, CVec4HandlerScope& scope, bool needsHalf)
{
    CIRInstructionList& block = scope.Block();
    TARN_TRY(translator.LoadImmediatePair(block, Destination(scope.Source(g_cZeroEntry)), 0, 0));
    TARN_TRY(translator.LoadImmediatePair(block, Destination(scope.Source(g_cOneEntry)), 0, g_cDoubleOneHigh));
    if (needsHalf)
        TARN_TRY(translator.LoadImmediatePair(block, Destination(scope.Source(g_cHalfEntry)), 0, g_cDoubleHalfHigh));
    return ErrorCode::Ok();
}

/// Where the macro writes: the destination temporary, or a work register when a final move has to saturate, mask or
/// predicate the result.
bool NeedsFinalMove(const CVec4HandlerScope& scope)
{
    return scope.Saturates() || !scope.IsFullMask() || scope.IsPredicated();
}

/// The result into the destination temporary, saturated and in the IL write mask; under the IL predicate a 64-bit move
/// has no flag, and the saturated value is moved as bits by the predicated move.
ErrorCode FinishFp64Macro(CVec4TranslatorLoomA& translator, CVec4HandlerScope& scope, uint32_t result)
{
    if (scope.IsPredicated())
    {
        if (scope.Saturates())
        {
            SShaderDestinationRegisterToken saturated = Destination(result);
            saturated.saturate = 1;
            TARN_TRY(translator.EmitDoubleAlu(scope.Block(), VEC4_MOV_F64, saturated, Source(result),
                                              g_cInitShaderSourceRegisterToken, g_cInitShaderSourceRegisterToken));
        }
        TARN_TRY(scope.PredicatedMove(result, std::nullopt));
    }
    else if (NeedsFinalMove(scope))
    {
        SShaderDestinationRegisterToken written = Destination(scope.Temporary(), scope.Mask());
        written.saturate = scope.Saturates() ? 1 : 0;
        TARN_TRY(translator.EmitDoubleAlu(scope.Block(), VEC4_MOV_F64, written, Source(result), g_cInitShaderSourceRegisterToken,
                                          g_cInitShaderSourceRegisterToken));
    }
    return scope.Store();
}

} // namespace

ErrorCode CVec4TranslatorLoomC::EmitFp64Macro(CIRInstructionList& block, IR_OPCODE opcode, uint32_t mode,
                                              const SVec4MacroOperand& destination, uint32_t source0, uint32_t source1,
                                              uint32_t source2, uint32_t extra)
{
    CRefPtr<CIRVec4Fp64MacroInstruction> macro;
    TARN_TRY(CreateVec4Fp64MacroInstruction(macro, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    if (opcode == VEC4_DIV_MACRO_F64)
        macro->SetMacroVariant(mode == g_cReciprocalMode ? MACRO_VARIANT::RECIPROCAL : MACRO_VARIANT::DIVIDE);
    TARN_TRY(CIRDestination(IRRegister(destination.registerNumber).Channels(static_cast<uint8_t>(destination.writeMask)))
                 .Fill(*macro, 0));
    if (destination.saturate)
        macro->Destination(0).SetSaturated();
    // The temporaries between the result and the saved control register, which comes last.
    CVec4RegisterMap& map = GetVec4RegisterMap();
    for (uint32_t slot = 1; slot < macro->GetDestinationCount(); ++slot)
        TARN_TRY(CIRDestination(IRRegister(map.GetBankRegister(0, g_cFirstTemporaryEntry + slot - 1))).Fill(*macro, slot));
    if (macro->GetFlagDestinationCount() != 0)
        TARN_TRY(CIRDestination(IRFlag(map.GetFlagRegister(g_cMacroFlag))).Fill(*macro, macro->GetDestinationCount()));
    const uint32_t sources[] = {source0, source1, source2, extra};
    for (uint32_t slot = 0; slot < macro->GetSourceCount() && slot < std::size(sources); ++slot)
        TARN_TRY(CIRSource(IRRegister(sources[slot])).Fill(*macro, slot));
    return block.AppendInstruction(std::move(macro));
}

ErrorCode CVec4TranslatorLoomC::TranslateDoubleSquareRoot(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(1));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());
    uint32_t gathered = 0;
    TARN_TRY(GatherPairSources(scope, 1, scope.Mask(), gathered));
    uint32_t radicand = 0;
    TARN_TRY(StagedSource(*this, scope, 0, gathered, radicand));
    TARN_TRY(StageConstants(*this, scope, true));
    const uint32_t result = NeedsFinalMove(scope) ? scope.Work(0) : scope.Temporary();
    TARN_TRY(EmitFp64Macro(block, VEC4_SQRT_MACRO_F64, 0, {.registerNumber = result}, radicand, scope.Source(g_cZeroEntry),
                           scope.Source(g_cOneEntry), scope.Source(g_cHalfEntry)));
    return FinishFp64Macro(*this, scope, result);
}

ErrorCode CVec4TranslatorLoomC::TranslateDoubleDivide(const CShaderInstruction& il, IR_OPCODE opcode, CIRInstructionList& block)
{
    if (GetWorkarounds().Has(WORKAROUND::EXPAND_DIV_SQRT_F64))
        return CVec4TranslatorLoomA::TranslateDoubleDivide(il, opcode, block);
    if (opcode != VEC4_DIV_F64 && opcode != VEC4_RCP_F64)
        return TARN_FAIL("not a 64-bit quotient or reciprocal");
    const bool isReciprocal = opcode == VEC4_RCP_F64;
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(isReciprocal ? 1 : 2));
    TARN_TRY(scope.LoadOldValue());
    TARN_TRY(scope.LoadPredicate());
    uint32_t gathered = 0;
    TARN_TRY(GatherPairSources(scope, isReciprocal ? 1 : 2, scope.Mask(), gathered));
    uint32_t first = 0;
    TARN_TRY(StagedSource(*this, scope, 0, gathered, first));
    uint32_t second = 0;
    if (!isReciprocal)
        TARN_TRY(StagedSource(*this, scope, 1, gathered, second));
    TARN_TRY(StageConstants(*this, scope, false));
    // The reciprocal divides 1.0 by its source.
    const uint32_t dividend = isReciprocal ? scope.Source(g_cOneEntry) : first;
    const uint32_t divisor = isReciprocal ? first : second;
    const uint32_t result = NeedsFinalMove(scope) ? scope.Work(0) : scope.Temporary();
    TARN_TRY(EmitFp64Macro(block, VEC4_DIV_MACRO_F64, isReciprocal ? g_cReciprocalMode : g_cQuotientMode,
                           {.registerNumber = result}, dividend, divisor, scope.Source(g_cZeroEntry), scope.Source(g_cOneEntry)));
    return FinishFp64Macro(*this, scope, result);
}

} // namespace TARN
