// The emitters through which the LoomA vec4 handlers, and those of the later generations, build one IR instruction from
// register tokens. A token's number is the IR register; a source token gives the swizzle and the negate and absolute
// modifiers, a destination token the write mask and saturation. An empty source token stands for no register: the
// emitters that take an immediate put it there.
#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu64_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "support/float_formats.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <algorithm>
#include <bit>
#include <span>

namespace TARN
{
namespace
{

/// The flag register that a compare into a temporary sets as well; flag 0 holds the conditions of the handlers.
constexpr uint32_t g_cCompareScratchFlag = 1;

// The whole token is compared with the initial one, so a difference in a single compared field is
// enough for it to count as a register.
bool IsEmpty(const SShaderSourceRegisterToken& token)
{
    return token == g_cInitShaderSourceRegisterToken;
}

// The register type of the token is not looked at. The caller must already have put an IR register
// number into the token.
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
    // The immediate is dropped without an error when the token names a register.
    return IsEmpty(token) ? IRImmediate(immediate) : Source(token);
}

/// A full mask leaves the instruction's own.
void FillDestination(SIROperand& operand, const SShaderDestinationRegisterToken& token)
{
    // As with sources, only the number is taken from the token and not its register type.
    // EmitCompare relies on this when it fills a flag with the same function.
    operand.SetRegister(token.number);
    operand.SetSaturated(token.saturate != 0);
    // A full token mask thus cannot widen the mask that the instruction was created with.
    // EmitDoubleAlu differs here: it sets the mask in every case.
    if (token.writeMask != SHADER_MASK::XYZW)
        operand.SetWriteMask(static_cast<uint32_t>(token.writeMask));
}

/// The opcodes that the token emitter builds with one source (or its immediate) and with two.
constexpr IR_OPCODE g_cOneSourceAluOpcodes[] = {
    IR_OPCODE::VEC4_I32_TO_F32, IR_OPCODE::VEC4_I16_TO_I32, IR_OPCODE::VEC4_I8_TO_I32,  IR_OPCODE::VEC4_I8_TO_F32,
    IR_OPCODE::VEC4_U8_TO_F32,  IR_OPCODE::VEC4_U8_TO_U32,  IR_OPCODE::VEC4_I16_TO_F32, IR_OPCODE::VEC4_U16_TO_F32,
    IR_OPCODE::VEC4_MOV,        IR_OPCODE::VEC4_RCP_F32,    IR_OPCODE::VEC4_NOT,        IR_OPCODE::VEC4_F16_TO_F32};
// VEC4_MAD_I32 is in neither list, because EmitAlu gives it an operand order of its own.
constexpr IR_OPCODE g_cTwoSourceAluOpcodes[] = {IR_OPCODE::VEC4_ADD_IMM_U32, IR_OPCODE::VEC4_MUL_IMM_U32, IR_OPCODE::VEC4_AND,
                                                IR_OPCODE::VEC4_OR,          IR_OPCODE::VEC4_SHL,         IR_OPCODE::VEC4_SHR,
                                                IR_OPCODE::VEC4_XOR,         IR_OPCODE::VEC4_MUL_F32,     IR_OPCODE::VEC4_ADD_I32,
                                                IR_OPCODE::VEC4_MAX_I32,     IR_OPCODE::VEC4_MIN_I32};

bool IsOneOf(IR_OPCODE opcode, std::span<const IR_OPCODE> opcodes)
{
    return std::ranges::find(opcodes, opcode) != opcodes.end();
}

} // namespace

// The common end of the immediate emitters below: three call it directly, and EmitMoveImmediate
// arrives through EmitAluImmediateOnly. It decides from the opcode how many sources to fill and
// which of them may be the immediate.
ErrorCode CVec4TranslatorLoomA::EmitAlu(CIRInstructionList& block, IR_OPCODE opcode,
                                        const SShaderDestinationRegisterToken& destination,
                                        const SShaderSourceRegisterToken& first, const SShaderSourceRegisterToken& second,
                                        uint32_t immediate)
{
    const bool isOneSource = IsOneOf(opcode, g_cOneSourceAluOpcodes);
    // An opcode outside the lists is refused before an instruction is created. Supporting another
    // one means adding it to the list that fits its number of sources.
    if (!isOneSource && !IsOneOf(opcode, g_cTwoSourceAluOpcodes) && opcode != IR_OPCODE::VEC4_MAD_I32)
        return TARN_FAIL("an opcode that the vec4 emitter does not build");
    CRefPtr<CIRVec4AluInstruction> made;
    TARN_TRY(CreateVec4AluInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    if (opcode == IR_OPCODE::VEC4_MAD_I32)
    {
        // The multiply-add of an index: first × immediate + second.
        made->Source(0) = Source(first);
        // The immediate sits in the middle slot: an index of 5, an immediate of 16 and a second
        // source of 3 give 5 × 16 + 3 = 83. Both tokens must name registers in this case, since
        // neither is checked for being empty.
        made->Source(1) = IRImmediate(immediate);
        made->Source(2) = Source(second);
    }
    else if (isOneSource)
        made->Source(0) = SourceOrImmediate(first, immediate);
    else
    {
        // Each empty token is replaced on its own. A shift left with a register first, an empty
        // second token and an immediate of 4 shifts the register by 4; with both tokens empty,
        // both sources take the same immediate.
        made->Source(0) = SourceOrImmediate(first, immediate);
        made->Source(1) = SourceOrImmediate(second, immediate);
    }
    FillDestination(made->Destination(0), destination);
    // The block takes over the reference, so `made` must not be used after this line.
    return block.AppendInstruction(std::move(made));
}

// Differs from EmitAlu only in the order of its parameters, with the immediate ahead of the second
// source.
ErrorCode CVec4TranslatorLoomA::EmitAluTwoSources(CIRInstructionList& block, IR_OPCODE opcode,
                                                  const SShaderDestinationRegisterToken& destination,
                                                  const SShaderSourceRegisterToken& first, uint32_t immediate,
                                                  const SShaderSourceRegisterToken& second)
{
    return EmitAlu(block, opcode, destination, first, second, immediate);
}

// The empty second token is what brings the immediate into source 1. For a one-source opcode with
// a register as its source, the immediate goes unused.
ErrorCode CVec4TranslatorLoomA::EmitAluWithImmediate(CIRInstructionList& block, IR_OPCODE opcode,
                                                     const SShaderDestinationRegisterToken& destination,
                                                     const SShaderSourceRegisterToken& source, uint32_t immediate)
{
    return EmitAlu(block, opcode, destination, source, g_cInitShaderSourceRegisterToken, immediate);
}

// With both tokens empty the immediate fills every source. VEC4_MAD_I32 does not fit this call,
// because its branch would read the empty tokens as registers.
ErrorCode CVec4TranslatorLoomA::EmitAluImmediateOnly(CIRInstructionList& block, IR_OPCODE opcode,
                                                     const SShaderDestinationRegisterToken& destination, uint32_t immediate)
{
    return EmitAlu(block, opcode, destination, g_cInitShaderSourceRegisterToken, g_cInitShaderSourceRegisterToken, immediate);
}

// The immediate is raw bits, so a float has to arrive as its bit pattern: 1.0 as 0x3F800000.
ErrorCode CVec4TranslatorLoomA::EmitMoveImmediate(CIRInstructionList& block, const SShaderDestinationRegisterToken& destination,
                                                  uint32_t immediate)
{
    return EmitAluImmediateOnly(block, IR_OPCODE::VEC4_MOV, destination, immediate);
}

// The type of the destination token chooses where the result goes. A temporary receives it in a
// register; for any other type the token's number is taken as the flag register to set.
ErrorCode CVec4TranslatorLoomA::EmitCompare(CIRInstructionList& block, IR_OPCODE opcode, IL_COMPARISON condition,
                                            const SShaderDestinationRegisterToken& destination,
                                            const SShaderSourceRegisterToken& source, uint32_t immediate)
{
    // A temporary takes the result itself, and the scratch flag is set beside it.
    const bool writesTemporary = destination.type == IL_REGISTER_TYPE::TEMPORARY;
    CRefPtr<CIRVec4SelectInstruction> made;
    // The last argument asks for a register destination. It has to agree with the branch below,
    // which fills that destination only for a temporary.
    TARN_TRY(CreateVec4SelectInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), writesTemporary));
    made->Source(0) = Source(source);
    made->Source(1) = IRImmediate(immediate);
    // NONE leaves the condition that the new instruction starts with.
    if (condition != IL_COMPARISON::NONE)
        made->SetCondition(condition);
    SIROperand& flag = made->FlagDestination();
    if (writesTemporary)
    {
        FillDestination(made->Destination(0), destination);
        // The scratch flag is used so that a condition that a handler keeps in flag 0 survives a
        // compare into a temporary.
        flag.SetRegister(GetVec4RegisterMap().GetFlagRegister(g_cCompareScratchFlag));
    }
    else
    {
        // The flag takes the token's write mask as well, so a partial mask updates only those
        // channels of the flag.
        FillDestination(flag, destination);
    }
    return block.AppendInstruction(std::move(made));
}

// Builds an instruction of one to four register sources, under a predicate when `predicate` is not
// null. There is no immediate here: each source that the opcode uses must name a register, and the
// tokens beyond that count are ignored.
ErrorCode CVec4TranslatorLoomA::EmitAluWithPredicate(CIRInstructionList& block, IR_OPCODE opcode,
                                                     const SShaderDestinationRegisterToken& destination,
                                                     const SShaderSourceRegisterToken* predicate,
                                                     const SShaderSourceRegisterToken& source0,
                                                     const SShaderSourceRegisterToken& source1,
                                                     const SShaderSourceRegisterToken& source2,
                                                     const SShaderSourceRegisterToken& source3)
{
    // The opcode alone fixes how many sources are read. For VEC4_ASR that is 2, so `source2` and
    // `source3` have no effect; an opcode without a case fails before anything is created.
    uint32_t count = 0;
    switch (opcode)
    {
    case IR_OPCODE::VEC4_MOV: count = 1; break;
    case IR_OPCODE::VEC4_ASR:
    case IR_OPCODE::VEC4_SHR: count = 2; break;
    case IR_OPCODE::VEC4_BITFIELD_EXTRACT_U32:
    case IR_OPCODE::VEC4_BITFIELD_EXTRACT_I32:
    case IR_OPCODE::VEC4_BITFIELD_MERGE: count = 3; break;
    case IR_OPCODE::VEC4_BITFIELD_INSERT: count = 4; break;
    default: return TARN_FAIL("an opcode that the predicated vec4 emitter does not build");
    }
    CRefPtr<CIRVec4AluInstruction> made;
    // The last argument gives the instruction its flag source, and the block below fills it under
    // the same condition. The two must stay in step.
    TARN_TRY(CreateVec4AluInstruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), 1, predicate != nullptr));
    const SShaderSourceRegisterToken* const sources[] = {&source0, &source1, &source2, &source3};
    for (uint32_t slot = 0; slot < count; ++slot)
        made->Source(slot) = Source(*sources[slot]);
    if (predicate)
    {
        made->FlagSource().SetRegister(predicate->number);
        made->FlagSource().SetSwizzle(static_cast<uint8_t>(predicate->swizzle));
        // On a predicate token, negate means that the channels with a clear flag are the ones
        // written. It is not an arithmetic sign, so it goes to the instruction and not to the
        // operand.
        made->SetPredicateInverted(predicate->negate != 0);
    }
    FillDestination(made->Destination(0), destination);
    return block.AppendInstruction(std::move(made));
}

// The 64-bit counterpart of the token emitters, again without immediates. Two of its opcodes also
// use flag 0, which ties them to what is emitted around them.
ErrorCode CVec4TranslatorLoomA::EmitDoubleAlu(CIRInstructionList& block, IR_OPCODE opcode,
                                              const SShaderDestinationRegisterToken& destination,
                                              const SShaderSourceRegisterToken& source0,
                                              const SShaderSourceRegisterToken& source1,
                                              const SShaderSourceRegisterToken& source2)
{
    uint32_t count = 0;
    switch (opcode)
    {
    case IR_OPCODE::VEC4_MOV_F64:
    case IR_OPCODE::VEC4_F64_TO_F32:
    case IR_OPCODE::VEC4_F64_TO_U32:
    case IR_OPCODE::VEC4_F64_TO_I32:
    case IR_OPCODE::VEC4_F32_TO_F64:
    case IR_OPCODE::VEC4_U32_TO_F64:
    case IR_OPCODE::VEC4_I32_TO_F64: count = 1; break;
    case IR_OPCODE::VEC4_ADD_F64:
    case IR_OPCODE::VEC4_MUL_F64:
    case IR_OPCODE::VEC4_MIN_F64:
    case IR_OPCODE::VEC4_MAX_F64:
    case IR_OPCODE::VEC4_SELECT_F64: count = 2; break;
    // This select takes three sources and writes the flag, while VEC4_SELECT_F64 takes two and
    // reads the flag as its selector.
    case IR_OPCODE::VEC4_SELECT_NONZERO_F64:
    case IR_OPCODE::VEC4_MAD_F64: count = 3; break;
    default: return TARN_FAIL("an opcode that the 64-bit vec4 emitter does not build");
    }
    CRefPtr<CIRVec4Alu64Instruction> made;
    TARN_TRY(CreateVec4Alu64Instruction(made, block.Pool(), opcode, GetPlatform(), GetExecutionWidth()));
    const SShaderSourceRegisterToken* const sources[] = {&source0, &source1, &source2};
    for (uint32_t slot = 0; slot < count; ++slot)
        made->Source(slot) = Source(*sources[slot]);
    // The selects read or write the flag that the 64-bit compare sets.
    const uint32_t flag = GetVec4RegisterMap().GetFlagRegister(0);
    // Reads the flag that EmitDoubleCompare writes. The compare must come first, with no other
    // write to flag 0 in between.
    if (opcode == IR_OPCODE::VEC4_SELECT_F64)
        made->FlagSource().SetRegister(flag);
    // Flag 0 is a destination here, so a condition held in it does not outlive this instruction.
    if (opcode == IR_OPCODE::VEC4_SELECT_NONZERO_F64)
        made->SetFlagDestinationRegister(flag);
    SIROperand& result = made->Destination(0);
    result.SetRegister(destination.number);
    result.SetWriteMask(static_cast<uint32_t>(destination.writeMask));
    result.SetSaturated(destination.saturate != 0);
    // Has to come before the append, which moves the instruction away.
    NumberScratchDestinations(*made);
    return block.AppendInstruction(std::move(made));
}

// The result goes to flag 0 and to no register that the caller names, which is why there is no
// destination token. A VEC4_SELECT_F64 from EmitDoubleAlu can then choose by it.
ErrorCode CVec4TranslatorLoomA::EmitDoubleCompare(CIRInstructionList& block, IL_COMPARISON condition,
                                                  const SShaderSourceRegisterToken& first,
                                                  const SShaderSourceRegisterToken& second)
{
    CRefPtr<CIRVec4SelectInstructionExt> made;
    TARN_TRY(CreateVec4SelectInstructionExt(made, block.Pool(), GetPlatform(), GetExecutionWidth()));
    made->Source(0) = Source(first);
    made->Source(1) = Source(second);
    // As in EmitCompare, NONE keeps the condition set at creation.
    if (condition != IL_COMPARISON::NONE)
        made->SetCondition(condition);
    made->SetFlagDestinationRegister(GetVec4RegisterMap().GetFlagRegister(0));
    NumberScratchDestinations(*made);
    return block.AppendInstruction(std::move(made));
}

// Gives new registers to each destination that the instruction marks as dedicated, as many as that
// destination covers: one that spans two registers gets two. Other destinations keep the number
// that the emitter set. The sizes are read from the instruction, so it must already be created
// with its opcode and width.
void CVec4TranslatorLoomA::NumberScratchDestinations(CIRInstruction& instruction)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    for (uint32_t slot = 0; slot < instruction.GetDestinationCount(); ++slot)
        if (instruction.IsDedicatedDestination(slot))
            instruction.SetDestinationRegister(slot, map.NewRegisters(instruction.Destination(slot).RegisterCount()));
}

// A move whose destination has the type that the caller asks for. Only the destination is given
// the type; the source keeps the one it has from Source.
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

// Chooses channel by channel between the source and a constant. With the flag set for x and clear
// for y, x takes the source's x and y takes the constant. Only the number and swizzle of the flag
// token are used, so a negate on it has no effect.
ErrorCode CVec4TranslatorLoomA::EmitFlaggedSelect(CIRInstructionList& block, const SShaderDestinationRegisterToken& destination,
                                                  const SShaderSourceRegisterToken& source,
                                                  const SShaderSourceRegisterToken& flag)
{
    // Where the flag is clear the channel becomes -1.0.
    CRefPtr<CIRVec4AluInstruction> made;
    // The last argument asks for the flag source that is filled below; without it the select would
    // have nothing to choose by.
    TARN_TRY(CreateVec4AluInstruction(made, block.Pool(), IR_OPCODE::VEC4_SELECT, GetPlatform(), GetExecutionWidth(), 1, true));
    FillDestination(made->Destination(0), destination);
    made->Destination(0).SetDataType(IR_TYPE::F32);
    made->Source(0) = Source(source);
    made->Source(1) = IRImmediate(g_cFloatMinusOne);
    made->FlagSource().SetRegister(flag.number);
    made->FlagSource().SetSwizzle(static_cast<uint8_t>(flag.swizzle));
    return block.AppendInstruction(std::move(made));
}

} // namespace TARN
