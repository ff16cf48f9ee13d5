// The emitters through which the LoomA vec4 handlers, and those of the later generations, build one IR instruction from
// register tokens. A token's number is the IR register; a source token gives the swizzle and the negate and absolute
// modifiers, a destination token the write mask and saturation. An empty source token stands for no register: the
// emitters that take an immediate put it there.
#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu64_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "ir/opcode_table.h"
#include "support/float_formats.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <bit>

namespace TARN
{
namespace
{

/// The flag register that a compare into a temporary sets as well; flag 0 holds the conditions of the handlers.
constexpr uint32_t g_cCompareScratchFlag = 1;

bool IsEmpty(const SShaderSourceRegisterToken& token)
{
    return token == g_cInitShaderSourceRegisterToken;
}

SIROperand Source(const SShaderSourceRegisterToken& token)
{
    SIROperand operand = SIROperand::MakeSource(token.number);
    operand.SetSwizzle(static_cast<uint8_t>(token.swizzle));
    operand.SetNegated(token.negate != 0);
    operand.SetAbsolute(token.absolute != 0);
    return operand;
}

/// The token, or the immediate where the token is empty.
SIROperand SourceOrImmediate(const SShaderSourceRegisterToken& token, uint32_t immediate)
{
    return IsEmpty(token) ? IRImmediate(immediate) : Source(token);
}

/// A full mask leaves the instruction's own.
void FillDestination(SIROperand& operand, const SShaderDestinationRegisterToken& token)
{
    operand.SetRegister(token.number);
    operand.SetSaturated(token.saturate != 0);
    if (token.writeMask != SHADER_MASK::XYZW)
        operand.SetWriteMask(static_cast<uint32_t>(token.writeMask));
}

} // namespace

ErrorCode CVec4TranslatorLoomA::EmitAlu(CIRInstructionList& block, IR_OPCODE opcode,
                                        const SShaderDestinationRegisterToken& destination,
                                        const SShaderSourceRegisterToken& first, const SShaderSourceRegisterToken& second,
                                        uint32_t immediate)
{
    const SIROpcodeRow& row = GetIROpcodeRow(opcode);
    if (row.kind != IR_KIND::VEC4_ALU)
        return TARN_FAIL("an opcode that the vec4 emitter does not build");
    CRefPtr<CIRVec4AluInstruction> made;
    TARN_TRY(CreateVec4AluInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    if (opcode == IR_OPCODE::VEC4_MAD_I32)
    {
        // The multiply-add of an index: first × immediate + second.
        made->Source(0) = Source(first);
        made->Source(1) = IRImmediate(immediate);
        made->Source(2) = Source(second);
    }
    else if (row.arity == OPCODE_ARITY::ONE_SOURCE)
        made->Source(0) = SourceOrImmediate(first, immediate);
    else if (row.arity == OPCODE_ARITY::TWO_SOURCES)
    {
        made->Source(0) = SourceOrImmediate(first, immediate);
        made->Source(1) = SourceOrImmediate(second, immediate);
    }
    else
        return TARN_FAIL("an opcode that the vec4 emitter does not build");
    FillDestination(made->Destination(0), destination);
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::EmitAluTwoSources(CIRInstructionList& block, IR_OPCODE opcode,
                                                  const SShaderDestinationRegisterToken& destination,
                                                  const SShaderSourceRegisterToken& first, uint32_t immediate,
                                                  const SShaderSourceRegisterToken& second)
{
    return EmitAlu(block, opcode, destination, first, second, immediate);
}

ErrorCode CVec4TranslatorLoomA::EmitAluWithImmediate(CIRInstructionList& block, IR_OPCODE opcode,
                                                     const SShaderDestinationRegisterToken& destination,
                                                     const SShaderSourceRegisterToken& source, uint32_t immediate)
{
    return EmitAlu(block, opcode, destination, source, g_cInitShaderSourceRegisterToken, immediate);
}

ErrorCode CVec4TranslatorLoomA::EmitAluImmediateOnly(CIRInstructionList& block, IR_OPCODE opcode,
                                                     const SShaderDestinationRegisterToken& destination, uint32_t immediate)
{
    return EmitAlu(block, opcode, destination, g_cInitShaderSourceRegisterToken, g_cInitShaderSourceRegisterToken, immediate);
}

ErrorCode CVec4TranslatorLoomA::EmitAluWithPredicate(CIRInstructionList& block, IR_OPCODE opcode,
                                                     const SShaderDestinationRegisterToken& destination,
                                                     const SShaderSourceRegisterToken* predicate,
                                                     const SShaderSourceRegisterToken& source0,
                                                     const SShaderSourceRegisterToken& source1,
                                                     const SShaderSourceRegisterToken& source2,
                                                     const SShaderSourceRegisterToken& source3)
{
    uint32_t sources = 0;
    switch (opcode)
    {
    case IR_OPCODE::VEC4_MOV: sources = 1; break;
    case IR_OPCODE::VEC4_ASR:
    case IR_OPCODE::VEC4_SHR: sources = 2; break;
    case IR_OPCODE::VEC4_BITFIELD_EXTRACT_U32:
    case IR_OPCODE::VEC4_BITFIELD_EXTRACT_I32:
    case IR_OPCODE::VEC4_BITFIELD_MERGE: sources = 3; break;
    case IR_OPCODE::VEC4_BITFIELD_INSERT: sources = 4; break;
    default: return TARN_FAIL("an opcode that the predicated vec4 emitter does not build");
    }
    CRefPtr<CIRVec4AluInstruction> made;
    TARN_TRY(CreateVec4AluInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), 1, predicate != nullptr));
    const SShaderSourceRegisterToken* tokens[] = {&source0, &source1, &source2, &source3};
    for (uint32_t source = 0; source < sources; ++source)
        made->Source(source) = Source(*tokens[source]);
    if (predicate)
    {
        // The flag register of the predicate token, read through its swizzle; its negation inverts the predicate.
        made->FlagSource().SetRegister(predicate->number);
        made->FlagSource().SetSwizzle(static_cast<uint8_t>(predicate->swizzle));
        made->SetPredicateInverted(predicate->negate != 0);
    }
    FillDestination(made->Destination(0), destination);
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::EmitDoubleCompare(CIRInstructionList& block, IL_COMPARISON condition,
                                                  const SShaderSourceRegisterToken& first,
                                                  const SShaderSourceRegisterToken& second)
{
    CRefPtr<CIRVec4SelectInstructionExt> made;
    TARN_TRY(CreateVec4SelectInstructionExt(made, block.Pool(), GetPlatform(), GetExecutionWidth()));
    made->Source(0) = Source(first);
    made->Source(1) = Source(second);
    if (condition != IL_COMPARISON::NONE)
        made->SetCondition(condition);
    made->FlagDestination().SetRegister(GetVec4RegisterMap().GetFlagRegister(0));
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::EmitDoubleAlu(CIRInstructionList& block, IR_OPCODE opcode,
                                              const SShaderDestinationRegisterToken& destination,
                                              const SShaderSourceRegisterToken& source0,
                                              const SShaderSourceRegisterToken& source1,
                                              const SShaderSourceRegisterToken& source2)
{
    uint32_t sources = 0;
    switch (opcode)
    {
    case IR_OPCODE::VEC4_MOV_F64:
    case IR_OPCODE::VEC4_F64_TO_F32:
    case IR_OPCODE::VEC4_F64_TO_U32:
    case IR_OPCODE::VEC4_F64_TO_I32:
    case IR_OPCODE::VEC4_F32_TO_F64:
    case IR_OPCODE::VEC4_U32_TO_F64:
    case IR_OPCODE::VEC4_I32_TO_F64: sources = 1; break;
    case IR_OPCODE::VEC4_ADD_F64:
    case IR_OPCODE::VEC4_MUL_F64:
    case IR_OPCODE::VEC4_MIN_F64:
    case IR_OPCODE::VEC4_MAX_F64:
    case IR_OPCODE::VEC4_SELECT_F64: sources = 2; break;
    case IR_OPCODE::VEC4_SELECT_NONZERO_F64:
    case IR_OPCODE::VEC4_MAD_F64: sources = 3; break;
    default: return TARN_FAIL("an opcode that the 64-bit vec4 emitter does not build");
    }
    CRefPtr<CIRVec4Alu64Instruction> made;
    TARN_TRY(CreateVec4Alu64Instruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    const SShaderSourceRegisterToken* tokens[] = {&source0, &source1, &source2};
    for (uint32_t source = 0; source < sources; ++source)
        made->Source(source) = Source(*tokens[source]);
    // The selects read, or set, flag register 0.
    const uint32_t flag = GetVec4RegisterMap().GetFlagRegister(0);
    if (opcode == IR_OPCODE::VEC4_SELECT_F64)
        made->FlagSource().SetRegister(flag);
    if (opcode == IR_OPCODE::VEC4_SELECT_NONZERO_F64)
        made->FlagDestination().SetRegister(flag);
    SIROperand& result = made->Destination(0);
    result.SetRegister(destination.number);
    result.SetWriteMask(static_cast<uint32_t>(destination.writeMask));
    result.SetSaturated(destination.saturate != 0);
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::SplitDoubleExponent(CIRInstructionList& block, const SShaderDestinationRegisterToken& mantissa,
                                                    const SShaderDestinationRegisterToken& exponent,
                                                    const SShaderSourceRegisterToken& source)
{
    // Values below the smallest normal one are scaled by 2 to the 52 first, and their exponent taken back by 52 after.
    constexpr uint32_t g_cSmallestNormalHigh = 0x00100000;
    constexpr uint32_t g_cTwoTo52High = 0x43300000;
    constexpr uint32_t g_cExponentField = 0x7FF00000;
    constexpr uint32_t g_cExponentShift = 20;
    constexpr uint32_t g_cMantissaHigh = 0xFFFFF;
    constexpr uint32_t g_cExponentOfOne = 0x3FF00000;
    constexpr uint32_t g_cScaleExponent = 52;
    const SShaderSourceRegisterToken none = g_cInitShaderSourceRegisterToken;
    const uint32_t work = GetVec4RegisterMap().GetPairTableRegister(0, 0);
    const SHADER_MASK mask = mantissa.writeMask;
    const SHADER_MASK highWords = mask & (SHADER_MASK::Y | SHADER_MASK::W);
    const auto token = [](uint32_t number, SHADER_MASK channels) {
        SShaderDestinationRegisterToken made = g_cInitShaderDestinationRegisterToken;
        made.number = number;
        made.type = IL_REGISTER_TYPE::TEMPORARY;
        made.writeMask = channels;
        return made;
    };
    const auto read = [](uint32_t number) {
        SShaderSourceRegisterToken made = g_cInitShaderSourceRegisterToken;
        made.number = number;
        made.type = IL_REGISTER_TYPE::TEMPORARY;
        return made;
    };
    SShaderSourceRegisterToken magnitude = source;
    magnitude.absolute = 1;
    SShaderDestinationRegisterToken exponentOut = exponent;

    TARN_TRY(LoadImmediatePair(block, token(work, mask), 0, g_cSmallestNormalHigh));
    TARN_TRY(EmitDoubleCompare(block, IL_COMPARISON::LESS, magnitude, read(work)));
    TARN_TRY(LoadImmediatePair(block, token(work, mask), 0, g_cTwoTo52High));
    TARN_TRY(EmitDoubleAlu(block, IR_OPCODE::VEC4_MUL_F64, token(work, mask), read(work), source, none));
    TARN_TRY(EmitDoubleAlu(block, IR_OPCODE::VEC4_SELECT_F64, mantissa, read(work), source, none));
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_AND, exponentOut, read(mantissa.number), none, g_cExponentField));
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_SHR, exponentOut, read(exponent.number), none, g_cExponentShift));
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_ADD_I32, token(work, highWords), read(exponent.number), none, 0u - g_cScaleExponent));
    TARN_TRY(EmitDoubleAlu(block, IR_OPCODE::VEC4_SELECT_F64, exponentOut, read(work), read(exponent.number), none));
    SShaderDestinationRegisterToken mantissaHigh = mantissa;
    mantissaHigh.writeMask = highWords;
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_AND, mantissaHigh, read(mantissa.number), none, g_cMantissaHigh));
    return EmitAlu(block, IR_OPCODE::VEC4_OR, mantissaHigh, read(mantissa.number), none, g_cExponentOfOne);
}

ErrorCode CVec4TranslatorLoomA::EmitMoveImmediate(CIRInstructionList& block, const SShaderDestinationRegisterToken& destination,
                                                  uint32_t immediate)
{
    return EmitAluImmediateOnly(block, IR_OPCODE::VEC4_MOV, destination, immediate);
}

ErrorCode CVec4TranslatorLoomA::EmitCompare(CIRInstructionList& block, IR_OPCODE opcode, IL_COMPARISON condition,
                                            const SShaderDestinationRegisterToken& destination,
                                            const SShaderSourceRegisterToken& source, uint32_t immediate)
{
    // A temporary takes the result itself, and the scratch flag is set beside it.
    const bool writesTemporary = destination.type == IL_REGISTER_TYPE::TEMPORARY;
    CRefPtr<CIRVec4SelectInstruction> made;
    TARN_TRY(CreateVec4SelectInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), writesTemporary));
    made->Source(0) = Source(source);
    made->Source(1) = IRImmediate(immediate);
    if (condition != IL_COMPARISON::NONE)
        made->SetCondition(condition);
    SIROperand& flag = made->FlagDestination();
    if (writesTemporary)
    {
        FillDestination(made->Destination(0), destination);
        flag.SetRegister(GetVec4RegisterMap().GetFlagRegister(g_cCompareScratchFlag));
    }
    else
    {
        FillDestination(flag, destination);
    }
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::EmitTypedMove(CIRInstructionList& block, IR_TYPE type,
                                              const SShaderDestinationRegisterToken& destination,
                                              const SShaderSourceRegisterToken& source)
{
    CRefPtr<CIRVec4AluInstruction> made;
    TARN_TRY(CreateVec4AluInstruction(made, block.Pool(), IR_OPCODE::VEC4_MOV, GetPlatform(), GetExecutionWidth()));
    FillDestination(made->Destination(0), destination);
    made->Destination(0).SetDataType(type);
    made->Source(0) = Source(source);
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::EmitFlaggedSelect(CIRInstructionList& block, const SShaderDestinationRegisterToken& destination,
                                                  const SShaderSourceRegisterToken& source,
                                                  const SShaderSourceRegisterToken& flag)
{
    // Where the flag is clear the channel becomes -1.0.
    constexpr uint32_t g_cMinusOne = 0xBF800000;
    CRefPtr<CIRVec4AluInstruction> made;
    TARN_TRY(CreateVec4AluInstruction(made, block.Pool(), IR_OPCODE::VEC4_SELECT, GetPlatform(), GetExecutionWidth(), 1, true));
    FillDestination(made->Destination(0), destination);
    made->Destination(0).SetDataType(IR_TYPE::F32);
    made->Source(0) = Source(source);
    made->Source(1) = IRImmediate(g_cMinusOne);
    made->FlagSource().SetRegister(flag.number);
    made->FlagSource().SetSwizzle(static_cast<uint8_t>(flag.swizzle));
    return block.AppendInstruction(std::move(made));
}

ErrorCode CVec4TranslatorLoomA::LoadImmediatePair(CIRInstructionList& block, const SShaderDestinationRegisterToken& destination,
                                                  uint32_t low, uint32_t high)
{
    // One packed move where all four words have a vector-float form; else x and z take the low word, y and w the high.
    // Both moves are made even where the mask leaves one of them no channel.
    uint32_t packed = 0;
    const float lowValue = std::bit_cast<float>(low);
    const float highValue = std::bit_cast<float>(high);
    if (PackVectorFloatImmediate(packed, {lowValue, highValue, lowValue, highValue}))
    {
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(
            CreateVec4AluInstruction(made, block.Pool(), IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, GetPlatform(), GetExecutionWidth()));
        FillDestination(made->Destination(0), destination);
        made->Source(0) = IRImmediate(packed);
        return block.AppendInstruction(std::move(made));
    }
    const auto channels = [&](SHADER_MASK pair) {
        SShaderDestinationRegisterToken part = destination;
        part.writeMask = destination.writeMask & pair;
        return part;
    };
    TARN_TRY(EmitMoveImmediate(block, channels(SHADER_MASK::X | SHADER_MASK::Z), low));
    return EmitMoveImmediate(block, channels(SHADER_MASK::Y | SHADER_MASK::W), high);
}

} // namespace TARN
