// The LoomA vec4 handlers of 64-bit floats, and the building blocks of the longer 64-bit sequences. A register holds two
// 64-bit values, one in channels x and y and one in z and w.
#include "il/opcode_properties.h"
#include "ir/kinds/vec4_alu/vec4_alu64_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "support/float_formats.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_handler_scope.h"

#include <bit>

namespace TARN
{
namespace
{

/// The source channels that 32-bit results in the channels of `mask` are read from: the first written channel takes the
/// pair x, y, the second the pair z, w.
SHADER_MASK PairMask(SHADER_MASK mask)
{
    uint32_t pairs = 0;
    uint32_t written = 0;
    for (uint32_t channel = 0; channel < 4 && written < 2; ++channel)
    {
        if ((static_cast<uint32_t>(mask) >> channel & 1) == 0)
            continue;
        pairs |= written == 0 ? 0x3 : 0xC;
        ++written;
    }
    return static_cast<SHADER_MASK>(pairs);
}

/// Sources 0 to `count` - 1 with the mask that each load may narrow; after each load the old destination value, when the
/// write is partial: by the mask as the loads leave it, or by the IL write mask when `followsLoads` is false. Then the
/// sources that the machine cannot read through their swizzle are gathered, with a bit in `gathered`.
ErrorCode LoadPairSources(CVec4TranslatorLoomA& translator, CVec4HandlerScope& scope, uint32_t count, SHADER_MASK& mask,
                          bool followsLoads, uint32_t& gathered, CIRInstructionList& block)
{
    const CShaderInstruction& il = scope.IL();
    for (uint32_t source = 0; source < count; ++source)
    {
        TARN_TRY(translator.TranslateSourceOperand(0, il, source, &mask, block));
        const SHADER_MASK written = followsLoads ? mask : il.GetDestinationRegister(0).writeMask;
        if (written != SHADER_MASK::XYZW)
            TARN_TRY(translator.LoadDestinationOperand(0, il, 0, block));
    }
    return translator.GatherPairSources(scope, count, mask, gathered);
}

/// Source register `source` as the 64-bit instruction reads it: through the IL swizzle, or whole where its dwords were
/// gathered; with the IL modifiers either way.
SIRRegister PairSource(const CVec4HandlerScope& scope, uint32_t source, uint32_t gathered)
{
    if ((gathered >> source & 1) == 0)
        return scope.ILSource(source);
    const SShaderSourceRegisterToken& token = scope.SourceToken(source);
    return IRRegister(scope.Source(source)).Negated(token.negate).Absolute(token.absolute);
}

/// The IL sources in their source registers, the destination temporary in `mask`, then the instruction appended and the
/// destination stored.
template <class Instruction>
ErrorCode FinishPairInstruction(CVec4HandlerScope& scope, CRefPtr<Instruction> made, uint32_t count, SHADER_MASK mask,
                                bool saturates, uint32_t gathered)
{
    for (uint32_t source = 0; source < count; ++source)
        TARN_TRY(CIRSource(PairSource(scope, source, gathered)).Fill(*made, source));
    TARN_TRY(CIRDestination(IRRegister(scope.Temporary()).Channels(static_cast<uint8_t>(mask))).Fill(*made, 0));
    if (saturates)
        made->Destination(0).SetSaturated();
    static_cast<CVec4TranslatorLoomA&>(scope.Translator()).NumberScratchDestinations(*made);
    TARN_TRY(scope.Block().AppendInstruction(std::move(made)));
    return scope.Store();
}

SShaderDestinationRegisterToken WithMask(SShaderDestinationRegisterToken token, uint32_t mask)
{
    token.writeMask = static_cast<SHADER_MASK>(mask);
    return token;
}

/// A register token of the translator's own value registers.
SShaderDestinationRegisterToken ValueDestination(uint32_t number, uint32_t mask)
{
    SShaderDestinationRegisterToken token = g_cInitShaderDestinationRegisterToken;
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    token.writeMask = static_cast<SHADER_MASK>(mask);
    return token;
}

/// The register of a destination token read whole.
SShaderSourceRegisterToken Read(const SShaderDestinationRegisterToken& destination)
{
    SShaderSourceRegisterToken token = g_cInitShaderSourceRegisterToken;
    token.number = destination.number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    return token;
}

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateAlu64(const CShaderInstruction& il, IR_OPCODE opcode, uint32_t sources,
                                               CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    SHADER_MASK mask = scope.Mask();
    uint32_t gathered = 0;
    TARN_TRY(LoadPairSources(*this, scope, sources, mask, true, gathered, block));
    CRefPtr<CIRVec4Alu64Instruction> made;
    TARN_TRY(CreateVec4Alu64Instruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    CopyOpcodeFlags(il, *made);
    return FinishPairInstruction(scope, std::move(made), sources, mask, scope.Saturates(), gathered);
}

ErrorCode CVec4TranslatorLoomA::TranslateAlu64WithFlag(const CShaderInstruction& il, CIRInstructionList& block)
{
    constexpr uint32_t g_cSources = 3;
    CVec4HandlerScope scope(*this, il, block);
    SHADER_MASK mask = scope.Mask();
    uint32_t gathered = 0;
    TARN_TRY(LoadPairSources(*this, scope, g_cSources, mask, true, gathered, block));
    CRefPtr<CIRVec4Alu64Instruction> made;
    TARN_TRY(
        CreateVec4Alu64Instruction(made, block.Pool(), IR_OPCODE::VEC4_SELECT_NONZERO_F64, GetPlatform(), GetExecutionWidth()));
    made->SetFlagDestinationRegister(scope.Flag(0));
    return FinishPairInstruction(scope, std::move(made), g_cSources, scope.Mask(), scope.Saturates(), gathered);
}

ErrorCode CVec4TranslatorLoomA::TranslateAlu64Narrowing(const CShaderInstruction& il, IR_OPCODE opcode, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    SHADER_MASK mask = PairMask(scope.Mask());
    uint32_t gathered = 0;
    TARN_TRY(LoadPairSources(*this, scope, 1, mask, false, gathered, block));
    CRefPtr<CIRVec4Alu64Instruction> made;
    TARN_TRY(CreateVec4Alu64Instruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    return FinishPairInstruction(scope, std::move(made), 1, scope.Mask(), scope.Saturates(), gathered);
}

ErrorCode CVec4TranslatorLoomA::TranslateCompare64(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_COMPARISON condition = il.GetHeader().comparison;
    if (condition == IL_COMPARISON::NONE || condition == IL_COMPARISON::RESERVED_7)
        return TARN_FAIL("a 64-bit comparison without a condition");
    CVec4HandlerScope scope(*this, il, block);
    SHADER_MASK mask = PairMask(scope.Mask());
    uint32_t gathered = 0;
    TARN_TRY(LoadPairSources(*this, scope, 2, mask, false, gathered, block));
    CRefPtr<CIRVec4SelectInstructionExt> made;
    TARN_TRY(CreateVec4SelectInstructionExt(made, block.Pool(), GetPlatform(), GetExecutionWidth(), true));
    made->SetCondition(condition);
    made->SetFlagDestinationRegister(scope.Flag(0));
    return FinishPairInstruction(scope, std::move(made), 2, scope.Mask(), false, gathered);
}

ErrorCode CVec4TranslatorLoomA::GatherPairSources(CVec4HandlerScope& scope, uint32_t count, SHADER_MASK mask, uint32_t& gathered)
{
    // The IL takes for the pair at channel c the two dwords that the selectors of c and c + 1 name.
    const uint32_t bits = static_cast<uint32_t>(mask);
    const auto pairs = static_cast<uint8_t>(((bits & 0x3) != 0 ? 0x3 : 0) | ((bits & 0xC) != 0 ? 0xC : 0));
    gathered = 0;
    for (uint32_t source = 0; source < count; ++source)
    {
        if (GetOpcodeOperandType(scope.Opcode(), source) != IL_OPERAND_TYPE::F64 || ReadsOneWordPerPair(scope.Opcode(), source))
            continue;
        if (NamesWholePairs(scope.Swizzle(source), pairs))
        {
            scope.SettlePairSwizzle(source, RepeatKeptPair(scope.Swizzle(source), pairs));
            continue;
        }
        TARN_TRY(scope.Operation({.opcode = IR_OPCODE::VEC4_MOV, .copiesOpcodeFlags = false},
                                 {IRRegister(scope.Source(source)).Channels(pairs)},
                                 {IRRegister(scope.Source(source)).Channels(scope.Swizzle(source))}));
        gathered |= 1u << source;
    }
    return ErrorCode::Ok();
}

ErrorCode CVec4TranslatorLoomA::LoadImmediatePair(CIRInstructionList& block, const SShaderDestinationRegisterToken& destination,
                                                  uint32_t low, uint32_t high)
{
    const uint32_t mask = static_cast<uint32_t>(destination.writeMask);
    const float a = std::bit_cast<float>(low);
    const float b = std::bit_cast<float>(high);
    uint32_t packed = 0;
    if (PackVectorFloatImmediate(packed, {a, b, a, b}))
    {
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(
            CreateVec4AluInstruction(made, block.Pool(), IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, GetPlatform(), GetExecutionWidth()));
        made->SetDestinationRegister(0, destination.number);
        made->Destination(0).SetWriteMask(mask);
        made->Source(0) = IRImmediate(packed);
        return block.AppendInstruction(std::move(made));
    }
    // The low words go to x and z, the high words to y and w; both moves are made even when one writes nothing.
    TARN_TRY(EmitMoveImmediate(block, WithMask(destination, mask & 0x5), low));
    return EmitMoveImmediate(block, WithMask(destination, mask & 0xA), high);
}

ErrorCode CVec4TranslatorLoomA::SplitDoubleExponent(CIRInstructionList& block, const SShaderDestinationRegisterToken& mantissa,
                                                    const SShaderDestinationRegisterToken& exponent,
                                                    const SShaderSourceRegisterToken& source)
{
    const uint32_t mask = static_cast<uint32_t>(mantissa.writeMask);
    const SShaderDestinationRegisterToken work = ValueDestination(GetVec4RegisterMap().GetPairTableRegister(0, 0), mask);
    const SShaderDestinationRegisterToken workHigh = WithMask(work, mask & 0xA);
    const SShaderDestinationRegisterToken mantissaHigh = WithMask(mantissa, mask & 0xA);
    SShaderSourceRegisterToken magnitude = source;
    magnitude.absolute = 1;
    magnitude.negate = 0;
    const SShaderSourceRegisterToken none = g_cInitShaderSourceRegisterToken;

    // Values below the smallest normal magnitude, zero among them, are scaled by 2^52 first.
    TARN_TRY(LoadImmediatePair(block, work, 0, g_cDoubleSmallestNormalHigh));
    TARN_TRY(EmitDoubleCompare(block, IL_COMPARISON::LESS, magnitude, Read(work)));
    TARN_TRY(LoadImmediatePair(block, work, 0, g_cDoubleTwoTo52High));
    TARN_TRY(EmitDoubleAlu(block, IR_OPCODE::VEC4_MUL_F64, work, Read(work), source, none));
    TARN_TRY(EmitDoubleAlu(block, IR_OPCODE::VEC4_SELECT_F64, mantissa, Read(work), source, none));
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, exponent, Read(mantissa), g_cDoubleHighExponentMask));
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, exponent, Read(exponent), g_cDoubleHighExponentShift));
    // A scaled value gets its exponent back.
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_ADD_I32, workHigh, Read(exponent),
                                  static_cast<uint32_t>(-static_cast<int32_t>(g_cDoubleMantissaBits))));
    TARN_TRY(EmitDoubleAlu(block, IR_OPCODE::VEC4_SELECT_F64, exponent, Read(work), Read(exponent), none));
    // The mantissa with the exponent of 1.0 and a clear sign.
    TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, mantissaHigh, Read(mantissa), g_cDoubleHighMantissaMask));
    return EmitAluWithImmediate(block, IR_OPCODE::VEC4_OR, mantissaHigh, Read(mantissa), g_cDoubleOneHigh);
}

} // namespace TARN
