// The masked sum of absolute byte differences on the vec4 path: for each of the four bytes of every channel, the absolute
// difference of the two sources' bytes is added to the accumulator, except where the first source's byte is 0.
#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using namespace Vec4Tokens;

// Each pass isolates one byte of both sources, clears the second source's byte where the first's
// is 0, and adds the absolute difference to the running sum. Source 2 is the accumulator and
// enters in lane 0; the finished sum goes to destination 0. One instruction adds at most 4 * 255 =
// 1020 to a channel.
ErrorCode CVec4TranslatorLoomA::TranslateMaskedByteDifferenceSum(const CShaderInstruction& il, CIRInstructionList& block)
{
    const SHADER_MASK writeMask = il.GetDestinationRegister(0).writeMask;
    SHADER_MASK mask = writeMask;
    for (uint32_t source = 0; source < 3; ++source)
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
    // The store at the end writes all four channels of the grid register, so the channels outside
    // the write mask must already hold the destination's old value.
    if (writeMask != SHADER_MASK::XYZW)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t mine = map.GetPairTableRegister(0, 0);
    const uint32_t theirs = map.GetPairTableRegister(1, 0);
    const uint32_t sum = map.GetGridRegister(0, 0);
    const uint32_t flag = map.GetFlagRegister(0);
    // The swizzle is applied while the loaded source registers are read. What is computed from
    // them is already in destination order and is read without it.
    const auto swizzled = [&](uint32_t source) {
        return Source(map.GetBankRegister(0, source), il.GetSourceRegister(source).Swizzle());
    };

    for (uint32_t lane = 0; lane < 4; ++lane)
    {
        // The byte of this lane, from the least significant one up.
        if (lane == 0)
        {
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(mine, writeMask), swizzled(0), 0xFF));
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(theirs, writeMask), swizzled(1), 0xFF));
        }
        else
        {
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(mine, writeMask), swizzled(0), 8 * lane));
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_SHR, Destination(theirs, writeMask), swizzled(1), 8 * lane));
            // Masking after the shift drops the higher bytes that came down with the wanted one:
            // in lane 1, 0x00301020 becomes 0x00003010 and then 0x10.
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(mine, writeMask), Source(mine), 0xFF));
            TARN_TRY(EmitAluWithImmediate(block, IR_OPCODE::VEC4_AND, Destination(theirs, writeMask), Source(theirs), 0xFF));
        }

        // Where the first source's byte is 0 the second's counts as 0 as well, and the difference is 0.
        CRefPtr<CIRVec4SelectInstruction> compare;
        TARN_TRY(CreateVec4SelectInstruction(compare, block.Pool(), IR_OPCODE::VEC4_CMP_I32, GetPlatform(), GetExecutionWidth()));
        TARN_TRY(CIRSource(IRRegister(mine)).Fill(*compare, 0));
        TARN_TRY(CIRSource(IRImmediate(0u)).Fill(*compare, 1));
        compare->FlagDestination().SetRegister(flag);
        compare->FlagDestination().SetWriteMask(static_cast<uint32_t>(writeMask));
        compare->SetCondition(IL_COMPARISON::NOT_EQUAL);
        TARN_TRY(block.AppendInstruction(std::move(compare)));
        TARN_TRY(CIRBuilder(block, GetPlatform())
                     .Width(GetExecutionWidth())
                     .Rows(map.GetRowCount())
                     .Predicate(IRFlag(flag))
                     .Vec4Alu(IR_OPCODE::VEC4_SELECT,
                              IRRegister(theirs).Channels(static_cast<uint8_t>(writeMask)).Typed(IR_TYPE::F32),
                              {IRRegister(theirs), IRImmediate(0u)}));

        // An addition with a negated operand serves as the subtraction. Bytes 0x10 and 0x30 give
        // 16 - 48 = -32, and the absolute value below makes that 32.
        SShaderSourceRegisterToken negated = Source(theirs);
        negated.negate = 1;
        TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_ADD_I32, Destination(theirs, writeMask), Source(mine), negated, 0));
        SShaderSourceRegisterToken magnitude = Source(theirs);
        magnitude.absolute = 1;
        // Lane 0 starts the sum from the accumulator, read through its swizzle; the later lanes
        // continue from the sum register, which would otherwise lose the lanes before.
        TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_ADD_I32, Destination(sum, writeMask), lane == 0 ? swizzled(2) : Source(sum),
                         magnitude, 0));
    }
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

} // namespace TARN
