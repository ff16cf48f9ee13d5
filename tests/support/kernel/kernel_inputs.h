// The inputs that a kernel check draws from its seed, and the pieces of the drawing that the rest of the check shares.
#pragma once

#include "tests/support/kernel/kernel_check.h"

#include <array>
#include <cstdint>
#include <vector>

namespace TARN::Test
{

/// Mixes `word` into `hash`: each drawn value is a mix of the seed and where the value goes.
uint32_t Mix(uint32_t hash, uint32_t word);

/// The numbers that `declarations` declares, up to the highest register that a draw fills.
std::vector<uint32_t> DeclaredNumbers(const CShaderDecl* declarations);

/// The declared size of a compute shader's thread group, or a row of `width` invocations where it declares none.
std::array<uint32_t, 3> GroupSize(const CShader& shader, uint32_t width);

/// For a shader rewritten with ranges: the binding of the earlier shader's register that a range's register came from, in
/// space 0 and numbered as it was; nothing for a register that stands for none, and for a shader that was not rewritten.
std::optional<SILBinding> EarlierBinding(const std::vector<SRangedRegister>& rangedRegisters, const SILBinding& binding);

/// The integer and boolean constants of a Direct3D 9 shader as a runtime sets them, in the rows of `buffer` (the
/// shader's first constant buffer) that the front end reads them from, wherever the buffer holds them: each integer
/// register a loop count from 0 to 4, a start from -2 to 5 and a step from -2 to 2, so that loops end soon and index
/// near their start, and each boolean true or false. They are the same for every invocation of a draw.
void SetD3D9RuntimeConstants(const CShader& shader, uint32_t seed, std::vector<SILValue>& buffer);

/// Writes into the interface constant buffer of the lanes what the driver's update of the call buffer writes for the tables
/// that they bind.
void WriteCallBuffer(const CShader& shader, std::vector<SILEnvironment>& lanes);

} // namespace TARN::Test
