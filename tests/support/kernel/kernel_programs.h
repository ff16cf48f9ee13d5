// The IL of a checked shader: the programs that its compile translates, what their instructions hold, and their evaluation
// lane by lane.
#pragma once

#include "tests/support/kernel/kernel_check.h"

#include <functional>
#include <span>
#include <vector>

namespace TARN::Test
{

/// The programs that a compile translates: a hull shader's phases, or the shader itself.
std::vector<const CShader*> TranslatedPrograms(const CShader& shader);

/// The subroutines that a hull shader keeps apart from its phases until the compile appends them to the phases that call
/// them; null for other shaders.
CShaderInstructionList* SharedSubroutines(const CShader& shader);

/// Whether an instruction of the one program holds, its functions' lists or else its main list, and the subroutines that
/// it shares with other programs; a list that cannot be expanded counts as holding one.
bool ProgramHasInstruction(const CShader& program, const std::function<bool(const CShaderInstruction&)>& holds,
                           CShaderInstructionList* sharedSubroutines = nullptr);

/// Whether an instruction of the shader answers `holds`; a list that cannot be expanded counts as holding one.
bool HasInstruction(const CShader& shader, const std::function<bool(const CShaderInstruction&)>& holds);

/// Whether an instruction of the shader has one of `opcodes`.
bool UsesAnyOf(const CShader& shader, std::span<const IL_OPCODE> opcodes);

/// Whether the shader asks about the lanes of its machine thread or reads the values of other lanes.
bool ReadsLanes(const CShader& shader);

} // namespace TARN::Test
