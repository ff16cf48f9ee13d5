// IL as text, so that tests can write shaders and expectations readably.
//
//     ADD.sat r0.xy, -r1.yxzw, l(1.0)            // instructions end at a line break or a semicolon
//     (-p0.x) MOV o1, |cb0[r2.x + 4].w|
//     IF_CMP_U32.lt r0.x, l(8); CALL label(3); END_IF
//     SAMPLE r0, v1, t[r3.x], s0 type(TEXTURE_2D) offset(1, -1, 0)
//
// Opcodes     the names of IL_OPCODE; "_F32" may be left out
// Modifiers   .gt .eq .ge .lt .ne .le   .z .nz   .sat .precise .pp .status .flag .single_pass
// Registers   r temporary, v input, o output, c constant, cb buffer, s sampler, t resource, u view, g shared memory,
//             p predicate, ptr pointer, null; any other by its IL_REGISTER_TYPE in lower case. A number of 0 may be left out.
// Indices     [index] and the second-level {index}: a number, a register channel, or their sum
// Channels    a swizzle repeats its last letter; "._" is the empty write mask
// Immediates  l(1), l(-1, 0x80, 2.5, 1e3): a point or an exponent makes a float, whatever the opcode
// Suffixes    of an operand: :16 :8 :sat :nonuniform :flag, and a PRINTF_DATA_TYPE as in r0:FLOAT or ptr0:POINTER(16)
// Attributes  after the operands: label(n) stream(n) type(SHADER_RESOURCE_TYPE) offset(u, v, w) control(n) il(n) profile(n);
//             the last two are not printed
//
// Text that does not parse fails the running test.
#pragma once

#include "il/instruction_builder.h"
#include "il/instruction_list.h"

#include <string>
#include <string_view>
#include <vector>

namespace TARN::Test
{

/// Fills a fresh instruction without compiling it, so the text may break the operand rules.
bool ParseInstruction(std::string_view text, CShaderInstruction& instruction);

/// The instructions of a program, without comments and blank lines.
std::vector<std::string> SplitInstructions(std::string_view text);

/// Appends to a list, a shader or a builder, and returns its first refusal.
template <typename Target>
ErrorCode AssembleInto(Target& target, std::string_view text)
{
    CILEmitter emit(target);
    for (const std::string& line : SplitInstructions(text))
    {
        CShaderInstruction instruction;
        emit.Check(ErrorCode::FromBool(ParseInstruction(line, instruction)));
        emit.Copy(instruction);
    }
    return emit.Status();
}

/// An instruction that breaks the operand rules fails the running test.
CRefPtr<CShaderInstructionList> Assemble(std::string_view text, SHADER_VERSION_TYPE version = SHADER_VERSION_TYPE::VERSION_4);

std::string PrintIL(const CShaderInstruction& instruction);
/// A line for each instruction, of a compressed list too.
std::string PrintIL(const CShaderInstructionList& list);

/// `text` as PrintIL would write it: `EXPECT_EQ(PrintIL(list), CanonicalIL("..."))`.
std::string CanonicalIL(std::string_view text);

} // namespace TARN::Test
